// The MIDI maker beside the synthesiser it stands on: a 5,000-item note string parsed, built into a stream buffer
// and queued; 10 s of a played note string rendered through the loopback device against FluidSynth fed the same
// notes directly; and a MIDI file played again and again by a sound channel against one FluidSynth synthesiser
// with its SoundFont loaded once.
#include "kernel/GMSynth.h"
#include "kernel/MidiStreamOut.h"
#include "kernel/SBaseMidiMakeEngine.h"
#include "kernel/SoundFixtures.h"
#include "kernel/XSWaveMixer.h"
#include "rtl/ClassesStreams.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <string>
#include <vector>

namespace vx {
namespace {

constexpr size_t cTenSecondsOfFrames = 10 * test::cRigFrequency;
// Twenty notes of half a second, one after the other: 10 s.
const char* const cTenSecondTune =
    "0;C4;50,50;D,50;E,50;F,50;G,50;A,50;B,50;C5,50;B4,50;A,50;G,50;F,50;E,50;D,50;C,50;E,50;G,50;C5,50;G4,50;C";

void BM_EngineParsesAndQueues5000Items(benchmark::State& state)
{
    test::TSoundRig rig;
    std::string notes;
    for (int i = 0; i < 5000; ++i)
        notes += i == 0 ? "0;C4;10" : (i % 2 == 0 ? ",5;E5;10" : ",5;G#3;20");
    TMidiMakeEngine engine(nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.PlayString(notes));
        state.PauseTiming();
        rig.Run(0.05);
        engine.Stop();
        rig.Run(0.05);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EngineParsesAndQueues5000Items)->Unit(benchmark::kMillisecond);

void BM_EngineRenders10SecondsOfATune(benchmark::State& state)
{
    test::TSoundRig rig;
    TMidiMakeEngine engine(nullptr);
    std::vector<int16_t> out(2 * 1024);
    for (auto _ : state) {
        state.PauseTiming();
        engine.PlayString(cTenSecondTune);
        state.ResumeTiming();
        for (size_t frames = 0; frames < cTenSecondsOfFrames; frames += 1024) {
            AudioRenderLoopback(out.data(), 1024);
            if (frames % (10 * 441) == 0)
                rig.Loop().ProcessMessages();
        }
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        engine.Stop();
        rig.Run(0.05);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EngineRenders10SecondsOfATune)->Unit(benchmark::kMillisecond);

// The peer: FluidSynth with the same SoundFont, the same notes sent at their frames.
void BM_FluidSynthRendersTheSameTune(benchmark::State& state)
{
    const int keys[] = {48, 50, 52, 53, 55, 57, 59, 60, 59, 57, 55, 53, 52, 50, 48, 52, 55, 60, 55, 48};
    const size_t noteFrames = test::cRigFrequency / 2;
    std::vector<int16_t> out(2 * 1024);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    fluid_settings_setnum(settings, "synth.sample-rate", test::cRigFrequency);
    for (auto _ : state) {
        state.PauseTiming();
        fluid_synth_t* synth = new_fluid_synth(settings);
        fluid_synth_sfload(synth, GMSoundFontFile().c_str(), 1);
        state.ResumeTiming();
        size_t frames = 0;
        for (int key : keys) {
            fluid_synth_noteon(synth, 0, key, 127);
            for (size_t end = frames + noteFrames; frames < end;) {
                const size_t n = std::min<size_t>(1024, end - frames);
                fluid_synth_write_s16(synth, static_cast<int>(n), out.data(), 0, 2, out.data(), 1, 2);
                frames += n;
            }
            fluid_synth_noteoff(synth, 0, key);
        }
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        delete_fluid_synth(synth);
        state.ResumeTiming();
    }
    delete_fluid_settings(settings);
}
BENCHMARK(BM_FluidSynthRendersTheSameTune)->Unit(benchmark::kMillisecond);

// A play: the file started from its beginning and its first 10 ms heard. Each play stops the one before it. Run
// with 10 and 100 plays a batch: the time of one play does not grow with the number of plays.
void BM_ChannelPlaysAMidiFileAgainAndAgain(benchmark::State& state)
{
    test::TSoundRig rig;
    const std::vector<uint8_t> midi = test::OneNoteMidi();
    TXSWaveMixer mixer(nullptr);
    mixer.Open();
    TXSMidiChannel channel;
    channel.SetMixer(&mixer);
    TMemoryStream stream;
    stream.WriteBuffer(midi.data(), static_cast<int64_t>(midi.size()));
    stream.SetPosition(0);
    if (!channel.LoadFromStream(&stream, "note.mid")) {
        state.SkipWithError("the MIDI file does not load");
        return;
    }
    std::vector<int16_t> out(2 * test::cRigFrequency / 100);
    const auto plays = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < plays; ++i) {
            channel.Play();
            AudioRenderLoopback(out.data(), test::cRigFrequency / 100);
        }
        channel.Stop();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * plays);
}
BENCHMARK(BM_ChannelPlaysAMidiFileAgainAndAgain)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The peer: one FluidSynth synthesiser with the SoundFont loaded once; each play resets it, starts a player on the
// same file and renders as much as the channel's voice takes at its start (four buffers of 2048 frames).
void BM_FluidSynthPlaysTheSameFileAgainAndAgain(benchmark::State& state)
{
    const std::vector<uint8_t> midi = test::OneNoteMidi();
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setnum(settings, "synth.sample-rate", test::cRigFrequency);
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_synth_sfload(synth, GMSoundFontFile().c_str(), 1);
    std::vector<int16_t> out(2 * 2048);
    const auto plays = static_cast<int>(state.range(0));
    fluid_player_t* player = nullptr;
    for (auto _ : state) {
        for (int i = 0; i < plays; ++i) {
            if (player != nullptr) {
                fluid_player_stop(player);
                delete_fluid_player(player);
            }
            fluid_synth_system_reset(synth);
            player = new_fluid_player(synth);
            fluid_player_add_mem(player, midi.data(), midi.size());
            fluid_player_play(player);
            for (int b = 0; b < 4; ++b)
                fluid_synth_write_s16(synth, 2048, out.data(), 0, 2, out.data(), 1, 2);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * plays);
    if (player != nullptr)
        delete_fluid_player(player);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}
BENCHMARK(BM_FluidSynthPlaysTheSameFileAgainAndAgain)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
