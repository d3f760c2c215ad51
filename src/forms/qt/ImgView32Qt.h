// The Qt side of the image view: the widget the view paints, with its two scroll bars over the view's range and
// position, their page the viewport's size and their small step the view's increment.
#pragma once

namespace vx {

void RegisterImgView32Backend();
void UnregisterImgView32Backend();

} // namespace vx
