// The parser of the Pascal script language: its keywords, operator levels and token post-processing, and the
// compilation of expressions, designators and statements into p-code.
#pragma once

#include "script/compiler/KrellParser.h"

#include <cstdint>
#include <string>

namespace vx {

class TKrellPascalParser : public TKrellParser {
public:
    TKrellPascalParser();
    ~TKrellPascalParser() override;

    void Reset() override;
    // The base read, then the Pascal type-name synonyms, static, nil and type aliases.
    void ReadToken() override;
    // Literals and nil.
    bool IsConstToken() const override;
    // The machine's type names, TDateTime and Real.
    bool IsBaseTypeName(const std::string& name) const override;

    // ---- expressions (KrellPascalExpressions.cpp)
    int32_t ParseExpression() override;
    int32_t ParseArgExpression() override;
    int32_t Expression();
    int32_t SimpleExpression();
    int32_t Term();
    int32_t Factor();
    // A designator; with id 0 it starts at the current identifier.
    int32_t ParseDesignator(int32_t id);

    // ---- statements (KrellPascalStatements.cpp)
    void ParseStatementList() override;
    void ParseStatement();
    void ParseCompound();
    void ParseIf();
    void ParseCase();
    // The labels of one case branch, tested against the selector s; the id of the combined test.
    int32_t ParseCaseLabelList(int32_t s);
    int32_t ParseCaseLabel(int32_t s);
    void ParseWhile();
    void ParseRepeat();
    void ParseFor();
    void ParseBreak();
    void ParseContinue();
    void ParseExit();
    void ParseHalt();
    void ParseWith();
    void ParseTry();
    void ParseRaise();
    void ParseLabelDecl();
    void ParseSimpleStatement();

    // Classes declared with class; and routines declared forward or in a unit's interface.
    TKrellIds ForwardIds{false};
    // The code position at each forward declaration, parallel to ForwardIds.
    TKrellIds ForwardPositions{false};
    TKrellIds EnumTypes{false};
    // Opcodes of the three levels of two-operand operators.
    TKrellIds RelOps{false};
    TKrellIds AddOps{false};
    TKrellIds MulOps{false};
    // Ids declared with const and const parameters: assigning to them fails.
    TKrellIds ConstIds{false};
    uint8_t InterfacePart = 0;
};

} // namespace vx
