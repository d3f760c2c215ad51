// Stanford triangle files in their text form: vertices and faces read into one mesh object of one face group,
// with normals built from the faces.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

namespace vx {

class TGLPLYVectorFile : public TVectorFile {
    VX_CLASS(TGLPLYVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    void LoadFromStream(TStream* aStream) override;
};

} // namespace vx
