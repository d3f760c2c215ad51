#include "script/bindings/SFilesLibrary_imp.h"

#include "kernel/SFilesLibrary.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterSFilesLibrary(TBindingUnit& u)
{
    // Each library offers what its ancestor registered; the classes themselves add nothing.
    u.Class<TFreeFormsLibrary>();
    u.Class<TActorsLibrary>();
    u.Class<TFilesLibrary>();
}

void SFilesLibrary_impInitialization()
{
    RunBindingUnit("SFilesLibrary_imp", RegisterSFilesLibrary);
}

void SFilesLibrary_impFinalization()
{
    FinishBindingUnit("SFilesLibrary_imp");
}

} // namespace vx
