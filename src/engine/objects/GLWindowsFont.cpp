#include "engine/objects/GLWindowsFont.h"

#include "engine/objects/EngineObjectsUnitSections.h"

namespace vx {

TGLWindowsBitmapFont::TGLWindowsBitmapFont(TComponent* AOwner)
    : TGLCustomBitmapFont(AOwner), font_(std::make_unique<TFont>())
{
    font_->SetColor(clWhite);
    font_->OnChange = MakeMethod<&TGLWindowsBitmapFont::FontChanged>(this);
    SetGlyphsAlpha(tiaAlphaFromIntensity);
    Ranges()->Add(' ', '}');
}

TGLWindowsBitmapFont::~TGLWindowsBitmapFont()
{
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
    NotifyChange(this);
}

void TGLWindowsBitmapFont::NotifyChange(TObject* Sender)
{
    FreeTextureHandle();
    InvalidateUsers();
    TGLCustomBitmapFont::NotifyChange(Sender);
}

void TGLWindowsBitmapFont::SetFont(TFont* value)
{
    font_->Assign(value);
}

bool TGLWindowsBitmapFont::StoreRanges() const
{
    const TBitmapFontRanges* ranges = Ranges();
    return !(ranges->Count() == 1 && ranges->Items(0)->StartCode() == ' ' && ranges->Items(0)->StopCode() == '}');
}

// ---- Unit start-up ----

void GLWindowsFontInitialization()
{
    RegisterClass(TGLWindowsBitmapFont::StaticClass());
}

void GLWindowsFontFinalization()
{
    UnRegisterClass(TGLWindowsBitmapFont::StaticClass());
}

} // namespace vx
