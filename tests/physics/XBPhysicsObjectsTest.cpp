#include "physics/XBPhysicsObjects.h"

#include "PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vx {
namespace {

using namespace physicstest;

void ExpectVector(const TAffineVector& a, const TAffineVector& b, float tol = 1e-6f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

TEST(XBPhysicsObjectsTest, BoxInsideTest)
{
    TPhysics w;
    // A cube of sizes 2 passes its full sizes as half-extents.
    TPhiObjectBox box(&w);
    box.hx = box.hy = box.hz = 2;
    struct TCase {
        TAffineVector p;
        bool inside;
        float depth;
        TAffineVector normal;
    };
    const TCase cases[] = {
        {{0.9f, 0, 0}, true, 0.11f, {1, 0, 0}},
        // On a face: depth 0, still a contact.
        {{2, 0.3f, 0}, true, 0, {2 / std::sqrt(4.09f), 0.3f / std::sqrt(4.09f), 0}},
        {{2.1f, 0, 0}, false, 0, {0, 0, 0}},
        {{0, -2.5f, 0}, false, 0, {0, 0, 0}},
        // Equal distances choose the lower axis; the normal points at the surface point, not along the face.
        {{1.5f, 1.5f, 0}, true, (2.5f - std::sqrt(4.5f)) / 10, {2 / 2.5f, 1.5f / 2.5f, 0}},
        {{-0.5f, 1.9f, 1.0f},
         true,
         (std::sqrt(0.25f + 4 + 1) - std::sqrt(0.25f + 3.61f + 1)) / 10,
         {-0.5f / std::sqrt(5.25f), 2 / std::sqrt(5.25f), 1 / std::sqrt(5.25f)}},
        {{0.2f, 0.1f, -1.8f},
         true,
         (std::sqrt(0.05f + 4) - std::sqrt(0.05f + 3.24f)) / 10,
         {0.2f / std::sqrt(4.05f), 0.1f / std::sqrt(4.05f), -2 / std::sqrt(4.05f)}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p[0] << " " << c.p[1] << " " << c.p[2]);
        TAffineVector normal{9, 9, 9};
        float depth = -1;
        ASSERT_EQ(box.PointInShape(c.p, normal, depth), c.inside);
        if (!c.inside)
            continue;
        EXPECT_NEAR(depth, c.depth, 1e-6f);
        ExpectVector(normal, c.normal);
        EXPECT_NEAR(XBMath::Norm(normal), 1, 1e-6);
    }
    // A box of no size has no direction at its centre: no contact.
    TPhiObjectBox flat(&w);
    TAffineVector normal;
    float depth;
    EXPECT_FALSE(flat.PointInShape({0, 0, 0}, normal, depth));
}

TEST(XBPhysicsObjectsTest, PointCloudInsideTest)
{
    TPhysics w;
    TPhiObjectMultyPoints cloud(&w);
    AddBoxPoints(&cloud, 2);
    struct TCase {
        TAffineVector p;
        bool inside;
        float depth;
        TAffineVector normal;
    };
    const float s3 = std::sqrt(3.0f);
    const TCase cases[] = {
        {{0.9f, 0, 0}, true, 0.01f, {1, 0, 0}},
        {{0.9f, 0.9f, 0.9f}, true, (s3 - 0.9f * s3) / 10, {1 / s3, 1 / s3, 1 / s3}},
        {{1.2f, 0, 0}, false, 0, {0, 0, 0}},
        {{0, 0, -1}, true, 0, {0, 0, -1}},
    };
    for (const TCase& c : cases) {
        TAffineVector normal;
        float depth;
        ASSERT_EQ(cloud.PointInShape(c.p, normal, depth), c.inside);
        if (c.inside) {
            EXPECT_NEAR(depth, c.depth, 1e-6f);
            ExpectVector(normal, c.normal);
        }
    }
    // Equally near samples: the first in list order.
    TPhiObjectMultyPoints two(&w);
    two.Points()->Add(1, 0, 0);
    two.Points()->Add(0, 1, 0);
    TAffineVector normal;
    float depth;
    ASSERT_TRUE(two.PointInShape({0.3f, 0.3f, 0}, normal, depth));
    ExpectVector(normal, {1, 0, 0});
    // Below two points the centre is the nearest sample: nothing is inside, not even the centre itself.
    TPhiObjectMultyPoints one(&w);
    one.Points()->Add(1, 0, 0);
    EXPECT_FALSE(one.PointInShape({0.5f, 0, 0}, normal, depth));
    EXPECT_FALSE(one.PointInShape({0, 0, 0}, normal, depth));
    // A sample point at the centre gives no direction either.
    two.Points()->Add(0, 0, 0);
    EXPECT_FALSE(two.PointInShape({0.01f, 0, 0}, normal, depth));
}

TEST(XBPhysicsObjectsTest, ShapeBoundsAndWorldPoints)
{
    TPhysics w;
    TPhiObjectBox box(&w);
    AddBoxPoints(&box, 2);
    box.hx = box.hy = box.hz = 2;
    box.Position = {1, 2, 3};
    TMatrix3x3 r;
    XBMath::RotationMatrix({0, 0, 1}, 90, r);
    box.SetOrientation(r);
    box.SetupShape({1, 1, 1}, 2);
    TCollisionBody* shape = box.GetCollisionBody();
    EXPECT_EQ(shape->LocalMin, (TAffineVector{-1, -1, -1}));
    EXPECT_EQ(shape->LocalMax, (TAffineVector{1, 1, 1}));
    EXPECT_NEAR(shape->Radius, std::sqrt(3.0f), 1e-6f);
    EXPECT_EQ(box.Mass(), 2);
    ASSERT_EQ(shape->WorldPoints.Count(), 14);
    // Local (1, 0, 0), the last point, turned a quarter about Z and moved.
    ExpectVector(shape->WorldPoints[13], {1, 3, 3});
    // The local bounds gate the shape's own test: the box's half-extents reach beyond its samples.
    TAffineVector normal;
    float depth;
    EXPECT_TRUE(box.PointInShape({1.5f, 0, 0}, normal, depth));
    EXPECT_FALSE(shape->PointInside({1.5f, 0, 0}, normal, depth));
    EXPECT_TRUE(shape->PointInside({0.9f, 0, 0}, normal, depth));
    EXPECT_EQ(shape->SquaredDistanceToBounds({0.5f, 0, 0}), 0);
    EXPECT_FLOAT_EQ(shape->SquaredDistanceToBounds({3, -3, 0}), 8);
    // An empty shape has no radius and inverted bounds.
    TPhiObjectMultyPoints empty(&w);
    empty.SetupShape({1, 1, 1}, 1);
    EXPECT_EQ(empty.GetCollisionBody()->Radius, 0);
    EXPECT_FALSE(empty.GetCollisionBody()->PointInside({0, 0, 0}, normal, depth));
}

// Counts how often detection asks it for the ground.
class TCountingFloor : public TFlat_simple_heightmap {
public:
    void HeightAndNormal(float& height, TAffineVector& normal, float x, float y) override
    {
        ++calls;
        TFlat_simple_heightmap::HeightAndNormal(height, normal, x, y);
    }
    int calls = 0;
};

TEST(XBPhysicsObjectsTest, GroundContacts)
{
    TTestWorld tw;
    TPhysics& w = tw.physics;
    auto* floor = new TCountingFloor;
    floor->SetSize(10, 10, 1, 1);
    w.HeightMaps.Add(floor);
    TPhiObjectMultyPoints* box = AddBox(w, {0, 0, 5});
    // High above: the sphere test alone, one height asked.
    w.DetectCollisions();
    EXPECT_EQ(floor->calls, 1);
    EXPECT_EQ(w.Collisions.Count(), 0);

    // Resting, slightly tilted: one contact at its lowest point.
    TMatrix3x3 r;
    XBMath::RotationMatrix({1, 0.5f, 0}, 5, r);
    box->SetOrientation(r);
    box->Position = {0, 0, 0.52f};
    floor->calls = 0;
    w.DetectCollisions();
    EXPECT_EQ(floor->calls, 15);
    ASSERT_EQ(w.Collisions.Count(), 1);
    const TCollisionInfo* c = w.Collisions[0];
    const TCollisionBody* shape = box->GetCollisionBody();
    int lowest = 0;
    for (int i = 1; i < shape->WorldPoints.Count(); ++i)
        if (shape->WorldPoints[i][2] < shape->WorldPoints[lowest][2])
            lowest = i;
    EXPECT_EQ(c->Point, shape->WorldPoints[lowest]);
    EXPECT_EQ(c->Normal, (TAffineVector{0, 0, 1}));
    EXPECT_FLOAT_EQ(c->Depth, -shape->WorldPoints[lowest][2]);
    EXPECT_EQ(c->FirstBody, shape);
    EXPECT_EQ(c->SecondBody, nullptr);
    EXPECT_EQ(c->HeightMap, floor);
    ASSERT_EQ(shape->ContactIndices.Count(), 1);
    EXPECT_EQ(shape->ContactIndices[0], 0);

    // Level: equal depths keep the first of the bottom points, the corner (h, −h, −h).
    box->SetOrientation(XBMath::IdentityMatrix3x3());
    box->Position = {0, 0, 0.49f};
    w.DetectCollisions();
    ASSERT_EQ(w.Collisions.Count(), 1);
    EXPECT_EQ(w.Collisions[0]->Point, shape->WorldPoints[4]);
    EXPECT_NEAR(w.Collisions[0]->Depth, 0.01f, 1e-6f);
    // Just clear of the ground: no contact (depth below 0).
    box->Position = {0, 0, 0.51f};
    w.DetectCollisions();
    EXPECT_EQ(w.Collisions.Count(), 0);
}

TEST(XBPhysicsObjectsTest, PairContact)
{
    TTestWorld tw;
    TPhysics& w = tw.physics;
    TPhiObjectMultyPoints* a = AddBox(w, {0, 0, 0}, 2);
    TPhiObjectMultyPoints* b = AddBox(w, {1.9f, 0, 0}, 2);
    w.DetectCollisions();
    ASSERT_EQ(w.Collisions.Count(), 2);
    // The pair j = 1 (b), k = 0 (a): first the points of a inside b, then those of b inside a.
    const TCollisionInfo* first = w.Collisions[0];
    EXPECT_EQ(first->FirstBody, b->GetCollisionBody());
    EXPECT_EQ(first->SecondBody, a->GetCollisionBody());
    // a's face centre (1, 0, 0) is b's local (−0.9, 0, 0): depth 0.01, surface direction (−1, 0, 0).
    EXPECT_NEAR(first->Depth, 0.01f, 1e-6f);
    ExpectVector(first->Normal, {1, 0, 0});
    ExpectVector(first->Point, {1 - 0.005f, 0, 0});
    const TCollisionInfo* second = w.Collisions[1];
    EXPECT_EQ(second->FirstBody, a->GetCollisionBody());
    EXPECT_NEAR(second->Depth, 0.01f, 1e-6f);
    ExpectVector(second->Normal, {-1, 0, 0});
    ExpectVector(second->Point, {0.9f + 0.005f, 0, 0});
    for (TPhiObjectMultyPoints* body : {a, b}) {
        const TIntegerList& indices = body->GetCollisionBody()->ContactIndices;
        ASSERT_EQ(indices.Count(), 2);
        EXPECT_EQ(indices[0], 0);
        EXPECT_EQ(indices[1], 1);
    }

    // The gates: two frozen or two static bodies, or an ignored one, are never tested; frozen and awake are.
    struct TCase {
        bool frozenA, frozenB, staticA, staticB, ignore;
        int contacts;
    };
    const TCase cases[] = {
        {true, true, false, false, false, 0},  {true, false, false, false, false, 2},
        {false, true, false, false, false, 2}, {false, false, true, true, false, 0},
        {false, false, true, false, false, 2}, {false, false, false, false, true, 0},
    };
    for (const TCase& c : cases) {
        a->Frozen = c.frozenA;
        b->Frozen = c.frozenB;
        a->SetIsStatic(c.staticA);
        b->SetIsStatic(c.staticB);
        b->GetCollisionBody()->IgnoredBodies.Clear();
        if (c.ignore)
            b->GetCollisionBody()->IgnoredBodies.Add(a->GetCollisionBody());
        w.DetectCollisions();
        EXPECT_EQ(w.Collisions.Count(), c.contacts) << c.frozenA << c.frozenB << c.staticA << c.staticB << c.ignore;
    }
}

TEST(XBPhysicsObjectsTest, PenetrationResolution)
{
    TTestWorld tw;
    TPhysics& w = tw.physics;
    TPhiObjectMultyPoints* a = AddBox(w, {0, 0, 1});
    TPhiObjectMultyPoints* b = AddBox(w, {0, 0, 0});
    auto* floor = AddFloor(w);
    auto build = [&] {
        w.Collisions.Clear();
        a->Position = {0, 0, 1};
        b->Position = {0, 0, 0};
        for (auto* body : {a, b})
            body->GetCollisionBody()->ContactIndices.Clear();
        auto* pair = new TCollisionInfo;
        pair->FirstBody = a->GetCollisionBody();
        pair->SecondBody = b->GetCollisionBody();
        pair->Normal = {0, 0, 1};
        pair->Depth = 1;
        auto* ground = new TCollisionInfo;
        ground->FirstBody = a->GetCollisionBody();
        ground->HeightMap = floor;
        ground->Normal = {0, 0, 1};
        ground->Depth = 0.3f;
        w.Collisions.Add(pair);
        w.Collisions.Add(ground);
        a->GetCollisionBody()->ContactIndices.Add(0, 1);
        b->GetCollisionBody()->ContactIndices.Add(0);
    };
    build();
    // Both movable: each moves half of fraction·depth, and the listed depths follow.
    w.ResolvePenetration(w.Collisions[0], 0.5f);
    EXPECT_FLOAT_EQ(a->Position[2], 1.25f);
    EXPECT_FLOAT_EQ(b->Position[2], -0.25f);
    EXPECT_FLOAT_EQ(w.Collisions[0]->Depth, 0.5f);
    EXPECT_FLOAT_EQ(w.Collisions[1]->Depth, 0.05f);
    // B static: A moves the whole share.
    build();
    b->SetIsStatic(true);
    w.ResolvePenetration(w.Collisions[0], 0.5f);
    EXPECT_FLOAT_EQ(a->Position[2], 1.5f);
    EXPECT_EQ(b->Position[2], 0);
    EXPECT_FLOAT_EQ(w.Collisions[0]->Depth, 0.5f);
    EXPECT_FLOAT_EQ(w.Collisions[1]->Depth, -0.2f);
    // Ground contacts and frozen first bodies are left alone.
    build();
    w.ResolvePenetration(w.Collisions[1], 0.5f);
    a->Frozen = true;
    w.ResolvePenetration(w.Collisions[0], 0.5f);
    EXPECT_EQ(a->Position[2], 1);
    EXPECT_EQ(w.Collisions[0]->Depth, 1);
}

TEST(XBPhysicsObjectsTest, WakeUpFollowsTheBodiesResting)
{
    TTestWorld tw;
    TPhysics& w = tw.physics;
    AddFloor(w);
    TPhiObjectMultyPoints* bottom = AddBox(w, {0, 0, 0.49f});
    TPhiObjectMultyPoints* top = AddBox(w, {0, 0, 1.48f});
    TPhiObjectMultyPoints* far = AddBox(w, {5, 0, 0.49f});
    for (auto* body : {bottom, top, far}) {
        body->GetCollisionBody()->UpdateWorldPoints();
        body->Frozen = true;
    }
    w.DetectCollisions();
    EXPECT_EQ(w.Collisions.Count(), 0);
    // Waking the top leaves the bottom that carries it.
    w.WakeUp(top);
    EXPECT_FALSE(top->Frozen);
    EXPECT_TRUE(bottom->Frozen);
    EXPECT_GT(w.Collisions.Count(), 0);
    // Waking the bottom wakes what rests on it, not what stands beside.
    top->Frozen = true;
    w.WakeUp(bottom);
    EXPECT_FALSE(bottom->Frozen);
    EXPECT_FALSE(top->Frozen);
    EXPECT_TRUE(far->Frozen);
    // The woken shapes are appended to the shapes of the detection.
    EXPECT_EQ(w.CollisionBodies.Count(), 3 + 3);
}

// The sweep over the bounding spheres finds exactly the plain double loop's contacts, in its order.
TEST(XBPhysicsObjectsTest, BroadPhaseKeepsContactsAndOrder)
{
    TTestWorld tw;
    TPhysics& w = tw.physics;
    AddFloor(w);
    std::mt19937 random(91);
    std::uniform_real_distribution<float> across(-4, 4), up(0, 3), angle(0, 360), size(0.5f, 2);
    for (int i = 0; i < 200; ++i) {
        TPhysicsObject* body;
        if (i % 3 == 0) {
            auto* box = AddBox<TPhiObjectBox>(w, {across(random), across(random), up(random)}, size(random));
            box->hx = box->hy = box->hz = 1;
            body = box;
        } else {
            body = AddBox(w, {across(random), across(random), up(random)}, size(random));
        }
        TMatrix3x3 r;
        XBMath::RotationMatrix({across(random), across(random), 1}, angle(random), r);
        body->SetOrientation(r);
        body->GetCollisionBody()->UpdateWorldPoints();
        if (i % 7 == 0)
            body->Frozen = true;
        if (i % 11 == 0)
            body->SetIsStatic(true);
    }
    w.Bodies[5]->GetCollisionBody()->IgnoredBodies.Add(w.Bodies[2]->GetCollisionBody());
    struct TContact {
        TCollisionBody* first;
        TCollisionBody* second;
        THeightMap* map;
        TAffineVector normal, point;
        float depth;
    };
    auto detect = [&](bool broad) {
        w.BroadPhase = broad;
        w.DetectCollisions();
        std::vector<TContact> out;
        for (int i = 0; i < w.Collisions.Count(); ++i) {
            const TCollisionInfo* c = w.Collisions[i];
            out.push_back({c->FirstBody, c->SecondBody, c->HeightMap, c->Normal, c->Point, c->Depth});
        }
        return out;
    };
    const std::vector<TContact> plain = detect(false);
    const std::vector<TContact> broad = detect(true);
    ASSERT_GT(plain.size(), 100u);
    ASSERT_EQ(broad.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(broad[i].first, plain[i].first) << i;
        EXPECT_EQ(broad[i].second, plain[i].second) << i;
        EXPECT_EQ(broad[i].map, plain[i].map) << i;
        EXPECT_EQ(broad[i].normal, plain[i].normal) << i;
        EXPECT_EQ(broad[i].point, plain[i].point) << i;
        EXPECT_EQ(broad[i].depth, plain[i].depth) << i;
    }
}

} // namespace
} // namespace vx
