// The water plane: its grid, mask and strips, rain, the wave step and the drawing of the strips.
#include "engine/objects/GLWaterPlane.h"

#include "engine/base/GLCrossPlatform.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vx {

namespace {
// At this limit the grid has 4096 * 4096, about 16.8 million cells.
constexpr int32_t cMaxWaterResolution = 4096;
// The catch-up steps of one frame: beyond them a slow frame loses simulated time rather than stall the next one.
constexpr int32_t cMaxCatchupIterations = 1000;
} // namespace

void GLWaterPlaneInitialization()
{
    RegisterClass(TGLWaterPlane::StaticClass());
}

void GLWaterPlaneFinalization()
{
    UnRegisterClass(TGLWaterPlane::StaticClass());
}

TGLWaterPlane::TGLWaterPlane(TComponent* AOwner) : TGLStageObject(AOwner), mask_(std::make_unique<TPicture>())
{
    TGLObjectStyles style = ObjectStyle();
    style.Include(osDirectDraw);
    SetObjectStyle(style);
    mask_->OnChange = MakeMethod<&TGLWaterPlane::MaskChanged>(this);
    // Needs mask_ in place, since the Reset inside it reads the picture.
    InitResolution();
}

TGLWaterPlane::~TGLWaterPlane()
{
    // Detached first, so that a change notice raised while the picture is destroyed cannot reach a
    // half-destroyed plane.
    mask_->OnChange = TNotifyEvent();
}

void TGLWaterPlane::Publish(TPublisher& p)
{
    using O = TGLWaterPlane;
    p.Property("Active", &O::Active, &O::SetActive).Default(true);
    p.Property("RainTimeInterval", &O::RainTimeInterval, &O::SetRainTimeInterval).Default(500);
    p.Property("RainForce", &O::RainForce, &O::SetRainForce);
    p.Property("Viscosity", &O::Viscosity, &O::SetViscosity);
    p.Property("Elastic", &O::Elastic, &O::SetElastic);
    p.Property("Resolution", &O::Resolution, &O::SetResolution).Default(64);
    p.Property("Options", &O::Options, &O::SetOptions).Default(TGLWaterPlaneOptions{wpoTextured}.Bits());
    p.Property("Mask", &O::Mask, &O::SetMask);
    p.Property("SimulationFrequency", &O::SimulationFrequency, &O::SetSimulationFrequency);
    p.Property("MaximumCatchupIterations", &O::MaximumCatchupIterations, &O::SetMaximumCatchupIterations).Default(1);
}

void TGLWaterPlane::Assign(TPersistent* Source)
{
    // The values pass through the setters and their range checks. A source of another class is
    // left to the inherited method.
    if (auto* source = dynamic_cast<TGLWaterPlane*>(Source)) {
        active_ = source->active_;
        SetRainTimeInterval(source->rainTimeInterval_);
        SetRainForce(source->rainForce_);
        SetViscosity(source->viscosity_);
    }
    inherited::Assign(Source);
}

// Sizes all the grid arrays together, because the loops index them with one cell number: outer
// index * resolution + inner index.
void TGLWaterPlane::InitResolution()
{
    const int32_t r = resolution_;
    const size_t cells = static_cast<size_t>(r) * static_cast<size_t>(r);
    texCoords_.resize(cells);
    vertices_.resize(cells);
    const float fr = static_cast<float>(r);
    for (int32_t a = 0; a < r; ++a)
        for (int32_t b = 0; b < r; ++b) {
            const size_t i = static_cast<size_t>(a) * static_cast<size_t>(r) + static_cast<size_t>(b);
            // The grid is one unit wide and centred. With resolution 64, index 0 lies at -0.5 and
            // index 63 at 31/64, about 0.484, with texture coordinates from 0 to about 0.984.
            texCoords_[i] = {static_cast<float>(a) / fr, static_cast<float>(b) / fr};
            vertices_[i] = {(static_cast<float>(a) - fr / 2) / fr, 0, (static_cast<float>(b) - fr / 2) / fr};
        }
    // The Y part stays at 2048, as IterComputeNormals writes X and Z only. Border cells, which it
    // skips, keep pointing straight up.
    normals_.assign(cells, TAffineVector{0, 2048, 0});
    heights_.resize(cells);
    velocities_.resize(cells);
    locks_.resize(cells);
    // resize keeps old cell values, so Reset has to clear them before the first step runs.
    Reset();
    Iterate();
    StructureChanged();
}

void TGLWaterPlane::Reset()
{
    const int32_t r = resolution_;
    std::fill(heights_.begin(), heights_.end(), 0.0f);
    std::fill(velocities_.begin(), velocities_.end(), 0.0f);
    std::fill(locks_.begin(), locks_.end(), uint8_t{0});
    // Without a mask picture, no cell is locked and the strips cover the whole grid.
    if (mask_->Width() > 0) {
        TBitmap stretched;
        stretched.SetPixelFormat(pf32bit);
        stretched.SetSize(r, r);
        stretched.Canvas()->StretchDraw(TRect{0, 0, r, r}, mask_->Graphic());
        for (int32_t row = 0; row < r; ++row) {
            // 32-bit rows hold B, G, R, A; the rows count from the bottom of the picture.
            const uint8_t* line = stretched.ScanLine(r - 1 - row);
            // The green byte decides: 127 or less locks the cell, 128 or more leaves it moving.
            for (int32_t k = 0; k < r; ++k)
                locks_[static_cast<size_t>(k) + static_cast<size_t>(row) * static_cast<size_t>(r)] =
                    line[static_cast<size_t>(k) * 4 + 1] < 128;
        }
    }
    // Built after the locks, which decide where strips are interrupted. A strip joins rows a and a
    // + 1, so an unmasked row gives one strip of 2 * r indices, or r - 1 quads.
    strips_.clear();
    for (int32_t a = 0; a + 1 < r; ++a) {
        std::vector<uint32_t> strip;
        for (int32_t b = 0; b < r; ++b) {
            const size_t p = static_cast<size_t>(a) * static_cast<size_t>(r) + static_cast<size_t>(b);
            const size_t q = p + static_cast<size_t>(r);
            // A pair is left out only after an even number of pairs, so that the strip keeps whole quads.
            bool masked = locks_[p] && locks_[q] && (b + 1 == r || (locks_[p + 1] && locks_[q + 1])) &&
                          (strip.size() / 2) % 2 == 0;
            // If masking starts after three pairs, the fourth is still added. The next masked pair
            // then closes a strip of four pairs, which is three quads.
            if (!masked) {
                strip.push_back(static_cast<uint32_t>(p));
                strip.push_back(static_cast<uint32_t>(q));
            } else if (!strip.empty()) {
                strips_.push_back(std::move(strip));
                // A moved-from vector has no defined contents, so it is set to empty before it is
                // filled again.
                strip = {};
            }
        }
        if (!strip.empty())
            strips_.push_back(std::move(strip));
    }
}

// X is the inner index and Y the outer one. Border cells are refused because the wave step leaves
// them at rest. The velocity is set, not added, so repeated hits on a cell do not pile up.
void TGLWaterPlane::CreateRippleAtGridPos(int32_t X, int32_t Y)
{
    if (X > 0 && X < resolution_ - 1 && Y > 0 && Y < resolution_ - 1)
        velocities_[static_cast<size_t>(X) + static_cast<size_t>(Y) * static_cast<size_t>(resolution_)] = rainForce_;
}

void TGLWaterPlane::CreateRippleAtWorldPos(const TVector& pos)
{
    const TVector local = AbsoluteToLocal(pos);
    const float r = static_cast<float>(resolution_);
    // The cell's outer index runs along X and its inner one along Z: the grid position takes them in that order,
    // so that the kick lands under the position.
    const auto alongX = static_cast<int32_t>(Round((local[0] + 0.5f) * r));
    // With resolution 64, a local coordinate of 0.25 gives 0.75 * 64 = 48. Positions off the plane
    // yield indices that CreateRippleAtGridPos drops.
    const auto alongZ = static_cast<int32_t>(Round((local[2] + 0.5f) * r));
    CreateRippleAtGridPos(alongZ, alongX);
}

void TGLWaterPlane::CreateRippleAtWorldPos(float x, float y, float z)
{
    CreateRippleAtWorldPos(TVector{x, y, z, 1});
}

void TGLWaterPlane::CreateRippleRandom()
{
    // Random(n) gives 0 to n - 1, so at resolution 64 the result runs from 2 to 62, inside the
    // border that CreateRippleAtGridPos refuses.
    const int32_t y = 2 + Random(resolution_ - 3);
    const int32_t x = 2 + Random(resolution_ - 3);
    CreateRippleAtGridPos(x, y);
}

void TGLWaterPlane::IterComputeVelocity()
{
    const int32_t r = resolution_;
    const float f = elastic_ * 0.01f;
    const float* h = heights_.data();
    float* v = velocities_.data();
    const uint8_t* locked = locks_.data();
    // Border cells are left out because they lack some of the eight neighbours read below.
    for (int32_t a = 1; a + 1 < r; ++a) {
        const ptrdiff_t row = static_cast<ptrdiff_t>(a) * r;
        for (int32_t b = 1; b + 1 < r; ++b) {
            const ptrdiff_t i = row + b;
            if (locked[i])
                continue;
            // The four sides weigh 4 and the four corners 1, 20 in total, so the factor 0.05 turns
            // the sum into a mean and still water gets no velocity. A cell of height 1 among zeros
            // gains f, which pulls it down in IterComputePositions.
            const float neighbours = 4 * (h[i - 1] + h[i + 1] + h[i - r] + h[i + r]) + h[i - r - 1] + h[i - r + 1] +
                                     h[i + r - 1] + h[i + r + 1];
            v[i] += (h[i] - neighbours * 0.05f) * f;
        }
    }
}

void TGLWaterPlane::IterComputePositions()
{
    const float f = static_cast<float>(resolution_) * 0.02f;
    const float toY = 0.0001f / static_cast<float>(resolution_);
    const float viscosity = viscosity_;
    const size_t cells = heights_.size();
    for (size_t i = 0; i < cells; ++i) {
        if (locks_[i])
            continue;
        // The height moves with the velocity from before damping. Viscosity is a factor kept per
        // step: 1 damps nothing, 0 stops the cell after this move.
        heights_[i] -= f * velocities_[i];
        velocities_[i] *= viscosity;
        vertices_[i][1] = toY * heights_[i];
    }
}

void TGLWaterPlane::IterComputeNormals()
{
    const int32_t r = resolution_;
    const float* h = heights_.data();
    for (int32_t a = 1; a + 1 < r; ++a) {
        const ptrdiff_t row = static_cast<ptrdiff_t>(a) * r;
        for (int32_t b = 1; b + 1 < r; ++b) {
            const ptrdiff_t i = row + b;
            TAffineVector& n = normals_[static_cast<size_t>(i)];
            n[0] = h[i + 1] - h[i - 1];
            n[2] = h[i + r] - h[i - r];
        }
    }
}

void TGLWaterPlane::Iterate()
{
    // A hidden plane stands still and keeps its waves as they are.
    if (!Visible())
        return;
    const int64_t start = PerformanceCounterValue();
    // The order matters: velocities come from the old heights, positions from the new velocities,
    // and normals from the new heights.
    IterComputeVelocity();
    IterComputePositions();
    IterComputeNormals();
    lastIterationStepTime_ = static_cast<float>(PrecisionTimerElapsed(start));
}

void TGLWaterPlane::DoProgress(const TProgressTimes& progressTime)
{
    inherited::DoProgress(progressTime);
    if (!active_ || !Visible())
        return;
    const auto deltaTime = static_cast<float>(progressTime.deltaTime);
    // However many a stored value asks for, a frame catches up at most this many times.
    const int32_t catchup = std::clamp(maximumCatchupIterations_, 0, cMaxCatchupIterations);
    if (rainTimeInterval_ > 0) {
        const float interval = static_cast<float>(rainTimeInterval_) / 1000;
        rainCountdown_ -= deltaTime;
        int32_t drops = 0;
        while (rainCountdown_ <= 0) {
            CreateRippleRandom();
            rainCountdown_ += interval;
            // Counted after the drop, so a frame makes at most catchup + 1 drops: one for 0, two
            // for 1.
            if (++drops > catchup) {
                // What is still owed is given up. With interval 0.5, catchup 1 and a countdown at
                // -1.9, two drops bring it to -0.9, and it restarts at 0.5.
                if (rainCountdown_ < 0)
                    rainCountdown_ = interval;
                break;
            }
        }
    }
    simulationCountdown_ -= deltaTime;
    // No step is due yet, so the mesh is unchanged and no redraw is announced.
    if (simulationCountdown_ > 0)
        return;
    const float period = 1 / simulationFrequency_;
    int32_t steps = 0;
    while (simulationCountdown_ <= 0) {
        Iterate();
        simulationCountdown_ += period;
        if (++steps > catchup) {
            if (simulationCountdown_ < 0)
                simulationCountdown_ = period;
            break;
        }
    }
    // Announced once after all the steps, since the intermediate ones are not shown.
    StructureChanged();
}

TVector TGLWaterPlane::AxisAlignedDimensionsUnscaled()
{
    const float half = static_cast<float>(std::abs(resolution_)) * 0.5f;
    return {half, 0, half, 0};
}

void TGLWaterPlane::BuildList(TRenderContextInfo&)
{
    // Saves the client array state, so that the pop at the end undoes the pointers and enables set
    // here.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // The arrays point straight into the vectors, which InitResolution may reallocate, so the
    // pointers are set anew on each call.
    glVertexPointer(3, GL_FLOAT, 0, vertices_.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    glNormalPointer(GL_FLOAT, 0, normals_.data());
    glEnableClientState(GL_NORMAL_ARRAY);
    if (options_.Contains(wpoTextured)) {
        xglTexCoordPointer(2, GL_FLOAT, 0, texCoords_.data());
        xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    } else {
        xglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    const bool locked = GL_EXT_compiled_vertex_array;
    if (locked)
        glLockArraysEXT(0, static_cast<GLsizei>(vertices_.size()));
    // Two indices make one pair of the quad strip, and two pairs make the first quad.
    for (const std::vector<uint32_t>& strip : strips_)
        glDrawElements(GL_QUAD_STRIP, static_cast<GLsizei>(strip.size()), GL_UNSIGNED_INT, strip.data());
    if (locked)
        glUnlockArraysEXT();
    glPopClientAttrib();
}

void TGLWaterPlane::SetRainTimeInterval(int32_t value)
{
    // A value out of range is ignored and the old one kept. 0 is allowed and turns the rain off in
    // DoProgress.
    if (value >= 0 && value <= 1000000)
        rainTimeInterval_ = value;
}

void TGLWaterPlane::SetRainForce(float value)
{
    if (value >= 0 && value <= 1e6f)
        rainForce_ = value;
}

void TGLWaterPlane::SetViscosity(float value)
{
    // Above 1 the factor would make velocities grow with each step instead of fading.
    if (value >= 0 && value <= 1)
        viscosity_ = value;
}

void TGLWaterPlane::SetResolution(int32_t value)
{
    if (value == resolution_)
        return;
    // The grid takes some 40 bytes a cell: a stored world may not ask for more than a few hundred megabytes.
    if (value > cMaxWaterResolution)
        throw EPropertyError(Format("Water plane resolution %d above %d", {value, cMaxWaterResolution}));
    // The lower bound covers negative values too, and keeps the range given to Random in
    // CreateRippleRandom positive.
    resolution_ = value < 16 ? 16 : value;
    InitResolution();
}

void TGLWaterPlane::SetOptions(TGLWaterPlaneOptions value)
{
    if (value == options_)
        return;
    options_ = value;
    StructureChanged();
}

void TGLWaterPlane::SetMask(TPicture* value)
{
    // Copies into the plane's own picture; the rebuild is left to MaskChanged, which is hooked to
    // its OnChange.
    mask_->Assign(value);
}

void TGLWaterPlane::MaskChanged(TObject*)
{
    // Locks and strips both derive from the mask and must be rebuilt together; the running waves
    // are flattened with them.
    Reset();
    StructureChanged();
}

void TGLWaterPlane::SetSimulationFrequency(float value)
{
    // A NaN would slip past the lower bound below, as it compares false with 1, and an infinite
    // value would make the step period 0.
    if (value == simulationFrequency_ || !std::isfinite(value))
        return;
    simulationFrequency_ = value < 1 ? 1 : value;
    // Makes the next progress step at once, without waiting out a period of the old frequency.
    simulationCountdown_ = 0;
}

} // namespace vx
