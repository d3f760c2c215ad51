/*
 * Declares the thread and timer components to scripts, each with an owner-taking constructor and a
 * destructor, and hands the registrar to the binding registry at start-up.
 */
#include "script/bindings/SThreadsObjectsTimers_imp.h"

#include "kernel/SThreadsObjectsTimers.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterSThreadsObjectsTimers(TBindingUnit& u)
{
    // Registered without members, just ahead of the timer component; TVDEThreadclass below is
    // handled likewise.
    u.Class<TVDEThreadTimerclass>();
    auto& timer = u.Class<TVDEThreadTimer>();
    timer.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
    timer.Destructor("destructor Destroy; override;");
    u.Class<TVDEThreadclass>();
    // Execute runs the OnExecute handler on the calling thread, not on the component's worker.
    auto& thread = u.Class<TVDEThread>();
    thread.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
    thread.Destructor("destructor Destroy; override;");
    // Since the handler runs on the caller's thread, a script waits here until it returns.
    thread.Method<&TVDEThread::Execute>("Procedure Execute;");
}

void SThreadsObjectsTimers_impInitialization()
{
    RunBindingUnit("SThreadsObjectsTimers_imp", RegisterSThreadsObjectsTimers);
}

void SThreadsObjectsTimers_impFinalization()
{
    FinishBindingUnit("SThreadsObjectsTimers_imp");
}

} // namespace vx
