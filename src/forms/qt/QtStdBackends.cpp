/*
 * Joins the standard controls to Qt widgets through one shared backend object per kind of control,
 * which therefore keeps no state of a single control. CreateWidget makes the widget, routes its
 * events, connects its signal and fills it from the control; the Update methods copy later changes
 * down, with the widget's signals blocked so that they don't come back as the user's. A user's
 * change goes up through the signal's lambda, which reports it under Guarded. Where the control
 * may decide otherwise, the lambda then copies the control's state down again, once StillServes
 * has shown that the control is still there.
 */
#include "forms/qt/QtStdBackends.h"

#include "forms/Buttons.h"
#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/Knob.h"
#include "forms/Forms.h"
#include "forms/Spin.h"
#include "forms/StdCtrls.h"
#include "forms/qt/ControlWidgets.h"
#include "forms/qt/QtPaint.h"

#include <QCheckBox>
#include <QChildEvent>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <vector>

namespace vx {

namespace {

// What a signal handler of ours let through goes to the application, not into Qt.
template <class F> void Guarded(TObject* sender, F&& f)
{
    // Every signal lambda here makes its report through this, since an exception must not unwind
    // through Qt's signal dispatch. The caller goes on after it either way, and with no
    // Application the exception is dropped.
    try {
        f();
    } catch (...) {
        if (Application() != nullptr)
            Application()->HandleException(sender, std::current_exception());
    }
}

QString QtText(const std::string& text)
{
    return QString::fromStdString(text);
}

// Whether the widget, back from a report to its control, still serves that control: a handler may have freed it.
bool StillServes(QWidget* widget, TWinControl* control)
{
    // Compares addresses and doesn't look into the control, which may be gone by now. The widget
    // itself must still exist, which is why DestroyWidget doesn't delete it at once.
    return ControlOfWidget(widget) == control;
}

// The base of these backends: a handler may free a control while its widget is still reporting the change that ran
// it, so the widget is released, not deleted at once.
class TQtStdWidgetBackend : public TNativeWidgetBackend {
public:
    void DestroyWidget(TWinControl*, TNativeWidget* widget) override { ReleaseWidget(QtWidget(widget)); }
};

// A check box or radio button with its box after the caption when the control's alignment says so.
void ApplyButtonAlignment(QAbstractButton* button, TAlignment alignment)
{
    // Qt puts the box at the side where the layout direction starts, so right-to-left moves it to
    // the right of the caption: taLeftJustify has the caption on the left and the box after it.
    button->setLayoutDirection(alignment == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

// ---- Edits -------------------------------------------------------------------------------------------------------

class TQtEditBackend : public TQtStdWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* edit = static_cast<TCustomEdit*>(control);
        auto* line = new QLineEdit(ParentWidgetOf(control));
        RouteWidgetEvents(line, control, false);
        // Set before the signal is connected, so the first text isn't reported to the control as a
        // change.
        line->setText(QtText(edit->Text()));
        line->setReadOnly(edit->ReadOnly());
        // textChanged fires for setText as well as for typing, so UpdateText has to block it.
        // Nothing touches the line after the report, so no StillServes test is needed.
        QObject::connect(line, &QLineEdit::textChanged, line, [edit](const QString& text) {
            Guarded(edit, [&] { edit->WidgetTextChanged(text.toStdString()); });
        });
        return ShowNew(control, line);
    }
    void UpdateText(TWinControl* control, TNativeWidget* widget) override
    {
        auto* line = static_cast<QLineEdit*>(QtWidget(widget));
        const QString text = QtText(static_cast<TCustomEdit*>(control)->Text());
        // setText moves the cursor to the end and drops the undo history. If the control answers a
        // typed letter with an update, the texts are already equal and the user's cursor stays
        // where it was.
        if (line->text() == text)
            return;
        const QSignalBlocker quiet(line);
        line->setText(text);
    }
    // The property number is ignored: ReadOnly is the one property set here, and setting it again
    // does no harm. The text goes through UpdateText.
    void UpdateProperty(TWinControl* control, TNativeWidget* widget, uint32_t) override
    {
        static_cast<QLineEdit*>(QtWidget(widget))->setReadOnly(static_cast<TCustomEdit*>(control)->ReadOnly());
    }
};

// ---- Check boxes and radio buttons -------------------------------------------------------------------------------

class TQtCheckBoxBackend : public TQtStdWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* check = static_cast<TCustomCheckBox*>(control);
        auto* box = new QCheckBox(ParentWidgetOf(control));
        RouteWidgetEvents(box, control, false);
        // The control decides the next state; Qt's own toggle is put right after it.
        QObject::connect(box, &QCheckBox::clicked, box, [check, box] {
            // Qt has already changed the box when clicked arrives. Toggle moves the control by its
            // own rules, and Apply then overwrites what Qt chose, also when Toggle left the state
            // as it was.
            Guarded(check, [&] { check->Toggle(); });
            if (StillServes(box, check))
                Apply(*check, box);
        });
        UpdateText(control, NativeWidget(box));
        Apply(*check, box);
        return ShowNew(control, box);
    }
    void UpdateText(TWinControl* control, TNativeWidget* widget) override
    {
        static_cast<QCheckBox*>(QtWidget(widget))->setText(QtText(control->Caption()));
    }
    void UpdateProperty(TWinControl* control, TNativeWidget* widget, uint32_t) override
    {
        Apply(*static_cast<TCustomCheckBox*>(control), static_cast<QCheckBox*>(QtWidget(widget)));
    }

private:
    static void Apply(TCustomCheckBox& check, QCheckBox* box)
    {
        // setCheckState would otherwise emit the box's change signals for a state that came from
        // the control.
        const QSignalBlocker quiet(box);
        // A program may set cbGrayed while AllowGrayed is False, and the box must still show it.
        // With AllowGrayed False and State cbGrayed the box gets three states; once State is
        // cbChecked, the next Apply takes it back to two.
        box->setTristate(check.AllowGrayed() || check.State() == cbGrayed);
        box->setCheckState(check.State() == cbChecked  ? Qt::Checked
                           : check.State() == cbGrayed ? Qt::PartiallyChecked
                                                       : Qt::Unchecked);
        ApplyButtonAlignment(box, check.Alignment());
    }
};

// One radio button on its own: the choice within a group is the controls' business, and each
// button shows its control's Checked.
class TQtRadioButtonBackend : public TQtStdWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* radio = static_cast<TRadioButton*>(control);
        auto* button = new QRadioButton(ParentWidgetOf(control));
        // The controls uncheck each other; Qt's grouping would do it a second time.
        button->setAutoExclusive(false);
        RouteWidgetEvents(button, control, false);
        QObject::connect(button, &QRadioButton::clicked, button, [radio, button] {
            Guarded(radio, [&] { radio->WidgetClicked(); });
            // Without Qt's exclusive grouping, a click on a button already checked unchecks it in
            // Qt. Copying Checked back restores the mark when the control is still checked.
            if (StillServes(button, radio))
                Apply(*radio, button);
        });
        UpdateText(control, NativeWidget(button));
        Apply(*radio, button);
        return ShowNew(control, button);
    }
    void UpdateText(TWinControl* control, TNativeWidget* widget) override
    {
        static_cast<QRadioButton*>(QtWidget(widget))->setText(QtText(control->Caption()));
    }
    void UpdateProperty(TWinControl* control, TNativeWidget* widget, uint32_t) override
    {
        Apply(*static_cast<TRadioButton*>(control), static_cast<QRadioButton*>(QtWidget(widget)));
    }

private:
    static void Apply(TRadioButton& radio, QRadioButton* button)
    {
        // Only the control's own state is shown here, so toggled must not be emitted for it.
        const QSignalBlocker quiet(button);
        button->setChecked(radio.Checked());
        ApplyButtonAlignment(button, radio.Alignment());
    }
};

// ---- Lists -------------------------------------------------------------------------------------------------------

QStringList QtStrings(const TStrings& strings)
{
    // Keeps the order, one entry for each string, so that row i of a list widget is item i of the
    // control. The indexes passed both ways rely on it.
    QStringList list;
    list.reserve(strings.Count());
    for (int i = 0; i < strings.Count(); ++i)
        list.push_back(QtText(strings.Get(i)));
    return list;
}

// A combo box whose rows mirror Items and whose shown choice comes from ItemIndex and Text.
// Changes of row and typed text reach the control by two different signals: the first is the
// box's, the second belongs to its line edit, which exists only while the box is editable.
class TQtComboBoxBackend : public TQtStdWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* combo = static_cast<TCustomComboBox*>(control);
        auto* box = new QComboBox(ParentWidgetOf(control));
        RouteWidgetEvents(box, control, false);
        // By default Qt adds the text typed into an editable box as a new row on Enter. The box
        // would then have a row that Items lacks, and the counts compared in ShowItems would no
        // longer agree.
        box->setInsertPolicy(QComboBox::NoInsert);
        // Fires when the current row changes, with -1 for no row; choosing the row that is already
        // current doesn't fire it. The report may run a handler that changes the choice again, so
        // ShowChoice reads it from the control afterwards.
        QObject::connect(box, &QComboBox::currentIndexChanged, box, [combo, box](int index) {
            Guarded(combo, [&] { combo->WidgetItemChosen(index); });
            if (StillServes(box, combo))
                ShowChoice(*combo, box);
        });
        // The style goes first, because ShowItems ends in ShowChoice, which writes Text only into
        // a box that is already editable.
        ApplyStyle(*combo, box);
        // Asks for all the items: the new box has no rows yet, and the items' last change alone
        // wouldn't tell which ones it lacks.
        ShowItems(*combo, box, true);
        return ShowNew(control, box);
    }
    void UpdateText(TWinControl* control, TNativeWidget* widget) override
    {
        ShowChoice(*static_cast<TCustomComboBox*>(control), static_cast<QComboBox*>(QtWidget(widget)));
    }
    void UpdateProperty(TWinControl* control, TNativeWidget* widget, uint32_t property) override
    {
        auto& combo = *static_cast<TCustomComboBox*>(control);
        auto* box = static_cast<QComboBox*>(QtWidget(widget));
        switch (property) {
        case TCustomComboBox::cpItems:
            ShowItems(combo, box);
            break;
        case TCustomComboBox::cpStyle:
            // A box that has just become editable has a new line edit, so the choice and the text
            // are shown again after the style.
            ApplyStyle(combo, box);
            ShowChoice(combo, box);
            break;
        default:
            ShowChoice(combo, box);
            break;
        }
    }

private:
    static void ApplyStyle(TCustomComboBox& combo, QComboBox* box)
    {
        const QSignalBlocker quiet(box);
        // Set before the early return below, so that a new DropDownCount takes effect even when
        // the style stays the same.
        box->setMaxVisibleItems(combo.DropDownCount());
        const bool editable = combo.Style() != csDropDownList;
        // setEditable(True) on an editable box keeps its line edit, so going on would connect that
        // edit a second time and report each typed letter twice. Turning editing off destroys the
        // line edit and its connection with it, and turning it on again makes a new one to
        // connect.
        if (box->isEditable() == editable)
            return;
        box->setEditable(editable);
        // Typing into the editor: the control takes the text (a program's text is set unreported).
        if (QLineEdit* line = box->lineEdit())
            QObject::connect(line, &QLineEdit::textEdited, box, [&combo](const QString& text) {
                Guarded(&combo, [&] { combo.WidgetTextChanged(text.toStdString()); });
            });
    }
    // The items' last change, or all of them.
    static void ShowItems(TCustomComboBox& combo, QComboBox* box, bool whole = false)
    {
        {
            // Inserting into an empty box or removing the current row makes Qt choose a row by
            // itself, and this must not reach WidgetItemChosen as the user's choice.
            const QSignalBlocker quiet(box);
            const TItemsChange change = whole ? TItemsChange{} : combo.ItemsChange();
            const TStrings& items = *combo.Items();
            const int at = change.Index;
            // A single row is patched only when the box is exactly that one change behind. With 3
            // rows and 4 items, an insert at 1 adds one row; if two items came in before this
            // call, 3 + 1 is not 5 and the box is filled anew. An insert may be at the end, so its
            // index may equal the row count.
            if (change.Kind == TItemsChange::icInsert && at <= box->count() && box->count() + 1 == items.Count()) {
                box->insertItem(at, QtText(items.Get(at)));
            } else if (change.Kind == TItemsChange::icPut && at < box->count() && box->count() == items.Count()) {
                // A put leaves the count alone, so the counts must be equal, and the index must
                // name an existing row.
                box->setItemText(at, QtText(items.Get(at)));
            } else if (change.Kind == TItemsChange::icDelete && at < box->count() &&
                       box->count() - 1 == items.Count()) {
                box->removeItem(at);
            } else {
                // The way out for every case the tests above don't fit, such as a cleared list or
                // several changes at once.
                box->clear();
                box->addItems(QtStrings(items));
            }
        }
        // Row changes may have moved Qt's current row, so the control's choice is put back
        // whichever branch ran.
        ShowChoice(combo, box);
    }
    static void ShowChoice(TCustomComboBox& combo, QComboBox* box)
    {
        // This blocks the box but not its line edit. That is enough, as the line edit is connected
        // by textEdited, which Qt emits for typing and not for text set by the program.
        const QSignalBlocker quiet(box);
        // In an editable box this also writes the row's text into the field, so Text has to follow
        // it. With ItemIndex -1 and Text "ab", no row supplies "ab", and the next step puts it in;
        // in the other order it would be lost.
        box->setCurrentIndex(combo.ItemIndex());
        if (box->isEditable() && box->currentText() != QtText(combo.Text()))
            box->setEditText(QtText(combo.Text()));
    }
};

// A list box whose rows mirror Items, with two kinds of selection: a single one follows ItemIndex,
// a multiple one follows Selected for each row and uses ItemIndex for the current row alone.
class TQtListBoxBackend : public TQtStdWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* list = static_cast<TCustomListBox*>(control);
        auto* widget = new QListWidget(ParentWidgetOf(control));
        RouteWidgetEvents(widget, control, false);
        // The selection is gathered as row numbers in rising order and reported whole, together
        // with the current row, which is -1 when there is none. The widget isn't used after the
        // report, so a handler may free the control.
        QObject::connect(widget, &QListWidget::itemSelectionChanged, widget, [list, widget] {
            std::vector<int32_t> selected;
            for (int i = 0; i < widget->count(); ++i)
                if (widget->item(i)->isSelected())
                    selected.push_back(i);
            Guarded(list, [&] { list->WidgetSelectionChanged(widget->currentRow(), selected); });
        });
        // The mode comes before the items, since ShowItems also shows the selection and Qt applies
        // it by the mode in force.
        ApplyMode(*list, widget);
        ShowItems(*list, widget, true);
        return ShowNew(control, widget);
    }
    void UpdateProperty(TWinControl* control, TNativeWidget* native, uint32_t property) override
    {
        auto& list = *static_cast<TCustomListBox*>(control);
        auto* widget = static_cast<QListWidget*>(QtWidget(native));
        // ShowItems ends by showing the selection, so there is nothing left to do after it.
        if (property == TCustomListBox::lpItems) {
            ShowItems(list, widget);
            return;
        }
        // A change of mode is followed by ShowSelection: under single selection Qt would keep only
        // one of several rows marked, so the mode must be right first.
        if (property == TCustomListBox::lpMultiSelect)
            ApplyMode(list, widget);
        ShowSelection(list, widget);
    }

private:
    static void ApplyMode(TCustomListBox& list, QListWidget* widget)
    {
        const QSignalBlocker quiet(widget);
        // In Qt's MultiSelection a plain click turns one row on or off and leaves the others as
        // they are.
        widget->setSelectionMode(list.MultiSelect() ? QAbstractItemView::MultiSelection
                                                    : QAbstractItemView::SingleSelection);
    }
    // The items' last change, or all of them.
    static void ShowItems(TCustomListBox& list, QListWidget* widget, bool whole = false)
    {
        {
            const QSignalBlocker quiet(widget);
            const TItemsChange change = whole ? TItemsChange{} : list.ItemsChange();
            const TStrings& items = *list.Items();
            const int at = change.Index;
            // The same rule as for the combo box: patch one row when the counts show exactly one
            // change, else fill anew. Patching spares the other rows' items from being made again.
            if (change.Kind == TItemsChange::icInsert && at <= widget->count() &&
                widget->count() + 1 == items.Count()) {
                widget->insertItem(at, QtText(items.Get(at)));
            } else if (change.Kind == TItemsChange::icPut && at < widget->count() && widget->count() == items.Count()) {
                // The index test above matters here, because item() returns null for a row that
                // doesn't exist.
                widget->item(at)->setText(QtText(items.Get(at)));
            } else if (change.Kind == TItemsChange::icDelete && at < widget->count() &&
                       widget->count() - 1 == items.Count()) {
                // takeItem only takes the row out and hands the item to the caller, who must
                // delete it.
                delete widget->takeItem(at);
            } else {
                widget->clear();
                widget->addItems(QtStrings(items));
            }
        }
        // Qt moves its current row and selection along with inserted and removed rows; the
        // control's own state replaces the result.
        ShowSelection(list, widget);
    }
    static void ShowSelection(TCustomListBox& list, QListWidget* widget)
    {
        const QSignalBlocker quiet(widget);
        if (!list.MultiSelect()) {
            // Cleared first, so that ItemIndex -1 leaves no row highlighted. Under single
            // selection setCurrentRow then selects the row it is given.
            widget->clearSelection();
            widget->setCurrentRow(list.ItemIndex());
            return;
        }
        // NoUpdate moves the current row without touching the selection, which is then set row by
        // row. With ItemIndex 2 and rows 0 and 3 selected, row 2 is current but only 0 and 3 are
        // highlighted.
        widget->setCurrentRow(list.ItemIndex(), QItemSelectionModel::NoUpdate);
        for (int i = 0; i < widget->count(); ++i)
            widget->item(i)->setSelected(list.Selected(i));
    }
};

// ---- Containers --------------------------------------------------------------------------------------------------

class TQtGroupBoxBackend : public TQtStdWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* box = new QGroupBox(ParentWidgetOf(control));
        RouteWidgetEvents(box, control, false);
        // The caption is all this backend shows of the control, so UpdateText serves both the
        // creation and later changes.
        UpdateText(control, NativeWidget(box));
        return ShowNew(control, box);
    }
    void UpdateText(TWinControl* control, TNativeWidget* widget) override
    {
        static_cast<QGroupBox*>(QtWidget(widget))->setTitle(QtText(control->Caption()));
    }
};

// A scroll area's content: as large as its children reach and the box's ranges say, so that the area scrolls over
// all of it.
class TScrollContent : public QWidget {
public:
    explicit TScrollContent(QWidget* parent) : QWidget(parent) {}

    // The range is a least size: it can make the content larger than its children need, but never
    // smaller.
    void SetRange(QSize range)
    {
        range_ = range;
        Fit();
    }
    void Fit()
    {
        // childrenRect leaves out hidden children, and a QRect's right edge is its last pixel,
        // hence the + 1. A child at x 10 with width 50 ends at 59 and needs 60; with a range of
        // 100 the content becomes 100 wide. The 0 covers a range not yet set and children lying
        // wholly left of or above the origin.
        const QRect reach = childrenRect();
        resize(std::max({0, reach.right() + 1, range_.width()}), std::max({0, reach.bottom() + 1, range_.height()}));
    }

protected:
    bool event(QEvent* e) override
    {
        // Each child widget is watched from the moment it is added; children that aren't widgets
        // have no place and are skipped. No Fit is needed yet, since the child's own move, resize
        // and show events bring one.
        if (e->type() == QEvent::ChildAdded)
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()))
                child->installEventFilter(this);
        // A removed child reports nothing that would shrink the content, so it is measured again
        // here.
        if (e->type() == QEvent::ChildRemoved)
            Fit();
        return QWidget::event(e);
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Show and Hide count as well as Move and Resize, because hidden children aren't measured.
        // Fit resizes the content and not the children, so it doesn't set off these events again.
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            Fit();
            break;
        default:
            break;
        }
        // The filter only looks on: the event goes to the child as usual.
        return QWidget::eventFilter(watched, e);
    }

private:
    // A default QSize is -1 by -1, which the 0 in Fit makes harmless until SetRange is called.
    QSize range_;
};

// A scroll area around a TScrollContent. The area is the control's widget, while the content
// inside it holds the child widgets and sets how far one can scroll.
class TQtScrollBoxBackend : public TQtStdWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* box = static_cast<TScrollBox*>(control);
        auto* area = new QScrollArea(ParentWidgetOf(control));
        auto* content = new TScrollContent(area);
        // The area takes ownership of the content, which is then deleted along with it.
        area->setWidget(content);
        // Otherwise the area would fit the content to its own visible part, against the size that
        // Fit works out.
        area->setWidgetResizable(false);
        // Names the content as the host of the box's children in place of the area, so that Fit
        // measures them.
        SetChildHost(area, content);
        RouteWidgetEvents(area, control, false);
        // Scrolled by the user: the bars' positions follow.
        for (TControlScrollBar* bar : {box->HorzScrollBar(), box->VertScrollBar()}) {
            QScrollBar* scroll = bar->Kind() == sbHorizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
            QObject::connect(scroll, &QScrollBar::valueChanged, area,
                             [box, bar](int value) { Guarded(box, [&] { bar->SetPosition(value); }); });
        }
        Apply(*box, area);
        return ShowNew(control, area);
    }
    void DestroyWidget(TWinControl* control, TNativeWidget* widget) override
    {
        // The host entry is taken back while the area is still there to name it, before the
        // release that ends both area and content.
        SetChildHost(QtWidget(widget), nullptr);
        TQtStdWidgetBackend::DestroyWidget(control, widget);
    }
    void UpdateProperty(TWinControl* control, TNativeWidget* widget, uint32_t) override
    {
        Apply(*static_cast<TScrollBox*>(control), static_cast<QScrollArea*>(QtWidget(widget)));
    }

private:
    static void Apply(TScrollBox& box, QScrollArea* area)
    {
        TControlScrollBar* horz = box.HorzScrollBar();
        TControlScrollBar* vert = box.VertScrollBar();
        // A visible bar still appears only when the content is larger than the area's visible
        // part; a bar not visible stays off even then.
        area->setHorizontalScrollBarPolicy(horz->Visible() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(vert->Visible() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        area->setFrameShape(box.BorderStyle() == bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
        // The cast holds because CreateWidget gives the area no other content. Both ranges go in
        // together, so the content is fitted once.
        static_cast<TScrollContent*>(area->widget())->SetRange(QSize(horz->ScrolledRange(), vert->ScrolledRange()));
        for (TControlScrollBar* bar : {horz, vert}) {
            QScrollBar* scroll = bar->Kind() == sbHorizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
            const QSignalBlocker quiet(scroll);
            scroll->setSingleStep(bar->Increment());
            scroll->setValue(bar->Position());
        }
    }
};

// ---- Spin edits --------------------------------------------------------------------------------------------------

// Qt's spin boxes with their editor reachable, so that EditorEnabled can stop typing but not the buttons.
template <class S> class TQtSpinBox : public S {
public:
    using S::S;
    // Qt keeps lineEdit() for derived classes, which is why this class exists. Making the spin box
    // itself read-only would stop its buttons too; here only its editor is.
    void SetTyping(bool allowed) { this->lineEdit()->setReadOnly(!allowed); }
};

// Whole numbers through a QSpinBox. The value goes up to the control on each change and is then
// read back, so a value the control adjusts replaces the one entered.
class TQtSpinEditBackend : public TQtStdWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* spin = static_cast<TSpinEdit*>(control);
        auto* box = new TQtSpinBox<QSpinBox>(ParentWidgetOf(control));
        RouteWidgetEvents(box, control, false);
        // Typing reports as it goes: with both in range, 12 typed into an empty field comes as 1
        // and then as 12.
        QObject::connect(box, &QSpinBox::valueChanged, box, [spin, box](int value) {
            Guarded(spin, [&] { spin->WidgetValueChanged(value); });
            if (StillServes(box, spin))
                Apply(*spin, box);
        });
        Apply(*spin, box);
        return ShowNew(control, box);
    }
    void UpdateProperty(TWinControl* control, TNativeWidget* widget, uint32_t) override
    {
        Apply(*static_cast<TSpinEdit*>(control), static_cast<TQtSpinBox<QSpinBox>*>(QtWidget(widget)));
    }

private:
    static void Apply(TSpinEdit& spin, TQtSpinBox<QSpinBox>* box)
    {
        const QSignalBlocker quiet(box);
        // Equal limits mean no limits, so 0 and 0 allow every int. Limits the wrong way round are
        // sorted: MinValue 10 and MaxValue 0 give 0 to 10, where Qt, given them as they are, would
        // make the range 10 to 10.
        if (spin.MinValue() == spin.MaxValue())
            box->setRange(INT_MIN, INT_MAX);
        else
            box->setRange(std::min(spin.MinValue(), spin.MaxValue()), std::max(spin.MinValue(), spin.MaxValue()));
        box->setSingleStep(spin.Increment());
        // After the range, because Qt cuts a value to the range in force: 500 in a new box, with
        // Qt's own 0 to 99, would become 99.
        box->setValue(spin.Value());
        box->SetTyping(spin.EditorEnabled());
    }
};

// The same pattern for fractions through a QDoubleSpinBox, where the number of decimals also
// limits what the box can hold.
class TQtFloatSpinEditBackend : public TQtStdWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* spin = static_cast<TFloatSpinEdit*>(control);
        auto* box = new TQtSpinBox<QDoubleSpinBox>(ParentWidgetOf(control));
        RouteWidgetEvents(box, control, false);
        QObject::connect(box, &QDoubleSpinBox::valueChanged, box, [spin, box](double value) {
            Guarded(spin, [&] { spin->WidgetValueChanged(value); });
            if (StillServes(box, spin))
                Apply(*spin, box);
        });
        Apply(*spin, box);
        return ShowNew(control, box);
    }
    void UpdateProperty(TWinControl* control, TNativeWidget* widget, uint32_t) override
    {
        Apply(*static_cast<TFloatSpinEdit*>(control), static_cast<TQtSpinBox<QDoubleSpinBox>*>(QtWidget(widget)));
    }

private:
    static void Apply(TFloatSpinEdit& spin, TQtSpinBox<QDoubleSpinBox>* box)
    {
        // Qt rounds the value to the decimals shown. As its signal is blocked, the rounded number
        // isn't reported back, and the control keeps its finer one.
        const QSignalBlocker quiet(box);
        // The decimals come first, since Qt rounds the limits and the value to the decimals in
        // force when they are set. 0.125 with Decimals 3 would lose its last digit under Qt's
        // default of 2.
        box->setDecimals(spin.Decimals());
        // Equal limits again mean none, here as the whole range of a double.
        if (spin.MinValue() == spin.MaxValue())
            box->setRange(-DBL_MAX, DBL_MAX);
        else
            box->setRange(std::min(spin.MinValue(), spin.MaxValue()), std::max(spin.MinValue(), spin.MaxValue()));
        box->setSingleStep(spin.Increment());
        box->setValue(spin.Value());
        box->SetTyping(spin.EditorEnabled());
    }
};

// ---- Track bars --------------------------------------------------------------------------------------------------

// Qt's slider with the bar's own ticks (tsManual) drawn over it: at Min, at Max and at each tick set, a short line
// on the sides TickMarks names.
class TQtTrackSlider : public QSlider {
public:
    using QSlider::QSlider;
    // Takes the ticks as positions on the bar, not pixels, so they are placed afresh at each paint
    // and follow a resize. An empty list leaves a plain QSlider.
    void SetManualTicks(std::vector<int32_t> ticks, TTickMark marks)
    {
        ticks_ = std::move(ticks);
        marks_ = marks;
        update();
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // Qt draws the slider first, so the ticks come on top of it.
        QSlider::paintEvent(e);
        if (ticks_.empty())
            return;
        QStyleOptionSlider option;
        // Carries the slider's orientation, range and direction to the style, so the groove and
        // handle measured below are those just painted.
        initStyleOption(&option);
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        const bool horizontal = orientation() == Qt::Horizontal;
        const int handleLength = horizontal ? handle.width() : handle.height();
        // A tick belongs where the handle's middle stands at that position, and the middle travels
        // the groove less one handle length. With a groove from 0, 100 long, and a handle of 10,
        // start is 5 and span 90; in a range of 0 to 10, tick 0 falls at 5, tick 5 at 50 and tick
        // 10 at 95.
        const int start = (horizontal ? groove.x() : groove.y()) + handleLength / 2;
        const int span = (horizontal ? groove.width() : groove.height()) - handleLength;
        const int across = horizontal ? height() : width();
        constexpr int length = 4;
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        for (const int32_t tick : ticks_) {
            // upsideDown mirrors the ticks exactly as it mirrors the handle, so both agree in a
            // vertical bar with its minimum on top.
            const int at = start + QStyle::sliderPositionFromValue(minimum(), maximum(), tick, span, option.upsideDown);
            // from and to run across the bar: they are y values for a horizontal bar and x values
            // for a vertical one.
            const auto line = [&](int from, int to) {
                if (horizontal)
                    painter.drawLine(at, from, at, to);
                else
                    painter.drawLine(from, at, to, at);
            };
            // Each side is drawn unless the marks name only the other one, so tmBoth passes both
            // tests. In a bar 30 high the lines run from 0 to 3 and from 26 to 29.
            if (marks_ != tmBottomRight)
                line(0, length - 1);
            if (marks_ != tmTopLeft)
                line(across - length, across - 1);
        }
    }

private:
    std::vector<int32_t> ticks_;
    TTickMark marks_ = tmBottomRight;
};

// A track bar as a slider with two ways to draw ticks: Qt's own for tsAuto and TQtTrackSlider's
// for tsManual. Any other style draws none.
class TQtTrackBarBackend : public TQtStdWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* bar = static_cast<TTrackBar*>(control);
        auto* slider = new TQtTrackSlider(ParentWidgetOf(control));
        RouteWidgetEvents(slider, control, false);
        // After the report the whole bar is applied again, so a position that the control or its
        // handler changed shows at once.
        QObject::connect(slider, &QSlider::valueChanged, slider, [bar, slider](int value) {
            Guarded(bar, [&] { bar->WidgetPositionChanged(value); });
            if (StillServes(slider, bar))
                Apply(*bar, slider);
        });
        Apply(*bar, slider);
        return ShowNew(control, slider);
    }
    void UpdateProperty(TWinControl* control, TNativeWidget* widget, uint32_t) override
    {
        Apply(*static_cast<TTrackBar*>(control), static_cast<TQtTrackSlider*>(QtWidget(widget)));
    }

private:
    static void Apply(TTrackBar& bar, TQtTrackSlider* slider)
    {
        const QSignalBlocker quiet(slider);
        const bool vertical = bar.Orientation() == trVertical;
        slider->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
        // The minimum on top, as the bar counts.
        slider->setInvertedAppearance(vertical);
        // Set before the position, which Qt cuts to the range. Qt may also move the old position
        // to fit the new range, unreported because of the blocker.
        slider->setRange(bar.Min(), bar.Max());
        slider->setSingleStep(bar.LineSize());
        slider->setPageStep(bar.PageSize());
        // Qt draws every automatic tick: a range read from a form may span every Integer, which would be billions.
        constexpr int64_t mostTicks = 10000;
        // The smallest interval that keeps to about mostTicks ticks, rounded up. It is worked out
        // in 64 bits because Max - Min can exceed an int: the full range is 4294967295 and gives
        // 429497. A range of 0 to 100 gives 1, so there a Frequency of 5 stands, and a Frequency
        // of 0 becomes 1.
        const int64_t sparsest = (int64_t{bar.Max()} - bar.Min() + mostTicks - 1) / mostTicks;
        slider->setTickInterval(static_cast<int>(std::max<int64_t>(bar.Frequency(), sparsest)));
        // NoTicks stays for tsManual too, or Qt's ticks would appear among the bar's own. Qt uses
        // Above also for left and Below also for right, so the same values serve a vertical
        // slider.
        QSlider::TickPosition ticks = QSlider::NoTicks;
        if (bar.TickStyle() == tsAuto)
            ticks = bar.TickMarks() == tmBoth      ? QSlider::TicksBothSides
                    : bar.TickMarks() == tmTopLeft ? QSlider::TicksAbove
                                                   : QSlider::TicksBelow;
        slider->setTickPosition(ticks);
        // Stays empty for the other styles, and passing it on then removes the ticks of an earlier
        // tsManual.
        std::vector<int32_t> manual;
        if (bar.TickStyle() == tsManual) {
            manual = bar.Ticks();
            // The ends are added to the copy here and not to the bar's own ticks. A tick already
            // set at an end is simply drawn twice in the same place.
            manual.push_back(bar.Min());
            manual.push_back(bar.Max());
        }
        slider->SetManualTicks(std::move(manual), bar.TickMarks());
        slider->setValue(bar.Position());
    }
};

// ---- Knobs -------------------------------------------------------------------------------------------------------

// Qt's dial in hundredths: its value is the knob's position times 100.
class TQtKnobBackend : public TQtStdWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* knob = static_cast<TKnob*>(control);
        auto* dial = new QDial(ParentWidgetOf(control));
        RouteWidgetEvents(dial, control, false);
        QObject::connect(dial, &QDial::valueChanged, dial, [knob, dial](int value) {
            // Dividing by 100.0 keeps the fraction: a dial value of 250 is reported as 2.5.
            Guarded(knob, [&] { knob->WidgetPositionChanged(value / 100.0); });
            if (StillServes(dial, knob))
                Apply(*knob, dial);
        });
        Apply(*knob, dial);
        return ShowNew(control, dial);
    }
    void UpdateProperty(TWinControl* control, TNativeWidget* widget, uint32_t) override
    {
        Apply(*static_cast<TKnob*>(control), static_cast<QDial*>(QtWidget(widget)));
    }

private:
    static int Hundredths(double value)
    {
        // Clamped before it is rounded, so the result always fits an int: 0.126 becomes 13, and a
        // limit of 1e9, which would be 1e11 hundredths, becomes INT_MAX.
        return static_cast<int>(std::lround(std::clamp(value * 100.0, double(INT_MIN), double(INT_MAX))));
    }
    static void Apply(TKnob& knob, QDial* dial)
    {
        // A position finer than a hundredth is shown rounded; with the signal blocked the rounding
        // doesn't travel back into the knob.
        const QSignalBlocker quiet(dial);
        // The range before the value, as the dial cuts its value to the range.
        dial->setRange(Hundredths(knob.Min()), Hundredths(knob.Max()));
        dial->setNotchesVisible(true);
        // Steps are in hundredths as well: 100 is one whole unit of the knob, and the page step of
        // 1000 is ten.
        dial->setSingleStep(100);
        dial->setPageStep(1000);
        dial->setValue(Hundredths(knob.Position()));
    }
};

// ---- Tabs --------------------------------------------------------------------------------------------------------

// A box the control paints with Qt's tab bar across its top.
class TQtTabsBackend : public TQtStdWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* tabs = static_cast<TCustomTabControl*>(control);
        auto* box = new QWidget(ParentWidgetOf(control));
        // True here, unlike in the other backends, because the control paints this box itself.
        RouteWidgetEvents(box, control, true);
        // The bar must stay a direct child of the box, for BarOf finds it that way.
        auto* bar = new QTabBar(box);
        bar->setExpanding(false);
        // The control paints the box below the tabs, so Qt's own base line is left out.
        bar->setDrawBase(false);
        QObject::connect(bar, &QTabBar::currentChanged, bar, [tabs, bar](int index) {
            Guarded(tabs, [&] { tabs->WidgetTabChosen(index); });
            // A change OnChanging refused leaves the bar as the control says.
            if (StillServes(bar, tabs))
                ShowCurrent(*tabs, bar);
        });
        ShowTabs(*tabs, bar);
        TNativeWidget* native = ShowNew(control, box);
        PlaceBar(*tabs, bar);
        return native;
    }
    void UpdateBounds(TWinControl* control, TNativeWidget* widget) override
    {
        TQtStdWidgetBackend::UpdateBounds(control, widget);
        // No layout holds the bar, so each change of the control's bounds has to place it again.
        PlaceBar(*static_cast<TCustomTabControl*>(control), BarOf(widget));
    }
    void UpdateProperty(TWinControl* control, TNativeWidget* widget, uint32_t property) override
    {
        auto& tabs = *static_cast<TCustomTabControl*>(control);
        // ShowTabs shows the current tab at its end, so one call is enough in either case.
        if (property == TCustomTabControl::tpTabs)
            ShowTabs(tabs, BarOf(widget));
        else
            ShowCurrent(tabs, BarOf(widget));
    }

private:
    static QTabBar* BarOf(TNativeWidget* widget)
    {
        // Only direct children are searched: a tab control on a page of this one has a tab bar
        // too, but deeper down, and changing that one instead would be wrong.
        return QtWidget(widget)->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
    }
    static void PlaceBar(TCustomTabControl& tabs, QTabBar* bar)
    {
        // Leaves 2 pixels free at each side: a control 200 wide gets a bar of 196 starting at 2.
        // One narrower than 4 gets width 0, not a negative one.
        bar->setGeometry(2, 0, std::max(0, tabs.Width() - 4), TCustomTabControl::TabStripHeight);
        // Keeps the strip above the box's other child widgets where they overlap it.
        bar->raise();
    }
    static void ShowTabs(TCustomTabControl& tabs, QTabBar* bar)
    {
        {
            // Qt makes the first tab of an empty bar current and picks another when the current
            // one is removed. Neither is a choice of the user's, so neither may reach
            // WidgetTabChosen.
            const QSignalBlocker quiet(bar);
            const std::vector<std::string> texts = tabs.TabTexts();
            // Tabs are reused by position: going from 5 texts to 3 removes the last two tabs and
            // gives the first three their new texts. With more texts than tabs the rest are added
            // at the end.
            while (bar->count() > static_cast<int>(texts.size()))
                bar->removeTab(bar->count() - 1);
            for (size_t i = 0; i < texts.size(); ++i) {
                if (static_cast<int>(i) < bar->count())
                    bar->setTabText(static_cast<int>(i), QtText(texts[i]));
                else
                    bar->addTab(QtText(texts[i]));
            }
        }
        ShowCurrent(tabs, bar);
    }
    static void ShowCurrent(TCustomTabControl& tabs, QTabBar* bar)
    {
        const QSignalBlocker quiet(bar);
        bar->setCurrentIndex(tabs.CurrentTab());
    }
};

// ---- Bitmap buttons ----------------------------------------------------------------------------------------------

class TQtBitBtnBackend : public TQtStdWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* owner = static_cast<TBitBtn*>(control);
        auto* button = new QPushButton(ParentWidgetOf(control));
        RouteWidgetEvents(button, control, false);
        // Nothing is copied back after Click and the button isn't used again, so a handler may
        // free the control.
        QObject::connect(button, &QPushButton::clicked, button,
                         [owner] { Guarded(owner, [owner] { owner->Click(); }); });
        UpdateText(control, NativeWidget(button));
        ShowGlyph(*owner, button);
        return ShowNew(control, button);
    }
    void UpdateText(TWinControl* control, TNativeWidget* widget) override
    {
        auto* button = static_cast<QPushButton*>(QtWidget(widget));
        button->setText(QtText(control->Caption()));
        button->setDefault(static_cast<TBitBtn*>(control)->Default());
    }
    void UpdateEnabled(TWinControl* control, TNativeWidget* widget) override
    {
        TQtStdWidgetBackend::UpdateEnabled(control, widget);
        // The icon is cut anew after the change, in case ImageRect names another part of the glyph
        // for the new enabled state.
        ShowGlyph(*static_cast<TBitBtn*>(control), static_cast<QPushButton*>(QtWidget(widget)));
    }
    void UpdateProperty(TWinControl* control, TNativeWidget* widget, uint32_t) override
    {
        ShowGlyph(*static_cast<TBitBtn*>(control), static_cast<QPushButton*>(QtWidget(widget)));
    }

private:
    static void ShowGlyph(TBitBtn& owner, QPushButton* button)
    {
        // An empty part means no picture. It is tested before Glyph is used, and the empty icon
        // takes away one shown earlier.
        const TRect part = owner.ImageRect();
        if (part.Right <= part.Left || part.Bottom <= part.Top) {
            button->setIcon(QIcon());
            return;
        }
        // Right and Bottom lie just outside the part, so the differences are its size: a part from
        // 16 to 32 is 16 wide. The glyph is converted whole and only this part is kept.
        const QImage cell =
            QImageOfBitmap(*owner.Glyph()).copy(part.Left, part.Top, part.Right - part.Left, part.Bottom - part.Top);
        button->setIcon(QIcon(QPixmap::fromImage(cell)));
        // The icon size is set to the part's own, since Qt would otherwise fit a larger picture
        // into the style's icon size.
        button->setIconSize(cell.size());
        // The glyph after the caption for blGlyphRight; Qt's push button places icons beside the text only.
        button->setLayoutDirection(owner.Layout() == blGlyphRight ? Qt::RightToLeft : Qt::LeftToRight);
    }
};

// One object of each backend, held by value. The registry is given the addresses of these members,
// so the struct must stay in place for as long as they are registered.
struct TQtStdBackends {
    TQtEditBackend Edit;
    TQtCheckBoxBackend CheckBox;
    TQtRadioButtonBackend RadioButton;
    TQtComboBoxBackend ComboBox;
    TQtListBoxBackend ListBox;
    TQtGroupBoxBackend GroupBox;
    TQtScrollBoxBackend ScrollBox;
    TQtSpinEditBackend SpinEdit;
    TQtFloatSpinEditBackend FloatSpinEdit;
    TQtTrackBarBackend TrackBar;
    TQtKnobBackend Knob;
    TQtTabsBackend Tabs;
    TQtBitBtnBackend BitBtn;
};

// Made on the first call and the same object on each later one, so registering again after an
// unregistration hands out the same addresses.
TQtStdBackends& Backends()
{
    // Never destroyed, as the widget set.
    static auto* backends = new TQtStdBackends();
    return *backends;
}

} // namespace

// A new backend needs three entries: a member in TQtStdBackends, a line here and its counterpart
// in UnregisterQtStdBackends.
void RegisterQtStdBackends()
{
    auto& b = Backends();
    RegisterWidgetBackend(TCustomEdit::StaticClass(), &b.Edit);
    RegisterWidgetBackend(TCustomCheckBox::StaticClass(), &b.CheckBox);
    RegisterWidgetBackend(TRadioButton::StaticClass(), &b.RadioButton);
    RegisterWidgetBackend(TCustomComboBox::StaticClass(), &b.ComboBox);
    RegisterWidgetBackend(TCustomListBox::StaticClass(), &b.ListBox);
    RegisterWidgetBackend(TCustomGroupBox::StaticClass(), &b.GroupBox);
    RegisterWidgetBackend(TScrollBox::StaticClass(), &b.ScrollBox);
    RegisterWidgetBackend(TSpinEdit::StaticClass(), &b.SpinEdit);
    RegisterWidgetBackend(TFloatSpinEdit::StaticClass(), &b.FloatSpinEdit);
    RegisterWidgetBackend(TTrackBar::StaticClass(), &b.TrackBar);
    RegisterWidgetBackend(TKnob::StaticClass(), &b.Knob);
    RegisterWidgetBackend(TCustomTabControl::StaticClass(), &b.Tabs);
    RegisterWidgetBackend(TBitBtn::StaticClass(), &b.BitBtn);
}

// Takes the classes out in the reverse order of their registration. The backend objects themselves
// remain.
void UnregisterQtStdBackends()
{
    UnregisterWidgetBackend(TBitBtn::StaticClass());
    UnregisterWidgetBackend(TCustomTabControl::StaticClass());
    UnregisterWidgetBackend(TKnob::StaticClass());
    UnregisterWidgetBackend(TTrackBar::StaticClass());
    UnregisterWidgetBackend(TFloatSpinEdit::StaticClass());
    UnregisterWidgetBackend(TSpinEdit::StaticClass());
    UnregisterWidgetBackend(TScrollBox::StaticClass());
    UnregisterWidgetBackend(TCustomGroupBox::StaticClass());
    UnregisterWidgetBackend(TCustomListBox::StaticClass());
    UnregisterWidgetBackend(TCustomComboBox::StaticClass());
    UnregisterWidgetBackend(TRadioButton::StaticClass());
    UnregisterWidgetBackend(TCustomCheckBox::StaticClass());
    UnregisterWidgetBackend(TCustomEdit::StaticClass());
}

} // namespace vx
