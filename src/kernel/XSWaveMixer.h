// The sound engine's mixer and its channels, over our audio output. A mixer opens the output device and keeps the
// buffers that play on it, its 3-D listener, master volume and mute; a channel loads one sound (a wave file, an MP3
// or a standard MIDI / RMI file, from a file or from memory) and plays it as one buffer, named after the sound, on
// one output voice, placed by its 3-D buffer. Vectors given to the mixer are left-handed (x right, y up, z into
// the screen); volumes and the cone's outside volume are whole percentages, cone angles degrees.
//
// Nothing here raises on a bad sound or a missing device: the failure goes to the process-wide error hook and the
// mixer stays closed, or the channel does not play. A buffer's end and a lost device reach the mixer's events as
// calls posted to the main loop; a freed buffer or mixer takes its pending calls with it.
#pragma once

#include "engine/base/VectorTypes.h"
#include "rtl/Classes.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct mpg123_handle_struct;

namespace vx {

class TMainLoop;
class TXSChannel;
class TXSWaveMixer;

VX_EVENT_TYPE(TXSErrorEvent, void(TObject* Sender, const std::string& Text))
// The one error hook of the mixer and its channels; unset at start, main thread.
extern TXSErrorEvent vXSErrorHook;
// Calls vXSErrorHook when set; otherwise the report is dropped.
void XSReportError(TObject* sender, const std::string& text);

// What the open device offers: its output frequency and how many voices it mixes.
struct TXSSoundCaps {
    int32_t OutputFrequency = 0;
    int32_t MaxBuffers = 0;
};

// A sound playing on the mixer: one output voice, made by the channel that plays it, kept by the mixer.
class TXSSoundBuffer : public TObject {
    VX_CLASS(TXSSoundBuffer, TObject)
public:
    ~TXSSoundBuffer() override;

    const std::string& Name() const { return name_; }
    TXSWaveMixer* Mixer() const { return mixer_; }
    TXSChannel* Channel() const { return channel_; }
    // Until the voice has played to its end.
    bool Playing() const;

private:
    friend class TXSWaveMixer;
    friend class TXSChannel;
    TXSSoundBuffer(TXSWaveMixer* mixer, TXSChannel* channel, std::string name, int32_t voice);

    // Frees the voice; no end is posted afterwards.
    void ReleaseVoice();

    TXSWaveMixer* mixer_;
    TXSChannel* channel_;
    std::string name_;
    int32_t voice_;
    // Set on the pumping thread when the voice's end has been posted.
    std::atomic<bool> endPosted_{false};
};

// The mixer's listener. Setters apply at once, or, while Deferred, together at CommitDeferredSettings.
class TXS3DListener : public TObject {
    VX_CLASS(TXS3DListener, TObject)
public:
    explicit TXS3DListener(TXSWaveMixer* mixer) : mixer_(mixer) {}

    const TAffineVector& Position() const { return position_; }
    void SetPosition(const TAffineVector& value);
    const TAffineVector& Velocity() const { return velocity_; }
    void SetVelocity(const TAffineVector& value);
    const TAffineVector& OrientFront() const { return front_; }
    void SetOrientFront(const TAffineVector& value);
    const TAffineVector& OrientTop() const { return top_; }
    void SetOrientTop(const TAffineVector& value);
    // World units to metres: sound travels 343.3 / DistanceFactor units a second.
    float DistanceFactor() const { return distanceFactor_; }
    void SetDistanceFactor(float value);
    // How fast sound fades with distance, for every buffer.
    float RollOffFactor() const { return rollOffFactor_; }
    void SetRollOffFactor(float value);
    float DopplerFactor() const { return dopplerFactor_; }
    void SetDopplerFactor(float value);
    bool Deferred() const { return deferred_; }
    void SetDeferred(bool value) { deferred_ = value; }
    void CommitDeferredSettings();

private:
    friend class TXSWaveMixer;
    void Changed();
    // Hands everything to the output (the mixer open).
    void Apply();

    TXSWaveMixer* mixer_;
    TAffineVector position_{0, 0, 0};
    TAffineVector velocity_{0, 0, 0};
    TAffineVector front_{0, 0, 1};
    TAffineVector top_{0, 1, 0};
    float distanceFactor_ = 1;
    float rollOffFactor_ = 1;
    float dopplerFactor_ = 1;
    bool deferred_ = false;
    bool pending_ = false;
    bool rollOffChanged_ = false;
};

// Where a channel's sound is and how it spreads: cone angles in degrees, the cone's outside volume in percent,
// distances in world units (full volume up to MinDistance, no further fading beyond MaxDistance).
class TXS3DBuffer : public TObject {
    VX_CLASS(TXS3DBuffer, TObject)
public:
    explicit TXS3DBuffer(TXSChannel* channel) : channel_(channel) {}

    int32_t InsideConeAngle() const { return insideConeAngle_; }
    void SetInsideConeAngle(int32_t value);
    int32_t OutsideConeAngle() const { return outsideConeAngle_; }
    void SetOutsideConeAngle(int32_t value);
    int32_t ConeOutsideVolume() const { return coneOutsideVolume_; }
    void SetConeOutsideVolume(int32_t value);
    float MinDistance() const { return minDistance_; }
    void SetMinDistance(float value);
    float MaxDistance() const { return maxDistance_; }
    void SetMaxDistance(float value);
    const TAffineVector& Position() const { return position_; }
    void SetPosition(const TAffineVector& value);
    const TAffineVector& Velocity() const { return velocity_; }
    void SetVelocity(const TAffineVector& value);

private:
    friend class TXSChannel;
    void Changed();

    TXSChannel* channel_;
    int32_t insideConeAngle_ = 360;
    int32_t outsideConeAngle_ = 360;
    int32_t coneOutsideVolume_ = 100;
    float minDistance_ = 1;
    float maxDistance_ = 1.0e9f;
    TAffineVector position_{0, 0, 0};
    TAffineVector velocity_{0, 0, 0};
};

VX_EVENT_TYPE(TXSBufferLostEvent, void(TObject* Sender, TXSSoundBuffer* Buffer, bool& Abort))
VX_EVENT_TYPE(TXSBufferEndEvent, void(TObject* Sender, TXSSoundBuffer* Buffer))

class TXSWaveMixer : public TComponent {
    VX_CLASS(TXSWaveMixer, TComponent)
public:
    explicit TXSWaveMixer(TComponent* AOwner);
    // Frees every buffer and drops the events still pending.
    ~TXSWaveMixer() override;

    // Opens the output device; a failure leaves the mixer closed and is reported through the error hook.
    void Open();
    bool IsOpen() const { return open_; }
    int32_t DeviceNumber() const { return deviceNumber_; }
    void SetDeviceNumber(int32_t value) { deviceNumber_ = value; }
    // All zero while closed.
    TXSSoundCaps Caps() const { return caps_; }
    // Empty while closed.
    const std::string& ProductName() const { return productName_; }

    // Kept and read back; the device takes its output layout from its own configuration.
    int32_t BitsPerSample() const { return bitsPerSample_; }
    void SetBitsPerSample(int32_t value) { bitsPerSample_ = value; }
    int32_t Channels() const { return channels_; }
    void SetChannels(int32_t value) { channels_ = value; }
    int32_t SpeakerConfig() const { return speakerConfig_; }
    void SetSpeakerConfig(int32_t value) { speakerConfig_ = value; }
    int32_t Level() const { return level_; }
    void SetLevel(int32_t value) { level_ = value; }

    // False: every buffer sounds at the listener, unplaced.
    bool Use3D() const { return use3D_; }
    void SetUse3D(bool value);
    bool Muted() const { return muted_; }
    void SetMuted(bool value);
    // Master volume in percent, 0..100.
    int32_t Volume() const { return volume_; }
    void SetVolume(int32_t value);

    int BufferCount() const { return static_cast<int>(buffers_.size()); }
    // The first buffer, in the order they were made, named exactly aName; nil when none is.
    TXSSoundBuffer* FindBuffer(const std::string& aName) const;
    // Stops and frees it; its channel is left without a buffer. Unknown buffers are ignored. A buffer whose end
    // is on its way is kept (out of the count) until the end has been delivered.
    void RemoveBuffer(TXSSoundBuffer* buffer);
    void RemoveAllBuffers();
    TXS3DListener* Listener() const { return listener_.get(); }
    // Once the device is gone, posts OnBufferLost for every buffer (once).
    void CheckDevice();

    TXSBufferLostEvent OnBufferLost;
    TXSBufferEndEvent OnBufferEnd;

private:
    friend class TXSChannel;
    friend class TXS3DListener;
    // The channel's new voice as a buffer; its end will be posted.
    TXSSoundBuffer* AddBuffer(TXSChannel* channel, const std::string& name, int32_t voice);
    void BufferEnded(TXSSoundBuffer* buffer);
    void ApplyMasterGain();
    // Every buffer placed anew.
    void PlaceAll();

    bool open_ = false;
    int32_t deviceNumber_ = 0;
    TXSSoundCaps caps_;
    std::string productName_;
    int32_t bitsPerSample_ = 16;
    int32_t channels_ = 2;
    int32_t speakerConfig_ = 0;
    int32_t level_ = 0;
    bool use3D_ = true;
    bool muted_ = false;
    int32_t volume_ = 100;
    bool lost_ = false;
    std::unique_ptr<TXS3DListener> listener_;
    // In the order made.
    std::map<uint64_t, std::unique_ptr<TXSSoundBuffer>> buffers_;
    std::map<const TXSSoundBuffer*, uint64_t> serials_;
    uint64_t nextSerial_ = 1;
    // Removed buffers whose end has yet to be delivered.
    std::map<const TXSSoundBuffer*, std::unique_ptr<TXSSoundBuffer>> retired_;
    // Where the ends and losses of buffers are posted.
    TMainLoop* loop_;
    // Every channel whose Mixer this is.
    std::set<TXSChannel*> attached_;
};

// What every channel shares: a mixer, a volume in percent, mute and pause, a 3-D buffer, and the one buffer it
// plays. A channel that loads a new sound stops the old one.
class TXSChannel : public TObject {
    VX_CLASS(TXSChannel, TObject)
public:
    TXSChannel();
    // Stops and leaves its mixer.
    ~TXSChannel() override;

    TXSWaveMixer* Mixer() const { return mixer_; }
    // A channel changing mixers stops.
    void SetMixer(TXSWaveMixer* value);
    int32_t Volume() const { return volume_; }
    void SetVolume(int32_t value);
    bool Muted() const { return muted_; }
    void SetMuted(bool value);
    bool Paused() const { return paused_; }
    void SetPaused(bool value);
    TXS3DBuffer* Buffer3D() const { return buffer3D_.get(); }
    // The buffer now playing, nil when none.
    TXSSoundBuffer* Buffer() const { return buffer_; }
    // The name of the sound loaded; empty when none is.
    const std::string& SoundName() const { return soundName_; }
    bool Loaded() const { return loaded_; }

    // Starts the loaded sound from its beginning on the mixer; False (and a report) when there is no mixer open,
    // no sound loaded, or the sound cannot start.
    bool Play();
    void Stop();
    bool IsPlaying() const;

protected:
    // The voice of the loaded sound; raises on failure.
    virtual int32_t MakeVoice() = 0;
    // Reads a whole file or what is left of a stream, within a size limit; False and a report otherwise.
    bool ReadAll(const std::string& fileName, std::vector<uint8_t>& bytes);
    bool ReadAll(TStream* stream, std::vector<uint8_t>& bytes);
    void SetLoaded(const std::string& name, bool value);
    void Report(const std::string& text) { XSReportError(this, text); }

private:
    friend class TXSWaveMixer;
    friend class TXS3DBuffer;
    void ApplyGain();
    void ApplyPlacement();

    TXSWaveMixer* mixer_ = nullptr;
    int32_t volume_ = 100;
    bool muted_ = false;
    bool paused_ = false;
    bool loaded_ = false;
    std::string soundName_;
    std::unique_ptr<TXS3DBuffer> buffer3D_;
    TXSSoundBuffer* buffer_ = nullptr;
};

// Any wave file libsndfile reads (PCM of every width, float, the ADPCM and law encodings), played from memory.
class TXSWaveChannel : public TXSChannel {
    VX_CLASS(TXSWaveChannel, TXSChannel)
public:
    bool LoadFromFile(const std::string& fileName);
    // What is left of the stream; the buffer takes name.
    bool LoadFromStream(TStream* stream, const std::string& name = {});
    // Repeats until stopped.
    bool Looping() const { return looping_; }
    void SetLooping(bool value) { looping_ = value; }
    int32_t Frequency() const { return frequency_; }
    int32_t NbChannels() const { return channels_; }
    int64_t LengthInFrames() const { return channels_ > 0 ? static_cast<int64_t>(pcm_.size()) / channels_ : 0; }

protected:
    int32_t MakeVoice() override;

private:
    bool Decode(const std::vector<uint8_t>& bytes, const std::string& name);

    bool looping_ = false;
    std::vector<int16_t> pcm_;
    int32_t frequency_ = 0;
    int32_t channels_ = 0;
};

// A file kept whole and decoded while it plays, Loops times (0 and 1 once).
class TXSStreamChannel : public TXSChannel {
    VX_CLASS(TXSStreamChannel, TXSChannel)
public:
    bool LoadFromFile(const std::string& fileName);
    bool LoadFromStream(TStream* stream, const std::string& name);
    int32_t Loops() const { return loops_; }
    void SetLoops(int32_t value) { loops_ = value; }

protected:
    // Checks and keeps the bytes; False (and a report) when they cannot be played.
    virtual bool Accept(std::vector<uint8_t>& bytes) = 0;
    std::shared_ptr<const std::vector<uint8_t>> bytes_;

private:
    bool Take(std::vector<uint8_t>& bytes, const std::string& name);

    int32_t loops_ = 0;
};

// MPEG audio (layer 3, and layers 1 and 2) decoded by libmpg123.
class TXSMp3Channel : public TXSStreamChannel {
    VX_CLASS(TXSMp3Channel, TXSStreamChannel)
protected:
    bool Accept(std::vector<uint8_t>& bytes) override;
    int32_t MakeVoice() override;

private:
    int32_t frequency_ = 0;
    int32_t channels_ = 0;
};

// A standard MIDI file, or the file an RMI ("RIFF" form "RMID") holds in its "data" chunk, played by a General
// MIDI synthesiser of its own.
class TXSMidiChannel : public TXSStreamChannel {
    VX_CLASS(TXSMidiChannel, TXSStreamChannel)
protected:
    bool Accept(std::vector<uint8_t>& bytes) override;
    int32_t MakeVoice() override;
};

struct TMemoryReader;

// An MPEG audio decoder (layer 3, and layers 1 and 2) over bytes in memory, giving signed 16-bit samples, playing
// them loops times (below 1 as once). Raises on bytes it cannot decode, with libmpg123's text.
class TXSMp3Decoder {
public:
    explicit TXSMp3Decoder(std::shared_ptr<const std::vector<uint8_t>> bytes, int32_t loops = 1);
    ~TXSMp3Decoder();
    TXSMp3Decoder(const TXSMp3Decoder&) = delete;
    TXSMp3Decoder& operator=(const TXSMp3Decoder&) = delete;

    int32_t Frequency() const { return frequency_; }
    int32_t Channels() const { return channels_; }
    // Up to bytes of samples; 0 once every loop has played or the stream breaks.
    size_t Read(void* buffer, size_t bytes);

private:
    std::unique_ptr<TMemoryReader> reader_;
    ::mpg123_handle_struct* handle_ = nullptr;
    int32_t frequency_ = 0;
    int32_t channels_ = 0;
    int32_t loopsLeft_;
};

// The standard MIDI file inside RMI bytes: the contents of the first "data" chunk of the "RMID" form; False when
// the bytes are no RMI file or the chunk lies outside them.
bool ExtractRMIData(const uint8_t* bytes, size_t size, size_t& offset, size_t& length);

} // namespace vx
