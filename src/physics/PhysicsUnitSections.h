// The initialisation and finalisation sections of the physics units. Only InitializePhysicsUnits and
// FinalizePhysicsUnits call them, in the order PhysicsUnits.cpp lists them.
#pragma once

namespace vx {

// XBMath: the processor flag is read.
void XBMathInitialization();

// XPhysicsEngine: the engine component and the physics behaviour are registered, the list of physics objects made.
void XPhysicsEngineInitialization();
void XPhysicsEngineFinalization();

// XPhysicsWorldForces, XPhysicsWorldHeightMaps, XPhysicsWorldJoints: the concrete world items are registered.
void XPhysicsWorldForcesInitialization();
void XPhysicsWorldForcesFinalization();
void XPhysicsWorldHeightMapsInitialization();
void XPhysicsWorldHeightMapsFinalization();
void XPhysicsWorldJointsInitialization();
void XPhysicsWorldJointsFinalization();

} // namespace vx
