/*
 * Binds the lens flare and its colour gradient for scripts. Most members are bound directly;
 * BuildList and PreRender have wrappers that deal with the rendering state before the engine
 * draws, and CreateInitialized has one that limits what it may create.
 */
#include "script/bindings/GLLensFlare_imp.h"

#include "engine/effects/GLLensFlare.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

TGLFlareGradient* CreateInitializedOf(TKrellCreation creation, TPersistent* AOwner, const TColorVector& fromColor,
                                      const TColorVector& toColor)
{
    // The new below makes a fresh object of exactly TGLFlareGradient, so two requests are refused:
    // running on an existing object, and naming another class, even a descendant. A null ClassRef
    // with no Self passes.
    if (creation.Self != nullptr ||
        (creation.ClassRef != nullptr && creation.ClassRef != TGLFlareGradient::StaticClass()))
        throw EInvalidOperation("Cannot create an instance of TGLFlareGradient");
    return new TGLFlareGradient(AOwner, fromColor, toColor);
}

void BuildListOf(TKrellSelf<TGLLensFlare> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

// The flare draws its textures with OpenGL at once.
void PreRenderOf(TKrellSelf<TGLLensFlare> self, TGLStageBuffer* activeBuffer)
{
    // PreRender takes a stage buffer and no render record, so there is nothing to open a
    // TScriptRenderCall on; the context is required directly, before any drawing starts.
    RequireRenderingContext();
    self->PreRender(activeBuffer);
}

} // namespace

void RegisterGLLensFlare(TBindingUnit& u)
{
    u.RttiType<TFlareElement>();
    u.RttiType<TFlareElements>();
    {
        using C = TGLFlareGradient;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent); override;");
        // A second constructor beside Create, bound with Method so that its wrapper sees the
        // creation request.
        c.Method<&CreateInitializedOf>(
            "constructor CreateInitialized(AOwner : TPersistent; const fromColor, toColor : TColorVector);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    }
    {
        using C = TGLLensFlare;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
        c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
        c.Method<&NotificationOf<C>>(
            "procedure Notification(AComponent : TComponent; Operation : TOperation); override;");
        c.Method<&PreRenderOf>("procedure PreRender(activeBuffer : TGLStageBuffer);");
        // The same member name fills the getter's and the setter's place, so scripts can both read
        // and write the size.
        c.Property<&C::FlareInstantaneousSize, &C::FlareInstantaneousSize>("FlareInstantaneousSize", "Single");
    }
}

void GLLensFlare_impInitialization()
{
    RunBindingUnit("GLLensFlare_imp", RegisterGLLensFlare);
}

void GLLensFlare_impFinalization()
{
    FinishBindingUnit("GLLensFlare_imp");
}

} // namespace vx
