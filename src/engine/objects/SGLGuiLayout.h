// The GUI layout every world has: a layout that also takes the world's mouse and key input and hands it to the
// in-scene window controls registered with it.
#pragma once

#include "engine/objects/GLGui.h"
#include "engine/objects/GLWindows.h"

#include <cstdint>
#include <functional>

namespace vx {

class TXGLGuiLayout : public TGLGuiLayout {
    VX_CLASS(TXGLGuiLayout, TGLGuiLayout)
public:
    explicit TXGLGuiLayout(TComponent* AOwner) : TGLGuiLayout(AOwner) {}

    // Each event goes once to the root of every control tree that has a registered control, in the order of the
    // first registration, and the root then applies its changes. Keys reach a root that is itself a focus control
    // only while it is focused.
    void MouseDown(TObject* Sender, TGLMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void MouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
    void MouseUp(TObject* Sender, TGLMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void KeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void KeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void KeyPress(TObject* Sender, char& Key);

private:
    void ForEachRoot(bool keys, const std::function<void(TGLBaseControl*)>& event);
};

} // namespace vx
