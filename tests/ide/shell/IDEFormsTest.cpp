// The IDE's windows: placement from the settings, the registry, the notices and the settings files.
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/FrameGenInspector.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "kernel/ProgramSettings.h"

#include "forms/ComCtrls.h"
#include "forms/PropertyInspector.h"
#include "rtl/SysUtilsFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

// Every delivery in order: which window heard which notice.
struct THeard {
    // Taken from the window's own Name(), which is separate from the name of its registry entry;
    // tests that compare it first call SetName on their windows.
    std::string Form;
    int32_t MsgID;
    int32_t Value;
    // Held by value, so an entry still shows what was heard after the sender's record has changed
    // or gone.
    std::string Text;
};
// Written by both TRecordingForm and TTestTool, so editors and tools end up in one sequence; SetUp
// empties it before a test.
std::vector<THeard> gHeard;
// The recording windows in the order their Execute ran.
std::vector<TCommonIDEForm*> gExecuted;

// Base of the test windows other than the tool. It counts the calls the shell makes on it and lets
// a test hook into the delivery of a notice.
class TRecordingForm : public TCommonIDEForm {
    VX_CLASS(TRecordingForm, TCommonIDEForm)
public:
    // Expected values elsewhere rest on these bounds: 300 x 200 is the designed size used for
    // centring, and 10, 20, 300, 200 is what the settings test finds in the file for a window
    // shown without a stored section.
    explicit TRecordingForm(TComponent* owner) : TCommonIDEForm(owner) { SetBounds(10, 20, 300, 200); }
    // Called from the constructors of derived classes, so a window has its kind before anything
    // can show it or send to it. A class that skips the call keeps the base's default kind.
    void SetKind(TCommonIDEFormType kind) { SetIDEFormType(kind); }

    int32_t Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index) override
    {
        TCommonIDEForm::Execute(obj, owner, propName, index);
        // Set after the base call so that the value passed in is the one that stays; the test of
        // CloseEditorsOfObject chooses its cases through this field.
        OwnerObject = owner;
        ++executes;
        gExecuted.push_back(this);
        Show();
        // Differs from the -1 that ShowIDEForm gives for a name it can't open, so a test seeing 7
        // knows that Execute ran and its result was passed through.
        return 7;
    }
    void ReceiveIDEMsg(TIDEMSGRec& msg) override
    {
        // Recorded before the hook runs. If the hook broadcasts again, the outer notice therefore
        // stands ahead of the inner ones in gHeard, which the expected orders depend on.
        gHeard.push_back({Name(), msg.MsgID, msg.Value, msg.Text});
        if (onReceive)
            onReceive(msg);
    }
    void RefreshAll() override { ++refreshes; }
    void ClearAll() override { ++clears; }

    int executes = 0, refreshes = 0, clears = 0;
    // Empty unless a test sets it. It may broadcast again or free another window while a broadcast
    // is still walking the windows.
    std::function<void(TIDEMSGRec&)> onReceive;
};

// Editors receive notices and are hidden by CloseIDEEditors; the tests use this class wherever
// that behaviour is wanted.
class TTestEditor : public TRecordingForm {
    VX_CLASS(TTestEditor, TRecordingForm)
public:
    explicit TTestEditor(TComponent* owner) : TRecordingForm(owner) { SetKind(CFTEditor); }
};

// A multi-editor is refreshed and cleared instead of being sent notices, and it stays open when
// editors are closed.
class TTestMultiEditor : public TRecordingForm {
    VX_CLASS(TTestMultiEditor, TRecordingForm)
public:
    explicit TTestMultiEditor(TComponent* owner) : TRecordingForm(owner) { SetKind(CFTMultiEditor); }
};

// Sets no kind, so it serves as the window that notices and CloseIDEEditors must pass by. It also
// stands in for a main form that carries bars or an inspector.
class TTestPlainForm : public TRecordingForm {
    VX_CLASS(TTestPlainForm, TRecordingForm)
public:
    using TRecordingForm::TRecordingForm;
};

// A per-object editor: edits the object it is opened on.
class TTestCollectionEditor : public TRecordingForm {
    VX_CLASS(TTestCollectionEditor, TRecordingForm)
public:
    explicit TTestCollectionEditor(TComponent* owner) : TRecordingForm(owner) { SetKind(CFTEditor); }
    int32_t Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index) override
    {
        // Ties the window to its object, so that the per-object test can look up one window for
        // each component it opened.
        EditedObject = obj;
        return TRecordingForm::Execute(obj, owner, propName, index);
    }
};

// Derives from the tool base and not from TRecordingForm, so it has no execute counter and never
// enters gExecuted. A test that must know whether a tool was opened has to look for the window
// itself.
class TTestTool : public TCommonIDEToolForm {
    VX_CLASS(TTestTool, TCommonIDEToolForm)
public:
    explicit TTestTool(TComponent* owner) : TCommonIDEToolForm(owner)
    {
        // The kind and the tool border are set before the bounds, whose 150 x 120 is the size the
        // settings test expects in a tool's section.
        SetIDEFormType(CFTTool);
        SetBorderStyle(bsSizeToolWin);
        SetBounds(0, 0, 150, 120);
    }
    int32_t Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index) override
    {
        // The base result is kept and returned unchanged, with Show run in between, so a tool
        // becomes visible here just as the recording windows do.
        const int32_t result = TCommonIDEToolForm::Execute(obj, owner, propName, index);
        Show();
        return result;
    }
    void ReceiveIDEMsg(TIDEMSGRec& msg) override { gHeard.push_back({Name(), msg.MsgID, msg.Value, msg.Text}); }
};

// A class of its own, so that registering it as an application window can match one existing
// instance and no other test window.
class TTestAppForm : public TRecordingForm {
    VX_CLASS(TTestAppForm, TRecordingForm)
public:
    using TRecordingForm::TRecordingForm;
};

// A fresh registry for each test; the windows the test made are freed after it.
class IDEForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is global to the process. Finalising before initialising drops whatever ran
        // before this test, so entry indexes such as Items(0) start from an empty list.
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        // Entries in these two lists come from earlier tests, and gExecuted holds plain pointers
        // to windows since freed, so both must be empty before a new test compares them.
        gHeard.clear();
        gExecuted.clear();
    }
    void TearDown() override
    {
        TScreen* screen = Screen();
        // Walked from the end because deleting a form takes it out of the screen's list. The index
        // is checked again on each pass, since freeing one form may remove more than one entry.
        for (int i = screen->CustomFormCount() - 1; i >= 0; --i)
            if (i < screen->CustomFormCount())
                if (auto* form = dynamic_cast<TCommonIDEForm*>(screen->CustomForms(i))) {
                    // BeforeDestruction is called by hand while the object is still whole: a
                    // virtual call made from a base destructor would no longer reach the derived
                    // class. The tests that free a window themselves keep the same order.
                    form->BeforeDestruction();
                    delete form;
                }
        // Done after the windows are gone, so the registry is still there while they are being
        // freed. It is left initialised, which also lets a test call TearDown and SetUp halfway
        // through.
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        // The inspector belonged to a form of the finished test; left in place, the pointer would
        // be used by the next broadcast.
        vCurrentInspector = nullptr;
    }
    // Makes the window if the entry has none yet, without showing it. The result is null for an
    // unknown name or when the window is not a T; a base such as TRecordingForm also matches.
    template <class T> T* Form(const std::string& name) { return dynamic_cast<T*>(GetIDEForm(name, nullptr)); }
    // Counts forms whose class is exactly cls, leaving out descendants. Visibility is not looked
    // at, so a hidden window still counts until it is freed.
    static int OpenForms(TClass cls)
    {
        int count = 0;
        for (int i = 0; i < Screen()->CustomFormCount(); ++i)
            count += Screen()->CustomForms(i)->ClassType() == cls;
        return count;
    }
};

// ---- Placement ----

TEST(PlaceIDEForm, KeepsWindowsOnA1280By1024Screen)
{
    struct TCase {
        // Printed with a failing comparison, since the rows share one set of EXPECT lines.
        const char* what;
        // The rows fill this in order: stored left, top, width and height, window state, designed
        // width and height, screen width and height.
        TIDEFormPlacementInput in;
        // Centring subtracts half a size from the screen's centre: 640 - 400 / 2 = 440 and 512 -
        // 300 / 2 = 362. Halves go to the even number, so a height of 401 gives 512 - 200.5 =
        // 311.5, which becomes 312. Off the right or bottom edge the stored size is used for this,
        // off the left or top the designed one, while the window keeps its stored size in both
        // cases.
        TIDEFormPlacement out;
    };
    // Designed size 400 x 300 throughout; the screen's centre is (640, 512).
    const TCase cases[] = {
        {"as stored", {100, 50, 500, 400, 0, 400, 300, 1280, 1024}, {100, 50, 500, 400}},
        {"no width: centred at the designed size", {100, 50, 0, 400, 0, 400, 300, 1280, 1024}, {440, 362, 400, 300}},
        {"no height", {100, 50, 500, 0, 0, 400, 300, 1280, 1024}, {440, 362, 400, 300}},
        {"beyond the right edge: centred at its width",
         {3000, 50, 500, 400, 0, 400, 300, 1280, 1024},
         {390, 50, 500, 400}},
        {"640 - 151.5 goes to the even 488", {3000, 50, 303, 400, 0, 400, 300, 1280, 1024}, {488, 50, 303, 400}},
        {"640 - 150.5 goes to the even 490", {3000, 50, 301, 400, 0, 400, 300, 1280, 1024}, {490, 50, 301, 400}},
        {"right edge less 50 is still on the screen",
         {1230, 50, 500, 400, 0, 400, 300, 1280, 1024},
         {1230, 50, 500, 400}},
        {"below the bottom edge less 60", {10, 965, 500, 401, 0, 400, 300, 1280, 1024}, {10, 312, 500, 401}},
        {"above the screen: centred at the designed height",
         {10, -5, 500, 400, 0, 400, 300, 1280, 1024},
         {10, 362, 500, 400}},
        {"left of the screen: centred at the designed width",
         {-1, 10, 500, 400, 0, 400, 300, 1280, 1024},
         {440, 10, 500, 400}},
        {"maximised", {100, 50, 500, 400, 2, 400, 300, 1280, 1024}, {2, 2, 1278, 1022}},
        {"minimised keeps its place", {100, 50, 500, 400, 1, 400, 300, 1280, 1024}, {100, 50, 500, 400}},
    };
    // The four values are compared in each row because a correction on one axis must leave the
    // other alone: a window beyond the right edge moves from 3000 to 390 but keeps its top of 50.
    for (const TCase& c : cases) {
        const TIDEFormPlacement got = PlaceIDEForm(c.in);
        EXPECT_EQ(got.Left, c.out.Left) << c.what;
        EXPECT_EQ(got.Top, c.out.Top) << c.what;
        EXPECT_EQ(got.Width, c.out.Width) << c.what;
        EXPECT_EQ(got.Height, c.out.Height) << c.what;
    }
}

TEST_F(IDEForms, WindowsArePlacedFromTheirSectionsOncePerRunAndToolsEveryTime)
{
    // Read from the running screen, since the centred and maximised results depend on its size.
    const int32_t sw = Screen()->Width(), sh = Screen()->Height();
    // The three numbers after the class are flags, in this order: one window per object, tool
    // window, application window.
    RegisterIDEForm("PlacedEditor", TTestEditor::StaticClass(), 0, 0, 0);
    RegisterIDEForm("FixedEditor", TTestPlainForm::StaticClass(), 0, 0, 0);
    RegisterIDEForm("PlacedTool", TTestTool::StaticClass(), 0, 1, 0);
    TSuperMemINI* ini = GetIDEFormsIni();
    // Sections carry the registry name of the window. Writing them into the memory INI is enough,
    // as placement reads from there when the window is shown.
    ini->WriteInteger("PlacedEditor", "PosX", 30);
    ini->WriteInteger("PlacedEditor", "PosY", 40);
    ini->WriteInteger("PlacedEditor", "PosW", 500);
    // A zero size counts as nothing stored, which makes the stored 30, 40 void too and sends the
    // window to the centre.
    ini->WriteInteger("PlacedEditor", "PosH", 0);
    ini->WriteInteger("FixedEditor", "PosX", 30);
    ini->WriteInteger("FixedEditor", "PosY", 40);
    // Deliberately not the designed 300 x 200, so the later check shows that a window with a fixed
    // border ignores a stored size.
    ini->WriteInteger("FixedEditor", "PosW", 640);
    ini->WriteInteger("FixedEditor", "PosH", 480);
    ini->WriteInteger("FixedEditor", "WindowState", 2);
    ini->WriteInteger("PlacedTool", "PosW", 160);
    ini->WriteInteger("PlacedTool", "PosH", 130);
    // A decoy: a tool's place comes from the shared position, so this value must not show up in
    // its bounds.
    ini->WriteInteger("PlacedTool", "PosX", 900);

    // No height stored: centred at the designed 300 x 200.
    EXPECT_EQ(ShowIDEForm("PlacedEditor", nullptr, nullptr, "", -1), 7);
    auto* editor = Form<TTestEditor>("PlacedEditor");
    // TRect holds left, top, right and bottom. On a screen 1280 wide the left edge is (1280 - 300)
    // / 2 = 490 and the right edge (1280 + 300) / 2 = 790.
    EXPECT_EQ(editor->BoundsRect(), (TRect{(sw - 300) / 2, (sh - 200) / 2, (sw + 300) / 2, (sh + 200) / 2}));
    EXPECT_EQ(editor->Position(), poDesigned);
    // Hidden and shown again in the same run: not placed again.
    editor->Hide();
    // A place away from the centre, so that a second placement would be noticed.
    editor->SetBounds(5, 6, 300, 200);
    ShowIDEForm("PlacedEditor", nullptr, nullptr, "", -1);
    EXPECT_EQ(editor->Left(), 5);

    // A fixed border keeps its designed size; maximised puts it at (2, 2) but applies no state.
    auto* fixed = Form<TTestPlainForm>("FixedEditor");
    // The window was made without being shown, so the border can still be changed before
    // ShowIDEForm places it for the first time; afterwards the change would come too late for this
    // run.
    fixed->SetBorderStyle(bsSingle);
    ShowIDEForm("FixedEditor", nullptr, nullptr, "", -1);
    // The corner is 2, 2 and the size the designed one: 2 + 300 = 302 and 2 + 200 = 202. The
    // stored 640 x 480 has no effect.
    EXPECT_EQ(fixed->BoundsRect(), (TRect{2, 2, 302, 202}));
    EXPECT_EQ(fixed->WindowState(), wsNormal);

    // A tool opens at the shared position whatever its own section says, every time; moving or hiding it moves
    // that position.
    SetIDEToolFormsPosition({70, 80});
    ShowIDEForm("PlacedTool", nullptr, nullptr, "", -1);
    auto* tool = Form<TTestTool>("PlacedTool");
    // The place is the shared 70, 80 and the size comes from the tool's section: 70 + 160 = 230
    // and 80 + 130 = 210.
    EXPECT_EQ(tool->BoundsRect(), (TRect{70, 80, 230, 210}));
    tool->SetBounds(90, 100, 160, 130);
    EXPECT_EQ(IDEToolFormsPosition(), (TPoint{90, 100}));
    // The shared position must be set after hiding, because hiding writes the tool's own 90, 100
    // into it. In the opposite order the 11 checked below would be lost.
    tool->Hide();
    SetIDEToolFormsPosition({11, 12});
    ShowIDEForm("PlacedTool", nullptr, nullptr, "", -1);
    EXPECT_EQ(tool->Left(), 11);
    tool->SetBounds(40, 45, 160, 130);
    // Hides the open tool through the shell instead of directly; the shared position must follow
    // the tool's last place in the same way.
    HideIDEToolForms();
    EXPECT_FALSE(tool->Visible());
    EXPECT_EQ(IDEToolFormsPosition(), (TPoint{40, 45}));
}

TEST_F(IDEForms, AMaximisedSizeableWindowIsPlacedAtTwoTwoThenMaximised)
{
    const int32_t sw = Screen()->Width(), sh = Screen()->Height();
    RegisterIDEForm("MaxEditor", TTestEditor::StaticClass(), 0, 0, 0);
    // No size is stored here, yet the window is not centred: the maximised state takes precedence
    // over the missing width and height.
    GetIDEFormsIni()->WriteInteger("MaxEditor", "WindowState", 2);
    ShowIDEForm("MaxEditor", nullptr, nullptr, "", -1);
    auto* editor = Form<TTestEditor>("MaxEditor");
    EXPECT_EQ(editor->WindowState(), wsMaximized);
    // Returning to normal uncovers the bounds given before maximising. They run from 2, 2 to the
    // screen's far corner, so the width is sw - 2 and the height sh - 2.
    editor->SetWindowState(wsNormal);
    EXPECT_EQ(editor->BoundsRect(), (TRect{2, 2, sw, sh}));
}

// ---- Registry ----

TEST_F(IDEForms, NamesIgnoreCaseAndUnknownNamesAreNoErrors)
{
    RegisterIDEForm("GLPositionEditor", TTestEditor::StaticClass(), 0, 0, 0);
    // Differs from the entry above in case alone, so no second entry is made. The empty name and
    // the null class below are dropped as well, which leaves two entries from five calls.
    RegisterIDEForm("glpositioneditor", TTestEditor::StaticClass(), 0, 0, 0);
    RegisterIDEForm("", TTestEditor::StaticClass(), 0, 0, 0);
    RegisterIDEForm("NoClass", nullptr, 0, 0, 0);
    // Flags count only when they are 1.
    RegisterIDEForm("SecondName", TTestEditor::StaticClass(), 2, 2, 2);
    ASSERT_EQ(GetIDEFormsList()->Count(), 2) << "the same class under the same name is ignored";
    const TIDEFormClassRec* second = GetIDEFormsList()->Items(1);
    // The flags were passed as 2; reading them as plain truth values would make this a per-object
    // tool window and break the lookups below.
    EXPECT_FALSE(second->PerObject || second->IsTool || second->IsAppForm);
    // Registering a window also registers its class by name, so the stream system can find it.
    EXPECT_EQ(GetClass("TTestEditor"), TTestEditor::StaticClass()) << "registered for streams";

    EXPECT_EQ(ShowIDEForm("glpositioneditor", nullptr, nullptr, "Position", -1), 7);
    // Looking up with FindIDEForm never makes a window, so a result here proves that ShowIDEForm
    // made it.
    TCommonIDEForm* form = FindIDEForm("GLPOSITIONEDITOR", nullptr);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->ClassType(), TTestEditor::StaticClass());
    EXPECT_TRUE(IsIDEFormVisible("GLPositionEditor", nullptr));
    EXPECT_EQ(GetIDEForm("GLPositionEditor", nullptr), form);
    // The class under a second name has a window of its own.
    EXPECT_NE(GetIDEForm("SecondName", nullptr), form);
    // Two entries share this class. The search by class gives the first in list order, not the
    // entry whose window was used last.
    EXPECT_EQ(FindIDEFormClassRec(TTestEditor::StaticClass()), GetIDEFormsList()->Items(0));

    EXPECT_EQ(ShowIDEForm("NoSuchWindow", nullptr, nullptr, "", -1), -1);
    EXPECT_EQ(GetIDEForm("NoSuchWindow", nullptr), nullptr);
    EXPECT_EQ(FindIDEForm("NoSuchWindow", nullptr), nullptr);
    EXPECT_FALSE(IsIDEFormVisible("NoSuchWindow", nullptr));
    EXPECT_EQ(FindIDEFormClassRec(TTestTool::StaticClass()), nullptr);

    // The entry forgets a window that is freed.
    form->BeforeDestruction();
    delete form;
    // The entry itself stays in the list with its window pointer cleared, so the name can be
    // opened again later.
    EXPECT_EQ(GetIDEFormsList()->Items(0)->Form, nullptr);
    EXPECT_EQ(FindIDEForm("GLPositionEditor", nullptr), nullptr);
}

TEST_F(IDEForms, PerObjectWindowsOneForEachObjectFreedOnceHidden)
{
    // The first flag is 1: the object passed to ShowIDEForm becomes part of what identifies the
    // window.
    RegisterIDEForm("EditorForCollection", TTestCollectionEditor::StaticClass(), 1, 0, 0);
    RegisterIDEForm("Other", TTestEditor::StaticClass(), 0, 0, 0);
    TComponent first(nullptr), second(nullptr);
    ShowIDEForm("EditorForCollection", &first, nullptr, "Items", -1);
    ShowIDEForm("EditorForCollection", &second, nullptr, "Items", -1);
    EXPECT_EQ(OpenForms(TTestCollectionEditor::StaticClass()), 2);
    TCommonIDEForm* firstWindow = FindIDEForm("EditorForCollection", &first);
    TCommonIDEForm* secondWindow = FindIDEForm("EditorForCollection", &second);
    ASSERT_NE(firstWindow, nullptr);
    ASSERT_NE(secondWindow, nullptr);
    EXPECT_NE(firstWindow, secondWindow);
    EXPECT_EQ(GetIDEFormsList()->Items(0)->Form, secondWindow) << "the entry holds the last one made";

    // Asking again for the first collection focuses its window instead of making a third.
    ShowIDEForm("EditorForCollection", &first, nullptr, "Items", -1);
    EXPECT_EQ(OpenForms(TTestCollectionEditor::StaticClass()), 2);
    // The repeated request ran Execute again in the window that was already there, so a per-object
    // Execute must cope with being called more than once.
    EXPECT_EQ(static_cast<TRecordingForm*>(firstWindow)->executes, 2);
    EXPECT_EQ(Screen()->ActiveCustomForm(), firstWindow);

    // Hidden, the second is freed by the next ShowIDEForm of any window, and its section is not written.
    secondWindow->Hide();
    ShowIDEForm("Other", nullptr, nullptr, "", -1);
    EXPECT_EQ(OpenForms(TTestCollectionEditor::StaticClass()), 1);
    EXPECT_EQ(FindIDEForm("EditorForCollection", &second), nullptr);
    // The pointer is cleared and not moved back to the first object's window, which is still open.
    // The entry therefore can't be used to reach the per-object windows; FindIDEForm with the
    // object can.
    EXPECT_EQ(GetIDEFormsList()->Items(0)->Form, nullptr);
    TTempFolder folder("vx_ide_forms");
    SaveIDEFormsSettings((folder.Path() / "s.log").string());
    // The first object's window is still open at this point, so it is being a per-object window,
    // and not being closed, that keeps the section out.
    EXPECT_FALSE(GetIDEFormsIni()->SectionExists("EditorForCollection"));
    EXPECT_TRUE(GetIDEFormsIni()->SectionExists("Other"));
}

TEST_F(IDEForms, ApplicationWindowsAreTakenNeverMadeAndTheStartReopensTheOpenOnes)
{
    RegisterIDEForm("Open", TTestEditor::StaticClass(), 0, 0, 0);
    RegisterIDEForm("Closed", TTestMultiEditor::StaticClass(), 0, 0, 0);
    RegisterIDEForm("OpenTool", TTestTool::StaticClass(), 0, 1, 0);
    RegisterIDEForm("NeverMade", TTestPlainForm::StaticClass(), 0, 0, 1);
    // The third flag marks an application window. None exists yet, so there is nothing to show,
    // and the result is the same -1 as for an unknown name.
    EXPECT_EQ(ShowIDEForm("NeverMade", nullptr, nullptr, "", -1), -1);
    EXPECT_EQ(GetIDEForm("NeverMade", nullptr), nullptr);
    EXPECT_EQ(OpenForms(TTestPlainForm::StaticClass()), 0);

    // An application window registered once it exists takes it.
    auto* app = new TTestAppForm(Application());
    RegisterIDEForm("App", TTestAppForm::StaticClass(), 0, 0, 1);
    // Found without having been shown: registration itself matched the existing instance by its
    // class.
    EXPECT_EQ(FindIDEForm("App", nullptr), app);

    TTempFolder folder("vx_ide_start");
    const std::string file = (folder.Path() / "s.log").string();
    std::ofstream(file, std::ios::binary) << "[General]\r\nToolsFormsX=33\r\nToolsFormsY=44\r\n\r\n"
                                             "[Open]\r\nVisible=1\r\n\r\n[OpenTool]\r\nVisible=1\r\n\r\n"
                                             "[Closed]\r\nVisible=0\r\n\r\n";
    // Also takes the shared tool position from the General section, not just the visible flags of
    // the windows.
    LoadIDEFormsSettings(file);
    EXPECT_EQ(IDEToolFormsPosition(), (TPoint{33, 44}));
    gExecuted.clear();
    ShowIDEFormsAtStart();
    // Open is the first entry and App the last. App has no section in the file and is opened all
    // the same, while Open depends on its Visible=1.
    EXPECT_EQ(gExecuted, (std::vector<TCommonIDEForm*>{FindIDEForm("Open", nullptr), app})) << "in list order";
    // The window open at the last close first, then the application window; the tool stays closed.
    EXPECT_TRUE(IsIDEFormVisible("Open", nullptr));
    EXPECT_TRUE(app->Visible());
    EXPECT_EQ(static_cast<TRecordingForm*>(FindIDEForm("Open", nullptr))->executes, 1);
    EXPECT_EQ(app->executes, 1);
    // Checked with FindIDEForm because GetIDEForm would make the window and spoil the check. The
    // tool's section said Visible=1, so it is its kind that keeps it closed.
    EXPECT_EQ(FindIDEForm("OpenTool", nullptr), nullptr);
    EXPECT_EQ(FindIDEForm("Closed", nullptr), nullptr);
    EXPECT_EQ(FindIDEForm("NeverMade", nullptr), nullptr);
}

// ---- Notices ----

TEST_F(IDEForms, NoticesReachEditorsAndToolsAndTheCurrentInspector)
{
    RegisterIDEForm("E1", TTestEditor::StaticClass(), 0, 0, 0);
    RegisterIDEForm("Multi", TTestMultiEditor::StaticClass(), 0, 0, 0);
    RegisterIDEForm("Plain", TTestPlainForm::StaticClass(), 0, 0, 0);
    RegisterIDEForm("Tool", TTestTool::StaticClass(), 0, 1, 0);
    RegisterIDEForm("Hidden", TTestEditor::StaticClass(), 0, 0, 0);
    for (const char* name : {"E1", "Multi", "Plain", "Tool"})
        ShowIDEForm(name, nullptr, nullptr, "", -1);
    // Made but never shown. It is an editor like E1, so its absence from gHeard shows that hidden
    // windows get no notice.
    GetIDEForm("Hidden", nullptr);
    // Gives the windows the names that THeard records; registry names are not copied to them for
    // this purpose by the test windows.
    GetIDEForm("E1", nullptr)->SetName("E1");
    GetIDEForm("Tool", nullptr)->SetName("Tool");

    // An inspector on a shown form of its own.
    auto* inspectorForm = new TTestPlainForm(Application());
    // The form owns the inspector and frees it along with itself, which is why vCurrentInspector
    // is set to null before the form is deleted at the end.
    auto* inspector = new TELPropertyInspector(inspectorForm);
    inspectorForm->Show();
    TComponent shown(nullptr);
    shown.SetName("Shown");
    inspector->Add(&shown);
    vCurrentInspector = inspector;
    // Renamed after being added, so the inspector's row is out of date until something makes it
    // read the values again.
    shown.SetName("Renamed");

    // Reset before each operation that must set it, so a true value can be traced to that one
    // call.
    vProjectChanged = false;
    BroadcastIDEMsg(nullptr, nullptr, 1090, "x", 3);
    EXPECT_TRUE(vProjectChanged);
    // Six windows exist, but Multi, Plain, Hidden and the inspector's form must stay silent. An
    // ASSERT, since the lines below index both entries.
    ASSERT_EQ(gHeard.size(), 2u);
    EXPECT_EQ(gHeard[0].Form, "E1");
    EXPECT_EQ(gHeard[1].Form, "Tool");
    EXPECT_EQ(gHeard[1].MsgID, 1090);
    EXPECT_EQ(gHeard[1].Value, 3);
    EXPECT_EQ(gHeard[1].Text, "x");
    // Looks the row up by name on each call, so it keeps working if a refresh builds the rows
    // anew.
    auto nameShown = [inspector] { return inspector->Row(inspector->IndexOfRow("Name"))->ValueText(); };
    ASSERT_GE(inspector->IndexOfRow("Name"), 0);
    EXPECT_EQ(nameShown(), "Renamed") << "the current inspector re-read its values";

    // Sent by the inspector itself: it does not re-read; nor does it while its form is hidden.
    shown.SetName("Again");
    // The first argument is the sender. Passing the inspector there keeps it from refreshing in
    // answer to its own change.
    BroadcastIDEMsg(inspector, nullptr, 0, "", -1);
    EXPECT_EQ(nameShown(), "Renamed");
    inspectorForm->Hide();
    BroadcastIDEMsg(nullptr, nullptr, 0, "", -1);
    EXPECT_EQ(nameShown(), "Renamed");
    inspectorForm->Show();
    // The counterpart to the two skipped refreshes: the same pending name appears now, so it was
    // the sender and the hidden form that held it back before.
    BroadcastIDEMsg(nullptr, nullptr, 0, "", -1);
    EXPECT_EQ(nameShown(), "Again");

    // Multi-editors are refreshed after scene changes and cleared with editors closing when the world changes.
    auto* multi = Form<TTestMultiEditor>("Multi");
    vProjectChanged = false;
    RefreshIDEMultiEditors();
    EXPECT_TRUE(vProjectChanged);
    EXPECT_EQ(multi->refreshes, 1);
    vProjectChanged = false;
    // The kinds part here: the editor E1 is hidden, the multi-editor is emptied but stays visible,
    // and the plain and tool windows are left alone.
    CloseIDEEditors();
    EXPECT_TRUE(vProjectChanged);
    EXPECT_EQ(multi->clears, 1);
    EXPECT_TRUE(multi->Visible());
    EXPECT_FALSE(GetIDEForm("E1", nullptr)->Visible());
    EXPECT_TRUE(GetIDEForm("Plain", nullptr)->Visible());
    EXPECT_TRUE(GetIDEForm("Tool", nullptr)->Visible());
    vCurrentInspector = nullptr;
    delete inspectorForm;
}

TEST_F(IDEForms, AReceiverThatBroadcastsOrFreesAWindowLeavesTheOthersTheirNotice)
{
    // One class under four names: four windows, told apart by their names.
    for (const char* name : {"A", "B", "C", "D"})
        RegisterIDEForm(name, TTestEditor::StaticClass(), 0, 0, 0);
    // Shown in the order they were registered. The expected sequences rely on this order, A before
    // B before C before D.
    for (const char* name : {"A", "B", "C", "D"}) {
        ShowIDEForm(name, nullptr, nullptr, "", -1);
        GetIDEForm(name, nullptr)->SetName(name);
    }
    auto* a = Form<TRecordingForm>("A");
    auto* c = Form<TRecordingForm>("C");
    a->onReceive = [](TIDEMSGRec& msg) {
        // The inner notice reaches A as well. Without this test on the number A would broadcast
        // again for each notice it hears, without end.
        if (msg.MsgID == 1)
            BroadcastIDEMsg(nullptr, nullptr, 2, "inner", 20);
    };
    // B frees C while the outer walk is under way.
    Form<TRecordingForm>("B")->onReceive = [c](TIDEMSGRec& msg) {
        if (msg.MsgID == 1) {
            // The pointer was captured before the broadcast. The branch runs for notice 1 alone,
            // which B hears once, so C is freed once.
            c->BeforeDestruction();
            delete c;
        }
    };
    BroadcastIDEMsg(nullptr, nullptr, 1, "outer", 10);
    std::vector<std::string> order;
    // Turns each delivery into one string, for example "A:1:outer:10", so a failure prints the
    // whole sequence readably.
    for (const THeard& h : gHeard)
        order.push_back(h.Form + ":" + std::to_string(h.MsgID) + ":" + h.Text + ":" + std::to_string(h.Value));
    // A hears the outer notice and broadcasts the inner one to all four; B and D then still get the outer
    // notice's values, and C, freed by B, is skipped.
    EXPECT_EQ(order, (std::vector<std::string>{"A:1:outer:10", "A:2:inner:20", "B:2:inner:20", "C:2:inner:20",
                                               "D:2:inner:20", "B:1:outer:10", "D:1:outer:10"}));
}

TEST_F(IDEForms, AWindowFreedDuringAnInnerNoticeIsSkippedByTheOuterOneToo)
{
    for (const char* name : {"A", "B", "C"}) {
        RegisterIDEForm(name, TTestEditor::StaticClass(), 0, 0, 0);
        ShowIDEForm(name, nullptr, nullptr, "", -1);
        GetIDEForm(name, nullptr)->SetName(name);
    }
    auto* c = Form<TRecordingForm>("C");
    Form<TRecordingForm>("A")->onReceive = [](TIDEMSGRec& msg) {
        if (msg.MsgID == 1)
            BroadcastIDEMsg(nullptr, nullptr, 2, "inner", 20);
    };
    // B frees C while both walks are under way.
    Form<TRecordingForm>("B")->onReceive = [c](TIDEMSGRec& msg) {
        // Waits for the inner notice, unlike the test above: C is then freed by the nested walk
        // while the outer walk still has it ahead.
        if (msg.MsgID == 2) {
            c->BeforeDestruction();
            delete c;
        }
    };
    BroadcastIDEMsg(nullptr, nullptr, 1, "outer", 10);
    std::vector<std::string> order;
    for (const THeard& h : gHeard)
        order.push_back(h.Form + ":" + std::to_string(h.MsgID));
    // A hears 1 and sends 2; A and B hear 2, and B frees C. The inner walk ends without C, then
    // the outer one resumes with B and must skip C as well, although C was freed outside its own
    // loop.
    EXPECT_EQ(order, (std::vector<std::string>{"A:1", "A:2", "B:2", "B:1"}));
}

TEST_F(IDEForms, EditorsCloseBeforeTheDeletionOfWhatTheyEdit)
{
    TComponent component(nullptr);
    TComponent otherComponent(nullptr);
    // A TPersistent that is not a TComponent, for the row where the owner object can't be compared
    // with a deleted component.
    TStringList plain;
    struct TCase {
        const char* what;
        TPersistent* ownerObject;
        TObject* deleted;
        bool closes;
    };
    // An editor stays open in one case: its owner object is a component and something else is
    // being deleted. If either side is missing or the owner is no component, it closes, since it
    // can't be shown to be unaffected.
    const TCase cases[] = {
        {"no owner object", nullptr, &component, true},
        {"nil deleted", &component, nullptr, true},
        {"owner object not a component", &plain, &component, true},
        {"the owner object deleted", &component, &component, true},
        {"another object deleted", &component, &otherComponent, false},
    };
    RegisterIDEForm("Deleting", TTestEditor::StaticClass(), 0, 0, 0);
    RegisterIDEForm("DeletingMulti", TTestMultiEditor::StaticClass(), 0, 0, 0);
    auto* multi = Form<TTestMultiEditor>("DeletingMulti");
    for (const TCase& c : cases) {
        // Opens the editor again in each row, since the row before may have hidden it; the third
        // argument ends up in OwnerObject through TRecordingForm::Execute.
        ShowIDEForm("Deleting", nullptr, c.ownerObject, "", -1);
        // With no owner object an editor would close in each of these rows, so the multi-editor
        // staying open is due to its kind alone.
        multi->OwnerObject = nullptr;
        multi->Show();
        vProjectChanged = false;
        CloseEditorsOfObject(c.deleted);
        // Expected in the row that closes nothing too: the project counts as changed because an
        // object is about to be deleted, not because a window was hidden.
        EXPECT_TRUE(vProjectChanged);
        EXPECT_EQ(!GetIDEForm("Deleting", nullptr)->Visible(), c.closes) << c.what;
        EXPECT_TRUE(multi->Visible()) << "only editors are asked: " << c.what;
    }
}

TEST_F(IDEForms, AToolBecomesTheActiveToolAndLeavesItWhenFreed)
{
    TTempFolder folder("vx_ide_tool");
    // Never passed to the calls below, yet its ActiveTool is what they change: constructing the
    // object makes it the settings the shell works with.
    TProgramSettings settings;
    RegisterIDEForm("ActiveTool", TTestTool::StaticClass(), 0, 1, 0);
    auto* tool = Form<TTestTool>("ActiveTool");
    // Minimised while still hidden, so the check after ShowIDEForm shows that opening a tool
    // restores it.
    tool->SetWindowState(wsMinimized);
    ShowIDEForm("ActiveTool", nullptr, nullptr, "", -1);
    EXPECT_EQ(settings.ActiveTool, tool);
    EXPECT_EQ(tool->WindowState(), wsNormal);
    tool->BeforeDestruction();
    delete tool;
    // The pointer must be cleared when the tool goes, or the settings would keep pointing at a
    // deleted window.
    EXPECT_EQ(settings.ActiveTool, nullptr);
}

// ---- Settings files ----

std::string ReadFile(const std::string& path)
{
    // Opened in binary so that the CRLF pairs reach the caller as written. A file that can't be
    // opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of an INI text written with CRLF.
std::vector<std::string> Lines(const std::string& text)
{
    // Drops the CR before an LF, so texts written with either line end compare equal; blank lines
    // are kept. For example "a\r\n\r\nb" gives "a", "" and "b".
    std::vector<std::string> lines;
    std::string line;
    for (char ch : text) {
        if (ch == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += ch;
        }
    }
    // Adds a last line that has no line end. A text that does end in one gets no extra empty line.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

class IDESettingsFiles : public IDEForms {
protected:
    TTempFolder folder{"vx_ide_settings"};
    // Ends in a slash because the tests append file and folder names to it directly.
    std::string Program() const { return folder.Path().string() + "/"; }
    // The folder must be set before SetDefaultFolders, which derives the other paths from it and
    // looks at what exists on disk at that moment. A test that wants a subfolder used therefore
    // creates it first.
    std::unique_ptr<TProgramSettings> Settings()
    {
        auto settings = std::make_unique<TProgramSettings>();
        settings->ProgramFolder = Program();
        settings->SetDefaultFolders();
        return settings;
    }
};

// The section as written from untouched defaults. Both the main settings file and the inspector's
// own file must contain it, so a changed default or a reordered key shows up in both tests.
const char* const InspectorSectionText = "[ObjectInspector]\n"
                                         "BackgroundColor=$FF00000F\n"
                                         "PropertiesColor=$00000000\n"
                                         "ValuesColor=$00800000\n"
                                         "CompRefColor=$00000080\n"
                                         "CompRefChildColor=$00008000\n"
                                         "CategoryBackgroundColor=$FF00000D\n"
                                         "GridColor=$FF000010\n"
                                         "GutterColor=$FF000010\n"
                                         "GutterLineColor=$FF000010\n"
                                         "SelectionBackgroundColor=$FF00000D\n"
                                         "SelectionColor=$FF00000E\n"
                                         "CategoryFontColor=$00FFFFFF\n"
                                         "GridVisible=1\n"
                                         "GutterVisible=0\n"
                                         "ShowCategories=0\n"
                                         "ExpandedCategories=1\n"
                                         "SelectionStyleFlat=0\n"
                                         "CategoryFontBold=1\n"
                                         "CategoryFontItalic=0\n"
                                         "SplitterPos=100\n"
                                         "\n";

TEST_F(IDESettingsFiles, TheSettingsFileOfAPreparedStateAndItsReadingBack)
{
    // Made before Settings() so that DirForSounds picks it up. The other folders don't exist and
    // fall back to the program folder, as the expected text shows.
    std::filesystem::create_directories(folder.Path() / "Sounds");
    auto settings = Settings();
    settings->LastProjectFile = "/p/demo.vpr";
    settings->ToolPosX = 5;

    auto* main = new TTestPlainForm(Application());
    auto* bar = new TControlBar(main);
    // The names of the bar and its tool bars become section names in the file, so they must match
    // again when the file is read back.
    bar->SetName("MainWinControlBar");
    bar->SetParent(main);
    bar->SetBounds(0, 0, 400, 52);
    for (const char* name : {"ToolBarFile", "ToolBarEdit"}) {
        auto* toolBar = new TToolBar(main);
        toolBar->SetName(name);
        // Without alignment the tool bars keep the bounds set below; an aligned control would be
        // laid out by its parent.
        toolBar->SetAlign(alNone);
        toolBar->SetParent(bar);
    }
    bar->Controls(0)->SetBounds(11, 2, 150, 22);
    bar->Controls(1)->SetBounds(11, 28, 120, 22);
    bar->Controls(1)->SetVisible(false);
    // The settings reach the bars through this pointer. While it is unset, no bar sections are
    // written.
    settings->MainWinControlBar = bar;

    RegisterIDEForm("First", TTestEditor::StaticClass(), 0, 0, 0);
    RegisterIDEForm("NotMade", TTestMultiEditor::StaticClass(), 0, 0, 0);
    RegisterIDEForm("SecondTool", TTestTool::StaticClass(), 0, 1, 0);
    RegisterIDEForm("Third", TTestPlainForm::StaticClass(), 0, 0, 0);
    ShowIDEForm("First", nullptr, nullptr, "", -1);
    // Made but not shown. A tool's section has just PosW and PosH, since its place is kept once
    // for all tools under ToolsFormsX and ToolsFormsY.
    GetIDEForm("SecondTool", nullptr)->SetBounds(0, 0, 150, 120);
    GetIDEForm("Third", nullptr)->SetBounds(1, 2, 3, 4);
    // Set after the tool's bounds, because moving a tool can change the shared position.
    SetIDEToolFormsPosition({70, 80});

    SaveIDESettings();
    const std::string p = Program();
    // Fixed sections come first, then the windows in registry order. NotMade has no window and so
    // no section. Third was made but never shown and gets Visible=0. First had no stored section
    // when it was shown, so it still has its constructor's bounds.
    const std::string expected = std::string("[General]\n"
                                             "LastProjectFile=/p/demo.vpr\n"
                                             "LoadLastProject=0\n"
                                             "ToolPosX=5\n"
                                             "ToolPosY=0\n"
                                             "MainSceneBackgroundColor=$00000000\n"
                                             "ColorForEditosScene=$00725E54\n"
                                             "ToolsFormsX=70\n"
                                             "ToolsFormsY=80\n"
                                             "\n"
                                             "[MainWinControlBar]\nPosX=0\nPosY=0\nPosW=400\nPosH=52\n\n"
                                             "[ToolBarFile]\nPosX=11\nPosY=2\nPosW=150\nPosH=22\nVisible=1\n\n"
                                             "[ToolBarEdit]\nPosX=11\nPosY=28\nPosW=120\nPosH=22\nVisible=0\n\n") +
                                 InspectorSectionText +
                                 "[TimeEventEditor]\nBackgroundColor=$00E4C9C9\nEventColor=$00B8FEFC\n\n"
                                 "[Directories]\n"
                                 "DirForExecutables=" +
                                 p + "\nDirFor3DFiles=" + p + "\nDirForTextures=" + p + "\nDirForSounds=" + p +
                                 "Sounds/\n\n"
                                 "[First]\nVisible=1\nPosX=10\nPosY=20\nWindowState=0\nPosW=300\nPosH=200\n\n"
                                 "[SecondTool]\nPosW=150\nPosH=120\n\n"
                                 "[Third]\nVisible=0\nPosX=1\nPosY=2\nWindowState=0\nPosW=3\nPosH=4\n\n";
    const std::string written = ReadFile(p + "Velmarax_Settings.log");
    EXPECT_EQ(Lines(written), Lines(expected));
    // Checked on the raw text because Lines drops the CRs and would accept either line end.
    EXPECT_NE(written.find("\r\n"), std::string::npos);

    // Read back into fresh objects: every value returns.
    TearDown();
    // TearDown has also freed the main form and its bars, as that form is a TCommonIDEForm too,
    // and emptied the registry. Whatever the checks below find must have come from the file.
    SetUp();
    // The old settings go before the new ones are made, so the new object is the one in use when
    // the file is loaded.
    settings.reset();
    auto loaded = Settings();
    auto* main2 = new TTestPlainForm(Application());
    auto* bar2 = new TControlBar(main2);
    bar2->SetName("MainWinControlBar");
    bar2->SetParent(main2);
    for (const char* name : {"ToolBarFile", "ToolBarEdit"}) {
        auto* toolBar = new TToolBar(main2);
        toolBar->SetName(name);
        toolBar->SetAlign(alNone);
        toolBar->SetParent(bar2);
    }
    loaded->MainWinControlBar = bar2;
    // Must come before loading, which stores WasVisible in the entries it finds. The two entries
    // left out here still have sections or none in the file, and neither disturbs the reading.
    RegisterIDEForm("First", TTestEditor::StaticClass(), 0, 0, 0);
    RegisterIDEForm("Third", TTestPlainForm::StaticClass(), 0, 0, 0);
    ASSERT_TRUE(LoadIDESettings());
    EXPECT_EQ(loaded->LastProjectFile, "/p/demo.vpr");
    EXPECT_EQ(loaded->ToolPosX, 5);
    EXPECT_EQ(loaded->DirForSounds, p + "Sounds/");
    EXPECT_EQ(IDEToolFormsPosition(), (TPoint{70, 80}));
    EXPECT_EQ(bar2->BoundsRect(), (TRect{0, 0, 400, 52}));
    // Stored as place and size, compared as edges: 11 + 150 = 161 and 2 + 22 = 24.
    EXPECT_EQ(bar2->Controls(0)->BoundsRect(), (TRect{11, 2, 161, 24}));
    EXPECT_EQ(bar2->Controls(1)->BoundsRect(), (TRect{11, 28, 131, 50}));
    EXPECT_FALSE(bar2->Controls(1)->Visible());
    // Loading notes that the window was open without making it; ShowIDEFormsAtStart is what opens
    // such windows.
    EXPECT_TRUE(GetIDEFormsList()->Items(0)->WasVisible);
    EXPECT_FALSE(GetIDEFormsList()->Items(1)->WasVisible);

    // A section the program does not know is kept in place when the file is written again.
    GetIDEFormsIni()->WriteString("ImageEditor", "Zoom", "2");
    SaveIDESettings();
    // Erased from memory after saving, so the value read at the end can have come from the file
    // alone.
    GetIDEFormsIni()->EraseSection("ImageEditor");
    LoadIDESettings();
    EXPECT_EQ(GetIDEFormsIni()->ReadString("ImageEditor", "Zoom", ""), "2");
}

TEST_F(IDESettingsFiles, MissingFilesFoldersAndBarsKeepTheDefaults)
{
    auto settings = Settings();
    // A missing file is reported by the result, and the settings keep their values.
    EXPECT_FALSE(LoadIDESettings()) << "no settings file yet";
    EXPECT_EQ(settings->LastProjectFile, "");

    // A stored folder that was deleted gives the fall-back; no control bar writes no bar sections.
    std::filesystem::create_directories(folder.Path() / "gone");
    // The folder exists while it is stored and is removed before loading, so the file names a
    // folder that is no longer there.
    settings->DirForExecutables = Program() + "gone/";
    SaveIDESettings();
    std::filesystem::remove(folder.Path() / "gone");
    auto loaded = Settings();
    ASSERT_TRUE(LoadIDESettings());
    EXPECT_EQ(loaded->DirForExecutables, Program());
    TStringList sections;
    GetIDEFormsIni()->ReadSections(&sections);
    // No control bar is set and no window registered, so the sections for bars and windows are
    // absent.
    EXPECT_EQ(sections.Count(), 4) << "General, ObjectInspector, TimeEventEditor, Directories";
}

TEST_F(IDESettingsFiles, InspectorAndTimeEventsFilesAreWrittenAsStoredAndReadBack)
{
    auto settings = Settings();
    const std::string voi = Program() + "a.voi";
    settings->SaveInspectorSettingsFile(voi);
    // The file has an identifying section ahead of the same text the main settings file holds.
    EXPECT_EQ(Lines(ReadFile(voi)), Lines(std::string("[Tarvenhold]\nWhatIs= \"Object Inspector Settings File\"\n\n") +
                                          InspectorSectionText));
    const std::string tes = Program() + "a.tes";
    settings->SaveTimeEventsEditorFile(tes);
    EXPECT_EQ(Lines(ReadFile(tes)), Lines("[Tarvenhold]\nWhatIs= \"TimeEvent Editor Settings File\"\n\n"
                                          "[TimeEventEditor]\nBackgroundColor=$00E4C9C9\nEventColor=$00B8FEFC\n\n"));

    // Changed values written and read back into fresh settings.
    settings->InspectorBackgroundColor = 0x00010203;
    settings->InspectorCategoryFontItalic = true;
    settings->InspectorSplitterPos = 140;
    settings->TimeEventEditorEventColor = clRed;
    settings->SaveInspectorSettingsFile(voi);
    settings->SaveTimeEventsEditorFile(tes);
    auto loaded = Settings();
    loaded->LoadInspectorSettingsFile(voi);
    loaded->LoadTimeEventsEditorFile(tes);
    EXPECT_EQ(loaded->InspectorBackgroundColor, 0x00010203);
    EXPECT_TRUE(loaded->InspectorCategoryFontItalic);
    EXPECT_EQ(loaded->InspectorSplitterPos, 140);
    EXPECT_EQ(loaded->TimeEventEditorEventColor, clRed);

    // A file without the section, or no file at all, changes nothing.
    std::ofstream(Program() + "empty.voi", std::ios::binary) << "[Tarvenhold]\r\nWhatIs=other\r\n";
    // Read into settings that already hold changed values: a fall-back to defaults would turn the
    // splitter's 140 back into 100 and be noticed.
    loaded->LoadInspectorSettingsFile(Program() + "empty.voi");
    loaded->LoadInspectorSettingsFile(Program() + "missing.voi");
    loaded->LoadTimeEventsEditorFile(Program() + "missing.tes");
    EXPECT_EQ(loaded->InspectorSplitterPos, 140);
    EXPECT_EQ(loaded->TimeEventEditorEventColor, clRed);
}

// Sets an environment variable for the test's life.
class TEnvironment {
public:
    // Keeps the name as a pointer, so the text must outlive this object; the callers pass
    // literals.
    TEnvironment(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            // Tells a variable that was set to an empty text from one that was not set, so the
            // destructor can restore either.
            had_ = true;
            // Copied at once, because the buffer returned by getenv may change when setenv runs.
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~TEnvironment()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// Where settings and folders go under a read-only program folder; each mismatch is printed. Runs in a process of
// its own when the test runs as the superuser, who writes into read-only folders.
bool ReadOnlyProgramFolderCase(const std::filesystem::path& root)
{
    // Mismatches are collected in a flag because this may run in a child process, where a failed
    // EXPECT would not reach the parent's results; the flag leaves it as the exit code.
    bool ok = true;
    auto check = [&ok](const std::string& what, const std::string& got, const std::string& expected) {
        if (got != expected) {
            std::fprintf(stderr, "%s: got \"%s\", expected \"%s\"\n", what.c_str(), got.c_str(), expected.c_str());
            ok = false;
        }
    };
    const std::string program = root.string() + "/program/";
    const std::string dataFolder = root.string() + "/data/Velmarax/";
    TProgramSettings settings;
    settings.ProgramFolder = program;
    // The program folder can't be written to, so the settings file moves under XDG_CONFIG_HOME and
    // the working folders under XDG_DATA_HOME, each in a Velmarax folder.
    settings.SetDefaultFolders();
    check("SettingsFile", settings.SettingsFile, root.string() + "/config/Velmarax/Velmarax_Settings.log");
    check("config folder made", DirectoryExists(root.string() + "/config/Velmarax/") ? "yes" : "no", "yes");
    // The program folder does contain Textures, so this shows that its subfolders are passed over
    // once it is read-only.
    check("DirForTextures (the program's own is not used)", settings.DirForTextures, dataFolder);
    check("DirForScripts", settings.DirForScripts, dataFolder);
    // The subfolder is found only when SetDefaultFolders looks again, so the call is repeated; it
    // must give right results a second time on the same object.
    std::filesystem::create_directories(dataFolder + "Sounds");
    settings.SetDefaultFolders();
    check("DirForSounds", settings.DirForSounds, dataFolder + "Sounds/");
    check("ProgramFolder", settings.ProgramFolder, program);
    check("LoadIDESettings of a missing file", LoadIDESettings() ? "true" : "false", "false");
    SaveIDESettings();
    check("settings file written", FileExists(settings.SettingsFile) ? "yes" : "no", "yes");
    return ok;
}

TEST_F(IDESettingsFiles, AReadOnlyProgramFolderKeepsSettingsAndFoldersPerUser)
{
    const std::filesystem::path program = folder.Path() / "program";
    // Created before the folder loses its write permission, after which an ordinary user could no
    // longer add it.
    std::filesystem::create_directories(program / "Textures");
    ::chmod(folder.Path().c_str(), 0777);
    ::chmod(program.c_str(), 0555);
    // Set in this process before the check runs, so a child started for it inherits both values;
    // the destructors restore them when the test ends.
    TEnvironment config("XDG_CONFIG_HOME", (folder.Path() / "config").string());
    TEnvironment data("XDG_DATA_HOME", (folder.Path() / "data").string());
    // Permissions don't stop the superuser, so the check moves to a child that gives up its
    // rights, the group first, since it can't be changed once the user has been. The child exits
    // with 3 if that fails, 1 on a mismatch and 0 on success. The test folder was opened to
    // everyone so that this user can create the config and data folders in it.
    if (::geteuid() == 0) {
        // As nobody, to whom the program folder is read-only.
        EXPECT_EXIT(
            {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    std::_Exit(3);
                std::_Exit(ReadOnlyProgramFolderCase(folder.Path()) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    } else {
        EXPECT_TRUE(ReadOnlyProgramFolderCase(folder.Path()));
    }
    ::chmod(program.c_str(), 0755);
}

} // namespace
} // namespace vx
