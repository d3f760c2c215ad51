// Sound files held in memory: the sampling record, the sound-file classes (WAV with its PCM block, MP3 kept as raw
// bytes) and the registry of sound-file formats that maps file extensions to their classes.
#pragma once

#include "engine/base/ApplicationFileIO.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TGLSoundFile;

// The 18-byte format record of a WAV file's "fmt " chunk, little-endian as stored.
#pragma pack(push, 1)
struct TWaveFormatEx {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(TWaveFormatEx) == 18);

// How PCM samples are laid out.
class TGLSoundSampling : public TPersistent {
    VX_CLASS(TGLSoundSampling, TPersistent)
public:
    explicit TGLSoundSampling(TPersistent* AOwner = nullptr) : owner_(AOwner) {}
    static void Publish(TPublisher& p);

    void Assign(TPersistent* source) override;
    TPersistent* GetOwner() const override { return owner_; }

    int32_t Frequency = 22050;
    int32_t NbChannels = 1;
    int32_t BitsPerSample = 8;

    // Bytes a second of sound takes.
    int32_t ByteRate() const
    {
        return static_cast<int32_t>(static_cast<uint32_t>(Frequency * BitsPerSample * NbChannels) >> 3);
    }
    int32_t SampleSize() const { return BitsPerSample / 8; }
    TWaveFormatEx WaveFormatRecord() const;

private:
    TPersistent* owner_;
};

// The virtual constructor of a sound-file class.
struct TGLSoundFileClassInfo {
    TClass Class = nullptr;
    TGLSoundFile* (*Create)(TPersistent* AOwner) = nullptr;
};
using TGLSoundFileClass = const TGLSoundFileClassInfo*;

template <class T> TGLSoundFileClass SoundFileClassOf()
{
    static const TGLSoundFileClassInfo info{T::StaticClass(),
                                            [](TPersistent* AOwner) -> TGLSoundFile* { return new T(AOwner); }};
    return &info;
}

// A sound file: the bytes of the whole file and where its PCM samples are.
class TGLSoundFile : public TDataFile {
    VX_CLASS(TGLSoundFile, TDataFile)
public:
    explicit TGLSoundFile(TPersistent* AOwner);
    ~TGLSoundFile() override;

    virtual TGLSoundFileClass SoundFileClass() const = 0;
    virtual const uint8_t* FileBytes() const = 0;
    virtual int64_t FileBytesSize() const = 0;
    virtual const uint8_t* PCMBytes() const = 0;
    virtual int64_t PCMLength() const = 0;
    // Plays the PCM samples once on the default output.
    virtual void PlayOnWaveOut();

    TGLSoundSampling* Sampling() const { return sampling_.get(); }
    void SetSampling(TGLSoundSampling* value) { sampling_->Assign(value); }
    // 0 when a sample frame has no bytes.
    int64_t LengthInSamples() const;
    // 0 when the sampling says no byte a second.
    float LengthInSec() const;

private:
    std::unique_ptr<TGLSoundSampling> sampling_;
};

// A RIFF WAVE file kept whole.
class TGLWAVFile : public TGLSoundFile {
    VX_CLASS(TGLWAVFile, TGLSoundFile)
public:
    explicit TGLWAVFile(TPersistent* AOwner) : TGLSoundFile(AOwner) {}

    TGLSoundFileClass SoundFileClass() const override { return SoundFileClassOf<TGLWAVFile>(); }
    TDataFileCapabilities Capabilities() const override { return TDataFileCapabilities{dfcRead, dfcWrite}; }
    // Also carries the PCM offset and the sampling, so that a copy plays as its original.
    TDataFile* CreateCopy(TPersistent* AOwner) const override;
    // Raises "RIFF required" or "RIFF-WAVE required" on a bad header and the read error on a short stream.
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;
    // Decodes the whole file and plays it; a second call replaces the sound of the first.
    void PlayOnWaveOut() override;

    const uint8_t* FileBytes() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
    int64_t FileBytesSize() const override { return static_cast<int64_t>(bytes_.size()); }
    const uint8_t* PCMBytes() const override { return PCMLength() > 0 ? bytes_.data() + pcmOffset_ : nullptr; }
    int64_t PCMLength() const override;
    int32_t PCMOffset() const { return pcmOffset_; }
    const TWaveFormatEx& WaveFormat() const { return waveFormat_; }

private:
    TWaveFormatEx waveFormat_;
    int32_t pcmOffset_ = 0;
    std::vector<uint8_t> bytes_;
};

// An MP3 file kept as its raw bytes; nothing here decodes it.
class TGLMP3File : public TGLSoundFile {
    VX_CLASS(TGLMP3File, TGLSoundFile)
public:
    explicit TGLMP3File(TPersistent* AOwner) : TGLSoundFile(AOwner) {}

    TGLSoundFileClass SoundFileClass() const override { return SoundFileClassOf<TGLMP3File>(); }
    TDataFileCapabilities Capabilities() const override { return TDataFileCapabilities{dfcRead, dfcWrite}; }
    TDataFile* CreateCopy(TPersistent* AOwner) const override;
    // Reads from the position to the end of the stream.
    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;
    // Fails an assertion: MP3 is not decoded here.
    void PlayOnWaveOut() override;

    const uint8_t* FileBytes() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
    int64_t FileBytesSize() const override { return static_cast<int64_t>(bytes_.size()); }
    const uint8_t* PCMBytes() const override { return nullptr; }
    int64_t PCMLength() const override { return 0; }

private:
    std::vector<uint8_t> bytes_;
};

// ---- Formats ----

struct TGLSoundFileFormat {
    TGLSoundFileClass SoundFileClass = nullptr;
    std::string Extension; // lower-case, without the dot
    std::string Description;
    int32_t DescResID = 0;
};

class TGLSoundFileFormatsList : public TObject {
    VX_CLASS(TGLSoundFileFormatsList, TObject)
public:
    int Count() const { return static_cast<int>(formats_.size()); }
    const TGLSoundFileFormat& Items(int index) const { return formats_.at(static_cast<size_t>(index)); }

    // Registers the class for component streams and appends an entry.
    void Add(const std::string& Ext, const std::string& Desc, int32_t DescID, TGLSoundFileClass AClass);
    // The latest registration whose extension is ext, with or without its dot, ignoring case; nil when none.
    TGLSoundFileClass FindExt(const std::string& ext) const;
    // The registered format class of that class, nil when none.
    TGLSoundFileClass FindClass(TClass aClass) const;
    // The open-dialog filter of the formats whose classes inherit from formatClass, latest first.
    void BuildFilterStrings(TClass formatClass, std::string& descriptions, std::string& filters) const;

private:
    std::vector<TGLSoundFileFormat> formats_;
};

// The registry, created on first use.
TGLSoundFileFormatsList* SoundFileFormats();
void AddSoundFileFormat(const std::string& anExtension, const std::string& aDescription, TGLSoundFileClass aClass);
TGLSoundFileClass ClassOfExtension(const std::string& anExtension);
// Nil for an unknown extension, which is reported with kind 1000 to the sound-format message hook.
TGLSoundFileClass ClassOfFileName(const std::string& aFileName);
// Whether a registered format takes the file's extension; reports nothing.
bool IsSoundFileFormat(const std::string& fileName);
void MakeFilterStrings(TClass formatClass, std::string& descriptions, std::string& extensions);
// The open-dialog filter of every sound file.
std::string SoundFileFilter();

// Plays a PCM block once on the default output, raising an assertion failure with the device's decimal error
// code when it cannot. The sound lives until it ends; finished sounds are freed at the next call.
void PlayPCMOnWaveOut(const uint8_t* pcmData, int64_t lengthInBytes, TGLSoundSampling* sampling);

} // namespace vx
