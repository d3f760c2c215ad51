/*
 * Exercises the pairwise collision checks, the manager that sweeps its registered clients, and the
 * storing of the collision behaviour. The check tests place two objects by hand around a known
 * limit and call a checker directly, often in both orders. The manager tests attach behaviours to
 * unit boxes, run one check and compare the ordered list of reported pairs, with handlers that
 * free objects, free the manager or throw in the middle. The last tests compare record bytes and
 * send a small component tree through a stream, where a behaviour has to find its manager again by
 * name.
 */
#include "engine/effects/GLCollision.h"

#include "MotionTestSupport.h"
#include "engine/base/VectorGeometry.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "support/ErrorText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

using motiontest::Bytes;
using motiontest::Hex;
using motiontest::ReadRecord;
using motiontest::WriteRecord;

// A closed box of 12 triangles from -c to c.
void AddBox(TMeshObject* mo, float c = 1)
{
    // Corners 0 to 3 lie at z = -c and 4 to 7 at z = +c, each four going round in the same
    // direction.
    const float p[8][3] = {{-c, -c, -c}, {c, -c, -c}, {c, c, -c}, {-c, c, -c},
                           {-c, -c, c},  {c, -c, c},  {c, c, c},  {-c, c, c}};
    // Two triangles for each side, wound counter-clockwise seen from outside. For example 0, 2, 1
    // has edges (2c, 2c, 0) and (2c, 0, 0), whose cross product points to -z, away from the box.
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {2, 3, 7}, {2, 7, 6}, {1, 2, 6}, {1, 6, 5}, {0, 4, 7}, {0, 7, 3}};
    // Corners are not shared: every three vertices in a row form one triangle, 36 vertices in all.
    for (const auto& f : faces)
        for (int i : f)
            mo->Vertices()->Add(TAffineVector{p[i][0], p[i][1], p[i][2]});
}

class CollisionChecks : public testing::Test {
protected:
    // A box of those half extents.
    TGLCube* Box(float hx, float hy, float hz)
    {
        // The cube's properties hold full sizes, so the half extents are doubled. The scene owns
        // the object, and a test may delete it earlier.
        auto* c = scene.Objects()->AddNewChild<TGLCube>();
        c->SetCubeWidth(2 * hx);
        c->SetCubeHeight(2 * hy);
        c->SetCubeDepth(2 * hz);
        return c;
    }
    // A hollow model reaching from -1 to 1 on each axis. Its octree is left unbuilt, which lets
    // tests see whether a check asked for one.
    TGLFreeForm* BoxModel()
    {
        auto* ff = scene.Objects()->AddNewChild<TGLFreeForm>();
        AddBox(TMeshObject::CreateOwned(ff->MeshObjects()));
        return ff;
    }

    TGLStage scene{nullptr};
};

// Swapping both the modes and the objects must not change the answer. All 25 mode combinations are
// tried at each placement, so a table entry that forgets to swap its arguments shows up at the
// uneven placements.
TEST_F(CollisionChecks, MirroredEntriesAnswerAlikeWithTheModesSwapped)
{
    // Two boxes, one turned and scaled, at placements that touch and miss, and between.
    TGLCube* a = Box(1, 0.5f, 0.75f);
    TGLCube* b = Box(0.5f, 1, 1);
    b->Roll(30);
    b->Scale()->SetVector(1.5f, 1, 0.5f);
    const std::vector<TAffineVector> placements{{0, 0, 0},       {0.3f, 0.2f, 0}, {1.2f, 0.4f, 0.1f}, {2, 0, 0},
                                                {1.4f, 1.1f, 0}, {0, 2.2f, 0},    {10, 0, 0}};
    for (const TAffineVector& at : placements) {
        b->Position()->SetPoint(at);
        for (int m1 = cbmPoint; m1 <= cbmFaces; ++m1)
            for (int m2 = cbmPoint; m2 <= cbmFaces; ++m2) {
                const auto mode1 = static_cast<TCollisionBoundingMode>(m1);
                const auto mode2 = static_cast<TCollisionBoundingMode>(m2);
                EXPECT_EQ(CollisionChecker(mode1, mode2)(a, b), CollisionChecker(mode2, mode1)(b, a))
                    << m1 << " " << m2 << " at " << at[0] << "," << at[1];
            }
        // Coincident objects meet in every mode, far apart in none.
        if (at[0] == 0 && at[1] == 0) {
            for (int m1 = cbmPoint; m1 <= cbmFaces; ++m1)
                for (int m2 = cbmPoint; m2 <= cbmFaces; ++m2)
                    EXPECT_TRUE(CollisionChecker(static_cast<TCollisionBoundingMode>(m1),
                                                 static_cast<TCollisionBoundingMode>(m2))(a, b));
        }
        if (at[0] == 10) {
            for (int m1 = cbmPoint; m1 <= cbmFaces; ++m1)
                for (int m2 = cbmPoint; m2 <= cbmFaces; ++m2)
                    EXPECT_FALSE(CollisionChecker(static_cast<TCollisionBoundingMode>(m1),
                                                  static_cast<TCollisionBoundingMode>(m2))(a, b));
        }
    }
    // Faces against a point fall back on the box check; only faces against a cube or against faces
    // have checks of their own.
    EXPECT_EQ(CollisionChecker(cbmFaces, cbmPoint), &FastCheckCubeVsPoint);
    EXPECT_EQ(CollisionChecker(cbmPoint, cbmFaces), &FastCheckPointVsCube);
    EXPECT_EQ(CollisionChecker(cbmCube, cbmFaces), &FastCheckCubeVsFace);
    EXPECT_EQ(CollisionChecker(cbmFaces, cbmCube), &FastCheckFaceVsCube);
}

// Each check at a placement just inside and just outside its limit, worked out by hand.
TEST_F(CollisionChecks, EachFormulaAtItsLimit)
{
    // The hit and miss fields are offsets of object 1 from object 2, and scale2 applies to object
    // 2 alone.
    struct TCase {
        const char* name;
        TFastCollisionChecker check;
        TAffineVector half1;
        TAffineVector half2;
        TAffineVector scale2;
        TAffineVector hit;
        TAffineVector miss;
    };
    // Half extents (1, 0, 0) give a bounding-sphere radius of exactly 1.
    const TAffineVector unitRadius{1, 0, 0};
    const TAffineVector unitBox{1, 1, 1};
    // Each pair of offsets encloses the limit of its formula: two points meet at 0.0009 apart and
    // no longer at 0.0011. Spheres exactly 2 apart, the sum of their radii, still count as
    // touching.
    const std::vector<TCase> cases{
        {"sphere/sphere", FastCheckSphereVsSphere, unitRadius, unitRadius, {1, 1, 1}, {2, 0, 0}, {2.001f, 0, 0}},
        {"point/point", FastCheckPointVsPoint, unitBox, unitBox, {1, 1, 1}, {0.0009f, 0, 0}, {0.0011f, 0, 0}},
        {"point/sphere", FastCheckPointVsSphere, unitBox, unitRadius, {1, 1, 1}, {0, 0.99f, 0}, {0, 1.01f, 0}},
        {"sphere/point", FastCheckSphereVsPoint, unitRadius, unitBox, {1, 1, 1}, {0, 0, 0.99f}, {0, 0, 1.01f}},
        // The ellipsoid stretched twice along x: (1.9 / 2)² <= 1; a point in its box's corner is outside it.
        {"point/ellipsoid", FastCheckPointVsEllipsoid, unitBox, unitBox, {2, 1, 1}, {-1.9f, 0, 0}, {1.5f, 0.6f, 0.6f}},
        {"point/cube", FastCheckPointVsCube, unitBox, unitBox, {2, 1, 1}, {1.9f, 0.9f, 0.9f}, {2.1f, 0, 0}},
        // (2.9 / 2) / (2 + 1) × 2 = 0.967; at 3.1 1.033.
        {"sphere/ellipsoid", FastCheckSphereVsEllipsoid, unitRadius, unitBox, {2, 1, 1}, {2.9f, 0, 0}, {3.1f, 0, 0}},
        // Beyond the corner (2, 1): (0.6, 0.6) is 0.85 away, (0.75, 0.75) 1.06.
        {"sphere/cube", FastCheckSphereVsCube, unitRadius, unitBox, {2, 1, 1}, {2.6f, 1.6f, 0}, {2.75f, 1.75f, 0}},
        // 2 d² <= 2 for unit boxes d apart.
        {"ellipsoid/ellipsoid",
         FastCheckEllipsoidVsEllipsoid,
         unitBox,
         unitBox,
         {1, 1, 1},
         {0.99f, 0, 0},
         {1.01f, 0, 0}},
        // 1.9 / (1 + 1) and 2.1 / 2 along x, with radius 1 for object 1.
        {"ellipsoid/cube", FastCheckEllipsoidVsCube, unitRadius, unitBox, {1, 1, 1}, {1.9f, 0, 0}, {2.1f, 0, 0}},
    };
    for (const TCase& c : cases) {
        TGLCube* o1 = Box(c.half1[0], c.half1[1], c.half1[2]);
        TGLCube* o2 = Box(c.half2[0], c.half2[1], c.half2[2]);
        o2->Scale()->SetVector(c.scale2);
        // Object 1 moves; object 2 stands away from the origin so that its frame matters.
        o2->Position()->SetPoint(5, -3, 2);
        // The offset is added in world axes, which is enough because object 2 is scaled but never
        // turned.
        o1->Position()->SetPoint(VectorAdd(c.hit, TAffineVector{5, -3, 2}));
        EXPECT_TRUE(c.check(o1, o2)) << c.name;
        o1->Position()->SetPoint(VectorAdd(c.miss, TAffineVector{5, -3, 2}));
        EXPECT_FALSE(c.check(o1, o2)) << c.name;
        delete o1;
        delete o2;
    }
}

// Covers two ways a box test can go wrong: a limit reached only by a turned edge, and an overlap
// that looking for corners inside the other box would not find.
TEST_F(CollisionChecks, CubesTurnedEdgeToFaceAndCrossingWithoutACornerInside)
{
    TGLCube* turned = Box(1, 1, 1);
    turned->Roll(45);
    TGLCube* upright = Box(1, 1, 1);
    // The turned cube's edge reaches x = √2; the upright cube's face is at its x - 1.
    const float touch = 1 + std::sqrt(2.0f);
    // Touching, give or take the rounding of the turn.
    upright->Position()->SetPoint(touch - 1e-4f, 0, 0);
    EXPECT_TRUE(FastCheckCubeVsCube(turned, upright));
    EXPECT_TRUE(FastCheckCubeVsCube(upright, turned));
    upright->Position()->SetPoint(touch + 0.01f, 0, 0);
    EXPECT_FALSE(FastCheckCubeVsCube(turned, upright));
    EXPECT_FALSE(FastCheckCubeVsCube(upright, turned));

    // A plus sign: no corner of either bar lies in the other, only their edges cross.
    TGLCube* alongX = Box(3, 0.2f, 0.2f);
    // Both bars are 0.2 thick on either side in z, so they overlap while their centres are less
    // than 0.4 apart: 0.1 crosses and 0.41 just clears.
    TGLCube* alongY = Box(0.2f, 3, 0.2f);
    alongX->Position()->SetPoint(20, 0, 0);
    alongY->Position()->SetPoint(20, 0, 0.1f);
    EXPECT_TRUE(FastCheckCubeVsCube(alongX, alongY));
    alongY->Position()->SetPoint(20, 0, 0.41f);
    EXPECT_FALSE(FastCheckCubeVsCube(alongX, alongY));
}

// Two free forms, or a cube and a free form, are compared by surface and not by volume, so
// containment alone is no collision.
TEST_F(CollisionChecks, FacesTestTheModelsTrianglesAndBuildTheOctreeOnDemand)
{
    TGLFreeForm* model = BoxModel();
    TGLCube* cube = Box(0.5f, 0.5f, 0.5f);
    ASSERT_EQ(model->Octree(), nullptr);
    // The cube now spans x from 0.9 to 1.9 and cuts the model's side at x = 1. At 1.6 it starts at
    // 1.1 and misses.
    cube->Position()->SetPoint(1.4f, 0, 0);
    EXPECT_TRUE(FastCheckCubeVsFace(cube, model));
    ASSERT_NE(model->Octree(), nullptr);
    EXPECT_EQ(model->Octree()->MaxDepth, 3);
    EXPECT_TRUE(FastCheckFaceVsCube(model, cube));
    cube->Position()->SetPoint(1.6f, 0, 0);
    EXPECT_FALSE(FastCheckCubeVsFace(cube, model));
    // Wholly inside the hollow model: no triangle is met, where the boxes would overlap.
    cube->Position()->SetPoint(0, 0, 0);
    EXPECT_FALSE(FastCheckCubeVsFace(cube, model));
    EXPECT_TRUE(IntersectCubes(cube, model));

    // Shifted by 1 in x, this model has its left side at x = 0, inside the first one, so the
    // surfaces cross. At 2.1 it starts at 1.1, leaving a gap of 0.1.
    TGLFreeForm* other = BoxModel();
    other->Position()->SetPoint(1, 0.5f, 0.3f);
    EXPECT_TRUE(FastCheckFaceVsFace(model, other));
    EXPECT_TRUE(FastCheckFaceVsFace(other, model));
    EXPECT_NE(other->Octree(), nullptr);
    other->Position()->SetPoint(2.1f, 0, 0);
    EXPECT_FALSE(FastCheckFaceVsFace(model, other));
    // A small model inside the large one: their surfaces never meet.
    other->Position()->SetPoint(0, 0, 0);
    other->Scale()->SetVector(0.3f, 0.3f, 0.3f);
    EXPECT_FALSE(FastCheckFaceVsFace(model, other));
}

TEST_F(CollisionChecks, FacesAgainstAnotherObjectTestTheOrientedBoxes)
{
    TGLCube* turned = Box(1, 1, 1);
    turned->Roll(45);
    TGLCube* other = Box(1, 1, 1);
    // Within the turned cube's absolute box (±√2) but beyond its face along the diagonal: 1.2 √2 > 1.
    other->Position()->SetPoint(2.2f, 2.2f, 0);
    EXPECT_FALSE(FastCheckFaceVsFace(turned, other));
    EXPECT_FALSE(FastCheckCubeVsFace(turned, other));
    EXPECT_FALSE(FastCheckFaceVsCube(other, turned));
    // The nearest corner is now at (0.6, 0.6), about 0.85 along the diagonal and so inside the
    // turned face at distance 1.
    other->Position()->SetPoint(1.6f, 1.6f, 0);
    EXPECT_TRUE(FastCheckFaceVsFace(turned, other));
    EXPECT_TRUE(FastCheckCubeVsFace(turned, other));
    TGLFreeForm* model = BoxModel();
    // The mirrored placement brings the model's corner to (-0.6, -0.6), the same depth on the
    // opposite side.
    model->Position()->SetPoint(-1.6f, -1.6f, 0);
    EXPECT_TRUE(FastCheckFaceVsFace(model, turned));
    EXPECT_EQ(model->Octree(), nullptr) << "only two free forms use their octrees";
}

// ---- The manager ----

// Logs the pairs reported, "object1-object2", and runs an action on each.
struct TPairLog : TObject {
    // Names are read before the action runs, because the action may free either object or the
    // sender. Nothing but the log itself is used afterwards.
    void Hit(TObject* sender, TGLBaseSceneObject* o1, TGLBaseSceneObject* o2)
    {
        Senders.push_back(sender);
        Pairs.push_back(o1->Name() + "-" + o2->Name());
        if (OnPair)
            OnPair(o1, o2);
    }
    std::vector<TObject*> Senders;
    std::vector<std::string> Pairs;
    std::function<void(TGLBaseSceneObject*, TGLBaseSceneObject*)> OnPair;
};

// Adds a manager, a log and a way to make clients. The manager is a member of the derived fixture,
// so it is destroyed before the scene that owns its clients.
class CollisionManagerTest : public CollisionChecks {
protected:
    CollisionManagerTest() { manager.SetName("CM"); }

    // A box reaching 1 to either side of x. The order of these calls is the order in which clients
    // join the manager, and that decides how pairs with equal z are listed.
    TGLCube* Client(float x, int group, TCollisionBoundingMode mode = cbmCube)
    {
        TGLCube* c = Box(1, 1, 1);
        c->Position()->SetPoint(x, 0, 0);
        TGLBCollision* b = GetOrCreateCollision(c);
        b->SetManager(&manager);
        b->SetGroupIndex(group);
        b->SetBoundingMode(mode);
        return c;
    }
    // Kept apart from the constructor because a manager without a handler is a case of its own.
    void Record() { manager.OnCollision = MakeMethod<&TPairLog::Hit>(&log); }

    TCollisionManager manager{nullptr};
    TPairLog log;
    // Short names for the log's members; the log has to be declared before the references that
    // bind to it.
    std::vector<std::string>& pairs = log.Pairs;
    std::function<void(TGLBaseSceneObject*, TGLBaseSceneObject*)>& onPair = log.OnPair;
};

TEST_F(CollisionManagerTest, GroupsFlatObjectsAndTheSweepOrder)
{
    // Sorted by min z: c (z -5) first, then a, b, d and the plane; clients keep their order at equal z.
    TGLCube* a = Client(0, 5);
    a->SetName("a");
    TGLCube* b = Client(0.5f, 5);
    b->SetName("b");
    TGLCube* c = Client(0.2f, 0);
    c->SetName("c");
    // This puts c between z -2.5 and -0.5, so it overlaps a and b, which start at -1, and comes
    // first in the sweep.
    c->Position()->SetZ(-1.5f);
    TGLCube* d = Client(0, -1);
    d->SetName("d");
    auto* plane = scene.Objects()->AddNewChild<TGLPlane>();
    plane->SetName("plane");
    GetOrCreateCollision(plane)->SetManager(&manager);
    TGLCube* far = Client(0, 0);
    far->SetName("far");
    far->Position()->SetZ(2.5f);
    // Being registered does not mean being checked: d with its negative group and the flat plane
    // count as clients, yet neither appears in a pair.
    EXPECT_EQ(manager.ClientCount(), 6);
    Record();
    // The boxes a and b overlap but share the positive group 5, so they are not paired. Group 0
    // does not exclude anything, which leaves c with a and c with b.
    manager.CheckCollisions();
    EXPECT_THAT(pairs, testing::ElementsAre("c-a", "c-b"));
    EXPECT_EQ(manager.NarrowPhaseChecks(), 2) << "the far box is beyond every box's max z";

    // A box just over the far one's min z is reached by the sweep.
    far->Position()->SetZ(1.9f);
    // The far box now starts at z 0.9, below the upper limit of 1 that a and b have, while c ends
    // at -0.5 and stays out of reach.
    pairs.clear();
    manager.CheckCollisions();
    EXPECT_THAT(pairs, testing::ElementsAre("c-a", "c-b", "a-far", "b-far"));
}

// The octree serves as the witness: a faces check builds it on demand, so a null octree after the
// first call shows that no pair was tested.
TEST_F(CollisionManagerTest, WithoutAHandlerNothingIsComputed)
{
    TGLFreeForm* model = BoxModel();
    GetOrCreateCollision(model)->SetManager(&manager);
    GetOrCreateCollision(model)->SetBoundingMode(cbmFaces);
    Client(1, 0);
    manager.CheckCollisions();
    EXPECT_EQ(model->Octree(), nullptr);
    Record();
    manager.CheckCollisions();
    EXPECT_NE(model->Octree(), nullptr);
    EXPECT_EQ(pairs.size(), 1u);
}

// The check must cope with clients leaving while it walks over them. All boxes overlap and share
// group 0, so without the deletions every pair would be reported.
TEST_F(CollisionManagerTest, AHandlerFreeingAnObjectTakesItOutOfLaterPairs)
{
    TGLCube* a = Client(0, 0);
    a->SetName("a");
    TGLCube* b = Client(0.1f, 0);
    b->SetName("b");
    TGLCube* c = Client(0.2f, 0);
    c->SetName("c");
    Record();
    onPair = [&](TGLBaseSceneObject*, TGLBaseSceneObject* o2) {
        if (o2 == b)
            delete b;
    };
    // With b gone after a-b, the row of a continues with c, and the pair b-c never comes up.
    manager.CheckCollisions();
    EXPECT_THAT(pairs, testing::ElementsAre("a-b", "a-c"));
    EXPECT_EQ(manager.ClientCount(), 2);

    // Freeing the first object of a pair ends its row.
    pairs.clear();
    TGLCube* d = Client(0.3f, 0);
    d->SetName("d");
    onPair = [&](TGLBaseSceneObject* o1, TGLBaseSceneObject*) {
        if (o1 == a)
            delete a;
    };
    // The clients are a, c and d. Freeing a during a-c drops a-d, and the sweep goes on with the
    // row of c.
    manager.CheckCollisions();
    EXPECT_THAT(pairs, testing::ElementsAre("a-c", "c-d"));

    // Freeing an object that only later pairs hold.
    pairs.clear();
    TGLCube* e = Client(0.4f, 0);
    e->SetName("e");
    onPair = [&](TGLBaseSceneObject*, TGLBaseSceneObject*) {
        // The null test makes the deletion happen once, at the first pair c-d. The pairs c-e and
        // d-e must then be skipped.
        if (e != nullptr) {
            delete e;
            e = nullptr;
        }
    };
    manager.CheckCollisions();
    EXPECT_THAT(pairs, testing::ElementsAre("c-d"));
}

TEST_F(CollisionManagerTest, AHandlerFreeingTheManagerEndsTheCheck)
{
    // Allocated separately because the fixture's manager is a member and cannot be deleted by a
    // handler.
    auto* own = new TCollisionManager(nullptr);
    std::vector<TGLCube*> cubes;
    for (float x : {0.0f, 0.1f, 0.2f}) {
        TGLCube* c = Box(1, 1, 1);
        c->Position()->SetPoint(x, 0, 0);
        TGLBCollision* b = GetOrCreateCollision(c);
        b->SetManager(own);
        b->SetGroupIndex(0);
        b->SetBoundingMode(cbmCube);
        cubes.push_back(c);
    }
    own->OnCollision = MakeMethod<&TPairLog::Hit>(&log);
    onPair = [&](TGLBaseSceneObject*, TGLBaseSceneObject*) {
        delete own;
        own = nullptr;
    };
    // Nothing of the freed manager is touched after its handler returned (the sanitizers tell).
    cubes[0]->SetName("a");
    cubes[1]->SetName("b");
    // The third cube needs no name: after a-b the manager is gone, so no pair containing that cube
    // may be reported.
    own->CheckCollisions();
    EXPECT_THAT(pairs, testing::ElementsAre("a-b"));
    // The objects outlive their manager, and its destructor has to clear the pointer in each
    // behaviour.
    for (TGLCube* c : cubes)
        EXPECT_EQ(GetOrCreateCollision(c)->Manager(), nullptr);
}

// An exception leaves CheckCollisions halfway through its sweep. The manager must still accept
// clients leaving and joining and run a complete check later.
TEST_F(CollisionManagerTest, ARaisingHandlerLeavesNoCheckBehind)
{
    TGLCube* a = Client(0, 0);
    Client(0.5f, 0);
    Record();
    onPair = [](TGLBaseSceneObject*, TGLBaseSceneObject*) { throw std::runtime_error("x"); };
    EXPECT_THROW(manager.CheckCollisions(), std::runtime_error);
    // Leaving afterwards touches no node of the failed check.
    delete a;
    EXPECT_EQ(manager.ClientCount(), 1);
    Client(0.2f, 0);
    // Without this the next check would throw again. The pair list is cleared too, since the
    // failed check logged its pair before throwing.
    onPair = nullptr;
    pairs.clear();
    manager.CheckCollisions();
    EXPECT_EQ(pairs.size(), 1u);
    EXPECT_EQ(log.Senders.back(), &manager);
}

TEST_F(CollisionManagerTest, ClientsAndTheManagersLifetime)
{
    auto* own = new TCollisionManager(nullptr);
    own->SetName("Own");
    TGLCube* a = Client(0, 0);
    TGLBCollision* b = GetOrCreateCollision(a);
    EXPECT_EQ(GetOrCreateCollision(a->Behaviours()), b);
    // Setting another manager takes the behaviour out of the first one's list, so it is never
    // registered with both.
    b->SetManager(own);
    EXPECT_EQ(manager.ClientCount(), 0);
    EXPECT_EQ(own->ClientCount(), 1);
    // Adding a client already present, or null, leaves the count unchanged.
    own->AddClient(b);
    own->AddClient(nullptr);
    EXPECT_EQ(own->ClientCount(), 1);
    delete own;
    EXPECT_EQ(b->Manager(), nullptr);

    // This behaviour belongs to no object, yet it registers with the manager like any other.
    TGLBCollision copy;
    b->SetManager(&manager);
    b->SetBoundingMode(cbmEllipsoid);
    b->SetGroupIndex(4);
    copy.Assign(b);
    EXPECT_EQ(copy.Manager(), &manager);
    EXPECT_EQ(copy.BoundingMode(), cbmEllipsoid);
    // Assign copies the manager and the mode but not the group, so the copy keeps its default 0
    // although the source holds 4.
    EXPECT_EQ(copy.GroupIndex(), 0);
    EXPECT_EQ(manager.ClientCount(), 2);
    manager.RemoveAllClients();
    EXPECT_EQ(copy.Manager(), nullptr);
    EXPECT_EQ(b->Manager(), nullptr);
}

// Version 1 stores the manager's name, the mode and the group; version 0 ends after the mode.
TEST_F(CollisionManagerTest, RecordsOfBothVersions)
{
    TGLCube* a = Client(0, 5, cbmCube);
    TGLBCollision* b = GetOrCreateCollision(a);
    // Integer 1, "CM", Integer 3, Integer 5.
    EXPECT_EQ(Hex(WriteRecord(*b)), "02 01 06 02 43 4D 02 03 02 05");

    // A version 0 record resets the group from 5 to 0. The manager is only remembered by name
    // here, and the earlier link is dropped.
    ReadRecord(*b, Bytes("02 00 06 03 4E 65 77 02 01"));
    EXPECT_EQ(b->Manager(), nullptr);
    EXPECT_EQ(b->PendingManagerName(), "New");
    EXPECT_EQ(b->BoundingMode(), cbmSphere);
    EXPECT_EQ(b->GroupIndex(), 0);
    // The group -7 is stored in four bytes, lowest first.
    ReadRecord(*b, Bytes("02 01 06 02 43 4D 02 04 04 F9 FF FF FF"));
    EXPECT_EQ(b->BoundingMode(), cbmFaces);
    EXPECT_EQ(b->GroupIndex(), -7);
    // Names are resolved at this point and not while reading, since the manager may come later in
    // the stream. A name that has been resolved is cleared.
    a->Behaviours()->Loaded();
    EXPECT_EQ(b->Manager(), &manager);
    EXPECT_EQ(b->PendingManagerName(), "");

    EXPECT_THAT(ErrorOf([&] { ReadRecord(*b, Bytes("02 02 06 00 02 00 02 00")); }),
                testing::HasSubstr("Unknown archive version : 2"));
    EXPECT_THAT(ErrorOf([&] { ReadRecord(*b, Bytes("02 FF 06 00 02 00 02 00")); }),
                testing::HasSubstr("Unknown archive version : -1"));
    // Mode 5 lies just past cbmFaces, the last valid value, and is refused instead of being cast.
    EXPECT_THROW(ReadRecord(*b, Bytes("02 01 06 00 02 05 02 00")), EReadError);
}

// A streaming root that hands over each component it owns, so that managers and objects are
// written together with it.
class TWorldRoot : public TComponent {
    VX_CLASS(TWorldRoot, TComponent)
public:
    using TComponent::TComponent;
    void GetChildren(const TGetChildProc& proc, TComponent*) override
    {
        // Goes by ownership order, so the order of creation becomes the order in the stream, which
        // the test below relies on.
        for (int i = 0; i < ComponentCount(); ++i)
            proc(Components(i));
    }
};

// Runs once with the manager stored before the object and once after it. In the second case the
// name is read before the manager it refers to exists.
TEST(CollisionWorld, BehavioursFindTheirManagerByNameWhateverTheReadingOrder)
{
    for (bool managerFirst : {true, false}) {
        TStringStream stream;
        {
            // The inner scope destroys the written world before reading starts, so the behaviour
            // can only find the manager that was read.
            TWorldRoot root(nullptr);
            root.SetName("World");
            TCollisionManager* manager = nullptr;
            if (managerFirst)
                manager = new TCollisionManager(&root);
            auto* object = new TGLDummyCube(&root);
            object->SetName("Mover");
            if (!managerFirst)
                manager = new TCollisionManager(&root);
            manager->SetName("Hits");
            GetOrCreateCollision(object)->SetManager(manager);
            GetOrCreateCollision(object)->SetGroupIndex(3);
            WriteComponentToStream(stream, &root);
        }
        stream.SetPosition(0);
        TWorldRoot read(nullptr);
        ReadComponentFromStream(stream, &read);
        auto* manager = dynamic_cast<TCollisionManager*>(read.FindComponent("Hits"));
        auto* object = dynamic_cast<TGLDummyCube*>(read.FindComponent("Mover"));
        ASSERT_NE(manager, nullptr);
        ASSERT_NE(object, nullptr);
        // If the behaviour had not been restored, this call would create a fresh one without a
        // manager and the next check would fail.
        TGLBCollision* b = GetOrCreateCollision(object);
        EXPECT_EQ(b->Manager(), manager) << managerFirst;
        EXPECT_EQ(b->GroupIndex(), 3);
        EXPECT_EQ(manager->ClientCount(), 1);
    }
}

} // namespace
} // namespace vx
