// Language components: what tells the scripters of an owner which parser compiles the modules of a language, and
// with which options. TKrellLanguage holds the options that every language shares; a concrete language (the
// Pascal language of the scripter library) supplies its parser, its name and its file extension.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStrings.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellEngineCore.h"

#include <memory>
#include <string>
#include <vector>

namespace vx {

class TKrellParser;

// Makes a new parser of a language; nil for a language without one.
using TKrellParserClass = TKrellParser* (*)();

// What a language needs of the scripter components of its owner (implemented by the scripter component, which
// lives in a higher layer): each scripter keeps one parser per registered language, found by language name.
class TKrellLanguageUser {
public:
    virtual ~TKrellLanguageUser() = default;
    virtual bool HasLanguageParser(const std::string& languageName) const = 0;
    virtual void RegisterLanguage(class TKrellLanguage* language) = 0;
    virtual void UnregisterLanguage(const std::string& languageName) = 0;
    // The parser of the language under oldName takes newName; the one under languageName takes the extension.
    virtual void RenameLanguageParser(const std::string& oldName, const std::string& newName) = 0;
    virtual void SetLanguageParserExt(const std::string& languageName, const std::string& fileExt) = 0;
};

// The abstract language.
class TKrellBaseLanguage : public TComponent {
    VX_CLASS(TKrellBaseLanguage, TComponent)
public:
    explicit TKrellBaseLanguage(TComponent* owner) : TComponent(owner) {}

    virtual bool GetLongStrLiterals() const = 0;
    virtual void SetFileExt(const std::string& value) = 0;
    virtual TKrellParserClass GetParserClass() const = 0;
    virtual void SetLanguageName(const std::string& value) = 0;
    virtual std::string GetLanguageName() const = 0;
    virtual std::string GetFileExt() const = 0;
};

// The configurable language: the options the compile step copies into the language's parser before every module.
class TKrellLanguage : public TKrellBaseLanguage {
    VX_CLASS(TKrellLanguage, TKrellBaseLanguage)
public:
    explicit TKrellLanguage(TComponent* owner);
    ~TKrellLanguage() override;
    static void Publish(TPublisher& p);

    bool GetLongStrLiterals() const override { return LongStrLiterals; }
    // The scripter component renames and re-extends its parser of this language through these; the language itself
    // keeps no name or extension.
    void SetFileExt(const std::string& value) override;
    TKrellParserClass GetParserClass() const override { return nullptr; }
    void SetLanguageName(const std::string& value) override;
    std::string GetLanguageName() const override { return {}; }
    std::string GetFileExt() const override { return {}; }

    TStrings* GetCompilerDirectives() const { return CompilerDirectives.get(); }
    // Copies the lines.
    void SetCompilerDirectives(TStrings* value);
    TComponent* GetContainer() const { return Container; }
    // Followed by free notification: a freed container leaves nil behind.
    void SetContainer(TComponent* value);

    void Notification(TComponent* component, TOperation operation) override;

    // Registers the language with every scripter of the owner that has no parser of its name yet; a language
    // without a parser class registers nowhere. Each concrete language calls it at the end of its constructor,
    // once its name and parser class are in place.
    void RegisterWithOwnerScripters();
    // The reverse, by the current name; concrete languages call it from their destructors.
    void UnregisterFromOwnerScripters();

    TComponent* Container = nullptr;
    std::string InformalName;
    // The scripter components this language is registered with; not owned.
    std::vector<TObject*> Scripters;
    bool LongStrLiterals = true;
    bool NamespaceAsModule = false;
    TKrellCallConv CallConvention = ccRegister;
    std::unique_ptr<TStringList> CompilerDirectives;
    std::string IncludeFileExt;
    bool JavaScriptOperators = false;
    bool DeclareVariables = false;
    bool ZeroBasedStrings = false;
    bool Backslash = true;
    bool InitArrays = true;
    // Not published.
    bool VBArrays = false;
};

} // namespace vx
