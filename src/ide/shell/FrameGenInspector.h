// The inspector frame that IDE windows embed for one object, and the current inspector that IDE notices refresh.
#pragma once

#include "forms/Forms.h"
#include "forms/PropertyInspector.h"

namespace vx {

// The inspector that most recently received an object (this unit's frame or the inspector frame with events);
// nil before any did and once it is destroyed. BroadcastIDEMsg re-reads its values.
extern TELPropertyInspector* vCurrentInspector;
// Makes inspector the current one; it leaves that place when it is destroyed.
void SetCurrentInspector(TELPropertyInspector* inspector);

class TFrameInspector : public TFrame {
    VX_CLASS(TFrameInspector, TFrame)
public:
    // The frame with its inspector, styled by the program settings when they exist.
    explicit TFrameInspector(TComponent* owner);

    // The program settings' inspector options onto Inspector1; nothing without program settings.
    void ApplySettings();
    // Shows obj: the same object only repaints, another one clears and refills the inspector; both make the
    // inspector current. nil clears the inspector and leaves the current inspector as it was.
    void SetObject(TPersistent* obj);
    // Re-reads every value.
    void RefreshInspector();

    TELPropertyInspector* Inspector1;

private:
    TPersistent* object_ = nullptr;
};

} // namespace vx
