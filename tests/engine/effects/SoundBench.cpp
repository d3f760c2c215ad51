// Loading a 50 MB WAV file from memory beside libsndfile reading the same bytes, the round trip of its sample
// through the stored "BinData" form, and one wave-out update pass over 256 playing sources.
#include "engine/effects/GLSound.h"
#include "engine/effects/WavBytes.h"
#include "rtl/ClassesStreams.h"
#include "support/AudioLoopback.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vx {
namespace {

// The static local is built on the first call and returned by reference after that. The benchmarks
// that use it call it before their timing loops, so producing the 52,428,800 PCM bytes stays out
// of the measured time.
const std::vector<uint8_t>& BigWav()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> pcm(50u << 20);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<uint8_t>(i * 31);
        return test::RiffWave({{"fmt ", test::FmtBody(44100, 16, 2)}, {"data", pcm}});
    }();
    return bytes;
}

void BM_LoadWavFromMemory(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = BigWav();
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    for (auto _ : state) {
        // Loading moves the stream position, so each pass has to go back to byte 0 to read the
        // same file again.
        stream.SetPosition(0);
        // A new object for each pass keeps the allocation and release of the file's storage inside
        // the measured time.
        TGLWAVFile wav(nullptr);
        wav.LoadFromStream(&stream);
        benchmark::DoNotOptimize(wav.PCMBytes());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadWavFromMemory)->Unit(benchmark::kMillisecond);

// A read cursor over bytes it does not own. The libsndfile callbacks get it back through their
// user pointer, so it must outlive the open handle.
struct TMemoryFile {
    const uint8_t* data;
    sf_count_t size;
    sf_count_t position;
};

// The peer: libsndfile opening the same bytes from memory and reading every frame, as stored, into new storage.
void BM_LibsndfileReadsTheSameBytes(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = BigWav();
    // The order is fixed by libsndfile: length, seek, read, write, tell. The lambdas capture
    // nothing because they must convert to plain function pointers.
    SF_VIRTUAL_IO io{[](void* u) { return static_cast<TMemoryFile*>(u)->size; },
                     [](sf_count_t offset, int whence, void* u) {
                         auto* f = static_cast<TMemoryFile*>(u);
                         f->position = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : f->size) + offset;
                         return f->position;
                     },
                     [](void* ptr, sf_count_t count, void* u) {
                         auto* f = static_cast<TMemoryFile*>(u);
                         // Cuts the request to what is left: with 100 bytes remaining, a request
                         // for 4096 copies and returns 100, and the next one returns 0, which
                         // means end of file.
                         const sf_count_t n = std::min(count, f->size - f->position);
                         std::memcpy(ptr, f->data + f->position, static_cast<size_t>(n));
                         f->position += n;
                         return n;
                     },
                     [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
                     [](void* u) { return static_cast<TMemoryFile*>(u)->position; }};
    for (auto _ : state) {
        // A loader's storage is new for every file, as the WAV file's is.
        std::vector<int16_t> frames;
        TMemoryFile f{bytes.data(), static_cast<sf_count_t>(bytes.size()), 0};
        // libsndfile wants the format field zero when a file is opened for reading; it then fills
        // in the frames and channels used below.
        SF_INFO info{};
        SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &f);
        // One frame holds a sample for each channel: 52,428,800 bytes at 4 bytes a frame give
        // 13,107,200 frames, or 26,214,400 values.
        frames.resize(static_cast<size_t>(info.frames * info.channels));
        sf_readf_short(file, frames.data(), info.frames);
        sf_close(file);
        benchmark::DoNotOptimize(frames.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LibsndfileReadsTheSameBytes)->Unit(benchmark::kMillisecond);

void BM_BinDataRoundTrip(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = BigWav();
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    TGLWAVFile wav(nullptr);
    wav.LoadFromStream(&stream);
    TGLSoundLibrary library(nullptr);
    TGLSoundSample* sample = library.Samples()->Add();
    sample->SetData(&wav);
    TGLSoundSample* copy = library.Samples()->Add();
    for (auto _ : state) {
        TMemoryStream bin;
        sample->WriteBinData(bin);
        // Writing leaves the position behind the last byte, so without this the read would find
        // nothing.
        bin.SetPosition(0);
        copy->ReadBinData(bin);
        benchmark::DoNotOptimize(copy->Data());
    }
    // The file size is counted once per pass, although the bytes are both written and read back.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_BinDataRoundTrip)->Unit(benchmark::kMillisecond);

void BM_WaveOutPassOver256Sources(benchmark::State& state)
{
    // Declared first and so destroyed last, after the manager that plays into it.
    test::TAudioLoopback loopback;
    const std::vector<uint8_t> wavBytes =
        test::RiffWave({{"fmt ", test::FmtBody(22050, 8, 1)}, {"data", std::vector<uint8_t>(22050, 0x80)}});
    TMemoryStream stream;
    stream.WriteBuffer(wavBytes.data(), static_cast<int64_t>(wavBytes.size()));
    stream.SetPosition(0);
    TGLWAVFile wav(nullptr);
    wav.LoadFromStream(&stream);
    TGLSoundLibrary library(nullptr);
    library.SetName("BenchLib");
    TGLSoundSample* sample = library.Samples()->Add();
    sample->SetName("s");
    sample->SetData(&wav);
    TGLSMWaveOut manager(nullptr);
    // The manager drops sources that find no free channel, so it needs one for each of the 256.
    manager.SetMaxChannels(256);
    manager.SetActive(true);
    for (int i = 0; i < 256; ++i) {
        TGLSoundSource* source = manager.Sources()->Add();
        source->SetSoundLibrary(&library);
        source->SetSoundName("s");
        // The sample lasts one second, and a pass deletes sources that have finished. Without
        // looping, the number of playing sources would fall during the run.
        source->SetNbLoops(-1);
    }
    // Starts the sources outside the timing, so the loop measures passes over sources that already
    // play.
    manager.UpdateSources();
    for (auto _ : state)
        manager.UpdateSources();
    // Reports how many sources are left at the end; less than 256 means the timed passes covered
    // fewer than intended.
    state.counters["playing"] = manager.Sources()->Count();
    manager.SetActive(false);
}
BENCHMARK(BM_WaveOutPassOver256Sources)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
