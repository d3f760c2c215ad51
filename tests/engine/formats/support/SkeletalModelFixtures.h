// Skeletal-model texts (md5mesh, md5anim, smd) written from code, for the readers' tests, fuzz seeds and benchmark.
#pragma once

#include "engine/formats/support/ModelFixtures.h"

#include <string>
#include <vector>

namespace vx::fixtures {

// An md5mesh of one mesh: a grid of cells x cells squares in the file's x-y plane, every vertex weighted half and
// half to two joints of a chain of joints joints, each a little farther along x and turned a little about the
// file's z axis.
std::string Md5MeshGrid(int cells, int joints);
// An md5anim for that chain: every component of every joint animated over frames frames.
std::string Md5AnimChain(int joints, int frames);
// An smd reference file: a chain of bones bones, one frame, and the grid's triangles (two a square) with each corner
// on one bone, in two materials that alternate by row.
std::string SmdGrid(int cells, int bones);
// An smd animation file of frames frames for that chain.
std::string SmdAnimChain(int bones, int frames);

// The seed files of the skeletal readers' fuzz targets: (extension, file name, bytes).
std::vector<TSeed> SkeletalFuzzSeeds();

} // namespace vx::fixtures
