/*
 * Draws one-pixel bevels that shrink the caller's rectangle, so repeated calls nest frames, and
 * maps alignments to text flags.
 */
#include "forms/PaintHelpers.h"

namespace vx {

void DrawFrame3D(TPaintSurface& surface, TRect& rect, TColor topLeft, TColor bottomRight)
{
    const int32_t w = rect.Right - rect.Left;
    const int32_t h = rect.Bottom - rect.Top;
    // An empty or inverted rect is neither painted nor shrunk.
    if (w <= 0 || h <= 0)
        return;
    surface.FillRect(TRect{rect.Left, rect.Top, rect.Right, rect.Top + 1}, topLeft);
    surface.FillRect(TRect{rect.Left, rect.Top, rect.Left + 1, rect.Bottom}, topLeft);
    // Painted after the top and left edges, so bottomRight wins the shared corners.
    surface.FillRect(TRect{rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom}, bottomRight);
    surface.FillRect(TRect{rect.Right - 1, rect.Top, rect.Right, rect.Bottom}, bottomRight);
    rect = TRect{rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1};
}

uint32_t TextFlagsOf(TAlignment alignment)
{
    return alignment == taLeftJustify ? tfLeft : alignment == taRightJustify ? tfRight : tfHCenter;
}

} // namespace vx
