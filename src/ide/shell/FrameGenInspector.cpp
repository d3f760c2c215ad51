/*
 * Hosts a property grid in a frame and keeps one program-wide pointer to the grid that last
 * received an object. SetObject fills the grid and makes it current, and a hidden watcher
 * component clears the pointer when that grid is destroyed. The initialization function has to run
 * before the first grid becomes current, since a grid set earlier is not registered with the
 * watcher.
 */
#include "ide/shell/FrameGenInspector.h"

#include "ide/shell/IdeShellUnitSections.h"
#include "kernel/ProgramSettings.h"

namespace vx {

TELPropertyInspector* vCurrentInspector = nullptr;

namespace {

// Hears of the current inspector's destruction and clears the global then.
class TCurrentInspectorWatcher : public TComponent {
    VX_CLASS(TCurrentInspectorWatcher, TComponent)
public:
    TCurrentInspectorWatcher() : TComponent(nullptr) {}

protected:
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        // Other components' removals are ignored, so a grid that is no longer current cannot clear
        // the pointer.
        if (operation == opRemove && component == vCurrentInspector)
            vCurrentInspector = nullptr;
    }
};

TCurrentInspectorWatcher* gWatcher = nullptr;

} // namespace

void SetCurrentInspector(TELPropertyInspector* inspector)
{
    if (inspector == vCurrentInspector)
        return;
    // Has to precede the assignment, while the global still names the old grid.
    if (gWatcher != nullptr && vCurrentInspector != nullptr)
        vCurrentInspector->RemoveFreeNotification(gWatcher);
    vCurrentInspector = inspector;
    if (gWatcher != nullptr && inspector != nullptr)
        inspector->FreeNotification(gWatcher);
}

void FrameGenInspectorInitialization()
{
    gWatcher = new TCurrentInspectorWatcher();
}

void FrameGenInspectorFinalization()
{
    delete gWatcher;
    gWatcher = nullptr;
    vCurrentInspector = nullptr;
}

TFrameInspector::TFrameInspector(TComponent* owner) : TFrame(owner)
{
    Inspector1 = new TELPropertyInspector(this);
    Inspector1->SetName("Inspector1");
    Inspector1->SetParent(this);
    Inspector1->SetAlign(alClient);
    Inspector1->SetPropKinds({pkProperties, pkReadOnly});
    Inspector1->SetSelectionStyle(ssFlat);
    Inspector1->SetSplitterPos(100);
    TFontStyles style = Inspector1->CategoryFont()->Style();
    Inspector1->CategoryFont()->SetStyle(style.Include(fsBold));
    // Comes last so that the program settings go over the defaults set above; without settings
    // those defaults stand.
    ApplySettings();
}

void TFrameInspector::ApplySettings()
{
    if (TProgramSettings* settings = GetProgramSettings())
        settings->ApplyToInspector(Inspector1);
}

void TFrameInspector::SetObject(TPersistent* obj)
{
    if (obj == nullptr) {
        // Emptying the grid leaves the current inspector as it was.
        object_ = nullptr;
        Inspector1->Clear();
        return;
    }
    // The grid lets go of an object it hears freed; one made at the same address since is a new object.
    const std::vector<TObject*>& shown = Inspector1->Objects();
    if (obj == object_ && shown.size() == 1 && shown[0] == obj) {
        // Showing the same object again only repaints, without clearing and refilling the grid.
        Inspector1->Invalidate();
    } else {
        object_ = obj;
        Inspector1->Clear();
        Inspector1->Add(obj);
    }
    SetCurrentInspector(Inspector1);
}

void TFrameInspector::RefreshInspector()
{
    Inspector1->RefreshValues();
}

} // namespace vx
