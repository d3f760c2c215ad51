// The initialisation and finalisation sections of the kernel's units. Only InitializeKernelUnits and
// FinalizeKernelUnits call them, in the order KernelUnits.cpp lists them.
#pragma once

namespace vx {

// CommonWinFunctions: OpSystem is made when none exists, and freed at the end.
void CommonWinFunctionsInitialization();
void CommonWinFunctionsFinalization();

// STVclsLibraryStore, SBaseFilesLibrary, SFilesLibrary: their classes for component streams.
void STVclsLibraryStoreInitialization();
void STVclsLibraryStoreFinalization();
void SBaseFilesLibraryInitialization();
void SBaseFilesLibraryFinalization();
void SFilesLibraryInitialization();
void SFilesLibraryFinalization();

// SXDevices, SProjectAndWorld: their classes for component streams.
void SXDevicesInitialization();
void SXDevicesFinalization();
void SProjectAndWorldInitialization();
void SProjectAndWorldFinalization();

} // namespace vx
