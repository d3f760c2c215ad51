// NormalMapper files: a list of triangles, each with its corners' positions, normals and texture coordinates.
// TFileNMF reads and writes the records; the reader puts them into one triangle mesh object, the writer gathers
// every triangle of a mesh.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vx {

struct TNMFTriangle {
    std::array<TAffineVector, 3> Vertices;
    std::array<TAffineVector, 3> Normals;
    std::array<TTexPoint, 3> TexCoords;
};

class TFileNMF {
public:
    // Nothing for a file that does not begin with "NMF " or has no "TRIS" chunk, or a negative count. A count
    // beyond the bytes left and a short record raise.
    void LoadFromStream(TStream& aStream);
    void SaveToStream(TStream& aStream) const;

    std::vector<TNMFTriangle> Triangles;
};

class TGLNMFVectorFile : public TVectorFile {
    VX_CLASS(TGLNMFVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead, dfcWrite}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    void LoadFromStream(TStream* aStream) override;
    void SaveToStream(TStream* aStream) override;
};

} // namespace vx
