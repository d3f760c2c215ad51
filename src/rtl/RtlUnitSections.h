// The initialisation and finalisation sections of the run-time layer's units. Only InitializeRtlUnits and
// FinalizeRtlUnits call them, in the order RtlUnits.cpp lists them.
#pragma once

namespace vx {

// Classes: the main thread is the one that starts the run-time layer.
void ClassesInitialization();
// MainLoop: TTimer is registered for component streams.
void MainLoopInitialization();
void MainLoopFinalization();

} // namespace vx
