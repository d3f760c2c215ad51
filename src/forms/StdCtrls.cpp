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

namespace {

// The byte length of the UTF-8 sequence at s[at], 0 when the bytes there are not one.
size_t SequenceLength(const std::string& s, size_t at)
{
    const auto lead = static_cast<unsigned char>(s[at]);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() - at < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[at + k]);
        if (b < lo || b > hi)
            return 0;
        lo = 0x80;
        hi = 0xBF;
    }
    return length;
}

// A line a widget shows as it stands, as a line of its own: valid UTF-8 without a line break.
bool IsPlainLine(const std::string& s)
{
    for (size_t at = 0; at < s.size();) {
        if (s[at] == '\r' || s[at] == '\n')
            return false;
        const size_t length = SequenceLength(s, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// The length of a plain line in UTF-16 code units (a character beyond the basic plane takes two).
size_t UnitsOf(const std::string& s)
{
    size_t units = 0;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80 || b >= 0xC0)
            units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The byte position in a plain line s reached from from by consuming up to units UTF-16 code units; units keeps
// what is left once the line ends or the next character takes more than is left.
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

// Lines at … at + old - 1 of lines give way to with. A few go one by one; more, in one pass over the list, so
// that a paste of many lines or their removal costs the list's length once, not once per line.
void ReplaceLines(TStrings& lines, int32_t at, int32_t old, std::vector<std::string>& with)
{
    const auto now = static_cast<int32_t>(with.size());
    const int32_t kept = std::min(old, now);
    if (old - kept + now - kept <= 16) {
        for (int32_t i = 0; i < kept; ++i)
            if (lines.Get(at + i) != with[static_cast<size_t>(i)])
                lines.Put(at + i, with[static_cast<size_t>(i)]);
        for (int32_t i = old; i > kept; --i)
            lines.Delete(at + kept);
        for (int32_t i = kept; i < now; ++i)
            lines.Insert(at + i, with[static_cast<size_t>(i)]);
        return;
    }
    const int32_t count = lines.Count();
    std::vector<std::pair<std::string, TObject*>> all;
    all.reserve(static_cast<size_t>(count - old + now));
    for (int32_t i = 0; i < at; ++i)
        all.emplace_back(lines.Get(i), lines.GetObject(i));
    for (std::string& line : with)
        all.emplace_back(std::move(line), nullptr);
    for (int32_t i = at + old; i < count; ++i)
        all.emplace_back(lines.Get(i), lines.GetObject(i));
    lines.Clear();
    for (auto& [line, object] : all)
        lines.AddObject(line, object);
}

} // namespace

// The memo's lines: a string list that keeps what its changes were since the memo last looked, so that one line
// added, inserted, replaced or deleted reaches the widget as that edit alone.
class TMemoStrings : public TStringList {
    VX_CLASS(TMemoStrings, TStringList)
public:
    enum TKind { lcInsert, lcPut, lcDelete };
    struct TChange {
        TKind Kind = lcPut;
        int32_t Index = 0;
        // The new line (lcInsert, lcPut); the UTF-16 length of the line replaced or deleted (lcPut, lcDelete).
        std::string Text;
        size_t OldUnits = 0;
        // The lines an insert holds: more than one when appends were joined, Text then being those plain lines
        // with "\n" between.
        int32_t Lines = 1;
    };

    // While above 0, a line inserted right after the lines of the one change noted so far joins that change.
    int JoinedAppends = 0;

    // How many changes there were since the last call: 0, 1 (change receives it) or 2 for more, or for a change
    // of another kind (a sort, an exchange, a clear).
    int TakeChanges(TChange& change)
    {
        const int changes = changes_;
        changes_ = 0;
        if (changes == 1)
            change = std::move(last_);
        return changes;
    }

    void Put(int index, const std::string& s) override
    {
        Described(TChange{lcPut, index, s, OldUnits(index)}, [&] { TStringList::Put(index, s); });
    }
    void PutObject(int index, TObject* object) override
    {
        quiet_ = true;
        TStringList::PutObject(index, object);
        quiet_ = false;
    }
    void InsertObject(int index, const std::string& s, TObject* object) override
    {
        Described(TChange{lcInsert, index, s, 0}, [&] { TStringList::InsertObject(index, s, object); });
    }
    int AddObject(const std::string& s, TObject* object) override
    {
        // Where a sorted list puts it is the sort's affair: a change of another kind.
        if (Sorted())
            return TStringList::AddObject(s, object);
        int index = 0;
        Described(TChange{lcInsert, Count(), s, 0}, [&] { index = TStringList::AddObject(s, object); });
        return index;
    }
    void Delete(int index) override
    {
        Described(TChange{lcDelete, index, {}, OldUnits(index)}, [&] { TStringList::Delete(index); });
    }

protected:
    void Changing() override
    {
        if (pending_ != nullptr) {
            Note(std::move(*pending_));
            pending_ = nullptr;
        } else if (!quiet_) {
            changes_ = 2;
        }
        quiet_ = false;
        TStringList::Changing();
    }
    void SetUpdateState(bool updating) override
    {
        // An update starting is no change.
        quiet_ = updating;
        TStringList::SetUpdateState(updating);
        quiet_ = false;
    }

private:
    size_t OldUnits(int index) const { return index >= 0 && index < Count() ? UnitsOf(Get(index)) : 0; }
    // Runs one change of the list with what it is, which Changing notes.
    template <class F> void Described(TChange change, F&& f)
    {
        pending_ = &change;
        try {
            f();
        } catch (...) {
            pending_ = nullptr;
            throw;
        }
        pending_ = nullptr;
    }
    void Note(TChange&& change)
    {
        if (JoinedAppends > 0 && changes_ == 1 && Joins(change)) {
            last_.Text += '\n';
            last_.Text += change.Text;
            ++last_.Lines;
            return;
        }
        if (++changes_ == 1)
            last_ = std::move(change);
        else
            changes_ = 2;
    }

    bool Joins(const TChange& change) const
    {
        return change.Kind == lcInsert && last_.Kind == lcInsert && change.Index == last_.Index + last_.Lines &&
               IsPlainLine(change.Text) && (last_.Lines > 1 || IsPlainLine(last_.Text));
    }

    int changes_ = 0;
    TChange last_;
    TChange* pending_ = nullptr;
    // The next Changing is none of the list's text (an update starting, an object set).
    bool quiet_ = false;
};

TCustomMemo::TCustomMemo(TComponent* owner) : TWinControl(owner), lines_(std::make_unique<TMemoStrings>())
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

TStrings* TCustomMemo::Lines() const
{
    return lines_.get();
}

void TCustomMemo::SetLines(TStrings* value)
{
    lines_->Assign(value);
}

void TCustomMemo::SetText(const std::string& value)
{
    lines_->SetText(value);
}

void TCustomMemo::Clear()
{
    lines_->Clear();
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

void TCustomMemo::BeginAppend()
{
    ++lines_->JoinedAppends;
    lines_->BeginUpdate();
}

void TCustomMemo::EndAppend()
{
    if (lines_->JoinedAppends == 0)
        return;
    --lines_->JoinedAppends;
    lines_->EndUpdate();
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

void TCustomMemo::CreateWnd()
{
    TWinControl::CreateWnd();
    // A new widget shows the whole text (its backend made it so); whether it reads back as the lines is learnt
    // here.
    SendWholeText();
}

void TCustomMemo::LinesChanged(TObject*)
{
    if (fromWidget_) {
        // The widget's own change: nothing to send back.
        TMemoStrings::TChange ignored;
        lines_->TakeChanges(ignored);
        return;
    }
    SendLineChange();
    OnChange(this);
}

void TCustomMemo::SendLineChange()
{
    TMemoStrings::TChange change;
    const int changes = lines_->TakeChanges(change);
    if (changes == 0)
        return;
    if (changes > 1 || !inStep_ ||
        (change.Kind != TMemoStrings::lcDelete && change.Lines == 1 && !IsPlainLine(change.Text))) {
        SendWholeText();
        return;
    }
    const int32_t count = lines_->Count();
    const int32_t index = change.Index;
    TTextEdit edit;
    bool endsInBreak = endsInBreak_;
    switch (change.Kind) {
    case TMemoStrings::lcPut:
        edit = TTextEdit{index, 0, change.OldUnits, change.Text};
        break;
    case TMemoStrings::lcInsert:
        // Before another line with a break after it; after the last with a break before it, or into the empty
        // paragraph a final break left.
        if (index + change.Lines < count) {
            edit = TTextEdit{index, 0, 0, change.Text + "\n"};
        } else if (count == change.Lines) {
            edit = TTextEdit{0, 0, 0, change.Text};
        } else if (endsInBreak_) {
            edit = TTextEdit{index, 0, 0, change.Text};
            endsInBreak = false;
        } else {
            edit = TTextEdit{index - 1, UnitsOf(lines_->Get(index - 1)), 0, "\n" + change.Text};
        }
        break;
    case TMemoStrings::lcDelete:
        // With the break after it; the last line, unless a final break follows it, with the break before it.
        if (index < count || endsInBreak_) {
            edit = TTextEdit{index, 0, change.OldUnits + 1, {}};
            endsInBreak = endsInBreak_ && count > 0;
        } else if (count == 0) {
            edit = TTextEdit{0, 0, change.OldUnits, {}};
        } else {
            edit = TTextEdit{index - 1, UnitsOf(lines_->Get(index - 1)), change.OldUnits + 1, {}};
        }
        break;
    }
    if (Widget() != nullptr && !Backend()->ReplaceText(this, Widget(), edit)) {
        SendWholeText();
        return;
    }
    endsInBreak_ = endsInBreak;
}

void TCustomMemo::SendWholeText()
{
    // The whole text holds whatever changes an update still keeps back.
    TMemoStrings::TChange ignored;
    lines_->TakeChanges(ignored);
    endsInBreak_ = false;
    inStep_ = true;
    for (int i = 0; i < lines_->Count() && inStep_; ++i)
        inStep_ = IsPlainLine(lines_->Get(i));
    if (Widget() != nullptr && !Backend()->ReplaceText(this, Widget(), TTextEdit{0, 0, SIZE_MAX, Text()}))
        inStep_ = false;
}

int32_t TCustomMemo::ParagraphCount() const
{
    const int32_t count = lines_->Count();
    return count + (endsInBreak_ || count == 0 ? 1 : 0);
}

std::string TCustomMemo::ParagraphText(int32_t index) const
{
    return index < lines_->Count() ? lines_->Get(index) : std::string();
}

void TCustomMemo::WidgetTextEdited(const std::vector<TTextEdit>& edits, const TWidgetText& text)
{
    TakeWidgetEdits(edits, &text);
}

void TCustomMemo::WidgetTextEdited(const std::vector<TTextEdit>& edits)
{
    TakeWidgetEdits(edits, nullptr);
}

void TCustomMemo::TakeWidgetEdits(const std::vector<TTextEdit>& edits, const TWidgetText* text)
{
    if (edits.empty())
        return;
    fromWidget_ = true;
    lines_->BeginUpdate();
    try {
        if (!inStep_ && text == nullptr)
            throw EListError("The lines do not follow the widget's text");
        if (!inStep_ || !ApplyTextEdits(edits, text))
            TakeWholeText(*text);
    } catch (...) {
        lines_->EndUpdate();
        fromWidget_ = false;
        throw;
    }
    lines_->EndUpdate();
    fromWidget_ = false;
    OnChange(this);
}

bool TCustomMemo::ApplyTextEdits(const std::vector<TTextEdit>& edits, const TWidgetText* text)
{
    // A last line the program left empty is, in the widget's text, the paragraph after a final break.
    if (const int32_t count = lines_->Count(); !endsInBreak_ && count > 0 && lines_->Get(count - 1).empty()) {
        lines_->Delete(count - 1);
        endsInBreak_ = count > 1;
    }
    // The paragraphs each edit made, kept in step with the edits after it, to be read against the widget's.
    std::vector<std::pair<int32_t, int32_t>> made;
    for (const TTextEdit& edit : edits) {
        int32_t replaced = 0, paragraphs = 0;
        if (!ApplyTextEdit(edit, replaced, paragraphs)) {
            if (text != nullptr)
                return false;
            if (edit.Line < 0 || edit.Line >= ParagraphCount())
                throw EListError("List index out of bounds (" + std::to_string(edit.Line) + ")");
            throw EListError("Text position out of range");
        }
        const int32_t first = edit.Line, last = first + replaced - 1, shift = paragraphs - replaced;
        for (auto& [from, to] : made) {
            from = from < first ? from : from > last ? from + shift : first;
            to = to < first ? to : to > last ? to + shift : first + paragraphs - 1;
        }
        made.emplace_back(first, first + paragraphs - 1);
    }
    if (text == nullptr)
        return true;
    if (text->Paragraphs() != ParagraphCount())
        return false;
    for (const auto& [from, to] : made)
        for (int32_t i = from; i <= to; ++i)
            if (ParagraphText(i) != text->Paragraph(i))
                return false;
    return true;
}

bool TCustomMemo::ApplyTextEdit(const TTextEdit& edit, int32_t& replaced, int32_t& made)
{
    const int32_t count = lines_->Count();
    const int32_t paragraphs = ParagraphCount();
    const int32_t line = edit.Line;
    if (line < 0 || line >= paragraphs)
        return false;
    const std::string first = ParagraphText(line);
    size_t units = edit.Column;
    const size_t at = AdvanceUnits(first, 0, units);
    if (units != 0)
        return false;
    // What follows the removed characters up to the end of the last paragraph they reach: a removed break joins
    // the next paragraph, and one character past the end of the text is the final separator some widgets count.
    size_t removed = edit.Removed;
    int32_t last = line;
    std::string reached;
    const std::string* end = &first;
    size_t cut = AdvanceUnits(first, at, removed);
    while (removed > 0) {
        // Ending inside a character of two units fits no text.
        if (cut < end->size())
            return false;
        if (last + 1 == paragraphs) {
            if (removed > 1)
                return false;
            break;
        }
        --removed;
        reached = ParagraphText(++last);
        end = &reached;
        cut = AdvanceUnits(reached, 0, removed);
    }
    // The new paragraphs: the head, the inserted text split at its breaks, the tail.
    std::vector<std::string> paragraphsMade{first.substr(0, at)};
    for (size_t from = 0;;) {
        const size_t br = edit.Inserted.find('\n', from);
        paragraphsMade.back().append(edit.Inserted, from, br == std::string::npos ? std::string::npos : br - from);
        if (br == std::string::npos)
            break;
        paragraphsMade.emplace_back();
        from = br + 1;
    }
    paragraphsMade.back() += end->substr(cut);
    replaced = last - line + 1;
    made = static_cast<int32_t>(paragraphsMade.size());
    bool endsInBreak = endsInBreak_;
    if (last == paragraphs - 1) {
        // The last paragraph, empty, is no line: the one after a final break, or the empty text.
        if (paragraphsMade.back().empty()) {
            paragraphsMade.pop_back();
            endsInBreak = paragraphs - replaced + made > 1;
        } else {
            endsInBreak = false;
        }
    }
    ReplaceLines(*lines_, line, std::max(0, std::min(last, count - 1) - line + 1), paragraphsMade);
    endsInBreak_ = endsInBreak;
    return true;
}

void TCustomMemo::TakeWholeText(const TWidgetText& text)
{
    const std::string whole = text.Whole();
    lines_->SetText(whole);
    endsInBreak_ = !whole.empty() && whole.back() == '\n';
    // Paragraph n is line n unless the widget keeps breaks inside its paragraphs.
    inStep_ = ParagraphCount() == text.Paragraphs();
}

void TCustomMemo::UpdateWidget()
{
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), mpState);
}

// ---- TCustomEdit -----------------------------------------------------------------------------------------------

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner)
{
    TControlStyle style = ControlStyle();
    style.Exclude(csSetCaption);
    SetControlStyle(style);
    SetTabStop(true);
    SetBounds(Left(), Top(), 121, 25);
}

void TEdit::Publish(TPublisher& p)
{
    // The text is the caption, stored once as Text.
    p.Property("Caption", &TControl::Caption, &TControl::SetCaption).Stored(false);
    p.Property("ReadOnly", &TEdit::ReadOnly, &TEdit::SetReadOnly).Default(0);
    p.Property("Text", &TEdit::Text, &TEdit::SetText);
    p.Property("OnChange", &TEdit::OnChange);
}

void TCustomEdit::SetReadOnly(bool value)
{
    if (value == readOnly_)
        return;
    readOnly_ = value;
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), epState);
}

void TCustomEdit::WidgetTextChanged(const std::string& text)
{
    if (text == Text())
        return;
    fromWidget_ = true;
    modified_ = true;
    // OnChange may free the edit.
    const auto alive = life_.Watch();
    try {
        SetCaption(text);
    } catch (...) {
        if (*alive)
            fromWidget_ = false;
        throw;
    }
    if (*alive)
        fromWidget_ = false;
}

void TCustomEdit::TextChanged()
{
    // The widget already shows what it reported; setting it again would move its cursor.
    if (!fromWidget_)
        TWinControl::TextChanged();
    if (!ComponentState().Contains(csLoading))
        Change();
}

void TCustomEdit::Change()
{
    OnChange(this);
}

// ---- TCustomCheckBox -------------------------------------------------------------------------------------------

namespace {

// A button's own click comes from its widget's click signal: the routed mouse messages make none.
void WithoutClickEvents(TControl& control)
{
    TControlStyle style = control.ControlStyle();
    style.Exclude(csClickEvents);
    control.SetControlStyle(style);
}

} // namespace

TCustomCheckBox::TCustomCheckBox(TComponent* owner) : TButtonControl(owner)
{
    WithoutClickEvents(*this);
    SetTabStop(true);
    SetBounds(Left(), Top(), 97, 17);
}

void TCheckBox::Publish(TPublisher& p)
{
    p.Property("Alignment", &TCheckBox::Alignment, &TCheckBox::SetAlignment).Default(taRightJustify);
    p.Property("AllowGrayed", &TCheckBox::AllowGrayed, &TCheckBox::SetAllowGrayed).Default(0);
    // State says it all; Checked is its view.
    p.Property("Checked", &TCheckBox::Checked, &TCheckBox::SetChecked).Stored(false);
    p.Property("State", &TCheckBox::State, &TCheckBox::SetState).Default(cbUnchecked);
}

void TCustomCheckBox::SetState(TCheckBoxState value)
{
    if (value < cbUnchecked || value > cbGrayed || value == state_)
        return;
    state_ = value;
    UpdateWidget();
    if (!ComponentState().Contains(csLoading))
        Click();
}

void TCustomCheckBox::Toggle()
{
    if (!Enabled())
        return;
    switch (state_) {
    case cbUnchecked:
        SetState(cbChecked);
        break;
    case cbChecked:
        SetState(allowGrayed_ ? cbGrayed : cbUnchecked);
        break;
    case cbGrayed:
        SetState(cbUnchecked);
        break;
    }
}

void TCustomCheckBox::SetAlignment(TAlignment value)
{
    if (value == alignment_)
        return;
    alignment_ = value;
    UpdateWidget();
}

void TCustomCheckBox::UpdateWidget()
{
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), cpState);
}

// ---- TRadioButton ----------------------------------------------------------------------------------------------

TRadioButton::TRadioButton(TComponent* owner) : TButtonControl(owner)
{
    WithoutClickEvents(*this);
    SetBounds(Left(), Top(), 113, 17);
}

void TRadioButton::Publish(TPublisher& p)
{
    p.Property("Alignment", &TRadioButton::Alignment, &TRadioButton::SetAlignment).Default(taRightJustify);
    p.Property("Checked", &TRadioButton::Checked, &TRadioButton::SetChecked).Default(0);
}

void TRadioButton::SetChecked(bool value)
{
    if (value == checked_)
        return;
    checked_ = value;
    UpdateWidget();
    if (!value)
        return;
    // The siblings let go of their check without a click of their own.
    if (TWinControl* parent = Parent())
        for (int i = 0; i < parent->ControlCount(); ++i)
            if (auto* other = dynamic_cast<TRadioButton*>(parent->Controls(i)); other != nullptr && other != this)
                other->SetChecked(false);
    if (!ComponentState().Contains(csLoading))
        Click();
}

void TRadioButton::SetAlignment(TAlignment value)
{
    if (value == alignment_)
        return;
    alignment_ = value;
    UpdateWidget();
}

void TRadioButton::UpdateWidget()
{
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), rpState);
}

// ---- Item lists ------------------------------------------------------------------------------------------------

// The items of a combo or list box: one item added, inserted, replaced or deleted reaches the widget as that change
// alone, so that filling a list item by item costs each item once.
class TListControlStrings : public TMemoStrings {
    VX_CLASS(TListControlStrings, TMemoStrings)
public:
    TListControlStrings() = default;

    TItemsChange TakeItemsChange()
    {
        TChange change;
        if (TakeChanges(change) != 1)
            return TItemsChange{};
        const TItemsChange::TKind kind = change.Kind == lcInsert ? TItemsChange::icInsert
                                         : change.Kind == lcPut  ? TItemsChange::icPut
                                                                 : TItemsChange::icDelete;
        return TItemsChange{kind, change.Index};
    }
};

namespace {

// An index that names an item of a list of count, else -1.
int32_t ItemOrNone(int32_t index, int32_t count)
{
    return index >= 0 && index < count ? index : -1;
}

} // namespace

// ---- TCustomComboBox -------------------------------------------------------------------------------------------

TCustomComboBox::TCustomComboBox(TComponent* owner)
    : TWinControl(owner), items_(std::make_unique<TListControlStrings>())
{
    TControlStyle style = ControlStyle();
    style.Exclude(csSetCaption);
    SetControlStyle(style);
    items_->SetOnChange(MakeMethod<&TCustomComboBox::ItemsChanged>(this));
    SetTabStop(true);
    SetBounds(Left(), Top(), 145, 25);
}

TCustomComboBox::~TCustomComboBox()
{
    items_->SetOnChange(TNotifyEvent());
}

void TComboBox::Publish(TPublisher& p)
{
    p.Property("Caption", &TControl::Caption, &TControl::SetCaption).Stored(false);
    p.Property("Style", &TComboBox::Style, &TComboBox::SetStyle).Default(csDropDown);
    p.Property("DropDownCount", &TComboBox::DropDownCount, &TComboBox::SetDropDownCount).Default(8);
    p.Property("Sorted", &TComboBox::Sorted, &TComboBox::SetSorted).Default(0);
    p.Property("Items", &TComboBox::Items, &TComboBox::SetItems);
    p.Property("ItemIndex", &TComboBox::ItemIndex, &TComboBox::SetItemIndex).Default(-1);
    p.Property("Text", &TComboBox::Text, &TComboBox::SetText);
    p.Property("OnChange", &TComboBox::OnChange);
    p.Property("OnSelect", &TComboBox::OnSelect);
}

TStrings* TCustomComboBox::Items() const
{
    return items_.get();
}

void TCustomComboBox::SetItems(TStrings* value)
{
    items_->Assign(value);
}

bool TCustomComboBox::Sorted() const
{
    return items_->Sorted();
}

void TCustomComboBox::SetSorted(bool value)
{
    items_->SetSorted(value);
}

void TCustomComboBox::SetItemIndex(int32_t value)
{
    // Read before or after the items: checked once both are there.
    if (ComponentState().Contains(csLoading)) {
        itemIndex_ = value;
        return;
    }
    value = ItemOrNone(value, items_->Count());
    if (value == itemIndex_)
        return;
    itemIndex_ = value;
    if (value >= 0)
        SetCaption(items_->Get(value));
    else if (style_ == csDropDownList)
        SetCaption(std::string());
    UpdateWidget(cpItemIndex);
}

void TCustomComboBox::SetStyle(TComboBoxStyle value)
{
    if (value == style_)
        return;
    style_ = value;
    UpdateWidget(cpStyle);
}

void TCustomComboBox::SetDropDownCount(int32_t value)
{
    dropDownCount_ = std::max(1, value);
    UpdateWidget(cpStyle);
}

std::string TCustomComboBox::Text() const
{
    if (style_ == csDropDownList)
        return itemIndex_ >= 0 && itemIndex_ < items_->Count() ? items_->Get(itemIndex_) : std::string();
    return Caption();
}

void TCustomComboBox::SetText(const std::string& value)
{
    if (ComponentState().Contains(csLoading)) {
        SetCaption(value);
        return;
    }
    // The text of an item chooses it; a drop-down list shows nothing else.
    const int32_t index = items_->IndexOf(value);
    if (style_ == csDropDownList && index < 0)
        return;
    SetCaption(value);
    if (index != itemIndex_) {
        itemIndex_ = index;
        UpdateWidget(cpItemIndex);
    }
}

void TCustomComboBox::Clear()
{
    items_->Clear();
    SetCaption(std::string());
}

void TCustomComboBox::WidgetItemChosen(int32_t index)
{
    index = ItemOrNone(index, items_->Count());
    itemIndex_ = index;
    if (index >= 0)
        SetCaption(items_->Get(index));
    Select();
}

void TCustomComboBox::WidgetTextChanged(const std::string& text)
{
    if (text == Caption())
        return;
    SetCaption(text);
    itemIndex_ = items_->IndexOf(text);
    Change();
}

void TCustomComboBox::Select()
{
    if (OnSelect)
        OnSelect(this);
    else
        Change();
}

void TCustomComboBox::Loaded()
{
    TWinControl::Loaded();
    const int32_t index = itemIndex_;
    const std::string text = Caption();
    itemIndex_ = -1;
    SetItemIndex(index);
    if (itemIndex_ < 0 && style_ != csDropDownList)
        SetCaption(text);
}

void TCustomComboBox::ItemsChanged(TObject*)
{
    itemsChange_ = items_->TakeItemsChange();
    if (!ComponentState().Contains(csLoading))
        itemIndex_ = ItemOrNone(itemIndex_, items_->Count());
    UpdateWidget(cpItems);
}

void TCustomComboBox::UpdateWidget(uint32_t property)
{
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), property);
}

// ---- TCustomListBox --------------------------------------------------------------------------------------------

TCustomListBox::TCustomListBox(TComponent* owner) : TWinControl(owner), items_(std::make_unique<TListControlStrings>())
{
    WithoutClickEvents(*this);
    items_->SetOnChange(MakeMethod<&TCustomListBox::ItemsChanged>(this));
    SetTabStop(true);
    SetBounds(Left(), Top(), 121, 97);
}

TCustomListBox::~TCustomListBox()
{
    items_->SetOnChange(TNotifyEvent());
}

void TListBox::Publish(TPublisher& p)
{
    p.Property("MultiSelect", &TListBox::MultiSelect, &TListBox::SetMultiSelect).Default(0);
    p.Property("Sorted", &TListBox::Sorted, &TListBox::SetSorted).Default(0);
    p.Property("Items", &TListBox::Items, &TListBox::SetItems);
    p.Property("ItemIndex", &TListBox::ItemIndex, &TListBox::SetItemIndex).Default(-1);
}

TStrings* TCustomListBox::Items() const
{
    return items_.get();
}

void TCustomListBox::SetItems(TStrings* value)
{
    items_->Assign(value);
}

bool TCustomListBox::Sorted() const
{
    return items_->Sorted();
}

void TCustomListBox::SetSorted(bool value)
{
    items_->SetSorted(value);
}

int32_t TCustomListBox::Count() const
{
    return items_->Count();
}

void TCustomListBox::SetItemIndex(int32_t value)
{
    if (ComponentState().Contains(csLoading)) {
        itemIndex_ = value;
        return;
    }
    value = ItemOrNone(value, Count());
    if (value == itemIndex_)
        return;
    itemIndex_ = value;
    UpdateWidget(lpSelection);
}

void TCustomListBox::SetMultiSelect(bool value)
{
    if (value == multiSelect_)
        return;
    multiSelect_ = value;
    // The chosen item is the selection the other way starts with.
    selected_.assign(static_cast<size_t>(Count()), false);
    // While read from a stream the index may lie past the items; it is checked once the box is read whole.
    if (value && itemIndex_ >= 0 && itemIndex_ < Count())
        selected_[static_cast<size_t>(itemIndex_)] = true;
    UpdateWidget(lpMultiSelect);
}

void TCustomListBox::CheckIndex(int32_t index) const
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

bool TCustomListBox::Selected(int32_t index) const
{
    CheckIndex(index);
    return multiSelect_ ? static_cast<bool>(selected_[static_cast<size_t>(index)]) : index == itemIndex_;
}

void TCustomListBox::SetSelected(int32_t index, bool value)
{
    CheckIndex(index);
    if (multiSelect_)
        selected_[static_cast<size_t>(index)] = value;
    else if (value)
        itemIndex_ = index;
    else if (index == itemIndex_)
        itemIndex_ = -1;
    UpdateWidget(lpSelection);
}

int32_t TCustomListBox::SelCount() const
{
    if (!multiSelect_)
        return itemIndex_ >= 0 ? 1 : 0;
    return static_cast<int32_t>(std::count(selected_.begin(), selected_.end(), true));
}

void TCustomListBox::Clear()
{
    items_->Clear();
}

void TCustomListBox::WidgetSelectionChanged(int32_t itemIndex, const std::vector<int32_t>& selected)
{
    itemIndex_ = ItemOrNone(itemIndex, Count());
    if (multiSelect_) {
        selected_.assign(static_cast<size_t>(Count()), false);
        for (const int32_t i : selected)
            if (ItemOrNone(i, Count()) >= 0)
                selected_[static_cast<size_t>(i)] = true;
    }
    Click();
}

void TCustomListBox::Loaded()
{
    TWinControl::Loaded();
    const int32_t index = itemIndex_;
    itemIndex_ = -1;
    SetItemIndex(index);
}

void TCustomListBox::ItemsChanged(TObject*)
{
    itemsChange_ = items_->TakeItemsChange();
    if (!ComponentState().Contains(csLoading))
        itemIndex_ = ItemOrNone(itemIndex_, Count());
    // The selection marks move with the items around them.
    const auto at = static_cast<size_t>(itemsChange_.Index);
    if (itemsChange_.Kind == TItemsChange::icInsert && at <= selected_.size())
        selected_.insert(selected_.begin() + static_cast<ptrdiff_t>(at), false);
    else if (itemsChange_.Kind == TItemsChange::icDelete && at < selected_.size())
        selected_.erase(selected_.begin() + static_cast<ptrdiff_t>(at));
    selected_.resize(static_cast<size_t>(Count()), false);
    UpdateWidget(lpItems);
}

void TCustomListBox::UpdateWidget(uint32_t property)
{
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), property);
}

// ---- TCustomGroupBox -------------------------------------------------------------------------------------------

TCustomGroupBox::TCustomGroupBox(TComponent* owner) : TWinControl(owner)
{
    TControlStyle style = ControlStyle();
    style.Include(csAcceptsControls);
    SetControlStyle(style);
    SetColor(clBtnFace);
    SetBounds(Left(), Top(), 185, 105);
}

void TGroupBox::Publish(TPublisher& p)
{
    p.Property("Color", &TControl::Color, &TControl::SetColor).Type("TColor").Default(clBtnFace);
}

// ---- Unit sections ---------------------------------------------------------------------------------------------

void StdCtrlsInitialization()
{
    RegisterClass(TLabel::StaticClass());
    RegisterClass(TButton::StaticClass());
    RegisterClass(TMemo::StaticClass());
    RegisterClass(TEdit::StaticClass());
    RegisterClass(TCheckBox::StaticClass());
    RegisterClass(TRadioButton::StaticClass());
    RegisterClass(TComboBox::StaticClass());
    RegisterClass(TListBox::StaticClass());
    RegisterClass(TGroupBox::StaticClass());
}

void StdCtrlsFinalization()
{
    UnRegisterClass(TGroupBox::StaticClass());
    UnRegisterClass(TListBox::StaticClass());
    UnRegisterClass(TComboBox::StaticClass());
    UnRegisterClass(TRadioButton::StaticClass());
    UnRegisterClass(TCheckBox::StaticClass());
    UnRegisterClass(TEdit::StaticClass());
    UnRegisterClass(TMemo::StaticClass());
    UnRegisterClass(TButton::StaticClass());
    UnRegisterClass(TLabel::StaticClass());
}

} // namespace vx
