// VRML and NURBS files for the benchmarks and the fuzz seeds: a height-field grid as VRML and, the same mesh, as
// OBJ, a B-spline grid as NURBS text, and small files of each reader's nodes and keywords.
#pragma once

#include "engine/formats/support/ModelFixtures.h"

#include <string>
#include <vector>

namespace vx::fixtures {

// A grid of columns × rows quads over a gentle wave, under one Coordinate3, its rows cut into bands, one separator
// with its own material and face set a band; with a ShapeHints crease angle.
std::string VRMLGrid(int columns, int rows, int bands);
// The same vertices and quads as OBJ, one usemtl a band.
std::string OBJGrid(int columns, int rows, int bands);
// A count × count B-spline grid of the given order with clamped knots that run over 0 .. 1.
std::string NurbsGrid(int count, int order);

std::vector<TSeed> SurfaceModelFuzzSeeds();

} // namespace vx::fixtures
