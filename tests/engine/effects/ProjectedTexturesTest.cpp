// Projected textures: the fixed-function passes and their blending (through the GL stub) and a checker thrown onto
// a plane on Mesa; the GLSL program texts line by line, their compiling, base light and attenuation read back,
// rebuilding on visibility changes and a failing build tried once per change; names and stored forms.
#include "engine/base/GLState.h"
#include "engine/effects/GLProjectedTextures.h"
#include "engine/effects/GLSLProjectedTextures.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "rtl/graphics/Graphics.h"
#include "support/ErrorText.h"
#include "support/GLFixture.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TGLStub;
using TLines = std::vector<std::string>;

// Logs the materials and blending rules it is drawn under.
class TProbe : public TGLBaseSceneObject {
    VX_CLASS(TProbe, TGLBaseSceneObject)
public:
    explicit TProbe(TComponent* AOwner) : TGLBaseSceneObject(AOwner) {}
    void DoRender(TRenderContextInfo& rci, bool, bool) override
    {
        // Two characters for each drawing: "m" when materials are ignored, "b" when blending
        // requests are. "--" is thus an ordinary drawing and "mb" one that has to keep both the
        // material and the blending set by the projector.
        log.push_back(std::string(rci.ignoreMaterials ? "m" : "-") + (rci.ignoreBlendingRequests ? "b" : "-"));
    }
    TLines log;
};

// Keeps the blending calls in their order and drops the rest, so the tests compare the sequence of
// rules and not every state change. Searching backwards from position 0 can only match at the
// start of the text.
TLines BlendCalls(const std::vector<std::string>& calls)
{
    TLines blends;
    for (const std::string& call : calls)
        if (call.rfind("glBlendFunc(", 0) == 0 || call == "TProbe")
            blends.push_back(call);
    return blends;
}

TEST(ProjectedTextures, PassesBlendByStyleAndSkipEmptyAndHiddenEmitters)
{
    TGLStub stub;
    TGLStateCache states;
    TRenderContextInfo rci;
    // The blending goes through this cache, so the render context needs one before anything is
    // drawn.
    rci.GLStates = &states;
    struct TCase {
        TGLProjectedTexturesStyle style;
        bool emptyFirst;
        TLines blends;
        TLines drawings;
    };
    // With source s and destination d the three rules give s + d, s, and s × d + d. The last
    // brightens what is already there: 0.5 under a white image becomes 0.5 + 0.5 = 1.
    const std::string one = TGLStub::Call("glBlendFunc", GL_ONE, GL_ONE);
    const std::string replace = TGLStub::Call("glBlendFunc", GL_ONE, GL_ZERO);
    const std::string add = TGLStub::Call("glBlendFunc", GL_DST_COLOR, GL_ONE);
    // The emitters' own (transparency) blending never reaches GL: their passes keep the projector's rule.
    const TCase cases[] = {
        {ptsOriginal, true, {add, add, replace}, {"--", "mb", "mb"}},
        // The first emitter replaces the frame, the second adds, then the scene doubles the light image.
        {ptsInverse,
         false,
         {replace, one, replace, TGLStub::Call("glBlendFunc", GL_DST_COLOR, GL_SRC_COLOR)},
         {"mb", "mb", "-b"}},
        // The rule goes by the item's index: behind an empty first item the first drawn emitter already adds.
        {ptsInverse,
         true,
         {one, one, replace, TGLStub::Call("glBlendFunc", GL_DST_COLOR, GL_SRC_COLOR)},
         {"mb", "mb", "-b"}},
    };
    // In the original style the scene is drawn normally first and then once for each visible
    // emitter. In the inverse style the emitter passes come first and the scene follows with its
    // materials. GL_DST_COLOR with GL_SRC_COLOR gives 2 × s × d, hence the doubling.
    for (const TCase& c : cases) {
        // Prints the style in the tens and emptyFirst in the units, so the two inverse cases can
        // be told apart.
        SCOPED_TRACE(static_cast<int>(c.style) * 10 + c.emptyFirst);
        TGLProjectedTextures projector(nullptr);
        projector.Style = c.style;
        auto* probe = new TProbe(&projector);
        projector.AddChild(probe);
        // Declared after the projector, so they are destroyed before it, which relies on the
        // projector forgetting an emitter that is freed.
        TGLTextureEmitter first(nullptr), hidden(nullptr), second(nullptr);
        hidden.SetVisible(false);
        if (c.emptyFirst)
            projector.Emitters()->Add();
        // The hidden emitter sits between the visible ones. It has an item of its own but must add
        // neither a blending rule nor a drawing, so the expected lists hold two emitter passes.
        for (TGLTextureEmitter* e : {&first, &hidden, &second})
            projector.Emitters()->AddEmitter(e);
        stub.Clear();
        projector.DoRender(rci, true, true);
        EXPECT_EQ(BlendCalls(stub.Calls()), c.blends);
        EXPECT_EQ(probe->log, c.drawings);
        // The passes change these flags in the caller's context and have to put them back, or
        // objects drawn later would lose their materials or blending.
        EXPECT_FALSE(rci.ignoreMaterials || rci.ignoreBlendingRequests);
        // Each saved set of attributes has to be restored, since GL's attribute stack is small and
        // would overflow after some frames.
        EXPECT_EQ(stub.Count("glPushAttrib"), stub.Count("glPopAttrib"));
    }
    // tmBlend modulates without adding the image back.
    TGLProjectedTextures projector(nullptr);
    TGLTextureEmitter emitter(nullptr);
    emitter.Material()->Texture()->SetTextureMode(tmBlend);
    projector.Emitters()->AddEmitter(&emitter);
    stub.Clear();
    projector.DoRender(rci, true, true);
    // GL_DST_COLOR with GL_ZERO gives s × d alone: a black texel makes the surface black, where
    // the other modes would leave its own colour.
    EXPECT_EQ(BlendCalls(stub.Calls()).front(), TGLStub::Call("glBlendFunc", GL_DST_COLOR, GL_ZERO));
    // Neither self nor children: nothing at all.
    stub.Clear();
    projector.DoRender(rci, false, false);
    EXPECT_TRUE(stub.Calls().empty());
}

TEST(ProjectedTextures, DisplayNamesAndAFreedEmitterIsForgotten)
{
    TGLProjectedTextures projector(nullptr);
    TGLSLProjectedTextures glsl(nullptr);
    // Both emitters are on the heap because the test frees them while the projectors still refer
    // to them.
    auto* lamp = new TGLTextureEmitter(nullptr);
    lamp->SetName("Lamp1");
    auto* glslLamp = new TGLSLTextureEmitter(nullptr);
    glslLamp->SetName("Lamp1");
    projector.Emitters()->AddEmitter(lamp);
    projector.Emitters()->Add();
    glsl.Emitters()->AddEmitter(glslLamp);
    glsl.Emitters()->Add();
    EXPECT_EQ(projector.Emitters()->Items(0)->GetDisplayName(), "[TexEmitter] Lamp1");
    EXPECT_EQ(projector.Emitters()->Items(1)->GetDisplayName(), "nil");
    EXPECT_EQ(glsl.Emitters()->Items(0)->GetDisplayName(), "[Emitter] Lamp1");
    EXPECT_EQ(glsl.Emitters()->Items(1)->GetDisplayName(), "nil");
    // Adding an emitter also tells it its projector, which its setters need in order to mark the
    // program for rebuilding.
    EXPECT_EQ(glslLamp->ProjectedTexturesObject(), &glsl);
    delete lamp;
    delete glslLamp;
    // The item stays with an empty emitter. This differs from the post shader holder, where an
    // item disappears together with its shader.
    EXPECT_EQ(projector.Emitters()->Items(0)->Emitter(), nullptr);
    EXPECT_EQ(glsl.Emitters()->Items(0)->Emitter(), nullptr);
}

// ---- GLSL program texts ----

TLines Lines(TStrings& strings)
{
    TLines lines;
    for (int i = 0; i < strings.Count(); ++i)
        lines.push_back(strings[i]);
    return lines;
}

// The start shared by all the vertex programs. Pe is the vertex in eye space, and the projection
// lines multiply their texture matrix by it, so those matrices have to start from eye space too.
const TLines kMainHead = {"void main(){", "vec4 P = gl_Vertex;", "gl_Position = gl_ModelViewProjectionMatrix * P;",
                          "vec4 Pe = gl_ModelViewMatrix * P;",
                          "gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;"};
const std::string kColour = "vec4 color = texture2D(TextureMap, gl_TexCoord[0].st).rgba;";
// Ends main with its closing brace on the same line, so nothing can be added after it. The factor
// 1.5 explains the colours expected from the rendered frames below.
const std::string kOut = "gl_FragColor = vec4(1.5*totlight * color.rgb, color.a);}";
// These variables appear only in programs with an emitter; without one the light is used directly.
const TLines kSums = {"vec3 projlight = vec3(0, 0, 0);", "vec3 projshadow = vec3(0, 0, 0);", "vec3 temp;",
                      "float dist;"};
const TLines kTotal = {"projlight = clamp(projlight,0.0,1.2);", "projshadow = clamp(projshadow,0.0,0.8);",
                       "vec3 totlight = 1.0-((( 1.0-projlight)*( 1.0-light)) +(projshadow*light)) ;"};

TLines Join(std::initializer_list<TLines> parts)
{
    TLines all;
    for (const TLines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct TProgramCase {
    const char* name;
    // Fills a projector for one case. The emitters are handed to the vector, which owns them,
    // because the projector's items merely refer to them.
    std::function<void(TGLSLProjectedTextures&, std::vector<std::unique_ptr<TGLSLTextureEmitter>>&)> setUp;
    TLines vertex;
    TLines fragment;
};

std::vector<TProgramCase> ProgramCases()
{
    using TEmitters = std::vector<std::unique_ptr<TGLSLTextureEmitter>>;
    // The returned pointer stays valid when the vector grows, as the vector moves the owning
    // pointers and not the emitters themselves.
    const auto add = [](TGLSLProjectedTextures& p, TEmitters& emitters) {
        emitters.push_back(std::make_unique<TGLSLTextureEmitter>(nullptr));
        p.Emitters()->AddEmitter(emitters.back().get());
        return emitters.back().get();
    };
    // In the first case the ambient colour goes into the text as constants with four decimals, so
    // 0.125 becomes 0.1250. The other cases leave it at its default of 0.5, except where a light
    // map takes its place.
    return {
        {"no emitter",
         [](TGLSLProjectedTextures& p, TEmitters&) { p.Ambient()->SetColor(0.25f, 0.5f, 0.125f, 1); },
         Join({kMainHead, {"}"}}),
         {"uniform sampler2D TextureMap;", "void main(){", kColour, "vec3 light = vec3(0.2500, 0.5000, 0.1250);",
          "vec3 totlight = light;", kOut}},
        {"light with quadratic attenuation",
         [=](TGLSLProjectedTextures& p, TEmitters& e) {
             TGLSLTextureEmitter* lamp = add(p, e);
             // Attenuation adds a uniform and the dist lines. The quadratic form needs just one
             // line more, dist *= dist, so half the range leaves 0.25 and not 0.5 of the light.
             lamp->SetUseAttenuation(true);
             lamp->SetUseQuadraticAttenuation(true);
         },
         Join({{"uniform mat4 TextureMatrix0;", "varying vec4 ProjTexCoords0;"},
               kMainHead,
               {"ProjTexCoords0 = TextureMatrix0 * Pe;", "}"}}),
         Join({{"uniform sampler2D TextureMap;", "uniform sampler2D ProjMap;", "varying vec4 ProjTexCoords0;",
                "uniform float Attenuation0;", "uniform float Brightness0;", "uniform vec3 Color0;", "void main(){",
                kColour, "vec3 light = vec3(0.5000, 0.5000, 0.5000);"},
               kSums,
               {"if (ProjTexCoords0.q<0.0){",
                "projlight+= (texture2DProj(ProjMap, ProjTexCoords0).rgb*Color0*Brightness0);",
                "dist = 1.0 - clamp((ProjTexCoords0.q/Attenuation0), 0.0, 1.0);", "dist *= dist;",
                "projlight *= dist;}"},
               kTotal,
               {kOut}})},
        {"shadow with reverse projection after an empty item",
         [=](TGLSLProjectedTextures& p, TEmitters& e) {
             // The empty item produces no code but still takes index 0. The emitter after it is
             // therefore number 1 in all its uniform and varying names, in both texts.
             p.Emitters()->Add();
             TGLSLTextureEmitter* shadow = add(p, e);
             shadow->SetStyle(ptsShadow);
             // Reverse projection drops the test for q < 0 and takes the distance through abs, so
             // both sides of the emitter are reached. Without the test there is no closing brace
             // to write either.
             shadow->SetAllowReverseProjection(true);
             shadow->SetUseAttenuation(true);
         },
         Join({{"uniform mat4 TextureMatrix1;", "varying vec4 ProjTexCoords1;"},
               kMainHead,
               {"ProjTexCoords1 = TextureMatrix1 * Pe;", "}"}}),
         Join({{"uniform sampler2D TextureMap;", "uniform sampler2D ProjMap;", "varying vec4 ProjTexCoords1;",
                "uniform float Attenuation1;", "uniform float Brightness1;", "uniform vec3 Color1;", "void main(){",
                kColour, "vec3 light = vec3(0.5000, 0.5000, 0.5000);"},
               kSums,
               {"projshadow+= (texture2DProj(ProjMap, ProjTexCoords1).rgb*Color1*Brightness1);",
                "dist = 1.0 - clamp(abs(ProjTexCoords1.q/Attenuation1), 0.0, 1.0);", "projshadow *= dist;"},
               kTotal,
               {kOut}})},
        {"light maps",
         [=](TGLSLProjectedTextures& p, TEmitters& e) {
             // The light now comes from a second texture in place of the ambient constant, so the
             // vertex program also passes on texture coordinate 1. No attenuation is asked for
             // here, hence neither its uniform nor the dist lines.
             p.SetUseLightmaps(true);
             add(p, e);
         },
         Join({{"uniform mat4 TextureMatrix0;", "varying vec4 ProjTexCoords0;"},
               kMainHead,
               {"gl_TexCoord[1] = gl_TextureMatrix[1] * gl_MultiTexCoord1;", "ProjTexCoords0 = TextureMatrix0 * Pe;",
                "}"}}),
         Join({{"uniform sampler2D TextureMap;", "uniform sampler2D LightMap;", "uniform sampler2D ProjMap;",
                "varying vec4 ProjTexCoords0;", "uniform float Brightness0;", "uniform vec3 Color0;", "void main(){",
                kColour, "vec3 light = texture2D(LightMap, gl_TexCoord[1].st).rgb;"},
               kSums,
               {"if (ProjTexCoords0.q<0.0){",
                "projlight+= (texture2DProj(ProjMap, ProjTexCoords0).rgb*Color0*Brightness0);}"},
               kTotal,
               {kOut}})},
    };
}

TEST(GLSLProjectedTextures, ProgramTextsLineByLine)
{
    for (const TProgramCase& c : ProgramCases()) {
        SCOPED_TRACE(c.name);
        TGLSLProjectedTextures p(nullptr);
        std::vector<std::unique_ptr<TGLSLTextureEmitter>> emitters;
        c.setUp(p, emitters);
        TStringList vertex, fragment;
        // Needs no GL context, so the texts can be checked without a driver; compiling them is
        // left to a later test.
        p.BuildProgramTexts(&vertex, &fragment);
        EXPECT_EQ(Lines(vertex), c.vertex);
        EXPECT_EQ(Lines(fragment), c.fragment);
        // The items are dropped while their emitters still exist; the vector would otherwise free
        // the emitters first, as it was declared after the projector.
        p.Emitters()->Clear();
    }
}

// ---- On Mesa ----

// A 2 × 2 texture of the colours, bottom row first, nearest filtering.
void Fill(TGLTexture* texture, std::initializer_list<TColor> colours)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    // One colour gives a single texel; the other calls pass four colours for a 2 × 2 image.
    const int side = colours.size() == 1 ? 1 : 2;
    bitmap.SetSize(side, side);
    int i = 0;
    for (TColor colour : colours) {
        // Bitmap rows count from the top while the list starts at the bottom, so y is turned over:
        // colour 0 lands at (0, 1) and colour 3 at (1, 0).
        const int x = i % side, y = side - 1 - i / side;
        bitmap.Canvas()->Brush()->SetColor(colour);
        // The right and bottom edges of a rectangle are not filled, so this paints exactly one
        // pixel.
        bitmap.Canvas()->FillRect(TRect{x, y, x + 1, y + 1});
        ++i;
    }
    // The image class has to be set first, since the cast on the next line assumes an image that
    // holds a picture.
    texture->SetImageClassName("TGLPersistentImage");
    static_cast<TGLPictureImage*>(texture->Image())->Picture()->Assign(&bitmap);
    // Nearest filtering keeps the texels' edges sharp, so a sample inside a quadrant has the pure
    // colour and no blend with its neighbours.
    texture->SetMinFilter(miNearest);
    texture->SetMagFilter(maNearest);
    texture->SetDisabled(false);
}

// A 4 × 4 plane at z = 0 under the projecting object, facing the scene's camera.
TGLPlane* AddPlane(test::TObjectsScene& s, TGLBaseSceneObject* parent, float grey, bool textured)
{
    auto* plane = s.Add<TGLPlane>("Plane", parent);
    plane->SetWidth(4);
    plane->SetHeight(4);
    // The diffuse colour is what the projected image is multiplied with; a grey of 0.5 shows as
    // 128 in the frame.
    plane->Material()->FrontProperties()->Diffuse()->SetColor(grey, grey, grey, 1);
    if (textured)
        Fill(plane->Material()->Texture(), {clWhite});
    return plane;
}

TEST(ProjectedTexturesFrame, ACheckerThrownOntoAPlaneInBothStyles)
{
    struct TCase {
        TGLProjectedTexturesStyle style;
        // Where the image is white, where it is black.
        int white, black;
        const char* golden;
    };
    // Original: the plane's grey (128) modulated by the image and added back; inverse: the image alone, doubled
    // against the grey: 2 × 0.5 × image.
    const TCase cases[] = {{ptsOriginal, 255, 128, "projected_checker_original"},
                           {ptsInverse, 255, 0, "projected_checker_inverse"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.golden);
        test::TObjectsScene s;
        auto* emitter = s.Add<TGLTextureEmitter>("Emitter");
        emitter->Position()->SetPoint(0, 0, 2);
        // The bottom row is black, white and the top row white, black. Opposite corners are equal,
        // while a mirrored or turned projection would swap the two colours.
        Fill(emitter->Material()->Texture(), {clBlack, clWhite, clWhite, clBlack});
        emitter->Material()->Texture()->SetTextureMode(tmModulate);
        emitter->Material()->FrontProperties()->Diffuse()->SetColor(1, 1, 1, 1);
        auto* projector = s.Add<TGLProjectedTextures>("Projector");
        projector->Style = c.style;
        projector->Emitters()->AddEmitter(emitter);
        AddPlane(s, projector, 0.5f, false);
        test::TRGBAImage image = s.Frame();
        // The emitter 2 above the plane with a 90° cone covers it exactly: one texel a quadrant.
        const int left = test::TObjectsScene::Column(-1), right = test::TObjectsScene::Column(1);
        // The plane reaches from -2 to 2, so the points at ±1 are the centres of its quadrants,
        // well away from the texel edges.
        const int top = test::TObjectsScene::Row(1), bottom = test::TObjectsScene::Row(-1);
        const test::TRGB bottomLeft = test::TObjectsScene::At(image, left, bottom);
        const test::TRGB topLeft = test::TObjectsScene::At(image, left, top);
        EXPECT_EQ(bottomLeft, test::TObjectsScene::At(image, right, top));
        EXPECT_EQ(topLeft, test::TObjectsScene::At(image, right, bottom));
        // At the lower left the image is black: the original style leaves the plane's own 128
        // there, while the inverse style multiplies it down to 0.
        EXPECT_EQ(bottomLeft, (test::TRGB{c.black, c.black, c.black}));
        EXPECT_EQ(topLeft, (test::TRGB{c.white, c.white, c.white}));
        EXPECT_EQ(test::TObjectsScene::At(image, 2, 2), (test::TRGB{0, 0, 0})) << "outside the plane";
        // The exact samples above cover four points; the stored picture, found next to this source
        // file, covers the rest of the frame.
        EXPECT_TRUE(test::MatchesGolden(
            image, (test::SourceFolder(__FILE__) / "fixtures" / (std::string(c.golden) + ".png")).string()));
    }
}

// A projecting object over a white-textured plane and one light emitter projecting white.
struct TGLSLScene {
    // The emitter is created but not yet given to the projector, so a test can look at the ambient
    // light alone or set the emitter up before adding it.
    TGLSLScene()
    {
        emitter = s.Add<TGLSLTextureEmitter>("Emitter");
        projector = s.Add<TGLSLProjectedTextures>("Projector");
        Fill(projector->Material()->Texture(), {clWhite});
        AddPlane(s, projector, 1, true);
    }
    // Renders a new frame on each call, so it also triggers a pending rebuild. One channel is
    // enough where surface and light are white or grey.
    int Red() { return test::TObjectsScene::At(frame = s.Frame(), 32, 32)[0]; }
    test::TObjectsScene s;
    TGLSLTextureEmitter* emitter;
    TGLSLProjectedTextures* projector;
    test::TRGBAImage frame;
};

TEST(GLSLProjectedTexturesFrame, AmbientAloneLightsTheChildAtOneAndAHalfTimesIt)
{
    TGLSLScene g;
    // 1.5 × 0.5 × 255 = 191.25, stored as 191.
    EXPECT_EQ(g.Red(), 191) << "1.5 × 0.5 × white";
    EXPECT_NE(g.projector->ShaderProgram(), nullptr);
    EXPECT_FALSE(g.projector->ShadersRebuildNeeded());
}

TEST(GLSLProjectedTexturesFrame, AttenuationFallsWithDepthOnThePositiveSideOnly)
{
    struct TCase {
        const char* name;
        float emitterZ, directionZ;
        bool quadratic, reverse;
        int red;
    };
    // No ambient: the output is 1.5 × the attenuated projection, the plane at the given depth along the emitter's
    // axis.
    const TCase cases[] = {
        {"depth 50", -50, 1, false, false, 191}, // 1.5 × 0.5
        {"quadratic", -50, 1, true, false, 96},  // 1.5 × 0.25
        {"beyond the range", -120, 1, false, false, 0},
        {"negative side", -50, -1, false, false, 0},
        {"negative side, reversed", -50, -1, false, true, 191},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TGLSLScene g;
        // With no ambient light the combining formula reduces to the projected light itself, so
        // red is 1.5 times the attenuated projection.
        g.projector->Ambient()->SetColor(0, 0, 0, 1);
        g.emitter->Position()->SetPoint(0, 0, c.emitterZ);
        g.emitter->Direction()->SetVector(0, 0, c.directionZ);
        // The range keeps its default, which the expected values put at 100: depth 50 leaves 1 -
        // 50 / 100 = 0.5, and depth 120 is clamped to no light at all. Squared, 0.5 becomes 0.25,
        // and 1.5 × 0.25 × 255 gives about 96.
        g.emitter->SetUseAttenuation(true);
        g.emitter->SetUseQuadraticAttenuation(c.quadratic);
        g.emitter->SetAllowReverseProjection(c.reverse);
        g.projector->Emitters()->AddEmitter(g.emitter);
        // A tolerance of one step, since the depth goes through matrices and a division before it
        // is rounded to a byte.
        EXPECT_NEAR(g.Red(), c.red, 1);
    }
}

TEST(GLSLProjectedTexturesFrame, AnEmitterShownAfterTheBuildRebuildsTheProgram)
{
    TGLSLScene g;
    g.projector->Ambient()->SetColor(0, 0, 0, 1);
    g.emitter->Position()->SetPoint(0, 0, -50);
    // Hidden before the first frame, so the program is built without any code for this emitter and
    // showing it later cannot work by a uniform alone.
    g.emitter->SetVisible(false);
    g.projector->Emitters()->AddEmitter(g.emitter);
    EXPECT_EQ(g.Red(), 0) << "built without the hidden emitter";
    const TGLProgramHandle* first = g.projector->ShaderProgram();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g.Red(), 0);
    EXPECT_EQ(g.projector->ShaderProgram(), first) << "no change, no rebuild";
    g.emitter->SetVisible(true);
    // The colour shows the rebuild, not the pointer: a new program object may be allocated at the
    // address of the old one.
    EXPECT_EQ(g.Red(), 255) << "1.5 × the full projection, clamped";
    EXPECT_NE(g.projector->ShaderProgram(), nullptr);
}

class GLSLProjectedTexturesGL : public test::TGLFixture {};

TEST_F(GLSLProjectedTexturesGL, EveryGeneratedProgramCompilesAndAFailingBuildIsTriedOncePerChange)
{
    for (const TProgramCase& c : ProgramCases()) {
        SCOPED_TRACE(c.name);
        TGLSLProjectedTextures p(nullptr);
        std::vector<std::unique_ptr<TGLSLTextureEmitter>> emitters;
        c.setUp(p, emitters);
        TRenderContextInfo rci;
        // ErrorOf gives "(no error)" when nothing is thrown. A text the GLSL compiler refuses
        // would appear here as its message.
        EXPECT_EQ(ErrorOf([&] { p.DoRender(rci, true, true); }), "(no error)");
        EXPECT_NE(p.ShaderProgram(), nullptr);
        p.Emitters()->Clear();
    }

    TGLSLProjectedTextures p(nullptr);
    // The ambient colour is written into the program text, and a NaN does not come out as a valid
    // GLSL number, so the build must fail.
    p.Ambient()->SetColor(std::numeric_limits<float>::quiet_NaN(), 0, 0, 1);
    TRenderContextInfo rci;
    EXPECT_NE(ErrorOf([&] { p.DoRender(rci, true, true); }), "(no error)");
    EXPECT_EQ(p.ShaderProgram(), nullptr);
    // The failed attempt also clears the mark for rebuilding. Otherwise each frame would compile
    // the same text and raise the same error again.
    EXPECT_EQ(ErrorOf([&] { p.DoRender(rci, true, true); }), "(no error)") << "not retried without a change";
    // Light maps are already off; the setter marks the program even when the value stays the same.
    p.SetUseLightmaps(false);
    EXPECT_NE(ErrorOf([&] { p.DoRender(rci, true, true); }), "(no error)") << "a change tries again";
    p.Ambient()->SetColor(0.5f, 0.5f, 0.5f, 1);
    // A colour that is part of the text takes effect only through a new build, which this call
    // asks for.
    p.StructureChanged();
    EXPECT_EQ(ErrorOf([&] { p.DoRender(rci, true, true); }), "(no error)");
    EXPECT_NE(p.ShaderProgram(), nullptr);
}

TEST_F(GLSLProjectedTexturesGL, WritersAndStructureChangesMarkTheProgramForRebuilding)
{
    TGLSLProjectedTextures p(nullptr);
    TGLSLTextureEmitter lamp(nullptr);
    p.Emitters()->AddEmitter(&lamp);
    TRenderContextInfo rci;
    // Each entry is one change that alters the generated text. The last adds an item without an
    // emitter, which counts too, because it takes an index.
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { lamp.SetStyle(ptsShadow); }, [&] { lamp.SetUseAttenuation(true); },
             [&] { lamp.SetUseQuadraticAttenuation(true); }, [&] { lamp.SetAllowReverseProjection(true); },
             [&] { p.SetUseLightmaps(true); }, [&] { p.StructureChanged(); },
             [&] { p.Emitters()->AddEmitter(nullptr); }}) {
        // Rendering first builds the program and clears the mark, so the mark found after the
        // change can only come from that change.
        p.DoRender(rci, true, true);
        EXPECT_FALSE(p.ShadersRebuildNeeded());
        p.ClearStructureChanged();
        change();
        EXPECT_TRUE(p.ShadersRebuildNeeded());
    }
    // Brightness, colour and the cone are read at every rendering: no rebuild.
    p.DoRender(rci, true, true);
    // These reach the program as the uniforms Brightness0, Color0 and TextureMatrix0, so new
    // values need no new text.
    lamp.Brightness = 3;
    lamp.Color()->SetColor(1, 0, 0, 1);
    lamp.FOV = 20;
    EXPECT_FALSE(p.ShadersRebuildNeeded());
    p.Emitters()->Clear();
}

TEST(ProjectedTexturesStreams, ChangedValuesRoundTrip)
{
    test::TObjectsScene s;
    auto* emitter = s.Add<TGLTextureEmitter>("Lamp");
    // The values here and below differ from the defaults, so they have to be written to the stream
    // and read back to pass.
    emitter->FOVy = 45;
    emitter->Aspect = 2;
    auto* projector = s.Add<TGLProjectedTextures>("Projector");
    projector->Style = ptsInverse;
    projector->Emitters()->AddEmitter(emitter);
    auto* glslEmitter = s.Add<TGLSLTextureEmitter>("Spot");
    glslEmitter->FOV = 30;
    glslEmitter->Aspect = 1.5f;
    glslEmitter->SetStyle(ptsShadow);
    glslEmitter->Attenuation = 40;
    glslEmitter->Brightness = 2;
    glslEmitter->Color()->SetColor(1, 0.5f, 0, 1);
    glslEmitter->SetUseAttenuation(true);
    glslEmitter->SetUseQuadraticAttenuation(true);
    glslEmitter->SetAllowReverseProjection(true);
    glslEmitter->Position()->SetPoint(1, 2, 3);
    auto* glsl = s.Add<TGLSLProjectedTextures>("GLSL");
    glsl->Emitters()->AddEmitter(glslEmitter);
    glsl->Ambient()->SetColor(0.25f, 0.5f, 0.75f, 1);
    glsl->SetUseLightmaps(true);

    const std::string text = s.StoredText();
    EXPECT_NE(text.find("Style = ptsInverse"), std::string::npos) << text;
    // An item stores its emitter by name, which is why the emitters need names and belong to the
    // same scene.
    EXPECT_NE(text.find("Emitter = Lamp"), std::string::npos) << text;
    EXPECT_NE(text.find("Emitter = Spot"), std::string::npos) << text;
    auto* copy = s.RoundTrip<TGLProjectedTextures>("Projector");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Style, ptsInverse);
    ASSERT_EQ(copy->Emitters()->Count(), 1);
    auto* copyLamp = dynamic_cast<TGLTextureEmitter*>(s.copy->FindSceneObject("Lamp"));
    ASSERT_NE(copyLamp, nullptr);
    // The reference must lead to the emitter of the loaded scene, not to the original one that is
    // still alive beside it.
    EXPECT_EQ(copy->Emitters()->Items(0)->Emitter(), copyLamp);
    EXPECT_EQ(copyLamp->FOVy, 45);
    EXPECT_EQ(copyLamp->Aspect, 2);

    auto* copyGlsl = dynamic_cast<TGLSLProjectedTextures*>(s.copy->FindSceneObject("GLSL"));
    auto* copySpot = dynamic_cast<TGLSLTextureEmitter*>(s.copy->FindSceneObject("Spot"));
    ASSERT_NE(copyGlsl, nullptr);
    ASSERT_NE(copySpot, nullptr);
    ASSERT_EQ(copyGlsl->Emitters()->Count(), 1);
    EXPECT_EQ(copyGlsl->Emitters()->Items(0)->Emitter(), copySpot);
    EXPECT_TRUE(copyGlsl->UseLightmaps());
    EXPECT_EQ(copyGlsl->Ambient()->Color(), (TColorVector{0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(copySpot->FOV, 30);
    EXPECT_EQ(copySpot->Aspect, 1.5f);
    EXPECT_EQ(copySpot->Style(), ptsShadow);
    EXPECT_EQ(copySpot->Attenuation, 40);
    EXPECT_EQ(copySpot->Brightness, 2);
    EXPECT_EQ(copySpot->Color()->Color(), (TColorVector{1, 0.5f, 0, 1}));
    EXPECT_TRUE(copySpot->UseAttenuation() && copySpot->UseQuadraticAttenuation() &&
                copySpot->AllowReverseProjection());
    // The fourth component is 1, as for a point; a direction would have 0.
    EXPECT_EQ(copySpot->Position()->AsVector(), (TVector{1, 2, 3, 1}));
}

} // namespace
} // namespace vx
