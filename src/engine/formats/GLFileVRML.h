// VRML 1.0 text files: one mesh object per coordinate set, its indexed face sets cut into triangles, and materials
// as library materials; each mesh object is finally re-indexed with the normals its crease angle gives.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

namespace vx {

class TGLVRMLVectorFile : public TVectorFile {
    VX_CLASS(TGLVRMLVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    void LoadFromStream(TStream* aStream) override;
};

// Appends to triangles, three positions of points each, the ear-clipped triangles of the polygon of points;
// raises Exception "Failed to tessellate polygon." when no ear is left.
void TessellateVRMLPolygon(const std::vector<TAffineVector>& points, std::vector<int>& triangles);

} // namespace vx
