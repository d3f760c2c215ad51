// The standard routines that every script can call without a binding: value tests and conversions in the
// engine's own value semantics, object lifetime control, Length and SetLength of texts and dynamic arrays, Low,
// High, Pred and Succ, and a few diagnostics. The definition list's start-up registers them.
#pragma once

#include "script/core/KrellDefinitions.h"

#include <cstdint>

namespace vx {

class TKrellMethodBody;

struct TKrellBuiltIn {
    const char* Name;
    TKrellStdRoutine Callback;
    int32_t ParamCount;
};

// In registration order.
const std::vector<TKrellBuiltIn>& KrellBuiltIns();

} // namespace vx
