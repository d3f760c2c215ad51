// The IDE's list of windows: each window class under its registry name, registered in the order the IDE lists
// them. The main window registers the three application windows itself when it is first shown.
#pragma once

namespace vx {

// Registers the IDE's windows in the IDE's order. A window is found by its class name among the classes
// registered for component streams (each library registers its windows' classes when it starts), so the windows
// of every IDE library keep their places; it therefore runs once all of the IDE's libraries have started.
void RegisterIDEForms();

} // namespace vx
