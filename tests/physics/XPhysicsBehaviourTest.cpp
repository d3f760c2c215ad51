// The physics behaviour of scene objects and the engine that steps them.
#include "PhysicsTestSupport.h"

#include "engine/objects/GLObjects.h"
#include "physics/XPhysicsEngine.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace vx {
namespace {

// Drives cubes through a physics engine and checks what their behaviours do to them, then stores
// and reloads a behaviour byte by byte. Cube makes an object and, given an engine, attaches a
// behaviour, which creates the body at once; DoProgress with a Tick of 1/60 s then steps the world
// and moves the objects. The record tests go through Write and Read, with Hex and Unhex turning
// bytes into comparable text. A read leaves the engine unset until Loaded looks it up by name, so
// the calls belong in that order.
TProgressTimes Tick(double delta = 1.0 / 60)
{
    return TProgressTimes{delta, delta};
}

// The engine comes last because attaching creates the body straight away, and by then the cube
// stands at its starting height. Without an engine the cube gets no behaviour at all.
std::unique_ptr<TGLCube> Cube(float z, TXPhysicsEngine* engine = nullptr, const char* name = nullptr)
{
    auto cube = std::make_unique<TGLCube>(nullptr);
    if (name)
        cube->SetName(name);
    cube->Position()->SetPoint(0, 0, z);
    if (engine)
        GetOrCreatePhysicsBehaviour(cube.get())->SetEngine(engine);
    return cube;
}

// Takes the smallest Z of the body's collision points in world space, refreshed first because the
// body may have moved since they were computed. The cube must have a body; null is not checked.
float BottomOf(TGLCube& cube)
{
    TPhysicsObject* body = GetPhysicsBehaviour(&cube)->Body();
    float lowest = 1e9f;
    TCollisionBody* shape = body->GetCollisionBody();
    shape->UpdateWorldPoints();
    for (int i = 0; i < shape->WorldPoints.Count(); ++i)
        lowest = std::min(lowest, shape->WorldPoints[i][2]);
    return lowest;
}

std::string Hex(const std::string& bytes)
{
    std::string out;
    char buffer[4];
    for (unsigned char c : bytes) {
        // The space goes in front of each byte but the first, so no trailing space upsets a
        // comparison. Four chars hold the space, two digits and the terminator.
        std::snprintf(buffer, sizeof buffer, out.empty() ? "%02X" : " %02X", c);
        out += buffer;
    }
    return out;
}

std::string Unhex(const std::string& hex)
{
    std::string out;
    // A digit pair takes two moves, the ++i in the branch and the loop's own: for "0F 3F" the
    // index goes 0, 2 (the space), 3.
    for (size_t i = 0; i + 1 < hex.size(); ++i)
        if (hex[i] != ' ') {
            out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            ++i;
        }
    return out;
}

std::string Write(TXPhysicsBehaviour& behaviour)
{
    TStringStream stream;
    {
        TWriter writer(stream, 4096);
        behaviour.WriteToFiler(writer);
        // The writer buffers up to 4096 bytes, which must be flushed before DataString is taken
        // from the stream.
        writer.FlushBuffer();
    }
    return stream.DataString();
}

void Read(TXPhysicsBehaviour& behaviour, const std::string& bytes)
{
    TStringStream stream(bytes);
    TReader reader(stream, 4096);
    behaviour.ReadFromFiler(reader);
}

// Lookup by name finds an object only while it has a behaviour, and the case of the name matters.
// Deleting the behaviour directly also has to take it off the cube, which would otherwise still
// answer as a physics object.
TEST(XPhysicsBehaviour, StartsDetachedWithItsDefaultsAndOneABehaviourPerObject)
{
    TGLCube cube(nullptr);
    cube.SetName("Box");
    EXPECT_FALSE(IsPhysicsObject(&cube));
    EXPECT_FALSE(IsPhysicsObject(nullptr));
    EXPECT_EQ(GetPhysicsSceneObject("Box"), nullptr);
    TXPhysicsBehaviour* b = GetOrCreatePhysicsBehaviour(&cube);
    EXPECT_EQ(GetOrCreatePhysicsBehaviour(&cube), b);
    EXPECT_EQ(b->Name(), "Physics Behaviour");
    EXPECT_TRUE(IsPhysicsObject(&cube));
    EXPECT_EQ(GetPhysicsSceneObject("Box"), &cube);
    EXPECT_EQ(GetPhysicsSceneObject("box"), nullptr);
    EXPECT_EQ(b->Engine(), nullptr);
    EXPECT_EQ(b->Body(), nullptr);
    EXPECT_TRUE(b->Enabled());
    EXPECT_TRUE(b->IsDynamic());
    EXPECT_EQ(b->Mass(), 1.0f);
    EXPECT_EQ(b->FrictionDynamic(), 0.5f);
    EXPECT_FALSE(b->AllowFreezing());
    b->SetAllowFreezing(true);
    b->Clear(); // AllowFreezing is not among the settings Clear restores
    EXPECT_TRUE(b->AllowFreezing());
    delete b;
    EXPECT_FALSE(IsPhysicsObject(&cube));
    EXPECT_EQ(GetPhysicsSceneObject("Box"), nullptr);
}

// The cube's lower face starts at 4.5. The fall to 2 takes about 0.7 s of the 5 s in 300 ticks,
// and the rest lets it settle. With an edge of 1 the centre ends near 2.5.
TEST(XPhysicsBehaviour, ACubeFallsOntoTheFloorAndRestsThere)
{
    TXPhysicsEngine engine(nullptr);
    engine.SetActive(true);
    physicstest::AddFloor(*engine.Physics(), 2);
    std::unique_ptr<TGLCube> cube = Cube(5, &engine);
    TXPhysicsBehaviour* b = GetPhysicsBehaviour(cube.get());
    ASSERT_NE(b->Body(), nullptr);
    EXPECT_TRUE(Is<TPhiObjectBox>(b->Body()));
    // The floor is a height map and not a body, so only the cube counts.
    EXPECT_EQ(engine.Physics()->Bodies.Count(), 1);
    EXPECT_EQ(engine.BehaviourCount(), 1);
    for (int i = 0; i < 300; ++i)
        engine.DoProgress(Tick());
    EXPECT_NEAR(BottomOf(*cube), 2, 0.02f);
    EXPECT_NEAR(cube->Position()->Z(), 2.5f, 0.02f);
    EXPECT_EQ(cube->Scale()->AsAffineVector(), (TAffineVector{1, 1, 1}));
    engine.Physics()->RemoveHeightMap(engine.Physics()->HeightMaps[0]);
}

TEST(XPhysicsBehaviour, AStaticSceneObjectIsNeverMovedButStillCollides)
{
    TXPhysicsEngine engine(nullptr);
    engine.SetActive(true);
    std::unique_ptr<TGLCube> ground = Cube(0, &engine);
    GetPhysicsBehaviour(ground.get())->SetIsDynamic(false);
    // Without gravity, so that only the hit moves the lower body: thrown down onto it.
    engine.WorldGravity()->SetVector(0, 0, 0);
    std::unique_ptr<TGLCube> falling = Cube(1.5f, &engine);
    TPhysicsObject* body = GetPhysicsBehaviour(falling.get())->Body();
    body->LinearVelocity = {0, 0, -3};
    bool bounced = false;
    // The faces start 0.5 apart, which a speed of 3 crosses in about ten ticks; thirty leave a
    // margin. The lower object is compared after every tick, so that even a passing shift fails.
    for (int i = 0; i < 30 && !bounced; ++i) {
        engine.DoProgress(Tick());
        bounced = body->LinearVelocity[2] > 0;
        ASSERT_EQ(ground->Position()->AsAffineVector(), (TAffineVector{0, 0, 0})) << i;
    }
    // The lower body took part of the blow, and the next advance puts it back where its object is.
    EXPECT_LT(GetPhysicsBehaviour(ground.get())->Body()->LinearVelocity[2], 0);
    // The falling cube is thrown back up by the one below instead of passing through it.
    EXPECT_TRUE(bounced);
    // Cubes in contact have their centres 1 apart; 0.9 leaves room for a slight overlap at the
    // hit.
    EXPECT_GT(falling->Position()->Z(), 0.9f);
}

TEST(XPhysicsBehaviour, ProgressAtDesignTimeCreatesNoBodies)
{
    TXPhysicsEngine engine(nullptr);
    TGLCube cube(nullptr);
    // Set before the engine is attached, as attaching would otherwise create the body. One tick of
    // gravity would already move the cube off the exact 0.0 checked below.
    cube.SetDesigning(true);
    TXPhysicsBehaviour* b = GetOrCreatePhysicsBehaviour(&cube);
    b->SetEngine(&engine);
    EXPECT_EQ(b->Body(), nullptr);
    EXPECT_EQ(engine.Physics()->Bodies.Count(), 0);
    engine.SetActive(true);
    engine.DoProgress(Tick());
    EXPECT_EQ(cube.Position()->Z(), 0.0f);
}

// A behaviour and its engine refer to each other, so whichever goes first has to clear the other's
// side. Detaching, Clear and the engine's destruction leave the behaviour on its object, ready to
// be attached again; destroying the object takes the behaviour out of the engine's list.
TEST(XPhysicsBehaviour, DetachingClearingOrFreeingTheEngineFreesTheBodies)
{
    auto engine = std::make_unique<TXPhysicsEngine>(nullptr);
    engine->SetActive(true);
    std::unique_ptr<TGLCube> a = Cube(1, engine.get());
    std::unique_ptr<TGLCube> b = Cube(3, engine.get());
    engine->DoProgress(Tick());
    GetPhysicsBehaviour(a.get())->SetEngine(nullptr); // mid-run
    EXPECT_EQ(engine->Physics()->Bodies.Count(), 1);
    EXPECT_EQ(GetPhysicsBehaviour(a.get())->Body(), nullptr);
    engine->DoProgress(Tick());

    engine->Clear();
    EXPECT_EQ(engine->BehaviourCount(), 0);
    EXPECT_EQ(engine->Physics()->Bodies.Count(), 0);
    EXPECT_EQ(GetPhysicsBehaviour(b.get())->Engine(), nullptr);

    GetPhysicsBehaviour(a.get())->SetEngine(engine.get());
    GetPhysicsBehaviour(b.get())->SetEngine(engine.get());
    engine.reset();
    EXPECT_EQ(GetPhysicsBehaviour(a.get())->Engine(), nullptr);
    EXPECT_EQ(GetPhysicsBehaviour(b.get())->Body(), nullptr);

    // Freeing the object frees its behaviour, which leaves its engine.
    TXPhysicsEngine other(nullptr);
    a->Behaviours(); // keep a, move b onto other
    GetPhysicsBehaviour(b.get())->SetEngine(&other);
    b.reset();
    EXPECT_EQ(other.BehaviourCount(), 0);
    EXPECT_EQ(other.Physics()->Bodies.Count(), 0);
}

TEST(XPhysicsBehaviour, StoresItsVersion2RecordThroughValueTags)
{
    TXPhysicsEngine engine(nullptr);
    engine.SetName("E");
    TGLCube cube(nullptr);
    TXPhysicsBehaviour* b = GetOrCreatePhysicsBehaviour(&cube);
    b->SetEngine(&engine);
    b->SetIsDynamic(false);
    b->SetMass(2);
    b->SetFrictionStatic(0.25f);
    b->SetFrictionDynamic(0);
    b->SetIsNoMovable(true);
    b->SetDeActivationTime(1);
    b->SetActivationFactor(0.5f);
    b->SetActivityThresholdRot(2);
    // Fields carry a type tag and a value but no name, so their order is the format, and moving
    // one would break stored records.
    const std::string record = "02 00 "          // the behaviour base: Integer 0
                               "02 02 06 01 45 " // version 2, engine "E"
                               "09 08 "          // Enabled, IsDynamic
                               "0F 00 00 00 40 " // Mass 2
                               "0F 00 00 00 3F " // Elasticity 0.5
                               "0F 00 00 80 3E " // FrictionStatic 0.25
                               "0F 00 00 00 00 " // FrictionDynamic 0
                               "09 08 "          // IsNoMovable, AllowFreezing
                               "0F 00 00 80 3F " // DeActivationTime 1
                               "0F 00 00 00 3F " // ActivationFactor 0.5
                               "0F 00 00 00 00 " // ActivityThresholdVel 0
                               "0F 00 00 00 40"; // ActivityThresholdRot 2
    EXPECT_EQ(Hex(Write(*b)), record);

    TGLCube copyCube(nullptr);
    TXPhysicsBehaviour* copy = GetOrCreatePhysicsBehaviour(&copyCube);
    Read(*copy, Unhex(record));
    // Written before Loaded, with no engine attached yet, so the name has length 0. The rest is
    // the record after its first 7 bytes.
    EXPECT_EQ(Hex(Write(*copy)), "02 00 02 02 06 00" + record.substr(std::string("02 00 02 02 06 01 45").size()));
    copy->Loaded(); // finds "E"
    EXPECT_EQ(copy->Engine(), &engine);
    EXPECT_FALSE(copy->IsDynamic());
    EXPECT_TRUE(copy->IsNoMovable());
    ASSERT_NE(copy->Body(), nullptr);
    EXPECT_TRUE(copy->Body()->IsStatic());
    EXPECT_EQ(copy->Body()->Mass(), 2.0f);
}

TEST(XPhysicsBehaviour, OlderRecordsLeaveTheNewerFieldsAndUnknownNamesFallBack)
{
    // Version 0: no DeActivationTime nor activation values; version 1: DeActivationTime only.
    const std::string common = "06 01 51 09 09 0F 00 00 80 3F 0F 00 00 00 3F 0F 00 00 00 3F 0F 00 00 00 3F 08 08";
    struct TCase {
        const char* version;
        const char* tail;
        float deActivation;
        float factor;
    };
    for (const TCase& c : {TCase{"00", "", 7, 8}, TCase{"01", " 0F 00 00 80 3F", 1, 8}}) {
        TGLCube cube(nullptr);
        TXPhysicsBehaviour* b = GetOrCreatePhysicsBehaviour(&cube);
        // The records hold neither 7 nor 8, so a field that still has its value was left alone:
        // version 0 keeps DeActivationTime 7, version 1 reads 1 over it, and both keep the 8s.
        b->SetDeActivationTime(7);
        b->SetActivationFactor(8);
        b->SetActivityThresholdVel(8);
        Read(*b, Unhex("02 00 02 " + std::string(c.version) + " " + common + c.tail));
        EXPECT_EQ(b->DeActivationTime(), c.deActivation) << c.version;
        EXPECT_EQ(b->ActivationFactor(), c.factor) << c.version;
        EXPECT_EQ(b->ActivityThresholdVel(), 8.0f) << c.version;

        // "Q" names no engine: the one named PhysicsEngine is taken, else none.
        b->Loaded();
        EXPECT_EQ(b->Engine(), nullptr);
        // Created only after the first Loaded found nothing, and local to the loop body, so it is
        // gone before the next version again expects no engine.
        TXPhysicsEngine fallback(nullptr);
        fallback.SetName("PhysicsEngine");
        Read(*b, Unhex("02 00 02 " + std::string(c.version) + " " + common + c.tail));
        b->Loaded();
        EXPECT_EQ(b->Engine(), &fallback);
        b->SetEngine(nullptr);
    }
}

TEST(XPhysicsBehaviour, DamagedRecordsRaiseTheReadersError)
{
    TGLCube source(nullptr);
    const std::string whole = Write(*GetOrCreatePhysicsBehaviour(&source));
    // Tries each length from nothing up to one byte short, so cuts fall between fields as well as
    // inside a value. The reader must raise instead of filling in defaults.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        TGLCube cube(nullptr);
        TXPhysicsBehaviour* b = GetOrCreatePhysicsBehaviour(&cube);
        EXPECT_ANY_THROW(Read(*b, whole.substr(0, cut))) << cut;
        EXPECT_EQ(b->Engine(), nullptr);
    }
    // A Boolean where the Single of Mass belongs.
    std::string wrongTag = whole;
    // The first 0F byte is the tag of Mass: the base, version, name and two Booleans before it
    // hold none with these defaults.
    wrongTag[wrongTag.find('\x0F')] = '\x09';
    TGLCube cube(nullptr);
    EXPECT_ANY_THROW(Read(*GetOrCreatePhysicsBehaviour(&cube), wrongTag));
}

} // namespace
} // namespace vx
