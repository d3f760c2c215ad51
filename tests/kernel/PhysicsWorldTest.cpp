// Physics inside a whole world: a cube given its behaviour through the effects engine falls under the world's own
// cadencer onto a floor item of the world's physics engine, goes through the world image and still falls after the
// load, and a scene read in design state makes no body.
#include "kernel/VelmarWorld.h"

#include "engine/objects/GLObjects.h"
#include "engine/scene/GLCadencer.h"
#include "engine/window/GLWin32Viewer.h"
#include "kernel/KernelMessages.h"
#include "kernel/STEffectsEngine.h"
#include "kernel/VelmarProject.h"
#include "kernel/WorldImageFixtures.h"
#include "physics/XPhysicsEngine.h"
#include "physics/XPhysicsWorldHeightMaps.h"
#include "rtl/ClassesStreams.h"
#include "rtl/Dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace vx {
namespace {

// A world container with its own viewer and project.
struct TPhysicsWorld {
    TPhysicsWorld()
    {
        viewer = new TGLStageViewer(&owner);
        project = new TProject(&owner, XVelmarax);
        container = TVelmarWorld::CreateEx(&owner, project, viewer);
    }
    ~TPhysicsWorld() { delete container; }
    TWorld* World() const { return container->World(); }
    TXPhysicsEngine* Engine() const { return World()->PhysicsEngine(); }
    TGLCube* Box() const { return dynamic_cast<TGLCube*>(World()->Obj_FindByName("Box")); }

    // The world's cadencer driven by hand: `frames` frames of 1/60 s after the current time.
    void Run(int frames)
    {
        TGLCadencer* cadencer = World()->Cadencer();
        if (!started) {
            cadencer->SetMode(cmManual);
            cadencer->SetTimeReference(cmExternal);
            cadencer->SetEnabled(true);
            cadencer->SetCurrentTime(0);
            cadencer->Reset();
            started = true;
        }
        for (int i = 0; i < frames; ++i) {
            ++frame;
            cadencer->SetCurrentTime(frame / 60.0);
            cadencer->Progress();
        }
    }

    TComponent owner{nullptr};
    TGLStageViewer* viewer = nullptr;
    TProject* project = nullptr;
    TVelmarWorld* container = nullptr;
    bool started = false;
    int frame = 0;
};

// A unit cube "Box" at height 4 with a behaviour of mass 3 from the effects engine, a floor item at height 2, the
// engine on.
void BuildFallScene(TPhysicsWorld& set)
{
    TWorld* world = set.World();
    auto* cube = new TGLCube(world->Scene());
    cube->SetName("Box");
    world->Scene()->Objects()->AddChild(cube);
    cube->Position()->SetPoint(0, 0, 4);
    TXPhysicsBehaviour* behaviour = world->EffectsEngine()->Obj_PhysicsBehaviour_GetOrCreate(cube);
    ASSERT_NE(behaviour, nullptr);
    behaviour->SetMass(3);
    behaviour->SetEngine(set.Engine());
    auto* floor = TXCollectionItem::Create<TWorldFloorAtZAxis>(set.Engine()->WorldHeightMaps());
    floor->SetPosition(2);
    floor->SetEngine(set.Engine());
    set.Engine()->SetActive(true);
}

// The lowest and highest Z of the cube's eight corners in the world.
std::pair<float, float> CornerHeights(TGLCube* cube)
{
    float low = 1e9f;
    float high = -1e9f;
    for (float x : {-0.5f, 0.5f})
        for (float y : {-0.5f, 0.5f})
            for (float z : {-0.5f, 0.5f}) {
                const float at = cube->LocalToAbsolute(TVector{x, y, z, 1})[2];
                low = std::min(low, at);
                high = std::max(high, at);
            }
    return {low, high};
}

// Free fall from 4 for 0.25 s: 4 - 9.81 * 0.25^2 / 2 = 3.693 (the integrator's sub-steps of 1/120 s differ from it
// by about 0.01); the centre of a unit cube resting on the floor at 2 is at 2.5, its bottom face on 2, unturned.
void ExpectFallAndRest(TPhysicsWorld& set)
{
    TGLCube* cube = set.Box();
    ASSERT_NE(cube, nullptr);
    set.Run(15);
    EXPECT_NEAR(cube->Position()->Z(), 3.693f, 0.015f);
    set.Run(285);
    EXPECT_NEAR(cube->Position()->Z(), 2.5f, 0.02f);
    const auto [low, high] = CornerHeights(cube);
    EXPECT_NEAR(low, 2.0f, 0.02f);
    EXPECT_NEAR(high, 3.0f, 0.02f);
    EXPECT_NEAR(cube->Position()->X(), 0.0f, 0.01f);
    EXPECT_NEAR(cube->Position()->Y(), 0.0f, 0.01f);
}

class PhysicsWorldTest : public ::testing::Test {
protected:
    void SetUp() override { HeadlessUserInterface().Clear(); }
    void TearDown() override
    {
        vOnKernelMessage = {};
        HeadlessUserInterface().Clear();
    }
};

TEST_F(PhysicsWorldTest, ACubeGivenItsBehaviourByTheEffectsEngineFallsOntoTheFloorUnderTheWorldsCadencer)
{
    TPhysicsWorld set;
    BuildFallScene(set);
    TGLCube* cube = set.Box();
    TXPhysicsBehaviour* behaviour = GetPhysicsBehaviour(cube);
    ASSERT_NE(behaviour, nullptr);
    EXPECT_EQ(set.World()->EffectsEngine()->Obj_PhysicsBehaviour_GetOrCreate(cube), behaviour);
    ASSERT_NE(behaviour->Body(), nullptr);
    EXPECT_EQ(set.Engine()->Physics()->Bodies.Count(), 1);
    EXPECT_EQ(set.Engine()->Cadencer(), set.World()->Cadencer());
    ExpectFallAndRest(set);

    // Taken away through the facade, the body goes and the cube stays where it lies.
    set.World()->EffectsEngine()->Obj_PhysicsBehaviour_Delete(cube);
    EXPECT_EQ(GetPhysicsBehaviour(cube), nullptr);
    EXPECT_EQ(set.Engine()->BehaviourCount(), 0);
    EXPECT_EQ(set.Engine()->Physics()->Bodies.Count(), 0);
    const float z = cube->Position()->Z();
    set.Run(30);
    EXPECT_EQ(cube->Position()->Z(), z);
}

// The image is loaded into another container and back into the one that wrote it; either way the cube comes back
// with its behaviour attached to that world's engine, the floor item with it, and falls as before.
TEST_F(PhysicsWorldTest, TheWorldImageCarriesTheBehaviourAndTheFloorAndTheCubeStillFalls)
{
    for (const bool sameContainer : {false, true}) {
        SCOPED_TRACE(sameContainer ? "loaded back into the same container" : "loaded into another container");
        auto source = std::make_unique<TPhysicsWorld>();
        BuildFallScene(*source);
        const test::TBytes image = test::ImageOf(*source->container);
        EXPECT_TRUE(test::Contains(test::ElementBytes(image, "TXPhysicsEngine"), "xWorldHeightMaps"));
        // Behaviours find their engine by name among every live engine: the writer goes before another world
        // named as it reads the image.
        if (!sameContainer) {
            source.reset();
            source = std::make_unique<TPhysicsWorld>();
        }
        TPhysicsWorld& target = *source;
        test::LoadImage(*target.container, image, kRunNothing);

        TXPhysicsEngine* engine = target.Engine();
        ASSERT_NE(engine, nullptr);
        EXPECT_TRUE(engine->Active());
        EXPECT_EQ(engine->Cadencer(), target.World()->Cadencer());
        TGLCube* cube = target.Box();
        ASSERT_NE(cube, nullptr);
        EXPECT_FLOAT_EQ(cube->Position()->Z(), 4);
        TXPhysicsBehaviour* behaviour = GetPhysicsBehaviour(cube);
        ASSERT_NE(behaviour, nullptr);
        EXPECT_EQ(behaviour->Engine(), engine);
        EXPECT_EQ(behaviour->Mass(), 3.0f);
        ASSERT_NE(behaviour->Body(), nullptr);
        ASSERT_EQ(engine->BehaviourCount(), 1) << "the replaced scene's behaviour is gone";
        EXPECT_EQ(engine->Physics()->Bodies.Count(), 1);
        ASSERT_EQ(engine->WorldHeightMaps()->Count(), 1);
        auto* floor = dynamic_cast<TWorldFloorAtZAxis*>(engine->WorldHeightMaps()->Items(0));
        ASSERT_NE(floor, nullptr);
        EXPECT_EQ(floor->Position(), 2.0f);
        EXPECT_EQ(floor->Engine(), engine);
        EXPECT_TRUE(floor->Initialized());
        EXPECT_EQ(engine->Physics()->HeightMaps.Count(), 1);
        ExpectFallAndRest(target);
    }
}

// A scene stream read while the scene is being designed: the behaviour is read and attached to the engine, but the
// cube gets no body and the running engine leaves it where it is.
TEST_F(PhysicsWorldTest, ASceneReadInDesignStateCreatesNoBody)
{
    TMemoryStream scene;
    {
        // Gone before the reading world is made: its engine has the same name.
        TPhysicsWorld source;
        BuildFallScene(source);
        source.World()->SceneSaveToStream(&scene);
    }
    scene.SetPosition(0);

    TPhysicsWorld target;
    TXPhysicsEngine* engine = target.Engine();
    auto* floor = TXCollectionItem::Create<TWorldFloorAtZAxis>(engine->WorldHeightMaps());
    floor->SetPosition(2);
    floor->SetEngine(engine);
    engine->SetActive(true);
    // The scene's objects are the world's components: a world being designed hands its design state to each.
    target.World()->SetDesigning(true, false);
    target.World()->SceneLoadFromStream(&scene);

    TGLCube* cube = target.Box();
    ASSERT_NE(cube, nullptr);
    EXPECT_TRUE(cube->ComponentState().Contains(csDesigning));
    TXPhysicsBehaviour* behaviour = GetPhysicsBehaviour(cube);
    ASSERT_NE(behaviour, nullptr);
    EXPECT_EQ(behaviour->Mass(), 3.0f);
    EXPECT_EQ(behaviour->Engine(), engine);
    EXPECT_EQ(behaviour->Body(), nullptr);
    EXPECT_EQ(engine->Physics()->Bodies.Count(), 0);
    target.Run(60);
    EXPECT_EQ(cube->Position()->Z(), 4.0f);
    EXPECT_EQ(engine->Physics()->Bodies.Count(), 0);

    // The same stream read outside design state gives the body, and the cube falls.
    target.World()->SetDesigning(false, true);
    scene.SetPosition(0);
    target.World()->SceneLoadFromStream(&scene);
    ASSERT_NE(target.Box(), nullptr);
    ASSERT_NE(GetPhysicsBehaviour(target.Box()), nullptr);
    EXPECT_NE(GetPhysicsBehaviour(target.Box())->Body(), nullptr);
    EXPECT_EQ(engine->BehaviourCount(), 1);
    target.Run(15);
    EXPECT_LT(target.Box()->Position()->Z(), 3.8f);
}

} // namespace
} // namespace vx
