// A small p-code assembler for the machine tests: turns a listing written like the "Code.dmp" program dump into
// symbol-table entries and instructions of an engine core.
//
// One statement per line; ";" starts a comment.
//   line N [!]            a SEPARATOR of module 0 (line M:N: of module M) for 0-based line N; "!" sets StopPoint
//   Name: [statement]     a label at the next instruction
//   var a, b              global variables (any other unknown name becomes one on first use)
//   sub F(a, var b, const c, d = 5) [constructor|procedure]
//                         opens a routine whose first instruction is the next one; parameters by value, var,
//                         const, with a default (a number or 'text')
//   local x, y            locals of the open routine
//   end                   closes the routine (its chain of locals is built)
//   OPNAME a1 a2 res [alt=Name] [!]
//                         an instruction named as the dump names it ("GET PARAM COUNT", "CALL"); an operand is
//                         "-" or "0" (none; "-0" is the constant 0), a name (in a routine: its parameters, locals,
//                         result and self first), Label^ or N^ (a position), a number, 'text', true or false (a
//                         constant), #N (the number itself); the count operand of CALL, CALL CONSTRUCTOR and PRINT is a
//                         plain number. alt= sets MemberId; "!" sets StopPoint. A CALL's RefMask marks the arguments
//                         pushed by the PUSH instructions before it that name variables.
// Finish sizes the value area as linking does, gives every routine its first frame, makes every routine value a
// delegate object and appends the final HALT.
// Errors in a listing raise Exception naming the line.
#pragma once

#include "script/core/KrellEngineCore.h"

#include <map>
#include <string>
#include <vector>

namespace vx {

// Enters the engine's own classes (the delegate and the error object) into the global definition list, as the
// definitions' start-up does for a scripter; once per process.
void RegisterEngineClasses();

class TKrellAssembler {
public:
    explicit TKrellAssembler(TKrellEngineCore& core) : core_(core) {}

    // Assembles the listing (may be called more than once before Finish).
    void Assemble(const std::string& listing);
    void Finish();

    // Ids and positions by name.
    int32_t Id(const std::string& name) const;
    int32_t Label(const std::string& name) const;
    // A name of a routine: its parameters, locals, "result" and "self".
    int32_t LocalId(const std::string& routine, const std::string& name) const;

private:
    struct TRoutine {
        int32_t Id = 0;
        std::map<std::string, int32_t> Names;
    };

    void Statement(const std::string& text, int32_t lineNo);
    void OpenRoutine(const std::string& text, int32_t lineNo);
    void DeclareRoutine(const std::string& text);
    int32_t Operand(const std::string& token, bool countSlot, int32_t lineNo);
    int32_t GlobalVar(const std::string& name);
    int32_t Emit(int32_t op, int32_t a1, int32_t a2, int32_t res, bool stop);

    TKrellEngineCore& core_;
    std::map<std::string, int32_t> globals_;
    std::map<std::string, int32_t> labels_;
    std::map<std::string, TRoutine> routines_;
    TRoutine* open_ = nullptr;
    // Routines whose first instruction is the next one emitted.
    std::vector<int32_t> awaitingStart_;
    // Operand fields that name a label not placed yet: position, field (1 Arg1, 2 Arg2, 3 Res), label.
    struct TFixup {
        int32_t Pos;
        int32_t Field;
        std::string Label;
        int32_t LineNo;
    };
    std::vector<TFixup> fixups_;
    // PUSH positions not yet consumed by a CALL.
    std::vector<int32_t> pushes_;
    std::vector<std::string> pendingLabels_;
};

} // namespace vx
