// Painting under Qt: the system colours and fonts as Qt's, a canvas device over a QPainter, and the paint surface
// (forms/PaintSurface.h) a control paints on during a paint of its widget.
#pragma once

#include "forms/PaintSurface.h"

#include "rtl/graphics/Graphics.h"

#include <QColor>
#include <QFont>
#include <QImage>

#include <memory>
#include <string>

class QPainter;

namespace vx {

// The colour through ColorToRGB (system colours by the fixed scheme); clNone is transparent.
QColor ColorToQColor(TColor color);
// The font a TFont describes, its name through the substitution table.
QFont QtFontOf(const TFont& font);
// The bitmap as a 32-bit image: with its alpha when it has one (a 32-bit bitmap), else opaque. Every picture of
// ours that Qt shows (paints, cursors, menu icons, the clipboard) goes through it.
QImage QImageOfBitmap(const TBitmap& bitmap);
// Qt's alignment flags of TTextFlag bits.
int QtTextFlagsOf(uint32_t flags);
// A canvas device drawing with a painter (pen modes as raster operations); the painter is already translated to
// the control's place.
std::unique_ptr<TCanvasDevice> NewPainterDevice(QPainter* painter);

// The surface of a paint on a QPainter, which stays the caller's.
class TQtPaintSurface : public TPaintSurface {
public:
    explicit TQtPaintSurface(QPainter* painter) : painter_(painter) {}
    QPainter* Painter() const { return painter_; }

    void Save() override;
    void Restore() override;
    void Translate(int32_t dx, int32_t dy) override;
    void IntersectClip(const TRect& rect) override;
    void FillRect(const TRect& rect, TColor color) override;
    void DrawText(const TRect& rect, const std::string& text, const TFont& font, uint32_t flags) override;
    void DrawBitmap(const TRect& rect, const TBitmap& bitmap, bool opaque) override;
    std::unique_ptr<TCanvasDevice> NewCanvasDevice() override;

private:
    QPainter* painter_;
};

} // namespace vx
