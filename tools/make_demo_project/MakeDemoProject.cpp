// Builds the demo project that the README's run command plays, with the kernel's own API, headless (its viewer is
// never shown): one world titled "Velmarax Demo" with the default camera and its light, a cube with a checker
// texture that a periodic time event turns, and a sphere with a band texture that a periodic script moves round
// the cube. The scripts are read from the demo's folder.
//
// Usage: make_demo_project DEMO_FOLDER OUTPUT.vpj
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLTexture.h"
#include "engine/window/GLWin32Viewer.h"
#include "kernel/KernelUnits.h"
#include "kernel/SCScriptEngine.h"
#include "kernel/STEForGlObject.h"
#include "kernel/STEForScripter.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vx {
namespace {

std::string ReadText(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + fileName);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A texture of the given size whose texel colour the function gives, kept in the world as its own picture.
void GiveTexture(TGLCustomSceneObject& object, int32_t width, int32_t height,
                 const std::function<TColor(int32_t x, int32_t y)>& texel)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(width, height);
    TCanvas& canvas = *bitmap.Canvas();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            canvas.Brush()->SetColor(texel(x, y));
            canvas.FillRect(TRect{x, y, x + 1, y + 1});
        }
    TGLMaterial& material = *object.Material();
    // White, so that the light shades the texture's own colours.
    material.FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
    TGLTexture& texture = *material.Texture();
    texture.SetImageClassName("TGLPersistentImage");
    static_cast<TGLPictureImage*>(texture.Image())->Picture()->Assign(&bitmap);
    texture.SetTextureMode(tmModulate);
    texture.SetDisabled(false);
}

template <class T> T* AddPeriodicEvent(TTimeEventsEngine& engine, const std::string& name, double period)
{
    auto* event = new T(engine.TimeEvents());
    event->SetName(name);
    event->Engine = &engine;
    event->EventType = etPeriodic;
    event->StartTime = 0;
    event->EndTime = 0; // never ends
    event->Period = period;
    return event;
}

void MakeDemo(const std::string& folder, const std::string& output)
{
    vProgramVersion = "3.200";
    TComponent owner(nullptr);
    auto* viewer = new TGLStageViewer(&owner);
    auto* project = TVelmarProject::CreateEx(&owner, XVelmarax, viewer);
    project->Project()->aTitle = "Velmarax Demo";
    project->Project()->Author = "Velmarax";
    project->Project()->Description = "A lit, textured cube turning, and a sphere going round it.";
    TVelmarWorld& container = *project->World();
    TWorld& world = *container.World();
    world.Information()->WorldName = "Demo World";
    world.Information()->WorldAuthorName = "Velmarax";
    world.Information()->Description = "The default camera and light, a turning cube and an orbiting sphere.";

    // The default camera, further out than a new world's, so that the cube and the whole orbit are in view.
    TGLCamera* camera = world.MainCamera();
    if (camera == nullptr)
        throw std::runtime_error("the new world has no camera");
    camera->Position()->SetPoint(6.5f, 3.5f, 5.0f);

    TGLStage& scene = *world.Scene();
    auto* cube = new TGLCube(&scene);
    cube->SetName("Cube1");
    scene.Objects()->AddChild(cube);
    cube->SetCubeWidth(1.4f);
    cube->SetCubeHeight(1.4f);
    cube->SetCubeDepth(1.4f);
    GiveTexture(*cube, 64, 64, [](int32_t x, int32_t y) {
        return ((x / 8 + y / 8) % 2 == 0) ? static_cast<TColor>(0x2020E0) : static_cast<TColor>(0xF0F0F0);
    });

    auto* sphere = new TGLSphere(&scene);
    sphere->SetName("Sphere1");
    scene.Objects()->AddChild(sphere);
    sphere->SetRadius(0.45f);
    sphere->SetSlices(32);
    sphere->SetStacks(24);
    sphere->Position()->SetPoint(2, 0, 0);
    GiveTexture(*sphere, 16, 64, [](int32_t, int32_t y) {
        static const TColor bands[] = {0x00C000, 0x00E0FF, 0xE06000, 0xF0F0F0};
        return bands[(y / 8) % 4];
    });

    container.ScriptEngine()->FirstScript = ReadText(IncludeTrailingPathDelimiter(folder) + "FirstScript.Sen");
    TTimeEventsEngine& events = *container.TimeEventsEngine();
    events.SetRunMode(TRMLoop);
    auto* turn = AddPeriodicEvent<TTEGLObjectChangeTurnAngle>(events, "TurnCube", 0.04);
    turn->Value = "Cube1";
    turn->SingleValue = 2;
    auto* orbit = AddPeriodicEvent<TTERunScript>(events, "OrbitSphere", 0.04);
    orbit->Value = ReadText(IncludeTrailingPathDelimiter(folder) + "Orbit.Sen");
    world.Cadencer()->SetEnabled(true);

    project->SaveToFile(output);
    delete project;
}

} // namespace
} // namespace vx

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_demo_project DEMO_FOLDER OUTPUT.vpj\n");
        return 2;
    }
    vx::SetProgramArguments(argc, argv);
    vx::InitializeKernelUnits();
    int status = 0;
    try {
        vx::MakeDemo(argv[1], argv[2]);
    } catch (const vx::Exception& e) {
        std::fprintf(stderr, "make_demo_project: %s\n", e.Message().c_str());
        status = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_demo_project: %s\n", e.what());
        status = 1;
    }
    vx::FinalizeKernelUnits();
    return status;
}
