/*
 * Builds WAV files in memory, chunk by chunk, and checks what the sound classes make of them, from
 * one file up to a stored library. The loader tests feed the bytes through a memory stream and
 * compare offsets, lengths and sampling with values worked out from the chunk sizes. The format
 * tests look up classes by extension or file name; one of them hooks a global message event and
 * must unhook it again. The sample tests load from a temporary folder or from stored bytes.
 * Failure cases check both the error and the state left behind.
 */
#include "engine/effects/GLSound.h"

#include "engine/base/BitmapBlocks.h"
#include "engine/effects/WavBytes.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::FmtBody;
using test::RiffWave;

// Rewinds after filling, because the loaders read from the current position and writing leaves it
// at the end. The caller owns the stream and keeps it alive during the load.
std::unique_ptr<TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes)
{
    auto s = std::make_unique<TMemoryStream>();
    s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s->SetPosition(0);
    return s;
}

std::string WriteFile(const TTempFolder& folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = (folder.Path() / name).string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file, so the caller can load it at once. Binary mode keeps bytes equal to a newline from
    // being translated.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Neighbouring bytes differ by 7 modulo 256 (3, 10, 17 and so on; index 36 gives 255 and index 37
// gives 6), so PCM taken from an offset that is off by one does not compare equal.
std::vector<uint8_t> Pcm(size_t n)
{
    std::vector<uint8_t> pcm(n);
    for (size_t i = 0; i < n; ++i)
        pcm[i] = static_cast<uint8_t>(i * 7 + 3);
    return pcm;
}

TEST(WAVFile, FindsThePcmBehindAnyChunksAndKeepsTheWholeFile)
{
    const std::vector<uint8_t> pcm = Pcm(4000);
    struct TCase {
        const char* what;
        std::vector<uint8_t> file;
        int32_t offset;
    };
    // Each offset is the sum of what precedes the PCM. The canonical 44 is the 12-byte RIFF
    // header, 8 + 16 for "fmt " and 8 for the "data" header. With "LIST" and "fact" it is 89,
    // where the 25-byte chunk counts without a padding byte. A second "fmt " adds 24, giving 68.
    const TCase cases[] = {
        {"canonical", RiffWave({{"fmt ", FmtBody(44100, 16, 2)}, {"data", pcm}}), 44},
        {"LIST first, fact before data",
         RiffWave({{"LIST", std::vector<uint8_t>(25, 'x')},
                   {"fmt ", FmtBody(44100, 16, 2)},
                   {"fact", {4, 0, 0, 0}},
                   {"data", pcm}}),
         12 + 8 + 25 + 8 + 16 + 8 + 4 + 8},
        // A second "fmt " is not read once the first set the format.
        {"second fmt ignored",
         RiffWave({{"fmt ", FmtBody(44100, 16, 2)}, {"fmt ", FmtBody(8000, 8, 1)}, {"data", pcm}}), 44 + 24},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TGLWAVFile wav(nullptr);
        auto s = StreamOf(c.file);
        wav.LoadFromStream(s.get());
        EXPECT_EQ(wav.PCMOffset(), c.offset);
        EXPECT_EQ(wav.FileBytesSize(), static_cast<int64_t>(c.file.size()));
        EXPECT_EQ(wav.PCMLength(), static_cast<int64_t>(c.file.size()) - c.offset);
        // Stops the test on a wrong length, since the next check reads 4000 bytes through the raw
        // pointer.
        ASSERT_EQ(wav.PCMLength(), 4000);
        EXPECT_EQ(std::vector<uint8_t>(wav.PCMBytes(), wav.PCMBytes() + 4000), pcm);
        EXPECT_EQ(wav.Sampling()->Frequency, 44100);
        EXPECT_EQ(wav.Sampling()->BitsPerSample, 16);
        EXPECT_EQ(wav.Sampling()->NbChannels, 2);
        // 44100 frames of 2 channels at 2 bytes make 176400 bytes a second. The 4000 PCM bytes are
        // therefore 1000 frames, about 0.023 seconds.
        EXPECT_EQ(wav.Sampling()->ByteRate(), 176400);
        EXPECT_EQ(wav.LengthInSamples(), 1000);
        EXPECT_FLOAT_EQ(wav.LengthInSec(), 4000.0f / 176400);
        TMemoryStream saved;
        wav.SaveToStream(&saved);
        // Saving gives back the whole file, including chunks the loader only skipped, and not a
        // header rebuilt from the sampling.
        EXPECT_EQ(std::vector<uint8_t>(saved.Memory(), saved.Memory() + saved.Size()), c.file);
    }
}

TEST(WAVFile, BadHeadersAndShortStreamsRaise)
{
    struct TCase {
        const char* what;
        std::vector<uint8_t> file;
        std::string message;
    };
    std::vector<uint8_t> notRiff = RiffWave({{"data", Pcm(8)}});
    // Byte 0 begins the "RIFF" tag. Byte 8, changed in the next case, begins the "WAVE" tag,
    // behind the 4-byte tag and the 4-byte size.
    notRiff[0] = 'X';
    std::vector<uint8_t> notWave = RiffWave({{"data", Pcm(8)}});
    notWave[8] = 'A';
    // A valid header and format, but the search for "data" runs into the end of the stream.
    std::vector<uint8_t> noData = RiffWave({{"fmt ", FmtBody(22050, 8, 1)}});
    const TCase cases[] = {
        {"not RIFF", notRiff, "RIFF required"},
        {"not WAVE", notWave, "RIFF-WAVE required"},
        {"ends before data", noData, "Stream read error"},
        {"ends inside the header", {'R', 'I', 'F'}, "Stream read error"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TGLWAVFile wav(nullptr);
        auto s = StreamOf(c.file);
        try {
            wav.LoadFromStream(s.get());
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            // Looks for the text inside the message, so a message that says more still passes.
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
        }
        // A failed load must leave the object empty: no size and no PCM pointer, rather than part
        // of a file.
        EXPECT_EQ(wav.FileBytesSize(), 0);
        EXPECT_EQ(wav.PCMBytes(), nullptr);
    }
}

TEST(WAVFile, KeepsOnlyTheBytesThereAreWhateverTheHeaderClaims)
{
    // Claims 2 GB; the stream holds 1 KB.
    std::vector<uint8_t> file = RiffWave({{"fmt ", FmtBody(22050, 8, 1)}, {"data", Pcm(980)}}, 0x7FFFFFF0u);
    // 44 header bytes and 980 of PCM: the amount kept has to come from the stream and not from the
    // size field.
    ASSERT_EQ(file.size(), 1024u);
    TGLWAVFile wav(nullptr);
    auto s = StreamOf(file);
    wav.LoadFromStream(s.get());
    EXPECT_EQ(wav.FileBytesSize(), 1024);
    EXPECT_EQ(wav.PCMLength(), 980);

    // A "data" chunk behind the stored bytes: no PCM rather than a negative length.
    std::vector<uint8_t> shortDeclared = RiffWave({{"fmt ", FmtBody(22050, 8, 1)}, {"data", Pcm(100)}}, 20);
    TGLWAVFile cut(nullptr);
    auto s2 = StreamOf(shortDeclared);
    cut.LoadFromStream(s2.get());
    // The size field leaves out the first 8 bytes of the file, so a declared 20 means 28 stored.
    // The PCM would begin at byte 44, and 28 - 44 would give a length of -16; the answer has to be
    // 0 with a null pointer.
    EXPECT_EQ(cut.FileBytesSize(), 28);
    EXPECT_EQ(cut.PCMLength(), 0);
    EXPECT_EQ(cut.PCMBytes(), nullptr);

    // Chunks that never reach "data" before byte 2048 end the scan with no PCM offset.
    std::vector<uint8_t> late = RiffWave({{"fmt ", FmtBody(22050, 8, 1)}, {"junk", Pcm(3000)}, {"data", Pcm(10)}});
    // The "data" header lies at 12 + 24 + 8 + 3000 = 3044, past the limit of the scan. This raises
    // nothing: the offset stays 0, and the PCM length is then the size of the whole file, 3062
    // bytes.
    TGLWAVFile far(nullptr);
    auto s3 = StreamOf(late);
    far.LoadFromStream(s3.get());
    EXPECT_EQ(far.PCMOffset(), 0);
    EXPECT_EQ(far.PCMLength(), static_cast<int64_t>(late.size()));
}

TEST(WAVFile, ACopyPlaysAsItsOriginalAndNoByteRateMeansNoLength)
{
    std::vector<uint8_t> file = RiffWave({{"fmt ", FmtBody(11025, 16, 1)}, {"data", Pcm(400)}});
    TGLWAVFile wav(nullptr);
    auto s = StreamOf(file);
    wav.LoadFromStream(s.get());
    // The copy is created without an owner, so the unique_ptr has to free it. The offset is
    // checked along with the sampling because the copy finds its PCM through it.
    std::unique_ptr<TGLWAVFile> copy(static_cast<TGLWAVFile*>(wav.CreateCopy(nullptr)));
    EXPECT_EQ(copy->PCMOffset(), 44);
    EXPECT_EQ(copy->PCMLength(), 400);
    EXPECT_EQ(copy->Sampling()->Frequency, 11025);
    EXPECT_EQ(copy->Sampling()->BitsPerSample, 16);

    // With no "fmt " chunk the byte rate is 0, although a new TGLSoundSampling starts with usable
    // defaults. Both lengths must then answer 0 instead of dividing by zero.
    std::vector<uint8_t> noFormat = RiffWave({{"data", Pcm(400)}});
    TGLWAVFile bare(nullptr);
    auto s2 = StreamOf(noFormat);
    bare.LoadFromStream(s2.get());
    EXPECT_EQ(bare.Sampling()->ByteRate(), 0);
    EXPECT_EQ(bare.LengthInSec(), 0.0f);
    EXPECT_EQ(bare.LengthInSamples(), 0);
}

TEST(SoundSampling, WaveFormatRecordFollowsTheSampling)
{
    TGLSoundSampling s;
    EXPECT_EQ(s.Frequency, 22050);
    EXPECT_EQ(s.NbChannels, 1);
    EXPECT_EQ(s.BitsPerSample, 8);
    s.Frequency = 44100;
    s.BitsPerSample = 16;
    s.NbChannels = 2;
    // Tag 1 is plain PCM. The block align is 2 channels times 2 bytes, or 4, and 44100 blocks a
    // second give 176400 bytes.
    const TWaveFormatEx w = s.WaveFormatRecord();
    EXPECT_EQ(w.wFormatTag, 1);
    EXPECT_EQ(w.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(w.nBlockAlign, 4);
    EXPECT_EQ(w.cbSize, 18);
}

TEST(SoundFileFormats, ExtensionsAreFoundIgnoringCaseWithOrWithoutTheDot)
{
    for (const char* ext : {"WAV", ".wav", "Wav", ".WAV"})
        EXPECT_EQ(ClassOfExtension(ext), SoundFileClassOf<TGLWAVFile>()) << ext;
    EXPECT_EQ(ClassOfExtension("mp3"), SoundFileClassOf<TGLMP3File>());
    EXPECT_EQ(ClassOfExtension("ogg"), nullptr);
    // The end of a known extension is not a match; the whole extension has to agree.
    EXPECT_EQ(ClassOfExtension("av"), nullptr);
    // The combined entry comes first, then one entry for each format, in the same order as the
    // combined list.
    EXPECT_EQ(SoundFileFilter(), "All (*.mp3;*.wav)|*.mp3;*.wav|MPEG Layer3 files (*.mp3)|*.mp3|Windows WAV files "
                                 "(*.wav)|*.wav");
}

TEST(SoundFileFormats, TheLaterRegistrationWinsAndFiltersListLatestFirst)
{
    TGLSoundFileFormatsList list;
    list.Add("wav", "Windows WAV files", 0, SoundFileClassOf<TGLWAVFile>());
    list.Add("WAV", "Other", 0, SoundFileClassOf<TGLMP3File>());
    // Both entries answer to the same extension once case is ignored, so the order of the search
    // decides which class is found.
    EXPECT_EQ(list.FindExt(".wav"), SoundFileClassOf<TGLMP3File>());
    EXPECT_EQ(list.Items(1).Extension, "wav");
    std::string descriptions, extensions;
    // Only formats of the given class are listed. The other entry has the same extension but
    // belongs to the MP3 class, so it is left out.
    list.BuildFilterStrings(TGLWAVFile::StaticClass(), descriptions, extensions);
    EXPECT_EQ(descriptions, "Windows WAV files (*.wav)|*.wav");
    EXPECT_EQ(extensions, "*.wav");
}

TEST(SoundFileFormats, AnUnknownFileNameIsReportedAndAnswersNil)
{
    struct TListener : TObject {
        std::vector<std::string> Texts;
        int32_t Kind = 0;
        void Heard(TObject*, const std::string& text, int32_t kind)
        {
            Texts.push_back(text);
            Kind = kind;
        }
    } listener;
    // The event is global and now points at a listener on this test's stack. It has to be cleared
    // before the test ends, or a later message would call into a dead object.
    vOnSoundFormatsMessage = MakeMethod<&TListener::Heard>(&listener);
    EXPECT_EQ(ClassOfFileName("music/a.ogg"), nullptr);
    EXPECT_EQ(ClassOfFileName("b.Wav"), SoundFileClassOf<TGLWAVFile>());
    EXPECT_TRUE(IsSoundFileFormat("a.MP3"));
    // The dot in the folder name must not be taken for the start of the extension.
    EXPECT_TRUE(IsSoundFileFormat("music.d/a.wav"));
    EXPECT_FALSE(IsSoundFileFormat("a.ogg"));
    // A file name without a dot has no extension, even if the name spells one; ClassOfExtension,
    // by contrast, accepts "wav" bare.
    EXPECT_FALSE(IsSoundFileFormat("wav"));
    vOnSoundFormatsMessage = TSoundFormatsMessageEvent();
    // Exactly one text: ClassOfFileName reports an unknown extension, while the IsSoundFileFormat
    // calls that answered false sent no message.
    EXPECT_EQ(listener.Texts, std::vector<std::string>{"Unknown Sound file (music/a.ogg) extension: ogg"});
    EXPECT_EQ(listener.Kind, 1000);
}

TEST(SoundSample, DisplayNamesShowTheSampling)
{
    TTempFolder folder("vx_soundsample");
    TGLSoundLibrary library(nullptr);
    TGLSoundSamples* samples = library.Samples();
    // 176400 bytes at 176400 bytes a second last exactly one second, which is 44100 frames of 4
    // bytes.
    const std::vector<uint8_t> second = RiffWave({{"fmt ", FmtBody(44100, 16, 2)}, {"data", Pcm(176400)}});
    TGLSoundSample* mp3 = samples->AddFile(WriteFile(folder, "x.mp3", {0xFF, 0xFB, 0x90, 0x00}));
    TGLSoundSample* wav = samples->AddFile(WriteFile(folder, "one.wav", second), "One");
    // An unknown extension does not raise here: the sample is still added, named after its file,
    // but has no data and shows as empty.
    TGLSoundSample* unknown = samples->AddFile(WriteFile(folder, "x.ogg", {1, 2, 3}));
    // The MP3 is not decoded, so the name shows the default sampling and no length.
    EXPECT_EQ(mp3->GetDisplayName(), "x.mp3 (22050 Hz, 8 bits, 1 channel, 0.00 sec)");
    EXPECT_EQ(wav->GetDisplayName(), "One (44100 Hz, 16 bits, 2 channels, 1.00 sec)");
    EXPECT_EQ(unknown->GetDisplayName(), "x.ogg (empty)");
    EXPECT_EQ(unknown->Data(), nullptr);
    EXPECT_EQ(wav->LengthInBytes(), 176400);
    EXPECT_EQ(wav->LengthInSamples(), 44100);
    EXPECT_EQ(samples->FindItemID(wav->ID()), wav);
    EXPECT_EQ(samples->GetByName("ONE"), wav);

    // Assign and SetData keep copies of their own.
    TGLSoundSample* copy = samples->Add();
    copy->Assign(wav);
    ASSERT_NE(copy->Data(), nullptr);
    // Different pointers show that the data was duplicated and not shared, so emptying one sample
    // does not take the other's data away.
    EXPECT_NE(copy->Data(), wav->Data());
    EXPECT_EQ(copy->GetDisplayName(), wav->GetDisplayName());
    copy->SetData(nullptr);
    // Clearing the data leaves the name that Assign brought along.
    EXPECT_EQ(copy->GetDisplayName(), "One (empty)");
}

TEST(SoundSample, AFileThatFailsToLoadLeavesTheSampleEmpty)
{
    TTempFolder folder("vx_soundsample");
    TGLSoundLibrary library(nullptr);
    // The sample first loads a good file, so that the later null shows the failed load dropped the
    // earlier data and did not merely fail to add any.
    TGLSoundSample* sample = library.Samples()->AddFile(
        WriteFile(folder, "good.wav", RiffWave({{"fmt ", FmtBody(8000, 8, 1)}, {"data", Pcm(10)}})));
    ASSERT_NE(sample->Data(), nullptr);
    const std::string cut = WriteFile(folder, "cut.wav", RiffWave({{"fmt ", FmtBody(8000, 8, 1)}}));
    EXPECT_THROW(sample->LoadFromFile(cut), EReadError);
    EXPECT_EQ(sample->Data(), nullptr);
    EXPECT_EQ(sample->LengthInSec(), 0.0f);
}

// Gives the stored form of a component as plain bytes, so that two components can be compared by
// comparing what they write.
std::vector<uint8_t> ComponentBytes(TComponent* component)
{
    TMemoryStream s;
    WriteComponentToStream(s, component);
    return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

TEST(SoundSample, ALibraryRoundTripsThroughAComponentStream)
{
    TTempFolder folder("vx_soundsample");
    const std::vector<uint8_t> wavBytes = RiffWave({{"fmt ", FmtBody(8000, 16, 1)}, {"data", Pcm(64)}});
    const std::vector<uint8_t> mp3Bytes{0xFF, 0xFB, 0x90, 0x44, 0x00, 0x01};
    TGLSoundLibrary library(nullptr);
    library.SetName("Sounds");
    library.Samples()->AddFile(WriteFile(folder, "a.wav", wavBytes));
    library.Samples()->AddFile(WriteFile(folder, "b.mp3", mp3Bytes));
    library.Samples()->Add()->SetName("empty");
    const std::vector<uint8_t> written = ComponentBytes(&library);

    // "BinData": the class name behind its length, then the file's own bytes.
    std::vector<uint8_t> bin{10, 0, 0, 0};
    const std::string name = "TGLWAVFile";
    bin.insert(bin.end(), name.begin(), name.end());
    bin.insert(bin.end(), wavBytes.begin(), wavBytes.end());
    // The sequence may stand anywhere in the stream, so this check does not depend on how the
    // properties around it are laid out.
    EXPECT_NE(std::search(written.begin(), written.end(), bin.begin(), bin.end()), written.end());

    TGLSoundLibrary read(nullptr);
    TMemoryStream s;
    s.WriteBuffer(written.data(), static_cast<int64_t>(written.size()));
    s.SetPosition(0);
    ReadComponentFromStream(s, &read);
    // Stops the test if samples are missing, because the checks below index all three.
    ASSERT_EQ(read.Samples()->Count(), 3);
    // The class has to come from the stored name, as the reader has no file extension to go by.
    EXPECT_EQ(read.Samples()->Items(1)->Data()->ClassType(), TGLMP3File::StaticClass());
    EXPECT_EQ(read.Samples()->Items(2)->Data(), nullptr);
    EXPECT_EQ(read.Samples()->Items(0)->Data()->PCMLength(), 64);
    // Writing the read library again must give the same bytes. This covers what the single checks
    // leave out, such as the names and the MP3 content.
    EXPECT_EQ(ComponentBytes(&read), written);
}

TEST(SoundSample, BinDataNamingNoSoundFileRaisesAndKeepsNothing)
{
    struct TCase {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    // Builds a stored record around a 22-byte WAV: 12 bytes of RIFF header, 8 of "data" header and
    // 2 of PCM. Only the class name varies.
    auto named = [](const std::string& className) {
        std::vector<uint8_t> b;
        test::PutLE(b, static_cast<uint32_t>(className.size()), 4);
        b.insert(b.end(), className.begin(), className.end());
        const std::vector<uint8_t> wav = RiffWave({{"data", {1, 2}}});
        b.insert(b.end(), wav.begin(), wav.end());
        return b;
    };
    std::vector<uint8_t> tooLong;
    test::PutLE(tooLong, 100000, 4);
    // The length claims 100000 characters, but only 296 bytes follow its four.
    tooLong.resize(300, 'T');
    std::vector<uint8_t> negative;
    // Read as a signed 32-bit number this length is -1, which must end in a read error and not be
    // used as a size.
    test::PutLE(negative, 0xFFFFFFFFu, 4);
    std::vector<uint8_t> cut = named("TGLWAVFile");
    // Takes 12 of the 22 WAV bytes away. The 10 that remain are shorter than the RIFF header, so
    // the class is found and its loading fails.
    cut.resize(cut.size() - 12);
    std::vector<uint8_t> beyond;
    test::PutLE(beyond, 20, 4);
    beyond.push_back('T');
    // A class that exists but is no sound file gets the same answer as one that does not exist, so
    // stored data cannot create arbitrary components.
    const TCase cases[] = {
        {"a component class", named("TGLSoundLibrary"), "Class TGLSoundLibrary not found"},
        {"an unknown class", named("TNoSuchSoundFile"), "Class TNoSuchSoundFile not found"},
        {"a name too long", tooLong, "Stream read error"},
        {"a negative length", negative, "Stream read error"},
        {"a name beyond the bytes", beyond, "Stream read error"},
        {"a cut file", cut, "Stream read error"},
    };
    TGLSoundLibrary library(nullptr);
    TGLSoundSample* sample = library.Samples()->Add();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = StreamOf(c.bytes);
        try {
            sample->ReadBinData(*s);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            // Here the whole message must match, including the class name taken from the bytes.
            EXPECT_EQ(e.Message(), c.message);
        }
        // The same sample serves every case, so anything kept from one bad record would show here.
        EXPECT_EQ(sample->Data(), nullptr);
    }
}

} // namespace
} // namespace vx
