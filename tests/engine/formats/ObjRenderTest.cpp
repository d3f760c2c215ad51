// An OBJ model of two materials, a quad and a triangle strip, read from files with its MTL library and drawn on
// the headless context: flat colours, then the same colours modulating a striped texture.
#include "engine/formats/GLFileObj.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/scene/GLMaterial.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace vx {
namespace {

using test::TObjectsScene;
using TRGB = test::TRGB;

// A 2 × 2 24-bit bitmap whose left column is white and right column black, in both rows.
std::string StripedBitmap()
{
    std::string bmp = "BM";
    auto put32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bmp += static_cast<char>(v >> (8 * k));
    };
    auto put16 = [&](uint16_t v) { bmp += static_cast<char>(v), bmp += static_cast<char>(v >> 8); };
    put32(70), put32(0), put32(54), put32(40), put32(2), put32(2), put16(1), put16(24), put32(0), put32(16);
    put32(2835), put32(2835), put32(0), put32(0);
    for (int row = 0; row < 2; ++row)
        bmp += std::string("\xff\xff\xff\x00\x00\x00\x00\x00", 8); // white, black, two bytes of padding
    return bmp;
}

// Two quads, x from -2 to 0, "red" above y = 0 and "blue" below, each with texture coordinates from 0 to 1 across;
// and a strip from x = 0 to 2 and y = -2 to 2, which takes no material (so the object's own grey) although it
// follows a USEMTL line.
class ObjRender : public ::testing::Test {
protected:
    ObjRender() : folder("obj_render")
    {
        library = new TGLMaterialLibrary(s.owner.get());
        ff = s.Add<TGLFreeForm>("Model");
        ff->SetMaterialLibrary(library);
        ff->SetIgnoreMissingTextures(false);
        std::ofstream(folder.Path() / "stripes.bmp", std::ios::binary) << StripedBitmap();
    }

    void Load(bool textured)
    {
        const std::string texture = "map_Kd " + (folder.Path() / "stripes.bmp").string() + "\n";
        std::ofstream(folder.Path() / "two.mtl") << "newmtl red\nKd 1 0 0\n"
                                                 << (textured ? texture : "") << "newmtl blue\nKd 0 0 1\n"
                                                 << (textured ? texture : "");
        std::ofstream(folder.Path() / "two.obj") << "mtllib " << (folder.Path() / "two.mtl").string() << "\n"
                                                 << "v -2 0 0\nv 0 0 0\nv 0 2 0\nv -2 2 0\n"
                                                    "v -2 -2 0\nv 0 -2 0\n"
                                                    "v 0 -2 0\nv 2 -2 0\nv 0 2 0\nv 2 2 0\n"
                                                    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                                    "usemtl red\nf 1/1 2/2 3/3 4/4\n"
                                                    "usemtl blue\nf 5/1 6/2 2/3 1/4\n"
                                                    "t 7/1 8/2 9/4 10/3\n";
        ff->LoadFromFile((folder.Path() / "two.obj").string());
    }
    static std::string Golden(const std::string& name)
    {
        return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
    }

    TTempFolder folder;
    TObjectsScene s;
    TGLMaterialLibrary* library = nullptr;
    TGLFreeForm* ff = nullptr;
};

TEST_F(ObjRender, TwoMaterialsFlat)
{
    Load(false);
    ASSERT_EQ(library->Materials()->Count(), 2);
    test::TRGBAImage image = s.Frame();
    // Inside each quad, inside the strip's first and last triangles (0.8 grey), and outside the model.
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(-1), TObjectsScene::Row(1)), (TRGB{255, 0, 0}));
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(-1), TObjectsScene::Row(-1)), (TRGB{0, 0, 255}));
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(0.5f), TObjectsScene::Row(-1.5f)), (TRGB{204, 204, 204}));
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(1.5f), TObjectsScene::Row(1.5f)), (TRGB{204, 204, 204}));
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(-2.5f), 32), (TRGB{0, 0, 0}));
    EXPECT_TRUE(test::MatchesGolden(image, Golden("obj_two_materials")));
}

TEST_F(ObjRender, TwoMaterialsModulateTheirTexture)
{
    Load(true);
    ASSERT_TRUE(library->Materials()->GetLibMaterialByName("red")->Material()->Texture()->Enabled());
    test::TRGBAImage image = s.Frame();
    // Texel centres: s = 0.25 takes the white column, s = 0.75 the black one, in each material's colour; the
    // strip has no material and so no texture.
    const struct {
        float Y;
        TRGB Colour;
    } quads[] = {{1, {255, 0, 0}}, {-1, {0, 0, 255}}};
    for (const auto& quad : quads) {
        SCOPED_TRACE(quad.Y);
        const int row = TObjectsScene::Row(quad.Y);
        EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(-1.5f), row), quad.Colour);
        EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(-0.5f), row), (TRGB{0, 0, 0}));
    }
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(1.5f), TObjectsScene::Row(1.5f)), (TRGB{204, 204, 204}));
    EXPECT_TRUE(test::MatchesGolden(image, Golden("obj_two_materials_textured")));
}

} // namespace
} // namespace vx
