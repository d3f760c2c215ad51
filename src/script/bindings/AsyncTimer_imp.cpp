/*
 * Gives scripts the class TAsyncTimer, with its constructor and destructor, and its default
 * interval as a constant. RunBindingUnit calls RegisterAsyncTimer on the first start and merely
 * counts further ones.
 */
#include "script/bindings/AsyncTimer_imp.h"

#include "engine/scene/AsyncTimer.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterAsyncTimer(TBindingUnit& u)
{
    u.IntConstant("cDEFAULT_TIMER_INTERVAL", cDEFAULT_TIMER_INTERVAL);

    auto& c = u.Class<TAsyncTimer>();
    c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
    c.Destructor("destructor Destroy; override;");
}

void AsyncTimer_impInitialization()
{
    RunBindingUnit("AsyncTimer_imp", RegisterAsyncTimer);
}

void AsyncTimer_impFinalization()
{
    FinishBindingUnit("AsyncTimer_imp");
}

} // namespace vx
