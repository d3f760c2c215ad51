/*
 * Shows one object in two property grids, splitting its members by type: the first page takes
 * ordinary properties, the second only method-typed ones. SetObject feeds the same object to both
 * grids, and the second grid calls back into the frame to filter its rows and choose their editor.
 * The initialization function registers a maker through which the project explorer can create this
 * frame; finalization withdraws it.
 */
#include "ide/editors/FrameGenInspectorWithEvents.h"

#include "ide/editors/IdeEditorsUnitSections.h"
#include "ide/shell/FrameGenInspector.h"
#include "kernel/FCommonProgramVars.h"
#include "kernel/ProgramSettings.h"

namespace vx {

// Looked up each time the events grid asks for an editor class, so a class installed after the
// frame was built serves later requests.
TELPropEditorClass vEventPropertyEditorClass = nullptr;

namespace {

// The frame owns the grid while the page is its visual parent. The two grids start out differing
// only in name, page and kinds.
TELPropertyInspector* AddInspector(TFrameInspectorWithEvents* frame, TTabSheet* page, const char* name,
                                   TELPropKinds kinds)
{
    auto* inspector = new TELPropertyInspector(frame);
    inspector->SetName(name);
    inspector->SetParent(page);
    inspector->SetAlign(alClient);
    inspector->SetPropKinds(kinds);
    inspector->SetSelectionStyle(ssFlat);
    inspector->SetSplitterPos(100);
    return inspector;
}

// What a grid with these kinds lists of a property before its filter event is asked.
bool PassesKinds(TELPropKinds kinds, const TPropInfo* prop)
{
    // A property that cannot be read has no value to show, so it fails whatever the kinds are.
    if (!prop->HasGetter)
        return false;
    // Must precede the pkProperties test: events are judged by pkEvents alone, so a grid with only
    // pkEvents still lists them.
    if (prop->PropType->Kind == tkMethod)
        return kinds.Contains(pkEvents);
    if (!kinds.Contains(pkProperties))
        return false;
    // A class-typed property passes even without a setter. A read-only integer, by contrast,
    // passes only when pkReadOnly is among the kinds.
    return prop->HasSetter || prop->PropType->Kind == tkClass || kinds.Contains(pkReadOnly);
}

} // namespace

TFrameInspectorWithEvents::TFrameInspectorWithEvents(TComponent* owner) : TFrame(owner)
{
    PageControl1 = new TPageControl(this);
    PageControl1->SetName("PageControl1");
    PageControl1->SetParent(this);
    PageControl1->SetAlign(alClient);
    auto page = [this](const char* name, const char* caption) {
        auto* sheet = new TTabSheet(this);
        sheet->SetName(name);
        sheet->SetCaption(caption);
        sheet->SetPageControl(PageControl1);
        return sheet;
    };
    TabSheetProperties = page("TabSheetProperties", "Properties");
    TabSheetEvents = page("TabSheetEvents", "Events");
    Inspector1 = AddInspector(this, TabSheetProperties, "Inspector1", {pkProperties, pkReadOnly});
    Inspector2 = AddInspector(this, TabSheetEvents, "Inspector2", {pkEvents});
    Inspector2->SetHint("Click On Event to Insert Code to Scenario Editor..");
    Inspector2->SetShowHint(true);
    Inspector2->OnFilterProp = [this](TELPropertyInspector* sender, TObject* instance, bool& include, bool subProperty,
                                      const TPropInfo* prop) {
        Inspector2FilterProp(sender, instance, include, subProperty, prop);
    };
    Inspector2->OnGetEditorClass = [this](TELPropertyInspector* sender, TObject* instance,
                                          TELPropEditorClass& editorClass, const TPropInfo* prop) {
        Inspector2GetEditorClass(sender, instance, editorClass, prop);
    };
    PageControl1->SetActivePage(TabSheetProperties);
    // Runs after both grids have their built-in look, so the settings have the last word. Without
    // settings the values from AddInspector stay.
    if (TProgramSettings* settings = GetProgramSettings()) {
        settings->ApplyToInspector(Inspector1);
        settings->ApplyToInspector(Inspector2);
    }
}

void TFrameInspectorWithEvents::SetObject(TPersistent* obj)
{
    if (obj == nullptr) {
        object_ = nullptr;
        Inspector1->Clear();
        Inspector2->Clear();
        return;
    }
    // The grids let go of an object they hear freed; one made at the same address since is a new object.
    const std::vector<TObject*>& shown = Inspector1->Objects();
    // Comparing with object_ alone is not enough: a grid that dropped its freed object has a list
    // of size 0, which leads to the full reload below. Checking the first grid suffices because
    // both are filled together.
    if (obj == object_ && shown.size() == 1 && shown[0] == obj) {
        RefreshInspectors();
    } else {
        object_ = obj;
        Inspector1->Clear();
        Inspector2->Clear();
        Inspector1->Add(obj);
        Inspector2->Add(obj);
    }
    SetCurrentInspector(Inspector1);
}

void TFrameInspectorWithEvents::RefreshInspectors()
{
    Inspector1->RefreshValues();
    Inspector2->RefreshValues();
}

void TFrameInspectorWithEvents::Inspector2FilterProp(TELPropertyInspector*, TObject*, bool& include, bool,
                                                     const TPropInfo* prop)
{
    // Overwrites include instead of combining with it, so the value passed in has no influence.
    include = prop->PropType->Kind == tkMethod;
}

// Returning without touching editorClass keeps the caller's choice. Both tests are needed, since
// the filter looks only at the type: a method property without a getter passes the filter but
// fails PassesKinds.
void TFrameInspectorWithEvents::Inspector2GetEditorClass(TELPropertyInspector* sender, TObject* instance,
                                                         TELPropEditorClass& editorClass, const TPropInfo* prop)
{
    if (vEventPropertyEditorClass == nullptr || !PassesKinds(sender->PropKinds(), prop))
        return;
    bool include = true;
    Inspector2FilterProp(sender, instance, include, false, prop);
    if (include)
        editorClass = vEventPropertyEditorClass;
}

namespace {

TWinControl* MakeInspectorWithEvents(TComponent* owner)
{
    return new TFrameInspectorWithEvents(owner);
}

} // namespace

// Has to run before the explorer asks for an inspector, or this maker will not be found.
void FrameGenInspectorWithEventsInitialization()
{
    SetExplorerInspectorMaker(MakeInspectorWithEvents);
}

// Clears the hook so that the explorer no longer calls into this unit after shutdown.
void FrameGenInspectorWithEventsFinalization()
{
    SetExplorerInspectorMaker(nullptr);
}

} // namespace vx
