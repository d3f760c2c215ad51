/*
 * Lets the user edit two colours of the time-events editor as clickable swatches. The swatches
 * hold the edited values: ShowSettings fills them from a settings object and StoreSettings copies
 * them back, while a click on a swatch changes only its panel. The load, save and default buttons
 * work on the global program settings and end by showing them again, so the swatches match what
 * the settings then hold.
 */
#include "ide/shell/FrameTimeEventsEditorSet.h"

#include "forms/StdCtrls.h"
#include "kernel/FCommonProgramVars.h"
#include "kernel/ProgramSettings.h"

namespace vx {

namespace {

// Shared by the open and save dialogs, so both list the same kind of file.
const char* const TESFilter = "TimeEvents Editor Settings File (*.TES)|*.TES";

} // namespace

TTimeEventsEditorSet::TTimeEventsEditorSet(TComponent* owner) : TFrame(owner)
{
    SetName("TimeEventsEditorSet");
    SetBounds(0, 0, 400, 120);
    ToolBar1 = new TToolBar(this);
    ToolBar1->SetName("ToolBar1");
    ToolBar1->SetParent(this);
    ToolBar1->SetAlign(alTop);
    // Builds one tool button on ToolBar1, which therefore has to exist before the first call.
    auto button = [this](const char* name, const char* hint, const TNotifyEvent& click) {
        auto* b = new TToolButton(this);
        b->SetName(name);
        b->SetParent(ToolBar1);
        b->SetHint(hint);
        b->SetShowHint(true);
        b->OnClick = click;
        return b;
    };
    ButtonLoad = button("ButtonLoad", "Load TimeEvents Editor Settitng from File",
                        MakeMethod<&TTimeEventsEditorSet::ButtonLoadClick>(this));
    ButtonSave = button("ButtonSave", "Save TimeEvents Editor Settings to File",
                        MakeMethod<&TTimeEventsEditorSet::ButtonSaveClick>(this));
    ButtonDefault = button("ButtonDefault", "Set Default Values to TimeEvents Editor Settings",
                           MakeMethod<&TTimeEventsEditorSet::ButtonDefaultClick>(this));
    // Builds a label and the panel beside it, and returns only the panel, since the label is not
    // touched again. The label sits 2 pixels lower than the panel: for top 36 it starts at 38.
    auto swatch = [this](const char* name, const char* caption, int32_t top) {
        auto* label = new TLabel(this);
        label->SetParent(this);
        label->SetBounds(40, top + 2, 260, 16);
        label->SetCaption(caption);
        auto* shape = new TPanel(this);
        shape->SetName(name);
        shape->SetParent(this);
        shape->SetCaption("");
        shape->SetBounds(8, top, 26, 20);
        // Both swatches share this handler, which tells them apart by Sender.
        shape->OnMouseDown = MakeMethod<&TTimeEventsEditorSet::ShapeMouseDown>(this);
        return shape;
    };
    cBackgroundColor = swatch("cBackgroundColor", "Time Even Editor Background Color", 36);
    cEventColor = swatch("cEventColor", "Time Even Editor Events Color", 64);

    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->SetName("OpenDialog1");
    OpenDialog1->SetFilter(TESFilter);
    OpenDialog1->SetDefaultExt("TES");
    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->SetName("SaveDialog1");
    SaveDialog1->SetFilter(TESFilter);
    SaveDialog1->SetDefaultExt("TES");
    ColorDialog1 = new TColorDialog(this);
    ColorDialog1->SetName("ColorDialog1");
}

// Null settings leave the swatches unchanged. No updating flag is needed, as the swatches have no
// change handler here.
void TTimeEventsEditorSet::ShowSettings(TCommonProgramSettings* settings)
{
    if (settings == nullptr)
        return;
    cBackgroundColor->SetColor(settings->TimeEventEditorBackgroundColor);
    cEventColor->SetColor(settings->TimeEventEditorEventColor);
}

// Writes to the settings object only; a caller that wants a file saves it afterwards.
void TTimeEventsEditorSet::StoreSettings(TCommonProgramSettings* settings) const
{
    if (settings == nullptr)
        return;
    settings->TimeEventEditorBackgroundColor = cBackgroundColor->Color();
    settings->TimeEventEditorEventColor = cEventColor->Color();
}

// Opens the colour dialog on the swatch's present colour, for any mouse button. The new colour
// stays in the panel until StoreSettings runs; a cancelled dialog changes nothing.
void TTimeEventsEditorSet::ShapeMouseDown(TObject* Sender, TMouseButton, TShiftState, int32_t, int32_t)
{
    auto* shape = dynamic_cast<TPanel*>(Sender);
    if (shape == nullptr)
        return;
    ColorDialog1->SetColor(shape->Color());
    if (ColorDialog1->Execute())
        shape->SetColor(ColorDialog1->Color());
}

// Replaces the settings' values from the chosen file and then the swatches, so colours picked but
// not stored are lost. Does nothing without program settings.
void TTimeEventsEditorSet::ButtonLoadClick(TObject*)
{
    TProgramSettings* settings = GetProgramSettings();
    if (settings == nullptr)
        return;
    OpenDialog1->SetInitialDir(settings->DirForLibraries);
    if (OpenDialog1->Execute()) {
        settings->LoadTimeEventsEditorFile(OpenDialog1->FileName());
        ShowSettings(settings);
    }
}

void TTimeEventsEditorSet::ButtonSaveClick(TObject*)
{
    TProgramSettings* settings = GetProgramSettings();
    if (settings == nullptr)
        return;
    SaveDialog1->SetInitialDir(settings->DirForLibraries);
    if (SaveDialog1->Execute()) {
        // The swatches go into the settings before the save, which is given only the file name.
        // This changes the live settings too, but only once the dialog was confirmed.
        StoreSettings(settings);
        settings->SaveTimeEventsEditorFile(SaveDialog1->FileName());
        ShowSettings(settings);
    }
}

// Resets the settings and then redraws the swatches from them, with no question asked; unstored
// colours are dropped.
void TTimeEventsEditorSet::ButtonDefaultClick(TObject*)
{
    if (TProgramSettings* settings = GetProgramSettings()) {
        settings->SetTimeEventsEditorDefaults();
        ShowSettings(settings);
    }
}

} // namespace vx
