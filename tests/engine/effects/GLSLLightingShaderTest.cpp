// The GLSL bump and diffuse-specular shaders on the driver: the texts each variant writes, that every variant
// links, when the programs are rebuilt, and the colour of a lit pixel against the lighting formulas evaluated
// here.
#include "engine/effects/GLSLBumpShader.h"
#include "engine/effects/GLSLDiffuseSpecularShader.h"
#include "engine/effects/LightingShaderTestSupport.h"
#include "engine/effects/ShaderTestSupport.h"
#include "support/ErrorText.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::Clamp;
using test::Dot;
using test::Mul;
using test::Normalize;
using test::Plus;
using test::Scale;
using test::Sub;
using test::TTestQuad;
using test::TVec3;
using test::TVec4;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The last line that writes the fragment colour.
std::string ColourLine(TGLCustomShader& shader)
{
    // The last write is taken because a program may touch gl_FragColor more than once, and the
    // tests compare the line that decides the final value. The code must already have been
    // generated, so callers draw with the shader first.
    TStrings* lines = shader.FragmentProgram()->Code();
    for (int i = lines->Count() - 1; i >= 0; --i)
        if (Contains((*lines)[i], "gl_FragColor"))
            return (*lines)[i];
    // An empty result makes the callers' ends_with checks fail, with an empty line shown as the
    // message.
    return {};
}

// Counts the builds through the event every build fires.
struct TBuildCounter : TObject {
    // Never reset, so one counter attached to several shaders in turn goes on adding up their
    // builds.
    int builds = 0;
    void Initialized(TGLCustomGLSLShader*) { ++builds; }
    // The shader's event now holds a pointer to this counter, so the shader must not be built
    // again once the counter is gone.
    void Attach(TGLCustomGLSLShader& shader) { shader.OnInitialize = MakeMethod<&TBuildCounter::Initialized>(this); }
};

// Positions are in eye space, which the fixture makes equal to the quad's own coordinates.
// SetLight adds the fourth component of the position itself.
struct TLight {
    TVec3 position;
    TVec4 ambient, diffuse, specular;
};

// Sets up a scene simple enough to calculate by hand: identity matrices, textures of one colour,
// and one test pixel. A test sets the lights, draws through DrawQuad, and compares the pixel with
// its own arithmetic in ExpectCentre. The same position must feed both sides, so the interpolated
// inputs come from Varying and the colour is read at the same kX and kY.
class LightingShaderGL : public test::TGLFixture {
protected:
    void SetUp() override
    {
        TGLFixture::SetUp();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // Both matrices have to be identity before any light is set, because glLightfv transforms
        // GL_POSITION by the modelview matrix current at that call. With another matrix the
        // eye-space position in the program would no longer be the one the formulas use.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Tests draw the same quad several times without clearing. With the depth test on, a later
        // quad at equal depth would fail the default GL_LESS comparison and the pixel would keep
        // the earlier shader's colour.
        glDisable(GL_DEPTH_TEST);
        // The fixed-function lights stay off throughout. The programs read gl_LightSource, whose
        // values glLightfv sets whether or not the light is enabled.
        for (int i = 0; i < 8; ++i)
            glDisable(GL_LIGHT0 + i);
        library = std::make_unique<TGLMaterialLibrary>(nullptr);
        base = AddMaterial("Base", TColor(0x3C96C8));
        normal = AddMaterial("Normal", TColor(0xE680A0));
        specular = AddMaterial("Specular", TColor(0x80C0FF));
    }
    void TearDown() override
    {
        glBindTexture(GL_TEXTURE_2D, 0);
        // Left to the member's destructor, the library would outlive TGLFixture::TearDown, since
        // the fixture object is destroyed only after TearDown has run. Resetting it here releases
        // the materials first.
        library.reset();
        TGLFixture::TearDown();
    }

    // Returns a borrowed pointer: the texture belongs to the material, which belongs to the
    // library. A test that deletes a material must not use the matching fixture member afterwards.
    TGLTexture* AddMaterial(const std::string& name, TColor colour)
    {
        TGLLibMaterial* material = library->Materials()->Add();
        material->SetName(name);
        // One colour over the whole texture means that the sampled value does not depend on the
        // texture coordinates, so TexelOf of the same colour can stand for the sample in the
        // expected values.
        test::FillTexture(material->Material()->Texture(), colour);
        return material->Material()->Texture();
    }
    static void SetLight(int index, const TLight& light)
    {
        const GLenum id = GL_LIGHT0 + index;
        // The last component is 1, which makes this a positional light. With 0, OpenGL would take
        // the other three as a direction, and the vector from surface to light would no longer be
        // position minus point.
        const float position[4] = {static_cast<float>(light.position[0]), static_cast<float>(light.position[1]),
                                   static_cast<float>(light.position[2]), 1};
        glLightfv(id, GL_POSITION, position);
        for (auto [name, value] : {std::pair{GL_AMBIENT, &light.ambient}, std::pair{GL_DIFFUSE, &light.diffuse},
                                   std::pair{GL_SPECULAR, &light.specular}}) {
            const float v[4] = {static_cast<float>((*value)[0]), static_cast<float>((*value)[1]),
                                static_cast<float>((*value)[2]), static_cast<float>((*value)[3])};
            glLightfv(id, name, v);
        }
    }
    // Draws the quad with the shader, the base texture bound on unit 0 for the shaders that use the material's.
    void DrawQuad(TGLShader& shader)
    {
        // The base texture is bound even for a shader that has its own main texture. Such tests
        // give that texture another colour, so a shader that sampled the leftover binding would
        // produce the wrong pixel.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, base->Handle());
        test::DrawWith(shader, TTestQuad::Draw);
        // A fatal assertion leaves only DrawQuad, not the test that called it. The test carries
        // on, so those that go on to read the programs assert Enabled() for themselves.
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Compares red, green and blue only, as alpha plays no part in these tests. The expected value
    // is first limited to 0..1, as the frame buffer does, so formulas may overshoot. The tolerance
    // is two 8-bit steps: an expected 0.5 is 127.5 of 255 and accepts 126 to 129.
    void ExpectCentre(const TVec4& expected)
    {
        test::TRGBAImage image = ReadPixels();
        const uint8_t* p = image.Pixel(kX, kY);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i] / 255.0, std::fmin(std::fmax(expected[static_cast<size_t>(i)], 0.0), 1.0), 2.0 / 255)
                << "channel " << i;
    }
    // Evaluates the function per vertex and takes the blended value at the test pixel, as a
    // varying would arrive there. Where the normalising is done therefore matters: unit vectors
    // blended between vertices can come out shorter than 1, so Varying of Normalize(p) is not the
    // same as Normalize of Varying(p). Each test has to follow the program it checks.
    template <class F> static TVec3 Varying(F perVertex) { return TTestQuad::At(kX, kY, 64, perVertex); }

    static constexpr int kX = 30;
    static constexpr int kY = 33;
    std::unique_ptr<TGLMaterialLibrary> library;
    TGLTexture* base = nullptr;
    TGLTexture* normal = nullptr;
    TGLTexture* specular = nullptr;

    // The two lights differ in position and in every colour, so leaving one out or counting one
    // twice changes the sum.
    const TLight light0{{0, 0, 1}, {0.1, 0.15, 0.2, 1}, {0.6, 0.5, 0.4, 1}, {0.5, 0.6, 0.7, 1}};
    const TLight light1{{0.5, 0.2, 1}, {0.05, 0.05, 0.05, 1}, {0.3, 0.5, 0.2, 1}, {0.4, 0.4, 0.4, 1}};
};

// ---- Diffuse-specular ----

// One light of the diffuse-specular programs at the test pixel: the ambient, diffuse and specular terms.
struct TDiffuseSpecularTerms {
    TVec4 ambient, diffuse, specular;
};

// Evaluates one light without normalising the vectors it is given, so that the caller decides
// whether they are per-vertex or per-pixel unit vectors. Each own colour that is null falls back
// to the light's colour. The terms come back separately because the callers combine them
// differently: with or without the texture on the highlight, or summed over lights.
TDiffuseSpecularTerms DiffuseSpecularAt(const TVec3& lightVector, const TVec3& camera, const TLight& light,
                                        double specPower, const TVec4* ownAmbient = nullptr,
                                        const TVec4* ownDiffuse = nullptr, const TVec4* ownSpecular = nullptr)
{
    const TVec3 normal{0, 0, 1};
    const TVec4& ambient = ownAmbient ? *ownAmbient : light.ambient;
    const TVec4& diffuse = ownDiffuse ? *ownDiffuse : light.diffuse;
    const TVec4& specular = ownSpecular ? *ownSpecular : light.specular;
    // reflect(I, -N) = I - 2 dot(N, I) N
    const TVec3 reflected = Sub(camera, Scale(normal, 2 * Dot(normal, camera)));
    // The camera vector runs from the eye to the surface, so its mirror image leaves the surface,
    // and the dot product with the light vector is largest when the light lies along that path.
    const double temp = Dot(reflected, lightVector);
    // The diffuse term loses negative values here, while the highlight is cut twice: the cosine at
    // 0 before the power and the result at 0.95 after it. With specPower 2, a cosine of 0.8 gives
    // 0.64, a cosine of 1 gives 0.95 rather than 1, and a cosine of -1 gives 0.
    return {ambient, Clamp(Mul(diffuse, Dot(lightVector, normal)), 0, 1),
            Mul(specular, std::fmin(std::pow(std::fmax(temp, 0.0), specPower), 0.95))};
}

TEST_F(LightingShaderGL, DiffuseSpecularPixelsFollowTheFormulasWithAndWithoutRealisticSpecular)
{
    SetLight(0, light0);
    // Both vectors are normalised at the vertices and blended as they are, with no second
    // normalising at the pixel. The multi-light test does it the other way round.
    const TVec3 lightVector = Varying([&](const TVec3& p) { return Normalize(Sub(light0.position, p)); });
    const TVec3 camera = Varying([](const TVec3& p) { return Normalize(p); });
    const TVec4 texel = test::TexelOf(TColor(0x3C96C8));
    for (bool realistic : {false, true}) {
        SCOPED_TRACE(realistic);
        TGLSLDiffuseSpecularShader shader(nullptr);
        shader.SetSpecularPower(2);
        shader.SetLightPower(1.25f);
        shader.SetRealisticSpecular(realistic);
        DrawQuad(shader);
        const auto t = DiffuseSpecularAt(lightVector, camera, light0, 2);
        // The two modes differ in whether the texture tints the highlight. The realistic one
        // multiplies only ambient and diffuse by the texel and adds the specular term afterwards;
        // the other multiplies all three. Light power scales the whole sum in both.
        ExpectCentre(realistic ? Mul(Plus(Mul(texel, Plus(t.ambient, t.diffuse)), t.specular), 1.25)
                               : Mul(Mul(texel, 1.25), Plus(Plus(t.ambient, t.diffuse), t.specular)));
    }

    // The main texture of a library material, and own colours in place of the light's.
    TGLSLDiffuseSpecularShaderAM own(nullptr);
    // No light power is set on this shader and the expected colour has no such factor, so the
    // check also relies on a default of 1.
    own.SetMaterialLibrary(library.get());
    own.SetMainTexture(specular);
    own.AmbientColor()->SetColor(0.2f, 0.1f, 0.0f);
    own.DiffuseColor()->SetColor(0.3f, 0.9f, 0.5f);
    own.SpecularColor()->SetColor(0.1f, 0.2f, 0.9f);
    own.SetSpecularPower(3);
    glBindTexture(GL_TEXTURE_2D, 0);
    DrawQuad(own);
    // These repeat the colours set on the shader. The light keeps its own, different colours, so a
    // program that still read them from gl_LightSource would miss the expected pixel.
    const TVec4 a{0.2, 0.1, 0, 1}, d{0.3, 0.9, 0.5, 1}, s{0.1, 0.2, 0.9, 1};
    const auto t = DiffuseSpecularAt(lightVector, camera, light0, 3, &a, &d, &s);
    ExpectCentre(Mul(test::TexelOf(TColor(0x80C0FF)), Plus(Plus(t.ambient, t.diffuse), t.specular)));
}

// Seen from the side the light does not reach, the reflection points away from the eye: no highlight, where a
// power of the negative cosine would be undefined.
TEST_F(LightingShaderGL, ALightBehindTheSurfaceLeavesTheAmbientTermOnly)
{
    // The specular colour is full white so that any highlight that leaked through would be plain
    // to see. Straight on, with camera and light vector both (0, 0, -1), the reflected vector is
    // (0, 0, 1) and the cosine is -1. The diffuse term clamps to 0 as well, which leaves texel
    // times ambient.
    const TLight behind{{0, 0, -3}, {0.2, 0.25, 0.3, 1}, {0.6, 0.5, 0.4, 1}, {1, 1, 1, 1}};
    SetLight(0, behind);
    TGLSLDiffuseSpecularShader ds(nullptr);
    DrawQuad(ds);
    ExpectCentre(Mul(test::TexelOf(TColor(0x3C96C8)), behind.ambient));
    TGLSLMLDiffuseSpecularShader dsML(nullptr);
    DrawQuad(dsML);
    ExpectCentre(Mul(test::TexelOf(TColor(0x3C96C8)), behind.ambient));
    // The bump formula adds 0.2 to the diffuse term before multiplying by the highlight, so an
    // unlit surface does not cancel the highlight by itself. Only the clamped cosine brings it to
    // 0 here.
    TGLSLBumpShader bump(nullptr);
    bump.SetMaterialLibrary(library.get());
    bump.SetSpecularTextureName("Specular");
    DrawQuad(bump);
    ExpectCentre(Mul(test::TexelOf(TColor(0x3C96C8)), behind.ambient));
    TGLSLMLBumpShader bumpML(nullptr);
    DrawQuad(bumpML);
    ExpectCentre(Mul(test::TexelOf(TColor(0x3C96C8)), behind.ambient));
}

TEST_F(LightingShaderGL, MultiLightDiffuseSpecularSumsTheLightsAndAppliesTheFactor)
{
    SetLight(0, light0);
    SetLight(1, light1);
    // The position is what gets interpolated here, and the light and camera vectors are normalised
    // at the pixel.
    const TVec3 view = Varying([](const TVec3& p) { return p; });
    const TVec3 camera = Normalize(view);
    const TVec4 texel = test::TexelOf(TColor(0x3C96C8));
    TVec4 ambient{}, diffuse{}, specularSum{};
    // The running diffuse and specular sums are capped at 1 after each light, while the ambient
    // sum is not capped. The lower bound of -1e9 stands for no lower limit, so each Clamp acts as
    // a plain minimum.
    for (const TLight* light : {&light0, &light1}) {
        const auto t = DiffuseSpecularAt(Normalize(Sub(light->position, view)), camera, *light, 4);
        ambient = Plus(ambient, t.ambient);
        diffuse = Clamp(Plus(diffuse, t.diffuse), -1e9, 1);
        specularSum = Clamp(Plus(specularSum, t.specular), -1e9, 1);
    }
    TGLSLMLDiffuseSpecularShader shader(nullptr);
    shader.SetLightCount(2);
    shader.SetLightCompensation(0.5f);
    shader.SetSpecularPower(4);
    DrawQuad(shader);
    // The factor is ((lights - 1) × compensation + 1) / lights, here (1 × 0.5 + 1) / 2 = 0.75, and
    // the text carries it rounded to one decimal. The pixel below is therefore expected with 0.8
    // and not 0.75.
    EXPECT_TRUE(ColourLine(shader).ends_with(" * 0.8;")) << ColourLine(shader);
    ExpectCentre(Mul(Mul(texel, Plus(Plus(ambient, diffuse), specularSum)), 0.8));
}

TEST_F(LightingShaderGL, DiffuseSpecularTextsForEachVariantLinkWithoutComplaint)
{
    // One variant and what its text must hold: colourEnd is matched against the end of the colour
    // line, and lightsNamed lists the zero-based lights whose specular colour the fragment program
    // must mention. A light that is not listed must be absent.
    struct TCase {
        std::function<TGLBaseCustomGLSLDiffuseSpecular*()> make;
        bool realistic;
        int lights;
        float compensation;
        std::string colourEnd;
        std::vector<int> lightsNamed;
    };
    const auto plain = [] { return new TGLSLDiffuseSpecularShader(nullptr); };
    // Returns a maker rather than a shader, so that each shader is created inside the loop under
    // its own trace. The count and compensation are captured by value because the inner lambda
    // outlives this call.
    const auto ml = [](int n, float c) {
        return [n, c]() -> TGLBaseCustomGLSLDiffuseSpecular* {
            auto* s = new TGLSLMLDiffuseSpecularShader(nullptr);
            s->SetLightCount(n);
            s->SetLightCompensation(c);
            return s;
        };
    };
    const auto mlMT = [this](int n, float c) {
        return [this, n, c]() -> TGLBaseCustomGLSLDiffuseSpecular* {
            auto* s = new TGLSLMLDiffuseSpecularShaderMT(nullptr);
            s->SetMaterialLibrary(library.get());
            s->SetMainTextureName("Base");
            s->SetLightCount(n);
            s->SetLightCompensation(c);
            return s;
        };
    };
    // Three lights at 0.5 give (2 × 0.5 + 1) / 3 = 0.667, written as 0.7. Four lights at 1 give
    // exactly 1, and then no factor is written. The variant with own colours lists no lights,
    // because its specular colour comes from a uniform.
    const std::vector<TCase> cases{
        {plain,
         false,
         1,
         1,
         "gl_FragColor = TextureContrib * LightIntensity * (gl_LightSource[0].ambient + DiffuseContrib + "
         "SpecContrib);",
         {0}},
        {plain,
         true,
         1,
         1,
         "gl_FragColor = LightIntensity * (TextureContrib * (gl_LightSource[0].ambient + DiffuseContrib) + "
         "SpecContrib);",
         {0}},
        {[this]() -> TGLBaseCustomGLSLDiffuseSpecular* {
             auto* s = new TGLSLDiffuseSpecularShaderMT(nullptr);
             s->SetMaterialLibrary(library.get());
             s->SetMainTextureName("Base");
             return s;
         },
         false,
         1,
         1,
         "(gl_LightSource[0].ambient + DiffuseContrib + SpecContrib);",
         {0}},
        {[]() -> TGLBaseCustomGLSLDiffuseSpecular* { return new TGLSLDiffuseSpecularShaderAM(nullptr); },
         true,
         1,
         1,
         "gl_FragColor = LightIntensity * (TextureContrib * (AmbientColor + DiffuseContrib) + SpecContrib);",
         {}},
        {ml(3, 0.5f),
         false,
         3,
         0.5f,
         "gl_FragColor = LightIntensity * TextureContrib * (AmbientContrib + DiffuseContrib + SpecContrib) * 0.7;",
         {0, 1, 2}},
        {ml(3, 0.5f),
         true,
         3,
         0.5f,
         "gl_FragColor = (LightIntensity * TextureContrib * (AmbientContrib + DiffuseContrib) + SpecContrib) * 0.7;",
         {0, 1, 2}},
        // One light never writes a factor.
        {ml(1, 0.5f),
         false,
         1,
         0.5f,
         "gl_FragColor = LightIntensity * TextureContrib * (AmbientContrib + DiffuseContrib + SpecContrib);",
         {0}},
        {ml(4, 1),
         true,
         4,
         1,
         "gl_FragColor = LightIntensity * (TextureContrib * (AmbientContrib + DiffuseContrib) + SpecContrib);",
         {0, 1, 2, 3}},
        // (1 × 0.25 + 1) / 2 = 0.625 is written with one decimal.
        {mlMT(2, 0.25f), false, 2, 0.25f, "SpecContrib) * 0.6;", {0, 1}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const TCase& c = cases[i];
        // The makers hand over a raw new object, so it is owned from here on and freed even when
        // an assertion ends the test early.
        std::unique_ptr<TGLBaseCustomGLSLDiffuseSpecular> shader(c.make());
        // The setting shapes the generated text, so it is made before the first draw, which builds
        // the programs. The log and the texts are read after that draw.
        shader->SetRealisticSpecular(c.realistic);
        DrawQuad(*shader);
        ASSERT_TRUE(shader->Enabled());
        // Stricter than asking whether the program linked: a mere warning from the driver also
        // leaves text in the log and fails the case.
        EXPECT_EQ(shader->GetProgramHandle()->InfoLog(), "");
        const std::string fragment = shader->FragmentProgram()->Code()->Text();
        const std::string vertex = shader->VertexProgram()->Code()->Text();
        EXPECT_TRUE(ColourLine(*shader).ends_with(c.colourEnd)) << ColourLine(*shader);
        for (const char* uniform :
             {"uniform float LightIntensity;", "uniform float SpecPower;", "uniform sampler2D MainTexture;"})
            EXPECT_TRUE(Contains(fragment, uniform)) << uniform;
        EXPECT_TRUE(Contains(vertex, "gl_Position = ftransform();"));
        EXPECT_TRUE(Contains(vertex, "varying vec3 Normal;"));
        // Goes through all eight indices and compares presence with expectation, so an extra light
        // in the text fails just as a missing one does.
        for (int light = 0; light < 8; ++light) {
            const bool named = std::find(c.lightsNamed.begin(), c.lightsNamed.end(), light) != c.lightsNamed.end();
            const std::string source = "gl_LightSource[" + std::to_string(light) + "].specular";
            EXPECT_EQ(Contains(fragment, source), named) << light;
        }
    }
}

TEST_F(LightingShaderGL, RealisticSpecularRebuildsAndThePowerDoesNot)
{
    TGLSLDiffuseSpecularShader shader(nullptr);
    TBuildCounter counter;
    counter.Attach(shader);
    DrawQuad(shader);
    EXPECT_EQ(counter.builds, 1);
    // Both powers are uniforms, so changing them reaches the next draw without a new program. The
    // realistic switch below changes the colour line itself and has to rebuild.
    shader.SetSpecularPower(20);
    shader.SetLightPower(2);
    DrawQuad(shader);
    EXPECT_EQ(counter.builds, 1);
    shader.SetRealisticSpecular(true);
    DrawQuad(shader);
    EXPECT_EQ(counter.builds, 2);
    EXPECT_TRUE(Contains(ColourLine(shader), "LightIntensity * (TextureContrib"));

    TGLSLMLDiffuseSpecularShader ml(nullptr);
    // The same counter goes on from 2. The first draw, the changed compensation and the changed
    // light count each cost one build, which makes 5.
    counter.Attach(ml);
    DrawQuad(ml);
    ml.SetLightCompensation(0.5f);
    DrawQuad(ml);
    ml.SetLightCount(2);
    DrawQuad(ml);
    EXPECT_EQ(counter.builds, 5);
}

// ---- Bump ----

// The colour the single-light bump program gives the test pixel.
TVec4 BumpAt(const TVec3& lightDirection, const TVec3& viewDirection, const TVec3& bumpNormal, const TVec4& baseColor,
             const TVec4& specColor, const TVec4& ambient, const TVec4& diffuse, double spread, double power,
             double lightPower)
{
    const double nDotL = Dot(bumpNormal, lightDirection);
    // A spread of 2 would give the exact mirror vector 2(N·L)N - L; other values bend it and
    // change its length, hence the normalising. With N and L both (0, 0, 1) and a spread of 1.5,
    // the difference is (0, 0, 0.5), which becomes (0, 0, 1).
    const TVec3 reflection = Normalize(Sub(Scale(bumpNormal, spread * nDotL), lightDirection));
    // The view direction runs from the eye to the surface, while the reflection leaves the
    // surface, so the sign is turned to make a reflection towards the eye positive.
    const double rDotV = -Dot(reflection, viewDirection);
    const TVec4 totalDiffuse = Clamp(Mul(diffuse, nDotL), 0, 1);
    // The 0.2 keeps some highlight where there is no diffuse light, and the division by 1.2 brings
    // the weight back to 1 at full diffuse: a diffuse of 0 gives 0.2 / 1.2, about 0.17, and a
    // diffuse of 1 gives 1.2 / 1.2. The clamp then applies per channel, after the specular colour.
    const TVec4 totalSpecular =
        Clamp(Mul(Mul(Plus(totalDiffuse, 0.2), std::pow(std::fmax(rDotV, 0.0), power) / 1.2), specColor), 0, 1);
    // The highlight is added after the base colour is applied, so the texture does not tint it,
    // while light power scales everything.
    return Mul(Plus(Mul(baseColor, Plus(ambient, totalDiffuse)), totalSpecular), lightPower);
}

// Computes (texel - height) × smoothness per channel and normalises it. A texel of 0.8 with height
// 0.4 and smoothness 20 gives 8 before normalising. A positive smoothness scales all channels
// alike and drops out of the direction, so the height decides it. The height must not equal all
// three channels, as a zero vector has no direction.
TVec3 MapNormal(TColor colour, double height, double smoothness)
{
    const TVec4 t = test::TexelOf(colour);
    return Normalize({t[0] * smoothness - height * smoothness, t[1] * smoothness - height * smoothness,
                      t[2] * smoothness - height * smoothness});
}

TEST_F(LightingShaderGL, BumpPixelsFollowTheFormulasWithAndWithoutANormalMap)
{
    SetLight(0, light0);
    // The tangent frame is the eye frame here.
    const TVec3 lightDirection = Varying([&](const TVec3& p) { return Normalize(Sub(light0.position, p)); });
    // Like the light direction, normalised per vertex and passed on as interpolated. BumpAt does
    // not normalise it again.
    const TVec3 viewDirection = Varying([](const TVec3& p) { return Normalize(p); });
    const TVec4 texel = test::TexelOf(TColor(0x3C96C8));
    for (bool withNormal : {false, true}) {
        SCOPED_TRACE(withNormal);
        TGLSLBumpShader shader(nullptr);
        shader.SetMaterialLibrary(library.get());
        if (withNormal)
            shader.SetNormalTextureName("Normal");
        shader.SetSpecularTextureName("Specular");
        shader.SetSpecularPower(3);
        shader.SetBumpHeight(0.4f);
        shader.SetBumpSmoothness(20);
        shader.SetLightPower(0.9f);
        DrawQuad(shader);
        // Without a map the surface normal points straight out of the quad, the same constant that
        // the text test looks for in the fragment program.
        const TVec3 n = withNormal ? MapNormal(TColor(0xE680A0), 0.4, 20) : TVec3{0, 0, 1};
        // The specular map and the light's specular colour are multiplied into one colour. The 1.5
        // is the spread, which the shader was never given, so the default is checked along with
        // the formula.
        ExpectCentre(BumpAt(lightDirection, viewDirection, n, texel,
                            Mul(test::TexelOf(TColor(0x80C0FF)), light0.specular), light0.ambient, light0.diffuse, 1.5,
                            3, 0.9));
    }

    // Own colours, the main texture.
    TGLSLBumpShaderAM own(nullptr);
    own.SetMaterialLibrary(library.get());
    own.SetMainTextureName("Specular");
    own.SetNormalTextureName("Normal");
    own.AmbientColor()->SetColor(0.3f, 0.2f, 0.1f);
    own.DiffuseColor()->SetColor(0.4f, 0.8f, 0.6f);
    own.SpecularColor()->SetColor(0.9f, 0.3f, 0.2f);
    DrawQuad(own);
    // Height 0.5, smoothness 300, spread 1.5, power 6 and light power 1 are all defaults, as the
    // shader above sets none of them. The specular colour stands alone because no specular map is
    // assigned.
    ExpectCentre(BumpAt(lightDirection, viewDirection, MapNormal(TColor(0xE680A0), 0.5, 300),
                        test::TexelOf(TColor(0x80C0FF)), {0.9, 0.3, 0.2, 1}, {0.3, 0.2, 0.1, 1}, {0.4, 0.8, 0.6, 1},
                        1.5, 6, 1));
}

TEST_F(LightingShaderGL, MultiLightBumpSumsTheChosenLightsAndAppliesTheFactor)
{
    SetLight(0, light0);
    // SetLight counts from 0 and TGLLightSourceSet from 1, so the set {1, 3} given to the shader
    // below means the lights at 0 and 2.
    SetLight(2, light1);
    const TVec3 eye = Varying([](const TVec3& p) { return p; });
    const TVec3 viewDirection = Varying([](const TVec3& p) { return Normalize(p); });
    const TVec3 n = MapNormal(TColor(0xE680A0), 0.5, 300);
    // The specular map is left out: the lights' specular colours alone.
    TVec4 ambient{}, diffuse{}, specularSum{};
    for (const TLight* light : {&light0, &light1}) {
        // The light direction is normalised at the pixel from the interpolated position, while the
        // view direction above was normalised at the vertices.
        const TVec3 lightDirection = Normalize(Sub(light->position, eye));
        const double nDotL = Dot(n, lightDirection);
        const TVec3 reflection = Normalize(Sub(Scale(n, 1.5 * nDotL), lightDirection));
        const double rDotV = -Dot(reflection, viewDirection);
        // Kept apart from the running sum because the highlight below is weighted by this light's
        // own diffuse term. Using the sum would let the first light brighten the second one's
        // highlight.
        const TVec4 newDiffuse = Clamp(Mul(light->diffuse, nDotL), 0, 1);
        diffuse = Clamp(Plus(diffuse, newDiffuse), -1e9, 1);
        const TVec4 newSpecular =
            Clamp(Mul(Mul(Plus(newDiffuse, 0.2), std::pow(std::fmax(rDotV, 0.0), 6) / 1.2), light->specular), 0, 1);
        specularSum = Clamp(Plus(specularSum, newSpecular), -1e9, 1);
        ambient = Plus(ambient, light->ambient);
    }
    TGLSLMLBumpShader shader(nullptr);
    shader.SetMaterialLibrary(library.get());
    shader.SetNormalTextureName("Normal");
    shader.SetLightSources(TGLLightSourceSet{1, 3});
    shader.SetLightCompensation(0.5f);
    DrawQuad(shader);
    EXPECT_TRUE(ColourLine(shader).ends_with(" * 0.8;")) << ColourLine(shader);
    const TVec4 texel = test::TexelOf(TColor(0x3C96C8));
    ExpectCentre(Mul(Plus(Mul(texel, Plus(ambient, diffuse)), specularSum), 0.8));
}

TEST_F(LightingShaderGL, BumpTextsForEachVariantLinkWithoutComplaint)
{
    using TMake = std::function<TGLBaseCustomGLSLBumpShader*()>;
    const std::vector<std::pair<std::string, TMake>> classes{
        {"plain", [] { return new TGLSLBumpShader(nullptr); }},
        {"MT", [] { return new TGLSLBumpShaderMT(nullptr); }},
        {"AM", [] { return new TGLSLBumpShaderAM(nullptr); }},
        {"ML", [] { return new TGLSLMLBumpShader(nullptr); }},
        {"MLMT", [] { return new TGLSLMLBumpShaderMT(nullptr); }},
    };
    // Five classes, each with and without the two maps, make twenty programs. Most checks compare
    // presence with a flag, so a uniform written without its map fails too.
    for (const auto& [name, make] : classes)
        for (bool withNormal : {false, true})
            for (bool withSpecular : {false, true}) {
                SCOPED_TRACE(name + (withNormal ? " N" : "") + (withSpecular ? " S" : ""));
                std::unique_ptr<TGLBaseCustomGLSLBumpShader> shader(make());
                shader->SetMaterialLibrary(library.get());
                // Only the classes derived from this base take a main texture by name. For the
                // others the cast gives null and they use the texture DrawQuad binds.
                if (auto* mt = dynamic_cast<TGLBaseCustomGLSLBumpShaderMT*>(shader.get()))
                    mt->SetMainTextureName("Base");
                if (withNormal)
                    shader->SetNormalTextureName("Normal");
                if (withSpecular)
                    shader->SetSpecularTextureName("Specular");
                DrawQuad(*shader);
                ASSERT_TRUE(shader->Enabled());
                EXPECT_EQ(shader->GetProgramHandle()->InfoLog(), "");
                const std::string fragment = shader->FragmentProgram()->Code()->Text();
                const std::string vertex = shader->VertexProgram()->Code()->Text();
                for (const char* part : {"uniform sampler2D bumpMap;", "uniform float fBumpHeight;",
                                         "uniform float fBumpSmoothness;", "texture2D(bumpMap"})
                    EXPECT_EQ(Contains(fragment, part), withNormal) << part;
                EXPECT_EQ(Contains(fragment, "vec3(0.0, 0.0, 1.0)"), !withNormal);
                EXPECT_EQ(Contains(fragment, "uniform sampler2D specMap;"), withSpecular);
                EXPECT_EQ(Contains(fragment, "uniform vec4 fvAmbient;"), name == "AM");
                for (const char* part : {"gl_MultiTexCoord0", "gl_MultiTexCoord1", "gl_MultiTexCoord2",
                                         "gl_Position = ftransform();", "varying vec3 ViewDirection;"})
                    EXPECT_TRUE(Contains(vertex, part)) << part;
                // The single-light programs name the light's position in the vertex program. In
                // the multi-light ones, both names starting with ML, the vertex text must not
                // mention it.
                EXPECT_EQ(Contains(vertex, "gl_LightSource[0].position"), name.starts_with("ML") == false);
            }
}

TEST_F(LightingShaderGL, TheLightSetNamesItsLightsInOrderAndTheFactorFollowsTheCount)
{
    // The set counts lights from 1 and named from 0. Four lights at 0.2 give (3 × 0.2 + 1) / 4 =
    // 0.4. A single light, or a compensation of 1, brings the factor to 1 and the line ends
    // without it.
    const struct {
        TGLLightSourceSet lights;
        float compensation;
        std::vector<int> named;
        std::string end;
    } cases[] = {
        {TGLLightSourceSet{1, 3}, 0.5f, {0, 2}, "+ fvTotalSpecular) * 0.8;"},
        {TGLLightSourceSet{1, 3}, 1, {0, 2}, "+ fvTotalSpecular);"},
        {TGLLightSourceSet{8}, 0.5f, {7}, "+ fvTotalSpecular);"},
        {TGLLightSourceSet{2, 4, 6, 8}, 0.2f, {1, 3, 5, 7}, "+ fvTotalSpecular) * 0.4;"},
    };
    for (const auto& c : cases) {
        TGLSLMLBumpShader shader(nullptr);
        shader.SetLightSources(c.lights);
        shader.SetLightCompensation(c.compensation);
        DrawQuad(shader);
        ASSERT_TRUE(shader.Enabled());
        const std::string fragment = shader.FragmentProgram()->Code()->Text();
        EXPECT_TRUE(ColourLine(shader).ends_with(c.end)) << ColourLine(shader);
        // Collects where each expected light first appears, visited in ascending index order. The
        // list is therefore sorted only when the program takes the lights in that order too.
        std::vector<size_t> at;
        for (int light = 0; light < 8; ++light) {
            const size_t p = fragment.find("gl_LightSource[" + std::to_string(light) + "].position");
            const bool named = std::find(c.named.begin(), c.named.end(), light) != c.named.end();
            EXPECT_EQ(p != std::string::npos, named) << light;
            if (named)
                at.push_back(p);
        }
        EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    }
}

TEST_F(LightingShaderGL, WithoutANormalTextureNoBumpUniformIsWritten)
{
    TGLSLBumpShader shader(nullptr);
    shader.SetMaterialLibrary(library.get());
    shader.SetSpecularTextureName("Specular");
    TBuildCounter counter;
    counter.Attach(shader);
    DrawQuad(shader);
    // What the program holds after the application is what DoApply wrote.
    shader.GetProgramHandle()->UseProgramObject();
    EXPECT_EQ(shader.Param("fSpecularPower")->AsFloat(), 6.0f);
    EXPECT_EQ(shader.Param("fSpecularSpread")->AsFloat(), 1.5f);
    // The texture units are fixed by role: base 0, normal 1, specular 2. The specular map stays on
    // 2 even though no normal map occupies 1.
    EXPECT_EQ(shader.Param("baseMap")->AsInteger(), 0);
    EXPECT_EQ(shader.Param("specMap")->AsInteger(), 2);
    // A location of -1 is OpenGL's answer for a name that is not an active uniform of the program.
    EXPECT_EQ(glGetUniformLocationARB(shader.GetProgramHandle()->Handle(), "bumpMap"), -1);
    shader.GetProgramHandle()->EndUseProgramObject();

    // The normal texture rebuilds; the numbers only reach the next application.
    shader.SetNormalTextureName("Normal");
    shader.SetBumpSmoothness(40);
    DrawQuad(shader);
    EXPECT_EQ(counter.builds, 2);
    shader.SetBumpHeight(0.25f);
    DrawQuad(shader);
    EXPECT_EQ(counter.builds, 2);
    shader.GetProgramHandle()->UseProgramObject();
    EXPECT_EQ(shader.Param("bumpMap")->AsInteger(), 1);
    // Exact comparison works because 0.25 and 40 have exact float representations and pass through
    // the uniform unchanged.
    EXPECT_EQ(shader.Param("fBumpHeight")->AsFloat(), 0.25f);
    EXPECT_EQ(shader.Param("fBumpSmoothness")->AsFloat(), 40.0f);
    shader.GetProgramHandle()->EndUseProgramObject();
}

TEST_F(LightingShaderGL, FreeingTheNormalMapsMaterialRebuildsWithoutTheMap)
{
    TGLSLMLBumpShaderMT shader(nullptr);
    shader.SetMaterialLibrary(library.get());
    shader.SetMainTextureName("Specular");
    shader.SetNormalTextureName("Normal");
    DrawQuad(shader);
    ASSERT_TRUE(Contains(shader.FragmentProgram()->Code()->Text(), "bumpMap"));
    // Deleting the material must make the shader let go of the texture and mark its programs as
    // out of date, since the normal map shapes the text. The draw that follows then builds the
    // variant without the map.
    delete library->LibMaterialByName("Normal");
    EXPECT_FALSE(shader.Initialized());
    EXPECT_EQ(shader.NormalTexture(), nullptr);
    // The main texture does not shape the texts: it goes without a rebuild.
    DrawQuad(shader);
    EXPECT_FALSE(Contains(shader.FragmentProgram()->Code()->Text(), "bumpMap"));
    delete library->LibMaterialByName("Specular");
    // Still initialised, unlike after the loss of the normal map: only the texture reference has
    // to go. The last draw shows that the shader still applies without it and raises no OpenGL
    // error.
    EXPECT_TRUE(shader.Initialized());
    EXPECT_EQ(shader.MainTexture(), nullptr);
    DrawQuad(shader);
}

// The uniforms written while it lives, by name, in order: the driver's entry points are wrapped, and a location
// is known by the name it was looked up with.
class TUniformRecorder {
public:
    // Saves the current entry points and puts wrappers in their place, so OpenGL's functions must
    // be loaded by then. The wrappers have to be lambdas without captures to convert to function
    // pointers, which is why they reach the recorder through the static instance_. Only one
    // recorder may live at a time: a second would save the first's wrappers as originals, and they
    // would call themselves through instance_.
    TUniformRecorder()
        : location_(glGetUniformLocationARB), uniform1f_(glUniform1fARB), uniform1i_(glUniform1iARB),
          uniform4f_(glUniform4fARB)
    {
        instance_ = this;
        glGetUniformLocationARB = [](GLhandleARB program, const GLcharARB* name) {
            const GLint location = instance_->location_(program, name);
            // Locations belong to one program, so a later look-up of the same number replaces the
            // name. Using a new recorder for each shader keeps the names of different programs
            // apart.
            instance_->names_[location] = name;
            ++instance_->lookUps_;
            return location;
        };
        glUniform1fARB = [](GLint location, GLfloat v) {
            // Each wrapper notes the name and then forwards the call, so the program still
            // receives its value and the drawing is unaffected.
            instance_->Written(location);
            instance_->uniform1f_(location, v);
        };
        glUniform1iARB = [](GLint location, GLint v) {
            instance_->Written(location);
            instance_->uniform1i_(location, v);
        };
        glUniform4fARB = [](GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
            instance_->Written(location);
            instance_->uniform4f_(location, x, y, z, w);
        };
    }
    // Puts the real entry points back. Whatever calls OpenGL through them after this point no
    // longer touches the recorder.
    ~TUniformRecorder()
    {
        glGetUniformLocationARB = location_;
        glUniform1fARB = uniform1f_;
        glUniform1iARB = uniform1i_;
        glUniform4fARB = uniform4f_;
        instance_ = nullptr;
    }
    // Empties the list as it returns it, so that each call reports only what was written since the
    // last one.
    std::vector<std::string> Take() { return std::exchange(written_, {}); }
    int TakeLookUps() { return std::exchange(lookUps_, 0); }

private:
    void Written(GLint location)
    {
        const auto name = names_.find(location);
        // A location nobody looked up is recorded by its number, which makes it show up in a
        // failed comparison instead of being lost.
        written_.push_back(name != names_.end() ? name->second : "location " + std::to_string(location));
    }

    decltype(glGetUniformLocationARB) location_;
    decltype(glUniform1fARB) uniform1f_;
    decltype(glUniform1iARB) uniform1i_;
    decltype(glUniform4fARB) uniform4f_;
    std::map<GLint, std::string> names_;
    std::vector<std::string> written_;
    int lookUps_ = 0;
    static inline TUniformRecorder* instance_ = nullptr;
};

TEST_F(LightingShaderGL, DoApplyWritesTheUniformsOfTheAssignedTexturesInOrder)
{
    using TNames = std::vector<std::string>;
    // The start of the list for every bump variant. The maps follow, specular before normal, then
    // the own colours if there are any, and the base map comes last.
    const TNames common{"fSpecularPower", "fSpecularSpread", "fLightPower"};
    const auto join = [](std::initializer_list<TNames> parts) {
        TNames all;
        for (const TNames& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const TNames bump{"bumpMap", "fBumpHeight", "fBumpSmoothness"};
    struct TCase {
        std::function<TGLCustomGLSLShader*()> make;
        TNames written;
    };
    // The parameter is auto so that one lambda serves all the bump classes. The return type brings
    // them back to the common base that the table stores.
    const auto bumpShader = [this](auto* shader, bool normal, bool specular) -> TGLCustomGLSLShader* {
        shader->SetMaterialLibrary(library.get());
        if (normal)
            shader->SetNormalTextureName("Normal");
        if (specular)
            shader->SetSpecularTextureName("Specular");
        return shader;
    };
    const std::vector<TCase> cases{
        {[&] { return bumpShader(new TGLSLBumpShader(nullptr), true, true); },
         join({common, {"specMap"}, bump, {"baseMap"}})},
        {[&] { return bumpShader(new TGLSLBumpShader(nullptr), false, true); }, join({common, {"specMap", "baseMap"}})},
        {[&] { return bumpShader(new TGLSLBumpShader(nullptr), false, false); }, join({common, {"baseMap"}})},
        {[&] { return bumpShader(new TGLSLBumpShaderMT(nullptr), true, false); }, join({common, bump, {"baseMap"}})},
        {[&] { return bumpShader(new TGLSLMLBumpShader(nullptr), true, false); }, join({common, bump, {"baseMap"}})},
        {[&] { return bumpShader(new TGLSLMLBumpShaderMT(nullptr), false, true); },
         join({common, {"specMap", "baseMap"}})},
        {[&] { return bumpShader(new TGLSLBumpShaderAM(nullptr), true, false); },
         join({common, bump, {"fvAmbient", "fvDiffuse", "fvSpecular", "baseMap"}})},
        {[] { return new TGLSLDiffuseSpecularShader(nullptr); }, {"SpecPower", "LightIntensity", "MainTexture"}},
        {[] { return new TGLSLMLDiffuseSpecularShader(nullptr); }, {"SpecPower", "LightIntensity", "MainTexture"}},
        {[] { return new TGLSLDiffuseSpecularShaderMT(nullptr); }, {"SpecPower", "LightIntensity", "MainTexture"}},
        {[] { return new TGLSLDiffuseSpecularShaderAM(nullptr); },
         {"SpecPower", "LightIntensity", "MainTexture", "AmbientColor", "DiffuseColor", "SpecularColor"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Created before the shader, so that the look-ups made during the build are seen. It is
        // also destroyed after the shader, so the wrappers stay in place for the shader's whole
        // life.
        TUniformRecorder recorder;
        std::unique_ptr<TGLCustomGLSLShader> shader(cases[i].make());
        DrawQuad(*shader);
        ASSERT_TRUE(shader->Enabled());
        EXPECT_EQ(recorder.Take(), cases[i].written);
        // One look-up for each uniform written: none is looked up twice, and none is looked up
        // without being written.
        EXPECT_EQ(recorder.TakeLookUps(), static_cast<int>(cases[i].written.size()));
        // Every application writes them again, with no look-up by name.
        DrawQuad(*shader);
        EXPECT_EQ(recorder.Take(), cases[i].written);
        // Zero here shows that the locations found on the first application are kept and reused.
        EXPECT_EQ(recorder.TakeLookUps(), 0);
    }
}

} // namespace
} // namespace vx
