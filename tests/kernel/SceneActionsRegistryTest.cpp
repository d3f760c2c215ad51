// The camera, scene-object, scene, project and physics time events as the menu and the stream see them: their
// rows in the registry, their parameters under their names through the list's stream, and that each answers -1
// and changes nothing when a link or its target is missing.
#include "engine/base/GLCoordinates.h"
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLMaterial.h"
#include "kernel/STEForGlObject.h"
#include "kernel/STEForMainCamera.h"
#include "kernel/STEForScene.h"
#include "kernel/XTEForPhysicsEngine.h"
#include "kernel/SceneActionsFixture.h"
#include "kernel/TimeEventActionsFixture.h"
#include "physics/XPhysicsEngine.h"
#include "rtl/ClassesFiler.h"
#include "rtl/TypInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TExpectedRow;

// The rows are compared in the order of the menu: four plain entries, the separator, ten entries
// under the first group and seven under the second, 22 in all. The separator is the row with an
// empty class name and the caption "-". An empty third field stands for an entry without a group.
TEST(SceneActionsRegistry, CameraRowsInOrderWithTheirGroups)
{
    // Both group names are also part of what is compared, and they differ from those of the
    // scene-object category, which say "Property" and not "Properties".
    const std::string set = "Properties Set";
    const std::string change = "Properties Change";
    const std::vector<TExpectedRow> expected = {
        {"TTEGLMainCameraSetTargetToNil", "Set MainCamera \"Target\" To Nil", ""},
        {"TTEGLMainCameraSetTargetObject", "Set \"Target\" Object to MainCamera", ""},
        {"TTEGLMainCameraSetZoomAll", "MainCamera Zoom to see All objects", ""},
        {"TTEGLMainCameraSetMoveAroundTarget", "MainCamera \"Move Around Target\" Object", ""},
        {"", "-", ""},
        {"TTEGLMainCameraSetDistanceToTarget", "Set MainCamera \"Distance To Target\"", set},
        {"TTEGLMainCameraSetDepthOfView", "Set MainCamera \"DepthOfView\"", set},
        {"TTEGLMainCameraSetFocalLength", "Set MainCamera \"FocalLength\"", set},
        {"TTEGLMainCameraSetSceneScale", "Set MainCamera \"SceneScale\"", set},
        {"TTEGLMainCameraSetPitchAngle", "Set MainCamera \"PitchAngle\"", set},
        {"TTEGLMainCameraSetRollAngle", "Set MainCamera \"RollAngle\"", set},
        {"TTEGLMainCameraSetTurnAngle", "Set MainCamera \"TurnAngle\"", set},
        {"TTEGLMainCameraSetPosition", "Set MainCamera \"Position\"", set},
        {"TTEGLMainCameraSetDirection", "Set MainCamera \"Direction\"", set},
        {"TTEGLMainCameraSetUp", "Set MainCamera \"Up\"", set},
        {"TTEGLMainCameraChangeTurnAngle", "Change MainCamera \"TurnAngle\"", change},
        {"TTEGLMainCameraChangeRollAngle", "Change MainCamera \"RollAngle\"", change},
        {"TTEGLMainCameraChangePitchAngle", "Change MainCamera \"PitchAngle\"", change},
        {"TTEGLMainCameraChangePositionX", "Change MainCamera \"Position X\"", change},
        {"TTEGLMainCameraChangePositionY", "Change MainCamera \"Position Y\"", change},
        {"TTEGLMainCameraChangePositionZ", "Change MainCamera \"Position Z\"", change},
        {"TTEGLMainCameraChangeSceneScale", "Change MainCamera \"SceneScale\"", change},
    };
    // The first row of the category is looked up and not written as a number, so categories
    // registered before this one may grow without touching the test.
    const TTimeEventsClassesList& list = GetTimeEventsClassesList();
    test::ExpectGroupedCategoryRows(list, test::FirstRowOfCategory(list, "Scene Main Camera"), "Scene Main Camera",
                                    expected);
}

// The 27 rows are eight plain entries, the separator, nine entries that set a value and nine that
// add to one. Inside the last group the order is roll, turn, pitch, while the camera's group has
// turn, roll, pitch, so the two tables can't be copied from each other.
TEST(SceneActionsRegistry, SceneObjectRowsInOrderWithTheirGroups)
{
    const std::string set = "Property Set";
    const std::string change = "Property Change";
    // The strings are taken literally, oddities included. The caption of the link action has two
    // spaces after "Link", and the class of the unlink action starts with a single T. The same
    // spelling serves as the key in ParameterNames, so a rename has to be made in both tables.
    const std::vector<TExpectedRow> expected = {
        {"TTEGLObjectShow", "\"Show\" Scene Object", ""},
        {"TTEGLObjectHide", "\"Hide\" Scene Object", ""},
        {"TTEGLObjectShowOrHide", "\"Show or Hide\" Scene Object", ""},
        {"TTEGLObjectShowAxes", "Show Scene Object Axes", ""},
        {"TTEGLObjectHideAxes", "Hide Scene Object Axes", ""},
        {"TTEGLObjectPointToObject", "Scene Object \"PointTo\" Object", ""},
        {"TTEGLObjectMaterialLinkToMaterialLibrary", "\"Link\"  Object Material to Material Library Material", ""},
        {"TEGLObjectMaterialUNLinkFormMaterialLibrary", "\"UnLink\" Object Material From Material Library", ""},
        {"", "-", ""},
        {"TTEGLObjectSetPosition", "Set Object \"Position\"", set},
        {"TTEGLObjectSetScale", "Set Object \"Scale\"", set},
        {"TTEGLObjectSetDirection", "Set Object \"Direction\"", set},
        {"TTEGLObjectSetUp", "Set Object \"Up\"", set},
        {"TTEGLObjectSetRollAngle", "Set Object \"RollAngle\"", set},
        {"TTEGLObjectSetPitchAngle", "Set Object \"PitchAngle\"", set},
        {"TTEGLObjectSetTurnAngle", "Set Object \"TurnAngle\"", set},
        {"TTEGLObjectSetFrontProperties", "Set Object \"FrontProperties\"", set},
        {"TTEGLObjectSetBackProperties", "Set Object \"BackProperties\"", set},
        {"TTEGLObjectChangeRollAngle", "Change Object \"Roll Angle\"", change},
        {"TTEGLObjectChangeTurnAngle", "Change Object \"Turn Angle\"", change},
        {"TTEGLObjectChangePitchAngle", "Change Object \"Pitch Angle\"", change},
        {"TTEGLObjectChangeXPosition", "Change Object \"X Position\"", change},
        {"TTEGLObjectChangeYPosition", "Change Object \"Y Position\"", change},
        {"TTEGLObjectChangeZPosition", "Change Object \"Z Position\"", change},
        {"TTEGLObjectChangeXScale", "Change Object \"X Scale\"", change},
        {"TTEGLObjectChangeYScale", "Change Object \"Y Scale\"", change},
        {"TTEGLObjectChangeZScale", "Change Object \"Z Scale\"", change},
    };
    const TTimeEventsClassesList& list = GetTimeEventsClassesList();
    test::ExpectGroupedCategoryRows(list, test::FirstRowOfCategory(list, "Scene Object"), "Scene Object", expected);
}

// Three categories share this test because the end of Scene is checked against the start of
// Project. Scene is the only one of them with a group, so its rows carry a third field and the
// others are plain pairs of class and caption.
TEST(SceneActionsRegistry, SceneProjectAndPhysicsRowsInOrder)
{
    const TTimeEventsClassesList& list = GetTimeEventsClassesList();
    // The index is used for arithmetic further down, so a category that isn't in the list has to
    // end the test here.
    const size_t scene = test::FirstRowOfCategory(list, "Scene");
    ASSERT_LT(scene, list.size());
    const std::string movements = "Movements";
    const std::vector<TExpectedRow> sceneRows = {
        {"TTESceneClear", "Scene Clear...", ""},
        {"TTEGLObjectNew", "New Scene Object", ""},
        {"TTEGLObjectNewFirst", "New Scene Object as First", ""},
        {"TTEGLObjectDelete", "Delete Scene Object", ""},
        {"TTEGLObjectDeleteWithChild", "Delete Scene Object With Children", ""},
        {"TTESceneSetObjectASMainCamera", "Set Object AS \"Main Scene Camera\"", ""},
        {"TTEGLObjectSetAsSelected", "Set Object As \"Selected\"", ""},
        {"TTESceneSetSelectedObjectNil", "Set Scene \"Selected\" Object to Nil", ""},
        {"TTEGLObjectSetAsMainCameraTarget", "Set Object As Main Camera \"Target\"", ""},
        {"TTESceneLoadFromLibrary", "\"Load\" Scene from File Library", ""},
        {"TTESceneSetBackgroundColor", "Set Scene \"Background\" Color", ""},
        {"TTESceneSetRandomBackgroundColor", "Set Scene \"Random Background\" Color", ""},
        {"", "-", ""},
        {"TTESceneStartAllMovements", "Start All Movements", movements},
        {"TTESceneStopAllMovements", "Stop All Movements", movements},
        {"TTESceneStartAllObjectsMovements", "Start All Objects Movements", movements},
        {"TTESceneStopAllObjectsMovements", "Stop All Objects Movements", movements},
        {"TTESceneStartAllCamerasMovements", "Start All Cameras Movements", movements},
        {"TTESceneStopAllCamerasMovements", "Stop All Cameras Movements", movements},
    };
    // The whole category in one piece, the group Movements after its separator; Project follows directly.
    test::ExpectGroupedCategoryRows(list, scene, "Scene", sceneRows);
    // Scene has twelve plain rows, one separator and six movements, 19 in all, so Project must
    // start at scene + 19. A further row registered at the end of Scene would move Project and
    // fail here, even if the 19 rows before it still match.
    EXPECT_EQ(test::FirstRowOfCategory(list, "Project"), scene + sceneRows.size());

    const std::vector<std::pair<std::string, std::string>> projectRows = {
        {"TTESceneGoToWorldNumber", "Go to World Number..."},  {"TTESceneGoToNextWorld", "Go to Next World"},
        {"TTESceneGoToPreviousWorld", "Go to Previous World"}, {"TTESceneGoToFirstWorld", "Go to First World"},
        {"TTESceneGoToLastWorld", "Go to Last World"},
    };
    test::ExpectCategoryRows(list, test::FirstRowOfCategory(list, "Project"), "Project", projectRows);
    const std::vector<std::pair<std::string, std::string>> physicsRows = {
        {"TTEPhysicsEngineActivate", "PhysicsEngine Activate"},
        {"TTEPhysicsEngineDeActivate", "PhysicsEngine DeActivate"},
    };
    test::ExpectCategoryRows(list, test::FirstRowOfCategory(list, "Physics Engine"), "Physics Engine", physicsRows);
}

// The position of the categories relative to each other is the rule here, not their absolute rows.
// The start is the first row of the speech category, so the scene categories must also come after
// that one.
TEST(SceneActionsRegistry, CategoriesFollowEachOtherInMenuOrder)
{
    const TTimeEventsClassesList& list = GetTimeEventsClassesList();
    size_t previous = test::FirstRowOfCategory(list, "Text to Speech Engine");
    ASSERT_LT(previous, list.size());
    // Each category must start strictly after the one before it. Taking over the found index in
    // previous makes this a check of the whole chain: with first rows 40, 62 and 89 it passes,
    // with 40, 89 and 62 it fails at the third.
    for (const std::string& category : test::SceneActionCategories()) {
        const size_t first = test::FirstRowOfCategory(list, category);
        ASSERT_LT(first, list.size()) << category;
        EXPECT_GT(first, previous) << category;
        previous = first;
    }
    // Each class is registered for component streams under its own name.
    for (TTimeEventsCollectionItemClass cls : test::SceneActionClasses())
        EXPECT_EQ(GetClass(cls->ClassName()), cls->Class) << cls->ClassName();
}

// Other code may rely on this inheritance: ChangeActionsAddTheirValueEachTime casts an event of
// any of the nine classes to TTEGLObjectChangeRollAngle with a static_cast, which is valid only as
// long as the eight derive from it.
TEST(SceneActionsRegistry, TheEightLaterChangeActionsOfAnObjectDeriveFromTheRollOne)
{
    for (TTimeEventsCollectionItemClass cls :
         {TTEGLObjectChangeTurnAngle::StaticItemClass(), TTEGLObjectChangePitchAngle::StaticItemClass(),
          TTEGLObjectChangeXPosition::StaticItemClass(), TTEGLObjectChangeYPosition::StaticItemClass(),
          TTEGLObjectChangeZPosition::StaticItemClass(), TTEGLObjectChangeXScale::StaticItemClass(),
          TTEGLObjectChangeYScale::StaticItemClass(), TTEGLObjectChangeZScale::StaticItemClass()}) {
        EXPECT_TRUE(cls->InheritsFrom(TTEGLObjectChangeRollAngle::StaticItemClass())) << cls->ClassName();
        // The parameter must be reachable through the type information of the derived class
        // itself, since the stream and the parameter tests address it by the name ChangeValue and
        // not through the C++ member.
        EXPECT_NE(GetPropInfo(cls->Class, "ChangeValue"), nullptr) << cls->ClassName();
    }
}

// ---- Parameters through the stream ----

// The parameters each class publishes, from the tables of the categories.
const std::map<std::string, std::vector<std::string>>& ParameterNames()
{
    // The map is built at the first call and lives until the program ends, so callers may hold
    // references and iterators into it. It has 72 rows: 21 for the camera, 26 for objects, 18 for
    // the scene, 5 for the project and 2 for physics. An empty list says that the class adds no
    // parameter of its own. A new class in the categories needs a row here, or the stream test
    // stops at its size check.
    static const std::map<std::string, std::vector<std::string>> names = {
        {"TTEGLMainCameraSetTargetToNil", {}},
        {"TTEGLMainCameraSetTargetObject", {"TargetObject"}},
        {"TTEGLMainCameraSetZoomAll", {}},
        {"TTEGLMainCameraSetMoveAroundTarget", {"PitchDelta", "TurnDelta"}},
        {"TTEGLMainCameraSetDistanceToTarget", {"DistanceToTarget"}},
        {"TTEGLMainCameraSetDepthOfView", {"DepthOfView"}},
        {"TTEGLMainCameraSetFocalLength", {"FocalLength"}},
        {"TTEGLMainCameraSetSceneScale", {"SceneScale"}},
        {"TTEGLMainCameraSetPitchAngle", {"PitchAngle"}},
        {"TTEGLMainCameraSetRollAngle", {"RollAngle"}},
        {"TTEGLMainCameraSetTurnAngle", {"TurnAngle"}},
        {"TTEGLMainCameraSetPosition", {"Position"}},
        {"TTEGLMainCameraSetDirection", {"Direction"}},
        {"TTEGLMainCameraSetUp", {"Up"}},
        {"TTEGLMainCameraChangeTurnAngle", {"ChangeValue"}},
        {"TTEGLMainCameraChangeRollAngle", {"ChangeValue"}},
        {"TTEGLMainCameraChangePitchAngle", {"ChangeValue"}},
        {"TTEGLMainCameraChangePositionX", {"ChangeValue"}},
        {"TTEGLMainCameraChangePositionY", {"ChangeValue"}},
        {"TTEGLMainCameraChangePositionZ", {"ChangeValue"}},
        {"TTEGLMainCameraChangeSceneScale", {"ChangeValue"}},
        {"TTEGLObjectShow", {"SceneObject"}},
        {"TTEGLObjectHide", {"SceneObject"}},
        {"TTEGLObjectShowOrHide", {"SceneObject"}},
        {"TTEGLObjectShowAxes", {"SceneObject"}},
        {"TTEGLObjectHideAxes", {"SceneObject"}},
        {"TTEGLObjectPointToObject", {"SceneObject", "PointToObject"}},
        {"TTEGLObjectMaterialLinkToMaterialLibrary", {"SceneObject", "MaterialName"}},
        {"TEGLObjectMaterialUNLinkFormMaterialLibrary", {"SceneObject"}},
        {"TTEGLObjectSetPosition", {"SceneObject", "Position"}},
        {"TTEGLObjectSetScale", {"SceneObject", "Scale"}},
        {"TTEGLObjectSetDirection", {"SceneObject", "Direction"}},
        {"TTEGLObjectSetUp", {"SceneObject", "Up"}},
        {"TTEGLObjectSetRollAngle", {"SceneObject", "RollAngle"}},
        {"TTEGLObjectSetPitchAngle", {"SceneObject", "PitchAngle"}},
        {"TTEGLObjectSetTurnAngle", {"SceneObject", "TurnAngle"}},
        {"TTEGLObjectSetFrontProperties", {"SceneObject", "FrontProperties"}},
        {"TTEGLObjectSetBackProperties", {"SceneObject", "BackProperties"}},
        {"TTEGLObjectChangeRollAngle", {"SceneObject", "ChangeValue"}},
        {"TTEGLObjectChangeTurnAngle", {"SceneObject", "ChangeValue"}},
        {"TTEGLObjectChangePitchAngle", {"SceneObject", "ChangeValue"}},
        {"TTEGLObjectChangeXPosition", {"SceneObject", "ChangeValue"}},
        {"TTEGLObjectChangeYPosition", {"SceneObject", "ChangeValue"}},
        {"TTEGLObjectChangeZPosition", {"SceneObject", "ChangeValue"}},
        {"TTEGLObjectChangeXScale", {"SceneObject", "ChangeValue"}},
        {"TTEGLObjectChangeYScale", {"SceneObject", "ChangeValue"}},
        {"TTEGLObjectChangeZScale", {"SceneObject", "ChangeValue"}},
        {"TTESceneClear", {}},
        {"TTEGLObjectNew", {"NewObjectName", "ObjectType"}},
        {"TTEGLObjectNewFirst", {"NewObjectName", "ObjectType"}},
        {"TTEGLObjectDelete", {"SceneObject"}},
        {"TTEGLObjectDeleteWithChild", {"SceneObject"}},
        {"TTESceneSetObjectASMainCamera", {"SceneObject"}},
        {"TTEGLObjectSetAsSelected", {"SceneObject"}},
        {"TTESceneSetSelectedObjectNil", {}},
        {"TTEGLObjectSetAsMainCameraTarget", {"SceneObject"}},
        {"TTESceneLoadFromLibrary", {"FilenameAtLibrary"}},
        {"TTESceneSetBackgroundColor", {"SceneBackgroundColor"}},
        {"TTESceneSetRandomBackgroundColor", {}},
        {"TTESceneStartAllMovements", {}},
        {"TTESceneStopAllMovements", {}},
        {"TTESceneStartAllObjectsMovements", {}},
        {"TTESceneStopAllObjectsMovements", {}},
        {"TTESceneStartAllCamerasMovements", {}},
        {"TTESceneStopAllCamerasMovements", {}},
        {"TTESceneGoToWorldNumber", {"WorldNumber"}},
        {"TTESceneGoToNextWorld", {}},
        {"TTESceneGoToPreviousWorld", {}},
        {"TTESceneGoToFirstWorld", {}},
        {"TTESceneGoToLastWorld", {}},
        {"TTEPhysicsEngineActivate", {}},
        {"TTEPhysicsEngineDeActivate", {}},
    };
    return names;
}

using test::ParameterText;
using test::SetParameter;

// The way there and back: one event of each class is filled, the whole list is written to memory,
// a second list is read from it, and both are compared by class, start time and the text of each
// parameter. Because the list holds all the classes at once, an event that reads too few or too
// many bytes also upsets those after it.
TEST(SceneActionsStream, EveryClassKeepsItsParametersThroughTheList)
{
    const std::vector<TTimeEventsCollectionItemClass> classes = test::SceneActionClasses();
    // Equal sizes here and the lookup by name in the loop complement each other: the lookup finds
    // a class without a row, the size finds a row without a class.
    ASSERT_EQ(classes.size(), ParameterNames().size()) << "each class of the categories has its row above";
    TProjectTimeEvents source(nullptr);
    std::vector<std::vector<std::string>> written;
    for (size_t i = 0; i < classes.size(); ++i) {
        // Creating the event with the list as its collection puts it into the list, which also
        // owns it, so nothing is deleted by hand.
        auto* item = static_cast<TProjectTimeEvent*>(classes[i]->Create(&source));
        // Each event gets its own start time, so two events swapped in the stream would be
        // noticed. Multiples of 0.5 are exact in binary, for example 1.5 for i = 3 and 35.5 for
        // the last one, i = 71, which is why the comparison below needs no tolerance.
        item->StartTime = 0.5 * static_cast<double>(i);
        const auto names = ParameterNames().find(classes[i]->ClassName());
        ASSERT_NE(names, ParameterNames().end()) << classes[i]->ClassName();
        std::vector<std::string> values;
        for (const std::string& name : names->second) {
            SetParameter(item, name, static_cast<int>(i));
            // The expected text is read back from the event and is not derived from the number
            // handed in. The copy is therefore held to what the source event really contained when
            // it was written.
            values.push_back(ParameterText(item, name));
        }
        // Pushed for classes without parameters too, as an empty list, so that written keeps the
        // same index as classes.
        written.push_back(values);
    }
    TMemoryStream stream;
    {
        // The writer collects its output in a buffer of 16384 bytes. FlushBuffer hands the rest to
        // the stream, and the block ends the writer's life before anyone reads.
        TWriter writer(stream, 16384);
        source.WriteItems(writer);
        writer.FlushBuffer();
    }
    // After writing, the position is at the end of the stream; without going back to 0 the reader
    // would find nothing.
    stream.SetPosition(0);
    TProjectTimeEvents copy(nullptr);
    {
        // The reader fills its buffer ahead of what it has delivered, so it gets a block of its
        // own and the stream isn't used beside it.
        TReader reader(stream, 16384);
        copy.ReadItems(reader);
    }
    // The loop below fetches events by index up to the number of classes, so a different count
    // must end the test first.
    ASSERT_EQ(copy.Count(), static_cast<int32_t>(classes.size()));
    for (size_t i = 0; i < classes.size(); ++i) {
        auto* item = static_cast<TProjectTimeEvent*>(copy.GetItem(static_cast<int32_t>(i)));
        // The stream has to bring back the concrete class and not just a common base. It is an
        // assertion that stops the test because the parameter names that follow belong to
        // classes[i] and would be asked of the wrong type.
        ASSERT_EQ(item->ItemClassType(), classes[i]) << i;
        EXPECT_EQ(item->StartTime, 0.5 * static_cast<double>(i)) << classes[i]->ClassName();
        // The row exists: the first loop has already looked up each of these names and would have
        // stopped the test.
        const std::vector<std::string>& names = ParameterNames().at(classes[i]->ClassName());
        for (size_t k = 0; k < names.size(); ++k)
            EXPECT_EQ(ParameterText(item, names[k]), written[i][k]) << classes[i]->ClassName() << "." << names[k];
    }
}

// The round trip above can't see a change of the format that reader and writer share. This test
// fixes the bytes themselves, so lists stored earlier stay readable.
TEST(SceneActionsStream, MoveAroundTargetWritesTurnDeltaAsASingleAfterPitchDelta)
{
    TProjectTimeEvents list(nullptr);
    auto* event = new TTEGLMainCameraSetMoveAroundTarget(&list);
    // The pitch is held in the inherited Value and only called PitchDelta in the stream, while the
    // turn has a member of its own. Both numbers are exact as singles, so their bytes are known
    // beforehand.
    event->Value = 2.5f;
    event->TurnDelta = -0.75f;
    TMemoryStream stream;
    {
        // Without the flush the bytes could still be in the writer's buffer when the memory of the
        // stream is examined.
        TWriter writer(stream, 16384);
        event->WriteToFiler(writer);
        writer.FlushBuffer();
    }
    // ... Integer EventType (tag 2, 0), Single PitchDelta, Single TurnDelta.
    ASSERT_GE(stream.Size(), 12);
    // Only the end of the record is compared, so what the base class writes before it may vary in
    // length. The size check before this line keeps the pointer inside the stream's memory.
    const uint8_t* tail = stream.Memory() + stream.Size() - 12;
    // The twelve bytes are 2 + 5 + 5: a tag with a one-byte integer, then twice a tag with four
    // bytes, lowest byte first. 2.5 is 0x40200000 as a single and so appears as 00 00 20 40; -0.75
    // is 0xBF400000 and appears as 00 00 40 BF.
    const uint8_t expected[] = {2, 0, 15, 0x00, 0x00, 0x20, 0x40, 15, 0x00, 0x00, 0x40, 0xBF};
    EXPECT_EQ(std::memcmp(tail, expected, sizeof expected), 0);
}

// ---- Missing links ----

class SceneActionsMissingTest : public test::SceneActionsTest {};

// An event of cls whose every string names nothing in the world.
TProjectTimeEvent* NewEventNamingNothing(TTimeEventsCollectionItemClass cls, TProjectTimeEvents* list)
{
    // The list owns the new event, so callers don't delete it. The Engine link is left for the
    // caller to set.
    auto* event = static_cast<TProjectTimeEvent*>(cls->Create(list));
    // The two tests are independent and not alternatives, since an event may need both names: the
    // one it acts on in Value and a second one in StringValue. Events of neither kind, such as
    // those that take only a number, keep their defaults.
    if (auto* withString = dynamic_cast<TTimeEventWithString*>(event))
        withString->Value = "NoSuchObject";
    if (auto* withString = dynamic_cast<TTEGLObjectWithString*>(event))
        withString->StringValue = "NoSuchObjectEither";
    return event;
}

// Each of the 72 classes is run twice, first with no engine and then with an engine that has no
// world. The fixture's world stands beside them all the time and is what must not change.
TEST_F(SceneActionsMissingTest, WithoutEngineOrWorldEveryActionAnswersMinusOneAndChangesNothing)
{
    // The scene's bytes are compared, and beside them the viewer's camera and the state of the
    // physics engine, so that an action reaching any of the three by another way than its engine
    // is noticed.
    const std::string before = test::SceneBytes(*world);
    TGLCamera* camera = Camera();
    const bool physicsActive = world->PhysicsEngine()->Active();
    // SetWorld is deliberately not called on this engine.
    TTimeEventsEngine worldless(nullptr, false, nullptr);
    TProjectTimeEvents list(nullptr);
    for (TTimeEventsCollectionItemClass cls : test::SceneActionClasses()) {
        TProjectTimeEvent* event = NewEventNamingNothing(cls, &list);
        EXPECT_EQ(event->Execute(), -1) << cls->ClassName() << " without engine";
        // The same event is used again, so the second answer also shows that the first failed run
        // left it usable.
        event->Engine = &worldless;
        EXPECT_EQ(event->Execute(), -1) << cls->ClassName() << " without world";
    }
    // Compared once after the loop, so a difference tells that some action wrote to the world but
    // not which one.
    EXPECT_EQ(test::SceneBytes(*world), before);
    EXPECT_EQ(Camera(), camera);
    EXPECT_EQ(world->PhysicsEngine()->Active(), physicsActive);
}

// Here engine and world are present and only the last link is missing: the viewer's camera, the
// named object, the library entry or the project container. The classes that can still do their
// work in such a world are left out by name.
TEST_F(SceneActionsMissingTest, AMissingTargetViewerOrProjectAnswersMinusOneAndChangesNothing)
{
    // A world without viewer (so without main camera) and without project.
    TWorld bare(nullptr);
    // The order of the declarations matters at the end of the test: the engine goes before the
    // world it points to, and the list further down goes, with its events, before the engine.
    TTimeEventsEngine engine(nullptr, false, nullptr);
    engine.SetWorld(&bare);
    // This cube exists to occupy a name, which is what makes the creating actions fail below. It
    // is added before the snapshot and so belongs to the expected state.
    auto* taken = new TGLCube(bare.Scene());
    taken->SetName("Taken");
    bare.Scene()->Objects()->AddChild(taken);
    const std::string before = test::SceneBytes(bare);

    // The classes that still have what they act on: they are shown elsewhere.
    const std::vector<std::string> haveTheirTarget = {"TTESceneClear",
                                                      "TTESceneSetSelectedObjectNil",
                                                      "TTESceneLoadFromLibrary",
                                                      "TTEPhysicsEngineActivate",
                                                      "TTEPhysicsEngineDeActivate",
                                                      "TTESceneStartAllMovements",
                                                      "TTESceneStopAllMovements",
                                                      "TTESceneStartAllObjectsMovements",
                                                      "TTESceneStopAllObjectsMovements",
                                                      "TTESceneStartAllCamerasMovements",
                                                      "TTESceneStopAllCamerasMovements"};
    TProjectTimeEvents list(nullptr);
    int checked = 0;
    for (TTimeEventsCollectionItemClass cls : test::SceneActionClasses()) {
        // A name in the skip list that matches no class skips nothing; the count after the loop
        // then gives it away.
        if (std::find(haveTheirTarget.begin(), haveTheirTarget.end(), cls->ClassName()) != haveTheirTarget.end())
            continue;
        TProjectTimeEvent* event = NewEventNamingNothing(cls, &list);
        // A creating action succeeds when its name is free, so the name that matches nothing would
        // be just right for it and an object would appear. It gets the name of the existing cube
        // instead, and a valid type, so that the name is the only reason to refuse.
        if (auto* creator = dynamic_cast<TTimeEventWithGLObjectType*>(event)) {
            creator->Value = "taken"; // any case
            creator->ObjectType = aTGLCube;
        }
        event->Engine = &engine;
        EXPECT_EQ(event->Execute(), -1) << cls->ClassName();
        ++checked;
    }
    // With 72 classes and 11 left out, 61 must have been run. This keeps the test from passing
    // because too many were skipped.
    EXPECT_EQ(checked, static_cast<int>(test::SceneActionClasses().size() - haveTheirTarget.size()));
    EXPECT_EQ(test::SceneBytes(bare), before);
    // The selection is checked on its own, as an action could set it without changing the scene.
    EXPECT_EQ(bare.SelectedObject(), nullptr);
}

} // namespace
} // namespace vx
