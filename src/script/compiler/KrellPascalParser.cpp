/*
 * Sets up the Pascal dialect on top of the base parser and rewrites tokens after the base read.
 * The constructor fills the keyword list and the three operator levels, which Reset leaves alone
 * while it empties the lists of ids. Tokens other than keywords and identifiers pass through
 * ReadToken unchanged. The grammar code therefore meets static as class, and Real already as the
 * id of the double type.
 */
#include "script/compiler/KrellPascalParser.h"

#include "rtl/SysUtils.h"
#include "script/compiler/KrellPascalScanner.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellSymbolTable.h"

namespace vx {

TKrellPascalParser::TKrellPascalParser()
{
    Scanner = std::make_unique<TKrellPascalScanner>(this);
    IgnoreCase = 1;
    InitArrays = 1;
    InterfacePart = 0;
    UnitImplementation = 0;
    for (const std::string& word : PascalKeywords)
        Keywords.Add(word);
    for (int32_t op : {OP_EQ, OP_NE, OP_GT, OP_LT, OP_GE, OP_LE, OP_IS, OP_IN_SET, OP_TYPE_CAST})
        RelOps.Add(op);
    for (int32_t op : {OP_PLUS, OP_MINUS, OP_OR, OP_XOR})
        AddOps.Add(op);
    for (int32_t op : {OP_MULT, OP_DIVIDE, OP_INT_DIV, OP_MOD, OP_AND, OP_RIGHT_SHIFT, OP_LEFT_SHIFT})
        MulOps.Add(op);
}

TKrellPascalParser::~TKrellPascalParser() = default;

void TKrellPascalParser::Reset()
{
    TKrellParser::Reset();
    ForwardIds.Clear();
    ForwardPositions.Clear();
    EnumTypes.Clear();
    ConstIds.Clear();
}

void TKrellPascalParser::ReadToken()
{
    TKrellParser::ReadToken();
    if (Token.TokenClass != tcKeyword && Token.TokenClass != tcIdentifier)
        return;
    // A reference, not a copy: once a branch assigns Token.Text, text reads the new value, so the
    // tests have to stay one else-if chain.
    const std::string& text = Token.Text;
    // The words that name base types leave no entry of their own behind: one made in a parameter list would
    // stand between the parameters.
    if (TextEquals(text, "TDateTime") || TextEquals(text, "Real")) {
        DropFreshEntry();
        Token.Id = typeDOUBLE;
        Token.TokenClass = tcIdentifier;
        NewIdCreated = 0;
    } else if (TextEquals(text, "OleVariant")) {
        DropFreshEntry();
        Token.Id = typeVARIANT;
        Token.TokenClass = tcIdentifier;
        NewIdCreated = 0;
    } else if (TextEquals(text, "static")) {
        Token.Text = "class";
    } else if (TextEquals(text, "nil")) {
        Token.Id = NilId();
        NewIdCreated = 0;
    } else if (Token.TokenClass == tcIdentifier) {
        // An alias of an alias (TVector = THomogeneousFltVector = TVector4f) stands for the type at the chain's end.
        std::string base = GetTypeAlias(text);
        if (base.empty())
            return;
        // The bound of 16 hops ends the walk when aliases refer to each other in a circle; an
        // alias of itself stops at once.
        for (int hop = 0; hop < 16; ++hop) {
            const std::string next = GetTypeAlias(base);
            if (next.empty() || TextEquals(next, base))
                break;
            base = next;
        }
        Token.Text = base;
        const int32_t id = SymbolTable->LookUp(base, 0, IgnoreCase != 0);
        // If the final name has no entry yet, the token's own entry takes that name, so it stands
        // for the target rather than the alias.
        if (id != 0)
            Token.Id = id;
        else if (Token.Id > 0)
            SymbolTable->SetName(Token.Id, base);
    }
}

bool TKrellPascalParser::IsConstToken() const
{
    return TKrellParser::IsConstToken() || IsToken("nil");
}

bool TKrellPascalParser::IsBaseTypeName(const std::string& name) const
{
    return TKrellParser::IsBaseTypeName(name) || TextEquals(name, "TDateTime") || TextEquals(name, "Real");
}

} // namespace vx
