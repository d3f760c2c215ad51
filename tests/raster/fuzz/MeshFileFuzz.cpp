// libFuzzer target of warp mesh files: each input is read into a vector map that holds a mesh already. A file that
// does not read raises the bad-format message or the stream read error and leaves the map as it was; a file that
// reads is saved and read again to the same bytes, and the map is then sampled across and beyond its edges. Crashes,
// sanitizer reports, any other error and a map changed by a failed read are faults.
#include "raster/RasterUnits.h"
#include "raster/Transformations.h"
#include "rtl/SysUtils.h"
#include "support/FuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace vx::fuzz {
void MeshFileStart(std::string_view variant);
int MeshFileInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

void vx::fuzz::MeshFileStart(std::string_view)
{
    vx::fuzz::StartLibraries<vx::InitializeRasterUnits, vx::FinalizeRasterUnits>();
}

int vx::fuzz::MeshFileInput(const uint8_t* data, size_t size)
{
    vx::TMemoryStream stream;
    vx::fuzz::FillStream(stream, data, size);
    vx::TVectorMap map;
    map.SetSize(2, 2);
    map.SetFixedVector(1, 1, vx::TFixedPoint{5, -7});
    bool failed = false;
    try {
        map.LoadFromStream(stream);
    } catch (const vx::EMeshFormatError&) {
        failed = true;
    } catch (const vx::EReadError&) {
        failed = true;
    }
    if (failed) {
        if (map.Width() != 2 || map.Height() != 2 || map.FixedVector(1, 1) != (vx::TFixedPoint{5, -7}) ||
            map.FixedVector(0, 0) != vx::TFixedPoint{})
            std::abort();
        return 0;
    }
    vx::TVectorMap again;
    vx::fuzz::RequireSettledRoundTrip(
        map, again, [](vx::TVectorMap& m, vx::TStream& s) { m.SaveToStream(s); },
        [](vx::TVectorMap& m, vx::TStream& s) { m.LoadFromStream(s); });
    const vx::TRect bounds = map.GetTrimmedBounds();
    if (!vx::IsRectEmpty(bounds) && (bounds.Left < 0 || bounds.Right > map.Width() || bounds.Bottom > map.Height()))
        std::abort();
    // Quarter steps across the map, a quarter beyond each edge, in the range of 16.16 positions.
    auto at = [](int64_t i, int32_t side) {
        return static_cast<vx::TFixed>(std::clamp<int64_t>(i * side * 16384, INT32_MIN, INT32_MAX));
    };
    for (int64_t y = -1; y <= 5; ++y)
        for (int64_t x = -1; x <= 5; ++x)
            (void)map.FixedVectorX(at(x, map.Width()), at(y, map.Height()));
    return 0;
}
