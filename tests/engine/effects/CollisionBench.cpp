// Collision checks over 1,000 spheres spread in a volume: the manager's sweep beside testing every pair with the
// same checker, and beside the peer's hashed space colliding the same spheres. One first-person step of a sphere
// against a 100,352-triangle free-form map beside the peer's sphere-against-mesh test at the same spot.
#include "engine/effects/GLCollision.h"
#include "engine/effects/GLFPSMovement.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLVectorFileObjects.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#ifdef VX_HAVE_ODE
#include <ode/ode.h>
#endif

namespace vx {
namespace {

constexpr int cSpheres = 1000;
constexpr float cVolume = 40;
constexpr float cRadius = 0.5f;

// The same spread on every run.
std::vector<TAffineVector> SpherePositions()
{
    std::vector<TAffineVector> positions;
    uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f * cVolume;
    };
    for (int i = 0; i < cSpheres; ++i) {
        const float x = next();
        const float y = next();
        const float z = next();
        positions.push_back({x, y, z});
    }
    return positions;
}

struct TPairCounter : TObject {
    void Hit(TObject*, TGLBaseSceneObject*, TGLBaseSceneObject*) { ++Pairs; }
    int64_t Pairs = 0;
};

class TSphereScene {
public:
    TSphereScene()
    {
        manager.OnCollision = MakeMethod<&TPairCounter::Hit>(&counter);
        for (const TAffineVector& p : SpherePositions()) {
            auto* s = scene.Objects()->AddNewChild<TGLSphere>();
            s->SetRadius(cRadius);
            s->Position()->SetPoint(p);
            TGLBCollision* b = GetOrCreateCollision(s);
            b->SetBoundingMode(cbmSphere);
            b->SetManager(&manager);
            spheres.push_back(s);
        }
    }
    TGLStage scene{nullptr};
    TCollisionManager manager{nullptr};
    TPairCounter counter;
    std::vector<TGLSphere*> spheres;
};

void BM_CheckCollisions1000Spheres(benchmark::State& state)
{
    TSphereScene s;
    int64_t narrow = 0;
    for (auto _ : state) {
        s.counter.Pairs = 0;
        s.manager.CheckCollisions();
        narrow = s.manager.NarrowPhaseChecks();
    }
    state.counters["narrow"] = static_cast<double>(narrow);
    state.counters["pairs"] = static_cast<double>(s.counter.Pairs);
}
BENCHMARK(BM_CheckCollisions1000Spheres)->Unit(benchmark::kMicrosecond);

// Every pair through the same checker, with nothing to pick the pairs.
void BM_AllPairs1000Spheres(benchmark::State& state)
{
    TSphereScene s;
    const TFastCollisionChecker check = CollisionChecker(cbmSphere, cbmSphere);
    int64_t narrow = 0, pairs = 0;
    for (auto _ : state) {
        narrow = 0;
        pairs = 0;
        for (size_t i = 0; i < s.spheres.size(); ++i)
            for (size_t j = i + 1; j < s.spheres.size(); ++j) {
                ++narrow;
                if (check(s.spheres[i], s.spheres[j]))
                    ++pairs;
            }
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["narrow"] = static_cast<double>(narrow);
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_AllPairs1000Spheres)->Unit(benchmark::kMicrosecond);

// A height field of 224 × 224 cells, two triangles each, over 100 × 100 units, faces up.
void AddTerrain(std::vector<TAffineVector>& triangles)
{
    constexpr int n = 224;
    constexpr float cell = 100.0f / n;
    const auto h = [](int i, int j) { return 0.5f * std::sin(i * 0.3f) * std::cos(j * 0.2f); };
    const auto v = [&](int i, int j) { return TAffineVector{i * cell - 50, h(i, j), j * cell - 50}; };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            triangles.push_back(v(i, j));
            triangles.push_back(v(i, j + 1));
            triangles.push_back(v(i + 1, j));
            triangles.push_back(v(i + 1, j));
            triangles.push_back(v(i, j + 1));
            triangles.push_back(v(i + 1, j + 1));
        }
}

constexpr float cWalkerRadius = 1;
const TAffineVector cWalkFrom{3, 3, 4};
const TAffineVector cWalkTo{4, 0.2f, 4.5f};

// A walker of radius 1 stepping down onto the map.
class TTerrainWalk {
public:
    TTerrainWalk()
    {
        map = scene.Objects()->AddNewChild<TGLFreeForm>();
        AddTerrain(triangles);
        TMeshObject* mo = TMeshObject::CreateOwned(map->MeshObjects());
        for (const TAffineVector& p : triangles)
            mo->Vertices()->Add(p);
        map->BuildOctree();
        manager.Maps()->addMap(map);
        walker = scene.Objects()->AddNewChild<TGLDummyCube>();
        movement = GetOrCreateFPSMovement(walker);
        movement->SetManager(&manager);
        movement->SetSphereRadius(cWalkerRadius);
    }
    // One step from cWalkFrom towards cWalkTo; the centres where the sweeps stopped are left in the trail.
    void Step()
    {
        movement->CollisionStates()->Clear();
        walker->Position()->SetPoint(cWalkFrom);
        movement->SetOldPosition(walker->Position()->AsVector());
        walker->Position()->SetPoint(cWalkTo);
        movement->DoProgress(TProgressTimes{0.02, 1});
    }

    std::vector<TAffineVector> triangles;
    TGLStage scene{nullptr};
    TGLFPSMovementManager manager{nullptr};
    TGLFreeForm* map = nullptr;
    TGLDummyCube* walker = nullptr;
    TGLBFPSMovement* movement = nullptr;
};

void BM_FPSStep100kTriangles(benchmark::State& state)
{
    TTerrainWalk walk;
    for (auto _ : state)
        walk.Step();
    state.counters["triangles"] = static_cast<double>(walk.triangles.size() / 3);
    // The first entry holds the start alone.
    state.counters["contacts"] = walk.movement->CollisionStates()->Count() - 1;
    state.counters["y"] = walk.walker->Position()->AsVector()[1];
}
BENCHMARK(BM_FPSStep100kTriangles)->Unit(benchmark::kMicrosecond);

#ifdef VX_HAVE_ODE

void SphereNear(void* data, dGeomID o1, dGeomID o2)
{
    dContactGeom contact;
    if (dCollide(o1, o2, 1, &contact, sizeof(dContactGeom)) > 0)
        ++*static_cast<int64_t*>(data);
}

// The peer's hashed space over spheres of the same bounding radius at the same places: its broad phase and its
// sphere-sphere test for every pair it finds.
void BM_OdeSpaceCollide1000Spheres(benchmark::State& state)
{
    dInitODE2(0);
    {
        TSphereScene s;
        const float radius = s.spheres.front()->BoundingSphereRadius();
        dSpaceID space = dHashSpaceCreate(nullptr);
        for (const TAffineVector& p : SpherePositions()) {
            dGeomID g = dCreateSphere(space, radius);
            dGeomSetPosition(g, p[0], p[1], p[2]);
        }
        int64_t pairs = 0;
        for (auto _ : state) {
            pairs = 0;
            // A moved geom is what the manager's clients are on every check: their boxes are recomputed.
            for (int i = 0; i < dSpaceGetNumGeoms(space); ++i) {
                dGeomID g = dSpaceGetGeom(space, i);
                const dReal* p = dGeomGetPosition(g);
                dGeomSetPosition(g, p[0], p[1], p[2]);
            }
            dSpaceCollide(space, &pairs, &SphereNear);
        }
        state.counters["pairs"] = static_cast<double>(pairs);
        dSpaceDestroy(space);
    }
    dCloseODE();
}
BENCHMARK(BM_OdeSpaceCollide1000Spheres)->Unit(benchmark::kMicrosecond);

// The peer's sphere against the same mesh at each place the walker's step stopped, a little into the surface: one
// sphere-mesh test for each sweep that hit.
void BM_OdeSphereVsMesh100kTriangles(benchmark::State& state)
{
    dInitODE2(0);
    {
        TTerrainWalk walk;
        walk.Step();
        std::vector<TAffineVector> stops;
        for (int i = 1; i < walk.movement->CollisionStates()->Count(); ++i) {
            const TCollisionState* c = walk.movement->CollisionStates()->Items(i);
            stops.push_back({c->Position[0] - 0.02f * c->Normal[0], c->Position[1] - 0.02f * c->Normal[1],
                             c->Position[2] - 0.02f * c->Normal[2]});
        }
        std::vector<float> vertices;
        std::vector<dTriIndex> indices;
        for (const TAffineVector& p : walk.triangles) {
            indices.push_back(static_cast<dTriIndex>(vertices.size() / 3));
            vertices.insert(vertices.end(), {p[0], p[1], p[2]});
        }
        dTriMeshDataID data = dGeomTriMeshDataCreate();
        dGeomTriMeshDataBuildSingle(data, vertices.data(), 3 * sizeof(float), static_cast<int>(vertices.size() / 3),
                                    indices.data(), static_cast<int>(indices.size()), 3 * sizeof(dTriIndex));
        dGeomID mesh = dCreateTriMesh(nullptr, data, nullptr, nullptr, nullptr);
        dGeomID sphere = dCreateSphere(nullptr, cWalkerRadius);
        int contacts = 0;
        for (auto _ : state) {
            contacts = 0;
            for (const TAffineVector& p : stops) {
                dGeomSetPosition(sphere, p[0], p[1], p[2]);
                dContactGeom contact[8];
                contacts += dCollide(sphere, mesh, 8, contact, sizeof(dContactGeom));
            }
        }
        state.counters["tests"] = static_cast<double>(stops.size());
        state.counters["contacts"] = contacts;
        dGeomDestroy(sphere);
        dGeomDestroy(mesh);
        dGeomTriMeshDataDestroy(data);
    }
    dCloseODE();
}
BENCHMARK(BM_OdeSphereVsMesh100kTriangles)->Unit(benchmark::kMicrosecond);

#endif

} // namespace
} // namespace vx
