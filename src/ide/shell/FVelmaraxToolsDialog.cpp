/*
 * Builds a small tool palette from two row tables and turns its button clicks into changes of the
 * world or of the tools manager. Each table row becomes an action and a button, and the action's
 * tag carries the value that the shared execute handler of its group passes on. Camera clicks set
 * the world's navigation type, while WorldNavigationTypeChanged works the other way and brings the
 * palette in line with what the world holds. IDEEngine starts nil and is assigned from outside;
 * until then the handlers press buttons and stop there. The docking flag is kept here, but the
 * docking itself is left to the main window.
 */
#include "ide/shell/FVelmaraxToolsDialog.h"

#include "ide/shell/FVelmaraxSceneWindow.h"
#include "ide/shell/UnitIDEEngine.h"
#include "kernel/KernelMessages.h"
#include "kernel/SProjectAndWorld.h"

namespace vx {

namespace {

// Does not own the dialog. It holds the first instance constructed and is cleared by that
// instance's destructor.
TToolDlg* gToolDlg = nullptr;

// One palette entry. Action and Button are component names, Caption serves as both the action's
// caption and its hint, and Tag is the value the execute handler reads back.
struct TModeRow {
    const char* Action;
    const char* Button;
    const char* Caption;
    int32_t Tag;
};

// Row order is tied to the constructor, which picks the actions and buttons out by index 0 to 3. A
// row moved here without moving the index there would put the wrong button behind a field.
constexpr TModeRow kCameraModes[] = {
    {"ActionSetModeCameraAround", "CameraButtonRotAroundObject", "Camera Mode : \"Moving always around Target Object\"",
     WNTTargetObject},
    {"ActionSetModeCameraNone", "CameraButtonNoneMove", "Camera Mode :\"No Moving...\"", WNTNone},
    {"ActionSetModeCameraFreeMove", "CameraButtonFreeMove", "Camera Mode :\"Free Move...\"", WNTFreeMove},
    {"ActionSetModeCameraFreeWalk", "CameraButtonFreeWalk", "Camera Mode :\"Free Walk...\"", WNTFreeWalk},
};

// Tags are the numbers handed to SetTool and are independent of row position: the New Object row
// is at index 1 but has tag 6, and the Edit Mesh row is at index 10 with tag 5. The constructor
// indexes by position, so reordering the rows means reordering its assignments too.
constexpr TModeRow kTools[] = {
    {"ActionSetModeNormal", "ToolButtonNormal", "Object Tool : None", 0},
    {"ActionSetModeNewObject", "ToolButtonNewObject", "\"New Object\" Tool", 6},
    {"ActionSetModeMove", "ToolButton5", "Object Tool : \"Move\" Selected Object", 1},
    {"ActionSetModeRotate", "ToolButton6", "Object Tool : \"Rotate\" Selected Object", 2},
    {"ActionSetModeScale", "ToolButton7", "Object Tool : \"Scale\" Selected Object", 3},
    {"ActionSetModePointTO", "ToolButton8", "Object Tool : \"Point To\" Selected Object", 4},
    {"ActionSetModeEditTexture", "ToolButton1", "Tool \"Edit Texture\"", 7},
    {"ActionSetModeEditMaterial", "ToolButton3", "Tool \"Edit Material\"", 8},
    {"ActionSetModeEditEffects", "ToolButton4", "Tool \"Edit Effects\"", 9},
    {"ActionSetModeEditBehaviours", "ToolButton10", "Tool \"Edit Behaviours\"", 10},
    {"ActionSetModeEditMesh", "ToolButton9", "Object Tool : \"Edit  Mesh\" ", 5},
};

// The press lands on the button of the action that ran.
void PressButtonOf(TToolBar* bar, TBasicAction* action)
{
    // Matches by action pointer, so it works whatever set the action off. Callers rule out a nil
    // action first, as the spacers on the tools bar are given no action. A bar without a match is
    // left as it is.
    for (int i = 0; i < bar->ButtonCount(); ++i)
        if (bar->Buttons(i)->Action() == action)
            bar->Buttons(i)->SetDown(true);
}

} // namespace

TToolDlg* ToolDlg()
{
    return gToolDlg;
}

void PressToolButtonNormal()
{
    // Does nothing before the dialog exists or after it is destroyed, so callers need no check of
    // their own.
    if (gToolDlg != nullptr)
        gToolDlg->ToolButtonNormal->SetDown(true);
}

TToolDlg::TToolDlg(TComponent* AOwner) : TCommonIDEForm(AOwner)
{
    BuildDesignedState([this] {
        SetName("ToolDlg");
        SetCaption("Tools");
        SetFormStyle(fsStayOnTop);
        SetBorderStyle(bsToolWindow);
        SetClientWidth(54);
        SetClientHeight(240);
        OnShow = MakeMethod<&TToolDlg::FormShow>(this);

        ActionList1 = new TActionList(this);
        ActionList1->SetName("ActionList1");
        ActionDocking = new TAction(this);
        ActionDocking->SetName("ActionDocking");
        ActionDocking->SetCaption("Dock/Undock Tools Window");
        ActionDocking->SetOnExecute(MakeMethod<&TToolDlg::ActionDockingExecute>(this));
        ActionDocking->SetActionList(ActionList1);
        PopupMenu1 = new TPopupMenu(this);
        PopupMenu1->SetName("PopupMenu1");
        auto* dockItem = new TMenuItem(this);
        dockItem->SetAction(ActionDocking);
        PopupMenu1->Items()->Add(dockItem);
        SetPopupMenu(PopupMenu1);

        PanelTop = new TPanel(this);
        PanelTop->SetName("PanelTop");
        PanelTop->SetParent(this);
        PanelTop->SetAlign(alTop);
        PanelTop->SetHeight(5);
        PanelTop->SetColor(0x00FF8080);
        ToolBarCamera = new TToolBar(this);
        ToolBarCamera->SetName("ToolBarCamera");
        ToolBarCamera->SetParent(this);
        ToolBarCamera->SetAlign(alTop);
        ToolBarCamera->SetHeight(2 * 22);
        PanelMiddle = new TPanel(this);
        PanelMiddle->SetName("PanelMiddle");
        PanelMiddle->SetParent(this);
        PanelMiddle->SetAlign(alTop);
        PanelMiddle->SetHeight(5);
        PanelMiddle->SetColor(0x0080FF80);
        // Takes the space the controls above leave: with the heights set here, 5 + 44 + 5 = 54 of
        // the 240 client height are used and 186 remain. FormShow changes PanelTop's height, which
        // shifts this share.
        ToolBarTools = new TToolBar(this);
        ToolBarTools->SetName("ToolBarTools");
        ToolBarTools->SetParent(this);
        ToolBarTools->SetAlign(alClient);

        // Fills actions and buttons in row order without a bounds check, so both arrays need at
        // least as many slots as the table has rows. A new row therefore means larger arrays below
        // as well.
        auto addButtons = [this](TToolBar* bar, const auto& rows, const TNotifyEvent& execute, TAction** actions,
                                 TToolButton** buttons) {
            size_t k = 0;
            for (const TModeRow& row : rows) {
                auto* action = new TAction(this);
                action->SetName(row.Action);
                action->SetCaption(row.Caption);
                action->SetHint(row.Caption);
                action->SetTag(row.Tag);
                action->SetOnExecute(execute);
                action->SetActionList(ActionList1);
                auto* button = new TToolButton(this);
                button->SetName(row.Button);
                button->SetParent(bar);
                button->SetStyle(tbsCheck);
                button->SetGrouped(true);
                button->SetAction(action);
                // Comes after SetAction so that a caption taken over from the action is blanked;
                // the text stays available as the action's hint.
                button->SetCaption("");
                actions[k] = action;
                buttons[k] = button;
                ++k;
            }
        };
        TAction* cameraActions[4];
        TToolButton* cameraButtons[4];
        addButtons(ToolBarCamera, kCameraModes, MakeMethod<&TToolDlg::ActionSetModeCameraExecute>(this), cameraActions,
                   cameraButtons);
        ActionSetModeCameraAround = cameraActions[0];
        ActionSetModeCameraNone = cameraActions[1];
        ActionSetModeCameraFreeMove = cameraActions[2];
        ActionSetModeCameraFreeWalk = cameraActions[3];
        CameraButtonRotAroundObject = cameraButtons[0];
        CameraButtonNoneMove = cameraButtons[1];
        CameraButtonFreeMove = cameraButtons[2];
        CameraButtonFreeWalk = cameraButtons[3];

        TAction* toolActions[11];
        TToolButton* toolButtons[11];
        addButtons(ToolBarTools, kTools, MakeMethod<&TToolDlg::ActionSetModeToolExecute>(this), toolActions,
                   toolButtons);
        ActionSetModeNormal = toolActions[0];
        ActionSetModeNewObject = toolActions[1];
        ActionSetModeMove = toolActions[2];
        ActionSetModeRotate = toolActions[3];
        ActionSetModeScale = toolActions[4];
        ActionSetModePointTO = toolActions[5];
        ActionSetModeEditTexture = toolActions[6];
        ActionSetModeEditMaterial = toolActions[7];
        ActionSetModeEditEffects = toolActions[8];
        ActionSetModeEditBehaviours = toolActions[9];
        ActionSetModeEditMesh = toolActions[10];
        ToolButtonNormal = toolButtons[0];
        ToolButtonNewObject = toolButtons[1];
        ToolButton5 = toolButtons[2];
        ToolButton6 = toolButtons[3];
        ToolButton7 = toolButtons[4];
        ToolButton8 = toolButtons[5];
        ToolButton1 = toolButtons[6];
        ToolButton3 = toolButtons[7];
        ToolButton4 = toolButtons[8];
        ToolButton10 = toolButtons[9];
        ToolButton9 = toolButtons[10];
        // Two disabled spacers close the rows of two.
        for (const char* name : {"ToolButtonSpacer1", "ToolButtonSpacer2"}) {
            auto* spacer = new TToolButton(this);
            spacer->SetName(name);
            spacer->SetParent(ToolBarTools);
            spacer->SetEnabled(false);
        }
        // The starting state matches the WNTTargetObject row and tool 0. IDEEngine is still nil
        // here, so neither a world nor a tools manager is told.
        CameraButtonRotAroundObject->SetDown(true);
        ToolButtonNormal->SetDown(true);
    });
    // A second dialog does not replace the first as the one ToolDlg returns.
    if (gToolDlg == nullptr)
        gToolDlg = this;
}

TToolDlg::~TToolDlg()
{
    // Only the registered dialog clears the pointer; destroying another instance leaves it valid.
    if (gToolDlg == this)
        gToolDlg = nullptr;
}

void TToolDlg::Publish(TPublisher& p)
{
    p.Property("IsDockingForm", &TToolDlg::IsDockingForm, &TToolDlg::SetIsDockingForm);
}

void TToolDlg::SetIsDockingForm(bool value)
{
    // The flag and the menu check are updated even without a main window. There is no early return
    // for an unchanged value, so loading settings applies the docking again in either case.
    isDockingForm_ = value;
    ActionDocking->SetChecked(value);
    if (IIDEMainWindow* main = IDEMainWindow())
        main->DockForm(this, 2, value);
}

int32_t TToolDlg::Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index)
{
    const int32_t result = TCommonIDEForm::Execute(obj, owner, propName, index);
    // Runs after the inherited Execute, whose result is returned unchanged; a dialog that is
    // already visible is not shown again.
    if (!Visible())
        Show();
    return result;
}

void TToolDlg::SaveFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec)
{
    TCommonIDEForm::SaveFormSettings(ini, rec);
    // The inherited method is called even with a nil ini or rec; only this class's own write needs
    // both.
    if (ini != nullptr && rec != nullptr)
        ini->WriteBool(rec->Name, "IsDockingForm", isDockingForm_);
}

void TToolDlg::LoadFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec)
{
    if (ini == nullptr || rec == nullptr)
        return;
    // Read before the inherited load, with the current size as the default. A missing entry thus
    // yields the present width and height, and only a stored zero or negative value leads to the
    // placement below.
    const int32_t storedWidth = ini->ReadInteger(rec->Name, "PosW", Width());
    const int32_t storedHeight = ini->ReadInteger(rec->Name, "PosH", Height());
    TCommonIDEForm::LoadFormSettings(ini, rec);
    SetIsDockingForm(ini->ReadBool(rec->Name, "IsDockingForm", isDockingForm_));
    // Placed last so that it overrides the position from the load and the docking. With the host
    // form at left 100, top 50, the dialog goes to 110, 220 and keeps its size.
    if ((storedWidth <= 0 || storedHeight <= 0) && vHostForm != nullptr)
        SetBounds(vHostForm->Left() + 10, vHostForm->Top() + 170, Width(), Height());
}

void TToolDlg::WorldNavigationTypeChanged(TObject* Sender)
{
    TWorld* world = IDEEngine != nullptr ? IDEEngine->World() : nullptr;
    if (world == nullptr)
        return;
    const TWorldNavigationType type = world->WorldNavigationType();
    IDEEngine->ToolsManager()->NavigationTypeChanged(type);
    // The target-object button and message are the preset, so the WNTTargetObject case only
    // breaks, and a value outside the enum's cases would end up with them too.
    TToolButton* button = CameraButtonRotAroundObject;
    const char* message = "Set World NavigationType to WNTTargetObject";
    switch (type) {
    case WNTNone:
        button = CameraButtonNoneMove;
        message = "Set World NavigationType to  WNTNone";
        break;
    case WNTTargetObject:
        break;
    case WNTFreeMove:
        button = CameraButtonFreeMove;
        message = "Set World NavigationType to WNTFreeMove";
        break;
    case WNTFreeWalk:
        button = CameraButtonFreeWalk;
        message = "Set World NavigationType to WNTFreeWalk";
        break;
    }
    button->SetDown(true);
    // A Sender that is nil or not a component reaches the message as nil.
    SendKernelMessage(dynamic_cast<TComponent*>(Sender), message, 0);
}

void TToolDlg::ActionDockingExecute(TObject*)
{
    SetIsDockingForm(!isDockingForm_);
}

void TToolDlg::FormShow(TObject*)
{
    // Repeats the check mark and picks the size for the current state: 48 by 300 with a 15 high
    // top panel when docked, 54 by 240 with a 5 high one when floating.
    ActionDocking->SetChecked(isDockingForm_);
    if (isDockingForm_) {
        SetWidth(48);
        SetHeight(300);
        PanelTop->SetHeight(15);
    } else {
        SetWidth(54);
        SetHeight(240);
        PanelTop->SetHeight(5);
    }
}

void TToolDlg::ActionSetModeCameraExecute(TObject* Sender)
{
    auto* action = dynamic_cast<TBasicAction*>(Sender);
    TWorld* world = IDEEngine != nullptr ? IDEEngine->World() : nullptr;
    if (action == nullptr)
        return;
    // Pressed before the world check, so the palette answers the click even with no world loaded.
    PressButtonOf(ToolBarCamera, action);
    if (world == nullptr)
        return;
    // The tag was filled from a TWorldNavigationType value in kCameraModes, so the cast back gives
    // that same value.
    world->SetWorldNavigationType(static_cast<TWorldNavigationType>(action->Tag()));
}

void TToolDlg::ActionSetModeToolExecute(TObject* Sender)
{
    auto* action = dynamic_cast<TBasicAction*>(Sender);
    if (action == nullptr)
        return;
    PressButtonOf(ToolBarTools, action);
    if (IDEEngine == nullptr)
        return;
    // The tag is the tool number from kTools; the Move action, for example, passes 1.
    IDEEngine->ToolsManager()->SetTool(static_cast<int32_t>(action->Tag()));
}

} // namespace vx
