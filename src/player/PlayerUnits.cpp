#include "player/PlayerUnits.h"

#include "script/bindings/ScriptBindingsUnits.h"
#include "player/SNDScreenSaver.h"
#include "kernel/KernelUnits.h"
#include "rtl/UnitStartup.h"
#include "rtl/graphics/Graphics.h"

#include <exception>
#include <thread>

namespace vx {

namespace {

void SNDScreenSaverInitialization()
{
    RegisterClass(TNDScreenSaver::StaticClass());
}

void SNDScreenSaverFinalization()
{
    UnRegisterClass(TNDScreenSaver::StaticClass());
}

TLibraryStartup& PlayerStartup()
{
    static TLibraryStartup startup({{InitializeScriptBindingsUnits, FinalizeScriptBindingsUnits}},
                                   {
                                       {"SNDScreenSaver", SNDScreenSaverInitialization, SNDScreenSaverFinalization},
                                   });
    return startup;
}

struct TUnitsBeside {
    std::thread Thread;
    std::exception_ptr Failure;
    bool Begun = false;
    bool Started = false;
};

TUnitsBeside& UnitsBeside()
{
    static TUnitsBeside beside;
    return beside;
}

} // namespace

void InitializePlayerUnits()
{
    PlayerStartup().Initialize();
}

void FinalizePlayerUnits()
{
    PlayerStartup().Finalize();
}

void BeginPlayerUnits()
{
    TUnitsBeside& beside = UnitsBeside();
    if (beside.Begun)
        return;
    // The world's fonts are matched by the system's font configuration, which loads meanwhile.
    PrepareSystemFonts();
    InitializeKernelUnits();
    beside.Begun = true;
    beside.Thread = std::thread([&beside] {
        try {
            PlayerStartup().Initialize();
            beside.Started = true;
        } catch (...) {
            beside.Failure = std::current_exception();
        }
    });
}

void AwaitPlayerUnits()
{
    TUnitsBeside& beside = UnitsBeside();
    if (!beside.Thread.joinable())
        return;
    beside.Thread.join();
    if (beside.Failure)
        std::rethrow_exception(beside.Failure);
}

void EndPlayerUnits()
{
    TUnitsBeside& beside = UnitsBeside();
    if (beside.Thread.joinable())
        beside.Thread.join();
    if (beside.Started)
        FinalizePlayerUnits();
    if (beside.Begun)
        FinalizeKernelUnits();
    beside = TUnitsBeside{};
}

} // namespace vx
