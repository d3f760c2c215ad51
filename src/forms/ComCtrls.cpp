/*
 * Implements the status bar, tool bar with its buttons, control bar, track bar and tab controls.
 * Setters store a checked value and then repaint, lay out children again or pass a property number
 * to the backend's widget. While csLoading is set, layout and range checks are put off, and each
 * Loaded override catches up. Tab changes run on two paths: code that sets the current tab or page
 * raises no events, while a choice made in the widget first asks OnChanging and then reports the
 * change. A tab sheet and its page control point at each other, and SetParent, InsertPage and
 * RemovePage keep the two sides in step.
 */
#include "forms/ComCtrls.h"

#include "forms/Forms.h"
#include "forms/FormsUnitSections.h"
#include "forms/PaintHelpers.h"

#include <algorithm>
#include <map>

namespace vx {

// ---- TCustomRichEdit -------------------------------------------------------------------------------------------

TCustomRichEdit::TCustomRichEdit(TComponent* owner) : TCustomMemo(owner) {}

void TRichEdit::Publish(TPublisher& p)
{
    p.Property("Lines", &TRichEdit::Lines, &TRichEdit::SetLines);
    // A value given to Default has to match what a new object starts with: a property at its
    // default is not stored, so after reading it simply keeps the constructor's value.
    p.Property("ReadOnly", &TRichEdit::ReadOnly, &TRichEdit::SetReadOnly).Default(0);
    p.Property("ScrollBars", &TRichEdit::ScrollBars, &TRichEdit::SetScrollBars).Default(ssNone);
    p.Property("WordWrap", &TRichEdit::WordWrap, &TRichEdit::SetWordWrap).Default(1);
    p.Property("OnChange", &TRichEdit::OnChange);
}

// ---- Status bar ------------------------------------------------------------------------------------------------

void TStatusPanel::Publish(TPublisher& p)
{
    p.Property("Alignment", &TStatusPanel::Alignment, &TStatusPanel::SetAlignment).Default(taLeftJustify);
    p.Property("Bevel", &TStatusPanel::Bevel, &TStatusPanel::SetBevel).Default(pbLowered);
    p.Property("Style", &TStatusPanel::Style, &TStatusPanel::SetStyle).Default(psText);
    p.Property("Text", &TStatusPanel::Text, &TStatusPanel::SetText);
    p.Property("Width", &TStatusPanel::Width, &TStatusPanel::SetWidth);
}

// Copies the fields directly instead of calling the setters, so that five values cause one Changed
// call. A source that is not a status panel, null included, is left to the inherited Assign.
void TStatusPanel::Assign(TPersistent* source)
{
    auto* other = dynamic_cast<TStatusPanel*>(source);
    if (other == nullptr) {
        inherited::Assign(source);
        return;
    }
    text_ = other->text_;
    width_ = other->width_;
    alignment_ = other->alignment_;
    bevel_ = other->bevel_;
    style_ = other->style_;
    Changed(false);
}

void TStatusPanel::SetText(const std::string& value)
{
    if (value == text_)
        return;
    text_ = value;
    Changed(false);
}

void TStatusPanel::SetWidth(int32_t value)
{
    // Clamped before the comparison, so that -5 on a panel of width 0 counts as no change.
    value = std::max(0, value);
    if (value == width_)
        return;
    width_ = value;
    Changed(false);
}

void TStatusPanel::SetAlignment(TAlignment value)
{
    alignment_ = value;
    Changed(false);
}

void TStatusPanel::SetBevel(TStatusPanelBevel value)
{
    bevel_ = value;
    Changed(false);
}

void TStatusPanel::SetStyle(TStatusPanelStyle value)
{
    style_ = value;
    Changed(false);
}

TStatusPanels::TStatusPanels(TStatusBar* owner) : TCollection(TStatusPanel::StaticClass()), owner_(owner) {}

TPersistent* TStatusPanels::GetOwner() const
{
    return owner_;
}

// Which item changed does not matter: a new width also shifts the panels after it, so the whole
// bar is repainted.
void TStatusPanels::Update(TCollectionItem*)
{
    owner_->Invalidate();
}

TStatusBar::TStatusBar(TComponent* owner)
    : TCustomControl(owner), panels_(std::make_unique<TStatusPanels>(this)), font_(std::make_unique<TFont>())
{
    SetColor(clBtnFace);
    SetBounds(Left(), Top(), 200, 19);
    SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::Publish(TPublisher& p)
{
    // Made on a button face: stored only when another colour is chosen.
    p.Property("Color", &TControl::Color, &TControl::SetColor).Type("TColor").Default(clBtnFace);
    p.Property("Font", &TStatusBar::Font, &TStatusBar::SetFont);
    p.Property("Panels", &TStatusBar::Panels, &TStatusBar::SetPanels);
    p.Property("SimplePanel", &TStatusBar::SimplePanel, &TStatusBar::SetSimplePanel).Default(0);
    p.Property("SimpleText", &TStatusBar::SimpleText, &TStatusBar::SetSimpleText);
    p.Property("SizeGrip", &TStatusBar::SizeGrip, &TStatusBar::SetSizeGrip).Default(1);
}

void TStatusBar::SetSimplePanel(bool value)
{
    if (value == simplePanel_)
        return;
    simplePanel_ = value;
    Invalidate();
}

void TStatusBar::SetSimpleText(const std::string& value)
{
    if (value == simpleText_)
        return;
    simpleText_ = value;
    // The text is kept while the panels are showing, and it needs no repaint until SetSimplePanel
    // switches to it.
    if (simplePanel_)
        Invalidate();
}

// Adds up the widths before index; the last panel ignores its own width and reaches to the bar's
// right edge. With widths 50, 80 and 50 in a bar 200 wide, panel 1 spans 50 to 130 and panel 2
// spans 130 to 200. If the earlier panels already pass the edge, the last one is empty rather than
// inverted. Paint computes the same boxes, so a change here belongs there too.
TRect TStatusBar::PanelRect(int index) const
{
    const TStatusPanel* panel = panels_->Items(index);
    int32_t left = 0;
    for (int i = 0; i < index; ++i)
        left += panels_->Items(i)->Width();
    const bool last = index == panels_->Count() - 1;
    const int32_t right = last ? std::max(left, Width()) : left + panel->Width();
    return TRect{left, 0, right, Height()};
}

void TStatusBar::Paint()
{
    TControlPaint paint(Canvas());
    TPaintSurface* surface = paint.Surface();
    if (surface == nullptr)
        return;
    surface->FillRect(TRect{0, 0, Width(), Height()}, Color());
    // In simple mode the panels keep their contents but are not drawn.
    if (simplePanel_) {
        surface->DrawText(TRect{2, 0, Width() - 2, Height()}, simpleText_, *font_, tfVCenter | tfLeft);
        return;
    }
    int32_t left = 0;
    for (int i = 0; i < panels_->Count(); ++i) {
        const TStatusPanel* panel = panels_->Items(i);
        const bool last = i == panels_->Count() - 1;
        TRect box{left, 0, last ? std::max(left, Width()) : left + panel->Width(), Height()};
        // Taken before the text inset below narrows box; otherwise each panel would start 2 pixels
        // too far left.
        left = box.Right;
        if (panel->Bevel() == pbLowered)
            DrawFrame3D(*surface, box, clBtnShadow, clBtnHighlight);
        else if (panel->Bevel() == pbRaised)
            DrawFrame3D(*surface, box, clBtnHighlight, clBtnShadow);
        const uint32_t align = TextFlagsOf(panel->Alignment());
        box.Left += 2;
        box.Right -= 2;
        // A panel of another style gets its frame here and no text.
        if (panel->Style() == psText)
            surface->DrawText(box, panel->Text(), *font_, tfVCenter | align);
    }
}

// ---- Tool buttons ----------------------------------------------------------------------------------------------

void TToolButtonActionLink::SetChecked(bool value)
{
    // The cast is unchecked. It holds because TToolButton::SetAction supplies the function that
    // makes these links, for a tool button as client.
    static_cast<TToolButton*>(Control())->SetDown(value);
}

void TToolButtonActionLink::SetImageIndex(TImageIndex value)
{
    static_cast<TToolButton*>(Control())->SetImageIndex(value);
}

TToolButton::TToolButton(TComponent* owner) : TGraphicControl(owner)
{
    // The same size as the tool bar's default ButtonWidth and ButtonHeight. SetStyle also takes a
    // width of 23 to mean that no other width was chosen.
    SetBounds(Left(), Top(), 23, 22);
}

TToolButton::~TToolButton() = default;

void TToolButton::Publish(TPublisher& p)
{
    p.Property("Action", &TToolButton::Action, &TToolButton::SetAction);
    p.Property("AllowAllUp", &TToolButton::AllowAllUp, &TToolButton::SetAllowAllUp).Default(0);
    p.Property("Down", &TToolButton::Down, &TToolButton::SetDown).Default(0);
    p.Property("DropdownMenu", &TToolButton::DropdownMenu, &TToolButton::SetDropdownMenu);
    p.Property("Grouped", &TToolButton::Grouped, &TToolButton::SetGrouped).Default(0);
    p.Property("ImageIndex", &TToolButton::ImageIndex, &TToolButton::SetImageIndex).Default(-1);
    p.Property("Style", &TToolButton::Style, &TToolButton::SetStyle).Default(tbsButton);
}

// Null when the button has no parent or sits on some other kind of control, so callers test the
// result before using it.
TToolBar* TToolButton::ToolBar() const
{
    return dynamic_cast<TToolBar*>(Parent());
}

void TToolButton::SetStyle(TToolButtonStyle value)
{
    if (value == style_)
        return;
    style_ = value;
    // A separator keeps its own width in ArrangeControls, so one still at the button width of 23
    // shrinks to 8. A width that was set to something else, say 12, is left alone.
    if ((style_ == tbsSeparator || style_ == tbsDivider) && Width() == 23)
        SetWidth(8);
    if (TToolBar* bar = ToolBar())
        bar->ArrangeControls();
    Invalidate();
}

// Besides storing the state, this keeps a group to one down button. Click and the action link both
// come through here, so the group rule holds for user and action alike.
void TToolButton::SetDown(bool value)
{
    if (value == down_)
        return;
    // The last button of a group stays down unless the group may be all up.
    if (!value && grouped_ && !allowAllUp_ && style_ == tbsCheck)
        return;
    down_ = value;
    if (down_ && grouped_ && ToolBar() != nullptr) {
        TToolBar* bar = ToolBar();
        // The group: the grouped check buttons next to this one, up to a button of another kind.
        const int index = [&] {
            for (int i = 0; i < bar->ButtonCount(); ++i)
                if (bar->Buttons(i) == this)
                    return i;
            return -1;
        }();
        // Walks away from this button one step at a time and stops at the first button that is not
        // a grouped check button. In the row A, B, separator, C, D, E, putting D down releases C
        // and E; A and B lie beyond the separator and stay as they are.
        auto release = [&](int from, int step) {
            for (int i = from; i >= 0 && i < bar->ButtonCount(); i += step) {
                TToolButton* other = bar->Buttons(i);
                if (!other->grouped_ || other->style_ != tbsCheck)
                    break;
                // Written directly, because SetDown(false) refuses to raise a grouped check button
                // without AllowAllUp, and the old button would then stay down beside the new one.
                other->down_ = false;
                other->Invalidate();
            }
        };
        release(index - 1, -1);
        release(index + 1, 1);
    }
    Invalidate();
}

void TToolButton::SetImageIndex(TImageIndex value)
{
    if (value == imageIndex_)
        return;
    imageIndex_ = value;
    Invalidate();
}

// The button refers to the menu without owning it. Asking for a free notification lets
// Notification clear the pointer when the menu goes away, and the old menu's request is withdrawn
// first.
void TToolButton::SetDropdownMenu(TPopupMenu* value)
{
    if (value == dropdownMenu_)
        return;
    if (dropdownMenu_ != nullptr)
        dropdownMenu_->RemoveFreeNotification(this);
    dropdownMenu_ = value;
    if (dropdownMenu_ != nullptr)
        dropdownMenu_->FreeNotification(this);
}

void TToolButton::SetAction(TBasicAction* value)
{
    // The function passed here makes a link of this button's own kind, through which the action's
    // checked state and image index reach SetDown and SetImageIndex.
    action_.Set(
        this, [](TControl* c) { return new TToolButtonActionLink(c); }, value);
}

void TToolButton::Notification(TComponent* component, TOperation operation)
{
    TGraphicControl::Notification(component, operation);
    if (operation != opRemove)
        return;
    // Both the action and the menu may be the component that is leaving, so each reference is
    // checked against it.
    action_.Forget(this, component);
    if (component == dropdownMenu_)
        dropdownMenu_ = nullptr;
}

void TToolButton::SetParent(TWinControl* value)
{
    // Read before the inherited call, because ToolBar() is derived from Parent() and would
    // afterwards give the new bar. The old bar then closes the gap and the new one makes room.
    TToolBar* old = ToolBar();
    TGraphicControl::SetParent(value);
    if (old != nullptr)
        old->ArrangeControls();
    if (TToolBar* bar = ToolBar())
        bar->ArrangeControls();
}

void TToolButton::TextChanged()
{
    TGraphicControl::TextChanged();
    Invalidate();
}

// Runs in a fixed order: a check button toggles first, then a drop-down may open its menu and end
// the click, and last the action or the ordinary click handler runs. A handler therefore sees the
// new Down state.
void TToolButton::Click()
{
    if (!Enabled() || style_ == tbsSeparator || style_ == tbsDivider)
        return;
    // With an action assigned the button does not toggle itself; its checked state then comes from
    // the action through SetChecked.
    if (style_ == tbsCheck && Action() == nullptr)
        SetDown(!down_);
    // The menu opens on a plain click only if nothing else would handle that click: an OnClick
    // handler or an action takes precedence.
    if (style_ == tbsDropDown && dropdownMenu_ != nullptr && !OnClick && Action() == nullptr) {
        const TPoint below = ClientToScreen(TPoint{0, Height()});
        dropdownMenu_->SetPopupComponent(this);
        dropdownMenu_->Popup(below.X, below.Y);
        return;
    }
    // The inherited Click is the fallback for when action_ reports that it did not handle the
    // click.
    if (!action_.Click(this))
        TGraphicControl::Click();
}

void TToolButton::Paint()
{
    TControlPaint paint(Canvas());
    TPaintSurface* surface = paint.Surface();
    if (surface == nullptr)
        return;
    TRect rect{0, 0, Width(), Height()};
    if (style_ == tbsSeparator || style_ == tbsDivider) {
        if (style_ == tbsDivider) {
            // Two pixels wide and centred: with a width of 8 and a height of 22 it spans 3 to 5
            // across and 2 to 20 down.
            TRect line{Width() / 2 - 1, 2, Width() / 2 + 1, Height() - 2};
            DrawFrame3D(*surface, line, clBtnShadow, clBtnHighlight);
        }
        return;
    }
    const TToolBar* bar = ToolBar();
    // A down button is framed even on a flat bar, since the sunken frame is what shows its state.
    // A raised frame is drawn on a bar that is not flat, or without a bar.
    if (down_)
        DrawFrame3D(*surface, rect, clBtnShadow, clBtnHighlight);
    else if (bar == nullptr || !bar->Flat())
        DrawFrame3D(*surface, rect, clBtnHighlight, clBtnShadow);
    TCustomImageList* images = bar != nullptr ? bar->Images() : nullptr;
    const bool captions = bar != nullptr && bar->ShowCaptions();
    int32_t textTop = 0;
    // The index is checked at each paint, because the list can change its count without the
    // button's ImageIndex being set again.
    if (images != nullptr && imageIndex_ >= 0 && imageIndex_ < images->Count()) {
        const int32_t x = (Width() - images->Width()) / 2;
        // With captions the picture moves to the top to leave room below it. A 16-pixel image in a
        // button 22 high sits at 3 either way, but in one 40 high it moves from 12 up to 3 and the
        // caption gets the space from 19 down. Without a picture textTop stays 0 and the caption
        // is centred over the full height.
        const int32_t y = captions ? 3 : (Height() - images->Height()) / 2;
        images->Draw(Canvas(), x, y, imageIndex_, Enabled());
        textTop = y + images->Height();
    }
    if (captions) {
        TFont font;
        if (!Enabled())
            font.SetColor(clGrayText);
        surface->DrawText(TRect{0, textTop, Width(), Height()}, StripHotkey(Caption()), font, tfHCenter | tfVCenter);
    }
}

// ---- TToolBar --------------------------------------------------------------------------------------------------

TToolBar::TToolBar(TComponent* owner) : TCustomControl(owner)
{
    imageLink_.OnChange = MakeMethod<&TToolBar::ImagesChanged>(this);
    SetColor(clBtnFace);
    SetBounds(Left(), Top(), 150, 29);
    SetAlign(alTop);
}

TToolBar::~TToolBar()
{
    // The image list was given the address of imageLink_, a member of this bar, so it has to let
    // go of it before the bar's memory is gone.
    if (images_ != nullptr)
        images_->UnRegisterChanges(&imageLink_);
}

void TToolBar::Publish(TPublisher& p)
{
    // Made on a button face: stored only when another colour is chosen.
    p.Property("Color", &TControl::Color, &TControl::SetColor).Type("TColor").Default(clBtnFace);
    p.Property("ButtonHeight", &TToolBar::ButtonHeight, &TToolBar::SetButtonHeight).Default(22);
    p.Property("ButtonWidth", &TToolBar::ButtonWidth, &TToolBar::SetButtonWidth).Default(23);
    p.Property("Flat", &TToolBar::Flat, &TToolBar::SetFlat).Default(1);
    p.Property("Images", &TToolBar::Images, &TToolBar::SetImages);
    p.Property("Indent", &TToolBar::Indent, &TToolBar::SetIndent).Default(0);
    p.Property("ShowCaptions", &TToolBar::ShowCaptions, &TToolBar::SetShowCaptions).Default(0);
}

// Counts tool buttons, hidden ones included, and skips other controls on the bar. An index for
// Buttons is therefore not an index for Controls.
int TToolBar::ButtonCount() const
{
    int count = 0;
    for (int i = 0; i < ControlCount(); ++i)
        if (dynamic_cast<TToolButton*>(Controls(i)) != nullptr)
            ++count;
    return count;
}

TToolButton* TToolBar::Buttons(int index) const
{
    for (int i = 0; i < ControlCount(); ++i)
        if (auto* button = dynamic_cast<TToolButton*>(Controls(i)); button != nullptr && index-- == 0)
            return button;
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TToolBar::SetImages(TCustomImageList* value)
{
    if (value == images_)
        return;
    // Two separate ties are undone and made again here: the change link, which repaints the bar
    // when the pictures change, and the free notification, which clears images_ when the list goes
    // away.
    if (images_ != nullptr) {
        images_->UnRegisterChanges(&imageLink_);
        images_->RemoveFreeNotification(this);
    }
    images_ = value;
    if (images_ != nullptr) {
        images_->RegisterChanges(&imageLink_);
        images_->FreeNotification(this);
    }
    Invalidate();
}

void TToolBar::ImagesChanged(TObject*)
{
    Invalidate();
}

void TToolBar::Notification(TComponent* component, TOperation operation)
{
    TCustomControl::Notification(component, operation);
    if (operation == opRemove && component == images_) {
        images_ = nullptr;
        Invalidate();
    }
}

void TToolBar::SetButtonWidth(int32_t value)
{
    buttonWidth_ = std::max(1, value);
    ArrangeControls();
}

void TToolBar::SetButtonHeight(int32_t value)
{
    // At least 1, so that no tool button is laid out with an empty or negative size.
    buttonHeight_ = std::max(1, value);
    ArrangeControls();
}

void TToolBar::SetShowCaptions(bool value)
{
    showCaptions_ = value;
    Invalidate();
}

void TToolBar::SetFlat(bool value)
{
    flat_ = value;
    Invalidate();
}

void TToolBar::SetIndent(int32_t value)
{
    indent_ = std::max(0, value);
    ArrangeControls();
}

// Lays the visible controls out in one row from Indent, without wrapping. Buttons take the bar's
// button size, separators keep their width but take the button height, and other controls keep
// their own size. With the defaults, a button, an 8-pixel separator and a button start at 0, 23
// and 31.
void TToolBar::ArrangeControls()
{
    // The flag turns away a nested call made while SetBounds is moving children. During loading
    // sizes and children may still be incomplete, so Loaded does the pass instead.
    if (arranging_ || ComponentState().Contains(csLoading))
        return;
    arranging_ = true;
    int32_t x = indent_;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (!c->Visible())
            continue;
        auto* button = dynamic_cast<TToolButton*>(c);
        const bool separator = button != nullptr && (button->Style() == tbsSeparator || button->Style() == tbsDivider);
        const int32_t width = button != nullptr && !separator ? buttonWidth_ : c->Width();
        const int32_t height = button != nullptr ? buttonHeight_ : c->Height();
        c->SetBounds(x, 0, width, height);
        x += width;
    }
    arranging_ = false;
}

void TToolBar::SetParent(TWinControl* value)
{
    // Kept before the inherited call replaces it, so that the control bar being left can close up
    // as well as the new one making room.
    TWinControl* old = Parent();
    TCustomControl::SetParent(value);
    if (auto* bar = dynamic_cast<TControlBar*>(old))
        bar->ArrangeBands();
    if (auto* bar = dynamic_cast<TControlBar*>(Parent()))
        bar->ArrangeBands();
}

void TToolBar::Loaded()
{
    TCustomControl::Loaded();
    ArrangeControls();
}

void TToolBar::Paint()
{
    TControlPaint paint(Canvas());
    if (TPaintSurface* surface = paint.Surface())
        surface->FillRect(TRect{0, 0, Width(), Height()}, Color());
}

// ---- TControlBar -----------------------------------------------------------------------------------------------

TControlBar::TControlBar(TComponent* owner) : TCustomControl(owner)
{
    SetColor(clBtnFace);
    SetBounds(Left(), Top(), 100, 50);
}

void TControlBar::Publish(TPublisher& p)
{
    // Made on a button face: stored only when another colour is chosen.
    p.Property("Color", &TControl::Color, &TControl::SetColor).Type("TColor").Default(clBtnFace);
    p.Property("AutoSize", &TControlBar::AutoSize, &TControlBar::SetAutoSize).Default(0);
    p.Property("RowSize", &TControlBar::RowSize, &TControlBar::SetRowSize).Default(26);
}

void TControlBar::SetRowSize(int32_t value)
{
    rowSize_ = std::max(1, value);
    ArrangeBands();
}

void TControlBar::SetAutoSize(bool value)
{
    autoSize_ = value;
    ArrangeBands();
}

// Puts the visible bands into rows and packs each row from the left. A band's current position is
// the input, so moving a band and calling this again is what changes its row or order.
void TControlBar::ArrangeBands()
{
    if (arranging_ || ComponentState().Contains(csLoading))
        return;
    arranging_ = true;
    // Rows by where each band's top lies, then left to right; ties in the order of the controls.
    std::map<int32_t, std::vector<TControl*>> rows;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (c->Visible())
            rows[std::max(0, c->Top()) / rowSize_].push_back(c);
    }
    // Counts occupied rows instead of using the map's keys, so empty rows close up. The map runs
    // through its keys in ascending order, so bands keyed 0, 1 and 3 end up in rows 0, 1 and 2.
    int32_t row = 0;
    for (auto& [key, bands] : rows) {
        std::stable_sort(bands.begin(), bands.end(),
                         [](const TControl* a, const TControl* b) { return a->Left() < b->Left(); });
        int32_t x = 0;
        for (TControl* band : bands) {
            x += GrabWidth;
            // Two pixels less than the row, which together with the top offset of 1 leaves a pixel
            // free above and below: at most 24 in a row of 26. The offset still divides back to
            // the same row, so a further pass does not move the band to another one.
            const int32_t height = std::min(band->Height(), rowSize_ - 2);
            band->SetBounds(x, row * rowSize_ + 1, band->Width(), height);
            x += band->Width() + 2;
        }
        ++row;
    }
    // A bar without visible bands still keeps the height of one row. The height is set while
    // arranging_ is on, so it cannot start another pass.
    if (autoSize_)
        SetHeight(std::max<int32_t>(1, row) * rowSize_);
    arranging_ = false;
}

void TControlBar::Loaded()
{
    TCustomControl::Loaded();
    ArrangeBands();
}

void TControlBar::Paint()
{
    TControlPaint paint(Canvas());
    TPaintSurface* surface = paint.Surface();
    if (surface == nullptr)
        return;
    surface->FillRect(TRect{0, 0, Width(), Height()}, Color());
    // The grab handle in front of each band.
    for (int i = 0; i < ControlCount(); ++i) {
        const TControl* band = Controls(i);
        if (!band->Visible())
            continue;
        // Three pixels wide, starting 3 pixels into the GrabWidth gap that ArrangeBands leaves in
        // front of the band.
        TRect grip{band->Left() - GrabWidth + 3, band->Top() + 2, band->Left() - GrabWidth + 6,
                   band->Top() + band->Height() - 2};
        DrawFrame3D(*surface, grip, clBtnHighlight, clBtnShadow);
    }
}

// ---- TTrackBar -------------------------------------------------------------------------------------------------

TTrackBar::TTrackBar(TComponent* owner) : TWinControl(owner)
{
    SetTabStop(true);
    SetBounds(Left(), Top(), 150, 45);
}

void TTrackBar::Publish(TPublisher& p)
{
    p.Property("Frequency", &TTrackBar::Frequency, &TTrackBar::SetFrequency).Default(1);
    p.Property("LineSize", &TTrackBar::LineSize, &TTrackBar::SetLineSize).Default(1);
    p.Property("Max", &TTrackBar::Max, &TTrackBar::SetMax).Default(10);
    p.Property("Min", &TTrackBar::Min, &TTrackBar::SetMin).Default(0);
    p.Property("Orientation", &TTrackBar::Orientation, &TTrackBar::SetOrientation).Default(trHorizontal);
    p.Property("PageSize", &TTrackBar::PageSize, &TTrackBar::SetPageSize).Default(2);
    p.Property("Position", &TTrackBar::Position, &TTrackBar::SetPosition).Default(0);
    p.Property("TickMarks", &TTrackBar::TickMarks, &TTrackBar::SetTickMarks).Default(tmBottomRight);
    p.Property("TickStyle", &TTrackBar::TickStyle, &TTrackBar::SetTickStyle).Default(tsAuto);
    p.Property("OnChange", &TTrackBar::OnChange);
}

// A minimum above Max pushes Max up with it. From the range 0 to 10 with position 3, SetMin(5)
// moves the position to 5, and SetMin(20) makes both Max and the position 20. During loading Max
// may not have been read yet, so the correction waits for Loaded.
void TTrackBar::SetMin(int32_t value)
{
    min_ = value;
    if (!ComponentState().Contains(csLoading) && max_ < value)
        max_ = value;
    UpdateWidget(tpRange);
    SetPosition(position_);
}

void TTrackBar::SetMax(int32_t value)
{
    max_ = value;
    if (!ComponentState().Contains(csLoading) && min_ > value)
        min_ = value;
    // The widget gets the new range before SetPosition brings the position into it, so that it is
    // not handed a position its old range does not cover.
    UpdateWidget(tpRange);
    SetPosition(position_);
}

// While loading, the value is stored as read and OnChange stays silent. Otherwise it is clamped,
// and OnChange runs last, when field and widget already agree.
void TTrackBar::SetPosition(int32_t value)
{
    const bool loading = ComponentState().Contains(csLoading);
    if (!loading)
        value = std::clamp(value, min_, std::max(min_, max_));
    if (value == position_)
        return;
    position_ = value;
    UpdateWidget(tpPosition);
    if (!loading)
        OnChange(this);
}

void TTrackBar::SetFrequency(int32_t value)
{
    frequency_ = std::max(1, value);
    UpdateWidget(tpLook);
}

void TTrackBar::SetLineSize(int32_t value)
{
    lineSize_ = std::max(1, value);
    UpdateWidget(tpLook);
}

void TTrackBar::SetPageSize(int32_t value)
{
    pageSize_ = std::max(1, value);
    UpdateWidget(tpLook);
}

void TTrackBar::SetOrientation(TTrackBarOrientation value)
{
    if (value == orientation_)
        return;
    orientation_ = value;
    UpdateWidget(tpLook);
}

void TTrackBar::SetTickMarks(TTickMark value)
{
    tickMarks_ = value;
    UpdateWidget(tpLook);
}

void TTrackBar::SetTickStyle(TTickStyle value)
{
    tickStyle_ = value;
    UpdateWidget(tpLook);
}

void TTrackBar::SetTick(int32_t value)
{
    if (value < min_ || value > max_)
        return;
    // Keeps ticks_ sorted and free of duplicates: with 2 and 5 present, 4 goes in between them,
    // and a second 5 is dropped.
    const auto at = std::lower_bound(ticks_.begin(), ticks_.end(), value);
    if (at != ticks_.end() && *at == value)
        return;
    ticks_.insert(at, value);
    UpdateWidget(tpLook);
}

void TTrackBar::Loaded()
{
    TWinControl::Loaded();
    // Min and Max were stored unchecked while loading. If they cross, Min wins: a Min of 20 with a
    // Max of 10 gives a range of 20 to 20. This comes before SetPosition, which clamps to that
    // range.
    if (max_ < min_)
        max_ = min_;
    UpdateWidget(tpRange);
    SetPosition(position_);
}

void TTrackBar::UpdateWidget(uint32_t property)
{
    // Before a widget exists, the new value lives in the fields alone.
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), property);
}

// ---- TCustomTabControl -----------------------------------------------------------------------------------------

TCustomTabControl::TCustomTabControl(TComponent* owner) : TCustomControl(owner)
{
    // The set is read, extended and written back, so that the flags from the base class remain.
    TControlStyle style = ControlStyle();
    style.Include(csAcceptsControls);
    SetControlStyle(style);
    SetColor(clBtnFace);
    SetTabStop(true);
    SetBounds(Left(), Top(), 289, 193);
}

TRect TCustomTabControl::DisplayRect() const
{
    const int32_t top = TabStripHeight + 4;
    // Inset by 4 pixels at the sides and bottom: a control of 289 by 193 gives 4 to 285 across and
    // a bottom of 189. In a control too small for that, the lower limits make the area empty
    // instead of inverted.
    return TRect{4, top, std::max(4, Width() - 4), std::max(top, Height() - 4)};
}

// Asks OnChanging for permission; without a handler's objection the answer is yes. The handler may
// destroy this control, so the result is false in that case too, and a caller must test its own
// watch before it touches a member after a refusal.
bool TCustomTabControl::CanChange()
{
    bool allow = true;
    const auto alive = life_.Watch();
    OnChanging(this, allow);
    return *alive && allow;
}

void TCustomTabControl::UpdateWidget(uint32_t property)
{
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), property);
}

void TCustomTabControl::Paint()
{
    TControlPaint paint(Canvas());
    TPaintSurface* surface = paint.Surface();
    if (surface == nullptr)
        return;
    surface->FillRect(TRect{0, 0, Width(), Height()}, Color());
    // Starts below the tab strip, so the frame surrounds the page area and not the tabs.
    TRect frame{0, TabStripHeight, Width(), Height()};
    DrawFrame3D(*surface, frame, clBtnHighlight, clBtnShadow);
}

// ---- TTabControl -----------------------------------------------------------------------------------------------

TTabControl::TTabControl(TComponent* owner) : TCustomTabControl(owner), tabs_(std::make_unique<TStringList>())
{
    tabs_->SetOnChange(MakeMethod<&TTabControl::TabsChanged>(this));
}

TTabControl::~TTabControl()
{
    // Detached before the members are destroyed, so that the list can no longer call TabsChanged
    // on a control that is partly gone.
    tabs_->SetOnChange(TNotifyEvent());
}

void TTabControl::Publish(TPublisher& p)
{
    p.Property("Color", &TControl::Color, &TControl::SetColor).Type("TColor").Default(clBtnFace);
    p.Property("Tabs", &TTabControl::Tabs, &TTabControl::SetTabs);
    p.Property("TabIndex", &TTabControl::TabIndex, &TTabControl::SetTabIndex).Default(-1);
    p.Property("OnChange", &TTabControl::OnChange);
    p.Property("OnChanging", &TTabControl::OnChanging);
}

// An index outside the tabs selects none. No event is raised here; OnChanging and OnChange belong
// to WidgetTabChosen.
void TTabControl::SetTabIndex(int32_t value)
{
    if (ComponentState().Contains(csLoading)) {
        tabIndex_ = value;
        return;
    }
    if (value < -1 || value >= tabs_->Count())
        value = -1;
    if (value == tabIndex_)
        return;
    tabIndex_ = value;
    UpdateWidget(tpCurrent);
}

std::vector<std::string> TTabControl::TabTexts() const
{
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(tabs_->Count()));
    for (int i = 0; i < tabs_->Count(); ++i)
        texts.push_back(tabs_->Get(i));
    return texts;
}

void TTabControl::WidgetTabChosen(int32_t index)
{
    if (index < 0 || index >= tabs_->Count() || index == tabIndex_)
        return;
    // Taken before CanChange runs the handler. After a refusal a surviving control sends its
    // unchanged index to the widget, which may already show the tab the user picked.
    const auto alive = Life().Watch();
    if (!CanChange()) {
        if (*alive)
            UpdateWidget(tpCurrent);
        return;
    }
    tabIndex_ = index;
    UpdateWidget(tpCurrent);
    Change();
}

void TTabControl::Loaded()
{
    TCustomTabControl::Loaded();
    const int32_t index = tabIndex_;
    // Cleared first, because SetTabIndex would otherwise find the loaded index unchanged and
    // return before updating the widget. With three tabs, a loaded 1 is now applied and a loaded 5
    // ends as -1.
    tabIndex_ = -1;
    SetTabIndex(index);
}

void TTabControl::TabsChanged(TObject*)
{
    // If the list has shrunk past the selected tab, nothing is selected: index 2 with two tabs
    // left becomes -1. During loading the index may precede its tabs and is left for Loaded.
    if (!ComponentState().Contains(csLoading) && tabIndex_ >= tabs_->Count())
        tabIndex_ = -1;
    UpdateWidget(tpTabs);
}

// ---- TTabSheet -------------------------------------------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TCustomControl(owner)
{
    TControlStyle style = ControlStyle();
    style.Include(csAcceptsControls);
    SetControlStyle(style);
    SetColor(clBtnFace);
    // Shown when its page control makes it the active page.
    SetVisible(false);
}

TTabSheet::~TTabSheet()
{
    // RemovePage takes the sheet out of the list before it shows another page, so the sheet being
    // destroyed is not shown or hidden again.
    if (pageControl_ != nullptr)
        pageControl_->RemovePage(this);
    pageControl_ = nullptr;
}

void TTabSheet::Publish(TPublisher& p)
{
    p.Property("Color", &TControl::Color, &TControl::SetColor).Type("TColor").Default(clBtnFace);
    // The page control shows and places its pages.
    p.Property("Visible", &TControl::Visible, &TControl::SetVisible).Stored(false);
    // The bounds follow from the page control's size through PlacePage, so storing them would only
    // repeat what is worked out again.
    p.Property("Left", &TControl::Left, &TControl::SetLeft).Stored(false);
    p.Property("Top", &TControl::Top, &TControl::SetTop).Stored(false);
    p.Property("Width", &TControl::Width, &TControl::SetWidth).Stored(false);
    p.Property("Height", &TControl::Height, &TControl::SetHeight).Stored(false);
    p.Property("TabVisible", &TTabSheet::TabVisible, &TTabSheet::SetTabVisible).Default(1);
}

void TTabSheet::SetPageControl(TPageControl* value)
{
    // Parent and page control change together in SetParent, which is why pageControl_ is not set
    // here.
    SetParent(value);
}

// Leaves the old page control, changes the parent and then joins the new one. InsertPage comes
// last because it places and shows the sheet, which should already have its new parent. The early
// return for the same parent keeps a sheet from being entered twice.
void TTabSheet::SetParent(TWinControl* value)
{
    if (value == Parent())
        return;
    if (pageControl_ != nullptr) {
        TPageControl* old = pageControl_;
        pageControl_ = nullptr;
        old->RemovePage(this);
    }
    TCustomControl::SetParent(value);
    if (auto* pages = dynamic_cast<TPageControl*>(value)) {
        pageControl_ = pages;
        pages->InsertPage(this);
    }
}

int32_t TTabSheet::PageIndex() const
{
    if (pageControl_ == nullptr)
        return -1;
    const auto& pages = pageControl_->pages_;
    // Relies on the rule that a sheet with a pageControl_ is in that control's pages_; for a
    // missing sheet the result would be the page count.
    return static_cast<int32_t>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetPageIndex(int32_t value)
{
    if (pageControl_ != nullptr)
        pageControl_->MovePage(this, value);
}

// Counts the shown tabs in front of this page, unlike PageIndex, which counts pages. With A, B and
// C where B has no tab, C has page index 2 but tab index 1, and B gives -1.
int32_t TTabSheet::TabIndex() const
{
    if (pageControl_ == nullptr || !tabVisible_)
        return -1;
    int32_t index = 0;
    for (const TTabSheet* page : pageControl_->pages_) {
        if (page == this)
            return index;
        if (page->tabVisible_)
            ++index;
    }
    return -1;
}

void TTabSheet::SetTabVisible(bool value)
{
    if (value == tabVisible_)
        return;
    // Set before the search below, so that FindNextPage, which comes round to the starting page
    // last, does not return this one. If no other page has a tab, the result is null and this page
    // stays active without a tab.
    tabVisible_ = value;
    if (pageControl_ == nullptr)
        return;
    // An active page without a tab gives way to the next page that has one.
    if (!value && pageControl_->activePage_ == this)
        if (TTabSheet* next = pageControl_->FindNextPage(this, true, true); next != nullptr)
            pageControl_->SetActivePage(next);
    pageControl_->UpdateWidget(TCustomTabControl::tpTabs);
}

void TTabSheet::TextChanged()
{
    TCustomControl::TextChanged();
    if (pageControl_ != nullptr)
        pageControl_->UpdateWidget(TCustomTabControl::tpTabs);
}

// ---- TPageControl ----------------------------------------------------------------------------------------------

TPageControl::TPageControl(TComponent* owner) : TCustomTabControl(owner) {}

TPageControl::~TPageControl()
{
    // The pages outlive their page control when another component owns them.
    for (TTabSheet* page : pages_)
        page->pageControl_ = nullptr;
    // With their back pointers cleared above, sheets destroyed or moved later do not call
    // RemovePage on a control that no longer exists.
    pages_.clear();
    activePage_ = nullptr;
}

void TPageControl::Publish(TPublisher& p)
{
    p.Property("Color", &TControl::Color, &TControl::SetColor).Type("TColor").Default(clBtnFace);
    p.Property("ActivePage", &TPageControl::ActivePage, &TPageControl::SetActivePage);
    p.Property("OnChange", &TPageControl::OnChange);
    p.Property("OnChanging", &TPageControl::OnChanging);
}

TTabSheet* TPageControl::Pages(int32_t index) const
{
    if (index < 0 || index >= PageCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return pages_[static_cast<size_t>(index)];
}

// Switches pages without asking or telling the event handlers. A page of another control is
// ignored, while null is accepted and hides the current page.
void TPageControl::SetActivePage(TTabSheet* value)
{
    if (value != nullptr && value->pageControl_ != this)
        return;
    if (value == activePage_)
        return;
    activePage_ = value;
    ShowActivePage();
    UpdateWidget(tpCurrent);
}

int32_t TPageControl::ActivePageIndex() const
{
    return activePage_ != nullptr ? activePage_->PageIndex() : -1;
}

void TPageControl::SetActivePageIndex(int32_t value)
{
    // An index out of range becomes null, so -1 leaves no page showing.
    SetActivePage(value >= 0 && value < PageCount() ? pages_[static_cast<size_t>(value)] : nullptr);
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* current, bool goForward, bool checkTabVisible) const
{
    const auto count = static_cast<int32_t>(pages_.size());
    if (count == 0)
        return nullptr;
    int32_t start = current != nullptr && current->pageControl_ == this ? current->PageIndex() : -1;
    // Without a current page the search starts just outside the list: going forward the first
    // candidate is page 0, going back it is the last page.
    if (start < 0)
        start = goForward ? -1 : count;
    for (int32_t k = 1; k <= count; ++k) {
        // The remainder of a negative number is negative in C++, hence the added count: going back
        // from page 0 of 3 gives -1, then 2. Going forward from 2 gives 3, then 0. At k equal to
        // count the walk is back at the starting page, so that page is returned if no other
        // qualifies.
        const int32_t i = ((start + (goForward ? k : -k)) % count + count) % count;
        TTabSheet* page = pages_[static_cast<size_t>(i)];
        if (!checkTabVisible || page->tabVisible_)
            return page;
    }
    return nullptr;
}

void TPageControl::SelectNextPage(bool goForward, bool checkTabVisible)
{
    TTabSheet* page = FindNextPage(activePage_, goForward, checkTabVisible);
    // Goes through ChangeActivePage, so OnChanging can refuse the step, just as with a click on a
    // tab.
    if (page != nullptr && page != activePage_)
        ChangeActivePage(page);
}

std::vector<std::string> TPageControl::TabTexts() const
{
    std::vector<std::string> texts;
    for (const TTabSheet* page : pages_)
        if (page->tabVisible_)
            texts.push_back(page->Caption());
    return texts;
}

int32_t TPageControl::CurrentTab() const
{
    // Also -1 when the active page has no tab of its own.
    return activePage_ != nullptr ? activePage_->TabIndex() : -1;
}

// The widget counts the tabs given by TabTexts, which leaves out pages without a tab, so the index
// is turned back into a page here. With A, B and C where B has no tab, index 1 means C.
void TPageControl::WidgetTabChosen(int32_t index)
{
    int32_t shown = 0;
    for (TTabSheet* page : pages_) {
        if (!page->tabVisible_)
            continue;
        if (shown++ == index) {
            ChangeActivePage(page);
            // Has to leave the loop at once: the event handlers may have changed pages_ or
            // destroyed this control.
            return;
        }
    }
}

// Pages are reported in the order of pages_, because MovePage reorders that list and not the
// controls. Other controls follow, and the search in pages_ keeps a page from being reported
// twice.
void TPageControl::GetChildren(const TGetChildProc& proc, TComponent* root)
{
    for (TTabSheet* page : pages_)
        if (page->Owner() == root)
            proc(page);
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* control = Controls(i);
        if (control->Owner() == root && std::find(pages_.begin(), pages_.end(), control) == pages_.end())
            proc(control);
    }
}

void TPageControl::BoundsChanged()
{
    TCustomTabControl::BoundsChanged();
    // Hidden pages are placed as well, so a page already has the right size when it becomes
    // active.
    for (TTabSheet* page : pages_)
        PlacePage(page);
}

void TPageControl::InsertPage(TTabSheet* page)
{
    pages_.push_back(page);
    PlacePage(page);
    // The first page becomes active without an event. A later page leaves the active one in place,
    // and ShowActivePage hides the newcomer if it was visible.
    if (activePage_ == nullptr)
        activePage_ = page;
    ShowActivePage();
    UpdateWidget(tpTabs);
}

void TPageControl::RemovePage(TTabSheet* page)
{
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it == pages_.end())
        return;
    // Worked out before erase, which invalidates the iterator. With A, B and C, removing an active
    // B leaves index 1, now C; removing an active C gives index 2, limited to 1, which is B.
    const auto index = static_cast<size_t>(it - pages_.begin());
    pages_.erase(it);
    if (page == activePage_) {
        // The page that took its place, else the one before it.
        activePage_ = pages_.empty() ? nullptr : pages_[std::min(index, pages_.size() - 1)];
        ShowActivePage();
    }
    UpdateWidget(tpTabs);
}

void TPageControl::MovePage(TTabSheet* page, int32_t index)
{
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it == pages_.end())
        return;
    pages_.erase(it);
    // The count is taken after the erase, so index is the page's final position and the largest
    // one means the end. Moving A in A, B, C to 5 is limited to 2 and gives B, C, A. The active
    // page is held by pointer and is not affected.
    index = std::clamp(index, 0, PageCount());
    pages_.insert(pages_.begin() + index, page);
    UpdateWidget(tpTabs);
}

void TPageControl::PlacePage(TTabSheet* page)
{
    page->SetBoundsRect(DisplayRect());
}

// The path for changes by the user: asks first, then switches, then reports. After a refusal the
// widget is sent the current tab again, provided the control survived the handler.
void TPageControl::ChangeActivePage(TTabSheet* page)
{
    if (page == activePage_)
        return;
    const auto alive = Life().Watch();
    if (!CanChange()) {
        if (*alive)
            UpdateWidget(tpCurrent);
        return;
    }
    SetActivePage(page);
    Change();
}

void TPageControl::ShowActivePage()
{
    // Visibility follows from activePage_ alone, so with no active page each sheet is hidden.
    for (TTabSheet* page : pages_)
        page->SetVisible(page == activePage_);
}

// ---- Unit sections ---------------------------------------------------------------------------------------------

void ComCtrlsInitialization()
{
    RegisterClass(TRichEdit::StaticClass());
    RegisterClass(TStatusBar::StaticClass());
    RegisterClass(TToolBar::StaticClass());
    RegisterClass(TToolButton::StaticClass());
    RegisterClass(TControlBar::StaticClass());
    RegisterClass(TTrackBar::StaticClass());
    RegisterClass(TTabControl::StaticClass());
    RegisterClass(TTabSheet::StaticClass());
    RegisterClass(TPageControl::StaticClass());
}

void ComCtrlsFinalization()
{
    // Undoes the registrations in reverse order; a class added above needs its counterpart here.
    UnRegisterClass(TPageControl::StaticClass());
    UnRegisterClass(TTabSheet::StaticClass());
    UnRegisterClass(TTabControl::StaticClass());
    UnRegisterClass(TTrackBar::StaticClass());
    UnRegisterClass(TControlBar::StaticClass());
    UnRegisterClass(TToolButton::StaticClass());
    UnRegisterClass(TToolBar::StaticClass());
    UnRegisterClass(TStatusBar::StaticClass());
    UnRegisterClass(TRichEdit::StaticClass());
}

} // namespace vx
