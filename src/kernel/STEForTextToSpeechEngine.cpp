/*
 * Turns time events into calls on the speech engine of the event's world. Most events hand a
 * lambda to OnSpeechEngine, which finds the engine through the event's engine and world at each
 * firing and answers 0 once the lambda has run, whatever the speech engine made of the call. The
 * two load events do their own lookup, since a failed load has to come out as -1. Events with a
 * value publish the inherited Value under a name of their own and read it when they fire. Start-up
 * registers the classes, and finalisation unregisters them in the reverse order.
 */
#include "kernel/STEForTextToSpeechEngine.h"

#include "kernel/KernelUnitSections.h"
#include "kernel/SBaseTextToSpeechEngine.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STimeEventsEngine.h"

namespace vx {

namespace {

const char* const cCategory = "Text to Speech Engine";

TWorld* WorldOf(const TProjectTimeEvent& event)
{
    // A dynamic_cast of nullptr gives nullptr, so a missing engine and an engine of another kind
    // take the same way out, and callers need only test the world.
    auto* engine = dynamic_cast<TTimeEventsEngine*>(event.Engine);
    return engine != nullptr ? engine->World() : nullptr;
}

TxTextToSpeechEngine* SpeechEngineOf(const TProjectTimeEvent& event)
{
    TWorld* world = WorldOf(event);
    return world != nullptr ? world->TextToSpeechEngine() : nullptr;
}

// Runs action on the world's speech engine: -1 without one, else 0.
template <typename TAction> int32_t OnSpeechEngine(const TProjectTimeEvent& event, TAction action)
{
    TxTextToSpeechEngine* speech = SpeechEngineOf(event);
    if (speech == nullptr)
        return -1;
    // The action runs before this function returns, so lambdas that capture the event's this
    // pointer use it only while Execute is still running.
    action(*speech);
    return 0;
}

} // namespace

int32_t TTESpeechEngineActivate::Execute()
{
    return OnSpeechEngine(*this, [](TxTextToSpeechEngine& s) { s.SetActive(true); });
}

int32_t TTESpeechEngineDeActivate::Execute()
{
    return OnSpeechEngine(*this, [](TxTextToSpeechEngine& s) { s.SetActive(false); });
}

void TTESpeechText::Publish(TPublisher& p)
{
    p.Property("Text", &TTESpeechText::Value);
}

int32_t TTESpeechText::Execute()
{
    // The empty text has to be refused before OnSpeechEngine is called, because that helper
    // answers 0 for every action it runs and could not report it.
    if (SpeechEngineOf(*this) == nullptr || Value.empty())
        return -1;
    return OnSpeechEngine(*this, [this](TxTextToSpeechEngine& s) { s.SpeakText(Value); });
}

int32_t TTESpeechEngineSpeak::Execute()
{
    // Passes no text, unlike TTESpeechText: the engine has to work with what it already holds.
    return OnSpeechEngine(*this, [](TxTextToSpeechEngine& s) { s.Speak(); });
}

int32_t TTESpeechEngineStop::Execute()
{
    return OnSpeechEngine(*this, [](TxTextToSpeechEngine& s) { s.Stop(); });
}

int32_t TTESpeechEnginePause::Execute()
{
    // Passes the wanted state, so firing this event twice asks for a pause twice and does not
    // toggle it; TTESpeechEngineUnPause asks for the opposite.
    return OnSpeechEngine(*this, [](TxTextToSpeechEngine& s) { s.SetPause(true); });
}

int32_t TTESpeechEngineUnPause::Execute()
{
    return OnSpeechEngine(*this, [](TxTextToSpeechEngine& s) { s.SetPause(false); });
}

void TTESpeechEngineSetVoiceID::Publish(TPublisher& p)
{
    p.Property("VoiceID", &TTESpeechEngineSetVoiceID::Value);
}

int32_t TTESpeechEngineSetVoiceID::Execute()
{
    // The number goes to the engine as it stands, with no range check here, and the answer is 0
    // even if the engine does not take it. Volume and Rate are handled the same way.
    return OnSpeechEngine(*this, [this](TxTextToSpeechEngine& s) { s.SetVoiceID(Value); });
}

void TTESpeechEngineSetVoiceByName::Publish(TPublisher& p)
{
    p.Property("VoiceName", &TTESpeechEngineSetVoiceByName::Value);
}

int32_t TTESpeechEngineSetVoiceByName::Execute()
{
    if (SpeechEngineOf(*this) == nullptr || Value.empty())
        return -1;
    return OnSpeechEngine(*this, [this](TxTextToSpeechEngine& s) { s.SetVoiceByDescription(Value); });
}

void TTESpeechEngineSetText::Publish(TPublisher& p)
{
    p.Property("Text", &TTESpeechEngineSetText::Value);
}

int32_t TTESpeechEngineSetText::Execute()
{
    // An empty Text is not refused here, unlike in TTESpeechText, so this event can also hand over
    // a list made from an empty string.
    return OnSpeechEngine(*this, [this](TxTextToSpeechEngine& s) {
        TStringList lines;
        lines.SetText(Value);
        // The list is a local of the lambda and is destroyed when the lambda ends, so the pointer
        // is valid only during this call.
        s.SetText(&lines);
    });
}

void TTESpeechEngineSetVolume::Publish(TPublisher& p)
{
    p.Property("Volume", &TTESpeechEngineSetVolume::Value);
}

int32_t TTESpeechEngineSetVolume::Execute()
{
    return OnSpeechEngine(*this, [this](TxTextToSpeechEngine& s) { s.SetVolume(Value); });
}

void TTESpeechEngineSetRate::Publish(TPublisher& p)
{
    p.Property("Rate", &TTESpeechEngineSetRate::Value);
}

int32_t TTESpeechEngineSetRate::Execute()
{
    return OnSpeechEngine(*this, [this](TxTextToSpeechEngine& s) { s.SetRate(Value); });
}

void TTESpeechEngineLoadFromFile::Publish(TPublisher& p)
{
    p.Property("Filename", &TTESpeechEngineLoadFromFile::Value);
}

int32_t TTESpeechEngineLoadFromFile::Execute()
{
    TxTextToSpeechEngine* speech = SpeechEngineOf(*this);
    // && binds tighter than ?:, so the whole test picks the answer: 0 needs both an engine and a
    // successful load. Without an engine LoadFromFile is not called. An empty Filename is passed
    // on, and the load decides the answer.
    return speech != nullptr && speech->LoadFromFile(Value) ? 0 : -1;
}

void TTESpeechEngineLoadFromLib::Publish(TPublisher& p)
{
    p.Property("Filename", &TTESpeechEngineLoadFromLib::Value);
}

int32_t TTESpeechEngineLoadFromLib::Execute()
{
    // The world is fetched once because two things are needed from it, the speech engine and the
    // files library; without a world both stay nullptr and the test below answers -1.
    TWorld* world = WorldOf(*this);
    TxTextToSpeechEngine* speech = world != nullptr ? world->TextToSpeechEngine() : nullptr;
    TFilesLibrary* library = world != nullptr ? world->FilesLibrary() : nullptr;
    if (speech == nullptr || library == nullptr)
        return -1;
    TStream* stream = library->GetFileAsStream(Value);
    // A nullptr stream, when the library gives none for Filename, is caught before it is
    // dereferenced. It answers -1, just as a stream that the engine fails to load does.
    return stream != nullptr && speech->LoadFromStream(*stream) ? 0 : -1;
}

// ---- Unit start-up ----

void STEForTextToSpeechEngineInitialization()
{
    RegisterTimeEventClass("SpeechEngine Activate", cCategory, "", TTESpeechEngineActivate::StaticItemClass());
    RegisterTimeEventClass("SpeechEngine DeActivate", cCategory, "", TTESpeechEngineDeActivate::StaticItemClass());
    RegisterTimeEventClass("Speech Text", cCategory, "", TTESpeechText::StaticItemClass());
    RegisterTimeEventClass("SpeechEngine \"Speak\"", cCategory, "", TTESpeechEngineSpeak::StaticItemClass());
    RegisterTimeEventClass("SpeechEngine \"Stop\"", cCategory, "", TTESpeechEngineStop::StaticItemClass());
    RegisterTimeEventClass("SpeechEngine \"Pause\"", cCategory, "", TTESpeechEnginePause::StaticItemClass());
    RegisterTimeEventClass("SpeechEngine \"UnPause\"", cCategory, "", TTESpeechEngineUnPause::StaticItemClass());
    // An entry with nullptr for its class. It groups the list and has no counterpart in the
    // finalisation below.
    RegisterTimeEventClass("-", cCategory, "", nullptr);
    RegisterTimeEventClass("SpeechEngine Set VoiceID", cCategory, "", TTESpeechEngineSetVoiceID::StaticItemClass());
    RegisterTimeEventClass("SpeechEngine Set Voice By Name", cCategory, "",
                           TTESpeechEngineSetVoiceByName::StaticItemClass());
    RegisterTimeEventClass("SpeechEngine Set Text", cCategory, "", TTESpeechEngineSetText::StaticItemClass());
    RegisterTimeEventClass("SpeechEngine Set Volume", cCategory, "", TTESpeechEngineSetVolume::StaticItemClass());
    RegisterTimeEventClass("SpeechEngine Set Rate", cCategory, "", TTESpeechEngineSetRate::StaticItemClass());
    RegisterTimeEventClass("-", cCategory, "", nullptr);
    RegisterTimeEventClass("SpeechEngine Load From File", cCategory, "",
                           TTESpeechEngineLoadFromFile::StaticItemClass());
    RegisterTimeEventClass("SpeechEngine Load From FileLibrary", cCategory, "",
                           TTESpeechEngineLoadFromLib::StaticItemClass());
}

void STEForTextToSpeechEngineFinalization()
{
    // Lists the 14 event classes in the exact reverse of their registration, from LoadFromLib back
    // to Activate. The two "-" entries are left out, as they have no class and c->Class would
    // dereference nullptr. An event class added to the start-up above needs its place in this list
    // too.
    for (TTimeEventsCollectionItemClass c :
         {TTESpeechEngineLoadFromLib::StaticItemClass(), TTESpeechEngineLoadFromFile::StaticItemClass(),
          TTESpeechEngineSetRate::StaticItemClass(), TTESpeechEngineSetVolume::StaticItemClass(),
          TTESpeechEngineSetText::StaticItemClass(), TTESpeechEngineSetVoiceByName::StaticItemClass(),
          TTESpeechEngineSetVoiceID::StaticItemClass(), TTESpeechEngineUnPause::StaticItemClass(),
          TTESpeechEnginePause::StaticItemClass(), TTESpeechEngineStop::StaticItemClass(),
          TTESpeechEngineSpeak::StaticItemClass(), TTESpeechText::StaticItemClass(),
          TTESpeechEngineDeActivate::StaticItemClass(), TTESpeechEngineActivate::StaticItemClass()})
        UnRegisterClass(c->Class);
}

} // namespace vx
