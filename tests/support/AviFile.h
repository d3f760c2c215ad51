// Reads an AVI file's headers and frames chunk by chunk, as a player would, for tests that check what a
// recorder wrote.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vx::test {

inline uint32_t LE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline std::string FourCC(const uint8_t* p)
{
    return std::string(reinterpret_cast<const char*>(p), 4);
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the headers of an AVI file say: the main header's frame count, the video stream's type, handler, scale,
// rate and length, its format's size and depth, the movie's frame chunks and the index's flags.
struct TAviFile {
    std::string riffType;
    uint32_t totalFrames = 0;
    std::string streamType;
    std::string handler;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t length = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biBitCount = 0;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint32_t> indexFlags;

    explicit TAviFile(const std::vector<uint8_t>& bytes)
    {
        if (bytes.size() < 12 || FourCC(bytes.data()) != "RIFF")
            return;
        riffType = FourCC(bytes.data() + 8);
        Walk(bytes, 12, std::min<size_t>(bytes.size(), 8 + size_t(LE32(bytes.data() + 4))), "");
    }

private:
    void Walk(const std::vector<uint8_t>& b, size_t at, size_t end, const std::string& list)
    {
        while (at + 8 <= end) {
            const std::string id = FourCC(&b[at]);
            const size_t size = LE32(&b[at + 4]);
            const size_t data = at + 8;
            if (data + size > end)
                return;
            const uint8_t* p = &b[data];
            if (id == "LIST" && size >= 4)
                Walk(b, data + 4, data + size, FourCC(p));
            else if (id == "avih" && size >= 20)
                totalFrames = LE32(p + 16);
            else if (id == "strh" && size >= 36) {
                streamType = FourCC(p);
                handler = FourCC(p + 4);
                scale = LE32(p + 20);
                rate = LE32(p + 24);
                length = LE32(p + 32);
            } else if (id == "strf" && size >= 40) {
                biWidth = int32_t(LE32(p + 4));
                biHeight = int32_t(LE32(p + 8));
                biBitCount = uint16_t(p[14] | p[15] << 8);
            } else if (list == "movi" && (id == "00db" || id == "00dc"))
                frames.emplace_back(p, p + size);
            else if (id == "idx1")
                for (size_t e = 0; e + 16 <= size; e += 16)
                    indexFlags.push_back(LE32(p + e + 4));
            at = data + size + (size & 1);
        }
    }
};

} // namespace vx::test
