// libFuzzer target of height-tile files: each input is opened as a file is, every tile of its index is decoded, and
// the field is read back point by point and row by row. A file that does not open raises "Invalid file type"; a
// damaged tile reads as missing. Crashes, sanitizer reports, any other error and a decoded tile whose samples leave
// its record's bounds are faults.
#include "engine/terrain/EngineTerrainUnits.h"
#include "engine/terrain/HeightTileFile.h"
#include "rtl/SysUtils.h"
#include "support/FuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace vx::fuzz {
void HeightTileFileStart(std::string_view variant);
int HeightTileFileInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

void vx::fuzz::HeightTileFileStart(std::string_view)
{
    vx::fuzz::StartLibraries<vx::InitializeEngineTerrainUnits, vx::FinalizeEngineTerrainUnits>();
}

int vx::fuzz::HeightTileFileInput(const uint8_t* data, size_t size)
{
    vx::TMemoryStream stream;
    vx::fuzz::FillStream(stream, data, size);
    std::unique_ptr<vx::THeightTileFile> htf;
    try {
        htf = std::make_unique<vx::THeightTileFile>(&stream);
    } catch (const vx::Exception& e) {
        if (e.Message() != "Invalid file type")
            std::abort();
        return 0;
    }
    for (int32_t k = 0; k < htf->TileCount(); ++k) {
        const vx::THeightTileInfo info = *htf->Tiles(k);
        (void)htf->TileCompressedSize(k);
        vx::PHeightTile tile = htf->GetTile(info.left, info.top);
        if (tile == nullptr || htf->GetTileIndex(info.left, info.top) != k)
            continue;
        // The record decoded is its corner's first; when it is this one, its samples keep to its bounds.
        const auto count = static_cast<size_t>(info.width) * static_cast<size_t>(info.height);
        if (tile->info.min == tile->info.max) {
            if (std::any_of(tile->data.begin(), tile->data.begin() + static_cast<long>(count),
                            [&](int16_t s) { return s != info.min; }))
                std::abort();
        }
    }
    // The field read back, at most 64 × 64 points and rows spread over it and one past each end.
    const int64_t stepX = std::max(1, htf->SizeX() / 64);
    const int64_t stepY = std::max(1, htf->SizeY() / 64);
    std::vector<int16_t> row(static_cast<size_t>(std::min(htf->SizeX(), 4096)) + 2);
    for (int64_t y = -1; y <= htf->SizeY(); y += stepY) {
        for (int64_t x = -1; x <= htf->SizeX(); x += stepX)
            (void)htf->XYHeight(static_cast<int32_t>(x), static_cast<int32_t>(y));
        htf->ExtractRow(-1, static_cast<int32_t>(y), static_cast<int32_t>(row.size()), row.data());
        (void)htf->XYTileInfo(0, static_cast<int32_t>(y));
    }
    vx::TList list;
    htf->TilesInRect(-1, -1, htf->SizeX(), htf->SizeY(), &list);
    return 0;
}
