// Height sources of the terrain tests: small-integer tiles filled at once from a function of the sample position,
// optionally only inside an area, named after a material by tile, or raising while a tile is filled.
#pragma once

#include "engine/terrain/GLHeightData.h"
#include "rtl/SysUtils.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx::test {

class TFunctionSource : public TGLCustomHDS {
    VX_CLASS(TFunctionSource, TGLCustomHDS)
public:
    explicit TFunctionSource(TComponent* AOwner) : TGLCustomHDS(AOwner)
    {
        OnStartPreparingData = MakeMethod<&TFunctionSource::Fill>(this);
    }
    ~TFunctionSource() override { BeginDestruction(); }

    void Fill(THeightData* tile)
    {
        ++filled;
        if (failOnFill)
            throw Exception("source failed");
        const int32_t x0 = tile->XLeft();
        const int32_t y0 = tile->YTop();
        if (limit > 0 && (x0 < 0 || y0 < 0 || x0 >= limit || y0 >= limit)) {
            tile->SetDataState(hdsNone);
            return;
        }
        tile->Allocate(hdtSmallInt);
        for (int32_t y = 0; y < tile->Size(); ++y)
            for (int32_t x = 0; x < tile->Size(); ++x)
                tile->SmallIntRaster()[y][x] = height(x0 + x, y0 + y);
        if (localTextureMapping) {
            tile->SetTextureCoordinatesMode(tcmLocal);
            tile->SetTextureCoordinatesScale(TTexPoint{2, 3});
            tile->SetTextureCoordinatesOffset(TTexPoint{0.25f, 0.5f});
        }
        if (!materials.empty() && tileSize > 0) {
            const size_t index = static_cast<size_t>((x0 / tileSize + y0 / tileSize) % int32_t(materials.size()));
            tile->SetMaterialName(materials[index]);
        }
    }

    std::function<int16_t(int32_t x, int32_t y)> height = [](int32_t, int32_t) { return int16_t{0}; };
    // Tiles with a corner outside 0 … limit - 1 have no data; 0 for no limit.
    int32_t limit = 0;
    // Materials alternate by tile corners this far apart.
    std::vector<std::string> materials;
    int32_t tileSize = 0;
    bool failOnFill = false;
    // Tiles carry their own texture scale (2, 3) and offset (0.25, 0.5).
    bool localTextureMapping = false;
    int filled = 0;
};

} // namespace vx::test
