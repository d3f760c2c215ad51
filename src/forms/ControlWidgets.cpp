/*
 * Translates Qt's keyboard, mouse, focus, paint, window and drop events into Windows-style
 * messages for TWinControl objects, and lets canvas code draw through a QPainter.
 * RouteWidgetEvents installs an event filter on a widget; the filter turns Qt events into Perform
 * calls and uses the results to decide whether Qt still handles them. For painting it registers a
 * device context handle around a live painter, which message handlers can turn back into the
 * painter or control. The handle table, the router table and the current input receiver are shared
 * state without locks. A handler may free its own control, so the router checks its control
 * pointer again before further use.
 */
#include "forms/ControlWidgets.h"

#include "forms/WinApi.h"

#include "rtl/MainLoop.h"

#include <QApplication>
#include <QStyleHints>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QImage>
#include <QHash>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>

#include <memory>
#include <unordered_map>

namespace vx {

// ---- Keys --------------------------------------------------------------------------------------------------------

uint16_t VirtualKeyFromQtKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Keypad keys are tested first because Qt gives them the same key codes as the main keyboard.
    // Keypad 5 becomes VK_NUMPAD0 + 5, while the 5 of the top row falls through and becomes '5'.
    if (modifiers.testFlag(Qt::KeypadModifier)) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return static_cast<uint16_t>(VK_NUMPAD0 + (key - Qt::Key_0));
        switch (key) {
        case Qt::Key_Asterisk:
            return VK_MULTIPLY;
        case Qt::Key_Plus:
            return VK_ADD;
        case Qt::Key_Minus:
            return VK_SUBTRACT;
        case Qt::Key_Period:
        case Qt::Key_Comma:
            return VK_DECIMAL;
        case Qt::Key_Slash:
            return VK_DIVIDE;
        default:
            break; // the keypad's navigation keys and Enter are the ordinary ones
        }
    }
    // Qt reports one code for a letter whatever the Shift state, so c and C both give 'C'. The
    // letter, digit and function key ranges are contiguous in both numberings, which makes an
    // offset enough: F5 is VK_F1 + 4.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<uint16_t>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<uint16_t>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<uint16_t>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    // The shifted digits of a US keyboard are their digit keys.
    case Qt::Key_Exclam:
        return '1';
    case Qt::Key_At:
        return '2';
    case Qt::Key_NumberSign:
        return '3';
    case Qt::Key_Dollar:
        return '4';
    case Qt::Key_Percent:
        return '5';
    case Qt::Key_AsciiCircum:
        return '6';
    case Qt::Key_Ampersand:
        return '7';
    // The keypad's asterisk has already left as VK_MULTIPLY, so this one is Shift+8.
    case Qt::Key_Asterisk:
        return '8';
    case Qt::Key_ParenLeft:
        return '9';
    case Qt::Key_ParenRight:
        return '0';
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
        return VK_OEM_1;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return VK_OEM_PLUS;
    case Qt::Key_Comma:
    case Qt::Key_Less:
        return VK_OEM_COMMA;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return VK_OEM_MINUS;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        return VK_OEM_PERIOD;
    case Qt::Key_Slash:
    case Qt::Key_Question:
        return VK_OEM_2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
        return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
        return VK_OEM_5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        return VK_OEM_6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
        return VK_OEM_7;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Backspace:
        return VK_BACK;
    // Qt reports Shift+Tab as a key of its own. Both give VK_TAB, and the Shift state tells them
    // apart.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return VK_MENU;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
        return VK_LWIN;
    case Qt::Key_Super_R:
        return VK_RWIN;
    case Qt::Key_Menu:
        return VK_APPS;
    case Qt::Key_Pause:
        return VK_PAUSE;
    case Qt::Key_CapsLock:
        return VK_CAPITAL;
    case Qt::Key_NumLock:
        return VK_NUMLOCK;
    case Qt::Key_ScrollLock:
        return VK_SCROLL;
    case Qt::Key_Print:
        return VK_SNAPSHOT;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Clear:
        return VK_CLEAR;
    case Qt::Key_Help:
        return VK_HELP;
    // Zero means no virtual key; the router's Key() then sends no message and leaves the event to
    // Qt.
    default:
        return 0;
    }
}

// Gives the character for a WM_CHAR that follows a key press, or 0 when there is none. The four
// editing keys are settled by key code before the modifiers are looked at, so they give their
// control character even with Ctrl held.
char KeyPressCharOf(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    switch (key) {
    case Qt::Key_Backspace:
        return '\b';
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return '\t';
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return '\r';
    case Qt::Key_Escape:
        return '\x1B';
    default:
        break;
    }
    // Ctrl with a letter gives the control codes 1 to 26: Ctrl+C is 1 + 2 = 3. Ctrl together with
    // Alt is let through to the text below, because that is how AltGr combinations can arrive, and
    // they type ordinary characters.
    if (modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier)) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return static_cast<char>(1 + (key - Qt::Key_A));
        return 0;
    }
    // Only a single printable ASCII character, 0x20 to 0x7E, fits the one-byte result
    // unambiguously; longer or other text gives 0.
    if (text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() < 0x7F)
        return static_cast<char>(text[0].unicode());
    return 0;
}

// Packs the held buttons and modifiers into the MK_ bit mask that mouse messages carry. Left
// button with Shift gives MK_LBUTTON | MK_SHIFT, that is 1 | 4 = 5.
intptr_t MouseKeysOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    intptr_t keys = 0;
    if (buttons.testFlag(Qt::LeftButton))
        keys |= MK_LBUTTON;
    if (buttons.testFlag(Qt::RightButton))
        keys |= MK_RBUTTON;
    if (buttons.testFlag(Qt::MiddleButton))
        keys |= MK_MBUTTON;
    if (modifiers.testFlag(Qt::ShiftModifier))
        keys |= MK_SHIFT;
    if (modifiers.testFlag(Qt::ControlModifier))
        keys |= MK_CONTROL;
    if (modifiers.testFlag(Qt::AltModifier))
        keys |= MK_ALT;
    return keys;
}

// ---- Device contexts ---------------------------------------------------------------------------------------------

namespace {

// What a device context handle stands for. Painter is null in a context made by GetDC and set in
// one made for a running paint; ReleaseDC tells the two apart by this. Neither pointer is owned.
struct TDeviceContext {
    TWinControl* Control;
    QPainter* Painter;
};

// Owns the contexts, while the handle table holds plain pointers to them. An entry and its handle
// therefore have to go together, or a handle would lead to freed memory.
std::unordered_map<HDC, std::unique_ptr<TDeviceContext>>& DeviceContexts()
{
    static std::unordered_map<HDC, std::unique_ptr<TDeviceContext>> contexts;
    return contexts;
}

} // namespace

HDC NewPaintDeviceContext(TWinControl* control, QPainter* painter)
{
    // The context lives on the heap, so the address registered with the handle stays valid when
    // ownership moves into the map.
    auto dc = std::make_unique<TDeviceContext>(TDeviceContext{control, painter});
    const HDC h = NewHandleId(THandleKind::DeviceContext, dc.get());
    DeviceContexts()[h] = std::move(dc);
    return h;
}

void DropDeviceContext(HDC dc)
{
    // Erasing tells whether the handle was still known. A second drop of the same handle does
    // nothing, which Paint() relies on when the control's contexts were already dropped by one of
    // its handlers.
    if (DeviceContexts().erase(dc) != 0)
        DropHandleId(dc);
}

// Drops each context that refers to the control, so that no handle in the map still leads to it
// afterwards.
void DropDeviceContextsOf(TWinControl* control)
{
    auto& contexts = DeviceContexts();
    for (auto it = contexts.begin(); it != contexts.end();) {
        if (it->second->Control == control) {
            DropHandleId(it->first);
            // erase() returns the next valid iterator; advancing the erased one would be
            // undefined.
            it = contexts.erase(it);
        } else {
            ++it;
        }
    }
}

// Null has two meanings here: the handle is not a known device context, or it came from GetDC and
// has no painter.
QPainter* PainterOfDeviceContext(HDC dc)
{
    auto* context = static_cast<TDeviceContext*>(HandleObject(dc, THandleKind::DeviceContext));
    return context != nullptr ? context->Painter : nullptr;
}

TWinControl* ControlOfDeviceContext(HDC dc)
{
    auto* context = static_cast<TDeviceContext*>(HandleObject(dc, THandleKind::DeviceContext));
    return context != nullptr ? context->Control : nullptr;
}

// Each successful call makes a new context without a painter. It stays in the map until ReleaseDC
// or DropDeviceContextsOf removes it, so callers need to pair the calls.
HDC GetDC(HWND window)
{
    TWinControl* control = TWinControl::FindControl(window);
    return control != nullptr ? NewPaintDeviceContext(control, nullptr) : 0;
}

// Returns 1 when the context was released and 0 when it was refused. A window of 0 skips the
// ownership check; any other window has to be the one the context belongs to.
int32_t ReleaseDC(HWND window, HDC dc)
{
    if (window != 0 && WindowFromDC(dc) != window)
        return 0;
    auto* context = static_cast<TDeviceContext*>(HandleObject(dc, THandleKind::DeviceContext));
    // A context with a painter belongs to the paint in progress, which drops it itself. Releasing
    // it here would take the handle away while handlers still draw with it.
    if (context == nullptr || context->Painter != nullptr)
        return 0;
    DropDeviceContext(dc);
    return 1;
}

HWND WindowFromDC(HDC dc)
{
    TWinControl* control = ControlOfDeviceContext(dc);
    // HandleAllocated is asked first so that a mere lookup does not call Handle() on a control
    // that has no window yet.
    return control != nullptr && control->HandleAllocated() ? control->Handle() : 0;
}

QColor ColorToQColor(TColor color)
{
    // clNone is handled before the conversion because it stands for no colour at all and has no
    // RGB value to extract.
    if (color == clNone)
        return QColor(Qt::transparent);
    const int32_t rgb = ColorToRGB(color);
    // Red is in the lowest byte, the reverse of Qt's order. 0xFF8000 therefore splits into red 0,
    // green 128 and blue 255.
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

void FillWithColor(QPainter& painter, const TRect& rect, TColor color)
{
    // TRect's right and bottom edges are exclusive, so the plain difference is the size: 10 to 30
    // is 20 pixels wide.
    painter.fillRect(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top), ColorToQColor(color));
}

// Paints a control that has no widget of its own onto its parent's painter. The canvas is given
// the control's top left corner as its origin, so the control can draw in its own coordinates.
void PaintGraphicControl(QPainter& painter, TGraphicControl& control)
{
    painter.save();
    // Intersecting keeps the clip the painter already has; replacing it could let the control draw
    // outside the area being repainted.
    painter.setClipRect(control.Left(), control.Top(), control.Width(), control.Height(), Qt::IntersectClip);
    control.Canvas()->BeginPaint(&painter, TPoint{control.Left(), control.Top()});
    try {
        control.Perform(WM_PAINT, 0, 0);
    } catch (...) {
        // The canvas borrows the painter only for this call. EndPaint and restore have to run on
        // the exception path too, or the canvas would stay in its paint state and the control's
        // clip would remain on the shared painter.
        control.Canvas()->EndPaint();
        painter.restore();
        throw;
    }
    control.Canvas()->EndPaint();
    painter.restore();
}

// Takes a rectangle in client coordinates and shifts it to widget coordinates. update() only
// schedules the repaint, so nothing is drawn before control returns to the event loop.
void InvalidateWidgetRect(QWidget* widget, const TRect& rect, TPoint clientOffset)
{
    widget->update(
        QRect(rect.Left + clientOffset.X, rect.Top + clientOffset.Y, rect.Right - rect.Left, rect.Bottom - rect.Top));
}

void SetWidgetBounds(QWidget* widget, const TControl* control)
{
    // A child's position is relative to its parent's client area, while Qt counts from the parent
    // widget's corner. With a parent offset of (0, 22), a control at Top 10 is placed at y = 32.
    // Without a parent nothing is added.
    const TPoint offset = control->Parent() != nullptr ? control->Parent()->ClientOffset() : TPoint{};
    widget->setGeometry(control->Left() + offset.X, control->Top() + offset.Y, control->Width(), control->Height());
}

// Walks up from the parent, so the control itself is not considered, and returns the nearest
// ancestor that wants to see keys first, or null.
TWinControl* KeyPreviewForm(TWinControl* control)
{
    for (TWinControl* p = control->Parent(); p != nullptr; p = p->Parent())
        if (p->KeyPreviewWanted())
            return p;
    return nullptr;
}

// ---- The painter's canvas device ----------------------------------------------------------------------------

QFont QtFontOf(const TFont& font)
{
    // The height's sign is dropped and the result kept at 1 or more, because Qt rejects a pixel
    // size of zero or less: -13 gives 13 and 0 gives 1.
    QFont f(QString::fromStdString(SubstituteFontName(font.Name())));
    // A negative height measures the characters without their internal leading: Qt's pixel size.
    f.setPixelSize(std::max(1, std::abs(font.Height())));
    f.setBold(font.Style().Contains(fsBold));
    f.setItalic(font.Style().Contains(fsItalic));
    f.setUnderline(font.Style().Contains(fsUnderline));
    f.setStrikeOut(font.Style().Contains(fsStrikeOut));
    if (font.Pitch() == fpFixed)
        f.setFixedPitch(true);
    return f;
}

namespace {

// Draws the canvas operations with a borrowed QPainter, which has to outlive this object.
// Coordinates go to the painter as given, and its transform places them. Pens, brushes and fonts
// are read from the canvas at each call, so nothing has to be kept in step between calls.
class TPainterDevice : public TCanvasDevice {
public:
    explicit TPainterDevice(QPainter* painter) : painter_(painter) {}

    void FillRect(const TCanvas& canvas, const TRect& rect) override
    {
        painter_->fillRect(QtRect(rect), ColorToQColor(canvas.Brush()->Color()));
    }
    TColor Pixel(int32_t x, int32_t y) override
    {
        // Readable only when the painter draws on an image.
        auto* image = dynamic_cast<QImage*>(painter_->device());
        if (image == nullptr)
            return -1;
        // The painter may be translated, so the point is mapped to the image's own pixels before
        // the bounds check and the read. Points outside give -1, like a painter that does not draw
        // on an image.
        const QPoint p = painter_->transform().map(QPoint(x, y));
        if (!image->rect().contains(p))
            return -1;
        const QRgb c = image->pixel(p);
        return static_cast<TColor>(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16));
    }
    void SetPixel(int32_t x, int32_t y, TColor color) override
    {
        // A one-pixel fill sets the point without touching the painter's pen.
        painter_->fillRect(QRect(x, y, 1, 1), ColorToQColor(color));
    }
    void Line(const TCanvas& canvas, TPoint from, TPoint to) override
    {
        const TPen& pen = *canvas.Pen();
        TModeScope mode(*painter_, pen.Mode());
        // Wide or patterned lines, and invisible ones, are left to Qt. A thin solid line is drawn
        // point by point below, so LinePoints and not Qt's rasteriser decides which pixels belong
        // to it.
        if (pen.Width() > 1 || pen.Style() != psSolid) {
            painter_->setPen(QtPen(pen));
            painter_->drawLine(from.X, from.Y, to.X, to.Y);
            return;
        }
        const auto points = LinePoints(from, to);
        std::vector<QPoint> qpoints;
        qpoints.reserve(points.size());
        for (const TPoint& p : points)
            qpoints.emplace_back(p.X, p.Y);
        painter_->setPen(QtPen(pen));
        painter_->drawPoints(qpoints.data(), static_cast<int>(qpoints.size()));
    }
    void Rectangle(const TCanvas& canvas, const TRect& rect) override
    {
        // Empty and inverted rectangles stop here, since the size arithmetic below expects at
        // least one pixel each way.
        if (rect.Right <= rect.Left || rect.Bottom <= rect.Top)
            return;
        // The fill covers the inside, one pixel in from each edge, and comes before the mode scope
        // so that the pen mode affects the outline alone. For 0,0 to 10,10 it covers pixels 1 to
        // 8.
        if (canvas.Brush()->Style() != bsClear)
            painter_->fillRect(
                QRect(rect.Left + 1, rect.Top + 1, rect.Right - rect.Left - 2, rect.Bottom - rect.Top - 2),
                ColorToQColor(canvas.Brush()->Color()));
        if (canvas.Pen()->Style() == psClear || canvas.Pen()->Mode() == pmNop)
            return;
        TModeScope mode(*painter_, canvas.Pen()->Mode());
        painter_->setPen(QtPen(*canvas.Pen()));
        painter_->setBrush(Qt::NoBrush);
        // With a thin pen, drawRect covers one pixel more than the width it is given. Subtracting
        // one keeps the outline within the exclusive edges: for 0 to 10 it passes 9 and touches
        // pixels 0 to 9.
        painter_->drawRect(rect.Left, rect.Top, rect.Right - rect.Left - 1, rect.Bottom - rect.Top - 1);
    }
    void Ellipse(const TCanvas& canvas, const TRect& rect) override
    {
        // Outline and fill come from a single drawEllipse call, so the pen mode applies to both,
        // unlike in Rectangle.
        TModeScope mode(*painter_, canvas.Pen()->Mode());
        painter_->setPen(canvas.Pen()->Style() == psClear ? QPen(Qt::NoPen) : QtPen(*canvas.Pen()));
        painter_->setBrush(canvas.Brush()->Style() == bsClear ? QBrush(Qt::NoBrush)
                                                              : QBrush(ColorToQColor(canvas.Brush()->Color())));
        painter_->drawEllipse(rect.Left, rect.Top, rect.Right - rect.Left - 1, rect.Bottom - rect.Top - 1);
    }
    void TextOut(const TCanvas& canvas, int32_t x, int32_t y, const std::string& text) override
    {
        const QFont font = QtFontOf(*canvas.Font());
        const QFontMetrics metrics(font);
        const QString s = QString::fromStdString(text);
        // An opaque brush paints the text's background first, in the size that TextExtent reports
        // for the same font and text.
        if (canvas.Brush()->Style() != bsClear)
            painter_->fillRect(QRect(x, y, metrics.horizontalAdvance(s), metrics.height()),
                               ColorToQColor(canvas.Brush()->Color()));
        painter_->setFont(font);
        painter_->setPen(ColorToQColor(canvas.Font()->Color()));
        // The caller's y is the top of the text, but drawText expects the baseline. With y = 20
        // and an ascent of 12 the text is drawn at 32.
        painter_->drawText(x, y + metrics.ascent(), s);
    }
    TSize TextExtent(const TCanvas& canvas, const std::string& text) override
    {
        const QFontMetrics metrics(QtFontOf(*canvas.Font()));
        return TSize{metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
    }
    // Copies the bitmap into a temporary image, and drawImage then scales it to the destination.
    // The cost grows with the size of the source bitmap at each call.
    void StretchBitmap(const TRect& dest, const TBitmap& bitmap) override
    {
        QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32);
        // Only 32-bit bitmaps have their alpha used. For other formats it is forced to 255, so the
        // picture comes out opaque whatever GetPixelBGRA puts there.
        const bool alpha = bitmap.PixelFormat() == pf32bit;
        for (int32_t y = 0; y < bitmap.Height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int32_t x = 0; x < bitmap.Width(); ++x) {
                const TBGRA p = bitmap.GetPixelBGRA(x, y);
                row[x] = qRgba(p.R, p.G, p.B, alpha ? p.A : 255);
            }
        }
        painter_->drawImage(QtRect(dest), image);
    }

private:
    static QRect QtRect(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
    static QPen QtPen(const TPen& pen)
    {
        QPen p(ColorToQColor(pen.Color()));
        // Width 0 is Qt's cosmetic pen, which stays one pixel wide whatever the painter's
        // transform is.
        p.setWidth(pen.Width() > 1 ? pen.Width() : 0);
        switch (pen.Style()) {
        case psDash:
            p.setStyle(Qt::DashLine);
            break;
        case psDot:
        case psAlternate:
            p.setStyle(Qt::DotLine);
            break;
        case psDashDot:
            p.setStyle(Qt::DashDotLine);
            break;
        case psDashDotDot:
            p.setStyle(Qt::DashDotDotLine);
            break;
        case psClear:
            p.setStyle(Qt::NoPen);
            break;
        default:
            p.setStyle(Qt::SolidLine);
            break;
        }
        return p;
    }

    // The pen mode as the painter's raster operation while a shape is drawn.
    class TModeScope {
    public:
        // Remembers the painter's mode and puts it back at the end of the scope, also after an
        // early return. The painter is shared, so a mode left behind would distort later fills and
        // text.
        TModeScope(QPainter& painter, TPenMode mode) : painter_(painter), old_(painter.compositionMode())
        {
            painter_.setCompositionMode(CompositionOf(mode));
        }
        ~TModeScope() { painter_.setCompositionMode(old_); }

    private:
        static QPainter::CompositionMode CompositionOf(TPenMode mode)
        {
            // The source is the pen and the destination is what is already drawn. The place of
            // "Not" shows which side is inverted: pmMaskPenNot keeps the pen and inverts the
            // destination, pmMaskNotPen does the opposite. pmNotMerge inverts the whole result,
            // and NOT (S OR D) equals NOT S AND NOT D. With pmXor, drawing twice restores the
            // picture: 0x3C with pen 0xF0 becomes 0xCC, then 0x3C again.
            switch (mode) {
            case pmBlack:
                return QPainter::RasterOp_ClearDestination;
            case pmWhite:
                return QPainter::RasterOp_SetDestination;
            case pmNot:
                return QPainter::RasterOp_NotDestination;
            case pmNotCopy:
                return QPainter::RasterOp_NotSource;
            case pmMergePenNot:
                return QPainter::RasterOp_SourceOrNotDestination;
            case pmMaskPenNot:
                return QPainter::RasterOp_SourceAndNotDestination;
            case pmMergeNotPen:
                return QPainter::RasterOp_NotSourceOrDestination;
            case pmMaskNotPen:
                return QPainter::RasterOp_NotSourceAndDestination;
            case pmMerge:
                return QPainter::RasterOp_SourceOrDestination;
            case pmNotMerge:
                return QPainter::RasterOp_NotSourceAndNotDestination;
            case pmMask:
                return QPainter::RasterOp_SourceAndDestination;
            case pmNotMask:
                return QPainter::RasterOp_NotSourceOrNotDestination;
            case pmXor:
                return QPainter::RasterOp_SourceXorDestination;
            case pmNotXor:
                return QPainter::RasterOp_NotSourceXorDestination;
            default:
                return QPainter::CompositionMode_SourceOver;
            }
        }
        QPainter& painter_;
        QPainter::CompositionMode old_;
    };

    QPainter* painter_;
};

} // namespace

// The device keeps the painter's pointer without owning it, so it must not be used after the
// painter is gone.
std::unique_ptr<TCanvasDevice> NewPainterDevice(QPainter* painter)
{
    return std::make_unique<TPainterDevice>(painter);
}

// ---- Event routing -----------------------------------------------------------------------------------------------

namespace {

// The widget at which the current input event was first aimed, or null outside a
// TInputReceiverScope. The router only compares this pointer and does not dereference it.
QObject*& InputReceiver()
{
    static QObject* receiver = nullptr;
    return receiver;
}

bool IsInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

// Has to enclose the delivery of the event. Qt offers an ignored input event to the parent widgets
// in turn, and the recorded receiver lets their routers recognise it as not theirs. Receivers that
// are not widgets, and other kinds of event, leave the record alone.
TInputReceiverScope::TInputReceiverScope(QObject* receiver, QEvent* e)
{
    if (!receiver->isWidgetType() || !IsInputEvent(e->type()))
        return;
    active_ = true;
    saved_ = InputReceiver();
    InputReceiver() = receiver;
}

TInputReceiverScope::~TInputReceiverScope()
{
    // Restores the outer receiver and not null, because a handler can run a nested event loop that
    // delivers further input before the outer event is finished.
    if (active_)
        InputReceiver() = saved_;
}

namespace {

// The event filter that links one widget to one control. Returning true from the filter stops Qt's
// own handling; false lets the widget see the event too. Any Perform call may end in
// UnrouteWidgetEvents, which clears control_ while the router is still on the call stack, so
// control_ has to be checked again before each later use within the same event.
class TEventRouter : public QObject {
public:
    TEventRouter(QWidget* widget, TWinControl* control, bool paints)
        : QObject(widget), widget_(widget), control_(control), paints_(paints)
    {}
    TWinControl* Control() const { return control_; }
    // From here on the filter passes events through untouched, even if it is still installed or
    // running.
    void Detach() { control_ = nullptr; }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != widget_ || control_ == nullptr)
            return false;
        // An input event on its way up from a child widget that ignored it: not this control's.
        if (IsInputEvent(e->type()) && InputReceiver() != nullptr && InputReceiver() != widget_)
            return false;
        try {
            return Route(e);
        } catch (...) {
            // Exceptions are stopped here because they must not travel through Qt's event
            // delivery. control_ can already be null if the handler freed the control before
            // throwing.
            MainLoop().HandleException(control_, std::current_exception());
            return paints_;
        }
    }

private:
    // Copies the event's modifiers into the emulated key state before a message goes out, so a
    // handler that asks for Shift, Ctrl or Alt sees the state that belongs to this event.
    static void SetModifierKeys(Qt::KeyboardModifiers modifiers)
    {
        SetKeyState(VK_SHIFT, modifiers.testFlag(Qt::ShiftModifier));
        SetKeyState(VK_CONTROL, modifiers.testFlag(Qt::ControlModifier));
        SetKeyState(VK_MENU, modifiers.testFlag(Qt::AltModifier));
    }

    // A point of the widget in the control's client coordinates.
    QPoint ClientPoint(QPointF widgetPoint) const
    {
        // With an offset of (0, 22), the widget point (15, 30) becomes the client point (15, 8).
        const TPoint offset = control_->ClientOffset();
        return widgetPoint.toPoint() - QPoint(offset.X, offset.Y);
    }

    // Turns a Qt mouse event into button or move messages. A full double click, which Qt delivers
    // as press, release, press, double click, release, reaches the control as down, up, double
    // click, up.
    bool Mouse(QMouseEvent* e)
    {
        const QPoint p = ClientPoint(e->position());
        SetModifierKeys(e->modifiers());
        const intptr_t keys = MouseKeysOf(e->buttons(), e->modifiers());
        // Qt gives a double click's second press as a press and then a double click; here that press is the
        // double click alone. A press that looks like one waits for the double click, and goes out as a press when
        // something else comes first.
        if (e->type() == QEvent::MouseButtonPress && LooksLikeSecondPress(e)) {
            // Keys and position are stored as they are now, because the message may go out only
            // with a later event, when both may have changed.
            pending_ = TPendingPress{PressMessage(e->button(), 0), keys, MakeLParam(p.x(), p.y())};
            return paints_;
        }
        if (pending_.Msg != 0) {
            const TPendingPress pending = pending_;
            // Cleared before Perform, since the handler may run a nested event loop that enters
            // this method again and would otherwise send the same press twice.
            pending_ = TPendingPress{};
            if (e->type() != QEvent::MouseButtonDblClick)
                control_->Perform(pending.Msg, pending.Keys, pending.LParam);
            // The handler of the delayed press freed the control, so the current event has no one
            // left to go to.
            if (control_ == nullptr)
                return true;
        }
        if (e->type() == QEvent::MouseButtonPress) {
            // The position is kept in client coordinates, the same ones LooksLikeSecondPress
            // compares with.
            lastPress_ = TLastPress{e->button(), e->timestamp(), p, true};
        } else if (e->type() == QEvent::MouseButtonDblClick) {
            lastPress_.Valid = false; // a third press starts again
        }
        uint32_t msg = WM_MOUSEMOVE;
        if (e->type() != QEvent::MouseMove) {
            // The kind is the index into PressMessage's tables: 0 for down, 1 for up, 2 for double
            // click.
            const int kind = e->type() == QEvent::MouseButtonPress     ? 0
                             : e->type() == QEvent::MouseButtonRelease ? 1
                                                                       : 2;
            msg = PressMessage(e->button(), kind);
            // Extra buttons have no message here, so Qt keeps the event.
            if (msg == 0)
                return false;
        }
        control_->Perform(msg, keys, MakeLParam(p.x(), p.y()));
        return paints_;
    }

    // Returns 0 for buttons other than left, right and middle. The kind is used as an index
    // without a check and has to be 0, 1 or 2.
    static uint32_t PressMessage(Qt::MouseButton button, int kind)
    {
        static constexpr uint32_t left[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
        static constexpr uint32_t right[] = {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
        static constexpr uint32_t middle[] = {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK};
        switch (button) {
        case Qt::LeftButton:
            return left[kind];
        case Qt::RightButton:
            return right[kind];
        case Qt::MiddleButton:
            return middle[kind];
        default:
            return 0;
        }
    }

    // Qt's own rule for a double click: the same button again within the interval and distance.
    bool LooksLikeSecondPress(const QMouseEvent* e) const
    {
        if (!lastPress_.Valid || e->button() != lastPress_.Button || PressMessage(e->button(), 0) == 0)
            return false;
        const auto* hints = QGuiApplication::styleHints();
        const QPoint d = ClientPoint(e->position()) - lastPress_.Pos;
        // The distance is the sum of the horizontal and vertical steps. With limits of 400 ms and
        // 5 pixels, a press 300 ms later and (3, 2) away counts, since 3 + 2 = 5 is still allowed,
        // while one after exactly 400 ms does not.
        return e->timestamp() - lastPress_.Time < static_cast<quint64>(hints->mouseDoubleClickInterval()) &&
               d.manhattanLength() <= hints->mouseDoubleClickDistance();
    }

    // Sends the key message first and, for a press that nobody took, the character message after
    // it. Ctrl+C gives WM_KEYDOWN with 67 and then WM_CHAR with 3. A nonzero result from either
    // means the key was taken, which keeps it from the Qt widget as well.
    bool Key(QKeyEvent* e, bool down)
    {
        SetModifierKeys(e->modifiers());
        const uint16_t vk = VirtualKeyFromQtKey(e->key(), e->modifiers());
        if (vk == 0)
            return false;
        const bool alt = e->modifiers().testFlag(Qt::AltModifier);
        const uint32_t msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        // An auto-repeated press sets bit 30 of lParam, which in Windows key messages says that
        // the key was already down.
        const intptr_t taken = control_->Perform(msg, vk, e->isAutoRepeat() ? 0x40000000 : 0);
        if (taken != 0)
            return true;
        if (down && control_ != nullptr)
            if (char c = KeyPressCharOf(e->key(), e->modifiers(), e->text()); c != 0)
                if (control_->Perform(WM_CHAR, static_cast<unsigned char>(c), 0) != 0)
                    return true;
        return paints_;
    }

    // Runs the erase and paint messages over a painter on the widget. Returning true keeps Qt's
    // own paint handling from running afterwards.
    bool Paint()
    {
        QPainter painter(widget_);
        const TPoint offset = control_->ClientOffset();
        // Moves the origin to the client area, so handlers draw from (0, 0) even when the client
        // area starts lower in the widget.
        painter.translate(offset.X, offset.Y);
        const HDC dc = NewPaintDeviceContext(control_, &painter);
        try {
            control_->Perform(WM_ERASEBKGND, dc, 0);
            if (control_ != nullptr)
                control_->Perform(WM_PAINT, dc, 0);
        } catch (...) {
            // The painter is a local object, so its handle must be gone before this method is left
            // by either path; otherwise it would lead to a destroyed painter.
            DropDeviceContext(dc);
            throw;
        }
        DropDeviceContext(dc);
        return true;
    }

    // A window moved or resized by the user or the window system: the control's bounds follow.
    void FollowGeometry()
    {
        // Only top-level windows report back. A child widget gets its place from its control
        // through SetWidgetBounds, and its geometry also contains the parent's client offset.
        if (widget_->isWindow()) {
            const QRect g = widget_->geometry();
            control_->SetBounds(g.x(), g.y(), g.width(), g.height());
        }
    }

    bool Drop(QDropEvent* e)
    {
        std::vector<std::string> files;
        for (const QUrl& url : e->mimeData()->urls())
            if (url.isLocalFile())
                files.push_back(url.toLocalFile().toStdString());
        // Nothing local was dropped, for example only web links. The event is consumed without
        // accepting the proposed action, and the control gets no message.
        if (files.empty())
            return true;
        e->acceptProposedAction();
        const QPoint p = ClientPoint(e->position());
        const HDROP drop = NewDrop(std::move(files), TPoint{p.x(), p.y()});
        // The drop handle is valid for the duration of this message. It is finished on the
        // exception path as well, so that it does not outlive the message there.
        try {
            control_->Perform(WM_DROPFILES, drop, 0);
        } catch (...) {
            DragFinish(drop);
            throw;
        }
        // A handler that did not finish the drop: it ends with its message.
        DragFinish(drop);
        return true;
    }

    bool Route(QEvent* e)
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            return Mouse(static_cast<QMouseEvent*>(e));
        case QEvent::Wheel: {
            auto* w = static_cast<QWheelEvent*>(e);
            const int delta = w->angleDelta().y();
            // A purely horizontal scroll has no vertical delta and produces no message.
            if (delta == 0)
                return paints_;
            const QPoint g = w->globalPosition().toPoint();
            const intptr_t keys = MouseKeysOf(w->buttons(), w->modifiers());
            // The low word holds the keys and the high word the signed delta. Going through
            // uint16_t keeps a negative delta's sign bits within its word: -120 is 0xFF88, and
            // with Ctrl (8) the value is 0xFF880008.
            const intptr_t wParam = static_cast<intptr_t>(static_cast<uint32_t>(keys & 0xFFFF) |
                                                          (static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16));
            // The wheel message carries the screen position, unlike the button and move messages,
            // which carry client coordinates.
            const intptr_t taken = control_->Perform(WM_MOUSEWHEEL, wParam, MakeLParam(g.x(), g.y()));
            // Bubbling is ours: Qt must not hand the same move to the parent widget again.
            if (!paints_ && taken == 0)
                return false;
            w->accept();
            return true;
        }
        case QEvent::KeyPress:
            return Key(static_cast<QKeyEvent*>(e), true);
        case QEvent::KeyRelease:
            return Key(static_cast<QKeyEvent*>(e), false);
        // Returns false so that the Qt widget also processes its focus event; the control's side
        // is only told about it.
        case QEvent::FocusIn:
            ChangeFocus(control_);
            return false;
        case QEvent::Enter:
            control_->Perform(CM_MOUSEENTER, 0, 0);
            return false;
        case QEvent::Leave:
            control_->Perform(CM_MOUSELEAVE, 0, 0);
            return false;
        case QEvent::Paint:
            // A widget that draws itself gets the event back untouched.
            return paints_ && Paint();
        case QEvent::WindowActivate:
            control_->Perform(CM_ACTIVATE, 0, 0);
            return false;
        case QEvent::WindowDeactivate:
            control_->Perform(CM_DEACTIVATE, 0, 0);
            return false;
        case QEvent::Resize:
        case QEvent::WindowStateChange: {
            // The bounds are updated before WM_SIZE goes out, so a handler reads the new size from
            // a top-level control. SetBounds may itself run handlers, hence the check of control_
            // below.
            FollowGeometry();
            const intptr_t kind = widget_->isMinimized()                              ? SIZE_MINIMIZED
                                  : widget_->isMaximized() || widget_->isFullScreen() ? SIZE_MAXIMIZED
                                                                                      : SIZE_RESTORED;
            // The size of the client area, below a form's menu bar.
            if (control_ != nullptr) {
                // A widget of 300 by 200 with a menu bar 22 high reports a client area of 300 by
                // 178.
                const TPoint offset = control_->ClientOffset();
                control_->Perform(WM_SIZE, kind, MakeLParam(widget_->width() - offset.X, widget_->height() - offset.Y));
            }
            return false;
        }
        case QEvent::Move:
            FollowGeometry();
            if (control_ != nullptr)
                control_->Perform(WM_MOVE, 0, MakeLParam(widget_->geometry().x(), widget_->geometry().y()));
            return false;
        case QEvent::Close:
            // The control decides (a form hides or frees itself as its close action says).
            e->ignore();
            control_->Perform(WM_CLOSE, 0, 0);
            // An ignored close event that is also filtered out leaves the window open as far as Qt
            // is concerned, so whatever happens to it is up to the WM_CLOSE handler.
            return true;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Qt derives the enter and move events from QDropEvent, so one cast serves both. Qt
            // offers the drop itself only if the drag was accepted here.
            auto* d = static_cast<QDropEvent*>(e);
            if (control_->AcceptsDroppedFiles() && d->mimeData()->hasUrls()) {
                d->acceptProposedAction();
                return true;
            }
            return false;
        }
        case QEvent::Drop:
            return control_->AcceptsDroppedFiles() && Drop(static_cast<QDropEvent*>(e));
        default:
            return false;
        }
    }

    // A press held back while it may turn into a double click. Msg 0 means none is held.
    struct TPendingPress {
        uint32_t Msg = 0;
        intptr_t Keys = 0;
        intptr_t LParam = 0;
    };
    // The last press sent as a plain press, against which the next one is measured. A double click
    // clears Valid, so its own press cannot start another pair.
    struct TLastPress {
        Qt::MouseButton Button = Qt::NoButton;
        quint64 Time = 0;
        QPoint Pos;
        bool Valid = false;
    };

    QWidget* widget_;
    // Not owned, and null after Detach.
    TWinControl* control_;
    // True when the control draws the whole widget and Qt's handling is to be suppressed. False
    // for a Qt widget that paints itself and still needs its mouse and key events after the
    // control has seen them.
    bool paints_;
    TPendingPress pending_;
    TLastPress lastPress_;
};

// Finds the router of a widget without owning either. UnrouteWidgetEvents is what takes entries
// out, so it has to run before a routed widget is destroyed, or a stale entry remains.
QHash<QWidget*, TEventRouter*>& Routers()
{
    static QHash<QWidget*, TEventRouter*> routers;
    return routers;
}

} // namespace

void RouteWidgetEvents(QWidget* widget, TWinControl* control, bool paints)
{
    // Removes an earlier router first, so a widget has at most one and its messages are not sent
    // twice.
    UnrouteWidgetEvents(widget);
    auto* router = new TEventRouter(widget, control, paints);
    widget->installEventFilter(router);
    // Without tracking, Qt reports mouse moves only while a button is held.
    widget->setMouseTracking(true);
    if (paints) {
        // Qt need not clear the background, because WM_ERASEBKGND does that. The strong focus
        // policy lets the bare widget take focus by click and by Tab.
        widget->setAttribute(Qt::WA_OpaquePaintEvent);
        widget->setFocusPolicy(Qt::StrongFocus);
    }
    // Read once, at routing time; a later change in the control does not reach the widget from
    // here.
    widget->setAcceptDrops(control->AcceptsDroppedFiles());
    Routers().insert(widget, router);
}

// Safe to call for a widget without a router, where it does nothing. The entry leaves the table
// first, so ControlOfWidget no longer finds the control through this widget.
void UnrouteWidgetEvents(QWidget* widget)
{
    TEventRouter* router = Routers().take(widget);
    if (router == nullptr)
        return;
    // The router may be running (a control freed from its own handler): it goes with the widget or later.
    router->Detach();
    widget->removeEventFilter(router);
    router->deleteLater();
}

// Starts at the widget itself and climbs to the nearest routed one, so an inner part of a compound
// Qt widget, such as a scroll area's viewport, leads to the control that owns the whole. A null
// widget gives null.
TWinControl* ControlOfWidget(QWidget* widget)
{
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget())
        if (TEventRouter* router = Routers().value(w, nullptr))
            return router->Control();
    return nullptr;
}

} // namespace vx
