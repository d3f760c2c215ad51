/*
 * Keeps one process-wide registry of component pointers that can be appended to, removed from and
 * searched by class and name. A linked list gives the order in which a search runs, while a map
 * from component to list node finds duplicates and nodes to remove without walking the list. The
 * registry exists from the first registration until finalization; outside that time searches and
 * removals find nothing.
 */
#include "engine/scene/GLManager.h"

#include "engine/scene/EngineSceneUnitSections.h"

#include <list>
#include <memory>
#include <unordered_map>

namespace vx {

namespace {

// The managers in registration order, and where each stands in it. Main thread only.
struct TManagerList {
    std::list<TComponent*> Ordered;
    std::unordered_map<TComponent*, std::list<TComponent*>::iterator> Positions;
};

std::unique_ptr<TManagerList>& Managers()
{
    static std::unique_ptr<TManagerList> managers;
    return managers;
}

} // namespace

void GLManagerFinalization()
{
    Managers().reset();
}

void RegisterManager(TComponent* aManager)
{
    std::unique_ptr<TManagerList>& managers = Managers();
    if (!managers)
        managers = std::make_unique<TManagerList>();
    if (managers->Positions.contains(aManager))
        return;
    managers->Positions.emplace(aManager, managers->Ordered.insert(managers->Ordered.end(), aManager));
}

void DeRegisterManager(TComponent* aManager)
{
    TManagerList* managers = Managers().get();
    if (managers == nullptr)
        return;
    auto found = managers->Positions.find(aManager);
    if (found == managers->Positions.end())
        return;
    // The node goes before the map entry that holds its iterator; the other stored iterators stay
    // valid.
    managers->Ordered.erase(found->second);
    managers->Positions.erase(found);
}

TComponent* FindManager(TClass classType, const std::string& managerName)
{
    const TManagerList* managers = Managers().get();
    if (managers == nullptr)
        return nullptr;
    for (TComponent* manager : managers->Ordered)
        if (manager->InheritsFrom(classType) && manager->Name() == managerName)
            return manager;
    return nullptr;
}

} // namespace vx
