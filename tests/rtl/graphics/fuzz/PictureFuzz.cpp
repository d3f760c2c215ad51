// libFuzzer targets of the picture readers, one per extension a reader is registered for (the target's variant):
// each input is read as a file of that format into a fresh graphic, whose corner pixels are then read. Under the
// variant "data", each input is the "Data" of a picture instead (the graphic's class name, then its data), read through
// the component reader into a component that publishes a picture. Errors the readers raise are expected; crashes,
// sanitizer reports, hangs and allocations beyond what the input can encode are not.
#include "rtl/ClassesFiler.h"
#include "rtl/graphics/Graphics.h"
#include "rtl/graphics/RtlGraphicsUnits.h"
#include "rtl/graphics/fuzz/FuzzPictureHolder.h"
#include "support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vx {
namespace {

// The corner pixels read, so that a bitmap smaller than the size it claims shows up; an empty bitmap has none,
// however many rows of no pixels it claims.
void ReadCorners(const TGraphic* graphic)
{
    const auto* bitmap = dynamic_cast<const TBitmap*>(graphic);
    if (bitmap == nullptr || bitmap->Empty())
        return;
    const int32_t right = bitmap->Width() - 1, bottom = bitmap->Height() - 1;
    uint32_t sum = 0;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{right, 0}, std::pair{0, bottom}, std::pair{right, bottom}}) {
        const TBGRA p = bitmap->GetPixelBGRA(x, y);
        sum += p.B + p.G + p.R + p.A;
    }
    volatile uint32_t keep = sum;
    (void)keep;
}

// A TPF0 stream of the holder whose Picture.Data holds data.
void WriteHolderStream(TMemoryStream& stream, const uint8_t* data, size_t size)
{
    const std::string head =
        std::string("TPF0") + char(18) + "TFuzzPictureHolder" + char(0) + char(12) + "Picture.Data" + char(vaBinary);
    stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    const auto length = static_cast<uint32_t>(size);
    stream.WriteBuffer(&length, 4);
    if (size > 0)
        stream.WriteBuffer(data, static_cast<int64_t>(size));
    const uint8_t ends[2] = {0, 0};
    stream.WriteBuffer(ends, 2);
    stream.SetPosition(0);
}

} // namespace
} // namespace vx

namespace {

// The variant: the extension whose reader reads the inputs, or "data".
std::string& ReadAs()
{
    static std::string variant;
    return variant;
}

// The graphics units and the holder's class, registered as the engine registers its picture holders.
void StartGraphics()
{
    vx::InitializeRtlGraphicsUnits();
    vx::RegisterClass(vx::TFuzzPictureHolder::StaticClass());
}

void EndGraphics()
{
    vx::UnRegisterClass(vx::TFuzzPictureHolder::StaticClass());
    vx::FinalizeRtlGraphicsUnits();
}

} // namespace

namespace vx::fuzz {
void PictureStart(std::string_view variant);
int PictureInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

void vx::fuzz::PictureStart(std::string_view variant)
{
    ReadAs() = variant;
    vx::fuzz::StartLibraries<StartGraphics, EndGraphics>();
}

int vx::fuzz::PictureInput(const uint8_t* data, size_t size)
{
    vx::TMemoryStream stream;
    try {
        if (ReadAs() == "data") {
            vx::WriteHolderStream(stream, data, size);
            vx::TFuzzPictureHolder holder(nullptr);
            vx::ReadComponentFromStream(stream, &holder);
            vx::ReadCorners(holder.GetPicture()->Graphic());
        } else {
            vx::fuzz::FillStream(stream, data, size);
            std::unique_ptr<vx::TGraphic> graphic(vx::NewGraphic(vx::TPicture::GraphicClassForExtension(ReadAs())));
            graphic->LoadFromStream(stream);
            vx::ReadCorners(graphic.get());
        }
    } catch (const vx::Exception&) {
    }
    return 0;
}
