// The declaration-header parser: reads the Pascal declaration texts with which host routines, methods and
// properties are registered and fills a method definition, or returns the parts of a property declaration.
#pragma once

#include "script/compiler/KrellScanner.h"
#include "script/core/KrellDefinitions.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

class TStrings;

// The tokenizer of declaration texts: only the characters that declarations use; escapes are off.
class TPascalScanner : public TKrellScanner {
public:
    TPascalScanner() : TKrellScanner(nullptr) {}
    void ReadToken() override;

private:
    void ScanCharLiteral();
    void SkipComment();
};

class TPascalParser : public TKrellDeclarationParser {
public:
    TPascalParser();
    ~TPascalParser() override;
    TPascalParser(const TPascalParser&) = delete;
    TPascalParser& operator=(const TPascalParser&) = delete;

    // The next token; end-of-line separators are skipped, the end of the text is not.
    void ReadToken();
    bool IsToken(std::string_view text) const;
    // Raises "\"%s\" expected, but \"%s\" found" unless the current token is text; does not read on.
    void Match(std::string_view text) const;
    std::string ParseIdent();
    void ParseType(int32_t& typeId, int32_t& shape, std::string& typeName, int32_t& recordSize);
    void ParseNameList();
    void ParseParamGroup();
    void ParseParamGroups();
    // Fill Definition from its Declaration.
    void ParseMethodHeader() override;
    void ParseRoutineHeader() override;
    void ParseFakeHeader() override;
    TKrellPropertyParts ParsePropertyDeclaration(const std::string& declaration, TKrellDefinitionList* list) override;
    // Parse from the current token of a text given to the scanner.
    void ParseProperty(std::string& readName, std::string& writeName, std::string& name, TKrellDefinitionList* list,
                       bool& isDefault);
    void ParseSimpleProperty(bool& isDefault, TKrellDefinitionList* list, std::string& name);
    void ParseUses(TStrings& strings);
    // Gives the scanner a text and reads its first token.
    void SetText(const std::string& text);

    TPascalScanner Scanner;
    TKrellToken Token;
    std::string LastTypeText;
    int32_t GroupCount = 0;
    uint8_t DynArrayFlag = 0;

private:
    // "property Name [index parameters] : Type", shared by both property forms; the index parameters are parsed
    // into a scratch definition and dropped.
    void ParsePropertyHead(TKrellDefinitionList* list, std::string& name);
    enum class THeaderMode { Method, Routine, Fake };
    void ParseHeader(THeaderMode mode);
    void ParseDefaultValue();
    // The newest constant of that name in the definition's list, else in the global list.
    const TKrellConstantDefinition* FindDefaultConstant(const std::string& name) const;
    void EnsureParamSlots(int32_t n);
};

// The unit's initialisation and finalisation: every definition list gets a TPascalParser as its declaration
// parser while the compiler is started.
void RegisterDeclarationParser();
void UnregisterDeclarationParser();

} // namespace vx
