// TBitmap32 in component streams: its published modes and its pixels as the binary property "Data".
#include "raster/GR32.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vx {
namespace {

// Streams a TBitmap32 as a property of a component and checks the bytes, the text form and what is
// read back. Streaming starts from a component, so this holder publishes its bitmap, whose own
// properties then appear under names such as "Bitmap.DrawMode". Write and Read carry a holder to
// and from a binary string, and DataValueAt and Int32At find and decode the pixel value inside it.
// The tests either compare that layout or damage it and expect the read to fail.
class TBitmapHolder : public TComponent {
    VX_CLASS(TBitmapHolder, TComponent)
public:
    explicit TBitmapHolder(TComponent* owner) : TComponent(owner) {}
    static void Publish(TPublisher& p) { p.Property("Bitmap", &TBitmapHolder::Bitmap, &TBitmapHolder::SetBitmap); }
    TBitmap32* Bitmap() const { return bitmap_.get(); }
    // Copies the content, so the holder keeps its own bitmap and the caller keeps the one passed
    // in.
    void SetBitmap(TBitmap32* value) { bitmap_->Assign(value); }

private:
    std::unique_ptr<TBitmap32> bitmap_ = std::make_unique<TBitmap32>();
};

std::string Write(TBitmapHolder& holder)
{
    TStringStream out;
    WriteComponentToStream(out, &holder);
    return out.DataString();
}

void Read(const std::string& binary, TBitmapHolder& holder)
{
    TStringStream in(binary);
    ReadComponentFromStream(in, &holder);
}

// The binary value of "Data": vaBinary, its Int32 size, then the bytes.
size_t DataValueAt(const std::string& binary)
{
    // The value starts directly behind the name. EXPECT is used because ASSERT contains a bare
    // return and so needs a void function.
    const size_t at = binary.find("Bitmap.Data");
    EXPECT_NE(at, std::string::npos);
    return at + std::strlen("Bitmap.Data");
}

// Copies the bytes because the offset may not be aligned for an int32_t; four bytes must remain
// after it.
int32_t Int32At(const std::string& s, size_t at)
{
    int32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// Alpha covers 0, a middle value and 255, and the first pixel keeps its red under alpha 0, so
// dropping or multiplying by alpha would show. The four bytes of the last pixel differ, which
// reveals their order.
constexpr TColor32 Pixels[4] = {0x00FF0000, 0x7F00FF00, 0xFF0000FF, 0x01020304};

void Fill(TBitmap32& b)
{
    b.SetSize(2, 2);
    // One copy is enough because rows are packed without padding; the size must be set first so
    // that Bits has room for four pixels.
    std::memcpy(b.Bits(), Pixels, sizeof Pixels);
}

TEST(Bitmap32Stream, PixelsAlphaAndModesRoundTripInBinaryAndText)
{
    TBitmapHolder source(nullptr);
    source.SetName("Holder");
    Fill(*source.Bitmap());
    source.Bitmap()->SetDrawMode(dmBlend);
    source.Bitmap()->SetMasterAlpha(100);
    source.Bitmap()->SetOuterColor(0x80112233);
    const std::string binary = Write(source);

    TStringStream in(binary), text;
    ObjectBinaryToText(in, text);
    const std::string textForm = text.DataString();
    EXPECT_NE(textForm.find("Bitmap.DrawMode = dmBlend"), std::string::npos) << textForm;
    EXPECT_NE(textForm.find("Bitmap.MasterAlpha = 100"), std::string::npos) << textForm;
    EXPECT_EQ(textForm.find("Bitmap.CombineMode"), std::string::npos) << textForm; // at its default
    EXPECT_NE(textForm.find("Bitmap.Data = {"), std::string::npos) << textForm;
    TStringStream textIn(textForm), back;
    ObjectTextToBinary(textIn, back);

    // The second form has gone from binary to text and back, so both routes must give the same
    // bitmap.
    for (const std::string& form : {binary, back.DataString()}) {
        TBitmapHolder dest(nullptr);
        Read(form, dest);
        TBitmap32& b = *dest.Bitmap();
        ASSERT_EQ(b.Width(), 2);
        ASSERT_EQ(b.Height(), 2);
        EXPECT_EQ(std::memcmp(b.Bits(), Pixels, sizeof Pixels), 0);
        EXPECT_EQ(b.DrawMode(), dmBlend);
        EXPECT_EQ(b.MasterAlpha(), 100u);
        EXPECT_EQ(b.OuterColor(), 0x80112233u);
    }
}

TEST(Bitmap32Stream, DataIsALengthAndA32BitBmpFile)
{
    TBitmapHolder holder(nullptr);
    std::string binary = Write(holder);
    size_t at = DataValueAt(binary);
    // vaBinary (10), size 4, then the length 0 of an empty bitmap.
    EXPECT_EQ(binary.substr(at, 9), std::string("\x0A\x04\0\0\0\0\0\0\0", 9));

    Fill(*holder.Bitmap());
    binary = Write(holder);
    at = DataValueAt(binary);
    TMemoryStream file;
    holder.Bitmap()->SaveToStream(file);
    const auto fileSize = static_cast<int32_t>(file.Size());
    EXPECT_EQ(binary[at], '\x0A');
    // Offsets from the marker: size at 1, inner length at 5, file at 9. The 2 × 2 file has 54 + 16
    // = 70 bytes, so the inner length is 70 and the outer size, which counts the length field too,
    // is 74.
    EXPECT_EQ(Int32At(binary, at + 1), fileSize + 4);
    EXPECT_EQ(Int32At(binary, at + 5), fileSize);
    EXPECT_EQ(binary.substr(at + 9, 2), "BM");
    EXPECT_EQ(binary.compare(at + 9, file.Size(), reinterpret_cast<const char*>(file.Memory()), file.Size()), 0);
    // The pixels stand in the file as B, G, R, A bytes.
    EXPECT_NE(binary.find(std::string("\x04\x03\x02\x01", 4), at), std::string::npos);
}

TEST(Bitmap32Stream, BadLengthsRaiseTheReadErrorAndLeaveTheBitmap)
{
    TBitmapHolder holder(nullptr);
    Fill(*holder.Bitmap());
    const std::string good = Write(holder);
    // Skips the marker byte and the four bytes of the outer size, and so points at the inner
    // length.
    const size_t lengthAt = DataValueAt(good) + 5;
    // One byte more than is there, the largest value and a negative one. The outer size stays
    // correct, so only the inner length contradicts the data.
    for (int32_t bad : {Int32At(good, lengthAt) + 1, 0x7FFFFFFF, -1}) {
        SCOPED_TRACE(bad);
        std::string binary = good;
        std::memcpy(binary.data() + lengthAt, &bad, 4);
        TBitmapHolder dest(nullptr);
        // Gives the target content of its own, so that the checks after the failed read can tell
        // whether it was touched.
        dest.Bitmap()->SetSize(1, 1);
        dest.Bitmap()->SetPixel(0, 0, clRed32);
        EXPECT_THROW(Read(binary, dest), EReadError);
        ASSERT_EQ(dest.Bitmap()->Width(), 1);
        EXPECT_EQ(dest.Bitmap()->Pixel(0, 0), clRed32);
    }
    // A length that fits but bytes that are no picture.
    std::string binary = good;
    // Breaks the first byte of the "BM" signature and leaves both lengths valid, so the failure
    // comes from the picture data.
    binary[lengthAt + 4] = 'X';
    TBitmapHolder dest(nullptr);
    EXPECT_THROW(Read(binary, dest), Exception);
    EXPECT_TRUE(dest.Bitmap()->Empty());
}

} // namespace
} // namespace vx
