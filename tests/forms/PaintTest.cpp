/*
 * Checks what controls draw by rendering their Qt widgets into images and reading single pixels
 * back. The fixture puts one windowed control, box, on a form and makes the window handles; its
 * tests then give box a paint callback, a colour, a child or a replaced window procedure and
 * render it. Callbacks run inside Render, so values they store in captured locals are ready when
 * Render returns. The last test does without the fixture: it shows a form, serves Qt's events for
 * fixed spans of time and counts the paint events.
 */
#include "forms/qt/ControlWidgets.h"
#include "forms/qt/QtPaint.h"
#include "forms/Controls.h"
#include "forms/Forms.h"
#include "forms/WinApi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace vx {
namespace {

// A windowed control that paints what the test says.
class TPaintedControl : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    // Callbacks capture the test's locals by reference, so those locals have to live as long as
    // the control can still be rendered.
    std::function<void(TCanvas&)> OnPaintCanvas;

protected:
    void Paint() override
    {
        // Calling an empty std::function throws, and the tests that look only at box's own colour
        // leave it empty.
        if (OnPaintCanvas)
            OnPaintCanvas(*Canvas());
    }
};

// A graphic control: its parent paints it.
class TPaintedGraphic : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    std::function<void(TCanvas&)> OnPaintCanvas;

protected:
    void Paint() override
    {
        if (OnPaintCanvas)
            OnPaintCanvas(*Canvas());
    }
};

uint32_t Rgb(const QImage& image, int x, int y)
{
    // Drops the alpha byte, leaving 0xRRGGBB. Control colours are the other way round, $BBGGRR, so
    // clRed reads here as 0xFF0000.
    return image.pixel(x, y) & 0xFFFFFF;
}

// The widget drawn into an image that starts out green, so that what the control leaves unpainted shows.
QImage Render(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_RGB32);
    image.fill(QColor(0, 255, 0));
    // DrawChildren without DrawWindowBackground keeps Qt from filling the widget's background
    // itself, which would cover the green.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

class PaintTest : public ::testing::Test {
protected:
    PaintTest()
    {
        Application()->Initialize();
        form.SetBounds(0, 0, 200, 120);
        box = new TPaintedControl(&form);
        box->SetBounds(10, 10, 180, 100);
        box->SetParent(&form);
        // The form is never shown, so the handles are made by hand, once box has its place and
        // parent; QtWidgetOf(box) is rendered right after.
        form.HandleNeeded();
    }

    TForm form{nullptr};
    TPaintedControl* box;
};

TEST_F(PaintTest, FillRectInBtnFaceGivesF0F0F0AndAPenLineInNotXorDrawnTwiceLeavesThePixels)
{
    // Captured by reference: raising it to 2 later changes what the same callback draws in the
    // next render.
    int passes = 1;
    box->OnPaintCanvas = [&](TCanvas& c) {
        c.Brush()->SetColor(clBtnFace);
        c.FillRect(Rect(0, 0, 180, 100));
        c.Pen()->SetColor(clRed);
        c.Pen()->SetMode(pmNotXor);
        // Not-xor undoes itself: ~(p xor ~(p xor b)) = b, so two passes give back the F0F0F0 that
        // the fill left.
        for (int i = 0; i < passes; ++i) {
            c.MoveTo(5, 50);
            c.LineTo(175, 50);
        }
    };
    QImage once = Render(QtWidgetOf(box));
    EXPECT_EQ(Rgb(once, 100, 20), 0xF0F0F0u);
    // ~(pen xor back) in $BBGGRR: ~($0000FF xor $F0F0F0) = $0F0FF0, which is RGB F0 0F 0F.
    EXPECT_EQ(Rgb(once, 100, 50), 0xF00F0Fu);
    // LineTo leaves out its end point.
    EXPECT_EQ(Rgb(once, 174, 50), 0xF00F0Fu);
    EXPECT_EQ(Rgb(once, 175, 50), 0xF0F0F0u);

    passes = 2;
    QImage twice = Render(QtWidgetOf(box));
    // The whole row is checked, so a stray pixel at either end of the line, 5 or 175, would show
    // too.
    for (int x = 0; x < 180; ++x)
        ASSERT_EQ(Rgb(twice, x, 50), 0xF0F0F0u) << x;
}

TEST_F(PaintTest, TextOutInDejaVuSansStaysInsideTextWidthByTextHeight)
{
    const std::string text = "Velmarax Wg";
    TSize extent;
    box->OnPaintCanvas = [&](TCanvas& c) {
        c.Brush()->SetColor(clWhite);
        // White over all 180 by 100 pixels, so that whatever is not white afterwards must be ink
        // of the text.
        c.FillRect(Rect(0, 0, 180, 100));
        c.Font()->SetName("Arial"); // through the substitution table: DejaVu Sans
        c.Font()->SetHeight(-16);
        c.Font()->SetColor(clBlack);
        c.Brush()->SetStyle(bsClear);
        // Measured inside the callback, where the font is already set, and kept for the bounds
        // check after the render.
        extent = c.TextExtent(text);
        c.TextOut(20, 30, text);
    };
    QImage image = Render(QtWidgetOf(box));
    ASSERT_GT(extent.cx, 40);
    ASSERT_GT(extent.cy, 10);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (Rgb(image, x, y) != 0xFFFFFFu) {
                EXPECT_TRUE(x >= 20 && x < 20 + extent.cx && y >= 30 && y < 30 + extent.cy) << x << "," << y;
                ++inked;
            }
    // Without this count a text that draws nothing at all would pass the loop above.
    EXPECT_GT(inked, 50);
    EXPECT_EQ(QtFontOf(*box->Canvas()->Font()).family().toStdString(), "DejaVu Sans");
}

TEST_F(PaintTest, TheParentPaintsAGraphicControlAtItsPlaceAndHitTestsItBelowWindowedSiblings)
{
    auto* graphic = new TPaintedGraphic(&form);
    // Covers x 40 to 69 and y 20 to 49 of box, so (69,49) is its last pixel and (70,50) the first
    // one outside.
    graphic->SetBounds(40, 20, 30, 30);
    graphic->SetParent(box);
    graphic->OnPaintCanvas = [](TCanvas& c) {
        c.Brush()->SetColor(clBlue);
        c.FillRect(Rect(0, 0, 100, 100)); // clipped to the control's place
    };
    box->SetColor(clWhite);
    QImage image = Render(QtWidgetOf(box));
    EXPECT_EQ(Rgb(image, 45, 25), 0x0000FFu);
    EXPECT_EQ(Rgb(image, 69, 49), 0x0000FFu);
    EXPECT_EQ(Rgb(image, 70, 50), 0xFFFFFFu);
    EXPECT_EQ(Rgb(image, 39, 25), 0xFFFFFFu);

    EXPECT_EQ(box->ControlAtPos(TPoint{50, 30}, false), graphic);
    auto* windowed = new TWinControl(&form);
    // Covers x 45 to 54 and y 25 to 34: (50,30) lies in both controls, (42,22) in the graphic one
    // alone.
    windowed->SetBounds(45, 25, 10, 10);
    windowed->SetParent(box);
    EXPECT_EQ(box->ControlAtPos(TPoint{50, 30}, false), windowed);
    EXPECT_EQ(box->ControlAtPos(TPoint{42, 22}, false), graphic);

    // The parent hands the mouse at the graphic control's place to it, in its own coordinates.
    std::vector<std::string> seen;
    struct TLog : TObject {
        std::vector<std::string>* Seen;
        void Down(TObject*, TMouseButton, TShiftState, int32_t x, int32_t y)
        {
            Seen->push_back(std::to_string(x) + "," + std::to_string(y));
        }
    } log;
    log.Seen = &seen;
    graphic->OnMouseDown = MakeMethod<&TLog::Down>(&log);
    // 42 - 40 and 22 - 20 give the expected "2,2". The log is bound to the button going down, so
    // the release adds no entry.
    box->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(42, 22));
    box->Perform(WM_LBUTTONUP, 0, MakeLParam(42, 22));
    EXPECT_EQ(seen, (std::vector<std::string>{"2,2"}));
}

// Replaces a control's window procedure and writes down the paint messages.
class TWindowHook : public TObject {
public:
    TWndMethod Saved;
    std::vector<uint32_t> Seen;
    bool SkipErase = false;

    // Notes the message first, then either answers the erase itself or hands the message on to
    // Saved. A nonzero result to WM_ERASEBKGND says that the background is done, so nobody fills
    // it.
    void Proc(TMessage& m)
    {
        if (m.Msg == WM_ERASEBKGND || m.Msg == WM_PAINT)
            Seen.push_back(m.Msg);
        if (m.Msg == WM_ERASEBKGND && SkipErase) {
            m.Result = 1;
            return;
        }
        Saved(m);
    }
};

TEST_F(PaintTest, AReplacedWindowProcSeesEraseBeforePaintAndItsResultSkipsTheFill)
{
    box->SetColor(clRed);
    TWindowHook hook;
    // Saved has to be taken before the replacement; taken after it, Proc would call itself without
    // end.
    hook.Saved = box->WindowProc;
    box->WindowProc = MakeMethod<&TWindowHook::Proc>(&hook);
    QImage filled = Render(QtWidgetOf(box));
    EXPECT_EQ(Rgb(filled, 5, 5), 0xFF0000u);
    EXPECT_EQ(hook.Seen, (std::vector<uint32_t>{WM_ERASEBKGND, WM_PAINT}));

    hook.SkipErase = true;
    QImage skipped = Render(QtWidgetOf(box));
    EXPECT_EQ(Rgb(skipped, 5, 5), 0x00FF00u);
    // hook dies with this test body but box lives until the fixture goes, so messages during
    // teardown must not reach hook.
    box->WindowProc = hook.Saved;
}

// Serves Qt's events for a while.
void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    // Runs until the time is up and not until the queue is empty, because a paint may post further
    // events.
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(FormPaintTest, SettingUnchangedStylesWhilePaintingCausesNoFurtherPaint)
{
    Application()->Initialize();
    struct TCounter : TObject {
        TForm* Form = nullptr;
        int Paints = 0;
        bool ChangeOnce = false;
        void Paint(TObject*)
        {
            ++Paints;
            // ChangeOnce is cleared right after its use, so the paint that the real change causes
            // sets unchanged values again and the chain ends.
            Form->SetFormStyle(ChangeOnce ? fsStayOnTop : Form->FormStyle());
            ChangeOnce = false;
            Form->SetBorderStyle(Form->BorderStyle());
            Form->SetBorderIcons(Form->BorderIcons());
            Form->SetWindowState(Form->WindowState());
            Form->SetAlign(Form->Align());
            Form->SetParent(Form->Parent());
            Form->SetVisible(Form->Visible());
        }
    } counter;
    TForm form(nullptr);
    counter.Form = &form;
    form.SetBounds(0, 0, 100, 80);
    form.OnPaint = MakeMethod<&TCounter::Paint>(&counter);
    form.Show();
    Pump(150);
    // Showing a form may take more than one paint, so the count reached is the base. A setter that
    // repainted for an unchanged value would keep it growing through the next 150 ms.
    const int settled = counter.Paints;
    EXPECT_GE(settled, 1);
    Pump(150);
    EXPECT_EQ(counter.Paints, settled);

    // A real change from the paint handler does repaint: the count can move.
    counter.ChangeOnce = true;
    form.Invalidate();
    Pump(150);
    // One paint from Invalidate and at least one more from the style changed within it.
    EXPECT_GE(counter.Paints, settled + 2);
}

} // namespace
} // namespace vx
