/*
 * Provides clocks, sleeping, memory blocks, message numbers and process starting on top of the C++
 * library and POSIX. The clock functions share one monotonic nanosecond reading. The memory
 * functions work on one process-wide table under its mutex, while message numbers have a map and
 * mutex of their own. A process begun by StartProcess still has to be waited for, which
 * ReapWhenEnded does on a separate thread.
 */
#include "rtl/Windows.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <new>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace vx {

namespace {

int64_t MonotonicNanoseconds()
{
    static_assert(std::chrono::steady_clock::is_steady);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

uint32_t GetTickCount()
{
    // The unsigned cast keeps the low 32 bits: 4,294,967,297 milliseconds gives 1.
    return static_cast<uint32_t>(static_cast<uint64_t>(MonotonicNanoseconds() / 1000000));
}

bool QueryPerformanceCounter(int64_t& count)
{
    count = MonotonicNanoseconds();
    return true;
}

bool QueryPerformanceFrequency(int64_t& frequency)
{
    frequency = 1000000000;
    return true;
}

void Sleep(uint32_t milliseconds)
{
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(24));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

// Data is never resized once in the table, and unordered_map does not move its elements when it
// rehashes, so pointers from GlobalLock survive other allocations.
struct TMemoryBlock {
    std::vector<uint8_t> Data;
    uint32_t Locks = 0;
};

struct TMemoryBlocks {
    std::mutex Lock;
    std::unordered_map<HGLOBAL, TMemoryBlock> Blocks;
    HGLOBAL Next = 1;
};

// Never deleted, so the table remains usable by code that runs during static destruction.
TMemoryBlocks& MemoryBlocks()
{
    static TMemoryBlocks* blocks = new TMemoryBlocks;
    return *blocks;
}

} // namespace

HGLOBAL GlobalAlloc(uint32_t, uint64_t size)
{
    TMemoryBlock block;
    try {
        // Runs before the mutex is taken, so filling a large block does not hold up other threads.
        // A size beyond what a vector can hold raises length_error rather than bad_alloc.
        block.Data.resize(size);
    } catch (const std::bad_alloc&) {
        return 0;
    } catch (const std::length_error&) {
        return 0;
    }
    TMemoryBlocks& table = MemoryBlocks();
    std::lock_guard guard(table.Lock);
    // Ids are reused only after the counter wraps, and never while a block holds them.
    HGLOBAL id = table.Next;
    // After id 0xFFFFFFFF, Next wraps to 0; the following call skips it, since 0 means no block,
    // and tries 1.
    while (id == 0 || table.Blocks.count(id) != 0)
        ++id;
    table.Next = id + 1;
    table.Blocks.emplace(id, std::move(block));
    return id;
}

uint8_t* GlobalLock(HGLOBAL block)
{
    TMemoryBlocks& table = MemoryBlocks();
    std::lock_guard guard(table.Lock);
    auto found = table.Blocks.find(block);
    if (found == table.Blocks.end() || found->second.Data.empty())
        return nullptr;
    ++found->second.Locks;
    return found->second.Data.data();
}

bool GlobalUnlock(HGLOBAL block)
{
    TMemoryBlocks& table = MemoryBlocks();
    std::lock_guard guard(table.Lock);
    auto found = table.Blocks.find(block);
    if (found == table.Blocks.end() || found->second.Locks == 0)
        return false;
    return --found->second.Locks > 0;
}

uint64_t GlobalSize(HGLOBAL block)
{
    TMemoryBlocks& table = MemoryBlocks();
    std::lock_guard guard(table.Lock);
    auto found = table.Blocks.find(block);
    return found != table.Blocks.end() ? found->second.Data.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    TMemoryBlocks& table = MemoryBlocks();
    std::lock_guard guard(table.Lock);
    // The lock count is not consulted: a block that is still locked is freed too, and its pointers
    // end with it.
    return table.Blocks.erase(block) != 0 ? 0 : block;
}

int StartProcess(const std::vector<std::string>& args, const std::string& folder, bool searchPath, bool newSession,
                 pid_t& pid)
{
    if (args.empty())
        return EINVAL;
    std::vector<char*> argv;
    // These pointers refer to the strings in args, which outlive the spawn call; posix_spawn wants
    // non-const pointers and a null at the end.
    for (const std::string& argument : args)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (const int error = posix_spawn_file_actions_init(&actions); error != 0)
        return error;
    if (const int error = posix_spawnattr_init(&attributes); error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    // Takes effect in the child, so the caller's current directory stays as it is.
    int error = folder.empty() ? 0 : posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (error == 0) {
        // A program of its own: the caller's signal mask and ignored signals stay with the caller.
        sigset_t noSignals;
        sigset_t allSignals;
        sigemptyset(&noSignals);
        sigfillset(&allSignals);
        posix_spawnattr_setsigmask(&attributes, &noSignals);
        posix_spawnattr_setsigdefault(&attributes, &allSignals);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (newSession)
            flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attributes, flags);
        // Both functions return the error number directly instead of setting errno.
        error = searchPath ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ)
                           : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

void ReapWhenEnded(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        // A signal may interrupt the wait, which is then simply repeated.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

uint32_t RegisterWindowMessage(const std::string& name)
{
    constexpr uint32_t firstNumber = 0xC000;
    constexpr uint32_t lastNumber = 0xFFFF;
    if (name.empty())
        return 0;
    std::string key(name);
    // Folds ASCII letters only; other bytes must match exactly.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    static std::mutex lock;
    static std::unordered_map<std::string, uint32_t> numbers;
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = numbers.find(key); it != numbers.end())
        return it->second;
    // Entries are never removed, so the map's size gives the next free number: the third name gets
    // 0xC002.
    const uint32_t number = firstNumber + static_cast<uint32_t>(numbers.size());
    if (number > lastNumber)
        return 0;
    numbers.emplace(std::move(key), number);
    return number;
}

} // namespace vx
