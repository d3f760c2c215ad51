// Stereolithography files: binary or text triangle lists read into one mesh object, and every triangle of a mesh
// written as a binary file.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

namespace vx {

class TGLSTLVectorFile : public TVectorFile {
    VX_CLASS(TGLSTLVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead, dfcWrite}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }

    // Binary unless a header byte is a control character other than NUL. A failing read takes the new mesh
    // object out again and raises.
    void LoadFromStream(TStream* aStream) override;
    // The binary form, each triangle with the normal of its corners.
    void SaveToStream(TStream* aStream) override;
};

} // namespace vx
