// Triangulated surface files: vertices, edges between them and faces over three edges read into one mesh object
// of one face group, with normals built from the faces.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

namespace vx {

class TGLGTSVectorFile : public TVectorFile {
    VX_CLASS(TGLGTSVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    void LoadFromStream(TStream* aStream) override;
};

} // namespace vx
