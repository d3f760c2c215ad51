// Sound output and the joystick on a machine without one of their libraries: the feature gives the error it gives
// without its device, says once why, and the other one works on.
#include "engine/effects/AudioOutput.h"
#include "engine/effects/Joystick.h"
#include "engine/effects/OpenALLibrary.h"
#include "engine/effects/SDLLibrary.h"
#include "rtl/MainLoop.h"
#include "support/AudioLoopback.h"
#include "support/SonamesKept.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// A second of a 440 Hz tone, signed 16-bit mono at 44,100 Hz.
std::vector<int16_t> Tone()
{
    std::vector<int16_t> pcm(44100);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 440 * double(i) / 44100)));
    return pcm;
}

// The message of the error a capture of the first joystick raises when asked to say so; empty when it captures.
std::string CaptureError()
{
    TMainLoop loop(std::make_unique<TManualClockDriver>(0));
    TJoystick joystick(nullptr);
    joystick.SetNoCaptureErrors(false);
    joystick.SetJoystickID(jidJoystick1);
    try {
        joystick.SetCapture(true);
    } catch (const Exception& e) {
        EXPECT_FALSE(joystick.Capture());
        return e.Message();
    }
    return {};
}

TEST(MissingLibraries, WithoutSDLThereIsNoJoystickDriverAndSoundPlaysOn)
{
    test::TSonamesKept kept(SDLLibrary());
    kept.Miss();
    testing::internal::CaptureStderr();
    EXPECT_EQ(CaptureError(), "There's no joystick driver present");
    EXPECT_EQ(CaptureError(), "There's no joystick driver present");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("The joystick is not available: libvx-missing-0.so.0", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "said once: " << said;
    EXPECT_FALSE(SDLLibrary().Opened());

    test::TAudioLoopback loopback;
    const std::vector<int16_t> tone = Tone();
    const int32_t voice = AudioCreateStaticVoice(tone.data(), tone.size() * 2, 44100, 16, 1);
    const auto [first, last] = test::TAudioLoopback::SoundSpan(loopback.Render(1.2));
    EXPECT_NEAR(static_cast<double>(last - first) / 44100, 1.0, 0.02) << "the tone plays whole";
    AudioFreeVoice(voice);

    // With the library back the capture reaches SDL, which has no joystick plugged in here.
    kept.Restore();
    EXPECT_EQ(CaptureError(), "Joystick is not connected to your system");
    EXPECT_TRUE(SDLLibrary().Opened());
}

TEST(MissingLibraries, WithoutOpenALThereIsNoSoundDeviceAndTheJoystickWorksOn)
{
    AudioCloseOutput();
    test::TSonamesKept kept(OpenALLibrary());
    kept.Miss();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        try {
            AudioOpenOutput();
            ADD_FAILURE() << "opened without the library";
        } catch (const EAudioOutputError& e) {
            EXPECT_EQ(e.Message(), "6");
        }
    }
    const std::vector<int16_t> tone = Tone();
    EXPECT_THROW(AudioCreateStaticVoice(tone.data(), tone.size() * 2, 44100, 16, 1), EAudioOutputError);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("Sound output is not available: libvx-missing-0.so.0", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "said once: " << said;
    EXPECT_FALSE(AudioOutputOpen());
    EXPECT_EQ(AudioDeviceName(), "");
    EXPECT_EQ(CaptureError(), "Joystick is not connected to your system") << "the joystick reaches SDL";

    kept.Restore();
    test::TAudioLoopback loopback;
    const int32_t voice = AudioCreateStaticVoice(tone.data(), tone.size() * 2, 44100, 16, 1);
    const auto [first, last] = test::TAudioLoopback::SoundSpan(loopback.Render(1.2));
    EXPECT_NEAR(static_cast<double>(last - first) / 44100, 1.0, 0.02);
    AudioFreeVoice(voice);
}

} // namespace
} // namespace vx
