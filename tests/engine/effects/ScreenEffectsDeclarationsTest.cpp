// The members that scripts reach on the post effects, the post blur, the blurs and the projected textures exist
// with the forms scripts call: this source takes the address of each, so that it stops compiling when one goes
// missing or changes its form.
#include "engine/effects/GLBlur.h"
#include "engine/effects/GLPostEffects.h"
#include "engine/effects/GLProjectedTextures.h"
#include "engine/effects/GLSLPostBlurShader.h"
#include "engine/effects/GLSLProjectedTextures.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vx {
namespace {

template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

template <class T> constexpr bool HasSetItems = requires(T t)
{
    t.SetItems(0, nullptr);
};

TEST(ScreenEffectsDeclarations, PostEffectsAndTheirHolder)
{
    static_assert(std::is_same_v<TGLPostEffectBuffer::value_type, TGLPostEffectColor>);
    static_assert(std::is_same_v<decltype(TGLPostEffectColor::R), GLubyte> &&
                  std::is_same_v<decltype(TGLPostEffectColor::A), GLubyte>);
    static_assert(std::is_base_of_v<Exception, EGLPostShaderHolderException>);
    EXPECT_EQ(TypeInfoFor<TGLPostEffectBuffer>()->Kind, tkDynArray);
    EXPECT_EQ(TypeInfoFor<TGLPostEffectBuffer>()->Name, "TGLPostEffectBuffer");
    EXPECT_EQ(CountMembers(&TGLPostShaderCollectionItem::Assign, &TGLPostShaderCollection::Add,
                           &TGLPostShaderCollection::Remove, &TGLPostShaderCollection::Items,
                           &TGLPostShaderHolder::Assign, &TGLPostShaderHolder::DoRender, &TGLPostEffect::Assign,
                           &TGLPostEffect::DoRender),
              8u);
    // Items is read/write on the holder's collection, read-only on the emitters' collections.
    static_assert(HasSetItems<TGLPostShaderCollection>);
    static_assert(!HasSetItems<TGLTextureEmitters> && !HasSetItems<TGLSLTextureEmitters>);
    static_assert(std::is_base_of_v<IGLPostShader, TGLCustomGLSLPostBlurShader>);
    EXPECT_EQ(CountMembers(&TGLCustomGLSLPostBlurShader::Threshold, &TGLCustomGLSLPostBlurShader::SetThreshold), 2u);
}

TEST(ScreenEffectsDeclarations, BlursAndProjectedTextures)
{
    static_assert(sizeof(TRGBPixel) == 3 && std::is_same_v<TRGBPixelBuffer::value_type, TRGBPixel>);
    static_assert(std::is_base_of_v<Exception, EGLMotionBlurException>);
    EXPECT_EQ(CountMembers(&TGLBlur::DoProgress, &TGLBlur::DoRender, &TGLBlur::Notification,
                           &TGLMotionBlur::SupportsRequiredExtensions, &TGLMotionBlur::Assign,
                           &TGLMotionBlur::DoRender),
              6u);
    EXPECT_EQ(CountMembers(&TGLTextureEmitterItem::Assign, &TGLTextureEmitters::AddEmitter, &TGLTextureEmitters::Items,
                           &TGLProjectedTextures::DoRender, &TGLSLTextureEmitter::DoRender,
                           &TGLSLTextureEmitterItem::Assign, &TGLSLTextureEmitters::AddEmitter,
                           &TGLSLTextureEmitters::Items, &TGLSLProjectedTextures::DoRender,
                           &TGLSLProjectedTextures::StructureChanged),
              10u);
    static_assert(std::is_same_v<decltype(TGLTextureEmitters{nullptr}.Items(0)), TGLTextureEmitterItem*>);
    static_assert(std::is_same_v<decltype(TGLSLTextureEmitters{nullptr}.Items(0)), TGLSLTextureEmitterItem*>);
}

} // namespace
} // namespace vx
