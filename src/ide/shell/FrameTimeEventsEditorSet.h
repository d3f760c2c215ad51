// The settings dialog's page for the time-events editor: its background and event colours, loaded from, saved to
// and reset through the program settings' time-events editor files (".TES").
#pragma once

#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/Forms.h"
#include "forms/FormsDialogs.h"

#include <cstdint>

namespace vx {

class TCommonProgramSettings;

class TTimeEventsEditorSet : public TFrame {
    VX_CLASS(TTimeEventsEditorSet, TFrame)
public:
    explicit TTimeEventsEditorSet(TComponent* owner);

    void ShowSettings(TCommonProgramSettings* settings);
    void StoreSettings(TCommonProgramSettings* settings) const;

    void ShapeMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void ButtonLoadClick(TObject* Sender);
    void ButtonSaveClick(TObject* Sender);
    void ButtonDefaultClick(TObject* Sender);

    TPanel* cBackgroundColor = nullptr;
    TPanel* cEventColor = nullptr;
    TToolBar* ToolBar1 = nullptr;
    TToolButton* ButtonLoad = nullptr;
    TToolButton* ButtonSave = nullptr;
    TToolButton* ButtonDefault = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;
    TColorDialog* ColorDialog1 = nullptr;
};

} // namespace vx
