/*
 * Builds the IDE's main window in code, starts and ends the program, and routes kernel events to
 * the tools, editors and scene window. A command travels from a button or menu item through a
 * TIDEAction found by name, or through a numeric tag read by GeneralMenuClick, to the current
 * project, its world or the IDE engine. The constructor makes the controls, FormCreate the splash
 * and settings, and the first FormShow the project, the engine and the kernel hooks. Handlers look
 * up globals such as vVelmarProject when they run. FormDestroy clears the hooks before deleting
 * the engine they point into.
 */
#include "ide/shell/FVelmaraxMainWin.h"

#include "engine/effects/GLSound.h"
#include "engine/objects/GLWindowsFont.h"
#include "engine/objects/SGLGuiLayout.h"
#include "engine/scene/GLMaterial.h"
#include "kernel/SBaseMidiMakeEngine.h"
#include "kernel/SBaseTextToSpeechEngine.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/STEffectsEngine.h"
#include "kernel/SXDevices.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLStage.h"
#include "forms/FormsDialogs.h"
#include "ide/shell/FVelmaraxAbout.h"
#include "ide/shell/FVelmaraxKernelDebugger.h"
#include "ide/shell/FVelmaraxToolsDialog.h"
#include "ide/shell/ModuleForProgram.h"
#include "ide/shell/ProjectExplorer.h"
#include "ide/shell/UnitIDEEngine.h"
#include "ide/shell/UnitIDEEngineForTools.h"
#include "kernel/ProgramSettings.h"
#include "kernel/SBaseTimeEventsEngine.h"
#include "kernel/SCScriptEngine.h"
#include "kernel/SEngineState.h"
#include "kernel/SRunOnce.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/SXSoundEngine.h"
#include "kernel/SceneModule.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "kernel/VelmaraxClipboard.h"
#include "physics/XPhysicsEngine.h"
#include "rtl/Dialogs.h"
#include "rtl/SysUtilsFiles.h"

#include <cmath>

namespace vx {

namespace {

// The first window constructed puts itself here and takes itself out in its destructor; a later
// instance neither replaces nor clears the entry.
TVelmaraxMainWin* gMainWin = nullptr;

// UpdateCaption appends the project's file name directly, so the trailing space belongs to the
// text.
const char* const kCaptionPrefix = "Velmarax Version 3.200   Project: ";
// Filters are written as "shown text|pattern". The extension here goes with the SetDefaultExt
// calls beside each use, so a new extension has to be changed in both places.
const char* const kProjectFilter = "Velmarax Project File (*.VPJ)|*.VPJ";
const char* const kWorldFilter = "Velmarax World File (*.VWF)|*.VWF";
constexpr TColor kSplitterColour = 8454079; // $0080FFBF

// Whether a file name has both a folder and an extension.
bool HasFolderAndExtension(const std::string& fileName)
{
    // "C:\Work\Town.VPJ" passes; "Town.VPJ" has no folder and "C:\Work\Town" no extension, so both
    // fail. ActionFileSaveProject uses this to choose between writing at once and asking for a
    // name.
    return !ExtractFilePath(fileName).empty() && !ExtractFileExt(fileName).empty();
}

} // namespace

// An action whose code is a std::function, so that BuildActions can register lambdas with captures
// instead of one method per command.
TIDEAction::TIDEAction(TComponent* AOwner) : TAction(AOwner)
{
    // OnExecute is bound once, here, to the forwarding method. Run is read only at execution,
    // which is why AddAction can assign it after construction.
    SetOnExecute(MakeMethod<&TIDEAction::RunExecute>(this));
}

// Passes the event's Sender on unchanged, because shared handlers such as OpenProjectExecute read
// the Tag of the action that sent it. An action whose Run is empty does nothing; calling an empty
// std::function would throw.
void TIDEAction::RunExecute(TObject* Sender)
{
    if (Run)
        Run(Sender);
}

// The splash shown while the program starts: FormCreate puts it up, and FormShow deletes it once
// the project, the engine and any start file are in place.
TStartUpDialog::TStartUpDialog(TComponent* AOwner) : TForm(AOwner)
{
    BuildDesignedState([this] {
        SetName("StartUpDialog");
        SetCaption("Velmarax is Starting..Please Wait");
        SetBorderStyle(bsDialog);
        SetPosition(poScreenCenter);
        SetClientWidth(320);
        SetClientHeight(60);
    });
}

// Null before the window is constructed and again after its destructor, so callers that may run at
// either end have to test it.
TVelmaraxMainWin* VelmaraxMainWin()
{
    return gMainWin;
}

// Only the controls are made here. Whatever needs the scene window waits for FormShow, since
// RunVelmaraxProgram creates that window after this one.
TVelmaraxMainWin::TVelmaraxMainWin(TComponent* AOwner) : TCommonIDEForm(AOwner)
{
    if (gMainWin == nullptr)
        gMainWin = this;
    BuildDesignedState([this] {
        SetName("VelmaraxMainWin");
        SetCaption("Velmarax ");
        SetClientWidth(599);
        SetClientHeight(230);
        SetKeyPreview(true);
        // Actions come first because the tool buttons and menu entries find them by name. Built
        // the other way round, the buttons would get a null action and the menu builder would drop
        // every entry starting with "Action".
        BuildActions();
        BuildToolBars();
        BuildMenus();
        // These handlers carry the rest of the life cycle: FormCreate for the splash and settings,
        // FormShow for the project and engine, FormCloseQuery for the save question. FormDestroy
        // is not bound here; the destructor calls it.
        OnCreate = MakeMethod<&TVelmaraxMainWin::FormCreate>(this);
        OnShow = MakeMethod<&TVelmaraxMainWin::FormShow>(this);
        SetOnCloseQuery(MakeMethod<&TVelmaraxMainWin::FormCloseQuery>(this));
    });
}

TVelmaraxMainWin::~TVelmaraxMainWin()
{
    // Called by hand while the members are still alive, because it reads ownedEngine_ and
    // ownedSettings_ and clears the hooks that are bound to this object.
    FormDestroy(this);
    if (gMainWin == this)
        gMainWin = nullptr;
}

// ---- Building ----

TIDEAction* TVelmaraxMainWin::AddAction(TActionList* list, const std::string& name, const std::string& caption,
                                        const std::string& shortCut, intptr_t tag, std::function<void(TObject*)> run)
{
    // The window is the owner and frees the action with itself, so actions_ can hold plain
    // pointers and nothing here deletes them.
    auto* action = new TIDEAction(this);
    action->SetName(name);
    action->SetCaption(caption);
    action->SetHint(caption);
    // An empty string means no shortcut and is not handed to TextToShortCut.
    if (!shortCut.empty())
        action->SetShortCut(TextToShortCut(shortCut));
    // The tag is how one handler serves several actions: the run option for the open and load
    // commands, the engine number for those in ActionsFor3DEngine.
    action->SetTag(tag);
    action->Run = std::move(run);
    action->SetActionList(list);
    // Action and EngineAction search this vector, not the action lists, so an action missing from
    // it could not be found by name or by engine number.
    actions_.push_back(action);
    return action;
}

// A linear search that ignores case and returns the first match, or null for an unknown name.
// Several methods, among them UpdateWorldActions and MsgOnMainCameraChange, use the result without
// a test, so renaming an action in BuildActions means changing its name there too.
TIDEAction* TVelmaraxMainWin::Action(const std::string& name) const
{
    for (TIDEAction* action : actions_)
        if (SameText(action->Name(), name))
            return action;
    return nullptr;
}

// Lets one command reuse another by name, as Save does with Save As. An unknown name is ignored.
void TVelmaraxMainWin::RunAction(const std::string& name)
{
    if (TIDEAction* action = Action(name))
        action->Execute();
}

TSceneWindow* TVelmaraxMainWin::Scene() const
{
    return SceneWindow();
}

// There are two levels: the project's World() holds the script and time events engines, and that
// object's own World() is the TWorld with the camera, cadencer, libraries and selection. This
// returns the inner one, or null when there is no project or the project has no world.
TWorld* TVelmaraxMainWin::LiveWorld() const
{
    if (vVelmarProject == nullptr || vVelmarProject->World() == nullptr)
        return nullptr;
    return vVelmarProject->World()->World();
}

// Registers the commands under the names that the tool bars, menus and enablement code use. It
// runs in the constructor, before any project or engine exists, so the lambdas must fetch those
// when they run and not capture them here.
void TVelmaraxMainWin::BuildActions()
{
    // The three lists group the actions by purpose. Membership in ActionsFor3DEngine matters to
    // the code as well: EngineAction uses it to tell engine numbers from other tags.
    ActionsForMenu = new TActionList(this);
    ActionsForMenu->SetName("ActionsForMenu");
    ActionsFor3DEngine = new TActionList(this);
    ActionsFor3DEngine->SetName("ActionsFor3DEngine");
    ActionListForSelObj = new TActionList(this);
    ActionListForSelObj->SetName("ActionListForSelObj");
    TActionList* m = ActionsForMenu;
    // Makes a handler that opens a registered IDE window on an object. obj is a callable,
    // evaluated at the click, so the window gets the current world's object and not the one
    // present at registration. The name is kept as a bare pointer, so pass a string literal.
    auto show = [](const char* name, auto obj) {
        return [name, obj](TObject*) { ShowIDEForm(name, obj(), nullptr, "", -1); };
    };
    auto nil = [] { return static_cast<TPersistent*>(nullptr); };
    // Yields null without a project or world; the window is then opened with no object.
    auto scriptEngine = []() -> TPersistent* {
        return vVelmarProject != nullptr && vVelmarProject->World() != nullptr
                   ? static_cast<TPersistent*>(vVelmarProject->World()->ScriptEngine())
                   : nullptr;
    };
    auto timeEngine = []() -> TPersistent* {
        return vVelmarProject != nullptr && vVelmarProject->World() != nullptr
                   ? static_cast<TPersistent*>(vVelmarProject->World()->TimeEventsEngine())
                   : nullptr;
    };
    // Wraps a function that needs the live world. The world is looked up at each click, and
    // without one the command does nothing, so the wrapped functions need no null test of their
    // own.
    auto onWorld = [this](auto f) {
        return [this, f](TObject*) {
            if (TWorld* w = LiveWorld())
                f(w);
        };
    };
    // The same for the IDE engine. vIDEEngine is read at the click because FormShow creates the
    // engine long after these actions are registered.
    auto onEngine = [](auto f) {
        return [f](TObject*) {
            if (vIDEEngine != nullptr)
                f(vIDEEngine);
        };
    };
    // Null without a scene window, and possibly null with one, so each user tests the result.
    auto camera = [this]() -> TGLCamera* { return Scene() != nullptr ? Scene()->SceneViewer()->GetCamera() : nullptr; };
    // The same engine as timeEngine above but with its own type, because onTime calls its methods
    // where show wants a TPersistent.
    auto timeEvents = []() -> TTimeEventsEngine* {
        return vVelmarProject != nullptr && vVelmarProject->World() != nullptr
                   ? vVelmarProject->World()->TimeEventsEngine()
                   : nullptr;
    };

    // ---- Files ----
    AddAction(m, "ActionFileNewProject", "New Project", "Ctrl+N", 0, [this](TObject*) {
        // The question comes before anything is touched: on Cancel, or when a wanted save did not
        // happen, the old project stays as it is.
        if (!AskSaveProject(1) || vVelmarProject == nullptr)
            return;
        vVelmarProject->Clear();
        // Stops the cadencer of the emptied project before the starting objects are built.
        if (TWorld* w = LiveWorld())
            w->Cadencer()->SetEnabled(false);
        ResetForNewWorld();
    });
    // Four commands share this handler and differ only in their tag, which becomes the run option.
    // Going by the captions, 1 leaves out the first scenario, 2 the time events, and 3, which is 1
    // + 2, both.
    auto openProject = [this](TObject* s) { OpenProjectExecute(s); };
    AddAction(m, "ActionFileOpenProject", "Open Project", "Ctrl+O", 0, openProject);
    AddAction(m, "ActionFileOpenPrjNoScen", "With NOT Run First Scenario", "", 1, openProject);
    AddAction(m, "ActionFileOpenPrjNoTime", "With NOT Activate TimeEvents", "", 2, openProject);
    AddAction(m, "ActionFileOpenNoScenNoTime", "With No Scenario No TimeEvents", "", 3, openProject);
    AddAction(m, "ActionFileSaveProject", "Save Project", "Ctrl+S", 0, [this](TObject*) {
        if (vVelmarProject == nullptr)
            return;
        // A project that has not been given a full path goes to Save As, which sets the name and
        // then runs this action again.
        if (HasFolderAndExtension(vVelmarProject->FileName()))
            SaveProject(vVelmarProject->FileName());
        else
            RunAction("ActionFileSaveProjectAs");
    });
    AddAction(m, "ActionFileSaveProjectAs", "Save Project As..", "", 0, [this](TObject*) {
        TProgramModule* module = ProgramModule();
        TProgramSettings* settings = GetProgramSettings();
        if (module == nullptr || vVelmarProject == nullptr)
            return;
        // The dialog is shared with other commands, so folder, filter, extension and name are set
        // before each use; a value left out would be the previous user's.
        TSaveDialog* dialog = module->GenSaveDialog1;
        dialog->SetInitialDir(settings != nullptr ? settings->DirForProjects : std::string());
        dialog->SetFilter(kProjectFilter);
        dialog->SetDefaultExt("VPJ");
        dialog->SetFileName(ExtractFileName(vVelmarProject->FileName()));
        // Leaving here on cancel keeps the old file name and leaves vProjectChanged as it was,
        // which is how AskSaveProject notices that nothing was saved.
        if (!dialog->Execute())
            return;
        // The name must be set first: the Save action reads it back and, finding folder and
        // extension, writes the file. A name lacking either would lead back to this dialog.
        vVelmarProject->SetFileName(dialog->FileName());
        RunAction("ActionFileSaveProject");
    });
    // Works like the project commands above: one handler, with the tag as the run option for the
    // world being loaded.
    auto loadWorld = [this](TObject* s) { LoadWorldExecute(s); };
    AddAction(m, "ActionFileLoadWorld", "Load Editing World From File", "", 0, loadWorld);
    AddAction(m, "ActionFileLoadWorldNoScen", "With NOT Run First Scenarion", "", 1, loadWorld);
    AddAction(m, "ActionFileLoadWorldNoTime", "With NOT Activate TimeEvents", "", 2, loadWorld);
    AddAction(m, "ActionFileLoadWorldNoScenNoTime", "With NO Scenario NO TimesEvents", "", 3, loadWorld);
    // Writes only the current world, under its own file name and folder setting; the project's
    // file name is not changed here.
    AddAction(m, "ActionFileSaveWorld", "Save Editing World to File", "", 0, [](TObject*) {
        TProgramModule* module = ProgramModule();
        TProgramSettings* settings = GetProgramSettings();
        if (module == nullptr || vVelmarProject == nullptr || vVelmarProject->World() == nullptr)
            return;
        TSaveDialog* dialog = module->GenSaveDialog1;
        dialog->SetInitialDir(settings != nullptr ? settings->WorldsFolder : std::string());
        dialog->SetFilter(kWorldFilter);
        dialog->SetDefaultExt("VWF");
        dialog->SetFileName(ExtractFileName(vVelmarProject->World()->FileName));
        if (!dialog->Execute())
            return;
        Screen()->SetCursor(crHourGlass);
        vVelmarProject->World()->SaveToFile(dialog->FileName());
        Screen()->SetCursor(crDefault);
    });
    AddAction(m, "ActionFileLoadSceneAll", "Load Scene from file", "", 0,
              onEngine([](TIDEEngine* e) { e->LoadSceneWithDialog(0); }));
    AddAction(m, "ActionFileLoadSceneGls", "Load Scene from GLStage File  (*.Gls)", "", 0,
              onEngine([](TIDEEngine* e) { e->LoadSceneWithDialog(1); }));
    AddAction(m, "ActionFileLoadSceneGlt", "Load Scene from GLStage Text File  (*.Glt)", "", 0,
              onEngine([](TIDEEngine* e) { e->LoadSceneWithDialog(2); }));
    AddAction(m, "ActionFileSaveSceneGls", "Save Scene to GLStage File  (*.Gls)", "", 0, onEngine([](TIDEEngine* e) {
                  // Proposes the project's name without folder or extension, so "C:\Work\Town.VPJ"
                  // gives "Town".
                  if (ProgramModule() != nullptr && vVelmarProject != nullptr)
                      ProgramModule()->SaveDialogForScene->SetFileName(
                          ChangeFileExt(ExtractFileName(vVelmarProject->FileName()), ""));
                  e->SaveSceneWithDialog(1);
              }));
    AddAction(m, "ActionFileSaveSceneGlt", "Save Scene to GLStage Text File  (*.Glt)", "", 0,
              onEngine([](TIDEEngine* e) { e->SaveSceneWithDialog(2); }));
    AddAction(m, "ActionFileLoadTexturesToLib", "Textures Files  to Material Library", "", 0,
              onEngine([](TIDEEngine* e) { e->LoadTexturesToLibrary(); }));
    AddAction(m, "ActionFileLoadSoundFilesToLib", "Sounds Files to Sound Library", "", 0,
              onEngine([](TIDEEngine* e) { e->LoadSoundFilesToLibrary(); }));
    AddAction(m, "ActionFileLoadALLFreeFormToLib", "FreeForm Files to FreeForm Library", "", 0,
              onEngine([](TIDEEngine* e) { e->LoadFreeFormFiles(0, true); }));
    AddAction(m, "ActionFileLoadALLActorToLib", "Actors Files to Actors Library", "", 0,
              onEngine([](TIDEEngine* e) { e->LoadActorFiles(0, true); }));
    AddAction(m, "ActionFileLoadFilesToLib", "Any File to Files library", "", 0,
              onEngine([](TIDEEngine* e) { e->LoadFilesToFilesLibrary(); }));
    AddAction(m, "ActionFileLoadObjectFromFile", "Load Object From File(s)", "", 0,
              onEngine([](TIDEEngine* e) { e->LoadObjectsFromFiles(); }));
    // The loop number is also the argument that tells the one editor what to build: 0 executable,
    // 1 screen saver, 2 presentation. Both name tables must keep that order. UpdateBuilderActions
    // decides whether the three are enabled.
    for (int32_t kind = 0; kind < 3; ++kind) {
        static const char* const names[] = {"ActionFileBuilderForExecutable", "ActionFileBuilderForScreenSaver",
                                            "ActionFileBuilderForPresentation"};
        static const char* const captions[] = {"Create Executable From Project....",
                                               "Create ScreenSaver From Project...",
                                               "Create Presentation From Project..."};
        AddAction(m, names[kind], captions[kind], "", 0,
                  [kind](TObject*) { ShowIDEForm("VelmaraxExecutablesEditor", nullptr, nullptr, "", kind); });
    }
    AddAction(m, "ActionFileInsertALLTFreeform", "Insert Freeform file (all suppored)", "", 0, nullptr);
    AddAction(m, "ActionFileInsertALLTActor", "Insert Actor File (all Supported)", "", 0, nullptr);

    // ---- Dialogs ----
    AddAction(m, "ActionViewProjectExplorer", "Project Explorer", "Ctrl+W", 0,
              [](TObject*) { ShowInProjectExplorer(nullptr, true); });
    AddAction(m, "ActionViewScriptEditor", "Script Editor", "", 0, show("ScriptEditor", nil));
    AddAction(m, "ActionViewSDKExplorer", "Scripter API Explorer", "", 0, show("ScriptAPIExplorer", nil));
    // MsgOnWorldAfterChange runs this action again while the manager is visible, which gives the
    // window the script engine of the current world.
    AddAction(m, "ActionViewEventsManager", "Scripter Events Manager", "", 0,
              show("ScriptEventsManager", scriptEngine));
    // Also run again by MsgOnWorldAfterChange when the editor is open, for the same reason as the
    // events manager.
    AddAction(m, "ActionViewTimeMapEditor", "Time Events Editor", "", 0, show("VelmaraxTimeEventsEditor", timeEngine));
    // Opens on whatever is selected at the click; with no world the object passed is null.
    AddAction(m, "ActionViewStructureEditor", "Structure Editor", "", 0, show("GlStructureEditor", [this] {
                  TWorld* w = LiveWorld();
                  return static_cast<TPersistent*>(w != nullptr ? w->SelectedObject() : nullptr);
              }));
    AddAction(m, "ActionViewGUILayoutEditor", "GUI Layout Editor", "", 0, show("GUILayoutEditor", nil));
    AddAction(m, "ActionViewBitmapFontEditor", "Bitmap Font Editor", "", 0, show("DlgBitmapFontEditor", nil));
    AddAction(m, "ActionViewMidiMakerEditor", "MidiMaker Engine Editor", "", 0, show("MidiMakeEngineEditor", [this] {
                  TWorld* w = LiveWorld();
                  return static_cast<TPersistent*>(w != nullptr ? w->MidiMakeEngine() : nullptr);
              }));
    AddAction(m, "ActionViewTextToSpeachEditor", "TextToSpeach Engine Editor", "", 0,
              show("SpeechEngineEditor", [this] {
                  TWorld* w = LiveWorld();
                  return static_cast<TPersistent*>(w != nullptr ? w->TextToSpeechEngine() : nullptr);
              }));
    AddAction(m, "ActionViewImageEditor", "Image Editor", "", 0, show("VelmaraxImageEditor", nil));
    // Uses onWorld and not show, since it passes a collection inside the world's library together
    // with the property name "Materials", and there is nothing to edit without a world.
    AddAction(m, "ActionViewMaterialLibraryEditor", "MaterialLibrary Editor", "", 0, onWorld([](TWorld* w) {
                  ShowIDEForm("GLLibMaterialsEditor", w->MaterialLibrary()->Materials(), nullptr, "Materials", -1);
              }));
    AddAction(m, "ActionViewDlgCupture", "Capture Scene", "", 0, show("DlgCapture", [this] {
                  return static_cast<TPersistent*>(Scene() != nullptr ? Scene()->SceneViewer() : nullptr);
              }));
    AddAction(m, "ActionViewDlgAviRecorder", "Avi Recorder ", "", 0,
              show("DlgAviRecorder", [] { return static_cast<TPersistent*>(vIDEEngine); }));
    // Needs the scene viewer's buffer, so it does nothing while there is no scene window.
    AddAction(m, "ActionViewOpenGLInfo", "OpenGL Hardware Information ", "", 0, [this](TObject*) {
        if (Scene() != nullptr)
            InvokeInfoForm(Scene()->SceneViewer()->Buffer(), false);
    });
    AddAction(m, "ActionViewKernelDebugger", "Kernel Debugger", "", 0, show("VelmaraxKernelDebugger", nil));
    AddAction(m, "ActionViewIDESettings", "IDE Settings....", "", 0,
              [](TObject*) { ShowIDEForm("IDESettings", nullptr, nullptr, "", 0); });
    // Both calls after the clearing are needed: the Paste of the selected object is enabled in
    // MsgOnSelectedObjChange, and the Paste of a world in UpdateWorldActions.
    AddAction(m, "ActionIDEClearClipboard", "Clear Clipboard", "", 0, [this](TObject*) {
        if (TProgramSettings* settings = GetProgramSettings())
            settings->Clipboard()->Clear();
        MsgOnSelectedObjChange(this);
        UpdateWorldActions();
    });
    // Refresh is the world-changed handler run by hand, so it also closes the IDE editors and
    // re-reads the camera and clipboard states.
    AddAction(m, "ActionIDERefresh", "Refresh", "", 0, [this](TObject*) { MsgOnWorldAfterChange(this); });

    // ---- Scripts and time events ----
    AddAction(m, "ActionFirstScriptEdit", "Edit FirstScript", "", 0, show("ScriptEditor", scriptEngine));
    AddAction(m, "ActionFirstScriptRun", "Run FirstScript", "", 0, [](TObject*) {
        if (vVelmarProject != nullptr && vVelmarProject->World() != nullptr)
            vVelmarProject->World()->ScriptEngine()->RunFirstScript();
    });
    AddAction(m, "ActionFirstScriptClear", "Clear FirstScript", "", 0, [](TObject*) {
        if (vVelmarProject == nullptr || vVelmarProject->World() == nullptr)
            return;
        // An open script editor is cleared together with the stored script, so that it is not left
        // with the old text.
        if (TCommonIDEForm* editor = FindIDEForm("ScriptEditor", nullptr))
            editor->ClearAll();
        vVelmarProject->World()->ScriptEngine()->FirstScript.clear();
        MessageDlg("Current World FirstScript was Clear", mtInformation, {mbOK});
    });
    AddAction(m, "ActionScriptClearAllEvents", "Clear All Scripter Events", "", 0, [scriptEngine](TObject*) {
        if (vVelmarProject == nullptr || vVelmarProject->World() == nullptr)
            return;
        vVelmarProject->World()->ScriptEngine()->EventsDeleteAll();
        // A visible manager is opened again on the same engine after the deletion so that it takes
        // up the emptied list. A hidden one is left hidden.
        if (IsIDEFormVisible("ScriptEventsManager", nullptr))
            ShowIDEForm("ScriptEventsManager", scriptEngine(), nullptr, "", -1);
        MessageDlg("All ScriptEngine Events was Deleted from current World", mtInformation, {mbOK});
    });
    // The onWorld pattern for the time events engine, which belongs to the project's world object
    // and not to the TWorld that LiveWorld returns.
    auto onTime = [timeEvents](auto f) {
        return [timeEvents, f](TObject*) {
            if (TTimeEventsEngine* t = timeEvents())
                f(t);
        };
    };
    // Only the engine is switched. The check mark follows in MsgOnTimeEventsEngineChange, so it is
    // also right when something else starts or pauses the engine.
    AddAction(m, "ActionTimeEngineStartStop", "Time Events Engine Start/Stop", "", 0,
              onTime([](TTimeEventsEngine* t) { t->SetEnabled(!t->Enabled()); }));
    AddAction(m, "ActionTimeEngineStart", "Start", "", 0, onTime([](TTimeEventsEngine* t) { t->SetEnabled(true); }));
    AddAction(m, "ActionTimeEnginePause", "Pause", "", 0, onTime([](TTimeEventsEngine* t) { t->SetEnabled(false); }));
    AddAction(m, "ActionTimeEngineGoAtStart", "Go at Zero Time (time=0)", "", 0,
              onTime([](TTimeEventsEngine* t) { t->GotoBegin(); }));
    // The events are deleted before a visible editor is opened again on the engine, so it shows
    // the list as it is after the clearing.
    AddAction(m, "ActionSceneTimeEngineClear", "Clear All Time Events", "", 0, onTime([](TTimeEventsEngine* t) {
                  t->ClearEvents();
                  if (IsIDEFormVisible("VelmaraxTimeEventsEditor", nullptr))
                      ShowIDEForm("VelmaraxTimeEventsEditor", t, nullptr, "", -1);
                  MessageDlg("All TimeEvents was Deleted from World", mtInformation, {mbOK});
              }));

    // ---- Engines ----
    AddAction(m, "ActionCadencerEnableDisable", "Set Cadencer Enable/Disable", "", 0,
              onWorld([](TWorld* w) { w->Cadencer()->SetEnabled(!w->Cadencer()->Enabled()); }));
    AddAction(m, "ActionCadencerEnable", "Enable", "", 0, onWorld([](TWorld* w) { w->Cadencer()->SetEnabled(true); }));
    AddAction(m, "ActionCadencerDisable", "Disable", "", 0,
              onWorld([](TWorld* w) { w->Cadencer()->SetEnabled(false); }));
    // As with the cadencer and the sound engine, the check mark is left to MsgOnEngineStateChange,
    // which reads the real state from the engine.
    AddAction(m, "ActionPhysicsEngineStartStop", "Set Physics Engine Active/Deactive", "", 0,
              onWorld([](TWorld* w) { w->PhysicsEngine()->SetActive(!w->PhysicsEngine()->Active()); }));
    AddAction(m, "ActionPhysicsEngineStart", "Activate", "", 0,
              onWorld([](TWorld* w) { w->PhysicsEngine()->SetActive(true); }));
    AddAction(m, "ActionPhysicsEngineStop", "DeActivate", "", 0,
              onWorld([](TWorld* w) { w->PhysicsEngine()->SetActive(false); }));
    AddAction(m, "ActionSoundEngineMuteUnMute", "Sound Engine Mute", "", 0,
              onWorld([](TWorld* w) { w->SoundEngine()->SetMute(!w->SoundEngine()->Mute()); }));
    AddAction(m, "ActionSoundEngineMute", "Mute", "", 0, onWorld([](TWorld* w) { w->SoundEngine()->SetMute(true); }));
    AddAction(m, "ActionSoundEngineUnMute", "UnMute", "", 0,
              onWorld([](TWorld* w) { w->SoundEngine()->SetMute(false); }));
    // One row per command: whether it starts or stops, then whether it covers cameras and objects.
    // "Stop Cameras Movements" is {false, true, false} and ends up as StopAllMovements(true,
    // false).
    const struct {
        const char* Name;
        const char* Caption;
        bool Start;
        bool Cameras;
        bool Objects;
    } movements[] = {
        {"ActionSceneMovementsStartAll", "Start All Movements", true, true, true},
        {"ActionSceneMovementsStopAll", "Stop All Movements", false, true, true},
        {"ActionSceneMovementsStartCameras", "Start Cameras Movements", true, true, false},
        {"ActionSceneMovementsStopCameras", "Stop Cameras Movements", false, true, false},
        {"ActionSceneMovementsStartObjects", "Start Objects Movements", true, false, true},
        {"ActionSceneMovementsStopObjects", "Stop Objects Movements", false, false, true},
    };
    for (const auto& row : movements) {
        // Copies for the lambda to capture by value. The table is local to this method, so a
        // reference to row would dangle by the time the command is clicked.
        const bool start = row.Start, cameras = row.Cameras, objects = row.Objects;
        AddAction(m, row.Name, row.Caption, "", 0, onTime([start, cameras, objects](TTimeEventsEngine* t) {
                      if (start)
                          t->StartAllMovements(cameras, objects);
                      else
                          t->StopAllMovements(cameras, objects);
                  }));
    }
    // The argument chooses between the two commands: false changes the colour, true goes back to
    // the default, which start-up and ResetForNewWorld also use.
    AddAction(m, "ActionSceneSetBackgroundColor", "Change Scene Background Color", "", 0,
              onEngine([](TIDEEngine* e) { e->SetSceneBackgroundColor(false); }));
    AddAction(m, "ActionSceneSetDefaultColor", "Set Default color to Scene Background", "", 0,
              onEngine([](TIDEEngine* e) { e->SetSceneBackgroundColor(true); }));

    // ---- Worlds ----
    AddAction(m, "ActionWorldNew", "Insert New World", "", 0, [this](TObject*) {
        if (vVelmarProject == nullptr)
            return;
        // ResetForNewWorld clears and fills the project's current world, so it may run only after
        // the new world has been added.
        vVelmarProject->AddNewWorld();
        ResetForNewWorld();
    });
    AddAction(m, "ActionWorldDeleteCurrent", "Delete Working World", "", 0, [](TObject*) {
        if (vVelmarProject == nullptr)
            return;
        // Keeps the rule that a project has at least one world: with a count of 1 the command ends
        // in a warning and deletes nothing.
        if (vVelmarProject->WorldsCount() < 2) {
            MessageDlg("Velmarax Project must have at least one World...\rIDE, Cancel \"Delete world\" Command..",
                       mtWarning, {mbOK});
            return;
        }
        vVelmarProject->DeleteWorld(vVelmarProject->CurrentWorld());
    });
    // The range is kept by UpdateWorldActions, which disables this action at index 0 and its
    // counterpart at the last index.
    AddAction(m, "ActionWorldGotoPrevious", "Go to Previous World", "", 0, [](TObject*) {
        if (vVelmarProject != nullptr)
            vVelmarProject->SwitchToWorld(vVelmarProject->CurrentWorld() - 1);
    });
    AddAction(m, "ActionWorldGotoNext", "Go to Next World", "", 0, [](TObject*) {
        if (vVelmarProject != nullptr)
            vVelmarProject->SwitchToWorld(vVelmarProject->CurrentWorld() + 1);
    });
    AddAction(m, "ActionWorldSceneClear", "Clear Scene", "", 0, onWorld([](TWorld* w) { w->SceneClear(); }));
    // UpdateWorldActions follows because copying can make a paste possible, and nothing else here
    // would enable the Paste action.
    AddAction(m, "ActionWorldCopy", "Copy World to Clipboard", "", 0, [this](TObject*) {
        TProgramSettings* settings = GetProgramSettings();
        if (settings != nullptr && vVelmarProject != nullptr && vVelmarProject->World() != nullptr)
            settings->Clipboard()->Copy(vVelmarProject->World());
        UpdateWorldActions();
    });
    AddAction(m, "ActionWorldPaste", "Paste World From Clipboard", "", 0, [this](TObject*) {
        TProgramSettings* settings = GetProgramSettings();
        if (settings == nullptr || vVelmarProject == nullptr || vVelmarProject->World() == nullptr)
            return;
        // The paste replaces the world's content, so it is framed by the two handlers: the first
        // drops the selection while the old objects still exist, the second refreshes the windows
        // and closes editors afterwards.
        MsgOnWorldBeforeChange(this);
        settings->Clipboard()->Paste(vVelmarProject->World());
        MsgOnWorldAfterChange(this);
    });

    // ---- Main camera ----
    AddAction(m, "ActionCameraDistancePlus", "Camera Distance from target +", "", 0, [camera](TObject*) {
        // Plus multiplies the distance by 1.02 squared, 1.0404; Minus uses the power -2, about
        // 0.9612. The factors are reciprocals, so one step out and one step in return to the
        // starting distance, apart from rounding.
        if (TGLCamera* c = camera())
            c->AdjustDistanceToTarget(static_cast<float>(std::pow(1.02, 2)));
    });
    AddAction(m, "ActionCameraDistanceMinus", "Camera Distance from target -", "", 0, [camera](TObject*) {
        if (TGLCamera* c = camera())
            c->AdjustDistanceToTarget(static_cast<float>(std::pow(1.02, -2)));
    });
    AddAction(m, "ActionCameraScalePlus", "Camera Scale +", "", 0, [camera](TObject*) {
        if (TGLCamera* c = camera())
            c->SetSceneScale(c->SceneScale() + 1);
    });
    AddAction(m, "ActionCameraScaleMinus", "Camera Scale -", "", 0, [camera](TObject*) {
        // Steps down by 1 only while the scale is above 1: from 3 it goes to 2 and then 1, where
        // further clicks do nothing.
        if (TGLCamera* c = camera(); c != nullptr && c->SceneScale() > 1)
            c->SetSceneScale(c->SceneScale() - 1);
    });
    AddAction(m, "ActionCameraScaleZero", "Camera Scale = 1", "", 0, [camera](TObject*) {
        if (TGLCamera* c = camera())
            c->SetSceneScale(1);
    });
    AddAction(m, "ActionCameraZoomToViewALL", "Zoom Camera to see the whole Scene", "", 0,
              onWorld([](TWorld* w) { w->SceneZoomToViewAll(); }));
    AddAction(m, "ActionCameraLookToCenter", "Show the Center of Scene", "", 0, [camera](TObject*) {
        TGLCamera* c = camera();
        if (c == nullptr)
            return;
        // A camera with a target takes its viewing direction from it, so the command explains this
        // and stops instead of turning the camera.
        if (c->TargetObject() != nullptr) {
            MessageDlg("Main Camera has Target Object\rCan NOT Show then Center of Scene", mtInformation, {mbOK});
            return;
        }
        // The fourth component, 1, marks the vector as a point, here the origin. Passing the
        // camera's own up vector keeps its present roll.
        c->PointTo(TVector{0, 0, 0, 1}, c->Up()->AsVector());
    });
    AddAction(m, "ActionCameraExlpore", "Exlpore Main Camera", "", 0, [camera](TObject*) {
        if (TGLCamera* c = camera())
            ShowInProjectExplorer(c, true);
    });

    // ---- The selected object ----
    TActionList* s = ActionListForSelObj;
    // Looks up the selection at the click and returns null when there is none. It is used inside
    // onWorld and onEngine, so the receiving calls may be given a null object.
    auto selected = [this]() -> TGLBaseSceneObject* {
        TWorld* w = LiveWorld();
        return w != nullptr ? w->SelectedObject() : nullptr;
    };
    AddAction(s, "ActionSelObject_Explore", "Explore", "", 0, onEngine([](TIDEEngine* e) { e->SelObjExplore(); }));
    AddAction(s, "ActionSelObject_StructureChange", "Force Structure Change", "", 0,
              onEngine([](TIDEEngine* e) { e->SelObjStructureChange(); }));
    AddAction(s, "ActionSelObject_EditPosition", "Edit Position", "", 0,
              onEngine([](TIDEEngine* e) { e->SelObjEditPosition(); }));
    AddAction(s, "ActionSelObject_EditRotation", "Edit Rotation", "", 0,
              onEngine([](TIDEEngine* e) { e->SelObjEditRotation(); }));
    AddAction(s, "ActionSelObject_EditScale", "Edit Scale", "", 0,
              onEngine([](TIDEEngine* e) { e->SelObjEditScale(); }));
    AddAction(s, "ActionSelObject_EditTexture", "Edit Texture", "", 0,
              onEngine([](TIDEEngine* e) { e->SelObjEditTexture(); }));
    AddAction(s, "ActionSelObject_EditMaterial", "Edit Material", "", 0,
              onEngine([](TIDEEngine* e) { e->SelObjEditMaterial(); }));
    AddAction(s, "ActionSelObject_EditEffects", "Edit Effects", "", 0,
              onEngine([](TIDEEngine* e) { e->SelObjEditEffects(); }));
    AddAction(s, "ActionSelObject_EditBehaviours", "Edit Behaviours", "", 0,
              onEngine([](TIDEEngine* e) { e->SelObjEditBehaviours(); }));
    AddAction(s, "ActionSelObject_Delete", "Delete", "", 0,
              onWorld([selected](TWorld* w) { w->Obj_DeleteWithDialog(selected()); }));
    AddAction(s, "ActionSelObject_Cut", "Cut", "", 0, onWorld([selected](TWorld* w) { w->Obj_Cut(selected()); }));
    AddAction(s, "ActionSelObject_Copy", "Copy  to ClipBoard", "", 0,
              onWorld([selected](TWorld* w) { w->Obj_Copy(selected()); }));
    AddAction(s, "ActionSelObject_Paste", "Paste a Child from ClipBoard", "", 0,
              onWorld([selected](TWorld* w) { w->Obj_Paste(selected()); }));
    AddAction(s, "ActionSelObject_SaveToFile", "Save to File", "", 0,
              onEngine([](TIDEEngine* e) { e->SelObjSaveToFile(); }));
    AddAction(s, "ActionSelObject_SetAsTarget", "Set As Main Camera Target", "Ctrl+T", 0,
              onEngine([](TIDEEngine* e) { e->SelObjSetAsTarget(); }));
    AddAction(s, "ActionSelObject_SetAsMainCamera", "Set As Main Camera", "", 0,
              onWorld([selected](TWorld* w) { w->Obj_SetAsMainCamera(selected()); }));
    AddAction(s, "ActionSelObject_CreateView", "Create a View for this Camera", "", 0,
              onEngine([](TIDEEngine* e) { e->SelObjCreateView(); }));
    // Goes through the Dialogs command, so both entries open the same editor on the same selected
    // object.
    AddAction(s, "ActionSelObject_EditStructure", "Edit Structure", "", 0,
              [this](TObject*) { RunAction("ActionViewStructureEditor"); });
    AddAction(s, "ActionSelObject_LoadMeshFromFile", "Load Mesh Object From File", "", 0,
              onEngine([selected](TIDEEngine* e) { e->LoadMeshFromFile(selected()); }));
    AddAction(s, "ActionSelObject_SaveMeshToFile", "Save Mesh Object to File", "", 0,
              onEngine([selected](TIDEEngine* e) {
                  // Only a mesh can be saved this way. A dynamic_cast of null gives null, so an
                  // empty selection is filtered out by the same test.
                  if (TGLBaseSceneObject* obj = selected(); dynamic_cast<TGLBaseMesh*>(obj) != nullptr)
                      e->SaveMeshToFile(obj);
              }));
    AddAction(s, "ActionSelObject_Help", "Help", "", 0, onEngine([](TIDEEngine* e) { e->SelObjHelp(); }));

    // ---- The engines in the explorer ----
    const std::pair<int32_t, std::pair<const char*, const char*>> engines[] = {
        {0, {"ActionSetupSceneViewer", "Main Scene Viewer"}},
        {2, {"ActionSetupMaterialLibrary", "Materials Library"}},
        {3, {"ActionSetupSoundLibrary", "Sounds Library"}},
        {4, {"ActionSetupFilesLibrary", "Files Library"}},
        {5, {"ActionSetupCadencer", "Cadencer"}},
        {6, {"ActionSetupSoundEngine", "Sound Engine"}},
        {7, {"ActionSetupProjTimeEngine", "Time Events Engine"}},
        {8, {"ActionSetupJoystickDevice", "Joystick Device"}},
        {14, {"ActionSetupMidiMakeEngine", "Midi Make Engine"}},
        {16, {"ActionSetupBitmapFont", "Bitmap Font"}},
        {23, {"ActionSetupFreeFormsLibrary", "FreeForms Library"}},
        {24, {"ActionSetupActorsLibrary", "Actors Library"}},
        {25, {"ActionSetupScenarioEngine", "Scenario Engine"}},
        {26, {"ActionSetupWindowsBitmapFont", "Windows Bitmap Font"}},
        {27, {"ActionSetupGuiLayout", "GuiLayout"}},
        {28, {"ActionSetupPhysicsEngine", "Physics Engine"}},
        {29, {"ActionSetupTextToSpeechEngine", "Text To Speech Engine"}},
        {32, {"ActionSetupMouseDevice", "Mouse Device"}},
        {33, {"ActionSetupKeyboardDevice", "Keyboard Device"}},
        {34, {"ActionSetupEffectsEngine", "Effects Engine"}},
    };
    // The tag is the number GeneralEnginesExploreClick switches on and EngineAction searches for.
    // An entry added to the table needs a case in that switch before its click does anything.
    for (const auto& [tag, row] : engines)
        AddAction(ActionsFor3DEngine, row.first, row.second, "", tag,
                  [this](TObject* sender) { GeneralEnginesExploreClick(sender); });
}

// Builds the bars from a table of action names, then adds the close button and the two world
// drop-downs by hand. Needs BuildActions to have run.
void TVelmaraxMainWin::BuildToolBars()
{
    MainWinControlBar = new TControlBar(this);
    MainWinControlBar->SetName("MainWinControlBar");
    MainWinControlBar->SetParent(this);
    MainWinControlBar->SetAlign(alTop);
    MainWinControlBar->SetAutoSize(true);
    // Each row holds the address of the member that receives the bar, the bar's name and its
    // actions in button order. The names must be registered in BuildActions.
    const std::pair<TToolBar**, std::pair<const char*, std::vector<const char*>>> bars[] = {
        {&ToolBarForProject,
         {"ToolBarForProject",
          {"ActionFileNewProject", "ActionFileOpenProject", "ActionFileSaveProject", "ActionWorldNew"}}},
        {&ToolBarForIDEDialogs,
         {"ToolBarForIDEDialogs",
          {"ActionViewProjectExplorer", "ActionViewTimeMapEditor", "ActionViewScriptEditor", "ActionViewImageEditor",
           "ActionViewKernelDebugger"}}},
        {&ToolBarForWorkingWorld,
         {"ToolBarForWorkingWorld",
          {"ActionWorldSceneClear", "ActionWorldCopy", "ActionWorldPaste", "ActionSceneSetBackgroundColor"}}},
        {&ToolBarForSelObject,
         {"ToolBarForSelObject",
          {"ActionSelObject_Explore", "ActionSelObject_Delete", "ActionSelObject_Copy", "ActionSelObject_Paste",
           "ActionSelObject_SetAsTarget"}}},
        {&ToolBarForScripter, {"ToolBarForScripter", {"ActionFirstScriptEdit", "ActionFirstScriptRun"}}},
        {&ToolBarForMainCamera,
         {"ToolBarForMainCamera",
          {"ActionCameraDistancePlus", "ActionCameraDistanceMinus", "ActionCameraScalePlus", "ActionCameraScaleMinus",
           "ActionCameraZoomToViewALL"}}},
        {&ToolBarForEngines,
         {"ToolBarForEngines",
          {"ActionCadencerEnableDisable", "ActionPhysicsEngineStartStop", "ActionSoundEngineMuteUnMute",
           "ActionTimeEngineStartStop"}}},
    };
    int32_t top = 0;
    for (const auto& [member, row] : bars) {
        auto* bar = new TToolBar(this);
        bar->SetName(row.first);
        bar->SetParent(MainWinControlBar);
        bar->SetTop(top);
        // Puts each bar in a row of its own, 26 pixels apart: 0, 26, 52 and so on to 156 for the
        // seventh.
        top += 26;
        for (const char* name : row.second) {
            auto* button = new TToolButton(this);
            button->SetParent(bar);
            // Caption, hint, enabled state and click come from the action, so disabling the action
            // greys the button and the menu entries that share it.
            button->SetAction(Action(name));
        }
        *member = bar;
    }
    // The project bar's close button, and the two world drop-downs.
    auto* close = new TToolButton(this);
    close->SetName("ToolButtonClose");
    close->SetParent(ToolBarForProject);
    // The tag sends the click to the closing branch of GeneralMenuClick, the same one the Files
    // menu's last entry uses.
    close->SetTag(1012);
    close->SetHint("Close Velmarax...");
    close->OnClick = MakeMethod<&TVelmaraxMainWin::GeneralMenuClick>(this);
    // Created empty. UpdateWorldActions fills this menu and the delete menu as soon as the project
    // has more than one world.
    PopupMenuForGotoWorld = new TPopupMenu(this);
    PopupMenuForGotoWorld->SetName("PopupMenuForGotoWorld");
    PopupMenuForDeleteWorld = new TPopupMenu(this);
    PopupMenuForDeleteWorld->SetName("PopupMenuForDeleteWorld");
    ToolButtonDeleteWorld = new TToolButton(this);
    ToolButtonDeleteWorld->SetName("ToolButtonDeleteWorld");
    ToolButtonDeleteWorld->SetParent(ToolBarForProject);
    ToolButtonDeleteWorld->SetStyle(tbsDropDown);
    ToolButtonDeleteWorld->SetHint("Delete World");
    ToolButtonDeleteWorld->SetDropdownMenu(PopupMenuForDeleteWorld);
    ToolButtonGotoWorld = new TToolButton(this);
    ToolButtonGotoWorld->SetName("ToolButtonGotoWorld");
    ToolButtonGotoWorld->SetParent(ToolBarForProject);
    ToolButtonGotoWorld->SetStyle(tbsDropDown);
    ToolButtonGotoWorld->SetHint("Go to world");
    ToolButtonGotoWorld->SetDropdownMenu(PopupMenuForGotoWorld);
}

// Builds the main menu and the three popup menus from lists of short text entries, which the fill
// lambda interprets. Needs the actions to exist, since entries refer to them by name.
void TVelmaraxMainWin::BuildMenus()
{
    MainMenu1 = new TMainMenu(this);
    MainMenu1->SetName("MainMenu1");
    // The one event shared by all "Caption|tag" items. MenuItemOfTag later recognises those items
    // by comparing against this same handler.
    const TNotifyEvent general = MakeMethod<&TVelmaraxMainWin::GeneralMenuClick>(this);
    // An entry: an action by name, "-" a line, "Caption|tag" a plain item, "Caption>" opens a submenu closed by
    // "<".
    auto fill = [this, &general](TMenuItem* top, std::initializer_list<const char*> entries) {
        // A stack of open menus, with the last one receiving new items. "Open Project...>" pushes
        // its item, the next three actions go under it, and "<" returns to the Files menu. Each
        // "<" must close a ">" of the same list, or the top menu itself would be popped.
        std::vector<TMenuItem*> parents{top};
        for (const char* entry : entries) {
            const std::string text = entry;
            // A closing mark makes no item, so it is handled before one is created.
            if (text == "<") {
                parents.pop_back();
                continue;
            }
            // The script tools' actions arrive with those tools.
            if (text.rfind("Action", 0) == 0 && Action(text) == nullptr)
                continue;
            auto* item = new TMenuItem(this);
            parents.back()->Add(item);
            if (text == "-") {
                item->SetCaption("-");
            } else if (text.back() == '>') {
                // The tests run in a fixed order: line, submenu, tagged item, action, plain
                // caption. A text that ends in ">" becomes a submenu even if it contains "|".
                // Entries must not be empty, because the last character is read.
                item->SetCaption(text.substr(0, text.size() - 1));
                parents.push_back(item);
            } else if (const size_t bar = text.find('|'); bar != std::string::npos) {
                // "Close Velmarax...|1012" becomes the caption "Close Velmarax..." and the tag
                // 1012. The part after the bar must be a number, as std::stoi throws otherwise.
                item->SetCaption(text.substr(0, bar));
                item->SetTag(std::stoi(text.substr(bar + 1)));
                item->SetOnClick(general);
            } else if (TIDEAction* action = Action(text)) {
                item->SetAction(action);
            } else {
                // A caption with neither action nor handler. The two "Insert ... From File"
                // entries of the Files menu are such items and get their submenus in FormShow.
                item->SetCaption(text);
            }
        }
    };
    auto menu = [this](const char* caption) {
        auto* item = new TMenuItem(this);
        item->SetCaption(caption);
        MainMenu1->Items()->Add(item);
        return item;
    };
    fill(menu("Files"), {"ActionFileNewProject",
                         "-",
                         "ActionFileOpenProject",
                         "Open Project...>",
                         "ActionFileOpenPrjNoScen",
                         "ActionFileOpenPrjNoTime",
                         "ActionFileOpenNoScenNoTime",
                         "<",
                         "ActionFileSaveProject",
                         "ActionFileSaveProjectAs",
                         "-",
                         "ActionFileLoadWorld",
                         "Load Editing World...>",
                         "ActionFileLoadWorldNoScen",
                         "ActionFileLoadWorldNoTime",
                         "ActionFileLoadWorldNoScenNoTime",
                         "<",
                         "ActionFileSaveWorld",
                         "-",
                         "Load/Save Scene... >",
                         "ActionFileLoadSceneAll",
                         "ActionFileLoadSceneGls",
                         "ActionFileLoadSceneGlt",
                         "-",
                         "ActionFileSaveSceneGls",
                         "ActionFileSaveSceneGlt",
                         "<",
                         "-",
                         "Insert Freeform Scene Object From File",
                         "Insert Actor Scene Object From File",
                         "-",
                         "ActionFileLoadObjectFromFile",
                         "ActionFileLoadScenario",
                         "ActionFileLoadExtension",
                         "-",
                         "Load to World  Libraries>",
                         "ActionFileLoadTexturesToLib",
                         "ActionFileLoadSoundFilesToLib",
                         "ActionFileLoadALLActorToLib",
                         "ActionFileLoadALLFreeFormToLib",
                         "ActionFileLoadFilesToLib",
                         "<",
                         "-",
                         "ActionFileBuilderForExecutable",
                         "ActionFileBuilderForScreenSaver",
                         "ActionFileBuilderForPresentation",
                         "-",
                         "Close Velmarax...|1012"});
    // Files was added first, so it is item 0; a menu placed before it would break this. The two
    // insert entries are then found by caption, which must match the text in the list above word
    // for word.
    TMenuItem* files = MainMenu1->Items()->Items(0);
    for (int i = 0; i < files->Count(); ++i) {
        if (files->Items(i)->Caption() == "Insert Freeform Scene Object From File")
            InsertFreeformFromFile = files->Items(i);
        if (files->Items(i)->Caption() == "Insert Actor Scene Object From File")
            InsertActorFromFile = files->Items(i);
    }
    TMenuItem* view = menu("View");
    // The View heading itself carries a tag and the shared handler: opening the menu runs case 90
    // of GeneralMenuClick, which sets the check marks just before they are seen.
    view->SetTag(90);
    view->SetOnClick(general);
    // Tags 91 to 97 must stay consecutive and in the order of the toolBars array in
    // GeneralMenuClick, which uses tag - 91 as the index.
    fill(view, {"View Scene Window|50", "View Tools Window|51", "-", "Set Scene Window Size", "ToolBars>",
                "View Project Toolbar|91", "View IDE Dialogs Toolbar|92", "View Working World Toolbar|93",
                "View Selected Object Toolbar|94", "View Scripter Actions Toolbar|95", "View Main Camera Toolbar|96",
                "View Engines Toolbar|97", "<", "-", "Dock\\Undock Scene Window|101", "Dock\\Undock Tools Window|102",
                "Dock\\Undock Project Explorer|103", "Dock\\Undock Kernel Debbuger|104"});
    fill(menu("Dialogs"),
         {"ActionViewProjectExplorer", "-", "ActionViewTimeMapEditor", "ActionViewScriptEditor",
          "ActionViewSDKExplorer", "ActionViewEventsManager", "ActionViewStructureEditor", "ActionViewGUILayoutEditor",
          "ActionViewBitmapFontEditor", "ActionViewMidiMakerEditor", "ActionViewTextToSpeachEditor",
          "ActionViewImageEditor", "ActionViewMaterialLibraryEditor", "-", "ActionViewDlgCupture",
          "ActionViewDlgAviRecorder", "-", "ActionViewOpenGLInfo", "ActionViewKernelDebugger"});
    fill(menu("Project"), {"Project Information|1001", "-", "ActionWorldNew", "ActionWorldDeleteCurrent", "-",
                           "ActionWorldGotoNext", "ActionWorldGotoPrevious"});
    fill(menu("Working World"), {"World Information|1002",
                                 "-",
                                 "ActionWorldSceneClear",
                                 "-",
                                 "ActionWorldCopy",
                                 "ActionWorldPaste",
                                 "-",
                                 "ActionSceneSetBackgroundColor",
                                 "ActionSceneSetDefaultColor",
                                 "-",
                                 "Script Engine>",
                                 "ActionFirstScriptEdit",
                                 "ActionFirstScriptRun",
                                 "ActionFirstScriptClear",
                                 "-",
                                 "ActionScriptClearAllEvents",
                                 "<",
                                 "Time Events Engine>",
                                 "ActionTimeEngineStart",
                                 "ActionTimeEnginePause",
                                 "ActionTimeEngineGoAtStart",
                                 "-",
                                 "ActionSceneTimeEngineClear",
                                 "<",
                                 "Cadencer>",
                                 "ActionCadencerEnable",
                                 "ActionCadencerDisable",
                                 "<",
                                 "Physics Engine>",
                                 "ActionPhysicsEngineStart",
                                 "ActionPhysicsEngineStop",
                                 "<",
                                 "Sound Engine>",
                                 "ActionSoundEngineMute",
                                 "ActionSoundEngineUnMute",
                                 "<",
                                 "-",
                                 "ActionSceneMovementsStartAll",
                                 "ActionSceneMovementsStopAll",
                                 "-",
                                 "ActionSceneMovementsStartObjects",
                                 "ActionSceneMovementsStopObjects",
                                 "ActionSceneMovementsStartCameras",
                                 "ActionSceneMovementsStopCameras"});
    fill(menu("Main Camera"), {"ActionCameraExlpore", "-", "ActionCameraDistancePlus", "ActionCameraDistanceMinus", "-",
                               "ActionCameraScalePlus", "ActionCameraScaleMinus", "ActionCameraScaleZero", "-",
                               "ActionCameraZoomToViewALL", "ActionCameraLookToCenter", "Go to Neutral Position|1101"});
    // One list for both the "Sel Object" menu and the popup over the scene, so the two cannot
    // drift apart. The array behind an initializer list lives as long as this variable, which
    // covers both uses.
    const auto selObject = {"ActionSelObject_Explore",
                            "ActionSelObject_StructureChange",
                            "-",
                            "Edit Properties...>",
                            "ActionSelObject_EditPosition",
                            "ActionSelObject_EditRotation",
                            "ActionSelObject_EditScale",
                            "ActionSelObject_EditTexture",
                            "ActionSelObject_EditMaterial",
                            "ActionSelObject_EditBehaviours",
                            "ActionSelObject_EditEffects",
                            "<",
                            "-",
                            "ActionSelObject_Cut",
                            "ActionSelObject_Delete",
                            "-",
                            "ActionSelObject_Copy",
                            "ActionSelObject_Paste",
                            "ActionSelObject_SaveToFile",
                            "-",
                            "ActionSelObject_SetAsTarget",
                            "ActionSelObject_SetAsMainCamera",
                            "ActionSelObject_CreateView",
                            "-",
                            "ActionSelObject_EditStructure",
                            "ActionSelObject_LoadMeshFromFile",
                            "ActionSelObject_SaveMeshToFile",
                            "-",
                            "ActionSelObject_Help"};
    fill(menu("Sel Object"), selObject);
    fill(menu("Engines"), {"ActionSetupSceneViewer",
                           "ActionSetupCadencer",
                           "ActionSetupSoundEngine",
                           "ActionSetupMidiMakeEngine",
                           "ActionSetupPhysicsEngine",
                           "ActionSetupProjTimeEngine",
                           "ActionSetupScenarioEngine",
                           "ActionSetupTextToSpeechEngine",
                           "ActionSetupEffectsEngine",
                           "-",
                           "Libraries>",
                           "ActionSetupMaterialLibrary",
                           "ActionSetupSoundLibrary",
                           "ActionSetupFreeFormsLibrary",
                           "ActionSetupActorsLibrary",
                           "ActionSetupFilesLibrary",
                           "<",
                           "Managers>",
                           "ActionSetupWindowsBitmapFont",
                           "ActionSetupGuiLayout",
                           "<",
                           "-",
                           "ActionSetupJoystickDevice",
                           "ActionSetupKeyboardDevice",
                           "ActionSetupMouseDevice"});
    fill(menu("IDE"), {"Extensions", "ActionViewExtensionsManager", "-", "ActionViewIDESettings", "-",
                       "ActionIDEClearClipboard", "ActionIDERefresh"});
    fill(menu("Help"), {"About...|1011", "-", "Velmarax Help|1014", "Velmarax API Help|1015", "-",
                        "Script Editor Help|1016", "Extensions Help|1017"});
    SetMenu(MainMenu1);

    PopupMenuForSelObject = new TPopupMenu(this);
    PopupMenuForSelObject->SetName("PopupMenuForSelObject");
    // The popup gets items of its own, but on the same actions, so enabling an action in
    // MsgOnSelectedObjChange changes both menus.
    fill(PopupMenuForSelObject->Items(), selObject);
    // Shown over the scene while nothing is selected; MsgOnSelectedObjChange swaps it with
    // PopupMenuForSelObject.
    PopupMenuForWorld = new TPopupMenu(this);
    PopupMenuForWorld->SetName("PopupMenuForWorld");
    fill(PopupMenuForWorld->Items(),
         {"ActionViewProjectExplorer", "-", "ActionWorldSceneClear", "-", "ActionWorldCopy", "ActionWorldPaste", "-",
          "ActionSceneSetBackgroundColor", "ActionSceneSetDefaultColor", "-", "ActionFirstScriptEdit"});
    PopupMenuForProject = new TPopupMenu(this);
    PopupMenuForProject->SetName("PopupMenuForProject");
    fill(PopupMenuForProject->Items(),
         {"ActionWorldNew", "ActionWorldDeleteCurrent", "-", "ActionWorldGotoNext", "ActionWorldGotoPrevious"});
}

// Finds a "Caption|tag" item anywhere in the main menu, or returns null. Items driven by actions
// do not match, since they do not use the shared handler.
TMenuItem* TVelmaraxMainWin::MenuItemOfTag(intptr_t tag) const
{
    // The plain items are those of the shared handler (the insert menus' entries carry tags of their own).
    const TNotifyEvent general = MakeMethod<&TVelmaraxMainWin::GeneralMenuClick>(const_cast<TVelmaraxMainWin*>(this));
    // Depth first: an item is tested before its submenu, so the first match from top to bottom
    // wins. It is a std::function because a lambda cannot call itself by name otherwise.
    std::function<TMenuItem*(TMenuItem*)> find = [&](TMenuItem* parent) -> TMenuItem* {
        for (int i = 0; i < parent->Count(); ++i) {
            TMenuItem* item = parent->Items(i);
            if (item->Tag() == tag && item->OnClick() == general)
                return item;
            if (TMenuItem* found = find(item))
                return found;
        }
        return nullptr;
    };
    return find(MainMenu1->Items());
}

// The list has to be compared along with the tag, because tags repeat across lists: 2 is the
// Materials Library here but also the run option of "With NOT Activate TimeEvents" in
// ActionsForMenu. Returns null for an unknown number.
TBasicAction* TVelmaraxMainWin::EngineAction(int32_t tag)
{
    for (TIDEAction* action : actions_)
        if (action->ActionList() == ActionsFor3DEngine && action->Tag() == tag)
            return action;
    return nullptr;
}

// ---- Start-up ----

void TVelmaraxMainWin::FormCreate(TObject*)
{
    startUpDialog_ = new TStartUpDialog(this);
    startUpDialog_->Show();
    // Lets the splash paint now. Start-up occupies the thread from here on, and the dialog would
    // otherwise stay blank.
    if (TApplication* application = Application())
        application->ProcessMessages();
    // Owned by the window and deleted in FormDestroy, after the engine.
    ownedSettings_ = new TProgramSettings();
    ownedSettings_->MainWinControlBar = MainWinControlBar;
}

void TVelmaraxMainWin::FormShow(TObject*)
{
    // The event comes each time the window is shown, but the start-up below must happen once: a
    // second pass would create another project and engine over the first.
    if (shown_)
        return;
    shown_ = true;
    // The three main windows are registered before LoadIDESettings and before any window is opened
    // by name.
    RegisterIDEForm("VelmaraxMainWin", TVelmaraxMainWin::StaticClass(), 0, 0, 1);
    RegisterIDEForm("SceneWindow", TSceneWindow::StaticClass(), 0, 0, 1);
    RegisterIDEForm("ToolDlg", TToolDlg::StaticClass(), 0, 0, 1);
    LoadIDESettings();
    TProgramSettings* settings = GetProgramSettings();
    // Replaces the bare file name set in RunVelmaraxProgram with a full path. The parts are joined
    // without a separator, so ProgramFolder has to end with one.
    if (TApplication* application = Application())
        application->SetHelpFile((settings != nullptr ? settings->ProgramFolder : std::string()) + "Velmarax.chm");
    vProgramVersion = "3.200";
    vHostForm = this;
    TSceneWindow* scene = Scene();
    // The project comes before the engine, whose constructor takes the time events engine of the
    // project's world. Without a scene window the project gets a null viewer.
    vVelmarProject =
        TVelmarProject::CreateEx(SceneModule, XVelmarax, scene != nullptr ? scene->SceneViewer() : nullptr);
    ownedEngine_ = new TIDEEngine(vVelmarProject->World()->TimeEventsEngine());
    // ownedEngine_ is the owning pointer and vIDEEngine the program-wide one to the same object.
    // FormDestroy deletes through the first and clears the second.
    vIDEEngine = ownedEngine_;
    // Fills the two placeholder entries BuildMenus left in the Files menu, which is possible only
    // now that the engine exists. The flag selects actors rather than freeforms.
    vIDEEngine->BuildInsertFileMenu(InsertFreeformFromFile, false);
    vIDEEngine->BuildInsertFileMenu(InsertActorFromFile, true);
    // Needs the project and the engine above: some hooks are bound to the engine's tools manager,
    // and the scene window's keys and wheel to the live world.
    SetKernelHooks();
    // The project was created before the hooks were set, so no event has reached these handlers
    // yet. Calling them by hand gives the actions and the popup menu their first state.
    MsgOnSelectedObjChange(this);
    MsgOnMainCameraChange(this);
    if (TToolDlg* tools = ToolDlg())
        tools->IDEEngine = vIDEEngine;
    if (scene != nullptr) {
        scene->IDEEngine = vIDEEngine;
        scene->SceneViewer()->SetPopupMenu(PopupMenuForWorld);
    }
    vIDEEngine->Project = vVelmarProject;
    if (TWorld* world = LiveWorld())
        world->SetWorldNavigationType(WNTTargetObject);
    // A file on the command line takes precedence over the last project. OpenCommandLineFile
    // returns true whenever a parameter is given, so the last project is not loaded even if that
    // file could not be opened.
    if (!OpenCommandLineFile() && settings != nullptr && settings->LoadLastProject)
        OpenProject(settings->LastProjectFile, 0);
    // Run after the start file, because the world count, clipboard state and file name they read
    // may have changed with it.
    UpdateBuilderActions();
    UpdateWorldActions();
    UpdateCaption();
    // The splash stays up through the loading above and goes before the other windows appear.
    delete startUpDialog_;
    startUpDialog_ = nullptr;
    ShowIDEFormsAtStart();
}

// Points the kernel's global events at this window, the tools manager, the scene window and the
// tool window. A hook whose receiver is missing is left as it was. Every hook set here must also
// be reset in ClearKernelHooks.
void TVelmaraxMainWin::SetKernelHooks()
{
    vOnProjectChange = MakeMethod<&TVelmaraxMainWin::MsgOnProjectChange>(this);
    vOnSceneChange = MakeMethod<&TVelmaraxMainWin::MsgOnSceneChange>(this);
    vOnBeforeDeleteObject = MakeMethod<&TVelmaraxMainWin::MsgOnBeforeDeleteObject>(this);
    vOnWorldBeforeChange = MakeMethod<&TVelmaraxMainWin::MsgOnWorldBeforeChange>(this);
    vOnWorldAfterChange = MakeMethod<&TVelmaraxMainWin::MsgOnWorldAfterChange>(this);
    // Mouse, key and pick events in the world go straight to the tools manager, not through this
    // window, so the active tool decides what they do.
    TIDEEngineForTools* tools = vIDEEngine != nullptr ? vIDEEngine->ToolsManager() : nullptr;
    if (tools != nullptr) {
        vOnWorldMouseDown = MakeMethod<&TIDEEngineForTools::WorldMouseDown>(tools);
        vOnWorldMouseMove = MakeMethod<&TIDEEngineForTools::WorldMouseMove>(tools);
        vOnWorldMouseUp = MakeMethod<&TIDEEngineForTools::WorldMouseUp>(tools);
        vOnWorldMouseWheel = MakeMethod<&TIDEEngineForTools::WorldMouseWheel>(tools);
        vOnWorldKeyDown = MakeMethod<&TIDEEngineForTools::WorldKeyDown>(tools);
        vOnWorldKeyPress = MakeMethod<&TIDEEngineForTools::WorldKeyPress>(tools);
        vOnWorldPickObject = MakeMethod<&TIDEEngineForTools::WorldPickObject>(tools);
    }
    TSceneWindow* scene = Scene();
    if (scene != nullptr)
        vOnWorldBufferEvent = MakeMethod<&TSceneWindow::WorldBufferEvent>(scene);
    vOnSelectedObjChange = MakeMethod<&TVelmaraxMainWin::MsgOnSelectedObjChange>(this);
    vOnObjectChange = MakeMethod<&TVelmaraxMainWin::MsgOnObjectChange>(this);
    vOnMainCameraChange = MakeMethod<&TVelmaraxMainWin::MsgOnMainCameraChange>(this);
    if (TToolDlg* toolDlg = ToolDlg())
        vOnWorldNavigationTypeChanged = MakeMethod<&TToolDlg::WorldNavigationTypeChanged>(toolDlg);
    vOnManagersChange = MakeMethod<&TVelmaraxMainWin::MsgOnManagersChange>(this);
    // Uses the same handler as vOnWorldAfterChange, so a request to update the IDE also closes the
    // editors and refreshes the world menus.
    vOnUpDateIDE = MakeMethod<&TVelmaraxMainWin::MsgOnWorldAfterChange>(this);
    vOnEngineStateChange = MakeMethod<&TVelmaraxMainWin::MsgOnEngineStateChange>(this);
    vOnTimeEventsEngineChange = MakeMethod<&TVelmaraxMainWin::MsgOnTimeEventsEngineChange>(this);

    TWorld* world = LiveWorld();
    if (scene != nullptr && world != nullptr) {
        // These four are taken from the TWorld that is live when this runs; unlike the menu
        // commands, they do not look the world up for each event.
        scene->OnMouseWheel = MakeMethod<&TWorld::MouseWheel>(world);
        scene->OnKeyDown = MakeMethod<&TWorld::KeyDown>(world);
        scene->OnKeyUp = MakeMethod<&TWorld::KeyUp>(world);
        scene->OnKeyPress = MakeMethod<&TWorld::KeyPress>(world);
        // Hands the world the status bar's second panel, as panels count from 0.
        world->SelectedObjectText = scene->StatusBar1->Panels()->Items(1);
    }
    // Starts with tool 0, the one ResetTools also returns to.
    if (tools != nullptr)
        tools->SetTool(0);
    if (vIDEEngine != nullptr)
        vIDEEngine->SetSceneBackgroundColor(true);
}

// ---- Hook handlers ----

void TVelmaraxMainWin::MsgOnProjectChange(TObject*)
{
    if (vIDEEngine != nullptr)
        vIDEEngine->MsgOnProjectChange();
    // Worlds may have been added, deleted or switched, so the world menus, the previous and next
    // actions and the scene window's tabs are brought up to date.
    UpdateWorldActions();
}

void TVelmaraxMainWin::MsgOnSceneChange(TObject*)
{
    if (vIDEEngine != nullptr)
        vIDEEngine->MsgOnProjectChange();
    // Makes the open editors read the scene again. The world menus are left out here, unlike in
    // MsgOnProjectChange.
    RefreshIDEMultiEditors();
}

void TVelmaraxMainWin::MsgOnBeforeDeleteObject(TObject*, TComponent* Comp)
{
    // Runs before the deletion, while Comp is still valid. An editor left open on the object would
    // hold a pointer to freed memory.
    CloseEditorsOfObject(Comp);
}

void TVelmaraxMainWin::MsgOnWorldBeforeChange(TObject*)
{
    // The tools are told first, before the selection goes, so they know of the change when the
    // selection is dropped. MsgOnWorldAfterChange ends this state with false.
    if (vIDEEngine != nullptr)
        vIDEEngine->ToolsManager()->WorldChanging(true);
    // The selected object belongs to the content about to be replaced and must not stay selected
    // past it.
    if (TWorld* world = LiveWorld())
        world->SetSelectedObject(nullptr);
    // Comes after the selection is cleared, so that the tool window is refreshed without an
    // object.
    if (vIDEEngine != nullptr)
        vIDEEngine->ToolsManager()->RefreshToolWindow();
}

void TVelmaraxMainWin::MsgOnWorldAfterChange(TObject*)
{
    // Ends the state that MsgOnWorldBeforeChange began. This handler also runs without that one,
    // from Refresh and ResetForNewWorld for instance, so it must not rely on it.
    if (vIDEEngine != nullptr)
        vIDEEngine->ToolsManager()->WorldChanging(false);
    // Running the action again gives the visible window the current world's engine; left alone, it
    // would keep the object it was opened with. Hidden windows are not opened.
    if (IsIDEFormVisible("ScriptEventsManager", nullptr))
        RunAction("ActionViewEventsManager");
    if (IsIDEFormVisible("VelmaraxTimeEventsEditor", nullptr))
        RunAction("ActionViewTimeMapEditor");
    NotifyProjectExplorer(100);
    // The editors may be showing objects of the former content, so they are closed rather than
    // refreshed.
    CloseIDEEditors();
    // The new content can have another main camera, or one with or without a target, which decides
    // the camera actions.
    MsgOnMainCameraChange(this);
    UpdateWorldActions();
}

void TVelmaraxMainWin::MsgOnSelectedObjChange(TObject*)
{
    // Sets the scene popup and the enabled state of the selected-object actions from one set of
    // properties that the world reports for the selection.
    if (vIDEEngine != nullptr)
        vIDEEngine->ToolsManager()->RefreshToolWindow();
    TWorld* world = LiveWorld();
    // Without a world the set holds only sopnone, so the code below treats it like an empty
    // selection and needs no further null tests.
    const TSceneObjectProperties props =
        world != nullptr ? world->SelectedObjectProperties() : TSceneObjectProperties{sopnone};
    // A right click offers the world menu while nothing is selected and the object menu otherwise.
    if (TSceneWindow* scene = Scene())
        scene->SceneViewer()->SetPopupMenu(props.Contains(sopnone) ? PopupMenuForWorld : PopupMenuForSelObject);
    // Unknown names are skipped here, unlike in the methods that use the result of Action
    // directly.
    auto enable = [this](const char* name, bool value) {
        if (TIDEAction* action = Action(name))
            action->SetEnabled(value);
    };
    const bool some = !props.Contains(sopnone);
    enable("ActionSelObject_Explore", some);
    enable("ActionSelObject_Help", some);
    enable("ActionSelObject_StructureChange", some);
    // Depends on what the world can take from the clipboard and not on the property set, so it is
    // worked out apart from the others.
    enable("ActionSelObject_Paste", world != nullptr && world->IsPastePossible());
    // The scene's root is a base scene object too, so it has to be excluded by name: it may not be
    // deleted, cut, copied or saved as a single object.
    const bool deletable = props.Contains(sopisBaseSceneObject) && !props.Contains(sopIsRootObject);
    for (const char* name :
         {"ActionSelObject_Delete", "ActionSelObject_SaveToFile", "ActionSelObject_Cut", "ActionSelObject_Copy"})
        enable(name, deletable);
    enable("ActionSelObject_SetAsTarget", props.Contains(sopIsCameraTarget));
    enable("ActionSelObject_EditPosition", props.Contains(sopPosition));
    enable("ActionSelObject_EditRotation", props.Contains(sopRotation));
    enable("ActionSelObject_EditScale", props.Contains(sopScale));
    enable("ActionSelObject_EditEffects", props.Contains(sopeffects));
    enable("ActionSelObject_EditBehaviours", props.Contains(sopBehaviours));
    enable("ActionSelObject_EditMaterial", props.Contains(sopMaterial));
    enable("ActionSelObject_EditTexture", props.Contains(sopTexture));
    // A camera is both a possible main camera and a possible source of a view, so the two commands
    // share one property.
    enable("ActionSelObject_SetAsMainCamera", props.Contains(sopIsCamera));
    enable("ActionSelObject_CreateView", props.Contains(sopIsCamera));
    enable("ActionSelObject_EditStructure", props.Contains(sopCanEditStucture));
    enable("ActionSelObject_LoadMeshFromFile", props.Contains(sopCanMeshLoad));
    enable("ActionSelObject_SaveMeshToFile", props.Contains(sopCanMeshSave));
}

void TVelmaraxMainWin::MsgOnObjectChange(TObject* Sender, TComponent* Comp)
{
    // The cast gives null when the sender is not a component; the changed component is passed on
    // in either case.
    BroadcastIDEMsg(dynamic_cast<TComponent*>(Sender), Comp, 0, "", -1);
}

void TVelmaraxMainWin::MsgOnMainCameraChange(TObject*)
{
    // The order counts: the first five need only a camera, the last two also a target. The loop
    // bound 5 and the indexes 5 and 6 below must follow any change to this list.
    static const char* const cameraActions[] = {
        "ActionCameraScalePlus", "ActionCameraScaleMinus",   "ActionCameraScaleZero",    "ActionCameraZoomToViewALL",
        "ActionCameraExlpore",   "ActionCameraDistancePlus", "ActionCameraDistanceMinus"};
    // Everything is switched off first, so the early return for a missing camera leaves no action
    // enabled from before.
    for (const char* name : cameraActions)
        Action(name)->SetEnabled(false);
    TSceneWindow* scene = Scene();
    TGLCamera* camera = scene != nullptr ? scene->SceneViewer()->GetCamera() : nullptr;
    if (camera == nullptr)
        return;
    for (int i = 0; i < 5; ++i)
        Action(cameraActions[i])->SetEnabled(true);
    // The two distance actions move the camera relative to its target, so without one they stay
    // disabled.
    if (camera->TargetObject() != nullptr) {
        Action(cameraActions[5])->SetEnabled(true);
        Action(cameraActions[6])->SetEnabled(true);
    }
}

void TVelmaraxMainWin::MsgOnManagersChange(TObject*)
{
    NotifyProjectExplorer(110);
}

void TVelmaraxMainWin::MsgOnEngineStateChange(TComponent* Sender, int32_t Code)
{
    TWorld* world = LiveWorld();
    TSceneWindow* scene = Scene();
    // With no live world there is nothing to compare the sender with, so the event is dropped.
    if (world == nullptr || Sender == nullptr)
        return;
    // The engine is recognised by its address. An event from an engine that is not one of the live
    // world's three matches no branch and changes nothing.
    if (Sender == world->Cadencer()) {
        // The mark is read from the engine and not toggled, so it stays right however the state
        // was changed.
        Action("ActionCadencerEnableDisable")->SetChecked(world->Cadencer()->Enabled());
        if (scene != nullptr)
            scene->ShowCadencerState(Sender, Code);
    } else if (Sender == world->PhysicsEngine()) {
        Action("ActionPhysicsEngineStartStop")->SetChecked(world->PhysicsEngine()->Active());
        if (scene != nullptr)
            scene->ShowPhysicsState(Sender, Code);
    } else if (Sender == world->SoundEngine()) {
        // Checked means muted here, so the mark runs opposite to those of the cadencer and
        // physics, where checked means running.
        Action("ActionSoundEngineMuteUnMute")->SetChecked(world->SoundEngine()->Mute());
        if (scene != nullptr)
            scene->ShowSoundEngineState(Sender, Code);
        // For these three codes the editors are told as well, with the engine's Sources as the
        // changed object.
        if (Code == 45 || Code == 46 || Code == 50)
            BroadcastIDEMsg(world->SoundEngine(), world->SoundEngine()->Sources(), 1070, "", -1);
    }
}

void TVelmaraxMainWin::MsgOnTimeEventsEngineChange(TComponent* Sender, int32_t Code)
{
    // Only the engine of the project's current world counts; an event from another one would set
    // the check mark and status for the wrong world.
    if (vVelmarProject == nullptr || vVelmarProject->World() == nullptr ||
        Sender != vVelmarProject->World()->TimeEventsEngine())
        return;
    auto* engine = vVelmarProject->World()->TimeEventsEngine();
    // The editor gets every code, including the negative ones that stop below. It is reached
    // through the ITimeEventsEditor interface, so this code needs nothing else of its class.
    if (IsIDEFormVisible("VelmaraxTimeEventsEditor", nullptr))
        if (auto* editor = dynamic_cast<ITimeEventsEditor*>(FindIDEForm("VelmaraxTimeEventsEditor", nullptr)))
            editor->TimeEventsEngineChange(Sender, Code);
    // Negative codes concern the editor alone and leave the check mark and the scene window as
    // they are.
    if (Code < 0)
        return;
    Action("ActionTimeEngineStartStop")->SetChecked(engine->Enabled());
    TSceneWindow* scene = Scene();
    if (scene != nullptr && scene->Visible())
        scene->ShowTimeEventsState(Sender, Code);
}

// ---- Projects and files ----

void TVelmaraxMainWin::ResetForNewWorld()
{
    // Runs first so that editors are closed before ClearWorld removes the objects they may be
    // showing.
    MsgOnWorldAfterChange(this);
    if (vVelmarProject != nullptr && vVelmarProject->World() != nullptr)
        vVelmarProject->World()->ClearWorld();
    // Must follow the clearing, which would otherwise take the starting objects away again.
    if (TWorld* world = LiveWorld())
        world->SceneBuildInitObjects();
    if (vIDEEngine != nullptr)
        vIDEEngine->SetSceneBackgroundColor(true);
}

void TVelmaraxMainWin::OpenProject(const std::string& FileName, int32_t RunOption)
{
    // An empty name, a missing file or no project ends the call silently. FormShow relies on this
    // when the remembered last project has been moved or was never set.
    if (FileName.empty() || !FileExists(FileName) || vVelmarProject == nullptr)
        return;
    Screen()->SetCursor(crHourGlass);
    // Loads into the existing project object rather than a new one, so the pointers the engine and
    // other windows hold to it stay valid. Asking about unsaved work is left to the callers.
    vVelmarProject->LoadFromFile(FileName, RunOption);
    // Comes after loading because the caption is made from the project's file name.
    UpdateCaption();
    // Cleared at the end, so changes flagged while loading do not count as unsaved work.
    vProjectChanged = false;
    Screen()->SetCursor(crDefault);
}

void TVelmaraxMainWin::SaveProject(const std::string& FileName)
{
    if (FileName.empty() || vVelmarProject == nullptr)
        return;
    Screen()->SetCursor(crHourGlass);
    vVelmarProject->SaveToFile(FileName);
    UpdateCaption();
    // AskSaveProject looks at this flag after running the Save action to learn whether the project
    // really was written.
    vProjectChanged = false;
    Screen()->SetCursor(crDefault);
}

void TVelmaraxMainWin::UpdateCaption()
{
    SetCaption(std::string(kCaptionPrefix) + (vVelmarProject != nullptr ? vVelmarProject->FileName() : ""));
}

// Returns whether a parameter was given, not whether the file opened. Only the first parameter is
// used. With AskUnknown false, sound, image, scene object and unknown files are passed over
// without a question.
bool TVelmaraxMainWin::OpenCommandLineFile()
{
    if (ParamCount() < 1)
        return false;
    OpenFileByKind(ParamStr(1), false);
    return true;
}

// Called before a file replaces the project or world: back to tool 0, the tool window's button to
// match, and no selection left on an object about to go.
void TVelmaraxMainWin::ResetTools()
{
    if (vIDEEngine != nullptr)
        vIDEEngine->ToolsManager()->SetTool(0);
    PressToolButtonNormal();
    if (TWorld* world = LiveWorld())
        world->SetSelectedObject(nullptr);
}

bool TVelmaraxMainWin::OpenFileByKind(const std::string& FileName, bool AskUnknown)
{
    // The result tells whether the file was taken up. False covers a missing file, a cancelled
    // save question, a missing world or engine, and an unknown kind that was not wanted.
    if (!FileExists(FileName))
        return false;
    TWorld* world = LiveWorld();
    if (IsProjectFileFormat(FileName)) {
        // Replacing the project asks first to keep unsaved work.
        if (!AskSaveProject(1))
            return false;
        // Comes after the question, so cancelling keeps the current tool and selection.
        ResetTools();
        OpenProject(FileName, 0);
        return true;
    }
    if (IsWorldFileFormat(FileName)) {
        // A world file replaces the content of the current world, which may be unsaved, so the
        // same question is asked as for a project.
        if (!AskSaveProject(1))
            return false;
        ResetTools();
        if (vVelmarProject != nullptr && vVelmarProject->World() != nullptr)
            vVelmarProject->World()->LoadFromFile(FileName, 0);
        return true;
    }
    // Project and world files need neither of these; the kinds below are loaded into the live
    // world, mostly through the engine.
    if (world == nullptr || vIDEEngine == nullptr)
        return false;
    if (world->IsSceneFileFormat(FileName)) {
        vIDEEngine->LoadSceneFile(FileName);
        return true;
    }
    if (world->IsActorFileFormat(FileName)) {
        vIDEEngine->LoadActorFile(FileName, false);
        return true;
    }
    if (world->IsFreeFormFileFormat(FileName)) {
        vIDEEngine->LoadFreeFormFile(FileName, false);
        return true;
    }
    // Told by extension alone, ignoring case, so ".vte" works too. The file is loaded first and
    // the editor then opened on the filled engine.
    if (SameText(ExtractFileExt(FileName), ".VTE")) {
        world->TextToSpeechEngine()->LoadFromFile(FileName);
        RunAction("ActionViewTextToSpeachEditor");
        return true;
    }
    if (SameText(ExtractFileExt(FileName), ".VME")) {
        world->MidiMakeEngine()->LoadFromFile(FileName);
        RunAction("ActionViewMidiMakerEditor");
        return true;
    }
    // Ends the search for callers such as OpenCommandLineFile. The remaining kinds only feed
    // libraries or add an object, and the last of them needs an answer from the user.
    if (!AskUnknown)
        return false;
    if (world->IsSoundFileFormat(FileName)) {
        vIDEEngine->LoadSoundFile(FileName);
        return true;
    }
    if (world->IsImageFileFormat(FileName)) {
        vIDEEngine->LoadTextureFile(FileName);
        return true;
    }
    if (world->IsSceneObjectFile(FileName)) {
        // The object is added below the scene's root. The handler is then called by hand to
        // refresh the explorer and the actions.
        world->Obj_LoadFromFile(world->Scene()->Objects(), FileName);
        MsgOnWorldAfterChange(this);
        return true;
    }
    // The last resort for an unknown format: on Yes the file goes into the files library as it is,
    // on any other answer it is refused.
    if (MessageDlg("File : " + FileName +
                       "\r\ris NOT Velmarax Supported File Format\rAnyway..\rLoad This File to "
                       "Files Library ?",
                   mtConfirmation, {mbYes, mbNo}) != mrYes)
        return false;
    vIDEEngine->LoadFileToFilesLibrary(FileName);
    return true;
}

// Returns whether the caller may go on. Kind 0 asks before closing, 1 before another action, and
// any other kind goes on unasked. An unchanged project and the answer No give true, Cancel gives
// false, and Yes gives true only if the save succeeded.
bool TVelmaraxMainWin::AskSaveProject(int32_t Kind)
{
    if (!vProjectChanged)
        return true;
    TModalResult answer;
    if (Kind == 0)
        answer = MessageDlg("Project has Changed... \rSave Project to file, before close Velmarax?", mtConfirmation,
                            {mbYes, mbNo, mbCancel});
    else if (Kind == 1)
        answer = MessageDlg("Project has Changed... \rSave to file before next action?", mtInformation,
                            {mbYes, mbNo, mbCancel});
    else
        return true;
    if (answer == mrCancel)
        return false;
    if (answer == mrYes) {
        // A project without a full path is sent on to Save As here, so the user may meet a file
        // dialog that can itself be cancelled.
        RunAction("ActionFileSaveProject");
        // A save that did not happen (its dialog cancelled) keeps the caller from going on.
        return !vProjectChanged;
    }
    return true;
}

void TVelmaraxMainWin::OpenProjectExecute(TObject* Sender)
{
    // The tag of the sending action is the run option. A sender that is not an action counts as 0,
    // the ordinary open.
    auto* action = dynamic_cast<TBasicAction*>(Sender);
    const int32_t runOption = action != nullptr ? static_cast<int32_t>(action->Tag()) : 0;
    TProgramModule* module = ProgramModule();
    // The save question is the last test, so it is not asked when the command could not run
    // anyway. It comes before the file dialog.
    if (module == nullptr || vVelmarProject == nullptr || !AskSaveProject(1))
        return;
    TProgramSettings* settings = GetProgramSettings();
    TOpenDialog* dialog = module->GenOpenDialog1;
    dialog->SetTitle("Open Project file");
    dialog->SetInitialDir(settings != nullptr ? settings->DirForProjects : std::string());
    dialog->SetFilter(kProjectFilter);
    dialog->SetDefaultExt("VPJ");
    dialog->SetFileName(ExtractFileName(vVelmarProject->FileName()));
    const bool chosen = dialog->Execute();
    // The dialog is shared, so its title is put back whether or not a file was chosen; the next
    // user would otherwise inherit "Open Project file".
    dialog->SetTitle("Open");
    if (chosen)
        OpenProject(dialog->FileName(), runOption);
}

void TVelmaraxMainWin::LoadWorldExecute(TObject* Sender)
{
    // As in OpenProjectExecute, the sender's tag becomes the run option and anything but an action
    // gives 0.
    auto* action = dynamic_cast<TBasicAction*>(Sender);
    const int32_t runOption = action != nullptr ? static_cast<int32_t>(action->Tag()) : 0;
    TProgramModule* module = ProgramModule();
    if (module == nullptr || vVelmarProject == nullptr || vVelmarProject->World() == nullptr)
        return;
    TProgramSettings* settings = GetProgramSettings();
    TOpenDialog* dialog = module->GenOpenDialog1;
    dialog->SetTitle("Open World file");
    dialog->SetInitialDir(settings != nullptr ? settings->WorldsFolder : std::string());
    dialog->SetFilter(kWorldFilter);
    dialog->SetDefaultExt("VWF");
    dialog->SetFileName(ExtractFileName(vVelmarProject->World()->FileName));
    const bool chosen = dialog->Execute();
    // Restored before the cancel test, because the shared dialog has to be left with its ordinary
    // title on both ways out.
    dialog->SetTitle("Open");
    if (!chosen)
        return;
    Screen()->SetCursor(crHourGlass);
    vVelmarProject->World()->LoadFromFile(dialog->FileName(), runOption);
    // Switches to the index that is already current, so the project carries out its world switch
    // for the content just loaded.
    vVelmarProject->SwitchToWorld(vVelmarProject->CurrentWorld());
    Screen()->SetCursor(crDefault);
}

// ---- Closing ----

void TVelmaraxMainWin::FormCloseQuery(TObject*, bool& CanClose)
{
    TProgramSettings* settings = GetProgramSettings();
    if (settings != nullptr && vVelmarProject != nullptr) {
        // Stored first and then kept or cleared by the branches below. It is written to disk only
        // by SaveIDESettings at the end, when closing is certain.
        settings->LastProjectFile = vVelmarProject->FileName();
        if (settings->LoadLastProject) {
            // The next start could not load such a project, so the user is offered a save now,
            // even if nothing has changed since.
            if (settings->LastProjectFile.empty() || !FileExists(settings->LastProjectFile)) {
                if (MessageDlg("You have select to load last Project on Velmarax Start.\rLast Project has NOT saved "
                               "\rSave to file before close Velmarax?",
                               mtInformation, {mbYes, mbNo}) == mrYes) {
                    RunAction("ActionFileSaveProjectAs");
                    // Read again because Save As may have changed the name. If the dialog was
                    // cancelled the old name remains, and OpenProject ignores an empty or missing
                    // one at the next start.
                    settings->LastProjectFile = vVelmarProject->FileName();
                } else {
                    settings->LastProjectFile.clear();
                }
            }
        } else {
            settings->LastProjectFile.clear();
        }
    }
    // Comes after the Save As above: a successful save there has cleared vProjectChanged, so the
    // user is not asked twice.
    CanClose = AskSaveProject(0);
    if (!CanClose)
        return;
    // From here on, engines stopping during shutdown no longer reach the check marks and the scene
    // window. This follows the cancel test, since a window that stays open still needs both
    // events.
    vOnEngineStateChange = TEngineStateChangeEvent();
    vOnTimeEventsEngineChange = TTimeEventsEngineChangeEvent();
    SaveIDESettings();
}

// Releases what FormShow and FormCreate made. The pointers are set to null after deletion, so a
// second call finds nothing to delete.
void TVelmaraxMainWin::FormDestroy(TObject*)
{
    if (vHostForm == this)
        vHostForm = nullptr;
    // The engine exists only if FormShow got that far. The hooks are set in the same start-up, so
    // they are cleared under the same condition.
    if (ownedEngine_ != nullptr) {
        // Must come before the deletion, because the mouse and key hooks point into the engine's
        // tools manager.
        ClearKernelHooks();
        // Clears the global only while it still names this window's engine, so an engine set by
        // someone else is left alone.
        if (vIDEEngine == ownedEngine_)
            vIDEEngine = nullptr;
        delete ownedEngine_;
        ownedEngine_ = nullptr;
    }
    delete ownedSettings_;
    ownedSettings_ = nullptr;
}

// The counterpart of SetKernelHooks: each event set there is replaced by an empty one here. A hook
// forgotten in this list would go on pointing at a deleted object.
void TVelmaraxMainWin::ClearKernelHooks()
{
    vOnProjectChange = TNotifyEvent();
    vOnSceneChange = TNotifyEvent();
    vOnBeforeDeleteObject = TSceneBeforeDeleteObjectEvent();
    vOnWorldBeforeChange = TNotifyEvent();
    vOnWorldAfterChange = TNotifyEvent();
    vOnWorldMouseDown = TMouseEvent();
    vOnWorldMouseMove = TMouseMoveEvent();
    vOnWorldMouseUp = TMouseEvent();
    vOnWorldMouseWheel = TMouseWheelEvent();
    vOnWorldKeyDown = TKeyEvent();
    vOnWorldKeyPress = TKeyPressEvent();
    vOnWorldPickObject = TNotifyEvent();
    vOnWorldBufferEvent = TNotifyEvent();
    vOnSelectedObjChange = TNotifyEvent();
    vOnObjectChange = TSceneObjectChangeEvent();
    vOnMainCameraChange = TNotifyEvent();
    vOnWorldNavigationTypeChanged = TNotifyEvent();
    vOnManagersChange = TNotifyEvent();
    vOnUpDateIDE = TNotifyEvent();
    vOnEngineStateChange = TEngineStateChangeEvent();
    vOnTimeEventsEngineChange = TTimeEventsEngineChangeEvent();
}

void TVelmaraxMainWin::LoadFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec)
{
    TCommonIDEForm::LoadFormSettings(ini, rec);
    // A restored size with both sides positive is kept. Otherwise the window is given a default
    // place and size below.
    if (Width() > 0 && Height() > 0)
        return;
    TScreen* screen = Screen();
    const double screenWidth = screen != nullptr ? screen->Width() : 0;
    const double screenHeight = screen != nullptr ? screen->Height() : 0;
    // Half the screen minus half the window, rounded. On a 1920 by 1080 screen with width and
    // height 0 this gives left 960 and top 540 - 135 = 405. The window is then set to 590 by 135.
    const int32_t left = static_cast<int32_t>(std::nearbyint(screenWidth / 2 - Width() / 2.0));
    const int32_t top = static_cast<int32_t>(std::nearbyint(screenHeight / 2 - Height() / 2.0)) - 135;
    SetBounds(left, top, 590, 135);
}

// ---- Enablement ----

void TVelmaraxMainWin::UpdateBuilderActions()
{
    TProgramSettings* settings = GetProgramSettings();
    // The three builder commands need the player program beside the IDE. The name is appended
    // directly, so ProgramFolder must end with a separator.
    const bool player = settings != nullptr && FileExists(settings->ProgramFolder + "VelmaraxPlayer");
    for (const char* name :
         {"ActionFileBuilderForExecutable", "ActionFileBuilderForScreenSaver", "ActionFileBuilderForPresentation"})
        Action(name)->SetEnabled(player);
}

// Fills a drop-down with one entry per world. The caller must have checked that there is a
// project.
void TVelmaraxMainWin::RebuildWorldMenu(TPopupMenu* menu, const char* caption, const TNotifyEvent& click)
{
    TMenuItem* items = menu->Items();
    // Deleting an item takes it out of its menu, which is what brings the count down and ends the
    // loop. Going from the end avoids shifting the others.
    while (items->Count() > 0)
        delete items->Items(items->Count() - 1);
    for (int32_t i = 0; i < vVelmarProject->WorldsCount(); ++i) {
        auto* item = new TMenuItem(this);
        // Captions count from 1 and tags from 0: with three worlds the last entry reads "Go to
        // World 3" and carries tag 2, the index SwitchToWorld expects.
        item->SetCaption(caption + std::to_string(i + 1));
        item->SetTag(i);
        item->SetOnClick(click);
        items->Add(item);
    }
}

// Brings the paste action, the world buttons, their menus and the scene window's tabs in line with
// the project. To be called after anything that changes the world count, the current world or the
// clipboard.
void TVelmaraxMainWin::UpdateWorldActions()
{
    if (vVelmarProject == nullptr)
        return;
    TProgramSettings* settings = GetProgramSettings();
    Action("ActionWorldPaste")
        ->SetEnabled(settings != nullptr && vVelmarProject->World() != nullptr &&
                     settings->Clipboard()->CanPaste(vVelmarProject->World()));
    const int32_t count = vVelmarProject->WorldsCount();
    const int32_t current = vVelmarProject->CurrentWorld();
    // Both drop-downs need a second world: there is nowhere to go with one, and the last one may
    // not be deleted.
    ToolButtonDeleteWorld->SetEnabled(count > 1);
    ToolButtonGotoWorld->SetEnabled(count > 1);
    // With three worlds, index 0 allows only Next, index 1 both, and index 2 only Previous,
    // because 2 < 3 - 1 is false.
    Action("ActionWorldGotoPrevious")->SetEnabled(current > 0);
    Action("ActionWorldGotoNext")->SetEnabled(current < count - 1);
    // With a single world the menus keep their old entries, which cannot be reached because both
    // buttons have just been disabled.
    if (count > 1) {
        RebuildWorldMenu(PopupMenuForGotoWorld, "Go to World ", MakeMethod<&TVelmaraxMainWin::GotoWorldClick>(this));
        RebuildWorldMenu(PopupMenuForDeleteWorld, "Delete World ",
                         MakeMethod<&TVelmaraxMainWin::DeleteWorldClick>(this));
    }
    if (TSceneWindow* scene = Scene())
        scene->UpdateWorldTabs();
}

void TVelmaraxMainWin::GotoWorldClick(TObject* Sender)
{
    // The tag set in RebuildWorldMenu is the world's index. The cast to TComponent is enough, as
    // that is where Tag is declared.
    if (auto* item = dynamic_cast<TComponent*>(Sender); item != nullptr && vVelmarProject != nullptr)
        vVelmarProject->SwitchToWorld(static_cast<int32_t>(item->Tag()));
}

void TVelmaraxMainWin::DeleteWorldClick(TObject* Sender)
{
    // No count is checked here: the one-world rule is kept by UpdateWorldActions, which disables
    // this drop-down when only one world is left.
    if (auto* item = dynamic_cast<TComponent*>(Sender); item != nullptr && vVelmarProject != nullptr)
        vVelmarProject->DeleteWorld(static_cast<int32_t>(item->Tag()));
}

// ---- Shared click handlers ----

void TVelmaraxMainWin::GeneralEnginesExploreClick(TObject* Sender)
{
    // Finds the part by the tag of the sending action, not by its name. A sender that is no
    // action, or a missing world, ends the call.
    auto* action = dynamic_cast<TBasicAction*>(Sender);
    TWorld* world = LiveWorld();
    if (action == nullptr || world == nullptr)
        return;
    TComponent* part = nullptr;
    // The numbers are those of the engines table in BuildActions and have to be kept equal to it.
    switch (action->Tag()) {
    case 0:
        part = world->SceneViewer();
        break;
    case 2:
        part = world->MaterialLibrary();
        break;
    case 3:
        part = world->SoundLibrary();
        break;
    case 4:
        part = world->FilesLibrary();
        break;
    case 5:
        part = world->Cadencer();
        break;
    case 6:
        part = world->SoundEngine();
        break;
    case 7:
        // This engine, like the script engine, belongs to the project's world object. No null test
        // is needed, since LiveWorld returning a world means that both project and world exist.
        part = vVelmarProject->World()->TimeEventsEngine();
        break;
    case 8:
        part = world->JoyStickDevice();
        break;
    case 14:
        part = world->MidiMakeEngine();
        break;
    case 23:
        part = world->FreeFormsLibrary();
        break;
    case 24:
        part = world->ActorsLibrary();
        break;
    case 25:
        part = vVelmarProject->World()->ScriptEngine();
        break;
    case 26:
        part = world->WindowsBitmapFont();
        break;
    case 27:
        part = world->GuiLayout();
        break;
    case 28:
        part = world->PhysicsEngine();
        break;
    case 29:
        part = world->TextToSpeechEngine();
        break;
    case 32:
        part = world->MouseDevice();
        break;
    case 33:
        part = world->KeyboardDevice();
        break;
    case 34:
        part = world->EffectsEngine();
        break;
    // A number without a case leaves the explorer untouched rather than opening it on nothing.
    default:
        return;
    }
    ShowInProjectExplorer(part, true);
}

// Serves the menu items made from "Caption|tag" entries, the View heading and the close button,
// choosing by the sender's tag alone.
void TVelmaraxMainWin::GeneralMenuClick(TObject* Sender)
{
    auto* component = dynamic_cast<TComponent*>(Sender);
    // A sender that is no component becomes -1, which has no case and so does nothing.
    const intptr_t tag = component != nullptr ? component->Tag() : -1;
    TSceneWindow* scene = Scene();
    TToolDlg* tools = ToolDlg();
    TProgramSettings* settings = GetProgramSettings();
    // In the order of the menu tags 91 to 97, since cases 90 and 91 to 97 use the position in this
    // array.
    TToolBar* const toolBars[] = {ToolBarForProject,  ToolBarForIDEDialogs, ToolBarForWorkingWorld, ToolBarForSelObject,
                                  ToolBarForScripter, ToolBarForMainCamera, ToolBarForEngines};
    // Tells a docked window by its having a parent. A window that is not found counts as undocked.
    auto dockFlag = [](const char* name) {
        TCommonIDEForm* form = FindIDEForm(name, nullptr);
        return form != nullptr && form->Parent() != nullptr;
    };
    switch (tag) {
    case 50:
        if (scene != nullptr) {
            scene->SetFormStyle(fsNormal);
            scene->SetPosition(poDesktopCenter);
            scene->Show();
        }
        break;
    case 51:
        if (tools != nullptr) {
            tools->SetFormStyle(fsStayOnTop);
            tools->SetPosition(poDesktopCenter);
            tools->Show();
            // Set back after showing, so that a later show leaves the window where the user has
            // put it instead of centring it again.
            tools->SetPosition(poDesigned);
        }
        break;
    case 90:
        // The marks are worked out each time the View menu opens, so code that hides a bar or
        // docks a window does not have to update them.
        for (int i = 0; i < 7; ++i)
            if (TMenuItem* item = MenuItemOfTag(91 + i))
                item->SetChecked(toolBars[i]->Visible());
        if (TMenuItem* item = MenuItemOfTag(101))
            item->SetChecked(scene != nullptr && scene->IsDockingForm());
        if (TMenuItem* item = MenuItemOfTag(102))
            item->SetChecked(tools != nullptr && tools->IsDockingForm());
        if (TMenuItem* item = MenuItemOfTag(103))
            item->SetChecked(dockFlag("ProjectExplorer"));
        if (TMenuItem* item = MenuItemOfTag(104))
            item->SetChecked(dockFlag("VelmaraxKernelDebugger"));
        break;
    case 91:
    case 92:
    case 93:
    case 94:
    case 95:
    case 96:
    case 97: {
        // Tag 94, for example, gives index 3, the selected-object bar.
        TToolBar* bar = toolBars[tag - 91];
        bar->SetVisible(!bar->Visible());
        break;
    }
    case 101:
        if (scene != nullptr)
            scene->SetIsDockingForm(!scene->IsDockingForm());
        break;
    case 102:
        if (tools != nullptr)
            tools->SetIsDockingForm(!tools->IsDockingForm());
        break;
    // Through the window's own docking, which keeps its flag and check mark.
    case 103:
        if (auto* explorer = dynamic_cast<TProjectExplorer*>(GetIDEForm("ProjectExplorer", nullptr)))
            explorer->SetDocking(!explorer->IsDockingForm());
        break;
    case 104:
        // The cast gives null if the window is missing or of another class, and then nothing
        // happens. SetDocking is virtual, so the derived window's own docking runs.
        if (auto* log = dynamic_cast<TCommonKernelDebugger*>(GetIDEForm("VelmaraxKernelDebugger", nullptr)))
            log->SetDocking(!log->IsDockingForm());
        break;
    case 1001:
        SelectProjectExplorerNode(3, true);
        break;
    case 1002:
        SelectProjectExplorerNode(10, true);
        break;
    case 1011: {
        // A local object without an owner: it is destroyed at the end of this block, and no owner
        // would try to free it again.
        TAbout about(nullptr);
        about.ShowModal();
        break;
    }
    case 1012:
        // Goes through FormCloseQuery, so the save question is asked here as with the window's own
        // close button.
        Close();
        break;
    case 1014:
        if (settings != nullptr)
            settings->ShowHelp(-100);
        break;
    case 1015:
        if (settings != nullptr)
            settings->ShowAPIHelp("");
        break;
    case 1016:
        if (settings != nullptr)
            settings->ShowHelp(-102);
        break;
    case 1017:
        if (settings != nullptr)
            settings->ShowHelp(-106);
        break;
    case 1101:
        if (TWorld* world = LiveWorld())
            world->MCam_GotoNeutralPos();
        break;
    default:
        break;
    }
}

// ---- Docking ----

TSplitter* TVelmaraxMainWin::MakeSplitter(TSplitter*& splitter, TWinControl* parent, TAlign align)
{
    // Created at the first docking and reused afterwards. The slot is a reference to the member,
    // so the new splitter is remembered there. The parent is also the owner and frees it.
    if (splitter == nullptr) {
        splitter = new TSplitter(parent);
        splitter->SetParent(parent);
        splitter->SetAlign(align);
        splitter->SetColor(kSplitterColour);
        splitter->SetBeveled(true);
        // Starts hidden; DockForm shows it once the docked window is in place.
        splitter->Hide();
    }
    return splitter;
}

// Docks or floats a window at one of four sites: 0 fills the main window, 1 is its right side, 2
// its left side, and 3 the bottom of the scene window. Sites 1 and 3 have a splitter. Another
// number changes only the tab order.
void TVelmaraxMainWin::DockForm(TCommonIDEForm* Form, int32_t Site, bool Dock)
{
    if (Form == nullptr)
        return;
    // Lets the main window see keys before the focused control does, which the key handlers set
    // for site 0 rely on.
    SetKeyPreview(true);
    Form->SetTabOrder(Site);
    TWorld* world = LiveWorld();
    switch (Site) {
    case 0:
        // Hidden while parent, alignment and border change, and shown once at the end, so the user
        // does not see the steps between.
        Form->Hide();
        if (Dock) {
            // Makes room for the scene: a main window smaller than 640 by 480 is enlarged, a
            // larger one keeps its size.
            if (Height() < 480)
                SetHeight(480);
            if (Width() < 640)
                SetWidth(640);
            Form->SetParent(this);
            Form->SetAlign(alClient);
            Form->SetBorderStyle(bsNone);
            // While the scene sits inside the main window, keys and wheel arrive here, so they are
            // passed to the world. Floating it again empties the four events.
            if (world != nullptr) {
                OnMouseWheel = MakeMethod<&TWorld::MouseWheel>(world);
                OnKeyDown = MakeMethod<&TWorld::KeyDown>(world);
                OnKeyUp = MakeMethod<&TWorld::KeyUp>(world);
                OnKeyPress = MakeMethod<&TWorld::KeyPress>(world);
            }
        } else {
            Form->SetFormStyle(fsNormal);
            Form->SetParent(nullptr);
            Form->SetAlign(alNone);
            Form->SetBorderStyle(bsSizeToolWin);
            OnMouseWheel = TMouseWheelEvent();
            OnKeyDown = TKeyEvent();
            OnKeyUp = TKeyEvent();
            OnKeyPress = TKeyPressEvent();
        }
        Form->Show();
        break;
    case 1:
    case 3: {
        // Site 3 is hosted by the scene window and not by the main window, so it moves with the
        // scene. Without a scene window there is nothing to dock to or float from.
        TWinControl* host = Site == 1 ? static_cast<TWinControl*>(this) : Scene();
        if (host == nullptr)
            return;
        // A reference to the member, because MakeSplitter stores a new splitter through it and the
        // undocking branch reads it.
        TSplitter*& slot = Site == 1 ? rightSplitter_ : bottomSplitter_;
        const TAlign align = Site == 1 ? alRight : alBottom;
        if (Dock) {
            TSplitter* splitter = MakeSplitter(slot, host, align);
            Form->Hide();
            Form->SetParent(host);
            Form->SetAlign(align);
            Form->SetBorderStyle(bsNone);
            // Execute and not Show, since it also starts the window's work. For the kernel log it
            // begins a fresh log, so docking or floating that window empties it.
            Form->Execute(nullptr, nullptr, "", -1);
            splitter->Show();
        } else {
            // The splitter goes first: with the window floating there would be nothing beside it
            // to resize. It is only hidden and serves the next docking.
            if (slot != nullptr)
                slot->Hide();
            Form->Hide();
            Form->SetFormStyle(fsStayOnTop);
            Form->SetParent(nullptr);
            Form->SetAlign(alNone);
            Form->SetBorderStyle(bsSizeToolWin);
            Form->Execute(nullptr, nullptr, "", -1);
        }
        break;
    }
    // The left site has no splitter and needs only Show, so the window keeps its width and its
    // content.
    case 2:
        Form->Hide();
        if (Dock) {
            Form->SetParent(this);
            Form->SetAlign(alLeft);
            Form->SetBorderStyle(bsNone);
        } else {
            Form->SetFormStyle(fsStayOnTop);
            Form->SetParent(nullptr);
            Form->SetAlign(alNone);
            Form->SetBorderStyle(bsToolWindow);
        }
        Form->Show();
        break;
    default:
        break;
    }
}

// For a docked window that is closed without being undocked, so that its splitter does not stay
// behind alone. The form itself is not needed; sites 0 and 2 have no splitter.
void TVelmaraxMainWin::HideDockSplitter(TCommonIDEForm*, int32_t Site)
{
    if (Site == 1 && rightSplitter_ != nullptr)
        rightSplitter_->Hide();
    if (Site == 3 && bottomSplitter_ != nullptr)
        bottomSplitter_->Hide();
}

// ---- The program ----

int RunVelmaraxProgram()
{
    TApplication* application = Application();
    application->Initialize();
    application->SetTitle("Velmarax");
    application->SetHelpFile("Velmarax.chm");
    // The first form created becomes the application's main form, so this has to come before the
    // other windows.
    TVelmaraxMainWin* main = application->CreateForm<TVelmaraxMainWin>();
    // Only one IDE runs at a time; a second one hands its command line over and ends.
    auto* runOnce = new TSRunOnce(main);
    runOnce->SetName("SRunOnce1");
    // Called by hand because the component is made in code; normally it is the loading of a form
    // file that calls it.
    runOnce->Loaded();
    new TProgramModule(application);
    // Created before Run, because FormShow passes SceneModule to the new project.
    SceneModule = new TSceneModule(application);
    // The scene and tool windows must exist before Run shows the main window, whose FormShow
    // connects both to the engine and the hooks.
    application->CreateForm<TSceneWindow>();
    application->CreateForm<TToolDlg>();
    application->CreateForm<TAbout>();
    application->Run();
    // The IDE engine goes with the main window while the world it watches is there; then the project, before the
    // libraries shut down under it.
    delete main;
    TVelmarProject* project = vVelmarProject;
    // Cleared before the deletion, so code that runs during the project's destruction finds no
    // project instead of a half-destroyed one.
    vVelmarProject = nullptr;
    delete project;
    return 0;
}

} // namespace vx
