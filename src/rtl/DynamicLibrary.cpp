/*
 * Loads a feature's libraries on first use and remembers the outcome, good or bad, in an atomic
 * state. Open loads each soname, then runs the binder, which calls back through Resolve into
 * Symbol; later calls just read the state until SetSonames resets it.
 */
#include "rtl/DynamicLibrary.h"

#include <dlfcn.h>

#include <cstdio>

namespace vx {

TDynamicLibrary::TDynamicLibrary(std::string feature, std::vector<std::string> sonames, TBinder bind)
    : feature_(std::move(feature)), bind_(std::move(bind)), sonames_(std::move(sonames))
{}

bool TDynamicLibrary::Open()
{
    const int state = state_.load(std::memory_order_acquire);
    if (state != cClosed)
        return state == cBound;
    std::lock_guard lock(mutex_);
    // Checked again because another thread may have finished the work while this one waited for
    // the lock.
    if (state_.load(std::memory_order_relaxed) != cClosed)
        return state_.load(std::memory_order_relaxed) == cBound;
    handles_.clear();
    missing_.clear();
    std::string error;
    for (const std::string& soname : sonames_) {
        void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            error = reason != nullptr ? reason : soname + ": cannot be opened";
            break;
        }
        handles_.push_back(handle);
    }
    // The binder runs with mutex_ held, so it may use Resolve but must not call Open, Error or
    // Sonames, which would lock again.
    if (error.empty() && !bind_(*this))
        error = "routine " + missing_ + " not found";
    if (error.empty()) {
        error_.clear();
        state_.store(cBound, std::memory_order_release);
        return true;
    }
    error_ = error;
    std::fprintf(stderr, "%s is not available: %s\n", feature_.c_str(), error.c_str());
    state_.store(cFailed, std::memory_order_release);
    return false;
}

std::string TDynamicLibrary::Error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

std::vector<std::string> TDynamicLibrary::Sonames() const
{
    std::lock_guard lock(mutex_);
    return sonames_;
}

void TDynamicLibrary::SetSonames(std::vector<std::string> sonames)
{
    std::lock_guard lock(mutex_);
    sonames_ = std::move(sonames);
    error_.clear();
    state_.store(cClosed, std::memory_order_release);
}

void* TDynamicLibrary::Symbol(const char* name)
{
    for (void* handle : handles_)
        if (void* found = dlsym(handle, name))
            return found;
    // Just the first missing routine is kept for the message, as a binder may go on resolving
    // after a failure.
    if (missing_.empty())
        missing_ = name;
    return nullptr;
}

} // namespace vx
