/*
 * Builds and runs the window that holds the 3D viewer, with a row of world tabs, five engine
 * buttons and a status bar. Requests go outward: a tab click asks the project to switch worlds,
 * while button clicks and dropped files go to the main window through IIDEMainWindow. State comes
 * back by separate calls: UpdateWorldTabs rereads the project, and the Show routines turn engine
 * codes into pictures, hints and kernel messages. A click therefore never changes a button's
 * picture by itself. A one-second timer refreshes the frame rate while the window is visible.
 */
#include "ide/shell/FVelmaraxSceneWindow.h"

#include "engine/scene/AsyncTimer.h"
#include "engine/scene/GLStage.h"
#include "forms/Messages.h"
#include "forms/WinApi.h"
#include "ide/shell/UnitIDEEngine.h"
#include "kernel/KernelMessages.h"
#include "kernel/SceneModule.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/VelmarProject.h"
#include "rtl/Dialogs.h"

namespace vx {

namespace {

// Set by the first window constructed and cleared by that same window's destructor. A second
// instance neither replaces it nor clears it.
TSceneWindow* gSceneWindow = nullptr;

// The engine actions' tags the five buttons run (time events, cadencer, sound, physics, mouse device).
constexpr int32_t kTagTimeEvents = 7;
constexpr int32_t kTagCadencer = 5;
constexpr int32_t kTagSoundEngine = 6;
constexpr int32_t kTagPhysics = 28;
constexpr int32_t kTagMouseDevice = 32;

// A row is reached by the action's tag minus one, so the order of the rows is the order of
// ActionSceneWinSetSize1 to 6.
struct TSizeRow {
    const char* Caption;
    const char* Hint;
    int32_t Width;
    int32_t Height;
};
// The count of 6 is repeated in the constructor's loop and in the tag check of
// ActionSceneWinSetSize1Execute; change all three together.
constexpr TSizeRow kSizes[6] = {
    {"Set Scene Window Size to 640x480", "Set Scene Window Size to 640x480", 640, 480},
    {"Set Scene Window Size to 800x600", "Set Scene Window Size to 800x600", 800, 600},
    {"Set Scene Window Size to 1024x768", "Set Scene Window Size to 1024x756", 1024, 768},
    {"Set Scene Window Size to 1280x1024", "Set Scene Window Size to 1200x1024", 1280, 1024},
    {"Set Scene Window Size to 1600x1024", "Set Scene Window Size to1600x1024", 1600, 1024},
    {"Set Scene Window Size to 1600x1200", "Set Scene Window Size to 1600x1200", 1600, 1200},
};

// The form owns the button and the bar is only its parent. The image and hint passed in are what
// the user sees until a Show routine reports a state.
TToolButton* EngineButton(TSceneWindow* form, TToolBar* bar, const char* name, const char* hint, int32_t image,
                          const TNotifyEvent& click)
{
    auto* button = new TToolButton(form);
    button->SetName(name);
    button->SetParent(bar);
    button->SetHint(hint);
    button->SetShowHint(true);
    button->SetImageIndex(image);
    button->OnClick = click;
    return button;
}

// One row of an engine's state table: a code that changes the button, or one that only logs.
struct TStateRow {
    int32_t Code;
    int32_t Image; // -1: the button stays as it is
    const char* Hint;
    const char* Message;
};

// Takes the first row whose code matches. A code with no row changes nothing and logs nothing. For
// the sound engine, code 10 has image -1, so the button keeps its picture and hint and only "Sound
// Engine Muted" is sent.
void ShowState(TToolButton* button, TComponent* sender, int32_t code, std::initializer_list<TStateRow> rows)
{
    for (const TStateRow& row : rows) {
        if (row.Code != code)
            continue;
        if (row.Image >= 0) {
            button->SetImageIndex(row.Image);
            button->SetHint(row.Hint);
        }
        SendKernelMessage(sender, row.Message, 0);
        return;
    }
}

} // namespace

// Gives null when there is no host form or when it does not implement the interface, so callers
// test the result before use.
IIDEMainWindow* IDEMainWindow()
{
    return dynamic_cast<IIDEMainWindow*>(vHostForm);
}

// Null until a scene window has been constructed, and again after that window is destroyed.
TSceneWindow* SceneWindow()
{
    return gSceneWindow;
}

TSceneWindow::TSceneWindow(TComponent* AOwner) : TCommonIDEForm(AOwner)
{
    // All child controls are made inside this call. The drop target and the timer are switched on
    // only after it, when the controls their handlers use exist.
    BuildDesignedState([this] {
        SetName("SceneWindow");
        SetCaption("Scene Window");
        SetBorderStyle(bsSizeToolWin);
        SetBorderIcons({});
        SetClientWidth(640);
        SetClientHeight(480);

        StatusBar1 = new TStatusBar(this);
        StatusBar1->SetName("StatusBar1");
        StatusBar1->SetParent(this);
        StatusBar1->SetAlign(alBottom);
        // Panel 0 shows the frame rate, panel 1 the selected object and panel 2 the main camera;
        // other routines address them by these indexes.
        for (int32_t width : {60, 170, 150})
            StatusBar1->Panels()->Add()->SetWidth(width);
        StatusBar1->Panels()->Items(1)->SetText("Sel. Obj : None");

        Panel1 = new TPanel(this);
        Panel1->SetName("Panel1");
        Panel1->SetParent(this);
        Panel1->SetAlign(alBottom);
        Panel1->SetHeight(26);
        Panel1->SetBevelOuter(bvNone);

        TabSet1 = new TToolBar(this);
        TabSet1->SetName("TabSet1");
        TabSet1->SetParent(Panel1);
        TabSet1->SetAlign(alClient);
        TabSet1->SetShowCaptions(true);
        TabSet1->SetButtonWidth(64);
        TabSet1->OnMouseDown = MakeMethod<&TSceneWindow::TabSet1MouseDown>(this);

        ToolBar2 = new TToolBar(this);
        ToolBar2->SetName("ToolBar2");
        ToolBar2->SetParent(Panel1);
        ToolBar2->SetAlign(alRight);
        // Room for five buttons of 23 pixels each, 115 in all; a sixth button needs a larger
        // factor.
        ToolBar2->SetWidth(5 * 23);
        ButtonForTimeEventsEngine =
            EngineButton(this, ToolBar2, "ButtonForTimeEventsEngine", "Time Events Engine NOT Enable", 1,
                         MakeMethod<&TSceneWindow::ButtonForTimeEventsEngineClick>(this));
        ButtonForCadencer = EngineButton(this, ToolBar2, "ButtonForCadencer", "Cadencer is NOT Enable", 0,
                                         MakeMethod<&TSceneWindow::ButtonForCadencerClick>(this));
        // Starts with the picture and hint of the running state (code 1 in ShowSoundEngineState),
        // whereas the time events, cadencer and physics buttons start with those of code 0.
        ButtonForSoundEngine =
            EngineButton(this, ToolBar2, "ButtonForSoundEngine", "Sound Engine is Enable to play Sounds", 6,
                         MakeMethod<&TSceneWindow::ButtonForSoundEngineClick>(this));
        ButtonForPhysics = EngineButton(this, ToolBar2, "ButtonForPhysics", "Physics Engine is NOT Active", 3,
                                        MakeMethod<&TSceneWindow::ButtonForPhysicsClick>(this));
        ButtonforMouseDevice = EngineButton(this, ToolBar2, "ButtonforMouseDevice", "Click to setup MouseDevice", 8,
                                            MakeMethod<&TSceneWindow::ButtonforMouseDeviceClick>(this));

        // The drop area fills the rest and holds the viewer.
        PJDropFiles1 = new TPanel(this);
        PJDropFiles1->SetName("PJDropFiles1");
        PJDropFiles1->SetParent(this);
        PJDropFiles1->SetAlign(alClient);
        PJDropFiles1->SetBevelOuter(bvNone);
        GLStageViewer1 = new TGLStageViewer(this);
        GLStageViewer1->SetName("GLStageViewer1");
        GLStageViewer1->SetParent(PJDropFiles1);
        GLStageViewer1->SetAlign(alClient);
        GLStageViewer1->Buffer()->SetBackgroundColor(clBlack);

        AsyncTimer1 = new TAsyncTimer(this);
        AsyncTimer1->SetName("AsyncTimer1");
        AsyncTimer1->SetInterval(1000);
        AsyncTimer1->OnTimer = MakeMethod<&TSceneWindow::AsyncTimer1Timer>(this);

        ActionList1 = new TActionList(this);
        ActionList1->SetName("ActionList1");
        // Tags run from 1 to 6 and all six actions share one handler, which finds its size by the
        // tag. Tag 0 is left to mean no size.
        for (int i = 0; i < 6; ++i) {
            auto* action = new TAction(this);
            action->SetName("ActionSceneWinSetSize" + std::to_string(i + 1));
            action->SetTag(i + 1);
            action->SetCaption(kSizes[i].Caption);
            action->SetHint(kSizes[i].Hint);
            action->SetOnExecute(MakeMethod<&TSceneWindow::ActionSceneWinSetSize1Execute>(this));
            action->SetActionList(ActionList1);
            ActionSceneWinSetSize[i] = action;
        }
        // One pressed tab stands in until a project is there. UpdateWorldTabs counts it as an
        // existing button and reuses it for the first world.
        auto* tab = new TToolButton(this);
        tab->SetParent(TabSet1);
        tab->SetStyle(tbsCheck);
        tab->SetGrouped(true);
        tab->SetCaption("World 1");
        tab->SetDown(true);
    });
    // Needed for WM_DROPFILES to reach WndProc.
    SetAcceptsDroppedFiles(true);
    AsyncTimer1->SetEnabled(true);
    if (gSceneWindow == nullptr)
        gSceneWindow = this;
}

TSceneWindow::~TSceneWindow()
{
    // No tick may arrive at a window being taken down.
    AsyncTimer1->SetEnabled(false);
    if (gSceneWindow == this)
        gSceneWindow = nullptr;
}

// The property writes through SetIsDockingForm, so setting it docks or undocks the window as well
// as storing the flag.
void TSceneWindow::Publish(TPublisher& p)
{
    p.Property("IsDockingForm", &TSceneWindow::IsDockingForm, &TSceneWindow::SetIsDockingForm);
}

// The flag is stored first and kept even when there is no main window to dock into, so
// SaveFormSettings still writes the chosen value.
void TSceneWindow::SetIsDockingForm(bool value)
{
    isDockingForm_ = value;
    if (IIDEMainWindow* main = IDEMainWindow())
        main->DockForm(this, 0, value);
}

// The base class does the work and supplies the result; this override only makes sure the window
// is on screen afterwards.
int32_t TSceneWindow::Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index)
{
    const int32_t result = TCommonIDEForm::Execute(obj, owner, propName, index);
    if (!Visible())
        Show();
    return result;
}

// The base class is called even with a null ini or rec; only the docking flag needs both.
void TSceneWindow::SaveFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec)
{
    TCommonIDEForm::SaveFormSettings(ini, rec);
    if (ini != nullptr && rec != nullptr)
        ini->WriteBool(rec->Name, "IsDockingForm", isDockingForm_);
}

void TSceneWindow::LoadFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec)
{
    if (ini == nullptr || rec == nullptr)
        return;
    // The stored size is read before the base class applies it. The current size is the default,
    // so a missing entry does not by itself count as an unusable size.
    const int32_t storedWidth = ini->ReadInteger(rec->Name, "PosW", Width());
    const int32_t storedHeight = ini->ReadInteger(rec->Name, "PosH", Height());
    TCommonIDEForm::LoadFormSettings(ini, rec);
    // A stored width or height below 1 would leave nothing to see, so the window is put under the
    // main window instead. With the host at 10, 20 and 1200 wide, the bounds become 10, 160, 1200,
    // 400.
    if ((storedWidth < 1 || storedHeight < 1) && vHostForm != nullptr)
        SetBounds(vHostForm->Left(), vHostForm->Top() + 140, vHostForm->Width(), 400);
    // Docking comes last, so that DockForm meets the window with its final bounds.
    SetIsDockingForm(ini->ReadBool(rec->Name, "IsDockingForm", isDockingForm_));
}

// Returns the captions as shown, including the trailing space that UpdateWorldTabs adds, so
// compare with "World 2 " and not "World 2".
std::vector<std::string> TSceneWindow::Tabs() const
{
    std::vector<std::string> tabs;
    for (int i = 0; i < TabSet1->ButtonCount(); ++i)
        tabs.push_back(TabSet1->Buttons(i)->Caption());
    return tabs;
}

// Reads the pressed button rather than the project's current world; -1 means no tab is down.
int32_t TSceneWindow::TabIndex() const
{
    for (int i = 0; i < TabSet1->ButtonCount(); ++i)
        if (TabSet1->Buttons(i)->Down())
            return i;
    return -1;
}

// Makes the tabs, the pressed tab and the caption agree with the project. Without a project
// everything stays as it was. Worlds count from 0 but are shown from 1: with three worlds and
// current 1, the second tab is pressed and the caption ends "Editing world 2 of 3".
void TSceneWindow::UpdateWorldTabs()
{
    TVelmarProject* project = vVelmarProject;
    if (project == nullptr)
        return;
    const int32_t count = project->WorldsCount();
    const int32_t current = project->CurrentWorld();
    // The buttons are kept and reused; only a change of the count makes or frees any.
    while (TabSet1->ButtonCount() > count)
        delete TabSet1->Buttons(TabSet1->ButtonCount() - 1);
    while (TabSet1->ButtonCount() < count) {
        auto* tab = new TToolButton(this);
        tab->SetStyle(tbsCheck);
        tab->SetGrouped(true);
        tab->SetParent(TabSet1);
    }
    for (int32_t n = 0; n < count; ++n) {
        TToolButton* tab = TabSet1->Buttons(n);
        tab->SetCaption("World " + std::to_string(n + 1) + " ");
        tab->SetTag(n);
    }
    // An index outside the tabs presses none, which also keeps Buttons from being asked for one
    // that does not exist.
    if (current >= 0 && current < count)
        TabSet1->Buttons(current)->SetDown(true);
    SetCaption("Scene Window: Editing world " + std::to_string(current + 1) + " of " + std::to_string(count));
}

// Finds the tab by comparing the mouse position with each button's rectangle. The right and bottom
// edges are excluded, so neighbours never both match: a tab at 64 with width 64 takes X from 64 to
// 127, and 128 belongs to the next.
void TSceneWindow::TabSet1MouseDown(TObject*, TMouseButton, TShiftState, int32_t X, int32_t Y)
{
    TVelmarProject* project = vVelmarProject;
    if (project == nullptr)
        return;
    for (int i = 0; i < TabSet1->ButtonCount(); ++i) {
        TToolButton* tab = TabSet1->Buttons(i);
        if (X < tab->Left() || X >= tab->Left() + tab->Width() || Y < tab->Top() || Y >= tab->Top() + tab->Height())
            continue;
        // Pressing the tab of the current world does nothing, which avoids a needless switch.
        if (i != project->CurrentWorld())
            project->SwitchToWorld(i);
        return;
    }
}

void TSceneWindow::ShowTimeEventsState(TComponent* Sender, int32_t Code)
{
    ShowState(ButtonForTimeEventsEngine, Sender, Code,
              {{0, 1, "Time Events Engine NOT Enable", "TimeEvents Engine Stop"},
               {1, 5, "Time Events Engine is Enable", "TimeEvents Engine Start"}});
}

void TSceneWindow::ShowCadencerState(TComponent* Sender, int32_t Code)
{
    ShowState(ButtonForCadencer, Sender, Code,
              {{0, 0, "Cadencer is NOT Enable", "Cadencer Stop"},
               {1, 4, "Cadencer is Enable and running...", "Cadencer Start"}});
}

// Only codes 0 and 1 change the button. Mute and pause are logged alone, so the picture keeps
// telling whether the engine is on.
void TSceneWindow::ShowSoundEngineState(TComponent* Sender, int32_t Code)
{
    ShowState(ButtonForSoundEngine, Sender, Code,
              {{0, 2, "Sound Engine is NOT Enable", "Sound Engine Stop"},
               {1, 6, "Sound Engine is Enable to play Sounds", "Sound Engine Start"},
               {10, -1, "", "Sound Engine Muted"},
               {11, -1, "", "Sound Engine UnMute"},
               {15, -1, "", "Sound Engine Paused"},
               {16, -1, "", "Sound Engine UnPause"}});
}

void TSceneWindow::ShowPhysicsState(TComponent* Sender, int32_t Code)
{
    ShowState(ButtonForPhysics, Sender, Code,
              {{0, 3, "Physics Engine is NOT Active", "Physics Engine Stop"},
               {1, 7, "Physics Engine is Active", "Physics Engine start"}});
}

// Builds the text in steps, for example "Main Camera: Cam1 (TargetObject: Cube1)"; the bracketed
// part is left out when the camera has no target.
void TSceneWindow::ShowMainCameraText()
{
    TGLCamera* camera = GLStageViewer1->GetCamera();
    std::string text = "Scene has NO Main Camera";
    if (camera != nullptr) {
        text = "Main Camera: " + camera->Name();
        if (TGLBaseSceneObject* target = camera->TargetObject())
            text += " (TargetObject: " + target->Name() + ")";
    }
    StatusBar1->Panels()->Items(2)->SetText(text);
}

// Does nothing while the window is hidden, so the camera text may be old until the next event
// after it is shown.
void TSceneWindow::WorldBufferEvent(TObject*)
{
    if (Visible())
        ShowMainCameraText();
}

// The rate is read before the monitor is reset, so each figure covers the time since the last
// visible tick, normally one second. Hidden ticks neither read nor reset, so the first figure
// after showing also spans the hidden time.
void TSceneWindow::AsyncTimer1Timer(TObject*)
{
    if (!Visible())
        return;
    StatusBar1->Panels()->Items(0)->SetText(GLStageViewer1->FramesPerSecondText(1));
    GLStageViewer1->ResetPerformanceMonitor();
}

// Each file is tried on its own, so one that is refused does not stop the rest. Only files for
// which OpenFileByKind returned true are listed in the message.
void TSceneWindow::PJDropFiles1DropFiles(const std::vector<std::string>& files)
{
    std::string accepted;
    IIDEMainWindow* main = IDEMainWindow();
    for (const std::string& file : files)
        if (main != nullptr && main->OpenFileByKind(file, true))
            accepted += file + "\n";
    MessageDlg("Velmarax IDE Load to Current World, the File(s):\r\r" + accepted, mtInformation, {mbOK});
}

void TSceneWindow::WndProc(TMessage& message)
{
    if (message.Msg == WM_DROPFILES) {
        const auto drop = static_cast<HDROP>(message.WParam);
        // The index 0xFFFFFFFF asks Windows for the number of files instead of a name.
        const uint32_t count = DragQueryFile(drop, 0xFFFFFFFFu, nullptr);
        std::vector<std::string> files;
        files.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            std::string file;
            DragQueryFile(drop, i, &file);
            files.push_back(std::move(file));
        }
        // Frees the drop handle, so all names must have been copied into the vector by now, and
        // the handle must not be used below.
        DragFinish(drop);
        if (TApplication* application = Application())
            application->BringToFront();
        PJDropFiles1DropFiles(files);
        // The message is fully handled here; passing it on would hand the base class a handle
        // already released.
        return;
    }
    TCommonIDEForm::WndProc(message);
}

// Shared route of the five buttons. The main window looks up the action by tag; if there is no
// main window or no such action, the click has no effect.
void TSceneWindow::RunEngineAction(int32_t tag)
{
    if (IIDEMainWindow* main = IDEMainWindow())
        if (TBasicAction* action = main->EngineAction(tag))
            action->Execute();
}

void TSceneWindow::ButtonForTimeEventsEngineClick(TObject*)
{
    RunEngineAction(kTagTimeEvents);
}

void TSceneWindow::ButtonForCadencerClick(TObject*)
{
    RunEngineAction(kTagCadencer);
}

void TSceneWindow::ButtonForSoundEngineClick(TObject*)
{
    RunEngineAction(kTagSoundEngine);
}

void TSceneWindow::ButtonForPhysicsClick(TObject*)
{
    RunEngineAction(kTagPhysics);
}

void TSceneWindow::ButtonforMouseDeviceClick(TObject*)
{
    RunEngineAction(kTagMouseDevice);
}

// Works only when the sender is an action tagged 1 to 6, which keeps the table index in range. Tag
// 3 picks row 2, giving 1024 by 768, while the top left corner stays in place.
void TSceneWindow::ActionSceneWinSetSize1Execute(TObject* Sender)
{
    auto* action = dynamic_cast<TBasicAction*>(Sender);
    if (action == nullptr || action->Tag() < 1 || action->Tag() > 6)
        return;
    const TSizeRow& row = kSizes[action->Tag() - 1];
    SetBounds(Left(), Top(), row.Width, row.Height);
}

} // namespace vx
