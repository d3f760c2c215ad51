/*
 * Shows the inspector settings as editable controls and keeps a preview inspector in step with
 * them. Two tables of member pointers pair each colour swatch and check box with its settings
 * field by position, so ShowSettings and StoreSettings are plain loops running in opposite
 * directions. A user's change goes from control to preview through ApplyToPreview and reaches the
 * settings object only through StoreSettings. Dragging the preview's splitter sends its position
 * the other way, into the spin edit. The updating_ flag marks values set by code, so that
 * ValueChanged does not answer them.
 */
#include "ide/shell/FrameInspectorsSettings.h"

#include "kernel/FCommonProgramVars.h"
#include "kernel/ProgramSettings.h"

namespace vx {

namespace {

using TColorField = TColor TCommonProgramSettings::*;
using TSwitchField = bool TCommonProgramSettings::*;

// A swatch's label and the settings member behind it; the member pointer lets one loop read or
// write any colour as settings->*Field.
struct TShapeRow {
    const char* Caption;
    TColorField Field;
};
// Row i belongs to cShapes[i], the panel named cShape(i+1), and ApplyToPreview picks the swatches
// by literal index. Row 9, "Flat Selection Background", is cShape10 and reaches the preview
// through cShapes[9]. A row moved or inserted here needs the same change there.
const std::array<TShapeRow, 12> ShapeRows{{
    {"Background Color", &TCommonProgramSettings::InspectorBackgroundColor},
    {"Properties Color", &TCommonProgramSettings::InspectorPropertiesColor},
    {"Values Color", &TCommonProgramSettings::InspectorValuesColor},
    {"Component Property Color", &TCommonProgramSettings::InspectorCompRefColor},
    {"Component Property Child Color", &TCommonProgramSettings::InspectorCompRefChildColor},
    {"Category Background Color", &TCommonProgramSettings::InspectorCategoryBackgroundColor},
    {"Gutter Color", &TCommonProgramSettings::InspectorGutterColor},
    {"Gutter Line Color", &TCommonProgramSettings::InspectorGutterLineColor},
    {"Grid Color", &TCommonProgramSettings::InspectorGridColor},
    {"Flat Selection Background", &TCommonProgramSettings::InspectorSelectionBackgroundColor},
    {"Flat Selection Color", &TCommonProgramSettings::InspectorSelectionColor},
    {"Category Font Color", &TCommonProgramSettings::InspectorCategoryFontColor},
}};

// Must stay in the order of Switches(): entry i is read from and written to box i. All entries are
// bool members, so the compiler does not notice two that are swapped.
const std::array<TSwitchField, 7> SwitchFields{
    &TCommonProgramSettings::InspectorGridVisible,        &TCommonProgramSettings::InspectorGutterVisible,
    &TCommonProgramSettings::InspectorShowCategories,     &TCommonProgramSettings::InspectorExpandedCategories,
    &TCommonProgramSettings::InspectorSelectionStyleFlat, &TCommonProgramSettings::InspectorCategoryFontBold,
    &TCommonProgramSettings::InspectorCategoryFontItalic,
};

const char* const VOIFilter = "Object Inspector Settings File (*.VOI)|*.VOI";

} // namespace

TInspectorsSettings::TInspectorsSettings(TComponent* owner) : TFrame(owner)
{
    SetName("InspectorsSettings");
    SetBounds(0, 0, 560, 420);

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
    ButtonLoad = button("ButtonLoad", "Load Inspector Settitng from File",
                        MakeMethod<&TInspectorsSettings::ButtonLoadClick>(this));
    ButtonSave = button("ButtonSave", "Save Inspector Settings to File",
                        MakeMethod<&TInspectorsSettings::ButtonSaveClick>(this));
    ButtonDefault = button("ButtonDefault", "Set Default Values to Object Inspector Settings",
                           MakeMethod<&TInspectorsSettings::ButtonDefaultClick>(this));

    // Swatches stand in one column, 24 pixels apart: i = 0 is at top 32 and i = 11 at 32 + 24 * 11
    // = 296. Names and tags count from 1, array indexes from 0.
    for (size_t i = 0; i < cShapes.size(); ++i) {
        const auto top = static_cast<int32_t>(32 + 24 * i);
        auto* label = new TLabel(this);
        label->SetParent(this);
        label->SetBounds(36, top + 2, 200, 16);
        label->SetCaption(ShapeRows[i].Caption);
        auto* shape = new TPanel(this);
        shape->SetName("cShape" + std::to_string(i + 1));
        shape->SetParent(this);
        shape->SetCaption("");
        shape->SetBounds(8, top, 22, 20);
        shape->SetTag(static_cast<intptr_t>(i + 1));
        // One handler serves all the swatches and finds the clicked one through Sender.
        shape->OnMouseDown = MakeMethod<&TInspectorsSettings::ShapeMouseDown>(this);
        cShapes[i] = shape;
    }
    auto check = [this](const char* name, const char* caption, int32_t top) {
        auto* box = new TCheckBox(this);
        box->SetName(name);
        box->SetParent(this);
        box->SetCaption(caption);
        box->SetBounds(240, top, 170, 20);
        box->OnClick = MakeMethod<&TInspectorsSettings::ValueChanged>(this);
        return box;
    };
    // The tops continue the 24 pixel step of the swatches, so each box lines up with a colour row.
    cGridVisible = check("cGridVisible", "Grid Visible", 32);
    cGutterVisible = check("cGutterVisible", "Gutter Visible", 56);
    cShowCategories = check("cShowCategories", "Show Categories", 80);
    cExpandedCategories = check("cExpandedCategories", "Expanded Categories", 104);
    cSelectionStyleFlat = check("cSelectionStyleFlat", "Selection Style Flat", 128);
    cCategoryFontBold = check("cCategoryFontBold", "Categories Font Bold", 152);
    cCategoryFontItalic = check("cCategoryFontItalic", "Categories Font Italic", 176);
    auto* splitterLabel = new TLabel(this);
    splitterLabel->SetParent(this);
    splitterLabel->SetBounds(240, 204, 80, 16);
    splitterLabel->SetCaption("Splitter Pos");
    cSplitterPos = new TSpinEdit(this);
    cSplitterPos->SetName("cSplitterPos");
    cSplitterPos->SetParent(this);
    cSplitterPos->SetBounds(320, 200, 80, 22);
    // These bounds are also the test in TakeSplitterFromPreview, which ignores positions of the
    // preview outside them.
    cSplitterPos->SetMinValue(30);
    cSplitterPos->SetMaxValue(1000);
    cSplitterPos->SetValue(100);
    // Attached after the initial SetValue and before Inspector1 exists: ValueChanged leads to
    // ApplyToPreview, which uses Inspector1 without a null check, so no value may be set between
    // here and the creation of the preview.
    cSplitterPos->OnChange = MakeMethod<&TInspectorsSettings::ValueChanged>(this);
    auto* note = new TLabel(this);
    note->SetParent(this);
    note->SetBounds(240, 232, 300, 16);
    note->SetCaption("Restart Program to ...");

    Inspector1 = new TELPropertyInspector(this);
    Inspector1->SetName("Inspector1");
    Inspector1->SetParent(this);
    Inspector1->SetBounds(420, 32, 220, 360);
    // The handlers here poll the splitter position on mouse movement and on release, which is how
    // a drag in the preview reaches cSplitterPos.
    Inspector1->OnMouseMove = MakeMethod<&TInspectorsSettings::PreviewMouseMoved>(this);
    Inspector1->OnMouseUp = MakeMethod<&TInspectorsSettings::PreviewMouseUp>(this);

    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->SetName("OpenDialog1");
    OpenDialog1->SetFilter(VOIFilter);
    OpenDialog1->SetDefaultExt("VOI");
    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->SetName("SaveDialog1");
    SaveDialog1->SetFilter(VOIFilter);
    SaveDialog1->SetDefaultExt("VOI");
    ColorDialog1 = new TColorDialog(this);
    ColorDialog1->SetName("ColorDialog1");
}

// The boxes in the order of SwitchFields; both loops over the settings' switches rely on this
// pairing.
std::array<TCheckBox*, 7> TInspectorsSettings::Switches() const
{
    return {cGridVisible,        cGutterVisible,    cShowCategories,    cExpandedCategories,
            cSelectionStyleFlat, cCategoryFontBold, cCategoryFontItalic};
}

// Fills the controls under updating_ and then refreshes the preview once. Null settings leave both
// controls and preview as they were.
void TInspectorsSettings::ShowSettings(TCommonProgramSettings* settings)
{
    if (settings == nullptr)
        return;
    // Setting a check box or the spin edit can raise ValueChanged; without the flag the preview
    // would be given a mix of new and old values while the loops are still running.
    updating_ = true;
    for (size_t i = 0; i < cShapes.size(); ++i)
        cShapes[i]->SetColor(settings->*ShapeRows[i].Field);
    const std::array<TCheckBox*, 7> switches = Switches();
    for (size_t i = 0; i < switches.size(); ++i)
        switches[i]->SetChecked(settings->*SwitchFields[i]);
    cSplitterPos->SetValue(settings->InspectorSplitterPos);
    updating_ = false;
    ApplyToPreview();
}

// The reverse of ShowSettings, through the same tables. It changes only the settings object:
// writing a file is a separate step, as in ButtonSaveClick.
void TInspectorsSettings::StoreSettings(TCommonProgramSettings* settings) const
{
    if (settings == nullptr)
        return;
    for (size_t i = 0; i < cShapes.size(); ++i)
        settings->*ShapeRows[i].Field = cShapes[i]->Color();
    const std::array<TCheckBox*, 7> switches = Switches();
    for (size_t i = 0; i < switches.size(); ++i)
        settings->*SwitchFields[i] = switches[i]->Checked();
    settings->InspectorSplitterPos = cSplitterPos->Value();
}

// Copies every control, whichever one changed, so callers need not say what is new. The swatch
// indexes follow ShapeRows.
void TInspectorsSettings::ApplyToPreview()
{
    TELPropertyInspector* p = Inspector1;
    p->SetColor(cShapes[0]->Color());
    p->Font()->SetColor(cShapes[1]->Color());
    p->SetValuesColor(cShapes[2]->Color());
    p->SetCompRefColor(cShapes[3]->Color());
    p->SetCompRefChildColor(cShapes[4]->Color());
    p->SetCategoryColor(cShapes[5]->Color());
    p->SetGutterColor(cShapes[6]->Color());
    p->SetGutterLineColor(cShapes[7]->Color());
    p->SetGridColor(cShapes[8]->Color());
    p->SetSelectionBackgroundColor(cShapes[9]->Color());
    p->SetSelectionColor(cShapes[10]->Color());
    p->CategoryFont()->SetColor(cShapes[11]->Color());
    p->SetGridVisible(cGridVisible->Checked());
    p->SetGutterVisible(cGutterVisible->Checked());
    p->SetArrangement(cShowCategories->Checked() ? akByCategory : akByName);
    p->SetExpandedCategories(cExpandedCategories->Checked());
    p->SetSelectionStyle(cSelectionStyleFlat->Checked() ? ssFlat : ssClassic);
    // The current style is read first and only bold and italic are changed, so other style flags
    // of the category font survive.
    TFontStyles style = p->CategoryFont()->Style();
    if (cCategoryFontBold->Checked())
        style.Include(fsBold);
    else
        style.Exclude(fsBold);
    if (cCategoryFontItalic->Checked())
        style.Include(fsItalic);
    else
        style.Exclude(fsItalic);
    p->CategoryFont()->SetStyle(style);
    p->SetSplitterPos(cSplitterPos->Value());
}

// Reacts to any mouse button. Cancelling the colour dialog leaves swatch and preview alone.
void TInspectorsSettings::ShapeMouseDown(TObject* Sender, TMouseButton, TShiftState, int32_t, int32_t)
{
    auto* shape = dynamic_cast<TPanel*>(Sender);
    if (shape == nullptr)
        return;
    ColorDialog1->SetColor(shape->Color());
    if (ColorDialog1->Execute()) {
        shape->SetColor(ColorDialog1->Color());
        // The swatches have no change handler attached, so the preview has to be refreshed from
        // here.
        ApplyToPreview();
    }
}

void TInspectorsSettings::ValueChanged(TObject*)
{
    if (!updating_)
        ApplyToPreview();
}

// Takes the preview's splitter position if it is new and within the spin edit's range. With the
// bounds 30 to 1000, a position of 20 is ignored and the spin edit keeps its last value.
void TInspectorsSettings::TakeSplitterFromPreview()
{
    const int32_t position = Inspector1->SplitterPos();
    if (position != cSplitterPos->Value() && position >= cSplitterPos->MinValue() &&
        position <= cSplitterPos->MaxValue()) {
        // The position came from the preview, so the flag keeps ValueChanged from applying all
        // values back to it in the middle of a drag.
        updating_ = true;
        cSplitterPos->SetValue(position);
        updating_ = false;
    }
}

void TInspectorsSettings::PreviewMouseMoved(TObject*, TShiftState, int32_t, int32_t)
{
    TakeSplitterFromPreview();
}

void TInspectorsSettings::PreviewMouseUp(TObject*, TMouseButton, TShiftState, int32_t, int32_t)
{
    TakeSplitterFromPreview();
}

// Loads the chosen file into the program settings and shows the result. Control values that were
// not stored before are replaced.
void TInspectorsSettings::ButtonLoadClick(TObject*)
{
    TProgramSettings* settings = GetProgramSettings();
    if (settings == nullptr)
        return;
    OpenDialog1->SetInitialDir(settings->DirForLibraries);
    if (OpenDialog1->Execute()) {
        settings->LoadInspectorSettingsFile(OpenDialog1->FileName());
        ShowSettings(settings);
    }
}

// Saving also changes the live program settings, because the controls are stored into them first.
// Cancelling the dialog changes nothing.
void TInspectorsSettings::ButtonSaveClick(TObject*)
{
    TProgramSettings* settings = GetProgramSettings();
    if (settings == nullptr)
        return;
    SaveDialog1->SetInitialDir(settings->DirForLibraries);
    if (SaveDialog1->Execute()) {
        // Must come before the save: the save call receives only a file name, so the values it
        // writes have to be in the settings already.
        StoreSettings(settings);
        settings->SaveInspectorSettingsFile(SaveDialog1->FileName());
        ShowSettings(settings);
    }
}

// Resets the settings object first and then the controls from it, without asking; no file is
// written here.
void TInspectorsSettings::ButtonDefaultClick(TObject*)
{
    if (TProgramSettings* settings = GetProgramSettings()) {
        settings->SetInspectorDefaults();
        ShowSettings(settings);
    }
}

} // namespace vx
