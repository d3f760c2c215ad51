#include "script/scripter/KrellBaseScripter.h"

#include "script/compiler/KrellParser.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vx {

namespace {

std::vector<TKrellBaseScripter*>& ScripterList()
{
    static std::vector<TKrellBaseScripter*> list;
    return list;
}

} // namespace

TKrellBaseScripter::TKrellBaseScripter(TObject* owner)
    : TKrellEngineCore(owner), Parsers(std::make_unique<TKrellParserList>())
{
    BeginGlobalWrite();
    ScripterList().push_back(this);
    EndGlobalWrite();
}

TKrellBaseScripter::~TKrellBaseScripter()
{
    BeginGlobalWrite();
    auto& list = ScripterList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    EndGlobalWrite();
}

void TKrellBaseScripter::AddModule(const std::string& name, const std::string& languageName)
{
    Modules.AddModule(this, name, languageName);
}

void TKrellBaseScripter::AddCode(const std::string& name, const std::string& code)
{
    TKrellModule* m = Modules.Find(name);
    if (m == nullptr)
        throw TKrellScriptFailure("Module " + name + " not found");
    // A module's text is a list of lines: added code starts on a line of its own.
    if (!m->Text.empty() && m->Text.back() != '\n' && m->Text.back() != '\r')
        m->Text += "\r\n";
    m->Text += code;
}

void TKrellBaseScripter::AddCodeFromFile(const std::string& name, const std::string& fileName)
{
    std::error_code ec;
    std::string text;
    if (!std::filesystem::is_regular_file(fileName, ec) || !KrellReadTextFile(fileName, text))
        return;
    AddCode(name, text);
    Modules.Find(name)->FileName = fileName;
}

int32_t KrellScripterCount()
{
    BeginGlobalRead();
    auto n = static_cast<int32_t>(ScripterList().size());
    EndGlobalRead();
    return n;
}

TKrellBaseScripter* KrellScripterAt(int32_t i)
{
    BeginGlobalRead();
    auto& list = ScripterList();
    TKrellBaseScripter* s = i >= 0 && i < static_cast<int32_t>(list.size()) ? list[i] : nullptr;
    EndGlobalRead();
    return s;
}

} // namespace vx
