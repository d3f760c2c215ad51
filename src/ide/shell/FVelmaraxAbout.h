// The IDE's about box: the program's picture and version, and buttons for the license, the support page and
// closing.
#pragma once

#include "forms/ExtCtrls.h"
#include "forms/Forms.h"
#include "forms/StdCtrls.h"

namespace vx {

class TAbout : public TForm {
    VX_CLASS(TAbout, TForm)
public:
    explicit TAbout(TComponent* AOwner);

    void ButtonLicenseClick(TObject* Sender);
    void ButtonSupportClick(TObject* Sender);
    void ButtonExitClick(TObject* Sender);

    TImage* Image1 = nullptr;
    TLabel* LabelVersion = nullptr;
    TButton* ButtonLicense = nullptr;
    TButton* ButtonSupport = nullptr;
    TButton* ButtonExit = nullptr;
};

} // namespace vx
