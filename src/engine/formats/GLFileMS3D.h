// MilkShape3D binary models (version 4): one mesh object with a face group per material and, in an actor, a
// skinned mesh whose skeleton and frames come from the file's joints and key frames.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

#include <string>
#include <vector>

namespace vx {

// A group while the file is read: its name, its triangles and its material (-1: none).
class TMS3DGroup : public TObject {
    VX_CLASS(TMS3DGroup, TObject)
public:
    std::string Name;
    std::vector<uint16_t> TriangleIndices;
    int MaterialIndex = -1;
};

class TGLMS3DVectorFile : public TVectorFile {
    VX_CLASS(TGLMS3DVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    // The whole file is read and checked before the mesh changes: a file that fails leaves it as it was.
    void LoadFromStream(TStream* aStream) override;
};

} // namespace vx
