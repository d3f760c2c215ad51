/*
 * Turns mouse moves over a viewer and wheel turns on a form into camera moves, and writes the
 * frame rate into the form's caption from a timer. Setting the form or the viewer hooks one
 * handler on it and asks for a free notification, so that Notification can drop the pointer when
 * that component goes. A mouse move walks the combination table from index 0 and runs the rows
 * whose states are held, measuring travel from the position the previous move left in oldX_ and
 * oldY_.
 */
#include "engine/window/GLSimpleNavigation.h"

#include "engine/base/VectorGeometryScalar.h"
#include "engine/window/EngineWindowUnitSections.h"
#include "rtl/SysUtils.h"

#include <cstdlib>

namespace vx {

// ---- TGLSimpleNavigationKeyCombination ----

void TGLSimpleNavigationKeyCombination::Publish(TPublisher& p)
{
    using K = TGLSimpleNavigationKeyCombination;
    // The defaults given here repeat the field initialisers in the header; change both together.
    p.Property("ShiftState", &K::ShiftState, &K::SetShiftState).Default(0);
    p.Property("ExitOnMatch", &K::ExitOnMatch, &K::SetExitOnMatch).Default(1);
    p.Property("Action", &K::Action, &K::SetAction).Default(snaNone);
    p.Property("OnCustomAction", &K::OnCustomAction);
}

void TGLSimpleNavigationKeyCombination::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TGLSimpleNavigationKeyCombination*>(Source);
    if (source == nullptr) {
        TCollectionItem::Assign(Source);
        return;
    }
    shiftState_ = source->shiftState_;
    exitOnMatch_ = source->exitOnMatch_;
    action_ = source->action_;
    OnCustomAction = source->OnCustomAction;
}

std::string TGLSimpleNavigationKeyCombination::GetDisplayName() const
{
    return SetToString(TypeInfoFor<TShiftState>(), shiftState_.Bits(), true) + "  -  " +
           GetEnumName(TypeInfoFor<TGLSimpleNavigationAction>(), action_);
}

void TGLSimpleNavigationKeyCombination::DoCustomAction(TShiftState Shift, int32_t X, int32_t Y)
{
    if (OnCustomAction)
        OnCustomAction(this, Shift, X, Y);
}

// The new row goes through the plain Add and is then filled in. Position matters, since
// ViewerMouseMove tries the rows in index order.
TGLSimpleNavigationKeyCombination*
TGLSimpleNavigationKeyCombinations::Add(TShiftState AShiftState, TGLSimpleNavigationAction AAction, bool AExitOnMatch)
{
    TGLSimpleNavigationKeyCombination* item = Add();
    item->SetShiftState(AShiftState);
    item->SetAction(AAction);
    item->SetExitOnMatch(AExitOnMatch);
    return item;
}

// ---- TGLSimpleNavigation ----

TGLSimpleNavigation::TGLSimpleNavigation(TComponent* AOwner)
    : TComponent(AOwner), keyCombinations_(std::make_unique<TGLSimpleNavigationKeyCombinations>(this)),
      timer_(std::make_unique<TTimer>(nullptr))
{
    // The two-button row has to come first: with both buttons down the ssLeft row matches too, and
    // only the exit on match here keeps a zoom from also orbiting.
    keyCombinations_->Add(TShiftState{ssLeft, ssRight}, snaZoom, true);
    keyCombinations_->Add(TShiftState{ssLeft}, snaMoveAroundTarget, true);
    keyCombinations_->Add(TShiftState{ssRight}, snaMoveAroundTarget, true);
    timer_->SetOnTimer(MakeMethod<&TGLSimpleNavigation::ShowFPS>(this));

    if (auto* form = dynamic_cast<TCustomForm*>(AOwner)) {
        SetForm(form);
        for (int i = 0; i < form->ComponentCount(); ++i)
            if (auto* viewer = dynamic_cast<TGLStageViewer*>(form->Components(i))) {
                SetGLStageViewer(viewer);
                break;
            }
    }
}

TGLSimpleNavigation::~TGLSimpleNavigation()
{
    // The timer calls ShowFPS on this object, so it goes before anything that handler uses.
    timer_.reset();
    keyCombinations_.reset();
    // Notification has nulled form_ and viewer_ if they were destroyed earlier, so only live
    // components are touched here.
    if (form_ != nullptr)
        form_->OnMouseWheel = {};
    if (viewer_ != nullptr)
        viewer_->OnMouseMove = {};
}

void TGLSimpleNavigation::Publish(TPublisher& p)
{
    using N = TGLSimpleNavigation;
    p.Property("Form", &N::Form, &N::SetForm);
    p.Property("GLStageViewer", &N::GLStageViewer, &N::SetGLStageViewer);
    p.Property("ZoomSpeed", &N::ZoomSpeed, &N::SetZoomSpeed).Stored(&N::StoreZoomSpeed);
    p.Property("MoveAroundTargetSpeed", &N::MoveAroundTargetSpeed, &N::SetMoveAroundTargetSpeed)
        .Stored(&N::StoreMoveAroundTargetSpeed);
    p.Property("RotateTargetSpeed", &N::RotateTargetSpeed, &N::SetRotateTargetSpeed).Stored(&N::StoreRotateTargetSpeed);
    p.Property("FormCaption", &N::FormCaption, &N::SetFormCaption).Stored(&N::StoreFormCaption);
    p.Property("Options", &N::Options, &N::SetOptions).Default(TGLSimpleNavigationOptions{snoMouseWheelHandled}.Bits());
    p.Property("KeyCombinations", &N::KeyCombinations, &N::SetKeyCombinations);
}

// The 1.5 must equal the initial value of zoomSpeed_. Within the tolerance a speed counts as
// unchanged: 1.5005 is not stored, 1.502 is.
bool TGLSimpleNavigation::StoreZoomSpeed() const
{
    return std::abs(zoomSpeed_ - 1.5f) > 0.001f;
}

bool TGLSimpleNavigation::StoreMoveAroundTargetSpeed() const
{
    return std::abs(moveAroundTargetSpeed_ - 1) > 0.001f;
}

bool TGLSimpleNavigation::StoreRotateTargetSpeed() const
{
    return std::abs(rotateTargetSpeed_ - 1) > 0.001f;
}

// Once SetForm has put the form's caption in front of the marker, the text differs from the bare
// marker and is stored.
bool TGLSimpleNavigation::StoreFormCaption() const
{
    return formCaption_ != "%FPS";
}

void TGLSimpleNavigation::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TGLSimpleNavigation*>(Source);
    if (source == nullptr) {
        TComponent::Assign(Source);
        return;
    }
    // The form, the viewer and the last mouse position stay this component's own; only settings
    // and the table are copied.
    zoomSpeed_ = source->zoomSpeed_;
    moveAroundTargetSpeed_ = source->moveAroundTargetSpeed_;
    rotateTargetSpeed_ = source->rotateTargetSpeed_;
    formCaption_ = source->formCaption_;
    options_ = source->options_;
    keyCombinations_->Assign(source->keyCombinations_.get());
}

void TGLSimpleNavigation::SetForm(TCustomForm* value)
{
    if (form_ != nullptr) {
        form_->OnMouseWheel = {};
        form_->RemoveFreeNotification(this);
    }
    form_ = value;
    if (form_ == nullptr)
        return;
    // Only a caption still at its initial value is expanded: a form titled Demo gives "Demo -
    // %FPS". The marker stays in the text for ShowFPS to replace.
    if (formCaption_ == "%FPS")
        formCaption_ = form_->Caption() + " - " + "%FPS";
    form_->OnMouseWheel = MakeMethod<&TGLSimpleNavigation::FormMouseWheel>(this);
    form_->FreeNotification(this);
}

void TGLSimpleNavigation::SetGLStageViewer(TGLStageViewer* value)
{
    if (viewer_ != nullptr) {
        viewer_->RemoveFreeNotification(this);
        viewer_->OnMouseMove = {};
    }
    viewer_ = value;
    if (viewer_ == nullptr)
        return;
    viewer_->OnMouseMove = MakeMethod<&TGLSimpleNavigation::ViewerMouseMove>(this);
    viewer_->FreeNotification(this);
}

void TGLSimpleNavigation::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    // Both pointers are tested on their own, and the handlers need no unhooking because the
    // component holding them is going.
    if (AComponent == viewer_)
        viewer_ = nullptr;
    if (AComponent == form_)
        form_ = nullptr;
}

void TGLSimpleNavigation::ViewerMouseMove(TObject*, TShiftState Shift, int32_t X, int32_t Y)
{
    TGLCamera* camera = viewer_ != nullptr ? viewer_->GetCamera() : nullptr;
    if (camera != nullptr && keyCombinations_->Count() > 0) {
        const auto sign = [this](TGLSimpleNavigationOption option) { return options_.Contains(option) ? -1.0f : 1.0f; };
        for (int i = 0; i < keyCombinations_->Count(); ++i) {
            TGLSimpleNavigationKeyCombination* combination = keyCombinations_->Items(i);
            // Every state of the combination must be down; more may be.
            if ((Shift * combination->ShiftState()) != combination->ShiftState())
                continue;
            switch (combination->Action()) {
            case snaNone:
                break;
            case snaMoveAroundTarget:
                // Travel is old minus new, vertical first. Here the X option flips the vertical
                // travel, whereas in snaRotateTarget the Y option does.
                camera->MoveAroundTarget(moveAroundTargetSpeed_ * sign(snoInvertMoveAroundX) * float(oldY_ - Y),
                                         moveAroundTargetSpeed_ * sign(snoInvertMoveAroundY) * float(oldX_ - X));
                break;
            case snaZoom:
                // The distance factor is exponential in the travel, so moving back undoes it: at
                // speed 1.5, 20 pixels down multiply by 1.5, 40 by 2.25, and 20 up divide by 1.5.
                camera->AdjustDistanceToTarget(Power(zoomSpeed_, sign(snoInvertZoom) * float(Y - oldY_) / 20));
                break;
            case snaRotateTarget:
                camera->RotateTarget(rotateTargetSpeed_ * sign(snoInvertRotateY) * float(oldY_ - Y),
                                     rotateTargetSpeed_ * sign(snoInvertRotateX) * float(oldX_ - X), 0);
                break;
            case snaCustom:
                combination->DoCustomAction(Shift, X, Y);
                break;
            default:
                Assert(false, "Error: unknown type!");
            }
            // Reached only by matching rows. A snaNone row with ExitOnMatch therefore blocks the
            // rows after it for its combination.
            if (combination->ExitOnMatch())
                break;
        }
    }
    // Updated on every move, even without a camera or a match; otherwise the first drag step would
    // include all the travel made before the button went down.
    oldX_ = X;
    oldY_ = Y;
}

void TGLSimpleNavigation::FormMouseWheel(TObject*, TShiftState, int32_t WheelDelta, TPoint, bool& Handled)
{
    TGLCamera* camera = viewer_ != nullptr ? viewer_->GetCamera() : nullptr;
    if (camera != nullptr && WheelDelta != 0) {
        const int32_t sign = options_.Contains(snoInvertMouseWheel) ? -1 : 1;
        // Keeps only the direction: 120 and 240 both give 1, -120 gives -1, so one event is one
        // zoom step whatever its size. The zero test above guards the division.
        const int32_t exponent = sign * WheelDelta / std::abs(WheelDelta);
        camera->AdjustDistanceToTarget(Power(zoomSpeed_, exponent));
    }
    // Applies even when no camera was moved; without the option, Handled keeps the caller's value.
    if (options_.Contains(snoMouseWheelHandled))
        Handled = true;
}

void TGLSimpleNavigation::ShowFPS(TObject*)
{
    if (viewer_ == nullptr || form_ == nullptr || ComponentState().Contains(csDesigning))
        return;
    // Works on a copy, so formCaption_ keeps its marker for the next tick. Only the first marker
    // is replaced, and a text without one is shown unchanged.
    std::string caption = formCaption_;
    const size_t marker = caption.find("%FPS");
    if (marker != std::string::npos)
        caption.replace(marker, 4, viewer_->FramesPerSecondText(1));
    form_->SetCaption(caption);
    // Reset after the rate has been read, so the next tick measures only the time since this one.
    viewer_->ResetPerformanceMonitor();
}

// ---- Unit start-up ----

void GLSimpleNavigationInitialization()
{
    RegisterClass(TGLSimpleNavigation::StaticClass());
}

// Undoes the registration made at start-up and must name the same class.
void GLSimpleNavigationFinalization()
{
    UnRegisterClass(TGLSimpleNavigation::StaticClass());
}

} // namespace vx
