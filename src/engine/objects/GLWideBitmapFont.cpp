/*
 * Maps the 8-bit codes of a bitmap font onto chosen wide characters through a 256-entry table.
 * SetWideCharacters fills the table from code 32 on and has the glyphs loaded by it; the two
 * Encode methods go the other way, from wide text to codes. A change of the font or the characters
 * ends in NotifyChange, which drops the texture and tells the users, and BuildGlyphImage loads the
 * glyphs again from the table as it then stands.
 */
#include "engine/objects/GLWideBitmapFont.h"

#include "engine/base/OpenGL1x.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "rtl/SysUtils.h"

#include <unordered_map>

namespace vx {

namespace {

// The wide characters of one font; codes 0 to 31 and 255 stay empty.
constexpr size_t cMaxWideCharacters = 223;

} // namespace

TGLWideBitmapFont::TGLWideBitmapFont(TComponent* AOwner) : TGLCustomBitmapFont(AOwner), font_(std::make_unique<TFont>())
{
    // The colour is set before the handler is attached, so that construction sends no change
    // notice.
    font_->SetColor(clWhite);
    font_->OnChange = MakeMethod<&TGLWideBitmapFont::FontChanged>(this);
    SetGlyphsAlpha(tiaAlphaFromIntensity);
}

TGLWideBitmapFont::~TGLWideBitmapFont()
{
    // font_ outlives the destructor body, so the handler goes first; a later change would call
    // into a half-destroyed object.
    font_->OnChange = TNotifyEvent();
}

void TGLWideBitmapFont::Publish(TPublisher& p)
{
    using F = TGLWideBitmapFont;
    p.Property("Font", &F::Font, &F::SetFont);
    p.Property("MagFilter", &F::MagFilter, &F::SetMagFilter).NoDefault();
    p.Property("MinFilter", &F::MinFilter, &F::SetMinFilter).NoDefault();
    p.Property("WideCharacters", &F::WideCharacters, &F::SetWideCharacters);
}

void TGLWideBitmapFont::FontChanged(TObject*)
{
    NotifyChange(this);
}

void TGLWideBitmapFont::NotifyChange(TObject* Sender)
{
    FreeTextureHandle();
    InvalidateUsers();
    TGLCustomBitmapFont::NotifyChange(Sender);
}

void TGLWideBitmapFont::SetFont(TFont* value)
{
    font_->Assign(value);
}

void TGLWideBitmapFont::SetWideCharacters(const std::u16string& value)
{
    if (table_ == nullptr)
        table_ = std::make_unique<std::array<char16_t, 256>>();
    table_->fill(0);
    wideCharacters_ = value;
    Assert(value.size() <= cMaxWideCharacters, "You cannot have more than 223 characters in an WideBitmapFont!");
    for (size_t i = 0; i < value.size(); ++i)
        (*table_)[32 + i] = value[i];
    LoadWindowsFont();
    NotifyChange(this);
}

void TGLWideBitmapFont::LoadWindowsFont()
{
    int32_t total = 0;
    if (table_ != nullptr)
        for (char16_t c : *table_)
            total += c != 0;
    TSystemFontGlyphs::Load(
        *this, *font_, textService_,
        [this](int32_t code) {
            // An empty string marks a code without a character, such as code 0, whose entry stays
            // 0.
            const char16_t c = WideCharacterOf(code);
            return c != 0 ? std::u16string(1, c) : std::u16string();
        },
        total);
}

void TGLWideBitmapFont::BuildGlyphImage()
{
    LoadWindowsFont();
    TGLCustomBitmapFont::BuildGlyphImage();
}

int32_t TGLWideBitmapFont::GlyphTextureFormat() const
{
    return GL_ALPHA;
}

char TGLWideBitmapFont::Encode(char16_t aWideChar) const
{
    // The lowest matching code wins. A character outside the table falls to its low byte: 0x0416
    // becomes 0x16.
    if (table_ != nullptr)
        for (size_t code = 0; code < table_->size(); ++code)
            if ((*table_)[code] == aWideChar)
                return static_cast<char>(code);
    return static_cast<char>(aWideChar & 0xFF);
}

std::string TGLWideBitmapFont::Encode(const std::u16string& aWideString) const
{
    // The table reversed once, the first entry of a character winning.
    std::unordered_map<char16_t, uint8_t> codes;
    // Going from 255 down to 0 lets lower codes overwrite higher ones, so a repeated character
    // gets the same code as in the single-character Encode.
    if (table_ != nullptr)
        for (size_t code = table_->size(); code-- > 0;)
            codes[(*table_)[code]] = static_cast<uint8_t>(code);
    std::string result;
    result.reserve(aWideString.size());
    for (char16_t c : aWideString) {
        auto found = codes.find(c);
        result += AnsiCharToUTF8(found != codes.end() ? found->second : static_cast<uint8_t>(c & 0xFF));
    }
    return result;
}

// ---- Unit start-up ----

void GLWideBitmapFontInitialization()
{
    RegisterClass(TGLWideBitmapFont::StaticClass());
}

void GLWideBitmapFontFinalization()
{
    UnRegisterClass(TGLWideBitmapFont::StaticClass());
}

} // namespace vx
