// Meshes for the mesh-model bindings' scripts, made apart from the script headers (the scene's and the script
// compiler's headers cannot meet in one source file).
#pragma once

#include <string>

namespace vx {

class TObject;

// Writes a mesh file holding one mesh object "Tri" of three vertices (0,0,0), (1,0,0), (0,1,0) and one face group
// of the vertex indices 0, 1, 2, through the engine's own mesh file class.
void WriteOneTriangleMeshFile(const std::string& path);
// A face group of a class that no binding names (it answers 42 triangles), for the caller to free.
TObject* NewProbeFaceGroup();
// The engine's option that scripts reach as vGLVectorFileObjectsEnableVBOByDefault.
bool& EnableVBOByDefaultOption();
// The one scripts reach as vGLVectorFileObjectsAllocateMaterials.
bool& vGLVectorFileObjectsAllocateMaterialsOption();

// A terrain renderer at the origin over a source whose sample (x, y) is 10·x + y, for the scripts to ask.
class TSlopeTerrain {
public:
    TSlopeTerrain();
    ~TSlopeTerrain();
    TSlopeTerrain(const TSlopeTerrain&) = delete;
    TSlopeTerrain& operator=(const TSlopeTerrain&) = delete;
    TObject* Renderer() const;

private:
    struct TParts;
    TParts* parts_;
};

} // namespace vx
