/*
 * Exposes the engine's coordinate classes to scripts by pairing C++ member pointers with Pascal
 * declaration strings. The initialisation routine hands RegisterGLCoordinates to RunBindingUnit,
 * and the registration fills in the TBindingUnit it is given. Methods and properties of the custom
 * coordinates class are bound straight to the engine's members, except the two filer methods,
 * which go through local wrappers that treat their object argument first. The C++ compiler does
 * not compare a declaration's text with the pointer beside it, so parameter order and types must
 * be kept in step by hand.
 */
#include "script/bindings/GLCoordinates_imp.h"

#include "engine/base/GLCoordinates.h"
#include "engine/base/PersistentClasses.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

using C = TGLCustomCoordinates;

// The reader goes through Referenced before the engine's method gets its address. Binding the
// engine's method directly would skip that step.
void ReadFromFilerOf(TKrellSelf<C> self, TVirtualReader* reader)
{
    self->ReadFromFiler(&Referenced(reader));
}

// Counterpart of ReadFromFilerOf for saving, with the same step applied to the writer.
void WriteToFilerOf(TKrellSelf<C> self, TVirtualWriter* writer)
{
    self->WriteToFiler(&Referenced(writer));
}

} // namespace

void RegisterGLCoordinates(TBindingUnit& u)
{
    u.PointerType("PGLFloat");
    u.RttiType<TGLCoordinatesStyle>();
    // Scripts that use the name TGLCoordinates get TGLCoordinates3, so the alias has to name a
    // class registered below.
    u.Alias("TGLCoordinates", "TGLCoordinates3");

    {
        auto& c = u.Class<C>();
        // The template arguments list the native parameter types in the order of the declaration.
        // The style's default exists in the script text only: CreateInitialized(owner, v) stands
        // for CreateInitialized(owner, v, csUnknown).
        c.Constructor<TPersistent*, const TVector&, TGLCoordinatesStyle>(
            "constructor CreateInitialized(aOwner : TPersistent; const aValue : TVector; const aStyle : "
            "TGLCoordinatesStyle = csUnknown);");
        c.Destructor("destructor Destroy; override;");
        c.Method<AddressResult<&C::AsAddress, 4>>("function AsAddress : PGLFloat;");
        c.Method<&C::Equals>("function Equals(const aVector : TVector) : Boolean;");
        c.Method<&C::MaxXYZ>("function MaxXYZ : Single;");
        c.Method<&C::VectorLength>("function VectorLength : Single;");
        c.Method<&C::VectorNorm>("function VectorNorm : Single;");
        // The cast selects one overload, because the bare name stands for several functions and
        // cannot be deduced as a template argument. The declaration beneath must describe that
        // same overload: here TVector, in the next entry TAffineVector.
        c.Method<static_cast<void (C::*)(float, const TVector&)>(&C::AddScaledVector)>(
            "procedure AddScaledVector(const factor : Single; const translationVector : TVector); overload;");
        c.Method<static_cast<void (C::*)(float, const TAffineVector&)>(&C::AddScaledVector)>(
            "procedure AddScaledVector(const factor : Single; const translationVector : TAffineVector); overload;");
        c.Method<&C::Assign>("procedure Assign(Source: TPersistent); override;");
        c.Method<&C::Initialize>("procedure Initialize(const value : TVector);");
        c.Method<&C::Invert>("procedure Invert;");
        c.Method<&C::Normalize>("procedure Normalize;");
        c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject); override;");
        c.Method<&ReadFromFilerOf>("procedure ReadFromFiler(reader : TVirtualReader);");
        c.Method<static_cast<void (C::*)(const TAffineVector&, float)>(&C::Rotate)>(
            "procedure Rotate(const anAxis : TAffineVector; anAngle: Single); overload;");
        c.Method<static_cast<void (C::*)(const TVector&, float)>(&C::Rotate)>(
            "procedure Rotate(const anAxis : TVector; anAngle: Single); overload;");
        c.Method<&C::Scale>("procedure Scale(factor : Single);");
        c.Method<static_cast<void (C::*)(const TVector&)>(&C::SetPoint)>(
            "procedure SetPoint(const v : TVector); overload;");
        c.Method<static_cast<void (C::*)(float, float, float)>(&C::SetPoint)>(
            "procedure SetPoint(const x, y, z : Single); overload;");
        c.Method<static_cast<void (C::*)(const TAffineVector&)>(&C::SetPoint)>(
            "procedure SetPoint(const v : TAffineVector); overload;");
        c.Method<static_cast<void (C::*)(float, float)>(&C::SetPoint2D)>(
            "procedure SetPoint2D(const x, y: Single); overload;");
        c.Method<static_cast<void (C::*)(const TVector2f&)>(&C::SetPoint2D)>(
            "procedure SetPoint2D(const v : TVector2f); overload;");
        c.Method<static_cast<void (C::*)(const TVector&)>(&C::SetPoint2D)>(
            "procedure SetPoint2D(const v : TVector); overload;");
        c.Method<static_cast<void (C::*)(const TAffineVector&)>(&C::SetPoint2D)>(
            "procedure SetPoint2D(const v : TAffineVector); overload;");
        c.Method<&C::SetToZero>("procedure SetToZero;");
        c.Method<static_cast<void (C::*)(float, float, float, float)>(&C::SetVector)>(
            "procedure SetVector(const x, y, z, w: Single); overload;");
        // A member pointer carries no default arguments, so the default for z is stated in the
        // declaration: SetVector(1, 2) means x = 1, y = 2, z = 0. The overload above takes w as
        // well and has no default.
        c.Method<static_cast<void (C::*)(float, float, float)>(&C::SetVector)>(
            "procedure SetVector(const x, y: Single; z : Single = 0); overload;");
        c.Method<static_cast<void (C::*)(const TVector&)>(&C::SetVector)>(
            "procedure SetVector(const v : TVector); overload;");
        c.Method<static_cast<void (C::*)(const TAffineVector&)>(&C::SetVector)>(
            "procedure SetVector(const v : TAffineVector); overload;");
        c.Method<static_cast<void (C::*)(const TAffineVector&)>(&C::Translate)>(
            "procedure Translate(const translationVector : TAffineVector); overload;");
        c.Method<static_cast<void (C::*)(const TVector&)>(&C::Translate)>(
            "procedure Translate(const translationVector : TVector); overload;");
        c.Method<&WriteToFilerOf>("procedure WriteToFiler(writer : TVirtualWriter);");
        // From here on each property names its reader first and its setter second; both are given,
        // so scripts can read and assign all of them.
        c.Property<&C::Style, &C::SetStyle>("Style", "TGLCoordinatesStyle");
        c.Property<&C::AsVector, &C::SetAsVector>("AsVector", "TVector");
        c.Property<&C::AsAffineVector, &C::SetAsAffineVector>("AsAffineVector", "TAffineVector");
        c.Property<&C::AsPoint2D, &C::SetAsPoint2D>("AsPoint2D", "TVector2f");
        c.Property<&C::X, &C::SetX>("X", "TGLFloat");
        c.Property<&C::Y, &C::SetY>("Y", "TGLFloat");
        c.Property<&C::Z, &C::SetZ>("Z", "TGLFloat");
        c.Property<&C::W, &C::SetW>("W", "TGLFloat");
        c.Property<&C::AsString, &C::SetAsString>("AsString", "String");
        c.Property<&C::DirectVector, &C::SetDirectVector>("DirectVector", "TVector");
        c.Property<&C::DirectX, &C::SetDirectX>("DirectX", "TGLFloat");
        c.Property<&C::DirectY, &C::SetDirectY>("DirectY", "TGLFloat");
        c.Property<&C::DirectZ, &C::SetDirectZ>("DirectZ", "TGLFloat");
        c.Property<&C::DirectW, &C::SetDirectW>("DirectW", "TGLFloat");
    }
    // These three are registered as classes alone, with no member lines of their own here.
    u.Class<TGLCoordinates2>();
    u.Class<TGLCoordinates3>();
    u.Class<TGLCoordinates4>();
    // The declaration is abstract, so a descendant has to supply the body of CoordinateChanged.
    u.Class<TGLCoordinatesUpdateAbleComponent>().Abstract<&TGLCoordinatesUpdateAbleComponent::CoordinateChanged>(
        "procedure CoordinateChanged(Sender: TGLCustomCoordinates); virtual; abstract;");

    // The variable is registered by its address, so the binding refers to the engine's own global
    // and not to the value it held at registration.
    u.Variable("vUseDefaultCoordinateSets", "BOOLEAN", &vUseDefaultCoordinateSets);
}

void GLCoordinates_impInitialization()
{
    // The unit name is the only thing this call shares with the one in the finalisation, so the
    // two strings must be changed together.
    RunBindingUnit("GLCoordinates_imp", RegisterGLCoordinates);
}

void GLCoordinates_impFinalization()
{
    FinishBindingUnit("GLCoordinates_imp");
}

} // namespace vx
