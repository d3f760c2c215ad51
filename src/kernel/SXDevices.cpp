/*
 * Relays mouse and keyboard input to published event handlers and publishes the settings of the
 * mouse, keyboard and joystick components. Each mouse or keyboard call checks Capture, then hands
 * its arguments unchanged to the matching handler, or drops the input when Capture is off. The
 * movement and angle factors are only published here; the relays do not apply them. Start-up
 * registers the three classes and shut-down removes them in reverse order.
 */
#include "kernel/SXDevices.h"

#include "kernel/KernelUnitSections.h"

namespace vx {

// ---- TMouseDevice ----

TMouseDevice::TMouseDevice(TComponent* AOwner) : TComponent(AOwner) {}

void TMouseDevice::Publish(TPublisher& p)
{
    using C = TMouseDevice;
    // By the Delphi streaming rule a value equal to its declared default is not saved, so the
    // field itself must also start as false for a reloaded component to match. The property names
    // are part of saved data: renaming one breaks components stored with the old name.
    p.Property("Capture", &C::Capture).Default(0);
    p.Property("MoveXFactor", &C::MoveXFactor);
    p.Property("MoveYFactor", &C::MoveYFactor);
    p.Property("MoveZFactor", &C::MoveZFactor);
    p.Property("MoveWheelFactor", &C::MoveWheelFactor);
    p.Property("AnglePitchFactor", &C::AnglePitchFactor);
    p.Property("AngleRollFactor", &C::AngleRollFactor);
    p.Property("AngleTurnFactor", &C::AngleTurnFactor);
    p.Property("OnMouseDown", &C::OnMouseDown);
    p.Property("OnMouseUp", &C::OnMouseUp);
    p.Property("OnMouseMove", &C::OnMouseMove);
    p.Property("OnMouseWheel", &C::OnMouseWheel);
    p.Property("OnMouseClick", &C::OnMouseClick);
    p.Property("OnMouseDblClick", &C::OnMouseDblClick);
    p.Property("OnMouseSelectObject", &C::OnMouseSelectObject);
}

void TMouseDevice::MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    // Capture is read afresh on every call and nothing is queued. If it is turned off between a
    // press and its release, the handler sees OnMouseDown without the matching OnMouseUp.
    if (Capture)
        OnMouseDown(Sender, Button, Shift, X, Y);
}

void TMouseDevice::MouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)
{
    if (Capture)
        OnMouseMove(Sender, Shift, X, Y);
}

void TMouseDevice::MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    if (Capture)
        OnMouseUp(Sender, Button, Shift, X, Y);
}

void TMouseDevice::MouseWheel(TObject* Sender, TShiftState Shift, int32_t WheelDelta)
{
    // WheelDelta is passed on raw; a handler that wants MoveWheelFactor has to multiply by it
    // itself.
    if (Capture)
        OnMouseWheel(Sender, Shift, WheelDelta);
}

void TMouseDevice::MouseClick(TObject* Sender)
{
    if (Capture)
        OnMouseClick(Sender);
}

void TMouseDevice::MouseDblClick(TObject* Sender)
{
    if (Capture)
        OnMouseDblClick(Sender);
}

void TMouseDevice::MouseSelectObject(TObject* Sender, TGLBaseSceneObject* aObject)
{
    if (Capture)
        OnMouseSelectObject(Sender, aObject);
}

// ---- TKeyboardDevice ----

TKeyboardDevice::TKeyboardDevice(TComponent* AOwner) : TComponent(AOwner) {}

void TKeyboardDevice::Publish(TPublisher& p)
{
    using C = TKeyboardDevice;
    p.Property("Capture", &C::Capture).Default(0);
    p.Property("MoveXFactor", &C::MoveXFactor);
    p.Property("MoveYFactor", &C::MoveYFactor);
    p.Property("MoveZFactor", &C::MoveZFactor);
    p.Property("AnglePitchFactor", &C::AnglePitchFactor);
    p.Property("AngleRollFactor", &C::AngleRollFactor);
    p.Property("AngleTurnFactor", &C::AngleTurnFactor);
    p.Property("OnKeyDown", &C::OnKeyDown);
    p.Property("OnKeyUp", &C::OnKeyUp);
    p.Property("OnKeyPress", &C::OnKeyPress);
}

void TKeyboardDevice::KeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift)
{
    // Key is a reference all the way through, so a handler's change to it reaches the caller. With
    // Capture off, Key comes back untouched.
    if (Capture)
        OnKeyDown(Sender, Key, Shift);
}

void TKeyboardDevice::KeyPress(TObject* Sender, char& Key)
{
    if (Capture)
        OnKeyPress(Sender, Key);
}

void TKeyboardDevice::KeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift)
{
    // A key held while Capture goes off gives no OnKeyUp, so a handler that tracks held keys must
    // reset them itself.
    if (Capture)
        OnKeyUp(Sender, Key, Shift);
}

// ---- TJoyStickDevice ----

TJoyStickDevice::TJoyStickDevice(TComponent* AOwner) : TJoystick(AOwner) {}

void TJoyStickDevice::Publish(TPublisher& p)
{
    using C = TJoyStickDevice;
    // Unlike the other two devices, no Capture property is published here.
    p.Property("MoveXFactor", &C::MoveXFactor);
    p.Property("MoveYFactor", &C::MoveYFactor);
    p.Property("MoveZFactor", &C::MoveZFactor);
    p.Property("AnglePitchFactor", &C::AnglePitchFactor);
    p.Property("AngleRollFactor", &C::AngleRollFactor);
    p.Property("AngleTurnFactor", &C::AngleTurnFactor);
}

// ---- Unit start-up ----

void SXDevicesInitialization()
{
    RegisterClasses({TJoyStickDevice::StaticClass(), TMouseDevice::StaticClass(), TKeyboardDevice::StaticClass()});
}

void SXDevicesFinalization()
{
    UnRegisterClass(TKeyboardDevice::StaticClass());
    UnRegisterClass(TMouseDevice::StaticClass());
    UnRegisterClass(TJoyStickDevice::StaticClass());
}

} // namespace vx
