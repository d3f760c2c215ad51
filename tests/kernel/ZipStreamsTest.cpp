// One-shot zlib between streams: level 9, where the output goes, stopping at the end of the zlib stream.
#include "kernel/SBaseZIP.h"

#include "rtl/SysUtils.h"
#include "rtl/ZLib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vx {
namespace {

// Writes at the stream's current position and leaves the position after the new bytes, so repeated
// calls append. A test that reads the stream next has to set the position itself.
void Put(TMemoryStream& stream, const std::vector<uint8_t>& bytes)
{
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Rewinds, reads the stream whole and leaves the position at its end, so a check of Position() has
// to come before this call. An empty stream gives an empty vector without a read.
std::vector<uint8_t> All(TMemoryStream& stream)
{
    std::vector<uint8_t> out(static_cast<size_t>(stream.Size()));
    stream.SetPosition(0);
    if (!out.empty())
        stream.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
    return out;
}

// The values repeat every 13 bytes (0, 7, 1, 8, 2, ...), so the 5000 bytes compress well.
std::vector<uint8_t> Sample()
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 5000; ++i)
        bytes.push_back(static_cast<uint8_t>((i * 7) % 13));
    return bytes;
}

TEST(ZipStreams, CompressesTheWholeInputAtTheOutputsPosition)
{
    TMemoryStream input;
    Put(input, Sample());
    // The input's position does not matter: all of it is compressed.
    input.SetPosition(100);
    TMemoryStream output;
    // Leaves the output at position 2, so the compressed data has to start at index 2.
    Put(output, {0xAA, 0xBB});
    CompressStream(&input, &output);
    const std::vector<uint8_t> out = All(output);
    ASSERT_GT(out.size(), 4u);
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(out[1], 0xBB);
    // zlib header 78 DA: deflate, best compression.
    EXPECT_EQ(out[2], 0x78);
    EXPECT_EQ(out[3], 0xDA);
    EXPECT_EQ(DecompressBuf(out.data() + 2, static_cast<int64_t>(out.size() - 2)), Sample());
}

TEST(ZipStreams, DecompressesOneStreamAndLeavesWhatFollows)
{
    const std::vector<uint8_t> packed = CompressBuf(Sample().data(), 5000, TCompressionLevel::clMax);
    TMemoryStream input;
    Put(input, {1, 2, 3});
    Put(input, packed);
    Put(input, {9, 9, 9, 9});
    // Skips the 1, 2, 3 in front, so that reading starts at the zlib header.
    input.SetPosition(3);
    TMemoryStream output;
    DecompressStream(&input, &output);
    EXPECT_EQ(output.Position(), 0) << "the output is rewound";
    EXPECT_EQ(All(output), Sample());
    // The input stops right behind the packed data, with the four 9s still unread.
    EXPECT_EQ(input.Position(), static_cast<int64_t>(3 + packed.size()));
}

TEST(ZipStreams, NothingLeftRewindsTheOutputOnly)
{
    TMemoryStream input;
    // The input now stands at its end, 2 of 2, and is deliberately not rewound.
    Put(input, {1, 2});
    TMemoryStream output;
    Put(output, {5, 6, 7});
    DecompressStream(&input, &output);
    EXPECT_EQ(output.Position(), 0);
    EXPECT_EQ(All(output), (std::vector<uint8_t>{5, 6, 7}));
}

TEST(ZipStreams, BadOrCutDataRaisesAndWritesNothing)
{
    std::vector<uint8_t> packed = CompressBuf(Sample().data(), 5000, TCompressionLevel::clMax);
    // The first entry has no zlib header: the low four bits of 0x12 give method 2, where deflate
    // is 8. The second starts correctly but is cut at half its length.
    const std::vector<std::vector<uint8_t>> bad = {
        {0x12, 0x34, 0x56, 0x78},
        std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2)),
    };
    for (const auto& bytes : bad) {
        TMemoryStream input;
        Put(input, bytes);
        input.SetPosition(0);
        TMemoryStream output;
        EXPECT_THROW(DecompressStream(&input, &output), EDecompressionError);
        EXPECT_EQ(output.Size(), 0);
    }
}

} // namespace
} // namespace vx
