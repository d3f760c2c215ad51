// A smooth turn over one second (1,000 lag steps of 1 ms) beside a hand-written loop of the same lag and one
// rotation, and 100,000 joystick move messages beside a hand-written five-point smoothing of the same readings.
#include "engine/effects/GLSmoothNavigator.h"
#include "engine/effects/Joystick.h"
#include "engine/scene/GLStage.h"
#include "rtl/System.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace vx {
namespace {

void BM_SmoothTurnOverOneSecond(benchmark::State& state)
{
    TGLStage scene(nullptr);
    TGLCamera* camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene.Cameras());
    TGLSmoothNavigator navigator(nullptr);
    navigator.SetObject(camera);
    navigator.SetUseVirtualUp(true);
    for (auto _ : state) {
        navigator.TurnHorizontal(0.01f, 1.0005f);
        benchmark::DoNotOptimize(navigator.CurrentHAngle());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SmoothTurnOverOneSecond);

// The peer: the same 1,000 clamped lag steps in a plain loop, then one rotation of two vectors about an axis.
void BM_HandWrittenLagAndRotation(benchmark::State& state)
{
    float last = 0;
    float direction[3] = {0, 0, 1}, up[3] = {0, 1, 0};
    for (auto _ : state) {
        float w = 0.01f * 50, total = 0;
        for (int i = 0; i < 1000; ++i) {
            w = std::clamp((0.001f * w + last * 150) / 151, -0.5f, 0.5f);
            last = w;
            total += w;
        }
        const float s = std::sin(total * 3.14159265f / 180), c = std::cos(total * 3.14159265f / 180);
        for (float* v : {direction, up}) {
            const float x = c * v[0] + s * v[2], z = c * v[2] - s * v[0];
            v[0] = x;
            v[2] = z;
        }
        benchmark::DoNotOptimize(direction);
        benchmark::DoNotOptimize(up);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_HandWrittenLagAndRotation);

uint32_t Reading(int i)
{
    const uint32_t x = uint32_t(32767 + (i * 37) % 20000), y = uint32_t(32767 - (i * 53) % 20000);
    return x | y << 16;
}

void BM_JoystickMoveMessages(benchmark::State& state)
{
    TJoystick joystick(nullptr);
    joystick.SetJoystickID(jidJoystick1);
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i)
            joystick.HandleJoystickMessage(MM_JOY1MOVE, 0, Reading(i));
        benchmark::DoNotOptimize(joystick.XPosition());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_JoystickMoveMessages)->Unit(benchmark::kMicrosecond);

// The peer: the same readings through two five-entry histories, the same line fit, deflections and rounding.
void BM_HandWrittenFivePointSmoothing(benchmark::State& state)
{
    std::array<int32_t, 5> xs{}, ys{};
    int32_t sx = 0, sy = 0, dx = 0, dy = 0;
    // The centre of a joystick never captured, as in the measured component; kept from being folded away.
    int32_t centre = 0;
    benchmark::DoNotOptimize(centre);
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            const uint32_t r = Reading(i);
            std::copy(xs.begin() + 1, xs.end(), xs.begin());
            std::copy(ys.begin() + 1, ys.end(), ys.begin());
            xs[4] = int32_t(r & 0xFFFF);
            ys[4] = int32_t(r >> 16);
            sx = int32_t(Round(double(-xs[0] + xs[2] + 2 * xs[3] + 3 * xs[4]) / 5));
            sy = int32_t(Round(double(-ys[0] + ys[2] + 2 * ys[3] + 3 * ys[4]) / 5));
            dx = centre == 0 ? 0 : int32_t(Round(double(sx - centre) * 100 / centre));
            dy = centre == 0 ? 0 : int32_t(Round(double(sy - centre) * 100 / centre));
        }
        benchmark::DoNotOptimize(dx);
        benchmark::DoNotOptimize(dy);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_HandWrittenFivePointSmoothing)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx
