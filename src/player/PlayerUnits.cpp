#include "player/PlayerUnits.h"

#include "script/bindings/ScriptBindingsUnits.h"
#include "player/SNDScreenSaver.h"
#include "rtl/UnitStartup.h"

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

} // namespace

void InitializePlayerUnits()
{
    PlayerStartup().Initialize();
}

void FinalizePlayerUnits()
{
    PlayerStartup().Finalize();
}

} // namespace vx
