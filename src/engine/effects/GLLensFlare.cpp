/*
 * Draws a lens flare in pixel coordinates around the projected position of a scene object.
 * BuildList projects the position, grows or shrinks FlareInstantaneousSize according to
 * visibility, tests for occlusion and then draws the chosen elements with additive blending. The
 * occlusion result is stored in FlareIsNotOccluded after the size has been worked out, so it takes
 * effect in the next BuildList. Random lengths and places come from RandSeed, which BuildList sets
 * from the flare's seed to keep the pattern steady. PreRender, called through a render point, can
 * draw the rays once into a texture that BuildList then uses instead of separate lines.
 */
#include "engine/effects/GLLensFlare.h"

#include "engine/base/GLState.h"
#include "engine/base/GLUtils.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryScalar.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/System.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vx {

namespace {

void Color(const TGLColor& c)
{
    const TColorVector& v = c.Color();
    glColor4f(v[0], v[1], v[2], v[3]);
}

// Evenly spread angles from 0 to 360 degrees inclusive, the first and last entries coinciding.
void BuildTables(std::vector<float>& s, std::vector<float>& c, int32_t count)
{
    // Zero and negative counts give empty tables, and the loops over them then draw nothing.
    const auto n = static_cast<size_t>(std::max(count, 0));
    s.assign(n, 0);
    c.assign(n, 0);
    if (n > 0)
        PrepareSinCosCache(s, c, 0, 360);
}

} // namespace

// ---- TGLFlareGradient ----

TGLFlareGradient::TGLFlareGradient(TPersistent* AOwner)
    : TGLUpdateAbleObject(AOwner), fromColor_(std::make_unique<TGLColor>(this)),
      toColor_(std::make_unique<TGLColor>(this))
{}

TGLFlareGradient::TGLFlareGradient(TPersistent* AOwner, const TColorVector& fromColor, const TColorVector& toColor)
    : TGLFlareGradient(AOwner)
{
    // The flag is global, so its earlier value is put back once both colours are initialised.
    const bool saved = vUseDefaultColorSets;
    vUseDefaultColorSets = true;
    fromColor_->Initialize(fromColor);
    toColor_->Initialize(toColor);
    vUseDefaultColorSets = saved;
}

TGLFlareGradient::~TGLFlareGradient()
{
    toColor_.reset();
    fromColor_.reset();
}

void TGLFlareGradient::Publish(TPublisher& p)
{
    p.Property("FromColor", &TGLFlareGradient::FromColor, &TGLFlareGradient::SetFromColor);
    p.Property("ToColor", &TGLFlareGradient::ToColor, &TGLFlareGradient::SetToColor);
}

void TGLFlareGradient::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLFlareGradient*>(Source)) {
        fromColor_->Assign(source->fromColor_.get());
        toColor_->Assign(source->toColor_.get());
    } else {
        inherited::Assign(Source);
    }
}

// ---- Drawing state ----

void BeginFlareDrawing()
{
    // GL_ENABLE_BIT covers the switches below but not the depth mask, which is why EndFlareDrawing
    // sets that back itself. The two calls must be paired to keep the attribute stack level.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FOG);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Additive: the colour times its alpha is added to what is there. Overlapping elements
    // brighten each other whatever their order, and a gradient ending at alpha 0 fades out without
    // an edge.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
}

void EndFlareDrawing()
{
    glDepthMask(GL_TRUE);
    glPopAttrib();
}

// ---- TGLLensFlare ----

TGLLensFlare::TGLLensFlare(TComponent* AOwner) : TGLBaseSceneObject(AOwner)
{
    // The drawing depends on the camera and on the time passed, so it is issued directly each
    // time. It can also reach well beyond the object's own position, so it must not be culled by
    // that.
    SetObjectStyle(ObjectStyle() + TGLObjectStyles{osDirectDraw, osNoVisibilityCulling});
    SetResolution(64);
    glowGradient_ =
        std::make_unique<TGLFlareGradient>(this, TColorVector{1, 1, 0.8f, 0.3f}, TColorVector{1, 0.2f, 0, 0});
    ringGradient_ =
        std::make_unique<TGLFlareGradient>(this, TColorVector{0.5f, 0.2f, 0, 0.1f}, TColorVector{0.5f, 0.4f, 0, 0.1f});
    streaksGradient_ =
        std::make_unique<TGLFlareGradient>(this, TColorVector{1, 1, 1, 0.2f}, TColorVector{0.2f, 0, 1, 0});
    raysGradient_ =
        std::make_unique<TGLFlareGradient>(this, TColorVector{1, 0.8f, 0.5f, 0.05f}, TColorVector{0.5f, 0.2f, 0, 0});
    secondariesGradient_ =
        std::make_unique<TGLFlareGradient>(this, TColorVector{0, 0.2f, 1, 0}, TColorVector{0, 0.8f, 0.2f, 0.15f});
    texRays_ = std::make_unique<TGLTextureHandle>();
}

TGLLensFlare::~TGLLensFlare()
{
    // Unregisters the callbacks first, so that the render point holds no method of a destroyed
    // flare.
    SetPreRenderPoint(nullptr);
    glowGradient_.reset();
    ringGradient_.reset();
    streaksGradient_.reset();
    raysGradient_.reset();
    secondariesGradient_.reset();
    occlusionQuery_.reset();
    texRays_.reset();
}

void TGLLensFlare::Publish(TPublisher& p)
{
    using C = TGLLensFlare;
    p.Property("GlowGradient", &C::GlowGradient, &C::SetGlowGradient);
    p.Property("RingGradient", &C::RingGradient, nullptr);
    p.Property("StreaksGradient", &C::StreaksGradient, nullptr);
    p.Property("RaysGradient", &C::RaysGradient, nullptr);
    p.Property("SecondariesGradient", &C::SecondariesGradient, nullptr);
    p.Property("Size", &C::Size, &C::SetSize).Default(50);
    p.Property("Seed", &C::Seed, &C::SetSeed).NoDefault();
    p.Property("Squeeze", &C::Squeeze, &C::SetSqueeze).Stored(&C::StoreSqueeze);
    p.Property("NumStreaks", &C::NumStreaks, &C::SetNumStreaks).Default(4);
    p.Property("StreakWidth", &C::StreakWidth, &C::SetStreakWidth).Stored(&C::StoreStreakWidth);
    p.Property("StreakAngle", &C::StreakAngle, &C::SetStreakAngle);
    p.Property("NumSecs", &C::NumSecs, &C::SetNumSecs).Default(8);
    p.Property("Resolution", &C::Resolution, &C::SetResolution).Default(64);
    p.Property("AutoZTest", &C::AutoZTest, &C::SetAutoZTest).Default(true);
    p.Property("FlareIsNotOccluded", &C::FlareIsNotOccluded).NoDefault();
    p.Property("Elements", &C::Elements, &C::SetElements)
        .Default(TFlareElements{feGlow, feRing, feStreaks, feRays, feSecondaries}.Bits());
    p.Property("Dynamic", &C::Dynamic).Default(true);
    p.Property("PreRenderPoint", &C::PreRenderPoint, &C::SetPreRenderPoint);
    p.Property("ObjectsSorting", &C::ObjectsSorting, &C::SetObjectsSorting).Default(osInherited);
    p.Property("Position", &C::Position, &C::SetPosition);
    p.Property("Visible", &C::Visible, &C::SetVisible).Default(true);
    p.Property("OnProgress", &C::OnProgress);
    p.Property("Behaviours", &C::Behaviours, &C::SetBehaviours).Stored(false);
    p.Property("Effects", &C::Effects, &C::SetEffects).Stored(false);
}

bool TGLLensFlare::StoreSqueeze() const
{
    return squeeze_ != 1;
}

bool TGLLensFlare::StoreStreakWidth() const
{
    return streakWidth_ != 2;
}

void TGLLensFlare::SetGlowGradient(TGLFlareGradient* value)
{
    glowGradient_->Assign(value);
    StructureChanged();
}

void TGLLensFlare::SetSize(int32_t value)
{
    size_ = value;
    StructureChanged();
}

void TGLLensFlare::SetSeed(int32_t value)
{
    seed_ = value;
    StructureChanged();
}

void TGLLensFlare::SetSqueeze(float value)
{
    squeeze_ = value;
    StructureChanged();
}

void TGLLensFlare::SetNumStreaks(int32_t value)
{
    numStreaks_ = value;
    StructureChanged();
}

void TGLLensFlare::SetStreakWidth(float value)
{
    streakWidth_ = value;
    StructureChanged();
}

void TGLLensFlare::SetStreakAngle(float value)
{
    streakAngle_ = value;
    StructureChanged();
}

void TGLLensFlare::SetNumSecs(int32_t value)
{
    numSecs_ = value;
    StructureChanged();
}

void TGLLensFlare::SetResolution(int32_t value)
{
    if (value == resolution_)
        return;
    resolution_ = value;
    StructureChanged();
    // A resolution of 64 gives 1280 entries for the rays and 64 for the fans and the ring. As the
    // last angle repeats the first, 64 rim points make 63 segments and the outline closes.
    BuildTables(sin20Res_, cos20Res_, value > 0 ? 20 * value : 0);
    BuildTables(sinRes_, cosRes_, value);
}

void TGLLensFlare::SetAutoZTest(bool value)
{
    if (value == autoZTest_)
        return;
    autoZTest_ = value;
    StructureChanged();
}

void TGLLensFlare::SetElements(TFlareElements value)
{
    if (value == elements_)
        return;
    elements_ = value;
    StructureChanged();
}

void TGLLensFlare::SetPreRenderPoint(TGLRenderPoint* value)
{
    if (value == preRenderPoint_)
        return;
    // The old point must let go of this flare before the pointer is replaced, otherwise it would
    // go on calling PreRenderEvent.
    if (preRenderPoint_ != nullptr)
        preRenderPoint_->UnRegisterCallBack(TDirectRenderEvent(MakeMethod<&TGLLensFlare::PreRenderEvent>(this)));
    preRenderPoint_ = value;
    if (preRenderPoint_ != nullptr)
        preRenderPoint_->RegisterCallBack(TDirectRenderEvent(MakeMethod<&TGLLensFlare::PreRenderEvent>(this)),
                                          TNotifyEvent(MakeMethod<&TGLLensFlare::PreRenderPointFreed>(this)));
}

void TGLLensFlare::PreRenderEvent(TObject*, TRenderContextInfo& rci)
{
    if (auto* scene = dynamic_cast<TGLStage*>(rci.scene))
        PreRender(scene->CurrentBuffer());
}

void TGLLensFlare::PreRenderPointFreed(TObject*)
{
    // Cleared directly, since the setter would call back into the point to unregister.
    preRenderPoint_ = nullptr;
}

void TGLLensFlare::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == preRenderPoint_)
        SetPreRenderPoint(nullptr);
    inherited::Notification(AComponent, Operation);
}

void TGLLensFlare::DoProgress(const TProgressTimes& progressTime)
{
    inherited::DoProgress(progressTime);
    // Kept for BuildList, which scales the growth or shrinking of the flare by it.
    deltaTime_ = static_cast<float>(progressTime.deltaTime);
}

// FromColor sits at the centre and blends into ToColor at the rim. squeeze scales only the height:
// a radius of 50 with squeeze 0.5 gives an ellipse 100 wide and 50 high.
void TGLLensFlare::RenderFan(float x, float y, float radius, float squeeze, const TGLFlareGradient& gradient)
{
    glBegin(GL_TRIANGLE_FAN);
    Color(*gradient.FromColor());
    glVertex2f(x, y);
    Color(*gradient.ToColor());
    for (size_t i = 0; i < sinRes_.size(); ++i)
        glVertex2f(x + radius * cosRes_[i], y + radius * squeeze * sinRes_[i]);
    glEnd();
}

void TGLLensFlare::RenderStreaks(float size)
{
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(streakWidth_);
    // Streaks reach half as far again as the glow, 75 pixels at size 50.
    const float length = 1.5f * size;
    const float angle = streakAngle_ * std::numbers::pi_v<float> / 180;
    glBegin(GL_LINES);
    for (int32_t i = 0; i < numStreaks_; ++i) {
        // Spreads the streaks evenly over the full circle from the start angle: four streaks at
        // angle 0 point to 0, 90, 180 and 270 degrees. With no streaks the loop is not entered, so
        // the division never sees zero.
        const float b = angle + static_cast<float>(i) * 2 * std::numbers::pi_v<float> / static_cast<float>(numStreaks_);
        Color(*streaksGradient_->FromColor());
        glVertex2f(0, 0);
        Color(*streaksGradient_->ToColor());
        glVertex2f(length * std::cos(b), squeeze_ * length * std::sin(b));
    }
    glEnd();
    glDisable(GL_LINE_SMOOTH);
}

void TGLLensFlare::RenderRays(float size)
{
    glLineWidth(1);
    glBegin(GL_LINES);
    for (size_t i = 0; i < sin20Res_.size(); ++i) {
        // Each ray takes one number from the generator, so the same seed gives the same lengths.
        // Odd rays are stretched by half, which makes the outline uneven: at size 50 even rays
        // stay below 50 pixels and odd ones below 75.
        float r = static_cast<float>(Random()) * size;
        if (i % 2 == 1)
            r *= 1.5f;
        Color(*raysGradient_->FromColor());
        glVertex2f(0, 0);
        Color(*raysGradient_->ToColor());
        glVertex2f(r * cos20Res_[i], r * squeeze_ * sin20Res_[i]);
    }
    glEnd();
}

void TGLLensFlare::RenderRing(float size)
{
    // The ring's middle lies at 0.6 of the size, with a soft band on either side. At size 60, w is
    // 4 and the three radii are 33.6, 36 and 38.4.
    const float w = size / 15;
    // The previous rim point, starting at angle 0 like the table. The first pass therefore yields
    // quads without area, and each later one joins two neighbouring points.
    float px = 0.6f;
    float py = 0;
    // The band edges take the glow's outer colour, whose alpha is 0 by default, so the ring fades
    // out on both sides.
    const TGLColor& edge = *glowGradient_->ToColor();
    const TGLColor& ring = *ringGradient_->FromColor();
    glBegin(GL_QUADS);
    for (size_t i = 0; i < sinRes_.size(); ++i) {
        const float x = 0.6f * cosRes_[i];
        const float y = 0.6f * squeeze_ * sinRes_[i];
        // Inner band, fading out towards the centre.
        Color(edge);
        glVertex2f(px * (size - w), py * (size - w));
        Color(ring);
        glVertex2f(px * size, py * size);
        glVertex2f(x * size, y * size);
        Color(edge);
        glVertex2f(x * (size - w), y * (size - w));
        // Outer band.
        Color(ring);
        glVertex2f(px * size, py * size);
        glVertex2f(x * size, y * size);
        Color(edge);
        glVertex2f(x * (size + w), y * (size + w));
        glVertex2f(px * (size + w), py * (size + w));
        px = x;
        py = y;
    }
    glEnd();
}

void TGLLensFlare::RenderSecondaries(const TAffineVector& centre, float size)
{
    for (int32_t k = 1; k <= numSecs_; ++k) {
        const float f = static_cast<float>(Random()) * 2 - 1;
        // The spots lie on the line through the flare and the screen centre. Negative factors put
        // them on the opposite side, positive ones stay within 0.8 of the way to the flare. With
        // centre at (200, 100), -0.5 gives (-100, -50) and 0.5 gives (80, 40).
        const float scale = f < 0 ? f : 0.8f * f;
        // Every third spot borrows the glow's colours: with eight spots, the third and the sixth.
        const TGLFlareGradient& gradient = k % 3 == 0 ? *glowGradient_ : *secondariesGradient_;
        // Between 0.025 and 0.275 of the size, so 1.25 to 13.75 pixels at size 50.
        const float radius = (static_cast<float>(Random()) + 0.1f) * size * 0.25f;
        RenderFan(centre[0] * scale, centre[1] * scale, radius, 1, gradient);
    }
}

// Finds out whether something drawn earlier hides the flare's centre. When animated it prefers an
// occlusion query and falls back on the HP test; otherwise, or without either extension, it
// compares distances read from the buffer. It relies on the pixel projection set up by BuildList
// and on the scene's depth values being there already.
void TGLLensFlare::OcclusionTest(TRenderContextInfo& rci, TGLStageBuffer* buffer, const TVector& position,
                                 const TAffineVector& screen, const TAffineVector& centre, bool animated)
{
    // Without the NV query the core query stands in for it, counted the same way.
    const bool queryTest = GL_NV_occlusion_query || GL_ARB_occlusion_query;
    if (animated && (GL_HP_occlusion_test || queryTest)) {
        const bool last = FlareIsNotOccluded;
        // Assumed visible until a result says otherwise, as on the first frame, when a new query
        // has nothing to report.
        FlareIsNotOccluded = true;
        bool useHP = !queryTest;
        bool querying = false;
        if (queryTest) {
            if (occlusionQuery_ == nullptr)
                occlusionQuery_ = std::make_unique<TGLOcclusionQueryHandle>();
            if (occlusionQuery_->Handle() == 0) {
                occlusionQuery_->AllocateHandle();
                querying = occlusionQuery_->Handle() != 0;
            } else if (occlusionQuery_->RenderingContext() == CurrentGLContext()) {
                // Must be read before the query is begun again below. The count belongs to the
                // diamond drawn in the previous test, so the answer is one drawing late.
                FlareIsNotOccluded = occlusionQuery_->PixelCount() != 0;
                querying = true;
            } else {
                useHP = GL_HP_occlusion_test;
            }
        }
        if (!querying && !useHP) {
            // The query belongs to another context and there is no other test: this frame keeps the last result.
            FlareIsNotOccluded = last;
            return;
        }
        // The diamond is there only to be counted: with colour and depth writes off it leaves no
        // trace in the picture.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_FALSE);
        if (querying)
            occlusionQuery_->BeginOcclusionQuery();
        else
            glEnable(GL_OCCLUSION_TEST_HP);
        // At depth 1 the diamond passes only where nothing has been drawn.
        glDepthFunc(GL_LEQUAL);
        glBegin(GL_QUADS);
        // Four pixels across, centred on the flare.
        glVertex3f(centre[0] + 2, centre[1], 1);
        glVertex3f(centre[0], centre[1] + 2, 1);
        glVertex3f(centre[0] - 2, centre[1], 1);
        glVertex3f(centre[0], centre[1] - 2, 1);
        glEnd();
        glDepthFunc(GL_LESS);
        if (querying) {
            occlusionQuery_->EndOcclusionQuery();
        } else {
            glDisable(GL_OCCLUSION_TEST_HP);
            // Starts as true, so the flare counts as visible if the call leaves the value
            // untouched.
            GLboolean result = GL_TRUE;
            glGetBooleanv(GL_OCCLUSION_TEST_RESULT_HP, &result);
            FlareIsNotOccluded = result != GL_FALSE;
        }
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else if (buffer != nullptr) {
        // Screen y runs upwards here while the buffer's pixel rows are counted from the top: at
        // height 600, y 150 becomes row 450.
        const float depth = buffer->PixelToDistance(static_cast<int>(Round(screen[0])),
                                                    static_cast<int>(Round(buffer->Height() - screen[1])));
        // Allows just under one unit behind the surface found at that pixel. A flare at 100 with
        // the surface at 99.5 is visible; with the surface at 80 it is hidden.
        FlareIsNotOccluded = VectorDistance(rci.cameraPosition, position) - depth < 1;
    }
}

void TGLLensFlare::BuildList(TRenderContextInfo& rci)
{
    // Only the children take part in picking; the flare itself draws nothing there.
    if (rci.drawState == dsPicking) {
        if (GetCount() > 0)
            RenderChildren(0, GetCount() - 1, rci);
        return;
    }
    auto* buffer = dynamic_cast<TGLStageBuffer*>(rci.buffer);
    const TVector position = AbsolutePosition();
    const float cx = static_cast<float>(rci.viewPortSize.cx);
    const float cy = static_cast<float>(rci.viewPortSize.cy);
    bool visible = false;
    TAffineVector screen{};
    // A point behind the camera could still project into the viewport, so it is ruled out before
    // the screen position is used.
    if (VectorDotProduct(rci.cameraDirection, VectorSubtract(position, rci.cameraPosition)) > 0) {
        screen = buffer != nullptr ? buffer->WorldToScreen(AffineVectorMake(position)) : AffineVectorMake(position);
        visible = screen[0] >= 0 && screen[0] < cx && screen[1] >= 0 && screen[1] < cy;
    }
    // Offset from the middle of the viewport, the origin of all drawing below. In an 800 by 600
    // viewport, (600, 150) becomes (200, -150).
    const TAffineVector centre{screen[0] - cx / 2, screen[1] - cy / 2, 0};

    const bool animated = Dynamic && !ComponentState().Contains(csDesigning);
    const float fullSize = static_cast<float>(size_);
    if (animated) {
        // A full change takes a tenth of a second: at size 50 and 0.02 seconds per frame the flare
        // changes by 10 pixels, so it appears or vanishes in five frames. The clamps keep it
        // between 0 and the full size.
        if (visible && FlareIsNotOccluded)
            FlareInstantaneousSize = std::min(FlareInstantaneousSize + deltaTime_ * 10 * fullSize, fullSize);
        else
            FlareInstantaneousSize = std::max(FlareInstantaneousSize - deltaTime_ * 10 * fullSize, 0.0f);
    } else {
        FlareInstantaneousSize = visible && FlareIsNotOccluded ? fullSize : 0;
    }

    glPushMatrix();
    if (buffer != nullptr)
        glLoadMatrixf(buffer->BaseProjectionMatrix()[0].data());
    else
        glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    // Makes one unit one pixel: at a width of 800, x = 400 maps to 1, the right edge.
    const TMatrix pixels = CreateScaleMatrix(TAffineVector{2 / cx, 2 / cy, 1});
    glLoadMatrixf(pixels[0].data());

    // Runs before the glTranslatef below, because the diamond is placed by centre itself.
    if (autoZTest_)
        OcclusionTest(rci, buffer, position, screen, centre, animated);

    const float size = FlareInstantaneousSize;
    if (size >= 0) {
        // The generator is shared, so its state is put back after drawing and other users'
        // sequences go on undisturbed.
        const uint32_t savedSeed = RandSeed;
        RandSeed = static_cast<uint32_t>(seed_);
        BeginFlareDrawing();
        if (elements_.Contains(feGlow) || elements_.Contains(feRing) || elements_.Contains(feStreaks) ||
            elements_.Contains(feRays)) {
            // The matrix mode is still projection, so this shifts the pixel projection to the
            // flare. Reloading pixels afterwards undoes it for the secondaries, which are placed
            // from the screen centre.
            glTranslatef(centre[0], centre[1], 0);
            if (elements_.Contains(feGlow))
                RenderFan(0, 0, size, squeeze_, *glowGradient_);
            if (elements_.Contains(feStreaks))
                RenderStreaks(size);
            if (elements_.Contains(feRays)) {
                if (texRays_->Handle() != 0) {
                    if (rci.GLStates != nullptr)
                        rci.GLStates->SetGLCurrentTexture(0, GL_TEXTURE_2D, static_cast<int>(texRays_->Handle()));
                    else
                        glBindTexture(GL_TEXTURE_2D, texRays_->Handle());
                    glEnable(GL_TEXTURE_2D);
                    // The texture already holds the rays' colours, so the current colour must not
                    // tint it.
                    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
                    glBegin(GL_QUADS);
                    glTexCoord2f(0, 0);
                    glVertex2f(-size, -size);
                    glTexCoord2f(1, 0);
                    glVertex2f(size, -size);
                    glTexCoord2f(1, 1);
                    glVertex2f(size, size);
                    glTexCoord2f(0, 1);
                    glVertex2f(-size, size);
                    glEnd();
                    glDisable(GL_TEXTURE_2D);
                } else {
                    RenderRays(size);
                }
            }
            if (elements_.Contains(feRing))
                RenderRing(size);
            glLoadMatrixf(pixels[0].data());
        }
        // Last in the random sequence: the secondaries continue where RenderRays stopped, so their
        // places change when the rays are left out or come from the texture.
        if (elements_.Contains(feSecondaries))
            RenderSecondaries(centre, size);
        EndFlareDrawing();
        RandSeed = savedSeed;
    }

    // The projection is popped first because its mode is still active. Both matrices must be back
    // before the children are drawn.
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    if (GetCount() > 0)
        RenderChildren(0, GetCount() - 1, rci);
}

void TGLLensFlare::PreRender(TGLStageBuffer* activeBuffer)
{
    // The texture is made once; while its handle exists, further calls return here.
    if (activeBuffer == nullptr || texRays_->Handle() != 0)
        return;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit per pixel from the bottom left corner, the same coordinates glReadPixels uses.
    gluOrtho2D(0, activeBuffer->Width(), 0, activeBuffer->Height());
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    BeginFlareDrawing();

    int32_t t = RoundUpToPowerOf2(size_);
    // Picks a power of two that holds at least 1.5 times the size, within the driver's limit. Size
    // 50 rounds up to 64, which is less than 75, so it becomes 128; size 40 needs 60 and stays at
    // 64.
    if (static_cast<float>(size_) * 1.5f > static_cast<float>(t))
        t *= 2;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    t = std::min<int32_t>(t, maxSize);
    t = std::max<int32_t>(t, 0);
    const float ft = static_cast<float>(t);

    // Blending is off here because adding black would leave the old pixels in place.
    glDisable(GL_BLEND);
    glColor4f(0, 0, 0, 0);
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(ft + 4, 0);
    glVertex2f(ft + 4, ft + 4);
    glVertex2f(0, ft + 4);
    glEnd();
    glEnable(GL_BLEND);
    // The cleared square is four pixels larger than the texture and the copy starts at (2, 2),
    // which leaves a two-pixel border. For 128 the centre is at 66, the middle of the pixels read.
    glTranslatef(ft / 2 + 2, ft / 2 + 2, 0);
    RenderRays(ft / 2);

    texRays_->AllocateHandle();
    // The texture is bound directly here, so the caller's binding is remembered and restored after
    // the upload.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texRays_->Handle());
    // Clamping keeps linear filtering from mixing in texels from the opposite edge.
    const GLint wrap = GL_EXT_texture_edge_clamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    {
        std::vector<uint8_t> block(static_cast<size_t>(t) * static_cast<size_t>(t) * 4);
        glReadPixels(2, 2, t, t, GL_RGBA, GL_UNSIGNED_BYTE, block.data());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t, t, 0, GL_RGBA, GL_UNSIGNED_BYTE, block.data());
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));

    EndFlareDrawing();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    ClearGLError();
}

void GLLensFlareInitialization()
{
    RegisterClasses({TGLLensFlare::StaticClass()});
}

void GLLensFlareFinalization()
{
    UnRegisterClass(TGLLensFlare::StaticClass());
}

} // namespace vx
