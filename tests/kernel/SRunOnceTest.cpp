// The single instance with real processes: the test program (a form with a TSRunOnce, offscreen) started as a
// first and a later copy, a listener of another program, a first copy killed, raw clients that break the
// protocol, a command line too long for the block and a refused folder; and the parameter block itself.
#include "kernel/SRunOnce.h"

#include "forms/Forms.h"
#include "rtl/MainLoop.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vx {
namespace {

using namespace std::chrono_literals;
using TBytes = std::vector<uint8_t>;

const std::string kProgramName = "RUNONCE_PROGRAM";

std::string ProgramPath()
{
    return std::filesystem::canonical(VX_RUNONCE_PROGRAM).string();
}

// One started copy of the test program, its output in a file; killed when the object goes.
class TProgram {
public:
    TProgram(const std::filesystem::path& output, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& environment)
        : output_(output.string())
    {
        std::map<std::string, std::string> all;
        for (char** at = environ; *at != nullptr; ++at) {
            const std::string entry = *at;
            const size_t equals = entry.find('=');
            if (equals != std::string::npos)
                all[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        all["QT_QPA_PLATFORM"] = "offscreen";
        // A later copy ends through Halt with its half-built form; the leak checker of sanitizer builds would
        // count it.
        all["ASAN_OPTIONS"] = (all.count("ASAN_OPTIONS") ? all["ASAN_OPTIONS"] + ":" : "") + "detect_leaks=0";
        for (const auto& [name, value] : environment)
            all[name] = value;
        std::vector<std::string> envStrings;
        for (const auto& [name, value] : all)
            envStrings.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& entry : envStrings)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> argStrings = {ProgramPath()};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : argStrings)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (output_ + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            pid_ = -1;
    }
    ~TProgram() { Kill(); }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(output_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    int Count(const std::string& line) const
    {
        int count = 0;
        for (const std::string& l : Lines())
            count += l == line ? 1 : 0;
        return count;
    }
    // Waits until a line starting with prefix has come; that line, or "" after the time-out.
    std::string WaitFor(const std::string& prefix, std::chrono::milliseconds timeout = 10s) const
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        do {
            for (const std::string& line : Lines())
                if (line.rfind(prefix, 0) == 0)
                    return line;
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < end);
        return {};
    }
    // The exit status once the program ended by itself, -1 when it still runs after the time-out.
    int WaitExit(std::chrono::milliseconds timeout = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= end)
                return -1;
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }
    void Kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

private:
    std::string output_;
    pid_t pid_ = -1;
};

TBytes UInt32Bytes(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

TBytes Concat(std::initializer_list<TBytes> parts)
{
    TBytes all;
    for (const TBytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TBytes Text(const std::string& text)
{
    return TBytes(text.begin(), text.end());
}

// The processor time the process has used so far, user and system, in clock ticks.
long ProcessorTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which may itself hold blanks: state is the 3rd, utime the 14th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long user = 0;
    long system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stol(field);
        if (i == 15)
            system = std::stol(field);
    }
    return user + system;
}

// The lowest descriptor number the process does not use: with its limit there it can open nothing new.
// The descriptors the process holds, once they have stayed the same for a while: a program whose form has just
// come up may still be opening some (its event loop's first round).
std::vector<std::string> SteadyDescriptors(pid_t pid)
{
    const auto list = [pid] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    std::vector<std::string> last = list();
    const auto end = std::chrono::steady_clock::now() + 10s;
    auto steadySince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end && std::chrono::steady_clock::now() - steadySince < 300ms) {
        std::this_thread::sleep_for(20ms);
        std::vector<std::string> now = list();
        if (now != last) {
            last = std::move(now);
            steadySince = std::chrono::steady_clock::now();
        }
    }
    return last;
}

rlim_t LowestFreeDescriptor(pid_t pid)
{
    std::vector<bool> used;
    for (const std::string& name : SteadyDescriptors(pid)) {
        const size_t fd = std::stoul(name);
        if (fd >= used.size())
            used.resize(fd + 1);
        used[fd] = true;
    }
    rlim_t lowest = 0;
    while (lowest < used.size() && used[lowest])
        ++lowest;
    return lowest;
}

class SRunOnceTest : public ::testing::Test {
protected:
    SRunOnceTest() : folder("SRunOnceTest")
    {
        runtime = folder.Path() / "run";
        std::filesystem::create_directory(runtime);
        ::chmod(runtime.c_str(), 0700);
    }

    std::unique_ptr<TProgram> Start(const std::vector<std::string>& args, bool handler = true,
                                    std::map<std::string, std::string> environment = {})
    {
        environment.emplace("XDG_RUNTIME_DIR", runtime.string());
        environment["RUNONCE_HANDLER"] = handler ? "1" : "0";
        const std::string name = "out" + std::to_string(++started) + ".txt";
        return std::make_unique<TProgram>(folder.Path() / name, args, environment);
    }
    std::unique_ptr<TProgram> StartFirst(bool handler = true)
    {
        auto first = Start({}, handler);
        EXPECT_EQ(first->WaitFor("FIRST"), "FIRST");
        return first;
    }
    std::string SocketPath() const { return (runtime / (kProgramName + ".sock")).string(); }

    // Connects to the first copy, sends the bytes and gives back what came before it closed the connection.
    TBytes RawClient(const TBytes& bytes)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, SocketPath().c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        TBytes answer;
        for (;;) {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 5000) <= 0)
                break;
            uint8_t buffer[64];
            const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            answer.insert(answer.end(), buffer, buffer + got);
        }
        ::close(fd);
        return answer;
    }

    TTempFolder folder;
    std::filesystem::path runtime;
    int started = 0;
};

TEST(RunOnceBlockTest, StringsEndAtTheFirstEmptyOneWithinTheBlock)
{
    EXPECT_EQ(MakeRunOnceBlock({"/bin/p", "A", "B"}), Text(std::string("/bin/p\0A\0B\0\0", 12)));
    struct TCase {
        std::string Block;
        bool Valid;
        std::vector<std::string> Params;
    };
    const TCase cases[] = {
        {std::string("/p\0A\0\0", 6), true, {"/p", "A"}},
        {std::string("/p\0\0", 4), true, {"/p"}},
        // What follows the end is not read.
        {std::string("/p\0\0junk", 8), true, {"/p"}},
        // No empty string within the block.
        {std::string("/p\0A\0", 5), false, {}},
        {std::string("/p\0A", 4), false, {}},
        // No program path.
        {std::string("\0\0", 2), false, {}},
        {std::string("", 0), false, {}},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> params = {"left over"};
        EXPECT_EQ(ParseRunOnceBlock(reinterpret_cast<const uint8_t*>(c.Block.data()), c.Block.size(), params), c.Valid)
            << c.Block.size();
        EXPECT_EQ(params, c.Params);
    }
}

// The receiving side in this process: the handler's exception goes to the application, the main form still comes to
// the front, and a component being destroyed or a block that does not parse hears nothing.
TEST(RunOnceReceiveTest, TheHandlersErrorGoesToTheApplicationAndTheFormStillComesToTheFront)
{
    struct TLog : TObject {
        std::vector<std::string> Entries;
        void Other(TObject*, uint32_t count, TStrings* params)
        {
            Entries.push_back("other " + std::to_string(count) + " " + params->Strings(count));
            throw Exception("handler failed");
        }
        void Error(TObject*, Exception* e) { Entries.push_back("error " + e->Message()); }
        void Front(TObject*) { Entries.push_back("front"); }
    } log;
    // Before Application's Initialize, its exceptions go to the main loop's handler.
    ASSERT_FALSE(Application()->Initialized());
    const TExceptionEvent saved = MainLoop().OnException;
    MainLoop().OnException = MakeMethod<&TLog::Error>(&log);
    Application()->OnBringToFront = MakeMethod<&TLog::Front>(&log);
    TSRunOnce runOnce(nullptr);
    runOnce.SetOnOtherInstance(MakeMethod<&TLog::Other>(&log));
    runOnce.ReceiveOtherInstanceParams(MakeRunOnceBlock({"/p", "A", "B"}));
    runOnce.ReceiveOtherInstanceParams(Text(std::string("/p\0A", 4)));
    runOnce.Destroying();
    runOnce.ReceiveOtherInstanceParams(MakeRunOnceBlock({"/p"}));
    MainLoop().OnException = saved;
    Application()->OnBringToFront = {};
    EXPECT_EQ(log.Entries, (std::vector<std::string>{"other 2 B", "error handler failed", "front"}));
}

TEST_F(SRunOnceTest, ALaterCopyHandsOverItsArgumentsAndTheFirstComesToTheFront)
{
    auto first = StartFirst();
    ASSERT_TRUE(std::filesystem::exists(SocketPath()));
    auto second = Start({"A", "B"});
    EXPECT_EQ(second->WaitExit(), 0);
    EXPECT_EQ(first->WaitFor("OTHER"), "OTHER 2 " + ProgramPath() + "|A|B");
    EXPECT_EQ(first->WaitFor("FRONT"), "FRONT");
    EXPECT_EQ(second->Count("FIRST"), 0);

    auto third = Start({});
    EXPECT_EQ(third->WaitExit(), 0);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (first->Count("OTHER 0 " + ProgramPath()) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(first->Count("OTHER 0 " + ProgramPath()), 1);
    EXPECT_EQ(first->Count("FRONT"), 2);
}

TEST_F(SRunOnceTest, WithoutAHandlerTheFirstOnlyComesToTheFront)
{
    auto first = StartFirst(false);
    auto second = Start({"A"}, false);
    EXPECT_EQ(second->WaitExit(), 0);
    EXPECT_EQ(first->WaitFor("FRONT"), "FRONT");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(first->Count("FRONT"), 1);
    EXPECT_EQ(first->WaitFor("OTHER", 0ms), "");
}

TEST_F(SRunOnceTest, AListenerThatDoesNotAnswerTheMarkerIsNeverTakenAndTheLaterCopyStillEnds)
{
    // Another program holds the lock and listens on the path, but knows nothing of the marker.
    const int lock = ::open((runtime / (kProgramName + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, SocketPath().c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    const auto started = std::chrono::steady_clock::now();
    auto later = Start({"secret"});
    pollfd wait{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 10000), 1);
    const int client = ::accept(listener, nullptr, nullptr);
    EXPECT_EQ(later->WaitExit(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    TBytes received;
    uint8_t buffer[256];
    for (ssize_t got; (got = ::recv(client, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0;)
        received.insert(received.end(), buffer, buffer + got);
    EXPECT_EQ(received, UInt32Bytes(InstanceMarker));
    EXPECT_EQ(later->Count("FIRST"), 0);
    ::close(client);
    ::close(listener);
    ::close(lock);
}

TEST_F(SRunOnceTest, AfterTheFirstIsKilledTheNextStartIsFirstAndServes)
{
    auto first = StartFirst();
    first->Kill();
    ASSERT_TRUE(std::filesystem::exists(SocketPath()));
    auto next = StartFirst();
    auto later = Start({"again"});
    EXPECT_EQ(later->WaitExit(), 0);
    EXPECT_EQ(next->WaitFor("OTHER"), "OTHER 1 " + ProgramPath() + "|again");
}

TEST_F(SRunOnceTest, RawClientsThatBreakTheProtocolAreDroppedAndTheFirstKeepsServing)
{
    auto first = StartFirst();
    const TBytes marker = UInt32Bytes(InstanceMarker);
    const TBytes name = Text("OlventaRunOnce");
    const TBytes goodBlock = Text(std::string("/p\0X\0\0", 6));
    // A correct hand-over is answered with the marker and, once handled, one byte.
    EXPECT_EQ(RawClient(Concat({marker, name, UInt32Bytes(6), goodBlock})), Concat({marker, {1}}));
    EXPECT_EQ(first->WaitFor("OTHER"), "OTHER 1 /p|X");

    TBytes tooLong = Concat({marker, name, UInt32Bytes(65537)});
    tooLong.resize(tooLong.size() + 65537, 'a');
    tooLong.back() = 0;
    struct TCase {
        const char* What;
        TBytes Sent;
        TBytes Answer;
    };
    const TCase cases[] = {
        {"wrong marker", Concat({UInt32Bytes(InstanceMarker + 1), name, UInt32Bytes(6), goodBlock}), {}},
        {"wrong name", Concat({marker, Text("OlventaRunTwice"), UInt32Bytes(6), goodBlock}), marker},
        {"65,537 bytes", tooLong, marker},
        {"no final empty string", Concat({marker, name, UInt32Bytes(5), Text(std::string("/p\0X\0", 5))}), marker},
        {"no program path", Concat({marker, name, UInt32Bytes(2), Text(std::string("\0\0", 2))}), marker},
        {"block shorter than said", Concat({marker, name, UInt32Bytes(60), goodBlock}), marker},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RawClient(c.Sent), c.Answer) << c.What;

    auto later = Start({"C"});
    EXPECT_EQ(later->WaitExit(), 0);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (first->Count("OTHER 1 " + ProgramPath() + "|C") == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    int others = 0;
    for (const std::string& line : first->Lines())
        others += line.rfind("OTHER", 0) == 0 ? 1 : 0;
    EXPECT_EQ(others, 2);
    EXPECT_EQ(first->Count("OTHER 1 " + ProgramPath() + "|C"), 1);
}

TEST_F(SRunOnceTest, WhileConnectionsCannotBeTakenTheListenerWaitsAndServesOnceTheyCan)
{
    auto first = StartFirst();
    // The first copy can open no further descriptor, so every connection it is offered fails to be taken.
    rlimit limit{};
    ASSERT_EQ(::prlimit(first->Pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = LowestFreeDescriptor(first->Pid());
    ASSERT_EQ(::prlimit(first->Pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, SocketPath().c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const TBytes marker = UInt32Bytes(InstanceMarker);
    const TBytes handOver = Concat({marker, Text("OlventaRunOnce"), UInt32Bytes(6), Text(std::string("/p\0W\0\0", 6))});
    ::send(fd, handOver.data(), handOver.size(), MSG_NOSIGNAL);

    // A listener retrying at once would use the processor all this second.
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const long before = ProcessorTicks(first->Pid());
    std::this_thread::sleep_for(1s);
    EXPECT_LT(ProcessorTicks(first->Pid()) - before, ticksPerSecond / 4);

    ASSERT_EQ(::prlimit(first->Pid(), RLIMIT_NOFILE, &saved, nullptr), 0);
    // The connection offered while starved may have been taken in a moment when another descriptor was free and
    // then dropped for want of more: the hand-over that counts is one offered once descriptors are free again.
    ::close(fd);
    // The listener may still be pausing from the starved time, its queue holding the dropped connection: the new
    // one is offered until it is let in.
    int again = -1;
    int connected = -1;
    const auto connectBy = std::chrono::steady_clock::now() + 10s;
    do {
        if (again >= 0)
            ::close(again);
        again = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected = ::connect(again, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        if (connected != 0)
            std::this_thread::sleep_for(20ms);
    } while (connected != 0 && std::chrono::steady_clock::now() < connectBy);
    ASSERT_EQ(connected, 0) << std::strerror(errno) << "; the first copy said: " << [&] {
        std::string said;
        for (const std::string& line : first->Lines())
            said += line + " / ";
        return said;
    }();
    ::send(again, handOver.data(), handOver.size(), MSG_NOSIGNAL);
    TBytes answer;
    for (;;) {
        pollfd wait{again, POLLIN, 0};
        if (::poll(&wait, 1, 10000) <= 0)
            break;
        uint8_t buffer[64];
        const ssize_t got = ::recv(again, buffer, sizeof(buffer), 0);
        if (got <= 0)
            break;
        answer.insert(answer.end(), buffer, buffer + got);
    }
    ::close(again);
    EXPECT_EQ(answer, Concat({marker, {1}}));
    EXPECT_EQ(first->WaitFor("OTHER"), "OTHER 1 /p|W");
}

TEST_F(SRunOnceTest, ACommandLineTooLongForTheBlockIsReportedAndTheCopyEnds)
{
    auto first = StartFirst();
    auto later = Start({std::string(70000, 'x')});
    EXPECT_EQ(later->WaitExit(), 0);
    EXPECT_EQ(later->WaitFor("DIALOG:", 0ms), "DIALOG:Command line too long to hand over to the running instance");
    EXPECT_EQ(later->Count("FIRST"), 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(first->WaitFor("OTHER", 0ms), "");
    EXPECT_EQ(first->Count("FRONT"), 0);
}

TEST_F(SRunOnceTest, ARefusedFolderMakesEveryCopyAFirstOneThatDoesNotListen)
{
    const std::filesystem::path real = folder.Path() / "real";
    std::filesystem::create_directory(real);
    ::chmod(real.c_str(), 0700);
    const std::filesystem::path link = folder.Path() / "link";
    std::filesystem::create_directory_symlink(real, link);
    const std::filesystem::path wide = folder.Path() / "wide";
    std::filesystem::create_directory(wide);
    ::chmod(wide.c_str(), 0755);
    struct TCase {
        std::filesystem::path Folder;
        const char* Why;
    };
    const TCase cases[] = {{link, "it is a symbolic link"}, {wide, "others have access to it"}};
    for (const TCase& c : cases) {
        auto one = Start({}, true, {{"XDG_RUNTIME_DIR", c.Folder.string()}, {"RUNONCE_EXIT", "1"}});
        auto two = Start({"A"}, true, {{"XDG_RUNTIME_DIR", c.Folder.string()}, {"RUNONCE_EXIT", "1"}});
        for (TProgram* program : {one.get(), two.get()}) {
            EXPECT_EQ(program->WaitExit(), 0) << c.Why;
            const std::string message = program->WaitFor("KERNEL:", 0ms);
            EXPECT_NE(message.find("the folder \"" + c.Folder.string() + "\" is refused because " + c.Why),
                      std::string::npos)
                << message;
            EXPECT_EQ(program->Count("FIRST"), 1) << c.Why;
        }
        EXPECT_FALSE(std::filesystem::exists(real / (kProgramName + ".sock")));
        EXPECT_FALSE(std::filesystem::exists(wide / (kProgramName + ".lock")));
    }
}

} // namespace
} // namespace vx
