// Skeletal models in the smd text format, read and written. A reference file holds the bone tree, skeleton frames in
// Euler angles and the skinned triangles (one skinned mesh object, a face group per run of one material); an
// animation file holds bones and frames only, and adds its frames to the model read before into the same mesh.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

namespace vx {

class TGLSMDVectorFile : public TVectorFile {
    VX_CLASS(TGLSMDVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead, dfcWrite}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    // A file that fails takes back the bones, frames and animations it had added.
    void LoadFromStream(TStream* aStream) override;
    // The owner's bones, its frames and the triangles of its skinned mesh objects, in CR LF lines.
    void SaveToStream(TStream* aStream) override;
};

} // namespace vx
