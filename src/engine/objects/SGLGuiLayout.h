// The GUI layout every world has: a layout that also takes the world's mouse and key input for the in-scene
// window controls registered with it.
#pragma once

#include "engine/objects/GLGui.h"

namespace vx {

class TXGLGuiLayout : public TGLGuiLayout {
    VX_CLASS(TXGLGuiLayout, TGLGuiLayout)
public:
    explicit TXGLGuiLayout(TComponent* AOwner) : TGLGuiLayout(AOwner) {}
};

} // namespace vx
