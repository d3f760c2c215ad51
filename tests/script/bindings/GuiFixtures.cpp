#include "GuiFixtures.h"

#include "engine/objects/GLGameMenu.h"

namespace vx {

std::unique_ptr<TObject> NewGameMenu(const std::vector<std::string>& items)
{
    auto menu = std::make_unique<TGLGameMenu>(nullptr);
    for (const std::string& item : items)
        menu->Items()->Add(item);
    return menu;
}

} // namespace vx
