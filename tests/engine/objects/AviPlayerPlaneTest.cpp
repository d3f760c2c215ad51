// The video plane on clips the test writes: solid colours in lossless frames, so that each frame's colour reads
// back exactly from the plane's texture.
#include "engine/objects/SGLAviPlayerPlane.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "engine/scene/FFmpegLibrary.h"
#include "engine/scene/GLAVIRecorder.h"
#include "support/SonamesKept.h"
#include "support/TempFolder.h"
#include "support/VideoClip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

// A plane filling the view, its texture replacing the colour, over a ten-frame 10 fps clip.
class TVideoScene : public TObjectsScene {
public:
    TVideoScene() : folder("AviPlayerPlane")
    {
        clip = (folder.Path() / "clip.avi").string();
        test::WriteVideoClip(clip, 64, 48, 10, 10, 0);
        plane = Add<TGLAviPlayerPlane>("Video");
        plane->SetWidth(8);
        plane->SetHeight(8);
        plane->Material()->Texture()->SetTextureMode(tmReplace);
    }
    void Step(double delta)
    {
        time += delta;
        scene->Progress(delta, time);
    }
    TRGB Shown() { return At(image = Frame(), 32, 32); }
    static TRGB Expected(int k)
    {
        const test::TClipColour c = test::ClipColour(k);
        return {c[0], c[1], c[2]};
    }

    TTempFolder folder;
    std::string clip;
    TGLAviPlayerPlane* plane = nullptr;
    test::TRGBAImage image;
    double time = 0;
};

TEST(AviPlayerPlane, CreationAndWhatIsStored)
{
    TVideoScene s;
    EXPECT_FALSE(s.plane->Active());
    EXPECT_FALSE(s.plane->IsLoaded());
    EXPECT_FALSE(s.plane->IsPlaying());
    EXPECT_FALSE(s.plane->Material()->Texture()->Disabled());
    EXPECT_EQ(s.plane->FrameBitmap()->Width(), 20);
    EXPECT_EQ(s.plane->FrameBitmap()->Height(), 20);
    // The blank frame is in the texture: black.
    EXPECT_EQ(s.Shown(), (TRGB{0, 0, 0}));
    s.plane->SetAviFileName("movie.avi");
    const std::string stored = s.StoredText();
    EXPECT_NE(stored.find("Active = False"), std::string::npos) << stored;
    EXPECT_NE(stored.find("AviFileName = 'movie.avi'"), std::string::npos) << stored;
    auto* copy = s.RoundTrip<TGLAviPlayerPlane>("Video");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->AviFileName(), "movie.avi");
    EXPECT_FALSE(copy->IsLoaded());
}

TEST(AviPlayerPlane, FramesFollowTheProgressionClock)
{
    TVideoScene s;
    s.plane->SetAviFileName(s.clip);
    s.plane->SetActive(true);
    ASSERT_TRUE(s.plane->IsLoaded());
    EXPECT_TRUE(s.plane->IsPlaying());
    EXPECT_EQ(s.plane->FrameBitmap()->Width(), 20); // nothing shown before the first step
    for (int k = 1; k <= 3; ++k) {
        s.Step(0.1);
        EXPECT_EQ(s.Shown(), TVideoScene::Expected(k)) << "frame " << k;
    }
    EXPECT_EQ(s.plane->FrameBitmap()->Width(), 64);
    EXPECT_EQ(s.plane->FrameBitmap()->Height(), 48);
    // A long step skips to the newest frame whose time has come: 0.3 + 0.35.
    s.Step(0.35);
    EXPECT_EQ(s.Shown(), TVideoScene::Expected(6));

    // Stopped, the last frame stays however time goes on; playing again goes on from there.
    s.plane->SetActive(false);
    EXPECT_TRUE(s.plane->IsLoaded());
    EXPECT_FALSE(s.plane->IsPlaying());
    s.Step(0.5);
    EXPECT_EQ(s.Shown(), TVideoScene::Expected(6));
    s.plane->SetActive(true);
    s.Step(0.1);
    EXPECT_EQ(s.Shown(), TVideoScene::Expected(7));
    // Active twice stops and restarts the same stream.
    s.plane->SetActive(true);
    EXPECT_TRUE(s.plane->IsPlaying());
    s.Step(0.1);
    EXPECT_EQ(s.Shown(), TVideoScene::Expected(8));

    // Past the end the last frame stays, still playing.
    s.Step(5);
    EXPECT_EQ(s.Shown(), TVideoScene::Expected(9));
    s.Step(0.1);
    EXPECT_EQ(s.Shown(), TVideoScene::Expected(9));
    EXPECT_TRUE(s.plane->IsPlaying());

    // Another name opens nothing while loaded.
    s.plane->SetAviFileName("other.avi");
    EXPECT_TRUE(s.plane->IsLoaded());
}

TEST(AviPlayerPlane, APausedCadencerHoldsTheVideo)
{
    TVideoScene s;
    s.plane->SetAviFileName(s.clip);
    s.plane->SetActive(true);
    s.Step(0.1);
    s.Step(0);
    s.Step(0);
    EXPECT_EQ(s.Shown(), TVideoScene::Expected(1));
}

TEST(AviPlayerPlane, FilesThatCannotPlayLeaveItUnloadedOrEndAtTheirLastGoodFrame)
{
    TVideoScene s;
    const std::filesystem::path text = s.folder.Path() / "notes.avi";
    std::ofstream(text) << "Not a video, only words.\n";
    // The cut clip has a sound track too, which plays nowhere here, so that the cut falls among many packets.
    const std::string toned = (s.folder.Path() / "toned.avi").string();
    test::WriteVideoClip(toned, 64, 48, 10, 10, 440);
    const std::vector<uint8_t> whole = [&] {
        std::ifstream in(toned, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    const std::filesystem::path truncated = s.folder.Path() / "truncated.avi";
    {
        std::ofstream out(truncated, std::ios::binary);
        out.write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size() / 2));
    }
    const std::filesystem::path headerOnly = s.folder.Path() / "header.avi";
    {
        std::ofstream out(headerOnly, std::ios::binary);
        out.write(reinterpret_cast<const char*>(whole.data()), 200);
    }
    struct TCase {
        std::string name;
        bool active;
    };
    const TCase refused[] = {
        {(s.folder.Path() / "missing.avi").string(), true},
        {"", true},
        {s.clip, false},
        {text.string(), true},
        {headerOnly.string(), true},
    };
    for (const TCase& c : refused) {
        SCOPED_TRACE(c.name);
        auto* plane = s.Add<TGLAviPlayerPlane>("Refused");
        plane->SetAviFileName(c.name);
        plane->SetActive(c.active);
        plane->Play();
        EXPECT_EQ(plane->IsLoaded(), false);
        EXPECT_FALSE(plane->IsPlaying());
        s.Step(0.1);
        EXPECT_EQ(plane->FrameBitmap()->Width(), 20);
        delete plane;
    }

    // A clip whose second half is overwritten plays what it can without raising out of the progression.
    {
        std::vector<uint8_t> damaged = whole;
        for (size_t i = damaged.size() / 2; i < damaged.size(); i += 7)
            damaged[i] = static_cast<uint8_t>(i * 131);
        const std::filesystem::path damagedFile = s.folder.Path() / "damaged.avi";
        std::ofstream(damagedFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
        auto* plane = s.Add<TGLAviPlayerPlane>("Damaged");
        plane->SetAviFileName(damagedFile.string());
        plane->SetActive(true);
        EXPECT_TRUE(plane->IsLoaded());
        for (int i = 0; i < 15; ++i)
            EXPECT_NO_THROW(s.Step(0.1));
        delete plane;
    }

    // A clip cut in the middle plays the frames it holds, then keeps the last of them.
    s.plane->SetAviFileName(truncated.string());
    s.plane->SetActive(true);
    ASSERT_TRUE(s.plane->IsLoaded());
    s.Step(0.1);
    EXPECT_EQ(s.Shown(), TVideoScene::Expected(1));
    s.Step(5);
    const TRGB last = s.Shown();
    bool known = false;
    for (int k = 1; k < 10; ++k)
        known = known || last == TVideoScene::Expected(k);
    EXPECT_TRUE(known);
    EXPECT_NE(last, TVideoScene::Expected(9));
    EXPECT_TRUE(s.plane->IsPlaying());
}

// The recorder's own full-frame files play: three frames of three background colours.
TEST(AviPlayerPlane, PlaysTheRecordersFullFrames)
{
    TVideoScene s;
    const std::string movie = (s.folder.Path() / "recorded.avi").string();
    {
        TComponent owner(nullptr);
        auto* scene = new TGLStage(&owner);
        auto* camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        auto* viewer = new TGLMemoryViewer(&owner);
        viewer->SetWidth(320);
        viewer->SetHeight(200);
        viewer->SetCamera(camera);
        auto* recorder = new TAVIRecorder(&owner);
        recorder->SetGLNonVisualViewer(viewer);
        recorder->SetFilename(movie);
        recorder->SetFPS(10);
        recorder->SetCompressor(acShowDialog); // headless: full frames
        ASSERT_TRUE(recorder->BeginRecording(96));
        for (TColor colour : {clRed, clLime, clBlue}) {
            viewer->Buffer()->SetBackgroundColor(colour);
            viewer->Render();
            recorder->RecordFrame();
        }
        recorder->EndRecording(false);
    }
    s.plane->SetAviFileName(movie);
    s.plane->SetActive(true);
    ASSERT_TRUE(s.plane->IsLoaded());
    s.Step(0);
    EXPECT_EQ(s.plane->FrameBitmap()->Width(), 320);
    EXPECT_EQ(s.plane->FrameBitmap()->Height(), 200);
    const TRGB expected[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int k = 0; k < 3; ++k) {
        if (k > 0)
            s.Step(0.1);
        const TRGB shown = s.Shown();
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(shown[c], expected[k][c], 8) << "frame " << k << " channel " << c;
    }
}

// On a machine without the resampler the plane stays unloaded and silent, saying once why; with the library back
// the next plane plays.
TEST(AviPlayerPlane, WithoutTheVideoLibrariesItStaysUnloaded)
{
    TVideoScene s;
    {
        test::TSonamesKept kept(FFmpegLibrary());
        ASSERT_EQ(kept.Sonames().size(), 5u);
        kept.Miss(4);
        testing::internal::CaptureStderr();
        s.plane->SetAviFileName(s.clip);
        s.plane->SetActive(true);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("Video recording is not available: libvx-missing-4.so.0", 0), 0u) << said;
        EXPECT_FALSE(s.plane->IsLoaded());
        s.Step(0.1);
        EXPECT_EQ(s.plane->FrameBitmap()->Width(), 20);
    }
    s.plane->SetActive(true);
    EXPECT_TRUE(s.plane->IsPlaying());
    s.Step(0.1);
    EXPECT_EQ(s.Shown(), TVideoScene::Expected(1));
}

} // namespace
} // namespace vx
