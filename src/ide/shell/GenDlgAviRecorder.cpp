/*
 * Drives an AVI recorder from a small tool window with two timers, one asking for frames and one
 * counting seconds. Execute connects the recorder to the world's scene viewer and puts it in the
 * inspector for editing. Start, stop, key presses, showing and closing all go through
 * SetRecorderState, which alone changes state_ and keeps timers, buttons and caption in line with
 * it. FormCreate has to run before Execute or SetRecorderState, because both use FrameInspector
 * without a null check.
 */
#include "ide/shell/GenDlgAviRecorder.h"

#include "engine/window/GLWin32Viewer.h"
#include "ide/shell/UnitIDEEngine.h"
#include "kernel/SProjectAndWorld.h"
#include "rtl/SysUtils.h"

#include <cmath>

namespace vx {

int32_t RecorderFrameDelay(int32_t fps)
{
    // One tick per frame of the stream, so that the recording plays at the pace the world ran.
    if (fps == 0)
        return 1000;
    // Dividing as floating point and rounding gives the nearest millisecond: 25 fps gives 40, 30
    // fps gives 33 and 60 fps gives 17 (from 16.67).
    return static_cast<int32_t>(std::lround(1000.0 / fps));
}

TDlgAviRecorder::TDlgAviRecorder(TComponent* AOwner) : TCommonIDEForm(AOwner)
{
    BuildDesignedState([this] {
        SetName("DlgAviRecorder");
        SetCaption("Recorder");
        SetFormStyle(fsStayOnTop);
        SetBorderStyle(bsSizeToolWin);
        SetClientWidth(320);
        SetClientHeight(400);
        // Lets the form see key presses before the focused control does, so that FormKeyPress can
        // end a recording wherever the focus is.
        SetKeyPreview(true);

        ActionList1 = new TActionList(this);
        ActionList1->SetName("ActionList1");
        auto action = [this](const char* name, const char* caption, const TNotifyEvent& execute) {
            auto* a = new TAction(this);
            a->SetName(name);
            a->SetCaption(caption);
            a->SetOnExecute(execute);
            a->SetActionList(ActionList1);
            return a;
        };
        ActionStart =
            action("ActionStart", "Start Recording...", MakeMethod<&TDlgAviRecorder::ActionStartExecute>(this));
        // No handler: the action stays disabled.
        ActionPause = action("ActionPause", "Pause Recording", TNotifyEvent());
        ActionStop = action("ActionStop", "Stop Recording", MakeMethod<&TDlgAviRecorder::ActionStopExecute>(this));
        ActionClose = action("ActionClose", "Close...", MakeMethod<&TDlgAviRecorder::ActionCloseExecute>(this));
        ActionPause->SetEnabled(false);

        ToolBar1 = new TToolBar(this);
        ToolBar1->SetName("ToolBar1");
        ToolBar1->SetParent(this);
        ToolBar1->SetAlign(alTop);
        for (TAction* a : {ActionClose, ActionStart, ActionPause, ActionStop}) {
            auto* button = new TToolButton(this);
            button->SetParent(ToolBar1);
            button->SetAction(a);
        }
        PageControl1 = new TPageControl(this);
        PageControl1->SetName("PageControl1");
        PageControl1->SetParent(this);
        PageControl1->SetAlign(alClient);
        TabSheetSettings = new TTabSheet(this);
        TabSheetSettings->SetName("TabSheetSettings");
        TabSheetSettings->SetPageControl(PageControl1);
        TabSheetSettings->SetCaption("Settings");
        StatusBar1 = new TStatusBar(this);
        StatusBar1->SetName("StatusBar1");
        StatusBar1->SetParent(this);
        StatusBar1->SetSimplePanel(true);

        AVIRecorder1 = new TAVIRecorder(this);
        AVIRecorder1->SetName("AVIRecorder1");
        AVIRecorder1->SetSizeRestriction(srNoRestriction);
        Timer1 = new TVDEThreadTimer(this);
        Timer1->SetName("Timer1");
        // Only a starting value; SetFrameTimer sets the real delay before the timer is made
        // active.
        Timer1->SetDelay(1);
        Timer1->SetActive(false);
        Timer1->SetOnTimer(MakeMethod<&TDlgAviRecorder::Timer1Timer>(this));
        Timer2 = new TTimer(this);
        Timer2->SetName("Timer2");
        Timer2->SetEnabled(false);
        // One tick a second, since Timer2Timer adds one second per tick.
        Timer2->SetInterval(1000);
        Timer2->SetOnTimer(MakeMethod<&TDlgAviRecorder::Timer2Timer>(this));

        OnShow = MakeMethod<&TDlgAviRecorder::FormShow>(this);
        OnKeyPress = MakeMethod<&TDlgAviRecorder::FormKeyPress>(this);
        SetOnClose(MakeMethod<&TDlgAviRecorder::FormClose>(this));
        OnCreate = MakeMethod<&TDlgAviRecorder::FormCreate>(this);
    });
}

void TDlgAviRecorder::FormCreate(TObject*)
{
    FrameInspector = new TFrameInspector(this);
    FrameInspector->SetParent(TabSheetSettings);
    FrameInspector->SetAlign(alClient);
}

// Only tests and remembers obj; the viewer is taken from the global IDE engine's world.
int32_t TDlgAviRecorder::Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index)
{
    if (obj == nullptr)
        return 0;
    TCommonIDEForm::Execute(obj, owner, propName, index);
    executed_ = obj;
    TGLStageViewer* viewer = nullptr;
    if (TIDEEngine* engine = vIDEEngine; engine != nullptr && engine->World() != nullptr)
        viewer = engine->World()->SceneViewer();
    // Also called with nullptr when there is no engine or world, so the recorder does not keep a
    // viewer from an earlier Execute.
    AVIRecorder1->SetGLStageViewer(viewer);
    if (viewer != nullptr) {
        // The video size starts as the viewer's size. It is set before the inspector receives the
        // recorder, so the inspector shows these numbers.
        AVIRecorder1->SetWidth(viewer->Width());
        AVIRecorder1->SetHeight(viewer->Height());
    }
    FrameInspector->SetObject(AVIRecorder1);
    Show();
    return 0;
}

// Called at each start of a recording, so a frame rate edited in the inspector since the last one
// takes effect.
void TDlgAviRecorder::SetFrameTimer()
{
    Timer1->SetDelay(RecorderFrameDelay(AVIRecorder1->FPS()));
}

// Entering 3 starts a recording; any other value ends a running one and puts the window in its
// idle look. It may be called in any state.
void TDlgAviRecorder::SetRecorderState(int32_t State)
{
    if (State == 3) {
        // A second start is ignored. When BeginRecording refuses, the return comes before any
        // change, so state, buttons and caption stay as they were.
        if (state_ == 3 || !AVIRecorder1->BeginRecording(0))
            return;
        FrameInspector->SetEnabled(false);
        ActionStart->SetEnabled(false);
        ActionStop->SetEnabled(true);
        SetCaption("Press Esc to Stop..");
        seconds_ = 0;
        StatusBar1->SetSimpleText("");
        SetFrameTimer();
        Timer2->SetEnabled(true);
        Timer1->SetActive(true);
        state_ = 3;
        return;
    }
    // Only a running recording has timers to stop and a stream to end. The timers go first, so
    // that no further ticks are started for a stream being closed.
    if (state_ == 3) {
        Timer1->SetActive(false);
        Timer2->SetEnabled(false);
        AVIRecorder1->EndRecording(State == 2);
        seconds_ = 0;
        StatusBar1->SetSimpleText("");
    }
    // Runs even when nothing was recording, which lets FormShow use state 1 to set up the buttons
    // and caption.
    FrameInspector->SetEnabled(true);
    ActionStart->SetEnabled(true);
    ActionStop->SetEnabled(false);
    SetCaption("Scene Recorder");
    state_ = State;
}

void TDlgAviRecorder::FormShow(TObject*)
{
    SetRecorderState(1);
}

// Esc ends the recording and discards its file; any other key ends it too but keeps the file.
void TDlgAviRecorder::FormKeyPress(TObject*, char& Key)
{
    SetRecorderState(Key == '\x1b' ? 2 : 1);
}

// Closing discards a running recording. The recording is ended before the viewer is taken away, so
// the recorder still has its viewer while it finishes.
void TDlgAviRecorder::FormClose(TObject*, TCloseAction&)
{
    SetRecorderState(2);
    AVIRecorder1->SetGLStageViewer(nullptr);
}

void TDlgAviRecorder::ActionStartExecute(TObject*)
{
    SetRecorderState(3);
}

// State 1 keeps the recorded file, unlike Esc or closing the window.
void TDlgAviRecorder::ActionStopExecute(TObject*)
{
    SetRecorderState(1);
}

void TDlgAviRecorder::ActionCloseExecute(TObject*)
{
    Close();
}

// A tick that arrives before state_ has become 3 records nothing.
void TDlgAviRecorder::Timer1Timer(TObject*)
{
    if (state_ == 3)
        AVIRecorder1->RecordFrame();
}

// Counts timer ticks, not recorded frames; SetRecorderState sets the count back to 0 at start and
// at end.
void TDlgAviRecorder::Timer2Timer(TObject*)
{
    ++seconds_;
    StatusBar1->SetSimpleText("Recording time : " + IntToStr(seconds_) + " Sec");
}

} // namespace vx
