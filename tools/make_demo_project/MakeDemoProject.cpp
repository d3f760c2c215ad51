// Builds the demo project that the README's run command plays, with the kernel's own API, headless (its viewer is
// never shown). Three worlds, each with a caption naming what it shows and the same keys (N: the next world, after
// the last the first again):
//   1. "Scene": a cube with a checker texture that a periodic time event turns and a sphere with a band texture
//      that the world's script moves round it at every frame, a swinging pendulum read from an smd model file, a
//      torus and a cylinder coloured from the world's material library, a fire burning on a dummy, a sky dome, fog,
//      a lens flare, and the camera travelling round it all on a movement path.
//   2. "Interactive": scripts answer the keyboard and the mouse (B, a click or the panel's Build button builds a new
//      object at run time with a click sound, C takes them away again), an in-scene panel whose check box sets
//      what was built spinning and whose edit names it, a count of what was built shown in the caption, a spoken
//      greeting where a speech voice is present.
//   3. "Terrain and physics": a terrain made from a generated height picture, and boxes and balls that fall onto
//      its flat middle under the world's physics engine.
// Every script is read from the demo's folder: `Keys.Sen` goes before each world's own first script. The scripts
// hook their routines to the world's events (keys, mouse, the cadencer's frames) rather than run as time events: a
// time event's script starts the world's script host afresh and so unhooks them.
//
// Usage: make_demo_project DEMO_FOLDER OUTPUT.vpj
//        make_demo_project --presentation PLAYER PROJECT.vpj OUTPUT
// The second form makes the project a presentation as the IDE's Executable Wizard builds one: the player program
// followed by the project, marked to play in the presentation window (full screen as the project's settings say;
// Escape ends it), with the player's permissions.
#include "engine/effects/GLFireFX.h"
#include "engine/effects/GLLensFlare.h"
#include "engine/effects/GLMovement.h"
#include "engine/effects/GLSound.h"
#include "engine/objects/GLGeomObjects.h"
#include "engine/objects/GLHUDObjects.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLWindows.h"
#include "engine/objects/SGLGuiLayout.h"
#include "engine/objects/GLWindowsFont.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "engine/terrain/GLHeightData.h"
#include "engine/terrain/GLSkydome.h"
#include "engine/terrain/GLTerrainRenderer.h"
#include "engine/window/GLWin32Viewer.h"
#include "kernel/KernelUnits.h"
#include "kernel/SBaseFilesLibrary.h"
#include "kernel/SCScriptEngine.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SGLVectorFileObjects.h"
#include "kernel/STEForGlObject.h"
#include "kernel/STEffectsEngine.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "physics/XPhysicsEngine.h"
#include "physics/XPhysicsWorldHeightMaps.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vx {
namespace {

std::string ReadText(const std::string& folder, const std::string& name)
{
    const std::string fileName = IncludeTrailingPathDelimiter(folder) + name;
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + fileName);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A picture of the given size whose pixel colour the function gives.
void FillBitmap(TBitmap& bitmap, int32_t width, int32_t height,
                const std::function<TColor(int32_t x, int32_t y)>& texel)
{
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(width, height);
    TCanvas& canvas = *bitmap.Canvas();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            canvas.Brush()->SetColor(texel(x, y));
            canvas.FillRect(TRect{x, y, x + 1, y + 1});
        }
}

// A texture of the given size whose texel colour the function gives, kept in the world as its own picture.
void GiveTexture(TGLCustomSceneObject& object, int32_t width, int32_t height,
                 const std::function<TColor(int32_t x, int32_t y)>& texel)
{
    TBitmap bitmap;
    FillBitmap(bitmap, width, height, texel);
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

template <class T> T* AddObject(TGLStage& scene, const std::string& name, TGLBaseSceneObject* parent = nullptr)
{
    auto* object = new T(&scene);
    object->SetName(name);
    (parent != nullptr ? parent : scene.Objects())->AddChild(object);
    return object;
}

// The world's caption, in its top-left corner, in the world's own font.
void AddCaption(TWorld& world, const std::string& name, const std::string& text)
{
    auto* caption = AddObject<TGLHUDText>(*world.Scene(), name);
    caption->SetBitmapFont(world.WindowsBitmapFont());
    caption->SetText(text);
    caption->Position()->SetPoint(12, 10, 0);
    caption->ModulateColor()->SetColor(TColorVector{1, 1, 0.6f, 1});
}

// The world's name and description, its first script (the shared keys, then the world's own part) and a time line
// that loops.
void Describe(TVelmarWorld& container, const std::string& name, const std::string& description,
              const std::string& firstScript)
{
    TWorld& world = *container.World();
    world.Information()->WorldName = name;
    world.Information()->WorldAuthorName = "Velmarax";
    world.Information()->Description = description;
    container.ScriptEngine()->FirstScript = firstScript;
    container.TimeEventsEngine()->SetRunMode(TRMLoop);
    world.Cadencer()->SetEnabled(true);
}

// The world's camera with its light, looking at a dummy at the origin; a new world is given them first.
TGLCamera& MainCameraOf(TWorld& world)
{
    if (world.MainCamera() == nullptr)
        world.SceneBuildInitObjects();
    TGLCamera* camera = world.MainCamera();
    if (camera == nullptr)
        throw std::runtime_error("the new world has no camera");
    // The camera's target is there to be looked at, not seen.
    if (auto* target = dynamic_cast<TGLDummyCube*>(camera->TargetObject()))
        target->SetVisibleAtRunTime(false);
    return *camera;
}

// A library material of one colour, shaded by the light.
void AddColourMaterial(TGLMaterialLibrary& library, const std::string& name, const TColorVector& colour)
{
    TGLLibMaterial* material = library.Materials()->Add();
    material->SetName(name);
    material->Material()->FrontProperties()->Diffuse()->SetColor(colour);
}

void UseLibraryMaterial(TGLCustomSceneObject& object, TGLMaterialLibrary& library, const std::string& name)
{
    object.Material()->SetMaterialLibrary(&library);
    object.Material()->SetLibMaterialName(name);
}

// ---- world 1: scene objects, materials, effects -----------------------------------------------------------------

// The camera's movement: one looped path round the scene through the corners of an octagon of radius 8 at the
// camera's height, at 1.2 units a second (a side of 6.1 takes about 5 s); the scene's script starts it.
void AddCameraRound(TGLCamera& camera)
{
    TGLMovement* movement = GetOrCreateMovement(&camera);
    TGLMovementPath* path = movement->AddPath();
    path->SetName("Round");
    path->SetLooped(true);
    const float height = camera.Position()->Y();
    for (int i = 0; i <= 8; ++i) {
        // From the camera's own side of the scene, the last node where the first is.
        const double a = 0.66 + (i % 8) * 3.14159265358979 / 4;
        TGLPathNode* node = path->AddNode();
        node->SetPositionAsVector(PointMake(static_cast<float>(8 * std::cos(a)), height,
                                            static_cast<float>(8 * std::sin(a))));
        node->SetSpeed(1.2f);
    }
    movement->SetActivePathIndex(0);
}

void MakeSceneWorld(const std::string& folder, TVelmarWorld& container, const std::string& keys)
{
    TWorld& world = *container.World();
    // The default camera, further out than a new world's, so that the cube and the whole orbit are in view.
    TGLCamera& camera = MainCameraOf(world);
    camera.SetName("SceneCamera");
    camera.Position()->SetPoint(6.5f, 3.5f, 5.0f);
    camera.SetFocalLength(70);
    AddCameraRound(camera);

    TGLStage& scene = *world.Scene();
    auto* cube = AddObject<TGLCube>(scene, "Cube1");
    cube->SetCubeWidth(1.4f);
    cube->SetCubeHeight(1.4f);
    cube->SetCubeDepth(1.4f);
    GiveTexture(*cube, 64, 64, [](int32_t x, int32_t y) {
        return ((x / 8 + y / 8) % 2 == 0) ? static_cast<TColor>(0x2020E0) : static_cast<TColor>(0xF0F0F0);
    });

    auto* sphere = AddObject<TGLSphere>(scene, "Sphere1");
    sphere->SetRadius(0.45f);
    sphere->SetSlices(32);
    sphere->SetStacks(24);
    sphere->Position()->SetPoint(2, 0, 0);
    GiveTexture(*sphere, 16, 64, [](int32_t, int32_t y) {
        static const TColor bands[] = {0x00C000, 0x00E0FF, 0xE06000, 0xF0F0F0};
        return bands[(y / 8) % 4];
    });

    // Two objects coloured from the world's material library.
    TGLMaterialLibrary& library = *world.MaterialLibrary();
    AddColourMaterial(library, "Brass", TColorVector{0.85f, 0.65f, 0.2f, 1});
    AddColourMaterial(library, "Slate", TColorVector{0.35f, 0.4f, 0.55f, 1});
    auto* torus = AddObject<TGLTorus>(scene, "Torus1");
    torus->SetMajorRadius(0.6f);
    torus->SetMinorRadius(0.15f);
    torus->Position()->SetPoint(-1.2f, -0.6f, 2.4f);
    UseLibraryMaterial(*torus, library, "Brass");
    auto* cylinder = AddObject<TGLCylinder>(scene, "Cylinder1");
    cylinder->SetTopRadius(0.35f);
    cylinder->SetBottomRadius(0.35f);
    cylinder->SetHeight(1.6f);
    cylinder->Position()->SetPoint(1.5f, -0.2f, -2.2f);
    UseLibraryMaterial(*cylinder, library, "Slate");

    // A textured model read from the world's actors library: a pendulum whose arm bone swings through the skeleton
    // frames of its file, over and over.
    TxFile* model = world.ActorsLibrary()->Files()->Add();
    model->SetName("Pendulum.smd");
    model->LoadFromFile(IncludeTrailingPathDelimiter(folder) + "Pendulum.smd");
    auto* pendulum = AddObject<TGLXActor>(scene, "Pendulum");
    pendulum->Position()->SetPoint(-2.4f, 2.2f, -1.0f);
    // Textured through the model's own texture coordinates: wood-coloured stripes along the arm.
    GiveTexture(*pendulum, 16, 64, [](int32_t, int32_t y) {
        return (y / 4) % 2 == 0 ? static_cast<TColor>(0x1E5A96) : static_cast<TColor>(0x3C82C8);
    });
    pendulum->SetReference(aarSkeleton);
    pendulum->SetAnimationMode(aamLoop);
    pendulum->SetInterval(120);
    pendulum->SetFileLibrary(world.ActorsLibrary());
    pendulum->SetFileName("Pendulum.smd");
    if (pendulum->FrameCount() != 9)
        throw std::runtime_error("the pendulum's frames were not read");

    // A fire on a dummy beside the cube, under the world's cadencer.
    auto* fireManager = new TGLFireFXManager(&world);
    fireManager->SetName("FireFX1");
    world.ManagerAdd(fireManager);
    fireManager->SetCadencer(world.Cadencer());
    fireManager->SetMaxParticles(256);
    fireManager->ParticleSize = 0.35f;
    fireManager->FireRadius = 0.25f;
    fireManager->ParticleLife = 2;
    auto* hearth = AddObject<TGLDummyCube>(scene, "Hearth");
    hearth->Position()->SetPoint(-2.0f, -0.7f, -0.5f);
    fireManager->SetReference(hearth);
    GetOrCreateFireFX(hearth)->SetManager(fireManager);

    // The sky behind everything, and a light fog.
    auto* sky = new TGLSkyDome(&scene);
    sky->SetName("Sky");
    scene.Objects()->Insert(0, sky);
    TGLStageBuffer& buffer = *world.SceneViewer()->Buffer();
    buffer.FogEnvironment()->SetFogStart(6);
    buffer.FogEnvironment()->SetFogEnd(30);
    buffer.SetFogEnable(true);

    // A light hanging over the cube, seen through the lens from every point of the camera's path.
    auto* flare = AddObject<TGLLensFlare>(scene, "Flare");
    flare->Position()->SetPoint(0, 1.5f, 0);
    flare->SetSize(60);
    flare->SetAutoZTest(false);

    AddCaption(world, "Caption",
               "1/3 Scene: textures, library materials, actor, fire, sky dome, fog, lens flare, camera path - "
               "N: next world");

    TTimeEventsEngine& events = *container.TimeEventsEngine();
    auto* turn = AddPeriodicEvent<TTEGLObjectChangeTurnAngle>(events, "TurnCube", 0.04);
    turn->Value = "Cube1";
    turn->SingleValue = 2;
    Describe(container, "Scene",
             "A turning textured cube, an orbiting sphere, a swinging model, library materials, a fire, a sky dome, "
             "fog and a lens flare, seen from a camera that travels round them.",
             keys + ReadText(folder, "SceneStart.Sen"));
}

// ---- world 2: scripts answering the keyboard and the mouse ------------------------------------------------------

// A short click, generated: 0.12 s of an 880 Hz tone dying away, 16-bit mono PCM at 22,050 samples a second in a
// RIFF wave file.
std::string ClickWave()
{
    constexpr int32_t rate = 22050;
    constexpr int32_t samples = rate * 12 / 100;
    std::string data;
    for (int32_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto v =
            static_cast<int16_t>(std::lround(12000 * std::exp(-30 * t) * std::sin(2 * 3.14159265358979 * 880 * t)));
        data.push_back(static_cast<char>(v & 0xFF));
        data.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    const auto u32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    const auto u16 = [](uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
    return "RIFF" + u32(static_cast<uint32_t>(36 + data.size())) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) +
           u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" + u32(static_cast<uint32_t>(data.size())) + data;
}

// The click as the world's sound library sample "click.wav".
void AddClickSound(TWorld& world)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vx_demo_click_" + std::to_string(::getpid()) + ".wav");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const std::string wave = ClickWave();
        out.write(wave.data(), static_cast<std::streamsize>(wave.size()));
        if (!out)
            throw std::runtime_error("cannot write " + file.string());
    }
    TGLSoundSample* sample = world.SoundLibrary()->Samples()->AddFile(file.string(), "click.wav");
    std::filesystem::remove(file);
    if (sample == nullptr || sample->Data() == nullptr)
        throw std::runtime_error("the click sound was not read");
}

// The skin of the world's GUI layout: a 64 × 32 picture of 16 × 16 pieces, one piece a look (the form has two: its
// title bar, stretched 18 pixels high, and its body).
void AddPanelSkin(TGLGuiLayout& layout)
{
    const struct {
        const char* look;
        int32_t column, row;
        TColor colour;
        TGUIAlignments align;
    } pieces[] = {
        {"form", 0, 0, static_cast<TColor>(0x803020), GLAlTop},
        {"form", 1, 0, static_cast<TColor>(0x505050), GLAlCenter},
        {"button", 2, 0, static_cast<TColor>(0x40A040), GLAlCenter},
        {"button down", 3, 0, static_cast<TColor>(0x206020), GLAlCenter},
        {"box", 0, 1, static_cast<TColor>(0xE0E0E0), GLAlCenter},
        {"box checked", 1, 1, static_cast<TColor>(0x1890F0), GLAlCenter},
        {"edit", 2, 1, static_cast<TColor>(0xC0F0F0), GLAlCenter},
    };
    TBitmap skin;
    FillBitmap(skin, 64, 32, [&](int32_t x, int32_t y) {
        for (const auto& p : pieces)
            if (x / 16 == p.column && y / 16 == p.row) {
                // The checked box has a dark mark in its middle.
                const bool mark = std::string(p.look) == "box checked" && x % 16 >= 4 && x % 16 < 12 && y % 16 >= 4 &&
                                  y % 16 < 12;
                return mark ? static_cast<TColor>(0x202020) : p.colour;
            }
        return static_cast<TColor>(0);
    });
    for (const auto& p : pieces) {
        TGLGuiComponent* component = layout.GuiComponents()->FindItem(p.look);
        if (component == nullptr) {
            component = layout.GuiComponents()->Add();
            component->SetName(p.look);
        }
        TGLGuiElement* element = component->Elements()->AddNew();
        element->TopLeft()->SetPoint2D(static_cast<float>(p.column * 16), static_cast<float>(p.row * 16));
        element->BottomRight()->SetPoint2D(static_cast<float>(p.column * 16 + 16), static_cast<float>(p.row * 16 + 16));
        element->SetAlign(p.align);
        if (p.align == GLAlTop)
            element->Scale()->SetY(18.0f / 16);
    }
    TGLMaterial& material = *layout.Material();
    TGLTexture& texture = *material.Texture();
    texture.SetImageClassName("TGLPersistentImage");
    static_cast<TGLPictureImage*>(texture.Image())->Picture()->Assign(&skin);
    texture.SetMinFilter(miNearest);
    texture.SetMagFilter(maNearest);
    texture.SetDisabled(false);
    // Unlit: the emission gives the pieces their own colours.
    material.FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
    material.FrontProperties()->Emission()->SetColor(TColorVector{1, 1, 1, 1});
}

// An in-scene control under parent, dressed by the world's GUI layout. Controls are placed in the viewer's pixels
// whatever their parent (a form moves its controls with it): the place is given here from the parent's corner.
template <class T>
T* AddControl(TWorld& world, const std::string& name, TGLBaseComponent* parent, const std::string& look, float left,
              float top, float width, float height)
{
    auto* control = AddObject<T>(*world.Scene(), name, parent);
    control->SetLeft(left + (parent != nullptr ? parent->Left() : 0));
    control->SetTop(top + (parent != nullptr ? parent->Top() : 0));
    control->SetWidth(width);
    control->SetHeight(height);
    control->SetGuiLayoutName(look);
    control->SetGuiLayout(world.GuiLayout());
    return control;
}

// The panel at the top left, under the caption: a Build button, a Spin check box with its label, and an edit whose
// text names what is built. The world's script hooks their events.
void AddPanel(TWorld& world)
{
    AddPanelSkin(*world.GuiLayout());
    auto* panel = AddControl<TGLForm>(world, "Panel", nullptr, "form", 12, 36, 190, 94);
    panel->SetCaption("Controls");
    panel->SetTitleColor(clWhite);
    auto* build = AddControl<TGLButton>(world, "BuildButton", panel, "button", 10, 26, 80, 24);
    build->SetGuiLayoutNamePressed("button down");
    build->SetCaption("Build");
    auto* spin = AddControl<TGLCheckBox>(world, "SpinBox", panel, "box", 104, 30, 16, 16);
    spin->SetGuiLayoutNameChecked("box checked");
    AddControl<TGLLabel>(world, "SpinLabel", panel, "", 126, 30, 56, 16)->SetCaption("Spin");
    auto* edit = AddControl<TGLEdit>(world, "NameEdit", panel, "edit", 10, 60, 170, 22);
    edit->SetFocusedColor(clBlack);
}

void MakeInteractiveWorld(const std::string& folder, TVelmarWorld& container, const std::string& keys)
{
    TWorld& world = *container.World();
    MainCameraOf(world).Position()->SetPoint(0, 4, 9);
    TGLStage& scene = *world.Scene();
    // What the scripts build goes under this dummy, so that taking it away again is one loop.
    AddObject<TGLDummyCube>(scene, "Built");
    auto* floor = AddObject<TGLPlane>(scene, "Floor");
    floor->SetWidth(10);
    floor->SetHeight(10);
    floor->Direction()->SetVector(0, 1, 0);
    floor->Position()->SetPoint(0, -1, 0);
    floor->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{0.3f, 0.5f, 0.3f, 1});
    // Opaque, so that it is drawn in its place, before the panel and the caption (blended objects come last).
    floor->Material()->SetBlendingMode(bmOpaque);
    world.SceneViewer()->Buffer()->SetBackgroundColor(static_cast<TColor>(0x302010));
    AddClickSound(world);
    AddPanel(world);
    AddCaption(world, "Caption", "2/3 Interactive: B, a click or Build builds, C clears - N: next world");
    Describe(container, "Interactive",
             "Scripts answer the keyboard, the mouse and an in-scene panel, and build objects at run time.",
             keys + ReadText(folder, "InteractiveStart.Sen"));
}

// ---- world 3: terrain and physics -------------------------------------------------------------------------------

// The grey height picture: a flat middle (grey 128, height 0) in a ring of hills.
void FillHeights(TBitmap& bitmap)
{
    FillBitmap(bitmap, 64, 64, [](int32_t x, int32_t y) {
        const double dx = x - 31.5, dy = y - 31.5;
        const double r = std::sqrt(dx * dx + dy * dy);
        const double hill =
            r < 12 ? 0 : std::min(1.0, (r - 12) / 14) * (0.75 + 0.25 * std::sin(x * 0.4) * std::cos(y * 0.3));
        const auto grey = static_cast<int32_t>(128 + std::lround(hill * 110));
        return static_cast<TColor>(grey | (grey << 8) | (grey << 16));
    });
}

void MakeTerrainWorld(const std::string& folder, TVelmarWorld& container, const std::string& keys)
{
    TWorld& world = *container.World();
    TGLStage& scene = *world.Scene();
    // Z is up in the physics engine: the camera looks down onto the terrain's middle with Z up.
    TGLCamera& camera = MainCameraOf(world);
    camera.Position()->SetPoint(0, -15, 9);
    camera.SetFocalLength(40);
    // The terrain goes on past its picture as far as the camera sees, a tile at a time: 60 (rather than 400) keeps
    // it to the hills round the middle and their neighbours.
    camera.SetDepthOfView(60);
    camera.SetTargetObject(nullptr);
    camera.PointTo(PointMake(0, 0, 2), VectorMake(0, 0, 1));

    auto* heights = new TGLBitmapHDS(&world);
    heights->SetName("Heights");
    world.ManagerAdd(heights);
    TBitmap bitmap;
    FillHeights(bitmap);
    heights->Picture()->SetBitmap(&bitmap);
    auto* terrain = AddObject<TGLTerrainRenderer>(scene, "Terrain");
    terrain->SetHeightDataSource(heights);
    terrain->SetTileSize(16);
    // 64 samples of 0.25 on a side, centred; a grey step is 0.02 high.
    terrain->Scale()->SetVector(0.25f, 0.25f, 0.02f);
    terrain->Position()->SetPoint(-8, -8, 0);
    terrain->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{0.45f, 0.6f, 0.3f, 1});
    // Opaque, so that it is drawn in its place in the scene, before the caption (blended objects come last).
    terrain->Material()->SetBlendingMode(bmOpaque);

    // Bodies above the flat middle, and the floor at its height.
    TXPhysicsEngine& engine = *world.PhysicsEngine();
    const struct {
        const char* name;
        float x, y, z;
        bool ball;
    } bodies[] = {
        {"Box1", -1.5f, 0.5f, 3.0f, false}, {"Box2", 1.0f, -1.0f, 4.5f, false},  {"Box3", 0.2f, 1.6f, 6.0f, false},
        {"Ball1", 0.0f, 0.0f, 5.0f, true},  {"Ball2", -0.8f, -1.7f, 7.5f, true},
    };
    for (const auto& b : bodies) {
        TGLCustomSceneObject* object = nullptr;
        if (b.ball) {
            // The physics engine samples a sphere as one of radius 0.5 whatever its Radius.
            auto* ball = AddObject<TGLSphere>(scene, b.name);
            ball->SetRadius(0.5f);
            object = ball;
        } else {
            auto* box = AddObject<TGLCube>(scene, b.name);
            box->SetCubeWidth(0.8f);
            box->SetCubeHeight(0.8f);
            box->SetCubeDepth(0.8f);
            object = box;
        }
        object->Position()->SetPoint(b.x, b.y, b.z);
        object->Material()->FrontProperties()->Diffuse()->SetColor(b.ball ? TColorVector{0.9f, 0.3f, 0.2f, 1}
                                                                          : TColorVector{0.3f, 0.5f, 0.9f, 1});
        TXPhysicsBehaviour* behaviour = world.EffectsEngine()->Obj_PhysicsBehaviour_GetOrCreate(object);
        if (behaviour == nullptr)
            throw std::runtime_error(std::string("no physics behaviour for ") + b.name);
        behaviour->SetMass(1);
        behaviour->SetEngine(&engine);
    }
    auto* floor = TXCollectionItem::Create<TWorldFloorAtZAxis>(engine.WorldHeightMaps());
    floor->SetPosition(0);
    floor->SetEngine(&engine);
    engine.SetActive(true);
    world.SceneViewer()->Buffer()->SetBackgroundColor(static_cast<TColor>(0xE0C090));

    AddCaption(world, "Caption", "3/3 Terrain and physics: bodies fall onto the terrain - N: next world");
    Describe(container, "Terrain and physics", "A terrain from a height picture, and bodies falling onto it.",
             keys + ReadText(folder, "TerrainStart.Sen"));
}

void MakeDemo(const std::string& folder, const std::string& output)
{
    vProgramVersion = "3.200";
    TComponent owner(nullptr);
    auto* viewer = new TGLStageViewer(&owner);
    auto* project = TVelmarProject::CreateEx(&owner, XVelmarax, viewer);
    project->Project()->aTitle = "Velmarax Demo";
    project->Project()->Author = "Velmarax";
    project->Project()->Description =
        "Three worlds: scene objects and effects, scripts answering the keyboard and mouse, terrain and physics.";

    const std::string keys = ReadText(folder, "Keys.Sen");
    MakeSceneWorld(folder, *project->World(), keys);
    project->AddNewWorld();
    MakeInteractiveWorld(folder, *project->World(), keys);
    project->AddNewWorld();
    MakeTerrainWorld(folder, *project->World(), keys);
    project->SwitchToWorld(0);

    project->SaveToFile(output);
    delete project;
}

void MakePresentation(const std::string& player, const std::string& input, const std::string& output)
{
    struct stat status {};
    if (::stat(player.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        throw std::runtime_error("File " + player + " Not Found");
    TComponent owner(nullptr);
    auto* viewer = new TGLStageViewer(&owner);
    auto* project = TVelmarProject::CreateEx(&owner, XPlayerNP, viewer);
    try {
        project->LoadFromFile(input, 3);
        project->SetModePresentation();
        TMemoryStream image;
        image.LoadFromFile(player);
        image.SetPosition(image.Size());
        project->SaveToStream(&image);
        SaveFileSafely(
            output, [&image](TStream& out) { out.WriteBuffer(image.Memory(), image.Size()); },
            status.st_mode & 07777);
    } catch (...) {
        delete project;
        throw;
    }
    delete project;
}

} // namespace
} // namespace vx

int main(int argc, char** argv)
{
    const bool presentation = argc == 5 && std::string_view(argv[1]) == "--presentation";
    if (argc != 3 && !presentation) {
        std::fprintf(stderr, "usage: make_demo_project DEMO_FOLDER OUTPUT.vpj\n"
                             "       make_demo_project --presentation PLAYER PROJECT.vpj OUTPUT\n");
        return 2;
    }
    vx::SetProgramArguments(argc, argv);
    vx::InitializeKernelUnits();
    int status = 0;
    try {
        if (presentation)
            vx::MakePresentation(argv[2], argv[3], argv[4]);
        else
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
