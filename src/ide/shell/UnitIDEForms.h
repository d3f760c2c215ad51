// The IDE's list of windows: each window class under its registry name, registered in the order the IDE lists
// them when the IDE shell starts. The main window registers the three application windows itself when it is
// first shown.
#pragma once

namespace vx {

void RegisterIDEForms();

} // namespace vx
