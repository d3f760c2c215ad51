/*
 * Makes the texture-combiner shader usable from scripts: GLTexCombineShader_impInitialization runs
 * the registration, in which each entry pairs a Pascal declaration with the engine member that
 * serves it.
 */
#include "script/bindings/GLTexCombineShader_imp.h"

#include "engine/effects/GLTexCombineShader.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterGLTexCombineShader(TBindingUnit& u)
{
    using C = TGLTexCombineShader;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    // Notification is bound through the shared NotificationOf template, whereas NotifyChange below
    // is bound straight to the engine's member.
    c.Method<&NotificationOf<C>>("procedure Notification(AComponent : TComponent; Operation : TOperation); override;");
    c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject); override;");
}

void GLTexCombineShader_impInitialization()
{
    RunBindingUnit("GLTexCombineShader_imp", RegisterGLTexCombineShader);
}

void GLTexCombineShader_impFinalization()
{
    FinishBindingUnit("GLTexCombineShader_imp");
}

} // namespace vx
