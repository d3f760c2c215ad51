// Start-up of the player: the world kernel and the libraries below it first, then the player's units, once.
#pragma once

namespace vx {

void InitializePlayerUnits();
void FinalizePlayerUnits();

// The program's own start: the kernel and everything below it now, the script bindings and the player's units on a
// thread of their own meanwhile (they only fill the script engine's tables, which nothing reads before the first
// form is made), which then starts opening the sound device and the speech synthesiser on theirs. AwaitPlayerUnits
// waits for that thread and rethrows its failure; it does nothing when the units were started by
// InitializePlayerUnits. EndPlayerUnits waits too and finalises what either started.
void BeginPlayerUnits();
void AwaitPlayerUnits();
void EndPlayerUnits();

} // namespace vx
