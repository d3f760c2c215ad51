// The player on project files it cannot read, run as its program runs, on the offscreen platform: each ends in one
// box of two lines (the reader's own message, then the file and what is wrong with it) and exit status 1; and the
// player started without any display, which ends with one line and exit status 1.
#include "forms/Forms.h"
#include "kernel/SceneModule.h"
#include "player/EVelmaraxFormForPlayer.h"
#include "player/EVelmaraxPlayerAbout.h"
#include "player/EVelmaraxPlayerModule.h"
#include "player/EVelmaraxPlayerProjectInfo.h"
#include "player/VelmaraxPlayer.h"
#include "rtl/Dialogs.h"
#include "rtl/SysUtilsFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vx {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<char>;

TBytes Demo()
{
    std::ifstream file(VX_DEMO_PROJECT, std::ios::binary);
    return TBytes((std::istreambuf_iterator<char>(file)), {});
}

int32_t IntAt(const TBytes& bytes, size_t at)
{
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void Write(const fs::path& path, const TBytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The lines of a text.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

class BadProjectFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application()->Initialize();
        // The boxes are answered at once and kept for the test to read.
        SetUserInterfaceServices(&HeadlessUserInterface());
        HeadlessUserInterface().Clear();
        demo = Demo();
        ASSERT_EQ(demo.size(), static_cast<size_t>(IntAt(demo, demo.size() - 4))) << "the demo is one image";
    }
    void TearDown() override
    {
        HeadlessUserInterface().Clear();
        SetProgramArguments(1, std::array<const char*, 1>{"player_offscreen_tests"}.data());
    }

    // The player run on the file as its program runs: the exit status, and the text of the one box it showed.
    std::pair<int, std::string> Play(const std::string& file)
    {
        const std::array<const char*, 2> arguments{"VelmaraxPlayer", file.c_str()};
        SetProgramArguments(2, arguments.data());
        HeadlessUserInterface().Clear();
        const int status = RunPlayerProgram();
        // The run's forms go, so that the next run makes its own.
        for (TComponent* form : std::initializer_list<TComponent*>{VelmaraxFormForPlayer, PlayerAbout, ProjectInfo,
                                                                   PlayerModule, SceneModule})
            delete form;
        VelmaraxFormForPlayer = nullptr;
        PlayerAbout = nullptr;
        ProjectInfo = nullptr;
        PlayerModule = nullptr;
        SceneModule = nullptr;
        const std::vector<TDialogRequest> boxes = HeadlessUserInterface().Requests();
        EXPECT_EQ(boxes.size(), 1u) << file;
        return {status, boxes.empty() ? std::string() : boxes.front().Text};
    }

    TTempFolder folder{"vx_bad_projects"};
    TBytes demo;
};

TEST_F(BadProjectFiles, EachEndsInABoxNamingTheFileAndTheCauseAndStatus1)
{
    const std::string rec1 = "Error: Can NOT load Project World info Rec No: 1";
    const size_t size = demo.size();
    const size_t tablePos = static_cast<size_t>(IntAt(demo, size - 80 + 12));
    auto flipped = [&](size_t at, int bit) {
        TBytes bytes = demo;
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
        return bytes;
    };
    auto cut = [&](size_t length) { return TBytes(demo.begin(), demo.begin() + static_cast<std::ptrdiff_t>(length)); };
    const auto grouped = [](size_t n) {
        std::string s = std::to_string(n);
        return s.size() > 3 ? s.substr(0, s.size() - 3) + "," + s.substr(s.size() - 3) : s;
    };
    // A picture of one pixel, as a PNG file holds it.
    const std::vector<uint8_t> pngBytes = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
        0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
        0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    const TBytes png(pngBytes.begin(), pngBytes.end());

    struct TCase {
        std::string name;
        TBytes bytes;
        std::string firstLine; // empty: any message of the system's
        std::string cause;
    };
    const std::vector<TCase> cases = {
        {"empty.vpj", {}, rec1, "empty"},
        {"cut10.vpj", cut(size / 10), rec1,
         "truncated: " + grouped(size / 10) + " bytes, the end of the project is missing"},
        {"cut50.vpj", cut(size / 2), rec1,
         "truncated: " + grouped(size / 2) + " bytes, the end of the project is missing"},
        {"cut99.vpj", cut(size * 99 / 100), rec1,
         "truncated: " + grouped(size * 99 / 100) + " bytes, the end of the project is missing"},
        {"table.vpj", flipped(tablePos + 3, 6), rec1, "world table damaged"},
        {"position.vpj", flipped(size - 80 + 13, 3), rec1, "world table damaged"},
        {"world.vpj", flipped(816 + 100, 2), "Error: Can not load world : 1", "world 1 damaged"},
        {"current.vpj", flipped(524, 1), "Error: Can not load world : 3", "current world 3 missing"},
        {"image.vpj", png, rec1, "not a project file"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder.Path() / c.name).string();
        Write(path, c.bytes);
        const auto [status, text] = Play(path);
        EXPECT_EQ(status, 1);
        const std::vector<std::string> lines = Lines(text);
        ASSERT_EQ(lines.size(), 2u) << text;
        EXPECT_EQ(lines[0], c.firstLine);
        EXPECT_EQ(lines[1], path + ": " + c.cause + ".");
    }

    // Not bytes of a project at all.
    struct TPathCase {
        std::string name;
        std::function<void(const std::string&)> make;
        std::string firstLinePrefix;
        std::string cause;
    };
    const std::vector<TPathCase> paths = {
        {"missing.vpj", [](const std::string&) {}, "Cannot open file", "no such file"},
        {"folder.vpj", [](const std::string& p) { fs::create_directory(p); }, "", "a folder, not a project file"},
        {"inside.vpj/x.vpj", [&](const std::string&) { Write(folder.Path() / "inside.vpj", demo); }, "Cannot open file",
         std::string("cannot be read: ") + std::strerror(ENOTDIR)},
        {"zeros.vpj",
         [](const std::string& p) {
             // 200 MB of zeros, written a block at a time.
             std::ofstream out(p, std::ios::binary);
             const std::vector<char> block(1 << 20, 0);
             for (int i = 0; i < 200; ++i)
                 out.write(block.data(), static_cast<std::streamsize>(block.size()));
         },
         rec1, "not a project file"},
    };
    for (const TPathCase& c : paths) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder.Path() / c.name).string();
        c.make(path);
        const auto [status, text] = Play(path);
        EXPECT_EQ(status, 1);
        const std::vector<std::string> lines = Lines(text);
        ASSERT_EQ(lines.size(), 2u) << text;
        EXPECT_FALSE(lines[0].empty());
        EXPECT_EQ(lines[0].rfind(c.firstLinePrefix, 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], path + ": " + c.cause + ".");
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }

    // A file its user may not read (not to be had when the tests run with every right).
    if (::geteuid() != 0) {
        const std::string path = (folder.Path() / "locked.vpj").string();
        Write(path, demo);
        fs::permissions(path, fs::perms::none);
        const auto [status, text] = Play(path);
        EXPECT_EQ(status, 1);
        const std::vector<std::string> lines = Lines(text);
        ASSERT_EQ(lines.size(), 2u) << text;
        EXPECT_EQ(lines[1], path + ": cannot be read: " + std::strerror(EACCES) + ".");
    }
}

// The program itself, started without a display and without a platform named for Qt: one line, exit status 1.
TEST(PlayerWithoutDisplay, EndsWithOneLineAndStatus1)
{
    std::array<int, 2> pipe{};
    ASSERT_EQ(::pipe(pipe.data()), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(pipe[1], STDERR_FILENO);
        ::dup2(pipe[1], STDOUT_FILENO);
        ::close(pipe[0]);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            ::unsetenv(name);
        ::execl(VX_PLAYER_EXECUTABLE, VX_PLAYER_EXECUTABLE, VX_DEMO_PROJECT, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe[1]);
    std::string output;
    std::array<char, 4096> buffer{};
    for (ssize_t got; (got = ::read(pipe[0], buffer.data(), buffer.size())) > 0;)
        output.append(buffer.data(), static_cast<size_t>(got));
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(output, "no display: VelmaraxPlayer needs a graphical session (DISPLAY or WAYLAND_DISPLAY)\n");
}

} // namespace
} // namespace vx
