#include "script/bindings/GLStrings_imp.h"

#include "engine/base/GLStrings.h"
#include "script/bindings/BindingRegistry.h"

#include <string>

namespace vx {

void RegisterGLStrings(TBindingUnit& u)
{
    // The texts as the engine holds them when the unit registers.
    for (const TGLStringEntry& entry : GLStringEntries())
        u.Constant(entry.Name, Variant(std::string(entry.Text)));
}

void GLStrings_impInitialization()
{
    RunBindingUnit("GLStrings_imp", RegisterGLStrings);
}

void GLStrings_impFinalization()
{
    FinishBindingUnit("GLStrings_imp");
}

} // namespace vx
