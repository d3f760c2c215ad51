// The members that scripts reach on the world's sound engine exist with the forms scripts call: this source takes
// the address of each, so that it stops compiling when one goes missing or changes its form.
#include "kernel/SXSoundEngine.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vx {
namespace {

template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

template <class T> constexpr bool HasSetMasterMixer = requires(T t)
{
    t.SetMasterMixer(nullptr);
};
template <class T> constexpr bool HasSetIsThread = requires(T t)
{
    t.SetIsThread(true);
};

TEST(SoundEngineDeclarations, EngineMembersAndEventTypes)
{
    using E = TXSoundEngine;
    static_assert(std::is_constructible_v<E, TComponent*, bool>);
    static_assert(std::is_same_v<decltype(&E::CPUUsagePercent), float (E::*)()> &&
                  std::is_same_v<decltype(&E::EAXSupported), bool (E::*)()>);
    static_assert(std::is_same_v<decltype(&E::PlaySoundFromFile), bool (E::*)(const std::string&)>);
    static_assert(
        std::is_same_v<decltype(&E::PlaySoundFromSoundLibrary), bool (E::*)(TGLSoundLibrary*, const std::string&)>);
    static_assert(std::is_same_v<decltype(&E::MasterMixer), TXSWaveMixer* (E::*)() const> &&
                  std::is_same_v<decltype(&E::IsThread), bool (E::*)() const>);
    EXPECT_EQ(CountMembers(&E::FindBufferByName, &E::FindSourceBySoundName, &E::Clear, &E::Stop, &E::UpdateSources),
              5u);
    // Both properties are read-only.
    static_assert(!HasSetMasterMixer<E> && !HasSetIsThread<E>);

    static_assert(std::is_base_of_v<TEventOf<void(TObject*, int32_t)>, TXSoundEngineStatusEvent>);
    static_assert(std::is_base_of_v<TEventOf<void(TObject*, const std::string&, bool&)>, TSoundBufferLostEvent>);
    static_assert(std::is_base_of_v<TEventOf<void(TObject*, const std::string&)>, TSoundBufferEndEvent>);
    EXPECT_EQ(TypeInfoFor<TXSoundEngineStatusEvent>()->Kind, tkMethod);
    EXPECT_EQ(TypeInfoFor<TSoundBufferLostEvent>()->Kind, tkMethod);
    EXPECT_EQ(TypeInfoFor<TSoundBufferEndEvent>()->Kind, tkMethod);
}

} // namespace
} // namespace vx
