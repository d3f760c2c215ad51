// libFuzzer target of the world image reader: each input is restored into one reused world container, with run
// option 3 so that no script of the input runs and no time event starts (a script may loop for ever). The container
// belongs to a player without timer threads. Error boxes go to the headless dialogs, which are emptied after every
// input. An input that restores is built into an image and restored from it; the image then built, restored and
// built again must come out as the same bytes, elements the container could not read and keeps among them. Errors the
// reader raises are expected; crashes, sanitizer reports and a world image that changes on the way are faults.
#include "engine/scene/GLCadencer.h"
#include "engine/window/GLWin32Viewer.h"
#include "kernel/KernelUnits.h"
#include "kernel/VelmarWorld.h"
#include "rtl/Dialogs.h"
#include "support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

struct TTarget {
    TTarget()
    {
        owner = std::make_unique<vx::TComponent>(nullptr);
        auto* viewer = new vx::TGLStageViewer(owner.get());
        auto* project = new vx::TProject(owner.get(), vx::XPlayerNP);
        world = vx::TVelmarWorld::CreateEx(owner.get(), project, viewer);
        // One load of the world's own image with its cadencer on, so that what the libraries make on first use
        // exists before the exit handler is registered, and is still there when it runs.
        world->World()->Cadencer()->SetEnabled(true);
        vx::TMemoryStream image;
        world->SaveToStream(image);
        world->LoadFromStream(image, vx::kRunNothing);
    }
    std::unique_ptr<vx::TComponent> owner;
    vx::TVelmarWorld* world = nullptr;
};

// No sound card: the world's sound engine opens the silent backend.
void StartKernel()
{
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    vx::InitializeKernelUnits();
}

vx::TVelmarWorld& World()
{
    return *vx::fuzz::ReusedTarget<TTarget, StartKernel, vx::FinalizeKernelUnits>().world;
}

} // namespace

namespace vx::fuzz {
void WorldImageStart(std::string_view variant);
int WorldImageInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

void vx::fuzz::WorldImageStart(std::string_view)
{
    World();
}

int vx::fuzz::WorldImageInput(const uint8_t* data, size_t size)
{
    vx::TVelmarWorld& world = World();
    vx::TMemoryStream stream;
    vx::fuzz::FillStream(stream, data, size);
    bool restored = false;
    try {
        restored = world.LoadFromStream(stream, vx::kRunNothing);
    } catch (const std::exception&) {
    }
    if (restored) {
        // The first image settles what the format cannot carry (a float of 0 in a part that starts with another
        // value is not written, and reads back as that value); from it on, a load and a save change nothing.
        vx::TMemoryStream first;
        world.SaveToStream(first);
        if (!world.LoadFromStream(first, vx::kRunNothing))
            std::abort();
        vx::fuzz::RequireSettledRoundTrip(
            world, world, [](vx::TVelmarWorld& w, vx::TMemoryStream& s) { w.SaveToStream(s); },
            [](vx::TVelmarWorld& w, vx::TMemoryStream& s) {
                if (!w.LoadFromStream(s, vx::kRunNothing))
                    std::abort();
            });
    }
    vx::HeadlessUserInterface().Clear();
    return 0;
}
