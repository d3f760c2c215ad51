// The members that scripts reach on the system fonts, the wide bitmap font, flat text and the HUD objects exist
// with the forms scripts call: this source takes the address of each (one overload at a time where a name has
// several), so that it stops compiling when one goes missing or changes its form.
#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/GLHUDObjects.h"
#include "engine/objects/GLWideBitmapFont.h"
#include "engine/objects/GLWindowsFont.h"
#include "engine/objects/SGLHUDStrings.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vx {
namespace {

template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

// The class declares its own render method, with the render context passed by reference.
template <class C>
constexpr bool OwnDoRender = std::is_same_v<decltype(&C::DoRender), void (C::*)(TRenderContextInfo&, bool, bool)>;

TEST(FontAndHUDDeclarations, Fonts)
{
    using W = TGLWindowsBitmapFont;
    using S = TGLStoredBitmapFont;
    using Wd = TGLWideBitmapFont;
    static_assert(std::is_constructible_v<W, TComponent*> && std::is_constructible_v<S, TComponent*> &&
                  std::is_constructible_v<Wd, TComponent*>);
    static_assert(std::is_base_of_v<W, S> && std::is_base_of_v<TGLCustomBitmapFont, Wd>);
    static_assert(std::is_same_v<decltype(&W::FontTextureWidth), int32_t (W::*)() const> &&
                  std::is_same_v<decltype(&W::FontTextureHeight), int32_t (W::*)() const>);
    static_assert(std::is_same_v<decltype(&S::LoadFromFile), void (S::*)(const std::string&)> &&
                  std::is_same_v<decltype(&S::SaveToFile), void (S::*)(const std::string&)>);
    EXPECT_EQ(CountMembers(&W::NotifyChange, &S::LoadWindowsFont, &S::NotifyChange), 3u);
    EXPECT_EQ(CountMembers(static_cast<char (Wd::*)(char16_t) const>(&Wd::Encode),
                           static_cast<std::string (Wd::*)(const std::u16string&) const>(&Wd::Encode),
                           &Wd::FontTextureHeight, &Wd::FontTextureWidth, &Wd::NotifyChange),
              5u);
}

TEST(FontAndHUDDeclarations, FlatTextAndHUDObjects)
{
    static_assert(std::is_same_v<TGLFlatTextOptions, TSet<TGLFlatTextOption>>);
    EXPECT_EQ(GetEnumName(TypeInfoFor<TGLFlatTextOption>(), ftoTwoSided), "ftoTwoSided");
    using F = TGLFlatText;
    static_assert(std::is_constructible_v<F, TComponent*>);
    static_assert(OwnDoRender<F> && std::is_same_v<decltype(&F::Assign), void (F::*)(TPersistent*)>);

    static_assert(std::is_constructible_v<TGLHUDSprite, TComponent*> &&
                  std::is_constructible_v<TGLHUDText, TComponent*> &&
                  std::is_constructible_v<TGLResolutionIndependantHUDText, TComponent*> &&
                  std::is_constructible_v<TGLHUDStrings, TComponent*>);
    static_assert(std::is_base_of_v<TGLHUDText, TGLAbsoluteHUDText> &&
                  std::is_base_of_v<TGLHUDText, TGLResolutionIndependantHUDText>);
    static_assert(OwnDoRender<TGLHUDSprite> && OwnDoRender<TGLHUDText> && OwnDoRender<TGLAbsoluteHUDText> &&
                  OwnDoRender<TGLResolutionIndependantHUDText> && OwnDoRender<TGLHUDStrings>);
}

} // namespace
} // namespace vx
