// The world on a shown window viewer: picking selects what is stored, reports what is not, a host that takes the
// mouse-move hook takes camera moves over, and another viewer's events are none of the world's business.
#include "kernel/SProjectAndWorld.h"

#include "engine/base/OpenGL1x.h"
#include "engine/window/GLWin32Viewer.h"
#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/Forms.h"
#include "forms/Messages.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// The default camera sees nothing nearer than about 2.4 units in a viewer of 320 × 240, so the fixture uses
// that size.

// A unit square in its XY plane, facing its own +z.
class TPickSquare : public TGLStageObject {
    VX_CLASS(TPickSquare, TGLStageObject)
public:
    explicit TPickSquare(TComponent* AOwner) : TGLStageObject(AOwner) {}
    // Two triangles share the diagonal from (-0.5, -0.5) to (0.5, 0.5). Both run counter-clockwise
    // seen from +z, which agrees with the normal; reversing one would turn its front away from the
    // camera.
    void BuildList(TRenderContextInfo&) override
    {
        glBegin(GL_TRIANGLES);
        glNormal3f(0, 0, 1);
        glVertex3f(-0.5f, -0.5f, 0);
        glVertex3f(0.5f, -0.5f, 0);
        glVertex3f(0.5f, 0.5f, 0);
        glVertex3f(-0.5f, -0.5f, 0);
        glVertex3f(0.5f, 0.5f, 0);
        glVertex3f(-0.5f, 0.5f, 0);
        glEnd();
    }
    // Half sizes, not full ones: the square reaches 0.5 to each side of its centre and has no
    // thickness.
    TVector AxisAlignedDimensionsUnscaled() override { return TVector{0.5f, 0.5f, 0, 0}; }
};

// The same square, but one the scene does not store (a helper that the IDE draws).
class TUnstoredSquare : public TPickSquare {
    VX_CLASS(TUnstoredSquare, TPickSquare)
public:
    explicit TUnstoredSquare(TComponent* AOwner) : TPickSquare(AOwner) {}
    // This answer alone sets the class apart from its base: a click on such an object goes to the
    // pick hook and leaves the selection as it was.
    bool CanSaved() const override { return false; }
};

// Receives the world's global hooks and only counts or records the calls, so that a test can
// compare them afterwards. Frames also ends the wait for the first drawn frame.
class THookLog : public TObject {
public:
    std::vector<TObject*> Picks;
    int Moves = 0;
    int Frames = 0;
    void Pick(TObject* obj) { Picks.push_back(obj); }
    void Move(TObject*, TShiftState, int32_t, int32_t) { ++Moves; }
    void Frame(TObject*) { ++Frames; }
    int Scenes = 0;
    void Scene(TObject*) { ++Scenes; }
    std::vector<std::string> Events;
    void Enter(TObject*) { Events.push_back("enter"); }
    void Leave(TObject*) { Events.push_back("leave"); }
    void Clicked(TObject*) { Events.push_back("click"); }
};

// Packs a point as mouse messages carry it, y in the high word and x in the low one: At(160, 120)
// is 120 * 65536 + 160 = 7864480. A negative x would overwrite the y bits.
intptr_t At(int x, int y)
{
    return (static_cast<intptr_t>(y) << 16) | x;
}

class WorldViewer : public ::testing::Test {
protected:
    // Builds from the outside in: form, panel, viewer, project, then the world, which needs the
    // last two. The viewer sits in a panel rather than directly in the form, which gives the
    // AppForm check its meaning.
    void SetUp() override
    {
        Application()->Initialize();
        form.reset(TCustomForm::CreateNew<TForm>(nullptr));
        form->SetBounds(40, 40, 440, 320);
        panel = new TPanel(form.get());
        panel->SetParent(form.get());
        panel->SetBounds(0, 0, 340, 260);
        viewer = new TGLStageViewer(form.get());
        viewer->SetParent(panel);
        viewer->SetBounds(0, 0, 320, 240);
        project = std::make_unique<TProject>(nullptr, XVelmarax);
        world = TWorld::CreateEx(nullptr, viewer, project.get());
        vOnWorldPickObject = MakeMethod<&THookLog::Pick>(&hooks);
        vOnWorldBufferEvent = MakeMethod<&THookLog::Frame>(&hooks);
        vOnWorldBufferPostRender = MakeMethod<&THookLog::Scene>(&hooks);
        world->SelectedObjectText = bar.Panels()->Add();

        // A square between the camera and its target, turned to face the camera.
        TGLCamera* camera = world->MainCamera();
        square = static_cast<TGLBaseSceneObject*>(world->Obj_NewByClass(TPickSquare::StaticClass()));
        const TVector eye = camera->AbsolutePosition();
        // Scaling the eye's position by 0.4 keeps the square on the line from the origin to the
        // camera: with the eye 10 units out it stands 4 from the origin and 6 from the eye. It
        // therefore appears at the viewer's centre, (160, 120), where the tests click.
        square->Position()->SetPoint(eye[0] * 0.4f, eye[1] * 0.4f, eye[2] * 0.4f);
        square->Scale()->SetVector(0.5f, 0.5f, 0.5f);
        square->PointTo(eye, VectorMake(0, 1, 0, 0));
    }
    // The world goes before the form, because the form owns the viewer the world was created with.
    // The hooks are globals bound to this fixture's log, so they are emptied before the log is
    // destroyed; otherwise the next test would start with dangling ones.
    void TearDown() override
    {
        delete world;
        form.reset();
        vOnWorldPickObject = {};
        vOnWorldMouseMove = {};
        vOnWorldBufferEvent = {};
        vOnWorldBufferPostRender = {};
    }
    // Runs the event loop until the frame hook has fired, for 10 seconds at most. False means that
    // nothing was drawn in that time, and callers assert on it because picking and projection are
    // tested on a viewer that has drawn.
    bool ShowAndWaitForAFrame()
    {
        form->Show();
        QElapsedTimer timer;
        timer.start();
        while (hooks.Frames == 0 && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return hooks.Frames > 0;
    }
    // The release carries 0 as its key state, since the left button is no longer down by then.
    void Click(TGLStageViewer* on, int x, int y)
    {
        on->Perform(WM_LBUTTONDOWN, MK_LBUTTON, At(x, y));
        on->Perform(WM_LBUTTONUP, 0, At(x, y));
    }

    // Declared first and so destroyed last, after the form and the project.
    THookLog hooks;
    TStatusBar bar{nullptr};
    std::unique_ptr<TForm> form;
    TPanel* panel = nullptr;
    TGLStageViewer* viewer = nullptr;
    std::unique_ptr<TProject> project;
    TWorld* world = nullptr;
    TGLBaseSceneObject* square = nullptr;
};

TEST_F(WorldViewer, ClickingSelectsWhatIsStoredAndReportsWhatIsNot)
{
    ASSERT_TRUE(ShowAndWaitForAFrame());
    EXPECT_GT(hooks.Scenes, 0);
    Click(viewer, 160, 120);
    EXPECT_EQ(world->SelectedObject(), square);
    EXPECT_EQ(world->SelectedObjectText->Text(), "Sel.Obj:" + square->Name());
    EXPECT_EQ(world->MouseLastClickX, 160);
    EXPECT_EQ(world->MouseLastClickY, 120);
    // Selecting a stored object calls the pick hook too, once and with null.
    EXPECT_EQ(hooks.Picks, std::vector<TObject*>{nullptr});

    // Nothing under the mouse.
    square->SetVisible(false);
    Click(viewer, 160, 120);
    EXPECT_EQ(world->SelectedObject(), nullptr);
    EXPECT_EQ(world->SelectedObjectText->Text(), "Sel.Obj: None");

    // Only a helper the scene does not store.
    world->SetSelectedObject(square);
    auto* helper = new TUnstoredSquare(world->Scene());
    world->Scene()->Objects()->AddChild(helper);
    helper->Position()->Assign(square->Position());
    helper->Direction()->Assign(square->Direction());
    helper->Up()->Assign(square->Up());
    helper->Scale()->Assign(square->Scale());
    // Drops the entries of the two earlier clicks, so that the helper must be the only one.
    hooks.Picks.clear();
    Click(viewer, 160, 120);
    EXPECT_EQ(hooks.Picks, std::vector<TObject*>{helper});
    EXPECT_EQ(world->SelectedObject(), square);
}

TEST_F(WorldViewer, AHostThatTakesTheMouseMoveHookTakesCameraMovesOver)
{
    ASSERT_TRUE(ShowAndWaitForAFrame());
    TGLCamera* camera = world->MainCamera();
    const TVector start = camera->Position()->AsVector();
    vOnWorldMouseMove = MakeMethod<&THookLog::Move>(&hooks);
    // The button stays down until the end of the test, so both moves below belong to one drag.
    viewer->Perform(WM_LBUTTONDOWN, MK_LBUTTON, At(1, 1));
    viewer->Perform(WM_MOUSEMOVE, MK_LBUTTON, At(20, 30));
    EXPECT_EQ(hooks.Moves, 1);
    const TVector held = camera->Position()->AsVector();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(held[i], start[i]);

    // With the hook empty again, the next move of the same drag reaches the world's own camera
    // handling.
    vOnWorldMouseMove = {};
    viewer->Perform(WM_MOUSEMOVE, MK_LBUTTON, At(5, 10));
    const TVector moved = camera->Position()->AsVector();
    // Sums the change over the three axes, as the test does not depend on the direction of the
    // movement.
    EXPECT_GT(std::fabs(moved[0] - start[0]) + std::fabs(moved[1] - start[1]) + std::fabs(moved[2] - start[2]), 0.01f);
    // A drag move also stores its point as the last click: 5 and 10 come from the move, not from
    // the press at (1, 1).
    EXPECT_EQ(world->MouseLastClickX, 5);
    EXPECT_EQ(world->MouseLastClickY, 10);
    viewer->Perform(WM_LBUTTONUP, 0, At(5, 10));
}

TEST_F(WorldViewer, AnotherViewersEventsAreIgnored)
{
    auto* other = new TGLStageViewer(form.get());
    other->SetParent(form.get());
    other->SetBounds(340, 0, 64, 48);
    // Sharing the world's camera makes the test strict: a drag on this viewer that the world
    // obeyed would show in the position compared below.
    other->SetCamera(world->MainCamera());
    ASSERT_TRUE(ShowAndWaitForAFrame());
    world->SetSelectedObject(square);
    vOnWorldMouseEnter = MakeMethod<&THookLog::Enter>(&hooks);
    vOnWorldMouseLeave = MakeMethod<&THookLog::Leave>(&hooks);
    vOnWorldClick = MakeMethod<&THookLog::Clicked>(&hooks);
    const TVector start = world->MainCamera()->Position()->AsVector();
    other->Perform(CM_MOUSEENTER, 0, 0);
    other->Perform(CM_MOUSELEAVE, 0, 0);
    Click(other, 3, 4);
    other->Perform(WM_MOUSEMOVE, MK_LBUTTON, At(40, 40));
    EXPECT_EQ(world->SelectedObject(), square);
    // Still the initial 0, although the other viewer was clicked at x = 3.
    EXPECT_EQ(world->MouseLastClickX, 0);
    EXPECT_TRUE(hooks.Picks.empty());
    const TVector after = world->MainCamera()->Position()->AsVector();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(after[i], start[i]);
    EXPECT_TRUE(hooks.Events.empty());

    // The world's own viewer reaches the same hooks.
    viewer->Perform(CM_MOUSEENTER, 0, 0);
    Click(viewer, 3, 4);
    viewer->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(hooks.Events, (std::vector<std::string>{"enter", "click", "leave"}));
    // TearDown does not empty these three, so the test that sets them has to.
    vOnWorldMouseEnter = {};
    vOnWorldMouseLeave = {};
    vOnWorldClick = {};
}

TEST_F(WorldViewer, ScreenAndWorldConvertBothWaysAndTheIdeFormHoldsTheViewer)
{
    ASSERT_TRUE(ShowAndWaitForAFrame());
    // The square's centre projects somewhere inside the viewer, and back onto its plane near where it is.
    const TVector centre = square->AbsolutePosition();
    // The fixture puts the square on the camera's axis, so its centre should land at half of 320 ×
    // 240, within two pixels.
    const TPoint p = world->GetWorldToScreen(TCoVector{centre[0], centre[1], centre[2], 1});
    EXPECT_NEAR(p.X, 160, 2);
    EXPECT_NEAR(p.Y, 120, 2);
    world->SetSelectedObject(square);
    // The way back counts y from the opposite edge, hence 240 - p.Y: a p.Y of 121 is passed as
    // 119. The selected square supplies the plane on which the point is found.
    const TVector onPlane = world->MouseXYToWorldPos(p.X, 240 - p.Y);
    EXPECT_NEAR(onPlane[0], centre[0], 0.1f);
    EXPECT_NEAR(onPlane[1], centre[1], 0.1f);
    EXPECT_NEAR(onPlane[2], centre[2], 0.1f);
    const TCoVector same = world->GetScreenToWorld(square, p.X, 240 - p.Y);
    EXPECT_NEAR(same.X, centre[0], 0.1f);
    world->SetSelectedObject(nullptr);
    // Without a selection there is no plane to hit, and the answer has x = 0 and w = 1.
    const TVector none = world->MouseXYToWorldPos(p.X, p.Y);
    EXPECT_EQ(none[0], 0);
    EXPECT_EQ(none[3], 1);

    // The test never sets AppForm; the project has to come by it from the viewer, past the panel
    // in between.
    EXPECT_EQ(project->AppForm(), form.get());
}

} // namespace
} // namespace vx
