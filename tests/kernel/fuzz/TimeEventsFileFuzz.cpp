// libFuzzer target of time-events files: each input is read into one reused time-events engine that belongs to no
// world, with every event class of the kernel registered; nothing fires. A file that reads must save and read
// again to the same file. Errors the reader raises are expected; crashes, sanitizer reports and a saved file that
// reads back otherwise are faults.
#include "kernel/KernelUnits.h"
#include "kernel/STimeEventsEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The font configuration library keeps what it parsed from its configuration files unreachable to the end of the
// process; none of it is ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

vx::TTimeEventsEngine* engine = nullptr;

bool SameBytes(vx::TMemoryStream& a, vx::TMemoryStream& b)
{
    return a.Size() == b.Size() && (a.Size() == 0 || std::memcmp(a.Memory(), b.Memory(), size_t(a.Size())) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // No sound card: the kernel's sound engine opens the silent backend.
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    vx::InitializeKernelUnits();
    engine = new vx::TTimeEventsEngine(nullptr, false, nullptr);
    std::atexit([] {
        delete engine;
        vx::FinalizeKernelUnits();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::TMemoryStream stream;
    if (size > 0)
        stream.WriteBuffer(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
    try {
        if (!engine->LoadFromFileStream(stream))
            return 0;
    } catch (const vx::Exception&) {
        return 0;
    }
    vx::TMemoryStream saved, resaved;
    engine->SaveToFileStream(saved);
    saved.SetPosition(0);
    vx::TTimeEventsEngine again(nullptr, false, nullptr);
    if (!again.LoadFromFileStream(saved))
        std::abort();
    again.SaveToFileStream(resaved);
    if (!SameBytes(saved, resaved))
        std::abort();
    engine->ClearEvents();
    return 0;
}
