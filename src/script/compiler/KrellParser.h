// The parser base: the compile-time state of one module that every script-language parser shares, and the
// scripter's list of parsers, one per registered language.
#pragma once

#include "script/compiler/KrellScanner.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellRunTime.h"

#include <memory>
#include <string>
#include <vector>

namespace vx {

class TKrellSymbolTable;
class TKrellClassList;
class TKrellLanguage;
class TKrellParser;

// A language's reserved words: an exact, case-sensitive search.
class TKeywordList {
public:
    void Add(const std::string& word) { words_.push_back(word); }
    int32_t IndexOf(const std::string& s) const;
    int32_t Count() const { return static_cast<int32_t>(words_.size()); }
    const std::string& operator[](int32_t i) const { return words_.at(static_cast<size_t>(i)); }

private:
    std::vector<std::string> words_;
};

// The ids of the open scopes, outermost first.
class TKrellLevelStack : public TKrellStack {
public:
    TKrellParser* Parser = nullptr;
    TKrellClassList* ClassList = nullptr;
    TKrellSymbolTable* SymbolTable = nullptr;
};

class TKrellParser {
public:
    TKrellParser();
    virtual ~TKrellParser();
    TKrellParser(const TKrellParser&) = delete;
    TKrellParser& operator=(const TKrellParser&) = delete;

    // Back to the state before a module: empty scopes, stacks and id lists.
    virtual void Reset();

    TKrellEngineCore* Scripter = nullptr;
    int32_t ModuleIndex = 0;
    TKrellSymbolTable* SymbolTable = nullptr;
    // The parser's own scanner, made by the language's constructor.
    std::unique_ptr<TKrellScanner> Scanner;
    TKrellClassList* ClassList = nullptr;
    TKrellCode* Code = nullptr;
    TKrellToken Token;
    uint8_t IgnoreCase = 0;
    TKeywordList Keywords;
    TKrellLevelStack Levels;
    TKrellStack WithStack;
    TKrellEntryStack LoopStack;
    TKrellStack UseStack;
    TKrellIds TempObjects{false};
    TKrellIds LocalObjects{false};
    std::string LabelName;
    int32_t TempCount = 0;
    uint8_t Declaring = 0;
    uint8_t MemberName = 0;
    uint8_t StringName = 0;
    uint8_t ShortCircuit = 1;
    uint8_t NewIdCreated = 0;
    uint8_t InArguments = 0;
    std::string LanguageName;
    // With their leading full stop.
    std::string FileExt;
    std::string IncludeFileExt;
    TKrellLanguage* Language = nullptr;
    TKrellCallConv CallConvention = ccRegister;
    uint8_t NamespaceAsModule = 0;
    uint8_t SyntaxCheckOnly = 0;
    uint8_t JavaScriptOperators = 0;
    uint8_t DeclareVariables = 0;
    uint8_t InitArrays = 1;
    uint8_t VBArrays = 0;
    uint8_t ZeroBasedStrings = 0;
    uint8_t Backslash = 1;
    int32_t BlockDepth = 0;
    uint8_t UnitImplementation = 0;
    uint8_t StatementFlag = 0;
    int32_t WithDepth = 0;
};

// The parsers of a scripter; owns them.
class TKrellParserList {
public:
    TKrellParser* GetParser(int32_t i) const;
    int32_t IndexOfParser(const TKrellParser* p) const;
    int32_t AddParser(TKrellParser* p);
    int32_t GetCount() const { return static_cast<int32_t>(parsers_.size()); }
    // The first parser whose language name equals name ignoring case; -1 when none.
    int32_t IndexOfLanguage(const std::string& name) const;
    TKrellParser* FindParser(const std::string& name) const;
    void DeleteParser(int32_t i);
    std::string GetLanguageName(int32_t i) const;

private:
    std::vector<std::unique_ptr<TKrellParser>> parsers_;
};

} // namespace vx
