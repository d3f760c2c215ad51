// libFuzzer targets of the model readers, one per extension (the target's variant). Each input is loaded into one
// reused free form with a material and a lightmap library that ignores missing textures; the engine's file hooks
// answer from an in-memory table, so no side file is read from disk. The actor targets load the inputs into an
// actor instead. Errors the readers raise are expected; crashes and sanitizer reports are not.
#include "engine/formats/EngineFormatsUnits.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <string>

namespace {

// Side files a reader may ask for by name; empty unless a format's seeds bring some.
std::map<std::string, std::string>& MemoryFiles()
{
    static std::map<std::string, std::string> files;
    return files;
}

// For OBJ inputs: the part after the first NUL byte, served under any name (the MTL file), when there is one.
std::optional<std::string>& AnyFile()
{
    static std::optional<std::string> file;
    return file;
}

vx::TStream* CreateMemoryFileStream(const std::string& fileName, uint16_t mode)
{
    auto found = MemoryFiles().find(fileName);
    if (mode == vx::fmCreate || (found == MemoryFiles().end() && !AnyFile()))
        return nullptr;
    const std::string& text = found != MemoryFiles().end() ? found->second : *AnyFile();
    auto* stream = new vx::TMemoryStream();
    if (!text.empty())
        stream->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    stream->SetPosition(0);
    return stream;
}

bool MemoryFileExists(const std::string& fileName)
{
    return MemoryFiles().count(fileName) != 0 || AnyFile().has_value();
}

// The input's file name, whose extension picks the reader, and whether the inputs go into an actor; set before the
// target is made.
std::string& InputName()
{
    static std::string name;
    return name;
}

bool& IntoActor()
{
    static bool actor = false;
    return actor;
}

struct TTarget {
    TTarget()
    {
        vx::vAFIOCreateFileStream = CreateMemoryFileStream;
        vx::vAFIOFileStreamExists = MemoryFileExists;
        owner = std::make_unique<vx::TComponent>(nullptr);
        if (IntoActor())
            mesh = new vx::TGLActor(owner.get());
        else
            mesh = new vx::TGLFreeForm(owner.get());
        materials = new vx::TGLMaterialLibrary(owner.get());
        lightmaps = new vx::TGLMaterialLibrary(owner.get());
        mesh->SetMaterialLibrary(materials);
        mesh->SetLightmapLibrary(lightmaps);
        mesh->SetIgnoreMissingTextures(true);
    }

    std::unique_ptr<vx::TComponent> owner;
    vx::TGLBaseMesh* mesh;
    vx::TGLMaterialLibrary* materials;
    vx::TGLMaterialLibrary* lightmaps;
};

TTarget& Target()
{
    return vx::fuzz::ReusedTarget<TTarget, vx::InitializeEngineFormatsUnits, vx::FinalizeEngineFormatsUnits>();
}

// Both kinds of target start alike but for what the inputs go into.
void StartModelTarget(std::string_view extension, bool actor)
{
    InputName() = "input." + std::string(extension);
    IntoActor() = actor;
    Target();
}

} // namespace

namespace vx::fuzz {
void ModelFileStart(std::string_view variant);
int ModelFileInput(const uint8_t* data, size_t size);
void ActorModelFileStart(std::string_view variant);
int ActorModelFileInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

void vx::fuzz::ModelFileStart(std::string_view extension)
{
    StartModelTarget(extension, false);
}

void vx::fuzz::ActorModelFileStart(std::string_view extension)
{
    StartModelTarget(extension, true);
}

int vx::fuzz::ActorModelFileInput(const uint8_t* data, size_t size)
{
    return ModelFileInput(data, size);
}

int vx::fuzz::ModelFileInput(const uint8_t* data, size_t size)
{
    TTarget& target = Target();
    if (InputName() == "input.obj") {
        const auto* nul = static_cast<const uint8_t*>(size > 0 ? std::memchr(data, 0, size) : nullptr);
        if (nul != nullptr)
            AnyFile() = std::string(reinterpret_cast<const char*>(nul + 1), data + size - (nul + 1));
        else
            AnyFile().reset();
    }
    vx::TMemoryStream stream;
    vx::fuzz::FillStream(stream, data, size);
    try {
        target.mesh->LoadFromStream(InputName(), &stream);
    } catch (const vx::Exception&) {
    }
    // What one input added to the libraries goes, so that memory does not grow across inputs.
    target.materials->Materials()->Clear();
    target.lightmaps->Materials()->Clear();
    return 0;
}
