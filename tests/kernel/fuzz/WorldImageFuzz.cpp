// libFuzzer target of the world image reader: each input is restored into one reused world container, with run
// option 3 so that no script of the input runs and no time event starts (a script may loop for ever). The container
// belongs to a player without timer threads. Error boxes go to the headless dialogs, which are emptied after every
// input. Errors the reader raises are expected; crashes and sanitizer reports are not.
#include "engine/window/GLWin32Viewer.h"
#include "kernel/KernelUnits.h"
#include "kernel/VelmarWorld.h"
#include "rtl/Dialogs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

struct TTarget {
    TTarget()
    {
        // No sound card: the world's sound engine opens the silent backend.
        ::setenv("ALSOFT_DRIVERS", "null", 0);
        vx::InitializeKernelUnits();
        owner = std::make_unique<vx::TComponent>(nullptr);
        auto* viewer = new vx::TGLStageViewer(owner.get());
        auto* project = new vx::TProject(owner.get(), vx::XPlayerNP);
        world = vx::TVelmarWorld::CreateEx(owner.get(), project, viewer);
    }
    std::unique_ptr<vx::TComponent> owner;
    vx::TVelmarWorld* world = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TTarget target;
    vx::TMemoryStream stream;
    if (size > 0)
        stream.WriteBuffer(data, static_cast<int64_t>(size));
    try {
        target.world->LoadFromStream(stream, vx::kRunNothing);
    } catch (const std::exception&) {
    }
    vx::HeadlessUserInterface().Clear();
    return 0;
}
