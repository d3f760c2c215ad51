// libFuzzer target of the component text form: each input is a scene in text form, turned into the binary form and
// read into one reused scene, as scene text files are loaded; the engine's scene objects are registered. Text that
// converts must come back as the same binary form once written as text again and converted anew. Errors the
// converter and the reader raise are expected; crashes, sanitizer reports and a conversion that changes what it
// converts back are faults.
#include "engine/objects/EngineObjectsUnits.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesFiler.h"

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

struct TTarget {
    TTarget()
    {
        vx::InitializeEngineObjectsUnits();
        owner = new vx::TComponent(nullptr);
        scene = new vx::TGLStage(owner);
    }
    vx::TComponent* owner;
    vx::TGLStage* scene;
};

TTarget* target = nullptr;

bool SameBytes(vx::TMemoryStream& a, vx::TMemoryStream& b)
{
    return a.Size() == b.Size() && (a.Size() == 0 || std::memcmp(a.Memory(), b.Memory(), size_t(a.Size())) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    target = new TTarget;
    std::atexit([] {
        delete target->owner;
        delete target;
        vx::FinalizeEngineObjectsUnits();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::TMemoryStream text;
    if (size > 0)
        text.WriteBuffer(data, static_cast<int64_t>(size));
    text.SetPosition(0);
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
    if (!SameBytes(binary, rebinary))
        std::abort();
    binary.SetPosition(0);
    try {
        target->scene->LoadFromStream(binary);
    } catch (const vx::Exception&) {
    }
    return 0;
}
