// Synthesising a 1,000-word text through the voice object (worker thread, sample hand-over, output stream) beside
// the synthesiser called directly on the same text with the same voice, rate and volume; and the time from
// SpeakText to the first sample the output renders.
#include "kernel/SBaseTextToSpeechEngine.h"
#include "kernel/SpeechVoice.h"
#include "rtl/MainLoop.h"
#include "support/AudioLoopback.h"

#include <benchmark/benchmark.h>
#include <espeak-ng/speak_lib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vx {
namespace {

std::string ThousandWords()
{
    static const char* const words[] = {"the",   "quick", "brown", "fox",   "jumps",  "over",  "a",
                                        "lazy",  "dog",   "while", "seven", "bright", "stars", "shine",
                                        "above", "quiet", "hills", "and",   "rivers", "flow"};
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        text += words[i % 20];
        text += (i % 10 == 9) ? ". " : " ";
    }
    return text;
}

void BM_VoiceSynthesis(benchmark::State& state)
{
    test::TAudioLoopback audio(cSpeechSampleRate);
    const std::string text = ThousandWords();
    TSpVoice voice;
    if (!voice.Connect()) {
        state.SkipWithError("no voice");
        return;
    }
    for (auto _ : state) {
        voice.Speak(text, SVSFlagsAsync);
        voice.WaitForSynthesis();
        state.PauseTiming();
        voice.Skip("SENTENCE", 1);
        MainLoop().ProcessMessages();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VoiceSynthesis)->Unit(benchmark::kMillisecond);

std::vector<short>* peerSamples = nullptr;

int PeerCallback(short* wav, int count, espeak_EVENT*)
{
    if (wav != nullptr && count > 0)
        peerSamples->insert(peerSamples->end(), wav, wav + count);
    return 0;
}

// The peer: the synthesiser called on this thread, its samples gathered in one vector.
void BM_DirectSynthesis(benchmark::State& state)
{
    const std::string text = ThousandWords();
    TSpVoice starter;
    if (!starter.Connect()) {
        state.SkipWithError("no voice");
        return;
    }
    std::vector<short> samples;
    peerSamples = &samples;
    espeak_SetSynthCallback(&PeerCallback);
    espeak_SetVoiceByName(starter.GetVoices().front()->Id().c_str());
    espeak_SetParameter(espeakRATE, TSpVoice::WordsPerMinute(0), 0);
    espeak_SetParameter(espeakVOLUME, 100, 0);
    for (auto _ : state) {
        // A fresh vector each time, as the voice object gathers every text into one of its own.
        samples = std::vector<short>();
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
        benchmark::DoNotOptimize(samples.data());
    }
    peerSamples = nullptr;
}
BENCHMARK(BM_DirectSynthesis)->Unit(benchmark::kMillisecond);

void BM_SpeakTextToFirstSample(benchmark::State& state)
{
    test::TAudioLoopback audio(cSpeechSampleRate);
    TxTextToSpeechEngine engine(nullptr);
    if (!engine.VoicePresent()) {
        state.SkipWithError("no voice");
        return;
    }
    for (auto _ : state) {
        engine.SpeakText("Hello world, this is a test.");
        for (int chunk = 0; chunk < 200; ++chunk) {
            const std::vector<int16_t> out = audio.Render(0.001);
            bool sounding = false;
            for (int16_t s : out)
                sounding = sounding || std::abs(s) > 0;
            if (sounding)
                break;
        }
        state.PauseTiming();
        engine.Stop();
        MainLoop().ProcessMessages();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SpeakTextToFirstSample)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
