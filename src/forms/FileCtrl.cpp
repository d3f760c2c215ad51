/*
 * Starts the toolkit's folder dialog at directory when that exists on disk, and at root otherwise.
 */
#include "forms/FileCtrl.h"

#include "forms/WidgetSet.h"

#include "rtl/SysUtilsFiles.h"

namespace vx {

bool SelectDirectory(const std::string& caption, const std::string& root, std::string& directory)
{
    const std::string start = !directory.empty() && DirectoryExists(directory) ? directory : root;
    return WidgetSet().SelectDirectory(caption, start, directory);
}

} // namespace vx
