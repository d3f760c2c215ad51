/*
 * Draws the forms layer's canvas and paint-surface calls with a QPainter and converts colours,
 * bitmaps, fonts and text flags to Qt's types. TPainterDevice and TQtPaintSurface share the
 * painter they are given, so translation and clipping set on the surface also hold for a canvas
 * device made from it. The converters at the top serve both. Rectangles arrive with exclusive
 * Right and Bottom edges and are passed to Qt as position and size.
 */
#include "forms/qt/QtPaint.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vx {

QColor ColorToQColor(TColor color)
{
    // clNone is no colour value to split into bytes, so it is caught before ColorToRGB and paints
    // nothing.
    if (color == clNone)
        return QColor(Qt::transparent);
    const int32_t rgb = ColorToRGB(color);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

QImage QImageOfBitmap(const TBitmap& bitmap)
{
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32);
    // Only pf32bit pixels carry an alpha of their own; for the other formats the image is made
    // fully opaque with 255.
    const bool hasAlpha = bitmap.PixelFormat() == pf32bit;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const TBGRA p = bitmap.GetPixelBGRA(x, y);
            row[x] = qRgba(p.R, p.G, p.B, hasAlpha ? p.A : 255);
        }
    }
    return image;
}

int QtTextFlagsOf(uint32_t flags)
{
    // One horizontal and one vertical alignment are always set. Right wins over centre and bottom
    // over centre when both flags are present, and flags of 0 give left and top.
    int qt = 0;
    qt |= (flags & tfRight) != 0 ? Qt::AlignRight : (flags & tfHCenter) != 0 ? Qt::AlignHCenter : Qt::AlignLeft;
    qt |= (flags & tfBottom) != 0 ? Qt::AlignBottom : (flags & tfVCenter) != 0 ? Qt::AlignVCenter : Qt::AlignTop;
    if ((flags & tfWordWrap) != 0)
        qt |= Qt::TextWordWrap;
    return qt;
}

// ---- Fonts and the painter's canvas device
// ----------------------------------------------------------------------------

QFont QtFontOf(const TFont& font)
{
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

// Borrows the painter, which must outlive the device and be active while it draws.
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
        // The caller's coordinates are logical while the image is read in its own pixels, so the
        // painter's translation is applied first. With an origin moved by (10, 5), pixel (2, 3) is
        // read at (12, 8); a point outside the image gives -1.
        const QPoint p = painter_->transform().map(QPoint(x, y));
        if (!image->rect().contains(p))
            return -1;
        const QRgb c = image->pixel(p);
        return static_cast<TColor>(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16));
    }
    void SetPixel(int32_t x, int32_t y, TColor color) override
    {
        painter_->fillRect(QRect(x, y, 1, 1), ColorToQColor(color));
    }
    void Line(const TCanvas& canvas, TPoint from, TPoint to) override
    {
        const TPen& pen = *canvas.Pen();
        TModeScope mode(*painter_, pen.Mode());
        // Wide or patterned pens are left to Qt's line drawing. A thin solid line is drawn as the
        // very pixels LinePoints lists, so its shape does not depend on how Qt rasterizes lines.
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
        if (rect.Right <= rect.Left || rect.Bottom <= rect.Top)
            return;
        // For a rectangle from 0 to 10 the fill covers pixels 1 to 8 and the frame lies on 0 and
        // 9. The fill comes before the mode scope, so the pen's mode affects the frame alone.
        if (canvas.Brush()->Style() != bsClear)
            painter_->fillRect(
                QRect(rect.Left + 1, rect.Top + 1, rect.Right - rect.Left - 2, rect.Bottom - rect.Top - 2),
                ColorToQColor(canvas.Brush()->Color()));
        if (canvas.Pen()->Style() == psClear || canvas.Pen()->Mode() == pmNop)
            return;
        TModeScope mode(*painter_, canvas.Pen()->Mode());
        painter_->setPen(QtPen(*canvas.Pen()));
        painter_->setBrush(Qt::NoBrush);
        // Qt draws a one-pixel outline at the left edge and at left plus width, so the width is
        // one less than the rectangle's: 9 for 0 to 10, which puts the right edge on pixel 9.
        painter_->drawRect(rect.Left, rect.Top, rect.Right - rect.Left - 1, rect.Bottom - rect.Top - 1);
    }
    void Ellipse(const TCanvas& canvas, const TRect& rect) override
    {
        // Unlike in Rectangle, fill and outline are one call here, so the pen's mode applies to
        // both.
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
        // The background box uses the same metrics as TextExtent, so a caller who measured a text
        // knows which area is filled.
        if (canvas.Brush()->Style() != bsClear)
            painter_->fillRect(QRect(x, y, metrics.horizontalAdvance(s), metrics.height()),
                               ColorToQColor(canvas.Brush()->Color()));
        painter_->setFont(font);
        painter_->setPen(ColorToQColor(canvas.Font()->Color()));
        // y is the top of the text, but Qt places text by its baseline: y 10 with an ascent of 12
        // draws at 22.
        painter_->drawText(x, y + metrics.ascent(), s);
    }
    TSize TextExtent(const TCanvas& canvas, const std::string& text) override
    {
        const QFontMetrics metrics(QtFontOf(*canvas.Font()));
        return TSize{metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
    }
    void StretchBitmap(const TRect& dest, const TBitmap& bitmap) override
    {
        painter_->drawImage(QtRect(dest), QImageOfBitmap(bitmap));
    }

private:
    static QRect QtRect(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
    static QPen QtPen(const TPen& pen)
    {
        QPen p(ColorToQColor(pen.Color()));
        // Width 0 is Qt's cosmetic pen, one device pixel wide under any scaling of the painter.
        p.setWidth(pen.Width() > 1 ? pen.Width() : 0);
        switch (pen.Style()) {
        case psDash:
            p.setStyle(Qt::DashLine);
            break;
        case psDot:
        // Qt has no pattern of alternate pixels among its pen styles, so psAlternate is drawn
        // dotted.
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
        // Keeps the painter's former mode and sets it again at the end of the block, so an early
        // return cannot leave later drawing in a raster operation.
        TModeScope(QPainter& painter, TPenMode mode) : painter_(painter), old_(painter.compositionMode())
        {
            painter_.setCompositionMode(CompositionOf(mode));
        }
        ~TModeScope() { painter_.setCompositionMode(old_); }

    private:
        // The pen is Qt's source and the surface its destination. Negated pairs are written out by
        // De Morgan's rule: pmNotMask, not (pen and surface), is NotSourceOrNotDestination. With
        // pmXor, a pen byte 0xFF over 0x30 gives 0xCF, and drawing it again brings 0x30 back.
        static QPainter::CompositionMode CompositionOf(TPenMode mode)
        {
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

std::unique_ptr<TCanvasDevice> NewPainterDevice(QPainter* painter)
{
    return std::make_unique<TPainterDevice>(painter);
}

// ---- The paint surface --------------------------------------------------------------------------------------------

void TQtPaintSurface::Save()
{
    // Saves the whole painter state, including origin, clip, font and pen. Each Save needs its
    // Restore, or the changes of one control reach the next.
    painter_->save();
}

void TQtPaintSurface::Restore()
{
    painter_->restore();
}

void TQtPaintSurface::Translate(int32_t dx, int32_t dy)
{
    // Adds to the current origin: moves by 10 and then 5 end at 15.
    painter_->translate(dx, dy);
}

void TQtPaintSurface::IntersectClip(const TRect& rect)
{
    // The rectangle is taken in the current, translated coordinates, so the order of Translate and
    // IntersectClip matters. Intersecting can only narrow the clip; Restore widens it again.
    painter_->setClipRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, Qt::IntersectClip);
}

void TQtPaintSurface::FillRect(const TRect& rect, TColor color)
{
    painter_->fillRect(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top),
                       ColorToQColor(color));
}

void TQtPaintSurface::DrawText(const TRect& rect, const std::string& text, const TFont& font, uint32_t flags)
{
    painter_->setFont(QtFontOf(font));
    painter_->setPen(ColorToQColor(font.Color()));
    // The converted flags ask for neither a single line nor hot-key marks, so a line break in the
    // text starts a new line and "&" is drawn as it stands.
    painter_->drawText(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top), QtTextFlagsOf(flags),
                       QString::fromStdString(text));
}

void TQtPaintSurface::DrawBitmap(const TRect& rect, const TBitmap& bitmap, bool opaque)
{
    QImage image = QImageOfBitmap(bitmap);
    // RGB32 ignores the alpha byte, so a half transparent red pixel covers what lies below as full
    // red. Without opaque, the alpha blends the bitmap with the surface.
    if (opaque)
        image = image.convertToFormat(QImage::Format_RGB32);
    painter_->drawImage(QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top), image);
}

std::unique_ptr<TCanvasDevice> TQtPaintSurface::NewCanvasDevice()
{
    return NewPainterDevice(painter_);
}

} // namespace vx
