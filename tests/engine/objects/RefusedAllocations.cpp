// The test executable's operator new and delete, refusing while asked to.
#include "engine/objects/RefusedAllocations.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace vx::test {
std::atomic<bool> gRefuseAllocations{false};
} // namespace vx::test

// The replacements pair malloc with free, which gcc cannot see through once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size)
{
    if (vx::test::gRefuseAllocations.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The non-throwing form too: what a library allocates with it (the software renderer does) is freed by the
// operator delete below, so it has to come from malloc as well.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (vx::test::gRefuseAllocations.load(std::memory_order_relaxed))
        return nullptr;
    return std::malloc(size != 0 ? size : 1);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
