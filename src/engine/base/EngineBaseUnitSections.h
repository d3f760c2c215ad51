// The initialisation and finalisation sections of the engine foundations' units. Only InitializeEngineBaseUnits
// and FinalizeEngineBaseUnits call them, in the order EngineBaseUnits.cpp lists them.
#pragma once

namespace vx {

// VectorGeometry: the packed path is chosen when the processor has it.
void VectorGeometryInitialization();
// PersistentClasses, VectorLists, GLCoordinates: their classes are registered for component streams.
void PersistentClassesInitialization();
void PersistentClassesFinalization();
void VectorListsInitialization();
void VectorListsFinalization();
void GLCoordinatesInitialization();
void GLCoordinatesFinalization();
// GLColor: the system colours are read.
void GLColorInitialization();
// OpenGL1x: the starting thread's floating-point mode is set for drivers, and put back.
void OpenGL1xInitialization();
void OpenGL1xFinalization();
// XOpenGL: the starting thread's texture-coordinate wrappers are mapped.
void XOpenGLInitialization();
// GLContext: the one context manager, and the list of context classes.
void GLContextInitialization();
void GLContextFinalization();
// GLEGLContext: the off-screen context class is registered with the context manager.
void GLEGLContextInitialization();

} // namespace vx
