// The scene object's placement: the local matrix built from position, direction, up and scale, the absolute matrix
// and its inverse computed lazily up the tree, and the operations that move and turn the object.
#include "engine/base/VectorGeometryQuaternion.h"
#include "engine/base/VectorGeometryScalar.h"
#include "engine/scene/GLStage.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

// The fourth component of 0 marks these as directions: transforming them by a matrix leaves its
// translation out.
constexpr TVector XVector{1, 0, 0, 0};
constexpr TVector YVector{0, 1, 0, 0};
constexpr TVector ZVector{0, 0, 1, 0};
constexpr TVector UnitScale{1, 1, 1, 0};
// For unit vectors the length of a cross product is the sine of the angle between them, so this
// threshold treats vectors within about 0.0006 degrees of parallel as having no usable right
// vector.
constexpr float cMinRightLength = 0.00001f;

TVector Row(const TMatrix& m, int i)
{
    return m[static_cast<size_t>(i)];
}

// Clears the fourth component, so that a matrix row or a difference of points is handled as a
// direction and no translation enters later transforms or lengths.
TVector AsDirection(TVector v)
{
    v[3] = 0;
    return v;
}

float AffineLength(const TVector& v)
{
    return VectorLength(v[0], v[1], v[2]);
}

// The right vector of an orientation, with the fallbacks used when direction and up are parallel.
TVector RightOf(const TVector& direction, const TVector& up)
{
    // Example: direction and up both (0,1,0) give a zero product, so Z x up = (-1,0,0) is used. If
    // up lies along Z that product vanishes too, and X x up takes over.
    TVector right = VectorCrossProduct(direction, up);
    if (AffineLength(right) < cMinRightLength) {
        right = VectorCrossProduct(ZVector, up);
        if (AffineLength(right) < cMinRightLength)
            right = VectorCrossProduct(XVector, up);
    }
    return right;
}

// The stored orientation angle: the quadrant rule of pitch, turn and roll.
float OrientationAngle(float along, const TVector& v, float other1, float other2)
{
    // The second argument is a length and so not negative, which keeps r within -90 to 90 before
    // the sign tests below. Example: along 0.5 against a length of 0.866 gives -30.
    float r = -RadToDeg(ArcTan2(along, VectorLength(other1, other2)));
    // A negative x reflects the angle beyond that range. Example for pitch: v = (-0.866, -0.5, 0)
    // gives r = 30 first and 180 - 30 = 150 as the result.
    if (v[0] < 0) {
        if (v[1] < 0)
            r = 180 - r;
        else
            r = -180 - r;
    }
    return r;
}

// Sets a flag for the life of a scope, clearing it also when the scope is left by an exception.
class TCalculationGuard {
public:
    explicit TCalculationGuard(bool& flag) : flag_(flag) { flag_ = true; }
    // Clears the flag instead of putting back its former value, so two guards on one flag must not
    // nest: the inner one would end the protection of the outer. CoordinateChanged therefore tests
    // the flag before it makes its own guard.
    ~TCalculationGuard() { flag_ = false; }
    TCalculationGuard(const TCalculationGuard&) = delete;
    TCalculationGuard& operator=(const TCalculationGuard&) = delete;

private:
    bool& flag_;
};

} // namespace

// ---- Invalidation and matrices ----

void TGLBaseSceneObject::TransformationChanged()
{
    // Several changes in a row invalidate and notify once, until UpdateLocalMatrix clears the
    // flag. Skipping the rest loses nothing, because both absolute matrices are rebuilt only after
    // UpdateLocalMatrix has run, so they cannot have become current while this flag is still set.
    if (changes_.Contains(ocTransformation))
        return;
    changes_.Include(ocTransformation);
    InvalidateAbsoluteMatrices();
    if (!ComponentState().Contains(csLoading))
        NotifyChange(this);
}

void TGLBaseSceneObject::InvalidateAbsoluteMatrices()
{
    // Both flags are needed to stop the descent. A child that reads its absolute matrix clears
    // only the absolute flag of its parent, and that child then holds a result which the next
    // change of the parent must invalidate.
    if (changes_.Contains(ocAbsoluteMatrix) && changes_.Contains(ocInvAbsoluteMatrix))
        return;
    changes_.Include(ocAbsoluteMatrix);
    changes_.Include(ocInvAbsoluteMatrix);
    for (int i = 0; i < GetCount(); ++i)
        GetChild(i)->InvalidateAbsoluteMatrices();
}

// Rebuilds the local matrix from the coordinates when something has changed. Rows 0 to 2 are the
// scaled axes and row 3 is the position, so vectors are multiplied from the left. The rotation
// angles are not read here; they count only through what they did to direction and up.
void TGLBaseSceneObject::UpdateLocalMatrix()
{
    if (!changes_.Contains(ocTransformation))
        return;
    const TVector& direction = direction_->AsVector();
    const TVector& up = up_->AsVector();
    TMatrix& m = *localMatrix_;
    // With up (0,1,0) and direction (0,0,1) the product is (1,0,0), so a default orientation
    // without scaling yields the identity in the upper rows.
    m[0] = VectorScale(VectorCrossProduct(up, direction), scale_->X());
    m[1] = VectorScale(AsDirection(up), scale_->Y());
    m[2] = VectorScale(AsDirection(direction), scale_->Z());
    m[3] = position_->AsVector();
    changes_.Exclude(ocTransformation);
    changes_.Include(ocAbsoluteMatrix);
    changes_.Include(ocInvAbsoluteMatrix);
}

// Takes the matrix as it is and leaves position, direction, up and scale alone. It lasts until the
// next TransformationChanged, after which UpdateLocalMatrix builds the matrix from those
// coordinates again.
void TGLBaseSceneObject::ForceLocalMatrix(const TMatrix& aMatrix)
{
    *localMatrix_ = aMatrix;
    changes_.Exclude(ocTransformation);
    changes_.Include(ocAbsoluteMatrix);
    changes_.Include(ocInvAbsoluteMatrix);
}

const TMatrix& TGLBaseSceneObject::GetMatrix()
{
    UpdateLocalMatrix();
    return *localMatrix_;
}

// The pointer leads to the object's own storage. Its content is current at the time of the call,
// so fetch it again after a move or turn instead of keeping it.
PMatrix TGLBaseSceneObject::MatrixAsAddress()
{
    UpdateLocalMatrix();
    return localMatrix_.get();
}

// Splits the matrix into direction, up, scale and position. TransformationChanged leaves the local
// matrix marked for rebuilding, so what lasts is what these coordinates can express; shear, for
// instance, does not survive the next read.
void TGLBaseSceneObject::SetMatrix(const TMatrix& aValue)
{
    *localMatrix_ = aValue;
    direction_->SetDirectVector(VectorNormalize(AsDirection(Row(aValue, 2))));
    up_->SetDirectVector(VectorNormalize(AsDirection(Row(aValue, 1))));
    // Each scale factor is the length of its row: rows (2,0,0), (0,3,0) and (0,0,1) give the scale
    // (2,3,1). A length carries no sign, so the factors come out zero or positive.
    scale_->SetVector(AffineLength(aValue[0]), AffineLength(aValue[1]), AffineLength(aValue[2]), 0);
    position_->SetDirectVector(Row(aValue, 3));
    TransformationChanged();
}

// One block holds both cached matrices, the absolute one at index 0 and its inverse at index 1. It
// is allocated on first use; whether an entry is current is told by the change flags, not by the
// block being there.
void TGLBaseSceneObject::EnsureAbsoluteBlock()
{
    if (absoluteMatrices_ == nullptr)
        absoluteMatrices_ = std::make_unique<std::array<TMatrix, 2>>();
}

// Computes the absolute matrix on demand. The recursion climbs through the parents and stops at
// the first ancestor whose matrix is still current, or below the root.
PMatrix TGLBaseSceneObject::AbsoluteMatrixAsAddress()
{
    if (changes_.Contains(ocAbsoluteMatrix) || absoluteMatrices_ == nullptr) {
        UpdateLocalMatrix();
        EnsureAbsoluteBlock();
        TMatrix& absolute = (*absoluteMatrices_)[0];
        // The root's own matrix is left out: an object directly below the root has its local
        // matrix as its absolute one.
        if (parent_ != nullptr && !parent_->isRoot_)
            absolute = MatrixMultiply(*localMatrix_, *parent_->AbsoluteMatrixAsAddress());
        else
            absolute = *localMatrix_;
        changes_.Exclude(ocAbsoluteMatrix);
        // The cached inverse belonged to the former absolute matrix, so it has to be derived again
        // on its next use.
        changes_.Include(ocInvAbsoluteMatrix);
    }
    return &(*absoluteMatrices_)[0];
}

void TGLBaseSceneObject::SetAbsoluteMatrix(const TMatrix& Value)
{
    if (absoluteMatrices_ != nullptr && MatrixEquals(Value, (*absoluteMatrices_)[0]))
        return;
    EnsureAbsoluteBlock();
    (*absoluteMatrices_)[0] = Value;
    // Absolute is local times parent, so the local matrix is the wanted value times the parent's
    // inverse. SetMatrix then takes that apart into the coordinates.
    if (parent_ != nullptr)
        SetMatrix(MatrixMultiply(Value, *parent_->InvAbsoluteMatrixAsAddress()));
    else
        SetMatrix(Value);
}

// Gives the cached matrix without bringing it up to date, and null before the block exists. Use
// AbsoluteMatrixAsAddress where the current value matters.
PMatrix TGLBaseSceneObject::DirectAbsoluteMatrix() const
{
    return absoluteMatrices_ != nullptr ? &(*absoluteMatrices_)[0] : nullptr;
}

PMatrix TGLBaseSceneObject::InvAbsoluteMatrixAsAddress()
{
    if (changes_.Contains(ocInvAbsoluteMatrix) || absoluteMatrices_ == nullptr) {
        // With unit scale, UpdateLocalMatrix builds a plain rotation and translation, which the
        // angle-preserving inversion can handle. With other scales the whole absolute matrix goes
        // through the general inversion.
        if (VectorEquals(scale_->AsVector(), UnitScale)) {
            EnsureAbsoluteBlock();
            UpdateLocalMatrix();
            TMatrix inverse = AnglePreservingMatrixInvert(*localMatrix_);
            // The inverse of a product reverses its factors: inverse(local * parent) =
            // inverse(parent) * inverse(local).
            if (parent_ != nullptr)
                inverse = MatrixMultiply(*parent_->InvAbsoluteMatrixAsAddress(), inverse);
            (*absoluteMatrices_)[1] = inverse;
        } else {
            TMatrix inverse = *AbsoluteMatrixAsAddress();
            InvertMatrix(inverse);
            (*absoluteMatrices_)[1] = inverse;
        }
        // Must come after the computation, since AbsoluteMatrixAsAddress in the scaled branch sets
        // this very flag.
        changes_.Exclude(ocInvAbsoluteMatrix);
    }
    return &(*absoluteMatrices_)[1];
}

// ---- Absolute values ----

TVector TGLBaseSceneObject::GetAbsolutePosition()
{
    return (*AbsoluteMatrixAsAddress())[3];
}

PVector TGLBaseSceneObject::AbsolutePositionAsAddress()
{
    return &(*AbsoluteMatrixAsAddress())[3];
}

// Expects a fourth component of 1, as SetAbsoluteAffinePosition supplies; with 0 the parent's
// translation would be left out of the conversion.
void TGLBaseSceneObject::SetAbsolutePosition(const TVector& v)
{
    position_->SetAsVector(parent_ != nullptr ? parent_->AbsoluteToLocal(v) : v);
}

TAffineVector TGLBaseSceneObject::GetAbsoluteAffinePosition()
{
    return AffineVectorMake(GetAbsolutePosition());
}

void TGLBaseSceneObject::SetAbsoluteAffinePosition(const TAffineVector& v)
{
    SetAbsolutePosition(VectorMake(v, 1));
}

TVector TGLBaseSceneObject::GetAbsoluteDirection()
{
    // Normalizing removes the scale of the object and its ancestors that is contained in the
    // matrix row.
    return VectorNormalize(AsDirection((*AbsoluteMatrixAsAddress())[2]));
}

// Expects a fourth component of 0; otherwise the parent's translation would be mixed into the
// direction. The same holds for SetAbsoluteUp.
void TGLBaseSceneObject::SetAbsoluteDirection(const TVector& v)
{
    direction_->SetAsVector(parent_ != nullptr ? parent_->AbsoluteToLocal(v) : v);
}

TAffineVector TGLBaseSceneObject::GetAbsoluteAffineDirection()
{
    return AffineVectorMake(GetAbsoluteDirection());
}

void TGLBaseSceneObject::SetAbsoluteAffineDirection(const TAffineVector& v)
{
    SetAbsoluteDirection(VectorMake(v, 0));
}

TVector TGLBaseSceneObject::GetAbsoluteUp()
{
    return VectorNormalize(AsDirection((*AbsoluteMatrixAsAddress())[1]));
}

void TGLBaseSceneObject::SetAbsoluteUp(const TVector& v)
{
    up_->SetAsVector(parent_ != nullptr ? parent_->AbsoluteToLocal(v) : v);
}

TAffineVector TGLBaseSceneObject::GetAbsoluteAffineUp()
{
    return AffineVectorMake(GetAbsoluteUp());
}

void TGLBaseSceneObject::SetAbsoluteAffineUp(const TAffineVector& v)
{
    SetAbsoluteUp(VectorMake(v, 0));
}

TVector TGLBaseSceneObject::GetAbsoluteScale()
{
    const TMatrix& m = *AbsoluteMatrixAsAddress();
    return TVector{m[0][0], m[1][1], m[2][2], 0};
}

void TGLBaseSceneObject::SetAbsoluteScale(const TVector& v)
{
    scale_->SetAsVector(parent_ != nullptr ? parent_->AbsoluteToLocal(v) : v);
}

TAffineVector TGLBaseSceneObject::GetAbsoluteAffineScale()
{
    return AffineVectorMake(GetAbsoluteScale());
}

void TGLBaseSceneObject::SetAbsoluteAffineScale(const TAffineVector& v)
{
    SetAbsoluteScale(VectorMake(v, GetAbsoluteScale()[3]));
}

TVector TGLBaseSceneObject::AbsoluteRight()
{
    return VectorNormalize(AsDirection((*AbsoluteMatrixAsAddress())[0]));
}

TVector TGLBaseSceneObject::AbsoluteLeft()
{
    TVector r = AbsoluteRight();
    return TVector{-r[0], -r[1], -r[2], 0};
}

// Unlike AbsoluteRight this is not normalized: the length of the vector shows the accumulated
// scale along the axis. The Y and Z variants behave the same way.
TVector TGLBaseSceneObject::AbsoluteXVector()
{
    return AsDirection((*AbsoluteMatrixAsAddress())[0]);
}

TVector TGLBaseSceneObject::AbsoluteYVector()
{
    return AsDirection((*AbsoluteMatrixAsAddress())[1]);
}

TVector TGLBaseSceneObject::AbsoluteZVector()
{
    return AsDirection((*AbsoluteMatrixAsAddress())[2]);
}

TVector TGLBaseSceneObject::AbsoluteToLocal(const TVector& v)
{
    return VectorTransform(v, *InvAbsoluteMatrixAsAddress());
}

TAffineVector TGLBaseSceneObject::AbsoluteToLocal(const TAffineVector& v)
{
    return VectorTransform(v, *InvAbsoluteMatrixAsAddress());
}

TVector TGLBaseSceneObject::LocalToAbsolute(const TVector& v)
{
    return VectorTransform(v, *AbsoluteMatrixAsAddress());
}

TAffineVector TGLBaseSceneObject::LocalToAbsolute(const TAffineVector& v)
{
    return VectorTransform(v, *AbsoluteMatrixAsAddress());
}

// With direction (0,0,1) and up (0,1,0) the result is (-1,0,0). Row 0 of the local matrix uses the
// opposite order of factors, the one found in LeftVector.
TVector TGLBaseSceneObject::Right() const
{
    return VectorCrossProduct(direction_->AsVector(), up_->AsVector());
}

TVector TGLBaseSceneObject::LeftVector() const
{
    return VectorCrossProduct(up_->AsVector(), direction_->AsVector());
}

TAffineVector TGLBaseSceneObject::AffineRight() const
{
    return AffineVectorMake(Right());
}

TAffineVector TGLBaseSceneObject::AffineLeftVector() const
{
    return AffineVectorMake(LeftVector());
}

TVector TGLBaseSceneObject::BarycenterAbsolutePosition()
{
    return GetAbsolutePosition();
}

// A null object gives 0, the same answer as an object at this very position, so callers that must
// tell the two apart have to test for null first.
float TGLBaseSceneObject::SqrDistanceTo(TGLBaseSceneObject* anObject)
{
    if (anObject == nullptr)
        return 0;
    return VectorDistance2(GetAbsoluteAffinePosition(), anObject->GetAbsoluteAffinePosition());
}

float TGLBaseSceneObject::SqrDistanceTo(const TAffineVector& pt)
{
    return VectorDistance2(GetAbsoluteAffinePosition(), pt);
}

float TGLBaseSceneObject::SqrDistanceTo(const TVector& pt)
{
    return SqrDistanceTo(AffineVectorMake(pt));
}

float TGLBaseSceneObject::DistanceTo(TGLBaseSceneObject* anObject)
{
    if (anObject == nullptr)
        return 0;
    return VectorDistance(GetAbsoluteAffinePosition(), anObject->GetAbsoluteAffinePosition());
}

float TGLBaseSceneObject::DistanceTo(const TAffineVector& pt)
{
    return VectorDistance(GetAbsoluteAffinePosition(), pt);
}

float TGLBaseSceneObject::DistanceTo(const TVector& pt)
{
    return DistanceTo(AffineVectorMake(pt));
}

// Supplies the sort distance for RenderChildren. The squared distance orders objects just as the
// real one does and saves the square root.
float TGLBaseSceneObject::BarycenterSqrDistanceTo(const TVector& pt)
{
    return VectorDistance2(AffineVectorMake(BarycenterAbsolutePosition()), AffineVectorMake(pt));
}

// ---- Keeping direction and up orthonormal ----

void TGLBaseSceneObject::CoordinateChanged(TGLCustomCoordinates* Sender)
{
    // The corrections below write to the same coordinates. The flag keeps a notification caused by
    // them, or by Pitch, Turn and Roll while they hold the guard, from starting another correction
    // on a half-updated pair.
    if (isCalculating_)
        return;
    TCalculationGuard guard(isCalculating_);
    // The vector just written wins and the other one is bent to fit. Example: writing direction
    // (0,1,0) while up is (0,1,0) gives right (-1,0,0) through the fallback, and up becomes right
    // x direction = (0,0,-1).
    if (Sender == direction_.get()) {
        // A zero vector cannot be normalized, so the default axis replaces it.
        if (direction_->VectorLength() == 0)
            direction_->SetDirectVector(ZVector);
        direction_->Normalize();
        const TVector right = RightOf(direction_->AsVector(), up_->AsVector());
        up_->SetDirectVector(VectorCrossProduct(right, direction_->AsVector()));
        up_->Normalize();
    } else if (Sender == up_.get()) {
        if (up_->VectorLength() == 0)
            up_->SetDirectVector(YVector);
        up_->Normalize();
        const TVector right = RightOf(direction_->AsVector(), up_->AsVector());
        direction_->SetDirectVector(VectorCrossProduct(up_->AsVector(), right));
        direction_->Normalize();
    }
    TransformationChanged();
}

// ---- Property writers ----

void TGLBaseSceneObject::SetPosition(TGLCoordinates* value)
{
    position_->SetPoint(value->AsVector());
}

void TGLBaseSceneObject::SetDirection(TGLCoordinates* value)
{
    const TVector& v = value->AsVector();
    // A zero vector is ignored and the present direction kept; SetUp does the same.
    if (v[0] != 0 || v[1] != 0 || v[2] != 0)
        direction_->SetVector(v[0], v[1], v[2], 0);
}

void TGLBaseSceneObject::SetUp(TGLCoordinates* value)
{
    const TVector& v = value->AsVector();
    if (v[0] != 0 || v[1] != 0 || v[2] != 0)
        up_->SetVector(v[0], v[1], v[2], 0);
}

void TGLBaseSceneObject::SetScale(TGLCoordinates* value)
{
    scale_->Assign(value);
    TransformationChanged();
}

// Stores the angles without turning direction or up. To turn the object through an angle, use
// SetPitchAngle, SetTurnAngle or SetRollAngle.
void TGLBaseSceneObject::SetRotation(TGLCoordinates* value)
{
    rotation_->Assign(value);
    TransformationChanged();
}

// ---- Movement ----

void TGLBaseSceneObject::Translate(float tx, float ty, float tz)
{
    position_->Translate(AffineVectorMake(tx, ty, tz));
    TransformationChanged();
}

// Up is kept at unit length and apart from the scale, so the distance is in the parent's units
// whatever the object's own scale. Move and Slide measure the same way.
void TGLBaseSceneObject::Lift(float ADistance)
{
    position_->AddScaledVector(ADistance, up_->AsVector());
    TransformationChanged();
}

void TGLBaseSceneObject::Move(float ADistance)
{
    position_->AddScaledVector(ADistance, direction_->AsVector());
    TransformationChanged();
}

void TGLBaseSceneObject::Slide(float ADistance)
{
    position_->AddScaledVector(ADistance, Right());
    TransformationChanged();
}

void TGLBaseSceneObject::Pitch(float angle)
{
    {
        // The guard covers both rotations, since up and direction are not perpendicular between
        // them. The block ends before TransformationChanged, so those it notifies find the flag
        // cleared and can write coordinates normally.
        TCalculationGuard guard(isCalculating_);
        const float a = DegToRad(-angle);
        const TVector right = Right();
        up_->Rotate(right, a);
        up_->Normalize();
        direction_->Rotate(right, a);
        direction_->Normalize();
        const TVector& d = direction_->AsVector();
        // The stored angle is derived from the new direction and not added up, so it need not
        // equal the sum of the angles passed in.
        rotation_->SetX(OrientationAngle(d[1], d, d[0], d[2]));
    }
    TransformationChanged();
}

void TGLBaseSceneObject::Turn(float angle)
{
    {
        TCalculationGuard guard(isCalculating_);
        const float a = DegToRad(angle);
        // A copy, because up_ is itself rewritten before direction_ is turned about the same axis.
        // Roll copies the direction for the same reason.
        const TVector up = up_->AsVector();
        up_->Rotate(up, a);
        up_->Normalize();
        direction_->Rotate(up, a);
        direction_->Normalize();
        const TVector& d = direction_->AsVector();
        rotation_->SetY(OrientationAngle(d[0], d, d[1], d[2]));
    }
    TransformationChanged();
}

void TGLBaseSceneObject::Roll(float angle)
{
    {
        TCalculationGuard guard(isCalculating_);
        const float a = DegToRad(angle);
        const TVector direction = direction_->AsVector();
        up_->Rotate(direction, a);
        up_->Normalize();
        direction_->Rotate(direction, a);
        direction_->Normalize();
        const TVector r = Right();
        rotation_->SetZ(OrientationAngle(r[1], r, r[0], r[2]));
    }
    TransformationChanged();
}

float TGLBaseSceneObject::GetPitchAngle() const
{
    return rotation_->X();
}

float TGLBaseSceneObject::GetTurnAngle() const
{
    return rotation_->Y();
}

float TGLBaseSceneObject::GetRollAngle() const
{
    return rotation_->Z();
}

// Turns both vectors by the same matrix, which keeps them perpendicular. Callers hold the
// calculation guard around it and call TransformationChanged themselves.
void TGLBaseSceneObject::RotateOrientation(const TMatrix& m)
{
    up_->SetDirectVector(VectorTransform(up_->AsVector(), m));
    up_->Normalize();
    direction_->SetDirectVector(VectorTransform(direction_->AsVector(), m));
    direction_->Normalize();
}

// axisIndex: 0 pitch about Right, 1 turn about Up, 2 roll about Direction.
void TGLBaseSceneObject::SetOrientationAngle(int axisIndex, float aValue)
{
    const float stored = rotation_->AsVector()[static_cast<size_t>(axisIndex)];
    if (aValue == stored)
        return;
    // While the object is loading only the number is stored, and direction and up stay as they
    // are.
    if (!ComponentState().Contains(csLoading)) {
        TCalculationGuard guard(isCalculating_);
        // Only the difference is applied, on top of the present orientation: going from 30 to 50
        // turns by -20 degrees, converted to radians. The raw value is used here; normalizing
        // affects just the number stored below.
        const float diff = DegToRad(stored - aValue);
        const TAffineVector axis = axisIndex == 0   ? AffineRight()
                                   : axisIndex == 1 ? AffineVectorMake(up_->AsVector())
                                                    : AffineVectorMake(direction_->AsVector());
        RotateOrientation(CreateRotationMatrix(axis, diff));
        TransformationChanged();
    }
    TVector r = rotation_->AsVector();
    r[static_cast<size_t>(axisIndex)] = NormalizeDegAngle(aValue);
    rotation_->SetDirectVector(r);
}

void TGLBaseSceneObject::SetPitchAngle(float aValue)
{
    SetOrientationAngle(0, aValue);
}

void TGLBaseSceneObject::SetTurnAngle(float aValue)
{
    SetOrientationAngle(1, aValue);
}

void TGLBaseSceneObject::SetRollAngle(float aValue)
{
    SetOrientationAngle(2, aValue);
}

void TGLBaseSceneObject::ResetRotations()
{
    TMatrix& m = *localMatrix_;
    m = TMatrix{};
    m[0][0] = scale_->X();
    m[1][1] = scale_->Y();
    m[2][2] = scale_->Z();
    // These rows equal what UpdateLocalMatrix would build from direction Z and up Y, so the matrix
    // and the coordinates agree.
    m[3] = position_->AsVector();
    rotation_->SetDirectVector(TVector{0, 0, 0, 1});
    direction_->SetDirectVector(ZVector);
    up_->SetDirectVector(YVector);
    TransformationChanged();
    // The matrix was written above, so no rebuild is needed. The flag can be dropped only after
    // TransformationChanged, which sets it while passing the change on to the children's absolute
    // matrices.
    changes_.Exclude(ocTransformation);
}

void TGLBaseSceneObject::ResetAndPitchTurnRoll(float degX, float degY, float degZ)
{
    constexpr float cDegToRad = 0.017453292f;
    ResetRotations();
    {
        TCalculationGuard guard(isCalculating_);
        // The order matters: each later axis is read after the earlier turns, so the turn goes
        // about the pitched up vector and the roll about the direction that results from both.
        RotateOrientation(CreateRotationMatrix(AffineRight(), degX * cDegToRad));
        RotateOrientation(CreateRotationMatrix(AffineVectorMake(up_->AsVector()), degY * cDegToRad));
        RotateOrientation(CreateRotationMatrix(AffineVectorMake(direction_->AsVector()), degZ * cDegToRad));
        // Keeps the angles that were asked for, normalized, instead of deriving them from the
        // resulting orientation as Pitch does.
        rotation_->SetDirectVector(
            TVector{NormalizeDegAngle(degX), NormalizeDegAngle(degY), NormalizeDegAngle(degZ), rotation_->W()});
    }
    TransformationChanged();
    // TransformationChanged sends no notification while the object is loading; this call does so
    // in that case as well.
    NotifyChange(this);
}

void TGLBaseSceneObject::RotateAbsolute(float rx, float ry, float rz)
{
    // The absolute axes are directions: converted without the translation, so that an object away from the origin
    // turns about the axis through itself.
    TMatrix m = GetMatrix();
    const float angles[3] = {rx, ry, rz};
    const TVector axes[3] = {XVector, YVector, ZVector};
    for (int i = 0; i < 3; ++i) {
        if (angles[i] == 0)
            continue;
        // The object's own matrix is not written until the loop is over, so all three axes are
        // converted with the inverse that was valid before the call.
        const TVector axis = AbsoluteToLocal(axes[i]);
        // Multiplying from the left turns the object in its own space before m places it. The
        // position row stays as it was, because the rotation has no translation.
        m = MatrixMultiply(CreateRotationMatrix(axis, -DegToRad(angles[i])), m);
    }
    SetMatrix(m);
}

void TGLBaseSceneObject::RotateAbsolute(const TAffineVector& axis, float angle)
{
    if (angle == 0)
        return;
    const TVector localAxis = AbsoluteToLocal(VectorMake(axis, 0));
    SetMatrix(MatrixMultiply(CreateRotationMatrix(localAxis, -DegToRad(angle)), GetMatrix()));
}

// ---- Pointing and orbiting ----

void TGLBaseSceneObject::PointTo(const TVector& AAbsolutePosition, const TVector& AUpVector)
{
    // The fourth component is cleared so that it has no part in the direction, whichever value the
    // caller's target carried.
    TVector d = AsDirection(VectorSubtract(AAbsolutePosition, GetAbsolutePosition()));
    // The own position gives no direction: nothing changes.
    if (VectorNorm(AffineVectorMake(d)) == 0)
        return;
    NormalizeVector(d);
    TVector right = VectorCrossProduct(d, AsDirection(AUpVector));
    if (AffineLength(right) < cMinRightLength) {
        // An up vector along the new direction defines no up: the direction alone is written and the up vector
        // follows from it.
        direction_->SetAsVector(parent_ != nullptr ? parent_->AbsoluteToLocal(d) : d);
        TransformationChanged();
        return;
    }
    NormalizeVector(right);
    // Replaces the caller's up by the part perpendicular to d. Example: from the origin to (0,0,5)
    // with up (0,1,0), d is (0,0,1), right is (-1,0,0) and v is (0,1,0).
    const TVector v = VectorCrossProduct(right, d);
    direction_->SetAsVector(parent_ != nullptr ? parent_->AbsoluteToLocal(d) : d);
    up_->SetAsVector(parent_ != nullptr ? parent_->AbsoluteToLocal(v) : v);
    TransformationChanged();
}

// The target must not be null; it is used without a test, here and in PointToObj.
void TGLBaseSceneObject::PointTo(TGLBaseSceneObject* ATargetObject, const TVector& AUpVector)
{
    PointTo(ATargetObject->GetAbsolutePosition(), AUpVector);
}

void TGLBaseSceneObject::PointToEx(const TVector& AAbsolutePosition, const TVector& AUpVector)
{
    PointTo(AAbsolutePosition, AUpVector);
}

void TGLBaseSceneObject::PointToObj(TGLBaseSceneObject* ATargetObject, const TVector& AUpVector)
{
    PointToEx(ATargetObject->GetAbsolutePosition(), AUpVector);
}

void TGLBaseSceneObject::PointToObjEx(TGLBaseSceneObject* ATargetObject, float UPX, float UPY, float UPZ)
{
    PointToObj(ATargetObject, VectorMake(UPX, UPY, UPZ, 0));
}

// Moves this object on a sphere around the target, using its own absolute up as the pole. Only the
// position is written: the orientation stays, so a caller wanting to keep facing the target has to
// call PointTo afterwards.
void TGLBaseSceneObject::MoveObjectAround(TGLBaseSceneObject* anObject, float pitchDelta, float turnDelta)
{
    if (anObject == nullptr)
        return;
    const TVector target = anObject->GetAbsolutePosition();
    const TVector self = GetAbsolutePosition();
    const TVector offset = AsDirection(VectorSubtract(self, target));
    const float dist = AffineLength(offset);
    // At the target itself there is no orbit to follow.
    if (dist == 0)
        return;
    const TVector normal = VectorScale(offset, 1 / dist);
    const TVector up = GetAbsoluteUp();
    TVector side = VectorCrossProduct(up, normal);
    // Straight above or below the target, up and normal are parallel and give no side axis, so the
    // X axis stands in.
    if (AffineLength(side) < 0.001f)
        side = XVector;
    else
        NormalizeVector(side);
    // Rounding can put the cosine just beyond 1.
    float pitchNow = ArcCos(std::clamp(VectorDotProduct(AffineVectorMake(up), AffineVectorMake(normal)), -1.0f, 1.0f));
    // The limits are 0.025 and pi - 0.025 radians from up, so the orbit stops short of both poles,
    // where the side axis would vanish. Example: at offset (0,0,10) with up Y the angle is 90
    // degrees; a delta of 30 makes it 120 and the height 10 * cos(120) = -5.
    pitchNow = std::clamp(pitchNow + DegToRad(pitchDelta), 0.025f, 3.1165926f);
    // Starts at the pole, tilts down by the new pitch angle and then swings about up by the turn,
    // which gives the new unit offset from the target.
    TVector rotated = up;
    RotateVector(rotated, side, -pitchNow);
    RotateVector(rotated, up, -DegToRad(turnDelta));
    ScaleVector(rotated, dist);
    // Since offset is self minus target, this sum comes to target plus the rotated offset, at the
    // same distance as before.
    TVector newPos = VectorAdd(self, VectorSubtract(rotated, offset));
    if (parent_ != nullptr)
        newPos = parent_->AbsoluteToLocal(newPos);
    position_->SetAsVector(newPos);
}

} // namespace vx
