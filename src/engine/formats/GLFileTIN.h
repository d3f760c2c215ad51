// Triangular irregular networks: the "t" lines of nine numbers read as triangles of one mesh object, each with
// the normal of its corners.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

namespace vx {

class TGLTINVectorFile : public TVectorFile {
    VX_CLASS(TGLTINVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    void LoadFromStream(TStream* aStream) override;
};

} // namespace vx
