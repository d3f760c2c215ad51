// The project explorer's entry points for the rest of the IDE. The explorer window (registered as
// "ProjectExplorer") shows the whole project as a tree; the IDE keeps it current through these three calls, which
// do nothing while the window has not been made or is hidden.
#pragma once

#include "rtl/ClassesPersistent.h"

#include <cstdint>

namespace vx {

class TCommonIDEForm;

// What the explorer window does for the entry points.
class IProjectExplorer {
public:
    virtual ~IProjectExplorer() = default;
    // Shows and selects the component's node.
    virtual void SelectObject(TComponent* component) = 0;
    // Builds the node of that kind again (4040 the extra managers, 3000 the libraries).
    virtual void RefreshNodeOfKind(int32_t kind) = 0;
    // The first node of that kind, selected when asked; nil when there is none.
    virtual TObject* FindNodeOfKind(int32_t kind, bool select) = 0;
};

// The explorer window once Execute or ShowInProjectExplorer has run; nil before and after it is freed.
TCommonIDEForm* ProjectExplorerInstance();
// Remembers the explorer window (its Execute calls it).
void SetProjectExplorerInstance(TCommonIDEForm* explorer);

// With showWindow, makes the window through the registry when needed and shows it when hidden; without it,
// nothing when the window is hidden. Then the component's node is selected.
void ShowInProjectExplorer(TComponent* component, bool showWindow);
// 100 rebuilds the whole tree (the window's Execute), 110 the extra managers' node, 120 the libraries' node;
// other codes are ignored.
void NotifyProjectExplorer(int32_t code);
TObject* SelectProjectExplorerNode(int32_t kind, bool select);

} // namespace vx
