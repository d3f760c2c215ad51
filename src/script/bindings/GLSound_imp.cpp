/*
 * Makes the engine's sound classes callable from scripts by pairing each script declaration with
 * the C++ member or wrapper that carries it out. The initialization hands RegisterGLSound to the
 * binding registry under the unit's name; the registration adds the types first, then the classes,
 * then the free routines and one variable. Most members are bound straight to the engine. The
 * small functions ahead of the registration step in where the script's signature differs: lengths
 * are narrowed to Integer, the two overloads that find an emitter get a name each, and an emitter
 * is made through its registered item class.
 */
#include "script/bindings/GLSound_imp.h"

#include "engine/effects/GLSound.h"
#include "script/bindings/BindingRegistry.h"

#include <string>

namespace vx {

namespace {

// The emitter behaviour made by its class reference, appended to aOwner when there is one.
TGLBSoundEmitter* CreateEmitterOf(TKrellCreation creation, TXCollection* aOwner)
{
    // When InheritedCreateSelf yields an object, that object is the result: no second emitter is
    // made and aOwner is not used.
    if (TGLBSoundEmitter* self = InheritedCreateSelf<TGLBSoundEmitter>(creation))
        return self;
    // Without a class reference the emitter's own class is made; with one, the class it names,
    // which may be a descendant.
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : TGLBSoundEmitter::StaticClass();
    const TXCollectionItemClass itemClass = FindXCollectionItemClass(wanted->Name());
    // The lookup goes by name, so the entry found must also stand for this very class and have a
    // function that makes instances. Otherwise the call ends in EInvalidOperation before anything
    // is created.
    if (itemClass == nullptr || itemClass->Class != wanted || itemClass->NewInstance == nullptr)
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    auto* made = dynamic_cast<TGLBSoundEmitter*>(itemClass->Create(aOwner));
    // The checks above let through a registered item class of another kind as well; this cast is
    // what holds the result to an emitter.
    if (made == nullptr)
        throw EInvalidCast();
    return made;
}

// The engine counts bytes and samples in 64 bits; the declarations give them as Integer.
int32_t LengthInBytesOf(TKrellSelf<TGLSoundSample> self)
{
    // The cast keeps the low 32 bits: a length up to 2147483647 comes through unchanged, while
    // 4294967301 would read as 5.
    return static_cast<int32_t>(self->LengthInBytes());
}

int32_t LengthInSamplesOf(TKrellSelf<TGLSoundSample> self)
{
    return static_cast<int32_t>(self->LengthInSamples());
}

// Each overload of the engine's function gets a wrapper with a name of its own, because the
// address of an overloaded function can be bound only with a cast that says which one is meant.
// Here the argument's type makes the choice.
TGLBSoundEmitter* EmitterOfBehaviours(TGLBehaviours* behaviours)
{
    return GetOrCreateSoundEmitter(&Referenced(behaviours));
}

TGLBSoundEmitter* EmitterOfObject(TGLBaseSceneObject* obj)
{
    return GetOrCreateSoundEmitter(&Referenced(obj));
}

} // namespace

void RegisterGLSound(TBindingUnit& u)
{
    // The declarations further down name these types, as the sound source's Changes property does
    // with TGLSoundSourceChanges, so they are registered ahead of the classes.
    u.RttiType<TGLSoundSourceChange>();
    u.RttiType<TGLSoundSourceChanges>();
    u.RttiType<TGLSoundEnvironment>();

    {
        using C = TGLSoundSample;
        auto& c = u.Class<C>();
        c.Constructor<TCollection*>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&LengthInBytesOf>("function LengthInBytes : Integer;");
        c.Method<&LengthInSamplesOf>("function LengthInSamples : Integer;");
        c.Method<&C::LengthInSec>("function LengthInSec : Single;");
        c.Method<&C::Sampling>("function Sampling : TGLSoundSampling;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::LoadFromFile>("procedure LoadFromFile(const fileName : String);");
        c.Method<&C::PlayOnWaveOut>("procedure PlayOnWaveOut;");
        c.Property<&C::ManagerTag, &C::ManagerTag>("ManagerTag", "Integer");
    }
    {
        using C = TGLSoundSamples;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent);");
        c.Method<&C::Add>("function Add : TGLSoundSample;");
        c.Method<&C::AddFile>("function AddFile(const fileName : String; const sampleName : String) : TGLSoundSample;");
        c.Method<&C::FindItemID>("function FindItemID(ID : Integer) : TGLSoundSample;");
        c.Method<&C::GetByName>("function GetByName(const aName : String) : TGLSoundSample;");
        // The getter, the setter and the member giving the number of items, in that order. Default
        // lets a script write samples[0] for samples.Items[0].
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>("Property Items[index : Integer]:TGLSoundSample; Default;");
    }
    {
        using C = TGLSoundLibrary;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
    }
    {
        using C = TGLBaseSoundSource;
        auto& c = u.Class<C>();
        c.Constructor<TCollection*>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Sample>("function Sample : TGLSoundSample;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Property<&C::ManagerTag, &C::ManagerTag>("ManagerTag", "Integer");
        c.Property<&C::Origin, &C::SetOrigin>("Origin", "TGLBaseSceneObject");
        // A nullptr in the setter's place leaves the property read-only for scripts.
        c.Property<&C::Changes, nullptr>("Changes", "TGLSoundSourceChanges");
    }
    u.Class<TGLSoundSource>().Destructor("destructor Destroy; override;");
    {
        using C = TGLSoundSources;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent);");
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>("Property Items[index : Integer]:TGLSoundSource; Default;");
    }
    {
        using C = TGLSoundManager;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::CPUUsagePercent>("function CPUUsagePercent : Single; virtual;");
        c.Method<&C::EAXSupported>("function EAXSupported : Boolean; virtual;");
        c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
        c.Method<&C::StopAllSources>("procedure StopAllSources;");
        c.Method<&C::UpdateSources>("procedure UpdateSources; virtual;");
    }
    {
        using C = TGLBSoundEmitter;
        auto& c = u.Class<C>();
        // Bound as a method and not through Constructor, since CreateEmitterOf has to look up the
        // item class before it can make the object.
        c.Method<&CreateEmitterOf>("constructor Create(aOwner : TXCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::FriendlyDescription>("class function FriendlyDescription : String; override;");
        c.Method<&C::FriendlyName>("class function FriendlyName : String; override;");
        c.Method<&C::UniqueItem>("class function UniqueItem : Boolean; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
        c.Property<&C::PlayingSource, nullptr>("PlayingSource", "TGLSoundSource");
    }
    {
        using C = TGLSMWaveOut;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
    }

    u.Routine<&ActiveSoundManager>("function ActiveSoundManager : TGLSoundManager;");
    u.Routine<&GetSoundLibraryByName>("function GetSoundLibraryByName(const aName : String) : TGLSoundLibrary;");
    // Both forms share one script name; the word overload in their declarations lets the
    // argument's type decide between the two wrappers.
    u.Routine<&EmitterOfBehaviours>(
        "function GetOrCreateSoundEmitter(behaviours : TGLBehaviours) : TGLBSoundEmitter; overload;");
    u.Routine<&EmitterOfObject>(
        "function GetOrCreateSoundEmitter(obj : TGLBaseSceneObject) : TGLBSoundEmitter; overload;");

    u.Variable("vVerboseGLSMErrors", "BOOLEAN", &vVerboseGLSMErrors);
}

void GLSound_impInitialization()
{
    RunBindingUnit("GLSound_imp", RegisterGLSound);
}

void GLSound_impFinalization()
{
    FinishBindingUnit("GLSound_imp");
}

} // namespace vx
