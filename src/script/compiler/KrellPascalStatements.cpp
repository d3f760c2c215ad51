// Pascal statements: statement lists, the dispatch by first word, and the code of compound, conditional, loop,
// jump, with, exception and assignment or call statements.
#include "script/compiler/KrellPascalParser.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellSymbolTable.h"

namespace vx {

namespace {

// Switches the statement flag on for the instructions of one statement.
class TStatementFlagScope {
public:
    // The destructor clears the flag on each way out of the branch, a thrown failure included. It
    // keeps a reference, so the parser must outlive the scope.
    explicit TStatementFlagScope(TKrellParser& parser) : parser_(parser) { parser_.StatementFlag = 1; }
    ~TStatementFlagScope() { parser_.StatementFlag = 0; }
    // A copy would clear the flag when it died, while the original scope was still open.
    TStatementFlagScope(const TStatementFlagScope&) = delete;
    TStatementFlagScope& operator=(const TStatementFlagScope&) = delete;

private:
    TKrellParser& parser_;
};

} // namespace

// ---- lists and dispatch ----------------------------------------------------------------------------------------

void TKrellPascalParser::ParseStatementList()
{
    // The end of the text and a full stop are punctuation tokens; an identifier's id never ends the list.
    auto atEnd = [this] { return Token.TokenClass == tcSeparator && Token.Id == idEndOfText; };
    // Each round starts with Token on the first word of a statement. On return Token is the word
    // or mark that ended the list, left unread so that the caller can match "end", "except" or
    // "finally".
    for (;;) {
        ParseStatement();
        if (atEnd() || (Token.TokenClass == tcSpecial && Token.Id == idFullStop))
            return;
        Match(";");
        ReadToken();
        // Tested after the separator as well, so a list may finish with a ";" before its closing
        // word. The class check keeps a string constant that begins with a dot from ending the
        // list.
        if (atEnd() || (!Token.Text.empty() && Token.Text[0] == '.' && Token.TokenClass != tcStringConst) ||
            IsToken("end") || IsToken("except") || IsToken("finally"))
            return;
    }
}

// Picks the method by the first word and falls back to ParseSimpleStatement, so an unknown word is
// taken as an assignment or call. The nesting guard lives for the whole call, and nested
// statements come back through here, so each level is covered by one.
void TKrellPascalParser::ParseStatement()
{
    TNestingGuard nesting(*this);
    // Only a name that ParseLabelDecl gave KindLABEL, directly followed by ":", counts as a label.
    // LabelName is then pushed on LoopStack by a loop, which is how "break name" finds that loop.
    if (Token.TokenClass == tcIdentifier && GetKind(Token.Id) == KindLABEL && PeekIs(":")) {
        LabelName = Token.Text;
        DefineLabel();
        Match(":");
        ReadToken();
    }

    if (IsToken("begin")) {
        ParseCompound();
        ReadToken();
        // "end." closes like "end;".
        if (Token.TokenClass == tcSpecial && Token.Id == idFullStop)
            Token.Text = ";";
    } else if (IsToken("if")) {
        TStatementFlagScope flag(*this);
        ParseIf();
    } else if (IsToken("namespace")) {
        ParseNamespace(2);
    } else if (IsToken("function") || IsToken("procedure") || IsToken("operator")) {
        ParseRoutine(4, Levels.TopKind() == KindSUB ? 2 : 10);
    } else if (IsToken("constructor") || IsToken("destructor")) {
        ParseRoutine(IsToken("constructor") ? 2 : 3, 2);
    } else if (IsToken("var") || IsToken("const")) {
        const bool isConst = IsToken("const");
        // Set before the next word is read, so the name is already handled as a declaration.
        Declaring = 1;
        ReadToken();
        ParseVarList(false, 2, isConst);
    } else if (IsToken("class") && (PeekIs("function") || PeekIs("procedure") || PeekIs("operator") ||
                                    PeekIs("constructor") || PeekIs("destructor"))) {
        // class function TFoo.Make: the body of a class method.
        ReadToken();
        // ParseRoutine's first argument is 2 for a constructor, 3 for a destructor and 4 for the
        // other routine words, the same as in the branches without "class". This branch must stay
        // ahead of the plain "class" test, which would otherwise take the word as the start of a
        // class declaration.
        const int32_t kind = IsToken("constructor") ? 2 : IsToken("destructor") ? 3 : 4;
        ParseRoutine(kind, 2 + mfStatic);
    } else if (IsToken("class") || IsToken("record")) {
        ParseClass(2, IsToken("class") ? 1 : 2, -1);
    } else if (IsToken("type")) {
        ParseTypeSection();
    } else if (IsToken("enum")) {
        ParseEnum(-1);
    } else if (IsToken("program")) {
        ParseProgramHeader();
    } else if (IsToken("unit")) {
        ParseUnit();
    } else if (IsToken("case")) {
        ParseCase();
    } else if (IsToken("uses")) {
        ParseUses();
    } else if (IsToken("repeat")) {
        TStatementFlagScope flag(*this);
        ParseRepeat();
    } else if (IsToken("while")) {
        TStatementFlagScope flag(*this);
        ParseWhile();
    } else if (IsToken("for")) {
        TStatementFlagScope flag(*this);
        ParseFor();
    } else if (IsToken("break")) {
        TStatementFlagScope flag(*this);
        ParseBreak();
    } else if (IsToken("continue")) {
        TStatementFlagScope flag(*this);
        ParseContinue();
    } else if (IsToken("exit")) {
        TStatementFlagScope flag(*this);
        ParseExit();
    } else if (IsToken("halt")) {
        TStatementFlagScope flag(*this);
        ParseHalt();
    } else if (IsToken("with")) {
        TStatementFlagScope flag(*this);
        ParseWith();
    } else if (IsToken("try")) {
        TStatementFlagScope flag(*this);
        ParseTry();
    } else if (IsToken("raise")) {
        TStatementFlagScope flag(*this);
        ParseRaise();
    } else if (IsToken("label")) {
        TStatementFlagScope flag(*this);
        ParseLabelDecl();
    } else {
        TStatementFlagScope flag(*this);
        ParseSimpleStatement();
    }
    // Runs after the branch's flag scope has closed, so for those branches StatementFlag is
    // already 0 here.
    DestroyTempObjects();
}

// ---- compound and conditional statements -----------------------------------------------------------------------

void TKrellPascalParser::ParseCompound()
{
    // An empty block skips the list altogether. Token is left on "end"; ParseStatement reads past
    // it.
    ++BlockDepth;
    ReadToken();
    if (!IsToken("end"))
        ParseStatementList();
    --BlockDepth;
    Match("end");
}

// "if C then A else B" becomes: GO_FALSE l1, A, GO l2, l1:, B, l2:. Without an else, l1 is placed
// right after A.
void TKrellPascalParser::ParseIf()
{
    ReadToken();
    int32_t l1 = NewLabel();
    const int32_t c = Expression();
    // Has to come before the conditional jump, so that the cleanup lies on the path to both
    // branches.
    DestroyTempObjects();
    Gen(OP_GO_FALSE, l1, c, 0);
    const int32_t test = Code->Card;
    Match("then");
    ReadToken();
    ParseStatement();
    if (IsToken("else")) {
        const int32_t l2 = NewLabel();
        Gen(OP_GO, l2, 0, 0);
        SetLabelHere(l1);
        // The else line starts at the else branch's code. A line's last separator that comes before the test is
        // the if's own line (an else on the line of its if): the test and the then branch keep it.
        MoveLastSeparator(test);
        ReadToken();
        ParseStatement();
        // From here l1 stands for the end of the whole statement, so the one SetLabelHere below
        // serves both forms.
        l1 = l2;
    }
    SetLabelHere(l1);
}

void TKrellPascalParser::ParseCase()
{
    // The selector is evaluated once into s, and the branches are tested in source order. Each
    // test jumps to lNext when it fails, and each branch body ends with a jump to lEnd, so the
    // first match wins and nothing falls through.
    const int32_t lEnd = NewLabel();
    ReadToken();
    const int32_t s = Expression();
    Match("of");
    ReadToken();
    do {
        const int32_t lNext = NewLabel();
        const int32_t c = ParseCaseLabelList(s);
        Gen(OP_GO_FALSE, lNext, c, 0);
        Match(":");
        ReadToken();
        ParseStatement();
        Gen(OP_GO, lEnd, 0, 0);
        SetLabelHere(lNext);
        // The ";" is required after each branch, also the last one before "else" or "end".
        Match(";");
        ReadToken();
    } while (!IsToken("else") && !IsToken("end"));
    if (IsToken("else")) {
        ReadToken();
        // The else part is a single statement; several need "begin" and "end". Its ";" is
        // optional, unlike that of the branches.
        ParseStatement();
        if (IsToken(";"))
            ReadToken();
        Match("end");
    }
    SetLabelHere(lEnd);
    ReadToken();
}

// Each label's result is OR-ed into the first one's variable. With s = 4 and labels "1, 3..5", the
// first gives false, the second true, and r ends up true. No jump lies between the labels, so all
// of them are evaluated even after a match.
int32_t TKrellPascalParser::ParseCaseLabelList(int32_t s)
{
    const int32_t r = ParseCaseLabel(s);
    while (IsToken(",")) {
        ReadToken();
        const int32_t a = ParseCaseLabel(s);
        Gen(OP_OR, r, a, r);
    }
    return r;
}

// Returns a new temporary that is true when s matches. A range includes both ends: 3..5 tests s >=
// 3 and s <= 5. A reversed range such as 5..3 matches nothing, since no value passes both tests.
int32_t TKrellPascalParser::ParseCaseLabel(int32_t s)
{
    const int32_t v = Expression();
    const int32_t t = NewTempVar();
    if (IsToken("..")) {
        Gen(OP_GE, s, v, t);
        const int32_t t2 = NewTempVar();
        ReadToken();
        const int32_t w = Expression();
        Gen(OP_LE, s, w, t2);
        Gen(OP_AND, t, t2, t);
    } else {
        Gen(OP_EQ, s, v, t);
    }
    return t;
}

// ---- loops -----------------------------------------------------------------------------------------------------

void TKrellPascalParser::ParseWhile()
{
    const int32_t lHead = NewLabel();
    const int32_t lExit = NewLabel();
    // Placed before the condition is parsed, so the jump back from the end of the body evaluates
    // it again.
    SetLabelHere(lHead);
    ReadToken();
    const int32_t c = Expression();
    Gen(OP_GO_FALSE, lExit, c, 0);
    Match("do");
    ReadToken();
    // Pushed only around the body. The continue label is lHead, so "continue" goes back to the
    // test.
    LoopStack.Push(lExit, lHead, LabelName);
    ParseStatement();
    LoopStack.Pop();
    Gen(OP_GO, lHead, 0, 0);
    SetLabelHere(lExit);
}

void TKrellPascalParser::ParseRepeat()
{
    const int32_t lHead = NewLabel();
    const int32_t lExit = NewLabel();
    // "continue" needs a label of its own here: it must reach the condition at the bottom, not the
    // head of the body.
    const int32_t lCont = NewLabel();
    SetLabelHere(lHead);
    LoopStack.Push(lExit, lCont, LabelName);
    ReadToken();
    // ParseStatementList cannot be used for the body, because it does not stop at "until".
    while (!IsToken("until")) {
        // At the end of the text "until" can no longer come, so the missing word is reported here
        // instead of looping on.
        if (Token.TokenClass == tcSeparator && Token.Id == idEndOfText)
            Match("until");
        ParseStatement();
        if (IsToken(";"))
            ReadToken();
    }
    LoopStack.Pop();
    ReadToken();
    SetLabelHere(lCont);
    const int32_t c = Expression();
    // Jumps back while the condition is false, the reverse of a while loop, so the body has run
    // once before the first test.
    Gen(OP_GO_FALSE, lHead, c, 0);
    SetLabelHere(lExit);
}

void TKrellPascalParser::ParseFor()
{
    // "for i := 1 to 3" assigns 1, then repeats: test i <= 3, body, add 1. The body runs for 1, 2
    // and 3, and i is 4 when the test fails. With "5 to 3" the first test already fails and the
    // body never runs.
    const int32_t lHead = NewLabel();
    const int32_t lExit = NewLabel();
    const int32_t lCont = NewLabel();
    const int32_t t = NewTempVar();
    ReadToken();
    const int32_t v = Identifier();
    EvalIdentifier(v);
    Match(":=");
    ReadToken();
    const int32_t e = Expression();
    Gen(OP_ASSIGN, v, e, v);
    int32_t step = 1;
    if (IsToken("downto"))
        step = -1;
    else
        Match("to");
    ReadToken();
    // The code for the limit is emitted before lHead, so it is executed once and not on each
    // round.
    const int32_t limit = Expression();
    // "downto" differs only in the step of -1 and in the comparison below, which becomes OP_GE.
    const int32_t k = ConstId(Variant(step));
    SetLabelHere(lHead);
    Gen(step > 0 ? OP_LE : OP_GE, v, limit, t);
    Gen(OP_GO_FALSE, lExit, t, 0);
    Match("do");
    ReadToken();
    LoopStack.Push(lExit, lCont, LabelName);
    ParseStatement();
    LoopStack.Pop();
    // "continue" lands on the increment. If it went to lHead, the variable would keep its value
    // and the loop would not advance.
    SetLabelHere(lCont);
    Gen(OP_PLUS, v, k, v);
    Gen(OP_GO, lHead, 0, 0);
    SetLabelHere(lExit);
}

// ---- jumps -----------------------------------------------------------------------------------------------------

namespace {

// break and continue: the innermost loop, or the loop whose statement label follows the word.
template <typename LabelOf> void ParseLoopJump(TKrellPascalParser& p, LabelOf labelOf)
{
    if (p.LoopStack.Count() == 0)
        throw TKrellScriptFailure("Statement is not allowed here");
    // On entry Token is still the word "break" or "continue". Each path leaves it on what follows
    // the statement, and an empty name asks LoopStack for the innermost loop.
    if (p.PeekIs(";")) {
        p.Gen(OP_EXIT, labelOf(std::string()), 0, 0);
        p.ReadToken();
        return;
    }
    p.ReadToken();
    if (p.Token.TokenClass != tcIdentifier) {
        p.Gen(OP_EXIT, labelOf(std::string()), 0, 0);
        return;
    }
    p.Gen(OP_EXIT, labelOf(p.Token.Text), 0, 0);
    p.ReadToken();
}

} // namespace

void TKrellPascalParser::ParseBreak()
{
    ParseLoopJump(*this, [this](const std::string& name) { return LoopStack.GetBreakLabel(name); });
}

void TKrellPascalParser::ParseContinue()
{
    ParseLoopJump(*this, [this](const std::string& name) { return LoopStack.GetContinueLabel(name); });
}

void TKrellPascalParser::ParseExit()
{
    ReadToken();
    Gen(OP_EXIT0, 0, 0, 0);
    // Label 0 sets this apart from the loop jumps, which use the same opcode with a label taken
    // from LoopStack.
    Gen(OP_EXIT, 0, 0, 0);
}

void TKrellPascalParser::ParseHalt()
{
    ReadToken();
    if (!IsToken(";"))
        ReadToken();
    Gen(OP_HALT_GLOBAL, 0, 0, 0);
}

void TKrellPascalParser::ParseLabelDecl()
{
    // Must be on before the names are read and off again afterwards, or later names would be taken
    // as declarations too. The kind set here is what ParseStatement looks for in front of a ":".
    Declaring = 1;
    do {
        ReadToken();
        SetKind(Identifier(), KindLABEL);
    } while (IsToken(","));
    Declaring = 0;
}

// ---- with, try and raise ---------------------------------------------------------------------------------------

void TKrellPascalParser::ParseWith()
{
    ++WithDepth;
    ReadToken();
    // Counts the objects of this statement, so that EndWith closes just these and leaves those of
    // an enclosing "with" open.
    int32_t opened = 0;
    for (;;) {
        ParsingWithObjects = true;
        int32_t id = 0;
        // The flag applies to the object expression only, so it is reset even when parsing fails.
        try {
            id = Expression();
        } catch (...) {
            ParsingWithObjects = false;
            throw;
        }
        ParsingWithObjects = false;
        // The result of a call is copied into a temporary of its own, and that temporary is what
        // stays open for the body.
        if (LastIsCall()) {
            const int32_t t = NewTempVar();
            Gen(OP_ASSIGN, t, id, t);
            id = t;
        }
        // Pushed before the next object is parsed: in "with A, B do", B is read with A already
        // open.
        WithStack.Push(id);
        Gen(OP_BEGIN_WITH, id, 0, 0);
        ++opened;
        if (!IsToken(","))
            break;
        ReadToken();
    }
    Match("do");
    ReadToken();
    ParseStatement();
    EndWith(opened);
    --WithDepth;
}

void TKrellPascalParser::ParseTry()
{
    // With "except" the code is: TRY_ON, body, GO lAfter, CATCH, handler, lAfter:, lEnd:, TRY_OFF.
    // A body that finishes normally jumps over the handler. With "finally", lAfter lies before the
    // block instead, so the normal path runs it too.
    const int32_t lAfter = NewLabel();
    const int32_t lEnd = NewLabel();
    Gen(OP_TRY_ON, lEnd, 0, 0);
    ReadToken();
    if (!IsToken("except"))
        ParseStatementList();
    Gen(OP_GO, lAfter, 0, 0);
    if (IsToken("except")) {
        ReadToken();
        if (IsToken("on")) {
            Declaring = 1;
            ReadToken();
            const int32_t e = Identifier();
            // The position is kept because the class name comes later in the source; once it is
            // known, it is written into Arg2 of this instruction.
            const int32_t catchPos = Gen(OP_CATCH, e, 0, 0);
            Declaring = 0;
            // "on E: EClass" takes errors of that class and its descendants; the class's name goes with the CATCH.
            if (IsToken(":")) {
                ReadToken();
                int32_t classId = Identifier();
                // In a dotted name each part replaces the one before, so classId ends as the last
                // part: the class itself, not its qualifier.
                while (IsToken(".")) {
                    ReadToken();
                    classId = Identifier();
                }
                Code->At(catchPos).Arg2 = classId;
            }
            // The handler's name holds the raised error object.
            if (TKrellClassRec* rec = CurrentClassRec())
                rec->AddField(e, mfStatic);
            Match("do");
            ReadToken();
            ParseStatement();
            if (IsToken(";"))
                ReadToken();
        } else if (IsToken("end")) {
            // An empty except part still gets its CATCH. The 0 means that no variable was named.
            Gen(OP_CATCH, 0, 0, 0);
        } else {
            Gen(OP_CATCH, 0, 0, 0);
            ParseStatementList();
        }
        SetLabelHere(lAfter);
    } else if (IsToken("finally")) {
        Gen(OP_FINALLY, 0, 0, 0);
        // Placed after FINALLY, so the jump from the body skips that instruction but still enters
        // the block.
        SetLabelHere(lAfter);
        ReadToken();
        if (!IsToken("end"))
            ParseStatementList();
        Gen(OP_EXIT_ON_ERROR, 0, 0, 0);
    } else {
        // Token is neither "except" nor "finally" here, so this match cannot succeed and serves to
        // report the error.
        Match("except");
    }
    // This is the label that was given to TRY_ON at the start.
    SetLabelHere(lEnd);
    Gen(OP_TRY_OFF, 0, 0, 0);
    Match("end");
    ReadToken();
}

void TKrellPascalParser::ParseRaise()
{
    ReadToken();
    // "raise;" has no expression and passes 0 to THROW; otherwise it is the id of the error
    // object.
    const int32_t e = IsToken(";") ? 0 : Expression();
    Gen(OP_THROW, e, 0, 0);
}

// ---- assignments and calls -------------------------------------------------------------------------------------

void TKrellPascalParser::ParseSimpleStatement()
{
    if (IsToken("inherited")) {
        // Only directly inside a method: the global namespace alone is no class to inherit from.
        if (InnermostType() == 0 || CurrentMethod() == 0 || CurrentSub() != CurrentMethod())
            throw TKrellScriptFailure("Statement is not allowed here");
        const int32_t selfId = CurrentSelfId();
        if (PeekIs(";")) {
            // A bare "inherited;" calls the method of the same name with the current method's own
            // parameters. In a method with parameters A and B it pushes A, then B, and calls with
            // a count of 2. GetParamId counts from 1.
            const int32_t m = CurrentMethod();
            const int32_t n = GetCount(m);
            const int32_t r = NewTempRef();
            SetName(r, GetName(m));
            CreateRef(selfId, 1, r);
            for (int32_t i = 1; i <= n; ++i)
                Gen(OP_PUSH, SymbolTable->GetParamId(m, i), 0, 0);
            // For "Create" the call's result goes to the current object itself; for other methods
            // the result is dropped.
            const bool isCreate = TextEquals(GetName(m), "Create");
            AddCallRecord(Gen(OP_CALL, r, n, isCreate ? selfId : 0));
            ReadToken();
            return;
        }
        // Set before the next word is read, so that it is taken as the name of a member.
        MemberName = 1;
        ReadToken();
        Gen(OP_NOP, 0, 0, 0);
        const int32_t a = Identifier();
        CreateRef(selfId, 1, a);
        const bool isCreate = TextEquals(GetName(a), "Create");
        if (IsToken("(")) {
            ReadToken();
            int32_t n = 0;
            int32_t mask = 0;
            const bool noArguments = IsToken(")");
            if (!noArguments)
                n = ParseArguments(a, mask);
            Match(")");
            const int32_t call = Gen(OP_CALL, a, n, isCreate ? selfId : 0);
            if (noArguments)
                AddCallRecord(call);
            // Applies to the last instruction emitted, so nothing may be generated between the
            // call and this line.
            SetLastInt(mask);
            ReadToken();
        } else {
            // Without parentheses the ";" must follow directly. It is only checked, not consumed,
            // since the caller expects to find it.
            Match(";");
            AddCallRecord(Gen(OP_CALL, a, 0, isCreate ? selfId : 0));
        }
        return;
    }
    if (IsToken("print")) {
        ParsePrint();
        return;
    }
    if (IsToken("println")) {
        ParsePrintLn();
        return;
    }
    if (IsToken("goto")) {
        ParseGoto();
        return;
    }
    // Followed by "(", the word is an ordinary routine name and goes on to the designator below.
    // The same holds for "abort".
    if (IsToken("delete") && !PeekIs("(")) {
        ReadToken();
        Gen(OP_RELEASE, ParseDesignator(0), 0, 0);
        return;
    }
    if (IsToken("abort") && !PeekIs("(")) {
        AddCallRecord(Gen(OP_CALL, Identifier(), 0, 0));
        return;
    }

    const bool reduced = IsToken("reduced");
    if (reduced)
        ReadToken();
    int32_t base = 0;
    if (IsToken("(")) {
        // (X as TClass).Member
        ReadToken();
        const int32_t x = ParseDesignator(0);
        Match("as");
        ReadToken();
        const int32_t c = Identifier();
        // The cast is emitted as a call of the class with x as its one argument and also as its
        // result, so the member after the parenthesis is looked up on x.
        Gen(OP_PUSH, x, 0, 0);
        AddCallRecord(Gen(OP_CALL, c, 1, x));
        Match(")");
        ReadToken();
        base = x;
    }
    // Keeps the designator's code apart from earlier code for LastIsCall.
    Gen(OP_NOP, 0, 0, 0);
    int32_t d = ParseDesignator(base);
    if (IsToken(":=")) {
        ReadToken();
        if (reduced) {
            EmitReducedAssign(d);
            return;
        }
        int32_t obj = 0;
        int32_t n = 0;
        int32_t r = 0;
        // The designator was parsed as a read, so its last instruction is a call with n pushed
        // arguments. An assignment has to turn that read into a write.
        if (LastCall(obj, n, r)) {
            // An element or an indexed property is the target.
            if (Token.Id == idAtSign && Token.TokenClass == tcSpecial && n > 0) {
                // Assigning "@..." keeps the instruction but makes it fetch the item into r; the
                // last instruction of the expression then writes its result to r.
                Code->At(LastInstruction()).Op = OP_GET_ITEM;
                Expression();
                Code->At(LastInstruction()).Res = r;
            } else {
                // Only the call is dropped; the pushed indexes stay. For A[2] := 5 the 2 is
                // already pushed with n = 1, then 5 is pushed, and PUT_PROPERTY gets a count of 2.
                DropLast();
                const int32_t e = Expression();
                Gen(OP_PUSH, e, 0, 0);
                Gen(OP_PUT_PROPERTY, obj, n + 1, 0);
            }
            return;
        }
        // Inside function F, "F := 1" sets the result variable and not the function itself.
        if (d != 0 && d == CurrentSub())
            d = SymbolTable->GetResultId(d);
        const int32_t e = Expression();
        // Emitted ahead of the assignment, while d still holds its old value.
        if (e == NilId())
            Gen(OP_DESTROY_INTF, d, 0, 0);
        Gen(OP_ASSIGN, d, e, d);
        if (ConstIds.IndexOf(d) >= 0)
            throw TKrellScriptFailure("Cannot assign constant " + GetName(d));
        return;
    }
    // A name alone, as in "Foo;", is a call without arguments. For "Foo(1);" the designator has
    // already emitted the call, and the NOP above keeps a call from an earlier statement from
    // being mistaken for it.
    if (IsToken(";") && !LastIsCall())
        AddCallRecord(Gen(OP_CALL, d, 0, 0));
}

} // namespace vx
