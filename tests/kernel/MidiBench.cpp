// The MIDI maker beside the synthesiser it stands on: a 5,000-item note string parsed, built into a stream buffer
// and queued; and 10 s of a played note string rendered through the loopback device against FluidSynth fed the
// same notes directly.
#include "kernel/GMSynth.h"
#include "kernel/MidiStreamOut.h"
#include "kernel/SBaseMidiMakeEngine.h"
#include "kernel/SoundFixtures.h"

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

} // namespace
} // namespace vx
