// libFuzzer target of a file kind that an engine object loads and saves whole, the class the build gives
// (VX_FUZZ_FILE_CLASS: TGLBitmapFont for bitmap-font files, TXGLGuiLayout for GUI layout files): each input is loaded
// into a fresh object, as such a file is. An object that loads must save and load again to the same file. Errors the
// reader raises are expected; crashes, sanitizer reports and a saved file that reads back otherwise are faults.
#include "engine/objects/EngineObjectsUnits.h"
#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/SGLGuiLayout.h"
#include "support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

using TFuzzFile = vx::VX_FUZZ_FILE_CLASS;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::StartLibraries<vx::InitializeEngineObjectsUnits, vx::FinalizeEngineObjectsUnits>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::TMemoryStream stream;
    vx::fuzz::FillStream(stream, data, size);
    TFuzzFile file(nullptr);
    try {
        file.LoadFromStream(&stream);
    } catch (const vx::Exception&) {
        return 0;
    }
    TFuzzFile again(nullptr);
    vx::fuzz::RequireSettledRoundTrip(
        file, again, [](TFuzzFile& f, vx::TMemoryStream& s) { f.SaveToStream(&s); },
        [](TFuzzFile& f, vx::TMemoryStream& s) { f.LoadFromStream(&s); });
    return 0;
}
