// The IDE's program resources by name: the class-menu icons ("TGLCUBE_16", "TGLFIREFXMANAGER_256"), the category
// bitmap ("GENIMAGE_CATEGORY") and the scene-tool cursors ("CURSORMOVE"), BMP files drawn at build time by
// tools/make_ide_resources from the list in resources/. Names compare ignoring case.
#pragma once

#include <string>
#include <string_view>

namespace vx {

class TBitmap;

bool FindIDEResource(const std::string& name, std::string_view& data);
// The named bitmap resource into bitmap; False (bitmap untouched) when there is none.
bool LoadIDEBitmapResource(const std::string& name, TBitmap& bitmap);

} // namespace vx
