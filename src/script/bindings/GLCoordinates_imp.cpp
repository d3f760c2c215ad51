#include "script/bindings/GLCoordinates_imp.h"

#include "engine/base/GLCoordinates.h"
#include "engine/base/PersistentClasses.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

using C = TGLCustomCoordinates;

void ReadFromFilerOf(TKrellSelf<C> self, TVirtualReader* reader)
{
    self->ReadFromFiler(&Referenced(reader));
}

void WriteToFilerOf(TKrellSelf<C> self, TVirtualWriter* writer)
{
    self->WriteToFiler(&Referenced(writer));
}

} // namespace

void RegisterGLCoordinates(TBindingUnit& u)
{
    u.RttiType<TGLCoordinatesStyle>();
    u.Alias("TGLCoordinates", "TGLCoordinates3");

    {
        auto& c = u.Class<C>();
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::MaxXYZ>("function MaxXYZ : Single;");
        c.Method<&C::VectorLength>("function VectorLength : Single;");
        c.Method<&C::VectorNorm>("function VectorNorm : Single;");
        c.Method<&C::Assign>("procedure Assign(Source: TPersistent); override;");
        c.Method<&C::Invert>("procedure Invert;");
        c.Method<&C::Normalize>("procedure Normalize;");
        c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject); override;");
        c.Method<&ReadFromFilerOf>("procedure ReadFromFiler(reader : TVirtualReader);");
        c.Method<&C::Scale>("procedure Scale(factor : Single);");
        c.Method<static_cast<void (C::*)(float, float, float)>(&C::SetPoint)>(
            "procedure SetPoint(const x, y, z : Single); overload;");
        c.Method<static_cast<void (C::*)(float, float)>(&C::SetPoint2D)>(
            "procedure SetPoint2D(const x, y: Single); overload;");
        c.Method<&C::SetToZero>("procedure SetToZero;");
        c.Method<static_cast<void (C::*)(float, float, float, float)>(&C::SetVector)>(
            "procedure SetVector(const x, y, z, w: Single); overload;");
        c.Method<static_cast<void (C::*)(float, float, float)>(&C::SetVector)>(
            "procedure SetVector(const x, y: Single; z : Single = 0); overload;");
        c.Method<&WriteToFilerOf>("procedure WriteToFiler(writer : TVirtualWriter);");
        c.Property<&C::Style, &C::SetStyle>("Style", "TGLCoordinatesStyle");
        c.Property<&C::AsString, &C::SetAsString>("AsString", "String");
    }
    u.Class<TGLCoordinates2>();
    u.Class<TGLCoordinates3>();
    u.Class<TGLCoordinates4>();
    u.Class<TGLCoordinatesUpdateAbleComponent>().Abstract<&TGLCoordinatesUpdateAbleComponent::CoordinateChanged>(
        "procedure CoordinateChanged(Sender: TGLCustomCoordinates); virtual; abstract;");

    u.Variable("vUseDefaultCoordinateSets", "BOOLEAN", &vUseDefaultCoordinateSets);
}

void GLCoordinates_impInitialization()
{
    RunBindingUnit("GLCoordinates_imp", RegisterGLCoordinates);
}

void GLCoordinates_impFinalization()
{
    FinishBindingUnit("GLCoordinates_imp");
}

} // namespace vx
