/*
 * Opens the fire effect to scripts: the particle record, the manager that holds the particles and
 * sets off explosions, and the effect attached to a scene object. Manager calls go directly to the
 * engine, while the effect's constructor, class functions and rendering pass through wrappers. Two
 * routines of one script name find or create the effect, from an effects list or from an object.
 */
#include "script/bindings/GLFireFX_imp.h"

#include "engine/effects/GLFireFX.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

using E = TGLBFireFX;

E* CreateOf(TKrellCreation creation, TXCollection* aOwner)
{
    // An inherited constructor call brings its own object, which is returned untouched; otherwise
    // the class is checked before a new effect is created for the given owner.
    if (E* self = InheritedCreateSelf<E>(creation))
        return self;
    RefuseOtherClass<E>(creation);
    return TXCollectionItem::Create<E>(aOwner);
}

std::string FriendlyNameOf(TKrellCreation)
{
    return E::FriendlyName();
}

// Like the friendly name, this is a class function: it ignores its argument and asks the engine
// class.
std::string FriendlyDescriptionOf(TKrellCreation)
{
    return E::FriendlyDescription();
}

// The effect draws with the engine's render record, inside a render the engine runs.
void RenderOf(TKrellSelf<E> self, TGLStageBuffer* sceneBuffer, TRenderContextInfo& rci)
{
    // The wrapped record must outlive the engine's Render, so it is held in a local for the whole
    // call.
    TScriptRenderCall call(rci);
    self->Render(&Referenced(sceneBuffer), call.Rci());
}

// Two wrapper names for one overloaded engine function, since a template argument has to settle on
// a single overload.
E* GetOrCreateFireFXOfEffects(TGLObjectEffects* effects)
{
    return GetOrCreateFireFX(&Referenced(effects));
}

E* GetOrCreateFireFXOfObject(TGLBaseSceneObject* obj)
{
    return GetOrCreateFireFX(&Referenced(obj));
}

} // namespace

void RegisterGLFireFX(TBindingUnit& u)
{
    // The bounds are inclusive, 0 to 33554431, which makes 33554432 elements. The element type is
    // given by name only, ahead of the record line that declares it.
    u.ArrayType("TFireParticleArray", "TFireParticle", 0, 33554431);
    u.Record<TFireParticle>("TFireParticle")
        .Field("Position", "TVector", &TFireParticle::Position)
        .Field("Speed", "TVector", &TFireParticle::Speed)
        .Field("Alpha", "Single", &TFireParticle::Alpha)
        .Field("TimeToLive", "Single", &TFireParticle::TimeToLive)
        .Field("LifeLength", "Single", &TFireParticle::LifeLength);
    {
        using C = TGLFireFXManager;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
        c.Method<&C::FireInit>("procedure FireInit;");
        // A script that leaves out nbParticles passes -1, and it is the manager that interprets
        // this value; RingExplosion has the same default.
        c.Method<&C::IsotropicExplosion>("procedure IsotropicExplosion(minInitialSpeed, maxInitialSpeed, "
                                         "lifeBoostFactor : Single; nbParticles : Integer = -1);");
        c.Method<&C::RingExplosion>("procedure RingExplosion(minInitialSpeed, maxInitialSpeed, lifeBoostFactor : "
                                    "Single; const ringVectorX, ringVectorY : TAffineVector; nbParticles : Integer = "
                                    "-1);");
        // Without a setter, scripts can read the particle count but cannot assign it.
        c.Property<&C::ParticleCount, nullptr>("ParticleCount", "Integer");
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
    u.Routine<&GetOrCreateFireFXOfEffects>(
        "function GetOrCreateFireFX(effects : TGLObjectEffects) : TGLBFireFX; overload;");
    u.Routine<&GetOrCreateFireFXOfObject>(
        "function GetOrCreateFireFX(obj : TGLBaseSceneObject) : TGLBFireFX; overload;");
}

void GLFireFX_impInitialization()
{
    RunBindingUnit("GLFireFX_imp", RegisterGLFireFX);
}

void GLFireFX_impFinalization()
{
    FinishBindingUnit("GLFireFX_imp");
}

} // namespace vx
