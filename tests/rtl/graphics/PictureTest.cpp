// Pictures: the file-format registry, loading and saving by extension, and the "Data" property in component
// streams.
#include "rtl/ClassesFiler.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/GifImage.h"
#include "rtl/graphics/Jpeg.h"
#include "rtl/graphics/PngImage.h"
#include "rtl/graphics/RtlGraphicsUnits.h"
#include "rtl/graphics/TGA.h"
#include "rtl/graphics/TiffImage.h"
#include "rtl/graphics/gfx_GraphicEx.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

using TBytes = std::vector<uint8_t>;

// The folder's name carries the process id, so test programs running side by side keep apart.
// Within one process the path is the same for each instance, so two of them must not be alive at
// once: the first to go would delete the other's files.
class TTempFolder {
public:
    TTempFolder() : FPath(std::filesystem::temp_directory_path() / ("vx_pictures_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(FPath);
    }
    ~TTempFolder() { std::filesystem::remove_all(FPath); }
    std::string operator/(const std::string& name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

// Reads in binary mode, so that no byte is translated. A file that cannot be opened gives an empty
// vector, so a caller that indexes the result must know that the file was written.
TBytes FileBytes(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
}

// Gives each of the 3 × 2 pixels its own colour, so a mirrored row, a flipped picture or swapped
// channels show up in ExpectPainted. Pixel (2, 1), for example, gets blue 160, green 120 and red
// 33. Alpha is 255 throughout because a 24-bit format has no room for another value.
void Paint(TBitmap& bitmap)
{
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(3, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            bitmap.SetPixelBGRA(x, y, TBGRA{uint8_t(80 * x), uint8_t(120 * y), 33, 255});
}

void ExpectPainted(const TBitmap& bitmap)
{
    // The size is asserted first, so that a picture of another size is not read outside its
    // bounds. A failed assertion leaves this helper but not the test that called it.
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(bitmap.GetPixelBGRA(x, y), (TBGRA{uint8_t(80 * x), uint8_t(120 * y), 33, 255})) << x << y;
}

// A graphic class of the test's own, so that registry changes touch nothing the start-up registered.
class TPictureTestGraphic : public TBitmap {
    VX_CLASS(TPictureTestGraphic, TBitmap)
public:
    TPictureTestGraphic() = default;
};

class TPictureTestGraphic2 : public TBitmap {
    VX_CLASS(TPictureTestGraphic2, TBitmap)
public:
    TPictureTestGraphic2() = default;
};

TEST(PictureFormats, TheLastRegistrationOfAnExtensionWinsAndUnregisteringRemovesEveryEntry)
{
    // The two spellings, with a dot and in capitals, must end up as the one extension "ptest"; the
    // checks below look it up in two more spellings.
    TPicture::RegisterFileFormat(".ptest", "First", TPictureTestGraphic::StaticClass());
    TPicture::RegisterFileFormat("PTEST", "Second", TPictureTestGraphic2::StaticClass());
    EXPECT_EQ(TPicture::GraphicClassForExtension("ptest"), TPictureTestGraphic2::StaticClass());
    EXPECT_EQ(TPicture::GraphicClassForExtension(".PTest"), TPictureTestGraphic2::StaticClass());
    // This copy is taken while both test entries are registered. The last check compares its size
    // with the list after both are gone, so the test also shows that nothing else was removed.
    const auto formats = TPicture::FileFormats();
    ASSERT_GE(formats.size(), 2u);
    EXPECT_EQ(formats[formats.size() - 2].Description, "First") << "kept in registration order";
    EXPECT_EQ(formats.back().Extension, "ptest");
    // With the newer entry gone the older one must come to light again: a later registration hides
    // an earlier one and does not replace it.
    TPicture::UnregisterGraphicClass(TPictureTestGraphic2::StaticClass());
    EXPECT_EQ(TPicture::GraphicClassForExtension("ptest"), TPictureTestGraphic::StaticClass());
    TPicture::UnregisterGraphicClass(TPictureTestGraphic::StaticClass());
    EXPECT_EQ(TPicture::GraphicClassForExtension("ptest"), nullptr);
    EXPECT_EQ(TPicture::FileFormats().size(), formats.size() - 2);
}

TEST(PictureFormats, TheStartUpRegistersEveryCodec)
{
    // The picture-format table starts after the codecs and before the Targa unit: its rows win but for "tga".
    EXPECT_EQ(TPicture::GraphicClassForExtension("bmp"), TImagingBitmap::StaticClass());
    EXPECT_EQ(TPicture::GraphicClassForExtension("png"), TImagingPNG::StaticClass());
    EXPECT_EQ(TPicture::GraphicClassForExtension("jpg"), TImagingJpeg::StaticClass());
    EXPECT_EQ(TPicture::GraphicClassForExtension("jpeg"), TImagingJpeg::StaticClass());
    EXPECT_EQ(TPicture::GraphicClassForExtension("tif"), TImagingGraphic::StaticClass());
    EXPECT_EQ(TPicture::GraphicClassForExtension("gif"), TImagingGIF::StaticClass());
    EXPECT_EQ(TPicture::GraphicClassForExtension("tga"), TTGAImage::StaticClass());
    // The generic table may have a row for "tga" too, so the rows are picked by class and not by
    // extension. The lookup above has already shown that at least one such row exists.
    for (const auto& format : TPicture::FileFormats())
        if (format.GraphicClass == TTGAImage::StaticClass()) {
            EXPECT_EQ(format.Description, "Targa");
        }
    // The class registry is separate from the format list: it finds a class by its name, not by an
    // extension.
    EXPECT_EQ(GetClass("TPngImage"), TPngImage::StaticClass());
}

TEST(PictureFormats, ShutDownRemovesTheCodecsAndAnotherStartRegistersThemAgain)
{
    // The stop and the start must stay paired in this order, since later tests need the formats.
    // The checks between them are EXPECTs, which do not leave the function, so a failure still
    // reaches the new start.
    FinalizeRtlGraphicsUnits(); // undoes the test main's start
    EXPECT_EQ(TPicture::GraphicClassForExtension("tga"), nullptr);
    EXPECT_EQ(TPicture::GraphicClassForExtension("png"), nullptr);
    // This holds only if tests that ran earlier in the process have removed the formats they
    // registered themselves.
    EXPECT_TRUE(TPicture::FileFormats().empty());
    EXPECT_EQ(GetClass("TTGAImage"), nullptr);
    InitializeRtlGraphicsUnits(); // the test main's finalisation undoes this one
    EXPECT_EQ(TPicture::GraphicClassForExtension("tga"), TTGAImage::StaticClass());
    EXPECT_EQ(TPicture::FileFormats().front().Extension, "bmp");
}

TEST(Picture, SavesAndLoadsTheFormatTheExtensionNames)
{
    TTempFolder folder;
    TPicture picture;
    // Asking an empty picture for its bitmap gives it a plain TBitmap to paint on. Saving that
    // under the names below therefore needs a conversion.
    Paint(*picture.Bitmap());
    const std::pair<const char*, TGraphicClass> files[] = {{"A.PNG", TImagingPNG::StaticClass()},
                                                           {"b.bmp", TImagingBitmap::StaticClass()},
                                                           {"c.tga", TTGAImage::StaticClass()},
                                                           {"d.tif", TImagingGraphic::StaticClass()}};
    for (const auto& [name, graphicClass] : files) {
        SCOPED_TRACE(name);
        picture.SaveToFile(folder / name);
        TPicture loaded;
        loaded.LoadFromFile(folder / name);
        ASSERT_NE(loaded.Graphic(), nullptr);
        EXPECT_EQ(loaded.Graphic()->ClassType(), graphicClass);
        ExpectPainted(*static_cast<TBitmap*>(loaded.Graphic()));
    }
    // The first bytes prove that the extension chose the encoding: a PNG file starts with 0x89 and
    // then "PNG", a BMP file with "BM".
    EXPECT_EQ(FileBytes(folder / "A.PNG")[1], 'P');
    EXPECT_EQ(FileBytes(folder / "b.bmp")[0], 'B');
    EXPECT_EQ(picture.Graphic()->ClassType(), TBitmap::StaticClass()) << "saving converts a copy";

    for (const char* name : {"x.xyz", "noextension"}) {
        // The message puts its own dot before the extension, so the dot is cut off here. A name
        // without an extension is handled apart, because substr(1) throws on an empty string; the
        // text expected then ends in "(.)".
        const std::string extension = ExtractFileExt(name).empty() ? "" : ExtractFileExt(name).substr(1);
        try {
            // Neither file exists, yet the error expected is the one about the extension: the
            // format must be settled before the file is opened.
            picture.LoadFromFile(folder / name);
            ADD_FAILURE();
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), "Unknown picture file extension (." + extension + ")");
        }
        EXPECT_THROW(picture.SaveToFile(folder / name), EInvalidGraphic);
    }
    ExpectPainted(*picture.Bitmap()); // a failed load leaves the picture as it was

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // load. Its 12 bytes have the right signature but are fewer than the 14 of a BMP file header;
    // running out of data and finding the header invalid are both accepted as the error.
    std::ofstream(folder / "bad.bmp") << "BMnot really";
    try {
        picture.LoadFromFile(folder / "bad.bmp");
        ADD_FAILURE();
    } catch (const EReadError&) {
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Bitmap image is not valid");
    }
    ExpectPainted(*picture.Bitmap());
}

TEST(Graphic, AFileThatFailsToDecodeLeavesTheImageAsItWas)
{
    TTempFolder folder;
    // Another picture than the one the graphic holds, spoiled so that its pixels cannot all be decoded.
    auto spoiledFile = [](TBitmap& graphic, const std::function<void(TBytes&)>& spoil) {
        // Size and colours both differ from what Paint makes, so a load that got as far as
        // resizing or filling some rows would be caught by ExpectPainted.
        graphic.SetPixelFormat(pf24bit);
        graphic.SetSize(8, 8);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                graphic.SetPixelBGRA(x, y, TBGRA{uint8_t(30 * x), 7, uint8_t(30 * y), 255});
        TMemoryStream s;
        graphic.SaveToStream(s);
        TBytes bytes(s.Memory(), s.Memory() + s.Size());
        spoil(bytes);
        return bytes;
    };
    // Half a file keeps its beginning but not all of its pixels: in a 24-bit BMP the 8 × 8 pixels
    // alone take 192 bytes, far more than the headers before them.
    auto truncate = [](TBytes& bytes) { bytes.resize(bytes.size() / 2); };
    // The image data's first byte after the zlib header: its chunk's checksum no longer holds.
    auto spoilImageData = [](TBytes& bytes) {
        const auto idat = std::search(bytes.begin(), bytes.end(), std::begin("IDAT"), std::end("IDAT") - 1);
        ASSERT_NE(idat, bytes.end());
        // The iterator stands on the chunk's type: bytes 0 to 3 are "IDAT", 4 and 5 the zlib
        // header, and 6 is the first byte of compressed data. The exclusive or with 0xFF changes
        // the byte whatever its value.
        idat[6] = static_cast<uint8_t>(idat[6] ^ 0xFF);
    };
    // Make returns a new graphic that the caller owns; the loop puts it into a unique_ptr at once.
    // Spoil changes the encoded bytes in place.
    struct TCase {
        const char* Name;
        std::function<TBitmap*()> Make;
        std::function<void(TBytes&)> Spoil;
    } cases[] = {
        {"spoiled.png", [] { return new TPngImage; }, spoilImageData},
        {"cut.jpg", [] { return new TJPEGImage; }, truncate},
        {"cut.tif", [] { return new TTIFFImage; }, truncate},
        {"cut.tga", [] { return new TTGAImage; }, truncate},
        {"cut.bmp", [] { return new TBitmap; }, truncate},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TBitmap> source(c.Make());
        const TBytes file = spoiledFile(*source, c.Spoil);
        std::ofstream(folder / c.Name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        // A second graphic of the same class takes the load, so its painted pixels have never been
        // through a codec and can be compared exactly, even for JPEG.
        std::unique_ptr<TBitmap> graphic(c.Make());
        Paint(*graphic);
        // The codecs raise errors of different classes, so the common base is what is expected.
        EXPECT_THROW(graphic->LoadFromFile(folder / c.Name), Exception);
        ExpectPainted(*graphic);
    }
}

TEST(Picture, GraphicIsACopyAndChangesReachOnChange)
{
    // Declared before the picture and so destroyed after it: the handler set below points to this
    // object for as long as the picture lives.
    struct TCounter : TObject {
        int Count = 0;
        void Changed(TObject*) { ++Count; }
    } counter;
    TPicture picture;
    picture.OnChange = MakeMethod<&TCounter::Changed>(&counter);
    TPngImage png;
    Paint(png);
    picture.SetGraphic(&png);
    EXPECT_EQ(counter.Count, 1);
    ASSERT_NE(picture.Graphic(), &png);
    EXPECT_EQ(picture.Graphic()->ClassType(), TPngImage::StaticClass());
    // Drawing on the canvas of the graphic that the picture holds must reach the picture's own
    // OnChange, without another SetGraphic.
    static_cast<TBitmap*>(picture.Graphic())->Canvas()->SetPixels(0, 0, clRed);
    EXPECT_EQ(counter.Count, 2);
    // A colour keeps red in its lowest byte, so blue 0, green 0 and red 33 make the number 33.
    EXPECT_EQ(png.Canvas()->Pixels(0, 0), 33) << "the original is untouched";
    EXPECT_EQ(picture.Bitmap(), picture.Graphic()) << "a PNG image is a bitmap already";
    picture.SetGraphic(nullptr);
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(counter.Count, 3);
}

// A component with a published picture, to stream pictures through TPF0.
class TPictureHolder : public TComponent {
    VX_CLASS(TPictureHolder, TComponent)
public:
    explicit TPictureHolder(TComponent* owner) : TComponent(owner) {}
    static void Publish(TPublisher& p)
    {
        p.Property("Picture", &TPictureHolder::GetPicture, &TPictureHolder::SetPicture);
    }
    // The pointer leads into the holder itself and is good only while the holder lives.
    TPicture* GetPicture() { return &FPicture; }
    void SetPicture(TPicture* value) { FPicture.Assign(value); }

private:
    TPicture FPicture;
};

std::unique_ptr<TPictureHolder> ThroughStream(TPictureHolder& holder)
{
    TMemoryStream stream;
    WriteComponentToStream(stream, &holder);
    // Writing leaves the position at the end, so the stream must be rewound before it is read.
    stream.SetPosition(0);
    auto read = std::make_unique<TPictureHolder>(nullptr);
    ReadComponentFromStream(stream, read.get());
    return read;
}

TEST(PictureData, BitmapsAndPngImagesStreamThroughComponentStreams)
{
    for (TClass graphicClass : {TBitmap::StaticClass(), TPngImage::StaticClass(), TTGAImage::StaticClass(),
                                TTIFFImage::StaticClass(), TJPEGImage::StaticClass()}) {
        SCOPED_TRACE(graphicClass->Name());
        TPictureHolder holder(nullptr);
        std::unique_ptr<TGraphic> graphic(NewGraphic(graphicClass));
        // The cast relies on each class in the list above being a descendant of TBitmap; another
        // kind of graphic could not be added to the list as it stands.
        Paint(*static_cast<TBitmap*>(graphic.get()));
        holder.GetPicture()->SetGraphic(graphic.get());
        auto read = ThroughStream(holder);
        ASSERT_NE(read->GetPicture()->Graphic(), nullptr);
        EXPECT_EQ(read->GetPicture()->Graphic()->ClassType(), graphicClass);
        // JPEG is lossy, so its pixels need not come back exactly and just the class is checked.
        if (graphicClass != TJPEGImage::StaticClass())
            ExpectPainted(*static_cast<TBitmap*>(read->GetPicture()->Graphic()));
    }
    TPictureHolder empty(nullptr);
    EXPECT_EQ(ThroughStream(empty)->GetPicture()->Graphic(), nullptr);
}

// A TPF0 stream of a TPictureHolder whose Picture.Data holds data.
TBytes HolderStream(const TBytes& data)
{
    // The signature, then the class name as a short string: 14 is the length of "TPictureHolder"
    // and must change along with the name.
    TBytes b = {'T', 'P', 'F', '0', 14};
    for (char c : std::string("TPictureHolder"))
        b.push_back(uint8_t(c));
    b.push_back(0); // no name
    const std::string property = "Picture.Data";
    b.push_back(uint8_t(property.size()));
    b.insert(b.end(), property.begin(), property.end());
    b.push_back(vaBinary);
    // The length goes out lowest byte first: 300, which is 0x012C, becomes 2C 01 00 00.
    const uint32_t size = uint32_t(data.size());
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(size >> (8 * i)));
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(0); // end of properties
    b.push_back(0); // end of children
    return b;
}

// One length byte, then the characters, so the text may have at most 255 of them. "TBitmap"
// becomes a 7 and its seven letters.
TBytes ShortString(const std::string& text)
{
    TBytes b = {uint8_t(text.size())};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

TEST(PictureData, HandBuiltDataReadsWithOrWithoutItsLength)
{
    TBitmap bitmap;
    Paint(bitmap);
    TMemoryStream bmpStream;
    bitmap.SaveToStream(bmpStream);
    const TBytes bmp(bmpStream.Memory(), bmpStream.Memory() + bmpStream.Size());
    // The two layouts under test differ in the four length bytes between the class name and the
    // image file; the bare ones go straight from the name to the file.
    TBytes withLength = ShortString("TBitmap");
    for (int i = 0; i < 4; ++i)
        withLength.push_back(uint8_t(bmp.size() >> (8 * i)));
    withLength.insert(withLength.end(), bmp.begin(), bmp.end());
    TBytes bare = ShortString("TBitmap");
    bare.insert(bare.end(), bmp.begin(), bmp.end());
    TBytes pngBare = ShortString("TPngImage");
    {
        TPngImage png;
        Paint(png);
        TMemoryStream s;
        png.SaveToStream(s);
        pngBare.insert(pngBare.end(), s.Memory(), s.Memory() + s.Size());
    }
    for (const TBytes* data : {&withLength, &bare, &pngBare}) {
        TMemoryStream stream;
        const TBytes file = HolderStream(*data);
        stream.WriteBuffer(file.data(), int64_t(file.size()));
        stream.SetPosition(0);
        TPictureHolder holder(nullptr);
        ReadComponentFromStream(stream, &holder);
        ASSERT_NE(holder.GetPicture()->Graphic(), nullptr);
        ExpectPainted(*static_cast<TBitmap*>(holder.GetPicture()->Graphic()));
    }

    // HolderStream wraps each case with a correct outer length, so the fault lies inside the
    // picture's data. In the last case the name claims 20 characters and has one.
    struct TBad {
        const char* Name;
        TBytes Data;
        const char* Message;
    } cases[] = {
        {"unregistered class", ShortString("TNoSuchGraphic"), "Class TNoSuchGraphic not found"},
        {"length beyond the data",
         [&] {
             TBytes b = ShortString("TBitmap");
             // The length reads as 65535, with a single byte behind it.
             b.insert(b.end(), {0xFF, 0xFF, 0, 0, 1});
             return b;
         }(),
         "Stream read error"},
        {"negative length",
         [&] {
             TBytes b = ShortString("TBitmap");
             // Lowest byte first this is 0x80000000, the most negative 32-bit number when taken as
             // signed.
             b.insert(b.end(), {0, 0, 0, 0x80});
             return b;
         }(),
         "Stream read error"},
        {"class name cut short", {20, 'T'}, "Stream read error"},
    };
    for (const TBad& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream stream;
        const TBytes file = HolderStream(c.Data);
        stream.WriteBuffer(file.data(), int64_t(file.size()));
        stream.SetPosition(0);
        TPictureHolder holder(nullptr);
        try {
            ReadComponentFromStream(stream, &holder);
            ADD_FAILURE() << "read";
        } catch (const Exception& e) {
            // The text is searched for and not compared whole, so the reader may add words of its
            // own around it.
            EXPECT_NE(e.Message().find(c.Message), std::string::npos) << e.Message();
        }
    }
}

} // namespace
} // namespace vx
