/*
 * Checks saves that put a file in place only once its content is complete. A table of savers feeds
 * two shared parameterized suites, while the single tests here cover links, folders, permissions
 * and names already taken. Those tests work inside a TSaveFolder of their own and compare the list
 * of names as well as the content, so a leftover temporary file shows up as an extra name.
 * Expected failures are told apart by exception type and, where the system's reason matters, by
 * the exact message.
 */
#include "rtl/ClassesStreams.h"
#include "rtl/ClassesStrings.h"
#include "rtl/IniFiles.h"
#include "rtl/SysUtils.h"
#include "support/SafeSaveCases.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vx {
namespace {

using test::SafeSave;
using test::SafeSaveRaisingWriter;
using test::TSaveEntry;
using test::TSaveFolder;

// Lines whose reading fails at one index, as a list backed by something outside may.
class TUnreadableLines : public TStrings {
public:
    // Index 0 is served before index 1 raises, so a saver that goes through the lines in order
    // already has one in hand when the failure comes.
    std::string Get(int index) const override
    {
        if (index == 1)
            throw EStringListError("line 1 cannot be read");
        return "line";
    }
    int GetCount() const override { return 3; }
    // Edits do nothing: what the list holds is fixed by Get and GetCount.
    void Insert(int, const std::string&) override {}
    void Delete(int) override {}
    void Clear() override {}
};

void WriteText(TStream& stream, const std::string& text)
{
    // The length comes from the string, not from a terminator, so zero bytes inside the text are
    // written too.
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// A row holds a name, a save that succeeds, the exact bytes it must leave and, for the first two
// rows, a save that fails midway with the class name and message of its exception.
const std::vector<TSaveEntry> SaveEntries = {
    {"SaveFileSafely",
     [](const std::string& fileName) {
         SaveFileSafely(fileName, [](TStream& stream) { WriteText(stream, "direct"); });
     },
     "direct",
     [](const std::string& fileName) {
         SaveFileSafely(fileName, [](TStream& stream) {
             // "dir" is a true prefix of "direct", so a half-written file could be mistaken
             // neither for the whole content nor for no file.
             WriteText(stream, "dir");
             throw EConvertError("the rest cannot be converted");
         });
     },
     "EConvertError", "the rest cannot be converted"},
    {"TStringsSaveToFile",
     [](const std::string& fileName) {
         TStringList lines;
         lines.Add("first");
         lines.Add("second");
         lines.SaveToFile(fileName);
     },
     "first\r\nsecond\r\n", [](const std::string& fileName) { TUnreadableLines().SaveToFile(fileName); },
     "EStringListError", "line 1 cannot be read"},
    {"TMemoryStreamSaveToFile",
     [](const std::string& fileName) {
         TMemoryStream memory;
         // The length is spelled out, here and in the expected string, because the second byte is
         // zero: taken as a C string the content would end after "a".
         memory.WriteBuffer("a\0b\xFF", 4);
         memory.SaveToFile(fileName);
     },
     std::string("a\0b\xFF", 4)},
    {"TMemIniFileUpdateFile",
     [](const std::string& fileName) {
         TMemIniFile ini(fileName);
         ini.WriteString("S", "K", "V");
         // UpdateFile is the step that saves; the TIniFile row below has no such call after
         // WriteString and must leave the same bytes.
         ini.UpdateFile();
     },
     "[S]\r\nK=V\r\n\r\n"},
    {"TIniFileWriteString", [](const std::string& fileName) { TIniFile(fileName).WriteString("S", "K", "V"); },
     "[S]\r\nK=V\r\n\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Rtl, SafeSave, testing::ValuesIn(SaveEntries), test::SaveEntryName);
// Three of the five rows give no failing save, so this suite takes the table through
// WithRaisingWriter instead of as it stands.
INSTANTIATE_TEST_SUITE_P(Rtl, SafeSaveRaisingWriter, testing::ValuesIn(test::WithRaisingWriter(SaveEntries)),
                         test::SaveEntryName);

TEST(SaveFileSafely, FollowsASymbolicLinkAndShowsTheWriterTheNameItWasGiven)
{
    TSaveFolder folder("symlink");
    folder.Store("real.txt", "old");
    // The link's target is relative and is resolved from the link's own folder, not from the
    // working directory.
    std::filesystem::create_symlink("real.txt", folder.Folder() / "link.txt");
    const std::string link = folder.PathOf("link.txt");
    std::string seen;
    SaveFileSafely(link, [&seen](TStream& stream) {
        // The pointer form of the cast gives null instead of raising, so another kind of stream
        // shows up as a readable mismatch below.
        auto* file = dynamic_cast<TFileStream*>(&stream);
        seen = file != nullptr ? file->FileName() : "not a file stream";
        WriteText(stream, "new");
    });
    EXPECT_EQ(seen, link);
    // is_symlink looks at the link itself. A rename onto the link's name would leave a plain file
    // here and "old" in real.txt.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(folder.Content("real.txt"), "new");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link.txt", "real.txt"}));
}

TEST(SaveFileSafely, AFolderInTheWayFailsTheRenameAndLeavesNoTemporaryFile)
{
    TSaveFolder folder("folder-in-the-way");
    std::filesystem::create_directory(folder.Folder() / "target.dat");
    // The file inside proves later that the folder was neither emptied nor replaced.
    folder.Store("target.dat/inside", "kept");
    const std::string target = folder.PathOf("target.dat");
    bool wrote = false;
    try {
        SaveFileSafely(target, [&wrote](TStream& stream) {
            WriteText(stream, "content");
            wrote = true;
        });
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + target + "\". Is a directory");
    }
    // The flag is set after the write, so it shows that the save failed when putting the finished
    // file in place, not in a check made beforehand.
    EXPECT_TRUE(wrote);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"target.dat"});
    EXPECT_EQ(folder.Content("target.dat/inside"), "kept");
}

// A read-only file in a folder open to all could be replaced by a rename; the save refuses it as an open for
// writing would. Run in a child process that, when started by root, becomes an unprivileged user first.
TEST(SaveFileSafely, AFileTheUserMayNotWriteIsRefused)
{
    TSaveFolder folder("read-only");
    // The child may run as another user, who needs write access to the folder. Without it the save
    // could be refused on the folder's account, with the same message, and prove nothing about the
    // file.
    std::filesystem::permissions(folder.Folder(), std::filesystem::perms::all);
    folder.Store("target.dat", "protected");
    std::filesystem::permissions(folder.PathOf("target.dat"), std::filesystem::perms::owner_read |
                                                                  std::filesystem::perms::group_read |
                                                                  std::filesystem::perms::others_read);
    const std::string target = folder.PathOf("target.dat");
    // The exit status tells the parent what happened: 0 for the expected refusal with the folder
    // unchanged, 1 for no error, 2 for a wrong message or a changed folder, 3 when root's rights
    // could not be dropped. _Exit runs no destructors, so the child never destroys its copy of
    // folder.
    const auto attempt = [&] {
        constexpr uid_t nobody = 65534;
        // The group goes first: once setuid has given up root, setgid would no longer be allowed.
        if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            std::_Exit(3);
        try {
            SaveFileSafely(target, [](TStream& stream) { WriteText(stream, "replaced"); });
        } catch (const EFCreateError& e) {
            const bool expected = e.Message() == "Cannot create file \"" + target + "\". Permission denied";
            std::_Exit(expected && folder.Content("target.dat") == "protected" && folder.Names().size() == 1 ? 0 : 2);
        }
        std::_Exit(1);
    };
    EXPECT_EXIT(attempt(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(folder.Content("target.dat"), "protected");
}

// A save that must not replace: a whole new file with the bits asked for; a name already taken, by a file, a link
// that leads nowhere or a folder, is refused before anything is written; a file made under the name while the
// content was being written stays as it was; a writer's failure leaves nothing.
TEST(SaveNewFileSafely, MakesAWholeNewFileAndNeverReplacesOne)
{
    TSaveFolder folder("new-file");
    const std::string target = folder.PathOf("new.dat");
    const std::string exists = "Cannot create file \"" + target + "\". " + std::strerror(EEXIST);
    SaveNewFileSafely(
        target, [](TStream& stream) { WriteText(stream, "new"); }, 0640);
    EXPECT_EQ(folder.Content("new.dat"), "new");
    struct stat made {};
    ASSERT_EQ(::stat(target.c_str(), &made), 0);
    // The mask drops the file type, which st_mode holds along with the permission bits.
    EXPECT_EQ(made.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"new.dat"});

    struct TInTheWay {
        const char* Name;
        std::function<void()> Make;
    };
    const TInTheWay inTheWay[] = {
        {"a file", [&] { folder.Store("new.dat", "old"); }},
        {"a link to nothing", [&] { std::filesystem::create_symlink("nowhere", target); }},
        {"a folder", [&] { std::filesystem::create_directory(target); }},
    };
    for (const TInTheWay& c : inTheWay) {
        SCOPED_TRACE(c.Name);
        // Frees the name for the next case. For a link this removes the link itself, not what it
        // points to.
        std::filesystem::remove_all(target);
        c.Make();
        // symlink_status does not follow links; status would report the dangling link as not
        // found.
        const auto before = std::filesystem::symlink_status(target).type();
        bool wrote = false;
        try {
            SaveNewFileSafely(
                target, [&](TStream&) { wrote = true; }, 0644);
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), exists);
        }
        EXPECT_FALSE(wrote);
        EXPECT_EQ(std::filesystem::symlink_status(target).type(), before);
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"new.dat"});
    }
    // The folder case runs last, so its folder must still be there after the loop.
    EXPECT_TRUE(std::filesystem::is_directory(target));

    std::filesystem::remove_all(target);
    try {
        SaveNewFileSafely(
            target,
            [&](TStream& stream) {
                WriteText(stream, "copy");
                // The name was free when the save began and is taken only now, so a check at the
                // start cannot catch it. Putting the file in place must itself refuse an existing
                // name, which a plain rename would replace.
                folder.Store("new.dat", "made meanwhile");
            },
            0644);
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), exists);
    }
    EXPECT_EQ(folder.Content("new.dat"), "made meanwhile");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"new.dat"});

    std::filesystem::remove_all(target);
    EXPECT_THROW(SaveNewFileSafely(
                     target,
                     [](TStream& stream) {
                         WriteText(stream, "half");
                         throw EConvertError("the rest cannot be converted");
                     },
                     0644),
                 EConvertError);
    // The name was free beforehand, so an empty folder rules out both a partial new.dat and a
    // temporary file.
    EXPECT_TRUE(folder.Names().empty());
}

} // namespace
} // namespace vx
