// The ASE reader on a generated scene of 200,000 faces (a grid of 316 × 316 cells, two faces a cell) with face and
// vertex normals and two texture channels, beside Assimp importing the same file without post-processing (one
// reused importer). Ours loads through LoadFromFile of one reused free form with a material and a lightmap library.
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "support/TempFolder.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace vx {
namespace {

// Cells along each side of the grid; 316 gives 317 × 317 = 100,489 vertices and 316 × 316 × 2 =
// 199,712 faces, just under the round 200,000.
constexpr int cCells = 316;

void Append(std::string& text, const char* format, auto... values)
{
    char buffer[160];
    // snprintf returns the full formatted length even when it truncates, and that length is what
    // gets appended, so each call must format to fewer than 160 characters.
    const int n = std::snprintf(buffer, sizeof buffer, format, values...);
    text.append(buffer, static_cast<size_t>(n));
}

// The corners of face f of the grid.
void Corners(int f, int corners[3])
{
    const int cell = f / 2;
    const int x = cell % cCells, y = cell / cCells;
    // Vertices are numbered row by row with cCells + 1 in a row, so a step up in y adds 317. Face
    // 633 is the odd face of cell 316 (x 0, y 1): a = 317, c = 635, d = 634.
    const int a = y * (cCells + 1) + x, b = a + 1, c = a + cCells + 2, d = a + cCells + 1;
    // Both triangles share the diagonal a–c and wind counter-clockwise seen from +Z, which agrees
    // with the 0, 0, 1 normals written by GridAse.
    if (f % 2 == 0) {
        corners[0] = a, corners[1] = b, corners[2] = c;
    } else {
        corners[0] = a, corners[1] = c, corners[2] = d;
    }
}

std::string GridAse()
{
    const int vertices = (cCells + 1) * (cCells + 1);
    const int faces = cCells * cCells * 2;
    std::string text = "*3DSMAX_ASCIIEXPORT\t200\n*MATERIAL_LIST {\n\t*MATERIAL_COUNT 1\n\t*MATERIAL 0 {\n"
                       "\t\t*MATERIAL_NAME \"Grid\"\n\t\t*MATERIAL_DIFFUSE\t0.5000\t0.5000\t0.5000\n\t}\n}\n"
                       "*GEOMOBJECT {\n\t*NODE_NAME \"Grid01\"\n\t*MESH {\n\t\t*TIMEVALUE 0\n";
    Append(text, "\t\t*MESH_NUMVERTEX %d\n\t\t*MESH_NUMFACES %d\n\t\t*MESH_VERTEX_LIST {\n", vertices, faces);
    for (int v = 0; v < vertices; ++v)
        Append(text, "\t\t\t*MESH_VERTEX %5d\t%.4f\t%.4f\t0.0000\n", v, v % (cCells + 1) * 0.1, v / (cCells + 1) * 0.1);
    text += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    int c[3];
    for (int f = 0; f < faces; ++f) {
        Corners(f, c);
        Append(text, "\t\t\t*MESH_FACE %5d:    A: %5d B: %5d C: %5d AB:    1 BC:    1 CA:    0", f, c[0], c[1], c[2]);
        Append(text, "\t *MESH_SMOOTHING 1 \t*MESH_MTLID %d\n", f % 2);
    }
    text += "\t\t}\n";
    // Writes one texture channel with a coordinate per grid vertex, so the faces reuse the corner
    // indices of the mesh. The row and column are taken in integers before the division by a
    // double: vertex 317 gets u 0 and v v0 + 1/316. v0 shifts v, so the second channel runs from
    // 0.5 to 1.5.
    auto channel = [&](double v0) {
        Append(text, "\t\t*MESH_NUMTVERTEX %d\n\t\t*MESH_TVERTLIST {\n", vertices);
        for (int v = 0; v < vertices; ++v)
            Append(text, "\t\t\t*MESH_TVERT %d\t%.4f\t%.4f\t0.0000\n", v, v % (cCells + 1) / double(cCells),
                   v0 + v / (cCells + 1) / double(cCells));
        Append(text, "\t\t}\n\t\t*MESH_NUMTVFACES %d\n\t\t*MESH_TFACELIST {\n", faces);
        for (int f = 0; f < faces; ++f) {
            Corners(f, c);
            Append(text, "\t\t\t*MESH_TFACE %d\t%d\t%d\t%d\n", f, c[0], c[1], c[2]);
        }
        text += "\t\t}\n";
    };
    channel(0);
    text += "\t\t*MESH_MAPPINGCHANNEL 2 {\n";
    channel(0.5);
    text += "\t\t}\n\t\t*MESH_NORMALS {\n";
    // Each face normal is followed by its three vertex normals, in the same corner order as the
    // face list.
    for (int f = 0; f < faces; ++f) {
        Corners(f, c);
        Append(text, "\t\t\t*MESH_FACENORMAL %d\t0.0000\t0.0000\t1.0000\n", f);
        for (int k = 0; k < 3; ++k)
            Append(text, "\t\t\t\t*MESH_VERTEXNORMAL %d\t0.0000\t0.0000\t1.0000\n", c[k]);
    }
    text += "\t\t}\n\t}\n\t*PROP_MOTIONBLUR 0\n\t*MATERIAL_REF 0\n}\n";
    return text;
}

class TAseBenchFile {
public:
    TAseBenchFile() : folder_("ase_bench")
    {
        const std::string data = GridAse();
        // The stream is closed when the constructor ends, so the whole text is written out before
        // a benchmark opens the path.
        std::ofstream file(Path(), std::ios::binary);
        file.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    std::string Path() const { return (folder_.Path() / "grid.ase").string(); }

private:
    TTempFolder folder_;
};

TAseBenchFile& File()
{
    // Built on the first call and shared by both benchmarks, which call it before their timed
    // loops, so generating the scene is not measured.
    static TAseBenchFile file;
    return file;
}

void OursAse(benchmark::State& state)
{
    const std::string path = File().Path();
    TComponent owner(nullptr);
    auto* ff = new TGLFreeForm(&owner);
    auto* materials = new TGLMaterialLibrary(&owner);
    auto* lightmaps = new TGLMaterialLibrary(&owner);
    ff->SetMaterialLibrary(materials);
    ff->SetLightmapLibrary(lightmaps);
    for (auto _ : state) {
        ff->LoadFromFile(path);
        benchmark::DoNotOptimize(ff->MeshObjects()->Count());
    }
    // Read after the loop, so it describes the mesh as the last load left it.
    state.counters["triangles"] = static_cast<double>(ff->MeshObjects()->TriangleCount());
}

void AssimpAse(benchmark::State& state)
{
    const std::string path = File().Path();
    Assimp::Importer importer;
    unsigned faces = 0;
    for (auto _ : state) {
        // The importer owns the scene and frees it on the next ReadFile, so the pointer holds only
        // within this iteration.
        const aiScene* scene = importer.ReadFile(path, 0);
        if (scene == nullptr) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        // Reset on each pass so that the counter reports one import, not the sum over all
        // iterations.
        faces = 0;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m)
            faces += scene->mMeshes[m]->mNumFaces;
        benchmark::DoNotOptimize(scene);
    }
    state.counters["triangles"] = faces;
}

BENCHMARK(OursAse)->Unit(benchmark::kMillisecond);
BENCHMARK(AssimpAse)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
