/*
 * Gives scripts the textured lens flare by pairing Pascal declarations with engine members.
 * BuildList alone takes a detour through a local wrapper, because it receives a render record from
 * the script.
 */
#include "script/bindings/GLTexLensFlare_imp.h"

#include "engine/effects/GLTexLensFlare.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

void BuildListOf(TKrellSelf<TGLTextureLensFlare> self, TRenderContextInfo& rci)
{
    // The guard is built before the engine is called, and the engine gets the record that the
    // guard hands back, not the script's argument.
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

} // namespace

void RegisterGLTexLensFlare(TBindingUnit& u)
{
    using C = TGLTextureLensFlare;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
    c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
}

void GLTexLensFlare_impInitialization()
{
    RunBindingUnit("GLTexLensFlare_imp", RegisterGLTexLensFlare);
}

void GLTexLensFlare_impFinalization()
{
    FinishBindingUnit("GLTexLensFlare_imp");
}

} // namespace vx
