// NURBS surface text files: keyword lines for the orders and dimensions, blocks of knots, weights and control
// points up to a line "]", read into one B-spline surface drawn by OpenGL.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

namespace vx {

class TGLNurbsVectorFile : public TVectorFile {
    VX_CLASS(TGLNurbsVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    void LoadFromStream(TStream* aStream) override;
};

} // namespace vx
