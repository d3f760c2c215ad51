// Pascal expressions and designators: one instruction per operator, results in temporaries.
#include "script/compiler/KrellPascalParser.h"

#include "script/core/KrellOpcodes.h"
#include "script/core/KrellSymbolTable.h"

namespace vx {

int32_t TKrellPascalParser::ParseExpression()
{
    return Expression();
}

int32_t TKrellPascalParser::ParseArgExpression()
{
    return Expression();
}

// Takes at most one relational operator, so in "a = b = c" the second "=" is left to the caller.
// Parenthesised values come back in here, which is why the nesting guard is held for the whole
// call.
int32_t TKrellPascalParser::Expression()
{
    TNestingGuard nesting(*this);
    const int32_t left = SimpleExpression();
    int32_t op = 0;
    if (!MatchOperatorIn(RelOps, op))
        return left;
    if (op == OP_TYPE_CAST) {
        // A cast is a call of the type with one argument.
        Gen(OP_PUSH, left, 0, 0);
        const int32_t type = TypeAliasTarget(Identifier(), Code->Card);
        const int32_t t = NewTempVar();
        AddCallRecord(Gen(OP_CALL, type, 1, t));
        return t;
    }
    const int32_t right = SimpleExpression();
    const int32_t t = GenBinary(op, left, right);
    // The type lets Term and SimpleExpression choose short-circuit code: in "(a < b) and (c < d)"
    // the left operand is this temporary, and its type is what they test.
    SetTypeId(t, typeBOOLEAN);
    return t;
}

// Folds from the left: "a - b - c" gives t1 = a - b, then t2 = t1 - c. Term has already used up
// the MulOps operators, so "a + b * c" adds the product.
int32_t TKrellPascalParser::SimpleExpression()
{
    int32_t left = Term();
    int32_t op = 0;
    while (MatchOperatorIn(AddOps, op)) {
        // Only the left operand's type, as known while parsing, decides. If it is not boolean, the
        // plain operator is generated and both sides are evaluated. The right side is handed over
        // unparsed, so its instructions are generated inside ShortCircuitOr.
        if (op == OP_OR && ShortCircuit != 0 && GetTypeId(left) == typeBOOLEAN) {
            left = ShortCircuitOr(left, [this] { return Term(); });
        } else {
            const int32_t right = Term();
            left = GenBinary(op, left, right);
        }
    }
    return left;
}

int32_t TKrellPascalParser::Term()
{
    int32_t left = Factor();
    int32_t op = 0;
    while (MatchOperatorIn(MulOps, op)) {
        if (op == OP_AND && ShortCircuit != 0 && GetTypeId(left) == typeBOOLEAN) {
            left = ShortCircuitAnd(left, [this] { return Factor(); });
        } else {
            const int32_t right = Factor();
            left = GenBinary(op, left, right);
        }
    }
    return left;
}

// Unary operators apply to one factor, so "not a = b" compares (not a) with b. What no test here
// claims is parsed as a name by ParseDesignator.
int32_t TKrellPascalParser::Factor()
{
    const bool special = Token.TokenClass == tcSpecial;
    int32_t unary = 0;
    if (special && IsToken("not"))
        unary = OP_NOT;
    else if (special && IsToken("-"))
        unary = OP_UNARY_MINUS;
    else if (special && IsToken("+"))
        unary = OP_UNARY_PLUS;
    if (unary != 0) {
        // A chain such as "not not x" recurs through Factor alone and does not pass the guard in
        // Expression, so it needs its own.
        TNestingGuard nesting(*this);
        ReadToken();
        const int32_t t = NewTempVar();
        const int32_t operand = Factor();
        Gen(unary, operand, 0, t);
        return t;
    }
    if (special && IsToken("/"))
        return ParseRegExpLiteral("Create");
    if (IsConstToken()) {
        const int32_t id = Token.Id;
        if (Token.TokenClass == tcStringConst && GetTypeId(id) == typeSTRING)
            return EmitStringConst();
        ReadToken();
        return id;
    }
    if (special && IsToken("(")) {
        ReadToken();
        const int32_t value = Expression();
        Match(")");
        ReadToken();
        // A member of a parenthesised object, as in "(Shape as TRect).Width".
        if (IsToken("."))
            return ParseDesignator(value);
        return value;
    }
    if (special && IsToken("["))
        return ParseArrayLiteral();
    if (special && Token.Id == idAtSign) {
        TNestingGuard nesting(*this);
        const int32_t t = NewTempVar();
        ReadToken();
        // Looked up while the name is still the current token. In "@F(1)" or "@A[2]" the script
        // wrote the call itself, so that call stays.
        const bool callSyntax = PeekIs("[") || PeekIs("(");
        const int32_t start = Code->Card;
        int32_t designator = ParseDesignator(0);
        // The address of a parameterless function is the routine's, not its result's: drop the call that the
        // designator itself made and take the routine it called.
        int32_t callee = 0;
        int32_t count = 0;
        int32_t result = 0;
        // The comparison with start makes sure the call was generated by this designator; without
        // it a call from earlier code could be dropped.
        if (!callSyntax && LastInstruction() > start && LastCall(callee, count, result)) {
            DropLast();
            if (result == designator)
                designator = callee;
        }
        Gen(OP_ASSIGN_ADDRESS, t, designator, t);
        return t;
    }
    if (Token.TokenClass == tcKeyword && IsToken("inherited")) {
        // Only directly inside a method: the top level and routines nested in a method have no inherited member.
        if (InnermostType() == 0 || CurrentMethod() == 0 || CurrentSub() != CurrentMethod())
            throw TKrellScriptFailure("Statement is not allowed here");
        MemberName = 1;
        ReadToken();
        const int32_t member = Identifier();
        CreateRef(CurrentSelfId(), 1, member);
        if (!IsToken("(")) {
            AddCallRecord(Gen(OP_CALL, member, 0, member));
            return member;
        }
        ReadToken();
        const int32_t t = NewTempVar();
        int32_t mask = 0;
        int32_t count = 0;
        if (!IsToken(")"))
            count = ParseArguments(member, mask);
        const int32_t call = Gen(OP_CALL, member, count, t);
        if (count == 0)
            AddCallRecord(call);
        SetLastInt(mask);
        Match(")");
        ReadToken();
        return t;
    }
    return ParseDesignator(0);
}

// An id of 0 starts at the current token; another value is a base already computed, to which only
// suffixes are added. Each suffix replaces id by its own result: in "A.B(1)[2]" the member B is
// referenced, called with 1 into t1, and t1 is called with 2 into t2.
int32_t TKrellPascalParser::ParseDesignator(int32_t id)
{
    if (id == 0) {
        const int32_t codeBefore = Code->Card;
        id = TypeAliasTarget(EvalIdentifier(Identifier()), codeBefore);
    }
    // Taken once, from the base. With rank 2, "A[1, 2]" passes and "A[1]" raises the mismatch; a
    // rank of 0 turns the check off.
    const int32_t rank = SymbolTable->GetRank(id);
    for (;;) {
        if (Token.TokenClass != tcSpecial)
            return id;
        if (IsToken("(")) {
            const int32_t callee = id;
            const int32_t t = NewTempVar();
            ReadToken();
            int32_t mask = 0;
            if (IsToken(")")) {
                AddCallRecord(Gen(OP_CALL, callee, 0, t));
                SetLastInt(mask);
            } else {
                const int32_t count = ParseArguments(callee, mask);
                Gen(OP_CALL, callee, count, t);
                SetLastInt(mask);
                // Must follow SetLastInt: the mask belongs to the call, which has to be the last
                // instruction when it is set.
                EmitElementWriteBacks();
            }
            Match(")");
            ReadToken();
            id = t;
        } else if (IsToken(".")) {
            const int32_t owner = id;
            MemberName = 1;
            ReadToken();
            int32_t member = 0;
            if (IsToken("Create") || IsToken("CreateNew")) {
                const int32_t t = NewTempVar();
                // The object has to exist first: the constructor is then referenced as a member of
                // the new object t, not of the class.
                Gen(OP_CREATE_OBJECT, owner, 0, t);
                member = Identifier();
                CreateRef(t, 0, member);
                SetTypeId(member, t);
            } else {
                if (IsToken("free")) {
                    Token.Text = "Free";
                    SetName(Token.Id, "Destroy");
                }
                if (IsKeyword(Token.Text)) {
                    // A member spelled like a keyword gets a fresh symbol that carries the name.
                    member = NewTempVar();
                    SetName(member, Token.Text);
                    ReadToken();
                } else {
                    member = Identifier();
                }
                CreateRef(owner, 0, member);
            }
            id = member;
            // With no argument list following, the member is called at once, which serves property
            // reads and parameterless methods alike. Otherwise the next round of the loop makes
            // the call with its arguments.
            if (!IsToken("(") && !IsToken("[")) {
                if (GetKind(owner) == KindVOBJECT) {
                    const int32_t t = NewTempVar();
                    Gen(OP_CALL, member, 0, t);
                    id = t;
                } else {
                    Gen(OP_CALL, member, 0, member);
                }
            }
        } else if (IsToken("[")) {
            const int32_t callee = id;
            const int32_t t = NewTempVar();
            ReadToken();
            int32_t mask = 0;
            const int32_t count = ParseArguments(callee, mask);
            NoteElementRead(Gen(OP_CALL, callee, count, t));
            SetLastInt(mask);
            Match("]");
            if (rank > 0 && count != rank)
                throw TKrellScriptFailure("Rank mismatch");
            ReadToken();
            id = t;
        } else if (IsToken("^")) {
            ReadToken();
            const int32_t t = NewTempVar();
            Gen(OP_GET_TERMINAL, id, 0, t);
            id = t;
        } else {
            return id;
        }
    }
}

} // namespace vx
