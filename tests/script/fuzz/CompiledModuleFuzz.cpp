// libFuzzer target of compiled-module files: each input is taken as such a file (an Int32 module count, then the
// records) and loaded into a fresh scripter module by module, registered and then loaded in full, as the compile
// loop loads a used unit's file; an input whose first Int32 is no count is loaded as one module's record. Refusals
// are expected; crashes and sanitizer reports are faults, and so is a refusal that leaves the scripter changed.
#include "script/core/KrellClassList.h"
#include "script/core/KrellSymbolTable.h"
#include "script/scripter/KrellBaseScripter.h"
#include "script/scripter/KrellCompiledModule.h"
#include "script/scripter/ScriptUnits.h"
#include "support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

namespace vx::fuzz {
void CompiledModuleStart(std::string_view variant);
int CompiledModuleInput(const uint8_t* data, size_t size);
} // namespace vx::fuzz

void vx::fuzz::CompiledModuleStart(std::string_view)
{
    StartLibraries<InitializeScriptUnits, FinalizeScriptUnits>();
}

namespace {

// Loads one module in full; a refusal must leave program, symbols, classes and the global namespace's members as
// they were.
bool LoadFull(vx::TKrellBaseScripter& s, vx::TKrellModule& module)
{
    const int32_t code = s.Code.Card;
    const int32_t symbols = s.SymbolTable->Card;
    const int32_t classes = s.ClassList->Count();
    const int32_t globals = s.ClassList->GetRecord(0)->Members.Count();
    try {
        vx::LoadCompiledModule(s, module, *module.Stream);
        return true;
    } catch (const vx::TKrellScriptFailure&) {
        if (s.Code.Card != code || s.SymbolTable->Card != symbols || s.ClassList->Count() != classes ||
            s.ClassList->GetRecord(0)->Members.Count() != globals)
            std::abort();
        return false;
    }
}

} // namespace

int vx::fuzz::CompiledModuleInput(const uint8_t* data, size_t size)
{
    TKrellBaseScripter s;
    s.SetState(2);
    s.ImportGlobals();
    TMemoryStream input;
    FillStream(input, data, size);
    int32_t count = -1;
    if (size >= 4)
        std::memcpy(&count, data, 4);
    if (count < 0 || count >= KrellCompiledModuleLimit) {
        auto module = std::make_unique<TKrellModule>(&s, "fuzz", "KrellPascal");
        module->Stream->LoadFromStream(input);
        LoadFull(s, *module);
        return 0;
    }
    input.SetPosition(4);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = s.Modules.AddModule(&s, "fuzz" + std::to_string(i), "");
        TKrellModule& module = *s.Modules.GetModule(index);
        try {
            LoadCompiledModule(s, module, input);
        } catch (const TKrellScriptFailure&) {
            return 0;
        }
        module.Stream->SetPosition(0);
        if (!LoadFull(s, module))
            return 0;
    }
    return 0;
}
