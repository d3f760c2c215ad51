/*
 * Binds the atmosphere classes, their blending mode and an exception class for scripts. The
 * members sit on TGLCustomAtmosphere and are bound directly except for DoRender, whose render
 * record passes through an adapter first. TGLAtmosphere is registered after it with no members of
 * its own.
 */
#include "script/bindings/GLAtmosphere_imp.h"

#include "engine/effects/GLAtmosphere.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace glatmosphere_imp {

// The unit's exception class as scripts name it (an except-on clause, a class reference).
class EGLAtmosphereException : public TObject {
    // The class descends from TObject and carries no message or other data of its own; it exists
    // to be named, and nothing in this unit throws it.
    VX_CLASS(EGLAtmosphereException, TObject)
};

} // namespace glatmosphere_imp

namespace {

void DoRenderOf(TKrellSelf<TGLCustomAtmosphere> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // As long as the call object lives, its record stands in for the script's; it must therefore
    // outlast DoRender, which receives that record and the two flags unchanged.
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

} // namespace

void RegisterGLAtmosphere(TBindingUnit& u)
{
    u.RttiType<TGLAtmosphereBlendingMode>();
    u.Class<glatmosphere_imp::EGLAtmosphereException>();
    {
        using C = TGLCustomAtmosphere;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AxisAlignedDimensionsUnscaled>("function AxisAlignedDimensionsUnscaled : TVector; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
        c.Method<&C::SetOptimalAtmosphere>("procedure SetOptimalAtmosphere(const ARadius : Single);");
        c.Method<&C::SetOptimalAtmosphere2>("procedure SetOptimalAtmosphere2(const ARadius : Single);");
        c.Method<&C::TogleBlendingMode>("procedure TogleBlendingMode;");
        c.Property<&C::Sun, &C::SetSun>("Sun", "TglBaseSceneObject");
        c.Property<&C::Slices, &C::SetSlices>("Slices", "Integer");
        // The same member name serves for reading and writing here and for BlendingMode, whereas
        // Sun, Slices and the two radii have a separate setter.
        c.Property<&C::Opacity, &C::Opacity>("Opacity", "Single");
        c.Property<&C::AtmosphereRadius, &C::SetAtmosphereRadius>("AtmosphereRadius", "Single");
        c.Property<&C::PlanetRadius, &C::SetPlanetRadius>("PlanetRadius", "Single");
        // Neither colour has a setter, so a script can reach the TGLColor object but cannot put
        // another one in its place.
        c.Property<&C::LowAtmColor, nullptr>("LowAtmColor", "TGLColor");
        c.Property<&C::HighAtmColor, nullptr>("HighAtmColor", "TGLColor");
        c.Property<&C::BlendingMode, &C::BlendingMode>("BlendingMode", "TGLAtmosphereBlendingMode");
    }
    u.Class<TGLAtmosphere>();
}

void GLAtmosphere_impInitialization()
{
    RunBindingUnit("GLAtmosphere_imp", RegisterGLAtmosphere);
}

void GLAtmosphere_impFinalization()
{
    FinishBindingUnit("GLAtmosphere_imp");
}

} // namespace vx
