// The fast operations: the rewriter that turns a general instruction into a typed fast form after its first
// execution, and the fast handlers. A fast handler reads its operands' current slots from the rows of Arg1, Arg2
// and Res, checks the type codes it relies on and otherwise hands the execution back to the general handler.
#include "rtl/SysUtils.h"
#include "script/core/KrellCodeStacks.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellScriptValues.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellExecution.h"
#include "script/machine/KrellHandlers.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace vx {

namespace {

// Specialises script instructions in place by the operand types met at run time, and takes the
// change back when the types no longer match. TryFastOp samples the operands of the instruction at
// PC and overwrites its Op alone; OrigOp keeps the general operation, which is what makes the
// change reversible. The fast handlers share one order: test the types, compute into a temporary,
// then write the result slot and step PC. A failed test therefore leaves operands and PC
// untouched, so RunGeneralHandler can restore Op and execute the same instruction from the start.
// GenericOperandsFit serves both the rewriter and the generic handlers, so both sides apply the
// same conditions.
constexpr int32_t MinInt = std::numeric_limits<int32_t>::min();
constexpr int32_t MaxInt = std::numeric_limits<int32_t>::max();

// The current slot of a cached id, at the end of its chain of references.
inline Variant* Slot(TKrellCode& code, int32_t id)
{
    // The address is looked up and the references are followed on every execution, so nothing
    // about a slot is remembered between two runs of an instruction.
    return DerefVariant(code.SymbolTable->Rec(id).Addr);
}

// A scalar result as its type code and its 8 data bytes, stored over the result slot in one write.
struct TScalar {
    // A default TScalar is only a blank for a compute function to fill; when compute answers false
    // it is dropped and never stored.
    TVarType Type = varEmpty;
    uint64_t Raw = 0;
};

inline TScalar IntegerValue(int32_t x)
{
    // The cast to uint32_t stops sign extension into the upper half: -1 becomes Raw
    // 0x00000000FFFFFFFF, so the four bytes above the Integer are zero.
    return {varInteger, static_cast<uint32_t>(x)};
}

inline TScalar BooleanValue(bool b)
{
    return {varBoolean, b ? 0xFFFFu : 0u}; // the 16-bit -1 of true
}

inline TScalar DoubleValue(double d)
{
    // The bits are copied unchanged, so the sign of a zero and the payload of a NaN survive the
    // trip through Raw.
    return {varDouble, std::bit_cast<uint64_t>(d)};
}

// Finishes an instruction with a scalar result. The value arrives as a finished copy, so the
// result slot may also be an operand: in x = x + y the old x has been read before Clear wipes it.
inline void Store(TKrellCode& code, const TKrellInstruction& ins, TScalar value)
{
    Variant* r = Slot(code, ins.Res);
    // Must come before the two raw writes: they replace the type code and data directly, and a
    // string held by the slot would otherwise lose its only pointer without being released.
    r->Clear();
    r->VType = value.Type;
    r->VRaw = value.Raw;
    ++code.PC;
}

// The same finish for a result that is a whole Variant, such as a concatenated text; the move
// assignment deals with the old content of the slot. Overload resolution picks between the two
// forms by what the compute function returns.
inline void Store(TKrellCode& code, const TKrellInstruction& ins, Variant&& value)
{
    *Slot(code, ins.Res) = std::move(value);
    ++code.PC;
}

bool IsScriptNaN(double d)
{
    // KrellNaN is matched by value, while isnan catches the IEEE NaNs, which compare unequal even
    // to themselves and so would slip past the first test.
    return d == KrellNaN || std::isnan(d);
}

bool IsNumberCode(TVarType t)
{
    return t == varInteger || t == varDouble;
}

bool IsJavaScriptComparison(int32_t op)
{
    return op == OP_LT_EX || op == OP_GT_EX || op == OP_LE_EX || op == OP_GE_EX || op == OP_EQ_EX || op == OP_NE_EX ||
           op == OP_ID_EX || op == OP_NOT_ID_EX;
}

// Whether the plain Variant operation of a generic fast form gives what the instruction's own handler gives for
// these operands. Objects and references never take part. The plain equalities compare empty and null apart
// from everything else; the JavaScript forms agree with the Variant rules on Integers and Doubles only, and not
// on a NaN, a zero divisor or (strict equality) different types.
bool GenericOperandsFit(int32_t origOp, const Variant& a, const Variant& b)
{
    if (a.VType == varMachineObject || a.VType == varMachineRef || b.VType == varMachineObject ||
        b.VType == varMachineRef)
        return false;
    // Works on the instruction's original operation, not on its fast opcode. An operation that is
    // not listed here, the JavaScript forms among them, drops through to the number rules below.
    switch (origOp) {
    case OP_PLUS:
    case OP_MINUS:
    case OP_MULT:
    case OP_DIVIDE:
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE:
        return true;
    case OP_EQ:
    case OP_NE:
    case OP_ID:
    case OP_NOT_ID:
        return !IsEmptyOrNull(a) && !IsEmptyOrNull(b);
    default:
        break;
    }
    // From here on both operands are Integer or Double, which is what lets the tests below read
    // VInteger or VDouble after looking at one type code.
    if (!IsNumberCode(a.VType) || !IsNumberCode(b.VType))
        return false;
    // Strict equality tells the Integer 1 from the Double 1.0, while a Variant comparison looks at
    // the values, so mixed types are left to the general handler.
    if ((origOp == OP_ID_EX || origOp == OP_NOT_ID_EX) && a.VType != b.VType)
        return false;
    if (origOp == OP_DIVIDE_EX && (b.VType == varInteger ? b.VInteger == 0 : b.VDouble == 0))
        return false;
    if (IsJavaScriptComparison(origOp) &&
        ((a.VType == varDouble && IsScriptNaN(a.VDouble)) || (b.VType == varDouble && IsScriptNaN(b.VDouble))))
        return false;
    return true;
}

// ---- the rewriter -------------------------------------------------------------------------------------------

// An operand that a fast form may read or write: a script entry with a slot of its own whose value the fast
// form reads as it stands (no member reference, no host value).
bool IsMemberOrHostKind(int32_t kind)
{
    switch (kind) {
    case KindREF:
    case KindHVAR:
    case KindHCONST:
    case KindHOBJECT:
    case KindHINTF:
        return true;
    default:
        return false;
    }
}

bool IsFastOperand(const TKrellSymbolTable& st, int32_t id)
{
    // Ids of zero or less name no entry and must be refused before Rec is asked for one.
    if (id <= 0)
        return false;
    const TKrellSymbolRec& r = st.Rec(id);
    // Entries without a value of their own all point at the one address that KrellUndefinedValue
    // returns, so comparing addresses is enough to refuse them; a store through such an entry
    // would reach a shared value.
    return !IsMemberOrHostKind(r.Knd) && r.Addr != nullptr && r.Addr != KrellUndefinedValue();
}

bool InFastTypeSet(const TKrellSymbolTable& st, int32_t id)
{
    const int32_t type = st.GetTypeId(id);
    // SimpleTypes is a bit mask indexed by type id: type 3 is tested with bit 3, the value 8. The
    // range test has to come first, because shifting a 32-bit value by 32 or more is undefined.
    return type >= 0 && type < 32 && ((SimpleTypes >> type) & 1u) != 0;
}

// The fast form of a two-operand instruction, or 0 when it stays.
int32_t BinaryFastOp(const TKrellSymbolTable& st, const TKrellInstruction& ins, int32_t op, bool javaScript, bool form2,
                     const Variant& a, const Variant& b)
{
    // Every fast operation has two opcodes, and form2 alone decides between them; the choice of
    // operation is the same for both.
    auto pick = [form2](int32_t one, int32_t two) { return form2 ? two : one; };
    // Operators without a generic form answer 0 here, so for example OP_MOD on an Integer and a
    // Double stays with the general handler.
    auto generic = [&]() -> int32_t {
        switch (op) {
        case OP_PLUS:
            return pick(OP_PLUS_FOP1, OP_PLUS_FOP2);
        case OP_MINUS:
            return pick(OP_MINUS_FOP1, OP_MINUS_FOP2);
        case OP_MULT:
            return pick(OP_MULT_FOP1, OP_MULT_FOP2);
        case OP_DIVIDE:
            return pick(OP_DIVIDE_FOP1, OP_DIVIDE_FOP2);
        case OP_LT:
            return pick(OP_LT_FOP1, OP_LT_FOP2);
        case OP_LE:
            return pick(OP_LE_FOP1, OP_LE_FOP2);
        case OP_GT:
            return pick(OP_GT_FOP1, OP_GT_FOP2);
        case OP_GE:
            return pick(OP_GE_FOP1, OP_GE_FOP2);
        case OP_EQ:
            return pick(OP_EQ_FOP1, OP_EQ_FOP2);
        case OP_NE:
            return pick(OP_NE_FOP1, OP_NE_FOP2);
        default:
            return 0;
        }
    };
    // Differing types can only use a generic form, for example an Integer plus a Double becomes
    // OP_PLUS_FOP1. JavaScript instructions are excluded, as are objects and references.
    if (a.VType != b.VType) {
        if (a.VType == varMachineObject || a.VType == varMachineRef || b.VType == varMachineObject ||
            b.VType == varMachineRef || javaScript)
            return 0;
        return generic();
    }
    // Two texts: their sum is the concatenation whatever the operands were declared as (a routine's result, a
    // temporary), and the fast form checks both are texts on every execution.
    if (a.VType == varString && op == OP_PLUS && ins.Res == ins.Arg1 && InFastTypeSet(st, ins.Res))
        return pick(OP_PLUS_STR_FOP1, OP_PLUS_STR_FOP2);
    // The declared types count as well as the current values: an operand declared outside the
    // simple types may change its type from one execution to the next, and the instruction would
    // keep falling back.
    if (!InFastTypeSet(st, ins.Arg1) || !InFastTypeSet(st, ins.Arg2))
        return 0;
    switch (a.VType) {
    case varInteger:
        // These operators have a typed form for both values of form2, so they are settled before
        // the split below.
        switch (op) {
        case OP_MOD:
            return pick(OP_MOD_FOP1, OP_MOD_FOP2);
        case OP_AND:
            return pick(OP_AND_BITWISE_FOP1, OP_AND_BITWISE_FOP2);
        case OP_OR:
            return pick(OP_OR_BITWISE_FOP1, OP_OR_BITWISE_FOP2);
        case OP_XOR:
            return pick(OP_XOR_BITWISE_FOP1, OP_XOR_BITWISE_FOP2);
        case OP_LEFT_SHIFT:
            return pick(OP_SHL_FOP1, OP_SHL_FOP2);
        case OP_RIGHT_SHIFT:
            return pick(OP_SHR_FOP1, OP_SHR_FOP2);
        case OP_UNSIGNED_RIGHT_SHIFT:
            return pick(OP_USHR_FOP1, OP_USHR_FOP2);
        default:
            break;
        }
        // In the second form, Integer arithmetic and comparisons use the generic opcodes: OP_LT
        // gives OP_LT_FOP2, not an Integer-only code. GenericArithmetic has its own shortcut for
        // two Integers, so sums, differences and products still avoid the Variant operators.
        if (form2)
            return generic();
        switch (op) {
        case OP_PLUS: {
            const TKrellSymbolRec& one = st.Rec(ins.Arg2);
            // OperIncFop never looks at Arg2, so the 1 has to be a constant that cannot change
            // later. i = i + 1 becomes OP_INC_FOP1, while i = i + 2, or adding a variable that
            // merely holds 1 now, becomes OP_PLUS_INT_FOP1.
            if (ins.Arg1 == ins.Res && one.Knd == KindCONST && one.Addr->VType == varInteger && one.Addr->VInteger == 1)
                return OP_INC_FOP1;
            return OP_PLUS_INT_FOP1;
        }
        case OP_MINUS:
            return OP_MINUS_INT_FOP1;
        case OP_MULT:
            return OP_MULT_INT_FOP1;
        case OP_LT:
            return OP_LT_INT_FOP1;
        case OP_LE:
            return OP_LE_INT_FOP1;
        case OP_GT:
            return OP_GT_INT_FOP1;
        case OP_GE:
            return OP_GE_INT_FOP1;
        case OP_EQ:
            return OP_EQ_INT_FOP1;
        case OP_NE:
            return OP_NE_INT_FOP1;
        default:
            return 0; // "/" of two Integers is a real division
        }
    case varDouble:
        if (form2)
            return generic();
        switch (op) {
        case OP_PLUS:
            return OP_PLUS_DBL_FOP1;
        case OP_MINUS:
            return OP_MINUS_DBL_FOP1;
        case OP_MULT:
            return OP_MULT_DBL_FOP1;
        case OP_DIVIDE:
            return OP_DIV_DBL_FOP1;
        case OP_LT:
            return OP_LT_DBL_FOP1;
        case OP_LE:
            return OP_LE_DBL_FOP1;
        case OP_GT:
            return OP_GT_DBL_FOP1;
        case OP_GE:
            return OP_GE_DBL_FOP1;
        case OP_EQ:
            return OP_EQ_DBL_FOP1;
        case OP_NE:
            return OP_NE_DBL_FOP1;
        default:
            return 0;
        }
    case varBoolean:
        // Only the logical operators have Boolean forms; comparing two Booleans stays with the
        // general handler.
        switch (op) {
        case OP_AND:
            return pick(OP_AND_LOGICAL_FOP1, OP_AND_LOGICAL_FOP2);
        case OP_OR:
            return pick(OP_OR_LOGICAL_FOP1, OP_OR_LOGICAL_FOP2);
        case OP_XOR:
            return pick(OP_XOR_LOGICAL_FOP1, OP_XOR_LOGICAL_FOP2);
        default:
            return 0;
        }
    case varString:
        // Reached for a text sum that does not write back to its left operand, such as c = a + b,
        // once both declared types have passed the test above.
        return op == OP_PLUS ? pick(OP_PLUS_STR_FOP1, OP_PLUS_STR_FOP2) : 0;
    default:
        return 0;
    }
}

bool IsGenericFastOp(int32_t op)
{
    // Opcodes are negative and run downwards, so the "first" code is the largest. The test holds
    // only while the generic forms stay one unbroken block from OP_PLUS_FOP1 down to OP_NE_FOP2; a
    // code inserted among them would count as generic.
    return op <= OP_PLUS_FOP1 && op >= OP_NE_FOP2;
}

// Whether a fast form stores only values of the type that its result is declared with, as the general handlers
// store into a variable declared Integer or Double: a Double form never stores into an Integer, an Integer form
// never into a Double (the generic arithmetic forms check at each execution).
bool KeepsDeclaredType(const TKrellSymbolTable& st, int32_t res, int32_t fast)
{
    const int32_t declared = st.GetTypeId(res);
    // OP_DIVIDE_FOP1 and OP_DIVIDE_FOP2 are refused here although they are generic forms, because
    // OperDivideFop goes through GenericOperation, which does not look at the declared type as
    // GenericArithmetic does.
    if (declared == typeINTEGER)
        return !(fast == OP_PLUS_DBL_FOP1 || fast == OP_PLUS_DBL_FOP2 || fast == OP_MINUS_DBL_FOP1 ||
                 fast == OP_MINUS_DBL_FOP2 || fast == OP_MULT_DBL_FOP1 || fast == OP_MULT_DBL_FOP2 ||
                 fast == OP_DIV_DBL_FOP1 || fast == OP_DIV_DBL_FOP2 || fast == OP_NEG_DBL_FOP1 ||
                 fast == OP_NEG_DBL_FOP2 || fast == OP_DIVIDE_FOP1 || fast == OP_DIVIDE_FOP2);
    // The range comparisons depend on the opcode numbering: each pair names the highest and the
    // lowest code of a block, so reordering the opcodes changes what is refused.
    if (declared == typeDOUBLE)
        return !((fast <= OP_INC_FOP1 && fast >= OP_PLUS_INT_FOP2) || fast == OP_MINUS_INT_FOP1 ||
                 fast == OP_MINUS_INT_FOP2 || fast == OP_MULT_INT_FOP1 || fast == OP_MULT_INT_FOP2 ||
                 fast == OP_DIV_INT_FOP1 || fast == OP_DIV_INT_FOP2 || fast == OP_MOD_FOP1 || fast == OP_MOD_FOP2 ||
                 fast == OP_NEG_INT_FOP1 || fast == OP_NEG_INT_FOP2 || (fast <= OP_AND_BITWISE_FOP1 && fast >= OP_XOR_BITWISE_FOP2) ||
                 fast == OP_NOT_BITWISE_FOP1 || fast == OP_NOT_BITWISE_FOP2 || (fast <= OP_SHL_FOP1 && fast >= OP_USHR_FOP2));
    return true;
}

} // namespace

// Tries to replace the Op of the instruction at PC, so it has to be called while PC still points
// there. The order is: cheap refusals, then assignment, jumps, one-operand and two-operand
// operators, and last the declared type of the result. Every refusal simply returns and leaves the
// instruction general. What it sees in the operands is only a sample of the present moment; the
// handlers test the types again on each execution.
void TryFastOp(TKrellCode& code, int32_t op, bool javaScript)
{
    // A member of an object or a host value as the result (as the condition of a jump) is never a fast operand: the
    // most frequent reason to leave the instruction as it is, checked first.
    {
        const TKrellInstruction& ins = code.Prog[code.PC];
        // A jump has no result: its condition is in Arg2 and its target in Arg1.
        const int32_t first = op == OP_GO_FALSE || op == OP_GO_TRUE ? ins.Arg2 : ins.Res;
        const TKrellSymbolTable& st = *code.SymbolTable;
        // This runs ahead of the tests for negative arguments below, so it needs bounds of its own
        // before calling Rec.
        if (first > 0 && first < st.RecordCapacity() && IsMemberOrHostKind(st.Rec(first).Knd))
            return;
    }
    if (!code.Optimize || op == OP_INT_DIV)
        return;
    if (code.PC > 1 && code.Prog[code.PC - 1].Op == OP_GET_ITEM)
        return;
    TKrellInstruction& ins = code.Prog[code.PC];
    if (ins.Arg1 < 0 || ins.Arg2 < 0 || ins.Res < 0)
        return;
    const TKrellSymbolTable& st = *code.SymbolTable;
    // With more than one entry on the call stack the second form of each opcode is chosen.
    const bool form2 = code.CallStack.Count() > 1;
    int32_t fast = 0;

    // Here the caller passes the fast opcode itself as the request. Arg2 is the source, Res the
    // target, and Arg1 only supplies the declared type. Op is set directly, without
    // KeepsDeclaredType, so the conversions have to be ruled out in this branch.
    if (op == OP_ASSIGN_FOP) {
        if (!IsFastOperand(st, ins.Res) || !IsFastOperand(st, ins.Arg2))
            return;
        const TVarType source = st.Rec(ins.Arg2).Addr->VType;
        const Variant& target = *st.Rec(ins.Res).Addr;
        if (!IsPlainScalar(target.VType))
            return;
        // A value that the assignment converts for the declared type (a real into an Integer, an Integer into a
        // Double) keeps the general form.
        const int32_t declared = st.GetTypeId(ins.Arg1);
        if ((source == varInteger && declared != typeDOUBLE) || source == varBoolean ||
            (source == varDouble && declared != typeINTEGER)) {
            ins.Op = OP_ASSIGN_FOP;
        }
        return;
    }
    if (op == OP_GO_FALSE || op == OP_GO_TRUE) {
        // Only a variable that holds a Boolean at this moment qualifies; a constant or a condition
        // of another type keeps the general jump.
        if (!IsFastOperand(st, ins.Arg2) || st.GetKind(ins.Arg2) != KindVAR ||
            DerefVariant(st.Rec(ins.Arg2).Addr)->VType != varBoolean)
            return;
        ins.Op = op == OP_GO_FALSE ? (form2 ? OP_GO_FALSE_FOP2 : OP_GO_FALSE_FOP1)
                                   : (form2 ? OP_GO_TRUE_FOP2 : OP_GO_TRUE_FOP1);
        return;
    }
    if (!IsFastOperand(st, ins.Res) || !IsFastOperand(st, ins.Arg1))
        return;
    const Variant& a = *DerefVariant(st.Rec(ins.Arg1).Addr);
    if (op == OP_NOT || op == OP_UNARY_MINUS) {
        if (st.GetKind(ins.Arg1) != KindVAR)
            return;
        // Each operator is matched to the types it has a form for: a Boolean under unary minus or
        // a Double under OP_NOT leaves fast at 0, and the instruction stays as it is.
        if (a.VType == varInteger)
            fast = op == OP_NOT ? (form2 ? OP_NOT_BITWISE_FOP2 : OP_NOT_BITWISE_FOP1)
                                : (form2 ? OP_NEG_INT_FOP2 : OP_NEG_INT_FOP1);
        else if (a.VType == varBoolean && op == OP_NOT)
            fast = form2 ? OP_NOT_LOGICAL_FOP2 : OP_NOT_LOGICAL_FOP1;
        else if (a.VType == varDouble && op == OP_UNARY_MINUS)
            fast = form2 ? OP_NEG_DBL_FOP2 : OP_NEG_DBL_FOP1;
    } else {
        if (!IsFastOperand(st, ins.Arg2))
            return;
        const Variant& b = *DerefVariant(st.Rec(ins.Arg2).Addr);
        fast = BinaryFastOp(st, ins, op, javaScript, form2, a, b);
        // A generic form that would hand every execution back to the general handler is not worth making.
        if (fast != 0 && IsGenericFastOp(fast) && !GenericOperandsFit(ins.OrigOp, a, b))
            fast = 0;
    }
    // Checked after the choice because it depends on the opcode: a Double sum is fine for a
    // variable declared Double but not for one declared Integer.
    if (fast == 0 || !KeepsDeclaredType(st, ins.Res, fast))
        return;
    ins.Op = fast;
    // A counter's step: the loop around it is noted once.
    if (ins.Res == ins.Arg1 && ins.Cache1 == 0 &&
        (fast == OP_INC_FOP1 || fast == OP_INC_FOP2 || fast == OP_PLUS_INT_FOP1 || fast == OP_PLUS_INT_FOP2 ||
         fast == OP_PLUS_FOP1 || fast == OP_PLUS_FOP2 || fast == OP_MINUS_INT_FOP1 || fast == OP_MINUS_INT_FOP2 ||
         fast == OP_MINUS_FOP1 || fast == OP_MINUS_FOP2))
        NoteLoopStep(code);
}

namespace {

// The general operation of a fast opcode.
int32_t GeneralOpOf(int32_t fast)
{
    // Built once, on the first call. Opcodes are zero or negative, so the negated code is the
    // index, and an entry left at 0 means that the code has no separate general operation.
    static const std::array<int32_t, KrellOpcodeCount> table = [] {
        std::array<int32_t, KrellOpcodeCount> t{};
        auto set = [&t](std::initializer_list<int32_t> ops, int32_t general) {
            for (int32_t op : ops)
                t[static_cast<size_t>(-op)] = general;
        };
        set({OP_INC_FOP1, OP_INC_FOP2, OP_PLUS_INT_FOP1, OP_PLUS_INT_FOP2, OP_PLUS_DBL_FOP1, OP_PLUS_DBL_FOP2,
             OP_PLUS_STR_FOP1, OP_PLUS_STR_FOP2, OP_PLUS_FOP1, OP_PLUS_FOP2},
            OP_PLUS);
        set({OP_MINUS_INT_FOP1, OP_MINUS_INT_FOP2, OP_MINUS_DBL_FOP1, OP_MINUS_DBL_FOP2, OP_MINUS_FOP1, OP_MINUS_FOP2},
            OP_MINUS);
        set({OP_MULT_INT_FOP1, OP_MULT_INT_FOP2, OP_MULT_DBL_FOP1, OP_MULT_DBL_FOP2, OP_MULT_FOP1, OP_MULT_FOP2},
            OP_MULT);
        set({OP_DIV_INT_FOP1, OP_DIV_INT_FOP2, OP_DIV_DBL_FOP1, OP_DIV_DBL_FOP2, OP_DIVIDE_FOP1, OP_DIVIDE_FOP2},
            OP_DIVIDE);
        set({OP_MOD_FOP1, OP_MOD_FOP2}, OP_MOD);
        set({OP_LT_INT_FOP1, OP_LT_INT_FOP2, OP_LT_DBL_FOP1, OP_LT_DBL_FOP2, OP_LT_FOP1, OP_LT_FOP2}, OP_LT);
        set({OP_LE_INT_FOP1, OP_LE_INT_FOP2, OP_LE_DBL_FOP1, OP_LE_DBL_FOP2, OP_LE_FOP1, OP_LE_FOP2}, OP_LE);
        set({OP_GT_INT_FOP1, OP_GT_INT_FOP2, OP_GT_DBL_FOP1, OP_GT_DBL_FOP2, OP_GT_FOP1, OP_GT_FOP2}, OP_GT);
        set({OP_GE_INT_FOP1, OP_GE_INT_FOP2, OP_GE_DBL_FOP1, OP_GE_DBL_FOP2, OP_GE_FOP1, OP_GE_FOP2}, OP_GE);
        set({OP_EQ_INT_FOP1, OP_EQ_INT_FOP2, OP_EQ_DBL_FOP1, OP_EQ_DBL_FOP2, OP_EQ_FOP1, OP_EQ_FOP2}, OP_EQ);
        set({OP_NE_INT_FOP1, OP_NE_INT_FOP2, OP_NE_DBL_FOP1, OP_NE_DBL_FOP2, OP_NE_FOP1, OP_NE_FOP2}, OP_NE);
        set({OP_AND_BITWISE_FOP1, OP_AND_BITWISE_FOP2, OP_AND_LOGICAL_FOP1, OP_AND_LOGICAL_FOP2}, OP_AND);
        set({OP_OR_BITWISE_FOP1, OP_OR_BITWISE_FOP2, OP_OR_LOGICAL_FOP1, OP_OR_LOGICAL_FOP2}, OP_OR);
        set({OP_XOR_BITWISE_FOP1, OP_XOR_BITWISE_FOP2, OP_XOR_LOGICAL_FOP1, OP_XOR_LOGICAL_FOP2}, OP_XOR);
        set({OP_NOT_BITWISE_FOP1, OP_NOT_BITWISE_FOP2, OP_NOT_LOGICAL_FOP1, OP_NOT_LOGICAL_FOP2}, OP_NOT);
        set({OP_NEG_INT_FOP1, OP_NEG_INT_FOP2, OP_NEG_DBL_FOP1, OP_NEG_DBL_FOP2}, OP_UNARY_MINUS);
        set({OP_SHL_FOP1, OP_SHL_FOP2}, OP_LEFT_SHIFT);
        set({OP_SHR_FOP1, OP_SHR_FOP2}, OP_RIGHT_SHIFT);
        set({OP_USHR_FOP1, OP_USHR_FOP2}, OP_UNSIGNED_RIGHT_SHIFT);
        set({OP_ASSIGN_FOP}, OP_ASSIGN);
        set({OP_GO_FALSE_FOP1, OP_GO_FALSE_FOP2}, OP_GO_FALSE);
        set({OP_GO_TRUE_FOP1, OP_GO_TRUE_FOP2}, OP_GO_TRUE);
        set({OP_PUSH_FOP}, OP_PUSH);
        set({OP_CALL_FOP}, OP_CALL);
        return t;
    }();
    // The range is tested before the negated code is used as an index. A code without an entry is
    // returned unchanged, so passing a general opcode gives that same opcode back.
    const int32_t general = fast <= 0 && -fast < KrellOpcodeCount ? table[static_cast<size_t>(-fast)] : 0;
    return general != 0 ? general : fast;
}

} // namespace

// The way out of every fast handler whose guard fails. The chosen handler takes over the whole
// instruction, including moving PC, so callers must return at once and must not have written a
// result or stepped PC themselves.
void RunGeneralHandler(TKrellCode& code)
{
    TKrellInstruction& ins = code.Prog[code.PC];
    // Undoes the rewriting for later executions too, so the instruction no longer starts with a
    // guard that has just failed.
    ins.Op = ins.OrigOp;
    // A program written with a fast opcode of its own (never made by the rewriter) runs the general form of the
    // same operation when its guard fails.
    const int32_t general = GeneralOpOf(ins.OrigOp);
    const TKrellHandler handler = KrellHandlers[static_cast<size_t>(KrellHandlerSlot(general))];
    if (handler == nullptr) [[unlikely]]
        Assert(false, "no general handler for " + GetOperatorName(ins.OrigOp));
    handler(code);
}

// ---- typed handlers -----------------------------------------------------------------------------------------

namespace {

// Two Integer operands; compute answers false when the general handler must decide (an overflow, a zero divisor).
template <class F> void IntegerOperation(TKrellCode& code, F compute)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant* a = Slot(code, ins.Arg1);
    const Variant* b = Slot(code, ins.Arg2);
    TScalar result;
    // The order matters: compute runs only after both type codes have matched, because VInteger
    // means nothing for other types.
    if (a->VType != varInteger || b->VType != varInteger || !compute(a->VInteger, b->VInteger, result)) [[unlikely]]
        return RunGeneralHandler(code);
    Store(code, ins, std::move(result));
}

// The Double counterpart. An Integer operand is not widened here: 1.5 + 2 with an Integer 2 fails
// the type test and is left to the general handler.
template <class F> void DoubleOperation(TKrellCode& code, F compute)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant* a = Slot(code, ins.Arg1);
    const Variant* b = Slot(code, ins.Arg2);
    TScalar result;
    if (a->VType != varDouble || b->VType != varDouble || !compute(a->VDouble, b->VDouble, result)) [[unlikely]]
        return RunGeneralHandler(code);
    Store(code, ins, std::move(result));
}

template <class F> bool IntegerArithmetic(int32_t x, int32_t y, TScalar& result, F overflows)
{
    int32_t r = 0;
    // The builtin reports whether the exact result fits in 32 bits without the undefined behaviour
    // of signed overflow: 2147483647 + 1 answers true, and the wrapped value in r is discarded.
    if (overflows(x, y, &r))
        return false;
    result = IntegerValue(r);
    return true;
}

bool DoubleArithmetic(double r, TScalar& result)
{
    // An infinity or a NaN is never stored from here: 1e308 * 10 overflows to infinity, so the
    // general handler decides what the script gets.
    if (!std::isfinite(r))
        return false;
    result = DoubleValue(r);
    return true;
}

template <class F> bool DoubleComparison(double x, double y, TScalar& result, F compare)
{
    // Both sides are tested because KrellNaN may be an ordinary number to the processor, and a
    // plain comparison would then rank it like any other value.
    if (IsScriptNaN(x) || IsScriptNaN(y))
        return false;
    result = BooleanValue(compare(x, y));
    return true;
}

template <class F> void GenericOperation(TKrellCode& code, F compute)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant* a = Slot(code, ins.Arg1);
    const Variant* b = Slot(code, ins.Arg2);
    if (!GenericOperandsFit(ins.OrigOp, *a, *b)) [[unlikely]]
        return RunGeneralHandler(code);
    // compute finishes before Store clears or replaces the slot, so an operand may share the
    // result's slot.
    Store(code, ins, compute(*a, *b));
}

// The generic form of an arithmetic operator; two Integers whose result is an Integer skip the Variant operator,
// which gives the same.
template <class FI, class F> void GenericArithmetic(TKrellCode& code, FI overflows, F compute)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant* a = Slot(code, ins.Arg1);
    const Variant* b = Slot(code, ins.Arg2);
    // An overflow, and any number stored into a variable declared Integer or Double that is not of its type, go
    // to the general handler, which widens the result or fits it to the variable.
    const int32_t declared = code.SymbolTable->Rec(ins.Res).Type;
    if (a->VType == varInteger && b->VType == varInteger) {
        int32_t r = 0;
        // Two Integers give an Integer, so a result declared Double has to go to the general
        // handler even without an overflow: 2 + 3 must not leave an Integer 5 in a Double
        // variable.
        if (overflows(a->VInteger, b->VInteger, &r) || declared == typeDOUBLE) [[unlikely]]
            return RunGeneralHandler(code);
        return Store(code, ins, IntegerValue(r));
    }
    if (!GenericOperandsFit(ins.OrigOp, *a, *b)) [[unlikely]]
        return RunGeneralHandler(code);
    // The result is held locally until its type has been accepted. With 2 + 0.5 going to a
    // variable declared Integer, r is a Double, so it is dropped and the general handler computes
    // again from unchanged operands.
    Variant r = compute(*a, *b);
    if ((declared == typeINTEGER && r.VType != varInteger) || (declared == typeDOUBLE && r.VType != varDouble))
        [[unlikely]]
        return RunGeneralHandler(code);
    Store(code, ins, std::move(r));
}

template <class F> void BooleanOperation(TKrellCode& code, F compute)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant* a = Slot(code, ins.Arg1);
    const Variant* b = Slot(code, ins.Arg2);
    if (a->VType != varBoolean || b->VType != varBoolean) [[unlikely]]
        return RunGeneralHandler(code);
    // Comparing with 0 reduces each operand to a plain bool first, so two true values with
    // different bit patterns still count as equal in the exclusive or.
    Store(code, ins, BooleanValue(compute(a->VBoolean != 0, b->VBoolean != 0)));
}

template <class F> void Conditional(TKrellCode& code, F jumps)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant* c = Slot(code, ins.Arg2);
    if (c->VType != varBoolean) [[unlikely]]
        return RunGeneralHandler(code);
    // Arg1 is the position to jump to; only the path that does not jump steps PC here.
    if (jumps(c->VBoolean != 0))
        JumpToPosition(code, ins.Arg1);
    else
        ++code.PC;
}

} // namespace

// Adds 1 to the result slot and reads neither Arg1 nor Arg2, relying on the rewriter having
// checked that Arg1 is Res and Arg2 the constant 1. The type code stays Integer, so the value is
// changed in place without Store. MaxInt is refused because a signed increment past it is
// undefined.
void OperIncFop(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    Variant* r = Slot(code, ins.Res);
    if (r->VType != varInteger || r->VInteger == MaxInt) [[unlikely]]
        return RunGeneralHandler(code);
    ++r->VInteger;
    ++code.PC;
}

void OperPlusIntFop(TKrellCode& code)
{
    IntegerOperation(code, [](int32_t x, int32_t y, TScalar& r) {
        return IntegerArithmetic(x, y, r,
                                 [](int32_t a, int32_t b, int32_t* s) { return __builtin_add_overflow(a, b, s); });
    });
}

void OperMinusIntFop(TKrellCode& code)
{
    IntegerOperation(code, [](int32_t x, int32_t y, TScalar& r) {
        return IntegerArithmetic(x, y, r,
                                 [](int32_t a, int32_t b, int32_t* s) { return __builtin_sub_overflow(a, b, s); });
    });
}

void OperMultIntFop(TKrellCode& code)
{
    IntegerOperation(code, [](int32_t x, int32_t y, TScalar& r) {
        return IntegerArithmetic(x, y, r,
                                 [](int32_t a, int32_t b, int32_t* s) { return __builtin_mul_overflow(a, b, s); });
    });
}

// Truncates towards zero as C++ does, so -7 / 2 gives -3. A zero divisor and MinInt / -1 are
// refused: the latter would be 2147483648, which does not fit, and both are undefined in C++.
void OperDivIntFop(TKrellCode& code)
{
    IntegerOperation(code, [](int32_t x, int32_t y, TScalar& r) {
        if (y == 0 || (x == MinInt && y == -1))
            return false;
        r = IntegerValue(x / y);
        return true;
    });
}

void OperModFop(TKrellCode& code)
{
    IntegerOperation(code, [](int32_t x, int32_t y, TScalar& r) {
        if (y == 0)
            return false;
        // Every remainder by -1 is 0, and answering that directly avoids MinInt % -1, which is
        // undefined and traps on some processors. Otherwise the sign follows the left operand: -7
        // % 3 gives -1.
        r = IntegerValue(y == -1 ? 0 : x % y);
        return true;
    });
}

void OperPlusDblFop(TKrellCode& code)
{
    DoubleOperation(code, [](double x, double y, TScalar& r) { return DoubleArithmetic(x + y, r); });
}

void OperMinusDblFop(TKrellCode& code)
{
    DoubleOperation(code, [](double x, double y, TScalar& r) { return DoubleArithmetic(x - y, r); });
}

void OperMultDblFop(TKrellCode& code)
{
    DoubleOperation(code, [](double x, double y, TScalar& r) { return DoubleArithmetic(x * y, r); });
}

void OperDivDblFop(TKrellCode& code)
{
    // The zero test also catches -0.0, which compares equal to 0, and it runs before the division.
    DoubleOperation(code, [](double x, double y, TScalar& r) { return y != 0 && DoubleArithmetic(x / y, r); });
}

void OperPlusStrFop(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    Variant* a = Slot(code, ins.Arg1);
    const Variant* b = Slot(code, ins.Arg2);
    if (a->VType != varString || b->VType != varString) [[unlikely]]
        return RunGeneralHandler(code);
    // Checked before either text is touched, so a sum that is refused leaves the left operand as
    // it was.
    CheckValueSize(*code.Scripter, static_cast<int64_t>(a->VString->size() + b->VString->size()));
    Variant* r = Slot(code, ins.Res);
    // Slots are compared, not ids, so a result that reaches the left operand's slot through a
    // reference is recognised as well. The right operand may be the same slot too: std::string can
    // append itself, so "ab" becomes "abab".
    if (r == a) {
        // Appending to the left operand's own text: no copy of what it holds already.
        a->VString->append(*b->VString);
        ++code.PC;
        return;
    }
    std::string sum;
    // Reserving the full length means at most one allocation for the two appends.
    sum.reserve(a->VString->size() + b->VString->size());
    sum.append(*a->VString).append(*b->VString);
    Store(code, ins, Variant(std::move(sum)));
}

// Defines three handlers for each comparison. The Integer one cannot fail once the types match;
// the Double one hands NaNs to the general handler; the generic one applies the operator to the
// result of VarCompare and 0, so for "<" a negative result means true.
#define VX_KRELL_COMPARISON_FOP(Name, Operator)                                                                  \
    void Oper##Name##IntFop(TKrellCode& code)                                                                    \
    {                                                                                                            \
        IntegerOperation(code, [](int32_t x, int32_t y, TScalar& r) {                                            \
            r = BooleanValue(x Operator y);                                                                      \
            return true;                                                                                         \
        });                                                                                                      \
    }                                                                                                            \
    void Oper##Name##DblFop(TKrellCode& code)                                                                    \
    {                                                                                                            \
        DoubleOperation(code, [](double x, double y, TScalar& r) {                                               \
            return DoubleComparison(x, y, r, [](double p, double q) { return p Operator q; });                   \
        });                                                                                                      \
    }                                                                                                            \
    void Oper##Name##Fop(TKrellCode& code)                                                                       \
    {                                                                                                            \
        GenericOperation(                                                                                        \
            code, [](const Variant& x, const Variant& y) { return BooleanValue(VarCompare(x, y) Operator 0); }); \
    }

// Lt yields OperLtIntFop, OperLtDblFop and OperLtFop; the name is pasted into the handler names,
// so it has to match their declarations.
VX_KRELL_COMPARISON_FOP(Lt, <)
VX_KRELL_COMPARISON_FOP(Le, <=)
VX_KRELL_COMPARISON_FOP(Gt, >)
VX_KRELL_COMPARISON_FOP(Ge, >=)
VX_KRELL_COMPARISON_FOP(Eq, ==)
VX_KRELL_COMPARISON_FOP(Ne, !=)
#undef VX_KRELL_COMPARISON_FOP

void OperAndBitwiseFop(TKrellCode& code)
{
    // The bitwise operators have a result for every pair of Integers, so compute always answers
    // true and only the type test can send them to the general handler.
    IntegerOperation(code, [](int32_t x, int32_t y, TScalar& r) {
        r = IntegerValue(x & y);
        return true;
    });
}

void OperOrBitwiseFop(TKrellCode& code)
{
    IntegerOperation(code, [](int32_t x, int32_t y, TScalar& r) {
        r = IntegerValue(x | y);
        return true;
    });
}

void OperXorBitwiseFop(TKrellCode& code)
{
    IntegerOperation(code, [](int32_t x, int32_t y, TScalar& r) {
        r = IntegerValue(x ^ y);
        return true;
    });
}

void OperAndLogicalFop(TKrellCode& code)
{
    // Both operands are finished values in their slots by now, so && skips no script code here.
    BooleanOperation(code, [](bool x, bool y) { return x && y; });
}

void OperOrLogicalFop(TKrellCode& code)
{
    BooleanOperation(code, [](bool x, bool y) { return x || y; });
}

void OperXorLogicalFop(TKrellCode& code)
{
    BooleanOperation(code, [](bool x, bool y) { return x != y; });
}

void OperNotBitwiseFop(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant* a = Slot(code, ins.Arg1);
    if (a->VType != varInteger) [[unlikely]]
        return RunGeneralHandler(code);
    // For an Integer the complement of x is -x - 1, so 5 gives -6; it cannot overflow.
    Store(code, ins, IntegerValue(~a->VInteger));
}

void OperNotLogicalFop(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant* a = Slot(code, ins.Arg1);
    if (a->VType != varBoolean) [[unlikely]]
        return RunGeneralHandler(code);
    Store(code, ins, BooleanValue(a->VBoolean == 0));
}

void OperNegIntFop(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant* a = Slot(code, ins.Arg1);
    // MinInt has no positive counterpart in 32 bits, so negating it would overflow.
    if (a->VType != varInteger || a->VInteger == MinInt) [[unlikely]]
        return RunGeneralHandler(code);
    Store(code, ins, IntegerValue(-a->VInteger));
}

void OperNegDblFop(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant* a = Slot(code, ins.Arg1);
    if (a->VType != varDouble) [[unlikely]]
        return RunGeneralHandler(code);
    // Negation only flips the sign of a double and cannot overflow, so the type is the only guard.
    Store(code, ins, DoubleValue(-a->VDouble));
}

void OperShlFop(TKrellCode& code)
{
    IntegerOperation(code, [](int32_t x, int32_t y, TScalar& r) {
        // The count is taken modulo 32, since a larger or negative one would be undefined in C++:
        // 1 shifted by 33 gives 2. Shifting as uint32_t lets bits move into the sign: 1 shifted by
        // 31 gives -2147483648.
        r = IntegerValue(static_cast<int32_t>(static_cast<uint32_t>(x) << (y & 31)));
        return true;
    });
}

void OperShrFop(TKrellCode& code)
{
    IntegerOperation(code, [](int32_t x, int32_t y, TScalar& r) {
        // The shift is done on the unsigned value, so zeros come in from the left even for a
        // negative x: -1 shifted by 28 gives 15.
        r = IntegerValue(static_cast<int32_t>(static_cast<uint32_t>(x) >> (y & 31)));
        return true;
    });
}

void OperUshrFop(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    const Variant* a = Slot(code, ins.Arg1);
    const Variant* b = Slot(code, ins.Arg2);
    if (a->VType != varInteger || b->VType != varInteger) [[unlikely]]
        return RunGeneralHandler(code);
    // UnsignedShiftRight fills in a whole Variant, type included, so this handler does not use
    // IntegerOperation, whose result is a TScalar. The local result keeps the operands intact
    // until the call is over.
    Variant result;
    UnsignedShiftRight(a->VInteger, b->VInteger, result);
    *Slot(code, ins.Res) = std::move(result);
    ++code.PC;
}

void OperAssignFop(TKrellCode& code)
{
    const TKrellInstruction& ins = code.Prog[code.PC];
    TKrellSymbolTable& st = *code.SymbolTable;
    // Both slots are read as they stand, without following references; a reference in the source
    // fails the type test below and goes to the general handler.
    const Variant* source = st.Rec(ins.Arg2).Addr;
    Variant* target = st.Rec(ins.Res).Addr;
    const TVarType t = source->VType;
    const int32_t declared = ins.Arg1 > 0 ? st.Rec(ins.Arg1).Type : typeVARIANT;
    // Repeats the conditions of TryFastOp because the values may have changed type since. A Double
    // reaching a variable declared Integer, say, needs a conversion that this plain copy would
    // skip. Without a declaring entry in Arg1 the type counts as typeVARIANT, which accepts all
    // three scalar types.
    if (!((t == varInteger && declared != typeDOUBLE) || t == varBoolean ||
          (t == varDouble && declared != typeINTEGER)) ||
        !IsPlainScalar(target->VType)) [[unlikely]]
        return RunGeneralHandler(code);
    *target = *source;
    ++code.PC;
}

void OperGoFalseFop(TKrellCode& code)
{
    Conditional(code, [](bool c) { return !c; });
}

void OperGoTrueFop(TKrellCode& code)
{
    Conditional(code, [](bool c) { return c; });
}

void OperPlusFop(TKrellCode& code)
{
    // The first function serves two Integers and reports overflow; the second handles the
    // remaining operand types through the Variant operator, such as an Integer and a Double.
    GenericArithmetic(
        code, [](int32_t x, int32_t y, int32_t* r) { return __builtin_add_overflow(x, y, r); },
        [](const Variant& x, const Variant& y) { return x + y; });
}

void OperMinusFop(TKrellCode& code)
{
    GenericArithmetic(
        code, [](int32_t x, int32_t y, int32_t* r) { return __builtin_sub_overflow(x, y, r); },
        [](const Variant& x, const Variant& y) { return x - y; });
}

void OperMultFop(TKrellCode& code)
{
    GenericArithmetic(
        code, [](int32_t x, int32_t y, int32_t* r) { return __builtin_mul_overflow(x, y, r); },
        [](const Variant& x, const Variant& y) { return x * y; });
}

void OperDivideFop(TKrellCode& code)
{
    // Division has no Integer shortcut, since the quotient of two Integers is a real number; so it
    // uses GenericOperation, and KeepsDeclaredType keeps it away from results declared Integer.
    GenericOperation(code, [](const Variant& x, const Variant& y) { return x / y; });
}

} // namespace vx
