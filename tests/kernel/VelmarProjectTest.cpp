// The project container: its image byte for byte, the checked reader, the world operations and their log lines, a
// world whose unreadable parts keep their streams through switches and saves, the project requests, the appended
// image and the safe save.
#include "kernel/VelmarProject.h"

#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "engine/window/NDFullScreenMaker.h"
#include "kernel/KernelMessages.h"
#include "kernel/STEForScene.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/VelmarWorld.h"
#include "kernel/WorldImageFixtures.h"
#include "rtl/Dialogs.h"
#include "rtl/ZLib.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vx {
namespace {

using TBytes = std::vector<uint8_t>;

// Copies the bytes because the offset need not be aligned for an int32_t. There is no bounds
// check: the caller must know that at + 4 is within the image.
int32_t IntAt(const TBytes& bytes, size_t at)
{
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Patches the given bytes in place. The corruption cases work on a by-value copy, so the good
// image they start from stays intact.
void SetIntAt(TBytes& bytes, size_t at, int32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// Reads a Pascal short string: a length byte, then that many characters. At offset 60 of a new
// project the byte is 8 and the text "--None--" follows at 61 to 68.
std::string ShortStringAt(const TBytes& bytes, size_t at)
{
    return std::string(reinterpret_cast<const char*>(bytes.data() + at + 1), bytes[at]);
}

// A file that cannot be opened gives an empty vector and no error, so callers that depend on the
// content check its size or compare it.
TBytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& path, const TBytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies the whole buffer from its start, whatever the stream's current position is after writing.
TBytes StreamBytes(TMemoryStream& stream)
{
    return TBytes(stream.Memory(), stream.Memory() + stream.Size());
}

// A scene object whose stream cannot be written.
class TUnwritableObject : public TGLDummyCube {
    VX_CLASS(TUnwritableObject, TGLDummyCube)
public:
    explicit TUnwritableObject(TComponent* AOwner) : TGLDummyCube(AOwner) {}

protected:
    void DefineProperties(TFiler* filer) override
    {
        TGLDummyCube::DefineProperties(filer);
        // The closing true says there is data to write, so the write callback runs whenever the
        // object is saved and throws in the middle of the world's image. The inherited properties
        // are defined first, so output has already begun by then.
        filer->DefineBinaryProperty(
            "Broken", [](TStream&) {}, [](TStream&) { throw EWriteError("the disk is full"); }, true);
    }
};

class TProjectListener : public TObject {
public:
    // The project's own lines; the world's parts report on their own.
    void Message(TComponent* sender, const std::string& text, int32_t kind)
    {
        // Compared by pointer, so Project has to be set before messages arrive that a test wants
        // to see. Changed has no such filter; it counts every call and keeps the last sender.
        if (sender != Project)
            return;
        Log.push_back(text);
        Kinds.push_back(kind);
    }
    void Changed(TObject* sender)
    {
        ++Changes;
        LastSender = sender;
    }

    std::vector<std::string> Log;
    std::vector<int32_t> Kinds;
    int Changes = 0;
    TObject* LastSender = nullptr;
    TObject* Project = nullptr;
};

class VelmarProjectTest : public ::testing::Test {
protected:
    // The version is set before the project is created, because the tests expect "3.200" as the
    // version that built the live world. The handlers are attached last, so lines logged during
    // creation do not reach the listener.
    void SetUp() override
    {
        savedVersion = vProgramVersion;
        vProgramVersion = "3.200";
        viewer = new TGLStageViewer(&owner);
        // Window timers: the engines of a player without timer threads tick only when a test pumps them.
        project = TVelmarProject::CreateEx(&owner, XPlayerNP, viewer);
        listener.Project = project;
        vOnKernelMessage = MakeMethod<&TProjectListener::Message>(&listener);
        vOnProjectChange = MakeMethod<&TProjectListener::Changed>(&listener);
    }
    // The project goes first, while the handlers still point at a living listener. The handlers,
    // the version and the recorded dialog requests are global, so leaving them would carry this
    // test's state, and a dangling listener, into the next one.
    void TearDown() override
    {
        delete project;
        vOnKernelMessage = {};
        vOnProjectChange = {};
        vProgramVersion = savedVersion;
        HeadlessUserInterface().Clear();
    }

    TWorld* World() const { return project->World()->World(); }
    // Saves the project as it is now, with the live world's unsaved changes, into a stream of its
    // own. Comparing two of these images is how the tests show that a failed operation changed
    // nothing.
    TBytes Image()
    {
        TMemoryStream stream;
        project->SaveToStream(&stream);
        return StreamBytes(stream);
    }
    // The worlds' names, in order, and the one that is live.
    std::vector<std::string> WorldNames()
    {
        std::vector<std::string> names;
        const int32_t live = project->CurrentWorld();
        for (int32_t i = 0; i < project->WorldsCount(); ++i) {
            project->SwitchToWorld(i);
            names.push_back(World()->Information()->WorldName);
        }
        project->SwitchToWorld(live);
        return names;
    }
    // Three worlds named A, B, C, each with a file of its own; B is live.
    void MakeThreeWorlds()
    {
        // A new project already has one world, which becomes A, so only B and C are added.
        // AddNewWorld makes the new world live, and World() is asked again for each name. The
        // file, one byte holding the name's letter, gives each world content of its own to be
        // recognized by.
        for (const char* name : {"A", "B", "C"}) {
            if (std::string(name) != "A")
                project->AddNewWorld();
            World()->Information()->WorldName = name;
            TMemoryStream content;
            content.WriteBuffer(name, 1);
            TxFile* file = World()->FilesLibrary()->Files()->Add();
            file->SetName(std::string(name) + ".txt");
            file->LoadFromStream(content);
        }
        // The middle world is made live so that a current index wrongly reset to 0, or moved to
        // the last world, shows up in the tests.
        project->SwitchToWorld(1);
    }
    // Runs the parser alone on the given bytes. Unlike LoadFromFile it does not clear the project
    // first or set its file name. Empty input skips WriteBuffer, as data() of an empty vector may
    // be null, and leaves an empty image to parse.
    void Parse(const TBytes& bytes, int32_t runOption = 0)
    {
        TMemoryStream* image = project->ImageStream();
        image->Clear();
        if (!bytes.empty())
            image->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        project->ParseProjectImage(runOption);
    }

    std::string savedVersion;
    TProjectListener listener;
    // Declared after the listener and so destroyed before it: whatever the owner still holds goes
    // while the listener exists.
    TComponent owner{nullptr};
    TGLStageViewer* viewer = nullptr;
    TVelmarProject* project = nullptr;
    TTempFolder folder{"velmar_project"};
};

TEST_F(VelmarProjectTest, NewProjectSavedAtOnceHasOneWorldAndEveryFieldAtItsOffset)
{
    // 816 bytes of header, 80 of trailer and one table entry of 12 make 908; nothing is stored for
    // the world yet, so it adds 0.
    EXPECT_EQ(project->GetProjectSize(), 908);
    EXPECT_EQ(project->FileName(), "Untitled");
    const auto path = folder.Path() / "new.vpj";
    project->SaveToFile(path.string());
    EXPECT_EQ(project->FileName(), path.string());
    const TBytes file = ReadFile(path);
    // Has to stop the test here: with a shorter file the subtraction below would wrap around and
    // the reads would leave the buffer.
    ASSERT_GT(file.size(), 896u);
    const size_t trailer = file.size() - 80;

    // Header.
    EXPECT_EQ(file[0], 21);
    // The 21 characters fill bytes 1 to 21 behind the length byte. The field runs on to 51, and
    // the unused part must be zero so that equal projects give equal files.
    EXPECT_EQ(ShortStringAt(file, 0), "Velmarax Project File");
    for (size_t i = 22; i < 52; ++i)
        EXPECT_EQ(file[i], 0) << i;
    EXPECT_EQ(IntAt(file, 52), 31113);
    EXPECT_EQ(IntAt(file, 56), 100);
    // The project description's texts, taken when the image is built.
    EXPECT_EQ(ShortStringAt(file, 60), "--None--");
    // The offsets follow from the fixed string fields, each one byte longer than its capacity: 60
    // + 101 = 161, 161 + 101 = 262, 262 + 256 = 518, 518 + 6 = 524. The version field therefore
    // holds five characters.
    EXPECT_EQ(ShortStringAt(file, 161), "--No Name--");
    EXPECT_EQ(ShortStringAt(file, 262), "--No Description--");
    EXPECT_EQ(ShortStringAt(file, 518), "3.200");
    EXPECT_EQ(IntAt(file, 524), 0);
    EXPECT_EQ(file[528], 1);
    for (size_t i = 529; i < 540; ++i)
        EXPECT_EQ(file[i], 0) << i;
    EXPECT_EQ(IntAt(file, 540), 100009);
    for (size_t i = 544; i < 560; i += 4)
        EXPECT_EQ(IntAt(file, i), 9999) << i;
    for (size_t i = 560; i < 816; ++i)
        EXPECT_EQ(file[i], 0) << i;

    // Trailer.
    EXPECT_EQ(IntAt(file, trailer + 0), 31113);
    EXPECT_EQ(IntAt(file, trailer + 4), 816);
    // The table begins where the worlds end, so both trailer fields hold the same offset. With one
    // world the table ends 20 bytes later: 4 for the count, 4 for the length of the entries and 12
    // for the entry. The full-screen block starts right there.
    const int32_t tablePos = IntAt(file, trailer + 12);
    EXPECT_EQ(IntAt(file, trailer + 8), tablePos);
    EXPECT_EQ(IntAt(file, trailer + 16), tablePos + 8 + 12);
    EXPECT_EQ(IntAt(file, trailer + 20), 100009);
    for (size_t i = 24; i < 64; i += 4)
        EXPECT_EQ(IntAt(file, trailer + i), 9999) << i;
    EXPECT_EQ(IntAt(file, trailer + 64), tablePos + 20);
    EXPECT_EQ(IntAt(file, trailer + 68), 1010);
    EXPECT_EQ(IntAt(file, trailer + 72), 100009);
    EXPECT_EQ(IntAt(file, trailer + 76), static_cast<int32_t>(file.size()));

    // World table, full-screen block, and the one world: a zlib stream of the live world's image.
    EXPECT_EQ(IntAt(file, tablePos), 1);
    // The entries' length in bytes comes after their count, then each entry as world number,
    // position and size. The single world starts directly behind the header at 816 and reaches up
    // to the table.
    EXPECT_EQ(IntAt(file, tablePos + 4), 12);
    EXPECT_EQ(IntAt(file, tablePos + 8), 0);
    EXPECT_EQ(IntAt(file, tablePos + 12), 816);
    EXPECT_EQ(IntAt(file, tablePos + 16), tablePos - 816);
    // The last two bytes are HideTaskBar and StayOnTop, 0x08 for false and 0x09 for true: a new
    // project shows the task bar and stays on top. The block is 5 bytes long, so the trailer
    // follows at tablePos + 25.
    EXPECT_EQ(TBytes(file.begin() + tablePos + 20, file.begin() + tablePos + 25),
              (TBytes{0x03, 0xE9, 0x03, 0x08, 0x09}));
    EXPECT_EQ(static_cast<size_t>(tablePos + 25), trailer);
    EXPECT_EQ(file[816], 0x78) << "a zlib stream";
    const TBytes world = DecompressBuf(file.data() + 816, tablePos - 816);
    ASSERT_GT(world.size(), 880u);
    // The world image has a trailer of its own, found from the end like the project's; its last
    // four bytes repeat the length of the unpacked image.
    EXPECT_EQ(IntAt(world, world.size() - 68), 41114);
    EXPECT_EQ(IntAt(world, world.size() - 4), static_cast<int32_t>(world.size()));
    // The library holds the worlds unpacked. Compression is applied on the way into the project
    // image and does not change the stored items.
    EXPECT_EQ(project->WorldLibrary()->GetResByIndex(0)->StoredBytes(), std::string(world.begin(), world.end()));
}

TEST_F(VelmarProjectTest, SaveLoadSaveGivesTheSameBytesCompressedAndRaw)
{
    MakeThreeWorlds();
    // Twenty characters more than the title field holds, so the cut shows both in the length byte
    // at 60 and in the title read back.
    project->Project()->aTitle = std::string(120, 't');
    project->Project()->Author = "Author";
    project->Project()->Version = 7;
    project->FullScreenStore()->StayOnTop = false;
    project->FullScreenStore()->HideTaskBar = true;
    // Every world once through its image, as the worlds of a project read from a file are.
    EXPECT_EQ(WorldNames(), (std::vector<std::string>{"A", "B", "C"}));
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed);
        project->Project()->Compressed = compressed;
        const auto path = folder.Path() / (compressed ? "packed.vpj" : "raw.vpj");
        project->SaveToFile(path.string());
        const TBytes first = ReadFile(path);
        EXPECT_EQ(first[528], compressed ? 1 : 0);
        EXPECT_EQ(first[60], 100) << "the title cut to 100 characters";
        if (!compressed) {
            // Each world stored byte for byte.
            const int32_t tablePos = IntAt(first, first.size() - 80 + 12);
            ASSERT_EQ(IntAt(first, tablePos), 3);
            for (int32_t i = 0; i < 3; ++i) {
                const std::string item = project->WorldLibrary()->GetResByIndex(i)->StoredBytes();
                // Entry i starts at tablePos + 8 + 12 * i, with the position 4 bytes in and the
                // size 8 bytes in. For the second world these are tablePos + 24 and tablePos + 28.
                const int32_t position = IntAt(first, tablePos + 8 + 12 * i + 4);
                EXPECT_EQ(IntAt(first, tablePos + 8 + 12 * i + 8), static_cast<int32_t>(item.size()));
                EXPECT_EQ(std::string(first.begin() + position, first.begin() + position + item.size()), item);
            }
        }

        // Brings the project down to one world, so that the three found later can only come from
        // the file. The log is emptied after this call, which means the "Project Clear" line
        // expected below was written by the loader itself.
        project->Clear();
        EXPECT_EQ(project->WorldsCount(), 1);
        listener.Log.clear();
        listener.Changes = 0;
        project->LoadFromFile(path.string(), 0);
        EXPECT_EQ(listener.Log,
                  (std::vector<std::string>{"Project Clear", "", "Project Load from file : " + path.string()}));
        // The loader clears, parses and sets the name, yet reports one change for all of it.
        EXPECT_EQ(listener.Changes, 1);
        EXPECT_EQ(listener.LastSender, project);
        EXPECT_EQ(project->FileName(), path.string());
        EXPECT_EQ(project->WorldsCount(), 3);
        EXPECT_EQ(project->CurrentWorld(), 1);
        EXPECT_EQ(World()->Information()->WorldName, "B");
        EXPECT_EQ(project->Project()->aTitle, std::string(100, 't'));
        EXPECT_EQ(project->Project()->Author, "Author");
        EXPECT_EQ(project->Project()->Version, 7);
        EXPECT_EQ(project->Project()->Compressed, compressed);
        EXPECT_FALSE(project->FullScreenStore()->StayOnTop);
        EXPECT_TRUE(project->FullScreenStore()->HideTaskBar);
        EXPECT_EQ(WorldNames(), (std::vector<std::string>{"A", "B", "C"}));
        // Looks into the third world and returns to the second. The return matters: the current
        // world's index is part of the header, and a different one would make the second file
        // differ from the first.
        project->SwitchToWorld(2);
        ASSERT_NE(World()->FilesLibrary()->GetResByName("C.txt"), nullptr);
        project->SwitchToWorld(1);

        const auto again = folder.Path() / "again.vpj";
        project->SaveToFile(again.string());
        const TBytes second = ReadFile(again);
        // The sizes have to match before the loop indexes both vectors. Comparing byte by byte
        // reports the first differing offset where a comparison of the vectors would print both
        // files.
        ASSERT_EQ(second.size(), first.size());
        for (size_t i = 0; i < first.size(); ++i)
            ASSERT_EQ(second[i], first[i]) << "first difference at " << i;
    }
}

// The full-screen block of a new project.
const TBytes kNewProjectBlock{0x03, 0xE9, 0x03, 0x08, 0x09};

// The parts of an image, put together by hand.
struct THandImage {
    TProjectFileHeader header;
    std::vector<TBytes> worlds;
    TBytes block = kNewProjectBlock;
    // Bytes put behind each world's stored bytes, counted in its Size.
    size_t tail = 0;

    // Appends header, worlds, table, full-screen block and trailer in this order and takes every
    // offset from the length of the output so far. Nothing is validated, so a test can put in
    // worlds that are no images at all.
    TBytes Build() const
    {
        TBytes out;
        const auto h = header.ToBytes();
        out.assign(h.begin(), h.end());
        std::vector<TProjectWorldInfoRec> table;
        for (size_t i = 0; i < worlds.size(); ++i) {
            const size_t position = out.size();
            // Each world is compressed on its own, as the reader unpacks them one at a time by
            // their table entries.
            const TBytes stored =
                header.Compressed
                    ? CompressBuf(worlds[i].data(), static_cast<int64_t>(worlds[i].size()), TCompressionLevel::clMax)
                    : worlds[i];
            out.insert(out.end(), stored.begin(), stored.end());
            out.insert(out.end(), tail, 0x5A);
            // The size is measured after the tail was added: a world of 100 stored bytes with a
            // tail of 9 gets 109, and the next world starts right behind it.
            table.push_back(
                {static_cast<int32_t>(i), static_cast<int32_t>(position), static_cast<int32_t>(out.size() - position)});
        }
        TProjectFileTrailer trailer;
        trailer.SetDefaults();
        trailer.WorldsStart = 816;
        trailer.WorldsEnd = trailer.WorldTablePos = static_cast<int32_t>(out.size());
        auto put = [&out](int32_t v) {
            const auto* b = reinterpret_cast<const uint8_t*>(&v);
            out.insert(out.end(), b, b + 4);
        };
        put(static_cast<int32_t>(table.size()));
        // The length of the entries alone, without the two leading integers; three worlds give 36.
        put(static_cast<int32_t>(table.size() * 12));
        for (const auto& e : table) {
            put(e.WorldNumber);
            put(e.Position);
            put(e.Size);
        }
        trailer.WorldTableEnd = trailer.FullScreenStorePos = static_cast<int32_t>(out.size());
        out.insert(out.end(), block.begin(), block.end());
        // The total counts the trailer, whose 80 bytes are not in the output yet when the value is
        // set.
        trailer.TotalLength = static_cast<int32_t>(out.size()) + 80;
        const auto t = trailer.ToBytes();
        out.insert(out.end(), t.begin(), t.end());
        return out;
    }
};

TEST_F(VelmarProjectTest, HandBuiltImagesReadTheirWorldsAndTheBlockOnlyFromFormat100009)
{
    MakeThreeWorlds();
    std::vector<TBytes> worlds;
    // The bytes are copied out before the Clear below, which drops the stored worlds.
    for (int32_t i = 0; i < 3; ++i) {
        const std::string bytes = project->WorldLibrary()->GetResByIndex(i)->StoredBytes();
        worlds.emplace_back(bytes.begin(), bytes.end());
    }
    project->Clear();

    struct Case {
        bool compressed;
        size_t tail;
        int32_t formatVersion;
        bool blockRead;
    } cases[] = {
        {true, 0, 100009, true},
        {true, 9, 100009, true}, // data behind each zlib stream is left alone
        {false, 0, 100009, true},
        {true, 0, 100008, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.compressed) + " " + std::to_string(c.tail) + " " +
                     std::to_string(c.formatVersion));
        THandImage image;
        image.header.SetDefaults();
        image.header.Compressed = c.compressed ? 1 : 0;
        image.header.FormatVersion = c.formatVersion;
        image.header.CurrentWorld = 2;
        image.header.Title = "Hand";
        image.worlds = worlds;
        image.tail = c.tail;
        // Both flags are the opposite of what is set on the project just below, so a block that
        // was read and one that was passed over give different results for each flag.
        image.block = {0x03, 0xE9, 0x03, 0x09, 0x08}; // HideTaskBar True, StayOnTop False
        // An image without the block keeps the settings as they are.
        project->FullScreenStore()->HideTaskBar = false;
        project->FullScreenStore()->StayOnTop = true;
        Parse(image.Build());
        EXPECT_EQ(project->WorldsCount(), 3);
        EXPECT_EQ(project->CurrentWorld(), 2);
        EXPECT_EQ(World()->Information()->WorldName, "C");
        EXPECT_EQ(project->Project()->aTitle, "Hand");
        // The header of the image parsed last stays available in this global, including the older
        // format number.
        EXPECT_EQ(vProjectFileHeader.FormatVersion, c.formatVersion);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(project->WorldLibrary()->GetResByIndex(i)->StoredBytes(),
                      std::string(worlds[i].begin(), worlds[i].end()));
        // With 100009 both settings flip to the block's values. With 100008 the block is in the
        // image all the same, but the settings made above stay.
        EXPECT_EQ(project->FullScreenStore()->HideTaskBar, c.blockRead);
        EXPECT_EQ(project->FullScreenStore()->StayOnTop, !c.blockRead);
    }

    // A table without worlds: the parse takes the image's header and changes nothing else; a loader clears the
    // project first, and the live world stays as it was.
    THandImage empty;
    empty.header.SetDefaults();
    empty.header.Title = "Nothing";
    project->SetFileName("kept.vpj");
    Parse(empty.Build());
    EXPECT_EQ(project->WorldsCount(), 3);
    EXPECT_EQ(project->CurrentWorld(), 2);
    EXPECT_EQ(project->FileName(), "kept.vpj");
    EXPECT_EQ(vProjectFileHeader.Title, "Nothing");
    const auto path = folder.Path() / "empty.vpj";
    WriteFile(path, empty.Build());
    // Through the loader the same image leaves one world at index 0, because the clear has already
    // happened when the table turns out to be empty.
    project->LoadFromFile(path.string(), 0);
    EXPECT_EQ(project->WorldsCount(), 1);
    EXPECT_EQ(project->CurrentWorld(), 0);
    EXPECT_EQ(vProjectFileHeader.Title, "Nothing");
    EXPECT_EQ(World()->Information()->WorldName, "C");
}

TEST_F(VelmarProjectTest, CorruptImagesRaiseAndChangeNothing)
{
    MakeThreeWorlds();
    project->Project()->aTitle = "Kept";
    // A mode other than the default, so that a trailer reset by a failed load would be noticed in
    // the check for 1020 below.
    project->SetModeScreenSaver();
    const TBytes good = Image();
    const auto goodPath = folder.Path() / "good.vpj";
    project->SaveToFile(goodPath.string());
    const size_t trailer = good.size() - 80;
    const int32_t tablePos = IntAt(good, trailer + 12);
    // The first entry lies behind the count and the length. Entry i is at entry0 + 12 * i, its
    // position at + 4 and its size at + 8, which is how the cases below address single worlds.
    const size_t entry0 = static_cast<size_t>(tablePos) + 8;
    // Two kinds of error: the first names the table record at which reading stopped, the second
    // the world. Both count from 1.
    const std::string rec = "Error: Can NOT load Project World info Rec No: ";
    const std::string world = "Error: Can not load world : ";
    HeadlessUserInterface().Clear();

    struct Case {
        const char* name;
        std::function<TBytes(TBytes)> corrupt;
        std::string error;
    } cases[] = {
        {"zero length", [](TBytes) { return TBytes{}; }, rec + "1"},
        {"header and trailer only", [](TBytes b) { return TBytes(b.begin(), b.begin() + 895); }, rec + "1"},
        {"truncated", [](TBytes b) { return TBytes(b.begin(), b.begin() + b.size() / 2); }, rec + "1"},
        {"count 4 with room for 3",
         [&](TBytes b) {
             // The three real records pass and the fourth finds no room, so the error names record
             // 4. The next case, 51, stops at the same record, since the records are gone through
             // one by one.
             SetIntAt(b, tablePos, 4);
             return b;
         },
         rec + "4"},
        {"count 51",
         [&](TBytes b) {
             SetIntAt(b, tablePos, 51);
             return b;
         },
         rec + "4"},
        {"count 1000",
         [&](TBytes b) {
             // A project holds at most 999 worlds, so this count is refused as a whole and the
             // error names record 1, unlike the count of 51.
             SetIntAt(b, tablePos, 1000);
             return b;
         },
         rec + "1"},
        {"count 5000",
         [&](TBytes b) {
             SetIntAt(b, tablePos, 5000);
             return b;
         },
         rec + "1"},
        {"count -1",
         [&](TBytes b) {
             SetIntAt(b, tablePos, -1);
             return b;
         },
         rec + "1"},
        {"table before the worlds",
         [&](TBytes b) {
             // Offset 12 lies inside the header, while the table has to come after the worlds'
             // start at 816.
             SetIntAt(b, trailer + 12, 12);
             return b;
         },
         rec + "1"},
        {"table in the trailer",
         [&](TBytes b) {
             // Four bytes before the trailer there is space for the count but not for the length
             // that follows it.
             SetIntAt(b, trailer + 12, static_cast<int32_t>(trailer) - 4);
             return b;
         },
         rec + "1"},
        {"block outside",
         [&](TBytes b) {
             // The trailer's field at 64 is the position of the full-screen block.
             SetIntAt(b, trailer + 64, -7);
             return b;
         },
         rec + "1"},
        {"block not a block",
         [&](TBytes b) {
             // 8 bytes of count and length and three entries of 12 make 44, so this is the first
             // byte of the full-screen block, which is 0x03 in a good one.
             b[tablePos + 44] = 0x7F;
             return b;
         },
         rec + "1"},
        {"position past the end",
         [&](TBytes b) {
             SetIntAt(b, entry0 + 4, static_cast<int32_t>(b.size()) + 100);
             return b;
         },
         world + "1"},
        {"position inside the header",
         [&](TBytes b) {
             SetIntAt(b, entry0 + 4, 10);
             return b;
         },
         world + "1"},
        {"size over the table",
         [&](TBytes b) {
             // The third entry. Its world ends where the table starts, so one byte more reaches
             // into the table.
             SetIntAt(b, entry0 + 24 + 8, IntAt(b, entry0 + 24 + 8) + 1);
             return b;
         },
         world + "3"},
        {"negative size",
         [&](TBytes b) {
             SetIntAt(b, entry0 + 12 + 8, -1);
             return b;
         },
         world + "2"},
        {"size cutting the zlib stream",
         [&](TBytes b) {
             // A zlib stream ends with a four-byte checksum; without the last three bytes the
             // stream is incomplete even though all the packed data is there.
             SetIntAt(b, entry0 + 8, IntAt(b, entry0 + 8) - 3);
             return b;
         },
         world + "1"},
        {"worlds sharing their bytes",
         [&](TBytes b) {
             // The third entry gets the range of the first. Either range is valid alone, and the
             // error falls on the later of the two.
             SetIntAt(b, entry0 + 24 + 4, IntAt(b, entry0 + 4));
             SetIntAt(b, entry0 + 24 + 8, IntAt(b, entry0 + 8));
             return b;
         },
         world + "3"},
        {"world overlapping the next",
         [&](TBytes b) {
             // The first world still unpacks, as bytes behind a zlib stream are left alone, but it
             // now covers the first byte of the second, which is the one reported.
             SetIntAt(b, entry0 + 8, IntAt(b, entry0 + 8) + 1);
             return b;
         },
         world + "2"},
        {"bad zlib data",
         [&](TBytes b) {
             std::fill(b.begin() + 816, b.begin() + 830, 0xEE);
             return b;
         },
         world + "1"},
        {"current world 3",
         [](TBytes b) {
             // The header's field at 524 is the zero-based current world. Index 3 is one past the
             // last of three and appears as 4 in the message; -1 in the next case appears as 0.
             SetIntAt(b, 524, 3);
             return b;
         },
         world + "4"},
        {"current world -1",
         [](TBytes b) {
             SetIntAt(b, 524, -1);
             return b;
         },
         world + "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TBytes bad = c.corrupt(good);
        listener.Log.clear();
        listener.Changes = 0;
        try {
            // Every case goes through the bare parser and then through the file loader, and both
            // must give the same error.
            Parse(bad);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
        const auto badPath = folder.Path() / "bad.vpj";
        WriteFile(badPath, bad);
        try {
            project->LoadFromFile(badPath.string(), 0);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
        // The loader has to check the image before it clears the project. Done the other way
        // round, a bad file would cost the open project, and the clear would show here as a log
        // line.
        EXPECT_TRUE(listener.Log.empty());
        EXPECT_EQ(listener.Changes, 0);
        EXPECT_EQ(project->FileName(), goodPath.string());
        EXPECT_EQ(vProjectFileHeader.Title, "Kept");
        EXPECT_EQ(project->Trailer().Mode, 1020);
        EXPECT_EQ(project->CurrentWorld(), 1);
        EXPECT_EQ(World()->Information()->WorldName, "B");
        EXPECT_TRUE(HeadlessUserInterface().Requests().empty());
    }
    // Compared once after all cases, so a change left behind by one of them shows up here even if
    // the checks inside the loop do not cover it.
    EXPECT_EQ(Image(), good);

    // A missing file is the open error, and nothing is cleared.
    EXPECT_THROW(project->LoadFromFile((folder.Path() / "missing.vpj").string(), 0), EFOpenError);
    EXPECT_EQ(project->WorldsCount(), 3);
    EXPECT_EQ(Image(), good);
}

// The compressed worlds of a project unpack to at most the limit together: a small entry that asks for more, and
// the world that takes the total past it, raise that world's error and leave the open project as it was.
TEST_F(VelmarProjectTest, CompressedWorldsUnpackWithinTheLimit)
{
    MakeThreeWorlds();
    std::vector<TBytes> worlds;
    size_t total = 0;
    for (int32_t i = 0; i < 3; ++i) {
        const std::string bytes = project->WorldLibrary()->GetResByIndex(i)->StoredBytes();
        worlds.emplace_back(bytes.begin(), bytes.end());
        total += bytes.size();
    }
    const TBytes before = Image();
    THandImage image;
    image.header.SetDefaults();
    image.header.Compressed = 1;
    image.worlds = worlds;

    // The limit is global. The destructor sets it back to 0 on every way out, including the early
    // return of a failed ASSERT, so later tests are not held to this one's limit.
    struct TLimitGuard {
        ~TLimitGuard() { SetProjectWorldImagesLimit(0); }
    } guard;
    struct Case {
        const char* name;
        size_t limit;
        std::vector<TBytes> worlds;
        std::string error;
    } cases[] = {
        // 16 MiB of zeros in a few kilobytes, where 1 MiB is allowed.
        {"a world asking for more",
         total + (1 << 20),
         {worlds[0], TBytes(16 << 20, 0), worlds[2]},
         "Error: Can not load world : 2"},
        {"the total one byte past", total - 1, worlds, "Error: Can not load world : 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetProjectWorldImagesLimit(static_cast<int64_t>(c.limit));
        image.worlds = c.worlds;
        const TBytes bytes = image.Build();
        // The packed image is under 1 MiB, so the error is owed to the unpacked size and not to
        // the size of the input.
        ASSERT_LT(bytes.size(), size_t{1} << 20);
        try {
            Parse(bytes);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
        EXPECT_EQ(Image(), before);
    }
    // A limit equal to the total is enough: the bound is inclusive, and together with the case one
    // byte lower this fixes where it lies.
    SetProjectWorldImagesLimit(static_cast<int64_t>(total));
    image.worlds = worlds;
    Parse(image.Build());
    EXPECT_EQ(project->WorldsCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(project->WorldLibrary()->GetResByIndex(i)->StoredBytes(),
                  std::string(worlds[i].begin(), worlds[i].end()));
}

TEST_F(VelmarProjectTest, WorldOperationsStoreTheLiveWorldAndLogOneBasedNumbers)
{
    World()->Information()->WorldName = "First";
    listener.Log.clear();
    project->AddNewWorld();
    EXPECT_EQ(project->WorldsCount(), 2);
    EXPECT_EQ(project->CurrentWorld(), 1);
    EXPECT_EQ(World()->Information()->WorldName, "") << "the live world cleared for the new one";
    World()->Information()->WorldName = "Second";
    project->SwitchToWorld(0);
    EXPECT_EQ(World()->Information()->WorldName, "First");
    project->SwitchToWorld(0); // the current world again: stored and restored
    EXPECT_EQ(World()->Information()->WorldName, "First");
    project->SwitchToWorld(1);
    EXPECT_EQ(World()->Information()->WorldName, "Second");
    // Deleting a world before the live one moves the live one from index 1 to 0 without a switch:
    // the name stays "Second" and no "Go to" line is logged.
    project->DeleteWorld(0);
    EXPECT_EQ(project->WorldsCount(), 1);
    EXPECT_EQ(project->CurrentWorld(), 0);
    EXPECT_EQ(World()->Information()->WorldName, "Second");
    EXPECT_EQ(listener.Log,
              (std::vector<std::string>{"Add New World Number 2", "-------------------> Go to World Number 1",
                                        "-------------------> Go to World Number 1",
                                        "-------------------> Go to World Number 2", "Delete World Number 1"}));
    // One for the added world, three for the switches, among them the one to the world already
    // current, and one for the deletion.
    EXPECT_EQ(listener.Changes, 5);

    // Out of range, or the last world: nothing happens.
    listener.Log.clear();
    // Index 0 is valid but it is the only world left, and a project keeps at least one. The calls
    // after it use indexes outside the range.
    project->DeleteWorld(0);
    project->DeleteWorld(1);
    project->SwitchToWorld(-1);
    project->SwitchToWorld(1);
    project->StoreWorld(5);
    EXPECT_EQ(project->WorldsCount(), 1);
    EXPECT_EQ(World()->Information()->WorldName, "Second");
    // Fills the library directly with empty items, which logs nothing and leaves the live world
    // alone, to reach the limit of 999 at which AddNewWorld does nothing.
    while (project->WorldsCount() < 999)
        project->WorldLibrary()->Files()->Add();
    project->AddNewWorld();
    EXPECT_EQ(project->WorldsCount(), 999);
    EXPECT_EQ(project->CurrentWorld(), 0);
    EXPECT_TRUE(listener.Log.empty());
    EXPECT_EQ(listener.Changes, 5);
}

TEST_F(VelmarProjectTest, PartsThatCannotBeReadKeepTheirStoredStreamsThroughWorldSwitchesAndSaves)
{
    // World 1 holds the sample with a scene object of a class no library registers and world information that
    // cannot be read; world 2 is an empty one.
    const TBytes source = test::SampleWithUnreadableParts();
    const TBytes scene = test::ElementBytes(source, "TGLStage");
    const TBytes information = test::ElementBytes(source, "TVelmaraxWorldInfo");
    // Makes the second world live before the first one's stored image is replaced. Were the first
    // still live, the next switch would store it over the sample.
    project->AddNewWorld();
    TMemoryStream stored;
    stored.WriteBuffer(source.data(), static_cast<int64_t>(source.size()));
    project->WorldLibrary()->GetResByIndex(0)->LoadFromStream(stored);
    auto storedImage = [&](int32_t index) {
        const std::string bytes = project->WorldLibrary()->GetResByIndex(index)->StoredBytes();
        return TBytes(bytes.begin(), bytes.end());
    };
    // Checks the number of entries and the places of the two elements as well as their bytes,
    // since a kept stream written at another place would change the image's order. A failed ASSERT
    // in here leaves just the lambda, and the test goes on.
    auto expectKept = [&](const TBytes& image, const std::string& when) {
        ASSERT_EQ(test::EntryCount(image), 24) << when;
        EXPECT_EQ(test::EntryOf(image, "TGLStage"), 4) << when;
        EXPECT_EQ(test::ElementBytes(image, "TGLStage"), scene) << when;
        EXPECT_EQ(test::EntryOf(image, "TVelmaraxWorldInfo"), 17) << when;
        EXPECT_EQ(test::ElementBytes(image, "TVelmaraxWorldInfo"), information) << when;
    };

    // The first round reads the sample itself, the second reads the image written by the first.
    // Streams that survived one save but were lost in the next would fail in the second round.
    for (int round = 0; round < 2; ++round) {
        project->SwitchToWorld(0);
        // The scene could not be read and is empty, while the script from the same image was; one
        // bad element does not stop the others.
        EXPECT_EQ(World()->Scene()->Objects()->Count(), 0) << round;
        EXPECT_EQ(project->World()->ScriptEngine()->FirstScript, "begin end.") << round;
        project->SwitchToWorld(1);
        expectKept(storedImage(0), "stored, round " + std::to_string(round));
    }

    // The world saved as a file, and the file read into another world: the rest loads, the two fail again.
    project->SwitchToWorld(0);
    const auto path = folder.Path() / "Kept.VWF";
    project->World()->SaveToFile(path.string());
    const TBytes file = ReadFile(path);
    expectKept(file, "saved");
    TGLStageViewer* otherViewer = new TGLStageViewer(&owner);
    TVelmarWorld* other = TVelmarWorld::CreateEx(&owner, new TProject(&owner, XPlayerNP), otherViewer);
    // This world lies outside the project and has a viewer of its own, so the kept streams can
    // only have reached it through the file.
    other->LoadFromFile(path.string(), kRunNothing);
    EXPECT_EQ(other->ScriptEngine()->FirstScript, "begin end.");
    ASSERT_EQ(other->TimeEventsEngine()->TimeEvents()->Count(), 1);
    EXPECT_EQ(other->World()->WorldNavigationType(), WNTFreeMove);
    EXPECT_EQ(other->World()->Scene()->Objects()->Count(), 0);
    expectKept(test::ImageOf(*other), "saved again");
    delete other;

    // A world added after it starts empty, and its image holds none of the kept streams.
    project->AddNewWorld();
    // Switching away stores the added world as item 2, which can then be inspected. Its stage has
    // to equal that of the other empty world and not the stream kept for the first.
    project->SwitchToWorld(1);
    const TBytes added = storedImage(2);
    ASSERT_EQ(test::EntryCount(added), 24);
    EXPECT_FALSE(test::Contains(added, test::kUnregisteredCubeClass));
    EXPECT_EQ(test::ElementBytes(added, "TGLStage"), test::ElementBytes(storedImage(1), "TGLStage"));
    expectKept(storedImage(0), "after a world was added");
}

// A world whose stored image cannot be restored is never overwritten by another world: a switch to it leaves the
// live and the current world as they were, and a project opened on it shows an empty world whose stores keep the
// world's bytes.
TEST_F(VelmarProjectTest, AWorldThatCannotBeRestoredKeepsItsBytesAndNoOtherWorldTakesItsPlace)
{
    MakeThreeWorlds();
    const TBytes damaged{'n', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    TMemoryStream stored;
    stored.WriteBuffer(damaged.data(), static_cast<int64_t>(damaged.size()));
    // World C is not live at this point, so its stored bytes can be replaced without the live
    // world writing over them.
    project->WorldLibrary()->GetResByIndex(2)->LoadFromStream(stored);
    auto storedBytes = [&](int32_t index) {
        const std::string bytes = project->WorldLibrary()->GetResByIndex(index)->StoredBytes();
        return TBytes(bytes.begin(), bytes.end());
    };
    HeadlessUserInterface().Clear();

    // The switch fails with one message to the user and no exception, and the second world stays
    // current.
    project->SwitchToWorld(2);
    ASSERT_EQ(HeadlessUserInterface().Requests().size(), 1u);
    EXPECT_EQ(HeadlessUserInterface().Requests()[0].Text,
              "Error: Can Not Load World Elements Rec.\r\nLoad World Cancel...");
    EXPECT_EQ(project->CurrentWorld(), 1);
    EXPECT_EQ(World()->Information()->WorldName, "B");
    // Going away and back shows that the second world's stored image is still its own after the
    // failed switch, and item 2 is not touched on the way.
    project->SwitchToWorld(0);
    project->SwitchToWorld(1);
    EXPECT_EQ(project->CurrentWorld(), 1);
    EXPECT_EQ(World()->Information()->WorldName, "B");
    EXPECT_EQ(storedBytes(2), damaged);

    // Opened with the damaged world current: the live world is empty, and saving writes the world as it was stored.
    THandImage image;
    image.header.SetDefaults();
    image.header.CurrentWorld = 1;
    image.worlds = {storedBytes(0), damaged};
    HeadlessUserInterface().Clear();
    Parse(image.Build());
    EXPECT_EQ(HeadlessUserInterface().Requests().size(), 1u);
    EXPECT_EQ(project->CurrentWorld(), 1);
    EXPECT_EQ(World()->Information()->WorldName, "");
    EXPECT_EQ(World()->FilesLibrary()->Files()->Count(), 0);
    // The live world is empty here, and yet the image must carry the damaged bytes. If the empty
    // world were written in their place, opening and saving the project would destroy what was
    // stored.
    const TBytes saved = Image();
    Parse(saved);
    EXPECT_EQ(storedBytes(1), damaged);
    project->SwitchToWorld(0);
    EXPECT_EQ(World()->Information()->WorldName, "A");
    HeadlessUserInterface().Clear();
}

TEST_F(VelmarProjectTest, RequestsOfTheProjectDescription)
{
    MakeThreeWorlds();
    // The outputs start with values no request is expected to give, so an unknown request such as
    // 999 can be seen to leave both as they were.
    auto ask = [](int32_t conn, int32_t in = -1) {
        int32_t outInt = -77;
        std::string outStr = "untouched";
        vOnWorldConnectToProject(nullptr, conn, in, outInt, outStr);
        return std::pair(outInt, outStr);
    };
    EXPECT_EQ(ask(200).first, 1);
    EXPECT_EQ(ask(201).first, 3);
    // Request 100 takes a zero-based index. From world 2, 101 goes to the first world, 102 to the
    // last and 104 one back; index 3 further down is out of range and is ignored.
    ask(100, 2);
    EXPECT_EQ(project->CurrentWorld(), 2);
    ask(101);
    EXPECT_EQ(project->CurrentWorld(), 0);
    ask(102);
    EXPECT_EQ(project->CurrentWorld(), 2);
    ask(103); // past the last world: ignored
    EXPECT_EQ(project->CurrentWorld(), 2);
    ask(104);
    EXPECT_EQ(project->CurrentWorld(), 1);
    ask(100, 3);
    EXPECT_EQ(project->CurrentWorld(), 1);
    EXPECT_EQ(World()->Information()->WorldName, "B");
    // Through the project description, as scripts ask.
    project->Project()->GotoNextWorld();
    EXPECT_EQ(project->CurrentWorld(), 2);
    EXPECT_EQ(project->Project()->WorldsCount(), 3);

    EXPECT_EQ(ask(203).second, "3.200");
    vProgramVersion = "4.5678";
    EXPECT_EQ(ask(203).second, "3.200") << "the version that built the live world";
    // Building the image puts the new program version into the header, where the five-character
    // field cuts "4.5678" to "4.567".
    project->BuildProjectImage();
    EXPECT_EQ(ask(301).second, "4.567");
    EXPECT_EQ(ask(302).second, std::to_string(Round(project->GetProjectSize() / 1024.0)) + " KBytes");
    EXPECT_EQ(ask(999), std::pair(-77, std::string("untouched")));

    // The current world's stored size in KBytes, halves to even.
    for (const auto& [bytes, text] : std::vector<std::pair<int, std::string>>{
             {1536, "2 KBytes"}, {2560, "2 KBytes"}, {3584, "4 KBytes"}, {1535, "1 KBytes"}, {0, "0 KBytes"}}) {
        TMemoryStream content;
        content.SetSize(bytes);
        project->WorldLibrary()->GetResByIndex(project->CurrentWorld())->LoadFromStream(content);
        EXPECT_EQ(ask(204).second, text) << bytes;
    }
    // The stored bytes, 12 for each of the three table entries, and 816 + 80 for header and
    // trailer.
    EXPECT_EQ(project->GetProjectSize(), project->WorldLibrary()->Size() + 3 * 12 + 896);
}

TEST_F(VelmarProjectTest, ModeStaysInTheTrailerUntilTheNextModeCall)
{
    const auto path = folder.Path() / "saver.vpj";
    project->SetModeScreenSaver();
    project->SaveToFile(path.string());
    TBytes file = ReadFile(path);
    EXPECT_EQ(IntAt(file, file.size() - 80 + 68), 1020);
    // The loader clears the project, and a clear sets the mode back to 1010 as the end of this
    // test shows, so the 1020 found afterwards was taken from the file's trailer.
    project->LoadFromFile(path.string(), 0);
    EXPECT_EQ(project->Trailer().Mode, 1020);
    project->SetModeExecutable();
    EXPECT_EQ(IntAt(Image(), Image().size() - 80 + 68), 1010);
    project->SetModePresentation();
    const TBytes presentation = Image();
    EXPECT_EQ(IntAt(presentation, presentation.size() - 80 + 68), 1030);
    project->Clear();
    const TBytes cleared = Image();
    EXPECT_EQ(IntAt(cleared, cleared.size() - 80 + 68), 1010);
}

TEST_F(VelmarProjectTest, ImageAppendedToOtherBytesIsFoundByItsTrailer)
{
    MakeThreeWorlds();
    WorldNames(); // every world once through its image
    TMemoryStream executable;
    // A pattern that differs from byte to byte, so that an overwritten or shifted prefix shows: it
    // starts 3, 10, 17 and wraps after 255 at index 36 to 6.
    TBytes player(1000);
    for (size_t i = 0; i < player.size(); ++i)
        player[i] = static_cast<uint8_t>(i * 7 + 3);
    executable.WriteBuffer(player.data(), 1000);
    project->SetModeExecutable();
    project->SaveToStream(&executable);
    const TBytes all = StreamBytes(executable);
    EXPECT_EQ(TBytes(all.begin(), all.begin() + 1000), player);
    // The image's last four bytes are its own length. Subtracted from the length of the whole,
    // they give the image's start, here 1000, without knowing anything about the bytes in front.
    const int32_t total = IntAt(all, all.size() - 4);
    EXPECT_EQ(IntAt(all, all.size() - 80), 31113);
    ASSERT_EQ(all.size() - static_cast<size_t>(total), 1000u);
    const TBytes image(all.begin() + 1000, all.end());
    EXPECT_EQ(IntAt(image, image.size() - 80 + 4), 816) << "offsets count from the image's start";

    project->Clear();
    Parse(image);
    EXPECT_EQ(project->WorldsCount(), 3);
    EXPECT_EQ(WorldNames(), (std::vector<std::string>{"A", "B", "C"}));
    // The image was built in mode 1010, the mode the cleared project has too, and its worlds had
    // all been through their images once, so nothing is left that could differ.
    EXPECT_EQ(Image(), image);
}

TEST_F(VelmarProjectTest, FailingWorldWriteRaisesAndKeepsThePreviousFile)
{
    const auto path = folder.Path() / "kept.vpj";
    World()->Information()->WorldName = "Before";
    project->SaveToFile(path.string());
    const TBytes before = ReadFile(path);

    // Taken after the successful save, so this is the world's image with the name "Before".
    const std::string stored = project->WorldLibrary()->GetResByIndex(0)->StoredBytes();
    World()->Information()->WorldName = "After";
    auto* broken = new TUnwritableObject(World()->Scene());
    broken->SetName("Broken1");
    // The object must be a child of the scene's root for the writer to reach it; owning it alone
    // would not bring it into the stream.
    World()->Scene()->Objects()->AddChild(broken);
    // One name has no file yet and the other is that of the saved project: the first must not come
    // into being, the second must keep its content.
    for (const char* name : {"other.vpj", "kept.vpj"}) {
        try {
            project->SaveToFile((folder.Path() / name).string());
            ADD_FAILURE() << "saved " << name;
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find("the disk is full"), std::string::npos) << e.Message();
        }
    }
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(project->FileName(), path.string());
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "other.vpj"));
    // The single entry is kept.vpj, so whatever a save writes on its way has to be removed when it
    // fails.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1) << "no temporary file left";
    TMemoryStream stream;
    EXPECT_THROW(project->SaveToStream(&stream), Exception);
    // The image is built completely before anything goes to the target, so a failure leaves the
    // caller's stream empty.
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(project->ImageStream()->Size(), 0) << "no half-built image";
    EXPECT_EQ(project->WorldLibrary()->GetResByIndex(0)->StoredBytes(), stored) << "the last good image kept";
}

TEST_F(VelmarProjectTest, GoToNextWorldFromInsideATickSwitchesWhileEventsFollowIt)
{
    World()->Information()->WorldName = "From";
    project->AddNewWorld();
    World()->Information()->WorldName = "To";
    TTimeEventsEngine* engine = project->World()->TimeEventsEngine();
    // Events of the second world that the tick reaches after the switch; not due yet.
    for (int i = 0; i < 3; ++i) {
        // These three would lead back to the first world if they ran. Their start of 50 lies after
        // the tick at 0.0 below.
        auto* later = new TTESceneGoToFirstWorld(engine->TimeEvents());
        later->StartTime = 50;
    }
    project->SwitchToWorld(0);
    for (int i = 0; i < 3; ++i)
        new TTESceneGoToNextWorld(engine->TimeEvents());
    // The switch has just read these events from the world's image, and they need to know their
    // engine before the tick lets them act on it.
    for (int32_t i = 0; i < engine->TimeEvents()->Count(); ++i)
        engine->TimeEvents()->GetItem(i)->Engine = engine;
    listener.Log.clear();
    // The first due event switches the world in the middle of the loop, which replaces the very
    // list being processed. The loop has to carry on with the new world's events and must not
    // touch the two that were still waiting in the old one.
    engine->ProcessEvents(0.0);
    EXPECT_EQ(project->CurrentWorld(), 1);
    EXPECT_EQ(World()->Information()->WorldName, "To");
    // The list now holds the second world's three events, none of them due, so the count of 3 and
    // the single "Go to" line together show one switch.
    EXPECT_EQ(engine->TimeEvents()->Count(), 3);
    int switches = 0;
    for (const std::string& line : listener.Log)
        switches += line.rfind("-------------------> Go to World Number", 0) == 0;
    EXPECT_EQ(switches, 1);
}

TEST(VelmarProjectFiles, ProjectFileFormatByExtension)
{
    // The comparison ignores case and looks at the last extension: "a.vpj.bak" ends in another
    // one, and "vpj" without a dot has none.
    for (const auto& [name, expected] : std::vector<std::pair<std::string, bool>>{{"a.VPJ", true},
                                                                                  {"a.vpj", true},
                                                                                  {"/x/y.Vpj", true},
                                                                                  {"a.vpj.bak", false},
                                                                                  {"vpj", false},
                                                                                  {"a.vwf", false}})
        EXPECT_EQ(IsProjectFileFormat(name), expected) << name;
}

} // namespace
} // namespace vx
