// Sprite managers through the recording OpenGL stand-in: the camera-facing corners, the texture-coordinate
// quarters, the batching of the colour modes, the texture built once (shared, rebuilt, blank) and the light spot.
#include "engine/base/GLState.h"
#include "engine/base/XOpenGL.h"
#include "engine/effects/GLParticleFX.h"
#include "engine/scene/GLGraphics.h"
#include "rtl/TypInfo.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace vx {
namespace {

using test::TGLStub;

// Runs the sprite managers without a driver: TGLStub answers and logs the GL calls, a few entry
// points are replaced by Capture functions that write into the TCaptured behind gCaptured, and
// this context merely flips a flag so that it can be created and activated. SpriteCalls sets all
// this up and takes it down again, and its Draw plays one frame. Tests then read the captured
// coordinates or the logged calls. Both pile up across frames, so a test clears them before the
// frame it measures.
class TFakeContext : public TGLContext {
    VX_CLASS(TFakeContext, TGLContext)
public:
    ~TFakeContext() override
    {
        // This has to happen here: once the base destructor runs, virtual calls no longer reach
        // this class's DoDestroyContext.
        if (IsValid())
            DestroyContext();
    }
    bool IsValid() const override { return valid; }
    void SwapBuffers() override {}
    std::uintptr_t RenderOutputDevice() const override { return 0; }
    bool valid = false;

protected:
    void DoActivate() override {}
    void DoDeactivate() override {}
    void DoCreateContext(std::uintptr_t) override { valid = true; }
    void DoCreateMemoryContext(std::uintptr_t, int, int, int) override { valid = true; }
    void DoShareLists(TGLContext*) override {}
    void DoDestroyContext() override { valid = false; }
};

// What the captured entry points saw.
struct TCaptured {
    // The identity matrix stands for a camera whose right, up and back axes are x, y and z; tests
    // replace it to turn the camera.
    std::array<float, 16> modelView{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<std::array<float, 2>> texCoords;
    std::vector<TAffineVector> vertices;
    // Names start at 7 so that a generated texture is easy to tell from 0, no texture; the tests
    // expect 7 for the first and 8 for the second.
    GLuint nextName = 7;
};
// GL entry points are plain functions and can't carry a fixture pointer, so they reach the running
// test's data through this global.
TCaptured* gCaptured = nullptr;

void CaptureGetFloatv(GLenum pname, GLfloat* v)
{
    // Other queries leave the caller's buffer untouched.
    if (pname == GL_MODELVIEW_MATRIX)
        std::copy(gCaptured->modelView.begin(), gCaptured->modelView.end(), v);
}
void CaptureTexCoord2fv(const GLfloat* v)
{
    gCaptured->texCoords.push_back({v[0], v[1]});
}
// Both forms of the call feed one list, so the order of coordinates is kept whichever form a
// manager uses.
void CaptureTexCoord2f(GLfloat s, GLfloat t)
{
    gCaptured->texCoords.push_back({s, t});
}
void CaptureVertex3fv(const GLfloat* v)
{
    gCaptured->vertices.push_back({v[0], v[1], v[2]});
    // An override takes the place of the stub's own entry, so the call is recorded by hand for
    // Count to find.
    TGLStub::Instance()->Record("glVertex3fv()");
}
void CaptureGenTextures(GLsizei count, GLuint* names)
{
    for (GLsizei i = 0; i < count; ++i)
        names[i] = gCaptured->nextName++;
}

// Members are destroyed in reverse order, so the context goes while the stub still exists to
// answer its calls.
class SpriteCalls : public ::testing::Test {
protected:
    SpriteCalls()
    {
        gCaptured = &captured;
        stub.ReadDriver("2.1", "GL_ARB_multitexture GL_SGIS_generate_mipmap");
        stub.Override("glGetFloatv", reinterpret_cast<void*>(&CaptureGetFloatv));
        stub.Override("glTexCoord2fv", reinterpret_cast<void*>(&CaptureTexCoord2fv));
        stub.Override("glTexCoord2f", reinterpret_cast<void*>(&CaptureTexCoord2f));
        stub.Override("glVertex3fv", reinterpret_cast<void*>(&CaptureVertex3fv));
        stub.Override("glGenTextures", reinterpret_cast<void*>(&CaptureGenTextures));
        // The mapping of texture coordinates is global state: it is pushed here and popped in the
        // destructor, so that this test's choice doesn't leak into the next.
        xglPushState();
        xglMapTexCoordToMain();
        context.CreateContext(0);
        context.Activate();
        rci.GLStates = &states;
        rci.cameraDirection = {0, 0, -1, 0};
        // Drops the calls made while setting up, so tests count their own alone.
        stub.Clear();
    }
    ~SpriteCalls() override
    {
        context.Deactivate();
        xglPopState();
        gCaptured = nullptr;
    }

    // One frame of the manager's particles, as the renderer drives it.
    void Draw(TGLBaseSpritePFXManager& manager)
    {
        // The order matters: InitializeRendering works out the corners that RenderParticle places,
        // and FinalizeRendering empties them again.
        manager.InitializeRendering(rci);
        manager.BeginParticles(rci);
        TGLParticleList* list = manager.Particles();
        for (int i = 0; i < list->ItemCount(); ++i)
            manager.RenderParticle(rci, list->Items(i));
        manager.EndParticles(rci);
        manager.FinalizeRendering(rci);
    }
    // Matches the whole call with its arguments, where the stub's Count goes by the function's
    // name.
    int Logged(const std::string& call) const
    {
        return static_cast<int>(std::count(stub.Calls().begin(), stub.Calls().end(), call));
    }

    TGLStub stub;
    TCaptured captured;
    TFakeContext context;
    TGLStateCache states;
    TRenderContextInfo rci;
};

void ExpectVector(const TAffineVector& actual, const TAffineVector& expected, const char* what)
{
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5) << what << ", component " << i;
}

// Tells whether streaming would write the property: it must be stored and differ from its default.
// An unknown name fails the test and returns false before the null pointer can be used.
bool Written(TObject* obj, const char* name)
{
    const TPropInfo* prop = GetPropInfo(obj, name);
    EXPECT_NE(prop, nullptr) << name;
    return prop != nullptr && IsStoredProp(obj, prop) && !IsDefaultPropValue(obj, prop);
}

TEST(SpriteManagers, DefaultsClampsAndWhatIsStored)
{
    TGLBaseSpritePFXManager base(nullptr);
    TGLCustomSpritePFXManager custom(nullptr);
    TGLPointLightPFXManager light(nullptr);
    EXPECT_EQ(base.ColorMode(), scmFade);
    EXPECT_EQ(custom.ColorMode(), scmInner);
    EXPECT_EQ(light.ColorMode(), scmInner);
    EXPECT_EQ(base.SpritesPerTexture(), sptOne);
    EXPECT_EQ(base.TextureTarget(), GLenum(GL_TEXTURE_2D));
    EXPECT_EQ(light.TexMapSize(), 5);

    EXPECT_FALSE(Written(&custom, "AspectRatio"));
    // The ratio is held within 0.001 to 1000, so 0 can't lead to a division by zero; 4 passes
    // unchanged.
    for (auto [value, stored] : {std::pair{0.0f, 0.001f}, {5000.0f, 1000.0f}, {4.0f, 4.0f}}) {
        custom.SetAspectRatio(value);
        EXPECT_FLOAT_EQ(custom.AspectRatio(), stored) << value;
        EXPECT_TRUE(Written(&custom, "AspectRatio")) << value;
    }
    custom.SetAspectRatio(1);
    EXPECT_FALSE(Written(&custom, "AspectRatio"));
    // TexMapSize is looked up on the light manager and the other two names on the custom one,
    // chosen by the first letter.
    for (const char* name : {"ColorMode", "SpritesPerTexture", "TexMapSize"})
        EXPECT_FALSE(Written(name[0] == 'T' ? static_cast<TObject*>(&light) : &custom, name)) << name;
    EXPECT_EQ(GetPropInfo(&light, "SpritesPerTexture"), nullptr) << "the light spot is always one sprite";

    // The exponent is held within 3 to 9, which means maps of 8 to 512 texels a side.
    for (auto [value, stored] : {std::pair{2, 3}, {12, 9}, {7, 7}}) {
        light.SetTexMapSize(value);
        EXPECT_EQ(light.TexMapSize(), stored) << value;
    }
}

TEST_F(SpriteCalls, TheAspectRatioStretchesRightAndSquashesUpAroundTurnedCorners)
{
    TGLPointLightPFXManager manager(nullptr);
    manager.ParticleSize = 1;
    manager.SetAspectRatio(4);
    manager.InitializeRendering(rci);
    // The ratio is split by its square root: √4 = 2 doubles the right axis and halves the up axis,
    // so the sprite's area stays the same.
    ExpectVector(manager.CameraRight(), {2, 0, 0}, "right");
    ExpectVector(manager.CameraUp(), {0, 0.5f, 0}, "up");
    // Unturned corners lie on the diagonals, so each axis contributes √½ of its length.
    const float c = std::sqrt(0.5f);
    ASSERT_EQ(manager.Corners().size(), 4u);
    ExpectVector(manager.Corners()[0], {2 * c, 0.5f * c, 0}, "corner 0 up right");
    ExpectVector(manager.Corners()[1], {-2 * c, 0.5f * c, 0}, "corner 1 up left");
    ExpectVector(manager.Corners()[2], {-2 * c, -0.5f * c, 0}, "corner 2 down left");
    ExpectVector(manager.Corners()[3], {2 * c, -0.5f * c, 0}, "corner 3 down right");
    manager.FinalizeRendering(rci);
    EXPECT_TRUE(manager.Corners().empty());

    // A camera turned a quarter about y: its right axis is the world's -z (the matrix's first column).
    captured.modelView = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
    manager.SetAspectRatio(1);
    manager.InitializeRendering(rci);
    ExpectVector(manager.CameraRight(), {0, 0, -1}, "turned right");
    ExpectVector(manager.CameraUp(), {0, 1, 0}, "turned up");

    // A quarter turn of the sprite by Rotation: corner 0 goes where corner 1 stood, a quarter turn counter-clockwise
    // on the screen (the engine's rotation matrices turn row vectors, so -Rotation about the view row turns that way).
    captured.modelView = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Records where corner 1 stands without rotation. Initializing again below must replace the
    // corners: if it appended, index 0 would still hold the old one.
    manager.InitializeRendering(rci);
    const TAffineVector before = manager.Corners()[1];
    manager.SetRotation(float(std::numbers::pi / 2));
    manager.InitializeRendering(rci);
    // Turning must keep the corner at ParticleSize, here 1, from the centre.
    EXPECT_NEAR(std::hypot(manager.Corners()[0][0], manager.Corners()[0][1]), 1, 1e-5);
    ExpectVector(manager.Corners()[0], before, "turned corner 0");
    manager.FinalizeRendering(rci);
}

TEST_F(SpriteCalls, FourSpritesPerTextureGiveTheQuartersByIDAndThree)
{
    TGLPointLightPFXManager manager(nullptr);
    manager.SetSpritesPerTexture(sptFour);
    // Five particles get IDs 0 to 4 and send four corners each, hence 20 coordinates.
    manager.CreateParticles(5);
    Draw(manager);
    ASSERT_EQ(captured.texCoords.size(), 20u);
    // The low two bits of the ID choose the quarter: bit 0 moves it half a texture left, bit 1
    // half a texture down. ID 4 has both bits clear and lands on the first quarter again.
    const std::array<std::array<float, 2>, 5> firstCorner{{{1, 1}, {0.5f, 1}, {1, 0.5f}, {0.5f, 0.5f}, {1, 1}}};
    const std::array<std::array<float, 2>, 5> thirdCorner{{{0.5f, 0.5f}, {0, 0.5f}, {0.5f, 0}, {0, 0}, {0.5f, 0.5f}}};
    for (size_t id = 0; id < 5; ++id) {
        EXPECT_EQ(captured.texCoords[id * 4], firstCorner[id]) << "ID " << id;
        EXPECT_EQ(captured.texCoords[id * 4 + 2], thirdCorner[id]) << "ID " << id;
    }
    captured.texCoords.clear();
    manager.SetSpritesPerTexture(sptOne);
    Draw(manager);
    const std::vector<std::array<float, 2>> one{{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    EXPECT_EQ(std::vector(captured.texCoords.begin(), captured.texCoords.begin() + 4), one);
}

TEST_F(SpriteCalls, ColourModesBatchAWholeRunOrFanEachParticle)
{
    const std::string quads = TGLStub::Call("glBegin", GL_QUADS);
    const std::string fan = TGLStub::Call("glBegin", GL_TRIANGLE_FAN);
    const std::string end = TGLStub::Call("glEnd");
    // The counts are for three particles drawn in one frame.
    struct TCase {
        TSpriteColorMode mode;
        int quadBatches, fans, vertices, colours;
        GLint envMode;
    };
    // Quads take 3 × 4 = 12 vertices and one colour a particle, or none in scmNone, where the
    // texture replaces the colour. Fans take 3 × 6 = 18 vertices and two colours a particle, one
    // for the centre and one for the rim.
    for (const TCase& c : {TCase{scmInner, 1, 0, 12, 3, GL_MODULATE}, TCase{scmOuter, 1, 0, 12, 3, GL_MODULATE},
                           TCase{scmNone, 1, 0, 12, 0, GL_REPLACE}, TCase{scmFade, 0, 3, 18, 6, GL_MODULATE}}) {
        TGLPointLightPFXManager manager(nullptr);
        manager.SetColorMode(c.mode);
        manager.CreateParticles(3);
        // Unknown to the cache, so that the mode reaches OpenGL.
        states.ResetGLTextureEnv();
        stub.Clear();
        captured.vertices.clear();
        Draw(manager);
        EXPECT_EQ(Logged(quads), c.quadBatches) << c.mode;
        EXPECT_EQ(Logged(fan), c.fans) << c.mode;
        EXPECT_EQ(Logged(end), c.quadBatches + c.fans) << c.mode;
        EXPECT_EQ(stub.Count("glVertex3fv"), c.vertices) << c.mode;
        EXPECT_EQ(stub.Count("glColor4fv"), c.colours) << c.mode;
        EXPECT_EQ(Logged(TGLStub::Call("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, c.envMode)), 1) << c.mode;
    }

    // The fan: the centre at the particle, then corner 0 to 3 and corner 0 again.
    TGLPointLightPFXManager fade(nullptr);
    fade.SetColorMode(scmFade);
    fade.CreateParticle()->Position = {5, 6, 7};
    captured.vertices.clear();
    captured.texCoords.clear();
    Draw(fade);
    ASSERT_EQ(captured.vertices.size(), 6u);
    EXPECT_EQ(captured.vertices[0], (TAffineVector{5, 6, 7}));
    EXPECT_EQ(captured.vertices[5], captured.vertices[1]);
    // The centre of the fan samples the middle of the texture.
    EXPECT_EQ(captured.texCoords[0], (std::array<float, 2>{0.5f, 0.5f}));

    TGLPointLightPFXManager broken(nullptr);
    broken.CreateParticle();
    broken.InitializeRendering(rci);
    broken.BeginParticles(rci);
    // The bad mode is set after BeginParticles, so it is RenderParticle that has to reject it. A
    // valid mode is put back before EndParticles, which must close the batch that was opened.
    broken.SetColorMode(static_cast<TSpriteColorMode>(4));
    EXPECT_THROW(broken.RenderParticle(rci, broken.Particles()->Items(0)), EAssertionFailed);
    broken.SetColorMode(scmInner);
    broken.EndParticles(rci);
    broken.FinalizeRendering(rci);
}

TEST_F(SpriteCalls, TheTextureEnvironmentGoesThroughTheStateCache)
{
    const std::string modulate = TGLStub::Call("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const std::string replace = TGLStub::Call("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    TGLPointLightPFXManager inner(nullptr);
    inner.CreateParticle();
    TGLPointLightPFXManager none(nullptr);
    none.SetColorMode(scmNone);
    none.CreateParticle();
    // Tells the cache that unit 0 modulates, so the two frames below have nothing to send.
    states.SetGLTextureEnvMode(0, GL_MODULATE);
    stub.Clear();
    Draw(inner);
    Draw(inner);
    EXPECT_EQ(stub.Count("glTexEnvi"), 0) << "unit 0 modulates already";
    Draw(none);
    EXPECT_EQ(Logged(replace), 1);
    // The next material that modulates finds the cache knowing that unit 0 replaces.
    stub.Clear();
    // Had the manager set GL_REPLACE behind the cache's back, the cache would still believe in
    // GL_MODULATE and skip this call, leaving the wrong mode in force.
    states.SetGLTextureEnvMode(0, GL_MODULATE);
    EXPECT_EQ(Logged(modulate), 1);
}

TEST_F(SpriteCalls, TheTextureIsBuiltOnceAndAgainAfterTheSpritesPerTextureChange)
{
    TGLPointLightPFXManager manager(nullptr);
    // 2^3 = 8, the width and height expected in the upload.
    manager.SetTexMapSize(3);
    manager.CreateParticle();
    Draw(manager);
    const std::string upload =
        TGLStub::Call("glTexImage2D", GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, "ptr");
    EXPECT_EQ(Logged(upload), 1);
    // Building and then using the new texture in the same frame takes a single bind.
    EXPECT_EQ(Logged(TGLStub::Call("glBindTexture", GL_TEXTURE_2D, 7)), 1);
    EXPECT_EQ(Logged(TGLStub::Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR)),
              1);
    EXPECT_EQ(Logged(TGLStub::Call("glHint", GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST)), 1);
    EXPECT_EQ(manager.TexHandle()->Handle(), 7u);

    // Later frames only bind, and only when unit 0 holds another texture.
    stub.Clear();
    Draw(manager);
    EXPECT_EQ(stub.Count("glTexImage2D"), 0);
    EXPECT_EQ(stub.Count("glBindTexture"), 0);
    // With the cache's memory of the bound texture gone, the next frame must bind again but not
    // upload.
    states.ResetGLCurrentTexture();
    Draw(manager);
    EXPECT_EQ(Logged(TGLStub::Call("glBindTexture", GL_TEXTURE_2D, 7)), 1);

    // A bigger map waits for the handle to go; changing the sprites per texture lets it go.
    manager.SetTexMapSize(4);
    stub.Clear();
    Draw(manager);
    EXPECT_EQ(stub.Count("glTexImage2D"), 0);
    manager.SetSpritesPerTexture(sptFour);
    EXPECT_EQ(manager.TexHandle()->Handle(), 0u);
    // The new handle is built at the size set earlier: 2^4 = 16 texels a side.
    Draw(manager);
    EXPECT_EQ(Logged(TGLStub::Call("glTexImage2D", GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, 16, 16, 0, GL_RGBA,
                                   GL_UNSIGNED_BYTE, "ptr")),
              1);
}

TEST_F(SpriteCalls, ASharingManagerDrawsWithTheOthersTextureAndQuarters)
{
    // Created on the heap so that it can be deleted while the sharer is still alive.
    auto* owner = new TGLPointLightPFXManager(nullptr);
    owner->SetSpritesPerTexture(sptFour);
    TGLCustomSpritePFXManager sharer(nullptr);
    sharer.SetShareSprites(owner);
    sharer.CreateParticles(2);
    Draw(sharer);
    EXPECT_EQ(sharer.TexHandle()->Handle(), 0u) << "no texture of its own";
    EXPECT_EQ(owner->TexHandle()->Handle(), 7u);
    ASSERT_EQ(captured.texCoords.size(), 8u);
    // Index 4 is the first corner of the second particle. The sharer itself is still set to one
    // sprite per texture, so the halved coordinate can only come from the owner's setting.
    EXPECT_EQ(captured.texCoords[4], (std::array<float, 2>{0.5f, 1})) << "ID 1 takes quarter 1 of the other's four";

    // The shared manager goes: the reference goes with it, and the sharer builds its own (empty) texture.
    delete owner;
    EXPECT_EQ(sharer.ShareSprites(), nullptr);
    stub.Clear();
    captured.vertices.clear();
    Draw(sharer);
    // The sharer had handle 0 until now; 8 is the next name after the owner's 7.
    EXPECT_EQ(sharer.TexHandle()->Handle(), 8u);
    EXPECT_EQ(
        Logged(TGLStub::Call("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, "ptr")), 1)
        << "an unpainted picture is one transparent texel";
    EXPECT_TRUE(captured.vertices.empty()) << "and draws nothing";
}

TEST_F(SpriteCalls, AChainThatComesBackUsesTheTextureOfTheManagerMetTwice)
{
    TGLPointLightPFXManager a(nullptr);
    TGLPointLightPFXManager b(nullptr);
    TGLPointLightPFXManager c(nullptr);
    a.SetShareSprites(&b);
    b.SetShareSprites(&c);
    c.SetShareSprites(&b);
    // The walk from a meets a, b, c and then b again, so it stops at b. From c it meets c, b and
    // c, so a manager on the ring ends at itself.
    EXPECT_EQ(a.SpriteTextureOwner(), &b);
    EXPECT_EQ(b.SpriteTextureOwner(), &b);
    EXPECT_EQ(c.SpriteTextureOwner(), &c);
    a.UseSpriteTexture(rci);
    // Using the texture through a creates a handle for b alone; a and c stay without one.
    EXPECT_NE(b.TexHandle()->Handle(), 0u);
    EXPECT_EQ(a.TexHandle()->Handle(), 0u);
    EXPECT_EQ(c.TexHandle()->Handle(), 0u);
    a.SetShareSprites(&a);
    EXPECT_EQ(a.SpriteTextureOwner(), &a);
    a.SetShareSprites(nullptr);

    // Two managers sharing each other's sprites hold one link: letting go on one side keeps it for the other.
    auto* x = new TGLPointLightPFXManager(nullptr);
    TGLPointLightPFXManager y(nullptr);
    x->SetShareSprites(&y);
    y.SetShareSprites(x);
    x->SetShareSprites(nullptr);
    // y still refers to x here. If x's letting go had also removed the link y needs, y would keep
    // a pointer to a destroyed manager.
    delete x;
    EXPECT_EQ(y.ShareSprites(), nullptr);
}

TEST_F(SpriteCalls, TheCustomPictureComesFromItsHandler)
{
    struct TPainter : TObject {
        int Calls = 0;
        int32_t FormatSeen = 0;
        void Paint(TObject*, TGLBitmap32* bmp, int32_t& texFormat)
        {
            ++Calls;
            FormatSeen = texFormat;
            bmp->SetWidth(4);
            bmp->SetHeight(4);
            // The format is passed by reference: it arrives as GL_RGBA, and what the handler
            // leaves in it becomes the internal format of the upload.
            texFormat = GL_RGB;
        }
    } painter;
    TGLCustomSpritePFXManager manager(nullptr);
    manager.OnPrepareTextureImage = MakeMethod<&TPainter::Paint>(&painter);
    manager.CreateParticle();
    Draw(manager);
    Draw(manager);
    EXPECT_EQ(painter.Calls, 1);
    EXPECT_EQ(painter.FormatSeen, GL_RGBA);
    EXPECT_EQ(
        Logged(TGLStub::Call("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, "ptr")), 1);
    // Two frames of one quad make 8 vertices, though the picture was painted once.
    EXPECT_EQ(stub.Count("glVertex3fv"), 8);
}

TEST(PointLightSpot, IsARoundSoftSpotMirroredIntoTheFourQuarters)
{
    TGLPointLightPFXManager manager(nullptr);
    manager.SetTexMapSize(3);
    TGLBitmap32 bmp;
    int32_t format = GL_RGBA;
    manager.PaintSprite(&bmp, format);
    EXPECT_EQ(format, GL_LUMINANCE_ALPHA);
    ASSERT_EQ(bmp.Width(), 8);
    ASSERT_EQ(bmp.Height(), 8);
    // Captures the bitmap by reference and reads its width on each call, so it still works after
    // the repaint at 512 below.
    auto at = [&bmp](int x, int y) { return bmp.Data()[y * bmp.Width() + x]; };
    // f = 2 × (0.5 × 0.25)² at the centre pixels: Trunc((1 − √f) × 256) = 210; f = 0.875² + 0.125² beside.
    EXPECT_EQ(at(3, 3), (TGLPixel32{210, 210, 210, 210}));
    // f = 0.765625 + 0.015625 = 0.78125 and its root is about 0.884, so (1 - 0.884) × 256 ≈ 29.7,
    // cut to 29.
    EXPECT_EQ(at(0, 3).r, 29);
    EXPECT_EQ(at(0, 0), (TGLPixel32{0, 0, 0, 0})) << "outside the inscribed circle";
    // Compares the first quarter with its mirror images across, down and through the centre, which
    // covers all 64 texels.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(at(x, y), at(7 - x, y));
            EXPECT_EQ(at(x, y), at(x, 7 - y));
            EXPECT_EQ(at(x, y), at(7 - x, 7 - y));
        }

    manager.SetTexMapSize(9);
    manager.PaintSprite(&bmp, format);
    ASSERT_EQ(bmp.Width(), 512);
    // The nearest texel centre is about 0.0028 from the middle, so the value is 255.29, cut to
    // 255; a texel exactly at the middle would give 256, too much for a byte.
    EXPECT_EQ(at(255, 255).r, 255) << "close to 255 and never wrapping past it";
    int brightest = 0;
    for (int i = 0; i < 512 * 512; ++i)
        brightest = std::max<int>(brightest, bmp.Data()[i].a);
    EXPECT_EQ(brightest, 255);
}

} // namespace
} // namespace vx
