// libFuzzer target of the material library stream: each input is loaded into one reused library, then added to it
// (its materials updated by name). A library that loads must save and load again to the same stream. Errors the reader
// raises are expected; crashes, sanitizer reports and a saved library that reads back otherwise are faults.
#include "engine/scene/EngineSceneUnits.h"
#include "engine/scene/GLMaterial.h"
#include "support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

struct TTarget {
    vx::TGLMaterialLibrary library{nullptr};
};

vx::TGLMaterialLibrary& Library()
{
    return vx::fuzz::ReusedTarget<TTarget, vx::InitializeEngineSceneUnits, vx::FinalizeEngineSceneUnits>().library;
}

} // namespace

namespace vx::fuzz {
void MaterialLibraryStart(std::string_view variant);
int MaterialLibraryInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

void vx::fuzz::MaterialLibraryStart(std::string_view)
{
    Library();
}

int vx::fuzz::MaterialLibraryInput(const uint8_t* data, size_t size)
{
    vx::TGLMaterialLibrary& library = Library();
    vx::TMemoryStream stream;
    vx::fuzz::FillStream(stream, data, size);
    try {
        library.LoadFromStream(&stream);
        stream.SetPosition(0);
        library.AddMaterialsFromStream(&stream);
    } catch (const vx::Exception&) {
        library.Materials()->Clear();
        return 0;
    }
    vx::TGLMaterialLibrary again(nullptr);
    vx::fuzz::RequireSettledRoundTrip(
        library, again, [](vx::TGLMaterialLibrary& l, vx::TMemoryStream& s) { l.SaveToStream(&s); },
        [](vx::TGLMaterialLibrary& l, vx::TMemoryStream& s) { l.LoadFromStream(&s); });
    // The library holds what one input added only until the next, so that memory does not grow across inputs.
    library.Materials()->Clear();
    return 0;
}
