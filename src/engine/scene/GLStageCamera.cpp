// The camera: its lens and projection, its viewing transform, and the navigation operations of the viewers.
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometryScalar.h"
#include "engine/scene/GLStage.h"
#include "engine/base/GLUtils.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

// Places a camera in the scene and hands its projection and view to OpenGL. ApplyPerspective
// multiplies a projection onto the current matrix and records the near plane and viewport radius;
// Reset and ZoomAll derive the camera's distance from that near plane. Apply multiplies the view,
// aimed at targetObject_ if there is one and along the camera's own direction otherwise. The
// eye-space, rotation and screen-delta methods make the same choice, so navigation follows what is
// seen. The target is not owned: a free notification clears the pointer when it is destroyed.
constexpr TVector YHmg{0, 1, 0, 0};

// While a component is being loaded its properties arrive one by one; the setters that ask this
// store the value without announcing a transformation.
bool IsLoading(const TComponent* c)
{
    return c->ComponentState().Contains(csLoading);
}

} // namespace

TGLCamera::TGLCamera(TComponent* AOwner) : TGLBaseSceneObject(AOwner)
{
    Direction()->Initialize(TVector{0, 0, -1, 0});
}

// Withdraws the free notification first, so the target does not keep a reference to a camera that
// is gone. The scene's current camera is cleared only if it is this one.
TGLCamera::~TGLCamera()
{
    if (targetObject_ != nullptr)
        targetObject_->RemoveFreeNotification(this);
    targetObject_ = nullptr;
    // Each buffer forgets the camera, whoever gave it to the buffer; the buffer leaves this list as it does.
    while (!buffers_.empty())
        buffers_.back()->SetCamera(nullptr);
    if (TGLStage* scene = Scene(); scene != nullptr && scene->CurrentGLCamera() == this)
        scene->SetCurrentGLCamera(nullptr);
}

void TGLCamera::Publish(TPublisher& p)
{
    p.Property("DepthOfView", &TGLCamera::DepthOfView, &TGLCamera::SetDepthOfView);
    p.Property("FocalLength", &TGLCamera::FocalLength, &TGLCamera::SetFocalLength);
    p.Property("SceneScale", &TGLCamera::SceneScale, &TGLCamera::SetSceneScale).Stored(&TGLCamera::StoreSceneScale);
    p.Property("NearPlaneBias", &TGLCamera::NearPlaneBias, &TGLCamera::SetNearPlaneBias)
        .Stored(&TGLCamera::StoreNearPlaneBias);
    p.Property("TargetObject", &TGLCamera::TargetObject, &TGLCamera::SetTargetObject);
    p.Property("CameraStyle", &TGLCamera::CameraStyle, &TGLCamera::SetCameraStyle).Default(csPerspective);
    p.Property("OnCustomPerspective", &TGLCamera::OnCustomPerspective);
    p.Property("Position", &TGLCamera::Position, &TGLCamera::SetPosition);
    p.Property("Direction", &TGLCamera::Direction, &TGLCamera::SetDirection);
    p.Property("Up", &TGLCamera::Up, &TGLCamera::SetUp);
    p.Property("OnProgress", &TGLCamera::OnProgress);
}

// Counterpart of the FreeNotification in SetTargetObject: when the target is removed, the pointer
// is dropped before it can dangle, and the camera falls back to its own direction.
void TGLCamera::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == targetObject_)
        targetObject_ = nullptr;
    inherited::Notification(AComponent, Operation);
}

// ---- Setters ----

void TGLCamera::SetFocalLength(float AValue)
{
    // Zero and negative lengths become 1. The near plane is proportional to this value, and the
    // orthogonal style divides by it.
    if (AValue <= 0)
        AValue = 1;
    if (AValue != focalLength_) {
        focalLength_ = AValue;
        if (!IsLoading(this))
            TransformationChanged();
    }
}

void TGLCamera::SetDepthOfView(float AValue)
{
    if (AValue != depthOfView_) {
        depthOfView_ = AValue;
        if (!IsLoading(this))
            TransformationChanged();
    }
}

void TGLCamera::SetNearPlaneBias(float value)
{
    // The bias scales the near plane and the frustum extents, so a value that is not positive is
    // replaced by 1.
    if (value <= 0)
        value = 1;
    if (AssignIfChanged(nearPlaneBias_, value))
        NotifyChange(this);
}

// Moves the free notification from the old target to the new one. Setting the same target again
// returns early, so the registration is not repeated. Null is allowed and ends the targeting.
void TGLCamera::SetTargetObject(TGLBaseSceneObject* val)
{
    if (val == targetObject_)
        return;
    if (targetObject_ != nullptr)
        targetObject_->RemoveFreeNotification(this);
    targetObject_ = val;
    if (targetObject_ != nullptr)
        targetObject_->FreeNotification(this);
    if (!IsLoading(this))
        TransformationChanged();
}

void TGLCamera::SetCameraStyle(TGLCameraStyle val)
{
    if (AssignIfChanged(cameraStyle_, val))
        NotifyChange(this);
}

void TGLCamera::SetSceneScale(float value)
{
    // ApplyPerspective divides by the scale, so 0 becomes 1. Negative values pass.
    if (value == 0)
        value = 1;
    if (AssignIfChanged(sceneScale_, value))
        NotifyChange(this);
}

// ---- Projection and viewing transform ----

void TGLCamera::ApplyPerspective(const TRectangle& AViewport, int AWidth, int AHeight, int ADPI)
{
    // A window without area would lead to divisions by zero below; the current matrix and the
    // stored values are then left untouched.
    if (AWidth < 1 || AHeight < 1)
        return;
    const double w = AWidth;
    const double h = AHeight;
    // One unit per pixel with the origin at the lower left. gluOrtho2D uses -1 and 1 as its depth
    // range, hence the near plane of -1; the radius is half the window's diagonal.
    if (cameraStyle_ == csOrtho2D) {
        gluOrtho2D(0, w, 0, h);
        nearPlane_ = -1;
        viewPortRadius_ = static_cast<float>(std::sqrt(w * w + h * h) / 2);
        return;
    }
    if (cameraStyle_ == csCustom) {
        // Computed before the call because the handler receives it. The handler sets the
        // projection itself, and nearPlane_ keeps its former value.
        viewPortRadius_ = static_cast<float>(std::sqrt(w * w + h * h) / 2);
        if (OnCustomPerspective)
            OnCustomPerspective(AViewport, AWidth, AHeight, ADPI, viewPortRadius_);
        return;
    }
    Assert(cameraStyle_ == csPerspective || cameraStyle_ == csOrthogonal || cameraStyle_ == csInfinitePerspective,
           "Unknown camera style");
    const double maxDim = std::max(w, h);
    double fx;
    double fy;
    // An orthogonal view has no perspective to show the focal length, so the length scales the
    // extents instead. With bias and scale 1, a length of 50 gives 100 / 50 = 2 times the
    // perspective extents, and 100 gives the same extents.
    if (cameraStyle_ == csOrthogonal) {
        fx = 100.0 * nearPlaneBias_ / (w * focalLength_ * sceneScale_);
        fy = 100.0 * nearPlaneBias_ / (h * focalLength_ * sceneScale_);
    } else {
        fx = nearPlaneBias_ / (w * sceneScale_);
        fy = nearPlaneBias_ / (h * sceneScale_);
    }
    // The edges come from where the viewport lies in the window. For an 800 by 600 window that it
    // fills, with bias and scale 1, fx is 1/800, right is 800 * 1 / 1600 = 0.5, left is -0.5, and
    // top is 600 * 1 / 1600 = 0.375. A viewport covering just the right half gives left 0 and
    // right 0.5, an off-centre part of the same picture.
    const double right = w * ((2.0 * AViewport.Width + 2.0 * AViewport.Left - w) * fx) / (2 * maxDim);
    const double left = -((w - 2.0 * AViewport.Left) * fx) * w / (2 * maxDim);
    const double top = h * ((2.0 * AViewport.Height + 2.0 * AViewport.Top - h) * fy) / (2 * maxDim);
    const double bottom = -((h - 2.0 * AViewport.Top) * fy) * h / (2 * maxDim);
    // 25.4 converts millimetres to inches. A focal length of 50 at 96 DPI in a window 800 wide
    // gives 50 * 2 * 96 / (25.4 * 800), about 0.47, with bias 1. A longer lens pushes the near
    // plane out while the perspective extents stay, which narrows the view.
    nearPlane_ = static_cast<float>(focalLength_ * 2.0 * ADPI / (25.4 * maxDim) * nearPlaneBias_);
    const double zNear = nearPlane_;
    const double zFar = zNear + depthOfView_;
    if (cameraStyle_ == csPerspective) {
        glFrustum(left, right, bottom, top, zNear, zFar);
    } else if (cameraStyle_ == csOrthogonal) {
        glOrtho(left, right, bottom, top, zNear, zFar);
    } else {
        // The limit of a frustum matrix as the far plane goes to infinity. The small e keeps very
        // distant points just inside the clip range despite rounding. depthOfView_ plays no part
        // in this style.
        constexpr double e = 0.0001;
        TMatrix m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        m[0][0] = static_cast<float>(2 * zNear / (right - left));
        m[1][1] = static_cast<float>(2 * zNear / (top - bottom));
        m[2][0] = static_cast<float>((right + left) / (right - left));
        m[2][1] = static_cast<float>((top + bottom) / (top - bottom));
        m[2][2] = static_cast<float>(e - 1);
        m[2][3] = -1;
        m[3][2] = static_cast<float>((e - 2) * zNear);
        m[3][3] = 0;
        // Like glFrustum and glOrtho, this multiplies the current matrix, so the caller has to
        // select and reset the projection matrix first, as Reset does.
        glMultMatrixf(&m[0][0]);
    }
    // Relative to the near plane: the distance from the axis to the upper right corner at depth 1.
    viewPortRadius_ = static_cast<float>(std::sqrt(right * right + top * top) / zNear);
}

// Multiplies the viewing transform onto the current matrix and remembers the direction used in
// lastDirection_. A custom handler replaces the whole step, including that record and the clearing
// of the structure flag.
void TGLCamera::Apply()
{
    if (OnCustomApply) {
        OnCustomApply(this);
        return;
    }
    const TVector eye = AbsolutePosition();
    if (targetObject_ != nullptr) {
        const TVector centre = targetObject_->AbsolutePosition();
        lastDirection_ = VectorNormalize(VectorSubtract(centre, eye));
        lastDirection_[3] = 0;
        const TVector& up = Up()->AsVector();
        gluLookAt(eye[0], eye[1], eye[2], centre[0], centre[1], centre[2], up[0], up[1], up[2]);
    } else {
        // Direction and Up are relative to the parent, so its absolute matrix takes them to world
        // space; without a parent the identity leaves them as they are.
        const TMatrix m = Parent() != nullptr ? *Parent()->AbsoluteMatrixAsAddress()
                                              : TMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        const TVector d = VectorTransform(Direction()->AsVector(), m);
        const TVector up = VectorTransform(Up()->AsVector(), m);
        lastDirection_ = d;
        // gluLookAt wants a point to look at, so one is made by going along the direction from the
        // eye.
        gluLookAt(eye[0], eye[1], eye[2], eye[0] + d[0], eye[1] + d[1], eye[2] + d[2], up[0], up[1], up[2]);
    }
    ClearStructureChanged();
}

// Draws nothing for the camera itself and only passes on to its children. The count is tested
// first because an empty list would give a last index of -1.
void TGLCamera::DoRender(TRenderContextInfo& rci, bool, bool renderChildren)
{
    if (renderChildren && Count() > 0)
        RenderChildren(0, Count() - 1, rci);
}

// A camera is not hit by rays itself; the scene's ray cast still goes on to its children.
bool TGLCamera::RayCastIntersect(const TVector&, const TVector&, PVector, PVector)
{
    return false;
}

// ---- Target vectors and eye-space movement ----

TVector TGLCamera::AbsoluteVectorToTarget()
{
    if (targetObject_ == nullptr)
        return AbsoluteDirection();
    TVector v = VectorSubtract(targetObject_->AbsolutePosition(), AbsolutePosition());
    // Clears the fourth component so that the result is a direction, which translations do not
    // affect.
    v[3] = 0;
    return VectorNormalize(v);
}

TVector TGLCamera::AbsoluteRightVectorToTarget()
{
    if (targetObject_ == nullptr)
        return AbsoluteRight();
    return VectorNormalize(VectorCrossProduct(AbsoluteVectorToTarget(), AbsoluteUp()));
}

// Crossing right with forward gives an up vector perpendicular to the line of sight, even when the
// camera's own up is tilted against it.
TVector TGLCamera::AbsoluteUpVectorToTarget()
{
    if (targetObject_ == nullptr)
        return AbsoluteUp();
    return VectorNormalize(VectorCrossProduct(AbsoluteRightVectorToTarget(), AbsoluteVectorToTarget()));
}

// Sums the three moves in world space. The axes are unit vectors towards the target if there is
// one, so distances are in world units. A zero distance skips its axis and the work of finding it.
TVector TGLCamera::AbsoluteEyeSpaceVector(float forwardDistance, float rightDistance, float upDistance)
{
    TVector result{0, 0, 0, 0};
    if (forwardDistance != 0)
        result = VectorCombine(result, AbsoluteVectorToTarget(), 1, forwardDistance);
    if (rightDistance != 0)
        result = VectorCombine(result, AbsoluteRightVectorToTarget(), 1, rightDistance);
    if (upDistance != 0)
        result = VectorCombine(result, AbsoluteUpVectorToTarget(), 1, upDistance);
    return result;
}

namespace {

// An absolute movement as a movement of obj's Position.
void TranslateInParent(TGLBaseSceneObject* obj, const TVector& absoluteMove)
{
    // Position is relative to the parent, so the world movement goes into the parent's space
    // first. Its fourth component is 0, so only rotation and scale of the parent count, not its
    // place.
    TVector v = obj->Parent() != nullptr ? obj->Parent()->AbsoluteToLocal(absoluteMove) : absoluteMove;
    obj->Position()->Translate(v);
}

} // namespace

void TGLCamera::MoveInEyeSpace(float forwardDistance, float rightDistance, float upDistance)
{
    TranslateInParent(this, AbsoluteEyeSpaceVector(forwardDistance, rightDistance, upDistance));
}

// Moves the target along the camera's axes, not along the target's own. Without a target nothing
// happens.
void TGLCamera::MoveTargetInEyeSpace(float forwardDistance, float rightDistance, float upDistance)
{
    if (targetObject_ != nullptr)
        TranslateInParent(targetObject_, AbsoluteEyeSpaceVector(forwardDistance, rightDistance, upDistance));
}

// ---- Rotations and distance ----

void TGLCamera::RotateObject(TGLBaseSceneObject* obj, float pitchDelta, float turnDelta, float rollDelta)
{
    TVector up = AbsoluteUp();
    TVector dir;
    TVector right;
    // With a target, the viewing axis is the line to it rather than the stored direction, so right
    // and up are rebuilt around that line.
    if (targetObject_ != nullptr) {
        dir = AbsoluteVectorToTarget();
        right = VectorCrossProduct(dir, up);
        up = VectorCrossProduct(right, dir);
    } else {
        dir = AbsoluteDirection();
        right = VectorCrossProduct(dir, up);
    }
    // Normalizing the matrix and writing it back would lose scale and position; both are saved
    // here and restored at the end, so only the orientation changes.
    const TVector savedScale = obj->Scale()->AsVector();
    const TVector savedPosition = obj->Position()->AsVector();
    TMatrix m = obj->Matrix();
    NormalizeMatrix(m);
    // Brings the world axis into the object's own space and puts the rotation in front of the
    // matrix. The object keeps its old matrix until SetMatrix, so the three axes are converted
    // against the same orientation.
    auto rotate = [&](const TVector& axis, float degrees) {
        if (degrees != 0)
            m = MatrixMultiply(CreateRotationMatrix(obj->AbsoluteToLocal(axis), DegToRad(degrees)), m);
    };
    // Rotations do not commute: changing the order of roll, turn and pitch changes the result when
    // more than one is given.
    rotate(dir, rollDelta);
    rotate(up, turnDelta);
    rotate(right, pitchDelta);
    obj->SetMatrix(m);
    obj->Scale()->SetVector(savedScale);
    obj->Position()->SetPoint(savedPosition);
}

void TGLCamera::RotateTarget(float pitchDelta, float turnDelta, float rollDelta)
{
    if (targetObject_ != nullptr)
        RotateObject(targetObject_, pitchDelta, turnDelta, rollDelta);
}

void TGLCamera::MoveAroundTarget(float pitchDelta, float turnDelta)
{
    if (targetObject_ != nullptr)
        MoveObjectAround(targetObject_, pitchDelta, turnDelta);
}

// Scales the offset from the target in world space: at distance 10 a ratio of 0.5 leads to 5, and
// 1 leaves the camera where it is.
void TGLCamera::AdjustDistanceToTarget(float distanceRatio)
{
    if (targetObject_ == nullptr)
        return;
    const TVector t = targetObject_->AbsolutePosition();
    TVector p = VectorCombine(t, VectorSubtract(AbsolutePosition(), t), 1, distanceRatio);
    // Marks the result as a point, so that the parent's translation counts in the conversion that
    // follows.
    p[3] = 1;
    if (Parent() != nullptr)
        p = Parent()->AbsoluteToLocal(p);
    Position()->SetPoint(p);
}

// Answers 1 without a target, which gives callers a neutral factor.
float TGLCamera::DistanceToTarget()
{
    if (targetObject_ == nullptr)
        return 1;
    return VectorDistance(AbsolutePosition(), targetObject_->AbsolutePosition());
}

// ---- Screen deltas ----

TVector TGLCamera::ScreenDeltaViewVector()
{
    // This vector is not normalized: its length is the distance to the target. The callers below
    // divide the length out.
    if (targetObject_ != nullptr)
        return VectorSubtract(targetObject_->AbsolutePosition(), AbsolutePosition());
    return Direction()->AsVector();
}

TVector TGLCamera::ScreenDeltaToVector(int deltaX, int deltaY, float ratio, const TVector& planeNormal)
{
    TVector v = ScreenDeltaViewVector();
    // Removes the part of the view along the normal, leaving its projection in the plane. This
    // holds for a planeNormal of length 1.
    v = VectorCombine(v, planeNormal, 1, -VectorDotProduct(v, planeNormal));
    // Looking along the normal leaves no direction in the plane: no movement rather than NaN.
    if (VectorLength(v) == 0)
        return TVector{0, 0, 0, 0};
    v = VectorNormalize(v);
    const TVector right = VectorCrossProduct(v, planeNormal);
    return VectorCombine(right, v, deltaX * ratio, deltaY * ratio);
}

namespace {

struct TScreenDeltaFactors {
    float a;
    float b;
};

// Divides the ratio by the length of the view's part in the plane, since the callers multiply by
// those components again. For a view of (0, 2) in XY, deltaX 10 and ratio 0.5, f is 0.25 and a is
// 2.5; the movement is 2 * 2.5 = 5 along X, which is 10 * 0.5.
TScreenDeltaFactors ScaledDeltas(int deltaX, int deltaY, float ratio, float c1, float c2)
{
    const float len = std::sqrt(c1 * c1 + c2 * c2);
    // A view almost perpendicular to the plane would divide by zero; the plain ratio is used, and
    // the tiny components then yield next to no movement.
    const float f = len <= 1e-10f ? ratio : ratio / len;
    return {deltaX * f, deltaY * f};
}

} // namespace

TVector TGLCamera::ScreenDeltaToVectorXY(int deltaX, int deltaY, float ratio)
{
    const TVector v = ScreenDeltaViewVector();
    const auto [a, b] = ScaledDeltas(deltaX, deltaY, ratio, v[0], v[1]);
    return TVector{v[1] * a + v[0] * b, v[1] * b - v[0] * a, 0, 0};
}

// Here horizontal motion goes along (-z, x) of the view and vertical motion along (x, z). Looking
// down -Z, a positive deltaX moves towards +X and a positive deltaY towards -Z.
TVector TGLCamera::ScreenDeltaToVectorXZ(int deltaX, int deltaY, float ratio)
{
    const TVector v = ScreenDeltaViewVector();
    const auto [a, b] = ScaledDeltas(deltaX, deltaY, ratio, v[0], v[2]);
    return TVector{-v[2] * a + v[0] * b, 0, v[2] * b + v[0] * a, 0};
}

TVector TGLCamera::ScreenDeltaToVectorYZ(int deltaX, int deltaY, float ratio)
{
    const TVector v = ScreenDeltaViewVector();
    const auto [a, b] = ScaledDeltas(deltaX, deltaY, ratio, v[1], v[2]);
    return TVector{0, v[2] * a + v[1] * b, v[2] * b - v[1] * a, 0};
}

// ---- Field of view, levelling, reset ----

bool TGLCamera::PointInFront(const TVector& point)
{
    // Uses the camera's own direction even when a target is set.
    return PointIsInHalfSpace(point, AbsolutePosition(), AbsoluteDirection());
}

// The full angle in degrees across the given dimension: 100 at focal length 50 gives 2 * atan(1) =
// 90.
float TGLCamera::GetFieldOfView(float AViewportDimension)
{
    if (focalLength_ == 0)
        return 0;
    return RadToDeg(2 * ArcTan2(AViewportDimension * 0.5f, focalLength_));
}

void TGLCamera::SetFieldOfView(float AFieldOfView, float AViewportDimension)
{
    // Inverse of GetFieldOfView: 90 degrees across 100 gives 100 / (2 * 1) = 50. A result that is
    // not positive is turned into 1 by the setter.
    SetFocalLength(AViewportDimension / (2 * std::tan(DegToRad(AFieldOfView / 2))));
}

void TGLCamera::AutoLeveling(float Factor)
{
    const TVector up = Up()->AsVector();
    // Rounding can take the dot product slightly past 1, where the arc cosine is undefined; the
    // clamp prevents that.
    const float angle = RadToDeg(ArcCos(std::clamp(VectorDotProduct(up, YHmg), -1.0f, 1.0f)));
    const TVector axis = VectorCrossProduct(YHmg, up);
    // Within one degree nothing is done, which stops repeated calls from jittering. An up vector
    // exactly opposite to Y gives no axis to turn about and is left alone too.
    if (!(angle > 1 && VectorLength(axis) > 0))
        return;
    // Taken before Up is changed, because the new direction is rebuilt from this right vector.
    const TVector right = VectorCrossProduct(Direction()->AsVector(), up);
    // Corrects one tenth of the tilt per call, divided by Factor: at 30 degrees, Factor 1 turns by
    // 3 degrees and Factor 2 by 1.5. Repeated calls thus level the camera gradually.
    Up()->Rotate(axis, DegToRad(angle / (10 * Factor)));
    Up()->Normalize();
    TVector d = VectorCrossProduct(Up()->AsVector(), right);
    d[3] = 0;
    Direction()->SetDirectVector(d);
    Rotation()->SetZ(-RadToDeg(ArcTan2(right[1], std::sqrt(right[0] * right[0] + right[2] * right[2]))));
}

void TGLCamera::Reset()
{
    TGLStageBuffer* buffer = Scene() != nullptr ? Scene()->CurrentBuffer() : nullptr;
    if (buffer == nullptr)
        return;
    Rotation()->SetZ(0);
    // Written directly, without the setter, so the change is announced once, at the end.
    focalLength_ = 50;
    glMatrixMode(GL_PROJECTION);
    // ApplyPerspective multiplies, so without the identity the new projection would pile up on the
    // old one.
    glLoadIdentity();
    ApplyPerspective(buffer->ViewPort(), buffer->Width(), buffer->Height(), buffer->RenderDPI());
    Up()->SetDirectVector(TVector{0, 1, 0, 0});
    // Has to come after ApplyPerspective, which updates nearPlane_ for the new focal length. With
    // a near plane of 0.4 and an 800 by 600 buffer, Z becomes 0.4 * 0.25 * 600 = 60.
    Position()->SetPoint(0, 0, nearPlane_ * 0.25f * std::min(buffer->Width(), buffer->Height()));
    Direction()->SetVector(0, 0, -1);
    TransformationChanged();
}

// Uses the near plane left by the last projection and the buffer's smaller side to choose the
// distance. The extents of the scene's objects are not consulted.
void TGLCamera::ZoomAll()
{
    TGLStageBuffer* buffer = Scene() != nullptr ? Scene()->CurrentBuffer() : nullptr;
    if (buffer == nullptr)
        return;
    const float v = 0.25f * std::min(buffer->Width(), buffer->Height());
    // Starts from the origin so that Move alone determines the final position; negating that
    // position then gives the direction back to the origin.
    Position()->SetDirectVector(TVector{0, 0, 0, 1});
    Move(-nearPlane_ * v);
    TVector d = VectorNegate(Position()->AsVector());
    d[3] = 0;
    Direction()->SetVector(d);
}

} // namespace vx
