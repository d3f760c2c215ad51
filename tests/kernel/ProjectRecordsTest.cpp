// The project file's header and trailer records against their byte layout, worked out by hand.
#include "kernel/VelmarProject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vx {
namespace {

// Puts the number together from its lowest byte up, whatever the machine's own order: 0x89, 0x79,
// 0, 0 gives 31113. The top byte is widened to unsigned first, since a value of 128 or more
// shifted by 24 would not fit a signed int.
int32_t IntAt(const uint8_t* bytes, int offset)
{
    return static_cast<int32_t>(bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
                                (static_cast<uint32_t>(bytes[offset + 3]) << 24));
}

TEST(ProjectRecords, DefaultHeaderBytes)
{
    // SetDefaults takes the version from this global, so the old value can be put back right after
    // it, before any check could end the test.
    const std::string saved = vProgramVersion;
    vProgramVersion = "3.200.1";
    TProjectFileHeader header;
    header.SetDefaults();
    vProgramVersion = saved;
    const auto b = header.ToBytes();
    // Texts are stored as a length byte followed by a field of fixed size, so the characters start
    // one byte after the length.
    EXPECT_EQ(b[0], 21);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[1]), 21), "Velmarax Project File");
    for (int i = 22; i < 52; ++i)
        EXPECT_EQ(b[i], 0) << "signature filler at " << i;
    EXPECT_EQ(IntAt(b.data(), 52), 31113);
    EXPECT_EQ(IntAt(b.data(), 56), 100);
    // The text fields follow each other without gaps: the title has 100 characters, so the
    // author's length is at 60 + 1 + 100 = 161. The description's is at 262 and, after its 255
    // characters, the version's at 518.
    EXPECT_EQ(b[60], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[61]), 4), "None");
    EXPECT_EQ(b[161], 7);
    EXPECT_EQ(b[262], 14);
    // The program version is cut to five characters.
    EXPECT_EQ(b[518], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[519]), 5), "3.200");
    EXPECT_EQ(IntAt(b.data(), 524), 0);
    EXPECT_EQ(b[528], 1);
    for (int i = 529; i < 540; ++i)
        EXPECT_EQ(b[i], 0);
    EXPECT_EQ(IntAt(b.data(), 540), 100009);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(IntAt(b.data(), 544 + 4 * i), 9999);
    // The filler ends at byte 815, which agrees with the 816 that the trailer test gives as the
    // start of the worlds.
    for (int i = 560; i < 816; ++i)
        EXPECT_EQ(b[i], 0);
}

TEST(ProjectRecords, HeaderTextsAreCutToTheirFieldsAndReadBack)
{
    TProjectFileHeader header;
    header.SetDefaults();
    header.Title = std::string(150, 't');
    header.Description = std::string(300, 'd');
    header.CurrentWorld = 7;
    header.Compressed = 0;
    auto b = header.ToBytes();
    EXPECT_EQ(b[60], 100);
    EXPECT_EQ(b[161], 7) << "the title does not spill into the author";
    EXPECT_EQ(b[262], 255);
    const TProjectFileHeader back = TProjectFileHeader::FromBytes(b.data());
    EXPECT_EQ(back.Title, std::string(100, 't'));
    EXPECT_EQ(back.Author, "No Name");
    EXPECT_EQ(back.Description, std::string(255, 'd'));
    EXPECT_EQ(back.CurrentWorld, 7);
    EXPECT_EQ(back.Compressed, 0);
    // A length byte larger than its field reads no further than the field.
    b[518] = 200;
    EXPECT_EQ(TProjectFileHeader::FromBytes(b.data()).ProgramVersion.size(), 5u);
}

TEST(ProjectRecords, TrailerBytes)
{
    TProjectFileTrailer trailer;
    trailer.SetDefaults();
    EXPECT_EQ(trailer.Mode, 1010);
    trailer.WorldsStart = 816;
    trailer.WorldsEnd = trailer.WorldTablePos = 900;
    trailer.WorldTableEnd = trailer.FullScreenStorePos = 920;
    trailer.Mode = 1020;
    trailer.TotalLength = 1005;
    const auto b = trailer.ToBytes();
    // Twenty numbers of four bytes make the 80 bytes of the trailer. The positions set above land
    // in slots 1 to 4 and 16, the mode in slot 17 and the total length in slot 19; the other slots
    // show what SetDefaults leaves.
    const int32_t expected[20] = {31113, 816,  900,  900,  920,  100009, 9999, 9999, 9999,   9999,
                                  9999,  9999, 9999, 9999, 9999, 9999,   920,  1020, 100009, 1005};
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(IntAt(b.data(), 4 * i), expected[i]) << "offset " << 4 * i;
    const TProjectFileTrailer back = TProjectFileTrailer::FromBytes(b.data());
    EXPECT_EQ(back.TotalLength, 1005);
    EXPECT_EQ(back.FullScreenStorePos, 920);
    EXPECT_EQ(back.Mode, 1020);
    EXPECT_EQ(back.WorldTablePos, 900);
}

} // namespace
} // namespace vx
