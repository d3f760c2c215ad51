/*
 * Switches a world's physics engine on or off from a project time event. Both event classes pass
 * their own event and the wanted state to one helper, which follows the event to its world and
 * that world's engine. Start-up must register the classes before a project can name them in this
 * category.
 */
#include "kernel/XTEForPhysicsEngine.h"

#include "kernel/KernelUnitSections.h"
#include "kernel/STimeEventsEngine.h"
#include "physics/XPhysicsEngine.h"

namespace vx {

namespace {

const char* const cCategory = "Physics Engine";

int32_t SetPhysicsActive(const TProjectTimeEvent& event, bool active)
{
    // A missing world and a world without an engine both end as a null engine, so the single test
    // below covers either broken link and nothing is switched.
    TWorld* world = TimeEventWorld(event);
    TXPhysicsEngine* physics = world != nullptr ? world->PhysicsEngine() : nullptr;
    if (physics == nullptr)
        return -1;
    physics->SetActive(active);
    return 0;
}

} // namespace

int32_t TTEPhysicsEngineActivate::Execute()
{
    return SetPhysicsActive(*this, true);
}

int32_t TTEPhysicsEngineDeActivate::Execute()
{
    return SetPhysicsActive(*this, false);
}

// ---- Unit start-up ----

void XTEForPhysicsEngineInitialization()
{
    RegisterTimeEventClass("PhysicsEngine Activate", cCategory, "", TTEPhysicsEngineActivate::StaticItemClass());
    RegisterTimeEventClass("PhysicsEngine DeActivate", cCategory, "", TTEPhysicsEngineDeActivate::StaticItemClass());
}

// The registry's records go with STimeEventsCollection's finalisation; the classes leave the class registry here.
void XTEForPhysicsEngineFinalization()
{
    // Taken out in the reverse of the order they were registered.
    UnRegisterClass(TTEPhysicsEngineDeActivate::StaticClass());
    UnRegisterClass(TTEPhysicsEngineActivate::StaticClass());
}

} // namespace vx
