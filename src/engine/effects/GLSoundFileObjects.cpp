/*
 * Keeps WAV and MP3 files whole in memory, plays them on the audio output and maps file extensions
 * to sound file classes. Loading a WAV walks its RIFF chunks to find the format and the PCM start;
 * an MP3 is kept undecoded. Raw PCM goes straight to a voice and several may sound together, while
 * WAV objects are decoded through libsndfile into one shared voice that the next WAV replaces.
 * Voice ids and the format table are process-wide state without locks. The start-up function must
 * run before wav and mp3 can be looked up; finalization undoes it.
 */
#include "engine/effects/GLSoundFileObjects.h"
#include "rtl/graphics/Graphics.h"

#include "engine/base/BitmapBlocks.h"
#include "engine/effects/AudioOutput.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/effects/SndFileLibrary.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

TGLSoundFileFormatsList*& FormatsList()
{
    // A pointer rather than a static object, so that finalization can delete the list and
    // SoundFileFormats can build a new one on the next call.
    static TGLSoundFileFormatsList* list = nullptr;
    return list;
}

// The voices of PlayPCMOnWaveOut still alive, and the one PlayOnWaveOut of a WAV file plays; main thread.
std::vector<int32_t>& MapperVoices()
{
    static std::vector<int32_t> voices;
    return voices;
}

int32_t& FileVoice()
{
    // 0 stands for no voice; the WAV player and finalization both rely on that.
    static int32_t voice = 0;
    return voice;
}

// Runs only when PlayPCMOnWaveOut starts another sound, so a finished voice stays allocated until
// then. The predicate frees the voice and drops its id in one step, so a freed id is not asked
// about again.
void FreeFinishedMapperVoices()
{
    std::erase_if(MapperVoices(), [](int32_t voice) {
        if (!AudioVoiceFinished(voice))
            return false;
        AudioFreeVoice(voice);
        return true;
    });
}

// Packs the first character into the lowest byte, the order LittleEndian32 reads file bytes in, so
// both results compare directly: "RIFF" gives 0x46464952. The casts through uint8_t keep a
// negative char from spreading its sign over the higher bytes.
uint32_t FourCC(const char* code)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

uint32_t LittleEndian32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// No chunk header is read from this stream position on, which bounds the search for the data
// chunk.
constexpr int64_t cChunkScanLimit = 2048;
const char* const cAllFilter = "All";

// libsndfile's view of a block of bytes in memory.
struct TMemoryFile {
    const uint8_t* data;
    sf_count_t size;
    sf_count_t position;
};

sf_count_t MemoryLength(void* user)
{
    return static_cast<TMemoryFile*>(user)->size;
}

sf_count_t MemorySeek(sf_count_t offset, int whence, void* user)
{
    auto* f = static_cast<TMemoryFile*>(user);
    sf_count_t target = offset;
    if (whence == SEEK_CUR)
        target += f->position;
    else if (whence == SEEK_END)
        target += f->size;
    if (target < 0 || target > f->size)
        return -1;
    f->position = target;
    return target;
}

sf_count_t MemoryRead(void* ptr, sf_count_t count, void* user)
{
    auto* f = static_cast<TMemoryFile*>(user);
    // A read near the end is cut short rather than refused: at position 96 of 100, a request for 8
    // bytes gets 4, and the next one gets 0.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, f->size - f->position));
    if (n > 0)
        std::memcpy(ptr, f->data + f->position, static_cast<size_t>(n));
    f->position += n;
    return n;
}

// The file is opened with SFM_READ only; the callback is there to fill the table and accepts no
// bytes.
sf_count_t MemoryWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t MemoryTell(void* user)
{
    return static_cast<TMemoryFile*>(user)->position;
}

} // namespace

// ---- Sampling ----

void TGLSoundSampling::Publish(TPublisher& p)
{
    p.Property("Frequency", &TGLSoundSampling::Frequency).Default(22050);
    p.Property("NbChannels", &TGLSoundSampling::NbChannels).Default(1);
    p.Property("BitsPerSample", &TGLSoundSampling::BitsPerSample).Default(8);
}

void TGLSoundSampling::Assign(TPersistent* source)
{
    // A nil source fails the cast too and goes to the base class like any foreign type.
    if (auto* s = dynamic_cast<TGLSoundSampling*>(source)) {
        Frequency = s->Frequency;
        NbChannels = s->NbChannels;
        BitsPerSample = s->BitsPerSample;
        return;
    }
    TPersistent::Assign(source);
}

TWaveFormatEx TGLSoundSampling::WaveFormatRecord() const
{
    TWaveFormatEx w;
    // Tag 1 marks uncompressed PCM.
    w.wFormatTag = 1;
    w.nChannels = static_cast<uint16_t>(NbChannels);
    w.nSamplesPerSec = static_cast<uint32_t>(Frequency);
    w.nAvgBytesPerSec = static_cast<uint32_t>(ByteRate());
    // The bytes of one frame over all channels: 2 channels of 16 bits give 4.
    w.nBlockAlign = static_cast<uint16_t>(NbChannels * BitsPerSample / 8);
    w.wBitsPerSample = static_cast<uint16_t>(BitsPerSample);
    w.cbSize = 18;
    return w;
}

// ---- Sound files ----

TGLSoundFile::TGLSoundFile(TPersistent* AOwner) : TDataFile(AOwner), sampling_(std::make_unique<TGLSoundSampling>(this))
{}

TGLSoundFile::~TGLSoundFile() = default;

// The path for classes without an override: the bytes go out as PCM, undecoded, under the format
// that Sampling describes.
void TGLSoundFile::PlayOnWaveOut()
{
    PlayPCMOnWaveOut(PCMBytes(), PCMLength(), Sampling());
}

int64_t TGLSoundFile::LengthInSamples() const
{
    // Counts frames, not single channel values: with a sample size of 2 and 2 channels the divisor
    // is 4, so 44100 bytes make 11025. An unset sampling gives 0 instead of a division by zero.
    const int64_t divisor = static_cast<int64_t>(sampling_->SampleSize()) * sampling_->NbChannels;
    return divisor > 0 ? PCMLength() / divisor : 0;
}

float TGLSoundFile::LengthInSec() const
{
    // 44100 bytes at a byte rate of 22050 last 2 seconds; a zero rate gives 0.
    const int32_t byteRate = sampling_->ByteRate();
    return byteRate != 0 ? static_cast<float>(PCMLength()) / static_cast<float>(byteRate) : 0.0f;
}

TDataFile* TGLWAVFile::CreateCopy(TPersistent* AOwner) const
{
    // The byte vector is duplicated, so the copy shares nothing with this file. The offset belongs
    // to those bytes and has to travel with them.
    auto* copy = new TGLWAVFile(AOwner);
    copy->waveFormat_ = waveFormat_;
    copy->pcmOffset_ = pcmOffset_;
    copy->bytes_ = bytes_;
    copy->Sampling()->Assign(Sampling());
    return copy;
}

int64_t TGLWAVFile::PCMLength() const
{
    return std::max<int64_t>(0, static_cast<int64_t>(bytes_.size()) - pcmOffset_);
}

// Everything is gathered in locals and stored in the members only at the end, so a read that
// raises midway leaves the object as it was.
void TGLWAVFile::LoadFromStream(TStream* stream)
{
    Assert(stream != nullptr);
    const int64_t start = stream->Position();
    int32_t pcmOffset = 0;
    TWaveFormatEx format = waveFormat_;
    uint8_t header[8];
    stream->ReadBuffer(header, 8);
    Assert(LittleEndian32(header) == FourCC("RIFF"), "RIFF required");
    // The RIFF size leaves out its own 8-byte header: a declared 36 means a file of 44 bytes.
    const int64_t fileSize = static_cast<int64_t>(LittleEndian32(header + 4)) + 8;
    uint8_t wave[4];
    stream->ReadBuffer(wave, 4);
    Assert(LittleEndian32(wave) == FourCC("WAVE"), "RIFF-WAVE required");
    while (stream->Position() < cChunkScanLimit) {
        stream->ReadBuffer(header, 8);
        const uint32_t id = LittleEndian32(header);
        const int64_t size = LittleEndian32(header + 4);
        if (id == FourCC("fmt ") && format.wFormatTag == 0) {
            // A format chunk may be shorter or longer than the record. A shorter one leaves the
            // last fields at their initial values; for a longer one the seek below skips the rest,
            // so the next read lands on a chunk header.
            const int64_t n = std::min<int64_t>(size, sizeof(TWaveFormatEx));
            TWaveFormatEx read{};
            stream->ReadBuffer(&read, n);
            format = read;
            stream->Seek(size - n, soCurrent);
        } else if (id == FourCC("data")) {
            // Relative to the start of the file, as bytes_ is, since the stream may hold other
            // data before it. A 16-byte format chunk followed directly by the data chunk gives 12
            // + 24 + 8 = 44.
            pcmOffset = static_cast<int32_t>(stream->Position() - start);
            break;
        } else {
            stream->Seek(size, soCurrent);
        }
    }
    // The declared size may claim more than the stream holds: keep what is there.
    const int64_t stored = std::max<int64_t>(0, std::min(fileSize, stream->Size() - start));
    std::vector<uint8_t> bytes(static_cast<size_t>(stored));
    // The walk has moved the stream; the whole file is read again from its start, headers
    // included, because saving and decoding both need them.
    stream->SetPosition(start);
    if (stored > 0)
        stream->ReadBuffer(bytes.data(), stored);
    waveFormat_ = format;
    pcmOffset_ = pcmOffset;
    bytes_ = std::move(bytes);
    // The lengths and rates of the base class are computed from Sampling, so it has to follow the
    // new format.
    Sampling()->Frequency = static_cast<int32_t>(waveFormat_.nSamplesPerSec);
    Sampling()->NbChannels = waveFormat_.nChannels;
    Sampling()->BitsPerSample = waveFormat_.wBitsPerSample;
}

void TGLWAVFile::SaveToStream(TStream* stream)
{
    // Writes the loaded file back byte for byte; changes made to Sampling do not reach it.
    if (!bytes_.empty())
        stream->WriteBuffer(bytes_.data(), static_cast<int64_t>(bytes_.size()));
}

void TGLWAVFile::PlayOnWaveOut()
{
    // The previous WAV is cut off first, whichever object started it, even if this one then has
    // nothing to play.
    if (FileVoice() != 0) {
        AudioFreeVoice(FileVoice());
        FileVoice() = 0;
    }
    if (bytes_.empty())
        return;
    // Without the decoding library there is no sound to play; the loader has said why.
    const TSndFileRoutines* sf = SndFileRoutines();
    if (sf == nullptr)
        return;
    // libsndfile reads through this local while the file is open, so sf_close must come before the
    // function returns.
    TMemoryFile memory{bytes_.data(), static_cast<sf_count_t>(bytes_.size()), 0};
    SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    SF_INFO info;
    // libsndfile expects the format field to be zero when a file is opened for reading.
    std::memset(&info, 0, sizeof(info));
    SNDFILE* file = sf->sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (file == nullptr)
        return;
    std::vector<int16_t> pcm;
    // The header's counts are checked before they size the buffer: with at most 2 channels and no
    // more frames than file bytes, the 16-bit buffer stays within 4 times the file's size.
    // Anything else leaves pcm empty and plays nothing.
    if (info.channels > 0 && info.channels <= 2 && info.frames > 0 &&
        info.frames <= static_cast<sf_count_t>(bytes_.size())) {
        pcm.resize(static_cast<size_t>(info.frames * info.channels));
        const sf_count_t got = sf->sf_readf_short(file, pcm.data(), info.frames);
        // Decoding may stop early; cutting the buffer to the frames received keeps silence from
        // being played at the end.
        pcm.resize(static_cast<size_t>(std::max<sf_count_t>(got, 0) * info.channels));
    }
    sf->sf_close(file);
    if (pcm.empty())
        return;
    try {
        FileVoice() =
            AudioCreateStaticVoice(pcm.data(), pcm.size() * sizeof(int16_t), info.samplerate, 16, info.channels);
    } catch (const EAudioOutputError&) {
        // As the platform's call, whose result nobody reads.
    }
}

TDataFile* TGLMP3File::CreateCopy(TPersistent* AOwner) const
{
    auto* copy = new TGLMP3File(AOwner);
    copy->bytes_ = bytes_;
    return copy;
}

void TGLMP3File::LoadFromStream(TStream* stream)
{
    Assert(stream != nullptr);
    // No header is checked and Sampling is not touched; the bytes are only kept for copying and
    // saving.
    bytes_ = ReadRemainingBytes(*stream);
}

void TGLMP3File::SaveToStream(TStream* stream)
{
    if (!bytes_.empty())
        stream->WriteBuffer(bytes_.data(), static_cast<int64_t>(bytes_.size()));
}

void TGLMP3File::PlayOnWaveOut()
{
    Assert(false, "MP3 playback on WaveOut not supported.");
}

// Each call adds a voice, so sounds overlap. A negative length counts as 0, and an output error is
// reported as a failed assertion, with no voice recorded.
void PlayPCMOnWaveOut(const uint8_t* pcmData, int64_t lengthInBytes, TGLSoundSampling* sampling)
{
    FreeFinishedMapperVoices();
    try {
        const int32_t voice =
            AudioCreateStaticVoice(pcmData, static_cast<size_t>(std::max<int64_t>(lengthInBytes, 0)),
                                   sampling->Frequency, sampling->BitsPerSample, sampling->NbChannels);
        MapperVoices().push_back(voice);
    } catch (const EAudioOutputError& e) {
        Assert(false, e.Message());
    }
}

// ---- Formats ----

void TGLSoundFileFormatsList::Add(const std::string& Ext, const std::string& Desc, int32_t DescID,
                                  TGLSoundFileClass AClass)
{
    // Component streams store a sound file by its class name, so the class must be registered to
    // be found again on loading.
    RegisterClass(AClass->Class);
    formats_.push_back(TGLSoundFileFormat{AClass, LowerCase(Ext), Desc, DescID});
}

TGLSoundFileClass TGLSoundFileFormatsList::FindExt(const std::string& ext) const
{
    const std::string wanted = LowerCase(ext);
    // Searched from the end, so a later registration of the same extension wins. Case is ignored
    // and one leading dot is accepted: "wav", ".wav" and ".WAV" all match.
    for (size_t i = formats_.size(); i-- > 0;) {
        const std::string& own = formats_[i].Extension;
        if (own == wanted || "." + own == wanted)
            return formats_[i].SoundFileClass;
    }
    return nullptr;
}

TGLSoundFileClass TGLSoundFileFormatsList::FindClass(TClass aClass) const
{
    for (size_t i = formats_.size(); i-- > 0;)
        if (formats_[i].SoundFileClass->Class == aClass)
            return formats_[i].SoundFileClass;
    return nullptr;
}

// Lists the formats descending from formatClass that have an extension, latest first. With mp3 and
// wav registered, filters becomes "*.mp3;*.wav", and descriptions opens with "All
// (*.mp3;*.wav)|*.mp3;*.wav|" before the single entries. A lone format gets no "All" entry.
void TGLSoundFileFormatsList::BuildFilterStrings(TClass formatClass, std::string& descriptions,
                                                 std::string& filters) const
{
    descriptions.clear();
    filters.clear();
    int count = 0;
    for (size_t i = formats_.size(); i-- > 0;) {
        const TGLSoundFileFormat& f = formats_[i];
        if (!f.SoundFileClass->Class->InheritsFrom(formatClass) || f.Extension.empty())
            continue;
        if (count > 0) {
            descriptions += '|';
            filters += ';';
        }
        descriptions = Format("%s%s (*.%s)|*.%2:s", {descriptions, f.Description, f.Extension});
        filters = Format("%s*.%s", {filters, f.Extension});
        ++count;
    }
    if (count > 1)
        descriptions = Format("%s (%s)|%1:s|%s", {cAllFilter, filters, descriptions});
}

TGLSoundFileFormatsList* SoundFileFormats()
{
    if (FormatsList() == nullptr)
        FormatsList() = new TGLSoundFileFormatsList;
    return FormatsList();
}

void AddSoundFileFormat(const std::string& anExtension, const std::string& aDescription, TGLSoundFileClass aClass)
{
    SoundFileFormats()->Add(anExtension, aDescription, 0, aClass);
}

TGLSoundFileClass ClassOfExtension(const std::string& anExtension)
{
    return SoundFileFormats()->FindExt(anExtension);
}

TGLSoundFileClass ClassOfFileName(const std::string& aFileName)
{
    // An unknown extension sends a message and still returns nil, so callers must test the result.
    std::string ext = ExtractFileExt(aFileName);
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    TGLSoundFileClass found = ClassOfExtension(ext);
    if (found == nullptr)
        SendSoundFormatsMessage(SoundFileFormats(), "Unknown Sound file (" + aFileName + ") extension: " + ext, 1000);
    return found;
}

// Asks quietly: unlike ClassOfFileName, it sends no message for an unknown extension.
bool IsSoundFileFormat(const std::string& fileName)
{
    const std::string ext = ExtractFileExt(fileName);
    return !ext.empty() && ClassOfExtension(ext) != nullptr;
}

void MakeFilterStrings(TClass formatClass, std::string& descriptions, std::string& extensions)
{
    SoundFileFormats()->BuildFilterStrings(formatClass, descriptions, extensions);
}

std::string SoundFileFilter()
{
    std::string descriptions, extensions;
    MakeFilterStrings(TGLSoundFile::StaticClass(), descriptions, extensions);
    return descriptions;
}

// ---- Unit start-up ----

void GLSoundFileObjectsInitialization()
{
    // It sets an environment variable: here, at the library's start-up, the program still runs one thread.
    AudioQuietLibraryLogs();
    AddSoundFileFormat("wav", "Windows WAV files", SoundFileClassOf<TGLWAVFile>());
    AddSoundFileFormat("mp3", "MPEG Layer3 files", SoundFileClassOf<TGLMP3File>());
}

void GLSoundFileObjectsFinalization()
{
    // The ids are forgotten before the output closes, so none is left to be used afterwards.
    MapperVoices().clear();
    FileVoice() = 0;
    AudioCloseOutput();
    if (TGLSoundFileFormatsList* list = FormatsList()) {
        // The classes to unregister are read from the list, so this has to come before its
        // deletion.
        for (int i = 0; i < list->Count(); ++i)
            UnRegisterClass(list->Items(i).SoundFileClass->Class);
        delete list;
        FormatsList() = nullptr;
    }
}

} // namespace vx
