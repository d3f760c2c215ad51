// Start-up of the player: the world kernel and the libraries below it first, then the player's units, once.
#pragma once

namespace vx {

void InitializePlayerUnits();
void FinalizePlayerUnits();

} // namespace vx
