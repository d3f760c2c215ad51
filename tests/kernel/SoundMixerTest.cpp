/*
 * Checks how RIFF, wave, MP3 and MIDI data are taken in, decoded, mixed and stored, using sounds
 * built by the tests themselves. The SoundMixer fixture points the process-wide error hook at a
 * recorder, so a failed load shows up as a false result plus a recorded text. Where audio must be
 * heard, a TSoundRig runs the output and hands back left and right samples, whose levels show
 * where a sound sits. The decoder tests bypass the mixer and pull data until a read returns zero,
 * judging the result by its length. The last tests cover sound font choice, library storage and
 * file registration.
 */
#include "engine/effects/SndFileLibrary.h"
#include "kernel/GMSynth.h"
#include "kernel/SXSoundEngine.h"
#include "kernel/SoundFixtures.h"
#include "kernel/XSWaveMixer.h"
#include "rtl/ClassesFiler.h"
#include "support/SonamesKept.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TSoundRig;
using test::TStereo;

// Keeps the texts in arrival order, because the tests compare both their number and their
// position. The sender is ignored.
class TReports : public TObject {
public:
    void Error(TObject*, const std::string& Text) { texts.push_back(Text); }
    std::vector<std::string> texts;
};

class SoundMixer : public testing::Test {
protected:
    // The hook holds a pointer to this fixture's recorder, so TearDown has to clear it before the
    // fixture is destroyed; a later report would otherwise reach a dead object.
    void SetUp() override { vXSErrorHook = MakeMethod<&TReports::Error>(&reports); }
    void TearDown() override { vXSErrorHook = TXSErrorEvent(); }
    TReports reports;
};

TEST(RMIFile, TheDataChunkIsFoundWithinTheBytesHeld)
{
    // The MIDI bytes form the tail of the RMI, so the extracted range can be compared with them
    // directly and the offsets below can be counted back from the end.
    const std::vector<uint8_t> midi = test::OneNoteMidi();
    const std::vector<uint8_t> rmi = test::RmiOf(midi);
    size_t offset = 0, length = 0;
    ASSERT_TRUE(ExtractRMIData(rmi.data(), rmi.size(), offset, length));
    EXPECT_EQ(std::vector<uint8_t>(rmi.begin() + long(offset), rmi.begin() + long(offset + length)), midi);

    struct TCase {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Works on a copy, so each damaged case differs from the good file in one byte and the cases
    // cannot affect one another.
    auto patched = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = rmi;
        b[at] = value;
        return b;
    };
    // A RIFF chunk is a four-byte id, a four-byte little-endian length and then its content.
    // Stepping back over the MIDI bytes and four more lands on the lowest byte of the data chunk's
    // length; another four back is where its id begins, which is where the case without a data
    // chunk is cut.
    const size_t dataLength = rmi.size() - midi.size() - 4;
    const TCase bad[] = {
        {"too short", {'R', 'I', 'F', 'F', 4, 0, 0, 0}},
        {"not an RMID form", patched(8, 'W')},
        {"the data chunk runs past the end", patched(dataLength, 0xFF)},
        {"cut short inside the data chunk", std::vector<uint8_t>(rmi.begin(), rmi.end() - 1)},
        {"a first chunk claiming every byte", patched(16, 0xF0)},
        {"no data chunk", std::vector<uint8_t>(rmi.begin(), rmi.begin() + long(dataLength) - 4)},
    };
    // Offset 8 holds the form type and offset 16 the lowest length byte of the first chunk after
    // the 12-byte RIFF header. A length that overruns the buffer has to end in false, not in a
    // range reaching outside the bytes held.
    for (const TCase& c : bad) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ExtractRMIData(c.bytes.data(), c.bytes.size(), offset, length));
    }
    // A form declaring more than is held is read as far as the bytes go.
    std::vector<uint8_t> overstated = patched(7, 0x7F);
    // Offset 7 is the top byte of the little-endian form size, so the patch makes the form claim
    // at least 0x7F000000 bytes. The chunks themselves still fit, and that decides the result.
    EXPECT_TRUE(ExtractRMIData(overstated.data(), overstated.size(), offset, length));
}

// The first half writes one short stereo file per encoding and loads it back; the second half
// feeds in broken input and counts the reports.
TEST_F(SoundMixer, ChannelsLoadEveryWaveEncodingAndReportWhatTheyCannot)
{
    TSoundRig rig;
    struct TEncoding {
        const char* name;
        int format;
    };
    const TEncoding encodings[] = {{"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
                                   {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                                   {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW},
                                   {"adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM}};
    for (const TEncoding& e : encodings) {
        SCOPED_TRACE(e.name);
        const std::string path = rig.Path(e.name);
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = 2;
        info.format = e.format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        // 2205 stereo frames at 22050 Hz are a tenth of a second, and with two samples a frame
        // that takes 4410 floats.
        std::vector<float> frames(2 * 2205, 0.25f);
        sf_writef_float(file, frames.data(), 2205);
        // Closing completes the file on disk, so it has to happen before the channel opens the
        // same path.
        sf_close(file);
        // No mixer is set here: loading and reading the format work without one, and only playing
        // needs it.
        TXSWaveChannel channel;
        ASSERT_TRUE(channel.LoadFromFile(path));
        EXPECT_EQ(channel.Frequency(), 22050);
        EXPECT_EQ(channel.NbChannels(), 2);
        // ADPCM pads its last block.
        EXPECT_GE(channel.LengthInFrames(), 2205);
        EXPECT_LT(channel.LengthInFrames(), 2205 + 2048);
    }
    EXPECT_TRUE(reports.texts.empty());

    // Failures are reported once each, never raised.
    TXSWaveMixer mixer(nullptr);
    mixer.Open();
    const std::vector<uint8_t> garbage{'R', 'I', 'F', 'F', 1, 2, 3};
    TXSWaveChannel wave;
    wave.SetMixer(&mixer);
    EXPECT_FALSE(wave.LoadFromFile(rig.Path("missing.wav")));
    EXPECT_FALSE(wave.LoadFromFile(rig.File("bad.wav", garbage)));
    EXPECT_FALSE(wave.Play()) << "nothing loaded, nothing more said";
    TMemoryStream stream;
    stream.WriteBuffer(garbage.data(), int64_t(garbage.size()));
    // Writing leaves the stream position at the end, so it is rewound before the MP3 channel
    // reads. The same is done again before the MIDI channel, since the earlier attempt may have
    // moved it.
    stream.SetPosition(0);
    TXSMp3Channel mp3;
    EXPECT_FALSE(mp3.LoadFromStream(&stream, "bad.mp3"));
    TXSMidiChannel midi;
    stream.SetPosition(0);
    EXPECT_FALSE(midi.LoadFromStream(&stream, "bad.mid"));
    EXPECT_FALSE(midi.LoadFromStream(nullptr, "none.mid"));
    // Two wave loads, one MP3 load and two MIDI loads fail, which makes five. The refused Play
    // adds nothing, so a sixth text would mean a failure was reported twice.
    ASSERT_EQ(reports.texts.size(), 5u);
    EXPECT_EQ(reports.texts[0], "Cannot open " + rig.Path("missing.wav"));
    EXPECT_TRUE(reports.texts[1].starts_with(rig.Path("bad.wav") + ": ")) << reports.texts[1];
    EXPECT_TRUE(reports.texts[2].starts_with("bad.mp3: ")) << reports.texts[2];
    EXPECT_EQ(reports.texts[3], "bad.mid: not an RMI file with a \"data\" chunk");

    // A loaded sound without an open mixer does not play either.
    reports.texts.clear();
    // This channel never gets a mixer. Its load succeeds, so the single report counted below comes
    // from Play.
    TXSWaveChannel loose;
    ASSERT_TRUE(loose.LoadFromFile(rig.File("tone.wav", test::ToneWav(0.1))));
    EXPECT_FALSE(loose.Play());
    EXPECT_FALSE(loose.IsPlaying());
    ASSERT_EQ(reports.texts.size(), 1u);
}

// On a machine without the decoding library a wave channel loads nothing and reports why, the loader says so once,
// and with the library back the same file loads.
TEST_F(SoundMixer, WithoutTheDecodingLibraryAWaveLoadsNothingAndSaysWhy)
{
    TSoundRig rig;
    const std::string path = rig.File("tone.wav", test::ToneWav(0.1));
    TDynamicLibrary& library = SndFileLibrary();
    test::TSonamesKept kept(library);
    // From here the library is looked up under a name that does not exist, the one quoted in the
    // expected messages, until Restore is called.
    kept.Miss();
    testing::internal::CaptureStderr();
    TXSWaveChannel wave;
    EXPECT_FALSE(wave.LoadFromFile(path));
    EXPECT_FALSE(wave.LoadFromFile(path));
    const std::string said = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // any other text gives npos.
    EXPECT_EQ(said.rfind("Sound decoding is not available: libvx-missing-0.so.0", 0), 0u) << said;
    // Two loads fail but one line is printed: the loader speaks once, while the error hook below
    // still hears of both failures.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "said once: " << said;
    ASSERT_EQ(reports.texts.size(), 2u);
    for (const std::string& text : reports.texts)
        EXPECT_TRUE(text.starts_with(path + ": Sound decoding is not available: libvx-missing-0.so.0")) << text;
    EXPECT_EQ(wave.LengthInFrames(), 0);

    // The same channel object is used again, so the failed loads must leave it able to load, and
    // the library must be tried afresh instead of staying marked as missing.
    kept.Restore();
    ASSERT_TRUE(wave.LoadFromFile(path));
    EXPECT_GT(wave.Frequency(), 0);
    EXPECT_GT(wave.LengthInFrames(), 0);
}

// A mono tone placed right of the listener in the mixer's left-handed axes, with the listener's settings deferred.
TEST_F(SoundMixer, DeferredListenerSettingsApplyTogetherOnCommit)
{
    TSoundRig rig;
    TXSWaveMixer mixer(nullptr);
    mixer.Open();
    ASSERT_TRUE(mixer.IsOpen());
    TXS3DListener* listener = mixer.Listener();
    // Facing +z with +y up in left-handed axes puts +x on the right, so the source at x = 5 is
    // heard there. Facing -z puts the same point on the left.
    listener->SetOrientFront({0, 0, 1});
    listener->SetOrientTop({0, 1, 0});
    TXSWaveChannel channel;
    channel.SetMixer(&mixer);
    ASSERT_TRUE(channel.LoadFromFile(rig.File("tone.wav", test::ToneWav(1.0))));
    channel.Buffer3D()->SetPosition({5, 0, 0});
    ASSERT_TRUE(channel.Play());
    const TStereo facing = rig.Run(0.1);
    // Run(0.1) gives 4410 frames at 44100 Hz. Measuring from frame 2205 skips the first half,
    // where the sound is still starting or its gains are still moving. The three runs use 0.3 s of
    // a one-second tone, so it cannot end in between.
    EXPECT_GT(test::Rms(facing.Right, 2205, 4410), 4 * test::Rms(facing.Left, 2205, 4410));

    // Turned round: the sound moves to the left, but only once committed.
    listener->SetDeferred(true);
    listener->SetOrientFront({0, 0, -1});
    const TStereo pending = rig.Run(0.1);
    EXPECT_GT(test::Rms(pending.Right, 2205, 4410), 4 * test::Rms(pending.Left, 2205, 4410));
    listener->CommitDeferredSettings();
    const TStereo turned = rig.Run(0.1);
    EXPECT_GT(test::Rms(turned.Left, 2205, 4410), 4 * test::Rms(turned.Right, 2205, 4410));

    EXPECT_EQ(mixer.FindBuffer(rig.Path("tone.wav")), channel.Buffer());
    // Removing the buffer from the mixer also detaches the channel that played it: the channel's
    // pointer becomes null and it stops counting as playing.
    mixer.RemoveBuffer(channel.Buffer());
    EXPECT_EQ(channel.Buffer(), nullptr);
    EXPECT_FALSE(channel.IsPlaying());
    EXPECT_EQ(mixer.BufferCount(), 0);
}

TEST(SoundDecoders, LoopsOfZeroAndOnePlayOnceAndMorePlayThatOften)
{
    TTempFolder folder("vx_sound_loops");
    const std::string path = (folder.Path() / "tone.mp3").string();
    ASSERT_TRUE(test::WriteToneMp3(path, 0.3));
    std::ifstream in(path, std::ios::binary);
    // The encoded bytes are shared and constant, so the decoders created below can all read the
    // same copy, each starting from the beginning.
    auto bytes = std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                              std::istreambuf_iterator<char>());
    auto decoded = [&](int32_t loops) {
        TXSMp3Decoder decoder(bytes, loops);
        std::vector<uint8_t> out(4096);
        size_t total = 0;
        while (size_t n = decoder.Read(out.data(), out.size()))
            total += n;
        return total;
    };
    const size_t once = decoded(1);
    // A lower bound: 0.3 s at 44100 Hz is 13230 frames, or 26460 bytes at two bytes a sample. MP3
    // padding may add to it.
    EXPECT_GE(once, size_t(0.3 * test::cRigFrequency) * 2);
    EXPECT_EQ(decoded(0), once);
    // The exact multiple requires every pass to decode to the same length, with nothing lost or
    // added where one pass meets the next.
    EXPECT_EQ(decoded(3), 3 * once);

    const std::vector<uint8_t> midi = test::OneNoteMidi();
    // Render counts in stereo frames, hence two samples of room for each of the 4096 frames asked
    // for. It returns zero once the notes and their release have died away.
    auto rendered = [&](int32_t loops) {
        TGMSynthesizer synth(test::cRigFrequency);
        synth.PlayMidiFile(midi.data(), midi.size(), loops);
        std::vector<int16_t> out(2 * 4096);
        size_t frames = 0;
        while (size_t n = synth.Render(out.data(), 4096))
            frames += n;
        EXPECT_TRUE(synth.Finished());
        return double(frames) / test::cRigFrequency;
    };
    const double one = rendered(1);
    EXPECT_GT(one, 0.5);
    EXPECT_NEAR(rendered(0), one, 0.1);
    // The release is heard after the last pass, so a second pass adds only the note's own 0.5 s
    // and not the whole length of a single rendering.
    EXPECT_NEAR(rendered(2) - one, 0.5, 0.1) << "a second pass of the half-second note";
}

TEST(SoundDecoders, AnMP3JoinedFromTwoFormatsKeepsTheFirstFormatThroughout)
{
    TTempFolder folder("vx_sound_joined");
    // Half a second of tone written as MP3 at the given rate and channel count.
    const auto halfSecond = [&](const std::string& name, int rate, int channels) {
        const std::string path = (folder.Path() / name).string();
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        // An ASSERT would not compile here, because it returns without a value and this function
        // returns the bytes.
        EXPECT_NE(file, nullptr);
        std::vector<short> pcm(size_t(rate / 2 * channels));
        // Samples are interleaved, so dividing the index by the channel count gives the frame
        // number, and both channels of a stereo file carry the same tone.
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = short(std::lround(16000 * std::sin(2 * M_PI * 440 * double(i / size_t(channels)) / rate)));
        sf_writef_short(file, pcm.data(), rate / 2);
        sf_close(file);
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    struct TCase {
        int firstRate, firstChannels, secondRate, secondChannels;
    };
    for (const TCase& c : {TCase{44100, 1, 22050, 1}, TCase{44100, 2, 22050, 1}}) {
        SCOPED_TRACE(std::to_string(c.firstChannels) + " channels, then " + std::to_string(c.secondRate) + " Hz");
        std::vector<uint8_t> joined = halfSecond("first.mp3", c.firstRate, c.firstChannels);
        const std::vector<uint8_t> second = halfSecond("second.mp3", c.secondRate, c.secondChannels);
        joined.insert(joined.end(), second.begin(), second.end());
        TXSMp3Decoder decoder(std::make_shared<const std::vector<uint8_t>>(std::move(joined)));
        // The decoder takes its format from the first frames and has to convert what follows to
        // it: the rate in both cases, and in the second case mono to stereo as well.
        EXPECT_EQ(decoder.Frequency(), c.firstRate);
        EXPECT_EQ(decoder.Channels(), c.firstChannels);
        std::vector<uint8_t> out(4096);
        size_t total = 0;
        while (size_t n = decoder.Read(out.data(), out.size()))
            total += n;
        // One second in the first format, give or take the encoders' padding; the second half played as it came
        // would be a quarter of a second short.
        const double seconds = double(total) / (2.0 * c.firstChannels * c.firstRate);
        // In the mono case a second is 88200 bytes. Left at 22050 Hz, the second part would add
        // 22050 bytes, or 0.25 s, giving about 0.75 s in all, well under this limit.
        EXPECT_GT(seconds, 0.95);
        EXPECT_LT(seconds, 1.2);
    }
}

TEST(GMSynth, TheSoundFontsArePreferredInTheirOrder)
{
    TTempFolder first("vx_sf_first"), second("vx_sf_second");
    const std::vector<std::string> folders{first.Path().string(), second.Path().string()};
    EXPECT_EQ(FindGMSoundFont(folders), "");
    std::filesystem::create_directories(first.Path() / "sounds" / "sf2");
    std::filesystem::create_directories(second.Path() / "sounds" / "sf2");
    // One byte is enough, since the search goes by file name and does not open the font.
    test::WriteBytes((first.Path() / "sounds" / "sf2" / "TimGM6mb.sf2").string(), {1});
    EXPECT_EQ(FindGMSoundFont(folders), (first.Path() / "sounds" / "sf2" / "TimGM6mb.sf2").string());
    test::WriteBytes((second.Path() / "sounds" / "sf2" / "FluidR3_GM.sf2").string(), {1});
    // The name outranks the folder: this font is in the second folder and still wins over the one
    // found in the first.
    EXPECT_EQ(FindGMSoundFont(folders), (second.Path() / "sounds" / "sf2" / "FluidR3_GM.sf2").string());
    test::WriteBytes((second.Path() / "sounds" / "sf2" / "default-GM.sf2").string(), {1});
    EXPECT_EQ(FindGMSoundFont(folders), (second.Path() / "sounds" / "sf2" / "default-GM.sf2").string());
    EXPECT_THROW(TGMSynthesizer(44100).PlayMidiFile(nullptr, 0, 1), EGMSynthError);
}

TEST(MIDIFile, HeldWholeAndStoredInASoundLibrary)
{
    const std::vector<uint8_t> midi = test::OneNoteMidi();
    TGLSoundLibrary library(nullptr);
    for (TGLSoundFile* file :
         {static_cast<TGLSoundFile*>(new TGLMIDIFile(nullptr)), static_cast<TGLSoundFile*>(new TGLRMIFile(nullptr))}) {
        // The file object is freed at the end of each pass, while the library is streamed after
        // the loop, so the sample must not depend on it once SetData has returned.
        std::unique_ptr<TGLSoundFile> owned(file);
        TMemoryStream bytes;
        bytes.WriteBuffer(midi.data(), int64_t(midi.size()));
        bytes.SetPosition(0);
        owned->LoadFromStream(&bytes);
        // There is no PCM data to point at, yet PCMLength still gives the size of the file as
        // held, so a null pointer here does not go with a zero length.
        EXPECT_EQ(owned->PCMBytes(), nullptr);
        EXPECT_EQ(owned->PCMLength(), int64_t(midi.size()));
        EXPECT_EQ(owned->FileBytesSize(), int64_t(midi.size()));
        TGLSoundSample* sample = library.Samples()->Add();
        // The class name serves as the sample's name, so that after the round trip each sample
        // says which class its data should have.
        sample->SetName(owned->ClassName());
        sample->SetData(owned.get());
        EXPECT_EQ(sample->LengthInBytes(), int64_t(midi.size()));
    }
    EXPECT_THROW(TGLMIDIFile(nullptr).PlayOnWaveOut(), EAssertionFailed);
    // EXPECT_THROW checks the type alone; catching by hand lets the message be read too.
    try {
        TGLRMIFile(nullptr).PlayOnWaveOut();
        ADD_FAILURE();
    } catch (const EAssertionFailed& e) {
        EXPECT_NE(e.Message().find("RMI playback on WaveOut not supported."), std::string::npos) << e.Message();
    }

    // Through a component stream, behind the class name the sample writes first.
    TMemoryStream stream;
    WriteComponentToStream(stream, &library);
    stream.SetPosition(0);
    TGLSoundLibrary copy(nullptr);
    ReadComponentFromStream(stream, &copy);
    ASSERT_EQ(copy.Samples()->Count(), 2);
    for (int i = 0; i < 2; ++i) {
        TGLSoundFile* data = copy.Samples()->Items(i)->Data();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->ClassName(), copy.Samples()->Items(i)->Name());
        EXPECT_EQ(std::vector<uint8_t>(data->FileBytes(), data->FileBytes() + data->FileBytesSize()), midi);
    }
}

TEST(MIDIFile, RegisteredAfterWaveAndMP3)
{
    std::string descriptions, extensions;
    // The whole strings are compared, so registering another sound file class, or changing the
    // order, alters the expected text.
    MakeFilterStrings(TGLSoundFile::StaticClass(), descriptions, extensions);
    EXPECT_EQ(descriptions, "All (*.rmi;*.mid;*.mp3;*.wav)|*.rmi;*.mid;*.mp3;*.wav|Windows RMI files (*.rmi)|*.rmi|"
                            "Windows MIDI files (*.mid)|*.mid|MPEG Layer3 files (*.mp3)|*.mp3|"
                            "Windows WAV files (*.wav)|*.wav");
    // The lookup ignores case and takes the extension with or without its leading dot.
    EXPECT_EQ(ClassOfExtension("MID"), SoundFileClassOf<TGLMIDIFile>());
    EXPECT_EQ(ClassOfExtension(".rmi"), SoundFileClassOf<TGLRMIFile>());
}

} // namespace
} // namespace vx
