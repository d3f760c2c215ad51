/*
 * Draws a planet's glowing atmosphere as concentric rings turned towards the camera, coloured
 * vertex by vertex. DoRender works relative to the planet's centre and first sets eye_,
 * sunDirection_ and invThickness_, which the colour methods read, so those are meaningful only
 * after that set-up. For a vertex, ComputeVertexColor finds the stretch of the view ray inside the
 * shell and AtmosphereColor sums the light along it. Two rings at a time are kept in vertices_ and
 * colors_, whose size SetSlices fixes. Without a sun no shell is drawn.
 */
#include "engine/effects/GLAtmosphere.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryScalar.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/System.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vx {

namespace {

constexpr float DefaultOpacity = 2.1f;
constexpr float DefaultAtmosphereRadius = 3.55f;
constexpr float DefaultPlanetRadius = 3.395f;
// A value this close to its default is not stored: an atmosphere radius of 3.55005 counts as 3.55,
// while 3.5502 is written.
constexpr float StoreTolerance = 0.0001f;
constexpr int RingCount = 14;

// Sets w to 1 to make a position; eye_ is kept with w at 0, as a direction.
TVector Point(const TVector& v)
{
    return TVector{v[0], v[1], v[2], 1};
}

} // namespace

TGLCustomAtmosphere::TGLCustomAtmosphere(TComponent* AOwner)
    : TGLBaseSceneObject(AOwner), lowAtmColor_(std::make_unique<TGLColor>(this, TColorVector{1, 1, 1, 1})),
      highAtmColor_(std::make_unique<TGLColor>(this, TColorVector{0, 0, 1, 1}))
{
    // Goes through the setter because that also sizes and fills the tables DoRender indexes.
    SetSlices(60);
}

TGLCustomAtmosphere::~TGLCustomAtmosphere()
{
    // Withdraws the free notification, so the sun keeps no link to a destroyed atmosphere.
    SetSun(nullptr);
}

void TGLCustomAtmosphere::Assign(TPersistent* Source)
{
    inherited::Assign(Source);
    if (auto* source = dynamic_cast<TGLCustomAtmosphere*>(Source)) {
        SetSlices(source->slices_);
        Opacity = source->Opacity;
        // The radii are copied straight to the fields, since either setter may adjust the other
        // radius and the pair would not arrive unchanged.
        atmosphereRadius_ = source->atmosphereRadius_;
        planetRadius_ = source->planetRadius_;
        lowAtmColor_->Assign(source->lowAtmColor_.get());
        highAtmColor_->Assign(source->highAtmColor_.get());
        BlendingMode = source->BlendingMode;
        SetSun(source->sun_);
    }
}

TVector TGLCustomAtmosphere::AxisAlignedDimensionsUnscaled()
{
    return TVector{atmosphereRadius_, atmosphereRadius_, atmosphereRadius_, 0};
}

void TGLCustomAtmosphere::SetSun(TGLBaseSceneObject* value)
{
    if (value == sun_)
        return;
    if (sun_ != nullptr)
        sun_->RemoveFreeNotification(this);
    sun_ = value;
    if (sun_ != nullptr)
        sun_->FreeNotification(this);
}

void TGLCustomAtmosphere::Notification(TComponent* AComponent, TOperation Operation)
{
    // The sun is being removed, so the pointer must go before the next DoRender could follow it.
    if (Operation == opRemove && AComponent == sun_)
        sun_ = nullptr;
    inherited::Notification(AComponent, Operation);
}

// Both range checks throw before anything changes, so a refused count leaves the old tables in
// place.
void TGLCustomAtmosphere::SetSlices(int32_t value)
{
    if (value <= 0)
        throw EGLAtmosphereException("Slices must be more than0!");
    // A count read from a file or set by a script sizes the ring's tables: far more slices than a ring can show
    // would take gigabytes.
    if (value > cMaxAtmosphereSlices)
        throw EGLAtmosphereException("Slices must be at most " + std::to_string(cMaxAtmosphereSlices) + "!");
    slices_ = value;
    // One entry more than there are slices lets a ring end at 360 degrees, where it began.
    const auto n = static_cast<size_t>(value) + 1;
    sinCache_.assign(n, 0);
    cosCache_.assign(n, 0);
    PrepareSinCosCache(sinCache_, cosCache_, 0, 360);
    // Room for two rings, the current and the previous one: 60 slices give 61 entries a ring and
    // 122 in all.
    vertices_.assign(2 * n, TVector{});
    colors_.assign(2 * n, TVector{});
}

void TGLCustomAtmosphere::SetAtmosphereRadius(float value)
{
    atmosphereRadius_ = value;
    // Keeps a positive atmosphere radius above the planet's: setting 3 while the planet is 3.395
    // shrinks the planet to about 2.97.
    if (!(value > planetRadius_))
        planetRadius_ = value / 1.01f;
}

void TGLCustomAtmosphere::SetPlanetRadius(float value)
{
    planetRadius_ = value;
    // The mirror case raises the atmosphere: a planet radius of 4 against 3.55 gives 4.04.
    if (value >= atmosphereRadius_)
        atmosphereRadius_ = value * 1.01f;
}

void TGLCustomAtmosphere::SetOptimalAtmosphere(float ARadius)
{
    // Fixed margins make the shell 0.32 thick whatever the radius.
    atmosphereRadius_ = ARadius + 0.25f;
    planetRadius_ = ARadius - 0.07f;
}

void TGLCustomAtmosphere::SetOptimalAtmosphere2(float ARadius)
{
    // Here the margins grow with the radius: 30 gives an atmosphere of 32 and a planet of 29.4.
    atmosphereRadius_ = ARadius + ARadius / 15;
    planetRadius_ = ARadius - ARadius / 50;
}

void TGLCustomAtmosphere::TogleBlendingMode()
{
    BlendingMode = BlendingMode == abmOneMinusSrcAlpha ? abmOneMinusDstColor : abmOneMinusSrcAlpha;
}

bool TGLCustomAtmosphere::StoreOpacity() const
{
    return std::abs(Opacity - DefaultOpacity) > StoreTolerance;
}

bool TGLCustomAtmosphere::StoreAtmosphereRadius() const
{
    return std::abs(atmosphereRadius_ - DefaultAtmosphereRadius) > StoreTolerance;
}

bool TGLCustomAtmosphere::StorePlanetRadius() const
{
    return std::abs(planetRadius_ - DefaultPlanetRadius) > StoreTolerance;
}

void TGLCustomAtmosphere::SetBlendingFunction() const
{
    // Both modes scale the new colour by the alpha already in the frame buffer, so the glow
    // depends on what was drawn there before.
    if (BlendingMode == abmOneMinusDstColor)
        glBlendFunc(GL_DST_ALPHA, GL_ONE_MINUS_DST_COLOR);
    else
        glBlendFunc(GL_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

TVector TGLCustomAtmosphere::AtmosphereColor(const TVector& s, const TVector& e) const
{
    TVector color{0, 0, 0, 0};
    const float d = VectorDistance(s, e);
    // Two samples plus three per shell thickness travelled, capped at 10: a path of two
    // thicknesses takes 8, one of four would take 14 and gets 10. The count is never below 2, so
    // the division is sound.
    const auto n = static_cast<int32_t>(std::min<int64_t>(Round(d * 3 * invThickness_) + 2, 10));
    const float step = 1.0f / static_cast<float>(n);
    const float w = d * step * Opacity;
    // Each sample dims what lies behind it by this factor. A path of 0.31 in 8 samples at opacity
    // 2.1 gives w of about 0.081, keep 0.959 and gain 0.074.
    const float keep = 1 - w * 0.5f;
    const float gain = w / 1.1f;
    const TColorVector& low = lowAtmColor_->Color();
    const TColorVector& high = highAtmColor_->Color();
    // Runs from the far end back to the viewer's side, because nearer samples must be laid over
    // farther ones.
    for (int32_t k = n - 1; k >= 0; --k) {
        const float t = static_cast<float>(k) * step;
        TVector p{s[0] + (e[0] - s[0]) * t, s[1] + (e[1] - s[1]) * t, s[2] + (e[2] - s[2]) * t, 0};
        // The 0.1 carries light a little past the day side's edge, to about 5.7 degrees beyond the
        // terminator.
        const float c = VectorDotProduct(VectorNormalize(p), sunDirection_) + 0.1f;
        if (c > 0) {
            // Height in the shell, 0 at the planet's surface and 1 at the top, which blends the
            // low colour into the high one.
            const float h = (VectorLength(p) - planetRadius_) * invThickness_;
            for (size_t ch = 0; ch < 3; ++ch) {
                const float atm = low[ch] + (high[ch] - low[ch]) * h;
                color[ch] = color[ch] * keep + atm * (c * gain);
            }
        } else {
            for (size_t ch = 0; ch < 3; ++ch)
                color[ch] *= keep;
        }
    }
    // The sample count cancels out, since n times gain is d * Opacity / 1.1; opacity therefore
    // counts twice. The path of 0.31 at opacity 2.1 gives an alpha of about 0.124.
    color[3] = static_cast<float>(n) * gain * Opacity * 0.1f;
    return color;
}

void TGLCustomAtmosphere::ComputeVertexColor(TVector& v, TVector& color, bool testPlanet) const
{
    const TVector ray = VectorNormalize(VectorSubtract(v, eye_));
    const TVector origin{0, 0, 0, 1};
    TVector p{};
    TVector q{};
    // Fewer than two crossings, such as a ray that misses the shell, leave the vertex where it was
    // and fully transparent.
    if (RayCastSphereIntersect(Point(eye_), ray, origin, atmosphereRadius_, p, q) < 2) {
        color = TVector{0, 0, 0, 0};
        return;
    }
    TVector planetNear{};
    TVector planetFar{};
    // Where the ray meets the planet, the path stops at the surface instead of crossing to the
    // shell's far side.
    if (testPlanet && RayCastSphereIntersect(Point(eye_), ray, origin, planetRadius_, planetNear, planetFar) >= 1)
        color = AtmosphereColor(p, planetNear);
    else
        color = AtmosphereColor(p, q);
    // Moves the vertex from the flat ring to the point where its ray enters the shell.
    v = p;
}

void TGLCustomAtmosphere::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    if (sun_ != nullptr) {
        // The thickness is a divisor below, so equal radii must not get through.
        Assert(atmosphereRadius_ > planetRadius_);
        const TVector a = AbsolutePosition();
        TVector sun = VectorSubtract(sun_->AbsolutePosition(), a);
        sun[3] = 0;
        eye_ = VectorSubtract(rci.cameraPosition, a);
        eye_[3] = 0;
        const TVector dir = VectorNormalize(TVector{-eye_[0], -eye_[1], -eye_[2], 0});
        TVector cameraUp = rci.cameraUp;
        cameraUp[3] = 0;
        // side and up span the plane through the planet's centre that faces the camera; the rings
        // are laid out in it.
        const TVector side = VectorNormalize(VectorCrossProduct(cameraUp, dir));
        const TVector up = VectorNormalize(VectorCrossProduct(dir, side));
        invThickness_ = 1 / (atmosphereRadius_ - planetRadius_);
        sunDirection_ = VectorNormalize(sun);
        const float eyeDistance = VectorLength(eye_);

        glPushAttrib(GL_ENABLE_BIT);
        // The translucent shell must not write depth, or it would hide things drawn behind it
        // later. The attribute push saves only enable flags, so the mask is set back by hand at
        // the end.
        glDepthMask(GL_FALSE);
        glDisable(GL_LIGHTING);
        glEnable(GL_BLEND);
        SetBlendingFunction();
        const auto ring = static_cast<size_t>(slices_) + 1;
        for (int i = 0; i < RingCount; ++i) {
            // Rings 0 to 4 cover the planet's disc, from 0 to about 0.894 of its radius. Ring 5
            // falls just inside the planet's edge, ring 12 exactly on the atmosphere radius and
            // ring 13 beyond it.
            float r = i < 5
                          ? std::sqrt(static_cast<float>(i) * 0.2f) * planetRadius_
                          : (atmosphereRadius_ - planetRadius_) * (static_cast<float>(i) - 5.1f) / 6.9f + planetRadius_;
            r = SphereVisibleRadius(eyeDistance, r);
            // Even rings use the first half of the tables and odd ones the second. With 60 slices,
            // ring 3 writes from index 61 and finds ring 2 at 0.
            const size_t k = static_cast<size_t>(i % 2) * ring;
            const size_t previous = ring - k;
            // Ring 0 has radius zero, so a single vertex serves as the centre of the fan.
            const size_t last = i == 0 ? 0 : static_cast<size_t>(slices_);
            for (size_t j = 0; j <= last; ++j) {
                TVector& vertex = vertices_[k + j];
                vertex = VectorCombine(side, up, cosCache_[j] * r, sinCache_[j] * r);
                // The outermost ring stays transparent so that the glow fades out, and the planet
                // is tested only for rings 0 to 7.
                if (i < RingCount - 1)
                    ComputeVertexColor(vertex, colors_[k + j], i < 8);
                else
                    colors_[k + j] = TVector{0, 0, 0, 0};
            }
            if (i == 0)
                continue;
            auto emit = [&](size_t index) {
                const TVector& c = colors_[index];
                const TVector& v = vertices_[index];
                glColor4f(c[0], c[1], c[2], c[3]);
                glVertex3f(v[0], v[1], v[2]);
            };
            if (i == 1) {
                glBegin(GL_TRIANGLE_FAN);
                emit(previous);
                // Testing before decrementing lets the unsigned index reach 0 and stop without
                // wrapping.
                for (size_t j = ring; j-- > 0;)
                    emit(k + j);
            } else {
                glBegin(GL_QUAD_STRIP);
                for (size_t j = ring; j-- > 0;) {
                    emit(previous + j);
                    emit(k + j);
                }
            }
            glEnd();
        }
        glDepthMask(GL_TRUE);
        glPopAttrib();
    }
    // Runs with or without a sun, so children are still handled when no shell is drawn.
    inherited::DoRender(rci, renderSelf, renderChildren);
}

void TGLAtmosphere::Publish(TPublisher& p)
{
    using C = TGLAtmosphere;
    p.Property("Sun", &C::Sun, &C::SetSun);
    p.Property("Slices", &C::Slices, &C::SetSlices).Default(60);
    // The floating-point properties use a tolerance test to decide on storing, where the others
    // compare with a fixed default.
    p.Property("Opacity", &C::Opacity).Stored(&C::StoreOpacity);
    p.Property("AtmosphereRadius", &C::AtmosphereRadius, &C::SetAtmosphereRadius).Stored(&C::StoreAtmosphereRadius);
    p.Property("PlanetRadius", &C::PlanetRadius, &C::SetPlanetRadius).Stored(&C::StorePlanetRadius);
    p.Property("LowAtmColor", &C::LowAtmColor, &C::SetLowAtmColor);
    p.Property("HighAtmColor", &C::HighAtmColor, &C::SetHighAtmColor);
    p.Property("BlendingMode", &C::BlendingMode).Default(abmOneMinusSrcAlpha);
    p.Property("Position", &C::Position, &C::SetPosition);
    p.Property("ObjectsSorting", &C::ObjectsSorting, &C::SetObjectsSorting).Default(osInherited);
    p.Property("ShowAxes", &C::ShowAxes, &C::SetShowAxes).Default(false);
    p.Property("Visible", &C::Visible, &C::SetVisible).Default(true);
    p.Property("OnProgress", &C::OnProgress);
    p.Property("Behaviours", &C::Behaviours, &C::SetBehaviours).Stored(false);
    p.Property("Effects", &C::Effects, &C::SetEffects).Stored(false);
}

void GLAtmosphereInitialization()
{
    RegisterClasses({TGLCustomAtmosphere::StaticClass(), TGLAtmosphere::StaticClass()});
}

void GLAtmosphereFinalization()
{
    UnRegisterClass(TGLAtmosphere::StaticClass());
    UnRegisterClass(TGLCustomAtmosphere::StaticClass());
}

} // namespace vx
