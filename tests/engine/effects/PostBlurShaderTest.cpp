// The GLSL post blur on Mesa through a holder copying into a rectangle texture: a lone pixel becomes the mean of
// its 3 × 3 neighbourhood, smooth shading stays; and the threshold's stored form.
#include "engine/base/GLState.h"
#include "engine/effects/GLSLPostBlurShader.h"
#include "engine/effects/StylisedShaderTestSupport.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "support/ErrorText.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vx {
namespace {

TEST(PostBlurShader, SamplesARectangleTextureAndStoresTheThresholdOnlyWhenChanged)
{
    TGLSLPostBlurShader shader(nullptr);
    EXPECT_EQ(shader.RequiredTextureTarget(), ttTextureRect);
    EXPECT_FLOAT_EQ(shader.Threshold(), 0.1f);
    EXPECT_TRUE(shader.VertexProgram()->Enabled() && shader.FragmentProgram()->Enabled());

    // Within 0.00001 of 0.1 nothing is written.
    const auto stored = [](float threshold) {
        TGLSLPostBlurShader s(nullptr);
        s.SetThreshold(threshold);
        return test::StoredText(&s);
    };
    EXPECT_EQ(stored(0.1f).find("Threshold"), std::string::npos);
    EXPECT_EQ(stored(0.100005f).find("Threshold"), std::string::npos);
    EXPECT_NE(stored(0.2f).find("Threshold = 0.2"), std::string::npos) << stored(0.2f);
    EXPECT_EQ(stored(0.2f).find("Program"), std::string::npos) << "the texts are the class's own";
    shader.SetThreshold(0.35f);
    TMemoryStream stream;
    WriteComponentToStream(stream, &shader);
    stream.SetPosition(0);
    TGLSLPostBlurShader read(nullptr);
    ReadComponentFromStream(stream, &read);
    EXPECT_FLOAT_EQ(read.Threshold(), 0.35f);

    // Only a holder copying into a rectangle texture takes it.
    TGLPostShaderHolder holder(nullptr);
    EXPECT_EQ(ErrorOf([&] { holder.Shaders()->Add()->SetShader(&shader); }), "Error: TextureTarget is not compatible!");
    holder.Shaders()->Clear();
    holder.SetTempTextureTarget(ttTextureRect);
    holder.Shaders()->Add()->SetShader(&shader);
    EXPECT_EQ(holder.Shaders()->Items(0)->Shader(), &shader);
}

TEST(PostBlurShaderStreams, AHolderNamesItsBlurAndReadsBackLinkedToIt)
{
    // A world as a program stores it: the shader beside the scene, the holder's item naming it.
    const std::string world = "object World: TComponent\r\n"
                              "  object Blur: TGLSLPostBlurShader\r\n"
                              "    Threshold = 0.25\r\n"
                              "  end\r\n"
                              "  object Scene: TGLStage\r\n"
                              "    object Holder: TGLPostShaderHolder\r\n"
                              "      TempTextureTarget = ttTextureRect\r\n"
                              "      Shaders = <\r\n"
                              "        item\r\n"
                              "          Shader = Blur\r\n"
                              "        end>\r\n"
                              "    end\r\n"
                              "  end\r\n"
                              "end\r\n";
    TStringStream text(world);
    TMemoryStream binary;
    ObjectTextToBinary(text, binary);
    binary.SetPosition(0);
    TComponent root(nullptr);
    ReadComponentFromStream(binary, &root);
    auto* blur = dynamic_cast<TGLSLPostBlurShader*>(root.FindComponent("Blur"));
    auto* scene = dynamic_cast<TGLStage*>(root.FindComponent("Scene"));
    ASSERT_NE(blur, nullptr);
    ASSERT_NE(scene, nullptr);
    auto* holder = dynamic_cast<TGLPostShaderHolder*>(scene->FindSceneObject("Holder"));
    ASSERT_NE(holder, nullptr);
    EXPECT_FLOAT_EQ(blur->Threshold(), 0.25f);
    EXPECT_EQ(holder->TempTextureTarget(), ttTextureRect);
    ASSERT_EQ(holder->Shaders()->Count(), 1);
    EXPECT_EQ(holder->Shaders()->Items(0)->Shader(), blur);
    // Written again from the scene, the item names the shader through its owner.
    TMemoryStream stored, storedText;
    scene->SaveToStream(stored);
    stored.SetPosition(0);
    ObjectBinaryToText(stored, storedText);
    const std::string written(reinterpret_cast<const char*>(storedText.Memory()),
                              static_cast<size_t>(storedText.Size()));
    EXPECT_NE(written.find("Shader = World.Blur"), std::string::npos) << written;
    // The read item hears of its shader going.
    delete blur;
    EXPECT_EQ(holder->Shaders()->Count(), 0);
}

class PostBlurGL : public test::TGLFixture {
protected:
    PostBlurGL()
    {
        Width = 16;
        Height = 12;
    }
    // One frame through a holder with the blur.
    void Filter(float threshold, TGLStateCache* states = nullptr)
    {
        TGLSLPostBlurShader shader(nullptr);
        shader.SetThreshold(threshold);
        TGLPostShaderHolder holder(nullptr);
        holder.SetTempTextureTarget(ttTextureRect);
        holder.Shaders()->Add()->SetShader(&shader);
        TRenderContextInfo rci;
        rci.viewPortSize = {Width, Height};
        rci.GLStates = states;
        holder.DoRender(rci, true, true);
        EXPECT_TRUE(shader.Enabled()) << "the program built";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
};

TEST_F(PostBlurGL, ALonePixelBecomesItsNeighbourhoodMeanAndItsNeighboursStay)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(5, 4, 1, 1);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    Filter(0.1f);
    test::TRGBAImage image = ReadPixels();
    // Row 4 from the bottom is row 7 from the top. 255 / 9 = 28.3; the neighbours differ from the mean by 1/9 in
    // three channels: 0.083 is below the threshold.
    const uint8_t* centre = image.Pixel(5, 7);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(centre[c], 28) << c;
    EXPECT_EQ(centre[3], 255);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            if (x != 5 || y != 7) {
                EXPECT_EQ(image.Pixel(x, y)[0], 0) << x << ", " << y;
            }
}

// The blur binds its image on the third unit behind the state cache's back: after the pass the cache must not
// take that unit's binding for what it last set there, or an object binding that texture again finds the copy.
TEST_F(PostBlurGL, TheStateCacheForgetsTheBindingsMadeBehindIt)
{
    TGLStateCache states;
    GLuint own = 0;
    glGenTextures(1, &own);
    glActiveTextureARB(GL_TEXTURE2_ARB);
    states.SetGLCurrentTexture(2, GL_TEXTURE_RECTANGLE, static_cast<int>(own));
    glActiveTextureARB(GL_TEXTURE0_ARB);
    Filter(0.1f, &states);
    glActiveTextureARB(GL_TEXTURE2_ARB);
    states.SetGLCurrentTexture(2, GL_TEXTURE_RECTANGLE, static_cast<int>(own));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    EXPECT_EQ(bound, static_cast<GLint>(own));
    glDeleteTextures(1, &own);
}

TEST_F(PostBlurGL, SmoothShadingStaysAsItWas)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glShadeModel(GL_SMOOTH);
    glBegin(GL_QUADS);
    glColor3f(0, 0.2f, 0);
    glVertex2f(-1, -1);
    glColor3f(1, 0.2f, 0);
    glVertex2f(1, -1);
    glColor3f(1, 0.8f, 0);
    glVertex2f(1, 1);
    glColor3f(0, 0.8f, 0);
    glVertex2f(-1, 1);
    glEnd();
    glColor3f(1, 1, 1);
    test::TRGBAImage before = ReadPixels();
    Filter(0.1f);
    test::TRGBAImage after = ReadPixels();
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(after.Pixel(x, y)[c], before.Pixel(x, y)[c]) << x << ", " << y << ", " << c;
    // With a threshold of 0 every pixel that differs at all from its mean is replaced: the clamped edges do.
    Filter(0.0f);
    test::TRGBAImage zero = ReadPixels();
    EXPECT_NE(zero.Pixel(0, 6)[0], before.Pixel(0, 6)[0]);
}

} // namespace
} // namespace vx
