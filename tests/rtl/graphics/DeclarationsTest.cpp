// The members that scripts reach on the graphics classes built so far exist with the forms scripts call: this
// source takes the address of each (one overload at a time where a name has several), so that it stops compiling
// when one goes missing or changes its form.
#include "rtl/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace vx {
namespace {

// Only the number of arguments is used; the check lies in the call itself. M can be deduced from
// &Class::Member only while that name exists, is accessible and has a single overload, so a
// removed member or a newly added overload stops the build here.
template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

TEST(GraphicsDeclarations, GraphicPictureCanvasAndBitmapMembers)
{
    static_assert(std::is_base_of_v<Exception, EInvalidGraphic>);
    static_assert(std::is_base_of_v<Exception, EInvalidGraphicOperation>);
    // A graphic may be deleted through a TGraphic pointer, which needs the virtual destructor.
    static_assert(std::has_virtual_destructor_v<TGraphic> && std::is_abstract_v<TGraphic>);
    const size_t graphic =
        CountMembers(&TGraphic::LoadFromFile, &TGraphic::LoadFromStream, &TGraphic::SaveToFile, &TGraphic::SaveToStream,
                     &TGraphic::SetSize, &TGraphic::Empty, &TGraphic::Height, &TGraphic::SetHeight, &TGraphic::Modified,
                     &TGraphic::SetModified, &TGraphic::Transparent, &TGraphic::SetTransparent, &TGraphic::Width,
                     &TGraphic::SetWidth, &TGraphic::OnChange);

    static_assert(std::is_default_constructible_v<TPicture>);
    const size_t picture =
        CountMembers(&TPicture::Assign, &TPicture::LoadFromFile, &TPicture::RegisterFileFormat, &TPicture::SaveToFile,
                     &TPicture::UnregisterGraphicClass, &TPicture::Height, &TPicture::Width, &TPicture::Bitmap,
                     &TPicture::SetBitmap, &TPicture::Graphic, &TPicture::SetGraphic, &TPicture::OnChange);

    static_assert(std::is_constructible_v<TCanvas, TBitmap*>);
    const size_t canvas = CountMembers(&TCanvas::CopyRect, &TCanvas::Draw, &TCanvas::FillRect, &TCanvas::StretchDraw,
                                       &TCanvas::OnChange, &TCanvas::OnChanging, &TCanvas::Pixels, &TCanvas::SetPixels);

    static_assert(std::is_default_constructible_v<TBitmap> && std::is_default_constructible_v<TBrush>);
    // ScanLine is overloaded, so its bare address would leave M undeducible; the cast picks the
    // non-const form that returns writable bytes. The ten entries are nine members of TBitmap and
    // one of TBrush.
    const size_t bitmap =
        CountMembers(&TBitmap::Assign, &TBitmap::FreeImage, &TBitmap::LoadFromStream, &TBitmap::SaveToStream,
                     &TBitmap::SetSize, &TBitmap::Canvas, &TBitmap::PixelFormat, &TBitmap::SetPixelFormat,
                     static_cast<uint8_t* (TBitmap::*)(int32_t)>(&TBitmap::ScanLine), &TBrush::Assign);
    const size_t routines = CountMembers(&BytesPerScanline);
    // The counts follow from the lists above, so they notice an entry dropped from a list, not a
    // member gone from a class. Adding an entry means raising its number here.
    EXPECT_EQ(graphic, 15u);
    EXPECT_EQ(picture, 12u);
    EXPECT_EQ(canvas, 8u);
    EXPECT_EQ(bitmap, 10u);
    EXPECT_EQ(routines, 1u);

    // Vector equality compares length, order and spelling, so inserting or reordering a pixel
    // format fails this even when all the names remain.
    EXPECT_EQ(TypeInfoFor<TPixelFormat>()->EnumNames,
              (std::vector<std::string>{"pfDevice", "pf1bit", "pf4bit", "pf8bit", "pf15bit", "pf16bit", "pf24bit",
                                        "pf32bit", "pfCustom"}));
    EXPECT_EQ(TypeInfoFor<TBrushStyle>()->Name, "TBrushStyle");
}

} // namespace
} // namespace vx
