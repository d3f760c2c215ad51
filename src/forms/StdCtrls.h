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
    // Lines added one after another between BeginAppend and EndAppend reach the widget as one edit at EndAppend
    // (the outermost of nested pairs), so that it lays its text out once for all of them; Lines holds each line at
    // once. Lines is in an update meanwhile: one OnChange at the end, and any other change sends the whole text.
    void BeginAppend();
    void EndAppend();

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

// What tells a control's own code, after it ran an event handler, whether the handler freed the control: true while
// the owner of the token lives.
class TLifeToken {
public:
    TLifeToken() : alive_(std::make_shared<bool>(true)) {}
    ~TLifeToken() { *alive_ = false; }
    TLifeToken(const TLifeToken&) = delete;
    TLifeToken& operator=(const TLifeToken&) = delete;
    // A view to keep across the handler.
    std::shared_ptr<const bool> Watch() const { return alive_; }

private:
    std::shared_ptr<bool> alive_;
};

// ---- Edits -------------------------------------------------------------------------------------------------------

// One line of text in the toolkit's line editor. The text is the control's caption; a change of it, by the program
// or typed, runs OnChange once and (typed) sets Modified.
class TCustomEdit : public TWinControl {
    VX_CLASS(TCustomEdit, TWinControl)
public:
    explicit TCustomEdit(TComponent* owner);

    const std::string& Text() const { return Caption(); }
    void SetText(const std::string& value) { SetCaption(value); }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    bool Modified() const { return modified_; }
    void SetModified(bool value) { modified_ = value; }
    void Clear() { SetText(std::string()); }

    // The edit's own properties for its backend's UpdateProperty (the text goes through UpdateText).
    enum TEditProperty : uint32_t { epState };
    // The widget's text after the user changed it.
    void WidgetTextChanged(const std::string& text);

    TNotifyEvent OnChange;

protected:
    void TextChanged() override;
    // OnChange.
    virtual void Change();

private:
    bool readOnly_ = false;
    bool modified_ = false;
    bool fromWidget_ = false;
    TLifeToken life_;
};

class TEdit : public TCustomEdit {
    VX_CLASS(TEdit, TCustomEdit)
public:
    explicit TEdit(TComponent* owner) : TCustomEdit(owner) {}
    static void Publish(TPublisher& p);
};

// ---- Check boxes and radio buttons -----------------------------------------------------------------------------

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
VX_ENUM_TYPE(TCheckBoxState, "cbUnchecked", "cbChecked", "cbGrayed")

// A box before (Alignment taRightJustify, the default) or after its caption. A click moves unchecked → checked
// (→ grayed with AllowGrayed) → unchecked; every change of State, by a click or by the program, runs OnClick once
// (not while the control is being read from a stream).
class TCustomCheckBox : public TButtonControl {
    VX_CLASS(TCustomCheckBox, TButtonControl)
public:
    explicit TCustomCheckBox(TComponent* owner);

    TCheckBoxState State() const { return state_; }
    void SetState(TCheckBoxState value);
    bool Checked() const { return state_ == cbChecked; }
    void SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }
    bool AllowGrayed() const { return allowGrayed_; }
    void SetAllowGrayed(bool value) { allowGrayed_ = value; }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);

    // The next state, as a click gives it.
    void Toggle();

    enum TCheckBoxProperty : uint32_t { cpState };

private:
    void UpdateWidget();

    TCheckBoxState state_ = cbUnchecked;
    bool allowGrayed_ = false;
    TAlignment alignment_ = taRightJustify;
};

class TCheckBox : public TCustomCheckBox {
    VX_CLASS(TCheckBox, TCustomCheckBox)
public:
    explicit TCheckBox(TComponent* owner) : TCustomCheckBox(owner) {}
    static void Publish(TPublisher& p);
};

// One choice of the radio buttons that share its parent: checking it unchecks the others. A click checks it; a
// change to checked, by a click or by the program, runs OnClick once.
class TRadioButton : public TButtonControl {
    VX_CLASS(TRadioButton, TButtonControl)
public:
    explicit TRadioButton(TComponent* owner);
    static void Publish(TPublisher& p);

    bool Checked() const { return checked_; }
    void SetChecked(bool value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);

    enum TRadioButtonProperty : uint32_t { rpState };
    // A click in the widget: checks the button.
    void WidgetClicked() { SetChecked(true); }

private:
    void UpdateWidget();

    bool checked_ = false;
    TAlignment alignment_ = taRightJustify;
};

// ---- Lists -------------------------------------------------------------------------------------------------------

class TListControlStrings;

// The last change of a list control's items, as its widget takes it: one item inserted, replaced or deleted at
// Index, or any other change (the whole list).
struct TItemsChange {
    enum TKind { icWhole, icInsert, icPut, icDelete };
    TKind Kind = icWhole;
    int32_t Index = 0;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
VX_ENUM_TYPE(TComboBoxStyle, "csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed", "csOwnerDrawVariable")

// A list of items with one of them chosen (ItemIndex, -1 for none). A program's ItemIndex outside the items
// chooses none; the items changing keep the choice while it still names an item. A choice the user makes runs
// Select (OnSelect, else OnChange).
class TCustomComboBox : public TWinControl {
    VX_CLASS(TCustomComboBox, TWinControl)
public:
    explicit TCustomComboBox(TComponent* owner);
    ~TCustomComboBox() override;

    TStrings* Items() const;
    void SetItems(TStrings* value);
    int32_t ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int32_t value);
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle value);
    bool Sorted() const;
    void SetSorted(bool value);
    int32_t DropDownCount() const { return dropDownCount_; }
    void SetDropDownCount(int32_t value);
    // The text shown: a drop-down list's is its chosen item's; the others keep what was typed or chosen.
    std::string Text() const;
    void SetText(const std::string& value);
    void Clear();

    enum TComboBoxProperty : uint32_t { cpItems, cpItemIndex, cpStyle };
    // What cpItems reports.
    const TItemsChange& ItemsChange() const { return itemsChange_; }
    // The user chose item index (-1: none) in the widget, or typed text into its editor.
    void WidgetItemChosen(int32_t index);
    void WidgetTextChanged(const std::string& text);

    TNotifyEvent OnChange;
    TNotifyEvent OnSelect;

protected:
    void Loaded() override;
    virtual void Change() { OnChange(this); }
    virtual void Select();

private:
    void ItemsChanged(TObject* sender);
    void UpdateWidget(uint32_t property);

    std::unique_ptr<TListControlStrings> items_;
    TItemsChange itemsChange_;
    int32_t itemIndex_ = -1;
    TComboBoxStyle style_ = csDropDown;
    int32_t dropDownCount_ = 8;
};

class TComboBox : public TCustomComboBox {
    VX_CLASS(TComboBox, TCustomComboBox)
public:
    explicit TComboBox(TComponent* owner) : TCustomComboBox(owner) {}
    static void Publish(TPublisher& p);
};

// A list of items shown at once. ItemIndex is the focused item (-1: none); with MultiSelect any set of items may be
// Selected, otherwise the chosen one alone. A program's ItemIndex outside the items chooses none. A choice the
// user makes runs OnClick.
class TCustomListBox : public TWinControl {
    VX_CLASS(TCustomListBox, TWinControl)
public:
    explicit TCustomListBox(TComponent* owner);
    ~TCustomListBox() override;

    TStrings* Items() const;
    void SetItems(TStrings* value);
    int32_t ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int32_t value);
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool value);
    bool Sorted() const;
    void SetSorted(bool value);
    int32_t Count() const;
    // Raises EListError for an index outside the items.
    bool Selected(int32_t index) const;
    void SetSelected(int32_t index, bool value);
    int32_t SelCount() const;
    void Clear();

    enum TListBoxProperty : uint32_t { lpItems, lpSelection, lpMultiSelect };
    // What lpItems reports.
    const TItemsChange& ItemsChange() const { return itemsChange_; }
    // The user's choice in the widget: the focused item and the selected ones.
    void WidgetSelectionChanged(int32_t itemIndex, const std::vector<int32_t>& selected);

protected:
    void Loaded() override;

private:
    void ItemsChanged(TObject* sender);
    void UpdateWidget(uint32_t property);
    void CheckIndex(int32_t index) const;

    std::unique_ptr<TListControlStrings> items_;
    TItemsChange itemsChange_;
    int32_t itemIndex_ = -1;
    bool multiSelect_ = false;
    // One flag per item while MultiSelect.
    std::vector<bool> selected_;
};

class TListBox : public TCustomListBox {
    VX_CLASS(TListBox, TCustomListBox)
public:
    explicit TListBox(TComponent* owner) : TCustomListBox(owner) {}
    static void Publish(TPublisher& p);
};

// ---- Group boxes -------------------------------------------------------------------------------------------------

// A framed box titled with its caption that holds other controls.
class TCustomGroupBox : public TWinControl {
    VX_CLASS(TCustomGroupBox, TWinControl)
public:
    explicit TCustomGroupBox(TComponent* owner);
};

class TGroupBox : public TCustomGroupBox {
    VX_CLASS(TGroupBox, TCustomGroupBox)
public:
    explicit TGroupBox(TComponent* owner) : TCustomGroupBox(owner) {}
    static void Publish(TPublisher& p);
};

} // namespace vx
