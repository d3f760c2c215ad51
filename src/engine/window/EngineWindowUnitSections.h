// The initialisation and finalisation sections of the window library's units, called by its start-up routine.
#pragma once

namespace vx {

void GLWin32ContextInitialization();
// Before the QApplication: shared contexts and the default surface format.
void ApplyWindowedGLDefaults();
// After it: the window context class goes first among the context classes.
void PreferWindowContexts();
void GLWin32ContextFinalization();

void GLScreenFinalization();
void GLWin32ViewerInitialization();
void GLWin32ViewerFinalization();
void GLWin32FullScreenViewerInitialization();
void GLWin32FullScreenViewerFinalization();
// GLSimpleNavigation: the simple mouse navigation is registered for component streams.
void GLSimpleNavigationInitialization();
void GLSimpleNavigationFinalization();
// NDFullScreenMaker: the maker is registered for component streams.
void NDFullScreenMakerInitialization();
void NDFullScreenMakerFinalization();
// GLGizmo: the gizmo is registered for component streams.
void GLGizmoInitialization();
void GLGizmoFinalization();
// GLConsole: the console and its parts are registered for component streams.
void GLConsoleInitialization();
void GLConsoleFinalization();
// GLzBuffer: the z-buffer shadows are registered for component streams.
void GLzBufferInitialization();
void GLzBufferFinalization();

} // namespace vx
