/*
 * Turns time events into calls on the sound engine of the event's world. The switch-like events go
 * through OnSoundEngine, which looks the engine up anew at each firing and runs a small lambda on
 * it, so they answer 0 whatever the engine makes of the call. The two play events do their own
 * lookup, because their answer also depends on the result of the play. The start-up function at
 * the end registers the event classes under their display names in one category.
 */
#include "kernel/STEForSoundEngine.h"

#include "kernel/KernelUnitSections.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STimeEventsCollection.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/SXSoundEngine.h"

#include <functional>

namespace vx {

namespace {

const char* const cCategory = "3DSound Engine";

TWorld* WorldOf(TProjectTimeEvent* event)
{
    // World() is reached through TTimeEventsEngine, while the event holds its engine under another
    // type. A dynamic_cast of nullptr gives nullptr, so an event without an engine and one with
    // another kind of engine both end in nullptr here.
    auto* engine = dynamic_cast<TTimeEventsEngine*>(event->Engine);
    return engine != nullptr ? engine->World() : nullptr;
}

// 0 after acting on the sound engine, -1 without one.
int32_t OnSoundEngine(TProjectTimeEvent* event, const std::function<void(TXSoundEngine&)>& act)
{
    TXSoundEngine* engine = TimeEventSoundEngine(event);
    if (engine == nullptr)
        return -1;
    act(*engine);
    return 0;
}

} // namespace

TXSoundEngine* TimeEventSoundEngine(TProjectTimeEvent* event)
{
    TWorld* world = WorldOf(event);
    return world != nullptr ? world->SoundEngine() : nullptr;
}

int32_t TTESoundEngineActivate::Execute()
{
    return OnSoundEngine(this, [](TXSoundEngine& e) { e.SetActive(true); });
}

int32_t TTESoundEngineDeActivate::Execute()
{
    return OnSoundEngine(this, [](TXSoundEngine& e) { e.SetActive(false); });
}

int32_t TTESoundEnginePause::Execute()
{
    return OnSoundEngine(this, [](TXSoundEngine& e) { e.SetPause(true); });
}

int32_t TTESoundEngineUnPause::Execute()
{
    return OnSoundEngine(this, [](TXSoundEngine& e) { e.SetPause(false); });
}

int32_t TTESoundEngineMute::Execute()
{
    return OnSoundEngine(this, [](TXSoundEngine& e) { e.SetMute(true); });
}

int32_t TTESoundEngineUnMute::Execute()
{
    return OnSoundEngine(this, [](TXSoundEngine& e) { e.SetMute(false); });
}

int32_t TTESoundEngineClear::Execute()
{
    return OnSoundEngine(this, [](TXSoundEngine& e) { e.Sources()->Clear(); });
}

int32_t TTESoundEngineStop::Execute()
{
    return OnSoundEngine(this, [](TXSoundEngine& e) { e.StopAllSources(); });
}

void TTESoundEnginePlaySoundFSLib::Publish(TPublisher& p)
{
    p.Property("Sound", &TTESoundEnginePlaySoundFSLib::Value);
}

int32_t TTESoundEnginePlaySoundFSLib::Execute()
{
    TWorld* world = WorldOf(this);
    TXSoundEngine* engine = world != nullptr ? world->SoundEngine() : nullptr;
    // The order of the tests matters: without a world, engine is nullptr too, so the first test
    // stops the line before world is used to ask for the library.
    if (engine == nullptr || world->SoundLibrary() == nullptr || Value.empty())
        return -1;
    return engine->PlaySoundFromSoundLibrary(world->SoundLibrary(), Value) ? 0 : -1;
}

void TTESoundEnginePlaySoundFFile::Publish(TPublisher& p)
{
    p.Property("Sound", &TTESoundEnginePlaySoundFFile::Value);
}

int32_t TTESoundEnginePlaySoundFFile::Execute()
{
    // No sound library is asked for here, so a world without one can still play a file.
    TXSoundEngine* engine = TimeEventSoundEngine(this);
    if (engine == nullptr || Value.empty())
        return -1;
    return engine->PlaySoundFromFile(Value) ? 0 : -1;
}

// ---- Unit start-up ----

void STEForSoundEngineInitialization()
{
    auto add = [](const char* displayName, TTimeEventsCollectionItemClass aClass) {
        RegisterTimeEventClass(displayName, cCategory, "", aClass);
    };
    add("SoundEngine Activate", TTESoundEngineActivate::StaticItemClass());
    add("SoundEngine DeActivate", TTESoundEngineDeActivate::StaticItemClass());
    add("SoundEngine Pause", TTESoundEnginePause::StaticItemClass());
    add("SoundEngine UnPause", TTESoundEngineUnPause::StaticItemClass());
    add("SoundEngine Mute", TTESoundEngineMute::StaticItemClass());
    add("SoundEngine UnMute", TTESoundEngineUnMute::StaticItemClass());
    add("SoundEngine Clear", TTESoundEngineClear::StaticItemClass());
    add("SoundEngine Stop all sounds", TTESoundEngineStop::StaticItemClass());
    // Passes nullptr as the class: this entry stands between the engine's switches and the two
    // play events and has no event class behind it.
    add("-", nullptr);
    add("Play Sound From Sound Library", TTESoundEnginePlaySoundFSLib::StaticItemClass());
    add("Play Sound From File", TTESoundEnginePlaySoundFFile::StaticItemClass());
}

// The registry and the classes in it go with STimeEventsCollection's finalisation.
void STEForSoundEngineFinalization() {}

} // namespace vx
