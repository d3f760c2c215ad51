/*
 * Makes a water plane and its option types usable from scripts. The registration function pairs
 * each script declaration with the C++ member or wrapper that carries it out. The start-up
 * function hands that function to RunBindingUnit under the unit's name, and the finalisation
 * passes the same name to FinishBindingUnit.
 */
#include "script/bindings/GLWaterPlane_imp.h"

#include "engine/objects/GLWaterPlane.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

void BuildListOf(TKrellSelf<TGLWaterPlane> self, TRenderContextInfo& rci)
{
    // The engine is given the context that this call object supplies, not rci itself; as a local,
    // the object stays alive until BuildList has returned.
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

} // namespace

void RegisterGLWaterPlane(TBindingUnit& u)
{
    u.RttiType<TGLWaterPlaneOption>();
    u.RttiType<TGLWaterPlaneOptions>();
    {
        using C = TGLWaterPlane;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AxisAlignedDimensionsUnscaled>("function AxisAlignedDimensionsUnscaled : TVector; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
        c.Method<&C::CreateRippleAtGridPos>("procedure CreateRippleAtGridPos(X, Y : Integer);");
        // The casts select one overload each, because the bare member name would be ambiguous as a
        // template argument.
        c.Method<static_cast<void (C::*)(const TVector&)>(&C::CreateRippleAtWorldPos)>(
            "procedure CreateRippleAtWorldPos(const pos : TVector); overload;");
        c.Method<static_cast<void (C::*)(float, float, float)>(&C::CreateRippleAtWorldPos)>(
            "procedure CreateRippleAtWorldPos(const x, y, z : Single); overload;");
        c.Method<&C::CreateRippleRandom>("procedure CreateRippleRandom;");
        c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
        c.Method<&C::Reset>("procedure Reset;");
        // With nullptr in the setter's place, scripts can read this value but not assign it.
        c.Property<&C::LastIterationStepTime, nullptr>("LastIterationStepTime", "Single");
    }
}

void GLWaterPlane_impInitialization()
{
    RunBindingUnit("GLWaterPlane_imp", RegisterGLWaterPlane);
}

void GLWaterPlane_impFinalization()
{
    FinishBindingUnit("GLWaterPlane_imp");
}

} // namespace vx
