// Compiles Pascal snippets the way a scripter compiles a module (global definitions imported, parser Init,
// module prologue, first token, statement list) and renders the emitted code as a listing: one line per
// instruction with its position, opcode name, operands (ids by name, constants by value, labels as target
// positions, counts as numbers) and statement flag. The listing shows the code as emitted, before label fix-up
// and the peephole pass.
#pragma once

#include "script/compiler/KrellPascalParser.h"
#include "script/core/KrellEngineCore.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vx::test {

class KrellCompiler {
public:
    KrellCompiler();
    ~KrellCompiler();

    // Runs before the first token is read (options, types of variables the snippet uses).
    std::function<void(TKrellPascalParser&)> Prepare;
    // Compiles the text as a whole module (ParseProgram) in place of a bare statement list.
    bool WholeModule = false;

    // Compiles text as module 0; an error becomes "message @line:column" (line from 1, the last SEPARATOR's
    // line plus 1; the scanner's column). Answers "" when the compile succeeded.
    std::string Compile(const std::string& text);
    // The listing of the instructions after the module prologue.
    std::string Listing() const;
    // One listing line.
    std::string Line(int32_t position) const;
    // Declares a variable of the global namespace as a var section does (a static field of the namespace), so
    // that it resolves at compile time. Call it from Prepare.
    int32_t Declare(const std::string& name, int32_t typeId = 0);
    // Declares a routine of the global namespace with its result, Self and parameter entries.
    int32_t DeclareSub(const std::string& name, int32_t paramCount);
    // Names declared by Compile before the first token, each with its type.
    std::vector<std::pair<std::string, int32_t>> Variables;
    // An operand as the listing shows it.
    std::string Operand(int32_t id) const;

    // Where the snippet's own code begins.
    int32_t FirstPosition = 0;
    std::unique_ptr<TKrellEngineCore> Scripter;
    std::unique_ptr<TKrellPascalParser> Parser;
};

} // namespace vx::test
