// The members that scripts reach on the text-to-speech engine exist with the forms scripts call: this source takes
// the address of each, so that it stops compiling when one goes missing or changes its form.
#include "kernel/SBaseTextToSpeechEngine.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vx {
namespace {

template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

TEST(SpeechEngineDeclarations, EngineMembersAndEventType)
{
    using E = TxTextToSpeechEngine;
    static_assert(std::is_constructible_v<E, TComponent*>);
    static_assert(std::is_same_v<decltype(&E::GetVoiceDescription), std::string (E::*)(int32_t) const> &&
                  std::is_same_v<decltype(&E::GetVoicesCount), int32_t (E::*)() const>);
    static_assert(std::is_same_v<decltype(&E::LoadFromFile), bool (E::*)(const std::string&)> &&
                  std::is_same_v<decltype(&E::SaveToFile), bool (E::*)(const std::string&)>);
    static_assert(std::is_same_v<decltype(&E::LoadFromStream), bool (E::*)(TStream&)> &&
                  std::is_same_v<decltype(&E::SaveToStream), bool (E::*)(TStream&)>);
    static_assert(std::is_same_v<decltype(&E::SetVoiceByDescription), bool (E::*)(const std::string&)>);
    static_assert(std::is_same_v<decltype(&E::GetVoices), void (E::*)(TStringList*) const>);
    static_assert(std::is_same_v<decltype(&E::SpeakText), void (E::*)(const std::string&)>);
    EXPECT_EQ(CountMembers(&E::Clear, &E::Speak, &E::Stop), 3u);
    static_assert(std::is_base_of_v<TEventOf<void(TObject*, int32_t)>, TTextToSpeechLevelEvent>);
    EXPECT_EQ(TypeInfoFor<TTextToSpeechLevelEvent>()->Kind, tkMethod);
}

} // namespace
} // namespace vx
