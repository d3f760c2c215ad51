/*
 * Generates MD5 and SMD texts, a skinned grid and an animated joint chain for each format, by
 * collecting lines and returning the joined text. Mesh and animation agree on joint names and
 * parents when they are built with the same joint count, since each joint hangs from the one
 * before it and joint 0 has parent -1. The grids divide by the cell count and take vertex numbers
 * modulo the joint count, so both must be at least 1.
 */
#include "engine/formats/support/SkeletalModelFixtures.h"

#include <cmath>
#include <cstdio>

namespace vx::fixtures {

namespace {

// Locale-free short decimal for the texts.
std::string Num(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    std::string s = buffer;
    // snprintf takes the decimal separator from the current C locale, so 0.25 may come out as
    // 0,25; %g adds no grouping, so no other comma can occur.
    for (char& c : s)
        if (c == ',')
            c = '.';
    return s;
}

std::string Triple(double x, double y, double z)
{
    return "( " + Num(x) + " " + Num(y) + " " + Num(z) + " )";
}

// The chain's joint j: absolute position and orientation (imaginary part) in file axes.
void ChainJoint(int j, double& x, double& qz)
{
    x = 0.25 * j;
    // The z part of a quaternion is the sine of half the angle, here for a turn of 0.01 * j
    // radians about z.
    qz = std::sin(0.01 * j / 2);
}

} // namespace

std::string Md5MeshGrid(int cells, int joints)
{
    const int side = cells + 1;
    const int vertices = side * side;
    TLines lines;
    lines << "MD5Version 10"
          << "commandline \"\""
          << ""
          << "numJoints " + std::to_string(joints) << "numMeshes 1"
          << ""
          << "joints {";
    for (int j = 0; j < joints; ++j) {
        double x, qz;
        ChainJoint(j, x, qz);
        lines << "\t\"joint" + std::to_string(j) + "\"\t" + std::to_string(j - 1) + " " + Triple(x, 0, 0) + " " +
                     Triple(0, 0, qz) + "\t\t// joint";
    }
    lines << "}"
          << ""
          << "mesh {"
          << "\tshader \"skin\""
          << ""
          << "\tnumverts " + std::to_string(vertices);
    // Each vertex names its first weight and a count of 2, so vertex v owns weights 2v and 2v + 1;
    // the weight loop below must keep that numbering.
    for (int v = 0; v < vertices; ++v)
        lines << "\tvert " + std::to_string(v) + " ( " + Num(double(v % side) / cells) + " " +
                     Num(double(v / side) / cells) + " ) " + std::to_string(2 * v) + " 2";
    lines << ""
          << "\tnumtris " + std::to_string(2 * cells * cells);
    int t = 0;
    for (int r = 0; r < cells; ++r)
        for (int c = 0; c < cells; ++c) {
            // a is the cell's lower left corner. With 2 cells a side, the first cell of row 1 has
            // a = 3 and gives triangles 3 4 6 and 4 7 6, both wound the same way.
            const int a = r * side + c;
            lines << "\ttri " + std::to_string(t++) + " " + std::to_string(a) + " " + std::to_string(a + 1) + " " +
                         std::to_string(a + side);
            lines << "\ttri " + std::to_string(t++) + " " + std::to_string(a + 1) + " " + std::to_string(a + side + 1) +
                         " " + std::to_string(a + side);
        }
    lines << ""
          << "\tnumweights " + std::to_string(2 * vertices);
    for (int v = 0; v < vertices; ++v) {
        const double x = double(v % side) / cells, y = double(v / side) / cells;
        // The two weights of 0.5 add up to 1 and go to neighbouring joints, wrapping at the end:
        // with 4 joints, vertex 3 uses joints 3 and 0.
        for (int k = 0; k < 2; ++k)
            lines << "\tweight " + std::to_string(2 * v + k) + " " + std::to_string((v + k) % joints) + " 0.5 " +
                         Triple(x - 0.1 * k, y, 0.05 * k);
    }
    lines << "}";
    return lines.Text();
}

std::string Md5AnimChain(int joints, int frames)
{
    TLines lines;
    lines << "MD5Version 10"
          << "commandline \"\""
          << ""
          << "numFrames " + std::to_string(frames) << "numJoints " + std::to_string(joints) << "frameRate 24"
          << "numAnimatedComponents " + std::to_string(6 * joints) << ""
          << "hierarchy {";
    // 63 sets six flag bits, one for each value a joint has in a frame line, so joint j's values
    // start at 6 * j.
    for (int j = 0; j < joints; ++j)
        lines << "\t\"joint" + std::to_string(j) + "\"\t" + std::to_string(j - 1) + " 63 " + std::to_string(6 * j);
    lines << "}"
          << ""
          << "bounds {";
    for (int f = 0; f < frames; ++f)
        lines << "\t" + Triple(-1, -1, -1) + " " + Triple(1, 1, 1);
    lines << "}"
          << ""
          << "baseframe {";
    // The base pose repeats the step between neighbouring joints of ChainJoint: 0.25 along x and a
    // half angle of 0.005.
    for (int j = 0; j < joints; ++j)
        lines << "\t" + Triple(0.25, 0, 0) + " " + Triple(0, 0, 0.005);
    lines << "}";
    for (int f = 0; f < frames; ++f) {
        lines << ""
              << "frame " + std::to_string(f) + " {";
        for (int j = 0; j < joints; ++j) {
            // The offset depends on frame and joint, so the pose changes from frame to frame.
            // Frame 1, joint 2 has a = 0.003 and x = 0.253.
            const double a = 0.001 * (f + j);
            lines << "\t" + Num(0.25 + a) + " " + Num(a) + " " + Num(-a) + " " + Num(std::sin(a)) + " " +
                         Num(0.5 * std::sin(a)) + " " + Num(0.005);
        }
        lines << "}";
    }
    return lines.Text();
}

namespace {

// Leaves the skeleton section open: the caller adds the time blocks and the closing "end".
void SmdChain(TLines& lines, int bones)
{
    lines << "version 1"
          << "nodes";
    for (int b = 0; b < bones; ++b)
        lines << std::to_string(b) + " \"bone" + std::to_string(b) + "\" " + std::to_string(b - 1);
    lines << "end"
          << "skeleton";
}

// Fields are the bone, its position (x, 0, a) and its rotation (a / 2, 0, 0.01 * bone). Bone 2
// with a = 0.02 gives "2 0.25 0 0.02 0.01 0 0.02".
std::string SmdFrame(int bone, double a)
{
    return std::to_string(bone) + " " + Num(bone == 0 ? 0.0 : 0.25) + " 0 " + Num(a) + " " + Num(a / 2) + " 0 " +
           Num(0.01 * bone);
}

} // namespace

std::string SmdGrid(int cells, int bones)
{
    const int side = cells + 1;
    TLines lines;
    SmdChain(lines, bones);
    lines << "time 0";
    for (int b = 0; b < bones; ++b)
        lines << SmdFrame(b, 0);
    lines << "end"
          << "triangles";
    // SMD triangles share no vertices, so each corner is written out in full: bone, position,
    // normal (0, 0, 1) and texture coordinate.
    auto corner = [&](int v) {
        const double x = double(v % side) / cells, y = double(v / side) / cells;
        return std::to_string(v % bones) + " " + Num(x) + " " + Num(y) + " 0 0 0 1 " + Num(x) + " " + Num(y);
    };
    for (int r = 0; r < cells; ++r) {
        // Rows alternate between two materials, so a grid of at least 2 cells a side uses both.
        const std::string material = r % 2 == 0 ? "skin.bmp" : "cloth.bmp";
        for (int c = 0; c < cells; ++c) {
            const int a = r * side + c;
            lines << material << corner(a) << corner(a + 1) << corner(a + side);
            lines << material << corner(a + 1) << corner(a + side + 1) << corner(a + side);
        }
    }
    lines << "end";
    return lines.Text();
}

std::string SmdAnimChain(int bones, int frames)
{
    TLines lines;
    SmdChain(lines, bones);
    // Frame 0 has a = 0 and so equals the single pose that SmdGrid writes for the same number of
    // bones.
    for (int f = 0; f < frames; ++f) {
        lines << "time " + std::to_string(f);
        for (int b = 0; b < bones; ++b)
            lines << SmdFrame(b, 0.01 * f);
    }
    lines << "end";
    return lines.Text();
}

std::vector<TSeed> SkeletalFuzzSeeds()
{
    return {
        {"md5mesh", "grid.md5mesh", Md5MeshGrid(3, 4)},
        {"md5anim", "chain.md5anim", Md5AnimChain(4, 3)},
        {"smd", "grid.smd", SmdGrid(2, 3)},
        {"smd", "chain.smd", SmdAnimChain(3, 2)},
    };
}

} // namespace vx::fixtures
