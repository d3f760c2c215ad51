/*
 * Keeps a four-float coordinate and tells its owner when it is altered. A style fixed at
 * construction decides which setters are accepted and how the style-aware ones fill the third and
 * fourth components. The setters and arithmetic methods change the stored values first and then
 * call NotifyChange, which picks the owner's way of being told; construction, Assign and the
 * stream readers store without notifying. An optional copy of the initial value lets the writers
 * leave out coordinates that still equal it.
 */
#include "engine/base/GLCoordinates.h"

#include "engine/base/EngineBaseUnitSections.h"
#include "engine/base/GLUtils.h"
#include "engine/base/PersistentClasses.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryQuaternion.h"
#include "rtl/ClassesFiler.h"

#include <array>
#include <cstring>

namespace vx {

// Consulted only inside Initialize, so switching it on gives no default copy to objects already
// built until they are initialized again.
bool vUseDefaultCoordinateSets = false;

namespace {

// Each hint names the setter to use instead, so SetVector passes the SetPoint hint and SetPoint
// passes the SetVector one.
const char* const UseSetPoint = "If you are getting assertions here, consider using the SetPoint procedure";
const char* const UseSetVector = "If you are getting assertions here, consider using the SetVector procedure";
const char* const UseSetVectorOrSetPoint =
    "If you are getting assertions here, consider using one of the SetVector or SetPoint procedures";

// The one list behind both registration and unregistration, which keeps the two in step when a
// class is added.
std::array<TClass, 3> StreamedCoordinates()
{
    return {TGLCoordinates2::StaticClass(), TGLCoordinates3::StaticClass(), TGLCoordinates4::StaticClass()};
}

} // namespace

void GLCoordinatesInitialization()
{
    for (TClass coordinates : StreamedCoordinates())
        RegisterClass(coordinates);
}

void GLCoordinatesFinalization()
{
    for (TClass coordinates : StreamedCoordinates())
        UnRegisterClass(coordinates);
}

// The value is stored as given: the fourth component is not adjusted to the style, so the caller
// passes one that suits it. The owner is not notified.
TGLCustomCoordinates::TGLCustomCoordinates(TPersistent* aOwner, const TVector& aValue, TGLCoordinatesStyle aStyle)
    : TGLUpdateAbleObject(aOwner)
{
    Initialize(aValue);
    style_ = aStyle;
}

TGLCustomCoordinates::~TGLCustomCoordinates() = default;

// Tries three routes in order: the known component base class, then the observer interface, then
// the inherited handling. The first two pass this object to the owner rather than Sender; only the
// last one forwards Sender.
void TGLCustomCoordinates::NotifyChange(TObject* Sender)
{
    TPersistent* owner = Owner();
    // Scene objects own nearly all coordinates and hear of every change: a class-descriptor check finds them without
    // the cross-cast to the interface, which searches the owner's whole class tree.
    if (Is<TGLCoordinatesUpdateAbleComponent>(owner))
        static_cast<TGLCoordinatesUpdateAbleComponent*>(owner)->CoordinateChanged(this);
    else if (auto* observer = dynamic_cast<IGLCoordinatesObserver*>(owner))
        observer->CoordinateChanged(this);
    else
        inherited::NotifyChange(Sender);
}

// Copies the four values only. Style and default copy stay those of the target, and no
// notification is sent, so a caller that needs the owner to react must trigger it. A source of
// another class, or nil, goes to the inherited Assign.
void TGLCustomCoordinates::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLCustomCoordinates*>(Source))
        coords_ = source->coords_;
    else
        inherited::Assign(Source);
}

// Sets the value and, when default sets are in use, the reference that DiffersFromDefault compares
// against. The copy is allocated on first need and then reused; with the flag off, an existing
// copy keeps its older value.
void TGLCustomCoordinates::Initialize(const TVector& value)
{
    coords_ = value;
    if (vUseDefaultCoordinateSets) {
        if (!defaultCoords_)
            defaultCoords_ = std::make_unique<TVector>();
        *defaultCoords_ = value;
    }
}

// Without a default copy the answer is true, so the coordinates are then written in full. The
// comparison is bitwise: 0.0 and -0.0 count as different.
bool TGLCustomCoordinates::DiffersFromDefault() const
{
    return !defaultCoords_ || std::memcmp(coords_.data(), defaultCoords_->data(), sizeof coords_) != 0;
}

// The layout is an integer 0, a flag, and the raw four floats only if the flag is true.
// ReadFromFiler consumes the same sequence, so both must change together.
void TGLCustomCoordinates::WriteToFiler(TVirtualWriter* writer)
{
    writer->WriteInteger(0);
    const bool writeCoords = DiffersFromDefault();
    writer->WriteBoolean(writeCoords);
    if (writeCoords)
        writer->Write(coords_.data(), sizeof coords_);
}

void TGLCustomCoordinates::ReadFromFiler(TVirtualReader* reader)
{
    // The leading integer is read only to move past it; its value is not checked.
    reader->ReadInteger();
    if (reader->ReadBoolean())
        reader->Read(coords_.data(), sizeof coords_);
    else if (defaultCoords_)
        coords_ = *defaultCoords_;
}

void TGLCustomCoordinates::WriteToFiler(TWriter& writer)
{
    writer.WriteInteger(0);
    const bool writeCoords = DiffersFromDefault();
    writer.WriteBoolean(writeCoords);
    if (writeCoords)
        writer.Write(coords_.data(), sizeof coords_);
}

void TGLCustomCoordinates::ReadFromFiler(TReader& reader)
{
    reader.ReadInteger();
    if (reader.ReadBoolean())
        reader.Read(coords_.data(), sizeof coords_);
    else if (defaultCoords_)
        coords_ = *defaultCoords_;
}

void TGLCustomCoordinates::DefineProperties(TFiler* filer)
{
    inherited::DefineProperties(filer);
    // The values are stored as one raw block, fourth component included, and the last argument
    // leaves the block out when they still match the default.
    filer->DefineBinaryProperty(
        "Coordinates", [this](TStream& stream) { stream.ReadBuffer(coords_.data(), sizeof coords_); },
        [this](TStream& stream) { stream.WriteBuffer(coords_.data(), sizeof coords_); }, DiffersFromDefault());
}

void TGLCustomCoordinates::Translate(const TAffineVector& translationVector)
{
    // Only the first three components move, so a point keeps its fourth component of 1.
    for (size_t i = 0; i < 3; ++i)
        coords_[i] += translationVector[i];
    NotifyChange(this);
}

void TGLCustomCoordinates::Translate(const TVector& translationVector)
{
    for (size_t i = 0; i < 3; ++i)
        coords_[i] += translationVector[i];
    NotifyChange(this);
}

void TGLCustomCoordinates::AddScaledVector(float factor, const TAffineVector& translationVector)
{
    for (size_t i = 0; i < 3; ++i)
        coords_[i] += factor * translationVector[i];
    NotifyChange(this);
}

void TGLCustomCoordinates::AddScaledVector(float factor, const TVector& translationVector)
{
    // Unlike Translate, this includes the fourth component. Adding a direction whose fourth
    // component is 0 leaves the target's unchanged, while adding a point with 1 there shifts it by
    // factor.
    for (size_t i = 0; i < 4; ++i)
        coords_[i] += factor * translationVector[i];
    NotifyChange(this);
}

void TGLCustomCoordinates::Rotate(const TAffineVector& anAxis, float anAngle)
{
    RotateVector(coords_, anAxis, anAngle);
    NotifyChange(this);
}

void TGLCustomCoordinates::Rotate(const TVector& anAxis, float anAngle)
{
    RotateVector(coords_, anAxis, anAngle);
    NotifyChange(this);
}

void TGLCustomCoordinates::Normalize()
{
    NormalizeVector(coords_);
    NotifyChange(this);
}

void TGLCustomCoordinates::Invert()
{
    for (float& c : coords_)
        c = -c;
    NotifyChange(this);
}

void TGLCustomCoordinates::Scale(float factor)
{
    // The fourth component is left out: (1, 2, 3, 1) scaled by 2 becomes (2, 4, 6, 1).
    for (size_t i = 0; i < 3; ++i)
        coords_[i] *= factor;
    NotifyChange(this);
}

float TGLCustomCoordinates::VectorLength() const
{
    return vx::VectorLength(coords_[0], coords_[1], coords_[2]);
}

float TGLCustomCoordinates::VectorNorm() const
{
    return vx::VectorNorm(AsAffineVector());
}

float TGLCustomCoordinates::MaxXYZ() const
{
    return MaxXYZComponent(coords_);
}

bool TGLCustomCoordinates::Equals(const TVector& aVector) const
{
    // A bitwise test of all four components with no tolerance, so values that differ by rounding
    // are unequal.
    return std::memcmp(coords_.data(), aVector.data(), sizeof coords_) == 0;
}

void TGLCustomCoordinates::CheckStyle(TGLCoordinatesStyle style, const char* message) const
{
    Assert(style_ == style, message);
}

void TGLCustomCoordinates::SetVector(float x, float y, float z)
{
    SetVector(x, y, z, 0);
}

void TGLCustomCoordinates::SetVector(float x, float y, float z, float w)
{
    // The style is checked before anything is stored. The other SetVector overloads end up here,
    // so each call checks and notifies once.
    CheckStyle(csVector, UseSetPoint);
    coords_ = TVector{x, y, z, w};
    NotifyChange(this);
}

void TGLCustomCoordinates::SetVector(const TAffineVector& v)
{
    SetVector(v[0], v[1], v[2], 0);
}

void TGLCustomCoordinates::SetVector(const TVector& v)
{
    SetVector(v[0], v[1], v[2], v[3]);
}

void TGLCustomCoordinates::SetPoint(float x, float y, float z)
{
    CheckStyle(csPoint, UseSetVector);
    coords_ = TVector{x, y, z, 1};
    NotifyChange(this);
}

void TGLCustomCoordinates::SetPoint(const TAffineVector& v)
{
    SetPoint(v[0], v[1], v[2]);
}

void TGLCustomCoordinates::SetPoint(const TVector& v)
{
    // The source's fourth component is dropped; the three-float overload stores 1 there.
    SetPoint(v[0], v[1], v[2]);
}

void TGLCustomCoordinates::SetPoint2D(float x, float y)
{
    CheckStyle(csPoint2D, UseSetVectorOrSetPoint);
    coords_ = TVector{x, y, 0, 0};
    NotifyChange(this);
}

void TGLCustomCoordinates::SetPoint2D(const TVector2f& v)
{
    SetPoint2D(v[0], v[1]);
}

void TGLCustomCoordinates::SetPoint2D(const TAffineVector& v)
{
    SetPoint2D(v[0], v[1]);
}

void TGLCustomCoordinates::SetPoint2D(const TVector& v)
{
    SetPoint2D(v[0], v[1]);
}

void TGLCustomCoordinates::SetToZero()
{
    coords_ = TVector{0, 0, 0, style_ == csPoint ? 1.0f : 0.0f};
    NotifyChange(this);
}

// Fits the value to the style. Given (1, 2, 3, 4), a 2D point stores (1, 2, 0, 0), a point (1, 2,
// 3, 1) and a vector (1, 2, 3, 0).
void TGLCustomCoordinates::SetAsVector(const TVector& value)
{
    coords_ = value;
    switch (style_) {
    case csPoint2D:
        coords_[2] = 0;
        coords_[3] = 0;
        break;
    case csPoint:
        coords_[3] = 1;
        break;
    case csVector:
        coords_[3] = 0;
        break;
    case csUnknown:
        Assert(false, "Coordinates of unknown style");
    }
    NotifyChange(this);
}

void TGLCustomCoordinates::SetAsAffineVector(const TAffineVector& value)
{
    Assert(style_ != csUnknown, "Coordinates of unknown style");
    coords_[0] = value[0];
    coords_[1] = value[1];
    coords_[2] = value[2];
    coords_[3] = style_ == csPoint ? 1.0f : 0.0f;
    NotifyChange(this);
}

void TGLCustomCoordinates::SetAsPoint2D(const TVector2f& value)
{
    Assert(style_ != csUnknown, "Coordinates of unknown style");
    coords_ = TVector{value[0], value[1], 0, 0};
    NotifyChange(this);
}

// Three decimals are kept, so 0.0004 reads "0.000" and the text is not an exact copy of the value.
// An unknown style gives an empty string.
std::string TGLCustomCoordinates::AsString() const
{
    switch (style_) {
    case csPoint2D:
        return Format("%.3f;%.3f", {coords_[0], coords_[1]});
    case csPoint:
        return Format("%.3f;%.3f;%.3f", {coords_[0], coords_[1], coords_[2]});
    case csVector:
        return Format("%.3f;%.3f;%.3f;%.3f", {coords_[0], coords_[1], coords_[2], coords_[3]});
    case csUnknown:
        break;
    }
    return {};
}

void TGLCustomCoordinates::SetAsString(const std::string& value)
{
    int count = 0;
    switch (style_) {
    case csPoint2D:
        count = 2;
        break;
    case csPoint:
        count = 3;
        break;
    case csVector:
        count = 4;
        break;
    case csUnknown:
        return;
    }
    // Parsing starts from a copy of the current values, so a component the parser does not write
    // keeps what it had, and the object changes only in SetAsVector, which also notifies.
    TVector parsed = coords_;
    ReadSemicolonNumbers(value, std::span(parsed.data(), static_cast<size_t>(count)));
    SetAsVector(parsed);
}

void TGLCustomCoordinates::SetCoordinate(int Index, float Value)
{
    Assert(Index >= 0 && Index <= 3, "Coordinate index out of range");
    // Stores the one component as it is, without the style adjustment made by SetAsVector.
    coords_[static_cast<size_t>(Index)] = Value;
    NotifyChange(this);
}

void TGLCoordinates2::Publish(TPublisher& p)
{
    // The single components are not stored, here and in the two classes below, because the
    // "Coordinates" block from DefineProperties already carries them.
    p.Property("X", &TGLCoordinates2::X, &TGLCoordinates2::SetX).Stored(false);
    p.Property("Y", &TGLCoordinates2::Y, &TGLCoordinates2::SetY).Stored(false);
}

void TGLCoordinates3::Publish(TPublisher& p)
{
    p.Property("X", &TGLCoordinates3::X, &TGLCoordinates3::SetX).Stored(false);
    p.Property("Y", &TGLCoordinates3::Y, &TGLCoordinates3::SetY).Stored(false);
    p.Property("Z", &TGLCoordinates3::Z, &TGLCoordinates3::SetZ).Stored(false);
}

void TGLCoordinates4::Publish(TPublisher& p)
{
    p.Property("X", &TGLCoordinates4::X, &TGLCoordinates4::SetX).Stored(false);
    p.Property("Y", &TGLCoordinates4::Y, &TGLCoordinates4::SetY).Stored(false);
    p.Property("Z", &TGLCoordinates4::Z, &TGLCoordinates4::SetZ).Stored(false);
    p.Property("W", &TGLCoordinates4::W, &TGLCoordinates4::SetW).Stored(false);
}

} // namespace vx
