// libFuzzer target of bitmap-font files: each input is loaded into a fresh bitmap font, as a font file is. A font
// that loads must save and load again to the same file. Errors the reader raises are expected; crashes, sanitizer
// reports and a saved font that reads back otherwise are faults.
#include "engine/objects/EngineObjectsUnits.h"
#include "engine/objects/GLBitmapFont.h"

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

bool SameBytes(vx::TMemoryStream& a, vx::TMemoryStream& b)
{
    return a.Size() == b.Size() && (a.Size() == 0 || std::memcmp(a.Memory(), b.Memory(), size_t(a.Size())) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::InitializeEngineObjectsUnits();
    std::atexit(vx::FinalizeEngineObjectsUnits);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::TMemoryStream stream;
    if (size > 0)
        stream.WriteBuffer(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
    vx::TGLBitmapFont font(nullptr);
    try {
        font.LoadFromStream(&stream);
    } catch (const vx::Exception&) {
        return 0;
    }
    vx::TMemoryStream saved, resaved;
    font.SaveToStream(&saved);
    saved.SetPosition(0);
    vx::TGLBitmapFont again(nullptr);
    again.LoadFromStream(&saved);
    again.SaveToStream(&resaved);
    if (!SameBytes(saved, resaved))
        std::abort();
    return 0;
}
