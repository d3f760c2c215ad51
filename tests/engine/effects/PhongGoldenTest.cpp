// A coarse sphere lit by two lights, drawn with the Phong shader and with fixed-function lighting: per-pixel
// lighting puts a tight highlight where the light reflects towards the eye, which the fixed pipeline's colours
// interpolated between vertices miss.
#include "engine/effects/GLPhongShader.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vx {
namespace {

using test::TObjectsScene;

struct TPhongScene {
    TObjectsScene s;
    TGLMaterialLibrary* library = nullptr;
    TGLLibMaterial* libMaterial = nullptr;
    TGLPhongShader* shader = nullptr;

    TPhongScene()
    {
        s.viewer->Buffer()->SetLighting(true);
        auto* upperRight = s.Add<TGLLightSource>("Light1");
        upperRight->SetLightStyle(lsOmni);
        upperRight->Position()->SetPoint(6, 6, 10);
        upperRight->Specular()->SetColor(TColorVector{1, 1, 1, 1});
        auto* lowerLeft = s.Add<TGLLightSource>("Light2");
        lowerLeft->SetLightStyle(lsOmni);
        lowerLeft->Position()->SetPoint(-8, -4, 6);
        lowerLeft->Diffuse()->SetColor(TColorVector{0.2f, 0.2f, 0.6f, 1});
        lowerLeft->Specular()->SetColor(TColorVector{0, 0, 0, 1});

        library = new TGLMaterialLibrary(s.owner.get());
        libMaterial = library->Materials()->Add();
        libMaterial->SetName("Shiny");
        TGLFaceProperties* front = libMaterial->Material()->FrontProperties();
        front->Diffuse()->SetColor(TColorVector{0.8f, 0.5f, 0.3f, 1});
        front->Specular()->SetColor(TColorVector{1, 1, 1, 1});
        front->SetShininess(64);
        shader = new TGLPhongShader(s.owner.get());

        auto* sphere = s.Add<TGLSphere>("Sphere");
        sphere->SetRadius(2.5f);
        sphere->SetSlices(12);
        sphere->SetStacks(8);
        sphere->Material()->SetMaterialLibrary(library);
        sphere->Material()->SetLibMaterialName("Shiny");
    }
};

int Brightness(test::TRGBAImage& image, int x, int y)
{
    const uint8_t* p = image.Pixel(x, y);
    return p[0] + p[1] + p[2];
}

TEST(PhongShader, ASphereLitPerPixelShowsTheHighlightTheFixedPipelineMisses)
{
    const auto golden = [](const char* name) {
        return (test::SourceFolder(__FILE__) / "fixtures" / (std::string(name) + ".png")).string();
    };
    TPhongScene scene;
    test::TRGBAImage fixed = scene.s.Frame();
    EXPECT_TRUE(test::MatchesGolden(fixed, golden("phong_sphere_fixed_function")));
    scene.libMaterial->SetShader(scene.shader);
    test::TRGBAImage phong = scene.s.Frame();
    EXPECT_TRUE(test::MatchesGolden(phong, golden("phong_sphere")));
    ASSERT_TRUE(scene.shader->Enabled());

    // The corners show the black background in both.
    for (int corner : {0, 63})
        EXPECT_EQ(Brightness(phong, corner, corner), 0);
    // The largest difference lies at the highlight, up and to the right where the first light reflects towards
    // the eye, and is a near-white spot in the per-pixel picture.
    int worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int difference = std::abs(Brightness(phong, x, y) - Brightness(fixed, x, y));
            if (difference > worst) {
                worst = difference;
                worstX = x;
                worstY = y;
            }
        }
    EXPECT_GT(worst, 120);
    EXPECT_GT(worstX, 32);
    EXPECT_LT(worstY, 32);
    int brightest = 0, brightestX = 0, brightestY = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (Brightness(phong, x, y) > brightest) {
                brightest = Brightness(phong, x, y);
                brightestX = x;
                brightestY = y;
            }
    EXPECT_GT(brightest, 3 * 235);
    EXPECT_GT(brightestX, 32);
    EXPECT_LT(brightestY, 32);
    // Lit by the second light only, the lower left is bluish in both pictures.
    const uint8_t* lowerLeft = phong.Pixel(TObjectsScene::Column(-1.5f), TObjectsScene::Row(-1.2f));
    EXPECT_GT(lowerLeft[2], lowerLeft[0]);
}

} // namespace
} // namespace vx
