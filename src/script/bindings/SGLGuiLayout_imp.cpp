#include "script/bindings/SGLGuiLayout_imp.h"

#include "engine/objects/SGLGuiLayout.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterSGLGuiLayout(TBindingUnit& u)
{
    // The declarations below name the shift state and the in-scene mouse button. Earlier units register both
    // already (GLSimpleNavigation_imp the shift state, GLWindows_imp the mouse button); this unit registers them
    // again at its own place.
    u.RttiType<TShiftState>();
    u.RttiType<TGLMouseButton>();

    using C = TXGLGuiLayout;
    auto& c = u.Class<C>();
    c.Method<&C::KeyDown>("procedure KeyDown(Sender: TObject; var Key: Word; Shift: TShiftState);");
    c.Method<&C::KeyPress>("procedure KeyPress(Sender: TObject; var Key: Char);");
    c.Method<&C::KeyUp>("procedure KeyUp(Sender: TObject; var Key: Word;Shift: TShiftState);");
    c.Method<&C::MouseDown>(
        "procedure MouseDown(Sender: TObject;Button: TGLMouseButton; Shift: TShiftState; X, Y: Integer);");
    c.Method<&C::MouseMove>("procedure MouseMove(Sender: TObject; Shift: TShiftState; X, Y: Integer);");
    c.Method<&C::MouseUp>(
        "procedure MouseUp(Sender: TObject; Button: TGLMouseButton; Shift: TShiftState; X, Y: Integer);");
}

void SGLGuiLayout_impInitialization()
{
    RunBindingUnit("SGLGuiLayout_imp", RegisterSGLGuiLayout);
}

void SGLGuiLayout_impFinalization()
{
    FinishBindingUnit("SGLGuiLayout_imp");
}

} // namespace vx
