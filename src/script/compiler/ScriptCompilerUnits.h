// Start-up of the script compiler: the script core first, then the compiler's units in unit order, once.
#pragma once

namespace vx {

void InitializeScriptCompilerUnits();
void FinalizeScriptCompilerUnits();

} // namespace vx
