// Bitmap fonts whose glyph picture comes from a system font instead of a picture of the author's: every world has
// one. The Windows font's characters are those of its ranges, by default the printable ASCII codes 32 to 125; the
// stored font can also take a ready picture with its metrics from a file of its own.
#pragma once

#include "engine/objects/GLBitmapFont.h"
#include "rtl/graphics/Graphics.h"

#include <functional>
#include <memory>
#include <string>

namespace vx {

// What a system-font bitmap font measures and draws its glyphs with. The glyph bitmap's canvas serves by default;
// tests give fixed widths.
class IBitmapFontTextService {
public:
    virtual ~IBitmapFontTextService() = default;
    // Before anything is measured: the bitmap drawn on and the font, its colour already white.
    virtual void Prepare(TBitmap& bitmap, TFont& font) = 0;
    virtual int32_t TextWidth(const std::u16string& text) = 0;
    virtual int32_t TextHeight(const std::u16string& text) = 0;
    // The text from x, y, clipped to rect, which is filled black first.
    virtual void TextRect(const TRect& rect, int32_t x, int32_t y, const std::u16string& text) = 0;
};

// Lays out and draws the glyph picture of a system-font bitmap font; the Windows and the wide font differ only in
// which codes they hold and what text each code shows.
class TSystemFontGlyphs {
public:
    // characterOf gives the text of a code, empty for a code the font does not hold; total is how many codes the
    // font holds. Raises when no picture up to 512 × 512 holds them all, after the font's size dropped to 6.
    static void Load(TGLCustomBitmapFont& target, TFont& font, IBitmapFontTextService* service,
                     const std::function<std::u16string(int32_t code)>& characterOf, int32_t total);
};

class TGLWindowsBitmapFont : public TGLCustomBitmapFont {
    VX_CLASS(TGLWindowsBitmapFont, TGLCustomBitmapFont)
public:
    // With the range 32..125; its picture is drawn from Font when it is first read or drawn.
    explicit TGLWindowsBitmapFont(TComponent* AOwner);
    ~TGLWindowsBitmapFont() override;
    static void Publish(TPublisher& p);

    // The texture is let go and the users told, then the owner as any update-able component tells it.
    void NotifyChange(TObject* Sender) override;
    // Rebuilds the glyph picture, cell size, spacing correction, widths and character rectangles from Font.
    virtual void LoadWindowsFont();
    int32_t GlyphTextureFormat() const override;

    TFont* Font() const { return font_.get(); }
    void SetFont(TFont* value);
    int32_t FontTextureWidth() const { return Glyphs()->Width(); }
    int32_t FontTextureHeight() const { return Glyphs()->Height(); }

    // Where the glyphs are measured and drawn; nullptr (the default) for the glyph bitmap's canvas. The caller
    // keeps the service alive while it is set.
    void SetTextService(IBitmapFontTextService* service) { textService_ = service; }
    IBitmapFontTextService* TextService() const { return textService_; }

protected:
    void BuildGlyphImage() override;
    // Before the picture or its metrics are first read, and after a change of Font: the font is loaded now rather
    // than at the next draw.
    void PrepareCharWidths() override;

private:
    // The one range 32..125 a new font has is not written.
    bool StoreRanges() const;
    void FontChanged(TObject* Sender);

    std::unique_ptr<TFont> font_;
    IBitmapFontTextService* textService_ = nullptr;
    // Font changed since the font was last loaded, or never loaded yet.
    bool fontChanged_ = false;
};

// A Windows font that can also load a ready picture with its metrics; once loaded, it keeps them for good.
class TGLStoredBitmapFont : public TGLWindowsBitmapFont {
    VX_CLASS(TGLStoredBitmapFont, TGLWindowsBitmapFont)
public:
    using TGLWindowsBitmapFont::TGLWindowsBitmapFont;

    // Draws the picture only while no file was loaded.
    void LoadWindowsFont() override;

    // The file: a BMP image of the picture, Int32 CharWidth and CharHeight, Int32 N and N rectangles of four
    // Singles, Int32 M (256) and M Int32 widths, all little-endian. A missing file is ignored; a damaged one raises
    // EReadError and leaves the font as it was.
    void LoadFromFile(const std::string& aFileName);
    // Nothing without a picture.
    void SaveToFile(const std::string& aFileName);
    // The component model's Loaded, which this name hides, is its own routine with another purpose.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    bool Loaded() const
    {
        return loaded_;
    }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

private:
    bool loaded_ = false;
};

} // namespace vx
