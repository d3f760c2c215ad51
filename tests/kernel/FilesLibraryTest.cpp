// Files libraries: stored bytes in each mode, mode changes, look-ups, unique names, "ResData" in component streams
// and writing the files out.
#include "kernel/SFilesLibrary.h"
#include "rtl/ZLib.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vx {
namespace {

// Repeatable test data: byte i is 7i + 3 modulo 256, giving 3, 10, 17 and so on, with 255 at i =
// 36 followed by 6. Since 7 is odd, each byte value occurs once in every 256 bytes, zeros
// included.
std::string Pattern(size_t length)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return bytes;
}

// Sets the mode before loading, so the bytes are encoded for that mode as they arrive. The
// library's collection creates the item, and callers use the returned pointer only while that
// library exists.
TxFile* AddFile(TBaseFilesLibrary& lib, const std::string& name, TStoreMode mode, const std::string& bytes)
{
    TxFile* item = lib.Files()->Add();
    item->SetName(name);
    item->SetStoreMode(mode);
    TStringStream source(bytes);
    item->LoadFromStream(source);
    return item;
}

// Goes through SaveToStream, which decodes a compressed item, so the result is the original file
// in whichever mode it is stored.
std::string PlainBytes(TxFile* item)
{
    TStringStream out;
    item->SaveToStream(out);
    return out.DataString();
}

// Unpacks the stored bytes without the item's own decoding, so the length in front of the file's
// bytes stays visible to the test.
std::string Inflate(const std::string& stored)
{
    const std::vector<uint8_t> plain = DecompressBuf(stored.data(), static_cast<int64_t>(stored.size()));
    return std::string(plain.begin(), plain.end());
}

// Copies the value in the machine's byte order. The stream format puts the low byte first, so the
// expected bytes match on a little-endian machine: 3 becomes 03 00 00 00.
std::string Int32(int32_t value)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// One length byte followed by the text, which must therefore be no longer than 255 characters.
std::string ShortStr(const std::string& text)
{
    return std::string(1, static_cast<char>(text.size())) + text;
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// proves that the file exists.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FilesLibrary, CompressedModesStoreOneZlibStreamOfTheLengthAndTheBytesAtTheirLevel)
{
    struct TCase {
        TStoreMode Mode;
        uint8_t HeaderLevelByte; // the second byte of the zlib header: 0x01 level 1, 0x9C default, 0xDA level 9
    };
    const std::string file = Pattern(100);
    for (const TCase& c : {TCase{smZipLow, 0x01}, TCase{smZipMed, 0x9C}, TCase{smZipMax, 0xDA}}) {
        TFilesLibrary lib(nullptr);
        TxFile* item = AddFile(lib, "a.bin", c.Mode, file);
        const std::string stored = item->StoredBytes();
        ASSERT_GE(stored.size(), 2u);
        EXPECT_EQ(static_cast<uint8_t>(stored[0]), 0x78) << c.Mode;
        EXPECT_EQ(static_cast<uint8_t>(stored[1]), c.HeaderLevelByte) << c.Mode;
        const std::string inflated = Inflate(stored);
        // Four bytes of length and the 100 bytes of the file.
        ASSERT_EQ(inflated.size(), 104u) << c.Mode;
        // 0x64 is 100. The explicit count of 4 is needed because the literal contains zero bytes,
        // at which a plain C string would end.
        EXPECT_EQ(inflated.substr(0, 4), std::string("\x64\x00\x00\x00", 4)) << c.Mode;
        EXPECT_EQ(inflated.substr(4), file) << c.Mode;
        // An item's Size counts the stored, compressed bytes, not those of the original file.
        EXPECT_EQ(item->Size(), static_cast<int32_t>(stored.size()));
        EXPECT_EQ(PlainBytes(item), file) << c.Mode;
    }
}

TEST(FilesLibrary, StoreModeKeepsTheBytesAndAnEmptyFileIsZeroBytesInEveryMode)
{
    TFilesLibrary lib(nullptr);
    const std::string file = Pattern(300);
    EXPECT_EQ(AddFile(lib, "plain", smStore, file)->StoredBytes(), file);
    for (TStoreMode mode : {smStore, smZipLow, smZipMed, smZipMax}) {
        // The mode becomes part of the name, because two items in one library cannot share a name.
        TxFile* empty = AddFile(lib, "empty" + std::to_string(mode), mode, "");
        EXPECT_EQ(empty->Size(), 0) << mode;
        EXPECT_EQ(PlainBytes(empty), "") << mode;
        EXPECT_EQ(empty->GetDisplayName(), "TxFile") << "an item without data shows its class";
    }
    EXPECT_EQ(lib.GetResByName("plain")->GetDisplayName(), "plain");
}

// A memory stream's bytes move into an item that stores plainly, leaving the stream empty; a compressing item
// encodes them as LoadFromStream does and leaves the stream as it was.
TEST(FilesLibrary, LoadFromMemoryTakesTheBytesOverOnlyWhereTheyAreStoredAsTheyAre)
{
    TFilesLibrary lib(nullptr);
    const std::string file = Pattern(70000);
    for (TStoreMode mode : {smStore, smZipMax}) {
        TMemoryStream source;
        // The position is left at the end and not reset, so LoadFromMemory must take the stream
        // from its start whatever the position.
        source.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
        // The item already holds "old", which shows that LoadFromMemory replaces the contents and
        // does not append.
        TxFile* item = AddFile(lib, "m" + std::to_string(mode), mode, "old");
        item->LoadFromMemory(source);
        EXPECT_EQ(PlainBytes(item), file) << mode;
        if (mode == smStore) {
            EXPECT_EQ(item->StoredBytes(), file);
            // The bytes were moved and not copied, so a caller cannot go on using the stream's
            // contents afterwards.
            EXPECT_EQ(source.Size(), 0);
        } else {
            EXPECT_EQ(Inflate(item->StoredBytes()), Int32(70000) + file);
            EXPECT_EQ(source.Size(), 70000);
        }
    }
}

TEST(FilesLibrary, ChangingTheModeReencodesAndSettingTheCurrentModeChangesNothing)
{
    TFilesLibrary lib(nullptr);
    const std::string file = Pattern(500);
    TxFile* item = AddFile(lib, "a", smZipMed, file);
    // Kept to compare the stored bytes themselves; comparing decoded bytes would not reveal a
    // needless second encoding.
    const std::string before = item->StoredBytes();
    item->SetStoreMode(smZipMed);
    EXPECT_EQ(item->StoredBytes(), before);

    item->SetStoreMode(smStore);
    EXPECT_EQ(item->StoredBytes(), file);
    item->SetStoreMode(smZipMax);
    // Going from plain to compressed puts the length in front again: 500, then the file.
    EXPECT_EQ(Inflate(item->StoredBytes()), Int32(500) + file);
    EXPECT_EQ(PlainBytes(item), file);
}

TEST(FilesLibrary, GetAsStreamLeavesACompressedItemPlainForGood)
{
    TFilesLibrary lib(nullptr);
    const std::string file = Pattern(1000);
    TxFile* item = AddFile(lib, "Tree.3DS", smZipLow, file);
    // Makes sure that the item really is compressed at first; otherwise the size of 1000 below
    // would prove nothing.
    ASSERT_NE(item->Size(), 1000);

    TStream* stream = lib.GetFileAsStream("TREE.3ds");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Position(), 0);
    std::string read(static_cast<size_t>(stream->Size()), '\0');
    stream->ReadBuffer(read.data(), stream->Size());
    EXPECT_EQ(read, file);
    // Asking for the stream changed the item itself: its mode is now smStore and its size that of
    // the plain file. Code that later saves the library will write this item uncompressed.
    EXPECT_EQ(item->StoreMode(), smStore);
    EXPECT_EQ(item->Size(), 1000);
    EXPECT_EQ(lib.GetFileAsStream("missing"), nullptr);
}

TEST(FilesLibrary, LookupsIgnoreCaseAndAnIndexOutsideRaisesTheListError)
{
    TActorsLibrary lib(nullptr);
    AddFile(lib, "rock.png", smStore, "r");
    TxFile* tree = AddFile(lib, "Tree.3DS", smStore, "t");
    EXPECT_EQ(lib.ItemIndex("tree.3ds"), 1);
    // The whole name has to match; leaving out the extension finds nothing.
    EXPECT_EQ(lib.ItemIndex("tree"), -1);
    EXPECT_EQ(lib.GetResByName("TREE.3DS"), tree);
    EXPECT_EQ(lib.GetResByName("none"), nullptr);
    EXPECT_EQ(lib.GetResByIndex(1), tree);
    // A library's Size is its number of items, while an item's Size is a number of bytes.
    EXPECT_EQ(lib.Size(), 2);
    // Uses try and catch instead of EXPECT_THROW because the message, with the index in it, is
    // checked as well.
    try {
        lib.GetResByIndex(2);
        FAIL() << "no error";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (2)");
    }
    // The item belongs to the collection and the collection to the library.
    EXPECT_EQ(tree->GetOwner(), lib.Files());
    EXPECT_EQ(lib.Files()->GetOwner(), &lib);
    lib.Clear();
    EXPECT_EQ(lib.Files()->Count(), 0);
    EXPECT_EQ(lib.ItemIndex("tree.3ds"), -1) << "cleared items leave the name index";
}

// Renaming an item to a name another item has, by any route and in any letter case, keeps the names unique
// and loses no bytes: the renamed item keeps its old name.
TEST(FilesLibrary, ANameAnotherItemHasIsNotTakenWhateverTheRoute)
{
    TTempFolder folder("vx_fileslib_rename");
    const std::filesystem::path loaded = folder.Path() / "TREE.3ds";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before a
    // test loads the file.
    std::ofstream(loaded, std::ios::binary) << "new bytes";

    // The three ways an item can be given a name: directly, from the name of a loaded file, or
    // from another item.
    enum TRoute { byName, byLoadFromFile, byAssign };
    struct TCase {
        TRoute Route;
        std::string NewName;
        std::string Bytes; // what the renamed item holds after
    };
    const std::vector<TCase> cases = {
        {byName, "Tree.3DS", "rock"},
        {byName, "tree.3ds", "rock"},
        {byLoadFromFile, "", "new bytes"},
        {byAssign, "", "tree"},
    };
    for (const TCase& c : cases) {
        // A new library for each case, so a name or contents changed by one route cannot affect
        // the next.
        TFreeFormsLibrary lib(nullptr);
        TxFile* tree = AddFile(lib, "Tree.3DS", smZipMax, "tree");
        TxFile* rock = AddFile(lib, "rock.png", smStore, "rock");
        switch (c.Route) {
        case byName:
            rock->SetName(c.NewName);
            break;
        case byLoadFromFile:
            rock->LoadFromFile(loaded.string());
            break;
        case byAssign:
            // The bytes are taken over but the name is not: the item then holds "tree" and is
            // still called rock.png.
            rock->Assign(tree);
            break;
        }
        EXPECT_EQ(rock->Name(), "rock.png") << c.Route << c.NewName;
        EXPECT_EQ(PlainBytes(rock), c.Bytes) << c.Route;
        EXPECT_EQ(tree->Name(), "Tree.3DS") << c.Route;
        EXPECT_EQ(PlainBytes(tree), "tree") << c.Route;
        // The look-up must agree with the names as well: each name still leads to its own item
        // after the refused change.
        EXPECT_EQ(lib.GetResByName("rock.png"), rock);
        EXPECT_EQ(lib.GetResByName("tree.3ds"), tree);
    }

    TFilesLibrary lib(nullptr);
    TxFile* tree = AddFile(lib, "Tree.3DS", smStore, "tree");
    tree->SetName("tree.3ds");
    EXPECT_EQ(tree->Name(), "tree.3ds") << "an item may change the case of its own name";
    tree->LoadFromFile(loaded.string());
    EXPECT_EQ(tree->Name(), "TREE.3ds") << "named after the file without its folder";
    EXPECT_EQ(PlainBytes(tree), "new bytes");
    // The file has to be opened before the name or the bytes are touched; the two checks below
    // would fail with the opposite order.
    EXPECT_THROW(tree->LoadFromFile((folder.Path() / "missing.3ds").string()), EFOpenError);
    EXPECT_EQ(tree->Name(), "TREE.3ds") << "a file that cannot be opened renames nothing";
    EXPECT_EQ(PlainBytes(tree), "new bytes");
}

TEST(FilesLibrary, AnItemMovedToAnotherLibraryIsFoundThereByName)
{
    TFilesLibrary from(nullptr);
    TFilesLibrary to(nullptr);
    TxFile* moved = AddFile(from, "a.txt", smStore, "moved");
    TxFile* clash = AddFile(from, "b.txt", smStore, "clash");
    TxFile* there = AddFile(to, "B.TXT", smStore, "there");
    // Moving the item must take its name out of the old library's index and enter it in the new
    // one.
    moved->SetCollection(to.Files());
    EXPECT_EQ(from.GetResByName("a.txt"), nullptr);
    EXPECT_EQ(to.GetResByName("A.txt"), moved);
    // b.txt clashes with B.TXT, since case is ignored. The move still succeeds and the bytes
    // survive, but the moved item loses its name and can be reached by index only.
    clash->SetCollection(to.Files());
    EXPECT_EQ(clash->Name(), "") << "the other library's item keeps the name";
    EXPECT_EQ(to.GetResByName("b.txt"), there);
    EXPECT_EQ(PlainBytes(clash), "clash");
    EXPECT_EQ(from.Files()->Count(), 0);
    EXPECT_EQ(to.Files()->Count(), 3);
}

TEST(FilesLibrary, AssignCopiesTheStoredBytesAsTheyAre)
{
    TFilesLibrary from(nullptr);
    TxFile* source = AddFile(from, "a.txt", smZipMax, Pattern(64));
    TFilesLibrary to(nullptr);
    TxFile* target = AddFile(to, "b.txt", smStore, "old");
    // The item comes from another library and its name is free in this one, so name, mode and
    // stored bytes are all taken over.
    target->Assign(source);
    EXPECT_EQ(target->Name(), "a.txt");
    EXPECT_EQ(target->StoreMode(), smZipMax);
    EXPECT_EQ(target->StoredBytes(), source->StoredBytes());

    // Replaces the contents instead of adding to them: the library held one item, receives one and
    // ends with one.
    to.SetFiles(from.Files());
    ASSERT_EQ(to.Files()->Count(), 1);
    // Assigning a collection to itself must not empty it first, or the item would be lost before
    // it could be copied.
    to.SetFiles(to.Files());
    ASSERT_EQ(to.Files()->Count(), 1) << "its own collection";
    EXPECT_EQ(to.GetResByIndex(0)->StoredBytes(), source->StoredBytes());
}

TEST(FilesLibrary, ALibraryGoesThroughAComponentStreamWithItsStoredBytesUnchanged)
{
    TFilesLibrary lib(nullptr);
    lib.SetName("FilesLibrary1");
    AddFile(lib, "store.bin", smStore, Pattern(40));
    AddFile(lib, "low.bin", smZipLow, Pattern(3000));
    AddFile(lib, "med.bin", smZipMed, Pattern(2000));
    AddFile(lib, "max.bin", smZipMax, Pattern(1000));
    AddFile(lib, "empty.bin", smZipMax, "");
    TMemoryStream stream;
    WriteComponentToStream(stream, &lib);

    stream.SetPosition(0);
    // With no component given, the reader creates one from the class name in the stream, and the
    // caller owns the result.
    std::unique_ptr<TComponent> read(ReadComponentFromStream(stream, nullptr));
    auto* copy = dynamic_cast<TFilesLibrary*>(read.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->Files()->Count(), 5);
    for (int i = 0; i < 5; ++i) {
        TxFile* a = lib.GetResByIndex(i);
        TxFile* b = copy->GetResByIndex(i);
        EXPECT_EQ(b->Name(), a->Name());
        EXPECT_EQ(b->StoreMode(), a->StoreMode()) << a->Name();
        // Compares stored bytes and not decoded ones, so unpacking and packing again during the
        // round trip would show up if it changed them.
        EXPECT_EQ(b->StoredBytes(), a->StoredBytes()) << a->Name();
    }
    EXPECT_EQ(copy->Size(), lib.Size());
}

TEST(FilesLibrary, ResDataIsTheLengthAndTheStoredBytesAndAnEmptyItemWritesNone)
{
    TFilesLibrary lib(nullptr);
    lib.SetName("Lib");
    // The item's three bytes and their 4-byte length make up the 7 that the property's framing
    // gives below.
    AddFile(lib, "a", smStore, "xyz");
    AddFile(lib, "b", smZipMax, "");
    TStringStream stream;
    WriteComponentToStream(stream, &lib);
    const std::string& bytes = stream.DataString();
    // The property name, the binary tag 0x0A, the framing length 7, then the item's length 3 and its bytes.
    const std::string resData = std::string("\x07ResData\x0A\x07\x00\x00\x00\x03\x00\x00\x00xyz", 19);
    const size_t at = bytes.find(resData);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.find("ResData", at + resData.size()), std::string::npos) << "the empty item writes none";
}

// A library stream with one item whose "ResData" holds payload.
std::string LibraryWithResData(const std::string& mode, const std::string& payload)
{
    // Builds the stream by hand so that tests can store bytes no item would write. StoreMode comes
    // before ResData, and payload must bring its own length: Int32(3) + "abc" is 7 bytes and is
    // framed with 7. The closing zeros end the item, the collection, the properties and the list
    // of children.
    return "TPF0" + ShortStr("TFilesLibrary") + ShortStr("Lib") + ShortStr("Files") + "\x0E" + "\x01" +
           ShortStr("StoreMode") + "\x07" + ShortStr(mode) + ShortStr("Name") + "\x06" + ShortStr("a") +
           ShortStr("ResData") + "\x0A" + Int32(static_cast<int32_t>(payload.size())) + payload + std::string(4, '\0');
}

TEST(FilesLibrary, AModeReadAfterTheBytesOnlyRecordsTheMode)
{
    // The 7 is the 4-byte length plus "abc". The temporary string lives until the end of the
    // statement, so its data stays valid during the call.
    const std::vector<uint8_t> zipped = CompressBuf((Int32(3) + "abc").data(), 7, TCompressionLevel::clMax);
    const std::string stored(zipped.begin(), zipped.end());
    // Written out here because LibraryWithResData puts the mode first, and this test needs the
    // opposite order.
    const std::string stream = "TPF0" + ShortStr("TFilesLibrary") + ShortStr("Lib") + ShortStr("Files") + "\x0E" +
                               "\x01" + ShortStr("ResData") + "\x0A" + Int32(static_cast<int32_t>(stored.size() + 4)) +
                               Int32(static_cast<int32_t>(stored.size())) + stored + ShortStr("StoreMode") + "\x07" +
                               ShortStr("smZipMax") + std::string(4, '\0');
    TStringStream in(stream);
    TFilesLibrary lib(nullptr);
    ReadComponentFromStream(in, &lib);
    TxFile* item = lib.GetResByIndex(0);
    EXPECT_EQ(item->StoreMode(), smZipMax);
    // The bytes were already compressed when the mode was read. Encoding them at that point, as
    // SetStoreMode does for a loaded item, would compress them twice.
    EXPECT_EQ(item->StoredBytes(), stored);
    EXPECT_EQ(PlainBytes(item), "abc");
}

TEST(FilesLibrary, MalformedResDataRaisesTheReadErrorBeforeAnyAllocation)
{
    // A negative length, one byte more than the three that follow, and the largest int32_t.
    for (int32_t length : {-1, 4, 0x7FFFFFFF}) {
        TStringStream stream(LibraryWithResData("smStore", Int32(length) + "abc"));
        TFilesLibrary lib(nullptr);
        EXPECT_THROW(ReadComponentFromStream(stream, &lib), EReadError) << length;
    }
    // The same stream with the right length loads, so the errors above come from the length alone.
    TStringStream good(LibraryWithResData("smStore", Int32(3) + "abc"));
    TFilesLibrary lib(nullptr);
    ReadComponentFromStream(good, &lib);
    EXPECT_EQ(PlainBytes(lib.GetResByName("a")), "abc");
}

TEST(FilesLibrary, ACompressedItemWhoseDataFallsShortRaisesTheReadErrorWhenDecoded)
{
    // 204 is the 4-byte length plus 200 bytes; keeping half of the result gives a zlib stream that
    // breaks off.
    const std::vector<uint8_t> whole = CompressBuf((Int32(200) + Pattern(200)).data(), 204, TCompressionLevel::clMax);
    const std::string truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    // States 2147483647 bytes but holds ten, 14 in all with the length, so the stated length
    // cannot be relied on when decoding.
    const std::vector<uint8_t> overstated = CompressBuf((Int32(0x7FFFFFFF) + "ten bytes!").data(), 14);
    // Contains nothing but the length -5.
    const std::vector<uint8_t> negative = CompressBuf(Int32(-5).data(), 4);
    // The last case is one byte, too short even for the two-byte zlib header.
    for (const std::string& stored : {truncated, std::string(overstated.begin(), overstated.end()),
                                      std::string(negative.begin(), negative.end()), std::string("\x78", 1)}) {
        TStringStream stream(LibraryWithResData("smZipMax", Int32(static_cast<int32_t>(stored.size())) + stored));
        TFilesLibrary lib(nullptr);
        // Reading succeeds, since it checks the framing and not the compressed contents; the error
        // appears when the item is decoded.
        ReadComponentFromStream(stream, &lib);
        TxFile* item = lib.GetResByName("a");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->StoredBytes(), stored) << "read as it is";
        // Both ways of decoding must fail alike, saving to a stream and asking for the plain
        // stream.
        TMemoryStream out;
        EXPECT_THROW(item->SaveToStream(out), EReadError);
        EXPECT_THROW(item->GetAsStream(), EReadError);
        EXPECT_EQ(item->StoreMode(), smZipMax) << "a failed decode leaves the item as it was";
    }
}

TEST(FilesLibrary, ACompressedItemOfLengthZeroDecodesToNoBytes)
{
    // Written by another tool: a zlib stream holding only the length 0.
    const std::vector<uint8_t> zipped = CompressBuf(Int32(0).data(), 4, TCompressionLevel::clMax);
    // Unlike an empty item written by the library, which has no stored bytes, this one has some
    // and still decodes to nothing.
    const std::string stored(zipped.begin(), zipped.end());
    TStringStream stream(LibraryWithResData("smZipMax", Int32(static_cast<int32_t>(stored.size())) + stored));
    TFilesLibrary lib(nullptr);
    ReadComponentFromStream(stream, &lib);
    TxFile* item = lib.GetResByName("a");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(PlainBytes(item), "");
    EXPECT_EQ(item->GetAsStream()->Size(), 0);
}

// Puts the process in another working directory and always goes back.
class TCurrentPathGuard {
public:
    // The old directory is saved before the change. If the change throws, the destructor does not
    // run and there is nothing to undo.
    explicit TCurrentPathGuard(const std::filesystem::path& path) : saved_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~TCurrentPathGuard() { std::filesystem::current_path(saved_); }
    // A copy would set the directory back a second time, possibly after other code had changed it
    // again.
    TCurrentPathGuard(const TCurrentPathGuard&) = delete;
    TCurrentPathGuard& operator=(const TCurrentPathGuard&) = delete;

private:
    std::filesystem::path saved_;
};

TEST(FilesLibrary, SaveToPathWritesEachItemUnderItsNameInTheFolder)
{
    TTempFolder folder("vx_fileslib_path");
    TFilesLibrary lib(nullptr);
    // Stored compressed, so finding "alpha" in the file shows that saving decodes the item.
    AddFile(lib, "a.txt", smZipMax, "alpha");
    AddFile(lib, "b.bin", smStore, "beta");
    lib.SaveToPath(folder.Path().string());
    EXPECT_EQ(ReadFile(folder.Path() / "a.txt"), "alpha");
    EXPECT_EQ(ReadFile(folder.Path() / "b.bin"), "beta");

    TTempFolder current("vx_fileslib_cwd");
    {
        // The working directory belongs to the whole process, so the inner block limits the change
        // to this one call. It also ends before the temporary folder is destroyed.
        TCurrentPathGuard inCurrent(current.Path());
        lib.SaveToPath("");
    }
    EXPECT_EQ(ReadFile(current.Path() / "a.txt"), "alpha");
    EXPECT_EQ(ReadFile(current.Path() / "b.bin"), "beta");
}

TEST(FilesLibrary, SaveToPathRefusesANameThatLeavesTheFolderAndWritesNothing)
{
    for (const std::string name : {"../x", "/etc/x", "a\\b", "", ".", ".."}) {
        TTempFolder folder("vx_fileslib_names");
        // One level below the temporary folder, so a file written for "../x" would land beside it,
        // where the last check looks, and still be removed with the folder.
        const std::filesystem::path out = folder.Path() / "out";
        std::filesystem::create_directory(out);
        TFilesLibrary lib(nullptr);
        // A valid item placed before the bad one: the output folder must stay empty, so the names
        // have to be checked before the first file is written.
        AddFile(lib, "first.txt", smStore, "1");
        TxFile* bad = AddFile(lib, "x", smStore, "2");
        bad->SetName(name);
        // The item itself accepts such a name; it is refused only when the library is saved to a
        // folder.
        ASSERT_EQ(bad->Name(), name);
        try {
            lib.SaveToPath(out.string());
            // Records the failure without leaving the test, so the remaining names are still
            // tried.
            ADD_FAILURE() << "no error for " << name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid file name : " + name);
        }
        EXPECT_TRUE(std::filesystem::is_empty(out)) << name;
        EXPECT_FALSE(std::filesystem::exists(folder.Path() / "x")) << name;
    }
}

} // namespace

// An item whose compressed data ends halfway: decoding it raises partway through its save (the save table of
// SettingsTest.cpp).
void SaveTruncatedFilesLibraryItem(const std::string& fileName)
{
    // Defined outside the unnamed namespace so that another source file can call it.
    TFilesLibrary lib(nullptr);
    TxFile* whole = AddFile(lib, "whole", smZipMax, Pattern(5000));
    // The first half keeps the start of the zlib stream intact, so decoding can begin before the
    // data runs out.
    const std::string half = whole->StoredBytes().substr(0, whole->StoredBytes().size() / 2);
    // The payload states the shortened size, so the library reads without error and the failure
    // waits for the save.
    TStringStream stream(LibraryWithResData("smZipMax", Int32(static_cast<int32_t>(half.size())) + half));
    TFilesLibrary read(nullptr);
    ReadComponentFromStream(stream, &read);
    // The exception is not caught here; the caller has to expect it and can then look at what
    // happened to fileName.
    read.GetResByName("a")->SaveToFile(fileName);
}

} // namespace vx
