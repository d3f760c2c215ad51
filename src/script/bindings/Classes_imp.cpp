/*
 * Makes TValueType known to scripts: the start-up function hands RegisterClasses to
 * RunBindingUnit, and the finalisation passes the same name.
 */
#include "script/bindings/Classes_imp.h"

#include "rtl/ClassesFiler.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterClasses(TBindingUnit& u)
{
    u.RttiType<TValueType>();
}

void Classes_impInitialization()
{
    RunBindingUnit("Classes_imp", RegisterClasses);
}

void Classes_impFinalization()
{
    FinishBindingUnit("Classes_imp");
}

} // namespace vx
