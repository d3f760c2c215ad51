// The members that scripts reach on textures and extra textures exist with the forms scripts call: this source
// takes the address of each, so that it stops compiling when one goes missing or changes its form; the
// enumerations keep their stored names and the process-wide settings their initial values.
#include "engine/scene/GLTexture.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace vx {
namespace {

// Passing a member's address makes the compiler look the name up and deduce one type for it, so a
// missing or overloaded member stops the build. The values are ignored and only the number of
// arguments comes back.
template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

TEST(TextureDeclarations, TextureMembers)
{
    using T = TGLTexture;
    static_assert(std::is_constructible_v<T, TPersistent*>);
    // Textures may be deleted through a base pointer, which is defined behaviour only with a
    // virtual destructor.
    static_assert(std::has_virtual_destructor_v<T>);
    const size_t methods =
        CountMembers(&T::AllocateHandle, &T::GetImageClassName, &T::IsFloatType, &T::IsHandleAllocated,
                     &T::OpenGLTextureFormat, &T::TextureImageRequiredMemory, &T::Apply, &T::ApplyAsTexture2,
                     &T::ApplyAsTextureN, &T::ApplyMappingMode, &T::Assign, &T::DestroyHandles, &T::GetFloatTexImage,
                     &T::NotifyChange, &T::PrepareBuildList, &T::SetFloatTexImage, &T::SetImageClassName, &T::UnApply,
                     &T::UnApplyAsTexture2, &T::UnApplyAsTextureN, &T::UnApplyMappingMode);
    const size_t accessors =
        CountMembers(&T::OnTextureNeeded, &T::Enabled, &T::SetEnabled, &T::Handle, &T::TexWidth, &T::TexHeight);
    // The count matches the names listed above, so adding or dropping one there means changing
    // this number as well.
    EXPECT_EQ(methods, 21u);
    EXPECT_EQ(accessors, 6u);
    // The comparison is exact, so a changed parameter type or an added const fails the build.
    // Default arguments are not part of a function's type and are not checked here.
    static_assert(
        std::is_same_v<decltype(&T::ApplyAsTextureN), void (T::*)(int32_t, TRenderContextInfo&, const TMatrix*)>);
    static_assert(std::is_same_v<decltype(&T::UnApplyAsTextureN), void (T::*)(int32_t, TRenderContextInfo&, bool)>);

    using I = TGLTextureExItem;
    static_assert(std::is_constructible_v<I, TCollection*>);
    EXPECT_EQ(CountMembers(&I::Apply, &I::Assign, &I::NotifyChange, &I::UnApply), 4u);
    // This trait also holds for a private base, so it proves the inheritance but not that callers
    // can convert to the interface.
    static_assert(std::is_base_of_v<IGLTextureChangeNotifiable, I>);
    using E = TGLTextureEx;
    static_assert(std::is_constructible_v<E, TGLUpdateAbleObject*>);
    EXPECT_EQ(CountMembers(&E::Add, &E::IsTextureEnabled, &E::Apply, &E::Loaded, &E::NotifyChange, &E::UnApply,
                           &E::Items, &E::SetItems),
              8u);
}

TEST(TextureDeclarations, EnumerationsConstantsAndSettings)
{
    EXPECT_EQ(cDefaultNormalMapScale, 0.125f);
    // These two are variables of the whole process, so a test that changes one must put it back,
    // as InternalFormatTable does with vDefaultTextureFormat.
    EXPECT_EQ(vDefaultTextureFormat, tfRGBA);
    EXPECT_EQ(vDefaultTextureCompression, tcNone);
    using Names = std::vector<std::string>;
    // The whole vector is compared, so a renamed, added, removed or reordered value fails.
    EXPECT_EQ(TypeInfoFor<TGLTextureMode>()->EnumNames, (Names{"tmDecal", "tmModulate", "tmBlend", "tmReplace"}));
    EXPECT_EQ(TypeInfoFor<TGLTextureWrap>()->EnumNames, (Names{"twBoth", "twNone", "twVertical", "twHorizontal"}));
    EXPECT_EQ(TypeInfoFor<TGLTextureChange>()->EnumNames, (Names{"tcImage", "tcParams"}));
    EXPECT_EQ(TypeInfoFor<TGLTextureImageAlpha>()->EnumNames,
              (Names{"tiaDefault", "tiaAlphaFromIntensity", "tiaSuperBlackTransparent", "tiaLuminance",
                     "tiaLuminanceSqrt", "tiaOpaque", "tiaTopLeftPointColorTransparent", "tiaInverseLuminance",
                     "tiaInverseLuminanceSqrt", "tiaBottomRightPointColorTransparent"}));
    EXPECT_EQ(TypeInfoFor<TGLTextureFormat>()->EnumNames,
              (Names{"tfDefault", "tfRGB", "tfRGBA", "tfRGB16", "tfRGBA16", "tfAlpha", "tfLuminance",
                     "tfLuminanceAlpha", "tfIntensity", "tfNormalMap", "tfRGBAFloat16", "tfRGBAFloat32"}));
    EXPECT_EQ(TypeInfoFor<TGLTextureCompression>()->EnumNames,
              (Names{"tcDefault", "tcNone", "tcStandard", "tcHighQuality", "tcHighSpeed"}));
    EXPECT_EQ(TypeInfoFor<TGLTextureFilteringQuality>()->EnumNames, (Names{"tfIsotropic", "tfAnisotropic"}));
    EXPECT_EQ(TypeInfoFor<TGLTextureMappingMode>()->EnumNames,
              (Names{"tmmUser", "tmmObjectLinear", "tmmEyeLinear", "tmmSphere", "tmmCubeMapReflection",
                     "tmmCubeMapNormal", "tmmCubeMapLight0", "tmmCubeMapCamera"}));
    // The set of pending changes must be this very set type; other tests build it from a braced
    // list and call Contains and Empty on it.
    static_assert(std::is_same_v<TGLTextureChanges, TSet<TGLTextureChange>>);
}

// Checks that properties are published in a fixed order. ImageClassName has to stay ahead of
// Image, because a reader must create an image of the right class before it can fill in that
// image's own properties.
TEST(TextureDeclarations, PublishedOrder)
{
    std::vector<std::string> names;
    for (const auto& prop : TGLTexture::StaticClass()->Published().Props)
        names.push_back(prop->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"ImageClassName", "Image", "ImageAlpha", "ImageBrightness", "ImageGamma",
                                               "MagFilter", "MinFilter", "TextureMode", "TextureWrap", "TextureFormat",
                                               "Compression", "FilteringQuality", "MappingMode", "MappingSCoordinates",
                                               "MappingTCoordinates", "EnvColor", "Disabled", "NormalMapScale"}));
    // The vector is used again; without this the 18 texture names would still stand before the
    // four of the extra texture.
    names.clear();
    for (const auto& prop : TGLTextureExItem::StaticClass()->Published().Props)
        names.push_back(prop->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Texture", "TextureIndex", "TextureOffset", "TextureScale"}));
}

} // namespace
} // namespace vx
