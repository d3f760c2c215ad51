// Start-up of the script bindings: the kernel and the libraries below it first, then every binding unit's
// registration in the program's unit order, once: the library units', then the engine units'.
#pragma once

#include "rtl/UnitStartup.h"

#include <vector>

namespace vx {

void InitializeScriptBindingsUnits();
void FinalizeScriptBindingsUnits();

// The engine's binding units in the order they start (their sections, for the start-up's tests).
const std::vector<TUnitSections>& ScriptBindingsUnitTable();
// The binding units of the form, run-time and data libraries, in their order; they start before the engine's.
const std::vector<TUnitSections>& LibraryBindingsUnitTable();

} // namespace vx
