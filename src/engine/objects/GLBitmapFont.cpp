#include "engine/objects/GLBitmapFont.h"

#include "engine/scene/GLStage.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace vx {

namespace {

constexpr int cCharCount = 256;

} // namespace

// ---- TBitmapFontRange ----

void TBitmapFontRange::Publish(TPublisher& p)
{
    using R = TBitmapFontRange;
    p.Property("StartASCII", &R::StartASCII, &R::SetStartASCII).NoDefault();
    p.Property("StopASCII", &R::StopASCII, &R::SetStopASCII).NoDefault();
    p.Property("StartGlyphIdx", &R::StartGlyphIdx, &R::SetStartGlyphIdx).NoDefault();
}

void TBitmapFontRange::Assign(TPersistent* source)
{
    if (auto* range = dynamic_cast<TBitmapFontRange*>(source)) {
        startASCII_ = range->startASCII_;
        stopASCII_ = range->stopASCII_;
        startGlyphIdx_ = range->startGlyphIdx_;
        return;
    }
    TCollectionItem::Assign(source);
}

std::string TBitmapFontRange::GetDisplayName() const
{
    return Format("ASCII [#%d, #%d] -> Glyphs [%d, %d]",
                  {StartCode(), StopCode(), startGlyphIdx_, StopCode() + startGlyphIdx_ - StartCode()});
}

void TBitmapFontRange::SetStartASCII(char value)
{
    if (value == startASCII_)
        return;
    startASCII_ = value;
    if (StartCode() > StopCode())
        stopASCII_ = value;
    NotifyChange();
}

void TBitmapFontRange::SetStopASCII(char value)
{
    if (value == stopASCII_)
        return;
    stopASCII_ = value;
    if (StartCode() > StopCode())
        startASCII_ = value;
    NotifyChange();
}

void TBitmapFontRange::SetStartGlyphIdx(int32_t value)
{
    startGlyphIdx_ = std::max(value, 0);
    NotifyChange();
}

void TBitmapFontRange::NotifyChange()
{
    if (auto* ranges = dynamic_cast<TBitmapFontRanges*>(Collection()))
        ranges->NotifyChange();
}

// ---- TBitmapFontRanges ----

TBitmapFontRanges::TBitmapFontRanges(TComponent* AOwner) : TCollection(TBitmapFontRange::StaticClass()), owner_(AOwner)
{}

TBitmapFontRange* TBitmapFontRanges::Add(char startASCII, char stopASCII)
{
    TBitmapFontRange* range = Add();
    range->SetStartASCII(startASCII);
    range->SetStopASCII(stopASCII);
    return range;
}

int32_t TBitmapFontRanges::CharacterToTileIndex(char aChar) const
{
    const int32_t code = static_cast<uint8_t>(aChar);
    for (int i = 0; i < Count(); ++i) {
        const TBitmapFontRange* range = Items(i);
        if (range->StartCode() <= code && code <= range->StopCode())
            return code - range->StartCode() + range->StartGlyphIdx();
    }
    return -1;
}

int32_t TBitmapFontRanges::CharacterCount() const
{
    int32_t count = 0;
    for (int i = 0; i < Count(); ++i)
        count += Items(i)->StopCode() - Items(i)->StartCode() + 1;
    return count;
}

void TBitmapFontRanges::NotifyChange()
{
    if (auto* object = dynamic_cast<TGLBaseSceneObject*>(owner_))
        object->StructureChanged();
}

// ---- TGLCustomBitmapFont ----

TGLCustomBitmapFont::TGLCustomBitmapFont(TComponent* AOwner)
    : TGLUpdateAbleComponent(AOwner), ranges_(std::make_unique<TBitmapFontRanges>(this)),
      glyphs_(std::make_unique<TPicture>())
{
    glyphs_->OnChange = MakeMethod<&TGLCustomBitmapFont::GlyphsChanged>(this);
}

TGLCustomBitmapFont::~TGLCustomBitmapFont()
{
    // Users hear of the font's removal through free notification, which the component part sends after this
    // part is gone: they drop the font then without calling back into it.
    glyphs_->OnChange = TNotifyEvent();
}

void TGLCustomBitmapFont::GlyphsChanged(TObject*)
{
    InvalidateUsers();
}

void TGLCustomBitmapFont::SetRanges(TBitmapFontRanges* value)
{
    ranges_->Assign(value);
    InvalidateUsers();
}

void TGLCustomBitmapFont::SetGlyphs(TPicture* value)
{
    glyphs_->Assign(value);
}

void TGLCustomBitmapFont::SetCharWidth(int32_t value)
{
    if (value == charWidth_)
        return;
    charWidth_ = std::max(value, 1);
    InvalidateUsers();
}

void TGLCustomBitmapFont::SetCharHeight(int32_t value)
{
    if (value == charHeight_)
        return;
    charHeight_ = std::max(value, 1);
    InvalidateUsers();
}

void TGLCustomBitmapFont::SetGlyphsIntervalX(int32_t value)
{
    glyphsIntervalX_ = std::max(value, 0);
    InvalidateUsers();
}

void TGLCustomBitmapFont::SetGlyphsIntervalY(int32_t value)
{
    glyphsIntervalY_ = std::max(value, 0);
    InvalidateUsers();
}

void TGLCustomBitmapFont::SetHSpace(int32_t value)
{
    hSpace_ = std::max(value, 0);
    InvalidateUsers();
}

void TGLCustomBitmapFont::SetVSpace(int32_t value)
{
    vSpace_ = std::max(value, 0);
    InvalidateUsers();
}

void TGLCustomBitmapFont::SetMagFilter(TGLMagFilter value)
{
    if (value == magFilter_)
        return;
    magFilter_ = value;
    textureModified_ = true;
    InvalidateUsers();
}

void TGLCustomBitmapFont::SetMinFilter(TGLMinFilter value)
{
    if (value == minFilter_)
        return;
    minFilter_ = value;
    textureModified_ = true;
    InvalidateUsers();
}

int32_t TGLCustomBitmapFont::GetCharWidth(char ch)
{
    if (charWidths_.empty())
        ResetCharWidths(-1);
    return charWidths_[static_cast<uint8_t>(ch)];
}

void TGLCustomBitmapFont::ResetCharWidths(int32_t w)
{
    charWidths_.assign(cCharCount, w < 0 ? charWidth_ : w);
}

void TGLCustomBitmapFont::SetCharWidths(int index, int32_t value)
{
    if (charWidths_.empty())
        ResetCharWidths(-1);
    Assert(index >= 0 && index < cCharCount, "Character index out of range");
    charWidths_[static_cast<size_t>(index)] = value;
}

void TGLCustomBitmapFont::SetCharRects(int index, const TVector& rect)
{
    Assert(index >= 0 && index < cCharCount, "Character index out of range");
    if (charRects_.size() < cCharCount)
        charRects_.resize(cCharCount, TVector{0, 0, 0, 0});
    charRects_[static_cast<size_t>(index)] = rect;
}

int32_t TGLCustomBitmapFont::CalcStringWidth(const std::string& st)
{
    if (st.empty())
        return 0;
    int32_t width = static_cast<int32_t>(st.size()) * (hSpace_ + spacingCorrection_) - hSpace_;
    for (char c : st)
        width += GetCharWidth(c);
    return width;
}

void TGLCustomBitmapFont::RegisterUser(TGLBaseSceneObject* anObject)
{
    Assert(std::find(users_.begin(), users_.end(), anObject) == users_.end(), "Font user registered twice");
    users_.push_back(anObject);
}

void TGLCustomBitmapFont::UnRegisterUser(TGLBaseSceneObject* anObject)
{
    std::erase(users_, anObject);
}

void TGLCustomBitmapFont::InvalidateUsers()
{
    ResetCharWidths(-1);
    charRects_.clear();
    // A user may unregister itself while it hears of the change.
    for (size_t i = users_.size(); i-- > 0;) {
        if (i < users_.size())
            users_[i]->NotifyChange(this);
    }
}

void TGLCustomBitmapFont::Invalidate()
{
    textureModified_ = true;
    InvalidateUsers();
}

void TGLCustomBitmapFont::FreeTextureHandle()
{
    textureModified_ = true;
}

} // namespace vx
