#include "forms/StdCtrls.h"

#include "forms/Forms.h"
#include "forms/FormsUnitSections.h"
#include "forms/Keyboard.h"
#include "forms/PaintHelpers.h"
#include "forms/WidgetSet.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vx {

// ---- TCustomLabel ----------------------------------------------------------------------------------------------

TCustomLabel::TCustomLabel(TComponent* owner) : TGraphicControl(owner), font_(std::make_unique<TFont>())
{
    font_->OnChange = MakeMethod<&TCustomLabel::FontChanged>(this);
    SetBounds(Left(), Top(), 65, 17);
}

TCustomLabel::~TCustomLabel() = default;

void TLabel::Publish(TPublisher& p)
{
    p.Property("Alignment", &TLabel::Alignment, &TLabel::SetAlignment).Default(taLeftJustify);
    p.Property("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize).Default(1);
    p.Property("Font", &TLabel::Font, &TLabel::SetFont);
    p.Property("Layout", &TLabel::Layout, &TLabel::SetLayout).Default(tlTop);
    p.Property("Transparent", &TLabel::Transparent, &TLabel::SetTransparent).Default(0);
    p.Property("WordWrap", &TLabel::WordWrap, &TLabel::SetWordWrap).Default(0);
}

void TCustomLabel::SetAlignment(TAlignment value)
{
    if (value == alignment_)
        return;
    alignment_ = value;
    Invalidate();
}

void TCustomLabel::SetAutoSize(bool value)
{
    if (value == autoSize_)
        return;
    autoSize_ = value;
    AdjustBounds();
}

void TCustomLabel::SetLayout(TTextLayout value)
{
    if (value == layout_)
        return;
    layout_ = value;
    Invalidate();
}

void TCustomLabel::SetTransparent(bool value)
{
    if (value == transparent_)
        return;
    transparent_ = value;
    Invalidate();
}

void TCustomLabel::SetWordWrap(bool value)
{
    if (value == wordWrap_)
        return;
    wordWrap_ = value;
    AdjustBounds();
    Invalidate();
}

void TCustomLabel::FontChanged(TObject*)
{
    AdjustBounds();
    Invalidate();
}

void TCustomLabel::TextChanged()
{
    TGraphicControl::TextChanged();
    AdjustBounds();
    Invalidate();
}

void TCustomLabel::Loaded()
{
    TGraphicControl::Loaded();
    AdjustBounds();
}

void TCustomLabel::AdjustBounds()
{
    // Text is measured with the toolkit's fonts.
    if (!autoSize_ || ComponentState().Contains(csLoading))
        return;
    const std::string& caption = Caption();
    TSize bounds;
    if (!WidgetSet().MeasureText(*font_, wordWrap_ || !caption.empty() ? caption : std::string(" "),
                                 wordWrap_ ? std::max(1, Width()) : 0, bounds))
        return;
    const int32_t width = wordWrap_ ? Width() : bounds.cx;
    // Right-aligned labels keep their right edge.
    const int32_t left = alignment_ == taRightJustify ? Left() + Width() - width : Left();
    SetBounds(left, Top(), width, bounds.cy);
}

void TCustomLabel::Paint()
{
    TControlPaint paint(Canvas());
    TPaintSurface* surface = paint.Surface();
    if (surface == nullptr)
        return;
    const TRect rect{0, 0, Width(), Height()};
    if (!transparent_)
        surface->FillRect(rect, Color());
    uint32_t flags = TextFlagsOf(alignment_);
    flags |= layout_ == tlTop ? tfTop : layout_ == tlBottom ? tfBottom : tfVCenter;
    if (wordWrap_)
        flags |= tfWordWrap;
    TFont font;
    font.Assign(font_.get());
    if (!Enabled())
        font.SetColor(clGrayText);
    surface->DrawText(rect, Caption(), font, flags);
}

// ---- TButton ---------------------------------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TButtonControl(owner)
{
    TControlStyle style = ControlStyle();
    style.Exclude(csClickEvents);
    SetControlStyle(style);
    SetTabStop(true);
    SetBounds(Left(), Top(), 75, 25);
}

TButton::~TButton() = default;

void TButton::Publish(TPublisher& p)
{
    p.Property("Action", &TButton::Action, &TButton::SetAction);
    p.Property("Cancel", &TButton::Cancel, &TButton::SetCancel).Default(0);
    p.Property("Default", &TButton::Default, &TButton::SetDefault).Default(0);
    p.Property("ModalResult", &TButton::ModalResult, &TButton::SetModalResult).Default(mrNone);
}

void TButton::SetAction(TBasicAction* value)
{
    action_.Set(
        this, [](TControl* c) { return new TControlActionLink(c); }, value);
}

void TButton::Click()
{
    if (!Enabled())
        return;
    if (modalResult_ != mrNone)
        if (TCustomForm* form = GetParentForm(this))
            form->SetModalResult(modalResult_);
    if (!action_.Click(this))
        TButtonControl::Click();
}

void TButton::WndProc(TMessage& message)
{
    if (message.Msg == CM_DIALOGKEY) {
        const auto key = static_cast<uint16_t>(message.WParam);
        if (((key == VK_RETURN && default_) || (key == VK_ESCAPE && cancel_)) && Enabled() && Showing()) {
            Click();
            message.Result = 1;
            return;
        }
    }
    TButtonControl::WndProc(message);
}

void TButton::Notification(TComponent* component, TOperation operation)
{
    TButtonControl::Notification(component, operation);
    if (operation == opRemove)
        action_.Forget(this, component);
}

// ---- TCustomMemo -----------------------------------------------------------------------------------------------

TCustomMemo::TCustomMemo(TComponent* owner) : TWinControl(owner), lines_(std::make_unique<TStringList>())
{
    lines_->SetOnChange(MakeMethod<&TCustomMemo::LinesChanged>(this));
    SetTabStop(true);
    SetBounds(Left(), Top(), 185, 89);
}

TCustomMemo::~TCustomMemo()
{
    lines_->SetOnChange(TNotifyEvent());
}

void TMemo::Publish(TPublisher& p)
{
    p.Property("Lines", &TMemo::Lines, &TMemo::SetLines);
    p.Property("ReadOnly", &TMemo::ReadOnly, &TMemo::SetReadOnly).Default(0);
    p.Property("ScrollBars", &TMemo::ScrollBars, &TMemo::SetScrollBars).Default(ssNone);
    p.Property("WordWrap", &TMemo::WordWrap, &TMemo::SetWordWrap).Default(1);
    p.Property("OnChange", &TMemo::OnChange);
}

std::string TCustomMemo::Text() const
{
    // The lines joined, without a break after the last.
    std::string text;
    for (int i = 0; i < lines_->Count(); ++i) {
        if (i > 0)
            text += "\n";
        text += lines_->Get(i);
    }
    return text;
}

void TCustomMemo::SetReadOnly(bool value)
{
    if (value == readOnly_)
        return;
    readOnly_ = value;
    UpdateWidget();
}

void TCustomMemo::SetScrollBars(TScrollStyle value)
{
    if (value == scrollBars_)
        return;
    scrollBars_ = value;
    UpdateWidget();
}

void TCustomMemo::SetWordWrap(bool value)
{
    if (value == wordWrap_)
        return;
    wordWrap_ = value;
    UpdateWidget();
}

void TCustomMemo::LinesChanged(TObject*)
{
    if (fromWidget_)
        return;
    UpdateWidget();
    OnChange(this);
}

void TCustomMemo::WidgetTextChanged(const std::string& text)
{
    if (text == Text())
        return;
    fromWidget_ = true;
    try {
        lines_->SetText(text);
    } catch (...) {
        fromWidget_ = false;
        throw;
    }
    fromWidget_ = false;
    OnChange(this);
}

namespace {

// The byte position in s reached from from by consuming up to units UTF-16 code units (a character beyond the
// basic plane takes two); units keeps what is left once the string ends.
size_t AdvanceUnits(const std::string& s, size_t from, size_t& units)
{
    size_t at = from;
    while (units > 0 && at < s.size()) {
        const auto lead = static_cast<unsigned char>(s[at]);
        const size_t bytes = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const size_t taken = bytes == 4 ? 2 : 1;
        if (taken > units)
            break;
        units -= taken;
        at = std::min(s.size(), at + bytes);
    }
    return at;
}

} // namespace

void TCustomMemo::WidgetTextEdited(const std::vector<TTextEdit>& edits)
{
    if (edits.empty())
        return;
    fromWidget_ = true;
    lines_->BeginUpdate();
    try {
        for (const TTextEdit& edit : edits)
            ApplyTextEdit(edit);
    } catch (...) {
        lines_->EndUpdate();
        fromWidget_ = false;
        throw;
    }
    lines_->EndUpdate();
    fromWidget_ = false;
    OnChange(this);
}

void TCustomMemo::ApplyTextEdit(const TTextEdit& edit)
{
    const int32_t line = edit.Line;
    size_t removed = edit.Removed;
    const std::string& inserted = edit.Inserted;
    // Lines are the text split at its line breaks, a break at the very end starting no line: the widget's text
    // may end in an empty line that Lines do not hold, which is line Count().
    const int32_t count = lines_->Count();
    auto lineText = [&](int32_t index) { return index < count ? lines_->Get(index) : std::string(); };
    if (line < 0 || line > count)
        throw EListError("List index out of bounds (" + std::to_string(line) + ")");
    const std::string first = lineText(line);
    size_t units = edit.Column;
    const size_t at = AdvanceUnits(first, 0, units);
    if (units != 0)
        throw EListError("Text position out of range");
    // What follows the removed characters up to the end of the last line they reach (a removed line break joins
    // the next line). Characters past the end of the text are none: a toolkit may count a final separator.
    std::string tail = first.substr(AdvanceUnits(first, at, removed));
    int32_t last = line;
    while (removed > 0 && last + 1 <= count) {
        --removed;
        tail = lineText(++last);
        tail.erase(0, AdvanceUnits(tail, 0, removed));
    }
    // The new text of lines line … last: the head, the inserted text split at its breaks, the tail.
    std::vector<std::string> lines{first.substr(0, at)};
    for (size_t from = 0;;) {
        const size_t br = inserted.find('\n', from);
        lines.back().append(inserted, from, br == std::string::npos ? std::string::npos : br - from);
        if (br == std::string::npos)
            break;
        lines.emplace_back();
        from = br + 1;
    }
    lines.back() += tail;
    if (last >= count - 1 && lines.back().empty())
        lines.pop_back();
    const int32_t replaced = std::max(0, std::min(last, count - 1) - line + 1);
    const auto kept = static_cast<int32_t>(std::min<size_t>(lines.size(), static_cast<size_t>(replaced)));
    for (int32_t i = 0; i < kept; ++i)
        if (lines_->Get(line + i) != lines[static_cast<size_t>(i)])
            lines_->Put(line + i, lines[static_cast<size_t>(i)]);
    for (int32_t i = replaced; i > kept; --i)
        lines_->Delete(line + kept);
    for (size_t i = static_cast<size_t>(kept); i < lines.size(); ++i)
        lines_->Insert(line + static_cast<int32_t>(i), lines[i]);
}

void TCustomMemo::UpdateWidget()
{
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), mpState);
}

// ---- Unit sections ---------------------------------------------------------------------------------------------

void StdCtrlsInitialization()
{
    RegisterClass(TLabel::StaticClass());
    RegisterClass(TButton::StaticClass());
    RegisterClass(TMemo::StaticClass());
}

void StdCtrlsFinalization()
{
    UnRegisterClass(TMemo::StaticClass());
    UnRegisterClass(TButton::StaticClass());
    UnRegisterClass(TLabel::StaticClass());
}

} // namespace vx
