// ExtDlgs: open and save dialogs for pictures, whose filter lists the picture formats registered with TPicture.
#pragma once

#include "forms/FormsDialogs.h"

#include "rtl/graphics/Graphics.h"

#include <string>

namespace vx {

// "All (*.bmp;*.png;...)|*.bmp;*.png;...|Bitmaps (*.bmp)|*.bmp|..." over the formats registered for graphicClass
// or a class derived from it, in registration order.
std::string GraphicFilter(TGraphicClass graphicClass);

class TOpenPictureDialog : public TOpenDialog {
    VX_CLASS(TOpenPictureDialog, TOpenDialog)
public:
    // The filter lists every registered picture format.
    explicit TOpenPictureDialog(TComponent* owner);
};

class TSavePictureDialog : public TOpenPictureDialog {
    VX_CLASS(TSavePictureDialog, TOpenPictureDialog)
public:
    explicit TSavePictureDialog(TComponent* owner) : TOpenPictureDialog(owner) {}

protected:
    bool ForSaving() const override { return true; }
};

} // namespace vx
