#include "kernel/STEForCadencer.h"

#include "engine/scene/GLCadencer.h"
#include "kernel/KernelUnitSections.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STimeEventsEngine.h"

namespace vx {

namespace {

const char* const cCategory = "Cadencer";

// 0 after switching the world's cadencer, -1 without one.
int32_t EnableCadencer(const TProjectTimeEvent& event, bool enabled)
{
    auto* engine = dynamic_cast<TTimeEventsEngine*>(event.Engine);
    TWorld* world = engine != nullptr ? engine->World() : nullptr;
    TGLCadencer* cadencer = world != nullptr ? world->Cadencer() : nullptr;
    if (cadencer == nullptr)
        return -1;
    cadencer->SetEnabled(enabled);
    return 0;
}

} // namespace

int32_t TTECadencerStart::Execute()
{
    return EnableCadencer(*this, true);
}

int32_t TTECadencerStop::Execute()
{
    return EnableCadencer(*this, false);
}

// ---- Unit start-up ----

void STEForCadencerInitialization()
{
    RegisterTimeEventClass("Cadencer Start", cCategory, "", TTECadencerStart::StaticItemClass());
    RegisterTimeEventClass("Cadencer Stop", cCategory, "", TTECadencerStop::StaticItemClass());
}

// The registry and the classes in it go with STimeEventsCollection's finalisation.
void STEForCadencerFinalization() {}

} // namespace vx
