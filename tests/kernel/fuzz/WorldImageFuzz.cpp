// libFuzzer target of the world image reader: each input is restored into one reused world container, with run
// option 3 so that no script of the input runs and no time event starts (a script may loop for ever). The container
// belongs to a player without timer threads. Error boxes go to the headless dialogs, which are emptied after every
// input. Errors the reader raises are expected; crashes and sanitizer reports are not.
#include "engine/scene/GLCadencer.h"
#include "engine/window/GLWin32Viewer.h"
#include "kernel/KernelUnits.h"
#include "kernel/VelmarWorld.h"
#include "rtl/Dialogs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

// The font configuration library keeps what it parsed from its configuration files unreachable to the end of the
// process (the world's bitmap font asks it); none of it is ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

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
        // One load of the world's own image with its cadencer on, so that what the libraries make on first use
        // exists before the exit handler below is registered, and is still there when it runs.
        world->World()->Cadencer()->SetEnabled(true);
        vx::TMemoryStream image;
        world->SaveToStream(image);
        world->LoadFromStream(image, vx::kRunNothing);
    }
    std::unique_ptr<vx::TComponent> owner;
    vx::TVelmarWorld* world = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Freed, and the libraries finalised, before the statics the libraries made go at exit (a worker thread among
    // them must be stopped first).
    static TTarget* target = [] {
        auto* made = new TTarget();
        std::atexit([] {
            delete target;
            vx::FinalizeKernelUnits();
        });
        return made;
    }();
    vx::TMemoryStream stream;
    if (size > 0)
        stream.WriteBuffer(data, static_cast<int64_t>(size));
    try {
        target->world->LoadFromStream(stream, vx::kRunNothing);
    } catch (const std::exception&) {
    }
    vx::HeadlessUserInterface().Clear();
    return 0;
}
