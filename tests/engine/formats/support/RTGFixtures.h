// RTG files written from code, for the reader's tests, its fuzz seeds and the benchmark.
#pragma once

#include "engine/formats/support/ModelFixtures.h"

#include <string>
#include <vector>

namespace vx::fixtures {

// One object named name holding the mesh: each vertex with the normal (0, 0, 1) and its (x, y) as texture
// coordinate, each face a polygon line whose normal and texture-coordinate indices repeat its vertex indices.
std::string Rtg(const TIndexedMesh& mesh, const std::string& name = "Grid");

std::vector<TSeed> RTGFuzzSeeds();

} // namespace vx::fixtures
