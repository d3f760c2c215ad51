// The scene recorder on a project's scene viewer: the frame timer's pace, the recorder states with the file kept
// or deleted, the seconds in the status bar and the inspector frozen while recording.
#include "ide/shell/GenDlgAviRecorder.h"

#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "forms/Messages.h"
#include "forms/WidgetSet.h"
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "ide/shell/ModuleForProgram.h"
#include "ide/shell/UnitIDEEngine.h"
#include "kernel/ProgramSettings.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "rtl/Dialogs.h"
#include "support/HeadlessLikeWidgetSet.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

TEST(SceneRecorderTiming, TheFrameTimerTicksOncePerFrameOfTheStream)
{
    struct TCase {
        int32_t Fps;
        int32_t Delay;
    };
    for (const TCase& tc : {TCase{25, 40}, TCase{0, 1000}, TCase{30, 33}, TCase{1, 1000}, TCase{255, 4}})
        EXPECT_EQ(RecorderFrameDelay(tc.Fps), tc.Delay) << tc.Fps;
}

class SceneRecorderTest : public ::testing::Test {
protected:
    TTempFolder folder{"vx_scene_recorder"};
    TComponent owner{nullptr};
    test::THeadlessLikeWidgetSet widgets;
    TWidgetSet* previousWidgets = nullptr;
    std::unique_ptr<TProgramSettings> settings;
    std::unique_ptr<TGLStageViewer> viewer;
    TVelmarProject* project = nullptr;
    std::unique_ptr<TIDEEngine> engine;
    std::unique_ptr<TDlgAviRecorder> recorder;

    void SetUp() override
    {
        previousWidgets = RegisterWidgetSet(&widgets);
        StartWidgetSet();
        HeadlessUserInterface().Clear();
        settings = std::make_unique<TProgramSettings>();
        settings->ProgramFolder = folder.Path().string() + "/";
        settings->SetDefaultFolders();
        new TProgramModule(&owner);
        viewer = std::make_unique<TGLStageViewer>(nullptr);
        viewer->SetBounds(0, 0, 64, 48);
        project = TVelmarProject::CreateEx(&owner, XVelmarax, viewer.get());
        engine = std::make_unique<TIDEEngine>(project->World()->TimeEventsEngine());
        vIDEEngine = engine.get();
        recorder = std::make_unique<TDlgAviRecorder>(nullptr);
    }

    void TearDown() override
    {
        recorder.reset();
        vIDEEngine = nullptr;
        engine.reset();
        owner.DestroyComponents();
        viewer.reset();
        settings.reset();
        StopWidgetSet();
        RegisterWidgetSet(previousWidgets);
        HeadlessUserInterface().Clear();
    }

    std::string File(const char* name) const { return (folder.Path() / name).string(); }

    // Shown on the engine, recording into name at fps.
    void Start(const char* name, int fps)
    {
        recorder->Execute(engine.get(), nullptr, "", -1);
        recorder->AVIRecorder1->SetFilename(File(name));
        recorder->AVIRecorder1->SetFPS(static_cast<uint8_t>(fps));
        recorder->AVIRecorder1->SetImageRetrievalMode(irmRenderToBitmap);
        recorder->ActionStart->Execute();
    }

    // Runs the loop for the time given, collecting the status texts seen.
    // The status texts shown while the event loop runs for the time given, or until the text until shows (then for
    // at most the limit).
    std::vector<std::string> Run(std::chrono::milliseconds time, const std::string& until = {},
                                 std::chrono::milliseconds limit = std::chrono::milliseconds(0))
    {
        std::vector<std::string> texts;
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + (until.empty() ? time : limit);
        while (std::chrono::steady_clock::now() < end && (until.empty() || texts.empty() || texts.back() != until)) {
            Application()->ProcessMessages();
            const std::string text = recorder->StatusBar1->SimpleText();
            if (texts.empty() || texts.back() != text)
                texts.push_back(text);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return texts;
    }

    static void Press(TWinControl* control, char key) { control->Perform(WM_CHAR, static_cast<uint8_t>(key), 0); }
};

uint32_t AviTotalFrames(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    char header[52] = {};
    in.read(header, sizeof header);
    EXPECT_EQ(std::string(header, 4), "RIFF");
    EXPECT_EQ(std::string(header + 8, 4), "AVI ");
    EXPECT_EQ(std::string(header + 24, 4), "avih");
    uint32_t frames = 0;
    std::memcpy(&frames, header + 48, 4);
    return frames;
}

TEST_F(SceneRecorderTest, ExecuteTakesTheEnginesSceneViewerAndShowsTheRecorder)
{
    EXPECT_EQ(recorder->Execute(nullptr, nullptr, "", -1), 0);
    EXPECT_FALSE(recorder->Visible());
    recorder->Execute(engine.get(), nullptr, "", -1);
    EXPECT_TRUE(recorder->Visible());
    EXPECT_EQ(recorder->ExecutedObject(), engine.get());
    EXPECT_EQ(recorder->AVIRecorder1->GLStageViewer(), viewer.get());
    EXPECT_EQ(recorder->AVIRecorder1->Width(), 64);
    EXPECT_EQ(recorder->AVIRecorder1->Height(), 48);
    EXPECT_EQ(recorder->RecorderState(), 1);
    EXPECT_EQ(recorder->Caption(), "Scene Recorder");
    EXPECT_TRUE(recorder->ActionStart->Enabled());
    EXPECT_FALSE(recorder->ActionStop->Enabled());
    EXPECT_FALSE(recorder->ActionPause->Enabled());
}

TEST_F(SceneRecorderTest, StartThenStopKeepsAFileOfTheSecondsRecordedAndCountsThemInTheStatus)
{
    Start("kept.avi", 10);
    ASSERT_EQ(recorder->RecorderState(), 3);
    EXPECT_EQ(recorder->Caption(), "Press Esc to Stop..");
    EXPECT_FALSE(recorder->FrameInspector->Enabled());
    EXPECT_FALSE(recorder->ActionStart->Enabled());
    EXPECT_TRUE(recorder->ActionStop->Enabled());
    // Until the second second shows: on a busy machine the frames drawn meanwhile can hold the timer back.
    const std::vector<std::string> texts =
        Run(std::chrono::milliseconds(0), "Recording time : 2 Sec", std::chrono::milliseconds(60000));
    EXPECT_EQ(texts, (std::vector<std::string>{"", "Recording time : 1 Sec", "Recording time : 2 Sec"}));
    const int seconds = recorder->Seconds();
    recorder->ActionStop->Execute();
    EXPECT_EQ(recorder->RecorderState(), 1);
    EXPECT_EQ(recorder->StatusBar1->SimpleText(), "");
    EXPECT_EQ(recorder->Caption(), "Scene Recorder");
    EXPECT_TRUE(recorder->FrameInspector->Enabled());
    ASSERT_TRUE(std::filesystem::exists(File("kept.avi")));
    const uint32_t frames = AviTotalFrames(File("kept.avi"));
    // Never more frames than the stream's rate allows (a timer ten times too fast would give ten times as many); a
    // busy machine may draw fewer, but some in every second.
    EXPECT_GE(static_cast<int>(frames), seconds);
    EXPECT_LE(static_cast<int>(frames), (seconds + 1) * 10);
    // Frames only while recording.
    const int recorded = recorder->AVIRecorder1->FrameIndex();
    recorder->Timer1Timer(nullptr);
    EXPECT_EQ(recorder->AVIRecorder1->FrameIndex(), recorded);
}

// The demo world, its time events turning the cube while the recorder takes its frames: the file holds the frames
// of the seconds counted, give or take a second's worth. Off screen each frame is a render into a bitmap on a
// context of its own, which the software rasteriser needs a large part of a second for on this world, so the rate
// is one the render keeps up with.
TEST_F(SceneRecorderTest, TheDemoWorldRecordsTheFramesOfItsSecondsAtTheStreamsRate)
{
    project->LoadFromFile(VX_DEMO_PROJECT, 0);
    ASSERT_NE(project->World()->World()->MainCamera(), nullptr);
    const int fps = 2;
    Start("demo.avi", fps);
    ASSERT_EQ(recorder->RecorderState(), 3);
    // Each frame's render holds the event loop; under the sanitisers a frame takes longer than the stream's period,
    // so the test waits for the second's status rather than for a fixed time.
    const std::vector<std::string> texts =
        Run(std::chrono::milliseconds(0), "Recording time : 2 Sec", std::chrono::milliseconds(60000));
    EXPECT_EQ(texts, (std::vector<std::string>{"", "Recording time : 1 Sec", "Recording time : 2 Sec"}));
    const int seconds = recorder->Seconds();
    recorder->ActionStop->Execute();
    EXPECT_EQ(recorder->StatusBar1->SimpleText(), "");
    ASSERT_TRUE(std::filesystem::exists(File("demo.avi")));
    const int frames = static_cast<int>(AviTotalFrames(File("demo.avi")));
    // Never more than the stream's rate allows; where the render keeps up, about that many.
    EXPECT_LE(frames, (seconds + 1) * fps) << seconds << " s";
#if defined(__SANITIZE_ADDRESS__)
    const bool keepsUp = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    const bool keepsUp = false;
#else
    const bool keepsUp = true;
#endif
#else
    const bool keepsUp = true;
#endif
    EXPECT_GE(frames, keepsUp ? (seconds - 1) * fps : 1) << seconds << " s";
}

TEST_F(SceneRecorderTest, EscDeletesTheRecordingAnotherKeyKeepsItClosingDiscards)
{
    Start("esc.avi", 25);
    ASSERT_EQ(recorder->RecorderState(), 3);
    Run(std::chrono::milliseconds(200));
    Press(recorder->PageControl1, '\x1b');
    EXPECT_EQ(recorder->RecorderState(), 2);
    EXPECT_FALSE(std::filesystem::exists(File("esc.avi")));

    Start("key.avi", 25);
    Run(std::chrono::milliseconds(200));
    Press(recorder->PageControl1, 'a');
    EXPECT_EQ(recorder->RecorderState(), 1);
    EXPECT_TRUE(std::filesystem::exists(File("key.avi")));

    Start("closed.avi", 25);
    Run(std::chrono::milliseconds(100));
    recorder->Close();
    EXPECT_EQ(recorder->RecorderState(), 2);
    EXPECT_FALSE(std::filesystem::exists(File("closed.avi")));
    EXPECT_EQ(recorder->AVIRecorder1->GLStageViewer(), nullptr);
}

} // namespace
} // namespace vx
