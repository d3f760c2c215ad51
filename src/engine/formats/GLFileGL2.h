// Ghoul2 skeletal files: GLM models give one skinned mesh object per surface-hierarchy entry, its child surfaces of
// the first level of detail in face groups, with four bone weights a vertex; GLA animations give an actor its bone
// tree and quaternion frames.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

namespace vx {

class TGLGLMVectorFile : public TVectorFile {
    VX_CLASS(TGLGLMVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    // The whole file is read and checked before the mesh changes.
    void LoadFromStream(TStream* aStream) override;
};

class TGLGLAVectorFile : public TVectorFile {
    VX_CLASS(TGLGLAVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    // Into an actor only; a file whose bones cannot all be placed leaves the actor as it was.
    void LoadFromStream(TStream* aStream) override;
};

} // namespace vx
