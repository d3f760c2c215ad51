// The sound emitter: its stored record byte for byte, starting and stopping through the active manager, and the
// wave-out manager's channel limit and clean-up; the audio goes to the loopback device.
#include "engine/effects/GLSound.h"

#include "engine/effects/WavBytes.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/Dialogs.h"
#include "support/AudioLoopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Bytes(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 3)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Priority 3, Volume 0.5, distances 1 and 2, cones 90 and 45, outside volume 0, library "Lib", sound "Bell",
// muted, not paused, 2 loops, then the playing flag. Floats are ten-byte extended values.
const std::string cRecord = "02 00 02 00 "                      // behaviour version, emitter version
                            "02 00 02 03 "                      // source version, Priority
                            "05 00 00 00 00 00 00 00 80 FE 3F " // Volume 0.5
                            "05 00 00 00 00 00 00 00 80 FF 3F " // MinDistance 1
                            "05 00 00 00 00 00 00 00 80 00 40 " // MaxDistance 2
                            "05 00 00 00 00 00 00 00 B4 05 40 " // InsideConeAngle 90
                            "05 00 00 00 00 00 00 00 B4 04 40 " // OutsideConeAngle 45
                            "05 00 00 00 00 00 00 00 00 00 00 " // ConeOutsideVolume 0
                            "06 03 4C 69 62 06 04 42 65 6C 6C " // "Lib", "Bell"
                            "09 08 02 02";                      // Mute, Pause, NbLoops

std::string WriteEmitter(TGLBSoundEmitter& emitter)
{
    TStringStream stream;
    {
        TWriter writer(stream, 4096);
        emitter.WriteToFiler(writer);
        writer.FlushBuffer();
    }
    return stream.DataString();
}

void ReadEmitter(TGLBSoundEmitter& emitter, const std::string& bytes)
{
    TStringStream stream(bytes);
    TReader reader(stream, 4096);
    emitter.ReadFromFiler(reader);
}

TEST(SoundEmitter, StoresItsSourceRecordAndPlayingFlag)
{
    TGLSoundLibrary library(nullptr);
    library.SetName("Lib");
    TGLBSoundEmitter emitter;
    TGLBaseSoundSource* s = emitter.Source();
    s->SetPriority(3);
    s->SetVolume(0.5f);
    s->SetMaxDistance(2);
    s->SetInsideConeAngle(90);
    s->SetOutsideConeAngle(45);
    s->SetSoundLibrary(&library);
    s->SetSoundName("Bell");
    s->SetMute(true);
    s->SetNbLoops(2);
    s->SetFrequency(8000); // not stored
    EXPECT_EQ(Hex(WriteEmitter(emitter)), cRecord + " 08");

    TGLBSoundEmitter read;
    read.Source()->SetChanges(TGLSoundSourceChanges());
    ReadEmitter(read, Bytes(cRecord + " 09"));
    TGLBaseSoundSource* r = read.Source();
    EXPECT_EQ(r->Priority(), 3);
    EXPECT_EQ(r->Volume(), 0.5f);
    EXPECT_EQ(r->MaxDistance(), 2.0f);
    EXPECT_EQ(r->InsideConeAngle(), 90.0f);
    EXPECT_EQ(r->SoundLibraryName(), "Lib");
    EXPECT_EQ(r->SoundName(), "Bell");
    EXPECT_TRUE(r->Mute());
    EXPECT_EQ(r->NbLoops(), 2);
    EXPECT_EQ(r->Frequency(), -1);
    EXPECT_EQ(r->Changes(), (TGLSoundSourceChanges{sscTransformation, sscSample, sscStatus}));
    EXPECT_EQ(r->SoundLibrary(), &library) << "found again by name";

    // The base version must be 0.
    TGLBSoundEmitter bad;
    EXPECT_THROW(ReadEmitter(bad, Bytes("02 01 " + cRecord.substr(6) + " 08")), EAssertionFailed);
}

// A world with a library holding "A4" (a short tone) and "Silent" (an MP3: no PCM here), a four-channel wave-out
// manager and scene objects carrying emitters.
struct TEmitterWorld {
    TEmitterWorld()
    {
        library.SetName("EmitterLib");
        const std::vector<uint8_t> wav =
            test::RiffWave({{"fmt ", test::FmtBody(44100, 16, 1)}, {"data", test::SinePcm16(440, 0.05, 44100)}});
        TMemoryStream s;
        s.WriteBuffer(wav.data(), static_cast<int64_t>(wav.size()));
        s.SetPosition(0);
        TGLWAVFile file(nullptr);
        file.LoadFromStream(&s);
        TGLSoundSample* a4 = library.Samples()->Add();
        a4->SetName("A4");
        a4->SetData(&file);
        TGLMP3File mp3(nullptr);
        TGLSoundSample* silent = library.Samples()->Add();
        silent->SetName("Silent");
        silent->SetData(&mp3);
    }
    ~TEmitterWorld() { manager.SetActive(false); }

    TGLBSoundEmitter* Emitter(const std::string& soundName)
    {
        objects.push_back(std::make_unique<TGLBaseSceneObject>(nullptr));
        TGLBSoundEmitter* emitter = GetOrCreateSoundEmitter(objects.back().get());
        emitter->Source()->SetSoundLibrary(&library);
        emitter->Source()->SetSoundName(soundName);
        return emitter;
    }

    test::TAudioLoopback loopback;
    TGLSoundLibrary library{nullptr};
    TGLSMWaveOut manager{nullptr};
    std::vector<std::unique_ptr<TGLBaseSceneObject>> objects;
};

TEST(SoundEmitter, PlaysThroughTheActiveManagerAndHearsItsSourceGo)
{
    TEmitterWorld world;
    TGLBSoundEmitter* emitter = world.Emitter("A4");
    EXPECT_EQ(GetOrCreateSoundEmitter(world.objects.back().get()), emitter);
    EXPECT_EQ(GetOrCreateSoundEmitter(world.objects.back()->Behaviours()), emitter);

    // Without an active manager only the message.
    HeadlessUserInterface().Clear();
    emitter->SetPlaying(true);
    EXPECT_FALSE(emitter->Playing());
    ASSERT_EQ(HeadlessUserInterface().Requests().size(), 1u);
    EXPECT_EQ(HeadlessUserInterface().Requests()[0].Text,
              "No Active Sound Manager.\r\nMake sure manager is created before emitter");
    vVerboseGLSMErrors = false;
    emitter->SetPlaying(true);
    vVerboseGLSMErrors = true;
    EXPECT_EQ(HeadlessUserInterface().Requests().size(), 1u);

    world.manager.SetActive(true);
    emitter->SetPlaying(true);
    ASSERT_TRUE(emitter->Playing());
    TGLSoundSource* source = emitter->PlayingSource();
    EXPECT_EQ(source->Origin(), world.objects.back().get());
    EXPECT_EQ(source->SoundName(), "A4");
    EXPECT_EQ(world.manager.Sources()->Count(), 1);
    world.manager.UpdateSources();
    EXPECT_NE(source->ManagerTag, 0);

    emitter->SetPlaying(false);
    EXPECT_EQ(world.manager.Sources()->Count(), 0);
    EXPECT_EQ(emitter->PlayingSource(), nullptr);
    EXPECT_EQ(AudioVoiceCount(), 0);

    // The manager deleting the source turns Playing off.
    emitter->SetPlaying(true);
    world.manager.StopAllSources();
    EXPECT_FALSE(emitter->Playing());

    // So does an emitter going: its source goes with it.
    emitter->SetPlaying(true);
    world.objects.back()->Behaviours()->Clear();
    EXPECT_EQ(world.manager.Sources()->Count(), 0);
}

TEST(SoundEmitter, AStoredPlayingEmitterStartsOnceLoaded)
{
    TEmitterWorld world;
    world.manager.SetActive(true);
    TGLBSoundEmitter* emitter = world.Emitter("A4");
    ReadEmitter(*emitter, Bytes("02 00 02 00 02 00 02 00 " + cRecord.substr(24, 6 * 33) +
                                "06 0A 45 6D 69 74 74 65 72 4C 69 62 06 02 41 34 08 08 02 01 09"));
    EXPECT_FALSE(emitter->Playing());
    emitter->Loaded();
    ASSERT_TRUE(emitter->Playing());
    EXPECT_EQ(emitter->PlayingSource()->Sample(), world.library.Samples()->GetByName("a4"));

    // While designing only the flag is kept.
    TGLBSoundEmitter* designed = world.Emitter("A4");
    world.objects.back()->SetDesigning(true);
    designed->SetPlaying(true);
    EXPECT_TRUE(designed->Playing());
    EXPECT_EQ(designed->PlayingSource(), nullptr);
}

TEST(WaveOutManager, PlaysAsManySourcesAsItHasChannelsAndDropsWhatCannotPlay)
{
    TEmitterWorld world;
    world.manager.SetActive(true);
    EXPECT_EQ(world.manager.MaxChannels(), 4);
    std::vector<TGLBSoundEmitter*> emitters;
    for (int i = 0; i < 5; ++i) {
        emitters.push_back(world.Emitter("A4"));
        emitters.back()->SetPlaying(true);
    }
    TGLBSoundEmitter* missing = world.Emitter("NoSuchSound");
    missing->SetPlaying(true);
    TGLBSoundEmitter* noPcm = world.Emitter("Silent");
    noPcm->SetPlaying(true);
    EXPECT_TRUE(missing->Playing());
    world.manager.UpdateSources();
    // Started from the last source to the first: the first one found no free channel.
    EXPECT_FALSE(emitters[0]->Playing());
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(emitters[static_cast<size_t>(i)]->Playing()) << i;
    EXPECT_FALSE(missing->Playing());
    EXPECT_FALSE(noPcm->Playing());
    EXPECT_EQ(AudioVoiceCount(), 4);

    // Once they have played, the next pass deletes them.
    world.loopback.Render(0.1);
    world.manager.UpdateSources();
    EXPECT_EQ(world.manager.Sources()->Count(), 0);
    EXPECT_EQ(AudioVoiceCount(), 0);

    // Deactivating lets go of the voices, last to first.
    emitters[1]->SetPlaying(true);
    world.manager.UpdateSources();
    EXPECT_EQ(AudioVoiceCount(), 1);
    world.manager.SetActive(false);
    EXPECT_EQ(AudioVoiceCount(), 0);
    EXPECT_FALSE(emitters[1]->Playing());
}

TEST(SoundManager, ASourceWhoseOriginIsFreedForgetsIt)
{
    TEmitterWorld world;
    world.manager.SetActive(true);
    TGLBSoundEmitter* emitter = world.Emitter("A4");
    emitter->SetPlaying(true);
    TGLSoundSource* source = emitter->PlayingSource();
    auto other = std::make_unique<TGLBaseSceneObject>(nullptr);
    TGLSoundSource* loose = world.manager.Sources()->Add();
    loose->SetOrigin(other.get());
    other.reset();
    EXPECT_EQ(loose->Origin(), nullptr);
    EXPECT_NE(source->Origin(), nullptr);
    world.manager.UpdateSources();
}

} // namespace
} // namespace vx
