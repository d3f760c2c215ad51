// The 32-bit colour swatch: a small image control showing its colour over a checkerboard (so that alpha shows),
// framed; a left click on the enabled swatch opens the colour dialog with alpha and takes the chosen colour.
#pragma once

#include "forms/GR32_Image.h"

#include <cstdint>

namespace vx {

class TG32ColorPickerPanel : public TCustomImage32 {
    VX_CLASS(TG32ColorPickerPanel, TCustomImage32)
public:
    explicit TG32ColorPickerPanel(TComponent* owner);
    static void Publish(TPublisher& p);

    TColor32 SelectedColor() const { return selectedColor_; }
    // Stores, redraws and raises OnChange, also when the colour is the same.
    void SetSelectedColor(TColor32 value);
    TColor32 OutLineColor() const { return outLineColor_; }
    void SetOutLineColor(TColor32 value);
    // The background the dialog gets when this swatch opens it.
    TColor DialogColor() const { return dialogColor_; }
    void SetDialogColor(TColor value) { dialogColor_ = value; }
    // The frame drawn: OutLineColor, or where it equals the colour shown, white around opaque black and black
    // around anything else.
    TColor32 FrameColor() const;

    // Asks the colour dialog, starting at SelectedColor; a confirmed colour becomes SelectedColor.
    void OpenDialog();

    // Raised when SelectedColor is set (the image control's own change event stays for its picture).
    TNotifyEvent OnChange;

protected:
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void Resize() override;

private:
    void Redraw();
    void PaintCheckerboard(TObject* sender, TBitmap32* buffer, uint32_t stageNum);

    TColor32 selectedColor_ = 0xFFFF0000;
    TColor32 outLineColor_ = 0xFF000000;
    TColor dialogColor_ = clBtnFace;
};

} // namespace vx
