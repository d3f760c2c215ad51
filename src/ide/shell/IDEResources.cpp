/*
 * Finds the IDE's icons and cursors in a compiled Qt resource bundle and decodes them from PNG
 * into bitmaps. A cursor request goes through the table of known cursors, then the bitmap loader,
 * then the lookup by upper-cased name. Lookups succeed only between IDEResourcesInitialization and
 * IDEResourcesFinalization, which register and remove the same bundle.
 */
#include "ide/shell/IDEResources.h"

#include "forms/qt/QtResources.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "rtl/graphics/PngImage.h"

#include <array>

namespace vx {

namespace {

struct TCursorResource {
    const char* Name;
    TPoint HotSpot;
};

// Every cursor is an arrow whose tip is the point that clicks.
constexpr std::array<TCursorResource, 11> CursorResources{{
    {"Cursornormal", {0, 0}},
    {"CursorMove", {0, 0}},
    {"CursorRotate", {0, 0}},
    {"CursorScale", {0, 0}},
    {"CursorPointTo", {0, 0}},
    {"CursorMeshEdit", {0, 0}},
    {"CursorOBJECTNEW", {0, 0}},
    {"CursorTexture", {0, 0}},
    {"CursorMaterial", {0, 0}},
    {"CursorEffects", {0, 0}},
    {"CursorBehaviours", {0, 0}},
}};

} // namespace

bool FindIDEResource(const std::string& name, std::string_view& data)
{
    // The bundle's aliases are the names in upper case.
    return FindQtResource(":/ide/" + UpperCase(name), data);
}

bool LoadIDEBitmapResource(const std::string& name, TBitmap& bitmap)
{
    std::string_view data;
    if (!FindIDEResource(name, data))
        return false;
    TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    // Writing left the position at the end, so without this the PNG reader would start past the
    // data.
    stream.SetPosition(0);
    TPngImage picture;
    picture.LoadFromStream(stream);
    bitmap.Assign(&picture);
    return true;
}

bool LoadIDECursorResource(const std::string& name, TBitmap& image, TPoint& hotSpot)
{
    for (const TCursorResource& cursor : CursorResources)
        if (SameText(cursor.Name, name)) {
            if (!LoadIDEBitmapResource(name, image))
                return false;
            // Set only after the picture has loaded, so a failed load leaves the caller's hot spot
            // as it was.
            hotSpot = cursor.HotSpot;
            return true;
        }
    return false;
}

void IDEResourcesInitialization()
{
    RegisterQtResourceBundle(IDEResourceBundle());
}

void IDEResourcesFinalization()
{
    UnregisterQtResourceBundle(IDEResourceBundle());
}

} // namespace vx
