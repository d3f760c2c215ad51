// LMTS files of lightmapped meshes: texture and lightmap file names, optional material records, subsets (runs of
// triangles sharing a texture and a lightmap) and triangle corners with two texture-coordinate sets. A file reads
// into one mesh object of a face group per subset, its textures added to the owner's material library and its
// lightmaps to the lightmap library; writing gathers every face group of the owner's mesh objects.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

namespace vx {

class TGLLMTSVectorFile : public TVectorFile {
    VX_CLASS(TGLLMTSVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead, dfcWrite}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    // Replaces the owner's mesh objects by the file's mesh. The whole file is read and checked before anything is
    // added: a broken file (its header, a missing section, counts beyond the bytes left, subsets past the
    // triangles, a short read) raises and leaves the owner without mesh objects and its libraries as they were.
    void LoadFromStream(TStream* aStream) override;
    // Raises EInvalidVectorFile before writing anything when the texture entries or the subsets do not fit the
    // format's 16-bit counts.
    void SaveToStream(TStream* aStream) override;
};

} // namespace vx
