// The edits that the code container makes to its own program: label fix-up and the peephole pass after each
// compiled module, late rebinding of names, the run baseline, and the program listing.
#include "rtl/ClassesStreams.h"
#include "script/core/KrellCode.h"
#include "script/core/KrellCodeStacks.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellSymbolTable.h"

#include <exception>
#include <unordered_map>

namespace vx {

namespace {

// Selects the instructions whose Arg1 FixupLabels must turn from a label id into a position. EXIT
// qualifies only with Arg1 above 0, since 0 there stands for the end of the routine and names no
// label; in the other jumps a 0 is an unplaced label and raises the error.
bool IsJump(const TKrellInstruction& ins)
{
    switch (ins.Op) {
    case OP_GO:
    case OP_GO_FALSE:
    case OP_GO_FALSE_EX:
    case OP_GO_TRUE:
    case OP_GO_TRUE_EX:
    case OP_TRY_ON:
        return true;
    case OP_EXIT:
        return ins.Arg1 > 0;
    default:
        return false;
    }
}

// Operators whose result may go straight into the target of a following assignment.
bool IsFoldableOperator(int32_t op)
{
    // An opcode left out of this list merely keeps its temporary and the assignment after it. One
    // may be added only if its handler delivers its result through Res, because the fold changes
    // nothing but that field.
    switch (op) {
    case OP_PLUS:
    case OP_PLUS_EX:
    case OP_MINUS:
    case OP_MINUS_EX:
    case OP_MULT:
    case OP_MULT_EX:
    case OP_DIVIDE:
    case OP_DIVIDE_EX:
    case OP_INT_DIV:
    case OP_MOD:
    case OP_MOD_EX:
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_LEFT_SHIFT:
    case OP_LEFT_SHIFT_EX:
    case OP_RIGHT_SHIFT:
    case OP_RIGHT_SHIFT_EX:
    case OP_UNSIGNED_RIGHT_SHIFT:
    case OP_UNSIGNED_RIGHT_SHIFT_EX:
    case OP_NOT:
    case OP_UNARY_MINUS:
    case OP_UNARY_MINUS_EX:
    case OP_GT:
    case OP_GT_EX:
    case OP_GE:
    case OP_GE_EX:
    case OP_LT:
    case OP_LT_EX:
    case OP_LE:
    case OP_LE_EX:
    case OP_EQ:
    case OP_EQ_EX:
    case OP_NE:
    case OP_NE_EX:
    case OP_ASSIGN_ADDRESS:
        return true;
    default:
        return false;
    }
}

bool IsCallForm(int32_t op)
{
    return op == OP_CALL || op == OP_CALL_CONSTRUCTOR || op == OP_CALL_FOP;
}

// Yields 0 to 3, as one instruction may name the same id in several operands. OptimizeCode
// compares this with the count for the whole program: when they are equal, no other instruction
// mentions the id.
int32_t OccurrencesIn(const TKrellInstruction& ins, int32_t id)
{
    return (ins.Arg1 == id) + (ins.Arg2 == id) + (ins.Res == id);
}

// How often each id is named by the operands of the program's instructions (SEPARATORs aside), kept up to date
// while the peephole pass edits the program.
class TOperandUses {
public:
    // Counts the whole program even when the pass edits only a range, so that a use in another
    // module also keeps a temporary or a call result alive.
    explicit TOperandUses(const TKrellCode& code)
    {
        for (int32_t i = 1; i <= code.Card; ++i)
            Add(code.Prog[i], 1);
    }

    // Call it with -1 before changing an instruction's operands and with 1 afterwards, or the
    // counts go stale. Operands are counted as bare numbers, so a jump position or argument count
    // equal to an id also counts as a use of it. That can only raise a count, which makes the pass
    // keep something it could have dropped.
    void Add(const TKrellInstruction& ins, int32_t delta)
    {
        // A SEPARATOR's Arg1 and Arg2 are a module and a line number, not ids.
        if (ins.Op == OP_SEPARATOR)
            return;
        counts_[ins.Arg1] += delta;
        counts_[ins.Arg2] += delta;
        counts_[ins.Res] += delta;
    }

    int32_t Count(int32_t id) const
    {
        auto it = counts_.find(id);
        return it != counts_.end() ? it->second : 0;
    }

private:
    std::unordered_map<int32_t, int32_t> counts_;
};

// The first n characters of s, padded on the left (AlignRight) or the right to n characters.
std::string R(const std::string& s, int32_t n)
{
    std::string r;
    AlignRight(s, n, r);
    return r;
}

std::string R(int64_t v, int32_t n)
{
    return R(std::to_string(v), n);
}

std::string L(const std::string& s, int32_t n)
{
    // The cut to n characters comes first, so the padding length below cannot go negative.
    std::string r = s.substr(0, static_cast<size_t>(n));
    r.append(static_cast<size_t>(n) - r.size(), ' ');
    return r;
}

// The source lines of the modules, split once per dump.
class TModuleLines {
public:
    explicit TModuleLines(const TKrellModules& modules) : modules_(modules) {}

    // Splits a module's text on the first request for it and answers later ones from lines_. Lines
    // count from 0; an unknown module, a negative line or one past the end gives an empty string.
    std::string Line(int32_t module, int32_t line)
    {
        const TKrellModule* m = modules_.GetModule(module);
        if (m == nullptr || line < 0)
            return {};
        auto [it, added] = lines_.try_emplace(module);
        if (added) {
            size_t start = 0;
            const std::string& text = m->Text;
            // The test is <= so that the text after the last line break counts as a line even when
            // empty: "a\n" gives "a" and "", and an empty text gives one empty line.
            while (start <= text.size()) {
                size_t end = text.find('\n', start);
                if (end == std::string::npos)
                    end = text.size();
                std::string l = text.substr(start, end - start);
                if (!l.empty() && l.back() == '\r')
                    l.pop_back();
                it->second.push_back(std::move(l));
                start = end + 1;
            }
        }
        return static_cast<size_t>(line) < it->second.size() ? it->second[static_cast<size_t>(line)] : std::string();
    }

private:
    const TKrellModules& modules_;
    std::unordered_map<int32_t, std::vector<std::string>> lines_;
};

} // namespace

// ---- label fix-up -----------------------------------------------------------------------------------------------

void TKrellCode::FixupLabels(int32_t first, int32_t last)
{
    // Run this once per range: afterwards Arg1 holds a position, which a second pass would look up
    // as a label id.
    first = std::max(first, 1);
    last = std::min(last, Card);
    for (int32_t i = first; i <= last; ++i) {
        TKrellInstruction& ins = Prog[i];
        if (!IsJump(ins))
            continue;
        if (ins.Arg1 == 0) {
            Card = i;
            throw TKrellScriptFailure("Label not found");
        }
        Variant label;
        SymbolTable->GetVariant(ins.Arg1, label);
        // A label that holds no position (also one whose value is no position at all) leaves the jump unresolved.
        if (IsEmptyOrNull(label) || label.AsInteger() < 1) {
            Card = i;
            throw TKrellScriptFailure("Label not found");
        }
        int32_t j = label.AsInteger();
        // Of several SEPARATORs in a row the jump takes the last. With markers at 10, 11 and 12
        // and a label at 10, k stops at 13 and j becomes 12; with a single marker at 10, k is 11
        // and j stays 10.
        int32_t k = j;
        while (k <= Card && Prog[k].Op == OP_SEPARATOR)
            ++k;
        if (k - j > 1)
            j = k - 1;
        // NOPs running up to the end of the program leave j at Card + 1, which is why the loop
        // below checks the target against Card before reading it.
        while (j <= Card && Prog[j].Op == OP_NOP)
            ++j;
        ins.Arg1 = j;
        // A label placed just behind its line's marker is moved back onto it, so that the jump
        // passes the marker too: a label at 11 with a SEPARATOR at 10 gives 10.
        if (j <= Card && Prog[j].Op != OP_SEPARATOR && Prog[j - 1].Op == OP_SEPARATOR)
            ins.Arg1 = j - 1;
    }
    // This needs a loop of its own because a jump may lead to a GO further down, whose Arg1 is a
    // label id until the first loop has reached it. A jump to 20, where a GO leads to 40, now goes
    // to 40. Following a single step per jump also keeps GOs that form a circle from looping here.
    for (int32_t i = first; i <= last; ++i) {
        TKrellInstruction& ins = Prog[i];
        if (!IsJump(ins) || ins.Arg1 < 1 || ins.Arg1 > Card)
            continue;
        const TKrellInstruction& target = Prog[ins.Arg1];
        if (target.Op == OP_GO)
            ins.Arg1 = target.Arg1;
    }
}

// ---- peephole pass ----------------------------------------------------------------------------------------------

void TKrellCode::OptimizeCode(int32_t first, int32_t last)
{
    first = std::max(first, 1);
    last = std::min(last, Card);
    TOperandUses uses(*this);
    const TKrellNameList& names = Scripter->Names;
    // The loop stops before last because each step also looks at the following instruction.
    for (int32_t i = first; i < last; ++i) {
        TKrellInstruction& ins = Prog[i];
        TKrellInstruction& next = Prog[i + 1];
        if (ins.Op == OP_EVAL_WITH) {
            // The operands stay in the NOP, so the use counts need no change here.
            if (ins.Res > 0 && ins.Res <= SymbolTable->Card && SymbolTable->IsLocal(ins.Res))
                ins.Op = OP_NOP;
        } else if (ins.Op == OP_CALL) {
            // The result is dropped only if no instruction besides this call names its id. With
            // Res 57 occurring once in the program, both counts are 1 and Res becomes 0, meaning
            // no result.
            if (ins.Res != 0 && uses.Count(ins.Res) == OccurrencesIn(ins, ins.Res)) {
                uses.Add(ins, -1);
                ins.Res = 0;
                uses.Add(ins, 1);
            }
        } else if (next.Op == OP_ASSIGN && next.Arg2 == ins.Res && IsFoldableOperator(ins.Op)) {
            // Only the operator's own temporary is folded away: a variable that it wrote keeps its value.
            const int32_t temp = ins.Res;
            // The range test comes first because it guards the name look-up. For PLUS with Res 90
            // followed by ASSIGN with Arg2 90 and Res 12, temporary 90 must occur exactly twice in
            // the program; then PLUS gets Res 12 and the ASSIGN becomes a NOP. A third occurrence
            // would read a value that is no longer stored, so it prevents the fold.
            const bool ownTemporary = temp > 0 && temp <= SymbolTable->Card &&
                                      names[SymbolTable->GetNameIndex(temp)].starts_with("$$") &&
                                      uses.Count(temp) == OccurrencesIn(ins, temp) + OccurrencesIn(next, temp);
            if (!ownTemporary)
                continue;
            uses.Add(ins, -1);
            uses.Add(next, -1);
            ins.Res = next.Res;
            next.Op = OP_NOP;
            // The operands are cleared so that the NOP no longer counts as a use of the temporary
            // or the target.
            next.Arg1 = 0;
            next.Arg2 = 0;
            next.Res = 0;
            uses.Add(ins, 1);
            uses.Add(next, 1);
        }
    }
}

// ---- late binding and look-up -----------------------------------------------------------------------------------

void TKrellCode::RebindId(int32_t oldId, int32_t newId)
{
    // Only the operand that can hold the late name is replaced, depending on the opcode; other
    // instructions keep oldId. The EVAL WITH that would have resolved the name at run time has
    // nothing left to do and becomes a NOP.
    for (int32_t i = 1; i <= Card; ++i) {
        TKrellInstruction& ins = Prog[i];
        if (ins.Op == OP_CALL || ins.Op == OP_CREATE_REF || ins.Op == OP_BEGIN_WITH) {
            if (ins.Arg1 == oldId)
                ins.Arg1 = newId;
        } else if (ins.Op == OP_EVAL_WITH) {
            if (ins.Res == oldId) {
                ins.Res = 0;
                ins.Op = OP_NOP;
            }
        } else if (ins.Op == OP_ASSIGN) {
            if (ins.Arg2 == oldId)
                ins.Arg2 = newId;
        }
    }
}

int32_t TKrellCode::FindCreateObject(int32_t id) const
{
    for (int32_t i = 1; i <= Card; ++i)
        if (Prog[i].Op == OP_CREATE_OBJECT && Prog[i].Arg1 == id)
            return i;
    return Card;
}

void TKrellCode::RemoveTrailingNops()
{
    // Only Card moves back; the storage of Prog stays as it is. A program of nothing but NOPs ends
    // with Card 0.
    while (Card > 0 && Prog[Card].Op == OP_NOP)
        --Card;
}

// ---- run baseline -----------------------------------------------------------------------------------------------

void TKrellCode::MarkBaseline()
{
    // The baseline must be the first state on StateStack, because ResetRunData restores from the
    // lowest cells.
    SaveState();
}

void TKrellCode::ResetRunData()
{
    // This runs before the state is restored, while Card still covers what the run appended.
    for (int32_t i = 1; i <= Card; ++i) {
        if (Prog[i].Op == OP_CALL_FOP) {
            Prog[i].Op = OP_CALL;
        } else if (Prog[i].Op == OP_EVAL_WITH) {
            // Classes made while running go with the run: what EVAL WITH found in them is looked up again.
            Prog[i].Cache1 = 0;
            Prog[i].Cache2 = 0;
            Prog[i].Cache3 = 0;
        }
    }
    PC = 0;
    TempObjects.clear();
    // Values changed in these slots but not yet written back do not reach the host.
    HostVariableSlots.clear();
    HandedHostResults.clear();
    NamespaceStack.Clear();
    WithStack.Clear();
    // The baseline is the state saved first; states that nested runs left behind when an error ended them lie
    // above it.
    if (StateStack.Count() >= 6) {
        // The baseline fills the six lowest cells. If an error left 18 cells, cutting the stack to
        // 6 makes RestoreState read the baseline instead of a nested run's state. The stack is
        // emptied afterwards, so another reset restores nothing until MarkBaseline is called
        // again.
        StateStack.TopIndex = 6;
        RestoreState();
    }
    StateStack.Clear();
    RefParamStack.Clear();
    PushedOwners.clear();
    AliasCells.clear();
    ParamRecordCopies.clear();
    Stack.Clear();
    Frames.clear();
    // TryStack and DebugInfo are used without a null test, unlike SymbolTable, and must exist
    // before a reset.
    TryStack->Clear();
    DebugInfo->Clear();
    PendingExits.clear();
    if (SymbolTable != nullptr)
        SymbolTable->FixedArea = false;
    RunDepth = 0;
    RunThread = std::thread::id();
    GlobalHalt = false;
}

// ---- listing ----------------------------------------------------------------------------------------------------

void TKrellCode::Dump(const std::string& fileName) const
{
    const TKrellSymbolTable& table = *SymbolTable;
    TModuleLines sources(Scripter->Modules);

    // Both helpers fill a column of 17 characters, blank for 0: a name takes 10, the id 5 and the
    // brackets 2. A constant shows its value instead of its name.
    auto idText = [&](int32_t id) {
        if (id == 0)
            return std::string(17, ' ');
        if (table.GetKind(id) == KindCONST)
            return R(table.ValueToStr(id), 17);
        return R(table.GetName(id), 10) + "[" + R(id, 5) + "]";
    };
    auto positionText = [&](int32_t pos) { return pos == 0 ? std::string(17, ' ') : R(std::to_string(pos) + "^", 17); };

    std::string text;
    std::exception_ptr failure;
    try {
        for (int32_t i = 1; i <= Card; ++i) {
            const TKrellInstruction& ins = Prog[i];
            std::string line;
            if (ins.Op == OP_SEPARATOR) {
                const TKrellModule* module = Scripter->Modules.GetModule(ins.Arg1);
                if (ins.Arg2 == 0 && module != nullptr)
                    text += "     Module " + R(module->Name, 12) + " **********************\n";
                line = R(i, 5) + "   Line " + R(ins.Arg2, 5) + "  " + L(sources.Line(ins.Arg1, ins.Arg2), 40) + " :" +
                       R(ins.Res, 5) + " ";
            } else {
                std::string a1;
                switch (ins.Op) {
                case OP_GO:
                case OP_GO_FALSE:
                case OP_GO_FALSE_EX:
                case OP_GO_FALSE_FOP1:
                case OP_GO_FALSE_FOP2:
                case OP_GO_TRUE:
                case OP_GO_TRUE_EX:
                case OP_GO_TRUE_FOP1:
                case OP_GO_TRUE_FOP2:
                case OP_TRY_ON:
                case OP_EXIT:
                    a1 = positionText(ins.Arg1);
                    break;
                default:
                    a1 = idText(ins.Arg1);
                    break;
                }
                std::string a2;
                // Arg2 is not an id in every opcode: calls and a few others hold a plain number,
                // and SET TYPE an index into the name list.
                if (ins.Arg2 == 0)
                    a2 = std::string(17, ' ');
                else if (IsCallForm(ins.Op) || ins.Op == OP_PUT_PROPERTY || ins.Op == OP_CREATE_ARRAY ||
                         ins.Op == OP_PRINT)
                    a2 = R(ins.Arg2, 17);
                else if (ins.Op == OP_SET_TYPE)
                    a2 = R(Scripter->Names[ins.Arg2], 17);
                else
                    a2 = idText(ins.Arg2);
                const std::string a3 =
                    ins.Res == 0 ? std::string(10, ' ') : R(table.GetName(ins.Res), 10) + "[" + R(ins.Res, 5) + "]";
                std::string x;
                if (IsCallForm(ins.Op) || ins.MemberId > 0)
                    x = " alt = " + std::to_string(ins.MemberId);
                line = R(i, 5) + "   " + R(GetOperatorName(ins.Op), 12) + a1 + " " + a2 + " " + a3 + x + " ";
            }
            if (ins.StopPoint != 0)
                line += "true";
            text += line + "\n";
        }
    } catch (...) {
        // The failing line is lost, since a line joins the text only when complete, but those
        // before it are still saved. If saving fails as well, that error is the one raised.
        failure = std::current_exception();
    }
    text += "N = " + std::to_string(PC) + "\n";
    text += "Card = " + std::to_string(Card) + "\n";
    SaveFileSafely(fileName,
                   [&](TStream& stream) { stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size())); });
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vx
