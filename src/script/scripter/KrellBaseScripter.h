// The base scripter: the engine core of one scripter with the parsers of its languages, the operations on its
// modules, and the global list of live scripters.
#pragma once

#include "script/core/KrellEngineCore.h"

#include <memory>
#include <string>

namespace vx {

class TKrellParserList;

class TKrellBaseScripter : public TKrellEngineCore {
public:
    // owner is the scripter component passed as the Sender of every event; nil in a bare engine core.
    explicit TKrellBaseScripter(TObject* owner = nullptr);
    ~TKrellBaseScripter() override;

    void AddModule(const std::string& name, const std::string& languageName);
    // Appends code to a module's text, on a new line; "Module %s not found" when there is no such module.
    void AddCode(const std::string& name, const std::string& code);
    // Adds a file's text to a module; a missing file is ignored.
    void AddCodeFromFile(const std::string& name, const std::string& fileName);

    std::unique_ptr<TKrellParserList> Parsers;
};

// The live base scripters, under the engine lock.
int32_t KrellScripterCount();
TKrellBaseScripter* KrellScripterAt(int32_t i);

} // namespace vx
