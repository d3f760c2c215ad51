// Solid glyphs of a system font as display lists: each character's outline, flattened and tessellated into a front
// face, and when extruded a back face and side walls, measured in em units (the em square is 1.0).
#pragma once

#include "engine/base/OpenGL1x.h"
#include "rtl/graphics/Graphics.h"

#include <cstdint>

namespace vx {

// The floating metrics of one glyph, in em units: the black box's width and height, its upper left corner from the
// glyph's origin, and how far the next glyph starts.
struct TGlyphMetricsFloat {
    float BlackBoxX = 0;
    float BlackBoxY = 0;
    float GlyphOriginX = 0;
    float GlyphOriginY = 0;
    float CellIncX = 0;
    float CellIncY = 0;
};

// Compiles the glyphs of codes first … first + count - 1 (the 8-bit code page's characters) into the display lists
// listBase … listBase + count - 1 and fills metrics[0 … count - 1]. The front face lies at z = 0 facing +z; with
// an extrusion above 0 the back face lies at z = -extrusion with walls between; each list ends by moving x by the
// glyph's advance. Curves are flattened until no chord is further than deviation from the curve (0: one design unit
// of the font). False when the font cannot be opened, or a glyph cannot be loaded or tessellated; lists built
// before then keep what they hold.
bool UseFontOutlines(const TFont& font, int32_t first, int32_t count, GLuint listBase, float deviation, float extrusion,
                     TGlyphMetricsFloat* metrics);

} // namespace vx
