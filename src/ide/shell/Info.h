// The OpenGL information dialog: what the implementation behind a scene buffer offers (vendor, renderer, driver
// kind, buffer depths, limits, extensions), with links from an extension to its registry page.
#pragma once

#include "engine/scene/GLStage.h"
#include "forms/ComCtrls.h"
#include "forms/Forms.h"
#include "forms/Menus.h"
#include "forms/StdCtrls.h"

#include <string>
#include <vector>

namespace vx {

// The extension list as the dialog cuts it: at each blank in order; the rest without a blank is taken up to 254
// characters and 255 are removed.
std::vector<std::string> SplitExtensionList(std::string extensions);
// The registry page of an extension, or "" for a name without the prefix "GL", "WGL" or "GLX" and a vendor.
std::string ExtensionRegistryAddress(const std::string& extension);
// The hardware-support database's page of an extension.
std::string ExtensionHardwareAddress(const std::string& extension);

class TInfoForm : public TForm {
    VX_CLASS(TInfoForm, TForm)
public:
    explicit TInfoForm(TComponent* AOwner);

    // The labels from the buffer, whose rendering context is current.
    void FillFromBuffer(TGLStageBuffer* Buffer);
    void SetLimitLabel(TLabel* Label, TLimitType Limit);

    void FormCreate(TObject* Sender);
    void FormKeyPress(TObject* Sender, char& Key);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void CloseButtonClick(TObject* Sender);
    void ExtensionsClick(TObject* Sender);
    void ExtensionsKeyPress(TObject* Sender, char& Key);
    void ExtensionsDblClick(TObject* Sender);
    void MIDBLinkClick(TObject* Sender);

    TPageControl* PageControl = nullptr;
    TButton* CloseButton = nullptr;
    TLabel* VendorLabel = nullptr;
    TLabel* RendererLabel = nullptr;
    TLabel* AccLabel = nullptr;
    TLabel* VersionLabel = nullptr;
    TLabel* DoubleLabel = nullptr;
    TLabel* CopyLabel = nullptr;
    TLabel* StereoLabel = nullptr;
    TLabel* ColorLabel = nullptr;
    TLabel* DepthLabel = nullptr;
    TLabel* StencilLabel = nullptr;
    TLabel* AccumLabel = nullptr;
    TLabel* AuxLabel = nullptr;
    TLabel* SubLabel = nullptr;
    TLabel* OverlayLabel = nullptr;
    TLabel* UnderlayLabel = nullptr;
    TLabel* ClipLabel = nullptr;
    TLabel* EvalLabel = nullptr;
    TLabel* LightLabel = nullptr;
    TLabel* ListLabel = nullptr;
    TLabel* ModelLabel = nullptr;
    TLabel* NameLabel = nullptr;
    TLabel* PixelLabel = nullptr;
    TLabel* ProjLabel = nullptr;
    TLabel* TexSizeLabel = nullptr;
    TLabel* TexStackLabel = nullptr;
    TLabel* ViewLabel = nullptr;
    TLabel* TexUnitsLabel = nullptr;
    TListBox* Extensions = nullptr;
    TPopupMenu* PMWebLink = nullptr;
    TMenuItem* MIRegistryLink = nullptr;
    TMenuItem* MIDBLink = nullptr;

private:
    std::string SelectedExtension() const;

    TGLStageBuffer* buffer_ = nullptr;
};

// A new dialog filled from the buffer, shown modally or not; a failed fill frees it and raises again.
void ShowInfoForm(TGLStageBuffer* aSceneBuffer, bool Modal);

} // namespace vx
