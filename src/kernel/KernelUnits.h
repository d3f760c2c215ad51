// Start-up of the world kernel: the libraries below it first, then this library's units in unit order, once.
#pragma once

namespace vx {

void InitializeKernelUnits();
void FinalizeKernelUnits();

} // namespace vx
