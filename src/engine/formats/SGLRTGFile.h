// RTG files: a line-oriented text of objects, each with its vertices, normals, texture coordinates and triangles
// in sections that announce their line counts. Each object becomes a named mesh object of one triangle face group
// per polygon section; the numbers of the lines are taken apart by the formatted scanner.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

#include <cstdint>
#include <string>

namespace vx {

class TGLRTGVectorFile : public TVectorFile {
    VX_CLASS(TGLRTGVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    // The base data file's: a reader only.
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    // Appends one mesh object per object of the file. A polygon that names a vertex the object does not have, a
    // section announcing more lines than are left and an object without its end raise EInvalidVectorFile; the
    // objects read before stay.
    void LoadFromStream(TStream* aStream) override;

    int32_t ObjectCount() const { return objectCount_; }
    int32_t MaterialCount() const { return materialCount_; }

private:
    int32_t objectCount_ = 0;
    int32_t materialCount_ = 0;
    // The object being read; a start line that does not scan leaves the previous values.
    std::string objectName_;
    int32_t vertexCount_ = 0;
    int32_t normalCount_ = 0;
    int32_t texCoordCount_ = 0;
    int32_t polygonCount_ = 0;
};

} // namespace vx
