/*
 * Checks how forms close, how a form and its Qt window stay in step, and how the application's
 * loop starts and ends. Closing asks the query first and then follows the close action; freeing a
 * form is queued on the loop, so tests call ProcessMessages before they judge the outcome.
 * TLoggingForm writes each step to the fixture's log. The two free functions need an application
 * that has not started yet, so death tests call them in child processes and read the exit code.
 */
#include "forms/Forms.h"
#include "forms/qt/ControlWidgets.h"
#include "forms/FormsUnits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// A form that says what happens to it.
class TLoggingForm : public TForm {
public:
    TLoggingForm(TComponent* owner, std::vector<std::string>* log) : TForm(owner), Log(log) {}
    ~TLoggingForm() override { Log->push_back("freed"); }

    std::vector<std::string>* Log;
    bool CanClose = true;
    TCloseAction Action = caHide;
    bool Overwrite = false;

    void QueryHandler(TObject* sender, bool& canClose)
    {
        EXPECT_EQ(sender, this);
        Log->push_back("query");
        canClose = CanClose;
    }
    void CloseHandler(TObject*, TCloseAction& action)
    {
        // Logged before the action is overwritten, so the line shows the default that Close
        // offers, not the one the case asks for.
        Log->push_back(std::string("close:") + (action == caHide ? "caHide" : "?"));
        if (Overwrite)
            action = Action;
    }
};

class FormsTest : public ::testing::Test {
protected:
    FormsTest() { Application()->Initialize(); }

    TLoggingForm* MakeForm()
    {
        // Owned by the application, which outlives the fixture's log. The form's destructor writes
        // to that log, so a test must delete the form, or have it released, before it ends.
        auto* form = new TLoggingForm(Application(), &log);
        form->SetOnCloseQuery(MakeMethod<&TLoggingForm::QueryHandler>(form));
        form->SetOnClose(MakeMethod<&TLoggingForm::CloseHandler>(form));
        form->SetBounds(10, 10, 200, 100);
        return form;
    }

    std::vector<std::string> log;
};

TEST_F(FormsTest, CloseAsksCloseQueryThenActsOnTheCloseAction)
{
    struct TCase {
        const char* Name;
        bool CanClose;
        bool Overwrite;
        TCloseAction Action;
        std::vector<std::string> Log; // after Close and one pass of the loop
        bool VisibleAfter;
    };
    const TCase cases[] = {
        {"default hides", true, false, caHide, {"query", "close:caHide"}, false},
        {"query says no", false, false, caHide, {"query"}, true},
        {"caNone keeps it", true, true, caNone, {"query", "close:caHide"}, true},
        {"caMinimize hides", true, true, caMinimize, {"query", "close:caHide"}, false},
        {"caFree frees it later", true, true, caFree, {"query", "close:caHide", "freed"}, false},
    };
    for (const auto& c : cases) {
        log.clear();
        TLoggingForm* form = MakeForm();
        form->CanClose = c.CanClose;
        form->Overwrite = c.Overwrite;
        form->Action = c.Action;
        form->Show();
        ASSERT_NE(QtWidgetOf(form), nullptr);
        EXPECT_TRUE(QtWidgetOf(form)->isVisible());
        form->Close();
        // After ProcessMessages the form is deleted and the pointer is dead, so this case leaves
        // before the visibility checks and the delete below.
        if (c.Action == caFree) {
            // Still usable until the loop comes round.
            EXPECT_EQ(log.back(), "close:caHide") << c.Name;
            Application()->ProcessMessages();
            EXPECT_EQ(log, c.Log) << c.Name;
            continue;
        }
        // Run here too, so that a form wrongly queued for freeing would show up as an extra
        // "freed" line.
        Application()->ProcessMessages();
        EXPECT_EQ(log, c.Log) << c.Name;
        EXPECT_EQ(form->Visible(), c.VisibleAfter) << c.Name;
        EXPECT_EQ(QtWidgetOf(form)->isVisible(), c.VisibleAfter) << c.Name;
        delete form;
    }
}

TEST_F(FormsTest, TheWindowsCloseButtonClosesTheFormAndAFreedFormDropsItsRelease)
{
    TLoggingForm* form = MakeForm();
    form->SetCaption("Options");
    form->Show();
    QWidget* widget = QtWidgetOf(form);
    EXPECT_EQ(widget->windowTitle().toStdString(), "Options");
    form->CanClose = false;
    // Comes in from the Qt side, yet must ask the same query: the refusal keeps both window and
    // form visible and adds just "query" to the log.
    widget->close();
    EXPECT_TRUE(form->Visible());
    EXPECT_TRUE(widget->isVisible());
    form->CanClose = true;
    widget->close();
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(widget->isVisible());
    EXPECT_EQ(log, (std::vector<std::string>{"query", "query", "close:caHide"}));

    // Released, then freed by its owner first: the queued release is dropped with it.
    log.clear();
    form->Release();
    delete form;
    Application()->ProcessMessages();
    EXPECT_EQ(log, (std::vector<std::string>{"freed"}));
}

TEST_F(FormsTest, AWindowResizedInQtGivesTheFormItsBoundsAndRealignsItsControls)
{
    TLoggingForm* form = MakeForm();
    TWinControl client(nullptr);
    client.SetParent(form);
    client.SetAlign(alClient);
    form->Show();
    QtWidgetOf(form)->resize(320, 140);
    EXPECT_EQ(form->Width(), 320);
    EXPECT_EQ(form->Height(), 140);
    EXPECT_EQ(client.BoundsRect(), (TRect{0, 0, 320, 140}));
    EXPECT_EQ(QtWidgetOf(&client)->geometry(), QRect(0, 0, 320, 140));
    // client lives on the stack, so it is detached before the form that parents it is deleted.
    client.SetParent(nullptr);
    delete form;
}

// In a process of its own: Run belongs to the one application.
void MainFormCloseEndsRun()
{
    std::vector<std::string> log;
    Application()->Initialize();
    auto* main = Application()->CreateForm<TForm>();
    auto* other = Application()->CreateForm<TForm>();
    bool ok = Application()->MainForm() == main;
    // Queued now because Run blocks; it is served from inside Run. No line here shows main, so
    // "main shown" means the application did, and closing main is what lets Run return.
    MainLoop().Post([&] {
        log.push_back(main->Visible() ? "main shown" : "main hidden");
        other->Show();
        other->Close();
        log.push_back(other->Visible() ? "other shown" : "other hidden");
        main->Close();
    });
    Application()->Run();
    ok = ok && Application()->Terminated();
    ok = ok && log == std::vector<std::string>{"main shown", "other hidden"};
    // Deleted by hand to see that the application forgets its main form; other is left for the
    // application to free.
    delete main;
    ok = ok && Application()->MainForm() == nullptr;
    // The application frees the form it still owns, and its window, before the QApplication.
    other->Show();
    FinalizeFormsUnits();
    InitializeFormsUnits(); // the test main's finalisation undoes this one
    if (!ok)
        std::cerr << "main form close failed\n";
    std::exit(ok ? 0 : 1);
}

// In a process of its own: what is queued before the application starts must run in Qt's loop.
void CallsAndTimersQueuedBeforeInitializeRun()
{
    std::vector<std::string> log;
    MainLoop().Post([&] { log.push_back("early call"); });
    // The loop must catch this and hand it to OnException, which is set further down, after the
    // call is queued. The handler's line has to fall between the early and the late call, so the
    // order is checked as well.
    MainLoop().Post([] { throw Exception("early failure"); });
    TTimer timer(nullptr);
    timer.SetInterval(5);
    int ticks = 0;
    int polls = 0;
    struct TTicker : TObject {
        int* Ticks;
        std::vector<std::string>* Log;
        void Tick(TObject*) { ++*Ticks; }
        void Error(TObject* sender, Exception* e)
        {
            Log->push_back(e->Message() + (sender == Application() ? " in the application" : ""));
        }
    } ticker;
    ticker.Log = &log;
    ticker.Ticks = &ticks;
    timer.SetOnTimer(MakeMethod<&TTicker::Tick>(&ticker));
    Application()->Initialize();
    Application()->OnException = MakeMethod<&TTicker::Error>(&ticker);
    MainLoop().Post([&] { log.push_back("late call"); });
    // Served while Qt waits for events, as Run does, until the timer ticked three times (or two seconds passed).
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // polls goes up only while ticks is below 3, so the limit is passed on call 401, about 401
        // * 5 ms = 2 seconds. The poll timer also wakes HandleMessage, so the loop below gets to
        // test Terminated again.
        if (ticks >= 3 || ++polls > 400)
            Application()->Terminate();
    });
    poll.start(5);
    while (!Application()->Terminated())
        Application()->HandleMessage();
    bool ok = log == std::vector<std::string>{"early call", "early failure in the application", "late call"};
    if (!ok)
        std::cerr << "calls: " << log.size() << "\n";
    if (ticks < 3) {
        std::cerr << "ticks: " << ticks << "\n";
        ok = false;
    }
    // Stopped, it ticks no more.
    timer.SetEnabled(false);
    const int stopped = ticks;
    for (int i = 0; i < 5; ++i) {
        // 6 ms is longer than the 5 ms interval, so a timer still running would be due in each of
        // the 5 rounds.
        QThread::msleep(6);
        Application()->ProcessMessages();
    }
    ok = ok && ticks == stopped;
    std::exit(ok ? 0 : 1);
}

TEST(FormsRunTest, CallsAndTimersQueuedBeforeInitializeRunInQtsLoop)
{
    // A process of its own is needed, since the function terminates the one application and ends
    // with std::exit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CallsAndTimersQueuedBeforeInitializeRun(), ::testing::ExitedWithCode(0), "");
}

TEST(FormsRunTest, ClosingTheMainFormEndsRun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(MainFormCloseEndsRun(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vx
