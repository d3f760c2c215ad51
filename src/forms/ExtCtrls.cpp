/*
 * Implements visual controls: a bevelled panel, an image, a box painted by its handler, a
 * splitter, a decorative bevel and a group of radio buttons. Setters that affect the look store a
 * value and ask for a repaint, and Paint later reads the stored fields and draws on a surface that
 * may be null. The panel's font, the image's picture and the radio group's item list report
 * changes through handlers hooked up in the constructors. The splitter carries its drag state from
 * MouseDown to MouseUp, while the radio group keeps its buttons in step with its items and uses
 * updating_ to ignore clicks it causes itself. Two functions at the end register and unregister
 * the concrete classes.
 */
#include "forms/ExtCtrls.h"

#include "forms/FormsUnitSections.h"
#include "forms/PaintHelpers.h"

#include <algorithm>

namespace vx {

namespace {

// Bevels of one cut, width pixels wide; rect shrinks by them.
void DrawBevel(TPaintSurface& surface, TRect& rect, TBevelCut cut, int32_t width)
{
    // No cut means no space either: rect stays as it is, whatever the width.
    if (cut == bvNone)
        return;
    // One ring per pixel of width, from the outside in. With width 2, a rect of 0,0,185,41 ends as
    // 2,2,183,39. A cut that is neither raised nor lowered takes up the same space but draws
    // nothing.
    for (int32_t i = 0; i < width; ++i) {
        if (cut == bvRaised)
            DrawFrame3D(surface, rect, clBtnHighlight, clBtnShadow);
        else if (cut == bvLowered)
            DrawFrame3D(surface, rect, clBtnShadow, clBtnHighlight);
        else
            rect = TRect{rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1};
    }
}

} // namespace

// ---- TCustomPanel ----------------------------------------------------------------------------------------------

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner), font_(std::make_unique<TFont>())
{
    // A change inside the font object does not pass through a setter of the panel, so this handler
    // is what brings the repaint.
    font_->OnChange = MakeMethod<&TCustomPanel::FontChanged>(this);
    SetColor(clBtnFace);
    SetBounds(Left(), Top(), 185, 41);
}

TCustomPanel::~TCustomPanel() = default;

void TPanel::Publish(TPublisher& p)
{
    // Made on a button face: stored only when another colour is chosen.
    p.Property("Color", &TControl::Color, &TControl::SetColor).Type("TColor").Default(clBtnFace);
    // A value equal to its default is not stored, so these defaults have to agree with what a
    // newly made panel holds. Otherwise a value left out on saving would come back different.
    p.Property("Alignment", &TPanel::Alignment, &TPanel::SetAlignment).Default(taCenter);
    p.Property("BevelInner", &TPanel::BevelInner, &TPanel::SetBevelInner).Default(bvNone);
    p.Property("BevelOuter", &TPanel::BevelOuter, &TPanel::SetBevelOuter).Default(bvRaised);
    p.Property("BevelWidth", &TPanel::BevelWidth, &TPanel::SetBevelWidth).Default(1);
    p.Property("BorderWidth", &TPanel::BorderWidth, &TPanel::SetBorderWidth).Default(0);
    p.Property("Font", &TPanel::Font, &TPanel::SetFont);
}

void TCustomPanel::SetAlignment(TAlignment value)
{
    alignment_ = value;
    Invalidate();
}

void TCustomPanel::SetBevelInner(TPanelBevel value)
{
    bevelInner_ = value;
    Invalidate();
}

void TCustomPanel::SetBevelOuter(TPanelBevel value)
{
    bevelOuter_ = value;
    Invalidate();
}

void TCustomPanel::SetBevelWidth(int32_t value)
{
    // Zero and negative widths become 1. To have no bevel, set the cut to bvNone instead.
    bevelWidth_ = std::max(1, value);
    Invalidate();
}

void TCustomPanel::SetBorderWidth(int32_t value)
{
    // A negative border would make Paint grow the rectangle outwards over the outer bevel, so it
    // is held at 0.
    borderWidth_ = std::max(0, value);
    Invalidate();
}

void TCustomPanel::FontChanged(TObject*)
{
    Invalidate();
}

void TCustomPanel::TextChanged()
{
    TCustomControl::TextChanged();
    Invalidate();
}

// Works inwards, each step using the rectangle the last one left: background, outer bevel, border,
// inner bevel, caption. A panel of 185 by 41 with a raised outer bevel of 1, no border and no
// inner bevel has 1,1,184,40 left for the text. Changing the order changes the layout.
void TCustomPanel::Paint()
{
    TControlPaint paint(Canvas());
    TPaintSurface* surface = paint.Surface();
    if (surface == nullptr)
        return;
    TRect rect{0, 0, Width(), Height()};
    surface->FillRect(rect, Color());
    DrawBevel(*surface, rect, bevelOuter_, bevelWidth_);
    rect =
        TRect{rect.Left + borderWidth_, rect.Top + borderWidth_, rect.Right - borderWidth_, rect.Bottom - borderWidth_};
    DrawBevel(*surface, rect, bevelInner_, bevelWidth_);
    surface->DrawText(rect, Caption(), *font_, tfVCenter | TextFlagsOf(alignment_));
}

// ---- TImage ----------------------------------------------------------------------------------------------------

TImage::TImage(TComponent* owner) : TGraphicControl(owner), picture_(std::make_unique<TPicture>())
{
    picture_->OnChange = MakeMethod<&TImage::PictureChanged>(this);
    SetBounds(Left(), Top(), 105, 105);
}

TImage::~TImage()
{
    // picture_ is destroyed only after this body has run. Clearing the handler first keeps a late
    // change notice from reaching an image that is already being torn down.
    picture_->OnChange = TNotifyEvent();
}

void TImage::Publish(TPublisher& p)
{
    p.Property("AutoSize", &TImage::AutoSize, &TImage::SetAutoSize).Default(0);
    p.Property("Center", &TImage::Center, &TImage::SetCenter).Default(0);
    p.Property("Picture", &TImage::Picture, &TImage::SetPicture);
    p.Property("Proportional", &TImage::Proportional, &TImage::SetProportional).Default(0);
    p.Property("Stretch", &TImage::Stretch, &TImage::SetStretch).Default(0);
    p.Property("Transparent", &TImage::Transparent, &TImage::SetTransparent).Default(0);
}

void TImage::SetStretch(bool value)
{
    stretch_ = value;
    Invalidate();
}

void TImage::SetCenter(bool value)
{
    center_ = value;
    Invalidate();
}

void TImage::SetProportional(bool value)
{
    proportional_ = value;
    Invalidate();
}

void TImage::SetTransparent(bool value)
{
    transparent_ = value;
    Invalidate();
}

void TImage::SetAutoSize(bool value)
{
    autoSize_ = value;
    // Takes the same path as a new picture, so switching AutoSize on resizes the control at once.
    // Switching it off keeps the current size and only repaints.
    PictureChanged(nullptr);
}

// Called both by the picture and by SetAutoSize, which passes nullptr, so the sender must not be
// used here.
void TImage::PictureChanged(TObject*)
{
    // A picture without width or height leaves the bounds alone; otherwise clearing the picture
    // would shrink the control to nothing.
    if (autoSize_ && picture_->Width() > 0 && picture_->Height() > 0)
        SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
    Invalidate();
}

// Works out where the picture goes, in the control's own coordinates: first the size, then the
// position. The result may reach beyond the control when the picture is larger and is not scaled.
TRect TImage::DestRect() const
{
    const int32_t pw = picture_->Width();
    const int32_t ph = picture_->Height();
    const int32_t cw = Width();
    const int32_t ch = Height();
    int32_t w = pw;
    int32_t h = ph;
    // Stretch scales both up and down, while Proportional alone only scales down a picture that is
    // too large. A 50 by 50 picture in a 100 by 100 control therefore stays at 50 by 50 with
    // Proportional, and fills the control once Stretch is added.
    if (stretch_ || (proportional_ && (pw > cw || ph > ch))) {
        // Both sizes are divisors below, so a picture with a zero side must not enter this branch.
        if (proportional_ && pw > 0 && ph > 0) {
            // The largest size of the picture's proportions that fits.
            if (int64_t{cw} * ph <= int64_t{ch} * pw) {
                // The width is the limit here. For a 200 by 100 picture in a 100 by 100 control,
                // 100 * 100 <= 100 * 200 holds, giving w = 100 and h = 100 * 100 / 200 = 50. The
                // products are formed in 64 bits because two 32-bit sizes can overflow when
                // multiplied.
                w = cw;
                h = static_cast<int32_t>(int64_t{ph} * cw / pw);
            } else {
                // The height is the limit here: a 100 by 200 picture in the same control gets h =
                // 100 and w = 50.
                h = ch;
                w = static_cast<int32_t>(int64_t{pw} * ch / ph);
            }
        } else {
            w = cw;
            h = ch;
        }
    }
    int32_t x = 0;
    int32_t y = 0;
    if (center_) {
        // Negative when the picture is wider than the control: 200 in 100 gives -50, so equal
        // parts are cut off left and right.
        x = (cw - w) / 2;
        y = (ch - h) / 2;
    }
    return TRect{x, y, x + w, y + h};
}

void TImage::Paint()
{
    TControlPaint paint(Canvas());
    TPaintSurface* surface = paint.Surface();
    TGraphic* graphic = picture_->Graphic();
    if (surface == nullptr || graphic == nullptr || graphic->Empty())
        return;
    // Other graphics are drawn into a 32-bit bitmap first.
    TBitmap converted;
    // A graphic that already is a bitmap is used directly, without a copy.
    const TBitmap* bitmap = dynamic_cast<TBitmap*>(graphic);
    if (bitmap == nullptr) {
        converted.SetPixelFormat(pf32bit);
        converted.SetSize(graphic->Width(), graphic->Height());
        graphic->Draw(*converted.Canvas(), TRect{0, 0, graphic->Width(), graphic->Height()});
        // converted is declared outside this block so that the pointer is still valid when
        // DrawBitmap uses it.
        bitmap = &converted;
    }
    surface->DrawBitmap(DestRect(), *bitmap, !transparent_);
}

// ---- TPaintBox -------------------------------------------------------------------------------------------------

TPaintBox::TPaintBox(TComponent* owner) : TGraphicControl(owner)
{
    SetBounds(Left(), Top(), 105, 105);
}

void TPaintBox::Publish(TPublisher& p)
{
    p.Property("OnPaint", &TPaintBox::OnPaint);
}

void TPaintBox::Paint()
{
    // The control draws nothing of its own; its whole look comes from the handler.
    OnPaint(this);
}

// ---- TSplitter -------------------------------------------------------------------------------------------------

TSplitter::TSplitter(TComponent* owner) : TGraphicControl(owner)
{
    SetBounds(Left(), Top(), 3, 100);
    SetAlign(alLeft);
    SetCursor(crHSplit);
    SetColor(clBtnFace);
}

void TSplitter::Publish(TPublisher& p)
{
    // Made on a button face: stored only when another colour is chosen.
    p.Property("Color", &TControl::Color, &TControl::SetColor).Type("TColor").Default(clBtnFace);
    p.Property("AutoSnap", &TSplitter::AutoSnap, &TSplitter::SetAutoSnap).Default(1);
    p.Property("Beveled", &TSplitter::Beveled, &TSplitter::SetBeveled).Default(0);
    p.Property("MinSize", &TSplitter::MinSize, &TSplitter::SetMinSize).Default(30);
    p.Property("ResizeStyle", &TSplitter::ResizeStyle, &TSplitter::SetResizeStyle).Default(rsPattern);
    p.Property("OnCanResize", &TSplitter::OnCanResize);
    p.Property("OnMoved", &TSplitter::OnMoved);
    p.Property("OnPaint", &TSplitter::OnPaint);
}

void TSplitter::SetBeveled(bool value)
{
    beveled_ = value;
    Invalidate();
}

// Finds the neighbour to resize by testing a single point just outside the splitter's top left
// corner, or just past its right or bottom edge. Returns nullptr without a parent, with an
// alignment to no side, or when no control matches; MouseDown then starts no drag.
TControl* TSplitter::ResizeControl() const
{
    TWinControl* parent = Parent();
    if (parent == nullptr)
        return nullptr;
    // The control the splitter touches on the side its alignment points away from.
    TPoint p;
    switch (Align()) {
    case alLeft:
        p = TPoint{Left() - 1, Top()};
        break;
    case alRight:
        // Right edges are exclusive, so Left + Width is already the first pixel beyond the
        // splitter.
        p = TPoint{Left() + Width(), Top()};
        break;
    case alTop:
        p = TPoint{Left(), Top() - 1};
        break;
    case alBottom:
        p = TPoint{Left(), Top() + Height()};
        break;
    default:
        return nullptr;
    }
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        // Only a visible control aligned to the same side can be the neighbour, which also leaves
        // out a client-aligned control on the other side.
        if (c == this || !c->Visible() || c->Align() != Align())
            continue;
        TRect r = c->BoundsRect();
        // A control closed to 0 reaches one pixel towards the splitter, so that it can be opened again.
        const bool leading = Align() == alLeft || Align() == alTop;
        // An empty range contains no point. With a left-aligned control closed at 0 and the
        // splitter beside it at 0, the point tested is -1; moving r.Left to -1 makes the range -1
        // to 0 contain it. r is a copy, so the control itself does not move.
        if (r.Right == r.Left)
            (leading ? r.Left : r.Right) += leading ? -1 : 1;
        if (r.Bottom == r.Top)
            (leading ? r.Top : r.Bottom) += leading ? -1 : 1;
        if (p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom)
            return c;
    }
    return nullptr;
}

// Turns a mouse position into a wanted size, with no limits applied; ApplySize does that. Controls
// on the right or bottom grow as the mouse moves back, so the distance is subtracted. From a start
// size of 100, a move of 20 to the right gives 120 for alLeft and 80 for alRight.
int32_t TSplitter::SizeAt(int32_t x, int32_t y) const
{
    const int32_t dx = x - downAt_.X;
    const int32_t dy = y - downAt_.Y;
    switch (Align()) {
    case alLeft:
        return startSize_ + dx;
    case alRight:
        return startSize_ - dx;
    case alTop:
        return startSize_ + dy;
    default:
        return startSize_ - dy;
    }
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    TGraphicControl::MouseDown(button, shift, x, y);
    if (button != mbLeft)
        return;
    // dragControl_ doubles as the sign that a drag is under way: MouseMove and MouseUp do nothing
    // of their own while it is null.
    dragControl_ = ResizeControl();
    if (dragControl_ == nullptr)
        return;
    const bool horizontal = Align() == alLeft || Align() == alRight;
    downAt_ = TPoint{x, y};
    startSize_ = horizontal ? dragControl_->Width() : dragControl_->Height();
    newSize_ = startSize_;
    // What the others aligned across the same way leave, less MinSize for the client area.
    TWinControl* parent = Parent();
    // With a client width of 400, MinSize 30, a dragged control of 100 and a splitter of 3, this
    // becomes 400 - 30 - 100 - 3 = 267, and 367 once the dragged control's own size is added back.
    // Then 367 + 3 + 30 fill the 400 exactly.
    maxSize_ = (horizontal ? parent->ClientWidth() : parent->ClientHeight()) - minSize_;
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        // Hidden controls take no room, so they do not reduce the limit.
        if (!c->Visible())
            continue;
        if (horizontal && (c->Align() == alLeft || c->Align() == alRight))
            maxSize_ -= c->Width();
        else if (!horizontal && (c->Align() == alTop || c->Align() == alBottom))
            maxSize_ -= c->Height();
    }
    // The loop also subtracted the dragged control, whose present size is available to it, so that
    // is given back.
    maxSize_ += startSize_;
}

void TSplitter::MouseMove(TShiftState shift, int32_t x, int32_t y)
{
    TGraphicControl::MouseMove(shift, x, y);
    if (dragControl_ == nullptr)
        return;
    newSize_ = SizeAt(x, y);
    // Only rsUpdate resizes during the drag. The other styles wait for MouseUp.
    if (resizeStyle_ == rsUpdate)
        ApplySize(newSize_);
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (dragControl_ != nullptr && button == mbLeft) {
        newSize_ = SizeAt(x, y);
        ApplySize(newSize_);
        // Ends the drag before the inherited handling runs, so code called from there already
        // finds it finished.
        dragControl_ = nullptr;
    }
    TGraphicControl::MouseUp(button, shift, x, y);
}

// Limits the size, asks the handler, then resizes. The lower limit is checked after the upper one,
// so it wins when there is too little room for both.
void TSplitter::ApplySize(int32_t size)
{
    if (size > maxSize_)
        size = maxSize_;
    // With MinSize 30, a size of 20 closes the control completely when AutoSnap is on and becomes
    // 30 when it is off.
    if (size < minSize_)
        size = autoSnap_ ? 0 : minSize_;
    size = std::max(0, size);
    bool accept = true;
    OnCanResize(this, size, accept);
    // The handler may refuse through accept. It also runs foreign code in between, which could end
    // the drag, so dragControl_ is tested again before it is used.
    if (!accept || dragControl_ == nullptr)
        return;
    const bool horizontal = Align() == alLeft || Align() == alRight;
    // An unchanged size ends here, so OnMoved does not fire for it.
    if ((horizontal ? dragControl_->Width() : dragControl_->Height()) == size)
        return;
    if (horizontal)
        dragControl_->SetWidth(size);
    else
        dragControl_->SetHeight(size);
    OnMoved(this);
}

void TSplitter::Paint()
{
    {
        // paint lives only in this inner block, so the control's own drawing is finished before
        // OnPaint runs and the handler draws on top of it. The handler is called even when there
        // was no surface.
        TControlPaint paint(Canvas());
        if (TPaintSurface* surface = paint.Surface()) {
            TRect rect{0, 0, Width(), Height()};
            surface->FillRect(rect, Color());
            if (beveled_)
                DrawFrame3D(*surface, rect, clBtnHighlight, clBtnShadow);
        }
    }
    OnPaint(this);
}

// ---- Unit sections ---------------------------------------------------------------------------------------------

// ---- TBevel ----------------------------------------------------------------------------------------------------

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner)
{
    SetBounds(Left(), Top(), 50, 50);
}

void TBevel::Publish(TPublisher& p)
{
    p.Property("Shape", &TBevel::Shape, &TBevel::SetShape).Default(bsBox);
    p.Property("Style", &TBevel::Style, &TBevel::SetStyle).Default(bsLowered);
}

void TBevel::SetShape(TBevelShape value)
{
    if (value == shape_)
        return;
    shape_ = value;
    Invalidate();
}

void TBevel::SetStyle(TBevelStyle value)
{
    if (value == style_)
        return;
    style_ = value;
    Invalidate();
}

void TBevel::Paint()
{
    TControlPaint paint(Canvas());
    TPaintSurface* surface = paint.Surface();
    if (surface == nullptr)
        return;
    // first goes to the upper or left line and second to the lower or right one. Swapping them is
    // all that turns a lowered bevel into a raised one.
    const TColor first = style_ == bsLowered ? clBtnShadow : clBtnHighlight;
    const TColor second = style_ == bsLowered ? clBtnHighlight : clBtnShadow;
    const int32_t w = Width(), h = Height();
    switch (shape_) {
    case bsBox: {
        TRect rect{0, 0, w, h};
        DrawFrame3D(*surface, rect, first, second);
        break;
    }
    case bsFrame: {
        // Two outlines a pixel apart: the etched groove.
        TRect outer{0, 0, w - 1, h - 1};
        DrawFrame3D(*surface, outer, first, first);
        // Drawn after the outer outline, so second covers first where the two cross. At 50 by 50
        // the outlines span 0 to 49 and 1 to 50, which together fill the control's bounds.
        TRect inner{1, 1, w, h};
        DrawFrame3D(*surface, inner, second, second);
        break;
    }
    case bsTopLine:
        surface->FillRect(TRect{0, 0, w, 1}, first);
        surface->FillRect(TRect{0, 1, w, 2}, second);
        break;
    case bsBottomLine:
        // The pair of lines ends flush with the lower edge: at a height of 50 they are rows 48 and
        // 49.
        surface->FillRect(TRect{0, h - 2, w, h - 1}, first);
        surface->FillRect(TRect{0, h - 1, w, h}, second);
        break;
    case bsLeftLine:
        surface->FillRect(TRect{0, 0, 1, h}, first);
        surface->FillRect(TRect{1, 0, 2, h}, second);
        break;
    case bsRightLine:
        surface->FillRect(TRect{w - 2, 0, w - 1, h}, first);
        surface->FillRect(TRect{w - 1, 0, w, h}, second);
        break;
    // A spacer takes up room in the layout but draws nothing.
    case bsSpacer:
        break;
    }
}

// ---- TCustomRadioGroup -----------------------------------------------------------------------------------------

TCustomRadioGroup::TCustomRadioGroup(TComponent* owner)
    : TCustomGroupBox(owner), items_(std::make_unique<TStringList>())
{
    items_->SetOnChange(MakeMethod<&TCustomRadioGroup::ItemsChanged>(this));
}

TCustomRadioGroup::~TCustomRadioGroup()
{
    // items_ outlives this body, and a change notice from it would run ItemsChanged on a group
    // that is being destroyed.
    items_->SetOnChange(TNotifyEvent());
}

void TRadioGroup::Publish(TPublisher& p)
{
    p.Property("Columns", &TRadioGroup::Columns, &TRadioGroup::SetColumns).Default(1);
    p.Property("Items", &TRadioGroup::Items, &TRadioGroup::SetItems);
    p.Property("ItemIndex", &TRadioGroup::ItemIndex, &TRadioGroup::SetItemIndex).Default(-1);
}

void TCustomRadioGroup::SetItemIndex(int32_t value)
{
    // During loading the items and buttons may not be there yet, so the index is kept unchecked.
    // Loaded tests it later.
    if (ComponentState().Contains(csLoading)) {
        itemIndex_ = value;
        return;
    }
    // An index out of range means no selection: with three items, 3 becomes -1, just as -5 does.
    if (value < -1 || value >= items_->Count())
        value = -1;
    if (value == itemIndex_)
        return;
    itemIndex_ = value;
    // SetChecked may set off the buttons' OnClick. With updating_ on, ButtonClicked ignores that,
    // and the single Click below is the only one for this change.
    updating_ = true;
    for (int32_t i = 0; i < ButtonCount(); ++i)
        buttons_[static_cast<size_t>(i)]->SetChecked(i == value);
    updating_ = false;
    Click();
}

void TCustomRadioGroup::SetColumns(int32_t value)
{
    // The lower bound also matters to ArrangeButtons, which divides by columns_.
    value = std::clamp(value, 1, 16);
    if (value == columns_)
        return;
    columns_ = value;
    ArrangeButtons();
}

TRadioButton* TCustomRadioGroup::Buttons(int32_t index) const
{
    // ItemIndex is -1 when nothing is selected, and passing that on throws, so callers have to
    // test it first.
    if (index < 0 || index >= ButtonCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return buttons_[static_cast<size_t>(index)];
}

void TCustomRadioGroup::Loaded()
{
    TCustomGroupBox::Loaded();
    // The index read while loading is set aside and put back only if an item exists for it;
    // otherwise the group starts with no selection. UpdateButtons then makes the buttons and
    // checks the right one. Click is not called directly, as loading is not a choice by the user.
    const int32_t index = itemIndex_;
    itemIndex_ = -1;
    updating_ = true;
    if (index >= 0 && index < items_->Count())
        itemIndex_ = index;
    UpdateButtons();
    updating_ = false;
}

void TCustomRadioGroup::BoundsChanged()
{
    TCustomGroupBox::BoundsChanged();
    ArrangeButtons();
}

void TCustomRadioGroup::Notification(TComponent* component, TOperation operation)
{
    TCustomGroupBox::Notification(component, operation);
    // Drops a button that is being removed by someone else, so buttons_ keeps no pointer to it.
    // Only addresses are compared, so a component of another kind simply matches nothing.
    if (operation == opRemove)
        std::erase(buttons_, component);
}

void TCustomRadioGroup::ItemsChanged(TObject*)
{
    // Loaded brings the buttons up to date once, after all items are in.
    if (ComponentState().Contains(csLoading))
        return;
    // The selection follows the position, not the text. If index 2 is selected and the list
    // shrinks to two items, the selection is cleared, without a Click.
    if (itemIndex_ >= items_->Count())
        itemIndex_ = -1;
    UpdateButtons();
}

void TCustomRadioGroup::ButtonClicked(TObject* sender)
{
    if (updating_)
        return;
    // Looking the sender up first makes the cast valid, since only members of buttons_ get past
    // the first test. A button reporting that it was unchecked is ignored.
    const auto it = std::find(buttons_.begin(), buttons_.end(), sender);
    if (it == buttons_.end() || !static_cast<TRadioButton*>(sender)->Checked())
        return;
    // Buttons and items share their order, so the position in buttons_ is the item index.
    itemIndex_ = static_cast<int32_t>(it - buttons_.begin());
    Click();
}

void TCustomRadioGroup::UpdateButtons()
{
    const int32_t count = items_->Count();
    // The old value is restored rather than cleared, because Loaded calls this with updating_
    // already on and needs it to stay on.
    const bool wasUpdating = updating_;
    updating_ = true;
    while (ButtonCount() > count) {
        TRadioButton* button = buttons_.back();
        // Taken out of the list before the delete, so buttons_ never holds a freed pointer and
        // Notification finds nothing left to erase.
        buttons_.pop_back();
        delete button;
    }
    while (ButtonCount() < count) {
        auto* button = new TRadioButton(this);
        button->OnClick = TNotifyEvent(MakeMethod<&TCustomRadioGroup::ButtonClicked>(this));
        buttons_.push_back(button);
        button->SetParent(this);
    }
    // Goes over old buttons as well as new ones, because a change of text or order can leave the
    // count the same.
    for (int32_t i = 0; i < count; ++i) {
        TRadioButton* button = buttons_[static_cast<size_t>(i)];
        button->SetCaption(items_->Get(i));
        button->SetChecked(i == itemIndex_);
    }
    updating_ = wasUpdating;
    ArrangeButtons();
}

void TCustomRadioGroup::ArrangeButtons()
{
    const int32_t count = ButtonCount();
    // Without buttons, rows would be 0 and the division for rowHeight would fail.
    if (count == 0)
        return;
    // Inside the frame, below the title.
    constexpr int32_t side = 8, top = 16;
    // Rounds up so that a partly filled column still gets its rows: 5 buttons in 2 columns give (5
    // + 1) / 2 = 3 rows.
    const int32_t rows = (count + columns_ - 1) / columns_;
    // A group narrower than its margins gives a width of 0 instead of a negative one. At 185 wide
    // with 2 columns, each gets (185 - 16) / 2 = 84.
    const int32_t columnWidth = std::max(0, Width() - 2 * side) / columns_;
    const int32_t rowHeight = std::max(0, Height() - top - side) / rows;
    for (int32_t i = 0; i < count; ++i) {
        // Fills downwards first, then across. With 3 rows, button 4 lands in column 1, row 1; at
        // 84 wide and 27 high its corner is at 92, 43.
        const int32_t column = i / rows, row = i % rows;
        buttons_[static_cast<size_t>(i)]->SetBounds(side + column * columnWidth, top + row * rowHeight, columnWidth,
                                                    rowHeight);
    }
}

void ExtCtrlsInitialization()
{
    // Only the classes that publish properties are registered, not their TCustom bases.
    RegisterClass(TPanel::StaticClass());
    RegisterClass(TImage::StaticClass());
    RegisterClass(TPaintBox::StaticClass());
    RegisterClass(TSplitter::StaticClass());
    RegisterClass(TBevel::StaticClass());
    RegisterClass(TRadioGroup::StaticClass());
}

void ExtCtrlsFinalization()
{
    // Undoes the registrations in reverse order. A class added to one of these two functions
    // belongs in the other as well.
    UnRegisterClass(TRadioGroup::StaticClass());
    UnRegisterClass(TBevel::StaticClass());
    UnRegisterClass(TSplitter::StaticClass());
    UnRegisterClass(TPaintBox::StaticClass());
    UnRegisterClass(TImage::StaticClass());
    UnRegisterClass(TPanel::StaticClass());
}

} // namespace vx
