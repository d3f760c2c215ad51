// The camera control frame: a scene viewer's camera driven through its angles (bars, a knob and spin edits), its
// position (spin edits and a pad of steps) and its scene scale. It holds no camera of its own: each action works
// on the camera the viewer has at that moment, and does nothing while it has none.
#pragma once

#include "engine/window/GLWin32Viewer.h"
#include "forms/ActnList.h"
#include "forms/ComCtrls.h"
#include "forms/Forms.h"
#include "forms/Knob.h"
#include "forms/Menus.h"
#include "forms/Spin.h"
#include "forms/StdCtrls.h"

namespace vx {

// The step of the position pad for each slider position 0 to 8 (outside: the nearest end).
double CameraControlStep(int32_t position);

class TFrameCameraControl : public TFrame {
    VX_CLASS(TFrameCameraControl, TFrame)
public:
    explicit TFrameCameraControl(TComponent* AOwner);

    void SetViewer(TGLStageViewer* viewer);
    TGLStageViewer* Viewer() const { return viewer_; }
    double Step() const { return step_; }
    // The updating flag: on only while the frame writes its own controls.
    bool WritingControls() const { return updating_; }

    void RefreshFromCamera();
    void ShowAngles();
    void ShowPosition();
    void ApplyStep();

    void cBarPicthChange(TObject* Sender);
    void cBarTurnChange(TObject* Sender);
    void cBarRollChange(TObject* Sender);
    void cSpinPicthChange(TObject* Sender);
    void cSpinTurnChange(TObject* Sender);
    void cSpinRollChange(TObject* Sender);
    void cSpinXChange(TObject* Sender);
    void cSpinYChange(TObject* Sender);
    void cSpinZChange(TObject* Sender);
    void cStepChange(TObject* Sender);
    void ButtonXPlusClick(TObject* Sender);
    void ButtonXClick(TObject* Sender);
    void ButtonYPlusClick(TObject* Sender);
    void ButtonYClick(TObject* Sender);
    void ButtonZPlusClick(TObject* Sender);
    void ButtonZClick(TObject* Sender);
    void ButtonXRClick(TObject* Sender);
    void ButtonYRClick(TObject* Sender);
    void ButtonZRClick(TObject* Sender);
    void LabelPicthClick(TObject* Sender);
    void LabelTurnClick(TObject* Sender);
    void LabelRollClick(TObject* Sender);
    void ActionResetAnglesExecute(TObject* Sender);
    void ActionResetPositionsExecute(TObject* Sender);
    void ToolButton1Click(TObject* Sender);
    void ToolButton2Click(TObject* Sender);
    void ToolButton3Click(TObject* Sender);
    void ToolButton4Click(TObject* Sender);

    TToolBar* ToolBar1 = nullptr;
    TToolButton* ToolButton4 = nullptr;
    TToolButton* ToolButton1 = nullptr;
    TToolButton* ToolButton2 = nullptr;
    TToolButton* ToolButton3 = nullptr;
    TToolButton* ToolButtonReset = nullptr;
    TPopupMenu* PopupMenuReset = nullptr;
    TActionList* ActionList1 = nullptr;
    TAction* ActionResetAngles = nullptr;
    TAction* ActionResetPositions = nullptr;
    TTrackBar* cBarPicth = nullptr;
    TTrackBar* cBarTurn = nullptr;
    TKnob* cBarRoll = nullptr;
    TFloatSpinEdit* cSpinPicth = nullptr;
    TFloatSpinEdit* cSpinTurn = nullptr;
    TFloatSpinEdit* cSpinRoll = nullptr;
    TLabel* LabelPicth = nullptr;
    TLabel* LabelTurn = nullptr;
    TLabel* LabelRoll = nullptr;
    TFloatSpinEdit* cSpinX = nullptr;
    TFloatSpinEdit* cSpinY = nullptr;
    TFloatSpinEdit* cSpinZ = nullptr;
    TButton* ButtonXPlus = nullptr;
    TButton* ButtonX = nullptr;
    TButton* ButtonYPlus = nullptr;
    TButton* ButtonY = nullptr;
    TButton* ButtonZPlus = nullptr;
    TButton* ButtonZ = nullptr;
    TButton* ButtonXR = nullptr;
    TButton* ButtonYR = nullptr;
    TButton* ButtonZR = nullptr;
    TTrackBar* cStep = nullptr;
    TLabel* cStepText = nullptr;

protected:
    // A viewer being freed leaves the frame without one.
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TGLCamera* Camera() const;
    // Moves one coordinate of the camera's position by delta (or sets it to value) and shows the position.
    void MovePosition(int index, double delta);
    void ResetPosition(int index);

    TGLStageViewer* viewer_ = nullptr;
    bool updating_ = false;
    double step_ = 0.001;
};

} // namespace vx
