/*
 * Starts and stops the physics library through one shared start-up object. It holds two lists, the
 * libraries this one depends on and its own units, and both public functions only forward to it,
 * so initialisation and finalisation work on the same state.
 */
#include "physics/PhysicsUnits.h"

#include "engine/effects/EngineEffectsUnits.h"
#include "engine/objects/EngineObjectsUnits.h"
#include "physics/PhysicsUnitSections.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

// The units in the order they depend on each other; units without sections are left out.
TLibraryStartup& PhysicsStartup()
{
    // Built on the first call, whichever function makes it. A new unit goes after the units it
    // depends on; one with nothing to undo, such as XBMath, passes nullptr as its finaliser.
    static TLibraryStartup startup(
        {{InitializeEngineEffectsUnits, FinalizeEngineEffectsUnits},
         {InitializeEngineObjectsUnits, FinalizeEngineObjectsUnits}},
        {
            {"XBMath", XBMathInitialization, nullptr},
            {"XPhysicsEngine", XPhysicsEngineInitialization, XPhysicsEngineFinalization},
            {"XPhysicsWorldForces", XPhysicsWorldForcesInitialization, XPhysicsWorldForcesFinalization},
            {"XPhysicsWorldHeightMaps", XPhysicsWorldHeightMapsInitialization, XPhysicsWorldHeightMapsFinalization},
            {"XPhysicsWorldJoints", XPhysicsWorldJointsInitialization, XPhysicsWorldJointsFinalization},
        });
    return startup;
}

} // namespace

void InitializePhysicsUnits()
{
    PhysicsStartup().Initialize();
}

void FinalizePhysicsUnits()
{
    PhysicsStartup().Finalize();
}

} // namespace vx
