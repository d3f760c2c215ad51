// GR32: text, the canvas and the handles of TBitmap32, and its files and resources.
#include "raster/GR32.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace vx {

// ---- Canvas and handles ----

TCanvas* TBitmap32::Canvas()
{
    TCanvas* canvas = FStore->Canvas();
    if (FCanvasHandle == 0) {
        canvas->SetFont(FFont);
        FCanvasHandle = NewHandleId(THandleKind::Canvas, canvas);
    }
    return canvas;
}

// Only the handle is dropped; the canvas itself stays with FStore. Setting the field to zero makes
// the next Canvas() call load FFont again and take a new handle.
void TBitmap32::DeleteCanvas()
{
    if (FCanvasHandle != 0)
        DropHandleId(FCanvasHandle);
    FCanvasHandle = 0;
}

HDC TBitmap32::Handle()
{
    // Called for its side effect: it fills FCanvasHandle if that is still zero.
    Canvas();
    return FCanvasHandle;
}

HBITMAP TBitmap32::BitmapHandle()
{
    if (FBitmapHandle == 0)
        FBitmapHandle = NewHandleId(THandleKind::Bitmap, static_cast<TBitmap*>(FStore.get()));
    return FBitmapHandle;
}

TBitmapInfo TBitmap32::BitmapInfo() const
{
    TBitmapInfo info;
    info.bmiHeader.biWidth = FWidth;
    // A negative height marks the rows as stored top-down, so row 0 is the top one.
    info.bmiHeader.biHeight = -FHeight;
    // Four bytes for each pixel, multiplied in 64 bits: 100 by 50 gives 20000.
    info.bmiHeader.biSizeImage = static_cast<uint32_t>(int64_t(FWidth) * FHeight * 4);
    return info;
}

void TBitmap32::UpdateFont()
{
    // Without a handle there is nothing to refresh, since Canvas() loads FFont when it makes one.
    if (FCanvasHandle != 0)
        FStore->Canvas()->SetFont(FFont);
}

void TBitmap32::FontChanged(TObject*)
{
    UpdateFont();
}

// ---- Text ----

TSize TBitmap32::TextExtent(const std::string& text)
{
    return TextExtentW(UTF8Decode(text));
}

TSize TBitmap32::TextExtentW(const std::u16string& text)
{
    // Measuring goes through Canvas() so that FFont is in place before the extent is taken.
    return Canvas()->TextExtentW(text);
}

void TBitmap32::TextAt(int32_t x, int32_t y, const TRect* clip, const std::u16string& text)
{
    const TSize extent = TextExtentW(text);
    // The far edges are added in 64 bits and capped, because x = 2147483640 plus a width of 20
    // would overflow an int32_t.
    TRect area = Rect(x, y, static_cast<int32_t>(std::min<int64_t>(int64_t(x) + extent.cx, INT32_MAX)),
                      static_cast<int32_t>(std::min<int64_t>(int64_t(y) + extent.cy, INT32_MAX)));
    TRect limit = FClipRect;
    // A caller's clip can only narrow FClipRect; if the two do not meet, nothing is drawn or
    // reported, in measuring mode too.
    if (clip != nullptr && !IntersectRect(limit, limit, *clip))
        return;
    // Measuring reports the whole text area, not cut to the clip, and leaves the pixels alone.
    if (FMeasuringMode) {
        Changed(area);
        return;
    }
    // From here area is the visible part, used for the change report. The text is still drawn from
    // the original x and y, with limit doing the cutting.
    if (!IntersectRect(area, area, limit))
        return;
    // The text goes over the pixels without a background; the canvas's own brush is left as it was.
    TCanvas* canvas = Canvas();
    const TBrushStyle style = canvas->Brush()->Style();
    canvas->Brush()->SetStyle(bsClear);
    // The flag is up only while the canvas draws. Both the normal and the exception path lower it
    // and restore the brush style, and Changed reports the area afterwards.
    FStoreChanging = true;
    try {
        canvas->TextRectW(limit, x, y, text);
    } catch (...) {
        FStoreChanging = false;
        canvas->Brush()->SetStyle(style);
        throw;
    }
    FStoreChanging = false;
    canvas->Brush()->SetStyle(style);
    Changed(area);
}

void TBitmap32::Textout(int32_t x, int32_t y, const std::string& text)
{
    TextAt(x, y, nullptr, UTF8Decode(text));
}

void TBitmap32::Textout(int32_t x, int32_t y, const TRect& clipRect, const std::string& text)
{
    TextAt(x, y, &clipRect, UTF8Decode(text));
}

void TBitmap32::Textout(TRect dstRect, uint32_t flags, const std::string& text)
{
    TextInRect(dstRect, flags, UTF8Decode(text));
}

void TBitmap32::TextoutW(int32_t x, int32_t y, const std::u16string& text)
{
    TextAt(x, y, nullptr, text);
}

void TBitmap32::TextoutW(int32_t x, int32_t y, const TRect& clipRect, const std::u16string& text)
{
    TextAt(x, y, &clipRect, text);
}

void TBitmap32::TextoutW(TRect dstRect, uint32_t flags, const std::u16string& text)
{
    TextInRect(dstRect, flags, text);
}

// Splits the text into lines, places each by the alignment flags, and draws it through TextAt with
// dstRect as the clip.
void TBitmap32::TextInRect(TRect dstRect, uint32_t flags, const std::u16string& text)
{
    // The lines: one, or the text's own line breaks, each broken further between words to fit the width.
    std::vector<std::u16string> lines;
    // A single line keeps any line breaks as characters of the text.
    if (flags & DT_SINGLELINE) {
        lines.push_back(text);
    } else {
        size_t start = 0;
        // The test includes the end of the text, so "a\n" gives "a" and an empty line, and an
        // empty text gives one empty line.
        while (start <= text.size()) {
            size_t end = text.find(u'\n', start);
            if (end == std::u16string::npos)
                end = text.size();
            std::u16string paragraph = text.substr(start, end - start);
            // Drops the carriage return of a CR LF pair.
            if (!paragraph.empty() && paragraph.back() == u'\r')
                paragraph.pop_back();
            if (!(flags & DT_WORDBREAK)) {
                lines.push_back(paragraph);
            } else {
                const int64_t width = int64_t(dstRect.Right) - dstRect.Left;
                std::u16string line;
                size_t at = 0;
                // Words are added while the line still fits. The body runs at least once, so an
                // empty paragraph still yields its blank line.
                do {
                    size_t wordEnd = paragraph.find(u' ', at);
                    if (wordEnd == std::u16string::npos)
                        wordEnd = paragraph.size();
                    const std::u16string word = paragraph.substr(at, wordEnd - at);
                    const std::u16string candidate = line.empty() ? word : line + u' ' + word;
                    // The test for an empty line lets a word wider than the rectangle stand alone,
                    // unbroken, instead of pushing an empty line before it.
                    if (!line.empty() && TextExtentW(candidate).cx > width) {
                        lines.push_back(line);
                        line = word;
                    } else {
                        line = candidate;
                    }
                    at = wordEnd + 1;
                } while (at <= paragraph.size());
                lines.push_back(line);
            }
            start = end + 1;
        }
    }
    // One fixed step for all lines, so blank lines take up height as well.
    const int32_t lineHeight = TextExtentW(u"Ag").cy;
    int64_t y = dstRect.Top;
    // Vertical alignment applies to single lines only. With Top 10, Bottom 50 and a line height of
    // 20, DT_VCENTER gives 10 + (40 - 20) / 2 = 20; DT_BOTTOM wins if both are set.
    if (flags & DT_SINGLELINE) {
        if (flags & DT_BOTTOM)
            y = int64_t(dstRect.Bottom) - lineHeight;
        else if (flags & DT_VCENTER)
            y = dstRect.Top + (int64_t(dstRect.Bottom) - dstRect.Top - lineHeight) / 2;
    }
    BeginUpdate();
    try {
        for (const std::u16string& line : lines) {
            const int64_t w = TextExtentW(line).cx;
            int64_t x = dstRect.Left;
            // Text wider than the rectangle starts left of it: for 0 to 100 and a width of 140,
            // DT_RIGHT gives -40 and DT_CENTER -20. The clip in TextAt cuts the overhang.
            if (flags & DT_RIGHT)
                x = int64_t(dstRect.Right) - w;
            else if (flags & DT_CENTER)
                x = dstRect.Left + (int64_t(dstRect.Right) - dstRect.Left - w) / 2;
            // Lines only move down, so the first one starting at or below the bottom ends the
            // loop.
            if (y >= dstRect.Bottom)
                break;
            TextAt(static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                   static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)), &dstRect, line);
            y += lineHeight;
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Draws the text into a temporary mask, then blends color into the bitmap pixel by pixel, with the
// mask value scaling its alpha.
void TBitmap32::RenderCoverage(int32_t x, int32_t y, const std::u16string& text, int32_t aaLevel, TColor32 color)
{
    const TSize extent = TextExtentW(text);
    const TRect area = Rect(x, y, static_cast<int32_t>(std::min<int64_t>(int64_t(x) + extent.cx, INT32_MAX)),
                            static_cast<int32_t>(std::min<int64_t>(int64_t(y) + extent.cy, INT32_MAX)));
    if (FMeasuringMode) {
        Changed(area);
        return;
    }
    TRect visible;
    if (extent.cx <= 0 || extent.cy <= 0 || !IntersectRect(visible, area, FClipRect))
        return;
    // The glyphs' coverage: white text on black, read from one channel.
    TBitmap mask;
    mask.SetPixelFormat(pf32bit);
    // The mask covers just the visible part. Text at x = -5 with visible.Left = 0 is therefore
    // drawn at -5 in the mask, and its first five columns fall away.
    mask.SetSize(visible.Right - visible.Left, visible.Bottom - visible.Top);
    TCanvas* canvas = mask.Canvas();
    canvas->SetFont(FFont);
    canvas->Font()->SetColor(clWhite);
    canvas->Brush()->SetStyle(bsClear);
    canvas->TextOutW(x - visible.Left, y - visible.Top, text);
    const uint32_t alpha = color >> 24;
    for (int32_t row = visible.Top; row < visible.Bottom; ++row) {
        const uint8_t* m = mask.ScanLine(row - visible.Top);
        TColor32* d = FBits + static_cast<size_t>(row) * FWidth;
        for (int32_t column = visible.Left; column < visible.Right; ++column) {
            uint32_t coverage = m[static_cast<size_t>(column - visible.Left) * 4 + 2];
            // A negative level turns smoothing off: coverage 127 becomes 0 and 128 becomes 255.
            // Other levels leave the coverage as it is.
            if (aaLevel < 0)
                coverage = coverage >= 128 ? 255 : 0;
            if (coverage == 0)
                continue;
            // The colour channels stay and only alpha is scaled: alpha 128 at coverage 128 comes
            // to about 64.
            BlendPixel(d[column], (color & 0x00FFFFFF) | (Div255(alpha * coverage) << 24));
        }
    }
    Changed(visible);
}

void TBitmap32::RenderText(int32_t x, int32_t y, const std::string& text, int32_t aaLevel, TColor32 color)
{
    RenderCoverage(x, y, UTF8Decode(text), aaLevel, color);
}

void TBitmap32::RenderTextW(int32_t x, int32_t y, const std::u16string& text, int32_t aaLevel, TColor32 color)
{
    RenderCoverage(x, y, text, aaLevel, color);
}

// ---- Files and resources ----

void TBitmap32::LoadFromStream(TStream& stream)
{
    const int64_t start = stream.Position();
    char magic[2] = {0, 0};
    const int64_t got = stream.Read(magic, 2);
    // The two bytes were only peeked at; the BMP reader and ReadRemainingBytes both need them
    // again.
    stream.SetPosition(start);
    if (got == 2 && magic[0] == 'B' && magic[1] == 'M') {
        TBitmap bitmap;
        LoadBitmapFromBmpStream(bitmap, stream);
        AssignFromBitmap(bitmap);
        return;
    }
    // Any other registered format that reads the data.
    const std::vector<uint8_t> bytes = ReadRemainingBytes(stream);
    std::set<TGraphicClass> tried;
    for (const TPicture::TFileFormat& format : TPicture::FileFormats()) {
        // BMP data was recognised by its signature above, and a class registered for several file
        // types is tried once.
        if (format.GraphicClass == TBitmap::StaticClass() || !tried.insert(format.GraphicClass).second)
            continue;
        std::unique_ptr<TGraphic> graphic(NewGraphic(format.GraphicClass));
        // Each attempt gets its own stream from the first byte, whatever a failed reader consumed
        // before.
        TMemoryStream data;
        data.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        data.SetPosition(0);
        try {
            graphic->LoadFromStream(data);
        } catch (const Exception&) {
            continue;
        }
        // Outside the try block, so an error in Assign reaches the caller instead of moving on to
        // the next format.
        Assign(graphic.get());
        return;
    }
    throw EInvalidGraphic("Unknown picture format");
}

void TBitmap32::SaveToStream(TStream& stream) const
{
    TBitmap bitmap;
    AssignBitmap32ToBitmap(*this, bitmap);
    SaveBitmapToBmpStream(bitmap, stream);
}

void TBitmap32::LoadFromFile(const std::string& fileName)
{
    TPicture picture;
    picture.LoadFromFile(fileName);
    Assign(&picture);
}

// The data is written by SaveToStream, so the file is a BMP whatever extension fileName has.
void TBitmap32::SaveToFile(const std::string& fileName) const
{
    SaveFileSafely(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

namespace {

TBitmapResourceLookup& ResourceLookup()
{
    // Built on first use, so a lookup can be set even while other globals are still being
    // initialised.
    static TBitmapResourceLookup lookup;
    return lookup;
}

} // namespace

void SetBitmapResourceLookup(TBitmapResourceLookup lookup)
{
    ResourceLookup() = std::move(lookup);
}

void TBitmap32::LoadFromResourceName(uintptr_t instance, const std::string& resName)
{
    std::unique_ptr<TStream> stream;
    if (ResourceLookup())
        stream = ResourceLookup()(instance, resName);
    // A missing lookup and a lookup that returns no stream end in the same error.
    if (stream == nullptr)
        throw EResNotFound(Format("Resource %s not found", {resName}));
    LoadFromStream(*stream);
}

void TBitmap32::LoadFromResourceID(uintptr_t instance, int32_t resID)
{
    // An ID is looked up as its decimal text, so 101 becomes "101".
    LoadFromResourceName(instance, std::to_string(resID));
}

} // namespace vx
