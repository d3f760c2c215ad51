// The sound engine beside the libraries it stands on: a second of loopback mix of 32 placed wave sources against the
// same 32 voices set up on OpenAL Soft directly, decoding a 60 s MP3 against libmpg123 alone, and rendering 10 s of
// a MIDI file against FluidSynth alone.
#include "kernel/GMSynth.h"
#include "kernel/SXSoundEngine.h"
#include "kernel/SoundFixtures.h"
#include "kernel/XSWaveMixer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>
#include <fluidsynth.h>
#include <mpg123.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace vx {
namespace {

// Both mixing benchmarks take their voice count from here, and SourceX and SourceZ lay the voices
// out in rows of eight, so 32 gives four rows.
constexpr int cSources = 32;

// The column repeats every eight sources and is centred on x = 0: i = 0 gives -3.5, i = 7 gives
// 3.5, and i = 8 starts again at -3.5.
float SourceX(int i)
{
    return float(i % 8) - 3.5f;
}
// Integer division picks the row: sources 0 to 7 lie at z = -1 and 24 to 31 at z = -4. No source
// shares the origin, so each has a direction to be panned from.
float SourceZ(int i)
{
    return -1.0f - float(i / 8);
}

// Everything up to the loop is untimed setup. Each iteration then renders the next second of one
// continuing mix, so a result of 10 ms would mean mixing at a hundred times real time.
void BM_EngineMixes32PlacedWaves(benchmark::State& state)
{
    test::TSoundRig rig;
    const std::string file = rig.File("tone.wav", test::ToneWav(1.0));
    TXSoundEngine engine(nullptr, false);
    engine.SetActive(true);
    // The vector owns the origins while the sources are given raw pointers, so it has to keep them
    // alive for as long as the sources are in use.
    std::vector<std::unique_ptr<TGLBaseSceneObject>> origins;
    for (int i = 0; i < cSources; ++i) {
        origins.push_back(std::make_unique<TGLBaseSceneObject>(nullptr));
        origins.back()->Position()->SetPoint(SourceX(i), 0, SourceZ(i));
        TGLSoundSource* source = engine.Sources()->Add();
        source->SetSoundName(file);
        source->SetNbLoops(2);
        source->SetOrigin(origins.back().get());
    }
    // Nothing here advances the rig's manual clock, so the update is called by hand, once the
    // sources have their files and origins.
    engine.DoUpdateTimer(nullptr);
    std::vector<int16_t> out(2 * test::cRigFrequency);
    for (auto _ : state) {
        AudioRenderLoopback(out.data(), test::cRigFrequency);
        benchmark::DoNotOptimize(out.data());
    }
    // The origins are declared after the engine and so are destroyed before it. Stopping first
    // empties the source list, so no source is left pointing at a destroyed origin.
    engine.Stop();
}
BENCHMARK(BM_EngineMixes32PlacedWaves)->Unit(benchmark::kMillisecond);

// The peer: the same tone in 32 looping sources at the same places, on a loopback device of its own.
void BM_OpenALMixes32PlacedWaves(benchmark::State& state)
{
    // Loopback is an ALC extension, so its functions are looked up at run time. The null device is
    // needed because this lookup comes before any device is open.
    auto openLoopback =
        reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    ALCdevice* device = openLoopback(nullptr);
    // A loopback context has to be told its sample layout, type and rate. Stereo shorts match the
    // int16_t buffer that render fills, and the zero ends the list.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_SHORT_SOFT,
                                 ALC_FREQUENCY,
                                 test::cRigFrequency,
                                 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    const std::vector<uint8_t> pcm = test::SinePcm16(440, 1.0, test::cRigFrequency);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // One buffer serves all the sources. It has to be mono, since OpenAL does not apply 3D
    // placement to multi-channel buffers by default.
    alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size()), test::cRigFrequency);
    ALuint sources[cSources];
    alGenSources(cSources, sources);
    for (int i = 0; i < cSources; ++i) {
        alSourcei(sources[i], AL_BUFFER, ALint(buffer));
        // The tone lasts one second, which is what one iteration renders, so without looping the
        // later iterations would mix silence.
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        alSource3f(sources[i], AL_POSITION, SourceX(i), 0, SourceZ(i));
        // Under OpenAL's default distance model these values make the gain 1/distance: the nearest
        // sources, at about 1.12, get 0.89 and the farthest, at about 5.32, get 0.19.
        alSourcef(sources[i], AL_REFERENCE_DISTANCE, 1);
        alSourcef(sources[i], AL_MAX_DISTANCE, 100);
        alSourcePlay(sources[i]);
    }
    std::vector<int16_t> out(2 * test::cRigFrequency);
    for (auto _ : state) {
        render(device, out.data(), test::cRigFrequency);
        benchmark::DoNotOptimize(out.data());
    }
    // The order matters: a buffer still attached to a source cannot be deleted, a context should
    // not be current when destroyed, and a device cannot be closed while it has contexts.
    alDeleteSources(cSources, sources);
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_OpenALMixes32PlacedWaves)->Unit(benchmark::kMillisecond);

// The first call encodes the tone to a temporary file and reads it back; later calls return the
// same bytes, so both MP3 benchmarks decode identical input.
const std::shared_ptr<const std::vector<uint8_t>>& SixtySecondMp3()
{
    static const std::shared_ptr<const std::vector<uint8_t>> bytes = [] {
        TTempFolder folder("vx_sound_bench");
        const std::string path = (folder.Path() / "long.mp3").string();
        test::WriteToneMp3(path, 60.0);
        std::ifstream in(path, std::ios::binary);
        return std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                            std::istreambuf_iterator<char>());
    }();
    return bytes;
}

void BM_DecoderReadsA60SecondMp3(benchmark::State& state)
{
    std::vector<uint8_t> out(8192);
    for (auto _ : state) {
        // A decoder is used up once it reaches the end, so each iteration makes its own over the
        // shared bytes. The loop stops at the first Read that returns zero.
        TXSMp3Decoder decoder(SixtySecondMp3());
        size_t total = 0;
        while (size_t n = decoder.Read(out.data(), out.size()))
            total += n;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_DecoderReadsA60SecondMp3)->Unit(benchmark::kMillisecond);

// The peer: libmpg123 fed the whole file from memory, decoding to the same 16-bit samples.
void BM_Mpg123ReadsTheSameMp3(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = *SixtySecondMp3();
    std::vector<uint8_t> out(8192);
    for (auto _ : state) {
        mpg123_handle* handle = mpg123_new(nullptr, nullptr);
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // Clearing the accepted formats and then adding just one rate and encoding pins the output
        // to 16-bit samples at the rig's rate. Either channel count is allowed, and the mono file
        // stays mono.
        mpg123_format_none(handle);
        mpg123_format(handle, test::cRigFrequency, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(handle);
        mpg123_feed(handle, bytes.data(), bytes.size());
        size_t total = 0, done = 0;
        for (;;) {
            const int result = mpg123_read(handle, out.data(), out.size(), &done);
            // The bytes are counted before the result is checked, because the call that ends the
            // loop may still have delivered some. A new-format result only announces the stream's
            // format, so reading goes on.
            total += done;
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                break;
        }
        mpg123_delete(handle);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_Mpg123ReadsTheSameMp3)->Unit(benchmark::kMillisecond);

// Twenty half-second notes climbing a scale: ten seconds.
std::vector<uint8_t> TenSecondMidi()
{
    std::vector<uint8_t> track;
    for (int n = 0; n < 20; ++n) {
        // Keys run from 60 to 71 and then start over, so the last note, n = 19, is key 67.
        const auto key = static_cast<uint8_t>(60 + n % 12);
        // The note-off waits 0x83 0x60 ticks, a variable-length number: 3 * 128 + 96 = 480, or
        // half a second at the header's 480 ticks a quarter note and the default tempo.
        track.insert(track.end(), {0x00, 0x90, key, 100, 0x83, 0x60, 0x80, key, 0x40});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const auto size = static_cast<uint32_t>(track.size());
    // MIDI lengths are big-endian. Twenty notes of 9 bytes and the 4-byte end marker make 184,
    // written as 00 00 00 B8.
    out.insert(out.end(), {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

constexpr size_t cTenSecondsOfFrames = 10 * test::cRigFrequency;

void BM_SynthesizerRenders10SecondsOfMidi(benchmark::State& state)
{
    const std::vector<uint8_t> midi = TenSecondMidi();
    std::vector<int16_t> out(2 * 4096);
    for (auto _ : state) {
        // Creating the synthesizer and handing it the file are kept off the clock. A new one each
        // time makes every iteration render from the first note.
        state.PauseTiming();
        TGMSynthesizer synth(test::cRigFrequency);
        synth.PlayMidiFile(midi.data(), midi.size(), 1);
        state.ResumeTiming();
        size_t frames = 0;
        while (frames < cTenSecondsOfFrames)
            frames += synth.Render(out.data(), std::min<size_t>(4096, cTenSecondsOfFrames - frames));
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SynthesizerRenders10SecondsOfMidi)->Unit(benchmark::kMillisecond);

// The peer: FluidSynth with the same SoundFont and settings, its player rendering the same file.
void BM_FluidSynthRendersTheSameMidi(benchmark::State& state)
{
    const std::vector<uint8_t> midi = TenSecondMidi();
    std::vector<int16_t> out(2 * 4096);
    fluid_settings_t* settings = new_fluid_settings();
    // The player must advance by samples rendered, not by the system clock, because rendering runs
    // at its own speed and the notes would otherwise land in the wrong places.
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    fluid_settings_setnum(settings, "synth.sample-rate", test::cRigFrequency);
    for (auto _ : state) {
        state.PauseTiming();
        fluid_synth_t* synth = new_fluid_synth(settings);
        fluid_synth_sfload(synth, GMSoundFontFile().c_str(), 1);
        fluid_player_t* player = new_fluid_player(synth);
        fluid_player_add_mem(player, midi.data(), midi.size());
        fluid_player_play(player);
        state.ResumeTiming();
        for (size_t frames = 0; frames < cTenSecondsOfFrames; frames += 4096) {
            // 441000 frames are 107 full blocks and a last one of 2728, so both benchmarks render
            // the same length.
            const int n = static_cast<int>(std::min<size_t>(4096, cTenSecondsOfFrames - frames));
            // Left and right go to the same buffer at offsets 0 and 1 with a stride of 2, which
            // interleaves them.
            fluid_synth_write_s16(synth, n, out.data(), 0, 2, out.data(), 1, 2);
        }
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        // The player refers to the synth, so it is deleted first; the settings outlive every synth
        // made from them.
        delete_fluid_player(player);
        delete_fluid_synth(synth);
        state.ResumeTiming();
    }
    delete_fluid_settings(settings);
}
BENCHMARK(BM_FluidSynthRendersTheSameMidi)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
