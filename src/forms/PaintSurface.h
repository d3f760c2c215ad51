// What a control paints on during a paint of its window: the toolkit's painter behind an interface of the few
// operations the controls use. Coordinates are the window's, moved by Translate; Save and Restore bracket a
// change of origin, clip or font.
#pragma once

#include "rtl/graphics/Graphics.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

// Where DrawText puts a text in its rectangle: one horizontal and one vertical place, and whether it wraps.
enum TTextFlag : uint32_t {
    tfLeft = 0x01,
    tfRight = 0x02,
    tfHCenter = 0x04,
    tfTop = 0x10,
    tfBottom = 0x20,
    tfVCenter = 0x40,
    tfWordWrap = 0x100,
};

class TPaintSurface {
public:
    virtual ~TPaintSurface() = default;
    virtual void Save() = 0;
    virtual void Restore() = 0;
    virtual void Translate(int32_t dx, int32_t dy) = 0;
    // Paints only inside rect from now on (until the Restore of the enclosing Save).
    virtual void IntersectClip(const TRect& rect) = 0;
    // clNone fills nothing; system colours are the fixed scheme's.
    virtual void FillRect(const TRect& rect, TColor color) = 0;
    // Text in the font and its colour, placed in rect by flags (TTextFlag bits).
    virtual void DrawText(const TRect& rect, const std::string& text, const TFont& font, uint32_t flags) = 0;
    // The bitmap stretched into rect; opaque leaves its alpha out.
    virtual void DrawBitmap(const TRect& rect, const TBitmap& bitmap, bool opaque) = 0;
    // A canvas device drawing on this surface at its origin now (pen modes as raster operations).
    virtual std::unique_ptr<TCanvasDevice> NewCanvasDevice() = 0;
};

} // namespace vx
