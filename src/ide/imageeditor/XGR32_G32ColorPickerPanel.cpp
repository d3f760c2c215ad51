/*
 * Paints a colour swatch in two layers and lets a click change its colour. The control's bitmap
 * holds the selected colour, alpha included, and a frame; it is blended over a checkerboard drawn
 * in the first paint stage. Each change of colour, outline or size goes through Redraw, which
 * refills the bitmap and invalidates the control. The dialog's result enters through
 * SetSelectedColor, so it raises OnChange like a colour set from code.
 */
#include "ide/imageeditor/XGR32_G32ColorPickerPanel.h"

#include "forms/FormsDialogs.h"
#include "raster/GR32.h"

#include <vector>

namespace vx {

namespace {

// Cells of 2^CellShift pixels, the top-left one grey.
constexpr int CellShift = 2;
// Index 0 is white and index 1 grey.
constexpr TColor32 CheckerColors[2] = {0xFFFFFFFF, 0xFFB0B0B0};

} // namespace

TG32ColorPickerPanel::TG32ColorPickerPanel(TComponent* owner) : TCustomImage32(owner)
{
    // Blending is what lets the checkerboard show through; an opaque draw mode would cover it
    // whatever the alpha.
    Bitmap()->SetDrawMode(dmBlend);
    // Making the first stage custom sends it to OnPaintStage, so the checkerboard is drawn before
    // the bitmap.
    if (PaintStages()->Count() > 0)
        PaintStages()->Items(0)->Stage = PST_CUSTOM;
    OnPaintStage = MakeMethod<&TG32ColorPickerPanel::PaintCheckerboard>(this);
    SetBounds(Left(), Top(), 21, 21);
    Redraw();
}

void TG32ColorPickerPanel::Publish(TPublisher& p)
{
    p.Property("SelectedColor", &TG32ColorPickerPanel::SelectedColor, &TG32ColorPickerPanel::SetSelectedColor)
        .Type("TColor32");
    p.Property("OutLineColor", &TG32ColorPickerPanel::OutLineColor, &TG32ColorPickerPanel::SetOutLineColor)
        .Type("TColor32");
    p.Property("DialogColor", &TG32ColorPickerPanel::DialogColor, &TG32ColorPickerPanel::SetDialogColor)
        .Type("TColor")
        .Default(clBtnFace);
    p.Property("OnChange", &TG32ColorPickerPanel::OnChange);
}

void TG32ColorPickerPanel::SetSelectedColor(TColor32 value)
{
    selectedColor_ = value;
    Redraw();
    OnChange(this);
}

void TG32ColorPickerPanel::SetOutLineColor(TColor32 value)
{
    outLineColor_ = value;
    Redraw();
}

// The comparison includes alpha. With the outline at 0xFF000000, selecting 0xFF000000 gives a
// white frame, while 0x80000000 differs from the outline and keeps the black one.
TColor32 TG32ColorPickerPanel::FrameColor() const
{
    if (outLineColor_ != selectedColor_)
        return outLineColor_;
    return selectedColor_ == 0xFF000000 ? 0xFFFFFFFF : 0xFF000000;
}

void TG32ColorPickerPanel::Redraw()
{
    TBitmap32* bitmap = Bitmap();
    // The bitmap follows the control's size, and is only reallocated when that has changed.
    if (bitmap->Width() != Width() || bitmap->Height() != Height())
        bitmap->SetSize(Width(), Height());
    bitmap->Clear(selectedColor_);
    bitmap->FrameRectS(0, 0, bitmap->Width(), bitmap->Height(), FrameColor());
    Invalidate();
}

void TG32ColorPickerPanel::Resize()
{
    TCustomImage32::Resize();
    Redraw();
}

void TG32ColorPickerPanel::PaintCheckerboard(TObject*, TBitmap32* buffer, uint32_t)
{
    const int32_t width = buffer->Width();
    std::vector<TColor32> rowA(static_cast<size_t>(width)), rowB(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
        rowA[static_cast<size_t>(x)] = CheckerColors[(x >> CellShift) & 1];
        rowB[static_cast<size_t>(x)] = CheckerColors[1 - ((x >> CellShift) & 1)];
    }
    for (int32_t y = 0; y < buffer->Height(); ++y) {
        const std::vector<TColor32>& row = ((y >> CellShift) & 1) == 1 ? rowA : rowB;
        std::copy(row.begin(), row.end(), buffer->ScanLine(y));
    }
}

void TG32ColorPickerPanel::OpenDialog()
{
    TColorDialog dialog(nullptr);
    dialog.SetOptions(TColorDialogOptions{cdFullOpen, cdAnyColor});
    dialog.SetAlphaChannel(true);
    // A TColor has no room for alpha, so the top byte is handed over separately.
    dialog.SetColor(WinColor(selectedColor_));
    dialog.SetAlpha(static_cast<uint8_t>(selectedColor_ >> 24));
    // The alpha that Color32 supplies is masked out before the dialog's is put in: pure red with
    // alpha 0x80 becomes 0x80FF0000. The cast comes before the shift so that the top bit does not
    // land in a signed int's sign.
    if (dialog.Execute())
        SetSelectedColor((Color32(dialog.Color()) & 0x00FFFFFF) | static_cast<TColor32>(dialog.Alpha()) << 24);
}

void TG32ColorPickerPanel::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    TCustomImage32::MouseDown(button, shift, x, y);
    if (button == mbLeft && Enabled())
        OpenDialog();
}

} // namespace vx
