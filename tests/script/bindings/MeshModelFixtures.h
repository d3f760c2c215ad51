// Meshes for the mesh-model bindings' scripts, made apart from the script headers (the scene's and the script
// compiler's headers cannot meet in one source file).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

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

// While it lives a recording stub stands in for OpenGL, and the three Singles each glVertex3fv call read are kept,
// so that a script can show what an engine block it passed holds.
class TVertexReads {
public:
    TVertexReads();
    ~TVertexReads();
    TVertexReads(const TVertexReads&) = delete;
    TVertexReads& operator=(const TVertexReads&) = delete;
    // The values read so far, three per call.
    const std::vector<float>& Values() const;

private:
    struct TParts;
    std::unique_ptr<TParts> parts_;
};

// A vertex list for the scripts, and what the pointer checks vouch for in its room.
class TProbeVertexList {
public:
    TProbeVertexList();
    ~TProbeVertexList();
    TProbeVertexList(const TProbeVertexList&) = delete;
    TProbeVertexList& operator=(const TProbeVertexList&) = delete;
    TObject* List() const;
    // Capacity × the record's 48 bytes.
    size_t RoomBytes() const;
    // Whether a routine given the address offset bytes into the first record may read bytes from there.
    bool Vouched(size_t offset, size_t bytes) const;

private:
    struct TParts;
    std::unique_ptr<TParts> parts_;
};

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
