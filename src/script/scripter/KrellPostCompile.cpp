// The checks that follow compiling: one pass over the whole program that types temporaries, resolves overloaded
// calls and rejects what cannot run (mismatched operand types, writes to host constants, unknown members and
// calls that fit no routine). The first error stops the pass with the program counter on its instruction, so that
// the error names that instruction's module and line.
#include "script/scripter/KrellBaseScripter.h"

#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellOpcodes.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/SysUtils.h"
#include "script/core/KrellSymbolTable.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vx {

namespace {

bool IsCheckedBinaryOperator(int32_t op)
{
    switch (op) {
    case OP_PLUS:
    case OP_PLUS_EX:
    case OP_MINUS:
    case OP_MINUS_EX:
    case OP_MULT:
    case OP_MULT_EX:
    case OP_DIVIDE:
    case OP_DIVIDE_EX:
    case OP_MOD:
    case OP_MOD_EX:
    case OP_LEFT_SHIFT:
    case OP_LEFT_SHIFT_EX:
    case OP_RIGHT_SHIFT:
    case OP_RIGHT_SHIFT_EX:
    case OP_EQ:
    case OP_EQ_EX:
    case OP_NE:
    case OP_NE_EX:
    case OP_LT:
    case OP_LT_EX:
    case OP_GT:
    case OP_GT_EX:
    case OP_LE:
    case OP_LE_EX:
    case OP_GE:
    case OP_GE_EX:
        return true;
    default:
        return false;
    }
}

// The plain form of an "(ex)" operator, as the comparison-operator list names it.
int32_t PlainOperator(int32_t op)
{
    switch (op) {
    case OP_EQ_EX:
        return OP_EQ;
    case OP_NE_EX:
        return OP_NE;
    case OP_LT_EX:
        return OP_LT;
    case OP_GT_EX:
        return OP_GT;
    case OP_LE_EX:
        return OP_LE;
    case OP_GE_EX:
        return OP_GE;
    default:
        return op;
    }
}

bool IsComparison(int32_t op)
{
    const TOperatorList& list = ComparisonOperators();
    const int32_t plain = PlainOperator(op);
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list.Op(i) == plain)
            return true;
    return false;
}

// The name an operator method of a script class is declared under; empty for an operator without one.
const char* OperatorMethodName(int32_t op)
{
    switch (op) {
    case OP_PLUS:
    case OP_PLUS_EX:
    case OP_UNARY_PLUS:
        return "+";
    case OP_MINUS:
    case OP_MINUS_EX:
    case OP_UNARY_MINUS:
    case OP_UNARY_MINUS_EX:
        return "-";
    case OP_MULT:
    case OP_MULT_EX:
        return "*";
    case OP_DIVIDE:
    case OP_DIVIDE_EX:
        return "/";
    case OP_MOD:
    case OP_MOD_EX:
        return "%";
    case OP_LEFT_SHIFT:
    case OP_LEFT_SHIFT_EX:
        return "<<";
    case OP_RIGHT_SHIFT:
    case OP_RIGHT_SHIFT_EX:
        return ">>";
    default:
        break;
    }
    switch (PlainOperator(op)) {
    case OP_EQ:
        return "==";
    case OP_NE:
        return "!=";
    case OP_LT:
        return "<";
    case OP_GT:
        return ">";
    case OP_LE:
        return "<=";
    case OP_GE:
        return ">=";
    default:
        return "";
    }
}

bool IsBaseType(int32_t type)
{
    return type > 0 && type < KrellBaseTypeCount;
}

bool IsIntegerType(int32_t type)
{
    switch (type) {
    case typeBYTE:
    case typeINTEGER:
    case typeCARDINAL:
    case typeWORD:
    case typeSHORTINT:
    case typeSMALLINT:
    case typeINT64:
        return true;
    default:
        return false;
    }
}

// The operators whose Integer result wraps around as Integer arithmetic does.
bool IsIntegerArithmetic(int32_t op)
{
    switch (op) {
    case OP_PLUS:
    case OP_MINUS:
    case OP_MULT:
        return true;
    default:
        return false;
    }
}

class TPostCompilePass {
public:
    explicit TPostCompilePass(TKrellBaseScripter& scripter)
        : s_(scripter), st_(*scripter.SymbolTable), code_(scripter.Code)
    {}

    // False after an error, recorded at the instruction that caused it.
    bool Run()
    {
        for (int32_t p = 1; p <= code_.Card; ++p)
            if (const TKrellInstruction& ins = code_.Prog[static_cast<size_t>(p)];
                ins.Op == OP_CREATE_DYNAMIC_ARRAY_TYPE && ins.Arg1 > 0)
                dynArrayElements_[s_.TypeList.Lookup(ins.Arg1)] = ins.Arg2;
        int32_t pos = 1;
        try {
            for (; pos <= code_.Card; ++pos)
                Visit(pos);
        } catch (const TFailure& failure) {
            code_.PC = failure.Pos;
            s_.RecordError(failure.Message, code_.Prog[static_cast<size_t>(failure.Pos)].Pos);
            return false;
        } catch (const Exception& e) {
            // A host definition that cannot be found, for one.
            code_.PC = pos;
            s_.RecordError(e.Message(), code_.Prog[static_cast<size_t>(pos)].Pos);
            return false;
        }
        return true;
    }

private:
    struct TFailure {
        int32_t Pos;
        std::string Message;
    };

    [[noreturn]] void Fail(int32_t pos, std::string message) { throw TFailure{pos, std::move(message)}; }

    int32_t TypeOf(int32_t id) const
    {
        if (id == 0)
            return 0;
        return s_.TypeList.Lookup(id > 0 ? st_.GetTypeId(id) : s_.TypeOfId(id));
    }

    std::string TypeName(int32_t type) const
    {
        if (type > 0 && type < KrellTypes().Count())
            return KrellTypes().Name(type);
        return st_.GetName(type);
    }

    TKrellClassRec* ClassOfType(int32_t type) const
    {
        return type >= KrellBaseTypeCount && type <= st_.Card && st_.GetKind(type) == KindTYPE
                   ? s_.ClassList->GetClassById(type)
                   : nullptr;
    }

    void Visit(int32_t pos)
    {
        TKrellInstruction& ins = code_.Prog[static_cast<size_t>(pos)];
        const int32_t op = ins.Op;
        switch (op) {
        case OP_DECLARE_ON:
            declare_ = true;
            return;
        case OP_DECLARE_OFF:
            declare_ = false;
            return;
        case OP_UPCASE_ON:
            upCase_ = true;
            return;
        case OP_UPCASE_OFF:
            upCase_ = false;
            return;
        case OP_JS_OPERS_ON:
            jsOperators_ = true;
            return;
        case OP_JS_OPERS_OFF:
            jsOperators_ = false;
            return;
        case OP_DECLARE:
            declared_.insert(ins.Arg1);
            return;
        case OP_BEGIN_WITH:
            withStack_.push_back(ins.Arg1 > 0 && st_.GetKind(ins.Arg1) == KindTYPE ? ins.Arg1 : WithClassOf(ins.Arg1));
            return;
        case OP_END_WITH:
            if (!withStack_.empty())
                withStack_.pop_back();
            return;
        case OP_USE_NAMESPACE:
            namespaces_.push_back(ins.Arg1);
            return;
        case OP_END_OF_NAMESPACE:
            if (!namespaces_.empty())
                namespaces_.pop_back();
            return;
        case OP_SET_TYPE:
            SetType(pos, ins);
            return;
        case OP_CHECK_CLASS:
            if (pos < code_.Card && code_.Prog[static_cast<size_t>(pos) + 1].Op == OP_CREATE_OBJECT) {
                ins.Op = OP_NOP;
                checkedPos_ = pos + 1;
            }
            return;
        case OP_CREATE_OBJECT:
        case OP_CREATE_RESULT:
            CreateObject(ins, pos == checkedPos_);
            return;
        case OP_ASSIGN:
        case OP_ASSIGN_SIMPLE:
            Assign(pos, ins);
            return;
        case OP_CREATE_REF:
            CreateRef(pos, ins);
            return;
        case OP_EVAL_WITH:
            EvalWith(pos, ins);
            return;
        case OP_CALL:
        case OP_CALL_CONSTRUCTOR:
            Call(pos, ins);
            return;
        case OP_UNARY_PLUS:
        case OP_UNARY_MINUS:
        case OP_UNARY_MINUS_EX:
            if (TKrellClassRec* rec = ScriptClassOfType(TypeOf(ins.Arg1))) {
                BindOperatorMethod(ins, rec->FindUnaryOperator(OperatorMethodName(op), TypeOf(ins.Arg1)));
                return;
            }
            if (ins.Res > 0 && IsBaseType(TypeOf(ins.Arg1)) && TypeOf(ins.Res) == typeVARIANT &&
                !declared_.contains(ins.Res) && !IsResultOrSelf(ins.Res))
                st_.SetTypeId(ins.Res, TypeOf(ins.Arg1));
            return;
        default:
            if (IsCheckedBinaryOperator(op))
                BinaryOperator(pos, ins);
            return;
        }
    }

    void SetType(int32_t pos, const TKrellInstruction& ins)
    {
        const std::string name = ins.Arg2 > 0 ? s_.Names[ins.Arg2] : std::string();
        TKrellClassRec* rec = name.empty() ? nullptr : s_.ClassList->FindClass(name);
        if (rec != nullptr)
            st_.SetTypeId(ins.Arg1, rec->ClassId);
        else if (declare_)
            Fail(pos, "Undeclared identifier " + name);
    }

    // afterCheck: the object of a declared variable, whose class was checked by the instruction before.
    void CreateObject(TKrellInstruction& ins, bool afterCheck)
    {
        const int32_t type = s_.TypeList.Lookup(ins.Arg1);
        const TKrellClassRec* rec = afterCheck ? ClassOfType(type) : nullptr;
        // Variables of a class type hold references, made by a constructor; values of base types need no object.
        if ((rec != nullptr && rec->Kind == ckClass) || (type >= 0 && type < KrellBaseTypeCount)) {
            ins.Op = OP_NOP;
            ins.Arg1 = 0;
            ins.Res = 0;
            return;
        }
        ins.Arg1 = type;
    }

    // Script classes answer operators through their operator methods, bound when the operation runs; what is
    // checked here is the operation on two base types.
    void BinaryOperator(int32_t pos, TKrellInstruction& ins)
    {
        const int32_t a = TypeOf(ins.Arg1);
        const int32_t b = TypeOf(ins.Arg2);
        TKrellClassRec* rec = ScriptClassOfType(a);
        if (rec == nullptr)
            rec = ScriptClassOfType(b);
        if (rec != nullptr) {
            BindOperatorMethod(ins, rec->FindBinaryOperator(OperatorMethodName(ins.Op), a, b));
            return;
        }
        if (jsOperators_)
            return;
        if (!IsBaseType(a) || !IsBaseType(b))
            return;
        int32_t result = s_.ResultType(a, b);
        if (result <= 0)
            Fail(pos, "Incompatible types " + TypeName(a) + " and " + TypeName(b));
        // The quotient of "/" is a real, never of an integer type, which would round it: it stays untyped (a real
        // type would refuse the Integer parameters and targets that take it, rounded, as any other real value).
        if ((ins.Op == OP_DIVIDE || ins.Op == OP_DIVIDE_EX) && IsIntegerType(result))
            result = typeVARIANT;
        // Arithmetic on an element of an array of Integers (which stays untyped itself, read as before) and an
        // Integer is Integer arithmetic.
        if (result == typeVARIANT && IsIntegerArithmetic(ins.Op) &&
            s_.ResultType(IntegerElementOr(ins.Arg1, a), IntegerElementOr(ins.Arg2, b)) == typeINTEGER)
            result = typeINTEGER;
        if (ins.Res > 0 && ins.Res != ins.Arg1 && ins.Res != ins.Arg2 && TypeOf(ins.Res) == typeVARIANT &&
            st_.GetKind(ins.Res) == KindVAR && !declared_.contains(ins.Res) && !st_.IsParam(ins.Res) &&
            !IsResultOrSelf(ins.Res))
            st_.SetTypeId(ins.Res, IsComparison(ins.Op) ? typeBOOLEAN : result);
    }

    // A class declared by the scripts (no host class behind it).
    TKrellClassRec* ScriptClassOfType(int32_t type) const
    {
        TKrellClassRec* rec = ClassOfType(type);
        return rec != nullptr && !rec->HasHostDefinition() && !rec->IsNamespace() ? rec : nullptr;
    }

    // Integer for an element read of an array of Integers, else type.
    int32_t IntegerElementOr(int32_t id, int32_t type) const
    {
        return type == typeVARIANT && integerElements_.contains(id) ? typeINTEGER : type;
    }

    // The operation calls the class's operator method; its result takes the method's result type.
    void BindOperatorMethod(TKrellInstruction& ins, int32_t method)
    {
        if (method <= 0)
            return;
        ins.MemberId = method;
        const int32_t type = st_.GetTypeId(st_.GetResultId(method));
        if (ins.Res > 0 && type > 0 && TypeOf(ins.Res) == typeVARIANT && st_.GetKind(ins.Res) == KindVAR &&
            !declared_.contains(ins.Res) && !st_.IsParam(ins.Res) && !IsResultOrSelf(ins.Res))
            st_.SetTypeId(ins.Res, type);
    }

    void Assign(int32_t pos, const TKrellInstruction& ins)
    {
        const int32_t target = ins.Arg1 != 0 ? ins.Arg1 : ins.Res;
        if (target == 0)
            return;
        const int32_t targetKind = st_.GetKind(target);
        if (targetKind == KindHCONST || (target < 0 && targetKind == KindCONST))
            Fail(pos, "Left side cannot be assigned to");
        const int32_t targetType = TypeOf(target);
        const int32_t sourceType = TypeOf(ins.Arg2);
        if (!s_.TypesCompatible(targetType, sourceType))
            Fail(pos, "Incompatible types");
        if (sourceType > 0 && sourceType != typeVARIANT && target > 0 &&
            (targetType == typeVARIANT || targetType == 0) && !st_.IsParam(target) && !declared_.contains(target) &&
            !IsResultOrSelf(target))
            st_.SetTypeId(target, sourceType);
    }

    // The result and Self slots of a routine hold what each assignment gives them.
    bool IsResultOrSelf(int32_t id) const
    {
        const int32_t level = st_.GetLevel(id);
        return level > 0 && level <= st_.Card && st_.GetKind(level) == KindSUB &&
               (id == st_.GetResultId(level) || id == st_.GetSelfId(level));
    }

    // The class whose routines may use the private members of another: one entered by a BEGIN WITH of a class.
    bool IsInsideClass(const TKrellClassRec* rec) const
    {
        for (int32_t id : withStack_)
            if (id == rec->ClassId)
                return true;
        return false;
    }

    void CreateRef(int32_t pos, const TKrellInstruction& ins)
    {
        const int32_t ref = ins.Res;
        if (ref <= 0)
            return;
        TKrellClassRec* rec = ClassOfType(TypeOf(ins.Arg1));
        if (rec == nullptr || rec->IsNamespace())
            return;
        const std::string name = st_.GetName(ref);
        const std::string upper = UpperCase(name);
        if (upper == "NEW" || upper == "ACTIVEXOBJECT" || upper == "OBJECT" || upper == "ARRAY" ||
            upper == UpperCase(rec->Name)) {
            st_.SetTypeId(ref, rec->ClassId);
            return;
        }
        bool hostChain = false;
        const TKrellMemberRec* member = FindInChain(rec, st_.GetNameIndex(ref), hostChain);
        if (member == nullptr) {
            // Members of host classes may be served by the host at run time (child components by name).
            if (declare_ && !name.starts_with("$$") && !hostChain)
                Fail(pos, "Property \"" + name + "\" not found");
            return;
        }
        if ((member->Flags & mfPrivate) != 0 && member->Owner != nullptr && !IsInsideClass(member->Owner))
            Fail(pos, "Member \"" + name + "\" is not accessible");
        if (member->Id > 0 && member->Kind != mkMethod) {
            const int32_t type = TypeOf(member->Id);
            if (type > 0)
                st_.SetTypeId(ref, type);
        }
    }

    // A member of the class or of its ancestors, which are found by name when not linked yet; hostChain tells
    // whether a host component class was met on the way (its child components are found by name at run time).
    const TKrellMemberRec* FindInChain(TKrellClassRec* rec, int32_t nameIndex, bool& hostChain) const
    {
        for (int32_t depth = 0; rec != nullptr && depth < 256; ++depth) {
            if (rec->HostDefinition != nullptr && rec->GetHostClass() != nullptr &&
                rec->GetHostClass()->InheritsFrom(TComponent::StaticClass()))
                hostChain = true;
            if (const TKrellMemberRec* m = rec->FindOwnMember(nameIndex, !upCase_))
                return m;
            TKrellClassRec* ancestor = rec->Ancestor;
            if (ancestor == nullptr && !rec->AncestorName.empty())
                ancestor = s_.ClassList->FindClass(rec->AncestorName);
            // A script class declared without an ancestor descends from the host's root class.
            if (ancestor == nullptr && rec->AncestorName.empty() && rec->Kind == ckClass && !rec->IsNamespace() &&
                rec->HostDefinition == nullptr)
                ancestor = s_.ClassList->FindClass("TObject");
            if (ancestor == rec)
                break;
            rec = ancestor;
        }
        return nullptr;
    }

    // The class whose members the bare names of a with block over id may be: a published host object's is the
    // class of its instance.
    int32_t WithClassOf(int32_t id) const
    {
        if (id > 0 && st_.GetKind(id) == KindHOBJECT) {
            const int32_t index = st_.GetAddress(id)->AsInteger();
            const TKrellDefinition* d = index > 0 ? GlobalDefinitionList->GetRecordByIndex(index)
                                                  : s_.LocalDefinitions->GetRecordByIndex(-index);
            const auto* object = dynamic_cast<const TKrellObjectDefinition*>(d);
            if (object != nullptr && object->Instance != nullptr)
                if (const TKrellClassRec* c = s_.ClassList->FindClassForInstance(object->Instance))
                    return c->ClassId;
        }
        return TypeOf(id);
    }

    // Whether a bare name inside a with block names something: a member of a class on the with-stack, of a used
    // namespace, a class, or a global host definition.
    bool Resolves(int32_t nameIndex, const std::string& name) const
    {
        bool hostChain = false;
        for (auto it = withStack_.rbegin(); it != withStack_.rend(); ++it)
            if (FindInChain(s_.ClassList->GetClassById(*it), nameIndex, hostChain) != nullptr || hostChain)
                return true;
        for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it)
            if (FindInChain(s_.ClassList->GetClassById(*it), nameIndex, hostChain) != nullptr)
                return true;
        return s_.ClassList->FindClass(name) != nullptr || !GlobalDefinitionList->FindDefs(name, dkAny).empty();
    }

    // The published host object a bare name stands for, found as Resolves finds names; nil for anything else.
    const TKrellDefinition* PublishedObjectNamed(int32_t nameIndex, const std::string& name) const
    {
        bool hostChain = false;
        for (auto it = withStack_.rbegin(); it != withStack_.rend(); ++it) {
            if (const TKrellMemberRec* m = FindInChain(s_.ClassList->GetClassById(*it), nameIndex, hostChain))
                return dynamic_cast<const TKrellObjectDefinition*>(m->Definition);
            if (hostChain)
                return nullptr;
        }
        for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it)
            if (const TKrellMemberRec* m = FindInChain(s_.ClassList->GetClassById(*it), nameIndex, hostChain))
                return dynamic_cast<const TKrellObjectDefinition*>(m->Definition);
        return GlobalDefinitionList->FindDef(name, dkObject, nullptr);
    }

    void EvalWith(int32_t pos, TKrellInstruction& ins)
    {
        const int32_t id = ins.Res;
        if (id <= 0)
            return;
        const std::string name = st_.GetName(id);
        if (name.empty() || KrellTypes().GetTypeID(name) >= 0) {
            ins.Op = OP_NOP;
            return;
        }
        // Declared names, parameters and the compiler's own temporaries are resolved where they stand.
        const int32_t kind = st_.GetKind(id);
        if (name.starts_with("$") || (kind != KindNONE && kind != KindVAR) || declared_.contains(id) ||
            st_.IsParam(id) || IsResultOrSelf(id))
            return;
        if (const TKrellDefinition* d = PublishedObjectNamed(st_.GetNameIndex(id), name)) {
            // Its uses name the object directly: nothing is left to resolve while running.
            st_.SetVariant(id, Variant(d->List == GlobalDefinitionList ? d->Index : -d->Index));
            st_.SetKind(id, KindHOBJECT);
            ins.Op = OP_NOP;
            return;
        }
        TypeWithField(id);
        if (!declare_)
            return;
        if (!Resolves(st_.GetNameIndex(id), name))
            Fail(pos, "Property \"" + name + "\" not found");
    }

    // A field of a WITH object named bare takes the field's type when that is a class (a record inside a record),
    // so that a WITH over the name knows its members. A name that stands for fields of other types in other blocks
    // goes untyped again.
    void TypeWithField(int32_t id)
    {
        bool hostChain = false;
        const TKrellMemberRec* m = nullptr;
        for (auto it = withStack_.rbegin(); it != withStack_.rend() && m == nullptr && !hostChain; ++it)
            m = FindInChain(s_.ClassList->GetClassById(*it), st_.GetNameIndex(id), hostChain);
        int32_t type = m != nullptr && m->Id > 0 && m->Kind == mkField ? TypeOf(m->Id) : 0;
        if (ClassOfType(type) == nullptr)
            type = 0;
        const int32_t now = TypeOf(id);
        if (!typedWithFields_.contains(id)) {
            if (type != 0 && (now == typeVARIANT || now == 0)) {
                st_.SetTypeId(id, type);
                typedWithFields_.insert(id);
            }
        } else if (now != type) {
            st_.SetTypeId(id, typeVARIANT);
        }
    }

    // ---- calls

    struct TCandidate {
        int32_t Id = 0;
        int32_t ParamCount = 0;
        int32_t DefaultCount = 0;
        std::vector<int32_t> ParamTypes;
    };

    TCandidate Describe(int32_t id) const
    {
        TCandidate c;
        c.Id = id;
        if (id > 0) {
            c.ParamCount = st_.GetCount(id);
            for (int32_t p = s_.DefaultParameters.IndexOfRoutine(id); p >= 0;
                 p = s_.DefaultParameters.NextOfRoutine(p, id))
                ++c.DefaultCount;
            for (int32_t k = 1; k <= c.ParamCount; ++k)
                c.ParamTypes.push_back(TypeOf(st_.GetParamId(id, k)));
            return c;
        }
        const auto* definition =
            dynamic_cast<const TKrellMethodDefinition*>(GlobalDefinitionList->GetRecordByIndex(-id));
        if (definition == nullptr) {
            c.ParamCount = -1;
            return c;
        }
        c.ParamCount = definition->ParamCount;
        c.DefaultCount = definition->DefaultValues.Count();
        for (const std::string& typeName : definition->ParamTypeNames)
            c.ParamTypes.push_back(s_.TypeOfName(typeName));
        return c;
    }

    bool CountFits(const TCandidate& c, int32_t argCount) const
    {
        return c.ParamCount < 0 || argCount == c.ParamCount ||
               (argCount < c.ParamCount && c.ParamCount - argCount <= c.DefaultCount);
    }

    bool TypesFit(const TCandidate& c, const std::vector<int32_t>& argTypes, bool several) const
    {
        if (c.ParamCount < 0)
            return true;
        for (size_t k = 0; k < argTypes.size() && k < c.ParamTypes.size(); ++k) {
            int32_t arg = argTypes[k];
            const int32_t param = c.ParamTypes[k];
            if (arg < 0)
                arg = typeCLASS;
            if (arg == param)
                continue;
            if (c.Id < 0 && param == typeVARIANT && several && ClassOfType(arg) != nullptr)
                return false;
            if (!s_.TypesCompatible(param, arg))
                return false;
            const TKrellClassRec* argClass = ClassOfType(arg);
            if (argClass != nullptr && ClassOfType(param) != nullptr && !argClass->InheritsFromId(param))
                return false;
        }
        return true;
    }

    void Call(int32_t pos, TKrellInstruction& ins)
    {
        const int32_t callee = ins.Arg1;
        if (ScriptClassCast(pos, ins))
            return;
        if (TypeArrayElement(ins))
            return;
        // Without declarations missing arguments stay empty and the routine is found when the call runs.
        if (callee == 0 || !declare_ || st_.GetKind(callee) != KindSUB)
            return;
        const TKrellCallRec* record = nullptr;
        if (const int32_t i = s_.CallRecList.IndexOf(pos); i >= 0)
            record = s_.CallRecList.GetRec(i);
        const int32_t argCount = ins.Arg2;
        std::vector<int32_t> argTypes;
        if (record != nullptr)
            for (int32_t k = 0; k < record->ArgPositions.Count(); ++k)
                argTypes.push_back(TypeOf(code_.Prog[static_cast<size_t>(record->ArgPositions.GetItem(k))].Arg1));

        TKrellIds ids;
        TKrellClassRec* owner = callee > 0 ? s_.ClassList->GetClassById(st_.GetLevel(callee)) : nullptr;
        if (owner != nullptr)
            owner->FindMethodIds(st_.GetNameIndex(callee), 0, ids);
        if (ids.Count() == 0)
            ids.Add(callee);
        const bool several = ids.Count() > 1;

        int32_t chosen = 0;
        for (int32_t i = ids.Count() - 1; i >= 0 && chosen == 0; --i) {
            const TCandidate c = Describe(ids.GetItem(i));
            if (CountFits(c, argCount) && TypesFit(c, argTypes, several))
                chosen = c.Id;
        }
        if (chosen == 0) {
            if (several)
                Fail(pos, "Overloaded method not found");
            const TCandidate c = Describe(ids.GetItem(0));
            if (argCount < c.ParamCount && !CountFits(c, argCount))
                Fail(pos, "Not enough parameters");
            if (argCount > c.ParamCount)
                Fail(pos, "Too many parameters");
            Fail(pos, "Incompatible types");
        }
        // A virtual routine alone under its name is bound when the call runs.
        ins.MemberId = !several && chosen > 0 && st_.IsVirtual(chosen) ? 0 : chosen;
        if (ins.Res > 0 && TypeOf(ins.Res) == typeVARIANT && !declared_.contains(ins.Res) && !IsResultOrSelf(ins.Res)) {
            const int32_t type = s_.TypeOfId(chosen);
            if (type > 0)
                st_.SetTypeId(ins.Res, type);
        }
    }

    // An element of an array whose elements are of a class (records of the scripts, say) read by its indexes: the
    // element takes that class as its type, so that the members of a WITH over it are known.
    bool TypeArrayElement(const TKrellInstruction& ins)
    {
        if (ins.Op != OP_CALL || ins.Arg1 <= 0 || ins.Arg2 < 1 || st_.GetKind(ins.Arg1) != KindVAR)
            return false;
        const int32_t arrayType = TypeOf(ins.Arg1);
        int32_t elementType = 0;
        if (const auto it = dynArrayElements_.find(arrayType); it != dynArrayElements_.end()) {
            if (ins.Arg2 != 1)
                return false;
            elementType = it->second;
        } else if (const TKrellClassRec* array = ClassOfType(arrayType);
                   array != nullptr && array->ScriptArrayRank == ins.Arg2) {
            elementType = array->ScriptArrayElementType;
        } else {
            return false;
        }
        if (s_.TypeList.Lookup(elementType) == typeINTEGER && ins.Res > 0)
            integerElements_.insert(ins.Res);
        const TKrellClassRec* element = ClassOfType(s_.TypeList.Lookup(elementType));
        if (element != nullptr && ins.Res > 0 && TypeOf(ins.Res) == typeVARIANT && !declared_.contains(ins.Res) &&
            !IsResultOrSelf(ins.Res))
            st_.SetTypeId(ins.Res, element->ClassId);
        return true;
    }

    // A class applied to one object (a call of the class or "as") casts it: the call becomes TYPE CAST to that
    // class, which checks the object when it runs. A class of the scripts casts objects of script classes; a host
    // class (an engine class the bindings register) casts objects of any class, and untyped values.
    bool ScriptClassCast(int32_t pos, TKrellInstruction& ins)
    {
        if (ins.Op != OP_CALL || ins.Arg1 == 0 || ins.Arg2 != 1 || pos <= 1)
            return false;
        const TKrellInstruction& push = code_.Prog[static_cast<size_t>(pos) - 1];
        if (push.Op != OP_PUSH)
            return false;
        const int32_t fromType = TypeOf(push.Arg1);
        int32_t type = 0;
        if (ins.Arg1 > 0) {
            if (st_.GetKind(ins.Arg1) != KindTYPE)
                return false;
            type = s_.TypeList.Lookup(ins.Arg1);
            const TKrellClassRec* to = ScriptClassOfType(type);
            const TKrellClassRec* from = ScriptClassOfType(fromType);
            if (to == nullptr || from == nullptr || to->Kind != ckClass || from->Kind != ckClass)
                return false;
        } else {
            type = ins.Arg1;
            const TKrellClassRec* to = s_.ClassList->GetClassById(type);
            if (to == nullptr || to->Kind != ckClass || to->GetHostClass() == nullptr)
                return false;
            const TKrellClassRec* from = fromType < 0 ? s_.ClassList->GetClassById(fromType) : ClassOfType(fromType);
            if ((from == nullptr || from->Kind != ckClass) && fromType != typeVARIANT && fromType != 0)
                return false;
        }
        ins.Op = OP_TYPE_CAST;
        ins.Arg1 = type;
        ins.Arg2 = 0;
        ins.MemberId = 0;
        if (ins.Res > 0 && TypeOf(ins.Res) == typeVARIANT && !declared_.contains(ins.Res) && !IsResultOrSelf(ins.Res))
            st_.SetTypeId(ins.Res, type);
        return true;
    }

    TKrellBaseScripter& s_;
    TKrellSymbolTable& st_;
    TKrellCode& code_;
    std::vector<int32_t> withStack_;
    std::vector<int32_t> namespaces_;
    std::unordered_set<int32_t> declared_;
    // The bare names inside WITH blocks that took the type of the field they name.
    std::unordered_set<int32_t> typedWithFields_;
    // The element type of each dynamic-array type the program declares.
    std::unordered_map<int32_t, int32_t> dynArrayElements_;
    // The temporaries that element reads of arrays of Integers write.
    std::unordered_set<int32_t> integerElements_;
    int32_t checkedPos_ = 0;
    bool declare_ = true;
    bool upCase_ = true;
    bool jsOperators_ = false;
};

} // namespace

bool TKrellBaseScripter::PostCompile()
{
    // Host definitions are looked up in the global list, which registrations on other threads may change.
    BeginGlobalRead();
    bool ok = false;
    try {
        ok = TPostCompilePass(*this).Run();
    } catch (...) {
        EndGlobalRead();
        throw;
    }
    EndGlobalRead();
    return ok;
}

// ---- type rules ---------------------------------------------------------------------------------------------------

bool TKrellBaseScripter::TypesCompatible(int32_t a, int32_t b) const
{
    if (a == b || a == typeVARIANT || b == typeVARIANT)
        return true;
    if (a >= KrellBaseTypeCount || b >= KrellBaseTypeCount || a <= 0 || b <= 0)
        return true;
    return KrellTypeAccepts(a, b);
}

int32_t TKrellBaseScripter::ResultType(int32_t a, int32_t b) const
{
    if (a == b)
        return a;
    if (a == typeVARIANT || b == typeVARIANT)
        return typeVARIANT;
    if (a >= KrellBaseTypeCount || b >= KrellBaseTypeCount)
        return 0;
    const int32_t r = KrellResultType(a, b);
    return r != 0 ? r : KrellResultType(b, a);
}

bool TKrellBaseScripter::TypesMatch(int32_t a, int32_t b) const
{
    if (a == b)
        return true;
    if (a >= KrellBaseTypeCount || b >= KrellBaseTypeCount)
        return false;
    return KrellTypeAccepts(a, b);
}

int32_t TKrellBaseScripter::TypeOfName(const std::string& typeName) const
{
    if (typeName.empty())
        return typeVARIANT;
    const int32_t base = KrellTypes().GetTypeID(typeName);
    if (base >= 0)
        return base;
    if (TKrellClassRec* rec = ClassList->FindClass(typeName))
        return rec->ClassId;
    return typeVARIANT;
}

int32_t TKrellBaseScripter::TypeOfId(int32_t id) const
{
    if (id > 0) {
        if (id > SymbolTable->Card)
            return 0;
        const int32_t type = SymbolTable->GetTypeId(id);
        return TypeList.Lookup(type);
    }
    if (id == 0)
        return 0;
    TKrellDefinition* definition = GlobalDefinitionList->GetRecordByIndex(-id);
    switch (definition->Kind) {
    case dkMethod:
        return TypeOfName(definition->TypeName);
    case dkVariable:
        return static_cast<const TKrellVariableDefinition*>(definition)->TypeId;
    case dkConstant:
        return static_cast<const TKrellConstantDefinition*>(definition)->TypeId;
    default:
        return 0;
    }
}

} // namespace vx
