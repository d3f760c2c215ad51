// libFuzzer target of the project reader: each input is parsed as a project image into one project reused across
// inputs, whose live world restores the image's current world without running anything. Errors the reader raises
// are expected; crashes, hangs and sanitizer reports are not.
#include "engine/scene/GLCadencer.h"
#include "engine/window/GLWin32Viewer.h"
#include "kernel/KernelUnits.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "rtl/Dialogs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The font configuration library keeps what it parsed from its configuration files unreachable to the end of the
// process: the leak checker ignores it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

struct TTarget {
    TTarget()
    {
        vx::InitializeKernelUnits();
        viewer = new vx::TGLStageViewer(&owner);
        project = vx::TVelmarProject::CreateEx(&owner, vx::XPlayerNP, viewer);
        // One parse of the project's own image with the cadencer on, so that what the libraries make on first use
        // exists before the exit handler is registered, and is still there when it runs.
        project->World()->World()->Cadencer()->SetEnabled(true);
        vx::TMemoryStream own;
        project->SaveToStream(&own);
        project->ImageStream()->Clear();
        project->ImageStream()->WriteBuffer(own.Memory(), own.Size());
        project->ParseProjectImage(3);
    }

    vx::TComponent owner{nullptr};
    vx::TGLStageViewer* viewer = nullptr;
    vx::TVelmarProject* project = nullptr;
};

TTarget* target = nullptr;

// At exit the project goes and the libraries shut down (their audio thread with them) before the exit handlers
// registered earlier run.
void EndTarget()
{
    delete target->project;
    delete target;
    target = nullptr;
    vx::FinalizeKernelUnits();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    target = new TTarget;
    std::atexit(EndTarget);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::TVelmarProject* project = target->project;
    vx::TMemoryStream* image = project->ImageStream();
    image->Clear();
    if (size > 0)
        image->WriteBuffer(data, static_cast<int64_t>(size));
    try {
        project->ParseProjectImage(3);
    } catch (const vx::Exception&) {
    }
    // The world's error boxes are answered and recorded by the headless interface.
    vx::HeadlessUserInterface().Clear();
    return 0;
}
