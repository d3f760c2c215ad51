// What the libFuzzer targets and their seed writers share: the libraries' start-up and shut-down around the objects a
// target reuses across inputs, an input as a stream, and the check that a load, save and load settles after one
// round. The targets are built into a few fuzz executables and the seed writers into one (FuzzMain.cpp,
// FuzzSeedsMain.cpp), each of which runs the one its program name names: a target's source gives, in namespace
// vx::fuzz, its start-up NameStart(variant) (the variant, e.g. the extension it reads, comes from the build's list
// of targets; empty where it has none) and its routine for an input NameInput(data, size); a seed writer's source
// gives its main as WriteNameSeeds(argc, argv).
#pragma once

#include "rtl/ClassesStreams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vx::fuzz {

// The libraries started through their top start-up routine, and finalised at exit.
template <void (*Initialize)(), void (*Finalize)()> void StartLibraries()
{
    Initialize();
    std::atexit(Finalize);
}

// The object a target reuses across inputs, made on the first call once the libraries have started; at exit it is
// freed, and then the libraries finalised, before the statics they made on first use go (a worker thread among them
// must be stopped first). What T's constructor makes exists before the exit handler is registered.
template <class T, void (*Initialize)(), void (*Finalize)()> T& ReusedTarget()
{
    static T* target = [] {
        Initialize();
        T* made = new T();
        std::atexit([] {
            delete target;
            target = nullptr;
            Finalize();
        });
        return made;
    }();
    return *target;
}

// The input in a memory stream, its position at the start.
inline void FillStream(TMemoryStream& stream, const uint8_t* data, size_t size)
{
    if (size > 0)
        stream.WriteBuffer(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
}

inline bool SameBytes(TMemoryStream& a, TMemoryStream& b)
{
    return a.Size() == b.Size() && (a.Size() == 0 || std::memcmp(a.Memory(), b.Memory(), size_t(a.Size())) == 0);
}

// What save(loaded, stream) writes, read by load(again, stream) and saved once more, must be the same bytes (again
// may be loaded itself): the process aborts otherwise, which libFuzzer reports with the input.
template <class T, class Save, class Load> void RequireSettledRoundTrip(T& loaded, T& again, Save save, Load load)
{
    TMemoryStream saved, resaved;
    save(loaded, saved);
    saved.SetPosition(0);
    load(again, saved);
    save(again, resaved);
    if (!SameBytes(saved, resaved))
        std::abort();
}

} // namespace vx::fuzz
