/*
 * Drives the Pascal parser over a snippet and turns the instructions it emits into text that tests
 * can compare. Compile sets up the parser, emits the module prologue, declares the names a test
 * asked for and then parses, turning an exception into a message with its place. FirstPosition,
 * set right after the prologue, is where Listing starts; Listing calls Line for each position, and
 * Line uses KindsOf to decide how each operand is shown. All of them work on the same Scripter,
 * whose code and symbol table stay available after Compile returns, even when it failed.
 */
#include "script/compiler/KrellCompileFixture.h"

#include "rtl/SysUtils.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellSymbolTable.h"

namespace vx::test {

namespace {

// How the listing shows an operand: i an id, n a number, l a label (its target), - nothing.
struct TOperandKinds {
    char Arg1;
    char Arg2;
    char Res;
};

TOperandKinds KindsOf(int32_t op)
{
    switch (op) {
    case OP_SEPARATOR:
        return {'n', 'n', 'i'};
    case OP_GO:
    case OP_TRY_ON:
    case OP_EXIT:
        return {'l', '-', '-'};
    case OP_GO_FALSE:
    case OP_GO_FALSE_EX:
    case OP_GO_TRUE:
    case OP_GO_TRUE_EX:
        return {'l', 'i', '-'};
    case OP_PUSH:
    case OP_CALL:
        return {'i', 'n', 'i'};
    case OP_CREATE_ARRAY:
    case OP_PUT_PROPERTY:
    case OP_CREATE_SHORT_STRING:
        return {'i', 'n', 'i'};
    case OP_CREATE_REF:
    case OP_GET_FIELD:
        return {'i', 'n', 'i'};
    case OP_PRINT_HTML:
        return {'i', '-', 'n'};
    case OP_DESTROY_INTF:
        return {'i', '-', 'n'};
    case OP_NOP:
    case OP_SKIP:
    case OP_HALT:
    case OP_HALT_GLOBAL:
    case OP_HALT_OR_NOP:
    case OP_EXIT0:
    case OP_FINALLY:
    case OP_TRY_OFF:
    case OP_EXIT_ON_ERROR:
    case OP_SET_LABEL:
    case OP_END_WITH:
    case OP_DESTROY_TEMP_OBJECTS:
    case OP_UPCASE_ON:
    case OP_UPCASE_OFF:
        return {'-', '-', '-'};
    // Any opcode without a case is shown with three ids. One that carries a number or a label
    // needs its own case, or Operand would look that value up in the symbol table as if it were an
    // id.
    default:
        return {'i', 'i', 'i'};
    }
}

} // namespace

KrellCompiler::KrellCompiler()
    : Scripter(std::make_unique<TKrellEngineCore>()), Parser(std::make_unique<TKrellPascalParser>())
{
    Parser->LanguageName = "KrellPascal";
    Parser->FileExt = ".pp";
    // The import covers the definitions registered up to this moment, so a test must register its
    // own before it creates the compiler.
    Scripter->ClassList->ImportDefinitions(*GlobalDefinitionList, GlobalDefinitionList->Count());
}

KrellCompiler::~KrellCompiler() = default;

std::string KrellCompiler::Compile(const std::string& text)
{
    TKrellPascalParser& p = *Parser;
    TKrellEngineCore& s = *Scripter;
    try {
        p.Init(&s);
        p.ModuleIndex = 0;
        p.Scanner->SetText(text);
        p.Gen(OP_BEGIN_WITH, s.SymbolTable->NonameNamespaceId, 0, 0);
        // The language's namespace is optional: the class is asked for first, as the next line
        // uses the found record without checking it.
        if (s.ClassList->HasClass(p.LanguageName + "Namespace")) {
            const int32_t ns = s.ClassList->FindClass(p.LanguageName + "Namespace")->ClassId;
            p.Gen(OP_USE_NAMESPACE, ns, 0, 0);
            p.Gen(OP_USE_LANG, ns, 0, 0);
        }
        p.Gen(OP_SEPARATOR, p.ModuleIndex, 0, p.CurrentLevel());
        // Taken after the prologue's SEPARATOR, so the prologue stays out of the listing while
        // anything Prepare emits would be in it.
        FirstPosition = s.Code.Card + 1;
        for (const auto& [name, type] : Variables)
            Declare(name, type);
        if (Prepare)
            Prepare(p);
        p.ReadToken();
        if (WholeModule)
            p.ParseProgram();
        else
            p.ParseStatementList();
    } catch (const Exception& e) {
        int32_t line = 0;
        for (int32_t pos = s.Code.Card; pos >= 1; --pos) {
            if (s.Code.At(pos).Op == OP_SEPARATOR) {
                line = s.Code.At(pos).Arg2;
                break;
            }
        }
        return e.Message() + " @" + std::to_string(line + 1) + ":" + std::to_string(p.Scanner->Column);
    }
    return "";
}

int32_t KrellCompiler::Declare(const std::string& name, int32_t typeId)
{
    TKrellSymbolTable& t = *Scripter->SymbolTable;
    const int32_t id = t.AppendVar(Unassigned, true);
    t.SetName(id, name);
    t.SetLevel(id, t.NonameNamespaceId);
    t.SetModule(id, 0);
    t.SetTypeId(id, typeId);
    // The static field in the first class record is what makes the name resolve at compile time;
    // the symbol entry alone would not be a member of the namespace.
    Scripter->ClassList->GetRecord(0)->AddField(id, mfStatic);
    return id;
}

int32_t KrellCompiler::DeclareSub(const std::string& name, int32_t paramCount)
{
    TKrellSymbolTable& t = *Scripter->SymbolTable;
    const int32_t sub = t.AppendVar(Unassigned, true);
    t.SetName(sub, name);
    t.SetKind(sub, KindSUB);
    t.SetLevel(sub, t.NonameNamespaceId);
    t.SetCount(sub, paramCount);
    // The entries must follow the routine's own symbol directly and in this order: result, Self,
    // then the parameters. With paramCount 2, four entries are made, the first two nameless and
    // the others P1 and P2.
    for (int32_t i = 0; i < paramCount + 2; ++i) {
        const int32_t entry = t.AppendVar(Unassigned, true);
        t.SetLevel(entry, sub);
        if (i >= 2)
            t.SetName(entry, "P" + std::to_string(i - 1));
    }
    return sub;
}

std::string KrellCompiler::Operand(int32_t id) const
{
    const TKrellSymbolTable& t = *Scripter->SymbolTable;
    if (id < 0)
        return t.GetName(id);
    if (id == 0)
        return "0";
    if (t.GetKind(id) == KindCONST) {
        Variant v;
        t.GetVariant(id, v);
        // Tested by name before the value is looked at, so that nil is shown as a word and not as
        // the text of its variant.
        if (t.GetName(id) == "nil")
            return "nil";
        if (v.VType == varString)
            return "'" + VarToStr(v) + "'";
        return VarToStr(v);
    }
    const std::string name = t.GetName(id);
    return name.empty() ? "#" + std::to_string(id) : name;
}

std::string KrellCompiler::Line(int32_t position) const
{
    const TKrellInstruction& ins = Scripter->Code.At(position);
    const TOperandKinds kinds = KindsOf(ins.Op);
    auto show = [this](char kind, int32_t value) -> std::string {
        switch (kind) {
        case 'n':
            return std::to_string(value);
        case 'l': {
            // Values of zero or below are no symbol ids, so they are printed as they are. A label
            // whose symbol is still empty has no position yet and shows as "@?".
            if (value <= 0)
                return std::to_string(value);
            Variant target;
            Scripter->SymbolTable->GetVariant(value, target);
            return target.VType == varEmpty ? "@?" : "@" + VarToStr(target);
        }
        case 'i':
            return Operand(value);
        default:
            return "";
        }
    };
    // Opcodes are negative numbers, so the sign is turned to index the table of names.
    std::string line = std::to_string(position) + " " + std::string(KrellOpcodeNames[static_cast<size_t>(-ins.Op)]);
    std::string operands;
    for (auto [kind, value] : {std::pair{kinds.Arg1, ins.Arg1}, {kinds.Arg2, ins.Arg2}, {kinds.Res, ins.Res}}) {
        if (kind == '-')
            continue;
        operands += (operands.empty() ? " " : ", ") + show(kind, value);
    }
    line += operands;
    if (ins.Op == OP_CALL && ins.RefMask != 0)
        line += " mask=" + std::to_string(ins.RefMask);
    if (ins.StopPoint != 0)
        line += " *";
    return line;
}

std::string KrellCompiler::Listing() const
{
    std::string out;
    for (int32_t pos = FirstPosition; pos <= Scripter->Code.Card; ++pos)
        out += Line(pos) + "\n";
    return out;
}

} // namespace vx::test
