// The packed resource store: stored bytes per mode, mode changes, unique names, "ResData" in component streams and
// malformed stored data.
#include "ide/shell/RessourceStore.h"
#include "rtl/ZLib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vx {
namespace {

// Byte i is (i * 7 + 3) mod 256, so the sequence starts 3, 10, 17. As 7 is odd, 256 steps pass
// through every byte value before repeating; Pattern(300) therefore contains a zero (at i = 219)
// and bytes above 0x7F, which would expose code that treats the data as C text.
std::string Pattern(size_t length)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return bytes;
}

// Copies the value in the host's byte order. On a little-endian machine Int32(5) gives 05 00 00
// 00, the form the hand-built streams rely on.
std::string Int32(int32_t value)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// One length byte followed by the text, so "Size" becomes 04 and four letters. The text must not
// exceed 255 characters, or the length byte wraps.
std::string ShortStr(const std::string& text)
{
    return std::string(1, static_cast<char>(text.size())) + text;
}

// The mode is set while the item is still empty, so the bytes are stored for that mode straight
// away. The item stays in the store's collection; callers use the pointer while the store lives
// and don't free it. SetName raises if another item already has the name.
TPackedItem* AddItem(TRessourceStore& store, const std::string& name, TStoreMode mode, const std::string& bytes)
{
    TPackedItem* item = store.Items()->Add();
    item->SetName(name);
    item->SetStoreMode(mode);
    TStringStream source(bytes);
    item->StoreFromStream(source);
    return item;
}

// Gives the decoded content whatever the mode, whereas StoredBytes shows the encoded form; the
// tests compare both.
std::string PlainBytes(TPackedItem* item)
{
    TStringStream out;
    item->LoadToStream(out);
    return out.DataString();
}

std::string Written(TRessourceStore& store)
{
    TStringStream stream;
    WriteComponentToStream(stream, &store);
    return stream.DataString();
}

// A store named Store1 with one item in the given mode, named "pic", whose "ResData" holds payload (the stored
// bytes' count and the bytes themselves), as the component writer lays it out.
std::string StoreStream(const std::string& mode, const std::string& payload, int storedSize)
{
    // An empty mode leaves the StoreMode property out altogether, so the reader has to fall back
    // on the default.
    const std::string modeProperty = mode.empty() ? "" : ShortStr("StoreMode") + "\x07" + ShortStr(mode);
    // Each marker byte gives the kind of value that follows: 0x0E a collection, 0x01 the start of
    // an item, 0x02 a one-byte integer, 0x06 a string, 0x0A binary data with a four-byte length.
    // Because Size takes one signed byte, storedSize must stay at or below 127. The zero pairs end
    // the item and the collection, then the component's properties and its children. They are
    // built with std::string(2, '\0') because a "\0" literal would append nothing.
    return "TPF0" + ShortStr("TRessourceStore") + ShortStr("Store1") + ShortStr("Items") + "\x0E" + "\x01" +
           modeProperty + ShortStr("Size") + "\x02" + static_cast<char>(storedSize) + ShortStr("Name") + "\x06" +
           ShortStr("pic") + ShortStr("ResData") + "\x0A" + Int32(static_cast<int32_t>(payload.size())) + payload +
           std::string(2, '\0') + ShortStr("Size") + "\x02" + static_cast<char>(storedSize) + std::string(2, '\0');
}

TEST(RessourceStore, AHandBuiltRawItemReadsAndWritesByteForByte)
{
    // Two lengths are nested here: ResData announces 9 bytes, made up of the four-byte count 5 and
    // "hello".
    const std::string stream = StoreStream("smStore", Int32(5) + "hello", 5);
    TStringStream in(stream);
    TRessourceStore store(nullptr);
    ReadComponentFromStream(in, &store);
    ASSERT_EQ(store.Items()->Count(), 1);
    TPackedItem* item = store.Items()->Items(0);
    EXPECT_EQ(item->StoreMode(), smStore);
    EXPECT_EQ(item->Name(), "pic");
    EXPECT_EQ(item->StoredBytes(), "hello");
    EXPECT_EQ(item->Size(), 5);
    EXPECT_EQ(item->GetDisplayName(), "pic");
    EXPECT_EQ(Written(store), stream);
}

TEST(RessourceStore, CompressedModesStoreOneZlibStreamOfTheLengthAndTheBytesAtTheirLevel)
{
    struct TCase {
        TStoreMode Mode;
        uint8_t LevelByte; // the zlib header's second byte: 0x01 fastest, 0x9C default, 0xDA best
    };
    const std::string data = Pattern(300);
    for (const TCase& c : {TCase{smZipLow, 0x01}, TCase{smZipMed, 0x9C}, TCase{smZipMax, 0xDA}}) {
        SCOPED_TRACE(c.Mode);
        TRessourceStore store(nullptr);
        TPackedItem* item = AddItem(store, "a", c.Mode, data);
        const std::string stored = item->StoredBytes();
        // Stops the test here if the result is too short for the two header bytes indexed below.
        ASSERT_GE(stored.size(), 2u);
        EXPECT_EQ(static_cast<uint8_t>(stored[0]), 0x78);
        EXPECT_EQ(static_cast<uint8_t>(stored[1]), c.LevelByte);
        const std::vector<uint8_t> plain = DecompressBuf(stored.data(), static_cast<int64_t>(stored.size()));
        // The expanded data is 304 bytes: the four-byte plain length 300, then the content. The
        // length is inside the compressed stream, not in front of it.
        EXPECT_EQ(std::string(plain.begin(), plain.end()), Int32(300) + data);
        EXPECT_EQ(PlainBytes(item), data);
    }
}

TEST(RessourceStore, ChangingTheModeReencodesAndBackGivesTheSameBytes)
{
    // The long run shrinks to almost nothing while the 100 pattern bytes hardly compress, which
    // keeps the packed size under 400 out of 4100.
    const std::string data = std::string(4000, 'x') + Pattern(100);
    TRessourceStore store(nullptr);
    TPackedItem* item = AddItem(store, "a", smStore, data);
    // A second item shows that the store's size is a sum: its 5 raw bytes are added to the first
    // item's stored size, giving 4100 + 5 = 4105 once that one is raw again.
    AddItem(store, "b", smStore, "12345");
    EXPECT_EQ(item->StoredBytes(), data);
    item->SetStoreMode(smZipMax);
    EXPECT_LT(item->Size(), 400) << "the stored size is the compressed one";
    EXPECT_EQ(store.Size(), item->Size() + 5);
    EXPECT_EQ(PlainBytes(item), data);
    item->SetStoreMode(smStore);
    EXPECT_EQ(item->StoredBytes(), data);
    EXPECT_EQ(store.Size(), 4105);

    // The raw stream switches to smStore and hands out the plain bytes, rewound.
    item->SetStoreMode(smZipMed);
    TStream* raw = item->RawStream();
    EXPECT_EQ(item->StoreMode(), smStore);
    EXPECT_EQ(raw->Position(), 0);
    EXPECT_EQ(raw->Size(), static_cast<int64_t>(data.size()));
}

TEST(RessourceStore, NamesAreUniqueIgnoringCase)
{
    TRessourceStore store(nullptr);
    AddItem(store, "Foo", smStore, "1");
    TPackedItem* bar = AddItem(store, "Bar", smStore, "2");
    try {
        bar->SetName("FOO");
        FAIL() << "no error";
    } catch (const ERessourceStoreError& e) {
        EXPECT_EQ(e.Message(), "Item name \"FOO\" already exists !");
    }
    EXPECT_EQ(bar->Name(), "Bar");
    // A change of case alone is allowed, since an item doesn't clash with itself.
    bar->SetName("BAR");
    EXPECT_EQ(bar->Name(), "BAR");

    // Assigning takes the other item's name with the same check, its mode and its stored bytes as they are.
    TRessourceStore other(nullptr);
    // "Foo" is free in this separate store; the clash arises when Assign brings the name into the
    // first store, which already has one.
    TPackedItem* source = AddItem(other, "Foo", smZipLow, Pattern(50));
    EXPECT_THROW(bar->Assign(source), ERessourceStoreError);
    TPackedItem* fresh = store.Items()->Add();
    source->SetName("Baz");
    fresh->Assign(source);
    EXPECT_EQ(fresh->Name(), "Baz");
    EXPECT_EQ(fresh->StoreMode(), smZipLow);
    EXPECT_EQ(fresh->StoredBytes(), source->StoredBytes());
}

TEST(RessourceStore, AStoreReadBackKeepsEveryItemsModeAndAnEmptyItemWritesNoData)
{
    TRessourceStore store(nullptr);
    store.SetName("Store1");
    AddItem(store, "raw", smStore, Pattern(40));
    AddItem(store, "low", smZipLow, Pattern(41));
    AddItem(store, "max", smZipMax, Pattern(42));
    TPackedItem* empty = AddItem(store, "empty", smStore, "");
    // Despite its name, an item without bytes displays its class name; the five-byte "pic" item
    // displays "pic".
    EXPECT_EQ(empty->GetDisplayName(), "TPackedItem");
    const std::string bytes = Written(store);
    // The default mode is not written: the "max" item carries no StoreMode.
    EXPECT_EQ(bytes.find("smZipMax"), std::string::npos);
    // This is the last item and its name is written ahead of its data, so searching from here
    // can't hit another item's ResData.
    const size_t emptyAt = bytes.find(ShortStr("empty"));
    ASSERT_NE(emptyAt, std::string::npos);
    EXPECT_EQ(bytes.find("ResData", emptyAt), std::string::npos);

    TStringStream in(bytes);
    TRessourceStore copy(nullptr);
    ReadComponentFromStream(in, &copy);
    ASSERT_EQ(copy.Items()->Count(), 4);
    // Spelled out rather than taken from the source store, so the third entry proves that the
    // unwritten mode reads back as smZipMax.
    const TStoreMode modes[] = {smStore, smZipLow, smZipMax, smStore};
    for (int i = 0; i < 4; ++i) {
        TPackedItem* a = store.Items()->Items(i);
        TPackedItem* b = copy.Items()->Items(i);
        SCOPED_TRACE(a->Name());
        EXPECT_EQ(b->Name(), a->Name());
        EXPECT_EQ(b->StoreMode(), modes[i]);
        EXPECT_EQ(b->StoredBytes(), a->StoredBytes());
    }
    EXPECT_EQ(PlainBytes(copy.Items()->Items(3)), "");
    EXPECT_EQ(copy.Size(), store.Size());

    // Assigning the collection copies the items.
    TRessourceStore third(nullptr);
    third.SetItems(store.Items());
    ASSERT_EQ(third.Items()->Count(), 4);
    EXPECT_EQ(third.Items()->Items(1)->StoredBytes(), store.Items()->Items(1)->StoredBytes());
}

TEST(RessourceStore, MalformedStoredDataRaisesTheReadError)
{
    // A count beyond the bytes that follow fails while reading, before anything is sized from it.
    for (int32_t count : {-1, 6, 0x7FFFFFFF}) {
        TStringStream in(StoreStream("smStore", Int32(count) + "hello", 5));
        TRessourceStore store(nullptr);
        EXPECT_THROW(ReadComponentFromStream(in, &store), EReadError) << count;
    }
    // Compressed data is read as it is and fails when expanded: a negative length, a cut stream, fewer bytes than
    // the length announces.
    const std::vector<uint8_t> negative = CompressBuf(Int32(-1).data(), 4);
    const std::vector<uint8_t> whole = CompressBuf((Int32(200) + Pattern(200)).data(), 204);
    // The length claims 1000 bytes but 10 follow, making 14 bytes of input. The zlib stream itself
    // is complete, so the mismatch shows up only against the announced length.
    const std::vector<uint8_t> overstated = CompressBuf((Int32(1000) + "ten bytes!").data(), 14);
    const std::string cases[] = {
        std::string(negative.begin(), negative.end()),
        std::string(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)),
        std::string(overstated.begin(), overstated.end())};
    for (const std::string& stored : cases) {
        // With no mode given the item keeps the default smZipMax, so these bytes are taken as
        // compressed.
        TStringStream in(
            StoreStream("", Int32(static_cast<int32_t>(stored.size())) + stored, static_cast<int>(stored.size())));
        TRessourceStore store(nullptr);
        ReadComponentFromStream(in, &store);
        TPackedItem* item = store.Items()->Items(0);
        EXPECT_EQ(item->StoredBytes(), stored);
        // RawStream has to expand the data to switch to smStore, which is where the damage
        // surfaces.
        EXPECT_THROW(item->RawStream(), EReadError);
        EXPECT_EQ(item->StoreMode(), smZipMax) << "a failed expansion leaves the item as it was";
    }
}

} // namespace
} // namespace vx
