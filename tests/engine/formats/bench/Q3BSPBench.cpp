// BSP meshes, each beside a plain peer doing the same work in the same run: reading a generated Quake 3 level of
// 100,000 faces and 64 lightmaps beside reading its bytes into a memory stream (no other importer reads these levels
// outside their archives); collecting a tree of 10,000 nodes back to front beside a hand-written recursive walk of
// the same tree; one split of 100,000 triangles beside a hand-written classification and cut of the same triangles.
#include "engine/base/VectorGeometry.h"
#include "engine/formats/GLBSP.h"
#include "engine/formats/support/Q3BSPFixtures.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using namespace fixtures;

// Times three pairs of benchmarks, each setting the engine's BSP code beside a plain routine that
// reads the same file, walks the same tree or cuts the same triangles. The reading pair shares one
// level file, written to a temporary folder on first use, while the other two build their input in
// memory from fixed rules, so both sides of a pair get equal data. Setup stays outside the timed
// loops or between paused timers. Results go to DoNotOptimize so that the compiler cannot drop the
// work.
class TQ3BenchFile {
public:
    TQ3BenchFile() : folder_("q3bsp_bench")
    {
        const std::string data = Q3Bsp(LargeQ3Level(100000, 64));
        // The stream is a local of the constructor, so it is flushed and closed before anyone can
        // ask for the path and read the file.
        std::ofstream file(Path(), std::ios::binary);
        file.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    std::string Path() const { return (folder_.Path() / "level.q3bsp").string(); }

private:
    TTempFolder folder_;
};

TQ3BenchFile& File()
{
    // Built on the first call. Both callers fetch the path before their loop, so generating the
    // level is never timed.
    static TQ3BenchFile file;
    return file;
}

void OursReadLevel(benchmark::State& state)
{
    const std::string path = File().Path();
    TComponent owner(nullptr);
    auto* ff = new TGLFreeForm(&owner);
    auto* materials = new TGLMaterialLibrary(&owner);
    auto* lightmaps = new TGLMaterialLibrary(&owner);
    ff->SetMaterialLibrary(materials);
    ff->SetLightmapLibrary(lightmaps);
    for (auto _ : state) {
        // Each load starts with an empty lightmap library; the material library is not cleared and
        // carries over between loads.
        lightmaps->Materials()->Clear();
        ff->LoadFromFile(path);
        benchmark::DoNotOptimize(ff->MeshObjects()->Count());
    }
    // Taken from the first mesh object after the last load, so the level has to yield at least
    // one.
    state.counters["groups"] = static_cast<double>(ff->MeshObjects()->Items(0)->FaceGroups()->Count());
}

void PeerReadBytes(benchmark::State& state)
{
    const std::string path = File().Path();
    for (auto _ : state) {
        // A new stream for every pass, so its allocation and release are timed along with the
        // read.
        TMemoryStream stream;
        stream.LoadFromFile(path);
        benchmark::DoNotOptimize(stream.Memory());
    }
}

// A balanced tree of n nodes in breadth-first order, node i's children 2i + 1 and 2i + 2, each node splitting along
// an axis by its depth and holding one triangle.
struct TPlainNode {
    THmgPlane Plane;
    // Indices into the node vector. 0 means no child, which is unambiguous because the root is
    // nobody's child.
    int Positive = 0, Negative = 0;
};

std::vector<TPlainNode> PlainTree(int n)
{
    std::vector<TPlainNode> nodes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The depth is the whole part of log2(i + 1): node 0 gives 0, nodes 1 and 2 give 1, nodes
        // 3 to 6 give 2.
        const int depth = static_cast<int>(std::log2(i + 1));
        TPlainNode& node = nodes[static_cast<size_t>(i)];
        // Node 4 has depth 2 and 4 % 7 - 3 = 1, so its plane is (0, 0, 1, 1). The offsets run from
        // -3 to 3, which puts the camera on different sides of different nodes.
        node.Plane = {depth % 3 == 0 ? 1.0f : 0, depth % 3 == 1 ? 1.0f : 0, depth % 3 == 2 ? 1.0f : 0,
                      static_cast<float>(i % 7) - 3};
        // With n = 10000, node 4999 gets the positive child 9999, but its negative child would be
        // 10000, past the end, and becomes 0.
        node.Positive = 2 * i + 1 < n ? 2 * i + 1 : 0;
        node.Negative = 2 * i + 2 < n ? 2 * i + 2 : 0;
    }
    return nodes;
}

void OursCollect(benchmark::State& state)
{
    const std::vector<TPlainNode> plain = PlainTree(10000);
    TBSPMeshObject mesh;
    mesh.Vertices()->Add(TAffineVector{0, 0, 0}, TAffineVector{1, 0, 0}, TAffineVector{0, 1, 0});
    for (const TPlainNode& p : plain) {
        // Nodes are added in the plain tree's order, since the child numbers set below are
        // positions in that order and must match the face group positions.
        TFGBSPNode* node = TFGBSPNode::CreateOwned(mesh.FaceGroups());
        node->SetSplitPlane(p.Plane);
        node->SetPositiveSubNodeIndex(p.Positive);
        node->SetNegativeSubNodeIndex(p.Negative);
        node->VertexIndices()->Add(0, 1, 2);
    }
    auto* root = static_cast<TFGBSPNode*>(mesh.FaceGroups()->Items(0));
    std::vector<TFaceGroup*> groups;
    TBSPRenderContextInfo info;
    info.cameraLocal = {0.5f, 0.5f, 0.5f, 1};
    // The info holds only a pointer to the vector, so the vector is cleared and reused between
    // passes, not replaced.
    info.faceGroups = &groups;
    for (auto _ : state) {
        groups.clear();
        root->CollectBackToFront(info);
        benchmark::DoNotOptimize(groups.data());
    }
    state.counters["nodes"] = static_cast<double>(groups.size());
}

// Visits the subtree on the far side of the plane from the camera, then the node, then the near
// side. At the root the plane is (1, 0, 0, -3) and the camera's x is 0.5, giving -2.5: the camera
// is behind, so child 1 comes first, then the root, then child 2. The recursion is at most 14
// levels deep for 10,000 nodes.
void PlainCollect(const std::vector<TPlainNode>& nodes, int i, const TVector& camera, std::vector<const void*>& out)
{
    const TPlainNode& node = nodes[static_cast<size_t>(i)];
    const bool front = PlaneEvaluatePoint(node.Plane, camera) >= 0;
    const int first = front ? node.Negative : node.Positive;
    const int second = front ? node.Positive : node.Negative;
    if (first > 0)
        PlainCollect(nodes, first, camera, out);
    out.push_back(&node);
    if (second > 0)
        PlainCollect(nodes, second, camera, out);
}

void PeerCollect(benchmark::State& state)
{
    const std::vector<TPlainNode> nodes = PlainTree(10000);
    std::vector<const void*> out;
    const TVector camera{0.5f, 0.5f, 0.5f, 1};
    for (auto _ : state) {
        out.clear();
        PlainCollect(nodes, 0, camera, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["nodes"] = static_cast<double>(out.size());
}

// 100,000 triangles of side 1 in a 100 x 100 x 10 box, from a generator of the benchmark's own.
std::vector<TAffineVector> SplitTriangles()
{
    std::vector<TAffineVector> corners;
    // The fixed seed gives both split benchmarks the same triangles on every run.
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, so the result lies in [0, 1). The first call
        // gives about 0.239, hence a first x of about -26.1.
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < 100000; ++i) {
        const TAffineVector a{100 * next() - 50, 100 * next() - 50, 10 * next()};
        corners.push_back(a);
        corners.push_back({a[0] + next(), a[1], a[2] + next()});
        corners.push_back({a[0], a[1] + next(), a[2]});
    }
    return corners;
}

// The normal has length 1 (0.36 + 0.64), so evaluating a point gives its signed distance from the
// plane.
const THmgPlane cSplitPlane{0.6f, 0.8f, 0, -1.5f};

void OursSplit(benchmark::State& state)
{
    const std::vector<TAffineVector> corners = SplitTriangles();
    for (auto _ : state) {
        state.PauseTiming();
        // Splitting changes the mesh, so each pass builds a new one with the timer stopped.
        // Corners are not shared: every three successive indices make one triangle.
        auto mesh = std::make_unique<TBSPMeshObject>();
        mesh->Vertices()->SetCapacity(static_cast<int>(corners.size()));
        TFGBSPNode* node = TFGBSPNode::CreateOwned(mesh->FaceGroups());
        node->VertexIndices()->SetCapacity(static_cast<int>(corners.size()));
        for (const TAffineVector& c : corners)
            node->VertexIndices()->Add(mesh->Vertices()->Add(c));
        state.ResumeTiming();
        node->PerformSplit(cSplitPlane);
        benchmark::DoNotOptimize(mesh->Vertices()->Count());
        state.PauseTiming();
        mesh.reset();
        // The timer must be running again here, because the next pass begins by pausing it.
        state.ResumeTiming();
    }
}

void PeerSplit(benchmark::State& state)
{
    const std::vector<TAffineVector> corners = SplitTriangles();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<TAffineVector> vertices(corners);
        std::vector<int32_t> indices(corners.size());
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = static_cast<int32_t>(i);
        state.ResumeTiming();
        std::vector<int32_t> kept, positive, negative;
        // Adds the point where edge a-b meets the plane and returns its index. Each end is
        // weighted by the other's distance: for da = 3 and db = -1 the weights are 0.25 and 0.75,
        // and 0.25 * 3 - 0.75 * 1 = 0. Callers pass ends on strictly opposite sides, so the
        // divisor is never zero.
        auto cross = [&](int32_t a, float da, int32_t b, float db) {
            const float wa = std::fabs(db) / (std::fabs(da) + std::fabs(db));
            const float wb = std::fabs(da) / (std::fabs(da) + std::fabs(db));
            vertices.push_back(
                VectorCombine(vertices[static_cast<size_t>(a)], vertices[static_cast<size_t>(b)], wa, wb));
            return static_cast<int32_t>(vertices.size() - 1);
        };
        for (size_t t = 0; t < indices.size(); t += 3) {
            int32_t v[3];
            float d[3];
            int s[3];
            for (int k = 0; k < 3; ++k) {
                v[k] = indices[t + static_cast<size_t>(k)];
                d[k] = PlaneEvaluatePoint(cSplitPlane, vertices[static_cast<size_t>(v[k])]);
                // Corners within 1e-5 of the plane count as on it, so a triangle that merely
                // touches the plane goes whole to one side.
                s[k] = std::fabs(d[k]) < 1e-5f ? 0 : (d[k] > 0 ? 1 : -1);
            }
            const bool anyPositive = s[0] > 0 || s[1] > 0 || s[2] > 0;
            const bool anyNegative = s[0] < 0 || s[1] < 0 || s[2] < 0;
            if (!anyPositive && !anyNegative) {
                kept.insert(kept.end(), v, v + 3);
            } else if (!anyNegative) {
                positive.insert(positive.end(), v, v + 3);
            } else if (!anyPositive) {
                negative.insert(negative.end(), v, v + 3);
            } else {
                // Picks the corner whose side differs from both others: signs +, +, - give 2. With
                // one corner on the plane all three differ, and the loop below picks that corner
                // instead.
                int r = s[0] != s[1] && s[0] != s[2] ? 0 : (s[1] != s[0] && s[1] != s[2] ? 1 : 2);
                for (int k = 0; k < 3; ++k)
                    if (s[k] == 0)
                        r = k;
                // Taking b and c cyclically after r keeps the winding of the original triangle in
                // every piece.
                const int b = (r + 1) % 3, c = (r + 2) % 3;
                auto& lone = s[r] > 0 ? positive : negative;
                auto& other = s[b] > 0 ? positive : negative;
                if (s[r] == 0) {
                    // The plane passes through corner r, so one new point on the opposite edge
                    // cuts the triangle into two.
                    const int32_t m = cross(v[b], d[b], v[c], d[c]);
                    (s[b] > 0 ? positive : negative).insert((s[b] > 0 ? positive : negative).end(), {v[r], v[b], m});
                    (s[c] > 0 ? positive : negative).insert((s[c] > 0 ? positive : negative).end(), {v[r], m, v[c]});
                } else {
                    const int32_t mb = cross(v[r], d[r], v[b], d[b]);
                    const int32_t mc = cross(v[r], d[r], v[c], d[c]);
                    lone.insert(lone.end(), {v[r], mb, mc});
                    // The two corners on the other side and the two cut points form a quad, stored
                    // as two triangles. Signs +, -, - thus give one positive and two negative
                    // triangles.
                    other.insert(other.end(), {mb, v[b], v[c], mb, v[c], mc});
                }
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(positive.data());
        benchmark::DoNotOptimize(negative.data());
    }
}

} // namespace

BENCHMARK(OursReadLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerReadBytes)->Unit(benchmark::kMillisecond);
// One pass visits just 10,000 nodes, so this pair reports in microseconds.
BENCHMARK(OursCollect)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerCollect)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerSplit)->Unit(benchmark::kMillisecond);

} // namespace vx
