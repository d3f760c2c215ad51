// The picture-format table: its rows in registration order, the streaming registration, removal and a second
// registration; the generic class choosing formats by content and writing by extension.
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/PngImage.h"
#include "rtl/graphics/RtlGraphicsUnits.h"
#include "rtl/graphics/TGA.h"
#include "rtl/graphics/gfx_GraphicEx.h"

#include "rtl/graphics/ImagingFixtures.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

namespace vx {
namespace {

// Collects the table's rows as text in list order. Rows of other units, such as those for
// TPngImage and TTGAImage, are left out because their classes do not descend from TImagingGraphic.
std::vector<std::string> TableRows()
{
    std::vector<std::string> rows;
    for (const TPicture::TFileFormat& f : TPicture::FileFormats())
        if (f.GraphicClass->InheritsFrom(TImagingGraphic::StaticClass()))
            rows.push_back(f.Extension + "|" + f.Description + "|" + f.GraphicClass->Name());
    return rows;
}

// The order is part of what is tested, because the last row registered for an extension wins. The
// generic class comes first with every extension, and the typed classes follow, so "png" goes to
// TImagingPNG while "pcx" stays with the generic class.
const std::vector<std::string> ExpectedRows = {
    "pfm| Portable Float Map|TImagingGraphic",
    "pam| Portable Arbitrary Map|TImagingGraphic",
    "ppm| Portable Pixel Map|TImagingGraphic",
    "pgm| Portable Gray Map|TImagingGraphic",
    "pbm| Portable Bit Map|TImagingGraphic",
    "jp2| JPEG 2000 Image|TImagingGraphic",
    "j2k| JPEG 2000 Image|TImagingGraphic",
    "j2c| JPEG 2000 Image|TImagingGraphic",
    "jpx| JPEG 2000 Image|TImagingGraphic",
    "jpc| JPEG 2000 Image|TImagingGraphic",
    "psd| Photoshop Image|TImagingGraphic",
    "pdd| Photoshop Image|TImagingGraphic",
    "pcx| ZSoft Paintbrush Image|TImagingGraphic",
    "tif| Tagged Image File Format|TImagingGraphic",
    "tiff| Tagged Image File Format|TImagingGraphic",
    "dds| DirectDraw Surface|TImagingGraphic",
    "tga| Truevision Targa Image|TImagingGraphic",
    "gif| Graphics Interchange Format|TImagingGraphic",
    "jng| JPEG Network Graphics|TImagingGraphic",
    "mng| Multiple Network Graphics|TImagingGraphic",
    "png| Portable Network Graphics|TImagingGraphic",
    "jpg| Joint Photographic Experts Group Image|TImagingGraphic",
    "jpeg| Joint Photographic Experts Group Image|TImagingGraphic",
    "jfif| Joint Photographic Experts Group Image|TImagingGraphic",
    "jpe| Joint Photographic Experts Group Image|TImagingGraphic",
    "jif| Joint Photographic Experts Group Image|TImagingGraphic",
    "bmp| Windows Bitmap Image|TImagingGraphic",
    "dib| Windows Bitmap Image|TImagingGraphic",
    "tga| Truevision Targa Image|TImagingTarga",
    "dds| DirectDraw Surface|TImagingDDS",
    "jng| JPEG Network Graphics|TImagingJNG",
    "mng| Multiple Network Graphics|TImagingMNG",
    "gif| Graphics Interchange Format|TImagingGIF",
    "png| Portable Network Graphics|TImagingPNG",
    "jpg| Joint Photographic Experts Group Image|TImagingJpeg",
    "jpeg| Joint Photographic Experts Group Image|TImagingJpeg",
    "jfif| Joint Photographic Experts Group Image|TImagingJpeg",
    "jpe| Joint Photographic Experts Group Image|TImagingJpeg",
    "jif| Joint Photographic Experts Group Image|TImagingJpeg",
    "bmp| Windows Bitmap Image|TImagingBitmap",
    "dib| Windows Bitmap Image|TImagingBitmap",
};

// These names are looked up with GetClass, the registration that streaming uses. It is separate
// from the rows, so the tests check both.
const char* const TableClasses[] = {"TImagingGraphic", "TImagingTarga", "TImagingDDS",  "TImagingJNG",   "TImagingMNG",
                                    "TImagingGIF",     "TImagingPNG",   "TImagingJpeg", "TImagingBitmap"};

TEST(PictureFormatTable, RowsInRegistrationOrderAndTheirWinners)
{
    EXPECT_EQ(TableRows(), ExpectedRows);
    EXPECT_EQ(TPicture::GraphicClassForExtension("png"), TImagingPNG::StaticClass());
    // There is no typed class for this extension, so the generic row is the one that answers.
    EXPECT_EQ(TPicture::GraphicClassForExtension("pcx"), TImagingGraphic::StaticClass());
    EXPECT_EQ(TPicture::GraphicClassForExtension("jpe"), TImagingJpeg::StaticClass());
    EXPECT_EQ(TPicture::GraphicClassForExtension("tga"), TTGAImage::StaticClass()) << "the Targa unit starts later";
    for (const char* name : TableClasses)
        EXPECT_NE(GetClass(name), nullptr) << name;
}

TEST(PictureFormatTable, RemovedOnceAndRegisteredOnce)
{
    // The registry is shared by the whole process, so this test has to rebuild it before it ends.
    UnregisterPictureFormats();
    EXPECT_TRUE(TableRows().empty());
    for (const char* name : TableClasses)
        EXPECT_EQ(GetClass(name), nullptr) << name;
    // With the table gone, the row of TPngImage answers for PNG again. The argument is ".PNG", so
    // the lookup must accept the leading dot and ignore case.
    EXPECT_EQ(TPicture::GraphicClassForExtension(ExtractFileExt("A.PNG")), TPngImage::StaticClass());
    // A second removal must do nothing. The count below is taken after it, and thus covers only
    // the rows of other units.
    UnregisterPictureFormats();
    const size_t others = TPicture::FileFormats().size();
    RegisterPictureFormats();
    // The repeated call must add nothing; doubled rows would break both the list and the sum
    // below. After this the table's rows stand behind the Targa unit's, so "tga" would now go to
    // TImagingTarga.
    RegisterPictureFormats();
    EXPECT_EQ(TableRows(), ExpectedRows);
    EXPECT_EQ(TPicture::FileFormats().size(), others + ExpectedRows.size());
    EXPECT_NE(GetClass("TImagingPNG"), nullptr);
    // The start-up order again, the Targa unit's row after the table's.
    FinalizeRtlGraphicsUnits();
    InitializeRtlGraphicsUnits();
    // Confirms that the start-up order is back, which the first test relies on if it runs later in
    // the same process.
    EXPECT_EQ(TPicture::GraphicClassForExtension("tga"), TTGAImage::StaticClass());
}

TEST(PictureFormatTable, GenericClassReadsByContentAndWritesByExtension)
{
    TTempFolder folder("vx_format_table");
    TPngImage png;
    png.SetPixelFormat(pf24bit);
    png.SetSize(2, 1);
    png.SetPixelBGRA(0, 0, TBGRA{10, 20, 30, 255});
    png.SetPixelBGRA(1, 0, TBGRA{200, 100, 50, 255});
    const std::string dds = (folder.Path() / "x.dds").string();
    // The name says DDS but the content is PNG. A reader that went by the extension would fail on
    // this file.
    png.SaveToFile(dds);

    TImagingGraphic picture;
    picture.LoadFromFile(dds);
    EXPECT_EQ(picture.ImageFormat(), ifPng);
    EXPECT_EQ(picture.GetPixelBGRA(1, 0), (TBGRA{200, 100, 50, 255}));

    const std::string pgm = (folder.Path() / "y.pgm").string();
    // Writing goes by the extension instead, so the picture read as PNG comes out as a grey map.
    picture.SaveToFile(pgm);
    std::ifstream in(pgm, std::ios::binary);
    // The pixels were given blue first, so the red, green and blue values are reversed here. With
    // the usual weights 0.299, 0.587 and 0.114 the greys are 21.85 and 96.45, rounded to 22 and
    // 96.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Grey of (30, 20, 10) and (50, 100, 200).
    EXPECT_EQ(written, std::string("P5\n2 1\n255\n") + char(22) + char(96));
    EXPECT_EQ(picture.ImageFormat(), ifPng) << "the format read stays";

    const std::string psd = (folder.Path() / "y.psd").string();
    try {
        picture.SaveToFile(psd);
        ADD_FAILURE() << "saved";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Saving Photoshop Image files is not supported");
    }
    // The refusal must come before the file is created, so no empty file is left behind.
    EXPECT_FALSE(FileExists(psd));

    // A typed class reads its own format only, and keeps what it held.
    TImagingJpeg jpeg;
    // A size of 3 x 3 differs from the 2 x 1 of the file, so the width checked at the end shows
    // that the failed load changed nothing.
    jpeg.SetSize(3, 3);
    try {
        jpeg.LoadFromFile(dds);
        ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Joint Photographic Experts Group Image image is not valid");
    }
    EXPECT_EQ(jpeg.Width(), 3);
}

TEST(PictureFormatTable, DataIsTheBareFileAndReadsWithALengthToo)
{
    TImagingGraphic pcx;
    // The lambda returns an owning pointer that lives until the end of the whole statement, so the
    // stream is still there while the load reads it.
    pcx.LoadFromStream(*[] {
        auto s = std::make_unique<TMemoryStream>();
        const auto bytes = fixtures::Pcx8Bit();
        s->WriteBuffer(bytes.data(), int64_t(bytes.size()));
        s->SetPosition(0);
        return s;
    }());
    // A format without a writer streams as PNG.
    TMemoryStream data;
    pcx.WriteData(data);
    // The first byte of the PNG signature is not a letter, so the comparison starts at the second,
    // where "PNG" stands.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.Memory()) + 1, 3), "PNG");
    // The data is read back bare and again behind a 4-byte length. ReadData gets no hint which of
    // the two it has and must tell from the bytes.
    for (bool withLength : {false, true}) {
        TMemoryStream stream;
        if (withLength) {
            const int32_t length = int32_t(data.Size());
            stream.WriteBuffer(&length, 4);
        }
        stream.WriteBuffer(data.Memory(), data.Size());
        stream.SetPosition(0);
        TImagingGraphic back;
        back.ReadData(stream);
        EXPECT_EQ(back.ImageFormat(), ifPng);
        // Compared with the picture loaded from PCX and not with fixed numbers, so the check
        // covers the whole way through PNG and back.
        EXPECT_EQ(back.GetPixelBGRA(1, 0), pcx.GetPixelBGRA(1, 0));
    }
    // Targa files have no signature: bare, or behind a length that fits.
    const fixtures::TBytes targa = fixtures::TgaGrey();
    // PNG data can be told by its signature even behind a length. Here only the length itself can
    // show that four bytes come before the file.
    for (bool withLength : {false, true}) {
        SCOPED_TRACE(withLength);
        TMemoryStream stream;
        if (withLength) {
            const int32_t length = int32_t(targa.size());
            stream.WriteBuffer(&length, 4);
        }
        stream.WriteBuffer(targa.data(), int64_t(targa.size()));
        stream.SetPosition(0);
        TImagingTarga typed;
        typed.ReadData(stream);
        EXPECT_EQ(typed.GetPixelBGRA(1, 0), (TBGRA{200, 200, 200, 255}));
        // The typed read moved the position, so the stream is rewound and the generic class gets
        // the same bytes.
        stream.SetPosition(0);
        TImagingGraphic generic;
        generic.ReadData(stream);
        // The generic class must also find the format by itself, with the length in front as well
        // as without it.
        EXPECT_EQ(generic.ImageFormat(), ifTarga);
        EXPECT_EQ(generic.GetPixelBGRA(0, 0), (TBGRA{10, 10, 10, 255}));
    }
}

} // namespace
} // namespace vx
