/*
 * Loads wave, MP3 and MIDI sounds and plays them as voices of the audio output. A channel loads
 * its sound first, then Play gets a voice from MakeVoice and the mixer wraps it in a buffer it
 * owns; waves are decoded whole when loaded, MP3 and MIDI while they play. The mixer must be open
 * and set on the channel before Play. When a voice ends, its handler posts to the main loop, where
 * BufferEnded passes the buffer to OnBufferEnd. Settings are stored, and sent to the output when a
 * voice starts or the mixer opens.
 */
#include "kernel/XSWaveMixer.h"

#include "engine/effects/AudioOutput.h"
#include "engine/effects/SndFileLibrary.h"
#include "kernel/GMSynth.h"
#include "rtl/MainLoop.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>

namespace vx {

TXSErrorEvent vXSErrorHook;

void XSReportError(TObject* sender, const std::string& text)
{
    if (vXSErrorHook)
        vXSErrorHook(sender, text);
}

namespace {

// The largest sound file taken whole into memory, and the most samples a decoded wave may hold (about 50 minutes
// of 44.1 kHz stereo).
constexpr int64_t cMaxSoundFileBytes = int64_t(1) << 30;
constexpr size_t cMaxWaveSamples = size_t(1) << 28;

float Gain(int32_t percent)
{
    return static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f;
}

// Left-handed to the output's right-handed axes.
void ToOutput(const TAffineVector& v, float out[3])
{
    out[0] = v[0];
    out[1] = v[1];
    out[2] = -v[2];
}

// Put together byte by byte, so neither alignment nor the machine's byte order matters: hex 24 00
// 00 00 gives 36. Four bytes must be readable at p.
uint32_t LittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---- Reading from memory, for both decoders ----

} // namespace

// A read cursor over shared bytes. The decoders get a pointer to it as their user data and reach
// it through the callbacks below, so it must stay in place until they are closed. Position stays
// between 0 and Size().
struct TMemoryReader {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    int64_t position = 0;

    int64_t Size() const { return static_cast<int64_t>(bytes->size()); }
    int64_t Read(void* buffer, int64_t count)
    {
        // Reads stop at the end: with 100 bytes, position 90 and count 20, n is 10. At the end n
        // is 0, which the decoders take as end of file; a negative count also gives 0.
        const int64_t n = std::clamp<int64_t>(Size() - position, 0, std::max<int64_t>(count, 0));
        if (n > 0)
            std::memcpy(buffer, bytes->data() + position, static_cast<size_t>(n));
        position += n;
        return n;
    }
    int64_t Seek(int64_t offset, int whence)
    {
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : Size();
        const int64_t target = base + offset;
        // A target equal to Size() is allowed, so seeking to the end works; a refused seek leaves
        // the position as it was.
        if (target < 0 || target > Size())
            return -1;
        position = target;
        return position;
    }
};

namespace {

sf_count_t SfLength(void* data)
{
    return static_cast<TMemoryReader*>(data)->Size();
}
sf_count_t SfSeek(sf_count_t offset, int whence, void* data)
{
    return static_cast<TMemoryReader*>(data)->Seek(offset, whence);
}
sf_count_t SfRead(void* buffer, sf_count_t count, void* data)
{
    return static_cast<TMemoryReader*>(data)->Read(buffer, count);
}
sf_count_t SfWrite(const void*, sf_count_t, void*)
{
    return 0;
}
sf_count_t SfTell(void* data)
{
    return static_cast<TMemoryReader*>(data)->position;
}

mpg123_ssize_t Mp3Read(void* data, void* buffer, size_t count)
{
    return static_cast<mpg123_ssize_t>(static_cast<TMemoryReader*>(data)->Read(buffer, static_cast<int64_t>(count)));
}
off_t Mp3Seek(void* data, off_t offset, int whence)
{
    return static_cast<off_t>(static_cast<TMemoryReader*>(data)->Seek(offset, whence));
}

} // namespace

// Finds the MIDI bytes inside a RIFF form of type RMID by walking its chunks. On success offset
// and length describe the "data" chunk's content within bytes; on false they are left as they
// were.
bool ExtractRMIData(const uint8_t* bytes, size_t size, size_t& offset, size_t& length)
{
    if (bytes == nullptr || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "RMID", 4) != 0)
        return false;
    // The form ends where its size says, or where the bytes end when it claims more.
    const uint64_t end = std::min<uint64_t>(size, uint64_t(8) + LittleEndian32(bytes + 4));
    uint64_t position = 12;
    while (position + 8 <= end) {
        const uint64_t chunkLength = LittleEndian32(bytes + position + 4);
        // The loop condition guarantees position + 8 <= end, so the subtraction cannot wrap.
        if (chunkLength > end - position - 8)
            return false;
        if (std::memcmp(bytes + position, "data", 4) == 0) {
            offset = static_cast<size_t>(position + 8);
            length = static_cast<size_t>(chunkLength);
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes moves the position by 8 + 5 + 1 =
        // 14.
        position += 8 + chunkLength + (chunkLength & 1);
    }
    return false;
}

// ---- TXSMp3Decoder ----

TXSMp3Decoder::TXSMp3Decoder(std::shared_ptr<const std::vector<uint8_t>> bytes, int32_t loops)
    : reader_(std::make_unique<TMemoryReader>()), loopsLeft_(std::max(loops, 1))
{
    // Shares the caller's pointer: the bytes from a channel's bytes_ last as long as the decoder,
    // even after the channel loads another sound.
    reader_->bytes = std::move(bytes);
    int error = MPG123_OK;
    handle_ = mpg123_new(nullptr, &error);
    if (handle_ == nullptr)
        throw Exception(mpg123_plain_strerror(error));
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_replace_reader_handle(handle_, Mp3Read, Mp3Seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle_, reader_.get()) != MPG123_OK ||
        mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        (channels != 1 && channels != 2)) {
        // The text is copied before the handle goes, since it belongs to it. The destructor does
        // not run when a constructor throws, so the handle is deleted here.
        const std::string text = mpg123_strerror(handle_);
        mpg123_delete(handle_);
        throw Exception(text);
    }
    frequency_ = static_cast<int32_t>(rate);
    channels_ = channels;
    // The voice keeps the first frame's format: frames of another rate or channel count later in the stream (as
    // in files joined together) are converted to it rather than played at the wrong speed.
    mpg123_format_none(handle_);
    mpg123_format(handle_, rate, channels, MPG123_ENC_SIGNED_16);
}

TXSMp3Decoder::~TXSMp3Decoder()
{
    mpg123_delete(handle_);
}

// Fills the voice's buffer with as many bytes as one mpg123 call yields; 0 means the sound is over
// or failed. With loops 3, loopsLeft_ drops to 2 and then 1 with a rewind each time, and the third
// end brings it to 0 and stops.
size_t TXSMp3Decoder::Read(void* buffer, size_t bytes)
{
    for (;;) {
        size_t done = 0;
        const int result = mpg123_read(handle_, static_cast<unsigned char*>(buffer), bytes, &done);
        if (done > 0)
            return done;
        if (result == MPG123_NEW_FORMAT || result == MPG123_OK)
            continue;
        if (result == MPG123_DONE && --loopsLeft_ > 0 && mpg123_seek(handle_, 0, SEEK_SET) >= 0)
            continue;
        return 0;
    }
}

// ---- TXSSoundBuffer ----

TXSSoundBuffer::TXSSoundBuffer(TXSWaveMixer* mixer, TXSChannel* channel, std::string name, int32_t voice)
    : mixer_(mixer), channel_(channel), name_(std::move(name)), voice_(voice)
{}

TXSSoundBuffer::~TXSSoundBuffer()
{
    ReleaseVoice();
}

// Sets voice_ to 0 so that a second call, as from the destructor after RemoveBuffer, does not pass
// the freed handle again.
void TXSSoundBuffer::ReleaseVoice()
{
    AudioFreeVoice(voice_);
    voice_ = 0;
}

bool TXSSoundBuffer::Playing() const
{
    return !AudioVoiceFinished(voice_);
}

// ---- TXS3DListener ----

void TXS3DListener::SetPosition(const TAffineVector& value)
{
    position_ = value;
    Changed();
}

void TXS3DListener::SetVelocity(const TAffineVector& value)
{
    velocity_ = value;
    Changed();
}

void TXS3DListener::SetOrientFront(const TAffineVector& value)
{
    front_ = value;
    Changed();
}

void TXS3DListener::SetOrientTop(const TAffineVector& value)
{
    top_ = value;
    Changed();
}

void TXS3DListener::SetDistanceFactor(float value)
{
    // Apply divides by this, so zero and negative values become 1.
    distanceFactor_ = value > 0 ? value : 1.0f;
    Changed();
}

void TXS3DListener::SetRollOffFactor(float value)
{
    rollOffFactor_ = std::max(value, 0.0f);
    rollOffChanged_ = true;
    Changed();
}

void TXS3DListener::SetDopplerFactor(float value)
{
    dopplerFactor_ = std::max(value, 0.0f);
    Changed();
}

// With deferred_ set, several changes in a row cost one Apply, made by CommitDeferredSettings.
void TXS3DListener::Changed()
{
    if (deferred_)
        pending_ = true;
    else
        Apply();
}

void TXS3DListener::CommitDeferredSettings()
{
    if (pending_)
        Apply();
}

// Sends all stored settings to the output. Before the mixer is open nothing is sent, but Open
// calls this again, and rollOffChanged_ stays set until then.
void TXS3DListener::Apply()
{
    pending_ = false;
    if (mixer_ == nullptr || !mixer_->IsOpen())
        return;
    float position[3], velocity[3], at[3], up[3];
    ToOutput(position_, position);
    ToOutput(velocity_, velocity);
    ToOutput(front_, at);
    ToOutput(top_, up);
    AudioSetListener(position, velocity, at, up);
    AudioSetDoppler(dopplerFactor_);
    AudioSetSpeedOfSound(343.3f / distanceFactor_);
    // The roll-off is each voice's own.
    if (rollOffChanged_)
        mixer_->PlaceAll();
    rollOffChanged_ = false;
}

// ---- TXS3DBuffer ----

void TXS3DBuffer::SetInsideConeAngle(int32_t value)
{
    insideConeAngle_ = std::clamp(value, 0, 360);
    Changed();
}

void TXS3DBuffer::SetOutsideConeAngle(int32_t value)
{
    outsideConeAngle_ = std::clamp(value, 0, 360);
    Changed();
}

void TXS3DBuffer::SetConeOutsideVolume(int32_t value)
{
    coneOutsideVolume_ = std::clamp(value, 0, 100);
    Changed();
}

void TXS3DBuffer::SetMinDistance(float value)
{
    minDistance_ = std::max(value, 0.0f);
    Changed();
}

void TXS3DBuffer::SetMaxDistance(float value)
{
    maxDistance_ = std::max(value, 0.0f);
    Changed();
}

void TXS3DBuffer::SetPosition(const TAffineVector& value)
{
    position_ = value;
    Changed();
}

void TXS3DBuffer::SetVelocity(const TAffineVector& value)
{
    velocity_ = value;
    Changed();
}

// Reaches a playing voice at once; without one ApplyPlacement returns and the values wait for the
// next Play.
void TXS3DBuffer::Changed()
{
    channel_->ApplyPlacement();
}

// ---- TXSWaveMixer ----

TXSWaveMixer::TXSWaveMixer(TComponent* AOwner)
    : TComponent(AOwner), listener_(std::make_unique<TXS3DListener>(this)), loop_(&MainLoop())
{}

TXSWaveMixer::~TXSWaveMixer()
{
    // The voices go first: after that nothing more is posted, and what was posted goes too.
    for (auto& [serial, buffer] : buffers_)
        buffer->ReleaseVoice();
    loop_->RemovePosted(this);
    RemoveAllBuffers();
    // Removing the buffers can add to retired_, so it is emptied afterwards.
    retired_.clear();
    // These channels can outlive the mixer; with the pointer cleared, their destructors do not
    // reach back into it.
    for (TXSChannel* channel : attached_)
        channel->mixer_ = nullptr;
}

void TXSWaveMixer::Open()
{
    if (open_)
        return;
    try {
        AudioOpenOutput();
    } catch (const Exception& e) {
        XSReportError(this, "No sound device could be opened (error " + e.Message() + ")");
        return;
    }
    open_ = true;
    lost_ = false;
    productName_ = AudioDeviceName();
    caps_.OutputFrequency = AudioOutputFrequency();
    caps_.MaxBuffers = AudioMaxVoices();
    ApplyMasterGain();
    listener_->Apply();
}

void TXSWaveMixer::SetUse3D(bool value)
{
    use3D_ = value;
    PlaceAll();
}

void TXSWaveMixer::PlaceAll()
{
    for (auto& [serial, buffer] : buffers_)
        if (buffer->channel_ != nullptr)
            buffer->channel_->ApplyPlacement();
}

void TXSWaveMixer::SetMuted(bool value)
{
    muted_ = value;
    ApplyMasterGain();
}

void TXSWaveMixer::SetVolume(int32_t value)
{
    volume_ = std::clamp(value, 0, 100);
    ApplyMasterGain();
}

void TXSWaveMixer::ApplyMasterGain()
{
    if (open_)
        AudioSetMasterGain(muted_ ? 0.0f : Gain(volume_));
}

TXSSoundBuffer* TXSWaveMixer::FindBuffer(const std::string& aName) const
{
    for (auto& [serial, buffer] : buffers_)
        if (buffer->name_ == aName)
            return buffer.get();
    return nullptr;
}

// Takes the voice over into a new buffer. buffers_ owns it by serial number; serials_ tells from a
// bare pointer whether the buffer is still there, without reading it.
TXSSoundBuffer* TXSWaveMixer::AddBuffer(TXSChannel* channel, const std::string& name, int32_t voice)
{
    std::unique_ptr<TXSSoundBuffer> buffer(new TXSSoundBuffer(this, channel, name, voice));
    TXSSoundBuffer* result = buffer.get();
    const uint64_t serial = nextSerial_++;
    buffers_.emplace(serial, std::move(buffer));
    serials_.emplace(result, serial);
    // Installed after both maps know the buffer, so an early end finds it. The handler only marks
    // and posts; OnBufferEnd runs from the main loop. The mark comes before the post, so that
    // RemoveBuffer retires a buffer whose end is on its way.
    AudioSetVoiceEndHandler(voice, [this, result] {
        result->endPosted_.store(true);
        loop_->Post([this, result] { BufferEnded(result); }, this);
    });
    return result;
}

// Runs from the main loop. A buffer still registered is reported and stays until it is removed;
// one removed after its end was posted is found in retired_, and freed after the call. Until one
// map has the pointer it serves only as a key.
void TXSWaveMixer::BufferEnded(TXSSoundBuffer* buffer)
{
    if (serials_.count(buffer) != 0) {
        OnBufferEnd(this, buffer);
        return;
    }
    auto retired = retired_.find(buffer);
    if (retired == retired_.end())
        return;
    // Kept for this call only.
    std::unique_ptr<TXSSoundBuffer> keep = std::move(retired->second);
    retired_.erase(retired);
    OnBufferEnd(this, keep.get());
}

// Unregisters the buffer, clears the links between it and its channel, and frees its voice. A
// pointer not in serials_ is ignored, so removing twice does nothing.
void TXSWaveMixer::RemoveBuffer(TXSSoundBuffer* buffer)
{
    auto found = serials_.find(buffer);
    if (found == serials_.end())
        return;
    if (buffer->channel_ != nullptr && buffer->channel_->buffer_ == buffer)
        buffer->channel_->buffer_ = nullptr;
    buffer->channel_ = nullptr;
    const uint64_t serial = found->second;
    serials_.erase(found);
    auto held = buffers_.find(serial);
    std::unique_ptr<TXSSoundBuffer> removed = std::move(held->second);
    buffers_.erase(held);
    // Once the voice is gone no end can be posted any more; one already posted keeps the buffer until delivered.
    removed->ReleaseVoice();
    // Read only after ReleaseVoice. If no end was posted, the buffer is freed when removed goes
    // out of scope.
    if (removed->endPosted_.load())
        retired_.emplace(buffer, std::move(removed));
}

void TXSWaveMixer::RemoveAllBuffers()
{
    while (!buffers_.empty())
        RemoveBuffer(buffers_.begin()->second.get());
}

void TXSWaveMixer::CheckDevice()
{
    if (!open_ || lost_ || AudioDeviceConnected())
        return;
    lost_ = true;
    for (auto& [serial, buffer] : buffers_) {
        TXSSoundBuffer* lost = buffer.get();
        loop_->Post(
            [this, lost] {
                bool abort = false;
                // An earlier handler may have removed this buffer before its turn comes.
                if (serials_.count(lost) != 0)
                    OnBufferLost(this, lost, abort);
            },
            this);
    }
}

// ---- TXSChannel ----

TXSChannel::TXSChannel() : buffer3D_(std::make_unique<TXS3DBuffer>(this)) {}

TXSChannel::~TXSChannel()
{
    SetMixer(nullptr);
}

void TXSChannel::SetMixer(TXSWaveMixer* value)
{
    if (value == mixer_)
        return;
    // Must come before mixer_ changes: Stop removes the buffer through the mixer that owns it.
    Stop();
    if (mixer_ != nullptr)
        mixer_->attached_.erase(this);
    mixer_ = value;
    if (mixer_ != nullptr)
        mixer_->attached_.insert(this);
}

void TXSChannel::SetVolume(int32_t value)
{
    volume_ = std::clamp(value, 0, 100);
    ApplyGain();
}

void TXSChannel::SetMuted(bool value)
{
    muted_ = value;
    ApplyGain();
}

void TXSChannel::SetPaused(bool value)
{
    paused_ = value;
    if (buffer_ != nullptr)
        AudioSetVoicePaused(buffer_->voice_, value);
}

void TXSChannel::ApplyGain()
{
    if (buffer_ != nullptr)
        AudioSetVoiceGain(buffer_->voice_, muted_ ? 0.0f : Gain(volume_));
}

void TXSChannel::ApplyPlacement()
{
    if (buffer_ == nullptr || mixer_ == nullptr)
        return;
    const int32_t voice = buffer_->voice_;
    const TXS3DBuffer& b = *buffer3D_;
    if (!mixer_->Use3D()) {
        const float zero[3] = {0, 0, 0};
        AudioSetVoicePlacement(voice, zero, zero, true);
        return;
    }
    float position[3], velocity[3];
    ToOutput(b.position_, position);
    ToOutput(b.velocity_, velocity);
    AudioSetVoicePlacement(voice, position, velocity, false);
    // The roll-off belongs to the listener but is sent with each voice, which is why Apply calls
    // PlaceAll when it changes.
    AudioSetVoiceDistances(voice, b.minDistance_, b.maxDistance_, mixer_->Listener()->RollOffFactor());
    const float direction[3] = {0, 0, 0};
    AudioSetVoiceCone(voice, direction, static_cast<float>(b.insideConeAngle_), static_cast<float>(b.outsideConeAngle_),
                      Gain(b.coneOutsideVolume_));
}

// Starts the sound from its beginning, ending one already playing. False means no voice was
// started: no open mixer, nothing loaded, or MakeVoice threw, and then buffer_ stays null.
bool TXSChannel::Play()
{
    Stop();
    if (mixer_ == nullptr || !mixer_->IsOpen()) {
        Report("No open mixer to play " + soundName_ + " on");
        return false;
    }
    // A sound that failed to load has been reported already.
    if (!loaded_)
        return false;
    int32_t voice = 0;
    try {
        voice = MakeVoice();
    } catch (const Exception& e) {
        Report(soundName_ + ": " + e.Message());
        return false;
    }
    buffer_ = mixer_->AddBuffer(this, soundName_, voice);
    // Volume, placement and pause set while nothing played reach the new voice here.
    ApplyGain();
    ApplyPlacement();
    if (paused_)
        AudioSetVoicePaused(voice, true);
    return true;
}

void TXSChannel::Stop()
{
    if (buffer_ != nullptr && mixer_ != nullptr)
        mixer_->RemoveBuffer(buffer_);
    buffer_ = nullptr;
}

// buffer_ stays set after a sound has ended, until Stop or the next Play, so the voice itself is
// asked.
bool TXSChannel::IsPlaying() const
{
    return buffer_ != nullptr && buffer_->Playing();
}

void TXSChannel::SetLoaded(const std::string& name, bool value)
{
    soundName_ = name;
    loaded_ = value;
}

bool TXSChannel::ReadAll(const std::string& fileName, std::vector<uint8_t>& bytes)
{
    std::ifstream file(fileName, std::ios::binary | std::ios::ate);
    if (!file) {
        Report("Cannot open " + fileName);
        return false;
    }
    const std::streamoff size = file.tellg();
    if (size < 0 || size > cMaxSoundFileBytes) {
        Report(fileName + ": too large a sound file");
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    file.seekg(0);
    if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size)) {
        Report("Cannot read " + fileName);
        return false;
    }
    return true;
}

bool TXSChannel::ReadAll(TStream* stream, std::vector<uint8_t>& bytes)
{
    if (stream == nullptr) {
        Report("No stream to load a sound from");
        return false;
    }
    // Counts from the current position: a 100-byte stream at 40 yields 60 bytes, and the earlier
    // part is not read.
    const int64_t left = stream->Size() - stream->Position();
    if (left < 0 || left > cMaxSoundFileBytes) {
        Report("Too large a sound stream");
        return false;
    }
    bytes.resize(static_cast<size_t>(left));
    if (left > 0 && stream->Read(bytes.data(), left) != left) {
        Report("Cannot read the sound stream");
        return false;
    }
    return true;
}

// ---- TXSWaveChannel ----

bool TXSWaveChannel::LoadFromFile(const std::string& fileName)
{
    Stop();
    std::vector<uint8_t> bytes;
    if (!ReadAll(fileName, bytes)) {
        SetLoaded(fileName, false);
        return false;
    }
    return Decode(bytes, fileName);
}

bool TXSWaveChannel::LoadFromStream(TStream* stream, const std::string& name)
{
    Stop();
    std::vector<uint8_t> bytes;
    if (!ReadAll(stream, bytes)) {
        SetLoaded(name, false);
        return false;
    }
    return Decode(bytes, name);
}

// Turns a whole sound file into 16-bit samples in pcm_. The old sound is dropped first and the new
// one stored only at the end, so a failure leaves the channel with nothing loaded.
bool TXSWaveChannel::Decode(const std::vector<uint8_t>& bytes, const std::string& name)
{
    pcm_.clear();
    frequency_ = 0;
    channels_ = 0;
    SetLoaded(name, false);
    TMemoryReader reader;
    // The empty deleter makes a pointer that does not own: bytes belongs to the caller and
    // outlasts the reader.
    reader.bytes = std::shared_ptr<const std::vector<uint8_t>>(&bytes, [](const std::vector<uint8_t>*) {});
    const TSndFileRoutines* sf = SndFileRoutines();
    if (sf == nullptr) {
        Report(name + ": Sound decoding is not available: " + SndFileLibrary().Error());
        return false;
    }
    SF_VIRTUAL_IO io{SfLength, SfSeek, SfRead, SfWrite, SfTell};
    SF_INFO info{};
    SNDFILE* file = sf->sf_open_virtual(&io, SFM_READ, &info, &reader);
    if (file == nullptr) {
        Report(name + ": " + sf->sf_strerror(nullptr));
        return false;
    }
    if ((info.channels != 1 && info.channels != 2) || info.samplerate <= 0) {
        sf->sf_close(file);
        Report(name + ": only mono and stereo sounds are played");
        return false;
    }
    // The frame count in the header is not trusted: read in blocks up to the limit.
    constexpr sf_count_t cBlockFrames = 65536;
    std::vector<int16_t> pcm;
    for (;;) {
        const size_t at = pcm.size();
        // Tests room for a full block before growing. A stereo block is 131072 samples, so the
        // limit holds 2048 blocks, and the last of them must come back short.
        if (at + static_cast<size_t>(cBlockFrames * info.channels) > cMaxWaveSamples) {
            sf->sf_close(file);
            Report(name + ": too long a sound");
            return false;
        }
        pcm.resize(at + static_cast<size_t>(cBlockFrames * info.channels));
        const sf_count_t got = sf->sf_readf_short(file, pcm.data() + at, cBlockFrames);
        // Cut back to what was read: 1000 stereo frames leave at + 2000 samples, and a negative
        // count adds none.
        pcm.resize(at + static_cast<size_t>(std::max<sf_count_t>(got, 0) * info.channels));
        if (got < cBlockFrames)
            break;
    }
    // A short block is either the end or an error, and sf_error tells which; it has to be asked
    // before the file is closed.
    const int error = sf->sf_error(file);
    sf->sf_close(file);
    if (error != SF_ERR_NO_ERROR || pcm.empty()) {
        Report(name + ": " + (error != SF_ERR_NO_ERROR ? sf->sf_error_number(error) : "no sound in the file"));
        return false;
    }
    pcm_ = std::move(pcm);
    frequency_ = info.samplerate;
    channels_ = info.channels;
    SetLoaded(name, true);
    return true;
}

int32_t TXSWaveChannel::MakeVoice()
{
    return AudioCreateStaticVoice(pcm_.data(), pcm_.size() * sizeof(int16_t), frequency_, 16, channels_,
                                  looping_ ? cAudioLoopForever : 1);
}

// ---- TXSStreamChannel ----

bool TXSStreamChannel::LoadFromFile(const std::string& fileName)
{
    Stop();
    std::vector<uint8_t> bytes;
    if (!ReadAll(fileName, bytes)) {
        SetLoaded(fileName, false);
        return false;
    }
    return Take(bytes, fileName);
}

bool TXSStreamChannel::LoadFromStream(TStream* stream, const std::string& name)
{
    Stop();
    std::vector<uint8_t> bytes;
    if (!ReadAll(stream, bytes)) {
        SetLoaded(name, false);
        return false;
    }
    return Take(bytes, name);
}

// Common last step of both loads. Accept may replace bytes, as the MIDI channel does, so they move
// into bytes_ only afterwards; a refusal leaves the channel with nothing loaded.
bool TXSStreamChannel::Take(std::vector<uint8_t>& bytes, const std::string& name)
{
    bytes_.reset();
    SetLoaded(name, false);
    if (!Accept(bytes))
        return false;
    bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    SetLoaded(name, true);
    return true;
}

// ---- TXSMp3Channel ----

bool TXSMp3Channel::Accept(std::vector<uint8_t>& bytes)
{
    // Opening a decoder reads the first frame's format; data mpg123 cannot open makes the
    // constructor throw, and the sound is refused.
    try {
        // Only for the check: the decoder is gone before the bytes move.
        TXSMp3Decoder decoder(std::shared_ptr<const std::vector<uint8_t>>(&bytes, [](const std::vector<uint8_t>*) {}));
        frequency_ = decoder.Frequency();
        channels_ = decoder.Channels();
        return true;
    } catch (const Exception& e) {
        Report(SoundName() + ": " + e.Message());
        return false;
    }
}

int32_t TXSMp3Channel::MakeVoice()
{
    // Each voice has its own decoder, starting at the beginning. The callback shares ownership, so
    // the decoder lives as long as the voice holds the callback.
    auto decoder = std::make_shared<TXSMp3Decoder>(bytes_, Loops());
    return AudioCreateStreamVoice(decoder->Frequency(), 16, decoder->Channels(),
                                  [decoder](void* buffer, size_t bytes) { return decoder->Read(buffer, bytes); });
}

// ---- TXSMidiChannel ----

bool TXSMidiChannel::Accept(std::vector<uint8_t>& bytes)
{
    size_t offset = 0, length = 0;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0) {
        if (!ExtractRMIData(bytes.data(), bytes.size(), offset, length)) {
            Report(SoundName() + ": not an RMI file with a \"data\" chunk");
            return false;
        }
        // The new vector is complete before it replaces bytes, so it can be copied from bytes
        // itself.
        bytes = std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(offset),
                                     bytes.begin() + static_cast<ptrdiff_t>(offset + length));
    }
    if (bytes.size() < 14 || std::memcmp(bytes.data(), "MThd", 4) != 0) {
        Report(SoundName() + ": not a standard MIDI file");
        return false;
    }
    return true;
}

int32_t TXSMidiChannel::MakeVoice()
{
    const int32_t frequency = AudioOutputFrequency() > 0 ? AudioOutputFrequency() : 44100;
    auto synth = std::make_shared<TGMSynthesizer>(frequency);
    synth->PlayMidiFile(bytes_->data(), bytes_->size(), Loops());
    return AudioCreateStreamVoice(frequency, 16, 2, [synth](void* buffer, size_t bytes) {
        // A stereo 16-bit frame is 4 bytes: a request for 4096 bytes renders 1024 frames, and the
        // returned frame count is turned back into bytes.
        return synth->Render(static_cast<int16_t*>(buffer), bytes / 4) * 4;
    });
}

} // namespace vx
