/*
 * Starts and ends the kernel from one table, which lists the libraries below it and then its own
 * units. Each row pairs an initialisation with a finalisation function, and both entry points only
 * fetch the table object and pass the request on. A unit that gains or loses a section is
 * therefore changed here and nowhere else in this code. A row's place matters, since units rely on
 * one another and the time-event rows also fix the order of their categories.
 */
#include "kernel/KernelUnits.h"

#include "engine/effects/EngineEffectsUnits.h"
#include "engine/terrain/EngineTerrainUnits.h"
#include "engine/window/EngineWindowUnits.h"
#include "kernel/KernelUnitSections.h"
#include "physics/PhysicsUnits.h"
#include "rtl/UnitStartup.h"
#include "script/scripter/ScriptUnits.h"

namespace vx {

namespace {

// The units in the order they depend on each other; units without sections are left out.
TLibraryStartup& KernelStartup()
{
    // Built on the first call; later calls get the same object, so start-up and shut-down work on
    // one state. Some places in the list carry rules: GMSynth stands before MidiStreamOut, whose
    // synthesisers are made with GMSynth's settings and must be freed before them.
    // STimeEventsCollection empties the registry of event classes at its end, so it stands before
    // the units that fill that registry. A row names both functions even when one of them is
    // empty, as MidiStreamOutInitialization is.
    static TLibraryStartup startup(
        {{InitializeEngineWindowUnits, FinalizeEngineWindowUnits},
         {InitializeEngineEffectsUnits, FinalizeEngineEffectsUnits},
         {InitializeEngineTerrainUnits, FinalizeEngineTerrainUnits},
         {InitializePhysicsUnits, FinalizePhysicsUnits},
         {InitializeScriptUnits, FinalizeScriptUnits}},
        {
            {"CommonWinFunctions", CommonWinFunctionsInitialization, CommonWinFunctionsFinalization},
            {"SEngineState", SEngineStateInitialization, SEngineStateFinalization},
            {"STVclsLibraryStore", STVclsLibraryStoreInitialization, STVclsLibraryStoreFinalization},
            {"SBaseFilesLibrary", SBaseFilesLibraryInitialization, SBaseFilesLibraryFinalization},
            {"SFilesLibrary", SFilesLibraryInitialization, SFilesLibraryFinalization},
            {"SGLVectorFileObjects", SGLVectorFileObjectsInitialization, SGLVectorFileObjectsFinalization},
            {"SGLHeightTileFileHDS", SGLHeightTileFileHDSInitialization, SGLHeightTileFileHDSFinalization},
            {"SThreadsObjectsTimers", SThreadsObjectsTimersInitialization, SThreadsObjectsTimersFinalization},
            {"STimeEventsCollection", STimeEventsCollectionInitialization, STimeEventsCollectionFinalization},
            {"SBaseTimeEventsEngine", SBaseTimeEventsEngineInitialization, SBaseTimeEventsEngineFinalization},
            {"STimeEventsEngine", STimeEventsEngineInitialization, STimeEventsEngineFinalization},
            {"GLTimeEventsMgr", GLTimeEventsMgrInitialization, GLTimeEventsMgrFinalization},
            {"SBaseMidiMakeEngine", SBaseMidiMakeEngineInitialization, SBaseMidiMakeEngineFinalization},
            {"SBaseTextToSpeechEngine", SBaseTextToSpeechEngineInitialization, SBaseTextToSpeechEngineFinalization},
            {"STEffectsEngine", STEffectsEngineInitialization, STEffectsEngineFinalization},
            {"GMSynth", GMSynthInitialization, GMSynthFinalization},
            {"MidiStreamOut", MidiStreamOutInitialization, MidiStreamOutFinalization},
            {"SXSoundEngine", SXSoundEngineInitialization, SXSoundEngineFinalization},
            {"SXDevices", SXDevicesInitialization, SXDevicesFinalization},
            {"SProjectAndWorld", SProjectAndWorldInitialization, SProjectAndWorldFinalization},
            {"SCScriptEngine", SCScriptEngineInitialization, SCScriptEngineFinalization},
            // The time-event units, in the order their categories are offered.
            {"STEForScripter", STEForScripterInitialization, STEForScripterFinalization},
            {"STEForTimeEventEngine", STEForTimeEventEngineInitialization, STEForTimeEventEngineFinalization},
            {"STEForSoundEngine", STEForSoundEngineInitialization, STEForSoundEngineFinalization},
            {"STEForMidiMakeEngine", STEForMidiMakeEngineInitialization, STEForMidiMakeEngineFinalization},
            {"STEForCadencer", STEForCadencerInitialization, STEForCadencerFinalization},
            {"STEForTextToSpeechEngine", STEForTextToSpeechEngineInitialization, STEForTextToSpeechEngineFinalization},
            {"STEForMainCamera", STEForMainCameraInitialization, STEForMainCameraFinalization},
            {"STEForGlObject", STEForGlObjectInitialization, STEForGlObjectFinalization},
            {"STEForScene", STEForSceneInitialization, STEForSceneFinalization},
            {"STEForEffectsEngine", STEForEffectsEngineInitialization, STEForEffectsEngineFinalization},
            {"XTEForPhysicsEngine", XTEForPhysicsEngineInitialization, XTEForPhysicsEngineFinalization},
        });
    // The reference stays valid until the program exits, because a local static is destroyed only
    // then.
    return startup;
}

} // namespace

void InitializeKernelUnits()
{
    // The first call also builds the table.
    KernelStartup().Initialize();
}

void FinalizeKernelUnits()
{
    // This has to reach the same object that ran the start-up; a second table would know nothing
    // of it.
    KernelStartup().Finalize();
}

} // namespace vx
