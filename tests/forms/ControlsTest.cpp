#include "forms/Controls.h"
#include "forms/qt/ControlWidgets.h"
#include "forms/Forms.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

struct TPlaced {
    const char* Name;
    TAlign Align;
    int32_t Left, Top, Width, Height;
};

TEST(ControlsTest, AlignPlacesTopBottomLeftRightByPositionThenCreationAndClientLast)
{
    TWinControl parent(nullptr);
    parent.SetBounds(0, 0, 400, 300);
    // Made in this order; the positions decide within a group, creation order breaks ties.
    const TPlaced made[] = {
        {"Client", alClient, 0, 0, 10, 10},  {"Top50", alTop, 0, 50, 10, 30},   {"Top10", alTop, 0, 10, 10, 20},
        {"Bottom", alBottom, 0, 0, 10, 40},  {"Right", alRight, 0, 0, 50, 10},  {"Left", alLeft, 0, 0, 100, 10},
        {"Splitter", alLeft, 100, 0, 5, 10}, {"Left2", alLeft, 100, 0, 20, 10}, {"Hidden", alTop, 0, 0, 10, 99},
    };
    // Built as a loading form builds its state: aligned once, at the end, from the positions given.
    parent.DisableAlign();
    std::vector<std::unique_ptr<TControl>> controls;
    for (const auto& m : made) {
        auto c = std::make_unique<TControl>(nullptr);
        c->SetName(m.Name);
        c->SetBounds(m.Left, m.Top, m.Width, m.Height);
        if (std::string(m.Name) == "Hidden")
            c->SetVisible(false);
        c->SetParent(&parent);
        c->SetAlign(m.Align);
        controls.push_back(std::move(c));
    }
    parent.EnableAlign();
    auto bounds = [&](int i) { return controls[static_cast<size_t>(i)]->BoundsRect(); };
    const TRect expected[] = {
        {125, 50, 350, 260}, // client: what is left
        {0, 20, 400, 50},    // top at 50 below the one at 10
        {0, 0, 400, 20},     //
        {0, 260, 400, 300},  // bottom
        {350, 50, 400, 260}, // right
        {0, 50, 100, 260},   // left
        {100, 50, 105, 260}, // splitter and Left2 share Left 100: creation order
        {105, 50, 125, 260}, //
        {0, 0, 10, 99},      // hidden: untouched, takes no room
    };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(bounds(i), expected[i]) << made[i].Name;

    // Dragging the splitter to the right widens the left control: the splitter keeps its place after it.
    controls[5]->SetWidth(150);
    EXPECT_EQ(bounds(5), (TRect{0, 50, 150, 260}));
    EXPECT_EQ(bounds(6), (TRect{150, 50, 155, 260}));
    EXPECT_EQ(bounds(7), (TRect{155, 50, 175, 260}));
    EXPECT_EQ(bounds(0), (TRect{175, 50, 350, 260}));

    // Resizing the parent realigns; a client squeezed out of room gets zero size, never a negative one.
    parent.SetBounds(0, 0, 200, 80);
    EXPECT_EQ(bounds(3), (TRect{0, 40, 200, 80}));
    EXPECT_EQ(bounds(0).Right - bounds(0).Left, 0);
    EXPECT_EQ(bounds(0).Bottom - bounds(0).Top, 0);
}

TEST(ControlsTest, AlignWaitsWhileDisabled)
{
    TWinControl parent(nullptr);
    parent.SetBounds(0, 0, 100, 100);
    TControl top(nullptr);
    top.SetHeight(10);
    top.SetParent(&parent);
    parent.DisableAlign();
    top.SetAlign(alTop);
    EXPECT_EQ(top.Width(), 0);
    parent.EnableAlign();
    EXPECT_EQ(top.BoundsRect(), (TRect{0, 0, 100, 10}));
}

class WidgetTest : public ::testing::Test {
protected:
    WidgetTest() { Application()->Initialize(); }
};

TEST_F(WidgetTest, TheWidgetIsMadeFromTheStateWhenShownAndDroppedChildrenFirst)
{
    auto form = std::make_unique<TWinControl>(nullptr);
    form->SetVisible(false);
    form->SetBounds(10, 20, 300, 200);
    form->SetCaption("Scene Viewer");
    TWinControl child(nullptr);
    child.SetBounds(5, 6, 70, 80);
    child.SetEnabled(false);
    child.SetParent(form.get());
    EXPECT_FALSE(form->HandleAllocated());
    EXPECT_FALSE(child.HandleAllocated());

    form->Show();
    ASSERT_TRUE(form->HandleAllocated());
    ASSERT_TRUE(child.HandleAllocated());
    QWidget* top = QtWidgetOf(form.get());
    QWidget* inner = QtWidgetOf(&child);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(top->windowTitle().toStdString(), "Scene Viewer");
    EXPECT_TRUE(top->isVisible());
    EXPECT_EQ(inner->parentWidget(), top);
    EXPECT_EQ(inner->geometry(), QRect(5, 6, 70, 80));
    EXPECT_FALSE(inner->isEnabled());
    EXPECT_NE(form->Handle(), child.Handle());
    EXPECT_EQ(TWinControl::FindControl(child.Handle()), &child);

    // Later changes reach the widget.
    child.SetBounds(1, 2, 3, 4);
    child.SetEnabled(true);
    form->SetCaption("Renamed");
    EXPECT_EQ(inner->geometry(), QRect(1, 2, 3, 4));
    EXPECT_TRUE(inner->isEnabled());
    EXPECT_EQ(top->windowTitle().toStdString(), "Renamed");

    // The parent goes first: the child's window is dropped before the parent's, the child lives on.
    std::vector<std::string> dropped;
    QObject::connect(inner, &QObject::destroyed, [&] { dropped.push_back("child"); });
    QObject::connect(top, &QObject::destroyed, [&] { dropped.push_back("form"); });
    const HWND childHandle = child.Handle();
    form.reset();
    EXPECT_EQ(dropped, (std::vector<std::string>{"child", "form"}));
    EXPECT_FALSE(child.HandleAllocated());
    EXPECT_EQ(child.Parent(), nullptr);
    EXPECT_EQ(QtWidgetOf(&child), nullptr);
    EXPECT_EQ(TWinControl::FindControl(childHandle), nullptr);
}

TEST_F(WidgetTest, AChildAddedToAWindowGetsItsWidgetAndLosesItWhenRemoved)
{
    TWinControl form(nullptr);
    form.SetBounds(0, 0, 100, 100);
    form.HandleNeeded();
    TWinControl panel(nullptr);
    panel.SetAlign(alTop);
    panel.SetHeight(25);
    panel.SetParent(&form);
    ASSERT_NE(QtWidgetOf(&panel), nullptr);
    EXPECT_EQ(QtWidgetOf(&panel)->parentWidget(), QtWidgetOf(&form));
    EXPECT_EQ(QtWidgetOf(&panel)->geometry(), QRect(0, 0, 100, 25));
    panel.SetParent(nullptr);
    EXPECT_FALSE(panel.HandleAllocated());
}

// In a process of its own, before any QApplication: windows are ids without widgets.
void HeadlessWindows()
{
    TWinControl form(nullptr);
    TWinControl child(nullptr);
    child.SetParent(&form);
    const HWND h = child.Handle();
    const bool ok = QCoreApplication::instance() == nullptr && h != 0 && form.HandleAllocated() && form.Handle() != h &&
                    QtWidgetOf(&child) == nullptr && QtWidgetOf(&form) == nullptr &&
                    TWinControl::FindControl(h) == &child;
    if (!ok)
        std::cerr << "headless windows failed\n";
    std::exit(ok ? 0 : 1);
}

TEST(ControlsTest, WithoutQtWindowsAreIdsWithoutWidgets)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(HeadlessWindows(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vx
