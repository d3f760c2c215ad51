// The libFuzzer target of the picture-format table's generic class: each input is a file in memory that the class
// reads by its content, in any of the table's formats; the corner pixels of what it reads are then read. Errors the
// readers raise are expected; crashes, sanitizer reports, hangs and allocations beyond what the input can encode are
// not.
#include "rtl/graphics/RtlGraphicsUnits.h"
#include "rtl/graphics/gfx_GraphicEx.h"
#include "support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx::fuzz {
void ImagingStart(std::string_view variant);
int ImagingInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

void vx::fuzz::ImagingStart(std::string_view)
{
    vx::fuzz::StartLibraries<vx::InitializeRtlGraphicsUnits, vx::FinalizeRtlGraphicsUnits>();
}

int vx::fuzz::ImagingInput(const uint8_t* data, size_t size)
{
    vx::TMemoryStream stream;
    vx::fuzz::FillStream(stream, data, size);
    vx::TImagingGraphic graphic;
    try {
        graphic.LoadFromStream(stream);
        if (!graphic.Empty()) {
            uint32_t sum = 0;
            for (int32_t y : {0, graphic.Height() - 1})
                for (int32_t x : {0, graphic.Width() - 1}) {
                    const vx::TBGRA p = graphic.GetPixelBGRA(x, y);
                    sum += p.B + p.G + p.R + p.A;
                }
            volatile uint32_t keep = sum;
            (void)keep;
        }
    } catch (const vx::Exception&) {
    }
    return 0;
}
