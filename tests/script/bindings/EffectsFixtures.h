// Engine effects made for the binding tests, in a unit of their own: the effect headers and the script compiler's
// do not go together in one translation unit.
#pragma once

#include "rtl/SystemObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vx {

class TComponent;

// A fire manager of no owner, and its particle count.
std::unique_ptr<TComponent> MakeFireManager();
int32_t FireParticleCount(const TComponent& manager);

std::unique_ptr<TObject> NewTrail();
// The points of the trail's ring that are alive.
int32_t TrailLiveCount(const TObject* trail);

// A 64 x 64 memory viewer on a black, unlit scene looking down -z from (0, 0, 10) with a focal length of 10: a point
// (x, y) of the z = 0 plane shows at column 32 + 7.56 x and row 32 - 7.56 y. With Shadows, the effects tests' shadow
// scene: an omni light at (0, 0, 4) (Light), a white 8 x 8 floor and a red unit cube at (0, 0, 2) (Cube) under a
// shadow volume (Volume, accurate and capped, its lists empty), lighting and the stencil buffer on. Without it, a red
// unit cube (Cube) at the origin.
class TEffectsScene {
public:
    explicit TEffectsScene(bool Shadows);
    ~TEffectsScene();
    TEffectsScene(const TEffectsScene&) = delete;
    TEffectsScene& operator=(const TEffectsScene&) = delete;

    TObject* Stage() const;
    TObject* Light() const;
    TObject* Cube() const;
    TObject* Volume() const;
    // Renders a frame; the colour at a column and row of it.
    void Frame();
    std::array<int, 3> Pixel(int column, int row) const;
    // Whether the last frame equals the effects tests' golden of that name (never rewritten from here).
    bool FrameIsTheEffectsGolden(const std::string& name) const;

private:
    struct TParts;
    std::unique_ptr<TParts> parts_;
};

// What a motion blur answers for the rectangle textures it needs, in this process.
bool MotionBlurSupportsItsExtensions();

} // namespace vx
