/*
 * Puts the program's clipboard on Qt's. Text and pictures use Qt's own text and image entries,
 * while other formats become a block of bytes under a MIME type built from their name. Qt replaces
 * the clipboard's whole content at once, so setting a format builds a new QMimeData from what this
 * program last put there, adds the one format and hands the object over. LastSet remembers that
 * object, which is how a later call tells the program's own content from another program's.
 * Bitmaps pass through TBitmap as BMP bytes in both directions.
 */
#include "forms/qt/ClipbrdQt.h"

#include "forms/Forms.h"
#include "forms/qt/QtPaint.h"

#include "rtl/ClassesStreams.h"
#include "rtl/graphics/Graphics.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>

namespace vx {

std::string ClipboardMimeType(const std::string& formatName)
{
    static const char hex[] = "0123456789abcdef";
    std::string type = "application/x-velmarax-";
    for (char c : formatName) {
        // The unsigned byte keeps the hex index in range for bytes from 0x80 up: 0xC3 gives "_c3".
        // The underscore itself is escaped too, as "_5f", so an escape cannot be mistaken for a
        // character of the name.
        auto b = static_cast<unsigned char>(c);
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b - 'A' + 'a');
        if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.')
            type += static_cast<char>(b);
        else {
            type += '_';
            type += hex[b >> 4];
            type += hex[b & 0x0F];
        }
    }
    return type;
}

namespace {

bool IsText(uint32_t format)
{
    return format == CF_TEXT || format == CF_UNICODETEXT;
}

QByteArray ToBytes(const std::vector<uint8_t>& data)
{
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// The data this backend put on the clipboard last; null once the clipboard dropped it.
QPointer<QMimeData>& LastSet()
{
    // The clipboard owns the object and may delete it at any time; QPointer then turns null, so
    // that a new object at the same address does not pass for this program's.
    static QPointer<QMimeData> last;
    return last;
}

// A copy of the clipboard's data to add to while it is still what this program put there, new data otherwise.
QMimeData* DataToAddTo()
{
    auto* data = new QMimeData;
    // The formats are copied into a new object because the clipboard deletes the current one when
    // another replaces it.
    const QMimeData* current = QGuiApplication::clipboard()->mimeData();
    if (current != nullptr && current == LastSet().data()) {
        for (const QString& format : current->formats())
            data->setData(format, current->data(format));
        // The image is carried over as the QVariant it is held in, not as the bytes of one format.
        if (current->hasImage())
            data->setImageData(current->imageData());
        if (current->hasText())
            data->setText(current->text());
    }
    return data;
}

// A BMP file as an image with straight alpha (opaque for formats without alpha).
QImage ImageOfBmp(const std::vector<uint8_t>& bmp)
{
    TMemoryStream stream;
    stream.Write(bmp.data(), static_cast<int64_t>(bmp.size()));
    // Writing left the position at the end; the reader has to start at the file's header.
    stream.SetPosition(0);
    TBitmap bitmap;
    LoadBitmapFromBmpStream(bitmap, stream);
    return QImageOfBitmap(bitmap);
}

// An image as a 32-bit BMP file.
std::vector<uint8_t> BmpOfImage(const QImage& source)
{
    // This format has straight alpha and one QRgb per pixel, which the cast of the scan lines
    // below relies on.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            bitmap.SetPixelBGRA(x, y,
                                TBGRA{static_cast<uint8_t>(qBlue(line[x])), static_cast<uint8_t>(qGreen(line[x])),
                                      static_cast<uint8_t>(qRed(line[x])), static_cast<uint8_t>(qAlpha(line[x]))});
    }
    TMemoryStream stream;
    SaveBitmapToBmpStream(bitmap, stream);
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

} // namespace

TQtClipboardBackend& QtClipboardBackend()
{
    static TQtClipboardBackend backend;
    return backend;
}

void TQtClipboardBackend::Clear()
{
    QGuiApplication::clipboard()->clear();
}

// The name matters only for formats other than text and CF_BITMAP; those are recognised by their
// number.
bool TQtClipboardBackend::HasFormat(uint32_t format, const std::string& name)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr)
        return false;
    if (IsText(format))
        return data->hasText();
    if (format == CF_BITMAP)
        return data->hasImage();
    return data->hasFormat(QString::fromStdString(ClipboardMimeType(name)));
}

std::string TQtClipboardBackend::GetText()
{
    return QGuiApplication::clipboard()->text().toStdString();
}

void TQtClipboardBackend::SetText(const std::string& text)
{
    QMimeData* data = DataToAddTo();
    data->setText(QString::fromStdString(text));
    // Recorded before the hand-over, so that code run by the clipboard's change signal already
    // finds the object here. From setMimeData on the clipboard owns it.
    LastSet() = data;
    QGuiApplication::clipboard()->setMimeData(data);
}

// On false the caller's data is left as it was; on true its old content is replaced, and an empty
// block gives an empty vector.
bool TQtClipboardBackend::GetBlock(uint32_t format, const std::string& name, std::vector<uint8_t>& data)
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (mime == nullptr)
        return false;
    if (format == CF_BITMAP) {
        if (!mime->hasImage())
            return false;
        // The clipboard can announce an image that does not convert; the cast then gives a null
        // image.
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (image.isNull())
            return false;
        data = BmpOfImage(image);
        return true;
    }
    const QString type = QString::fromStdString(ClipboardMimeType(name));
    if (!mime->hasFormat(type))
        return false;
    const QByteArray bytes = mime->data(type);
    data.assign(reinterpret_cast<const uint8_t*>(bytes.constData()),
                reinterpret_cast<const uint8_t*>(bytes.constData()) + bytes.size());
    return true;
}

void TQtClipboardBackend::SetBlock(uint32_t format, const std::string& name, const std::vector<uint8_t>& data)
{
    // A bitmap that does not read is refused before the clipboard changes.
    QImage image;
    if (format == CF_BITMAP)
        image = ImageOfBmp(data);
    // Made only after the bitmap is decoded, so an exception there leaves no object without an
    // owner.
    QMimeData* mime = DataToAddTo();
    if (format == CF_BITMAP)
        mime->setImageData(image);
    else
        mime->setData(QString::fromStdString(ClipboardMimeType(name)), ToBytes(data));
    LastSet() = mime;
    QGuiApplication::clipboard()->setMimeData(mime);
}

} // namespace vx
