// The members that scripts reach on the engine's working bitmap and on the texture images exist with the forms
// scripts call: this source takes the address of each (one overload at a time where a name has several), so that
// it stops compiling when one goes missing or changes its form.
#include "engine/scene/GLGraphics.h"
#include "engine/scene/GLTexture.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace vx {
namespace {

// Call sites pass member and function addresses purely so the compiler must resolve them.
// Deduction of M needs one exact type per argument, so a bare name works only while it has a
// single overload; once a second appears, the call stops compiling until a static_cast picks one.
template <class... M> size_t CountMembers(M...)
{
    // The count comes from the types in the pack, so no argument is dereferenced or called and no
    // bitmap or texture object is needed.
    return sizeof...(M);
}

TEST(ImageDeclarations, Bitmap32MembersRoutinesAndTypes)
{
    using B = TGLBitmap32;
    // The static_asserts fail the build itself, while the EXPECT lines further down need the test
    // to run.
    static_assert(std::is_default_constructible_v<B>);
    // Needed wherever a derived bitmap is deleted through a pointer to this class; without it such
    // a delete would be undefined behaviour.
    static_assert(std::has_virtual_destructor_v<B>);
    // Each cast overload counts separately: two of AssignFromTexture2D, two of
    // RegisterAsOpenGLTexture and three of SetAlphaTransparentForColor make 7, and the 17 plain
    // names bring the total to 24. A cast also pins the exact parameter list, since default
    // arguments are not part of a function's type.
    const size_t methods = CountMembers(
        &B::Create32BitsBitmap, &B::IsEmpty, &B::Assign, &B::AssignFromBitmap24WithoutRGBSwap,
        static_cast<void (B::*)(GLuint)>(&B::AssignFromTexture2D),
        static_cast<void (B::*)(TGLTextureHandle*)>(&B::AssignFromTexture2D), &B::AssignToBitmap,
        &B::BrightnessCorrection, &B::DownSampleByFactor2, &B::DrawPixels, &B::GammaCorrection,
        &B::GrayScaleToNormalMap, &B::InvertAlpha, &B::NormalizeNormalMap, &B::ReadPixels,
        static_cast<void (B::*)(GLuint, TGLMinFilter, int32_t, int32_t&, int32_t&)>(&B::RegisterAsOpenGLTexture),
        static_cast<void (B::*)(GLuint, TGLMinFilter, int32_t)>(&B::RegisterAsOpenGLTexture), &B::SetAlphaFromIntensity,
        &B::SetAlphaToFloatValue, &B::SetAlphaToValue,
        static_cast<void (B::*)(const TGLPixel32&)>(&B::SetAlphaTransparentForColor),
        static_cast<void (B::*)(TColor)>(&B::SetAlphaTransparentForColor),
        static_cast<void (B::*)(const TGLPixel24&)>(&B::SetAlphaTransparentForColor), &B::SqrtAlpha);
    // Property accessors (a getter and, unless read-only, a setter; plain fields once).
    const size_t accessors =
        CountMembers(&B::Width, &B::SetWidth, &B::Height, &B::SetHeight, &B::VerticalReverseOnAssignFromBitmap,
                     &B::Blank, &B::DataSize, static_cast<PGLPixel32Array (B::*)()>(&B::Data), &B::ScanLine);
    // These are free functions, so the addresses are ordinary function pointers rather than
    // pointers to members.
    const size_t routines = CountMembers(&BGR24ToRGB24, &BGR24ToRGBA32, &RGB24ToRGBA32, &BGRA32ToRGBA32,
                                         &GammaCorrectRGBArray, &BrightenRGBArray);
    // The totals guard the lists themselves: adding or dropping an entry above has to be matched
    // here, or the test fails at run time.
    EXPECT_EQ(methods, 24u);
    EXPECT_EQ(accessors, 9u);
    EXPECT_EQ(routines, 6u);

    // The traits inspect only the type, so no array is created. The bound is 2^28 elements, which
    // at 4 bytes a pixel spans 2^30 bytes.
    static_assert(std::extent_v<TGLPixel32Array> == 268435456);
    static_assert(std::is_same_v<std::remove_extent_t<TGLPixel32Array>, TGLPixel32>);
    // Exact sizes mean no padding, so consecutive pixels in an array lie 3 or 4 bytes apart.
    static_assert(sizeof(TGLPixel24) == 3 && sizeof(TGLPixel32) == 4);
    // The records' fields in their order.
    static_assert(offsetof(TGLPixel24, r) == 0 && offsetof(TGLPixel24, g) == 1 && offsetof(TGLPixel24, b) == 2);
    static_assert(offsetof(TGLPixel32, b) == 2 && offsetof(TGLPixel32, a) == 3);
    // Vector equality checks length, spelling and order, so a renamed, added or reordered name
    // fails. The outer parentheses keep the preprocessor from splitting the braced list into
    // several macro arguments at its commas.
    EXPECT_EQ(TypeInfoFor<TGLMinFilter>()->EnumNames,
              (std::vector<std::string>{"miNearest", "miLinear", "miNearestMipmapNearest", "miLinearMipmapNearest",
                                        "miNearestMipmapLinear", "miLinearMipmapLinear"}));
    EXPECT_EQ(TypeInfoFor<TGLMagFilter>()->EnumNames, (std::vector<std::string>{"maNearest", "maLinear"}));
}

TEST(ImageDeclarations, TextureImageMembersAndRoutines)
{
    using I = TGLTextureImage;
    static_assert(std::is_constructible_v<I*, decltype(nullptr)>);
    static_assert(std::has_virtual_destructor_v<I>);
    // Abstract means at least one pure virtual function remains, so neither class can be
    // instantiated directly.
    static_assert(std::is_abstract_v<I> && std::is_abstract_v<TGLTextureImageEditor>);
    // Sixteen entries belong to the image base and the last one to the editor class, giving 17.
    const size_t base = CountMembers(&I::AsBitmap, &I::Edit, &I::FriendlyDescription, &I::FriendlyName, &I::GetBitmap32,
                                     &I::NativeTextureTarget, &I::AssignToBitmap, &I::Invalidate, &I::LoadFromFile,
                                     &I::NotifyChange, &I::ReleaseBitmap32, &I::SaveToFile, &I::OwnerTexture,
                                     &I::SetOwnerTexture, &I::Width, &I::Height, &TGLTextureImageEditor::Edit);
    EXPECT_EQ(base, 17u);

    // The trait is true only for a class that can really be created, so these five lines also
    // prove that none of the image classes is abstract.
    static_assert(std::is_constructible_v<TGLBlankImage, TPersistent*>);
    static_assert(std::is_constructible_v<TGLPersistentImage, TPersistent*>);
    static_assert(std::is_constructible_v<TGLPicFileImage, TPersistent*>);
    static_assert(std::is_constructible_v<TGLCubeMapImage, TPersistent*>);
    static_assert(std::is_constructible_v<TGLFloatDataImage, TPersistent*>);
    static_assert(std::is_base_of_v<TGLPictureImage, TGLPersistentImage>);
    static_assert(std::is_base_of_v<TGLPictureImage, TGLPicFileImage>);
    // The groups hold 7, 7, 4, 7, 11 and 8 entries, 44 in all. A name qualified with a derived
    // class also resolves to a member it inherits, so an entry shows that the member can be
    // reached through that class, not that the class overrides it.
    const size_t images = CountMembers(
        // TGLBlankImage
        &TGLBlankImage::FriendlyDescription, &TGLBlankImage::FriendlyName, &TGLBlankImage::GetBitmap32,
        &TGLBlankImage::Assign, &TGLBlankImage::LoadFromFile, &TGLBlankImage::ReleaseBitmap32,
        &TGLBlankImage::SaveToFile,
        // TGLPictureImage
        &TGLPictureImage::GetBitmap32, &TGLPictureImage::Assign, &TGLPictureImage::BeginUpdate,
        &TGLPictureImage::EndUpdate, &TGLPictureImage::ReleaseBitmap32, &TGLPictureImage::Picture,
        &TGLPictureImage::SetPicture,
        // TGLPersistentImage
        &TGLPersistentImage::FriendlyDescription, &TGLPersistentImage::FriendlyName, &TGLPersistentImage::LoadFromFile,
        &TGLPersistentImage::SaveToFile,
        // TGLPicFileImage
        &TGLPicFileImage::FriendlyDescription, &TGLPicFileImage::FriendlyName, &TGLPicFileImage::GetBitmap32,
        &TGLPicFileImage::Assign, &TGLPicFileImage::Invalidate, &TGLPicFileImage::LoadFromFile,
        &TGLPicFileImage::SaveToFile,
        // TGLCubeMapImage
        &TGLCubeMapImage::FriendlyName, &TGLCubeMapImage::GetBitmap32, &TGLCubeMapImage::NativeTextureTarget,
        &TGLCubeMapImage::Assign, &TGLCubeMapImage::BeginUpdate, &TGLCubeMapImage::EndUpdate,
        &TGLCubeMapImage::LoadFromFile, &TGLCubeMapImage::ReleaseBitmap32, &TGLCubeMapImage::SaveToFile,
        &TGLCubeMapImage::Picture, &TGLCubeMapImage::SetPicture,
        // TGLFloatDataImage
        &TGLFloatDataImage::FriendlyDescription, &TGLFloatDataImage::FriendlyName, &TGLFloatDataImage::GetBitmap32,
        &TGLFloatDataImage::NativeTextureTarget, &TGLFloatDataImage::Assign, &TGLFloatDataImage::LoadFromFile,
        &TGLFloatDataImage::ReleaseBitmap32, &TGLFloatDataImage::SaveToFile);
    EXPECT_EQ(images, 44u);

    static_assert(std::is_base_of_v<Exception, ETexture> && std::is_base_of_v<Exception, EGLShaderException>);
    // The cast selects the registration overload that takes a class info record; the other names
    // are resolved without help.
    const size_t routines = CountMembers(
        static_cast<void (*)(const TGLTextureImageClassInfo&)>(&RegisterGLTextureImageClass), &FindGLTextureImageClass,
        &FindGLTextureImageClassByFriendlyName, &SetGLTextureImageClassesToStrings, &GetGLTextureImageClassesAsStrings,
        &DecodeGLTextureTarget, &EncodeGLTextureTarget, &EditGLTextureImage, &RegisterTGraphicClassFileExtension,
        &CreateGraphicFromFile);
    EXPECT_EQ(routines, 10u);
    EXPECT_EQ(TypeInfoFor<TGLCubeMapTarget>()->EnumNames,
              (std::vector<std::string>{"cmtPX", "cmtNX", "cmtPY", "cmtNY", "cmtPZ", "cmtNZ"}));
    // Called without an object, which compiles only while the function is static. The conversion
    // gives the GL macro's integer constant the GLenum type for the comparison.
    EXPECT_EQ(TGLFloatDataImage::NativeTextureTarget(), GLenum(GL_TEXTURE_2D));
}

// Picture is writable on every picture image: the value is copied into the image's own picture, and the image
// hears of it; a file image, whose pixels come from its file, clears it again.
TEST(ImageDeclarations, SettingThePictureOfAPictureImageCopiesIt)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    // Width and height differ, so the width of 8 checked below cannot be mistaken for the height.
    bitmap.SetSize(8, 2);
    TPicture picture;
    picture.SetGraphic(&bitmap);
    TGLPersistentImage image(nullptr);
    // This call must come before SetPicture: it makes the image hand out an empty working bitmap
    // first, so the later width check can tell a rebuilt bitmap from a stale one.
    EXPECT_TRUE(image.GetBitmap32(GL_TEXTURE_2D)->IsEmpty());
    image.SetPicture(&picture);
    // ASSERT ends the test here on null. A null graphic would also differ from the source's
    // pointer, so the next check would pass without any copy having been made.
    ASSERT_NE(image.Picture()->Graphic(), nullptr);
    // Compares addresses, not pixels: the image must hold a graphic object of its own.
    EXPECT_NE(image.Picture()->Graphic(), picture.Graphic());
    // A width of 8 can come only from the new picture, as the bitmap fetched before it was set was
    // empty.
    EXPECT_EQ(image.GetBitmap32(GL_TEXTURE_2D)->Width(), 8) << "the old working bitmap was released";

    TGLPicFileImage file(nullptr);
    // Going through the base reference makes name lookup and access those of TGLPictureImage,
    // while virtual calls still reach the file image's own overrides.
    static_cast<TGLPictureImage&>(file).SetPicture(&picture);
    // The same source picture left a graphic in the persistent image above; here null is the
    // expected result.
    EXPECT_EQ(file.Picture()->Graphic(), nullptr);
}

} // namespace
} // namespace vx
