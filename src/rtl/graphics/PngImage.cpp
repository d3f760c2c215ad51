#include "rtl/graphics/PngImage.h"

#include "rtl/graphics/RtlGraphicsUnitSections.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

constexpr char PngSignature[] = "\x89PNG\r\n\x1a\n";

[[noreturn]] void InvalidPng(const char* reason)
{
    throw EInvalidGraphic(std::string("PNG image is not valid: ") + reason);
}

uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Where the PNG file at the start of data ends (its signature and chunks up to and including IEND), and how many
// bytes of compressed image data its IDAT chunks hold.
struct TPngLayout {
    size_t Length = 0;
    uint64_t ImageDataBytes = 0;
};

TPngLayout PngFileLayout(const std::vector<uint8_t>& data)
{
    if (data.size() < 8 || std::memcmp(data.data(), PngSignature, 8) != 0)
        InvalidPng("no PNG signature");
    TPngLayout layout;
    size_t p = 8;
    while (true) {
        if (data.size() - p < 12)
            throw EReadError();
        const uint32_t length = BigEndian32(&data[p]);
        const bool end = std::memcmp(&data[p + 4], "IEND", 4) == 0;
        if (length > data.size() - p - 12)
            throw EReadError();
        if (std::memcmp(&data[p + 4], "IDAT", 4) == 0)
            layout.ImageDataBytes += length;
        p += 12 + length;
        if (end) {
            layout.Length = p;
            return layout;
        }
    }
}

// Bits of one pixel as the file stores it, from the IHDR chunk that libpng has accepted as the first one: its bit
// depth times the channels of its colour type.
int64_t PngFileBitsPerPixel(const std::vector<uint8_t>& data)
{
    const uint8_t depth = data[24], colorType = data[25];
    const int64_t channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    return std::max<int64_t>(depth * channels, 1);
}

} // namespace

void TPngImage::LoadFromStream(TStream& stream)
{
    const int64_t start = stream.Position();
    const std::vector<uint8_t> data = ReadRemainingBytes(stream);
    const TPngLayout layout = PngFileLayout(data);
    const size_t length = layout.Length;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, data.data(), length) == 0)
        InvalidPng(image.message);
    // Decoded aside, so that a file that fails leaves the picture as it was.
    TPngImage decoded;
    try {
        CheckImageSize(image.width, image.height);
        // The pixels inflate from the IDAT data, 1032 bytes from a compressed byte at most (runs of 258 bytes in
        // two bits), and fill every row: what those bytes can unpack bounds the pixels before they are allocated.
        const int64_t bits = PngFileBitsPerPixel(data);
        CheckImageData(image.width, image.height,
                       static_cast<int64_t>(std::min<uint64_t>(layout.ImageDataBytes, uint64_t(1) << 32)) * 1032 * 8 /
                           bits);
        const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
        decoded.NewImage(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height),
                         alpha ? pf32bit : pf24bit);
        image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    } catch (...) {
        png_image_free(&image);
        throw;
    }
    if (decoded.Height() > 0 && png_image_finish_read(&image, nullptr, decoded.ScanLine(0),
                                                      static_cast<png_int_32>(decoded.RowBytes()), nullptr) == 0) {
        const std::string message = image.message;
        InvalidPng(message.c_str());
    }
    png_image_free(&image);
    TakeImage(decoded);
    stream.SetPosition(start + static_cast<int64_t>(length));
    Changed(this);
}

void TPngImage::SaveToStream(TStream& stream)
{
    const bool alpha = BitsPerPixel() == 32;
    TBitmap converted;
    const TBitmap* source = this;
    if (!alpha && PixelFormat() != pf24bit) {
        converted.Assign(this);
        converted.SetPixelFormat(pf24bit);
        source = &converted;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(Width());
    image.height = static_cast<png_uint_32>(Height());
    image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    if (Empty())
        throw EInvalidGraphicOperation("Cannot save an empty PNG image");
    const auto stride = static_cast<png_int_32>(source->RowBytes());
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, source->ScanLine(0), stride, nullptr) == 0)
        throw EInvalidGraphicOperation(std::string("PNG image not written: ") + image.message);
    std::vector<uint8_t> out(size);
    if (png_image_write_to_memory(&image, out.data(), &size, 0, source->ScanLine(0), stride, nullptr) == 0)
        throw EInvalidGraphicOperation(std::string("PNG image not written: ") + image.message);
    stream.WriteBuffer(out.data(), static_cast<int64_t>(size));
}

void TPngImage::ReadData(TStream& stream)
{
    ReadDataWithOptionalLength(stream, std::string(PngSignature, 4), [this](TStream& s) { LoadFromStream(s); });
}

void TPngImage::WriteData(TStream& stream)
{
    SaveToStream(stream);
}

void PngImageInitialization()
{
    RegisterClass(TPngImage::StaticClass());
    TPicture::RegisterFileFormat("png", "Portable Network Graphics", TPngImage::StaticClass());
}

void PngImageFinalization()
{
    TPicture::UnregisterGraphicClass(TPngImage::StaticClass());
    UnRegisterClass(TPngImage::StaticClass());
}

} // namespace vx
