// The world's input devices: the mouse, the keyboard and the joystick as scripts see them. The mouse and the
// keyboard read no hardware: the world hands them the viewer's and the window's events, and each passes an event on
// to its script handler only while Capture is on. Each device also carries the factors by which the world's camera
// and object navigation scale their moves and turns.
#pragma once

#include "engine/effects/Joystick.h"
#include "engine/scene/GLStage.h"
#include "forms/Controls.h"

#include <cstdint>

namespace vx {

VX_EVENT_TYPE(TMouseDevWheelEvent, void(TObject* Sender, TShiftState Shift, int32_t WheelDelta))
VX_EVENT_TYPE(TMouseDevSelectObject, void(TObject* Sender, TGLBaseSceneObject* aObject))

class TMouseDevice : public TComponent {
    VX_CLASS(TMouseDevice, TComponent)
public:
    explicit TMouseDevice(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // Each passes its arguments on, as received, to the handler of its kind while Capture is on.
    void MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void MouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
    void MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void MouseWheel(TObject* Sender, TShiftState Shift, int32_t WheelDelta);
    void MouseClick(TObject* Sender);
    void MouseDblClick(TObject* Sender);
    void MouseSelectObject(TObject* Sender, TGLBaseSceneObject* aObject);

    bool Capture = false;
    float MoveXFactor = 1.0f;
    float MoveYFactor = 1.0f;
    float MoveZFactor = 1.0f;
    float MoveWheelFactor = 1.0f;
    float AnglePitchFactor = 1.0f;
    float AngleRollFactor = 1.0f;
    float AngleTurnFactor = 1.0f;

    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TMouseDevWheelEvent OnMouseWheel;
    TNotifyEvent OnMouseClick;
    TNotifyEvent OnMouseDblClick;
    TMouseDevSelectObject OnMouseSelectObject;
};

class TKeyboardDevice : public TComponent {
    VX_CLASS(TKeyboardDevice, TComponent)
public:
    explicit TKeyboardDevice(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // The key goes to the handler by reference, so whatever the handler makes of it reaches the caller.
    void KeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void KeyPress(TObject* Sender, char& Key);
    void KeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift);

    bool Capture = false;
    float MoveXFactor = 1.0f;
    float MoveYFactor = 1.0f;
    float MoveZFactor = 1.0f;
    float AnglePitchFactor = 1.0f;
    float AngleRollFactor = 1.0f;
    float AngleTurnFactor = 1.0f;

    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
};

// The joystick as its base reads it, with the navigation factors beside.
class TJoyStickDevice : public TJoystick {
    VX_CLASS(TJoyStickDevice, TJoystick)
public:
    explicit TJoyStickDevice(TComponent* AOwner);
    static void Publish(TPublisher& p);

    float MoveXFactor = 1.0f;
    float MoveYFactor = 1.0f;
    float MoveZFactor = 1.0f;
    float AnglePitchFactor = 1.0f;
    float AngleRollFactor = 1.0f;
    float AngleTurnFactor = 1.0f;
};

} // namespace vx
