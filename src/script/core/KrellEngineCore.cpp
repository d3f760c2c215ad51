/*
 * Holds the parts one scripter works with and ties them together: modules and their source text,
 * the code, the symbol table, classes, script objects and the pending error. File names from
 * scripts are resolved against the current folder and then the search paths, and used units are
 * queued until they are loaded as modules. When something fails, the current code position is
 * turned into a module, line and text offset, and the error object becomes the script's error
 * value.
 */
#include "script/core/KrellEngineCore.h"

#include "script/core/KrellMethodBody.h"

#include "rtl/SysUtilsFiles.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace vx {

bool KrellDumpSwitch = false;

namespace {

bool IsFile(const fs::path& p)
{
    // With an error code the test returns false for a missing or unreadable path instead of
    // throwing.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// A path that exists as written, or whose folders and name match existing entries when case is ignored (scripts
// written on Windows name files in any case). Empty when there is no such file.
fs::path ResolvePath(const fs::path& path)
{
    fs::path resolved = ResolveStoredFileName(path.string());
    return IsFile(resolved) ? resolved : fs::path();
}

// Applies the script file-name rules to a name: "\" and "/" both separate folders; a leading "\" is relative
// to the current folder, leading "..\" or "../" parts climb from it, a leading "/" is absolute.
fs::path ScriptPath(const std::string& base, const std::string& fileName)
{
    std::string name = fileName;
    // This is noted before the replacement below, after which "\a" and "/a" would look alike
    // although one is relative and the other absolute.
    bool leadingBackslash = !name.empty() && name[0] == '\\';
    std::replace(name.begin(), name.end(), '\\', '/');
    if (!base.empty()) {
        // On a search path the name counts from the path's folder.
        while (!name.empty() && name[0] == '/')
            name.erase(0, 1);
        // The leading slashes had to go first, because joining a folder with an absolute path
        // discards the folder.
        return fs::path(base) / name;
    }
    if (leadingBackslash)
        return fs::current_path() / name.substr(1);
    if (!name.empty() && name[0] == '/')
        return fs::path(name);
    if (name.rfind("../", 0) == 0) {
        fs::path folder = fs::current_path();
        // Each leading "../" climbs one folder: from /home/u/proj, "..\..\a.txt" becomes
        // /home/a.txt.
        while (name.rfind("../", 0) == 0) {
            folder = folder.parent_path();
            name.erase(0, 3);
        }
        return folder / name;
    }
    return fs::path(name);
}

} // namespace

bool KrellReadTextFile(const std::string& fileName, std::string& text)
{
    // Binary mode keeps the line ends as stored, which the offsets computed in RecordError depend
    // on. If the file cannot be opened, text is left unchanged; an empty file succeeds with empty
    // text.
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// ---- modules --------------------------------------------------------------------------------------------------

TKrellModule::TKrellModule(TKrellEngineCore* owner, std::string name, std::string languageName)
    : Name(std::move(name)), LanguageName(std::move(languageName)), Stream(std::make_unique<TMemoryStream>()),
      Owner(owner)
{}

TKrellModule::~TKrellModule() = default;

int32_t TKrellModules::IndexOf(const std::string& name) const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (TextEquals(modules_[i]->Name, name))
            return i;
    return -1;
}

TKrellModule* TKrellModules::GetModule(int32_t i) const
{
    // Any index out of range gives null, so Find can pass on IndexOf's -1 without a test.
    return i >= 0 && i < Count() ? modules_[i].get() : nullptr;
}

TKrellModule* TKrellModules::Find(const std::string& name) const
{
    return GetModule(IndexOf(name));
}

int32_t TKrellModules::AddModule(TKrellEngineCore* owner, const std::string& name, const std::string& languageName)
{
    // Names are unique, so an existing module is returned by index and keeps its language and
    // text.
    int32_t i = IndexOf(name);
    if (i >= 0)
        return i;
    modules_.push_back(std::make_unique<TKrellModule>(owner, name, languageName));
    return Count() - 1;
}

void TKrellModules::Delete(int32_t i)
{
    if (i < 0 || i >= Count())
        throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    // Later modules move down by one, so indexes held above i no longer fit.
    modules_.erase(modules_.begin() + i);
}

void TKrellModules::Clear()
{
    // Removing from the back destroys the modules in reverse order of their creation.
    while (!modules_.empty())
        modules_.pop_back();
}

// ---- engine core ----------------------------------------------------------------------------------------------

TKrellEngineCore::TKrellEngineCore(TObject* owner) : Owner(owner), Code(this)
{
    PrototypeNameIndex = Names.Add("prototype");
    ConstructorNameIndex = Names.Add("constructor");
    Defines.push_back("WIN32");
    LocalDefinitions = std::make_unique<TKrellDefinitionList>(false);
    Error = std::make_unique<TKrellError>();
    // This must be the first definition added, because ErrorObjectValue reads record 0 as the
    // error object's. Error has to exist by now, since its address is stored.
    LocalDefinitions->Add(
        std::make_unique<TKrellObjectDefinition>(LocalDefinitions.get(), nullptr, "ErrorObject", Error.get()));
    SymbolTable = std::make_unique<TKrellSymbolTable>(this);
    // Code is a member and is built before the symbol table and the class list, so it receives
    // their addresses afterwards.
    Code.SymbolTable = SymbolTable.get();
    ClassList = std::make_unique<TKrellClassList>(this);
    Code.ClassList = ClassList.get();
    ScriptObjects = std::make_unique<TKrellScriptObjectList>(this);
    FieldBindings = std::make_unique<TKrellFieldList>();
    MethodBody = std::make_unique<TKrellMethodBody>(this);
}

TKrellEngineCore::~TKrellEngineCore()
{
    // Objects refer to their class records, delegates and the error object: they go first.
    ScriptObjects->Clear();
}

void TKrellEngineCore::SetState(int32_t newState)
{
    // The handler runs before state_ changes and only for a real change, so it still sees the old
    // state.
    if (newState != state_ && OnChangeState)
        OnChangeState(Owner, state_, newState);
    state_ = newState;
    // The symbol table is cut back on every move to state 1, even when the state was already 1.
    if (newState == 1 && SymbolTable) {
        SymbolTable->CutBack(TKrellSymbolTable::NonameNamespace);
        SymbolTable->MemBoundVar = SymbolTable->InitialMemBoundVar;
    }
}

std::string TKrellEngineCore::FindFile(const std::string& fileName) const
{
    if (fileName.empty())
        return {};
    // The name as written comes first, then the search paths in order; the first match wins and an
    // empty string means none.
    fs::path found = ResolvePath(ScriptPath({}, fileName));
    for (size_t i = 0; found.empty() && i < SearchPaths.size(); ++i)
        found = ResolvePath(ScriptPath(SearchPaths[i], fileName));
    return found.string();
}

void TKrellEngineCore::AddUsedModule(const std::string& name, const std::string& sourceCode,
                                     const std::string& /*languageName*/, bool silent)
{
    // An entry is either a bare name or "name=source". Without "=", find gives npos and the whole
    // entry is compared.
    auto queued = [&](const std::string& n) {
        for (const std::string& entry : UsedUnits)
            if (TextEquals(entry.substr(0, entry.find('=')), n))
                return true;
        return false;
    };
    // With source text at hand no file is looked for. A queued unit keeps its first source, a
    // loaded module has its text replaced, and anything else is queued.
    if (!sourceCode.empty()) {
        if (queued(name))
            return;
        if (TKrellModule* module = Modules.Find(name))
            module->Text = sourceCode;
        else
            UsedUnits.push_back(name + "=" + sourceCode);
        return;
    }
    if (!FindFile(name).empty()) {
        if (!queued(name) && Modules.Find(name) == nullptr)
            UsedUnits.push_back(name);
        return;
    }
    // "Forms.pas" is reduced to "Forms"; if a class of that name is known, the missing file is no
    // error.
    const std::string base = name.substr(0, name.find('.'));
    if (!silent && !ClassList->HasClass(base))
        throw TKrellScriptFailure("File " + name + " not found");
}

void TKrellEngineCore::RecordError(const std::string& message, int32_t position)
{
    TKrellError& error = *Error;
    // In any other state the earlier ScriptTime stays.
    if (state_ == 2)
        error.ScriptTime = "Compile-time";
    else if (state_ == 6)
        error.ScriptTime = "Run-time";
    error.Description = message;
    error.MethodId = Code.GetMethodId();
    TKrellModule* module = Modules.GetModule(Code.GetModuleIndex());
    if (EvalCount > 0) {
        // An error of an evaluated expression belongs to no module line, whatever an earlier error named.
        error.ModuleName.clear();
        error.FileName.clear();
        error.Line.clear();
        error.LineNumber = 0;
        error.Position = 0;
        error.TextPosition = 0;
    } else if (module != nullptr) {
        error.ModuleName = module->Name;
        if (!module->FileName.empty())
            error.FileName = module->FileName;
        const int32_t line = Code.GetLineNumber();
        if (line >= 0) {
            // Lines end in CR, LF or CR LF; offsets count from 1.
            const std::string& text = module->Text;
            size_t start = 0;
            int32_t n = 0;
            while (n < line && start < text.size()) {
                const size_t end = text.find_first_of("\r\n", start);
                if (end == std::string::npos) {
                    start = text.size() + 1;
                    break;
                }
                // CR LF is skipped as one break; counting it as two would shift every later line.
                start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
                ++n;
            }
            // A start equal to the size is allowed: it is the empty line after a final break.
            if (n == line && start <= text.size()) {
                const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
                error.Line = text.substr(start, end - start);
                error.LineNumber = line + 1;
                error.Position = position;
                error.TextPosition = static_cast<int32_t>(start) + 1 + position;
            }
        }
    }
    ErrorValue = ErrorObjectValue();
}

Variant TKrellEngineCore::ErrorObjectValue()
{
    // The error object's one wrapper, made permanent; the definition publishing the object holds it too.
    if (TKrellScriptObject* wrapper = HostInstanceToScriptObject(Error.get(), this, false)) {
        wrapper->LifeMark = 0;
        TKrellDefinition* definition = LocalDefinitions->GetRecord(0);
        ScriptObjectToVariant(wrapper, definition->Value);
        return definition->Value;
    }
    // An engine core whose global definitions lack the error object's class has no script value for it; the
    // message stands in, so that the error still counts as pending.
    return Variant(Error->Description);
}

namespace {

std::map<std::string, THostErrorMaker>& HostErrorMakers()
{
    // Being a local static, the map exists even for registrations made while other files' statics
    // are initialised.
    static std::map<std::string, THostErrorMaker> makers;
    return makers;
}

} // namespace

void RegisterHostErrorClass(const std::string& className, THostErrorMaker maker)
{
    // Registering a class name again replaces its earlier maker.
    HostErrorMakers()[className] = std::move(maker);
}

void TKrellEngineCore::RecordHostErrorObject(const Exception& e)
{
    // The lookup takes the exact class name. Without a maker, ErrorValue keeps what it had.
    const auto found = HostErrorMakers().find(e.ClassName());
    if (found == HostErrorMakers().end())
        return;
    // The core owns the made object, and the previous one is released here.
    HostError.reset(found->second(e));
    if (TKrellScriptObject* wrapper = HostInstanceToScriptObject(HostError.get(), this, false)) {
        wrapper->LifeMark = 0;
        ErrorValue = ScriptObjectToVariant(wrapper);
    }
}

int32_t NameIndexOf(const std::string& name, TKrellEngineCore& core)
{
    return core.Names.Add(name);
}

void CheckValueSize(const TKrellEngineCore& core, int64_t bytes)
{
    // A size equal to the limit still passes; callers check before they allocate.
    if (bytes > core.MaxValueSize)
        throw TKrellScriptFailure("Out of memory");
}

} // namespace vx
