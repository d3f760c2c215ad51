// Painting helpers of the forms layer's own controls: the painter of a control's paint, moved to the control's
// origin for the scope, and the bevels and texts the controls draw.
#pragma once

#include "forms/ControlWidgets.h"
#include "forms/Controls.h"

#include "rtl/graphics/Graphics.h"

#include <QFont>
#include <QPainter>

#include <string>

namespace vx {

// The painter of canvas's paint with (0, 0) at the control's top left, its state restored when the scope ends;
// Painter() is nullptr outside a paint.
class TControlPaint {
public:
    explicit TControlPaint(TControlCanvas* canvas) : painter_(canvas != nullptr ? canvas->Painter() : nullptr)
    {
        if (painter_ != nullptr)
            painter_->save();
    }
    ~TControlPaint()
    {
        if (painter_ != nullptr)
            painter_->restore();
    }
    TControlPaint(const TControlPaint&) = delete;
    TControlPaint& operator=(const TControlPaint&) = delete;

    QPainter* Painter() const { return painter_; }

private:
    QPainter* painter_;
};

// A frame one pixel wide: top and left in topLeft, bottom and right in bottomRight; rect shrinks by it.
void DrawFrame3D(QPainter& painter, TRect& rect, TColor topLeft, TColor bottomRight);

// Text in rect with Qt's alignment flags, in the font and its colour.
void DrawTextIn(QPainter& painter, const TRect& rect, const std::string& text, const TFont& font, int flags);

} // namespace vx
