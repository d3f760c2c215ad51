// libFuzzer target of star catalogue files: each input is written to a file and loaded into a sky dome that holds
// one star already. A file that is not a whole number of six-byte records raises "Invalid star catalogue file" and
// leaves the dome's one star; any other file adds one star a record, whose values stay within what a record can
// hold. Crashes, sanitizer reports, any other error and a star out of those bounds are faults.
#include "engine/terrain/EngineTerrainUnits.h"
#include "engine/terrain/GLSkydome.h"
#include "rtl/SysUtils.h"
#include "support/FuzzSupport.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vx::fuzz {
void StarCatalogueStart(std::string_view variant);
int StarCatalogueInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

namespace {

// The file each input is written to, in a folder of its own removed at exit.
std::string& CatalogueFile()
{
    static std::string file;
    return file;
}

} // namespace

void vx::fuzz::StarCatalogueStart(std::string_view)
{
    vx::fuzz::StartLibraries<vx::InitializeEngineTerrainUnits, vx::FinalizeEngineTerrainUnits>();
    std::string pattern = (std::filesystem::temp_directory_path() / "vx_fuzz_stars_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    static std::string folder = pattern;
    CatalogueFile() = folder + "/input.stars";
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
}

int vx::fuzz::StarCatalogueInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream out(CatalogueFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            std::abort();
    }
    vx::TGLSkyDome dome(nullptr);
    vx::TSkyDomeStar* first = dome.Stars()->Add();
    first->SetRA(1000);
    try {
        dome.Stars()->LoadStarsFile(CatalogueFile());
    } catch (const vx::Exception& e) {
        if (e.Message() != "Invalid star catalogue file" || size % 6 == 0 || dome.Stars()->Count() != 1 ||
            dome.Stars()->Items(0)->RA() != 1000)
            std::abort();
        return 0;
    }
    if (size % 6 != 0 || dome.Stars()->Count() != 1 + static_cast<int>(size / 6))
        std::abort();
    for (int i = 1; i < dome.Stars()->Count(); ++i) {
        const vx::TSkyDomeStar* star = dome.Stars()->Items(i);
        if (!(star->RA() >= 0 && star->RA() <= 655.36f) || !(star->Dec() >= -327.69f && star->Dec() <= 327.68f) ||
            !(star->Magnitude() >= 0 && star->Magnitude() <= 25.6f) || star->Color() < 0 || star->Color() > 0xFFFFFF)
            std::abort();
    }
    return 0;
}
