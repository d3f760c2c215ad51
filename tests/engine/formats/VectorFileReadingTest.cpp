// The checks every model reader shares: buffered little-endian fields, text lines, items, and the count and
// index checks with their messages.
#include "engine/formats/VectorFileReading.h"

#include "support/ErrorText.h"
#include "engine/formats/support/ModelFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace vx {
namespace {

using fixtures::StreamOf;
using fixtures::TBytes;

TEST(LittleEndianReader, ReadsLittleEndianFieldsAndGivesBackWhatItReadAhead)
{
    const std::string data = TBytes().Int32(-2).UInt16(0xBEEF).Single(1.5f).Chars("TRIS").Zeros(100).Data();
    auto stream = StreamOf("xx" + data);
    // Starting behind two foreign bytes shows that Position() counts from the start of the stream,
    // while BytesLeft() counts from where the reader stands: 4 + 2 + 4 + 4 + 100 = 114.
    stream->SetPosition(2);
    {
        // The inner block ends the reader's life before the stream's own position is checked.
        TLittleEndianReader reader(*stream);
        EXPECT_EQ(reader.BytesLeft(), static_cast<int64_t>(data.size()));
        EXPECT_EQ(reader.Int32(), -2);
        EXPECT_EQ(reader.UInt16(), 0xBEEF);
        EXPECT_EQ(reader.Single(), 1.5f);
        EXPECT_EQ(reader.Chars(4), "TRIS");
        // 2 bytes skipped, then 4 + 2 + 4 + 4 read. The 100 zeros behind are there to be read
        // ahead.
        EXPECT_EQ(reader.Position(), 16);
    }
    // The reader asked the stream for more than it used: the stream stands after the last byte consumed.
    EXPECT_EQ(stream->Position(), 16);
}

TEST(LittleEndianReader, AShortFieldRaisesTheStreamReadErrorAndSeeksStayInside)
{
    // Six bytes: one whole field and two bytes that are too few for another.
    auto stream = StreamOf(TBytes().Int32(7).Chars("ab").Data());
    TLittleEndianReader reader(*stream);
    EXPECT_EQ(reader.Int32(), 7);
    EXPECT_EQ(ErrorOf([&] { reader.Int32(); }), "Stream read error");
    EXPECT_THROW(reader.Int32(), EReadError);
    // The end is at 6, so 7 lies past it; likewise a skip of 3 asks for more than the 2 bytes
    // left.
    EXPECT_THROW(reader.Seek(7), EReadError);
    EXPECT_THROW(reader.Skip(3), EReadError);
    reader.Seek(1);
    // The 7 is stored as 07 00 00 00, so byte 1 is 0. The reader then stands at 2 of 6, which also
    // shows that it stays usable after the errors.
    EXPECT_EQ(reader.Byte(), 0);
    EXPECT_EQ(reader.BytesLeft(), 4);
}

TEST(LittleEndianReader, ReadsBlocksLargerThanItsBuffer)
{
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    auto stream = StreamOf("z" + big);
    TLittleEndianReader reader(*stream);
    // One byte taken first leaves the buffer partly used, so the large read has to join buffered
    // bytes with those still in the stream.
    EXPECT_EQ(reader.Byte(), 'z');
    std::string got(big.size(), '\0');
    reader.Read(got.data(), static_cast<int64_t>(got.size()));
    EXPECT_EQ(got, big);
    EXPECT_EQ(reader.BytesLeft(), 0);
}

TEST(TextLines, SplitsAtEveryLineEndAsTheStringListDoes)
{
    struct TCase {
        std::string Text;
        std::vector<std::string> Lines;
    };
    // A line end closes a line and opens none, so "a" and "a\n" both give one line. A CR LF pair
    // counts once, a lone CR also ends a line, and empty lines in between are kept.
    const TCase cases[] = {
        {"", {}}, {"a", {"a"}}, {"a\n", {"a"}}, {"a\r\nb\rc\n\nd", {"a", "b", "c", "", "d"}}, {"\n\n", {"", ""}},
    };
    for (const TCase& c : cases) {
        auto stream = StreamOf(c.Text);
        TTextLines lines(*stream);
        std::vector<std::string> got, gotC;
        for (int i = 0; i < lines.Count(); ++i) {
            got.emplace_back(lines.Line(i));
            // The string built here runs to the first zero byte, so equality shows that each line
            // has its own terminator.
            gotC.emplace_back(lines.CStr(i));
        }
        EXPECT_EQ(got, c.Lines) << c.Text;
        EXPECT_EQ(gotC, c.Lines) << c.Text;
    }
}

TEST(TextLines, StartsAtTheStreamsPosition)
{
    auto stream = StreamOf("skip\nkeep");
    stream->SetPosition(5);
    TTextLines lines(*stream);
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines.Line(0), "keep");
}

TEST(TextItems, TrimSplitAndNumbers)
{
    std::vector<std::string_view> items;
    // A run of blanks, tabs and commas parts items only once, so "3,,4" gives no empty item. The
    // items are views into the text, which must outlive them; a literal does.
    SplitItems(" t 1,2  3,,4\t5 ", items);
    EXPECT_THAT(items, testing::ElementsAre("t", "1", "2", "3", "4", "5"));
    // The same vector is passed again: the call has to clear the six earlier items.
    SplitItems("   ", items);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(TrimView("\t a b \r"), "a b");
    EXPECT_TRUE(StartsWithUpper("facet normal", "FACET NORMAL"));
    // A tab does not match the blank in the prefix, which is why an STL facet line written with
    // one is refused.
    EXPECT_FALSE(StartsWithUpper("facet\tnormal", "FACET NORMAL"));
    EXPECT_FALSE(StartsWithUpper("fac", "FACET"));
    EXPECT_EQ(ItemToFloat("-1.25e1"), -12.5f);
    // The second argument is what an item that is no number gives.
    EXPECT_EQ(ItemToFloat("x", 3), 3.0f);
}

TEST(ReadingChecks, CountsAreCheckedAgainstWhatIsLeftWithoutOverflow)
{
    // Three records of 50 bytes need 150, one more than is left; further down, exactly 150 is
    // accepted.
    EXPECT_EQ(ErrorOf([] { CheckRecordCount("STL", "triangles", 3, 50, 149); }),
              "STL: 3 triangles announced, 149 bytes left");
    EXPECT_EQ(ErrorOf([] { CheckRecordCount("NMF", "triangles", -1, 96, 1000); }),
              "NMF: -1 triangles announced, 1000 bytes left");
    EXPECT_EQ(ErrorOf([] { CheckRecordCount("OCT", "lightmaps", INT_MAX, 49156, INT64_MAX / 2); }), "(no error)");
    // The true product is about 1.06e14. Wrapped to 32 bits it would be -49156, which is below 100
    // and would let the count through.
    EXPECT_EQ(ErrorOf([] { CheckRecordCount("OCT", "lightmaps", INT_MAX, 49156, 100); }),
              "OCT: 2147483647 lightmaps announced, 100 bytes left");
    EXPECT_EQ(ErrorOf([] { CheckRecordCount("STL", "triangles", 3, 50, 150); }), "(no error)");
    EXPECT_EQ(ErrorOf([] { CheckRecordCount("STL", "triangles", 0, 50, 0); }), "(no error)");
    EXPECT_EQ(ErrorOf([] { CheckLineCount("GTS", "faces", 5000, 12); }), "GTS: 5000 faces announced, 12 lines left");
    EXPECT_EQ(ErrorOf([] { CheckLineCount("GTS", "faces", 12, 12); }), "(no error)");
    EXPECT_THROW(CheckLineCount("GTS", "faces", 1, 0), EInvalidVectorFile);
}

TEST(ReadingChecks, IndicesOutsideTheirListNameFormatItemValueAndPlace)
{
    // With 9 entries, 9 is the first index outside and 8 the last inside. The place and its number
    // are printed as they are passed.
    EXPECT_EQ(ErrorOf([] { CheckIndex("PLY", "vertex index", 9, 9, "line", 14); }),
              "PLY: vertex index 9 out of range (line 14)");
    EXPECT_EQ(ErrorOf([] { CheckIndex("OCT", "lightmap id", -1, 2, "face", 3); }),
              "OCT: lightmap id -1 out of range (face 3)");
    EXPECT_EQ(ErrorOf([] { CheckIndex("PLY", "vertex index", 8, 9, "line", 14); }), "(no error)");
    EXPECT_EQ(ErrorOf([] { CheckIndex("PLY", "vertex index", 0, 1, "line", 1); }), "(no error)");
}

} // namespace
} // namespace vx
