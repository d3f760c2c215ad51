// Writes the star catalogue's seed files into <folder>/stars/<name>: a catalogue of records spread over every field's
// range, one record, bright and faint stars of every colour, and an empty file.
#include "support/FuzzSupport.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace vx::fuzz {
int WriteStarCatalogueSeeds(int argc, char** argv);
} // namespace vx::fuzz

namespace {

// Packs one star into six bytes, the two 16-bit fields low byte first and the two single bytes as
// they are. The star 18000, -4500, 65, 20 becomes 50 46 6C EE 41 14 in hexadecimal, -4500 being
// stored as 61036 in two's complement.
void AppendRecord(std::vector<uint8_t>& bytes, uint16_t ra, int16_t dec, uint8_t colorIndex, uint8_t magnitude)
{
    const auto d = static_cast<uint16_t>(dec);
    bytes.insert(bytes.end(), {static_cast<uint8_t>(ra), static_cast<uint8_t>(ra >> 8), static_cast<uint8_t>(d),
                               static_cast<uint8_t>(d >> 8), colorIndex, magnitude});
}

// Replaces a file of the same name. An empty vector still creates the file, with no bytes in it.
bool Write(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

// Returns 2 for a wrong argument count, 1 when a seed could not be written and 0 otherwise.
int vx::fuzz::WriteStarCatalogueSeeds(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "stars";
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> sky;
    // A fixed start value gives the same bytes on every run.
    uint32_t noise = 2718;
    for (int i = 0; i < 64; ++i) {
        noise = noise * 1103515245u + 12345u;
        // Over the 64 records the first field runs from 0 to 35280 and the second from -9000 to
        // 9000; the colour takes the top byte of the generator, whose low bits repeat soonest.
        AppendRecord(sky, static_cast<uint16_t>(i * 560), static_cast<int16_t>((i % 19) * 1000 - 9000),
                     static_cast<uint8_t>(noise >> 24), static_cast<uint8_t>(i * 4));
    }
    std::vector<uint8_t> one;
    AppendRecord(one, 18000, -4500, 65, 20);
    std::vector<uint8_t> colours;
    // Eighteen records, colour 0 to 255 in steps of 15, with the magnitude alternating between 35
    // and 36.
    for (int c = 0; c < 256; c += 15)
        AppendRecord(colours, static_cast<uint16_t>(c * 100), 0, static_cast<uint8_t>(c), c % 2 == 0 ? 35 : 36);
    std::vector<uint8_t> extremes;
    // The smallest and largest values the fields can hold, then a mixed record with the largest
    // positive declination.
    AppendRecord(extremes, 0, 0, 0, 0);
    AppendRecord(extremes, 65535, -32768, 255, 255);
    AppendRecord(extremes, 35999, 32767, 50, 1);
    // The chain stops at the first file that fails, so the seeds after it are not written.
    const bool ok = Write(folder / "sky.stars", sky) && Write(folder / "one.stars", one) &&
                    Write(folder / "colours.stars", colours) && Write(folder / "extremes.stars", extremes) &&
                    Write(folder / "empty.stars", {});
    if (!ok)
        std::cerr << "cannot write the seeds into " << folder << "\n";
    return ok ? 0 : 1;
}
