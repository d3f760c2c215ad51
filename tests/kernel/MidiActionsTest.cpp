// The "Midi Make Engine" time events: their place and names in the registry, their stream, and what each does to
// the world's MIDI maker, or answers without one.
#include "kernel/STEForMidiMakeEngine.h"

#include "kernel/SBaseMidiMakeEngine.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STimeEventsEngine.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"
#include "support/TempFolder.h"
#include "kernel/TimeEventActionsFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vx {
namespace {

// Tests the time events of one registry category, which act on a world's MIDI engine when they are
// executed. The registry test checks their rows and order, and the stream test writes one item of
// each kind and reads it back. The others add events to the fixture's world, call Execute and read
// the effect through Midi(), with 0 for an accepted action and -1 for a refused one. The category
// name below picks out the rows wherever the registry is searched.
const char* const cCategory = "Midi Make Engine";

TEST(MidiActions, RegisteredInOrderRightAfterTheSoundEngine)
{
    const TTimeEventsClassesList& list = GetTimeEventsClassesList();
    const size_t first = test::FirstRowOfCategory(list, cCategory);
    ASSERT_LT(first, list.size());
    // The index is unsigned, so the test stops here if it is 0; subtracting one would otherwise
    // wrap around to a huge index.
    ASSERT_GT(first, 0u);
    EXPECT_EQ(list[first - 1].Category, "3DSound Engine");
    // A row with an empty class name and a dash is a separator. The list has 21 rows, two of them
    // separators, which leaves 19 event classes.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"TTEMidiGenEngActivate", "MidiMakeEngine Activate"},
        {"TTEMidiGenEngDeActivate", "MidiMakeEngine DeActivate"},
        {"TTEMidiGenEngPlay", "MidiMakeEngine Play"},
        {"TTEMidiGenEngPlayText", "MidiMakeEngine Play Text"},
        {"TTEMidiGenEngSetMidiText", "MidiMakeEngine Set MidiText"},
        {"", "-"},
        {"TTEMidiGenEngSetVolume", "MidiMakeEngine Set Volume"},
        {"TTEMidiGenEngSetPan", "MidiMakeEngine Set Pan"},
        {"TTEMidiGenEngSetChannel", "MidiMakeEngine SetChannel"},
        {"TTEMidiGenEngSetSustain", "MidiMakeEngine Set Sustain"},
        {"TTEMidiGenEngSetReverb", "MidiMakeEngine Set Reverb"},
        {"TTEMidiGenEngSetChorus", "MidiMakeEngine Set Chorus"},
        {"TTEMidiGenEngSetModulation", "MidiMakeEngine Set Modulation"},
        {"TTEMidiGenEngSetPitchBend", "MidiMakeEngine Set PitchBend"},
        {"TTEMidiGenEngSetPBDelay", "MidiMakeEngine Set PBDelay"},
        {"TTEMidiGenEngSetPBDuration", "MidiMakeEngine Set PBDuration"},
        {"TTEMidiGenEngSetDuration", "MidiMakeEngine Set Duration"},
        {"TTEMidiGenEngSetLoops", "MidiMakeEngine Set Loops"},
        {"", "-"},
        {"TTEMidiGenEngLoadFromFile", "MidiMakeEngine Load from File"},
        {"TTEMidiGenEngLoadFromLib", "MidiMakeEngine Load from FileLibrary"},
    };
    test::ExpectCategoryRows(list, first, cCategory, expected);
}

// A world with its time-events engine, and one event of each kind to run against it.
class MidiActionsTest : public test::TimeEventActionsTest {
protected:
    // Looks the engine up in the fixture's world on each call, so the tests see what the executed
    // events have changed.
    TMidiMakeEngine& Midi() { return *world.MidiMakeEngine(); }
};

TEST_F(MidiActionsTest, EachActionRoundTripsItsParameterUnderItsName)
{
    struct TCase {
        TTimeEventsCollectionItemClass Class;
        const char* Parameter;
        char Kind; // s string, i integer, b Boolean
    };
    // The last three kinds have no parameter, so for them only the class and the place in the list
    // are compared.
    const std::vector<TCase> cases = {
        {TTEMidiGenEngPlayText::StaticItemClass(), "Text", 's'},
        {TTEMidiGenEngSetMidiText::StaticItemClass(), "MidiText", 's'},
        {TTEMidiGenEngSetVolume::StaticItemClass(), "Volume", 'i'},
        {TTEMidiGenEngSetPan::StaticItemClass(), "Pan", 'i'},
        {TTEMidiGenEngSetChannel::StaticItemClass(), "Channel", 'i'},
        {TTEMidiGenEngSetSustain::StaticItemClass(), "Sustain", 'b'},
        {TTEMidiGenEngSetReverb::StaticItemClass(), "Reverb", 'i'},
        {TTEMidiGenEngSetChorus::StaticItemClass(), "Chorus", 'i'},
        {TTEMidiGenEngSetModulation::StaticItemClass(), "Modulation", 'i'},
        {TTEMidiGenEngSetPitchBend::StaticItemClass(), "PitchBend", 'i'},
        {TTEMidiGenEngSetPBDelay::StaticItemClass(), "PBDelay", 'i'},
        {TTEMidiGenEngSetPBDuration::StaticItemClass(), "PBDuration", 'i'},
        {TTEMidiGenEngSetDuration::StaticItemClass(), "Duration", 'i'},
        {TTEMidiGenEngSetLoops::StaticItemClass(), "Loops", 'i'},
        {TTEMidiGenEngLoadFromFile::StaticItemClass(), "Filename", 's'},
        {TTEMidiGenEngLoadFromLib::StaticItemClass(), "Filename", 's'},
        {TTEMidiGenEngActivate::StaticItemClass(), nullptr, 0},
        {TTEMidiGenEngDeActivate::StaticItemClass(), nullptr, 0},
        {TTEMidiGenEngPlay::StaticItemClass(), nullptr, 0},
    };
    TProjectTimeEvents source(nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
        // Create is given the collection and there is no separate call to add the item, yet the
        // copy must later hold as many items as there are cases.
        TTimeEventsCollectionItem* item = cases[i].Class->Create(&source);
        if (cases[i].Parameter == nullptr)
            continue;
        // A missing property stops the test here with its name, before any attempt to set it.
        ASSERT_NE(GetPropInfo(item, cases[i].Parameter), nullptr) << cases[i].Parameter;
        // The index is part of each value, so parameters swapped between items would show. The
        // string carries a two-byte UTF-8 character, and the integers are negative: Volume, at
        // index 2, gets -9. That value must come back unchanged, so the event stores it without
        // limiting it.
        if (cases[i].Kind == 's')
            SetStrProp(item, cases[i].Parameter, "value \xC3\xA9 " + std::to_string(i));
        else
            SetOrdProp(item, cases[i].Parameter, cases[i].Kind == 'b' ? 1 : -7 - static_cast<int64_t>(i));
    }
    TMemoryStream stream;
    {
        TWriter writer(stream, 16384);
        source.WriteItems(writer);
        // The writer collects its output in a buffer, which has to reach the stream before the
        // stream is rewound and read.
        writer.FlushBuffer();
    }
    stream.SetPosition(0);
    TProjectTimeEvents copy(nullptr);
    {
        TReader reader(stream, 16384);
        copy.ReadItems(reader);
    }
    ASSERT_EQ(copy.Count(), static_cast<int32_t>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        // Items are compared by position, so the stream must also keep their order.
        TTimeEventsCollectionItem* item = copy.GetItem(static_cast<int32_t>(i));
        EXPECT_EQ(item->ItemClassType(), cases[i].Class);
        if (cases[i].Parameter == nullptr)
            continue;
        if (cases[i].Kind == 's')
            EXPECT_EQ(GetStrProp(item, cases[i].Parameter), "value \xC3\xA9 " + std::to_string(i));
        else
            EXPECT_EQ(GetOrdProp(item, cases[i].Parameter), cases[i].Kind == 'b' ? 1 : -7 - static_cast<int64_t>(i));
    }
}

TEST_F(MidiActionsTest, WithoutEngineOrWorldEveryActionAnswersMinusOne)
{
    TTimeEventsEngine worldless(nullptr, false, nullptr);
    TProjectTimeEvents list(nullptr);
    size_t count = 0;
    for (const TProjectTimeEventRec& rec : GetTimeEventsClassesList()) {
        // Separator rows belong to the category too but have no class to create an event from.
        if (rec.Category != cCategory || rec.aClass == nullptr)
            continue;
        ++count;
        auto* event = static_cast<TProjectTimeEvent*>(rec.aClass->Create(&list));
        // An event with an empty string may refuse for that reason alone, as Play Text does. With
        // a value set, the -1 can be put down to the missing engine or world.
        if (auto* withString = dynamic_cast<TTimeEventWithString*>(event))
            withString->Value = "C";
        EXPECT_EQ(event->Execute(), -1) << rec.aClass->ClassName() << " without engine";
        event->Engine = &worldless;
        EXPECT_EQ(event->Execute(), -1) << rec.aClass->ClassName() << " without world";
    }
    // Guards against a loop that matched nothing and so passed without testing; 19 is the 21 rows
    // less the two separators.
    EXPECT_EQ(count, 19u);
}

TEST_F(MidiActionsTest, SettingActionsChangeTheEngine)
{
    struct TCase {
        std::function<int32_t()> run;
        std::function<int64_t()> read;
        int64_t expected;
    };
    // The pointer argument only tells the compiler which event type to use and is never
    // dereferenced, which is why the calls pass a typed null. The event is added while the table
    // is being built, but it is executed only when the returned function is called in the loop
    // below.
    auto setInt = [this]<typename T>(T*, int32_t value) {
        auto* e = Add<T>();
        e->Value = value;
        return [e] { return e->Execute(); };
    };
    // Most values arrive unchanged, but the engine limits the pan: -300 is read back as -100.
    const std::vector<TCase> cases = {
        {setInt((TTEMidiGenEngSetVolume*)nullptr, 40), [this] { return Midi().Volume(); }, 40},
        {setInt((TTEMidiGenEngSetPan*)nullptr, -300), [this] { return Midi().Pan(); }, -100},
        {setInt((TTEMidiGenEngSetChannel*)nullptr, 5), [this] { return Midi().Channel(); }, 5},
        {setInt((TTEMidiGenEngSetReverb*)nullptr, 20), [this] { return Midi().Reverb(); }, 20},
        {setInt((TTEMidiGenEngSetChorus*)nullptr, 30), [this] { return Midi().Chorus(); }, 30},
        {setInt((TTEMidiGenEngSetModulation*)nullptr, 50), [this] { return Midi().Modulation(); }, 50},
        {setInt((TTEMidiGenEngSetPitchBend*)nullptr, -60), [this] { return Midi().PitchBend(); }, -60},
        {setInt((TTEMidiGenEngSetPBDelay*)nullptr, 70), [this] { return Midi().PBDelay(); }, 70},
        {setInt((TTEMidiGenEngSetPBDuration*)nullptr, 80), [this] { return Midi().PBDuration(); }, 80},
        {setInt((TTEMidiGenEngSetDuration*)nullptr, 90), [this] { return Midi().Duration(); }, 90},
        {setInt((TTEMidiGenEngSetLoops*)nullptr, 3), [this] { return Midi().Loops(); }, 3},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // The actions run in table order on one engine and each result is read straight after its
        // own action.
        EXPECT_EQ(cases[i].run(), 0) << i;
        EXPECT_EQ(cases[i].read(), cases[i].expected) << i;
    }
    // A channel out of 0..15 is ignored.
    auto* channel = Add<TTEMidiGenEngSetChannel>();
    channel->Value = 16;
    EXPECT_EQ(channel->Execute(), 0);
    // The table left the channel at 5, which is mgCh06, since the names count from 1 and the
    // values from 0. The refused 16 does not change it, although the action still answers 0.
    EXPECT_EQ(Midi().Channel(), mgCh06);

    auto* sustain = Add<TTEMidiGenEngSetSustain>();
    sustain->Value = true;
    EXPECT_EQ(sustain->Execute(), 0);
    EXPECT_TRUE(Midi().Sustain());

    auto* text = Add<TTEMidiGenEngSetMidiText>();
    text->Value = "C,E,G";
    EXPECT_EQ(text->Execute(), 0);
    EXPECT_EQ(Midi().MidiText(), "C,E,G");
    EXPECT_FALSE(Midi().IsPlaying()) << "only stored";
}

TEST_F(MidiActionsTest, PlayActionsAnswerWhatThePlayAnswers)
{
    // The play actions need an active engine, so the test stops here if there is none.
    ASSERT_TRUE(Midi().Active()) << "a General MIDI SoundFont is installed by scripts/setup";
    auto* playText = Add<TTEMidiGenEngPlayText>();
    EXPECT_EQ(playText->Execute(), -1) << "Text is required";
    EXPECT_FALSE(Midi().IsPlaying());
    playText->Value = "H4";
    EXPECT_EQ(playText->Execute(), -1) << "no note";
    playText->Value = "C,E";
    EXPECT_EQ(playText->Execute(), 0);
    EXPECT_TRUE(Midi().IsPlaying());
    EXPECT_EQ(playText->Execute(), -1) << "its first event has not been heard yet";

    // Deactivating is accepted even while the text is playing. Play is then refused, and Activate
    // makes the engine active again.
    auto* deactivate = Add<TTEMidiGenEngDeActivate>();
    EXPECT_EQ(deactivate->Execute(), 0);
    EXPECT_FALSE(Midi().Active());
    auto* play = Add<TTEMidiGenEngPlay>();
    EXPECT_EQ(play->Execute(), -1);
    auto* activate = Add<TTEMidiGenEngActivate>();
    EXPECT_EQ(activate->Execute(), 0);
    EXPECT_TRUE(Midi().Active());
}

TEST_F(MidiActionsTest, LoadActionsReadAVmeFileFromDiskOrFromTheFilesLibrary)
{
    TTempFolder folder("midi_actions");
    const std::string file = (folder.Path() / "settings.vme").string();
    {
        // This engine serves only to write the settings file. Its volume of 33 differs from the
        // 100 that the world's engine starts with, so a successful load can be seen.
        TMidiMakeEngine source(nullptr);
        source.SetVolume(33);
        source.SetOctave(6);
        source.SetMidiText("0;C4;20");
        ASSERT_TRUE(source.SaveToFile(file));
    }
    auto* fromFile = Add<TTEMidiGenEngLoadFromFile>();
    fromFile->Value = (folder.Path() / "missing.vme").string();
    EXPECT_EQ(fromFile->Execute(), -1);
    // A failed load must leave the engine as it was.
    EXPECT_EQ(Midi().Volume(), 100);
    fromFile->Value = file;
    EXPECT_EQ(fromFile->Execute(), 0);
    EXPECT_EQ(Midi().Volume(), 33);
    EXPECT_EQ(Midi().Octave(), 6);
    EXPECT_EQ(Midi().MidiText(), "0;C4;20");

    // Resets what the file load has set, so that the values checked below can only come from the
    // library entry.
    Midi().Clear();
    auto* fromLib = Add<TTEMidiGenEngLoadFromLib>();
    fromLib->Value = "settings.vme";
    EXPECT_EQ(fromLib->Execute(), -1) << "no such entry";
    // The entry joins the library through the collection passed to its constructor. No name is set
    // by hand, yet the lookup of "settings.vme" succeeds afterwards, so loading the file also
    // names the entry.
    auto* entry = new TxFile(world.FilesLibrary()->Files());
    entry->LoadFromFile(file);
    EXPECT_EQ(fromLib->Execute(), 0);
    EXPECT_EQ(Midi().Volume(), 33);
    // The engine is cleared again so that the second run has to bring the values back itself.
    Midi().Clear();
    EXPECT_EQ(fromLib->Execute(), 0) << "read from the entry's start each time";
    EXPECT_EQ(Midi().Octave(), 6);
}

} // namespace
} // namespace vx
