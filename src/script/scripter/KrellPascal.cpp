#include "script/scripter/KrellPascal.h"

#include "script/compiler/KrellPascalParser.h"

namespace vx {

namespace {

TKrellParser* NewPascalParser()
{
    return new TKrellPascalParser();
}

} // namespace

TKrellPascal::TKrellPascal(TComponent* owner) : TKrellLanguage(owner)
{
    CallConvention = ccRegister;
    NamespaceAsModule = true;
    JavaScriptOperators = false;
    DeclareVariables = true;
    InitArrays = true;
}

void TKrellPascal::Publish(TPublisher& p)
{
    p.Property("FileExt", &TKrellPascal::GetFileExt, &TKrellPascal::SetFileExt);
    p.Property("LanguageName", &TKrellPascal::GetLanguageName, &TKrellPascal::SetLanguageName);
    p.Property("InitArrays", &TKrellPascal::InitArrays).Default(1);
    // Pascal turns these two on where the plain language has them off: always written, so that one switched
    // off is not read back on.
    p.Property("NamespaceAsModule", &TKrellPascal::NamespaceAsModule).NoDefault();
    p.Property("DeclareVariables", &TKrellPascal::DeclareVariables).NoDefault();
}

void TKrellPascal::SetFileExt(const std::string& value)
{
    FFileExt = value;
    TKrellLanguage::SetFileExt(value);
}

TKrellParserClass TKrellPascal::GetParserClass() const
{
    return &NewPascalParser;
}

void TKrellPascal::SetLanguageName(const std::string& value)
{
    FLanguageName = value;
    TKrellLanguage::SetLanguageName(value);
}

void RegisterKrellPascal()
{
    RegisterClass(TKrellPascal::StaticClass());
}

void UnregisterKrellPascal()
{
    UnRegisterClass(TKrellPascal::StaticClass());
}

} // namespace vx
