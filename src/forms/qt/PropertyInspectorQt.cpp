/*
 * Puts native Qt editors on top of a property grid that otherwise paints itself. The backend makes
 * one widget per grid and calls its Sync after creation, after a bounds change and when the grid
 * reports its in-place editor property. Sync reads the grid's selection, scroll position and row
 * attributes and places the child widgets accordingly; in the other direction Commit hands edited
 * text to the grid and then syncs again. Two flags, syncing_ and committing_, keep these
 * directions from feeding each other.
 */
#include "forms/qt/PropertyInspectorQt.h"

#include "forms/Forms.h"
#include "forms/PropertyInspector.h"
#include "forms/qt/ControlWidgets.h"
#include "forms/qt/QtPaint.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace vx {

namespace {

// What a signal handler of ours let through goes to the application, not into Qt.
template <class F> void Guarded(TObject* sender, F&& f)
{
    try {
        f();
    } catch (...) {
        Application()->HandleException(sender, std::current_exception());
    }
}

// Paints and measures the drop-down's entries through the row's editor.
class TInspectorListDelegate : public QStyledItemDelegate {
public:
    TInspectorListDelegate(QObject* parent, TELPropertyInspector* grid) : QStyledItemDelegate(parent), grid_(grid) {}
    // Sync sets this before it fills the combo box, because painting and measuring both ask the
    // grid about this row.
    int Row = -1;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QRect r = option.rect;
        if (r.width() <= 0 || r.height() <= 0)
            return;
        // The grid paints into an off-screen bitmap whose origin is 0,0, and the result is then
        // drawn at the entry's place. If the grid throws, the drawing step is skipped and the
        // entry is left unpainted.
        Guarded(grid_, [&] {
            TBitmap image;
            image.SetSize(r.width(), r.height());
            grid_->PaintListEntry(Row, index.data().toString().toStdString(), *image.Canvas(),
                                  Rect(0, 0, r.width(), r.height()), (option.state & QStyle::State_Selected) != 0);
            painter->drawImage(r.topLeft(), QImageOfBitmap(image));
        });
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        std::string text = index.data().toString().toStdString();
        QSize size(0, 0);
        Guarded(grid_, [&] { size = QSize(grid_->ListEntryWidth(Row, text), grid_->ListEntryHeight(Row, text)); });
        return size;
    }

private:
    TELPropertyInspector* grid_;
};

// The grid's widget: it paints through the control; its children edit the selected row and scroll the rows.
class TInspectorWidget : public QWidget {
public:
    TInspectorWidget(QWidget* parent, TELPropertyInspector* grid)
        : QWidget(parent), grid_(grid), edit_(new QLineEdit(this)), combo_(new QComboBox(this)),
          button_(new QToolButton(this)), scroll_(new QScrollBar(Qt::Vertical, this)),
          delegate_(new TInspectorListDelegate(combo_, grid))
    {
        scroll_->hide();
        // Sync's own setRange and setValue also emit this signal; syncing_ keeps them from coming
        // back to the grid as a scroll.
        QObject::connect(scroll_, &QScrollBar::valueChanged, [this](int value) {
            if (!syncing_)
                Guarded(grid_, [&] { grid_->SetTopRow(value); });
        });
        edit_->setFrame(false);
        edit_->hide();
        combo_->setFrame(false);
        combo_->setItemDelegate(delegate_);
        combo_->hide();
        button_->setText("...");
        button_->hide();
        QObject::connect(edit_, &QLineEdit::returnPressed, [this] { Commit(edit_->text()); });
        // This signal also comes on loss of focus, so leaving the line edit commits its text as
        // Enter does.
        QObject::connect(edit_, &QLineEdit::editingFinished, [this] { Commit(edit_->text()); });
        QObject::connect(combo_, &QComboBox::activated, [this](int index) { Commit(combo_->itemText(index)); });
        QObject::connect(button_, &QToolButton::clicked, [this] {
            // Copied first, since a Sync during EditRow may move row_ to another row.
            int row = row_;
            Guarded(grid_, [&] { grid_->EditRow(row); });
        });
    }

    QLineEdit* LineEdit() const { return edit_; }
    QComboBox* ComboBox() const { return combo_; }
    QToolButton* EllipsisButton() const { return button_; }
    QScrollBar* ScrollBar() const { return scroll_; }

    // Shows the editors of the selected row over its value cell, with the row's value; text still being typed
    // into the row stays while the rows scroll or repaint.
    void Sync()
    {
        // Hiding or refilling the editors can emit their signals; while this is set, Commit and
        // the scroll handler ignore them. Both ways out of the function must clear it.
        syncing_ = true;
        SyncScrollBar();
        // Must be worked out before row_ is overwritten: it compares the row edited so far with
        // the new selection. A changed selection gives false, so the new row's value replaces the
        // old text.
        bool typing = row_ == grid_->Selected() && edit_->isModified();
        row_ = grid_->Selected();
        TELInspectorRow* row = row_ >= 0 ? grid_->Row(row_) : nullptr;
        // With top row 5 and 10 rows to a page, rows 5 to 14 count as shown and row 15 does not.
        bool shown = row_ >= grid_->TopRow() && row_ < grid_->TopRow() + grid_->PageRowCount();
        if (row == nullptr || row->IsCategory() || !shown) {
            edit_->hide();
            combo_->hide();
            button_->hide();
            syncing_ = false;
            return;
        }
        TELPropAttributes a = row->Attributes();
        TRect cell = grid_->ValueRect(row_, grid_->RowsWidth());
        int32_t right = cell.Right;
        // The button is a square as high as the cell, cut from its right end. For a cell from 100
        // to 300 across and 20 high, the button starts at 280 and the editor keeps 180.
        if (a.Contains(praDialog)) {
            int32_t side = cell.Bottom - cell.Top;
            right -= side;
            button_->setGeometry(right, cell.Top, side, side);
            button_->show();
        } else {
            button_->hide();
        }
        QRect place(cell.Left, cell.Top, std::max(right - cell.Left, 1), std::max(cell.Bottom - cell.Top, 1));
        QString value = QString::fromStdString(row->ValueText());
        if (a.Contains(praValueList)) {
            edit_->hide();
            delegate_->Row = row_;
            combo_->clear();
            std::vector<std::string> values;
            Guarded(grid_, [&] { values = grid_->RowValueList(row_); });
            for (const std::string& v : values)
                combo_->addItem(QString::fromStdString(v));
            combo_->setEditable(!a.Contains(praReadOnly));
            if (combo_->isEditable()) {
                combo_->setEditText(value);
                QObject::connect(
                    combo_->lineEdit(), &QLineEdit::returnPressed, combo_, [this] { Commit(combo_->currentText()); },
                    Qt::UniqueConnection);
            } else {
                // A value missing from the list gives index -1, which leaves the combo box with no
                // current entry.
                combo_->setCurrentIndex(combo_->findText(value));
            }
            combo_->setGeometry(place);
            combo_->show();
        } else {
            combo_->hide();
            edit_->setReadOnly(a.Contains(praReadOnly));
            if (!typing)
                edit_->setText(value);
            edit_->setGeometry(place);
            edit_->show();
        }
        syncing_ = false;
    }

private:
    void SyncScrollBar()
    {
        if (!grid_->ScrollBarVisible()) {
            scroll_->hide();
            return;
        }
        // The range goes first because setValue clamps to it: with an old maximum of 3, a top row
        // of 12 would end up as 3.
        scroll_->setRange(0, grid_->MaxTopRow());
        scroll_->setPageStep(grid_->PageRowCount());
        scroll_->setSingleStep(1);
        scroll_->setValue(grid_->TopRow());
        scroll_->setGeometry(grid_->RowsWidth(), 0, TELPropertyInspector::ScrollBarWidth, height());
        scroll_->show();
    }

    void Commit(const QString& text)
    {
        // The row count is checked again as rows may have gone since the last Sync. committing_
        // stops a second commit when setting the value makes an editor signal again.
        if (syncing_ || committing_ || row_ < 0 || row_ >= grid_->RowCount())
            return;
        committing_ = true;
        // Cleared before the grid is called, so that a Sync during or after the call shows the
        // row's own value instead of keeping the typed text.
        edit_->setModified(false);
        int row = row_;
        Guarded(grid_, [&] { grid_->SetRowValueText(row, text.toStdString()); });
        committing_ = false;
        Sync();
    }

    TELPropertyInspector* grid_;
    QLineEdit* edit_;
    QComboBox* combo_;
    QToolButton* button_;
    QScrollBar* scroll_;
    TInspectorListDelegate* delegate_;
    int row_ = -1;
    bool syncing_ = false;
    bool committing_ = false;
};

class TQtPropertyInspectorBackend : public TNativeWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* widget = new TInspectorWidget(ParentWidgetOf(control), static_cast<TELPropertyInspector*>(control));
        RouteWidgetEvents(widget, control, true);
        TNativeWidget* made = ShowNew(control, widget);
        widget->Sync();
        return made;
    }
    void UpdateBounds(TWinControl* control, TNativeWidget* widget) override
    {
        // The bounds come first, since Sync sizes the scroll bar from the widget's new height.
        TNativeWidgetBackend::UpdateBounds(control, widget);
        static_cast<TInspectorWidget*>(QtWidget(widget))->Sync();
    }
    void UpdateProperty(TWinControl*, TNativeWidget* widget, uint32_t property) override
    {
        if (property == TELPropertyInspector::ipInplaceEditor)
            static_cast<TInspectorWidget*>(QtWidget(widget))->Sync();
    }
};

TQtPropertyInspectorBackend& Backend()
{
    // Never destroyed, as the other backends: a grid may be alive at exit.
    static auto* backend = new TQtPropertyInspectorBackend();
    return *backend;
}

} // namespace

void RegisterPropertyInspectorBackend()
{
    RegisterWidgetBackend(TELPropertyInspector::StaticClass(), &Backend());
}

void UnregisterPropertyInspectorBackend()
{
    // This ends the registration; the backend object itself stays alive.
    UnregisterWidgetBackend(TELPropertyInspector::StaticClass());
}

} // namespace vx
