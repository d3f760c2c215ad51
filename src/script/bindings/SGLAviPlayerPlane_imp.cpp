/*
 * Makes the video plane class available to scripts, with its creation, its loaded and playing
 * states, and Play and Stop. The members are bound directly, so a script call has no check in
 * between.
 */
#include "script/bindings/SGLAviPlayerPlane_imp.h"

#include "engine/objects/SGLAviPlayerPlane.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterSGLAviPlayerPlane(TBindingUnit& u)
{
    u.Alias("TVideoFile", "string");

    using C = TGLAviPlayerPlane;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create (AOwner : TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&C::IsLoaded>("Function IsLoaded:boolean;");
    c.Method<&C::IsPlaying>("Function IsPlaying:boolean;");
    // The declaration names TProgressTimes, which this unit does not register itself.
    c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); Override;");
    c.Method<&C::Play>("Procedure Play;");
    c.Method<&C::Stop>("Procedure Stop;");
}

void SGLAviPlayerPlane_impInitialization()
{
    RunBindingUnit("SGLAviPlayerPlane_imp", RegisterSGLAviPlayerPlane);
}

void SGLAviPlayerPlane_impFinalization()
{
    FinishBindingUnit("SGLAviPlayerPlane_imp");
}

} // namespace vx
