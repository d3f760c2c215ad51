/*
 * Opens the particle system to scripts: particles, their lists, the managers that make them, the
 * effects that emit them and the renderer. Wrappers guard three things on the way to the engine:
 * list indexes, the rule that a particle is not entered twice, and the number of particles one
 * call may make. That number is measured against what the manager's list already holds, both for
 * direct creation and for bursts. Fields that are plain data in the engine get small accessor
 * functions, so they can be bound as properties. RegisterGLParticleFX enters the types first, then
 * classes and records, then the one free routine.
 */
#include "script/bindings/GLParticleFX_imp.h"

#include "engine/effects/GLParticleFX.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

#include <string>

namespace vx {

namespace {

// Shared by particles and particle lists. The engine wants an address, so the reader passes
// through Referenced and its address is taken again.
template <class C> void ReadFromFilerOf(TKrellSelf<C> self, TVirtualReader* reader)
{
    self->ReadFromFiler(&Referenced(reader));
}

template <class C> void WriteToFilerOf(TKrellSelf<C> self, TVirtualWriter* writer)
{
    self->WriteToFiler(&Referenced(writer));
}

// ---- particles

template <auto Field> auto ParticleFieldOf(TKrellSelf<TGLParticle> self)
{
    // The plain auto return type makes this a copy. A script that changes one component of the
    // Position it has read leaves the particle alone until it assigns the whole vector back.
    return self.Self->*Field;
}

// V must be spelled out at registration because it cannot be deduced from Field there. It has to
// agree with the field's type: TAffineVector, double or int32_t.
template <auto Field, class V> void SetParticleFieldOf(TKrellSelf<TGLParticle> self, const V& Val)
{
    self.Self->*Field = Val;
}

// ---- particle lists: indexes are checked against the items the list holds

[[noreturn]] void RaiseIndex(int32_t index)
{
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Valid indexes run from 0 to ItemCount() - 1. With three items 0 to 2 pass, while 3 and -1 raise
// the error with the index in its text. The test comes first, so the engine's Items is not reached
// with a bad index.
TGLParticle* ParticleItemOf(TKrellSelf<TGLParticleList> self, int32_t index)
{
    if (index < 0 || index >= self->ItemCount())
        RaiseIndex(index);
    return self->Items(index);
}

// The list frees its particles when it dies: a particle in it twice, or in a manager's list as well, would be freed
// twice.
// The list's block holds the object references of its particles: a script sees its address as a number, which no
// routine takes back, since one that writes through a pointer would replace particles the engine follows.
void* ParticleListBlockOf(TKrellSelf<TGLParticleList> self)
{
    return self->List();
}

// Refuses a particle that has a manager or that this list already holds. Both ways of putting a
// particle into a list, AddItem and assignment to Items, depend on it.
void CheckNotListed(const TGLParticleList& list, TGLParticle& particle)
{
    if (particle.Manager() != nullptr || list.IndexOfItem(&particle) >= 0)
        throw EInvalidOperation("Particle already in a list");
}

void SetParticleItemOf(TKrellSelf<TGLParticleList> self, int32_t index, TGLParticle* value)
{
    if (index < 0 || index >= self->ItemCount())
        RaiseIndex(index);
    // Writing back the item that is already there has to be settled before CheckNotListed, which
    // would find it in this list and refuse it.
    if (value == self->Items(index))
        return;
    // Null skips the check and is stored, which empties the slot without changing the positions of
    // the other items.
    if (value != nullptr)
        CheckNotListed(*self, *value);
    self->SetItems(index, value);
}

int32_t AddItemOf(TKrellSelf<TGLParticleList> self, TGLParticle* aItem)
{
    // The check runs before the list is touched, so a refused particle leaves it unchanged.
    // Afterwards aItem itself is handed over, and the engine's result goes back to the script.
    CheckNotListed(*self, Referenced(aItem));
    return self->AddItem(aItem);
}

void RemoveAndFreeItemOf(TKrellSelf<TGLParticleList> self, TGLParticle* aItem)
{
    // Membership is proved first, because this call frees the particle: one that this list does
    // not hold must not be destroyed through it. The -1 in the text is the value for an item that
    // was not found.
    if (self->IndexOfItem(&Referenced(aItem)) < 0)
        throw EListError("List index out of bounds (-1)");
    self->RemoveAndFreeItem(aItem);
}

// ---- managers

// The most particles one call makes: as many as the particle array type holds.
constexpr int32_t cMaxParticles = 134217727 + 1;

void CreateParticlesOf(TKrellSelf<TGLParticleFXManager> self, int32_t nbParticles)
{
    // The sum is taken in 64 bits: 134217728 held plus a request of 2147483647 gives 2281701375,
    // too much for int32_t. With 134217720 particles held, a request for 8 just passes and one for
    // 9 is refused. Zero is accepted, a negative number is not.
    if (nbParticles < 0 || static_cast<int64_t>(self->Particles()->ItemCount()) + nbParticles > cMaxParticles)
        throw ERangeError();
    self->CreateParticles(nbParticles);
}

TGLParticle* CreateParticleOf(TKrellSelf<TGLParticleFXManager> self)
{
    // Same limit for a single particle. It is tested with >= because one more is about to be
    // added: at 134217727 held the last one is still made, at 134217728 none.
    if (self->Particles()->ItemCount() >= cMaxParticles)
        throw ERangeError();
    return self->CreateParticle();
}

// Registered for TGLParticleFXManager and again for TGLCustomPFXManager, whose declaration
// overrides it; self is the base class in both cases.
int32_t ParticleCountOf(TKrellSelf<TGLParticleFXManager> self)
{
    return self->ParticleCount();
}

// Gives the engine's NotifyChange the Sender exactly as the script passed it.
void NotifyChangeOf(TKrellSelf<TGLParticleFXManager> self, TObject* Sender)
{
    self->NotifyChange(Sender);
}

// AutoFreeWhenEmpty is a data member with no getter or setter to bind, so this function and the
// next stand in for them.
bool AutoFreeWhenEmptyOf(TKrellSelf<TGLParticleFXManager> self)
{
    return self->AutoFreeWhenEmpty;
}

void SetAutoFreeWhenEmptyOf(TKrellSelf<TGLParticleFXManager> self, bool Val)
{
    self->AutoFreeWhenEmpty = Val;
}

// ParticleSize is a plain data member too. The setter below stores the value as it comes, with no
// range check and no change notice.
float ParticleSizeOf(TKrellSelf<TGLLifeColoredPFXManager> self)
{
    return self->ParticleSize;
}

void SetParticleSizeOf(TKrellSelf<TGLLifeColoredPFXManager> self, float Val)
{
    self->ParticleSize = Val;
}

// ---- effects

template <class E> E* CreateEffectOf(TKrellCreation creation, TXCollection* aOwner)
{
    // Used for both TGLParticleFXEffect and TGLSourcePFXEffect. An object that the call already
    // has is returned before the class is looked at; only a fresh creation goes on to
    // RefuseOtherClass.
    if (E* self = InheritedCreateSelf<E>(creation))
        return self;
    RefuseOtherClass<E>(creation);
    // Creation goes through the factory of TXCollectionItem with the owner collection as its
    // argument, not through a plain new.
    return TXCollectionItem::Create<E>(aOwner);
}

// The class of the particles a manager class makes, asked of the class.
TClass ParticlesClassOf(TKrellCreation)
{
    // The creation argument has no name because it is not used: the answer is TGLParticle
    // whichever class the script asks.
    return TGLParticle::StaticClass();
}

// A class function has no instance, so it takes the creation argument in place of a self and
// leaves it unused. The description below works the same way.
std::string SourceFriendlyNameOf(TKrellCreation)
{
    return TGLSourcePFXEffect::FriendlyName();
}

std::string SourceFriendlyDescriptionOf(TKrellCreation)
{
    return TGLSourcePFXEffect::FriendlyDescription();
}

// A burst makes its particles at once, so their number is checked as CreateParticles checks it.
void CheckBurstCount(TGLSourcePFXEffect& effect, int32_t nb)
{
    // Without a manager there is no list to count, so held is 0 and only nb itself is limited. As
    // int64_t, held also makes the sum below a 64-bit one, which cannot overflow here.
    const int64_t held = effect.Manager() != nullptr ? effect.Manager()->Particles()->ItemCount() : 0;
    if (nb < 0 || held + nb > cMaxParticles)
        throw ERangeError();
}

// The check must come before Burst, since afterwards the particles would already exist. Time is
// passed on as given.
void BurstOf(TKrellSelf<TGLSourcePFXEffect> self, double time, int32_t nb)
{
    CheckBurstCount(*self, nb);
    self->Burst(time, nb);
}

// Here nbParticles is limited as in BurstOf; the two speeds are not compared with each other.
void SourceRingExplosionOf(TKrellSelf<TGLSourcePFXEffect> self, double time, float minInitialSpeed,
                           float maxInitialSpeed, int32_t nbParticles)
{
    CheckBurstCount(*self, nbParticles);
    self->RingExplosion(time, minInitialSpeed, maxInitialSpeed, nbParticles);
}

// The object goes through Referenced because the engine takes an address, while the name is passed
// on unchanged, an empty one included.
TGLSourcePFXEffect* GetOrCreateSourcePFXOf(TGLBaseSceneObject* obj, const std::string& name)
{
    return GetOrCreateSourcePFX(&Referenced(obj), name);
}

// ---- life colours

TPFXLifeColor* CreateLifeColorOf(TKrellCreation creation, TCollection* collection)
{
    if (TPFXLifeColor* self = InheritedCreateSelf<TPFXLifeColor>(creation))
        return self;
    // A collection must be made for TPFXLifeColor or for one of its ancestors, or its other users
    // would meet an item of the wrong class. No collection at all is allowed, and the colour then
    // stands alone.
    if (collection != nullptr && !TPFXLifeColor::StaticClass()->InheritsFrom(collection->ItemClass()))
        throw EInvalidCast();
    return new TPFXLifeColor(collection);
}

void SetLifeColorOf(TKrellSelf<TPFXLifeColors> self, int32_t index, TPFXLifeColor* value)
{
    // The script's value is not put into the list. The item already at this index takes over its
    // contents through Assign, so the list keeps its own item, and the script's object stays
    // separate from it.
    self->Items(index)->Assign(&Referenced(value));
}

// ---- render calls

void BuildListOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& rci)
{
    // The guard object has to outlive the engine call, so it is a named local, and the engine
    // draws with the record it returns.
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

constexpr const char* cCreateOverride = "constructor Create(aOwner : TComponent); override;";
constexpr const char* cDestroyOverride = "destructor Destroy; override;";
constexpr const char* cDoProgressOverride = "procedure DoProgress(const progressTime : TProgressTimes); override;";

// Binds the constructor and destructor that seven of the manager classes declare alike. The word
// template before Constructor is required by C++, as c depends on the parameter C.
template <class C> void ManagerLifetime(TBindingClass<C>& c)
{
    c.template Constructor<TComponent*>(cCreateOverride);
    c.Destructor(cDestroyOverride);
}

} // namespace

// Constants, pointer, array and event types come first, ahead of the classes whose declarations
// name them.
void RegisterGLParticleFX(TBindingUnit& u)
{
    u.IntConstant("cPFXNbRegions", cPFXNbRegions);
    u.IntConstant("cPFXGranularity", cPFXGranularity);
    u.PointerType("PGLParticleArray");
    // The bounds are inclusive, so 0 to 134217727 makes 134217728 elements, the same number as
    // cMaxParticles. If one changes, the other must follow.
    u.ArrayType("TGLParticleArray", "TGLParticle", 0, 134217727);
    u.RttiType<TPFXCreateParticleEvent>();
    u.ArrayType("TParticleReferenceArray", "TParticleReference", 0, 134217727);
    u.RttiType<TPFXSortAccuracy>();
    u.RttiType<TGLSourcePFXVelocityMode>();
    u.RttiType<TGLSourcePFXPositionMode>();
    u.RttiType<TGLSourcePFXDispersionMode>();
    u.RttiType<TPFXDirectRenderEvent>();
    u.RttiType<TPFXProgressEvent>();
    u.RttiType<TPFXParticleProgress>();
    u.RttiType<TPFXGetParticleCountEvent>();
    u.RttiType<TSpriteColorMode>();
    u.RttiType<TSpritesPerTexture>();
    u.RttiType<TPFXPrepareTextureImageEvent>();
    {
        using C = TGLParticle;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Destructor(cDestroyOverride);
        c.Method<&ReadFromFilerOf<C>>("procedure ReadFromFiler(reader : TVirtualReader); override;");
        c.Method<&WriteToFilerOf<C>>("procedure WriteToFiler(writer : TVirtualWriter); override;");
        // Manager can be assigned by a script, and it is also what CheckNotListed looks at: a
        // particle with a manager is refused by AddItem. ID has no setter and stays read-only.
        c.Property<&C::Manager, &C::SetManager>("Manager", "TGLParticleFXManager");
        c.Property<&C::ID, nullptr>("ID", "Integer");
        // Position, Velocity, CreationTime and Tag are data members reached through the field
        // templates. The single components below have engine accessors of their own and allow one
        // coordinate to be changed without writing back a whole vector.
        c.Property<&ParticleFieldOf<&C::Position>, &SetParticleFieldOf<&C::Position, TAffineVector>>("Position",
                                                                                                     "TAffineVector");
        c.Property<&ParticleFieldOf<&C::Velocity>, &SetParticleFieldOf<&C::Velocity, TAffineVector>>("Velocity",
                                                                                                     "TAffineVector");
        c.Property<&ParticleFieldOf<&C::CreationTime>, &SetParticleFieldOf<&C::CreationTime, double>>("CreationTime",
                                                                                                      "Double");
        c.Property<&C::PosX, &C::SetPosX>("PosX", "Single");
        c.Property<&C::PosY, &C::SetPosY>("PosY", "Single");
        c.Property<&C::PosZ, &C::SetPosZ>("PosZ", "Single");
        c.Property<&C::VelX, &C::SetVelX>("VelX", "Single");
        c.Property<&C::VelY, &C::SetVelY>("VelY", "Single");
        c.Property<&C::VelZ, &C::SetVelZ>("VelZ", "Single");
        c.Property<&ParticleFieldOf<&C::Tag>, &SetParticleFieldOf<&C::Tag, int32_t>>("Tag", "Integer");
    }
    {
        using C = TGLParticleList;
        auto& c = u.Class<C>();
        c.Constructor<>("constructor Create; override;");
        c.Destructor(cDestroyOverride);
        c.Method<&AddItemOf>("function AddItem(aItem : TGLParticle) : Integer;");
        c.Method<&C::IndexOfItem>("function IndexOfItem(aItem : TGLParticle) : Integer;");
        c.Method<&C::ItemCount>("function ItemCount : Integer;");
        c.Method<&C::Pack>("procedure Pack;");
        c.Method<&ReadFromFilerOf<C>>("procedure ReadFromFiler(reader : TVirtualReader); override;");
        c.Method<&RemoveAndFreeItemOf>("procedure RemoveAndFreeItem(aItem : TGLParticle);");
        c.Method<&WriteToFilerOf<C>>("procedure WriteToFiler(writer : TVirtualWriter); override;");
        c.Property<&C::Owner, &C::SetOwner>("Owner", "TGLParticleFXManager");
        // No count function is given here, unlike for the life colours, because both accessors
        // check the index themselves.
        c.IndexedProperty<&ParticleItemOf, &SetParticleItemOf>("Property Items[index : Integer]:TGLParticle; Default;");
        // Read-only: nullptr takes the place of the setter, so the block cannot be exchanged for
        // another.
        c.Property<&ParticleListBlockOf, nullptr>("List", "PGLParticleArray");
    }
    {
        using C = TGLParticleFXManager;
        auto& c = u.Class<C>();
        ManagerLifetime(c);
        c.Method<&CreateParticleOf>("function CreateParticle : TGLParticle; virtual;");
        c.Method<&ParticleCountOf>("function ParticleCount : Integer; virtual;");
        c.Method<&ParticlesClassOf>("class function ParticlesClass : TGLParticleClass; virtual;");
        c.Method<&CreateParticlesOf>("procedure CreateParticles(nbParticles : Integer);");
        c.Method<&C::DoProgress>(cDoProgressOverride);
        c.Method<&NotifyChangeOf>("procedure NotifyChange(Sender : TObject); override;");
        c.Property<&C::Particles, &C::SetParticles>("Particles", "TGLParticleList");
        c.Property<&AutoFreeWhenEmptyOf, &SetAutoFreeWhenEmptyOf>("AutoFreeWhenEmpty", "Boolean");
    }
    {
        using C = TGLParticleFXEffect;
        auto& c = u.Class<C>();
        // The same wrapper template serves the source effect further down; C decides which class
        // is made.
        c.Method<&CreateEffectOf<C>>("constructor Create(aOwner : TXCollection); override;");
        c.Destructor(cDestroyOverride);
    }
    // Records are described by field name and type name only. Field can be chained, and its calls
    // follow the order of the fields.
    u.Record("TParticleReference").Field("particle", "TGLParticle").Field("distance", "Integer");
    u.Record("TPFXRegion")
        .Field("count", "Integer")
        .Field("capacity", "Integer")
        .Field("particleRef", "PParticleReferenceArray")
        .Field("particleOrder", "PPointerList");
    {
        using C = TGLParticleFXRenderer;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(aOwner : TComponent); override;");
        c.Destructor(cDestroyOverride);
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
        c.Method<&C::DoProgress>(cDoProgressOverride);
        // Both figures have no setter, so scripts can read them but not write them.
        c.Property<&C::LastSortTime, nullptr>("LastSortTime", "Double");
        c.Property<&C::LastParticleCount, nullptr>("LastParticleCount", "Integer");
    }
    {
        using C = TGLSourcePFXEffect;
        auto& c = u.Class<C>();
        c.Method<&CreateEffectOf<C>>("constructor Create(aOwner : TXCollection); override;");
        c.Destructor(cDestroyOverride);
        c.Method<&SourceFriendlyDescriptionOf>("class function FriendlyDescription : String; override;");
        c.Method<&SourceFriendlyNameOf>("class function FriendlyName : String; override;");
        // Burst and RingExplosion go through wrappers for the sake of their particle counts;
        // DoProgress takes no count and is bound directly.
        c.Method<&BurstOf>("procedure Burst(time : Double; nb : Integer);");
        c.Method<&C::DoProgress>(cDoProgressOverride);
        c.Method<&SourceRingExplosionOf>("procedure RingExplosion(time : Double; minInitialSpeed, maxInitialSpeed : "
                                         "Single; nbParticles : Integer);");
    }
    {
        using C = TGLDynamicPFXManager;
        auto& c = u.Class<C>();
        ManagerLifetime(c);
        c.Method<&C::DoProgress>(cDoProgressOverride);
    }
    {
        using C = TPFXLifeColor;
        auto& c = u.Class<C>();
        c.Method<&CreateLifeColorOf>("constructor Create(Collection : TCollection); override;");
        c.Destructor(cDestroyOverride);
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        // This value and the next are read-only here; PrepareIntervalRatios on the list is bound
        // as a call of its own.
        c.Property<&C::InvLifeTime, nullptr>("InvLifeTime", "Single");
        c.Property<&C::InvIntervalRatio, nullptr>("InvIntervalRatio", "Single");
    }
    {
        using C = TPFXLifeColors;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(aOwner : TPersistent);");
        c.Method<&C::Add>("function Add : TPFXLifeColor;");
        c.Method<&C::FindItemID>("function FindItemID(ID : Integer) : TPFXLifeColor;");
        c.Method<&C::MaxLifeTime>("function MaxLifeTime : Double;");
        c.Method<&C::RotationsDefined>("function RotationsDefined : Boolean;");
        c.Method<&C::ScalingDefined>("function ScalingDefined : Boolean;");
        c.Method<&C::PrepareIntervalRatios>("procedure PrepareIntervalRatios;");
        // Reading gives the list's own item, and writing goes through SetLifeColorOf, which copies
        // into that item. Count is passed along as the third argument, since SetLifeColorOf does
        // no index check of its own.
        c.IndexedProperty<&C::Items, &SetLifeColorOf, &C::Count>(
            "Property Items[index : Integer]:TPFXLifeColor; Default;");
    }
    {
        using C = TGLLifeColoredPFXManager;
        auto& c = u.Class<C>();
        ManagerLifetime(c);
        c.Property<&ParticleSizeOf, &SetParticleSizeOf>("ParticleSize", "Single");
        c.Property<&C::ColorInner, &C::SetColorInner>("ColorInner", "TGLColor");
        c.Property<&C::ColorOuter, &C::SetColorOuter>("ColorOuter", "TGLColor");
        c.Property<&C::LifeColors, &C::SetLifeColors>("LifeColors", "TPFXLifeColors");
    }
    {
        using C = TGLCustomPFXManager;
        auto& c = u.Class<C>();
        // TGLCustomPFXManager does not use ManagerLifetime, so no constructor or destructor is
        // entered in its block.
        c.Method<&ParticleCountOf>("function ParticleCount : Integer; override;");
        c.Method<&C::DoProgress>(cDoProgressOverride);
    }
    // This manager adds nothing but its lifetime members, so it needs no block or alias; the two
    // single-line managers further down are the same.
    ManagerLifetime(u.Class<TGLPolygonPFXManager>());
    {
        using C = TGLBaseSpritePFXManager;
        auto& c = u.Class<C>();
        ManagerLifetime(c);
        c.Property<&C::ColorMode, &C::SetColorMode>("ColorMode", "TSpriteColorMode");
    }
    ManagerLifetime(u.Class<TGLCustomSpritePFXManager>());
    ManagerLifetime(u.Class<TGLPointLightPFXManager>());
    // The engine finds or makes the effect on the object, and the result has no CallerOwns tag, as
    // the effect belongs with the object and not with the script.
    u.Routine<&GetOrCreateSourcePFXOf>(
        "function GetOrCreateSourcePFX(obj : TGLBaseSceneObject; const name : String ) : TGLSourcePFXEffect;");
}

// Registration and finalisation refer to the unit by the same string, which must stay equal in
// both.
void GLParticleFX_impInitialization()
{
    RunBindingUnit("GLParticleFX_imp", RegisterGLParticleFX);
}

void GLParticleFX_impFinalization()
{
    FinishBindingUnit("GLParticleFX_imp");
}

} // namespace vx
