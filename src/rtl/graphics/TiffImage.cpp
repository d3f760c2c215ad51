#include "rtl/graphics/TiffImage.h"

#include "rtl/graphics/RtlGraphicsUnitSections.h"
#include "rtl/graphics/TiffLibrary.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vx {

namespace {

// A TIFF file in memory, as the library's client procedures see it, and the first error it reported.
struct TTiffMemory {
    std::vector<uint8_t> Bytes;
    uint64_t Position = 0;
    std::string Error;
};

tmsize_t TiffRead(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<TTiffMemory*>(handle);
    if (size <= 0 || file->Position >= file->Bytes.size())
        return 0;
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(size), file->Bytes.size() - file->Position);
    std::memcpy(buffer, file->Bytes.data() + file->Position, count);
    file->Position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t TiffWrite(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<TTiffMemory*>(handle);
    if (size <= 0)
        return 0;
    const uint64_t end = file->Position + static_cast<uint64_t>(size);
    if (end > file->Bytes.size())
        file->Bytes.resize(end);
    std::memcpy(file->Bytes.data() + file->Position, buffer, static_cast<size_t>(size));
    file->Position = end;
    return size;
}

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<TTiffMemory*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->Position;
    else if (whence == SEEK_END)
        base = file->Bytes.size();
    file->Position = base + offset;
    return file->Position;
}

int TiffClose(thandle_t)
{
    return 0;
}

toff_t TiffSize(thandle_t handle)
{
    return static_cast<TTiffMemory*>(handle)->Bytes.size();
}

int TiffMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void TiffUnmap(thandle_t, void*, toff_t) {}

int TiffError(TIFF*, void* userData, const char* module, const char* format, va_list args)
{
    auto* file = static_cast<TTiffMemory*>(userData);
    if (file->Error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        file->Error = module != nullptr ? std::string(module) + ": " + text : std::string(text);
    }
    return 1;
}

int TiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Opens the memory file in mode ("r" or "w"); nil with file.Error set when the library refuses.
TIFF* OpenTiff(const TTiffRoutines& api, TTiffMemory& file, const char* mode)
{
    TIFFOpenOptions* options = api.TIFFOpenOptionsAlloc();
    api.TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, &file);
    api.TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, nullptr);
    // No single allocation beyond what the largest allowed image needs.
    api.TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(MaxImagePixels) * 4 + 4096);
    TIFF* tiff = api.TIFFClientOpenExt("memory", mode, &file, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                       TiffMap, TiffUnmap, options);
    api.TIFFOpenOptionsFree(options);
    return tiff;
}

// The most pixels of that width and bit count the file's bytes can unpack to under a compression, beyond those
// the bound of unbacked pixels allows anyway. PackBits repeats a byte 128 times in two, an LZW code of 12 bits
// stands for at most 4096 bytes, and deflate runs of 258 bytes take two bits (other schemes count as deflate). The
// fax codes take a bit for a row that repeats the one above, however wide: at most eight rows per byte. Schemes that
// no ratio bounds (JBIG, LZMA, ZSTD, WebP and their kind) get nothing for their bytes: what they pack into less than
// their pixels need uncompressed beyond the bound of unbacked pixels is refused.
int64_t MostBackedPixels(uint16_t compression, int64_t bytes, int64_t width, int64_t bitsPerPixel)
{
    int64_t sampleBytesPerByte = 1032;
    switch (compression) {
    case COMPRESSION_NONE:
        sampleBytesPerByte = 1;
        break;
    case COMPRESSION_PACKBITS:
        sampleBytesPerByte = 64;
        break;
    case COMPRESSION_LZW:
        sampleBytesPerByte = 4096 * 8 / 12 + 1;
        break;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_CCITTRLEW:
        return std::min(bytes * 8, int64_t(MaxImagePixels)) * width;
    case COMPRESSION_JBIG:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
    case COMPRESSION_WEBP:
    case COMPRESSION_LERC:
    case COMPRESSION_JXL:
        return 0;
    default:
        break;
    }
    return bytes * sampleBytesPerByte * 8 / bitsPerPixel;
}

[[noreturn]] void InvalidTiff(const std::string& message)
{
    throw EInvalidGraphic("TIFF image is not valid: " + (message.empty() ? std::string("unreadable") : message));
}

struct TTiffCloser {
    const TTiffRoutines& Api;
    TIFF* Tiff;
    ~TTiffCloser() { Api.TIFFClose(Tiff); }
};

} // namespace

void TTIFFImage::LoadFromStream(TStream& stream)
{
    TTiffMemory file;
    file.Bytes = ReadRemainingBytes(stream);
    if (file.Bytes.empty())
        throw EReadError();
    const TTiffRoutines& api = TiffRoutines();
    TIFF* tiff = OpenTiff(api, file, "rm");
    if (tiff == nullptr)
        InvalidTiff(file.Error);
    TTiffCloser closer{api, tiff};
    uint32_t width = 0, height = 0;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    api.TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    api.TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    api.TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    CheckImageSize(width, height);
    // The pixels are samples the file's bytes unpack to; subsampled chroma lets a pixel take as little as one sample.
    uint16_t compression = COMPRESSION_NONE, bitsPerSample = 1, samplesPerPixel = 1, photometric = 0;
    api.TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    api.TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    api.TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    api.TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    const int64_t bitsPerPixel =
        std::max<int64_t>(1, int64_t(bitsPerSample) * (photometric == PHOTOMETRIC_YCBCR ? 1 : samplesPerPixel));
    CheckImageData(width, height,
                   MostBackedPixels(compression, static_cast<int64_t>(file.Bytes.size()), width, bitsPerPixel) +
                       UnbackedImagePixels(32));
    char message[1024] = "";
    if (api.TIFFRGBAImageOK(tiff, message) == 0)
        InvalidTiff(message);
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    if (api.TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1) == 0)
        InvalidTiff(file.Error);
    const bool alpha = extraCount > 0;
    NewImage(static_cast<int32_t>(width), static_cast<int32_t>(height), alpha ? pf32bit : pf24bit);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = ScanLine(static_cast<int32_t>(y));
        const uint32_t* source = &raster[static_cast<size_t>(y) * width];
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = source[x];
            uint8_t* target = row + x * (alpha ? 4 : 3);
            target[0] = static_cast<uint8_t>(TIFFGetB(p));
            target[1] = static_cast<uint8_t>(TIFFGetG(p));
            target[2] = static_cast<uint8_t>(TIFFGetR(p));
            if (alpha) {
                // The library hands alpha over premultiplied; bitmaps keep it straight.
                const uint32_t a = TIFFGetA(p);
                target[3] = static_cast<uint8_t>(a);
                for (int i = 0; i < 3 && a != 0 && a != 255; ++i)
                    target[i] = static_cast<uint8_t>(std::min<uint32_t>(255, (target[i] * 255 + a / 2) / a));
            }
        }
    }
    Changed(this);
}

void TTIFFImage::SaveToStream(TStream& stream)
{
    if (Empty())
        throw EInvalidGraphicOperation("Cannot save an empty TIFF image");
    const bool alpha = BitsPerPixel() == 32;
    const int channels = alpha ? 4 : 3;
    const TTiffRoutines& api = TiffRoutines();
    TTiffMemory file;
    TIFF* tiff = OpenTiff(api, file, "w");
    if (tiff == nullptr)
        throw EInvalidGraphicOperation("TIFF image not written: " + file.Error);
    {
        TTiffCloser closer{api, tiff};
        api.TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(Width()));
        api.TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(Height()));
        api.TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        api.TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
        api.TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        api.TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        api.TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        api.TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        if (alpha) {
            const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
            api.TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        api.TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, api.TIFFDefaultStripSize(tiff, 0));
        std::vector<uint8_t> row(static_cast<size_t>(Width()) * channels);
        for (int32_t y = 0; y < Height(); ++y) {
            for (int32_t x = 0; x < Width(); ++x) {
                const TBGRA p = GetPixelBGRA(x, y);
                uint8_t* target = &row[static_cast<size_t>(x) * channels];
                target[0] = p.R;
                target[1] = p.G;
                target[2] = p.B;
                if (alpha)
                    target[3] = p.A;
            }
            if (api.TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) < 0)
                throw EInvalidGraphicOperation("TIFF image not written: " + file.Error);
        }
    }
    stream.WriteBuffer(file.Bytes.data(), static_cast<int64_t>(file.Bytes.size()));
}

void TTIFFImage::ReadData(TStream& stream)
{
    // Either byte order of the header.
    const int64_t start = stream.Position();
    char head[2] = {0, 0};
    if (stream.Size() - start >= 2) {
        stream.ReadBuffer(head, 2);
        stream.SetPosition(start);
    }
    ReadDataWithOptionalLength(stream, head[0] == 'M' ? "MM" : "II", [this](TStream& s) { LoadFromStream(s); });
}

void TTIFFImage::WriteData(TStream& stream)
{
    SaveToStream(stream);
}

void TiffImageInitialization()
{
    RegisterClass(TTIFFImage::StaticClass());
    TPicture::RegisterFileFormat("tiff", "TIFF Image", TTIFFImage::StaticClass());
    TPicture::RegisterFileFormat("tif", "TIFF Image", TTIFFImage::StaticClass());
}

void TiffImageFinalization()
{
    TPicture::UnregisterGraphicClass(TTIFFImage::StaticClass());
    UnRegisterClass(TTIFFImage::StaticClass());
}

} // namespace vx
