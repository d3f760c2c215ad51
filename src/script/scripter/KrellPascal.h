// The Pascal language component: placed beside a scripter component, it makes the Pascal script language available
// to it under the name "KrellPascal" and the file extension "pp".
#pragma once

#include "script/machine/KrellLanguage.h"

#include <string>

namespace vx {

class TKrellPascal : public TKrellLanguage {
    VX_CLASS(TKrellPascal, TKrellLanguage)
public:
    explicit TKrellPascal(TComponent* owner);
    ~TKrellPascal() override;
    static void Publish(TPublisher& p);

    void SetFileExt(const std::string& value) override;
    TKrellParserClass GetParserClass() const override;
    void SetLanguageName(const std::string& value) override;
    std::string GetLanguageName() const override { return FLanguageName; }
    std::string GetFileExt() const override { return FFileExt; }

private:
    std::string FFileExt = "pp";
    std::string FLanguageName = "KrellPascal";
};

// The unit's initialisation and finalisation: the class is registered for component streams.
void RegisterKrellPascal();
void UnregisterKrellPascal();

} // namespace vx
