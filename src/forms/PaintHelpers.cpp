#include "forms/PaintHelpers.h"

#include <QString>

#include <algorithm>
#include <cstdlib>

namespace vx {

void DrawFrame3D(QPainter& painter, TRect& rect, TColor topLeft, TColor bottomRight)
{
    const int32_t w = rect.Right - rect.Left;
    const int32_t h = rect.Bottom - rect.Top;
    if (w <= 0 || h <= 0)
        return;
    FillWithColor(painter, TRect{rect.Left, rect.Top, rect.Right, rect.Top + 1}, topLeft);
    FillWithColor(painter, TRect{rect.Left, rect.Top, rect.Left + 1, rect.Bottom}, topLeft);
    FillWithColor(painter, TRect{rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom}, bottomRight);
    FillWithColor(painter, TRect{rect.Right - 1, rect.Top, rect.Right, rect.Bottom}, bottomRight);
    rect = TRect{rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1};
}

void DrawTextIn(QPainter& painter, const TRect& rect, const std::string& text, const TFont& font, int flags)
{
    painter.setFont(QtFontOf(font));
    painter.setPen(ColorToQColor(font.Color()));
    painter.drawText(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top), flags,
                     QString::fromStdString(text));
}

} // namespace vx
