/*
 * Draws the characters of a system font into one bitmap, records each character's width and
 * texture coordinates, and can save that result to a file and restore it. A font change only marks
 * the glyphs stale and drops the texture; the drawing itself waits for PrepareCharWidths or
 * BuildGlyphImage, which both go through LoadWindowsFont into TSystemFontGlyphs::Load. Load
 * measures the characters, tries texture sizes without drawing, then draws with the same layout
 * code. The stored variant skips that drawing once a file has supplied the picture, rectangles and
 * widths.
 */
#include "engine/objects/GLWindowsFont.h"

#include "engine/base/ApplicationFileIO.h"
#include "engine/base/OpenGL1x.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace vx {

namespace {

// The glyph bitmap's own canvas: white text on the black brush.
class TCanvasTextService : public IBitmapFontTextService {
public:
    // Must run before the other calls, which use canvas_ without a check; it is null until then.
    void Prepare(TBitmap& bitmap, TFont& font) override
    {
        canvas_ = bitmap.Canvas();
        canvas_->SetFont(&font);
        canvas_->Brush()->SetStyle(bsSolid);
        canvas_->Brush()->SetColor(clBlack);
    }
    int32_t TextWidth(const std::u16string& text) override { return canvas_->TextWidthW(text); }
    int32_t TextHeight(const std::u16string& text) override { return canvas_->TextHeightW(text); }
    void TextRect(const TRect& rect, int32_t x, int32_t y, const std::u16string& text) override
    {
        canvas_->TextRectW(rect, x, y, text);
    }

private:
    TCanvas* canvas_ = nullptr;
};

constexpr int32_t cTextureSizes[] = {64, 128, 256, 512};

} // namespace

// ---- TSystemFontGlyphs ----

void TSystemFontGlyphs::Load(TGLCustomBitmapFont& target, TFont& font, IBitmapFontTextService* service,
                             const std::function<std::u16string(int32_t code)>& characterOf, int32_t total)
{
    // total must equal the number of codes for which characterOf yields text of positive width.
    // The size search accepts only an exact match, so any other total ends in the exception below.
    target.InvalidateUsers();
    // The picture's change event is detached while the picture is redrawn, and back on every way out.
    TPicture* picture = target.Glyphs();
    struct TChangeEventGuard {
        TGLCustomBitmapFont& Font;
        ~TChangeEventGuard() { Font.Glyphs()->OnChange = MakeMethod<&TGLCustomBitmapFont::GlyphsChanged>(&Font); }
    } guard{target};
    picture->OnChange = TNotifyEvent();
    TBitmap* bitmap = picture->Bitmap();
    bitmap->SetPixelFormat(pf32bit);

    TCanvasTextService canvasService;
    IBitmapFontTextService& text = service != nullptr ? *service : canvasService;
    TFont white;
    white.Assign(&font);
    white.SetColor(clWhite);
    text.Prepare(*bitmap, white);

    // The widest of three broad characters stands for the whole font, and the 2 extra pixels match
    // the one-pixel margin that each cell keeps on either side.
    const int32_t widest = std::max({text.TextWidth(u"M"), text.TextWidth(u"W"), text.TextWidth(u"_")});
    target.SetCharWidth(widest + 2);
    target.SetCharHeight(text.TextHeight(u"\"_pI|,") + 2);
    int32_t correction = 0;
    // Slanted glyphs lean out of their advance width, so italic cells grow by a third and the
    // negative correction lets the spacing take it back. With a widest glyph of 16, the character
    // width is 18, the third is 6, the correction is -6 and the character width ends at 24; a
    // glyph measured at 10 is recorded as 16.
    if (font.Style().Contains(fsItalic)) {
        const int32_t third = target.CharWidth() / 3;
        correction = -third;
        target.SetCharWidth(target.CharWidth() + third);
    }
    target.SetSpacingCorrection(correction);

    std::array<std::u16string, 256> characters;
    std::array<int32_t, 257> widths{};
    target.ResetCharWidths(0);
    // Codes without text keep width 0, which makes the layout pass over them. The array has 257
    // entries, one more than there are codes.
    for (int32_t code = 0; code < 256; ++code) {
        characters[static_cast<size_t>(code)] = characterOf(code);
        if (characters[static_cast<size_t>(code)].empty())
            continue;
        const int32_t width = text.TextWidth(characters[static_cast<size_t>(code)]) - correction;
        target.SetCharWidths(code, width);
        widths[static_cast<size_t>(code)] = width;
    }

    const int32_t charHeight = target.CharHeight();
    // The cells left to right and top to bottom; the wrap looks at the next code's width even when it is 0.
    auto layout = [&](int32_t w, int32_t h, bool draw) {
        int32_t x = 0, y = 0, count = 0;
        for (int32_t code = 0; code < 256; ++code) {
            const int32_t width = widths[static_cast<size_t>(code)];
            if (width <= 0)
                continue;
            // One pixel of margin on each side. In a 64 pixel wide texture, glyphs of width 10
            // give cells of 12, placed at x = 0, 12, 24, 36 and 48; at 48 the sum 48 + 12 + 10 + 2
            // = 72 exceeds 64, so the next cell starts a new row.
            const int32_t cellWidth = width + 2;
            if (draw) {
                // Texture coordinates run upwards while bitmap rows run downwards, hence fh - y.
                // The sides are pulled in by slightly more than the margin so that neighbouring
                // cells do not bleed in: a cell of 12 at x = 12 in a width of 64 spans 13.05 / 64
                // to 22.95 / 64.
                const double fw = w, fh = h;
                target.SetCharRects(code, TVector{static_cast<float>((x + 1.05) / fw),
                                                  static_cast<float>((fh - (y + 0.05)) / fh),
                                                  static_cast<float>((x + cellWidth - 1.05) / fw),
                                                  static_cast<float>((fh - (y + charHeight - 0.05)) / fh)});
                text.TextRect(Rect(x, y, x + cellWidth, y + charHeight), x + 1, y + 1,
                              characters[static_cast<size_t>(code)] + u" ");
            }
            // The sum is taken in 64 bits. When no further row fits, the break comes before the
            // count is raised, so the result falls short of total and the size is rejected.
            if (code < 255 && int64_t(x) + cellWidth + widths[static_cast<size_t>(code) + 1] + 2 > w) {
                x = 0;
                y += charHeight;
                if (int64_t(y) + charHeight > h)
                    break;
            } else {
                x += cellWidth;
            }
            ++count;
        }
        return count;
    };

    int32_t bestW = 0, bestH = 0;
    // The smallest area wins, and between equal areas the squarer one: 128x128 beats 256x64. On a
    // full tie the strict comparison keeps the first found, so 128 wide by 64 high is preferred to
    // 64 by 128.
    for (int32_t h : cTextureSizes)
        for (int32_t w : cTextureSizes) {
            if (layout(w, h, false) != total)
                continue;
            const int64_t area = int64_t(w) * h, bestArea = int64_t(bestW) * bestH;
            if (bestW == 0 || area < bestArea || (area == bestArea && std::abs(w - h) < std::abs(bestW - bestH))) {
                bestW = w;
                bestH = h;
            }
        }
    // bestW is still 0 when no size held all characters. The size is then changed on the caller's
    // own font, not on the white copy.
    if (bestW == 0) {
        // The next rebuild tries the smallest size.
        font.SetSize(6);
        throw Exception("Characters are too large or too many. Unable to create font texture.");
    }

    bitmap->SetSize(bestW, bestH);
    TCanvas* canvas = bitmap->Canvas();
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(clBlack);
    canvas->FillRect(Rect(0, 0, bestW, bestH));
    layout(bestW, bestH, true);
}

// ---- TGLWindowsBitmapFont ----

TGLWindowsBitmapFont::TGLWindowsBitmapFont(TComponent* AOwner)
    : TGLCustomBitmapFont(AOwner), font_(std::make_unique<TFont>())
{
    // The colour is set before the handler is attached, so it does not call FontChanged during
    // construction. White on black makes the intensity of a pixel its coverage, which is what the
    // alpha setting reads.
    font_->SetColor(clWhite);
    font_->OnChange = MakeMethod<&TGLWindowsBitmapFont::FontChanged>(this);
    SetGlyphsAlpha(tiaAlphaFromIntensity);
    Ranges()->Add(' ', '}');
    // The picture is drawn when first read or drawn: a world's font is mostly given its own font before that.
    fontChanged_ = true;
}

TGLWindowsBitmapFont::~TGLWindowsBitmapFont()
{
    // Detached first, so that nothing done to the font during destruction can call back into this
    // object.
    font_->OnChange = TNotifyEvent();
}

void TGLWindowsBitmapFont::Publish(TPublisher& p)
{
    using F = TGLWindowsBitmapFont;
    p.Property("Font", &F::Font, &F::SetFont);
    p.Property("MagFilter", &F::MagFilter, &F::SetMagFilter).NoDefault();
    p.Property("MinFilter", &F::MinFilter, &F::SetMinFilter).NoDefault();
    p.Property("Ranges", &F::Ranges, &F::SetRanges).Stored(&F::StoreRanges);
}

void TGLWindowsBitmapFont::FontChanged(TObject*)
{
    // Only the flag is set here, so several font changes in a row cost one redraw.
    fontChanged_ = true;
    NotifyChange(this);
}

void TGLWindowsBitmapFont::PrepareCharWidths()
{
    if (!fontChanged_)
        return;
    // Cleared before loading, so a call that comes back here during the load returns at once. The
    // stored font also relies on this, since its LoadWindowsFont may return without touching the
    // flag.
    fontChanged_ = false;
    try {
        LoadWindowsFont();
    } catch (const Exception&) {
        // A font that cannot be laid out raises at the next draw; until then the widths stay as they are.
    }
}

void TGLWindowsBitmapFont::NotifyChange(TObject* Sender)
{
    // The texture and whatever the users have cached were built from the old glyphs, so both are
    // dropped before the change is passed on.
    FreeTextureHandle();
    InvalidateUsers();
    TGLCustomBitmapFont::NotifyChange(Sender);
}

void TGLWindowsBitmapFont::LoadWindowsFont()
{
    fontChanged_ = false;
    // The codes of the ranges; a range whose start lies above its stop holds none.
    std::array<bool, 256> held{};
    for (int i = 0; i < Ranges()->Count(); ++i) {
        // Overlapping ranges mark a code once. The int32_t counter lets a range that stops at 255
        // end, where a byte would wrap to 0.
        const TBitmapFontRange* range = Ranges()->Items(i);
        for (int32_t code = range->StartCode(); code <= range->StopCode(); ++code)
            held[static_cast<size_t>(code)] = true;
    }
    TSystemFontGlyphs::Load(
        *this, *font_, textService_,
        [&held](int32_t code) {
            return held[static_cast<size_t>(code)] ? UTF8Decode(AnsiCharToUTF8(static_cast<uint8_t>(code)))
                                                   : std::u16string();
        },
        Ranges()->CharacterCount());
}

void TGLWindowsBitmapFont::BuildGlyphImage()
{
    // Redraws whether or not the font is marked as changed. Unlike PrepareCharWidths, it lets the
    // layout exception reach the caller.
    LoadWindowsFont();
    TGLCustomBitmapFont::BuildGlyphImage();
}

int32_t TGLWindowsBitmapFont::GlyphTextureFormat() const
{
    // Only coverage is kept in the texture; the text colour comes from elsewhere at draw time.
    return GL_ALPHA;
}

void TGLWindowsBitmapFont::SetFont(TFont* value)
{
    // Copies the settings into the owned font, so the caller keeps its object and the change
    // handler stays attached.
    font_->Assign(value);
}

bool TGLWindowsBitmapFont::StoreRanges() const
{
    const TBitmapFontRanges* ranges = Ranges();
    // False only for the single range that the constructor adds; the two must be changed together.
    return !(ranges->Count() == 1 && ranges->Items(0)->StartCode() == ' ' && ranges->Items(0)->StopCode() == '}');
}

// ---- TGLStoredBitmapFont ----

void TGLStoredBitmapFont::LoadWindowsFont()
{
    // After a file has been loaded, changes to the font no longer redraw the picture, which would
    // overwrite the loaded glyphs.
    if (!loaded_)
        TGLWindowsBitmapFont::LoadWindowsFont();
}

namespace {

constexpr int32_t cStoredCharCount = 256;

// Reads count bytes or raises the stream read error.
void ReadExact(TStream& stream, void* buffer, int64_t count)
{
    // The remaining length is checked before reading, so a short stream raises without being
    // partly consumed.
    if (count < 0 || stream.Size() - stream.Position() < count || stream.Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

int32_t ReadInt32(TStream& stream)
{
    uint8_t bytes[4];
    ReadExact(stream, bytes, 4);
    // Least significant byte first whatever the machine's own order: bytes 1, 1, 0, 0 give 257.
    return static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                uint32_t(bytes[3]) << 24);
}

float ReadSingle(TStream& stream)
{
    const auto bits = static_cast<uint32_t>(ReadInt32(stream));
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

void WriteInt32(TStream& stream, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    stream.WriteBuffer(bytes, 4);
}

void WriteSingle(TStream& stream, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    WriteInt32(stream, static_cast<int32_t>(bits));
}

} // namespace

void TGLStoredBitmapFont::LoadFromFile(const std::string& aFileName)
{
    // A missing file is not an error; the font stays as it was.
    if (!FileStreamExists(aFileName))
        return;
    std::unique_ptr<TStream> file(CreateFileStream(aFileName));
    TMemoryStream stream;
    // A count of 0 copies the whole source and leaves the position at the end, hence the reset.
    stream.CopyFrom(*file, 0);
    stream.SetPosition(0);

    // All of the file is read and checked before the font takes any of it.
    TBitmap picture;
    try {
        // Failures in the picture are turned into EReadError, so callers see one exception type
        // for damaged content.
        LoadBitmapFromBmpStream(picture, stream);
    } catch (const EReadError&) {
        throw;
    } catch (const Exception& e) {
        throw EReadError(std::string("Stream read error: ") + e.Message());
    }
    const int32_t charWidth = ReadInt32(stream);
    const int32_t charHeight = ReadInt32(stream);
    const int32_t rectCount = ReadInt32(stream);
    // Each rectangle is four 4-byte floats, so 256 of them need 4096 bytes. Checking this before
    // the vector is sized keeps a damaged count from causing a huge allocation.
    if (rectCount < 0 || rectCount > cStoredCharCount || int64_t(rectCount) * 16 > stream.Size() - stream.Position())
        throw EReadError("Stream read error");
    std::vector<TVector> rects(static_cast<size_t>(rectCount));
    for (TVector& rect : rects)
        for (float& value : rect)
            value = ReadSingle(stream);
    if (ReadInt32(stream) != cStoredCharCount)
        throw EReadError("Stream read error");
    std::array<int32_t, cStoredCharCount> widths;
    for (int32_t& width : widths)
        width = ReadInt32(stream);

    // Set before the picture is assigned, so that a rebuild set off by the assignment does not
    // draw the system font over it.
    loaded_ = true;
    Glyphs()->Assign(&picture);
    FreeTextureHandle();
    InvalidateUsers();
    SetCharWidth(charWidth);
    SetCharHeight(charHeight);
    SetCharRectsTable(std::move(rects));
    for (int32_t code = 0; code < cStoredCharCount; ++code)
        SetCharWidths(code, widths[static_cast<size_t>(code)]);
}

void TGLStoredBitmapFont::SaveToFile(const std::string& aFileName)
{
    if (Glyphs()->Graphic() == nullptr)
        return;
    TMemoryStream content;
    // The order must mirror LoadFromFile: picture, character width and height, rectangle count and
    // rectangles, then 256 and the widths. All of it is built in memory first, so a failure while
    // encoding leaves the target file untouched.
    SaveBitmapToBmpStream(*Glyphs()->Bitmap(), content);
    WriteInt32(content, CharWidth());
    WriteInt32(content, CharHeight());
    const std::vector<TVector>& rects = CharRectsTable();
    WriteInt32(content, static_cast<int32_t>(rects.size()));
    for (const TVector& rect : rects)
        for (float value : rect)
            WriteSingle(content, value);
    WriteInt32(content, cStoredCharCount);
    for (int32_t code = 0; code < cStoredCharCount; ++code)
        WriteInt32(content, GetCharWidth(static_cast<char>(code)));
    SaveFileStream(aFileName, [&](TStream& stream) { stream.WriteBuffer(content.Memory(), content.Size()); });
}

// ---- Unit start-up ----

void GLWindowsFontInitialization()
{
    RegisterClasses({TGLWindowsBitmapFont::StaticClass(), TGLStoredBitmapFont::StaticClass()});
}

void GLWindowsFontFinalization()
{
    UnRegisterClass(TGLStoredBitmapFont::StaticClass());
    UnRegisterClass(TGLWindowsBitmapFont::StaticClass());
}

} // namespace vx
