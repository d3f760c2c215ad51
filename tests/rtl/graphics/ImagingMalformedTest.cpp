// Damaged files of the picture-format table's formats: every truncation of the hand-made files and hostile
// header values raise an error, and the picture keeps what it held.
#include "rtl/graphics/gfx_GraphicEx.h"

#include "rtl/graphics/ImagingFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vx {
namespace {

using namespace fixtures;

// Loads bytes into a graphic that holds a 3 × 1 picture first; true when the load raised and left it alone.
bool RefusedAndUntouched(TImagingGraphic& graphic, const TBytes& bytes, std::string* message = nullptr)
{
    // The caller may pass the same graphic again and again, so the held picture is laid down
    // afresh on each call. Otherwise an earlier load that succeeded would leave its own size
    // behind and spoil the comparison at the end.
    graphic.SetPixelFormat(pf24bit);
    graphic.SetSize(3, 1);
    // This marker sits in the last pixel of the row. It shows that the pixels survived as well as
    // the size.
    graphic.SetPixelBGRA(2, 0, TBGRA{1, 2, 3, 255});
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    // Writing leaves the position at the end. Without the rewind the load would find no bytes, and
    // every file would seem damaged.
    stream.SetPosition(0);
    bool raised = false;
    try {
        graphic.LoadFromStream(stream);
    } catch (const Exception& e) {
        raised = true;
        // The text is set only when the load raised, so a caller that starts with an empty string
        // can tell a silent load from a wrong error.
        if (message != nullptr)
            *message = e.Message();
    }
    // Both halves must hold: a load that raises after resizing or repainting the graphic counts as
    // a failure too. A load that succeeds gives false, which the truncation test uses for the
    // whole file.
    return raised && graphic.Width() == 3 && graphic.Height() == 1 &&
           graphic.GetPixelBGRA(2, 0) == (TBGRA{1, 2, 3, 255});
}

// Name labels the failure trace, and its "tga" prefix also makes the truncation test run the file
// through the Targa class.
struct TFixture {
    const char* Name;
    TBytes File;
};

// Each file here has to end with its last needed byte. Spare bytes at the end would let a slightly
// shortened file still load, and the truncation test would fail.
std::vector<TFixture> BinaryFixtures()
{
    // Two pixels of three samples follow the 11-byte header, 17 bytes in all, so a cut to 16
    // already lacks a sample.
    TBytes p6 = Ascii("P6\n2 1\n255\n");
    Add(p6, {9, 8, 7, 6, 5, 4});
    return {{"pcx 8-bit", Pcx8Bit()},
            {"pcx 24-bit", Pcx24Bit()},
            {"pgm 16-bit", Pgm16Bit()},
            {"ppm", p6},
            {"pam", PamRgbAlpha()},
            {"pfm", Pfm(true, true, 1, 1, {0.1f, 0.2f, 0.3f})},
            {"tga type 1", TgaColorMapped()},
            {"tga type 9", TgaColorMappedRle()},
            {"tga type 11", TgaGreyRle()},
            {"tga 15-bit", Tga15BitRle()},
            {"dxt1", Dxt1Alpha()},
            {"dxt5", Dxt5()},
            {"psd packbits", PsdRgbAlphaPackBits()},
            {"psd grey 16", PsdGrey16()}};
}

TEST(ImagingMalformed, EveryTruncationRaises)
{
    for (const TFixture& f : BinaryFixtures()) {
        SCOPED_TRACE(f.Name);
        TImagingGraphic generic;
        TImagingTarga targa;
        // The lengths run from 0, the empty file, to one byte less than the whole. The same two
        // graphics serve all cuts of a file, which also shows that a refused load leaves them fit
        // for the next one.
        for (size_t length = 0; length < f.File.size(); ++length) {
            const TBytes cut(f.File.begin(), f.File.begin() + long(length));
            EXPECT_TRUE(RefusedAndUntouched(generic, cut)) << "cut to " << length;
            // The generic class picks a format by content, so a short cut may be refused before
            // the Targa reader sees it. The typed class is tried as well to reach that reader
            // directly.
            if (std::string(f.Name).starts_with("tga")) {
                EXPECT_TRUE(RefusedAndUntouched(targa, cut)) << "cut to " << length;
            }
        }
        // The control: the uncut file must not be refused, which shows that the errors above came
        // from the cuts and not from a bad fixture.
        EXPECT_FALSE(RefusedAndUntouched(generic, f.File)) << "the whole file loads";
    }
}

TEST(ImagingMalformed, HostileValuesRaiseTheirFormatsError)
{
    // The file comes in by value, so a patch changes a copy and each case starts from an intact
    // fixture.
    auto patched = [](TBytes file, const std::function<void(TBytes&)>& patch) {
        patch(file);
        return file;
    };
    // Writes the low byte first, as PCX headers store numbers: 0xFFFE becomes FE FF.
    auto put16 = [](TBytes& b, size_t at, uint32_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    // Also low byte first, for DDS headers: 65535 becomes FF FF 00 00.
    auto put32 = [](TBytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // Photoshop files store the high byte first: 30001 is 0x7531 and becomes 00 00 75 31.
    auto put32be = [](TBytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    // These texts are the format's description followed by "image is not valid", so "image"
    // appears twice where the description already ends with it.
    const std::string pcx = "ZSoft Paintbrush Image image is not valid";
    const std::string dds = "DirectDraw Surface image is not valid";
    const std::string psd = "Photoshop Image image is not valid";
    const std::string tga = "Truevision Targa Image image is not valid";
    const std::string pgm = "Portable Gray Map image is not valid";
    // The limit is 2^28 - 1 pixels, while 65535 x 65535 is 4294836225.
    const std::string tooLarge = "Image size 65535 x 65535 exceeds the limit of 268435455 pixels";
    const std::string readError = "Stream read error";
    struct TCase {
        const char* Name;
        TBytes File;
        std::string Message;
    };
    // Offset 16 holds the width. At 8 pixels a row takes two blocks of 4 x 4, so the header now
    // asks for more blocks than the file has, and the read fails instead of the header check.
    TBytes dxtShort = Dxt1Alpha();
    put32(dxtShort, 16, 8);
    // Some patches need a second change to reach the intended check. The 65535-wide PCX also
    // raises its line length at offset 66, since a line shorter than the row is a different error.
    // In the PCX data 0xC3 starts a run of 3, and the palette marker stands 769 bytes before the
    // end, ahead of 256 x 3 colour bytes. In PackBits 0xFE repeats the next byte 3 times. The raw
    // Targa has no pixel data and fails on reading, while the run-length one gets 40000000 zero
    // bytes and fails on the size limit.
    const TCase cases[] = {
        {"pcx right edge before left", patched(Pcx8Bit(), [&](TBytes& b) { put16(b, 4, 5); }), pcx},
        {"pcx 65535 x 65535",
         patched(Pcx8Bit(), [&](TBytes& b) { put16(b, 8, 0xFFFE), put16(b, 10, 0xFFFE), put16(b, 66, 0xFFFF); }),
         tooLarge},
        {"pcx line shorter than the row", patched(Pcx8Bit(), [&](TBytes& b) { put16(b, 66, 1); }), pcx},
        {"pcx two planes", patched(Pcx8Bit(), [](TBytes& b) { b[65] = 2; }), pcx},
        {"pcx run over the row", patched(Pcx8Bit(), [](TBytes& b) { b[130] = 0xC3; }), pcx},
        {"pcx no palette marker", patched(Pcx8Bit(), [](TBytes& b) { b[b.size() - 769] = 0; }), pcx},
        {"pgm width 0", Ascii("P5 0 1 255\n"), pgm},
        {"pgm width -1", Ascii("P5 -1 1 255\nxx"), pgm},
        {"pgm 65535 x 65535", Ascii("P5 65535 65535 255\nxxxx"), tooLarge},
        {"pgm 16000 x 16000 in four bytes", Ascii("P5 16000 16000 255\nxxxx"),
         "Image size 16000 x 16000 needs more data than the file holds"},
        {"pgm maxval 0", Ascii("P5 1 1 0\nx"), pgm},
        {"pgm maxval 65536", Ascii("P5 1 1 65536\nxx"), pgm},
        {"pgm sample above maxval", Ascii("P2 1 1 10 11"), pgm},
        {"pam depth of another type",
         Ascii("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\nx"),
         "Portable Arbitrary Map image is not valid"},
        {"pfm scale 0", Ascii("Pf 1 1 0\nxxxx"), "Portable Float Map image is not valid"},
        {"tga index beyond the map", patched(TgaColorMapped(), [](TBytes& b) { b[27] = 3; }), tga},
        {"tga map of 7-bit entries, no Targa header", patched(TgaColorMapped(), [](TBytes& b) { b[7] = 7; }),
         "The picture is of no known image file format"},
        {"tga 65535 x 65535 raw", TgaHeader(2, 0, 0, 0, 65535, 65535, 24, 0), readError},
        {"tga 65535 x 65535 run-length",
         patched(TgaHeader(10, 0, 0, 0, 65535, 65535, 24, 0), [](TBytes& b) { b.resize(b.size() + 40000000, 0); }),
         tooLarge},
        {"dds header size", patched(Dxt1Alpha(), [&](TBytes& b) { put32(b, 4, 100); }), dds},
        {"dds width 0", patched(Dxt1Alpha(), [&](TBytes& b) { put32(b, 16, 0); }), dds},
        {"dds 65535 x 65535", patched(Dxt1Alpha(), [&](TBytes& b) { put32(b, 12, 65535), put32(b, 16, 65535); }),
         tooLarge},
        {"dxt short by one block", dxtShort, readError},
        {"dds unknown four-CC", patched(Dxt1Alpha(), [&](TBytes& b) { put32(b, 84, FourCC("DXT4")); }), dds},
        {"dds 12-bit", DdsHeader(1, 1, 0x40, 0, 12, 0xF00, 0xF0, 0xF, 0), dds},
        {"psd version 2", patched(PsdGrey16(), [](TBytes& b) { b[5] = 2; }), psd},
        {"psd no channels", patched(PsdGrey16(), [](TBytes& b) { b[13] = 0; }), psd},
        {"psd 30001 wide", patched(PsdGrey16(), [&](TBytes& b) { put32be(b, 18, 30001); }), psd},
        {"psd depth 7", patched(PsdGrey16(), [](TBytes& b) { b[23] = 7; }), psd},
        {"psd run over the row", patched(PsdRgbAlphaPackBits(), [](TBytes& b) { b[b.size() - 7] = 0xFE; }), psd},
        {"psd row count past the end", patched(PsdRgbAlphaPackBits(), [](TBytes& b) { b[40] = 200; }), readError},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TImagingGraphic graphic;
        // Declared inside the loop, so a case that does not raise compares an empty text and
        // cannot pass on the message of the case before.
        std::string message;
        EXPECT_TRUE(RefusedAndUntouched(graphic, c.File, &message));
        EXPECT_EQ(message, c.Message);
    }
    // The Targa class reads what has no Targa header too, and tells the damage.
    TImagingTarga targa;
    std::string message;
    // This is the file the generic class rejects above as no known format. Here the class has
    // already settled the format, so the error names Targa.
    EXPECT_TRUE(RefusedAndUntouched(targa, patched(TgaColorMapped(), [](TBytes& b) { b[7] = 7; }), &message));
    EXPECT_EQ(message, tga);
}

TEST(ImagingMalformed, NetworkGraphicsChunksPastTheEnd)
{
    TImagingMNG mng;
    mng.SetPixelFormat(pf24bit);
    mng.SetSize(2, 2);
    TMemoryStream s;
    mng.SaveToStream(s);
    // The file is copied out of the stream so that its bytes can be patched. It starts with an
    // 8-byte signature, then the chunk length in bytes 8 to 11, high byte first, so byte 11 is the
    // lowest.
    TBytes file(s.Memory(), s.Memory() + s.Size());
    // The MHDR chunk's length.
    file[11] = 0xF0;
    TImagingGraphic graphic;
    std::string message;
    EXPECT_TRUE(RefusedAndUntouched(graphic, file, &message));
    EXPECT_EQ(message, "Stream read error");
    // An MNG that ends before any image.
    TBytes empty(file.begin(), file.begin() + 8);
    Add(empty, {0, 0, 0, 0, 'M', 'E', 'N', 'D', 0, 0, 0, 0});
    TBytes withHeader(file.begin(), file.begin() + 8);
    // Puts back the true length of 28 before the chunk is copied below. With 0xF0 left in place
    // the load would end in a read error again.
    file[11] = 28;
    // The header chunk takes 40 bytes: 4 of length, 4 of type, 28 of data and 4 of checksum.
    withHeader.insert(withHeader.end(), file.begin() + 8, file.begin() + 8 + 40);
    Add(withHeader, {0, 0, 0, 0, 'M', 'E', 'N', 'D', 0, 0, 0, 0});
    // The chunks now fit the file, so the refusal comes from the lack of an image, and the message
    // is the format's own and not the stream's.
    EXPECT_TRUE(RefusedAndUntouched(graphic, withHeader, &message));
    EXPECT_EQ(message, "Multiple Network Graphics image is not valid");
}

} // namespace
} // namespace vx
