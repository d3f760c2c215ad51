#include "script/bindings/GLManager_imp.h"

#include "engine/scene/GLManager.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

// The engine's managers leave the list in their destructors; a component a script registers may be any component,
// so it leaves the list when it is freed, through this watcher's free notification.
class TScriptManagerWatch : public TComponent {
public:
    TScriptManagerWatch() : TComponent(nullptr) {}

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override
    {
        TComponent::Notification(AComponent, Operation);
        if (Operation == opRemove)
            DeRegisterManager(AComponent);
    }
};

// Lives as long as the process: the components it watches keep a pointer to it.
TScriptManagerWatch& ManagerWatch()
{
    static TScriptManagerWatch* watch = new TScriptManagerWatch();
    return *watch;
}

void RegisterManagerOf(TComponent* aManager)
{
    RegisterManager(&Referenced(aManager));
    aManager->FreeNotification(&ManagerWatch());
}

} // namespace

void RegisterGLManager(TBindingUnit& u)
{
    u.Routine<&RegisterManagerOf>("procedure RegisterManager(aManager : TComponent);");
    u.Routine<&DeRegisterManager>("procedure DeRegisterManager(aManager : TComponent);");
    u.Routine<&FindManager>(
        "function FindManager(classType : TComponentClass; const managerName : String) : TComponent;");
}

void GLManager_impInitialization()
{
    RunBindingUnit("GLManager_imp", RegisterGLManager);
}

void GLManager_impFinalization()
{
    FinishBindingUnit("GLManager_imp");
}

} // namespace vx
