// The lightning manager: the bolt's midpoint displacement drawn from the run-time random generator in a fixed
// order, its turn towards the target, the point array's resizing, ticks, links, the effect's record, binding by
// manager name, finding or adding the effect by name, and the stored manager.
#include "engine/effects/GLFireFX.h"
#include "engine/effects/GLThorFX.h"
#include "engine/effects/MotionTestSupport.h"
#include "engine/scene/GLManager.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vx {
namespace {

using motiontest::Bytes;
using motiontest::Hex;
using motiontest::ReadRecord;
using motiontest::WriteRecord;

// Checks how the manager fills its point array and how effects find, bind to and lose a manager.
// BuildBolt is mostly called directly, while one test lets the stepped scene's cadencer trigger
// it. The bolt draws from the global RandSeed, so the fixture fixes the seed before each test and
// puts the old one back afterwards. Two tests reseed, build, reseed and replay the draws by hand,
// which makes the order of the Random calls part of the expected result. The plain tests at the
// end build no bolt and cover effect lookup, the effect's record and the stored manager.
class ThorManager : public motiontest::SteppedScene {
protected:
    ThorManager()
    {
        // The seed is global to the program, so it must be saved before it is overwritten or the
        // destructor could not restore it.
        savedSeed = RandSeed;
        RandSeed = 1234567;
        manager = new TGLThorFXManager(&owner);
        manager->SetCadencer(&cadencer);
    }
    ~ThorManager() override { RandSeed = savedSeed; }

    // Refers into the manager's own array, so a later build changes what it shows; copy the value
    // to compare two bolts.
    const TVector& Point(int i) const { return manager->Points()[i].Position; }

    // Destroyed before the base class's cadencer, to which the manager is attached.
    TComponent owner{nullptr};
    TGLThorFXManager* manager = nullptr;
    uint32_t savedSeed = 0;
};

TEST_F(ThorManager, HasItsCreationValues)
{
    EXPECT_EQ(manager->Maxpoints(), 64);
    EXPECT_EQ(manager->GlowSize, 0.2f);
    EXPECT_EQ(manager->Vibrate, 0);
    EXPECT_EQ(manager->Wildness, 1);
    EXPECT_EQ(manager->Target()->AsVector(), (TVector{0, 1, 0, 1}));
    EXPECT_EQ(manager->InnerColor()->Color(), (TColorVector{1, 1, 1, 1}));
    EXPECT_EQ(manager->OuterColor()->Color(), (TColorVector{0, 0, 1, 0}));
    EXPECT_EQ(manager->CoreColor()->Color(), (TColorVector{1, 1, 1, 1}));
    EXPECT_TRUE(manager->Core && manager->Glow);
    EXPECT_FALSE(manager->Disabled);
    // Maxpoints is only the array's size; no point counts as valid until a bolt has been built.
    EXPECT_EQ(manager->PointCount(), 0);
    EXPECT_EQ(FindManager(TGLThorFXManager::StaticClass(), ""), manager) << "registered";
}

// Vibrate is already 0 on creation, so clearing Wildness alone removes all displacement. Point i
// lies at i/64 of the way: for (3, -4, 12), point 32 is (1.5, -2, 6). The last point, 63,
// therefore stops one step short of the target.
TEST_F(ThorManager, WithoutWildnessOrVibrationThePointsLieOnTheSegmentToTheTarget)
{
    manager->Wildness = 0;
    // Covers the three axes, a general direction, and targets with negative parts, including
    // straight down, so that the turn is tried well away from the bolt's own z axis.
    const TAffineVector targets[] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 5}, {3, -4, 12}, {-2, 1, -2}, {0, -3, 0}};
    for (const TAffineVector& t : targets) {
        manager->Target()->SetPoint(t);
        manager->BuildBolt();
        ASSERT_EQ(manager->PointCount(), 64);
        for (int i = 0; i < 64; ++i)
            for (size_t c = 0; c < 3; ++c)
                ASSERT_NEAR(Point(i)[c], t[c] * i / 64.0f, 2e-5f * (1 + std::abs(t[c])))
                    << "target " << t[0] << " " << t[1] << " " << t[2] << ", point " << i << ", axis " << c;
    }
}

// A segment's middle gets the mean of its end heights plus a random offset as wide as s times
// Wildness, where s is the segment's share of the points. A second draw adds the vibration to the
// stored point only; the halves inherit the height without it.
TEST_F(ThorManager, DisplacementDrawsTwiceAPointLeftHalfFirstThenTheSecondCoordinate)
{
    // Five points along z (no turn): the first call sets point 2, then the left half point 1, then point 3.
    manager->SetMaxpoints(5);
    // A target on +z leaves the displaced x and y where they were drawn, so they compare directly
    // with the replay.
    manager->Target()->SetPoint(0, 0, 2);
    manager->Wildness = 2;
    manager->Vibrate = 0.5f;
    RandSeed = 99;
    manager->BuildBolt();
    // Kept to compare with the replay: an equal seed at the end means that both consumed the same
    // number of draws.
    const uint32_t after = RandSeed;

    RandSeed = 99;
    float expected[5][2] = {};
    // The whole x pass comes before the y pass; swapping the loops would give each point different
    // random numbers.
    for (int c = 0; c < 2; ++c) {
        // Segment (0, 4): s = 4/5, heights 0 and 0.
        const float h2 = float(Random() * 0.8f * 2 + 0 - 0.8f * 2 / 2);
        // With Vibrate 0.5 this adds between -0.25 and 0.25 to h2, which itself lies within 0.8 of
        // zero.
        expected[2][c] = float(Random() * 0.5f - 0.25f + h2);
        // (0, 2): s = 2/5, heights 0 and h2.
        const float h1 = float(Random() * 0.4f * 2 + h2 / 2 - 0.4f * 2 / 2);
        expected[1][c] = float(Random() * 0.5f - 0.25f + h1);
        // (2, 4): heights h2 and 0.
        const float h3 = float(Random() * 0.4f * 2 + h2 / 2 - 0.4f * 2 / 2);
        expected[3][c] = float(Random() * 0.5f - 0.25f + h3);
    }
    // Two coordinates, three inner points and two draws for each make twelve; the end points 0 and
    // 4 take none.
    EXPECT_EQ(RandSeed, after) << "twelve draws";
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(Point(i)[0], expected[i][0], 1e-6) << "point " << i;
        EXPECT_NEAR(Point(i)[1], expected[i][1], 1e-6) << "point " << i;
        EXPECT_FLOAT_EQ(Point(i)[2], i / 5.0f * 2);
        EXPECT_EQ(Point(i)[3], 0);
    }
}

// The middle index rounds down, so an odd segment leaves a point beside its right end that needs a
// value of its own.
TEST_F(ThorManager, AnOddSegmentCopiesItsRightEndIntoThePointBeforeIt)
{
    manager->Target()->SetPoint(0, 0, 1);
    // Two points: point 0 is displaced, then overwritten by the copy of point 1.
    manager->SetMaxpoints(2);
    manager->BuildBolt();
    // Both end heights are 0, so the copied x and y are 0 whatever was drawn. The z is 0 as well,
    // not point 1's 0.5, so the copy does not shift the point along the bolt.
    EXPECT_EQ(Point(0), (TVector{0, 0, 0, 0}));
    // Four points: segment (0, 3) sets point 1 and copies point 3 into point 2; (1, 3) then sets point 2.
    manager->SetMaxpoints(4);
    RandSeed = 5;
    manager->BuildBolt();
    RandSeed = 5;
    const float h1 = float(Random() * 0.75f - 0.75f / 2);
    // A Vibrate of 0 adds nothing but still uses up a draw; leaving this call out would give h2
    // the wrong number.
    const float p1 = float(Random() * 0 - 0 + h1);
    // The left half (0, 1) has no inner point and draws nothing, so the next number belongs to (1,
    // 3), with s = 2/4 and end heights h1 and 0.
    const float h2 = float(Random() * 0.5f + h1 / 2 - 0.5f / 2);
    const float p2 = float(Random() * 0 - 0 + h2);
    EXPECT_FLOAT_EQ(Point(1)[0], p1);
    EXPECT_FLOAT_EQ(Point(2)[0], p2);
    EXPECT_EQ(Point(3)[0], 0);
}

// Records each call and moves the point by (0.5, 1, 0).
struct TCalcPointHandler : TObject {
    struct TCall {
        TObject* sender;
        int32_t point;
        float z;
    };
    std::vector<TCall> calls;
    void CalcPoint(TObject* sender, int32_t pointNo, float& x, float& y, float& z)
    {
        calls.push_back({sender, pointNo, z});
        x += 0.5f;
        y += 1;
    }
};

// The handler sees the bolt along its own z axis, with z = 4 * i / 8, and its changes to x and y
// are turned together with the point.
TEST_F(ThorManager, OnCalcPointMovesEachPointBeforeTheTurn)
{
    TCalcPointHandler handler;
    std::vector<TCalcPointHandler::TCall>& calls = handler.calls;
    manager->OnCalcPoint = MakeMethod<&TCalcPointHandler::CalcPoint>(&handler);
    manager->SetMaxpoints(8);
    manager->Wildness = 0;
    manager->Target()->SetPoint(0, 0, 4);
    manager->BuildBolt();
    ASSERT_EQ(calls.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(calls[size_t(i)].sender, manager);
        EXPECT_EQ(calls[size_t(i)].point, i);
        EXPECT_FLOAT_EQ(calls[size_t(i)].z, i * 0.5f);
        EXPECT_FLOAT_EQ(Point(i)[0], 0.5f);
        EXPECT_FLOAT_EQ(Point(i)[1], 1);
    }
    // Towards +x the bolt's own x turns to -y and its y to -z.
    calls.clear();
    // The handler's (0.5, 1) becomes y = -0.5 and z = -1, while the length now runs along x.
    manager->Target()->SetPoint(4, 0, 0);
    manager->BuildBolt();
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(Point(i)[0], i * 0.5f, 1e-5) << "point " << i;
        EXPECT_NEAR(Point(i)[1], -0.5f, 1e-5);
        EXPECT_NEAR(Point(i)[2], -1, 1e-5);
    }
}

// Shrinking lowers the count of valid points at once, but growing does not raise it: only the next
// build makes the added points valid. A negative size is taken as 0.
TEST_F(ThorManager, ResizingZeroesNewPointsAndCutsTheValidOnes)
{
    manager->BuildBolt();
    ASSERT_EQ(manager->PointCount(), 64);
    manager->SetMaxpoints(10);
    EXPECT_EQ(manager->PointCount(), 10) << "no drawing past the array before the next tick";
    manager->SetMaxpoints(20);
    EXPECT_EQ(manager->PointCount(), 10);
    // These points lie past PointCount yet inside the resized array, so reading them is allowed.
    for (int i = 10; i < 20; ++i)
        EXPECT_EQ(Point(i), (TVector{0, 0, 0, 0})) << "point " << i;
    manager->SetMaxpoints(-3);
    EXPECT_EQ(manager->Maxpoints(), 0);
    EXPECT_EQ(manager->PointCount(), 0);
    const uint32_t seed = RandSeed;
    manager->BuildBolt();
    EXPECT_EQ(manager->PointCount(), 0);
    EXPECT_EQ(RandSeed, seed) << "no point, no draw";
    manager->SetMaxpoints(1);
    manager->BuildBolt();
    EXPECT_EQ(manager->PointCount(), 1);
}

// A zero vector has no direction to turn towards, so the turn must not bring in a division by
// zero. The second build repeats this with displaced points.
TEST_F(ThorManager, ATargetAtTheOriginGivesABoltOfLengthZero)
{
    manager->Target()->SetPoint(0, 0, 0);
    manager->Wildness = 0;
    manager->BuildBolt();
    ASSERT_EQ(manager->PointCount(), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(Point(i), (TVector{0, 0, 0, 0})) << "point " << i;
    manager->Wildness = 1;
    manager->BuildBolt();
    for (int i = 0; i < 64; ++i)
        for (size_t c = 0; c < 4; ++c)
            ASSERT_TRUE(std::isfinite(Point(i)[c])) << "point " << i;
}

TEST_F(ThorManager, TicksBuildUnlessDisabledAndADestroyedManagerUnbindsItsEffects)
{
    auto* a = scene.Objects()->AddNewChild<TGLDummyCube>();
    TGLBThorFX* effect = GetOrCreateThorFX(a);
    effect->SetManager(manager);
    StepTo(0.1);
    ASSERT_EQ(manager->PointCount(), 64);
    // Copied by value, because the following builds write into the same array.
    const TVector middle = Point(32);
    manager->Disabled = true;
    StepTo(0.2);
    EXPECT_EQ(Point(32), middle) << "a disabled manager keeps its last bolt";
    manager->Disabled = false;
    StepTo(0.3);
    EXPECT_NE(Point(32), middle);
    delete manager;
    EXPECT_EQ(effect->Manager(), nullptr);
    // Neither the cadencer nor the unbound effect may still reach the deleted manager on this
    // tick.
    StepTo(0.4);
}

TEST(ThorEffect, GetOrCreateFindsByClassOrNameAndRefusesAnotherClass)
{
    TComponent owner(nullptr);
    auto* object = new TGLBaseSceneObject(&owner);
    // Added first, so a search by class has to pass over an effect of another class.
    TGLBFireFX* fire = GetOrCreateFireFX(object);
    fire->SetName("bolt");
    TGLBThorFX* first = GetOrCreateThorFX(object);
    EXPECT_EQ(first->Name(), "ThorFX");
    EXPECT_EQ(GetOrCreateThorFX(object), first);
    TGLBThorFX* named = GetOrCreateThorFX(object, "second");
    EXPECT_NE(named, first);
    EXPECT_EQ(named->Name(), "second");
    EXPECT_EQ(GetOrCreateThorFX(object, "second"), named);
    EXPECT_THROW(GetOrCreateThorFX(object, "bolt"), EInvalidCast);
    // The fire effect and two thor effects: the refused call added nothing.
    EXPECT_EQ(object->Effects()->Count(), 3);
    EXPECT_EQ(first->Target()->AsVector(), (TVector{0, 1, 0, 1}));
}

TEST(ThorEffectRecord, IsVersionAndManagerNameAndBindsOnceLoaded)
{
    TGLThorFXManager manager(nullptr);
    manager.SetName("Zap");
    TGLBThorFX effect;
    effect.SetManager(&manager);
    // After the version come the name's length, 3, and the letters of Zap.
    EXPECT_EQ(Hex(WriteRecord(effect)), "02 00 06 03 5A 61 70");
    TGLBThorFX copy;
    copy.Assign(&effect);
    EXPECT_EQ(copy.Manager(), &manager);
    EXPECT_EQ(manager.ClientCount(), 2);

    TComponent owner(nullptr);
    auto* object = new TGLBaseSceneObject(&owner);
    TGLBThorFX* read = GetOrCreateThorFX(object);
    // Bound beforehand, to show that reading a record drops the old binding even though the new
    // name cannot be resolved yet.
    read->SetManager(&manager);
    ReadRecord(*read, Bytes("02 00 06 05 4C 61 74 65 72"));
    EXPECT_EQ(read->Manager(), nullptr);
    EXPECT_EQ(read->PendingManagerName(), "Later");
    TGLFireFXManager fireOfThatName(nullptr);
    fireOfThatName.SetName("Later");
    object->Effects()->Loaded();
    EXPECT_EQ(read->Manager(), nullptr) << "a fire manager is not a thor manager";
    // Read again so that the name is pending whatever the failed attempt left. Two managers now
    // share the name Later, and only the class tells them apart.
    ReadRecord(*read, Bytes("02 00 06 05 4C 61 74 65 72"));
    TGLThorFXManager later(nullptr);
    later.SetName("Later");
    object->Effects()->Loaded();
    EXPECT_EQ(read->Manager(), &later);
    EXPECT_EQ(read->PendingManagerName(), "");
    // The version here is 1 instead of 0, and the reader refuses it.
    EXPECT_THROW(ReadRecord(*read, Bytes("02 01 06 00")), EAssertionFailed);
}

TEST(ThorManagerStream, KeepsEveryMaxpointsGlowSizeAndVibrate)
{
    struct TCase {
        int32_t maxpoints;
        float glowSize;
        float vibrate;
    };
    // The second case holds the creation values of Maxpoints and GlowSize, the third that of
    // Vibrate.
    for (const TCase c : {TCase{256, 1, 1}, TCase{64, 0.2f, 0.5f}, TCase{3, 2, 0}}) {
        TGLThorFXManager manager(nullptr);
        manager.SetName("Bolt");
        manager.SetMaxpoints(c.maxpoints);
        manager.GlowSize = c.glowSize;
        manager.Vibrate = c.vibrate;
        manager.Wildness = 3;
        manager.Core = false;
        TMemoryStream binary;
        WriteComponentToStream(binary, &manager);
        binary.SetPosition(0);
        TGLThorFXManager read(nullptr);
        ReadComponentFromStream(binary, &read);
        EXPECT_EQ(read.Maxpoints(), c.maxpoints);
        EXPECT_EQ(read.GlowSize, c.glowSize);
        EXPECT_EQ(read.Vibrate, c.vibrate);
        EXPECT_EQ(read.Wildness, 3);
        EXPECT_FALSE(read.Core);
    }
    // A stream that leaves Maxpoints out (as older worlds did for 256) reads back the construction value.
    TGLThorFXManager older(nullptr);
    const std::string text = "object Bolt: TGLThorFXManager\n  Wildness = 2.0\nend\n";
    TStringStream textStream(text);
    TMemoryStream binary;
    ObjectTextToBinary(textStream, binary);
    binary.SetPosition(0);
    ReadComponentFromStream(binary, &older);
    EXPECT_EQ(older.Maxpoints(), 64);
    // Shows that the stream was really applied, so the 64 above is not just an object that was
    // never read.
    EXPECT_EQ(older.Wildness, 2);
}

} // namespace
} // namespace vx
