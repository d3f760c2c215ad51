/*
 * Steers one scene object by rewriting its position, direction and up vectors, and feeds mouse
 * movement into those turns. A navigator keeps running pitch and heading angles beside the
 * vectors; the turns update both, while the lock and upside-down tests read the pitch alone.
 * ObjectRight supplies the sideways axis for turning, strafing, level movement and straightening.
 * On the mouse side, MouseUpdate samples the cursor and MouseLook follows it, converting the
 * offset from the screen centre into turns on the navigators. Free notifications clear the
 * non-owned pointers when a target is destroyed.
 */
#include "engine/effects/GLNavigator.h"

#include "engine/base/GLCrossPlatform.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryQuaternion.h"
#include "engine/base/VectorGeometryScalar.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/scene/GLStage.h"

#include <cmath>
#include <cstring>

namespace vx {

namespace {

// The whole turns taken off an angle, as the navigator wraps its accumulated angles: h/360 - Floor(h/360).
float WrapInto360(float h)
{
    // Handles negative angles too, because floor rounds down: -30 gives -0.083 turns, floor -1,
    // and 0.917 * 360 = 330; 370 gives 10.
    const double turns = double(h) / 360;
    return float((turns - std::floor(turns)) * 360);
}

TAffineVector Affine(const TVector& v)
{
    return AffineVectorMake(v[0], v[1], v[2]);
}

} // namespace

// ---- TGLNavigator ----

TGLNavigator::TGLNavigator(TComponent* AOwner)
    : TComponent(AOwner), virtualUp_(std::make_unique<TGLCoordinates>(this, VectorMake(0, 0, 1, 1), csPoint))
{}

TGLNavigator::~TGLNavigator()
{
    SetObject(nullptr);
}

void TGLNavigator::Publish(TPublisher& p)
{
    using N = TGLNavigator;
    p.Property("MoveUpWhenMovingForward", &N::MoveUpWhenMovingForward, &N::SetMoveUpWhenMovingForward).Default(0);
    p.Property("InvertHorizontalSteeringWhenUpsideDown", &N::InvertHorizontalSteeringWhenUpsideDown,
               &N::SetInvertHorizontalSteeringWhenUpsideDown)
        .Default(0);
    p.Property("VirtualUp", &N::VirtualUp, &N::SetVirtualUp);
    p.Property("MovingObject", &N::MovingObject, &N::SetObject);
    p.Property("UseVirtualUp", &N::UseVirtualUp, &N::SetUseVirtualUp).Default(0);
    p.Property("AutoUpdateObject", &N::AutoUpdateObject, &N::SetAutoUpdateObject).Default(0);
    p.Property("MaxAngle", &N::MaxAngle, &N::SetMaxAngle);
    p.Property("MinAngle", &N::MinAngle, &N::SetMinAngle);
    p.Property("AngleLock", &N::AngleLock, &N::SetAngleLock).Default(0);
}

void TGLNavigator::SetObject(TGLBaseSceneObject* Value)
{
    if (Value == object_)
        return;
    if (object_ != nullptr)
        object_->RemoveFreeNotification(this);
    object_ = Value;
    if (object_ == nullptr)
        return;
    object_->FreeNotification(this);
    if (ComponentState().Contains(csDesigning) && virtualUp_->VectorLength() == 0)
        virtualUp_->SetPoint(object_->Up()->AsAffineVector());
}

void TGLNavigator::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == object_)
        object_ = nullptr;
}

TVector TGLNavigator::ObjectRight() const
{
    const TVector& direction = object_->Direction()->AsVector();
    // The cross product shortens as the direction tilts toward the virtual up (length 0.5 at a
    // pitch of 60 degrees with unit vectors), so it is normalized to keep strafing distances
    // independent of pitch.
    if (useVirtualUp_)
        return VectorNormalize(VectorCrossProduct(direction, VectorMake(virtualUp_->AsAffineVector())));
    return VectorCrossProduct(direction, object_->Up()->AsVector());
}

void TGLNavigator::TurnHorizontal(float Angle)
{
    if (object_ == nullptr)
        return;
    if (invertHorizontalSteeringWhenUpsideDown_ && (currentVAngle_ < -90 || currentVAngle_ > 90))
        Angle = -Angle;
    // A positive Angle lowers the heading: from 10, a turn of 30 gives -20, which wraps to 340.
    // Exactly 360 is left as it is.
    float h = currentHAngle_ - Angle;
    if (h < 0 || h > 360)
        h = WrapInto360(h);
    currentHAngle_ = h;

    const float radians = DegToRad(Angle);
    if (useVirtualUp_) {
        // Up and direction turn together about the virtual up, which leaves the pitch against it
        // unchanged. Both are read before either is written, since setting one adjusts the other.
        const TAffineVector axis = virtualUp_->AsAffineVector();
        TVector up = object_->Up()->AsVector();
        TVector direction = object_->Direction()->AsVector();
        RotateVector(up, axis, radians);
        RotateVector(direction, axis, radians);
        object_->Up()->SetAsVector(up);
        object_->Direction()->SetAsVector(direction);
    } else {
        // Without a virtual up the object turns about its own up: direction * cos + right * sin
        // swings the direction toward the right for a positive Angle.
        float s = 0, c = 0;
        SinCos(radians, s, c);
        object_->Direction()->SetAsVector(VectorCombine(object_->Direction()->AsVector(), ObjectRight(), c, s));
    }
}

void TGLNavigator::TurnVertical(float Angle)
{
    if (object_ == nullptr)
        return;
    float v = currentVAngle_ + Angle;
    // The limit shortens the turn itself, not just the stored angle: at 80 with MaxAngle 90, a
    // turn of 25 becomes 10. At the limit, further turns outward are dropped; with both limits at
    // their default 0, a locked navigator starting at 0 does not pitch.
    if (angleLock_) {
        if (v > maxAngle_) {
            if (currentVAngle_ == maxAngle_)
                return;
            v = maxAngle_;
            Angle = maxAngle_ - currentVAngle_;
        } else if (v < minAngle_) {
            if (currentVAngle_ == minAngle_)
                return;
            v = minAngle_;
            Angle = minAngle_ - currentVAngle_;
        }
    }
    if (v < -180 || v > 180) {
        const double turns = (double(v) + 180) / 360;
        v = float((turns - std::floor(turns)) * 360 - 180);
    }
    currentVAngle_ = v;

    float s = 0, c = 0;
    SinCos(DegToRad(Angle), s, c);
    const TVector d = object_->Direction()->AsVector();
    const TVector u = object_->Up()->AsVector();
    // Each write re-orthogonalises the other vector, which makes this the frame's rotation about its right axis.
    object_->Up()->SetAsVector(VectorCombine(d, u, s, c));
    object_->Direction()->SetAsVector(VectorCombine(d, u, c, s));
}

void TGLNavigator::MoveForward(float Distance)
{
    if (object_ == nullptr)
        return;
    if (useVirtualUp_ && !moveUpWhenMovingForward_) {
        // Virtual up x right is the direction with its climb removed. With virtual up (0,0,1) and
        // direction (0.6,0,0.8), right is (0,-1,0) and level is (1,0,0), so looking up does not
        // shorten the step.
        const TVector level = VectorCrossProduct(VectorMake(virtualUp_->AsAffineVector()), ObjectRight());
        object_->Position()->AddScaledVector(Distance, level);
    } else {
        object_->Position()->AddScaledVector(Distance, object_->Direction()->AsVector());
    }
}

void TGLNavigator::StrafeHorizontal(float Distance)
{
    if (object_ == nullptr)
        return;
    object_->Position()->AddScaledVector(Distance, ObjectRight());
}

void TGLNavigator::StrafeVertical(float Distance)
{
    if (object_ == nullptr)
        return;
    if (useVirtualUp_)
        object_->Position()->AddScaledVector(Distance, virtualUp_->AsAffineVector());
    else
        object_->Position()->AddScaledVector(Distance, object_->Up()->AsVector());
}

void TGLNavigator::FlyForward(float Distance)
{
    if (object_ == nullptr)
        return;
    // Follows the direction even with UseVirtualUp, so pitch makes the object climb or sink where
    // MoveForward would stay level.
    object_->Position()->AddScaledVector(Distance, object_->Direction()->AsVector());
}

void TGLNavigator::Straighten()
{
    if (object_ == nullptr)
        return;
    currentVAngle_ = 0;
    currentHAngle_ = 0;
    const TAffineVector virtualUp = virtualUp_->AsAffineVector();
    // Right and cosine describe the old orientation, so both must be computed before Up is
    // overwritten.
    const TAffineVector right = Affine(ObjectRight());
    const float cosine = VectorAngleCosine(Affine(object_->Up()->AsVector()), virtualUp);
    object_->Up()->SetAsVector(VectorMake(virtualUp));
    TAffineVector direction = VectorNormalize(VectorCrossProduct(right, virtualUp));
    // For an upright object right x up points backwards: direction (1,0,0) and up (0,0,1) give
    // right (0,-1,0) and a product of (-1,0,0), hence the negation. With up opposed to the virtual
    // up, the product is used as it comes.
    if (cosine >= 0)
        NegateVector(direction);
    object_->Direction()->SetAsVector(VectorMake(direction));
}

// ---- State record ----

namespace {

void PutSingle(uint8_t* at, float value)
{
    // Copies bytes because the record is packed: the Singles from offset 38 on are not aligned for
    // direct float access.
    std::memcpy(at, &value, sizeof value);
}

float GetSingle(const uint8_t* at)
{
    float value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void PutAffine(uint8_t* at, const TAffineVector& v)
{
    for (int i = 0; i < 3; ++i)
        PutSingle(at + 4 * i, v[i]);
}

TAffineVector GetAffine(const uint8_t* at)
{
    return AffineVectorMake(GetSingle(at), GetSingle(at + 4), GetSingle(at + 8));
}

} // namespace

// MoveUpWhenMovingForward, InvertHorizontalSteeringWhenUpsideDown and the VirtualUp vector are not
// part of the record, so a loaded state relies on the navigator's own settings for them.
void TGLNavigator::SaveState(TStream& Stream)
{
    uint8_t record[StateSize] = {};
    if (object_ != nullptr) {
        PutAffine(record, object_->Position()->AsAffineVector());
        PutAffine(record + 12, object_->Direction()->AsAffineVector());
        PutAffine(record + 24, object_->Up()->AsAffineVector());
    }
    record[36] = useVirtualUp_ ? 0xFF : 0x00;
    record[37] = angleLock_ ? 0xFF : 0x00;
    PutSingle(record + 38, maxAngle_);
    PutSingle(record + 42, minAngle_);
    PutSingle(record + 46, currentVAngle_);
    PutSingle(record + 50, currentHAngle_);
    Stream.WriteBuffer(record, StateSize);
}

void TGLNavigator::LoadState(TStream& Stream)
{
    uint8_t record[StateSize];
    Stream.ReadBuffer(record, StateSize);
    if (object_ != nullptr) {
        object_->Position()->SetAsAffineVector(GetAffine(record));
        object_->Direction()->SetAsAffineVector(GetAffine(record + 12));
        object_->Up()->SetAsAffineVector(GetAffine(record + 24));
    }
    SetUseVirtualUp(record[36] != 0);
    angleLock_ = record[37] != 0;
    maxAngle_ = GetSingle(record + 38);
    minAngle_ = GetSingle(record + 42);
    // The angles are set directly, without turning the object, because the loaded vectors already
    // reflect them.
    currentVAngle_ = GetSingle(record + 46);
    currentHAngle_ = GetSingle(record + 50);
}

// ---- TGLUserInterface ----

TGLUserInterface::TGLUserInterface(TComponent* AOwner) : TComponent(AOwner)
{
    centreX_ = ScreenWidth() / 2;
    centreY_ = ScreenHeight() / 2;
    currentX_ = centreX_;
    currentY_ = centreY_;
}

TGLUserInterface::~TGLUserInterface()
{
    MouseLookDeactivate();
    SetGLNavigator(nullptr);
    SetGLVertNavigator(nullptr);
}

void TGLUserInterface::Publish(TPublisher& p)
{
    using U = TGLUserInterface;
    p.Property("InvertMouse", &U::InvertMouse, &U::SetInvertMouse).Default(0);
    p.Property("MouseSpeed", &U::MouseSpeed, &U::SetMouseSpeed);
    p.Property("GLNavigator", &U::GLNavigator, &U::SetGLNavigator);
    p.Property("GLVertNavigator", &U::GLVertNavigator, &U::SetGLVertNavigator);
}

void TGLUserInterface::MouseLookActivate()
{
    if (mouseLookActive_)
        return;
    mouseLookActive_ = true;
    centreX_ = ScreenWidth() / 2;
    centreY_ = ScreenHeight() / 2;
    // Clears any offset left from an earlier activation, so the first MouseLook does not jerk the
    // view.
    currentX_ = centreX_;
    currentY_ = centreY_;
    SetMouseCursorPos(centreX_, centreY_);
    ShowMouseCursor(false);
}

void TGLUserInterface::MouseLookDeactivate()
{
    // The early return keeps hiding and showing the cursor paired, also when the destructor calls
    // this on an inactive interface.
    if (!mouseLookActive_)
        return;
    mouseLookActive_ = false;
    ShowMouseCursor(true);
}

void TGLUserInterface::SetMouseLookActive(bool value)
{
    if (value == mouseLookActive_)
        return;
    if (value)
        MouseLookActivate();
    else
        MouseLookDeactivate();
}

void TGLUserInterface::MouseLookActiveToggle()
{
    SetMouseLookActive(!mouseLookActive_);
}

void TGLUserInterface::MouseUpdate()
{
    if (!mouseLookActive_)
        return;
    TGLPoint cursor;
    GetMouseCursorPos(cursor);
    currentX_ = cursor.X;
    currentY_ = cursor.Y;
}

// Needs a fresh MouseUpdate each time: the sampled position is not reset here, so a second call
// without one would repeat the same turn.
bool TGLUserInterface::MouseLook()
{
    if (!mouseLookActive_)
        return false;
    const float dx = mouseSpeed_ * float(currentX_ - centreX_);
    // Screen Y grows downward, so the subtraction is reversed to make an upward movement positive.
    // With MouseSpeed 20, 15 pixels give 300, and the factor 0.01 below makes that 3 degrees.
    float dy = mouseSpeed_ * float(centreY_ - currentY_);
    if (invertMouse_)
        dy = -dy;
    bool turned = false;
    if (dx != 0) {
        TurnHorizontal(dx * 0.01);
        turned = true;
    }
    if (dy != 0) {
        TurnVertical(dy * 0.01);
        turned = true;
    }
    if (currentX_ != centreX_ || currentY_ != centreY_)
        SetMouseCursorPos(centreX_, centreY_);
    return turned;
}

void TGLUserInterface::TurnHorizontal(double Angle)
{
    if (navigator_ != nullptr)
        navigator_->TurnHorizontal(float(Angle));
}

void TGLUserInterface::TurnVertical(double Angle)
{
    if (vertNavigator_ != nullptr)
        vertNavigator_->TurnVertical(float(Angle));
    else if (navigator_ != nullptr)
        navigator_->TurnVertical(float(Angle));
}

void TGLUserInterface::SetGLNavigator(TGLNavigator* value)
{
    if (value == navigator_)
        return;
    // One navigator may fill both roles. Its notification is withdrawn only when the other role
    // does not use it; otherwise its destruction would leave that other pointer dangling.
    if (navigator_ != nullptr && navigator_ != vertNavigator_)
        navigator_->RemoveFreeNotification(this);
    navigator_ = value;
    if (navigator_ != nullptr)
        navigator_->FreeNotification(this);
}

void TGLUserInterface::SetGLVertNavigator(TGLNavigator* value)
{
    if (value == vertNavigator_)
        return;
    if (vertNavigator_ != nullptr && vertNavigator_ != navigator_)
        vertNavigator_->RemoveFreeNotification(this);
    vertNavigator_ = value;
    if (vertNavigator_ != nullptr)
        vertNavigator_->FreeNotification(this);
}

void TGLUserInterface::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    // Two separate tests, since the same navigator can be held in both fields.
    if (AComponent == navigator_)
        navigator_ = nullptr;
    if (AComponent == vertNavigator_)
        vertNavigator_ = nullptr;
}

// ---- Unit start-up ----

void GLNavigatorInitialization()
{
    RegisterClasses({TGLNavigator::StaticClass(), TGLUserInterface::StaticClass()});
}

void GLNavigatorFinalization()
{
    UnRegisterClass(TGLUserInterface::StaticClass());
    UnRegisterClass(TGLNavigator::StaticClass());
}

} // namespace vx
