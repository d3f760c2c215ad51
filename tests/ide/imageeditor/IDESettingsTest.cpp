// The IDE settings dialog with every page the IDE gives it: which page opens, what reaches the settings on OK and
// what Cancel discards, the defaults button, docking the kernel log at once, and the three frames (the inspector
// preview, their files and their defaults).
#include "ide/shell/FIDESettings.h"

#include "forms/FormsDialogs.h"
#include "forms/WidgetSet.h"
#include "ide/imageeditor/FrameImageEditorSet.h"
#include "ide/imageeditor/XGR32_G32ColorPickerPanel.h"
#include "ide/imageeditor/xImgModule.h"
#include "ide/shell/FVelmaraxKernelDebugger.h"
#include "ide/shell/FVelmaraxSceneWindow.h"
#include "ide/shell/FrameInspectorsSettings.h"
#include "ide/shell/FrameTimeEventsEditorSet.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "ide/shell/ModuleForProgram.h"
#include "ide/shell/UnitIDEForms.h"
#include "kernel/ProgramSettings.h"
#include "kernel/SProjectAndWorld.h"
#include "rtl/MainLoop.h"
#include "support/HeadlessLikeWidgetSet.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Stands in for the user at the common dialogs: a test sets OnDialog or OnFolder, and the widget
// set returns that function's answer. The base class supplies the rest of the widget set.
class TAnsweringWidgetSet : public test::THeadlessLikeWidgetSet {
public:
    std::function<bool(TCommonDialog&)> OnDialog;
    std::function<bool(std::string&)> OnFolder;
    // Calling an empty std::function would throw, so an unset handler returns false, the same
    // answer as a cancelled dialog.
    bool ExecuteDialog(TCommonDialog& dialog, uint32_t) override { return OnDialog ? OnDialog(dialog) : false; }
    bool SelectDirectory(const std::string&, const std::string& start, std::string& directory) override
    {
        // The start folder is put into directory before the handler runs. The handler can
        // therefore read where the dialog would open and then overwrite the same string with its
        // choice.
        directory = start;
        return OnFolder ? OnFolder(directory) : false;
    }
};

// The main window as far as docking goes: what it was asked to dock.
class TDockHost : public TForm, public IIDEMainWindow {
public:
    TDockHost() : TForm(nullptr) {}
    void DockForm(TCommonIDEForm* form, int32_t site, bool dock) override { docked.push_back({form, site, dock}); }
    bool OpenFileByKind(const std::string&, bool) override { return false; }
    TBasicAction* EngineAction(int32_t) override { return nullptr; }
    struct TDock {
        TCommonIDEForm* Form;
        int32_t Site;
        bool Dock;
    };
    // Requests in the order they came. The form pointers are not owned and are good for comparing
    // only while the forms live.
    std::vector<TDock> docked;
};

// Gives each test a fresh set of program variables, settings and forms on top of the answering
// widget set. SetUp and TearDown mirror each other, so something added to one usually needs its
// counterpart in the other.
class IDESettingsTest : public ::testing::Test {
protected:
    TTempFolder folder{"vx_ide_settings"};
    TComponent owner{nullptr};
    TAnsweringWidgetSet widgets;
    TWidgetSet* previousWidgets = nullptr;
    bool previousStarted = false;
    std::unique_ptr<TProgramSettings> settings;
    TDockHost* host = nullptr;

    void SetUp() override
    {
        // Whatever widget set runs now (another case may have started Qt's) gives way to the answering one.
        previousStarted = WidgetSetStarted();
        // What an earlier case left for Qt to delete goes before Qt stops.
        if (QCoreApplication::instance() != nullptr)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        StopWidgetSet();
        // Registering returns the widget set that was there before. It is kept because widgets is
        // a member of this fixture and must not stay registered once the fixture is gone.
        previousWidgets = RegisterWidgetSet(&widgets);
        StartWidgetSet();
        // Finalizing first drops what an earlier case left in the program's variables, and the
        // initialization then builds them anew.
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        RegisterIDEForms();
        std::filesystem::create_directories(folder.Path() / "Textures");
        std::filesystem::create_directories(folder.Path() / "Libraries");
        settings = std::make_unique<TProgramSettings>();
        // The folder ends in a separator, and the default folders are built on it: the texture
        // folder is expected as this path followed by "Textures/".
        settings->ProgramFolder = folder.Path().string() + "/";
        settings->SetDefaultFolders();
        // Not leaked: the module belongs to owner, whose DestroyComponents call in TearDown frees
        // it.
        new TProgramModule(&owner);
        host = new TDockHost;
        vHostForm = host;
        GetImgDataModule()->SetDefaultSettings();
    }
    void TearDown() override
    {
        TScreen* screen = Screen();
        // Runs from the last form to the first, because a deleted form leaves the screen's list
        // and would shift the indexes of those after it. The host is not a TCommonIDEForm, so the
        // cast passes over it and it is deleted separately below.
        for (int i = screen->CustomFormCount() - 1; i >= 0; --i)
            if (auto* form = dynamic_cast<TCommonIDEForm*>(screen->CustomForms(i))) {
                // Called while the object is still whole. Once destruction has reached a base
                // class, virtual calls no longer arrive at the derived form.
                form->BeforeDestruction();
                delete form;
            }
        // Cleared before the host is deleted, so that the global never points to a dead form.
        vHostForm = nullptr;
        delete host;
        owner.DestroyComponents();
        settings.reset();
        // The image module outlives the test, so values such as the width of 640 set in one case
        // would otherwise show up in the next.
        GetImgDataModule()->SetDefaultSettings();
        FCommonProgramVarsFinalization();
        FCommonProgramVarsInitialization();
        StopWidgetSet();
        RegisterWidgetSet(previousWidgets);
        if (previousStarted)
            StartWidgetSet();
    }
    TIDESettings* Dialog() const { return dynamic_cast<TIDESettings*>(GetIDEForm("IDESettings", nullptr)); }
    // Opens the dialog on page, runs during while it is up, then closes it with result.
    void Run(int32_t page, const std::function<void(TIDESettings*)>& during, TModalResult result)
    {
        TIDESettings* dialog = Dialog();
        ASSERT_NE(dialog, nullptr);
        // Posted before the dialog is shown, because ShowIDEForm returns only after it has closed.
        // The task runs in the dialog's modal loop, and setting the modal result there ends that
        // loop. The lambda copies during, dialog and result.
        MainLoop().Post([=] {
            during(dialog);
            dialog->SetModalResult(result);
        });
        ShowIDEForm("IDESettings", nullptr, nullptr, "", page);
        // Also relies on the dialog being hidden, not freed, when it closes. The tests use the
        // same object again after a run.
        EXPECT_FALSE(dialog->Visible());
    }
    std::string Path(const std::string& name) const { return (folder.Path() / name).string(); }
};

TEST_F(IDESettingsTest, ThePageOfTheIndexOpensAndTheFirstBeyondTheLast)
{
    TIDESettings* dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    std::vector<std::string> captions;
    for (int i = 0; i < dialog->FlatPageControl1->PageCount(); ++i)
        captions.push_back(dialog->FlatPageControl1->Pages(i)->Caption());
    EXPECT_EQ(captions, (std::vector<std::string>{"General", "Directories", "Time Event Editor", "Image Editor",
                                                  "Object Inspectors"}));
    ASSERT_NE(dynamic_cast<TImageEditorSet*>(dialog->ImageEditorSet), nullptr) << "the image editor's page";
    struct TCase {
        int32_t Index;
        const char* Page;
    };
    // The valid indexes are 0 to 4, so 5 is the first one outside. It follows 4 on purpose of the
    // check: the dialog was last on "Object Inspectors", so "General" shows that the page is
    // really set and not just left as it was.
    for (const TCase& tc : {TCase{9, "General"}, TCase{3, "Image Editor"}, TCase{4, "Object Inspectors"},
                            TCase{5, "General"}, TCase{-1, "General"}, TCase{0, "General"}}) {
        std::string shown;
        Run(
            tc.Index, [&](TIDESettings* d) { shown = d->FlatPageControl1->ActivePage()->Caption(); }, mrCancel);
        EXPECT_EQ(shown, tc.Page) << tc.Index;
    }
    const std::vector<TObject*>& previewed = dialog->InspectorsSettings->Inspector1->Objects();
    ASSERT_EQ(previewed.size(), 1u);
    EXPECT_EQ(previewed[0], dialog->FlatPageControl1) << "the preview shows the dialog's own page control";
}

TEST_F(IDESettingsTest, OkStoresWhatWasTypedAndCancelDiscardsIt)
{
    // Cancel comes first, so the OK round starts from settings that are still untouched and types
    // the same values again.
    for (TModalResult result : {mrCancel, mrOk}) {
        const std::string before = settings->DirForTextures;
        Run(
            1,
            [&](TIDESettings* d) {
                // In the second round this also shows that opening refills the edits: the dialog
                // is the same object, and the text cancelled in the first round must be gone.
                EXPECT_EQ(d->Edits[1]->Text(), before);
                d->Edits[1]->SetText("/somewhere/typed");
                d->Edits[4]->SetText("objects here");
                d->cLoadLastProject->SetChecked(true);
                d->Shape1->SetColor(0x00123456);
                d->InspectorsSettings->cGridVisible->SetChecked(false);
                d->TimeEventsEditorSet->cEventColor->SetColor(0x00ABCDEF);
            },
            result);
        if (result == mrCancel) {
            EXPECT_EQ(settings->DirForTextures, before);
            EXPECT_FALSE(settings->LoadLastProject);
            EXPECT_EQ(settings->MainSceneBackgroundColor, clBlack);
            EXPECT_TRUE(settings->InspectorGridVisible);
            EXPECT_NE(settings->TimeEventEditorEventColor, 0x00ABCDEF);
        } else {
            EXPECT_EQ(settings->DirForTextures, "/somewhere/typed") << "exactly as typed, no separator";
            EXPECT_EQ(settings->ObjectsFolder, "objects here");
            EXPECT_TRUE(settings->LoadLastProject);
            EXPECT_EQ(settings->MainSceneBackgroundColor, 0x00123456);
            EXPECT_FALSE(settings->InspectorGridVisible);
            EXPECT_EQ(settings->TimeEventEditorEventColor, 0x00ABCDEF);
        }
    }

    // A folder chosen in the folder dialog, which starts at the edit's text.
    std::string started;
    // directory arrives holding the start folder and leaves holding the choice, and returning true
    // accepts it. The start is recorded first, since the next statement overwrites it.
    widgets.OnFolder = [&](std::string& directory) {
        started = directory;
        directory = "/chosen";
        return true;
    };
    std::string typed;
    Run(
        1,
        [&](TIDESettings* d) {
            d->Edits[3]->SetText("/start/here");
            d->DirButtons[3]->Click();
            // Read while the dialog is still up, to show that the button fills the edit straight
            // away. The setting itself is checked after OK.
            typed = d->Edits[3]->Text();
        },
        mrOk);
    EXPECT_EQ(started, "/start/here");
    EXPECT_EQ(typed, "/chosen");
    EXPECT_EQ(settings->DirForExecutables, "/chosen");
}

TEST_F(IDESettingsTest, DefaultsActAtOnceButLeaveTheImageEditor)
{
    // Values that differ from the defaults, so that the checks below cannot pass unless the button
    // has reset them.
    settings->DirForTextures = "/custom/textures";
    settings->MainSceneBackgroundColor = 0x00112233;
    settings->InspectorGridColor = clRed;
    settings->TimeEventEditorBackgroundColor = clLime;
    GetImgDataModule()->Width = 640;
    int32_t shownWidth = 0;
    std::string shownTextures;
    Run(
        0,
        [&](TIDESettings* d) {
            d->BitBtn3->Click();
            // Taken right after the click, so these are the refreshed controls and not what a
            // later opening would load. The run then ends with Cancel, which must not bring the
            // custom values back.
            shownTextures = d->Edits[1]->Text();
            shownWidth = dynamic_cast<TImageEditorSet*>(d->ImageEditorSet)->SpinEdit1->Value();
        },
        mrCancel);
    EXPECT_EQ(settings->DirForTextures, folder.Path().string() + "/Textures/");
    EXPECT_EQ(shownTextures, settings->DirForTextures);
    EXPECT_EQ(settings->MainSceneBackgroundColor, clBlack);
    EXPECT_EQ(settings->InspectorGridColor, clBtnShadow);
    EXPECT_EQ(settings->TimeEventEditorBackgroundColor, TColor(0x00E4C9C9));
    // The image editor's width stays at 640 in both the module and its page, although the same
    // click reset the dialog's other settings checked here.
    EXPECT_EQ(GetImgDataModule()->Width, 640);
    EXPECT_EQ(shownWidth, 640);
}

TEST_F(IDESettingsTest, DockingTheKernelLogMakesAndDocksItAtOnce)
{
    // FindIDEForm only looks a form up and does not make it, so null here means that the log
    // window does not exist yet.
    EXPECT_EQ(FindIDEForm("VelmaraxKernelDebugger", nullptr), nullptr);
    // 99 is a count no run here produces, so the 0 expected below proves that the lambda ran and
    // stored the real size.
    size_t dockedWhileOpening = 99;
    Run(
        0,
        [&](TIDESettings* d) {
            // Counted before the box is ticked. By now the dialog has already filled its check
            // boxes from the window states, and that must not have been taken for a request to
            // dock.
            dockedWhileOpening = host->docked.size();
            EXPECT_NE(FindIDEForm("VelmaraxKernelDebugger", nullptr), nullptr) << "made to read its state";
            EXPECT_FALSE(d->cDockKernelDebugger->Checked());
            d->cDockKernelDebugger->SetChecked(true);
        },
        mrCancel);
    EXPECT_EQ(dockedWhileOpening, 0u) << "showing the window states docks nothing";
    auto* log = dynamic_cast<TCommonKernelDebugger*>(FindIDEForm("VelmaraxKernelDebugger", nullptr));
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->IsDockingForm()) << "Cancel does not undo docking";
    ASSERT_EQ(host->docked.size(), 1u);
    EXPECT_EQ(host->docked[0].Form, log);
    EXPECT_EQ(host->docked[0].Site, 3);
    EXPECT_TRUE(host->docked[0].Dock);

    bool shownDocked = false;
    Run(
        0, [&](TIDESettings* d) { shownDocked = d->cDockKernelDebugger->Checked(); }, mrCancel);
    EXPECT_TRUE(shownDocked);
    // Still the one request from the first run: opening the dialog now ticks the box by itself,
    // and that must not reach DockForm.
    EXPECT_EQ(host->docked.size(), 1u) << "showing a docked state docks nothing again";
}

TEST_F(IDESettingsTest, TheInspectorPreviewFollowsEveryChange)
{
    Run(
        4,
        [&](TIDESettings* d) {
            TInspectorsSettings* frame = d->InspectorsSettings;
            TELPropertyInspector* preview = frame->Inspector1;
            EXPECT_EQ(preview->GridColor(), settings->InspectorGridColor);
            widgets.OnDialog = [](TCommonDialog& dialog) {
                // A cast to a reference throws std::bad_cast when the dialog is of another type,
                // so a wrong dialog fails the test instead of being answered.
                auto& colour = dynamic_cast<TColorDialog&>(dialog);
                colour.SetColor(0x000000FF);
                return true;
            };
            // cShape9 is the grid colour.
            frame->ShapeMouseDown(frame->cShapes[8], mbLeft, {}, 1, 1);
            EXPECT_EQ(frame->cShapes[8]->Color(), TColor(0x000000FF));
            EXPECT_EQ(preview->GridColor(), TColor(0x000000FF));
            frame->cGridVisible->SetChecked(false);
            EXPECT_FALSE(preview->GridVisible());
            frame->cShowCategories->SetChecked(true);
            EXPECT_EQ(preview->Arrangement(), akByCategory);
            frame->cCategoryFontItalic->SetChecked(true);
            EXPECT_TRUE(preview->CategoryFont()->Style().Contains(fsItalic));
            frame->cSplitterPos->SetValue(240);
            EXPECT_EQ(preview->SplitterPos(), 240);
            // The preview's splitter moved by the author.
            preview->SetSplitterPos(150);
            // Setting the position in code does not stand for a drag, so the mouse release is
            // passed to the frame by hand. It copies the preview's 150 back to the spin edit,
            // which held 240.
            frame->PreviewMouseUp(preview, mbLeft, {}, 150, 5);
            EXPECT_EQ(frame->cSplitterPos->Value(), 150);
            EXPECT_EQ(settings->InspectorGridColor, clBtnShadow) << "nothing reaches the settings before OK";
        },
        mrOk);
    EXPECT_EQ(settings->InspectorGridColor, TColor(0x000000FF));
    EXPECT_FALSE(settings->InspectorGridVisible);
    EXPECT_TRUE(settings->InspectorCategoryFontItalic);
    // 150 and not 240: OK stores the position taken from the preview, the last one the spin edit
    // held.
    EXPECT_EQ(settings->InspectorSplitterPos, 150);

    // Default acts at once; Cancel keeps it.
    Run(
        4, [](TIDESettings* d) { d->InspectorsSettings->ButtonDefault->Click(); }, mrCancel);
    EXPECT_EQ(settings->InspectorGridColor, clBtnShadow);
    EXPECT_TRUE(settings->InspectorGridVisible);
    EXPECT_FALSE(settings->InspectorCategoryFontItalic);
    EXPECT_EQ(settings->InspectorSplitterPos, 100);
}

TEST_F(IDESettingsTest, EachFrameSavesAndLoadsItsOwnFile)
{
    struct TAsked {
        std::string Filter, DefaultExt, InitialDir;
    };
    std::vector<TAsked> asked;
    std::string answer;
    // Serves saving and loading alike, so both must show a TOpenDialog or a type derived from it.
    // answer is captured by reference and has to be set before the click that opens the dialog.
    widgets.OnDialog = [&](TCommonDialog& dialog) {
        auto& file = dynamic_cast<TOpenDialog&>(dialog);
        asked.push_back({file.Filter(), file.DefaultExt(), file.InitialDir()});
        file.SetFileName(answer);
        return true;
    };
    Run(
        2,
        [&](TIDESettings* d) {
            TTimeEventsEditorSet* events = d->TimeEventsEditorSet;
            events->cBackgroundColor->SetColor(0x00010203);
            answer = Path("events.TES");
            events->ButtonSave->Click();
            // Changed between saving and loading, so that the check after the run shows loading
            // wrote the setting. Without this line, a setting that had kept the colour all along
            // would pass too.
            settings->TimeEventEditorBackgroundColor = clWhite;
            events->ButtonLoad->Click();
            EXPECT_EQ(events->cBackgroundColor->Color(), TColor(0x00010203));

            TInspectorsSettings* inspectors = d->InspectorsSettings;
            inspectors->cShapes[0]->SetColor(0x00040506);
            answer = Path("look.VOI");
            inspectors->ButtonSave->Click();
            settings->InspectorBackgroundColor = clWhite;
            inspectors->ButtonLoad->Click();
            EXPECT_EQ(inspectors->cShapes[0]->Color(), TColor(0x00040506));
            EXPECT_EQ(inspectors->Inspector1->Color(), TColor(0x00040506));
        },
        mrCancel);
    EXPECT_EQ(settings->TimeEventEditorBackgroundColor, TColor(0x00010203)) << "loading acts at once";
    EXPECT_EQ(settings->InspectorBackgroundColor, TColor(0x00040506));
    const std::string libraries = folder.Path().string() + "/Libraries/";
    ASSERT_EQ(asked.size(), 4u);
    // The dialogs came in the order events save, events load, inspectors save, inspectors load.
    // Indexes 0 and 1 are thus the .TES pair, 2 and 3 the .VOI pair.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(asked[i].Filter, "TimeEvents Editor Settings File (*.TES)|*.TES");
        EXPECT_EQ(asked[i].DefaultExt, "TES");
        EXPECT_EQ(asked[i].InitialDir, libraries);
        EXPECT_EQ(asked[2 + i].Filter, "Object Inspector Settings File (*.VOI)|*.VOI");
        EXPECT_EQ(asked[2 + i].DefaultExt, "VOI");
        EXPECT_EQ(asked[2 + i].InitialDir, libraries);
    }
}

TEST_F(IDESettingsTest, ALoadedImageEditorFileIsShownAndOkStoresIt)
{
    // The shared store's section as the IDE last wrote it.
    GetImgDataModule()->StoreSettingsToIDEIni();
    const std::string file = Path("editor.VIE");
    // The three colours are written in different ways to test the reader: hexadecimal with $, a
    // colour name and a plain decimal number. 4278190335 is 0xFF0000FF, opaque blue in ARGB.
    std::ofstream(file) << "[Tarvenhold]\nWhatIs= \"Image Editor Settings File\"\n[ImageEditor]\nWidth=800\n"
                           "Height=600\nHandleSize=7\nPivotVisible=0\nBackgroundColor=$80112233\n"
                           "UnUsedFillColor=clRed\nUnUsedRectColor=4278190335\n";
    std::string filter;
    widgets.OnDialog = [&](TCommonDialog& dialog) {
        auto& open = dynamic_cast<TOpenDialog&>(dialog);
        filter = open.Filter();
        open.SetFileName(file);
        return true;
    };
    struct TShown {
        int32_t Width = 0, HandleSize = 0;
        TColor32 Background = 0, UnUsedFill = 0;
        bool Pivot = true;
    } shown;
    Run(
        3,
        [&](TIDESettings* d) {
            auto* page = dynamic_cast<TImageEditorSet*>(d->ImageEditorSet);
            page->ButtonLoad->Click();
            shown = {page->SpinEdit1->Value(), page->SpinEdit3->Value(), page->IEBackgroundColor->SelectedColor(),
                     page->IEUnUsedFillColor->SelectedColor(), page->cPivotVisible->Checked()};
            // 256 is what StoreSettingsToIDEIni wrote at the start of the test. The page already
            // shows 800, so loading has changed the controls but not the shared section.
            EXPECT_EQ(GetIDEFormsIni()->ReadString("ImageEditor", "Width", ""), "256") << "stored only on OK";
        },
        mrOk);
    EXPECT_EQ(filter, "Image Editor Settings File (*.VIE)|*.VIE");
    EXPECT_EQ(shown.Width, 800);
    EXPECT_EQ(shown.HandleSize, 7);
    EXPECT_EQ(shown.Background, 0x80112233u);
    // The name clRed carries no alpha, and the loaded colour comes out opaque: FF for alpha, then
    // FF for red.
    EXPECT_EQ(shown.UnUsedFill, 0xFFFF0000u);
    EXPECT_FALSE(shown.Pivot);
    TSuperMemINI* ini = GetIDEFormsIni();
    EXPECT_EQ(ini->ReadString("ImageEditor", "Width", ""), "800");
    EXPECT_EQ(ini->ReadString("ImageEditor", "Height", ""), "600");
    EXPECT_EQ(ini->ReadString("ImageEditor", "PivotVisible", ""), "0");
    EXPECT_EQ(ini->ReadString("ImageEditor", "BackgroundColor", ""), "$80112233");
    // However a colour was written in the file, it is stored as $ and eight hexadecimal digits:
    // clRed becomes $FFFF0000 here, and the decimal number $FF0000FF below.
    EXPECT_EQ(ini->ReadString("ImageEditor", "UnUsedFillColor", ""), "$FFFF0000");
    EXPECT_EQ(ini->ReadString("ImageEditor", "UnUsedRectColor", ""), "$FF0000FF");
    EXPECT_EQ(vImageEditorColors.BackgroundColor, 0x80112233u);
    EXPECT_EQ(vImageEditorColors.UnUsedFillColor, 0xFFFF0000u);
    EXPECT_EQ(vImageEditorColors.UnUsedRectColor, 0xFF0000FFu);

    // Opening again reads the shared section first: a value changed behind the page shows.
    ini->WriteString("ImageEditor", "Width", "321");
    int32_t reopened = 0;
    Run(
        3, [&](TIDESettings* d) { reopened = dynamic_cast<TImageEditorSet*>(d->ImageEditorSet)->SpinEdit1->Value(); },
        mrCancel);
    EXPECT_EQ(reopened, 321);
    // OK changed this program-wide variable, so it is put back to its default values for the tests
    // that follow.
    vImageEditorColors = TImageEditorColors();
}

} // namespace
} // namespace vx
