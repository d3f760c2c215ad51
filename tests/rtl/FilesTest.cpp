/*
 * Pins down how file names are taken apart, expanded and resolved, and how files are created,
 * searched and stamped, on a file system with "/" as separator and case-sensitive names. The first
 * tests work on text alone, while the FilesInTempDir tests act on a fresh folder that is removed
 * afterwards. Searches and ResolveStoredFileName ignore case where the disk does not, which is why
 * several files differ only in case. The current folder and the program arguments belong to the
 * whole process, so tests that change them set them back.
 */
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace vx {
namespace {

TEST(FileNames, ExtractFamily)
{
    // Only "/" separates, so the backslash in "a\b.x" is part of the file name. The path keeps its
    // trailing slash and the folder drops it, except for the root, which stays "/". The extension
    // starts at the last dot of the file part: "c.tar.gz" gives ".gz", and "a.b/c" gives none
    // because its dot belongs to the folder.
    const struct {
        const char* name;
        const char* path;
        const char* dir;
        const char* file;
        const char* ext;
    } cases[] = {
        {"a/b/c.txt", "a/b/", "a/b", "c.txt", ".txt"},
        {"/c", "/", "/", "c", ""},
        {"c.tar.gz", "", "", "c.tar.gz", ".gz"},
        {"a.b/c", "a.b/", "a.b", "c", ""},
        {"dir/", "dir/", "dir", "", ""},
        {"a\\b.x", "", "", "a\\b.x", ".x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractFilePath(c.name), c.path);
        EXPECT_EQ(ExtractFileDir(c.name), c.dir);
        EXPECT_EQ(ExtractFileName(c.name), c.file);
        EXPECT_EQ(ExtractFileExt(c.name), c.ext);
        EXPECT_EQ(ExtractFileDrive(c.name), "");
    }
    EXPECT_EQ(ChangeFileExt("a/b.c/d.txt", ".bmp"), "a/b.c/d.bmp");
    // The dot in "b.c" is not taken for an extension, so the new one is appended instead of
    // replacing ".c/d".
    EXPECT_EQ(ChangeFileExt("a/b.c/d", ".bmp"), "a/b.c/d.bmp");
    EXPECT_EQ(ChangeFileExt("d.txt", ""), "d");
    EXPECT_EQ(ChangeFilePath("a/b.c/d.txt", "x/"), "x/d.txt");
    EXPECT_EQ(ChangeFilePath("d.txt", "/tmp/"), "/tmp/d.txt");
    EXPECT_EQ(IncludeTrailingPathDelimiter("a"), "a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("a/"), "a/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("a/"), "a");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("a"), "a");
}

TEST(FileNames, ExpandAndRelative)
{
    EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
    // A ".." that would climb above the root is dropped.
    EXPECT_EQ(ExpandFileName("/../x"), "/x");
    EXPECT_EQ(ExpandFileName("/a//b/"), "/a/b/");
    EXPECT_EQ(ExpandFileName("/"), "/");
    // A relative name is joined to the current folder first, then "x/.." cancels out.
    EXPECT_EQ(ExpandFileName("x/../y"), IncludeTrailingPathDelimiter(GetCurrentDir()) + "y");

    // The file part of the base is ignored. From "/a/b/base.txt" to "/a/c/d.txt" the common part
    // is "/a/", so one step up out of b gives "../c/d.txt". Folders compare with case, which makes
    // b and B different.
    const struct {
        const char* base;
        const char* dest;
        const char* relative;
    } cases[] = {
        {"/a/b/base.txt", "/a/c/d.txt", "../c/d.txt"},
        {"/a/b/x", "/a/b/y", "y"},
        {"/a/x", "/a/b/c/y", "b/c/y"},
        {"/a/b/", "/a/B/y", "../B/y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractRelativePath(c.base, c.dest), c.relative) << c.base << " " << c.dest;
    }
}

class FilesInTempDir : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
        // afterwards. The slash added to root_ lets tests append relative names directly.
        std::string pattern = (std::filesystem::temp_directory_path() / "vxfilesXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern + "/";
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Creates the parent folders first, which also succeeds when they already exist. The temporary
    // stream is destroyed at the end of its statement, so the content is on disk before the test
    // goes on.
    void Write(const std::string& relative, const std::string& content = "x")
    {
        ASSERT_TRUE(ForceDirectories(ExtractFileDir(root_ + relative)));
        std::ofstream(root_ + relative, std::ios::binary) << content;
    }

    std::string root_;
};

TEST_F(FilesInTempDir, CreateRenameDeleteAndStamp)
{
    EXPECT_TRUE(ForceDirectories(root_ + "x/y/z"));
    EXPECT_TRUE(DirectoryExists(root_ + "x/y/z"));
    EXPECT_FALSE(FileExists(root_ + "x/y/z"));
    // CreateDir fails on an existing folder, unlike ForceDirectories.
    EXPECT_FALSE(CreateDir(root_ + "x"));
    EXPECT_FALSE(ForceDirectories(""));
    // The folder x still holds y, and only an empty folder can be removed.
    EXPECT_FALSE(RemoveDir(root_ + "x"));

    Write("x/f.txt", "abc");
    EXPECT_TRUE(FileExists(root_ + "x/f.txt"));
    EXPECT_FALSE(DirectoryExists(root_ + "x/f.txt"));
    EXPECT_FALSE(FileExists(root_ + "x/F.txt"));
    EXPECT_FALSE(ForceDirectories(root_ + "x/f.txt/sub"));
    Write("x/g.txt");
    // An existing target is not overwritten, although the POSIX rename call would replace it.
    EXPECT_FALSE(RenameFile(root_ + "x/f.txt", root_ + "x/g.txt"));
    EXPECT_TRUE(RenameFile(root_ + "x/f.txt", root_ + "x/h.txt"));
    EXPECT_FALSE(FileExists(root_ + "x/f.txt"));
    EXPECT_FALSE(DeleteFile(root_ + "x/y"));
    EXPECT_TRUE(DeleteFile(root_ + "x/h.txt"));
    EXPECT_FALSE(DeleteFile(root_ + "x/h.txt"));

    const int32_t stamp = DateTimeToFileDate(EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0));
    EXPECT_EQ(FileSetDate(root_ + "x/g.txt", stamp), 0);
    EXPECT_EQ(FileAge(root_ + "x/g.txt"), stamp);
    EXPECT_EQ(FileAge(root_ + "x/missing"), -1);
    EXPECT_NE(FileSetDate(root_ + "x/missing", stamp), 0);
    // A stamp of 0 is refused even for a file that exists.
    EXPECT_NE(FileSetDate(root_ + "x/g.txt", 0), 0);

    const std::string before = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDir(root_ + "x"));
    EXPECT_TRUE(FileExists("g.txt"));
    EXPECT_EQ(ExpandFileName("y/../g.txt"), ExpandFileName(root_ + "x/g.txt"));
    ASSERT_TRUE(SetCurrentDir(before));
    EXPECT_FALSE(SetCurrentDir(root_ + "nothere"));
}

// Collects the names in the order the search yields them, and the full records too if recs is
// given. A result of 0 means rec holds a match; anything else ends the loop. FindClose is called
// even when FindFirst found nothing.
std::vector<std::string> FindAll(const std::string& path, int attr, std::vector<TSearchRec>* recs = nullptr)
{
    std::vector<std::string> names;
    TSearchRec rec;
    for (int rc = FindFirst(path, attr, rec); rc == 0; rc = FindNext(rec)) {
        names.push_back(rec.Name);
        if (recs != nullptr) {
            recs->push_back(rec);
        }
    }
    FindClose(rec);
    return names;
}

TEST_F(FilesInTempDir, FindWithMasksAndAttributes)
{
    Write("B.txt", "12345");
    Write("a.TXT");
    Write("c.bmp");
    Write("noext");
    Write(".hidden.txt");
    Write("sub/inner.txt");

    using Names = std::vector<std::string>;
    // Results are sorted without regard to case, which puts "a.TXT" before "B.txt". Hidden files
    // and folders are left out unless the attributes ask for them.
    EXPECT_EQ(FindAll(root_ + "*.txt", 0), (Names{"a.TXT", "B.txt"}));
    // The mask "*.*" also matches a name without a dot.
    EXPECT_EQ(FindAll(root_ + "*.*", 0), (Names{"a.TXT", "B.txt", "c.bmp", "noext"}));
    EXPECT_EQ(FindAll(root_ + "?.BMP", 0), (Names{"c.bmp"}));
    EXPECT_EQ(FindAll(root_ + "*x*", 0), (Names{"a.TXT", "B.txt", "noext"}));
    // faDirectory adds folders, "." and ".." among them, to the ordinary files; it does not limit
    // the search to folders.
    EXPECT_EQ(FindAll(root_ + "*", faDirectory), (Names{".", "..", "a.TXT", "B.txt", "c.bmp", "noext", "sub"}));
    EXPECT_EQ(FindAll(root_ + "*.txt", faHidden), (Names{".hidden.txt", "a.TXT", "B.txt"}));
    EXPECT_TRUE(FindAll(root_ + "*.png", faAnyFile).empty());
    EXPECT_TRUE(FindAll(root_ + "nothere/*", faAnyFile).empty());
    // A path ending in a slash leaves an empty mask, which matches nothing.
    EXPECT_TRUE(FindAll(root_, faAnyFile).empty());

    std::vector<TSearchRec> recs;
    // The three matches are "B.txt", "c.bmp" and "sub", so index 2 is the folder.
    FindAll(root_ + "*b*", faAnyFile, &recs);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].Name, "B.txt");
    EXPECT_EQ(recs[0].Size, 5);
    EXPECT_EQ(recs[0].Attr & faDirectory, 0);
    EXPECT_EQ(recs[0].Time, FileAge(root_ + "B.txt"));
    EXPECT_EQ(recs[2].Name, "sub");
    EXPECT_NE(recs[2].Attr & faDirectory, 0);

    TSearchRec rec;
    EXPECT_NE(FindNext(rec), 0);
}

TEST_F(FilesInTempDir, ResolverMatchesStoredNamesSegmentBySegment)
{
    Write("Textures/Wood.BMP", "upper");
    Write("Models/a.x");
    // This file equals the segment "models" exactly, yet the resolver must pass over it and enter
    // the folder "Models", since more segments follow.
    Write("models", "a file, not the folder");

    EXPECT_EQ(ResolveStoredFileName(root_ + "textures\\wood.bmp"), root_ + "Textures/Wood.BMP");
    EXPECT_EQ(ResolveStoredFileName(root_ + "TEXTURES/wood.BMP"), root_ + "Textures/Wood.BMP");
    EXPECT_EQ(ResolveStoredFileName(root_ + "models\\A.X"), root_ + "Models/a.x");
    // When the last segment has no match, the whole name comes back as given with only its
    // separators changed; the folder is not corrected to "Textures" either.
    EXPECT_EQ(ResolveStoredFileName(root_ + "textures\\stone.bmp"), root_ + "textures/stone.bmp");
    EXPECT_EQ(ResolveStoredFileName(root_ + "Textures\\..\\textures\\WOOD.bmp"),
              root_ + "Textures/../Textures/Wood.BMP");

    // An exact match wins over a case-insensitive one, as a whole and per segment.
    Write("textures/wood.bmp", "lower");
    EXPECT_EQ(ResolveStoredFileName(root_ + "textures\\wood.bmp"), root_ + "textures/wood.bmp");
    // The folder "Textures" is matched exactly, and only then is the file looked up inside it
    // without regard to case.
    EXPECT_EQ(ResolveStoredFileName(root_ + "Textures\\WOOD.BMP"), root_ + "Textures/Wood.BMP");
    EXPECT_EQ(ResolveStoredFileName(root_ + "textures\\Wood.BMP"), root_ + "textures/wood.bmp");

    // Relative names resolve against the current folder.
    const std::string before = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDir(root_));
    EXPECT_EQ(ResolveStoredFileName("MODELS\\A.x"), "Models/a.x");
    ASSERT_TRUE(SetCurrentDir(before));
}

TEST(ProgramArguments, ComeFromMainAndTheExecutable)
{
    const char* argv[] = {"prog", "one", "two words"};
    SetProgramArguments(3, argv);
    EXPECT_EQ(ParamCount(), 2);
    EXPECT_EQ(ParamStr(1), "one");
    EXPECT_EQ(ParamStr(2), "two words");
    EXPECT_EQ(ParamStr(3), "");
    EXPECT_EQ(ParamStr(-1), "");
    // Argument 0 is the path of the running executable, not the "prog" passed in argv.
    const std::string self = ParamStr(0);
    EXPECT_EQ(self, std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_TRUE(FileExists(self));
    // With no arguments at all the count stays at 0 instead of falling to -1.
    SetProgramArguments(0, nullptr);
    EXPECT_EQ(ParamCount(), 0);
}

} // namespace
} // namespace vx
