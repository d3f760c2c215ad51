/*
 * Drives the standard controls from both sides, through their Qt widgets as a user and through
 * their properties as a program, and checks that control, widget and events agree. The fixture's
 * Make puts named controls on a form, Settle shows the form and serves events, and TLog gathers
 * the events as lines that Take hands out. Most cases sit in one table and run in turn, each on a
 * new form. The other tests free controls from their own events, paint speed buttons and bevels
 * into images, and stream forms out and back, also from text with values out of order or out of
 * range.
 */
#include "forms/Buttons.h"
#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/Knob.h"
#include "forms/Forms.h"
#include "forms/Spin.h"
#include "forms/StdCtrls.h"
#include "forms/WinApi.h"
#include "forms/qt/ControlWidgets.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <limits>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>

#include <functional>
#include <string>
#include <vector>

namespace vx {
namespace {

using TLines = std::vector<std::string>;

// What the handlers saw, as "event:name".
class TLog : public TObject {
public:
    TLines Lines;
    // The answer Changing gives; a case sets it to false to refuse a tab change.
    bool AllowChange = true;

    // The cast is unchecked, so handlers of this log may only be bound to events whose sender is a
    // TComponent.
    static std::string NameOf(TObject* sender) { return static_cast<TComponent*>(sender)->Name(); }
    void Change(TObject* s) { Lines.push_back("change:" + NameOf(s)); }
    void Click(TObject* s) { Lines.push_back("click:" + NameOf(s)); }
    void Select(TObject* s) { Lines.push_back("select:" + NameOf(s)); }
    void Changing(TObject* s, bool& allow)
    {
        // Written down before the answer, so that a refused change leaves its line as well.
        Lines.push_back("changing:" + NameOf(s));
        allow = AllowChange;
    }
    // Hands out the lines and leaves the log empty, so each check sees only the events since the
    // one before it.
    TLines Take() { return std::exchange(Lines, {}); }
};

template <class W> W* WidgetOf(TWinControl* control)
{
    // A widget of another class gives null here; the failure is then reported under the control's
    // class name, and the caller gets the null.
    auto* widget = dynamic_cast<W*>(QtWidgetOf(control));
    EXPECT_NE(widget, nullptr) << control->ClassName();
    return widget;
}

QTabBar* TabBarOf(TWinControl* control)
{
    // Looks at direct children only, so the tab bar of a control placed on a page is not taken for
    // this control's own. Null if there is none.
    return QtWidgetOf(control)->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
}

QStringList TabTexts(QTabBar* bar)
{
    QStringList texts;
    for (int i = 0; i < bar->count(); ++i)
        texts.push_back(bar->tabText(i));
    return texts;
}

// Deleting form also frees the controls, since Make gives them form as their owner. The table test
// below replaces form again and again, and the destructor deletes whichever is the last.
class StandardControlsTest : public ::testing::Test {
public:
    StandardControlsTest()
    {
        Application()->Initialize();
        form = new TForm(Application());
        form->SetBounds(10, 10, 400, 300);
    }
    ~StandardControlsTest() override { delete form; }

    template <class C> C* Make(const char* name, TWinControl* parent = nullptr)
    {
        // The owner is the form even when another parent is given: the parent decides where the
        // control shows and how radio buttons group, the owner decides who frees it.
        auto* control = new C(form);
        control->SetName(name);
        control->SetParent(parent != nullptr ? parent : form);
        return control;
    }
    void Settle()
    {
        form->Show();
        // Several rounds, because events served in one round can post new ones. What a case sets
        // before Settle has to reach a widget made from it; what it sets afterwards has to reach a
        // live one.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    TForm* form;
    TLog log;
};

// Each case makes its controls on a fresh shown form, acts through the Qt widgets as a user would and through the
// properties as a program would, and checks the controls' state, the widgets' and the events in their order.
TEST_F(StandardControlsTest, UserAndProgramChangesKeepControlWidgetAndEventsInStep)
{
    struct TCase {
        const char* Name;
        // Gets the fixture as an argument, since the cases capture nothing and the fixture's form
        // is a new one for each.
        std::function<void(StandardControlsTest&)> Run;
    };
    const TCase cases[] = {
        {"edit text and OnChange",
         [](StandardControlsTest& t) {
             auto* edit = t.Make<TEdit>("Edit1");
             edit->SetText("start");
             // Bound after the first SetText, so "start" leaves no line in the log.
             edit->OnChange = TNotifyEvent(MakeMethod<&TLog::Change>(&t.log));
             t.Settle();
             auto* line = WidgetOf<QLineEdit>(edit);
             EXPECT_EQ(line->text(), "start");
             // QLineEdit reports setText through textChanged just as it does typing, so the
             // control takes this for the user's change and sets Modified.
             line->setText("typed");
             EXPECT_EQ(edit->Text(), "typed");
             EXPECT_TRUE(edit->Modified());
             edit->SetText("set");
             // The same text again raises no second event: the log holds one line for "typed" and
             // one for "set".
             edit->SetText("set");
             EXPECT_EQ(line->text(), "set");
             EXPECT_EQ(t.log.Take(), (TLines{"change:Edit1", "change:Edit1"}));
             edit->SetReadOnly(true);
             EXPECT_TRUE(line->isReadOnly());
         }},
        {"check box states",
         [](StandardControlsTest& t) {
             auto* check = t.Make<TCheckBox>("CheckBox1");
             check->OnClick = TNotifyEvent(MakeMethod<&TLog::Click>(&t.log));
             t.Settle();
             auto* box = WidgetOf<QCheckBox>(check);
             box->click();
             EXPECT_EQ(check->State(), cbChecked);
             box->click();
             EXPECT_EQ(check->State(), cbUnchecked);
             // With AllowGrayed a click goes checked → grayed → unchecked, whatever order Qt's box would take.
             check->SetAllowGrayed(true);
             // Both arrays are read by the number of the click: the first of the three has to give
             // cbChecked in the control and Qt::Checked in the box, the second the grayed pair,
             // the third the unchecked one.
             const TCheckBoxState order[] = {cbChecked, cbGrayed, cbUnchecked};
             const Qt::CheckState shown[] = {Qt::Checked, Qt::PartiallyChecked, Qt::Unchecked};
             for (int i = 0; i < 3; ++i) {
                 box->click();
                 EXPECT_EQ(check->State(), order[i]) << i;
                 EXPECT_EQ(box->checkState(), shown[i]) << i;
             }
             // Two plain clicks and three with AllowGrayed. A state that was first set by Qt and
             // then corrected must not count twice.
             EXPECT_EQ(t.log.Take().size(), 5u);
             // A program's change of state raises OnClick too, though nobody clicked.
             check->SetChecked(true);
             EXPECT_EQ(box->checkState(), Qt::Checked);
             EXPECT_EQ(t.log.Take(), TLines{"click:CheckBox1"});
             check->SetEnabled(false);
             // On a disabled box this does nothing. Were it to act, checked would go on to grayed,
             // as in the order above.
             check->Toggle();
             EXPECT_TRUE(check->Checked());
         }},
        {"radio buttons uncheck their siblings",
         [](StandardControlsTest& t) {
             auto* panel = t.Make<TPanel>("Panel1");
             auto* first = t.Make<TRadioButton>("Radio1", panel);
             auto* second = t.Make<TRadioButton>("Radio2", panel);
             auto* elsewhere = t.Make<TRadioButton>("Radio3");
             // On the form and not on the panel, and checked first, so that it would lose its mark
             // if the groups ran together.
             elsewhere->SetChecked(true);
             for (TRadioButton* r : {first, second})
                 r->OnClick = TNotifyEvent(MakeMethod<&TLog::Click>(&t.log));
             // Raises OnClick with the program's choice, which is where the "click:Radio1" below
             // comes from. Losing the mark later to the other button raises nothing for this one.
             first->SetChecked(true);
             t.Settle();
             WidgetOf<QRadioButton>(second)->click();
             EXPECT_TRUE(second->Checked());
             EXPECT_FALSE(first->Checked());
             EXPECT_FALSE(WidgetOf<QRadioButton>(first)->isChecked());
             // Another parent's button is another group.
             EXPECT_TRUE(elsewhere->Checked());
             // A click on the checked one changes nothing.
             WidgetOf<QRadioButton>(second)->click();
             EXPECT_TRUE(WidgetOf<QRadioButton>(second)->isChecked());
             EXPECT_EQ(t.log.Take(), (TLines{"click:Radio1", "click:Radio2"}));
         }},
        {"radio group",
         [](StandardControlsTest& t) {
             auto* group = t.Make<TRadioGroup>("RadioGroup1");
             group->SetBounds(0, 0, 200, 96);
             // Line breaks part the items, so this gives four buttons, numbered from 0.
             group->Items()->SetText("Red\nGreen\nBlue\nGray");
             group->SetColumns(2);
             group->OnClick = TNotifyEvent(MakeMethod<&TLog::Click>(&t.log));
             t.Settle();
             ASSERT_EQ(group->ButtonCount(), 4);
             EXPECT_EQ(WidgetOf<QGroupBox>(group), QtWidgetOf(group));
             // Two rows in two columns, top to bottom first: 8 + 92 per column, 16 + 36 per row.
             EXPECT_EQ(group->Buttons(1)->BoundsRect(), (TRect{8, 52, 100, 88}));
             EXPECT_EQ(group->Buttons(2)->BoundsRect(), (TRect{100, 16, 192, 52}));
             EXPECT_EQ(WidgetOf<QRadioButton>(group->Buttons(2))->text(), "Blue");
             // The first of three events. The others come from the program: index 0, and index 7,
             // which is past the four items and so becomes -1.
             WidgetOf<QRadioButton>(group->Buttons(2))->click();
             EXPECT_EQ(group->ItemIndex(), 2);
             group->SetItemIndex(0);
             EXPECT_TRUE(WidgetOf<QRadioButton>(group->Buttons(0))->isChecked());
             EXPECT_FALSE(WidgetOf<QRadioButton>(group->Buttons(2))->isChecked());
             group->SetItemIndex(7);
             EXPECT_EQ(group->ItemIndex(), -1);
             EXPECT_EQ(t.log.Take(), (TLines{"click:RadioGroup1", "click:RadioGroup1", "click:RadioGroup1"}));
             // Deleting an item takes its button away, so index 3, valid until now, is out of
             // range and throws.
             group->Items()->Delete(3);
             EXPECT_EQ(group->ButtonCount(), 3);
             EXPECT_THROW(group->Buttons(3), EListError);
         }},
        {"combo ItemIndex",
         [](StandardControlsTest& t) {
             auto* combo = t.Make<TComboBox>("ComboBox1");
             combo->Items()->SetText("one\ntwo\nthree");
             combo->SetStyle(csDropDownList);
             combo->OnChange = TNotifyEvent(MakeMethod<&TLog::Change>(&t.log));
             t.Settle();
             auto* box = WidgetOf<QComboBox>(combo);
             EXPECT_EQ(box->count(), 3);
             // QComboBox chooses the first item by itself when items go into an empty box; the
             // control's "nothing chosen" has to win over that.
             EXPECT_EQ(box->currentIndex(), -1);
             // Setting the index on the widget stands for the user's choice and raises the event,
             // while SetItemIndex on the control does not.
             box->setCurrentIndex(1);
             EXPECT_EQ(combo->ItemIndex(), 1);
             EXPECT_EQ(combo->Text(), "two");
             // With OnSelect the choice goes there alone.
             combo->OnSelect = TNotifyEvent(MakeMethod<&TLog::Select>(&t.log));
             box->setCurrentIndex(2);
             EXPECT_EQ(t.log.Take(), (TLines{"change:ComboBox1", "select:ComboBox1"}));
             combo->SetItemIndex(0);
             EXPECT_EQ(box->currentIndex(), 0);
             // Past the three items, so nothing is chosen, and the text goes with the choice.
             combo->SetItemIndex(5);
             EXPECT_EQ(combo->ItemIndex(), -1);
             EXPECT_EQ(combo->Text(), "");
             EXPECT_EQ(box->currentIndex(), -1);
             // A text that equals an item chooses it: "three" is item 2. Deleting that item drops
             // the choice again but leaves the text, which the typing further down builds on.
             combo->SetText("three");
             EXPECT_EQ(combo->ItemIndex(), 2);
             combo->Items()->Delete(2);
             EXPECT_EQ(combo->ItemIndex(), -1);
             // Covers all the program's changes since the last Take, by index, by text and by
             // deleting.
             EXPECT_TRUE(t.log.Take().empty());
             combo->Items()->Add("four");
             combo->Items()->Put(0, "ONE");
             EXPECT_EQ(box->itemText(2), "four");
             EXPECT_EQ(box->itemText(0), "ONE");
             EXPECT_EQ(box->count(), 3);
             // An editable combo takes what is typed, and the text of an item chooses it.
             combo->SetStyle(csDropDown);
             ASSERT_NE(box->lineEdit(), nullptr);
             QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
             QApplication::sendEvent(box->lineEdit(), &key);
             // Typed after the text the program left.
             EXPECT_EQ(combo->Text(), "threex");
             // "threex" equals no item, so typing it leaves nothing chosen.
             EXPECT_EQ(combo->ItemIndex(), -1);
             EXPECT_EQ(t.log.Take(), TLines{"change:ComboBox1"});
         }},
        {"list ItemIndex and selection",
         [](StandardControlsTest& t) {
             auto* list = t.Make<TListBox>("ListBox1");
             list->Items()->SetText("a\nb\nc\nd");
             list->OnClick = TNotifyEvent(MakeMethod<&TLog::Click>(&t.log));
             t.Settle();
             auto* widget = WidgetOf<QListWidget>(list);
             // The first of the case's two events; the other is the mark set through the widget's
             // item 1. The control's own setters between them add none.
             widget->setCurrentRow(2);
             EXPECT_EQ(list->ItemIndex(), 2);
             EXPECT_TRUE(list->Selected(2));
             EXPECT_EQ(list->SelCount(), 1);
             list->SetItemIndex(9);
             EXPECT_EQ(list->ItemIndex(), -1);
             EXPECT_TRUE(widget->selectedItems().isEmpty());
             // With four items 0 to 3 are valid. Asking about a row past the end throws, whereas
             // choosing one, as with 9 above, just clears the choice.
             EXPECT_THROW(list->Selected(4), EListError);
             list->SetMultiSelect(true);
             list->SetSelected(0, true);
             list->SetSelected(3, true);
             EXPECT_TRUE(widget->item(3)->isSelected());
             widget->item(1)->setSelected(true);
             // Rows 0 and 3 marked by the program and row 1 through the widget.
             EXPECT_EQ(list->SelCount(), 3);
             EXPECT_TRUE(list->Selected(1));
             EXPECT_EQ(t.log.Take(), (TLines{"click:ListBox1", "click:ListBox1"}));
             // One item added or inserted is that item alone in the widget; the marks move with their items.
             // A mark of the test's own on an item the changes leave: a rebuilt list would not carry it.
             widget->item(3)->setData(Qt::UserRole, 42);
             const auto kept = [&](int row) { return widget->item(row)->data(Qt::UserRole).toInt() == 42; };
             list->Items()->Add("e");
             // The rows are now a, new, b, c, d, e. The marks on a, b and d have moved from 0, 1
             // and 3 to 0, 2 and 4, and the new row has none.
             list->Items()->Insert(1, "new");
             EXPECT_TRUE(kept(4));
             EXPECT_EQ(widget->item(1)->text(), "new");
             EXPECT_EQ(widget->count(), 6);
             EXPECT_TRUE(list->Selected(2));
             EXPECT_FALSE(list->Selected(1));
             EXPECT_TRUE(list->Selected(4));
             // Everything moves up by one: new is row 0, unmarked, and d is row 3, still with its
             // mark and the test's own 42.
             list->Items()->Delete(0);
             EXPECT_TRUE(kept(3));
             EXPECT_FALSE(list->Selected(0));
             EXPECT_TRUE(widget->item(3)->isSelected());
         }},
        {"spin limits",
         [](StandardControlsTest& t) {
             auto* spin = t.Make<TSpinEdit>("SpinEdit1");
             spin->OnChange = TNotifyEvent(MakeMethod<&TLog::Change>(&t.log));
             // Equal limits are none.
             spin->SetValue(-70000);
             EXPECT_EQ(spin->Value(), -70000);
             // Limits in either order bound the value between them.
             spin->SetMinValue(96);
             EXPECT_EQ(spin->Value(), 0);
             // The limits are now 96 to 1000, which lifts the 0 to 96.
             spin->SetMaxValue(1000);
             EXPECT_EQ(spin->Value(), 96);
             spin->SetValue(5000);
             EXPECT_EQ(spin->Value(), 1000);
             t.Settle();
             auto* box = WidgetOf<QSpinBox>(spin);
             EXPECT_EQ(box->minimum(), 96);
             EXPECT_EQ(box->maximum(), 1000);
             box->setValue(300);
             EXPECT_EQ(spin->Value(), 300);
             spin->SetIncrement(500);
             spin->StepUp();
             EXPECT_EQ(spin->Value(), 800);
             // 800 + 500 would be 1300, so the step stops at the maximum.
             spin->StepUp();
             EXPECT_EQ(spin->Value(), 1000);
             EXPECT_EQ(box->value(), 1000);
             spin->StepDown();
             // From 1000 the first step gives 500; the second would give 0 and stops at 96.
             spin->StepDown();
             EXPECT_EQ(spin->Value(), 96);
             // One event for each new value: -70000, 0, 96, 1000, 300, 800, 1000, 500, 96.
             EXPECT_EQ(t.log.Take().size(), 9u);
             // No step runs past the whole numbers' end.
             spin->SetMinValue(0);
             // Both limits at 0 mean no limits again, so the next value may be far above the old
             // maximum.
             spin->SetMaxValue(0);
             spin->SetValue(2147483600);
             // The step is still 500, and 2147483600 + 500 does not fit in 32 bits; the result
             // stops at the largest int32_t instead of wrapping to a negative number.
             spin->StepUp();
             EXPECT_EQ(spin->Value(), 2147483647);
         }},
        {"float spin steps",
         [](StandardControlsTest& t) {
             auto* spin = t.Make<TFloatSpinEdit>("FloatSpinEdit1");
             spin->SetIncrement(0.1);
             for (int i = 0; i < 3; ++i)
                 spin->StepUp();
             // Three steps of 0.1 are the number 0.3, not 0.30000000000000004.
             EXPECT_EQ(spin->Value(), 0.3);
             spin->SetDecimals(1);
             // One decimal is kept, so 1.26 is rounded to 1.3 in the control itself and not just
             // in what it shows.
             spin->SetValue(1.26);
             EXPECT_EQ(spin->Value(), 1.3);
             spin->SetMaxValue(1.5);
             spin->SetMinValue(-1.5);
             EXPECT_EQ(spin->Value(), 1.3);
             spin->SetValue(7);
             EXPECT_EQ(spin->Value(), 1.5);
             // NaN compares false with both limits, so a plain comparison would let it through.
             // The control takes the lower limit for it.
             spin->SetValue(std::nan(""));
             EXPECT_EQ(spin->Value(), -1.5);
             t.Settle();
             auto* box = WidgetOf<QDoubleSpinBox>(spin);
             EXPECT_EQ(box->decimals(), 1);
             EXPECT_EQ(box->minimum(), -1.5);
             box->setValue(0.7);
             EXPECT_EQ(spin->Value(), 0.7);
         }},
        {"knob position in hundredths",
         [](StandardControlsTest& t) {
             auto* knob = t.Make<TKnob>("Knob1");
             knob->OnChange = TNotifyEvent(MakeMethod<&TLog::Change>(&t.log));
             knob->SetMin(-180);
             knob->SetMax(180);
             // Positions are kept in hundredths, so 12.345 becomes 12.35. QDial holds whole
             // numbers, so it shows the position times 100: 1235.
             knob->SetPosition(12.345);
             EXPECT_EQ(knob->Position(), 12.35);
             t.Settle();
             auto* dial = WidgetOf<QDial>(knob);
             EXPECT_EQ(dial->minimum(), -18000);
             EXPECT_EQ(dial->maximum(), 18000);
             EXPECT_EQ(dial->value(), 1235);
             dial->setValue(-4507);
             EXPECT_EQ(knob->Position(), -45.07);
             // The position it already has, so no event.
             knob->SetPosition(-45.07);
             knob->SetPosition(500);
             EXPECT_EQ(knob->Position(), 180);
             EXPECT_EQ(dial->value(), 18000);
             // A Max below Min takes Min with it.
             knob->SetMax(-200);
             EXPECT_EQ(knob->Min(), -200);
             EXPECT_EQ(knob->Position(), -200);
             EXPECT_EQ(dial->value(), -20000);
             // 12.35, -45.07, 180 and -200.
             EXPECT_EQ(t.log.Take().size(), 4u);
         }},
        {"track bar position",
         [](StandardControlsTest& t) {
             auto* bar = t.Make<TTrackBar>("TrackBar1");
             bar->OnChange = TNotifyEvent(MakeMethod<&TLog::Change>(&t.log));
             bar->SetMax(20);
             t.Settle();
             auto* slider = WidgetOf<QSlider>(bar);
             EXPECT_EQ(slider->maximum(), 20);
             slider->setValue(15);
             EXPECT_EQ(bar->Position(), 15);
             bar->SetPosition(50);
             EXPECT_EQ(bar->Position(), 20);
             EXPECT_EQ(slider->value(), 20);
             // The position of 20 no longer fits and comes down with the maximum.
             bar->SetMax(5);
             EXPECT_EQ(bar->Position(), 5);
             // A Min above Max takes Max with it.
             bar->SetMin(8);
             EXPECT_EQ(bar->Max(), 8);
             EXPECT_EQ(bar->Position(), 8);
             // 15, 20, 5 and 8: moving a limit counts as a change when it moves the position.
             EXPECT_EQ(t.log.Take().size(), 4u);
             // Min and Max are both 8 here, so 3 lies outside and is dropped, and of the two
             // eights one is kept.
             bar->SetTick(3);
             bar->SetTick(8);
             bar->SetTick(8);
             EXPECT_EQ(bar->Ticks(), std::vector<int32_t>{8});
             // Manual ticks: lines at Min, Max and the tick set between them, where the plain bar has none.
             bar->SetMin(0);
             bar->SetMax(16);
             bar->SetPosition(4);
             bar->SetBounds(0, 0, 200, 45);
             bar->SetTickStyle(tsNone);
             // Both pictures are taken with the same size, range and position, so the pixels that
             // differ are the tick lines alone.
             const QImage plain = slider->grab().toImage();
             bar->SetTickStyle(tsManual);
             const QImage marked = slider->grab().toImage();
             std::vector<int> columns;
             for (int x = 0; x < plain.width(); ++x)
                 if (plain.pixel(x, plain.height() - 2) != marked.pixel(x, marked.height() - 2))
                     columns.push_back(x);
             // The ticks at 0, 8 and 16. The checks below index into this list, so a wrong count
             // has to end the case here.
             ASSERT_EQ(columns.size(), 3u);
             // 8 of 0 to 16: the middle of the groove, give or take half the handle.
             EXPECT_NEAR(columns[1], (columns[0] + columns[2]) / 2, 1);
             EXPECT_LT(columns[0], 30);
             EXPECT_GT(columns[2], 170);
             // Automatic ticks over every Integer, as a form file may give: a few thousand ticks, not billions.
             bar->SetTickStyle(tsAuto);
             bar->SetMin(std::numeric_limits<int32_t>::min());
             bar->SetMax(std::numeric_limits<int32_t>::max());
             // The range spans 2^32 values, which takes 64 bits to hold. An interval of at least
             // 429496 keeps it to some ten thousand ticks at most.
             ASSERT_GE(int64_t{slider->tickInterval()}, (int64_t{1} << 32) / 10000);
             EXPECT_FALSE(slider->grab().isNull());
             bar->SetMin(0);
             bar->SetMax(16);
             // A small range gets its tick at every value back, so the wide interval does not
             // stick.
             EXPECT_EQ(slider->tickInterval(), 1);
         }},
        {"tab switching",
         [](StandardControlsTest& t) {
             auto* tabs = t.Make<TTabControl>("TabControl1");
             tabs->Tabs()->SetText("World 1 \nWorld 2 \nWorld 3 ");
             // Done before the handlers are bound, so this first choice cannot show up in the log.
             tabs->SetTabIndex(0);
             tabs->OnChange = TNotifyEvent(MakeMethod<&TLog::Change>(&t.log));
             tabs->OnChanging = TTabChangingEvent(MakeMethod<&TLog::Changing>(&t.log));
             t.Settle();
             QTabBar* bar = TabBarOf(tabs);
             ASSERT_NE(bar, nullptr);
             // The blank at the end of each line is part of the tab's text and has to come
             // through.
             EXPECT_EQ(TabTexts(bar), (QStringList{"World 1 ", "World 2 ", "World 3 "}));
             bar->setCurrentIndex(2);
             EXPECT_EQ(tabs->TabIndex(), 2);
             t.log.AllowChange = false;
             // Qt has moved the bar to tab 1 by the time the control asks and is refused, so the
             // control has to set the bar back to 2.
             bar->setCurrentIndex(1);
             EXPECT_EQ(tabs->TabIndex(), 2);
             EXPECT_EQ(bar->currentIndex(), 2);
             // The accepted change asks first and reports afterwards; the refused one only asks.
             EXPECT_EQ(t.log.Take(), (TLines{"changing:TabControl1", "change:TabControl1", "changing:TabControl1"}));
             // The program's choice asks nobody.
             tabs->SetTabIndex(1);
             EXPECT_EQ(bar->currentIndex(), 1);
             EXPECT_TRUE(t.log.Take().empty());
             // The area for the contents: 4 pixels in from the left, right and bottom, and 28 from
             // the top, below the row of tabs.
             EXPECT_EQ(tabs->DisplayRect(), (TRect{4, 28, tabs->Width() - 4, tabs->Height() - 4}));
         }},
        {"page switching",
         [](StandardControlsTest& t) {
             auto* pages = t.Make<TPageControl>("PageControl1");
             pages->OnChange = TNotifyEvent(MakeMethod<&TLog::Change>(&t.log));
             TTabSheet* sheets[3];
             for (int i = 0; i < 3; ++i) {
                 sheets[i] = new TTabSheet(t.form);
                 sheets[i]->SetName("TabSheet" + std::to_string(i + 1));
                 sheets[i]->SetCaption("Page " + std::to_string(i + 1));
                 // Joining the page control appends the sheet, so the pages stand in the order of
                 // the loop and the first one becomes active without being chosen.
                 sheets[i]->SetPageControl(pages);
             }
             t.Settle();
             EXPECT_EQ(pages->ActivePage(), sheets[0]);
             // A page not shown has the full display area as well, not just the active one.
             EXPECT_EQ(sheets[1]->BoundsRect(), pages->DisplayRect());
             QTabBar* bar = TabBarOf(pages);
             ASSERT_NE(bar, nullptr);
             // The first of three OnChange events; the second is the user's tab 0 further down,
             // the third SelectNextPage. Hiding, moving and freeing pages changes the active page
             // or its index without any event.
             bar->setCurrentIndex(1);
             EXPECT_EQ(pages->ActivePage(), sheets[1]);
             EXPECT_TRUE(QtWidgetOf(sheets[1])->isVisible());
             EXPECT_FALSE(QtWidgetOf(sheets[0])->isVisible());
             // A hidden tab: the bar's second tab is the third page, and stepping skips it. The active page's tab
             // hidden, the next shown one becomes active.
             sheets[1]->SetTabVisible(false);
             EXPECT_EQ(TabTexts(bar), (QStringList{"Page 1", "Page 3"}));
             EXPECT_EQ(pages->ActivePage(), sheets[2]);
             // The bar counts shown tabs only, so the page at index 2 is the bar's tab 1. An index
             // from the bar has to be translated before it is used as a page index.
             EXPECT_EQ(bar->currentIndex(), 1);
             bar->setCurrentIndex(0);
             EXPECT_EQ(pages->ActivePage(), sheets[0]);
             pages->SelectNextPage(true);
             EXPECT_EQ(pages->ActivePage(), sheets[2]);
             // With the last argument false a page whose tab is hidden counts too.
             EXPECT_EQ(pages->FindNextPage(sheets[0], true, false), sheets[1]);
             // Backwards from the first page the search goes round to the last one.
             EXPECT_EQ(pages->FindNextPage(sheets[0], false, true), sheets[2]);
             EXPECT_EQ(t.log.Take(), (TLines{"change:PageControl1", "change:PageControl1", "change:PageControl1"}));
             // Moving the active page leaves it active; its index changes from 2 to 0 and the bar
             // follows.
             sheets[2]->SetPageIndex(0);
             EXPECT_EQ(TabTexts(bar), (QStringList{"Page 3", "Page 1"}));
             EXPECT_EQ(pages->ActivePageIndex(), 0);
             EXPECT_EQ(bar->currentIndex(), 0);
             // The active page freed: the one that took its place shows.
             delete sheets[2];
             // sheets[0] now stands at index 0, where the freed page was, and sheets[1] with its
             // hidden tab stays at index 1.
             EXPECT_EQ(pages->PageCount(), 2);
             EXPECT_EQ(pages->ActivePage(), sheets[0]);
             EXPECT_TRUE(QtWidgetOf(sheets[0])->isVisible());
             EXPECT_TRUE(t.log.Take().empty());
         }},
        {"scroll box range",
         [](StandardControlsTest& t) {
             auto* box = t.Make<TScrollBox>("ScrollBox1");
             box->SetBounds(0, 0, 100, 80);
             auto* far = t.Make<TEdit>("Edit1", box);
             far->SetBounds(150, 200, 60, 25);
             t.Settle();
             // How far the contents reach: 150 + 60 across and 200 + 25 down.
             EXPECT_EQ(box->ScrollRange(), (TSize{210, 225}));
             auto* area = WidgetOf<QScrollArea>(box);
             // The child's widget sits on the scroll area's inner widget and not on the area
             // itself, so Qt moves it when the area scrolls.
             EXPECT_EQ(QtWidgetOf(far)->parentWidget(), area->widget());
             EXPECT_EQ(area->widget()->size(), QSize(210, 225));
             // A range beyond the controls, as a picture's size: the content takes it, the position stays inside it.
             box->HorzScrollBar()->SetRange(2000);
             EXPECT_EQ(area->widget()->width(), 2000);
             box->HorzScrollBar()->SetPosition(5000);
             // The furthest position is the range less the box's width: 2000 - 100.
             EXPECT_EQ(box->HorzScrollBar()->Position(), 1900);
             box->HorzScrollBar()->SetPosition(-3);
             EXPECT_EQ(box->HorzScrollBar()->Position(), 0);
             // Moving Qt's bar stands for the user's scrolling and has to come back into the
             // control's position.
             area->horizontalScrollBar()->setValue(40);
             EXPECT_EQ(box->HorzScrollBar()->Position(), 40);
             // Without AutoScroll the ranges alone count.
             box->SetAutoScroll(false);
             // The edit box no longer counts, and no vertical range was set, so nothing is left to
             // scroll; across, the 2000 set above stays.
             EXPECT_EQ(box->VertScrollBar()->ScrolledRange(), 0);
             EXPECT_EQ(box->HorzScrollBar()->ScrolledRange(), 2000);
             box->VertScrollBar()->SetVisible(false);
             EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
         }},
        {"bitmap button kinds",
         [](StandardControlsTest& t) {
             auto* ok = t.Make<TBitBtn>("BitBtn1");
             // The kind sets the caption, the modal result and the default flag in one go.
             ok->SetKind(bkOK);
             EXPECT_EQ(ok->Caption(), "OK");
             EXPECT_EQ(ok->ModalResult(), mrOk);
             EXPECT_TRUE(ok->Default());
             auto* close = t.Make<TBitBtn>("BitBtn2");
             close->SetKind(bkClose);
             close->OnClick = TNotifyEvent(MakeMethod<&TLog::Click>(&t.log));
             TBitmap glyph;
             // Two pictures of 16 by 16 side by side, which is why the icon is 16 wide and not 32.
             glyph.SetSize(32, 16);
             close->SetGlyph(&glyph);
             close->SetNumGlyphs(2);
             t.Settle();
             auto* button = WidgetOf<QPushButton>(close);
             EXPECT_EQ(button->text(), "&Close");
             EXPECT_EQ(button->iconSize(), QSize(16, 16));
             close->SetEnabled(false);
             // The disabled button uses the second picture, the right half of the bitmap.
             EXPECT_EQ(close->ImageRect(), (TRect{16, 0, 32, 16}));
             // QPushButton::click does nothing on a disabled button, so it has to be enabled
             // first.
             close->SetEnabled(true);
             // The handler bound above must stay silent: with bkClose a click closes the form and
             // raises no OnClick.
             button->click();
             // Closing instead of clicking.
             EXPECT_FALSE(t.form->Visible());
             EXPECT_TRUE(t.log.Take().empty());
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new form and an empty log for each case, so that nothing carries over. An ASSERT that
        // fails leaves only its own lambda, and the loop goes on with the next case.
        delete form;
        form = new TForm(Application());
        form->SetBounds(10, 10, 400, 300);
        log.Lines.clear();
        log.AllowChange = true;
        c.Run(*this);
    }
}

// A handler that frees its own control while the widget reports the user's change: nothing touches either after.
TEST_F(StandardControlsTest, AHandlerMayFreeItsControlFromTheWidgetsReport)
{
    struct TFreer : TObject {
        TControl* Victim = nullptr;
        // Victim is cleared before the delete runs, so a second call during it deletes nothing. A
        // null Victim afterwards is also the proof that the handler ran; while none is set, an
        // event is harmless.
        void Free(TObject*) { delete std::exchange(Victim, nullptr); }
        void FreeChanging(TObject*, bool&) { Free(nullptr); }
    } freer;
    auto* check = Make<TCheckBox>("CheckBox1");
    check->OnClick = TNotifyEvent(MakeMethod<&TFreer::Free>(&freer));
    auto* spin = Make<TSpinEdit>("SpinEdit1");
    spin->OnChange = TNotifyEvent(MakeMethod<&TFreer::Free>(&freer));
    auto* edit = Make<TEdit>("Edit1");
    edit->OnChange = TNotifyEvent(MakeMethod<&TFreer::Free>(&freer));
    auto* pages = Make<TPageControl>("PageControl1");
    for (int i = 0; i < 2; ++i)
        (new TTabSheet(form))->SetPageControl(pages);
    pages->OnChanging = TTabChangingEvent(MakeMethod<&TFreer::FreeChanging>(&freer));
    auto* tabs = Make<TTabControl>("TabControl1");
    tabs->Tabs()->SetText("a\nb");
    tabs->OnChanging = TTabChangingEvent(MakeMethod<&TFreer::FreeChanging>(&freer));
    Settle();
    // A QPointer turns null when its widget is destroyed, which a plain pointer could not show.
    QPointer<QCheckBox> box = WidgetOf<QCheckBox>(check);
    freer.Victim = check;
    box->click();
    EXPECT_EQ(freer.Victim, nullptr);
    // The widget goes once the program is back in its loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The control is gone at once, but its widget is still inside its own click at that moment, so
    // it is deleted through a posted event that the line above delivers.
    EXPECT_TRUE(box.isNull());
    freer.Victim = spin;
    WidgetOf<QSpinBox>(spin)->setValue(4);
    EXPECT_EQ(freer.Victim, nullptr);
    freer.Victim = edit;
    WidgetOf<QLineEdit>(edit)->setText("typed");
    EXPECT_EQ(freer.Victim, nullptr);
    freer.Victim = pages;
    // Here the control goes while it is asking whether the page may change, so after the handler
    // returns neither its answer nor the switch may touch the control.
    TabBarOf(pages)->setCurrentIndex(1);
    EXPECT_EQ(freer.Victim, nullptr);
    // Made only now, with the form already shown, so the second Settle serves the events of the
    // new controls before they are used.
    auto* memo = Make<TMemo>("Memo1");
    memo->OnChange = TNotifyEvent(MakeMethod<&TFreer::Free>(&freer));
    auto* button = Make<TButton>("Button1");
    button->OnClick = TNotifyEvent(MakeMethod<&TFreer::Free>(&freer));
    Settle();
    freer.Victim = memo;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    // Typing is sent as a key event, so the memo is freed while its widget is still handling the
    // key.
    QApplication::sendEvent(QtWidgetOf(memo), &key);
    EXPECT_EQ(freer.Victim, nullptr);
    freer.Victim = button;
    WidgetOf<QPushButton>(button)->click();
    EXPECT_EQ(freer.Victim, nullptr);
    freer.Victim = tabs;
    TabBarOf(tabs)->setCurrentIndex(1);
    EXPECT_EQ(freer.Victim, nullptr);
    // The form has to forget a control that was freed directly, or it would free it a second time
    // at its own end.
    EXPECT_EQ(form->FindComponent("TabControl1"), nullptr);
}

// Speed buttons of one group on one parent: down one at a time, up again only with AllowAllUp.
TEST(SpeedButtonTest, AGroupKeepsOneButtonDown)
{
    TPanel panel(nullptr);
    // Declared after panel and so destroyed before it: the buttons are freed while their parent
    // still exists.
    TComponent owner(nullptr);
    TLog log;
    std::vector<TSpeedButton*> buttons;
    for (int i = 0; i < 3; ++i) {
        auto* b = new TSpeedButton(&owner);
        b->SetName("SpeedButton" + std::to_string(i + 1));
        // The first two buttons share group 1, the third is alone in group 2.
        b->SetGroupIndex(i < 2 ? 1 : 2);
        b->OnClick = TNotifyEvent(MakeMethod<&TLog::Click>(&log));
        b->SetParent(&panel);
        buttons.push_back(b);
    }
    // Click is called on the control directly, so no window and no shown form are needed.
    buttons[0]->Click();
    buttons[2]->Click();
    EXPECT_TRUE(buttons[0]->Down());
    buttons[1]->Click();
    EXPECT_FALSE(buttons[0]->Down());
    EXPECT_TRUE(buttons[1]->Down());
    // Another group is left alone.
    EXPECT_TRUE(buttons[2]->Down());
    // A second click on the button that is down leaves it down, yet it still raises OnClick.
    buttons[1]->Click();
    EXPECT_TRUE(buttons[1]->Down());
    // From now on the same click lifts the button and leaves its group with none down.
    buttons[1]->SetAllowAllUp(true);
    buttons[1]->Click();
    EXPECT_FALSE(buttons[1]->Down());
    // Each of the five calls to Click gives one line, whether or not it changed which button is
    // down.
    EXPECT_EQ(log.Lines.size(), 5u);
    // A button outside any group never stays down.
    auto* plain = new TSpeedButton(&owner);
    // No group index was set, and then even a direct SetDown has no effect.
    plain->SetDown(true);
    EXPECT_FALSE(plain->Down());
    EXPECT_EQ(plain->State(), bsUp);
    plain->SetEnabled(false);
    EXPECT_EQ(plain->State(), bsDisabled);
}

// Margins and spacings read from a form file at the ends of the coordinates put the glyph and caption off the
// button, which still paints its face.
TEST(SpeedButtonTest, FarMarginsAndSpacingsPaintTheFaceAlone)
{
    Application()->Initialize();
    TForm form(nullptr);
    form.SetBounds(0, 0, 60, 60);
    auto* button = new TSpeedButton(&form);
    button->SetBounds(10, 10, 40, 30);
    button->SetCaption("Go");
    button->Glyph()->SetSize(16, 16);
    button->SetParent(&form);
    form.HandleNeeded();
    // With values like these a sum of margin, spacing and glyph width, 2147483647 + 16 for one, no
    // longer fits in 32 bits; wrapped round, it could land back on the button.
    constexpr int32_t most = std::numeric_limits<int32_t>::max(), least = std::numeric_limits<int32_t>::min();
    const struct {
        int32_t Margin, Spacing;
    } cases[] = {{most, 4}, {-1, most}, {-1, least}, {most, most}};
    // Every layout with every pair, 16 paints in all, because each layout places glyph and caption
    // along another axis or from another side.
    for (const TButtonLayout layout : {blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(layout) + " " + std::to_string(c.Margin) + " " + std::to_string(c.Spacing));
            button->SetLayout(layout);
            button->SetMargin(c.Margin);
            button->SetSpacing(c.Spacing);
            QImage image(QtWidgetOf(&form)->size(), QImage::Format_RGB32);
            QtWidgetOf(&form)->render(&image);
            // The control's colour has red in its lowest byte, while qRgb takes red first, so the
            // bytes are picked out one by one. The pixel tested, (30,25), is the middle of the
            // button, where a centred caption or glyph would show.
            const int32_t face = ColorToRGB(clBtnFace);
            EXPECT_EQ(image.pixel(30, 25) & 0xFFFFFF,
                      qRgb(face & 0xFF, (face >> 8) & 0xFF, (face >> 16) & 0xFF) & 0xFFFFFF);
        }
}

// The bevel's lines in the parent's paint: shadow then highlight for lowered, the other way for raised.
TEST(BevelTest, ShapesPaintTheirLinesInTheParentsWindow)
{
    Application()->Initialize();
    TForm form(nullptr);
    form.SetBounds(0, 0, 60, 60);
    auto* bevel = new TBevel(&form);
    bevel->SetBounds(10, 10, 40, 30);
    bevel->SetParent(&form);
    form.HandleNeeded();
    // Renders the form, because the bevel has no window of its own and appears only in its
    // parent's paint.
    auto render = [&] {
        QImage image(QtWidgetOf(&form)->size(), QImage::Format_RGB32);
        QtWidgetOf(&form)->render(&image);
        return image;
    };
    // Hand-set from the fixed scheme: button shadow A0A0A0, highlight FFFFFF.
    const QRgb shadow = qRgb(0xA0, 0xA0, 0xA0), light = qRgb(0xFF, 0xFF, 0xFF);
    // The bevel covers x 10 to 49 and y 10 to 39. A line shape is two pixels thick, so the bottom
    // one lies at 38 and 39 and the right one at 48 and 49. For the box First is on the top or
    // left edge and Second on the bottom or right.
    const struct {
        TBevelShape Shape;
        TBevelStyle Style;
        QPoint First, Second;
    } cases[] = {
        {bsTopLine, bsLowered, {20, 10}, {20, 11}}, {bsBottomLine, bsLowered, {20, 38}, {20, 39}},
        {bsLeftLine, bsRaised, {10, 20}, {11, 20}}, {bsRightLine, bsLowered, {48, 20}, {49, 20}},
        {bsBox, bsLowered, {20, 10}, {20, 39}},     {bsBox, bsRaised, {10, 20}, {49, 20}},
    };
    for (const auto& c : cases) {
        bevel->SetShape(c.Shape);
        bevel->SetStyle(c.Style);
        const QImage image = render();
        // First and Second take the two colours in turn: shadow and highlight when lowered,
        // swapped when raised.
        const QRgb first = c.Style == bsLowered ? shadow : light, second = c.Style == bsLowered ? light : shadow;
        EXPECT_EQ(image.pixel(c.First) & 0xFFFFFF, first & 0xFFFFFF) << c.Shape << " " << c.Style;
        EXPECT_EQ(image.pixel(c.Second) & 0xFFFFFF, second & 0xFFFFFF) << c.Shape << " " << c.Style;
    }
}

// Every control streams its state and reads it back; the text form shows what was stored.
TEST(StandardControlsStreamTest, EachControlStreamsAndReadsBack)
{
    // Outside the block, so that the form written into it is gone before the copy is read and
    // nothing can be shared between the two.
    TMemoryStream stream;
    {
        TForm form(nullptr);
        form.SetName("Form1");
        // Returns the control in its own type, so a setter can be called right on the result.
        auto add = [&](auto* control, const char* name, TWinControl* parent = nullptr) {
            control->SetName(name);
            control->SetParent(parent != nullptr ? parent : &form);
            return control;
        };
        add(new TEdit(&form), "Edit1")->SetText("Untitled");
        auto* check = add(new TCheckBox(&form), "CheckBox1");
        // Set before the state, since the grayed state belongs to a box that allows it.
        check->SetAllowGrayed(true);
        check->SetState(cbGrayed);
        add(new TRadioButton(&form), "RadioButton1")->SetChecked(true);
        auto* combo = add(new TComboBox(&form), "ComboBox1");
        combo->SetStyle(csDropDownList);
        combo->Items()->SetText("a\nb\nc");
        combo->SetItemIndex(2);
        auto* list = add(new TListBox(&form), "ListBox1");
        list->Items()->SetText("x\ny");
        list->SetItemIndex(1);
        auto* group = add(new TGroupBox(&form), "GroupBox1");
        group->SetCaption("Options");
        // Parented to the group box while the form owns it, so the stream has to carry the nesting
        // too.
        auto* radios = add(new TRadioGroup(&form), "RadioGroup1", group);
        radios->Items()->SetText("one\ntwo");
        radios->SetItemIndex(1);
        auto* scroll = add(new TScrollBox(&form), "ScrollBox1");
        scroll->SetBorderStyle(bsNone);
        scroll->VertScrollBar()->SetRange(1500);
        auto* spin = add(new TSpinEdit(&form), "SpinEdit1");
        spin->SetMinValue(96);
        spin->SetMaxValue(1000);
        spin->SetValue(300);
        auto* fspin = add(new TFloatSpinEdit(&form), "FloatSpinEdit1");
        fspin->SetIncrement(0.25);
        fspin->SetValue(2.5);
        auto* track = add(new TTrackBar(&form), "TrackBar1");
        track->SetMax(8);
        track->SetPosition(6);
        auto* knob = add(new TKnob(&form), "Knob1");
        knob->SetMin(-180);
        knob->SetMax(180);
        knob->SetPosition(-45.07);
        auto* tabs = add(new TTabControl(&form), "TabControl1");
        tabs->Tabs()->SetText("T1\nT2");
        tabs->SetTabIndex(1);
        auto* pages = add(new TPageControl(&form), "PageControl1");
        for (const char* name : {"TabSheet1", "TabSheet2"}) {
            auto* sheet = new TTabSheet(&form);
            sheet->SetName(name);
            sheet->SetCaption(name);
            sheet->SetPageControl(pages);
        }
        // Puts TabSheet2 in front, so index 1 on the next line means TabSheet1. Order and active
        // page both differ from what simply adding the sheets would give.
        pages->Pages(1)->SetPageIndex(0);
        pages->SetActivePageIndex(1);
        add(new TBitBtn(&form), "BitBtn1")->SetKind(bkCancel);
        auto* speed = new TSpeedButton(&form);
        speed->SetName("SpeedButton1");
        speed->SetParent(group);
        // The group index goes first: a button outside any group would not stay down.
        speed->SetGroupIndex(3);
        speed->SetDown(true);
        auto* bevel = new TBevel(&form);
        bevel->SetName("Bevel1");
        bevel->SetParent(&form);
        bevel->SetShape(bsTopLine);
        WriteComponentToStream(stream, &form);
    }
    // Writing has left the position at the end. The conversion to text reads the stream through as
    // well, so it is set back once more before the copy is read.
    stream.SetPosition(0);
    TStringStream text("");
    ObjectBinaryToText(stream, text);
    const std::string& written = text.DataString();
    for (const char* line :
         {"State = cbGrayed", "Text = 'Untitled'", "Style = csDropDownList", "ItemIndex = 2", "BorderStyle = bsNone",
          "VertScrollBar.Range = 1500", "MinValue = 96", "Position = 6", "Position = -45.07", "ActivePage = TabSheet1",
          "Kind = bkCancel", "GroupIndex = 3", "Shape = bsTopLine"})
        EXPECT_NE(written.find(line), std::string::npos) << line << "\n" << written;
    // The pages in their order; the radio group's own buttons are not stored.
    EXPECT_LT(written.find("TabSheet2: TTabSheet"), written.find("TabSheet1: TTabSheet"));
    // The search starts at the radio group, because RadioButton1, a button in its own right,
    // stands earlier in the text and would be found otherwise.
    EXPECT_EQ(written.find(": TRadioButton", written.find("RadioGroup1")), std::string::npos);

    stream.SetPosition(0);
    TForm copy(nullptr);
    ReadComponentFromStream(stream, &copy);
    auto find = [&](const char* name) { return copy.FindComponent(name); };
    EXPECT_EQ(static_cast<TEdit*>(find("Edit1"))->Text(), "Untitled");
    EXPECT_EQ(static_cast<TCheckBox*>(find("CheckBox1"))->State(), cbGrayed);
    EXPECT_TRUE(static_cast<TRadioButton*>(find("RadioButton1"))->Checked());
    // Only the index was set on the original, so the text "c" shows that item 2 was found again
    // among the items read.
    EXPECT_EQ(static_cast<TComboBox*>(find("ComboBox1"))->Text(), "c");
    EXPECT_EQ(static_cast<TListBox*>(find("ListBox1"))->ItemIndex(), 1);
    auto* radios = static_cast<TRadioGroup*>(find("RadioGroup1"));
    EXPECT_EQ(radios->Parent(), find("GroupBox1"));
    // The buttons are not in the stream, so they have to be made again from the items, with the
    // one at ItemIndex checked.
    ASSERT_EQ(radios->ButtonCount(), 2);
    EXPECT_TRUE(radios->Buttons(1)->Checked());
    EXPECT_EQ(static_cast<TScrollBox*>(find("ScrollBox1"))->BorderStyle(), bsNone);
    EXPECT_EQ(static_cast<TScrollBox*>(find("ScrollBox1"))->VertScrollBar()->Range(), 1500);
    EXPECT_EQ(static_cast<TSpinEdit*>(find("SpinEdit1"))->Value(), 300);
    EXPECT_EQ(static_cast<TFloatSpinEdit*>(find("FloatSpinEdit1"))->Value(), 2.5);
    EXPECT_EQ(static_cast<TFloatSpinEdit*>(find("FloatSpinEdit1"))->Increment(), 0.25);
    EXPECT_EQ(static_cast<TTrackBar*>(find("TrackBar1"))->Position(), 6);
    auto* knob = static_cast<TKnob*>(find("Knob1"));
    EXPECT_EQ(knob->Min(), -180);
    EXPECT_EQ(knob->Max(), 180);
    EXPECT_EQ(knob->Position(), -45.07);
    EXPECT_EQ(static_cast<TTabControl*>(find("TabControl1"))->TabIndex(), 1);
    auto* pages = static_cast<TPageControl*>(find("PageControl1"));
    ASSERT_EQ(pages->PageCount(), 2);
    // The sheets come back in their moved order, and the active page is matched by the sheet
    // itself and not by its place.
    EXPECT_EQ(pages->Pages(0), find("TabSheet2"));
    EXPECT_EQ(pages->ActivePage(), find("TabSheet1"));
    EXPECT_TRUE(pages->ActivePage()->Visible());
    EXPECT_FALSE(pages->Pages(0)->Visible());
    auto* cancel = static_cast<TBitBtn*>(find("BitBtn1"));
    EXPECT_EQ(cancel->Kind(), bkCancel);
    EXPECT_EQ(cancel->Caption(), "Cancel");
    EXPECT_TRUE(cancel->Cancel());
    EXPECT_TRUE(static_cast<TSpeedButton*>(find("SpeedButton1"))->Down());
    EXPECT_EQ(static_cast<TBevel*>(find("Bevel1"))->Shape(), bsTopLine);
}

// What a stream holds is read in its order: an index before its items, a value outside its limits, an index past
// the items. Each is checked once the control is read whole.
TEST(StandardControlsStreamTest, IndexesAndValuesAreCheckedOnceTheControlIsRead)
{
    // The values stand in awkward orders on purpose; putting them in the usual order would leave
    // the late checks untested.
    const char* fixture = "object Form1: TForm\n"
                          "  object ComboBox1: TComboBox\n"
                          "    ItemIndex = 1\n"
                          "    Items.Strings = (\n"
                          "      'a'\n"
                          "      'b')\n"
                          "  end\n"
                          "  object ListBox1: TListBox\n"
                          "    ItemIndex = 5\n"
                          "    Items.Strings = (\n"
                          "      'a')\n"
                          "  end\n"
                          "  object SpinEdit1: TSpinEdit\n"
                          "    Value = 5000\n"
                          "    MaxValue = 100\n"
                          "    MinValue = 1\n"
                          "  end\n"
                          "  object TrackBar1: TTrackBar\n"
                          "    Position = 40\n"
                          "    Min = 50\n"
                          "  end\n"
                          "  object ListBox2: TListBox\n"
                          "    Items.Strings = (\n"
                          "      'a')\n"
                          "    ItemIndex = 100000000\n"
                          "    MultiSelect = True\n"
                          "  end\n"
                          "  object ScrollBox1: TScrollBox\n"
                          "    object Edit1: TEdit\n"
                          "      Left = 2147483000\n"
                          "      Top = 2147483000\n"
                          "      Width = 1000\n"
                          "      Height = 1000\n"
                          "    end\n"
                          "  end\n"
                          "  object Knob1: TKnob\n"
                          "    Position = 12.345\n"
                          "    Max = 10\n"
                          "    Min = -5\n"
                          "  end\n"
                          "  object Knob2: TKnob\n"
                          "    Min = 20\n"
                          "    Max = 5\n"
                          "  end\n"
                          "  object RadioGroup1: TRadioGroup\n"
                          "    ItemIndex = 3\n"
                          "    Items.Strings = (\n"
                          "      'a'\n"
                          "      'b')\n"
                          "  end\n"
                          "end\n";
    TStringStream text(fixture), binary("");
    ObjectTextToBinary(text, binary);
    // The conversion leaves binary at its end, so it is set back before the form is read.
    binary.SetPosition(0);
    TForm form(nullptr);
    ReadComponentFromStream(binary, &form);
    // The index was read while the list was still empty. Checked at once, it would have been lost;
    // checked at the end, it picks "b".
    EXPECT_EQ(static_cast<TComboBox*>(form.FindComponent("ComboBox1"))->ItemIndex(), 1);
    EXPECT_EQ(static_cast<TComboBox*>(form.FindComponent("ComboBox1"))->Text(), "b");
    // Index 5 with a single item is still out of range once everything is read, so nothing is
    // chosen.
    EXPECT_EQ(static_cast<TListBox*>(form.FindComponent("ListBox1"))->ItemIndex(), -1);
    // 5000 came before both limits and is brought into 1 to 100 at the end.
    EXPECT_EQ(static_cast<TSpinEdit*>(form.FindComponent("SpinEdit1"))->Value(), 100);
    auto* track = static_cast<TTrackBar*>(form.FindComponent("TrackBar1"));
    // The text gives a Min of 50 and no Max, so Max goes up to 50, and the position of 40 follows
    // to the only value left.
    EXPECT_EQ(track->Max(), 50);
    EXPECT_EQ(track->Position(), 50);
    auto* multi = static_cast<TListBox*>(form.FindComponent("ListBox2"));
    // The list has one item, so the huge index chooses nothing and, with MultiSelect on, marks
    // nothing either.
    EXPECT_EQ(multi->ItemIndex(), -1);
    EXPECT_EQ(multi->SelCount(), 0);
    // A control placed at the far end of the coordinates: the reach stops at the largest range.
    auto* scroll = static_cast<TScrollBox*>(form.FindComponent("ScrollBox1"));
    // 2147483000 + 1000 is 353 more than an int32_t can hold, so the sum must not be made in 32
    // bits and left to wrap.
    EXPECT_EQ(scroll->HorzScrollBar()->ScrolledRange(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(scroll->VertScrollBar()->ScrolledRange(), std::numeric_limits<int32_t>::max());
    // A knob's position read before its limits is checked against them; a Max read below Min is taken up to it.
    auto* knob = static_cast<TKnob*>(form.FindComponent("Knob1"));
    EXPECT_EQ(knob->Min(), -5);
    // 12.345 was read before the Max of 10 and comes down to it.
    EXPECT_EQ(knob->Position(), 10);
    auto* knob2 = static_cast<TKnob*>(form.FindComponent("Knob2"));
    // Other than for a live knob, where a Max set below Min pulls Min down with it: after reading,
    // Min stays 20 and Max gives way. The position, not given in the text, ends at 20 as the only
    // value left.
    EXPECT_EQ(knob2->Max(), 20);
    EXPECT_EQ(knob2->Position(), 20);
    auto* radios = static_cast<TRadioGroup*>(form.FindComponent("RadioGroup1"));
    // Index 3 with two items chooses none, while both buttons are still made.
    EXPECT_EQ(radios->ItemIndex(), -1);
    EXPECT_EQ(radios->ButtonCount(), 2);
}

} // namespace
} // namespace vx
