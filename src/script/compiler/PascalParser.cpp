/*
 * Turns Pascal declaration texts into filled method definitions or property parts, by recursive
 * descent with one token of look-ahead. The scanner makes tokens from characters; the parser
 * copies each into Token, tests it by its text and reads on once it is accepted. Header parsing
 * writes straight into the shared Definition, with the result's slot after the parameters, while
 * LastTypeText, GroupCount and DynArrayFlag carry side results from one step to the next. The
 * header and property-declaration entry points load their own text; the other property forms and
 * the uses clause need SetText first. Bad syntax raises TKrellScriptFailure and leaves whatever
 * was filled by then.
 */
#include "script/compiler/PascalParser.h"

#include "rtl/ClassesStrings.h"
#include "rtl/SysUtils.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellSymbolTable.h"

#include <algorithm>
#include <memory>

namespace vx {

// ---- scanner ----------------------------------------------------------------------------------------------------

void TPascalScanner::SkipComment()
{
    // Entered with Ch on the opening brace and left with Ch on the closing one, so the token
    // loop's next ReadChar starts behind the comment. Braces do not nest: the first closing brace
    // ends it. The end mark also stops the loop, otherwise an unclosed comment would never end.
    for (;;) {
        ReadChar();
        if (Ch == '}' || Ch == EndMark)
            return;
        if (Ch == '\r' || Ch == '\n') {
            // A CR LF pair is taken as one line end; without this the line would be counted twice.
            if (Ch == '\r' && PeekChar(1) == '\n')
                ReadChar();
            NewLine();
            Column = -1;
        }
    }
}

// Reads character codes such as #13#10, with an optional quoted string behind them, as one string
// constant. It looks ahead with PeekChar and consumes a character only when it belongs to the
// literal, so Ch ends on the literal's last character and the next token starts right after it.
void TPascalScanner::ScanCharLiteral()
{
    std::string s;
    for (;;) {
        std::string digits;
        while (IsDigit(PeekChar(1)))
            digits += static_cast<char>(ReadChar());
        if (digits.empty())
            throw TKrellScriptFailure("Illegal character");
        // At most nine digits are converted, as 999999999 still fits an int and std::stoi cannot
        // raise for range. The mask then keeps the low byte: #65 gives "A", and #321 gives 321 -
        // 256 = 65, the same letter.
        s += static_cast<char>(std::stoi(digits.substr(0, 9)) & 0xFF);
        if (PeekChar(1) != '#')
            break;
        ReadChar();
    }
    // Set before ScanString because append mode adds the quoted part to the token's text: #65'bc'
    // becomes "Abc".
    Token.Text = s;
    if (PeekChar(1) == '\'') {
        ReadChar();
        ScanString('\'', true);
        s = Token.Text;
    }
    Mode = 1;
    Token.TokenClass = tcStringConst;
    Token.Text = s;
    Token.Value = Variant(s);
}

// Each pass begins by reading a new character, so every token maker must leave Ch on the last
// character of its token. Blanks and line ends make no token, and a comment just restarts the
// loop. A character outside the cases raises "Illegal character", among them the full stop, the
// asterisk and the slash.
void TPascalScanner::ReadToken()
{
    TKrellScanner::ReadToken();
    for (;;) {
        ReadChar();
        switch (Ch) {
        case 8:
        case 9:
        case 10:
        case 13:
        case 32:
            continue;
        case '#':
            ScanCharLiteral();
            return;
        case '$':
            ScanHexNumber();
            return;
        case '\'':
            ScanString('\'');
            return;
        case '(':
            MakeCharToken(idLeftParen);
            return;
        case ')':
            MakeCharToken(idRightParen);
            return;
        case '[':
            MakeCharToken(idLeftBracket);
            return;
        case ']':
            MakeCharToken(idRightBracket);
            return;
        case ';':
            MakeCharToken(idSemicolon);
            return;
        case ':':
            MakeCharToken(idColon);
            return;
        case ',':
            MakeCharToken(idComma);
            return;
        case '+':
        case '-':
        case '=':
            // These signs carry no code of their own; the parser recognises them by text.
            MakeCharToken(0);
            return;
        case '{':
            SkipComment();
            continue;
        case EndMark:
            EndOfText();
            return;
        default:
            if (IsDigit(Ch)) {
                ScanNumber();
                return;
            }
            if (IsLetter(Ch) || Ch == '_') {
                ScanIdentifier();
                // Words leave here without an id, because the parser tells keywords from names by
                // comparing text, at the place where a keyword may stand.
                Token.Id = 0;
                return;
            }
            throw TKrellScriptFailure("Illegal character");
        }
    }
}

// ---- parser -----------------------------------------------------------------------------------------------------

namespace {

// The method definition that index parameters of a property are parsed into, freed on every path.
class TDefinitionSwap {
public:
    // The old pointer is saved in the initialiser list, before the body overwrites the slot. The
    // replacement is not owned and must outlive this object, so declare it first: locals are
    // destroyed in reverse order.
    TDefinitionSwap(TKrellMethodDefinition*& slot, TKrellMethodDefinition* replacement) : slot_(slot), saved_(slot)
    {
        slot_ = replacement;
    }
    ~TDefinitionSwap() { slot_ = saved_; }
    TDefinitionSwap(const TDefinitionSwap&) = delete;
    TDefinitionSwap& operator=(const TDefinitionSwap&) = delete;

private:
    TKrellMethodDefinition*& slot_;
    TKrellMethodDefinition* saved_;
};

struct TLimitValue {
    const char* TypeName;
    Variant Low;
    Variant High;
};

// Low(T) and High(T) of the types a default may name, each in its own variant type.
const std::vector<TLimitValue>& LimitValues()
{
    // Built once, on the first call. The typed factories matter: High(Byte) must give a byte
    // variant holding 255, not an integer one.
    static const std::vector<TLimitValue> limits = {
        {"integer", Variant(INT32_MIN), Variant(INT32_MAX)},
        {"byte", Variant::FromByte(0), Variant::FromByte(255)},
        {"smallint", Variant::FromSmallint(-32768), Variant::FromSmallint(32767)},
        {"shortint", Variant::FromShortInt(-128), Variant::FromShortInt(127)},
        {"char", Variant(std::string(1, '\0')), Variant(std::string(1, '\xFF'))},
        {"word", Variant::FromWord(0), Variant::FromWord(65535)},
        {"cardinal", Variant(0u), Variant(4294967295u)},
    };
    return limits;
}

} // namespace

TPascalParser::TPascalParser() = default;
TPascalParser::~TPascalParser() = default;

void TPascalParser::ReadToken()
{
    // The end-of-text token is let through although its class is separator too; skipping it would
    // keep this loop running at the end of the text.
    do
        Scanner.ReadToken();
    while (Scanner.Token.TokenClass == tcSeparator && Scanner.Token.Id != idEndOfText);
    Token = Scanner.Token;
}

void TPascalParser::SetText(const std::string& text)
{
    Scanner.SetText(text);
    // Starts from an empty token so that no value or class from the previous text is carried over.
    Scanner.Token = TKrellToken{};
    ReadToken();
}

// Letters compare case-blind, without a string made per keyword asked about.
bool TPascalParser::IsToken(std::string_view text) const
{
    return TextEquals(Token.Text, text);
}

void TPascalParser::Match(std::string_view text) const
{
    if (!IsToken(text))
        throw TKrellScriptFailure("\"" + std::string(text) + "\" expected, but \"" + Token.Text + "\" found");
}

// Returns the current word and moves past it. Keywords are accepted too, which is how "array" and
// "const" reach ParseType as type names.
std::string TPascalParser::ParseIdent()
{
    if (Token.TokenClass != tcIdentifier)
        throw TKrellScriptFailure("Identifier expected");
    std::string s = Token.Text;
    ReadToken();
    return s;
}

// Resolves a type in a fixed order: aliases, "array of", base types, the definition list's
// classes, event types, and finally a guess from the name. The first match wins. On return typeId
// is the element type for arrays, shape tells whether it is an array, and recordSize stays -1
// unless a class definition was found.
void TPascalParser::ParseType(int32_t& typeId, int32_t& shape, std::string& typeName, int32_t& recordSize)
{
    shape = 0;
    DynArrayFlag = 0;
    recordSize = -1;
    typeName = ParseIdent().substr(0, 255);
    // An alias of an alias ("DWord" = "LongWord" = "Cardinal") stands for the type at the end of the chain.
    for (int hop = 0; hop < 16; ++hop) {
        // The limit of 16 hops ends a circular chain such as A = B, B = A; an alias that names
        // itself stops at once.
        const std::string alias = GetTypeAlias(typeName);
        if (alias.empty() || TextEquals(alias, typeName))
            break;
        typeName = alias;
    }
    // Nested forms collapse: "array of array of Integer" ends with the name Integer and the same
    // shape as a single "array of Integer".
    while (TextEquals(typeName, "array")) {
        shape = typeDYNAMICARRAY;
        Match("of");
        ReadToken();
        typeName = ParseIdent();
    }
    // The elements of an open array named by an alias ("array of TColor32") are of the aliased type too.
    for (int hop = 0; shape == typeDYNAMICARRAY && hop < 16; ++hop) {
        const std::string alias = GetTypeAlias(typeName);
        if (alias.empty() || TextEquals(alias, typeName))
            break;
        typeName = alias;
    }
    if (shape == typeDYNAMICARRAY && TextEquals(typeName, "const"))
        typeName = "TVarRec";
    if (TextEquals(typeName, "qenarray")) {
        typeId = typeARRAY;
        shape = typeARRAY;
        return;
    }
    const int32_t base = KrellTypes().GetTypeID(typeName);
    if (base >= 0) {
        typeId = base;
        return;
    }
    typeId = typeCLASS;
    const TKrellClassDefinition* c =
        Definition != nullptr && Definition->List != nullptr ? Definition->List->FindClassDef(typeName) : nullptr;
    if (c != nullptr) {
        if (c->ClassKind == ckEnumeration) {
            typeId = typeINTEGER;
        } else if (c->ClassKind == ckDynArray) {
            // The flag tells a named array type from a written "array of T", which gets the same
            // shape but leaves the flag 0. ParseHeader uses it for function results.
            DynArrayFlag = 1;
            shape = typeDYNAMICARRAY;
            // Rows (an array of arrays) have the id of dynamic arrays; their elements' type is the row type's.
            typeId = c->RowDefinition() != nullptr ? static_cast<int32_t>(typeDYNAMICARRAY) : c->ElemTypeId;
        } else if (c->ClassKind == ckInterface) {
            typeId = typeINTERFACE;
        } else if (c->IsSet != 0) {
            // A set travels as its element bits.
            typeId = typeSET;
        }
        recordSize = c->RecordSize;
        return;
    }
    // An event type: a method value (code and data).
    if (FindMethodTypeInfo(Definition != nullptr ? Definition->List : nullptr, typeName) != nullptr) {
        typeId = typeMETHOD;
        return;
    }
    // An unknown name is no error: it is noted once, in upper case, and typeId stays typeCLASS
    // unless the name suggests otherwise. So an unknown TFoo is typed as a class, and TFooClass as
    // a class reference.
    const std::string upper = UpperCaseName(typeName);
    if (UnresolvedTypeNameList->IndexOf(upper) < 0)
        UnresolvedTypeNameList->Add(upper, upper);
    if (TextEquals(typeName, "IInterface"))
        typeId = typeINTERFACE;
    else if (upper.find("CLASS") != std::string::npos)
        typeId = typeCLASSREF;
}

// Grows by at least doubling, so that long parameter lists are not resized for each name: with 4
// slots, asking for 5 gives max(5, 8) = 8. Slots are never removed here.
void TPascalParser::EnsureParamSlots(int32_t n)
{
    if (static_cast<int32_t>(Definition->ParamTypes.size()) < n)
        Definition->ResizeParams(std::max(n, static_cast<int32_t>(Definition->ParamTypes.size()) * 2));
}

// Adds one parameter per name and leaves the current token after the last name. One slot more than
// the count is asked for, which leaves room for the result. Types are filled in later by
// ParseParamGroup, since they follow the names.
void TPascalParser::ParseNameList()
{
    for (;;) {
        ++Definition->ParamCount;
        EnsureParamSlots(Definition->ParamCount + 1);
        Definition->ParamNames[static_cast<size_t>(Definition->ParamCount - 1)] = ParseIdent();
        if (!IsToken(","))
            return;
        ReadToken();
    }
}

const TKrellConstantDefinition* TPascalParser::FindDefaultConstant(const std::string& name) const
{
    const TKrellConstantDefinition* c = nullptr;
    if (Definition->List != nullptr)
        c = Definition->List->FindNewestConstant(name);
    // The global list is skipped when it is the definition's own list, which has just been
    // searched.
    if (c == nullptr && GlobalDefinitionList != nullptr && Definition->List != GlobalDefinitionList)
        c = GlobalDefinitionList->FindNewestConstant(name);
    return c;
}

// Entered on the first token of the value and left on the one after it. Each branch stops on the
// value's last token, because the shared ReadToken at the end steps over it.
void TPascalParser::ParseDefaultValue()
{
    TKrellVarList& defaults = Definition->DefaultValues;
    if (IsToken("-")) {
        // "-Name" negates what Name stands for, a number its own value.
        ReadToken();
        if (Token.TokenClass == tcIdentifier) {
            const TKrellConstantDefinition* c = FindDefaultConstant(Token.Text);
            // An unknown name adds an Unassigned value instead of raising, so the default keeps
            // its place in the list.
            defaults.Add(c != nullptr ? -c->Value : Unassigned);
        } else {
            defaults.Add(-Token.Value);
        }
    } else if (IsToken("Low") || IsToken("High")) {
        const bool low = IsToken("Low");
        // Two reads step over the word and the opening parenthesis to the type name. In Low(Byte)
        // the token is then "Byte", the read after the loop moves to the closing parenthesis, and
        // the shared read passes it.
        ReadToken();
        ReadToken();
        for (const TLimitValue& limit : LimitValues())
            if (TextEquals(Token.Text, limit.TypeName)) {
                defaults.Add(low ? limit.Low : limit.High);
                break;
            }
        ReadToken();
    } else if (IsToken("[")) {
        // A set default is kept as text, rebuilt from its tokens without blanks: "[a, b]" becomes
        // "[a,b]". The end-of-text test stops the loop when the bracket is never closed.
        std::string text = "[";
        ReadToken();
        while (!IsToken("]") && Token.Id != idEndOfText) {
            text += Token.Text;
            ReadToken();
        }
        defaults.Add(Variant(text + "]"));
    } else if (Token.TokenClass == tcIdentifier) {
        // Names stand for what they name: the Boolean literals, nil, or a constant registered before.
        if (IsToken("True") || IsToken("False")) {
            defaults.Add(Variant(IsToken("True")));
        } else {
            const TKrellConstantDefinition* c = IsToken("nil") ? nullptr : FindDefaultConstant(Token.Text);
            defaults.Add(c != nullptr ? c->Value : Unassigned);
        }
    } else {
        defaults.Add(Token.Value);
    }
    ReadToken();
}

void TPascalParser::ParseParamGroup()
{
    bool byRef = false, isConst = false, isOut = false;
    if (IsToken("var")) {
        byRef = true;
        ReadToken();
    } else if (IsToken("const")) {
        isConst = true;
        ReadToken();
    } else if (IsToken("out")) {
        byRef = true;
        isOut = true;
        ReadToken();
    }
    // Marks where this group's parameters begin, so that the type found after the names can be
    // given to all of them: in "A, B: Integer" both slots get the integer type.
    const int32_t before = Definition->ParamCount;
    // Must be looked at before ParseNameList reads past the name. This comparison is
    // case-sensitive, unlike IsToken.
    const bool isSelf = Token.Text == "Self";
    ParseNameList();
    // For an indexed definition, a leading group made of Self alone is not counted as a parameter.
    // Its type is still parsed, to move past the tokens, but the loop below then has no slot to
    // fill.
    if (Definition->IsIndexed != 0 && before == 0 && Definition->ParamCount == 1 && isSelf)
        Definition->ParamCount = 0;

    int32_t typeId = typeVOID, shape = 0, recordSize = -1;
    std::string typeName;
    if (IsToken(":")) {
        ReadToken();
        ParseType(typeId, shape, typeName, recordSize);
    } else if (isOut) {
        // Without a type an "out" parameter is taken as an interface; other untyped parameters
        // keep typeVOID.
        typeId = typeINTERFACE;
    }
    for (int32_t i = before; i < Definition->ParamCount; ++i) {
        const auto k = static_cast<size_t>(i);
        Definition->ParamTypes[k] = typeId;
        Definition->ParamShapes[k] = shape;
        Definition->ParamTypeNames[k] = typeName;
        Definition->ByRef[k] = byRef ? 1 : 0;
        Definition->IsConst[k] = isConst ? 1 : 0;
        Definition->RecordSizes[k] = recordSize;
    }
    if (IsToken("=")) {
        ReadToken();
        ParseDefaultValue();
    }
}

void TPascalParser::ParseParamGroups()
{
    // Counts groups, not names: "X, Y: Integer; S: string" makes two groups and three parameters.
    GroupCount = 1;
    ParseParamGroup();
    while (IsToken(";")) {
        ++GroupCount;
        ReadToken();
        ParseParamGroup();
    }
}

// Fills the definition from its Declaration. The mode sets what is allowed: class methods,
// constructors, destructors and virtual directives only in Method, and no directives at all in
// Fake.
void TPascalParser::ParseHeader(THeaderMode mode)
{
    TKrellMethodDefinition& d = *Definition;
    d.ParamCount = 0;
    // Slots grow as parameters come (EnsureParamSlots); most headers fit in the first few.
    d.ResizeParams(0);
    d.ResizeParams(4);
    SetText(d.Declaration);
    if (mode == THeaderMode::Method && IsToken("class")) {
        d.Flags |= dfStatic;
        ReadToken();
    }
    // When no allowed word is found, the final Match raises for certain, as "function" has already
    // been ruled out; it is there for its message.
    if (IsToken("function"))
        d.RoutineKind = rkFunction;
    else if (IsToken("procedure"))
        d.RoutineKind = rkProcedure;
    else if (mode == THeaderMode::Method && IsToken("constructor"))
        d.RoutineKind = rkConstructor;
    else if (mode == THeaderMode::Method && IsToken("destructor"))
        d.RoutineKind = rkDestructor;
    else
        Match("function");
    ReadToken();
    d.Name = ParseIdent();
    if (IsToken("(")) {
        ReadToken();
        if (!IsToken(")"))
            ParseParamGroups();
        Match(")");
        ReadToken();
    }
    EnsureParamSlots(d.ParamCount + 1);
    // One array parameter is enough to list the routine, and its name is added once. The result is
    // not parsed yet, so an array result does not count.
    for (int32_t i = 0; i < d.ParamCount; ++i)
        if (d.ParamShapes[static_cast<size_t>(i)] == typeDYNAMICARRAY) {
            if (OpenArrayRoutineList->IndexOf(d.Name) < 0)
                OpenArrayRoutineList->Add(d.Name, d.Name);
            break;
        }
    // The result lives in the slot after the last parameter: for "function F(A, B: Integer):
    // string" the parameters are 0 and 1, the result is 2, and the arrays are cut to 3 below.
    const auto r = static_cast<size_t>(d.ParamCount);
    if (d.RoutineKind == rkConstructor) {
        d.ParamTypes[r] = typeCLASS;
        d.ByRef[r] = 1;
        d.IsConst[r] = 0;
    } else if (d.RoutineKind == rkFunction) {
        Match(":");
        ReadToken();
        // Taken before ParseType, which replaces aliases and reads on; this keeps the type's first
        // word as written.
        LastTypeText = Token.Text;
        d.TypeName = Token.Text;
        int32_t typeId = 0, shape = 0, recordSize = -1;
        std::string typeName;
        ParseType(typeId, shape, typeName, recordSize);
        d.ParamTypes[r] = typeId;
        d.ParamShapes[r] = shape;
        d.ParamTypeNames[r] = typeName;
        d.ByRef[r] = 1;
        d.IsConst[r] = 0;
        d.RecordSizes[r] = recordSize;
        if (DynArrayFlag != 0) {
            DynArrayFlag = 0;
            d.ResultIsDynArray = 1;
        }
    }
    // Drops the spare slots. The result's slot stays even for a procedure.
    d.ResizeParams(d.ParamCount + 1);
    if (mode == THeaderMode::Fake)
        return;
    // Reads directives until the first word it does not know and ignores the rest. "; stdcall;
    // overload;" sets CallConv to 3 and IsOverload to 1, while "register" is accepted and leaves
    // CallConv as it was.
    while (IsToken(";")) {
        ReadToken();
        if (IsToken("cdecl"))
            d.CallConv = 2;
        else if (IsToken("pascal"))
            d.CallConv = 1;
        else if (IsToken("stdcall"))
            d.CallConv = 3;
        else if (IsToken("safecall"))
            d.CallConv = 4;
        else if (mode == THeaderMode::Method && (IsToken("virtual") || IsToken("override") || IsToken("dynamic")))
            d.Flags |= dfVirtual;
        else if (IsToken("overload"))
            d.IsOverload = 1;
        else if (!IsToken("register"))
            return;
        ReadToken();
    }
}

void TPascalParser::ParseMethodHeader()
{
    ParseHeader(THeaderMode::Method);
}

void TPascalParser::ParseRoutineHeader()
{
    ParseHeader(THeaderMode::Routine);
}

void TPascalParser::ParseFakeHeader()
{
    ParseHeader(THeaderMode::Fake);
}

void TPascalParser::ParsePropertyHead(TKrellDefinitionList* list, std::string& name)
{
    // Stays 0 for a property without index parameters, since ParseParamGroups is what sets it
    // otherwise.
    GroupCount = 0;
    Match("property");
    ReadToken();
    name = ParseIdent();
    if (IsToken("[")) {
        ReadToken();
        TKrellMethodDefinition indexParams(list, false, nullptr, 0, nullptr, {});
        indexParams.ResizeParams(100);
        // ParseParamGroups writes into Definition, so the scratch one takes its place for this
        // block; the real definition returns at the closing brace, or when a syntax error is
        // raised.
        TDefinitionSwap swap(Definition, &indexParams);
        ParseParamGroups();
        Match("]");
        ReadToken();
    }
    Match(":");
    ReadToken();
    LastTypeText = Token.Text;
    // Called only to check for an identifier and step over it; the type is not resolved here.
    ParseIdent();
}

void TPascalParser::ParseProperty(std::string& readName, std::string& writeName, std::string& name,
                                  TKrellDefinitionList* list, bool& isDefault)
{
    readName.clear();
    writeName.clear();
    isDefault = false;
    ParsePropertyHead(list, name);
    // Accepts the specifiers in any order. The last branch raises for any other word, because
    // "implements" was tested above.
    while (!IsToken(";") && Token.Id != idEndOfText) {
        if (IsToken("read")) {
            ReadToken();
            readName = ParseIdent();
        } else if (IsToken("write")) {
            ReadToken();
            writeName = ParseIdent();
        } else if (IsToken("index") || IsToken("stored") || IsToken("default") || IsToken("implements")) {
            ReadToken();
            ParseIdent();
        } else if (IsToken("nodefault")) {
            ReadToken();
        } else {
            Match("implements");
        }
    }
    if (IsToken(";")) {
        ReadToken();
        // Only "default" after the semicolon marks the default property, as in "property Items[I:
        // Integer]: TItem read GetItem; default;". Inside the loop the same word introduces a
        // default value.
        isDefault = IsToken("default");
    }
}

TKrellPropertyParts TPascalParser::ParsePropertyDeclaration(const std::string& declaration, TKrellDefinitionList* list)
{
    TKrellPropertyParts parts;
    SetText(declaration);
    ParseProperty(parts.ReadName, parts.WriteName, parts.Name, list, parts.IsDefault);
    // The type and group count come back through fields, so they must be copied after
    // ParseProperty and before the next parse.
    parts.TypeName = LastTypeText;
    parts.IndexGroupCount = GroupCount;
    return parts;
}

void TPascalParser::ParseSimpleProperty(bool& isDefault, TKrellDefinitionList* list, std::string& name)
{
    isDefault = false;
    ParsePropertyHead(list, name);
    while (!IsToken(";") && Token.Id != idEndOfText) {
        // Only "index" and "default" may follow the type in this form; "read" or "write" raises
        // here.
        if (!IsToken("index"))
            Match("default");
        ReadToken();
        ParseIdent();
    }
    if (IsToken(";")) {
        ReadToken();
        isDefault = IsToken("default");
    }
}

// Adds the names in written order and stops on the semicolon without reading past it. Names added
// before a syntax error stay in the list.
void TPascalParser::ParseUses(TStrings& strings)
{
    Match("uses");
    ReadToken();
    for (;;) {
        strings.Add(ParseIdent());
        if (IsToken(",")) {
            ReadToken();
            continue;
        }
        if (IsToken(";"))
            return;
        Match(";");
    }
}

void RegisterDeclarationParser()
{
    // Each call of the factory makes a new parser, so no two share a scanner, a token or a
    // Definition pointer.
    SetDeclarationParserFactory(
        []() -> std::unique_ptr<TKrellDeclarationParser> { return std::make_unique<TPascalParser>(); });
}

void UnregisterDeclarationParser()
{
    SetDeclarationParserFactory(nullptr);
}

} // namespace vx
