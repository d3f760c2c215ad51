// Writes the picture readers' seed files into <folder>/<format>/<name>: small pictures in every pixel format the
// graphics layer's own writers write; GIF files (which the layer only reads), PNG variants its writer does not make,
// and run-length BMP and Targa files, which it reads but does not write, come from the image libraries or are
// built here by hand. The "data" folder holds pictures' "Data" as a component stream carries it.
#include "rtl/ClassesFiler.h"
#include "rtl/graphics/GifImage.h"
#include "rtl/graphics/Jpeg.h"
#include "rtl/graphics/PngImage.h"
#include "rtl/graphics/RtlGraphicsUnits.h"
#include "rtl/graphics/TGA.h"
#include "rtl/graphics/TiffImage.h"
#include "rtl/graphics/fuzz/FuzzPictureHolder.h"
#include "support/FuzzSupport.h"

#include <gif_lib.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

using TBytes = std::vector<uint8_t>;

struct TSeed {
    std::string Folder;
    std::string Name;
    TBytes Data;
};

// A 5 × 3 picture with a colour of its own at every pixel, and alpha in 32-bit ones.
void Paint(TBitmap& bitmap, TPixelFormat format)
{
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(5, 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            bitmap.SetPixelBGRA(x, y, TBGRA{uint8_t(50 * x), uint8_t(120 * y), uint8_t(200 - 40 * x), uint8_t(90 * y)});
    bitmap.SetPixelFormat(format);
}

TBytes Saved(TGraphic& graphic)
{
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    return TBytes(stream.Memory(), stream.Memory() + stream.Size());
}

template <class T> TBytes SavedPainted(TPixelFormat format)
{
    T graphic;
    Paint(graphic, format);
    return Saved(graphic);
}

// A PNG the PNG library writes from 8-bit R, G, B, A pixels in one of its formats (grey, grey and alpha, 16-bit).
TBytes LibraryPng(uint32_t format)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 5;
    image.height = 3;
    image.format = format;
    const size_t size = PNG_IMAGE_SIZE(image);
    std::vector<uint8_t> pixels(size);
    for (size_t i = 0; i < size; ++i)
        pixels[i] = uint8_t(i * 37);
    png_alloc_size_t written = 0;
    png_image_write_to_memory(&image, nullptr, &written, 0, pixels.data(), 0, nullptr);
    TBytes out(written);
    png_image_write_to_memory(&image, out.data(), &written, 0, pixels.data(), 0, nullptr);
    out.resize(written);
    return out;
}

int WriteToBytes(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<TBytes*>(gif->UserData)->insert(static_cast<TBytes*>(gif->UserData)->end(), data, data + length);
    return length;
}

// A GIF the GIF library writes: a 4 × 3 image at (left, top) on a screen of the given size, with a transparent
// index and a local colour map when asked, interlaced when asked.
TBytes LibraryGif(int screenWidth, int screenHeight, int left, int top, bool transparent, bool localMap,
                  bool interlaced)
{
    TBytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToBytes, &error);
    GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, screenWidth, screenHeight, 2, 1, localMap ? nullptr : map);
    if (transparent) {
        GraphicsControlBlock control{};
        control.TransparentColor = 3;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
    }
    EGifPutImageDesc(gif, left, top, 4, 3, interlaced, localMap ? map : nullptr);
    for (int y = 0; y < 3; ++y) {
        GifPixelType row[4] = {GifPixelType(y), GifPixelType((y + 1) % 4), GifPixelType((y + 2) % 4), 3};
        EGifPutLine(gif, row, 4);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

void Put16(TBytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void Put32(TBytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// An RLE BMP (RLE8 or RLE4) of 6 × 3 pixels with a palette of four colours: runs, an absolute run, a skip, line
// ends and the end of the bitmap.
TBytes RleBmp(uint16_t bits)
{
    const TBytes codes = bits == 8 ? TBytes{3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 6, 3, 0, 0, 0, 2, 2, 0, 2, 2, 0, 1}
                                   : TBytes{3, 0x12, 0, 3, 0x31, 0x20, 0, 0, 6, 0x13, 0, 0, 0, 2, 2, 0, 2, 0x33, 0, 1};
    TBytes b = {'B', 'M'};
    const uint32_t offBits = 14 + 40 + 16;
    Put32(b, offBits + uint32_t(codes.size()));
    Put32(b, 0);
    Put32(b, offBits);
    Put32(b, 40);
    Put32(b, 6);
    Put32(b, 3);
    Put16(b, 1);
    Put16(b, bits);
    Put32(b, bits == 8 ? 1 : 2);
    Put32(b, uint32_t(codes.size()));
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 4);
    Put32(b, 0);
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0});
    b.insert(b.end(), codes.begin(), codes.end());
    return b;
}

// A run-length Targa file of 4 × 2 pixels: a repeated packet and a raw one, bottom-up or top-down.
TBytes RleTga(uint8_t depth, bool topDown)
{
    TBytes b(18, 0);
    b[2] = 10;
    b[12] = 4;
    b[14] = 2;
    b[16] = depth;
    b[17] = topDown ? 0x20 : 0;
    const size_t pixel = depth / 8;
    b.push_back(0x84);
    for (size_t i = 0; i < pixel; ++i)
        b.push_back(uint8_t(40 + i));
    b.push_back(0x02);
    for (size_t i = 0; i < 3 * pixel; ++i)
        b.push_back(uint8_t(7 * i));
    return b;
}

// A picture's "Data" as the holder's component stream carries it: the bytes of its binary property.
TBytes PictureData(TGraphic* graphic)
{
    TFuzzPictureHolder holder(nullptr);
    holder.GetPicture()->SetGraphic(graphic);
    TMemoryStream stream;
    WriteComponentToStream(stream, &holder);
    const std::string all(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.Size()));
    const std::string property = "Picture.Data";
    const size_t at = all.find(property);
    if (at == std::string::npos || at + property.size() + 5 > all.size())
        return {};
    uint32_t length = 0;
    std::memcpy(&length, all.data() + at + property.size() + 1, 4);
    const size_t start = at + property.size() + 5;
    return TBytes(all.begin() + long(start), all.begin() + long(std::min(all.size(), start + length)));
}

template <class T> TBytes DataOfPainted(TPixelFormat format)
{
    T graphic;
    Paint(graphic, format);
    return PictureData(&graphic);
}

TBytes ShortString(const std::string& text)
{
    TBytes b = {uint8_t(text.size())};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

std::vector<TSeed> Seeds()
{
    std::vector<TSeed> seeds;
    const std::pair<const char*, TPixelFormat> bmpFormats[] = {{"1bit", pf1bit},   {"4bit", pf4bit},
                                                               {"8bit", pf8bit},   {"15bit", pf15bit},
                                                               {"24bit", pf24bit}, {"32bit", pf32bit}};
    for (const auto& [name, format] : bmpFormats)
        seeds.push_back({"bmp", std::string(name) + ".bmp", SavedPainted<TBitmap>(format)});
    seeds.push_back({"bmp", "rle8.bmp", RleBmp(8)});
    seeds.push_back({"bmp", "rle4.bmp", RleBmp(4)});

    seeds.push_back({"png", "24bit.png", SavedPainted<TPngImage>(pf24bit)});
    seeds.push_back({"png", "32bit.png", SavedPainted<TPngImage>(pf32bit)});
    seeds.push_back({"png", "grey.png", LibraryPng(PNG_FORMAT_GRAY)});
    seeds.push_back({"png", "grey-alpha.png", LibraryPng(PNG_FORMAT_GA)});
    seeds.push_back({"png", "16bit.png", LibraryPng(PNG_FORMAT_LINEAR_RGB_ALPHA)});

    seeds.push_back({"jpeg", "24bit.jpg", SavedPainted<TJPEGImage>(pf24bit)});
    {
        TJPEGImage larger;
        larger.SetPixelFormat(pf24bit);
        larger.SetSize(24, 17);
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < 24; ++x)
                larger.SetPixelBGRA(x, y, TBGRA{uint8_t(x * 10), uint8_t(y * 15), uint8_t((x ^ y) * 9), 255});
        seeds.push_back({"jpeg", "24x17.jpg", Saved(larger)});
    }

    const TBytes transparentGif = LibraryGif(4, 3, 0, 0, true, false, false);
    seeds.push_back({"gif", "transparent.gif", transparentGif});
    seeds.push_back({"gif", "interlaced.gif", LibraryGif(4, 3, 0, 0, false, false, true)});
    seeds.push_back({"gif", "screen-around.gif", LibraryGif(9, 7, 3, 2, false, true, false)});

    seeds.push_back({"tiff", "24bit.tif", SavedPainted<TTIFFImage>(pf24bit)});
    seeds.push_back({"tiff", "32bit.tif", SavedPainted<TTIFFImage>(pf32bit)});

    seeds.push_back({"tga", "24bit.tga", SavedPainted<TTGAImage>(pf24bit)});
    seeds.push_back({"tga", "32bit.tga", SavedPainted<TTGAImage>(pf32bit)});
    seeds.push_back({"tga", "rle24.tga", RleTga(24, false)});
    seeds.push_back({"tga", "rle32-top-down.tga", RleTga(32, true)});

    seeds.push_back({"data", "bitmap", DataOfPainted<TBitmap>(pf8bit)});
    seeds.push_back({"data", "png", DataOfPainted<TPngImage>(pf32bit)});
    seeds.push_back({"data", "jpeg", DataOfPainted<TJPEGImage>(pf24bit)});
    seeds.push_back({"data", "tiff", DataOfPainted<TTIFFImage>(pf24bit)});
    seeds.push_back({"data", "tga", DataOfPainted<TTGAImage>(pf24bit)});
    // A GIF image keeps its file only until it changes, and a picture holds a copy: the data by hand.
    TBytes gifData = ShortString("TGIFImage");
    gifData.insert(gifData.end(), transparentGif.begin(), transparentGif.end());
    seeds.push_back({"data", "gif", std::move(gifData)});
    return seeds;
}

} // namespace
} // namespace vx

namespace vx::fuzz {
int WritePictureSeeds(int argc, char** argv);
} // namespace vx::fuzz

int vx::fuzz::WritePictureSeeds(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    vx::InitializeRtlGraphicsUnits();
    vx::RegisterClass(vx::TFuzzPictureHolder::StaticClass());
    bool ok = true;
    for (const vx::TSeed& seed : vx::Seeds()) {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / seed.Folder;
        std::filesystem::create_directories(folder);
        std::ofstream file(folder / seed.Name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(seed.Data.data()), static_cast<std::streamsize>(seed.Data.size()));
        if (seed.Data.empty() || !file) {
            std::cerr << "cannot write " << (folder / seed.Name) << "\n";
            ok = false;
        }
    }
    vx::UnRegisterClass(vx::TFuzzPictureHolder::StaticClass());
    vx::FinalizeRtlGraphicsUnits();
    return ok ? 0 : 1;
}
