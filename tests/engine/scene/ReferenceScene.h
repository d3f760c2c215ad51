// The reference scene of the frame benchmarks, as plain data that both the engine's scene and a hand-written
// OpenGL program draw: 1,000 unit cubes on a 10 x 10 x 10 grid, each with its own diffuse colour and 12 lit
// triangles; 8 omni lights of distinct colours with linear attenuation; one camera that sees the whole grid; a
// 640 x 480 picture. No culling, default sorting (every cube is opaque). Nothing here depends on the engine.
#pragma once

#include <array>
#include <cstddef>

namespace vx::reference {

inline constexpr int kViewportWidth = 640;
inline constexpr int kViewportHeight = 480;

// Cubes per edge of the grid, the distance between neighbouring cube centres, and the cube count.
inline constexpr int kGridSize = 10;
inline constexpr float kGridSpacing = 2;
inline constexpr int kCubeCount = kGridSize * kGridSize * kGridSize;

// Cube i sits at grid cell (i % 10, i / 10 % 10, i / 100), the grid centred on the origin: centres from -9 to 9.
inline std::array<float, 3> CubeCentre(int i)
{
    const float offset = (kGridSize - 1) * kGridSpacing / 2;
    return {(i % kGridSize) * kGridSpacing - offset, (i / kGridSize % kGridSize) * kGridSpacing - offset,
            (i / (kGridSize * kGridSize)) * kGridSpacing - offset};
}

// Its diffuse colour (alpha 1): the grid cell scaled into [0.1, 1] per channel, so no two cubes share one.
inline std::array<float, 4> CubeColour(int i)
{
    const auto channel = [](int cell) { return 0.1f + 0.1f * static_cast<float>(cell); };
    return {channel(i % kGridSize), channel(i / kGridSize % kGridSize), channel(i / (kGridSize * kGridSize)), 1};
}

// The unit cube (half-extent 0.5) as 12 counter-clockwise triangles; each vertex is a normal then a position.
struct TCubeVertex {
    float normal[3];
    float position[3];
};
inline constexpr std::array<TCubeVertex, 36> kCubeTriangles = {{
    // +x
    {{1, 0, 0}, {0.5f, -0.5f, -0.5f}},
    {{1, 0, 0}, {0.5f, 0.5f, -0.5f}},
    {{1, 0, 0}, {0.5f, 0.5f, 0.5f}},
    {{1, 0, 0}, {0.5f, -0.5f, -0.5f}},
    {{1, 0, 0}, {0.5f, 0.5f, 0.5f}},
    {{1, 0, 0}, {0.5f, -0.5f, 0.5f}},
    // -x
    {{-1, 0, 0}, {-0.5f, -0.5f, -0.5f}},
    {{-1, 0, 0}, {-0.5f, -0.5f, 0.5f}},
    {{-1, 0, 0}, {-0.5f, 0.5f, 0.5f}},
    {{-1, 0, 0}, {-0.5f, -0.5f, -0.5f}},
    {{-1, 0, 0}, {-0.5f, 0.5f, 0.5f}},
    {{-1, 0, 0}, {-0.5f, 0.5f, -0.5f}},
    // +y
    {{0, 1, 0}, {-0.5f, 0.5f, -0.5f}},
    {{0, 1, 0}, {-0.5f, 0.5f, 0.5f}},
    {{0, 1, 0}, {0.5f, 0.5f, 0.5f}},
    {{0, 1, 0}, {-0.5f, 0.5f, -0.5f}},
    {{0, 1, 0}, {0.5f, 0.5f, 0.5f}},
    {{0, 1, 0}, {0.5f, 0.5f, -0.5f}},
    // -y
    {{0, -1, 0}, {-0.5f, -0.5f, -0.5f}},
    {{0, -1, 0}, {0.5f, -0.5f, -0.5f}},
    {{0, -1, 0}, {0.5f, -0.5f, 0.5f}},
    {{0, -1, 0}, {-0.5f, -0.5f, -0.5f}},
    {{0, -1, 0}, {0.5f, -0.5f, 0.5f}},
    {{0, -1, 0}, {-0.5f, -0.5f, 0.5f}},
    // +z
    {{0, 0, 1}, {-0.5f, -0.5f, 0.5f}},
    {{0, 0, 1}, {0.5f, -0.5f, 0.5f}},
    {{0, 0, 1}, {0.5f, 0.5f, 0.5f}},
    {{0, 0, 1}, {-0.5f, -0.5f, 0.5f}},
    {{0, 0, 1}, {0.5f, 0.5f, 0.5f}},
    {{0, 0, 1}, {-0.5f, 0.5f, 0.5f}},
    // -z
    {{0, 0, -1}, {-0.5f, -0.5f, -0.5f}},
    {{0, 0, -1}, {-0.5f, 0.5f, -0.5f}},
    {{0, 0, -1}, {0.5f, 0.5f, -0.5f}},
    {{0, 0, -1}, {-0.5f, -0.5f, -0.5f}},
    {{0, 0, -1}, {0.5f, 0.5f, -0.5f}},
    {{0, 0, -1}, {0.5f, -0.5f, -0.5f}},
}};

// Eight omni lights at the corners of a box around the grid, each with its own diffuse colour; ambient and
// specular black, constant attenuation 1, linear kLightLinearAttenuation, quadratic 0.
inline constexpr int kLightCount = 8;
inline constexpr float kLightLinearAttenuation = 0.02f;
inline constexpr std::array<std::array<float, 3>, kLightCount> kLightPositions = {{
    {-14, -14, -14},
    {14, -14, -14},
    {-14, 14, -14},
    {14, 14, -14},
    {-14, -14, 14},
    {14, -14, 14},
    {-14, 14, 14},
    {14, 14, 14},
}};
inline constexpr std::array<std::array<float, 4>, kLightCount> kLightColours = {{
    {1, 0, 0, 1},
    {0, 1, 0, 1},
    {0, 0, 1, 1},
    {1, 1, 0, 1},
    {0, 1, 1, 1},
    {1, 0, 1, 1},
    {1, 1, 1, 1},
    {1, 0.5f, 0, 1},
}};

// The camera: at kCameraPosition looking at the origin with +y up, a vertical field of view of kFieldOfView
// degrees over the picture's height; near plane and depth of view as the engine's camera computes them.
inline constexpr std::array<float, 3> kCameraPosition = {20, 16, 34};
inline constexpr float kFieldOfView = 60;

// The second view: from the middle of the grid (between cubes) looking down -z, where culling by object skips
// the cubes behind the camera and beside its view.
inline constexpr std::array<float, 3> kInsideCameraPosition = {0, 0, 0};

} // namespace vx::reference
