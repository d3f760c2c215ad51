// The members that scripts reach on particles, their managers, the renderer and the source effect exist with the
// forms scripts call: this source takes the address of each, so that it stops compiling when one goes missing or
// changes its form.
#include "engine/effects/GLFireFX.h"
#include "engine/effects/GLLinePFX.h"
#include "engine/effects/GLParticleFX.h"
#include "engine/effects/GLThorFX.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vx {
namespace {

// Compile-time and run-time checks work side by side here. Field types, base classes and
// constructibility are held by static_assert, while member addresses go through CountMembers,
// which ignores the values and returns how many it got. Its type pack cannot be deduced from an
// overloaded name, so each listed member must also keep a single overload. The totals only tie a
// list to the number beside it, so both change together. The line, fire and lightning tests also
// run code, for what an address cannot show: returned classes, default arguments and repeated
// look-ups.
template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

// Being a template matters: for a dependent T an ill-formed call makes the requires-expression
// false, where in plain code it would be a compile error. That lets a test assert that a setter is
// absent.
template <class T> constexpr bool HasSetID = requires(T t)
{
    t.SetID(1);
};

TEST(Declarations, ParticlesAndTheirLists)
{
    using P = TGLParticle;
    using L = TGLParticleList;
    static_assert(cPFXNbRegions == 128 && cPFXGranularity == 128);
    static_assert(std::is_default_constructible_v<P> && std::is_default_constructible_v<L>);
    // decltype of an unparenthesised member gives its declared type exactly, so even float in
    // place of double fails. It also needs a data member: turning one of these into an accessor
    // breaks the build.
    static_assert(std::is_same_v<decltype(P::Position), TAffineVector> &&
                  std::is_same_v<decltype(P::Velocity), TAffineVector> &&
                  std::is_same_v<decltype(P::CreationTime), double> && std::is_same_v<decltype(P::Tag), int32_t>);
    // Five single entries plus a getter and setter for each of six components: 5 + 6 * 2 = 17.
    EXPECT_EQ(CountMembers(&P::ReadFromFiler, &P::WriteToFiler, &P::Manager, &P::SetManager, &P::ID, &P::PosX,
                           &P::SetPosX, &P::PosY, &P::SetPosY, &P::PosZ, &P::SetPosZ, &P::VelX, &P::SetVelX, &P::VelY,
                           &P::SetVelY, &P::VelZ, &P::SetVelZ),
              17u);
    EXPECT_EQ(CountMembers(&L::AddItem, &L::IndexOfItem, &L::ItemCount, &L::Pack, &L::ReadFromFiler,
                           &L::RemoveAndFreeItem, &L::WriteToFiler, &L::Owner, &L::Items, &L::SetItems, &L::List),
              11u);
    // The read-only members have no setter: ID of a particle.
    static_assert(!HasSetID<P>);
}

TEST(Declarations, ManagersRendererAndSource)
{
    using M = TGLParticleFXManager;
    using R = TGLParticleFXRenderer;
    using S = TGLSourcePFXEffect;
    using C = TPFXLifeColor;
    using Cs = TPFXLifeColors;
    using Lc = TGLLifeColoredPFXManager;
    // Giving the manager's last pure virtual a body would make it constructible and fail this.
    static_assert(std::is_abstract_v<M> && std::is_base_of_v<TGLObjectPostEffect, TGLParticleFXEffect>);
    static_assert(std::is_same_v<decltype(M::AutoFreeWhenEmpty), bool>);
    EXPECT_EQ(CountMembers(&M::CreateParticle, &M::ParticleCount, &M::ParticlesClass, &M::CreateParticles,
                           &M::DoProgress, &M::NotifyChange, &M::Particles, &M::SetParticles),
              8u);
    EXPECT_EQ(CountMembers(&R::BuildList, &R::DoProgress, &R::LastSortTime, &R::LastParticleCount), 4u);
    // declval supplies an operand that is never evaluated, so no reference object is built.
    static_assert(std::is_same_v<decltype(std::declval<TParticleReference>().particle), TGLParticle*> &&
                  std::is_same_v<decltype(std::declval<TParticleReference>().distance), int32_t>);
    static_assert(std::is_same_v<decltype(std::declval<TPFXRegion>().count), int> &&
                  std::is_same_v<decltype(std::declval<TPFXRegion>().capacity), int>);
    EXPECT_EQ(S::FriendlyName(), "PFX Source");
    EXPECT_EQ(S::FriendlyDescription(), "Simple Particles FX Source");
    // The free function can sit among member pointers because each argument deduces its own type.
    EXPECT_EQ(CountMembers(&S::Burst, &S::DoProgress, &S::RingExplosion, &GetOrCreateSourcePFX), 4u);
    EXPECT_EQ(CountMembers(&TGLDynamicPFXManager::DoProgress, &C::Assign, &C::InvLifeTime, &C::InvIntervalRatio,
                           &Cs::Add, &Cs::FindItemID, &Cs::MaxLifeTime, &Cs::RotationsDefined, &Cs::ScalingDefined,
                           &Cs::PrepareIntervalRatios, &Cs::Items),
              11u);
    static_assert(std::is_same_v<decltype(Lc::ParticleSize), float>);
    EXPECT_EQ(CountMembers(&Lc::ColorInner, &Lc::SetColorInner, &Lc::ColorOuter, &Lc::SetColorOuter, &Lc::LifeColors,
                           &Lc::SetLifeColors, &TGLCustomPFXManager::ParticleCount, &TGLCustomPFXManager::DoProgress),
              8u);
    // This also fails if the class becomes abstract; no manager is created.
    static_assert(std::is_constructible_v<TGLPolygonPFXManager, TComponent*>);
}

TEST(Declarations, LineParticles)
{
    using P = TGLLineParticle;
    using M = TGLLinePFXManager;
    static_assert(std::is_same_v<decltype(P::Direction), TAffineVector> && std::is_same_v<decltype(P::Length), float>);
    EXPECT_EQ(CountMembers(&P::ReadFromFiler, &P::WriteToFiler, &M::CreateParticle, &M::ParticlesClass), 4u);
    TGLLinePFXManager manager(nullptr);
    // Calls the override, since its address alone would not show which class it returns.
    EXPECT_EQ(manager.ParticlesClass(), TGLLineParticle::StaticClass());
}

TEST(Declarations, FireAndLightning)
{
    using F = TGLFireFXManager;
    using T = TGLThorFXManager;
    // Fire particles hold TVector here, unlike the TAffineVector fields of TGLParticle.
    static_assert(std::is_same_v<decltype(TFireParticle::Position), TVector> &&
                  std::is_same_v<decltype(TFireParticle::Speed), TVector> &&
                  std::is_same_v<decltype(TFireParticle::Alpha), float> &&
                  std::is_same_v<decltype(TFireParticle::TimeToLive), float> &&
                  std::is_same_v<decltype(TFireParticle::LifeLength), float>);
    static_assert(std::is_same_v<decltype(TThorpoint::Position), TVector> &&
                  std::is_same_v<decltype(TThorpoint::Size), float>);
    EXPECT_EQ(CountMembers(&F::DoProgress, &F::FireInit, &F::IsotropicExplosion, &F::RingExplosion, &F::ParticleCount,
                           &T::DoProgress, &TGLBFireFX::Assign, &TGLBFireFX::Render, &TGLBThorFX::Assign,
                           &TGLBThorFX::Render),
              10u);
    // The explosions' particle count and the look-up's name may be left out.
    TGLFireFXManager fire(nullptr);
    // A function's address carries no default arguments, so only real calls with the count left
    // out can check them.
    fire.IsotropicExplosion(1, 2, 1);
    fire.RingExplosion(1, 2, 1, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(fire.ParticleCount(), 256);
    TComponent owner(nullptr);
    auto* object = new TGLBaseSceneObject(&owner);
    // The name is overloaded, so the pointer's exact type picks the version; CountMembers could
    // not take it.
    TGLBFireFX* (*byEffects)(TGLObjectEffects*) = &GetOrCreateFireFX;
    TGLBFireFX* (*byObject)(TGLBaseSceneObject*) = &GetOrCreateFireFX;
    // Argument order is unspecified: whichever call runs first, the other must return the same
    // effect instead of adding a second.
    EXPECT_EQ(byEffects(object->Effects()), byObject(object));
    EXPECT_EQ(GetOrCreateThorFX(object), GetOrCreateThorFX(object, ""));
    EXPECT_EQ(TGLBFireFX::FriendlyName(), "FireFX");
    EXPECT_EQ(TGLBFireFX::FriendlyDescription(), "Fire FX");
    EXPECT_EQ(TGLBThorFX::FriendlyName(), "ThorFX");
    EXPECT_EQ(TGLBThorFX::FriendlyDescription(), "Thor FX");
}

} // namespace
} // namespace vx
