// The members and types that scripts reach on the simple navigation and its key combinations exist with the forms
// scripts call: this source takes the address of each (one overload at a time where a name has several), so that
// it stops compiling when one goes missing or changes its form.
#include "engine/window/GLSimpleNavigation.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vx {
namespace {

TEST(SimpleNavigationDeclarations, TypesAndClasses)
{
    EXPECT_EQ(GetEnumName(TypeInfoFor<TGLSimpleNavigationOption>(), snoInvertMoveAroundX), "snoInvertMoveAroundX");
    static_assert(std::is_same_v<TGLSimpleNavigationOptions, TSet<TGLSimpleNavigationOption>>);
    EXPECT_EQ(GetEnumName(TypeInfoFor<TGLSimpleNavigationAction>(), snaCustom), "snaCustom");
    static_assert(std::is_base_of_v<TEventOf<void(TGLSimpleNavigationKeyCombination*, TShiftState, int32_t, int32_t)>,
                                    TSimpleNavigationCustomActionEvent>);
    EXPECT_EQ(TypeInfoFor<TSimpleNavigationCustomActionEvent>()->Kind, tkMethod);

    using K = TGLSimpleNavigationKeyCombination;
    using Ks = TGLSimpleNavigationKeyCombinations;
    using N = TGLSimpleNavigation;
    static_assert(std::is_constructible_v<K, TCollection*> && std::is_constructible_v<N, TComponent*>);
    static_assert(std::is_same_v<decltype(&K::Assign), void (K::*)(TPersistent*)> &&
                  std::is_same_v<decltype(&N::Assign), void (N::*)(TPersistent*)>);
    static_assert(std::is_same_v<decltype(static_cast<K* (Ks::*)()>(&Ks::Add)), K* (Ks::*)()>);
    static_assert(
        std::is_same_v<decltype(static_cast<K* (Ks::*)(TShiftState, TGLSimpleNavigationAction, bool)>(&Ks::Add)),
                       K* (Ks::*)(TShiftState, TGLSimpleNavigationAction, bool)>);
    static_assert(std::is_same_v<decltype(&Ks::Items), K* (Ks::*)(int) const>);
    // The exit flag defaults to True.
    static_assert(requires(Ks & ks) { ks.Add(TShiftState{}, snaZoom); });
}

} // namespace
} // namespace vx
