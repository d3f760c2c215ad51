// Bitmap blocks and the zlib helpers of memory streams.
#include "engine/base/BitmapBlocks.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <vector>

namespace vx {
namespace {

using TBytes = std::vector<uint8_t>;

TBytes BytesOf(TMemoryStream& s)
{
    return TBytes(s.Memory(), s.Memory() + s.Size());
}

// Gives each pixel its own value, so a swapped row, column or channel shows up in comparisons. The
// casts do not wrap at the sizes painted here: the widest column, x = 4, gives 80 and 104.
void Paint(TBitmap32& bitmap, int32_t width, int32_t height)
{
    bitmap.SetSize(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.SetPixel(x, y, Color32(uint8_t(x * 20), uint8_t(y * 30), 7, uint8_t(100 + x)));
}

TEST(BitmapBlocks, HeaderValuesTakeTheWritersTaggedForms)
{
    TBitmap32 bitmap;
    Paint(bitmap, 2, 1);
    bitmap.SetDrawMode(dmBlend);
    bitmap.SetWrapMode(wmRepeat);
    bitmap.SetOuterColor(0xFF102030);
    TMemoryStream stream;
    SaveBitmap32ToStream(&bitmap, &stream, false);
    const TBytes bytes = BytesOf(stream);
    // 100, width 2, height 1, the three modes, master alpha 255 (does not fit a signed byte: tag 3 and two
    // bytes), the outer colour above 7FFFFFFF hexadecimal (tag 19 and eight bytes), then the BMP file.
    const TBytes header = {2, 100, 2, 2, 2, 1, 2, 1, 2, 0, 2, 1, 3, 0xFF, 0x00, 19, 0x30, 0x20, 0x10, 0xFF, 0, 0, 0, 0};
    // Stops on a short block, since the iterator and index below would run past its end. The
    // header has 24 bytes: six values of two bytes, one of three and one of nine.
    ASSERT_GT(bytes.size(), header.size() + 2);
    EXPECT_EQ(TBytes(bytes.begin(), bytes.begin() + long(header.size())), header);
    EXPECT_EQ(bytes[header.size()], 'B');
    // An uncompressed block has no length field before the BMP: 24 header bytes, 54 for the two
    // BMP headers (14 + 40) and 2 × 1 pixels of four bytes make 86.
    EXPECT_EQ(bytes.size(), header.size() + 54 + 8);

    stream.SetPosition(0);
    TBitmap32 loaded;
    LoadBitmap32FromStream(&loaded, &stream, false);
    EXPECT_EQ(stream.Position(), stream.Size());
    EXPECT_EQ(loaded.DrawMode(), dmBlend);
    EXPECT_EQ(loaded.WrapMode(), wmRepeat);
    EXPECT_EQ(loaded.OuterColor(), 0xFF102030u);
    EXPECT_EQ(loaded.Pixel(1, 0), bitmap.Pixel(1, 0));
}

TEST(BitmapBlocks, CompressedBlocksRoundTripAndLeaveTheStreamBehindThem)
{
    TBitmap32 bitmap;
    Paint(bitmap, 5, 3);
    bitmap.SetMasterAlpha(12);
    TMemoryStream stream;
    SaveBitmap32ToStream(&bitmap, &stream, true);
    const uint8_t trailer = 0x5A;
    // One foreign byte behind the block shows whether loading takes only what the length field
    // covers. Inflating can easily read ahead, and whatever follows the block would then be lost.
    stream.WriteBuffer(&trailer, 1);
    stream.SetPosition(0);
    TBitmap32 loaded;
    LoadBitmap32FromStream(&loaded, &stream, true);
    EXPECT_EQ(stream.Position(), stream.Size() - 1);
    EXPECT_EQ(loaded.MasterAlpha(), 12u);
    ASSERT_EQ(loaded.Width(), 5);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(loaded.Pixel(x, y), bitmap.Pixel(x, y));

    // The length and the zlib stream: deflated at the best level, any level reads back.
    const TBytes bytes = BytesOf(stream);
    const size_t at = 16; // after the eight tagged values of this block: seven of two bytes, one of two
    int64_t length = 0;
    std::memcpy(&length, &bytes[at], 8);
    // The length counts the zlib stream alone: not the 16 header bytes, its own eight or the
    // trailer.
    EXPECT_EQ(size_t(length), bytes.size() - at - 8 - 1);
    EXPECT_EQ(bytes[at + 8], 0x78);
    EXPECT_EQ(bytes[at + 9], 0xDA) << "zlib header of level 9";
}

// The tagged values of a 2 × 2 block with master alpha 255 and outer colour 0: 2 + 2 + 2 + 6 + 3 + 2 bytes.
constexpr size_t HeaderOf2x2 = 17;

TEST(BitmapBlocks, WrongFlagsShortBlocksAndHugeLengthsRaise)
{
    TBitmap32 bitmap;
    Paint(bitmap, 2, 2);
    TMemoryStream compressed, plain;
    SaveBitmap32ToStream(&bitmap, &compressed, true);
    SaveBitmap32ToStream(&bitmap, &plain, false);
    TBitmap32 target;
    compressed.SetPosition(0);
    // Read as plain, the block has its eight length bytes where the BMP's 'BM' has to be.
    EXPECT_THROW(LoadBitmap32FromStream(&target, &compressed, false), Exception);
    plain.SetPosition(0);
    // Read as compressed, the BMP's first eight bytes become the length. 'B' and 'M' are its low
    // bytes, so it is at least 4D42 hexadecimal, 19778, while the whole stream has 17 + 54 + 16 =
    // 87 bytes.
    EXPECT_THROW(LoadBitmap32FromStream(&target, &plain, true), EReadError);

    // A length far beyond the stream: refused before anything is allocated.
    TBytes huge = BytesOf(compressed);
    const int64_t length = int64_t(1) << 40;
    std::memcpy(&huge[HeaderOf2x2], &length, 8);
    TMemoryStream hugeStream;
    hugeStream.WriteBuffer(huge.data(), int64_t(huge.size()));
    hugeStream.SetPosition(0);
    EXPECT_THROW(LoadBitmap32FromStream(&target, &hugeStream, true), EReadError);

    // Every prefix of both blocks raises.
    for (TMemoryStream* block : {&compressed, &plain}) {
        const TBytes whole = BytesOf(*block);
        // Starts with an empty stream and stops one byte short of the whole block. The flag passed
        // matches the block, so only the missing bytes can cause the failure. The base class
        // Exception is accepted because the cut may fall in the header, the length or the data.
        for (size_t n = 0; n < whole.size(); ++n) {
            TMemoryStream cut;
            cut.WriteBuffer(whole.data(), int64_t(n));
            cut.SetPosition(0);
            TBitmap32 partial;
            EXPECT_THROW(LoadBitmap32FromStream(&partial, &cut, block == &compressed), Exception) << n;
        }
    }

    // A zlib stream that inflates to far more than a 2 × 2 bitmap's BMP: inflating stops.
    TBytes bomb = BytesOf(compressed);
    // Keeps only the 17 header bytes, so the 2 × 2 size stands while the length and data after it
    // are replaced. A BMP of that size has 54 + 16 = 70 bytes; this stream inflates to 1048576.
    bomb.resize(HeaderOf2x2);
    std::vector<uint8_t> zeros(1 << 20, 0);
    // packedSize goes in as the room available, the worst case, and comes back from compress2 as
    // the bytes used. The length field and the insert below need the second value.
    uLongf packedSize = compressBound(uLong(zeros.size()));
    std::vector<uint8_t> packed(packedSize);
    ASSERT_EQ(compress2(packed.data(), &packedSize, zeros.data(), uLong(zeros.size()), 9), Z_OK);
    const int64_t bombLength = int64_t(packedSize);
    bomb.insert(bomb.end(), reinterpret_cast<const uint8_t*>(&bombLength),
                reinterpret_cast<const uint8_t*>(&bombLength) + 8);
    bomb.insert(bomb.end(), packed.begin(), packed.begin() + long(packedSize));
    TMemoryStream bombStream;
    bombStream.WriteBuffer(bomb.data(), int64_t(bomb.size()));
    bombStream.SetPosition(0);
    EXPECT_THROW(LoadBitmap32FromStream(&target, &bombStream, true), EDecompressionError);

    // A mode out of its range.
    TBytes badMode = BytesOf(plain);
    // Index 7 follows three tagged pairs (100, width, height) and the draw mode's own tag.
    badMode[7] = 9; // the draw mode's value
    TMemoryStream badStream;
    badStream.WriteBuffer(badMode.data(), int64_t(badMode.size()));
    badStream.SetPosition(0);
    EXPECT_THROW(LoadBitmap32FromStream(&target, &badStream, false), EReadError);

    LoadBitmap32FromStream(nullptr, &plain, false); // nothing without a bitmap
    SaveBitmap32ToStream(&bitmap, nullptr, false);
}

TEST(BitmapBlocks, ABlockThatFailsLeavesTheTargetAsItWas)
{
    TBitmap32 source;
    Paint(source, 2, 2);
    source.SetDrawMode(dmBlend);
    TMemoryStream plainBlock, packedBlock;
    SaveBitmap32ToStream(&source, &plainBlock, false);
    SaveBitmap32ToStream(&source, &packedBlock, true);
    const TBytes plain = BytesOf(plainBlock), packed = BytesOf(packedBlock);
    // A header claiming 16000 × 16000 pixels (tag 3, two bytes each), followed by nothing at all.
    TBytes claimsHuge(plain.begin(), plain.begin() + long(HeaderOf2x2));
    // Takes out the width and height pairs, 2 2 2 2, and puts in tag 3 with 80 3E, low byte first,
    // which is 3E80 hexadecimal or 16000. At four bytes a pixel that would be 1024000000 bytes.
    claimsHuge.erase(claimsHuge.begin() + 2, claimsHuge.begin() + 6);
    claimsHuge.insert(claimsHuge.begin() + 2, {3, 0x80, 0x3E, 3, 0x80, 0x3E});
    // The first case loses three of the last pixel's four bytes. The second loses the four-byte
    // Adler-32 checksum that ends a zlib stream, which the length field still counts.
    struct TCase {
        const char* Name;
        TBytes Block;
        bool Compressed;
    } cases[] = {
        {"pixels cut short", TBytes(plain.begin(), plain.end() - 3), false},
        {"zlib stream cut short", TBytes(packed.begin(), packed.end() - 4), true},
        {"header only, claiming a huge size", claimsHuge, false},
    };
    for (const TCase& c : cases) {
        TBitmap32 target;
        // Differs from the source in width, height and draw mode, so a header value applied before
        // the whole block has been read would show.
        Paint(target, 3, 1);
        const TColor32 pixel = target.Pixel(2, 0);
        TMemoryStream stream;
        stream.WriteBuffer(c.Block.data(), int64_t(c.Block.size()));
        stream.SetPosition(0);
        EXPECT_THROW(LoadBitmap32FromStream(&target, &stream, c.Compressed), Exception) << c.Name;
        EXPECT_EQ(target.Width(), 3) << c.Name;
        EXPECT_EQ(target.Height(), 1) << c.Name;
        EXPECT_EQ(target.DrawMode(), dmOpaque) << c.Name;
        EXPECT_EQ(target.Pixel(2, 0), pixel) << c.Name;
    }
}

TEST(ZLibMemoryStreams, CompressFromTheStartAndDecompressTheRest)
{
    TMemoryStream source, packed, unpacked;
    const std::string text = "the quick brown fox, the quick brown fox";
    source.WriteBuffer(text.data(), int64_t(text.size()));
    const uint8_t mark = 0xAB;
    // A byte already in the stream shows that compressing writes at the current position and does
    // not clear the target; the zlib stream then starts at 1.
    packed.WriteBuffer(&mark, 1);
    ZCompressMemoryStream(&source, &packed); // source at its end: still compressed whole
    packed.SetPosition(1);
    ZDecompressMemoryStream(&packed, &unpacked);
    EXPECT_EQ(unpacked.Position(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unpacked.Memory()), size_t(unpacked.Size())), text);

    TMemoryStream atEnd, target;
    atEnd.WriteBuffer(&mark, 1);
    target.WriteBuffer(&mark, 1);
    // The write left atEnd at its end, so there is nothing to inflate.
    ZDecompressMemoryStream(&atEnd, &target);
    EXPECT_EQ(target.Size(), 1) << "nothing written";
    EXPECT_EQ(target.Position(), 0) << "but rewound";
    ZCompressMemoryStream(nullptr, &target);
    ZDecompressMemoryStream(&atEnd, nullptr);
}

TEST(SoundFormatsMessage, ReachesTheListenerWhenThereIsOne)
{
    SendSoundFormatsMessage(nullptr, "nobody listens", 1000);
    struct TListener : TObject {
        std::string Text;
        int32_t Kind = 0;
        void Heard(TObject*, const std::string& text, int32_t kind)
        {
            Text = text;
            Kind = kind;
        }
    } listener;
    // The event is global and refers to this local listener, so it is emptied again before the
    // listener goes out of scope.
    vOnSoundFormatsMessage = MakeMethod<&TListener::Heard>(&listener);
    SendSoundFormatsMessage(nullptr, "Unknown Sound file (a.xyz) extension: xyz", 1000);
    vOnSoundFormatsMessage = TSoundFormatsMessageEvent();
    EXPECT_EQ(listener.Text, "Unknown Sound file (a.xyz) extension: xyz");
    EXPECT_EQ(listener.Kind, 1000);
}

} // namespace
} // namespace vx
