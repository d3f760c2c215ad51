// The gizmo on a shown viewer over a cube: selecting by a click, hovering the handles in both pick modes, and the
// drags that move, rotate and scale the cube.
#include "engine/window/GLGizmo.h"

#include "engine/base/VectorGeometry.h"
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"
#include "forms/Forms.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Stands in for a program's event handlers. It records what the gizmo passes in, and the Accept
// and Replace fields let a test steer what the gizmo gets back.
class TGizmoEvents : public TObject {
public:
    void Lost(TObject*) { ++LostCount; }
    // The last two parameters are answers: accept decides whether the object becomes the
    // selection, and dimensions gives the half extents from which the box is sized.
    void BeforeSelect(TObject*, TGLBaseSceneObject*& obj, bool& accept, TVector4f& dimensions)
    {
        Candidates.push_back(obj);
        accept = Accept;
        dimensions = TVector4f{2, 2, 2, 0};
    }
    void BeforeUpdate(TObject*, TGLBaseSceneObject*, TGLGizmoAxis axis, TGLGizmoOperation operation, TVector4f& vector)
    {
        // Recorded before any replacement, so Updates holds the gizmo's own vector and not the one
        // put in its place.
        Updates.push_back({axis, operation, vector});
        if (Replace)
            vector = Replacement;
    }

    struct TUpdate {
        TGLGizmoAxis Axis;
        TGLGizmoOperation Operation;
        TVector4f Vector;
    };
    int LostCount = 0;
    bool Accept = true;
    bool Replace = false;
    TVector4f Replacement{};
    std::vector<TGLBaseSceneObject*> Candidates;
    std::vector<TUpdate> Updates;
};

// A 256 x 192 viewer whose camera at (0, 0, 10) looks at the origin, a unit cube "Cube1" at (1, 2, 3) and the
// gizmo under the scene's objects.
class GizmoViewer : public ::testing::Test {
protected:
    // Builds the scene first, then the form with the viewer, then the gizmo that joins them. The
    // test starts only once the viewer can really render.
    void SetUp() override
    {
        Application()->Initialize();
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        target = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(scene->Objects());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->Position()->SetPoint(0, 0, 10);
        // The target is a dummy cube left at the origin, which keeps the camera looking there
        // wherever Cube1 is dragged.
        camera->SetTargetObject(target);
        cube = TGLBaseSceneObject::CreateAsChild<TGLCube>(scene->Objects());
        cube->SetName("Cube1");
        // Off the origin, with three different coordinates, so that a mixed-up axis changes the
        // result.
        cube->Position()->SetPoint(1, 2, 3);
        form.reset(TCustomForm::CreateNew<TForm>(nullptr));
        form->SetBounds(40, 40, 300, 240);
        viewer = new TGLStageViewer(form.get());
        viewer->SetParent(form.get());
        viewer->SetBounds(0, 0, 256, 192);
        viewer->SetCamera(camera);
        gizmo = std::make_unique<TGLGizmo>(nullptr);
        gizmo->SetViewer(viewer);
        gizmo->SetRootGizmo(scene->Objects());
        gizmo->OnSelectionLost = MakeMethod<&TGizmoEvents::Lost>(&events);
        form->Show();
        QElapsedTimer timer;
        timer.start();
        // The rendering context appears only while window events are being handled. The loop pumps
        // them in slices of up to 20 ms and gives up after ten seconds, and the assertion below
        // then stops the test.
        while (viewer->Buffer()->RenderingContext() == nullptr && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_NE(viewer->Buffer()->RenderingContext(), nullptr);
    }
    void TearDown() override
    {
        // The reverse of the set-up: the gizmo refers to the viewer and the scene, and the viewer
        // on the form refers to the camera, so the scene's owner goes last.
        gizmo.reset();
        form.reset();
        owner.reset();
    }

    // The window pixel (y down) where a world point shows.
    std::pair<int, int> Pixel(const TAffineVector& world)
    {
        // WorldToScreen counts y from the bottom, while the mouse methods take it from the top, so
        // y is subtracted from the height.
        const TAffineVector screen = viewer->Buffer()->WorldToScreen(world);
        return {int(std::lround(screen[0])), int(std::lround(viewer->Height() - screen[1]))};
    }
    std::pair<int, int> CubePixel() { return Pixel({1, 2, 3}); }
    // A point on the X arrow, which grows with the camera's distance.
    std::pair<int, int> XArrowPixel()
    {
        // The same factor by which the groups are scaled. The camera is about 7.35 away from the
        // cube, and 7.35 / 5 is about 1.47, so the point lies about 1.25 to the right of the
        // cube's centre. That is outside the cube, past the ring at 0.6 and short of the barbs at
        // 0.9.
        const float zoom = camera->DistanceTo(cube) / gizmo->AutoZoomFactor();
        return Pixel({1 + 0.85f * zoom, 2, 3});
    }
    // Presses and releases, so the cube is selected and no drag is left running.
    void Select()
    {
        const auto [x, y] = CubePixel();
        gizmo->ViewerMouseDown(x, y);
        gizmo->ViewerMouseUp(x, y);
        ASSERT_EQ(gizmo->SelectedObj(), cube);
    }
    void Hover(std::pair<int, int> at) { gizmo->ViewerMouseMove(at.first, at.second); }
    // Where the ray through a pixel meets the horizontal plane through the cube.
    float WorldXAt(int x, int y)
    {
        TVector point{};
        // The y is turned back to counting from the bottom, as the buffer expects. The plane lies
        // at the cube's current height, so the result is only comparable between calls while that
        // height stays the same.
        EXPECT_TRUE(viewer->Buffer()->ScreenVectorIntersectWithPlaneXZ(
            TVector{float(x), float(viewer->Height() - y), 0, 0}, cube->AbsolutePosition()[1], point));
        return point[0];
    }
    // Rounds to the nearest multiple of 0.1, the default move step: 1.234 becomes 12.34, then 12,
    // then 1.2. Working in double keeps the division from adding float error near the middle of a
    // step.
    static float Snap(float v) { return static_cast<float>(std::nearbyint(double(v) / 0.1) * 0.1); }

    std::unique_ptr<TComponent> owner;
    std::unique_ptr<TForm> form;
    TGLStage* scene = nullptr;
    TGLDummyCube* target = nullptr;
    TGLCamera* camera = nullptr;
    TGLCube* cube = nullptr;
    TGLStageViewer* viewer = nullptr;
    std::unique_ptr<TGLGizmo> gizmo;
    TGizmoEvents events;
};

TEST_F(GizmoViewer, AClickSelectsAndEmptySpaceLosesTheSelection)
{
    Select();
    EXPECT_TRUE(gizmo->GizmoRoot()->Visible());
    // The text holds the object's name, the operation and the position to three decimals. Move
    // shows because it is the operation a new gizmo starts with.
    EXPECT_EQ(gizmo->InfoLabel()->Text(), "Cube1 - Move - X : 1.000 Y : 2.000 Z : 3.000");
    const TVector at = gizmo->GizmoRoot()->Position()->AsVector();
    EXPECT_FLOAT_EQ(at[0], 1);
    EXPECT_FLOAT_EQ(at[2], 3);
    // The box has the cube's half extents times two as its scale, and the groups grow with the distance.
    EXPECT_FLOAT_EQ(gizmo->BoundingBox()->Scale()->X(), 1);
    // 5 is the default auto zoom factor, so the handles keep about the same size on the screen at
    // any distance.
    const float zoom = camera->DistanceTo(cube) / 5;
    EXPECT_FLOAT_EQ(gizmo->MoveGroup()->Scale()->X(), zoom);
    EXPECT_EQ(events.LostCount, 0);

    // A pixel in the top left corner, where neither the cube nor a handle is drawn.
    gizmo->ViewerMouseDown(3, 3);
    EXPECT_EQ(gizmo->SelectedObj(), nullptr);
    EXPECT_FALSE(gizmo->GizmoRoot()->Visible());
    EXPECT_EQ(events.LostCount, 1);

    // Disabled, a click does nothing.
    gizmo->SetEnabled(false);
    const auto [x, y] = CubePixel();
    gizmo->ViewerMouseDown(x, y);
    EXPECT_EQ(gizmo->SelectedObj(), nullptr);
    // The count is unchanged, so a disabled gizmo does not report a lost selection either.
    EXPECT_EQ(events.LostCount, 1);
}

TEST_F(GizmoViewer, ExcludedAndRefusedObjectsAreEmptySpace)
{
    const auto [x, y] = CubePixel();
    gizmo->SetExcludeObjects(true);
    // Written in capitals on purpose: the name in the list matches Cube1 without regard to case.
    gizmo->ExcludeObjectsList()->Add("CUBE1");
    gizmo->ViewerMouseDown(x, y);
    EXPECT_EQ(gizmo->SelectedObj(), nullptr);
    // The event fires although nothing had been selected before: a click that finds no usable
    // object always counts as a loss here.
    EXPECT_EQ(events.LostCount, 1);
    gizmo->SetExcludeObjects(false);

    gizmo->OnBeforeSelect = MakeMethod<&TGizmoEvents::BeforeSelect>(&events);
    // The handler still sees the candidate and then refuses it, so the click ends like one on
    // empty space.
    events.Accept = false;
    gizmo->ViewerMouseDown(x, y);
    EXPECT_EQ(gizmo->SelectedObj(), nullptr);
    EXPECT_EQ(events.LostCount, 2);
    ASSERT_EQ(events.Candidates.size(), 1u);
    EXPECT_EQ(events.Candidates[0], cube);

    // Accepted, the handler's dimensions size the box.
    events.Accept = true;
    gizmo->ViewerMouseDown(x, y);
    EXPECT_EQ(gizmo->SelectedObj(), cube);
    // The handler gave half extents of 2, and the box takes twice that, 4. Without the handler the
    // unit cube gives 1.
    EXPECT_FLOAT_EQ(gizmo->BoundingBox()->Scale()->X(), 4);

    // Ray casts only find handles: a click on the cube alone selects nothing.
    gizmo->SetPickMode(pmRayCast);
    // Clears the selection made above. The counter is then zeroed, so the final count belongs to
    // the click on the cube alone.
    gizmo->ViewerMouseDown(3, 3);
    events.LostCount = 0;
    gizmo->ViewerMouseDown(x, y);
    EXPECT_EQ(gizmo->SelectedObj(), nullptr);
    EXPECT_EQ(events.LostCount, 1);
}

TEST_F(GizmoViewer, HoveringHighlightsAHandleInBothPickModes)
{
    Select();
    // Both modes must give the same axis, operation and highlight. The second pass also relies on
    // the first having left no handle highlighted.
    for (TGLGizmoPickMode mode : {pmGetPickedObjects, pmRayCast}) {
        gizmo->SetPickMode(mode);
        Hover(XArrowPixel());
        EXPECT_EQ(gizmo->SelAxis(), gaX) << mode;
        EXPECT_EQ(gizmo->Operation(), gopMove) << mode;
        EXPECT_EQ(gizmo->HandleLine(0)->LineColor()->Color(), gizmo->SelectedColor()->Color()) << mode;
        if (mode == pmRayCast) {
            // The hit point belongs to the invisible pick cube under the arrow, not to the line.
            // Its y is near 2 because the X arrow runs at the cube's height; the tolerance covers
            // the pick cube's half thickness of about 0.07.
            const TVector hit = gizmo->GetPickedObjectPoint(gizmo->HandleLine(0)->Children(0));
            EXPECT_NEAR(hit[1], 2, 0.1f);
            // The selected cube is no handle, so the ray cast holds no hit for it and a zero
            // vector comes back.
            EXPECT_EQ(gizmo->GetPickedObjectPoint(cube), (TVector{0, 0, 0, 0}));
        }
        // Leaving the handle must undo all three effects: the axis, the operation and the arrow's
        // red colour.
        Hover({3, 3});
        EXPECT_EQ(gizmo->SelAxis(), gaNone) << mode;
        EXPECT_EQ(gizmo->Operation(), gopNone) << mode;
        EXPECT_EQ(gizmo->HandleLine(0)->LineColor()->Color(), (TColorVector{1, 0, 0, 1})) << mode;
    }

    gizmo->SetPickMode(pmGetPickedObjects);
    // A forced axis is kept while the operation still follows the mouse: over the X arrow the axis
    // stays Z, but the operation becomes a move.
    gizmo->SetForceAxis(true);
    gizmo->SetSelAxis(gaZ);
    Hover(XArrowPixel());
    EXPECT_EQ(gizmo->SelAxis(), gaZ);
    EXPECT_EQ(gizmo->Operation(), gopMove);
    Hover({3, 3});
    EXPECT_EQ(gizmo->SelAxis(), gaZ);
    gizmo->SetForceAxis(false);
    // Now the other way round: the operation stays at scale, while the axis follows the mouse to X
    // and back to none.
    gizmo->SetForceOperation(true);
    gizmo->SetOperation(gopScale);
    Hover(XArrowPixel());
    EXPECT_EQ(gizmo->SelAxis(), gaX);
    EXPECT_EQ(gizmo->Operation(), gopScale);
    Hover({3, 3});
    EXPECT_EQ(gizmo->Operation(), gopScale);
    EXPECT_EQ(gizmo->SelAxis(), gaNone);
}

TEST_F(GizmoViewer, MovesSnapToTheStep)
{
    Select();
    // Axis and operation are set by hand instead of by hovering, so the drag can start on the
    // cube's own pixel.
    gizmo->SetSelAxis(gaX);
    gizmo->SetOperation(gopMove);
    auto [x, y] = CubePixel();
    gizmo->ViewerMouseDown(x, y);
    const float start = WorldXAt(x, y);
    // Makes sure that the loop met at least one pixel that did not move the cube; otherwise the
    // snapping would not have been tested.
    bool sawStill = false;
    for (int step = 1; step <= 12; ++step) {
        const float before = cube->Position()->X();
        const float previous = WorldXAt(x + step - 1, y);
        const float now = WorldXAt(x + step, y);
        // The branches below depend on this: with less than 0.1 per pixel, one mouse move crosses
        // at most one step.
        ASSERT_LT(now - previous, 0.1f); // less than a step per pixel
        gizmo->ViewerMouseMove(x + step, y);
        // The cube moves only when the snapped mouse position changes, and then by exactly one
        // step.
        if (Snap(now) == Snap(previous)) {
            EXPECT_FLOAT_EQ(cube->Position()->X(), before) << step;
            sawStill = true;
        } else {
            EXPECT_NEAR(cube->Position()->X() - before, 0.1f, 1e-5f) << step;
        }
    }
    EXPECT_TRUE(sawStill);
    // The total is the difference of two snapped positions, not a snapped difference. From 1.04 to
    // 1.56, for example, it is 1.6 - 1.0 = 0.6, where snapping the distance of 0.52 would give
    // 0.5.
    EXPECT_NEAR(cube->Position()->X(), 1 + Snap(WorldXAt(x + 12, y)) - Snap(start), 1e-4f);
    EXPECT_FLOAT_EQ(cube->Position()->Y(), 2);
    EXPECT_FLOAT_EQ(cube->Position()->Z(), 3);

    // A handler may change the move.
    gizmo->OnBeforeUpdate = MakeMethod<&TGizmoEvents::BeforeUpdate>(&events);
    events.Replace = true;
    // Points along Y although the drag is along X, which shows that the handler's vector is
    // applied as it stands and is not limited to the chosen axis.
    events.Replacement = TVector4f{0, 0.5f, 0, 0};
    const float y0 = cube->Position()->Y();
    gizmo->ViewerMouseMove(x + 13, y);
    ASSERT_FALSE(events.Updates.empty());
    EXPECT_EQ(events.Updates.back().Axis, gaX);
    EXPECT_EQ(events.Updates.back().Operation, gopMove);
    EXPECT_FLOAT_EQ(cube->Position()->Y(), y0 + 0.5f);
    // The label is refreshed by the same mouse move: 2 plus the replaced 0.5.
    EXPECT_NE(gizmo->InfoLabel()->Text().find("Y : 2.500"), std::string::npos) << gizmo->InfoLabel()->Text();
    // Released, the mouse hovers again.
    gizmo->ViewerMouseUp(x + 13, y);
    gizmo->ViewerMouseMove(x + 14, y);
    // Replace is still set, so a drag that had not ended would have added another 0.5.
    EXPECT_FLOAT_EQ(cube->Position()->Y(), y0 + 0.5f);
}

float DegreesBetween(const TVector& a, const TVector& b)
{
    // Rounding can push the product of two unit vectors slightly past 1, where acos returns NaN,
    // hence the clamp. The angle has no sign, so this tells how far the cube turned but not which
    // way.
    const float cosine = std::clamp(VectorDotProduct(VectorNormalize(a), VectorNormalize(b)), -1.0f, 1.0f);
    return std::acos(cosine) * 180 / 3.14159265f;
}

TEST_F(GizmoViewer, RotationStepsAndAnchor)
{
    Select();
    gizmo->SetSelAxis(gaY);
    gizmo->SetOperation(gopRotate);
    const auto [x, y] = CubePixel();
    gizmo->ViewerMouseDown(x, y);
    const TVector original = cube->Direction()->AsVector();
    gizmo->ViewerMouseMove(x + 3, y);
    // With the default coefficient of 1, each pixel is one degree.
    EXPECT_NEAR(DegreesBetween(original, cube->Direction()->AsVector()), 3, 0.01f);
    EXPECT_NEAR(cube->Direction()->Y(), 0, 1e-5f); // about Y only
    EXPECT_FLOAT_EQ(cube->Position()->X(), 1);
    EXPECT_FLOAT_EQ(cube->Position()->Z(), 3);
    gizmo->ViewerMouseUp(x + 3, y);

    // Puts the cube back to its starting direction, so the second half does not build on the 3
    // degrees from the first.
    cube->ResetRotations();
    cube->Direction()->SetVector(0, 0, 1);
    gizmo->SetRotationCoef(5);
    gizmo->ViewerMouseDown(x, y);
    const TVector start = cube->Direction()->AsVector();
    gizmo->ViewerMouseMove(x + 12, y);
    // The step is now 5 degrees, so 12 pixels hold two whole steps, 10 degrees, and the remaining
    // 2 pixels are dropped.
    EXPECT_NEAR(DegreesBetween(start, cube->Direction()->AsVector()), 10, 0.01f);
    // The anchor is now the mouse: 3 more pixels are below a step, 5 are one.
    gizmo->ViewerMouseMove(x + 15, y);
    // Measured from the press, 15 pixels would already be three steps. The angle stays at 10
    // because the distance counts from pixel 12.
    EXPECT_NEAR(DegreesBetween(start, cube->Direction()->AsVector()), 10, 0.01f);
    gizmo->ViewerMouseMove(x + 17, y);
    EXPECT_NEAR(DegreesBetween(start, cube->Direction()->AsVector()), 15, 0.01f);
}

TEST_F(GizmoViewer, UniformScaleFollowsTheAxisDelta)
{
    Select();
    gizmo->SetSelAxis(gaX);
    gizmo->SetOperation(gopScale);
    gizmo->SetForceUniformScale(true);
    const auto [x, y] = CubePixel();
    gizmo->ViewerMouseDown(x, y);
    const float start = WorldXAt(x, y);
    for (int step = 1; step <= 12; ++step)
        gizmo->ViewerMouseMove(x + step, y);
    // The mouse goes one pixel at a time, and the steps add up to the difference of the snapped
    // end and start, on top of the scale of 1.
    const float expected = 1 + Snap(WorldXAt(x + 12, y)) - Snap(start);
    // Asks for more than half a step of growth, so that a cube which never scaled cannot pass the
    // checks below.
    ASSERT_GT(expected, 1.05f);
    EXPECT_NEAR(cube->Scale()->X(), expected, 1e-4f);
    EXPECT_NEAR(cube->Scale()->Y(), expected, 1e-4f);
    EXPECT_NEAR(cube->Scale()->Z(), expected, 1e-4f);
    // The box follows the scaled cube on Y as well, although the drag is along X.
    EXPECT_NEAR(gizmo->BoundingBox()->Scale()->Y(), expected, 1e-4f);

    // Without the option only the axis scales.
    gizmo->ViewerMouseUp(x, y);
    // Back to a scale of 1, and the next press is on the same pixel, so the value worked out above
    // holds for the second drag too.
    cube->Scale()->SetVector(1, 1, 1);
    gizmo->SetForceUniformScale(false);
    gizmo->ViewerMouseDown(x, y);
    for (int step = 1; step <= 12; ++step)
        gizmo->ViewerMouseMove(x + step, y);
    EXPECT_NEAR(cube->Scale()->X(), expected, 1e-4f);
    EXPECT_FLOAT_EQ(cube->Scale()->Y(), 1);
}

} // namespace
} // namespace vx
