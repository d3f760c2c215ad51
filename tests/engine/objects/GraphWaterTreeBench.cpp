// One water step at Resolution 256 against a plain nine-point stencil over arrays of the same size; compiling a
// 512 × 512 height field against emitting the same strips from a hand-written loop; growing a depth-8 tree against
// transforming the same rings and child matrices in plain loops.
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/objects/GLGraph.h"
#include "engine/objects/GLTree.h"
#include "engine/objects/GLWaterPlane.h"
#include "engine/objects/ObjectsScene.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

namespace vx {
namespace {

// ---- Water ----

void BM_WaterStep256(benchmark::State& state)
{
    // The plane is created with this owner and not deleted in the function, so the owner has to
    // stay alive for the whole loop.
    TComponent owner(nullptr);
    auto* plane = new TGLWaterPlane(&owner);
    plane->SetResolution(256);
    plane->SetRainTimeInterval(0);
    // The ripple sits at the same centre cell that the peer seeds with a velocity of 5000.
    plane->CreateRippleAtGridPos(128, 128);
    // The first frame catches up once; from then on every 10 ms frame is one step.
    plane->DoProgress(TProgressTimes{0.01, 0.01});
    for (auto _ : state) {
        plane->DoProgress(TProgressTimes{0.01, 0.01});
        benchmark::DoNotOptimize(plane->Heights().data());
    }
}

// Each step makes three passes: velocities from the old heights, then heights from the new
// velocities, then normals from the new heights. Merging the first two would let a cell read
// neighbours already moved in the same step.
void BM_WaterStep256Peer(benchmark::State& state)
{
    const int r = 256;
    const size_t n = static_cast<size_t>(r) * r;
    std::vector<float> h(n), v(n);
    // Every entry is zero, so no cell is skipped, but both passes still pay for the test on each
    // cell.
    std::vector<uint8_t> locked(n);
    // Only x and z of a normal are rewritten below; y stays 2048, and border normals keep their
    // starting value.
    std::vector<TAffineVector> vertices(n), normals(n, TAffineVector{0, 2048, 0});
    v[128 * r + 128] = 5000;
    for (auto _ : state) {
        // The outermost cells are left out so that all eight neighbours lie inside the array.
        // Their velocity starts at 0 and is not raised here, so their height stays 0 as well.
        for (int a = 1; a + 1 < r; ++a)
            for (int b = 1; b + 1 < r; ++b) {
                const size_t i = static_cast<size_t>(a) * r + b;
                if (locked[i])
                    continue;
                // Side neighbours weigh 4 and diagonal ones 1, 20 in total, and 0.05 turns the sum
                // into an average. A flat area therefore gains no velocity, while a cell above its
                // surroundings gains a positive one, which the next pass subtracts from its
                // height.
                v[i] += (h[i] - (4 * (h[i - 1] + h[i + 1] + h[i - r] + h[i + r]) + h[i - r - 1] + h[i - r + 1] +
                                 h[i + r - 1] + h[i + r + 1]) *
                                    0.05f) *
                        0.1f;
            }
        for (size_t i = 0; i < n; ++i) {
            if (locked[i])
                continue;
            // In the first step the centre goes from 0 to -5.12 * 5000 = -25600, its velocity is
            // damped to 4950, and its vertex y becomes about -0.01.
            h[i] -= 5.12f * v[i];
            v[i] *= 0.99f;
            vertices[i][1] = (0.0001f / r) * h[i];
        }
        for (int a = 1; a + 1 < r; ++a)
            for (int b = 1; b + 1 < r; ++b) {
                const size_t i = static_cast<size_t>(a) * r + b;
                normals[i][0] = h[i + 1] - h[i - 1];
                normals[i][2] = h[i + r] - h[i - r];
            }
        benchmark::DoNotOptimize(h.data());
        benchmark::DoNotOptimize(normals.data());
    }
}

// ---- Height field ----

struct TBenchContext {
    test::TObjectsScene scene;
    TGLContext* context = nullptr;
    GLuint list = 0;
    // glGenLists needs a current context, so the context is activated first and stays current
    // until the destructor.
    TBenchContext()
    {
        scene.Frame();
        context = scene.viewer->Buffer()->RenderingContext();
        context->Activate();
        list = glGenLists(1);
    }
    ~TBenchContext()
    {
        // The list must go while its context is still current; the scene member is destroyed only
        // after this body has finished.
        glDeleteLists(list, 1);
        context->Deactivate();
    }
};

void BM_HeightField512(benchmark::State& state)
{
    TBenchContext bench;
    auto* field = bench.scene.Add<TGLHeightField>("Field");
    // Counting from 0, a maximum of 511 in steps of 1 gives 512 samples along each axis, the size
    // of the peer's grid.
    for (TGLSamplingScale* scale : {field->XSamplingScale(), field->YSamplingScale()}) {
        scale->SetMax(511);
        scale->SetStep(1);
    }
    field->SetOptions({});
    TRenderContextInfo rci;
    for (auto _ : state) {
        // GL_COMPILE records without drawing, and reusing the same list name replaces the previous
        // contents, so lists don't pile up over the iterations.
        glNewList(bench.list, GL_COMPILE);
        field->BuildList(rci);
        glEndList();
    }
}

// The built-in surface sampled, its normals taken and its strips emitted as plainly as it can be written.
void BM_HeightField512Peer(benchmark::State& state)
{
    TBenchContext bench;
    const int n = 512;
    std::vector<float> z(static_cast<size_t>(n) * n);
    std::vector<TAffineVector> normals(z.size());
    for (auto _ : state) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const float x = static_cast<float>(i), y = static_cast<float>(j);
                const float r = x * x + y * y;
                // The divisor is at least 2, so the origin needs no special case: there r is 0 and
                // the height is cos(0) / 2 = 0.5.
                z[static_cast<size_t>(j) * n + i] = static_cast<float>(std::cos(static_cast<double>(r * 12)) /
                                                                       static_cast<double>((r * 6.28f + 1) * 2));
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const size_t k = static_cast<size_t>(j) * n + i;
                // An inner sample adds the differences to both neighbours, which comes to z[k - 1]
                // - z[k + 1] along x. A sample on the edge has one neighbour on that axis and uses
                // that single difference.
                float gx = 0, gy = 0;
                if (i > 0)
                    gx = z[k - 1] - z[k];
                if (i + 1 < n)
                    gx += z[k] - z[k + 1];
                if (j > 0)
                    gy = z[k - n] - z[k];
                if (j + 1 < n)
                    gy += z[k] - z[k + n];
                normals[k] = VectorNormalize(TAffineVector{gx, gy, 1});
            }
        glNewList(bench.list, GL_COMPILE);
        // Strip j fills the band between rows j - 1 and j, so 512 rows give 511 strips.
        for (int j = 1; j < n; ++j) {
            glBegin(GL_TRIANGLE_STRIP);
            auto vertex = [&](int i, int row) {
                const size_t k = static_cast<size_t>(row) * n + i;
                // The normal has to come before the vertex, because glVertex takes the normal that
                // is current when it is called.
                glNormal3fv(normals[k].data());
                glVertex4f(static_cast<float>(i), static_cast<float>(row), z[k], 1);
            };
            // The strip zigzags between the rows: for j = 1 it starts (0,1), (0,0), (1,1), (1,0).
            // With the closing vertex that makes 1 + 2 * 511 + 1 = 1024 vertices.
            vertex(0, j);
            for (int i = 0; i + 1 < n; ++i) {
                vertex(i, j - 1);
                vertex(i + 1, j);
            }
            vertex(n - 1, j - 1);
            glEnd();
        }
        glEndList();
    }
}

// ---- Tree ----

void BM_TreeDepth8(benchmark::State& state)
{
    TComponent owner(nullptr);
    auto* tree = new TGLTree(&owner);
    tree->SetDepth(8);
    TAffineVector min, max;
    for (auto _ : state) {
        tree->RebuildTree();
        tree->GetExtents(min, max);
    }
    // The counters are read after the loop, so they describe the last tree built and add nothing
    // to the measured time.
    state.counters["branches"] = tree->Branches()->Count();
    state.counters["leaves"] = tree->Leaves()->Count();
}

// The same branches' rings and child matrices, from the tree's own branch matrices, into plain vectors.
void BM_TreeDepth8Peer(benchmark::State& state)
{
    TComponent owner(nullptr);
    auto* tree = new TGLTree(&owner);
    tree->SetDepth(8);
    TAffineVector min, max;
    tree->GetExtents(min, max);
    // The matrices are copied before timing starts, so the loop measures the transforms and not
    // the walk over the branches.
    std::vector<TMatrix> matrices;
    for (const TGLTreeBranch* branch : tree->Branches()->BranchList())
        matrices.push_back(branch->Matrix());
    const int facets = 6;
    // The seventh entry repeats the first angle a full turn later, so each ring closes while its
    // texture coordinate runs from 0 to 1.
    std::array<float, facets + 1> s{}, c{};
    for (int j = 0; j <= facets; ++j) {
        s[static_cast<size_t>(j)] = std::sin(2 * 3.14159265f * j / facets);
        c[static_cast<size_t>(j)] = std::cos(2 * 3.14159265f * j / facets);
    }
    const size_t leaves = static_cast<size_t>(tree->Leaves()->Count());
    std::vector<TAffineVector> vertices, normals, texCoords, leafVertices;
    std::vector<int32_t> strips;
    for (auto _ : state) {
        // clear keeps the capacity, so once the vectors have grown in the first iteration, later
        // ones append without allocating.
        vertices.clear();
        normals.clear();
        texCoords.clear();
        strips.clear();
        leafVertices.clear();
        for (const TMatrix& m : matrices) {
            for (float z : {0.12f, 0.88f})
                for (int j = 0; j <= facets; ++j) {
                    const size_t k = static_cast<size_t>(j);
                    // Two rings of seven points give 14 vertices per branch. Points carry w = 1
                    // and take the matrix's translation; normals carry w = 0 and don't.
                    vertices.push_back(AffineVectorMake(VectorTransform(TVector{c[k] * 0.12f, s[k] * 0.12f, z, 1}, m)));
                    normals.push_back(AffineVectorMake(VectorTransform(TVector{c[k], s[k], 0, 0}, m)));
                    texCoords.push_back({static_cast<float>(j) / facets, z, 0});
                    strips.push_back(static_cast<int32_t>(vertices.size()));
                }
            for (int child = 0; child < 3; ++child) {
                const TMatrix rotation = CreateRotationMatrix(TAffineVector{0.7f, 0.7f, 0}, 0.3f * child);
                const TMatrix scale = CreateScaleMatrix(TAffineVector{0.8f, 0.8f, 0.8f});
                const TMatrix translation = CreateTranslationMatrix(TAffineVector{0, 0, 0.9f});
                // The child matrices are computed for their cost alone; nothing stores them or
                // builds further branches from them.
                benchmark::DoNotOptimize(
                    MatrixMultiply(MatrixMultiply(scale, rotation), MatrixMultiply(translation, m)));
            }
        }
        for (size_t leaf = 0; leaf < leaves; ++leaf) {
            // Leaves are dealt out over the branches in turn and wrap around: with 10 matrices,
            // leaf 12 would use matrix 2.
            TMatrix m = matrices[leaf % matrices.size()];
            m = MatrixMultiply(m, CreateRotationMatrix(TAffineVector{0, 0, 1}, 0.1f * leaf));
            NormalizeMatrix(m);
            // The four corners go round a 0.2 by 0.2 square with one side on the y axis.
            for (const TVector& corner : {TVector{0, -0.1f, 0, 1}, TVector{0, 0.1f, 0, 1}, TVector{0.2f, 0.1f, 0, 1},
                                          TVector{0.2f, -0.1f, 0, 1}})
                leafVertices.push_back(AffineVectorMake(VectorTransform(corner, m)));
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(leafVertices.data());
    }
}

// Both halves of a pair report in the same unit, so their times can be compared directly.
BENCHMARK(BM_WaterStep256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaterStep256Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeightField512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeightField512Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeDepth8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeDepth8Peer)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
