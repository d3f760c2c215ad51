// Writes the terrain's seed files into <folder>/htf/<name>, each with the height-tile file's own writer: tiles of
// every row encoding, trimmed rows, flat tiles, long runs and long slopes, overlapping and edge tiles.
#include "engine/terrain/EngineTerrainUnits.h"
#include "engine/terrain/HeightTileFile.h"
#include "rtl/SysUtils.h"
#include "support/FuzzSupport.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace vx::fuzz {
int WriteTerrainSeeds(int argc, char** argv);
} // namespace vx::fuzz

namespace {

// A 64 × 48 field of 16 × 16 tiles: slopes (deltas), steps (runs), noise (raw), flat tiles and DefaultZ borders.
void WriteMixedField(const std::string& name)
{
    vx::THeightTileFile htf(name, 64, 48, 16);
    htf.SetDefaultZ(-100);
    uint32_t noise = 12345;
    for (int32_t top = 0; top < 48; top += 16) {
        for (int32_t left = 0; left < 64; left += 16) {
            std::vector<int16_t> samples(256);
            const int32_t kind = (left / 16 + top / 16) % 5;
            for (int32_t y = 0; y < 16; ++y) {
                for (int32_t x = 0; x < 16; ++x) {
                    int16_t& s = samples[static_cast<size_t>(y * 16 + x)];
                    noise = noise * 1103515245u + 12345u;
                    switch (kind) {
                    case 0:
                        s = static_cast<int16_t>(left + x * 3 + y * 5);
                        break;
                    case 1:
                        s = static_cast<int16_t>((x / 4) * 400 - 800);
                        break;
                    case 2:
                        s = static_cast<int16_t>(noise >> 16);
                        break;
                    case 3:
                        s = 77;
                        break;
                    default:
                        s = x < 3 || x > 12 ? int16_t{-100} : static_cast<int16_t>(x * y);
                        break;
                    }
                }
            }
            htf.CompressTile(left, top, 16, 16, samples);
        }
    }
    // An edge tile smaller than the tile size, over the others' corner.
    htf.CompressTile(60, 44, 4, 4, std::vector<int16_t>(16, 5));
}

// One row of 600 equal samples between others: runs continued past 255.
void WriteLongRuns(const std::string& name)
{
    vx::THeightTileFile htf(name, 602, 2, 1024);
    std::vector<int16_t> samples(602 * 2, 7);
    samples[0] = 1;
    samples[601] = 2;
    for (int32_t x = 0; x < 300; ++x)
        samples[602 + static_cast<size_t>(x)] = static_cast<int16_t>(x & 1 ? 200 : -200);
    htf.CompressTile(0, 0, 602, 2, samples);
}

// Two 64 × 8 tiles of slopes with a cliff now and then: long delta rows, with and without escapes.
void WriteSlopes(const std::string& name)
{
    vx::THeightTileFile htf(name, 128, 8, 64);
    for (int32_t left = 0; left < 128; left += 64) {
        std::vector<int16_t> samples;
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 64; ++x)
                samples.push_back(static_cast<int16_t>((left + x) * (y + 1) + ((x + y) % 23 == 0 ? 3000 : 0)));
        htf.CompressTile(left, 0, 64, 8, samples);
    }
}

} // namespace

int vx::fuzz::WriteTerrainSeeds(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    vx::InitializeEngineTerrainUnits();
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "htf";
    std::filesystem::create_directories(folder);
    bool ok = true;
    try {
        WriteMixedField((folder / "mixed.htf").string());
        WriteLongRuns((folder / "runs.htf").string());
        WriteSlopes((folder / "slopes.htf").string());
        vx::THeightTileFile empty((folder / "empty.htf").string(), 1, 1, 1);
    } catch (const vx::Exception& e) {
        std::cerr << e.Message() << "\n";
        ok = false;
    }
    vx::FinalizeEngineTerrainUnits();
    return ok ? 0 : 1;
}
