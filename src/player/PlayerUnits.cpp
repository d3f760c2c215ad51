#include "player/PlayerUnits.h"

#include "engine/effects/AudioOutput.h"
#include "forms/qt/QtWidgetSet.h"
#include "kernel/KernelUnits.h"
#include "kernel/SpeechVoice.h"
#include "player/SNDScreenSaver.h"
#include "script/bindings/ScriptBindingsUnits.h"
#include "script/core/KrellDefinitions.h"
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

// The main window's first compile takes in the published properties of every host class of the bindings: their type
// information is worked out here meanwhile, once per class (it is made once, under its own lock, whichever thread
// asks first).
void PrepareHostClassProperties()
{
    const TKrellDefinitionList& list = *GlobalDefinitionList;
    for (int32_t i = 0; i < list.Count(); ++i)
        if (const auto* d = dynamic_cast<const TKrellClassDefinition*>(list.GetRecord(i)); d && d->ClassRef)
            d->ClassRef->Published();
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
    // The threads started here read the environment; the widget set's start, meanwhile, then changes none of it.
    SetQtStartEnvironment();
    // The world's fonts are matched by the system's font configuration, which loads meanwhile.
    PrepareSystemFonts();
    InitializeKernelUnits();
    beside.Begun = true;
    beside.Thread = std::thread([&beside] {
        try {
            PlayerStartup().Initialize();
            beside.Started = true;
            // The world opens the sound device and starts the speech synthesiser when the main window loads the
            // project: both start now on threads of their own, once the widget set has loaded its graphics
            // driver (which takes about as long as these units), rather than while the project is made, which
            // would wait for them.
            AudioPrepareOutput();
            PrepareSpeechVoices();
            PrepareHostClassProperties();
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
