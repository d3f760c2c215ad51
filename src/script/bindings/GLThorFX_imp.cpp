/*
 * Exposes the thor effect to scripts: its point record, its manager, the effect and the routine
 * that gets or creates one on an object. Start-up passes the registering routine to the registry,
 * and later script calls arrive in the small wrappers above it. Those wrappers settle
 * construction, turn pointers into references and carry the render record through a
 * TScriptRenderCall before the engine runs.
 */
#include "script/bindings/GLThorFX_imp.h"

#include "engine/effects/GLThorFX.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

using E = TGLBThorFX;

// An inherited constructor call is settled first: if InheritedCreateSelf yields an object, that
// object is the result and nothing new is made. Only a real creation goes on to the class check
// and then to the collection factory.
E* CreateOf(TKrellCreation creation, TXCollection* aOwner)
{
    if (E* self = InheritedCreateSelf<E>(creation))
        return self;
    RefuseOtherClass<E>(creation);
    return TXCollectionItem::Create<E>(aOwner);
}

// A class function has no instance to work on, so the creation record stands in the self position
// and is left unused.
std::string FriendlyNameOf(TKrellCreation)
{
    return E::FriendlyName();
}

std::string FriendlyDescriptionOf(TKrellCreation)
{
    return E::FriendlyDescription();
}

// The effect draws with the engine's render record, inside a render the engine runs.
void RenderOf(TKrellSelf<E> self, TGLStageBuffer* sceneBuffer, TRenderContextInfo& rci)
{
    // The call object has to outlive Render, since the context given to the engine comes from it.
    TScriptRenderCall call(rci);
    self->Render(&Referenced(sceneBuffer), call.Rci());
}

E* GetOrCreateThorFXOf(TGLBaseSceneObject* obj, const std::string& name)
{
    return GetOrCreateThorFX(&Referenced(obj), name);
}

} // namespace

void RegisterGLThorFX(TBindingUnit& u)
{
    u.ArrayType("TThorpointArray", "TThorpoint", 0, 33554431);
    u.RttiType<TCalcPointEvent>();
    u.Record<TThorpoint>("TThorpoint")
        .Field("Position", "TVector", &TThorpoint::Position)
        .Field("Size", "single", &TThorpoint::Size);
    {
        using C = TGLThorFXManager;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
    }
    {
        auto& c = u.Class<E>();
        c.Method<&CreateOf>("constructor Create(aOwner : TXCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&FriendlyDescriptionOf>("class function FriendlyDescription : String; override;");
        c.Method<&FriendlyNameOf>("class function FriendlyName : String; override;");
        c.Method<&E::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&RenderOf>("procedure Render(sceneBuffer : TGLStageBuffer; var rci : TRenderContextInfo); override;");
    }
    u.Routine<&GetOrCreateThorFXOf>(
        "function GetOrCreateThorFX(obj : TGLBaseSceneObject; const name : String ) : TGLBThorFX;");
}

void GLThorFX_impInitialization()
{
    RunBindingUnit("GLThorFX_imp", RegisterGLThorFX);
}

void GLThorFX_impFinalization()
{
    FinishBindingUnit("GLThorFX_imp");
}

} // namespace vx
