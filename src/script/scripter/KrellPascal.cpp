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
    RegisterWithOwnerScripters();
}

TKrellPascal::~TKrellPascal()
{
    UnregisterFromOwnerScripters();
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
    TKrellLanguage::SetFileExt(value);
    FFileExt = value;
}

TKrellParserClass TKrellPascal::GetParserClass() const
{
    return &NewPascalParser;
}

void TKrellPascal::SetLanguageName(const std::string& value)
{
    // The parsers are found under the old name, so it is stored last.
    TKrellLanguage::SetLanguageName(value);
    FLanguageName = value;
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
