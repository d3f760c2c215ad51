/*
 * Connects a script language component to the scripters that sit beside it under the same owner.
 * Registration, removal, renaming and extension changes all walk the owner's component list and
 * act on each TKrellLanguageUser found there, with parsers looked up by language name. The
 * language also holds compiler directives and a reference to a container, which it tracks through
 * free notifications so that the pointer is cleared when the container goes away.
 */
#include "script/machine/KrellLanguage.h"

namespace vx {

namespace {

// Components of other types fail the cast and are skipped; without an owner, f is never called.
template <class F> void ForEachOwnerScripter(const TComponent* language, F f)
{
    TComponent* owner = language->Owner();
    if (owner == nullptr)
        return;
    for (int i = 0; i < owner->ComponentCount(); ++i)
        if (auto* user = dynamic_cast<TKrellLanguageUser*>(owner->Components(i)))
            f(*user);
}

} // namespace

TKrellLanguage::TKrellLanguage(TComponent* owner)
    : TKrellBaseLanguage(owner), CompilerDirectives(std::make_unique<TStringList>())
{
    CompilerDirectives->Add("WIN32");
}

TKrellLanguage::~TKrellLanguage()
{
    // Withdraws the free notification, so the container keeps no reference to this object once it
    // is destroyed.
    SetContainer(nullptr);
    UnregisterFromOwnerScripters();
}

void TKrellLanguage::UnregisterFromOwnerScripters()
{
    const std::string name = GetLanguageName();
    ForEachOwnerScripter(this, [&](TKrellLanguageUser& user) {
        if (user.HasLanguageParser(name))
            user.UnregisterLanguage(name);
    });
}

void TKrellLanguage::RegisterWithOwnerScripters()
{
    if (GetParserClass() == nullptr)
        return;
    // The name check makes repeated calls harmless: a scripter that already has a parser under
    // this name is left as it is.
    ForEachOwnerScripter(this, [this](TKrellLanguageUser& user) {
        if (!user.HasLanguageParser(GetLanguageName()))
            user.RegisterLanguage(this);
    });
}

void TKrellLanguage::Publish(TPublisher& p)
{
    // This property and Container go through setters, because a plain write would bypass the list
    // copy and the free notification bookkeeping.
    p.Property("CompilerDirectives", &TKrellLanguage::GetCompilerDirectives, &TKrellLanguage::SetCompilerDirectives);
    p.Property("InformalName", &TKrellLanguage::InformalName);
    p.Property("Container", &TKrellLanguage::GetContainer, &TKrellLanguage::SetContainer);
    p.Property("LongStrLiterals", &TKrellLanguage::LongStrLiterals).Default(1);
    p.Property("CallConvention", &TKrellLanguage::CallConvention).Default(ccRegister);
    p.Property("NamespaceAsModule", &TKrellLanguage::NamespaceAsModule).Default(0);
    p.Property("IncludeFileExt", &TKrellLanguage::IncludeFileExt);
    p.Property("JavaScriptOperators", &TKrellLanguage::JavaScriptOperators).Default(0);
    p.Property("DeclareVariables", &TKrellLanguage::DeclareVariables).Default(0);
    p.Property("ZeroBasedStrings", &TKrellLanguage::ZeroBasedStrings).Default(0);
    p.Property("Backslash", &TKrellLanguage::Backslash).Default(1);
}

void TKrellLanguage::SetFileExt(const std::string& value)
{
    // The dot is added here, so value comes without one: "pas" is passed on as ".pas".
    ForEachOwnerScripter(this,
                         [&](TKrellLanguageUser& user) { user.SetLanguageParserExt(GetLanguageName(), "." + value); });
}

// Called before the derived language stores the new name: the parsers still go by the current one.
void TKrellLanguage::SetLanguageName(const std::string& value)
{
    ForEachOwnerScripter(this, [&](TKrellLanguageUser& user) { user.RenameLanguageParser(GetLanguageName(), value); });
}

void TKrellLanguage::SetCompilerDirectives(TStrings* value)
{
    // Null empties the list, and passing the component's own list changes nothing. Otherwise the
    // contents are copied and the caller keeps its object.
    if (value == nullptr)
        CompilerDirectives->Clear();
    else if (value != CompilerDirectives.get())
        CompilerDirectives->Assign(value);
}

void TKrellLanguage::SetContainer(TComponent* value)
{
    if (value == Container)
        return;
    // The old container is released before the pointer is overwritten, as its address is lost
    // afterwards.
    if (Container != nullptr)
        Container->RemoveFreeNotification(this);
    Container = value;
    if (Container != nullptr)
        Container->FreeNotification(this);
}

void TKrellLanguage::Notification(TComponent* component, TOperation operation)
{
    TKrellBaseLanguage::Notification(component, operation);
    if (operation == opRemove && component == Container)
        Container = nullptr;
}

} // namespace vx
