// The parser base: the compile-time state of one module that every script-language parser shares, and the
// scripter's list of parsers, one per registered language.
#pragma once

#include "script/compiler/KrellScanner.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellRunTime.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vx {

class TKrellSymbolTable;
class TKrellClassList;
class TKrellLanguage;
class TKrellParser;
class TKrellClassRec;
class TKrellMemberRec;

// A language's reserved words: an exact, case-sensitive search.
class TKeywordList {
public:
    void Add(const std::string& word)
    {
        index_.emplace(word, Count());
        words_.push_back(word);
    }
    // The first index of s, -1 when it is no keyword.
    int32_t IndexOf(const std::string& s) const;
    int32_t Count() const { return static_cast<int32_t>(words_.size()); }
    const std::string& operator[](int32_t i) const { return words_.at(static_cast<size_t>(i)); }

private:
    std::vector<std::string> words_;
    std::unordered_map<std::string, int32_t> index_;
};

// The ids of the open scopes, outermost first: item 1 is 0, item 2 the module's global namespace, then
// namespaces, programs, units, classes, records, enumerations (kind TYPE) and routines (kind SUB).
class TKrellLevelStack : public TKrellStack {
public:
    // Takes the scripter's class list and symbol table.
    void Attach(TKrellEngineCore& scripter);
    int32_t TopKind() const;
    // Pushes a routine; a method of the innermost class gets its member (nil for ClassId 0 or a nested routine).
    TKrellMemberRec* PushSub(int32_t id, int32_t classId, uint8_t flags);
    // Pushes a class, record, enumeration or namespace and makes its class record; nested in the innermost class.
    void PushClass(int32_t id, int32_t ancestorId, uint8_t instantiable, uint8_t classKind, uint8_t flags);

    TKrellParser* Parser = nullptr;
    TKrellClassList* ClassList = nullptr;
    TKrellSymbolTable* SymbolTable = nullptr;
};

// The parser base: the compile-time state of one module, tokens turned into symbol ids, scopes, and the
// instruction stream with the emission rules that every language shares.
class TKrellParser {
public:
    // Expressions, designators and statements nested deeper than this raise "Stack overflow".
    static constexpr int32_t MaxNesting = 1000;
    // Array literals with more elements raise "Range check error".
    static constexpr int64_t MaxArrayLiteralElements = 65536;

    TKrellParser();
    virtual ~TKrellParser();
    TKrellParser(const TKrellParser&) = delete;
    TKrellParser& operator=(const TKrellParser&) = delete;

    // ---- life cycle
    // Back to the state before a module: empty scopes, stacks and id lists.
    virtual void Reset();
    // Before each module and each expression evaluation: attaches the scripter and opens the global namespace.
    void Init(TKrellEngineCore* scripter);

    // ---- tokens
    // Raises the "expected, but found" failure unless the current token is s.
    virtual void Match(const std::string& s);
    virtual void ReadToken();
    bool IsToken(const std::string& s) const;
    bool PeekIs(const std::string& s);
    bool PeekSecondIs(const std::string& s);
    // The next token, class 1 when its text is a keyword.
    void PeekNext(TKrellToken& token);
    bool IsKeyword(const std::string& s) const;
    virtual bool IsConstToken() const;
    // The current identifier's id; reads on. "Identifier expected" for any other token.
    int32_t Identifier();
    // The current id; reads on without a check.
    int32_t TakeId();
    virtual bool IsBaseTypeName(const std::string& name) const;

    // ---- symbols
    void SetName(int32_t id, const std::string& name);
    std::string GetName(int32_t id) const;
    void SetKind(int32_t id, int32_t kind);
    int32_t GetKind(int32_t id) const;
    void SetAddress(int32_t id, Variant* address);
    void SetTypeId(int32_t id, int32_t typeId);
    int32_t GetTypeId(int32_t id) const;
    void SetCount(int32_t id, int32_t count);
    int32_t GetCount(int32_t id) const;
    void SetNext(int32_t id, int32_t next);
    void SetMiscByte(int32_t id, uint8_t misc);
    int32_t GetNameIndex(int32_t id) const;
    void SetVariant(int32_t id, const Variant& value);
    Variant GetVariant(int32_t id) const;
    int32_t NewTempVar();
    int32_t NewTempRef();
    int32_t NewLabel();
    int32_t NewNamePlaceholder(const std::string& name);
    int32_t NewInitializedVar(const Variant& value);
    int32_t ConstId(const Variant& value);
    // The constant that nil stands for: one unnamed empty constant per module.
    int32_t NilId();

    // ---- instruction stream
    virtual int32_t Gen(int32_t op, int32_t arg1, int32_t arg2, int32_t res);
    // The last instruction that is not a SEPARATOR; 0 when none.
    int32_t LastInstruction() const;
    bool LastIsCall() const;
    bool LastCall(int32_t& arg1, int32_t& arg2, int32_t& res) const;
    void DropLast();
    void SetLastInt(int32_t v);
    // A separator at or before position after stays where it is: it is the line of code before the branch.
    void MoveLastSeparator(int32_t after = 0);
    void SetLabelHere(int32_t label);
    void CreateRef(int32_t obj, int32_t flag, int32_t member);
    // Records the CALL at callPos for error reports and the debugger.
    void AddCallRecord(int32_t callPos);

    // ---- scopes
    int32_t CurrentLevel() const;
    int32_t CurrentSub() const;
    int32_t OuterSub(int32_t sub) const;
    bool HasOuterSub(int32_t sub) const { return OuterSub(sub) > 0; }
    int32_t InnermostType() const;
    TKrellClassRec* CurrentClassRec() const;
    int32_t CurrentMethod() const;
    int32_t CurrentSelfId();
    int32_t CurrentResult();
    int32_t FindId(const std::string& name);
    int32_t FindMemberInScope(const std::string& name);
    int32_t EvalIdentifier(int32_t id);
    int32_t BeginWithClasses(int32_t id);
    void EndWith(int32_t count);
    virtual void GenDestroyLocals();
    void DestroyTempObjects();
    void CheckLocalRedeclared(int32_t id);
    virtual int32_t ParseOperatorName();

    // ---- nesting
    // Counts one level of nested expressions, designators or statements for its lifetime.
    class TNestingGuard {
    public:
        explicit TNestingGuard(TKrellParser& parser);
        ~TNestingGuard() { --parser_.NestingDepth; }
        TNestingGuard(const TNestingGuard&) = delete;
        TNestingGuard& operator=(const TNestingGuard&) = delete;

    private:
        TKrellParser& parser_;
    };

    // ---- shared constructs (KrellParserShared.cpp)
    void ParseUses();
    // The arguments up to the closing bracket; each is pushed for callee. Mask bit k (from 1, up to 31) marks an
    // argument that is not a constant.
    virtual int32_t ParseArguments(int32_t callee, int32_t& mask, bool addCallRecord = true, bool forgetTemps = true);
    // The indexed read just generated at callPos (a[i], m[i][j]): its indexes are the last arguments parsed.
    void NoteElementRead(int32_t callPos);
    // After the call of the last arguments parsed: each element given to a var parameter takes the parameter's value.
    void EmitElementWriteBacks();
    // Whether argument position (from 1) of callee is a var parameter, as far as the compiler knows the callee.
    bool TakesByReference(int32_t callee, int32_t position) const;
    virtual int32_t ParseArrayLiteral();
    int32_t ParseRegExpLiteral(const std::string& constructorName);
    int32_t EmitStringConst();
    void EmitPageText();
    void ParsePrint();
    void ParsePrintLn();
    void ParseRecordConst(int32_t r);
    int32_t GenBinary(int32_t op, int32_t left, int32_t right);
    bool MatchOperatorIn(const TKrellIds& list, int32_t& op);
    int32_t ParseBoundsCount();
    int32_t ParseCallConvWord();
    int32_t ShortCircuitAnd(int32_t left, const std::function<int32_t()>& parseRight);
    int32_t ShortCircuitOr(int32_t left, const std::function<int32_t()>& parseRight);
    void EmitReducedAssign(int32_t target);
    bool IsLabelPrefix();
    void DefineLabel();
    int32_t LabelRef();
    void ParseGoto();
    int32_t VarParamName();

    // ---- the language's grammar
    virtual int32_t ParseExpression() = 0;
    virtual int32_t ParseArgExpression() = 0;
    virtual void ParseStatementList() = 0;
    // A whole module, from its first token on.
    virtual void ParseProgram() = 0;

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
    // The ids the last argument list pushed, with those that hold a constant copied for the list alone.
    std::vector<int32_t> LastArgumentIds;
    std::vector<uint8_t> LastArgumentIsConstCopy;
    struct TElementRead {
        int32_t CallPos = 0;
        int32_t Container = 0;
        std::vector<int32_t> Indexes;
        std::vector<uint8_t> IndexIsConstCopy;
        bool IntoArray = false;
    };
    TElementRead LastElementRead;
    // Element reads whose container is an array or a string that an element write changes in place: their results
    // (the rows of an array of arrays) are such containers too.
    std::unordered_set<int32_t> ArrayRowTemps;
    // Whether an element write into container writes an array's or a string's element, as far as the compiler
    // knows: not a property, whose setter would run (or raise) for the write-back.
    bool WritesElementInto(int32_t container) const;
    struct TElementWriteBack {
        int32_t Container = 0;
        std::vector<int32_t> Indexes;
        int32_t Value = 0;
    };
    // Of the last argument list, for its call.
    std::vector<TElementWriteBack> PendingWriteBacks;
    // The last write-back's final instruction and the call it follows: the statement still ends in that call.
    int32_t WriteBackEnd = 0;
    int32_t WriteBackCall = 0;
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
    // Set while the objects of a WITH statement are parsed: their names keep their bindings.
    bool ParsingWithObjects = false;
    // Nested expressions, designators and statements open now.
    int32_t NestingDepth = 0;

    // Removes the entry that reading the current word made for it (a directive or a word that names a base type):
    // the next entry takes its id.
    void DropFreshEntry();

private:
    // A variable entry with its own empty slot at level in the current module.
    int32_t NewVarEntry(const std::string& name, int32_t level);

    int32_t nilId_ = 0;
    // Temporaries that no instruction has written yet, and the position of the last instruction that wrote one
    // of them as its fresh result: only such a result may be taken over by the assignment that follows.
    std::unordered_set<int32_t> unwrittenTemps_;
    int32_t freshResultPos_ = 0;
    // Entries made for names that were read outside a declaration and found nowhere: inside a method or a with
    // block such a name may still be a member that only the run can find.
    std::unordered_set<int32_t> undeclaredIds_;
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
