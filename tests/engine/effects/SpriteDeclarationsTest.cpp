// The members that scripts reach on the sprite, Perlin and mask managers exist with the forms scripts call: this
// source takes the address of each, so that it stops compiling when one goes missing or changes its form.
#include "engine/effects/GLEParticleMasksManager.h"
#include "engine/effects/GLParticleFX.h"
#include "engine/effects/GLPerlinPFX.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vx {
namespace {

// Returns the size of its argument pack, which lets the tests name members as &Class::Member in an
// ordinary expression. The checking is done by the compiler: a member that is missing,
// inaccessible or overloaded leaves nothing to deduce, and the build stops. Enumerator values and
// constructors are checked by static_assert, while ancestry is tested at run time through the
// class objects.
template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

TEST(SpriteDeclarations, SpriteAndPerlinManagers)
{
    // declval and decltype are never evaluated, so no handler runs; the expression just has to
    // compile with an int32_t lvalue as its third argument.
    static_assert(
        std::is_same_v<
            decltype(std::declval<TPFXPrepareTextureImageEvent>()(nullptr, nullptr, std::declval<int32_t&>())), void>);
    // Reordering the enumerators, or inserting one before the last, breaks this line.
    static_assert(sptOne == 0 && sptFour == 1 && scmFade == 0 && scmInner == 1 && scmOuter == 2 && scmNone == 3);
    // Ancestry is asked of the run-time class objects, so a wrong parent in a class registration
    // shows up here.
    for (TClass cls : {TGLBaseSpritePFXManager::StaticClass(), TGLCustomSpritePFXManager::StaticClass(),
                       TGLPointLightPFXManager::StaticClass(), TGLPerlinPFXManager::StaticClass()})
        EXPECT_TRUE(cls->InheritsFrom(TGLLifeColoredPFXManager::StaticClass())) << cls->Name();
    static_assert(std::is_constructible_v<TGLBaseSpritePFXManager, TComponent*> &&
                  std::is_constructible_v<TGLCustomSpritePFXManager, TComponent*> &&
                  std::is_constructible_v<TGLPointLightPFXManager, TComponent*> &&
                  std::is_constructible_v<TGLPerlinPFXManager, TComponent*>);
    EXPECT_EQ(CountMembers(&TGLBaseSpritePFXManager::ColorMode, &TGLBaseSpritePFXManager::SetColorMode), 2u);
}

TEST(SpriteDeclarations, ParticleMasks)
{
    using M = TGLEParticleMask;
    using Ms = TGLEParticleMasks;
    using Mm = TGLEParticleMasksManager;
    static_assert(pptXMask == 0 && pptYMask == 1 && pptZMask == 2);
    static_assert(std::is_constructible_v<M, TCollection*> && std::is_constructible_v<Ms, TComponent*> &&
                  std::is_constructible_v<Mm, TComponent*>);
    // The expected count only mirrors the list; adding a member means raising it too.
    EXPECT_EQ(
        CountMembers(&M::Assign, &M::GenerateMaskFromProjection, &M::Pitch, &M::Roll, &M::Turn, &M::UpdateExtents), 6u);
    EXPECT_EQ(CountMembers(&Ms::Add, &Ms::Items, &Ms::SetItems), 3u);
    EXPECT_EQ(CountMembers(&Mm::CreateParticlePositionFromMask, &Mm::ParticleMaskByName,
                           &Mm::TargetParticlePositionFromMask, &Mm::SetParticlePositionFromMask,
                           &Mm::SetParticlePositionFromMaskTarget),
              5u);
}

} // namespace
} // namespace vx
