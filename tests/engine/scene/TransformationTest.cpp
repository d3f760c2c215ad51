/*
 * Checks how a scene node keeps its position, direction, up, scale, angles and matrices in step,
 * with expected values worked out by hand. Each test builds small parent and child chains under
 * one root, writes through one interface (coordinates, angles, matrices, moves) and reads the
 * result back through another. Reads matter to the order of calls: fetching an absolute value
 * brings the cached matrix up to date, and a later move marks it stale again. The stage's
 * notification counter shows whether a write was reported. Helpers compare vectors within a
 * tolerance and redo rotations independently.
 */
#include "engine/scene/GLStage.h"
#include "SceneTestClasses.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace vx {
namespace {

using scenetest::TProbeStage;
using scenetest::TTestNode;

// An absolute tolerance: floats near 10 are about 1e-6 apart, so 1e-4 leaves room for the rounding
// of several chained matrix products.
constexpr float kTol = 1e-4f;

// Compares w as well, so a point must come back with w = 1 and a direction or scale with w = 0.
void ExpectVector(const TVector& actual, const TVector& expected, float tol = kTol)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tol) << "component " << i;
}

void ExpectFinite(const TVector& v)
{
    for (float f : v)
        EXPECT_TRUE(std::isfinite(f));
}

class Transformation : public testing::Test {
protected:
    // The cast holds because the class handed to AddNewChild is TTestNode itself; asking for
    // another class here would make it invalid.
    TTestNode* Add(TGLBaseSceneObject* parent)
    {
        return static_cast<TTestNode*>(parent->AddNewChild(TTestNode::StaticClass()));
    }

    std::unique_ptr<TProbeStage> scene = std::make_unique<TProbeStage>(nullptr);
    // Must stay declared after scene: members are initialised in declaration order, and this
    // initialiser dereferences scene.
    TGLBaseSceneObject* root = scene->Objects();
};

TEST_F(Transformation, AbsoluteValuesFollowTheParentAndWriteBackThroughIt)
{
    TTestNode* parent = Add(root);
    parent->Position()->SetPoint(10, 0, 0);
    TTestNode* child = Add(parent);
    child->Position()->SetPoint(1, 2, 3);
    ExpectVector(child->AbsolutePosition(), {11, 2, 3, 1});
    // The world origin seen from a parent at (10, 0, 0) is (-10, 0, 0), so the write has to go
    // through the inverse of the parent's matrix.
    child->SetAbsolutePosition({0, 0, 0, 1});
    ExpectVector(child->Position()->AsVector(), {-10, 0, 0, 1});
    ExpectVector(child->LocalToAbsolute(TVector{1, 0, 0, 1}), {1, 0, 0, 1});
    const TAffineVector local = child->AbsoluteToLocal(TAffineVector{0, 0, 0});
    EXPECT_NEAR(local[0], 0, kTol);
    // The roots' own matrices never apply to their children.
    root->Position()->SetPoint(100, 0, 0);
    ExpectVector(parent->AbsolutePosition(), {10, 0, 0, 1});
    EXPECT_FLOAT_EQ(child->DistanceTo(parent), 10);
    // The child stands at the world origin, so only z = 3 counts: 3 * 3 = 9. The w of 7 must not
    // enter the sum.
    EXPECT_FLOAT_EQ(child->SqrDistanceTo(TVector{0, 0, 3, 7}), 9);
    EXPECT_FLOAT_EQ(child->DistanceTo(nullptr), 0);
}

TEST_F(Transformation, DirectionAndUpStayOrthonormalWithTheFallbackRightVector)
{
    TTestNode* node = Add(root);
    // The new direction equals the default up, so up x direction is zero and a substitute right
    // vector is needed. The expected up fits right = (-1, 0, 0), as (-1, 0, 0) x (0, 1, 0) = (0,
    // 0, -1).
    node->Direction()->SetVector(0, 1, 0);
    ExpectVector(node->Direction()->AsVector(), {0, 1, 0, 0});
    ExpectVector(node->Up()->AsVector(), {0, 0, -1, 0});

    // Handing over a zero vector through SetDirection or SetUp leaves the orientation as it was,
    // unlike writing zero into the node's own coordinates further down.
    TGLCoordinates zero(nullptr, TVector{0, 0, 0, 0}, csVector);
    node->SetDirection(&zero);
    node->SetUp(&zero);
    ExpectVector(node->Direction()->AsVector(), {0, 1, 0, 0});
    ExpectVector(node->Up()->AsVector(), {0, 0, -1, 0});
    // Written into the coordinates themselves, a zero direction becomes (0, 0, 1), parallel to up (0, 0, -1), as is
    // the first fallback right vector: the second, (1, 0, 0) x up = (0, 1, 0), gives up = right x direction.
    node->Direction()->SetVector(0, 0, 0);
    ExpectVector(node->Direction()->AsVector(), {0, 0, 1, 0});
    ExpectVector(node->Up()->AsVector(), {1, 0, 0, 0});

    TTestNode* other = Add(root);
    // (1, 1, 0) is normalised to (h, h, 0). It is already perpendicular to the direction (0, 0,
    // 1), which therefore stays.
    other->Up()->SetVector(1, 1, 0);
    const float h = std::sqrt(0.5f);
    ExpectVector(other->Up()->AsVector(), {h, h, 0, 0});
    ExpectVector(other->Direction()->AsVector(), {0, 0, 1, 0});
    // A zero up written into the coordinates becomes (0, 1, 0).
    other->Up()->SetVector(0, 0, 0);
    ExpectVector(other->Up()->AsVector(), {0, 1, 0, 0});
    ExpectVector(other->Direction()->AsVector(), {0, 0, 1, 0});
}

TEST_F(Transformation, AnglesAreStoredNormalisedAndTurnTheObjectOnlyWhenNotLoading)
{
    TTestNode* node = Add(root);
    node->SetPitchAngle(370);
    EXPECT_FLOAT_EQ(node->PitchAngle(), 10);
    ExpectVector(node->Direction()->AsVector(), {0, std::sin(cPIdiv180 * 10), std::cos(cPIdiv180 * 10), 0});
    // Setting an angle turns the node by the difference from the stored one: going from 10 to 0
    // turns back by 10 and restores (0, 0, 1).
    node->SetPitchAngle(0);
    ExpectVector(node->Direction()->AsVector(), {0, 0, 1, 0});
    // SetRollAngle(90) tips up towards -x, whereas Roll with a positive angle tips it towards +x,
    // as the table in the next test shows.
    node->SetRollAngle(90);
    ExpectVector(node->Up()->AsVector(), {-1, 0, 0, 0});
}

// Pitch, turn and roll of a fresh node: the orientation after the rotation and the angle recorded by the quadrant
// rule, worked out by hand from the rotation formula (a row vector times the matrix turns clockwise about the axis).
TEST_F(Transformation, PitchTurnAndRollRecordTheirAnglesByTheQuadrantRule)
{
    struct Case {
        char op;
        float angle;
        float recorded;
    };
    // The recorded angle depends on where the axis ends up, not on the angle passed. Pitch 120
    // gives direction y = 0.866 and records -60, minus its arcsine. Turn 30 gives direction x =
    // -0.5 and records -(180 + 30) = -210, while Turn -30 gives x = 0.5 and records -30. Roll 30
    // leaves up y positive and records -(180 - 30) = -150, while Roll 120 makes it negative and
    // records -60.
    const Case cases[] = {
        {'P', 30, -30},   {'P', -30, 30},   {'P', 120, -60}, {'P', -120, 60}, {'T', 30, -210}, {'T', -30, -30},
        {'T', 120, -240}, {'T', -120, -60}, {'R', 30, -150}, {'R', -30, 150}, {'R', 120, -60}, {'R', -120, 60},
    };
    for (const Case& c : cases) {
        // A fresh node for each case, since rotations accumulate and the expected values start
        // from the default orientation.
        TTestNode* node = Add(root);
        const float s = std::sin(c.angle * cPIdiv180), co = std::cos(c.angle * cPIdiv180);
        switch (c.op) {
        case 'P':
            node->Pitch(c.angle);
            ExpectVector(node->Direction()->AsVector(), {0, s, co, 0});
            EXPECT_NEAR(node->PitchAngle(), c.recorded, 1e-3) << c.angle;
            break;
        case 'T':
            node->Turn(c.angle);
            ExpectVector(node->Direction()->AsVector(), {-s, 0, co, 0});
            EXPECT_NEAR(node->TurnAngle(), c.recorded, 1e-3) << c.angle;
            break;
        default:
            node->Roll(c.angle);
            ExpectVector(node->Up()->AsVector(), {s, co, 0, 0});
            EXPECT_NEAR(node->RollAngle(), c.recorded, 1e-3) << c.angle;
        }
    }
}

TEST_F(Transformation, AMatrixWriteLosesSkewAndSetsTheCoordinates)
{
    TTestNode* node = Add(root);
    // Rows 0 and 1 have the dot product 2 * 1 = 2, which is the skew. Each scale is a row length,
    // so y is sqrt(1 + 9). Row 1 survives as (1, 3, 0), so row 0 is the one that has to swing
    // round to become perpendicular.
    TMatrix skewed{{{2, 0, 0, 0}, {1, 3, 0, 0}, {0, 0, 4, 0}, {5, 6, 7, 1}}};
    node->SetMatrix(skewed);
    ExpectVector(node->Position()->AsVector(), {5, 6, 7, 1});
    ExpectVector(node->Scale()->AsVector(), {2, std::sqrt(10.0f), 4, 0});
    ExpectVector(node->Direction()->AsVector(), {0, 0, 1, 0});
    const TMatrix m = node->Matrix();
    // Up is row 1 normalised; the rebuilt matrix is orthogonal again.
    const float len = std::sqrt(10.0f);
    ExpectVector(m[1], {1 / len * len, 3 / len * len, 0, 0});
    EXPECT_NEAR(VectorDotProduct(m[0], m[1]), 0, kTol);
    EXPECT_NEAR(VectorDotProduct(m[1], m[2]), 0, kTol);
}

TEST_F(Transformation, AnAbsoluteMatrixWriteEqualToTheLastComputedDoesNothing)
{
    TTestNode* node = Add(root);
    node->Position()->SetPoint(1, 1, 1);
    const TMatrix current = node->AbsoluteMatrix();
    // Cleared here because the setup above may already have notified.
    scene->notifications = 0;
    node->SetAbsoluteMatrix(current);
    EXPECT_EQ(scene->notifications, 0);
    TMatrix moved = current;
    moved[3] = {2, 3, 4, 1};
    node->SetAbsoluteMatrix(moved);
    EXPECT_EQ(scene->notifications, 1);
    ExpectVector(node->Position()->AsVector(), {2, 3, 4, 1});
}

TEST_F(Transformation, InverseMatricesInvertWithAndWithoutUnitScale)
{
    TTestNode* parent = Add(root);
    parent->Position()->SetPoint(3, -2, 1);
    parent->Turn(40);
    TTestNode* child = Add(parent);
    child->Position()->SetPoint(1, 2, 3);
    child->Pitch(25);
    // At scale 1 the transposed 3 x 3 part is already the inverse. At 2.5 that shortcut would
    // leave 2.5 * 2.5 = 6.25 on the diagonal for x and y, so the scale has to be divided out.
    for (float scale : {1.0f, 2.5f}) {
        child->Scale()->SetVector(scale, scale, 1);
        const TMatrix product = MatrixMultiply(child->AbsoluteMatrix(), child->InvAbsoluteMatrix());
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(product[i][j], i == j ? 1 : 0, 1e-4) << scale << " " << i << j;
    }
}

TEST_F(Transformation, AbsoluteScaleReadsTheDiagonalOfTheAbsoluteMatrix)
{
    TTestNode* node = Add(root);
    node->Scale()->SetVector(2, 2, 2);
    node->Turn(90);
    // A quarter turn about y moves the x and z scales off the diagonal, so they read 0 here
    // although the node is still scaled by 2. Only y, along the axis of the turn, keeps its value.
    ExpectVector(node->AbsoluteScale(), {0, 2, 0, 0});
}

TEST_F(Transformation, MovingAParentInvalidatesTheDescendantsOnceAndNotifiesOnce)
{
    TTestNode* parent = Add(root);
    TTestNode* child = Add(parent);
    TTestNode* grandChild = Add(child);
    grandChild->Position()->SetPoint(0, 0, 1);
    // This read clears the stale flags down the chain. Without it the first Translate could find
    // them still set and stay silent, as the second one does.
    ExpectVector(grandChild->AbsolutePosition(), {0, 0, 1, 1});
    EXPECT_FALSE(child->Changes().Contains(ocAbsoluteMatrix));

    scene->notifications = 0;
    parent->Translate(1, 0, 0);
    EXPECT_TRUE(child->Changes().Contains(ocAbsoluteMatrix));
    EXPECT_TRUE(grandChild->Changes().Contains(ocAbsoluteMatrix));
    EXPECT_EQ(scene->notifications, 1);
    parent->Translate(1, 0, 0);
    // The descendants are still marked stale from the first move, so the second adds no
    // notification. The read below picks up both moves, x = 1 + 1 = 2, and rearms the notification
    // for the third.
    EXPECT_EQ(scene->notifications, 1);
    ExpectVector(grandChild->AbsolutePosition(), {2, 0, 1, 1});
    parent->Translate(0, 1, 0);
    ExpectVector(grandChild->AbsolutePosition(), {2, 1, 1, 1});
    EXPECT_EQ(scene->notifications, 2);
}

TEST_F(Transformation, ResetRotationsWritesTheMatrixAndLeavesItInForce)
{
    TTestNode* node = Add(root);
    node->Position()->SetPoint(1, 2, 3);
    node->Scale()->SetVector(2, 3, 4);
    node->Turn(50);
    node->ResetRotations();
    // With the flag clear, the matrix written by ResetRotations is the one in use and is not
    // waiting to be rebuilt from the coordinates. Scale and position survive in it; only the turn
    // of 50 is gone.
    EXPECT_FALSE(node->Changes().Contains(ocTransformation));
    ExpectVector(node->Rotation()->AsVector(), {0, 0, 0, 1});
    const TMatrix m = *node->LocalMatrix();
    ExpectVector(m[0], {2, 0, 0, 0});
    ExpectVector(m[2], {0, 0, 4, 0});
    ExpectVector(m[3], {1, 2, 3, 1});
}

// v turned by angle (radians) about the unit axis k, clockwise as the engine's rotation matrices turn row vectors.
TVector TurnAbout(const TVector& v, const TVector& k, double angle)
{
    // Rodrigues' formula with the angle negated to turn clockwise; k must have unit length. For v
    // = (0, 0, 1), k = (0, 1, 0) and 90 degrees, c = 0, s = -1 and k x v = (1, 0, 0), giving (-1,
    // 0, 0), the same as Turn(90). The result keeps w = 0.
    const double c = std::cos(-angle), s = std::sin(-angle);
    const double dot = double(k[0]) * v[0] + double(k[1]) * v[1] + double(k[2]) * v[2];
    const double cross[3] = {double(k[1]) * v[2] - double(k[2]) * v[1], double(k[2]) * v[0] - double(k[0]) * v[2],
                             double(k[0]) * v[1] - double(k[1]) * v[0]};
    TVector r{};
    for (int i = 0; i < 3; ++i)
        r[i] = static_cast<float>(v[i] * c + cross[i] * s + k[i] * dot * (1 - c));
    return r;
}

TVector Cross(const TVector& a, const TVector& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0};
}

TEST_F(Transformation, ResetAndPitchTurnRollTurnsAboutTheCurrentAxesInOrder)
{
    TTestNode* node = Add(root);
    // This turn has to be discarded by the reset: the expected axes below start from the default
    // orientation, not from 33 degrees.
    node->Turn(33);
    node->ResetAndPitchTurnRoll(10, 20, 30);
    const double k = 0.017453292;
    TVector dir{0, 0, 1, 0}, up{0, 1, 0, 0};
    // direction x up is (-1, 0, 0), so a pitch of 10 takes the direction to (0, -0.174, 0.985),
    // the opposite way to Pitch(10). Each later turn uses the axes left by the one before, so
    // changing the order changes the result.
    const TVector right = Cross(dir, up);
    dir = TurnAbout(dir, right, 10 * k);
    up = TurnAbout(up, right, 10 * k);
    const TVector up1 = up;
    dir = TurnAbout(dir, up1, 20 * k);
    up = TurnAbout(up, up1, 20 * k);
    const TVector dir2 = dir;
    dir = TurnAbout(dir, dir2, 30 * k);
    up = TurnAbout(up, dir2, 30 * k);

    const TMatrix m = node->Matrix();
    // The matrix's x row is up x direction, the negative of the right vector used for the pitch.
    ExpectVector(m[0], Cross(up, dir));
    ExpectVector(m[1], up);
    ExpectVector(m[2], dir);
    ExpectVector(node->Rotation()->AsVector(), {10, 20, 30, 1});
}

// The absolute axes turn the object about itself, wherever it stands.
TEST_F(Transformation, RotateAbsoluteTurnsAboutTheAxisThroughTheObject)
{
    TTestNode* node = Add(root);
    node->Position()->SetPoint(5, 0, 0);
    // A positive 90 about y gives direction (1, 0, 0), for which Turn needs -90.
    node->RotateAbsolute(0, 90, 0);
    ExpectVector(node->Position()->AsVector(), {5, 0, 0, 1});
    ExpectVector(node->Direction()->AsVector(), {1, 0, 0, 0});
    ExpectVector(node->Up()->AsVector(), {0, 1, 0, 0});

    node->RotateAbsolute(TAffineVector{0, 1, 0}, -90);
    ExpectVector(node->Direction()->AsVector(), {0, 0, 1, 0});
    ExpectVector(node->Position()->AsVector(), {5, 0, 0, 1});
}

TEST_F(Transformation, PointToWithoutADirectionOrWithAParallelUpLeavesNoNaN)
{
    TTestNode* node = Add(root);
    node->Position()->SetPoint(5, 0, 0);
    TTestNode* target = Add(root);
    target->Position()->SetPoint(5, 0, 10);
    node->PointTo(target, TVector{0, 1, 0, 0});
    ExpectVector(node->Direction()->AsVector(), {0, 0, 1, 0});

    // The offset to the target is zero and cannot be normalised, so the orientation must stay
    // untouched.
    node->PointTo(TVector{5, 0, 0, 1}, TVector{0, 1, 0, 0}); // its own position
    ExpectVector(node->Direction()->AsVector(), {0, 0, 1, 0});
    ExpectVector(node->Up()->AsVector(), {0, 1, 0, 0});

    node->PointTo(TVector{5, 7, 0, 1}, TVector{0, 1, 0, 0}); // straight up, along the up vector
    ExpectVector(node->Direction()->AsVector(), {0, 1, 0, 0});
    ExpectVector(node->Up()->AsVector(), {0, 0, -1, 0});

    node->PointToObjEx(target, 0, 1, 0);
    ExpectVector(node->Direction()->AsVector(), {0, 0, 1, 0});
    ExpectFinite(node->Up()->AsVector());
}

TEST_F(Transformation, MoveObjectAroundKeepsTheDistanceAndStopsShortOfThePoles)
{
    TTestNode* target = Add(root);
    TTestNode* node = Add(root);
    node->Position()->SetPoint(5, 0, 0);
    node->MoveObjectAround(target, 0, 90);
    EXPECT_NEAR(VectorLength(node->Position()->AsAffineVector()), 5, kTol);
    EXPECT_NEAR(node->Position()->Y(), 0, kTol);
    ExpectVector(node->Position()->AsVector(), {0, 0, -5, 1});

    // The node starts level with the target, 90 degrees from the pole, so 100 would carry it 10
    // past. It stops 0.025 radians short instead, at a height of 5 * cos(0.025), about 4.998.
    node->MoveObjectAround(target, -100, 0); // over the pole
    const TAffineVector p = node->Position()->AsAffineVector();
    EXPECT_NEAR(std::acos(p[1] / 5), 0.025, 1e-4);

    // At the target itself: nothing; exactly at the pole: no NaN.
    TTestNode* same = Add(root);
    same->MoveObjectAround(target, 10, 10);
    ExpectVector(same->Position()->AsVector(), {0, 0, 0, 1});
    TTestNode* pole = Add(root);
    pole->Position()->SetPoint(0, 5, 0);
    pole->MoveObjectAround(target, 0, 0);
    ExpectFinite(pole->Position()->AsVector());
    EXPECT_NEAR(VectorLength(pole->Position()->AsAffineVector()), 5, kTol);
    // Up vectors that put the cosine of the pitch a rounding beyond 1.
    for (float y : {0.1f, 0.3f, 0.7f, 1.3f, 2.9f}) {
        TTestNode* n = Add(root);
        n->Up()->SetVector(0.2f, y, 0.4f);
        // Places the node 3 units from the target, at the origin, exactly along its own up vector.
        // The cosine is then 1 give or take rounding, and acos of anything above 1 is NaN. The
        // added vector supplies the w = 1 of a point.
        n->SetAbsolutePosition(VectorAdd(VectorScale(n->AbsoluteUp(), 3.0f), TVector{0, 0, 0, 1}));
        n->MoveObjectAround(target, 0, 5);
        ExpectFinite(n->Position()->AsVector());
    }
}

TEST_F(Transformation, LinearMovesFollowTheOrientation)
{
    TTestNode* node = Add(root);
    node->Turn(-90); // direction (1, 0, 0)
    node->Move(2);
    node->Lift(3);
    // With direction (1, 0, 0) and up (0, 1, 0), Slide goes along direction x up = (0, 0, 1),
    // hence z = +1.
    node->Slide(1);
    ExpectVector(node->Position()->AsVector(), {2, 3, 1, 1});
}

} // namespace
} // namespace vx
