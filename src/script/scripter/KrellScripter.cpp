/*
 * Drives a script from source text to a finished run, as a component around the TKrellBaseScripter
 * it owns. Modules and host objects are added first; Compile processes each module, pulls in the
 * units used and links; Run compiles when needed, executes and then rebuilds the call stack. A
 * numeric state kept in the base scripter decides what each step must redo, and SetState does the
 * work that goes with a change. Languages attach as parsers in Scripter->Parsers and keep a link
 * back to the scripters they serve.
 */
#include "script/scripter/KrellScripter.h"

#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"
#include "script/compiler/KrellParser.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellCodeStacks.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellScriptValues.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellExecution.h"
#include "script/scripter/KrellCompiledModule.h"

#include <algorithm>
#include <functional>

namespace vx {

TKrellScripter::TKrellScripter(TComponent* owner)
    : TComponent(owner), SearchPathes(std::make_unique<TStringList>()),
      Scripter(std::make_unique<TKrellBaseScripter>(this))
{
    // The call stack is given a pointer to the base scripter, and AttachLanguages adds to its
    // parser list, so both come after Scripter exists.
    CallStack = std::make_unique<TCallStack>(Scripter.get());
    AttachLanguages();
    SetOptimization(true);
}

TKrellScripter::~TKrellScripter()
{
    // Languages hold pointers to the scripters they serve; unregistering takes this one out of
    // those lists while its parser list still exists.
    DetachLanguages();
}

void TKrellScripter::Publish(TPublisher& p)
{
    using C = TKrellScripter;
    p.Property("OverrideHandlerMode", &C::GetOverrideHandlerMode, &C::SetOverrideHandlerMode).Default(0);
    p.Property("SearchPathes", &C::GetSearchPathes, &C::SetSearchPathes);
    p.Property("StackSize", &C::GetStackSize, &C::SetStackSize).Default(16000);
    p.Property("Optimization", &C::GetOptimization, &C::SetOptimization);
#define VX_PUBLISH_EVENT(Name) p.Property(#Name, &C::Get##Name, &C::Set##Name)
    VX_PUBLISH_EVENT(OnAfterCompileStage);
    VX_PUBLISH_EVENT(OnAfterRunStage);
    VX_PUBLISH_EVENT(OnAssignScript);
    VX_PUBLISH_EVENT(OnBeforeCompileStage);
    VX_PUBLISH_EVENT(OnBeforeRunStage);
    VX_PUBLISH_EVENT(OnCompilerProgress);
    VX_PUBLISH_EVENT(OnPrint);
    VX_PUBLISH_EVENT(OnDefine);
    VX_PUBLISH_EVENT(OnRunning);
    VX_PUBLISH_EVENT(OnShowError);
    VX_PUBLISH_EVENT(OnUndeclaredIdentifier);
    VX_PUBLISH_EVENT(OnChangedVariable);
    VX_PUBLISH_EVENT(OnReadExtraData);
    VX_PUBLISH_EVENT(OnWriteExtraData);
    VX_PUBLISH_EVENT(OnUsedModule);
    VX_PUBLISH_EVENT(OnLoadSourceCode);
    VX_PUBLISH_EVENT(OnChangeState);
    VX_PUBLISH_EVENT(OnInclude);
    VX_PUBLISH_EVENT(OnHalt);
    VX_PUBLISH_EVENT(OnHostInstanceCreate);
    VX_PUBLISH_EVENT(OnHostInstanceDestroy);
    VX_PUBLISH_EVENT(OnLoadDll);
    VX_PUBLISH_EVENT(OnVirtualObjectMethodCallEvent);
    VX_PUBLISH_EVENT(OnVirtualObjectPutPropertyEvent);
#undef VX_PUBLISH_EVENT
    p.Property("OnScanProperties", &C::OnScanProperties);
}

void TKrellScripter::SetSearchPathes(TStrings* value)
{
    // The caller's list is copied and stays the caller's; null empties the own list, and assigning
    // the list to itself does nothing. The base scripter sees a change once UpdateSearchPathes has
    // run.
    if (value == nullptr)
        SearchPathes->Clear();
    else if (value != SearchPathes.get())
        SearchPathes->Assign(value);
}

// ---- lifecycle and states ---------------------------------------------------------------------------------------

void TKrellScripter::Reset()
{
    SetState(0);
    Scripter->ObjectSerial = 0;
}

void TKrellScripter::SetState(int32_t newState)
{
    TKrellBaseScripter& s = *Scripter;
    const int32_t current = s.State();
    switch (newState) {
    case 0:
        if (current != 0) {
            s.RefuseResetWhileRunning();
            s.Modules.Clear();
            s.ResetAll();
        }
        s.SetState(0);
        s.ClearError();
        return;
    case 1:
        if (current == 6)
            s.ResetRunData();
        if (current != 0 && current != 1)
            s.ResetAll();
        break;
    case 2:
        s.SetState(1);
        s.SetState(2);
        s.ScannedLines = 0;
        for (int32_t i = 0; i < s.Modules.Count() && !s.IsError(); ++i)
            CompileModule(s.Modules.GetModule(i)->Name, false);
        SetState(3);
        return;
    case 5:
        if (current == 1) {
            // SetState(2) ends in state 3, so the nested SetState(5) takes the branch that links.
            // Going from 1 to 5 thus means compile, link, then record 5.
            SetState(2);
            if (!s.IsError())
                SetState(5);
            // A compile error leaves the scripter ready to compile.
            if (s.IsError())
                return;
        } else if (current == 3) {
            s.Link();
        } else if (current == 7 || current == 8) {
            s.ResetRunData();
        }
        break;
    case 6:
        s.SetState(6);
        s.Code.Terminated = false;
        return;
    case 7:
        // Coming from state 8, the data of the ended run is reset and prepared afresh; from other
        // states the run data is left as it stands.
        if (current == 8) {
            s.ResetRunData();
            s.PrepareRun();
        }
        s.SetState(7);
        s.Code.RunMode = rmTraceInto;
        return;
    case 8:
        s.SetState(8);
        s.Code.Terminated = true;
        s.Code.PC = s.Code.Card;
        return;
    default:
        break;
    }
    s.SetState(newState);
}

// ---- modules ----------------------------------------------------------------------------------------------------

void TKrellScripter::AddModule(const std::string& moduleName, const std::string& languageName)
{
    UpdateSearchPathes();
    Scripter->AddModule(moduleName, languageName);
}

void TKrellScripter::AddCode(const std::string& moduleName, const std::string& code)
{
    Scripter->AddCode(moduleName, code);
    // State 1 makes the next Run compile again, since Run skips Compile only in states 5 to 8.
    Scripter->SetState(1);
}

void TKrellScripter::AddCodeFromFile(const std::string& moduleName, const std::string& fileName)
{
    Scripter->AddCodeFromFile(moduleName, fileName);
}

void TKrellScripter::UpdateSearchPathes()
{
    // The list is rebuilt from scratch, so removed entries vanish. lib becomes lib/, while a path
    // that ends in either slash stays as it is. Empty entries are skipped because back() needs at
    // least one character, and a lone slash would name the root directory.
    Scripter->SearchPaths.clear();
    for (int32_t i = 0; i < SearchPathes->Count(); ++i) {
        std::string path = SearchPathes->Get(i);
        if (path.empty())
            continue;
        if (path.back() != '/' && path.back() != '\\')
            path += '/';
        Scripter->SearchPaths.push_back(path);
    }
}

// ---- compiling and running --------------------------------------------------------------------------------------

bool TKrellScripter::CompileModule(const std::string& moduleName, bool syntaxCheckOnly)
{
    TKrellBaseScripter& s = *Scripter;
    const int32_t index = s.Modules.IndexOf(moduleName);
    if (index < 0)
        throw Exception("Module " + moduleName + " not found");
    TKrellModule* module = s.Modules.GetModule(index);
    TKrellParser* parser = s.Parsers->FindParser(module->LanguageName);
    if (parser == nullptr)
        throw Exception("Unregistered language " + module->LanguageName);
    // One parser serves the modules of its language in turn, so the defines and options are set
    // again for each module. A parser whose Language is no TKrellLanguage gets an empty define
    // list and keeps the options it has.
    s.Defines.clear();
    if (auto* language = dynamic_cast<TKrellLanguage*>(parser->Language)) {
        for (int32_t i = 0; i < language->CompilerDirectives->Count(); ++i)
            s.Defines.push_back(UpperCase(language->CompilerDirectives->Get(i)));
        parser->NamespaceAsModule = language->NamespaceAsModule ? 1 : 0;
        parser->IncludeFileExt = language->IncludeFileExt;
        // The extension inc becomes .inc; one that already holds a dot anywhere is left alone.
        if (!parser->IncludeFileExt.empty() && parser->IncludeFileExt.find('.') == std::string::npos)
            parser->IncludeFileExt = "." + parser->IncludeFileExt;
        parser->JavaScriptOperators = language->JavaScriptOperators ? 1 : 0;
        parser->ZeroBasedStrings = language->ZeroBasedStrings ? 1 : 0;
        parser->DeclareVariables = language->DeclareVariables ? 1 : 0;
        parser->InitArrays = language->InitArrays ? 1 : 0;
        parser->Backslash = language->Backslash ? 1 : 0;
        parser->VBArrays = language->VBArrays ? 1 : 0;
    }
    s.CurrentModule = index;
    return s.CompileModule(moduleName, *parser, syntaxCheckOnly);
}

bool TKrellScripter::HasSourceModule() const
{
    for (int32_t i = 0; i < Scripter->Modules.Count(); ++i)
        if (Scripter->Modules.GetModule(i)->IsSource)
            return true;
    return false;
}

void TKrellScripter::DoAssignScript()
{
    // In state 1 code has already been supplied, and SetState(0) would clear it along with the
    // modules. Otherwise the handler starts from an empty scripter and fills it, and state 1 marks
    // the result ready to compile.
    if (!OnAssignScript || Scripter->State() == 1)
        return;
    SetState(0);
    Fire(OnAssignScript);
    SetState(1);
}

bool TKrellScripter::Compile(bool syntaxCheckOnly)
{
    TKrellBaseScripter& s = *Scripter;
    s.ClearError();
    s.ClearProgram();
    DoAssignScript();
    if (s.Modules.Count() == 0)
        throw TKrellScriptFailure("Scripter have not modules to compile");
    const bool source = HasSourceModule();
    if (source)
        Fire(OnBeforeCompileStage);
    // The base scripter's own SetState is used here: the SetState(2) of this class would compile
    // the modules itself and go on to state 3.
    s.SetState(2);
    s.ImportGlobals();
    s.ImportLocals();
    s.ScannedLines = 0;
    // A refused compiled module fails the compile with its message.
    const auto loadCompiled = [&](const std::function<void()>& load) {
        // Only a TKrellScriptFailure becomes a recorded error and a false result; other exceptions
        // leave Compile. In a syntax check the error is recorded but not shown from here.
        try {
            load();
            return true;
        } catch (const TKrellScriptFailure& e) {
            s.Code.PC = s.Code.Card;
            s.RecordError(e.Message(), 0);
            if (!syntaxCheckOnly)
                s.FireShowError();
            return false;
        }
    };
    for (int32_t i = 0; i < s.Modules.Count(); ++i) {
        TKrellModule* module = s.Modules.GetModule(i);
        if (module->IsSource ? !CompileModule(module->Name, syntaxCheckOnly) : !loadCompiled([&] {
                // An earlier compile may have read the stream to its end, so it is rewound before
                // each load.
                module->Stream->SetPosition(0);
                LoadCompiledModule(s, *module, *module->Stream);
            }))
            break;
    }

    // Used units queued while compiling, until no new one is queued.
    while (!s.IsError() && !s.UsedUnits.empty()) {
        // An entry is a unit name, or name=source with the text inline. Entries not yet modules
        // are copied to pending and the queue is emptied first, because compiling them may queue
        // more, and growing UsedUnits while a loop walks over it would break the iteration. Units
        // already present drop out, so two units that use each other do not go round forever.
        std::vector<std::string> pending;
        for (const std::string& entry : s.UsedUnits) {
            const std::string name = entry.substr(0, entry.find('='));
            if (s.Modules.IndexOf(name) < 0)
                pending.push_back(entry);
        }
        s.UsedUnits.clear();
        for (const std::string& entry : pending) {
            const size_t eq = entry.find('=');
            const std::string name = entry.substr(0, eq);
            const std::string text = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
            // Inline text wins; without it the unit is looked up as a file, and a compiled file is
            // loaded directly, with no language needed.
            const std::string fileName = eq == std::string::npos ? s.FindFile(name) : std::string();
            if (!fileName.empty() && IsCompiledFile(s, fileName)) {
                if (!loadCompiled([&] { LoadCompiledFile(s, ExpandFileName(fileName)); }))
                    break;
                continue;
            }
            std::string languageName;
            const std::string ext = ExtractFileExt(name);
            // Inline text such as Unit Shapes; counts as KrellPascal when the name has no
            // extension. Otherwise the extension decides: tools.pas takes the parser whose FileExt
            // is .pas, the last one if several match. A name that yields no language raises an
            // error.
            if (ext.empty() && LowerCase(TrimLeft(text)).rfind("unit ", 0) == 0)
                languageName = "KrellPascal";
            for (int32_t i = 0; i < s.Parsers->GetCount() && !ext.empty(); ++i)
                if (s.Parsers->GetParser(i)->FileExt == ext)
                    languageName = s.Parsers->GetParser(i)->LanguageName;
            if (languageName.empty()) {
                s.ErrorValue = std::string("Unknown language");
                throw TKrellScriptFailure("Unknown language");
            }
            // The module and its code go straight to the base scripter, because the AddCode of
            // this class would set the state back to 1 in the middle of the compile.
            s.AddModule(name, languageName);
            if (text.empty())
                s.AddCodeFromFile(name, fileName);
            else
                s.AddCode(name, text);
            if (!CompileModule(name, syntaxCheckOnly))
                break;
        }
    }
    SetState(3);
    if (!s.IsError() && !syntaxCheckOnly && !s.CheckUndeclared()) {
        s.DumpAll();
        s.FireShowError();
    }
    // A syntax check ends in state 1 even when it succeeds, so a later Run compiles in full. Only
    // a full compile without errors is linked.
    if (s.IsError() || syntaxCheckOnly)
        SetState(1);
    else
        s.Link();
    if (source)
        Fire(OnAfterCompileStage);
    return !s.IsError();
}

int32_t TKrellScripter::FindLine(const std::string& moduleName, int32_t line) const
{
    return Scripter->FindLine(moduleName, line);
}

void TKrellScripter::Run(int32_t runMode, const std::string& entryName, int32_t line)
{
    TKrellBaseScripter& s = *Scripter;
    // States 5 to 8 count as compiled and skip Compile. From 6 or 7 the run data is left
    // untouched; from 5 it is prepared, and from 8 reset first and then prepared.
    if (s.State() < 5 || s.State() > 8) {
        Compile(false);
        if (s.IsError())
            return;
    }
    if (s.State() == 5) {
        s.PrepareRun();
    } else if (s.State() == 8) {
        s.ResetRunData();
        s.PrepareRun();
    }
    if (s.IsError())
        return;
    Fire(OnBeforeRunStage);
    const int32_t position = FindLine(entryName, line);
    // The entry stack counts from 1. With an entry name and no line, its zero entries take the
    // position found for that name.
    if (!entryName.empty() && line == 0)
        for (int32_t i = 1; i <= s.EntryStack.Count(); ++i)
            if (s.EntryStack.Items[static_cast<size_t>(i)] == 0)
                s.EntryStack.Items[static_cast<size_t>(i)] = position;
    // A positive position becomes the starting point, with PC set one before it: position 10 gives
    // PC 9. Failing that, an entry name without a line starts its module at P1, again one before.
    // In the remaining cases position is passed on to RunFrom.
    if (runMode >= rmRun && runMode <= rmTraceInto && position > 0) {
        s.Code.PC = position - 1;
        s.RunFrom(runMode, -1);
    } else if (!entryName.empty() && line == 0) {
        if (TKrellModule* module = s.Modules.Find(entryName)) {
            s.Code.PC = module->P1 - 1;
            s.RunFrom(runMode, -1);
        }
    } else {
        s.RunFrom(runMode, position);
    }
    CallStack->Rebuild();
    if (s.Code.GlobalHalt && s.OnHalt)
        s.OnHalt(this);
    Fire(OnAfterRunStage);
}

void TCallStack::Rebuild()
{
    Clear();
    TKrellCode& code = Scripter->Code;
    const TKrellDebugInfo& frames = *code.DebugInfo;
    const int32_t savedPC = code.PC;
    // A frame from the bottom: the argument addresses, their count, the position of the CALL, the routine id.
    for (int32_t top = frames.Count(); top >= 4;) {
        const auto routineId = static_cast<int32_t>(frames.GetItem(top));
        const auto returnPos = static_cast<int32_t>(frames.GetItem(top - 1));
        const auto argCount = static_cast<int32_t>(frames.GetItem(top - 2));
        // With top at 5 and two arguments, item 5 is the routine, 4 the call, 3 the count, and 1
        // and 2 the addresses: firstArg is 5 - 2 - 2 = 1, and the next top is 0. A count that is
        // negative or reaches below item 1 ends the walk. The innermost call becomes the first
        // record.
        const int32_t firstArg = top - 2 - argCount;
        if (argCount < 0 || firstArg < 1)
            break;
        auto record = std::make_unique<TCallStackRecord>();
        record->ProcName = Scripter->SymbolTable->GetName(routineId);
        // The arguments were taken from the last to the first.
        for (int32_t i = top - 3; i >= firstArg; --i) {
            // The frame holds the address of the argument, not its value, so the text shows what
            // the variable contains now, which may differ from what was passed.
            const auto* value = reinterpret_cast<const Variant*>(frames.GetItem(i));
            record->Parameters->Add(value != nullptr ? ValueToDebugText(Scripter, *DerefVariant(value)) : "nil");
        }
        // GetLineNumber and GetModuleIndex work from code.PC, so it is set to the call for a
        // moment and then put back; otherwise a paused run would go on from the wrong place.
        code.PC = returnPos;
        record->LineNumber = code.GetLineNumber();
        if (const TKrellModule* module = Scripter->Modules.GetModule(code.GetModuleIndex()))
            record->ModuleName = module->Name;
        code.PC = savedPC;
        records_.push_back(std::move(record));
        top = firstArg - 1;
    }
}

// ---- host objects -----------------------------------------------------------------------------------------------

namespace {

TKrellDefinition* NamespaceOwner(int32_t ownerIndex)
{
    return ownerIndex == -1 ? nullptr : GlobalDefinitionList->GetRecordByIndex(ownerIndex);
}

} // namespace

TKrellObjectDefinition* TKrellScripter::AddObject(const std::string& name, TObject* instance, int32_t ownerIndex)
{
    TKrellBaseScripter& s = *Scripter;
    TKrellDefinition* owner = NamespaceOwner(ownerIndex);
    // A name already taken is replaced, and RemoveObject also drops the script wrapper of the old
    // instance. For a component, its class and those of the components it directly owns are
    // registered; for other objects no class is registered here.
    if (s.LocalDefinitions->FindDef(name, dkObject, owner) != nullptr)
        RemoveObject(name, ownerIndex);
    if (auto* component = dynamic_cast<TComponent*>(instance)) {
        for (int i = 0; i < component->ComponentCount(); ++i)
            RegisterClassType(component->Components(i)->ClassType());
        RegisterClassType(component->ClassType());
    }
    return static_cast<TKrellObjectDefinition*>(s.LocalDefinitions->AddObject(name, instance, &s, owner));
}

void TKrellScripter::RemoveDefinition(int32_t kind, const std::string& name, int32_t ownerIndex)
{
    TKrellBaseScripter& s = *Scripter;
    TKrellDefinition* owner = NamespaceOwner(ownerIndex);
    s.LocalDefinitions->RemoveDef(name, kind, &s, owner);
    // The name may also live as a member in the class list: under the namespace's record, or in
    // record 0 without an owner. Removing the definition alone would leave that member behind.
    TKrellClassRec* rec = owner != nullptr ? s.ClassList->FindClass(owner->Name) : s.ClassList->GetRecord(0);
    if (rec == nullptr)
        return;
    const TKrellMemberRec* member = rec->FindMember(NameIndexOf(name, s), 0, true);
    if (member != nullptr && member->Owner != nullptr)
        member->Owner->RemoveMemberById(member->Id);
}

void TKrellScripter::RemoveObject(const std::string& name, int32_t ownerIndex)
{
    TKrellBaseScripter& s = *Scripter;
    // The wrapper is found through the definition's Value, so it has to go before the definition
    // does.
    if (auto* o = dynamic_cast<TKrellObjectDefinition*>(
            s.LocalDefinitions->FindDef(name, dkObject, NamespaceOwner(ownerIndex))))
        if (TKrellScriptObject* wrapper = FindLiveScriptObject(o->Value))
            s.ScriptObjects->RemoveObject(wrapper);
    RemoveDefinition(dkObject, name, ownerIndex);
}

// ---- debugging --------------------------------------------------------------------------------------------------

int32_t TKrellScripter::GetCurrentLine() const
{
    return Scripter->Code.GetLineNumber();
}

std::string TKrellScripter::GetCurrentModuleName() const
{
    const TKrellModule* module = Scripter->Modules.GetModule(Scripter->Code.GetModuleIndex());
    return module != nullptr ? module->Name : std::string();
}

void TKrellScripter::Terminate()
{
    // RunThread equals a default id while nothing runs; then only Terminated is set, which
    // SetState(6) clears again.
    TKrellCode& code = Scripter->Code;
    // During a run, from a watchdog thread as from a handler or host routine on the running thread: the run ends
    // as stopped, not as completed.
    if (code.RunThread.load() != std::thread::id())
        code.StopRequested = true;
    code.Terminated = true;
}

// ---- symbols ----------------------------------------------------------------------------------------------------

int32_t TKrellScripter::GetSymbolId(const std::string& name) const
{
    // For Shapes.Circle.Area, Shapes is looked up first, then Circle inside it, then Area inside
    // that. Each part before a dot must be a class and becomes the level for the next one; if it
    // is missing or no class the result is -1. A last part that is not found gives 0.
    TKrellSymbolTable& table = *Scripter->SymbolTable;
    if (SameText(name, "NonameNamespace"))
        return table.NonameNamespaceId;
    int32_t level = table.NonameNamespaceId;
    size_t start = 0;
    for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', start)) {
        const int32_t id = table.LookUp(name.substr(start, dot - start), level, true);
        if (id <= 0 || Scripter->ClassList->GetClassById(id) == nullptr)
            return -1;
        level = id;
        start = dot + 1;
    }
    return std::max(table.LookUp(name.substr(start), level, true), 0);
}

void TKrellScripter::GetValueById(int32_t id, Variant& value) const
{
    // Negative ids can be read here, while SetValueById does not write them. Id 0, the result for
    // an unknown plain name, leaves value as it was.
    if ((id >= 1 && id <= Scripter->SymbolTable->Card) || id < 0)
        Scripter->SymbolTable->GetValue(id, value);
}

void TKrellScripter::SetValueById(int32_t id, const Variant& value)
{
    if (id >= 1 && id <= Scripter->SymbolTable->Card)
        Scripter->SymbolTable->SetValue(id, value);
}

void TKrellScripter::GetValue(const std::string& name, Variant& value) const
{
    GetValueById(GetSymbolId(name), value);
}

void TKrellScripter::SetValue(const std::string& name, const Variant& value)
{
    SetValueById(GetSymbolId(name), value);
}

std::string TKrellScripter::GetSymbolName(int32_t id) const
{
    return Scripter->SymbolTable->GetName(id);
}

void TKrellScripter::GetParam(const std::string& name, Variant& value) const
{
    Scripter->Params.GetValue(name, value);
}

void TKrellScripter::SetParam(const std::string& name, const Variant& value)
{
    Scripter->Params.SetValue(name, value);
}

// ---- languages --------------------------------------------------------------------------------------------------

int32_t TKrellScripter::GetLanguageCount() const
{
    return Scripter->Parsers->GetCount();
}

TKrellLanguage* TKrellScripter::FindLanguage(const std::string& languageName) const
{
    TKrellParser* parser = Scripter->Parsers->FindParser(languageName);
    return parser != nullptr ? dynamic_cast<TKrellLanguage*>(parser->Language) : nullptr;
}

int32_t TKrellScripter::AddParser(TKrellParserClass parserClass, const std::string& languageName,
                                  TKrellCallConv callConv, const std::string& fileExt)
{
    TKrellParser* parser = parserClass();
    const int32_t index = Scripter->Parsers->AddParser(parser);
    parser->LanguageName = languageName;
    parser->FileExt = fileExt;
    parser->CallConvention = callConv;
    return index;
}

void TKrellScripter::RegisterLanguage(TKrellLanguage* language)
{
    TKrellParserClass parserClass = language->GetParserClass();
    if (parserClass == nullptr)
        return;
    // The dot is added because Compile compares FileExt with the result of ExtractFileExt, which
    // includes it, as in .pas.
    const int32_t index =
        AddParser(parserClass, language->GetLanguageName(), language->CallConvention, "." + language->GetFileExt());
    Scripter->Parsers->GetParser(index)->Language = language;
    auto& users = language->Scripters;
    if (std::find(users.begin(), users.end(), this) == users.end())
        users.push_back(this);
}

void TKrellScripter::UnregisterLanguage(const std::string& languageName)
{
    TKrellParserList& parsers = *Scripter->Parsers;
    // Names are compared without regard to case. The link back from the language is removed before
    // DeleteParser, as it is reached through the parser. One call removes one parser, the last of
    // that name.
    for (int32_t i = parsers.GetCount() - 1; i >= 0; --i) {
        TKrellParser* parser = parsers.GetParser(i);
        if (!SameText(parser->LanguageName, languageName))
            continue;
        if (auto* language = dynamic_cast<TKrellLanguage*>(parser->Language)) {
            auto& users = language->Scripters;
            users.erase(std::remove(users.begin(), users.end(), this), users.end());
        }
        parsers.DeleteParser(i);
        return;
    }
}

void TKrellScripter::AttachLanguages()
{
    TComponent* owner = Owner();
    if (owner == nullptr)
        return;
    // A language whose name already has a parser is passed over, so calling this again adds no
    // duplicates.
    for (int i = 0; i < owner->ComponentCount(); ++i)
        if (auto* language = dynamic_cast<TKrellLanguage*>(owner->Components(i)))
            if (!HasLanguageParser(language->GetLanguageName()))
                RegisterLanguage(language);
}

void TKrellScripter::DetachLanguages()
{
    TComponent* owner = Owner();
    if (owner == nullptr)
        return;
    for (int i = 0; i < owner->ComponentCount(); ++i)
        if (auto* language = dynamic_cast<TKrellLanguage*>(owner->Components(i)))
            if (HasLanguageParser(language->GetLanguageName()))
                UnregisterLanguage(language->GetLanguageName());
}

bool TKrellScripter::HasLanguageParser(const std::string& languageName) const
{
    return Scripter->Parsers->FindParser(languageName) != nullptr;
}

void TKrellScripter::RenameLanguageParser(const std::string& oldName, const std::string& newName)
{
    // FindLanguage and DetachLanguages find a parser by its name, so the parser has to be renamed
    // along with its language.
    if (TKrellParser* parser = Scripter->Parsers->FindParser(oldName))
        parser->LanguageName = newName;
}

void TKrellScripter::SetLanguageParserExt(const std::string& languageName, const std::string& fileExt)
{
    // The extension is stored as given, without the dot that RegisterLanguage adds, so it has to
    // come with one to match in Compile.
    if (TKrellParser* parser = Scripter->Parsers->FindParser(languageName))
        parser->FileExt = fileExt;
}

void RegisterKrellScripter()
{
    RegisterClass(TKrellScripter::StaticClass());
}

void UnregisterKrellScripter()
{
    UnRegisterClass(TKrellScripter::StaticClass());
}

} // namespace vx
