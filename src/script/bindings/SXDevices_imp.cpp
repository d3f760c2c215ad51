/*
 * Describes the mouse, keyboard and joystick device classes to the script side, so that scripts
 * can create them and call their handlers. The start-up section hands RegisterSXDevices to
 * RunBindingUnit under the unit's name, and the finalisation reports the same name to
 * FinishBindingUnit. Each registration line pairs a C++ member with its script declaration as
 * text, so a change to a member's signature has to be made in both.
 */
#include "script/bindings/SXDevices_imp.h"

#include "kernel/SXDevices.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterSXDevices(TBindingUnit& u)
{
    // The mouse members name the platform's mouse button, which no earlier unit registers.
    u.RttiType<TMouseButton>();
    u.RttiType<TMouseDevWheelEvent>();
    u.RttiType<TMouseDevSelectObject>();

    u.Class<TJoyStickDevice>().Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
    {
        using C = TMouseDevice;
        // Bound by reference, so the lines below add to the entry that Class returned and not to a
        // copy.
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Method<&C::MouseClick>("procedure MouseClick(Sender: TObject);");
        c.Method<&C::MouseDblClick>("procedure MouseDblClick(Sender: TObject);");
        c.Method<&C::MouseDown>(
            "procedure MouseDown(Sender: TObject;Button: TMouseButton; Shift: TShiftState; X, Y: Integer);");
        c.Method<&C::MouseMove>("procedure MouseMove(Sender: TObject; Shift: TShiftState; X, Y: Integer);");
        c.Method<&C::MouseSelectObject>("Procedure MouseSelectObject(Sender: TObject; aObject: TGLBaseSceneObject);");
        c.Method<&C::MouseUp>(
            "procedure MouseUp(Sender: TObject; Button: TMouseButton; Shift: TShiftState; X, Y: Integer);");
        c.Method<&C::MouseWheel>("procedure MouseWheel(Sender: TObject; Shift: TShiftState; WheelDelta: Integer);");
    }
    {
        using C = TKeyboardDevice;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        // Key is a var parameter here and in the two lines below, so a handler can change the
        // caller's key.
        c.Method<&C::KeyDown>("procedure KeyDown(Sender: TObject; var Key: Word; Shift: TShiftState);");
        c.Method<&C::KeyPress>("procedure KeyPress(Sender: TObject; var Key: Char);");
        c.Method<&C::KeyUp>("procedure KeyUp(Sender: TObject; var Key: Word;Shift: TShiftState);");
    }
}

void SXDevices_impInitialization()
{
    RunBindingUnit("SXDevices_imp", RegisterSXDevices);
}

void SXDevices_impFinalization()
{
    FinishBindingUnit("SXDevices_imp");
}

} // namespace vx
