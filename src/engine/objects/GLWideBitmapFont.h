// A bitmap font of up to 223 arbitrary wide characters drawn from a system font and mapped onto the 8-bit codes
// 32 to 254, so that text of other scripts draws through the 8-bit text output of every bitmap font: a script
// encodes its wide text and draws the result.
#pragma once

#include "engine/objects/GLWindowsFont.h"

#include <array>
#include <memory>
#include <string>

namespace vx {

class TGLWideBitmapFont : public TGLCustomBitmapFont {
    VX_CLASS(TGLWideBitmapFont, TGLCustomBitmapFont)
public:
    // No characters and no picture until WideCharacters is set.
    explicit TGLWideBitmapFont(TComponent* AOwner);
    ~TGLWideBitmapFont() override;
    static void Publish(TPublisher& p);

    void NotifyChange(TObject* Sender) override;
    // Rebuilds the glyph picture of the table's characters from Font.
    virtual void LoadWindowsFont();
    int32_t GlyphTextureFormat() const override;

    TFont* Font() const { return font_.get(); }
    void SetFont(TFont* value);
    int32_t FontTextureWidth() const { return Glyphs()->Width(); }
    int32_t FontTextureHeight() const { return Glyphs()->Height(); }

    const std::u16string& WideCharacters() const { return wideCharacters_; }
    // Character i goes to code 32 + i. More than 223 characters raise EAssertionFailed with the string stored and
    // the table empty.
    void SetWideCharacters(const std::u16string& value);
    // The code of the table entry holding the character, or its low byte when none does.
    char Encode(char16_t aWideChar) const;
    // The encoded characters, each code in its code-page form (as RenderString reads text).
    std::string Encode(const std::u16string& aWideString) const;
    // The table entry of a code: 0 when empty.
    char16_t WideCharacterOf(int code) const { return table_ != nullptr ? (*table_)[static_cast<uint8_t>(code)] : 0; }

    // As the Windows font's.
    void SetTextService(IBitmapFontTextService* service) { textService_ = service; }

protected:
    void BuildGlyphImage() override;

private:
    void FontChanged(TObject* Sender);

    std::unique_ptr<TFont> font_;
    std::u16string wideCharacters_;
    std::unique_ptr<std::array<char16_t, 256>> table_;
    IBitmapFontTextService* textService_ = nullptr;
};

} // namespace vx
