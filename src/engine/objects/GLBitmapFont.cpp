/*
 * Draws text from a picture of glyph tiles, and loads and saves such fonts. A character code leads
 * through the ranges to a tile index, and from there through the column count to a texture
 * rectangle; widths and rectangles are kept in tables that a changed property resets. Rendering
 * uploads the picture only when the texture is marked modified or has no name yet, then draws a
 * quad per visible character. Text objects register with their font as users, so that its changes
 * reach them and its destruction makes them let go of it.
 */
#include "engine/objects/GLBitmapFont.h"

#include "engine/base/ApplicationFileIO.h"
#include "engine/base/BitmapBlocks.h"
#include "engine/base/GLUtils.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesFiler.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

// Tables of this size can be indexed with any code cast to uint8_t without a further check.
constexpr int cCharCount = 256;

// The code-page codes of a UTF-8 text; 7-bit text is its own.
std::string_view AnsiCodes(const std::string& text, std::string& converted)
{
    // The result is a view into text or into converted, so both must outlive it. Converting first
    // matters because a character beyond 7 bits takes several bytes in UTF-8, and each byte would
    // otherwise count as a character.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; }))
        return text;
    converted = UTF8ToAnsi(text);
    return converted;
}

} // namespace

// ---- TBitmapFontRange ----

void TBitmapFontRange::Publish(TPublisher& p)
{
    using R = TBitmapFontRange;
    p.Property("StartASCII", &R::StartASCII, &R::SetStartASCII).NoDefault();
    p.Property("StopASCII", &R::StopASCII, &R::SetStopASCII).NoDefault();
    p.Property("StartGlyphIdx", &R::StartGlyphIdx, &R::SetStartGlyphIdx).NoDefault();
}

// The fields are copied directly, so the setters neither shift the other end of the range nor
// announce a change; SetRanges, for one, invalidates the users itself after assigning.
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
    // The last glyph follows from the length of the range: codes 65 to 90 starting at glyph 10
    // show as glyphs 10 to 35.
    return Format("ASCII [#%d, #%d] -> Glyphs [%d, %d]",
                  {StartCode(), StopCode(), startGlyphIdx_, StopCode() + startGlyphIdx_ - StartCode()});
}

void TBitmapFontRange::SetStartASCII(char value)
{
    if (value == startASCII_)
        return;
    startASCII_ = value;
    // A start beyond the stop drags the stop along, so a range is never left reversed: 65 to 70
    // with a new start of 80 becomes 80 to 80.
    if (StartCode() > StopCode())
        stopASCII_ = value;
    NotifyChange();
}

void TBitmapFontRange::SetStopASCII(char value)
{
    if (value == stopASCII_)
        return;
    stopASCII_ = value;
    // The mirror case: a stop below the start pulls the start down to it.
    if (StartCode() > StopCode())
        startASCII_ = value;
    NotifyChange();
}

void TBitmapFontRange::SetStartGlyphIdx(int32_t value)
{
    // Negative indices become 0, since CharacterToTileIndex uses -1 for a character without a
    // tile.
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

// The order of the two setters decides what a reversed pair becomes: Add('Z', 'A') first reaches
// 'Z' and is then pulled down to the single character 'A'.
TBitmapFontRange* TBitmapFontRanges::Add(char startASCII, char stopASCII)
{
    TBitmapFontRange* range = Add();
    range->SetStartASCII(startASCII);
    range->SetStopASCII(stopASCII);
    return range;
}

// The first range in list order that holds the code decides, and -1 means that none does. With 65
// to 90 starting at glyph 10, 'C' is code 67 and gives 67 - 65 + 10 = 12.
int32_t TBitmapFontRanges::CharacterToTileIndex(char aChar) const
{
    // A plain char may be signed; without the cast, codes from 128 on would be negative and match
    // no range.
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
    // Both ends belong to the range, hence the 1: 65 to 90 counts 26. A code covered by two ranges
    // is counted twice.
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
      glyphs_(std::make_unique<TPicture>()), handle_(std::make_unique<TGLTextureHandle>())
{
    glyphs_->OnChange = MakeMethod<&TGLCustomBitmapFont::GlyphsChanged>(this);
}

TGLCustomBitmapFont::~TGLCustomBitmapFont()
{
    // The handler goes first, so that the picture cannot call back into a font that is being
    // destroyed.
    glyphs_->OnChange = TNotifyEvent();
    // Users hear of the removal while the font is whole, so that they can unregister; the component part's own
    // free notification comes after and finds them done.
    const std::vector<TGLBaseSceneObject*> users = users_;
    // The loop runs over a copy because a notified user unregisters and so shrinks users_. The
    // search leaves out a user that an earlier notification has already made unregister.
    for (auto it = users.rbegin(); it != users.rend(); ++it) {
        if (std::find(users_.begin(), users_.end(), *it) != users_.end())
            (*it)->Notification(this, opRemove);
    }
    // A user that did not let go would keep a dangling pointer: it is forgotten here (a destructor cannot raise).
    users_.clear();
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
    // A width of at least 1 together with a gap of at least 0 keeps the tile step positive, which
    // GlyphColumns divides by. SetFieldsRaw does not go through this limit.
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
    // The filters are set on the texture when it is uploaded, so a new one takes effect only if
    // the next RenderString uploads again.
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

// An empty table is filled with the cell width, so the index below is valid for every char value.
int32_t TGLCustomBitmapFont::GetCharWidth(char ch)
{
    PrepareCharWidths();
    if (charWidths_.empty())
        ResetCharWidths(-1);
    return charWidths_[static_cast<uint8_t>(ch)];
}

void TGLCustomBitmapFont::ResetCharWidths(int32_t w)
{
    // A negative w stands for the cell width, while 0 is a real width: RenderString neither draws
    // such a character nor moves on for it.
    charWidths_.assign(cCharCount, w < 0 ? charWidth_ : w);
}

// Filling the table first leaves the other characters at the cell width. InvalidateUsers resets
// the whole table, so single widths have to be set after the properties that call it.
void TGLCustomBitmapFont::SetCharWidths(int index, int32_t value)
{
    if (charWidths_.empty())
        ResetCharWidths(-1);
    Assert(index >= 0 && index < cCharCount, "Character index out of range");
    charWidths_[static_cast<size_t>(index)] = value;
}

// One rectangle set here makes the table non-empty, and GetCharTexCoords then computes none
// itself: characters not set keep a rectangle of zeros. InvalidateUsers empties the table again.
void TGLCustomBitmapFont::SetCharRects(int index, const TVector& rect)
{
    Assert(index >= 0 && index < cCharCount, "Character index out of range");
    if (charRects_.size() < cCharCount)
        charRects_.resize(cCharCount, TVector{0, 0, 0, 0});
    charRects_[static_cast<size_t>(index)] = rect;
}

void TGLCustomBitmapFont::SetCharRectsTable(std::vector<TVector> rects)
{
    // An empty table brings back the computed rectangles; a short one is padded with zeros so that
    // every 8-bit code can index it.
    charRects_ = std::move(rects);
    if (!charRects_.empty() && charRects_.size() < cCharCount)
        charRects_.resize(cCharCount, TVector{0, 0, 0, 0});
}

int32_t TGLCustomBitmapFont::CalcStringWidth(const std::string& st)
{
    if (st.empty())
        return 0;
    std::string converted;
    const std::string_view codes = AnsiCodes(st, converted);
    return CalcAnsiWidth(codes.data(), codes.size());
}

// Counts one gap less than there are characters, as none follows the last. Three characters of
// width 16 with HSpace 1 and no spacing correction give 3 * 1 - 1 + 48 = 50.
int32_t TGLCustomBitmapFont::CalcAnsiWidth(const char* codes, size_t count)
{
    if (count == 0)
        return 0;
    PrepareCharWidths();
    if (charWidths_.empty())
        ResetCharWidths(-1);
    // Widths loaded from a file can be any Integer: summed in 64 bits and limited to the Integer range.
    int64_t width = static_cast<int64_t>(count) * (int64_t(hSpace_) + spacingCorrection_) - hSpace_;
    for (size_t i = 0; i < count; ++i)
        width += charWidths_[static_cast<uint8_t>(codes[i])];
    return static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
}

void TGLCustomBitmapFont::RegisterUser(TGLBaseSceneObject* anObject)
{
    // A user listed twice would hear of each change twice. Unregistering, in contrast, accepts an
    // object that is not in the list.
    Assert(std::find(users_.begin(), users_.end(), anObject) == users_.end(), "Font user registered twice");
    users_.push_back(anObject);
}

void TGLCustomBitmapFont::UnRegisterUser(TGLBaseSceneObject* anObject)
{
    std::erase(users_, anObject);
}

void TGLCustomBitmapFont::InvalidateUsers()
{
    // Both tables depend on the cell size and the layout of the tiles. Widths return to the cell
    // width at once, while the emptied rectangles are computed again at the next GetCharTexCoords.
    ResetCharWidths(-1);
    charRects_.clear();
    // A user may unregister itself while it hears of the change.
    for (size_t i = users_.size(); i-- > 0;) {
        // One call may remove several users: with three, if the call at i = 2 removes two, index 1
        // no longer exists and is passed over.
        if (i < users_.size())
            users_[i]->NotifyChange(this);
    }
}

void TGLCustomBitmapFont::Invalidate()
{
    // InvalidateUsers alone resets the tables and tells the users; the flag is what makes the next
    // RenderString upload the picture again.
    textureModified_ = true;
    InvalidateUsers();
}

void TGLCustomBitmapFont::FreeTextureHandle()
{
    // The font stays usable: the next RenderString finds no texture name, allocates one and
    // uploads the picture.
    handle_->DestroyHandle();
    textureModified_ = true;
}

int32_t TGLCustomBitmapFont::GlyphTextureFormat() const
{
    return GL_RGBA;
}

// Takes the values without limits and without telling anyone, so a caller must follow up with
// Invalidate, as Assign and LoadFromStream do. Sizes and gaps may therefore be zero or negative,
// and code dividing by them has to check.
void TGLCustomBitmapFont::SetFieldsRaw(int32_t intervalX, int32_t intervalY, int32_t charWidth, int32_t charHeight,
                                       int32_t hSpace, int32_t vSpace, TGLMagFilter magFilter, TGLMinFilter minFilter,
                                       TGLTextureImageAlpha alpha)
{
    glyphsIntervalX_ = intervalX;
    glyphsIntervalY_ = intervalY;
    charWidth_ = charWidth;
    charHeight_ = charHeight;
    hSpace_ = hSpace;
    vSpace_ = vSpace;
    magFilter_ = magFilter;
    minFilter_ = minFilter;
    glyphsAlpha_ = alpha;
}

int32_t TGLCustomBitmapFont::GlyphColumns() const
{
    Prepared();
    const int32_t width = glyphs_->Width();
    const int64_t step = static_cast<int64_t>(glyphsIntervalX_) + charWidth_;
    // A file may hold a gap and a cell width that add up to nothing or less: no column then.
    if (width <= 0 || step <= 0)
        return 0;
    // The last tile of a row needs no gap after it, so one gap is added to the width: 33 pixels
    // with cells of 16 and a gap of 1 hold 34 / 17 = 2 columns, where 33 / 17 would give 1.
    return static_cast<int32_t>((static_cast<int64_t>(width) + glyphsIntervalX_) / step);
}

// The first request after a reset computes the rectangles of all ranges at once; later ones only
// read the table. T runs upwards while tiles are counted from the top, so the top edge gets the
// larger T.
void TGLCustomBitmapFont::GetCharTexCoords(char ch, TTexPoint& topLeft, TTexPoint& bottomRight)
{
    PrepareCharWidths();
    if (charRects_.empty()) {
        charRects_.assign(cCharCount, TVector{0, 0, 0, 0});
        const int32_t columns = GlyphColumns();
        const float texWidth = static_cast<float>(textureWidth_);
        const float texHeight = static_cast<float>(textureHeight_);
        // Without columns or a texture size there is nothing to divide by, and the table stays all
        // zeros.
        if (columns > 0 && textureWidth_ > 0 && textureHeight_ > 0) {
            const int64_t stepX = static_cast<int64_t>(charWidth_) + glyphsIntervalX_;
            const int64_t stepY = static_cast<int64_t>(charHeight_) + glyphsIntervalY_;
            for (int r = 0; r < ranges_->Count(); ++r) {
                const TBitmapFontRange* range = ranges_->Items(r);
                if (range->StopCode() < range->StartCode())
                    continue;
                int64_t g = range->StartGlyphIdx();
                // The counter is wider than a character so that the loop can end after code 255
                // instead of wrapping to 0.
                for (int32_t c = range->StartCode(); c <= range->StopCode(); ++c, ++g) {
                    // The remainder picks the column and the quotient the row: with 16 columns and
                    // steps of 16, tile 18 lies in column 2 of row 1, at x = 32 and y = 16.
                    const auto x = static_cast<float>((g % columns) * stepX);
                    const auto y = static_cast<float>((g / columns) * stepY);
                    TVector& rect = charRects_[static_cast<size_t>(c)];
                    // Each edge is drawn in by 0.05 pixel so that sampling stays inside the tile.
                    // A tile at y = 16 in a texture 256 high has its top at (256 - 16.05) / 256,
                    // about 0.937.
                    rect[0] = (x + 0.05f) / texWidth;
                    rect[1] = (texHeight - (y + 0.05f)) / texHeight;
                    // The right edge follows the character's own width rather than the cell's, so
                    // a narrow character shows just the left part of its cell.
                    rect[2] = (x + static_cast<float>(GetCharWidth(static_cast<char>(c))) - 0.05f) / texWidth;
                    rect[3] = (texHeight - (y + static_cast<float>(charHeight_) - 0.05f)) / texHeight;
                }
            }
        }
    }
    const TVector& rect = charRects_[static_cast<uint8_t>(ch)];
    topLeft = {rect[0], rect[1]};
    bottomRight = {rect[2], rect[3]};
}

// Pads the picture to power-of-two sides, derives an alpha channel according to the alpha mode and
// uploads the result to the texture bound at the time. A picture of 100 by 60 becomes 128 by 64,
// with the glyphs in the top left corner.
void TGLCustomBitmapFont::BuildGlyphImage()
{
    const int32_t width = RoundUpToPowerOf2(glyphs_->Width());
    const int32_t height = RoundUpToPowerOf2(glyphs_->Height());
    TBitmap image;
    image.SetPixelFormat(pf24bit);
    image.SetSize(width, height);
    // The area beyond the picture would otherwise be undefined; black also gives it a known colour
    // for the alpha step. Three bytes per pixel match the 24-bit format chosen above.
    for (int32_t row = 0; row < height; ++row)
        std::memset(image.ScanLine(row), 0, static_cast<size_t>(width) * 3);
    if (glyphs_->Graphic() != nullptr)
        image.Canvas()->Draw(0, 0, glyphs_->Graphic());

    TGLBitmap32 bitmap32;
    bitmap32.Assign(&image);
    switch (glyphsAlpha_) {
    // The colour of the top left pixel counts as background, so that pixel must not belong to a
    // glyph.
    case tiaDefault:
    case tiaTopLeftPointColorTransparent:
        // Row 0 is the image's bottom row.
        bitmap32.SetAlphaTransparentForColor(bitmap32.ScanLine(bitmap32.Height() - 1)[0]);
        break;
    case tiaAlphaFromIntensity:
    case tiaLuminance:
        bitmap32.SetAlphaFromIntensity();
        break;
    case tiaSuperBlackTransparent:
        bitmap32.SetAlphaTransparentForColor(TColor(0));
        break;
    // The square root works on the alpha taken from intensity, so the two calls cannot change
    // places.
    case tiaLuminanceSqrt:
        bitmap32.SetAlphaFromIntensity();
        bitmap32.SqrtAlpha();
        break;
    case tiaOpaque:
        bitmap32.SetAlphaToValue(255);
        break;
    default:
        Assert(false, "GLBitmapFont: glyph alpha mode not supported");
    }
    bitmap32.RegisterAsOpenGLTexture(GL_TEXTURE_2D, minFilter_, GlyphTextureFormat(), textureWidth_, textureHeight_);
}

void TGLCustomBitmapFont::PrepareTextureParams()
{
    // Indexed by the filter's ordinal, so the entries must stay in the order of TGLMinFilter.
    static constexpr GLint cMinFilters[] = {GL_NEAREST,
                                            GL_LINEAR,
                                            GL_NEAREST_MIPMAP_NEAREST,
                                            GL_LINEAR_MIPMAP_NEAREST,
                                            GL_NEAREST_MIPMAP_LINEAR,
                                            GL_LINEAR_MIPMAP_LINEAR};
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // These parameters belong to the texture bound at the time, which is why RenderString binds
    // its handle before calling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, cMinFilters[minFilter_]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter_ == maNearest ? GL_NEAREST : GL_LINEAR);
}

// Code 13 starts a new line, 32 only moves on, and other codes below 32 are skipped, so a 13
// followed by a 10 makes one line break. Without a position the text is placed around the origin.
void TGLCustomBitmapFont::RenderString(TRenderContextInfo& rci, const std::string& aString, TAlignment alignment,
                                       TGLTextLayout layout, const TColorVector& color, const TVector* position,
                                       bool reverseY)
{
    PrepareCharWidths();
    if (glyphs_->Width() == 0 || aString.empty())
        return;
    // The upload has to come before the quads, since GetCharTexCoords divides by the texture size.
    // The name is allocated here at the first draw, when a rendering context is at hand.
    if (textureModified_ || handle_->Handle() == 0) {
        if (handle_->Handle() == 0) {
            handle_->AllocateHandle();
            Assert(handle_->Handle() != 0, "GLBitmapFont: no texture name");
        }
        rci.GLStates->SetGLCurrentTexture(0, GL_TEXTURE_2D, static_cast<int>(handle_->Handle()));
        BuildGlyphImage();
        PrepareTextureParams();
        // Cleared last, so that an exception during the upload leaves the flag set and the next
        // draw tries again.
        textureModified_ = false;
    }

    std::string converted;
    const std::string_view codes = AnsiCodes(aString, converted);
    const char* text = codes.data();
    const size_t length = codes.size();
    auto lineOffset = [&](size_t from) -> float {
        if (alignment == taLeftJustify)
            return 0;
        const void* end = std::memchr(text + from, 13, length - from);
        const size_t count = (end != nullptr ? static_cast<const char*>(end) - text : length) - from;
        const int32_t width = CalcAnsiWidth(text + from, count);
        if (alignment == taRightJustify)
            return static_cast<float>(-width);
        return static_cast<float>(Round(-static_cast<float>(width) * 0.5f));
    };

    const float baseX = position != nullptr ? (*position)[0] : 0.0f;
    float x = lineOffset(0) + baseX;
    float y = 0;
    if (layout != tlTop) {
        const int64_t lines = 1 + std::count(codes.begin(), codes.end(), '\r');
        // Two lines of height 16 with VSpace 1 give 2 * 17 - 1 = 33. With tlBottom the first
        // line's top is then at 33, the second's at 16, and the second ends exactly at 0.
        const int64_t h = lines * (static_cast<int64_t>(charHeight_) + vSpace_) - vSpace_;
        y = layout == tlBottom ? static_cast<float>(h) : static_cast<float>(Round(static_cast<float>(h) * 0.5f));
    }
    if (position != nullptr)
        y += (*position)[1];
    const float lineStep = -static_cast<float>(charHeight_ + vSpace_);
    const float cellHeight = static_cast<float>(charHeight_);
    // The cell reaches downwards from y when Y points up, and towards larger values when reverseY
    // is set.
    float bottom = reverseY ? y + cellHeight : y - cellHeight;
    // Besides the advance of a space, GetCharWidth sees to it that charWidths_ is filled; the loop
    // below indexes the table directly.
    const float spaceAdvance = static_cast<float>(GetCharWidth(' ') + spacingCorrection_ + hSpace_);

    // These switches are not set back here, so the caller saves the enable bits around the call,
    // as TextOut and DoRender do.
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    rci.GLStates->SetGLCurrentTexture(0, GL_TEXTURE_2D, static_cast<int>(handle_->Handle()));
    // Modulating multiplies the texture by the current colour, which is how the text takes on
    // color and its alpha.
    rci.GLStates->SetGLTextureEnvMode(0, GL_MODULATE);
    // Saves the current colour, which glColor4fv replaces; the matching pop follows glEnd.
    glPushAttrib(GL_CURRENT_BIT);
    glColor4fv(color.data());
    glBegin(GL_QUADS);
    for (size_t i = 0; i < length; ++i) {
        const auto code = static_cast<uint8_t>(text[i]);
        if (code == 13) {
            // Each line is aligned by its own width, so the start is worked out anew from the
            // character after the break.
            x = lineOffset(i + 1) + baseX;
            y += lineStep;
            bottom = reverseY ? y + cellHeight : y - cellHeight;
        } else if (code == 32) {
            x += spaceAdvance;
        } else if (code > 32) {
            const int32_t w = charWidths_[code];
            // A width of 0 or less hides the character entirely: no quad, no advance and no gap.
            if (w > 0) {
                TTexPoint topLeft, bottomRight;
                GetCharTexCoords(static_cast<char>(code), topLeft, bottomRight);
                const float right = x + static_cast<float>(w);
                // The corners run top left, bottom left, bottom right, top right, which is
                // counter-clockwise when Y points up.
                glTexCoord2f(topLeft.S, topLeft.T);
                glVertex4f(x, y, 0, 1);
                glTexCoord2f(topLeft.S, bottomRight.T);
                glVertex2f(x, bottom);
                glTexCoord2f(bottomRight.S, bottomRight.T);
                glVertex4f(right, bottom, 0, 1);
                glTexCoord2f(bottomRight.S, topLeft.T);
                glVertex2f(right, y);
                x = right + static_cast<float>(hSpace_);
            }
        }
    }
    glEnd();
    glPopAttrib();
    rci.GLStates->SetGLCurrentTexture(0, GL_TEXTURE_2D, 0);
    rci.GLStates->ResetGLCurrentTexture();
}

// Draws with Y pointing down, x and y being the top left corner of the text's first line.
void TGLCustomBitmapFont::TextOut(TRenderContextInfo& rci, float x, float y, const std::string& text,
                                  const TColorVector& color)
{
    const TVector position{x, y, 0, 1};
    glPushAttrib(GL_ENABLE_BIT);
    try {
        RenderString(rci, text, taLeftJustify, tlTop, color, &position, true);
    } catch (...) {
        // The attribute stack must be balanced on a failure too, or the enable bits would stay
        // pushed for whatever is drawn next.
        glPopAttrib();
        throw;
    }
    glPopAttrib();
}

// ---- TGLBitmapFont ----

void TGLBitmapFont::Publish(TPublisher& p)
{
    using F = TGLBitmapFont;
    p.Property("Glyphs", &F::Glyphs, &F::SetGlyphs);
    p.Property("GlyphsIntervalX", &F::GlyphsIntervalX, &F::SetGlyphsIntervalX).NoDefault();
    p.Property("GlyphsIntervalY", &F::GlyphsIntervalY, &F::SetGlyphsIntervalY).NoDefault();
    p.Property("Ranges", &F::Ranges, &F::SetRanges);
    p.Property("CharWidth", &F::CharWidth, &F::SetCharWidth).Default(16);
    p.Property("CharHeight", &F::CharHeight, &F::SetCharHeight).Default(16);
    p.Property("HSpace", &F::HSpace, &F::SetHSpace).Default(1);
    p.Property("VSpace", &F::VSpace, &F::SetVSpace).Default(1);
    p.Property("MagFilter", &F::MagFilter, &F::SetMagFilter).Default(maLinear);
    p.Property("MinFilter", &F::MinFilter, &F::SetMinFilter).Default(miLinear);
    p.Property("GlyphsAlpha", &F::GlyphsAlpha, &F::SetGlyphsAlpha).Default(tiaDefault);
}

void TGLBitmapFont::Assign(TPersistent* source)
{
    auto* font = dynamic_cast<TGLBitmapFont*>(source);
    if (font == nullptr) {
        TGLCustomBitmapFont::Assign(source);
        return;
    }
    // The fields go first, so that any notification caused by the picture below already finds the
    // new sizes. The closing Invalidate marks the texture for upload and tells the users once
    // everything has been copied.
    SetFieldsRaw(font->GlyphsIntervalX(), font->GlyphsIntervalY(), font->CharWidth(), font->CharHeight(),
                 font->HSpace(), font->VSpace(), font->MagFilter(), font->MinFilter(), font->GlyphsAlpha());
    Ranges()->Assign(font->Ranges());
    Glyphs()->Assign(font->Glyphs());
    Invalidate();
}

namespace {

constexpr int32_t cFontFileMagic = 555159;
constexpr int32_t cFontFileVersion = 2;
// Covers the last header field, which starts at offset 192 and takes 4 bytes.
constexpr int cFontHeaderSize = 196;
constexpr char cFontSignature[] = "Velmarax Bitmap Fonts File";

// A font file as read, applied to the font only once all of it has been read.
struct TFontFileContent {
    // In file order: the two glyph intervals, cell width and height, HSpace, VSpace, then the mag
    // filter, min filter and alpha mode as ordinals.
    int32_t values[9] = {};
    struct TRange {
        char start;
        char stop;
        int32_t startGlyphIdx;
    };
    std::vector<TRange> ranges;
    // Version 1 files hold the picture itself, later ones the compressed block.
    TBitmap picture;
    TBitmap32 block;
    // Tells which of picture and block was filled.
    bool isBlock = false;
};

// count is one more than the last valid ordinal. The test comes before the cast, so no value
// outside the enumeration gets through.
template <class E> E EnumValue(int32_t value, int32_t count)
{
    if (value < 0 || value >= count)
        throw EReadError("Invalid property value");
    return static_cast<E>(value);
}

} // namespace

// Writes the fixed header, nine integers, the range count, the ranges and finally the picture as a
// 32-bit block. LoadFromStream reads in the same order, so a change here needs its counterpart
// there. A null stream is ignored.
void TGLBitmapFont::SaveToStream(TStream* stream)
{
    if (stream == nullptr)
        return;
    {
        // The writer lives only in this block: its buffer must reach the stream before the
        // picture, which is written to the stream directly and would otherwise land ahead of the
        // header.
        TWriter writer(*stream, 4096);
        uint8_t header[cFontHeaderSize] = {};
        const auto signatureLength = static_cast<uint8_t>(sizeof(cFontSignature) - 1);
        // The signature is stored as a length byte followed by its characters, without the closing
        // zero.
        header[0] = signatureLength;
        std::memcpy(header + 1, cFontSignature, signatureLength);
        const int32_t magic = cFontFileMagic, version = cFontFileVersion, unused = -9999;
        std::memcpy(header + 72, &magic, 4);
        std::memcpy(header + 76, &version, 4);
        for (int offset : {184, 188, 192})
            std::memcpy(header + offset, &unused, 4);
        writer.Write(header, cFontHeaderSize);
        for (int32_t value : {GlyphsIntervalX(), GlyphsIntervalY(), CharWidth(), CharHeight(), HSpace(), VSpace(),
                              static_cast<int32_t>(MagFilter()), static_cast<int32_t>(MinFilter()),
                              static_cast<int32_t>(GlyphsAlpha())})
            writer.WriteInteger(value);
        writer.WriteInteger(Ranges()->Count());
        for (int i = 0; i < Ranges()->Count(); ++i) {
            const TBitmapFontRange* range = Ranges()->Items(i);
            writer.WriteChar(range->StartASCII());
            writer.WriteChar(range->StopASCII());
            writer.WriteInteger(range->StartGlyphIdx());
        }
        writer.FlushBuffer();
    }
    TBitmap32 picture;
    picture.Assign(Glyphs());
    SaveBitmap32ToStream(&picture, stream, true);
}

// Reads everything into a local structure before touching the font, so a file that is cut short or
// malformed raises an error and leaves the font as it was.
void TGLBitmapFont::LoadFromStream(TStream* stream)
{
    if (stream == nullptr)
        return;
    TFontFileContent content;
    int32_t version = 0;
    {
        TReader reader(*stream, 4096);
        uint8_t header[cFontHeaderSize];
        reader.Read(header, cFontHeaderSize);
        int32_t magic;
        std::memcpy(&magic, header + 72, 4);
        std::memcpy(&version, header + 76, 4);
        if (magic != cFontFileMagic)
            throw EFilerError("Not a bitmap font file");
        for (int32_t& value : content.values)
            value = reader.ReadInteger();
        // Called for the exception alone; the plain integers are cast further down, once the whole
        // file has been read.
        EnumValue<TGLMagFilter>(content.values[6], maLinear + 1);
        EnumValue<TGLMinFilter>(content.values[7], miLinearMipmapLinear + 1);
        EnumValue<TGLTextureImageAlpha>(content.values[8], tiaBottomRightPointColorTransparent + 1);
        const int32_t count = reader.ReadInteger();
        // The smallest range takes eight bytes: two characters of three and an integer of two.
        const int64_t left = stream->Size() - reader.Position();
        // Checked before memory is reserved, so a wrong count cannot ask for more than the stream
        // could hold: with 80 bytes left, at most 10 ranges pass.
        if (count < 0 || count > left / 8)
            throw EReadError("Invalid property value");
        content.ranges.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            TFontFileContent::TRange range;
            range.start = reader.ReadChar();
            range.stop = reader.ReadChar();
            range.startGlyphIdx = reader.ReadInteger();
            content.ranges.push_back(range);
        }
        // The reader has buffered ahead of what it used. Flushing sets the stream back to the end
        // of the ranges, where the picture begins.
        reader.FlushBuffer();
    }
    // Version 1 alone holds a plain bitmap; every other number is read as a block.
    if (version == 1) {
        LoadBitmapFromBmpStream(content.picture, *stream);
    } else {
        LoadBitmap32FromStream(&content.block, stream, true);
        content.isBlock = true;
    }

    // All of it is there: the font takes it.
    const int32_t* v = content.values;
    SetFieldsRaw(v[0], v[1], v[2], v[3], v[4], v[5], static_cast<TGLMagFilter>(v[6]), static_cast<TGLMinFilter>(v[7]),
                 static_cast<TGLTextureImageAlpha>(v[8]));
    Ranges()->Clear();
    for (const TFontFileContent::TRange& r : content.ranges) {
        TBitmapFontRange* range = Ranges()->Add();
        // Start before stop, as in Add, so a stored range whose stop lies below its start shrinks
        // to the stop character.
        range->SetStartASCII(r.start);
        range->SetStopASCII(r.stop);
        range->SetStartGlyphIdx(r.startGlyphIdx);
    }
    if (content.isBlock)
        AssignBitmap32ToBitmap(content.block, *Glyphs()->Bitmap());
    else
        Glyphs()->Assign(&content.picture);
    // The values went in without notice, so the tables, the texture and the users are brought up
    // to date here, after the picture is in place.
    Invalidate();
}

void TGLBitmapFont::LoadFromFile(const std::string& aFileName)
{
    if (aFileName.empty())
        return;
    std::unique_ptr<TStream> file(CreateFileStream(aFileName));
    TMemoryStream memory;
    // A count of 0 copies the whole file. The copy leaves the position at the end, hence the reset
    // to 0 before loading.
    memory.CopyFrom(*file, 0);
    memory.SetPosition(0);
    LoadFromStream(&memory);
}

void TGLBitmapFont::SaveToFile(const std::string& aFileName)
{
    if (aFileName.empty())
        return;
    // The font is written to memory first, so an error in SaveToStream comes before the file is
    // opened for writing.
    TMemoryStream memory;
    SaveToStream(&memory);
    SaveFileStream(aFileName, [&](TStream& stream) { stream.WriteBuffer(memory.Memory(), memory.Size()); });
}

// ---- Text objects ----

void SetTextObjectFont(TGLBaseSceneObject* object, TGLCustomBitmapFont*& field, TGLCustomBitmapFont* value)
{
    // Setting the same font again must stop here, as RegisterUser refuses a second registration.
    // Otherwise the object leaves the old font's user list and free notifications before it enters
    // the new font's; either font may be null.
    if (value == field)
        return;
    if (field != nullptr) {
        field->UnRegisterUser(object);
        field->RemoveFreeNotification(object);
    }
    field = value;
    if (value != nullptr) {
        value->RegisterUser(object);
        value->FreeNotification(object);
    }
}

TGLFlatText::TGLFlatText(TComponent* AOwner)
    : TGLImmaterialSceneObject(AOwner), modulateColor_(std::make_unique<TGLColor>(this, TColorVector{1, 1, 1, 1}))
{
    SetObjectStyle(ObjectStyle() + TGLObjectStyles{osDirectDraw, osNoVisibilityCulling});
}

TGLFlatText::~TGLFlatText()
{
    modulateColor_.reset();
    // Called directly because SetBitmapFont would also call StructureChanged on an object that is
    // being destroyed.
    SetTextObjectFont(this, bitmapFont_, nullptr);
}

void TGLFlatText::Publish(TPublisher& p)
{
    using O = TGLFlatText;
    p.Property("BitmapFont", &O::BitmapFont, &O::SetBitmapFont);
    p.Property("Text", &O::Text, &O::SetText);
    p.Property("Alignment", &O::Alignment, &O::SetAlignment);
    p.Property("Layout", &O::Layout, &O::SetLayout);
    p.Property("ModulateColor", &O::ModulateColor, &O::SetModulateColor);
    p.Property("Options", &O::Options, &O::SetOptions);
}

void TGLFlatText::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLFlatText*>(Source)) {
        // The setter moves this object's registration to the source's font; copying the pointer
        // alone would leave the font unaware of its new user.
        SetBitmapFont(source->BitmapFont());
        SetText(source->Text());
        SetAlignment(source->Alignment());
        SetLayout(source->Layout());
        SetModulateColor(source->ModulateColor());
        SetOptions(source->Options());
    }
    TGLImmaterialSceneObject::Assign(Source);
}

void TGLFlatText::Notification(TComponent* AComponent, TOperation Operation)
{
    // The font's destructor sends this to its users, and setting null takes the object off the
    // font's list. The null test keeps a missing component from matching an unset font.
    if (Operation == opRemove && AComponent != nullptr && AComponent == bitmapFont_)
        SetBitmapFont(nullptr);
    TGLImmaterialSceneObject::Notification(AComponent, Operation);
}

void TGLFlatText::SetBitmapFont(TGLCustomBitmapFont* value)
{
    if (value == bitmapFont_)
        return;
    SetTextObjectFont(this, bitmapFont_, value);
    StructureChanged();
}

void TGLFlatText::SetText(const std::string& value)
{
    text_ = value;
    StructureChanged();
}

void TGLFlatText::SetAlignment(TAlignment value)
{
    alignment_ = value;
    StructureChanged();
}

void TGLFlatText::SetLayout(TGLTextLayout value)
{
    layout_ = value;
    StructureChanged();
}

void TGLFlatText::SetModulateColor(TGLColor* value)
{
    modulateColor_->Assign(value);
}

void TGLFlatText::SetOptions(TGLFlatTextOptions value)
{
    if (value == options_)
        return;
    options_ = value;
    StructureChanged();
}

namespace {

// The enable bits pushed for the span of a draw, popped however it ends.
struct TEnableBitsScope {
    TEnableBitsScope() { glPushAttrib(GL_ENABLE_BIT); }
    ~TEnableBitsScope() { glPopAttrib(); }
    // A copy would pop the attribute stack a second time.
    TEnableBitsScope(const TEnableBitsScope&) = delete;
    TEnableBitsScope& operator=(const TEnableBitsScope&) = delete;
};

} // namespace

// Draws the text at the object's origin, then the children. Without a font or a text the children
// are still drawn.
void TGLFlatText::DoRender(TRenderContextInfo& rci, bool, bool)
{
    if (bitmapFont_ != nullptr && !text_.empty()) {
        if (rci.GLStates != nullptr)
            rci.GLStates->SetGLPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        // The scope ends with this block, so the children below are drawn with the enable bits as
        // they were before the text.
        TEnableBitsScope enables;
        if (modulateColor_->Color()[3] != 1) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        // Keeps the text visible from behind; the scope above restores culling afterwards.
        if (options_.Contains(ftoTwoSided))
            glDisable(GL_CULL_FACE);
        bitmapFont_->RenderString(rci, text_, alignment_, layout_, modulateColor_->Color());
    }
    if (Count() > 0)
        RenderChildren(0, Count() - 1, rci);
}

// ---- Unit start-up ----

void GLBitmapFontInitialization()
{
    // Registered so that the streaming system can find both classes by name when it loads stored
    // components.
    RegisterClasses({TGLBitmapFont::StaticClass(), TGLFlatText::StaticClass()});
}

void GLBitmapFontFinalization()
{
    UnRegisterClass(TGLFlatText::StaticClass());
    UnRegisterClass(TGLBitmapFont::StaticClass());
}

} // namespace vx
