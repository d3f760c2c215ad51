// Writes the project reader's seed images into FOLDER: a new project, and three worlds with a stored file each,
// compressed and raw, as the tests build them.
#include "engine/window/GLWin32Viewer.h"
#include "kernel/KernelUnits.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "support/FuzzSupport.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Builds the image in memory, then writes it out in one go. A file that could not be opened fails
// the same check as a failed write, since both leave the stream in a failed state.
bool WriteImage(vx::TVelmarProject* project, const std::filesystem::path& path)
{
    vx::TMemoryStream image;
    project->SaveToStream(&image);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(image.Memory()), static_cast<std::streamsize>(image.Size()));
    if (!file) {
        std::cerr << "cannot write " << path << "\n";
        return false;
    }
    return true;
}

} // namespace

namespace vx::fuzz {
int WriteProjectSeeds(int argc, char** argv);
} // namespace vx::fuzz

int vx::fuzz::WriteProjectSeeds(int argc, char** argv)
{
    // Exit codes: 2 for wrong usage, 1 when an image could not be written, 0 otherwise.
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    vx::InitializeKernelUnits();
    // Once a write fails, && skips the later ones, but the project is still deleted and the kernel
    // units are still finalized.
    bool ok = true;
    {
        // The inner block ends the owner and what it owns before FinalizeKernelUnits runs.
        vx::TComponent owner{nullptr};
        auto* viewer = new vx::TGLStageViewer(&owner);
        auto* project = vx::TVelmarProject::CreateEx(&owner, vx::XPlayerNP, viewer);
        ok = ok && WriteImage(project, folder / "new.vpj");
        // The flag is set before each save, so the same project is written once in each form.
        project->Project()->Compressed = false;
        ok = ok && WriteImage(project, folder / "new_raw.vpj");
        for (const char* name : {"B", "C"}) {
            project->AddNewWorld();
            vx::TWorld* world = project->World()->World();
            world->Information()->WorldName = name;
            vx::TMemoryStream content;
            // One byte only, the letter itself: B.txt holds "B" without a terminating zero.
            content.WriteBuffer(name, 1);
            vx::TxFile* file = world->FilesLibrary()->Files()->Add();
            file->SetName(std::string(name) + ".txt");
            file->LoadFromStream(content);
        }
        ok = ok && WriteImage(project, folder / "three_raw.vpj");
        project->Project()->Compressed = true;
        ok = ok && WriteImage(project, folder / "three.vpj");
        // Deleted by hand while the owner and the viewer it was created with still exist.
        delete project;
    }
    vx::FinalizeKernelUnits();
    return ok ? 0 : 1;
}
