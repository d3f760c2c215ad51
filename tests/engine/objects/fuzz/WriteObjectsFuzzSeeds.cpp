// Writes the engine's seed files into <folder>/<kind>/<name>, each with the engine's own writers: scenes of the
// engine's objects in text form (scenetext), material libraries (materials), GUI layout files (gui) and bitmap-font
// files (font, and an older one holding a plain BMP).
#include "engine/objects/EngineObjectsUnits.h"
#include "engine/objects/GLAnimatedSprite.h"
#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/GLHUDObjects.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/SGLGuiLayout.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "engine/scene/GLTexture.h"
#include "rtl/ClassesStreams.h"
#include "support/FuzzSupport.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

namespace vx {
namespace {

// Fills the bitmap with a pattern that depends on both coordinates, so a flipped or shifted
// picture differs from the original. The casts to uint8_t wrap: on the 12 pixel wide glyph sheet x
// = 9 gives 270, stored as 14. Alpha starts at 255 and falls by one per column, so the alpha
// channel is not constant either.
void Paint(TBitmap& bitmap, int32_t width, int32_t height)
{
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.SetPixelBGRA(x, y, TBGRA{uint8_t(x * 30), uint8_t(y * 40), uint8_t(90 + x * y), uint8_t(255 - x)});
}

// Runs the save callback against memory first and then writes the bytes in one go. A save that
// produces nothing counts as a failure, as does a file that cannot be opened or written. The
// folder must exist already, which WriteObjectsSeeds sees to before calling the writers.
bool WriteStream(const std::filesystem::path& path, const std::function<void(TStream*)>& save)
{
    TMemoryStream stream;
    save(&stream);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::streamsize>(stream.Size()));
    if (stream.Size() == 0 || !file) {
        std::cerr << "cannot write " << path << "\n";
        return false;
    }
    return true;
}

// A scene of the engine's objects: a light and a camera, a cube with its own material, a dummy cube holding a
// sphere, lines with nodes, a textured plane, points, and HUD text and sprite.
void FillScene(TComponent& owner, TGLStage& scene)
{
    // A null parent puts the object directly under the scene's root, while Sphere passes the dummy
    // cube and so ends up one level deeper. The lambda returns the pointer with its own type, so
    // that the caller can go on to set properties of that class.
    auto add = [&](auto* object, const std::string& name, TGLBaseSceneObject* parent) {
        (parent != nullptr ? parent : scene.Objects())->AddChild(object);
        object->SetName(name);
        return object;
    };
    // The camera goes under the scene's separate camera root, so it does not pass through the
    // helper above, which falls back to the object root.
    auto* camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene.Cameras());
    camera->SetName("Camera");
    camera->Position()->SetPoint(0, 2, 10);
    camera->SetFocalLength(50);
    auto* light = add(new TGLLightSource(&owner), "Light", nullptr);
    light->Position()->SetPoint(5, 5, 5);
    auto* cube = add(new TGLCube(&owner), "Cube", nullptr);
    cube->SetCubeWidth(2);
    cube->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 0.5f, 0.25f, 1});
    cube->Material()->SetBlendingMode(bmTransparency);
    auto* holder = add(new TGLDummyCube(&owner), "Holder", nullptr);
    holder->SetCubeSize(3);
    auto* sphere = add(new TGLSphere(&owner), "Sphere", holder);
    sphere->SetRadius(0.75f);
    sphere->SetSlices(12);
    sphere->Position()->SetPoint(1, 0, -1);
    auto* lines = add(new TGLLines(&owner), "Lines", nullptr);
    lines->AddNode(0, 0, 0);
    lines->AddNode(1, 2, 3);
    lines->AddNode(-1, 0.5f, 2);
    auto* plane = add(new TGLPlane(&owner), "Plane", nullptr);
    plane->SetWidth(4);
    plane->SetXTiles(2);
    TBitmap picture;
    Paint(picture, 4, 4);
    // The image class is chosen before the picture is assigned, because the cast on the next line
    // needs an image that holds a picture. Naming the class afterwards would be too late for it.
    plane->Material()->Texture()->SetImageClassName("TGLPersistentImage");
    dynamic_cast<TGLPictureImage*>(plane->Material()->Texture()->Image())->Picture()->Assign(&picture);
    plane->Material()->Texture()->SetDisabled(false);
    auto* points = add(new TGLPoints(&owner), "Points", nullptr);
    points->SetSize(3);
    auto* text = add(new TGLHUDText(&owner), "Title", nullptr);
    text->SetText("Hello, world");
    text->Position()->SetPoint(20, 30, 0);
    auto* sprite = add(new TGLHUDSprite(&owner), "Badge", nullptr);
    sprite->SetWidth(32);
    sprite->SetHeight(16);
}

// An animated sprite with its stored animations: a grid with margins and two listed frames. (Its library is no
// part of the scene.)
void FillAnimatedSprite(TComponent& owner, TGLStage& scene)
{
    auto* sprite = new TGLAnimatedSprite(&owner);
    scene.Objects()->AddChild(sprite);
    sprite->SetName("Sprite");
    // The first animation describes its frames by a grid: cells of 2 by 2, an end frame of 7 and a
    // right margin of 1. It refers to its material by name only.
    auto* grid = TXCollectionItem::Create<TSpriteAnimation>(sprite->Animations());
    grid->SetLibMaterialName("sheet");
    grid->SetFrameWidth(2);
    grid->SetFrameHeight(2);
    grid->SetEndFrame(7);
    grid->SetInterval(40);
    grid->Margins()->SetRight(1);
    auto* listed = TXCollectionItem::Create<TSpriteAnimation>(sprite->Animations());
    // The second animation is switched to manual dimensions and carries its frames as a list. The
    // loop adds two frames of 4 by 4 at x offsets 0 and 4, so they lie side by side without
    // overlapping.
    listed->SetDimensions(sfdManual);
    for (int32_t x : {0, 4}) {
        auto* frame = TXCollectionItem::Create<TSpriteAnimFrame>(listed->Frames());
        frame->SetOffsetX(x);
        frame->SetWidth(4);
        frame->SetHeight(4);
    }
    // The index is set last, when both animations exist for it to refer to.
    sprite->SetAnimationIndex(1);
    sprite->SetAnimationMode(samBounceForward);
}

// Each scene is built under an owner of its own and saved before that owner goes out of scope, so
// the three files share no objects.
bool WriteScenes(const std::filesystem::path& folder)
{
    bool ok = true;
    {
        TComponent owner(nullptr);
        auto* scene = new TGLStage(&owner);
        scene->SaveToTextFile((folder / "empty.txt").string());
    }
    {
        TComponent owner(nullptr);
        auto* scene = new TGLStage(&owner);
        FillScene(owner, *scene);
        scene->SaveToTextFile((folder / "objects.txt").string());
    }
    {
        TComponent owner(nullptr);
        auto* scene = new TGLStage(&owner);
        FillAnimatedSprite(owner, *scene);
        scene->SaveToTextFile((folder / "animated-sprite.txt").string());
    }
    // The scenes are saved straight to their paths and not through WriteStream, so its check for
    // empty output is made here on the finished files.
    for (const char* name : {"empty.txt", "objects.txt", "animated-sprite.txt"})
        ok = ok && std::filesystem::file_size(folder / name) > 0;
    return ok;
}

// Writes one library without materials and one with two. Within the function a failed write makes
// ok false, and the short circuit then leaves out the later write.
bool WriteMaterials(const std::filesystem::path& folder)
{
    bool ok = true;
    {
        TGLMaterialLibrary library(nullptr);
        ok = ok && WriteStream(folder / "empty.vml", [&](TStream* s) { library.SaveToStream(s); });
    }
    TGLMaterialLibrary library(nullptr);
    TGLLibMaterial* stone = library.Materials()->Add();
    stone->SetName("Stone");
    TGLMaterial* material = stone->Material();
    material->FrontProperties()->SetShininess(7);
    material->FrontProperties()->SetPolygonMode(pmLines);
    material->SetBlendingMode(bmAdditive);
    material->SetMaterialOptions(TMaterialOptions{moNoLighting});
    stone->TextureOffset()->SetPoint(0.5f, 0, 0);
    // The second texture is given by name, and the material of that name joins the library only a
    // few lines below. The saved file thus holds a reference from one of its materials to another.
    stone->SetTexture2Name("Wood");
    TBitmap bitmap;
    Paint(bitmap, 3, 2);
    TGLLibMaterial* wood = library.AddTextureMaterial("Wood", &bitmap);
    wood->TextureScale()->SetPoint(2, 2, 1);
    ok = ok && WriteStream(folder / "stone-and-wood.vml", [&](TStream* s) { library.SaveToStream(s); });
    return ok;
}

bool WriteLayouts(const std::filesystem::path& folder)
{
    TXGLGuiLayout layout(nullptr);
    TBitmap skin;
    Paint(skin, 8, 6);
    dynamic_cast<TGLPictureImage*>(layout.Material()->Texture()->Image())->Picture()->Assign(&skin);
    // The layout is saved once while it has a skin but no components. The same object is then
    // filled further for the second file.
    bool ok = WriteStream(folder / "skin-only.layout", [&](TStream* s) { layout.SaveToStream(s); });
    for (const char* name : {"Button", "Panel"}) {
        TGLGuiComponent* component = layout.GuiComponents()->Add();
        component->SetName(name);
        // The corner covers the skin from its untouched top left to (4, 3), and the middle element
        // runs from there to (8, 6), the far corner of the 8 by 6 skin.
        TGLGuiElement* corner = component->Elements()->AddNew();
        corner->SetName("TopLeft");
        corner->BottomRight()->SetPoint2D(4, 3);
        corner->SetAlign(GLAlTopLeft);
        TGLGuiElement* middle = component->Elements()->AddNew();
        middle->SetName("Center");
        middle->TopLeft()->SetPoint2D(4, 3);
        middle->BottomRight()->SetPoint2D(8, 6);
        middle->Scale()->SetVector(2, 1, 0);
        middle->SetAlign(GLAlCenter);
    }
    ok = ok && WriteStream(folder / "two-components.layout", [&](TStream* s) { layout.SaveToStream(s); });
    return ok;
}

bool WriteFonts(const std::filesystem::path& folder)
{
    TGLBitmapFont font(nullptr);
    TBitmap glyphs;
    Paint(glyphs, 12, 8);
    font.Glyphs()->Assign(&glyphs);
    font.SetCharWidth(4);
    font.SetCharHeight(4);
    font.SetHSpace(2);
    font.SetGlyphsIntervalX(1);
    font.SetMagFilter(maNearest);
    font.SetGlyphsAlpha(tiaLuminanceSqrt);
    font.Ranges()->Add('A', 'F');
    // 200 and 201 lie beyond the range of a signed char, hence the casts. The range gets its start
    // glyph set explicitly to 4 on the next line, in place of whatever Add gave it.
    TBitmapFontRange* high = font.Ranges()->Add(static_cast<char>(200), static_cast<char>(201));
    high->SetStartGlyphIdx(4);
    bool ok = WriteStream(folder / "six-glyphs.fontx", [&](TStream* s) { font.SaveToStream(s); });
    // The older form: version 1, the glyphs as a plain BMP file behind the values.
    TMemoryStream current;
    // The older file is not written by hand but cut from the current form: the bytes up to the
    // version are kept, the version is replaced, the values are copied, and a plain BMP takes the
    // place of the glyph block.
    font.SaveToStream(&current);
    const auto* bytes = static_cast<const uint8_t*>(current.Memory());
    const int32_t version = 1;
    TMemoryStream older;
    // The first 76 bytes are copied unchanged. The four bytes of the new version then take the
    // place of bytes 76 to 79, which is why the copying resumes at byte 80.
    older.WriteBuffer(bytes, 72 + 4);
    older.WriteBuffer(&version, 4);
    // The values end where the block begins: its version is the tagged integer 100 (2, 100).
    int64_t valuesEnd = 196;
    // The search starts at 196 so that an equal pair of bytes earlier in the values cannot end it
    // too soon. Without a match it stops at the last byte. A change to the properties saved before
    // the block can move it, so the start has to stay at or before the block.
    while (valuesEnd + 1 < current.Size() && !(bytes[valuesEnd] == 2 && bytes[valuesEnd + 1] == 100))
        ++valuesEnd;
    // The length is counted from byte 80: a block found at 196 would make this copy 116 bytes.
    older.WriteBuffer(bytes + 80, valuesEnd - 80);
    glyphs.SaveToStream(older);
    ok = ok &&
         WriteStream(folder / "version-1.fontx", [&](TStream* s) { s->WriteBuffer(older.Memory(), older.Size()); });
    return ok;
}

} // namespace
} // namespace vx

namespace vx::fuzz {
int WriteObjectsSeeds(int argc, char** argv);
} // namespace vx::fuzz

// Returns 2 for a wrong argument count, 1 when a writer failed or raised, and 0 when all seeds
// were written. The units are initialized before the first engine object is made and finalized
// after the writers have returned and freed theirs, also when one of them raised a vx::Exception.
int vx::fuzz::WriteObjectsSeeds(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    vx::InitializeEngineObjectsUnits();
    const std::filesystem::path folder = argv[1];
    bool ok = true;
    try {
        for (const char* kind : {"scenetext", "materials", "gui", "font"})
            std::filesystem::create_directories(folder / kind);
        // The call stands before ok, so a failure in one kind still lets the following kinds be
        // written. With the operands swapped the first failure would leave out the rest.
        ok = vx::WriteScenes(folder / "scenetext") && ok;
        ok = vx::WriteMaterials(folder / "materials") && ok;
        ok = vx::WriteLayouts(folder / "gui") && ok;
        ok = vx::WriteFonts(folder / "font") && ok;
    } catch (const vx::Exception& e) {
        std::cerr << e.Message() << "\n";
        ok = false;
    }
    vx::FinalizeEngineObjectsUnits();
    return ok ? 0 : 1;
}
