// The screen-saver component on a form built in code: the command line it dispatches while the form is made, the
// preview inside another window, the hooks of a full-screen run and what closes it, and the instance lock.
#include "player/SNDScreenSaver.h"
#include "forms/qt/ControlWidgets.h"

#include "forms/WinApi.h"
#include "rtl/Dialogs.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtilsFiles.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vx {
namespace {

// What the saver did, as its events and its end of the program show it.
struct TSaverLog {
    int Configured = 0;
    int Executed = 0;
    int Previewed = 0;
    uintptr_t PreviewWindow = 0;
    int Terminated = 0;
    int CloseQueries = 0;
    int Closes = 0;
    // The one field the saver's form reads instead of writes: the answer it gives to a close
    // query.
    bool AllowClose = true;
};

// Counts the end of the program instead of carrying it out, which would take the test process down
// with it. Log is used unchecked there, so it has to be set before the saver acts on the command
// line.
class TRecordingSaver : public TNDScreenSaver {
    VX_CLASS(TRecordingSaver, TNDScreenSaver)
public:
    explicit TRecordingSaver(TComponent* owner) : TNDScreenSaver(owner) {}
    TSaverLog* Log = nullptr;

protected:
    void TerminateApplication() override { ++Log->Terminated; }
};

class TSaverForm : public TForm {
    VX_CLASS(TSaverForm, TForm)
public:
    // The log is borrowed and must outlive the form.
    TSaverForm(TComponent* owner, TSaverLog* log, TNDScreenSaverOptions options, bool withConfigureHandler)
        : TForm(owner), log_(log)
    {
        // All of the saver's properties and handlers are set inside this block, because the saver
        // acts on the command line before the constructor returns. A handler assigned after that
        // would miss its call.
        BuildDesignedState([&] {
            SetBounds(40, 40, 200, 150);
            SetOnClose(MakeMethod<&TSaverForm::Closed>(this));
            Saver = new TRecordingSaver(this);
            Saver->Log = log;
            Saver->Options = options;
            Saver->AboutString = "About this saver";
            // Left out, the saver has nobody to ask for a configuration and falls back to showing
            // AboutString.
            if (withConfigureHandler)
                Saver->OnPropertiesRequested = MakeMethod<&TSaverForm::Configure>(this);
            Saver->OnExecute = MakeMethod<&TSaverForm::Execute>(this);
            Saver->OnPreview = MakeMethod<&TSaverForm::Preview>(this);
            Saver->OnCloseQuery = MakeMethod<&TSaverForm::SaverCloseQuery>(this);
        });
    }
    TRecordingSaver* Saver = nullptr;

private:
    void Configure(TObject*) { ++log_->Configured; }
    void Execute(TObject*) { ++log_->Executed; }
    void Preview(TObject*, uintptr_t window)
    {
        ++log_->Previewed;
        log_->PreviewWindow = window;
    }
    // Asked before the form is closed. Answering false keeps the form open and the saver running.
    void SaverCloseQuery(TObject*, bool& canClose)
    {
        ++log_->CloseQueries;
        canClose = log_->AllowClose;
    }
    void Closed(TObject*, TCloseAction&) { ++log_->Closes; }
    TSaverLog* log_;
};

// Mouse hooks are not among these, so with them a moved pointer is noticed by the poll timer and
// not by the form's OnMouseMove.
const TNDScreenSaverOptions kDefaultOptions{ssoAutoAdjustFormProperties, ssoAutoHookKeyboardEvents,
                                            ssoEnhancedMouseMoveDetection};

// Each test works with a runtime folder of its own, so its instance lock cannot meet that of a
// saver running in the user's session or in another test.
class ScreenSaver : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application()->Initialize();
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        // Copied before setenv, which may invalidate the pointer. The separate flag tells an unset
        // variable from an empty one.
        if (runtime != nullptr)
            savedRuntime = runtime;
        hadRuntime = runtime != nullptr;
        ::setenv("XDG_RUNTIME_DIR", runtimeFolder.Path().c_str(), 1);
        // Parks the pointer at a known place, as polling savers compare against where it was.
        SetCursorPos(5, 5);
    }
    void TearDown() override
    {
        // The savers go first, while the folder, the log and the changed environment they were
        // made with are still in place.
        forms.clear();
        if (hadRuntime)
            ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        const char* const none[] = {"tests"};
        SetProgramArguments(1, none);
        Pump(20);
    }
    // The arguments must be in place before the form is built, since building it already acts on
    // them. The returned pointer is borrowed: it dies with its entry in forms.
    TSaverForm* Make(std::vector<std::string> arguments, TNDScreenSaverOptions options = kDefaultOptions,
                     bool withConfigureHandler = true)
    {
        arguments.insert(arguments.begin(), "saver");
        std::vector<const char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(a.c_str());
        SetProgramArguments(static_cast<int>(argv.size()), argv.data());
        // The deleter calls BeforeDestruction while the form is still whole, then deletes it.
        forms.emplace_back(new TSaverForm(nullptr, &log, options, withConfigureHandler), [](TSaverForm* form) {
            form->BeforeDestruction();
            delete form;
        });
        return forms.back().get();
    }
    // Qt's events and the program's timers, as the application's loop serves them.
    static void Pump(int milliseconds)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            Application()->ProcessMessages();
            QThread::msleep(5);
        }
    }
    // Returns as soon as the condition holds and false after the time limit. The condition is
    // tested once more at the end, so one that came true in the last round still counts. It is
    // called many times and should change nothing.
    template <class F> static bool WaitFor(F done, int milliseconds = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < milliseconds) {
            Application()->ProcessMessages();
            QThread::msleep(5);
        }
        return done();
    }

    TTempFolder runtimeFolder{"vx_saver"};
    std::string savedRuntime;
    bool hadRuntime = false;
    TSaverLog log;
    // Declared last and so destroyed first: the forms point into log.
    std::vector<std::unique_ptr<TSaverForm, void (*)(TSaverForm*)>> forms;
};

TEST_F(ScreenSaver, TheCommandLineChoosesTheAction)
{
    // A real, shown window, so that its id names something a preview can live in.
    QWidget host;
    host.resize(160, 120);
    host.show();
    const std::string hostId = std::to_string(host.winId());
    enum TAction { Configure, Run, Preview, Ends };
    struct Case {
        std::vector<std::string> arguments;
        TAction action;
    };
    // The dash works like the slash, and case does not matter. "/c:1234" still means c. "/p" needs
    // a window id to be a preview and is a run without one, as is the unknown "/x"; "/a" just
    // ends.
    const Case cases[] = {
        {{}, Configure},
        {{"/c"}, Configure},
        {{"-C"}, Configure},
        {{"/c:1234"}, Configure},
        {{"/c", hostId}, Configure},
        {{"/p"}, Run},
        {{"/s"}, Run},
        {{"/x", "5"}, Run},
        {{"/p", hostId}, Preview},
        {{"/a", hostId}, Ends},
        {{"/A", "1234"}, Ends},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments)
            shown += a + " ";
        SCOPED_TRACE(shown);
        // The counters start at zero for each case, so the expected values are 0 or 1 and not
        // running totals.
        log = TSaverLog{};
        Make(c.arguments);
        EXPECT_EQ(log.Configured, c.action == Configure ? 1 : 0);
        EXPECT_EQ(log.Executed, c.action == Run ? 1 : 0);
        EXPECT_EQ(log.Previewed, c.action == Preview ? 1 : 0);
        // Configuring with a handler ends the program as well, once the handler has been called.
        EXPECT_EQ(log.Terminated, c.action == Configure || c.action == Ends ? 1 : 0);
        // Frees the saver and its instance lock, so that no later case starts as a second
        // instance.
        forms.clear();
    }
}

TEST_F(ScreenSaver, ConfigureWithoutAHandlerShowsTheAboutTextAndGoesOn)
{
    TUserInterfaceServices& previous = UserInterfaceServices();
    // With no services set, dialogs go to the headless interface, which records the request and
    // does not wait for a user.
    SetUserInterfaceServices(nullptr);
    HeadlessUserInterface().Clear();
    Make({"/c"}, kDefaultOptions, false);
    const std::vector<TDialogRequest> requests = HeadlessUserInterface().Requests();
    // Put back before the first ASSERT, which could leave the test early and keep the other tests
    // on the headless interface.
    SetUserInterfaceServices(&previous);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Text, "About this saver");
    // Unlike the case with a handler, the program is not ended here.
    EXPECT_EQ(log.Terminated, 0);
}

TEST_F(ScreenSaver, APreviewLivesInsideItsWindowAtThatWindowsSize)
{
    QWidget host;
    host.resize(152, 112);
    host.show();
    ASSERT_TRUE(WaitFor([&] { return host.isVisible(); }));
    const uintptr_t id = host.winId();
    // The id in hex after "$" names the same window.
    char hex[32];
    // The dollar sign marks the digits as hexadecimal, so this also covers the second way to write
    // an id.
    std::snprintf(hex, sizeof hex, "$%lx", static_cast<unsigned long>(id));
    TSaverForm* form = Make({"/p", hex});
    ASSERT_EQ(log.Previewed, 1);
    EXPECT_EQ(log.PreviewWindow, id);
    EXPECT_EQ(form->Left(), 0);
    EXPECT_EQ(form->Top(), 0);
    // The form was designed as 200 by 150 at 40, 40; both size and place give way to the host's
    // client area.
    EXPECT_EQ(form->Width(), 152);
    EXPECT_EQ(form->Height(), 112);
    EXPECT_EQ(form->BorderStyle(), bsNone);
    EXPECT_EQ(form->Cursor(), crNone);
    EXPECT_EQ(form->ParentWindow(), id);
    EXPECT_FALSE(form->Visible()) << "hidden until the application shows it";
    form->Show();
    ASSERT_TRUE(WaitFor([&] { return QtWidgetOf(form)->isVisible(); }));
    EXPECT_EQ(QtWidgetOf(form)->size(), QSize(152, 112));
    EXPECT_EQ(log.Terminated, 0);
}

// A border change while the preview lives in its window keeps it there; the form's own frame comes with it once it
// leaves that window.
TEST_F(ScreenSaver, APreviewKeepsItsWindowThroughABorderChangeAndTakesItsFrameWhenItLeaves)
{
    QWidget host;
    host.resize(152, 112);
    host.show();
    ASSERT_TRUE(WaitFor([&] { return host.isVisible(); }));
    TSaverForm* form = Make({"/p", std::to_string(host.winId())});
    form->Show();
    ASSERT_TRUE(WaitFor([&] { return QtWidgetOf(form)->isVisible(); }));
    // Kept to compare with later: the same pointer after the border change means the native window
    // was not made anew, which would have lost its parent.
    QWindow* own = QtWidgetOf(form)->windowHandle();
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->parent(), nullptr);
    EXPECT_EQ(own->parent()->winId(), host.winId());

    form->SetBorderStyle(bsSizeable);
    Pump(100);
    EXPECT_EQ(QtWidgetOf(form)->windowHandle(), own);
    EXPECT_EQ(own->parent()->winId(), host.winId());
    EXPECT_TRUE(QtWidgetOf(form)->windowFlags().testFlag(Qt::FramelessWindowHint)) << "no frame inside another window";

    form->SetParentWindow(0);
    Pump(100);
    // The handle is asked for again instead of using the one kept above, as leaving the parent may
    // give the form a new native window.
    ASSERT_NE(QtWidgetOf(form)->windowHandle(), nullptr);
    EXPECT_EQ(QtWidgetOf(form)->windowHandle()->parent(), nullptr);
    EXPECT_FALSE(QtWidgetOf(form)->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(QtWidgetOf(form)->windowFlags().testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(QtWidgetOf(form)->isVisible());
}

TEST_F(ScreenSaver, APreviewWithoutAWindowEndsTheProgram)
{
    // The first two yield no id at all. The third is a valid number, below the 32-bit limit of
    // 4294967296, but names no existing window.
    for (const char* window : {"0", "nonsense", "4194303999"}) {
        SCOPED_TRACE(window);
        log = TSaverLog{};
        Make({"/p", window});
        EXPECT_EQ(log.Previewed, 0);
        EXPECT_EQ(log.Terminated, 1);
        forms.clear();
    }
}

TEST_F(ScreenSaver, IsRegisteredWithItsDefaults)
{
    EXPECT_EQ(GetClass("TNDScreenSaver"), TNDScreenSaver::StaticClass());
    TNDScreenSaver saver(nullptr);
    // 11 is 1 + 2 + 8: three options are on by default.
    EXPECT_EQ(saver.Options.Bits(), 11u);
    EXPECT_TRUE(saver.HonourWindowsPassword);
    EXPECT_EQ(saver.AboutString, "");
    EXPECT_EQ(saver.PollTimer(), nullptr) << "made only for a run that polls";
}

TEST_F(ScreenSaver, WindowIdsAreDecimalOrHexAndAnythingElseIsNone)
{
    // The text must be a number from end to end: a sign, a space or a stray letter gives 0. $4d2
    // is 4 * 256 + 13 * 16 + 2 = 1234. The largest id is 4294967295; one more gives 0 and does not
    // wrap round.
    const std::pair<const char*, uintptr_t> cases[] = {
        {"1234", 1234},    {"$4d2", 1234},     {"0x4D2", 1234}, {"0X4d2", 1234},
        {"", 0},           {"12a", 0},         {"-5", 0},       {" 7", 0},
        {"$", 0},          {"0x", 0},          {"$g1", 0},      {"4294967295", 0xFFFFFFFFu},
        {"4294967296", 0}, {"99999999999", 0}, {"0", 0},
    };
    for (const auto& [text, id] : cases)
        EXPECT_EQ(TNDScreenSaver::WindowIdFromArgument(text), id) << text;
}

TEST_F(ScreenSaver, ARunAdjustsAndHooksItsFormAsTheOptionsSay)
{
    TSaverForm* form = Make({"/s"});
    ASSERT_EQ(log.Executed, 1);
    EXPECT_TRUE(form->Saver->HoldsInstanceLock());
    EXPECT_EQ(form->FormStyle(), fsStayOnTop);
    EXPECT_EQ(form->BorderStyle(), bsNone);
    EXPECT_EQ(form->WindowState(), wsMaximized);
    EXPECT_EQ(form->Position(), poDefault);
    EXPECT_TRUE(form->KeyPreview());
    // The handler's Data is the object it calls, so this shows that the key handler belongs to the
    // saver.
    EXPECT_EQ(form->OnKeyPress.Data, static_cast<TObject*>(form->Saver));
    EXPECT_FALSE(form->OnMouseMove.Assigned()) << "mouse moves are hooked only on request";
    ASSERT_NE(form->Saver->PollTimer(), nullptr);
    EXPECT_EQ(form->Saver->PollTimer()->Interval(), 500u);
    EXPECT_TRUE(form->Saver->PollTimer()->Enabled());
    // The lock file is the user's alone.
    struct stat status {};
    ASSERT_EQ(::stat(TNDScreenSaver::LockFileName().c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Without the adjusting and with mouse hooks: the form keeps its looks, moves are heard, no poll.
    forms.clear();
    // Only one option is given, so this also shows that keys are left alone unless asked for.
    form = Make({"/s"}, TNDScreenSaverOptions{ssoAutoHookMouseEvents});
    EXPECT_EQ(form->FormStyle(), fsNormal);
    EXPECT_EQ(form->WindowState(), wsNormal);
    EXPECT_FALSE(form->OnKeyPress.Assigned());
    EXPECT_EQ(form->OnMouseMove.Data, static_cast<TObject*>(form->Saver));
    EXPECT_EQ(form->Saver->PollTimer(), nullptr);
}

TEST_F(ScreenSaver, TheSixthMouseMoveClosesAndAKeyClosesAtOnce)
{
    TSaverForm* form = Make({"/s"}, TNDScreenSaverOptions{ssoAutoHookMouseEvents, ssoAutoHookKeyboardEvents});
    form->Show();
    // The handler is called directly, each time with a new position. Five moves are let pass, so a
    // slight jolt does not end the saver.
    for (int move = 1; move <= 5; ++move) {
        form->OnMouseMove(form, TShiftState{}, move, move);
        EXPECT_EQ(log.CloseQueries, 0) << "move " << move;
    }
    // The sixth move asks first and, as AllowClose is true, closes the form.
    form->OnMouseMove(form, TShiftState{}, 6, 6);
    EXPECT_EQ(log.CloseQueries, 1);
    EXPECT_EQ(log.Closes, 1);
    EXPECT_FALSE(form->Visible());

    // The same form is shown again; a key needs no count and brings Closes from 1 to 2 at the
    // first press.
    form->Show();
    char key = 'q';
    form->OnKeyPress(form, key);
    EXPECT_EQ(log.Closes, 2);
}

TEST_F(ScreenSaver, ThePollClosesOnAMovedPointerButNeverOnItsFirstCall)
{
    // Set before the form is made, because the run records the pointer's place as the one to
    // compare with.
    SetCursorPos(100, 100);
    TSaverForm* form = Make({"/s"});
    form->Show();
    form->Saver->CursorPoll(form->Saver); // the recording call, as the run made it
    // Longer than the timer's 500 ms, so at least one poll falls into the wait.
    Pump(700);
    EXPECT_EQ(log.CloseQueries, 0) << "a pointer that stayed put closes nothing";
    EXPECT_TRUE(form->Visible());

    // Refused: the saver runs on and asks again at the next change.
    log.AllowClose = false;
    SetCursorPos(140, 120);
    // Stops at the first query, well before the next poll is due, with the form still open because
    // the answer was no.
    ASSERT_TRUE(WaitFor([&] { return log.CloseQueries == 1; }));
    EXPECT_TRUE(form->Visible());
    EXPECT_TRUE(form->Saver->PollTimer()->Enabled());

    log.AllowClose = true;
    SetCursorPos(160, 130);
    // Waits on Closes and not on CloseQueries, since the refused query has already been counted.
    ASSERT_TRUE(WaitFor([&] { return log.Closes == 1; }));
    EXPECT_FALSE(form->Visible());
    // The timer stops with the close, so a hidden form is not polled any further.
    EXPECT_FALSE(form->Saver->PollTimer()->Enabled());
}

TEST_F(ScreenSaver, ASecondInstanceRunsWithoutHooks)
{
    TSaverForm* first = Make({"/s"});
    // Made while the first still holds the lock. It runs all the same but leaves its form as
    // designed: no key handler, no adjusting, no poll.
    TSaverForm* second = Make({"/s"});
    EXPECT_EQ(log.Executed, 2) << "both run";
    EXPECT_TRUE(first->Saver->HoldsInstanceLock());
    EXPECT_FALSE(second->Saver->HoldsInstanceLock());
    EXPECT_TRUE(first->OnKeyPress.Assigned());
    EXPECT_FALSE(second->OnKeyPress.Assigned());
    EXPECT_EQ(second->FormStyle(), fsNormal);
    EXPECT_EQ(second->Saver->PollTimer(), nullptr);

    // The lock goes with its holder: the next saver is the first again.
    forms.erase(forms.begin());
    TSaverForm* third = Make({"/s"});
    // The second saver is still alive at this point, but it does not hold the lock and so does not
    // stand in the way.
    EXPECT_TRUE(third->Saver->HoldsInstanceLock());
}

TEST_F(ScreenSaver, ALockNameThatIsALinkIsNotFollowed)
{
    // This path does not exist, so opening the lock through the link with permission to create
    // would make it appear.
    const std::filesystem::path target = runtimeFolder.Path() / "elsewhere";
    std::filesystem::create_symlink(target, TNDScreenSaver::LockFileName());
    TSaverForm* form = Make({"/s"});
    EXPECT_EQ(log.Executed, 1);
    // The saver treats a lock it cannot take like a second instance does: it runs, but without
    // hooks.
    EXPECT_FALSE(form->Saver->HoldsInstanceLock());
    EXPECT_FALSE(form->OnKeyPress.Assigned());
    EXPECT_FALSE(std::filesystem::exists(target)) << "nothing was created through the link";
}

} // namespace
} // namespace vx
