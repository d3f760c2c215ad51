#include "ide/shell/ProjectExplorer.h"

#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/IdeShellUnitSections.h"

#include <memory>

namespace vx {

namespace {

// Clears the instance when the window goes.
class TExplorerWatch : public TComponent {
    VX_CLASS(TExplorerWatch, TComponent)
public:
    TExplorerWatch() : TComponent(nullptr) {}
    TCommonIDEForm* Explorer = nullptr;

protected:
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation == opRemove && component == Explorer)
            Explorer = nullptr;
    }
};

// Made with the first use, freed with the unit.
std::unique_ptr<TExplorerWatch> gWatch;

TExplorerWatch& Watch()
{
    if (!gWatch)
        gWatch = std::make_unique<TExplorerWatch>();
    return *gWatch;
}

// The instance while it is shown.
TCommonIDEForm* ShownExplorer()
{
    TCommonIDEForm* explorer = Watch().Explorer;
    return explorer != nullptr && explorer->Visible() ? explorer : nullptr;
}

} // namespace

TCommonIDEForm* ProjectExplorerInstance()
{
    return Watch().Explorer;
}

void SetProjectExplorerInstance(TCommonIDEForm* explorer)
{
    TExplorerWatch& watch = Watch();
    if (watch.Explorer == explorer)
        return;
    if (watch.Explorer != nullptr)
        watch.Explorer->RemoveFreeNotification(&watch);
    watch.Explorer = explorer;
    if (explorer != nullptr)
        explorer->FreeNotification(&watch);
}

void ShowInProjectExplorer(TComponent* component, bool showWindow)
{
    if (showWindow) {
        TCommonIDEForm* explorer = GetIDEForm("ProjectExplorer", nullptr);
        if (explorer == nullptr)
            return;
        SetProjectExplorerInstance(explorer);
        if (!explorer->Visible())
            ShowIDEForm("ProjectExplorer", nullptr, nullptr, "", -1);
    }
    TCommonIDEForm* explorer = ShownExplorer();
    if (explorer == nullptr)
        return;
    if (auto* entry = dynamic_cast<IProjectExplorer*>(explorer))
        entry->SelectObject(component);
}

void NotifyProjectExplorer(int32_t code)
{
    TCommonIDEForm* explorer = ShownExplorer();
    if (explorer == nullptr)
        return;
    auto* entry = dynamic_cast<IProjectExplorer*>(explorer);
    switch (code) {
    case 100:
        explorer->Execute(nullptr, nullptr, "", -1);
        break;
    case 110:
        if (entry != nullptr)
            entry->RefreshNodeOfKind(4040);
        break;
    case 120:
        if (entry != nullptr)
            entry->RefreshNodeOfKind(3000);
        break;
    default:
        break;
    }
}

TObject* SelectProjectExplorerNode(int32_t kind, bool select)
{
    TCommonIDEForm* explorer = ShownExplorer();
    auto* entry = dynamic_cast<IProjectExplorer*>(explorer);
    return entry != nullptr ? entry->FindNodeOfKind(kind, select) : nullptr;
}

void ProjectExplorerFinalization()
{
    if (gWatch && gWatch->Explorer != nullptr)
        gWatch->Explorer->RemoveFreeNotification(gWatch.get());
    gWatch.reset();
}

} // namespace vx
