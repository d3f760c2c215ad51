// Compressed Quake III models: one morphable mesh object per surface whose morph targets are the file's frames,
// each a base frame of vertices with, optionally, a compressed frame of small offsets added.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

namespace vx {

class TGLMDCVectorFile : public TVectorFile {
    VX_CLASS(TGLMDCVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    void LoadFromStream(TStream* aStream) override;
};

// The unit normal of an MDC normal code: a from the low byte, b from the high byte, each x 2 pi / 255, in the
// file's axes.
TAffineVector MDCNormal(uint8_t low, uint8_t high);

} // namespace vx
