// The full-screen maker on a shown form: the window each pair of settings gives, repaints that change nothing,
// attaching, and the project settings copied into it.
#include "engine/window/NDFullScreenMaker.h"
#include "forms/qt/ControlWidgets.h"

#include "forms/Forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace vx {
namespace {

// Its address in OnPaint.Data shows whether the form still holds this handler or has the maker's
// in its place.
class TPaintCounter : public TObject {
public:
    int Paints = 0;
    void Painted(TObject*) { ++Paints; }
};

// Each test gets a new form that is not yet shown, so it can create a maker and choose its
// settings before the first paint.
class FullScreenMaker : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application()->Initialize();
        form = TCustomForm::CreateNew<TForm>(nullptr);
        form->SetBounds(10, 10, 300, 200);
    }
    void TearDown() override
    {
        // BeforeDestruction is called by hand ahead of the delete, and the same pair is repeated
        // wherever a test destroys a form itself. The pump then handles events still queued before
        // the next test starts.
        form->BeforeDestruction();
        delete form;
        Pump(30);
    }
    // Runs the event loop for the whole time given, for places with no condition to wait on, such
    // as checking that nothing changes.
    static void Pump(int milliseconds)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Polls for at most about ten seconds. The condition is evaluated once more for the result, so
    // one met during the last slice still counts; it is called repeatedly and must bear that.
    template <class F> static bool WaitFor(F done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    TForm* form = nullptr;
};

TEST_F(FullScreenMaker, EachPairOfSettingsGivesItsWindowAtTheFirstPaint)
{
    struct Case {
        bool stayOnTop;
        bool hideTaskBar;
        TFormStyle style;
        TFormBorderStyle border;
        bool fullScreen;
        bool taskBarHidden;
    };
    const Case cases[] = {
        {true, false, fsStayOnTop, bsNone, true, false},
        {true, true, fsStayOnTop, bsNone, true, true},
        // Not on top: the task bar is left alone whatever HideTaskBar says.
        {false, true, fsNormal, bsSizeable, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "StayOnTop " << c.stayOnTop << ", HideTaskBar " << c.hideTaskBar);
        // Each case has its own form; the fixture's form stays hidden here.
        auto* shown = TCustomForm::CreateNew<TForm>(nullptr);
        shown->SetBounds(20, 20, 320, 240);
        // Starting from alClient makes the later alNone check prove a change.
        shown->SetAlign(alClient);
        auto* maker = new TNDFullScreenMaker(shown);
        // The maker is already attached at this point, but the settings still count because they
        // are applied at the paint, not on attaching.
        maker->StayOnTop = c.stayOnTop;
        maker->HideTaskBar = c.hideTaskBar;
        EXPECT_EQ(maker->AttachedForm(), shown);
        EXPECT_EQ(shown->WindowState(), wsNormal) << "nothing before the paint";
        shown->Show();
        ASSERT_TRUE(WaitFor([&] { return shown->WindowState() == wsMaximized && shown->FormStyle() == c.style; }));
        EXPECT_EQ(shown->Align(), alNone);
        EXPECT_EQ(shown->BorderStyle(), c.border);
        EXPECT_EQ(maker->TaskBarHidden(), c.taskBarHidden);
        // New window flags follow in the event loop's next turn, after the paint that asked for them.
        const auto flag = [&](Qt::WindowType type) { return QtWidgetOf(shown)->windowFlags().testFlag(type); };
        if (c.fullScreen) {
            // The window system's full-screen state (a window manager then gives it the whole screen).
            ASSERT_TRUE(WaitFor([&] {
                return QtWidgetOf(shown)->isFullScreen() && flag(Qt::WindowStaysOnTopHint) &&
                       flag(Qt::FramelessWindowHint);
            }));
        } else {
            EXPECT_EQ(shown->BorderIcons(), TBorderIcons{biSystemMenu});
            // The form's properties are already set by now, but the widget's flags come later, so
            // the wait includes one flag that has to disappear before the rest are read.
            ASSERT_TRUE(
                WaitFor([&] { return QtWidgetOf(shown)->isMaximized() && !flag(Qt::WindowMinimizeButtonHint); }));
            const Qt::WindowFlags flags = QtWidgetOf(shown)->windowFlags();
            EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
            EXPECT_FALSE(flags.testFlag(Qt::FramelessWindowHint));
            EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
            EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
            EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        }
        shown->BeforeDestruction();
        delete shown;
        Pump(20);
    }
}

TEST_F(FullScreenMaker, ARepaintWithoutChangeKeepsTheNativeWindowAndARestoredWindowIsMaximisedAgain)
{
    auto* maker = new TNDFullScreenMaker(form);
    maker->StayOnTop = false;
    form->Show();
    ASSERT_TRUE(WaitFor([&] { return QtWidgetOf(form)->isMaximized(); }));
    // Lets late flag changes settle, so the window id is taken from the final native window.
    Pump(100);
    const WId native = QtWidgetOf(form)->winId();
    for (int i = 0; i < 3; ++i) {
        form->Invalidate();
        Pump(40);
    }
    // A changed window flag would have re-created the native window.
    EXPECT_EQ(QtWidgetOf(form)->winId(), native);
    EXPECT_TRUE(QtWidgetOf(form)->isMaximized());

    // Restores the widget directly, not through the form. A repaint may maximise it again before
    // the poll sees wsNormal, so the wait accepts either state.
    QtWidgetOf(form)->showNormal();
    ASSERT_TRUE(WaitFor([&] { return form->WindowState() == wsNormal || QtWidgetOf(form)->isMaximized(); }));
    form->Invalidate();
    EXPECT_TRUE(WaitFor([&] { return QtWidgetOf(form)->isMaximized() && form->WindowState() == wsMaximized; }));
}

TEST_F(FullScreenMaker, AttachingFindsTheFormUpTheOwnersAndASecondFormTakesThePaintHandler)
{
    TPaintCounter counter;
    form->OnPaint = MakeMethod<&TPaintCounter::Painted>(&counter);
    // The maker's direct owner is no form, so the search has to climb two steps: maker to holder,
    // holder to form.
    auto* holder = new TComponent(form);
    auto* maker = new TNDFullScreenMaker(holder);
    EXPECT_EQ(maker->AttachedForm(), form);
    EXPECT_NE(form->OnPaint.Data, static_cast<TObject*>(&counter)) << "the form's own handler is replaced";
    EXPECT_EQ(form->OnPaint.Data, static_cast<TObject*>(maker));

    auto second = std::unique_ptr<TForm>(TCustomForm::CreateNew<TForm>(nullptr));
    maker->AttachForm(second.get());
    // The first form's handler is cleared; the counter's handler that the maker replaced does not
    // come back.
    EXPECT_FALSE(form->OnPaint.Assigned());
    EXPECT_EQ(second->OnPaint.Data, static_cast<TObject*>(maker));
    // Destroying the attached form also clears the maker's reference to it.
    second->BeforeDestruction();
    second.reset();
    EXPECT_EQ(maker->AttachedForm(), nullptr);
    maker->ApplyToForm(nullptr); // nothing attached: nothing to do
    EXPECT_EQ(form->WindowState(), wsNormal);

    auto* orphan = new TNDFullScreenMaker(nullptr);
    EXPECT_EQ(orphan->AttachedForm(), nullptr);
    delete orphan;
}

TEST_F(FullScreenMaker, TheStoreCopiesBothSettingsAndIgnoresNil)
{
    // Both values are the opposite of the maker's defaults, true and false, so each copy is
    // visible.
    TNDFullScreenStore store;
    store.StayOnTop = false;
    store.HideTaskBar = true;
    auto* maker = new TNDFullScreenMaker(form);
    EXPECT_TRUE(maker->StayOnTop);
    EXPECT_FALSE(maker->HideTaskBar);
    store.ApplyTo(maker);
    EXPECT_FALSE(maker->StayOnTop);
    EXPECT_TRUE(maker->HideTaskBar);
    store.ApplyTo(nullptr);
}

} // namespace
} // namespace vx
