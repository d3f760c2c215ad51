// Bitmap fonts: a picture of glyph cells, the character ranges that say which character sits in which cell, the
// cell and spacing metrics, and the scene objects that draw with the font. A font is a component beside the
// scene, referenced by the objects that draw text with it.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/GLColor.h"
#include "engine/base/GLContext.h"
#include "engine/base/GLRenderContextInfo.h"
#include "engine/base/VectorTypes.h"
#include "engine/scene/GLGraphics.h"
#include "engine/scene/GLStage.h"
#include "engine/scene/GLTexture.h"
#include "rtl/ClassesPersistent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// The vertical placement of a text block about its pen.
using TGLTextLayout = TTextLayout;

// A run of character codes mapped onto consecutive glyph cells, from StartGlyphIdx on.
class TBitmapFontRange : public TCollectionItem {
    VX_CLASS(TBitmapFontRange, TCollectionItem)
public:
    explicit TBitmapFontRange(TCollection* collection) : TCollectionItem(collection) {}
    static void Publish(TPublisher& p);

    // The three fields, without notification.
    void Assign(TPersistent* source) override;
    std::string GetDisplayName() const override;

    char StartASCII() const { return startASCII_; }
    // A new start above StopASCII raises StopASCII with it.
    void SetStartASCII(char value);
    char StopASCII() const { return stopASCII_; }
    // A new stop below StartASCII lowers StartASCII with it.
    void SetStopASCII(char value);
    int32_t StartGlyphIdx() const { return startGlyphIdx_; }
    // Negative values become 0.
    void SetStartGlyphIdx(int32_t value);

    // Codes of the run as 0..255.
    int32_t StartCode() const { return static_cast<uint8_t>(startASCII_); }
    int32_t StopCode() const { return static_cast<uint8_t>(stopASCII_); }

    void NotifyChange();

private:
    char startASCII_ = 0;
    char stopASCII_ = 0;
    int32_t startGlyphIdx_ = 0;
};

class TBitmapFontRanges : public TCollection {
    VX_CLASS(TBitmapFontRanges, TCollection)
public:
    explicit TBitmapFontRanges(TComponent* AOwner);
    TPersistent* GetOwner() const override { return owner_; }

    TBitmapFontRange* Add() { return static_cast<TBitmapFontRange*>(TCollection::Add()); }
    // A new range; its start, then its stop, through their setters.
    TBitmapFontRange* Add(char startASCII, char stopASCII);
    TBitmapFontRange* Items(int index) const { return static_cast<TBitmapFontRange*>(TCollection::Items(index)); }

    // The glyph cell of the first range holding aChar; -1 when none does.
    int32_t CharacterToTileIndex(char aChar) const;
    // The codes of all ranges together.
    int32_t CharacterCount() const;
    // Tells an owning scene object that its structure changed; a font owner is not told.
    void NotifyChange();

private:
    TComponent* owner_;
};

class TGLCustomBitmapFont : public TGLUpdateAbleComponent {
    VX_CLASS(TGLCustomBitmapFont, TGLUpdateAbleComponent)
public:
    explicit TGLCustomBitmapFont(TComponent* AOwner);
    ~TGLCustomBitmapFont() override;

    TBitmapFontRanges* Ranges() const { return ranges_.get(); }
    void SetRanges(TBitmapFontRanges* value);
    TPicture* Glyphs() const
    {
        Prepared();
        return glyphs_.get();
    }
    void SetGlyphs(TPicture* value);
    int32_t CharWidth() const
    {
        Prepared();
        return charWidth_;
    }
    // Values below 1 become 1.
    void SetCharWidth(int32_t value);
    int32_t CharHeight() const
    {
        Prepared();
        return charHeight_;
    }
    void SetCharHeight(int32_t value);
    int32_t GlyphsIntervalX() const { return glyphsIntervalX_; }
    // Negative values become 0.
    void SetGlyphsIntervalX(int32_t value);
    int32_t GlyphsIntervalY() const { return glyphsIntervalY_; }
    void SetGlyphsIntervalY(int32_t value);
    int32_t HSpace() const { return hSpace_; }
    void SetHSpace(int32_t value);
    int32_t VSpace() const { return vSpace_; }
    void SetVSpace(int32_t value);
    TGLMagFilter MagFilter() const { return magFilter_; }
    // A change marks the texture for rebuilding.
    void SetMagFilter(TGLMagFilter value);
    TGLMinFilter MinFilter() const { return minFilter_; }
    void SetMinFilter(TGLMinFilter value);
    TGLTextureImageAlpha GlyphsAlpha() const { return glyphsAlpha_; }
    void SetGlyphsAlpha(TGLTextureImageAlpha value) { glyphsAlpha_ = value; }
    // The signed extra advance of every character (a slanted font's).
    int32_t SpacingCorrection() const
    {
        Prepared();
        return spacingCorrection_;
    }
    bool TextureModified() const { return textureModified_; }

    // The width of ch, from the table; a missing table is first made with CharWidth for every code.
    int32_t GetCharWidth(char ch);
    // Every code's width becomes w, or CharWidth when w is negative.
    void ResetCharWidths(int32_t w = -1);
    void SetCharWidths(int index, int32_t value);
    void SetCharRects(int index, const TVector& rect);
    // Pixels: the widths of the characters and the spacing between them.
    int32_t CalcStringWidth(const std::string& st);
    int32_t TextWidth(const std::string& st) { return CalcStringWidth(st); }

    // Cells per row of the picture; 0 without a picture or when not one whole cell fits across it.
    int32_t GlyphColumns() const;
    // Texture coordinates of the character's cell: (left, top) into topLeft, (right, bottom) into bottomRight;
    // zero for a character no range covers.
    void GetCharTexCoords(char ch, TTexPoint& topLeft, TTexPoint& bottomRight);
    int32_t TextureWidth() const { return textureWidth_; }
    int32_t TextureHeight() const { return textureHeight_; }
    TGLTextureHandle* TextureHandle() const { return handle_.get(); }

    // Draws a UTF-8 string (each character as its code-page code) in the current model-view space, one unit per
    // pixel, from the origin or from position, y up unless reverseY. Code 13 starts a new line. Leaves texturing
    // and blending enabled and lighting disabled.
    void RenderString(TRenderContextInfo& rci, const std::string& aString, TAlignment alignment, TGLTextLayout layout,
                      const TColorVector& color, const TVector* position = nullptr, bool reverseY = false);
    // The 2D overlay form: left-aligned from (x, y) with y growing downward; the enables are restored.
    void TextOut(TRenderContextInfo& rci, float x, float y, const std::string& text, const TColorVector& color);

    // A scene object that draws with the font; it may be registered once.
    virtual void RegisterUser(TGLBaseSceneObject* anObject);
    virtual void UnRegisterUser(TGLBaseSceneObject* anObject);
    int UserCount() const { return static_cast<int>(users_.size()); }
    // The widths back to CharWidth, the rectangles to be rebuilt, and every user told, last first.
    void InvalidateUsers();
    // Also marks the texture for rebuilding.
    void Invalidate();
    // Lets the texture go; it is rebuilt at the next draw.
    virtual void FreeTextureHandle();
    // The internal format the glyph texture is uploaded with.
    virtual int32_t GlyphTextureFormat() const;

protected:
    // Makes the texture image from the picture and uploads it into the bound texture.
    virtual void BuildGlyphImage();
    // Brings the picture and the metrics made from it up to date before they are read; they stand as they are here.
    virtual void PrepareCharWidths() {}
    // The settings of the bound texture.
    void PrepareTextureParams();
    // The width of a run of code-page characters.
    int32_t CalcAnsiWidth(const char* codes, size_t count);
    // Settings as they stand, without clamping or notification (what a font file holds).
    void SetFieldsRaw(int32_t intervalX, int32_t intervalY, int32_t charWidth, int32_t charHeight, int32_t hSpace,
                      int32_t vSpace, TGLMagFilter magFilter, TGLMinFilter minFilter, TGLTextureImageAlpha alpha);

    void SetSpacingCorrection(int32_t value) { spacingCorrection_ = value; }
    void GlyphsChanged(TObject* Sender);
    // The tables as they stand: empty when not built yet.
    const std::vector<TVector>& CharRectsTable() const
    {
        Prepared();
        return charRects_;
    }
    const std::vector<int32_t>& CharWidthsTable() const
    {
        Prepared();
        return charWidths_;
    }
    // A table of fewer than 256 rectangles is completed with empty ones.
    void SetCharRectsTable(std::vector<TVector> rects);

    friend class TSystemFontGlyphs;

private:
    // What is read of the picture and its metrics is first brought up to date.
    void Prepared() const { const_cast<TGLCustomBitmapFont*>(this)->PrepareCharWidths(); }

    std::unique_ptr<TBitmapFontRanges> ranges_;
    std::unique_ptr<TPicture> glyphs_;
    int32_t charWidth_ = 16;
    int32_t charHeight_ = 16;
    int32_t glyphsIntervalX_ = 0;
    int32_t glyphsIntervalY_ = 0;
    int32_t hSpace_ = 1;
    int32_t vSpace_ = 1;
    int32_t spacingCorrection_ = 0;
    std::vector<TGLBaseSceneObject*> users_;
    std::unique_ptr<TGLTextureHandle> handle_;
    bool textureModified_ = true;
    int32_t textureWidth_ = 0;
    int32_t textureHeight_ = 0;
    TGLMinFilter minFilter_ = miLinear;
    TGLMagFilter magFilter_ = maLinear;
    TGLTextureImageAlpha glyphsAlpha_ = tiaDefault;
    std::vector<int32_t> charWidths_;
    std::vector<TVector> charRects_;
};

// The bitmap font of a picture of the author's, with its own file form (FONTx).
class TGLBitmapFont : public TGLCustomBitmapFont {
    VX_CLASS(TGLBitmapFont, TGLCustomBitmapFont)
public:
    explicit TGLBitmapFont(TComponent* AOwner) : TGLCustomBitmapFont(AOwner) {}
    static void Publish(TPublisher& p);

    // From another TGLBitmapFont: the settings as they stand, the ranges and the picture, then Invalidate.
    void Assign(TPersistent* source) override;

    // The font file. Nothing for an empty name or a nil stream. A file that is not a font file, or one that is
    // damaged, raises and leaves the font as it was.
    void LoadFromFile(const std::string& aFileName);
    void SaveToFile(const std::string& aFileName);
    void LoadFromStream(TStream* stream);
    void SaveToStream(TStream* stream);
};

// Makes object a user of value instead of its font in field: unregisters from the old font, stores, registers with
// the new one and asks for its free notification. Nothing when unchanged.
void SetTextObjectFont(TGLBaseSceneObject* object, TGLCustomBitmapFont*& field, TGLCustomBitmapFont* value);

enum TGLFlatTextOption { ftoTwoSided };
VX_ENUM_TYPE(TGLFlatTextOption, "ftoTwoSided")
using TGLFlatTextOptions = TSet<TGLFlatTextOption>;
VX_SET_TYPE(TGLFlatTextOptions, TGLFlatTextOption)

// Bitmap-font text laid flat in the scene, one unit per font pixel in the object's own space.
class TGLFlatText : public TGLImmaterialSceneObject {
    VX_CLASS(TGLFlatText, TGLImmaterialSceneObject)
public:
    explicit TGLFlatText(TComponent* AOwner);
    ~TGLFlatText() override;
    static void Publish(TPublisher& p);

    // From another flat text its font, text, alignment, layout, colour and options through the setters; then the
    // node's state.
    void Assign(TPersistent* Source) override;
    // The text (when there is a font and a text), then the children, whatever the flags.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    TGLCustomBitmapFont* BitmapFont() const { return bitmapFont_; }
    void SetBitmapFont(TGLCustomBitmapFont* value);
    const std::string& Text() const { return text_; }
    void SetText(const std::string& value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    TGLTextLayout Layout() const { return layout_; }
    void SetLayout(TGLTextLayout value);
    // White at creation; alpha other than 1 blends.
    TGLColor* ModulateColor() const { return modulateColor_.get(); }
    void SetModulateColor(TGLColor* value);
    TGLFlatTextOptions Options() const { return options_; }
    void SetOptions(TGLFlatTextOptions value);

private:
    TGLCustomBitmapFont* bitmapFont_ = nullptr;
    std::string text_;
    TAlignment alignment_ = taLeftJustify;
    TGLTextLayout layout_ = tlTop;
    std::unique_ptr<TGLColor> modulateColor_;
    TGLFlatTextOptions options_;
};

// The file dialogs' filter of font files.
inline constexpr const char* cBitmapFontFileFilter = "Bitmap Font File (*.FONTx)|*.FONTx";

} // namespace vx
