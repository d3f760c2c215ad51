// StdCtrls: labels, push buttons and multi-line edits. A label is a graphic control its parent paints; a button
// and a memo are the toolkit's own widgets, whose input still passes the control's WindowProc first.
#pragma once

#include "forms/ActnList.h"
#include "forms/Controls.h"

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

// Multi-line plain text. Lines and the widget's text stay one: a change of either reaches the other.
class TCustomMemo : public TWinControl {
    VX_CLASS(TCustomMemo, TWinControl)
public:
    explicit TCustomMemo(TComponent* owner);
    ~TCustomMemo() override;

    TStrings* Lines() const { return lines_.get(); }
    void SetLines(TStrings* value) { lines_->Assign(value); }
    // The lines joined by line breaks.
    std::string Text() const;
    void SetText(const std::string& value) { lines_->SetText(value); }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle value);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);
    void Clear() { lines_->Clear(); }

    // The memo's own properties for its backend's UpdateProperty: the whole state (text, read-only, scroll bars,
    // word wrap).
    enum TMemoProperty : uint32_t { mpState };
    // One edit of the widget's text: at Line and Column, Removed characters gave way to Inserted (its line breaks
    // "\n"). Column and Removed count the widget's characters: UTF-16 code units, a line break one.
    struct TTextEdit {
        int32_t Line = 0;
        size_t Column = 0;
        size_t Removed = 0;
        std::string Inserted;
    };
    // What the widget shows, from the control's state; and the text the user typed, back into Lines: the whole
    // text, or the edits of one change in the order they happened (each touching only the lines it reaches), with
    // one OnChange.
    void UpdateWidget();
    void WidgetTextChanged(const std::string& text);
    void WidgetTextEdited(const std::vector<TTextEdit>& edits);

    TNotifyEvent OnChange;

protected:
    void LinesChanged(TObject* sender);

private:
    void ApplyTextEdit(const TTextEdit& edit);

    std::unique_ptr<TStringList> lines_;
    bool readOnly_ = false;
    TScrollStyle scrollBars_ = ssNone;
    bool wordWrap_ = true;
    // Set while the widget's text is being taken into Lines, so that it is not written back.
    bool fromWidget_ = false;
};

class TMemo : public TCustomMemo {
    VX_CLASS(TMemo, TCustomMemo)
public:
    explicit TMemo(TComponent* owner) : TCustomMemo(owner) {}
    static void Publish(TPublisher& p);
};

} // namespace vx
