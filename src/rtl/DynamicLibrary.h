// The system libraries that only some projects need (video recording, MIDI, speech, the joystick, sound output,
// JPEG, TIFF and GIF pictures), opened by their sonames the first time a feature asks for them, so that a program
// starts without loading and relocating them and everything they pull in. A feature reaches its library's
// routines through a table of pointers resolved from it; when the library or one of the routines is missing, the
// table is not given, one line saying so goes to the standard error output, and the feature answers with its own
// error as it does when its device is missing.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vx {

class TDynamicLibrary {
public:
    // Fills the feature's table from the library (Resolve for each routine); false when one is missing.
    using TBinder = std::function<bool(TDynamicLibrary&)>;

    // feature: what the line on a failure calls it ("MIDI"); sonames: the libraries opened, all of them needed.
    TDynamicLibrary(std::string feature, std::vector<std::string> sonames, TBinder bind);
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

    // Opens the libraries and binds the table on the first call; true while it is bound. Any thread.
    bool Open();
    // True while the table is bound, without opening anything.
    bool Opened() const { return state_.load(std::memory_order_acquire) == cBound; }
    // Why the last Open failed: the loader's own words; empty while it has not failed.
    std::string Error() const;
    const std::string& Feature() const { return feature_; }
    std::vector<std::string> Sonames() const;

    // Tests: the sonames the next Open uses, as on a machine that has other libraries or lacks one. The libraries
    // already opened stay loaded (the code of one in use is never unmapped) and the table is bound again.
    void SetSonames(std::vector<std::string> sonames);

    // During binding: the routine of that name from the first library that has it.
    template <class TRoutine> bool Resolve(TRoutine& slot, const char* name)
    {
        slot = reinterpret_cast<TRoutine>(Symbol(name));
        return slot != nullptr;
    }

private:
    void* Symbol(const char* name);

    enum : int { cClosed, cBound, cFailed };
    const std::string feature_;
    const TBinder bind_;
    mutable std::mutex mutex_;
    std::atomic<int> state_{cClosed};
    std::vector<std::string> sonames_;
    std::vector<void*> handles_;
    std::string error_;
    std::string missing_;
};

} // namespace vx

// A table member per routine of a list macro: a pointer of the routine's own type, named as the routine.
#define VX_DYNAMIC_ROUTINE_MEMBER(name) decltype(&::name) name = nullptr;
// The binding of a table member: within a binder with the table as table, the library as library, ok as result.
#define VX_DYNAMIC_ROUTINE_RESOLVE(name) ok = library.Resolve(table.name, #name) && ok;
