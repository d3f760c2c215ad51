#include "script/machine/KrellLanguage.h"

namespace vx {

TKrellLanguage::TKrellLanguage(TComponent* owner)
    : TKrellBaseLanguage(owner), CompilerDirectives(std::make_unique<TStringList>())
{
    CompilerDirectives->Add("WIN32");
}

TKrellLanguage::~TKrellLanguage()
{
    SetContainer(nullptr);
}

void TKrellLanguage::Publish(TPublisher& p)
{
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

void TKrellLanguage::SetFileExt(const std::string& /*value*/) {}

void TKrellLanguage::SetLanguageName(const std::string& /*value*/) {}

void TKrellLanguage::SetCompilerDirectives(TStrings* value)
{
    if (value == nullptr)
        CompilerDirectives->Clear();
    else if (value != CompilerDirectives.get())
        CompilerDirectives->Assign(value);
}

void TKrellLanguage::SetContainer(TComponent* value)
{
    if (value == Container)
        return;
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
