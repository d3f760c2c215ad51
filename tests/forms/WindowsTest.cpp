/*
 * Checks the form classes from two sides: what the control model and the Win32-style calls report,
 * and what the QWidget or QApplication behind them shows. Input goes in either as messages,
 * through SendMessage, PostMessage and Perform, or as Qt events sent straight to the form's
 * widget. Two cases put a hook in WindowProc, which has to pass on whatever it does not handle
 * itself. Sent messages and events act before the call returns, while posted messages wait for the
 * case to run the loop.
 */
#include "forms/qt/ControlWidgets.h"
#include "forms/qt/QtPaint.h"
#include "forms/Controls.h"
#include "forms/Forms.h"
#include "forms/WinApi.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QUrl>
#include <QStyle>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using TLines = std::vector<std::string>;

// GoogleTest builds a new fixture object for each case, so Initialize runs once per case and has
// to bear being called again in the same process.
class WindowsTest : public ::testing::Test {
protected:
    WindowsTest() { Application()->Initialize(); }

    // processEvents returns as soon as nothing is pending, so the loop asks again until the time
    // is up. A call therefore takes at least ms milliseconds and also serves events that are
    // queued while it waits.
    static void Pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

TEST_F(WindowsTest, HandlesAreNonzeroIdsOfOneTableDroppedWithTheirObjects)
{
    auto owned = std::make_unique<TForm>(nullptr);
    TForm& form = *owned;
    const HWND window = form.Handle();
    EXPECT_NE(window, 0u);
    EXPECT_EQ(TWinControl::FindControl(window), &form);
    const HDC dc = GetDC(window);
    EXPECT_NE(dc, 0u);
    EXPECT_NE(dc, window);
    EXPECT_EQ(WindowFromDC(dc), window);
    // One table: a window's id is no device context, and the other way round.
    EXPECT_EQ(HandleObject(window, THandleKind::DeviceContext), nullptr);
    EXPECT_EQ(TWinControl::FindControl(dc), nullptr);
    // The first release answers 1 and takes the id out of the table; the same call again finds
    // nothing and answers 0.
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    EXPECT_EQ(WindowFromDC(dc), 0u);
    EXPECT_EQ(ReleaseDC(window, dc), 0);

    // This context is never released by hand, so only the end of its window can drop it: it
    // outlives the child's window and goes with the form's.
    const HDC kept = GetDC(window);
    auto* child = new TWinControl(&form);
    child->SetParent(&form);
    const HWND childWindow = child->Handle();
    delete child;
    EXPECT_FALSE(IsWindow(childWindow));
    EXPECT_NE(HandleObject(kept, THandleKind::DeviceContext), nullptr);
    owned.reset();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(HandleObject(kept, THandleKind::DeviceContext), nullptr);
}

TEST_F(WindowsTest, SendAndPostReachTheWindowProcAndPostedMessagesToAGoneWindowAreDropped)
{
    // Takes messages from WM_USER up and notes them as offset and WParam, so WM_USER + 1 with 7
    // becomes "1:7". The rest goes on to Saved, without which the form would lose its own
    // handling.
    struct THook : TObject {
        TLines Seen;
        TWndMethod Saved;
        void Proc(TMessage& m)
        {
            if (m.Msg >= WM_USER) {
                Seen.push_back(std::to_string(m.Msg - WM_USER) + ":" + std::to_string(m.WParam));
                m.Result = 42;
                return;
            }
            Saved(m);
        }
    } hook;
    auto form = std::make_unique<TForm>(nullptr);
    // The old procedure has to be read before the hook replaces it; read afterwards, Saved would
    // be the hook itself and Proc would call itself without end.
    hook.Saved = form->WindowProc;
    form->WindowProc = MakeMethod<&THook::Proc>(&hook);
    const HWND h = form->Handle();
    EXPECT_EQ(SendMessage(h, WM_USER + 1, 7, 0), 42);
    EXPECT_TRUE(PostMessage(h, WM_USER + 2, 8, 0));
    // SendMessage has run the hook by the time it returns, while the posted message is still
    // queued and shows up only after ProcessMessages.
    EXPECT_EQ(hook.Seen, (TLines{"1:7"}));
    Application()->ProcessMessages();
    EXPECT_EQ(hook.Seen, (TLines{"1:7", "2:8"}));
    EXPECT_TRUE(PostMessage(h, WM_USER + 3, 9, 0));
    // The post was accepted while the window lived, but its handle is dead when the queue is
    // served, so Seen stays at two lines. A send to the dead handle answers 0 instead of the
    // hook's 42.
    form.reset();
    Application()->ProcessMessages();
    EXPECT_EQ(hook.Seen, (TLines{"1:7", "2:8"}));
    EXPECT_EQ(SendMessage(h, WM_USER + 1, 7, 0), 0);
}

// A class name of its own lets FindWindow tell this form from plain TForm windows.
class TNamedForm : public TForm {
    VX_CLASS(TNamedForm, TForm)
public:
    explicit TNamedForm(TComponent* owner) : TForm(owner) {}
};

TEST_F(WindowsTest, FindWindowShowWindowAndTheCaptionBitOfTheStyle)
{
    TNamedForm form(nullptr);
    form.SetCaption("Player");
    form.SetBounds(0, 0, 120, 90);
    const HWND h = form.Handle();
    EXPECT_EQ(FindWindow("TNamedForm", ""), h);
    // Class names match whatever their case.
    EXPECT_EQ(FindWindow("tnamedform", "Player"), h);
    EXPECT_EQ(FindWindow("", "Player"), h);
    EXPECT_EQ(FindWindow("Shell_TrayWnd", ""), 0u);
    // A failed search gives 0, and ShowWindow takes that as a window that was not visible, so the
    // two calls can be chained without a check between them.
    EXPECT_FALSE(ShowWindow(FindWindow("Shell_TrayWnd", ""), SW_HIDE));

    // The result tells whether the window was visible before the call, not whether the call
    // worked: false when showing a hidden form, true when hiding a shown one.
    EXPECT_FALSE(ShowWindow(h, SW_SHOWNA));
    EXPECT_TRUE(form.Visible());
    EXPECT_TRUE(ShowWindow(h, SW_HIDE));
    EXPECT_FALSE(form.Visible());
    form.Show();

    const auto style = static_cast<uint32_t>(GetWindowLong(h, GWL_STYLE));
    // WS_CAPTION is made of two bits, so the masked value is compared with the whole constant; a
    // test for nonzero would pass with one of them alone.
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_EQ(style & WS_VISIBLE, WS_VISIBLE);
    EXPECT_EQ(style & WS_CHILD, 0u);
    // Qt hides a widget when its window flags change, so after the caption goes the form has to be
    // shown again; the isVisible check below holds it to that.
    SetWindowLong(h, GWL_STYLE, static_cast<int32_t>(style & ~WS_CAPTION));
    Pump(30);
    EXPECT_EQ(static_cast<uint32_t>(GetWindowLong(h, GWL_STYLE)) & WS_CAPTION, 0u);
    EXPECT_TRUE(QtWidgetOf(&form)->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(QtWidgetOf(&form)->isVisible());
    // The other bits act on nothing; the caption comes back with its bit.
    SetWindowLong(h, GWL_STYLE, static_cast<int32_t>(style | WS_POPUP));
    Pump(30);
    EXPECT_FALSE(QtWidgetOf(&form)->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(form.Caption(), "Player");
}

TEST_F(WindowsTest, PositionBorderIconsAndActivation)
{
    struct TLog : TObject {
        TLines Lines;
        void Activated(TObject*) { Lines.push_back("activate"); }
        void Deactivated(TObject*) { Lines.push_back("deactivate"); }
    } log;
    TForm form(nullptr);
    form.SetBounds(5, 5, 200, 100);
    form.SetPosition(poScreenCenter);
    form.SetBorderIcons(TBorderIcons{biSystemMenu});
    form.OnActivate = MakeMethod<&TLog::Activated>(&log);
    form.OnDeactivate = MakeMethod<&TLog::Deactivated>(&log);
    form.Show();
    // The position replaces the 5, 5 given by SetBounds. On a screen of 1024 by 768 the form would
    // stand at (1024 - 200) / 2 = 412 and (768 - 100) / 2 = 334.
    EXPECT_EQ(form.Left(), (Screen()->Width() - 200) / 2);
    EXPECT_EQ(form.Top(), (Screen()->Height() - 100) / 2);
    const Qt::WindowFlags flags = QtWidgetOf(&form)->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));

    // Centred on the form it belongs to.
    TForm owned(&form);
    owned.SetBounds(0, 0, 50, 40);
    owned.SetPosition(poOwnerFormCenter);
    owned.Show();
    // The owner is 200 by 100 and this form 50 by 40, so it is inset by (200 - 50) / 2 = 75 and
    // (100 - 40) / 2 = 30; the right and bottom edges follow at 75 + 50 = 125 and 30 + 40 = 70.
    EXPECT_EQ(owned.BoundsRect(), (TRect{form.Left() + 75, form.Top() + 30, form.Left() + 125, form.Top() + 70}));

    // Maximised by the window system: the state follows; set back from the program: the window follows.
    QtWidgetOf(&form)->showMaximized();
    // No events are pumped in between, so the model has to learn of the change during
    // showMaximized itself.
    EXPECT_EQ(form.WindowState(), wsMaximized);
    form.SetWindowState(wsNormal);
    EXPECT_FALSE(QtWidgetOf(&form)->isMaximized());

    // The events are made by hand because real activation depends on the window system. The log
    // must hold these two lines alone, so neither Show call above may have raised OnActivate.
    QEvent activate(QEvent::WindowActivate), deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(QtWidgetOf(&form), &activate);
    QApplication::sendEvent(QtWidgetOf(&form), &deactivate);
    EXPECT_EQ(log.Lines, (TLines{"activate", "deactivate"}));
}

TEST_F(WindowsTest, QtsPaletteIsTheSystemColourScheme)
{
    // rgb() carries the alpha in its top byte; the mask leaves the three colour bytes to compare.
    const QPalette p = QApplication::palette();
    EXPECT_EQ(p.color(QPalette::Window).rgb() & 0xFFFFFF, 0xF0F0F0u); // clBtnFace
    EXPECT_EQ(p.color(QPalette::Base).rgb() & 0xFFFFFF, 0xFFFFFFu);   // clWindow
    EXPECT_EQ(p.color(QPalette::Text).rgb() & 0xFFFFFF, 0x000000u);   // clWindowText
    EXPECT_EQ(p.color(QPalette::Highlight).rgb() & 0xFFFFFF, ColorToQColor(clHighlight).rgb() & 0xFFFFFF);
    EXPECT_EQ(QApplication::style()->name().toLower().toStdString(), "fusion");
}

TEST_F(WindowsTest, ADeadParentWindowIdIsIgnored)
{
    TForm form(nullptr);
    // The widget exists before the parent is set, so comparing the pointers afterwards shows that
    // the ignored id did not cause it to be made anew.
    form.HandleNeeded();
    QWidget* widget = QtWidgetOf(&form);
    form.SetParentWindow(0x7FFFFFF0);
    EXPECT_EQ(form.ParentWindow(), 0u);
    EXPECT_EQ(QtWidgetOf(&form), widget);
    EXPECT_TRUE(widget->isWindow());
}

TEST_F(WindowsTest, ADropOfTwoLocalFilesAndAnAddressGivesTheTwoPathsInOrder)
{
    struct TDropLog : TObject {
        TLines Files;
        TPoint At;
        uint32_t Count = 0;
        HDROP Drop = 0;
        TWndMethod Saved;
        void Proc(TMessage& m)
        {
            if (m.Msg == WM_DROPFILES) {
                Drop = static_cast<HDROP>(m.WParam);
                // The index 0xFFFFFFFF asks for the number of files instead of a name; real
                // indices run from 0 to Count - 1, and asking for Count itself gives 0.
                Count = DragQueryFile(Drop, 0xFFFFFFFF, nullptr);
                for (uint32_t i = 0; i < Count; ++i) {
                    std::string file;
                    const uint32_t length = DragQueryFile(Drop, i, &file);
                    EXPECT_EQ(length, file.size());
                    Files.push_back(file);
                }
                EXPECT_EQ(DragQueryFile(Drop, Count, nullptr), 0u);
                DragQueryPoint(Drop, At);
                // Names and point have to be read before this call, since it ends the life of the
                // drop id.
                DragFinish(Drop);
                return;
            }
            Saved(m);
        }
    } log;
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    log.Saved = form.WindowProc;
    form.WindowProc = MakeMethod<&TDropLog::Proc>(&log);
    const HWND h = form.Handle();

    // The address in the middle is no local file and is left out, so three URLs become two paths
    // with their order kept.
    auto drop = [&] {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/tmp/scene one.vxs"), QUrl("http://example.org/a.png"),
                      QUrl::fromLocalFile("/tmp/b.png")});
        // As a drag from another program arrives: it enters, then drops.
        QDragEnterEvent enter(QPoint(12, 34), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(QtWidgetOf(&form), &enter);
        QDropEvent e(QPointF(12, 34), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(QtWidgetOf(&form), &e);
    };
    drop();
    EXPECT_TRUE(log.Files.empty()); // not accepted yet
    DragAcceptFiles(h, true);
    drop();
    // No loop has run since the drop, so WM_DROPFILES was handled inside sendEvent.
    EXPECT_EQ(log.Count, 2u);
    EXPECT_EQ(log.Files, (TLines{"/tmp/scene one.vxs", "/tmp/b.png"}));
    EXPECT_EQ(log.At, (TPoint{12, 34}));
    // Finished: the id names nothing any more.
    EXPECT_EQ(DragQueryFile(log.Drop, 0xFFFFFFFF, nullptr), 0u);
}

TEST_F(WindowsTest, TheHourGlassShowsTheWaitCursorAndACustomCursorKeepsItsHotSpot)
{
    Screen()->SetCursor(crHourGlass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // ShowCursor keeps a count and returns its new value: hiding takes it from 0 to -1, which
    // blanks the pointer, and showing brings it back to 0. The wait cursor then returns, so hiding
    // must not forget the shape that was set.
    EXPECT_EQ(ShowCursor(false), -1);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BlankCursor);
    EXPECT_EQ(ShowCursor(true), 0);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Screen()->SetCursor(crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(crSize, crSizeAll);

    TBitmap image;
    image.SetPixelFormat(pf32bit);
    image.SetSize(16, 16);
    const HCURSOR custom = CreateCursorFromBitmap(image, 3, 5);
    Screen()->SetCursors(1, custom);
    EXPECT_EQ(Screen()->Cursors(1), custom);
    const QCursor qc = QtCursorOf(1);
    EXPECT_EQ(qc.shape(), Qt::BitmapCursor);
    EXPECT_EQ(qc.hotSpot(), QPoint(3, 5));
    // Index 1 is still asked for after its cursor is destroyed; the lookup then falls back to the
    // arrow.
    EXPECT_TRUE(DestroyCursor(custom));
    EXPECT_EQ(QtCursorOf(1).shape(), Qt::ArrowCursor);
}

TEST_F(WindowsTest, AControlTreeRoundTripsThroughAComponentStream)
{
    TMemoryStream stream;
    {
        // The block frees the original tree before the stream is read, so what the copy holds can
        // come only from the stream.
        TWinControl root(nullptr);
        root.SetName("Root");
        auto* panel = new TWinControl(&root);
        panel->SetName("Panel");
        panel->SetParent(&root);
        panel->SetBounds(1, 2, 30, 40);
        panel->SetAlign(alTop);
        panel->SetHint("Short|Long");
        panel->SetAnchors(TAnchors{akLeft, akRight});
        // The root owns the leaf while the panel is its parent, so the stream has to keep the
        // nesting by parent, not by owner.
        auto* leaf = new TControl(&root);
        leaf->SetName("Leaf");
        leaf->SetParent(panel);
        leaf->SetBounds(5, 6, 7, 8);
        leaf->SetCursor(crHandPoint);
        leaf->SetColor(clRed);
        WriteComponentToStream(stream, &root);
    }
    // Writing leaves the position at the end, where a read would find nothing.
    stream.SetPosition(0);
    TWinControl copy(nullptr);
    ReadComponentFromStream(stream, &copy);
    ASSERT_EQ(copy.ControlCount(), 1);
    auto* panel = dynamic_cast<TWinControl*>(copy.Controls(0));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Name(), "Panel");
    EXPECT_EQ(panel->Align(), alTop);
    EXPECT_EQ(panel->Hint(), "Short|Long");
    EXPECT_EQ(panel->Anchors(), (TAnchors{akLeft, akRight}));
    ASSERT_EQ(panel->ControlCount(), 1);
    TControl* leaf = panel->Controls(0);
    EXPECT_EQ(leaf->Name(), "Leaf");
    // SetBounds takes a width and a height, while the rectangle holds edges: 5 + 7 = 12 and 6 + 8
    // = 14.
    EXPECT_EQ(leaf->BoundsRect(), (TRect{5, 6, 12, 14}));
    EXPECT_EQ(leaf->Cursor(), crHandPoint);
    EXPECT_EQ(leaf->Color(), clRed);
}

TEST(AnchorsTest, RightAndBottomAnchorsKeepTheirDistanceAndBothEdgesStretch)
{
    TWinControl parent(nullptr);
    parent.SetBounds(0, 0, 200, 100);
    struct TCase {
        TAnchors Anchors;
        TRect Expected;
    };
    // Each control starts with the edges 10, 10, 50, 30, and the parent grows by 50 across and 25
    // down. With akRight alone both side edges move, to 60 and 100; with akLeft as well only the
    // right one does, giving 10 and 100. The vertical pair works alike, with 30 + 25 = 55 for the
    // bottom.
    const TCase cases[] = {
        {{akLeft, akTop}, {10, 10, 50, 30}},           {{akRight, akTop}, {60, 10, 100, 30}},
        {{akLeft, akRight, akTop}, {10, 10, 100, 30}}, {{akLeft, akTop, akBottom}, {10, 10, 50, 55}},
        {{akRight, akBottom}, {60, 35, 100, 55}},
    };
    // Declared after the parent, so the controls are destroyed while it still exists.
    std::vector<std::unique_ptr<TControl>> controls;
    for (const auto& tc : cases) {
        auto c = std::make_unique<TControl>(nullptr);
        c->SetBounds(10, 10, 40, 20);
        c->SetAnchors(tc.Anchors);
        // The parent has to be 200 by 100 when the control joins it, as the distances to its right
        // and bottom edges are measured from that size.
        c->SetParent(&parent);
        controls.push_back(std::move(c));
    }
    parent.SetBounds(0, 0, 250, 125);
    for (size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(controls[i]->BoundsRect(), cases[i].Expected) << i;
}

// Drags a control onto another with the mouse.
TEST(DragTest, ADragEndsWithDragDropOnTheAcceptingTargetAndEndDragOnTheSource)
{
    struct TLog : TObject {
        TLines Lines;
        bool Accept = true;
        void Over(TObject* s, TObject* src, int32_t, int32_t, TDragState st, bool& accept)
        {
            Lines.push_back(dynamic_cast<TComponent*>(s)->Name() + ":over" + std::to_string(st) + " from " +
                            dynamic_cast<TComponent*>(src)->Name());
            accept = Accept;
        }
        void Dropped(TObject* s, TObject*, int32_t x, int32_t y)
        {
            Lines.push_back(dynamic_cast<TComponent*>(s)->Name() + ":drop@" + std::to_string(x) + "," +
                            std::to_string(y));
        }
        void Ended(TObject* s, TObject* target, int32_t, int32_t)
        {
            // The target is null when nothing took the drop, and the cast passes the null on.
            auto* t = dynamic_cast<TComponent*>(target);
            Lines.push_back(dynamic_cast<TComponent*>(s)->Name() + ":end on " + (t != nullptr ? t->Name() : "nothing"));
        }
    };
    for (bool accept : {true, false}) {
        // Declared before the form, so the handlers' object outlives the controls that call it.
        TLog log;
        log.Accept = accept;
        TForm form(nullptr);
        form.SetBounds(1000, 1000, 300, 200);
        form.Show();
        auto* source = new TWinControl(&form);
        source->SetName("source");
        source->SetBounds(0, 0, 50, 50);
        source->SetParent(&form);
        // With this mode the mouse messages alone start the drag; no code here calls for one.
        source->SetDragMode(dmAutomatic);
        auto* target = new TWinControl(&form);
        target->SetName("target");
        target->SetBounds(100, 0, 50, 50);
        target->SetParent(&form);
        target->OnDragOver = MakeMethod<&TLog::Over>(&log);
        target->OnDragDrop = MakeMethod<&TLog::Dropped>(&log);
        source->OnEndDrag = MakeMethod<&TLog::Ended>(&log);

        // All the messages go to the source in its own coordinates, even once the pointer is over
        // the target, as with a captured mouse.
        source->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(10, 10));
        source->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(12, 10)); // within the threshold: no drag yet
        EXPECT_TRUE(log.Lines.empty());
        source->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(110, 10));
        source->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(120, 20));
        // The source lies at 0, 0 in the form and the target at 100, 0, so 120, 20 becomes the 20,
        // 20 that OnDragDrop reports.
        source->Perform(WM_LBUTTONUP, 0, MakeLParam(120, 20));
        // Both runs log the same first three lines, as a refusal does not stop the calls to
        // OnDragOver. The last answer decides the end: a drop and the target's name, or a leave
        // and no target. OnEndDrag comes last either way.
        if (accept)
            EXPECT_EQ(log.Lines, (TLines{"target:over0 from source", "target:over2 from source",
                                         "target:over2 from source", "target:drop@20,20", "source:end on target"}));
        else
            EXPECT_EQ(log.Lines,
                      (TLines{"target:over0 from source", "target:over2 from source", "target:over2 from source",
                              "target:over1 from source", "source:end on nothing"}));
        EXPECT_FALSE(source->Dragging());
    }
}

} // namespace
} // namespace vx
