// The Qt side of the lazy tree: a tree view over a model that asks the tree for children when a node is first
// expanded and for texts and icons when it paints, with drags from node to node inside the one view.
#pragma once

namespace vx {

void RegisterLazyStringTreeBackend();
void UnregisterLazyStringTreeBackend();

} // namespace vx
