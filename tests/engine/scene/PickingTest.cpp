// Questions about the last frame: which objects lie under a rectangle, what a pixel shows and how far away it is,
// conversions between the window and the world, and snapshots of the picture.
#include "engine/base/GLServices.h"
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLGraphics.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesStreams.h"
#include "rtl/graphics/Graphics.h"

#include "FrameScene.h"
#include "support/ErrorText.h"
#include "support/GLStub.h"
#include "support/Goldens.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vx::frametest {
namespace {

// A square that pushes two sub-object names around its drawing.
class TNamedPartsSquare : public TFlatSquare {
    VX_CLASS(TNamedPartsSquare, TFlatSquare)
public:
    using TFlatSquare::TFlatSquare;
    // The two names go on top of the object's own, so a hit here records the object, then 7, then
    // 9. Each push has its pop, or the objects drawn later would find the name stack too deep.
    void BuildList(TRenderContextInfo& rci) override
    {
        glPushName(7);
        glPushName(9);
        TFlatSquare::BuildList(rci);
        glPopName();
        glPopName();
    }
};

// A square that replaces its own selection name by one no object carries.
class TStrayNameSquare : public TFlatSquare {
    VX_CLASS(TStrayNameSquare, TFlatSquare)
public:
    using TFlatSquare::TFlatSquare;
    void BuildList(TRenderContextInfo& rci) override
    {
        glLoadName(0x7FFFFFF0u);
        TFlatSquare::BuildList(rci);
    }
};

// Raises as soon as it is drawn.
class TRaisingObject : public TGLBaseSceneObject {
    VX_CLASS(TRaisingObject, TGLBaseSceneObject)
public:
    using TGLBaseSceneObject::TGLBaseSceneObject;
    // Raising from DoRender breaks off a pass halfway, when the buffer has already changed its
    // state for picking.
    void DoRender(TRenderContextInfo&, bool, bool) override { throw Exception("drawing failed"); }
};

class Picking : public FrameScene {
protected:
    // The rectangle of the whole 64 x 64 view.
    static constexpr TGLRect All{0, 0, 64, 64};
};

// The far square is created first and the near one second, so an answer in drawing order would
// come out the wrong way round.
TEST_F(Picking, HitsComeBackNearestFirstWithTheirSubObjects)
{
    TFlatSquare* far = AddSquare(0, 0, -2, 2);
    auto* near = scene->Objects()->AddNewChild<TNamedPartsSquare>();
    near->Position()->SetPoint(0, 0, 1);
    TFlatSquare* aside = AddSquare(3, 0, 0);
    buffer->Render();

    std::unique_ptr<TGLPickList> list(buffer->GetPickedObjects(TGLRect{30, 30, 34, 34}));
    ASSERT_EQ(list->Count(), 2);
    // The list is trimmed to the hits it holds, whatever room the search was given.
    EXPECT_EQ(list->Capacity(), 2);
    EXPECT_EQ(list->Hit(0), near);
    EXPECT_EQ(list->Hit(1), far);
    // The sub-objects are the names above the object's own, outermost first; the object's name
    // itself is not among them. A plain square has none.
    EXPECT_EQ(list->SubObjects(0), (TPickSubObjects{7, 9}));
    EXPECT_TRUE(list->SubObjects(1).empty());
    // The distances are depths between 0 at the near plane and 1 at the far plane, so a smaller
    // value is nearer.
    EXPECT_LT(list->NearDistance(0), list->NearDistance(1));
    EXPECT_GT(list->NearDistance(0), 0);
    EXPECT_LT(list->FarDistance(1), 1);

    // The object to the right is alone under its own pixel; the corner shows nothing.
    const auto asidePixel = buffer->WorldToScreen(TAffineVector{3, 0, 0});
    // WorldToScreen counts y upwards from the bottom while GetPickedObject takes it downwards from
    // the top, hence 64 minus y.
    EXPECT_EQ(buffer->GetPickedObject(static_cast<int>(asidePixel[0]), 64 - static_cast<int>(asidePixel[1])), aside);
    EXPECT_EQ(buffer->GetPickedObject(1, 1), nullptr);
    std::unique_ptr<TGLPickList> empty(buffer->GetPickedObjects(TGLRect{0, 0, 3, 3}));
    EXPECT_EQ(empty->Count(), 0);
    EXPECT_EQ(empty->Capacity(), 0);
}

TEST_F(Picking, AGuessOfOneGrowsUntilEveryHitFits)
{
    // 100 one-name hits need 400 entries: room for 16, 32 and 64 hits overflows before 128 fit.
    std::vector<TFlatSquare*> squares;
    for (int i = 0; i < 100; ++i)
        squares.push_back(AddSquare(0, 0, -static_cast<float>(i) * 0.05f));
    buffer->Render();
    // Picking narrows the projection to the rectangle, so the one kept here must be back in place
    // afterwards.
    const TMatrix projection = buffer->ProjectionMatrix();
    TGLPickList list(psMinDepth);
    // A guess of 1 starts with the least room, 16 hits or 64 entries. Doubling gives 128, 256 and
    // then 512 entries, the first to hold 400.
    buffer->PickObjects(TGLRect{31, 31, 33, 33}, &list, 1);
    ASSERT_EQ(list.Count(), 100);
    EXPECT_EQ(list.Capacity(), 100);
    // The squares were created from z = 0 backwards in steps of 0.05, so the order of creation is
    // also nearest first.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(list.Hit(i), squares[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(buffer->ProjectionMatrix(), projection);
    EXPECT_FALSE(buffer->Rendering());
}

TEST_F(Picking, AnOverflowAtTheLargestBufferPicksNothing)
{
    AddSquare(0, 0, 0);
    buffer->Render();
    TGLPickList list(psMinDepth);
    // A hit is put in beforehand, so the count of 0 at the end shows that the failed pick emptied
    // the list and did not just leave it alone.
    list.AddHit(scene->Objects(), {}, 0, 0);
    {
        // The stub takes the place of the OpenGL functions and records the calls until the block
        // ends.
        test::TGLStub stub;
        // Every attempt overflows.
        stub.Override("glRenderMode",
                      reinterpret_cast<void*>(+[](GLenum mode) -> GLint { return mode == GL_RENDER ? -1 : 0; }));
        buffer->PickObjects(All, &list, 1);
        std::vector<std::string> sizes;
        // Keeps the first argument of each glSelectBuffer call. The text up to and including the
        // bracket is 15 characters long, and the size runs from there to the comma.
        for (const std::string& call : stub.Calls())
            if (call.rfind("glSelectBuffer(", 0) == 0)
                sizes.push_back(call.substr(15, call.find(',') - 15));
        // Room for 16 hits first, doubled up to 1,048,576 hits (four entries each), then no more.
        ASSERT_EQ(sizes.size(), 17u);
        // Sizes are in entries: 16 hits of four make 64, and 64 doubled 16 times makes 4,194,304,
        // which gives 17 attempts in all.
        EXPECT_EQ(sizes.front(), "64");
        EXPECT_EQ(sizes.back(), "4194304");
    }
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(buffer->Rendering());
}

TEST_F(Picking, ANameNoLiveObjectAnswersIsSkipped)
{
    // Both squares lie under the rectangle and both yield a hit record. The one with the unknown
    // name is nearer, so it comes first and must not hide the square behind it or leave an empty
    // place in the list.
    TFlatSquare* kept = AddSquare(0, 0, -1, 2);
    auto* stray = scene->Objects()->AddNewChild<TStrayNameSquare>();
    stray->Position()->SetPoint(0, 0, 1);
    buffer->Render();
    std::unique_ptr<TGLPickList> list(buffer->GetPickedObjects(All));
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->Hit(0), kept);
}

TEST_F(Picking, AnObjectThatRaisesLeavesTheBufferAsItWas)
{
    AddSquare(0, 0, 0);
    buffer->Render();
    // Taken before the failing pick, to show that the projection is restored on the way out of an
    // exception too.
    const TMatrix projection = buffer->ProjectionMatrix();
    auto* raising = scene->Objects()->AddNewChild<TRaisingObject>();
    TGLPickList list(psMinDepth);
    // The error reaches the caller with its own text; the buffer tidies up but does not swallow
    // it.
    EXPECT_EQ(ErrorOf([&] { buffer->PickObjects(All, &list, 8); }), "drawing failed");
    EXPECT_FALSE(buffer->Rendering());
    EXPECT_EQ(buffer->ProjectionMatrix(), projection);
    EXPECT_FALSE(buffer->RenderingContext()->Active());
    // The render mode belongs to the context, so it has to be current to be asked. Left in
    // GL_SELECT, the next frame would draw no pixels at all.
    buffer->RenderingContext()->Activate();
    GLint mode = 0;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    buffer->RenderingContext()->Deactivate();
    EXPECT_EQ(mode, GL_RENDER);

    // With the raising object gone, the same buffer must pick as usual, which it could not do if
    // it still took itself to be rendering.
    delete raising;
    buffer->PickObjects(All, &list, 8);
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(Picking, WhilePickingAnotherPickIsRefused)
{
    TGLPickList list(psMinDepth);
    // Pick has the signature of a notify event, so it can be hooked into a frame. It tries to pick
    // from within and keeps the message.
    struct TNested : TObject {
        TGLStageBuffer* buffer;
        TGLPickList* list;
        std::string error;
        void Pick(TObject*)
        {
            // The error is caught here and kept as text, so it does not unwind through the frame
            // that called the event.
            error = ErrorOf([&] { buffer->PickObjects(All, list, 8); });
        }
    } nested;
    nested.buffer = buffer;
    nested.list = &list;
    // RenderScene fires no buffer event while picking; a frame is the place to try.
    buffer->PostRender = TNotifyEvent(MakeMethod<&TNested::Pick>(&nested));
    buffer->Render();
    EXPECT_NE(nested.error.find("Already rendering"), std::string::npos) << nested.error;
}

// Ends the process with 0 when the conversions, made before any render, loaded the entry points they use.
[[noreturn]] void ConvertBeforeTheFirstRender()
{
    TGLStage scene(nullptr);
    auto* camera = new TGLCamera(&scene);
    scene.Objects()->AddChild(camera);
    TGLStageBuffer buffer(nullptr);
    buffer.SetCamera(camera);
    // Noted first, because the test proves nothing if the entry point was already loaded. The exit
    // code is 0 only when it was missing before the conversions and present after them, and 3
    // otherwise.
    const bool loadedBefore = gluProject != nullptr;
    buffer.ScreenToWorld(TAffineVector{1, 2, 0});
    buffer.WorldToScreen(TAffineVector{1, 2, 3});
    TVector points[1] = {TVector{1, 2, 3, 1}};
    buffer.WorldToScreen(points, 1);
    // std::exit ends the process without destroying the local scene and buffer, so their teardown
    // cannot affect the result.
    std::exit(!loadedBefore && gluProject != nullptr ? 0 : 3);
}

// In a fresh process nothing has loaded the library entry points before a buffer's first render: the
// conversions load them themselves instead of calling through an empty one.
TEST(PickingDeathTest, ConversionsBeforeTheFirstRenderLoadTheirEntryPoints)
{
    // The threadsafe style starts the test program afresh for the child. A plain fork would
    // inherit the entry points that earlier tests in this process had loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ConvertBeforeTheFirstRender(), testing::ExitedWithCode(0), "");
}

TEST(PickingWithoutACamera, NeutralAnswersAndNoOpenGLCall)
{
    test::TGLStub stub;
    TGLStageBuffer buffer(nullptr);
    // Drops whatever was recorded up to here, so that the check at the end covers the questions
    // alone.
    stub.Clear();
    EXPECT_EQ(buffer.GetPixelDepth(3, 4), 0);
    EXPECT_EQ(buffer.GetPixelColor(3, 4), 0);
    const TAffineVector p{1, 2, 3};
    // With no camera to convert through, points and vectors come back unchanged, while depth,
    // colour and the orthographic form answer zero.
    EXPECT_EQ(buffer.ScreenToWorld(p), p);
    EXPECT_EQ(buffer.WorldToScreen(p), p);
    const TVector v{1, 2, 3, 4};
    EXPECT_EQ(buffer.WorldToScreen(v), v);
    TVector points[1] = {v};
    buffer.WorldToScreen(points, 1);
    EXPECT_EQ(points[0], v);
    EXPECT_EQ(buffer.OrthoScreenToWorld(5, 6), (TAffineVector{0, 0, 0}));
    TVector hit{9, 9, 9, 9};
    EXPECT_FALSE(buffer.ScreenVectorIntersectWithPlane(v, v, v, hit));
    TGLPickList list(psMinDepth);
    // Picking without a camera is not an error; the list is simply empty.
    buffer.PickObjects(TGLRect{0, 0, 4, 4}, &list, 8);
    EXPECT_EQ(list.Count(), 0);
    // The message is built only when the check fails, and then there is a first call to show, so
    // front() is not reached on an empty list.
    EXPECT_TRUE(stub.Calls().empty()) << stub.Calls().front();
}

class Pixels : public FrameScene {
protected:
    // The base fixture has to run first, since it makes the buffer used here. Without lighting the
    // square is pure red, and the frame is drawn here because the tests ask about the last frame.
    void SetUp() override
    {
        FrameScene::SetUp();
        buffer->SetLighting(false);
        red = AddSquare(0, 0, 0, 4);
        red->SetColour(1, 0, 0);
        buffer->Render();
    }
    TFlatSquare* red = nullptr;
};

TEST_F(Pixels, ColourAndDepthOfAPixel)
{
    EXPECT_EQ(buffer->GetPixelColor(32, 32), clRed);
    EXPECT_EQ(buffer->GetPixelColor(1, 1), clBlack);
    const float depth = buffer->GetPixelDepth(32, 32);
    EXPECT_GT(depth, 0);
    EXPECT_LT(depth, 1);
    // Nothing is drawn at the corner, so its depth is still the value the buffer was cleared to,
    // 1, the far plane.
    EXPECT_FLOAT_EQ(buffer->GetPixelDepth(1, 1), 1);

    // n f / (f - d dov), with f = n + dov.
    const float n = camera->NearPlane();
    const float dov = camera->DepthOfView();
    const float f = n + dov;
    // At d = 0 the formula gives n f / f = n, the near plane. Towards d = 1 the divisor shrinks to
    // f - dov = n, so the result nears f. Depth is not linear in distance, and 0.5 does not mean
    // halfway.
    for (float d : {0.0f, 0.5f, 0.9f})
        EXPECT_FLOAT_EQ(buffer->PixelDepthToDistance(d), n * f / (f - d * dov)) << d;
    EXPECT_FLOAT_EQ(buffer->PixelDepthToDistance(0), n);
    // The square lies 10 in front of the camera.
    EXPECT_NEAR(buffer->PixelDepthToDistance(depth), 10, 0.01);
    EXPECT_NEAR(buffer->PixelToDistance(32, 32), 10, 0.01);
    // Off the centre the ray is longer than the depth along the view axis.
    EXPECT_GT(buffer->PixelToDistance(20, 44), 10.01f);

    camera->SetCameraStyle(csOrtho2D);
    // In this style the depth range is 2 instead of the camera's own depth of view. With d = 0.5
    // the divisor is (n + 2) - 0.5 * 2 = n + 2 - 1.
    EXPECT_FLOAT_EQ(buffer->PixelDepthToDistance(0.5f), n * (n + 2) / (n + 2 - 1));
}

TEST_F(Pixels, APixelRayLandsOnTheSurfaceItShows)
{
    // All three pixels show the square in the z = 0 plane. Two are off the centre and on different
    // sides, so a swapped or mirrored axis would be noticed.
    for (auto [x, y] : {std::pair{32, 32}, std::pair{20, 44}, std::pair{45, 25}}) {
        const TAffineVector world = buffer->PixelRayToWorld(x, y);
        EXPECT_NEAR(world[2], 0, 0.02) << x << ", " << y;
        const TAffineVector back = buffer->WorldToScreen(world);
        EXPECT_NEAR(back[0], x, 1.0) << x << ", " << y;
        // The way back ends in coordinates with y upwards, so y is turned over before it is
        // compared. The tolerance is one pixel, as a pixel covers an area and not a point.
        EXPECT_NEAR(64 - back[1], y, 1.0) << x << ", " << y;
    }
}

TEST_F(Pixels, WorldAndScreenConvertBothWays)
{
    // The camera looks down -z from (0, 0, 10): the origin is the viewport's centre.
    const TAffineVector centre = buffer->WorldToScreen(TAffineVector{0, 0, 0});
    EXPECT_NEAR(centre[0], 32, 1e-4);
    EXPECT_NEAR(centre[1], 32, 1e-4);
    for (const TAffineVector& p : {TAffineVector{0, 0, 0}, TAffineVector{1.5f, -0.5f, 2}, TAffineVector{-2, 1, -3}}) {
        const TAffineVector screen = buffer->WorldToScreen(p);
        const TAffineVector world = buffer->ScreenToWorld(screen);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(world[static_cast<size_t>(i)], p[static_cast<size_t>(i)], 1e-4) << i;
        // The four-component form marks its result by the last component: 0 for a screen position
        // and 1 for a point in the world.
        const TVector v = buffer->WorldToScreen(TVector{p[0], p[1], p[2], 1});
        EXPECT_EQ(v[3], 0);
        EXPECT_EQ(buffer->ScreenToWorld(TVector{screen[0], screen[1], screen[2], 0})[3], 1);
    }
    // The array form converts in place and sets the last component to 1 whatever it was, here 0
    // and 7. This differs from the single form above, which returns 0.
    TVector points[2] = {{0, 0, 0, 0}, {1.5f, -0.5f, 2, 7}};
    buffer->WorldToScreen(points, 2);
    EXPECT_NEAR(points[0][0], 32, 1e-4);
    EXPECT_EQ(points[0][3], 1);
    EXPECT_EQ(points[1][3], 1);
    EXPECT_NEAR(points[1][0], buffer->WorldToScreen(TAffineVector{1.5f, -0.5f, 2})[0], 1e-4);

    // The integer form takes window coordinates (y down) at depth 0, the near plane.
    const TAffineVector topLeft = buffer->ScreenToWorld(0, 0);
    // The top left of the window is up and to the left of the view axis, hence a negative x and a
    // positive y.
    EXPECT_LT(topLeft[0], 0);
    EXPECT_GT(topLeft[1], 0);
    EXPECT_NEAR(topLeft[2], 10 - camera->NearPlane(), 1e-3);
    // Ray and point back: VectorToScreen undoes ScreenToVector.
    const TAffineVector ray = buffer->ScreenToVector(TAffineVector{40, 20, 0.5f});
    const TAffineVector again = buffer->VectorToScreen(ray);
    EXPECT_NEAR(again[0], 40, 1e-3);
    EXPECT_NEAR(again[1], 20, 1e-3);
    // Window row 44 counted from the top is 64 - 44 = 20 from the bottom, so both forms describe
    // the same ray.
    const TVector windowRay = buffer->ScreenToVector(40, 44);
    EXPECT_EQ(windowRay[3], 0);
    EXPECT_NEAR(windowRay[0], buffer->ScreenToVector(TAffineVector{40, 20, 0})[0], 1e-5);
}

TEST_F(Pixels, ScreenRaysMeetThePlanes)
{
    TVector hit{};
    // Through the centre pixel the ray runs down -z: it meets z = 2 at (0, 0, 2) and never meets x = 5.
    ASSERT_TRUE(buffer->ScreenVectorIntersectWithPlaneXY(TVector{32, 32, 0, 0}, 2, hit));
    EXPECT_NEAR(hit[0], 0, 1e-4);
    EXPECT_NEAR(hit[1], 0, 1e-4);
    EXPECT_NEAR(hit[2], 2, 1e-4);
    // The forms for the coordinate planes return 0 in the last component, while the general form
    // below returns 1.
    EXPECT_EQ(hit[3], 0);
    // The general form takes a point of the plane and its normal: here the plane z = -1, seen
    // along the same centre ray.
    ASSERT_TRUE(
        buffer->ScreenVectorIntersectWithPlane(TVector{32, 32, 0, 0}, TVector{0, 0, -1, 1}, TVector{0, 0, 1, 0}, hit));
    EXPECT_NEAR(hit[2], -1, 1e-4);
    EXPECT_EQ(hit[3], 1);
    // A ray to the right of the centre meets x = 1 in front of the camera.
    ASSERT_TRUE(buffer->ScreenVectorIntersectWithPlaneYZ(TVector{48, 32, 0, 0}, 1, hit));
    EXPECT_NEAR(hit[0], 1, 1e-4);
    EXPECT_LT(hit[2], 10);
    EXPECT_EQ(hit[3], 0);
    // Rows count upwards here, so 48 is above the centre and the ray climbs to meet y = 1.
    ASSERT_TRUE(buffer->ScreenVectorIntersectWithPlaneXZ(TVector{32, 48, 0, 0}, 1, hit));
    EXPECT_NEAR(hit[1], 1, 1e-4);
    EXPECT_EQ(hit[3], 0);
    hit = TVector{5, 5, 5, 5};
    // The centre ray stays at x = 0 and so runs parallel to the plane x = 5. The answer is false,
    // and the caller must not use the hit.
    EXPECT_FALSE(buffer->ScreenVectorIntersectWithPlaneYZ(TVector{32, 32, 0, 0}, 5, hit));
}

TEST_F(Pixels, OrthoScreenToWorldStepsAlongTheCameraAxes)
{
    // k = 100 × bias / (focal length × scene scale) / 64.
    const float k = 100.0f / 10.0f / 64.0f;
    // The centre of the view maps to the camera's own position, (0, 0, 10), so the offsets below
    // are measured from there.
    const TAffineVector centre = buffer->OrthoScreenToWorld(32, 32);
    EXPECT_NEAR(centre[0], 0, 1e-5);
    EXPECT_NEAR(centre[2], 10, 1e-5);
    // Without a target the steps follow the camera's own up and right axes.
    const TVector up = camera->AbsoluteUp();
    const TVector right = camera->AbsoluteRight();
    // Ten pixels across and four along the other axis. With k = 0.15625 world units to a pixel,
    // the point moves 1.5625 along right and 0.625 along up.
    const TAffineVector moved = buffer->OrthoScreenToWorld(42, 36);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(moved[i], centre[i] + up[i] * 4 * k + right[i] * 10 * k, 1e-4) << i;
    // The absolute value checks the length of the step alone; the check above already covers its
    // direction.
    EXPECT_NEAR(std::abs(moved[0]), 10 * k, 1e-4);
    EXPECT_NEAR(std::abs(moved[1]), 4 * k, 1e-4);
}

// ---- Snapshots ----

class Snapshots : public FrameScene {
protected:
    // A red square on the left half, unlit, over black.
    void BuildScene()
    {
        buffer->SetLighting(false);
        AddSquare(-1, 0, 0, 2)->SetColour(1, 0, 0);
        buffer->Render();
    }
};

TEST_F(Snapshots, TheSnapshotIsTheFramesPicture)
{
    BuildScene();
    const test::TRGBAImage picture = Picture();
    std::unique_ptr<TGLBitmap32> snapshot(buffer->CreateSnapShot());
    ASSERT_EQ(snapshot->Width(), 64);
    ASSERT_EQ(snapshot->Height(), 64);
    test::TRGBAImage image{64, 64, std::vector<std::uint8_t>(64 * 64 * 4)};
    // The snapshot keeps its bottom row first and the picture its top row first, so row y is
    // copied to row 63 - y before the two are compared byte for byte.
    for (int y = 0; y < 64; ++y)
        std::memcpy(image.Pixel(0, 63 - y), snapshot->ScanLine(y), 64 * 4);
    EXPECT_EQ(image.Pixels, picture.Pixels);
    EXPECT_TRUE(
        test::MatchesGolden(image, (test::SourceFolder(__FILE__) / "fixtures" / "snapshot_red_square.png").string()));
    // Left of centre red, right of it the black background.
    EXPECT_EQ(image.Pixel(20, 32)[0], 255);
    EXPECT_EQ(image.Pixel(20, 32)[1], 0);
    EXPECT_EQ(image.Pixel(50, 32)[0], 0);

    std::unique_ptr<TBitmap> bitmap(buffer->CreateSnapShotBitmap());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 64);
    // The bitmap is read with y downwards without any turning over. Both sample points are on the
    // middle row, one on the square and one beside it.
    EXPECT_EQ(bitmap->GetPixelBGRA(20, 32).R, 255);
    EXPECT_EQ(bitmap->GetPixelBGRA(50, 32).R, 0);

    // A camera outside any scene leaves the snapshot blank.
    TGLStageBuffer sceneless(nullptr);
    // A size of 8 x 8 gives 64 pixels, the number the loop below walks through.
    sceneless.Resize(8, 8);
    std::unique_ptr<TGLBitmap32> blank(sceneless.CreateSnapShot());
    EXPECT_EQ(blank->Width(), 8);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(blank->Data()[i].r, 0);
}

TEST_F(Snapshots, TheFloatDumpHoldsTheViewportBottomRowFirst)
{
    // MakeBuffer takes its size from these fixture fields, so they have to be set before it is
    // called.
    Width = 2;
    Height = 2;
    TGLStageBuffer* small = MakeBuffer();
    small->SetBackgroundColor(clBlue);
    small->Render();
    TTempFolder folder("float_dump");
    const std::string file = (folder.Path() / "dump.raw").string();
    small->SaveAsFloatToFile(file);
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // Four pixels of four floats, four bytes each, make 64 bytes. The exact size also shows that
    // the file has no header.
    ASSERT_EQ(bytes.size(), 64u);
    std::vector<float> values(16);
    std::memcpy(values.data(), bytes.data(), 64);
    // Each pixel holds red, green, blue and alpha between 0 and 1, so an opaque blue background is
    // (0, 0, 1, 1).
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ((std::vector<float>(values.begin() + p * 4, values.begin() + p * 4 + 4)),
                  (std::vector<float>{0, 0, 1, 1}))
            << p;
}

class RenderToFile : public Snapshots {
protected:
    // Answers the questions that would otherwise open a dialog and notes that they were asked.
    // With the values it starts with, the user refuses to overwrite and cancels the dialog.
    struct TServices : TGLPlatformServices {
        bool AskYesNoQuestion(const std::string& text) override
        {
            questions.push_back(text);
            return answer;
        }
        bool ExecuteSavePictureDialog(std::string& fileName, const std::string&) override
        {
            ++dialogs;
            fileName = chosen;
            // An empty name stands for a cancelled dialog, so a test that sets no chosen name gets
            // a cancellation.
            return !chosen.empty();
        }
        std::vector<std::string> questions;
        bool answer = false;
        int dialogs = 0;
        std::string chosen;
    } services;

    // The services are in place before the scene is built and drawn, so nothing in the test can
    // reach a real dialog.
    void SetUp() override
    {
        Snapshots::SetUp();
        SetGLPlatformServices(&services);
        BuildScene();
    }
    void TearDown() override
    {
        // The library holds a pointer to a member of this fixture. It has to be taken back before
        // the fixture is destroyed, or later tests would call through a dead object.
        SetGLPlatformServices(nullptr);
        Snapshots::TearDown();
    }

    static std::string Contents(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), {}};
    }

    TTempFolder folder{"render_to_file"};
};

TEST_F(RenderToFile, ACancelledDialogOrARefusedOverwriteSavesNothing)
{
    // An empty name makes RenderToFile ask for one through the dialog. A given name goes straight
    // to the check for an existing file.
    buffer->RenderToFile("");
    EXPECT_EQ(services.dialogs, 1);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));

    const auto existing = folder.Path() / "shot.png";
    std::ofstream(existing) << "keep me";
    buffer->RenderToFile(existing.string());
    const std::vector<std::string> asked{"Overwrite file " + existing.string() + "?"};
    // Comparing the whole list shows that the question was asked exactly once, and that the
    // cancelled dialog before it led to none.
    EXPECT_EQ(services.questions, asked);
    EXPECT_EQ(Contents(existing), "keep me");
}

TEST_F(RenderToFile, ANameGetsA24BitBitmapOfTheFrame)
{
    // The extension does not choose the format: the file is named .jpg, yet a bitmap is written
    // under that very name.
    const auto chosen = folder.Path() / "chosen.jpg";
    services.chosen = chosen.string();
    buffer->RenderToFile("");
    const std::string bytes = Contents(chosen);
    // The two headers of a bitmap file take 14 + 40 = 54 bytes, so anything longer holds pixels
    // too. The number of bits per pixel starts at byte 28.
    ASSERT_GT(bytes.size(), 54u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 24);
    // The file did not exist yet, so there was nothing to overwrite and no reason to ask.
    EXPECT_TRUE(services.questions.empty());

    TBitmap saved;
    // Reading the file back shows that the rows and colours survive: red on the left and the black
    // background on the right, as in the frame.
    saved.LoadFromFile(chosen.string());
    EXPECT_EQ(saved.Width(), 64);
    EXPECT_EQ(saved.Height(), 64);
    EXPECT_EQ(saved.GetPixelBGRA(20, 32).R, 255);
    EXPECT_EQ(saved.GetPixelBGRA(50, 32).R, 0);

    // An existing file answered Yes is replaced.
    std::ofstream(chosen, std::ios::trunc) << "old";
    // The answer is set only now, after the check that the first save asked nothing. The old text
    // must be gone and the file must begin as a bitmap again.
    services.answer = true;
    buffer->RenderToFile(chosen.string());
    EXPECT_EQ(Contents(chosen).substr(0, 2), "BM");
}

} // namespace
} // namespace vx::frametest
