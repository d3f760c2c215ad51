// Skeletal models in the md5mesh and md5anim text formats. A model file brings the joints (the bones and the bind
// pose, a skeleton frame in quaternion form) and the weighted meshes, each a skinned mesh object; an animation file
// appends skeleton frames to the model read before into the same mesh and, for an actor, one animation named after
// the file.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

namespace vx {

class TGLMD5VectorFile : public TVectorFile {
    VX_CLASS(TGLMD5VectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    // A file that fails takes back the bones, frames and animations it had added.
    void LoadFromStream(TStream* aStream) override;
};

} // namespace vx
