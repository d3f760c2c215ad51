/*
 * Lets one copy of a program per user run and has later copies pass it their command line over a
 * local socket. Loaded() takes a non-blocking file lock: the copy that gets it goes to
 * StartFirstInstance(), a copy that does not goes to HandOverAndHalt() and never returns. The
 * listener thread checks each connection in Serve() and passes the raw block through Synchronize
 * to ReceiveOtherInstanceParams(), so the event handler runs on the main thread.
 * MakeRunOnceBlock() and ParseRunOnceBlock() are the two ends of the block format and must change
 * together. The lock has to be held before the socket path is touched and released only after the
 * listener has stopped.
 */
#include "kernel/SRunOnce.h"

#include "forms/Forms.h"
#include "kernel/KernelMessages.h"
#include "rtl/ClassesThreads.h"
#include "rtl/Dialogs.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/System.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vx {

namespace {

constexpr char kParamsName[] = "OlventaRunOnce";
// Leaves out the terminating 0, which is not sent: 14 bytes go over the wire.
constexpr size_t kParamsNameLength = sizeof(kParamsName) - 1;
// How long a later copy looks for the first, and how long the first waits for each part of a hand-over.
constexpr int kLookMilliseconds = 1000;
constexpr int kFirstWaitMilliseconds = 100;

using TClock = std::chrono::steady_clock;

// Never returns a negative number, because poll() takes that as "wait for ever"; a deadline
// already past gives 0, an immediate check.
int MillisecondsLeft(TClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads exactly size bytes before the deadline (none: wait as long as it takes); False on time-out, error or end.
bool ReadAll(int fd, void* buffer, size_t size, const TClock::time_point* deadline)
{
    auto* at = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        pollfd wait{fd, POLLIN, 0};
        // The time left is worked out again on every pass, so neither a signal nor data arriving
        // in small pieces stretches the deadline.
        const int ready = ::poll(&wait, 1, deadline != nullptr ? MillisecondsLeft(*deadline) : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t got = ::recv(fd, at, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // A result of 0 means the peer has closed its end before sending all the bytes asked for.
        if (got <= 0)
            return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const void* buffer, size_t size)
{
    const auto* at = static_cast<const uint8_t*>(buffer);
    while (size > 0) {
        // MSG_NOSIGNAL turns a peer that has gone away into an error return; without it SIGPIPE
        // would by default end the process. send() may take only part of the data, hence the loop.
        const ssize_t put = ::send(fd, at, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

void PutUInt32(std::vector<uint8_t>& out, uint32_t value)
{
    // Lowest byte first, whatever the host's byte order: 300 (0x12C) becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t GetUInt32(const uint8_t* bytes)
{
    // Each byte is widened to unsigned before the shift, since a plain uint8_t would become a
    // signed int and a high top byte shifted by 24 would reach the sign bit.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A folder of the user's own, not a link, that nobody else may enter.
bool CheckFolder(const std::string& folder, std::string& refusal)
{
    struct stat info {};
    // lstat() looks at the entry itself; stat() would follow a link and the symbolic link test
    // below could never succeed.
    if (::lstat(folder.c_str(), &info) != 0) {
        refusal = "it cannot be reached (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        refusal = "it is a symbolic link";
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        refusal = "it is not a folder";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        refusal = "it belongs to another user";
        return false;
    }
    // Any permission bit for group or others refuses the folder: 0700 passes, while 0750 leaves
    // 050 and is refused.
    if ((info.st_mode & 077) != 0) {
        refusal = "others have access to it";
        return false;
    }
    return true;
}

bool SocketAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating 0 as well: with the 108 bytes Linux provides, 107
    // characters fit and 108 do not.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

// ---- Listener ----

// Serves the later copies one at a time: each checked block goes to the main thread with Synchronize, and the
// answer byte is written once it has been handled there.
class TSRunOnceListener : public TThread {
public:
    // The listener takes over listenSocket and closes it in its destructor. The pipe exists only
    // to wake the thread out of poll().
    TSRunOnceListener(TSRunOnce* owner, int listenSocket) : owner_(owner), listen_(listenSocket)
    {
        if (::pipe2(wake_, O_CLOEXEC) != 0)
            throw EOSError(std::string("Single instance: no wake pipe (") + std::strerror(errno) + ")");
    }
    ~TSRunOnceListener() override
    {
        // The order matters: the flag is set first, then the byte wakes a thread blocked in
        // poll(), and the descriptors are closed only after the thread has ended, as it uses them
        // until then.
        Terminate();
        const uint8_t byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &byte, 1);
        TerminateAndWait();
        ::close(wake_[0]);
        ::close(wake_[1]);
        ::close(listen_);
    }

protected:
    void Execute() override
    {
        // While connections cannot be taken (no descriptors or memory left) the waiting one keeps the socket
        // readable: the listener pauses, longer each time up to a second, rather than retrying at once.
        int pauseMilliseconds = 0;
        while (!Terminated()) {
            if (pauseMilliseconds > 0) {
                pollfd wake{wake_[0], POLLIN, 0};
                const int woken = ::poll(&wake, 1, pauseMilliseconds);
                if (woken < 0 && errno == EINTR)
                    continue;
                // Anything but a time-out here means the wake pipe has something to say or poll()
                // failed, and both end the thread.
                if (woken != 0)
                    break;
            }
            pollfd waits[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            const int ready = ::poll(waits, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            // The wake pipe is looked at before the socket, so a stop request wins over a
            // connection that is waiting at the same moment.
            if (ready < 0 || (waits[1].revents & POLLIN) != 0)
                break;
            const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                // These three errors concern a single attempt and are retried without lengthening
                // the pause. Others make it grow 10, 20, 40 and so on to 640, then 1000 ms, until
                // an accept succeeds.
                if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                    pauseMilliseconds = std::min(pauseMilliseconds > 0 ? 2 * pauseMilliseconds : 10, 1000);
                continue;
            }
            pauseMilliseconds = 0;
            Serve(client);
            ::close(client);
        }
    }

private:
    void Serve(int client)
    {
        ucred peer{};
        socklen_t peerSize = sizeof(peer);
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::geteuid())
            return;
        // One deadline of 2000 ms is shared by all the reads below, so a slow or silent peer
        // cannot hold up the copies queued behind it for longer than that while sending.
        const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(2 * kLookMilliseconds);
        uint8_t header[4];
        if (!ReadAll(client, header, 4, &deadline) || GetUInt32(header) != InstanceMarker)
            return;
        // Echoing the marker is what the sender waits for before it sends its command line.
        if (!WriteAll(client, header, 4))
            return;
        uint8_t name[kParamsNameLength + 4];
        if (!ReadAll(client, name, sizeof(name), &deadline) || std::memcmp(name, kParamsName, kParamsNameLength) != 0)
            return;
        const uint32_t length = GetUInt32(name + kParamsNameLength);
        // The length is checked before the buffer is allocated, so the peer's number cannot ask
        // for more than RunOnceBlockSize bytes.
        if (length == 0 || length > RunOnceBlockSize)
            return;
        std::vector<uint8_t> block(length);
        std::vector<std::string> params;
        // The strings parsed here are only a test that the block is well formed; the main thread
        // gets the bytes and parses them again.
        if (!ReadAll(client, block.data(), block.size(), &deadline) ||
            !ParseRunOnceBlock(block.data(), block.size(), params))
            return;
        try {
            // The block can be captured by reference because Synchronize returns only after the
            // call has run on the main thread.
            Synchronize([this, &block] { owner_->ReceiveOtherInstanceParams(block); });
        } catch (...) {
            // Whatever the handler left unhandled has been reported on the main thread; the sender is told anyway.
        }
        const uint8_t done = 1;
        WriteAll(client, &done, 1);
    }

    TSRunOnce* owner_;
    int listen_;
    int wake_[2] = {-1, -1};
};

// ---- Block ----

std::vector<uint8_t> MakeRunOnceBlock(const std::vector<std::string>& params)
{
    // One byte for the closing 0 plus each string with its own: "a" and "bc" need 1 + 2 + 3 = 6
    // bytes, laid out as a 0 b c 0 0.
    size_t size = 1;
    for (const std::string& param : params)
        size += param.size() + 1;
    std::vector<uint8_t> block;
    block.reserve(size);
    for (const std::string& param : params) {
        block.insert(block.end(), param.begin(), param.end());
        block.push_back(0);
    }
    block.push_back(0);
    return block;
}

bool ParseRunOnceBlock(const uint8_t* block, size_t size, std::vector<std::string>& params)
{
    params.clear();
    size_t at = 0;
    while (at < size) {
        const auto* end = static_cast<const uint8_t*>(std::memchr(block + at, 0, size - at));
        if (end == nullptr)
            break;
        const size_t length = static_cast<size_t>(end - (block + at));
        // An empty string ends the list and whatever follows it is ignored. Success therefore
        // guarantees at least one string, which ReceiveOtherInstanceParams() relies on.
        if (length == 0)
            return !params.empty();
        params.emplace_back(reinterpret_cast<const char*>(block + at), length);
        at += length + 1;
    }
    // Reached when the data runs out before an empty string; the strings gathered so far are
    // dropped so that a caller never sees half a list.
    params.clear();
    return false;
}

bool RunOnceFolder(std::string& folder, std::string& refusal)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        folder = runtime;
    } else {
        folder = "/tmp/velmarax-" + std::to_string(::geteuid());
        // A folder that already exists is accepted here, since CheckFolder() afterwards decides
        // whether its owner and mode are acceptable.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            refusal = "it cannot be created (" + std::string(std::strerror(errno)) + ")";
            return false;
        }
    }
    return CheckFolder(folder, refusal);
}

// ---- TSRunOnce ----

TSRunOnce::TSRunOnce(TComponent* AOwner) : TComponent(AOwner) {}

TSRunOnce::~TSRunOnce()
{
    // A hand-over still waiting for the main thread is served while the listener stops, and finds the component
    // being destroyed.
    Destroying();
    // Stopping the thread comes before releasing the lock: once the lock is free, another copy may
    // become the first and replace the socket. The lock file stays on disk, because deleting it
    // could let two copies lock different files under one name.
    listener_.reset();
    if (lockFile_ >= 0) {
        ::flock(lockFile_, LOCK_UN);
        ::close(lockFile_);
    }
}

void TSRunOnce::Publish(TPublisher& p)
{
    p.Property("OnOtherInstance", &TSRunOnce::OnOtherInstance, &TSRunOnce::SetOnOtherInstance);
}

void TSRunOnce::Loaded()
{
    inherited::Loaded();
    if (ComponentState().Contains(csDesigning) || dynamic_cast<TCustomForm*>(Owner()) == nullptr)
        return;
    // Only the file name counts, so programs of the same name in different folders, or differing
    // only in case, share one lock and one socket.
    programName_ = UpperCase(ExtractFileName(ParamStr(0)));
    std::string folder;
    std::string refusal;
    if (!RunOnceFolder(folder, refusal)) {
        SendKernelMessage(this,
                          "Single instance: the folder \"" + folder + "\" is refused because " + refusal +
                              "; running without listening for other instances",
                          1);
        return;
    }
    const std::string lockPath = folder + "/" + programName_ + ".lock";
    // O_CLOEXEC keeps the descriptor out of programs this one starts; an inherited copy would hold
    // the lock after this process has ended.
    lockFile_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFile_ < 0) {
        SendKernelMessage(this,
                          "Single instance: the lock \"" + lockPath + "\" cannot be opened (" + std::strerror(errno) +
                              "); running without listening for other instances",
                          1);
        return;
    }
    if (::flock(lockFile_, LOCK_EX | LOCK_NB) == 0) {
        StartFirstInstance(folder);
        return;
    }
    ::close(lockFile_);
    // Marks this copy as not the first, for IsFirstInstance() and for the destructor.
    lockFile_ = -1;
    HandOverAndHalt(folder);
}

void TSRunOnce::StartFirstInstance(const std::string& folder)
{
    const std::string path = folder + "/" + programName_ + ".sock";
    sockaddr_un address{};
    const int listenSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // What a crashed first copy left is removed; the lock says nobody listens there any more.
    ::unlink(path.c_str());
    if (listenSocket < 0 || !SocketAddress(path, address) ||
        ::bind(listenSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listenSocket, 8) != 0) {
        // The reason is saved before close(), which may change errno.
        const std::string reason = std::strerror(errno);
        if (listenSocket >= 0)
            ::close(listenSocket);
        // The lock is kept, so this copy still counts as the first while Listening() stays false;
        // later copies find nobody to connect to and end after their search.
        SendKernelMessage(this, "Single instance: cannot listen on \"" + path + "\" (" + reason + ")", 1);
        return;
    }
    listener_ = std::make_unique<TSRunOnceListener>(this, listenSocket);
    listener_->Start();
}

void TSRunOnce::HandOverAndHalt(const std::string& folder)
{
    std::vector<std::string> params;
    // Index 0 is the program path, so the block carries ParamCount() + 1 strings.
    for (int i = 0; i <= ParamCount(); ++i)
        params.push_back(ParamStr(i));
    const std::vector<uint8_t> block = MakeRunOnceBlock(params);
    // The form being built goes with the process: its owner must not free it half-made while the program ends.
    if (TComponent* form = Owner(); form != nullptr && form->Owner() != nullptr)
        form->Owner()->RemoveComponent(form);
    if (block.size() > RunOnceBlockSize) {
        MessageDlg("Command line too long to hand over to the running instance", mtError, {mbOK});
        Halt(0);
    }
    // The first copy takes the lock before it binds its socket, so a copy started almost together
    // with it gives it a moment to get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(kFirstWaitMilliseconds));
    std::vector<uint8_t> message(kParamsName, kParamsName + kParamsNameLength);
    PutUInt32(message, static_cast<uint32_t>(block.size()));
    message.insert(message.end(), block.begin(), block.end());
    const std::string path = folder + "/" + programName_ + ".sock";
    sockaddr_un address{};
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(kLookMilliseconds);
    if (SocketAddress(path, address)) {
        // Only a failed connect is retried, every 20 ms until the deadline; once connected, the
        // loop ends whatever the outcome.
        do {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
                std::vector<uint8_t> marker;
                PutUInt32(marker, InstanceMarker);
                uint8_t answer[4];
                const bool identified = WriteAll(fd, marker.data(), marker.size()) &&
                                        ReadAll(fd, answer, 4, &deadline) && GetUInt32(answer) == InstanceMarker;
                if (identified) {
                    uint8_t done = 0;
                    // There is no deadline for the final byte, as the first copy's handler may
                    // take as long as it likes; the read also ends if that copy closes the
                    // connection or dies.
                    if (WriteAll(fd, message.data(), message.size()))
                        ReadAll(fd, &done, 1, nullptr);
                    ::close(fd);
                    break;
                }
                // A listener that does not know the marker is not the first copy; nothing more is sent to it.
                ::close(fd);
                break;
            }
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (MillisecondsLeft(deadline) > 0);
    }
    Halt(0);
}

void TSRunOnce::ReceiveOtherInstanceParams(const std::vector<uint8_t>& block)
{
    std::vector<std::string> params;
    if (ComponentState().Contains(csDestroying) || !ParseRunOnceBlock(block.data(), block.size(), params))
        return;
    if (onOtherInstance_.Assigned()) {
        try {
            TStringList strings;
            for (const std::string& param : params)
                strings.Add(param);
            // The count leaves out the program path: three strings give 2. The subtraction cannot
            // wrap below zero because a parsed block has at least one string.
            onOtherInstance_(this, static_cast<uint32_t>(params.size() - 1), &strings);
        } catch (...) {
            // The exception stops here, so the window still comes to the front.
            Application()->HandleException(this);
        }
    }
    Application()->BringToFront();
}

} // namespace vx
