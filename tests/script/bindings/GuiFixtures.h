// Engine objects for the GUI binding tests, made where the engine's headers do not meet the script compiler's.
#pragma once

#include "rtl/SystemObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// A game menu holding items, none selected.
std::unique_ptr<TObject> NewGameMenu(const std::vector<std::string>& items);

// A string grid of no rows.
std::unique_ptr<TObject> NewStringGrid();
// A string grid's rows, each row's cells joined by commas and the rows by "|".
std::string GridText(const TObject* grid);

// A GUI layout whose component "frame" fills a control with opaque red, lit or not.
std::unique_ptr<TObject> NewRedFrameLayout();

// The bits of the shift state a focus control last took with a key.
uint32_t LastShiftBits(const TObject* focusControl);

} // namespace vx
