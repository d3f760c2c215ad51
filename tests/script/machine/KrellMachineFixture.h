// A machine with a program written in the test assembler's notation, PRINT's output collected.
#pragma once

#include "script/core/KrellArrays.h"
#include "script/core/KrellCodeStacks.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellHeap.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellExecution.h"
#include "script/support/KrellAssembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {

// The description of the error object that a variable holds (a catch variable); "(no error object)" when the
// variable holds something else.
inline std::string CaughtDescription(TKrellEngineCore& engine, int32_t id)
{
    Variant v;
    engine.SymbolTable->GetVariant(id, v);
    if (v.VType != varMachineObject)
        return "(no error object)";
    auto* object = static_cast<TKrellScriptObject*>(v.VPointer);
    if (!engine.ScriptObjects->IsLiveObject(object) || object->GetInstance() != engine.Error.get())
        return "(no error object)";
    return engine.Error->Description;
}

// The first position of a script routine, from the delegate that its value holds.
inline int32_t RoutineStart(TKrellEngineCore& engine, int32_t id)
{
    Variant v;
    engine.SymbolTable->GetVariant(id, v);
    return dynamic_cast<TKrellDelegate&>(*VariantToScriptObject(v)->GetInstance()).Address;
}

// The host array class in the global definition list, once per process.
inline void RegisterArrayClass()
{
    RegisterEngineClasses();
    TKrellDefinitionList& list = *GlobalDefinitionList;
    if (list.FindClassDef("TKrellArray") == nullptr) {
        auto* d = static_cast<TKrellClassDefinition*>(
            list.Add(std::make_unique<TKrellClassDefinition>(&list, nullptr, "TKrellArray")));
        d->ClassKind = ckStaticArray;
        d->ClassRef = TKrellArray::StaticClass();
    }
}

class MachineProgram : public ::testing::Test {
protected:
    MachineProgram()
    {
        core.OnPrint = [this](TObject*, const std::string& s) {
            printed.push_back(s);
            if (onPrint)
                onPrint(s);
        };
    }

    void Load(const std::string& listing)
    {
        as.Assemble(listing);
        as.Finish();
    }
    // Runs from the start of the program.
    void RunFromStart(int32_t mode = rmRun, int32_t stopAt = 0)
    {
        code().PC = 0;
        code().Terminated = false;
        Execute(code(), mode, stopAt);
    }
    std::string Printed() const
    {
        std::string s;
        for (const auto& p : printed)
            s += (s.empty() ? "" : ",") + p;
        return s;
    }
    TKrellCode& code() { return core.Code; }
    TKrellSymbolTable& symbols() { return *core.SymbolTable; }

    TKrellEngineCore core;
    TKrellAssembler as{core};
    std::vector<std::string> printed;
    std::function<void(const std::string&)> onPrint;
};

} // namespace vx
