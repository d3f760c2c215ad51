// Writes the raster library's seed files into <folder>/mesh/<name>, each with the vector map's own writer: an empty
// map, one cell, a row and a square field with extreme vectors.
#include "raster/RasterUnits.h"
#include "raster/Transformations.h"
#include "support/FuzzSupport.h"

#include <climits>
#include <filesystem>
#include <string>

namespace vx::fuzz {
int WriteRasterSeeds(int argc, char** argv);
} // namespace vx::fuzz

int vx::fuzz::WriteRasterSeeds(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    vx::InitializeRasterUnits();
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "mesh";
    std::filesystem::create_directories(folder);
    auto write = [&](const std::string& name, int32_t w, int32_t h) {
        vx::TVectorMap map;
        map.SetSize(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                map.SetFixedVector(x, y, vx::TFixedPoint{(x - y) * 40000, (x * y % 3 == 0) ? INT_MIN : INT_MAX});
        map.SaveToFile((folder / name).string());
    };
    write("empty.msh", 0, 0);
    write("cell.msh", 1, 1);
    write("row.msh", 5, 1);
    write("square.msh", 6, 6);
    vx::FinalizeRasterUnits();
    return 0;
}
