// The scene capture window: renders a scene viewer into a picture at a chosen resolution, shows it with the
// program's name stamped on it, and saves it as a Windows bitmap or copies it to the clipboard.
#pragma once

#include "engine/window/GLWin32Viewer.h"
#include "forms/ActnList.h"
#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/FormsDialogs.h"
#include "forms/Menus.h"
#include "forms/Spin.h"
#include "ide/shell/FCommonProgramVars.h"

#include <string>

namespace vx {

// The text of the image information message for a picture of that DPI and size.
std::string CaptureImageInfo(int32_t dpi, int32_t width, int32_t height);

class TDlgCapture : public TCommonIDEForm {
    VX_CLASS(TDlgCapture, TCommonIDEForm)
public:
    explicit TDlgCapture(TComponent* AOwner);

    // obj is the scene viewer to capture; nothing without one. Always 0.
    int32_t Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index) override;

    // The viewer's scene at Scale times its size (DPI / 96), stamped; a picture larger than the OpenGL context
    // can render is refused with a message and the shown picture stays.
    void CaptureAtScale(double Scale);
    void StampImage();
    TGLStageViewer* Viewer() const { return viewer_; }

    void FormCreate(TObject* Sender);
    void ActionCaptureExecute(TObject* Sender);
    void ActionSaveExecute(TObject* Sender);
    void ActionCopyExecute(TObject* Sender);
    void ActionImageInfoExecute(TObject* Sender);
    void ActionSetDPIExecute(TObject* Sender);
    void ActionCloseExecute(TObject* Sender);

    TActionList* ActionList1 = nullptr;
    TAction* ActionCapture = nullptr;
    TAction* ActionSave = nullptr;
    TAction* ActionCopy = nullptr;
    TAction* ActionImageInfo = nullptr;
    TAction* ActionSetDefaltDPI = nullptr;
    TAction* ActionSet100DPI = nullptr;
    TAction* ActionSet200DPI = nullptr;
    TAction* ActionSet300DPI = nullptr;
    TAction* ActionSet600DPI = nullptr;
    TAction* ActionClose = nullptr;
    TToolBar* ToolBar1 = nullptr;
    TSpinEdit* SpinEdit1 = nullptr;
    TScrollBox* ScrollBox1 = nullptr;
    TImage* Image1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;
    TMainMenu* MainMenu1 = nullptr;

protected:
    // A viewer being freed is forgotten.
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TGLStageViewer* viewer_ = nullptr;
};

} // namespace vx
