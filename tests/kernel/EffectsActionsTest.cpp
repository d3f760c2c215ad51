// The "Scene Object Effects/Behaviours" time events: their rows in the registry, their parameters through the list's
// stream, the -1 of every missing link or item, and what each family does to the behaviours and effects of an
// object of a world on a viewer.
#include "kernel/STEForEffectsEngine.h"

#include "engine/effects/Behaviour_Scalling.h"
#include "engine/effects/GLBehaviours.h"
#include "engine/effects/GLFireFX.h"
#include "engine/effects/GLMovement.h"
#include "engine/effects/GLSound.h"
#include "engine/effects/GLThorFX.h"
#include "engine/objects/GLObjects.h"
#include "kernel/STEffectsEngine.h"
#include "kernel/STVclsLibraryStore.h"
#include "kernel/SceneActionsFixture.h"
#include "kernel/TimeEventActionsFixture.h"
#include "rtl/ClassesFiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TExpectedRow;

// Compared as a whole string with the category of each registry row. The loops over the category's
// classes depend on it: a text that matches no row would leave them with nothing to run.
const std::string cCategory = "Scene Object Effects/Behaviours";

// Every class of the category, in registry order.
std::vector<TTimeEventsCollectionItemClass> EffectsActionClasses()
{
    // Rows without a class are skipped, so callers can use ClassName and Create on each entry
    // without a null check.
    std::vector<TTimeEventsCollectionItemClass> classes;
    for (const TProjectTimeEventRec& rec : GetTimeEventsClassesList())
        if (rec.Category == cCategory && rec.aClass != nullptr)
            classes.push_back(rec.aClass);
    return classes;
}

TEST(EffectsActionsRegistry, RowsInOrderBetweenProjectAndPhysics)
{
    // These texts are the third column of the expected rows, each shared by the neighbouring rows
    // of one family.
    const std::string inertia = "Object Simple Inertia Behaviour";
    const std::string sound = "Object Sound Behaviour";
    const std::string fire = "Object FireFX Effect";
    const std::string thor = "Object ThorFX Effect";
    const std::string movement = "Object Movement Behaviour";
    const std::string scaling = "Object Scaling Behaviour";
    const std::vector<TExpectedRow> expected = {
        {"TTESimpleInertiaObjBehAdd", "Add Simple Inertia Behaviour to Object", inertia},
        {"TTESimpleInertiaObjBehDelete", "Object Simple Inertia Behaviour Delete", inertia},
        {"TTESInertiaObjBehSetTurnSpeed", "Object Simple Inertia Behaviour Set TurnSpeed", inertia},
        {"TTESInertiaObjBehSetRollSpeed", "Object Simple Inertia Behaviour Set RollSpeed", inertia},
        {"TTESInertiaObjBehSetPitchSpeed", "Object Simple Inertia Behaviour Set PitchSpeed", inertia},
        {"TTESInertiaObjBehSetTranSpeed", "Object Simple Inertia Behaviour Set Translation Speed", inertia},
        {"TTESimpleInertiaObjBehSetMass", "Object Simple Inertia Behaviour Set Mass", inertia},
        {"TTESoundEngineObjBehStart", "Object Sound Emitter Behaviour Start", sound},
        {"TTESoundEngineObjBehStop", "Object Sound Emitter Behaviour Stop", sound},
        {"TTESoundEngineObjBehMute", "Object Sound Emitter Behaviour Mute", sound},
        {"TTESoundEngineObjBehUnMute", "Object Sound Emitter Behaviour UnMute", sound},
        {"TTESoundEngineObjBehPause", "Object Sound Emitter Behaviour Pause", sound},
        {"TTESoundEngineObjBehUnPause", "Object Sound Emitter Behaviour UnPause", sound},
        {"TTESoundEngineObjBehDelete", "Object Sound Emitter Behaviour Delete", sound},
        {"TTEOBJFireFXEffectAdd", "Add FireFX Effect to Object", fire},
        {"TTEOBJFireFXEffectAddManager", "Add Manager to FireFX Effect of Object", fire},
        {"TTEOBJFireFXEffectDelete", "Delete Object FireFX Effect", fire},
        {"TTEOBJThorFXEffectAdd", "Add ThorFX Effect to Object", thor},
        {"TTEOBJThorFXEffectAddManager", "Add Manager to ThorFX Effect of Object", thor},
        {"TTEOBJThorFXEffectDelete", "Delete Object ThorFX Effect", thor},
        {"TTEOBJMovementBehDelete", "Object Movement Behaviour Delete", movement},
        {"TTEOBJMovementBehClear", "Object Movement Behaviour Clear all Paths", movement},
        {"TTEOBJMovementBehDeletePath", "Object Movement Behaviour Delete Path", movement},
        {"TTEOBJMovementBehSetActivePath", "Object Movement Behaviour Set Active Path", movement},
        {"TTEOBJMovementBehStart", "Object Movement Behaviour Start", movement},
        {"TTEOBJMovementBehStop", "Object Movement Behaviour Stop", movement},
        {"TTEObjScallingBehAdd", "Object Scaling Behaviour Add", scaling},
        {"TTEObjScallingBehDelete", "Object Scaling Behaviour Delete", scaling},
        {"TTEObjScallingBehMinScale", "Object Scaling Behaviour Set MinScale", scaling},
        {"TTEObjScallingBehMaxScale", "Object Scaling Behaviour Set MaxScale", scaling},
        {"TTEObjScallingBehSpeed", "Object Scaling Behaviour Set Speed", scaling},
        {"TTEObjScallingBehStyle", "Object Scaling Behaviour Set Scalling Style", scaling},
    };
    const TTimeEventsClassesList& list = GetTimeEventsClassesList();
    const size_t first = test::FirstRowOfCategory(list, cCategory);
    test::ExpectGroupedCategoryRows(list, first, cCategory, expected);
    // Right after the five of "Project", right before "Physics Engine".
    const size_t project = test::FirstRowOfCategory(list, "Project");
    // Stops if the registry has no "Project" row, because the position check that follows would
    // then start from an index that is not a row.
    ASSERT_LT(project, list.size());
    // The position is relative, so rows added further ahead do not break it. If "Project" began at
    // row 10, this category would have to begin at 15 and, with its 32 rows, "Physics Engine" at
    // 47.
    EXPECT_EQ(first, project + 5);
    EXPECT_EQ(test::FirstRowOfCategory(list, "Physics Engine"), first + expected.size());

    for (TTimeEventsCollectionItemClass cls : EffectsActionClasses()) {
        // The fixture's Add casts each event to TTEGLObject without a check in order to set its
        // target, so a class outside that family would make the cast invalid.
        EXPECT_TRUE(cls->InheritsFrom(TTEGLObject::StaticItemClass())) << cls->ClassName();
        EXPECT_EQ(GetClass(cls->ClassName()), cls->Class) << cls->ClassName();
    }
}

// ---- Parameters through the stream ----

const std::map<std::string, std::vector<std::string>>& ParameterNames()
{
    // The parameters that the stream test sets and compares, by class name. A class added to the
    // category needs a row here as well, since the test requires both counts to be equal and looks
    // each class up by name. The map is static, so the returned reference stays valid.
    static const std::map<std::string, std::vector<std::string>> names = {
        {"TTESimpleInertiaObjBehAdd", {"SceneObject"}},
        {"TTESimpleInertiaObjBehDelete", {"SceneObject"}},
        {"TTESInertiaObjBehSetTurnSpeed", {"SceneObject", "TurnSpeed"}},
        {"TTESInertiaObjBehSetRollSpeed", {"SceneObject", "RollSpeed"}},
        {"TTESInertiaObjBehSetPitchSpeed", {"SceneObject", "PitchSpeed"}},
        {"TTESInertiaObjBehSetTranSpeed", {"SceneObject", "TranslationSpeed"}},
        {"TTESimpleInertiaObjBehSetMass", {"SceneObject", "Mass"}},
        {"TTESoundEngineObjBehStart", {"SceneObject"}},
        {"TTESoundEngineObjBehStop", {"SceneObject"}},
        {"TTESoundEngineObjBehMute", {"SceneObject"}},
        {"TTESoundEngineObjBehUnMute", {"SceneObject"}},
        {"TTESoundEngineObjBehPause", {"SceneObject"}},
        {"TTESoundEngineObjBehUnPause", {"SceneObject"}},
        {"TTESoundEngineObjBehDelete", {"SceneObject"}},
        {"TTEOBJFireFXEffectAdd", {"SceneObject"}},
        {"TTEOBJFireFXEffectAddManager", {"SceneObject", "Manager"}},
        {"TTEOBJFireFXEffectDelete", {"SceneObject"}},
        {"TTEOBJThorFXEffectAdd", {"SceneObject"}},
        {"TTEOBJThorFXEffectAddManager", {"SceneObject", "Manager"}},
        {"TTEOBJThorFXEffectDelete", {"SceneObject"}},
        {"TTEOBJMovementBehDelete", {"SceneObject"}},
        {"TTEOBJMovementBehClear", {"SceneObject"}},
        {"TTEOBJMovementBehDeletePath", {"SceneObject", "PathNumber"}},
        {"TTEOBJMovementBehSetActivePath", {"SceneObject", "ActivePathNumber"}},
        {"TTEOBJMovementBehStart", {"SceneObject"}},
        {"TTEOBJMovementBehStop", {"SceneObject"}},
        {"TTEObjScallingBehAdd", {"SceneObject"}},
        {"TTEObjScallingBehDelete", {"SceneObject"}},
        {"TTEObjScallingBehMinScale", {"SceneObject", "MinScale"}},
        {"TTEObjScallingBehMaxScale", {"SceneObject", "MaxScale"}},
        {"TTEObjScallingBehSpeed", {"SceneObject", "Speed"}},
        {"TTEObjScallingBehStyle", {"SceneObject", "ScallingStyle"}},
    };
    return names;
}

// Puts one item of each class into a list, writes the list, reads it into an empty one and
// compares class, start time and parameters item by item.
TEST(EffectsActionsStream, EveryClassKeepsItsParametersThroughTheList)
{
    const std::vector<TTimeEventsCollectionItemClass> classes = EffectsActionClasses();
    ASSERT_EQ(classes.size(), ParameterNames().size());
    TProjectTimeEvents source(nullptr);
    std::vector<std::vector<std::string>> written;
    for (size_t i = 0; i < classes.size(); ++i) {
        auto* item = static_cast<TProjectTimeEvent*>(classes[i]->Create(&source));
        // Gives each item its own time: 0.25, 0.5, 0.75 and so on. Multiples of a quarter are
        // exact in binary, so the comparison after reading needs no tolerance.
        item->StartTime = 0.25 * static_cast<double>(i + 1);
        const auto names = ParameterNames().find(classes[i]->ClassName());
        ASSERT_NE(names, ParameterNames().end()) << classes[i]->ClassName();
        std::vector<std::string> values;
        for (const std::string& name : names->second) {
            test::SetParameter(item, name, static_cast<int>(i));
            // The text is taken back from the item rather than from the value passed in, so the
            // comparison is with what the item really held when it was written.
            values.push_back(test::ParameterText(item, name));
        }
        written.push_back(values);
    }
    TMemoryStream stream;
    {
        TWriter writer(stream, 16384);
        source.WriteItems(writer);
        // The writer collects its output in a buffer, so it is flushed before the stream is
        // rewound and read.
        writer.FlushBuffer();
    }
    stream.SetPosition(0);
    TProjectTimeEvents copy(nullptr);
    {
        TReader reader(stream, 16384);
        copy.ReadItems(reader);
    }
    ASSERT_EQ(copy.Count(), static_cast<int32_t>(classes.size()));
    for (size_t i = 0; i < classes.size(); ++i) {
        auto* item = static_cast<TProjectTimeEvent*>(copy.GetItem(static_cast<int32_t>(i)));
        // The class has to match before the parameters are looked at, since their names are chosen
        // by class and another class might not have them.
        ASSERT_EQ(item->ItemClassType(), classes[i]) << i;
        EXPECT_EQ(item->StartTime, 0.25 * static_cast<double>(i + 1)) << classes[i]->ClassName();
        const std::vector<std::string>& names = ParameterNames().at(classes[i]->ClassName());
        for (size_t k = 0; k < names.size(); ++k)
            EXPECT_EQ(test::ParameterText(item, names[k]), written[i][k]) << classes[i]->ClassName() << "." << names[k];
    }
}

// Returns the bytes one event writes for itself, without the list around it, so that two events
// can be compared byte by byte.
std::string WrittenBytes(TProjectTimeEvent& event)
{
    TMemoryStream stream;
    {
        TWriter writer(stream, 16384);
        event.WriteToFiler(writer);
        writer.FlushBuffer();
    }
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// Pins the stored form of the style by comparing two events that differ only in having one, then
// reads the same bytes back.
TEST(EffectsActionsStream, TheStyleIsAnIntegerAfterTheObjectsData)
{
    TProjectTimeEvents list(nullptr);
    auto* style = new TTEObjScallingBehStyle(&list);
    style->Value = "Ball";
    style->ScallingStyle = SBSLinear1WayIn;
    // A list of its own makes this event the first item too, so its place in a list cannot account
    // for a difference in the bytes.
    TProjectTimeEvents otherList(nullptr);
    auto* plain = new TTEObjScallingBehAdd(&otherList);
    plain->Value = "Ball";
    const std::string bytes = WrittenBytes(*style);
    // The data of an action without a value (ending in the String "Ball"), then Integer 2 (tag 2, one byte).
    EXPECT_EQ(bytes, WrittenBytes(*plain) + std::string("\x02\x02", 2));
    // The last eight bytes are the string tag 6, the length 4, the four letters of "Ball", and the
    // two bytes of the integer. The literal is split before "Ball" because B and a are hex digits
    // and would otherwise be taken into the \x04 escape.
    EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string("\x06\x04"
                                                          "Ball\x02\x02",
                                                          8));

    // Read back into a fresh item, the style comes as stored.
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    // Starts without the style or target set above, so both values checked below must come from
    // the bytes.
    auto* read = new TTEObjScallingBehStyle(&list);
    TReader reader(stream, 16384);
    read->ReadFromFiler(reader);
    EXPECT_EQ(read->ScallingStyle, SBSLinear1WayIn);
    EXPECT_EQ(read->Value, "Ball");
}

// ---- A world on a viewer ----

// A viewer that counts its repaints.
class TCountingViewer : public TGLStageViewer {
public:
    using TGLStageViewer::TGLStageViewer;
    // Counts the call and then passes it on, so the viewer still does what the base class does on
    // a repaint.
    void Invalidate() override
    {
        ++Repaints;
        TGLStageViewer::Invalidate();
    }
    int Repaints = 0;
};

// Builds a world on a counting viewer, with a sphere named "Ball" in its scene and an events
// engine tied to that world. A test creates events through Add, runs them directly with Execute,
// and then looks at the ball's behaviours and effects or at the repaint count.
class EffectsActionsTest : public testing::Test {
protected:
    EffectsActionsTest()
    {
        // Comes before the world, which takes the viewer when it is created.
        viewer = new TCountingViewer(&owner);
        world = TWorld::CreateEx(&owner, viewer, nullptr);
        events.SetWorld(world);
        ball = new TGLSphere(world->Scene());
        // The events hold their target as a name, so this has to equal the default target of Add.
        ball->SetName("Ball");
        world->Scene()->Objects()->AddChild(ball);
        // Reset as the last step, so that repaints caused by building the scene are not counted as
        // the work of an action.
        viewer->Repaints = 0;
    }
    ~EffectsActionsTest() override
    {
        // The events go first, while the world they point to still exists. The world is then
        // deleted by hand, which puts its end before that of the members events and owner.
        events.ClearEvents();
        delete world;
    }

    // Creates an event in the engine's own collection and gives it the two links it needs to act:
    // the engine, through which it reaches the world, and the name of its target. An event without
    // an engine answers -1.
    template <typename T> T* Add(const std::string& target = "Ball")
    {
        auto* event = new T(events.TimeEvents());
        event->Engine = &events;
        event->Value = target;
        return event;
    }
    // The same for a class known only at run time, as in the loops over the category. The cast
    // holds only for classes derived from TTEGLObject, which the registry test checks.
    TProjectTimeEvent* Add(TTimeEventsCollectionItemClass cls, const std::string& target = "Ball")
    {
        auto* event = static_cast<TProjectTimeEvent*>(cls->Create(events.TimeEvents()));
        event->Engine = &events;
        static_cast<TTEGLObject*>(event)->Value = target;
        return event;
    }
    // Adds up both collections because the add actions do not share one: an inertia is a
    // behaviour, a FireFX is an effect.
    int ItemCount() const { return ball->Behaviours()->Count() + ball->Effects()->Count(); }
    // Dereferences the engine, so it must not be called once a test has deleted the world's
    // effects engine.
    TEffectsEngine& Effects() const { return *world->EffectsEngine(); }

    // Declared first and therefore destroyed last, after the events engine.
    TComponent owner{nullptr};
    TCountingViewer* viewer = nullptr;
    TWorld* world = nullptr;
    TGLBaseSceneObject* ball = nullptr;
    TTimeEventsEngine events{nullptr, false, nullptr};
};

// The classes that act on an item found by a look-up: without it they answer -1.
const std::set<std::string>& ClassesNeedingTheirItem()
{
    // The delete actions, the sound actions and the start and stop of the movement are left out on
    // purpose: on an object without the item they answer 0. A new class of the category that
    // answers -1 in that case has to be added here.
    static const std::set<std::string> names = {
        "TTESInertiaObjBehSetTurnSpeed",  "TTESInertiaObjBehSetRollSpeed", "TTESInertiaObjBehSetPitchSpeed",
        "TTESInertiaObjBehSetTranSpeed",  "TTESimpleInertiaObjBehSetMass", "TTEOBJFireFXEffectAddManager",
        "TTEOBJThorFXEffectAddManager",   "TTEOBJMovementBehClear",        "TTEOBJMovementBehDeletePath",
        "TTEOBJMovementBehSetActivePath", "TTEObjScallingBehMinScale",     "TTEObjScallingBehMaxScale",
        "TTEObjScallingBehSpeed",         "TTEObjScallingBehStyle",
    };
    return names;
}

// The classes that add an item, and its class.
const std::map<std::string, TClass>& ClassesAddingAnItem()
{
    // The class is compared exactly with that of the new item, so a derived class would not pass.
    static const std::map<std::string, TClass> added = {
        {"TTESimpleInertiaObjBehAdd", TGLBInertia::StaticClass()},
        {"TTEOBJFireFXEffectAdd", TGLBFireFX::StaticClass()},
        {"TTEOBJThorFXEffectAdd", TGLBThorFX::StaticClass()},
        {"TTEObjScallingBehAdd", TGLScallingBehaviour::StaticClass()},
    };
    return added;
}

// Breaks one link at a time for each class of the category, in the order engine, world, target,
// and last the effects engine. Each step restores the link broken before it, so a -1 can be put
// down to a single cause.
TEST_F(EffectsActionsTest, AMissingLinkAnswersMinusOneAndChangesNothing)
{
    // Gives the manager actions a name that can be found, so that their -1 comes from the broken
    // link and not from an unknown manager.
    auto* manager = new TGLFireFXManager(world->VclsLibraryStore());
    manager->SetName("Flames");
    // Never given a world, unlike the engine of the fixture.
    TTimeEventsEngine worldless(nullptr, false, nullptr);
    for (TTimeEventsCollectionItemClass cls : EffectsActionClasses()) {
        SCOPED_TRACE(cls->ClassName());
        TProjectTimeEvent* event = Add(cls);
        // Only the classes that carry a string get one; for the others the cast gives null and the
        // step is skipped.
        if (auto* withString = dynamic_cast<TTEGLObjectWithString*>(event))
            withString->StringValue = "Flames";
        event->Engine = nullptr;
        EXPECT_EQ(event->Execute(), -1) << "no engine";
        event->Engine = &worldless;
        EXPECT_EQ(event->Execute(), -1) << "no world";
        // The working engine is put back, which leaves the unknown name as the only thing wrong.
        event->Engine = &events;
        static_cast<TTEGLObject*>(event)->Value = "NoSuchObject";
        EXPECT_EQ(event->Execute(), -1) << "no target";
    }
    // The add actions ran three times each by now, so an item here would mean that one of them
    // acted in spite of its answer.
    EXPECT_FALSE(ball->HasBehaviours());
    EXPECT_FALSE(ball->HasEffects());

    // A world whose effects engine is gone.
    delete world->EffectsEngine();
    // The world has to answer null after the deletion; the actions below would otherwise be handed
    // the address of a destroyed engine.
    ASSERT_EQ(world->EffectsEngine(), nullptr);
    for (TTimeEventsCollectionItemClass cls : EffectsActionClasses()) {
        // New events with the default target, so that engine, world and object are all present and
        // only the effects engine is missing.
        TProjectTimeEvent* event = Add(cls);
        if (auto* withString = dynamic_cast<TTEGLObjectWithString*>(event))
            withString->StringValue = "Flames";
        EXPECT_EQ(event->Execute(), -1) << cls->ClassName() << " without effects engine";
    }
    EXPECT_FALSE(ball->HasBehaviours());
    EXPECT_FALSE(ball->HasEffects());
    // Covers the deletes of effects too, which repaint when their links are complete.
    EXPECT_EQ(viewer->Repaints, 0);
}

// All links are complete here and only the item is missing. The two tables above decide what is
// expected of each class: its answer, and whether an item appears.
TEST_F(EffectsActionsTest, WithoutItsItemALookUpActionAnswersMinusOneTheOthersZero)
{
    auto* manager = new TGLFireFXManager(world->VclsLibraryStore());
    manager->SetName("Flames");
    for (TTimeEventsCollectionItemClass cls : EffectsActionClasses()) {
        SCOPED_TRACE(cls->ClassName());
        // Emptied on each round so that no class finds what an earlier one added. Without this,
        // the FireFX manager action, which follows the FireFX add in the registry, would find that
        // effect and answer 0 instead of -1.
        ball->Behaviours()->Clear();
        ball->Effects()->Clear();
        TProjectTimeEvent* event = Add(cls);
        if (auto* withString = dynamic_cast<TTEGLObjectWithString*>(event))
            withString->StringValue = "Flames";
        const bool needsItem = ClassesNeedingTheirItem().count(cls->ClassName()) != 0;
        EXPECT_EQ(event->Execute(), needsItem ? -1 : 0);
        const auto added = ClassesAddingAnItem().find(cls->ClassName());
        if (added == ClassesAddingAnItem().end()) {
            EXPECT_EQ(ItemCount(), 0);
        } else {
            ASSERT_EQ(ItemCount(), 1);
            // With exactly one item in total, it is in the effects if their count is 1 and
            // otherwise in the behaviours. The cast gives both branches of the choice a common
            // type.
            TXCollection* collection =
                ball->Effects()->Count() == 1 ? static_cast<TXCollection*>(ball->Effects()) : ball->Behaviours();
            EXPECT_EQ(collection->Items(0)->ClassType(), added->second);
        }
    }
}

// ---- Each family on its item ----

TEST_F(EffectsActionsTest, InertiaActionsSetTheirValues)
{
    EXPECT_EQ(Add<TTESimpleInertiaObjBehAdd>()->Execute(), 0);
    TGLBInertia* inertia = Effects().Obj_InertiaBehaviour_Get(ball);
    ASSERT_NE(inertia, nullptr);
    // A second add also answers 0 but must not create a second inertia.
    EXPECT_EQ(Add<TTESimpleInertiaObjBehAdd>()->Execute(), 0);
    EXPECT_EQ(ball->Behaviours()->Count(), 1) << "one inertia";

    // Generic because the events are of different classes and only need to share a SingleValue. It
    // returns the answer of Execute, so each call can be checked in one line.
    auto setSingle = [](auto* event, float value) {
        event->SingleValue = value;
        return event->Execute();
    };
    EXPECT_EQ(setSingle(Add<TTESInertiaObjBehSetTurnSpeed>(), 10), 0);
    EXPECT_EQ(setSingle(Add<TTESInertiaObjBehSetRollSpeed>(), 20), 0);
    EXPECT_EQ(setSingle(Add<TTESInertiaObjBehSetPitchSpeed>(), 30), 0);
    EXPECT_EQ(setSingle(Add<TTESimpleInertiaObjBehSetMass>(), 4.5f), 0);
    auto* translation = Add<TTESInertiaObjBehSetTranSpeed>();
    // The translation speed is a vector, so it is set through Coordinates and not through
    // SingleValue.
    translation->Coordinates()->SetPoint(1, -2, 3);
    EXPECT_EQ(translation->Execute(), 0);
    // The values all differ, so an action that wrote to the wrong speed would show up. They are
    // read through the pointer taken after the first add, which shows that the actions worked on
    // that same item.
    EXPECT_EQ(inertia->TurnSpeed(), 10);
    EXPECT_EQ(inertia->RollSpeed(), 20);
    EXPECT_EQ(inertia->PitchSpeed(), 30);
    EXPECT_EQ(inertia->Mass(), 4.5f);
    EXPECT_EQ(inertia->TranslationSpeed()->X(), 1);
    EXPECT_EQ(inertia->TranslationSpeed()->Y(), -2);
    EXPECT_EQ(inertia->TranslationSpeed()->Z(), 3);

    EXPECT_EQ(Add<TTESimpleInertiaObjBehDelete>()->Execute(), 0);
    // The deletion is checked by a new look-up, since the pointer held in inertia must not be used
    // any more.
    EXPECT_EQ(Effects().Obj_InertiaBehaviour_Get(ball), nullptr);
}

TEST_F(EffectsActionsTest, ScalingActionsSetTheirValues)
{
    ball->Scale()->SetVector(1, 1, 1);
    EXPECT_EQ(Add<TTEObjScallingBehAdd>()->Execute(), 0);
    TGLScallingBehaviour* scaling = Effects().Obj_ScallingBehaviour_Get(ball);
    ASSERT_NE(scaling, nullptr);
    auto* minScale = Add<TTEObjScallingBehMinScale>();
    // Each component differs and is exact in binary, so the checks can compare without a tolerance
    // and would notice swapped axes.
    minScale->Coordinates()->SetPoint(0.5f, 0.25f, 0.125f);
    auto* maxScale = Add<TTEObjScallingBehMaxScale>();
    maxScale->Coordinates()->SetPoint(3, 4, 5);
    auto* speed = Add<TTEObjScallingBehSpeed>();
    speed->Coordinates()->SetPoint(2, 2, 0);
    auto* style = Add<TTEObjScallingBehStyle>();
    style->ScallingStyle = SBSLinear1WayOut;
    // Puts events of four classes behind one base pointer, so that the virtual Execute picks the
    // action.
    for (TProjectTimeEvent* event : std::vector<TProjectTimeEvent*>{minScale, maxScale, speed, style})
        EXPECT_EQ(event->Execute(), 0) << event->ClassName();
    EXPECT_EQ(scaling->MinScale()->Z(), 0.125f);
    EXPECT_EQ(scaling->MaxScale()->Y(), 4);
    EXPECT_EQ(scaling->Speed()->X(), 2);
    EXPECT_EQ(scaling->Speed()->Z(), 0);
    EXPECT_EQ(scaling->ScallingStyle(), SBSLinear1WayOut);

    EXPECT_EQ(Add<TTEObjScallingBehDelete>()->Execute(), 0);
    EXPECT_EQ(Effects().Obj_ScallingBehaviour_Get(ball), nullptr);
    // The event that worked before now fails: it looks for the behaviour on each Execute and keeps
    // no pointer from the earlier run.
    EXPECT_EQ(style->Execute(), -1) << "gone";
}

TEST_F(EffectsActionsTest, MovementActionsActOnTheObjectsPaths)
{
    // Created through the effects engine because the category has no action that adds a movement.
    TGLMovement* movement = Effects().Obj_Movement_Behaviour_GetOrCreate(ball);
    // Three paths, each with two nodes at x = 0 and x = 1, so that a path has a distance to travel
    // and the indexes 0 to 2 are valid.
    for (int p = 0; p < 3; ++p) {
        TGLMovementPath* path = movement->AddPath();
        for (float x : {0.0f, 1.0f}) {
            TGLPathNode* node = path->AddNode();
            node->SetPositionAsVector({x, 0, 0, 1});
            node->SetSpeed(1);
        }
    }
    EXPECT_EQ(Add<TTEOBJMovementBehStart>()->Execute(), 0);
    EXPECT_EQ(movement->ActivePathIndex(), 0) << "the first path, since none was active";
    EXPECT_TRUE(movement->Paths()->Items(0)->InTravel());
    EXPECT_EQ(Add<TTEOBJMovementBehStop>()->Execute(), 0);
    EXPECT_FALSE(movement->Paths()->Items(0)->InTravel());

    auto* active = Add<TTEOBJMovementBehSetActivePath>();
    // Path numbers count from 0, so 2 is the last of the three paths.
    active->IntegerValue = 2;
    EXPECT_EQ(active->Execute(), 0);
    EXPECT_EQ(movement->ActivePathIndex(), 2);

    auto* deletePath = Add<TTEOBJMovementBehDeletePath>();
    // Removes the first path and leaves two, so the 7 tried next is out of range; the count must
    // then stay at 2.
    deletePath->IntegerValue = 0;
    EXPECT_EQ(deletePath->Execute(), 0);
    EXPECT_EQ(movement->PathCount(), 2);
    deletePath->IntegerValue = 7;
    EXPECT_EQ(deletePath->Execute(), 0) << "whatever the movement answers";
    EXPECT_EQ(movement->PathCount(), 2);

    // Clear takes the paths but leaves the behaviour on the object, which is why PathCount can
    // still be read before the delete action removes it.
    EXPECT_EQ(Add<TTEOBJMovementBehClear>()->Execute(), 0);
    EXPECT_EQ(movement->PathCount(), 0);
    EXPECT_EQ(Add<TTEOBJMovementBehDelete>()->Execute(), 0);
    EXPECT_EQ(Effects().Obj_Movement_Behaviour_Get(ball), nullptr);
    // The same event answered 0 while the movement existed; it looks the behaviour up again and no
    // longer finds it.
    EXPECT_EQ(active->Execute(), -1);
}

TEST_F(EffectsActionsTest, SoundActionsDriveTheEmitter)
{
    // Stops the test if there is no active sound manager, since the emitter is expected to get a
    // playing source below.
    ASSERT_NE(ActiveSoundManager(), nullptr) << "the world's sound engine";
    TGLBSoundEmitter* emitter = Effects().Obj_SoundBehaviour_GetOrCreate(ball);
    // Runs before anything plays. It still answers 0, and the source created by the start that
    // follows must not be muted.
    EXPECT_EQ(Add<TTESoundEngineObjBehMute>()->Execute(), 0);
    EXPECT_EQ(Add<TTESoundEngineObjBehStart>()->Execute(), 0);
    // Taken only after the start, because the mute and pause checks below need the source that is
    // playing.
    TGLSoundSource* source = emitter->PlayingSource();
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->Mute()) << "a mute while silent is not remembered";
    // Mute and pause are both switched on before either is read, so the checks also show that one
    // does not undo the other.
    EXPECT_EQ(Add<TTESoundEngineObjBehMute>()->Execute(), 0);
    EXPECT_EQ(Add<TTESoundEngineObjBehPause>()->Execute(), 0);
    EXPECT_TRUE(source->Mute());
    EXPECT_TRUE(source->Pause());
    EXPECT_EQ(Add<TTESoundEngineObjBehUnMute>()->Execute(), 0);
    EXPECT_EQ(Add<TTESoundEngineObjBehUnPause>()->Execute(), 0);
    EXPECT_FALSE(source->Mute());
    EXPECT_FALSE(source->Pause());
    EXPECT_EQ(Add<TTESoundEngineObjBehStop>()->Execute(), 0);
    EXPECT_FALSE(emitter->Playing());
    // The stop left the emitter on the object; only this action removes it.
    EXPECT_EQ(Add<TTESoundEngineObjBehDelete>()->Execute(), 0);
    EXPECT_EQ(Effects().Obj_SoundBehaviour_Get(ball), nullptr);
}

// Gives each manager action both managers, one of the right class and one of the wrong, and then
// follows the repaint count through the deletes.
TEST_F(EffectsActionsTest, EffectActionsTakeOnlyAManagerOfTheirClassAndRepaintWhenDeleted)
{
    auto* flames = new TGLFireFXManager(world->VclsLibraryStore());
    flames->SetName("Flames");
    auto* bolts = new TGLThorFXManager(world->VclsLibraryStore());
    bolts->SetName("Bolts");

    EXPECT_EQ(Add<TTEOBJFireFXEffectAdd>()->Execute(), 0);
    EXPECT_EQ(Add<TTEOBJThorFXEffectAdd>()->Execute(), 0);
    TGLBFireFX* fire = Effects().Obj_FireFX_Effect_Get(ball);
    TGLBThorFX* thor = Effects().Obj_ThorFX_Effect_Get(ball);
    ASSERT_NE(fire, nullptr);
    ASSERT_NE(thor, nullptr);

    struct TCase {
        TTEGLObjectWithString* Event;
        std::string Manager;
        int32_t Answer;
    };
    auto* fireManager = Add<TTEOBJFireFXEffectAddManager>();
    auto* thorManager = Add<TTEOBJThorFXEffectAddManager>();
    // The refused names come first, so the links checked afterwards come from the last two cases.
    // "Bolts" exists but is not a fire manager, hence -1, while "flames" finds "Flames" because
    // case is ignored.
    for (const TCase& c : std::vector<TCase>{{fireManager, "Bolts", -1},
                                             {fireManager, "NoSuchManager", -1},
                                             {thorManager, "Flames", -1},
                                             {fireManager, "flames", 0},
                                             {thorManager, "Bolts", 0}}) {
        c.Event->StringValue = c.Manager;
        EXPECT_EQ(c.Event->Execute(), c.Answer) << c.Event->ClassName() << " " << c.Manager;
    }
    EXPECT_EQ(fire->Manager(), flames);
    EXPECT_EQ(thor->Manager(), bolts);
    // Adding the effects and linking their managers must not repaint; the counts that follow start
    // from this 0.
    EXPECT_EQ(viewer->Repaints, 0);

    EXPECT_EQ(Add<TTEOBJFireFXEffectDelete>()->Execute(), 0);
    EXPECT_EQ(Effects().Obj_FireFX_Effect_Get(ball), nullptr);
    EXPECT_EQ(viewer->Repaints, 1);
    EXPECT_EQ(Add<TTEOBJThorFXEffectDelete>()->Execute(), 0);
    EXPECT_EQ(Effects().Obj_ThorFX_Effect_Get(ball), nullptr);
    EXPECT_EQ(viewer->Repaints, 2);
    // Answers 0 and repaints though there was nothing left to delete.
    EXPECT_EQ(Add<TTEOBJThorFXEffectDelete>()->Execute(), 0);
    EXPECT_EQ(viewer->Repaints, 3);
    // The event still holds the name "flames" and that manager still exists, so the -1 comes from
    // the deleted effect alone.
    EXPECT_EQ(fireManager->Execute(), -1) << "no effect left";
}

// Deleting an effect normally repaints the viewer, so here the action has to finish its work and
// answer 0 in a world that was given none.
TEST_F(EffectsActionsTest, DeleteActionsRunWithoutAViewer)
{
    TWorld bare(nullptr);
    TTimeEventsEngine engine(nullptr, false, nullptr);
    engine.SetWorld(&bare);
    auto* cube = new TGLCube(bare.Scene());
    cube->SetName("Cube");
    bare.Scene()->Objects()->AddChild(cube);
    // The effect is added directly through the effects engine, so the delete has something to
    // remove and the count of 0 at the end means something.
    bare.EffectsEngine()->Obj_FireFX_Effect_GetOrCreate(cube);
    // This list is separate from the engine, so the event is linked to the engine by hand below.
    TProjectTimeEvents list(nullptr);
    auto* remove = new TTEOBJFireFXEffectDelete(&list);
    remove->Engine = &engine;
    remove->Value = "Cube";
    EXPECT_EQ(remove->Execute(), 0);
    EXPECT_EQ(cube->Effects()->Count(), 0);
}

} // namespace
} // namespace vx
