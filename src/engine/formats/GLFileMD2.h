// Quake II models: one morphable mesh object whose morph targets are the file's frames, with the frames' names
// giving an actor its animations.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

namespace vx {

class TGLMD2VectorFile : public TVectorFile {
    VX_CLASS(TGLMD2VectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    void LoadFromStream(TStream* aStream) override;
};

} // namespace vx
