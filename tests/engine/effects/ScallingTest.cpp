// The scaling behaviour: its bounds taken from the object, the three styles at known times, the clamp, and its
// stored record.
#include "engine/effects/Behaviour_Scalling.h"

#include "engine/effects/MotionTestSupport.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>

namespace vx {
namespace {

using motiontest::Hex;
using motiontest::WriteRecord;

// Drives one scaling behaviour on a dummy cube and reads the outcome back from the cube's scale.
// The constructor sets the cube to scale 1 before it attaches the behaviour, because the bounds
// are taken from the object at that moment; a test therefore starts with Min 1 and Max 2. Tests
// change the style, speed or bounds and then call ScaleAt, which runs one progress step. Where
// other starting bounds are needed, a test attaches a second behaviour to a cube of its own.
class Scalling : public testing::Test {
protected:
    Scalling()
    {
        object.Scale()->SetVector(1, 1, 1);
        scaling =
            static_cast<TGLScallingBehaviour*>(object.AddNewBehaviour(XCollectionItemClassOf<TGLScallingBehaviour>()));
    }

    // Runs one step at absolute time t with a fixed delta of 0.01. Tests pass times that go
    // backwards, pi and then 0, so the expected scale must follow from t alone and not build up
    // over calls.
    float ScaleAt(double t)
    {
        scaling->DoProgress(TProgressTimes{0.01, t});
        return object.Scale()->X();
    }

    TGLDummyCube object{nullptr};
    TGLScallingBehaviour* scaling = nullptr;
};

TEST_F(Scalling, BoundsComeFromTheObjectsScale)
{
    TGLDummyCube other(nullptr);
    other.Scale()->SetVector(2, 3, 4);
    auto* behaviour =
        static_cast<TGLScallingBehaviour*>(other.AddNewBehaviour(XCollectionItemClassOf<TGLScallingBehaviour>()));
    // Min equals the scale and Max is twice it, axis by axis: 2, 3, 4 gives 4, 6, 8.
    EXPECT_EQ(behaviour->MinScale()->AsAffineVector(), (TAffineVector{2, 3, 4}));
    EXPECT_EQ(behaviour->MaxScale()->AsAffineVector(), (TAffineVector{4, 6, 8}));
    EXPECT_EQ(behaviour->Speed()->AsVector(), (TVector{1, 1, 1, 1}));
    EXPECT_EQ(behaviour->MinScale()->Style(), csVector);
    EXPECT_EQ(behaviour->ScallingStyle(), SBSLinear2Way);
    behaviour->SetMinScale(nullptr);
    EXPECT_EQ(behaviour->MinScale()->AsAffineVector(), (TAffineVector{2, 3, 4})) << "nil changes nothing";
}

TEST_F(Scalling, EachStyleAtZeroAndPi)
{
    // Min 1 and Max 2 on every axis, Speed 1.
    struct TCase {
        TScallingBehaviourStyle style;
        float atZero;
        float atPi;
    };
    // The two one-way styles give 1.5, the middle of 1 and 2, at both times because tan is 0 at 0
    // and at pi.
    const TCase cases[] = {{SBSLinear2Way, 2, 1.25f}, {SBSLinear1WayOut, 1.5f, 1.5f}, {SBSLinear1WayIn, 1.5f, 1.5f}};
    for (const TCase& c : cases) {
        scaling->SetScallingStyle(c.style);
        EXPECT_FLOAT_EQ(ScaleAt(0), c.atZero) << "style " << c.style;
        EXPECT_FLOAT_EQ(ScaleAt(std::numbers::pi), c.atPi) << "style " << c.style;
        // Reads Z after the step at pi, so it shows that the other axes move with X.
        EXPECT_FLOAT_EQ(object.Scale()->Z(), c.atPi);
    }
    scaling->SetScallingStyle(SBSLinear1WayOut);
    // tan(1.5) is about 14.1, far above what Max 2 lets through.
    EXPECT_FLOAT_EQ(ScaleAt(1.5), 2) << "tan climbs past the bound: clamped to MaxScale";
    scaling->SetScallingStyle(static_cast<TScallingBehaviourStyle>(7));
    EXPECT_FLOAT_EQ(ScaleAt(0), 1) << "another style starts from 0 and is clamped to MinScale";
}

TEST_F(Scalling, SpeedZeroAndCrossedOrEqualBounds)
{
    TGLCoordinates3 value(nullptr, {0, 0, 0, 0}, csVector);
    scaling->SetSpeed(&value);
    // Indexed by the style's value, so the enumerators must stay 0, 1, 2 in this order. With speed
    // 0 the time has no effect and 0.3 is arbitrary.
    const float atRest[] = {1, 1, 2};
    for (int style = SBSLinear2Way; style <= SBSLinear1WayIn; ++style) {
        scaling->SetScallingStyle(static_cast<TScallingBehaviourStyle>(style));
        EXPECT_FLOAT_EQ(ScaleAt(0.3), atRest[style]) << "style " << style;
    }
    value.SetVector(1, 1, 1);
    scaling->SetSpeed(&value);
    value.SetVector(3, 3, 3);
    scaling->SetMinScale(&value);
    // Min is 3 and Max still 2 here.
    EXPECT_FLOAT_EQ(ScaleAt(0.3), 3) << "Min above Max: Min wins";
    value.SetVector(1.5f, 1.5f, 1.5f);
    scaling->SetMinScale(&value);
    // With both bounds at 1.5 the clamp leaves a single possible result, whatever the style
    // computes.
    scaling->SetMaxScale(&value);
    for (int style = SBSLinear2Way; style <= SBSLinear1WayIn; ++style) {
        scaling->SetScallingStyle(static_cast<TScallingBehaviourStyle>(style));
        EXPECT_FLOAT_EQ(ScaleAt(0.3), 1.5f) << "style " << style;
    }
}

TEST_F(Scalling, RecordRoundTrip)
{
    // Differs from the default SBSLinear2Way, so the style has to travel through the record.
    scaling->SetScallingStyle(SBSLinear1WayIn);
    // Base and own version, Min (1, 1, 1, 0), Max (2, 2, 2, 0), the style, Speed (1, 1, 1, 1).
    const std::string expected = "02 00 02 00 "
                                 "02 00 09 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 00 00 "
                                 "02 00 09 00 00 00 40 00 00 00 40 00 00 00 40 00 00 00 00 "
                                 "02 02 02 00 09 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F";
    const std::string record = WriteRecord(*scaling);
    EXPECT_EQ(Hex(record), expected);
    TGLDummyCube other(nullptr);
    // Scale 5 gives the copy Min 5 and Max 10, so matching values afterwards can only have come
    // from the record.
    other.Scale()->SetVector(5, 5, 5);
    auto* copy =
        static_cast<TGLScallingBehaviour*>(other.AddNewBehaviour(XCollectionItemClassOf<TGLScallingBehaviour>()));
    motiontest::ReadRecord(*copy, record);
    EXPECT_EQ(copy->ScallingStyle(), SBSLinear1WayIn);
    EXPECT_EQ(copy->MaxScale()->AsAffineVector(), (TAffineVector{2, 2, 2}));
    // Writing the copy again also covers Min and Speed, which are not compared one by one.
    EXPECT_EQ(WriteRecord(*copy), record);
    EXPECT_EQ(XCollectionItemClassOf<TGLScallingBehaviour>()->FriendlyName(), "Scalling");
    EXPECT_TRUE(XCollectionItemClassOf<TGLScallingBehaviour>()->UniqueItem());
}

} // namespace
} // namespace vx
