// The settings dialog's page for the image editor: the size of a new image, the handles, the pivot and the five
// colours of the image editor's settings; it also loads, saves and resets them as image-editor settings files
// (".VIE").
#pragma once

#include "forms/ComCtrls.h"
#include "forms/Forms.h"
#include "forms/FormsDialogs.h"
#include "forms/Spin.h"
#include "forms/StdCtrls.h"
#include "ide/shell/FIDESettings.h"

#include <array>

namespace vx {

class TG32ColorPickerPanel;

class TImageEditorSet : public TFrame, public IImageEditorSettingsPage {
    VX_CLASS(TImageEditorSet, TFrame)
public:
    explicit TImageEditorSet(TComponent* owner);

    void ShowSettings() override;
    void StoreSettings() override;
    // The controls from the image editor's settings as they are now.
    void ShowValues();
    // The controls' values into the image editor's settings.
    void TakeValues();

    void ButtonLoadClick(TObject* Sender);
    void ButtonSaveClick(TObject* Sender);
    void ButtonDefaultClick(TObject* Sender);

    TSpinEdit* SpinEdit1 = nullptr;
    TSpinEdit* SpinEdit2 = nullptr;
    TSpinEdit* SpinEdit3 = nullptr;
    TG32ColorPickerPanel* IEBackgroundColor = nullptr;
    TG32ColorPickerPanel* IEHandleFill = nullptr;
    TG32ColorPickerPanel* IEHandleFrame = nullptr;
    TG32ColorPickerPanel* IEUnUsedFillColor = nullptr;
    TG32ColorPickerPanel* IEUnUsedRectColor = nullptr;
    TCheckBox* cPivotVisible = nullptr;
    TToolBar* ToolBar1 = nullptr;
    TToolButton* ButtonLoad = nullptr;
    TToolButton* ButtonSave = nullptr;
    TToolButton* ButtonDefault = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;
};

} // namespace vx
