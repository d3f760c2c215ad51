/*
 * Checks TGLCamera against matrices and numbers worked out by hand. The CameraGL tests need a GL
 * context: they let the camera load its projection or view, read the matrix back and compare it
 * with an expected one or with what gluLookAt produces. The Camera tests need no context and cover
 * setters, targets, levelling and movement through the scene objects alone. Both build on
 * TCameraScene, which supplies a stage with one camera at its default settings.
 */
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometryScalar.h"
#include "engine/scene/GLStage.h"
#include "SceneTestClasses.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace vx {
namespace {

using scenetest::TTestNode;

// GL returns 16 floats column by column, so the first index is the column and the second the row:
// a translation ends up in m[3][0] to m[3][2]. Writing through &m[0][0] relies on the four rows of
// TMatrix being contiguous.
TMatrix ReadMatrix(GLenum which)
{
    TMatrix m{};
    glGetFloatv(which, &m[0][0]);
    return m;
}

void ExpectMatrixNear(const TMatrix& actual, const TMatrix& expected, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual[r][c], expected[r][c], tolerance) << "[" << r << "][" << c << "]";
}

// The members initialise each other in declaration order: owner, then the stage it owns, then the
// camera under the stage. The plain pointers are valid as long as owner lives.
struct TCameraScene {
    std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
    TGLStage* scene = new TGLStage(owner.get());
    TGLCamera* camera = scene->Cameras()->AddNewChild<TGLCamera>();
};

class CameraGL : public test::TGLFixture {
protected:
    TCameraScene s;
    TGLCamera* camera = s.camera;

    // Starts from the identity, so the result is the camera's projection alone and not a product
    // with an earlier one. ApplyPerspective also updates NearPlane and ViewPortRadius, which is
    // why some tests call this and ignore the matrix. It leaves GL_PROJECTION as the current
    // matrix mode.
    TMatrix Projection(const TRectangle& viewport, int width, int height, int dpi = 96)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        camera->ApplyPerspective(viewport, width, height, dpi);
        return ReadMatrix(GL_PROJECTION_MATRIX);
    }
};

TEST_F(CameraGL, NearPlaneFollowsTheFocalLengthTheResolutionAndTheLargerDimension)
{
    Projection({0, 0, 400, 300}, 400, 300);
    // 50 x 2 x 96 / (25.4 x 400)
    EXPECT_NEAR(camera->NearPlane(), 0.944882f, 1e-5f);
    // A viewport without width leaves the near plane as it was. Had the height of 300 been used as
    // the larger dimension, the result would be 1.259843.
    Projection({0, 0, 0, 300}, 0, 300);
    EXPECT_NEAR(camera->NearPlane(), 0.944882f, 1e-5f);
    Projection({0, 0, 400, 300}, 400, 300, 192);
    EXPECT_NEAR(camera->NearPlane(), 2 * 0.944882f, 1e-5f);
    // The bias is a plain factor: 0.944882 x 0.5 = 0.472441.
    camera->SetNearPlaneBias(0.5f);
    Projection({0, 0, 400, 300}, 400, 300);
    EXPECT_NEAR(camera->NearPlane(), 0.472441f, 1e-5f);
}

// The glFrustum matrix in the layout of ReadMatrix, first index column. For l = -0.5, r = 0.5 and
// n = 0.944882, m[0][0] is 1.889764; m[2][0] and m[2][1] are 0 unless the volume is off centre.
// The arithmetic is in double and is narrowed once per element.
TMatrix Frustum(double l, double r, double b, double t, double n, double f)
{
    TMatrix m{};
    m[0][0] = static_cast<float>(2 * n / (r - l));
    m[1][1] = static_cast<float>(2 * n / (t - b));
    m[2][0] = static_cast<float>((r + l) / (r - l));
    m[2][1] = static_cast<float>((t + b) / (t - b));
    m[2][2] = static_cast<float>(-(f + n) / (f - n));
    m[2][3] = -1;
    m[3][2] = static_cast<float>(-2 * f * n / (f - n));
    return m;
}

TEST_F(CameraGL, ProjectionsReadBackAsWorkedOutByHand)
{
    const double n = 0.9448818897637796;
    // The far plane lies the depth of view, 100 on a new camera, beyond the near plane.
    const double f = n + 100;
    // Full 400 x 300 viewport: right = 400² / 400 / 800 = 0.5, top = 300² / 300 / 800 = 0.375.
    ExpectMatrixNear(Projection({0, 0, 400, 300}, 400, 300), Frustum(-0.5, 0.5, -0.375, 0.375, n, f));
    // Half the diagonal of the near rectangle, 0.625, over the near distance: about 0.66146.
    EXPECT_NEAR(camera->ViewPortRadius(), std::sqrt(0.5 * 0.5 + 0.375 * 0.375) / n, 1e-5);
    // The part (100, 50, 200, 100) of it: left -0.25, right 0.25, bottom -0.25, top 0.
    ExpectMatrixNear(Projection({100, 50, 200, 100}, 400, 300), Frustum(-0.25, 0.25, -0.25, 0, n, f));

    // Orthogonal: the factors gain 100 / focal length, so right = 1 and top = 0.75.
    camera->SetCameraStyle(csOrthogonal);
    // Half extents of 1 and 0.75 give scales of 2 / 2 = 1 and 2 / 1.5. The last column holds only
    // the 1 in m[3][3], so there is no division by depth.
    TMatrix ortho{};
    ortho[0][0] = 1;
    ortho[1][1] = static_cast<float>(2 / 1.5);
    ortho[2][2] = static_cast<float>(-2 / (f - n));
    ortho[3][2] = static_cast<float>(-(f + n) / (f - n));
    ortho[3][3] = 1;
    ExpectMatrixNear(Projection({0, 0, 400, 300}, 400, 300), ortho);

    camera->SetCameraStyle(csOrtho2D);
    // Pixels map straight to the clip range: x = 0 gives -1 and x = 400 gives 2 x 400 / 400 - 1 =
    // 1. Depth runs from -1 to 1, hence the near plane of -1 below, and the radius is half the 400
    // x 300 diagonal, 250.
    TMatrix ortho2D{};
    ortho2D[0][0] = 2.0f / 400;
    ortho2D[1][1] = 2.0f / 300;
    ortho2D[2][2] = -1;
    ortho2D[3][0] = -1;
    ortho2D[3][1] = -1;
    ortho2D[3][3] = 1;
    ExpectMatrixNear(Projection({0, 0, 400, 300}, 400, 300), ortho2D);
    EXPECT_EQ(camera->NearPlane(), -1);
    EXPECT_FLOAT_EQ(camera->ViewPortRadius(), 250);

    camera->SetCameraStyle(csInfinitePerspective);
    TMatrix infinite = Frustum(-0.5, 0.5, -0.375, 0.375, n, f);
    // As the far plane recedes, the two depth terms of the frustum tend to -1 and -2n. Here both
    // are shifted slightly by 0.0001, while the horizontal and vertical terms stay those of the
    // ordinary perspective.
    infinite[2][2] = 0.0001f - 1;
    infinite[3][2] = static_cast<float>((0.0001 - 2) * n);
    ExpectMatrixNear(Projection({0, 0, 400, 300}, 400, 300), infinite);
}

TEST_F(CameraGL, CustomPerspectiveHandsTheRadiusToItsEvent)
{
    struct THandler : TObject {
        void Perspective(const TRectangle& viewport, int width, int, int dpi, float& radius)
        {
            // Adds up the arguments so that one number checks them. The incoming radius is half
            // the diagonal of 30 x 40, which is exactly 25, so the cast loses nothing.
            seen = viewport.Width + width + dpi + static_cast<int>(radius);
            // Passed by reference: what the handler leaves here becomes the camera's
            // ViewPortRadius.
            radius = 7;
        }
        int seen = 0;
    } handler;
    camera->SetCameraStyle(csCustom);
    camera->OnCustomPerspective = TOnCustomPerspective(MakeMethod<&THandler::Perspective>(&handler));
    Projection({0, 0, 30, 40}, 30, 40, 96);
    EXPECT_EQ(handler.seen, 30 + 30 + 96 + 25);
    EXPECT_EQ(camera->ViewPortRadius(), 7);
}

TEST_F(CameraGL, ApplyMatchesLookAtWithAndWithoutTarget)
{
    auto* target = s.scene->Objects()->AddNewChild<TTestNode>();
    target->Position()->SetPoint(-1, 0.5f, -2);
    camera->Position()->SetPoint(1, 2, 3);
    camera->SetTargetObject(target);
    // Selects the model-view stack first, since the camera's matrix and gluLookAt's both go to
    // whichever stack is current.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    camera->Apply();
    const TMatrix applied = ReadMatrix(GL_MODELVIEW_MATRIX);
    glLoadIdentity();
    gluLookAt(1, 2, 3, -1, 0.5, -2, 0, 1, 0);
    ExpectMatrixNear(applied, ReadMatrix(GL_MODELVIEW_MATRIX));
    EXPECT_NEAR(VectorLength(camera->LastDirection()), 1, 1e-6);

    // Without target, under a parent moved to (5, 0, 0) and turned: the parent turns the view direction.
    camera->SetTargetObject(nullptr);
    auto* rig = s.scene->Cameras()->AddNewChild<TTestNode>();
    rig->Position()->SetPoint(5, 0, 0);
    rig->Turn(90);
    camera->MoveTo(rig);
    // Now relative to the rig, not to the world: two units along the rig's own Z axis.
    camera->Position()->SetPoint(0, 0, 2);
    const TVector eye = camera->AbsolutePosition();
    // The w of 0 makes this a direction, so the rig's move to x = 5 does not enter; only its turn
    // does.
    const TVector dir = VectorTransform(TVector{0, 0, -1, 0}, rig->AbsoluteMatrix());
    // Makes sure the rig really turned, so that the view lies along world X. Its sign is left
    // open, here and in the last check.
    ASSERT_GT(std::fabs(dir[0]), 0.99f);
    glLoadIdentity();
    camera->Apply();
    const TMatrix appliedFree = ReadMatrix(GL_MODELVIEW_MATRIX);
    glLoadIdentity();
    gluLookAt(eye[0], eye[1], eye[2], eye[0] + dir[0], eye[1] + dir[1], eye[2] + dir[2], 0, 1, 0);
    ExpectMatrixNear(appliedFree, ReadMatrix(GL_MODELVIEW_MATRIX));
    // The eye sits two units behind the rig's origin as seen along the view: at x = 3 when looking
    // towards +X, at x = 7 when looking towards -X.
    EXPECT_NEAR(eye[0], 5 + 2 * (dir[0] > 0 ? -1 : 1), 1e-5);
}

TEST_F(CameraGL, ResetAndZoomAllFrameTheCurrentBuffer)
{
    TGLStageBuffer buffer(nullptr);
    buffer.Resize(400, 300);
    s.scene->SetCurrentBuffer(&buffer);
    // Focal length, position and roll are all moved off their defaults, so the checks after Reset
    // cannot pass by leaving things alone.
    camera->SetFocalLength(20);
    camera->Position()->SetPoint(5, 5, 5);
    camera->SetRollAngle(30);
    camera->Reset();
    EXPECT_EQ(camera->FocalLength(), 50);
    EXPECT_NEAR(camera->NearPlane(), 0.944882f, 1e-5f);
    // NearPlane x 0.25 x 300
    const float distance = 0.944882f * 0.25f * 300;
    // About 70.866 on the positive Z axis, looking along -Z and so back at the origin.
    EXPECT_NEAR(camera->Position()->Z(), distance, 1e-3f);
    EXPECT_EQ(camera->Position()->X(), 0);
    EXPECT_EQ(camera->Up()->AsVector(), (TVector{0, 1, 0, 0}));
    EXPECT_NEAR(camera->Direction()->Z(), -1, 1e-6f);
    EXPECT_EQ(camera->Rotation()->Z(), 0);

    camera->Position()->SetPoint(1, 1, 1);
    camera->ZoomAll();
    EXPECT_NEAR(camera->Position()->Z(), distance, 1e-3f);
    EXPECT_NEAR(camera->Position()->X(), 0, 1e-5f);
    EXPECT_NEAR(camera->Direction()->Z(), -1, 1e-6f);
    // The buffer is local and dies before the scene of the fixture, so the scene must let go of it
    // first.
    s.scene->SetCurrentBuffer(nullptr);
}

TEST(Camera, RotateObjectTurnsAboutTheViewAxesKeepingScaleAndPosition)
{
    TCameraScene s;
    auto* obj = s.scene->Objects()->AddNewChild<TTestNode>();
    obj->Position()->SetPoint(1, 2, 3);
    obj->Scale()->SetVector(2, 2, 2);
    // The camera looks down -Z with Y up: a turn is about Y.
    s.camera->RotateObject(obj, 0, 90, 0);
    // Only the axis is checked, not the sense of the turn. A quarter turn about Y takes the
    // object's direction from Z onto the X axis.
    EXPECT_NEAR(std::fabs(obj->Direction()->X()), 1, 1e-5f);
    EXPECT_NEAR(obj->Direction()->Z(), 0, 1e-5f);
    EXPECT_EQ(obj->Position()->AsVector(), (TVector{1, 2, 3, 1}));
    // The rotation is applied without leaking into the scale, which stays at 2 on this axis.
    EXPECT_NEAR(obj->Scale()->X(), 2, 1e-6f);
    // A pitch is about the view's right axis, X.
    auto* other = s.scene->Objects()->AddNewChild<TTestNode>();
    s.camera->RotateObject(other, 90, 0, 0);
    EXPECT_NEAR(std::fabs(other->Direction()->Y()), 1, 1e-5f);
    EXPECT_NEAR(std::fabs(other->Up()->Z()), 1, 1e-5f);
    // Without a target, the target operations do nothing.
    s.camera->RotateTarget(10, 10);
    s.camera->MoveAroundTarget(10, 10);
    s.camera->MoveTargetInEyeSpace(1, 1, 1);
    s.camera->AdjustDistanceToTarget(2);
    EXPECT_EQ(s.camera->Position()->AsVector(), (TVector{0, 0, 0, 1}));
}

TEST(Camera, SettersStoreTheirRules)
{
    TCameraScene s;
    TGLCamera* camera = s.camera;
    EXPECT_EQ(camera->Direction()->AsVector(), (TVector{0, 0, -1, 0}));
    // Pairs a setter with its getter, the value passed in and the value expected back. The focal
    // length goes to 1 for -3 and 0, and the near plane bias for 0 and -2. The scene scale
    // replaces just 0, since a negative scale such as -2 is kept.
    struct TCase {
        void (TGLCamera::*set)(float);
        float (TGLCamera::*get)() const;
        float value;
        float stored;
    };
    const TCase cases[] = {
        {&TGLCamera::SetFocalLength, &TGLCamera::FocalLength, -3, 1},
        {&TGLCamera::SetFocalLength, &TGLCamera::FocalLength, 0, 1},
        {&TGLCamera::SetFocalLength, &TGLCamera::FocalLength, 35, 35},
        {&TGLCamera::SetNearPlaneBias, &TGLCamera::NearPlaneBias, 0, 1},
        {&TGLCamera::SetNearPlaneBias, &TGLCamera::NearPlaneBias, -2, 1},
        {&TGLCamera::SetNearPlaneBias, &TGLCamera::NearPlaneBias, 0.5f, 0.5f},
        {&TGLCamera::SetSceneScale, &TGLCamera::SceneScale, 0, 1},
        {&TGLCamera::SetSceneScale, &TGLCamera::SceneScale, -2, -2},
        {&TGLCamera::SetDepthOfView, &TGLCamera::DepthOfView, 250, 250},
    };
    for (const TCase& c : cases) {
        (camera->*c.set)(c.value);
        // The parentheses around the member access are required, because a call binds tighter than
        // the ->* operator.
        EXPECT_EQ((camera->*c.get)(), c.stored) << c.value;
    }
}

TEST(Camera, ATargetIsForgottenWhenFreed)
{
    TCameraScene s;
    // Without a target the distance reads 1, not 0.
    EXPECT_EQ(s.camera->DistanceToTarget(), 1);
    auto* target = s.scene->Objects()->AddNewChild<TTestNode>();
    target->Position()->SetPoint(3, 4, 0);
    s.camera->SetTargetObject(target);
    EXPECT_FLOAT_EQ(s.camera->DistanceToTarget(), 5);
    // The argument is a ratio, not a length: 5 x 0.2 = 1.
    s.camera->AdjustDistanceToTarget(0.2f);
    EXPECT_NEAR(s.camera->DistanceToTarget(), 1, 1e-5);
    delete target;
    // Freeing the target must clear the camera's pointer; the distance then falls back to 1.
    EXPECT_EQ(s.camera->TargetObject(), nullptr);
    EXPECT_EQ(s.camera->DistanceToTarget(), 1);
}

TEST(Camera, FieldOfViewAndFocalLengthConvert)
{
    TCameraScene s;
    s.camera->SetFieldOfView(90, 100);
    // Half the width over the tangent of half the angle: 50 / tan 45° = 50. The reverse call has
    // to use the same width to get 90 back.
    EXPECT_NEAR(s.camera->FocalLength(), 50, 1e-4);
    EXPECT_NEAR(s.camera->GetFieldOfView(100), 90, 1e-4);
    EXPECT_TRUE(s.camera->PointInFront(TVector{0, 0, -5, 1}));
    EXPECT_FALSE(s.camera->PointInFront(TVector{0, 0, 5, 1}));
}

TEST(Camera, AutoLevelingLeavesSmallTiltsAndReducesLargeOnes)
{
    TCameraScene s;
    const float small = DegToRad(0.8f);
    // Sine and cosine give a unit up vector leaning sideways about the view axis by the chosen
    // angle. At 0.8 degrees it must come back bit for bit.
    s.camera->Up()->SetVector(std::sin(small), std::cos(small), 0);
    const TVector before = s.camera->Up()->AsVector();
    s.camera->AutoLeveling(1);
    EXPECT_EQ(s.camera->Up()->AsVector(), before);

    const float large = DegToRad(30.0f);
    s.camera->Up()->SetVector(std::sin(large), std::cos(large), 0);
    s.camera->AutoLeveling(1);
    // The Y component is the cosine of the tilt only while the vector has unit length, which the
    // last check confirms. One call at factor 1 takes 30 degrees to 27.
    const float tilt = RadToDeg(std::acos(s.camera->Up()->AsVector()[1]));
    EXPECT_NEAR(tilt, 27, 0.01);
    EXPECT_NEAR(VectorLength(s.camera->Up()->AsVector()), 1, 1e-5);
}

TEST(Camera, ResetAndZoomAllNeedTheScenesCurrentBuffer)
{
    TCameraScene s;
    s.camera->Position()->SetPoint(1, 2, 3);
    // The scene has no current buffer, so there is no size to frame and the camera stays where it
    // is. A camera with no scene at all must also come through both calls.
    s.camera->Reset();
    s.camera->ZoomAll();
    EXPECT_EQ(s.camera->Position()->AsVector(), (TVector{1, 2, 3, 1}));
    TGLCamera loose(nullptr);
    loose.Reset();
    loose.ZoomAll();
}

TEST(Camera, ScreenDeltasAlongThePlaneNormalGiveNoMovement)
{
    TCameraScene s;
    // Looking down -Z onto the XY plane: no direction is left in the plane.
    const TVector none = s.camera->ScreenDeltaToVector(10, 20, 0.5f, TVector{0, 0, 1, 0});
    EXPECT_EQ(none, (TVector{0, 0, 0, 0}));
    // Onto the XZ plane: right = (0, 0, -1) x (0, 1, 0) = (1, 0, 0).
    const TVector moved = s.camera->ScreenDeltaToVector(2, 3, 0.5f, TVector{0, 1, 0, 0});
    EXPECT_NEAR(moved[0], 1, 1e-6);
    EXPECT_NEAR(moved[1], 0, 1e-6);
    // The remaining in-plane direction is the view itself, (0, 0, -1), so the vertical delta gives
    // 3 x 0.5 x -1 = -1.5.
    EXPECT_NEAR(moved[2], -1.5f, 1e-6);
    // XY with the view along Z: the ratio is used unscaled, on a null view vector.
    EXPECT_EQ(s.camera->ScreenDeltaToVectorXY(2, 3, 0.5f), (TVector{0, 0, 0, 0}));
    // XZ looking down -Z: len 1, a = 1, b = 1.5.
    EXPECT_EQ(s.camera->ScreenDeltaToVectorXZ(2, 3, 0.5f), (TVector{1, 0, -1.5f, 0}));
}

TEST(Camera, EyeSpaceMovesFollowTheTarget)
{
    TCameraScene s;
    auto* target = s.scene->Objects()->AddNewChild<TTestNode>();
    target->Position()->SetPoint(0, 0, -10);
    s.camera->SetTargetObject(target);
    // The first argument moves along the view towards the target at z = -10, so 4 takes the camera
    // from 0 to -4. In the call after it, the third argument moves the target along the camera's
    // up axis, here world Y.
    s.camera->MoveInEyeSpace(4, 0, 0);
    EXPECT_NEAR(s.camera->Position()->Z(), -4, 1e-5);
    s.camera->MoveTargetInEyeSpace(0, 0, 2);
    EXPECT_NEAR(target->Position()->Y(), 2, 1e-5);
}

} // namespace
} // namespace vx
