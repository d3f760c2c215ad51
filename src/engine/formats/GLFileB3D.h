// Blitz3D binary models: the brushes become library materials (a second texture a lightmap of the lightmap library),
// and every node with a mesh, along the node links, one mesh object of a face group per triangle set, placed by its
// node's rotation, scale and position.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

namespace vx {

class TGLB3DVectorFile : public TVectorFile {
    VX_CLASS(TGLB3DVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    // The whole file is read and its indices checked before the mesh and its libraries change.
    void LoadFromStream(TStream* aStream) override;
};

} // namespace vx
