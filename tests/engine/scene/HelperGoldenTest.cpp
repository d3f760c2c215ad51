// Golden pictures of the helper objects at 64 × 64, rendered by a memory viewer: an object fixed to the view, a
// proxy with a transformation of its own, a render point's callbacks, and an object drawn over a nearer one with
// the depth buffer ignored. Besides the golden comparison each case checks pixels worked out by hand.
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLStage.h"
#include "support/GLFixture.h"
#include "support/Goldens.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using TRGB = std::array<int, 3>;

const TRGB kBlack{0, 0, 0};
const TRGB kRed{255, 0, 0};
const TRGB kGreen{0, 255, 0};
const TRGB kBlue{0, 0, 255};

// A square of the given colour and half size in the local z = 0 plane.
void DrawSquare(const TRGB& colour, float half)
{
    glColor3ub(uint8_t(colour[0]), uint8_t(colour[1]), uint8_t(colour[2]));
    glBegin(GL_QUADS);
    glVertex3f(-half, -half, 0);
    glVertex3f(half, -half, 0);
    glVertex3f(half, half, 0);
    glVertex3f(-half, half, 0);
    glEnd();
}

// A render event drawing a square, optionally moved along x first.
class TSquare : public TObject {
    VX_CLASS(TSquare, TObject)
public:
    TSquare(TRGB colour, float half, float x = 0) : colour_(colour), half_(half), x_(x) {}
    void Draw(TObject*, TRenderContextInfo&)
    {
        glPushMatrix();
        glTranslatef(x_, 0, 0);
        DrawSquare(colour_, half_);
        glPopMatrix();
    }
    TDirectRenderEvent Event() { return MakeMethod<&TSquare::Draw>(this); }

private:
    TRGB colour_;
    float half_;
    float x_;
};

// A camera-invariant square.
class TInvariantSquare : public TGLCameraInvariantObject {
    VX_CLASS(TInvariantSquare, TGLCameraInvariantObject)
public:
    explicit TInvariantSquare(TComponent* AOwner) : TGLCameraInvariantObject(AOwner)
    {
        SetObjectStyle(TGLObjectStyles{osDirectDraw});
    }
    void BuildList(TRenderContextInfo&) override { DrawSquare(kBlue, 0.5f); }
};

// A 64 × 64 memory viewer on a black background, unlit, looking down -z from (0, 0, 10). With a focal length of 10
// the near plane lies at 10 × 2 × 96 / (25.4 × 64) and its half width is 0.5: a point (x, y) at distance d shows at
// pixel column 32 + 32 × x × near / (0.5 d), row 32 - 32 × y × near / (0.5 d) (rows counted from the top).
class HelperGolden : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->Position()->SetPoint(0, 0, 10);
        camera->Direction()->SetVector(0, 0, -1);
        camera->SetFocalLength(10);
        viewer = new TGLMemoryViewer(owner.get());
        viewer->SetWidth(64);
        viewer->SetHeight(64);
        viewer->Buffer()->SetBackgroundColor(clBlack);
        viewer->Buffer()->SetLighting(false);
        viewer->Buffer()->SetFaceCulling(false);
        viewer->SetCamera(camera);
    }

    static constexpr float kNear = 10.0f * 2 * 96 / (25.4f * 64);
    static int Column(float x, float distance) { return int(32 + 32 * x * kNear / (0.5f * distance)); }
    static int Row(float y, float distance) { return int(32 - 32 * y * kNear / (0.5f * distance)); }

    test::TRGBAImage Frame()
    {
        viewer->Render();
        TGLContext* context = viewer->Buffer()->RenderingContext();
        context->Activate();
        test::TRGBAImage image = test::ReadFramebuffer(64, 64);
        context->Deactivate();
        return image;
    }
    static TRGB At(test::TRGBAImage& image, int x, int y)
    {
        const uint8_t* p = image.Pixel(x, y);
        return {p[0], p[1], p[2]};
    }
    static std::string Golden(const std::string& name)
    {
        return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
    }

    TGLDirectOpenGL* AddSquare(TGLBaseSceneObject* parent, TSquare& square)
    {
        auto* object = TGLBaseSceneObject::CreateAsChild<TGLDirectOpenGL>(parent);
        object->OnRender = square.Event();
        return object;
    }

    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
};

TEST_F(HelperGolden, AnObjectFixedToTheViewKeepsItsPlaceWhenTheCameraTurns)
{
    // Fixed to the view: local (1, 1, 5) is seen at eye (1, -1, -5), right and below the centre, 5 away.
    auto* object = TGLBaseSceneObject::CreateAsChild<TInvariantSquare>(scene->Objects());
    object->Position()->SetPoint(1, 1, 5);
    object->SetCamInvarianceMode(cimOrientation);
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("HelperCameraInvariant")));
    const int x = Column(1, 5);
    const int y = Row(-1, 5);
    EXPECT_EQ(At(image, x, y), kBlue);
    EXPECT_EQ(At(image, 32, 32), kBlack);
    EXPECT_EQ(At(image, 64 - x, 64 - y), kBlack);
    // The camera turns and moves: the square stays where it was on the screen.
    camera->SetTurnAngle(35);
    camera->Position()->SetPoint(4, -3, 2);
    test::TRGBAImage turned = Frame();
    EXPECT_TRUE(test::MatchesGolden(turned, Golden("HelperCameraInvariant"), 2, false));
    // Without invariance the square is placed in the world and leaves the view.
    object->SetCamInvarianceMode(cimNone);
    test::TRGBAImage placed = Frame();
    EXPECT_EQ(At(placed, x, y), kBlack);
}

TEST_F(HelperGolden, AnObjectCentredOnTheCameraMovesWithItButTurnsWithTheWorld)
{
    // Centred on the eye: local (1, 1, -5) stays 5 ahead of the camera, up and to the right, wherever it goes.
    auto* object = TGLBaseSceneObject::CreateAsChild<TInvariantSquare>(scene->Objects());
    object->Position()->SetPoint(1, 1, -5);
    object->SetCamInvarianceMode(cimPosition);
    const int x = Column(1, 5);
    const int y = Row(1, 5);
    test::TRGBAImage first = Frame();
    EXPECT_EQ(At(first, x, y), kBlue);
    camera->Position()->SetPoint(40, -7, 3);
    test::TRGBAImage moved = Frame();
    EXPECT_EQ(At(moved, x, y), kBlue);
    EXPECT_EQ(At(moved, 64 - x, y), kBlack);
    // Turned half round, the camera looks away from it.
    camera->SetTurnAngle(180);
    test::TRGBAImage turned = Frame();
    EXPECT_EQ(At(turned, x, y), kBlack);
    EXPECT_EQ(At(turned, 64 - x, y), kBlack);
}

TEST_F(HelperGolden, AProxyDrawsItsMasterWithItsOwnTransformation)
{
    // The master, a red square of half size 1, stands left; the proxy stands right, half as big and turned by 45°
    // about the view axis.
    TSquare red(kRed, 1);
    TGLDirectOpenGL* master = AddSquare(scene->Objects(), red);
    master->Position()->SetPoint(-2, 0, 0);
    auto* proxy = TGLBaseSceneObject::CreateAsChild<TGLProxyObject>(scene->Objects());
    proxy->SetMasterObject(master);
    proxy->SetProxyOptions({pooObjects});
    proxy->Position()->SetPoint(2, 0, 0);
    proxy->Scale()->SetVector(0.5f, 0.5f, 0.5f);
    proxy->SetRollAngle(45);
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("HelperProxy")));
    EXPECT_EQ(At(image, Column(-2, 10), Row(0, 10)), kRed);
    EXPECT_EQ(At(image, Column(-2.8f, 10), Row(0.8f, 10)), kRed) << "the master's corner";
    EXPECT_EQ(At(image, Column(2, 10), Row(0, 10)), kRed);
    // Turned by 45°, the proxy's square reaches 0.7 along the axes but not into the corners of its box.
    EXPECT_EQ(At(image, Column(2.6f, 10), Row(0, 10)), kRed);
    EXPECT_EQ(At(image, Column(2.45f, 10), Row(0.45f, 10)), kBlack);
    EXPECT_EQ(At(image, Column(0, 10), Row(0, 10)), kBlack);
}

TEST_F(HelperGolden, ARenderPointDrawsItsCallbacksInRegistrationOrder)
{
    // Two overlapping squares at the same depth: where they overlap the first one drawn keeps the pixel.
    auto* point = TGLBaseSceneObject::CreateAsChild<TGLRenderPoint>(scene->Objects());
    TSquare green(kGreen, 1, -0.5f);
    TSquare blue(kBlue, 1, 0.5f);
    point->RegisterCallBack(green.Event(), TNotifyEvent());
    point->RegisterCallBack(blue.Event(), TNotifyEvent());
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("HelperRenderPoint")));
    EXPECT_EQ(At(image, Column(-1.2f, 10), Row(0, 10)), kGreen);
    EXPECT_EQ(At(image, Column(0, 10), Row(0, 10)), kGreen) << "overlap";
    EXPECT_EQ(At(image, Column(1.2f, 10), Row(0, 10)), kBlue);
    EXPECT_EQ(At(image, Column(0, 10), Row(1.5f, 10)), kBlack);
    // Unregistered, the green square is gone and the blue one shows whole.
    point->UnRegisterCallBack(green.Event());
    test::TRGBAImage alone = Frame();
    EXPECT_EQ(At(alone, Column(0, 10), Row(0, 10)), kBlue);
    EXPECT_EQ(At(alone, Column(-1.2f, 10), Row(0, 10)), kBlack);
}

TEST_F(HelperGolden, AnObjectIgnoringTheDepthBufferShowsOverANearerOne)
{
    // A small red square 3 in front of the origin is drawn first; a large green square behind it is drawn after.
    TSquare red(kRed, 0.5f);
    TSquare green(kGreen, 2);
    AddSquare(scene->Objects(), red)->Position()->SetPoint(0, 0, 3);
    TGLDirectOpenGL* behind = AddSquare(scene->Objects(), green);
    behind->Position()->SetPoint(0, 0, -3);
    behind->SetObjectStyle(behind->ObjectStyle() + TGLObjectStyles{osIgnoreDepthBuffer});
    test::TRGBAImage image = Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("HelperIgnoreDepth")));
    EXPECT_EQ(At(image, 32, 32), kGreen);
    EXPECT_EQ(At(image, Column(1.5f, 13), Row(0, 13)), kGreen);
    // With the depth test the nearer square shows in front again.
    behind->SetObjectStyle(behind->ObjectStyle() - TGLObjectStyles{osIgnoreDepthBuffer});
    test::TRGBAImage tested = Frame();
    EXPECT_EQ(At(tested, 32, 32), kRed);
    EXPECT_EQ(At(tested, Column(1.5f, 13), Row(0, 13)), kGreen);
}

} // namespace
} // namespace vx
