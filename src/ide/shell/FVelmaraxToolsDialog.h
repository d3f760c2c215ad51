// The tools dialog: the small palette of the world's camera modes and the scene tools, each group a row of
// buttons of which one is down.
#pragma once

#include "forms/ActnList.h"
#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/Menus.h"
#include "ide/shell/FCommonProgramVars.h"

#include <cstdint>
#include <string>

namespace vx {

class TIDEEngine;

class TToolDlg : public TCommonIDEForm {
    VX_CLASS(TToolDlg, TCommonIDEForm)
public:
    explicit TToolDlg(TComponent* AOwner);
    ~TToolDlg() override;
    static void Publish(TPublisher& p);

    TIDEEngine* IDEEngine = nullptr;
    bool IsDockingForm() const { return isDockingForm_; }
    void SetIsDockingForm(bool value);

    int32_t Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index) override;
    void SaveFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec) override;
    void LoadFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec) override;

    void WorldNavigationTypeChanged(TObject* Sender);
    void ActionDockingExecute(TObject* Sender);
    void FormShow(TObject* Sender);
    // The camera actions (by tag, the navigation type) and the tool actions (by tag, the tool kind).
    void ActionSetModeCameraExecute(TObject* Sender);
    void ActionSetModeToolExecute(TObject* Sender);

    TPanel* PanelTop = nullptr;
    TPanel* PanelMiddle = nullptr;
    TToolBar* ToolBarCamera = nullptr;
    TToolBar* ToolBarTools = nullptr;
    TActionList* ActionList1 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TAction* ActionDocking = nullptr;

    TAction* ActionSetModeCameraAround = nullptr;
    TAction* ActionSetModeCameraNone = nullptr;
    TAction* ActionSetModeCameraFreeMove = nullptr;
    TAction* ActionSetModeCameraFreeWalk = nullptr;
    TToolButton* CameraButtonRotAroundObject = nullptr;
    TToolButton* CameraButtonNoneMove = nullptr;
    TToolButton* CameraButtonFreeMove = nullptr;
    TToolButton* CameraButtonFreeWalk = nullptr;

    TAction* ActionSetModeNormal = nullptr;
    TAction* ActionSetModeNewObject = nullptr;
    TAction* ActionSetModeMove = nullptr;
    TAction* ActionSetModeRotate = nullptr;
    TAction* ActionSetModeScale = nullptr;
    TAction* ActionSetModePointTO = nullptr;
    TAction* ActionSetModeEditTexture = nullptr;
    TAction* ActionSetModeEditMaterial = nullptr;
    TAction* ActionSetModeEditEffects = nullptr;
    TAction* ActionSetModeEditBehaviours = nullptr;
    TAction* ActionSetModeEditMesh = nullptr;
    TToolButton* ToolButtonNormal = nullptr;
    TToolButton* ToolButtonNewObject = nullptr;
    TToolButton* ToolButton5 = nullptr;
    TToolButton* ToolButton6 = nullptr;
    TToolButton* ToolButton7 = nullptr;
    TToolButton* ToolButton8 = nullptr;
    TToolButton* ToolButton1 = nullptr;
    TToolButton* ToolButton3 = nullptr;
    TToolButton* ToolButton4 = nullptr;
    TToolButton* ToolButton10 = nullptr;
    TToolButton* ToolButton9 = nullptr;

private:
    bool isDockingForm_ = false;
};

// The tools dialog the program made, or nil.
TToolDlg* ToolDlg();
// Presses the tools dialog's select-mode button (Esc in a tool, a project opened).
void PressToolButtonNormal();

} // namespace vx
