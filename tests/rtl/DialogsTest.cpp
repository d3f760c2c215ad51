/*
 * Exercises the dialog functions with no user present. An answer queued on the headless interface
 * is used up by the next question, a question without one gets a fallback chosen from its buttons,
 * and the requests are recorded for the test to inspect. The free functions go through whichever
 * services are installed, which one test replaces and then restores by passing null. The tests
 * share the object HeadlessUserInterface() returns, so the fixture clears it before and after each
 * of them.
 */
#include "rtl/Dialogs.h"

#include <gtest/gtest.h>

#include <functional>

namespace vx {
namespace {

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override { HeadlessUserInterface().Clear(); }
    void TearDown() override { HeadlessUserInterface().Clear(); }
};

TEST_F(DialogsTest, QueuedAnswersComeBackInOrder)
{
    THeadlessUserInterface& ui = HeadlessUserInterface();
    ui.QueueAnswer(mrYes);
    ui.QueueAnswer(IDRETRY);
    // The text travels with the answer: 1 accepts and hands the text back, while the 0 queued last
    // refuses, so the final InputQuery must leave value as it was.
    ui.QueueAnswer(1, "typed");
    ui.QueueAnswer(1, "query");
    ui.QueueAnswer(0);

    EXPECT_EQ(MessageDlg("Save changes?", mtConfirmation, mbYesNoCancel), mrYes);
    EXPECT_EQ(MessageBox("Disk busy", "Player", MB_RETRYCANCEL | MB_ICONWARNING), IDRETRY);
    EXPECT_EQ(InputBox("Name", "Enter a name", "Untitled"), "typed");
    std::string value = "old";
    EXPECT_TRUE(InputQuery("Rename", "New name", value));
    EXPECT_EQ(value, "query");
    EXPECT_FALSE(InputQuery("Rename", "New name", value));
    EXPECT_EQ(value, "query");
    EXPECT_EQ(ui.PendingAnswers(), 0u);

    const auto requests = ui.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].Kind, TDialogKind::MessageDlg);
    // The caller passes no caption to MessageDlg; it follows from the dialog type, here
    // mtConfirmation.
    EXPECT_EQ(requests[0].Caption, "Confirm");
    EXPECT_EQ(requests[0].Text, "Save changes?");
    EXPECT_EQ(requests[0].Buttons, mbYesNoCancel);
    EXPECT_EQ(requests[1].Kind, TDialogKind::MessageBox);
    EXPECT_EQ(requests[1].Caption, "Player");
    EXPECT_EQ(requests[1].Flags, MB_RETRYCANCEL | MB_ICONWARNING);
    // Value records the text offered to the user and AnswerText the text that came back.
    EXPECT_EQ(requests[2].Value, "Untitled");
    EXPECT_EQ(requests[2].AnswerText, "typed");
    EXPECT_EQ(requests[3].Value, "old");
    EXPECT_EQ(requests[4].Answer, 0);
}

TEST_F(DialogsTest, UnansweredQuestionsAreRecordedAndRefused)
{
    // With nothing queued, the fallback prefers to refuse: Cancel comes before No when both are
    // offered, and No before Yes. Only a question that offers no refusal, such as Yes with Yes to
    // All, is accepted.
    struct TCase {
        const char* name;
        std::function<int32_t()> ask;
        int32_t expected;
    };
    const TCase cases[] = {
        {"yes no cancel", [] { return MessageDlg("q", mtConfirmation, mbYesNoCancel); }, mrCancel},
        {"yes no", [] { return MessageDlg("q", mtWarning, mbYesNo); }, mrNo},
        {"ok", [] { return MessageDlg("q", mtInformation, {mbOK}); }, mrOk},
        {"abort retry ignore", [] { return MessageDlg("q", mtError, mbAbortRetryIgnore); }, mrAbort},
        {"yes to all",
         [] {
             return MessageDlg("q", mtCustom, {mbYes, mbYesToAll});
         },
         mrYes},
        {"box ok", [] { return MessageBox("t", "c", MB_OK); }, IDOK},
        {"box ok cancel", [] { return MessageBox("t", "c", MB_OKCANCEL | MB_DEFBUTTON1); }, IDCANCEL},
        {"box yes no", [] { return MessageBox("t", "c", MB_YESNO | MB_ICONQUESTION); }, IDNO},
        {"box yes no cancel", [] { return MessageBox("t", "c", MB_YESNOCANCEL); }, IDCANCEL},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ask(), c.expected);
    }
    EXPECT_EQ(HeadlessUserInterface().Requests().size(), std::size(cases));

    ShowMessage("Done");
    EXPECT_EQ(InputBox("c", "p", "default"), "default");
    std::string value = "kept";
    EXPECT_FALSE(InputQuery("c", "p", value));
    EXPECT_EQ(value, "kept");
    const auto requests = HeadlessUserInterface().Requests();
    // The three extra records are ShowMessage, InputBox and InputQuery, so ShowMessage sits right
    // after the table's entries.
    ASSERT_EQ(requests.size(), std::size(cases) + 3);
    EXPECT_EQ(requests[std::size(cases)].Kind, TDialogKind::ShowMessage);
    EXPECT_EQ(requests[std::size(cases)].Text, "Done");
    EXPECT_EQ(requests[1].Caption, "Warning");
    EXPECT_EQ(requests[3].Caption, "Error");
}

TEST_F(DialogsTest, InstalledServicesReceiveTheRequests)
{
    // Overrides MessageDlg alone and records nothing.
    struct TAlwaysYes : THeadlessUserInterface {
        TModalResult MessageDlg(const std::string&, TMsgDlgType, TMsgDlgButtons, int32_t) override { return mrYes; }
    } yes;
    SetUserInterfaceServices(&yes);
    EXPECT_EQ(MessageDlg("q", mtConfirmation, mbYesNo), mrYes);
    EXPECT_EQ(&UserInterfaceServices(), &yes);
    // This must come before yes goes out of scope, or the installed services would still refer to
    // a destroyed local.
    SetUserInterfaceServices(nullptr);
    EXPECT_EQ(MessageDlg("q", mtConfirmation, mbYesNo), mrNo);
    // Only the question asked after the reset reached the shared object; the first went to yes.
    EXPECT_EQ(HeadlessUserInterface().Requests().size(), 1u);
}

} // namespace
} // namespace vx
