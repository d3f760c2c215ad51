/*
 * Plays samples kept in named libraries through sources that a sound manager owns; at run time at
 * most one manager is active. An emitter on a scene object holds a template source: starting it
 * copies the template into the active manager's list, and the copy's destruction is reported back
 * to the emitter. Source setters mark what has changed, while mute and pause go to the manager at
 * once; progress events make the manager update its sources. TGLSMWaveOut turns new sources into
 * voices and drops finished ones. The library list and the active manager are shared state, so
 * GLSoundInitialization must run before any library is created.
 */
#include "engine/effects/GLSound.h"

#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/scene/GLCadencer.h"
#include "engine/base/VectorGeometry.h"
#include "engine/scene/GLStage.h"
#include "engine/effects/AudioOutput.h"
#include "rtl/ClassesFiler.h"
#include "rtl/Dialogs.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"

#include <algorithm>

namespace vx {

// When false, an emitter that finds no active manager stays silent without showing a message box.
bool vVerboseGLSMErrors = true;

namespace {

// A class name in "BinData" longer than this is not a class name.
constexpr int32_t cMaxBinDataClassName = 255;

// Every living library in creation order; exists between the unit's initialisation and finalisation.
std::vector<TGLSoundLibrary*>*& SoundLibraries()
{
    // Returned by reference so that start-up and shutdown can replace the pointer itself; it is
    // null outside those two calls, and users of the list test for that.
    static std::vector<TGLSoundLibrary*>* libraries = nullptr;
    return libraries;
}

// The manager that emitters play through, or null. SetActive sets and clears it.
TGLSoundManager*& ActiveManager()
{
    static TGLSoundManager* manager = nullptr;
    return manager;
}

float Clamped(float value, float min, float max)
{
    // A value that is not >= min (NaN included) becomes min.
    if (!(value >= min))
        return min;
    // Within the range the value passes unchanged: with limits 0 and 1, 1.5 gives 1, -2 gives 0
    // and 0.3 stays 0.3.
    return value > max ? max : value;
}

} // namespace

TGLSoundManager* ActiveSoundManager()
{
    return ActiveManager();
}

// ---- Samples and libraries ----

TGLSoundSample::~TGLSoundSample() = default;

void TGLSoundSample::Publish(TPublisher& p)
{
    p.Property("Name", &TGLSoundSample::Name, &TGLSoundSample::SetName);
    // Not stored as a property, because DefineProperties writes the sound itself under "BinData".
    p.Property("Data", &TGLSoundSample::Data, &TGLSoundSample::SetData).Stored(false);
}

void TGLSoundSample::Assign(TPersistent* source)
{
    if (auto* sample = dynamic_cast<TGLSoundSample*>(source)) {
        name_ = sample->name_;
        // Goes through SetData so that this sample gets its own copy; two samples never share one
        // sound file object here.
        SetData(sample->data_.get());
        return;
    }
    TCollectionItem::Assign(source);
}

// A 1.5 second stereo sample named bell gives "bell (44100 Hz, 16 bits, 2 channels, 1.50 sec)";
// with one channel the plural s is left out.
std::string TGLSoundSample::GetDisplayName() const
{
    if (!data_)
        return Format("%s (empty)", {name_});
    const TGLSoundSampling* s = data_->Sampling();
    return Format("%s (%d Hz, %d bits, %d channel%s, %.2f sec)",
                  {name_, s->Frequency, s->BitsPerSample, s->NbChannels, s->NbChannels >= 2 ? "s" : "",
                   static_cast<double>(LengthInSec())});
}

// Stores a copy owned by this sample, so the caller keeps ownership of value. Null empties the
// sample.
void TGLSoundSample::SetData(TGLSoundFile* value)
{
    // Passing in the sample's own data must change nothing, and needs no copy.
    if (value == data_.get())
        return;
    std::unique_ptr<TGLSoundFile> copy;
    if (value != nullptr)
        copy.reset(static_cast<TGLSoundFile*>(value->CreateCopy(this)));
    // Replaced only once the copy is complete: if copying throws, the old sound is still in place.
    data_ = std::move(copy);
}

// Names the sample after the file and picks the sound class by the extension. With an unknown
// extension the sample keeps the new name but stays empty, and no exception is raised.
void TGLSoundSample::LoadFromFile(const std::string& fileName)
{
    data_.reset();
    name_ = ExtractFileName(fileName);
    TGLSoundFileClass soundClass = ClassOfExtension(ExtractFileExt(fileName));
    if (soundClass == nullptr)
        return;
    std::unique_ptr<TGLSoundFile> loaded(soundClass->Create(this));
    loaded->LoadFromFile(fileName);
    // Taken over only after loading has succeeded; a load that throws leaves the sample empty, not
    // half filled.
    data_ = std::move(loaded);
}

// Plays the file object directly, with no source or manager involved, so volume, mute and channel
// limits do not apply.
void TGLSoundSample::PlayOnWaveOut()
{
    if (data_)
        data_->PlayOnWaveOut();
}

void TGLSoundSample::DefineProperties(TFiler* filer)
{
    TCollectionItem::DefineProperties(filer);
    // The last argument limits writing to samples that hold data; an empty sample leaves no
    // "BinData" entry behind.
    filer->DefineBinaryProperty(
        "BinData", [this](TStream& stream) { ReadBinData(stream); }, [this](TStream& stream) { WriteBinData(stream); },
        data_ != nullptr);
}

// Reverses WriteBinData: a 4-byte length, that many characters of class name, then the sound in
// its own format. The class name decides which class reads the rest.
void TGLSoundSample::ReadBinData(TStream& stream)
{
    data_.reset();
    int32_t n = 0;
    stream.ReadBuffer(&n, 4);
    // The length comes from the stream, so it is checked before it sizes a buffer: a negative one,
    // one above 255 or one beyond the bytes left raises EReadError.
    if (n < 0 || n > cMaxBinDataClassName || n > stream.Size() - stream.Position())
        throw EReadError();
    std::string className(static_cast<size_t>(n), '\0');
    stream.ReadBuffer(className.data(), n);
    TClass found = FindClass(className);
    TGLSoundFileClass soundClass = SoundFileFormats()->FindClass(found);
    // Only classes registered as sound file formats are accepted; the name of any other class ends
    // here.
    if (soundClass == nullptr)
        throw EClassNotFound(Format("Class %s not found", {className}));
    std::unique_ptr<TGLSoundFile> loaded(soundClass->Create(this));
    loaded->LoadFromStream(&stream);
    data_ = std::move(loaded);
}

// For a class name of 10 characters this writes the number 10 in 4 bytes, the 10 characters
// without a terminator, and then the sound. ReadBinData depends on this exact order.
void TGLSoundSample::WriteBinData(TStream& stream)
{
    if (!data_)
        return;
    const std::string& className = data_->ClassName();
    const int32_t n = static_cast<int32_t>(className.size());
    stream.WriteBuffer(&n, 4);
    stream.WriteBuffer(className.data(), n);
    data_->SaveToStream(&stream);
}

TGLSoundSamples::TGLSoundSamples(TComponent* AOwner) : TCollection(TGLSoundSample::StaticClass()), owner_(AOwner) {}

// Compares without regard to case and returns the first match in collection order, so a later
// sample with the same name is not reachable by name. Null when there is none.
TGLSoundSample* TGLSoundSamples::GetByName(const std::string& aName) const
{
    for (int i = 0; i < Count(); ++i)
        if (CompareText(Items(i)->Name(), aName) == 0)
            return Items(i);
    return nullptr;
}

TGLSoundSample* TGLSoundSamples::AddFile(const std::string& fileName, const std::string& sampleName)
{
    TGLSoundSample* sample = Add();
    sample->LoadFromFile(fileName);
    // An empty sampleName keeps the file name that LoadFromFile has just set.
    if (!sampleName.empty())
        sample->SetName(sampleName);
    return sample;
}

TGLSoundLibrary::TGLSoundLibrary(TComponent* AOwner)
    : TComponent(AOwner), samples_(std::make_unique<TGLSoundSamples>(this))
{
    // A library created while the list does not exist is not entered, and GetSoundLibraryByName
    // will not find it.
    if (SoundLibraries() != nullptr)
        SoundLibraries()->push_back(this);
}

TGLSoundLibrary::~TGLSoundLibrary()
{
    // The list may already be gone when a library outlives GLSoundFinalization.
    if (SoundLibraries() != nullptr)
        std::erase(*SoundLibraries(), this);
}

void TGLSoundLibrary::Publish(TPublisher& p)
{
    p.Property("Samples", &TGLSoundLibrary::Samples, &TGLSoundLibrary::SetSamples);
}

// Unlike sample names, library names must match in case. Of several libraries with the same name,
// the oldest wins.
TGLSoundLibrary* GetSoundLibraryByName(const std::string& aName)
{
    if (SoundLibraries() == nullptr)
        return nullptr;
    for (TGLSoundLibrary* library : *SoundLibraries())
        if (library->Name() == aName)
            return library;
    return nullptr;
}

// ---- Sources ----

TGLBaseSoundSource::TGLBaseSoundSource(TCollection* collection) : TCollectionItem(collection)
{
    // Everything counts as changed at first, so that a manager which looks at the changes sends
    // the full state of a new source.
    changes_ = TGLSoundSourceChanges{sscTransformation, sscSample, sscStatus};
}

TGLBaseSoundSource::~TGLBaseSoundSource() = default;

void TGLBaseSoundSource::Publish(TPublisher& p)
{
    using S = TGLBaseSoundSource;
    p.Property("SoundLibrary", &S::SoundLibrary, &S::SetSoundLibrary);
    p.Property("SoundName", &S::SoundName, &S::SetSoundName);
    p.Property("Volume", &S::Volume, &S::SetVolume);
    p.Property("NbLoops", &S::NbLoops, &S::SetNbLoops).Default(1);
    p.Property("Mute", &S::Mute, &S::SetMute).Default(0);
    p.Property("Pause", &S::Pause, &S::SetPause).Default(0);
    p.Property("Priority", &S::Priority, &S::SetPriority).Default(0);
    p.Property("MinDistance", &S::MinDistance, &S::SetMinDistance);
    p.Property("MaxDistance", &S::MaxDistance, &S::SetMaxDistance);
    p.Property("InsideConeAngle", &S::InsideConeAngle, &S::SetInsideConeAngle);
    p.Property("OutsideConeAngle", &S::OutsideConeAngle, &S::SetOutsideConeAngle);
    p.Property("ConeOutsideVolume", &S::ConeOutsideVolume, &S::SetConeOutsideVolume);
    p.Property("Frequency", &S::Frequency, &S::SetFrequency).Default(-1);
}

// Null for a source outside a collection, such as an emitter's template, and for a collection
// whose owner is not a manager. Callers must test the result.
TGLSoundManager* TGLBaseSoundSource::Manager() const
{
    return Collection() != nullptr ? dynamic_cast<TGLSoundManager*>(Collection()->GetOwner()) : nullptr;
}

void TGLBaseSoundSource::Assign(TPersistent* source)
{
    if (auto* s = dynamic_cast<TGLBaseSoundSource*>(source)) {
        priority_ = s->priority_;
        origin_ = s->origin_;
        volume_ = s->volume_;
        minDistance_ = s->minDistance_;
        maxDistance_ = s->maxDistance_;
        insideConeAngle_ = s->insideConeAngle_;
        outsideConeAngle_ = s->outsideConeAngle_;
        coneOutsideVolume_ = s->coneOutsideVolume_;
        // Both the name and the pointer are copied: the name lets SoundLibrary find the library
        // again if the pointer no longer leads to a living one.
        soundLibraryName_ = s->soundLibraryName_;
        soundLibrary_ = s->soundLibrary_;
        soundName_ = s->soundName_;
        mute_ = s->mute_;
        pause_ = s->pause_;
        nbLoops_ = s->nbLoops_;
        frequency_ = s->frequency_;
        // The fields were set directly, past their setters, so all changes are marked here and the
        // origin is watched separately.
        changes_ = TGLSoundSourceChanges{sscTransformation, sscSample, sscStatus};
        WatchOrigin();
        return;
    }
    TCollectionItem::Assign(source);
}

// Resolves the library lazily: a source read from a stream knows only a name, and the library of
// that name may be created later. Each call tries again until one is found. Returns null when no
// living library fits.
TGLSoundLibrary* TGLBaseSoundSource::SoundLibrary()
{
    // A source hears nothing of its library going: the library found is used only while it still lives.
    const bool alive =
        soundLibrary_ != nullptr && SoundLibraries() != nullptr &&
        std::find(SoundLibraries()->begin(), SoundLibraries()->end(), soundLibrary_) != SoundLibraries()->end();
    if (!alive) {
        soundLibrary_ = nullptr;
        if (!soundLibraryName_.empty())
            soundLibrary_ = GetSoundLibraryByName(soundLibraryName_);
    }
    return soundLibrary_;
}

void TGLBaseSoundSource::SetSoundLibrary(TGLSoundLibrary* value)
{
    if (value == soundLibrary_)
        return;
    soundLibrary_ = value;
    // The name is taken now and does not follow a later renaming while the pointer stays valid.
    soundLibraryName_ = value != nullptr ? value->Name() : std::string();
    Change(sscSample);
}

void TGLBaseSoundSource::SetSoundName(const std::string& value)
{
    if (value == soundName_)
        return;
    soundName_ = value;
    Change(sscSample);
}

// Looked up afresh on each call, so renamed or removed samples take effect without notice to the
// source. Null when the library or the sample is missing.
TGLSoundSample* TGLBaseSoundSource::Sample()
{
    TGLSoundLibrary* library = SoundLibrary();
    return library != nullptr ? library->Samples()->GetByName(soundName_) : nullptr;
}

void TGLBaseSoundSource::SetVolume(float value)
{
    if (value == volume_)
        return;
    volume_ = Clamped(value, 0, 1);
    Change(sscStatus);
}

void TGLBaseSoundSource::SetNbLoops(int32_t value)
{
    if (value == nbLoops_)
        return;
    nbLoops_ = value;
    Change(sscSample);
}

void TGLBaseSoundSource::SetMute(bool value)
{
    if (value == mute_)
        return;
    mute_ = value;
    // Passed straight to the manager and not recorded in the changes; a source without a manager
    // just keeps the flag.
    if (TGLSoundManager* manager = Manager())
        manager->SetSourceMute(this, value);
}

void TGLBaseSoundSource::SetPause(bool value)
{
    if (value == pause_)
        return;
    pause_ = value;
    if (TGLSoundManager* manager = Manager())
        manager->SetSourcePause(this, value);
}

void TGLBaseSoundSource::SetPriority(int32_t value)
{
    if (value == priority_)
        return;
    priority_ = value;
    Change(sscStatus);
}

void TGLBaseSoundSource::SetMinDistance(float value)
{
    if (value == minDistance_)
        return;
    // Negative distances become 0.
    minDistance_ = std::max(value, 0.0f);
    Change(sscStatus);
}

void TGLBaseSoundSource::SetMaxDistance(float value)
{
    if (value == maxDistance_)
        return;
    maxDistance_ = std::max(value, 0.0f);
    Change(sscStatus);
}

void TGLBaseSoundSource::SetInsideConeAngle(float value)
{
    if (value == insideConeAngle_)
        return;
    // Angles are held within 0 to 360, so 400 is stored as 360 and does not wrap round to 40.
    insideConeAngle_ = Clamped(value, 0, 360);
    Change(sscStatus);
}

void TGLBaseSoundSource::SetOutsideConeAngle(float value)
{
    if (value == outsideConeAngle_)
        return;
    outsideConeAngle_ = Clamped(value, 0, 360);
    Change(sscStatus);
}

void TGLBaseSoundSource::SetConeOutsideVolume(float value)
{
    if (value == coneOutsideVolume_)
        return;
    coneOutsideVolume_ = Clamped(value, 0, 1);
    Change(sscStatus);
}

void TGLBaseSoundSource::SetFrequency(int32_t value)
{
    if (value == frequency_)
        return;
    frequency_ = value;
    Change(sscStatus);
}

void TGLBaseSoundSource::SetOrigin(TGLBaseSceneObject* value)
{
    if (value == origin_)
        return;
    origin_ = value;
    WatchOrigin();
    Change(sscTransformation);
}

// Registers the manager with the origin, so that Notification can clear the pointer when the
// origin is destroyed. The source is not a component and cannot be notified itself.
void TGLBaseSoundSource::WatchOrigin()
{
    if (origin_ == nullptr)
        return;
    if (TGLSoundManager* manager = Manager())
        origin_->FreeNotification(manager);
}

// The order and types of these writes must match ReadFromFiler step by step, as the values carry
// no names.
void TGLBaseSoundSource::WriteToFiler(TWriter& writer)
{
    writer.WriteInteger(0);
    writer.WriteInteger(priority_);
    writer.WriteFloat(volume_);
    writer.WriteFloat(minDistance_);
    writer.WriteFloat(maxDistance_);
    writer.WriteFloat(insideConeAngle_);
    writer.WriteFloat(outsideConeAngle_);
    writer.WriteFloat(coneOutsideVolume_);
    // The call to SoundLibrary refreshes the pointer before it is used. If the library cannot be
    // found, the remembered name is written, so the reference survives saving.
    writer.WriteString(SoundLibrary() != nullptr ? soundLibrary_->Name() : soundLibraryName_);
    writer.WriteString(soundName_);
    writer.WriteBoolean(mute_);
    writer.WriteBoolean(pause_);
    writer.WriteInteger(nbLoops_);
}

// Sets the fields directly, without the setters' limits or calls to the manager, and marks
// everything as changed at the end.
void TGLBaseSoundSource::ReadFromFiler(TReader& reader)
{
    reader.ReadInteger();
    priority_ = reader.ReadInteger();
    volume_ = static_cast<float>(reader.ReadFloat());
    minDistance_ = static_cast<float>(reader.ReadFloat());
    maxDistance_ = static_cast<float>(reader.ReadFloat());
    insideConeAngle_ = static_cast<float>(reader.ReadFloat());
    outsideConeAngle_ = static_cast<float>(reader.ReadFloat());
    coneOutsideVolume_ = static_cast<float>(reader.ReadFloat());
    soundLibraryName_ = reader.ReadString();
    // Dropping the old pointer forces SoundLibrary to search by the name just read.
    soundLibrary_ = nullptr;
    soundName_ = reader.ReadString();
    mute_ = reader.ReadBoolean();
    pause_ = reader.ReadBoolean();
    nbLoops_ = reader.ReadInteger();
    changes_ = TGLSoundSourceChanges{sscTransformation, sscSample, sscStatus};
}

// Whatever removes the source, be it the end of the sound, the manager stopping or the emitter,
// passes through here: the emitter forgets its pointer and the manager frees what it holds for the
// source.
TGLSoundSource::~TGLSoundSource()
{
    if (TGLBSoundEmitter* emitter = BehaviourToNotify())
        emitter->SourceGone(this);
    if (TGLSoundManager* manager = Manager())
        manager->ReleaseSource(this);
}

void TGLSoundSource::Publish(TPublisher& p)
{
    p.Property("Origin", &TGLSoundSource::Origin, &TGLSoundSource::SetOrigin);
}

TGLSoundSources::TGLSoundSources(TComponent* AOwner) : TCollection(TGLSoundSource::StaticClass()), owner_(AOwner) {}

// ---- TGLSoundManager ----

TGLSoundManager::TGLSoundManager(TComponent* AOwner)
    : TGLCadenceAbleComponent(AOwner), sources_(std::make_unique<TGLSoundSources>(this))
{}

// Virtual calls made from here no longer reach a derived class, so a manager with its own device
// must switch it off in its own destructor, as TGLSMWaveOut does.
TGLSoundManager::~TGLSoundManager()
{
    SetActive(false);
    SetListener(nullptr);
    SetCadencer(nullptr);
    sources_->Clear();
    // SetActive merely stores the flag while designing or loading, so the shared pointer is
    // checked here as well.
    if (ActiveManager() == this)
        ActiveManager() = nullptr;
}

void TGLSoundManager::Publish(TPublisher& p)
{
    using M = TGLSoundManager;
    p.Property("Active", &M::Active, &M::SetActive).Default(0);
    p.Property("MaxChannels", &M::MaxChannels, &M::SetMaxChannels).Default(8);
    p.Property("OutputFrequency", &M::OutputFrequency, &M::SetOutputFrequency).Default(44100);
    p.Property("Mute", &M::Mute, &M::SetMute).Default(0);
    p.Property("Pause", &M::Pause, &M::SetPause).Default(0);
    p.Property("MasterVolume", &M::MasterVolume, &M::SetMasterVolume);
    p.Property("Listener", &M::Listener, &M::SetListener);
    p.Property("Sources", &M::Sources, &M::SetSources);
    p.Property("UpdateFrequency", &M::UpdateFrequency, &M::SetUpdateFrequency).Stored(&M::StoreUpdateFrequency);
    p.Property("Cadencer", &M::Cadencer, &M::SetCadencer);
    p.Property("DistanceFactor", &M::DistanceFactor, &M::SetDistanceFactor).Stored(&M::StoreDistanceFactor);
    p.Property("RollOffFactor", &M::RollOffFactor, &M::SetRollOffFactor).Stored(&M::StoreRollOffFactor);
    // Saved by DefineProperties under "Doppler" instead.
    p.Property("DopplerFactor", &M::DopplerFactor, &M::SetDopplerFactor).Stored(false);
    p.Property("Environment", &M::Environment, &M::SetEnvironment).Default(seDefault);
}

void TGLSoundManager::DefineProperties(TFiler* filer)
{
    TGLCadenceAbleComponent::DefineProperties(filer);
    // Written only when the factor differs from 1. Reading sets the field without calling
    // ApplyListenerFactors.
    filer->DefineProperty(
        "Doppler", [this](TReader& reader) { dopplerFactor_ = static_cast<float>(reader.ReadFloat()); },
        [this](TWriter& writer) { writer.WriteFloat(dopplerFactor_); }, dopplerFactor_ != 1);
}

void TGLSoundManager::Loaded()
{
    TGLCadenceAbleComponent::Loaded();
    if (active_ && !ComponentState().Contains(csDesigning)) {
        // While loading, SetActive only noted the wish. The flag is reset first, since
        // SetActive(true) would otherwise see no change and never start the device.
        active_ = false;
        SetActive(true);
    }
}

// Clears each pointer to a component that is being destroyed. Several sources may share one
// origin, so the loop does not stop at the first match.
void TGLSoundManager::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove) {
        if (AComponent == static_cast<TComponent*>(listener_))
            listener_ = nullptr;
        if (AComponent == cadencer_)
            cadencer_ = nullptr;
        for (int i = 0; i < sources_->Count(); ++i)
            if (static_cast<TComponent*>(sources_->Items(i)->Origin()) == AComponent)
                sources_->Items(i)->SetOrigin(nullptr);
    }
    TGLCadenceAbleComponent::Notification(AComponent, Operation);
}

// While designing or loading only the flag is kept, and no device is touched. Otherwise switching
// on first stops the manager active until then; if ActivateDevice fails, this one stays inactive
// and no manager is active at all.
void TGLSoundManager::SetActive(bool value)
{
    if (ComponentState().Contains(csDesigning) || ComponentState().Contains(csLoading)) {
        active_ = value;
        return;
    }
    if (value == active_)
        return;
    if (value) {
        if (ActiveManager() != nullptr)
            ActiveManager()->SetActive(false);
        if (ActivateDevice()) {
            active_ = true;
            ActiveManager() = this;
        }
        return;
    }
    // Run on both the normal and the failing path, so an exception from the device cannot leave a
    // stopped manager marked as active. The exception is then passed on.
    auto deactivated = [this] {
        active_ = false;
        if (ActiveManager() == this)
            ActiveManager() = nullptr;
    };
    try {
        // Sources go before the device, because releasing them may still need it.
        StopAllSources();
        DeactivateDevice();
    } catch (...) {
        deactivated();
        throw;
    }
    deactivated();
}

void TGLSoundManager::SetMute(bool value)
{
    if (value == mute_)
        return;
    if (value) {
        // The flag is set only if the device agreed, so Mute tells what really happened.
        if (MuteDevice())
            mute_ = true;
    } else {
        UnMuteDevice();
        mute_ = false;
    }
}

void TGLSoundManager::SetPause(bool value)
{
    if (value == pause_)
        return;
    if (value) {
        if (PauseDevice())
            pause_ = true;
    } else {
        UnPauseDevice();
        pause_ = false;
    }
}

// Mutes through SetSourceMute and leaves each source's own Mute alone. With source A muted by
// itself and B not, only B is muted here and only B is restored by UnMuteDevice, so A stays silent
// afterwards.
bool TGLSoundManager::MuteDevice()
{
    for (int i = 0; i < sources_->Count(); ++i)
        if (!sources_->Items(i)->Mute())
            SetSourceMute(sources_->Items(i), true);
    return true;
}

void TGLSoundManager::UnMuteDevice()
{
    for (int i = 0; i < sources_->Count(); ++i)
        if (!sources_->Items(i)->Mute())
            SetSourceMute(sources_->Items(i), false);
}

// Follows the same scheme as MuteDevice: sources paused on their own are skipped here and in
// UnPauseDevice, and so remain paused.
bool TGLSoundManager::PauseDevice()
{
    for (int i = 0; i < sources_->Count(); ++i)
        if (!sources_->Items(i)->Pause())
            SetSourcePause(sources_->Items(i), true);
    return true;
}

void TGLSoundManager::UnPauseDevice()
{
    for (int i = 0; i < sources_->Count(); ++i)
        if (!sources_->Items(i)->Pause())
            SetSourcePause(sources_->Items(i), false);
}

void TGLSoundManager::ReleaseSource(TGLBaseSoundSource*) {}

// The base has no device to inform and just marks the changes as handled.
void TGLSoundManager::ApplySourceChanges(TGLBaseSoundSource* aSource)
{
    aSource->SetChanges(TGLSoundSourceChanges());
}

void TGLSoundManager::SetSourceMute(TGLBaseSoundSource*, bool) {}

void TGLSoundManager::SetSourcePause(TGLBaseSoundSource*, bool) {}

void TGLSoundManager::UpdateSources()
{
    for (int i = sources_->Count(); i-- > 0;) {
        // Applying changes may delete sources, possibly more than the current one, so the index is
        // checked again before use.
        if (i < sources_->Count())
            ApplySourceChanges(sources_->Items(i));
    }
}

void TGLSoundManager::StopAllSources()
{
    // Backwards, so that deleting does not shift the entries still to be visited.
    for (int i = sources_->Count(); i-- > 0;)
        sources_->Delete(i);
}

// Limits updates to the chosen rate. With UpdateFrequency 10 and the last update at 2.0, a call at
// 2.05 does nothing, and one at 2.15 updates with a delta of 0.15.
void TGLSoundManager::DoProgress(const TProgressTimes& progressTime)
{
    if (!active_)
        return;
    const float d = static_cast<float>(progressTime.newTime) - lastUpdateTime_;
    if (d <= 1 / updateFrequency_)
        return;
    lastDeltaTime_ = d;
    lastUpdateTime_ = static_cast<float>(progressTime.newTime);
    UpdateSources();
}

void TGLSoundManager::GetListenerState(TVector& position, TVector& velocity, TVector& direction, TVector& up)
{
    if (listener_ == nullptr) {
        position = TVector{0, 0, 0, 1};
        velocity = TVector{0, 0, 0, 0};
        direction = TVector{0, 0, 1, 0};
        up = TVector{0, 1, 0, 0};
        return;
    }
    position = listener_->AbsolutePosition();
    // The test keeps a zero delta out of the division.
    if (lastDeltaTime_ != 0)
        velocity = VectorScale(VectorSubtract(position, lastListenerPosition_), 1 / lastDeltaTime_);
    lastListenerPosition_ = position;
    auto* camera = dynamic_cast<TGLCamera*>(listener_);
    if (camera != nullptr && camera->TargetObject() != nullptr) {
        direction = VectorNormalize(camera->AbsoluteVectorToTarget());
        // Makes up perpendicular to the view direction: for direction (0,0,1) and a leaning up of
        // (0,1,1), the first product is (-1,0,0) and the second (0,1,0).
        up = VectorCrossProduct(VectorCrossProduct(direction, camera->AbsoluteUp()), direction);
    } else {
        direction = listener_->AbsoluteDirection();
        up = listener_->AbsoluteUp();
    }
}

void TGLSoundManager::SetMaxChannels(int32_t value)
{
    if (value != maxChannels_)
        maxChannels_ = std::max(value, 1);
}

void TGLSoundManager::SetOutputFrequency(int32_t value)
{
    if (value != outputFrequency_)
        outputFrequency_ = std::max(value, 11025);
}

void TGLSoundManager::SetMasterVolume(float value)
{
    // Applied on every call, even when the value is the same as before.
    masterVolume_ = Clamped(value, 0, 1);
    ApplyMasterVolume();
}

void TGLSoundManager::SetListener(TGLBaseSceneObject* value)
{
    if (value == listener_)
        return;
    // The old listener's registration is taken back before the new one is made, so only the
    // current listener reports its destruction.
    if (listener_)
        listener_->RemoveFreeNotification(this);
    listener_ = value;
    if (listener_)
        listener_->FreeNotification(this);
}

void TGLSoundManager::SetUpdateFrequency(float value)
{
    // The lower limit of 1 also keeps DoProgress from dividing by zero.
    updateFrequency_ = Clamped(value, 1, 60);
}

void TGLSoundManager::SetCadencer(TGLCadencer* value)
{
    if (value == cadencer_)
        return;
    // Subscribing links the two for free notification both ways.
    if (cadencer_)
        cadencer_->UnSubscribe(this);
    cadencer_ = value;
    if (cadencer_)
        cadencer_->Subscribe(this);
}

void TGLSoundManager::SetDistanceFactor(float value)
{
    // Zero and negative factors fall back to the neutral 1 instead of being clamped to a small
    // value.
    distanceFactor_ = value <= 0 ? 1 : value;
    ApplyListenerFactors();
}

void TGLSoundManager::SetRollOffFactor(float value)
{
    rollOffFactor_ = value <= 0 ? 1 : value;
    ApplyListenerFactors();
}

void TGLSoundManager::SetDopplerFactor(float value)
{
    dopplerFactor_ = Clamped(value, 0, 10);
    ApplyListenerFactors();
}

void TGLSoundManager::SetEnvironment(TGLSoundEnvironment value)
{
    if (value == environment_)
        return;
    environment_ = value;
    ApplyEnvironment();
}

// ---- TGLSMWaveOut ----

TGLSMWaveOut::TGLSMWaveOut(TComponent* AOwner) : TGLSoundManager(AOwner)
{
    // Must agree with the default given in Publish, since a value equal to the default is not
    // stored.
    SetMaxChannels(4);
}

TGLSMWaveOut::~TGLSMWaveOut()
{
    // The device layer is this class's: switch off and let go of the voices while it still exists.
    SetActive(false);
    // SetActive returns early on a manager that is not active, so voices still held by sources are
    // released directly too.
    DeactivateDevice();
}

void TGLSMWaveOut::Publish(TPublisher& p)
{
    p.Property("MaxChannels", &TGLSMWaveOut::MaxChannels, &TGLSMWaveOut::SetMaxChannels).Default(4);
}

// ManagerTag holds the voice, with 0 for none. Resetting it makes a second call harmless, which
// matters because DeactivateDevice and the source's destructor may both come here.
void TGLSMWaveOut::ReleaseSource(TGLBaseSoundSource* aSource)
{
    if (aSource->ManagerTag != 0) {
        AudioFreeVoice(aSource->ManagerTag);
        aSource->ManagerTag = 0;
    }
}

void TGLSMWaveOut::ApplySourceChanges(TGLBaseSoundSource*)
{
    // A pass always covers the whole list, so which source has changed makes no difference.
    Pass();
}

void TGLSMWaveOut::UpdateSources()
{
    Pass();
}

void TGLSMWaveOut::DeactivateDevice()
{
    for (int i = Sources()->Count(); i-- > 0;)
        ReleaseSource(Sources()->Items(i));
}

// Works in three steps: count the voices still sounding, delete the sources whose voice has
// finished, then give a voice to each source without one. Sources that cannot be played are
// deleted, which also tells their emitters.
void TGLSMWaveOut::Pass()
{
    TGLSoundSources* sources = Sources();
    int playing = 0;
    for (int i = 0; i < sources->Count(); ++i)
        if (sources->Items(i)->ManagerTag != 0 && !AudioVoiceFinished(sources->Items(i)->ManagerTag))
            ++playing;
    for (int i = sources->Count(); i-- > 0;) {
        TGLSoundSource* source = sources->Items(i);
        if (source->ManagerTag != 0 && AudioVoiceFinished(source->ManagerTag))
            sources->Delete(i);
    }
    // Runs from the newest source to the oldest, so new sources win free channels first. With
    // MaxChannels 4, three voices sounding and two new sources, the newer one starts and the older
    // one is deleted rather than queued.
    for (int i = sources->Count(); i-- > 0;) {
        if (i >= sources->Count())
            continue;
        TGLSoundSource* source = sources->Items(i);
        if (source->ManagerTag != 0)
            continue;
        // With no channel free the sample counts as missing, so the source takes the same way out
        // as one without data.
        TGLSoundSample* sample = playing < MaxChannels() ? source->Sample() : nullptr;
        TGLSoundFile* data = sample != nullptr ? sample->Data() : nullptr;
        // A sample without PCM (MP3, MIDI) plays nothing here.
        if (data == nullptr || data->PCMLength() <= 0) {
            sources->Delete(i);
            continue;
        }
        // The unsigned cast turns -1 into 4294967295, so a negative count repeats practically
        // without end, while 0 and 1 both play once.
        const uint32_t loops =
            static_cast<uint32_t>(source->NbLoops()) >= 2 ? static_cast<uint32_t>(source->NbLoops()) : 1;
        const TGLSoundSampling* sampling = data->Sampling();
        try {
            source->ManagerTag =
                AudioCreateStaticVoice(data->PCMBytes(), static_cast<size_t>(sample->LengthInBytes()),
                                       sampling->Frequency, sampling->BitsPerSample, sampling->NbChannels, loops);
        } catch (const EAudioOutputError& e) {
            // Removed before the failure is reported, so that the next pass does not try the same
            // source again.
            sources->Delete(i);
            Assert(false, e.Message());
        }
        ++playing;
    }
}

// ---- TGLBSoundEmitter ----

TGLBSoundEmitter::TGLBSoundEmitter() : source_(std::make_unique<TGLBaseSoundSource>(nullptr)) {}

TGLBSoundEmitter::~TGLBSoundEmitter()
{
    // The pointer must stay set during the delete: the source's destructor calls SourceGone, which
    // asserts that it still names that source.
    delete playingSource_;
    playingSource_ = nullptr;
}

void TGLBSoundEmitter::Publish(TPublisher& p)
{
    p.Property("Source", &TGLBSoundEmitter::Source, &TGLBSoundEmitter::SetSource);
    p.Property("Playing", &TGLBSoundEmitter::Playing, &TGLBSoundEmitter::SetPlaying).Default(0);
}

void TGLBSoundEmitter::Assign(TPersistent* source)
{
    // Copies only the template; a sound that is playing on either emitter is not affected.
    if (auto* emitter = dynamic_cast<TGLBSoundEmitter*>(source))
        source_->Assign(emitter->source_.get());
    TGLBehaviour::Assign(source);
}

void TGLBSoundEmitter::WriteToFiler(TWriter& writer)
{
    TGLBehaviour::WriteToFiler(writer);
    writer.WriteInteger(0);
    source_->WriteToFiler(writer);
    writer.WriteBoolean(Playing());
}

void TGLBSoundEmitter::ReadFromFiler(TReader& reader)
{
    TGLBehaviour::ReadFromFiler(reader);
    reader.ReadInteger();
    source_->ReadFromFiler(reader);
    // Only noted here; Loaded starts the sound once reading is complete.
    playing_ = reader.ReadBoolean();
}

void TGLBSoundEmitter::Loaded()
{
    TGLBehaviour::Loaded();
    if (!Designing())
        SetPlaying(playing_);
}

bool TGLBSoundEmitter::Designing() const
{
    TGLBaseSceneObject* object = GetOwnerObject();
    return object != nullptr && object->ComponentState().Contains(csDesigning);
}

// While designing this is the stored wish, at run time whether a source exists. It therefore turns
// false by itself when the manager deletes a finished source.
bool TGLBSoundEmitter::Playing() const
{
    return Designing() ? playing_ : playingSource_ != nullptr;
}

// Starting copies the template into a new source in the active manager; stopping deletes that
// source. Without an active manager the call has no effect.
void TGLBSoundEmitter::SetPlaying(bool value)
{
    if (Designing()) {
        playing_ = value;
        return;
    }
    TGLSoundManager* manager = ActiveSoundManager();
    if (manager == nullptr) {
        if (vVerboseGLSMErrors)
            ShowMessage("No Active Sound Manager.\r\nMake sure manager is created before emitter");
        return;
    }
    // Starting twice must not add a second source, as only one pointer is kept.
    if (value == Playing())
        return;
    if (value) {
        TGLSoundSource* started = manager->Sources()->Add();
        // Set before the source is handed over, so that the emitter hears of its end however early
        // it comes.
        started->SetBehaviourToNotify(this);
        started->Assign(source_.get());
        // Comes after Assign, which would overwrite the origin with the template's; the sound thus
        // follows the emitter's own object.
        started->SetOrigin(GetOwnerObject());
        playingSource_ = started;
    } else {
        delete playingSource_;
        playingSource_ = nullptr;
    }
}

// Called from the source's destructor. Only the pointer is cleared, since the source is already
// being destroyed and must not be deleted again.
void TGLBSoundEmitter::SourceGone(TGLBaseSoundSource* aSource)
{
    Assert(playingSource_ == aSource);
    playingSource_ = nullptr;
}

// Returns the emitter already among the behaviours, or adds one, so repeated calls yield the same
// emitter.
TGLBSoundEmitter* GetOrCreateSoundEmitter(TGLBehaviours* behaviours)
{
    return static_cast<TGLBSoundEmitter*>(behaviours->GetOrCreate(XCollectionItemClassOf<TGLBSoundEmitter>()));
}

TGLBSoundEmitter* GetOrCreateSoundEmitter(TGLBaseSceneObject* obj)
{
    return GetOrCreateSoundEmitter(obj->Behaviours());
}

// ---- Unit start-up ----

void GLSoundInitialization()
{
    RegisterClasses({TGLSoundLibrary::StaticClass(), TGLSMWaveOut::StaticClass()});
    RegisterXCollectionItemClass(XCollectionItemClassOf<TGLBSoundEmitter>());
    // The test keeps a repeated call from replacing a list that already holds libraries.
    if (SoundLibraries() == nullptr)
        SoundLibraries() = new std::vector<TGLSoundLibrary*>;
}

void GLSoundFinalization()
{
    // The manager stops first, while the library list still exists for the sources being removed.
    if (ActiveManager() != nullptr)
        ActiveManager()->SetActive(false);
    delete SoundLibraries();
    // Libraries destroyed after this point see null and skip removing themselves.
    SoundLibraries() = nullptr;
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TGLBSoundEmitter>());
    UnRegisterClass(TGLSMWaveOut::StaticClass());
    UnRegisterClass(TGLSoundLibrary::StaticClass());
}

} // namespace vx
