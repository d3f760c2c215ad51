// The engine's world items: forces, floors and joints, stepped with the engine and stored with it.
#include "PhysicsTestSupport.h"

#include "engine/objects/GLObjects.h"
#include "engine/scene/GLCadencer.h"
#include "physics/XBJoints.h"
#include "physics/XPhysicsEngine.h"
#include "physics/XPhysicsWorldForces.h"
#include "physics/XPhysicsWorldHeightMaps.h"
#include "physics/XPhysicsWorldJoints.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

TProgressTimes Tick(double delta = 1.0 / 60)
{
    return TProgressTimes{delta, delta};
}

std::unique_ptr<TGLCube> Cube(float z, TXPhysicsEngine* engine, const char* name = nullptr)
{
    auto cube = std::make_unique<TGLCube>(nullptr);
    if (name)
        cube->SetName(name);
    cube->Position()->SetPoint(0, 0, z);
    GetOrCreatePhysicsBehaviour(cube.get())->SetEngine(engine);
    return cube;
}

template <class T> T* Add(TXCollection* list)
{
    return TXCollectionItem::Create<T>(list);
}

TEST(XPhysicsWorldItems, AFloorItemCarriesACubeAtItsHeight)
{
    TXPhysicsEngine engine(nullptr);
    engine.SetActive(true);
    auto* floor = Add<TWorldFloorAtZAxis>(engine.WorldHeightMaps());
    EXPECT_EQ(floor->Name(), "World Floor At Z Axis");
    floor->SetPosition(2);
    EXPECT_FALSE(floor->Initialized());
    floor->SetEngine(&engine);
    ASSERT_TRUE(floor->Initialized());
    ASSERT_EQ(engine.Physics()->HeightMaps.Count(), 1);
    THeightMap* map = floor->HeightMap();
    // The map keeps its own frictions until a setter copies the item's.
    EXPECT_EQ(map->FrictionStatic, 0.5f);
    floor->SetFrictionStatic(0.75f);
    EXPECT_EQ(map->FrictionStatic, 0.75f);
    floor->SetFrictionStatic(0.5f);

    std::unique_ptr<TGLCube> cube = Cube(4, &engine);
    cube->Position()->SetPoint(30, -40, 4); // far from the origin
    for (int i = 0; i < 300; ++i)
        engine.DoProgress(Tick());
    EXPECT_NEAR(cube->Position()->Z(), 2.5f, 0.02f);

    floor->SetEngine(nullptr);
    EXPECT_EQ(engine.Physics()->HeightMaps.Count(), 0);
    EXPECT_EQ(floor->HeightMap(), nullptr);
}

TEST(XPhysicsWorldItems, ACadencerSteppedByHandProgressesTheEngine)
{
    TGLCadencer cadencer(nullptr);
    cadencer.SetMode(cmManual);
    cadencer.SetTimeReference(cmExternal);
    cadencer.Reset();
    TXPhysicsEngine engine(nullptr);
    engine.SetCadencer(&cadencer);
    engine.SetActive(true);
    auto* floor = Add<TWorldFloorAtZAxis>(engine.WorldHeightMaps());
    floor->SetPosition(2);
    floor->SetEngine(&engine);
    std::unique_ptr<TGLCube> cube = Cube(4, &engine);
    for (int i = 1; i <= 300; ++i) {
        cadencer.SetCurrentTime(i / 60.0);
        cadencer.Progress();
    }
    EXPECT_NEAR(cube->Position()->Z(), 2.5f, 0.02f);
    EXPECT_NEAR(engine.Physics()->TotalTime, 5, 0.01f);
}

TEST(XPhysicsWorldItems, ASimpleForceActsInTheFirstSubStepOnly)
{
    auto fall = [](bool withForce) {
        TXPhysicsEngine engine(nullptr);
        engine.SetActive(true);
        // A body held still by the force would freeze at once (DeActivationTime 0) and skip the second sub-step.
        engine.SetAllowFreezing(false);
        if (withForce)
            Add<TWorldSimpleForce>(engine.WorldForces())->ForceFactor()->SetVector(0, 0, 9.81f);
        std::unique_ptr<TGLCube> cube = Cube(10, &engine);
        GetPhysicsBehaviour(cube.get())->SetMass(3); // the force scales with the mass
        engine.DoProgress(Tick(1.0 / 60));           // two sub-steps of 1/120 s
        return GetPhysicsBehaviour(cube.get())->Body()->LinearVelocity[2];
    };
    EXPECT_NEAR(fall(false), -9.81f * 2 / 120, 1e-4f);
    EXPECT_NEAR(fall(true), -9.81f / 120, 1e-4f);
}

TEST(XPhysicsWorldItems, AFixedPointHoldsItsCube)
{
    TXPhysicsEngine engine(nullptr);
    engine.SetActive(true);
    std::unique_ptr<TGLCube> cube = Cube(5, &engine, "Held");
    auto* joint = Add<TWorldJointFixedPoint>(engine.WorldJoints());
    joint->WorldPosition()->SetVector(0, 0, 5);
    joint->SetEngine(&engine);
    EXPECT_FALSE(joint->Initialized()); // no object yet
    joint->SetObject1(cube.get());
    for (int i = 0; i < 120; ++i)
        engine.DoProgress(Tick());
    EXPECT_TRUE(joint->Initialized());
    EXPECT_NEAR(cube->Position()->Z(), 5, 0.05f);

    // A change of the coordinates themselves finalises; the next step builds the joint again.
    joint->WorldPosition()->SetVector(0, 0, 6);
    EXPECT_FALSE(joint->Initialized());
    EXPECT_EQ(joint->Joint(), nullptr);
    engine.DoProgress(Tick());
    EXPECT_TRUE(joint->Initialized());
}

TEST(XPhysicsWorldItems, AHingeWithItsZeroAxisStaysFinite)
{
    TXPhysicsEngine engine(nullptr);
    engine.SetActive(true);
    std::unique_ptr<TGLCube> a = Cube(5, &engine);
    std::unique_ptr<TGLCube> b = Cube(6.5f, &engine);
    auto* hinge = Add<TWorldJointHinge>(engine.WorldJoints());
    hinge->SetEngine(&engine);
    hinge->SetObject1(a.get());
    hinge->SetObject2(b.get());
    for (int i = 0; i < 60; ++i)
        engine.DoProgress(Tick());
    ASSERT_TRUE(hinge->Initialized());
    EXPECT_TRUE(physicstest::Finite(a->Position()->AsAffineVector()));
    EXPECT_TRUE(physicstest::Finite(b->Position()->AsAffineVector()));
    hinge->HingeAxis()->SetVector(0, 2, 0);
    EXPECT_EQ(static_cast<THinge_joint*>(hinge->Joint())->Axis, (TAffineVector{0, 2, 0}));
    hinge->SetDamping(3);
    EXPECT_EQ(static_cast<THinge_joint*>(hinge->Joint())->Damping, 3.0f);
}

TEST(XPhysicsWorldItems, JointsLetGoOfObjectsAndEnginesThatGo)
{
    TXPhysicsEngine engine(nullptr);
    engine.SetActive(true);
    TGLCube plain(nullptr);
    auto* joint = Add<TWorldJointFixedPoint>(engine.WorldJoints());
    joint->SetEngine(&engine);
    joint->SetObject1(&plain); // no physics behaviour: refused
    EXPECT_EQ(joint->Object1(), nullptr);

    // The object freed.
    std::unique_ptr<TGLCube> cube = Cube(5, &engine);
    joint->SetObject1(cube.get());
    engine.DoProgress(Tick());
    ASSERT_TRUE(joint->Initialized());
    cube.reset();
    EXPECT_EQ(joint->Object1(), nullptr);
    EXPECT_EQ(joint->Joint(), nullptr);
    EXPECT_EQ(engine.Physics()->JointElements.Count(), 0);
    engine.DoProgress(Tick());

    // Only its behaviour freed, then only its body (the behaviour detached).
    cube = Cube(5, &engine);
    joint->SetObject1(cube.get());
    engine.DoProgress(Tick());
    delete GetPhysicsBehaviour(cube.get());
    EXPECT_EQ(joint->Object1(), nullptr);
    engine.DoProgress(Tick());
    GetOrCreatePhysicsBehaviour(cube.get())->SetEngine(&engine);
    joint->SetObject1(cube.get());
    engine.DoProgress(Tick());
    GetPhysicsBehaviour(cube.get())->SetEngine(nullptr);
    engine.DoProgress(Tick());
    EXPECT_FALSE(joint->Initialized());
    EXPECT_EQ(engine.Physics()->JointElements.Count(), 0);

    // Items of one engine that name another drop it when it goes.
    auto other = std::make_unique<TXPhysicsEngine>(nullptr);
    auto* floor = Add<TWorldFloorAtZAxis>(engine.WorldHeightMaps());
    floor->SetEngine(other.get());
    joint->SetEngine(other.get());
    other.reset();
    EXPECT_EQ(floor->Engine(), nullptr);
    EXPECT_FALSE(floor->Initialized());
    EXPECT_EQ(joint->Engine(), nullptr);

    // An engine freed with a live joint on an object that stays: the object's behaviour forgets both.
    auto held = std::make_unique<TXPhysicsEngine>(nullptr);
    held->SetActive(true);
    std::unique_ptr<TGLCube> kept = Cube(5, held.get());
    auto* fixed = Add<TWorldJointFixedPoint>(held->WorldJoints());
    fixed->SetEngine(held.get());
    fixed->SetObject1(kept.get());
    held->DoProgress(Tick());
    ASSERT_TRUE(fixed->Initialized());
    held.reset();
    EXPECT_EQ(GetPhysicsBehaviour(kept.get())->Engine(), nullptr);
    EXPECT_EQ(GetPhysicsBehaviour(kept.get())->Body(), nullptr);
}

// A designing engine steps nothing, but a joint's Loaded and a floor's Initialize still put their parts into its
// world: moving the item to another engine must take them out of the first world, or the joint is later freed
// through a world that is gone and the floor's map stays behind, owned by nobody.
TEST(XPhysicsWorldItems, AnItemMovedOffADesigningEngineTakesItsPartsOutOfThatWorld)
{
    auto designing = std::make_unique<TXPhysicsEngine>(nullptr);
    designing->SetDesigning(true);
    TXPhysicsEngine running(nullptr);
    std::unique_ptr<TGLCube> cube = Cube(5, designing.get());
    ASSERT_NE(GetPhysicsBehaviour(cube.get())->Body(), nullptr);

    auto* joint = Add<TWorldJointFixedPoint>(running.WorldJoints());
    joint->SetEngine(designing.get());
    joint->SetObject1(cube.get());
    joint->Initialize();
    ASSERT_NE(joint->Joint(), nullptr);
    ASSERT_EQ(designing->Physics()->JointElements.Count(), 1);
    auto* floor = Add<TWorldFloorAtZAxis>(running.WorldHeightMaps());
    floor->SetEngine(designing.get());
    floor->Initialize();
    ASSERT_EQ(designing->Physics()->HeightMaps.Count(), 1);

    joint->SetEngine(&running);
    floor->SetEngine(&running);
    EXPECT_EQ(designing->Physics()->JointElements.Count(), 0);
    EXPECT_EQ(designing->Physics()->HeightMaps.Count(), 0);
    EXPECT_EQ(running.Physics()->HeightMaps.Count(), 1);
    // The joint may hold the cube in the running world now; the designing one goes first.
    cube.reset();
    designing.reset();
    running.DoProgress(Tick());
    EXPECT_EQ(running.Physics()->JointElements.Count(), 0);
}

// A hinge may name one object at both ends: letting go of one end must leave the other end told when the object
// goes, or the hinge keeps, steps and finally unlinks a freed behaviour.
TEST(XPhysicsWorldItems, AHingeOnOneObjectAtBothEndsHearsOfItAfterLettingGoOfOneEnd)
{
    TXPhysicsEngine engine(nullptr);
    engine.SetActive(true);
    auto* hinge = Add<TWorldJointHinge>(engine.WorldJoints());
    hinge->SetEngine(&engine);
    std::unique_ptr<TGLCube> cube = Cube(5, &engine);
    hinge->SetObject1(cube.get());
    hinge->SetObject2(cube.get());
    engine.DoProgress(Tick());
    hinge->SetObject1(nullptr);
    ASSERT_EQ(hinge->Object2(), cube.get());
    cube.reset();
    EXPECT_EQ(hinge->Object2(), nullptr);
    engine.DoProgress(Tick());
    EXPECT_FALSE(hinge->Initialized());
}

// An end let go of leaves the joint unable to initialise: its elements must leave the world then, not keep the
// body of the object let go of, which may be freed before the next step.
TEST(XPhysicsWorldItems, AJointWithAnEndLetGoOfLeavesTheWorld)
{
    TXPhysicsEngine engine(nullptr);
    engine.SetActive(true);
    std::unique_ptr<TGLCube> a = Cube(5, &engine), b = Cube(8, &engine), c = Cube(11, &engine);
    auto* hinge = Add<TWorldJointHinge>(engine.WorldJoints());
    hinge->SetEngine(&engine);
    hinge->SetObject1(a.get());
    hinge->SetObject2(b.get());
    auto* fixed = Add<TWorldJointFixedPoint>(engine.WorldJoints());
    fixed->SetEngine(&engine);
    fixed->SetObject1(c.get());
    engine.DoProgress(Tick());
    ASSERT_TRUE(hinge->Initialized());
    ASSERT_TRUE(fixed->Initialized());
    hinge->SetObject1(nullptr);
    fixed->SetObject1(nullptr);
    a.reset();
    c.reset();
    engine.DoProgress(Tick());
    EXPECT_EQ(hinge->Joint(), nullptr);
    EXPECT_EQ(fixed->Joint(), nullptr);
    EXPECT_EQ(engine.Physics()->JointElements.Count(), 0);
    EXPECT_EQ(engine.Physics()->Controllers.Count(), 0);
}

// Clearing an engine empties its world, also of the parts that items of other engines put there.
TEST(XPhysicsWorldItems, ClearingAnEngineTakesBackThePartsOfItemsOfOtherEngines)
{
    TXPhysicsEngine cleared(nullptr), other(nullptr);
    cleared.SetActive(true);
    std::unique_ptr<TGLCube> cube = Cube(5, &cleared);
    auto* floor = Add<TWorldFloorAtZAxis>(other.WorldHeightMaps());
    floor->SetEngine(&cleared);
    auto* joint = Add<TWorldJointFixedPoint>(other.WorldJoints());
    joint->SetEngine(&cleared);
    joint->SetObject1(cube.get());
    // The joint's own engine sets it up before each of its steps.
    joint->Initialize();
    ASSERT_TRUE(floor->Initialized());
    ASSERT_TRUE(joint->Initialized());
    ASSERT_EQ(cleared.Physics()->JointElements.Count(), 1);

    cleared.Clear();
    EXPECT_EQ(floor->Engine(), &cleared);
    EXPECT_FALSE(floor->Initialized());
    EXPECT_EQ(floor->HeightMap(), nullptr);
    EXPECT_EQ(joint->Joint(), nullptr);
    EXPECT_EQ(cleared.Physics()->HeightMaps.Count(), 0);
}

TEST(XPhysicsWorldItems, AnEngineWithItsItemsRoundTripsThroughAComponentStream)
{
    TMemoryStream binary;
    {
        TXPhysicsEngine engine(nullptr);
        engine.SetName("XPhysicsEngine1");
        engine.SetTimeScale(2);
        std::unique_ptr<TGLCube> a = Cube(5, &engine, "A");
        std::unique_ptr<TGLCube> b = Cube(7, &engine, "B");
        Add<TWorldSimpleForce>(engine.WorldForces())->ForceFactor()->SetVector(1, 2, 3);
        auto* floor = Add<TWorldFloorAtZAxis>(engine.WorldHeightMaps());
        floor->SetPosition(-1);
        floor->SetFrictionDynamic(0.25f);
        floor->SetEngine(&engine);
        auto* fixed = Add<TWorldJointFixedPoint>(engine.WorldJoints());
        fixed->SetEngine(&engine);
        fixed->SetObject1(a.get());
        fixed->PointOnBody()->SetVector(0.5f, 0, 0);
        auto* hinge = Add<TWorldJointHinge>(engine.WorldJoints());
        hinge->SetEngine(&engine);
        hinge->SetObject1(a.get());
        hinge->SetObject2(b.get());
        hinge->SetDamping(4);
        WriteComponentToStream(binary, &engine);
    }
    const std::string bytes(reinterpret_cast<const char*>(binary.Memory()), static_cast<size_t>(binary.Size()));
    for (const char* name : {"xWorldForces", "xWorldHeightMaps", "xWorldJoints"})
        EXPECT_NE(bytes.find(name), std::string::npos) << name;

    // The objects are there before the engine is read, as in a world's scene.
    TXPhysicsEngine copy(nullptr);
    TGLCube a(nullptr), b(nullptr);
    a.SetName("A");
    b.SetName("B");
    GetOrCreatePhysicsBehaviour(&a)->SetEngine(&copy);
    GetOrCreatePhysicsBehaviour(&b)->SetEngine(&copy);
    binary.SetPosition(0);
    ReadComponentFromStream(binary, &copy);
    EXPECT_EQ(copy.TimeScale(), 2.0f);
    ASSERT_EQ(copy.WorldForces()->Count(), 1);
    EXPECT_EQ(static_cast<TWorldSimpleForce*>(copy.WorldForces()->Force(0))->ForceFactor()->AsAffineVector(),
              (TAffineVector{1, 2, 3}));
    ASSERT_EQ(copy.WorldHeightMaps()->Count(), 1);
    auto* floor = static_cast<TWorldFloorAtZAxis*>(copy.WorldHeightMaps()->HeightMap(0));
    EXPECT_EQ(floor->Position(), -1.0f);
    EXPECT_EQ(floor->FrictionDynamic(), 0.25f);
    EXPECT_EQ(floor->Engine(), &copy);
    EXPECT_TRUE(floor->Initialized());
    ASSERT_EQ(copy.WorldJoints()->Count(), 2);
    auto* fixed = static_cast<TWorldJointFixedPoint*>(copy.WorldJoints()->Joint(0));
    EXPECT_EQ(fixed->Object1(), &a);
    EXPECT_EQ(fixed->PointOnBody()->AsAffineVector(), (TAffineVector{0.5f, 0, 0}));
    EXPECT_TRUE(fixed->Initialized());
    auto* hinge = static_cast<TWorldJointHinge*>(copy.WorldJoints()->Joint(1));
    EXPECT_EQ(hinge->Object1(), &a);
    EXPECT_EQ(hinge->Object2(), &b);
    EXPECT_EQ(hinge->Damping(), 4.0f);

    // An empty engine writes none of the three.
    TXPhysicsEngine empty(nullptr);
    TMemoryStream none;
    WriteComponentToStream(none, &empty);
    const std::string noBytes(reinterpret_cast<const char*>(none.Memory()), static_cast<size_t>(none.Size()));
    EXPECT_EQ(noBytes.find("xWorld"), std::string::npos);
}

// The three lists are published after Active, without setters: they are read as the engine's own objects, refuse
// a write, and the writer stores nothing for them beside the binary properties that carry their items.
TEST(XPhysicsWorldItems, TheEnginePublishesItsListsReadOnlyAndStoresThemOnlyAsBinaryProperties)
{
    TXPhysicsEngine engine(nullptr);
    engine.SetName("XPhysicsEngine1");
    const std::vector<std::pair<std::string, TXCollection*>> lists{{"WorldForces", engine.WorldForces()},
                                                                   {"WorldHeightMaps", engine.WorldHeightMaps()},
                                                                   {"WorldJoints", engine.WorldJoints()}};
    const std::vector<const TPropInfo*> props = GetPropList(TXPhysicsEngine::StaticClass());
    size_t active = 0;
    while (active < props.size() && props[active]->Name != "Active")
        ++active;
    ASSERT_LT(active + 4, props.size());
    EXPECT_EQ(props[active + 4]->Name, "WorldGravity");
    for (size_t i = 0; i < lists.size(); ++i) {
        const auto& [name, list] = lists[i];
        SCOPED_TRACE(name);
        const TPropInfo* prop = props[active + 1 + i];
        EXPECT_EQ(prop->Name, name);
        EXPECT_FALSE(prop->HasSetter);
        ASSERT_EQ(prop->PropType->Kind, tkClass);
        EXPECT_EQ(prop->PropType->ClassType, list->ClassType());
        EXPECT_EQ(GetObjectProp(&engine, name), list);
        EXPECT_THROW(SetObjectProp(&engine, name, nullptr), EPropertyError);
        EXPECT_EQ(GetObjectProp(&engine, name), list);
    }

    Add<TWorldSimpleForce>(engine.WorldForces());
    Add<TWorldFloorAtZAxis>(engine.WorldHeightMaps());
    Add<TWorldJointFixedPoint>(engine.WorldJoints());
    TMemoryStream binary;
    WriteComponentToStream(binary, &engine);
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    // The names of the engine's lines (two spaces in; the binary data goes on four spaces in).
    std::istringstream lines(
        std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size())));
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ')
            names.push_back(line.substr(2, line.find(" = ") - 2));
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Active", "WorldGravity.Coordinates", "AllowSmallerTimeSteps", "AllowFreezing",
                         "AllowReuseCollisions", "PenetrationResolveFraction", "TimeScale", "IterationsForCollision",
                         "IterationsForContact", "IterationsForPenetration", "MinValueToStarSeparateObjs",
                         "MinValueToStartProcessCollisions", "xWorldForces", "xWorldHeightMaps", "xWorldJoints"}));
}

TEST(XPhysicsWorldItems, AFloorRecordOfVersion0KeepsItsPosition)
{
    // Item header (0, "F"), height map (0, "", 0.5, 0.5, 0.5), then version 0 and the second FrictionDynamic 0.25.
    const std::string record{"\x02\x00\x06\x01"
                             "F"
                             "\x02\x00\x06\x00"
                             "\x0F\x00\x00\x00\x3F\x0F\x00\x00\x00\x3F\x0F\x00\x00\x00\x3F"
                             "\x02\x00\x0F\x00\x00\x80\x3E",
                             31};
    TWorldFloorAtZAxis floor;
    floor.SetPosition(0);
    TStringStream stream(record);
    TReader reader(stream, 4096);
    floor.ReadFromFiler(reader);
    EXPECT_EQ(floor.Name(), "F");
    EXPECT_EQ(floor.Position(), 0.0f);
    EXPECT_EQ(floor.FrictionDynamic(), 0.25f);
    EXPECT_EQ(floor.Elasticity(), 0.5f);

    // The record this floor writes: version 1 with the position behind.
    floor.SetPosition(2);
    TStringStream out;
    {
        TWriter writer(out, 4096);
        floor.WriteToFiler(writer);
        writer.FlushBuffer();
    }
    // FrictionDynamic, read from the second copy, is 0.25 in both places now.
    const std::string written = record.substr(0, 19) + std::string("\x0F\x00\x00\x80\x3E", 5) +
                                std::string("\x02\x01\x0F\x00\x00\x80\x3E\x0F\x00\x00\x00\x40", 12);
    EXPECT_EQ(out.DataString(), written);
}

std::string Bytes(TMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// An engine holding one item of each kind, and a cube with a behaviour, as component streams.
struct TStoredScene {
    std::string engine;
    std::string cube;
    TStoredScene()
    {
        TXPhysicsEngine e(nullptr);
        e.SetName("XPhysicsEngine1");
        std::unique_ptr<TGLCube> a = Cube(5, &e, "A");
        Add<TWorldSimpleForce>(e.WorldForces())->ForceFactor()->SetVector(1, 2, 3);
        Add<TWorldFloorAtZAxis>(e.WorldHeightMaps())->SetEngine(&e);
        auto* fixed = Add<TWorldJointFixedPoint>(e.WorldJoints());
        fixed->SetEngine(&e);
        fixed->SetObject1(a.get());
        auto* hinge = Add<TWorldJointHinge>(e.WorldJoints());
        hinge->SetObject1(a.get());
        TMemoryStream engineStream, cubeStream;
        WriteComponentToStream(engineStream, &e);
        WriteComponentToStream(cubeStream, a.get());
        engine = Bytes(engineStream);
        cube = Bytes(cubeStream);
    }
};

template <class T> void ReadInto(T& component, const std::string& bytes)
{
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    ReadComponentFromStream(stream, &component);
}

TEST(XPhysicsWorldItems, DamagedStreamsRaiseTheReadersErrorAndLeaveNothingHalfAttached)
{
    const TStoredScene stored;
    {
        // Whole, both read back.
        TXPhysicsEngine engine(nullptr);
        ReadInto(engine, stored.engine);
        EXPECT_EQ(engine.WorldJoints()->Count(), 2);
        TGLCube cube(nullptr);
        ReadInto(cube, stored.cube);
        EXPECT_TRUE(IsPhysicsObject(&cube));
    }
    // Cut at every byte: the reader's error, and nothing of the engine's world left holding freed items.
    for (size_t cut = 0; cut < stored.engine.size(); ++cut) {
        TXPhysicsEngine engine(nullptr);
        EXPECT_ANY_THROW(ReadInto(engine, stored.engine.substr(0, cut))) << cut;
        EXPECT_EQ(engine.Physics()->JointElements.Count(), 0) << cut;
        engine.SetActive(true);
        engine.DoProgress(Tick());
    }
    for (size_t cut = 0; cut < stored.cube.size(); ++cut) {
        TXPhysicsEngine engine(nullptr);
        engine.SetName("XPhysicsEngine1");
        {
            TGLCube cube(nullptr);
            EXPECT_ANY_THROW(ReadInto(cube, stored.cube.substr(0, cut))) << cut;
        }
        EXPECT_EQ(engine.BehaviourCount(), 0) << cut;
        EXPECT_EQ(GetPhysicsSceneObject("A"), nullptr) << cut;
    }
    struct TDamage {
        const char* what;
        std::string from, to;
    };
    for (const TDamage& d : {TDamage{"an unregistered item class", "TWorldSimpleForce", "TWorldSimpleForcX"},
                             TDamage{"a string longer than the data", std::string("\x06\x0FXPhysicsEngine1", 17),
                                     std::string("\x06\xFFXPhysicsEngine1", 17)},
                             TDamage{"a Boolean for a Single", std::string("XPhysicsEngine1\x0F", 16),
                                     std::string("XPhysicsEngine1\x09", 16)}}) {
        std::string bytes = stored.engine;
        const size_t at = bytes.find(d.from);
        ASSERT_NE(at, std::string::npos) << d.what;
        bytes.replace(at, d.from.size(), d.to);
        TXPhysicsEngine engine(nullptr);
        EXPECT_ANY_THROW(ReadInto(engine, bytes)) << d.what;
    }
}

} // namespace
} // namespace vx
