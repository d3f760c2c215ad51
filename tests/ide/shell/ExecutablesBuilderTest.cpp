// The executables builder's core around a stand-in player (a script that records how it was started): the built
// file per target, the out folder and name rules, a missing player, a failed save, the build information, and
// running, moving, copying and deleting the last built file.
#include "ide/shell/ExecutablesBuilder.h"

#include "engine/window/GLWin32Viewer.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/VelmarProject.h"
#include "rtl/Dialogs.h"
#include "support/BuiltTargets.h"
#include "support/FileSizeLimit.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <thread>

namespace vx {
namespace {

namespace fs = std::filesystem;

// Writes "working folder, argument count, arguments" to the file named by VX_RUN_RECORD, its blocked and ignored
// signal masks to that name + ".signals", and ends before the image that follows it in a built file. Bash, since
// it keeps the blocked signals it starts with (a plain sh may clear them).
const std::string cPlayerScript = "#!/bin/bash\n"
                                  "grep '^Sig[BI]' /proc/$$/status > \"$VX_RUN_RECORD.signals\"\n"
                                  "printf '%s\\n' \"$PWD\" \"$#\" \"$@\" > \"$VX_RUN_RECORD.part\"\n"
                                  "mv \"$VX_RUN_RECORD.part\" \"$VX_RUN_RECORD\"\n"
                                  "exit 0\n";

using test::FileBytes;
using test::Int32At;

class ExecutablesBuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedVersion = vProgramVersion;
        vProgramVersion = "3.200";
        viewer = new TGLStageViewer(&owner);
        project = TVelmarProject::CreateEx(&owner, XPlayerNP, viewer);
        fs::create_directories(folder.Path() / "bin");
        fs::create_directories(folder.Path() / "out");
        playerPath = folder.Path() / "bin" / "VelmaraxPlayer";
        std::ofstream(playerPath, std::ios::binary) << cPlayerScript;
        fs::permissions(playerPath, fs::perms(0755));
        builder = std::make_unique<TVelmaraxExecutablesBuilder>(project);
        builder->PlayerFolder = (folder.Path() / "bin").string() + "/";
        builder->OutFolder = (folder.Path() / "out").string();
    }
    void TearDown() override
    {
        builder.reset();
        delete project;
        vProgramVersion = savedVersion;
        HeadlessUserInterface().Clear();
    }
    // The project image alone, as the builder appends it.
    std::string Image()
    {
        TMemoryStream stream;
        project->SaveToStream(&stream);
        return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    }

    std::string savedVersion;
    TComponent owner{nullptr};
    TGLStageViewer* viewer = nullptr;
    TVelmarProject* project = nullptr;
    TTempFolder folder{"executables_builder"};
    fs::path playerPath;
    std::unique_ptr<TVelmaraxExecutablesBuilder> builder;
};

TEST_F(ExecutablesBuilderTest, EachTargetIsThePlayerFollowedByTheImageWithItsMode)
{
    const std::string player = FileBytes(playerPath);
    // A player installed with its set-user and set-group bits passes on its permissions, never those.
    fs::permissions(playerPath, fs::perms(06755));
    for (const auto& c : test::cBuiltTargetCases) {
        SCOPED_TRACE(c.Name);
        builder->FileName.clear();
        const std::string built = builder->Build(c.Kind);
        EXPECT_EQ(built, (folder.Path() / "out" / c.Name).string()) << "out folder without a trailing separator";
        EXPECT_EQ(builder->FileName, fs::path(c.Name).stem().string()) << "the default name is shown";
        EXPECT_EQ(builder->LastBuiltFile(), built);
        EXPECT_TRUE(builder->LastBuiltExists());
        EXPECT_EQ(project->Trailer().Mode, c.Mode);
        ASSERT_NO_FATAL_FAILURE(test::ExpectPlayerFollowedByImage(FileBytes(built), player, Image(), c.Mode));
        EXPECT_EQ(fs::status(built).permissions(), fs::perms(0755));
    }
    // KVAR leaves the mode as the last target set it.
    builder->FileName.clear();
    EXPECT_EQ(fs::path(builder->Build(kTargetKVAR)).filename(), "KVAR.exe");
    EXPECT_EQ(project->Trailer().Mode, 1030);
}

TEST_F(ExecutablesBuilderTest, FoldersAndNames)
{
    // A missing out folder gives the player's; a given name is used as it stands.
    builder->OutFolder = (folder.Path() / "missing").string();
    builder->FileName = "Show";
    EXPECT_EQ(builder->Build(kTargetExecutable), (folder.Path() / "bin" / "Show.exe").string());
    EXPECT_EQ(builder->OutFolder, builder->PlayerFolder);

    // The switch puts a screen saver, and only a screen saver, into the user's screen-saver folder.
    const TScopedEnvironment dataHome("XDG_DATA_HOME", (folder.Path() / "data").c_str());
    builder->SaveToScreenSaversFolder = true;
    builder->OutFolder = (folder.Path() / "out").string() + "/";
    EXPECT_EQ(builder->Build(kTargetScreenSaver), (folder.Path() / "data/Velmarax/ScreenSavers/Show.scr").string());
    EXPECT_EQ(builder->Build(kTargetExecutable), (folder.Path() / "out" / "Show.exe").string());
}

TEST_F(ExecutablesBuilderTest, AMissingPlayerOrAFailedSaveLeavesTheModeAndEarlierFiles)
{
    builder->FileName = "Show";
    const std::string built = builder->Build(kTargetPresentation);
    const std::string before = FileBytes(built);

    fs::remove(playerPath);
    builder->FileName = "Other";
    try {
        builder->Build(kTargetExecutable);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "File " + playerPath.string() + " Not Found");
    }
    EXPECT_EQ(project->Trailer().Mode, 1030) << "the mode was not touched";
    EXPECT_FALSE(fs::exists(folder.Path() / "out" / "Other.exe"));

    // A write that fails part-way, as on a full disk: the error names the file being built, which keeps what an
    // earlier build wrote.
    std::ofstream(playerPath, std::ios::binary) << cPlayerScript;
    fs::permissions(playerPath, fs::perms(0755));
    builder->FileName = "Show";
    std::string message = "no error";
    try {
        const test::TFileSizeLimit fileSizeLimit(cPlayerScript.size() + 10);
        builder->Build(kTargetExecutable);
    } catch (const EWriteError& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, "Cannot write file \"" + built + "\". File too large");
    EXPECT_EQ(project->Trailer().Mode, 1010) << "set again on the way out";
    EXPECT_EQ(FileBytes(built), before);

    // A save that fails once the bytes are written: the output name is taken by a folder, which the complete file
    // cannot replace.
    const std::string inTheWay = (folder.Path() / "out" / "Show.scr").string();
    fs::create_directories(fs::path(inTheWay) / "inside");
    message = "no error";
    try {
        builder->Build(kTargetScreenSaver);
    } catch (const EFCreateError& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, "Cannot create file \"" + inTheWay + "\". " + std::strerror(EISDIR));
    EXPECT_EQ(project->Trailer().Mode, 1020) << "set again on the way out";
    EXPECT_EQ(builder->LastBuiltFile(), built);
    EXPECT_EQ(FileBytes(built), before);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.Path() / "out"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Show.exe", "Show.scr"})) << "no temporary file is left";
}

TEST_F(ExecutablesBuilderTest, BuildInformationReachesTheBuiltFile)
{
    builder->StoreBuildInfo(std::string(120, 'T'), "Ann Author", 7, "About the show");
    const std::string bytes = FileBytes(builder->Build(kTargetExecutable));
    // The image starts the trailer's total length before the end.
    const auto length = static_cast<size_t>(Int32At(bytes, bytes.size() - 4));
    ASSERT_LE(length, bytes.size());
    vProjectFileHeader = TProjectFileHeader{};
    TVelmarProject* reader = TVelmarProject::CreateEx(&owner, XPlayerNP, viewer);
    reader->ImageStream()->Clear();
    reader->ImageStream()->WriteBuffer(bytes.data() + (bytes.size() - length), static_cast<int64_t>(length));
    reader->ParseProjectImage(0);
    EXPECT_EQ(vProjectFileHeader.Title, std::string(100, 'T'));
    EXPECT_EQ(vProjectFileHeader.Author, "Ann Author");
    EXPECT_EQ(vProjectFileHeader.ProjectVersion, 7);
    EXPECT_EQ(vProjectFileHeader.Description, "About the show");
    EXPECT_EQ(reader->Project()->aTitle, std::string(100, 'T'));
    delete reader;
}

// Waits for the stand-in to write its record; its lines.
std::vector<std::string> RunRecord(const fs::path& record)
{
    for (int i = 0; i < 2000 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> lines;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(ExecutablesBuilderTest, RunningTheLastBuiltFile)
{
    const fs::path record = folder.Path() / "record.txt";
    const TScopedEnvironment recordName("VX_RUN_RECORD", record.c_str());
    fs::create_directories(folder.Path() / "c folder");
    builder->OutFolder = (folder.Path() / "c folder").string();
    const struct {
        int Kind;
        std::vector<std::string> Arguments;
    } cases[] = {{kTargetExecutable, {}}, {kTargetScreenSaver, {"./NoName.scr"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kind);
        fs::remove(record);
        builder->FileName.clear();
        builder->Build(c.Kind);
        builder->RunLastBuilt();
        std::vector<std::string> expected{(folder.Path() / "c folder").string(), std::to_string(c.Arguments.size())};
        expected.insert(expected.end(), c.Arguments.begin(), c.Arguments.end());
        EXPECT_EQ(RunRecord(record), expected);
    }
    // A missing file starts nothing; one that cannot be started raises with the system's reason.
    fs::remove(record);
    builder->DeleteLastBuilt();
    builder->RunLastBuilt();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(record));
    builder->Build(kTargetExecutable);
    fs::permissions(builder->LastBuiltFile(), fs::perms(0644));
    try {
        builder->RunLastBuilt();
        FAIL() << "no error";
    } catch (const ExRunnerError& e) {
        EXPECT_EQ(e.Message(), std::strerror(EACCES));
    }
}

TEST_F(ExecutablesBuilderTest, ALastBuiltFileNamedRelativeToTheCurrentFolderRuns)
{
    const fs::path record = folder.Path() / "record.txt";
    const TScopedEnvironment recordName("VX_RUN_RECORD", record.c_str());
    struct TCurrentFolder {
        fs::path Saved = fs::current_path();
        ~TCurrentFolder() { fs::current_path(Saved); }
    } restore;
    fs::current_path(folder.Path());
    builder->OutFolder = "out";
    const std::string built = builder->Build(kTargetScreenSaver);
    EXPECT_EQ(built, "out/NoName.scr");
    EXPECT_NO_THROW(builder->RunLastBuilt());
    EXPECT_EQ(RunRecord(record), (std::vector<std::string>{(folder.Path() / "out").string(), "1", "./NoName.scr"}));
}

// The SigBlk or SigIgn mask of a ".signals" record.
uint64_t SignalMask(const fs::path& signalRecord, const std::string& name)
{
    std::ifstream in(signalRecord);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::stoull(line.substr(name.size() + 1), nullptr, 16);
    ADD_FAILURE() << "no " << name << " in " << signalRecord;
    return 0;
}

TEST_F(ExecutablesBuilderTest, TheStartedProgramTakesNoneOfTheCallersBlockedOrIgnoredSignals)
{
    const fs::path record = folder.Path() / "record.txt";
    const TScopedEnvironment recordName("VX_RUN_RECORD", record.c_str());
    builder->Build(kTargetExecutable);
    sigset_t usr1;
    sigset_t savedMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &savedMask);
    struct sigaction ignore {};
    struct sigaction savedAction {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR2, &ignore, &savedAction);
    builder->RunLastBuilt();
    sigaction(SIGUSR2, &savedAction, nullptr);
    pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);

    ASSERT_EQ(RunRecord(record).size(), 2U);
    const fs::path signalRecord = record.string() + ".signals";
    EXPECT_EQ(SignalMask(signalRecord, "SigBlk") & (uint64_t{1} << (SIGUSR1 - 1)), 0U);
    EXPECT_EQ(SignalMask(signalRecord, "SigIgn") & (uint64_t{1} << (SIGUSR2 - 1)), 0U);
}

TEST_F(ExecutablesBuilderTest, MovingCopyingAndDeletingTheLastBuiltFile)
{
    const std::string built = builder->Build(kTargetExecutable);
    const std::string bytes = FileBytes(built);
    fs::create_directories(folder.Path() / "moved");
    fs::create_directories(folder.Path() / "copies");
    std::ofstream(folder.Path() / "moved" / "NoName.exe") << "older";
    std::ofstream(folder.Path() / "copies" / "NoName.exe") << "older";

    builder->MoveLastBuilt((folder.Path() / "moved").string());
    EXPECT_EQ(builder->LastBuiltFile(), (folder.Path() / "moved" / "NoName.exe").string());
    EXPECT_FALSE(fs::exists(built));
    EXPECT_EQ(FileBytes(builder->LastBuiltFile()), bytes) << "an existing file is replaced";
    builder->MoveLastBuilt((folder.Path() / "moved").string() + "/");
    EXPECT_EQ(FileBytes(builder->LastBuiltFile()), bytes) << "onto itself nothing happens";

    builder->CopyLastBuilt((folder.Path() / "copies").string());
    EXPECT_EQ(builder->LastBuiltFile(), (folder.Path() / "moved" / "NoName.exe").string());
    EXPECT_EQ(FileBytes(folder.Path() / "copies" / "NoName.exe"), bytes);
    EXPECT_EQ(fs::status(folder.Path() / "copies" / "NoName.exe").permissions() & fs::perms::all, fs::perms(0755));

    builder->DeleteLastBuilt();
    EXPECT_FALSE(builder->LastBuiltExists());
    EXPECT_TRUE(fs::exists(folder.Path() / "copies" / "NoName.exe"));
    builder->MoveLastBuilt((folder.Path() / "copies").string());
    builder->CopyLastBuilt((folder.Path() / "copies").string());
    EXPECT_EQ(builder->LastBuiltFile(), (folder.Path() / "moved" / "NoName.exe").string()) << "nothing without a file";
}

// A last built file that cannot be deleted is reported with its name and the reason, and is still there.
TEST_F(ExecutablesBuilderTest, ALastBuiltFileThatCannotBeDeletedRaises)
{
    const std::string built = builder->Build(kTargetExecutable);
    // The file is made immutable (which holds for the superuser too); a user's own folder may simply be locked.
    const int fd = ::open(built.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                           (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    ::close(fd);
    const fs::path parent = fs::path(built).parent_path();
    if (!immutable) {
        if (::geteuid() == 0)
            GTEST_SKIP() << "neither an immutable file nor a locked folder keeps the superuser from deleting";
        fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec);
    }
    std::string error;
    try {
        builder->DeleteLastBuilt();
    } catch (const EWriteError& e) {
        error = e.Message();
    }
    const bool stayed = fs::exists(built);
    if (immutable) {
        const int undo = ::open(built.c_str(), O_RDONLY);
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(undo, FS_IOC_SETFLAGS, &flags);
        ::close(undo);
    } else {
        fs::permissions(parent, fs::perms::owner_all);
    }
    EXPECT_TRUE(stayed);
    EXPECT_EQ(error, "Cannot delete " + built + ": " + std::strerror(immutable ? EPERM : EACCES));
    EXPECT_TRUE(builder->LastBuiltExists());
}

} // namespace
} // namespace vx
