// The regular polyhedra as scene objects, compiled into their display lists.
#pragma once

#include "engine/scene/GLStage.h"

namespace vx {

class TGLDodecahedron : public TGLStageObject {
    VX_CLASS(TGLDodecahedron, TGLStageObject)
public:
    using TGLStageObject::TGLStageObject;
    void BuildList(TRenderContextInfo& rci) override;
};

class TGLIcosahedron : public TGLStageObject {
    VX_CLASS(TGLIcosahedron, TGLStageObject)
public:
    using TGLStageObject::TGLStageObject;
    void BuildList(TRenderContextInfo& rci) override;
};

} // namespace vx
