/*
 * Builds a fixed-size about window in code and answers its three buttons. The constructor creates
 * a picture area, a version label and the buttons, with the form as the owner of each. Two click
 * handlers pass a fixed negative number to the program settings' help call, and the third closes
 * the modal window by setting its result.
 */
#include "ide/shell/FVelmaraxAbout.h"

#include "kernel/ProgramSettings.h"

namespace vx {

TAbout::TAbout(TComponent* AOwner) : TForm(AOwner)
{
    BuildDesignedState([this] {
        SetName("About");
        SetCaption("About Velmarax");
        SetBorderStyle(bsToolWindow);
        SetColor(clWhite);
        SetPosition(poScreenCenter);
        SetClientWidth(360);
        SetClientHeight(220);
        Image1 = new TImage(this);
        Image1->SetName("Image1");
        Image1->SetParent(this);
        Image1->SetBounds(8, 8, 344, 140);
        LabelVersion = new TLabel(this);
        LabelVersion->SetName("LabelVersion");
        LabelVersion->SetParent(this);
        LabelVersion->SetBounds(8, 156, 200, 16);
        LabelVersion->SetCaption("Version:3.200");
        // The form both owns and parents the button, so the class has no cleanup of its own. Lefts
        // of 8, 128 and 248 leave 20 pixels between the 100-wide buttons.
        auto button = [this](const char* name, const char* caption, int32_t left, const TNotifyEvent& click) {
            auto* b = new TButton(this);
            b->SetName(name);
            b->SetParent(this);
            b->SetCaption(caption);
            b->SetBounds(left, 184, 100, 26);
            b->OnClick = click;
            return b;
        };
        ButtonLicense = button("ButtonLicense", "License", 8, MakeMethod<&TAbout::ButtonLicenseClick>(this));
        ButtonSupport = button("ButtonSupport", "Support", 128, MakeMethod<&TAbout::ButtonSupportClick>(this));
        ButtonExit = button("ButtonExit", "Exit", 248, MakeMethod<&TAbout::ButtonExitClick>(this));
    });
}

void TAbout::ButtonLicenseClick(TObject*)
{
    // With no program settings object the click does nothing.
    if (TProgramSettings* settings = GetProgramSettings())
        settings->ShowHelp(-104);
}

void TAbout::ButtonSupportClick(TObject*)
{
    if (TProgramSettings* settings = GetProgramSettings())
        settings->ShowHelp(-105);
}

void TAbout::ButtonExitClick(TObject*)
{
    SetModalResult(mrOk);
}

} // namespace vx
