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
#include "support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

struct TTarget {
    TTarget()
    {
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
    // The project goes first, then its viewer with the owner.
    ~TTarget() { delete project; }

    vx::TComponent owner{nullptr};
    vx::TGLStageViewer* viewer = nullptr;
    vx::TVelmarProject* project = nullptr;
};

vx::TVelmarProject& Project()
{
    return *vx::fuzz::ReusedTarget<TTarget, vx::InitializeKernelUnits, vx::FinalizeKernelUnits>().project;
}

} // namespace

namespace vx::fuzz {
void ProjectImageStart(std::string_view variant);
int ProjectImageInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

void vx::fuzz::ProjectImageStart(std::string_view)
{
    Project();
}

int vx::fuzz::ProjectImageInput(const uint8_t* data, size_t size)
{
    vx::TVelmarProject& project = Project();
    vx::TMemoryStream* image = project.ImageStream();
    image->Clear();
    if (size > 0)
        image->WriteBuffer(data, static_cast<int64_t>(size));
    try {
        project.ParseProjectImage(3);
    } catch (const vx::Exception&) {
    }
    // The world's error boxes are answered and recorded by the headless interface.
    vx::HeadlessUserInterface().Clear();
    return 0;
}
