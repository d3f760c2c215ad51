// The hidden-line and outline shaders and their line settings: the drawings they ask for and the state of each,
// the blending rule of their lines, the stored forms, and a cube and a sphere drawn with them.
#include "engine/effects/GLHiddenLineShader.h"
#include "engine/effects/GLOutlineShader.h"
#include "engine/effects/ShaderTestSupport.h"
#include "engine/effects/StylisedShaderTestSupport.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "support/ErrorText.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// Records what the hidden-line and outline shaders do to the OpenGL state by reading it back at
// each drawing they ask for. LineShadersGL::Draw runs a shader and returns one TLineState per
// drawing, in order, so s[0] is the first pass and s[1] the second; checks after Draw look at what
// was put back. The stored-form test needs no context and sends components through a stream. The
// last two tests render a cube and a sphere through a library material made by AddSurface and
// compare the pictures with goldens and single pixels.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// One drawing's line and surface state. In polygonMode, index 0 is the mode of front faces and
// index 1 that of back faces, as OpenGL returns them, so a check has to pick the side that is not
// culled.
struct TLineState {
    GLint polygonMode[2] = {0, 0};
    GLint cullFaceMode = 0;
    GLint depthFunc = 0;
    GLint shadeModel = 0;
    GLint stipplePattern = 0;
    GLfloat lineWidth = 0;
    GLfloat offsetFactor = 0;
    GLfloat offsetUnits = 0;
    GLfloat colour[4] = {0, 0, 0, 0};
    bool lighting = false, cullFace = false, stipple = false, offsetLine = false, offsetFill = false, blend = false,
         smooth = false;
};

// The values are asked of OpenGL itself and not of the state cache in the drawing helper, so they
// show what is really in force at that moment.
TLineState ReadLineState()
{
    TLineState s;
    glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
    glGetIntegerv(GL_CULL_FACE_MODE, &s.cullFaceMode);
    glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
    glGetIntegerv(GL_SHADE_MODEL, &s.shadeModel);
    glGetIntegerv(GL_LINE_STIPPLE_PATTERN, &s.stipplePattern);
    glGetFloatv(GL_LINE_WIDTH, &s.lineWidth);
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &s.offsetFactor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &s.offsetUnits);
    glGetFloatv(GL_CURRENT_COLOR, s.colour);
    s.lighting = glIsEnabled(GL_LIGHTING);
    s.cullFace = glIsEnabled(GL_CULL_FACE);
    s.stipple = glIsEnabled(GL_LINE_STIPPLE);
    s.offsetLine = glIsEnabled(GL_POLYGON_OFFSET_LINE);
    s.offsetFill = glIsEnabled(GL_POLYGON_OFFSET_FILL);
    s.blend = glIsEnabled(GL_BLEND);
    s.smooth = glIsEnabled(GL_LINE_SMOOTH);
    return s;
}

class LineShadersGL : public test::TGLFixture {
protected:
    // The callback runs while the shader's state is applied, once for each drawing. Comparing the
    // number returned by the helper with the number of snapshots confirms that none was missed.
    std::vector<TLineState> Draw(TGLShader& shader)
    {
        std::vector<TLineState> states;
        const int drawings = drawing.Draw(shader, [&] { states.push_back(ReadLineState()); });
        EXPECT_EQ(drawings, static_cast<int>(states.size()));
        return states;
    }
    // Shared by all Draw calls of one test, so a change to its rci or states carries over to the
    // next call.
    test::TShaderDrawing drawing;
};

TEST_F(LineShadersGL, LineSettingsKeepTheirValuesAndShareTheSavedIgnoreMaterials)
{
    TGLLineSettings a(nullptr);
    EXPECT_EQ(a.Width(), 2.0f);
    EXPECT_EQ(a.Color()->Color(), (TColorVector{0.2f, 0.2f, 0.2f, 1}));
    EXPECT_EQ(a.Pattern(), 65535);
    EXPECT_FALSE(a.ForceMaterial());
    // A second object is needed to show that the saved flag belongs to all line settings together
    // and not to each one.
    TGLLineSettings b(nullptr);
    a.SetForceMaterial(true);
    b.SetForceMaterial(true);
    TRenderContextInfo rci;
    rci.ignoreMaterials = false;
    a.Apply(rci);
    EXPECT_TRUE(rci.ignoreMaterials);
    // b saves into the same variable: True, so a's UnApply also gives True back.
    b.Apply(rci);
    b.UnApply(rci);
    a.UnApply(rci);
    EXPECT_TRUE(rci.ignoreMaterials);
    // The flag was left True by the nested pairs above, so it is cleared by hand. A single Apply
    // and UnApply then saves False and gives False back.
    rci.ignoreMaterials = false;
    a.Apply(rci);
    a.UnApply(rci);
    EXPECT_FALSE(rci.ignoreMaterials);
    // Without ForceMaterial the flag is left alone.
    TGLLineSettings plain(nullptr);
    rci.ignoreMaterials = false;
    // 255 is 0x00FF, a pattern with gaps, so stippling has to be on. 65535 has all sixteen bits
    // set, which is an unbroken line, and needs no stippling.
    plain.SetPattern(255);
    plain.Apply(rci);
    EXPECT_FALSE(rci.ignoreMaterials);
    EXPECT_TRUE(glIsEnabled(GL_LINE_STIPPLE));
    EXPECT_EQ(test::GetInteger(GL_LINE_STIPPLE_PATTERN), 255);
    plain.SetPattern(65535);
    // There is no UnApply between the two calls, so Apply itself has to switch off the stippling
    // left by the earlier pattern.
    plain.Apply(rci);
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
}

TEST_F(LineShadersGL, HiddenLinesDrawDashedBackLinesThenFrontLinesAndRestoreTheState)
{
    // Switched on beforehand so that the first pass can be seen turning it off and the end of the
    // test can see it restored.
    glEnable(GL_LIGHTING);
    TGLHiddenLineShader shader(nullptr);
    EXPECT_FALSE(shader.Solid());
    EXPECT_TRUE(shader.SurfaceLit());
    EXPECT_EQ(shader.ShadeModel(), smDefault);
    EXPECT_EQ(shader.BackgroundColor()->Color(), (TColorVector{0, 0, 0, 1}));
    // 61680 is 0xF0F0: four bits on, four off, repeated, which gives even dashes.
    shader.BackLine()->SetPattern(61680);
    shader.BackLine()->SetWidth(1);
    shader.FrontLine()->SetWidth(3);
    shader.FrontLine()->Color()->SetColor(1, 1, 0, 1);
    const std::vector<TLineState> s = Draw(shader);
    // Fatal, because the lines below index s[0] and s[1].
    ASSERT_EQ(s.size(), 2u);
    EXPECT_FALSE(s[0].lighting);
    EXPECT_TRUE(s[0].stipple);
    EXPECT_EQ(s[0].stipplePattern, 61680);
    EXPECT_EQ(s[0].lineWidth, 1.0f);
    // Culling the front faces leaves the back ones, so the mode that counts in this pass is
    // polygonMode[1].
    EXPECT_EQ(s[0].cullFaceMode, GL_FRONT);
    EXPECT_EQ(s[0].polygonMode[1], GL_LINE);
    // A positive offset moves the back lines away from the eye, so that front lines at the same
    // place win the depth test.
    EXPECT_TRUE(s[0].offsetLine);
    EXPECT_EQ(s[0].offsetFactor, 1.0f);
    EXPECT_EQ(s[0].offsetUnits, 2.0f);
    EXPECT_EQ(s[0].colour[0], 0.2f);
    EXPECT_FALSE(s[1].stipple);
    EXPECT_EQ(s[1].lineWidth, 3.0f);
    EXPECT_EQ(s[1].polygonMode[0], GL_LINE);
    EXPECT_EQ(s[1].cullFaceMode, GL_BACK);
    EXPECT_FALSE(s[1].offsetLine);
    EXPECT_FALSE(s[1].blend);
    // Yellow has no blue, while the default line colour has 0.2, so this tells the front line's
    // colour from the back line's.
    EXPECT_EQ(s[1].colour[2], 0.0f);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(LineShadersGL, SolidSurfacesAreFilledLitOrInTheBackgroundColour)
{
    glEnable(GL_LIGHTING);
    TGLHiddenLineShader shader(nullptr);
    shader.SetSolid(true);
    // The last row asks for flat shading on an unlit surface and still expects GL_SMOOTH: the
    // shade model only counts when the surface is lit.
    const struct {
        bool lit;
        TGLShadeModel model;
        bool lightingInPass1;
        GLint shadeModel;
    } cases[] = {
        {true, smDefault, true, GL_SMOOTH},
        {true, smFlat, true, GL_FLAT},
        {true, smSmooth, true, GL_SMOOTH},
        {false, smFlat, false, GL_SMOOTH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        shader.SetSurfaceLit(c.lit);
        shader.SetShadeModel(c.model);
        shader.BackgroundColor()->SetColor(0, 0.5f, 0, 1);
        const std::vector<TLineState> s = Draw(shader);
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].lighting, c.lightingInPass1);
        EXPECT_EQ(s[0].shadeModel, c.shadeModel);
        EXPECT_EQ(s[0].polygonMode[0], GL_FILL);
        EXPECT_EQ(s[0].cullFaceMode, GL_BACK);
        // The filled surface is pushed back a little in depth, so that the edges drawn over it in
        // the second pass do not flicker against it.
        EXPECT_TRUE(s[0].offsetFill);
        EXPECT_FALSE(s[0].offsetLine);
        // Only an unlit surface takes the current colour from BackgroundColor, so the green is
        // checked for that row alone.
        if (!c.lit) {
            EXPECT_EQ(s[0].colour[1], 0.5f);
        }
        EXPECT_FALSE(s[1].lighting);
        EXPECT_FALSE(s[1].offsetFill);
        EXPECT_EQ(s[1].polygonMode[0], GL_LINE);
    }
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(LineShadersGL, LinesBlendUnlessUnsmoothedAndOpaque)
{
    // Blending is expected when lines are smoothed or either alpha is below 1. The last row shows
    // that an alpha of 2 counts as opaque.
    const struct {
        bool smooth;
        float frontAlpha, backAlpha;
        bool blend;
    } cases[] = {
        {false, 1, 1, false}, {false, 0.5f, 1, true}, {false, 1, 0.9f, true}, {true, 1, 1, true}, {false, 2, 1, false},
    };
    TGLHiddenLineShader shader(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.smooth << " " << c.frontAlpha << " " << c.backAlpha);
        shader.SetLineSmooth(c.smooth);
        shader.FrontLine()->Color()->SetAlpha(c.frontAlpha);
        shader.BackLine()->Color()->SetAlpha(c.backAlpha);
        // Starting with blending on makes the opaque rows meaningful: the shader has to turn it
        // off for its lines and on again afterwards.
        glEnable(GL_BLEND);
        const std::vector<TLineState> s = Draw(shader);
        // The state read is that of the front lines, yet a back alpha of 0.9 alone makes them
        // blend, so one decision covers both line passes.
        EXPECT_EQ(s[1].blend, c.blend);
        EXPECT_EQ(s[1].smooth, c.smooth);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
    }
}

TEST_F(LineShadersGL, AnOutlineIsASecondDrawingOfBackLinesButNoneUnderIgnoreMaterials)
{
    TGLOutlineShader shader(nullptr);
    EXPECT_EQ(shader.ShaderStyle(), ssLowLevel);
    EXPECT_EQ(shader.LineWidth(), 2.0f);
    EXPECT_FALSE(shader.LineSmooth());
    shader.SetLineWidth(5);
    shader.LineColor()->SetColor(0, 0, 1, 0.5f);
    glEnable(GL_LIGHTING);
    // Set through the state cache so that the shader can find it there. The check after drawing
    // expects texturing to stay off, unlike lighting, which comes back.
    drawing.states.SetGLState(stTexture2D);
    const std::vector<TLineState> s = Draw(shader);
    ASSERT_EQ(s.size(), 2u);
    // The first drawing is the object itself with its own state; the outline's settings appear
    // only from the second one on.
    EXPECT_TRUE(s[0].lighting);
    EXPECT_EQ(s[0].polygonMode[1], GL_FILL);
    EXPECT_FALSE(s[1].lighting);
    EXPECT_EQ(s[1].polygonMode[1], GL_LINE);
    // With front faces culled, only the lines of back faces are drawn. The object already drawn
    // covers most of them, and what sticks out past its edge forms the outline.
    EXPECT_EQ(s[1].cullFaceMode, GL_FRONT);
    EXPECT_EQ(s[1].depthFunc, GL_LEQUAL);
    EXPECT_EQ(s[1].lineWidth, 5.0f);
    EXPECT_TRUE(s[1].blend) << "a translucent line colour blends";
    EXPECT_EQ(s[1].colour[3], 0.5f);
    EXPECT_FALSE(drawing.states.States().Contains(stTexture2D));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(test::GetInteger(GL_DEPTH_FUNC), GL_LESS);

    // The flag sits in the fixture's drawing context, so the next Draw sees it. Just the object's
    // own drawing remains, with no second pass.
    drawing.rci.ignoreMaterials = true;
    EXPECT_EQ(Draw(shader).size(), 1u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Neither shader has been applied, so there is no pass for DoUnApply to finish. Calling it out of
// order must raise an error and not end quietly.
TEST_F(LineShadersGL, AnUnknownPassFailsTheAssertion)
{
    TGLHiddenLineShader hidden(nullptr);
    TGLOutlineShader outline(nullptr);
    TRenderContextInfo rci;
    EXPECT_TRUE(ErrorOf([&] { hidden.DoUnApply(rci); }).starts_with("Assertion failure"));
    EXPECT_TRUE(ErrorOf([&] { outline.DoUnApply(rci); }).starts_with("Assertion failure"));
}

TEST(LineShaders, TheStoredFormsReadBack)
{
    TGLHiddenLineShader hidden(nullptr);
    hidden.SetName("Hidden");
    hidden.BackLine()->SetPattern(61680);
    hidden.BackLine()->SetForceMaterial(true);
    hidden.FrontLine()->SetWidth(4);
    hidden.SetLineSmooth(true);
    hidden.SetSolid(true);
    hidden.SetSurfaceLit(false);
    hidden.SetShadeModel(smFlat);
    hidden.BackgroundColor()->SetColor(1, 0, 0, 1);
    const std::string text = test::StoredText(&hidden);
    // Each expected piece spans neighbouring lines, so it checks the order of the properties and
    // that nothing is written between them, as well as the values. Lines end in CR LF on every
    // platform.
    EXPECT_TRUE(Contains(text, "  FrontLine.Width = 4.0\r\n"
                               "  FrontLine.Color.Color = {\r\n"))
        << text;
    EXPECT_TRUE(Contains(text, "  BackLine.Pattern = 61680\r\n"
                               "  BackLine.ForceMaterial = True\r\n"
                               "  LineSmooth = True\r\n"
                               "  Solid = True\r\n"))
        << text;
    EXPECT_TRUE(Contains(text, "  SurfaceLit = False\r\n"
                               "  ShadeModel = smFlat\r\n"))
        << text;
    TMemoryStream stream;
    WriteComponentToStream(stream, &hidden);
    // Writing leaves the position at the end of the stream, so it is moved back before reading.
    stream.SetPosition(0);
    TGLHiddenLineShader read(nullptr);
    ReadComponentFromStream(stream, &read);
    EXPECT_EQ(read.BackLine()->Pattern(), 61680);
    EXPECT_TRUE(read.BackLine()->ForceMaterial());
    EXPECT_EQ(read.FrontLine()->Width(), 4.0f);
    // The back line's width was never set, so the reader must still hold the default of 2 and not
    // the front line's 4.
    EXPECT_EQ(read.BackLine()->Width(), 2.0f);
    EXPECT_TRUE(read.LineSmooth());
    EXPECT_TRUE(read.Solid());
    EXPECT_FALSE(read.SurfaceLit());
    EXPECT_EQ(read.ShadeModel(), smFlat);
    EXPECT_EQ(read.BackgroundColor()->Color(), (TColorVector{1, 0, 0, 1}));

    TGLOutlineShader outline(nullptr);
    outline.SetName("Outline");
    outline.SetLineWidth(3.5f);
    outline.SetLineSmooth(true);
    outline.LineColor()->SetColor(0, 1, 0, 1);
    TMemoryStream outlineStream;
    WriteComponentToStream(outlineStream, &outline);
    outlineStream.SetPosition(0);
    TGLOutlineShader readOutline(nullptr);
    ReadComponentFromStream(outlineStream, &readOutline);
    EXPECT_EQ(readOutline.LineWidth(), 3.5f);
    EXPECT_TRUE(readOutline.LineSmooth());
    EXPECT_EQ(readOutline.LineColor()->Color(), (TColorVector{0, 1, 0, 1}));
}

std::string Golden(const std::string& name)
{
    return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
}

// Makes a library whose one material, Surface, carries the shader, and returns the library so that
// the caller can attach its object by name. The diffuse colour 0.2, 0.4, 0.9 becomes the bytes 51,
// 102, 230 that the sphere test looks for.
TGLMaterialLibrary* AddSurface(test::TObjectsScene& s, TGLShader* shader)
{
    auto* library = new TGLMaterialLibrary(s.owner.get());
    TGLLibMaterial* surface = library->Materials()->Add();
    surface->SetName("Surface");
    surface->Material()->SetBlendingMode(bmOpaque);
    surface->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{0.2f, 0.4f, 0.9f, 1});
    surface->SetShader(shader);
    return library;
}

// A cube turned to show three faces: dashed grey hidden edges, solid yellow visible ones; then filled.
TEST(LineShadersGolden, AHiddenLineCubeDashedAndSolid)
{
    test::TObjectsScene s;
    auto* shader = new TGLHiddenLineShader(s.owner.get());
    shader->BackLine()->SetPattern(61680);
    shader->BackLine()->SetWidth(1);
    shader->FrontLine()->Color()->SetColor(1, 1, 0, 1);
    shader->FrontLine()->SetWidth(1);
    TGLMaterialLibrary* library = AddSurface(s, shader);
    auto* cube = s.Add<TGLCube>("Cube");
    cube->SetCubeWidth(3);
    cube->SetCubeHeight(3);
    cube->SetCubeDepth(3);
    cube->SetTurnAngle(30);
    cube->SetPitchAngle(20);
    cube->Material()->SetMaterialLibrary(library);
    cube->Material()->SetLibMaterialName("Surface");
    test::TRGBAImage wire = s.Frame();
    ASSERT_TRUE(shader->Enabled());
    EXPECT_TRUE(test::MatchesGolden(wire, Golden("hidden_line_cube")));
    int yellow = 0, grey = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const test::TRGB c = test::TObjectsScene::At(wire, x, y);
            // Each comparison chain adds 0 or 1. Yellow has a tolerance, while grey must match
            // exactly: the default line colour 0.2 × 255 is 51.
            yellow += c[0] > 200 && c[1] > 200 && c[2] < 60;
            grey += c[0] == 51 && c[1] == 51 && c[2] == 51;
        }
    EXPECT_GT(yellow, 60);
    EXPECT_GT(grey, 10);
    // The middle of a face is empty in the wireframe.
    EXPECT_EQ(test::TObjectsScene::At(wire, 32, 32), (test::TRGB{0, 0, 0}));

    shader->SetSolid(true);
    shader->SetSurfaceLit(false);
    shader->BackgroundColor()->SetColor(0, 0.4f, 0, 1);
    test::TRGBAImage solid = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(solid, Golden("hidden_line_cube_solid")));
    // The pixel that was empty in the wireframe now holds the background colour: 0.4 × 255 = 102,
    // unchanged by light.
    EXPECT_EQ(test::TObjectsScene::At(solid, 32, 32), (test::TRGB{0, 102, 0}));
}

// An unlit sphere in its material colour with a thick red outline around it.
TEST(LineShadersGolden, AnOutlinedSphere)
{
    test::TObjectsScene s;
    auto* shader = new TGLOutlineShader(s.owner.get());
    shader->SetLineWidth(3);
    shader->LineColor()->SetColor(1, 0, 0, 1);
    TGLMaterialLibrary* library = AddSurface(s, shader);
    auto* sphere = s.Add<TGLSphere>("Sphere");
    sphere->SetRadius(2);
    sphere->Material()->SetMaterialLibrary(library);
    sphere->Material()->SetLibMaterialName("Surface");
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("outline_sphere")));
    EXPECT_EQ(test::TObjectsScene::At(image, 26, 30), (test::TRGB{51, 102, 230}));
    // Walks in from the left edge along row 32 to the first pixel that is not black, which must be
    // pure red because the outline lies outside the sphere. The limit of 32 ends the walk in an
    // empty picture, and the comparison then fails on black.
    int x = 0;
    while (x < 32 && test::TObjectsScene::At(image, x, 32) == (test::TRGB{0, 0, 0}))
        ++x;
    EXPECT_EQ(test::TObjectsScene::At(image, x, 32), (test::TRGB{255, 0, 0})) << x;
}

} // namespace
} // namespace vx
