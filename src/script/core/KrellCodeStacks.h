// The debugger's side of the p-code machine: the breakpoints of a program, the stack of open try blocks and the
// call-stack record that the debugger shows.
#pragma once

#include "rtl/SystemObject.h"
#include "script/core/KrellRunTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

// A breakpoint at a program position (the SEPARATOR of its line). HitCount is -1 until a pass is counted.
class TKrellBreakpoint : public TObject {
public:
    TKrellBreakpoint(int32_t position, std::string condition, int32_t passCount)
        : Position(position), Condition(std::move(condition)), PassCount(passCount)
    {}
    int32_t Position;
    std::string Condition;
    int32_t PassCount;
    int32_t HitCount = -1;
};

// The breakpoints of one machine, in the order they were added; owns them. Where two share a position, the
// look-up answers the one added last and removal takes the one added first.
class TKrellBreakpointList {
public:
    TKrellBreakpointList() = default;
    TKrellBreakpointList(const TKrellBreakpointList&) = delete;
    TKrellBreakpointList& operator=(const TKrellBreakpointList&) = delete;

    void AddBreakpoint(int32_t position, const std::string& condition, int32_t passCount);
    bool RemoveBreakpoint(int32_t position);
    void ResetHitCounts();
    TKrellBreakpoint* GetBreakpoint(int32_t index) const;
    // The breakpoint tested at a position; nil when none is there.
    TKrellBreakpoint* Find(int32_t position) const;
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    void Clear();

private:
    std::vector<std::unique_ptr<TKrellBreakpoint>> items_;
    // Per position its breakpoints in the order they were added.
    std::unordered_map<int32_t, std::vector<TKrellBreakpoint*>> byPosition_;
};

// One open try block: its TRY_ON position, its TRY_OFF position and the call depth (entries of the call stack)
// of the activation that opened it.
struct TKrellTryBlock {
    int32_t First = 0;
    int32_t Last = 0;
    int32_t Depth = 0;
};

// The open try blocks, innermost on top; at most 100. Opening one more is an engine failure ("Stack overflow").
class TKrellTryStack {
public:
    static constexpr int32_t Capacity = 100;

    void Clear() { count_ = 0; }
    void Push(int32_t first, int32_t last, int32_t depth);
    // Closing with no block open does nothing.
    void Pop();
    // Whether position lies in the innermost block; false when none is open.
    bool InTopBlock(int32_t position) const;
    [[gnu::always_inline]] const TKrellTryBlock& Top() const
    {
        if (count_ <= 0) [[unlikely]]
            Assert(false, "TKrellTryStack.Top: no open try block");
        return blocks_[count_ - 1];
    }
    int32_t Count() const { return count_; }
    // The innermost block, for a caller that found one open.
    [[gnu::always_inline]] const TKrellTryBlock& Innermost() const { return blocks_[count_ - 1]; }

private:
    TKrellTryBlock blocks_[Capacity];
    int32_t count_ = 0;
};

// The call stack that the debugger shows. Each call of a script routine made while the record is on pushes the
// addresses of its argument values, then their count, the position of the CALL and the routine's id (on top).
class TKrellDebugInfo : public TKrellStack {
public:
    // Drops the top frame.
    void PopFrame();
};

} // namespace vx
