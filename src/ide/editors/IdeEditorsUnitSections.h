// The initialisation sections of the object editors library's units, called by its start-up routine.
#pragma once

namespace vx {

// GLEditorForMainCamera: the main camera editor's class registered for component streams, where the IDE's window
// list finds it, and its refresh installed in the tools engine.
void GLEditorForMainCameraInitialization();
void GLEditorForMainCameraFinalization();
// GenDlgCameraViewWindow: the IDE engine opens camera views through this unit.
void GenDlgCameraViewWindowInitialization();
void GenDlgCameraViewWindowFinalization();
// FrameGenInspectorWithEvents: the project explorer's inspector is this frame.
void FrameGenInspectorWithEventsInitialization();
void FrameGenInspectorWithEventsFinalization();

} // namespace vx
