// The plane, sprite, point cloud, cube and sphere: their settings and what they store, the GL calls they make
// (through the recording stand-in), their ray casts and silhouettes, and pictures of a few of them.
#include "engine/base/OpenGL1x.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "support/ErrorText.h"
#include "support/GLStub.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TGLStub;
using test::TObjectsScene;
using test::TRGB;

// The calls of the log from the first glBegin on, without texture coordinates.
std::vector<std::string> Vertices(const TGLStub& stub, const std::string& prefix = "glVertex")
{
    // The order of the log is kept, so an index into the result is also the order in which the
    // calls were made.
    std::vector<std::string> result;
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test. The default prefix therefore takes in glVertex2f, glVertex3f and glVertex3fv
    // alike.
    for (const std::string& call : stub.Calls())
        if (call.rfind(prefix, 0) == 0)
            result.push_back(call);
    return result;
}

// The bytes of a binary property in a stored text form: the hex digits between "Name = {" and "}".
std::string BinaryProperty(const std::string& text, const std::string& name)
{
    // An absent property gives an empty string, so comparing the result with the expected digits
    // fails plainly when nothing was stored.
    const size_t at = text.find(name + " = {");
    if (at == std::string::npos)
        return "";
    const size_t end = text.find('}', at);
    std::string hex;
    // The 4 is the length of " = {". For CubeSize, with 8 letters, reading starts 12 characters
    // after the match. Blanks and line breaks between the digits are dropped, so the layout of the
    // text does not matter. The cast is needed because isxdigit is undefined for negative char
    // values.
    for (size_t i = at + name.size() + 4; i < end; ++i)
        if (std::isxdigit(static_cast<unsigned char>(text[i])))
            hex += text[i];
    return hex;
}

// Gives the floats' bytes in memory order as upper-case digits, the form BinaryProperty is
// compared with. On a little-endian machine 2.0f, whose bits are 40000000, becomes 00000040, and
// 1.0f becomes 0000803F.
std::string Hex(std::initializer_list<float> values)
{
    std::string hex;
    for (float value : values) {
        unsigned char bytes[4];
        std::memcpy(bytes, &value, 4);
        for (unsigned char b : bytes) {
            // Two digits and the terminating zero; the 02 in the format keeps the leading zero of
            // small bytes, without which the digits of neighbouring bytes would run together.
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", b);
            hex += digits;
        }
    }
    return hex;
}

// ---- Plane ----

TEST(Plane, SettersAssignAndExtent)
{
    // The objects under test are created with this component as their owner, and the tests hold
    // only plain pointers to them without deleting them.
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* plane = new TGLPlane(owner.get());
    EXPECT_EQ(plane->Style(), (TPlaneStyles{psSingleQuad, psTileTexture}));
    EXPECT_TRUE(plane->ObjectStyle().Contains(osDirectDraw));
    // The scope is limited to 1 from above, while 0.25 below passes unchanged.
    plane->SetXScope(1.5f);
    EXPECT_EQ(plane->XScope(), 1.0f);
    plane->SetYScope(0.25f);
    EXPECT_EQ(plane->YScope(), 0.25f);
    // A negative width is kept as it was given, but the extent is half its absolute value: |-4| /
    // 2 = 2 across, 2 / 2 = 1 up, and no thickness.
    plane->SetWidth(-4);
    plane->SetHeight(2);
    EXPECT_EQ(plane->AxisAlignedDimensionsUnscaled(), (TVector{2, 1, 0, 0}));
    plane->SetXTiles(3);
    auto* other = new TGLPlane(owner.get());
    other->Assign(plane);
    EXPECT_EQ(other->Width(), -4.0f);
    EXPECT_EQ(other->Height(), 2.0f);
    EXPECT_EQ(other->XTiles(), 1u) << "only the size is copied";
    EXPECT_EQ(other->YScope(), 1.0f);
}

TEST(Plane, StripsOfTheTiledStyle)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* plane = new TGLPlane(owner.get());
    // Clearing the style removes psSingleQuad as well as psTileTexture, both set by default, so
    // BuildList has to go through the tiles.
    plane->SetStyle({});
    plane->SetXTiles(2);
    plane->SetYTiles(3);
    plane->SetWidth(2);
    plane->SetHeight(3);
    TGLStub stub;
    // The checks look for glTexCoord2f, so texture coordinates have to be mapped to the main unit
    // before the list is built.
    xglMapTexCoordToMain();
    TRenderContextInfo rci;
    plane->BuildList(rci);
    // One strip per row of tiles: 3 rows give 3 strips. A strip over 2 columns has 3 column
    // positions with an upper and a lower vertex each, so 6 vertices, and 18 for the plane.
    EXPECT_EQ(stub.Count("glBegin"), 3);
    EXPECT_EQ(stub.Count("glBegin"), stub.Count("glEnd"));
    const std::vector<std::string> vertices = Vertices(stub);
    // An assertion rather than an expectation, since the indexing below would read out of range
    // with fewer vertices.
    ASSERT_EQ(vertices.size(), 18u);
    // First strip: rows y = -0.5 over y = -1.5, columns x = -1, 0, 1; texture t from 0 to 1/3 (scope 1 without
    // tiling: range 0..1).
    EXPECT_EQ(vertices[0], TGLStub::Call("glVertex2f", -1.0f, -0.5f));
    // Within a strip the upper and the lower vertex of a column follow each other, so index 1 lies
    // below index 0 and index 5 ends the first strip at the right edge.
    EXPECT_EQ(vertices[1], TGLStub::Call("glVertex2f", -1.0f, -1.5f));
    EXPECT_EQ(vertices[5], TGLStub::Call("glVertex2f", 1.0f, -1.5f));
    // The last vertex belongs to the third strip, between y = 0.5 and y = 1.5, and is the lower
    // one at the right edge.
    EXPECT_EQ(vertices[17], TGLStub::Call("glVertex2f", 1.0f, 0.5f));
    EXPECT_EQ(stub.Count("glTexCoord2f"), 18);

    // No tiles: nothing to draw and no division by zero.
    plane->SetYTiles(0);
    // The log keeps growing until it is cleared; without this the three strips from before would
    // still be counted.
    stub.Clear();
    plane->BuildList(rci);
    EXPECT_EQ(stub.Count("glBegin"), 0);
}

// The default style draws one quad however many tiles are set: the tile count only stretches the
// texture range.
TEST(Plane, SingleQuadTextureRanges)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* plane = new TGLPlane(owner.get());
    plane->SetXTiles(2);
    plane->SetXOffset(0.5f);
    // Turning depth writes off must also turn them on again after the quad, hence the glDepthMask
    // pair around the drawing in the expected log.
    plane->SetNoZWrite(true);
    TGLStub stub;
    xglMapTexCoordToMain();
    TRenderContextInfo rci;
    plane->BuildList(rci);
    // u from 0.5 to 2·1 + 0.5, v from 0 to 1; the first corner (w, h) takes the end of both.
    const std::vector<std::string> expected = {TGLStub::Call("glNormal3f", 0.0f, 0.0f, 1.0f),
                                               TGLStub::Call("glDepthMask", 0),
                                               TGLStub::Call("glBegin", GL_QUADS),
                                               TGLStub::Call("glTexCoord2f", 2.5f, 1.0f),
                                               TGLStub::Call("glVertex2f", 0.5f, 0.5f),
                                               TGLStub::Call("glTexCoord2f", 0.5f, 1.0f),
                                               TGLStub::Call("glVertex2f", -0.5f, 0.5f),
                                               TGLStub::Call("glTexCoord2f", 0.5f, 0.0f),
                                               TGLStub::Call("glVertex2f", -0.5f, -0.5f),
                                               TGLStub::Call("glTexCoord2f", 2.5f, 0.0f),
                                               TGLStub::Call("glVertex2f", 0.5f, -0.5f),
                                               TGLStub::Call("glEnd"),
                                               TGLStub::Call("glDepthMask", 1)};
    // The whole log is compared, so an extra call or a changed order fails as well as a wrong
    // value. The corners stay at ±0.5 because the size is left at its default of 1 × 1.
    EXPECT_EQ(stub.Calls(), expected);
}

TEST(Plane, RayCastFromBothSidesPointDistanceAndSilhouette)
{
    TObjectsScene s;
    auto* plane = s.Add<TGLPlane>("Plane");
    plane->SetWidth(2);
    plane->SetHeight(2);
    // Moving the plane off the origin separates world from local coordinates: the ray hits below
    // must report z = 1, whereas the silhouette's corner stays at z = 0.
    plane->Position()->SetPoint(0, 0, 1);
    TVector hit{};
    TVector normal{};
    ASSERT_TRUE(plane->RayCastIntersect({0.5f, 0.5f, 5, 1}, {0, 0, -1, 0}, &hit, &normal));
    EXPECT_EQ(hit, (TVector{0.5f, 0.5f, 1, 1}));
    EXPECT_EQ(normal, (TVector{0, 0, 1, 0}));
    // Hit from behind, the plane reports its normal turned towards the start of the ray, -Z
    // instead of +Z.
    ASSERT_TRUE(plane->RayCastIntersect({-0.5f, 0, -3, 1}, {0, 0, 1, 0}, &hit, &normal));
    EXPECT_EQ(hit, (TVector{-0.5f, 0, 1, 1}));
    EXPECT_EQ(normal, (TVector{0, 0, -1, 0}));
    EXPECT_FALSE(plane->RayCastIntersect({0, 0, 5, 1}, {0, 0, 1, 0})) << "pointing away";
    // The plane reaches 1 to either side, so the ray at x = 1.5 crosses its infinite extension but
    // not the rectangle.
    EXPECT_FALSE(plane->RayCastIntersect({1.5f, 0, 5, 1}, {0, 0, -1, 0})) << "beside the rectangle";
    // The distance is signed along the normal and ignores the rectangle's edges: from z = 4 it is
    // 4 - 1 = 3, from z = -1 it is -1 - 1 = -2, although x = y = 3 lies outside the rectangle.
    EXPECT_EQ(plane->PointDistance({3, 3, 4, 1}), 3.0f);
    EXPECT_EQ(plane->PointDistance({3, 3, -1, 1}), -2.0f);

    TGLSilhouetteParameters params{};
    params.SeenFrom = {0, 0, 5};
    params.CappingRequired = true;
    // The caller owns the silhouette it gets back, so it goes straight into a unique_ptr; the
    // reset further down frees the first one.
    std::unique_ptr<TGLSilhouette> silhouette(plane->GenerateSilhouette(params));
    EXPECT_EQ(silhouette->Vertices()->Count(), 4);
    EXPECT_EQ(silhouette->Vertices()->Items(1), (TVector{1, -1, 0, 1}));
    // Indices come in pairs, one pair per edge: 4 edges give 8. The cap is two triangles, so 6
    // indices.
    EXPECT_EQ(silhouette->Indices()->Count(), 8);
    EXPECT_EQ(silhouette->CapIndices()->Count(), 6);
    params.CappingRequired = false;
    silhouette.reset(plane->GenerateSilhouette(params));
    EXPECT_EQ(silhouette->CapIndices()->Count(), 0);
}

TEST(Plane, ScreenRectNeedsTheCurrentBuffer)
{
    TObjectsScene s;
    auto* plane = s.Add<TGLPlane>("Plane");
    plane->SetWidth(2);
    plane->SetHeight(2);
    // With no current buffer there is nothing to project through, and the result is an empty
    // rectangle instead of an error.
    EXPECT_EQ(plane->ScreenRect(), TGLRect{});
    // The frame is drawn first so that the buffer has a rendering context and the camera's view to
    // project with.
    s.Frame();
    s.scene->SetCurrentBuffer(s.viewer->Buffer());
    s.viewer->Buffer()->RenderingContext()->Activate();
    const TGLRect rect = plane->ScreenRect();
    // The context and the current buffer are released in the reverse order of their setting,
    // before the checks, so neither stays set when the scene is torn down.
    s.viewer->Buffer()->RenderingContext()->Deactivate();
    s.scene->SetCurrentBuffer(nullptr);
    // (±1, ±1) at distance 10: 32 ± 32 × near / 5 pixels from the centre, in window coordinates (y up).
    const float offset = 32 * TObjectsScene::kNear / 5;
    EXPECT_NEAR(rect.Left, 32 - offset, 1);
    EXPECT_NEAR(rect.Right, 32 + offset, 1);
    // With y counted upwards, Top holds the smaller y and Bottom the larger. Code that expects Top
    // above Bottom on the screen would have them exchanged.
    EXPECT_NEAR(rect.Top, 32 - offset, 1);
    EXPECT_NEAR(rect.Bottom, 32 + offset, 1);
}

TEST(Plane, StoredForm)
{
    TObjectsScene s;
    auto* plane = s.Add<TGLPlane>("Plane");
    // The scope ends at its limit of 1, which is also the default, so the property must still be
    // missing from the text.
    plane->SetXScope(1.5f);
    std::string text = s.StoredText();
    EXPECT_EQ(text.find("XScope"), std::string::npos) << text;
    EXPECT_EQ(text.find("Style"), std::string::npos) << text;
    EXPECT_EQ(text.find("XTiles"), std::string::npos) << text;
    // The width is written even at its default of 1, unlike the scope, style and tile count
    // checked above.
    EXPECT_NE(text.find("Width = 1"), std::string::npos) << text;
    // From here on the values differ from the defaults, and the paired properties differ from each
    // other, so a property that is skipped or read into its neighbour shows after the round trip.
    plane->SetWidth(3);
    plane->SetHeight(4);
    plane->SetXOffset(0.25f);
    plane->SetYOffset(0.5f);
    plane->SetXScope(0.5f);
    plane->SetYScope(0.75f);
    plane->SetXTiles(2);
    plane->SetYTiles(5);
    plane->SetStyle({psTileTexture});
    plane->SetNoZWrite(true);
    auto* read = s.RoundTrip<TGLPlane>("Plane");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Width(), 3.0f);
    EXPECT_EQ(read->Height(), 4.0f);
    EXPECT_EQ(read->XOffset(), 0.25f);
    EXPECT_EQ(read->YOffset(), 0.5f);
    EXPECT_EQ(read->XScope(), 0.5f);
    EXPECT_EQ(read->YScope(), 0.75f);
    EXPECT_EQ(read->XTiles(), 2u);
    EXPECT_EQ(read->YTiles(), 5u);
    EXPECT_EQ(read->Style(), TPlaneStyles{psTileTexture});
    EXPECT_TRUE(read->NoZWrite());
}

// ---- Sprite ----

TEST(Sprite, SettersAndAssign)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* sprite = new TGLSprite(owner.get());
    EXPECT_EQ(sprite->ObjectStyle(), (TGLObjectStyles{osDirectDraw, osNoVisibilityCulling}));
    // Alpha is held within 0 to 1: 1.5 becomes 1 and -1 becomes 0.
    sprite->SetAlphaChannel(1.5f);
    EXPECT_EQ(sprite->AlphaChannel(), 1.0f);
    sprite->SetAlphaChannel(-1);
    EXPECT_EQ(sprite->AlphaChannel(), 0.0f);
    sprite->SetSize(4, 2);
    // A sprite turns to face the viewer, so its extent in depth cannot be zero: z takes half the
    // width, 4 / 2 = 2, just as x does.
    EXPECT_EQ(sprite->AxisAlignedDimensionsUnscaled(), (TVector{2, 1, 2, 0}));
    sprite->SetRotation(30);
    sprite->SetNoZWrite(true);
    sprite->SetMirrorU(true);
    auto* other = new TGLSprite(owner.get());
    other->Assign(sprite);
    EXPECT_EQ(other->Width(), 4.0f);
    EXPECT_EQ(other->Height(), 2.0f);
    EXPECT_EQ(other->Rotation(), 30.0f);
    // The source was left at 0, so this value shows that alpha was copied and is not the 1 a fully
    // opaque sprite would have.
    EXPECT_EQ(other->AlphaChannel(), 0.0f);
    EXPECT_TRUE(other->NoZWrite());
    EXPECT_FALSE(other->MirrorU()) << "mirror flags are not copied";
}

TEST(Sprite, FacesTheViewerAndMirrorsTheCorners)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* sprite = new TGLSprite(owner.get());
    sprite->SetSize(2, 4);
    sprite->SetMirrorU(true);
    sprite->SetMirrorV(true);
    TGLStub stub;
    xglMapTexCoordToMain();
    TRenderContextInfo rci;
    sprite->BuildList(rci);
    // The stub's matrix reads back zeros: corners at the origin, texture corners exchanged diagonally.
    std::vector<std::string> texture = Vertices(stub, "glTexCoord2f");
    // The positions say nothing here, so only the texture coordinates are compared. With both
    // mirrors on, the first corner takes (0, 0), where an unmirrored quad such as the plane's
    // starts with the end of both ranges.
    const std::vector<std::string> expected = {
        TGLStub::Call("glTexCoord2f", 0.0f, 0.0f), TGLStub::Call("glTexCoord2f", 1.0f, 0.0f),
        TGLStub::Call("glTexCoord2f", 1.0f, 1.0f), TGLStub::Call("glTexCoord2f", 0.0f, 1.0f)};
    EXPECT_EQ(texture, expected);
    // An angle of 0 makes no rotation call; setting 90 below adds exactly one.
    EXPECT_EQ(stub.Count("glRotatef"), 0);
    sprite->SetRotation(90);
    stub.Clear();
    sprite->BuildList(rci);
    EXPECT_EQ(stub.Count("glRotatef"), 1);
    // Whatever the sprite pushes on the matrix stack it must pop, or the objects drawn after it
    // would inherit its transformation.
    EXPECT_EQ(stub.Count("glPushMatrix"), stub.Count("glPopMatrix"));
}

// ---- Point parameters and points ----

TEST(Points, ConstructionSettersAndAssign)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* points = new TGLPoints(owner.get());
    EXPECT_EQ(points->ObjectStyle(), (TGLObjectStyles{osDirectDraw, osNoVisibilityCulling}));
    // A new cloud already holds one point at the origin, which the counts in the tests below
    // include unless they clear it first.
    ASSERT_EQ(points->Positions()->Count(), 1);
    EXPECT_EQ(points->Positions()->Items(0), (TAffineVector{0, 0, 0}));
    EXPECT_EQ(points->Colors()->Count(), 0);
    TGLPointParameters* params = points->PointParameters();
    EXPECT_EQ(params->MaxSize(), 128.0f);
    EXPECT_EQ(params->DistanceAttenuation()->AsVector(), (TVector{1, 0, 0, 0}));
    params->SetMinSize(-2);
    EXPECT_EQ(params->MinSize(), 0.0f);
    // A static cloud gives up direct drawing, and clearing the setting brings it back; the style
    // flag follows the property in both directions.
    points->SetStatic(true);
    EXPECT_FALSE(points->ObjectStyle().Contains(osDirectDraw));
    points->SetStatic(false);
    EXPECT_TRUE(points->ObjectStyle().Contains(osDirectDraw));

    points->SetSize(3);
    points->SetStyle(psRound);
    points->Positions()->Add(TAffineVector{1, 2, 3});
    points->Colors()->Add(TVector{1, 0, 0, 1});
    params->SetEnabled(true);
    params->SetMaxSize(64);
    auto* other = new TGLPoints(owner.get());
    other->Assign(points);
    EXPECT_EQ(other->Size(), 3.0f);
    EXPECT_EQ(other->Style(), psRound);
    // Two positions: the default one at the origin and the one added above.
    EXPECT_EQ(other->Positions()->Count(), 2);
    EXPECT_EQ(other->Colors()->Count(), 1);
    // The parameters are assigned on their own here. Enabled was switched on in the source
    // beforehand, so finding it off in the copy shows that this setting is left out.
    other->PointParameters()->Assign(params);
    EXPECT_EQ(other->PointParameters()->MaxSize(), 64.0f);
    EXPECT_FALSE(other->PointParameters()->Enabled()) << "Enabled is not copied";
}

TEST(Points, ColoursLimitTheCountAndParametersAreReset)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* points = new TGLPoints(owner.get());
    // Starts at 1 because the point at the origin is already there: nine more make ten.
    for (int i = 1; i < 10; ++i)
        points->Positions()->Add(TAffineVector{float(i), 0, 0});
    for (int i = 0; i < 4; ++i)
        points->Colors()->Add(TVector{1, 1, 1, 1});
    points->PointParameters()->SetEnabled(true);
    points->PointParameters()->SetMinSize(2);
    TGLStub stub;
    // Announces the two extensions that the point parameter and array lock calls belong to. The
    // log is cleared afterwards so that only what BuildList does remains in it.
    stub.ReadDriver("2.1", "GL_ARB_point_parameters GL_EXT_compiled_vertex_array");
    stub.Clear();
    TRenderContextInfo rci;
    points->BuildList(rci);
    // Ten positions but four colours: with a colour array in use, the shorter list sets the number
    // of points, so no colour is read past the end of its list.
    EXPECT_THAT(stub.Calls(), testing::Contains(TGLStub::Call("glDrawArrays", GL_POINTS, 0, 4)));
    EXPECT_THAT(stub.Calls(), testing::Contains(TGLStub::Call("glEnableClientState", GL_COLOR_ARRAY)));
    EXPECT_THAT(stub.Calls(), testing::Contains(TGLStub::Call("glDisableClientState", GL_COLOR_ARRAY)));
    EXPECT_EQ(stub.Count("glLockArraysEXT"), 0) << "not above 64 points";
    // Applied, then reset to (0, 128, 1).
    const std::vector<std::string> sizes = Vertices(stub, "glPointParameterfARB");
    // The first three calls carry this cloud's settings and the last three put the defaults back,
    // so points drawn later by other objects are not affected by the minimum of 2.
    const std::vector<std::string> expected = {
        TGLStub::Call("glPointParameterfARB", GL_POINT_SIZE_MIN_ARB, 2.0f),
        TGLStub::Call("glPointParameterfARB", GL_POINT_SIZE_MAX_ARB, 128.0f),
        TGLStub::Call("glPointParameterfARB", GL_POINT_FADE_THRESHOLD_SIZE_ARB, 1.0f),
        TGLStub::Call("glPointParameterfARB", GL_POINT_SIZE_MIN_ARB, 0.0f),
        TGLStub::Call("glPointParameterfARB", GL_POINT_SIZE_MAX_ARB, 128.0f),
        TGLStub::Call("glPointParameterfARB", GL_POINT_FADE_THRESHOLD_SIZE_ARB, 1.0f)};
    EXPECT_EQ(sizes, expected);
    // The alpha test function is put back as the very last call.
    EXPECT_EQ(stub.Calls().back(), TGLStub::Call("glAlphaFunc", GL_GREATER, 0.0f));

    // One colour: no array; above 64 points the arrays are locked.
    points->Colors()->Clear();
    points->Colors()->Add(TVector{0, 1, 0, 1});
    // Sixty more points on top of ten make 70, past the limit of 64 from which locking the arrays
    // is worth a call.
    for (int i = 0; i < 60; ++i)
        points->Positions()->Add(TAffineVector{0, float(i), 0});
    stub.Clear();
    points->BuildList(rci);
    // A single colour applies to the whole cloud through one glColor4fv and does not limit the
    // number of points: all 70 are locked.
    EXPECT_EQ(stub.Count("glColor4fv"), 1);
    EXPECT_THAT(stub.Calls(), testing::Not(testing::Contains(TGLStub::Call("glEnableClientState", GL_COLOR_ARRAY))));
    EXPECT_THAT(stub.Calls(), testing::Contains(TGLStub::Call("glLockArraysEXT", 0, 70)));
    EXPECT_EQ(stub.Count("glUnlockArraysEXT"), 1);

    points->Positions()->Clear();
    stub.Clear();
    points->BuildList(rci);
    // An empty cloud leaves before touching any state, so there is nothing to restore either.
    EXPECT_TRUE(stub.Calls().empty());
}

TEST(Points, StylesSetTheirBlending)
{
    struct TCase {
        TGLPointStyle style;
        std::vector<std::string> calls;
    };
    // Each entry lists the exact calls between setting the point size and drawing, in order. Round
    // points are cut out by an alpha test at 0.5 without blending; smooth ones keep every fragment
    // whose alpha is not 0 and blend it.
    const std::vector<TCase> cases = {
        {psSquare, {TGLStub::Call("glDisable", GL_BLEND)}},
        {psRound,
         {TGLStub::Call("glEnable", GL_POINT_SMOOTH), TGLStub::Call("glEnable", GL_ALPHA_TEST),
          TGLStub::Call("glAlphaFunc", GL_GREATER, 0.5f), TGLStub::Call("glDisable", GL_BLEND)}},
        {psSmooth,
         {TGLStub::Call("glEnable", GL_POINT_SMOOTH), TGLStub::Call("glEnable", GL_ALPHA_TEST),
          TGLStub::Call("glAlphaFunc", GL_NOTEQUAL, 0.0f), TGLStub::Call("glEnable", GL_BLEND),
          TGLStub::Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)}},
        {psSmoothAdditive,
         {TGLStub::Call("glEnable", GL_POINT_SMOOTH), TGLStub::Call("glEnable", GL_ALPHA_TEST),
          TGLStub::Call("glAlphaFunc", GL_NOTEQUAL, 0.0f), TGLStub::Call("glEnable", GL_BLEND),
          TGLStub::Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE)}},
        {psSquareAdditive, {TGLStub::Call("glEnable", GL_BLEND), TGLStub::Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE)}},
    };
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* points = new TGLPoints(owner.get());
    TGLStub stub;
    TRenderContextInfo rci;
    for (const TCase& c : cases) {
        points->SetStyle(c.style);
        stub.Clear();
        points->BuildList(rci);
        const auto& calls = stub.Calls();
        auto first = std::find(calls.begin(), calls.end(), TGLStub::Call("glPointSize", 1.0f));
        // The range below starts one past this call, which would be invalid if the call were not
        // found.
        ASSERT_NE(first, calls.end());
        // Cuts out the calls after glPointSize and before the draw call. The text is that of
        // GL_POINTS, which is 0, with first index 0 and one point, the default one.
        std::vector<std::string> between(first + 1, std::find(first, calls.end(), "glDrawArrays(0, 0, 1)"));
        EXPECT_EQ(between, c.calls) << c.style;
    }
}

TEST(Points, StoredFormAndPointParams)
{
    TObjectsScene s;
    auto* points = s.Add<TGLPoints>("Points");
    std::string text = s.StoredText();
    // Looks for the binary property by its short name; the longer word PointParameters does not
    // contain it, so other properties of that object would not trip this check.
    EXPECT_EQ(text.find("PointParams"), std::string::npos) << text;
    EXPECT_EQ(text.find("Size ="), std::string::npos) << text;
    points->SetSize(4);
    points->SetStyle(psSmooth);
    points->SetNoZWrite(true);
    points->SetStatic(true);
    points->PointParameters()->SetEnabled(true);
    points->PointParameters()->SetMinSize(2);
    points->PointParameters()->SetMaxSize(64);
    points->PointParameters()->SetFadeTresholdSize(3);
    points->PointParameters()->DistanceAttenuation()->SetVector(0, 1, 0);
    text = s.StoredText();
    // The binary property holds three floats in a row: minimum size, maximum size and fade
    // threshold. The enabled flag and the attenuation are not part of it and are checked after
    // reading back.
    EXPECT_EQ(BinaryProperty(text, "PointParameters.PointParams"), Hex({2, 64, 3})) << text;
    auto* read = s.RoundTrip<TGLPoints>("Points");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Size(), 4.0f);
    EXPECT_EQ(read->Style(), psSmooth);
    EXPECT_TRUE(read->NoZWrite());
    EXPECT_TRUE(read->Static());
    // Reading Static back must also take the direct drawing flag away, as setting it in code does.
    EXPECT_FALSE(read->ObjectStyle().Contains(osDirectDraw));
    TGLPointParameters* params = read->PointParameters();
    EXPECT_TRUE(params->Enabled());
    EXPECT_EQ(params->MinSize(), 2.0f);
    EXPECT_EQ(params->MaxSize(), 64.0f);
    EXPECT_EQ(params->FadeTresholdSize(), 3.0f);
    EXPECT_EQ(params->DistanceAttenuation()->AsVector(), (TVector{0, 1, 0, 0}));
}

TEST(Points, TenPointsOfFourColoursShowFour)
{
    TObjectsScene s;
    auto* points = s.Add<TGLPoints>("Points");
    // Removes the default point, so that index i in the loops is also the index of the position
    // and of its colour.
    points->Positions()->Clear();
    for (int i = 0; i < 10; ++i)
        points->Positions()->Add(TAffineVector{-2.25f + 0.5f * float(i), 0, 0});
    for (int i = 0; i < 4; ++i)
        points->Colors()->Add(TVector{1, 0, 0, 1});
    // Three pixels wide, so the sampled pixel still falls within the point when its centre is
    // rounded to a neighbouring one.
    points->SetSize(3);
    test::TRGBAImage image = s.Frame();
    int lit = 0;
    for (int i = 0; i < 10; ++i) {
        const int x = TObjectsScene::Column(-2.25f + 0.5f * float(i));
        // A dark pixel is allowed only from index 4 on, so a missing early point is reported by
        // its number; a late point that was drawn would push the count above four instead.
        if (TObjectsScene::At(image, x, TObjectsScene::Row(0))[0] > 128)
            ++lit;
        else
            EXPECT_GE(i, 4) << "point " << i << " missing";
    }
    EXPECT_EQ(lit, 4);
}

// ---- Cube ----

TEST(Cube, SettersAssignAndStoredSize)
{
    TObjectsScene s;
    auto* cube = s.Add<TGLCube>("Cube");
    EXPECT_TRUE(cube->ObjectStyle().Contains(osDirectDraw));
    std::string text = s.StoredText();
    EXPECT_EQ(text.find("CubeSize"), std::string::npos) << text;
    EXPECT_EQ(text.find("Parts"), std::string::npos) << text;
    cube->SetCubeWidth(2);
    text = s.StoredText();
    // Width, height and depth share one binary property, in that order, so changing just the width
    // stores all three: 2, 1, 1.
    EXPECT_EQ(BinaryProperty(text, "CubeSize"), Hex({2, 1, 1})) << text;
    EXPECT_EQ(cube->AxisAlignedDimensionsUnscaled(), (TVector{1, 0.5f, 0.5f, 0}));
    cube->SetCubeHeight(3);
    cube->SetCubeDepth(4);
    cube->SetParts({cpTop, cpLeft});
    cube->SetNormalDirection(ndInside);
    auto* read = s.RoundTrip<TGLCube>("Cube");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->CubeWidth(), 2.0f);
    EXPECT_EQ(read->CubeHeight(), 3.0f);
    EXPECT_EQ(read->CubeDepth(), 4.0f);
    EXPECT_EQ(read->Parts(), (TCubeParts{cpTop, cpLeft}));
    EXPECT_EQ(read->NormalDirection(), ndInside);
    auto* other = s.Add<TGLCube>("Other");
    other->Assign(cube);
    EXPECT_EQ(other->CubeDepth(), 4.0f);
    EXPECT_EQ(other->Parts(), (TCubeParts{cpTop, cpLeft}));
    EXPECT_EQ(other->NormalDirection(), ndInside);
}

TEST(Cube, FacesAndTheInwardCornerSwap)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* cube = new TGLCube(owner.get());
    // Three different sizes give the half sizes 1, 2 and 3, so a mixed-up axis shows in the
    // vertices.
    cube->SetCubeWidth(2);
    cube->SetCubeHeight(4);
    cube->SetCubeDepth(6);
    cube->SetParts({cpTop});
    TGLStub stub;
    xglMapTexCoordToMain();
    TRenderContextInfo rci;
    cube->BuildList(rci);
    EXPECT_EQ(stub.Count("glBegin"), 1);
    EXPECT_EQ(Vertices(stub), (std::vector<std::string>{TGLStub::Call("glVertex3f", -1.0f, 2.0f, -3.0f),
                                                        TGLStub::Call("glVertex3f", -1.0f, 2.0f, 3.0f),
                                                        TGLStub::Call("glVertex3f", 1.0f, 2.0f, 3.0f),
                                                        TGLStub::Call("glVertex3f", 1.0f, 2.0f, -3.0f)}));
    EXPECT_THAT(stub.Calls(), testing::Contains(TGLStub::Call("glNormal3f", 0.0f, 1.0f, 0.0f)));
    // Inward: (-a·w, h, a·d) and (a·w, h, -a·d) with a = -1, the texture coordinates in place.
    cube->SetNormalDirection(ndInside);
    stub.Clear();
    cube->BuildList(rci);
    // The second and the fourth corner change places, which reverses the winding while the square
    // stays where it was.
    EXPECT_EQ(Vertices(stub), (std::vector<std::string>{TGLStub::Call("glVertex3f", -1.0f, 2.0f, -3.0f),
                                                        TGLStub::Call("glVertex3f", 1.0f, 2.0f, -3.0f),
                                                        TGLStub::Call("glVertex3f", 1.0f, 2.0f, 3.0f),
                                                        TGLStub::Call("glVertex3f", -1.0f, 2.0f, 3.0f)}));
    // The outward normal (0, 1, 0) times -1 has negative zeros in x and z, and the expected call
    // is written with them.
    EXPECT_THAT(stub.Calls(), testing::Contains(TGLStub::Call("glNormal3f", -0.0f, -1.0f, -0.0f)));
    EXPECT_EQ(Vertices(stub, "glTexCoord2f")[1], TGLStub::Call("glTexCoord2f", 0.0f, 0.0f));

    cube->SetParts({});
    stub.Clear();
    cube->BuildList(rci);
    // Without faces the glBegin and glEnd pair still goes out, but no normal and no vertex.
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{TGLStub::Call("glBegin", GL_QUADS), "glEnd()"}));
}

TEST(Cube, EveryOutwardFaceWindsCounterClockwiseFromOutside)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* cube = new TGLCube(owner.get());
    TGLStub stub;
    TRenderContextInfo rci;
    // One face at a time, so that the log holds exactly one normal and four corners and they can
    // be matched without knowing the order of the faces.
    for (TCubePart part : {cpTop, cpBottom, cpFront, cpBack, cpLeft, cpRight}) {
        cube->SetParts(TCubeParts{part});
        stub.Clear();
        cube->BuildList(rci);
        std::vector<TAffineVector> corners;
        TAffineVector normal{};
        for (const std::string& call : stub.Calls()) {
            float x, y, z;
            // A result of 3 means that the name and all three numbers matched, so this also
            // filters out other calls.
            if (std::sscanf(call.c_str(), "glVertex3f(%f, %f, %f)", &x, &y, &z) == 3)
                corners.push_back({x, y, z});
            if (std::sscanf(call.c_str(), "glNormal3f(%f, %f, %f)", &x, &y, &z) == 3)
                normal = {x, y, z};
        }
        ASSERT_EQ(corners.size(), 4u);
        // The cross product of the first two edges points to the side from which the corners run
        // counter-clockwise. For the top face of the unit cube the edges are (0, 0, 1) and (1, 0,
        // 0), which give (0, 1, 0), the same way as its normal.
        const TAffineVector winding =
            VectorCrossProduct(VectorSubtract(corners[1], corners[0]), VectorSubtract(corners[2], corners[1]));
        EXPECT_GT(VectorDotProduct(winding, normal), 0) << part;
        // The cube is centred on the origin, so any corner of a face has a positive product with
        // that face's outward normal: 0.5 for the default size.
        EXPECT_GT(VectorDotProduct(corners[0], normal), 0) << "normal points outward, face " << part;
    }
}

TEST(Cube, RayCastEntersThroughTheFacingSide)
{
    TObjectsScene s;
    auto* cube = s.Add<TGLCube>("Cube");
    TVector hit{};
    TVector normal{};
    ASSERT_TRUE(cube->RayCastIntersect({0, 0, 5, 1}, {0, 0, -1, 0}, &hit, &normal));
    EXPECT_EQ(hit, (TVector{0, 0, 0.5f, 1}));
    EXPECT_EQ(normal, (TVector{0, 0, 1, 0}));
    // The direction has length 2, yet the hit lies exactly on the side at x = -0.5 and the normal
    // has length 1: the caller need not normalize the ray.
    ASSERT_TRUE(cube->RayCastIntersect({-5, 0.25f, 0, 1}, {2, 0, 0, 0}, &hit, &normal));
    EXPECT_EQ(hit, (TVector{-0.5f, 0.25f, 0, 1}));
    EXPECT_EQ(normal, (TVector{-1, 0, 0, 0}));
    // Only sides facing the start of the ray count. From the middle every side is seen from
    // behind, so there is no hit at all.
    EXPECT_FALSE(cube->RayCastIntersect({0, 0, 0, 1}, {0, 0, -1, 0})) << "from inside";
    EXPECT_FALSE(cube->RayCastIntersect({2, 0, 5, 1}, {0, 0, -1, 0})) << "missing";
    EXPECT_FALSE(cube->RayCastIntersect({0, 0, -5, 1}, {0, 0, -1, 0})) << "behind";
}

TEST(Cube, Silhouette)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* cube = new TGLCube(owner.get());
    TGLSilhouetteParameters params{};
    params.SeenFrom = {0, 0, 10};
    params.Style = ssParallel;
    std::unique_ptr<TGLSilhouette> silhouette(cube->GenerateSilhouette(params));
    // Seen straight along Z, the outline is the square of the front face: four edges.
    EXPECT_EQ(silhouette->Indices()->Count(), 8);
}

TEST(Cube, Picture)
{
    TObjectsScene s;
    auto* cube = s.Add<TGLCube>("Cube");
    cube->SetCubeWidth(4);
    cube->SetCubeHeight(2);
    cube->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 0.5f, 0, 1});
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("cube")));
    // The front face at z = 0.5 spans x ±2, y ±1.
    EXPECT_EQ(TObjectsScene::At(image, 32, 32)[0], 255);
    // The camera stands at z = 10, so the front face is 9.5 away, which the helpers need to find
    // the pixel. The point (1.8, 0.8) is just inside the face, while y = 1.3 below is outside it.
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(1.8f, 9.5f), TObjectsScene::Row(0.8f, 9.5f))[0], 255);
    EXPECT_EQ(TObjectsScene::At(image, 32, TObjectsScene::Row(1.3f, 9.5f)), (TRGB{0, 0, 0}));
}

// A checker texture modulating a white material, lit by a light at the eye: the front face of a 4-wide cube shows
// eight squares across, red and white by turns. Inward normals turn the face away from the light.
TEST(Cube, LitCheckerTextureOutsideAndInside)
{
    TObjectsScene s;
    // Lighting has to be on for the normals to matter; the pictures without it show the diffuse
    // colour unchanged.
    s.viewer->Buffer()->SetLighting(true);
    auto* light = s.Add<TGLLightSource>("Light");
    light->SetLightStyle(lsOmni);
    light->Position()->SetPoint(0, 0, 10);
    auto* cube = s.Add<TGLCube>("Cube");
    cube->SetCubeWidth(4);
    cube->SetCubeHeight(4);
    cube->SetCubeDepth(4);
    TBitmap checker;
    checker.SetPixelFormat(pf32bit);
    checker.SetSize(64, 64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // An even sum of column and row is red, so neighbours differ both across and up.
            checker.Canvas()->Brush()->SetColor((x + y) % 2 == 0 ? clRed : clWhite);
            checker.Canvas()->FillRect(TRect{x * 8, y * 8, x * 8 + 8, y * 8 + 8});
        }
    TGLMaterial& material = *cube->Material();
    material.FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
    // The image class comes first: the cast in the next statement is valid only once the texture
    // holds a picture image.
    material.Texture()->SetImageClassName("TGLPersistentImage");
    static_cast<TGLPictureImage*>(material.Texture()->Image())->Picture()->Assign(&checker);
    material.Texture()->SetTextureMode(tmModulate);
    material.Texture()->SetDisabled(false);

    test::TRGBAImage outside = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(outside, TObjectsScene::Golden("cube_lit_checker")));
    // The front face is at distance 8; the squares are 0.5 wide, their middles a quarter in.
    const int row = TObjectsScene::Row(0.25f, 8);
    // The face runs from -2 to 2, so the first square spans -2 to -1.5 and has its middle at
    // -1.75. Sampling middles keeps clear of the filtered borders between squares.
    const TRGB first = TObjectsScene::At(outside, TObjectsScene::Column(-1.75f, 8), row);
    const TRGB second = TObjectsScene::At(outside, TObjectsScene::Column(-1.25f, 8), row);
    const TRGB third = TObjectsScene::At(outside, TObjectsScene::Column(-0.75f, 8), row);
    EXPECT_GT(first[0], 150);
    EXPECT_GT(second[0], 150) << "both colours lit: the red channel is full in red and in white";
    // Green tells the two colours apart, since red has none of it and white has all of it; the red
    // channel could not.
    EXPECT_GT(std::abs(first[1] - second[1]), 100) << "neighbouring squares are red and white";
    EXPECT_EQ(first, third) << "every other square alike";
    EXPECT_EQ(TObjectsScene::At(outside, TObjectsScene::Column(2.5f, 8), row), (TRGB{0, 0, 0}));

    cube->SetNormalDirection(ndInside);
    test::TRGBAImage inside = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(inside, TObjectsScene::Golden("cube_lit_checker_inside")));
    // The same pixel as the first sample above, so nothing but the direction of the normal differs
    // between the two values.
    const TRGB dark = TObjectsScene::At(inside, TObjectsScene::Column(-1.75f, 8), row);
    EXPECT_LT(dark[0], first[0] / 2) << "the face looks away from the light";
}

// ---- Sphere ----

TEST(Sphere, SettersAndAssign)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* sphere = new TGLSphere(owner.get());
    EXPECT_EQ(sphere->Radius(), 0.5f);
    // Slices and stacks are raised to at least 1, both from zero and from negative values.
    sphere->SetSlices(0);
    EXPECT_EQ(sphere->Slices(), 1);
    sphere->SetStacks(-5);
    EXPECT_EQ(sphere->Stacks(), 1);
    // Stop is lowered first so that a start of 200 lies beyond it. The setter then raises an error
    // and leaves the old value, as the check after it shows; the same holds for a stop of 45 below
    // the start of 90.
    sphere->SetStop(180);
    EXPECT_THAT(ErrorOf([&] { sphere->SetStart(200); }), testing::HasSubstr("Start"));
    EXPECT_EQ(sphere->Start(), 0);
    sphere->SetStart(90);
    EXPECT_THAT(ErrorOf([&] { sphere->SetStop(45); }), testing::HasSubstr("Stop"));
    EXPECT_EQ(sphere->Stop(), 180);
    // The sign of the radius is kept and copied, but the extents use its absolute value.
    sphere->SetRadius(-2);
    EXPECT_EQ(sphere->AxisAlignedDimensionsUnscaled(), (TVector{2, 2, 2, 0}));
    sphere->SetTopCap(ctFlat);
    sphere->SetNormals(nsFlat);
    auto* other = new TGLSphere(owner.get());
    other->Assign(sphere);
    EXPECT_EQ(other->Radius(), -2.0f);
    EXPECT_EQ(other->Start(), 90);
    EXPECT_EQ(other->Stop(), 180);
    EXPECT_EQ(other->Slices(), 1);
    EXPECT_EQ(other->Normals(), nsFlat);
    EXPECT_EQ(other->TopCap(), ctNone) << "caps are not copied";
}

TEST(Sphere, StoredForm)
{
    TObjectsScene s;
    auto* sphere = s.Add<TGLSphere>("Sphere");
    std::string text = s.StoredText();
    // The search is for parts of words, so Top and Bottom also cover the cap properties.
    for (const char* absent : {"Slices", "Stacks", "Top", "Bottom", "Start", "Stop", "Normals"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;
    sphere->SetRadius(2);
    sphere->SetSlices(8);
    sphere->SetStacks(4);
    sphere->SetTop(60);
    sphere->SetBottom(-30);
    // Stop and Start limit each other, so the order of the two calls must keep the start from
    // passing the stop at every step.
    sphere->SetStop(270);
    sphere->SetStart(10);
    sphere->SetTopCap(ctCenter);
    sphere->SetBottomCap(ctFlat);
    sphere->SetNormals(nsNone);
    sphere->SetNormalDirection(ndInside);
    auto* read = s.RoundTrip<TGLSphere>("Sphere");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Radius(), 2.0f);
    EXPECT_EQ(read->Slices(), 8);
    EXPECT_EQ(read->Stacks(), 4);
    EXPECT_EQ(read->Top(), 60);
    EXPECT_EQ(read->Bottom(), -30);
    EXPECT_EQ(read->Start(), 10);
    EXPECT_EQ(read->Stop(), 270);
    EXPECT_EQ(read->TopCap(), ctCenter);
    EXPECT_EQ(read->BottomCap(), ctFlat);
    EXPECT_EQ(read->Normals(), nsNone);
    EXPECT_EQ(read->NormalDirection(), ndInside);
}

TEST(Sphere, AFlatBottomCapClosesAHemisphere)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* sphere = new TGLSphere(owner.get());
    // The lower limit at 0 degrees cuts the sphere at its equator, so the flat cap lies in the
    // plane y = 0.
    sphere->SetBottom(0);
    sphere->SetBottomCap(ctFlat);
    sphere->SetSlices(4);
    sphere->SetStacks(2);
    TGLStub stub;
    TRenderContextInfo rci;
    sphere->BuildList(rci);
    // Two stacks of strips, then the fan.
    EXPECT_EQ(stub.Count("glBegin"), 3);
    const auto& calls = stub.Calls();
    auto fan = std::find(calls.begin(), calls.end(), TGLStub::Call("glBegin", GL_TRIANGLE_FAN));
    ASSERT_NE(fan, calls.end());
    int normals = 0;
    int vertices = 0;
    // Only the cap's calls are looked at, from the start of the fan up to its own glEnd, so the
    // vertices of the strips are not counted.
    for (auto it = fan; it != calls.end() && *it != "glEnd()"; ++it) {
        if (it->rfind("glNormal3fv", 0) == 0)
            ++normals;
        // The centre is given by value, the rim's points by pointer.
        float x, y, z;
        // The opening bracket in the pattern keeps glVertex3fv out, so this branch sees just the
        // centre.
        if (std::sscanf(it->c_str(), "glVertex3f(%f, %f, %f)", &x, &y, &z) == 3) {
            ++vertices;
            EXPECT_NEAR(y, 0, 1e-6) << *it;
        } else if (it->rfind("glVertex3fv", 0) == 0) {
            ++vertices;
        }
    }
    // One normal per vertex. The rim of 4 slices needs 5 points because the last repeats the first
    // to close the fan; with the centre that makes 6.
    EXPECT_EQ(normals, 6);
    EXPECT_EQ(vertices, 6); // the centre and the rim's five points
    EXPECT_EQ(calls.front(), TGLStub::Call("glPushAttrib", GL_POLYGON_BIT));
    // The geometry is built for radius 1 and scaled to the default radius of 0.5 by the matrix.
    EXPECT_EQ(calls[2], TGLStub::Call("glScalef", 0.5f, 0.5f, 0.5f));
}

TEST(Sphere, RayCastAndSilhouette)
{
    TObjectsScene s;
    auto* sphere = s.Add<TGLSphere>("Sphere");
    sphere->SetRadius(2);
    sphere->Position()->SetPoint(1, 0, 0);
    TVector hit{};
    TVector normal{};
    ASSERT_TRUE(sphere->RayCastIntersect({1, 0, 10, 1}, {0, 0, -3, 0}, &hit, &normal));
    EXPECT_EQ(hit, (TVector{1, 0, 2, 1}));
    // The normal is the vector from the centre to the hit, (1, 0, 2) - (1, 0, 0), and so has the
    // length of the radius, not 1. The ray's own length of 3 does not enter into it.
    EXPECT_EQ(normal, (TVector{0, 0, 2, 0}));
    // This ray passes the centre at a distance of 4, twice the radius.
    EXPECT_FALSE(sphere->RayCastIntersect({5, 0, 10, 1}, {0, 0, -1, 0}));

    TGLSilhouetteParameters params{};
    params.SeenFrom = {0, 0, 10};
    params.CappingRequired = true;
    sphere->SetSlices(8);
    sphere->SetStacks(6);
    std::unique_ptr<TGLSilhouette> silhouette(sphere->GenerateSilhouette(params));
    // Eight points of the outline, one per slice, and the centre as a ninth for the cap, in the
    // sphere's own coordinates although it stands at x = 1.
    ASSERT_EQ(silhouette->Vertices()->Count(), 9);
    EXPECT_EQ(silhouette->Vertices()->Items(8), (TVector{0, 0, 0, 1}));
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(VectorLength(silhouette->Vertices()->Items(i)), 2, 1e-5) << i;
    EXPECT_EQ(silhouette->Indices()->Count(), 16);
    // The cap is a triangle from the centre to each of the 8 outline edges: 8 × 3 = 24 indices,
    // beside 8 × 2 = 16 for the edges.
    EXPECT_EQ(silhouette->CapIndices()->Count(), 24);
}

TEST(Sphere, Picture)
{
    TObjectsScene s;
    auto* sphere = s.Add<TGLSphere>("Sphere");
    sphere->SetRadius(2);
    sphere->SetTop(45);
    sphere->SetTopCap(ctFlat);
    sphere->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{0, 0.5f, 1, 1});
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("sphere")));
    // Lighting is off, so the diffuse blue of 1 arrives as 255 whichever way the surface faces.
    EXPECT_EQ(TObjectsScene::At(image, 32, 32)[2], 255);
    // The widest circle has radius 2 at distance 10 (the silhouette lies a little nearer): inside at 1.9.
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(1.9f), 32)[2], 255);
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(2.3f), 32), (TRGB{0, 0, 0}));
}

// Lit by a light at the eye: outward normals make the middle brightest; inward ones turn it away from the light.
TEST(Sphere, LitNormalsFaceOutwardOrInward)
{
    TObjectsScene s;
    s.viewer->Buffer()->SetLighting(true);
    auto* light = s.Add<TGLLightSource>("Light");
    light->SetLightStyle(lsOmni);
    light->Position()->SetPoint(0, 0, 10);
    auto* sphere = s.Add<TGLSphere>("Sphere");
    sphere->SetRadius(2);
    // Fine enough that the shading follows the round shape and the sampled pixels do not depend on
    // where a facet happens to lie.
    sphere->SetSlices(32);
    sphere->SetStacks(32);
    sphere->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
    test::TRGBAImage outward = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(outward, TObjectsScene::Golden("sphere_lit")));
    const int middle = TObjectsScene::At(outward, 32, 32)[0];
    // Close to the rim the normal turns away from the eye: at x = 1.8 of radius 2 its share
    // towards the viewer is about 0.44, perspective left aside, so the pixel is clearly darker
    // than the middle.
    const int nearRim = TObjectsScene::At(outward, TObjectsScene::Column(1.8f), 32)[0];
    EXPECT_GT(middle, 200);
    EXPECT_GT(middle, nearRim + 40);
    sphere->SetNormalDirection(ndInside);
    test::TRGBAImage inward = s.Frame();
    EXPECT_LT(TObjectsScene::At(inward, 32, 32)[0], middle / 2);
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST(Quadric, SetUpFromTheNormalSettings)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* sphere = new TGLSphere(owner.get());
    TGLStub stub;
    sphere->SetNormals(nsFlat);
    sphere->SetNormalDirection(ndInside);
    sphere->SetupQuadricParams(nullptr);
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{TGLStub::Call("gluQuadricDrawStyle", "nil", GLU_FILL),
                                                      TGLStub::Call("gluQuadricNormals", "nil", GLU_FLAT),
                                                      TGLStub::Call("gluQuadricOrientation", "nil", GLU_INSIDE),
                                                      TGLStub::Call("gluQuadricTexture", "nil", GL_TRUE)}));
    stub.Clear();
    // Still with inward normals, so the inverted orientation is outside. This is the first call
    // after the clearing and therefore entry 0.
    sphere->SetInvertedQuadricOrientation(nullptr);
    sphere->SetNormalDirection(ndOutside);
    sphere->SetNormals(nsNone);
    sphere->SetupQuadricParams(nullptr);
    EXPECT_EQ(stub.Calls()[0], TGLStub::Call("gluQuadricOrientation", "nil", GLU_OUTSIDE));
    // SetupQuadricParams adds draw style, normals, orientation and texture after entry 0, so its
    // normals are entry 2 and its orientation entry 3.
    EXPECT_EQ(stub.Calls()[2], TGLStub::Call("gluQuadricNormals", "nil", GLU_NONE));
    EXPECT_EQ(stub.Calls()[3], TGLStub::Call("gluQuadricOrientation", "nil", GLU_OUTSIDE));
}

} // namespace
} // namespace vx
