// Texture images: the class registry, blank and float-data images and their side files, picture images stored in
// streams or read from files (and links to them), cube maps and their file, and the picture look-up by extension.
#include "engine/scene/GLTexture.h"

#include "engine/base/ApplicationFileIO.h"
#include "engine/base/GLServices.h"
#include "rtl/ClassesFiler.h"
#include "rtl/graphics/PngImage.h"
#include "rtl/graphics/gfx_GraphicEx.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vx {
namespace {

// Runs the action and hands back the message of the assertion it raises, or a fixed text when it
// raises none, so that both outcomes can be compared as strings. Exceptions of other types are not
// caught and fail the calling test.
std::string AssertionText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EAssertionFailed& e) {
        return e.Message();
    }
    return "no assertion";
}

// compare cuts its range to the text's length, so a text shorter than the prefix gives false and
// does not throw.
bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Gives each test a folder of its own under the system's temporary directory. The process id in
// the name keeps test processes that run at the same time apart, and the folder goes away with the
// fixture.
class TextureImages : public ::testing::Test {
protected:
    TextureImages() : FFolder(std::filesystem::temp_directory_path() / ("vx_teximages_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(FFolder);
    }
    // The destructor also runs after a failed ASSERT, which only returns from the test body, so
    // files do not stay behind for the next test.
    ~TextureImages() override { std::filesystem::remove_all(FFolder); }

    std::string Path(const std::string& name) const { return (FFolder / name).string(); }
    void WriteFile(const std::string& name, const std::string& content) const
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the next read. Binary mode and the string's own length keep line ends and zero bytes as
        // given.
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    std::string ReadFile(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        // Reads byte for byte, without skipping white space. A file that cannot be opened gives an
        // empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A 4 × 2 bitmap file of one colour.
    void WriteBitmap(const std::string& name, TColor color, int32_t width = 4) const
    {
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(width, 2);
        bitmap.Canvas()->Brush()->SetColor(color);
        bitmap.Canvas()->FillRect(Rect(0, 0, width, 2));
        bitmap.SaveToFile(Path(name));
    }

private:
    std::filesystem::path FFolder;
};

TEST(TextureImageClasses, RegisteredInOrderAndFoundByExactName)
{
    const TGLTextureImageClass picFile = FindGLTextureImageClass("TGLPicFileImage");
    ASSERT_NE(picFile, nullptr);
    EXPECT_EQ(picFile->ImageClass, TGLPicFileImage::StaticClass());
    // Class names are compared with their case, and so are friendly names below.
    EXPECT_EQ(FindGLTextureImageClass("tglpicfileimage"), nullptr);
    EXPECT_EQ(FindGLTextureImageClassByFriendlyName("CubeMap Image")->ImageClass, TGLCubeMapImage::StaticClass());
    EXPECT_EQ(FindGLTextureImageClassByFriendlyName("cubemap image"), nullptr);
    // The registry entry answers for the target without an image being created.
    EXPECT_EQ(FindGLTextureImageClass("TGLCubeMapImage")->NativeTextureTarget(), GLenum(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(FindGLTextureImageClass("TGLBlankImage")->FriendlyDescription(), "Blank Image (Width x Height)");

    std::unique_ptr<TStrings> names(GetGLTextureImageClassesAsStrings());
    // At least five, not exactly five: a test may register further classes in the same process, as
    // the cube-map test does with TFakeCubeImage. The built-in ones must still come first and in
    // this order.
    ASSERT_GE(names->Count(), 5);
    const char* expected[] = {"Blank Image", "Persistent Image", "PicFile Image", "CubeMap Image", "FloatData Image"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(names->Strings(i), expected[i]);
    // Each name carries its class in the object slot beside it, so a chooser can go from the text
    // to the class without a second look-up.
    EXPECT_EQ(ListObjectAsClass(names->Objects(1)), TGLPersistentImage::StaticClass());

    std::unique_ptr<TGLTextureImage> made(picFile->Create(nullptr));
    EXPECT_EQ(made->ClassType(), TGLPicFileImage::StaticClass());
    EXPECT_EQ(made->OwnerTexture(), nullptr);
}

TEST(TextureImageClasses, TargetsEncodeAndDecode)
{
    for (TGLTextureTarget target : {ttTexture1d, ttTexture2d, ttTexture3d, ttTextureRect, ttTextureCube})
        EXPECT_EQ(EncodeGLTextureTarget(DecodeGLTextureTarget(target)), target);
    // The round trip would pass with any consistent pair of mappings, so one GL value is also
    // fixed by its number.
    EXPECT_EQ(DecodeGLTextureTarget(ttTextureRect), 0x84F5u);
    // An unknown GL value raises an assertion; it is not mapped to some default target.
    EXPECT_TRUE(StartsWith(AssertionText([] { EncodeGLTextureTarget(0x1234); }), "Error: unknown type!"));
}

TEST(TextureImageClasses, EditingIsNotSupported)
{
    // Stands in for the platform's message box and keeps the text, so the test runs without a
    // window.
    struct TServices : TGLPlatformServices {
        std::string Shown;
        void ShowInfoMessage(const std::string& text) override { Shown = text; }
    } services;
    SetGLPlatformServices(&services);
    TGLBlankImage image(nullptr);
    EXPECT_FALSE(image.Edit());
    // The services object is local and only its address was registered, so it has to be taken out
    // before the function ends.
    SetGLPlatformServices(nullptr);
    EXPECT_EQ(services.Shown, "TGLBlankImage: editing not supported.");
}

TEST_F(TextureImages, BlankAndFloatDataImagesAndTheirSideFiles)
{
    TGLBlankImage blank(nullptr);
    EXPECT_EQ(blank.Width(), 256);
    blank.SetWidth(10);
    blank.SetHeight(3);
    TGLBitmap32* bitmap = blank.GetBitmap32(GL_TEXTURE_2D);
    // The bitmap is wider than the image: 10 becomes 12 here and 6 becomes 8 below, which fits
    // rounding up to a multiple of four.
    EXPECT_EQ(bitmap->Width(), 12);
    EXPECT_NE(bitmap->Data(), nullptr);
    // The setter raises a size below one to one, so the file saved next holds Width=1.
    blank.SetWidth(-5);
    EXPECT_EQ(blank.Width(), 1);
    blank.SaveToFile(Path("blank.txt"));
    // Lines are parted by CR LF and the last one has no line end, so the comparison is exact to
    // the byte.
    EXPECT_EQ(ReadFile("blank.txt"), "[BlankImage]\r\nWidth=1\r\nHeight=3");

    // Loading does not pass through the setter's limit: the zero stays zero, while the setter
    // would have made it 1.
    WriteFile("zero.txt", "[BlankImage]\r\nWidth=0\r\nHeight=7\r\n");
    blank.LoadFromFile(Path("zero.txt"));
    EXPECT_EQ(blank.Width(), 0) << "no clamping on load";
    EXPECT_EQ(blank.Height(), 7);
    // A number with trailing letters is refused as a whole; it is not read as 1.
    WriteFile("bad.txt", "[BlankImage]\r\nWidth=1x\r\nHeight=7\r\n");
    EXPECT_THROW(blank.LoadFromFile(Path("bad.txt")), EConvertError);
    // The message continues after the name, so only its beginning is compared; rfind from position
    // 0 can match nowhere else.
    EXPECT_EQ(AssertionText([&] { blank.LoadFromFile("nofile.txt"); }).rfind("Could not open file: nofile.txt", 0), 0u);

    TGLFloatDataImage floats(nullptr);
    floats.SetWidth(6);
    TGLBitmap32* storage = floats.GetBitmap32(GL_TEXTURE_2D);
    // A float image describes its storage without holding pixels: Data is null, yet DataSize
    // reports 8 × 256 × 4 = 8192 bytes, from the width 6 widened to 8 and the default height of
    // 256.
    EXPECT_TRUE(storage->Blank);
    EXPECT_EQ(storage->Data(), nullptr);
    EXPECT_EQ(storage->DataSize(), 8 * 256 * 4);
    floats.SaveToFile(Path("float.txt"));
    EXPECT_EQ(ReadFile("float.txt"), "[FloatDataImage]\r\nWidth=6\r\nHeight=256");

    TGLFloatDataImage copy(nullptr);
    copy.Assign(&floats);
    EXPECT_EQ(copy.Width(), 6);
    // Both classes have a width and a height, but Assign does not copy between them.
    EXPECT_THROW(copy.Assign(&blank), EConvertError) << "only the same class";
}

TEST_F(TextureImages, PicFileImagesReadTheirFileAtEachUploadAndFollowLinks)
{
    WriteBitmap("red.bmp", clRed);
    TGLPicFileImage image(nullptr);
    image.SetPictureFileName(Path("red.bmp"));
    // Setting the name reads nothing. The size stays 0 until the first request for the bitmap
    // opens the file.
    EXPECT_EQ(image.Width(), 0);
    TGLBitmap32* bitmap = image.GetBitmap32(GL_TEXTURE_2D);
    ASSERT_EQ(bitmap->Width(), 4);
    EXPECT_EQ(bitmap->ScanLine(0)[0], (TGLPixel32{255, 0, 0, 255}));
    EXPECT_EQ(image.Width(), 4) << "the size is remembered";
    EXPECT_EQ(image.Picture()->Graphic(), nullptr) << "only the bitmap keeps the pixels";

    // The second file is 8 wide where the first is 4, so a bitmap kept from the old name would
    // show up in the width.
    WriteBitmap("blue.bmp", clBlue, 8);
    image.SetPictureFileName(Path("blue.bmp"));
    EXPECT_EQ(image.GetBitmap32(GL_TEXTURE_2D)->Width(), 8) << "a new name loads the new file";

    // Links: a short text names the picture file; a short file with a zero byte or a long one is the picture.
    const std::string thirty = std::string(Path("red.bmp")).substr(0, 0) + "abcdefghijklmnopqrstuvwxyz.bmp";
    ASSERT_EQ(thirty.size(), 30u);
    // At 30 bytes with no zero among them, the file counts as a link, and its text becomes the
    // picture's name although no such picture exists.
    WriteFile("link.txt", thirty);
    image.LoadFromFile(Path("link.txt"));
    EXPECT_EQ(image.PictureFileName(), thirty);
    // The length is passed because the literal holds a zero byte. The file has the same 30 bytes
    // as the link, so the zero byte alone makes it a picture.
    WriteFile("zero.bin", std::string("abcdefghijklmn\0pqrstuvwxyz.bmp", 30));
    image.LoadFromFile(Path("zero.bin"));
    EXPECT_EQ(image.PictureFileName(), Path("zero.bin"));
    // There is no zero byte here, so the length alone decides.
    WriteFile("long.bin", std::string(600, 'x'));
    image.LoadFromFile(Path("long.bin"));
    EXPECT_EQ(image.PictureFileName(), Path("long.bin"));
    // Saving writes the picture's name and not its pixels, so the result is itself a link file.
    image.SaveToFile(Path("saved.txt"));
    EXPECT_EQ(ReadFile("saved.txt"), Path("long.bin"));
}

TEST_F(TextureImages, AMissingPictureFileIsReportedOncePerName)
{
    TGLPicFileImage image(nullptr);
    image.SetPictureFileName("x.bmp");
    EXPECT_TRUE(StartsWith(AssertionText([&] { image.GetBitmap32(GL_TEXTURE_2D); }), "Could not open file: x.bmp"));
    // The second request for the same name gives an empty bitmap quietly, so a missing file does
    // not raise an error at every frame.
    EXPECT_EQ(AssertionText([&] { EXPECT_TRUE(image.GetBitmap32(GL_TEXTURE_2D)->IsEmpty()); }), "no assertion");

    // The texture may redirect the name.
    WriteBitmap("found.bmp", clLime);
    struct TRedirect : TObject {
        std::string Target;
        // The name arrives by reference, and what the handler leaves in it is the file that gets
        // opened.
        void Needed(TObject*, std::string& name) { name = Target; }
    } redirect;
    redirect.Target = Path("found.bmp");
    image.OnTextureNeeded = MakeMethod<&TRedirect::Needed>(&redirect);
    // The name is not set again; Invalidate is what makes the next request look for the picture
    // anew, this time through the handler.
    image.Invalidate();
    EXPECT_EQ(image.GetBitmap32(GL_TEXTURE_2D)->ScanLine(1)[3], (TGLPixel32{0, 255, 0, 255}));
}

TEST_F(TextureImages, PersistentImagesLoadClearAndStream)
{
    TPngImage png;
    png.SetPixelFormat(pf32bit);
    png.SetSize(4, 1);
    // The picture's pixel is given as B, G, R, A and the bitmap holds R, G, B, A, so {1, 2, 3, 4}
    // must come out as {3, 2, 1, 4}, with the alpha kept.
    png.SetPixelBGRA(2, 0, TBGRA{1, 2, 3, 4});
    png.SaveToFile(Path("a.png"));
    TGLPersistentImage image(nullptr);
    image.LoadFromFile(Path("a.png"));
    ASSERT_NE(image.Picture()->Graphic(), nullptr);
    // ".png" names the picture-format table's PNG class.
    EXPECT_EQ(image.Picture()->Graphic()->ClassType(), TImagingPNG::StaticClass());
    EXPECT_EQ(image.GetBitmap32(GL_TEXTURE_2D)->ScanLine(0)[2], (TGLPixel32{3, 2, 1, 4}));
    image.LoadFromFile(Path("missing.png"));
    EXPECT_EQ(image.Picture()->Graphic(), nullptr) << "a missing file clears the picture without error";
    EXPECT_TRUE(image.GetBitmap32(GL_TEXTURE_2D)->IsEmpty()) << "the picture's change released the bitmap";

    {
        TApplicationFileIO fileIO(nullptr); // the engine's file hooks: CreateGraphicFromFile
        image.LoadFromFile(Path("a.png"));
        EXPECT_EQ(image.Width(), 4);
        // The bytes start with a correct PNG signature followed by junk, so the format is
        // recognised and the failure comes from decoding.
        WriteFile("broken.png", "\x89PNG\r\n\x1a\nnothing");
        EXPECT_THROW(image.LoadFromFile(Path("broken.png")), Exception) << "a decoder's error passes on";
    }
    // There was no BeginUpdate before this call. The assertion names the image's class in front of
    // the message.
    EXPECT_EQ(AssertionText([&] { image.EndUpdate(); }).rfind("TGLPersistentImage: Unbalanced Begin/EndUpdate", 0), 0u);
}

// A component with a published persistent image, to stream images through TPF0.
class TImageHolder : public TComponent {
    VX_CLASS(TImageHolder, TComponent)
public:
    // The image is a member held by value and has no owner texture; it lives and dies with the
    // component.
    explicit TImageHolder(TComponent* owner) : TComponent(owner), FImage(nullptr) {}
    static void Publish(TPublisher& p) { p.Property("Image", &TImageHolder::GetImage, &TImageHolder::SetImage); }
    TGLPersistentImage* GetImage() { return &FImage; }
    // Copies into the holder's own image, so the caller keeps the one it passed and the address
    // from GetImage stays the same.
    void SetImage(TGLPersistentImage* value) { FImage.Assign(value); }

private:
    TGLPersistentImage FImage;
};

TEST(PersistentImageStreams, APngAndABitmapStreamThroughComponentStreams)
{
    // The loop runs over two graphic classes because the stream has to bring back the class as
    // well as the pixels.
    for (TGraphicClass graphicClass : {TPngImage::StaticClass(), TBitmap::StaticClass()}) {
        SCOPED_TRACE(graphicClass->Name());
        std::unique_ptr<TGraphic> graphic(NewGraphic(graphicClass));
        // The cast needs each class in the list to derive from TBitmap; a class added to the loop
        // must do so too.
        auto* bitmap = static_cast<TBitmap*>(graphic.get());
        bitmap->SetPixelFormat(pf24bit);
        bitmap->SetSize(4, 2);
        bitmap->SetPixelBGRA(3, 1, TBGRA{9, 8, 7, 255});
        TImageHolder holder(nullptr);
        holder.GetImage()->Picture()->SetGraphic(graphic.get());
        TMemoryStream stream;
        WriteComponentToStream(stream, &holder);
        // Writing leaves the position at the end, so the stream is rewound before it is read.
        stream.SetPosition(0);
        TImageHolder read(nullptr);
        ReadComponentFromStream(stream, &read);
        ASSERT_NE(read.GetImage()->Picture()->Graphic(), nullptr);
        EXPECT_EQ(read.GetImage()->Picture()->Graphic()->ClassType(), graphicClass);
        EXPECT_EQ(read.GetImage()->GetBitmap32(GL_TEXTURE_2D)->ScanLine(0)[3], (TGLPixel32{7, 8, 9, 255}));
    }
}

TEST_F(TextureImages, CubeMapFilesRoundTripAndCheckTheirWord)
{
    // Six different colours, so that two faces swapped in the file or in the look-up by target are
    // noticed.
    const TColor colors[6] = {clRed, clLime, clBlue, clYellow, clFuchsia, clAqua};
    TGLCubeMapImage cube(nullptr);
    for (int i = 0; i < 6; ++i) {
        TBitmap face;
        face.SetPixelFormat(pf24bit);
        face.SetSize(4, 2);
        face.Canvas()->Brush()->SetColor(colors[i]);
        face.Canvas()->FillRect(Rect(0, 0, 4, 2));
        face.Canvas()->SetPixels(0, 0, clWhite); // marks the top row
        cube.Picture(TGLCubeMapTarget(i))->SetGraphic(&face);
    }
    EXPECT_EQ(cube.Width(), 4);
    cube.SaveToFile(Path("cube.cub"));
    const std::string file = ReadFile("cube.cub");
    // Two bytes of leading word, then six bitmaps of at least 78 bytes: 54 of headers and 2 rows
    // of 12 bytes, since four 24-bit pixels fill 12 bytes without padding.
    ASSERT_GE(file.size(), 2u + 6 * 78);
    // The literal is split because B is a hexadecimal digit and would be taken into the escape
    // before it. The length 4 is needed because the text begins with a zero byte.
    EXPECT_EQ(file.substr(0, 4), std::string("\x00\x01"
                                             "BM",
                                             4));

    TGLCubeMapImage loaded(nullptr);
    loaded.LoadFromFile(Path("cube.cub"));
    const GLenum targets[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                               GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                               GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z};
    for (int i = 0; i < 6; ++i) {
        TGLBitmap32* face = loaded.GetBitmap32(targets[i]);
        ASSERT_EQ(face->Width(), 4) << i;
        EXPECT_EQ(face->ScanLine(0)[0], (TGLPixel32{255, 255, 255, 255})) << "faces go top row first";
        const TBGRA c = ColorToBGRA(colors[i]);
        // Row 1 lies below the white mark, so it still shows the face's own colour.
        EXPECT_EQ(face->ScanLine(1)[1], (TGLPixel32{c.R, c.G, c.B, 255})) << i;
    }

    // Taking a picture away also empties the bitmap that was already made from it.
    loaded.Picture(cmtNZ)->SetGraphic(nullptr);
    EXPECT_TRUE(loaded.GetBitmap32(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)->IsEmpty());

    std::string bad = file;
    // Changes the second byte of the leading word, so the file is refused before its faces matter.
    bad[1] = 2;
    WriteFile("bad.cub", bad);
    EXPECT_TRUE(StartsWith(AssertionText([&] { loaded.LoadFromFile(Path("bad.cub")); }), "Assertion failure"));
    // Five bytes are missing from the end, so the first five faces are whole and the last one
    // breaks off.
    WriteFile("short.cub", file.substr(0, file.size() - 5));
    EXPECT_THROW(loaded.LoadFromFile(Path("short.cub")), EReadError);
    EXPECT_EQ(loaded.Picture(cmtPX)->Width(), 4) << "a failed load leaves the faces";
    // Every shorter file raises a clear error (the sanitizer build checks that nothing reads past the data).
    for (size_t length = 0; length < file.size(); ++length) {
        WriteFile("cut.cub", file.substr(0, length));
        // A new cube map for each length, so no round can lean on faces loaded by an earlier one.
        // The full length is left out because that file loads.
        TGLCubeMapImage cut(nullptr);
        EXPECT_THROW(cut.LoadFromFile(Path("cut.cub")), Exception) << length << " bytes";
    }
}

// Stands in for opening a file: it answers one upper-case name with a 1 × 1 bitmap and any other
// with null. The stream is created here and given up to the caller.
TStream* ServeUpperCaseBitmap(const std::string& fileName, uint16_t)
{
    if (fileName != "X.BMP")
        return nullptr;
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(1, 1);
    auto* stream = new TMemoryStream;
    bitmap.SaveToStream(*stream);
    // Saving left the position at the end, where a reader would find nothing.
    stream->SetPosition(0);
    return stream;
}

// Y.unknown is said to exist although no stream is served for it, which separates a file without a
// usable picture from Z.BMP, which does not exist at all.
bool UpperCaseBitmapExists(const std::string& fileName)
{
    return fileName == "X.BMP" || fileName == "Y.unknown";
}

TEST(CreateGraphicFromFile, LowerCasesTheExtensionAndGoesThroughTheFileHooks)
{
    vAFIOCreateFileStream = ServeUpperCaseBitmap;
    vAFIOFileStreamExists = UpperCaseBitmapExists;
    std::unique_ptr<TGraphic> graphic(CreateGraphicFromFile("X.BMP"));
    std::unique_ptr<TGraphic> unknown(CreateGraphicFromFile("Y.unknown"));
    std::unique_ptr<TGraphic> missing(CreateGraphicFromFile("Z.BMP"));
    // The hooks are variables of the whole process. They are reset before the first ASSERT, which
    // would return early and leave them set for later tests.
    vAFIOCreateFileStream = nullptr;
    vAFIOFileStreamExists = nullptr;
    ASSERT_NE(graphic, nullptr);
    // The name ends in upper-case BMP, so finding the bitmap class shows that the case of the
    // extension does not matter.
    EXPECT_EQ(graphic->ClassType(), TBitmap::StaticClass());
    EXPECT_EQ(graphic->Width(), 1);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(missing, nullptr);
}

} // namespace
} // namespace vx
