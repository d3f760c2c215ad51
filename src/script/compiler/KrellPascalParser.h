// The parser of the Pascal script language: its keywords, operator levels and token post-processing, and the
// compilation of expressions, designators and statements into p-code.
#pragma once

#include "script/compiler/KrellParser.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

    // ---- modules and declarations (KrellPascalDeclarations.cpp)
    // Compiles a whole module: its body inside one try/finally that releases the module's static interface
    // variables and temporary objects; nothing for an empty text.
    void ParseProgram() override;
    void ParseProgramHeader();
    void ParseUnit();
    void ParseNamespace(int32_t modifiers);
    void ParseTypeSection();
    // A type name or an anonymous record, array or set type; its type id.
    int32_t ParseType();
    // A type declared as another type stands for that one, through any chain of such declarations: the type at
    // the end of the chain, with the name's look-up instructions generated since codeBefore dropped.
    int32_t TypeAliasTarget(int32_t named, int32_t codeBefore);
    void ParseArrayType(int32_t typeId);
    void ParseDynArrayType(int32_t typeId);
    // typeId -1: the enumeration's name follows.
    void ParseEnum(int32_t typeId);
    void ParseVarList(bool inClass, int32_t modifiers, bool isConst);
    // One name of a group; group holds the names before it.
    int32_t ParseVarItem(bool inClass, int32_t modifiers, bool isConst, const std::vector<int32_t>& group);
    // The record text that stands for a static array: storage, bounds, initialiser and the default indexed
    // property. bounds holds the source text of each dimension's low and high bound.
    static std::string StaticArrayText(const std::string& name, const std::string& elementName, int32_t elementType,
                                       const std::vector<std::pair<std::string, std::string>>& bounds, bool initArrays);
    // Writes the engine's debug dumps when its dump switch is on.
    void WriteDebugDumps() const;

    // ---- routines, classes and properties (KrellPascalRoutines.cpp)
    // kind: 1 method, 2 constructor, 3 destructor, 4 free-standing or nested routine. The routine's id.
    int32_t ParseRoutine(int32_t kind, int32_t modifiers);
    // classKind 1 class, 2 record; typeId -1: the name follows. The class's id.
    int32_t ParseClass(int32_t modifiers, int32_t classKind, int32_t typeId);
    void ParseProperty(int32_t modifiers);
    // The operator token in the machine's operator vocabulary, as the name of a new entry.
    int32_t ParseOperatorName() override;
    // The routine's locals chain, once its body is complete.
    void FinishRoutine(int32_t subId, bool isFunction);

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

private:
    // Records a declaration that waits for its completion.
    void AddForward(int32_t id);
    // The class whose member list is being read; 0 outside class declarations.
    int32_t classBody_ = 0;
    // The record type of a static array being declared: its methods record where their bodies start, so that a new
    // array runs the first of them (its initialisation).
    int32_t initialisedRecord_ = 0;
};

} // namespace vx
