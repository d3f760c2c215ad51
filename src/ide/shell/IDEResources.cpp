#include "ide/shell/IDEResources.h"

#include "rtl/Classes.h"
#include "rtl/graphics/Graphics.h"

namespace vx {

bool LoadIDEBitmapResource(const std::string& name, TBitmap& bitmap)
{
    std::string_view data;
    if (!FindIDEResource(name, data))
        return false;
    TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    stream.SetPosition(0);
    bitmap.LoadFromStream(stream);
    return true;
}

} // namespace vx
