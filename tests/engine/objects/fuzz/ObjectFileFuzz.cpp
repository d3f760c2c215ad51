// libFuzzer targets of the file kinds that an engine object loads and saves whole: bitmap-font files (TGLBitmapFont)
// and GUI layout files (TXGLGuiLayout). Each input is loaded into a fresh object, as such a file is. An object that
// loads must save and load again to the same file. Errors the reader raises are expected; crashes, sanitizer reports
// and a saved file that reads back otherwise are faults.
#include "engine/objects/EngineObjectsUnits.h"
#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/SGLGuiLayout.h"
#include "support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

template <class TFile> int LoadAndRoundTrip(const uint8_t* data, size_t size)
{
    vx::TMemoryStream stream;
    vx::fuzz::FillStream(stream, data, size);
    TFile file(nullptr);
    try {
        file.LoadFromStream(&stream);
    } catch (const vx::Exception&) {
        return 0;
    }
    TFile again(nullptr);
    vx::fuzz::RequireSettledRoundTrip(
        file, again, [](TFile& f, vx::TMemoryStream& s) { f.SaveToStream(&s); },
        [](TFile& f, vx::TMemoryStream& s) { f.LoadFromStream(&s); });
    return 0;
}

} // namespace

namespace vx::fuzz {
void BitmapFontStart(std::string_view variant);
int BitmapFontInput(const uint8_t* data, size_t size);
void GuiLayoutStart(std::string_view variant);
int GuiLayoutInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

void vx::fuzz::BitmapFontStart(std::string_view)
{
    StartLibraries<InitializeEngineObjectsUnits, FinalizeEngineObjectsUnits>();
}

int vx::fuzz::BitmapFontInput(const uint8_t* data, size_t size)
{
    return LoadAndRoundTrip<TGLBitmapFont>(data, size);
}

void vx::fuzz::GuiLayoutStart(std::string_view)
{
    StartLibraries<InitializeEngineObjectsUnits, FinalizeEngineObjectsUnits>();
}

int vx::fuzz::GuiLayoutInput(const uint8_t* data, size_t size)
{
    return LoadAndRoundTrip<TXGLGuiLayout>(data, size);
}
