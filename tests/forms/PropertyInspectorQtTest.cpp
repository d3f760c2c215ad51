// The inspector grid under Qt: its widget paints the rows, and the selected row's in-place editors type, pick and
// edit values.
#include "forms/Forms.h"
#include "forms/PropertyInspector.h"
#include "forms/headless/PropertyKinds.h"
#include "forms/qt/ControlWidgets.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QToolButton>

#include <string>
#include <vector>

namespace vx {
namespace {

// Owner-drawn: its list entries are 30 pixels high.
class TTallEntriesEditor : public TELPropEditorForString {
    VX_CLASS(TTallEntriesEditor, TELPropEditorForString)
public:
    // The value list gives the row a combo box in place of a line edit, and owner drawing brings
    // MeasureListEntryHeight into play.
    TELPropAttributes Attributes() override { return {praMultiSelect, praOwnerDrawValues, praValueList}; }
    void FillValueList(TStrings* list) override
    {
        list->Add("one");
        list->Add("two");
    }
    void MeasureListEntryHeight(const std::string&, TCanvas*, int32_t& height) override { height = 30; }
};

class TQtLog : public TObject {
public:
    std::vector<std::string> Messages;
    void Raised(TObject*, Exception* e) { Messages.push_back(e->Message()); }
};

class PropertyInspectorQt : public ::testing::Test {
protected:
    PropertyInspectorQt()
    {
        Application()->Initialize();
        // Editor registrations outlive a single test, so they are cleared before and after each
        // one; otherwise the tall editor would turn up in other tests' Caption rows.
        ClearPropertyEditors();
        form.SetBounds(0, 0, 320, 400);
        Grid = new TELPropertyInspector(&form);
        Grid->SetBounds(0, 0, 300, 380);
        Grid->SetParent(&form);
        Thing = new TPkThing(&form);
        form.HandleNeeded();
        Grid->Add(Thing);
    }
    ~PropertyInspectorQt() override
    {
        ClearPropertyEditors();
        // The handler may be bound to a log local to the test body, which is already gone here,
        // while Application lives on.
        Application()->OnException = TExceptionEvent();
    }
    template <class W> W* Visible()
    {
        // Asks isHidden and not isVisible: the form is never shown, so isVisible would be false
        // even for the editor in use. The search goes through all levels of children.
        for (W* w : QtWidgetOf(Grid)->findChildren<W*>())
            if (!w->isHidden())
                return w;
        return nullptr;
    }

    TForm form{nullptr};
    TELPropertyInspector* Grid;
    TPkThing* Thing;
};

TEST_F(PropertyInspectorQt, TypedTextIsTakenOnEnterAndARefusedValueShowsTheObjects)
{
    TQtLog log;
    // A refused value's exception goes to this handler, so the test can read its message instead
    // of having it come out of the emit.
    Application()->OnException = TExceptionEvent(MakeMethod<&TQtLog::Raised>(&log));
    Grid->SetSelected(Grid->IndexOfRow("Caption"));
    QLineEdit* edit = Visible<QLineEdit>();
    ASSERT_NE(edit, nullptr);
    TRect cell = Grid->ValueRect(Grid->Selected(), QtWidgetOf(Grid)->width());
    EXPECT_EQ(edit->geometry().left(), cell.Left);
    EXPECT_EQ(edit->geometry().top(), cell.Top);
    edit->setText("typed");
    emit edit->returnPressed();
    EXPECT_EQ(Thing->Caption, "typed");

    Thing->Count = 3;
    // Count was written straight into the object, which tells the grid nothing; the values are
    // read again before the row is selected.
    Grid->RefreshValues();
    Grid->SetSelected(Grid->IndexOfRow("Count"));
    edit = Visible<QLineEdit>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text().toStdString(), "3");
    // Goes in through editingFinished this time, not Enter. The object refuses -2, Count stays 3
    // and the editor falls back to "3".
    edit->setText("-2");
    emit edit->editingFinished();
    EXPECT_EQ(log.Messages, (std::vector<std::string>{"Count must not be negative"}));
    EXPECT_EQ(Thing->Count, 3);
    EXPECT_EQ(edit->text().toStdString(), "3");
}

TEST_F(PropertyInspectorQt, DropDownPicksAndEllipsisEdits)
{
    Grid->SetSelected(Grid->IndexOfRow("Mode"));
    QComboBox* combo = Visible<QComboBox>();
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->itemText(0).toStdString(), "pkmAuto");
    int manual = combo->findText("pkmManual");
    // QComboBox sends activated only for a user's pick, not for a program's change of index, so
    // the test emits it itself.
    emit combo->activated(manual);
    EXPECT_EQ(Thing->Mode, pkmManual);
    EXPECT_EQ(Visible<QToolButton>(), nullptr);

    Grid->SetSelected(Grid->IndexOfRow("Color"));
    EXPECT_NE(Visible<QToolButton>(), nullptr);
}

TEST_F(PropertyInspectorQt, OwnerDrawnEntriesTakeTheirMeasuredHeight)
{
    RegisterPropertyEditor(TypeInfoString(), TPkThing::StaticClass(), "Caption", TTallEntriesEditor::StaticClass());
    // The rows already exist, so they have to be built again before Caption uses the editor just
    // registered.
    Grid->UpdateItems();
    Grid->SetSelected(Grid->IndexOfRow("Caption"));
    QComboBox* combo = Visible<QComboBox>();
    ASSERT_NE(combo, nullptr);
    QStyleOptionViewItem option;
    // Asks the delegate that the popup would ask, so the list need not be opened.
    QSize size = combo->itemDelegate()->sizeHint(option, combo->model()->index(0, 0));
    EXPECT_EQ(size.height(), 30);

    // The grid's widget shows the rows it paints: the selected row's name cell is not the background.
    QImage image(QtWidgetOf(Grid)->size(), QImage::Format_RGB32);
    image.fill(QColor(0, 255, 0));
    // Children are left out, so the pixel read below comes from the grid's own paint and not from
    // an editor lying on it.
    QtWidgetOf(Grid)->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    EXPECT_NE(image.pixel(50, 5) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(PropertyInspectorQt, TheScrollBarScrollsTheRowsAndTheEditorsFollow)
{
    // Direct children only, since an editor's popup may have scroll bars of its own. Gives null
    // unless there is exactly one.
    auto scrollBar = [this] {
        auto bars = QtWidgetOf(Grid)->findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly);
        return bars.size() == 1 ? bars[0] : nullptr;
    };
    ASSERT_NE(scrollBar(), nullptr);
    EXPECT_TRUE(scrollBar()->isHidden());

    const int32_t h = Grid->RowHeight();
    // Room for exactly five rows, so the last top row is RowCount - 5, with the page still full.
    Grid->SetBounds(0, 0, 300, 5 * h);
    QScrollBar* bar = scrollBar();
    ASSERT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->maximum(), Grid->RowCount() - 5);
    EXPECT_EQ(bar->pageStep(), 5);
    EXPECT_EQ(bar->geometry(),
              QRect(300 - TELPropertyInspector::ScrollBarWidth, 0, TELPropertyInspector::ScrollBarWidth, 5 * h));

    // Selecting a row below the page scrolls to it: the bar and the line edit follow.
    int ratio = Grid->IndexOfRow("Ratio");
    ASSERT_GE(ratio, 5);
    Grid->SetSelected(ratio);
    // The row comes in as the last of the five: row 9, say, would give top row 5 and sit at 4 * h.
    EXPECT_EQ(bar->value(), ratio - 4);
    QLineEdit* edit = Visible<QLineEdit>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->geometry().top(), 4 * h);
    // QRect::right() is left + width - 1, hence the + 1.
    EXPECT_EQ(edit->geometry().right() + 1, Grid->RowsWidth());

    // The bar scrolls the grid; the selected row scrolled away takes its editor with it, and text typed into it
    // is there again when it comes back.
    edit->setText("0.25");
    // QLineEdit::setText clears the modified flag; setting it marks the text as the user's own,
    // which has to survive the scrolling.
    edit->setModified(true);
    bar->setValue(0);
    EXPECT_EQ(Grid->TopRow(), 0);
    EXPECT_EQ(Visible<QLineEdit>(), nullptr);
    bar->setValue(ratio);
    // The bar stops at its maximum, so a row near the end cannot become the top one and its editor
    // sits further down.
    EXPECT_EQ(Grid->TopRow(), std::min(ratio, Grid->MaxTopRow()));
    edit = Visible<QLineEdit>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->geometry().top(), (ratio - Grid->TopRow()) * h);
    EXPECT_EQ(edit->text().toStdString(), "0.25");
    emit edit->returnPressed();
    EXPECT_EQ(Thing->Ratio, 0.25);
    EXPECT_EQ(edit->text().toStdString(), "0.25");
}

TEST_F(PropertyInspectorQt, TheMouseDragsTheSplitter)
{
    QWidget* widget = QtWidgetOf(Grid);
    // Qt wants the button that caused the event and the buttons held after it: a move has no
    // button but left held, a release has left and nothing held.
    auto send = [widget](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons held) {
        QPointF at(x, 5);
        QMouseEvent e(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &e);
    };
    send(QEvent::MouseButtonPress, Grid->SplitterPos(), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, 170, Qt::NoButton, Qt::LeftButton);
    // Let go at 150 though the last move was at 170, so the release's own position has to count.
    send(QEvent::MouseButtonRelease, 150, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(Grid->SplitterPos(), 150);
    Grid->SetSelected(Grid->IndexOfRow("Caption"));
    QLineEdit* edit = Visible<QLineEdit>();
    ASSERT_NE(edit, nullptr);
    // The value cell starts one pixel right of the splitter: 150 + 1.
    EXPECT_EQ(edit->geometry().left(), 151);
}

} // namespace
} // namespace vx
