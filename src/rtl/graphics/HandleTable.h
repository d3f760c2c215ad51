// The handle table: window, device-context, canvas, bitmap, palette, cursor and menu handles and memory blocks are
// nonzero 32-bit ids from one table, never pointers; each is dropped with the object it names. It lives below the
// window layer so that bitmaps can hand out ids of their canvases as well.
#pragma once

#include <cstdint>
#include <functional>

namespace vx {

using HDC = uint32_t;
using HBITMAP = uint32_t;

// Canvas: a memory canvas (TCanvas) drawn on directly; Bitmap: a memory bitmap (TBitmap); Palette: a list of
// colours.
enum class THandleKind : uint8_t { Window, DeviceContext, Cursor, Menu, Memory, Canvas, Bitmap, Palette };
// A new id naming object as a handle of that kind.
uint32_t NewHandleId(THandleKind kind, void* object);
// The object id names when it is a handle of that kind; nullptr otherwise (0, dropped or another kind).
void* HandleObject(uint32_t id, THandleKind kind);
void DropHandleId(uint32_t id);
// Every live handle of that kind with its object, in no particular order.
void ForEachHandle(THandleKind kind, const std::function<void(uint32_t id, void* object)>& f);

} // namespace vx
