/*
 * Prints a mesh as the text of a one-object file, section by section, and pairs such a grid with a
 * handwritten text as fuzz seeds. The counts in the object line are written before the sections,
 * so they must match the number of lines each loop adds.
 */
#include "engine/formats/support/RTGFixtures.h"

#include <cstdio>

namespace vx::fixtures {

std::string Rtg(const TIndexedMesh& mesh, const std::string& name)
{
    const size_t v = mesh.Vertices.size();
    const size_t p = mesh.Faces.size();
    std::string text;
    // An estimate of 64 characters a line for three lines per vertex and one per face, to avoid
    // regrowth; longer text still fits.
    text.reserve(64 * (3 * v + p) + 256);
    char line[256];
    auto add = [&](int n) { text.append(line, static_cast<size_t>(n)).push_back('\n'); };
    text += "NUMBER_OF_OBJECTS 1\nMATERIAL_LIST 0\n";
    add(std::snprintf(line, sizeof line, "OBJECT_START %s v%zu n%zu t%zu p%zu", name.c_str(), v, v, v, p));
    text += "VERTEX local\n";
    for (size_t i = 0; i < v; ++i) {
        const TAffineVector& c = mesh.Vertices[i];
        add(std::snprintf(line, sizeof line, "%zu %g %g %g", i, static_cast<double>(c[0]), static_cast<double>(c[1]),
                          static_cast<double>(c[2])));
    }
    text += "NORMAL\n";
    for (size_t i = 0; i < v; ++i)
        add(std::snprintf(line, sizeof line, "%zu 0 0 1", i));
    text += "TEXCOORD\n";
    for (size_t i = 0; i < v; ++i) {
        const TAffineVector& c = mesh.Vertices[i];
        add(std::snprintf(line, sizeof line, "%zu %g %g", i, static_cast<double>(c[0]), static_cast<double>(c[1])));
    }
    text += "POLYGON\n";
    for (size_t i = 0; i < p; ++i) {
        const auto& f = mesh.Faces[i];
        // One index serves all three lists because line i of each section was written for vertex
        // i.
        add(std::snprintf(line, sizeof line, "%zu v %d %d %d n %d %d %d t %d %d %d T 0", i, f[0], f[1], f[2], f[0],
                          f[1], f[2], f[0], f[1], f[2]));
    }
    text += "OBJECT_END\nEND\n";
    return text;
}

std::vector<TSeed> RTGFuzzSeeds()
{
    // The second seed varies the layout: object A puts its polygons before its vertices and
    // declares no normals, while B leaves out the n and t indices.
    return {
        {"rtg", "grid", Rtg(GridMesh(2))},
        {"rtg", "two_objects",
         "NUMBER_OF_OBJECTS 2\nOBJECT_START A v3 n0 t0 p1\nPOLYGON\n0 v 0 1 2 n 0 0 0 t 0 0 0 T 0\nVERTEX local\n"
         "0 0 0 0\n1 1 0 0\n2 0 1 0\nOBJECT_END\nOBJECT_START B v1 n1 t1 p1\nVERTEX local\n0 1 2 3\nNORMAL\n0 0 0 1\n"
         "TEXCOORD\n0 0.5 0.5\nPOLYGON\n0 v 0 0 0\nOBJECT_END\n\n"},
    };
}

} // namespace vx::fixtures
