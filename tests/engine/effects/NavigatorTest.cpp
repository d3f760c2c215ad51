// The navigator's turns, moves and state record, the smooth navigator's lags, orbit, zoom and scaling, and both
// mouse-look interfaces on a recording cursor.
#include "engine/effects/GLNavigator.h"
#include "engine/effects/GLSmoothNavigator.h"

#include "engine/base/GLServices.h"
#include "engine/base/VectorGeometry.h"
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Absolute tolerance for single-precision results that have passed through sines, cosines and
// normalising.
constexpr float cTolerance = 1e-4f;

// Compares X, Y and Z one by one. W is left out, so a test that cares whether a value is a point
// or a vector checks it separately.
void ExpectVector(const TGLCustomCoordinates* c, float x, float y, float z, float tolerance = cTolerance)
{
    EXPECT_NEAR(c->X(), x, tolerance);
    EXPECT_NEAR(c->Y(), y, tolerance);
    EXPECT_NEAR(c->Z(), z, tolerance);
}

// Writes the component in binary form and converts that to the text form, so that tests can search
// for stored property lines.
std::string AsText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

// Decodes hex text in groups of three characters, two digits and a separator. "FF 00 " is read at
// offsets 0 and 3 and gives two bytes; the separator after the last group may be missing.
std::string Bytes(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 3)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// A root that writes the components it owns, as a form or data module does.
class TTestModule : public TComponent {
    VX_CLASS(TTestModule, TComponent)
public:
    using TComponent::TComponent;
    // Hands over the owned components in ownership order and ignores the root argument. This is
    // what puts Nav and UI into the text of the root.
    void GetChildren(const TGetChildProc& proc, TComponent*) override
    {
        for (int i = 0; i < ComponentCount(); ++i)
            proc(Components(i));
    }
};

// A scene with a camera at the origin, looking along +Z with +Y up.
class Navigator : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene = std::make_unique<TGLStage>(nullptr);
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        // Set explicitly because the expected positions and angles in the tests are worked out
        // from this heading.
        camera->Direction()->SetVector(0, 0, 1);
        navigator = std::make_unique<TGLNavigator>(nullptr);
        navigator->SetObject(camera);
    }
    void TearDown() override
    {
        // The navigator goes first, while the camera it moves still exists; the scene then frees
        // the camera.
        navigator.reset();
        scene.reset();
    }

    std::unique_ptr<TGLStage> scene;
    // Belongs to the scene as a child of its cameras, so the test does not delete it.
    TGLCamera* camera = nullptr;
    std::unique_ptr<TGLNavigator> navigator;
};

TEST_F(Navigator, HorizontalTurnWrapsItsAngleAndTurnsTheDirectionTowardsTheRight)
{
    navigator->TurnHorizontal(-10);
    // The angle runs against the turn: 0 - (-10) = 10.
    EXPECT_FLOAT_EQ(navigator->CurrentHAngle(), 10);
    navigator->TurnHorizontal(30);
    // 10 - 30 = -20, which wraps into the range from 0 to 360 as 340.
    EXPECT_FLOAT_EQ(navigator->CurrentHAngle(), 340);
    // Net 20 degrees: right is direction x up = -X.
    ExpectVector(camera->Direction(), -std::sin(DegToRad(20.0f)), 0, std::cos(DegToRad(20.0f)));
    ExpectVector(camera->Up(), 0, 1, 0);
}

TEST_F(Navigator, VerticalTurnWrapsLocksAndRotatesTheFrame)
{
    navigator->TurnVertical(200);
    // The vertical angle wraps to a signed range instead: 200 - 360 = -160.
    EXPECT_FLOAT_EQ(navigator->CurrentVAngle(), -160);

    // A second navigator and camera, so that the 200-degree turn above does not carry over into
    // the locked case.
    TGLNavigator locked(nullptr);
    TGLCamera* other = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
    other->Direction()->SetVector(0, 0, 1);
    locked.SetObject(other);
    locked.SetAngleLock(true);
    locked.SetMaxAngle(80);
    // The frame rotates about its right axis for turns below 45 degrees.
    locked.TurnVertical(35);
    locked.TurnVertical(35);
    EXPECT_FLOAT_EQ(locked.CurrentVAngle(), 70);
    locked.TurnVertical(20);
    // 70 + 20 = 90 is cut to the maximum of 80, which leaves 10 degrees to apply.
    EXPECT_FLOAT_EQ(locked.CurrentVAngle(), 80);
    // Turned by 10 only: the direction is 80 degrees up, the up vector leans back.
    ExpectVector(other->Direction(), 0, std::sin(DegToRad(80.0f)), std::cos(DegToRad(80.0f)));
    ExpectVector(other->Up(), 0, std::cos(DegToRad(80.0f)), -std::sin(DegToRad(80.0f)));
    // Overwriting the direction makes a stray rotation visible: with the angle already at its
    // bound, the next turn must leave this vector as it is.
    other->Direction()->SetVector(1, 0, 0);
    locked.TurnVertical(20);
    EXPECT_FLOAT_EQ(locked.CurrentVAngle(), 80);
    ExpectVector(other->Direction(), 1, 0, 0);

    // The lower bound likewise.
    locked.SetMinAngle(-30);
    locked.TurnVertical(-200);
    // 80 - 200 = -120 is raised to the minimum of -30.
    EXPECT_FLOAT_EQ(locked.CurrentVAngle(), -30);
}

TEST_F(Navigator, SteeringInvertsBeyondNinetyDegreesOnlyWhenAsked)
{
    for (bool invert : {false, true}) {
        TGLNavigator n(nullptr);
        n.SetObject(camera);
        n.SetInvertHorizontalSteeringWhenUpsideDown(invert);
        // 120 degrees is past the vertical, so the camera is upside down when the horizontal turn
        // follows.
        n.TurnVertical(120);
        n.TurnHorizontal(30);
        // Without inversion the angle is 0 - 30, wrapped to 330; with it the turn changes sign and
        // gives 30. Each navigator counts from its own zero, so reusing the camera does no harm.
        EXPECT_FLOAT_EQ(n.CurrentHAngle(), invert ? 30 : 330) << invert;
    }
}

TEST_F(Navigator, MovesAlongTheLevelPlaneWithAVirtualUp)
{
    navigator->VirtualUp()->SetPoint(0, 1, 0);
    navigator->SetUseVirtualUp(true);
    // A unit vector pitched upwards. Its parts 0.6 and 0.8 make the expected moves easy to work
    // out by hand.
    camera->Direction()->SetVector(0, 0.6f, 0.8f);
    navigator->MoveForward(10);
    // The climb is taken out and the level heading is brought back to unit length, so the full 10
    // units go along Z rather than 8.
    ExpectVector(camera->Position(), 0, 0, 10);

    navigator->SetMoveUpWhenMovingForward(true);
    navigator->MoveForward(10);
    // Now the move follows the pitched direction: 10 x (0, 0.6, 0.8) is added to (0, 0, 10).
    ExpectVector(camera->Position(), 0, 6, 18);
    // Flying follows the direction itself, so -10 undoes the previous move exactly.
    navigator->FlyForward(-10);
    ExpectVector(camera->Position(), 0, 0, 10);

    // Strafing: right of the level heading, up along the virtual up.
    navigator->StrafeHorizontal(2);
    ExpectVector(camera->Position(), -2, 0, 10);
    navigator->StrafeVertical(3);
    ExpectVector(camera->Position(), -2, 3, 10);
    navigator->SetUseVirtualUp(false);
    navigator->StrafeVertical(1);
    // Without the virtual up the strafe follows the camera's own up, (0, 0.8, -0.6), which is
    // perpendicular to the direction: 3 + 0.8 and 10 - 0.6.
    ExpectVector(camera->Position(), -2, 3.8f, 9.4f);
}

TEST_F(Navigator, StraightenKeepsALevelHeadingAndReversesAnUpsideDownOne)
{
    navigator->VirtualUp()->SetPoint(0, 1, 0);
    navigator->SetUseVirtualUp(true);
    struct Case {
        TAffineVector up;
        // The sign put on the level heading after straightening: 1 keeps it, -1 reverses it for a
        // camera that started upside down.
        float headingZ;
    };
    for (const Case& c : {Case{{0, 1, 0}, 1}, Case{{0, -1, 0}, -1}}) {
        camera->Direction()->SetVector(0, 0, 1);
        camera->Up()->SetVector(c.up);
        // Two small turns give the camera a pitch and a heading for Straighten to work on.
        navigator->TurnVertical(5);
        navigator->TurnHorizontal(5);
        // The heading on the level plane before straightening.
        TAffineVector heading = AffineVectorMake(camera->Direction()->X(), 0, camera->Direction()->Z());
        // Dropping Y shortens the vector, so it is brought back to unit length before it is
        // compared with a direction.
        NormalizeVector(heading);
        navigator->Straighten();
        // Compared exactly, because the angles are set back to zero and not reached by turning
        // back.
        EXPECT_EQ(navigator->CurrentHAngle(), 0);
        EXPECT_EQ(navigator->CurrentVAngle(), 0);
        ExpectVector(camera->Up(), 0, 1, 0);
        ExpectVector(camera->Direction(), c.headingZ * heading[0], 0, c.headingZ * heading[2]);
    }
}

TEST_F(Navigator, WithoutAMovingObjectEveryOperationReturns)
{
    TGLNavigator idle(nullptr);
    idle.TurnHorizontal(10);
    idle.TurnVertical(10);
    idle.MoveForward(1);
    idle.StrafeHorizontal(1);
    idle.StrafeVertical(1);
    idle.FlyForward(1);
    idle.Straighten();
    // The angles stay at zero too: a turn without an object is not counted up for later.
    EXPECT_EQ(idle.CurrentHAngle(), 0);
    EXPECT_EQ(idle.CurrentVAngle(), 0);

    // A freed moving object leaves the navigator without one.
    TGLCamera* doomed = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
    // The idle navigator takes an object that is then deleted behind its back; it must clear its
    // pointer for the following MoveForward to be harmless.
    idle.SetObject(doomed);
    delete doomed;
    EXPECT_EQ(idle.MovingObject(), nullptr);
    idle.MoveForward(1);

    TGLSmoothNavigator smooth(nullptr);
    smooth.TurnHorizontal(10, 1);
    smooth.MoveForward(true, false, 1);
    // The camera is passed here as the object to circle, not as the one to move, so it must stay
    // at the origin.
    smooth.MoveObjectAround(camera, 1, 1, 1);
    smooth.AdjustDistanceToPoint(VectorMake(0, 0, 0, 1), 100, 1);
    ExpectVector(camera->Position(), 0, 0, 0);
}

TEST_F(Navigator, StoresItsSettingsAndTheObjectItMoves)
{
    TTestModule root(nullptr);
    root.SetName("Root");
    camera->SetName("Cam");
    auto* stored = new TGLNavigator(&root);
    stored->SetName("Nav");
    TGLUserInterface* ui = new TGLUserInterface(&root);
    ui->SetName("UI");
    // The first text holds components with untouched settings, where none of the listed properties
    // may appear. The same properties are then changed and have to show up.
    const std::string plain = AsText(&root);
    for (const char* name : {"MaxAngle =", "MinAngle =", "UseVirtualUp =", "AngleLock =", "AutoUpdateObject =",
                             "MouseSpeed =", "InvertMouse =", "MovingObject =", "GLNavigator ="})
        EXPECT_EQ(plain.find(name), std::string::npos) << name << " in\n" << plain;

    stored->SetMaxAngle(85);
    stored->SetMinAngle(-85);
    stored->SetAngleLock(true);
    stored->SetAutoUpdateObject(true);
    stored->VirtualUp()->SetPoint(0, 1, 0);
    // A reference to another component under the same root is written as that component's name,
    // here Nav.
    ui->SetGLNavigator(stored);
    ui->SetMouseSpeed(0.5f);
    const std::string text = AsText(&root);
    for (const char* line : {"MaxAngle = 85", "MinAngle = -85", "AngleLock = True", "AutoUpdateObject = True",
                             "GLNavigator = Nav", "MouseSpeed = 0.5"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

    // The navigator is also written on its own and read into a fresh one, which checks the reading
    // side as well as the text.
    TMemoryStream binary;
    WriteComponentToStream(binary, stored);
    binary.SetPosition(0);
    TGLNavigator copy(nullptr);
    ReadComponentFromStream(binary, &copy);
    EXPECT_EQ(copy.MaxAngle(), 85);
    EXPECT_TRUE(copy.AngleLock());
    ExpectVector(copy.VirtualUp(), 0, 1, 0);
    EXPECT_EQ(copy.VirtualUp()->W(), 1) << "a point";

    // In the designer, a zero virtual up takes the first object's up.
    TGLNavigator designed(nullptr);
    // Design state has to be on before SetObject, because the virtual up is filled in when the
    // object is assigned.
    designed.SetDesigning(true);
    designed.VirtualUp()->SetPoint(0, 0, 0);
    camera->Up()->SetVector(1, 0, 0);
    designed.SetObject(camera);
    ExpectVector(designed.VirtualUp(), camera->Up()->X(), camera->Up()->Y(), camera->Up()->Z());
    // Two zero vectors would pass the comparison above; the length shows that a real up vector was
    // taken over.
    EXPECT_GT(designed.VirtualUp()->VectorLength(), 0.9f);
}

// ---- State record ----

// Position (1, 2, 3), direction (0, 0, 1), up (0, 1, 0), UseVirtualUp, no AngleLock, MaxAngle 80, MinAngle -45,
// CurrentVAngle 0, CurrentHAngle 0.
const std::string cState = "00 00 80 3F 00 00 00 40 00 00 40 40 "
                           "00 00 00 00 00 00 00 00 00 00 80 3F "
                           "00 00 00 00 00 00 80 3F 00 00 00 00 "
                           "FF 00 "
                           "00 00 A0 42 00 00 34 C2 00 00 00 00 00 00 00 00 ";

TEST_F(Navigator, StateRecordIsFiftyFourBytesWithFlagsAtThirtySixAndThirtySeven)
{
    camera->Position()->SetPoint(1, 2, 3);
    camera->Direction()->SetDirectVector(VectorMake(0, 0, 1, 0));
    camera->Up()->SetDirectVector(VectorMake(0, 1, 0, 0));
    // The first flag byte. A true flag is written as FF and a false one as 00, as the expected
    // record shows.
    navigator->SetUseVirtualUp(true);
    navigator->SetMaxAngle(80);
    navigator->SetMinAngle(-45);
    TStringStream saved;
    navigator->SaveState(saved);
    // Three vectors of three 4-byte floats fill bytes 0 to 35, the two flags take 36 and 37, and
    // four 4-byte angles follow from 38: 36 + 2 + 16 = 54.
    EXPECT_EQ(saved.DataString(), Bytes(cState));

    // Any non-zero flag byte reads True; angles and vectors come back.
    std::string changed = Bytes(cState);
    // Values other than the FF that saving produces; the second one also turns AngleLock on, which
    // was 00 in the saved record.
    changed[36] = 0x01;
    changed[37] = 0x02;
    changed[50] = 0;
    changed[51] = 0;
    // Bytes 50 to 53 are the last float, low byte first: 00 00 B4 42 is 0x42B40000, which is 90.
    changed[52] = static_cast<char>(0xB4);
    changed[53] = 0x42; // CurrentHAngle 90
    TGLNavigator other(nullptr);
    TGLCamera* target = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
    other.SetObject(target);
    TStringStream in(changed);
    other.LoadState(in);
    EXPECT_TRUE(other.UseVirtualUp());
    EXPECT_TRUE(other.AngleLock());
    EXPECT_EQ(other.MaxAngle(), 80);
    EXPECT_EQ(other.MinAngle(), -45);
    EXPECT_EQ(other.CurrentHAngle(), 90);
    // The position went to the object of the loading navigator, not to the camera that was saved.
    ExpectVector(target->Position(), 1, 2, 3);
}

TEST_F(Navigator, ShortStateRaisesAndChangesNothing)
{
    std::string shortState = Bytes(cState);
    // 53 bytes are left, so just the last angle is incomplete. The other fields could be read, yet
    // none may be applied before the whole record has arrived.
    shortState.pop_back();
    TStringStream in(shortState);
    EXPECT_THROW(navigator->LoadState(in), EReadError);
    EXPECT_FALSE(navigator->UseVirtualUp());
    EXPECT_EQ(navigator->MaxAngle(), 0);
    ExpectVector(camera->Position(), 0, 0, 0);
}

TEST_F(Navigator, StateRoundTripsAndWithoutAnObjectCarriesOnlyFlagsAndAngles)
{
    camera->Position()->SetPoint(4, 5, 6);
    navigator->SetAngleLock(true);
    navigator->SetMaxAngle(60);
    navigator->TurnHorizontal(25);
    navigator->TurnVertical(15);
    TStringStream saved;
    navigator->SaveState(saved);

    TGLCamera* copy = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
    TGLNavigator restored(nullptr);
    restored.SetObject(copy);
    // The same stream was just written, so it is rewound before loading.
    saved.SetPosition(0);
    restored.LoadState(saved);
    // Exact equality holds because the angles travel as raw float bits, with no conversion to
    // text.
    EXPECT_EQ(restored.CurrentHAngle(), navigator->CurrentHAngle());
    EXPECT_EQ(restored.CurrentVAngle(), navigator->CurrentVAngle());
    EXPECT_TRUE(restored.AngleLock());
    // Goes through the three coordinate getters by member pointer, so that both cameras are
    // compared part by part with the same code.
    for (auto part : {&TGLBaseSceneObject::Position, &TGLBaseSceneObject::Direction, &TGLBaseSceneObject::Up})
        ExpectVector((copy->*part)(), (camera->*part)()->X(), (camera->*part)()->Y(), (camera->*part)()->Z());

    TGLNavigator bare(nullptr);
    TStringStream bareSaved;
    bare.SaveState(bareSaved);
    // With no object to describe, the three vectors are written as zeros, which keeps the flags
    // and angles at their usual offsets.
    EXPECT_EQ(bareSaved.DataString().substr(0, 36), std::string(36, '\0'));
    saved.SetPosition(0);
    // Loading without an object still has to read past the 36 vector bytes, or the flags and
    // angles would come from the wrong place.
    bare.LoadState(saved);
    EXPECT_EQ(bare.MaxAngle(), 60);
    EXPECT_EQ(bare.CurrentHAngle(), navigator->CurrentHAngle());
}

// ---- Smooth navigator ----

class SmoothNavigator : public Navigator {
protected:
    void SetUp() override
    {
        Navigator::SetUp();
        // A second navigator on the same camera as the inherited one. The tests that use it
        // compare the angles it keeps itself.
        smooth = std::make_unique<TGLSmoothNavigator>(nullptr);
        smooth->SetObject(camera);
    }
    void TearDown() override
    {
        // Freed before the base class takes down the scene and the camera with it.
        smooth.reset();
        Navigator::TearDown();
    }
    std::unique_ptr<TGLSmoothNavigator> smooth;
};

TEST_F(SmoothNavigator, MovementStepsInWholeStepsAndSharesTheForwardLag)
{
    smooth->MoveForward(true, false, 0.0035f);
    // Three steps of 0.001 s; the last 0.0005 s is dropped. The lag: (dt * 200 + last * 200) / 201.
    const double s1 = 0.2 / 201, s2 = (0.2 + s1 * 200) / 201, s3 = (0.2 + s2 * 200) / 201;
    ExpectVector(camera->Position(), 0, 0, float(s1 + s2 + s3), 1e-6f);

    // Without a key the same lag glides on, and FlyForward uses it too.
    const float before = camera->Position()->Z();
    smooth->FlyForward(false, false, 0.0015f);
    // One whole step fits into 0.0015 s. Its input is zero, so the lag formula leaves the last
    // step times 200 / 201.
    EXPECT_NEAR(camera->Position()->Z() - before, s3 * 200 / 201, 1e-6);

    // Accelerated backwards: the input is -200 x 7; a sum not beyond 0.001 moves nothing.
    TGLSmoothNavigator strafer(nullptr);
    TGLCamera* other = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
    strafer.SetObject(other);
    strafer.StrafeVertical(false, true, 0.0015f, true);
    // 0.001 x 200 x 7 = 1.4 is the accelerated input, divided by 201 for the first step and
    // negative for the backward key.
    ExpectVector(other->Position(), 0, -1.4f / 201, 0, 1e-6f);
    strafer.StrafeHorizontal(true, false, 0.0015f);
    // A first step without acceleration is 0.2 / 201, about 0.000995. That is just under the 0.001
    // threshold, so the position stays as it was.
    ExpectVector(other->Position(), 0, -1.4f / 201, 0, 1e-6f);
}

TEST_F(SmoothNavigator, TurnsFeedEachStepBackAndClampAtTheTurnLimit)
{
    // Small: each step is (dt * w + last * 150) / 151 with w the previous step.
    smooth->TurnHorizontal(10, 0.0035f);
    // The first step is 0.001 x 10 x speed 50 = 0.5, divided by 151. From then on the step itself
    // takes the place of the input.
    const double a1 = 0.5 / 151, a2 = (0.001 * a1 + a1 * 150) / 151, a3 = (0.001 * a2 + a2 * 150) / 151;
    // The horizontal angle runs against the turn, so the small sum is taken from 360.
    EXPECT_NEAR(smooth->CurrentHAngle(), 360 - (a1 + a2 + a3), 1e-4);

    // Large: the first step is clamped to 0.5 and the next ones follow the clamped value, not the input.
    smooth->TurnVertical(100000, 0.0035f);
    // Unclamped, the first step would be 0.001 x 100000 x 50 / 151, about 33 degrees.
    const double b1 = 0.5, b2 = (0.001 * b1 + b1 * 150) / 151, b3 = (0.001 * b2 + b2 * 150) / 151;
    EXPECT_NEAR(smooth->CurrentVAngle(), b1 + b2 + b3, 1e-4);
}

TEST_F(SmoothNavigator, ZoomScalesTheDistanceToThePoint)
{
    // With inertia 0 the previous step has no weight, so the result of a single step can be
    // predicted directly.
    smooth->AdjustDistanceParams()->SetInertia(0);
    struct Case {
        float ratio;
        float z;
    };
    // With no lag one step gives a total of ratio x Speed: 1 halves, -1 doubles, 0.00005 does nothing.
    for (const Case& c : {Case{200, 5}, Case{-200, 20}, Case{0.01f, 10}}) {
        camera->Position()->SetPoint(0, 0, 10);
        // 0.0015 s allows one step. 200 x 0.005 = 1 halves the distance from 10 to 5, and -200
        // doubles it to 20.
        smooth->AdjustDistanceToPoint(VectorMake(0, 0, 0, 1), c.ratio, 0.0015f);
        ExpectVector(camera->Position(), 0, 0, c.z, 1e-3f);
    }

    // Towards the target, with the camera in a moved parent frame.
    TGLDummyCube* target = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(scene->Objects());
    target->Position()->SetPoint(0, 0, 4);
    // Zooming to the target requires one; a missing target is an assertion failure here, not a
    // silent return.
    EXPECT_THROW(smooth->AdjustDistanceToTarget(200, 0.0015f), EAssertionFailed);
    smooth->MoveAroundParams()->SetTargetObject(target);
    TGLDummyCube* rig = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(scene->Objects());
    rig->Position()->SetPoint(0, 0, 2);
    // The camera is moved under the rig first and positioned afterwards, so the 10 counts from the
    // rig at 2 and gives 12 in the world.
    camera->MoveTo(rig);
    camera->Position()->SetPoint(0, 0, 10);
    smooth->AdjustDistanceToTarget(200, 0.0015f);
    // From 12 to the target at 4, halved: 8 in the world, 6 in the rig's frame.
    ExpectVector(camera->Position(), 0, 0, 6, 1e-3f);
}

TEST_F(SmoothNavigator, OrbitClampsItsStepsAndMovesAroundTheObject)
{
    TGLDummyCube* centre = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(scene->Objects());
    camera->Position()->SetPoint(0, 0, 10);
    smooth->MoveObjectAround(centre, 0, 1000, 0.0025f);
    // Turn input 500000 -> first step clamped to 1.5 degrees; the second (0.001 x 1.5 + 1.5 x 65) / 66.
    const double t1 = 1.5, t2 = (0.001 * t1 + t1 * 65) / 66;
    const float turned = DegToRad(float(t1 + t2));
    // The pitch input is 0, so the camera stays on a level circle of radius 10 around the object
    // at the origin.
    EXPECT_NEAR(camera->Position()->Z(), 10 * std::cos(turned), 1e-3);
    // The absolute value leaves open to which side the camera goes.
    EXPECT_NEAR(std::fabs(camera->Position()->X()), 10 * std::sin(turned), 1e-3);
}

TEST_F(SmoothNavigator, ScalingDividesAndMultipliesEachParameterAsItsClassSays)
{
    smooth->AutoScaleParameters(800);
    // The step length is halved from 0.001, which corresponds to a scaling factor of 2 for the
    // parameters below.
    EXPECT_FLOAT_EQ(smooth->MaxExpectedDeltaTime(), 0.0005f);
    const TGLNavigatorInertiaParameters* i = smooth->InertiaParams();
    const TGLNavigatorMoveAroundParameters* m = smooth->MoveAroundParams();
    const TGLNavigatorAdjustDistanceParameters* a = smooth->AdjustDistanceParams();
    // With a factor of 2 the inertias drop to a quarter (150 to 37.5), the angle limits to half
    // (0.5 to 0.25) and the turn speeds double (50 to 100), while the movement speed, the
    // acceleration and the zoom speed stay. The order of the pairs matters for reading a failure,
    // which prints the index.
    const std::vector<std::pair<float, float>> scaled = {
        {i->TurnInertia(), 37.5f}, {i->MovementInertia(), 50}, {i->TurnMaxAngle(), 0.25f},
        {i->TurnSpeed(), 100},     {i->MovementSpeed(), 200},  {i->MovementAcceleration(), 7},
        {m->Inertia(), 16.25f},    {m->MaxAngle(), 0.75f},     {m->PitchSpeed(), 1000},
        {m->TurnSpeed(), 1000},    {a->Inertia(), 25},         {a->ImpulseSpeed(), 0.01f},
        {a->Speed(), 0.005f},
    };
    for (size_t k = 0; k < scaled.size(); ++k)
        EXPECT_FLOAT_EQ(scaled[k].first, scaled[k].second) << k;

    // 50 is below 0.1 / 0.0005: halved twice back below the original rate.
    smooth->AutoScaleParameters(50);
    EXPECT_FLOAT_EQ(smooth->MaxExpectedDeltaTime(), 0.001f);
    // The bound is now 0.1 / 0.001 = 100, and 50 is still below it, so the step doubles once more.
    smooth->AutoScaleParameters(50);
    EXPECT_FLOAT_EQ(smooth->MaxExpectedDeltaTime(), 0.002f);
    smooth->AutoScaleParametersUp(50);
    smooth->AutoScaleParametersUp(300);
    // Neither 50 nor 300 is high enough to shorten a step of 0.002, and this method does not
    // lengthen it for the low rate.
    EXPECT_FLOAT_EQ(smooth->MaxExpectedDeltaTime(), 0.002f);
    smooth->AutoScaleParametersUp(400);
    // 400 is high enough, and the step is halved.
    EXPECT_FLOAT_EQ(smooth->MaxExpectedDeltaTime(), 0.001f);

    // 0 and infinity are refused before anything changes; AutoScaleMult 0 reaches infinity.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity()})
        EXPECT_THROW(smooth->ScaleParameters(bad), EAssertionFailed) << bad;
    smooth->GeneralParams()->SetAutoScaleMult(0);
    EXPECT_THROW(smooth->AutoScaleParameters(1), EAssertionFailed);
    // The step length and the turn speed below are those from before the refused calls, so nothing
    // was scaled halfway.
    EXPECT_FLOAT_EQ(smooth->MaxExpectedDeltaTime(), 0.001f);
    EXPECT_FLOAT_EQ(i->TurnSpeed(), 50);

    smooth->AdjustDistanceParams()->AddImpulse(100);
    // The impulse feeds the zoom's lag: 100 x 0.005 / 100 x 0.02 = 0.0001 per step, carried on by inertia.
    camera->Position()->SetPoint(0, 0, 10);
    smooth->AdjustDistanceParams()->SetInertia(0);
    // The ratio is 0, which leaves the impulse as the only new input to this zoom.
    smooth->AdjustDistanceToPoint(VectorMake(0, 0, 0, 1), 0, 0.0015f);
    ExpectVector(camera->Position(), 0, 0, 10, 1e-4f);
}

TEST_F(SmoothNavigator, AStepThatCannotUseTheTimeUpDoesNothing)
{
    // A zero step length comes in through the stored form here, so the navigator has to cope with
    // what it reads as well as with what is set in code.
    const std::string text = "object Nav: TGLSmoothNavigator\r\n  MaxExpectedDeltaTime = 0\r\nend\r\n";
    TStringStream textStream(text);
    TMemoryStream binary;
    ObjectTextToBinary(textStream, binary);
    binary.SetPosition(0);
    TGLSmoothNavigator read(nullptr);
    // Set to something else first, so that the 0 checked below must have come from the stream.
    read.SetMaxExpectedDeltaTime(0.5f);
    ReadComponentFromStream(binary, &read);
    EXPECT_EQ(read.MaxExpectedDeltaTime(), 0);
    read.SetObject(camera);
    // Step lengths with which the walk through the time cannot proceed: 0 takes nothing off it, a
    // negative one adds to it, NaN fails comparisons and an infinite one is longer than the time
    // itself.
    for (float dt : {0.0f, -0.001f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        read.SetMaxExpectedDeltaTime(dt);
        read.MoveForward(true, false, 1);
        read.TurnHorizontal(10, 1);
        read.TurnVertical(10, 1);
        read.MoveObjectAround(camera, 1, 1, 1);
        // The point lies 5 units away from the camera, so a zoom that did run would show in the
        // position.
        read.AdjustDistanceToPoint(VectorMake(0, 0, 5, 1), 10, 1);
    }
    ExpectVector(camera->Position(), 0, 0, 0);
    EXPECT_EQ(read.CurrentHAngle(), 0);
}

TEST_F(SmoothNavigator, ATimeTooLongForItsStepsReturnsInsteadOfHanging)
{
    // 1e6 s less one 0.001 s step is 1e6 s again in single precision; an infinite time never shrinks.
    for (float dt : {1e6f, std::numeric_limits<float>::infinity()}) {
        smooth->MoveForward(true, false, dt);
        smooth->StrafeHorizontal(true, false, dt);
        smooth->TurnHorizontal(10, dt);
        smooth->TurnVertical(10, dt);
        smooth->MoveObjectAround(camera, 1, 1, dt);
        smooth->AdjustDistanceToPoint(VectorMake(0, 0, 5, 1), 10, dt);
    }
    // The calls return without applying a part of the movement or turn, so position and angles are
    // still zero.
    ExpectVector(camera->Position(), 0, 0, 0);
    EXPECT_EQ(smooth->CurrentHAngle(), 0);
    EXPECT_EQ(smooth->CurrentVAngle(), 0);
    // A long time whose steps still show is walked as before.
    smooth->MoveForward(true, false, 2);
    // Two seconds are about 2,000 steps of 0.001 s, which shows that the guard does not simply
    // refuse long times.
    EXPECT_GT(camera->Position()->Z(), 0.1f);
}

TEST_F(SmoothNavigator, StoresOnlyParametersMovedFromTheirConstructionValues)
{
    smooth->SetName("Nav");
    // Cleared so that the text holds nothing about a moving object and the search can concentrate
    // on the parameters.
    smooth->SetObject(nullptr);
    const std::string plain = AsText(smooth.get());
    for (const char* name : {"MaxExpectedDeltaTime", "Inertia", "Speed", "Angle", "AutoScale"})
        EXPECT_EQ(plain.find(name), std::string::npos) << name << " in\n" << plain;

    // This value and the turn speed of 50.0005 differ slightly from the construction values 0.001
    // and 50. They count as unchanged and must be missing from the text.
    smooth->SetMaxExpectedDeltaTime(0.00105f);
    smooth->InertiaParams()->SetTurnSpeed(50.0005f);
    // A difference of 0.0002 is enough for this property to be stored.
    smooth->AdjustDistanceParams()->SetSpeed(0.0052f);
    smooth->MoveAroundParams()->SetMaxAngle(2);
    smooth->GeneralParams()->SetAutoScaleMult(3);
    const std::string text = AsText(smooth.get());
    // The parameters belong to nested objects, so they appear with a dotted path.
    for (const char* line :
         {"AdjustDistanceParams.Speed = 0.0052", "MoveAroundParams.MaxAngle = 2", "GeneralParams.AutoScaleMult = 3"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    for (const char* name : {"MaxExpectedDeltaTime", "TurnSpeed"})
        EXPECT_EQ(text.find(name), std::string::npos) << name << " in\n" << text;

    // Read back into a fresh navigator.
    TMemoryStream binary;
    WriteComponentToStream(binary, smooth.get());
    binary.SetPosition(0);
    TGLSmoothNavigator copy(nullptr);
    ReadComponentFromStream(binary, &copy);
    EXPECT_FLOAT_EQ(copy.AdjustDistanceParams()->Speed(), 0.0052f);
    EXPECT_FLOAT_EQ(copy.MoveAroundParams()->MaxAngle(), 2);
    EXPECT_FLOAT_EQ(copy.GeneralParams()->AutoScaleMult(), 3);
}

TEST_F(SmoothNavigator, AdoptsACamerasTargetAndForgetsAFreedOne)
{
    TGLDummyCube* target = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(scene->Objects());
    TGLDummyCube* rig = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(scene->Objects());
    // Created before the camera, so the rig's first child is not a camera and the search has to go
    // past it.
    TGLDummyCube* plain = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(rig);
    TGLCamera* mounted = TGLBaseSceneObject::CreateAsChild<TGLCamera>(rig);
    mounted->SetTargetObject(target);
    (void)plain;

    // Directly from a camera, and through the first camera among a dummy's children.
    camera->SetTargetObject(target);
    for (TGLBaseSceneObject* object :
         {static_cast<TGLBaseSceneObject*>(camera), static_cast<TGLBaseSceneObject*>(rig)}) {
        TGLSmoothNavigator n(nullptr);
        n.SetObject(object);
        EXPECT_EQ(n.MoveAroundParams()->TargetObject(), target);
    }
    // A target already set stays.
    TGLSmoothNavigator kept(nullptr);
    // Set before the object is assigned, so SetObject finds a target in place and must not replace
    // it with the camera's.
    kept.MoveAroundParams()->SetTargetObject(rig);
    kept.SetObject(camera);
    EXPECT_EQ(kept.MoveAroundParams()->TargetObject(), rig);

    // A target that was also the moving object still clears when it goes.
    TGLSmoothNavigator shared(nullptr);
    TGLDummyCube* both = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(scene->Objects());
    shared.SetObject(both);
    // One object is now both the moving object and the target. Replacing it as the moving object
    // must not end the watch that clears the target when it is freed.
    shared.MoveAroundParams()->SetTargetObject(both);
    shared.SetObject(camera);
    delete both;
    EXPECT_EQ(shared.MoveAroundParams()->TargetObject(), nullptr);

    // The fixture assigned the camera before it had a target. Taking the camera away and assigning
    // it again gives the navigator a new chance to adopt the target.
    smooth->SetObject(nullptr);
    smooth->SetObject(camera);
    EXPECT_EQ(smooth->MoveAroundParams()->TargetObject(), target);
    // Both cameras let go of the target before it is deleted, which leaves the navigator as the
    // one that has to notice.
    mounted->SetTargetObject(nullptr);
    camera->SetTargetObject(nullptr);
    delete target;
    EXPECT_EQ(smooth->MoveAroundParams()->TargetObject(), nullptr);
    // Orbiting without a target has to return quietly, unlike AdjustDistanceToTarget, which
    // asserts.
    smooth->MoveAroundTarget(1, 1, 1);
}

// ---- Mouse look ----

// An 800 x 600 screen whose cursor records what is done to it.
class TRecordingCursor : public TGLPlatformServices {
public:
    int32_t ScreenWidth() override { return 800; }
    int32_t ScreenHeight() override { return 600; }
    void ShowMouseCursor(bool show) override { shows.push_back(show); }
    // Records the move and also carries it out, so that a later GetMouseCursorPos reports the new
    // place as a real cursor would.
    void SetMouseCursorPos(int32_t x, int32_t y) override
    {
        moves.push_back(TGLPoint{x, y});
        cursor = TGLPoint{x, y};
    }
    TGLPoint GetMouseCursorPos() override { return cursor; }

    // Starts away from the centre of the screen at (400, 300), so a move to the centre is a real
    // change.
    TGLPoint cursor{10, 20};
    std::vector<bool> shows;
    std::vector<TGLPoint> moves;
};

class MouseLook : public Navigator {
protected:
    void SetUp() override
    {
        Navigator::SetUp();
        // Installed before the tests build their interfaces, since the smooth one takes its
        // starting position from the screen size on construction.
        SetGLPlatformServices(&services);
    }
    void TearDown() override
    {
        // The smooth navigators are freed while their camera exists, and the services are
        // unregistered before the member they point to is destroyed.
        navigators.clear();
        SetGLPlatformServices(nullptr);
        Navigator::TearDown();
    }
    // A smooth navigator of the camera, freed by the test.
    TGLSmoothNavigator* smoothOf()
    {
        navigators.push_back(std::make_unique<TGLSmoothNavigator>(nullptr));
        navigators.back()->SetObject(camera);
        return navigators.back().get();
    }
    TRecordingCursor services;
    std::vector<std::unique_ptr<TGLSmoothNavigator>> navigators;
};

TEST_F(MouseLook, TurnsByTheCursorOffsetAndReturnsTheCursorOnlyWhenItMoved)
{
    for (bool invert : {false, true}) {
        // The recording cursor is shared by both rounds, so the records are emptied for the counts
        // below to start from zero.
        services.shows.clear();
        services.moves.clear();
        // Held by pointer so that it can be freed in the middle of the round while mouse look is
        // still on.
        auto ui = std::make_unique<TGLUserInterface>(nullptr);
        TGLNavigator turned(nullptr);
        turned.SetObject(camera);
        ui->SetGLNavigator(&turned);
        ui->SetMouseSpeed(2);
        ui->SetInvertMouse(invert);
        EXPECT_FALSE(ui->MouseLook());

        ui->SetMouseLookActive(true);
        EXPECT_TRUE(ui->IsMouseLookOn());
        ASSERT_EQ(services.moves.size(), 1u);
        // Activating moves the cursor to the middle of the 800 x 600 screen, from which offsets
        // are then measured, and hides it.
        EXPECT_EQ(services.moves[0], (TGLPoint{400, 300}));
        EXPECT_EQ(services.shows, std::vector<bool>{false});

        // Nothing read yet: no turn and the cursor stays.
        services.cursor = TGLPoint{410, 295};
        EXPECT_FALSE(ui->MouseLook());
        EXPECT_EQ(services.moves.size(), 1u);

        // Reads the cursor position into the interface; MouseLook turns by the position read here,
        // not by the current one.
        ui->MouseUpdate();
        EXPECT_TRUE(ui->MouseLook());
        // 10 pixels at speed 2 make a turn of 0.2 degrees, so one pixel counts 0.01 at speed 1.
        // The angle runs against the turn.
        EXPECT_NEAR(turned.CurrentHAngle(), 360 - 0.2f, 1e-4);
        // 5 pixels up at speed 2 make 0.1 degrees upwards; inverting the mouse changes the sign of
        // this vertical turn but not of the horizontal one.
        EXPECT_NEAR(turned.CurrentVAngle(), invert ? -0.1f : 0.1f, 1e-5);
        ASSERT_EQ(services.moves.size(), 2u);
        // Returned to the centre after the turn, so that the same offset is not applied again.
        EXPECT_EQ(services.moves[1], (TGLPoint{400, 300}));

        // Freed while active: the cursor comes back.
        ui.reset();
        EXPECT_EQ(services.shows, (std::vector<bool>{false, true}));
    }
}

TEST_F(MouseLook, VerticalTurnsGoToTheVerticalNavigatorWhenThereIsOne)
{
    TGLUserInterface ui(nullptr);
    auto vertical = std::make_unique<TGLNavigator>(nullptr);
    vertical->SetObject(camera);
    ui.SetGLNavigator(navigator.get());
    ui.SetGLVertNavigator(vertical.get());
    ui.TurnVertical(3);
    EXPECT_EQ(vertical->CurrentVAngle(), 3);
    // The vertical navigator takes the turn instead of the main one, not in addition to it.
    EXPECT_EQ(navigator->CurrentVAngle(), 0);
    // Freeing the vertical navigator clears the reference, and the next vertical turn falls back
    // to the main one.
    vertical.reset();
    EXPECT_EQ(ui.GLVertNavigator(), nullptr);
    ui.TurnVertical(3);
    EXPECT_EQ(navigator->CurrentVAngle(), 3);
    // Two toggles switch mouse look on and off again, which hides the cursor and then shows it.
    ui.MouseLookActiveToggle();
    ui.MouseLookActiveToggle();
    EXPECT_EQ(services.shows, (std::vector<bool>{false, true}));
}

TEST_F(MouseLook, SmoothInterfaceRemembersTheCursorAndTurnsItsNavigator)
{
    TGLSmoothUserInterface ui(nullptr);
    // Before the first activation the remembered position is the centre of the screen, half of 800
    // and of 600.
    EXPECT_EQ(ui.OriginalMousePos()->X(), 400);
    EXPECT_EQ(ui.OriginalMousePos()->Y(), 300);
    ui.SetSmoothNavigator(smoothOf());
    // The cursor is placed off-centre before activation; the interface must remember this place in
    // exchange for the centre.
    services.cursor = TGLPoint{123, 45};
    ui.SetMouseLookActive(true);
    EXPECT_EQ(ui.OriginalMousePos()->X(), 123);
    EXPECT_EQ(ui.OriginalMousePos()->Y(), 45);
    EXPECT_EQ(services.shows, std::vector<bool>{false});

    services.cursor = TGLPoint{133, 45};
    EXPECT_TRUE(ui.MouseLook(0.0025f));
    // A cursor moved 10 pixels to the right turns right, so the angle drops from 0 and wraps to
    // just below 360.
    EXPECT_GT(ui.SmoothNavigator()->CurrentHAngle(), 300);
    // The cursor goes back to where it was at activation, not to the centre as with the plain
    // interface.
    EXPECT_EQ(services.moves.back(), (TGLPoint{123, 45}));
    // The point equals the remembered position, so there is no offset and no turn.
    EXPECT_FALSE(ui.MouseLook(TGLPoint{123, 45}, 0.0025f));

    // The form of MouseLook that takes just a time reads the cursor itself and therefore needs
    // this setting on.
    ui.SetAutoUpdateMouse(false);
    // Caught by hand because the message is checked as well; rfind with position 0 tests whether
    // the message begins with the given text.
    try {
        ui.MouseLook(0.001f);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message().rfind("AutoUpdateMouse must be True to use this function", 0), 0u) << e.Message();
    }
    ui.SetMouseLookActive(false);
    EXPECT_EQ(services.shows, std::vector<bool>{false}) << "without AutoUpdateMouse the cursor is left alone";
}

TEST_F(MouseLook, FreeingTheVerticalNavigatorKeepsTheSmoothNavigator)
{
    TGLSmoothUserInterface ui(nullptr);
    auto vertical = std::make_unique<TGLSmoothNavigator>(nullptr);
    ui.SetSmoothNavigator(smoothOf());
    // Both references are of the same class, so the notice of a freed navigator has to be matched
    // to the right one.
    ui.SetSmoothVertNavigator(vertical.get());
    vertical.reset();
    EXPECT_EQ(ui.SmoothVertNavigator(), nullptr);
    EXPECT_EQ(ui.SmoothNavigator(), navigators.back().get());
    // The vertical turn prefers SmoothNavigator.
    ui.TurnVertical(10, 0.0035f);
    EXPECT_GT(ui.SmoothNavigator()->CurrentVAngle(), 0);
    // Frees the remaining navigator. The two turns at the end then have nothing to act on and must
    // simply return.
    navigators.clear();
    EXPECT_EQ(ui.SmoothNavigator(), nullptr);
    ui.TurnVertical(10, 0.0035f);
    ui.TurnHorizontal(10, 0.0035f);
}

} // namespace
} // namespace vx
