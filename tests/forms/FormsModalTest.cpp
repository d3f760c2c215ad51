/*
 * Exercises forms through their life: loading order, the lists the screen keeps, modal display,
 * docking and streaming. ShowModal blocks, so the modal tests set up a TTimer beforehand whose
 * handler acts from inside the modal loop and sets the result, sends Escape or closes the form.
 * The probe classes write to a string log handed in by the test, and the order of its lines is
 * what gets compared. The last test uses no fixture and runs in a child process, because no Qt
 * application may exist there.
 */
#include "forms/Controls.h"
#include "forms/qt/ControlWidgets.h"
#include "forms/Forms.h"
#include "forms/WinApi.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/MainLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using TLines = std::vector<std::string>;

// A component that says when it is made, whether it is loading then, and when it is Loaded.
class TProbe : public TComponent {
    VX_CLASS(TProbe, TComponent)
public:
    TProbe(TComponent* owner, const std::string& name, TLines* log) : TComponent(owner), log_(log)
    {
        SetName(name);
        log_->push_back(name + (ComponentState().Contains(csLoading) ? " made loading" : " made"));
    }

protected:
    void Loaded() override
    {
        inherited::Loaded();
        log_->push_back(Name() + " loaded");
    }

private:
    TLines* log_;
};

// A form that builds its designed state in code.
class TDesignedForm : public TForm {
    VX_CLASS(TDesignedForm, TForm)
public:
    TDesignedForm(TComponent* owner, TLines* log) : TForm(owner), log_(log)
    {
        // Runs in the constructor body, when log_ is set and the object is already a
        // TDesignedForm, so the Loaded override below is the one called. An override in a class
        // derived from this one would not be reached from here.
        BuildDesignedState([&] {
            new TProbe(this, "First", log_);
            auto* gone = new TProbe(this, "Gone", log_);
            auto* panel = new TWinControl(this);
            panel->SetName("Panel");
            panel->SetParent(this);
            loadingDuringBuild = ComponentState().Contains(csLoading) && panel->ComponentState().Contains(csLoading);
            delete gone; // freed while building: skipped by the Loaded pass
            new TProbe(this, "Second", log_);
            // Set inside the build so that it is in place when the build finishes and fires it.
            OnCreate = MakeMethod<&TDesignedForm::Created>(this);
        });
    }
    bool loadingDuringBuild = false;

protected:
    void Loaded() override
    {
        inherited::Loaded();
        log_->push_back("form loaded");
    }

private:
    void Created(TObject*)
    {
        log_->push_back(std::string("OnCreate") + (ComponentState().Contains(csLoading) ? " loading" : ""));
    }
    TLines* log_;
};

class FormsModalTest : public ::testing::Test {
protected:
    FormsModalTest() { Application()->Initialize(); }
};

TEST_F(FormsModalTest, LoadedRunsInCreationOrderBeforeOnCreate)
{
    TLines log;
    {
        TDesignedForm form(nullptr, &log);
        EXPECT_TRUE(form.loadingDuringBuild);
        EXPECT_FALSE(form.ComponentState().Contains(csLoading));
    }
    // The form's own Loaded comes first, then its components as they were made. Gone has a made
    // line but no loaded line, and OnCreate has no " loading" suffix because csLoading is cleared
    // before it fires.
    EXPECT_EQ(log, (TLines{"First made loading", "Gone made loading", "Second made loading", "form loaded",
                           "First loaded", "Second loaded", "OnCreate"}));

    // CreateNew: none of the designed state, OnCreate is not set by it either.
    log.clear();
    // The log is passed as before, so an empty one proves that the build lambda did not run: its
    // first probe would have written a line.
    std::unique_ptr<TDesignedForm> bare(TCustomForm::CreateNew<TDesignedForm>(nullptr, &log));
    EXPECT_EQ(bare->ComponentCount(), 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(FormsModalTest, ScreenListsFormsAndDataModulesInCreationOrder)
{
    const int before = Screen()->FormCount();
    auto a = std::make_unique<TForm>(nullptr);
    auto b = std::make_unique<TForm>(nullptr);
    auto c = std::make_unique<TForm>(nullptr);
    ASSERT_EQ(Screen()->FormCount(), before + 3);
    EXPECT_EQ(Screen()->Forms(before), a.get());
    EXPECT_EQ(Screen()->Forms(before + 2), c.get());
    // Removing the middle form closes the gap: c moves from before + 2 to before + 1, and before +
    // 2 now equals the count, one past the last valid index.
    b.reset();
    EXPECT_EQ(Screen()->Forms(before + 1), c.get());
    EXPECT_THROW(Screen()->Forms(before + 2), EListError);

    const int modules = Screen()->DataModuleCount();
    {
        TDataModule module(nullptr);
        EXPECT_EQ(Screen()->DataModuleCount(), modules + 1);
        EXPECT_EQ(Screen()->DataModules(modules), &module);
    }
    EXPECT_EQ(Screen()->DataModuleCount(), modules);
}

// Ends a modal loop from a timer: the loop serves timers while it runs.
class TModalDriver : public TObject {
public:
    TForm* Form = nullptr;
    int Ticks = 0;
    int TicksBeforeAction = 3;
    enum { SetResult, PressEscape, CloseIt } Action = SetResult;
    bool OtherFormEnabledInQt = true;
    TForm* Other = nullptr;

    void Tick(TObject*)
    {
        // Acts once, on the tick that equals the limit: with 3, ticks 1 and 2 return, tick 3 acts,
        // and later ticks return again.
        if (++Ticks != TicksBeforeAction)
            return;
        // Has to be sampled while the modal loop runs. The other form counts as blocked if its
        // widget is disabled or if Qt has an active modal widget, since isEnabled does not reflect
        // modality. The flag starts true, so a check that did not run fails the test.
        if (Other != nullptr)
            OtherFormEnabledInQt = QtWidgetOf(Other)->isEnabled() && !QApplication::activeModalWidget();
        switch (Action) {
        case SetResult:
            Form->SetModalResult(mrYes);
            break;
        case PressEscape: {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b");
            QApplication::sendEvent(QtWidgetOf(Form), &esc);
            break;
        }
        case CloseIt:
            Form->Close();
            break;
        }
    }
};

TEST_F(FormsModalTest, ShowModalServesTimersAndReturnsTheResultEscapeGivesCancel)
{
    struct TCase {
        const char* Name;
        decltype(TModalDriver::Action) Action;
        TModalResult Expected;
    };
    const TCase cases[] = {
        {"result set", TModalDriver::SetResult, mrYes},
        {"escape", TModalDriver::PressEscape, mrCancel},
        {"closed", TModalDriver::CloseIt, mrCancel},
    };
    TForm other(nullptr);
    other.Show();
    for (const auto& tc : cases) {
        TForm form(nullptr);
        form.SetBounds(10, 10, 100, 80);
        // Declared before the timer, so the timer is destroyed first and cannot call into a dead
        // driver.
        TModalDriver driver;
        driver.Form = &form;
        driver.Action = tc.Action;
        driver.Other = &other;
        TTimer timer(nullptr);
        timer.SetInterval(5);
        timer.SetOnTimer(MakeMethod<&TModalDriver::Tick>(&driver));
        EXPECT_EQ(form.ShowModal(), tc.Expected) << tc.Name;
        EXPECT_GE(driver.Ticks, 3) << tc.Name;
        EXPECT_FALSE(form.Visible()) << tc.Name;
        EXPECT_FALSE(form.FormState().Contains(fsModal)) << tc.Name;
        EXPECT_FALSE(driver.OtherFormEnabledInQt) << tc.Name;
        EXPECT_EQ(Application()->ModalLevel(), 0);
    }
    TForm shown(nullptr);
    shown.Show();
    EXPECT_THROW(shown.ShowModal(), EInvalidOperation);
}

TEST_F(FormsModalTest, OnCloseQueryFalseKeepsAModalFormOpen)
{
    struct TGate : TObject {
        TForm* Form = nullptr;
        int Asked = 0;
        int Ticks = 0;
        void Query(TObject*, bool& canClose)
        {
            ++Asked;
            canClose = Asked >= 2;
        }
        void Tick(TObject*)
        {
            // Tick 2 sets the result and the first query refuses, so the loop must go on serving
            // ticks; tick 6 sets it again and the second query agrees. Asked ending at 2 shows
            // that the query runs once per result set, not on each turn of the loop.
            if (++Ticks == 2 || Ticks == 6)
                Form->SetModalResult(mrOk);
        }
    } gate;
    TForm form(nullptr);
    gate.Form = &form;
    form.SetOnCloseQuery(MakeMethod<&TGate::Query>(&gate));
    TTimer timer(nullptr);
    timer.SetInterval(5);
    timer.SetOnTimer(MakeMethod<&TGate::Tick>(&gate));
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_EQ(gate.Asked, 2);
    EXPECT_GE(gate.Ticks, 6);
}

TEST_F(FormsModalTest, AFormDockedByParentAndUndockedKeepsItsControlsAndWindows)
{
    TForm host(nullptr);
    host.SetBounds(0, 0, 400, 300);
    auto* site = new TWinControl(&host);
    site->SetBounds(10, 10, 300, 200);
    site->SetParent(&host);
    host.Show();

    TForm docked(nullptr);
    docked.SetBounds(50, 60, 200, 150);
    auto* inner = new TWinControl(&docked);
    inner->SetBounds(0, 0, 100, 100);
    inner->SetParent(&docked);
    docked.Show();
    // Kept to compare identity later: docking must move the same widgets and handle, not recreate
    // them.
    QWidget* window = QtWidgetOf(&docked);
    QWidget* innerWidget = QtWidgetOf(inner);
    const HWND innerHandle = inner->Handle();
    ASSERT_TRUE(window->isWindow());

    // Set while the form is still a window, so it takes effect on docking: the 200 by 150 form
    // then fills the 300 by 200 site, from 0, 0 in the site's coordinates.
    docked.SetAlign(alClient);
    docked.SetParent(site);
    EXPECT_EQ(QtWidgetOf(&docked), window);
    EXPECT_EQ(QtWidgetOf(inner), innerWidget);
    EXPECT_EQ(inner->Handle(), innerHandle);
    EXPECT_FALSE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), QtWidgetOf(site));
    EXPECT_EQ(docked.BoundsRect(), (TRect{0, 0, 300, 200}));
    EXPECT_NE(GetWindowLong(docked.Handle(), GWL_STYLE) & static_cast<int32_t>(WS_CHILD), 0);
    // Qt hides a widget when its parent is changed, so being visible here means it was shown again
    // after the move.
    EXPECT_TRUE(window->isVisible());

    docked.SetParent(nullptr);
    EXPECT_EQ(QtWidgetOf(&docked), window);
    EXPECT_EQ(QtWidgetOf(inner), innerWidget);
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->isVisible());

    // Docked into a host that has no window yet: it moves in when the host's window is made.
    TForm laterHost(nullptr);
    docked.SetParent(&laterHost);
    EXPECT_EQ(QtWidgetOf(&docked), window);
    laterHost.Show();
    EXPECT_EQ(QtWidgetOf(&docked), window);
    EXPECT_EQ(window->parentWidget(), QtWidgetOf(&laterHost));
    EXPECT_EQ(QtWidgetOf(inner), innerWidget);
    // laterHost is declared after docked and so is destroyed first; docked is taken out before its
    // parent goes away.
    docked.SetParent(nullptr);
}

TEST_F(FormsModalTest, AFormStreamsItsControlsAndItsNonVisualComponents)
{
    TMemoryStream stream;
    {
        TForm form(nullptr);
        form.SetName("Main");
        form.SetCaption("Viewer");
        form.SetKeyPreview(true);
        form.SetBorderStyle(bsDialog);
        auto* timer = new TTimer(&form);
        timer->SetName("Clock");
        timer->SetInterval(250);
        auto* frame = new TFrame(&form);
        frame->SetName("Tools");
        frame->SetParent(&form);
        frame->SetAlign(alLeft);
        WriteComponentToStream(stream, &form);
    }
    // Writing leaves the position at the end; reading has to start from 0.
    stream.SetPosition(0);
    TForm copy(nullptr);
    ReadComponentFromStream(stream, &copy);
    EXPECT_EQ(copy.Caption(), "Viewer");
    EXPECT_TRUE(copy.KeyPreview());
    EXPECT_EQ(copy.BorderStyle(), bsDialog);
    ASSERT_EQ(copy.ComponentCount(), 2);
    auto* frame = dynamic_cast<TFrame*>(copy.FindComponent("Tools"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Parent(), &copy);
    EXPECT_EQ(frame->Align(), alLeft);
    auto* timer = dynamic_cast<TTimer*>(copy.FindComponent("Clock"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->Interval(), 250u);
}

// A data module builds its components in code as a form does.
class TProbeModule : public TDataModule {
    VX_CLASS(TProbeModule, TDataModule)
public:
    TProbeModule(TComponent* owner, TLines* log) : TDataModule(owner), log_(log)
    {
        BuildDesignedState([&] {
            new TProbe(this, "Query", log);
            OnCreate = MakeMethod<&TProbeModule::Created>(this);
        });
    }

private:
    void Created(TObject*) { log_->push_back("module created"); }
    TLines* log_;
};

TEST_F(FormsModalTest, ADataModuleLoadsItsComponentsBeforeOnCreate)
{
    TLines log;
    TProbeModule module(nullptr, &log);
    EXPECT_EQ(log, (TLines{"Query made loading", "Query loaded", "module created"}));
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// In a process of its own, without Qt: the modal loop runs on the headless main loop.
void HeadlessShowModal()
{
    bool ok = QCoreApplication::instance() == nullptr;
    TForm form(nullptr);
    // Left at its defaults: Action is SetResult and Other is null, so Tick touches no widget,
    // which would not exist here.
    TModalDriver driver;
    driver.Form = &form;
    TTimer timer(nullptr);
    timer.SetInterval(2);
    timer.SetOnTimer(MakeMethod<&TModalDriver::Tick>(&driver));
    // ShowModal is skipped if a Qt application already exists. The form must end up with a window
    // handle but no Qt widget, and the loop must not have created an application.
    ok = ok && form.ShowModal() == mrYes && driver.Ticks >= 3 && form.HandleAllocated() &&
         QtWidgetOf(&form) == nullptr && QCoreApplication::instance() == nullptr;
    std::exit(ok ? 0 : 1);
}

TEST(FormsHeadlessTest, ShowModalRunsWithoutQt)
{
    // The threadsafe style starts the test binary afresh for the child and runs just this test
    // there, so no application made by earlier tests is inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(HeadlessShowModal(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vx
