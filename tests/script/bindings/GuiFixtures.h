// Engine objects for the GUI binding tests, made where the engine's headers do not meet the script compiler's.
#pragma once

#include "rtl/SystemObject.h"

#include <memory>
#include <string>
#include <vector>

namespace vx {

// A game menu holding items, none selected.
std::unique_ptr<TObject> NewGameMenu(const std::vector<std::string>& items);

} // namespace vx
