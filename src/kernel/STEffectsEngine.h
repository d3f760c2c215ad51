// The world's one-stop entry for the behaviours and effects of scene objects: scripts and time events attach,
// find, drive and remove them through it. It keeps no state of its own; every world has one.
#pragma once

#include "engine/base/BaseClasses.h"

namespace vx {

class TEffectsEngine : public TGLCadenceAbleComponent {
    VX_CLASS(TEffectsEngine, TGLCadenceAbleComponent)
public:
    explicit TEffectsEngine(TComponent* AOwner) : TGLCadenceAbleComponent(AOwner) {}
};

} // namespace vx
