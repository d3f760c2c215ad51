// The trail: marks accepted by distance, the vertex ring's limit and ageing, the rebuilt strip's alpha, offsets
// and texture coordinates, pinned side points, clearing, and the stored form.
#include "engine/effects/GLTrail.h"
#include "engine/effects/MotionTestSupport.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/scene/GLMaterial.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vx {
namespace {

// A trail at the root following the dummy cube, ribbon spanned by the cube's up vector (0, 1, 0).
class Trail : public motiontest::SteppedScene {
protected:
    Trail()
    {
        trail = scene.Objects()->AddNewChild<TGLTrail>();
        trail->MarkStyle = msUp;
        trail->SetTrailObject(object);
    }

    // Steps of dt seconds, the cube moving dx along x on each.
    void Move(int steps, float dx, double dt = 0.01)
    {
        for (int i = 0; i < steps; ++i) {
            object->Position()->SetX(object->Position()->X() + dx);
            time += dt;
            StepTo(time);
        }
    }
    int Count() const { return trail->Vertices()->Count(); }
    TVertexData Vertex(int i) const { return trail->Vertices()->Vertices(i); }

    TGLTrail* trail = nullptr;
    double time = 0;
};

TEST_F(Trail, HasItsCreationValues)
{
    TGLTrail fresh(nullptr);
    EXPECT_EQ(fresh.VertLimit, 150);
    EXPECT_EQ(fresh.TimeLimit, 0.5f);
    EXPECT_EQ(fresh.MinDistance, 0.05f);
    EXPECT_EQ(fresh.Alpha, 1.0f);
    EXPECT_EQ(fresh.UVScale, 1.0f);
    EXPECT_EQ(fresh.MarkWidth, 0.5f);
    EXPECT_EQ(fresh.AntiZFightOffset, 2.66e-5f);
    EXPECT_TRUE(fresh.AlphaFade && fresh.Enabled);
    EXPECT_EQ(fresh.MarkStyle, msFaceCamera);
    EXPECT_EQ(fresh.TrailObject(), nullptr);
    EXPECT_EQ(fresh.Vertices()->Count(), 0);
    EXPECT_EQ(fresh.Mode(), mmTriangleStrip);
    EXPECT_EQ(fresh.VertexMode(), vmVNCT);
    EXPECT_EQ(fresh.Material()->BlendingMode(), bmAdditive);
    EXPECT_EQ(fresh.Material()->FaceCulling(), fcNoCull);
}

TEST_F(Trail, AMarkIsAcceptedOnceBothPointsMovedMinDistanceOnAverage)
{
    trail->TimeLimit = 0;
    // The first tick is pinned to the origin's points (no movement yet), the second is measured from the origin.
    Move(1, 0);
    EXPECT_EQ(Count(), 0);
    Move(1, 0.06f);
    ASSERT_EQ(Count(), 2);
    // 0.06 a tick: two vertices every tick.
    Move(3, 0.06f);
    EXPECT_EQ(Count(), 8);
    // 0.04 a tick: nothing on the tick itself; the distance counts from the last accepted mark, so the second
    // tick (0.08 away) is accepted.
    Move(1, 0.04f);
    EXPECT_EQ(Count(), 8);
    Move(1, 0.04f);
    EXPECT_EQ(Count(), 10);
    // The pair form alone: 0.04 from the last points is refused, and leaves the ribbon as it was.
    const TVertexData newest = Vertex(9);
    EXPECT_FALSE(trail->CreateMark(VectorAdd(newest.coord, TAffineVector{0.04f, 0, 0}),
                                   VectorAdd(Vertex(8).coord, TAffineVector{0.04f, 0, 0}), time));
    EXPECT_EQ(Count(), 10);
}

TEST_F(Trail, TheVertexLimitDropsTheOldestPair)
{
    trail->TimeLimit = 0;
    Move(1, 0);
    Move(75, 0.1f);
    ASSERT_EQ(Count(), 150);
    const float oldestX = Vertex(0).coord[0];
    const float thirdX = Vertex(2).coord[0];
    EXPECT_NEAR(oldestX, 0.1f, 1e-4f);
    Move(1, 0.1f);
    ASSERT_EQ(Count(), 150);
    // The former third vertex is now the oldest (its offset along (1, 1, 1) restarts from 0).
    EXPECT_NEAR(Vertex(0).coord[0], thirdX - 2 * trail->AntiZFightOffset, 1e-5f);
    EXPECT_NEAR(Vertex(149).coord[0], 7.6f + 149 * trail->AntiZFightOffset, 1e-4f);
}

TEST_F(Trail, ALimitBeyondTheRingKeepsAtMostTheRing)
{
    trail->TimeLimit = 0;
    trail->VertLimit = 5000;
    Move(1, 0);
    Move(1100, 0.1f, 0.001);
    EXPECT_EQ(Count(), cMaxVerts);
    EXPECT_EQ(trail->VertLimit, 5000) << "the stored value stays";
    // Oldest first: x grows along the strip by one step a pair.
    for (int i = 2; i < Count(); i += 2)
        ASSERT_GT(Vertex(i).coord[0], Vertex(i - 2).coord[0]) << i;
    trail->VertLimit = -3;
    Move(1, 0.1f, 0.001);
    EXPECT_EQ(Count(), 0);
}

TEST_F(Trail, AStillObjectsRibbonAgesAwayFromTheOldestEnd)
{
    trail->TimeLimit = 0.45f;
    Move(1, 0, 0.05);
    Move(10, 0.1f, 0.1); // marks at 0.15 .. 1.05 s
    ASSERT_EQ(Count(), 10) << "marks older than the limit already left while moving";
    float oldestX = Vertex(0).coord[0];
    EXPECT_NEAR(oldestX, 0.6f, 1e-4f);
    // Standing still: each tick drops what has expired, always from the oldest end.
    for (int tick = 0; tick < 5; ++tick) {
        Move(1, 0, 0.1);
        if (Count() == 0)
            break;
        EXPECT_GT(Vertex(0).coord[0], oldestX);
        oldestX = Vertex(0).coord[0];
        EXPECT_NEAR(Vertex(Count() - 1).coord[0], 1.0f, 1e-3f) << "the newest end stays";
    }
    Move(1, 0, 0.1);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(trail->LiveCount(), 0);
}

TEST_F(Trail, AlphaFadesFromZeroAtTheOldestVertex)
{
    trail->TimeLimit = 0;
    trail->Alpha = 0.8f;
    trail->Material()->FrontProperties()->Diffuse()->SetColor(0.25f, 0.5f, 0.75f, 1);
    Move(1, 0);
    Move(4, 0.1f);
    ASSERT_EQ(Count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(Vertex(i).color[3], i * (0.8f / 8)) << i;
        EXPECT_EQ(Vertex(i).color[0], 0.25f);
        EXPECT_EQ(Vertex(i).color[2], 0.75f);
        EXPECT_EQ(Vertex(i).normal, (TAffineVector{0, 0, 0}));
    }
    trail->AlphaFade = false;
    Move(1, 0.1f);
    for (int i = 0; i < Count(); ++i)
        EXPECT_EQ(Vertex(i).color[3], 0.8f) << i;
}

TEST_F(Trail, TheStripAlternatesSidesAndAdvancesSWithTheDistance)
{
    trail->TimeLimit = 0;
    trail->UVScale = 2;
    trail->AntiZFightOffset = 0.001f;
    Move(1, 0);
    Move(1, 0.3f); // from the origin's points: mean distance sqrt(0.3^2 + 0.5^2)
    Move(2, 0.3f);
    ASSERT_EQ(Count(), 6);
    const float first = std::sqrt(0.09f + 0.25f) / 2;
    const float expectedS[] = {first, first, first + 0.15f, first + 0.15f, first + 0.3f, first + 0.3f};
    for (int i = 0; i < 6; ++i) {
        const TVertexData v = Vertex(i);
        EXPECT_NEAR(v.textCoord.S, expectedS[i], 1e-5f) << i;
        EXPECT_EQ(v.textCoord.T, i % 2 == 0 ? 0.0f : 1.0f) << i;
        // Even vertices are the second point (pos + up x width), odd ones the first.
        const float x = 0.3f * (1 + i / 2) + i * 0.001f;
        const float y = (i % 2 == 0 ? 0.5f : -0.5f) + i * 0.001f;
        EXPECT_NEAR(v.coord[0], x, 1e-5f) << i;
        EXPECT_NEAR(v.coord[1], y, 1e-5f) << i;
        EXPECT_NEAR(v.coord[2], i * 0.001f, 1e-6f) << i;
    }
}

TEST_F(Trail, ASideBehindThePreviousMarkIsPinnedToIt)
{
    trail->TimeLimit = 0;
    trail->AntiZFightOffset = 0;
    trail->MarkStyle = msRight;
    const TAffineVector right = AffineVectorMake(object->AbsoluteRight());
    ASSERT_NEAR(std::abs(right[0]), 1, 1e-6f);
    // Along z first, across the ribbon's width.
    for (int i = 1; i <= 3; ++i) {
        object->Position()->SetZ(0.2f * i);
        time += 0.01;
        StepTo(time);
    }
    ASSERT_EQ(Count(), 6);
    const TVertexData lastSecond = Vertex(4);
    const TVertexData lastFirst = Vertex(5);
    // A sharp turn along +x by 0.3: the side at pos - right lies behind the plane of the previous mark when right
    // points along +x, the other side when it points along -x.
    object->Position()->SetX(0.3f);
    time += 0.01;
    StepTo(time);
    ASSERT_EQ(Count(), 8);
    const TVertexData p2 = Vertex(6);
    const TVertexData p1 = Vertex(7);
    if (right[0] > 0) {
        EXPECT_EQ(p1.coord, lastFirst.coord) << "pinned";
        EXPECT_NEAR(p2.coord[0], 0.8f, 1e-6f);
    } else {
        EXPECT_EQ(p2.coord, lastSecond.coord) << "pinned";
        EXPECT_NEAR(p1.coord[0], 0.8f, 1e-6f);
    }
    EXPECT_NEAR(p1.textCoord.S - lastFirst.textCoord.S, 0.15f, 1e-6f) << "the mean of 0 and 0.3";
}

TEST_F(Trail, TheVectorFormMarksAsTheObjectItDescribes)
{
    trail->TimeLimit = 0;
    object->Direction()->SetVector(0, 0.6f, 0.8f);
    object->Up()->SetVector(0, 0.8f, -0.6f);
    TGLTrail byVectors(nullptr);
    byVectors.TimeLimit = 0;
    for (TMarkStyle style : {msUp, msDirection, msRight}) {
        trail->ClearMarks();
        byVectors.ClearMarks();
        trail->MarkStyle = style;
        byVectors.MarkStyle = style;
        for (int i = 1; i <= 3; ++i) {
            const float x = 0.3f * static_cast<float>(i) + static_cast<float>(style);
            object->Position()->SetPoint(x, 0.1f * static_cast<float>(i), 0);
            trail->CreateMark(object, 0.5f, i);
            byVectors.CreateMark(AffineVectorMake(object->AbsolutePosition()),
                                 AffineVectorMake(object->AbsoluteDirection()), AffineVectorMake(object->AbsoluteUp()),
                                 0.5f, i);
        }
        ASSERT_EQ(byVectors.Vertices()->Count(), Count()) << style;
        for (int i = 0; i < Count(); ++i)
            for (size_t c = 0; c < 3; ++c)
                EXPECT_NEAR(byVectors.Vertices()->Vertices(i).coord[c], Vertex(i).coord[c], 1e-5f)
                    << style << " " << i << " " << c;
    }
}

TEST_F(Trail, ClearingStartsANewRibbonThatContinuesS)
{
    trail->TimeLimit = 0;
    Move(1, 0);
    Move(3, 0.1f);
    ASSERT_EQ(Count(), 6);
    const float lastS = Vertex(5).textCoord.S;
    trail->ClearMarks();
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(trail->LiveCount(), 0);
    Move(1, 0.1f);
    ASSERT_EQ(Count(), 2);
    EXPECT_NEAR(Vertex(0).textCoord.S, lastS + 0.1f, 1e-5f);
    EXPECT_NEAR(Vertex(0).coord[0], 0.4f, 1e-5f);
}

TEST_F(Trail, FaceCameraWithoutACameraPutsBothPointsOnTheObject)
{
    trail->TimeLimit = 0;
    trail->MarkStyle = msFaceCamera;
    Move(1, 0.1f);
    ASSERT_EQ(Count(), 2);
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(Vertex(0).coord[c], c == 0 ? 0.1f : 0.0f, 1e-7f) << c;
        EXPECT_NEAR(Vertex(1).coord[c], Vertex(0).coord[c] + trail->AntiZFightOffset, 1e-7f) << c;
    }
}

TEST_F(Trail, ARemovedObjectStopsTheTrail)
{
    trail->TimeLimit = 0;
    Move(1, 0);
    Move(2, 0.1f);
    delete object;
    object = nullptr;
    EXPECT_EQ(trail->TrailObject(), nullptr);
    cadencer.SetCurrentTime(1);
    cadencer.Progress();
    EXPECT_EQ(Count(), 4);
}

TEST(TrailStream, TheOffsetIsAlwaysWrittenAndChangedValuesRoundTrip)
{
    test::TObjectsScene s;
    auto* cube = s.Add<TGLDummyCube>("Cube");
    auto* trail = s.Add<TGLTrail>("Trail");
    std::string text = s.StoredText();
    EXPECT_NE(text.find("AntiZFightOffset = "), std::string::npos) << text;
    for (const char* absent : {"VertLimit", "AlphaFade", "MarkStyle", "TrailObject", "Enabled"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;

    trail->VertLimit = 40;
    trail->TimeLimit = 2;
    trail->MinDistance = 0.5f;
    trail->Alpha = 0.25f;
    trail->AlphaFade = false;
    trail->UVScale = 3;
    trail->MarkStyle = msRight;
    trail->SetTrailObject(cube);
    trail->MarkWidth = 1.5f;
    trail->Enabled = false;
    trail->AntiZFightOffset = 0.125f;
    auto* copy = s.RoundTrip<TGLTrail>("Trail");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->VertLimit, 40);
    EXPECT_EQ(copy->TimeLimit, 2);
    EXPECT_EQ(copy->MinDistance, 0.5f);
    EXPECT_EQ(copy->Alpha, 0.25f);
    EXPECT_FALSE(copy->AlphaFade);
    EXPECT_EQ(copy->UVScale, 3);
    EXPECT_EQ(copy->MarkStyle, msRight);
    ASSERT_NE(copy->TrailObject(), nullptr);
    EXPECT_EQ(copy->TrailObject()->Name(), "Cube");
    EXPECT_NE(copy->TrailObject(), cube);
    EXPECT_EQ(copy->MarkWidth, 1.5f);
    EXPECT_FALSE(copy->Enabled);
    EXPECT_EQ(copy->AntiZFightOffset, 0.125f);
}

} // namespace
} // namespace vx
