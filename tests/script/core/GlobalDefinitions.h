// The first definitions of the process's global definition list, entered once whichever test comes first, so
// that their Indexes are stable (golden files show them): the constant "null" at Index 0, which no symbol id can
// name, and the class TGoldenHost at Index 1.
#pragma once

#include "script/core/KrellDefinitions.h"

#include <memory>

namespace vx {

inline void SeedGlobalDefinitions()
{
    if (GlobalDefinitionList->FindClassDef("TGoldenHost") != nullptr)
        return;
    GlobalDefinitionList->Add(std::make_unique<TKrellConstantDefinition>(nullptr, nullptr, Unassigned, "null"));
    GlobalDefinitionList->Add(std::make_unique<TKrellClassDefinition>(nullptr, nullptr, "TGoldenHost"));
}

} // namespace vx
