// The initialisation and finalisation sections of the IDE shell library's units, called by its start-up routine.
#pragma once

namespace vx {

// RessourceStore: the resource store is registered for component streams.
void RessourceStoreInitialization();
void RessourceStoreFinalization();
// FrameGenInspector: the watcher that clears the current inspector when it is destroyed.
void FrameGenInspectorInitialization();
void FrameGenInspectorFinalization();

} // namespace vx
