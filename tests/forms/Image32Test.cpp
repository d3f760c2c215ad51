// The bitmap controls: paint stages, the bitmap's place and scale, PaintTo, repaints of layer areas, mouse routing
// to layers, the image view's scrolling and the bitmap list in component streams.
#include "forms/GR32_Image.h"

#include "forms/Forms.h"
#include "forms/Messages.h"
#include "forms/qt/ControlWidgets.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QWidget>

#include <cstring>
#include <string>
#include <vector>

namespace vx {
namespace {

// The control's colour $00BBGGRR = $00302010, which is the opaque $FF102030.
constexpr TColor BackColor = 0x00302010;
constexpr TColor32 Back32 = 0xFF102030;

struct TStageLog : TObject {
    std::vector<uint32_t> stages;
    std::vector<TRect> clips;
    TColor32 fill = 0;
    void PaintStage(TObject*, TBitmap32* buffer, uint32_t stageNum)
    {
        stages.push_back(stageNum);
        clips.push_back(buffer->ClipRect());
        if (fill != 0)
            buffer->FillRectS(buffer->ClipRect(), fill);
    }
};

void SetBitmap(TBitmap32& b, int32_t w, int32_t h, std::initializer_list<TColor32> pixels)
{
    b.SetSize(w, h);
    std::copy(pixels.begin(), pixels.end(), b.Bits());
}

class Image32 : public ::testing::Test {
protected:
    Image32()
    {
        Application()->Initialize();
        image = new TImage32(&form);
        image->SetBounds(0, 0, 40, 30);
        image->SetColor(BackColor);
    }
    TForm form{nullptr};
    TImage32* image;
};

TEST_F(Image32, NewControlsHaveTheDefaultStagesAndACustomStageRunsInPlace)
{
    TImgView32 view(nullptr);
    TPaintStages& stages = *view.PaintStages();
    ASSERT_EQ(stages.Count(), 4);
    const uint32_t kinds[] = {PST_CLEAR_BACKGND, PST_DRAW_BITMAP, PST_DRAW_LAYERS, PST_CONTROL_FRAME};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(stages.Items(i)->Stage, kinds[i]);
        EXPECT_TRUE(stages.Items(i)->DsgnTime);
        EXPECT_EQ(stages.Items(i)->RunTime, i != 3);
    }
    EXPECT_EQ(stages.Items(2)->Parameter, LOB_VISIBLE);
    EXPECT_THROW(stages.Items(4), ERangeError);

    // The custom stage in place of the background: it fills, then the bitmap is drawn over it.
    TStageLog log;
    log.fill = 0xFFAABBCC;
    image->OnPaintStage = MakeMethod<&TStageLog::PaintStage>(&log);
    image->PaintStages()->Items(0)->Stage = PST_CUSTOM;
    SetBitmap(*image->Bitmap(), 2, 1, {clRed32, clLime32});
    image->UpdateBuffer();
    EXPECT_EQ(log.stages, std::vector<uint32_t>{0});
    EXPECT_EQ(image->Buffer()->Pixel(0, 0), clRed32);
    EXPECT_EQ(image->Buffer()->Pixel(1, 0), clLime32);
    EXPECT_EQ(image->Buffer()->Pixel(2, 0), 0xFFAABBCCu);
    EXPECT_EQ(image->Buffer()->Pixel(0, 1), 0xFFAABBCCu);

    // Shown as it is in the buffer.
    form.SetBounds(0, 0, 60, 50);
    image->SetParent(&form);
    form.HandleNeeded();
    QWidget* widget = QtWidgetOf(image);
    QImage shown(widget->size(), QImage::Format_RGB32);
    widget->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(shown.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shown.pixel(1, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(shown.pixel(5, 5) & 0xFFFFFF, 0xAABBCCu);
}

TEST_F(Image32, PaintToComposesBackgroundBitmapAndLayers)
{
    SetBitmap(*image->Bitmap(), 3, 2, {0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00, 0xFFFFFFFF, 0xFF000000});
    auto* layer = image->Layers()->Add<TBitmapLayer>();
    SetBitmap(*layer->Bitmap(), 1, 1, {0x66FF0000});
    layer->Bitmap()->SetDrawMode(dmBlend);
    layer->SetScaled(true);
    layer->SetLocation(FloatRect(1, 0, 3, 2)); // one pixel stretched over the bitmap's pixels (1, 0) to (2, 1)

    TBitmap32 dest;
    dest.SetSize(5, 4);
    dest.Clear(0xFF777777);
    image->PaintTo(&dest, Rect(1, 1, 5, 4));
    // 0x66 of red over blue is (102, 0, 153); over green (102, 153, 0); over white (255, 153, 153); over black
    // (102, 0, 0): every channel is c × 102 / 255 or c × 153 / 255 of 255 or 0, which is exact.
    const TColor32 expected[4][5] = {
        {0xFF777777, 0xFF777777, 0xFF777777, 0xFF777777, 0xFF777777},
        {0xFF777777, 0xFF0000FF, 0xFF660099, 0xFF669900, Back32},
        {0xFF777777, 0xFF00FF00, 0xFFFF9999, 0xFF660000, Back32},
        {0xFF777777, Back32, Back32, Back32, Back32},
    };
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(dest.Pixel(x, y), expected[y][x]) << x << "," << y;
    EXPECT_EQ(dest.ClipRect(), dest.BoundsRect());
    // The control's own view is untouched by PaintTo.
    EXPECT_EQ(image->GetBitmapRect(), Rect(0, 0, 3, 2));

    // A bitmap that blends shows the background through a transparent pixel.
    image->Bitmap()->SetDrawMode(dmBlend);
    image->Bitmap()->SetPixel(0, 0, 0x00FFFFFF);
    image->PaintTo(&dest, Rect(1, 1, 5, 4));
    EXPECT_EQ(dest.Pixel(1, 1), Back32);
    EXPECT_EQ(dest.Pixel(1, 2), 0xFF00FF00u);
}

TEST_F(Image32, ScaleAlignmentAndModesPlaceTheBitmap)
{
    image->Bitmap()->SetSize(4, 2);
    image->SetScaleMode(smScale);
    image->SetScale(2);
    image->SetBitmapAlign(baCustom);
    image->SetOffsetHorz(10);
    image->SetOffsetVert(5);
    EXPECT_EQ(image->BitmapToControl(Point(3, 4)), Point(16, 13));
    EXPECT_EQ(image->ControlToBitmap(Point(16, 13)), Point(3, 4));
    EXPECT_EQ(image->ControlToBitmap(Point(17, 14)), Point(3, 4));
    const TCoordXForm& x = image->CoordXForm();
    EXPECT_EQ(x.ScaleX, 131072);
    EXPECT_EQ(x.ScaleY, 131072);
    EXPECT_EQ(x.RevScaleX, 32768);
    EXPECT_EQ(x.ShiftX, 10);
    EXPECT_EQ(x.ShiftY, 5);
    EXPECT_EQ(image->GetBitmapRect(), Rect(10, 5, 18, 9));
    auto* scaled = image->Layers()->Add<TPositionedLayer>();
    scaled->SetScaled(true);
    scaled->SetLocation(FloatRect(1, 1, 3, 3));
    auto* plain = image->Layers()->Add<TPositionedLayer>();
    plain->SetLocation(FloatRect(1, 1, 3, 3));
    EXPECT_EQ(scaled->GetAdjustedLocation(), FloatRect(12, 7, 16, 11));
    EXPECT_EQ(plain->GetAdjustedLocation(), FloatRect(1, 1, 3, 3));

    // The 4 × 2 bitmap in the 40 × 30 control.
    struct TCase {
        TScaleMode mode;
        TBitmapAlign align;
        TFixed scaleX, scaleY;
        TRect rect;
    };
    const TCase cases[] = {
        {smNormal, baCustom, 65536, 65536, Rect(10, 5, 14, 7)},
        {smNormal, baCenter, 65536, 65536, Rect(18, 14, 22, 16)},
        {smScale, baCenter, 131072, 131072, Rect(16, 13, 24, 17)},
        {smStretch, baCenter, 655360, 983040, Rect(0, 0, 40, 30)},
        {smOptimal, baTopLeft, 65536, 65536, Rect(0, 0, 4, 2)},
        {smOptimalScaled, baTopLeft, 131072, 131072, Rect(0, 0, 8, 4)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mode);
        image->SetScaleMode(c.mode);
        image->SetBitmapAlign(c.align);
        EXPECT_EQ(image->CoordXForm().ScaleX, c.scaleX);
        EXPECT_EQ(image->CoordXForm().ScaleY, c.scaleY);
        EXPECT_EQ(image->GetBitmapRect(), c.rect);
    }
    // Optimal shrinks a bitmap that does not fit, keeping its shape: 80 × 20 into 40 × 30 at one half.
    image->Bitmap()->SetSize(80, 20);
    image->SetScaleMode(smOptimal);
    EXPECT_EQ(image->CoordXForm().ScaleX, 32768);
    EXPECT_EQ(image->GetBitmapRect(), Rect(0, 0, 40, 10));
}

TEST_F(Image32, TiledBitmapRepeatsFromItsPlace)
{
    SetBitmap(*image->Bitmap(), 2, 1, {clRed32, clLime32});
    image->SetBitmapAlign(baTile);
    image->UpdateBuffer();
    for (int32_t x = 0; x < 40; ++x)
        ASSERT_EQ(image->Buffer()->Pixel(x, 29), x % 2 == 0 ? clRed32 : clLime32) << x;
}

TEST_F(Image32, LayerChangesRepaintTheirAreasAndNoUpdateNone)
{
    TStageLog log;
    image->OnPaintStage = MakeMethod<&TStageLog::PaintStage>(&log);
    image->PaintStages()->Insert(0)->Stage = PST_CUSTOM;
    image->SetRepaintMode(rmDirect);
    auto* layer = image->Layers()->Add<TPositionedLayer>();
    layer->SetLocation(FloatRect(1, 1, 3, 3));
    image->UpdateBuffer();
    ASSERT_EQ(log.stages.size(), 1u);
    EXPECT_EQ(log.clips[0], Rect(0, 0, 40, 30));

    log.clips.clear();
    layer->SetLocation(FloatRect(2, 2, 4, 4));
    image->UpdateBuffer();
    // The old area and the new one, each widened by a pixel.
    EXPECT_EQ(log.clips, (std::vector<TRect>{Rect(0, 0, 4, 4), Rect(1, 1, 5, 5)}));

    log.clips.clear();
    layer->SetLayerOptions(layer->LayerOptions() | LOB_NO_UPDATE);
    image->UpdateBuffer();
    log.clips.clear();
    layer->SetLocation(FloatRect(5, 5, 6, 6));
    layer->Changed();
    image->UpdateBuffer();
    EXPECT_TRUE(log.clips.empty());
    layer->Update();
    image->UpdateBuffer();
    EXPECT_EQ(log.clips, std::vector<TRect>{Rect(4, 4, 7, 7)});

    // In rmFull every change repaints the whole buffer.
    image->SetRepaintMode(rmFull);
    image->UpdateBuffer();
    log.clips.clear();
    layer->Update();
    image->UpdateBuffer();
    EXPECT_EQ(log.clips, std::vector<TRect>{Rect(0, 0, 40, 30)});
}

struct TImgMouseLog : TObject {
    std::vector<std::string> lines;
    void Down(TObject*, TMouseButton, TShiftState, int32_t x, int32_t y, TCustomLayer* layer)
    {
        lines.push_back("down " + std::to_string(layer != nullptr ? layer->Tag() : 0) + " " + std::to_string(x) + "," +
                        std::to_string(y));
    }
    void Move(TObject*, TShiftState, int32_t, int32_t, TCustomLayer* layer)
    {
        lines.push_back("move " + std::to_string(layer != nullptr ? layer->Tag() : 0));
    }
    void Up(TObject*, TMouseButton, TShiftState, int32_t, int32_t, TCustomLayer* layer)
    {
        lines.push_back("up " + std::to_string(layer != nullptr ? layer->Tag() : 0));
    }
};

TEST_F(Image32, MouseReachesTheLayerUnderItAndTheControlNamesIt)
{
    TImgMouseLog log;
    image->OnMouseDown = MakeMethod<&TImgMouseLog::Down>(&log);
    image->OnMouseMove = MakeMethod<&TImgMouseLog::Move>(&log);
    image->OnMouseUp = MakeMethod<&TImgMouseLog::Up>(&log);
    image->SetCursor(crArrow);
    auto* lower = image->Layers()->Add<TPositionedLayer>();
    lower->SetLocation(FloatRect(0, 0, 20, 20));
    lower->SetTag(1);
    lower->SetMouseEvents(true);
    lower->SetCursor(crCross);
    auto* upper = image->Layers()->Add<TBitmapLayer>();
    SetBitmap(*upper->Bitmap(), 2, 1, {0x00000000, 0xFF000000});
    upper->SetLocation(FloatRect(10, 10, 30, 20)); // left half transparent
    upper->SetTag(2);
    upper->SetMouseEvents(true);
    upper->SetCursor(crIBeam);

    image->Perform(WM_MOUSEMOVE, 0, MakeLParam(5, 5));
    EXPECT_EQ(image->Cursor(), crCross);
    image->Perform(WM_MOUSEMOVE, 0, MakeLParam(15, 15));
    EXPECT_EQ(image->Cursor(), crIBeam);
    image->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(15, 15));
    image->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(35, 25)); // outside every layer
    image->Perform(WM_LBUTTONUP, 0, MakeLParam(35, 25));
    image->Perform(WM_MOUSEMOVE, 0, MakeLParam(35, 25));
    EXPECT_EQ(image->Cursor(), crArrow);
    // AlphaHit lets the press through the transparent half to the layer below.
    upper->SetAlphaHit(true);
    image->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(15, 15));
    image->Perform(WM_LBUTTONUP, 0, MakeLParam(15, 15));
    // Without mouse events the layer is passed over, and where no layer is the control hears of none.
    lower->SetMouseEvents(false);
    image->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));
    image->Perform(WM_LBUTTONUP, 0, MakeLParam(5, 5));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"move 1", "move 2", "down 2 15,15", "move 2", "up 2", "move 0",
                                                   "down 1 15,15", "up 1", "down 0 5,5", "up 0"}));
}

TEST(ImgView32, ScrollsInsideItsRangeAndCentresSmallBitmaps)
{
    TImgView32 view(nullptr);
    view.SetBounds(0, 0, 50, 50);
    view.ScrollBars()->SetVisibility(svHidden);
    view.Bitmap()->SetSize(100, 100);
    int scrolls = 0;
    struct TCounter : TObject {
        int* n;
        void Scrolled(TObject*) { ++*n; }
    } counter;
    counter.n = &scrolls;
    view.OnScroll = MakeMethod<&TCounter::Scrolled>(&counter);

    EXPECT_EQ(view.ScrollRange().cx, 50);
    view.Scroll(10, 20);
    EXPECT_EQ(view.CoordXForm().ShiftX, -10);
    EXPECT_EQ(view.CoordXForm().ShiftY, -20);
    view.Scroll(100, -100);
    EXPECT_EQ(view.ScrollPos(), Point(50, 0));
    view.ScrollToCenter(50, 50);
    EXPECT_EQ(view.ScrollPos(), Point(25, 25));
    EXPECT_EQ(view.ControlToBitmap(Point(25, 25)), Point(50, 50));
    EXPECT_EQ(scrolls, 3);

    view.SetScale(2); // 200 × 200 now
    EXPECT_EQ(view.ScrollRange().cx, 150);
    view.SetOverSize(10);
    EXPECT_EQ(view.ScrollRange().cx, 170);
    view.SetOverSize(0);

    view.SetScale(0.1f); // 10 × 10: centred
    EXPECT_EQ(view.GetBitmapRect(), Rect(20, 20, 30, 30));
    view.SetCentered(false);
    EXPECT_EQ(view.GetBitmapRect(), Rect(0, 0, 10, 10));

    // Bars that show take their room from the viewport.
    view.ScrollBars()->SetVisibility(svAlways);
    EXPECT_EQ(view.GetViewportRect(), Rect(0, 0, 34, 34));
    view.ScrollBars()->SetVisibility(svAuto);
    EXPECT_EQ(view.GetViewportRect(), Rect(0, 0, 50, 50));
    view.SetScale(1);
    EXPECT_EQ(view.GetViewportRect(), Rect(0, 0, 34, 34));
}

// A 100 × 80 view in a form, over a 300 × 200 bitmap: both bars show, the viewport 84 × 64.
class ImgView32Bars : public ::testing::Test {
protected:
    ImgView32Bars()
    {
        Application()->Initialize();
        form.SetBounds(0, 0, 200, 200);
        view = new TImgView32(&form);
        view->SetBounds(0, 0, 100, 80);
        view->SetParent(&form);
        view->Bitmap()->SetSize(300, 200);
        form.HandleNeeded();
        for (QScrollBar* bar : QtWidgetOf(view)->findChildren<QScrollBar*>())
            (bar->orientation() == Qt::Horizontal ? horz : vert) = bar;
    }
    static QRect Place(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
    // The view as shown, bars included.
    QImage Shown()
    {
        QWidget* widget = QtWidgetOf(view);
        QImage shown(widget->size(), QImage::Format_RGB32);
        widget->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
        return shown;
    }
    static QRgb Rgb(TColor color)
    {
        const int32_t c = ColorToRGB(color);
        return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    }
    TForm form{nullptr};
    TImgView32* view;
    QScrollBar* horz = nullptr;
    QScrollBar* vert = nullptr;
};

TEST_F(ImgView32Bars, BarsShowTheRangeAndPositionAndMoveTheView)
{
    ASSERT_NE(horz, nullptr);
    ASSERT_NE(vert, nullptr);
    EXPECT_EQ(view->GetViewportRect(), Rect(0, 0, 84, 64));
    ASSERT_FALSE(horz->isHidden());
    ASSERT_FALSE(vert->isHidden());
    EXPECT_EQ(horz->geometry(), QRect(0, 64, 84, 16));
    EXPECT_EQ(vert->geometry(), QRect(84, 0, 16, 64));
    EXPECT_EQ(view->GetCornerRect(), Rect(84, 64, 100, 80));
    EXPECT_EQ(horz->maximum(), 300 - 84);
    EXPECT_EQ(vert->maximum(), 200 - 64);
    EXPECT_EQ(horz->pageStep(), 84);
    EXPECT_EQ(vert->pageStep(), 64);
    EXPECT_EQ(horz->singleStep(), 8);

    // The bar moves the view, the view moves the bar, and the increment is the bars' small step.
    horz->setValue(50);
    EXPECT_EQ(view->ScrollPos(), Point(50, 0));
    EXPECT_EQ(view->CoordXForm().ShiftX, -50);
    view->Scroll(0, 30);
    EXPECT_EQ(vert->value(), 30);
    view->ScrollToCenter(0, 0);
    EXPECT_EQ(horz->value(), 0);
    EXPECT_EQ(vert->value(), 0);
    view->ScrollBars()->SetIncrement(5);
    EXPECT_EQ(vert->singleStep(), 5);
    vert->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(view->ScrollPos(), Point(0, 5));

    // A larger scale widens the range; a bitmap that then fits hides both bars and takes the position back.
    view->Scroll(1000, 1000);
    view->SetScale(2);
    EXPECT_EQ(horz->maximum(), 600 - 84);
    EXPECT_EQ(vert->value(), 136) << "the position stays where it was while the range grows";
    view->SetScale(1);
    view->Bitmap()->SetSize(50, 50);
    EXPECT_TRUE(horz->isHidden());
    EXPECT_TRUE(vert->isHidden());
    EXPECT_EQ(view->ScrollPos(), Point(0, 0));
    EXPECT_TRUE(IsRectEmpty(view->GetCornerRect()));

    // One bar only: it spans the side, unless the grip takes the corner.
    view->Bitmap()->SetSize(300, 50);
    EXPECT_FALSE(horz->isHidden());
    EXPECT_TRUE(vert->isHidden());
    EXPECT_EQ(horz->geometry(), QRect(0, 64, 100, 16));
    view->SetSizeGrip(sgAlways);
    EXPECT_EQ(horz->geometry(), QRect(0, 64, 84, 16));
    EXPECT_EQ(view->GetCornerRect(), Rect(84, 64, 100, 80));

    // Always shown, a bar over content that fits cannot move; hidden, none shows and the viewport is the client.
    view->Bitmap()->SetSize(50, 50);
    view->ScrollBars()->SetVisibility(svAlways);
    EXPECT_FALSE(vert->isHidden());
    EXPECT_FALSE(vert->isEnabled());
    EXPECT_EQ(vert->geometry(), QRect(84, 0, 16, 64));
    view->ScrollBars()->SetVisibility(svHidden);
    view->Bitmap()->SetSize(300, 200);
    EXPECT_TRUE(horz->isHidden());
    EXPECT_TRUE(vert->isHidden());
    EXPECT_EQ(view->GetViewportRect(), Rect(0, 0, 100, 80));
    view->Scroll(10, 10);
    EXPECT_EQ(view->ScrollPos(), Point(10, 10)) << "hidden bars still leave the view its range";
}

TEST_F(ImgView32Bars, TheCornerBetweenTheBarsCarriesTheGrip)
{
    view->SetColor(clBlack);
    const QRgb face = Rgb(clBtnFace), light = Rgb(clBtnHighlight), shadow = Rgb(clBtnShadow);
    ASSERT_NE(light, shadow);
    ASSERT_NE(face, shadow);
    // The corner is (84, 64)-(100, 80); the ridges run along x + y = 99 + 79 - d, light at d = 3, 7, 11 and shadow
    // at the two diagonals below each; the last pixel (d = 0) and the gaps (d = 4, 8) stay plain.
    struct TCase {
        int x, y;
        QRgb grip, none;
    };
    const TCase cases[] = {
        {99, 79, face, face},   {99, 76, light, face},  {96, 79, light, face},  {97, 78, light, face},
        {98, 78, shadow, face}, {99, 78, shadow, face}, {95, 79, face, face},   {92, 79, light, face},
        {93, 79, shadow, face}, {88, 79, light, face},  {90, 79, shadow, face}, {84, 64, face, face},
        {87, 79, face, face},
    };
    QImage shown = Shown();
    for (const TCase& c : cases)
        EXPECT_EQ(shown.pixel(c.x, c.y) & 0xFFFFFF, c.grip & 0xFFFFFF) << c.x << "," << c.y;
    // The buffer shows left of and above the corner.
    EXPECT_EQ(shown.pixel(83, 63) & 0xFFFFFF, 0u);
    view->SetSizeGrip(sgNone);
    shown = Shown();
    for (const TCase& c : cases)
        EXPECT_EQ(shown.pixel(c.x, c.y) & 0xFFFFFF, c.none & 0xFFFFFF) << c.x << "," << c.y;
}

TEST_F(ImgView32Bars, TheWheelScrollsThreeIncrementsANotchAndPassesOnWhatItCannotScroll)
{
    struct TWheelLog : TObject {
        int parentHeard = 0;
        bool take = false;
        void Parent(TObject*, TShiftState, int32_t, TPoint, bool& handled)
        {
            ++parentHeard;
            handled = true;
        }
        void Own(TObject*, TShiftState, int32_t, TPoint, bool& handled) { handled = take; }
    } log;
    form.OnMouseWheel = MakeMethod<&TWheelLog::Parent>(&log);
    view->OnMouseWheel = MakeMethod<&TWheelLog::Own>(&log);
    const auto wheel = [&](int32_t delta, intptr_t keys) { view->Perform(WM_MOUSEWHEEL, MakeLParam(keys, delta), 0); };

    wheel(-120, 0); // one notch towards the user: down
    EXPECT_EQ(view->ScrollPos(), Point(0, 24));
    wheel(-240, MK_SHIFT);
    EXPECT_EQ(view->ScrollPos(), Point(48, 24));
    wheel(40, 0); // a third of a notch, as fine wheels send
    EXPECT_EQ(view->ScrollPos(), Point(48, 16));
    EXPECT_EQ(vert->value(), 16);
    EXPECT_EQ(log.parentHeard, 0);
    wheel(240, 0); // up past the top: what moved counts as handled
    EXPECT_EQ(view->ScrollPos(), Point(48, 0));
    EXPECT_EQ(log.parentHeard, 0);
    wheel(120, 0); // at the top already
    EXPECT_EQ(log.parentHeard, 1);
    log.take = true; // the view's own handler takes the wheel first
    wheel(-120, 0);
    EXPECT_EQ(view->ScrollPos(), Point(48, 0));
    EXPECT_EQ(log.parentHeard, 1);
    // An increment read from a form file far beyond the range: a notch goes to the end, and the next stays there.
    log.take = false;
    view->ScrollBars()->SetIncrement(1000000000);
    wheel(-120, 0);
    EXPECT_EQ(view->ScrollPos(), Point(48, 136));
    wheel(-120, MK_SHIFT);
    wheel(-120, MK_SHIFT);
    EXPECT_EQ(view->ScrollPos(), Point(216, 136));
    EXPECT_EQ(log.parentHeard, 2);
}

TEST(Bitmap32List, RoundTripsThroughBinaryAndTextStreams)
{
    TBitmap32List list(nullptr);
    list.SetName("List");
    SetBitmap(*list.Bitmaps()->Add()->Bitmap(), 2, 2, {0x00FF0000, 0x80FFFFFF, 0xFF010203, 0x7F000000});
    SetBitmap(*list.Bitmaps()->Add()->Bitmap(), 2, 2, {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10});
    list.Bitmap(1)->SetMasterAlpha(9);
    EXPECT_THROW(list.Bitmap(2), EListError);
    TStringStream binary;
    WriteComponentToStream(binary, &list);
    TStringStream binaryIn(binary.DataString()), text;
    ObjectBinaryToText(binaryIn, text);
    EXPECT_NE(text.DataString().find("Bitmap.Data = {"), std::string::npos) << text.DataString();
    TStringStream textIn(text.DataString()), back;
    ObjectTextToBinary(textIn, back);

    for (const std::string& form : {binary.DataString(), back.DataString()}) {
        TBitmap32List copy(nullptr);
        TStringStream in(form);
        ReadComponentFromStream(in, &copy);
        ASSERT_EQ(copy.Bitmaps()->Count(), 2);
        for (int32_t i = 0; i < 2; ++i) {
            ASSERT_EQ(copy.Bitmap(i)->Width(), 2);
            ASSERT_EQ(copy.Bitmap(i)->Height(), 2);
            EXPECT_EQ(std::memcmp(copy.Bitmap(i)->Bits(), list.Bitmap(i)->Bits(), 16), 0);
        }
        EXPECT_EQ(copy.Bitmap(0)->Pixel(1, 0), 0x80FFFFFFu);
        EXPECT_EQ(copy.Bitmap(1)->MasterAlpha(), 9u);
    }
}

} // namespace
} // namespace vx
