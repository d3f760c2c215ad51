// Memory running out on purpose: while a TFailingAllocation lives, the n-th allocation through operator new on this
// thread (counting from 0) throws std::bad_alloc, once; every other allocation is served as usual.
#pragma once

namespace vx::test {

class TFailingAllocation {
public:
    explicit TFailingAllocation(int n);
    ~TFailingAllocation();
    TFailingAllocation(const TFailingAllocation&) = delete;
    TFailingAllocation& operator=(const TFailingAllocation&) = delete;

    // Whether the n-th allocation came and failed.
    bool Failed() const;
    // Whether, when it failed, a TFailureWatch was open.
    bool FailedWatched() const;
};

// Marks a stretch of code (while it lives) whose failing allocation TFailingAllocation reports as watched.
class TFailureWatch {
public:
    TFailureWatch();
    ~TFailureWatch();
    TFailureWatch(const TFailureWatch&) = delete;
    TFailureWatch& operator=(const TFailureWatch&) = delete;
};

} // namespace vx::test
