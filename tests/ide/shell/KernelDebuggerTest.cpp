// The kernel log window: the line of each message, the header and switches lines, the proposed file names of its
// saves, its window settings, and the kernel-message hook it takes while open and gives up when closed or freed.
#include "ide/shell/FVelmaraxKernelDebugger.h"

#include "forms/Forms.h"
#include "forms/FormsDialogs.h"
#include "forms/StdCtrls.h"
#include "forms/WidgetSet.h"
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "ide/shell/UnitIDEForms.h"
#include "kernel/KernelMessages.h"
#include "kernel/ProgramSettings.h"
#include "kernel/SuperMemINI.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "support/HeadlessLikeWidgetSet.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vx {
namespace {

// A memo's text control: its text ("\n" between paragraphs; the tests' lines are ASCII, one unit a byte) and how
// many edits it took.
struct TTextControl {
    std::string Text;
    int Edits = 0;
};

// Stands in for a native text control: the edits the memo sends are applied to a plain string, so
// a test can compare what the control would show with what the memo's lines hold. The other
// updates do nothing, which leaves ReplaceText as the single way Text can change.
class TTextControlBackend : public TWidgetBackend {
public:
    // The control made most recently, borrowed: it is freed by DestroyWidget and must not be read
    // after its memo is gone. A second memo would move this pointer on to its own control.
    TTextControl* Last = nullptr;
    TNativeWidget* CreateWidget(TWinControl*) override
    {
        Last = new TTextControl();
        // The handle is the TTextControl's own address under another type. ReplaceText and
        // DestroyWidget cast it back, so it must not be used as a real TNativeWidget.
        return reinterpret_cast<TNativeWidget*>(Last);
    }
    void DestroyWidget(TWinControl*, TNativeWidget* widget) override
    {
        // Last is cleared just when the control it points to goes. Destroying an older control
        // leaves the newest one reachable.
        if (reinterpret_cast<TTextControl*>(widget) == Last)
            Last = nullptr;
        delete reinterpret_cast<TTextControl*>(widget);
    }
    // Turns the edit's line and column into an offset in Text, then replaces in place. An edit
    // that points outside the text returns false and changes neither Text nor Edits.
    bool ReplaceText(TWinControl*, TNativeWidget* widget, const TTextEdit& edit) override
    {
        TTextControl& control = *reinterpret_cast<TTextControl*>(widget);
        size_t position = 0;
        for (int32_t i = 0; i < edit.Line; ++i) {
            position = control.Text.find('\n', position);
            if (position == std::string::npos)
                return false;
            ++position;
        }
        position += edit.Column;
        // A position equal to the size is allowed, because that is how text is appended after the
        // last character.
        if (position > control.Text.size())
            return false;
        // Removed is cut to what is left after position, so a count larger than the tail removes
        // up to the end of the text.
        control.Text.replace(position, std::min(edit.Removed, control.Text.size() - position), edit.Inserted);
        ++control.Edits;
        return true;
    }
    void UpdateBounds(TWinControl*, TNativeWidget*) override {}
    void UpdateVisible(TWinControl*, TNativeWidget*) override {}
    void UpdateEnabled(TWinControl*, TNativeWidget*) override {}
    void UpdateText(TWinControl*, TNativeWidget*) override {}
    void UpdateAppearance(TWinControl*, TNativeWidget*) override {}
    void UpdateParent(TWinControl*, TNativeWidget*) override {}
    void UpdateProperty(TWinControl*, TNativeWidget*, uint32_t) override {}
    void Invalidate(TWinControl*, TNativeWidget*, const TRect*) override {}
    void SetFocus(TWinControl*, TNativeWidget*) override {}
    void SetAcceptDrops(TWinControl*, TNativeWidget*, bool) override {}
    void SetModal(TWinControl*, TNativeWidget*, bool) override {}
    void ShowCommand(TWinControl*, TNativeWidget*, int32_t) override {}
};

// Headless widgets with two changes: a dialog is answered by the test's callback, and memos get
// the recording text control.
class TAnsweringWidgetSet : public test::THeadlessLikeWidgetSet {
public:
    std::function<bool(TCommonDialog&)> OnDialog;
    TTextControlBackend Memos;
    // Without a callback a dialog counts as cancelled, so a test that sets none cannot save a file
    // by accident.
    bool ExecuteDialog(TCommonDialog& dialog, uint32_t) override { return OnDialog ? OnDialog(dialog) : false; }
    TWidgetBackend& BackendOf(TClass cls) override
    {
        // InheritsFrom also matches classes derived from TCustomMemo, so the log's memo reaches
        // Memos whichever memo class it is. Other controls stay with the headless backend.
        return cls->InheritsFrom(TCustomMemo::StaticClass()) ? Memos : HeadlessBackend();
    }
};

// Each test starts with the log window already open, made through the form registry, and with the
// program folder set to a temporary one. TearDown frees the window, so a test that deletes it must
// set log to nullptr.
class KernelDebuggerTest : public ::testing::Test {
protected:
    TTempFolder folder{"vx_kernel_log"};
    TAnsweringWidgetSet widgets;
    TWidgetSet* previousWidgets = nullptr;
    bool previousStarted = false;
    std::unique_ptr<TProgramSettings> settings;
    TCommonKernelDebugger* log = nullptr;

    void SetUp() override
    {
        // Whatever widget set runs now (another case may have started Qt's) gives way to the answering one.
        previousStarted = WidgetSetStarted();
        // The running state was read just before, since TearDown needs it to decide whether to
        // start the previous widget set again. The old set is stopped before the new one is
        // registered, so none is swapped while running.
        StopWidgetSet();
        previousWidgets = RegisterWidgetSet(&widgets);
        StartWidgetSet();
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        // ShowIDEForm finds the window by its registered name, so the registration has to come
        // after the program variables are set up anew and before the window is opened.
        RegisterIDEForms();
        settings = std::make_unique<TProgramSettings>();
        // The trailing slash belongs to the value: the save test compares the dialog's folder with
        // this exact string. SetDefaultFolders follows, once the folder it starts from is in
        // place.
        settings->ProgramFolder = folder.Path().string() + "/";
        settings->SetDefaultFolders();
        // A fatal failure here skips the test body but still runs TearDown, where log is then a
        // null pointer that delete accepts.
        ASSERT_EQ(ShowIDEForm("VelmaraxKernelDebugger", nullptr, nullptr, "", -1), 0);
        log = dynamic_cast<TVelmaraxKernelDebugger*>(FindIDEForm("VelmaraxKernelDebugger", nullptr));
        ASSERT_NE(log, nullptr);
    }
    void TearDown() override
    {
        // The window goes first, while the answering widget set still runs, because its memo's
        // control has to be destroyed by the backend that made it.
        delete log;
        settings.reset();
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        StopWidgetSet();
        RegisterWidgetSet(previousWidgets);
        if (previousStarted)
            StartWidgetSet();
        // Cleared last, so that a test which stopped halfway cannot leave the hook pointing at one
        // of its local objects.
        vOnKernelMessage = TKernelMessageEvent();
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        TStrings* strings = log->Memo1->Lines();
        for (int i = 0; i < strings->Count(); ++i)
            lines.push_back(strings->Strings(i));
        return lines;
    }
    int Count() const { return log->Memo1->Lines()->Count(); }
    // Needs at least one line, since an empty memo would ask for index -1. The header written on
    // opening provides that.
    std::string Last() const { return log->Memo1->Lines()->Strings(Count() - 1); }
};

// Each row sends one message and checks the line added. The sender's part is its name, "IDE" for a
// component without one, or the class name for a plain object. Kind 1 puts "Error " in front, an
// empty text gives an empty line without a time, and a kind whose switch is off adds nothing, not
// even that empty line.
TEST_F(KernelDebuggerTest, EachMessageBecomesItsLine)
{
    TComponent cube(nullptr);
    cube.SetName("GLCube1");
    TComponent unnamed(nullptr);
    TStringList notAComponent;
    struct TCase {
        const char* Name;
        TObject* Sender;
        const char* Text;
        int32_t Kind;
        // The line with "%" standing for the time; nullptr when nothing is added.
        const char* Expected;
        // Rows that leave these out run with all three switches on.
        bool Informations = true, Errors = true, TimeEvents = true;
    };
    const TCase cases[] = {
        {"information from a component", &cube, "Cube made", 0, "[%]  GLCube1 -> Cube made"},
        {"error from an unnamed component", &unnamed, "Load failed", 1, "Error [%]  IDE -> Load failed"},
        {"time event from a plain object", &notAComponent, "fired", 2, "[%]  TStringList -> fired"},
        {"no sender", nullptr, "Project loaded", 0, "[%] Project loaded"},
        {"error without a sender", nullptr, "bad", 1, "Error [%] bad"},
        {"empty text", nullptr, "", 0, ""},
        {"empty text with a sender", &cube, "", 2, ""},
        {"another kind with every switch off", nullptr, "custom", 1000, "[%] custom", false, false, false},
        {"information switched off", &cube, "dropped", 0, nullptr, false, true, true},
        {"error switched off", &cube, "dropped", 1, nullptr, true, false, true},
        {"time event switched off", &cube, "dropped", 2, nullptr, true, true, false},
        {"empty text of a switched-off kind", nullptr, "", 2, nullptr, true, true, false},
    };
    for (const TCase& tc : cases) {
        // Set as plain fields, because the window's switch actions would each write a line of
        // their own to the log.
        log->ShowInformations = tc.Informations;
        log->ShowErrors = tc.Errors;
        log->ShowTimeEvents = tc.TimeEvents;
        const int before = Count();
        // The time is taken on both sides of the call, as the clock may tick in between. With
        // 12:00:00 before and 12:00:01 after, a line bearing either time passes.
        const std::string timeBefore = TimeToStr(Now());
        // SendKernelMessage takes a component or null, so the TStringList row has to go straight
        // to AddKernelMessage. A null sender also fails the cast, hence the second condition.
        if (auto* component = dynamic_cast<TComponent*>(tc.Sender); component != nullptr || tc.Sender == nullptr)
            SendKernelMessage(component, tc.Text, tc.Kind);
        else
            log->AddKernelMessage(tc.Sender, tc.Text, tc.Kind);
        const std::string timeAfter = TimeToStr(Now());
        if (tc.Expected == nullptr) {
            EXPECT_EQ(Count(), before) << tc.Name;
            continue;
        }
        ASSERT_EQ(Count(), before + 1) << tc.Name;
        std::string expected = tc.Expected;
        const size_t mark = expected.find('%');
        std::string other = expected;
        if (mark != std::string::npos) {
            expected.replace(mark, 1, timeBefore);
            other.replace(mark, 1, timeAfter);
        }
        EXPECT_TRUE(Last() == expected || Last() == other) << tc.Name << ": " << Last();
    }
}

// Five header lines open the log, and opening again discards what was there, including the message
// "before". Each switch action then flips its switch and check mark and logs the new state.
TEST_F(KernelDebuggerTest, OpeningWritesTheHeaderAndTheSwitchesAreLogged)
{
    SendKernelMessage(nullptr, "before", 0);
    ASSERT_EQ(ShowIDEForm("VelmaraxKernelDebugger", nullptr, nullptr, "", -1), 0);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 5u) << "each opening starts a fresh log";
    EXPECT_EQ(lines[0], "Velmarax ver 3.200");
    EXPECT_EQ(lines[1], "------------------------------------------------------------------------------------------");
    EXPECT_EQ(lines[1].size(), 90u);
    const std::string suffix = " : Kernel Debugger Agency Started....";
    // Guards the subtraction below: with a shorter line the unsigned difference would wrap and
    // substr would throw instead of reporting a failed check.
    ASSERT_GT(lines[2].size(), suffix.size());
    EXPECT_EQ(lines[2].substr(lines[2].size() - suffix.size()), suffix);
    EXPECT_EQ(lines[2].substr(0, DateToStr(Now()).size() + 3), DateToStr(Now()) + " : ");
    EXPECT_EQ(lines[3], "  Set Debugger Switches to [ TimeEvents=True,  Informations=True,  Errors=True ]");
    EXPECT_EQ(lines[4], "");

    log->ActionShowTimeEvents->Execute();
    EXPECT_EQ(Last(), "  Set Debugger Switches to [ TimeEvents=False,  Informations=True,  Errors=True ]");
    EXPECT_FALSE(log->ActionShowTimeEvents->Checked());
    const int count = Count();
    SendKernelMessage(nullptr, "tick", 2);
    EXPECT_EQ(Count(), count) << "a time event while its switch is off";
    log->ActionShowTimeEvents->Execute();
    EXPECT_EQ(Last(), "  Set Debugger Switches to [ TimeEvents=True,  Informations=True,  Errors=True ]");
    EXPECT_TRUE(log->ActionShowTimeEvents->Checked());
    log->ActionShowErrors->Execute();
    log->ActionShowInformations->Execute();
    EXPECT_EQ(Last(), "  Set Debugger Switches to [ TimeEvents=True,  Informations=False,  Errors=False ]");

    log->ActionClearAll->Execute();
    // Clearing brings back the five header lines but not the default switches: the fourth line
    // still shows the two that were turned off.
    EXPECT_EQ(Count(), 5);
    EXPECT_EQ(Lines()[3], "  Set Debugger Switches to [ TimeEvents=True,  Informations=False,  Errors=False ]");
}

TEST_F(KernelDebuggerTest, SavesProposeNumberedNamesAndOnlyAConfirmedSaveCounts)
{
    std::vector<std::string> proposed;
    std::vector<std::string> folders;
    std::vector<std::string> extensions;
    bool answer = true;
    widgets.OnDialog = [&](TCommonDialog& dialog) {
        auto& save = dynamic_cast<TSaveDialog&>(dialog);
        // Recorded before SetFileName below replaces the proposal with a full path in the
        // temporary folder.
        proposed.push_back(save.FileName());
        folders.push_back(save.InitialDir());
        extensions.push_back(save.DefaultExt());
        EXPECT_EQ(save.Filter(), "Text File|*.txt");
        save.SetFileName((folder.Path() / save.FileName()).string());
        return answer;
    };
    SendKernelMessage(nullptr, "first", 0);
    log->ActionSave->Execute();
    answer = false;
    log->ActionSave->Execute();
    answer = true;
    log->ActionSave->Execute();
    // The cancelled second save does not use up its number, so the third one offers KernelLog_2
    // again.
    EXPECT_EQ(proposed, (std::vector<std::string>{"KernelLog_1.txt", "KernelLog_2.txt", "KernelLog_2.txt"}));
    EXPECT_EQ(folders.front(), folder.Path().string() + "/") << "the program folder first";
    EXPECT_EQ(extensions, (std::vector<std::string>{"txt", "txt", "txt"}));
    EXPECT_EQ(log->SaveDialog1->DefaultExt(), "");
    // The counter holds the number to offer next: it starts at 1 and two confirmed saves bring it
    // to 3.
    EXPECT_EQ(log->SaveCounter, 3);

    // Opened as binary so that the \r\n pairs are compared as written, with no translation by the
    // stream.
    std::ifstream file(folder.Path() / "KernelLog_1.txt", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // The log's lines, each ended by the run-time's text-file line break.
    std::string expected;
    for (const std::string& line : Lines())
        expected += line + "\r\n";
    EXPECT_EQ(text.str(), expected);
    // The first line is 18 characters and its break 2, which gives 20; the 90 dashes and their
    // break give 92.
    EXPECT_EQ(text.str().substr(0, 20 + 92), "Velmarax ver 3.200\r\n" + std::string(90, '-') + "\r\n");
    EXPECT_EQ(Lines().size(), 6u);
}

TEST_F(KernelDebuggerTest, ClosedOrFreedWindowHearsNothingAndLeavesNoHook)
{
    ASSERT_TRUE(vOnKernelMessage.Assigned());
    // Close hides the window without freeing it: ShowIDEForm opens the same object again, and log
    // is still used below.
    log->Close();
    EXPECT_FALSE(vOnKernelMessage.Assigned()) << "closing gives the channel up";
    SendKernelMessage(nullptr, "lost", 0);
    ASSERT_EQ(ShowIDEForm("VelmaraxKernelDebugger", nullptr, nullptr, "", -1), 0);
    EXPECT_EQ(Count(), 5) << "the message sent while closed is lost";
    SendKernelMessage(nullptr, "heard", 0);
    EXPECT_EQ(Count(), 6);

    // Freed while open (the program ends with it open): the hook goes with it.
    delete log;
    log = nullptr;
    EXPECT_FALSE(vOnKernelMessage.Assigned());
    SendKernelMessage(nullptr, "after", 0);

    // Another listener's hook stays when a window that is not listening goes.
    struct TOtherListener : TObject {
        void Heard(TComponent*, const std::string&, int32_t) {}
    } other;
    vOnKernelMessage = MakeMethod<&TOtherListener::Heard>(&other);
    // This window was made but never opened, so it does not own the hook. Its destructor has to
    // leave a hook that belongs to another object alone.
    delete new TVelmaraxKernelDebugger(nullptr);
    EXPECT_EQ(vOnKernelMessage.Data, &other);
    // The listener is a local object, so the hook must be emptied before it goes out of scope.
    vOnKernelMessage = TKernelMessageEvent();
}

// Lines are added to the memo's list at once but reach the control in one edit per pass of the
// main loop. The test tells the two apart by comparing the list with the control's text and edit
// count.
TEST_F(KernelDebuggerTest, TheLinesOfOnePassReachTheTextControlTogetherAtTheNextPass)
{
    const TTextControl* control = widgets.Memos.Last;
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(log->Memo1->Widget(), reinterpret_cast<const TNativeWidget*>(control));
    auto joined = [this] {
        std::string text;
        for (const std::string& line : Lines())
            text += (text.empty() ? "" : "\n") + line;
        return text;
    };
    Application()->ProcessMessages();
    EXPECT_EQ(control->Text, joined()) << "the header goes at once";
    const std::string header = control->Text;
    const int edits = control->Edits;

    SendKernelMessage(nullptr, "first", 0);
    SendKernelMessage(nullptr, "", 0);
    log->ActionShowErrors->Execute();
    SendKernelMessage(nullptr, "dropped", 1);
    SendKernelMessage(nullptr, "third", 1000);
    // Five header lines plus "first", the empty line, the switches line and "third" make 9.
    // "dropped" is an error sent after errors were switched off.
    ASSERT_EQ(Count(), 9) << "the lines hold each message at once";
    EXPECT_EQ(control->Text, header);
    EXPECT_EQ(control->Edits, edits);
    Application()->ProcessMessages();
    EXPECT_EQ(control->Edits, edits + 1);
    EXPECT_EQ(control->Text, joined());
    // The first two line breaks surround the empty message, which must survive being joined with
    // its neighbours. The bracket at the end opens the time of "third".
    const std::string tail = "\n\n  Set Debugger Switches to [ TimeEvents=True,  Informations=True,  Errors=False ]\n[";
    EXPECT_NE(control->Text.find(tail), std::string::npos) << control->Text;
    EXPECT_EQ(control->Text.substr(control->Text.size() - 7), "] third");
    Application()->ProcessMessages();
    EXPECT_EQ(control->Edits, edits + 1) << "nothing more to hand over";

    // A save before the pass writes every line; the lines are handed over then.
    widgets.OnDialog = [&](TCommonDialog& dialog) {
        auto& save = dynamic_cast<TSaveDialog&>(dialog);
        save.SetFileName((folder.Path() / save.FileName()).string());
        return true;
    };
    SendKernelMessage(nullptr, "before the save", 0);
    log->ActionSave->Execute();
    std::ifstream file(folder.Path() / "KernelLog_1.txt", std::ios::binary);
    std::stringstream saved;
    saved << file.rdbuf();
    EXPECT_EQ(saved.str().substr(saved.str().size() - 17), "before the save\r\n");
    // No pass ran since the message was sent, so the save itself must have handed the waiting line
    // to the control.
    EXPECT_EQ(control->Text, joined());

    // Freed with lines not yet handed over: the pass that was to hand them over calls nothing.
    SendKernelMessage(nullptr, "last", 0);
    // This also frees the text control, so control dangles from here on and must not be read.
    delete log;
    log = nullptr;
    Application()->ProcessMessages();
}

// The switches and the docking flag are stored as "1" or "0" under the form's name. Loading is
// tried on a second window with a file that holds two of the keys, to show that the others keep
// their values.
TEST_F(KernelDebuggerTest, WindowSettingsKeepTheSwitchesAndDocking)
{
    TSuperMemINI ini;
    TIDEFormClassRec rec;
    rec.Name = "VelmaraxKernelDebugger";
    log->ShowErrors = false;
    log->SaveFormSettings(&ini, &rec);
    EXPECT_EQ(ini.ReadString(rec.Name, "MsgTimeEvent", ""), "1");
    EXPECT_EQ(ini.ReadString(rec.Name, "MsgInfo", ""), "1");
    EXPECT_EQ(ini.ReadString(rec.Name, "MsgError", ""), "0");
    EXPECT_EQ(ini.ReadString(rec.Name, "IsDockingForm", ""), "0");

    TSuperMemINI stored;
    stored.WriteString(rec.Name, "MsgTimeEvent", "0");
    stored.WriteString(rec.Name, "IsDockingForm", "1");
    auto* fresh = new TVelmaraxKernelDebugger(nullptr);
    fresh->LoadFormSettings(&stored, &rec);
    EXPECT_FALSE(fresh->ShowTimeEvents);
    EXPECT_FALSE(fresh->ActionShowTimeEvents->Checked());
    EXPECT_TRUE(fresh->ShowInformations) << "a missing key keeps the current value";
    EXPECT_TRUE(fresh->ShowErrors);
    EXPECT_TRUE(fresh->IsDockingForm());
    EXPECT_TRUE(fresh->ActionDocking->Checked());
    fresh->Show();
    // Loading set the docking flag alone; showing the window is what applies it to the tool bar.
    EXPECT_FALSE(fresh->ToolBar1->Visible()) << "the tool bar only when floating";
    delete fresh;
}

} // namespace
} // namespace vx
