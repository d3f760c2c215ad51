// The time-events engine's scene-wide movement start and stop: the trees they reach and the world's cadencer.
#include "engine/effects/GLMovement.h"
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLCadencer.h"
#include "kernel/STEForScene.h"
#include "kernel/TimeEventActionsFixture.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// A world whose scene holds an object and a camera, each with a movement of one two-node path.
class SceneMovements : public test::TimeEventActionsTest {
protected:
    SceneMovements()
    {
        TGLStage* scene = world.Scene();
        objectMovement = WithPath(scene->Objects()->AddNewChild<TGLDummyCube>());
        cameraMovement = WithPath(scene->Cameras()->AddNewChild<TGLCamera>());
    }

    static TGLMovement* WithPath(TGLBaseSceneObject* object)
    {
        TGLMovement* movement = GetOrCreateMovement(object);
        TGLMovementPath* path = movement->AddPath();
        // The first node carries the speed and the second lies at X 5, so a started movement has a
        // distance to cover.
        path->AddNode()->SetSpeed(1);
        path->AddNode()->SetX(5);
        return movement;
    }
    // ActivePath may be null, so that is tested first; a movement without an active path counts as
    // not travelling.
    static bool Travels(TGLMovement* movement)
    {
        return movement->ActivePath() != nullptr && movement->ActivePath()->InTravel();
    }

    // Borrowed pointers that the fixture never frees; they are set once in the constructor and
    // used by each test.
    TGLMovement* objectMovement;
    TGLMovement* cameraMovement;
};

TEST_F(SceneMovements, StartingEnablesTheCadencerAndStoppingLeavesIt)
{
    // With the cadencer already on, the check after the start would prove nothing, so the test
    // ends here in that case.
    ASSERT_FALSE(world.Cadencer()->Enabled());
    // The first flag chooses cameras and the second objects, so this call reaches only the object.
    events.StartAllMovements(false, true);
    EXPECT_TRUE(world.Cadencer()->Enabled());
    EXPECT_TRUE(Travels(objectMovement));
    EXPECT_FALSE(Travels(cameraMovement)) << "cameras left alone";
    events.StartAllMovements(true, false);
    EXPECT_TRUE(Travels(cameraMovement));
    events.StopAllMovements(true, true);
    EXPECT_FALSE(Travels(objectMovement));
    EXPECT_FALSE(Travels(cameraMovement));
    EXPECT_TRUE(world.Cadencer()->Enabled());
}

TEST_F(SceneMovements, TheSixActionsReachTheirTrees)
{
    // Both travel flags are given in each row, so an action that reaches the wrong tree fails as
    // well as one that does nothing.
    struct TCase {
        TProjectTimeEvent* event;
        bool objectTravels;
        bool cameraTravels;
    };
    // In order: each starts from the state the one before left.
    const TCase cases[] = {
        {Add<TTESceneStartAllObjectsMovements>(), true, false}, {Add<TTESceneStartAllCamerasMovements>(), true, true},
        {Add<TTESceneStopAllObjectsMovements>(), false, true},  {Add<TTESceneStopAllCamerasMovements>(), false, false},
        {Add<TTESceneStartAllMovements>(), true, true},         {Add<TTESceneStopAllMovements>(), false, false},
    };
    // Row three expects false, true: the object stops while the camera, started by row two,
    // travels on. Moving a row changes the state the next ones start from.
    for (const TCase& c : cases) {
        EXPECT_EQ(c.event->Execute(), 0) << c.event->ClassName();
        EXPECT_EQ(Travels(objectMovement), c.objectTravels) << c.event->ClassName();
        EXPECT_EQ(Travels(cameraMovement), c.cameraTravels) << c.event->ClassName();
    }
    EXPECT_TRUE(world.Cadencer()->Enabled());
}

TEST(SceneMovementsWithoutWorld, DoNothing)
{
    // Built on null pointers, the engine has no world to act on. There is nothing to compare
    // afterwards; the test passes when both calls return.
    TTimeEventsEngine events(nullptr, false, nullptr);
    events.StartAllMovements(true, true);
    events.StopAllMovements(true, true);
}

} // namespace
} // namespace vx
