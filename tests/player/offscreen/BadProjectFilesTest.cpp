// The player on project files it cannot read, run as its program runs, on the offscreen platform: each ends in one
// box of two lines (the reader's own message, then the file and what is wrong with it) and exit status 1; and the
// player started without any display, which ends with one line and exit status 1.
#include "forms/Forms.h"
#include "kernel/SceneModule.h"
#include "kernel/VelmarProject.h"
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
    // Where the demo keeps what the flips below damage, read from its own trailer, world table and header: the
    // table's place (at 12 of the trailer), the worlds' count (first in the table) and entries (number, position
    // and size, after the count and the table's length), the current world's number (at 524 of the header).
    const size_t trailerPos = size - kProjectTrailerSize;
    const size_t tablePosAt = trailerPos + 12;
    const size_t tablePos = static_cast<size_t>(IntAt(demo, tablePosAt));
    ASSERT_GE(tablePos, static_cast<size_t>(kProjectHeaderSize));
    ASSERT_LE(tablePos + 8, trailerPos);
    const int32_t worlds = IntAt(demo, tablePos);
    ASSERT_GE(worlds, 1);
    ASSERT_LE(tablePos + 8 + static_cast<size_t>(worlds) * kProjectWorldInfoSize, trailerPos);
    size_t firstWorldPos = 0, firstWorldSize = 0;
    for (int32_t i = 0; i < worlds; ++i) {
        const size_t entry = tablePos + 8 + static_cast<size_t>(i) * kProjectWorldInfoSize;
        if (IntAt(demo, entry) == 0 && firstWorldPos == 0) {
            firstWorldPos = static_cast<size_t>(IntAt(demo, entry + 4));
            firstWorldSize = static_cast<size_t>(IntAt(demo, entry + 8));
        }
    }
    ASSERT_GE(firstWorldPos, static_cast<size_t>(kProjectHeaderSize));
    ASSERT_GT(firstWorldSize, 0u);
    ASSERT_LE(firstWorldPos + firstWorldSize, tablePos);
    constexpr size_t currentWorldAt = 524;
    const int32_t currentWorld = IntAt(demo, currentWorldAt);
    ASSERT_GE(currentWorld, 0);
    ASSERT_LT(currentWorld, worlds);
    // A world's bytes are packed: a flip inside them cannot go unnoticed.
    ASSERT_NE(demo[528], 0) << "the demo is compressed";
    // The lowest bit that, set, takes a value to at least bound.
    const auto bitReaching = [](int32_t value, int64_t bound) {
        int bit = 0;
        while (bit < 30 && ((value >> bit & 1) != 0 || (value | int32_t{1} << bit) < bound))
            ++bit;
        return bit;
    };
    auto flipped = [&](size_t at, int bit) {
        TBytes bytes = demo;
        bytes[at + static_cast<size_t>(bit / 8)] =
            static_cast<char>(bytes[at + static_cast<size_t>(bit / 8)] ^ (1 << bit % 8));
        return bytes;
    };
    // The table's place moved past the last place a table may start; the current world's number past the last world.
    const int tableBit = bitReaching(static_cast<int32_t>(tablePos), static_cast<int64_t>(trailerPos) - 7);
    const int currentBit = bitReaching(currentWorld, worlds);
    const int32_t missingWorld = (currentWorld | int32_t{1} << currentBit) + 1;
    auto cut = [&](size_t length) { return TBytes(demo.begin(), demo.begin() + static_cast<std::ptrdiff_t>(length)); };
    // Digits in groups of three from the right, split by commas.
    const auto grouped = [](size_t n) {
        std::string s = std::to_string(n);
        for (size_t at = s.size(); at > 3; at -= 3)
            s.insert(at - 3, ",");
        return s;
    };
    ASSERT_EQ(grouped(7), "7");
    ASSERT_EQ(grouped(52317), "52,317");
    ASSERT_EQ(grouped(1234567), "1,234,567");
    ASSERT_EQ(grouped(100000), "100,000");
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
        // The count of worlds far beyond what a project may have.
        {"table.vpj", flipped(tablePos, 30), rec1, "world table damaged"},
        {"position.vpj", flipped(tablePosAt, tableBit), rec1, "world table damaged"},
        {"world.vpj", flipped(firstWorldPos + firstWorldSize / 2, 2), "Error: Can not load world : 1",
         "world 1 damaged"},
        {"current.vpj", flipped(currentWorldAt, currentBit),
         "Error: Can not load world : " + std::to_string(missingWorld),
         "current world " + std::to_string(missingWorld) + " missing"},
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
             // 20 MB of zeros, written a block at a time.
             std::ofstream out(p, std::ios::binary);
             const std::vector<char> block(1 << 20, 0);
             for (int i = 0; i < 20; ++i)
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
    // The child's environment is this one without those names, made before the fork: between fork and exec a child
    // of a process with threads may only make calls that take no lock.
    std::vector<std::string> kept;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM")
            kept.push_back(text);
    }
    std::vector<char*> environment;
    for (std::string& text : kept)
        environment.push_back(text.data());
    environment.push_back(nullptr);
    std::string program = VX_PLAYER_EXECUTABLE, project = VX_DEMO_PROJECT;
    const std::array<char*, 3> arguments{program.data(), project.data(), nullptr};

    std::array<int, 2> pipe{};
    ASSERT_EQ(::pipe(pipe.data()), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(pipe[1], STDERR_FILENO);
        ::dup2(pipe[1], STDOUT_FILENO);
        ::close(pipe[0]);
        ::execve(program.data(), arguments.data(), environment.data());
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
