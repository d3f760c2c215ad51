/*
 * Tests the time events that switch a world's sound engine and play sounds on it. One table of
 * class and display names is the expected content of the registry and also the list of classes
 * that the stream and missing-link tests create by name. The fixture builds a world, sets it on a
 * time-events engine and puts events into that engine's collection, so that Execute finds the
 * sound engine through the event's engine and its world. Execute answers 0 when the action was
 * passed on, and -1 when a link is missing or a sound can't be played.
 */
#include "kernel/STEForSoundEngine.h"
#include "kernel/STimeEventsCollection.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/SXSoundEngine.h"
#include "kernel/SoundFixtures.h"
#include "rtl/TypInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

struct TEntry {
    const char* className;
    const char* displayName;
};

// In registration order; nil: the separator.
const TEntry cSoundEvents[] = {
    {"TTESoundEngineActivate", "SoundEngine Activate"},
    {"TTESoundEngineDeActivate", "SoundEngine DeActivate"},
    {"TTESoundEnginePause", "SoundEngine Pause"},
    {"TTESoundEngineUnPause", "SoundEngine UnPause"},
    {"TTESoundEngineMute", "SoundEngine Mute"},
    {"TTESoundEngineUnMute", "SoundEngine UnMute"},
    {"TTESoundEngineClear", "SoundEngine Clear"},
    {"TTESoundEngineStop", "SoundEngine Stop all sounds"},
    {nullptr, "-"},
    {"TTESoundEnginePlaySoundFSLib", "Play Sound From Sound Library"},
    {"TTESoundEnginePlaySoundFFile", "Play Sound From File"},
};

TEST(SoundTimeEvents, TheCategoryIsRegisteredInOneBlockInItsOrder)
{
    const TTimeEventsClassesList& list = GetTimeEventsClassesList();
    // Starts one past the last index, so that std::min takes the first match and then keeps it:
    // matches at rows 5 to 15 give first 5 and count 11.
    size_t first = list.size(), count = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Category == "3DSound Engine") {
            first = std::min(first, i);
            ++count;
        }
    // Has to stop the test on a mismatch: the loop below uses count to index both the table and
    // the list from first on.
    ASSERT_EQ(count, std::size(cSoundEvents));
    for (size_t i = 0; i < count; ++i) {
        const TProjectTimeEventRec& record = list[first + i];
        SCOPED_TRACE(record.DisplayName);
        // If a row of another category stood between these, the count would still match, but that
        // row would fall into this window and fail here.
        EXPECT_EQ(record.Category, "3DSound Engine") << "one block";
        EXPECT_EQ(record.DisplayName, cSoundEvents[i].displayName);
        EXPECT_EQ(record.Group, "");
        if (cSoundEvents[i].className == nullptr) {
            EXPECT_EQ(record.aClass, nullptr);
        } else {
            // The lookup by name must lead to the very class the row holds, since streams and the
            // tests below find classes by name.
            EXPECT_EQ(FindTimeEventClass(cSoundEvents[i].className), record.aClass);
        }
    }
}

TEST(SoundTimeEvents, EachEventRoundTripsThroughTheTimeLineStream)
{
    TBaseTimeEventsEngine engine(nullptr, false, nullptr);
    for (const TEntry& entry : cSoundEvents) {
        if (entry.className == nullptr)
            continue;
        TTimeEventsCollectionItem* item = FindTimeEventClass(entry.className)->Create(engine.TimeEvents());
        // An unchecked cast: it relies on each class named in the table deriving from
        // TProjectTimeEvent.
        auto* event = static_cast<TProjectTimeEvent*>(item);
        event->StartTime = 2.5;
        event->Period = 0.25;
        // The two play events carry a string. It is set through the property name "Sound" rather
        // than the Value field, so the name is tested too, and the class name in it makes each
        // text different.
        if (dynamic_cast<TTimeEventWithString*>(event) != nullptr)
            SetStrProp(event, "Sound", std::string("sounds/") + entry.className + ".wav");
    }
    TMemoryStream stream;
    engine.WriteEventsData(stream);
    // Writing leaves the position at the end, where the reader would find nothing.
    stream.SetPosition(0);
    TBaseTimeEventsEngine copy(nullptr, false, nullptr);
    copy.ReadEventsData(stream);
    ASSERT_EQ(copy.TimeEvents()->Count(), engine.TimeEvents()->Count());
    for (int i = 0; i < copy.TimeEvents()->Count(); ++i) {
        auto* original = static_cast<TProjectTimeEvent*>(engine.TimeEvents()->GetItem(i));
        auto* read = static_cast<TProjectTimeEvent*>(copy.TimeEvents()->GetItem(i));
        SCOPED_TRACE(original->ClassName());
        EXPECT_EQ(read->ClassName(), original->ClassName());
        EXPECT_EQ(read->Name(), original->Name());
        // 2.5 and 0.25 are exact in binary, so comparing for equality is sound here.
        EXPECT_EQ(read->StartTime, 2.5);
        EXPECT_EQ(read->Period, 0.25);
        if (dynamic_cast<TTimeEventWithString*>(original) != nullptr) {
            EXPECT_EQ(GetStrProp(read, "Sound"), std::string("sounds/") + original->ClassName() + ".wav");
        }
    }
}

class SoundTimeEventsOnAWorld : public testing::Test {
protected:
    void SetUp() override
    {
        world.reset(TWorld::CreateEx(nullptr, nullptr, &project));
        engine.SetWorld(world.get());
        sound = world->SoundEngine();
        // A fatal failure in SetUp keeps the test body from running, so the tests can count on an
        // active engine.
        ASSERT_TRUE(sound->Active());
    }
    void TearDown() override
    {
        // The events go while their world still exists. The time-events engine is a member and
        // outlives the world freed on the next line.
        engine.TimeEvents()->ClearItems();
        world.reset();
    }
    // Creates an event in the engine's collection, which TearDown empties, so callers must not
    // delete it. The name is dropped for event types without a string.
    template <class T> T* Add(const std::string& soundName = {})
    {
        auto* event = new T(engine.TimeEvents());
        if constexpr (std::is_base_of_v<TTimeEventWithString, T>)
            event->Value = soundName;
        return event;
    }

    // Members are destroyed from the last to the first, so the rig outlasts the engine and the
    // project declared after it.
    test::TSoundRig rig;
    TProject project{nullptr, XPlayerNP};
    TTimeEventsEngine engine{nullptr, false, nullptr};
    std::unique_ptr<TWorld> world;
    TXSoundEngine* sound = nullptr;
};

TEST_F(SoundTimeEventsOnAWorld, TheSwitchesActOnTheWorldsSoundEngine)
{
    EXPECT_EQ(Add<TTESoundEngineMute>()->Execute(), 0);
    EXPECT_TRUE(sound->Mute());
    EXPECT_EQ(Add<TTESoundEngineUnMute>()->Execute(), 0);
    EXPECT_FALSE(sound->Mute());
    EXPECT_EQ(Add<TTESoundEnginePause>()->Execute(), 0);
    // Execute still answered 0 above: the answer says that the sound engine was reached, not that
    // its state changed.
    EXPECT_FALSE(sound->Pause()) << "the engine refuses to pause";
    EXPECT_EQ(Add<TTESoundEngineUnPause>()->Execute(), 0);
    EXPECT_EQ(Add<TTESoundEngineDeActivate>()->Execute(), 0);
    EXPECT_FALSE(sound->Active());
    EXPECT_EQ(Add<TTESoundEngineActivate>()->Execute(), 0);
    EXPECT_TRUE(sound->Active());
}

TEST_F(SoundTimeEventsOnAWorld, PlayingFromAFileOrTheLibraryAndClearingOrStoppingAgain)
{
    const std::string file = rig.File("tone.wav", test::ToneWav(1.0));
    // The library name differs from the file's own name, so the search for "lib.wav" below can't
    // hit the source played from the file.
    world->SoundLibrary()->Samples()->AddFile(file, "lib.wav");

    EXPECT_EQ(Add<TTESoundEnginePlaySoundFFile>(file)->Execute(), 0);
    EXPECT_EQ(Add<TTESoundEnginePlaySoundFSLib>("lib.wav")->Execute(), 0);
    EXPECT_EQ(sound->Sources()->Count(), 2);
    ASSERT_NE(sound->FindSourceBySoundName("lib.wav"), nullptr);
    EXPECT_EQ(sound->FindSourceBySoundName("lib.wav")->SoundLibrary(), world->SoundLibrary());
    rig.Run(0.1);
    EXPECT_EQ(sound->MasterMixer()->BufferCount(), 2);

    // Failed plays answer -1 and add nothing.
    EXPECT_EQ(Add<TTESoundEnginePlaySoundFFile>(rig.Path("missing.wav"))->Execute(), -1);
    EXPECT_EQ(Add<TTESoundEnginePlaySoundFSLib>("missing.wav")->Execute(), -1);
    EXPECT_EQ(Add<TTESoundEnginePlaySoundFFile>("")->Execute(), -1);
    EXPECT_EQ(Add<TTESoundEnginePlaySoundFSLib>("")->Execute(), -1);
    EXPECT_EQ(sound->Sources()->Count(), 2);

    EXPECT_EQ(Add<TTESoundEngineClear>()->Execute(), 0);
    EXPECT_EQ(sound->Sources()->Count(), 0);
    EXPECT_EQ(sound->MasterMixer()->BufferCount(), 0) << "a source freed frees its channel";
    // Clear left no source, so Stop needs a new one to show that it removes it.
    EXPECT_EQ(Add<TTESoundEnginePlaySoundFFile>(file)->Execute(), 0);
    rig.Run(0.1);
    EXPECT_EQ(Add<TTESoundEngineStop>()->Execute(), 0);
    EXPECT_EQ(sound->Sources()->Count(), 0);
    EXPECT_EQ(sound->MasterMixer()->BufferCount(), 0);
}

TEST_F(SoundTimeEventsOnAWorld, EveryMissingLinkAnswersMinusOneAndChangesNothing)
{
    const std::string file = rig.File("tone.wav", test::ToneWav(0.1));
    world->SoundLibrary()->Samples()->AddFile(file, "lib.wav");
    TBaseTimeEventsEngine plain(nullptr, false, nullptr);
    TTimeEventsEngine worldless(nullptr, false, nullptr);
    std::vector<std::unique_ptr<TProjectTimeEvent>> events;
    for (const TEntry& entry : cSoundEvents) {
        if (entry.className == nullptr)
            continue;
        // A world always has its sound engine and library: the links that can be missing are these.
        for (TBaseTimeEventsEngine* owner :
             {static_cast<TBaseTimeEventsEngine*>(nullptr), &plain, static_cast<TBaseTimeEventsEngine*>(&worldless)}) {
            // Created outside a collection, so the unique_ptr is the sole owner. The ten classes
            // with three owners each make thirty runs.
            std::unique_ptr<TProjectTimeEvent> event(
                static_cast<TProjectTimeEvent*>(FindTimeEventClass(entry.className)->Create(nullptr)));
            event->Engine = owner;
            // Gives the play events a sound that could be played, so that -1 comes from the
            // missing link and not from an empty name.
            if (auto* withString = dynamic_cast<TTimeEventWithString*>(event.get()))
                withString->Value =
                    withString->ClassName() == std::string("TTESoundEnginePlaySoundFSLib") ? "lib.wav" : file;
            EXPECT_EQ(event->Execute(), -1) << entry.className;
        }
    }
    // The events ran without a link to this world; a DeActivate or a play that reached it anyway
    // would show here.
    EXPECT_TRUE(sound->Active());
    EXPECT_EQ(sound->Sources()->Count(), 0);
}

} // namespace
} // namespace vx
