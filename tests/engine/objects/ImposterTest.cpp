// Imposters: the requests that keep them, their quads, the textures supplied by the program or sampled by the static
// builder, the static builder's texture layout, bands and settings, and the stored forms.
#include "engine/objects/GLImposter.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "support/GLFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

constexpr float kDegree = std::numbers::pi_v<float> / 180;

// The stored form of a component as readable text. The component is written in binary first and
// converted from there, so the text shows just what the stream holds, without properties left out
// as defaults.
std::string AsText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    // Writing leaves the position at the end of the stream, and the conversion reads from the
    // current position.
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    // The length is passed along because the memory of a stream has no terminating zero. The text
    // stream needs no rewinding, as its memory is read directly.
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

// A bitmap whose texel (x, y) is (8x, 8y, 77, 255).
TGLBitmap32* Pattern(int width, int height)
{
    // The caller owns the bitmap, unless it hands it on as TLoadEvents::Loading does.
    auto* bitmap = new TGLBitmap32();
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            TGLPixel32& p = bitmap->ScanLine(y)[x];
            // The cast keeps the low byte. Up to 32 texels the values stay distinct (8 × 31 =
            // 248); in the 64 rows used by ImposterQuads green starts again at row 32, which does
            // no harm because those tests look at coordinates and not at colours.
            p.r = static_cast<uint8_t>(8 * x);
            p.g = static_cast<uint8_t>(8 * y);
            p.b = 77;
            p.a = 255;
        }
    return bitmap;
}

// ---- Requests ----

TEST(Imposters, TwoImposterObjectsShareOneImposterUntilTheLastLetsGo)
{
    TComponent owner(nullptr);
    auto* builder = new TGLImposterBuilder(&owner);
    auto* sphere = new TGLSphere(&owner);
    auto* a = new TGLImposter(&owner);
    auto* b = new TGLImposter(&owner);
    // The two objects get their properties in opposite orders. A request needs both a builder and
    // an object, so it has to be made by whichever setter comes second.
    a->SetImpostoredObject(sphere);
    a->SetBuilder(builder);
    b->SetBuilder(builder);
    b->SetImpostoredObject(sphere);
    ASSERT_EQ(builder->ImposterCount(), 1);
    TImposter* imposter = builder->ImposterFor(sphere);
    ASSERT_NE(imposter, nullptr);
    EXPECT_EQ(imposter->RequestCount(), 2);
    EXPECT_EQ(imposter->ImpostoredObject(), sphere);
    EXPECT_EQ(imposter->Builder(), builder);
    // The imposter counts its requests: the first to let go only lowers the count from 2 to 1, and
    // the imposter itself must stay the same instance. When the count reaches 0 the builder drops
    // it.
    a->SetBuilder(nullptr);
    EXPECT_EQ(builder->ImposterFor(sphere), imposter);
    EXPECT_EQ(imposter->RequestCount(), 1);
    b->SetBuilder(nullptr);
    EXPECT_EQ(builder->ImposterFor(sphere), nullptr);
    EXPECT_EQ(builder->ImposterCount(), 0);

    // Nil objects and requests never made are ignored.
    EXPECT_EQ(builder->RequestImposterFor(nullptr), nullptr);
    EXPECT_NO_THROW(builder->UnRequestImposterFor(sphere));
    EXPECT_NO_THROW(builder->UnRequestImposterFor(nullptr));

    // The request follows the object: a new one is made for the new object, the old one goes.
    auto* cube = new TGLCube(&owner);
    // The object still points to the sphere here, so this asks for a new imposter of the sphere,
    // which the next line has to give up again.
    a->SetBuilder(builder);
    a->SetImpostoredObject(cube);
    EXPECT_EQ(builder->ImposterFor(sphere), nullptr);
    ASSERT_NE(builder->ImposterFor(cube), nullptr);
    EXPECT_EQ(builder->ImposterFor(cube)->RequestCount(), 1);
}

TEST(Imposters, FreeingTheObjectOrTheBuilderLeavesNothingBehind)
{
    TComponent owner(nullptr);
    auto* builder = new TGLImposterBuilder(&owner);
    auto* sphere = new TGLSphere(&owner);
    auto* imposterObject = new TGLImposter(&owner);
    imposterObject->SetBuilder(builder);
    imposterObject->SetImpostoredObject(sphere);
    // With an imposter made by hand for the same object, the last one goes and the other lets go of the object.
    TImposter* requested = builder->ImposterFor(sphere);
    // Made directly and not through a request, so the builder now holds two imposters for one
    // object. ImposterFor still answers with the first.
    TImposter* extra = builder->NewImposterObject();
    extra->SetImpostoredObject(sphere);
    EXPECT_EQ(builder->ImposterCount(), 2);
    EXPECT_EQ(builder->ImposterFor(sphere), requested);
    delete sphere;
    EXPECT_EQ(imposterObject->ImpostoredObject(), nullptr);
    EXPECT_EQ(builder->ImposterCount(), 1);
    // The pointer may be stale by now, so it is only asked whether it is alive and is never
    // dereferenced. The requested imposter is still there, which is why its members can be read.
    EXPECT_FALSE(IsLiveInstance(extra));
    EXPECT_EQ(requested->ImpostoredObject(), nullptr);

    // An object's only imposter goes with the object.
    auto* cube = new TGLCube(&owner);
    imposterObject->SetImpostoredObject(cube);
    // One of the two is the imposter left over from the sphere, which no longer has an object; the
    // other is the new one for the cube. Deleting the cube therefore brings the count back to 1,
    // not 0.
    EXPECT_EQ(builder->ImposterCount(), 2);
    TImposter* cubes = builder->ImposterFor(cube);
    delete cube;
    EXPECT_FALSE(IsLiveInstance(cubes));
    EXPECT_EQ(builder->ImposterCount(), 1);
    EXPECT_EQ(imposterObject->ImpostoredObject(), nullptr);

    cube = new TGLCube(&owner);
    imposterObject->SetImpostoredObject(cube);
    EXPECT_EQ(builder->ImposterCount(), 2);
    // Now the builder goes before the object. The imposter object must forget the builder, or the
    // deletion of the cube that follows would reach for a freed one.
    delete builder;
    EXPECT_EQ(imposterObject->Builder(), nullptr);
    delete cube;
    EXPECT_EQ(imposterObject->ImpostoredObject(), nullptr);
}

TEST(Imposters, TheRenderPointRunsTheBuilderAndEitherCanGoFirst)
{
    TComponent owner(nullptr);
    auto* point = new TGLRenderPoint(&owner);
    auto* builder = new TGLImposterBuilder(&owner);
    builder->SetRenderPoint(point);
    EXPECT_EQ(point->CallBackCount(), 1);
    // Here the render point goes first, so the builder has to clear its reference; otherwise
    // setting the next point would try to take its call back from a freed object.
    delete point;
    EXPECT_EQ(builder->RenderPoint(), nullptr);
    point = new TGLRenderPoint(&owner);
    builder->SetRenderPoint(point);
    auto* other = new TGLRenderPoint(&owner);
    // Switching points must withdraw the call from the old one, or the builder would run from
    // both.
    builder->SetRenderPoint(other);
    EXPECT_EQ(point->CallBackCount(), 0);
    EXPECT_EQ(other->CallBackCount(), 1);
    // A builder that goes leaves the render point without its call.
    delete builder;
    EXPECT_EQ(other->CallBackCount(), 0);
}

// ---- Quads ----

struct TCapturedVertex {
    float x = 0, y = 0, s = 0, t = 0;
};

// Draws imposters in feedback mode and reads back the vertices, so position, size and texture cell
// can be checked as numbers instead of pixels. Each test asks for the imposter through Imposter(),
// which supplies a texture so that no sampling is needed, and draws it with Capture().
class ImposterQuads : public test::TGLFixture {
protected:
    void SetUp() override
    {
        TGLFixture::SetUp();
        owner = std::make_unique<TComponent>(nullptr);
        builder = new TGLStaticImposterBuilder(owner.get());
        sphere = new TGLSphere(owner.get());
        // The context info is filled by hand because no viewer runs here. RenderOnce gets this
        // same structure on each call in a test.
        rci.GLStates = &states;
        xglMapTexCoordToMain();
    }
    void TearDown() override
    {
        // The builder and its imposters, with their textures, must go while the fixture's GL
        // context still exists.
        owner.reset();
        TGLFixture::TearDown();
    }

    // The imposter of the sphere with a supplied 32 × 64 texture: 8 samples of 16 in two columns and four rows.
    TImposter* Imposter()
    {
        // Each call adds a request, so a test that calls this more than once has to give the
        // request back in between to get a fresh imposter.
        TImposter* imposter = builder->RequestImposterFor(sphere);
        // The bitmap stays with this function and is freed when it returns. UploadImposterTexture
        // takes no ownership, unlike the loading event, whose bitmap the builder frees.
        std::unique_ptr<TGLBitmap32> bitmap(Pattern(32, 64));
        builder->UploadImposterTexture(imposter, bitmap.get());
        return imposter;
    }

    // The vertices the imposter draws at the origin, in normalised device coordinates, with their texture
    // coordinates; the model-view matrix is turned degrees about X first.
    std::vector<TCapturedVertex> Capture(TImposter* imposter, float turnAboutX, const TVector& localCameraPos,
                                         float size)
    {
        // With both matrices starting as the identity, a 64 × 64 viewport maps −1 … 1 to window
        // coordinates 0 … 64, and the division by 32 below turns them back: 48 becomes 48 / 32 − 1
        // = 0.5.
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(turnAboutX, 1, 0, 0);
        std::vector<GLfloat> buffer(4096);
        // OpenGL requires the buffer to be set before feedback mode is entered. The size counts
        // floats, not vertices.
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
        glRenderMode(GL_FEEDBACK);
        imposter->RenderOnce(rci, {0, 0, 0, 1}, localCameraPos, size);
        // Leaving feedback mode returns the number of floats written, or a negative number if the
        // buffer was too small. In that case the loop doesn't run and the caller gets no vertices.
        const GLint count = glRenderMode(GL_RENDER);
        std::vector<TCapturedVertex> vertices;
        for (GLint i = 0; i < count;) {
            const auto token = static_cast<GLenum>(buffer[static_cast<size_t>(i++)]);
            // A polygon token is followed by its vertex count and then the vertices. Reading stops
            // at the first token of another kind, since its length would be different.
            if (token != GL_POLYGON_TOKEN)
                break;
            const auto n = static_cast<int>(buffer[static_cast<size_t>(i++)]);
            // One vertex takes 11 floats: 3 for the window position, 4 for the colour and 4 for
            // the texture coordinates. Hence x and y are at 0 and 1, s and t at 7 and 8.
            for (int v = 0; v < n; ++v, i += 11) {
                const GLfloat* p = &buffer[static_cast<size_t>(i)];
                vertices.push_back({p[0] / 32 - 1, p[1] / 32 - 1, p[7], p[8]});
            }
        }
        return vertices;
    }
    // The order is left, right, bottom, top, and the expected boxes in the tests are written in
    // the same order.
    struct TBox {
        float left, right, bottom, top;
    };
    template <class F> static TBox Extent(const std::vector<TCapturedVertex>& vertices, F get)
    {
        // Starts inside out, so the first vertex sets all four sides. Without vertices the box
        // keeps these huge values and fails any comparison, so an imposter that draws nothing
        // can't pass unnoticed.
        TBox box{1e9f, -1e9f, 1e9f, -1e9f};
        for (const TCapturedVertex& v : vertices) {
            const auto [x, y] = get(v);
            box = {std::min(box.left, x), std::max(box.right, x), std::min(box.bottom, y), std::max(box.top, y)};
        }
        return box;
    }
    static TBox Positions(const std::vector<TCapturedVertex>& vertices)
    {
        return Extent(vertices, [](const TCapturedVertex& v) { return std::pair{v.x, v.y}; });
    }
    static TBox TexCoords(const std::vector<TCapturedVertex>& vertices)
    {
        return Extent(vertices, [](const TCapturedVertex& v) { return std::pair{v.s, v.t}; });
    }

    std::unique_ptr<TComponent> owner;
    TGLStaticImposterBuilder* builder = nullptr;
    TGLSphere* sphere = nullptr;
    TGLStateCache states;
    TRenderContextInfo rci{};
};

TEST_F(ImposterQuads, AspectRatioAndReferenceShapeAndPlaceTheQuad)
{
    struct TCase {
        float aspect;
        TImposterReference reference;
        // In half-sides of the square quad.
        TBox expected;
    };
    // The aspect ratio keeps the area: for 4 the width grows by √4 = 2 and the height shrinks by
    // the same factor. With irTop the quad hangs below its position, with irBottom it stands on
    // it.
    const TCase cases[] = {{1, irCenter, {-1, 1, -1, 1}},
                           {4, irCenter, {-2, 2, -0.5f, 0.5f}},
                           {1, irTop, {-1, 1, -2, 0}},
                           {1, irBottom, {-1, 1, 0, 2}},
                           {4, irTop, {-2, 2, -1, 0}}};
    for (const TCase& c : cases) {
        // Set before the texture is uploaded, because a changed reference drops the textures the
        // builder holds.
        builder->SetImposterReference(c.reference);
        TImposter* imposter = Imposter();
        imposter->SetAspectRatio(c.aspect);
        // The square's half-side is the imposter's scale (the sphere's radius, halved off the centre) times size.
        const float scale = sphere->BoundingSphereRadius() * (c.reference == irCenter ? 1 : 0.5f);
        // Chosen so that scale × size is 0.25 in each case. The expected boxes, given in
        // half-sides, then need only one factor: a left side of −2 is expected at −0.5.
        const float size = 0.25f / scale;
        const TBox box = Positions(Capture(imposter, 0, {5, 0, 0, 1}, size));
        const std::string what = std::to_string(c.aspect) + " " + std::to_string(c.reference);
        EXPECT_NEAR(box.left, c.expected.left * 0.25f, 1e-3f) << what;
        EXPECT_NEAR(box.right, c.expected.right * 0.25f, 1e-3f) << what;
        EXPECT_NEAR(box.bottom, c.expected.bottom * 0.25f, 1e-3f) << what;
        EXPECT_NEAR(box.top, c.expected.top * 0.25f, 1e-3f) << what;
        // Gives up the only request, so the next case starts with a new imposter whose aspect
        // ratio hasn't been touched.
        builder->UnRequestImposterFor(sphere);
    }
}

TEST_F(ImposterQuads, PerspectiveCorrectionGrowsSteepViewsUpToTheCap)
{
    builder->SetImposterOptions({impoPerspectiveCorrection});
    TImposter* imposter = Imposter();
    const float size = 0.25f / sphere->BoundingSphereRadius();
    struct TCase {
        float turn;
        float factor;
    };
    // The up axis's Y is cos(turn): level 1, 30 degrees 1 / cos 30, steeper the cap, upside down 1.
    for (const TCase& c : {TCase{0, 1}, TCase{30, 1 / std::cos(30 * kDegree)}, TCase{80, 1.414f}, TCase{120, 1}}) {
        const TBox box = Positions(Capture(imposter, c.turn, {5, 0, 0, 1}, size));
        // Only the width is compared: it lies along X, the axis of the turn, so the turn itself
        // leaves it alone and a difference can only come from the correction.
        EXPECT_NEAR(box.right - box.left, 0.5f * c.factor, 1e-3f) << c.turn;
    }
    builder->SetImposterOptions({});
    // The steepest capped view again, now without the option: the quad keeps its plain width of
    // 0.5.
    const TBox plain = Positions(Capture(imposter, 80, {5, 0, 0, 1}, size));
    EXPECT_NEAR(plain.right - plain.left, 0.5f, 1e-3f);
}

TEST_F(ImposterQuads, TheStaticImposterDrawsTheSampleFacingTheCamera)
{
    TImposter* imposter = Imposter();
    // The 32 × 64 texture holds two samples of 16 across and four down, so sample i lies in column
    // i % 2 and row i / 2; sample 6 is in column 0, row 3.
    EXPECT_EQ(builder->SamplesPerAxis(), (TGLPoint{2, 4}));
    const float size = 0.25f / sphere->BoundingSphereRadius();
    struct TCase {
        TVector camera;
        // Cell column and row: sample 4 (n/2) for +X, 7 (the last) for -X, 6 for +Z, 2 for -Z; from the centre
        // the first corona, at the azimuth of +Z.
        int column, row;
    };
    // The camera at height 40 still gets sample 4: with a single corona the elevation has no
    // influence, and only the azimuth chooses the cell.
    const TCase cases[] = {{{5, 0, 0, 1}, 0, 2},  {{-5, 0, 0, 1}, 1, 3}, {{0, 0, 5, 1}, 0, 3},
                           {{0, 0, -5, 1}, 0, 1}, {{5, 40, 0, 1}, 0, 2}, {{0, 0, 0, 1}, 0, 3}};
    for (const TCase& c : cases) {
        const TBox box = TexCoords(Capture(imposter, 0, c.camera, size));
        // A cell is 16 / 32 = 0.5 wide and 16 / 64 = 0.25 high in texture coordinates.
        EXPECT_NEAR(box.left, 0.5f * c.column, 1e-5f) << c.camera[0] << " " << c.camera[2];
        EXPECT_NEAR(box.right, 0.5f * (c.column + 1), 1e-5f) << c.camera[0] << " " << c.camera[2];
        EXPECT_NEAR(box.bottom, 0.25f * c.row, 1e-5f) << c.camera[0] << " " << c.camera[2];
        EXPECT_NEAR(box.top, 0.25f * (c.row + 1), 1e-5f) << c.camera[0] << " " << c.camera[2];
    }
}

TEST_F(ImposterQuads, ASuppliedBitmapTooSmallForTheSamplesFailsTheFrame)
{
    TImposter* imposter = builder->RequestImposterFor(sphere);
    // Eight samples of 16 × 16 need 2048 texels, and this bitmap has 256.
    std::unique_ptr<TGLBitmap32> bitmap(Pattern(16, 16));
    // Written as try and catch because the message is checked too; the three cases all throw the
    // same exception class, so the class alone wouldn't tell them apart.
    try {
        builder->UploadImposterTexture(imposter, bitmap.get());
        ADD_FAILURE() << "no error";
    } catch (const EAssertionFailed& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("User specified bitmap and imposter parameters don't match"));
    }
    // A sample is drawn in the viewport before it gets into the texture, so one of 128 pixels
    // can't be made in a viewport of 64.
    builder->SetSampleSize(128);
    glViewport(0, 0, 64, 64);
    try {
        builder->Render(rci, sphere, imposter);
        ADD_FAILURE() << "no error";
    } catch (const EAssertionFailed& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("ViewPort too small to render imposter samples!"));
    }
    // Too many samples for the largest texture: the sample size is halved for the next try.
    builder->SetSampleSize(1024);
    builder->Coronas()->Items(0)->SetSamples(300);
    // When no texture can hold the samples, the queries answer with zeros and don't throw; only
    // Render does.
    EXPECT_EQ(builder->TextureSizeInfo(), "0 x 0");
    EXPECT_EQ(builder->TextureFillRatio(), 0);
    try {
        builder->Render(rci, sphere, imposter);
        ADD_FAILURE() << "no error";
    } catch (const EAssertionFailed& e) {
        // The 64-pixel viewport is too small for these samples as well, so this message shows that
        // the texture size is checked before the viewport.
        EXPECT_THAT(e.what(), testing::HasSubstr("Too many samples, can't fit in a texture! Reduce SampleSize."));
    }
    // Exactly one halving: neither the size query nor the fill ratio above may change the setting,
    // or the value would be lower still.
    EXPECT_EQ(builder->SampleSize(), 512);
}

// ---- Textures ----

struct TLoadEvents : TObject {
    int loading = 0;
    int loaded = 0;
    // Kept only to ask later whether the instance is still alive. The builder frees the bitmap
    // after use, so it must not be dereferenced after the frame.
    TGLBitmap32* supplied = nullptr;
    // Returning a bitmap hands it over to the builder, which uses it instead of sampling. A new
    // one is made for each call because the previous one is gone by then.
    TGLBitmap32* Loading(TObject*, TGLBaseSceneObject*, TImposter*)
    {
        ++loading;
        supplied = Pattern(8, 8);
        return supplied;
    }
    void Loaded(TObject*, TGLBaseSceneObject*, TImposter*) { ++loaded; }
};

TEST(ImposterTextures, ASuppliedBitmapBecomesTheTextureAndIsAskedForOnlyAgainAfterAChange)
{
    TObjectsScene s;
    auto* point = s.Add<TGLRenderPoint>("Point");
    auto* builder = new TGLImposterBuilder(s.owner.get());
    builder->SetRenderPoint(point);
    TLoadEvents events;
    builder->OnLoadingImposter = TLoadingImposterEvent(MakeMethod<&TLoadEvents::Loading>(&events));
    builder->OnImposterLoaded = TImposterLoadedEvent(MakeMethod<&TLoadEvents::Loaded>(&events));
    auto* sphere = s.Add<TGLSphere>("Sphere");
    // A hidden object can still have an imposter; hiding it keeps the sphere itself out of the
    // frame.
    sphere->SetVisible(false);
    auto* imposterObject = s.Add<TGLImposter>("Imposter");
    imposterObject->SetBuilder(builder);
    imposterObject->SetImpostoredObject(sphere);
    // During the frame the render point calls the builder, which finds an imposter without a
    // texture and asks the event for a bitmap.
    s.Frame();
    EXPECT_EQ(events.loading, 1);
    EXPECT_EQ(events.loaded, 1);
    EXPECT_FALSE(IsLiveInstance(events.supplied)) << "the builder frees the bitmap";
    TImposter* imposter = builder->ImposterFor(sphere);
    ASSERT_NE(imposter->Texture()->Handle(), 0u);

    TGLContext* context = s.viewer->Buffer()->RenderingContext();
    // Reading a texture back needs its context to be current, and the frame doesn't leave it so
    // for the test.
    context->Activate();
    TGLBitmap32 readBack;
    readBack.AssignFromTexture2D(imposter->Texture());
    context->Deactivate();
    std::unique_ptr<TGLBitmap32> expected(Pattern(8, 8));
    ASSERT_EQ(readBack.Width(), 8);
    ASSERT_EQ(readBack.Height(), 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const TGLPixel32& got = readBack.ScanLine(y)[x];
            const TGLPixel32& want = expected->ScanLine(y)[x];
            // Compared as lists of int so that a failure prints four numbers; single bytes would
            // be printed as characters.
            EXPECT_EQ(std::vector<int>({got.r, got.g, got.b, got.a}),
                      std::vector<int>({want.r, want.g, want.b, want.a}))
                << x << "," << y;
        }

    // The texture is already there, so the second frame must not raise the event again.
    s.Frame();
    EXPECT_EQ(events.loading, 1);
    builder->SetImposterReference(irTop);
    // Dropped at once by the setter, before another frame is drawn. The missing texture is what
    // makes the next frame ask again.
    EXPECT_EQ(imposter->Texture()->Handle(), 0u) << "a changed setting drops the texture";
    s.Frame();
    EXPECT_EQ(events.loading, 2);
    EXPECT_EQ(events.loaded, 2);
}

TEST(ImposterTextures, WithoutABitmapTheBaseBuilderLeavesTheImposterEmpty)
{
    TObjectsScene s;
    auto* point = s.Add<TGLRenderPoint>("Point");
    auto* builder = new TGLDynamicImposterBuilder(s.owner.get());
    builder->SetRenderPoint(point);
    auto* sphere = s.Add<TGLSphere>("Sphere");
    sphere->SetVisible(false);
    auto* imposterObject = s.Add<TGLImposter>("Imposter");
    // No loading event is attached and this builder does no sampling of its own here, so the
    // imposter is requested but never gets a texture, and drawing it must leave the background
    // untouched.
    imposterObject->SetImpostoredObject(sphere);
    imposterObject->SetBuilder(builder);
    test::TRGBAImage image = s.Frame();
    EXPECT_EQ(builder->ImposterFor(sphere)->Texture()->Handle(), 0u);
    EXPECT_EQ(TObjectsScene::At(image, 32, 32), (TRGB{0, 0, 0}));
}

// ---- Static builder: layout, bands, settings ----

TEST(StaticImposterBuilder, TheTextureHoldsEverySampleInTheSmallestSquarestSize)
{
    TGLStaticImposterBuilder builder(nullptr);
    ASSERT_EQ(builder.Coronas()->Count(), 1);
    EXPECT_EQ(builder.Coronas()->Items(0)->Samples(), 8);
    EXPECT_EQ(builder.SampleSize(), 16);
    // 8 samples of 16 need 2048 texels: 32 × 64, of the same area as 16 × 128 but squarer.
    EXPECT_EQ(builder.ChooseTextureSize(), (TGLPoint{32, 64}));
    EXPECT_EQ(builder.TextureSizeInfo(), "32 x 64");
    EXPECT_EQ(builder.TextureFillRatio(), 1);
    // 3 × 256 = 768 texels need the next power-of-two size, 32 × 32 = 1024, which is filled to 75
    // percent. The info text adds the percentage only when the texture isn't full.
    builder.Coronas()->Items(0)->SetSamples(3);
    EXPECT_EQ(builder.ChooseTextureSize(), (TGLPoint{32, 32}));
    EXPECT_EQ(builder.TextureSizeInfo(), "32 x 32 (75.0%)");
    EXPECT_FLOAT_EQ(builder.TextureFillRatio(), 0.75f);
    builder.Coronas()->Add(30, 14);
    builder.SetSampleSize(32);
    // 17 samples of 1024 texels: 128 × 256 (32768 of 17408).
    EXPECT_EQ(builder.TextureSizeInfo(), "128 x 256 (53.1%)");
    EXPECT_EQ(builder.Coronas()->SampleCount(), 17);
    // The two escapes are the degree sign in UTF-8. The space after them is needed, because a
    // hexadecimal escape goes on for as long as hexadecimal digits follow.
    EXPECT_EQ(builder.Coronas()->Items(1)->GetDisplayName(), "30.0\xC2\xB0 / 14 samples");
}

TEST(StaticImposterBuilder, CoronasSplitTheViewTangentsHalfWayBetweenTheirElevations)
{
    TGLStaticImposterBuilder builder(nullptr);
    TGLStaticImposterBuilderCoronas* coronas = builder.Coronas();
    coronas->Clear();
    EXPECT_EQ(coronas->FindCorona(0), nullptr);
    // Added out of order on purpose: the bands must be sorted by elevation, while the sample
    // numbers follow the order in which the coronas were added.
    TGLStaticImposterBuilderCorona* c60 = coronas->Add(60, 8);
    TGLStaticImposterBuilderCorona* c0 = coronas->Add(0, 8);
    TGLStaticImposterBuilderCorona* c40 = coronas->Add(40, 4);
    TGLStaticImposterBuilderCorona* c20 = coronas->Add(20, 8);
    // Bands and sample numbers are built by these two calls, so FindCorona and FirstSample answer
    // for the coronas as they were at this point.
    coronas->SortIntoBands();
    coronas->NumberSamples();
    const std::vector<TCoronaTangentLookup>& bands = coronas->Bands();
    ASSERT_EQ(bands.size(), 4u);
    EXPECT_EQ(bands[0].corona, c0);
    EXPECT_EQ(bands[1].corona, c20);
    EXPECT_EQ(bands[2].corona, c40);
    EXPECT_EQ(bands[3].corona, c60);
    // The outer bands are open to both sides, so a view from far below or straight above still
    // finds a corona.
    EXPECT_EQ(bands[0].minTan, -1e30f);
    EXPECT_EQ(bands[3].maxTan, 1e30f);
    // The border lies half way between the angles, not between their tangents: between 0 and 20
    // degrees it is tan 10°.
    const float t10 = std::tan(10 * kDegree), t30 = std::tan(30 * kDegree), t50 = std::tan(50 * kDegree);
    EXPECT_FLOAT_EQ(bands[0].maxTan, t10);
    EXPECT_FLOAT_EQ(bands[1].minTan, t10);
    EXPECT_FLOAT_EQ(bands[2].maxTan, t50);
    EXPECT_FLOAT_EQ(bands[3].minTan, t50);
    struct TCase {
        float tangent;
        TGLStaticImposterBuilderCorona* corona;
    };
    // A tangent exactly on a border belongs to the lower band: t10 finds the corona at 0 degrees
    // and t30 the one at 20. Not-a-number fails every comparison and finds none.
    for (const TCase& c : {TCase{std::tan(40 * kDegree), c40}, TCase{std::tan(55 * kDegree), c60}, TCase{1e6f, c60},
                           TCase{std::tan(5 * kDegree), c0}, TCase{-3, c0}, TCase{t10, c0}, TCase{t30, c20},
                           TCase{std::nanf(""), nullptr}})
        EXPECT_EQ(coronas->FindCorona(c.tangent), c.corona) << c.tangent;
    // First samples in collection order.
    EXPECT_EQ(c60->FirstSample(), 0);
    EXPECT_EQ(c0->FirstSample(), 8);
    EXPECT_EQ(c40->FirstSample(), 16);
    EXPECT_EQ(c20->FirstSample(), 20);
    // A corona that goes takes the table with it.
    delete c40;
    EXPECT_TRUE(coronas->Bands().empty());
}

TEST(StaticImposterBuilder, SettersRoundAndClampTheirValues)
{
    TGLStaticImposterBuilder builder(nullptr);
    struct TSize {
        int given, stored;
    };
    // Values are rounded up to a power of two and kept within 8 … 1024. Two thousand million is
    // included because its next power of two, 2^31, no longer fits a signed int.
    for (const TSize& c :
         {TSize{100, 128}, TSize{4, 8}, TSize{5000, 1024}, TSize{-7, 8}, TSize{2000000000, 1024}, TSize{64, 64}}) {
        builder.SetSampleSize(c.given);
        EXPECT_EQ(builder.SampleSize(), c.stored) << c.given;
    }
    struct TBias {
        float given, stored;
    };
    // Kept within 0.1 … 10, so the inverse, which has to follow each change, never divides by
    // zero.
    for (const TBias& c : {TBias{20, 10}, TBias{0, 0.1f}, TBias{2, 2}}) {
        builder.SetSamplingRatioBias(c.given);
        EXPECT_EQ(builder.SamplingRatioBias(), c.stored) << c.given;
        EXPECT_FLOAT_EQ(builder.InvSamplingRatioBias(), 1 / c.stored) << c.given;
    }
    TGLStaticImposterBuilderCorona* corona = builder.Coronas()->Items(0);
    // Stopping at 89 degrees keeps the tangent finite, which the bands are built from; at 90 it
    // would have no limit.
    corona->SetElevation(95);
    EXPECT_EQ(corona->Elevation(), 89);
    corona->SetElevation(-120);
    EXPECT_EQ(corona->Elevation(), -89);
    // A corona keeps at least one sample, so zero and negative counts both become 1.
    corona->SetSamples(0);
    EXPECT_EQ(corona->Samples(), 1);
    corona->SetSamples(-4);
    EXPECT_EQ(corona->Samples(), 1);
    TGLStaticImposterBuilderCorona* other = builder.Coronas()->Add(12, 6);
    EXPECT_NO_THROW(corona->Assign(other));
    EXPECT_EQ(corona->Samples(), 6);
    EXPECT_EQ(corona->Elevation(), 12);
    TGLDynamicImposterBuilder dynamic(nullptr);
    EXPECT_EQ(dynamic.MinTexSize(), 16);
    EXPECT_EQ(dynamic.MaxTexSize(), 64);
    EXPECT_EQ(dynamic.Tolerance(), 0.1f);
    EXPECT_TRUE(dynamic.UseMatrixError());
}

// ---- Sampling ----

// A scene with destination alpha whose object is two unit cubes side by side, red at -X and green at +X, drawn
// only through its imposter; the static builder samples 2 coronas of 8 at 0 and 40 degrees.
struct TSampledScene {
    // Must stay the first member: the ones below are made by it or owned by its owner as they are
    // initialised, in the order of declaration. The point is also added ahead of the imposter,
    // which the drawing order set in the constructor relies on.
    TObjectsScene s;
    TGLRenderPoint* point = s.Add<TGLRenderPoint>("Point");
    TGLStaticImposterBuilder* builder = new TGLStaticImposterBuilder(s.owner.get());
    TGLDummyCube* thing = s.Add<TGLDummyCube>("Thing");
    TGLImposter* imposterObject = s.Add<TGLImposter>("Imposter");

    TSampledScene()
    {
        // The render point fills the texture before the imposter draws in the same frame.
        s.scene->SetObjectsSorting(osNone);
        // The samples need an alpha channel in the frame buffer, since alpha is what separates the
        // object from the empty part of its cell.
        s.viewer->Buffer()->SetContextOptions(s.viewer->Buffer()->ContextOptions() +
                                              TContextOptions{roDestinationAlpha});
        builder->SetName("Builder");
        builder->SetRenderPoint(point);
        builder->Coronas()->Items(0)->SetSamples(8);
        builder->Coronas()->Add(40, 8);
        // Hidden, so whatever the frame shows of the cubes can only come from the imposter.
        thing->SetVisible(false);
        thing->SetCubeSize(2);
        for (int side : {-1, 1}) {
            auto* cube = s.Add<TGLCube>(side < 0 ? "Red" : "Green", thing);
            // Centres at ±0.5 put the unit cubes side by side, touching at x = 0 and together
            // reaching from −1 to 1.
            cube->Position()->SetPoint(0.5f * static_cast<float>(side), 0, 0);
            cube->Material()->FrontProperties()->Diffuse()->SetColor(side < 0 ? TColorVector{1, 0, 0, 1}
                                                                              : TColorVector{0, 1, 0, 1});
        }
        imposterObject->SetBuilder(builder);
        imposterObject->SetImpostoredObject(thing);
    }
};

TEST(StaticImposterSampling, EachCellHoldsTheObjectAsSeenFromItsEye)
{
    TSampledScene t;
    // The frame is drawn for its side effect: it makes the render point run the builder, which
    // fills the texture read below.
    test::TRGBAImage frame = t.s.Frame();
    TImposter* imposter = t.builder->ImposterFor(t.thing);
    ASSERT_NE(imposter->Texture()->Handle(), 0u);
    // 16 samples of 256 texels fill 64 × 64 exactly, four cells in each direction.
    EXPECT_EQ(t.builder->TextureSize(), (TGLPoint{64, 64}));
    EXPECT_EQ(t.builder->SamplesPerAxis(), (TGLPoint{4, 4}));

    TGLStageBuffer* buffer = t.s.viewer->Buffer();
    TGLContext* context = buffer->RenderingContext();
    context->Activate();
    TGLBitmap32 texture;
    texture.AssignFromTexture2D(imposter->Texture());
    ASSERT_EQ(texture.Width(), 64);
    // Each sample drawn again here from the eye the layout gives it: ring c, sample i at azimuth i × 45 degrees,
    // twice the radius away, in the orthographic box that maps the centred 16-pixel square to the radius's square.
    const float r = t.thing->BoundingSphereRadius();
    TRenderContextInfo rci{};
    rci.scene = t.s.scene;
    rci.buffer = buffer;
    rci.GLStates = buffer->GLStates();
    rci.viewPortSize = {64, 64};
    rci.renderDPI = 96;
    rci.objectsSorting = osRenderBlendedLast;
    rci.visibilityCulling = vcNone;
    glViewport(0, 0, 64, 64);
    int differing = 0;
    int drawnCells = 0;
    for (int k = 0; k < 16; ++k) {
        const double e = (k < 8 ? 0.0 : 40.0) * std::numbers::pi / 180;
        const double theta = (k % 8) * std::numbers::pi / 4;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The viewport is 64 pixels wide but a sample only 16, so the box is widened to 4r on each
        // side: 8r over 64 pixels leaves 2r, the object's full extent, for the middle 16.
        const double half = 64 * r / 16.0;
        glOrtho(-half, half, -half, half, 0.5 * r, 5 * r);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Sample 0 looks from −X, sample 4 from +X and sample 6 from +Z, in line with the cells
        // expected in TheStaticImposterDrawsTheSampleFacingTheCamera. The eye is 2r away, so the
        // object lies between r and 3r, inside the clipping range of 0.5r … 5r.
        gluLookAt(-2 * r * std::cos(e) * std::cos(theta), 2 * r * std::sin(e), -2 * r * std::cos(e) * std::sin(theta),
                  0, 0, 0, 0, 1, 0);
        // Cleared with alpha 0, so pixels the object doesn't cover can be told from black ones it
        // does.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        t.thing->Render(rci);
        // Puts the state cache back to its defaults after the cubes' materials, so each sample is
        // drawn from the same starting state.
        rci.GLStates->ResetAll();
        std::vector<uint8_t> square(16 * 16 * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // The centred square starts at (64 − 16) / 2 = 24.
        glReadPixels(24, 24, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, square.data());
        bool drawn = false;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Cells are filled row by row: sample 9 lies in column 1, row 2, that is at texels
                // 16 … 31 across and 32 … 47 up.
                const TGLPixel32& cell = texture.ScanLine((k / 4) * 16 + y)[(k % 4) * 16 + x];
                const uint8_t* want = &square[size_t(y * 16 + x) * 4];
                // Two empty squares would be equal as well, so each sample must also show some of
                // the object.
                drawn = drawn || want[3] != 0;
                if (cell.r != want[0] || cell.g != want[1] || cell.b != want[2] || cell.a != want[3])
                    ++differing;
            }
        drawnCells += drawn ? 1 : 0;
    }
    context->Deactivate();
    // Differences are counted and reported once; a check for each texel could fail 4096 times.
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(drawnCells, 16);
    (void)frame;
}

TEST(StaticImposterSampling, TheImposterShowsTheSideFacingEachCamera)
{
    TSampledScene t;
    // From +Z: red on the left, green on the right, the background left out by the alpha test.
    test::TRGBAImage front = t.s.Frame();
    EXPECT_EQ(TObjectsScene::At(front, TObjectsScene::Column(-0.5f), 32), (TRGB{255, 0, 0}));
    EXPECT_EQ(TObjectsScene::At(front, TObjectsScene::Column(0.5f), 32), (TRGB{0, 255, 0}));
    // The cubes end at ±1, so this probe and the one above them fall in the transparent part of
    // the quad.
    EXPECT_EQ(TObjectsScene::At(front, TObjectsScene::Column(-1.3f), 32), (TRGB{0, 0, 0}));
    EXPECT_EQ(TObjectsScene::At(front, TObjectsScene::Column(0), TObjectsScene::Row(1.2f)), (TRGB{0, 0, 0}));
    EXPECT_TRUE(test::MatchesGolden(front, TObjectsScene::Golden("imposter_front")));
    // From +X only the green cube shows.
    t.s.camera->Position()->SetPoint(10, 0, 0);
    // Position and direction change together so that the camera looks back at the origin along −X,
    // where the green cube hides the red one.
    t.s.camera->Direction()->SetVector(-1, 0, 0);
    test::TRGBAImage side = t.s.Frame();
    // The cube's face spans under five texels of its cell: its inside is filtered with the edge.
    for (float x : {-0.3f, 0.3f}) {
        const TRGB inside = TObjectsScene::At(side, TObjectsScene::Column(x), 32);
        // The threshold allows for the filtering; red and blue must still be exactly zero, since
        // the red cube may not shine through.
        EXPECT_GT(inside[1], 200) << x;
        EXPECT_EQ(inside[0] + inside[2], 0) << x;
    }
    // Seen from the side the object is only one unit wide, ±0.5, so 0.8 is already background.
    EXPECT_EQ(TObjectsScene::At(side, TObjectsScene::Column(0.8f), 32), (TRGB{0, 0, 0}));
    EXPECT_TRUE(test::MatchesGolden(side, TObjectsScene::Golden("imposter_side")));
}

TEST(StaticImposterSampling, CellsNoSampleFillsStayZero)
{
    TSampledScene t;
    t.builder->Coronas()->Delete(1);
    // Three samples of 16 take a 32 × 32 texture with four cells, which leaves one over.
    t.builder->Coronas()->Items(0)->SetSamples(3);
    t.builder->BackColor()->SetColor({0, 0, 0.2f, 1});
    t.s.Frame();
    TImposter* imposter = t.builder->ImposterFor(t.thing);
    ASSERT_EQ(t.builder->TextureSize(), (TGLPoint{32, 32}));
    TGLContext* context = t.s.viewer->Buffer()->RenderingContext();
    context->Activate();
    TGLBitmap32 texture;
    texture.AssignFromTexture2D(imposter->Texture());
    context->Deactivate();
    // Cell 3 (top right) has no sample; the corner of cell 0 shows the back colour.
    for (int y = 16; y < 32; ++y)
        for (int x = 16; x < 32; ++x) {
            const TGLPixel32& p = texture.ScanLine(y)[x];
            // The channels are joined with OR, so the result is 0 only if all four are. The blue
            // back colour must not reach this cell.
            ASSERT_EQ(p.r | p.g | p.b | p.a, 0) << x << "," << y;
        }
    const TGLPixel32& corner = texture.ScanLine(0)[0];
    // The back colour's 0.2 is stored as 0.2 × 255 = 51. This corner lies outside the object, so
    // it keeps the colour, including its full alpha.
    EXPECT_EQ(std::vector<int>({corner.r, corner.g, corner.b, corner.a}), std::vector<int>({0, 0, 51, 255}));
}

TEST(StaticImposterSampling, WithoutACoronaNothingIsSampledOrDrawn)
{
    TSampledScene t;
    t.builder->Coronas()->Clear();
    test::TRGBAImage image = t.s.Frame();
    // With no samples there is nothing to lay out, so no texture is made. The probes below lie at
    // the centres of the two cubes, where a drawn imposter would show red and green.
    EXPECT_EQ(t.builder->ImposterFor(t.thing)->Texture()->Handle(), 0u);
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(-0.5f), 32), (TRGB{0, 0, 0}));
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(0.5f), 32), (TRGB{0, 0, 0}));
}

// ---- Stored forms ----

TEST(ImposterStorage, BuildersAndTheImposterObjectRoundTripDefaultAndChanged)
{
    // Each case makes a new builder, which the loop owns, and names lines its stored text must
    // contain. The round trip below then compares the whole text, so the lines only need to cover
    // what is typical of the case.
    struct TCase {
        std::function<TGLImposterBuilder*()> make;
        std::vector<std::string> lines;
    };
    const TCase cases[] = {
        {[] { return new TGLImposterBuilder(nullptr); }, {"AlphaTreshold = 0.5", "BuildOffset.Coordinates"}},
        {[] {
             auto* b = new TGLImposterBuilder(nullptr);
             b->SetImposterOptions({impoNearestFiltering});
             b->SetImposterReference(irBottom);
             b->SetAlphaTreshold(0.25f);
             b->BackColor()->SetColor({0.5f, 0, 0, 1});
             b->BuildOffset()->SetPoint(1, 2, 3);
             return b;
         },
         {"ImposterOptions = [impoNearestFiltering]", "ImposterReference = irBottom", "AlphaTreshold = 0.25"}},
        {[] { return new TGLStaticImposterBuilder(nullptr); },
         {"SampleSize = 16", "Coronas = <\r\n    item\r\n    end>"}},
        {[] {
             auto* b = new TGLStaticImposterBuilder(nullptr);
             b->SetSampleSize(32);
             b->SetSamplingRatioBias(2);
             b->SetSamplesAlphaScale(0.5f);
             b->SetLighting(siblNoLighting);
             b->Coronas()->Items(0)->SetSamples(12);
             b->Coronas()->Add(45, 8);
             return b;
         },
         {"SampleSize = 32", "SamplingRatioBias = 2.0", "SamplesAlphaScale = 0.5", "Lighting = siblNoLighting",
          "Samples = 12", "Elevation = 45.0"}},
        {[] { return new TGLDynamicImposterBuilder(nullptr); },
         {"MinTexSize = 16", "MaxTexSize = 64", "Tolerance = 0.1", "UseMatrixError = True"}},
        {[] {
             auto* b = new TGLDynamicImposterBuilder(nullptr);
             b->SetMinTexSize(8);
             b->SetMinDistance(3);
             b->SetUseMatrixError(false);
             return b;
         },
         {"MinTexSize = 8", "MinDistance = 3.0", "UseMatrixError = False"}},
    };
    for (const TCase& c : cases) {
        std::unique_ptr<TGLImposterBuilder> builder(c.make());
        const std::string text = AsText(builder.get());
        for (const std::string& line : c.lines)
            EXPECT_THAT(text, testing::HasSubstr(line));
        // The size info is worked out from the other settings and must not be stored.
        EXPECT_THAT(text, testing::Not(testing::HasSubstr("TextureSizeInfo")));
        TMemoryStream binary;
        WriteComponentToStream(binary, builder.get());
        binary.SetPosition(0);
        // Made from the class of the original, so the copy has the derived properties that the
        // stream contains.
        std::unique_ptr<TGLImposterBuilder> copy(
            dynamic_cast<TGLImposterBuilder*>(builder->ClassType()->CreateComponent(nullptr)));
        ReadComponentFromStream(binary, copy.get());
        // Comparing the two texts covers all stored properties at once, including nested ones such
        // as the coronas.
        EXPECT_EQ(AsText(copy.get()), text);
        if (auto* staticCopy = dynamic_cast<TGLStaticImposterBuilder*>(copy.get())) {
            EXPECT_EQ(staticCopy->SampleSize(), static_cast<TGLStaticImposterBuilder*>(builder.get())->SampleSize());
        }
    }
    // Unstored defaults: the bias and the alpha scale at 1, the reference at the centre.
    TGLStaticImposterBuilder plain(nullptr);
    // These are left out while they have their default values, whereas SampleSize and
    // AlphaTreshold are written even then, as the cases above show.
    const std::string text = AsText(&plain);
    for (const char* absent : {"SamplingRatioBias", "SamplesAlphaScale", "ImposterReference", "ImposterOptions"})
        EXPECT_THAT(text, testing::Not(testing::HasSubstr(absent)));

    TObjectsScene s;
    // Belongs to the scene's owner and isn't an object in the scene, so the stored imposter can
    // refer to it by name only.
    auto* builder = new TGLStaticImposterBuilder(s.owner.get());
    builder->SetName("Builder");
    auto* sphere = s.Add<TGLSphere>("Sphere");
    s.Add<TGLImposter>("Plain");
    auto* imposterObject = s.Add<TGLImposter>("Imposter");
    imposterObject->SetBuilder(builder);
    imposterObject->SetImpostoredObject(sphere);
    const std::string sceneText = s.StoredText();
    EXPECT_THAT(sceneText, testing::HasSubstr("Builder = Builder"));
    EXPECT_THAT(sceneText, testing::HasSubstr("ImpostoredObject = Sphere"));
    TComponent elsewhere(nullptr);
    auto* copyBuilder = new TGLStaticImposterBuilder(&elsewhere);
    // The copied scene contains no builder, so the name has to be resolved from outside: this
    // lookup answers "Builder" with the new one. The second argument is the key by which the
    // lookup is removed again.
    RegisterFindGlobalComponentProc(
        [copyBuilder](const std::string& name) -> TComponent* {
            return SameIdent(name, "Builder") ? copyBuilder : nullptr;
        },
        &elsewhere);
    auto* copy = s.RoundTrip<TGLImposter>("Imposter");
    // Removed before the first ASSERT, which would leave the test on failure and keep a lookup
    // that refers to a builder already freed.
    UnregisterFindGlobalComponentProc(&elsewhere);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Builder(), copyBuilder);
    // The reference must lead to the sphere in the copied scene and not to the original of the
    // same name.
    EXPECT_EQ(copy->ImpostoredObject(), s.copy->FindSceneObject("Sphere"));
    ASSERT_NE(copyBuilder->ImposterFor(copy->ImpostoredObject()), nullptr);
    // Builder and object are both restored by reading, in whatever order, and together they may
    // make only one request.
    EXPECT_EQ(copyBuilder->ImposterFor(copy->ImpostoredObject())->RequestCount(), 1);
}

} // namespace
} // namespace vx
