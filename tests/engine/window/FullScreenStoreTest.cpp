// The full-screen settings block a project stores: its bytes, reading it back, and nil streams.
#include "engine/window/NDFullScreenMaker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vx {
namespace {

// Rewinds first, because a writer leaves the position behind its last byte and a read from there
// would find nothing. The position is at the end again afterwards, and an empty stream gives an
// empty vector.
std::vector<uint8_t> Bytes(TMemoryStream& stream)
{
    std::vector<uint8_t> out(static_cast<size_t>(stream.Size()));
    stream.SetPosition(0);
    stream.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
    return out;
}

TEST(FullScreenStore, DefaultsWriteTheFiveByteBlock)
{
    TNDFullScreenStore store;
    // Both fields start opposite to the expected defaults, so SetDefaults has to write both of
    // them.
    store.StayOnTop = false;
    store.HideTaskBar = true;
    store.SetDefaults();
    EXPECT_TRUE(store.StayOnTop);
    EXPECT_FALSE(store.HideTaskBar);
    TMemoryStream stream;
    store.SaveToStream(&stream);
    // Integer 1001 as a 16-bit value, then HideTaskBar False and StayOnTop True.
    EXPECT_EQ(Bytes(stream), (std::vector<uint8_t>{0x03, 0xE9, 0x03, 0x08, 0x09}));
}

TEST(FullScreenStore, ReadsTheBlockWhateverItsVersion)
{
    struct Case {
        std::vector<uint8_t> block;
        bool stayOnTop;
        bool hideTaskBar;
    };
    // The last two bytes are HideTaskBar, then StayOnTop, the reverse of the expected values'
    // order. In the first case 0x09 sets HideTaskBar to true and 0x08 sets StayOnTop to false.
    const Case cases[] = {
        {{0x03, 0xE9, 0x03, 0x09, 0x08}, false, true},
        {{0x02, 0x07, 0x09, 0x09}, true, true}, // version 7 as an 8-bit value
        {{0x03, 0xE9, 0x03, 0x08, 0x08}, false, false},
    };
    for (const Case& c : cases) {
        TMemoryStream stream;
        stream.WriteBuffer(c.block.data(), static_cast<int64_t>(c.block.size()));
        stream.SetPosition(0);
        TNDFullScreenStore store;
        store.LoadFromStream(&stream);
        EXPECT_EQ(store.StayOnTop, c.stayOnTop);
        EXPECT_EQ(store.HideTaskBar, c.hideTaskBar);
        EXPECT_EQ(stream.Position(), static_cast<int64_t>(c.block.size())) << "the reader stops behind the block";
    }
}

TEST(FullScreenStore, ABrokenBlockRaisesAndKeepsTheSettings)
{
    // The data ends after a complete HideTaskBar value of True (0x09). HideTaskBar must still be
    // false below, so a value read before the failure may not reach the store.
    const std::vector<uint8_t> block{0x03, 0xE9, 0x03, 0x09}; // StayOnTop missing
    TMemoryStream stream;
    stream.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
    stream.SetPosition(0);
    TNDFullScreenStore store;
    EXPECT_ANY_THROW(store.LoadFromStream(&stream));
    EXPECT_TRUE(store.StayOnTop);
    EXPECT_FALSE(store.HideTaskBar);
}

TEST(FullScreenStore, NilStreamsChangeNothing)
{
    TNDFullScreenStore store;
    // Both values differ from the defaults, so a nil load that reset the store would show.
    store.HideTaskBar = true;
    store.StayOnTop = false;
    store.SaveToStream(nullptr);
    store.LoadFromStream(nullptr);
    EXPECT_TRUE(store.HideTaskBar);
    EXPECT_FALSE(store.StayOnTop);
}

} // namespace
} // namespace vx
