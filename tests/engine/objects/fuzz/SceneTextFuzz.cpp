// libFuzzer target of the component text form: each input is a scene in text form, turned into the binary form and
// read into one reused scene, as scene text files are loaded; the engine's scene objects are registered. Text that
// converts must come back as the same binary form once written as text again and converted anew. Errors the
// converter and the reader raise are expected; crashes, sanitizer reports and a conversion that changes what it
// converts back are faults.
#include "engine/objects/EngineObjectsUnits.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesFiler.h"
#include "support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <cstdlib>

namespace {

struct TTarget {
    vx::TComponent owner{nullptr};
    vx::TGLStage* scene = new vx::TGLStage(&owner);
};

TTarget& Target()
{
    return vx::fuzz::ReusedTarget<TTarget, vx::InitializeEngineObjectsUnits, vx::FinalizeEngineObjectsUnits>();
}

} // namespace

namespace vx::fuzz {
void SceneTextStart(std::string_view variant);
int SceneTextInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

void vx::fuzz::SceneTextStart(std::string_view)
{
    Target();
}

int vx::fuzz::SceneTextInput(const uint8_t* data, size_t size)
{
    vx::TMemoryStream text;
    vx::fuzz::FillStream(text, data, size);
    vx::TMemoryStream binary;
    try {
        vx::ObjectTextToBinary(text, binary);
    } catch (const vx::Exception&) {
        return 0;
    }
    // Written as text again, it converts to the same binary form.
    binary.SetPosition(0);
    vx::TMemoryStream again, rebinary;
    vx::ObjectBinaryToText(binary, again);
    again.SetPosition(0);
    vx::ObjectTextToBinary(again, rebinary);
    if (!vx::fuzz::SameBytes(binary, rebinary))
        std::abort();
    binary.SetPosition(0);
    try {
        Target().scene->LoadFromStream(binary);
    } catch (const vx::Exception&) {
    }
    return 0;
}
