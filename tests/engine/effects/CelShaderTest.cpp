// The cel shader: its ramp, the drawings it asks for and their state, the program it builds for its options, the
// failure that switches it off, its stored form and a sphere drawn with it.
#include "engine/effects/GLCelShader.h"
#include "engine/effects/ShaderTestSupport.h"
#include "engine/effects/StylisedShaderTestSupport.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "support/ErrorText.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vx {
namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Returns the first row of the shade texture, one number per texel. It also checks on the way that
// each texel is grey with alpha 1, so a wrong texel fails whichever test called it.
std::vector<int> Ramp(TGLCelShader& shader)
{
    TGLBitmap32* bitmap = shader.ShadeTexture()->Image()->GetBitmap32(GL_TEXTURE_2D);
    std::vector<int> ramp;
    for (int x = 0; x < bitmap->Width(); ++x) {
        const TGLPixel32& texel = bitmap->ScanLine(0)[x];
        EXPECT_EQ(texel.r, texel.g);
        EXPECT_EQ(texel.r, texel.b);
        EXPECT_EQ(texel.a, 1);
        ramp.push_back(texel.r);
    }
    return ramp;
}

// An intensity handler that overrules the default bands with 255. A flat ramp therefore proves
// that the handler was asked while the ramp was built.
class TAllBright : public TObject {
public:
    void Intensity(TObject*, std::uint8_t& intensity) { intensity = 255; }
};

TEST(CelShader, TheRampIsBuiltOnLoadingAndOnAnOptionsChangeWithTheDefaultBands)
{
    TGLCelShader shader(nullptr);
    // The default set holds csoOutlines alone, which is why assigning an empty set further down
    // counts as a change.
    EXPECT_EQ(shader.CelShaderOptions(), TGLCelShaderOptions{csoOutlines});
    EXPECT_EQ(shader.OutlineWidth(), 3.0f);
    EXPECT_EQ(shader.OutlineColor()->Color(), (TColorVector{0, 0, 0, 1}));
    EXPECT_EQ(shader.ShaderStyle(), ssLowLevel);
    EXPECT_TRUE(shader.ShadeTexture()->Enabled());
    EXPECT_EQ(shader.ShadeTexture()->MinFilter(), miNearest);
    EXPECT_EQ(shader.ShadeTexture()->MagFilter(), maNearest);
    EXPECT_EQ(shader.ShadeTexture()->TextureWrap(), twNone);
    EXPECT_EQ(shader.ShadeTexture()->TextureMode(), tmModulate);
    // Not at construction.
    EXPECT_EQ(dynamic_cast<TGLBlankImage*>(shader.ShadeTexture()->Image()), nullptr);

    // This change of options is what builds the ramp; until then the texture holds no blank image.
    shader.SetCelShaderOptions(TGLCelShaderOptions{});
    ASSERT_NE(dynamic_cast<TGLBlankImage*>(shader.ShadeTexture()->Image()), nullptr);
    const std::vector<int> ramp = Ramp(shader);
    ASSERT_EQ(ramp.size(), 128u);
    // The 128 texels form flat bands joined by one slope: 150 up to texel 50, then 152 at 51
    // rising by 2 to 200 at 75, a jump to 230 from 76 to 115, and 255 from 116 on.
    for (int x = 0; x < 128; ++x) {
        SCOPED_TRACE(x);
        if (x <= 50)
            EXPECT_EQ(ramp[x], 150);
        else if (x <= 75)
            EXPECT_EQ(ramp[x], 2 * x + 50);
        else if (x <= 115)
            EXPECT_EQ(ramp[x], 230);
        else
            EXPECT_EQ(ramp[x], 255);
    }
    EXPECT_EQ(ramp[51], 152);
    EXPECT_EQ(ramp[75], 200);

    TAllBright bright;
    TGLCelShader loaded(nullptr);
    loaded.OnGetIntensity = MakeMethod<&TAllBright::Intensity>(&bright);
    // Loading builds the ramp as well, without any change of options. The handler has to be
    // assigned before this call to have a say in it.
    loaded.Loaded();
    EXPECT_EQ(Ramp(loaded), std::vector<int>(128, 255));

    // With csoNoBuildShadeTexture the texture is the user's.
    TGLCelShader own(nullptr);
    // This is a change of options too, but the flag keeps the shader from replacing the image.
    own.SetCelShaderOptions(TGLCelShaderOptions{csoNoBuildShadeTexture});
    EXPECT_EQ(dynamic_cast<TGLBlankImage*>(own.ShadeTexture()->Image()), nullptr);
}

TEST(CelShader, TheOutlineColourAndWidthNotifyTheShader)
{
    TGLCelShader shader(nullptr);
    shader.SetOutlineWidth(5);
    EXPECT_EQ(shader.OutlineWidth(), 5.0f);
    TGLColor red(nullptr, TColorVector{1, 0, 0, 1});
    shader.SetOutlineColor(&red);
    EXPECT_EQ(shader.OutlineColor()->Color(), (TColorVector{1, 0, 0, 1}));
}

// What one drawing of the object saw.
struct TDrawState {
    // OpenGL returns two values here, the mode for front faces and then the one for back faces;
    // the tests index them in that order.
    GLint polygonMode[2] = {0, 0};
    GLint cullFaceMode = 0;
    GLfloat lineWidth = 0;
    bool vertexProgram = false;
    bool cullFace = false;
    bool lighting = false;
    bool texture2D = false;
    GLint activeUnitTexture2D[2] = {0, 0};
    GLfloat colour[4] = {0, 0, 0, 0};
};

TDrawState ReadDrawState()
{
    TDrawState s;
    glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
    glGetIntegerv(GL_CULL_FACE_MODE, &s.cullFaceMode);
    glGetFloatv(GL_LINE_WIDTH, &s.lineWidth);
    s.vertexProgram = glIsEnabled(GL_VERTEX_PROGRAM_ARB) != 0;
    s.cullFace = glIsEnabled(GL_CULL_FACE) != 0;
    s.lighting = glIsEnabled(GL_LIGHTING) != 0;
    // Enabling a texture target is state of the active unit, so this has to be read before the
    // loop below switches units. The function leaves unit 0 active.
    s.texture2D = glIsEnabled(GL_TEXTURE_2D) != 0;
    for (int unit = 0; unit < 2; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        s.activeUnitTexture2D[unit] = glIsEnabled(GL_TEXTURE_2D);
    }
    glActiveTexture(GL_TEXTURE0);
    glGetFloatv(GL_CURRENT_COLOR, s.colour);
    return s;
}

// Draws with a shader on a live context and collects one state record per drawing, so the length
// of the result is the number of passes the shader asked for.
class CelShaderGL : public test::TGLFixture {
protected:
    std::vector<TDrawState> Draw(TGLCelShader& shader)
    {
        std::vector<TDrawState> states;
        const int drawings = drawing.Draw(shader, [&] { states.push_back(ReadDrawState()); });
        EXPECT_EQ(drawings, static_cast<int>(states.size()));
        return states;
    }
    test::TShaderDrawing drawing;
};

TEST_F(CelShaderGL, OutlinesAddASecondDrawingOfBackFaceLinesAndTheStateComesBack)
{
    // Lighting is switched on beforehand so that its return can be seen: the first pass must run
    // without it, and afterwards it must be on again.
    glEnable(GL_LIGHTING);
    TGLCelShader shader(nullptr);
    shader.SetOutlineWidth(4);
    shader.OutlineColor()->SetColor(0.25f, 0.5f, 0.75f, 1);
    const std::vector<TDrawState> states = Draw(shader);
    ASSERT_EQ(states.size(), 2u);
    // The first pass fills the object using the vertex program and the ramp texture.
    EXPECT_TRUE(states[0].vertexProgram);
    EXPECT_FALSE(states[0].lighting);
    EXPECT_TRUE(states[0].texture2D);
    EXPECT_EQ(states[0].polygonMode[1], GL_FILL);
    // The outline pass runs without program or texture. Front faces are culled and back faces
    // drawn as lines in the outline colour, so only the second polygon mode is GL_LINE.
    EXPECT_FALSE(states[1].vertexProgram);
    EXPECT_FALSE(states[1].texture2D);
    EXPECT_EQ(states[1].polygonMode[0], GL_FILL);
    EXPECT_EQ(states[1].polygonMode[1], GL_LINE);
    EXPECT_TRUE(states[1].cullFace);
    EXPECT_EQ(states[1].cullFaceMode, GL_FRONT);
    EXPECT_EQ(states[1].lineWidth, 4.0f);
    EXPECT_EQ(states[1].colour[2], 0.75f);
    // After the last pass the caller's state must be back, including culling, polygon mode and the
    // depth function, which is GL_LESS by default.
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_PROGRAM_ARB));
    EXPECT_EQ(test::GetInteger(GL_DEPTH_FUNC), GL_LESS);
    GLint modes[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[1], GL_FILL);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Without csoOutlines the shader stops after a single drawing, and lighting has to come back
    // on this shorter path too.
    shader.SetCelShaderOptions(TGLCelShaderOptions{});
    ASSERT_EQ(Draw(shader).size(), 1u);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CelShaderGL, TexturedOptionsRebuildTheProgramOnceWithNDotLOnTheSecondUnit)
{
    TGLCelShader shader(nullptr);
    Draw(shader);
    // The program text depends on the options, so it can be built and compared here apart from the
    // program already loaded.
    const std::string plain = shader.BuildVertexProgram();
    EXPECT_TRUE(plain.starts_with("!!ARBvp1.0\r\nOPTION ARB_position_invariant;\r\n")) << plain;
    EXPECT_TRUE(Contains(plain, "DP3 result.texcoord[0].x, normal, light;"));
    EXPECT_FALSE(Contains(plain, "texcoord[1]"));
    EXPECT_NE(shader.VertexProgramHandle(), 0u);

    shader.SetCelShaderOptions(TGLCelShaderOptions{csoOutlines, csoTextured});
    // Changing the options drops the loaded program at once; the next drawing builds the new one.
    EXPECT_EQ(shader.VertexProgramHandle(), 0u);
    const std::vector<TDrawState> states = Draw(shader);
    const GLuint built = shader.VertexProgramHandle();
    ASSERT_NE(built, 0u);
    const std::string textured = shader.BuildVertexProgram();
    // With csoTextured the first coordinate set is passed through for the material, and the dot
    // product of normal and light that looks up the ramp moves to the second set.
    EXPECT_TRUE(Contains(textured, "MOV result.texcoord[0], vertex.texcoord[0];\r\n"
                                   "   MOV result.texcoord[1], rampCoord;\r\n"
                                   "   DP3 result.texcoord[1].x, normal, light;"));
    // The ramp sits on the second unit, the first is the material's.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].activeUnitTexture2D[0], 0);
    EXPECT_EQ(states[0].activeUnitTexture2D[1], 1);
    GLint bound = 0;
    // One more drawing with unchanged options has to keep the same handle, which shows that the
    // program is not built again each time.
    Draw(shader);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, built);
    // The driver reports the length of the loaded text; being equal to the textured source, it
    // shows which variant is in place.
    glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, &bound);
    EXPECT_EQ(shader.VertexProgramHandle(), built);
    EXPECT_EQ(bound, static_cast<GLint>(textured.size()));
    glActiveTexture(GL_TEXTURE1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CelShaderGL, AMissingVertexProgramExtensionSwitchesTheShaderOffAndRaises)
{
    TGLCelShader shader(nullptr);
    GL_ARB_vertex_program = false;
    const std::string message = ErrorOf([&] { Draw(shader); });
    // ErrorOf has caught the exception by now, so the flag is always put back before the checks,
    // and the last drawing runs with the extension present.
    GL_ARB_vertex_program = true;
    EXPECT_FALSE(message.empty());
    EXPECT_FALSE(shader.Enabled());
    EXPECT_EQ(shader.VertexProgramHandle(), 0u);
    // Once switched off, the shader stays off although the extension is back, and the object is
    // still drawn, in one plain pass.
    EXPECT_EQ(Draw(shader).size(), 1u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CelShaderGL, InDesignStateNothingIsApplied)
{
    TGLCelShader shader(nullptr);
    shader.SetDesigning(true);
    const std::vector<TDrawState> states = Draw(shader);
    // In design state the object gets one ordinary drawing, and not even the program is created.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_FALSE(states[0].vertexProgram);
    EXPECT_EQ(shader.VertexProgramHandle(), 0u);
}

TEST(CelShader, ItsSettingsAreStoredAndReadBackAndLoadingBuildsTheRamp)
{
    TGLCelShader shader(nullptr);
    shader.SetName("Cel");
    shader.SetCelShaderOptions(TGLCelShaderOptions{csoTextured});
    shader.SetOutlineWidth(1.5f);
    shader.OutlineColor()->SetColor(1, 0.5f, 0, 1);
    const std::string text = test::StoredText(&shader);
    EXPECT_TRUE(Contains(text, "  CelShaderOptions = [csoTextured]\r\n"
                               "  OutlineColor.Color = {\r\n"
                               "    0000803F0000003F000000000000803F}\r\n"))
        << text;
    EXPECT_TRUE(Contains(text, "  OutlineWidth = 1.5\r\n")) << text;
    TMemoryStream stream;
    WriteComponentToStream(stream, &shader);
    // Writing leaves the position at the end of the stream, so it goes back to the start before
    // reading.
    stream.SetPosition(0);
    TGLCelShader read(nullptr);
    ReadComponentFromStream(stream, &read);
    EXPECT_EQ(read.CelShaderOptions(), TGLCelShaderOptions{csoTextured});
    EXPECT_EQ(read.OutlineWidth(), 1.5f);
    EXPECT_EQ(read.OutlineColor()->Color(), (TColorVector{1, 0.5f, 0, 1}));
    // The options read from the stream do not include csoNoBuildShadeTexture, so loading also
    // leaves a finished ramp, whose last texel lies in the brightest band.
    ASSERT_NE(dynamic_cast<TGLBlankImage*>(read.ShadeTexture()->Image()), nullptr);
    EXPECT_EQ(Ramp(read)[127], 255);
}

std::string Golden(const std::string& name)
{
    return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
}

// A white lit sphere, light at the upper right: three bands and a black outline around it.
TEST(CelShaderGolden, ACelSphereWithOutlines)
{
    test::TObjectsScene s;
    s.viewer->Buffer()->SetLighting(true);
    auto* light = s.Add<TGLLightSource>("Light");
    light->SetLightStyle(lsOmni);
    light->Position()->SetPoint(8, 6, 10);
    auto* library = new TGLMaterialLibrary(s.owner.get());
    TGLLibMaterial* surface = library->Materials()->Add();
    surface->SetName("Surface");
    surface->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{0.4f, 0.7f, 1, 1});
    surface->Material()->SetBlendingMode(bmOpaque);
    auto* shader = new TGLCelShader(s.owner.get());
    shader->SetOutlineWidth(2);
    shader->OutlineColor()->SetColor(1, 0.2f, 0.2f, 1);
    // The shader is created in code and not read from a stream, so Loaded is called by hand to
    // build the ramp before the first frame.
    shader->Loaded();
    surface->SetShader(shader);
    auto* sphere = s.Add<TGLSphere>("Sphere");
    sphere->SetRadius(2.5f);
    sphere->Material()->SetMaterialLibrary(library);
    sphere->Material()->SetLibMaterialName("Surface");

    test::TRGBAImage image = s.Frame();
    // A shader that fails switches itself off, so this check comes before the pictures are
    // compared.
    ASSERT_TRUE(shader->Enabled());
    EXPECT_TRUE(test::MatchesGolden(image, Golden("cel_sphere_outlines")));
    // The bands: blue is the ramp value itself (diffuse blue 1); the brightest and the darkest band show.
    std::set<int> blues;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const test::TRGB c = test::TObjectsScene::At(image, x, y);
            // Picks out the surface by its colour: even in the darkest band blue is 150 and red
            // 0.4 × 150 = 60, a gap of 90. The red outline and the black background fall through.
            if (c[2] > c[0] + 40)
                blues.insert(c[2]);
        }
    EXPECT_TRUE(blues.count(150) == 1 && blues.count(230) == 1 && blues.count(255) == 1)
        << testing::PrintToString(blues);
    // Nearest filtering mixes no neighbouring texels, so only the flat bands and the slope from
    // 152 to 200 may occur.
    for (int blue : blues)
        EXPECT_TRUE(blue == 150 || blue == 230 || blue == 255 || (blue >= 152 && blue <= 200)) << blue;
    // Coming from the left along the middle row, the first thing met is the red outline.
    int x = 0;
    // The bound of 32 ends the search at the middle of the picture if nothing is met.
    while (x < 32 && test::TObjectsScene::At(image, x, 32) == (test::TRGB{0, 0, 0}))
        ++x;
    const test::TRGB edge = test::TObjectsScene::At(image, x, 32);
    EXPECT_GT(edge[0], edge[2]) << x;
    EXPECT_EQ(test::TObjectsScene::At(image, 0, 0), (test::TRGB{0, 0, 0}));

    // Every intensity 255: one flat colour, the diffuse one.
    TAllBright bright;
    shader->OnGetIntensity = MakeMethod<&TAllBright::Intensity>(&bright);
    // Assigning the handler alone does not rebuild the ramp; this change of options does, and it
    // also removes the outlines.
    shader->SetCelShaderOptions(TGLCelShaderOptions{});
    image = s.Frame();
    for (float px : {-1.6f, -0.5f, 0.0f, 0.9f}) {
        // The four points lie on a slanted line across the sphere, well inside its radius of 2.5,
        // and would fall into different bands under the default ramp. All must now show the plain
        // diffuse colour: 0.4 × 255 = 102, 0.7 × 255 = 178.5 and 255.
        const test::TRGB c = test::TObjectsScene::At(image, s.Column(px), s.Row(-0.5f * px));
        EXPECT_NEAR(c[0], 102, 1) << px;
        EXPECT_NEAR(c[1], 179, 1) << px;
        EXPECT_EQ(c[2], 255) << px;
    }
}

} // namespace
} // namespace vx
