// The IDE's program resources by name: the class-menu icons ("TGLCUBE_16", "TGLFIREFXMANAGER_256"), the category
// bitmap ("GENIMAGE_CATEGORY") and the scene-tool cursors ("CursorMove") with their hot spots. They are PNG files
// drawn at build time by tools/make_ide_resources from the list in resources/, compiled by rcc into a bundle the
// IDE shell's start-up registers with Qt's resource system. Names compare ignoring case.
#pragma once

#include "rtl/graphics/Graphics.h"

#include <string>
#include <string_view>

namespace vx {

// The PNG file of the named resource; False before the start-up or for an unknown name.
bool FindIDEResource(const std::string& name, std::string_view& data);
// The named picture resource into bitmap (pf24bit, or pf32bit with alpha); False (bitmap untouched) when there is
// none.
bool LoadIDEBitmapResource(const std::string& name, TBitmap& bitmap);
// The named scene-tool cursor's picture and the point of it that clicks; False (both untouched) for a name that is
// not one of the eleven cursors or without its picture.
bool LoadIDECursorResource(const std::string& name, TBitmap& image, TPoint& hotSpot);

// The bundle rcc compiled (written at build time).
const unsigned char* IDEResourceBundle();

} // namespace vx
