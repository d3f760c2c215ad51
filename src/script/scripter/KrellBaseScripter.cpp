/*
 * Takes script modules from text to a finished run. CompileModule appends each module to the
 * shared code, symbol table and class list, CheckUndeclared and Link complete the program,
 * PrepareRun marks a baseline and queues the entry points, and RunFrom works through that queue.
 * ResetRunData returns to the baseline, while ResetAll drops the compiled program. Host calls of
 * single routines meet in CallPushed, which can also run inside a running script, and Eval
 * compiles and runs an expression on top of the program. InitScriptEngine and DoneScriptEngine set
 * up and take down the tables that scripters share.
 */
#include "script/scripter/KrellBaseScripter.h"

#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "script/compiler/KrellParser.h"
#include "script/compiler/KrellScanner.h"
#include "script/scripter/KrellDfmToScript.h"
#include "script/scripter/KrellRegExp.h"
#include "script/core/KrellClassList.h"
#include "script/compiler/KrellPascalLibrary.h"
#include "script/core/KrellCodeStacks.h"
#include "script/core/KrellDllList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellEventHandlers.h"
#include "script/machine/KrellExecution.h"

#include <algorithm>
#include <mutex>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

namespace vx {

namespace {

std::vector<TKrellBaseScripter*>& ScripterList()
{
    static std::vector<TKrellBaseScripter*> list;
    return list;
}

// The scripter compiling or running on this thread: its dumps are written when a definition look-up fails.
thread_local TKrellBaseScripter* workingScripter = nullptr;

// Restores the previous scripter, not null: when a script of one scripter reaches host code that
// runs another, the first is the working one again afterwards, also when an exception ends the
// inner work.
class TWorkingScope {
public:
    explicit TWorkingScope(TKrellBaseScripter* scripter) : previous_(workingScripter) { workingScripter = scripter; }
    ~TWorkingScope() { workingScripter = previous_; }
    TWorkingScope(const TWorkingScope&) = delete;
    TWorkingScope& operator=(const TWorkingScope&) = delete;

private:
    TKrellBaseScripter* previous_;
};

// Serves as KrellDefinitionDumpRequest. The working scripter is kept per thread, so a failed
// look-up dumps the scripter of the failing thread and no other.
void DumpWorkingScripter()
{
    if (workingScripter != nullptr)
        workingScripter->DumpAll();
}

} // namespace

TKrellBaseScripter::TKrellBaseScripter(TObject* owner)
    : TKrellEngineCore(owner), Parsers(std::make_unique<TKrellParserList>())
{
    BeginGlobalWrite();
    ScripterList().push_back(this);
    EndGlobalWrite();
    // Breakpoint conditions are written in the language of the code they stop.
    Code.EvaluateCondition = [this](const std::string& languageName, const std::string& condition, Variant& value) {
        // An unknown language falls back to the first parser in the list; with no parser the
        // condition counts as not evaluated. The returned flag says whether value is usable, not
        // whether the condition holds.
        TKrellParser* parser = Parsers->FindParser(languageName);
        if (parser == nullptr && Parsers->GetCount() > 0)
            parser = Parsers->GetParser(0);
        if (parser == nullptr)
            return false;
        // A condition that fails to evaluate stops the run like a true one; its error is not the run's error.
        const bool errorBefore = IsError();
        const bool ok = Eval(condition, *parser, value);
        // Eval swallows exceptions, but the machine may have recorded an error. Only an error that
        // this evaluation added is cleared; one held from before stays.
        if (!errorBefore && IsError()) {
            ClearError();
            value.Clear();
            return false;
        }
        return ok;
    };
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

// A file that is missing or cannot be read is passed over silently, but an unknown module raises
// in AddCode. The look-up after it therefore finds the module.
void TKrellBaseScripter::AddCodeFromFile(const std::string& name, const std::string& fileName)
{
    std::error_code ec;
    std::string text;
    if (!std::filesystem::is_regular_file(fileName, ec) || !KrellReadTextFile(fileName, text))
        return;
    AddCode(name, text);
    Modules.Find(name)->FileName = fileName;
}

void TKrellBaseScripter::AddUsedModule(const std::string& name, const std::string& sourceCode,
                                       const std::string& languageName, bool silent)
{
    // Without source, and with no file under the name itself, a form unit is tried: "Main" looks
    // for Main.pas and then Main.dfm, and only if both exist are they converted into one source,
    // added under the base name. Anything else goes to the inherited method unchanged.
    if (sourceCode.empty() && FindFile(name).empty()) {
        const std::string base = name.substr(0, name.find('.'));
        const std::string unitFile = FindFile(base + ".pas");
        const std::string formFile = unitFile.empty() ? std::string() : FindFile(base + ".dfm");
        if (!formFile.empty()) {
            TKrellEngineCore::AddUsedModule(base, ConvertFormUnit(unitFile, formFile, languageName), languageName,
                                            silent);
            return;
        }
    }
    TKrellEngineCore::AddUsedModule(name, sourceCode, languageName, silent);
}

// A name without a module has nothing to compile and gives true. Errors do not leave as
// exceptions: they are recorded, shown unless only the syntax is checked, and reported as false.
bool TKrellBaseScripter::CompileModule(const std::string& name, TKrellParser& parser, bool syntaxCheckOnly)
{
    const TWorkingScope working(this);
    parser.Init(this);
    ImportGlobals();
    const int32_t moduleIndex = Modules.IndexOf(name);
    TKrellModule* module = Modules.GetModule(moduleIndex);
    if (module == nullptr)
        return true;

    TKrellSymbolTable& symbols = *SymbolTable;
    // The module's ranges start one past the current ends: with 120 symbols present, S1 is 121,
    // and a module that adds none ends with S2 at 120. ImportGlobals must come before this, or
    // what it adds would count as the module's own.
    module->S1 = symbols.Card + 1;
    module->P1 = Code.Card + 1;
    module->C1 = ClassList->Count() + 1;
    CurrentModule = moduleIndex;
    parser.ModuleIndex = moduleIndex;
    parser.Scanner->SetText(module->Text);
    parser.SyntaxCheckOnly = syntaxCheckOnly ? 1 : 0;

    bool ok = true;
    try {
        parser.Gen(OP_BEGIN_WITH, symbols.NonameNamespaceId, 0, 0);
        // UseStack is what the parser searches while compiling; the instruction generated beside
        // it does the matching step in the code. The two must be kept in step.
        parser.UseStack.Push(symbols.NonameNamespaceId);
        // For a module in the language "Pascal" this looks for the class "PascalNamespace". A
        // language without such a class compiles with the nameless namespace alone.
        const std::string languageNamespace = module->LanguageName + "Namespace";
        if (ClassList->HasClass(languageNamespace)) {
            const int32_t ns = ClassList->FindClass(languageNamespace)->ClassId;
            parser.UseStack.Push(ns);
            parser.Gen(OP_USE_NAMESPACE, ns, 0, 0);
            parser.Gen(OP_USE_LANG, ns, 0, 0);
        }
        parser.Gen(OP_SEPARATOR, moduleIndex, 0, parser.CurrentLevel());
        parser.ReadToken();
        parser.ParseProgram();
        // DefStack still holds the conditional directives that were opened and not closed by the
        // end of the text.
        if (parser.Scanner->DefStack.Count() > 0)
            throw TKrellScriptFailure("Missing ENDIF directive");
        DumpAll();
    } catch (const Exception& e) {
        ok = false;
        // Points at the last instruction made before the failure, so that the error is recorded
        // for that place.
        Code.PC = Code.Card;
        RecordError(e.Message(), parser.Scanner->Column);
        DumpAll();
        if (!syntaxCheckOnly)
            FireShowError();
    }

    // Written after a failure too, so the module's code always ends in a halt and its end marks
    // are always set.
    Code.AddInstruction(OP_HALT, 0, 0, 0);
    module->S2 = symbols.Card;
    module->P2 = Code.Card;
    module->C2 = ClassList->Count();
    if (ok && !IsError()) {
        try {
            // Needs the finished range P1 to P2 and touches no other module's code. It is skipped
            // after an error, when the code may stop in the middle of a statement.
            Code.FixupLabels(module->P1, module->P2);
            Code.OptimizeCode(module->P1, module->P2);
        } catch (const Exception& e) {
            ok = false;
            Code.PC = Code.Card;
            RecordError(e.Message(), 0);
            if (!syntaxCheckOnly)
                FireShowError();
        }
    }
    return ok;
}

// The first call after the class list is made imports the whole global list. Later calls refresh
// the known entries and import the rest: with 300 imported and 310 present, 300 are refreshed and
// the last 10 are added.
void TKrellBaseScripter::ImportGlobals()
{
    BeginGlobalRead();
    try {
        const int32_t count = GlobalDefinitionList->Count();
        if (!GlobalsImported) {
            ClassList->ImportDefinitions(*GlobalDefinitionList, count);
            GlobalsImported = true;
        } else {
            // The smaller count keeps the refresh inside the list if it has become shorter since
            // the last import.
            RefreshImportedGlobals(std::min(ImportedGlobalCount, count));
            if (ImportedGlobalCount < count)
                ClassList->ImportDefinitions(*GlobalDefinitionList, count, ImportedGlobalCount);
        }
        ImportedGlobalCount = count;
    } catch (...) {
        // The read lock must be given back on every way out, or the next writer would wait for
        // good.
        EndGlobalRead();
        throw;
    }
    EndGlobalRead();
}

void TKrellBaseScripter::RefreshImportedGlobals(int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        TKrellDefinition* d = GlobalDefinitionList->GetRecord(i);
        // Constants and variables of the global list are read from their definitions whenever used.
        if (d != nullptr && d->Kind == dkObject) {
            // The value names a wrapper of the instance made by this scripter; another scripter's wrapper, one
            // freed since or one of an instance replaced since is made again (with the member, when missing).
            auto* o = static_cast<TKrellObjectDefinition*>(d);
            const TKrellScriptObject* wrapper = FindLiveScriptObject(o->Value);
            if (o->Instance != nullptr &&
                (wrapper == nullptr || wrapper->GetScripter() != this || wrapper->HeldInstance() != o->Instance))
                o->Import(*this);
        }
    }
}

void TKrellBaseScripter::ImportLocals()
{
    ClassList->ImportDefinitions(*LocalDefinitions, LocalDefinitions->Count(), 1);
}

// Run after all modules are compiled, since a type may be declared in a later module than the one
// using it. The first name that stays unresolved is recorded as the error; when there is none,
// PostCompile decides the result.
bool TKrellBaseScripter::CheckUndeclared()
{
    const TWorkingScope working(this);
    for (int32_t i = 0; i < IdRecList.Count(); ++i) {
        const TKrellIDRec* r = IdRecList.GetRec(i);
        // Resolution goes in steps: the type the identifier was bound to, then the chain of
        // aliases, at most 64 links so that aliases in a circle come to an end, then the base
        // types, and last a class of the same name.
        int32_t id = TypeList.Lookup(r->Id);
        // A type declared as another type is declared when that one is.
        for (int32_t hops = 0, a = TypeAliases.Lookup(id); hops < 64 && a != id && a != 0;
             ++hops, a = TypeAliases.Lookup(id))
            id = a;
        if (id > 0 && id < KrellBaseTypeCount)
            continue;
        const std::string name = SymbolTable->GetName(id);
        if (!name.empty() && ClassList->FindClass(name) != nullptr)
            continue;
        // Moves to the place where the identifier was used, so that the error is recorded there
        // and not at the end of the code.
        Code.PC = r->CodePos;
        RecordError("Undeclared identifier " + name, r->Line);
        return false;
    }
    DumpAll();
    return PostCompile();
}

void TKrellBaseScripter::Link()
{
    const TWorkingScope working(this);
    TKrellSymbolTable& symbols = *SymbolTable;
    // Room for one frame of each routine, for the host's stack size, and for a deep recursion of the routine
    // with the most locals; pages of the area that a run does not reach are never touched.
    const int64_t frameBytes = int64_t{symbols.MaxLocals + 1} * TKrellSymbolTable::SlotSize;
    // Counted in 64 bits, since the products can pass the 32-bit range. With 9 as the most locals
    // a frame takes 10 slots, so 40 routines need 400 slots before the bound variables, the stack
    // and the recursion reserve, which is capped, are added.
    const int64_t recursion =
        std::min(TKrellSymbolTable::RecursionReserveDepth * frameBytes, TKrellSymbolTable::MaxRecursionReserve);
    symbols.SetValueAreaSize(static_cast<int64_t>(symbols.GetSubCount()) * frameBytes + symbols.MemBoundVar +
                             StackSize + recursion);
    // The frames are placed in the value area, so its size must be set first.
    symbols.AllocateFrames();
    symbols.CreateDelegates(1);
    ClassList->LinkClasses(0);
    Code.SaveOrigOps();
    SetState(5);
}

void TKrellBaseScripter::PrepareRun()
{
    // These three marks are what ResetRunData goes back to, so they must be taken after linking
    // and before any script code runs.
    ClassList->SetBaseline();
    SymbolTable->PushCard();
    Code.MarkBaseline();
    // The stack is filled in reverse order of running. With initialisation entries 10, 50 and
    // finalisation entries 90, 95 it receives 90, 95, 0, 50, 10, -1. RunFrom then takes -1 as the
    // sign of a fresh start and runs 10, 50, the main program at 0, 95 and 90.
    EntryStack.Clear();
    for (int32_t i = 0; i < Code.FinalizationList.Count(); ++i)
        EntryStack.Push(Code.FinalizationList.GetItem(i));
    EntryStack.Push(0);
    for (int32_t i = Code.InitializationList.Count() - 1; i >= 0; --i)
        EntryStack.Push(Code.InitializationList.GetItem(i));
    EntryStack.Push(-1);
}

// Undoes a run but keeps the compiled program. The entry stack ends up empty, so PrepareRun must
// fill it again before the next full run.
void TKrellBaseScripter::ResetRunData()
{
    RefuseResetWhileRunning();
    AbortText.clear();
    HandlerGateOpen = true;
    Code.ResetRunData();
    if (SymbolTable->SaveStack.Count() >= 2) {
        // Cuts the stack back to its first two entries, those of PrepareRun's PushCard, so that a
        // single PopCard also undoes calls that ended without their own.
        SymbolTable->SaveStack.TopIndex = 2;
        SymbolTable->PopCard();
    }
    SymbolTable->SaveStack.Clear();
    ScriptObjects->RemoveRunObjects();
    ClassList->RestoreBaseline();
    RunTimeObjects.Clear();
    AutomationObjects.Clear();
    AssociativeList.Clear();
    VariantStack.Clear();
    FirstRun = true;
    EntryStack.Clear();
}

void TKrellBaseScripter::RefuseResetWhileRunning() const
{
    // Host code that a running script reached (an event, a property writer) must not pull the program, its symbols
    // and objects from under the machine.
    if (Code.RunDepth > 0)
        throw Exception("Cannot reset the scripter while a script runs");
}

// Drops the compiled program but leaves the module texts alone, so the same modules can be
// compiled again.
void TKrellBaseScripter::ClearProgram()
{
    RefuseResetWhileRunning();
    if (EventHandlers != nullptr)
        KrellEventHandlers(*this).Clear();
    // Script objects go while the class list they were made from still exists; it is replaced
    // further down.
    ScriptObjects->Clear();
    AutomationObjects.Clear();
    DoNotDestroyIds.Clear();
    SymbolTable->Reset();
    ClassList = std::make_unique<TKrellClassList>(this);
    // Code works through plain pointers to these two. The old class list has just been freed, so
    // they must be renewed before Code is used again.
    Code.SymbolTable = SymbolTable.get();
    Code.ClassList = ClassList.get();
    Code.Clear();
    // The new class list holds no host definitions, so the next ImportGlobals has to start from
    // the beginning.
    GlobalsImported = false;
    ImportedGlobalCount = 0;
}

void TKrellBaseScripter::ResetAll()
{
    RefuseResetWhileRunning();
    AbortText.clear();
    HandlerGateOpen = true;
    ScriptObjects->Clear();
    CompileTimeHeap.Clear();
    RunTimeObjects.Clear();
    // The modules themselves and the registered parsers stay; only what was compiled from them
    // goes.
    ClearProgram();
    VariantStack.Clear();
    SetState(1);
    PendingCode.Clear();
    CompilerIds.Clear();
    AssociativeList.Clear();
    UsedUnits.clear();
    Defines.clear();
    DefaultParameters.Clear();
    IdRecList.Clear();
    CallRecList.Clear();
    TypeList.Clear();
    EntryStack.Clear();
    FirstRun = true;
    DumpAll();
}

// Each pass of the loop runs one entry of the queue. An error ends the run without the remaining
// entries, finalisation code included. A pause returns with PC left in place, so that a later call
// goes on from there.
void TKrellBaseScripter::RunFrom(int32_t runMode, int32_t stopAt)
{
    const TWorkingScope working(this);
    for (;;) {
        if (IsError())
            return;
        SetState(6);
        // True only for a fresh start: PC is also 0 when the main program's turn comes, but by
        // then the -1 marker is gone. Class initialisers thus run once, ahead of all
        // initialisation code.
        if (Code.PC == 0 && EntryStack.Count() > 0 && EntryStack.Top() == -1) {
            EntryStack.Pop();
            RunClassInitializers(Code, 0);
            Code.NamespaceStack.Push(SymbolTable->NonameNamespaceId);
            Code.PC = static_cast<int32_t>(EntryStack.Pop());
            Code.Breakpoints->ResetHitCounts();
        }
        if (!IsError()) {
            // A plain run with nothing to stop at works without debugging. The flag is set again
            // after Execute, so each pass decides anew.
            if (runMode == rmRun && (Code.Breakpoints->Count() == 0 || BreakpointsOff))
                Code.DebugEnabled = false;
            Code.Terminated = false;
            // A stop asked for during a host's call of a script routine outside a run is not this run's.
            Code.StopRequested = false;
            Execute(Code, runMode, stopAt);
            Code.DebugEnabled = true;
            // Stopped by the host's Terminate: the program did not complete.
            if (Code.StopRequested.exchange(false))
                RecordError("Script terminated", 0);
        }
        if (IsError())
            FireShowError();
        // Not terminated means that the machine stopped on the way, for instance at a breakpoint,
        // and the run can be continued.
        if (!Code.Terminated) {
            SetState(7);
            return;
        }
        // The halt ended only this entry; the next one on the stack follows in the same run.
        if (!IsError() && EntryStack.Count() > 0 && EntryStack.Top() != -1) {
            Code.PC = static_cast<int32_t>(EntryStack.Pop());
            continue;
        }
        SetState(8);
        Code.PC = 0;
        // No call is active once the program is over, also when frames were left while debugging was off or an
        // error or a halt ended the run inside routines.
        LeaveActivations(Code, 0);
        Code.DebugInfo->Clear();
        return;
    }
}

// Turns a host pointer into an argument that fits the routine's declared parameter. Where the type
// is unknown, or is neither a record nor a dynamic array, the routine receives the address as a
// 64-bit integer.
Variant TKrellBaseScripter::PointerArgument(int32_t subId, int32_t index, const void* pointer)
{
    TKrellSymbolTable& symbols = *SymbolTable;
    TKrellClassRec* type = nullptr;
    if (subId > 0 && symbols.GetKind(subId) == KindSUB && index < symbols.GetCount(subId)) {
        // Parameters are numbered from 1 and host arguments from 0, so argument 0 belongs to
        // parameter 1.
        const int32_t param = symbols.GetParamId(subId, index + 1);
        type = ClassList->GetClassById(symbols.GetTypeId(param));
        // A parameter of a host type keeps the type's name.
        if (type == nullptr && symbols.GetTypeNameIndex(param) > 0)
            type = ClassList->FindClass(Names[symbols.GetTypeNameIndex(param)]);
    }
    if (type == nullptr || (type->Kind != ckRecord && type->Kind != ckDynArray))
        return Variant(static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)));
    // A record or dynamic array of the host: the routine works on the caller's memory through a view object.
    TKrellScriptObject* object = CreateInstance(type, {});
    // The view gives up the storage it was created with, because Data is about to point at the
    // caller's memory; ExternalData marks that memory as not the view's own.
    object->FreeInstanceData();
    object->SetInstance(object);
    void* data = const_cast<void*>(pointer);
    // For a dynamic array the host passes the address of its array variable, which itself holds
    // the pointer to the elements, so one step is followed. Records and inline arrays lie at the
    // address itself.
    object->Data = type->Kind == ckDynArray && type->InlineData == 0 ? *static_cast<void**>(data) : data;
    object->ExternalData = 1;
    return ScriptObjectToVariant(object);
}

namespace {

// Tells whether the routine has a call in progress. The call stack is filled from index 1.
bool RoutineActive(const TKrellCode& code, int32_t subId)
{
    for (int32_t i = 1; i <= code.CallStack.TopIndex; ++i)
        if (code.CallStack.Items[static_cast<size_t>(i)] == subId)
            return true;
    return false;
}

} // namespace

bool TKrellBaseScripter::CallRoutine(int32_t subId, const Variant& context, Variant& result, bool keepState,
                                     std::vector<TKrellCallParam>& params)
{
    // Arguments by reference are pushed as the host's own Variants, so the routine's assignments
    // reach the caller. The others are copied into VariantStack cells, which CallPushed removes
    // after the call.
    return CallPushed(subId, context, result, keepState, static_cast<int32_t>(params.size()), [&](int32_t sub) {
        for (size_t i = 0; i < params.size(); ++i) {
            TKrellCallParam& p = params[i];
            if (p.ByRef != nullptr)
                Code.Stack.PushPtr(p.ByRef);
            else if (p.Pointer != nullptr)
                Code.Stack.PushPtr(VariantStack.Push(PointerArgument(sub, static_cast<int32_t>(i), p.Pointer)));
            else
                Code.Stack.PushPtr(VariantStack.Push(p.Value));
        }
    });
}

bool TKrellBaseScripter::CallEventRoutine(int32_t subId, const Variant& context, Variant& result, Variant* params,
                                          const uint8_t* byRef, int32_t count)
{
    // A nonzero byRef entry hands over the event's own parameter, so a handler can change it; the
    // rest are copies.
    return CallPushed(subId, context, result, true, count, [&](int32_t) {
        for (int32_t i = 0; i < count; ++i)
            Code.Stack.PushPtr(byRef[i] != 0 ? &params[i] : VariantStack.Push(params[i]));
    });
}

// The path shared by all host calls. Everything it pushes or replaces (symbol card, argument
// cells, namespace, held error, state) is put back at the end. A script error is recorded and
// shown, and gives false instead of an exception.
template <class PushArguments>
bool TKrellBaseScripter::CallPushed(int32_t subId, const Variant& context, Variant& result, bool keepState,
                                    int32_t count, PushArguments&& push)
{
    const TWorkingScope working(this);
    TKrellSymbolTable& symbols = *SymbolTable;
    // Given a type, it calls the first routine that follows it in the symbol table: for a type at
    // 200 with its first routine at 203, symbol 203 is called.
    if (subId > 0 && symbols.GetKind(subId) == KindTYPE) {
        int32_t id = subId + 1;
        while (id <= symbols.Card && symbols.GetKind(id) != KindSUB)
            ++id;
        subId = id;
    }
    // A call from inside a running script leaves that run as it was.
    const bool nested = Code.RunDepth > 0;
    symbols.PushCard();
    // Self and the arguments take a varying number of cells, so the height is noted here and the
    // stack is cut back to it afterwards.
    const int32_t stackBefore = VariantStack.Count();
    const int32_t selfId = subId > 0 && symbols.GetKind(subId) == KindSUB ? symbols.GetSelfId(subId) : 0;
    // The receiving object lives in a cell that stays in place for the whole call.
    Variant* self = selfId > 0 && context.VType != varEmpty ? VariantStack.Push(context) : nullptr;
    push(subId);

    // An error held from before (a handler that failed at an earlier firing, a run that ended in one) is that
    // call's: this call neither shows it again nor loses its result to it. It stays held when this call makes none.
    // A call made inside a running script shows its own error and leaves that run as it was, which then does not
    // report it a second time.
    Variant heldError = ErrorValue;
    // From here on IsError speaks of this call alone.
    ClearError();
    // Objects that this thread makes beyond this count are temporaries of the call. They are freed
    // only after the result has been read, since the result may come from one of them.
    const int32_t objectsBefore = ScriptObjects->Count();
    Code.NamespaceStack.Push(subId);
    int32_t resultId = 0;
    bool completed = false;
    const bool terminatedBefore = Code.Terminated;
    // Cleared so that the flag, if set after the call, shows that the program was ended inside the
    // routine. A completed call puts the old value back; otherwise it stays as the machine left
    // it.
    Code.Terminated = false;
    if (Code.Breakpoints->Count() > 0 && !BreakpointsOff && RunHook) {
        // The debugger takes the call over; the arguments stay pushed for it.
        SetState(7);
        FirstRun = false;
        // Host events reach no script handler while the debugger holds the call; the machine's end opens them.
        HandlerGateOpen = false;
        RunHook(RunHookData);
    } else {
        SetState(6);
        try {
            resultId = CallSubNested(Code, subId, count, self);
            completed = !Code.Terminated;
        } catch (const Exception& e) {
            RecordError(e.Message(), 0);
        }
        if (IsError())
            FireShowError();
    }
    const bool failed = IsError();
    // A failed call from outside a run keeps its own error for the host to read. In the other
    // cases the error held before returns.
    if (!failed || nested)
        ErrorValue = heldError;
    Code.NamespaceStack.Pop();
    result.Clear();
    // Must come before PopCard, which takes the symbol table back to its size before the call.
    if (resultId != 0 && !failed)
        symbols.GetVariant(resultId, result);
    LastResult = result;
    if (ScriptObjects->Count() != objectsBefore)
        ScriptObjects->FreeThreadTemporaries(objectsBefore, std::this_thread::get_id());

    // A call made inside a running script leaves no object behind in the routine's Self, unless the routine is
    // active in that run and the slot is its own.
    if (nested && selfId > 0 && !RoutineActive(Code, subId))
        symbols.SetVariant(selfId, Variant());
    while (VariantStack.Count() > stackBefore)
        VariantStack.Pop();
    symbols.PopCard();
    if (completed)
        Code.Terminated = terminatedBefore;
    // A nested call returns to the running state 6. With keepState a completed call also gives 6
    // and one that did not complete gives 7. Otherwise failed and completed calls both give 8, and
    // 7 remains for a call that the debugger holds.
    if (nested)
        SetState(6);
    else if (keepState)
        SetState(completed ? 6 : 7);
    else
        SetState(failed || completed ? 8 : 7);
    return !failed;
}

// Appends the expression's code to the program, runs it and takes it off again. True means only
// that no exception was raised: an error recorded by the machine is for the caller to check, as
// the breakpoint condition does.
bool TKrellBaseScripter::Eval(const std::string& text, TKrellParser& parser, Variant& value)
{
    const TWorkingScope working(this);
    value.Clear();
    parser.Init(this);
    ++EvalCount;
    // PC names the instruction before the next one to run, just as PC 0 starts the program at
    // instruction 1. With 500 instructions present the expression starts at 501, so PC is later
    // set to 500.
    const int32_t end = Code.Card;
    Code.SaveState();
    SymbolTable->PushCard();
    bool ok = false;
    try {
        parser.Scanner->SetText(text);
        parser.UseStack.Clear();
        // The expression sees the namespaces open at the place where the code stands; outside any
        // of them it sees the nameless one.
        if (Code.NamespaceStack.Count() == 0)
            parser.UseStack.Push(SymbolTable->NonameNamespaceId);
        for (int32_t i = 1; i <= Code.NamespaceStack.Count(); ++i)
            parser.UseStack.Push(Code.NamespaceStack.GetItem(i));
        const int32_t temp = parser.NewTempVar();
        parser.ReadToken();
        const int32_t e = parser.ParseExpression();
        parser.Gen(OP_ASSIGN, temp, e, temp);
        parser.Gen(OP_HALT, 0, 0, 0);
        Code.PC = end;
        Code.Optimize = false;
        Code.Terminated = false;
        Execute(Code, rmRun, 0);
        // The temporary variable exists only until PopCard below, so its value is copied out
        // first.
        SymbolTable->GetVariant(temp, value);
        ok = true;
    } catch (const Exception&) {
        value.Clear();
    }
    SymbolTable->PopCard();
    Code.RestoreState();
    --EvalCount;
    return ok;
}

int32_t TKrellBaseScripter::FindLine(const std::string& moduleName, int32_t line) const
{
    const int32_t module = Modules.IndexOf(moduleName);
    if (module < 0 || line <= 0)
        return -1;
    for (int32_t pos = 1; pos <= Code.Card; ++pos) {
        const TKrellInstruction& ins = Code.Prog[static_cast<size_t>(pos)];
        if (ins.Op == OP_SEPARATOR && ins.Arg1 == module && ins.Arg2 == line - 1)
            return pos;
    }
    return -1;
}

bool TKrellBaseScripter::AddBreakpoint(const std::string& moduleName, int32_t line, const std::string& condition,
                                       int32_t passCount)
{
    const int32_t position = FindLine(moduleName, line);
    // A line may have a separator and still be no place where the machine can stop; both cases are
    // refused with false.
    if (position < 0 || !Code.IsStopPoint(position))
        return false;
    Code.Breakpoints->AddBreakpoint(position, condition, passCount);
    return true;
}

bool TKrellBaseScripter::RemoveBreakpoint(const std::string& moduleName, int32_t line)
{
    const int32_t position = FindLine(moduleName, line);
    return position >= 0 && Code.Breakpoints->RemoveBreakpoint(position);
}

void TKrellBaseScripter::RemoveAllBreakpoints()
{
    // Each removal shortens the list, so the first entry is taken until none is left.
    while (Code.Breakpoints->Count() > 0)
        Code.Breakpoints->RemoveBreakpoint(Code.Breakpoints->GetBreakpoint(0)->Position);
}

// A host handler replaces the message box text entirely and receives the scripter's owner, not the
// scripter.
void TKrellBaseScripter::FireShowError()
{
    if (OnShowError)
        OnShowError(Owner);
    else
        ShowError();
}

void TKrellBaseScripter::ShowError()
{
    ShowScriptMessage("\"" + Error->Description + "\"\r\nModule: \"" + Error->ModuleName + "\"\r\nLine number: \"" +
                      std::to_string(Error->LineNumber) + "\"\r\nLine: \"" + Error->Line + "\"\r\n");
}

// Does nothing unless the dump switch is on. The file names are fixed, so all scripters write to
// the same ones.
void TKrellBaseScripter::DumpAll()
{
    if (!KrellDumpSwitch)
        return;
    SymbolTable->Dump("SymbolTable.dmp");
    Code.Dump("Code.dmp");
    ClassList->Dump("ClassList.dmp");
    DumpModules("modules.dmp");
    GlobalDefinitionList->Dump("DefinitionList.dmp");
}

void TKrellBaseScripter::DumpModules(const std::string& fileName) const
{
    const std::string stars(38, '*');
    std::string text;
    for (int32_t i = 0; i < Modules.Count(); ++i) {
        const TKrellModule& m = *Modules.GetModule(i);
        text += m.Name + "\r\n";
        for (const auto& [label, value] : {std::pair{"S1", m.S1}, std::pair{"S2", m.S2}, std::pair{"P1", m.P1},
                                           std::pair{"P2", m.P2}, std::pair{"C1", m.C1}, std::pair{"C2", m.C2}})
            text += std::string(label) + " =" + std::to_string(value) + "\r\n";
        text += stars + "\r\n" + m.Text;
        // Ends the last line if the text does not, so the closing row of stars stands on a line of
        // its own.
        if (!m.Text.empty() && m.Text.back() != '\n')
            text += "\r\n";
        text += stars + "\r\n";
    }
    SaveFileSafely(fileName,
                   [&text](TStream& stream) { stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size())); });
}

namespace {

std::mutex& EngineStartLock()
{
    static std::mutex lock;
    return lock;
}

// Read and written only with EngineStartLock held, as the three functions below do.
bool& EngineStarted()
{
    static bool started = false;
    return started;
}

} // namespace

namespace {

// Script routines on host events run as host-initiated calls of the scripter.
void CallHandlerRoutine(TKrellEngineCore& scripter, int32_t subId, const Variant& self, Variant* params,
                        const uint8_t* byRef, int32_t count, Variant& result)
{
    // The downcast is unchecked: an engine core whose events reach script handlers must be a
    // TKrellBaseScripter.
    static_cast<TKrellBaseScripter&>(scripter).CallEventRoutine(subId, self, result, params, byRef, count);
}

} // namespace

// Repeated calls do nothing. The started flag is set last, so a step that raises leaves the engine
// marked as not started and the next call goes through all the steps again.
void InitScriptEngine()
{
    std::lock_guard lock(EngineStartLock());
    if (EngineStarted())
        return;
    InitKrellDllList();
    SetKrellEventRoutineCaller(&CallHandlerRoutine);
    ScripterList();
    InitRunTimeTables();
    InitDefinitionTables();
    RegisterRegExpClass();
    RegisterKrellPascalLibrary();
    KrellDefinitionDumpRequest = DumpWorkingScripter;
    EngineStarted() = true;
}

void DoneScriptEngine()
{
    std::lock_guard lock(EngineStartLock());
    if (!EngineStarted())
        return;
    // Every scripter must be destroyed before this, because the tables freed below are shared by
    // all of them.
    Assert(ScripterList().empty(), "the script engine is shut down while scripters are alive");
    // Cleared before the tables go, so that no failed look-up asks for a dump of them while they
    // are being freed.
    KrellDefinitionDumpRequest = nullptr;
    FreeExternGlobals();
    FreeRunTimeTables();
    ScripterList().clear();
    FreeKrellDllList();
    EngineStarted() = false;
}

bool ScriptEngineStarted()
{
    std::lock_guard lock(EngineStartLock());
    return EngineStarted();
}

// The number holds only for the moment it is read; another thread may add or remove a scripter
// right after.
int32_t KrellScripterCount()
{
    BeginGlobalRead();
    auto n = static_cast<int32_t>(ScripterList().size());
    EndGlobalRead();
    return n;
}

// An index outside the list gives null, which covers a list that shrank since it was counted. The
// lock ends with the call, so the caller has to make sure that the scripter outlives its use.
TKrellBaseScripter* KrellScripterAt(int32_t i)
{
    BeginGlobalRead();
    auto& list = ScripterList();
    TKrellBaseScripter* s = i >= 0 && i < static_cast<int32_t>(list.size()) ? list[i] : nullptr;
    EndGlobalRead();
    return s;
}

} // namespace vx
