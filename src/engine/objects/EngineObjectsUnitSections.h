// The initialisation and finalisation sections of the scene objects' units. Only InitializeEngineObjectsUnits and
// FinalizeEngineObjectsUnits call them, in the order EngineObjectsUnits.cpp lists them.
#pragma once

namespace vx {

// GLVectorFileObjects: the mesh-object and face-group classes are registered for object-list archives.
void GLVectorFileObjectsInitialization();
void GLVectorFileObjectsFinalization();

// GLObjects: the simple scene objects are registered for component streams.
void GLObjectsInitialization();
void GLObjectsFinalization();

// GLPolyhedron: the polyhedra are registered for component streams.
void GLPolyhedronInitialization();
void GLPolyhedronFinalization();

// GLWindowsFont: the system-font bitmap font is registered for component streams.
void GLWindowsFontInitialization();
void GLWindowsFontFinalization();

// SGLGuiLayout: the world's GUI layout is registered for component streams.
void SGLGuiLayoutInitialization();
void SGLGuiLayoutFinalization();

} // namespace vx
