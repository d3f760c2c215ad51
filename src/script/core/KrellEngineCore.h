// The engine core of one scripter as the compiler, the machine and the data model see it: its modules, the
// compiler's tables, the p-code machine's program and state, the run-time lists and the events it fires. The
// base scripter (src/script/scripter) builds on it with the parsers and the operations that use compiler and
// machine together.
#pragma once

#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"
#include "rtl/Variants.h"
#include "script/core/KrellCode.h"
#include "script/core/KrellHeap.h"
#include "script/core/KrellRunTime.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TStream;
class TKrellEngineCore;
class TKrellSymbolTable;
class TKrellDefinitionList;
class TKrellClassList;
class TKrellClassRec;
class TKrellScriptObjectList;
class TKrellFieldList;
class TKrellMethodBody;

using TKrellVarArray = std::vector<Variant>;

enum class TKrellOverrideHandlerMode : uint8_t { Replace = 0, Before = 1, After = 2 };
enum TKrellCallConv : uint8_t { ccRegister, ccPascal, ccCDecl, ccStdCall, ccSafeCall };
VX_ENUM_TYPE(TKrellCallConv, "ccRegister", "ccPascal", "ccCDecl", "ccStdCall", "ccSafeCall")

// Events; Sender is the scripter component that owns the engine core.
using TKrellScripterEvent = std::function<void(TObject* sender)>;
using TKrellCompilerProgressEvent = std::function<void(TObject* sender, int32_t moduleNumber)>;
using TKrellScripterPrintEvent = std::function<void(TObject* sender, const std::string& s)>;
using TKrellScripterDefineEvent = std::function<void(TObject* sender, const std::string& s)>;
using TKrellScripterVarEvent = std::function<void(TObject* sender, int32_t id)>;
using TKrellCodeEvent = std::function<void(TObject* sender, int32_t n, bool& handled)>;
using TKrellUsedModuleEvent = std::function<void(TObject* sender, const std::string& usedModuleName,
                                                 const std::string& fileName, std::string& sourceCode)>;
using TKrellIncludeEvent =
    std::function<void(TObject* sender, const std::string& includedFileName, std::string& sourceCode)>;
using TKrellLoadSourceCodeEvent = std::function<void(TObject* sender, const std::string& usedModuleName,
                                                     const std::string& fileName, std::string& sourceCode)>;
using TKrellScripterStreamEvent = std::function<void(TObject* sender, TStream* stream, const std::string& moduleName)>;
using TKrellScripterChangeStateEvent = std::function<void(TObject* sender, int32_t oldState, int32_t newState)>;
using TKrellScripterInstanceEvent = std::function<void(TObject* sender, TObject* instance)>;
using TKrellLoadDllEvent =
    std::function<void(TObject* sender, const std::string& dllName, const std::string& procName, void*& address)>;
using TKrellVirtualObjectMethodCallEvent = std::function<Variant(
    TObject* sender, const std::string& objectName, const std::string& propName, const TKrellVarArray& params)>;
using TKrellVirtualObjectPutPropertyEvent =
    std::function<void(TObject* sender, const std::string& objectName, const std::string& propName,
                       const TKrellVarArray& params, const Variant& value)>;
// One line of console input.
using TKrellInputEvent = std::function<void(TObject* sender, std::string& text)>;

// One module: its source text and where its symbols, instructions and classes lie.
class TKrellModule : public TObject {
public:
    TKrellModule(TKrellEngineCore* owner, std::string name, std::string languageName);
    ~TKrellModule() override;

    std::string Name;
    std::string FileName;
    std::string LanguageName;
    std::string Text;
    TKrellIds Ids;
    int32_t S1 = 0;
    int32_t P1 = 0;
    int32_t C1 = 0;
    int32_t S2 = 0;
    int32_t P2 = 0;
    int32_t C2 = 0;
    bool IsSource = true;
    // The module's compiled form.
    std::unique_ptr<TMemoryStream> Stream;
    TKrellEngineCore* Owner;
};

// The modules of a scripter, by name (compared without regard to case); owns them.
class TKrellModules {
public:
    int32_t IndexOf(const std::string& name) const;
    // nil outside the range.
    TKrellModule* GetModule(int32_t i) const;
    TKrellModule* Find(const std::string& name) const;
    // Does nothing when the name exists; answers the module's position.
    int32_t AddModule(TKrellEngineCore* owner, const std::string& name, const std::string& languageName);
    void Delete(int32_t i);
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(modules_.size()); }

private:
    std::vector<std::unique_ptr<TKrellModule>> modules_;
};

// Writes the engine's debug dump files when set; off by default.
extern bool KrellDumpSwitch;

class TKrellEngineCore {
public:
    // owner is the scripter component passed as the Sender of every event; nil in a bare engine core.
    explicit TKrellEngineCore(TObject* owner = nullptr);
    virtual ~TKrellEngineCore();
    TKrellEngineCore(const TKrellEngineCore&) = delete;
    TKrellEngineCore& operator=(const TKrellEngineCore&) = delete;

    // Stores the state, firing OnChangeState only on a change. Going back to state 1 (ready to compile) cuts the
    // symbol table back to the global namespace and its value area back to the slots of the seeded entries.
    void SetState(int32_t newState);
    int32_t State() const { return state_; }

    // ---- errors
    // Fills the error object with the error and the machine's current module, line and routine (no module or line
    // while an evaluation runs); the error value then becomes the error object's script value, so that IsError
    // holds and a catch variable receives the object.
    void RecordError(const std::string& message, int32_t position);
    bool IsError() const { return ErrorValue.VType != varEmpty; }
    // The error object's script value: its wrapper, made on first use.
    Variant ErrorObjectValue();
    void ClearError() { ErrorValue.Clear(); }
    // After RecordError for a host error: when a maker is registered for its class, the error value becomes the
    // script value of the object the maker makes of it.
    void RecordHostErrorObject(const Exception& e);

    // The name of an existing file for fileName, tried as given and on the search paths; empty when none.
    std::string FindFile(const std::string& fileName) const;
    // Queues a used unit for the compile loop: with its source text as "name=text" (once per name; an existing
    // module of that name takes the text instead), else by name when the file exists and the unit is neither
    // queued nor a module already. A unit without text or file fails with "File %s not found" unless silent or a
    // class of its base name is known.
    // The engine's debug dump files, while the dump switch is on; nothing in a bare engine core.
    virtual void DumpAll() {}
    virtual void AddUsedModule(const std::string& name, const std::string& sourceCode, const std::string& languageName,
                               bool silent);

    TObject* Owner;
    TKrellModules Modules;
    TKrellCode Code;
    TKrellNameList Names;
    int32_t PrototypeNameIndex = 0;
    int32_t ConstructorNameIndex = 0;

    // Lists that the compiler fills and the post-compile pass reads.
    TDefaultParameterList DefaultParameters;
    TKrellIDRecList IdRecList;
    TKrellCallRecList CallRecList;
    TKrellAssociativeList TypeAliases;
    TKrellAssociativeList TypeList;
    TKrellIds CompilerIds{false};
    TKrellAssociativeList AssociativeList;
    TKrellParamList Params;
    // The call frame handed to standard routines.
    std::unique_ptr<TKrellMethodBody> MethodBody;
    TKrellVarList VarList;
    TKrellVariantStack VariantStack;
    TKrellObjectList RunTimeObjects;
    TKrellCompileTimeHeap CompileTimeHeap;
    // The pending error: empty when there is none. Scripts throw into it and catch from it.
    Variant ErrorValue;
    // The class of the error last raised, which on-clauses naming a class test.
    std::string ErrorClassName;
    // The error object, published to scripts as "ErrorObject" (the first scripter-local definition); it lives as
    // long as the engine core.
    std::unique_ptr<TKrellError> Error;
    // The object standing for the host error last caught whose class has a maker (RegisterHostErrorClass): a catch
    // variable receives it in place of the error object. It lives until the next such error or the engine core's end.
    std::unique_ptr<TObject> HostError;
    TKrellCodeList PendingCode;
    // Scripter-local host definitions (published objects and their classes).
    std::unique_ptr<TKrellDefinitionList> LocalDefinitions;
    std::unique_ptr<TKrellSymbolTable> SymbolTable;

    // ---- object core
    // The class table; record 0 is the global namespace.
    std::unique_ptr<TKrellClassList> ClassList;
    // The live script objects; the list frees what it removes.
    std::unique_ptr<TKrellScriptObjectList> ScriptObjects;
    // Fields of named objects bound to host variables when the objects are made.
    std::unique_ptr<TKrellFieldList> FieldBindings;
    // The serial of this scripter's newest script object; serials start at 1 and are never reused in the process.
    uint64_t ObjectSerial = 0;
    // The class record of the host array class, remembered when its definition is imported.
    TKrellClassRec* ArrayClass = nullptr;
    // The ids of the static fields and constants bound into class objects.
    TKrellIds StaticIds{false};
    // Host classes (exact names) and members (class name, member name; case-insensitive) that scripts may not see
    // through the objects' published properties.
    std::vector<std::string> HiddenClasses;
    std::vector<std::pair<std::string, std::string>> HiddenMembers;
    // The ids that DO NOT DESTROY named; emptied with the compiled program.
    TKrellIds DoNotDestroyIds{false};

    // ---- arrays
    // The arrays whose text is being made, outermost first: an array met again inside one of them prints "...".
    std::vector<const void*> PrintingArrays;

    // Used units waiting for the compile loop: names, or name=source text.
    std::vector<std::string> UsedUnits;
    // Defined symbols, upper-cased.
    std::vector<std::string> Defines;
    // Folders searched for used units, include files and libraries; each ends in "/".
    std::vector<std::string> SearchPaths;
    TKrellStack EntryStack;
    int32_t StackSize = 16000;
    // The largest string or array a script may make, in bytes; a bigger one (or memory running out while a script
    // runs) ends the run with "Out of memory".
    int64_t MaxValueSize = int64_t{256} << 20;
    int32_t CurrentModule = 0;
    // Source lines scanned outside include files: the current source line of error reports.
    int32_t ScannedLines = 0;
    // When not empty, the scanner raises it before the next token.
    std::string AbortText;
    int32_t EvalCount = 0;
    // Triple-quoted string literals may span lines.
    bool LongStrLiterals = false;
    TKrellOverrideHandlerMode OverrideHandlerMode = TKrellOverrideHandlerMode::Replace;
    // The handlers of host events that scripts hooked (a TKrellEventHandlerList of the machine, made on first use),
    // and the gate that lets host events reach them.
    std::unique_ptr<TObject> EventHandlers;
    bool HandlerGateOpen = true;

    TKrellCompilerProgressEvent OnCompilerProgress;
    TKrellScripterPrintEvent OnPrint;
    TKrellScripterDefineEvent OnDefine;
    TKrellCodeEvent OnRunning;
    TKrellScripterEvent OnShowError;
    TKrellScripterVarEvent OnUndeclaredIdentifier;
    TKrellScripterVarEvent OnChangedVariable;
    TKrellScripterStreamEvent OnReadExtraData;
    TKrellScripterStreamEvent OnWriteExtraData;
    TKrellUsedModuleEvent OnUsedModule;
    TKrellLoadSourceCodeEvent OnLoadSourceCode;
    TKrellScripterChangeStateEvent OnChangeState;
    TKrellIncludeEvent OnInclude;
    TKrellScripterEvent OnHalt;
    TKrellScripterInstanceEvent OnHostInstanceCreate;
    TKrellScripterInstanceEvent OnHostInstanceDestroy;
    TKrellLoadDllEvent OnLoadDll;
    TKrellVirtualObjectMethodCallEvent OnVirtualObjectMethodCallEvent;
    TKrellVirtualObjectPutPropertyEvent OnVirtualObjectPutPropertyEvent;
    TKrellInputEvent OnInput;

private:
    int32_t state_ = 0;
};

// The index of a name in the engine core's name list, entered when new.
int32_t NameIndexOf(const std::string& name, TKrellEngineCore& core);

// How scripts see a host error class beyond its message: the maker makes the object a catch variable receives for an
// error of that class (ClassName()), registered under the same name as a class of the global definitions.
using THostErrorMaker = std::function<TObject*(const Exception&)>;
void RegisterHostErrorClass(const std::string& className, THostErrorMaker maker);
// Refuses a string or array of that many bytes when it is above the scripter's MaxValueSize: "Out of memory", an
// engine failure that ends the run.
void CheckValueSize(const TKrellEngineCore& core, int64_t bytes);

// Reads a whole file as bytes; false when it cannot be read.
bool KrellReadTextFile(const std::string& fileName, std::string& text);

} // namespace vx
