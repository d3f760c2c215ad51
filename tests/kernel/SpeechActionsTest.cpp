// The "Text to Speech Engine" time events: their place and names in the registry, their stream, and what each
// does to the world's speech engine, or answers without one.
#include "kernel/STEForTextToSpeechEngine.h"

#include "kernel/SBaseTextToSpeechEngine.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STimeEventsEngine.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"
#include "support/TempFolder.h"
#include "kernel/TimeEventActionsFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

const char* const cCategory = "Text to Speech Engine";

TEST(SpeechActions, RegisteredInOrderWithTheirSeparators)
{
    const TTimeEventsClassesList& list = GetTimeEventsClassesList();
    const size_t first = test::FirstRowOfCategory(list, cCategory);
    ASSERT_LT(first, list.size());
    // An empty class name stands for a separator row. The sixteen rows must follow each other in
    // this order, the two separators included.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"TTESpeechEngineActivate", "SpeechEngine Activate"},
        {"TTESpeechEngineDeActivate", "SpeechEngine DeActivate"},
        {"TTESpeechText", "Speech Text"},
        {"TTESpeechEngineSpeak", "SpeechEngine \"Speak\""},
        {"TTESpeechEngineStop", "SpeechEngine \"Stop\""},
        {"TTESpeechEnginePause", "SpeechEngine \"Pause\""},
        {"TTESpeechEngineUnPause", "SpeechEngine \"UnPause\""},
        {"", "-"},
        {"TTESpeechEngineSetVoiceID", "SpeechEngine Set VoiceID"},
        {"TTESpeechEngineSetVoiceByName", "SpeechEngine Set Voice By Name"},
        {"TTESpeechEngineSetText", "SpeechEngine Set Text"},
        {"TTESpeechEngineSetVolume", "SpeechEngine Set Volume"},
        {"TTESpeechEngineSetRate", "SpeechEngine Set Rate"},
        {"", "-"},
        {"TTESpeechEngineLoadFromFile", "SpeechEngine Load From File"},
        {"TTESpeechEngineLoadFromLib", "SpeechEngine Load From FileLibrary"},
    };
    test::ExpectCategoryRows(list, first, cCategory, expected);
}

// A world with its time-events engine, and one event of each kind to run against it.
class SpeechActionsTest : public test::TimeEventActionsTest {
protected:
    // Dereferences without a check, so a test may call it only while the world has its speech
    // engine.
    TxTextToSpeechEngine& Speech() { return *world.TextToSpeechEngine(); }
};

TEST_F(SpeechActionsTest, EachActionRoundTripsItsParameterUnderItsName)
{
    // A null Parameter marks an event without one: the round trip then compares just its class.
    struct TCase {
        TTimeEventsCollectionItemClass Class;
        const char* Parameter;
        bool IsString;
    };
    // The last two have nothing to set. They show that an event without a parameter still takes
    // its own place in the stream.
    const std::vector<TCase> cases = {
        {TTESpeechText::StaticItemClass(), "Text", true},
        {TTESpeechEngineSetVoiceID::StaticItemClass(), "VoiceID", false},
        {TTESpeechEngineSetVoiceByName::StaticItemClass(), "VoiceName", true},
        {TTESpeechEngineSetText::StaticItemClass(), "Text", true},
        {TTESpeechEngineSetVolume::StaticItemClass(), "Volume", false},
        {TTESpeechEngineSetRate::StaticItemClass(), "Rate", false},
        {TTESpeechEngineLoadFromFile::StaticItemClass(), "Filename", true},
        {TTESpeechEngineLoadFromLib::StaticItemClass(), "Filename", true},
        {TTESpeechEngineActivate::StaticItemClass(), nullptr, false},
        {TTESpeechEnginePause::StaticItemClass(), nullptr, false},
    };
    TProjectTimeEvents source(nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
        TTimeEventsCollectionItem* item = cases[i].Class->Create(&source);
        if (cases[i].Parameter == nullptr)
            continue;
        // Setting a property that doesn't exist would make the rest of the loop pointless, so a
        // wrong name ends the test here and is printed.
        ASSERT_NE(GetPropInfo(item, cases[i].Parameter), nullptr) << cases[i].Parameter;
        // The index makes each value different, so a mix-up between events shows. The strings hold
        // a two-byte UTF-8 character. The numbers are negative, such as -11 for Volume at index 4:
        // the event keeps a value that the speech engine would ignore, because the range matters
        // only once it executes.
        if (cases[i].IsString)
            SetStrProp(item, cases[i].Parameter, "value \xC3\xA9 " + std::to_string(i));
        else
            SetOrdProp(item, cases[i].Parameter, -7 - static_cast<int64_t>(i));
    }
    TMemoryStream stream;
    {
        TWriter writer(stream, 16384);
        source.WriteItems(writer);
        // The writer collects bytes in its own buffer. What is still there must reach the stream
        // before the stream is rewound and read.
        writer.FlushBuffer();
    }
    stream.SetPosition(0);
    TProjectTimeEvents copy(nullptr);
    {
        TReader reader(stream, 16384);
        copy.ReadItems(reader);
    }
    // Ends the test on a lost or extra item, since the loop below reads the copy by the index of
    // the case.
    ASSERT_EQ(copy.Count(), static_cast<int32_t>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        TTimeEventsCollectionItem* item = copy.GetItem(static_cast<int32_t>(i));
        EXPECT_EQ(item->ItemClassType(), cases[i].Class);
        if (cases[i].Parameter == nullptr)
            continue;
        if (cases[i].IsString)
            EXPECT_EQ(GetStrProp(item, cases[i].Parameter), "value \xC3\xA9 " + std::to_string(i));
        else
            EXPECT_EQ(GetOrdProp(item, cases[i].Parameter), -7 - static_cast<int64_t>(i));
    }
}

TEST_F(SpeechActionsTest, WithoutEngineOrWorldEveryActionAnswersMinusOne)
{
    TTimeEventsEngine worldless(nullptr, false, nullptr);
    TProjectTimeEvents list(nullptr);
    for (const TProjectTimeEventRec& rec : GetTimeEventsClassesList()) {
        if (rec.Category != cCategory || rec.aClass == nullptr)
            continue;
        // The list was made without an engine, so the event starts with no link at all. The two
        // runs below then cover the missing engine first and the missing world second.
        auto* event = static_cast<TProjectTimeEvent*>(rec.aClass->Create(&list));
        // An empty string is refused with -1 by some of these events even when an engine is there.
        // A filled one leaves the missing link as the reason.
        if (auto* withString = dynamic_cast<TTimeEventWithString*>(event))
            withString->Value = "English (America)";
        EXPECT_EQ(event->Execute(), -1) << rec.aClass->ClassName() << " without engine";
        event->Engine = &worldless;
        EXPECT_EQ(event->Execute(), -1) << rec.aClass->ClassName() << " without world";
    }
}

TEST_F(SpeechActionsTest, SettingActionsChangeTheEngine)
{
    ASSERT_TRUE(Speech().VoicePresent());
    auto* volume = Add<TTESpeechEngineSetVolume>();
    volume->Value = 40;
    EXPECT_EQ(volume->Execute(), 0);
    EXPECT_EQ(Speech().Volume(), 40);
    // Above the upper bound of 100: the event passes it on and answers 0, while the engine keeps
    // the 40 set before.
    volume->Value = 140;
    EXPECT_EQ(volume->Execute(), 0) << "the engine ignores the value";
    EXPECT_EQ(Speech().Volume(), 40);

    auto* rate = Add<TTESpeechEngineSetRate>();
    rate->Value = -5;
    EXPECT_EQ(rate->Execute(), 0);
    EXPECT_EQ(Speech().Rate(), -5);

    auto* voiceID = Add<TTESpeechEngineSetVoiceID>();
    // Voices are numbered from 0 and a number past the list is ignored, so this needs at least
    // four voices to be installed.
    voiceID->Value = 3;
    EXPECT_EQ(voiceID->Execute(), 0);
    EXPECT_EQ(Speech().VoiceID(), 3);

    auto* byName = Add<TTESpeechEngineSetVoiceByName>();
    // The search ignores case, and VoiceName then gives the spelling of the voice list rather than
    // the one asked for.
    byName->Value = "english (america)";
    EXPECT_EQ(byName->Execute(), 0);
    EXPECT_EQ(Speech().VoiceName(), "English (America)");
    byName->Value = "No such voice";
    EXPECT_EQ(byName->Execute(), 0) << "answers 0 whatever the engine reports";
    EXPECT_EQ(Speech().VoiceName(), "English (America)");
    // The event itself turns an empty name down with -1, unlike the unknown name above, which it
    // passes on and answers with 0.
    byName->Value = "";
    EXPECT_EQ(byName->Execute(), -1);

    auto* setText = Add<TTESpeechEngineSetText>();
    // The text is split at its line breaks, so it gives three lines and "c" has index 2.
    setText->Value = "a\r\nb\r\nc";
    EXPECT_EQ(setText->Execute(), 0);
    ASSERT_EQ(Speech().Text()->Count(), 3);
    EXPECT_EQ(Speech().Text()->Strings(2), "c");

    auto* speakText = Add<TTESpeechText>();
    speakText->Value = "";
    EXPECT_EQ(speakText->Execute(), -1);
    EXPECT_EQ(Speech().Text()->Count(), 3) << "an empty required text changes nothing";
    // Speaking a text puts it in place of the three lines set before. Reading it back as one
    // string adds a line break after the last line.
    speakText->Value = "Hello";
    EXPECT_EQ(speakText->Execute(), 0);
    EXPECT_EQ(Speech().Text()->Text(), "Hello\r\n");

    EXPECT_EQ(Add<TTESpeechEnginePause>()->Execute(), 0);
    EXPECT_TRUE(Speech().Pause());
    EXPECT_EQ(Add<TTESpeechEngineUnPause>()->Execute(), 0);
    EXPECT_FALSE(Speech().Pause());
    EXPECT_EQ(Add<TTESpeechEngineSpeak>()->Execute(), 0);
    EXPECT_EQ(Add<TTESpeechEngineStop>()->Execute(), 0);
    // Comes near the end because it resets the settings: the volume of 40 from the start of the
    // test goes back to 100.
    EXPECT_EQ(Add<TTESpeechEngineDeActivate>()->Execute(), 0);
    EXPECT_FALSE(Speech().Active());
    EXPECT_EQ(Speech().Volume(), 100) << "deactivating clears";
    EXPECT_EQ(Add<TTESpeechEngineActivate>()->Execute(), 0);
    EXPECT_TRUE(Speech().Active());
}

TEST_F(SpeechActionsTest, LoadActionsReadAVteFileFromDiskOrFromTheFilesLibrary)
{
    TTempFolder folder("speech_actions");
    const std::string file = (folder.Path() / "settings.vte").string();
    {
        // A separate engine writes the file and is gone before the loading starts. Its 33 and 7
        // differ from the defaults of 100 and 0, so a load that did nothing can't pass.
        TxTextToSpeechEngine source(nullptr);
        source.SetVolume(33);
        source.SetRate(7);
        source.Text()->Add("from the file");
        ASSERT_TRUE(source.SaveToFile(file));
    }
    auto* fromFile = Add<TTESpeechEngineLoadFromFile>();
    // Tried before the good file, while the volume is still at its default of 100, to show that a
    // failed load leaves the settings alone.
    fromFile->Value = (folder.Path() / "missing.vte").string();
    EXPECT_EQ(fromFile->Execute(), -1);
    EXPECT_EQ(Speech().Volume(), 100);
    fromFile->Value = file;
    EXPECT_EQ(fromFile->Execute(), 0);
    EXPECT_EQ(Speech().Volume(), 33);
    EXPECT_EQ(Speech().Rate(), 7);
    EXPECT_EQ(Speech().Text()->Text(), "from the file\r\n");

    // Puts the defaults back, or the values loaded from disk would satisfy the checks on the
    // library load.
    Speech().Clear();
    auto* fromLib = Add<TTESpeechEngineLoadFromLib>();
    fromLib->Value = "settings.vte";
    EXPECT_EQ(fromLib->Execute(), -1) << "no such entry";
    // Created in the library's own collection and not deleted here. The action finds it by the
    // bare file name, though it is loaded from a full path.
    auto* entry = new TxFile(world.FilesLibrary()->Files());
    entry->LoadFromFile(file);
    EXPECT_EQ(fromLib->Execute(), 0);
    EXPECT_EQ(Speech().Volume(), 33);
    EXPECT_EQ(Speech().Text()->Text(), "from the file\r\n");
    // Again: the entry's stream is read from its start each time.
    Speech().Clear();
    EXPECT_EQ(fromLib->Execute(), 0);
    EXPECT_EQ(Speech().Rate(), 7);
}

} // namespace
} // namespace vx
