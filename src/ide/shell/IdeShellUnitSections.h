// The initialisation and finalisation sections of the IDE shell library's units, called by its start-up routine.
#pragma once

namespace vx {

// IDEResources: the IDE's icons and cursors registered with Qt's resource system.
void IDEResourcesInitialization();
void IDEResourcesFinalization();
// RessourceStore: the resource store is registered for component streams.
void RessourceStoreInitialization();
void RessourceStoreFinalization();
// FrameGenInspector: the watcher that clears the current inspector when it is destroyed.
void FrameGenInspectorInitialization();
void FrameGenInspectorFinalization();
// FCommonProgramVars: the window registry with its store; freed with its windows' entries.
void FCommonProgramVarsInitialization();
void FCommonProgramVarsFinalization();
// UnitIDEForms: the shell's window classes registered for component streams, where RegisterIDEForms finds them.
void UnitIDEFormsInitialization();
void UnitIDEFormsFinalization();
// ProjectExplorer: the explorer window's class is registered, where RegisterIDEForms finds it; at the end the
// watch on the explorer window goes.
void ProjectExplorerInitialization();
void ProjectExplorerFinalization();
// Info: the OpenGL information dialog is the scene buffers' information window.
void InfoInitialization();
void InfoFinalization();

} // namespace vx
