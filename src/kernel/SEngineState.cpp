#include "kernel/SEngineState.h"

#include "engine/scene/GLCadencer.h"
#include "kernel/KernelUnitSections.h"
#include "rtl/SystemObject.h"

namespace vx {

TEngineStateChangeEvent vOnEngineStateChange;

void NotifyEngineStateChange(TComponent* Sender, int32_t Code)
{
    if (vOnEngineStateChange)
        vOnEngineStateChange(Sender, Code);
}

namespace {

// The kernel's handler of the engine libraries' activation hook: a method without an object behind it.
class TEngineActivationBridge : public TObject {
public:
    void Activation(TObject* Sender, bool Active)
    {
        NotifyEngineStateChange(dynamic_cast<TComponent*>(Sender), Active ? 1 : 0);
    }
};

TEngineActivationBridge& Bridge()
{
    static TEngineActivationBridge bridge;
    return bridge;
}

TGLEngineActivationEvent BridgeHandler()
{
    return MakeMethod<&TEngineActivationBridge::Activation>(&Bridge());
}

} // namespace

void SEngineStateInitialization()
{
    vEngineActivationHook = BridgeHandler();
}

void SEngineStateFinalization()
{
    // A host may have put its own handler there meanwhile.
    if (vEngineActivationHook == TMethod(BridgeHandler()))
        vEngineActivationHook = TGLEngineActivationEvent();
    vOnEngineStateChange = TEngineStateChangeEvent();
}

} // namespace vx
