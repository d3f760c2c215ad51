// StdCtrls: labels, push buttons and multi-line edits. A label is a graphic control its parent paints; a button
// and a memo are the toolkit's own widgets, whose input still passes the control's WindowProc first.
#pragma once

#include "forms/ActnList.h"
#include "forms/Controls.h"
#include "forms/WidgetSet.h"

#include "rtl/ClassesStrings.h"
#include "rtl/graphics/Graphics.h"

#include <memory>
#include <string>
#include <vector>

namespace vx {

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
VX_ENUM_TYPE(TScrollStyle, "ssNone", "ssHorizontal", "ssVertical", "ssBoth")

// A caption drawn by its parent. With AutoSize (the default) the label takes the size of its text once a toolkit
// runs.
class TCustomLabel : public TGraphicControl {
    VX_CLASS(TCustomLabel, TGraphicControl)
public:
    explicit TCustomLabel(TComponent* owner);
    ~TCustomLabel() override;

    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);
    TFont* Font() const { return font_.get(); }
    void SetFont(TFont* value) { font_->Assign(value); }

protected:
    void Paint() override;
    void TextChanged() override;
    void Loaded() override;
    // The size of the text when AutoSize asks for it.
    void AdjustBounds();

private:
    void FontChanged(TObject* sender);

    std::unique_ptr<TFont> font_;
    TAlignment alignment_ = taLeftJustify;
    bool autoSize_ = true;
    TTextLayout layout_ = tlTop;
    bool transparent_ = false;
    bool wordWrap_ = false;
};

class TLabel : public TCustomLabel {
    VX_CLASS(TLabel, TCustomLabel)
public:
    explicit TLabel(TComponent* owner) : TCustomLabel(owner) {}
    static void Publish(TPublisher& p);
};

class TButtonControl : public TWinControl {
    VX_CLASS(TButtonControl, TWinControl)
public:
    explicit TButtonControl(TComponent* owner) : TWinControl(owner) {}
};

// A push button. A click sets the form's ModalResult to the button's (when not mrNone), then runs OnClick or the
// button's action. Enter clicks the Default button and Esc the Cancel button of the form.
class TButton : public TButtonControl {
    VX_CLASS(TButton, TButtonControl)
public:
    explicit TButton(TComponent* owner);
    ~TButton() override;
    static void Publish(TPublisher& p);

    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult value) { modalResult_ = value; }
    bool Default() const { return default_; }
    void SetDefault(bool value) { default_ = value; }
    bool Cancel() const { return cancel_; }
    void SetCancel(bool value) { cancel_ = value; }
    TBasicAction* Action() const { return action_.Action(); }
    void SetAction(TBasicAction* value);

    // What pressing the button does.
    void Click() override;

protected:
    void WndProc(TMessage& message) override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    TModalResult modalResult_ = mrNone;
    bool default_ = false;
    bool cancel_ = false;
    TActionClient<TControlActionLink> action_;
};

class TMemoStrings;

// Multi-line plain text. Lines and the widget's text stay one: a change of either reaches the other as the edit
// it was, so that a key typed or a line added costs the same whatever the length of the text.
class TCustomMemo : public TWinControl {
    VX_CLASS(TCustomMemo, TWinControl)
public:
    explicit TCustomMemo(TComponent* owner);
    ~TCustomMemo() override;

    TStrings* Lines() const;
    void SetLines(TStrings* value);
    // The lines joined by line breaks.
    std::string Text() const;
    void SetText(const std::string& value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle value);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);
    void Clear();

    // The memo's own properties for its backend's UpdateProperty: read-only, scroll bars and word wrap (the text
    // goes through ReplaceText).
    enum TMemoProperty : uint32_t { mpState };
    using TTextEdit = vx::TTextEdit;
    // What the widget shows, from the control's state.
    void UpdateWidget();
    // The edits of one change of the widget's text, in the order they happened, with the widget's text after
    // them: the lines they reach change, checked against the widget's paragraphs there. Whenever the lines and the
    // widget's paragraphs disagree (an edit that fits no line, a paragraph that reads otherwise, a line the
    // program set that the widget shows otherwise), the lines become the widget's whole text afresh, split at its
    // breaks. One OnChange.
    void WidgetTextEdited(const std::vector<TTextEdit>& edits, const TWidgetText& text);
    // The same from a report that comes without the widget's text: the edits are taken as they stand, and one
    // that fits no line raises EListError (the edits before it stay made).
    void WidgetTextEdited(const std::vector<TTextEdit>& edits);

    TNotifyEvent OnChange;

protected:
    void CreateWnd() override;
    void LinesChanged(TObject* sender);

private:
    void TakeWidgetEdits(const std::vector<TTextEdit>& edits, const TWidgetText* text);
    bool ApplyTextEdits(const std::vector<TTextEdit>& edits, const TWidgetText* text);
    bool ApplyTextEdit(const TTextEdit& edit, int32_t& replacedParagraphs, int32_t& newParagraphs);
    void TakeWholeText(const TWidgetText& text);
    int32_t ParagraphCount() const;
    std::string ParagraphText(int32_t index) const;
    // A program's change of Lines to the widget: one line's as that edit, any other as the whole text.
    void SendLineChange();
    void SendWholeText();

    std::unique_ptr<TMemoStrings> lines_;
    bool readOnly_ = false;
    TScrollStyle scrollBars_ = ssNone;
    bool wordWrap_ = true;
    // Set while the widget's text is being taken into Lines, so that it is not written back.
    bool fromWidget_ = false;
    // The widget's text as the memo knows it: paragraph n is line n, and after the last line comes one more,
    // empty paragraph when the text ends in a break (or when there are no lines: an empty text). True while that
    // holds and every line reads back from the widget as it stands; otherwise the widget's next edit takes its
    // whole text, and the program's changes go to it whole.
    bool endsInBreak_ = false;
    bool inStep_ = true;
};

class TMemo : public TCustomMemo {
    VX_CLASS(TMemo, TCustomMemo)
public:
    explicit TMemo(TComponent* owner) : TCustomMemo(owner) {}
    static void Publish(TPublisher& p);
};

} // namespace vx
