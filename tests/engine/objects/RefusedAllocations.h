// Memory running out on purpose: the test executable's operator new (malloc and free underneath) throws
// std::bad_alloc while the flag is set.
#pragma once

#include <atomic>

namespace vx::test {

// While set, every allocation through operator new in this executable fails.
extern std::atomic<bool> gRefuseAllocations;

} // namespace vx::test
