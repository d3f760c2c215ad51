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
    if (simplePanel_)
        Invalidate();
}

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
    if (simplePanel_) {
        surface->DrawText(TRect{2, 0, Width() - 2, Height()}, simpleText_, *font_, tfVCenter | tfLeft);
        return;
    }
    int32_t left = 0;
    for (int i = 0; i < panels_->Count(); ++i) {
        const TStatusPanel* panel = panels_->Items(i);
        const bool last = i == panels_->Count() - 1;
        TRect box{left, 0, last ? std::max(left, Width()) : left + panel->Width(), Height()};
        left = box.Right;
        if (panel->Bevel() == pbLowered)
            DrawFrame3D(*surface, box, clBtnShadow, clBtnHighlight);
        else if (panel->Bevel() == pbRaised)
            DrawFrame3D(*surface, box, clBtnHighlight, clBtnShadow);
        const uint32_t align = TextFlagsOf(panel->Alignment());
        box.Left += 2;
        box.Right -= 2;
        if (panel->Style() == psText)
            surface->DrawText(box, panel->Text(), *font_, tfVCenter | align);
    }
}

// ---- Tool buttons ----------------------------------------------------------------------------------------------

void TToolButtonActionLink::SetChecked(bool value)
{
    static_cast<TToolButton*>(Control())->SetDown(value);
}

void TToolButtonActionLink::SetImageIndex(TImageIndex value)
{
    static_cast<TToolButton*>(Control())->SetImageIndex(value);
}

TToolButton::TToolButton(TComponent* owner) : TGraphicControl(owner)
{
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

TToolBar* TToolButton::ToolBar() const
{
    return dynamic_cast<TToolBar*>(Parent());
}

void TToolButton::SetStyle(TToolButtonStyle value)
{
    if (value == style_)
        return;
    style_ = value;
    if ((style_ == tbsSeparator || style_ == tbsDivider) && Width() == 23)
        SetWidth(8);
    if (TToolBar* bar = ToolBar())
        bar->ArrangeControls();
    Invalidate();
}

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
        auto release = [&](int from, int step) {
            for (int i = from; i >= 0 && i < bar->ButtonCount(); i += step) {
                TToolButton* other = bar->Buttons(i);
                if (!other->grouped_ || other->style_ != tbsCheck)
                    break;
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
    action_.Set(
        this, [](TControl* c) { return new TToolButtonActionLink(c); }, value);
}

void TToolButton::Notification(TComponent* component, TOperation operation)
{
    TGraphicControl::Notification(component, operation);
    if (operation != opRemove)
        return;
    action_.Forget(this, component);
    if (component == dropdownMenu_)
        dropdownMenu_ = nullptr;
}

void TToolButton::SetParent(TWinControl* value)
{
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

void TToolButton::Click()
{
    if (!Enabled() || style_ == tbsSeparator || style_ == tbsDivider)
        return;
    if (style_ == tbsCheck && Action() == nullptr)
        SetDown(!down_);
    if (style_ == tbsDropDown && dropdownMenu_ != nullptr && !OnClick && Action() == nullptr) {
        const TPoint below = ClientToScreen(TPoint{0, Height()});
        dropdownMenu_->SetPopupComponent(this);
        dropdownMenu_->Popup(below.X, below.Y);
        return;
    }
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
            TRect line{Width() / 2 - 1, 2, Width() / 2 + 1, Height() - 2};
            DrawFrame3D(*surface, line, clBtnShadow, clBtnHighlight);
        }
        return;
    }
    const TToolBar* bar = ToolBar();
    if (down_)
        DrawFrame3D(*surface, rect, clBtnShadow, clBtnHighlight);
    else if (bar == nullptr || !bar->Flat())
        DrawFrame3D(*surface, rect, clBtnHighlight, clBtnShadow);
    TCustomImageList* images = bar != nullptr ? bar->Images() : nullptr;
    const bool captions = bar != nullptr && bar->ShowCaptions();
    int32_t textTop = 0;
    if (images != nullptr && imageIndex_ >= 0 && imageIndex_ < images->Count()) {
        const int32_t x = (Width() - images->Width()) / 2;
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

void TToolBar::ArrangeControls()
{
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
    int32_t row = 0;
    for (auto& [key, bands] : rows) {
        std::stable_sort(bands.begin(), bands.end(),
                         [](const TControl* a, const TControl* b) { return a->Left() < b->Left(); });
        int32_t x = 0;
        for (TControl* band : bands) {
            x += GrabWidth;
            const int32_t height = std::min(band->Height(), rowSize_ - 2);
            band->SetBounds(x, row * rowSize_ + 1, band->Width(), height);
            x += band->Width() + 2;
        }
        ++row;
    }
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
        TRect grip{band->Left() - GrabWidth + 3, band->Top() + 2, band->Left() - GrabWidth + 6,
                   band->Top() + band->Height() - 2};
        DrawFrame3D(*surface, grip, clBtnHighlight, clBtnShadow);
    }
}

// ---- Unit sections ---------------------------------------------------------------------------------------------

void ComCtrlsInitialization()
{
    RegisterClass(TRichEdit::StaticClass());
    RegisterClass(TStatusBar::StaticClass());
    RegisterClass(TToolBar::StaticClass());
    RegisterClass(TToolButton::StaticClass());
    RegisterClass(TControlBar::StaticClass());
}

void ComCtrlsFinalization()
{
    UnRegisterClass(TControlBar::StaticClass());
    UnRegisterClass(TToolButton::StaticClass());
    UnRegisterClass(TToolBar::StaticClass());
    UnRegisterClass(TStatusBar::StaticClass());
    UnRegisterClass(TRichEdit::StaticClass());
}

} // namespace vx
