// The inspector that the project explorer embeds: the inspected object's properties on one page, its events on
// the other.
#pragma once

#include "forms/ComCtrls.h"
#include "forms/Forms.h"
#include "forms/PropertyInspector.h"
#include "ide/shell/ProjectExplorer.h"

namespace vx {

// The editor the events page gives every event it lists, once one is installed; nil leaves the choice to the
// editor registry.
extern TELPropEditorClass vEventPropertyEditorClass;

class TFrameInspectorWithEvents : public TFrame, public IExplorerInspector {
    VX_CLASS(TFrameInspectorWithEvents, TFrame)
public:
    // The frame with both inspectors, styled by the program settings when they exist.
    explicit TFrameInspectorWithEvents(TComponent* owner);

    // nil forgets the object and clears both inspectors. The same object re-reads both; another one clears both
    // and gives it to each. Either way the properties inspector becomes the current inspector.
    void SetObject(TPersistent* obj) override;
    TPersistent* Object() const { return object_; }
    void RefreshInspectors() override;
    TELPropertyInspector* PropertiesInspector() override { return Inspector1; }

    // Events only.
    void Inspector2FilterProp(TELPropertyInspector* sender, TObject* instance, bool& include, bool subProperty,
                              const TPropInfo* prop);
    // An event the events page lists gets vEventPropertyEditorClass; any other property keeps the registry's.
    void Inspector2GetEditorClass(TELPropertyInspector* sender, TObject* instance, TELPropEditorClass& editorClass,
                                  const TPropInfo* prop);

    TPageControl* PageControl1;
    TTabSheet* TabSheetProperties;
    TTabSheet* TabSheetEvents;
    TELPropertyInspector* Inspector1;
    TELPropertyInspector* Inspector2;

private:
    TPersistent* object_ = nullptr;
};

} // namespace vx
