/*
 * Runs a fixed sample through compression and back, both as streams laid over another stream and
 * as single calls on a buffer. SampleData supplies the content, CompressString packs it through a
 * TCompressionStream, and ReadAll drains a TDecompressionStream into a string for comparison. The
 * tests then vary the level, the bytes around the packed data, a size limit, damage and seeking.
 * The two forms differ on a source that stops early: the buffer call raises, while the stream
 * hands out what it could unpack and then reports the end.
 */
#include "rtl/ZLib.h"
#include "rtl/SysUtils.h"
// The colour constants clNone and clDefault must not collide with the compression levels.
#include "rtl/TypInfo.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vx {
namespace {

// Mixed content: long runs that compress well and a pseudo-random stretch that does not.
std::string SampleData()
{
    // The seed and the steps are fixed, so each call returns the same bytes; the tests rely on
    // this when they call it again just to compare sizes.
    std::string data;
    for (int i = 0; i < 3000; ++i)
        data += "line " + std::to_string(i % 17) + "\r\n";
    uint32_t x = 12345;
    for (int i = 0; i < 70000; ++i) {
        // The top byte is taken because the low bits of such a generator repeat after a few steps
        // and would compress.
        x = x * 1103515245u + 12345u;
        data += static_cast<char>(x >> 24);
    }
    return data;
}

std::string ReadAll(TStream& s)
{
    std::string out;
    char buf[777];
    // A short read is not taken as the end: the loop goes on until Read returns zero or less.
    for (int64_t n; (n = s.Read(buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

std::string CompressString(const std::string& data, TCompressionLevel level)
{
    TStringStream out;
    TCompressionStream z(level, out);
    z.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(z.Position(), static_cast<int64_t>(data.size()));
    // Finish must come before the result is taken: the compressor may still hold data back, and
    // the closing checksum is not written until then.
    z.Finish();
    return out.DataString();
}

TEST(ZLib, RoundTripsAtEachLevel)
{
    const std::string data = SampleData();
    // The second header byte carries the level class and a check value: levels 0-1, 6 and 7-9 each have theirs.
    const struct {
        TCompressionLevel level;
        uint8_t flags;
    } levels[] = {
        {TCompressionLevel::clNone, 0x01},
        {TCompressionLevel::clFastest, 0x01},
        {TCompressionLevel::clDefault, 0x9C},
        {TCompressionLevel::clMax, 0xDA},
    };
    for (const auto [level, flags] : levels) {
        SCOPED_TRACE(static_cast<int>(level));
        std::string packed = CompressString(data, level);
        ASSERT_GE(packed.size(), 2u);
        // RFC 1950 header: deflate with a 32K window and a valid check value.
        EXPECT_EQ(static_cast<uint8_t>(packed[0]), 0x78);
        EXPECT_EQ(static_cast<uint8_t>(packed[1]), flags);
        // Both bytes read as one big-endian number must divide by 31: 0x78 and 0x9C give 30876,
        // which is 996 × 31.
        EXPECT_EQ((static_cast<uint8_t>(packed[0]) * 256 + static_cast<uint8_t>(packed[1])) % 31, 0);
        // Level none stores the data in blocks with small headers, so the result is longer than
        // the input; the other levels gain from the repeated lines.
        if (level == TCompressionLevel::clNone)
            EXPECT_GT(packed.size(), data.size());
        else
            EXPECT_LT(packed.size(), data.size());

        TStringStream source(packed);
        TDecompressionStream unz(source);
        EXPECT_EQ(ReadAll(unz), data);

        std::vector<uint8_t> one = CompressBuf(data.data(), static_cast<int64_t>(data.size()), level);
        std::vector<uint8_t> back = DecompressBuf(one.data(), static_cast<int64_t>(one.size()));
        EXPECT_EQ(std::string(back.begin(), back.end()), data);
    }
}

TEST(ZLib, EmptyInputRoundTrips)
{
    // A null pointer is accepted with a size of zero, and the result is still a complete stream
    // that unpacks to nothing.
    std::vector<uint8_t> packed = CompressBuf(nullptr, 0);
    EXPECT_TRUE(DecompressBuf(packed.data(), static_cast<int64_t>(packed.size())).empty());
}

TEST(ZLib, BytesAfterTheStreamAreIgnoredAndLeftInTheSource)
{
    const std::string data = SampleData();
    std::string packed = CompressString(data, TCompressionLevel::clDefault);
    TStringStream source("head" + packed + "TAIL");
    // Decompression starts at the source's current position, here just past the four bytes of
    // "head".
    source.SetPosition(4);
    {
        // unz goes out of scope before the source is read again; by then the source has to stand
        // right behind the packed data, even if more was read ahead.
        TDecompressionStream unz(source);
        EXPECT_EQ(ReadAll(unz), data);
    }
    EXPECT_EQ(source.ReadString(4), "TAIL");

    std::string withTail = packed + "garbage";
    std::vector<uint8_t> back = DecompressBuf(withTail.data(), static_cast<int64_t>(withTail.size()));
    EXPECT_EQ(back.size(), data.size());
}

// Content up to the limit comes back whole; one byte more raises, for a stream that ends and for one of 16 MiB of
// zeros packed into a few kilobytes.
TEST(ZLib, DecompressBufRaisesForContentPastItsLimit)
{
    const std::string data = SampleData();
    const std::vector<uint8_t> packed = CompressBuf(data.data(), static_cast<int64_t>(data.size()));
    const auto size = static_cast<int64_t>(packed.size());
    EXPECT_EQ(DecompressBuf(packed.data(), size, data.size()).size(), data.size());
    EXPECT_THROW(DecompressBuf(packed.data(), size, data.size() - 1), EDecompressionError);
    const std::vector<uint8_t> empty = CompressBuf(nullptr, 0);
    EXPECT_TRUE(DecompressBuf(empty.data(), static_cast<int64_t>(empty.size()), 0).empty());

    const std::vector<uint8_t> zeros(16 << 20, 0);
    const std::vector<uint8_t> bomb =
        CompressBuf(zeros.data(), static_cast<int64_t>(zeros.size()), TCompressionLevel::clMax);
    ASSERT_LT(bomb.size(), size_t{1} << 16);
    try {
        DecompressBuf(bomb.data(), static_cast<int64_t>(bomb.size()), size_t{1} << 20);
        ADD_FAILURE() << "no error";
    } catch (const EDecompressionError& e) {
        EXPECT_EQ(e.Message(), "Decompressed data exceed 1048576 bytes");
    }

    // Into a memory stream: the same content, and on an error the stream keeps what it had.
    TMemoryStream out;
    out.WriteBuffer("old", 3);
    DecompressBuf(packed.data(), size, out, data.size());
    // The three old bytes are replaced, not kept in front, and the position is back at the start
    // for reading.
    ASSERT_EQ(out.Size(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(out.Position(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Memory()), data.size()), data);
    EXPECT_THROW(DecompressBuf(bomb.data(), static_cast<int64_t>(bomb.size()), out, size_t{1} << 20),
                 EDecompressionError);
    EXPECT_EQ(out.Size(), static_cast<int64_t>(data.size()));
    DecompressBuf(bomb.data(), static_cast<int64_t>(bomb.size()), out);
    EXPECT_EQ(out.Size(), int64_t{16} << 20);
    EXPECT_EQ(std::count(out.Memory(), out.Memory() + out.Size(), 0), int64_t{16} << 20);
}

TEST(ZLib, CorruptOrTruncatedDataRaises)
{
    std::string packed = CompressString(SampleData(), TCompressionLevel::clDefault);
    std::string badHeader = packed;
    // Flipping the lowest bit turns 0x9C into 0x9D; 30877 leaves 1 when divided by 31, so the
    // header check fails.
    badHeader[1] = static_cast<char>(badHeader[1] ^ 0x01);
    std::string badBody = packed;
    // The damage starts past the two header bytes, so the error has to come from the packed data
    // itself.
    for (size_t i = 10; i < 40; ++i)
        badBody[i] = static_cast<char>(0xFF);
    std::string truncated = packed.substr(0, packed.size() / 2);

    for (const std::string* bad : {&badHeader, &badBody}) {
        TStringStream source(*bad);
        TDecompressionStream unz(source);
        EXPECT_THROW(ReadAll(unz), EDecompressionError);
        EXPECT_THROW(DecompressBuf(bad->data(), static_cast<int64_t>(bad->size())), EDecompressionError);
    }
    EXPECT_THROW(DecompressBuf(truncated.data(), static_cast<int64_t>(truncated.size())), EDecompressionError);
    // The stream form reports a short source as a short read.
    TStringStream source(truncated);
    TDecompressionStream unz(source);
    std::string part = ReadAll(unz);
    EXPECT_LT(part.size(), SampleData().size());
    unz.SetPosition(0);
    std::string buf(SampleData().size(), '\0');
    // ReadBuffer needs the full count and raises when it gets less, yet the bytes it did get are
    // already in buf.
    EXPECT_THROW(unz.ReadBuffer(buf.data(), static_cast<int64_t>(buf.size())), EReadError);
    EXPECT_EQ(buf.substr(0, part.size()), part);
}

TEST(ZLib, DecompressionSeeksForwardAndRestartsBackward)
{
    const std::string data = SampleData();
    TStringStream source(CompressString(data, TCompressionLevel::clFastest));
    TDecompressionStream unz(source);
    EXPECT_EQ(unz.Seek(1000, soFromBeginning), 1000);
    char buf[5];
    unz.ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), data.substr(1000, 5));
    // The position is 1005 after the seek and the five bytes read, so -1005 leads back to 0.
    EXPECT_EQ(unz.Seek(-1005, soFromCurrent), 0);
    unz.ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), data.substr(0, 5));
    // The unpacked size is not known before everything has been unpacked, so there is no end to
    // seek from.
    EXPECT_THROW(unz.Seek(0, soFromEnd), EDecompressionError);
    // Offsets beyond the 64-bit range: forward skips to the end, backward is refused.
    EXPECT_EQ(unz.Seek(INT64_MAX, soFromCurrent), static_cast<int64_t>(data.size()));
    EXPECT_THROW(unz.Seek(INT64_MIN, soFromCurrent), EDecompressionError);
    EXPECT_THROW(unz.Write(buf, 1), EDecompressionError);

    TStringStream out;
    TCompressionStream z(TCompressionLevel::clMax, out);
    EXPECT_THROW(z.Read(buf, 1), ECompressionError);
    EXPECT_THROW(z.Seek(0, soFromBeginning), ECompressionError);
}

} // namespace
} // namespace vx
