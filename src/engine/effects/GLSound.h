// Sound in a world: sound libraries hold named samples; a sound manager plays sound sources, keeps one manager
// active in the whole process, throttles the updates of its sources on the cadencer's clock, tracks the listener
// object and forwards mute, pause, volume, 3D factors and environment to its device layer, the virtual methods
// that a concrete manager (the world's sound engine, the wave-out manager here) overrides. A sound emitter
// behaviour plays a source from its scene object.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/VectorTypes.h"
#include "engine/effects/GLSoundFileObjects.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TGLBaseSceneObject;
class TGLBSoundEmitter;
class TGLCadencer;
class TGLSoundManager;

// Whether an emitter started without an active manager says so.
extern bool vVerboseGLSMErrors;

// ---- Samples and libraries ----

// A named sound of a library, with the sound file it holds (nil when empty). The file is stored in component
// streams as the binary property "BinData": its class name behind a 4-byte length, then the file's own bytes.
class TGLSoundSample : public TCollectionItem {
    VX_CLASS(TGLSoundSample, TCollectionItem)
public:
    explicit TGLSoundSample(TCollection* collection) : TCollectionItem(collection) {}
    ~TGLSoundSample() override;
    static void Publish(TPublisher& p);

    // Copies the name and a copy of the data.
    void Assign(TPersistent* source) override;
    // "name (empty)", or the name with its sampling and length.
    std::string GetDisplayName() const override;

    // The class is found by the extension; an unknown one leaves the sample empty. The name becomes the file's
    // name without its folder. A file that fails to load leaves the sample empty and raises.
    void LoadFromFile(const std::string& fileName);
    void PlayOnWaveOut();
    TGLSoundSampling* Sampling() const { return data_ ? data_->Sampling() : nullptr; }
    int64_t LengthInBytes() const { return data_ ? data_->PCMLength() : 0; }
    int64_t LengthInSamples() const { return data_ ? data_->LengthInSamples() : 0; }
    float LengthInSec() const { return data_ ? data_->LengthInSec() : 0.0f; }

    const std::string& Name() const { return name_; }
    void SetName(const std::string& value) { name_ = value; }
    TGLSoundFile* Data() const { return data_.get(); }
    // Keeps a copy of value; nil empties the sample.
    void SetData(TGLSoundFile* value);
    // Free for a sound engine's use.
    int32_t ManagerTag = 0;

    virtual void ReadBinData(TStream& stream);
    virtual void WriteBinData(TStream& stream);

protected:
    void DefineProperties(TFiler* filer) override;

private:
    std::string name_;
    std::unique_ptr<TGLSoundFile> data_;
};

class TGLSoundSamples : public TCollection {
    VX_CLASS(TGLSoundSamples, TCollection)
public:
    explicit TGLSoundSamples(TComponent* AOwner);
    TPersistent* GetOwner() const override { return owner_; }

    TGLSoundSample* Add() { return static_cast<TGLSoundSample*>(TCollection::Add()); }
    TGLSoundSample* Items(int index) const { return static_cast<TGLSoundSample*>(TCollection::Items(index)); }
    // Copies value into the sample at index; the collection keeps its item object.
    void SetItems(int index, TGLSoundSample* value) { Items(index)->Assign(value); }
    TGLSoundSample* FindItemID(int ID) const { return static_cast<TGLSoundSample*>(TCollection::FindItemID(ID)); }
    // The first sample of that name ignoring case; nil when none is.
    TGLSoundSample* GetByName(const std::string& aName) const;
    // A new sample loaded from the file, named sampleName when that is not empty.
    TGLSoundSample* AddFile(const std::string& fileName, const std::string& sampleName = {});

private:
    TComponent* owner_;
};

class TGLSoundLibrary : public TComponent {
    VX_CLASS(TGLSoundLibrary, TComponent)
public:
    explicit TGLSoundLibrary(TComponent* AOwner);
    ~TGLSoundLibrary() override;
    static void Publish(TPublisher& p);

    TGLSoundSamples* Samples() const { return samples_.get(); }
    void SetSamples(TGLSoundSamples* value) { samples_->Assign(value); }

private:
    std::unique_ptr<TGLSoundSamples> samples_;
};

// The first library, in creation order, whose Name is exactly aName; nil when none is.
TGLSoundLibrary* GetSoundLibraryByName(const std::string& aName);

// ---- Sources ----

enum TGLSoundSourceChange { sscTransformation, sscSample, sscStatus };
VX_ENUM_TYPE(TGLSoundSourceChange, "sscTransformation", "sscSample", "sscStatus")
using TGLSoundSourceChanges = TSet<TGLSoundSourceChange>;
VX_SET_TYPE(TGLSoundSourceChanges, TGLSoundSourceChange)

// A sample of a library with its playing parameters. Changes are recorded for the manager's device layer.
class TGLBaseSoundSource : public TCollectionItem {
    VX_CLASS(TGLBaseSoundSource, TCollectionItem)
public:
    explicit TGLBaseSoundSource(TCollection* collection);
    ~TGLBaseSoundSource() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* source) override;
    std::string GetDisplayName() const override { return soundName_; }

    // The library; a stored name is looked up the first time and again once the library found is gone.
    TGLSoundLibrary* SoundLibrary();
    void SetSoundLibrary(TGLSoundLibrary* value);
    const std::string& SoundLibraryName() const { return soundLibraryName_; }
    const std::string& SoundName() const { return soundName_; }
    void SetSoundName(const std::string& value);
    // The sample named SoundName in the library (ignoring case); nil without a library.
    TGLSoundSample* Sample();
    float Volume() const { return volume_; }
    // Limited to 0..1.
    void SetVolume(float value);
    int32_t NbLoops() const { return nbLoops_; }
    void SetNbLoops(int32_t value);
    bool Mute() const { return mute_; }
    // The owning manager is asked to mute or restore the source.
    void SetMute(bool value);
    bool Pause() const { return pause_; }
    void SetPause(bool value);
    int32_t Priority() const { return priority_; }
    void SetPriority(int32_t value);
    float MinDistance() const { return minDistance_; }
    // Negative values become 0.
    void SetMinDistance(float value);
    float MaxDistance() const { return maxDistance_; }
    void SetMaxDistance(float value);
    float InsideConeAngle() const { return insideConeAngle_; }
    // Limited to 0..360.
    void SetInsideConeAngle(float value);
    float OutsideConeAngle() const { return outsideConeAngle_; }
    void SetOutsideConeAngle(float value);
    float ConeOutsideVolume() const { return coneOutsideVolume_; }
    // Limited to 0..1.
    void SetConeOutsideVolume(float value);
    // -1: the sample's own rate.
    int32_t Frequency() const { return frequency_; }
    void SetFrequency(int32_t value);
    TGLBaseSceneObject* Origin() const { return origin_; }
    void SetOrigin(TGLBaseSceneObject* value);

    TGLSoundSourceChanges Changes() const { return changes_; }
    void SetChanges(TGLSoundSourceChanges value) { changes_ = value; }
    // Free for the manager's device layer; never a pointer.
    int32_t ManagerTag = 0;

    // The emitter told when the source goes.
    TGLBSoundEmitter* BehaviourToNotify() const { return behaviourToNotify_; }
    void SetBehaviourToNotify(TGLBSoundEmitter* value) { behaviourToNotify_ = value; }
    // The record an emitter stores its source in.
    void WriteToFiler(TWriter& writer);
    void ReadFromFiler(TReader& reader);

protected:
    // The manager owning the collection, when the source is in one.
    TGLSoundManager* Manager() const;

private:
    void Change(TGLSoundSourceChange change) { changes_.Include(change); }
    // The owning manager hears of the origin's freeing.
    void WatchOrigin();

    TGLBSoundEmitter* behaviourToNotify_ = nullptr;
    TGLBaseSceneObject* origin_ = nullptr;
    int32_t priority_ = 0;
    float volume_ = 1;
    float minDistance_ = 1;
    float maxDistance_ = 100;
    float insideConeAngle_ = 360;
    float outsideConeAngle_ = 360;
    float coneOutsideVolume_ = 0;
    std::string soundLibraryName_;
    TGLSoundLibrary* soundLibrary_ = nullptr;
    std::string soundName_;
    bool mute_ = false;
    bool pause_ = false;
    TGLSoundSourceChanges changes_;
    int32_t nbLoops_ = 1;
    int32_t frequency_ = -1;
};

// A source that publishes the object its sound comes from.
class TGLSoundSource : public TGLBaseSoundSource {
    VX_CLASS(TGLSoundSource, TGLBaseSoundSource)
public:
    explicit TGLSoundSource(TCollection* collection) : TGLBaseSoundSource(collection) {}
    // The emitter that started it hears of it, then the owning manager releases it.
    ~TGLSoundSource() override;
    static void Publish(TPublisher& p);
};

class TGLSoundSources : public TCollection {
    VX_CLASS(TGLSoundSources, TCollection)
public:
    explicit TGLSoundSources(TComponent* AOwner);
    TPersistent* GetOwner() const override { return owner_; }

    TGLSoundSource* Add() { return static_cast<TGLSoundSource*>(TCollection::Add()); }
    TGLSoundSource* Items(int index) const { return static_cast<TGLSoundSource*>(TCollection::Items(index)); }
    // Copies value into the source at index; the collection keeps its item object.
    void SetItems(int index, TGLSoundSource* value) { Items(index)->Assign(value); }

private:
    TComponent* owner_;
};

// ---- Managers ----

enum TGLSoundEnvironment {
    seDefault,
    sePaddedCell,
    seRoom,
    seBathroom,
    seLivingRoom,
    seStoneroom,
    seAuditorium,
    seConcertHall,
    seCave,
    seArena,
    seHangar,
    seCarpetedHallway,
    seHallway,
    seStoneCorridor,
    seAlley,
    seForest,
    seCity,
    seMountains,
    seQuarry,
    sePlain,
    seParkingLot,
    seSewerPipe,
    seUnderWater,
    seDrugged,
    seDizzy,
    sePsychotic
};
VX_ENUM_TYPE(TGLSoundEnvironment, "seDefault", "sePaddedCell", "seRoom", "seBathroom", "seLivingRoom", "seStoneroom",
             "seAuditorium", "seConcertHall", "seCave", "seArena", "seHangar", "seCarpetedHallway", "seHallway",
             "seStoneCorridor", "seAlley", "seForest", "seCity", "seMountains", "seQuarry", "sePlain", "seParkingLot",
             "seSewerPipe", "seUnderWater", "seDrugged", "seDizzy", "sePsychotic")

class TGLSoundManager : public TGLCadenceAbleComponent {
    VX_CLASS(TGLSoundManager, TGLCadenceAbleComponent)
public:
    explicit TGLSoundManager(TComponent* AOwner);
    ~TGLSoundManager() override;
    static void Publish(TPublisher& p);

    // Deletes every source, last first.
    void StopAllSources();
    // Where the listener is and how it moves and looks, for the device layer's updates: its absolute position,
    // its velocity since the last update (velocity is left as passed when no time passed between the last two),
    // and its direction and up vector (a camera with a target looks at it). Without a listener: the origin,
    // still, looking along +Z with +Y up.
    void GetListenerState(TVector& position, TVector& velocity, TVector& direction, TVector& up);
    // Nothing unless Active; an update at most UpdateFrequency times a second of the cadencer's time.
    void DoProgress(const TProgressTimes& progressTime) override;

    // The device layer, nothing here.
    virtual void ReleaseSource(TGLBaseSoundSource* aSource);
    // Here: the pending changes are cleared.
    virtual void ApplySourceChanges(TGLBaseSoundSource* aSource);
    virtual void SetSourceMute(TGLBaseSoundSource* aSource, bool mute);
    virtual void SetSourcePause(TGLBaseSoundSource* aSource, bool pause);
    // ApplySourceChanges for every source, last first.
    virtual void UpdateSources();
    virtual float CPUUsagePercent() { return -1; }
    virtual bool EAXSupported() { return false; }

    bool Active() const { return active_; }
    // Activating deactivates the active manager first and makes this one the active manager only when its
    // device answers; deactivating stops every source and the device.
    void SetActive(bool value);
    bool Mute() const { return mute_; }
    void SetMute(bool value);
    bool Pause() const { return pause_; }
    void SetPause(bool value);
    int32_t MaxChannels() const { return maxChannels_; }
    // Values below 1 become 1.
    void SetMaxChannels(int32_t value);
    int32_t OutputFrequency() const { return outputFrequency_; }
    // Values below 11025 become 11025.
    void SetOutputFrequency(int32_t value);
    float MasterVolume() const { return masterVolume_; }
    // Limited to 0..1.
    void SetMasterVolume(float value);
    TGLBaseSceneObject* Listener() const { return listener_; }
    void SetListener(TGLBaseSceneObject* value);
    TGLSoundSources* Sources() const { return sources_.get(); }
    void SetSources(TGLSoundSources* value) { sources_->Assign(value); }
    float UpdateFrequency() const { return updateFrequency_; }
    // Limited to 1..60.
    void SetUpdateFrequency(float value);
    TGLCadencer* Cadencer() const { return cadencer_; }
    void SetCadencer(TGLCadencer* value);
    float DistanceFactor() const { return distanceFactor_; }
    // Values <= 0 become 1.
    void SetDistanceFactor(float value);
    float RollOffFactor() const { return rollOffFactor_; }
    void SetRollOffFactor(float value);
    float DopplerFactor() const { return dopplerFactor_; }
    // Limited to 0..10.
    void SetDopplerFactor(float value);
    TGLSoundEnvironment Environment() const { return environment_; }
    void SetEnvironment(TGLSoundEnvironment value);

protected:
    void DefineProperties(TFiler* filer) override;
    void Loaded() override;
    // Also clears the Origin of every source whose object goes.
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // The device layer's switches; the base answers as a device that always takes them.
    virtual bool ActivateDevice() { return true; }
    virtual void DeactivateDevice() { StopAllSources(); }
    virtual bool MuteDevice();
    virtual void UnMuteDevice();
    virtual bool PauseDevice();
    virtual void UnPauseDevice();
    virtual void ApplyMasterVolume() {}
    virtual void ApplyListenerFactors() {}
    virtual void ApplyEnvironment() {}

    // Sets the fields without calling the device layer (for a manager restoring its defaults).
    void SetMuteField(bool value) { mute_ = value; }
    void SetPauseField(bool value) { pause_ = value; }

private:
    bool StoreUpdateFrequency() const { return updateFrequency_ != 10; }
    bool StoreDistanceFactor() const { return distanceFactor_ != 1; }
    bool StoreRollOffFactor() const { return rollOffFactor_ != 1; }

    bool active_ = false;
    bool mute_ = false;
    bool pause_ = false;
    float masterVolume_ = 1;
    TGLBaseSceneObject* listener_ = nullptr;
    std::unique_ptr<TGLSoundSources> sources_;
    int32_t maxChannels_ = 8;
    int32_t outputFrequency_ = 44100;
    float updateFrequency_ = 10;
    float distanceFactor_ = 1;
    float rollOffFactor_ = 1;
    float dopplerFactor_ = 1;
    TGLSoundEnvironment environment_ = seDefault;
    float lastUpdateTime_ = -1.0e30f;
    float lastDeltaTime_ = 0;
    TVector lastListenerPosition_{0, 0, 0, 0};
    TGLCadencer* cadencer_ = nullptr;
};

// The one active manager of the process, or nil.
TGLSoundManager* ActiveSoundManager();

// Plays samples on the default output without 3D: each source plays its sample's PCM NbLoops times, one voice a
// source, at most MaxChannels at once; sources beyond that, or without PCM, are deleted at the next pass, and so
// are those that have ended.
class TGLSMWaveOut : public TGLSoundManager {
    VX_CLASS(TGLSMWaveOut, TGLSoundManager)
public:
    explicit TGLSMWaveOut(TComponent* AOwner);
    ~TGLSMWaveOut() override;
    static void Publish(TPublisher& p);

    void ReleaseSource(TGLBaseSoundSource* aSource) override;
    // One pass over every source, whichever is given. A failing device call deletes its source and raises its
    // error code.
    void ApplySourceChanges(TGLBaseSoundSource* aSource) override;
    // The pass, once.
    void UpdateSources() override;

protected:
    bool ActivateDevice() override { return true; }
    void DeactivateDevice() override;

private:
    void Pass();
};

// Plays its Source from its scene object while Playing.
class TGLBSoundEmitter : public TGLBehaviour {
    VX_XCOLLECTION_ITEM(TGLBSoundEmitter, TGLBehaviour)
public:
    TGLBSoundEmitter();
    ~TGLBSoundEmitter() override;
    static void Publish(TPublisher& p);

    static std::string FriendlyName() { return "Sound Emitter"; }
    static std::string FriendlyDescription() { return "A simple sound emitter behaviour"; }
    static bool UniqueItem() { return false; }

    void Assign(TPersistent* source) override;
    // Integer 0 (version), the source record, then the playing flag.
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    // A stored playing emitter starts.
    void Loaded() override;
    void DoProgress(const TProgressTimes&) override {}

    // The template the played sources are copied from.
    TGLBaseSoundSource* Source() const { return source_.get(); }
    void SetSource(TGLBaseSoundSource* value) { source_->Assign(value); }
    // Whether a source plays (the stored flag while designing).
    bool Playing() const;
    // Starting adds a copy of the template to the active manager; stopping frees it. Without an active manager:
    // only a message, when vVerboseGLSMErrors.
    void SetPlaying(bool value);
    TGLSoundSource* PlayingSource() const { return playingSource_; }
    // The playing source tells it is going.
    void SourceGone(TGLBaseSoundSource* aSource);

private:
    bool Designing() const;

    std::unique_ptr<TGLBaseSoundSource> source_;
    TGLSoundSource* playingSource_ = nullptr;
    bool playing_ = false;
};

TGLBSoundEmitter* GetOrCreateSoundEmitter(TGLBehaviours* behaviours);
TGLBSoundEmitter* GetOrCreateSoundEmitter(TGLBaseSceneObject* obj);

} // namespace vx
