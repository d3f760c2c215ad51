// Skinning 100,000 vertices with four bones each, beside the same weighted transform as a plain loop over
// contiguous arrays; and the interpolation of two 100-bone frames.
#include "engine/base/VectorGeometry.h"
#include "engine/objects/GLVectorFileObjects.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {
namespace {

// Each skinning benchmark builds its own scene from the same fixed seed, so both see identical
// vertices, bones and weights. The scene is left in the bent pose, with bone-space copies taken at
// rest; one benchmark lets the engine skin it, the other first unpacks those copies and the bone
// matrices into flat arrays. The interpolation benchmark needs neither mesh nor scene, just a
// skeleton with two frames. All setup stands before the timed loops, so it does not count in the
// results.
constexpr int kVertices = 100000;
constexpr int kBones = 16;
constexpr int kSlots = 4;

// A chain of bones along X, every bone turned a little in frame 1; a skinned object with four weights per vertex.
struct TSkinScene {
    std::unique_ptr<TGLBaseMesh> mesh{new TGLBaseMesh(nullptr)};
    TSkeletonMeshObject* skin = nullptr;

    TSkinScene()
    {
        TSkeleton* skeleton = mesh->Skeleton();
        TSkeletonBoneList* parent = skeleton->RootBones();
        for (int b = 0; b < kBones; ++b) {
            TSkeletonBone* bone = TSkeletonBone::CreateOwned(parent);
            bone->SetBoneID(b);
            parent = bone;
        }
        for (int f = 0; f < 2; ++f) {
            TSkeletonFrame* frame = TSkeletonFrame::CreateOwned(skeleton->Frames());
            for (int b = 0; b < kBones; ++b) {
                // Offsets are relative to the parent, so in the unturned frame 0 bone b stands at
                // x = b: bone 5 at 5, the last at 15.
                frame->Position()->Add(b == 0 ? 0.0f : 1.0f, 0.0f, 0.0f);
                frame->Rotation()->Add(0.0f, 0.05f * static_cast<float>(f), 0.1f * static_cast<float>(f));
            }
        }
        skin = new TSkeletonMeshObject();
        uint32_t seed = 12345;
        // Unsigned arithmetic wraps at 32 bits, which gives the same sequence on every run and
        // platform.
        auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        for (int v = 0; v < kVertices; ++v) {
            TVertexBoneWeightDynArray weights(kSlots);
            // The slots are drawn independently, so one bone may fill several of them; the four
            // weights still add up to 1.
            for (int s = 0; s < kSlots; ++s)
                weights[static_cast<size_t>(s)] = {static_cast<int32_t>(next() % kBones), 0.25f};
            skin->AddWeightedBones(weights);
            skin->Vertices()->Add(static_cast<float>(next() % 1600) / 100, static_cast<float>(next() % 100) / 100,
                                  0.0f);
            skin->Normals()->Add(0.0f, 1.0f, 0.0f);
        }
        mesh->MeshObjects()->Add(skin);
        // The rest pose must be current when the bone-space copies are made: a vertex at x = 6.5
        // is then kept as 1.5 for bone 5. Taken after the move to frame 1, the copies would cancel
        // the bend and skinning would give back the original positions.
        skeleton->MorphTo(0);
        skeleton->RootBones()->PrepareGlobalMatrices();
        skin->PrepareBoneMatrixInvertedMeshes();
        skeleton->MorphTo(1);
        // Changing the frame alone does not leave the bones' matrices in the new pose; the
        // flat-array benchmark copies them as they stand here.
        skeleton->RootBones()->PrepareGlobalMatrices();
    }
};

void BM_ApplyCurrentSkeletonFrame(benchmark::State& state)
{
    TSkinScene scene;
    for (auto _ : state) {
        scene.skin->ApplyCurrentSkeletonFrame(false);
        benchmark::DoNotOptimize((*scene.skin->Vertices())[kVertices - 1]);
    }
}
BENCHMARK(BM_ApplyCurrentSkeletonFrame)->Unit(benchmark::kMillisecond);

// The peer: the same bone-space positions and normals, weights and matrices in flat arrays.
void BM_PlainWeightedTransform(benchmark::State& state)
{
    TSkinScene scene;
    std::vector<float> positions(size_t(kSlots) * kVertices * 3), normals(positions.size());
    std::vector<int32_t> bones(size_t(kSlots) * kVertices);
    std::vector<float> weights(bones.size());
    for (int s = 0; s < kSlots; ++s)
        for (int v = 0; v < kVertices; ++v) {
            // The engine keeps one mesh copy per slot; here a vertex's four slots lie side by
            // side. Vertex 2, slot 3 is entry 11, its coordinates floats 33 to 35.
            const size_t i = size_t(v) * kSlots + size_t(s);
            for (int k = 0; k < 3; ++k) {
                positions[i * 3 + size_t(k)] = (*scene.skin->BoneMatrixInvertedMesh(s)->Vertices())[v][k];
                normals[i * 3 + size_t(k)] = (*scene.skin->BoneMatrixInvertedMesh(s)->Normals())[v][k];
            }
            bones[i] = scene.skin->VerticesBonesWeights()[v][s].BoneID;
            weights[i] = scene.skin->VerticesBonesWeights()[v][s].Weight;
        }
    std::vector<TMatrix> matrices(kBones);
    for (int b = 0; b < kBones; ++b)
        matrices[size_t(b)] = scene.mesh->Skeleton()->BoneByID(b)->GlobalMatrix();
    std::vector<float> outPositions(size_t(kVertices) * 3), outNormals(outPositions.size());
    for (auto _ : state) {
        for (int v = 0; v < kVertices; ++v) {
            float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
            for (int s = 0; s < kSlots; ++s) {
                const size_t i = size_t(v) * kSlots + size_t(s);
                const float w = weights[i];
                if (w == 0)
                    continue;
                const TMatrix& m = matrices[size_t(bones[i])];
                const float* a = &positions[i * 3];
                const float* b = &normals[i * 3];
                for (int k = 0; k < 3; ++k) {
                    // Row vectors, with the translation in row 3 inside the weighted sum: 1.5
                    // along X under an unturned bone at x = 5 adds 0.25 * 6.5 = 1.625. Normals
                    // leave that row out, being directions.
                    p[k] += w * (a[0] * m[0][k] + a[1] * m[1][k] + a[2] * m[2][k] + m[3][k]);
                    n[k] += w * (b[0] * m[0][k] + b[1] * m[1][k] + b[2] * m[2][k]);
                }
            }
            for (int k = 0; k < 3; ++k) {
                outPositions[size_t(v) * 3 + size_t(k)] = p[k];
                outNormals[size_t(v) * 3 + size_t(k)] = n[k];
            }
        }
        benchmark::DoNotOptimize(outPositions.data());
        benchmark::DoNotOptimize(outNormals.data());
    }
}
BENCHMARK(BM_PlainWeightedTransform)->Unit(benchmark::kMillisecond);

void BM_SkeletonLerp(benchmark::State& state)
{
    // No bones are created: the 100 entries exist only in the frames' lists, so no global matrices
    // or skinning enter this timing.
    TSkeleton skeleton;
    for (int f = 0; f < 2; ++f) {
        TSkeletonFrame* frame = TSkeletonFrame::CreateOwned(skeleton.Frames());
        for (int b = 0; b < 100; ++b) {
            frame->Position()->Add(static_cast<float>(b), static_cast<float>(f), 0.0f);
            frame->Rotation()->Add(0.01f * static_cast<float>(b), 0.3f * static_cast<float>(f), 0.0f);
        }
    }
    for (auto _ : state) {
        // Every pass blends the same stored frames, so results do not build up: Y positions become
        // 0.3 and Y rotations 0.3 * 0.3 = 0.09.
        skeleton.Lerp(0, 1, 0.3f);
        benchmark::DoNotOptimize(skeleton.CurrentFrame());
    }
}
BENCHMARK(BM_SkeletonLerp)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
