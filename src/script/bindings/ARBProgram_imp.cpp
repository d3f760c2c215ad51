/*
 * Gives scripts the engine's LoadARBProgram as a single routine line, which RegisterARBProgram
 * collects when RunBindingUnit first starts the unit; FinishBindingUnit counts that start back.
 */
#include "script/bindings/ARBProgram_imp.h"

#include "engine/effects/ARBProgram.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterARBProgram(TBindingUnit& u)
{
    u.Routine<&LoadARBProgram>(
        "procedure LoadARBProgram(target : GLenum; programText : String; var handle : cardinal);");
}

void ARBProgram_impInitialization()
{
    RunBindingUnit("ARBProgram_imp", RegisterARBProgram);
}

void ARBProgram_impFinalization()
{
    FinishBindingUnit("ARBProgram_imp");
}

} // namespace vx
