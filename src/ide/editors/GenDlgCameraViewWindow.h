// A camera view window: an extra viewer on the world's scene through any of its cameras, with the camera control
// frame beside it. Several can be open; a closed one is hidden and freed when the next one opens.
#pragma once

#include "engine/window/GLWin32Viewer.h"
#include "forms/Buttons.h"
#include "forms/ExtCtrls.h"
#include "ide/editors/FrameGenCameraControl.h"
#include "ide/shell/FCommonProgramVars.h"

namespace vx {

class TCameraViewWindow : public TCommonIDEForm {
    VX_CLASS(TCameraViewWindow, TCommonIDEForm)
public:
    explicit TCameraViewWindow(TComponent* AOwner);

    TGLCamera* Camera() const { return GLStageViewer1->GetCamera(); }
    void SetCamera(TGLCamera* Camera);

    void FormCreate(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void SpeedButton1Click(TObject* Sender);
    void SpeedButton2Click(TObject* Sender);
    void SpeedButton3Click(TObject* Sender);
    // The program module's colour dialog on the viewer's background; OK sets it.
    void ChangeBackgroundColor();

    TPanel* ToolPanel = nullptr;
    TSpeedButton* SpeedButton1 = nullptr;
    TSpeedButton* SpeedButton2 = nullptr;
    TSpeedButton* SpeedButton3 = nullptr;
    TPanel* LeftPanel = nullptr;
    TGLStageViewer* GLStageViewer1 = nullptr;
    TFrameCameraControl* FrameCameraControl = nullptr;
};

// A new view owned by the application on the camera, shown; then the hidden views are freed.
void OpenCameraViewWindow(TGLCamera* Camera);
// Frees every camera view window that is hidden.
void FreeHiddenCameraViews();

} // namespace vx
