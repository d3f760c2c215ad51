// A sphere with tangents and a striped normal map, drawn through a library material with the GLSL bump,
// multi-light bump and diffuse-specular shaders and with the assembler bump shader in both of its methods.
#include "engine/effects/GLBumpShader.h"
#include "engine/effects/GLSLBumpShader.h"
#include "engine/effects/GLSLDiffuseSpecularShader.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "support/Goldens.h"
#include "rtl/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace vx {
namespace {

using test::TObjectsScene;

// Normals tilted left and right in four-texel stripes, encoded as colours (n × 0.5 + 0.5).
void FillStripes(TGLTexture* texture)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(32, 32);
    // The 32 texels split into eight stripes: x = 0 takes the first colour, x = 4 the second, and
    // so on in turn.
    for (int x = 0; x < 32; x += 4) {
        // A TColor keeps red in its low byte. Red 0xBF is 191, which decodes to 191 / 255 × 2 - 1,
        // about 0.5, and 0x40 decodes to about -0.5; green 0x80 stays near 0 and blue 0xEE near
        // 0.87 in both.
        bitmap.Canvas()->Brush()->SetColor((x / 4) % 2 == 0 ? TColor(0xEE80BF) : TColor(0xEE8040));
        bitmap.Canvas()->FillRect(TRect{x, 0, x + 4, 32});
    }
    // The image class has to be set before Image() is used, because the static_cast below does not
    // check that the image really is a picture image.
    texture->SetImageClassName("TGLPersistentImage");
    static_cast<TGLPictureImage*>(texture->Image())->Picture()->Assign(&bitmap);
    texture->SetDisabled(false);
}

void FillColour(TGLTexture* texture, TColor colour)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(4, 4);
    bitmap.Canvas()->Brush()->SetColor(colour);
    bitmap.Canvas()->FillRect(TRect{0, 0, 4, 4});
    texture->SetImageClassName("TGLPersistentImage");
    static_cast<TGLPictureImage*>(texture->Image())->Picture()->Assign(&bitmap);
    texture->SetDisabled(false);
}

// A sphere of radius 2.5 with texture coordinates, tangents on set 1 and binormals on set 2.
void BuildSphere(TGLFreeForm* freeForm, int slices, int stacks)
{
    TMeshObject* mo = TMeshObject::CreateOwned(freeForm->MeshObjects());
    mo->SetMode(momFaceGroups);
    // Both loops include their end value, so the column at i = slices repeats the positions of i =
    // 0 but carries texture coordinate 1 instead of 0. With 32 slices and 16 stacks this makes 33
    // × 17 = 561 vertices.
    for (int j = 0; j <= stacks; ++j) {
        const double theta = std::numbers::pi * j / stacks;
        for (int i = 0; i <= slices; ++i) {
            const double phi = 2 * std::numbers::pi * i / slices;
            const TAffineVector n{static_cast<float>(std::sin(theta) * std::sin(phi)),
                                  static_cast<float>(std::cos(theta)),
                                  static_cast<float>(std::sin(theta) * std::cos(phi))};
            mo->Vertices()->Add(TAffineVector{n[0] * 2.5f, n[1] * 2.5f, n[2] * 2.5f});
            mo->Normals()->Add(n);
            // The casts to float keep the divisions from being integer ones. The second coordinate
            // runs from 1 at the top pole (j = 0) down to 0 at the bottom.
            mo->TexCoords()->Add(TAffineVector{static_cast<float>(i) / slices, 1 - static_cast<float>(j) / stacks, 0});
        }
    }
    TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            // A row holds slices + 1 vertices. With 32 slices, j = 1 and i = 0 give v = 33 and the
            // triangles 33, 66, 34 and 34, 66, 67, counter-clockwise seen from outside. At the
            // poles one triangle of each pair collapses to no area.
            const int v = j * (slices + 1) + i;
            for (int k : {v, v + slices + 1, v + 1, v + 1, v + slices + 1, v + slices + 2})
                group->VertexIndices()->Add(k);
        }
    // Tangents follow from positions, texture coordinates and triangles, so this step comes after
    // all three lists are filled.
    mo->BuildTangentSpace();
}

// The scene both tests start from. Surface is left without a shader or texture, so a test must set
// up what it needs on it before the first Frame. The sphere refers to Surface by library and name,
// which lets a test swap shaders there without touching the sphere.
struct TLightingScene {
    TObjectsScene s;
    TGLMaterialLibrary* library = nullptr;
    TGLLibMaterial* surface = nullptr;
    TGLLightSource* light1 = nullptr;
    TGLLightSource* light2 = nullptr;

    TLightingScene()
    {
        s.viewer->Buffer()->SetLighting(true);
        light1 = s.Add<TGLLightSource>("Light1");
        light1->SetLightStyle(lsOmni);
        // Right of, above and in front of the sphere; ExpectLitFromUpperRight depends on this
        // placement.
        light1->Position()->SetPoint(8, 6, 10);
        light1->Diffuse()->SetColor(TColorVector{1, 0.9f, 0.8f, 1});
        light1->Specular()->SetColor(TColorVector{1, 1, 1, 1});
        library = new TGLMaterialLibrary(s.owner.get());
        library->SetName("Lib");
        surface = library->Materials()->Add();
        surface->SetName("Surface");
        TGLLibMaterial* normal = library->Materials()->Add();
        normal->SetName("Normal");
        FillStripes(normal->Material()->Texture());
        TGLLibMaterial* base = library->Materials()->Add();
        base->SetName("Base");
        FillColour(base->Material()->Texture(), TColor(0x3070D0));
        auto* sphere = s.Add<TGLFreeForm>("Sphere");
        BuildSphere(sphere, 32, 16);
        sphere->Material()->SetMaterialLibrary(library);
        sphere->Material()->SetLibMaterialName("Surface");
    }
    // Kept out of the constructor so that the earlier pictures have one light only. light2 stays
    // null until this is called.
    void AddSecondLight()
    {
        light2 = s.Add<TGLLightSource>("Light2");
        light2->SetLightStyle(lsOmni);
        light2->Position()->SetPoint(-8, -4, 8);
        light2->Diffuse()->SetColor(TColorVector{0.1f, 0.3f, 1, 1});
        light2->Specular()->SetColor(TColorVector{0.2f, 0.2f, 1, 1});
    }
};

std::string Golden(const std::string& name)
{
    return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
}

// The sum runs from 0 to 765 and leaves alpha out. The bytes are promoted to int before they are
// added, so it cannot wrap.
int Brightness(test::TRGBAImage& image, int x, int y)
{
    const uint8_t* p = image.Pixel(x, y);
    return p[0] + p[1] + p[2];
}

// The corners show the background, and the brightest pixel lies towards the first light (upper right).
void ExpectLitFromUpperRight(test::TRGBAImage& image)
{
    for (int corner : {0, 63})
        EXPECT_EQ(Brightness(image, corner, corner), 0);
    // The strict comparison keeps the first of several equally bright pixels, scanning from the
    // top row and from the left. A black picture leaves bx at 0 and so fails the check below.
    int brightest = 0, bx = 0, by = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (Brightness(image, x, y) > brightest) {
                brightest = Brightness(image, x, y);
                bx = x;
                by = y;
            }
    EXPECT_GT(bx, 32);
    // Rows count from the top, so a small y means the upper half.
    EXPECT_LT(by, 32);
}

// Neighbouring stripes of the normal map tilt the light apart: the middle row is not smooth.
int StripeContrast(test::TRGBAImage& image)
{
    int largest = 0;
    // Sixteen neighbouring pairs around the centre are compared, the last being x = 39 with x =
    // 40.
    for (int x = 24; x < 40; ++x)
        largest = std::max(largest, std::abs(Brightness(image, x, 32) - Brightness(image, x + 1, 32)));
    return largest;
}

TEST(LightingShaderGolden, TheGLSLShadersOnABumpySphere)
{
    TLightingScene scene;
    FillColour(scene.surface->Material()->Texture(), TColor(0x3070D0));

    auto* bump = new TGLSLBumpShader(scene.s.owner.get());
    bump->SetMaterialLibrary(scene.library);
    bump->SetNormalTextureName("Normal");
    bump->SetSpecularPower(12);
    scene.surface->SetShader(bump);
    test::TRGBAImage bumped = scene.s.Frame();
    // Enabled is read after the frame, so a shader that switched itself off while drawing would
    // end the test before its picture is compared.
    ASSERT_TRUE(bump->Enabled());
    EXPECT_TRUE(test::MatchesGolden(bumped, Golden("glsl_bump_sphere")));
    ExpectLitFromUpperRight(bumped);
    EXPECT_GT(StripeContrast(bumped), 20);

    auto* ds = new TGLSLDiffuseSpecularShader(scene.s.owner.get());
    ds->SetSpecularPower(16);
    ds->SetRealisticSpecular(true);
    scene.surface->SetShader(ds);
    test::TRGBAImage smooth = scene.s.Frame();
    ASSERT_TRUE(ds->Enabled());
    EXPECT_TRUE(test::MatchesGolden(smooth, Golden("glsl_diffuse_specular_sphere")));
    ExpectLitFromUpperRight(smooth);
    // This shader is given no normal map, so its row must vary less than half as much: a bumped
    // contrast of 60 would need a smooth one below 30.
    EXPECT_LT(StripeContrast(smooth) * 2, StripeContrast(bumped));

    // The second light joins only now, because the two pictures above are compared with goldens
    // lit by Light1 alone.
    scene.AddSecondLight();
    auto* ml = new TGLSLMLBumpShader(scene.s.owner.get());
    ml->SetMaterialLibrary(scene.library);
    ml->SetNormalTextureName("Normal");
    ml->SetLightSources(TGLLightSourceSet{1, 2});
    scene.surface->SetShader(ml);
    test::TRGBAImage two = scene.s.Frame();
    ASSERT_TRUE(ml->Enabled());
    EXPECT_TRUE(test::MatchesGolden(two, Golden("glsl_ml_bump_sphere")));
    // The second, blue light shows at the lower left.
    const uint8_t* lowerLeft = two.Pixel(TObjectsScene::Column(-1.4f), TObjectsScene::Row(-1.0f));
    // Channel 2 is blue and channel 0 red. The bytes become int here, so adding 20 cannot wrap.
    EXPECT_GT(lowerLeft[2], lowerLeft[0] + 20);
    const uint8_t* upperRight = two.Pixel(TObjectsScene::Column(1.4f), TObjectsScene::Row(1.0f));
    EXPECT_GT(upperRight[0], lowerLeft[0]);
}

TEST(LightingShaderGolden, TheAssemblerBumpShaderInBothMethods)
{
    TLightingScene scene;
    // The material's own texture is the normal map.
    FillStripes(scene.surface->Material()->Texture());
    scene.surface->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{0.9f, 0.7f, 0.5f, 1});
    scene.surface->Material()->FrontProperties()->Specular()->SetColor(TColorVector{1, 1, 1, 1});
    scene.surface->Material()->FrontProperties()->SetShininess(32);
    auto* shader = new TGLBumpShader(scene.s.owner.get());
    scene.surface->SetShader(shader);

    test::TRGBAImage dot3 = scene.s.Frame();
    ASSERT_TRUE(shader->Enabled());
    EXPECT_TRUE(test::MatchesGolden(dot3, Golden("arb_bump_dot3_sphere")));
    ExpectLitFromUpperRight(dot3);

    // The same shader object is changed after it has already drawn, so this frame also shows that
    // a new method, space and specular mode take effect on a shader in use.
    shader->SetBumpMethod(bmBasicARBFP);
    shader->SetBumpSpace(bsTangentExternal);
    shader->SetSpecularMode(smBlinn);
    test::TRGBAImage fragment = scene.s.Frame();
    ASSERT_TRUE(shader->Enabled());
    EXPECT_TRUE(test::MatchesGolden(fragment, Golden("arb_bump_fragment_sphere")));
    ExpectLitFromUpperRight(fragment);
    EXPECT_GT(StripeContrast(fragment), 20);
}

} // namespace
} // namespace vx
