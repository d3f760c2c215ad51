// Text on memory bitmaps: fonts are matched by the system's font configuration and rasterised with grey-level
// antialiasing; a canvas with a device leaves text to the device.
#include "rtl/graphics/Graphics.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>

namespace vx {

namespace {

// The code points of UTF-16 text; an unpaired surrogate is U+FFFD.
std::u32string CodePoints(std::u16string_view text)
{
    std::u32string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The test on i + 1 keeps a
        // high surrogate at the very end out of here, so it becomes U+FFFD below.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            result += static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            result += U'\uFFFD';
        } else {
            result += unit;
        }
    }
    return result;
}

std::u32string CodePoints(const std::string& utf8)
{
    return CodePoints(UTF8Decode(utf8));
}

// Measures are whole pixels: Left runs from the pen to the first column, Top from the baseline up
// to the first row. Coverage holds Width * Rows bytes, top row first and without padding, and is
// empty for a glyph with nothing to draw.
struct TGlyph {
    int32_t Advance = 0;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Rows = 0;
    std::vector<uint8_t> Coverage;
};

// One opened font at one size, with the glyphs rendered so far.
struct TFace {
    FT_Face Face = nullptr;
    TResolvedFont Resolved;
    int32_t Ascent = 0;
    int32_t Height = 0;
    std::unordered_map<char32_t, TGlyph> Glyphs;

    // FaceOf can throw after opening the font and relies on this to close it, so Face must be
    // either null or open.
    ~TFace()
    {
        if (Face != nullptr)
            FT_Done_Face(Face);
    }
};

using TFaceKey = std::tuple<std::string, int32_t, bool, bool>;

// The rasteriser and the fonts opened through it. Canvases of any thread share it under its lock.
struct TFontEngine {
    // The mutex is not recursive: Extent and the public functions that need the engine take it,
    // while Resolve, Library, FaceOf and GlyphOf expect it to be held and must not lock it again.
    std::mutex Lock;
    FT_Library Library = nullptr;
    std::map<TFaceKey, std::unique_ptr<TFace>> Faces;
    // The font configuration loading ahead of the first match, and whether the configuration was asked for.
    std::thread Preparing;
    bool ConfigurationAsked = false;

    ~TFontEngine()
    {
        if (Preparing.joinable())
            Preparing.join();
        // Faces go before the library, because closing the library frees its open faces and ~TFace
        // would then close them a second time.
        Faces.clear();
        if (Library != nullptr)
            FT_Done_FreeType(Library);
    }
};

// Enough for every font a world uses at once; beyond it the cache starts again.
constexpr size_t cMaxOpenFaces = 64;

TFontEngine& FontEngine()
{
    static TFontEngine engine;
    return engine;
}

// Called under the engine's lock.
TResolvedFont Resolve(const std::string& name, bool bold, bool italic)
{
    TFontEngine& engine = FontEngine();
    // From here on PrepareSystemFonts starts no loader. The join waits for one already running;
    // the loader never takes the engine's lock, so waiting while holding it cannot deadlock.
    engine.ConfigurationAsked = true;
    if (engine.Preparing.joinable())
        engine.Preparing.join();
    struct TPatternHolder {
        FcPattern* Pattern;
        ~TPatternHolder()
        {
            if (Pattern != nullptr)
                FcPatternDestroy(Pattern);
        }
    };
    TPatternHolder pattern{FcPatternCreate()};
    if (pattern.Pattern == nullptr)
        throw EInvalidGraphicOperation("Out of system resources");
    const std::string family = SubstituteFontName(name);
    FcPatternAddString(pattern.Pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern.Pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.Pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.Pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before the match: they apply the configured rules and fill in
    // properties the pattern leaves open, which FcFontMatch expects.
    FcConfigSubstitute(nullptr, pattern.Pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern.Pattern);
    FcResult result = FcResultNoMatch;
    TPatternHolder match{FcFontMatch(nullptr, pattern.Pattern, &result)};
    FcChar8* file = nullptr;
    if (match.Pattern == nullptr || FcPatternGetString(match.Pattern, FC_FILE, 0, &file) != FcResultMatch)
        throw EInvalidGraphicOperation("No font is installed for \"" + name + "\"");
    TResolvedFont resolved;
    // file and matchedFamily point into the match pattern, so their text is copied into resolved
    // before the holder destroys it.
    resolved.FileName = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(match.Pattern, FC_INDEX, 0, &index) == FcResultMatch)
        resolved.FaceIndex = index;
    FcChar8* matchedFamily = nullptr;
    if (FcPatternGetString(match.Pattern, FC_FAMILY, 0, &matchedFamily) == FcResultMatch)
        resolved.Family = reinterpret_cast<const char*>(matchedFamily);
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match.Pattern, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match.Pattern, FC_SLANT, 0, &slant);
    // The match is the nearest font, not always the one asked for. A bold request answered by a
    // lighter weight, or an italic one by an upright slant, is marked so that GlyphOf thickens or
    // slants the glyphs itself. The defaults above make a match without these properties count as
    // regular and upright.
    resolved.SyntheticBold = bold && weight < FC_WEIGHT_DEMIBOLD;
    resolved.SyntheticItalic = italic && slant == FC_SLANT_ROMAN;
    return resolved;
}

FT_Library Library()
{
    TFontEngine& engine = FontEngine();
    // After a failed start the pointer is null again, so the next call makes a new attempt.
    if (engine.Library == nullptr && FT_Init_FreeType(&engine.Library) != 0) {
        engine.Library = nullptr;
        throw EInvalidGraphicOperation("The font rasteriser cannot start");
    }
    return engine.Library;
}

// The face of the font at its size; called under the engine's lock.
TFace& FaceOf(const TFont& font)
{
    TFontEngine& engine = FontEngine();
    const bool bold = font.Style().Contains(fsBold), italic = font.Style().Contains(fsItalic);
    // The upper-cased name lets spellings that differ only in case share a face. Colour is no part
    // of the key, since glyphs are kept as coverage.
    TFaceKey key{UpperCase(font.Name()), font.Height(), bold, italic};
    auto found = engine.Faces.find(key);
    if (found != engine.Faces.end())
        return *found->second;

    auto face = std::make_unique<TFace>();
    face->Resolved = Resolve(font.Name(), bold, italic);
    if (FT_New_Face(Library(), face->Resolved.FileName.c_str(), face->Resolved.FaceIndex, &face->Face) != 0) {
        face->Face = nullptr;
        throw EInvalidGraphicOperation("Cannot open the font file " + face->Resolved.FileName);
    }
    FT_Face f = face->Face;
    // A height of 0 uses 11 pixels. A negative height gives the em size directly, -16 meaning 16
    // pixels; a positive one is the height of the whole cell, ascent plus descent.
    int32_t pixels = 11;
    if (font.Height() < 0) {
        // A stored height can be any number: negated in 64 bits, the smallest one included.
        pixels = static_cast<int32_t>(std::min<int64_t>(-static_cast<int64_t>(font.Height()), 2048));
    } else if (font.Height() > 0) {
        // descender is normally negative, so the subtraction adds: with 1900, -500 and 2048 units
        // per em, a height of 20 gives 20 * 2048 / 2400, about 17.
        const int64_t units = static_cast<int64_t>(f->ascender) - f->descender;
        pixels = units > 0 ? static_cast<int32_t>(std::lround(double(font.Height()) * f->units_per_EM / double(units)))
                           : font.Height();
    }
    pixels = std::clamp(pixels, 1, 2048);
    // Besides answering the cell height, this changes the size active in the face. The metrics are
    // in 1/64 pixel, hence the shift by 6.
    auto setSize = [&](int32_t size) {
        if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(size)) != 0)
            throw EInvalidGraphicOperation("The font " + face->Resolved.Family + " has no size " + IntToStr(size));
        return static_cast<int32_t>((f->size->metrics.ascender - f->size->metrics.descender) >> 6);
    };
    if (font.Height() > 0) {
        // Hinting rounds the metrics: the largest size whose cell still fits the height.
        pixels = std::min(pixels + 1, 2048);
        // Starting one above the estimate catches a size that rounding undervalued. In the example
        // 18 is tried first and, if its cell is over 20, then 17. The loop stops at size 1 even
        // when that does not fit.
        while (pixels > 1 && setSize(pixels) > font.Height())
            --pixels;
    }
    // Needed even after the loop: a negative or zero height has set no size yet, and a loop that
    // ran down to 1 left size 2 active.
    setSize(pixels);
    face->Ascent = static_cast<int32_t>(f->size->metrics.ascender >> 6);
    face->Height = static_cast<int32_t>((f->size->metrics.ascender - f->size->metrics.descender) >> 6);

    // The cache is cleared before the new face goes in, so the reference returned is valid but
    // earlier ones are not. A caller may keep a TFace only until the next FaceOf call, and only
    // under the lock.
    if (engine.Faces.size() >= cMaxOpenFaces)
        engine.Faces.clear();
    return *engine.Faces.emplace(std::move(key), std::move(face)).first->second;
}

// The rendered glyph of a code point; called under the engine's lock.
const TGlyph& GlyphOf(TFace& face, char32_t code)
{
    auto found = face.Glyphs.find(code);
    if (found != face.Glyphs.end())
        return found->second;
    TGlyph glyph;
    FT_GlyphSlot slot = face.Face->glyph;
    // A code that fails to load is cached as an empty glyph of zero advance, so it takes no space
    // and is not tried again.
    if (FT_Load_Char(face.Face, code, FT_LOAD_DEFAULT) == 0) {
        // Slant and weight are applied before rendering, which turns the outline into pixels.
        // Emboldening also widens the advance, so that is read afterwards.
        if (face.Resolved.SyntheticItalic)
            FT_GlyphSlot_Oblique(slot);
        if (face.Resolved.SyntheticBold)
            FT_GlyphSlot_Embolden(slot);
        // The advance is in 1/64 pixel and is rounded to the nearest: 480, or 7.5 pixels, gives
        // 512 >> 6 = 8.
        glyph.Advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 && slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            const FT_Bitmap& bitmap = slot->bitmap;
            glyph.Left = slot->bitmap_left;
            glyph.Top = slot->bitmap_top;
            glyph.Width = static_cast<int32_t>(bitmap.width);
            glyph.Rows = static_cast<int32_t>(bitmap.rows);
            glyph.Coverage.resize(static_cast<size_t>(glyph.Width) * static_cast<size_t>(glyph.Rows));
            for (int32_t row = 0; row < glyph.Rows; ++row) {
                // A negative pitch means the buffer starts with the bottom row, so rows are
                // counted from the other end. The copy takes Width bytes and leaves out the
                // padding.
                const unsigned char* source = bitmap.pitch >= 0
                                                  ? bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch
                                                  : bitmap.buffer + static_cast<ptrdiff_t>(glyph.Rows - 1 - row) *
                                                                        -static_cast<ptrdiff_t>(bitmap.pitch);
                std::copy(source, source + glyph.Width, glyph.Coverage.begin() + ptrdiff_t(row) * glyph.Width);
            }
        }
    }
    return face.Glyphs.emplace(code, std::move(glyph)).first->second;
}

TSize Extent(const TFont& font, const std::u32string& text)
{
    TFontEngine& engine = FontEngine();
    std::lock_guard guard(engine.Lock);
    TFace& face = FaceOf(font);
    int64_t width = 0;
    for (char32_t code : text)
        width += GlyphOf(face, code).Advance;
    return TSize{static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX)), face.Height};
}

} // namespace

void PrepareSystemFonts()
{
    TFontEngine& engine = FontEngine();
    std::lock_guard guard(engine.Lock);
    if (engine.ConfigurationAsked)
        return;
    engine.ConfigurationAsked = true;
    // The library loads its configuration once for the process and keeps it as the current one, which the matches
    // use; a failure here, or no thread to load it on, leaves it to load at the first match.
    try {
        engine.Preparing = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
    }
}

TResolvedFont ResolveFont(const TFont& font)
{
    TFontEngine& engine = FontEngine();
    std::lock_guard guard(engine.Lock);
    // The result is copied before the lock is released; after that another thread may clear the
    // cache and destroy the face.
    return FaceOf(font).Resolved;
}

int32_t FontPixelSize(const TFont& font)
{
    TFontEngine& engine = FontEngine();
    std::lock_guard guard(engine.Lock);
    // FaceOf leaves the chosen size active in the face, so this answers the size really picked for
    // a positive height.
    return static_cast<int32_t>(FaceOf(font).Face->size->metrics.y_ppem);
}

void TCanvas::BitmapText(const TRect* clip, int32_t x, int32_t y, const std::u32string& text)
{
    if (FBitmap == nullptr)
        throw EInvalidGraphicOperation("Canvas does not allow drawing");
    // The change handlers may measure or draw text themselves: they run before the font engine is locked.
    Changing();
    TFontEngine& engine = FontEngine();
    std::unique_lock guard(engine.Lock);
    TFace& face = FaceOf(*FFont);
    int64_t width = 0;
    // The text is measured first because the background has to be filled before any glyph is
    // drawn; the drawing loop then finds the glyphs already cached.
    for (char32_t code : text)
        width += GlyphOf(face, code).Advance;

    const TRect cell = clip != nullptr ? *clip
                                       : Rect(x, y, static_cast<int32_t>(std::clamp<int64_t>(x + width, x, INT32_MAX)),
                                              y + face.Height);
    const int32_t x0 = std::max(cell.Left, 0), x1 = std::min(cell.Right, FBitmap->Width());
    const int32_t y0 = std::max(cell.Top, 0), y1 = std::min(cell.Bottom, FBitmap->Height());
    if (FBrush->Style() != bsClear)
        FillBitmapRect(*FBitmap, cell, ColorToBGRA(FBrush->Color()));

    // Each glyph's coverage blends the font's colour over the pixels, inside the clip and the bitmap only.
    const TBGRA ink = ColorToBGRA(FFont->Color());
    const int32_t bits = FBitmap->BitsPerPixel();
    // Adding 127 rounds to the nearest: over 100, a colour of 200 at coverage 128 gives (12700 +
    // 25600 + 127) / 255 = 150. Coverage 255 gives exactly from.
    auto blend = [](uint8_t to, uint8_t from, uint32_t a) {
        return static_cast<uint8_t>((to * (255 - a) + from * a + 127) / 255);
    };
    int64_t penX = x;
    // Top counts upwards from the baseline: y 10, ascent 12 and Top 9 put the glyph's first row at
    // 13.
    const int64_t baseline = static_cast<int64_t>(y) + face.Ascent;
    for (char32_t code : text) {
        const TGlyph& glyph = GlyphOf(face, code);
        const int64_t left = penX + glyph.Left, top = baseline - glyph.Top;
        const int64_t gx0 = std::max<int64_t>(left, x0), gx1 = std::min<int64_t>(left + glyph.Width, x1);
        const int64_t gy0 = std::max<int64_t>(top, y0), gy1 = std::min<int64_t>(top + glyph.Rows, y1);
        for (int64_t row = gy0; row < gy1; ++row) {
            const uint8_t* coverage = glyph.Coverage.data() + (row - top) * glyph.Width;
            // Rows of 24 and 32 bits are blended in place as B, G, R and, at 32, alpha bytes; in
            // other formats each pixel is read as a colour, blended and set again.
            uint8_t* line = (bits == 32 || bits == 24) ? FBitmap->ScanLine(static_cast<int32_t>(row)) : nullptr;
            for (int64_t column = gx0; column < gx1; ++column) {
                const uint32_t a = coverage[column - left];
                if (a == 0)
                    continue;
                if (line != nullptr) {
                    uint8_t* p = line + column * (bits / 8);
                    p[0] = blend(p[0], ink.B, a);
                    p[1] = blend(p[1], ink.G, a);
                    p[2] = blend(p[2], ink.R, a);
                    if (bits == 32)
                        p[3] = blend(p[3], 255, a);
                } else {
                    const auto cx = static_cast<int32_t>(column), cy = static_cast<int32_t>(row);
                    const TBGRA old = FBitmap->GetPixelBGRA(cx, cy);
                    FBitmap->SetPixelBGRA(cx, cy,
                                          TBGRA{blend(old.B, ink.B, a), blend(old.G, ink.G, a), blend(old.R, ink.R, a),
                                                blend(old.A, 255, a)});
                }
            }
        }
        penX += glyph.Advance;
    }
    // Released before the notifications, whose handlers may measure or draw text and would block
    // on the same lock.
    guard.unlock();
    // Only text without a clip moves the pen, to the end of the last advance on the same y.
    if (clip == nullptr)
        FPenPos = TPoint{static_cast<int32_t>(std::clamp<int64_t>(penX, INT32_MIN, INT32_MAX)), y};
    FBitmap->Changed(FBitmap);
    Changed();
}

void TCanvas::TextOut(int32_t x, int32_t y, const std::string& text)
{
    if (FDevice != nullptr) {
        Changing();
        FDevice->TextOut(*this, x, y, text);
        FPenPos = TPoint{x + FDevice->TextExtent(*this, text).cx, y};
        Changed();
        return;
    }
    BitmapText(nullptr, x, y, CodePoints(text));
}

void TCanvas::TextOutW(int32_t x, int32_t y, const std::u16string& text)
{
    if (FDevice != nullptr) {
        // Going through TextOut keeps the notifications and the pen movement of the device path in
        // one place.
        TextOut(x, y, UTF8Encode(text));
        return;
    }
    BitmapText(nullptr, x, y, CodePoints(std::u16string_view(text)));
}

void TCanvas::TextRect(const TRect& rect, int32_t x, int32_t y, const std::string& text)
{
    if (FDevice != nullptr)
        throw EInvalidGraphicOperation("Canvas does not allow drawing");
    BitmapText(&rect, x, y, CodePoints(text));
}

void TCanvas::TextRectW(const TRect& rect, int32_t x, int32_t y, const std::u16string& text)
{
    if (FDevice != nullptr)
        throw EInvalidGraphicOperation("Canvas does not allow drawing");
    BitmapText(&rect, x, y, CodePoints(std::u16string_view(text)));
}

TSize TCanvas::TextExtent(const std::string& text)
{
    if (FDevice != nullptr)
        return FDevice->TextExtent(*this, text);
    return Extent(*FFont, CodePoints(text));
}

TSize TCanvas::TextExtentW(const std::u16string& text)
{
    if (FDevice != nullptr)
        return FDevice->TextExtent(*this, UTF8Encode(text));
    return Extent(*FFont, CodePoints(std::u16string_view(text)));
}

} // namespace vx
