// What the camera, scene-object, scene, project and physics time events do to a world on a viewer: the camera of
// the viewer, the objects of the scene, the selection, the background, the requests to the project container and
// the physics engine.
#include "engine/base/VectorGeometry.h"
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLMaterial.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/STEForGlObject.h"
#include "kernel/STEForMainCamera.h"
#include "kernel/STEForScene.h"
#include "kernel/XTEForPhysicsEngine.h"
#include "kernel/SceneActionsFixture.h"
#include "physics/XPhysicsEngine.h"
#include "rtl/Dialogs.h"
#include "rtl/System.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

// Compares the first three components only, each within 0.0001, which leaves room for the rounding
// of normalised vectors. The text names the check in the message, as the failing line would
// otherwise be the same for all callers.
void ExpectNear(const TVector& actual, float x, float y, float z, const std::string& what)
{
    EXPECT_NEAR(actual[0], x, 1e-4f) << what;
    EXPECT_NEAR(actual[1], y, 1e-4f) << what;
    EXPECT_NEAR(actual[2], z, 1e-4f) << what;
}

// Hands the kernel's and the world's events on to functions.
class TCallback : public TObject {
public:
    // May stay empty; Notify then does nothing.
    std::function<void()> OnNotify;
    // Must be set before the first request arrives, because Connect calls it without looking and
    // an empty std::function throws.
    std::function<void(int32_t conn, int32_t inInt)> OnConnect;
    void Notify(TObject*)
    {
        if (OnNotify)
            OnNotify();
    }
    // Only the command and its number are passed on. The two reference arguments are left as they
    // came, so the caller sees its own values again.
    void Connect(TObject*, int32_t conn, int32_t inInt, int32_t&, std::string&) { OnConnect(conn, inInt); }
};

// ---- Scene Main Camera ----

class MainCameraActionsTest : public test::SceneActionsTest {
protected:
    // The fixture's world and viewer must already stand when this runs. Both conditions are
    // assertions, as the tests below use the camera and its target without asking again.
    void SetUp() override
    {
        ASSERT_NE(Camera(), nullptr);
        ASSERT_NE(Camera()->TargetObject(), nullptr) << "the default scene's camera looks at its dummy";
    }
    // The tests hand the camera events to callbacks on their own stack: the world must not keep calling them.
    void TearDown() override
    {
        world->OnMainCameraBeforeChange = {};
        world->OnMainCameraChange = {};
    }
};

// The value is an exponent and not a distance: the present distance is multiplied by 1.02 to the
// power of Value. Running the event repeatedly therefore goes on from where the camera is.
TEST_F(MainCameraActionsTest, DistanceIsMultipliedByTheRatioOfTheGivenPowerOf1_02)
{
    const float start = Camera()->DistanceToTarget();
    // A start that is clearly above zero is needed, since the ratio is checked by dividing by it.
    ASSERT_GT(start, 1.0f);
    auto* distance = Add<TTEGLMainCameraSetDistanceToTarget>();
    distance->Value = 0;
    EXPECT_EQ(distance->Execute(), 0);
    EXPECT_NEAR(Camera()->DistanceToTarget(), start, 1e-4f) << "ratio 1";
    // 1.02 to the power of 10 is about 1.21899, so the camera ends up roughly 22 percent further
    // away.
    distance->Value = 10;
    EXPECT_EQ(distance->Execute(), 0);
    EXPECT_NEAR(Camera()->DistanceToTarget() / start, 1.21899f, 1e-4f);
    // The opposite exponent divides by the same factor and leads back to the start. The tolerance
    // is ten times wider than for the first check because two multiplications have been rounded by
    // now.
    distance->Value = -10;
    EXPECT_EQ(distance->Execute(), 0);
    EXPECT_NEAR(Camera()->DistanceToTarget(), start, 1e-3f) << "and back";
}

// The order inside the action is what counts: the direction can only be worked out while the
// target is still linked, so the camera turns first and lets go afterwards.
TEST_F(MainCameraActionsTest, TargetToNilFacesTheTargetFirstThenDropsIt)
{
    TGLBaseSceneObject* target = Camera()->TargetObject();
    // From the camera at (1, 5, 0) to the target at (1, 1, 0) the way is (0, -4, 0), which gives
    // the direction (0, -1, 0). The camera starts out looking along x, so a turn that didn't
    // happen would show.
    target->Position()->SetPoint(1, 1, 0);
    Camera()->Position()->SetPoint(1, 5, 0);
    Camera()->Direction()->SetVector(1, 0, 0);
    int changes = 0;
    TCallback changed;
    changed.OnNotify = [&] { ++changes; };
    // The method keeps a bare pointer to the local object, which is why TearDown unhooks it.
    world->OnMainCameraChange = MakeMethod<&TCallback::Notify>(&changed);
    EXPECT_EQ(Add<TTEGLMainCameraSetTargetToNil>()->Execute(), 0);
    EXPECT_EQ(Camera()->TargetObject(), nullptr);
    ExpectNear(Camera()->Direction()->AsVector(), 0, -1, 0, "facing the old target");
    // Turning and dropping the target count as one change to the outside, not as two.
    EXPECT_EQ(changes, 1);
    // Without a target there is nothing to face.
    EXPECT_EQ(Add<TTEGLMainCameraSetTargetToNil>()->Execute(), 0);
    ExpectNear(Camera()->Direction()->AsVector(), 0, -1, 0, "unchanged");
}

// The callbacks note which target the camera has at the moment they are called, so the log proves
// the order of announcement and change and not just that both calls came.
TEST_F(MainCameraActionsTest, TargetObjectIsFoundByNameAndAnnouncedBeforeAndAfter)
{
    TGLBaseSceneObject* cube = AddObject(TGLCube::StaticClass());
    TGLBaseSceneObject* old = Camera()->TargetObject();
    std::vector<std::string> log;
    TCallback before;
    // Comparing with the old target tells a call made too late from a correct one: after the
    // switch the entry would read "before, new".
    before.OnNotify = [&] { log.push_back(Camera()->TargetObject() == old ? "before, old target" : "before, new"); };
    world->OnMainCameraBeforeChange = MakeMethod<&TCallback::Notify>(&before);
    TCallback after;
    after.OnNotify = [&] { log.push_back(Camera()->TargetObject() == cube ? "after, new target" : "after, old"); };
    world->OnMainCameraChange = MakeMethod<&TCallback::Notify>(&after);
    auto* setTarget = Add<TTEGLMainCameraSetTargetObject>();
    // An unknown name isn't a failure for this action, unlike for the object actions, which answer
    // -1. It keeps the old target and announces nothing.
    setTarget->Value = "NoSuchObject";
    EXPECT_EQ(setTarget->Execute(), 0) << "answers 0 though nothing was found";
    EXPECT_EQ(Camera()->TargetObject(), old);
    EXPECT_TRUE(log.empty());
    setTarget->Value = cube->Name();
    EXPECT_EQ(setTarget->Execute(), 0);
    EXPECT_EQ(Camera()->TargetObject(), cube);
    // The whole log is compared, so a second announcement of either kind would fail as well.
    EXPECT_EQ(log, (std::vector<std::string>{"before, old target", "after, new target"}));
}

// The camera travels on a sphere round its target. Three checks together describe that: the
// distance stays, the position changes, and a turn without pitch keeps the height.
TEST_F(MainCameraActionsTest, MoveAroundTargetKeepsTheDistance)
{
    const float start = Camera()->DistanceToTarget();
    const TVector before = Camera()->Position()->AsVector();
    auto* move = Add<TTEGLMainCameraSetMoveAroundTarget>();
    // Value is the pitch part of the movement. At 0 only the turn is left, here a quarter of a
    // circle.
    move->Value = 0;
    move->TurnDelta = 90;
    EXPECT_EQ(move->Execute(), 0);
    EXPECT_NEAR(Camera()->DistanceToTarget(), start, 1e-3f);
    // An action that did nothing would pass the other two checks; this one demands that the camera
    // really moved.
    EXPECT_GT(VectorDistance(before, Camera()->Position()->AsVector()), 1.0f);
    // A pure turn goes round the camera's up axis (y here).
    EXPECT_NEAR(Camera()->Position()->Y(), before[1], 1e-3f);
}

// One table serves both kinds of action. A setting action must leave exactly its value, an adding
// one the value read just before plus its own. The cases run on the same camera one after the
// other, so an adding case starts from what the earlier ones left.
TEST_F(MainCameraActionsTest, SetAndChangeActionsWriteTheirValue)
{
    TGLCamera* camera = Camera();
    struct TCase {
        TTimeEventsCollectionItemClass Class;
        float Value;
        // Reads the property from the camera at the time of the call, so the same function gives
        // the value before and after.
        std::function<float()> Read;
        bool Adds;
    };
    // Returns its argument unchanged and only marks in the table which numbers are degrees.
    auto angle = [](float degrees) { return degrees; };
    const std::vector<TCase> cases = {
        {TTEGLMainCameraSetDepthOfView::StaticItemClass(), 250, [&] { return camera->DepthOfView(); }, false},
        {TTEGLMainCameraSetFocalLength::StaticItemClass(), 35, [&] { return camera->FocalLength(); }, false},
        {TTEGLMainCameraSetSceneScale::StaticItemClass(), 2.5f, [&] { return camera->SceneScale(); }, false},
        {TTEGLMainCameraSetPitchAngle::StaticItemClass(), angle(20), [&] { return camera->PitchAngle(); }, false},
        {TTEGLMainCameraSetRollAngle::StaticItemClass(), angle(15), [&] { return camera->RollAngle(); }, false},
        {TTEGLMainCameraSetTurnAngle::StaticItemClass(), angle(10), [&] { return camera->TurnAngle(); }, false},
        {TTEGLMainCameraChangeSceneScale::StaticItemClass(), 0.25f, [&] { return camera->SceneScale(); }, true},
        {TTEGLMainCameraChangePositionX::StaticItemClass(), 1.5f, [&] { return camera->Position()->X(); }, true},
        {TTEGLMainCameraChangePositionY::StaticItemClass(), -2, [&] { return camera->Position()->Y(); }, true},
        {TTEGLMainCameraChangePositionZ::StaticItemClass(), 0.5f, [&] { return camera->Position()->Z(); }, true},
        {TTEGLMainCameraChangeTurnAngle::StaticItemClass(), 5, [&] { return camera->TurnAngle(); }, true},
        {TTEGLMainCameraChangeRollAngle::StaticItemClass(), 4, [&] { return camera->RollAngle(); }, true},
        {TTEGLMainCameraChangePitchAngle::StaticItemClass(), 3, [&] { return camera->PitchAngle(); }, true},
    };
    for (const TCase& c : cases) {
        // The class is known only at run time, so the event is made through it and linked to the
        // engine by hand. The cast requires that the classes in the table derive from
        // TTimeEventWithSingle.
        auto* event = static_cast<TTimeEventWithSingle*>(c.Class->Create(events.TimeEvents()));
        event->Engine = &events;
        event->Value = c.Value;
        // Read anew for each case, because setting one angle may have changed what another one
        // reads.
        const float before = c.Read();
        EXPECT_EQ(event->Execute(), 0) << c.Class->ClassName();
        EXPECT_NEAR(c.Read(), c.Adds ? before + c.Value : c.Value, 1e-3f) << c.Class->ClassName();
        // The second run tells adding from setting. The scene scale, for example, is set to 2.5 by
        // an earlier case, so adding 0.25 gives 2.75 after the first run and 3.0 after the second.
        if (c.Adds) {
            EXPECT_EQ(event->Execute(), 0);
            EXPECT_NEAR(c.Read(), before + 2 * c.Value, 1e-3f) << c.Class->ClassName() << " twice";
        }
    }
}

// The events keep their vector in a coordinates object of their own, filled with SetPoint even
// where the target is a direction; the action then hands it to the camera.
TEST_F(MainCameraActionsTest, VectorActionsSetPositionDirectionAndUp)
{
    auto* position = Add<TTEGLMainCameraSetPosition>();
    position->Coordinates()->SetPoint(7, -3, 2);
    EXPECT_EQ(position->Execute(), 0);
    ExpectNear(Camera()->Position()->AsVector(), 7, -3, 2, "position");
    auto* direction = Add<TTEGLMainCameraSetDirection>();
    direction->Coordinates()->SetPoint(0, 0, -1);
    EXPECT_EQ(direction->Execute(), 0);
    ExpectNear(Camera()->Direction()->AsVector(), 0, 0, -1, "direction");
    // The up vector (0, 1, 0) is perpendicular to the direction (0, 0, -1) set just before, so the
    // pair is consistent and both can be expected unchanged.
    auto* up = Add<TTEGLMainCameraSetUp>();
    up->Coordinates()->SetPoint(0, 1, 0);
    EXPECT_EQ(up->Execute(), 0);
    ExpectNear(Camera()->Up()->AsVector(), 0, 1, 0, "up");
}

// An event holds no camera of its own but asks for the viewer's current one each time it is
// executed. The same event therefore works on the new camera and fails once there is none.
TEST_F(MainCameraActionsTest, ActionsFollowTheViewersCurrentCamera)
{
    // The new camera needs a name and a place among the scene's cameras before it is made the main
    // one.
    auto* second = new TGLCamera(world->Scene());
    world->Obj_GetNewName(second);
    world->Scene()->Cameras()->AddChild(second);
    world->SetMainCamera(second);
    auto* focal = Add<TTEGLMainCameraSetFocalLength>();
    focal->Value = 12;
    EXPECT_EQ(focal->Execute(), 0);
    EXPECT_EQ(second->FocalLength(), 12);
    // Only the viewer's link is dropped here. The second camera still stands in the scene, yet the
    // action doesn't fall back to it.
    world->SceneSetMainCameraNIL();
    EXPECT_EQ(focal->Execute(), -1) << "the viewer has no camera";
}

// ---- Scene Object ----

class SceneObjectActionsTest : public test::SceneActionsTest {
protected:
    // Links the event to its object by name and not by pointer, as a stored event does; the object
    // is searched for when the event is executed. It fits the events that keep the object's name
    // in Value.
    template <typename T> T* AddOn(TGLBaseSceneObject* target)
    {
        T* event = Add<T>();
        event->Value = target->Name();
        return event;
    }
};

TEST_F(SceneObjectActionsTest, VisibilityAndAxes)
{
    TGLBaseSceneObject* cube = AddObject(TGLCube::StaticClass());
    cube->SetName("Crate");
    auto* hide = Add<TTEGLObjectHide>();
    hide->Value = "crate"; // found in any case
    EXPECT_EQ(hide->Execute(), 0);
    EXPECT_FALSE(cube->Visible());
    EXPECT_EQ(AddOn<TTEGLObjectShow>(cube)->Execute(), 0);
    EXPECT_TRUE(cube->Visible());
    // Two runs of the same event bring the cube back to visible, so the action depends on the
    // present state and not on how often it has fired.
    auto* toggle = AddOn<TTEGLObjectShowOrHide>(cube);
    EXPECT_EQ(toggle->Execute(), 0);
    EXPECT_FALSE(cube->Visible());
    EXPECT_EQ(toggle->Execute(), 0);
    EXPECT_TRUE(cube->Visible());
    EXPECT_EQ(AddOn<TTEGLObjectShowAxes>(cube)->Execute(), 0);
    EXPECT_TRUE(cube->ShowAxes());
    EXPECT_EQ(AddOn<TTEGLObjectHideAxes>(cube)->Execute(), 0);
    EXPECT_FALSE(cube->ShowAxes());
}

// An action finds its object once and keeps it while the scene's trees stay as they were; after any change it
// finds what the scene's search by name finds (a descendant before a direct child, in the walk's order): the object
// renamed away is no longer its target, one renamed to its name or added deeper is, and a freed one never is.
TEST_F(SceneObjectActionsTest, TheTargetFollowsRenamesFreesAndNewObjectsOfItsName)
{
    // The positions in the tree matter for the last steps: the crate is a direct child of the root
    // and stands before the holder, yet a node of the same name below the holder is to be found
    // first.
    TGLBaseSceneObject* cube = AddObject(TGLCube::StaticClass());
    cube->SetName("Crate");
    TGLBaseSceneObject* sphere = AddObject(TGLSphere::StaticClass());
    TGLBaseSceneObject* holder = AddObject(TGLDummyCube::StaticClass());
    auto* toggle = Add<TTEGLObjectShowOrHide>();
    toggle->Value = "crate";
    // This event depends on two names, its own object in Value and the one it points to in
    // StringValue. Here it is the second that comes and goes.
    auto* point = AddOn<TTEGLObjectPointToObject>(sphere);
    point->StringValue = "Crate";
    cube->Position()->SetPoint(0, 5, 0);
    // Runs the toggle once and answers whether the expected object, and with null no object, was
    // its target. A success is read from the changed visibility, so an action that answers 0 but
    // switches another object is found out. Inside, the event's target is also compared with a
    // fresh search of the scene, which would reveal a kept pointer that is out of date.
    auto toggles = [&](TGLBaseSceneObject* expected) {
        const bool before = expected != nullptr && expected->Visible();
        const int32_t result = toggle->Execute();
        EXPECT_EQ(toggle->GetSceneObject(), world->Scene()->FindSceneObject("crate"));
        return expected == nullptr ? result == -1 : result == 0 && expected->Visible() != before;
    };

    EXPECT_TRUE(toggles(cube));
    EXPECT_TRUE(toggles(cube)) << "kept";
    // The crate is at (0, 5, 0) and the sphere still at the origin, so the direction has to be (0,
    // 1, 0).
    EXPECT_EQ(point->Execute(), 0);
    ExpectNear(sphere->Direction()->AsVector(), 0, 1, 0, "towards the crate");
    cube->SetName("Box");
    EXPECT_TRUE(toggles(nullptr)) << "renamed away";
    // The event still finds the sphere; it is the object to point to that is missing now.
    EXPECT_EQ(point->Execute(), -1);
    sphere->SetName("Crate");
    EXPECT_TRUE(toggles(sphere)) << "renamed to its name";
    // The toggle has just used this sphere as its target. After the free it must search again and
    // not touch the pointer it kept.
    delete sphere;
    EXPECT_TRUE(toggles(nullptr)) << "freed";
    cube->SetName("Crate");
    // A node of another owner may share the name; below a sibling it comes first in the walk.
    auto* deeper = new TGLCube(nullptr);
    // Created without an owner, so the name may be the same as that of the crate.
    deeper->SetName("CRATE");
    holder->AddChild(deeper);
    EXPECT_TRUE(toggles(deeper)) << "added deeper";
    // Removing only takes the node out of the tree. It then belongs to the test again, which
    // deletes it at the end.
    holder->Remove(deeper, false);
    EXPECT_TRUE(toggles(cube)) << "the deeper one removed";
    delete deeper;
}

// The result is a complete orientation: the direction goes to the other object and the up vector
// becomes the z axis.
TEST_F(SceneObjectActionsTest, PointToTurnsTheObjectToTheOtherWithZUp)
{
    TGLBaseSceneObject* cube = AddObject(TGLCube::StaticClass());
    TGLBaseSceneObject* other = AddObject(TGLSphere::StaticClass());
    // From the origin to (3, 0, 0) the normalised direction is (1, 0, 0).
    cube->Position()->SetPoint(0, 0, 0);
    other->Position()->SetPoint(3, 0, 0);
    auto* point = AddOn<TTEGLObjectPointToObject>(cube);
    // The missing name is tried first, so the comparison with the old direction isn't covered up
    // by a turn that worked.
    point->StringValue = "NoSuchObject";
    const TVector before = cube->Direction()->AsVector();
    EXPECT_EQ(point->Execute(), -1);
    ExpectNear(cube->Direction()->AsVector(), before[0], before[1], before[2], "untouched");
    point->StringValue = other->Name();
    EXPECT_EQ(point->Execute(), 0);
    ExpectNear(cube->Direction()->AsVector(), 1, 0, 0, "direction");
    ExpectNear(cube->Up()->AsVector(), 0, 0, 1, "up");
}

TEST_F(SceneObjectActionsTest, MaterialLinksOnlyForObjectsWithAMaterial)
{
    TGLMaterialLibrary* library = world->MaterialLibrary();
    library->Materials()->Add()->SetName("Steel");
    // The material belongs to the stage object class, while AddObject returns the common base; the
    // cast is valid because a cube is created.
    auto* cube = static_cast<TGLStageObject*>(AddObject(TGLCube::StaticClass()));
    auto* link = AddOn<TTEGLObjectMaterialLinkToMaterialLibrary>(cube);
    link->StringValue = "Steel";
    EXPECT_EQ(link->Execute(), 0);
    EXPECT_EQ(cube->Material()->MaterialLibrary(), library);
    EXPECT_EQ(cube->Material()->LibMaterialName(), "Steel");

    // Unlinking clears both halves of the link, the library and the name of the material. A name
    // left behind would be a reference without a library.
    EXPECT_EQ(AddOn<TEGLObjectMaterialUNLinkFormMaterialLibrary>(cube)->Execute(), 0);
    EXPECT_EQ(cube->Material()->MaterialLibrary(), nullptr);
    EXPECT_EQ(cube->Material()->LibMaterialName(), "");

    // A camera and a dummy have no material.
    TGLBaseSceneObject* dummy = AddObject(TGLDummyCube::StaticClass());
    // The cast gives both entries the same type, which the braced list needs to be usable in the
    // loop.
    for (TGLBaseSceneObject* without : {static_cast<TGLBaseSceneObject*>(Camera()), dummy}) {
        auto* onCamera = AddOn<TTEGLObjectMaterialLinkToMaterialLibrary>(without);
        onCamera->StringValue = "Steel";
        EXPECT_EQ(onCamera->Execute(), -1) << without->ClassName();
        EXPECT_EQ(AddOn<TEGLObjectMaterialUNLinkFormMaterialLibrary>(without)->Execute(), -1) << without->ClassName();
    }
}

// The event carries face properties of its own, and the action copies them to the material of the
// object. Front and back are checked in turn, so that writing to one side can't pass as writing to
// the other.
TEST_F(SceneObjectActionsTest, FaceActionsTakeOverTheValueAndMakeTheBackPropertiesOnDemand)
{
    auto* cube = static_cast<TGLStageObject*>(AddObject(TGLCube::StaticClass()));
    auto* front = AddOn<TTEGLObjectSetFrontProperties>(cube);
    front->FaceProperties()->Diffuse()->SetColor(1, 0, 0, 1);
    front->FaceProperties()->SetShininess(40);
    EXPECT_EQ(front->Execute(), 0);
    // A window colour has red in its lowest byte, so full red is 0x0000FF and the full blue
    // further down is 0xFF0000.
    EXPECT_EQ(cube->Material()->FrontProperties()->Diffuse()->AsWinColor(), 0x0000FF);
    EXPECT_EQ(cube->Material()->FrontProperties()->Shininess(), 40);

    // Asked before the action runs: the back side must not exist yet, or the test would say
    // nothing about who creates it.
    ASSERT_FALSE(cube->Material()->HasBackProperties());
    auto* back = AddOn<TTEGLObjectSetBackProperties>(cube);
    back->FaceProperties()->Emission()->SetColor(0, 0, 1, 1);
    back->FaceProperties()->SetPolygonMode(pmLines);
    EXPECT_EQ(back->Execute(), 0);
    ASSERT_TRUE(cube->Material()->HasBackProperties());
    EXPECT_EQ(cube->Material()->BackProperties()->Emission()->AsWinColor(), 0xFF0000);
    EXPECT_EQ(cube->Material()->BackProperties()->PolygonMode(), pmLines);
    // The front was never given a polygon mode other than the default, so lines here would mean
    // that the two sides share their values.
    EXPECT_EQ(cube->Material()->FrontProperties()->PolygonMode(), pmFill) << "the front stays";

    TGLBaseSceneObject* dummy = AddObject(TGLDummyCube::StaticClass());
    // The dummy cube has no material to take the values, and both actions refuse it as the link
    // actions do.
    EXPECT_EQ(AddOn<TTEGLObjectSetFrontProperties>(dummy)->Execute(), -1);
    EXPECT_EQ(AddOn<TTEGLObjectSetBackProperties>(dummy)->Execute(), -1);
}

// Both tables run on one cube, and each value is read back right after it was set, before the next
// action can influence it.
TEST_F(SceneObjectActionsTest, SetActionsWriteVectorsAndAngles)
{
    TGLBaseSceneObject* cube = AddObject(TGLCube::StaticClass());
    struct TVectorCase {
        TTimeEventsCollectionItemClass Class;
        // A pointer to the getter names the vector to read, so the one loop can check four
        // different properties.
        TGLCoordinates* (TGLBaseSceneObject::*Read)() const;
        float X, Y, Z;
    };
    // Direction comes before up, with (0, 1, 0) and (1, 0, 0) perpendicular to each other, so the
    // second setting fits the first. The three scale factors differ, which would show swapped
    // axes.
    const std::vector<TVectorCase> vectors = {
        {TTEGLObjectSetPosition::StaticItemClass(), &TGLBaseSceneObject::Position, 1, 2, 3},
        {TTEGLObjectSetScale::StaticItemClass(), &TGLBaseSceneObject::Scale, 2, 0.5f, 4},
        {TTEGLObjectSetDirection::StaticItemClass(), &TGLBaseSceneObject::Direction, 0, 1, 0},
        {TTEGLObjectSetUp::StaticItemClass(), &TGLBaseSceneObject::Up, 1, 0, 0},
    };
    for (const TVectorCase& c : vectors) {
        auto* event = static_cast<TTEGLObjectWithGLCoordinates*>(c.Class->Create(events.TimeEvents()));
        event->Engine = &events;
        event->Value = cube->Name();
        event->Coordinates()->SetPoint(c.X, c.Y, c.Z);
        EXPECT_EQ(event->Execute(), 0) << c.Class->ClassName();
        ExpectNear((cube->*c.Read)()->AsVector(), c.X, c.Y, c.Z, c.Class->ClassName());
    }
    struct TAngleCase {
        TTimeEventsCollectionItemClass Class;
        float (TGLBaseSceneObject::*Read)() const;
        float Value;
    };
    const std::vector<TAngleCase> angles = {
        {TTEGLObjectSetRollAngle::StaticItemClass(), &TGLBaseSceneObject::RollAngle, 30},
        {TTEGLObjectSetPitchAngle::StaticItemClass(), &TGLBaseSceneObject::PitchAngle, 20},
        {TTEGLObjectSetTurnAngle::StaticItemClass(), &TGLBaseSceneObject::TurnAngle, 10},
    };
    // The angles come last because they start from the orientation that direction and up have
    // left. The number goes into SingleValue, as Value already holds the name of the object.
    for (const TAngleCase& c : angles) {
        auto* event = static_cast<TTEGLObjectWithSingle*>(c.Class->Create(events.TimeEvents()));
        event->Engine = &events;
        event->Value = cube->Name();
        event->SingleValue = c.Value;
        EXPECT_EQ(event->Execute(), 0) << c.Class->ClassName();
        EXPECT_NEAR((cube->*c.Read)(), c.Value, 1e-3f) << c.Class->ClassName();
    }
}

// Each of the nine actions runs twice and must have added its value twice. The two checks at the
// end then look at all the axes together, to find an action that also changed a neighbour.
TEST_F(SceneObjectActionsTest, ChangeActionsAddTheirValueEachTime)
{
    TGLBaseSceneObject* cube = AddObject(TGLCube::StaticClass());
    cube->Position()->SetPoint(1, 2, 3);
    struct TCase {
        TTimeEventsCollectionItemClass Class;
        std::function<float()> Read;
        float Delta;
    };
    const std::vector<TCase> cases = {
        {TTEGLObjectChangeRollAngle::StaticItemClass(), [&] { return cube->RollAngle(); }, 5},
        {TTEGLObjectChangeTurnAngle::StaticItemClass(), [&] { return cube->TurnAngle(); }, 6},
        {TTEGLObjectChangePitchAngle::StaticItemClass(), [&] { return cube->PitchAngle(); }, 7},
        {TTEGLObjectChangeXPosition::StaticItemClass(), [&] { return cube->Position()->X(); }, 0.5f},
        {TTEGLObjectChangeYPosition::StaticItemClass(), [&] { return cube->Position()->Y(); }, -1},
        {TTEGLObjectChangeZPosition::StaticItemClass(), [&] { return cube->Position()->Z(); }, 2},
        {TTEGLObjectChangeXScale::StaticItemClass(), [&] { return cube->Scale()->X(); }, 0.25f},
        {TTEGLObjectChangeYScale::StaticItemClass(), [&] { return cube->Scale()->Y(); }, 0.5f},
        {TTEGLObjectChangeZScale::StaticItemClass(), [&] { return cube->Scale()->Z(); }, -0.5f},
    };
    for (const TCase& c : cases) {
        // The cast to the roll class works for all nine because the other eight derive from it.
        auto* event = static_cast<TTEGLObjectChangeRollAngle*>(c.Class->Create(events.TimeEvents()));
        event->Engine = &events;
        event->Value = cube->Name();
        event->SingleValue = c.Delta;
        const float before = c.Read();
        EXPECT_EQ(event->Execute(), 0) << c.Class->ClassName();
        EXPECT_EQ(event->Execute(), 0) << c.Class->ClassName();
        EXPECT_NEAR(c.Read(), before + 2 * c.Delta, 1e-3f) << c.Class->ClassName();
    }
    // Starting from (1, 2, 3), x gets 0.5 twice and becomes 2, y loses 1 twice and becomes 0, and
    // z gets 2 twice and becomes 7.
    ExpectNear(cube->Position()->AsVector(), 2, 0, 7, "each coordinate changed by its own action only");
    // From a scale of 1 on each axis, two steps of 0.25, 0.5 and -0.5 lead to 1.5, 2 and 0. The
    // action passes through to zero without stopping at a smallest size.
    ExpectNear(cube->Scale()->AsVector(), 1.5f, 2, 0, "each scale changed by its own action only");
}

// ---- Scene ----

class SceneCategoryActionsTest : public test::SceneActionsTest {};

// The name decides whether anything is created. A taken one is answered with -1, compared without
// regard to case, while one that isn't a valid name raises an exception.
TEST_F(SceneCategoryActionsTest, NewObjectsTakeTheirNameUnlessItIsTaken)
{
    TGLBaseSceneObject* root = world->Scene()->Objects();
    const int count = root->Count();
    auto* create = Add<TTEGLObjectNew>();
    create->Value = "Crate";
    create->ObjectType = aTGLCube;
    EXPECT_EQ(create->Execute(), 0);
    ASSERT_EQ(root->Count(), count + 1);
    // A new object goes to the end, so its index is the number of children counted before.
    TGLBaseSceneObject* crate = root->Children(count);
    EXPECT_EQ(crate->Name(), "Crate");
    EXPECT_TRUE(Is<TGLCube>(crate));

    EXPECT_EQ(create->Execute(), -1) << "the name is taken now";
    create->Value = "CRATE";
    EXPECT_EQ(create->Execute(), -1) << "in any case";
    EXPECT_EQ(root->Count(), count + 1);

    auto* first = Add<TTEGLObjectNewFirst>();
    first->Value = "Ball";
    first->ObjectType = aTGLSphere;
    EXPECT_EQ(first->Execute(), 0);
    ASSERT_EQ(root->Count(), count + 2);
    // The other action puts its object in front, which moves all the existing children up by one.
    EXPECT_EQ(root->Children(0)->Name(), "Ball");
    EXPECT_TRUE(Is<TGLSphere>(root->Children(0)));
    first->Value = "crate";
    EXPECT_EQ(first->Execute(), -1);
    EXPECT_EQ(root->Count(), count + 2);

    // A refused name raises and leaves no object behind, however often the event fires.
    create->Value = "not a name";
    for (int i = 0; i < 3; ++i)
        EXPECT_THROW(create->Execute(), EComponentError);
    EXPECT_EQ(root->Count(), count + 2);
}

// The two actions differ in what becomes of the children. TTEGLObjectDeleteWithChild removes the
// object alone and hands its children to the parent, while TTEGLObjectDelete removes the object
// with everything below it.
TEST_F(SceneCategoryActionsTest, DeleteTakesTheChildrenAlongOrHandsThemToTheParent)
{
    TGLBaseSceneObject* root = world->Scene()->Objects();
    TGLBaseSceneObject* parent = AddObject(TGLCube::StaticClass());
    TGLBaseSceneObject* child = AddObject(TGLSphere::StaticClass(), parent);
    // The name is copied so that the child can be looked up afterwards without using a pointer to
    // something that may be gone.
    const std::string childName = child->Name();
    const int count = root->Count();
    auto* keep = Add<TTEGLObjectDeleteWithChild>();
    keep->Value = parent->Name();
    EXPECT_EQ(keep->Execute(), 0);
    // The root loses the parent and gains the child, so the number of its children stays the same.
    EXPECT_EQ(root->Count(), count) << "the child took the parent's place";
    ASSERT_NE(world->Obj_FindByName(childName), nullptr);
    EXPECT_EQ(world->Obj_FindByName(childName)->Parent(), root);
    EXPECT_EQ(keep->Execute(), -1) << "gone";

    TGLBaseSceneObject* second = AddObject(TGLCube::StaticClass());
    AddObject(TGLSphere::StaticClass(), second);
    const int withSecond = root->Count();
    auto* all = Add<TTEGLObjectDelete>();
    all->Value = second->Name();
    EXPECT_EQ(all->Execute(), 0);
    // One less this time: the sphere below the second cube didn't move up to the root.
    EXPECT_EQ(root->Count(), withSecond - 1);
    EXPECT_EQ(world->Obj_FindByName(childName)->Parent(), root) << "others stay";
}

// The object being deleted is linked nowhere itself; it is its descendants that the viewer and the
// world point to. The links must be dropped for the whole branch, and that during a tick, when
// further events may follow at once.
TEST_F(SceneCategoryActionsTest, DeletingAnObjectInATickDropsTheWorldsLinksToItsDescendants)
{
    // A rig carrying the viewer's camera, the camera's target and the selection.
    TGLBaseSceneObject* rig = AddObject(TGLDummyCube::StaticClass());
    auto* camera = new TGLCamera(world->Scene());
    world->Obj_GetNewName(camera);
    rig->AddChild(camera);
    TGLBaseSceneObject* target = AddObject(TGLCube::StaticClass(), rig);
    // Copied before the tick, because the object that owns the name is freed in it.
    const std::string targetName = target->Name();
    world->SetMainCamera(camera);
    world->Obj_SetAsCameraTarget(target);
    world->SetSelectedObject(target);
    ASSERT_EQ(Camera(), camera);

    auto* remove = Add<TTEGLObjectDelete>();
    remove->Value = rig->Name();
    // The event has the default start time and is due at 0.0, so it fires in this call.
    events.ProcessEvents(0.0);
    EXPECT_EQ(remove->FireCount, 1);
    EXPECT_EQ(world->Obj_FindByName(targetName), nullptr);
    EXPECT_EQ(Camera(), nullptr) << "the camera went with its rig";
    EXPECT_EQ(world->SelectedObject(), nullptr);

    // What runs next finds the links gone instead of the freed objects.
    auto* focal = Add<TTEGLMainCameraSetFocalLength>();
    focal->Value = 20;
    // With the camera link gone the answer is -1, as for a viewer that never had a camera.
    EXPECT_EQ(focal->Execute(), -1);
    EXPECT_EQ(Add<TTEGLMainCameraSetTargetToNil>()->Execute(), -1);
    auto* create = Add<TTEGLObjectNew>();
    create->Value = "Fresh";
    create->ObjectType = aTGLCube;
    EXPECT_EQ(create->Execute(), 0);
    ASSERT_NE(world->Obj_FindByName("Fresh"), nullptr);
    EXPECT_EQ(world->Obj_FindByName("Fresh")->Parent(), world->Scene()->Objects()) << "not under the freed selection";
}

// An event asking for a class that is not registered shows the world's box once, however often it fires; another
// type on the same event, and another event, are asked for afresh.
TEST_F(SceneCategoryActionsTest, ANewObjectOfAClassNotRegisteredIsReportedOncePerEvent)
{
    THeadlessUserInterface& ui = HeadlessUserInterface();
    ui.Clear();
    // Takes the cube class out of the registry and puts it back when the block is left, also when
    // an assertion ends the test early. Later tests need the class registered again.
    struct TRegistration {
        TRegistration() { UnRegisterClass(TGLCube::StaticClass()); }
        ~TRegistration() { RegisterClass(TGLCube::StaticClass()); }
    };
    TGLBaseSceneObject* root = world->Scene()->Objects();
    const int count = root->Count();
    const std::string box = "Error at Function, SSceneEngine.ObjectFromTypeToClass: Last object Not Register";
    auto* create = Add<TTEGLObjectNew>();
    create->Value = "Crate";
    create->ObjectType = aTGLCube;
    auto* first = Add<TTEGLObjectNewFirst>();
    first->Value = "Box";
    first->ObjectType = aTGLCube;
    {
        TRegistration unregistered;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(create->Execute(), -1);
            EXPECT_EQ(first->Execute(), -1);
        }
        // Five rounds with two events make ten failures but only two boxes, one for each event.
        // The number must be right before the entries are read by index.
        ASSERT_EQ(ui.Requests().size(), 2u);
        EXPECT_EQ(ui.Requests()[0].Text, box);
        EXPECT_EQ(ui.Requests()[1].Text, box);
        EXPECT_EQ(root->Count(), count);
        // The same event recovers as soon as its type is a registered one; the earlier failure
        // doesn't block it.
        create->ObjectType = aTGLSphere;
        EXPECT_EQ(create->Execute(), 0);
        EXPECT_TRUE(Is<TGLSphere>(world->Obj_FindByName("Crate")));
    }
    // Still two after the success, and the requests are then cleared because the interface is
    // shared with other tests.
    EXPECT_EQ(ui.Requests().size(), 2u);
    ui.Clear();
}

// Each of these actions only moves a link of the world or the viewer; the objects themselves stay
// where they are.
TEST_F(SceneCategoryActionsTest, SelectionMainCameraAndTarget)
{
    TGLBaseSceneObject* cube = AddObject(TGLCube::StaticClass());
    auto* select = Add<TTEGLObjectSetAsSelected>();
    select->Value = cube->Name();
    EXPECT_EQ(select->Execute(), 0);
    EXPECT_EQ(world->SelectedObject(), cube);
    EXPECT_EQ(Add<TTESceneSetSelectedObjectNil>()->Execute(), 0);
    EXPECT_EQ(world->SelectedObject(), nullptr);

    auto* target = Add<TTEGLObjectSetAsMainCameraTarget>();
    target->Value = cube->Name();
    EXPECT_EQ(target->Execute(), 0);
    EXPECT_EQ(Camera()->TargetObject(), cube);

    auto* second = new TGLCamera(world->Scene());
    second->SetName("Second");
    // The camera hangs below the scene's cameras and not below its objects, and the action still
    // finds it by name.
    world->Scene()->Cameras()->AddChild(second);
    auto* asCamera = Add<TTESceneSetObjectASMainCamera>();
    asCamera->Value = "Second";
    EXPECT_EQ(asCamera->Execute(), 0);
    EXPECT_EQ(Camera(), second);
}

// A missing entry isn't reported in the answer, which is 0 either way, so only the bytes of the
// scene can show that nothing was loaded.
TEST_F(SceneCategoryActionsTest, ClearEmptiesTheSceneAndAMissingLibraryEntryLoadsNothing)
{
    const std::string before = test::SceneBytes(*world);
    auto* load = Add<TTESceneLoadFromLibrary>();
    load->Value = "missing.vxs";
    EXPECT_EQ(load->Execute(), 0) << "answers 0 whatever the library has";
    EXPECT_EQ(test::SceneBytes(*world), before);

    AddObject(TGLCube::StaticClass());
    EXPECT_EQ(Add<TTESceneClear>()->Execute(), 0);
    // Clearing empties both branches, so the default camera goes as well and not just the objects.
    EXPECT_EQ(world->Scene()->Objects()->Count(), 0);
    EXPECT_EQ(world->Scene()->Cameras()->Count(), 0);
}

// The whole way is covered: the scene is saved to disk, the file becomes an entry of the world's
// library, the scene is cleared, and the action brings it back from the library.
TEST_F(SceneCategoryActionsTest, LoadFromLibraryReadsTheSceneOfTheEntry)
{
    TTempFolder folder("scene_actions");
    AddObject(TGLCube::StaticClass())->SetName("Crate");
    const std::string file = (folder.Path() / "stage.gls").string();
    world->SceneSaveToFile(file);
    // The entry is created inside the library's collection, which owns it. The event later finds
    // it by the file name without the folder.
    auto* entry = new TxFile(world->FilesLibrary()->Files());
    entry->LoadFromFile(file);
    // The crate must be gone first, or its presence after loading would prove nothing. The library
    // entry has to survive this clearing.
    world->SceneClear();
    ASSERT_EQ(world->Obj_FindByName("Crate"), nullptr);

    auto* load = Add<TTESceneLoadFromLibrary>();
    load->Value = "stage.gls";
    EXPECT_EQ(load->Execute(), 0);
    EXPECT_TRUE(Is<TGLCube>(world->Obj_FindByName("Crate")));
    EXPECT_NE(Camera(), nullptr) << "the loaded scene's camera shows it";
}

TEST_F(SceneCategoryActionsTest, BackgroundColours)
{
    auto* color = Add<TTESceneSetBackgroundColor>();
    // The lowest byte is red, so this is red 0x99, green 0x66 and blue 0x33. Three different bytes
    // would reveal a swapped order.
    color->Value = 0x00336699;
    EXPECT_EQ(color->Execute(), 0);
    EXPECT_EQ(viewer->Buffer()->BackgroundColor(), 0x00336699);

    // Red, green and blue are drawn in that order, each below 255.
    auto* random = Add<TTESceneSetRandomBackgroundColor>();
    // The seed is global, so it is kept and put back for the code that runs afterwards. The fixed
    // seed in between makes each run draw the same colours.
    const uint32_t savedSeed = RandSeed;
    RandSeed = 20261218;
    int highest = 0;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t seed = RandSeed;
        EXPECT_EQ(random->Execute(), 0);
        const TColor drawn = viewer->Buffer()->BackgroundColor();
        // Going back to the seed from before the action lets the test draw the same three numbers
        // itself. After that the seed is where three draws lead, so the next round continues the
        // sequence and doesn't repeat it.
        RandSeed = seed;
        // Three separate statements fix the order of the draws, which the order inside one
        // expression would not.
        const int red = Random(255);
        const int green = Random(255);
        const int blue = Random(255);
        // Red 1, green 2 and blue 3, for example, must give 0x030201.
        ASSERT_EQ(drawn, red | (green << 8) | (blue << 16)) << i;
        for (int channel : {red, green, blue}) {
            ASSERT_LT(channel, 255);
            highest = std::max(highest, channel);
        }
    }
    RandSeed = savedSeed;
    // Over 6000 draws the largest value must really be reached. A smaller range would satisfy the
    // check for less than 255 but not this one.
    EXPECT_EQ(highest, 254) << "255 values, 0..254";
}

// ---- Project ----

class ProjectActionsTest : public test::SceneActionsTest {
protected:
    void SetUp() override
    {
        // The request is noted before the optional reaction runs, because that reaction may free
        // the event that sent it.
        connect.OnConnect = [this](int32_t conn, int32_t inInt) {
            requests.emplace_back(conn, inInt);
            if (onRequest)
                onRequest();
        };
        // This hook is global and not part of the world, so it would outlive the fixture; TearDown
        // clears it before connect is destroyed.
        vOnWorldConnectToProject = MakeMethod<&TCallback::Connect>(&connect);
    }
    void TearDown() override { vOnWorldConnectToProject = {}; }

    TCallback connect;
    std::vector<std::pair<int32_t, int32_t>> requests;
    std::function<void()> onRequest;
};

// The numbers are what the project container receives, so they are fixed here. Going to a given
// world sends 100 with its number; first, last, next and previous send 101 to 104 in that order,
// each with -1 in place of a number.
TEST_F(ProjectActionsTest, EachActionSendsItsWorldCommand)
{
    auto* number = Add<TTESceneGoToWorldNumber>();
    number->Value = 3;
    EXPECT_EQ(number->Execute(), 0);
    EXPECT_EQ(Add<TTESceneGoToNextWorld>()->Execute(), 0);
    EXPECT_EQ(Add<TTESceneGoToPreviousWorld>()->Execute(), 0);
    EXPECT_EQ(Add<TTESceneGoToFirstWorld>()->Execute(), 0);
    EXPECT_EQ(Add<TTESceneGoToLastWorld>()->Execute(), 0);
    const std::vector<std::pair<int32_t, int32_t>> expected = {{100, 3}, {103, -1}, {104, -1}, {101, -1}, {102, -1}};
    EXPECT_EQ(requests, expected);
}

TEST_F(ProjectActionsTest, AnEventWhoseWorldSwitchFreesItLeavesTheTickSound)
{
    // Switching the world frees the old world's events, the running one included.
    auto* next = Add<TTESceneGoToNextWorld>();
    auto* later = Add<TTEGLObjectHide>();
    later->Value = Camera()->TargetObject()->Name();
    // Not due at 0.0, so this event is still waiting when the list is emptied under the running
    // one.
    later->StartTime = 0.5;
    // Runs in the middle of the action's Execute and frees the event whose method is on the stack.
    // Once it returns, the tick may use neither that event nor its place in the list.
    onRequest = [this] { events.ClearEvents(); };
    events.ProcessEvents(0.0);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(events.TimeEvents()->Count(), 0);
    (void)next;

    // An event that frees only itself.
    auto* self = Add<TTESceneGoToLastWorld>();
    auto* after = Add<TTEGLObjectHide>();
    after->Value = Camera()->TargetObject()->Name();
    // Captures the pointer by value and replaces the earlier reaction, so this time a single event
    // disappears from the list while its neighbour stays.
    onRequest = [self] { delete self; };
    events.ProcessEvents(0.0);
    EXPECT_EQ(requests.size(), 2u);
    // Exactly the neighbour must be left, which shows that the tick copes with a list that became
    // shorter by one and not only with an empty one.
    ASSERT_EQ(events.TimeEvents()->Count(), 1);
    EXPECT_EQ(events.TimeEvents()->GetItem(0), after);
}

// ---- Physics Engine ----

TEST_F(SceneCategoryActionsTest, PhysicsActionsSwitchTheEngine)
{
    TXPhysicsEngine* physics = world->PhysicsEngine();
    // Switched off first, so that the activation has something to change whatever state the
    // default world starts in.
    physics->SetActive(false);
    EXPECT_EQ(Add<TTEPhysicsEngineActivate>()->Execute(), 0);
    EXPECT_TRUE(physics->Active());
    EXPECT_EQ(Add<TTEPhysicsEngineDeActivate>()->Execute(), 0);
    EXPECT_FALSE(physics->Active());
}

} // namespace
} // namespace vx
