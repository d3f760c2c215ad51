// What the bindings' tests share: host objects named for the scripts of one test, and the dump of the units that
// ran, as the goldens write it.
#pragma once

#include "script/bindings/BindingRegistry.h"
#include "script/core/KrellDefinitions.h"
#include "script/programs/KrellProgramRun.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vx {

// Host objects that the scripts of one test see by name, removed again at its end.
class THostObjects {
public:
    THostObjects(std::initializer_list<std::pair<const char*, TObject*>> objects)
    {
        for (const auto& [name, instance] : objects) {
            GlobalDefinitionList->AddObject(name, instance, nullptr, nullptr);
            names_.emplace_back(name);
        }
    }
    ~THostObjects()
    {
        for (const std::string& name : names_)
            GlobalDefinitionList->RemoveDef(name, dkObject, nullptr, nullptr);
    }
    THostObjects(const THostObjects&) = delete;
    THostObjects& operator=(const THostObjects&) = delete;

private:
    std::vector<std::string> names_;
};

inline std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// "unit Name" and the unit's dump, for each unit in turn.
inline std::vector<std::string> DumpOfUnits(const std::vector<std::string>& units)
{
    std::vector<std::string> lines;
    for (const std::string& unit : units) {
        lines.push_back("unit " + unit);
        for (const std::string& line : SplitLines(DumpBindingUnit(unit)))
            lines.push_back(line);
    }
    return lines;
}

// How many registrations of each kind a unit made.
inline std::map<TBindingKind, int> CountsOfUnit(const std::string& unit)
{
    std::map<TBindingKind, int> counts;
    for (const TBindingRecord& r : BindingUnitRecords(unit))
        ++counts[r.Kind];
    return counts;
}

} // namespace vx
