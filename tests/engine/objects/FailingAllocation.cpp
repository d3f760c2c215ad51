// The test executable's operator new and delete: malloc and free, with the one failure TFailingAllocation asks for.
#include "engine/objects/FailingAllocation.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Allocations to go before the failing one; below 0: none fails.
thread_local int gAllocationsBeforeFailure = -1;
// Both flags keep their values when the countdown is disarmed, until the next TFailingAllocation
// on this thread clears them.
thread_local bool gFailed = false;
thread_local bool gFailedWatched = false;
thread_local int gWatches = 0;

// The throwing and nothrow forms of operator new all come through here, so they share one count.
// With n = 2 the count goes 2, 1, 0 over two served requests, and the third throws.
void* Allocate(std::size_t size)
{
    if (gAllocationsBeforeFailure == 0) {
        // Disarmed before the throw, so that allocations made while the exception is being handled
        // are served again.
        gAllocationsBeforeFailure = -1;
        gFailed = true;
        // Sampled at the moment of failure: unwinding closes the watch before an outer handler
        // could ask about it.
        gFailedWatched = gWatches > 0;
        throw std::bad_alloc();
    }
    if (gAllocationsBeforeFailure > 0)
        --gAllocationsBeforeFailure;
    // malloc(0) may return null, which would look like exhausted memory, so an empty request takes
    // one byte.
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // A std::bad_alloc leaving a noexcept function would end the program, so the planned failure
    // reaches this caller as null.
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace vx::test {

TFailingAllocation::TFailingAllocation(int n)
{
    gFailed = false;
    gFailedWatched = false;
    gAllocationsBeforeFailure = n;
}

TFailingAllocation::~TFailingAllocation()
{
    gAllocationsBeforeFailure = -1;
}

bool TFailingAllocation::Failed() const
{
    return gFailed;
}

bool TFailingAllocation::FailedWatched() const
{
    return gFailedWatched;
}

TFailureWatch::TFailureWatch()
{
    // A count rather than a flag, so that closing an inner watch leaves the outer one open.
    ++gWatches;
}

TFailureWatch::~TFailureWatch()
{
    --gWatches;
}

} // namespace vx::test
