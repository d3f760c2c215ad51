// A bitmap font whose glyph picture comes from a system font instead of a picture of the author's: every world
// has one. Its characters are those of its ranges, by default the printable ASCII codes 32 to 125.
#pragma once

#include "engine/objects/GLBitmapFont.h"
#include "rtl/graphics/Graphics.h"

#include <memory>

namespace vx {

class TGLWindowsBitmapFont : public TGLCustomBitmapFont {
    VX_CLASS(TGLWindowsBitmapFont, TGLCustomBitmapFont)
public:
    explicit TGLWindowsBitmapFont(TComponent* AOwner);
    ~TGLWindowsBitmapFont() override;
    static void Publish(TPublisher& p);

    // The texture is let go and the users told, then the owner as any update-able component tells it.
    void NotifyChange(TObject* Sender) override;

    TFont* Font() const { return font_.get(); }
    void SetFont(TFont* value);

private:
    // The one range 32..125 a new font has is not written.
    bool StoreRanges() const;
    void FontChanged(TObject* Sender);

    std::unique_ptr<TFont> font_;
};

} // namespace vx
