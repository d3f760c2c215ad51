// Start-up of the script bindings: the kernel and the libraries below it first, then every binding unit's
// registration in the program's unit order, once.
#pragma once

#include "rtl/UnitStartup.h"

#include <vector>

namespace vx {

void InitializeScriptBindingsUnits();
void FinalizeScriptBindingsUnits();

// The binding units in the order they start (their sections, for the start-up's tests).
const std::vector<TUnitSections>& ScriptBindingsUnitTable();

} // namespace vx
