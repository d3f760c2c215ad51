// Definitions of the process's global definition list entered once after its start-up contents, whichever test
// comes first: a second constant "null" and the class TGoldenHost.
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
