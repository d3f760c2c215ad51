// Quake III models: one morphable mesh object per surface, its morph targets the file's frames, and a library
// material per surface name.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

namespace vx {

class TGLMD3VectorFile : public TVectorFile {
    VX_CLASS(TGLMD3VectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    void LoadFromStream(TStream* aStream) override;
};

// When the mesh has a material library without a material of that name, adds one of that name with its texture
// enabled and nothing else set.
void EnsureSurfaceLibMaterial(TGLBaseMesh* mesh, const std::string& name);

} // namespace vx
