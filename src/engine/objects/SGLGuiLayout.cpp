#include "engine/objects/SGLGuiLayout.h"

#include "engine/objects/EngineObjectsUnitSections.h"

namespace vx {

// ---- Unit start-up ----

void SGLGuiLayoutInitialization()
{
    RegisterClass(TXGLGuiLayout::StaticClass());
}

void SGLGuiLayoutFinalization()
{
    UnRegisterClass(TXGLGuiLayout::StaticClass());
}

} // namespace vx
