#include "kernel/STEffectsEngine.h"

#include "kernel/KernelUnitSections.h"

namespace vx {

// ---- Unit start-up ----

void STEffectsEngineInitialization()
{
    RegisterClass(TEffectsEngine::StaticClass());
}

void STEffectsEngineFinalization()
{
    UnRegisterClass(TEffectsEngine::StaticClass());
}

} // namespace vx
