// A fresh definition list, with fresh alias and name tables, for benchmarks and tests that register binding units
// again.
#pragma once

#include "script/bindings/ScriptBindingsUnits.h"
#include "script/core/HClassesList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRegistration.h"
#include "script/scripter/KrellPascal.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vx {

// Every binding unit in the order the program's start-up runs them: the library units', whose types the engine's
// declarations name, then the engine's.
inline const std::vector<TUnitSections>& StartOrderUnits()
{
    static const std::vector<TUnitSections> units = [] {
        std::vector<TUnitSections> all = LibraryBindingsUnitTable();
        all.insert(all.end(), ScriptBindingsUnitTable().begin(), ScriptBindingsUnitTable().end());
        return all;
    }();
    return units;
}

// A fresh definition list, with fresh alias and name tables, in place of the global ones while it is filled: the
// state the program's start-up registers into.
class TFreshDefinitions {
public:
    TFreshDefinitions()
        : aliases_(std::make_unique<Th2StringsList>()), openArrays_(std::make_unique<Th2StringsList>()),
          unresolved_(std::make_unique<Th2StringsList>()),
          list_(std::make_unique<TKrellDefinitionList>(true)), saved_{GlobalDefinitionList, TypeAliasList,
                                                                      OpenArrayRoutineList, UnresolvedTypeNameList}
    {
        TypeAliasList = aliases_.get();
        OpenArrayRoutineList = openArrays_.get();
        UnresolvedTypeNameList = unresolved_.get();
        list_->Parser = MakeDeclarationParser();
        RegisterStartupDefinitions(*list_);
        GlobalDefinitionList = list_.get();
    }
    ~TFreshDefinitions()
    {
        GlobalDefinitionList = saved_.List;
        TypeAliasList = saved_.Aliases;
        OpenArrayRoutineList = saved_.OpenArrays;
        UnresolvedTypeNameList = saved_.Unresolved;
    }
    TFreshDefinitions(const TFreshDefinitions&) = delete;
    TFreshDefinitions& operator=(const TFreshDefinitions&) = delete;
    int32_t Count() const { return list_->Count(); }

private:
    struct TSaved {
        TKrellDefinitionList* List;
        Th2StringsList* Aliases;
        Th2StringsList* OpenArrays;
        Th2StringsList* Unresolved;
    };
    std::unique_ptr<Th2StringsList> aliases_;
    std::unique_ptr<Th2StringsList> openArrays_;
    std::unique_ptr<Th2StringsList> unresolved_;
    std::unique_ptr<TKrellDefinitionList> list_;
    TSaved saved_;
};

} // namespace vx
