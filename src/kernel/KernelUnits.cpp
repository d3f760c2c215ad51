#include "kernel/KernelUnits.h"

#include "engine/window/EngineWindowUnits.h"
#include "kernel/KernelUnitSections.h"
#include "rtl/UnitStartup.h"

namespace vx {

namespace {

// The units in the order they depend on each other; units without sections are left out.
TLibraryStartup& KernelStartup()
{
    static TLibraryStartup startup(
        {{InitializeEngineWindowUnits, FinalizeEngineWindowUnits}},
        {
            {"CommonWinFunctions", CommonWinFunctionsInitialization, CommonWinFunctionsFinalization},
            {"STVclsLibraryStore", STVclsLibraryStoreInitialization, STVclsLibraryStoreFinalization},
            {"SBaseFilesLibrary", SBaseFilesLibraryInitialization, SBaseFilesLibraryFinalization},
            {"SFilesLibrary", SFilesLibraryInitialization, SFilesLibraryFinalization},
            {"SXDevices", SXDevicesInitialization, SXDevicesFinalization},
            {"SProjectAndWorld", SProjectAndWorldInitialization, SProjectAndWorldFinalization},
        });
    return startup;
}

} // namespace

void InitializeKernelUnits()
{
    KernelStartup().Initialize();
}

void FinalizeKernelUnits()
{
    KernelStartup().Finalize();
}

} // namespace vx
