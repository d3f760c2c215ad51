/*
 * Two buttons that show a picture beside a caption and share TButtonGlyph, which cuts one bitmap
 * into up to four side-by-side cells, one per button state. TSpeedButton paints itself: mouse and
 * click handlers change its flags, State() ranks them, and Paint() turns the state into a frame, a
 * cell and a text position. TBitBtn draws nothing here; it pushes changes of its picture to the
 * widget through the backend. Both hook the bitmap's OnChange, so editing the bitmap in place
 * refreshes the button too, and both unhook it on destruction.
 */
#include "forms/Buttons.h"

#include "forms/Forms.h"
#include "forms/FormsUnitSections.h"
#include "forms/PaintHelpers.h"
#include "forms/WidgetSet.h"

#include <algorithm>

namespace vx {

// ---- TButtonGlyph ----------------------------------------------------------------------------------------------

TButtonGlyph::TButtonGlyph() : glyph_(std::make_unique<TBitmap>()) {}

void TButtonGlyph::SetNumGlyphs(int32_t value)
{
    // At least 1, because ImageRect divides by this count; 0 becomes 1 and 9 becomes 4.
    numGlyphs_ = std::clamp(value, 1, 4);
}

// The state's numeric value is the cell's index, so the order of TButtonState fixes the order of
// pictures in the bitmap. A 64 pixel wide bitmap with 4 cells has cells of 16, and index 2 spans
// 32 to 48. A state without a picture of its own uses cell 0. An empty bitmap gives an empty
// rectangle, which Paint takes as no glyph.
TRect TButtonGlyph::ImageRect(TButtonState state) const
{
    if (glyph_->Empty())
        return TRect{};
    const int32_t width = glyph_->Width() / numGlyphs_;
    int32_t cell = static_cast<int32_t>(state);
    if (cell >= numGlyphs_)
        cell = 0;
    return TRect{cell * width, 0, (cell + 1) * width, glyph_->Height()};
}

namespace {

// The part of a glyph as a bitmap of its own.
void CopyPart(const TBitmap& source, const TRect& part, TBitmap& target)
{
    target.SetPixelFormat(pf32bit);
    target.SetSize(part.Right - part.Left, part.Bottom - part.Top);
    // Source coordinates stay those of the whole bitmap while the target starts at 0, so a cell at
    // 32 to 48 lands at 0 to 16.
    for (int32_t y = part.Top; y < part.Bottom; ++y)
        for (int32_t x = part.Left; x < part.Right; ++x)
            target.SetPixelBGRA(x - part.Left, y - part.Top, source.GetPixelBGRA(x, y));
}

// Where a glyph of size image and a caption of size text go in a button of size button: the glyph's top left and
// the caption's box.
void PlaceGlyphAndText(TSize button, TSize image, TSize text, TButtonLayout layout, int32_t margin, int32_t spacing,
                       TPoint& imageAt, TRect& textBox)
{
    const bool horizontal = layout == blGlyphLeft || layout == blGlyphRight;
    // Spacing only separates two things; kept with one of them missing, it would push the other
    // off centre.
    if (image.cx == 0 || text.cx == 0)
        spacing = 0;
    // In 64 bits: margins, spacings and sizes read from a form file may lie near the ends of the coordinates. The
    // places stop well inside them, far off any button, so that the painter's offsets add to them safely.
    const auto place = [](int64_t at) { return static_cast<int32_t>(std::clamp<int64_t>(at, -(1 << 30), 1 << 30)); };
    // Layout is worked out along one axis only, the one on which glyph and caption follow each
    // other. Button 100, glyph 16, caption 40, spacing 4 and margin -1 give a start of (100 - 16 -
    // 4 - 40) / 2 = 20.
    const int64_t along = horizontal ? button.cx : button.cy;
    const int64_t imageAlong = horizontal ? image.cx : image.cy;
    const int64_t textAlong = horizontal ? text.cx : text.cy;
    // Margin -1 centres glyph and caption together.
    const int64_t start = margin < 0 ? (along - imageAlong - spacing - textAlong) / 2 : margin;
    const bool imageFirst = layout == blGlyphLeft || layout == blGlyphTop;
    // For a glyph on the right or bottom the start counts from the far edge. With the numbers
    // above, glyph first puts the glyph at 20 and the caption at 40 to 80; glyph last puts the
    // glyph at 64 and the caption at 20 to 60.
    const int64_t imageStart = imageFirst ? start : along - start - imageAlong;
    const int64_t textStart =
        imageFirst ? start + imageAlong + spacing : along - start - imageAlong - spacing - textAlong;
    // Across the other axis the glyph is centred here, but the caption's box spans the whole
    // button and leaves the centring to the text drawing.
    if (horizontal) {
        imageAt = TPoint{place(imageStart), place((int64_t{button.cy} - image.cy) / 2)};
        textBox = TRect{place(textStart), 0, place(textStart + textAlong), place(button.cy)};
    } else {
        imageAt = TPoint{place((int64_t{button.cx} - image.cx) / 2), place(imageStart)};
        textBox = TRect{0, place(textStart), place(button.cx), place(textStart + textAlong)};
    }
}

} // namespace

// ---- TSpeedButton ----------------------------------------------------------------------------------------------

void TSpeedButtonActionLink::SetChecked(bool value)
{
    // The cast relies on TSpeedButton::SetAction creating this link with the button as its client.
    // SetDown's rules still apply, so a checked action does not hold down a button outside a
    // group.
    static_cast<TSpeedButton*>(Control())->SetDown(value);
}

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner), font_(std::make_unique<TFont>())
{
    glyph_.Glyph()->OnChange = MakeMethod<&TSpeedButton::GlyphChanged>(this);
    font_->OnChange = MakeMethod<&TSpeedButton::GlyphChanged>(this);
    SetBounds(Left(), Top(), 23, 22);
}

TSpeedButton::~TSpeedButton()
{
    // The handlers go before the members do, so no change raised during their destruction calls
    // into a button already being torn down.
    glyph_.Glyph()->OnChange = TNotifyEvent();
    font_->OnChange = TNotifyEvent();
}

void TSpeedButton::Publish(TPublisher& p)
{
    p.Property("Action", &TSpeedButton::Action, &TSpeedButton::SetAction);
    p.Property("AllowAllUp", &TSpeedButton::AllowAllUp, &TSpeedButton::SetAllowAllUp).Default(0);
    p.Property("GroupIndex", &TSpeedButton::GroupIndex, &TSpeedButton::SetGroupIndex).Default(0);
    p.Property("Down", &TSpeedButton::Down, &TSpeedButton::SetDown).Default(0);
    p.Property("Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat).Default(0);
    p.Property("Font", &TSpeedButton::Font, &TSpeedButton::SetFont);
    p.Property("Glyph", &TSpeedButton::Glyph, &TSpeedButton::SetGlyph);
    p.Property("Layout", &TSpeedButton::Layout, &TSpeedButton::SetLayout).Default(blGlyphLeft);
    p.Property("Margin", &TSpeedButton::Margin, &TSpeedButton::SetMargin).Default(-1);
    p.Property("NumGlyphs", &TSpeedButton::NumGlyphs, &TSpeedButton::SetNumGlyphs).Default(1);
    p.Property("Spacing", &TSpeedButton::Spacing, &TSpeedButton::SetSpacing).Default(4);
}

// Keeps at most one button down per group among the siblings of one parent when a button goes
// down. While loading, the group and AllowAllUp checks are skipped, so a stored Down is taken
// whatever else has been read so far.
void TSpeedButton::SetDown(bool value)
{
    // Only a button of a group stays down.
    if (groupIndex_ == 0 && !ComponentState().Contains(csLoading))
        value = false;
    if (value == down_)
        return;
    // Without AllowAllUp a down button cannot be released directly; it comes up when another
    // button of its group goes down.
    if (!value && !allowAllUp_ && !ComponentState().Contains(csLoading))
        return;
    down_ = value;
    if (down_ && Parent() != nullptr) {
        TWinControl* parent = Parent();
        for (int i = 0; i < parent->ControlCount(); ++i) {
            auto* other = dynamic_cast<TSpeedButton*>(parent->Controls(i));
            if (other != nullptr && other != this && other->groupIndex_ == groupIndex_ && other->down_) {
                // Written straight to the field, because the sibling's own SetDown(false) would
                // refuse when it lacks AllowAllUp.
                other->down_ = false;
                other->Invalidate();
            }
        }
    }
    Invalidate();
}

void TSpeedButton::SetGroupIndex(int32_t value)
{
    groupIndex_ = value;
    // Leaving the group releases the button, again through the field, since SetDown(false) could
    // refuse.
    if (value == 0 && down_ && !ComponentState().Contains(csLoading)) {
        down_ = false;
        Invalidate();
    }
}

void TSpeedButton::SetFlat(bool value)
{
    if (value == flat_)
        return;
    flat_ = value;
    Invalidate();
}

void TSpeedButton::SetNumGlyphs(int32_t value)
{
    glyph_.SetNumGlyphs(value);
    Invalidate();
}

void TSpeedButton::SetLayout(TButtonLayout value)
{
    if (value == layout_)
        return;
    layout_ = value;
    Invalidate();
}

void TSpeedButton::SetMargin(int32_t value)
{
    // Every negative margin becomes -1, the value that centres glyph and caption.
    margin_ = std::max(-1, value);
    Invalidate();
}

void TSpeedButton::SetSpacing(int32_t value)
{
    spacing_ = value;
    Invalidate();
}

void TSpeedButton::SetAction(TBasicAction* value)
{
    // The link is created on the first action and reused for later ones; a null value drops it.
    // Setting an action also replaces OnClick with the action's handler.
    action_.Set(
        this, [](TControl* c) { return new TSpeedButtonActionLink(c); }, value);
}

// Disabled wins over pressed, and pressed over down, so a held button looks the same whether or
// not it was already down.
TButtonState TSpeedButton::State() const
{
    if (!Enabled())
        return bsDisabled;
    if (pressed_)
        return bsDown;
    return down_ ? bsExclusive : bsUp;
}

void TSpeedButton::Click()
{
    if (!Enabled())
        return;
    // The down state changes before any handler runs, so a handler reads the new value. A down
    // button without AllowAllUp stays down, yet its click still runs.
    if (groupIndex_ != 0) {
        if (!down_)
            SetDown(true);
        else if (allowAllUp_)
            SetDown(false);
    }
    // The inherited click takes over when there is no action, when OnClick is not the action's own
    // handler, or when the action reports that it did nothing.
    if (!action_.Click(this))
        TGraphicControl::Click();
}

void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (button == mbLeft && Enabled()) {
        // Only the look changes here; Down is left to Click.
        pressed_ = true;
        Invalidate();
    }
    TGraphicControl::MouseDown(button, shift, x, y);
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    // Enabled is not asked, so a button disabled while held still loses its pressed state on
    // release.
    if (button == mbLeft && pressed_) {
        pressed_ = false;
        Invalidate();
    }
    TGraphicControl::MouseUp(button, shift, x, y);
}

void TSpeedButton::TextChanged()
{
    TGraphicControl::TextChanged();
    Invalidate();
}

void TSpeedButton::Notification(TComponent* component, TOperation operation)
{
    TGraphicControl::Notification(component, operation);
    // SetAction asked the action for a free notification; this is where it arrives. Forget ignores
    // components other than the linked action.
    if (operation == opRemove)
        action_.Forget(this, component);
}

void TSpeedButton::GlyphChanged(TObject*)
{
    Invalidate();
}

void TSpeedButton::Paint()
{
    TControlPaint paint(Canvas());
    TPaintSurface* surface = paint.Surface();
    if (surface == nullptr)
        return;
    TRect rect{0, 0, Width(), Height()};
    const TButtonState state = State();
    surface->FillRect(rect, clBtnFace);
    // Swapping the two colours turns the raised frame into a sunken one. A flat button therefore
    // has a frame only while pressed or down.
    if (state == bsDown || state == bsExclusive)
        DrawFrame3D(*surface, rect, clBtnShadow, clBtnHighlight);
    else if (!flat_)
        DrawFrame3D(*surface, rect, clBtnHighlight, clBtnShadow);
    const TRect part = glyph_.ImageRect(state);
    const TSize image{part.Right - part.Left, part.Bottom - part.Top};
    const std::string caption = StripHotkey(Caption());
    TSize text{0, 0};
    // If the widget set cannot measure, the size is estimated at 7 pixels per byte and 13 high:
    // "OK" becomes 14 by 13.
    if (!caption.empty() && !WidgetSet().MeasureText(*font_, caption, 0, text))
        text = TSize{static_cast<int32_t>(caption.size()) * 7, 13};
    TPoint imageAt;
    TRect textBox;
    PlaceGlyphAndText(TSize{Width(), Height()}, image, text, layout_, margin_, spacing_, imageAt, textBox);
    // A pressed button's content moves down and right by a pixel.
    const int32_t shift = state == bsDown || state == bsExclusive ? 1 : 0;
    if (image.cx > 0) {
        TBitmap cell;
        CopyPart(*glyph_.Glyph(), part, cell);
        surface->DrawBitmap(
            TRect{imageAt.X + shift, imageAt.Y + shift, imageAt.X + shift + image.cx, imageAt.Y + shift + image.cy},
            cell, false);
    }
    if (!caption.empty()) {
        // Graying a copy leaves the button's font alone; changing the font itself would fire its
        // OnChange and invalidate the button during its own painting.
        TFont font;
        font.Assign(font_.get());
        if (state == bsDisabled)
            font.SetColor(clGrayText);
        surface->DrawText(
            TRect{textBox.Left + shift, textBox.Top + shift, textBox.Right + shift, textBox.Bottom + shift}, caption,
            font, tfHCenter | tfVCenter);
    }
}

// ---- TBitBtn ---------------------------------------------------------------------------------------------------

namespace {

struct TKindInfo {
    const char* Caption;
    TModalResult Result;
    bool Default;
    bool Cancel;
};

// Rows are found by the numeric value of the kind, so their order must match TBitBtnKind, and a
// new kind needs a row at its place. There is no range check here; SetKind rejects values outside
// the enum first.
const TKindInfo& KindInfo(TBitBtnKind kind)
{
    static const TKindInfo table[] = {
        {"", mrNone, false, false},          {"OK", mrOk, true, false},       {"Cancel", mrCancel, false, true},
        {"&Help", mrNone, false, false},     {"&Yes", mrYes, true, false},    {"&No", mrNo, false, true},
        {"&Close", mrNone, false, false},    {"Abort", mrAbort, false, true}, {"&Retry", mrRetry, false, false},
        {"&Ignore", mrIgnore, false, false}, {"&All", mrAll, true, false},
    };
    return table[static_cast<size_t>(kind)];
}

} // namespace

TBitBtn::TBitBtn(TComponent* owner) : TButton(owner)
{
    glyph_.Glyph()->OnChange = MakeMethod<&TBitBtn::GlyphChanged>(this);
}

TBitBtn::~TBitBtn()
{
    glyph_.Glyph()->OnChange = TNotifyEvent();
}

void TBitBtn::Publish(TPublisher& p)
{
    p.Property("Glyph", &TBitBtn::Glyph, &TBitBtn::SetGlyph);
    p.Property("Kind", &TBitBtn::Kind, &TBitBtn::SetKind).Default(bkCustom);
    p.Property("Layout", &TBitBtn::Layout, &TBitBtn::SetLayout).Default(blGlyphLeft);
    p.Property("Margin", &TBitBtn::Margin, &TBitBtn::SetMargin).Default(-1);
    p.Property("NumGlyphs", &TBitBtn::NumGlyphs, &TBitBtn::SetNumGlyphs).Default(1);
    p.Property("Spacing", &TBitBtn::Spacing, &TBitBtn::SetSpacing).Default(4);
}

void TBitBtn::SetKind(TBitBtnKind value)
{
    // Setting the same kind again changes nothing, so a caption edited since then survives.
    if (value < bkCustom || value > bkAll || value == kind_)
        return;
    kind_ = value;
    // A stream holds the caption and results it was given.
    if (value == bkCustom || ComponentState().Contains(csLoading))
        return;
    // Choosing a kind overwrites all four properties, including those set by hand before.
    const TKindInfo& info = KindInfo(value);
    SetCaption(info.Caption);
    SetModalResult(info.Result);
    SetDefault(info.Default);
    SetCancel(info.Cancel);
}

void TBitBtn::SetNumGlyphs(int32_t value)
{
    glyph_.SetNumGlyphs(value);
    UpdateWidget();
}

void TBitBtn::SetLayout(TButtonLayout value)
{
    if (value == layout_)
        return;
    layout_ = value;
    UpdateWidget();
}

void TBitBtn::SetSpacing(int32_t value)
{
    spacing_ = value;
    UpdateWidget();
}

TRect TBitBtn::ImageRect() const
{
    // Only the normal and disabled cells are chosen here; pressed and down play no part.
    return glyph_.ImageRect(Enabled() ? bsUp : bsDisabled);
}

void TBitBtn::Click()
{
    if (!Enabled())
        return;
    // A close button closes its form instead of clicking.
    if (kind_ == bkClose)
        if (TCustomForm* form = GetParentForm(this)) {
            form->Close();
            return;
        }
    TButton::Click();
}

void TBitBtn::GlyphChanged(TObject*)
{
    UpdateWidget();
}

void TBitBtn::UpdateWidget()
{
    // Before the widget exists there is nothing to refresh; the new value just stays in its field.
    // Layout, spacing and cell count are all reported as a glyph change.
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), bpGlyph);
}

// ---- Unit sections ---------------------------------------------------------------------------------------------

void ButtonsInitialization()
{
    RegisterClass(TSpeedButton::StaticClass());
    RegisterClass(TBitBtn::StaticClass());
}

void ButtonsFinalization()
{
    UnRegisterClass(TBitBtn::StaticClass());
    UnRegisterClass(TSpeedButton::StaticClass());
}

} // namespace vx
