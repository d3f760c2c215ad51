// The settings dialog's page for the object inspectors: twelve colours, seven switches and the splitter position,
// each change shown at once on a preview inspector; the group also loads from, saves to and resets through the
// program settings' inspector settings files (".VOI").
#pragma once

#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/Forms.h"
#include "forms/FormsDialogs.h"
#include "forms/PropertyInspector.h"
#include "forms/Spin.h"
#include "forms/StdCtrls.h"

#include <array>
#include <cstdint>

namespace vx {

class TCommonProgramSettings;

class TInspectorsSettings : public TFrame {
    VX_CLASS(TInspectorsSettings, TFrame)
public:
    explicit TInspectorsSettings(TComponent* owner);

    // The controls from the settings' inspector group, then the preview.
    void ShowSettings(TCommonProgramSettings* settings);
    // The controls' values into the settings' inspector group.
    void StoreSettings(TCommonProgramSettings* settings) const;
    // Every value of the controls onto the preview inspector.
    void ApplyToPreview();

    void ShapeMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void ValueChanged(TObject* Sender);
    void PreviewMouseMoved(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
    void PreviewMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void ButtonLoadClick(TObject* Sender);
    void ButtonSaveClick(TObject* Sender);
    void ButtonDefaultClick(TObject* Sender);

    // cShape1 … cShape12, in the order of the settings' twelve inspector colours.
    std::array<TPanel*, 12> cShapes{};
    TCheckBox* cGridVisible = nullptr;
    TCheckBox* cGutterVisible = nullptr;
    TCheckBox* cShowCategories = nullptr;
    TCheckBox* cExpandedCategories = nullptr;
    TCheckBox* cSelectionStyleFlat = nullptr;
    TCheckBox* cCategoryFontBold = nullptr;
    TCheckBox* cCategoryFontItalic = nullptr;
    TSpinEdit* cSplitterPos = nullptr;
    TELPropertyInspector* Inspector1 = nullptr;
    TToolBar* ToolBar1 = nullptr;
    TToolButton* ButtonLoad = nullptr;
    TToolButton* ButtonSave = nullptr;
    TToolButton* ButtonDefault = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;
    TColorDialog* ColorDialog1 = nullptr;

private:
    std::array<TCheckBox*, 7> Switches() const;
    void TakeSplitterFromPreview();

    bool updating_ = false;
};

} // namespace vx
