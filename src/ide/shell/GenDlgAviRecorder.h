// The scene recorder: writes the main scene viewer's frames into an AVI file while the world runs, with the
// recorder's settings in an inspector that is frozen while recording.
#pragma once

#include "engine/scene/GLAVIRecorder.h"
#include "forms/ActnList.h"
#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/FrameGenInspector.h"
#include "kernel/SThreadsObjectsTimers.h"
#include "rtl/MainLoop.h"

namespace vx {

// The frame timer's delay in milliseconds for a stream of fps frames per second (1000 for 0).
int32_t RecorderFrameDelay(int32_t fps);

class TDlgAviRecorder : public TCommonIDEForm {
    VX_CLASS(TDlgAviRecorder, TCommonIDEForm)
public:
    explicit TDlgAviRecorder(TComponent* AOwner);

    // obj is the IDE engine; nothing without it. Always 0.
    int32_t Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index) override;

    // 1 stopped, 2 stopped and the running recording's file deleted, 3 recording (when the file opens).
    void SetRecorderState(int32_t State);
    int32_t RecorderState() const { return state_; }
    int32_t Seconds() const { return seconds_; }
    // The object the last Execute was given.
    TPersistent* ExecutedObject() const { return executed_; }
    void SetFrameTimer();

    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormKeyPress(TObject* Sender, char& Key);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void ActionStartExecute(TObject* Sender);
    void ActionStopExecute(TObject* Sender);
    void ActionCloseExecute(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void Timer2Timer(TObject* Sender);

    TActionList* ActionList1 = nullptr;
    TAction* ActionStart = nullptr;
    TAction* ActionPause = nullptr;
    TAction* ActionStop = nullptr;
    TAction* ActionClose = nullptr;
    TToolBar* ToolBar1 = nullptr;
    TPageControl* PageControl1 = nullptr;
    TTabSheet* TabSheetSettings = nullptr;
    TFrameInspector* FrameInspector = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    TAVIRecorder* AVIRecorder1 = nullptr;
    TVDEThreadTimer* Timer1 = nullptr;
    TTimer* Timer2 = nullptr;

private:
    TPersistent* executed_ = nullptr;
    int32_t state_ = 1;
    int32_t seconds_ = 0;
};

} // namespace vx
