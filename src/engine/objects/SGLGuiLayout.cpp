/*
 * Hands one input event to a list of control roots, while allowing handlers to free controls in
 * the middle of the pass. The public event methods wrap their event in a lambda and leave the walk
 * to ForEachRoot, which gathers the roots, skips those no longer registered and applies a root's
 * changes after its event. ControlRemovals tells it when the gathered pointers need checking
 * again.
 */
#include "engine/objects/SGLGuiLayout.h"

#include "engine/objects/EngineObjectsUnitSections.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace vx {

void TXGLGuiLayout::ForEachRoot(bool keys, const std::function<void(TGLBaseControl*)>& event)
{
    std::vector<TGLBaseControl*> roots;
    std::unordered_set<TGLBaseControl*> live;
    // With keepOrder false only live is rebuilt: roots is being iterated then, and a push_back
    // could invalidate the loop's iterators.
    auto collect = [&](bool keepOrder) {
        live.clear();
        for (int i = 0; i < GuiComponentCount(); ++i)
            if (TGLBaseSceneObject* object = GuiComponentControl(i); Is<TGLBaseControl>(object)) {
                TGLBaseControl* root = FindRootControl(static_cast<TGLBaseControl*>(object));
                if (live.insert(root).second && keepOrder)
                    roots.push_back(root);
            }
    };
    collect(true);
    uint64_t removals = ControlRemovals();
    for (TGLBaseControl* root : roots) {
        // A handler freed controls: only the trees still registered are called.
        if (ControlRemovals() != removals) {
            collect(false);
            removals = ControlRemovals();
        }
        // The pointer may dangle by now, so it is looked up by address and not dereferenced before
        // this test.
        if (live.count(root) == 0)
            continue;
        if (keys) {
            // A root that is no TGLFocusControl makes the cast null and gets the keys regardless.
            if (auto* focus = dynamic_cast<TGLFocusControl*>(root); focus != nullptr && !focus->Focused())
                continue;
        }
        event(root);
        // The event's handlers may have freed this very tree.
        if (ControlRemovals() != removals) {
            collect(false);
            removals = ControlRemovals();
            if (live.count(root) == 0)
                continue;
        }
        root->DoChanges();
    }
}

void TXGLGuiLayout::MouseDown(TObject* Sender, TGLMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    ForEachRoot(false, [&](TGLBaseControl* c) { c->MouseDown(Sender, Button, Shift, X, Y); });
}

void TXGLGuiLayout::MouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)
{
    ForEachRoot(false, [&](TGLBaseControl* c) { c->MouseMove(Sender, Shift, X, Y); });
}

void TXGLGuiLayout::MouseUp(TObject* Sender, TGLMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    ForEachRoot(false, [&](TGLBaseControl* c) { c->MouseUp(Sender, Button, Shift, X, Y); });
}

void TXGLGuiLayout::KeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift)
{
    // Key is the caller's variable, captured by reference: if one root changes it, the next root
    // gets the changed value.
    ForEachRoot(true, [&](TGLBaseControl* c) { c->KeyDown(Sender, Key, Shift); });
}

void TXGLGuiLayout::KeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift)
{
    ForEachRoot(true, [&](TGLBaseControl* c) { c->KeyUp(Sender, Key, Shift); });
}

void TXGLGuiLayout::KeyPress(TObject* Sender, char& Key)
{
    ForEachRoot(true, [&](TGLBaseControl* c) { c->KeyPress(Sender, Key); });
}

// ---- Unit start-up ----

void SGLGuiLayoutInitialization()
{
    RegisterClass(TXGLGuiLayout::StaticClass());
}

void SGLGuiLayoutFinalization()
{
    UnRegisterClass(TXGLGuiLayout::StaticClass());
}

} // namespace vx
