/*
 * Drives memory, string, file and compression streams through the calls they share and checks
 * position, size and bytes after the steps. A stream's position is moved by reads, writes and
 * seeks alike, so the expected numbers depend on the order of the calls before them. File tests
 * let go of the stream and then read the result with a plain ifstream, which keeps the check
 * independent of the code under test.
 */
#include "rtl/ClassesStreams.h"
#include "rtl/ZLib.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vx {
namespace {

std::string TempPath(const std::string& name)
{
    // The process id keeps runs going on at the same time apart. No folder is created, so a name
    // such as "missing/none.bin" leads into a folder that does not exist.
    return (std::filesystem::temp_directory_path() / ("vx_streams_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

std::string FileContent(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MemoryStream, WritePastEndZeroFillsTheGapAndSeekOriginsCount)
{
    TMemoryStream s;
    s.WriteBuffer("ab", 2);
    // From position 2 the seek reaches 5. The one-byte write there makes the size 6, and bytes 2
    // to 4 are the gap that must read as zeros.
    EXPECT_EQ(s.Seek(3, soFromCurrent), 5);
    s.WriteBuffer("z", 1);
    ASSERT_EQ(s.Size(), 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 6), std::string("ab\0\0\0z", 6));
    EXPECT_EQ(s.Seek(-2, soFromEnd), 4);
    EXPECT_EQ(s.Seek(1, soFromBeginning), 1);
    char c = 0;
    EXPECT_EQ(s.Read(&c, 1), 1);
    EXPECT_EQ(c, 'b');
    // The read left the position at 2; cutting the size to 1 pulls it back to the new end, where
    // nothing is left to read.
    s.SetSize(1);
    EXPECT_EQ(s.Position(), 1);
    EXPECT_EQ(s.Read(&c, 1), 0);
}

// Room a shrunk stream keeps is not content: growing it again, by size or by a write past the end, shows zeros.
TEST(MemoryStream, GrowingAfterAShrinkShowsZerosNotTheOldBytes)
{
    TMemoryStream s;
    s.WriteBuffer("xxxxxxxxxx", 10);
    // Of ten x's two stay. SetSize(4) uncovers bytes 2 and 3, and the write at 6 uncovers 4 and 5;
    // these four must be zero, with "z" last at size 7.
    s.SetSize(2);
    s.SetSize(4);
    s.Seek(6, soBeginning);
    s.WriteBuffer("z", 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 7), std::string("xx\0\0\0\0z", 7));
    s.Clear();
    s.Seek(3, soBeginning);
    s.WriteBuffer("q", 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 4), std::string("\0\0\0q", 4));
}

TEST(MemoryStream, ReadIsPartialAndReadBufferRaisesPastTheEnd)
{
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    s.SetPosition(1);
    char buf[8] = {};
    // Eight bytes are asked for at position 1 of 3, so Read hands over the two that remain and
    // reports the count.
    EXPECT_EQ(s.Read(buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "bc");
    s.SetPosition(2);
    try {
        s.ReadBuffer(buf, 2);
        FAIL() << "ReadBuffer past the end must raise";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }
    // A negative position is accepted when set; it shows only in Read and Write, which then move
    // nothing and return 0.
    s.SetPosition(-1);
    EXPECT_EQ(s.Read(buf, 1), 0);
    EXPECT_EQ(s.Write(buf, 1), 0);
}

// Offsets from stored files may be anything: a sum beyond the 64-bit range wraps to a position that reads and
// writes nothing.
TEST(MemoryStream, SeekBeyondTheInt64RangeWraps)
{
    TMemoryStream memory;
    TStringStream text("abc");
    for (TStream* s : {static_cast<TStream*>(&memory), static_cast<TStream*>(&text)}) {
        s->SetPosition(INT64_MAX);
        // INT64_MAX twice is 2^64 - 2, which wraps to -2.
        EXPECT_EQ(s->Seek(INT64_MAX, soFromCurrent), -2);
        EXPECT_EQ(s->Seek(INT64_MIN, soFromEnd), INT64_MIN + s->Size());
        // The seek before left the position at INT64_MIN plus the size. Adding INT64_MIN again
        // gives the size minus 2^64, which wraps to the size: 0 for the memory stream, 3 for the
        // text.
        EXPECT_EQ(s->Seek(INT64_MIN, soFromCurrent), s->Size());
        char c = 0;
        s->SetPosition(-2);
        EXPECT_EQ(s->Read(&c, 1), 0);
        EXPECT_THROW(s->WriteBuffer("x", 1), EWriteError);
    }
}

TEST(Stream, CopyFromWithZeroCopiesTheWholeSourceFromItsStart)
{
    TStringStream source(std::string(100000, 'x') + "end");
    source.SetPosition(50);
    TMemoryStream dest;
    // A count of 0 means the whole source, so the position of 50 is ignored: 100000 x's and the 3
    // bytes of "end" make 100003.
    EXPECT_EQ(dest.CopyFrom(source, 0), 100003);
    EXPECT_EQ(dest.Size(), 100003);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dest.Memory()) + 100000, 3), "end");

    source.SetPosition(100000);
    TStringStream partial;
    EXPECT_EQ(partial.CopyFrom(source, 2), 2);
    EXPECT_EQ(partial.DataString(), "en");
    // The copy before left the source at 100002, with one byte to go, so a count of 5 cannot be
    // met and raises instead of copying less.
    EXPECT_THROW(partial.CopyFrom(source, 5), EReadError);
}

TEST(StringStream, DataStringReadStringAndOverwrite)
{
    TStringStream s("hello");
    EXPECT_EQ(s.ReadString(2), "he");
    // Writing starts at 2, where ReadString stopped: three bytes replace "llo" and the fourth
    // extends the text. The position is then at the end, so the next read is empty.
    s.WriteString("LLO!");
    EXPECT_EQ(s.DataString(), "heLLO!");
    EXPECT_EQ(s.ReadString(10), "");
    s.SetPosition(4);
    EXPECT_EQ(s.ReadString(10), "O!");
}

TEST(FileStream, CreateTruncatesAndOpenModesRestrictAccess)
{
    std::string path = TempPath("modes.bin");
    {
        TFileStream f(path, fmCreate);
        f.WriteBuffer("0123456789", 10);
        EXPECT_EQ(f.Size(), 10);
    }
    {
        TFileStream f(path, fmOpenReadWrite | fmShareDenyNone);
        // Opening for read and write keeps the ten bytes, so this seek lands on 7 and the four
        // bytes written there make the size 11. SetSize(4) then has to pull the position back from
        // 11.
        f.Seek(-3, soFromEnd);
        f.WriteBuffer("XYZW", 4);
        EXPECT_EQ(f.Size(), 11);
        f.SetSize(4);
        EXPECT_EQ(f.Position(), 4);
    }
    EXPECT_EQ(FileContent(path), "0123");
    {
        TFileStream f(path, fmOpenRead | fmShareExclusive);
        char buf[8];
        EXPECT_EQ(f.Read(buf, 8), 4);
        EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
    }
    {
        TFileStream f(path, fmCreate);
        EXPECT_EQ(f.Size(), 0);
    }
    std::filesystem::remove(path);
}

TEST(FileStream, FailuresCarryTheNameAndTheSystemReason)
{
    std::string missing = TempPath("missing/none.bin");
    try {
        TFileStream f(missing, fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
    }
    std::string folder = std::filesystem::temp_directory_path().string();
    try {
        // On POSIX a folder can be opened for reading, and the error normally comes at the first
        // read. The stream has to report it on construction.
        TFileStream f(folder, fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + folder + "\". Is a directory");
    }
    try {
        TFileStream f(missing, fmCreate);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + missing + "\". No such file or directory");
    }
}

// A close that fails (here because the descriptor went behind the stream's back) raises from Close and is
// reported on stderr by the destructor, which cannot raise.
TEST(FileStream, CloseRaisesAFailureThatTheDestructorOnlyReports)
{
    std::string path = TempPath("close.bin");
    {
        TFileStream f(path, fmCreate);
        f.WriteBuffer("abc", 3);
        f.Close();
        EXPECT_THROW(f.WriteBuffer("d", 1), EWriteError);
        // Closing a second time does nothing and must not raise.
        f.Close();
    }
    EXPECT_EQ(FileContent(path), "abc");
    {
        TFileStream f(path, fmOpenRead);
        ::close(f.Handle());
        // Close follows the outside close at once: had another file been opened in between, it
        // could have got the same descriptor number, and Close would have closed that one.
        try {
            f.Close();
            FAIL() << "no error";
        } catch (const EWriteError& e) {
            EXPECT_EQ(e.Message(), "Cannot close file \"" + path + "\". Bad file descriptor");
        }
    }
    // Capturing starts before the stream's scope, because the message is written when the
    // destructor runs at its closing brace.
    testing::internal::CaptureStderr();
    {
        TFileStream f(path, fmOpenRead);
        ::close(f.Handle());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Closing file \"" + path + "\" failed: Bad file descriptor\n");
    std::filesystem::remove(path);
}

TEST(MemoryStream, LoadAndSaveThroughFilesAndStreams)
{
    std::string path = TempPath("memory.bin");
    TMemoryStream m;
    m.WriteBuffer(std::string("a\0b", 3).data(), 3);
    m.SaveToFile(path);
    EXPECT_EQ(FileContent(path), std::string("a\0b", 3));

    TMemoryStream loaded;
    // The old content is longer than the file, so a load that only wrote over it would leave a
    // size of 11 instead of 3.
    loaded.WriteBuffer("old content", 11);
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.Size(), 3);
    EXPECT_EQ(loaded.Position(), 0);

    // A stream that cannot tell its size is read whole all the same, across many blocks.
    std::string big;
    // The pattern repeats every 23 bytes, which shares no factor with a power of two, so a block
    // of such a size that was lost or swapped would show in the comparison.
    for (int i = 0; i < 200000; ++i)
        big += static_cast<char>('a' + i % 23);
    TMemoryStream packed;
    {
        TCompressionStream zip(TCompressionLevel::clDefault, packed);
        zip.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
        zip.Finish();
    }
    // Writing left packed at its end; without the rewind the decompressor would find no data.
    packed.SetPosition(0);
    TDecompressionStream unzip(packed);
    loaded.LoadFromStream(unzip);
    ASSERT_EQ(loaded.Size(), static_cast<int64_t>(big.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded.Memory()), big.size()), big);
    // A file of many blocks is read at its size.
    {
        TFileStream file(path, fmCreate);
        file.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
    }
    loaded.LoadFromFile(path);
    ASSERT_EQ(loaded.Size(), static_cast<int64_t>(big.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded.Memory()), big.size()), big);

    TStringStream source("xyz");
    source.SetPosition(2);
    // The source stands at 2, yet all of "xyz" is loaded: LoadFromStream starts from the beginning
    // of its source.
    loaded.LoadFromStream(source);
    TStringStream out("-");
    // A new string stream stands at 0, where the save would overwrite the "-".
    out.Seek(0, soFromEnd);
    loaded.SaveToStream(out);
    EXPECT_EQ(out.DataString(), "-xyz");
    std::filesystem::remove(path);
}

} // namespace
} // namespace vx
