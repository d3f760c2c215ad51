/*
 * Decodes the first image of a GIF into a bitmap and keeps the file's bytes, so that the picture
 * can be streamed out again unchanged. LoadFromStream reads the rest of the stream into memory,
 * walks the records up to an image, paints it on a canvas of the screen size and takes the result
 * over only after the last line is decoded. Changed drops the kept bytes, which is why a load
 * stores them last. Without them WriteData ends in the exception of SaveToStream.
 */
#include "rtl/graphics/GifImage.h"

#include "rtl/graphics/GifLibrary.h"
#include "rtl/graphics/RtlGraphicsUnitSections.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

// A read cursor over bytes owned elsewhere. Position never exceeds Size, so their difference
// cannot wrap.
struct TGifMemory {
    const uint8_t* Bytes;
    size_t Size;
    size_t Position;
};

// Gives fewer bytes than asked for at the end: with Size 10 and Position 7, a request for 5 gets 3
// and the next one gets 0.
int GifRead(GifFileType* gif, GifByteType* buffer, int size)
{
    auto* file = static_cast<TGifMemory*>(gif->UserData);
    const size_t count = std::min<size_t>(static_cast<size_t>(std::max(size, 0)), file->Size - file->Position);
    if (count == 0)
        return 0;
    std::memcpy(buffer, file->Bytes + file->Position, count);
    file->Position += count;
    return static_cast<int>(count);
}

[[noreturn]] void InvalidGif(const TGifRoutines& api, int error)
{
    const char* text = api.GifErrorString(error);
    throw EInvalidGraphic(std::string("GIF image is not valid: ") + (text != nullptr ? text : "unreadable"));
}

// Closes the library's handle on every way out, exceptions included. Declared after the data and
// the cursor, it is destroyed before them.
struct TGifCloser {
    const TGifRoutines& Api;
    GifFileType* Gif;
    ~TGifCloser()
    {
        int error = 0;
        Api.DGifCloseFile(Gif, &error);
    }
};

} // namespace

void TGIFImage::LoadFromStream(TStream& stream)
{
    const std::vector<uint8_t> data = ReadRemainingBytes(stream);
    TGifMemory file{data.data(), data.size(), 0};
    const TGifRoutines& api = GifRoutines();
    int error = 0;
    GifFileType* gif = api.DGifOpen(&file, GifRead, &error);
    if (gif == nullptr)
        InvalidGif(api, error);
    TGifCloser closer{api, gif};
    // No colour index is negative, so -1 matches no pixel.
    int transparent = -1;
    while (true) {
        GifRecordType record;
        if (api.DGifGetRecordType(gif, &record) == GIF_ERROR)
            InvalidGif(api, gif->Error);
        if (record == TERMINATE_RECORD_TYPE)
            throw EInvalidGraphic("GIF image is not valid: no image");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            if (api.DGifGetExtension(gif, &code, &extension) == GIF_ERROR)
                InvalidGif(api, gif->Error);
            // Byte 0 is the block's length. Bit 0 of byte 1 says that a transparent index follows
            // in byte 4: the bytes 4, 1, 0, 0, 7 make index 7 transparent.
            if (code == GRAPHICS_EXT_FUNC_CODE && extension != nullptr && extension[0] >= 4 && (extension[1] & 1) != 0)
                transparent = extension[4];
            // The remaining sub-blocks must be read off, or the next record type would be taken
            // from the middle of this extension.
            while (extension != nullptr)
                if (api.DGifGetExtensionNext(gif, &extension) == GIF_ERROR)
                    InvalidGif(api, gif->Error);
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (api.DGifGetImageDesc(gif) == GIF_ERROR)
            InvalidGif(api, gif->Error);
        const GifImageDesc& desc = gif->Image;
        // The image's own colour map takes precedence over the one for the whole screen.
        const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        if (map == nullptr)
            throw EInvalidGraphic("GIF image is not valid: no colour map");
        const int32_t width = gif->SWidth > 0 ? gif->SWidth : desc.Width;
        const int32_t height = gif->SHeight > 0 ? gif->SHeight : desc.Height;
        CheckImageSize(width, height);
        CheckImageSize(desc.Width, desc.Height);
        // Every pixel of the image comes from the LZW data; a code of w bits stands for at most 2^w pixels, 4096 in
        // 12 bits at best. The screen around the image needs no data and gets the bound of unbacked pixels.
        const int64_t framePixels = int64_t(desc.Width) * desc.Height;
        // With 1200 bytes left the bound is 1200 * 8 * 4096 / 12 = 3276800 pixels.
        CheckImageData(desc.Width, desc.Height, int64_t(file.Size - file.Position) * 8 * 4096 / 12);
        const bool alpha = transparent >= 0;
        CheckImageData(width, height, framePixels + UnbackedImagePixels(alpha ? 32 : 24));
        // Decoded aside, so that a file that fails leaves the picture as it was.
        TGIFImage decoded;
        decoded.NewImage(width, height, alpha ? pf32bit : pf24bit);
        if (!alpha && gif->SColorMap != nullptr && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
            const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
            FillBitmapRect(decoded, Rect(0, 0, width, height), TBGRA{c.Blue, c.Green, c.Red, 255});
        }
        // Interlaced images come in four passes: every 8th row from 0, every 8th from 4, every 4th from 2, every
        // 2nd from 1.
        std::vector<int32_t> rows;
        // The list maps the order of lines in the data to rows of the image. For height 10,
        // interlaced, it is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        if (desc.Interlace) {
            const int32_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int32_t y = starts[pass]; y < desc.Height; y += steps[pass])
                    rows.push_back(y);
        } else {
            for (int32_t y = 0; y < desc.Height; ++y)
                rows.push_back(y);
        }
        std::vector<GifPixelType> line(static_cast<size_t>(std::max(desc.Width, 1)));
        for (int32_t row : rows) {
            // The line is decoded even if its row lies outside the screen, because the compressed
            // data can only be read in sequence.
            if (api.DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR)
                InvalidGif(api, gif->Error);
            const int64_t y = int64_t(desc.Top) + row;
            if (y < 0 || y >= height)
                continue;
            for (int32_t x = 0; x < desc.Width; ++x) {
                const int64_t tx = int64_t(desc.Left) + x;
                // Further pixels lie even more to the right, so the rest of the row can be
                // dropped.
                if (tx >= width)
                    break;
                const int index = line[static_cast<size_t>(x)];
                if (index == transparent) {
                    decoded.SetPixelBGRA(static_cast<int32_t>(tx), static_cast<int32_t>(y), TBGRA{0, 0, 0, 0});
                } else if (index < map->ColorCount) {
                    // An index beyond the colour map paints nothing and leaves the canvas pixel as
                    // it was.
                    const GifColorType& c = map->Colors[index];
                    decoded.SetPixelBGRA(static_cast<int32_t>(tx), static_cast<int32_t>(y),
                                         TBGRA{c.Blue, c.Green, c.Red, 255});
                }
            }
        }
        TakeImage(decoded);
        SetTransparent(alpha);
        Changed(this);
        // This has to follow Changed, which clears FFile.
        FFile = data;
        return;
    }
}

void TGIFImage::SaveToStream(TStream&)
{
    throw EInvalidGraphicOperation("Writing GIF images is not supported");
}

void TGIFImage::ReadData(TStream& stream)
{
    ReadDataWithOptionalLength(stream, "GIF", [this](TStream& s) { LoadFromStream(s); });
}

void TGIFImage::WriteData(TStream& stream)
{
    // SaveToStream raises, so the write below is reached only with a kept file.
    if (FFile.empty())
        SaveToStream(stream);
    stream.WriteBuffer(FFile.data(), static_cast<int64_t>(FFile.size()));
}

void TGIFImage::Changed(TObject* sender)
{
    // The kept file no longer matches the picture once it has changed.
    FFile.clear();
    inherited::Changed(sender);
}

void GifImageInitialization()
{
    RegisterClass(TGIFImage::StaticClass());
    TPicture::RegisterFileFormat("gif", "GIF Image", TGIFImage::StaticClass());
}

void GifImageFinalization()
{
    // Undoes the two registrations in reverse order.
    TPicture::UnregisterGraphicClass(TGIFImage::StaticClass());
    UnRegisterClass(TGIFImage::StaticClass());
}

} // namespace vx
