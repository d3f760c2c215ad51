// The assembler bump shader: the generated program texts, that every combination of settings loads on the
// driver, the passes it asks for, the failures that switch it off and its stored form.
#include "engine/effects/GLBumpShader.h"
#include "engine/effects/ShaderTestSupport.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "support/ErrorText.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The number of texture units the shader is told of, while it lives.
class TFakeTextureUnits {
public:
    // Saves the current query function and puts Answer in its place. real_ has to be filled before
    // the swap, since Answer forwards to it. Only one of these may live at a time: a second one
    // would take Answer itself for the real function.
    explicit TFakeTextureUnits(GLint units) : saved_(glGetIntegerv)
    {
        real_ = saved_;
        units_ = units;
        glGetIntegerv = &Answer;
    }
    ~TFakeTextureUnits() { glGetIntegerv = saved_; }

private:
    // Fakes only the texture unit limit. Other queries go on to the driver, so code that saves or
    // checks GL state still gets true values.
    static void Answer(GLenum name, GLint* value)
    {
        if (name == GL_MAX_TEXTURE_UNITS_ARB)
            *value = units_;
        else
            real_(name, value);
    }
    // Kept per object for the destructor, while real_ and units_ are static because Answer is a
    // plain function pointer target and has no object to read from.
    decltype(glGetIntegerv) saved_;
    static inline decltype(glGetIntegerv) real_ = nullptr;
    static inline GLint units_ = 0;
};

class BumpShaderGL : public test::TGLFixture {
protected:
    // The base class goes first because the GL calls after it need its context. The modelview
    // matrix is left as the current one.
    void SetUp() override
    {
        TGLFixture::SetUp();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glGenTextures(1, &normalMap);
        glBindTexture(GL_TEXTURE_2D, normalMap);
        // In the usual normal map encoding this is a normal along +z: 255 becomes 1, and 128
        // becomes 128 / 255 * 2 - 1, about 0.004.
        const GLubyte texel[4] = {128, 128, 255, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        // Without texturing on unit 0 the shader counts no lights and draws only once, so the pass
        // counts in the tests rely on this.
        glEnable(GL_TEXTURE_2D);
    }
    // Mirrors SetUp: the texture is deleted before the base class is torn down.
    void TearDown() override
    {
        glDeleteTextures(1, &normalMap);
        TGLFixture::TearDown();
    }
    // Sets all eight lights, not just the first count, so lights left on by an earlier call in the
    // same test go off. The GL_LIGHT constants are consecutive, which makes GL_LIGHT0 + i valid.
    static void EnableLights(int count)
    {
        for (int i = 0; i < 8; ++i)
            if (i < count)
                glEnable(GL_LIGHT0 + i);
            else
                glDisable(GL_LIGHT0 + i);
    }
    // Gives the text of the last build. It is empty before the first draw and after a setting has
    // thrown the programs away.
    static std::string VertexText(TGLBumpShader& shader) { return shader.VertexProgramText()->Text(); }
    static std::string FragmentText(TGLBumpShader& shader) { return shader.FragmentProgramText()->Text(); }

    GLuint normalMap = 0;
};

TEST_F(BumpShaderGL, TheConstructionSettingsDrawTheLightVectorAsColourWithoutAFragmentProgram)
{
    TGLBumpShader shader(nullptr);
    EXPECT_EQ(shader.ShaderStyle(), ssLowLevel);
    EXPECT_EQ(shader.BumpMethod(), bmDot3TexCombiner);
    EXPECT_EQ(shader.BumpSpace(), bsObject);
    EXPECT_TRUE(shader.BumpOptions().Empty());
    EXPECT_EQ(shader.SpecularMode(), smOff);
    EXPECT_FALSE(shader.DesignTimeEnabled());
    EXPECT_EQ(shader.ParallaxOffset(), 0.04f);
    EnableLights(1);
    // One pass for the light and one for the ambient term. The draw also builds the text that is
    // read next.
    EXPECT_EQ(test::DrawWith(shader), 2);
    const std::string vertex = VertexText(shader);
    EXPECT_TRUE(vertex.starts_with("!!ARBvp1.0\r\nOPTION ARB_position_invariant;\r\n")) << vertex;
    // RSQ yields one over the square root, so the multiplication brings the light vector to unit
    // length.
    EXPECT_TRUE(Contains(vertex, "RSQ temp.w, temp.w;\r\nMUL light.xyz, light, temp.w;"));
    // The vector leaves as a colour, and colours are clamped to 0 to 1. Scaling and shifting by
    // the same constant keeps the negative components from being cut off.
    EXPECT_TRUE(Contains(vertex, "MAD result.color.xyz, light, half, half;\r\nMOV result.color.w, 1.0;"));
    EXPECT_TRUE(Contains(vertex, "DP4 result.texcoord[0].x, tex[0], vertex.texcoord[0];"));
    // With the light in the colour, only the normal map's coordinates take a texture coordinate
    // set.
    EXPECT_FALSE(Contains(vertex, "result.texcoord[1]"));
    EXPECT_FALSE(Contains(vertex, "ATTRIB"));
    EXPECT_EQ(shader.FragmentProgramText()->Count(), 0);
    // Handle 0 stands for no program. This method leaves the fragment stage to the texture
    // combiners.
    EXPECT_EQ(shader.FragmentProgramHandle(), 0u);
    EXPECT_NE(shader.VertexProgramHandle(), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BumpShaderGL, SpecularWithSecondaryCoordinatesPutsTheLightAndEyeAfterThemAndNeedsFourUnits)
{
    TGLBumpShader shader(nullptr);
    shader.SetBumpMethod(bmBasicARBFP);
    shader.SetSpecularMode(smBlinn);
    shader.SetBumpOptions(TBumpOptions{boUseSecondaryTexCoords});
    shader.SetDesignTimeEnabled(true);
    EnableLights(1);
    EXPECT_EQ(test::DrawWith(shader), 2);
    const std::string vertex = VertexText(shader);
    // The sets are handed out in turn: 0 for the normal map, 1 for the secondary coordinates, 2
    // for the light and 3 for the eye. That makes the four units demanded below.
    EXPECT_TRUE(Contains(vertex, "DP4 result.texcoord[1].x, tex2[0], vertex.texcoord[1];"));
    EXPECT_TRUE(Contains(vertex, "MOV result.texcoord[2], light;"));
    EXPECT_TRUE(Contains(vertex, "MOV result.texcoord[3], eye;"));
    // The eye vector runs from the vertex to the point held in mvit[3]. It is computed per vertex
    // and interpolated.
    EXPECT_TRUE(Contains(vertex, "ADD eye, mvit[3], -vertex.position;"));
    const std::string fragment = FragmentText(shader);
    EXPECT_TRUE(fragment.starts_with("!!ARBfp1.0")) << fragment;
    // The fragment program has to read the light and eye from the same sets the vertex program
    // wrote, so both texts must shift together when an option adds a set.
    EXPECT_TRUE(Contains(fragment, "MUL eye, temp, fragment.texcoord[3];"));
    EXPECT_TRUE(Contains(fragment, "MOV light, fragment.texcoord[2];"));
    // Blinn's half vector is the direction of the sum of eye and light, which is what sets this
    // mode apart from Phong's reflected vector.
    EXPECT_TRUE(Contains(fragment, "ADD specular, eye, light;"));
    EXPECT_TRUE(Contains(fragment, "POW specular, specular.x, shininess.x;"));

    // Blinn and the secondary coordinates stay set throughout. The message names the first limit
    // missed and not the full need: the same settings ask for 4 units when there are 3, but for 3
    // when there are 2.
    const struct {
        GLint units;
        TBumpMethod method;
        TBumpSpace space;
        std::string message;
    } cases[] = {
        {3, bmBasicARBFP, bsObject, "The current shader settings require 4 or more texture units."},
        {2, bmBasicARBFP, bsObject, "The current shader settings require 3 or more texture units."},
        {2, bmDot3TexCombiner, bsTangentExternal, "The current shader settings require 3 or more texture units."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The failure of the previous round switched both flags off, so each round has to switch
        // them on again.
        shader.SetEnabled(true);
        shader.SetDesignTimeEnabled(true);
        shader.SetBumpMethod(c.method);
        shader.SetBumpSpace(c.space);
        // Lives to the end of the round, so the plain draw after the failure sees the small limit
        // too.
        TFakeTextureUnits units(c.units);
        EXPECT_EQ(ErrorOf([&] { test::DrawWith(shader); }), c.message);
        EXPECT_FALSE(shader.Enabled());
        EXPECT_FALSE(shader.DesignTimeEnabled());
        EXPECT_FALSE(shader.Active());
        EXPECT_EQ(shader.VertexProgramHandle(), 0u);
        // Switched off, it draws once without a program.
        EXPECT_EQ(test::DrawWith(shader), 1);
    }
    // Two units are enough for the combiners in object space.
    shader.SetEnabled(true);
    shader.SetBumpMethod(bmDot3TexCombiner);
    shader.SetBumpSpace(bsObject);
    // The fakes of the loop are gone by now, so this one saves the real function. It stays until
    // the test ends.
    TFakeTextureUnits units(2);
    EXPECT_EQ(test::DrawWith(shader), 2);

    GL_ARB_multitexture = false;
    // ErrorOf catches the exception, so the extension flag is put back before anything is compared
    // and later tests find it unchanged.
    const std::string message = ErrorOf([&] { test::DrawWith(shader); });
    GL_ARB_multitexture = true;
    EXPECT_EQ(message, "This shader requires GL_ARB_multitexture.");
    EXPECT_FALSE(shader.Enabled());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BumpShaderGL, ParallaxNeedsATangentSpaceAndItsOffsetRebuildsBothPrograms)
{
    EnableLights(1);
    // Both shaders stay in object space, the construction value. Parallax must have no effect
    // there, so the texts have to match for either method.
    for (TBumpMethod method : {bmDot3TexCombiner, bmBasicARBFP}) {
        TGLBumpShader plain(nullptr);
        TGLBumpShader parallax(nullptr);
        for (TGLBumpShader* shader : {&plain, &parallax}) {
            shader->SetBumpMethod(method);
            shader->SetSpecularMode(smPhong);
            test::DrawWith(*shader);
        }
        parallax.SetBumpOptions(TBumpOptions{boParallaxMapping});
        test::DrawWith(parallax);
        EXPECT_EQ(VertexText(parallax), VertexText(plain));
        EXPECT_EQ(FragmentText(parallax), FragmentText(plain));
    }

    TGLBumpShader shader(nullptr);
    shader.SetBumpMethod(bmBasicARBFP);
    shader.SetBumpSpace(bsTangentQuaternion);
    shader.SetBumpOptions(TBumpOptions{boParallaxMapping});
    test::DrawWith(shader);
    // The scale is the offset and the bias is minus half of it, so a height of 0.5 shifts nothing:
    // 0.5 * 0.04 - 0.02 = 0. Heights 0 and 1 give -0.02 and 0.02.
    EXPECT_TRUE(Contains(FragmentText(shader), "MAD offset.x, textureColor.a, 0.04, -0.02;")) << FragmentText(shader);
    // The eye vector is passed on although specular is off, because parallax needs the view
    // direction. The light has set 1, so the eye gets set 2.
    EXPECT_TRUE(Contains(VertexText(shader), "MOV result.texcoord[2], eye;"));
    shader.SetParallaxOffset(0.05f);
    // The setter drops both programs and both texts at once. The next draw builds them again with
    // the new constant.
    EXPECT_EQ(shader.VertexProgramHandle(), 0u);
    EXPECT_EQ(shader.FragmentProgramHandle(), 0u);
    EXPECT_EQ(shader.VertexProgramText()->Count(), 0);
    EXPECT_EQ(shader.FragmentProgramText()->Count(), 0);
    test::DrawWith(shader);
    // -0.025 rounds away from zero.
    EXPECT_TRUE(Contains(FragmentText(shader), "MAD offset.x, textureColor.a, 0.05, -0.03;")) << FragmentText(shader);
    EXPECT_NE(shader.FragmentProgramHandle(), 0u);

    // Switching the design-time flag keeps the texts.
    shader.SetDesignTimeEnabled(true);
    EXPECT_NE(shader.VertexProgramText()->Count(), 0);
}

TEST_F(BumpShaderGL, EveryCombinationOfSettingsLoadsOnTheDriver)
{
    EnableLights(1);
    // One shader goes through all the combinations, so each change also has to replace the
    // programs of the one before.
    TGLBumpShader shader(nullptr);
    int loaded = 0;
    for (TBumpMethod method : {bmDot3TexCombiner, bmBasicARBFP})
        for (TBumpSpace space : {bsObject, bsTangentExternal, bsTangentQuaternion})
            for (uint32_t options = 0; options < 32; ++options)
                for (TSpecularMode mode : {smOff, smBlinn, smPhong}) {
                    shader.SetBumpMethod(method);
                    shader.SetBumpSpace(space);
                    shader.SetBumpOptions(TBumpOptions::FromBits(options));
                    shader.SetSpecularMode(mode);
                    // The empty callback draws no geometry, since only the building and loading of
                    // the programs matters here.
                    const std::string error = ErrorOf([&] { test::DrawWith(shader, [] {}); });
                    // An assertion that stops the test, so the log shows the first refused program
                    // with its settings and not hundreds of followers.
                    ASSERT_EQ(error, "(no error)") << method << " " << space << " " << options << " " << mode << "\n"
                                                   << VertexText(shader) << FragmentText(shader);
                    ASSERT_NE(shader.VertexProgramHandle(), 0u);
                    ASSERT_EQ(shader.FragmentProgramHandle() != 0, method == bmBasicARBFP);
                    ++loaded;
                }
    // 576 combinations. The 32 option values are all subsets of five flags.
    EXPECT_EQ(loaded, 2 * 3 * 32 * 3);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BumpShaderGL, EachLightDrawsOnceThenTheDiffuseTextureAndTheAmbientTerm)
{
    // The count is one pass per light plus the ambient pass. The diffuse texture adds a pass with
    // the combiners, 2 + 1 + 1 = 4, but none with the fragment program, 3 + 1 = 4. With no light
    // it adds none either.
    const struct {
        TBumpMethod method;
        TBumpOptions options;
        int lights;
        bool texturing;
        int drawings;
    } cases[] = {
        {bmDot3TexCombiner, {}, 2, true, 3},
        {bmDot3TexCombiner, TBumpOptions{boDiffuseTexture2}, 2, true, 4},
        {bmDot3TexCombiner, TBumpOptions{boDiffuseTexture2}, 0, true, 1},
        {bmBasicARBFP, TBumpOptions{boDiffuseTexture2}, 3, true, 4},
        {bmBasicARBFP, {}, 1, true, 2},
        // Without a texture on unit 0 only the ambient pass.
        {bmDot3TexCombiner, {}, 2, false, 1},
        {bmBasicARBFP, {}, 2, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.options.Bits() << " " << c.lights << " "
                                        << c.texturing);
        TGLBumpShader shader(nullptr);
        shader.SetBumpMethod(c.method);
        shader.SetBumpOptions(c.options);
        EnableLights(c.lights);
        if (c.texturing)
            glEnable(GL_TEXTURE_2D);
        else
            glDisable(GL_TEXTURE_2D);
        // Switched on beforehand so that the checks after the draw can tell whether the shader put
        // it back.
        glEnable(GL_LIGHTING);
        EXPECT_EQ(test::DrawWith(shader), c.drawings);
        // Without texturing the enabled lights are not counted at all.
        EXPECT_EQ(shader.LightCount(), c.texturing ? c.lights : 0);
        // The attributes are back as they were.
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), c.texturing ? GL_TRUE : GL_FALSE);
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_PROGRAM_ARB));
        EXPECT_FALSE(glIsEnabled(GL_FRAGMENT_PROGRAM_ARB));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(BumpShaderGL, InDesignStateItWaitsForDesignTimeEnabled)
{
    TGLBumpShader shader(nullptr);
    shader.SetDesigning(true);
    EnableLights(2);
    // While designing, the object is drawn once with no program built. With the flag set it is two
    // lights and the ambient pass, three in all.
    EXPECT_EQ(test::DrawWith(shader), 1);
    EXPECT_EQ(shader.VertexProgramHandle(), 0u);
    shader.SetDesignTimeEnabled(true);
    EXPECT_EQ(test::DrawWith(shader), 3);
}

std::string AsText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    // Writing leaves the position at the end, so the stream is rewound before the conversion reads
    // it.
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

TEST(BumpShader, AllSixSettingsAreStoredInOrderAndReadBack)
{
    TGLBumpShader shader(nullptr);
    shader.SetName("Bump");
    // The six settings are written even at their construction values. Enabled is missing because
    // it is still true. The long number is the float nearest to 0.04, written with more digits
    // than a float holds.
    EXPECT_EQ(AsText(&shader), "object Bump: TGLBumpShader\r\n"
                               "  BumpMethod = bmDot3TexCombiner\r\n"
                               "  BumpSpace = bsObject\r\n"
                               "  BumpOptions = []\r\n"
                               "  SpecularMode = smOff\r\n"
                               "  DesignTimeEnabled = False\r\n"
                               "  ParallaxOffset = 0.03999999910593032837\r\n"
                               "end\r\n");
    shader.SetBumpMethod(bmBasicARBFP);
    shader.SetBumpSpace(bsTangentQuaternion);
    shader.SetBumpOptions(TBumpOptions{boSpecularTexture3, boLightAttenuation});
    shader.SetSpecularMode(smPhong);
    shader.SetDesignTimeEnabled(true);
    shader.SetParallaxOffset(0.08f);
    // Away from its construction value, so it is stored as well and can be checked after reading.
    shader.SetEnabled(false);
    TMemoryStream stream;
    WriteComponentToStream(stream, &shader);
    stream.SetPosition(0);
    TGLBumpShader read(nullptr);
    ReadComponentFromStream(stream, &read);
    EXPECT_EQ(read.BumpMethod(), bmBasicARBFP);
    EXPECT_EQ(read.BumpSpace(), bsTangentQuaternion);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(read.BumpOptions(), (TBumpOptions{boSpecularTexture3, boLightAttenuation}));
    EXPECT_EQ(read.SpecularMode(), smPhong);
    EXPECT_TRUE(read.DesignTimeEnabled());
    EXPECT_EQ(read.ParallaxOffset(), 0.08f);
    EXPECT_FALSE(read.Enabled());
}

} // namespace
} // namespace vx
