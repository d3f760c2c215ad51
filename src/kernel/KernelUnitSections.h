// The initialisation and finalisation sections of the kernel's units. Only InitializeKernelUnits and
// FinalizeKernelUnits call them, in the order KernelUnits.cpp lists them.
#pragma once

namespace vx {

// CommonWinFunctions: OpSystem is made when none exists, and freed at the end.
void CommonWinFunctionsInitialization();
void CommonWinFunctionsFinalization();

// SEngineState: the engine libraries' activation hook passes 1 or 0 on to vOnEngineStateChange, until the end.
void SEngineStateInitialization();
void SEngineStateFinalization();

// STVclsLibraryStore, SBaseFilesLibrary, SFilesLibrary: their classes for component streams.
void STVclsLibraryStoreInitialization();
void STVclsLibraryStoreFinalization();
void SBaseFilesLibraryInitialization();
void SBaseFilesLibraryFinalization();
void SFilesLibraryInitialization();
void SFilesLibraryFinalization();

// SGLVectorFileObjects: the free form and actor loaded from a world's files library, for component streams.
void SGLVectorFileObjectsInitialization();
void SGLVectorFileObjectsFinalization();

// SGLHeightTileFileHDS: the library height-tile source, for component streams.
void SGLHeightTileFileHDSInitialization();
void SGLHeightTileFileHDSFinalization();

// SBaseMidiMakeEngine, SBaseTextToSpeechEngine, STEffectsEngine, SXSoundEngine: the world's engines for component
// streams.
void SBaseMidiMakeEngineInitialization();
void SBaseMidiMakeEngineFinalization();
void SBaseTextToSpeechEngineInitialization();
void SBaseTextToSpeechEngineFinalization();
void STEffectsEngineInitialization();
void STEffectsEngineFinalization();
void SXSoundEngineInitialization();
void SXSoundEngineFinalization();

// GMSynth: the synthesiser settings, made on first use, are freed at the end.
void GMSynthInitialization();
void GMSynthFinalization();
// MidiStreamOut: the streams still open and the voices still dying away are freed at the end.
void MidiStreamOutInitialization();
void MidiStreamOutFinalization();

// SXDevices, SProjectAndWorld: their classes for component streams.
void SXDevicesInitialization();
void SXDevicesFinalization();
void SProjectAndWorldInitialization();
void SProjectAndWorldFinalization();

// STimeEventsCollection, SBaseTimeEventsEngine, STimeEventsEngine, SThreadsObjectsTimers: the time line's classes
// for component streams; the registry of event classes is emptied at the end.
void STimeEventsCollectionInitialization();
void STimeEventsCollectionFinalization();
void SBaseTimeEventsEngineInitialization();
void SBaseTimeEventsEngineFinalization();
void STimeEventsEngineInitialization();
void STimeEventsEngineFinalization();
void SThreadsObjectsTimersInitialization();
void SThreadsObjectsTimersFinalization();
// STEForSoundEngine: registers the "3DSound Engine" time events (the registry is emptied by STimeEventsCollection).
void STEForSoundEngineInitialization();
void STEForSoundEngineFinalization();

// GLTimeEventsMgr: its manager for component streams.
void GLTimeEventsMgrInitialization();
void GLTimeEventsMgrFinalization();

// STEForMidiMakeEngine: the "Midi Make Engine" time events, in their menu order.
void STEForMidiMakeEngineInitialization();
void STEForMidiMakeEngineFinalization();
// STEForTextToSpeechEngine: the "Text to Speech Engine" time events, in their menu order.
void STEForTextToSpeechEngineInitialization();
void STEForTextToSpeechEngineFinalization();
// STEForMainCamera, STEForGlObject, STEForScene ("Scene", then "Project"), XTEForPhysicsEngine: their categories'
// time events, in their menu order.
void STEForMainCameraInitialization();
void STEForMainCameraFinalization();
void STEForGlObjectInitialization();
void STEForGlObjectFinalization();
void STEForSceneInitialization();
void STEForSceneFinalization();
// STEForEffectsEngine: the "Scene Object Effects/Behaviours" time events, in their menu order.
void STEForEffectsEngineInitialization();
void STEForEffectsEngineFinalization();
void XTEForPhysicsEngineInitialization();
void XTEForPhysicsEngineFinalization();

// SCScriptEngine: the world's script host for component streams.
void SCScriptEngineInitialization();
void SCScriptEngineFinalization();
// STEForScripter, STEForTimeEventEngine, STEForCadencer: the "Script Engine", "Time Event Engine" and "Cadencer"
// time events, in their menu order.
void STEForScripterInitialization();
void STEForScripterFinalization();
void STEForTimeEventEngineInitialization();
void STEForTimeEventEngineFinalization();
void STEForCadencerInitialization();
void STEForCadencerFinalization();

} // namespace vx
