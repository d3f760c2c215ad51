// Quake 3 level files: one BSP mesh object whose tree comes from the level's nodes and leaves, each leaf's polygon
// faces drawn as a chain of fan nodes, with the level's textures as library materials, its lightmaps as lightmap
// materials and its cluster visibility.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

namespace vx {

class TGLQ3BSPVectorFile : public TVectorFile {
    VX_CLASS(TGLQ3BSPVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    // The file's indices are checked before the libraries or the mesh change; a texture that cannot be loaded
    // raises its error as it stands.
    void LoadFromStream(TStream* aStream) override;
};

} // namespace vx
