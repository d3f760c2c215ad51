/*
 * Exercises text and untyped files against real files in a temporary folder. A file object is
 * assigned a name, opened by Reset, Rewrite or Append, used and closed; after that it can be
 * opened again or given another name. Failed file operations leave a code in a shared input/output
 * result, which IOResult returns and clears and InOutCheck turns into an exception. What was
 * written is checked as raw bytes, read without the file classes under test.
 */
#include "rtl/SystemFiles.h"

#include "rtl/System.h"
#include "support/ErrorText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vx {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& file)
{
    // Binary mode keeps CR LF as it is on disk. A missing file gives an empty string, just as an
    // empty one does.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Put(const fs::path& file, const std::string& bytes)
{
    // The stream is a temporary, closed when the statement ends, so the file is complete before
    // the next call opens it.
    std::ofstream(file, std::ios::binary) << bytes;
}

// The input/output result an action leaves, cleared.
int32_t ResultOf(const std::function<void()>& action)
{
    // A code left by an earlier step would otherwise be taken for the action's own.
    SetInOutRes(0);
    action();
    return IOResult();
}

class SystemFiles : public testing::Test {
protected:
    TTempFolder Folder{"vx_system_files"};
    std::string Name(const std::string& leaf) const { return (Folder.Path() / leaf).string(); }
};

TEST_F(SystemFiles, TextWrittenWithCrLfReadsBackLineByLine)
{
    TTextRec f;
    f.Assign(Name("out.txt"));
    f.Rewrite();
    f.Write("ab");
    f.WriteLn("cd");
    f.WriteLn();
    f.Write("");
    f.Close();
    ASSERT_EQ(IOResult(), 0);
    EXPECT_EQ(Bytes(Folder.Path() / "out.txt"), "abcd\r\n\r\n");

    f.Append();
    f.WriteLn("tail");
    f.Close();
    EXPECT_EQ(Bytes(Folder.Path() / "out.txt"), "abcd\r\n\r\ntail\r\n");

    f.Reset();
    EXPECT_EQ(f.Read(), "abcd");
    EXPECT_TRUE(f.Eoln());
    EXPECT_EQ(f.Read(), ""); // Read stops before the line end and leaves it
    f.ReadLn();
    EXPECT_TRUE(f.Eoln());
    EXPECT_FALSE(f.Eof());
    f.ReadLn();
    EXPECT_EQ(f.Read(), "tail");
    f.ReadLn();
    EXPECT_TRUE(f.Eof());
    EXPECT_TRUE(f.Eoln());
    EXPECT_EQ(f.Read(), "");
    f.Close();
    EXPECT_EQ(IOResult(), 0);
}

TEST_F(SystemFiles, EveryLineEndIsReadAndSeekSkipsBlanks)
{
    // CR LF, LF and a lone CR each end one line, but LF CR is two line ends: after "four" comes an
    // empty fifth line, and only then the blanks and x.
    Put(Folder.Path() / "mixed.txt", "one\r\ntwo\nthree\rfour\n\r  \t x\n \t\r\n  ");
    TTextRec f;
    f.Assign(Name("mixed.txt"));
    f.Reset();
    std::vector<std::string> lines;
    for (int i = 0; i < 5; ++i) {
        lines.push_back(f.Read());
        f.ReadLn();
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", ""}));
    EXPECT_FALSE(f.SeekEoln()); // skips the blanks and the tab before x
    EXPECT_EQ(f.Read(), "x");
    f.ReadLn();
    // This line holds a blank and a tab before its CR LF. SeekEoln skips those two and stops at
    // the line end, so Eof is still false; SeekEof goes on across the line end.
    EXPECT_TRUE(f.SeekEoln());
    EXPECT_FALSE(f.Eof());
    EXPECT_TRUE(f.SeekEof()); // line ends and the trailing blanks
    EXPECT_EQ(IOResult(), 0);
}

TEST_F(SystemFiles, FailuresLeaveTheirCodes)
{
    Put(Folder.Path() / "plain", "x");
    fs::create_directory(Folder.Path() / "dir");
    // Three objects in fixed states for the table: in is open for reading, out is open for
    // writing, closed has a name but is not open. The actions hold them by reference and run
    // later, in the loop.
    TTextRec in;
    in.Assign(Name("plain"));
    in.Reset();
    TTextRec out;
    out.Assign(Name("written"));
    out.Rewrite();
    TTextRec closed;
    closed.Assign(Name("plain"));
    const struct {
        const char* What;
        std::function<void()> Action;
        int32_t Code;
    } cases[] = {
        {"reset of a missing file",
         [&] {
             TTextRec t;
             t.Assign(Name("missing"));
             t.Reset();
         },
         2},
        {"append to a missing file",
         [&] {
             TTextRec t;
             t.Assign(Name("missing"));
             t.Append();
         },
         2},
        {"no name",
         [&] {
             TTextRec t;
             t.Reset();
         },
         2},
        {"a file as a folder",
         [&] {
             TTextRec t;
             t.Assign(Name("plain/x"));
             t.Rewrite();
         },
         3},
        {"a folder as a file",
         [&] {
             TTextRec t;
             // 21 is EISDIR on Linux; it keeps its system number, as EIO does in the error table
             // of the next test.
             t.Assign(Name("dir"));
             t.Reset();
         },
         21},
        {"reading a closed file", [&] { closed.Read(); }, 103},
        {"closing a closed file", [&] { closed.Close(); }, 103},
        {"writing a closed file", [&] { closed.Write("x"); }, 103},
        {"reading an output file", [&] { out.Read(); }, 104},
        {"Eof of an output file", [&] { out.Eof(); }, 104},
        {"writing an input file", [&] { in.WriteLn("x"); }, 105},
        {"flushing an input file", [&] { in.Flush(); }, 105},
        {"untyped reset of a missing file",
         [&] {
             TFileRec u;
             u.Assign(Name("missing"));
             u.Reset();
         },
         2},
        {"untyped close of a closed file",
         [&] {
             TFileRec u;
             u.Close();
         },
         103},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResultOf(c.Action), c.Code) << c.What;
    // A failed open leaves the file closed; the open ones still work.
    EXPECT_EQ(in.Read(), "x");
    EXPECT_EQ(IOResult(), 0);
}

TEST_F(SystemFiles, InOutErrorCarriesTheCodeAndItsText)
{
    const std::pair<int32_t, const char*> texts[] = {
        {2, "File not found"},     {3, "Invalid filename"},          {4, "Too many open files"},
        {5, "File access denied"}, {100, "Read beyond end of file"}, {101, "Disk full"},
        {103, "File not open"},    {104, "File not open for input"}, {105, "File not open for output"},
        {21, "I/O error 21"},
    };
    for (const auto& [code, text] : texts) {
        SetInOutRes(code);
        try {
            InOutCheck();
            ADD_FAILURE() << code;
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, code);
            EXPECT_EQ(e.Message(), text);
            EXPECT_STREQ(e.ClassName(), "EInOutError");
        }
        EXPECT_EQ(IOResult(), 0); // taken by the check
    }
    EXPECT_EQ(ErrorOf([] { InOutCheck(); }), "(no error)");
    // System errors can share a code, as EACCES and EPERM share 5; EIO has no counterpart and
    // keeps its own number.
    const std::pair<int, int32_t> codes[] = {{ENOENT, 2}, {ENOTDIR, 3},  {EMFILE, 4}, {EACCES, 5},
                                             {EPERM, 5},  {ENOSPC, 101}, {EIO, EIO}};
    for (const auto& [error, code] : codes)
        EXPECT_EQ(InOutErrorCodeOf(error), code) << error;
}

TEST_F(SystemFiles, NamesAreResolvedWithoutRegardToCaseAndNewFilesGoIntoTheFolderFound)
{
    fs::create_directory(Folder.Path() / "Sub");
    Put(Folder.Path() / "Sub" / "Data.txt", "found\r\n");
    TTextRec f;
    f.Assign(Name("SUB\\data.TXT"));
    f.Reset();
    EXPECT_EQ(f.Read(), "found");
    f.Close();
    // No such file exists yet, so only the folder can be matched: the new file lands in Sub and
    // keeps the spelling New.txt.
    f.Assign(Name("sub\\New.txt"));
    f.Rewrite();
    f.WriteLn("new");
    f.Close();
    ASSERT_EQ(IOResult(), 0);
    EXPECT_EQ(Bytes(Folder.Path() / "Sub" / "New.txt"), "new\r\n");
    EXPECT_EQ(f.Name(), Name("sub\\New.txt")); // the name stays as assigned
}

TEST_F(SystemFiles, ATextFileGoingAwayOpenKeepsWhatWasWritten)
{
    {
        // Neither Close nor Flush is called: the buffer has to be written out when f is destroyed
        // at the end of this block, with no line end added.
        TTextRec f;
        f.Assign(Name("kept.txt"));
        f.Rewrite();
        f.Write("buffered");
    }
    EXPECT_EQ(Bytes(Folder.Path() / "kept.txt"), "buffered");
    EXPECT_EQ(IOResult(), 0);
}

// Whether the process holds that file open with close-on-exec set on every descriptor (false when not open).
bool OpenOnlyCloseOnExec(const fs::path& file)
{
    bool open = false;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // Each entry links a descriptor number to what it has open. One may be gone by the time it
        // is read; with an error argument the call then returns an empty path, which does not
        // match, instead of throwing.
        if (fs::read_symlink(entry.path(), error) != file)
            continue;
        open = true;
        const int descriptor = std::stoi(entry.path().filename().string());
        if ((::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) == 0)
            return false;
    }
    return open;
}

TEST_F(SystemFiles, OpenFilesAreNotInheritedByStartedPrograms)
{
    // The links in /proc hold resolved paths, so a symbolic link on the way to the temporary
    // folder would prevent a match. The folder is resolved and not the file, which does not exist
    // until the next line.
    const fs::path file = fs::canonical(Folder.Path()) / "open.txt";
    Put(file, "x\r\n");
    TTextRec text;
    text.Assign(file.string());
    // Each lambda has a type of its own; the plus turns them into plain function pointers, which
    // gives the list a single element type.
    for (const auto& open : {+[](TTextRec& f) { f.Reset(); }, +[](TTextRec& f) { f.Rewrite(); },
                             +[](TTextRec& f) { f.Append(); }}) {
        open(text);
        EXPECT_TRUE(OpenOnlyCloseOnExec(file));
        text.Close();
    }
    TFileRec data;
    data.Assign(file.string());
    data.Reset(1);
    EXPECT_TRUE(OpenOnlyCloseOnExec(file));
    data.Close();
    EXPECT_EQ(IOResult(), 0);
}

TEST_F(SystemFiles, UntypedFilesOpenWithTheirRecordSize)
{
    TFileRec f;
    f.Assign(Name("data.bin"));
    f.Rewrite();
    // Rewrite opens an untyped file for reading as well as writing, and the record size is 128
    // when none is given.
    EXPECT_EQ(f.Mode(), fmInOut);
    EXPECT_EQ(f.RecSize(), 128);
    f.Close();
    EXPECT_EQ(f.Mode(), fmClosed);
    EXPECT_TRUE(fs::exists(Folder.Path() / "data.bin"));
    Put(Folder.Path() / "data.bin", "keep");
    f.Reset(16);
    EXPECT_EQ(f.RecSize(), 16);
    f.Close();
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(Bytes(Folder.Path() / "data.bin"), "keep"); // Reset does not empty the file
}

} // namespace
} // namespace vx
