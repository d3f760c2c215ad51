// FileCtrl: choosing a folder.
#pragma once

#include <string>

namespace vx {

// Lets the user choose a folder (below root when root names one; directory is shown first) in the toolkit's own folder
// dialog; True with directory replaced when confirmed. False at once without a toolkit.
bool SelectDirectory(const std::string& caption, const std::string& root, std::string& directory);

} // namespace vx
