/*
 * Builds a panel of linked controls and carries values between them and the camera. User edits
 * arrive in the change handlers, which write the camera and, for angles, copy the result to the
 * paired control; ShowAngles and ShowPosition go the other way, from camera to controls. Both
 * directions share updating_, which stops a control written by code from acting like a user edit.
 * The step slider feeds step_, used by the position pad and as the increment of the spin edits.
 * SetViewer has to come first, since until then Camera() is null and edits change nothing.
 */
#include "ide/editors/FrameGenCameraControl.h"

#include "engine/scene/GLStage.h"
#include "ide/shell/ProjectExplorer.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

// One entry for each slider position 0 to 8, with positions 0 and 1 sharing 0.001. A change in the
// number of entries must also reach the clamp in CameraControlStep and the slider's maximum in the
// constructor.
constexpr double kSteps[] = {0.001, 0.001, 0.01, 0.1, 1, 5, 10, 100, 1000};

// The updating flag on for a scope, off again however it ends.
class TUpdating {
public:
    // Holds a reference, so the bool must outlive this object; here it is a member of the frame
    // whose method is running.
    explicit TUpdating(bool& flag) : flag_(flag) { flag_ = true; }
    // Sets false rather than the earlier value, so these scopes must not nest: the inner one would
    // drop the flag while the outer one is still writing controls.
    ~TUpdating() { flag_ = false; }
    TUpdating(const TUpdating&) = delete;
    TUpdating& operator=(const TUpdating&) = delete;

private:
    bool& flag_;
};

// The track bars take whole degrees while the camera holds fractions. Halves round away from zero:
// 12.5 gives 13 and -12.5 gives -13.
int32_t RoundAngle(float angle)
{
    return static_cast<int32_t>(std::lround(angle));
}

} // namespace

// The clamp keeps the index inside the table: 4 gives 1, 6 gives 10, -3 gives 0.001 and 12 gives
// 1000.
double CameraControlStep(int32_t position)
{
    return kSteps[std::clamp(position, 0, 8)];
}

// Every control is made with the frame as its owner. viewer_ is still null throughout, so a camera
// handler that fired during building would find no camera and return.
TFrameCameraControl::TFrameCameraControl(TComponent* AOwner) : TFrame(AOwner)
{
    SetName("FrameCameraControl");
    SetBounds(0, 0, 300, 330);

    ActionList1 = new TActionList(this);
    ActionList1->SetName("ActionList1");
    auto action = [this](const char* name, const char* caption, const char* hint, const TNotifyEvent& execute) {
        auto* a = new TAction(this);
        a->SetName(name);
        a->SetCaption(caption);
        a->SetHint(hint);
        a->SetOnExecute(execute);
        a->SetActionList(ActionList1);
        return a;
    };
    ActionResetAngles = action("ActionResetAngles", "Set all Angles to Zero", "Click to set all Angles to Zero",
                               MakeMethod<&TFrameCameraControl::ActionResetAnglesExecute>(this));
    ActionResetPositions =
        action("ActionResetPositions", "Set all Positions to Zero", "Click to set all Positions to Zero",
               MakeMethod<&TFrameCameraControl::ActionResetPositionsExecute>(this));
    PopupMenuReset = new TPopupMenu(this);
    PopupMenuReset->SetName("PopupMenuReset");
    // The menu items carry the actions themselves, so caption, hint and execution are kept in one
    // place and the items need no click handlers.
    for (TAction* a : {ActionResetAngles, ActionResetPositions}) {
        auto* item = new TMenuItem(this);
        item->SetAction(a);
        PopupMenuReset->Items()->Add(item);
    }

    ToolBar1 = new TToolBar(this);
    ToolBar1->SetName("ToolBar1");
    ToolBar1->SetParent(this);
    ToolBar1->SetBounds(0, 0, 300, 26);
    auto tool = [this](const char* name, const char* hint, TToolButtonStyle style, const TNotifyEvent& click) {
        auto* b = new TToolButton(this);
        b->SetName(name);
        b->SetParent(ToolBar1);
        b->SetHint(hint);
        b->SetShowHint(true);
        b->SetStyle(style);
        b->OnClick = click;
        return b;
    };
    ToolButton4 =
        tool("ToolButton4", "Exlpore Main Camera", tbsButton, MakeMethod<&TFrameCameraControl::ToolButton4Click>(this));
    // A separator needs no handler, and nothing refers to it later, so the returned pointer is
    // dropped.
    tool("ToolButtonSeparator", "", tbsSeparator, TNotifyEvent());
    ToolButton1 =
        tool("ToolButton1", "Camera Scale +", tbsButton, MakeMethod<&TFrameCameraControl::ToolButton1Click>(this));
    ToolButton2 =
        tool("ToolButton2", "Camera Scale -", tbsButton, MakeMethod<&TFrameCameraControl::ToolButton2Click>(this));
    ToolButton3 =
        tool("ToolButton3", "Camera Scale = 1", tbsButton, MakeMethod<&TFrameCameraControl::ToolButton3Click>(this));
    // Has no click handler of its own; its work is done by the two reset actions in the drop-down
    // menu.
    ToolButtonReset = tool("ToolButtonReset", "", tbsDropDown, TNotifyEvent());
    ToolButtonReset->SetDropdownMenu(PopupMenuReset);

    auto label = [this](const char* name, const char* caption, const char* hint, int32_t left, int32_t top,
                        const TNotifyEvent& click) {
        auto* l = new TLabel(this);
        l->SetName(name);
        l->SetParent(this);
        l->SetCaption(caption);
        l->SetHint(hint);
        // An empty hint text switches the hint off for that label, and the button helper below
        // does the same.
        l->SetShowHint(hint[0] != 0);
        l->SetBounds(left, top, 40, 16);
        l->OnClick = click;
        return l;
    };
    auto spin = [this](const char* name, int32_t left, int32_t top, const TNotifyEvent& change) {
        auto* s = new TFloatSpinEdit(this);
        s->SetName(name);
        s->SetParent(this);
        s->SetDecimals(2);
        s->SetBounds(left, top, 90, 24);
        s->OnChange = change;
        return s;
    };
    cBarPicth = new TTrackBar(this);
    cBarPicth->SetName("cBarPicth");
    cBarPicth->SetParent(this);
    cBarPicth->SetOrientation(trVertical);
    // Pitch, turn and roll all span -180 to 180. The two bars move in whole degrees, while the
    // knob is given floating-point limits and takes the roll angle unrounded.
    cBarPicth->SetMin(-180);
    cBarPicth->SetMax(180);
    cBarPicth->SetBounds(4, 30, 20, 150);
    cBarPicth->SetHint("Set Camera Picth Angle");
    cBarPicth->OnChange = MakeMethod<&TFrameCameraControl::cBarPicthChange>(this);
    cBarTurn = new TTrackBar(this);
    cBarTurn->SetName("cBarTurn");
    cBarTurn->SetParent(this);
    cBarTurn->SetMin(-180);
    cBarTurn->SetMax(180);
    cBarTurn->SetBounds(30, 30, 150, 20);
    cBarTurn->SetHint("Set Camera Turn Angle");
    cBarTurn->OnChange = MakeMethod<&TFrameCameraControl::cBarTurnChange>(this);
    cBarRoll = new TKnob(this);
    cBarRoll->SetName("cBarRoll");
    cBarRoll->SetParent(this);
    cBarRoll->SetMin(-180.0);
    cBarRoll->SetMax(180.0);
    cBarRoll->SetBounds(190, 30, 60, 60);
    cBarRoll->OnChange = MakeMethod<&TFrameCameraControl::cBarRollChange>(this);
    LabelPicth = label("LabelPicth", "Picth", "Click to set Camera Picthangle=0", 30, 60,
                       MakeMethod<&TFrameCameraControl::LabelPicthClick>(this));
    LabelTurn = label("LabelTurn", "Turn", "Click to set Camera Turnangle=0", 30, 88,
                      MakeMethod<&TFrameCameraControl::LabelTurnClick>(this));
    LabelRoll = label("LabelRoll", "Roll", "Click to set Camera Rollangle=0", 30, 116,
                      MakeMethod<&TFrameCameraControl::LabelRollClick>(this));
    cSpinPicth = spin("cSpinPicth", 80, 56, MakeMethod<&TFrameCameraControl::cSpinPicthChange>(this));
    cSpinTurn = spin("cSpinTurn", 80, 84, MakeMethod<&TFrameCameraControl::cSpinTurnChange>(this));
    cSpinRoll = spin("cSpinRoll", 80, 112, MakeMethod<&TFrameCameraControl::cSpinRollChange>(this));

    // The axis captions are never changed after this, so no member keeps them.
    label("LabelX", "X :", "", 30, 190, TNotifyEvent());
    label("LabelY", "Y :", "", 30, 218, TNotifyEvent());
    label("LabelZ", "Z :", "", 30, 246, TNotifyEvent());
    cSpinX = spin("cSpinX", 60, 186, MakeMethod<&TFrameCameraControl::cSpinXChange>(this));
    cSpinY = spin("cSpinY", 60, 214, MakeMethod<&TFrameCameraControl::cSpinYChange>(this));
    cSpinZ = spin("cSpinZ", 60, 242, MakeMethod<&TFrameCameraControl::cSpinZChange>(this));
    // Each axis row uses three columns: plus at 160, minus at 186 and reset at 212, on the same
    // top as its spin edit.
    auto button = [this](const char* name, const char* caption, const char* hint, int32_t left, int32_t top,
                         const TNotifyEvent& click) {
        auto* b = new TButton(this);
        b->SetName(name);
        b->SetParent(this);
        b->SetCaption(caption);
        b->SetHint(hint);
        b->SetShowHint(hint[0] != 0);
        b->SetBounds(left, top, 24, 24);
        b->OnClick = click;
        return b;
    };
    ButtonXPlus = button("ButtonXPlus", "+", "", 160, 186, MakeMethod<&TFrameCameraControl::ButtonXPlusClick>(this));
    ButtonX = button("ButtonX", "-", "", 186, 186, MakeMethod<&TFrameCameraControl::ButtonXClick>(this));
    ButtonYPlus = button("ButtonYPlus", "+", "", 160, 214, MakeMethod<&TFrameCameraControl::ButtonYPlusClick>(this));
    ButtonY = button("ButtonY", "-", "", 186, 214, MakeMethod<&TFrameCameraControl::ButtonYClick>(this));
    ButtonZPlus = button("ButtonZPlus", "+", "", 160, 242, MakeMethod<&TFrameCameraControl::ButtonZPlusClick>(this));
    ButtonZ = button("ButtonZ", "-", "", 186, 242, MakeMethod<&TFrameCameraControl::ButtonZClick>(this));
    ButtonXR =
        button("ButtonXR", "X", "Click to reset", 212, 186, MakeMethod<&TFrameCameraControl::ButtonXRClick>(this));
    ButtonYR =
        button("ButtonYR", "Y", "Click to reset", 212, 214, MakeMethod<&TFrameCameraControl::ButtonYRClick>(this));
    ButtonZR =
        button("ButtonZR", "Z", "Click to reset", 212, 242, MakeMethod<&TFrameCameraControl::ButtonZRClick>(this));

    cStep = new TTrackBar(this);
    cStep->SetName("cStep");
    cStep->SetParent(this);
    cStep->SetMin(0);
    cStep->SetMax(8);
    // Set before OnChange is attached, so building the frame does not run ApplyStep. SetViewer
    // runs it later, and only then do step_, the text and the increments follow the slider.
    cStep->SetPosition(4);
    cStep->SetBounds(4, 280, 200, 30);
    cStep->SetHint("Set Step");
    cStep->SetShowHint(true);
    cStep->OnChange = MakeMethod<&TFrameCameraControl::cStepChange>(this);
    cStepText = new TLabel(this);
    cStepText->SetName("cStepText");
    cStepText->SetParent(this);
    cStepText->SetBounds(210, 286, 80, 16);
    cStepText->SetCaption("0.001");
}

void TFrameCameraControl::Notification(TComponent* AComponent, TOperation Operation)
{
    TFrame::Notification(AComponent, Operation);
    // This call arrives because SetViewer registered the frame with FreeNotification. Clearing the
    // pointer makes Camera() return null instead of reaching into a freed viewer. Removal of other
    // components is left to the base class.
    if (Operation == opRemove && AComponent == viewer_)
        viewer_ = nullptr;
}

// Null stands for both a missing viewer and a viewer without a camera, so callers need only one
// test. The result is fetched anew on each call and should not be stored beyond the current
// handler.
TGLCamera* TFrameCameraControl::Camera() const
{
    return viewer_ != nullptr ? viewer_->GetCamera() : nullptr;
}

// Accepts null to detach. In that case ShowAngles and ShowPosition return early and the controls
// keep their last values, while ApplyStep still runs because it needs no camera.
void TFrameCameraControl::SetViewer(TGLStageViewer* viewer)
{
    // The old viewer must be released before the pointer is replaced, or its later removal would
    // still be reported here. Setting the same viewer again skips this.
    if (viewer_ != nullptr && viewer_ != viewer)
        viewer_->RemoveFreeNotification(this);
    viewer_ = viewer;
    if (viewer_ != nullptr)
        viewer_->FreeNotification(this);
    updating_ = false;
    ShowAngles();
    ShowPosition();
    ApplyStep();
}

// For camera changes made outside this frame; the main camera editor calls it on each message it
// receives. The viewer and the step stay as they are.
void TFrameCameraControl::RefreshFromCamera()
{
    ShowAngles();
    ShowPosition();
}

void TFrameCameraControl::ShowAngles()
{
    TGLCamera* camera = Camera();
    if (camera == nullptr)
        return;
    // Without the flag, a change event raised by these writes would go back into the camera. With
    // a pitch of 12.4 the bar is set to 12, and its handler would then cut the camera's angle to
    // 12.
    TUpdating updating(updating_);
    cBarPicth->SetPosition(RoundAngle(camera->PitchAngle()));
    cSpinPicth->SetValue(camera->PitchAngle());
    cBarTurn->SetPosition(RoundAngle(camera->TurnAngle()));
    cSpinTurn->SetValue(camera->TurnAngle());
    cBarRoll->SetPosition(camera->RollAngle());
    cSpinRoll->SetValue(camera->RollAngle());
}

// Same flag rule as ShowAngles. It also runs after each pad move and reset, so all three spin
// edits are re-read even when one coordinate changed.
void TFrameCameraControl::ShowPosition()
{
    TGLCamera* camera = Camera();
    if (camera == nullptr)
        return;
    TUpdating updating(updating_);
    cSpinX->SetValue(camera->Position()->X());
    cSpinY->SetValue(camera->Position()->Y());
    cSpinZ->SetValue(camera->Position()->Z());
}

// Takes the slider's position into step_ and never touches the camera. The increment applies to
// the angle spin edits too: at position 5 one click turns by 5 degrees or moves by 5 units.
void TFrameCameraControl::ApplyStep()
{
    step_ = CameraControlStep(cStep->Position());
    cStepText->SetCaption(FloatToStr(step_));
    for (TFloatSpinEdit* spin : {cSpinPicth, cSpinTurn, cSpinRoll, cSpinX, cSpinY, cSpinZ})
        spin->SetIncrement(step_);
}

// Pattern for the angle handlers: write the camera, read the angle back, and show it in the paired
// control, so the pair shows what the camera actually kept.
void TFrameCameraControl::cBarPicthChange(TObject*)
{
    TGLCamera* camera = Camera();
    // The test has to stand before TUpdating. A handler entered during another write would
    // otherwise create a second scope, whose end clears the flag too early.
    if (updating_ || camera == nullptr)
        return;
    TUpdating updating(updating_);
    camera->SetPitchAngle(static_cast<float>(cBarPicth->Position()));
    cSpinPicth->SetValue(camera->PitchAngle());
}

void TFrameCameraControl::cBarTurnChange(TObject*)
{
    TGLCamera* camera = Camera();
    if (updating_ || camera == nullptr)
        return;
    TUpdating updating(updating_);
    camera->SetTurnAngle(static_cast<float>(cBarTurn->Position()));
    cSpinTurn->SetValue(camera->TurnAngle());
}

void TFrameCameraControl::cBarRollChange(TObject*)
{
    TGLCamera* camera = Camera();
    if (updating_ || camera == nullptr)
        return;
    TUpdating updating(updating_);
    camera->SetRollAngle(static_cast<float>(cBarRoll->Position()));
    cSpinRoll->SetValue(camera->RollAngle());
}

// The spin edit may carry a fraction that the bar cannot show. For 12.6 the camera gets 12.6 and
// the bar moves to 13; the flag keeps that 13 from being written back.
void TFrameCameraControl::cSpinPicthChange(TObject*)
{
    TGLCamera* camera = Camera();
    if (updating_ || camera == nullptr)
        return;
    TUpdating updating(updating_);
    camera->SetPitchAngle(static_cast<float>(cSpinPicth->Value()));
    cBarPicth->SetPosition(RoundAngle(camera->PitchAngle()));
}

void TFrameCameraControl::cSpinTurnChange(TObject*)
{
    TGLCamera* camera = Camera();
    if (updating_ || camera == nullptr)
        return;
    TUpdating updating(updating_);
    camera->SetTurnAngle(static_cast<float>(cSpinTurn->Value()));
    cBarTurn->SetPosition(RoundAngle(camera->TurnAngle()));
}

void TFrameCameraControl::cSpinRollChange(TObject*)
{
    TGLCamera* camera = Camera();
    if (updating_ || camera == nullptr)
        return;
    TUpdating updating(updating_);
    camera->SetRollAngle(static_cast<float>(cSpinRoll->Value()));
    // Unlike the two bars, the knob takes the angle without RoundAngle.
    cBarRoll->SetPosition(camera->RollAngle());
}

// Position edits have no paired control to update, so they test the flag but do not set it. The
// indexes 0, 1 and 2 stand for X, Y and Z here and in the pad methods.
void TFrameCameraControl::cSpinXChange(TObject*)
{
    if (TGLCamera* camera = Camera(); camera != nullptr && !updating_)
        camera->Position()->SetByIndex(0, static_cast<float>(cSpinX->Value()));
}

void TFrameCameraControl::cSpinYChange(TObject*)
{
    if (TGLCamera* camera = Camera(); camera != nullptr && !updating_)
        camera->Position()->SetByIndex(1, static_cast<float>(cSpinY->Value()));
}

void TFrameCameraControl::cSpinZChange(TObject*)
{
    if (TGLCamera* camera = Camera(); camera != nullptr && !updating_)
        camera->Position()->SetByIndex(2, static_cast<float>(cSpinZ->Value()));
}

// Needs no updating_ test, because ApplyStep writes nothing to the camera.
void TFrameCameraControl::cStepChange(TObject*)
{
    ApplyStep();
}

// Starts from the camera's own coordinate, not from the spin edit's value. The sum is made in
// double and narrowed to float on storing: X at 2 with a step of 5 becomes 7 on plus, or -3 on
// minus. The index must be 0 to 2.
void TFrameCameraControl::MovePosition(int index, double delta)
{
    TGLCamera* camera = Camera();
    if (camera == nullptr)
        return;
    TGLCoordinates* position = camera->Position();
    position->SetByIndex(index, static_cast<float>(position->DirectVector()[index] + delta));
    ShowPosition();
}

// Leaves the other two coordinates alone; the index must be 0 to 2.
void TFrameCameraControl::ResetPosition(int index)
{
    TGLCamera* camera = Camera();
    if (camera == nullptr)
        return;
    camera->Position()->SetByIndex(index, 0);
    ShowPosition();
}

// The pad buttons use the step_ left by the last ApplyStep and do not read the slider themselves.
// Plus passes step_, minus passes its negative.
void TFrameCameraControl::ButtonXPlusClick(TObject*)
{
    MovePosition(0, step_);
}

void TFrameCameraControl::ButtonXClick(TObject*)
{
    MovePosition(0, -step_);
}

void TFrameCameraControl::ButtonYPlusClick(TObject*)
{
    MovePosition(1, step_);
}

void TFrameCameraControl::ButtonYClick(TObject*)
{
    MovePosition(1, -step_);
}

void TFrameCameraControl::ButtonZPlusClick(TObject*)
{
    MovePosition(2, step_);
}

void TFrameCameraControl::ButtonZClick(TObject*)
{
    MovePosition(2, -step_);
}

void TFrameCameraControl::ButtonXRClick(TObject*)
{
    ResetPosition(0);
}

void TFrameCameraControl::ButtonYRClick(TObject*)
{
    ResetPosition(1);
}

void TFrameCameraControl::ButtonZRClick(TObject*)
{
    ResetPosition(2);
}

// Writes no control before ShowAngles, which sets the flag itself, so no TUpdating is needed here.
// An outer one would be cleared by ShowAngles on its return. The turn and roll labels work alike.
void TFrameCameraControl::LabelPicthClick(TObject*)
{
    if (TGLCamera* camera = Camera()) {
        camera->SetPitchAngle(0);
        ShowAngles();
    }
}

void TFrameCameraControl::LabelTurnClick(TObject*)
{
    if (TGLCamera* camera = Camera()) {
        camera->SetTurnAngle(0);
        ShowAngles();
    }
}

void TFrameCameraControl::LabelRollClick(TObject*)
{
    if (TGLCamera* camera = Camera()) {
        camera->SetRollAngle(0);
        ShowAngles();
    }
}

// Sets all three angles before refreshing, so the controls are not redrawn with a half-finished
// reset.
void TFrameCameraControl::ActionResetAnglesExecute(TObject*)
{
    TGLCamera* camera = Camera();
    if (camera == nullptr)
        return;
    camera->SetPitchAngle(0);
    camera->SetTurnAngle(0);
    camera->SetRollAngle(0);
    ShowAngles();
    ShowPosition();
}

void TFrameCameraControl::ActionResetPositionsExecute(TObject*)
{
    TGLCamera* camera = Camera();
    if (camera == nullptr)
        return;
    // Writes the coordinates directly instead of calling ResetPosition three times, which would
    // refresh the spin edits after each one.
    for (int index = 0; index < 3; ++index)
        camera->Position()->SetByIndex(index, 0);
    ShowPosition();
}

// No control in the frame shows the scene scale, so the scale buttons have nothing to refresh
// afterwards.
void TFrameCameraControl::ToolButton1Click(TObject*)
{
    if (TGLCamera* camera = Camera())
        camera->SetSceneScale(camera->SceneScale() + 1);
}

void TFrameCameraControl::ToolButton2Click(TObject*)
{
    // Subtracting 1 only from a scale above 1 keeps the result above zero: 3 becomes 2, while 1
    // stays 1.
    if (TGLCamera* camera = Camera(); camera != nullptr && camera->SceneScale() > 1)
        camera->SetSceneScale(camera->SceneScale() - 1);
}

void TFrameCameraControl::ToolButton3Click(TObject*)
{
    if (TGLCamera* camera = Camera())
        camera->SetSceneScale(1);
}

void TFrameCameraControl::ToolButton4Click(TObject*)
{
    if (TGLCamera* camera = Camera())
        ShowInProjectExplorer(camera, true);
}

} // namespace vx
