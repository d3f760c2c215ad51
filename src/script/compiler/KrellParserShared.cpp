// The constructs that the parser base compiles for every language: used units, argument lists, array literals,
// regular-expression literals, formatted strings and page text, print statements, record constants, labels and
// goto, calling-convention words, short-circuit Boolean operators and the reduced assignment.
#include "rtl/SysUtils.h"
#include "script/compiler/KrellParser.h"
#include "script/core/HClassesList.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellSymbolTable.h"

#include <climits>
#include <memory>
#include <unordered_set>

namespace vx {

namespace {

// The text up to the first full stop.
std::string UpToFirstFullStop(const std::string& s)
{
    // "a.b.c" gives "a", a text without a full stop comes back whole, and one that starts with a
    // full stop gives an empty string.
    const size_t dot = s.find('.');
    return dot == std::string::npos ? s : s.substr(0, dot);
}

// The Format call of a string with format placeholders: the names are looked up at run time in the open scopes,
// collected into an array, and the array is destroyed after the call. Answers the id of the result.
int32_t GenFormatCall(TKrellParser& p, int32_t stringId)
{
    // The names stay in the scanner. Both callers clear them afterwards, since otherwise the next
    // string would be compiled as a format string too. Both also call this only when there is at
    // least one name.
    const std::vector<std::string> names = p.Scanner->FormatNames;
    const int32_t n = static_cast<int32_t>(names.size());
    const int32_t format = p.FindId("Format");
    const int32_t a = p.NewTempVar();
    const int32_t r = p.NewTempVar();
    // CREATE_ARRAY takes the highest index, not the number of elements: three names push 2.
    p.Gen(OP_PUSH, p.ConstId(Variant(n - 1)), 0, 0);
    p.Gen(OP_CREATE_ARRAY, a, 1, 0);
    for (int32_t i = 0; i < n; ++i) {
        p.Gen(OP_PUSH, p.ConstId(Variant(i)), 0, 0);
        const int32_t e = p.NewTempVar();
        p.SetName(e, names[static_cast<size_t>(i)]);
        p.Gen(OP_EVAL_WITH, 0, 0, e);
        p.Gen(OP_PUSH, e, 0, 0);
        // The 2 counts the pushed operands of the store, which are the index and the value.
        p.Gen(OP_PUT_PROPERTY, a, 2, 0);
    }
    // Format gets the string first and the array second, so the order of these two pushes matters.
    p.Gen(OP_PUSH, stringId, 0, 0);
    p.Gen(OP_PUSH, a, 0, 0);
    p.Gen(OP_CALL, format, 2, r);
    p.Gen(OP_DESTROY_OBJECT, a, 0, 0);
    return r;
}

// One bound of a range element: an integer literal, or the first character of a string literal.
struct TRangeBound {
    int64_t Value = 0;
    bool IsChar = false;
};

// Integers of the 32-bit range as Integer, larger ones as Int64, as the scanner gives literals.
Variant IntegerValue(int64_t v)
{
    // 2147483647 still becomes an Integer, while 2147483648 becomes an Int64.
    if (v >= INT32_MIN && v <= INT32_MAX)
        return Variant(static_cast<int32_t>(v));
    return Variant(v);
}

TRangeBound ReadRangeBound(const TKrellToken& token)
{
    // Just a single literal token is accepted as a bound, so a named constant fails here. Of a
    // longer string the first character alone counts: "abc" gives 97.
    if (token.TokenClass == tcIntegerConst)
        return {token.Value.AsInt64(), false};
    // An empty string has no first character to stand for.
    if (token.TokenClass == tcStringConst && !token.Text.empty())
        return {static_cast<uint8_t>(token.Text[0]), true};
    throw TKrellScriptFailure("Constant expected");
}

} // namespace

// ---- used units ------------------------------------------------------------------------------------------------

void TKrellParser::ParseUses()
{
    // Card is the number of the last instruction generated so far, so the noted position lies
    // directly before the code of this clause. That code ends with the HALT_OR_NOP after the loop.
    if (TKrellClassRec* rec = CurrentClassRec())
        rec->InitPositions.Add(Code->Card);
    // The keys of this clause, upper-cased: a unit is named once.
    std::unordered_set<std::string> keys;
    do {
        std::string source;
        Gen(OP_SKIP, 0, 0, 0);
        if (IgnoreCase == 0)
            Gen(OP_UPCASE_ON, 0, 0, 0);
        ReadToken();
        const std::string key = Token.Text + FileExt;
        // The key carries the file extension and is compared in upper case, so "uses Foo, FOO" is
        // refused even in a case-sensitive language.
        if (!keys.insert(UpperCase(key)).second)
            throw Exception("Redeclared identifier " + key);
        int32_t a = EvalIdentifier(Identifier());
        // For A.B the loop makes B a reference on A and goes on from B, so that a ends up as the
        // id of the last name. MemberName has to be set before the token is read.
        while (IsToken(".")) {
            MemberName = 1;
            ReadToken();
            const int32_t b = Identifier();
            CreateRef(a, 0, b);
            a = b;
        }
        UseStack.Push(a);
        Gen(OP_USE_NAMESPACE, a, 0, 0);

        if (IsToken("in")) {
            ReadToken();
            const std::string fileName = Token.Text;
            std::string full = Scripter->FindFile(fileName);
            // A file that is not found is no error here: the name as written stands in for the
            // full path.
            if (full.empty())
                full = fileName;
            const int32_t nameId = NewInitializedVar(Variant(fileName));
            const int32_t fullId = NewInitializedVar(Variant(full));
            Gen(OP_ON_USES, nameId, fullId, 0);
            if (Scripter->OnUsedModule) {
                // The handler receives the text of a module that is already loaded under this
                // name, or an empty source if there is none. What source holds after the call is
                // what AddUsedModule gets.
                if (const TKrellModule* m = Scripter->Modules.Find(fileName))
                    source = m->Text;
                Scripter->OnUsedModule(Scripter->Owner, UpToFirstFullStop(fileName), full, source);
            }
            ReadToken();
            Scripter->AddUsedModule(fileName, source, LanguageName, SyntaxCheckOnly != 0);
        } else if (NamespaceAsModule != 0) {
            if (Scripter->OnUsedModule) {
                if (const TKrellModule* m = Scripter->Modules.Find(key))
                    source = m->Text;
                std::string full = Scripter->FindFile(key);
                if (full.empty())
                    full = key;
                Scripter->OnUsedModule(Scripter->Owner, UpToFirstFullStop(key), full, source);
            }
            Scripter->AddUsedModule(key, source, LanguageName, SyntaxCheckOnly != 0);
        }
    } while (IsToken(","));
    if (IgnoreCase == 0)
        Gen(OP_UPCASE_OFF, 0, 0, 0);
    Gen(OP_HALT_OR_NOP, 0, 0, 0);
}

// ---- arguments and array literals ------------------------------------------------------------------------------

int32_t TKrellParser::ParseArguments(int32_t callee, int32_t& mask, bool addCallRecord, bool forgetTemps)
{
    // Entered on the first token of the first argument, so an empty list must be handled by the
    // caller. It leaves the token behind the last argument for the caller to match, and generates
    // one PUSH per argument but not the CALL.
    uint32_t bits = 0;
    int32_t count = 0;
    // The results are gathered in locals and moved to the members at the end, because an argument
    // may hold a call or an index of its own, whose ParseArguments overwrites those members.
    std::vector<int32_t> ids;
    std::vector<uint8_t> constCopies;
    std::vector<TElementWriteBack> writeBacks;
    InArguments = 1;
    std::unique_ptr<TKrellCallRec> record;
    if (addCallRecord) {
        // The record is owned here until AddRec takes it over, so a failure while an argument is
        // parsed still frees it.
        record = std::make_unique<TKrellCallRec>();
        record->Column = Scanner->Column;
    }
    for (;;) {
        ++count;
        const int32_t column = Scanner->Column;
        int32_t arg = ParseArgExpression();
        const bool constCopy = GetKind(arg) == KindCONST;
        // An element read into the argument's temporary, given to a var parameter: the element is a copy, so the
        // parameter's value is written back after the call.
        // The read may be followed by the separators of line ends before the argument's end.
        const int32_t last = LastInstruction();
        // This holds just when the argument is the bare element: the last real instruction must be
        // the very CALL noted by NoteElementRead, with its result in arg. For a[i] + 1 the
        // addition comes last, so nothing is written back.
        const bool elementToVar = !constCopy && last > 0 && LastElementRead.CallPos == last &&
                                  Code->At(last).Op == OP_CALL && Code->At(last).Res == arg &&
                                  LastElementRead.IntoArray && TakesByReference(callee, count);
        if (constCopy) {
            // A by-reference parameter must never change the constant itself.
            const int32_t t = NewTempVar();
            Gen(OP_ASSIGN, t, arg, t);
            SetTypeId(t, GetTypeId(arg));
            arg = t;
        } else if (count <= 31) {
            // Bit n stands for argument n, and bit 0 stays unused: variables in places 1 and 3
            // give 2 + 8 = 10. Constants leave their bit clear, and arguments past the 31st are
            // not marked, since the mask has 32 bits.
            bits |= 1u << count;
        }
        const TElementRead element = elementToVar ? LastElementRead : TElementRead();
        const int32_t pos = Gen(OP_PUSH, arg, count, callee);
        if (record) {
            record->ArgPositions.Add(pos);
            record->ArgColumns.Add(column);
        }
        ids.push_back(arg);
        constCopies.push_back(constCopy ? 1 : 0);
        if (elementToVar) {
            // The write goes to the element the argument named: indexes the callee may change are kept now.
            TElementWriteBack w{element.Container, element.Indexes, arg};
            for (size_t k = 0; k < w.Indexes.size(); ++k) {
                // A constant index already sits in a temporary of its own, made by the copy for
                // constants when the index list was parsed, so it needs no second one.
                if (element.IndexIsConstCopy[k] != 0)
                    continue;
                const int32_t t = NewTempVar();
                Gen(OP_ASSIGN, t, w.Indexes[k], t);
                SetTypeId(t, GetTypeId(w.Indexes[k]));
                w.Indexes[k] = t;
            }
            writeBacks.push_back(std::move(w));
        }
        if (!IsToken(","))
            break;
        ReadToken();
    }
    if (record) {
        // The caller must generate the CALL as the very next instruction. Anything put between
        // would leave the record pointing at the wrong position.
        const int32_t callPos = Code->Card + 1;
        record->CallPos = callPos;
        Scripter->CallRecList.AddRec(callPos, record.release());
    }
    InArguments = 0;
    LastArgumentIds = std::move(ids);
    LastArgumentIsConstCopy = std::move(constCopies);
    PendingWriteBacks = std::move(writeBacks);
    // For a routine named in OpenArrayRoutineList the temporaries stay listed even when the caller
    // asks to forget them.
    if (forgetTemps && (OpenArrayRoutineList == nullptr || OpenArrayRoutineList->IndexOf(GetName(callee)) < 0))
        TempObjects.Clear();
    mask = static_cast<int32_t>(bits);
    return count;
}

void TKrellParser::NoteElementRead(int32_t callPos)
{
    // Call this directly after the CALL that reads the element has been generated: the indexes
    // come from LastArgumentIds, which the next argument list replaces.
    LastElementRead.CallPos = callPos;
    LastElementRead.Container = Code->At(callPos).Arg1;
    LastElementRead.Indexes = LastArgumentIds;
    LastElementRead.IndexIsConstCopy = LastArgumentIsConstCopy;
    LastElementRead.IntoArray = WritesElementInto(LastElementRead.Container);
    // The result of the read counts as a container from now on. In a[1][2] the temporary that
    // holds a[1] is thereby accepted by WritesElementInto when the second index is read.
    if (LastElementRead.IntoArray)
        ArrayRowTemps.insert(Code->At(callPos).Res);
}

bool TKrellParser::WritesElementInto(int32_t container) const
{
    if (container <= 0)
        return false;
    if (ArrayRowTemps.count(container) != 0)
        return true;
    // Apart from the noted row temporaries, a container qualifies if it is a string, or a variable
    // whose type name leads to a class with a host definition of a dynamic array. The range check
    // on type comes first because the id is used to fetch a name from the symbol table.
    const int32_t type = GetTypeId(container);
    if (type == typeSTRING)
        return true;
    if (type <= 0 || type >= SymbolTable->Card || GetKind(container) != KindVAR)
        return false;
    const TKrellClassRec* c = Scripter->ClassList->FindClass(GetName(type));
    return c != nullptr && c->HostDefinition != nullptr && c->HostDefinition->ClassKind == ckDynArray;
}

bool TKrellParser::TakesByReference(int32_t callee, int32_t position) const
{
    // A negative callee is the negated index of a host definition. ByRef counts from 0, so
    // position 1 looks at ByRef[0], and a position beyond its end counts as by value.
    if (callee < 0) {
        const TKrellDefinition* found = GlobalDefinitionList->GetRecordByIndex(-callee);
        const auto* d =
            found != nullptr && found->Kind == dkMethod ? static_cast<const TKrellMethodDefinition*>(found) : nullptr;
        const auto k = static_cast<size_t>(position - 1);
        return d != nullptr && k < d->ByRef.size() && d->ByRef[k] != 0;
    }
    // For a script routine the mark is a Misc of 1 on the parameter, as VarParamName sets it. A
    // callee of 0 answers false.
    return callee > 0 && GetKind(callee) == KindSUB && position <= GetCount(callee) &&
           SymbolTable->GetMisc(SymbolTable->GetParamId(callee, position)) == 1;
}

void TKrellParser::EmitElementWriteBacks()
{
    if (PendingWriteBacks.empty())
        return;
    // This must run directly after the CALL has been generated, because the last instruction is
    // taken for that call.
    const int32_t call = Code->Card;
    // The same instructions as an assignment to the element.
    for (const TElementWriteBack& w : PendingWriteBacks) {
        const auto n = static_cast<int32_t>(w.Indexes.size());
        // The store counts the indexes plus the value: for a[i, j] it gets i, j and the changed
        // temporary, three operands.
        for (int32_t k = 0; k < n; ++k)
            Gen(OP_PUSH, w.Indexes[static_cast<size_t>(k)], k + 1, w.Container);
        Gen(OP_PUSH, w.Value, 0, 0);
        Gen(OP_PUT_PROPERTY, w.Container, n + 1, 0);
    }
    PendingWriteBacks.clear();
    // The two members mark off the write-backs: they lie after WriteBackCall, up to and including
    // WriteBackEnd. With nothing pending both keep their earlier values.
    WriteBackCall = call;
    WriteBackEnd = Code->Card;
}

int32_t TKrellParser::ParseArrayLiteral()
{
    Match("[");
    ReadToken();
    // high is the index of the last element so far. It starts at -1, so an empty literal creates
    // its array with -1.
    int64_t high = -1;
    const int32_t t = NewTempVar();
    if (InArguments != 0)
        TempObjects.Add(t);
    // The array must be created before its elements are stored, but its size is known only at the
    // closing bracket. This push is a placeholder that gets its operand after the loop.
    const int32_t first = Gen(OP_PUSH, 0, 0, 0);
    Gen(OP_CREATE_ARRAY, t, 1, 0);
    auto addElement = [&](int32_t valueId) {
        ++high;
        Gen(OP_PUSH, ConstId(Variant(static_cast<int32_t>(high))), 0, 0);
        Gen(OP_PUSH, valueId, 0, 0);
        Gen(OP_PUT_PROPERTY, t, 2, 0);
    };
    auto checkSize = [&](int64_t more) {
        // high + 1 elements exist already. A range is checked as a whole before its first element
        // is generated, so a huge one is refused without filling the code first.
        if (high + 1 + more > MaxArrayLiteralElements)
            throw TKrellScriptFailure("Range check error");
    };
    if (!IsToken("]")) {
        for (;;) {
            if (PeekIs("..")) {
                const TRangeBound lo = ReadRangeBound(Token);
                // The first read moves to the two dots, the second to the upper bound.
                ReadToken();
                ReadToken();
                const TRangeBound hi = ReadRangeBound(Token);
                // Both bounds are numbers or both are characters.
                if (hi.IsChar != lo.IsChar)
                    throw TKrellScriptFailure("Constant expected");
                if (hi.Value >= lo.Value)
                    checkSize(hi.Value - lo.Value + 1);
                // 'a'..'c' adds "a", "b" and "c". A range whose upper bound is below the lower
                // one, such as 5..3, adds nothing and raises no error.
                for (int64_t v = lo.Value; v <= hi.Value; ++v) {
                    const Variant value = lo.IsChar ? Variant(std::string(1, static_cast<char>(v))) : IntegerValue(v);
                    addElement(ConstId(value));
                }
                ReadToken();
            } else {
                checkSize(1);
                // addElement does not serve here: the index must be pushed before the code of the
                // element's expression is generated, while the value's id is known only
                // afterwards.
                ++high;
                Gen(OP_PUSH, ConstId(Variant(static_cast<int32_t>(high))), 0, 0);
                const int32_t e = ParseArgExpression();
                Gen(OP_PUSH, e, 0, 0);
                Gen(OP_PUT_PROPERTY, t, 2, 0);
            }
            if (!IsToken(","))
                break;
            ReadToken();
        }
    }
    // The placeholder now gets the highest index: three elements give 2.
    Code->At(first).Arg1 = ConstId(Variant(static_cast<int32_t>(high)));
    Match("]");
    ReadToken();
    return t;
}

// ---- regular expressions, strings and page text ----------------------------------------------------------------

int32_t TKrellParser::ParseRegExpLiteral(const std::string& constructorName)
{
    // Entered with the scanner standing at the pattern. The generated code finds the RegExp class
    // at run time, creates an object, calls the constructor without arguments and then hands over
    // the pattern through the property "source".
    std::string body;
    Scanner->ScanRegExpBody(body);
    const int32_t r = NewTempVar();
    SetName(r, "RegExp");
    const int32_t c = NewTempVar();
    SetName(c, constructorName);
    const int32_t s = NewTempVar();
    SetName(s, "source");
    const int32_t o = NewTempVar();
    Gen(OP_EVAL_WITH, 0, 0, r);
    Gen(OP_CREATE_OBJECT, r, 0, o);
    CreateRef(o, 0, c);
    Gen(OP_CALL, c, 0, o);
    CreateRef(o, 0, s);
    Gen(OP_PUSH, ConstId(Variant(body)), 0, 0);
    Gen(OP_PUT_PROPERTY, s, 1, 0);
    ReadToken();
    Match("/");
    // Flags are read if the character peeked after the closing slash is g, i or m in either case.
    // The whole next token is then taken as flags: /x/gi sets "global" and "ignoreCase", and other
    // letters in it are skipped without an error.
    switch (Scanner->PeekChar(1)) {
    case 'g':
    case 'G':
    case 'i':
    case 'I':
    case 'm':
    case 'M': {
        ReadToken();
        for (const char letter : Token.Text) {
            const char* property = nullptr;
            switch (letter) {
            case 'g':
            case 'G':
                property = "global";
                break;
            case 'i':
            case 'I':
                property = "ignoreCase";
                break;
            case 'm':
            case 'M':
                property = "multiline";
                break;
            default:
                break;
            }
            if (property == nullptr)
                continue;
            const int32_t flag = NewTempVar();
            SetName(flag, property);
            CreateRef(o, 0, flag);
            Gen(OP_PUSH, ConstId(Variant("true")), 0, 0);
            Gen(OP_PUT_PROPERTY, flag, 1, 0);
        }
        break;
    }
    default:
        break;
    }
    ReadToken();
    return o;
}

int32_t TKrellParser::EmitStringConst()
{
    // The placeholder names belong to the current token. They must be used and cleared before the
    // next token is read, which may be a string with names of its own.
    int32_t value = Token.Id;
    if (!Scanner->FormatNames.empty())
        value = GenFormatCall(*this, value);
    Scanner->FormatNames.clear();
    ReadToken();
    // The form with an explicit list: the string is pushed, then the literal is built and pushed,
    // and Format is called with the two. A string with placeholders has been through its own
    // Format call by then, and that result is formatted again.
    if (IsToken("with")) {
        ReadToken();
        Gen(OP_PUSH, value, 0, 0);
        const int32_t list = ParseArrayLiteral();
        Gen(OP_PUSH, list, 0, 0);
        const int32_t t = NewTempVar();
        Gen(OP_CALL, FindId("Format"), 2, t);
        value = t;
    }
    return value;
}

void TKrellParser::EmitPageText()
{
    const int32_t id = SymbolTable->AddStringConst(Token.Text);
    // start + 1 is the first instruction generated for this text: the first push of the Format
    // call if there is one, otherwise the PRINT_HTML itself.
    const int32_t start = Code->Card;
    const int32_t text = Scanner->FormatNames.empty() ? id : GenFormatCall(*this, id);
    Gen(OP_PRINT_HTML, text, 0, start + 1);
    Scanner->FormatNames.clear();
}

void TKrellParser::ParsePrint()
{
    ReadToken();
    for (;;) {
        // Each expression gets a PRINT of its own directly after its code, so the first value is
        // printed before the second is computed.
        Gen(OP_PRINT, ParseArgExpression(), 0, 0);
        if (!IsToken(","))
            break;
        ReadToken();
    }
}

void TKrellParser::ParsePrintLn()
{
    ParsePrint();
    // The machine prints these four characters as a line break.
    Gen(OP_PRINT, ConstId(Variant("\\r\\n")), 0, 0);
}

void TKrellParser::ParseRecordConst(int32_t r)
{
    // The method calls itself for each inner bracket, so the guard is taken anew at every level of
    // nesting.
    TNestingGuard nesting(*this);
    ReadToken();
    int32_t i = -1;
    if (!IsToken(")")) {
        for (;;) {
            ++i;
            const int32_t t = NewTempVar();
            // Fields are filled by position, from 0. For (1, (2, 3)) field 0 gets 1, and field 1
            // is treated as a record whose fields 0 and 1 get 2 and 3. Empty brackets leave the
            // record as it is.
            Gen(OP_GET_FIELD, r, i, t);
            if (IsToken("(")) {
                ParseRecordConst(t);
            } else {
                const int32_t v = ParseArgExpression();
                Gen(OP_ASSIGN, t, v, t);
            }
            if (!IsToken(","))
                break;
            ReadToken();
        }
    }
    Match(")");
    ReadToken();
}

// ---- operators -------------------------------------------------------------------------------------------------

int32_t TKrellParser::GenBinary(int32_t op, int32_t left, int32_t right)
{
    const int32_t t = NewTempVar();
    Gen(op, left, right, t);
    return t;
}

bool TKrellParser::MatchOperatorIn(const TKrellIds& list, int32_t& op)
{
    // Without a match neither op nor the current token changes, so a caller can go on to try
    // another list.
    if (Token.TokenClass != tcSpecial || list.IndexOf(Token.Id) < 0)
        return false;
    op = Token.Id;
    ReadToken();
    return true;
}

int32_t TKrellParser::ParseBoundsCount()
{
    Match("[");
    ReadToken();
    // One dimension more than there are commas: [] gives 1 and [,,] gives 3. A bound written
    // between them fails at the closing bracket.
    int32_t n = 1;
    while (IsToken(",")) {
        ++n;
        ReadToken();
    }
    Match("]");
    ReadToken();
    return n;
}

int32_t TKrellParser::ParseCallConvWord()
{
    static constexpr const char* words[] = {"register", "pascal", "cdecl", "stdcall", "safecall"};
    TKrellToken next;
    // The word is only peeked at, so on -1 the current token has not moved. Otherwise the result
    // is its place in the list, from 0 for register to 4 for safecall, and the token behind the
    // word is current.
    Scanner->PeekToken(next);
    for (int32_t convention = 0; convention < 5; ++convention) {
        if (next.TokenClass == tcStringConst || !TextEquals(next.Text, words[convention]))
            continue;
        const int32_t last = SymbolTable->Card;
        ReadToken();
        ReadToken();
        // The word got an entry of its own when it was read.
        SymbolTable->CutBack(last);
        return convention;
    }
    return -1;
}

int32_t TKrellParser::ShortCircuitAnd(int32_t left, const std::function<int32_t()>& parseRight)
{
    const int32_t l = NewLabel();
    const int32_t t = NewTempVar();
    // t holds the result on both paths. If the left side is false the jump leaves its value in t,
    // otherwise the right side overwrites it. parseRight has to generate its code between the jump
    // and the label, or it would run in either case.
    Gen(OP_ASSIGN, t, left, t);
    Gen(OP_GO_FALSE, l, t, 0);
    const int32_t r = parseRight();
    Gen(OP_ASSIGN, t, r, t);
    SetLabelHere(l);
    return t;
}

int32_t TKrellParser::ShortCircuitOr(int32_t left, const std::function<int32_t()>& parseRight)
{
    const int32_t l = NewLabel();
    const int32_t t = NewTempVar();
    // The mirror image of ShortCircuitAnd: a true left side stays in t as the result and the code
    // of the right side is jumped over.
    Gen(OP_ASSIGN, t, left, t);
    Gen(OP_GO_TRUE, l, t, 0);
    const int32_t r = parseRight();
    Gen(OP_ASSIGN, t, r, t);
    SetLabelHere(l);
    return t;
}

// ---- reduced assignment ----------------------------------------------------------------------------------------

void TKrellParser::EmitReducedAssign(int32_t target)
{
    const int32_t first = Code->Card;
    const int32_t v = ParseExpression();
    bool hasSeparator = false;
    TKrellInstruction separator;
    // A separator behind the expression would hide the call that the test below looks for. It is
    // taken off here and put back as the last instruction.
    if (Code->Card > first && Code->At(Code->Card).Op == OP_SEPARATOR) {
        separator = Code->At(Code->Card);
        hasSeparator = true;
        --Code->Card;
    }
    int32_t obj = 0;
    int32_t n = 0;
    int32_t r = 0;
    const int32_t callPos = Code->Card;
    // An expression that ends in a call may have read an element out of target itself. Its result
    // is saved in t before the container is destroyed.
    if (callPos > first && LastCall(obj, n, r) && LastInstruction() == callPos) {
        const int32_t t = NewTempVar();
        Gen(OP_ASSIGN, t, r, t);
        // The element is taken out of the container before the container goes: its index pushes run again.
        for (int32_t pos = first + 1; pos < callPos; ++pos) {
            const TKrellInstruction ins = Code->At(pos);
            if (ins.Op == OP_SEPARATOR) {
                separator = ins;
                hasSeparator = true;
                // A separator inside the repeated code becomes a NOP with the same stop point and
                // position. The last one met is generated again at the very end.
                const int32_t p = Code->AddInstruction(OP_NOP, 0, 0, 0, ins.StopPoint);
                Code->At(p).Pos = ins.Pos;
                continue;
            }
            const int32_t p = Code->AddInstruction(ins.Op, ins.Arg1, ins.Arg2, ins.Res, ins.StopPoint);
            TKrellInstruction& copy = Code->At(p);
            // AddInstruction takes neither the reference mask nor the source position, so both are
            // carried over by hand.
            copy.RefMask = ins.RefMask;
            copy.Pos = ins.Pos;
        }
        // Nil goes into the element's place, on top of the repeated index pushes, so that the
        // container no longer holds the element when it is destroyed.
        Gen(OP_PUSH, NilId(), 0, 0);
        Gen(OP_PUT_PROPERTY, target, n + 1, 0);
        Gen(OP_DESTROY_OBJECT, target, 0, 0);
        Gen(OP_ASSIGN, target, t, target);
    } else {
        // The new value has been computed by now, so the old object can go before the assignment.
        Gen(OP_DESTROY_OBJECT, target, 0, 0);
        Gen(OP_ASSIGN, target, v, target);
    }
    if (hasSeparator) {
        const int32_t p =
            Code->AddInstruction(OP_SEPARATOR, separator.Arg1, separator.Arg2, separator.Res, separator.StopPoint);
        Code->At(p).Pos = separator.Pos;
    }
}

// ---- labels and goto -------------------------------------------------------------------------------------------

bool TKrellParser::IsLabelPrefix()
{
    return Token.TokenClass == tcIdentifier && PeekIs(":");
}

void TKrellParser::DefineLabel()
{
    const int32_t l = Identifier();
    const int32_t pos = Gen(OP_SET_LABEL, 0, 0, 0);
    // An empty value marks a label that has at most been referred to. Storing the position of
    // SET_LABEL fills it, so a second definition of the same label fails here.
    if (GetVariant(l).VType != varEmpty)
        throw TKrellScriptFailure("Label already defined");
    SetKind(l, KindLABEL);
    SetVariant(l, Variant(pos));
}

int32_t TKrellParser::LabelRef()
{
    const int32_t l = Identifier();
    // No position is needed yet, so a goto may come before the label it names.
    SetKind(l, KindLABEL);
    return l;
}

void TKrellParser::ParseGoto()
{
    ReadToken();
    Gen(OP_EXIT, LabelRef(), 0, 0);
}

int32_t TKrellParser::VarParamName()
{
    ReadToken();
    const int32_t p = Identifier();
    // TakesByReference reads this mark for script routines.
    SymbolTable->SetMisc(p, 1);
    return p;
}

} // namespace vx
