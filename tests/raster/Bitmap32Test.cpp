// The core of the 32-bit bitmap: size, pixels, modes, conversion to and from platform bitmaps, BMP files.
#include "raster/GR32.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Checks the basis the other bitmap operations rest on, from size and pixel access to BMP files.
// Pixels are written through one route and read through another, such as Pixel against ScanLine
// and Bits, or a saved file against its raw bytes. Refused or negative sizes, default modes and
// the number of change notifications are covered too.
TEST(Bitmap32, SizePixelsAndSafeAccess)
{
    TBitmap32 bitmap;
    EXPECT_TRUE(bitmap.Empty());
    bitmap.SetSize(3, 2);
    bitmap.Clear(clRed32);
    EXPECT_EQ(bitmap.Pixel(2, 1), clRed32);
    // The arguments are R, G, B, A but alpha is stored in the top byte, which gives 0x04010203.
    bitmap.SetPixel(1, 0, Color32(1, 2, 3, 4));
    EXPECT_EQ(bitmap.ScanLine(0)[1], 0x04010203u);
    EXPECT_EQ(bitmap.Bits()[1], 0x04010203u) << "rows are packed, row 0 first";
    bitmap.SetOuterColor(clBlue32);
    EXPECT_EQ(bitmap.PixelS(-1, 0), clBlue32);
    EXPECT_EQ(bitmap.PixelS(3, 1), clBlue32);
    bitmap.SetPixelS(5, 5, clWhite32);
    EXPECT_THROW(bitmap.Pixel(3, 0), ERangeError);
    EXPECT_THROW(bitmap.SetSize(20000, 20000), EInvalidGraphic);
    EXPECT_EQ(bitmap.Width(), 3) << "a refused size leaves the bitmap as it was";
    // Replaces only the alpha byte, so 0x04010203 becomes 0x07010203.
    bitmap.ResetAlpha(7);
    EXPECT_EQ(bitmap.Pixel(1, 0), 0x07010203u);
    bitmap.SetSize(-1, 2);
    EXPECT_TRUE(bitmap.Empty()) << "a negative side empties the bitmap";
    EXPECT_EQ(bitmap.Bits(), nullptr);
}

TEST(Bitmap32, ModesMasterAlphaAndChangeNotification)
{
    struct TCounter : TObject {
        int Count = 0;
        void Changed(TObject*) { ++Count; }
    } counter;
    TBitmap32 bitmap;
    bitmap.OnChange = MakeMethod<&TCounter::Changed>(&counter);
    EXPECT_EQ(bitmap.DrawMode(), dmOpaque);
    EXPECT_EQ(bitmap.CombineMode(), cmBlend);
    EXPECT_EQ(bitmap.WrapMode(), wmClamp);
    EXPECT_EQ(bitmap.MasterAlpha(), 255u);
    bitmap.SetDrawMode(dmTransparent);
    bitmap.SetCombineMode(cmMerge);
    bitmap.SetWrapMode(wmMirror);
    // Clamped to 255, which is already the value, so this call raises no change. That is why the
    // five setter calls count as 4.
    bitmap.SetMasterAlpha(300);
    EXPECT_EQ(bitmap.MasterAlpha(), 255u);
    bitmap.SetMasterAlpha(12);
    EXPECT_EQ(counter.Count, 4);
    EXPECT_EQ(int(dmTransparent), 3);
    EXPECT_EQ(int(wmMirror), 2);

    TBitmap32 copy;
    // Starts with one pixel, so the copy being empty at the end shows that Assign also takes over
    // the size.
    copy.SetSize(1, 1);
    copy.Assign(&bitmap);
    EXPECT_EQ(copy.DrawMode(), dmTransparent);
    EXPECT_EQ(copy.CombineMode(), cmMerge);
    EXPECT_EQ(copy.WrapMode(), wmMirror);
    EXPECT_EQ(copy.MasterAlpha(), 12u);
    EXPECT_TRUE(copy.Empty());
}

TEST(Bitmap32, AssignsWithPlatformBitmapsKeepingAlphaOf32BitOnes)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(2, 1);
    // TBGRA lists blue first, so this is R 1, G 2, B 3. A 24-bit bitmap stores no alpha, and the
    // assigned pixel comes out opaque.
    bitmap.SetPixelBGRA(0, 0, TBGRA{3, 2, 1, 255});
    TBitmap32 b32;
    b32.Assign(&bitmap);
    EXPECT_EQ(b32.Pixel(0, 0), Color32(1, 2, 3));
    bitmap.SetPixelFormat(pf32bit);
    // Now that the format has room for alpha, the 9 must survive both directions of the assignment
    // and the way through TPicture.
    bitmap.SetPixelBGRA(1, 0, TBGRA{6, 5, 4, 9});
    b32.Assign(&bitmap);
    EXPECT_EQ(b32.Pixel(1, 0), Color32(4, 5, 6, 9));

    TBitmap back;
    back.Assign(&b32);
    EXPECT_EQ(back.PixelFormat(), pf32bit);
    EXPECT_EQ(back.GetPixelBGRA(1, 0), (TBGRA{6, 5, 4, 9}));

    TPicture picture;
    picture.SetGraphic(&bitmap);
    TBitmap32 fromPicture;
    fromPicture.Assign(&picture);
    EXPECT_EQ(fromPicture.Pixel(1, 0), Color32(4, 5, 6, 9));
}

TEST(Bitmap32, BmpFilesKeepAlphaAndByteOrder)
{
    TBitmap32 bitmap;
    bitmap.SetSize(2, 2);
    bitmap.Clear(Color32(10, 20, 30, 40));
    bitmap.SetPixel(0, 0, Color32(1, 2, 3, 4));
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    // A 14-byte file header and a 40-byte info header come before 2 · 2 pixels of 4 bytes; byte 28
    // holds the bits per pixel.
    ASSERT_EQ(stream.Size(), 54 + 16);
    EXPECT_EQ(stream.Memory()[28], 32);
    // Bottom-up: the top-left pixel is the first of the second stored row, B G R A.
    EXPECT_EQ(stream.Memory()[54 + 8], 3);
    EXPECT_EQ(stream.Memory()[54 + 11], 4);
    // Saving left the position at the end, so loading has to start from a rewound stream.
    stream.SetPosition(0);
    TBitmap32 loaded;
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.Pixel(0, 0), Color32(1, 2, 3, 4));
    EXPECT_EQ(loaded.Pixel(1, 1), Color32(10, 20, 30, 40));
}

} // namespace
} // namespace vx
