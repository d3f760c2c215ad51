/*
 * Holds the working records of a running script: breakpoints, open try blocks and debugger call
 * frames. The breakpoint list owns its entries in items_ and borrows them in byPosition_; adding,
 * removing and clearing change both, so a look-up meets no freed breakpoint. The try stack is a
 * fixed array with a count, and a debugger frame is taken apart from its top entry down.
 */
#include "script/core/KrellCodeStacks.h"

#include "rtl/SysUtils.h"

#include <algorithm>

namespace vx {

// ---- breakpoints ------------------------------------------------------------------------------------------------

void TKrellBreakpointList::AddBreakpoint(int32_t position, const std::string& condition, int32_t passCount)
{
    items_.push_back(std::make_unique<TKrellBreakpoint>(position, condition, passCount));
    // The map borrows the heap address, which stays put when items_ grows.
    byPosition_[position].push_back(items_.back().get());
}

bool TKrellBreakpointList::RemoveBreakpoint(int32_t position)
{
    auto found = byPosition_.find(position);
    if (found == byPosition_.end())
        return false;
    TKrellBreakpoint* first = found->second.front();
    found->second.erase(found->second.begin());
    // An emptied list must leave the map, because Find takes back() and removal takes front()
    // without asking.
    if (found->second.empty())
        byPosition_.erase(found);
    items_.erase(std::find_if(items_.begin(), items_.end(), [first](const auto& b) { return b.get() == first; }));
    return true;
}

void TKrellBreakpointList::ResetHitCounts()
{
    for (auto& b : items_)
        b->HitCount = -1;
}

TKrellBreakpoint* TKrellBreakpointList::GetBreakpoint(int32_t index) const
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return items_[static_cast<size_t>(index)].get();
}

TKrellBreakpoint* TKrellBreakpointList::Find(int32_t position) const
{
    auto found = byPosition_.find(position);
    return found == byPosition_.end() ? nullptr : found->second.back();
}

void TKrellBreakpointList::Clear()
{
    byPosition_.clear();
    items_.clear();
}

// ---- try blocks -------------------------------------------------------------------------------------------------

void TKrellTryStack::Push(int32_t first, int32_t last, int32_t depth)
{
    if (count_ >= Capacity)
        throw TKrellScriptFailure("Stack overflow");
    blocks_[count_++] = TKrellTryBlock{first, last, depth};
}

void TKrellTryStack::Pop()
{
    if (count_ > 0)
        --count_;
}

bool TKrellTryStack::InTopBlock(int32_t position) const
{
    if (count_ == 0)
        return false;
    const TKrellTryBlock& top = blocks_[count_ - 1];
    // Both ends belong to the block: for 10 to 20, positions 10 and 20 are inside.
    return top.First <= position && position <= top.Last;
}

// ---- debugger call stack ----------------------------------------------------------------------------------------

void TKrellDebugInfo::PopFrame()
{
    Pop(); // routine id
    Pop(); // call position
    // The count lies under the two fixed entries, so a frame of 2 arguments drops 5 entries in
    // all.
    const auto count = static_cast<int32_t>(Pop());
    for (int32_t i = 0; i < count; ++i)
        Pop();
}

} // namespace vx
