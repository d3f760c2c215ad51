// Damping, inertia and acceleration: the damping law in slices, the inertia's step, forces, bounces, the stored
// records and the acceleration that needs an inertia beside it.
#include "engine/effects/GLBehaviours.h"

#include "engine/effects/MotionTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vx {
namespace {

using motiontest::Hex;
using motiontest::WriteRecord;

// The tests vary the step length. The new time can stay at its default, as the expected results
// follow from the length alone.
TProgressTimes Step(double deltaTime, double newTime = 1)
{
    return TProgressTimes{deltaTime, newTime};
}

// Compares the first three components and leaves the fourth out. The tolerance allows for single
// precision rounding.
void ExpectVector(const TVector& actual, float x, float y, float z)
{
    EXPECT_NEAR(actual[0], x, 1e-5);
    EXPECT_NEAR(actual[1], y, 1e-5);
    EXPECT_NEAR(actual[2], z, 1e-5);
}

class Inertia : public testing::Test {
protected:
    // Uses the address of object, which must be constructed first. Members are built in the order
    // of their declaration, so object has to stay above inertia.
    Inertia() : inertia(GetOrCreateInertia(&object)) {}

    TGLDummyCube object{nullptr};
    TGLBInertia* inertia;
};

TEST(Damping, ConsumesTimeInSlicesOfAtMostOneHundredth)
{
    TGLDamping damping(nullptr);
    // The arguments are the constant, linear and quadratic terms. A constant of 1 takes off 1 per
    // second: 0.5 - 0.025 = 0.475.
    damping.SetDamping(1);
    EXPECT_NEAR(damping.Calculate(0.5, 0.025), 0.475, 1e-12) << "0.01, 0.01 and 0.005";
    damping.SetDamping(0, 0, 2);
    // The first slice takes 1 to 1 - 2 * 1 * 0.01 = 0.98, and the second starts from there and
    // ends at 0.960792. A single slice of 0.02 would give 0.96.
    EXPECT_NEAR(damping.Calculate(1, 0.02), 0.98 - 2 * 0.98 * 0.98 * 0.01, 1e-12) << "the quadratic term per slice";
    EXPECT_NEAR(damping.Calculate(0.1, 0), 0.1, 0) << "no time, no change";
    damping.SetDamping(1, 2, 0.5);
    EXPECT_EQ(damping.AsString(nullptr), "[1.00; 2.00; 0.50]");
}

TEST_F(Inertia, LinearDampingScalesTheSpeedAndMovesByTheDampedSpeed)
{
    inertia->TranslationSpeed()->SetVector(3, 4, 0);
    inertia->TranslationDamping()->SetDamping(0, 1);
    object.Position()->SetPoint(1, 1, 1);
    // Damping comes first: the factor 1 - 1 * 0.01 = 0.99 turns 3 into 2.97 and 4 into 3.96. The
    // move then uses the new speed, so x becomes 1 + 2.97 * 0.01 = 1.0297.
    inertia->DoProgress(Step(0.01));
    ExpectVector(inertia->TranslationSpeed()->AsVector(), 2.97f, 3.96f, 0);
    ExpectVector(object.Position()->AsVector(), 1.0297f, 1.0396f, 1);
}

TEST_F(Inertia, DampingStopsSpeedsWithoutReversingThem)
{
    inertia->SetTurnSpeed(-10);
    inertia->SetRollSpeed(10);
    inertia->SetPitchSpeed(30);
    // Takes 2000 * 0.01 = 20 off the size of a speed in the step. Turn and roll, at 10 either way,
    // stop at 0, while pitch goes from 30 to 10.
    inertia->RotationDamping()->SetDamping(2000);
    inertia->TranslationSpeed()->SetVector(1, 0, 0);
    inertia->TranslationDamping()->SetDamping(500);
    inertia->DoProgress(Step(0.01));
    EXPECT_EQ(inertia->TurnSpeed(), 0) << "-10 + 20 would be +10";
    EXPECT_EQ(inertia->RollSpeed(), 0);
    EXPECT_NEAR(inertia->PitchSpeed(), 10, 1e-4);
    EXPECT_NEAR(object.PitchAngle(), 0.1, 1e-4) << "turned by the damped speed";
    ExpectVector(inertia->TranslationSpeed()->AsVector(), 0, 0, 0);
    // The speed of 1 was damped to 0 before the move, so the object has not moved at all.
    ExpectVector(object.Position()->AsVector(), 0, 0, 0);
}

TEST_F(Inertia, WithoutDampingSpeedsStayAndAnglesAdvanceInOrder)
{
    // The damping values set below must then have no effect on either kind of speed.
    inertia->SetDampingEnabled(false);
    inertia->TranslationSpeed()->SetVector(2, 0, 0);
    inertia->TranslationDamping()->SetDamping(5, 5, 5);
    inertia->RotationDamping()->SetDamping(5, 5, 5);
    inertia->SetTurnSpeed(90);
    // Four steps of 0.25 make one second, so the object moves by 2 and turns by 90 degrees.
    for (int i = 0; i < 4; ++i)
        inertia->DoProgress(Step(0.25));
    ExpectVector(inertia->TranslationSpeed()->AsVector(), 2, 0, 0);
    EXPECT_EQ(inertia->TurnSpeed(), 90);
    EXPECT_NEAR(object.Position()->X(), 2, 1e-5);
    EXPECT_NEAR(object.TurnAngle(), 90, 1e-3);
}

TEST_F(Inertia, ForcesTorquesAndBounces)
{
    // The speed gains force * time / mass: 4 * 0.5 / 1 = 2. With the mass of 2 set below, the same
    // push adds 1 and the speed becomes 3.
    inertia->ApplyForce(0.5, {4, 0, 0, 0});
    ExpectVector(inertia->TranslationSpeed()->AsVector(), 2, 0, 0);
    inertia->SetMass(2);
    inertia->ApplyForce(0.5, {4, 0, 0, 0});
    // The torques are for turn, roll and pitch in that order. Divided by the mass they add 2, 3
    // and 4.
    inertia->ApplyTorque(1, 4, 6, 8);
    ExpectVector(inertia->TranslationSpeed()->AsVector(), 3, 0, 0);
    EXPECT_EQ(inertia->TurnSpeed(), 2);
    EXPECT_EQ(inertia->RollSpeed(), 3);
    EXPECT_EQ(inertia->PitchSpeed(), 4);
    // With no mass, forces and torques are ignored and the speeds stay as they were, instead of
    // being divided by zero.
    inertia->SetMass(0);
    inertia->ApplyForce(1, {4, 4, 4, 0});
    inertia->ApplyTorque(1, 4, 4, 4);
    ExpectVector(inertia->TranslationSpeed()->AsVector(), 3, 0, 0);
    EXPECT_EQ(inertia->TurnSpeed(), 2);

    inertia->TranslationSpeed()->SetVector(0, -2, 0);
    // The normal has length 2, but only its direction counts. The speed of 2 into the surface
    // comes back out times 0.5, which is 1.
    inertia->SurfaceBounce({0, 2, 0, 0}, 0.5f);
    ExpectVector(inertia->TranslationSpeed()->AsVector(), 0, 1, 0);
    inertia->SurfaceBounce({0, 2, 0, 0}, 0.5f);
    ExpectVector(inertia->TranslationSpeed()->AsVector(), 0, 1, 0); // moving away: unchanged
    inertia->MirrorTranslation();
    ExpectVector(inertia->TranslationSpeed()->AsVector(), 0, -1, 0);
    // The mass is still 0 here, yet the speed grows by 2 * 0.5 = 1: an acceleration, unlike a
    // force, does not depend on it.
    inertia->ApplyTranslationAcceleration(0.5, {2, 0, 0, 0});
    ExpectVector(inertia->TranslationSpeed()->AsVector(), 1, -1, 0);
}

TEST_F(Inertia, ADefaultInertiaIsStoredWithMassOneAndShortDampingRecords)
{
    const std::string zero = "05 00 00 00 00 00 00 00 00 00 00";
    const std::string zeros16 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    // The translation speed is written whole: coordinates keep no default here.
    EXPECT_EQ(Hex(WriteRecord(*inertia)), "02 00 02 00 05 00 00 00 00 00 00 00 80 FF 3F 02 00 09 " + zeros16 + " " +
                                              zero + " " + zero + " " + zero + " 09 02 00 08 02 00 08");
    inertia->SetMass(2);
    inertia->TranslationSpeed()->SetVector(1, 0, 0);
    inertia->SetRollSpeed(5);
    inertia->SetDampingEnabled(false);
    // One value other than zero is enough to have the damping written in full instead of in the
    // short form.
    inertia->RotationDamping()->SetDamping(0, 0, 1);
    const std::string record = WriteRecord(*inertia);
    EXPECT_NE(Hex(record).find("08 02 00 08 02 00 09 " + zero + " " + zero + " 05 00 00 00 00 00 00 00 80 FF 3F"),
              std::string::npos)
        << "the rotation damping with its three values";
    TGLDummyCube other(nullptr);
    TGLBInertia* copy = GetOrCreateInertia(&other);
    motiontest::ReadRecord(*copy, record);
    EXPECT_EQ(copy->Mass(), 2);
    EXPECT_EQ(copy->RollSpeed(), 5);
    EXPECT_FALSE(copy->DampingEnabled());
    EXPECT_EQ(copy->RotationDamping()->Quadratic(), 1);
    // Writing the copy gives the same bytes, which also covers the values that are not compared
    // one by one above.
    EXPECT_EQ(WriteRecord(*copy), record);
}

TEST_F(Inertia, AnAccelerationWithoutInertiaRaisesOnceAndWorksTheNextStep)
{
    TGLBAcceleration* acceleration = GetOrCreateAcceleration(&object);
    EXPECT_EQ(GetOrCreateAcceleration(&object), acceleration);
    EXPECT_EQ(GetInertia(&object), inertia) << "the existing inertia is kept";
    acceleration->Acceleration()->SetVector(0, -10, 0);
    // Takes the inertia away from under the acceleration, which the create function alone would
    // not allow, as it brings one along.
    object.Behaviours()->Remove(inertia);
    ASSERT_EQ(GetInertia(&object), nullptr);
    try {
        // This step puts an inertia back and then raises, so it has to be called inside the try.
        acceleration->DoProgress(Step(0.1));
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "TGLBAcceleration requires TGLBInertia! (TGLBInertia was added to the Behaviours again)");
    }
    TGLBInertia* added = GetInertia(&object);
    ASSERT_NE(added, nullptr);
    acceleration->DoProgress(Step(0.1));
    // One step gives -10 * 0.1 = -1. A speed of -2 would mean that the failed step had been
    // applied too.
    ExpectVector(added->TranslationSpeed()->AsVector(), 0, -1, 0);

    TGLDummyCube bare(nullptr);
    TGLBAcceleration* brought = GetOrCreateAcceleration(&bare);
    ASSERT_EQ(bare.Behaviours()->Count(), 2);
    EXPECT_EQ(bare.Behaviours()->Behaviour(0), GetInertia(&bare)) << "an acceleration brings an inertia before it";
    EXPECT_EQ(bare.Behaviours()->Behaviour(1), brought);
    TGLDummyCube copy(nullptr);
    copy.Behaviours()->Assign(bare.Behaviours());
    EXPECT_EQ(copy.Behaviours()->Count(), 2) << "a copy in that order makes no second inertia";
}

TEST_F(Inertia, ReadingAnAccelerationMakesNoInertia)
{
    TGLBAcceleration* acceleration = GetOrCreateAcceleration(&object);
    acceleration->Acceleration()->SetVector(1, 2, 3);
    // Leaves the acceleration as the sole behaviour to be written.
    object.Behaviours()->Remove(inertia);
    object.SetName("Falling");
    TStringStream stream;
    WriteComponentToStream(stream, &object);
    TGLDummyCube read(nullptr);
    // Writing left the position at the end of the stream, so reading has to start again from 0.
    stream.SetPosition(0);
    ReadComponentFromStream(stream, &read);
    // Reading creates the acceleration without the inertia that GetOrCreateAcceleration would add.
    // Otherwise loading could add a behaviour that was not in the stream.
    ASSERT_EQ(read.Behaviours()->Count(), 1);
    auto* copy = dynamic_cast<TGLBAcceleration*>(read.Behaviours()->Behaviour(0));
    ASSERT_NE(copy, nullptr);
    ExpectVector(copy->Acceleration()->AsVector(), 1, 2, 3);
}

TEST(InertiaClasses, DescribeThemselves)
{
    EXPECT_TRUE(XCollectionItemClassOf<TGLBInertia>()->UniqueItem());
    EXPECT_FALSE(XCollectionItemClassOf<TGLBAcceleration>()->UniqueItem());
    EXPECT_EQ(XCollectionItemClassOf<TGLBInertia>()->FriendlyName(), "Simple Inertia");
    EXPECT_EQ(XCollectionItemClassOf<TGLBAcceleration>()->FriendlyDescription(), "A simple and constant acceleration");
    // The lookup by class name, given as text, must find the same class object as the template.
    EXPECT_EQ(FindXCollectionItemClass("TGLBAcceleration"), XCollectionItemClassOf<TGLBAcceleration>());
}

} // namespace
} // namespace vx
