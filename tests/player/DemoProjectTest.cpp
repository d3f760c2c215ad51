// The demo project played end to end in the plain player's window, as an author's project is: each world's first
// script ran, the keys its scripts answer switch through every world and build objects at run time, the in-scene
// panel answers clicks and typing given to the player's viewer, the camera travels its path, the bodies of
// the terrain world fall and come to rest, each world draws something that is not blank and moves, nothing raises
// an error box or logs an error, and the project saved to a new file reads back to the same bytes. The worlds'
// cadencer is driven by hand in steps of 1/50 s, so every run plays the same frames.
#include "player/VelmaraxPlayer.h"

#include "engine/effects/GLLensFlare.h"
#include "engine/effects/GLSound.h"
#include "engine/objects/GLHUDObjects.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/objects/GLWindows.h"
#include "engine/scene/GLCadencer.h"
#include "engine/window/GLWin32Viewer.h"
#include "kernel/KernelMessages.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/SThreadsObjectsTimers.h"
#include "kernel/SXDevices.h"
#include "kernel/SXSoundEngine.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/SceneModule.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "player/EVelmaraxFormForPlayer.h"
#include "player/EVelmaraxPlayerAbout.h"
#include "player/EVelmaraxPlayerModule.h"
#include "player/EVelmaraxPlayerProjectInfo.h"
#include "rtl/ClassesStreams.h"
#include "rtl/Dialogs.h"
#include "forms/Messages.h"
#include "rtl/SysUtilsFiles.h"
#include "support/TempFolder.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vx {
namespace {

void SetArguments(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "VelmaraxPlayer");
    std::vector<const char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(a.c_str());
    SetProgramArguments(static_cast<int>(argv.size()), argv.data());
}

template <class T> void Free(T*& component)
{
    if (component == nullptr)
        return;
    component->BeforeDestruction();
    delete component;
    component = nullptr;
}

std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

class TKernelLog : public TObject {
public:
    void Message(TComponent*, const std::string& text, int32_t kind)
    {
        All.push_back(std::to_string(kind) + " " + text);
        if (kind == 1)
            Errors.push_back(text);
    }
    std::vector<std::string> Errors;
    std::vector<std::string> All;
};

// A frame of the viewer's scene, rendered off the window at a fixed size.
struct TFrame {
    std::vector<TColor> Pixels;
    int Colours() const { return static_cast<int>(std::set<TColor>(Pixels.begin(), Pixels.end()).size()); }
    int DifferentFrom(const TFrame& other) const
    {
        int different = 0;
        for (size_t i = 0; i < Pixels.size() && i < other.Pixels.size(); ++i)
            different += Pixels[i] != other.Pixels[i] ? 1 : 0;
        return different;
    }
};

class DemoProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application()->Initialize();
        savedVersion = vProgramVersion;
        vProgramVersion = "3.200";
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        savedRuntime = runtime != nullptr ? std::optional<std::string>(runtime) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
        // Boxes are answered at once and kept for the checks.
        savedServices = &UserInterfaceServices();
        SetUserInterfaceServices(nullptr);
        HeadlessUserInterface().Clear();
        vOnKernelMessage = MakeMethod<&TKernelLog::Message>(&log);
        SceneModule = new TSceneModule(nullptr);
        PlayerModule = new TPlayerModule(nullptr);
        PlayerAbout = new TPlayerAbout(nullptr);
        ProjectInfo = new TProjectInfo(nullptr);
        vRunnerMode = false;
        SetArguments({VX_DEMO_PROJECT});
        form = new TVelmaraxFormForPlayer(nullptr);
        form->Show();
        // The window's GL context comes with its first paint.
        for (int i = 0; i < 50; ++i) {
            Application()->ProcessMessages();
            QThread::msleep(10);
        }
    }
    void TearDown() override
    {
        if (form != nullptr)
            form->Close();
        TCustomForm* made = form;
        Free(made);
        delete vVelmarProject;
        vVelmarProject = nullptr;
        vHostForm = nullptr;
        Free(ProjectInfo);
        Free(PlayerAbout);
        Free(PlayerModule);
        Free(SceneModule);
        vOnKernelMessage = {};
        SetArguments({});
        vProgramVersion = savedVersion;
        vProjectFileHeader.SetDefaults();
        Application()->SetTitle("");
        if (savedRuntime)
            ::setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        HeadlessUserInterface().Clear();
        SetUserInterfaceServices(savedServices == &HeadlessUserInterface() ? nullptr : savedServices);
    }

    static TWorld* World() { return PlayerLiveWorld(); }
    TGLBaseSceneObject* Object(const std::string& name) const { return World()->Obj_FindByName(name); }

    // The live world's cadencer and time line taken over by the test (each world load starts the time line's
    // own timer again): a frame is 1/50 s, two ticks of the time line.
    void Play(int frames)
    {
        TTimeEventsEngine* events = vVelmarProject->World()->TimeEventsEngine();
        if (events->ThreadTimer() != nullptr)
            events->ThreadTimer()->SetActive(false);
        if (events->WindowTimer() != nullptr)
            events->WindowTimer()->SetEnabled(false);
        TGLCadencer* cadencer = World()->Cadencer();
        if (cadencer != driven) {
            cadencer->SetMode(cmManual);
            cadencer->SetTimeReference(cmExternal);
            cadencer->SetEnabled(true);
            cadencer->SetCurrentTime(0);
            cadencer->Reset();
            driven = cadencer;
            frame = 0;
        }
        for (int i = 0; i < frames; ++i) {
            ++frame;
            cadencer->SetCurrentTime(frame / 50.0);
            cadencer->Progress();
            events->DoTimer();
            events->DoTimer();
        }
    }
    TFrame Render() const
    {
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf32bit);
        bitmap.SetSize(320, 240);
        form->GLStageViewer1->Buffer()->RenderToBitmap(&bitmap, 96);
        TFrame result;
        result.Pixels.reserve(320 * 240);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                result.Pixels.push_back(bitmap.Canvas()->Pixels(x, y));
        return result;
    }
    void Key(uint16_t key)
    {
        ASSERT_TRUE(form->OnKeyDown.Assigned());
        form->OnKeyDown(form, key, TShiftState{});
        Application()->ProcessMessages();
    }
    // A left click and typed letters as the window system gives them to the player's viewer.
    void Click(int x, int y)
    {
        const intptr_t at = (static_cast<intptr_t>(y) << 16) | x;
        form->GLStageViewer1->Perform(WM_LBUTTONDOWN, MK_LBUTTON, at);
        form->GLStageViewer1->Perform(WM_LBUTTONUP, 0, at);
        Application()->ProcessMessages();
    }
    void Type(const std::string& text)
    {
        for (const char c : text) {
            form->GLStageViewer1->Perform(WM_KEYDOWN, std::toupper(static_cast<unsigned char>(c)), 0);
            form->GLStageViewer1->Perform(WM_CHAR, static_cast<unsigned char>(c), 0);
        }
        Application()->ProcessMessages();
    }
    // A frame, and another after a second of play that differs from it where something moves.
    void ExpectDrawnAndMoving(const char* world, int minimumColours, int minimumDifferent)
    {
        SCOPED_TRACE(world);
        const TFrame first = Render();
        Play(50);
        const TFrame second = Render();
        EXPECT_GE(first.Colours(), minimumColours) << "not blank";
        EXPECT_GE(second.DifferentFrom(first), minimumDifferent) << "something moves";
    }
    std::string Caption() const
    {
        auto* caption = dynamic_cast<TGLHUDText*>(Object("Caption"));
        return caption != nullptr ? caption->Text() : std::string("(no caption)");
    }

    TTempFolder folder{"vx_demo_project"};
    TKernelLog log;
    TVelmaraxFormForPlayer* form = nullptr;
    TGLCadencer* driven = nullptr;
    int frame = 0;
    std::string savedVersion;
    std::optional<std::string> savedRuntime;
    TUserInterfaceServices* savedServices = nullptr;
};

TEST_F(DemoProject, PlaysEveryWorldItsScriptsAnswerTheKeysAndNothingFails)
{
    ASSERT_NE(vVelmarProject, nullptr);
    ASSERT_EQ(vVelmarProject->WorldsCount(), 3);
    for (const TDialogRequest& box : HeadlessUserInterface().Requests())
        ADD_FAILURE() << "box: " << box.Text;

    // 1. The scene world: its first script ran, the cube turns and the sphere goes round.
    EXPECT_EQ(World()->Information()->WorldName, "Scene");
    EXPECT_EQ(World()->UserString, "Scene") << "the first script ran";
    EXPECT_EQ(Caption().rfind("1/3 Scene", 0), 0u) << Caption();
    for (const char* name : {"Cube1", "Sphere1", "Torus1", "Cylinder1", "Hearth", "Sky", "Flare"})
        EXPECT_NE(Object(name), nullptr) << name;
    // The flare draws its glow: the same frame without it differs.
    {
        const TFrame withFlare = Render();
        Object("Flare")->SetVisible(false);
        const TFrame without = Render();
        Object("Flare")->SetVisible(true);
        EXPECT_GT(withFlare.DifferentFrom(without), 200) << "the lens flare is drawn";
    }
    // The camera travels its path round the scene: at the path's height, about 8 from the middle (the spline
    // through an octagon's corners of radius 8), at 1.2 units a second: 0.24 in 10 frames.
    TGLCamera* camera = World()->MainCamera();
    ASSERT_NE(camera, nullptr);
    Play(1);
    const TVector before = camera->Position()->AsVector();
    Play(10);
    const TVector after = camera->Position()->AsVector();
    EXPECT_NEAR(after[1], 3.5f, 1e-4f);
    EXPECT_NEAR(std::hypot(after[0], after[2]), 8.0f, 0.6f);
    EXPECT_NEAR(std::hypot(after[0] - before[0], after[2] - before[2]), 0.24f, 0.05f) << "the camera moves";
    // The model came out of the world's actors library with its nine skeleton frames, and plays them.
    auto* pendulum = dynamic_cast<TGLActor*>(Object("Pendulum"));
    ASSERT_NE(pendulum, nullptr);
    EXPECT_EQ(pendulum->FrameCount(), 9);
    const int pendulumFrame = pendulum->CurrentFrame();
    const float sphereX = Object("Sphere1")->Position()->X();
    // A frame of the model lasts 120 ms.
    Play(7);
    EXPECT_NE(pendulum->CurrentFrame(), pendulumFrame) << "the pendulum swings";
    // It is drawn with its texture: untextured (white), the frame differs where it hangs.
    {
        const TFrame textured = Render();
        pendulum->Material()->Texture()->SetDisabled(true);
        const TFrame plain = Render();
        pendulum->Material()->Texture()->SetDisabled(false);
        EXPECT_GT(textured.DifferentFrom(plain), 200) << "the pendulum's texture is drawn";
    }
    ExpectDrawnAndMoving("scene", 200, 500);
    EXPECT_NE(Object("Sphere1")->Position()->X(), sphereX) << "the orbit's script ran at each frame";

    // 2. N: the interactive world. B builds objects at run time, C takes them away.
    Key('N');
    EXPECT_EQ(vVelmarProject->CurrentWorld(), 1);
    EXPECT_EQ(World()->UserString, "Interactive");
    TGLBaseSceneObject* built = Object("Built");
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->Count(), 0);
    Play(5);
    const TFrame empty = Render();
    // The click the tool generated: 0.12 s at 22,050 samples a second, 2,646 samples.
    TGLSoundSample* click = World()->SoundLibrary()->Samples()->GetByName("click.wav");
    ASSERT_NE(click, nullptr);
    ASSERT_NE(click->Data(), nullptr);
    EXPECT_EQ(click->Data()->LengthInSamples(), 2646);
    for (int i = 0; i < 3; ++i)
        Key('B');
    if (World()->SoundEngine()->Active()) {
        EXPECT_GT(World()->SoundEngine()->Sources()->Count(), 0) << "each build plays the click";
    }
    EXPECT_EQ(World()->UserInteger, 3);
    ASSERT_EQ(built->Count(), 3);
    EXPECT_EQ(built->Children(0)->ClassName(), "TGLCube");
    EXPECT_EQ(built->Children(1)->ClassName(), "TGLSphere");
    // The third object: n = 2 gives x = 0, z = -2.
    EXPECT_EQ(built->Children(2)->Position()->X(), 0.0f);
    EXPECT_EQ(built->Children(2)->Position()->Z(), -2.0f);
    EXPECT_EQ(Caption().rfind("2/3 Interactive: 3 built", 0), 0u) << Caption();
    Play(5);
    EXPECT_GT(Render().DifferentFrom(empty), 300) << "the built objects are drawn";
    Key('C');
    EXPECT_EQ(built->Count(), 0);
    EXPECT_EQ(World()->UserInteger, 0);

    // The mouse: a click beside the panel builds through the world's mouse device, one on the panel's Build button
    // through the button (and only once); the Spin box sets the built objects turning 2 degrees a frame; letters
    // typed into the edit are its own (B builds nothing, Enter leaves it) and name what is built next.
    auto* spin = dynamic_cast<TGLCheckBox*>(Object("SpinBox"));
    auto* edit = dynamic_cast<TGLEdit*>(Object("NameEdit"));
    ASSERT_NE(spin, nullptr);
    ASSERT_NE(edit, nullptr);
    Click(400, 300);
    EXPECT_EQ(built->Count(), 1) << "a click beside the panel";
    // The panel is at (12, 36) in the viewer, its Build button at (10, 26) in it, 80 × 24.
    Click(12 + 10 + 40, 36 + 26 + 12);
    EXPECT_EQ(built->Count(), 2) << "the Build button";
    EXPECT_FALSE(spin->Checked());
    Click(12 + 104 + 8, 36 + 30 + 8);
    EXPECT_TRUE(spin->Checked());
    EXPECT_TRUE(World()->UserBoolean) << "the box's script ran";
    const float turn = built->TurnAngle();
    Play(10);
    EXPECT_NEAR(built->TurnAngle(), turn + 20, 1e-3f);
    Click(12 + 10 + 80, 36 + 60 + 11);
    EXPECT_TRUE(edit->Focused());
    Type("Bob");
    EXPECT_EQ(edit->Caption(), "Bob");
    EXPECT_EQ(built->Count(), 2) << "the edit's B builds nothing";
    Type("\r");
    EXPECT_FALSE(edit->Focused()) << "Enter leaves the edit";
    EXPECT_EQ(edit->Caption(), "Bob");
    Click(12 + 10 + 40, 36 + 26 + 12);
    EXPECT_EQ(built->Count(), 3);
    EXPECT_EQ(Caption().rfind("2/3 Interactive: 3 built (Bob)", 0), 0u) << Caption();
    Key('C');
    EXPECT_EQ(built->Count(), 0);

    // 3. N: terrain and physics. The bodies fall onto the flat middle at height 0 and rest there.
    Key('N');
    EXPECT_EQ(vVelmarProject->CurrentWorld(), 2);
    EXPECT_EQ(World()->UserString, "Terrain and physics");
    ExpectDrawnAndMoving("terrain", 200, 300);
    Play(200);
    // A box of 0.8 rests with its centre at 0.4 whichever face it lies on, a ball of radius 0.5 at 0.5.
    for (const auto& [name, rest] :
         {std::pair{"Box1", 0.4f}, {"Box2", 0.4f}, {"Box3", 0.4f}, {"Ball1", 0.5f}, {"Ball2", 0.5f}}) {
        SCOPED_TRACE(name);
        TGLBaseSceneObject* body = Object(name);
        ASSERT_NE(body, nullptr);
        EXPECT_NEAR(body->Position()->Z(), rest, 0.05f);
    }

    // N after the last world: the first again, its script run anew.
    Key('N');
    EXPECT_EQ(vVelmarProject->CurrentWorld(), 0);
    EXPECT_EQ(World()->UserString, "Scene");

    EXPECT_TRUE(log.Errors.empty()) << log.Errors.front();
    EXPECT_TRUE(HeadlessUserInterface().Requests().empty()) << HeadlessUserInterface().Requests().front().Text;
}

TEST_F(DemoProject, SavedToANewFileItReadsBackToTheSameBytes)
{
    ASSERT_NE(vVelmarProject, nullptr);
    const std::string first = (folder.Path() / "first.vpj").string();
    const std::string second = (folder.Path() / "second.vpj").string();
    // Played a little first, so that what the scripts and the time line changed is saved too; read back in the
    // player's own window (its viewer is part of each world image) without running anything.
    Play(20);
    vVelmarProject->SaveToFile(first);
    vVelmarProject->LoadFromFile(first, 3);
    EXPECT_EQ(vVelmarProject->WorldsCount(), 3);
    vVelmarProject->SaveToFile(second);
    const std::vector<char> a = FileBytes(first);
    EXPECT_GT(a.size(), 1000u);
    EXPECT_EQ(a, FileBytes(second));
    EXPECT_TRUE(log.Errors.empty()) << log.Errors.front();
}

} // namespace
} // namespace vx
