/*
 * Registers the cadencer, its two enumerations and the cadenced component classes for scripts,
 * binding nearly everything straight to engine members. Notification is the exception and goes
 * through the NotificationOf template.
 */
#include "script/bindings/GLCadencer_imp.h"

#include "engine/scene/GLCadencer.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterGLCadencer(TBindingUnit& u)
{
    u.RttiType<TGLCadencerMode>();
    u.RttiType<TGLCadencerTimeReference>();

    {
        using C = TGLCadencer;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::GetCurrentTime>("function GetCurrentTime : Double;");
        c.Method<&C::IsBusy>("function IsBusy : Boolean;");
        c.Method<&C::Progress>("procedure Progress;");
        c.Method<&C::Reset>("procedure Reset;");
        c.Method<&C::Subscribe>("procedure Subscribe(aComponent : TGLCadenceAbleComponent);");
        c.Method<&C::UnSubscribe>("procedure UnSubscribe(aComponent : TGLCadenceAbleComponent);");
        // Both time properties are getter and setter pairs, so a script's assignment runs
        // SetOriginTime or SetCurrentTime.
        c.Property<&C::OriginTime, &C::SetOriginTime>("OriginTime", "Double");
        c.Property<&C::CurrentTime, &C::SetCurrentTime>("CurrentTime", "Double");
    }
    {
        using C = TGLCustomCadencedComponent;
        // There is no constructor line for this class here; it registers its destructor and
        // Notification.
        auto& c = u.Class<C>();
        c.Destructor("destructor Destroy; override;");
        c.Method<&NotificationOf<C>>(
            "procedure Notification(AComponent: TComponent; Operation: TOperation); override;");
    }
    // Registered without lines of its own, so that scripts can name the class.
    u.Class<TGLCadencedComponent>();
}

void GLCadencer_impInitialization()
{
    RunBindingUnit("GLCadencer_imp", RegisterGLCadencer);
}

void GLCadencer_impFinalization()
{
    FinishBindingUnit("GLCadencer_imp");
}

} // namespace vx
