// The main camera editor: the IDE's tool window that drives the scene viewer's camera through the camera control
// frame, or says that the scene has no camera.
#pragma once

#include "ide/editors/FrameGenCameraControl.h"
#include "ide/shell/FCommonProgramVars.h"

namespace vx {

class TGLMainCameraEditor : public TCommonIDEForm {
    VX_CLASS(TGLMainCameraEditor, TCommonIDEForm)
public:
    explicit TGLMainCameraEditor(TComponent* AOwner);
    ~TGLMainCameraEditor() override;

    // obj is the scene viewer; nothing without one. Always 0.
    int32_t Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index) override;
    void ReceiveIDEMsg(TIDEMSGRec& msg) override;

    TPageControl* PageControl1 = nullptr;
    TTabSheet* TabSheetNoCamera = nullptr;
    TTabSheet* TabSheetCamera = nullptr;
    TMemo* Memo1 = nullptr;
    TFrameCameraControl* FrameCameraControl = nullptr;
    TLabel* StaticText1 = nullptr;
};

// The program's main camera editor since it was made; nil before and after it is freed.
TGLMainCameraEditor* MainCameraEditor();
// When a window registered as "GLMainCameraEditor" exists and is visible, it hears a notice (MsgID -1), on which
// the main camera editor refreshes its frame from the camera. The tools engine calls it after camera moves.
void RefreshMainCameraEditor();

} // namespace vx
