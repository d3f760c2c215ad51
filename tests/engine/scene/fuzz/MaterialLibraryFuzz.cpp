// libFuzzer target of the material library stream: each input is loaded into one reused library, then added to it
// (its materials updated by name). A library that loads must save and load again to the same stream. Errors the reader
// raises are expected; crashes, sanitizer reports and a saved library that reads back otherwise are faults.
#include "engine/scene/EngineSceneUnits.h"
#include "engine/scene/GLMaterial.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The font configuration library keeps what it parsed from its configuration files unreachable to the end of the
// process; none of it is ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

vx::TGLMaterialLibrary* library = nullptr;

bool SameBytes(vx::TMemoryStream& a, vx::TMemoryStream& b)
{
    return a.Size() == b.Size() && (a.Size() == 0 || std::memcmp(a.Memory(), b.Memory(), size_t(a.Size())) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::InitializeEngineSceneUnits();
    library = new vx::TGLMaterialLibrary(nullptr);
    std::atexit([] {
        delete library;
        vx::FinalizeEngineSceneUnits();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::TMemoryStream stream;
    if (size > 0)
        stream.WriteBuffer(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
    try {
        library->LoadFromStream(&stream);
        stream.SetPosition(0);
        library->AddMaterialsFromStream(&stream);
    } catch (const vx::Exception&) {
        library->Materials()->Clear();
        return 0;
    }
    vx::TMemoryStream saved, resaved;
    library->SaveToStream(&saved);
    saved.SetPosition(0);
    vx::TGLMaterialLibrary again(nullptr);
    again.LoadFromStream(&saved);
    again.SaveToStream(&resaved);
    if (!SameBytes(saved, resaved))
        std::abort();
    // The library holds what one input added only until the next, so that memory does not grow across inputs.
    library->Materials()->Clear();
    return 0;
}
