/*
 * Gives scripts the particle pool class TGLParticles and its event type. RegisterGLParticles files
 * one line per member, each pairing a Pascal declaration with the C++ code that answers it.
 * GLParticles_impInitialization hands that function to RunBindingUnit under the unit's name, and
 * the finalisation passes the same name to FinishBindingUnit.
 */
#include "script/bindings/GLParticles_imp.h"

#include "engine/effects/GLParticles.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

void RegisterGLParticles(TBindingUnit& u)
{
    u.RttiType<TGLParticleEvent>();

    using C = TGLParticles;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&C::CreateParticle>("function CreateParticle : TGLBaseSceneObject;");
    c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    // BuildList and DoRender go through shared scene adapters, since they take a render context;
    // the other methods are bound directly to the engine's members.
    c.Method<&SceneBuildListOf<C>>("procedure BuildList(var ARci : TRenderContextInfo); override;");
    c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
    c.Method<&SceneDoRenderOf<C>>(
        "procedure DoRender(var ARci : TRenderContextInfo; ARenderSelf, ARenderChildren : Boolean); override;");
    c.Method<&C::KillParticle>("procedure KillParticle(aParticle : TGLBaseSceneObject);");
    c.Method<&C::KillParticles>("procedure KillParticles;");
}

void GLParticles_impInitialization()
{
    RunBindingUnit("GLParticles_imp", RegisterGLParticles);
}

void GLParticles_impFinalization()
{
    FinishBindingUnit("GLParticles_imp");
}

} // namespace vx
