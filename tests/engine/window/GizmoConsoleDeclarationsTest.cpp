// The members and types that scripts reach on the gizmo and the console exist with the forms scripts call: this
// source takes the address of each (one overload at a time where a name has several), so that it stops compiling
// when one goes missing or changes its form.
#include "engine/window/GLConsole.h"
#include "engine/window/GLGizmo.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vx {
namespace {

// The argument is ignored and the result is always true: the check is whether the member's address
// can be taken at all. A missing or inaccessible member is a compile error, and so is an
// overloaded name, because T cannot be deduced from several functions.
template <class T> constexpr bool Has(T)
{
    return true;
}

TEST(GizmoDeclarations, TypesAndClasses)
{
    // Type info is looked up while the test runs, so these are expectations and not static
    // assertions. One enumerator stands for each enumeration.
    EXPECT_EQ(GetEnumName(TypeInfoFor<TGLGizmoElement>(), geBoundingBox), "geBoundingBox");
    EXPECT_EQ(GetEnumName(TypeInfoFor<TGLGizmoVisibleInfoLabel>(), vliCoords), "vliCoords");
    EXPECT_EQ(GetEnumName(TypeInfoFor<TGLGizmoAxis>(), gaYZ), "gaYZ");
    EXPECT_EQ(GetEnumName(TypeInfoFor<TGLGizmoOperation>(), gpRotateGizmo), "gpRotateGizmo");
    EXPECT_EQ(GetEnumName(TypeInfoFor<TGLGizmoPickMode>(), pmRayCast), "pmRayCast");
    // Only the kind is compared here: a set type must stay a set and an event a method type,
    // whatever their elements or parameters are.
    EXPECT_EQ(TypeInfoFor<TGLGizmoElements>()->Kind, tkSet);
    EXPECT_EQ(TypeInfoFor<TGLGizmoVisibleInfoLabels>()->Kind, tkSet);
    EXPECT_EQ(TypeInfoFor<TGLGizmoAcceptEvent>()->Kind, tkMethod);
    EXPECT_EQ(TypeInfoFor<TGLGizmoUpdateEvent>()->Kind, tkMethod);

    using U = TGLGizmoUndoItem;
    using C = TGLGizmoUndoCollection;
    using G = TGLGizmo;
    static_assert(std::is_constructible_v<U, TCollection*> && std::is_constructible_v<G, TComponent*>);
    // Comparing the whole pointer type pins the return type, the parameters and constness, where
    // Has pins only the name.
    static_assert(std::is_same_v<decltype(&U::AssignFromObject), void (U::*)(const TGLCustomSceneObject*)>);
    static_assert(std::is_same_v<decltype(&U::Notification), void (U::*)(TComponent*, TOperation)>);
    static_assert(Has(&U::DoUndo) && Has(&U::OldMatrix) && Has(&U::SetOldMatrix));
    // Add must return the collection's own item type, so that a caller can use the new item
    // without a cast.
    static_assert(std::is_same_v<decltype(&C::Add), U* (C::*)()>);
    static_assert(Has(&C::Notification) && Has(&C::RemoveByObject) && Has(&C::Items) && Has(&C::SetItems));
    static_assert(std::is_base_of_v<TPersistent, TGLGizmoRayCastHitData>);
    static_assert(std::is_base_of_v<TGLCube, TGLGizmoPickCube> && std::is_base_of_v<TGLTorus, TGLGizmoPickTorus>);
    static_assert(std::is_same_v<decltype(&G::GetPickedObjectPoint), TVector (G::*)(const TGLBaseSceneObject*) const>);
    static_assert(Has(&G::Loaded) && Has(&G::LooseSelection) && Has(&G::Notification) && Has(&G::SetVisible) &&
                  Has(&G::UndoAdd) && Has(&G::ViewerMouseDown) && Has(&G::ViewerMouseMove) && Has(&G::ViewerMouseUp) &&
                  Has(&G::RootGizmo) && Has(&G::SetRootGizmo));
    // UpdateGizmo has two overloads. The cast picks one by its signature, without which Has could
    // not deduce its T.
    static_assert(Has(static_cast<void (G::*)(const TVector&)>(&G::UpdateGizmo)) &&
                  Has(static_cast<void (G::*)()>(&G::UpdateGizmo)));
}

TEST(ConsoleDeclarations, TypesAndClasses)
{
    // The limit is a compile-time constant, so a changed value stops the build before any test
    // runs.
    static_assert(CONSOLE_MAX_COMMANDS == 120);
    EXPECT_EQ(GetEnumName(TypeInfoFor<TGLConsoleOption>(), coRemoveQuotes), "coRemoveQuotes");
    EXPECT_EQ(TypeInfoFor<TGLConsoleOptions>()->Kind, tkSet);
    EXPECT_EQ(TypeInfoFor<TGLlConsoleEvent>()->Kind, tkMethod);
    static_assert(std::is_base_of_v<Exception, EGLConsoleException>);

    using S = TGLConsoleStringList;
    using K = TGLConsoleCommand;
    using L = TGLConsoleCommandList;
    using N = TGLConsoleControls;
    using C = TGLCustomConsole;
    // Constructibility is asked with the exact owner pointer each class takes; the last condition
    // ties TGLConsole to the custom class whose members are checked below.
    static_assert(std::is_constructible_v<S, C*> && std::is_constructible_v<K, TCollection*> &&
                  std::is_constructible_v<L, C*> && std::is_constructible_v<N, TPersistent*> &&
                  std::is_constructible_v<C, TComponent*> && std::is_base_of_v<C, TGLConsole>);
    static_assert(Has(&S::CommandExists) && Has(&K::Assign) && Has(&K::ShowHelp) && Has(&K::ShowShortHelp));
    static_assert(std::is_same_v<decltype(&L::Add), K* (L::*)()>);
    static_assert(Has(&L::CommandExists) && Has(&L::GetCommandIndex) && Has(&L::LastConsoleCommand));
    static_assert(std::is_same_v<decltype(&L::SortCommands), void (L::*)(bool)>);
    // A default argument is not part of a function's type, so the comparison above cannot see it.
    // This line makes the call without an argument to prove that it is there.
    static_assert(requires(L & l) { l.SortCommands(); });
    // Items is a const accessor by index that returns a pointer, so the list can be read through a
    // const reference.
    static_assert(std::is_same_v<decltype(&L::Items), K* (L::*)(int) const>);
    static_assert(Has(&N::Assign));
    static_assert(Has(&C::AddLine) && Has(&C::ClearTypedCommands) && Has(&C::ExecuteCommand) &&
                  Has(&C::ExecuteCommands) && Has(&C::NavigateDown) && Has(&C::NavigatePageDown) &&
                  Has(&C::NavigatePageUp) && Has(&C::NavigateUp) && Has(&C::ProcessKeyDown) &&
                  Has(&C::ProcessKeyPress) && Has(&C::RefreshHudSize));
    // Properties: read/write unless said.
    static_assert(Has(&C::FontColor) && Has(&C::SetFontColor) && Has(&C::HUDSpriteColor) &&
                  Has(&C::SetHUDSpriteColor) && Has(&C::InputLine) && Has(&C::SetInputLine) && Has(&C::Size) &&
                  Has(&C::SetSize) && Has(&C::SceneViewer) && Has(&C::SetSceneViewer) && Has(&C::Font) &&
                  Has(&C::SetFont) && Has(&C::Options) && Has(&C::SetOptions) && Has(&C::Hint) && Has(&C::SetHint));
    // For these only the getter is asked for, with no setter beside it as in the group above.
    static_assert(Has(&C::TypedCommands) && Has(&C::Commands) && Has(&C::AdditionalCommands) && Has(&C::Controls) &&
                  Has(&C::ColsoleLog) && Has(&C::HudSprite) && Has(&C::HudText)); // read-only
    // The event is a data member and not a getter and setter pair, so decltype names it without
    // the ampersand and yields the event type itself.
    static_assert(std::is_same_v<decltype(C::OnCommandIssued), TGLlConsoleEvent>);
}

} // namespace
} // namespace vx
