/*
 * Builds the image editor's settings page and moves values between its controls and the shared
 * settings module. Showing goes from the IDE's ini file to the module and on to the controls;
 * storing goes the opposite way and also refreshes the global editor colours. The load, save and
 * default buttons use the same module, so it is the one meeting point of files, ini and controls.
 * The settings dialog gets the page through a maker function installed at initialisation.
 */
#include "ide/imageeditor/FrameImageEditorSet.h"

#include "ide/imageeditor/IdeImageEditorUnitSections.h"
#include "ide/imageeditor/XGR32_G32ColorPickerPanel.h"
#include "ide/imageeditor/xImgModule.h"
#include "kernel/ProgramSettings.h"

namespace vx {

namespace {

const char* const VIEFilter = "Image Editor Settings File (*.VIE)|*.VIE";

// A plain function, so that the settings dialog can create the page knowing only TWinControl.
TWinControl* MakeImageEditorSet(TComponent* owner)
{
    return new TImageEditorSet(owner);
}

// Where both file dialogs start; an empty string when there are no program settings.
std::string LibrariesFolder()
{
    TProgramSettings* settings = GetProgramSettings();
    return settings != nullptr ? settings->DirForLibraries : std::string();
}

} // namespace

TImageEditorSet::TImageEditorSet(TComponent* owner) : TFrame(owner)
{
    SetName("ImageEditorSet");
    SetBounds(0, 0, 420, 300);
    ToolBar1 = new TToolBar(this);
    ToolBar1->SetName("ToolBar1");
    ToolBar1->SetParent(this);
    ToolBar1->SetAlign(alTop);
    auto button = [this](const char* name, const char* hint, const TNotifyEvent& click) {
        auto* b = new TToolButton(this);
        b->SetName(name);
        b->SetParent(ToolBar1);
        b->SetHint(hint);
        b->SetShowHint(true);
        b->OnClick = click;
        return b;
    };
    ButtonLoad = button("ButtonLoad", "Load Image Editor Settitng from File",
                        MakeMethod<&TImageEditorSet::ButtonLoadClick>(this));
    ButtonSave =
        button("ButtonSave", "Save Image Editor Settings to File", MakeMethod<&TImageEditorSet::ButtonSaveClick>(this));
    ButtonDefault = button("ButtonDefault", "Set Default values to Image Editor settings",
                           MakeMethod<&TImageEditorSet::ButtonDefaultClick>(this));

    auto label = [this](const char* caption, int32_t left, int32_t top) {
        auto* l = new TLabel(this);
        l->SetParent(this);
        l->SetCaption(caption);
        l->SetBounds(left, top, 160, 16);
    };
    // The 16-pixel label sits 3 pixels below the top of the 22-pixel edit, which centres it. Every
    // spin edit starts at 1.
    auto spin = [this, &label](const char* name, const char* caption, int32_t high, int32_t top, bool pixels) {
        label(caption, 8, top + 3);
        auto* edit = new TSpinEdit(this);
        edit->SetName(name);
        edit->SetParent(this);
        edit->SetBounds(140, top, 80, 22);
        edit->SetMinValue(1);
        edit->SetMaxValue(high);
        if (pixels)
            label("pixels", 226, top + 3);
        return edit;
    };
    // These limits match what LoadSettingsFromIni accepts: 1..10000 for the two sizes and 1..40
    // for the handle. Change them together, since reading a stored value outside its range throws.
    SpinEdit1 = spin("SpinEdit1", "Background Width:", 10000, 36, true);
    SpinEdit2 = spin("SpinEdit2", "Background Height:", 10000, 64, true);
    SpinEdit3 = spin("SpinEdit3", "Handle Size", 40, 92, false);
    auto picker = [this, &label](const char* name, const char* caption, int32_t top) {
        auto* panel = new TG32ColorPickerPanel(this);
        panel->SetName(name);
        panel->SetParent(this);
        panel->SetBounds(8, top, 21, 21);
        label(caption, 36, top + 3);
        return panel;
    };
    // The swatches stand 26 pixels apart, from 124 to 228; the check box follows at 256 and ends
    // at 276, inside the frame's height of 300.
    IEBackgroundColor = picker("IEBackgroundColor", "Background Color", 124);
    IEHandleFill = picker("IEHandleFill", "Handle Fill Color", 150);
    IEHandleFrame = picker("IEHandleFrame", "Handle Frame Color", 176);
    IEUnUsedFillColor = picker("IEUnUsedFillColor", "Unused Space Color", 202);
    IEUnUsedRectColor = picker("IEUnUsedRectColor", "Mark Image Area  Color", 228);
    cPivotVisible = new TCheckBox(this);
    cPivotVisible->SetName("cPivotVisible");
    cPivotVisible->SetParent(this);
    cPivotVisible->SetCaption("Pivot always Visible");
    cPivotVisible->SetBounds(8, 256, 200, 20);

    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->SetName("OpenDialog1");
    OpenDialog1->SetFilter(VIEFilter);
    OpenDialog1->SetDefaultExt("VIE");
    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->SetName("SaveDialog1");
    SaveDialog1->SetFilter(VIEFilter);
    SaveDialog1->SetDefaultExt("VIE");
}

void TImageEditorSet::ShowValues()
{
    // The module is created with default settings if nobody has asked for it yet, so it needs no
    // null check.
    TImgDataModule* module = GetImgDataModule();
    SpinEdit1->SetValue(module->Width);
    SpinEdit2->SetValue(module->Height);
    SpinEdit3->SetValue(module->HandleSize);
    IEBackgroundColor->SetSelectedColor(module->BackgroundColor);
    IEHandleFill->SetSelectedColor(module->HandleFill);
    IEHandleFrame->SetSelectedColor(module->HandleFrame);
    IEUnUsedFillColor->SetSelectedColor(module->UnUsedFillColor);
    IEUnUsedRectColor->SetSelectedColor(module->UnUsedRectColor);
    cPivotVisible->SetChecked(module->PivotVisible);
}

// Changes the module in memory only; writing to an ini or a file is left to the callers.
void TImageEditorSet::TakeValues()
{
    TImgDataModule* module = GetImgDataModule();
    module->Width = SpinEdit1->Value();
    module->Height = SpinEdit2->Value();
    module->HandleSize = SpinEdit3->Value();
    module->BackgroundColor = IEBackgroundColor->SelectedColor();
    module->HandleFill = IEHandleFill->SelectedColor();
    module->HandleFrame = IEHandleFrame->SelectedColor();
    module->UnUsedFillColor = IEUnUsedFillColor->SelectedColor();
    module->UnUsedRectColor = IEUnUsedRectColor->SelectedColor();
    module->PivotVisible = cPivotVisible->Checked();
}

void TImageEditorSet::ShowSettings()
{
    // Reading first replaces values changed in memory but not stored. A key absent from the ini
    // keeps the module's present value. If a stored value is bad, the read throws and the controls
    // are not refreshed.
    GetImgDataModule()->ReadSettingsFromIDEIni();
    ShowValues();
}

void TImageEditorSet::StoreSettings()
{
    // The controls must reach the module first, since both the global colours and the ini are
    // filled from it.
    TakeValues();
    TImgDataModule* module = GetImgDataModule();
    // Only three of the five colours have a global copy; the handle colours stay in the module.
    vImageEditorColors.BackgroundColor = module->BackgroundColor;
    vImageEditorColors.UnUsedFillColor = module->UnUsedFillColor;
    vImageEditorColors.UnUsedRectColor = module->UnUsedRectColor;
    module->StoreSettingsToIDEIni();
}

void TImageEditorSet::ButtonLoadClick(TObject*)
{
    OpenDialog1->SetInitialDir(LibrariesFolder());
    if (OpenDialog1->Execute()) {
        // The loaded values go to the module and the controls, not to the IDE's ini or the global
        // colours; StoreSettings does that.
        GetImgDataModule()->LoadSettingsFromFile(OpenDialog1->FileName());
        ShowValues();
    }
}

void TImageEditorSet::ButtonSaveClick(TObject*)
{
    SaveDialog1->SetInitialDir(LibrariesFolder());
    if (SaveDialog1->Execute()) {
        // SaveSettingsToFile writes what the module holds, so the controls are taken over first.
        // This also stores them in the IDE's ini, so saving to a file applies the settings too; a
        // cancelled dialog changes nothing.
        StoreSettings();
        GetImgDataModule()->SaveSettingsToFile(SaveDialog1->FileName());
        ShowValues();
    }
}

void TImageEditorSet::ButtonDefaultClick(TObject*)
{
    // Resets the module and the controls only; the IDE's ini keeps its old values until
    // StoreSettings runs.
    GetImgDataModule()->SetDefaultSettings();
    ShowValues();
}

void FrameImageEditorSetInitialization()
{
    SetImageEditorSettingsPageMaker(MakeImageEditorSet);
}

void FrameImageEditorSetFinalization()
{
    // Withdraws the maker, so the settings dialog no longer holds a pointer into this unit.
    SetImageEditorSettingsPageMaker(nullptr);
}

} // namespace vx
