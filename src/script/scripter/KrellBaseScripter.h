// The base scripter: the engine core of one scripter with the parsers of its languages, the operations on its
// modules, and the global list of live scripters.
#pragma once

#include "script/core/KrellEngineCore.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TKrellParser;
class TKrellParserList;

// One argument of a host call of a script routine: a value, the caller's own Variant for a by-reference
// parameter (the routine then writes straight into it), or an untyped pointer, passed as its address.
struct TKrellCallParam {
    Variant Value;
    Variant* ByRef = nullptr;
    const void* Pointer = nullptr;
};

// Called instead of running a host call of a script routine while breakpoints are set: a debugger steps the call.
using TKrellRunHook = std::function<void(void* data)>;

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
    // Queues a used unit as the engine core does; a unit found as neither text nor file but as a form unit (base
    // name + ".pas" and base name + ".dfm" both on the paths) is queued as the source its form converts into.
    void AddUsedModule(const std::string& name, const std::string& sourceCode, const std::string& languageName,
                       bool silent) override;

    // Compiles one module with a language's parser: false after an error, which is recorded and shown (unless only
    // the syntax is checked); true also for a name that is no module.
    bool CompileModule(const std::string& name, TKrellParser& parser, bool syntaxCheckOnly);
    // Imports the global definitions into the class list: all of them the first time, later only those added
    // since; published objects, constants and variables seen before are refreshed.
    void ImportGlobals();
    // Brings the imported published objects among the first count global definitions up to date.
    void RefreshImportedGlobals(int32_t count);
    // Imports the scripter-local definitions.
    void ImportLocals();
    // Checks the names the compiler met before their declaration (types, ancestors): each must be a base type or a
    // known class, else "Undeclared identifier %s" is recorded at its instruction and false returned. Then the
    // checks after compiling run (PostCompile).
    bool CheckUndeclared();
    // The checks after compiling, over the whole program: operand and assignment types, members, overloaded calls.
    // The first error is recorded at its instruction and false returned.
    bool PostCompile();
    // Makes the compiled program runnable: value area, frames of the routines, routine values; state 5.
    void Link();
    // Marks the run baseline and fills the entry stack: finalization entries, the main program, the
    // initialization entries, the end marker.
    void PrepareRun();
    // Back to the run baseline after a run.
    void ResetRunData();
    // Drops the program, the symbols past the predefined ones and the class records; the next compile imports the
    // global definitions afresh.
    void ClearProgram();
    // Drops program, symbols, classes and run data: ready to compile (state 1).
    void ResetAll();
    // These resets raise "Cannot reset the scripter while a script runs" while the machine executes this scripter's
    // code (a host routine or event reached from the running script).
    void RefuseResetWhileRunning() const;
    // Runs from the current position; a finished program continues with the entries left on the entry stack.
    void RunFrom(int32_t runMode, int32_t stopAt);
    // Calls a script routine (a class id calls its constructor) from the host, also while a script runs; Context is
    // the receiving object. Answers false when the call ended with an error, which is shown. The temporary objects
    // that the calling thread made during the call are freed afterwards. With keepState the scripter stays
    // running (6), else it ends as a run does (8 at the end of the routine, 7 when it stopped inside); a call made
    // inside a running script leaves that run running.
    bool CallRoutine(int32_t subId, const Variant& context, Variant& result, bool keepState,
                     std::vector<TKrellCallParam>& params);
    // CallRoutine with keepState for a host event's handler: the routine's count arguments are params, bound to
    // their Variants where byRef is set and passed by value otherwise.
    bool CallEventRoutine(int32_t subId, const Variant& context, Variant& result, Variant* params,
                          const uint8_t* byRef, int32_t count);
    // The value of an untyped-pointer argument: for a parameter of a record or dynamic-array type an object over
    // that memory (a dynamic array given by the address of its variable), otherwise the address as a number.
    Variant PointerArgument(int32_t subId, int32_t index, const void* pointer);
    // Evaluates an expression in the scope of the running code (breakpoint conditions); false and Value empty when
    // it does not compile. Errors recorded meanwhile carry no module or line.
    bool Eval(const std::string& text, TKrellParser& parser, Variant& value);
    // The instruction of a module line's marker (line from 1); -1 for an unknown module, line 0 or no marker.
    int32_t FindLine(const std::string& moduleName, int32_t line) const;
    // False when the line has no marker or the machine cannot stop there.
    bool AddBreakpoint(const std::string& moduleName, int32_t line, const std::string& condition, int32_t passCount);
    bool RemoveBreakpoint(const std::string& moduleName, int32_t line);
    void RemoveAllBreakpoints();
    // OnShowError, or the default box when it is unassigned.
    void FireShowError();
    // The default display of the held error.
    void ShowError();
    // The engine's dump files in the current folder, while the dump switch is on.
    void DumpAll() override;
    // Per module its name, its symbol, instruction and class ranges and its text.
    void DumpModules(const std::string& fileName) const;

    // ---- type rules of the base types (classes, VARIANT and unknown types pass)
    bool TypesCompatible(int32_t a, int32_t b) const;
    // The type of a binary operation's result; 0 when the two types do not combine.
    int32_t ResultType(int32_t a, int32_t b) const;
    // Exact or compatible base types; classes only when equal.
    bool TypesMatch(int32_t a, int32_t b) const;
    // The type of a symbol, or of a host definition: a routine's result type, a variable's or constant's type.
    int32_t TypeOfId(int32_t id) const;
    // A base type by name, else a class of that name, else VARIANT.
    int32_t TypeOfName(const std::string& typeName) const;

    std::unique_ptr<TKrellParserList> Parsers;
    // Set once the global definitions were imported, with the number imported so far.
    bool GlobalsImported = false;
    int32_t ImportedGlobalCount = 0;
    // Set by ResetAll and ResetRunData; cleared when the run hook is called.
    bool FirstRun = true;
    bool BreakpointsOff = false;
    TKrellRunHook RunHook;
    void* RunHookData = nullptr;
    // The result of the last CallRoutine.
    Variant LastResult;
    // The automation objects of this scripter's scripts; freed with the run data and with the compiled program.
    TKrellObjectList AutomationObjects;

private:
    // CallRoutine's steps around push(subId), which pushes the count arguments of the routine subId.
    template <class PushArguments>
    bool CallPushed(int32_t subId, const Variant& context, Variant& result, bool keepState, int32_t count,
                    PushArguments&& push);
};

// The engine's shared state, started once before any scripter exists: the DLL list, the scripter list, the run-time
// tables, the global definition list with its built-ins and the Pascal routine library. Both are idempotent;
// DoneScriptEngine frees in the reverse order and expects no scripter to be alive.
void InitScriptEngine();
void DoneScriptEngine();
bool ScriptEngineStarted();

// The live base scripters, under the engine lock.
int32_t KrellScripterCount();
TKrellBaseScripter* KrellScripterAt(int32_t i);

} // namespace vx
