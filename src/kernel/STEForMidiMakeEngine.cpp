/*
 * Lets time events drive the MIDI maker of a world: switching it, playing, changing its settings
 * and loading its data. An event reaches the maker through its engine and the engine's world, and
 * a break in that chain gives -1. Plain setters run through OnMidiEngine, which answers 0 once the
 * call is made; the play and load actions look up the maker themselves because their answer
 * depends on the result. Initialization registers the classes with their menu texts, and
 * Finalization removes them from a list of its own, so a new action must be entered in both.
 */
#include "kernel/STEForMidiMakeEngine.h"

#include "kernel/KernelUnitSections.h"
#include "kernel/SBaseMidiMakeEngine.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STimeEventsEngine.h"

namespace vx {

namespace {

// Passed with every registration below, so all entries, separators too, fall into one category.
const char* const cCategory = "Midi Make Engine";

// Gives null for an event without an engine as well as for one whose engine is of another kind.
TWorld* WorldOf(const TProjectTimeEvent& event)
{
    // The cast is checked at run time because the event holds its engine under a more general
    // type, which does not offer World(). On a null pointer it simply yields null.
    auto* engine = dynamic_cast<TTimeEventsEngine*>(event.Engine);
    return engine != nullptr ? engine->World() : nullptr;
}

// Extends WorldOf by one link, so callers have a single pointer to test whichever link is absent.
TMidiMakeEngine* MidiEngineOf(const TProjectTimeEvent& event)
{
    TWorld* world = WorldOf(event);
    return world != nullptr ? world->MidiMakeEngine() : nullptr;
}

// Runs action on the world's MIDI maker: -1 without one, else 0.
template <typename TAction> int32_t OnMidiEngine(const TProjectTimeEvent& event, TAction action)
{
    TMidiMakeEngine* midi = MidiEngineOf(event);
    if (midi == nullptr)
        return -1;
    // The result of the action is not looked at. A setter that ignores its value therefore still
    // leads to the answer 0.
    action(*midi);
    return 0;
}

} // namespace

int32_t TTEMidiGenEngActivate::Execute()
{
    // The lambda captures nothing, since the state to set is fixed by the class of the event and
    // not by a value.
    return OnMidiEngine(*this, [](TMidiMakeEngine& m) { m.SetActive(true); });
}

int32_t TTEMidiGenEngDeActivate::Execute()
{
    return OnMidiEngine(*this, [](TMidiMakeEngine& m) { m.SetActive(false); });
}

// Does not use OnMidiEngine, as that would answer 0 even when Play reports failure.
int32_t TTEMidiGenEngPlay::Execute()
{
    TMidiMakeEngine* midi = MidiEngineOf(*this);
    // The && binds tighter than the ?:, so 0 needs both a maker and a successful Play; without a
    // maker Play is not called.
    return midi != nullptr && midi->Play() ? 0 : -1;
}

void TTEMidiGenEngPlayText::Publish(TPublisher& p)
{
    // The inherited string Value appears as Text, the notes to be played.
    p.Property("Text", &TTEMidiGenEngPlayText::Value);
}

int32_t TTEMidiGenEngPlayText::Execute()
{
    TMidiMakeEngine* midi = MidiEngineOf(*this);
    // The tests run from left to right: an empty text answers -1 before PlayString is reached, so
    // the maker is not asked to play nothing.
    return midi != nullptr && !Value.empty() && midi->PlayString(Value) ? 0 : -1;
}

void TTEMidiGenEngSetMidiText::Publish(TPublisher& p)
{
    p.Property("MidiText", &TTEMidiGenEngSetMidiText::Value);
}

// Unlike the Text action above, an empty string is accepted here and passed on to the maker.
int32_t TTEMidiGenEngSetMidiText::Execute()
{
    return OnMidiEngine(*this, [this](TMidiMakeEngine& m) { m.SetMidiText(Value); });
}

// The setters from here on follow one pattern: Publish shows the inherited Value under the
// setting's name, and Execute hands it to the maker.
void TTEMidiGenEngSetVolume::Publish(TPublisher& p)
{
    p.Property("Volume", &TTEMidiGenEngSetVolume::Value);
}

int32_t TTEMidiGenEngSetVolume::Execute()
{
    // No range is checked on this side; whatever the event holds reaches the maker, which has to
    // deal with it.
    return OnMidiEngine(*this, [this](TMidiMakeEngine& m) { m.SetVolume(Value); });
}

void TTEMidiGenEngSetPan::Publish(TPublisher& p)
{
    p.Property("Pan", &TTEMidiGenEngSetPan::Value);
}

int32_t TTEMidiGenEngSetPan::Execute()
{
    return OnMidiEngine(*this, [this](TMidiMakeEngine& m) { m.SetPan(Value); });
}

void TTEMidiGenEngSetChannel::Publish(TPublisher& p)
{
    p.Property("Channel", &TTEMidiGenEngSetChannel::Value);
}

int32_t TTEMidiGenEngSetChannel::Execute()
{
    // The limit on channels is left to SetChannelFromVal. A number it does not take, such as 16,
    // still gives the answer 0, because the action was run.
    return OnMidiEngine(*this, [this](TMidiMakeEngine& m) { m.SetChannelFromVal(Value); });
}

void TTEMidiGenEngSetSustain::Publish(TPublisher& p)
{
    p.Property("Sustain", &TTEMidiGenEngSetSustain::Value);
}

int32_t TTEMidiGenEngSetSustain::Execute()
{
    // Value is a Boolean in this class, while the neighbouring settings carry integers.
    return OnMidiEngine(*this, [this](TMidiMakeEngine& m) { m.SetSustain(Value); });
}

void TTEMidiGenEngSetReverb::Publish(TPublisher& p)
{
    p.Property("Reverb", &TTEMidiGenEngSetReverb::Value);
}

int32_t TTEMidiGenEngSetReverb::Execute()
{
    return OnMidiEngine(*this, [this](TMidiMakeEngine& m) { m.SetReverb(Value); });
}

void TTEMidiGenEngSetChorus::Publish(TPublisher& p)
{
    p.Property("Chorus", &TTEMidiGenEngSetChorus::Value);
}

int32_t TTEMidiGenEngSetChorus::Execute()
{
    return OnMidiEngine(*this, [this](TMidiMakeEngine& m) { m.SetChorus(Value); });
}

void TTEMidiGenEngSetModulation::Publish(TPublisher& p)
{
    p.Property("Modulation", &TTEMidiGenEngSetModulation::Value);
}

int32_t TTEMidiGenEngSetModulation::Execute()
{
    return OnMidiEngine(*this, [this](TMidiMakeEngine& m) { m.SetModulation(Value); });
}

void TTEMidiGenEngSetPitchBend::Publish(TPublisher& p)
{
    p.Property("PitchBend", &TTEMidiGenEngSetPitchBend::Value);
}

int32_t TTEMidiGenEngSetPitchBend::Execute()
{
    // The number goes over without scaling or shifting, so it must already be in the form
    // SetPitchBend expects.
    return OnMidiEngine(*this, [this](TMidiMakeEngine& m) { m.SetPitchBend(Value); });
}

void TTEMidiGenEngSetPBDelay::Publish(TPublisher& p)
{
    p.Property("PBDelay", &TTEMidiGenEngSetPBDelay::Value);
}

int32_t TTEMidiGenEngSetPBDelay::Execute()
{
    // Sets this one number and leaves the bend and its duration alone; those have events of their
    // own.
    return OnMidiEngine(*this, [this](TMidiMakeEngine& m) { m.SetPBDelay(Value); });
}

void TTEMidiGenEngSetPBDuration::Publish(TPublisher& p)
{
    p.Property("PBDuration", &TTEMidiGenEngSetPBDuration::Value);
}

int32_t TTEMidiGenEngSetPBDuration::Execute()
{
    return OnMidiEngine(*this, [this](TMidiMakeEngine& m) { m.SetPBDuration(Value); });
}

void TTEMidiGenEngSetDuration::Publish(TPublisher& p)
{
    p.Property("Duration", &TTEMidiGenEngSetDuration::Value);
}

int32_t TTEMidiGenEngSetDuration::Execute()
{
    // The setter takes an unsigned number, hence the explicit cast. Value must be zero or more to
    // arrive unchanged, for example 500 as 500.
    return OnMidiEngine(*this, [this](TMidiMakeEngine& m) { m.SetDuration(static_cast<uint32_t>(Value)); });
}

void TTEMidiGenEngSetLoops::Publish(TPublisher& p)
{
    p.Property("Loops", &TTEMidiGenEngSetLoops::Value);
}

int32_t TTEMidiGenEngSetLoops::Execute()
{
    // The same rule as for Duration: the count must not be negative if it is to survive the cast.
    return OnMidiEngine(*this, [this](TMidiMakeEngine& m) { m.SetLoops(static_cast<uint32_t>(Value)); });
}

void TTEMidiGenEngLoadFromFile::Publish(TPublisher& p)
{
    p.Property("Filename", &TTEMidiGenEngLoadFromFile::Value);
}

// The result of the load becomes the answer, so a file that cannot be loaded gives -1, just like
// an absent maker.
int32_t TTEMidiGenEngLoadFromFile::Execute()
{
    TMidiMakeEngine* midi = MidiEngineOf(*this);
    return midi != nullptr && midi->LoadFromFile(Value) ? 0 : -1;
}

void TTEMidiGenEngLoadFromLib::Publish(TPublisher& p)
{
    // Here Filename is the name of a library entry and not a path on disk, although the property
    // is called the same as in the action above.
    p.Property("Filename", &TTEMidiGenEngLoadFromLib::Value);
}

int32_t TTEMidiGenEngLoadFromLib::Execute()
{
    // The world is kept in a variable because two things are taken from it; the maker and the
    // library thus belong to the same world.
    TWorld* world = WorldOf(*this);
    TMidiMakeEngine* midi = world != nullptr ? world->MidiMakeEngine() : nullptr;
    TFilesLibrary* library = world != nullptr ? world->FilesLibrary() : nullptr;
    // Both are required, and this is settled before the library is asked for the entry.
    if (midi == nullptr || library == nullptr)
        return -1;
    TStream* stream = library->GetFileAsStream(Value);
    // A null stream, the sign that no entry was delivered, is caught before it is dereferenced. It
    // shares the answer -1 with a failed load, so the caller cannot tell the two apart.
    return stream != nullptr && midi->LoadFromStream(*stream) ? 0 : -1;
}

// ---- Unit start-up ----

void STEForMidiMakeEngineInitialization()
{
    // The order of these calls is the order of registration. The rows named "-" have no class and
    // split the entries into three runs: control and text, settings, loading.
    RegisterTimeEventClass("MidiMakeEngine Activate", cCategory, "", TTEMidiGenEngActivate::StaticItemClass());
    RegisterTimeEventClass("MidiMakeEngine DeActivate", cCategory, "", TTEMidiGenEngDeActivate::StaticItemClass());
    RegisterTimeEventClass("MidiMakeEngine Play", cCategory, "", TTEMidiGenEngPlay::StaticItemClass());
    RegisterTimeEventClass("MidiMakeEngine Play Text", cCategory, "", TTEMidiGenEngPlayText::StaticItemClass());
    RegisterTimeEventClass("MidiMakeEngine Set MidiText", cCategory, "", TTEMidiGenEngSetMidiText::StaticItemClass());
    RegisterTimeEventClass("-", cCategory, "", nullptr);
    RegisterTimeEventClass("MidiMakeEngine Set Volume", cCategory, "", TTEMidiGenEngSetVolume::StaticItemClass());
    RegisterTimeEventClass("MidiMakeEngine Set Pan", cCategory, "", TTEMidiGenEngSetPan::StaticItemClass());
    RegisterTimeEventClass("MidiMakeEngine SetChannel", cCategory, "", TTEMidiGenEngSetChannel::StaticItemClass());
    RegisterTimeEventClass("MidiMakeEngine Set Sustain", cCategory, "", TTEMidiGenEngSetSustain::StaticItemClass());
    RegisterTimeEventClass("MidiMakeEngine Set Reverb", cCategory, "", TTEMidiGenEngSetReverb::StaticItemClass());
    RegisterTimeEventClass("MidiMakeEngine Set Chorus", cCategory, "", TTEMidiGenEngSetChorus::StaticItemClass());
    RegisterTimeEventClass("MidiMakeEngine Set Modulation", cCategory, "",
                           TTEMidiGenEngSetModulation::StaticItemClass());
    RegisterTimeEventClass("MidiMakeEngine Set PitchBend", cCategory, "", TTEMidiGenEngSetPitchBend::StaticItemClass());
    RegisterTimeEventClass("MidiMakeEngine Set PBDelay", cCategory, "", TTEMidiGenEngSetPBDelay::StaticItemClass());
    RegisterTimeEventClass("MidiMakeEngine Set PBDuration", cCategory, "",
                           TTEMidiGenEngSetPBDuration::StaticItemClass());
    RegisterTimeEventClass("MidiMakeEngine Set Duration", cCategory, "", TTEMidiGenEngSetDuration::StaticItemClass());
    RegisterTimeEventClass("MidiMakeEngine Set Loops", cCategory, "", TTEMidiGenEngSetLoops::StaticItemClass());
    RegisterTimeEventClass("-", cCategory, "", nullptr);
    RegisterTimeEventClass("MidiMakeEngine Load from File", cCategory, "",
                           TTEMidiGenEngLoadFromFile::StaticItemClass());
    RegisterTimeEventClass("MidiMakeEngine Load from FileLibrary", cCategory, "",
                           TTEMidiGenEngLoadFromLib::StaticItemClass());
}

// Takes the 19 classes out of the class registry, the last registered first. The two separators
// have no place in the list, because c->Class would dereference their null class.
void STEForMidiMakeEngineFinalization()
{
    for (TTimeEventsCollectionItemClass c :
         {TTEMidiGenEngLoadFromLib::StaticItemClass(), TTEMidiGenEngLoadFromFile::StaticItemClass(),
          TTEMidiGenEngSetLoops::StaticItemClass(), TTEMidiGenEngSetDuration::StaticItemClass(),
          TTEMidiGenEngSetPBDuration::StaticItemClass(), TTEMidiGenEngSetPBDelay::StaticItemClass(),
          TTEMidiGenEngSetPitchBend::StaticItemClass(), TTEMidiGenEngSetModulation::StaticItemClass(),
          TTEMidiGenEngSetChorus::StaticItemClass(), TTEMidiGenEngSetReverb::StaticItemClass(),
          TTEMidiGenEngSetSustain::StaticItemClass(), TTEMidiGenEngSetChannel::StaticItemClass(),
          TTEMidiGenEngSetPan::StaticItemClass(), TTEMidiGenEngSetVolume::StaticItemClass(),
          TTEMidiGenEngSetMidiText::StaticItemClass(), TTEMidiGenEngPlayText::StaticItemClass(),
          TTEMidiGenEngPlay::StaticItemClass(), TTEMidiGenEngDeActivate::StaticItemClass(),
          TTEMidiGenEngActivate::StaticItemClass()})
        UnRegisterClass(c->Class);
}

} // namespace vx
