// The initialisation and finalisation sections of the physics units. Only InitializePhysicsUnits and
// FinalizePhysicsUnits call them, in the order PhysicsUnits.cpp lists them.
#pragma once

namespace vx {

// XBMath: the processor flag is read.
void XBMathInitialization();

// XPhysicsEngine: the engine component is registered for component streams.
void XPhysicsEngineInitialization();
void XPhysicsEngineFinalization();

} // namespace vx
