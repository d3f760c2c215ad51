// 500 unit boxes of mass 1 falling from a 10 x 10 x 5 grid onto the floor at Z = 0, advanced in steps of 1/60 s
// (two sub-steps of 1/120 s) for 10 simulated seconds; beside it the peer steps the same boxes on a plane with its
// quick-step solver (10 iterations, at most 4 contacts per pair, a hash space and auto-disable with the same
// thresholds). Each reports its time per step over the whole run, for the falling first 2 s and the resting rest.
#include "PhysicsTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#ifdef VX_HAVE_ODE
#include <ode/ode.h>
#endif

namespace vx {
namespace {

constexpr int kSteps = 600;
constexpr int kFallingSteps = 120;
constexpr float kFrame = 1.0f / 60;
constexpr float kSubStep = 1.0f / 120;

// The grid's box centres: 1.5 apart across, layers 1.5 apart from 1 up.
TAffineVector GridPosition(int i)
{
    const int x = i % 10, y = (i / 10) % 10, z = i / 100;
    return {(x - 4.5f) * 1.5f, (y - 4.5f) * 1.5f, 1 + z * 1.5f};
}

using TClock = std::chrono::steady_clock;

// Runs the frames, timing the falling and the resting phases apart, and reports both per step.
template <class TAdvance> void RunPhases(benchmark::State& state, TAdvance advance, double& falling, double& resting)
{
    for (int frame = 0; frame < kSteps; ++frame) {
        const auto start = TClock::now();
        advance();
        const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
        (frame < kFallingSteps ? falling : resting) += seconds;
    }
    state.SetIterationTime(falling + resting);
}

void Report(benchmark::State& state, double falling, double resting, int awake)
{
    const double runs = static_cast<double>(state.iterations());
    state.counters["ms_per_step"] = (falling + resting) * 1e3 / (runs * kSteps);
    state.counters["falling_ms_per_step"] = falling * 1e3 / (runs * kFallingSteps);
    state.counters["resting_ms_per_step"] = resting * 1e3 / (runs * (kSteps - kFallingSteps));
    state.counters["awake_at_end"] = awake;
}

void BM_VelmaraxBoxes(benchmark::State& state)
{
    double falling = 0, resting = 0;
    int awake = 0;
    for (auto _ : state) {
        physicstest::TTestWorld tw;
        TPhysics& w = tw.physics;
        w.FixedTimeStep = kSubStep;
        physicstest::AddFloor(w);
        for (int i = 0; i < 500; ++i) {
            if (state.range(0) == 0) {
                // A unit cube as the engine makes it: its full sizes are the box's half-extents.
                auto* box = physicstest::AddBox<TPhiObjectBox>(w, GridPosition(i));
                box->hx = box->hy = box->hz = 1;
            } else {
                // The same 14 points as a point cloud.
                physicstest::AddBox(w, GridPosition(i));
            }
        }
        RunPhases(
            state, [&] { w.Advance(kFrame); }, falling, resting);
        awake = 0;
        for (int i = 0; i < w.Bodies.Count(); ++i)
            awake += w.Bodies[i]->Frozen ? 0 : 1;
    }
    Report(state, falling, resting, awake);
}
BENCHMARK(BM_VelmaraxBoxes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

#ifdef VX_HAVE_ODE

struct TOdeScene {
    dWorldID world;
    dSpaceID space;
    dJointGroupID contacts;
};

void NearCallback(void* data, dGeomID a, dGeomID b)
{
    auto* scene = static_cast<TOdeScene*>(data);
    dBodyID ba = dGeomGetBody(a), bb = dGeomGetBody(b);
    if (ba != nullptr && bb != nullptr && dAreConnected(ba, bb))
        return;
    dContact contact[4];
    const int n = dCollide(a, b, 4, &contact[0].geom, sizeof(dContact));
    for (int i = 0; i < n; ++i) {
        // The same restitution and friction: elasticity 0.5 · 0.5, friction 0.5.
        contact[i].surface.mode = dContactBounce;
        contact[i].surface.mu = 0.5;
        contact[i].surface.bounce = 0.25;
        contact[i].surface.bounce_vel = 0.1;
        dJointID j = dJointCreateContact(scene->world, scene->contacts, &contact[i]);
        dJointAttach(j, ba, bb);
    }
}

void BM_OdeBoxes(benchmark::State& state)
{
    dInitODE2(0);
    double falling = 0, resting = 0;
    int awake = 0;
    for (auto _ : state) {
        TOdeScene scene{dWorldCreate(), dHashSpaceCreate(nullptr), dJointGroupCreate(0)};
        dWorldSetGravity(scene.world, 0, 0, -9.81);
        dWorldSetQuickStepNumIterations(scene.world, 10);
        // Our thresholds: a body is moving above 3 · 0.7 m/s or 3 · 30°/s, and freezes after 1 s below them.
        dWorldSetAutoDisableFlag(scene.world, 1);
        dWorldSetAutoDisableLinearThreshold(scene.world, 3 * 0.7);
        dWorldSetAutoDisableAngularThreshold(scene.world, 3 * 30 * 0.017453292);
        dWorldSetAutoDisableTime(scene.world, 1.0);
        dWorldSetAutoDisableSteps(scene.world, 1);
        dCreatePlane(scene.space, 0, 0, 1, 0);
        std::vector<dBodyID> bodies;
        for (int i = 0; i < 500; ++i) {
            dBodyID body = dBodyCreate(scene.world);
            const TAffineVector p = GridPosition(i);
            dBodySetPosition(body, p[0], p[1], p[2]);
            dMass mass;
            dMassSetBoxTotal(&mass, 1, 1, 1, 1);
            dBodySetMass(body, &mass);
            dGeomID geom = dCreateBox(scene.space, 1, 1, 1);
            dGeomSetBody(geom, body);
            bodies.push_back(body);
        }
        RunPhases(
            state,
            [&] {
                for (int sub = 0; sub < 2; ++sub) {
                    dSpaceCollide(scene.space, &scene, &NearCallback);
                    dWorldQuickStep(scene.world, kSubStep);
                    dJointGroupEmpty(scene.contacts);
                }
            },
            falling, resting);
        awake = 0;
        for (dBodyID body : bodies)
            awake += dBodyIsEnabled(body) ? 1 : 0;
        dJointGroupDestroy(scene.contacts);
        dSpaceDestroy(scene.space);
        dWorldDestroy(scene.world);
    }
    dCloseODE();
    Report(state, falling, resting, awake);
}
BENCHMARK(BM_OdeBoxes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

#endif

} // namespace
} // namespace vx
