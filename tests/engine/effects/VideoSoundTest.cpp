// A video's sound track through the audio output's loopback device, started and paused with its plane.
#include "engine/effects/AudioOutput.h"
#include "engine/objects/SGLAviPlayerPlane.h"
#include "support/AudioLoopback.h"
#include "support/TempFolder.h"
#include "support/VideoClip.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace vx {
namespace {

using test::TAudioLoopback;

TEST(VideoSound, TheToneOfAPlayingVideoAndSilenceWhileStopped)
{
    TTempFolder folder("VideoSound");
    const std::string clip = (folder.Path() / "tone.avi").string();
    test::WriteVideoClip(clip, 64, 48, 20, 10, 440);
    TAudioLoopback loopback;
    {
        TGLAviPlayerPlane plane(nullptr);
        plane.SetAviFileName(clip);
        // Not yet open: no voice.
        EXPECT_EQ(AudioVoiceCount(), 0);
        plane.SetActive(true);
        ASSERT_TRUE(plane.IsPlaying());
        double time = 0;
        const auto step = [&](double delta) {
            time += delta;
            plane.DoProgress(TProgressTimes{delta, time});
        };
        step(0.1);
        EXPECT_EQ(AudioVoiceCount(), 1);
        std::vector<int16_t> out = loopback.Render(0.3);
        auto [first, last] = TAudioLoopback::SoundSpan(out);
        ASSERT_LT(first, last);
        const double played = static_cast<double>(last - first) / loopback.Frequency();
        EXPECT_GT(played, 0.25);
        EXPECT_NEAR(TAudioLoopback::Crossings(out, first, last) / played, 440, 440 * 0.02);

        // Paused, it falls silent within what the device had already mixed (a millisecond).
        plane.SetActive(false);
        out = loopback.Render(0.2);
        std::tie(first, last) = TAudioLoopback::SoundSpan(out);
        EXPECT_LE(last, static_cast<size_t>(loopback.Frequency() / 100));
        plane.SetActive(true);
        step(0.1);
        out = loopback.Render(0.2);
        std::tie(first, last) = TAudioLoopback::SoundSpan(out);
        EXPECT_LT(first, last);
    }
    // The plane's voice goes with it.
    EXPECT_EQ(AudioVoiceCount(), 0);
}

} // namespace
} // namespace vx
