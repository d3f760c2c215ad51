// Painting helpers of the forms layer's own controls: the surface of a control's paint, moved to the control's
// origin for the scope, and the bevels and texts the controls draw.
#pragma once

#include "forms/Controls.h"
#include "forms/PaintSurface.h"

#include "rtl/graphics/Graphics.h"

#include <string>

namespace vx {

// The surface of canvas's paint with (0, 0) at the control's top left, its state restored when the scope ends;
// Surface() is nullptr outside a paint.
class TControlPaint {
public:
    explicit TControlPaint(TControlCanvas* canvas) : surface_(canvas != nullptr ? canvas->Surface() : nullptr)
    {
        if (surface_ != nullptr)
            surface_->Save();
    }
    ~TControlPaint()
    {
        if (surface_ != nullptr)
            surface_->Restore();
    }
    TControlPaint(const TControlPaint&) = delete;
    TControlPaint& operator=(const TControlPaint&) = delete;

    TPaintSurface* Surface() const { return surface_; }

private:
    TPaintSurface* surface_;
};

// A frame one pixel wide: top and left in topLeft, bottom and right in bottomRight; rect shrinks by it.
void DrawFrame3D(TPaintSurface& surface, TRect& rect, TColor topLeft, TColor bottomRight);

// The horizontal place of an alignment (tfLeft, tfRight, tfHCenter).
uint32_t TextFlagsOf(TAlignment alignment);

} // namespace vx
