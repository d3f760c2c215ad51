/*
 * Holds what the script language parsers have in common: reading tokens, finding or creating
 * symbols, emitting instructions and tracking scopes. Init must run before parsing, since it
 * clears the state and binds the engine's symbol table, class list and code. ReadToken then gives
 * each identifier an id, EvalIdentifier settles what a use of that id means, and Gen appends
 * instructions, sometimes rewriting the last one. The level stack is shared by all of this: it
 * sets the level of new entries, the order of name lookup and the current class and routine. A
 * separate list at the end owns the parsers and finds them by language.
 */
#include "script/compiler/KrellParser.h"

#include "rtl/SysUtils.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellSymbolTable.h"

#include <algorithm>

namespace vx {

namespace {

[[noreturn]] void ListIndexError(int64_t i)
{
    throw EListError("List index out of bounds (" + std::to_string(i) + ")");
}

// The opcode that JavaScript semantics use in place of op; op itself when there is none.
int32_t JavaScriptForm(int32_t op)
{
    switch (op) {
    case OP_PLUS:
        return OP_PLUS_EX;
    case OP_MINUS:
        return OP_MINUS_EX;
    case OP_UNARY_MINUS:
        return OP_UNARY_MINUS_EX;
    case OP_MULT:
        return OP_MULT_EX;
    case OP_DIVIDE:
        return OP_DIVIDE_EX;
    case OP_MOD:
        return OP_MOD_EX;
    case OP_LEFT_SHIFT:
        return OP_LEFT_SHIFT_EX;
    case OP_RIGHT_SHIFT:
        return OP_RIGHT_SHIFT_EX;
    case OP_UNSIGNED_RIGHT_SHIFT:
        return OP_UNSIGNED_RIGHT_SHIFT_EX;
    case OP_EQ:
        return OP_EQ_EX;
    case OP_NE:
        return OP_NE_EX;
    case OP_ID:
        return OP_ID_EX;
    case OP_NOT_ID:
        return OP_NOT_ID_EX;
    case OP_LT:
        return OP_LT_EX;
    case OP_LE:
        return OP_LE_EX;
    case OP_GT:
        return OP_GT_EX;
    case OP_GE:
        return OP_GE_EX;
    case OP_GO_FALSE:
        return OP_GO_FALSE_EX;
    case OP_GO_TRUE:
        return OP_GO_TRUE_EX;
    // The _EX opcodes are not cases of this switch, so an opcode that is already translated passes
    // through unchanged.
    default:
        return op;
    }
}

// Trailing NOPs go before a jump and before every arithmetic, logical, shift and comparison.
bool DropsTrailingNops(int32_t op)
{
    // Gen translates the opcode before it asks, so both the plain and the _EX form have to be
    // listed here. An operation added to JavaScriptForm needs both forms here too if it is to drop
    // NOPs.
    switch (op) {
    case OP_GO:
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
    case OP_NOT:
    case OP_LEFT_SHIFT:
    case OP_LEFT_SHIFT_EX:
    case OP_RIGHT_SHIFT:
    case OP_RIGHT_SHIFT_EX:
    case OP_UNSIGNED_RIGHT_SHIFT:
    case OP_UNSIGNED_RIGHT_SHIFT_EX:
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
        return true;
    default:
        return false;
    }
}

// The instructions whose result an assignment may take over.
bool Foldable(int32_t op)
{
    // Calls and comparisons are not in the list, so their results still reach a variable through a
    // separate assignment.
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
    case OP_ASSIGN_ADDRESS:
        return true;
    default:
        return false;
    }
}

} // namespace

// The match is exact. IsKeyword upper-cases the text first when the language ignores case, so the
// keywords of such a language must be stored in upper case.
int32_t TKeywordList::IndexOf(const std::string& s) const
{
    const auto it = index_.find(s);
    return it == index_.end() ? -1 : it->second;
}

// ---- level stack ------------------------------------------------------------------------------------------------

void TKrellLevelStack::Attach(TKrellEngineCore& scripter)
{
    // These are borrowed pointers; the engine keeps ownership and must outlive their use here.
    ClassList = scripter.ClassList.get();
    SymbolTable = scripter.SymbolTable.get();
}

int32_t TKrellLevelStack::TopKind() const
{
    return SymbolTable->GetKind(static_cast<int32_t>(Top()));
}

// The routine is pushed in every case, but a member record comes back only for a method. Null
// means that classId is 0, that the routine is nested directly in another, or that no class record
// encloses it, so callers must test the result.
TKrellMemberRec* TKrellLevelStack::PushSub(int32_t id, int32_t classId, uint8_t flags)
{
    // This has to be read before the push, which makes the new routine itself the top of the
    // stack.
    const bool nested = Count() > 0 && TopKind() == KindSUB;
    Push(id);
    if (classId == 0 || nested)
        return nullptr;
    TKrellClassRec* owner = Parser->CurrentClassRec();
    if (owner == nullptr)
        return nullptr;
    // A static class makes its methods static, whatever flags the caller passed.
    if ((owner->Flags & mfStatic) != 0)
        flags |= mfStatic;
    TKrellMemberRec* m = owner->AddMethod(id, flags);
    // A method named Initialize becomes the class initializer. Its name is compared by the
    // language's own case rule, so "INITIALIZE" counts only where case is ignored.
    const std::string name = SymbolTable->GetName(id);
    if (Parser->IgnoreCase ? TextEquals(name, "Initialize") : name == "Initialize")
        m->ClassInitializer = 1;
    return m;
}

void TKrellLevelStack::PushClass(int32_t id, int32_t ancestorId, uint8_t instantiable, uint8_t classKind, uint8_t flags)
{
    (void)instantiable; // the machine decides instantiation from the class kind
    // The enclosing class is looked up before the push; afterwards the search would start at the
    // new class. The id test below also keeps a class from being nested in itself.
    TKrellClassRec* enclosing = Count() > 0 ? Parser->CurrentClassRec() : nullptr;
    if (enclosing != nullptr && enclosing->ClassId != id)
        enclosing->AddNestedClass(id, flags);
    Push(id);
    // The class list takes the owner and ancestor by name, and an empty name stands for having
    // none.
    ClassList->AddClass(id, SymbolTable->GetName(id), enclosing != nullptr ? enclosing->Name : std::string(),
                        ancestorId != 0 ? SymbolTable->GetName(ancestorId) : std::string(), flags, classKind,
                        Parser->IgnoreCase != 0);
}

// ---- life cycle -------------------------------------------------------------------------------------------------

TKrellParser::TKrellParser()
{
    // The level stack asks its parser for the current class and the case rule, so the link must be
    // set before a routine or class is pushed.
    Levels.Parser = this;
    // The qualified name makes this class's own Reset run while the object is still under
    // construction.
    TKrellParser::Reset();
}

TKrellParser::~TKrellParser() = default;

void TKrellParser::Reset()
{
    WithDepth = 0;
    ParsingWithObjects = false;
    LabelName.clear();
    Declaring = 0;
    MemberName = 0;
    StringName = 0;
    TempCount = 0;
    Levels.Clear();
    WithStack.Clear();
    LoopStack.Clear();
    UseStack.Clear();
    TempObjects.Clear();
    LocalObjects.Clear();
    BlockDepth = 0;
    UnitImplementation = 0;
    StatementFlag = 0;
    NestingDepth = 0;
    unwrittenTemps_.clear();
    undeclaredIds_.clear();
    // Zero means that no instruction is open for folding, and a zero nilId_ makes NilId look for
    // no earlier entry. Both values refer to the previous compile's tables and must not be carried
    // over.
    freshResultPos_ = 0;
    nilId_ = 0;
    // Code positions and temporaries of an earlier compile come again in the next one.
    LastArgumentIds.clear();
    LastArgumentIsConstCopy.clear();
    LastElementRead = TElementRead();
    ArrayRowTemps.clear();
    PendingWriteBacks.clear();
    WriteBackEnd = 0;
    WriteBackCall = 0;
}

void TKrellParser::Init(TKrellEngineCore* scripter)
{
    Reset();
    Scripter = scripter;
    SymbolTable = scripter->SymbolTable.get();
    ClassList = scripter->ClassList.get();
    Code = &scripter->Code;
    Scanner->SetScripter(scripter);
    Scanner->Reset();
    Levels.Clear();
    // Attaching comes before PushClass, which uses the symbol table and class list through these
    // pointers.
    Levels.Attach(*scripter);
    // Level 0 takes index 1 of the stack and the nameless namespace index 2. Several searches stop
    // at index 2 because of this, and FindId tries level 0 separately as its last step. With just
    // level 0 below it, the namespace is added without an enclosing class.
    Levels.Push(0);
    Levels.PushClass(SymbolTable->NonameNamespaceId, 0, 1, 1, 8);
    UseStack.Clear();
}

// ---- tokens -----------------------------------------------------------------------------------------------------

void TKrellParser::Match(const std::string& s)
{
    // A mismatch raises, but a match does not advance; the caller still has to read the next
    // token.
    if (!IsToken(s))
        throw TKrellScriptFailure("\"" + s + "\" expected, but \"" + Token.Text + "\" found");
}

void TKrellParser::ReadToken()
{
    // Page text and separators are turned into instructions here and skipped, so the parsers see
    // neither. The end-of-text separator is the exception: it leaves the loop, since the parser
    // has to see it to stop.
    for (;;) {
        NewIdCreated = 0;
        Scanner->ReadToken();
        Token = Scanner->Token;
        if (Token.TokenClass == tcHtmlString) {
            EmitPageText();
            continue;
        }
        if (Token.TokenClass == tcSeparator && Token.Id != idEndOfText) {
            Gen(OP_SEPARATOR, ModuleIndex, Token.Id, CurrentLevel());
            continue;
        }
        break;
    }
    if (Token.TokenClass == tcIdentifier && IsKeyword(Token.Text)) {
        Token.TokenClass = tcKeyword;
        Token.Id = 0;
    }
    // MemberName works for one token. The name that follows gets a new placeholder instead of a
    // scope lookup, and a keyword is accepted as well, so a member may be named like one.
    if (MemberName != 0 && (Token.TokenClass == tcIdentifier || Token.TokenClass == tcKeyword)) {
        Token.Id = NewNamePlaceholder(Token.Text);
        Token.TokenClass = tcIdentifier;
        SymbolTable->SetPos(Token.Id, Token.Position - 1);
        MemberName = 0;
        return;
    }
    // StringName also works once, and turns the identifier's text into a string constant.
    if (StringName != 0 && Token.TokenClass == tcIdentifier) {
        Token.Id = SymbolTable->AddStringConst(Token.Text);
        StringName = 0;
        return;
    }
    switch (Token.TokenClass) {
    case tcIdentifier:
        // While declaring, the lookup is skipped, so the name gets a new entry at the current
        // level even if an outer scope has the same name.
        if (Declaring == 0) {
            Token.Id = FindId(Token.Text);
            if (Token.Id != 0)
                return;
        }
        Token.Id = NewVarEntry(Token.Text, CurrentLevel());
        SymbolTable->SetPos(Token.Id, Token.Position - 1);
        // DropFreshEntry uses this flag to tell an entry made by this read from one that was
        // already there.
        NewIdCreated = 1;
        // An unknown name met outside a declaration is remembered, so that EvalIdentifier can
        // still take it for a member of Self or of a with object.
        if (Declaring == 0)
            undeclaredIds_.insert(Token.Id);
        break;
    case tcIntegerConst:
    case tcDoubleConst:
        Token.Id = SymbolTable->FindOrAddConst(Token.Value);
        if (Token.TokenClass == tcDoubleConst)
            SymbolTable->SetTypeId(Token.Id, typeDOUBLE);
        // This comes after the double type has been set and replaces it, so under JavaScript
        // operators number constants are variants.
        if (JavaScriptOperators != 0)
            SymbolTable->SetTypeId(Token.Id, typeVARIANT);
        break;
    case tcStringConst:
        Token.Id = SymbolTable->AddStringConst(Token.Text);
        if (JavaScriptOperators != 0)
            SymbolTable->SetTypeId(Token.Id, typeVARIANT);
        break;
    default:
        break;
    }
}

bool TKrellParser::IsToken(const std::string& s) const
{
    // A string constant never matches, otherwise the literal 'end' would be taken for the word
    // end.
    if (Token.TokenClass == tcStringConst)
        return false;
    return IgnoreCase != 0 ? TextEquals(Token.Text, s) : Token.Text == s;
}

bool TKrellParser::PeekIs(const std::string& s)
{
    // The peeked token goes into a local copy, so the current Token and its id stay as they are.
    TKrellToken t;
    Scanner->PeekToken(t);
    if (t.TokenClass == tcStringConst)
        return false;
    return IgnoreCase != 0 ? TextEquals(t.Text, s) : t.Text == s;
}

bool TKrellParser::PeekSecondIs(const std::string& s)
{
    TKrellToken t;
    Scanner->PeekSecondToken(t);
    if (t.TokenClass == tcStringConst)
        return false;
    return IgnoreCase != 0 ? TextEquals(t.Text, s) : t.Text == s;
}

void TKrellParser::PeekNext(TKrellToken& token)
{
    Scanner->PeekToken(token);
    if (IsKeyword(token.Text))
        token.TokenClass = tcKeyword;
}

bool TKrellParser::IsKeyword(const std::string& s) const
{
    return Keywords.IndexOf(IgnoreCase != 0 ? UpperCase(s) : s) >= 0;
}

bool TKrellParser::IsConstToken() const
{
    return Token.TokenClass == tcIntegerConst || Token.TokenClass == tcDoubleConst || Token.TokenClass == tcStringConst;
}

int32_t TKrellParser::Identifier()
{
    if (Token.TokenClass != tcIdentifier)
        throw TKrellScriptFailure("Identifier expected");
    return TakeId();
}

int32_t TKrellParser::TakeId()
{
    // The id must be saved first, because ReadToken overwrites Token.
    const int32_t id = Token.Id;
    ReadToken();
    return id;
}

bool TKrellParser::IsBaseTypeName(const std::string& name) const
{
    return KrellTypes().GetTypeID(name) >= 0;
}

// ---- symbols ----------------------------------------------------------------------------------------------------

void TKrellParser::SetName(int32_t id, const std::string& name)
{
    SymbolTable->SetName(id, name);
}
std::string TKrellParser::GetName(int32_t id) const
{
    return SymbolTable->GetName(id);
}
void TKrellParser::SetKind(int32_t id, int32_t kind)
{
    SymbolTable->SetKind(id, kind);
}
int32_t TKrellParser::GetKind(int32_t id) const
{
    return SymbolTable->GetKind(id);
}
void TKrellParser::SetAddress(int32_t id, Variant* address)
{
    SymbolTable->SetAddress(id, address);
}
void TKrellParser::SetTypeId(int32_t id, int32_t typeId)
{
    SymbolTable->SetTypeId(id, typeId);
}
int32_t TKrellParser::GetTypeId(int32_t id) const
{
    return SymbolTable->GetTypeId(id);
}
void TKrellParser::SetCount(int32_t id, int32_t count)
{
    SymbolTable->SetCount(id, count);
}
int32_t TKrellParser::GetCount(int32_t id) const
{
    return SymbolTable->GetCount(id);
}
void TKrellParser::SetNext(int32_t id, int32_t next)
{
    SymbolTable->SetNext(id, next);
}
void TKrellParser::SetMiscByte(int32_t id, uint8_t misc)
{
    SymbolTable->SetMiscByte(id, misc);
}
int32_t TKrellParser::GetNameIndex(int32_t id) const
{
    return SymbolTable->GetNameIndex(id);
}
void TKrellParser::SetVariant(int32_t id, const Variant& value)
{
    SymbolTable->SetVariant(id, value);
}

Variant TKrellParser::GetVariant(int32_t id) const
{
    Variant v;
    SymbolTable->GetVariant(id, v);
    return v;
}

void TKrellParser::DropFreshEntry()
{
    // The entry is removed only if the last read created it and it is still the last in the table,
    // since cutting back removes from the end. With Card 120 and token id 120, Card becomes 119
    // and the next entry is 120 again. That is why the id must also leave undeclaredIds_: the new
    // entry would inherit the mark.
    if (NewIdCreated != 0 && Token.Id > 0 && Token.Id == SymbolTable->Card) {
        undeclaredIds_.erase(Token.Id);
        SymbolTable->CutBack(SymbolTable->Card - 1);
        Token.Id = 0;
        NewIdCreated = 0;
    }
}

int32_t TKrellParser::NewVarEntry(const std::string& name, int32_t level)
{
    const int32_t id = SymbolTable->AppendVar(Unassigned, true);
    if (!name.empty())
        SymbolTable->SetName(id, name);
    SymbolTable->SetLevel(id, level);
    SymbolTable->SetModule(id, ModuleIndex);
    return id;
}

int32_t TKrellParser::NewTempVar()
{
    const int32_t id = NewVarEntry("$$" + std::to_string(++TempCount), CurrentLevel());
    // Gen uses this set to recognise the first instruction that writes the temporary, the one an
    // assignment may later take over.
    unwrittenTemps_.insert(id);
    return id;
}

int32_t TKrellParser::NewTempRef()
{
    const int32_t id = NewTempVar();
    SymbolTable->SetKind(id, KindREF);
    return id;
}

int32_t TKrellParser::NewLabel()
{
    const int32_t id = SymbolTable->AppendLabel();
    SymbolTable->SetLevel(id, CurrentLevel());
    SymbolTable->SetModule(id, ModuleIndex);
    return id;
}

int32_t TKrellParser::NewNamePlaceholder(const std::string& name)
{
    // Level -1 ties the name to no routine or class on the level stack. EvalIdentifier gives the
    // same level to names it leaves to be resolved at run time.
    return NewVarEntry(name, -1);
}

int32_t TKrellParser::NewInitializedVar(const Variant& value)
{
    // The variable already holds a value, so it is not entered in unwrittenTemps_ and no later
    // write to it is treated as the first. Its name comes from the id, not from the counter as in
    // NewTempVar.
    const int32_t id = SymbolTable->AppendVar(value, true);
    ++TempCount;
    SymbolTable->SetName(id, "$$" + std::to_string(id));
    SymbolTable->SetLevel(id, CurrentLevel());
    SymbolTable->SetModule(id, ModuleIndex);
    return id;
}

int32_t TKrellParser::ConstId(const Variant& value)
{
    // A byte is stored as a 32-bit integer constant of the same value, so Byte 7 becomes Integer
    // 7.
    if (value.VType == varByte)
        return SymbolTable->AddConst(Variant(static_cast<int32_t>(value.VByte)));
    return SymbolTable->AddConst(value);
}

int32_t TKrellParser::NilId()
{
    // The remembered id is checked again before use, because the table can be cut back and the
    // number given to another entry. It must still lie within the table, be a constant and be
    // named "nil"; otherwise a new entry is made.
    if (nilId_ > 0 && nilId_ <= SymbolTable->Card && SymbolTable->GetKind(nilId_) == KindCONST &&
        SymbolTable->GetName(nilId_) == "nil")
        return nilId_;
    nilId_ = SymbolTable->AppendVar(Unassigned, true);
    SymbolTable->SetKind(nilId_, KindCONST);
    SymbolTable->SetName(nilId_, "nil");
    return nilId_;
}

// ---- instruction stream -----------------------------------------------------------------------------------------

int32_t TKrellParser::Gen(int32_t op, int32_t arg1, int32_t arg2, int32_t res)
{
    // The translation comes first, so every later test in this method sees the opcode that will be
    // stored.
    if (JavaScriptOperators != 0)
        op = JavaScriptForm(op);
    // No instruction is emitted for a missing type name or a built-in type. The caller then gets
    // the position of the last real instruction instead of a new one.
    if (op == OP_SET_TYPE) {
        if (arg2 == 0 || IsBaseTypeName(Scripter->Names[arg2]))
            return LastInstruction();
    }
    if (DropsTrailingNops(op))
        Code->RemoveTrailingNops();
    // Folds a computation and the assignment of its result into one instruction. If position 40
    // adds a and b into a temporary and the next step assigns that temporary to c, instruction 40
    // is changed to write c and 40 is returned. This requires that nothing was emitted in between,
    // which the comparison with Card ensures.
    if (op == OP_ASSIGN && freshResultPos_ > 0 && freshResultPos_ == Code->Card) {
        TKrellInstruction& last = Code->At(Code->Card);
        // A target whose type makes the assignment convert (an Integer rounds a real, a short string cuts its
        // text) keeps its assignment: the instruction writing into it directly would skip the conversion.
        const int32_t targetType = arg1 > 0 ? GetTypeId(arg1) : 0;
        if (last.Res == arg2 && Foldable(last.Op) && targetType != typeINTEGER && targetType != typeSTRING) {
            last.Res = arg1;
            // The temporary no longer receives the value, so the instruction must not be folded a
            // second time.
            freshResultPos_ = 0;
            return Code->Card;
        }
    }
    const int32_t pos = Code->AddInstruction(op, arg1, arg2, res, StatementFlag);
    const int32_t column = Scanner->Column;
    Code->At(pos).Pos = column > 0 ? column - 1 : 0;
    // The erase both tests and records the first write. A later write to the same temporary finds
    // nothing to erase, and its position is not offered for folding.
    freshResultPos_ = res != 0 && Foldable(op) && unwrittenTemps_.erase(res) > 0 ? pos : 0;
    // A write by an instruction that cannot be folded also ends the temporary's unwritten state.
    if (res != 0 && unwrittenTemps_.contains(res))
        unwrittenTemps_.erase(res);
    // The result takes the type declared for a known routine, or the class itself for a created
    // object. A call through a reference is not of KindSUB, so its result type is left alone.
    if (op == OP_CALL && res != 0 && GetKind(arg1) == KindSUB)
        SetTypeId(res, GetTypeId(arg1));
    else if (op == OP_CREATE_OBJECT && res != 0)
        SetTypeId(res, arg1);
    return pos;
}

int32_t TKrellParser::LastInstruction() const
{
    // Separators are skipped, as they mark source positions rather than work. The search ends
    // before position 1, and 0 means that nothing was found.
    for (int32_t pos = Code->Card; pos > 1; --pos)
        if (Code->At(pos).Op != OP_SEPARATOR)
            return pos;
    return 0;
}

bool TKrellParser::LastIsCall() const
{
    int32_t pos = LastInstruction();
    // A call with write-backs ends in a property store. When the last instruction is the end of
    // such a sequence, the call that it belongs to is judged instead.
    if (pos > 0 && pos == WriteBackEnd && Code->At(pos).Op == OP_PUT_PROPERTY)
        pos = WriteBackCall;
    return pos > 0 && Code->At(pos).Op == OP_CALL;
}

bool TKrellParser::LastCall(int32_t& arg1, int32_t& arg2, int32_t& res) const
{
    const int32_t pos = LastInstruction();
    if (pos == 0)
        return false;
    // The three outputs are filled whenever there is a last instruction, even if it is not a call,
    // so callers must go by the return value. Unlike LastIsCall, this does not look behind
    // write-backs.
    const TKrellInstruction& ins = Code->At(pos);
    arg1 = ins.Arg1;
    arg2 = ins.Arg2;
    res = ins.Res;
    return ins.Op == OP_CALL;
}

void TKrellParser::DropLast()
{
    const int32_t pos = LastInstruction();
    // Separators after the dropped instruction go with it: with the instruction at 50 and
    // separators at 51 and 52, Card becomes 49.
    if (pos > 0)
        Code->Card = pos - 1;
}

void TKrellParser::SetLastInt(int32_t v)
{
    // This addresses the very last slot, separators included, so it must follow the emission of
    // the instruction it is meant for.
    Code->At(Code->Card).RefMask = v;
}

void TKrellParser::MoveLastSeparator(int32_t after)
{
    // Moves the latest separator after the given position to the end of the code. Its old slot
    // becomes a NOP instead of being removed, so the positions of the instructions behind it,
    // which labels may hold, do not shift.
    for (int32_t pos = Code->Card; pos > after && pos >= 1; --pos) {
        TKrellInstruction& ins = Code->At(pos);
        if (ins.Op != OP_SEPARATOR)
            continue;
        // The copy must be taken before the slot is overwritten, because the appended separator is
        // built from it.
        const TKrellInstruction copy = ins;
        ins.Op = OP_NOP;
        ins.OrigOp = OP_NOP;
        const int32_t at = Code->AddInstruction(OP_SEPARATOR, copy.Arg1, copy.Arg2, copy.Res, copy.StopPoint);
        Code->At(at).Pos = copy.Pos;
        freshResultPos_ = 0;
        return;
    }
}

void TKrellParser::SetLabelHere(int32_t label)
{
    // A label normally points at the next instruction to be emitted. If the last one is
    // OP_PRINT_HTML, the label takes the position held in that instruction's Res instead.
    int32_t target = Code->Card + 1;
    const int32_t last = LastInstruction();
    if (last > 0 && Code->At(last).Op == OP_PRINT_HTML)
        target = Code->At(last).Res;
    SymbolTable->SetVariant(label, Variant(target));
}

void TKrellParser::CreateRef(int32_t obj, int32_t flag, int32_t member)
{
    // Gen does not drop trailing NOPs for this opcode, so it is done here.
    Code->RemoveTrailingNops();
    Gen(OP_CREATE_REF, obj, flag, member);
    SymbolTable->SetKind(member, KindREF);
}

void TKrellParser::AddCallRecord(int32_t callPos)
{
    auto* rec = new TKrellCallRec;
    rec->CallPos = callPos;
    rec->Column = Scanner->Column;
    Scripter->CallRecList.AddRec(callPos, rec);
}

// ---- scopes -----------------------------------------------------------------------------------------------------

int32_t TKrellParser::CurrentLevel() const
{
    return Levels.Count() > 0 ? static_cast<int32_t>(Levels.Top()) : 0;
}

int32_t TKrellParser::CurrentSub() const
{
    // Searches from the innermost level outwards and passes over classes, so code in a class body
    // inside a routine still finds that routine. The result is 0 outside any routine.
    for (int32_t i = Levels.Count(); i >= 1; --i) {
        const auto id = static_cast<int32_t>(Levels.GetItem(i));
        if (GetKind(id) == KindSUB)
            return id;
    }
    return 0;
}

int32_t TKrellParser::OuterSub(int32_t sub) const
{
    // The first loop finds the given routine, and the second looks for the next routine below it,
    // past any classes between. The answer is -1 if there is none or if sub is not on the stack,
    // whereas CurrentSub answers 0; loops over both must test for a positive id.
    int32_t i = Levels.Count();
    while (i >= 1 && static_cast<int32_t>(Levels.GetItem(i)) != sub)
        --i;
    for (--i; i >= 1; --i) {
        const auto id = static_cast<int32_t>(Levels.GetItem(i));
        if (GetKind(id) == KindSUB)
            return id;
    }
    return -1;
}

int32_t TKrellParser::InnermostType() const
{
    for (int32_t i = Levels.Count(); i >= 2; --i) {
        const auto id = static_cast<int32_t>(Levels.GetItem(i));
        if (GetKind(id) == KindTYPE)
            return id;
    }
    return 0;
}

TKrellClassRec* TKrellParser::CurrentClassRec() const
{
    const int32_t t = InnermostType();
    return t != 0 ? ClassList->GetClassById(t) : nullptr;
}

int32_t TKrellParser::CurrentMethod() const
{
    // Gives the routine directly above the innermost type, not the innermost routine. With a
    // class, its method and a routine nested in that method on the stack, the method is returned.
    // If the type itself is on top, no method is open and the result is 0.
    for (int32_t i = Levels.Count(); i >= 2; --i) {
        const auto id = static_cast<int32_t>(Levels.GetItem(i));
        if (GetKind(id) != KindTYPE)
            continue;
        if (i == Levels.Count())
            return 0;
        const auto above = static_cast<int32_t>(Levels.GetItem(i + 1));
        return GetKind(above) == KindSUB ? above : 0;
    }
    return 0;
}

int32_t TKrellParser::CurrentSelfId()
{
    const int32_t method = CurrentMethod();
    if (method == 0)
        return 0;
    TKrellClassRec* owner = CurrentClassRec();
    // The member is looked up by name in the class record, which tells whether it is static. A
    // static method has no Self and gives 0; a method without a record raises.
    TKrellMemberRec* m = owner != nullptr ? owner->FindMember(GetNameIndex(method), 2, IgnoreCase != 0) : nullptr;
    if (m == nullptr)
        throw TKrellScriptFailure("Property \"" + GetName(method) + "\" not found");
    return m->IsStatic() ? 0 : SymbolTable->GetSelfId(method);
}

int32_t TKrellParser::CurrentResult()
{
    const int32_t sub = CurrentSub();
    if (sub == 0)
        return 0;
    // For a routine that is not nested, a member of the same name in the current class decides
    // which result variable is meant. Nested routines skip this, so one that shares a method's
    // name keeps its own result.
    if (!HasOuterSub(sub)) {
        if (TKrellClassRec* owner = CurrentClassRec()) {
            if (TKrellMemberRec* m = owner->FindMember(GetNameIndex(sub), 2, IgnoreCase != 0))
                return m->Id > 0 ? SymbolTable->GetResultId(m->Id) : 0;
        }
    }
    return SymbolTable->GetResultId(sub);
}

int32_t TKrellParser::FindId(const std::string& name)
{
    const bool ignoreCase = IgnoreCase != 0;
    // Inner scopes are tried first, so a local hides a name further out. Members in scope come
    // next and level 0 last, which lets a used namespace's name win over a level 0 entry.
    for (int32_t i = Levels.Count(); i >= 2; --i)
        if (int32_t id = SymbolTable->LookUp(name, static_cast<int32_t>(Levels.GetItem(i)), ignoreCase))
            return id;
    if (int32_t id = FindMemberInScope(name))
        return id;
    return SymbolTable->LookUp(name, 0, ignoreCase);
}

int32_t TKrellParser::FindMemberInScope(const std::string& name)
{
    const int32_t nameIndex = NameIndexOf(name, *Scripter);
    const bool ignoreCase = IgnoreCase != 0;
    if (TKrellClassRec* owner = CurrentClassRec()) {
        // A non-static member is not returned, because it needs an object. EvalIdentifier leaves
        // such names to be resolved at run time.
        TKrellMemberRec* m = owner->FindMember(nameIndex, 2, ignoreCase);
        if (m != nullptr && m->IsStatic())
            return m->Id;
    }
    // The latest used namespace is searched first and hides the same name in earlier ones.
    for (int32_t i = UseStack.Count(); i >= 1; --i) {
        TKrellClassRec* ns = ClassList->GetClassById(static_cast<int32_t>(UseStack.GetItem(i)));
        if (ns == nullptr)
            continue;
        if (TKrellMemberRec* m = ns->FindMember(nameIndex, 0, ignoreCase))
            return m->Id;
    }
    return 0;
}

int32_t TKrellParser::EvalIdentifier(int32_t id)
{
    auto sameName = [this](const std::string& a, const std::string& b) {
        return IgnoreCase != 0 ? TextEquals(a, b) : a == b;
    };
    const std::string name = GetName(id);
    // A name that no declaration made is no local where a member of Self or of a with object may be meant (a field
    // inherited from an ancestor is not on the level stack).
    const bool declaredHere = !undeclaredIds_.contains(id) || (WithDepth == 0 && CurrentMethod() == 0);
    bool routineOwn = false; // a parameter name, or a local of the current or an enclosing routine
    // Goes outwards through the enclosing routines. A name counts as a routine's own if its entry
    // lies at that routine's level or it matches a parameter by name, and such a name is not
    // looked up as a member below.
    for (int32_t sub = CurrentSub(); sub > 0 && !routineOwn; sub = OuterSub(sub)) {
        if (id >= 0 && declaredHere && SymbolTable->GetLevel(id) == sub)
            routineOwn = true;
        for (int32_t i = 1; i <= GetCount(sub) && !routineOwn; ++i)
            routineOwn = sameName(GetName(SymbolTable->GetParamId(sub, i)), name);
    }
    const bool isSub = GetKind(id) == KindSUB;
    const auto inNamespace = [this](int32_t level) {
        if (level == 0)
            return true;
        const TKrellClassRec* c = ClassList->GetClassById(level);
        return c != nullptr && c->IsNamespace();
    };
    if (WithDepth > 0 && !ParsingWithObjects && id > 0 && GetKind(id) == KindVAR && !routineOwn &&
        id != CurrentSelfId() && id != CurrentResult() && inNamespace(SymbolTable->GetLevel(id))) {
        // A variable of a namespace named inside WITH: a member of a WITH object of that name hides it. The name is
        // resolved when it runs (the namespace answers when no WITH object does), into a temporary of its own, so
        // that the variable's uses elsewhere stay bound to it.
        const int32_t t = NewTempVar();
        SetName(t, name);
        SymbolTable->SetLevel(t, -1);
        SymbolTable->SetModule(t, -1);
        Gen(OP_EVAL_WITH, 0, 0, t);
        return t;
    }
    if ((WithDepth > 0 || id >= 0) && SymbolTable->GetLevel(id) != 0 && !routineOwn && !isSub &&
        id != CurrentSelfId() && id != CurrentResult()) {
        const int32_t m = FindMemberInScope(name);
        // The bare name of a routine without parameters is a call, so its result is used. With "("
        // following, the caller's argument handling is left to make the call.
        if (m != 0 && GetKind(m) == KindSUB && GetCount(m) == 0 && !IsToken("(")) {
            const int32_t t = NewTempVar();
            Gen(OP_CALL, m, 0, t);
            return t;
        }
        // A member with a negative id is looked up by name at run time. The value goes into a new
        // temporary with that name, so the entry passed in stays unchanged.
        if (m < 0) {
            const int32_t t = NewTempVar();
            SetName(t, name);
            SymbolTable->SetLevel(t, -1);
            SymbolTable->SetModule(t, -1);
            Gen(OP_EVAL_WITH, 0, 0, t);
            return t;
        }
        // No known member has the name, so the lookup is left to run time and its value goes into
        // the entry itself.
        if (m == 0) {
            Gen(OP_EVAL_WITH, 0, 0, id);
            return id;
        }
        return id;
    }
    // A bare routine name is called at once, unless "(" brings arguments or ":=" makes it the
    // target of an assignment.
    if (isSub && GetCount(id) == 0 && !IsToken("(") && !IsToken(":=")) {
        bool instanceClass = false;
        if (Levels.TopKind() == KindSUB) {
            // Every level is examined, not just the innermost type, so an ordinary class anywhere
            // around the routine is enough. Namespaces and static classes do not count, as they
            // have no Self.
            for (int32_t i = 2; i <= Levels.Count() && !instanceClass; ++i) {
                const auto level = static_cast<int32_t>(Levels.GetItem(i));
                if (GetKind(level) != KindTYPE)
                    continue;
                TKrellClassRec* c = ClassList->GetClassById(level);
                instanceClass = c != nullptr && !c->IsNamespace() && (c->Flags & mfStatic) == 0;
            }
        }
        if (instanceClass) {
            // Inside such a class the call goes through a reference made on Self by name, instead
            // of directly to the routine's id.
            const int32_t r = NewTempVar();
            SetName(r, name);
            SymbolTable->SetLevel(r, -1);
            SymbolTable->SetModule(r, -1);
            Gen(OP_CREATE_REF, CurrentSelfId(), 0, r);
            const int32_t t = NewTempVar();
            Gen(OP_CALL, r, 0, t);
            return t;
        }
        const int32_t t = NewTempVar();
        Gen(OP_CALL, id, 0, t);
        return t;
    }
    return id;
}

int32_t TKrellParser::BeginWithClasses(int32_t id)
{
    int32_t count = 0;
    // Opens the enclosing types from the outermost inwards and id last, which leaves id on top of
    // WithStack. The returned number must be passed to EndWith: two enclosing types and id give 3.
    for (int32_t i = 2; i <= Levels.Count(); ++i) {
        const auto level = static_cast<int32_t>(Levels.GetItem(i));
        if (level == id || GetKind(level) != KindTYPE)
            continue;
        WithStack.Push(level);
        Gen(OP_BEGIN_WITH, level, 0, 0);
        ++count;
    }
    WithStack.Push(id);
    Gen(OP_BEGIN_WITH, id, 0, 0);
    return count + 1;
}

void TKrellParser::EndWith(int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        Gen(OP_END_WITH, 0, 0, 0);
        WithStack.Pop();
    }
}

void TKrellParser::GenDestroyLocals()
{
    const int32_t level = CurrentLevel();
    // Running backwards lets Delete remove an entry without moving those still to be visited, and
    // destroys the latest local first. Objects of outer levels stay in the list until their own
    // level ends.
    for (int32_t i = LocalObjects.Count() - 1; i >= 0; --i) {
        const int32_t id = LocalObjects.GetItem(i);
        if (SymbolTable->GetLevel(id) != level)
            continue;
        Gen(OP_DESTROY_LOCAL_VAR, id, 0, 0);
        LocalObjects.Delete(i);
    }
    // This is emitted even when the level has no local objects.
    Gen(OP_DESTROY_TEMP_OBJECTS, 0, 0, 0);
}

void TKrellParser::DestroyTempObjects()
{
    for (int32_t i = TempObjects.Count() - 1; i >= 0; --i)
        Gen(OP_DESTROY_OBJECT, TempObjects.GetItem(i), 0, 0);
    TempObjects.Clear();
}

void TKrellParser::CheckLocalRedeclared(int32_t id)
{
    const std::string name = GetName(id);
    const int32_t level = SymbolTable->GetLevel(id);
    for (int32_t i = 0; i < LocalObjects.Count(); ++i) {
        // Only entries at the same level clash, so an inner routine may reuse an outer local's
        // name.
        const int32_t other = LocalObjects.GetItem(i);
        if (other == id || SymbolTable->GetLevel(other) != level)
            continue;
        const std::string otherName = GetName(other);
        if (IgnoreCase != 0 ? TextEquals(otherName, name) : otherName == name)
            throw TKrellScriptFailure("Redeclared identifier " + name);
    }
}

int32_t TKrellParser::ParseOperatorName()
{
    if (OverloadableOperators().IndexOf(Token.Text) < 0)
        throw TKrellScriptFailure("Overloadable operator expected");
    // The operator has no identifier entry, so a temporary is created and renamed to the
    // operator's text. The name must be set before ReadToken replaces the token.
    const int32_t id = NewTempVar();
    SetName(id, Token.Text);
    ReadToken();
    return id;
}

TKrellParser::TNestingGuard::TNestingGuard(TKrellParser& parser) : parser_(parser)
{
    if (++parser_.NestingDepth > MaxNesting) {
        // A destructor does not run for an object whose constructor throws, so the count must be
        // taken back here or the parser would stay one level too deep.
        --parser_.NestingDepth;
        throw TKrellScriptFailure("Stack overflow");
    }
}

// ---- parser list ----------------------------------------------------------------------------------------------

TKrellParser* TKrellParserList::GetParser(int32_t i) const
{
    if (i < 0 || i >= GetCount())
        ListIndexError(i);
    return parsers_[i].get();
}

int32_t TKrellParserList::IndexOfParser(const TKrellParser* p) const
{
    for (int32_t i = 0; i < GetCount(); ++i)
        if (parsers_[i].get() == p)
            return i;
    return -1;
}

int32_t TKrellParserList::AddParser(TKrellParser* p)
{
    // The list takes ownership here, so the caller must not delete the parser afterwards.
    parsers_.emplace_back(p);
    return GetCount() - 1;
}

int32_t TKrellParserList::IndexOfLanguage(const std::string& name) const
{
    // Language names are compared without regard to case, whatever the parser's own IgnoreCase
    // says, and the first match wins.
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TextEquals(parsers_[i]->LanguageName, name))
            return i;
    return -1;
}

TKrellParser* TKrellParserList::FindParser(const std::string& name) const
{
    int32_t i = IndexOfLanguage(name);
    return i < 0 ? nullptr : parsers_[i].get();
}

void TKrellParserList::DeleteParser(int32_t i)
{
    if (i < 0 || i >= GetCount())
        ListIndexError(i);
    // Erasing destroys the parser, so pointers obtained earlier from GetParser or FindParser
    // become invalid. Later parsers move down by one: after parser 1 of three is deleted, the
    // former 2 is at 1.
    parsers_.erase(parsers_.begin() + i);
}

std::string TKrellParserList::GetLanguageName(int32_t i) const
{
    return GetParser(i)->LanguageName;
}

} // namespace vx
