// libFuzzer target of time-events files: each input is read into one reused time-events engine that belongs to no
// world, with every event class of the kernel registered; nothing fires. A file that reads must save and read
// again to the same file. Errors the reader raises are expected; crashes, sanitizer reports and a saved file that
// reads back otherwise are faults.
#include "kernel/KernelUnits.h"
#include "kernel/STimeEventsEngine.h"
#include "support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <cstdlib>

namespace {

struct TTarget {
    vx::TTimeEventsEngine engine{nullptr, false, nullptr};
};

// No sound card: the kernel's sound engine opens the silent backend.
void StartKernel()
{
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    vx::InitializeKernelUnits();
}

vx::TTimeEventsEngine& Engine()
{
    return vx::fuzz::ReusedTarget<TTarget, StartKernel, vx::FinalizeKernelUnits>().engine;
}

} // namespace

namespace vx::fuzz {
void TimeEventsFileStart(std::string_view variant);
int TimeEventsFileInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

void vx::fuzz::TimeEventsFileStart(std::string_view)
{
    Engine();
}

int vx::fuzz::TimeEventsFileInput(const uint8_t* data, size_t size)
{
    vx::TTimeEventsEngine& engine = Engine();
    vx::TMemoryStream stream;
    vx::fuzz::FillStream(stream, data, size);
    try {
        if (!engine.LoadFromFileStream(stream))
            return 0;
    } catch (const vx::Exception&) {
        return 0;
    }
    vx::TTimeEventsEngine again(nullptr, false, nullptr);
    vx::fuzz::RequireSettledRoundTrip(
        engine, again, [](vx::TTimeEventsEngine& e, vx::TMemoryStream& s) { e.SaveToFileStream(s); },
        [](vx::TTimeEventsEngine& e, vx::TMemoryStream& s) {
            if (!e.LoadFromFileStream(s))
                std::abort();
        });
    engine.ClearEvents();
    return 0;
}
