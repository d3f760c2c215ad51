// The scripter component: through it a host compiles and runs scripts. It owns a base scripter (modules, compiler
// tables, machine, error record) and the search paths; the language components of its owner register their
// parsers with it.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStrings.h"
#include "rtl/TypInfo.h"
#include "script/machine/KrellLanguage.h"
#include "script/scripter/KrellBaseScripter.h"

#include <memory>
#include <string>

namespace vx {

VX_ENUM_TYPE(TKrellOverrideHandlerMode, "Replace", "Before", "After")
VX_RECORD_TYPE(TKrellVarArray)

// The event types of the scripter's published events, as streams and the object inspector see them: methods of an
// object. The scripter hands each assigned one on to the std::function event of the same name that fires it.
namespace KrellPublishedEvents {
VX_EVENT_TYPE(TKrellScripterEvent, void(TObject* Sender))
VX_EVENT_TYPE(TKrellCompilerProgressEvent, void(TObject* Sender, int32_t ModuleNumber))
VX_EVENT_TYPE(TKrellScripterPrintEvent, void(TObject* Sender, const std::string& S))
VX_EVENT_TYPE(TKrellScripterDefineEvent, void(TObject* Sender, const std::string& S))
VX_EVENT_TYPE(TKrellScripterVarEvent, void(TObject* Sender, int32_t ID))
VX_EVENT_TYPE(TKrellCodeEvent, void(TObject* Sender, int32_t N, bool& Handled))
VX_EVENT_TYPE(TKrellUsedModuleEvent, void(TObject* Sender, const std::string& UsedModuleName,
                                          const std::string& FileName, std::string& SourceCode))
VX_EVENT_TYPE(TKrellIncludeEvent, void(TObject* Sender, const std::string& IncludedFileName, std::string& SourceCode))
VX_EVENT_TYPE(TKrellLoadSourceCodeEvent, void(TObject* Sender, const std::string& UsedModuleName,
                                              const std::string& FileName, std::string& SourceCode))
VX_EVENT_TYPE(TKrellScanPropertiesEvent, void(TObject* Sender, const std::string& PropName, Variant& Value))
VX_EVENT_TYPE(TKrellScripterStreamEvent, void(TObject* Sender, TStream* Stream, const std::string& ModuleName))
VX_EVENT_TYPE(TKrellScripterChangeStateEvent, void(TObject* Sender, int32_t OldState, int32_t NewState))
VX_EVENT_TYPE(TKrellScripterInstanceEvent, void(TObject* Sender, TObject* Instance))
VX_EVENT_TYPE(TKrellLoadDllEvent,
              void(TObject* Sender, const std::string& DllName, const std::string& ProcName, void*& Address))
VX_EVENT_TYPE(TKrellVirtualObjectMethodCallEvent, Variant(TObject* Sender, const std::string& ObjectName,
                                                          const std::string& PropName, const TKrellVarArray& Params))
VX_EVENT_TYPE(TKrellVirtualObjectPutPropertyEvent,
              void(TObject* Sender, const std::string& ObjectName, const std::string& PropName,
                   const TKrellVarArray& Params, const Variant& Value))
} // namespace KrellPublishedEvents

namespace detail {

// Stores a published event and makes the std::function that fires it call it; an unassigned one empties the
// std::function, so that the default behaviour of an unassigned event holds.
template <class Ev, class Fn> void BridgeEvent(Ev& stored, const Ev& value, Fn& target)
{
    stored = value;
    if (value)
        target = [value](auto&&... a) -> decltype(auto) { return value(std::forward<decltype(a)>(a)...); };
    else
        target = nullptr;
}

} // namespace detail

// A published event: its stored method value with the getter and the setter that hands it on to target.
#define VX_KRELL_PUBLISHED_EVENT(Name, Type, Target)         \
    KrellPublishedEvents::Type Published##Name;              \
    KrellPublishedEvents::Type Get##Name() const             \
    {                                                        \
        return Published##Name;                              \
    }                                                        \
    void Set##Name(const KrellPublishedEvents::Type& value)  \
    {                                                        \
        detail::BridgeEvent(Published##Name, value, Target); \
    }

class TKrellObjectDefinition;

// One active call of a script routine as the debugger shows it.
class TCallStackRecord : public TObject {
public:
    std::string ModuleName;
    // 0-based, as the machine's position queries give it.
    int32_t LineNumber = 0;
    std::string ProcName;
    // One debugger text per argument value.
    std::unique_ptr<TStringList> Parameters = std::make_unique<TStringList>();
};

// The calls active when a run stopped, innermost first.
class TCallStack : public TObject {
public:
    explicit TCallStack(TKrellBaseScripter* scripter) : Scripter(scripter) {}
    int32_t Count() const { return static_cast<int32_t>(records_.size()); }
    TCallStackRecord* GetRecord(int32_t i) const { return records_.at(static_cast<size_t>(i)).get(); }
    void Clear() { records_.clear(); }
    // Reads the machine's debug frames from the top.
    void Rebuild();

    TKrellBaseScripter* Scripter;

private:
    std::vector<std::unique_ptr<TCallStackRecord>> records_;
};

class TKrellScripter : public TComponent, public TKrellLanguageUser {
    VX_CLASS(TKrellScripter, TComponent)
public:
    explicit TKrellScripter(TComponent* owner);
    ~TKrellScripter() override;
    static void Publish(TPublisher& p);

    // ---- lifecycle and states
    void Reset();
    // The state switch with the side effects of each target state; the base scripter's SetState only stores.
    void SetState(int32_t newState);
    int32_t GetState() const { return Scripter->State(); }

    // ---- modules
    void AddModule(const std::string& moduleName, const std::string& languageName);
    // Appends code to a module and makes the scripter ready to compile (state 1, without the reset handlers).
    void AddCode(const std::string& moduleName, const std::string& code);
    void AddCodeFromFile(const std::string& moduleName, const std::string& fileName);
    TKrellModules& GetModules() { return Scripter->Modules; }
    virtual void UpdateSearchPathes();

    // ---- compiling and running
    // "Module %s not found" and "Unregistered language %s" are raised; compile errors are held.
    bool CompileModule(const std::string& moduleName, bool syntaxCheckOnly);
    // True when no error is held afterwards.
    bool Compile(bool syntaxCheckOnly);
    void Run(int32_t runMode, const std::string& entryName, int32_t line);
    void Terminate();

    // ---- errors
    bool IsError() const { return Scripter->IsError(); }
    void DiscardError() { Scripter->ClearError(); }
    std::string GetErrorDescription() const { return Scripter->Error->Description; }
    std::string GetErrorModuleName() const { return Scripter->Error->ModuleName; }
    int32_t GetErrorTextPosition() const { return Scripter->Error->TextPosition; }
    int32_t GetErrorPosition() const { return Scripter->Error->Position; }
    int32_t GetErrorLineNumber() const { return Scripter->Error->LineNumber; }
    int32_t GetErrorMethodId() const { return Scripter->Error->MethodId; }

    // ---- symbols
    // Dotted names walk namespaces from the global one: -1 for an unknown namespace, 0 for an unknown last part.
    int32_t GetSymbolId(const std::string& name) const;
    // Value left untouched for an id outside the table.
    void GetValueById(int32_t id, Variant& value) const;
    void SetValueById(int32_t id, const Variant& value);
    virtual void GetValue(const std::string& name, Variant& value) const;
    virtual void SetValue(const std::string& name, const Variant& value);
    std::string GetSymbolName(int32_t id) const;
    virtual void GetParam(const std::string& name, Variant& value) const;
    virtual void SetParam(const std::string& name, const Variant& value);

    // ---- host objects
    // Publishes an instance to this scripter's scripts under a name (ownerIndex: a namespace of the global
    // definition list, -1 for none); a component's children's classes and its own are registered when unknown. An
    // object published before under the name is removed first.
    TKrellObjectDefinition* AddObject(const std::string& name, TObject* instance, int32_t ownerIndex);
    void RemoveDefinition(int32_t kind, const std::string& name, int32_t ownerIndex);
    void RemoveObject(const std::string& name, int32_t ownerIndex);

    // ---- debugging
    // The 0-based line and the module of the instruction being executed; '' when there is no module.
    int32_t GetCurrentLine() const;
    std::string GetCurrentModuleName() const;
    // The engine's dump files, while the dump switch is on.
    void DumpInternals() { Scripter->DumpAll(); }

    // ---- breakpoints
    // The instruction of a module line's marker; -1 for an unknown module, line 0 or no marker.
    int32_t FindLine(const std::string& moduleName, int32_t line) const;
    bool AddBreakpoint(const std::string& moduleName, int32_t line, const std::string& condition, int32_t passCount)
    {
        return Scripter->AddBreakpoint(moduleName, line, condition, passCount);
    }
    bool RemoveBreakpoint(const std::string& moduleName, int32_t line)
    {
        return Scripter->RemoveBreakpoint(moduleName, line);
    }
    void RemoveAllBreakpoints() { Scripter->RemoveAllBreakpoints(); }

    // ---- languages
    int32_t GetLanguageCount() const;
    TKrellLanguage* FindLanguage(const std::string& languageName) const;
    int32_t AddParser(TKrellParserClass parserClass, const std::string& languageName, TKrellCallConv callConv,
                      const std::string& fileExt);
    void RegisterLanguage(TKrellLanguage* language) override;
    void UnregisterLanguage(const std::string& languageName) override;
    void AttachLanguages();
    void DetachLanguages();
    bool HasLanguageParser(const std::string& languageName) const override;
    void RenameLanguageParser(const std::string& oldName, const std::string& newName) override;
    void SetLanguageParserExt(const std::string& languageName, const std::string& fileExt) override;

    // ---- published
    int32_t GetStackSize() const { return Scripter->StackSize; }
    void SetStackSize(int32_t value) { Scripter->StackSize = value; }
    // The largest string or array a script may make, in bytes (256 MB unless set).
    int64_t GetMaxValueSize() const { return Scripter->MaxValueSize; }
    void SetMaxValueSize(int64_t bytes) { Scripter->MaxValueSize = bytes; }
    bool GetOptimization() const { return Scripter->Code.Optimize; }
    void SetOptimization(bool value) { Scripter->Code.Optimize = value; }
    TStrings* GetSearchPathes() const { return SearchPathes.get(); }
    void SetSearchPathes(TStrings* value);

    TKrellOverrideHandlerMode GetOverrideHandlerMode() const { return Scripter->OverrideHandlerMode; }
    void SetOverrideHandlerMode(TKrellOverrideHandlerMode value) { Scripter->OverrideHandlerMode = value; }

    // ---- published events
    VX_KRELL_PUBLISHED_EVENT(OnAfterCompileStage, TKrellScripterEvent, OnAfterCompileStage)
    VX_KRELL_PUBLISHED_EVENT(OnAfterRunStage, TKrellScripterEvent, OnAfterRunStage)
    VX_KRELL_PUBLISHED_EVENT(OnAssignScript, TKrellScripterEvent, OnAssignScript)
    VX_KRELL_PUBLISHED_EVENT(OnBeforeCompileStage, TKrellScripterEvent, OnBeforeCompileStage)
    VX_KRELL_PUBLISHED_EVENT(OnBeforeRunStage, TKrellScripterEvent, OnBeforeRunStage)
    VX_KRELL_PUBLISHED_EVENT(OnCompilerProgress, TKrellCompilerProgressEvent, Scripter->OnCompilerProgress)
    VX_KRELL_PUBLISHED_EVENT(OnPrint, TKrellScripterPrintEvent, Scripter->OnPrint)
    VX_KRELL_PUBLISHED_EVENT(OnDefine, TKrellScripterDefineEvent, Scripter->OnDefine)
    VX_KRELL_PUBLISHED_EVENT(OnRunning, TKrellCodeEvent, Scripter->OnRunning)
    VX_KRELL_PUBLISHED_EVENT(OnShowError, TKrellScripterEvent, Scripter->OnShowError)
    VX_KRELL_PUBLISHED_EVENT(OnUndeclaredIdentifier, TKrellScripterVarEvent, Scripter->OnUndeclaredIdentifier)
    VX_KRELL_PUBLISHED_EVENT(OnChangedVariable, TKrellScripterVarEvent, Scripter->OnChangedVariable)
    VX_KRELL_PUBLISHED_EVENT(OnReadExtraData, TKrellScripterStreamEvent, Scripter->OnReadExtraData)
    VX_KRELL_PUBLISHED_EVENT(OnWriteExtraData, TKrellScripterStreamEvent, Scripter->OnWriteExtraData)
    VX_KRELL_PUBLISHED_EVENT(OnUsedModule, TKrellUsedModuleEvent, Scripter->OnUsedModule)
    VX_KRELL_PUBLISHED_EVENT(OnLoadSourceCode, TKrellLoadSourceCodeEvent, Scripter->OnLoadSourceCode)
    VX_KRELL_PUBLISHED_EVENT(OnChangeState, TKrellScripterChangeStateEvent, Scripter->OnChangeState)
    VX_KRELL_PUBLISHED_EVENT(OnInclude, TKrellIncludeEvent, Scripter->OnInclude)
    VX_KRELL_PUBLISHED_EVENT(OnHalt, TKrellScripterEvent, Scripter->OnHalt)
    VX_KRELL_PUBLISHED_EVENT(OnHostInstanceCreate, TKrellScripterInstanceEvent, Scripter->OnHostInstanceCreate)
    VX_KRELL_PUBLISHED_EVENT(OnHostInstanceDestroy, TKrellScripterInstanceEvent, Scripter->OnHostInstanceDestroy)
    VX_KRELL_PUBLISHED_EVENT(OnLoadDll, TKrellLoadDllEvent, Scripter->OnLoadDll)
    VX_KRELL_PUBLISHED_EVENT(OnVirtualObjectMethodCallEvent, TKrellVirtualObjectMethodCallEvent,
                             Scripter->OnVirtualObjectMethodCallEvent)
    VX_KRELL_PUBLISHED_EVENT(OnVirtualObjectPutPropertyEvent, TKrellVirtualObjectPutPropertyEvent,
                             Scripter->OnVirtualObjectPutPropertyEvent)
    // Kept for streams; nothing fires it.
    KrellPublishedEvents::TKrellScanPropertiesEvent OnScanProperties;

    std::unique_ptr<TCallStack> CallStack;
    std::unique_ptr<TStringList> SearchPathes;
    TKrellScripterEvent OnAssignScript;
    TKrellScripterEvent OnAfterCompileStage;
    TKrellScripterEvent OnAfterRunStage;
    TKrellScripterEvent OnBeforeCompileStage;
    TKrellScripterEvent OnBeforeRunStage;
    std::unique_ptr<TKrellBaseScripter> Scripter;

private:
    bool HasSourceModule() const;
    void DoAssignScript();
    void Fire(const TKrellScripterEvent& event) const
    {
        if (event)
            event(const_cast<TKrellScripter*>(this));
    }
};

void RegisterKrellScripter();
void UnregisterKrellScripter();

} // namespace vx
