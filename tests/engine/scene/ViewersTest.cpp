// The off-screen viewers: size and buffer-count settings and the context they drop, the wiring to the buffer, copies
// from the colour buffers into textures, cube maps rendered from the camera, and what a memory viewer stores.
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using TRGB = std::array<int, 3>;

// With a start position of 0, rfind can match only at the beginning and does not scan the rest of
// the text. An empty prefix matches any text.
bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// A scene with one camera, shown by a small memory viewer that draws unlit and without culling.
struct TViewerScene {
    // The camera is made as a child of the scene's cameras before the viewer gets it, because
    // SetCamera does not take a camera that stands outside a scene.
    explicit TViewerScene(int size = 16)
    {
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->SetName("Camera");
        viewer = new TGLMemoryViewer(owner.get());
        viewer->SetWidth(size);
        viewer->SetHeight(size);
        // Without lighting, colours set by glColor reach the buffer unchanged and can be compared
        // exactly. Without culling, squares show from both sides, which the coloured box needs
        // because its opposite faces use the same corner order.
        viewer->Buffer()->SetLighting(false);
        viewer->Buffer()->SetFaceCulling(false);
        viewer->SetCamera(camera);
    }

    // The scene and the viewer are created with this component as their owner. The raw pointers
    // below are for access only; after a test deletes the camera or the viewer, the matching
    // pointer must not be used again.
    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
};

// Activates the viewer's context for a scope.
class TActive {
public:
    // Expects a viewer whose context has already been instantiated. The pointer is read once, so
    // nothing inside the scope may change a setting that drops the context, or the destructor
    // would deactivate an object that is gone.
    explicit TActive(TGLNonVisualViewer* viewer) : context_(viewer->Buffer()->RenderingContext())
    {
        context_->Activate();
    }
    ~TActive() { context_->Deactivate(); }

private:
    TGLContext* context_;
};

// Reads back the whole of level 0 and picks one texel, so a context must be active. The buffer
// holds width × width texels, which means the texture has to be square. At four bytes a texel, (3,
// 3) in a texture 8 wide starts at byte (3 * 8 + 3) * 4 = 108. The texture stays bound afterwards.
TRGB TexelOf(TGLTexture& texture, int x, int y, int width)
{
    glBindTexture(GL_TEXTURE_2D, texture.Handle());
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * width * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
}

// Counts how often an event fires. The handler ignores its sender, so one class serves the before,
// post and after events as well as a camera's custom apply.
class TCounter : public TObject {
    VX_CLASS(TCounter, TObject)
public:
    void Count(TObject*) { ++calls; }
    int calls = 0;
};

// ---- Settings ----

TEST(Viewers, SizeAndBufferCountSettingsDropTheContext)
{
    TViewerScene s;
    TGLMemoryViewer& viewer = *s.viewer;
    // A viewer that no test step has touched shows the default settings, apart from the 16 × 16
    // one of the fixture.
    TGLMemoryViewer fresh(nullptr);
    EXPECT_EQ(fresh.Width(), 256);
    EXPECT_EQ(fresh.Height(), 256);
    EXPECT_EQ(fresh.BufferCount(), 1);
    EXPECT_FALSE(fresh.Buffer()->RCInstantiated()) << "made at the first frame only";

    // The cases share one viewer and run in order, so each starts from what the previous one left.
    // Values out of range are clamped: sizes to at least 1, buffer counts to 1 through 4. Each new
    // value, once clamped, differs from the current one; otherwise the context would be kept and
    // the case would fail.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool()> check;
    } cases[] = {
        {"Width 0", [&] { viewer.SetWidth(0); }, [&] { return viewer.Width() == 1; }},
        {"Height -5", [&] { viewer.SetHeight(-5); }, [&] { return viewer.Height() == 1; }},
        {"Width 8", [&] { viewer.SetWidth(8); }, [&] { return viewer.Width() == 8; }},
        {"BufferCount 7", [&] { viewer.SetBufferCount(7); }, [&] { return viewer.BufferCount() == 4; }},
        {"BufferCount 0", [&] { viewer.SetBufferCount(0); }, [&] { return viewer.BufferCount() == 1; }},
        {"BufferCount 3", [&] { viewer.SetBufferCount(3); }, [&] { return viewer.BufferCount() == 3; }},
        {"a pixel-format wish", [&] { viewer.Buffer()->SetDepthPrecision(dp16bits); }, [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case dropped the context, so it is made anew each time. The assertion that
        // follows gives the final check its meaning, since a context that never existed could not
        // be dropped.
        viewer.InstantiateRenderingContext();
        ASSERT_TRUE(viewer.Buffer()->RCInstantiated());
        c.change();
        EXPECT_TRUE(c.check());
        EXPECT_FALSE(viewer.Buffer()->RCInstantiated());
    }
    // An unchanged value keeps the context.
    viewer.InstantiateRenderingContext();
    // Width 8 and three buffers are what the cases above ended with, so both calls set the value
    // already there.
    viewer.SetWidth(8);
    viewer.SetBufferCount(3);
    EXPECT_TRUE(viewer.Buffer()->RCInstantiated());
    // The context has the viewer's size and buffer count.
    EXPECT_EQ(viewer.Buffer()->ViewPort().Width, 8);
    // The height is still the 1 to which -5 was clamped.
    EXPECT_EQ(viewer.Buffer()->ViewPort().Height, 1);
}

TEST(Viewers, TheViewerForwardsCameraAndEventsToItsBuffer)
{
    TViewerScene s;
    TGLMemoryViewer& viewer = *s.viewer;
    EXPECT_EQ(viewer.Buffer()->Camera(), s.camera);
    // One counter per event, so that a handler wired to the wrong event shows up in the counts.
    TCounter before, post, after;
    viewer.SetBeforeRender(MakeMethod<&TCounter::Count>(&before));
    viewer.SetPostRender(MakeMethod<&TCounter::Count>(&post));
    viewer.SetAfterRender(MakeMethod<&TCounter::Count>(&after));
    EXPECT_TRUE(viewer.Buffer()->BeforeRender == viewer.BeforeRender());
    // Two frames tell an event that fires once per frame from one that fires only when the context
    // is first made.
    viewer.Render();
    viewer.Render();
    EXPECT_EQ(before.calls, 2);
    EXPECT_EQ(post.calls, 2);
    EXPECT_EQ(after.calls, 2);
    // A camera outside a scene is not taken; a freed camera leaves the viewer without one.
    TGLCamera loose(nullptr);
    // Passing the loose camera also removes the one set before: the viewer ends with none instead
    // of keeping the old camera.
    viewer.SetCamera(&loose);
    EXPECT_EQ(viewer.Camera(), nullptr);
    viewer.SetCamera(s.camera);
    viewer.Render();
    // From here on s.camera dangles. The viewer must have cleared its own reference, and rendering
    // without a camera must not throw.
    delete s.camera;
    EXPECT_EQ(viewer.Camera(), nullptr);
    EXPECT_NO_THROW(viewer.Render());
    // Another buffer's settings are assigned, the buffer stays the viewer's own.
    TGLStageBuffer settings(nullptr);
    // The colour serves as a marker: it must arrive in the viewer's own buffer while the buffer's
    // address stays the same.
    settings.SetBackgroundColor(clRed);
    TGLStageBuffer* own = viewer.Buffer();
    viewer.SetBuffer(&settings);
    EXPECT_EQ(viewer.Buffer(), own);
    EXPECT_EQ(own->BackgroundColor(), clRed);
    // The scene let the buffer go with the camera: a change after the viewer is gone reaches nobody.
    delete s.viewer;
    // If the scene still listed the deleted viewer's buffer, this notification would go to freed
    // memory.
    s.scene->NotifyChange(s.scene);
}

TEST(Viewers, TheSceneAndABufferForgetTheBufferOrCameraThatGoes)
{
    TViewerScene s;
    // Rendering a frame is what makes the buffer and the camera current in the scene. Both are
    // asserted, because the null checks further down would prove nothing if they had been null
    // from the start.
    s.viewer->Render();
    ASSERT_EQ(s.scene->CurrentBuffer(), s.viewer->Buffer());
    ASSERT_EQ(s.scene->CurrentGLCamera(), s.camera);
    // A closed viewer: the camera's operations outside a frame find no buffer and do nothing.
    delete s.viewer;
    EXPECT_EQ(s.scene->CurrentBuffer(), nullptr);
    // Reset has no current buffer to work with here, so the position must come out as it went in.
    // The fourth component is 1 because the position is a point.
    s.camera->Position()->SetPoint(1, 2, 3);
    s.camera->Reset();
    EXPECT_EQ(s.camera->Position()->AsVector(), (TVector{1, 2, 3, 1}));
    // A buffer given the camera with nobody watching the camera for it.
    TGLStageBuffer buffer(nullptr);
    // This buffer belongs to no viewer, so it has to learn of the camera's end by itself, and the
    // scene has to drop its current camera too.
    buffer.SetCamera(s.camera);
    ASSERT_EQ(buffer.Camera(), s.camera);
    delete s.camera;
    EXPECT_EQ(buffer.Camera(), nullptr);
    EXPECT_EQ(s.scene->CurrentGLCamera(), nullptr);
    s.scene->NotifyChange(s.scene);
}

// ---- Copies ----

TEST(Viewers, EachColourBufferComesBackThroughItsIndex)
{
    TViewerScene s(8);
    TGLMemoryViewer& viewer = *s.viewer;
    // The count is set before the context is made, since changing it later would drop the context.
    viewer.SetBufferCount(2);
    viewer.InstantiateRenderingContext();
    {
        TActive active(&viewer);
        // Fills the main colour buffer with red and the auxiliary one with green, so a copy's
        // colour tells which buffer it came from. Drawing is directed back to the main buffer at
        // the end, because the draw buffer is context state that outlasts this scope.
        glDrawBuffer(GL_FRONT_LEFT);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawBuffer(GL_AUX0);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawBuffer(GL_FRONT_LEFT);
    }
    TGLTexture first(nullptr);
    TGLTexture second(nullptr);
    for (TGLTexture* texture : {&first, &second}) {
        // Nearest filtering needs no levels beyond 0, the one TexelOf reads.
        texture->SetMinFilter(miNearest);
        texture->SetMagFilter(maNearest);
    }
    viewer.CopyToTextureMRT(&first, 0);
    viewer.CopyToTextureMRT(&second, 1);
    // A plain copy afterwards reads the main colour buffer again.
    TGLTexture third(nullptr);
    third.SetMinFilter(miNearest);
    // The copy before this one read the second buffer. Had that selection stayed in force, the
    // third texture would be green instead of red.
    viewer.CopyToTexture(&third);
    {
        TActive active(&viewer);
        EXPECT_EQ(TexelOf(first, 3, 3, 8), (TRGB{255, 0, 0}));
        EXPECT_EQ(TexelOf(second, 3, 3, 8), (TRGB{0, 255, 0}));
        EXPECT_EQ(TexelOf(third, 3, 3, 8), (TRGB{255, 0, 0}));
    }
    // A copy into a texture that has its name goes to the place asked for: the main buffer's red over the
    // green texture's lower left corner.
    viewer.CopyToTextureMRT(&second, 0, 0, 2, 2, 4, 4, 0);
    {
        TActive active(&viewer);
        // The copy took 2 × 2 pixels from (0, 0) to (4, 4), so it covers texels 4 and 5 in both
        // directions. (5, 5) is the last one inside, while (3, 3) and (6, 6) lie just outside on
        // either side and must still be green.
        EXPECT_EQ(TexelOf(second, 5, 5, 8), (TRGB{255, 0, 0}));
        EXPECT_EQ(TexelOf(second, 3, 3, 8), (TRGB{0, 255, 0}));
        EXPECT_EQ(TexelOf(second, 6, 6, 8), (TRGB{0, 255, 0}));
    }
    // The index picks an entry of a four-entry table: anything else is refused before it is used.
    for (int index : {4, -1, 1000}) {
        // 4 is the first index past the table, -1 lies below it and 1000 far beyond. The message
        // has to repeat the index as it was given.
        SCOPED_TRACE(index);
        EXPECT_EQ(ErrorOf([&] { viewer.CopyToTextureMRT(&first, index); }),
                  "List index out of bounds (" + std::to_string(index) + ")");
    }
    // Without a context there is nothing to copy.
    viewer.SetBufferCount(1);
    // Going from two buffers to one has just dropped the context. Both copies must return quietly
    // and leave the texture without a handle.
    TGLTexture untouched(nullptr);
    viewer.CopyToTextureMRT(&untouched, 0);
    viewer.CopyToTexture(&untouched);
    EXPECT_FALSE(untouched.IsHandleAllocated());
}

TEST(Viewers, SizesBeyondTheLimitsAreRefusedBeforeAnythingIsAllocated)
{
    TViewerScene s(8);
    TGLMemoryViewer& viewer = *s.viewer;
    viewer.InstantiateRenderingContext();
    TGLTexture texture(nullptr);
    // 70000 × 70000 is 4,900,000,000 pixels, more than a 32-bit integer holds. The exact message
    // shows that the pixel limit was checked before the driver was asked for anything.
    EXPECT_EQ(ErrorOf([&] { viewer.CopyToTexture(&texture, 0, 0, 70000, 70000, 0, 0); }),
              "Image size 70000 x 70000 exceeds the limit of 268435455 pixels");
    // A million pixels in one row stay below the pixel limit, so this size gets as far as the
    // driver's own maximum. That maximum differs between drivers, so only the text before the
    // number is compared.
    const std::string wide = ErrorOf([&] { viewer.CopyToTexture(&texture, 0, 0, 1000000, 1, 0, 0); });
    EXPECT_EQ(wide.rfind("Texture size 1000000 x 1 exceeds the largest the driver takes (", 0), 0u) << wide;
    // A viewer as wide as no render buffer can be.
    viewer.SetWidth(1000000);
    // The height is kept at 1, so it is the width alone that goes over the render buffer limit.
    viewer.SetHeight(1);
    const std::string offScreen = ErrorOf([&] { viewer.InstantiateRenderingContext(); });
    EXPECT_NE(offScreen.find("Off-screen size 1000000 x 1 exceeds the largest render buffer"), std::string::npos)
        << offScreen;
    // A failed creation must not leave the buffer claiming a context.
    EXPECT_FALSE(viewer.Buffer()->RCInstantiated());
}

// ---- Cube maps ----

TEST(Viewers, CubeMapRenderingChecksItsInputsInOrder)
{
    // Each case breaks a single condition and leaves the others met, so the message shows which
    // check refused the call.
    TViewerScene s(16);
    TGLMemoryViewer& viewer = *s.viewer;
    TCounter custom;
    const TNotifyEvent ownApply = MakeMethod<&TCounter::Count>(&custom);
    // The camera gets a handler of its own, so that every refused call can be checked for leaving
    // it in place. A call count of 0 also shows that no frame ran with it.
    s.camera->OnCustomApply = ownApply;
    TGLTexture flat(nullptr);
    TGLTexture cube(nullptr);
    cube.SetImageClassName("TGLCubeMapImage");
    struct Case {
        int width, height;
        bool camera;
        TGLTexture* texture;
        std::string message;
    } cases[] = {
        {256, 128, true, &cube, "Memory Viewer must render to a square!"},
        {16, 16, false, &cube, "Camera not specified"},
        {16, 16, true, nullptr, "Texture not specified"},
        {16, 16, true, &flat, "Texture is not CubeMap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Size and camera are set again for each case, because the viewer carries the previous
        // case's values.
        viewer.SetWidth(c.width);
        viewer.SetHeight(c.height);
        viewer.SetCamera(c.camera ? s.camera : nullptr);
        const std::string error = ErrorOf([&] { viewer.RenderCubeMapTextures(c.texture); });
        EXPECT_TRUE(StartsWith(error, c.message)) << error;
        EXPECT_TRUE(s.camera->OnCustomApply == ownApply);
        EXPECT_EQ(custom.calls, 0);
    }
}

// Fails the frame of the third face.
class TFailingFace : public TObject {
    VX_CLASS(TFailingFace, TObject)
public:
    void Before(TObject*)
    {
        // The count goes up before the test, so the exception comes in the third call and frames
        // stays at 3 if no later face is started.
        if (++frames == 3)
            throw Exception("face failed");
    }
    int frames = 0;
};

// Works the near and far planes out of each face's projection.
class TProjectionProbe : public TObject {
    // Its handler runs as the viewer's post-render event, while the face's projection is still
    // loaded, and appends one entry per frame to each vector.
    VX_CLASS(TProjectionProbe, TObject)
public:
    void Post(TObject*)
    {
        TMatrix p{};
        glGetFloatv(GL_PROJECTION_MATRIX, p[0].data());
        // gluPerspective: p[2][2] = (f + n) / (n - f), p[3][2] = 2fn / (n - f).
        const double a = p[2][2];
        // Subtracting 1 from a gives 2f / (n - f) and adding 1 gives 2n / (n - f), so dividing b
        // by them leaves n and f. With n = 0.1 and f = 100, a is about -1.002 and b about -0.2002;
        // b / (a - 1) is then 0.1 and b / (a + 1) is 100.
        const double b = p[3][2];
        nears.push_back(static_cast<float>(b / (a - 1)));
        fars.push_back(static_cast<float>(b / (a + 1)));
        // p[1][1] is the cotangent of half the vertical angle. A value of 1 gives 2 * 45 = 90
        // degrees, the angle at which six square faces close up without gap or overlap.
        fieldOfView.push_back(static_cast<float>(2 * std::atan(1 / p[1][1]) * 180 / M_PI));
    }
    std::vector<float> nears, fars, fieldOfView;
};

TEST(Viewers, CubeMapFacesUseTheirPlanesAndGiveTheCameraBack)
{
    TViewerScene s(16);
    TGLMemoryViewer& viewer = *s.viewer;
    // This depth of view is the far plane expected wherever a case passes 0 for it.
    s.camera->SetDepthOfView(100);
    TGLTexture cube(nullptr);
    cube.SetImageClassName("TGLCubeMapImage");
    struct Case {
        // A near plane of 0 or below is replaced by a thousandth of the far plane: 100 gives 0.1
        // and 50 gives 0.05. A positive one, such as 0.5, is kept.
        float zNear, zFar, expectedNear, expectedFar;
    } cases[] = {{0, 0, 0.1f, 100}, {0.5f, 0, 0.5f, 100}, {-1, 50, 0.05f, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zNear << " " << c.zFar);
        TProjectionProbe probe;
        // The probe lives for one round only. The next round replaces the handler before it
        // renders again.
        viewer.SetPostRender(MakeMethod<&TProjectionProbe::Post>(&probe));
        viewer.RenderCubeMapTextures(&cube, c.zNear, c.zFar);
        // One entry per face; asserted, because the loop below indexes six of them.
        ASSERT_EQ(probe.nears.size(), 6u);
        for (size_t face = 0; face < 6; ++face) {
            // The tolerance is relative, one part in a thousand, since the planes are recovered
            // from single-precision matrix entries.
            EXPECT_NEAR(probe.nears[face], c.expectedNear, c.expectedNear * 1e-3f);
            EXPECT_NEAR(probe.fars[face], c.expectedFar, c.expectedFar * 1e-3f);
            EXPECT_NEAR(probe.fieldOfView[face], 90, 1e-3f);
        }
        // The camera had no handler before the call and must have none after it.
        EXPECT_FALSE(s.camera->OnCustomApply.Assigned());
    }
    // Clears the handler that still points to the last round's probe, which no longer exists,
    // before anything else is rendered.
    viewer.SetPostRender(TNotifyEvent());

    // A face that fails still gives the camera its own set-up back.
    TCounter custom;
    const TNotifyEvent ownApply = MakeMethod<&TCounter::Count>(&custom);
    s.camera->OnCustomApply = ownApply;
    TFailingFace failing;
    viewer.SetBeforeRender(MakeMethod<&TFailingFace::Before>(&failing));
    EXPECT_EQ(ErrorOf([&] { viewer.RenderCubeMapTextures(&cube); }), "face failed");
    // The exception ended the run at the third face; the remaining three were not started.
    EXPECT_EQ(failing.frames, 3);
    EXPECT_TRUE(s.camera->OnCustomApply == ownApply);
    EXPECT_EQ(custom.calls, 0);
    viewer.SetBeforeRender(TNotifyEvent());
    viewer.Render();
    EXPECT_EQ(custom.calls, 1) << "the camera's own set-up is used again";
}

// Six faces of a box around a point, each of its own colour, and on each face a white marker shifted towards the
// next axis.
class TColouredBox : public TObject {
    VX_CLASS(TColouredBox, TObject)
public:
    // The faces lie 5 units from the centre. A marker is centred 3 units along the face with a
    // half size of 0.8, so it spans 2.2 to 3.8 and stays clear of the face's middle.
    static constexpr float cHalf = 5;
    static constexpr float cMarker = 3;

    void Draw(TObject*, TRenderContextInfo&)
    {
        for (int axis = 0; axis < 3; ++axis)
            for (int sign : {1, -1}) {
                const TRGB colour = FaceColour(axis, sign);
                glColor3ub(uint8_t(colour[0]), uint8_t(colour[1]), uint8_t(colour[2]));
                Square(axis, sign, 0, cHalf);
                glColor3ub(255, 255, 255);
                Square(axis, sign, cMarker, 0.8f);
            }
    }
    static TRGB FaceColour(int axis, int sign)
    {
        // The first colour of each pair belongs to the positive side. Opposite faces have
        // complementary colours, red against cyan for example, so swapped faces cannot be mistaken
        // for each other.
        static const TRGB colours[3][2] = {
            {{255, 0, 0}, {0, 255, 255}}, {{0, 255, 0}, {255, 0, 255}}, {{0, 0, 255}, {255, 255, 0}}};
        return colours[axis][sign > 0 ? 0 : 1];
    }

    // Has to match the camera's position, or the faces would not be seen straight on from the
    // middle of the box.
    TAffineVector centre{};

private:
    // A square in the face plane, centred `shift` along the next axis; the marker lies a little inside.
    void Square(int axis, int sign, float shift, float half)
    {
        // The axes follow each other in a circle: for axis 2, next is 0 and third is 1.
        const int next = (axis + 1) % 3;
        const int third = (axis + 2) % 3;
        // The marker sits at 4.99 instead of 5, nearer to the camera inside, so it wins the depth
        // test against its face.
        const float depth = shift != 0 ? cHalf - 0.01f : cHalf;
        glBegin(GL_QUADS);
        // The four corners in order around the square. Only the coordinate along the face's own
        // axis takes the sign, so markers shift towards the positive next axis on both sides.
        for (auto [u, v] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
            TAffineVector p = centre;
            p[axis] += sign * depth;
            p[next] += shift + u * half;
            p[third] += v * half;
            glVertex3f(p[0], p[1], p[2]);
        }
        glEnd();
    }
};

// The colour the cube map gives along a direction, looked up by OpenGL's own cube-map addressing.
TRGB SampleCubeMap(TGLTexture& cube, const TAffineVector& direction)
{
    // Needs an active context. Identity matrices make the quad from -1 to 1 fill the viewport, so
    // pixel (0, 0) is certainly covered. Whatever the viewer had drawn is overwritten, and these
    // settings are not restored.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_CUBE_MAP);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube.Handle());
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Replace mode gives the texel itself, whatever the current colour is; nearest filtering
    // likewise keeps neighbouring texels from mixing in.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    // The coordinate is set once and stays current for all four vertices, so the entire quad shows
    // the single texel in that direction.
    glTexCoord3f(direction[0], direction[1], direction[2]);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_CUBE_MAP);
    uint8_t pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return {pixel[0], pixel[1], pixel[2]};
}

TEST(Viewers, CubeMapFacesLandWhereCubeMapAddressingLooks)
{
    TViewerScene s(32);
    TGLMemoryViewer& viewer = *s.viewer;
    // The camera stands off the origin, turned away: the faces follow its position only.
    s.camera->Position()->SetPoint(3, -2, 7);
    // With the camera turned by 40 degrees, faces that followed its orientation would show other
    // colours along the axes.
    s.camera->SetTurnAngle(40);
    TColouredBox box;
    // The same point as the camera's position, so that directions from the camera and from the box
    // centre agree.
    box.centre = TAffineVector{3, -2, 7};
    auto* drawing = TGLBaseSceneObject::CreateAsChild<TGLDirectOpenGL>(s.scene->Objects());
    drawing->OnRender = MakeMethod<&TColouredBox::Draw>(&box);
    TGLTexture cube(nullptr);
    cube.SetImageClassName("TGLCubeMapImage");
    viewer.RenderCubeMapTextures(&cube);
    ASSERT_TRUE(cube.IsHandleAllocated());

    // Declared after the texture and the viewer, so it is destroyed first and deactivates the
    // context while both still exist.
    TActive active(&viewer);
    for (int axis = 0; axis < 3; ++axis)
        for (int sign : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " sign " << sign);
            const int next = (axis + 1) % 3;
            const int third = (axis + 2) % 3;
            // A unit step along the axis points at the middle of the face, which the marker does
            // not reach.
            TAffineVector along{};
            along[axis] = float(sign);
            EXPECT_EQ(SampleCubeMap(cube, along), TColouredBox::FaceColour(axis, sign));
            TAffineVector marker = along;
            // 3 / 5 = 0.6: carried out to the face at distance 5, the direction hits 3 units along
            // the next axis, the marker's centre.
            marker[next] = TColouredBox::cMarker / TColouredBox::cHalf;
            EXPECT_EQ(SampleCubeMap(cube, marker), (TRGB{255, 255, 255}));
            // The mirror images of the marker's place show the face: no face is flipped or turned.
            TAffineVector mirrored = along;
            mirrored[next] = -TColouredBox::cMarker / TColouredBox::cHalf;
            EXPECT_EQ(SampleCubeMap(cube, mirrored), TColouredBox::FaceColour(axis, sign));
            TAffineVector turned = along;
            // The same distance along the third axis. If a face had its two axes exchanged, the
            // white marker would turn up here.
            turned[third] = TColouredBox::cMarker / TColouredBox::cHalf;
            EXPECT_EQ(SampleCubeMap(cube, turned), TColouredBox::FaceColour(axis, sign));
        }
}

// ---- Storing ----

std::string TextForm(TComponent* component)
{
    // The component is written in binary form and then converted to text. Writing leaves the
    // position at the end, so the stream is rewound before the conversion reads it. The text is
    // taken by its size, without relying on a terminating zero.
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

TEST(Viewers, AMemoryViewerRoundTripsThroughAComponentStream)
{
    TGLMemoryViewer viewer(nullptr);
    viewer.SetName("Viewer");
    // The height is left alone on purpose: a later check needs one property at its default, to see
    // that it is left out.
    viewer.SetWidth(128);
    viewer.SetBufferCount(3);
    viewer.Buffer()->SetBackgroundColor(clRed);
    viewer.Buffer()->SetDepthTest(false);
    viewer.Buffer()->SetContextOptions({roStencilBuffer});
    const std::string withoutFog = TextForm(&viewer);
    EXPECT_NE(withoutFog.find("Buffer.BackgroundColor = clRed"), std::string::npos) << withoutFog;
    EXPECT_NE(withoutFog.find("Buffer.DepthTest = False"), std::string::npos) << withoutFog;
    EXPECT_EQ(withoutFog.find("FogEnvironment"), std::string::npos) << "unchanged fog is not written";
    EXPECT_EQ(withoutFog.find("Height"), std::string::npos) << "defaults are not written";
    // The properties must appear in a fixed order: the width, then the buffer's settings, then the
    // buffer count.
    EXPECT_LT(withoutFog.find("Width = 128"), withoutFog.find("Buffer."));
    EXPECT_LT(withoutFog.find("Buffer."), withoutFog.find("BufferCount = 3"));

    // Changing any fog setting brings the fog environment into the text. The far end is not
    // touched, so that its default can be checked after reading.
    viewer.Buffer()->FogEnvironment()->SetFogStart(5);
    viewer.Buffer()->FogEnvironment()->SetFogMode(fmExp2);
    TMemoryStream stream;
    WriteComponentToStream(stream, &viewer);
    const std::string withFog = TextForm(&viewer);
    EXPECT_NE(withFog.find("Buffer.FogEnvironment.FogStart = 5"), std::string::npos) << withFog;

    // The stream stands at its end after writing and has to be rewound, or there would be nothing
    // to read.
    stream.SetPosition(0);
    TGLMemoryViewer read(nullptr);
    ReadComponentFromStream(stream, &read);
    EXPECT_EQ(read.Width(), 128);
    // The height was not in the stream, so 256 comes from the new viewer's own default.
    EXPECT_EQ(read.Height(), 256);
    EXPECT_EQ(read.BufferCount(), 3);
    EXPECT_EQ(read.Buffer()->BackgroundColor(), clRed);
    EXPECT_FALSE(read.Buffer()->DepthTest());
    EXPECT_EQ(read.Buffer()->ContextOptions(), TContextOptions{roStencilBuffer});
    EXPECT_FLOAT_EQ(read.Buffer()->FogEnvironment()->FogStart(), 5);
    EXPECT_EQ(read.Buffer()->FogEnvironment()->FogMode(), fmExp2);
    // Not set before writing either: 1000 is the default.
    EXPECT_FLOAT_EQ(read.Buffer()->FogEnvironment()->FogEnd(), 1000);
    // Comparing the full text also covers what the single checks leave out, the component's name
    // among them, since the viewer read into started without one.
    EXPECT_EQ(TextForm(&read), withFog);
}

} // namespace
} // namespace vx
