// The dynamic and life-coloured managers, the custom one and the polygon one.
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryScalar.h"
#include "engine/effects/GLParticleFX.h"

#include <cmath>
#include <numbers>

namespace vx {

// ---- TGLDynamicPFXManager ----

TGLDynamicPFXManager::TGLDynamicPFXManager(TComponent* aOwner)
    : TGLParticleFXManager(aOwner),
      acceleration_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 0}, csVector))
{}

TGLDynamicPFXManager::~TGLDynamicPFXManager() = default;

void TGLDynamicPFXManager::Publish(TPublisher& p)
{
    using C = TGLDynamicPFXManager;
    p.Property("Acceleration", &C::Acceleration, &C::SetAcceleration);
    p.Property("Friction", &C::Friction);
}

void TGLDynamicPFXManager::DoProgress(const TProgressTimes& progressTime)
{
    DynamicProgress(progressTime);
}

// Ages and moves the particles in one pass. An expired particle leaves a null slot, so the indices
// still to come hold, and the list is packed once at the end. Nothing inside the loop may add or
// remove entries, as the list pointer and count are read before it.
void TGLDynamicPFXManager::DynamicProgress(const TProgressTimes& progressTime)
{
    const double maxAge = AgeLimit();
    const TAffineVector accel = acceleration_->AsAffineVector();
    const float dt = static_cast<float>(progressTime.deltaTime);
    const bool doFriction = Friction != 1;
    // Raising Friction to the step length makes damping independent of the frame rate: with
    // Friction 0.5, one step of 2 gives 0.25, the same as two steps of 1.
    const float k = doFriction ? Power(Friction, dt) : 1.0f;
    currTime_ = progressTime.newTime;

    TGLParticleList* particles = Particles();
    TGLParticle** list = particles->List();
    const int n = particles->ItemCount();
    bool freed = false;
    for (int i = 0; i < n; ++i) {
        TGLParticle* particle = list[i];
        if (particle == nullptr)
            continue;
        if (progressTime.newTime - particle->CreationTime >= maxAge) {
            particle->SetManager(nullptr);
            delete particle;
            list[i] = nullptr;
            freed = true;
            continue;
        }
        TAffineVector& pos = particle->Position;
        TAffineVector& vel = particle->Velocity;
        for (size_t c = 0; c < 3; ++c) {
            // The position moves by the velocity the step began with, before acceleration and
            // friction change it. With velocity 2, acceleration -10, no friction and a step of
            // 0.1, the position gains 0.2 and the velocity becomes 1.
            pos[c] += vel[c] * dt;
            vel[c] += accel[c] * dt;
            if (doFriction)
                vel[c] *= k;
        }
    }
    if (freed)
        particles->Pack();
}

// ---- Life stages ----

TPFXLifeColor::TPFXLifeColor(TCollection* collection)
    : TCollectionItem(collection), colorInner_(std::make_unique<TGLColor>(this, TColorVector{0, 0, 0, 0})),
      colorOuter_(std::make_unique<TGLColor>(this, TColorVector{0, 0, 0, 0}))
{}

TPFXLifeColor::~TPFXLifeColor() = default;

void TPFXLifeColor::Publish(TPublisher& p)
{
    using C = TPFXLifeColor;
    p.Property("ColorInner", &C::ColorInner, &C::SetColorInner);
    p.Property("ColorOuter", &C::ColorOuter, &C::SetColorOuter);
    p.Property("LifeTime", &C::LifeTime, &C::SetLifeTime);
    p.Property("SizeScale", &C::SizeScale, &C::SetSizeScale);
    p.Property("RotateAngle", &C::RotateAngle, &C::SetRotateAngle);
}

void TPFXLifeColor::Assign(TPersistent* source)
{
    if (auto* other = dynamic_cast<TPFXLifeColor*>(source)) {
        colorInner_->Assign(other->colorInner_.get());
        colorOuter_->Assign(other->colorOuter_.get());
        SetLifeTime(other->lifeTime_);
        SetRotateAngle(other->rotateAngle_);
    } else {
        inherited::Assign(source);
    }
}

std::string TPFXLifeColor::GetDisplayName() const
{
    const TColorVector& i = colorInner_->Color();
    const TColorVector& o = colorOuter_->Color();
    return Format("LifeTime %f - Inner [%.2f, %.2f, %.2f, %.2f] - Outer [%.2f, %.2f, %.2f, %.2f]",
                  {lifeTime_, i[0], i[1], i[2], i[3], o[0], o[1], o[2], o[3]});
}

// Keeps the inverse, which StageAt multiplies by, finite: zero or a negative value is stored as
// 1e-6. A value of 4 stores the inverse 0.25.
void TPFXLifeColor::SetLifeTime(float value)
{
    if (lifeTime_ == value)
        return;
    lifeTime_ = value <= 0 ? 1e-6f : value;
    invLifeTime_ = 1 / lifeTime_;
}

void TPFXLifeColor::SetSizeScale(float value)
{
    if (sizeScale_ == value)
        return;
    sizeScale_ = value;
    doScale_ = sizeScale_ != 1;
}

void TPFXLifeColor::SetRotateAngle(float value)
{
    if (rotateAngle_ == value)
        return;
    rotateAngle_ = value;
    doRotate_ = rotateAngle_ != 0;
}

TPFXLifeColors::TPFXLifeColors(TPersistent* aOwner) : TOwnedCollection(aOwner, TPFXLifeColor::StaticClass()) {}

// Takes the last stage's life time without comparing the others, so the stages must stand in
// ascending order of life time. Without stages the result is so large that no age reaches it in
// practice.
double TPFXLifeColors::MaxLifeTime() const
{
    return Count() > 0 ? Items(Count() - 1)->LifeTime() : 1e30;
}

bool TPFXLifeColors::RotationsDefined() const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->RotateAngle() != 0)
            return true;
    return false;
}

bool TPFXLifeColors::ScalingDefined() const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->SizeScale() != 1)
            return true;
    return false;
}

// Stores in stage i the inverse of the gap to stage i + 1; stages at 1 and 3 give the first a
// ratio of 0.5. The last stage has no successor and keeps its old ratio. After a change of life
// times or order this must run again before StageAt is used.
void TPFXLifeColors::PrepareIntervalRatios()
{
    for (int i = 0; i + 1 < Count(); ++i) {
        const float interval = Items(i + 1)->LifeTime() - Items(i)->LifeTime();
        // Two stages at one age leave no interval to interpolate over.
        Items(i)->invIntervalRatio_ = interval != 0 ? 1 / interval : 0;
    }
}

// ---- TGLLifeColoredPFXManager ----

TGLLifeColoredPFXManager::TGLLifeColoredPFXManager(TComponent* aOwner)
    : TGLDynamicPFXManager(aOwner), lifeColors_(std::make_unique<TPFXLifeColors>(this)),
      colorInner_(std::make_unique<TGLColor>(this, TColorVector{1, 1, 0, 1})),
      colorOuter_(std::make_unique<TGLColor>(this, TColorVector{0, 0, 0, 0}))
{
    // A new manager thus has one stage at age 3 whose colours start as all zero, so the inner
    // colour fades from opaque yellow to fully transparent over that time.
    lifeColors_->Add()->SetLifeTime(3);
}

TGLLifeColoredPFXManager::~TGLLifeColoredPFXManager() = default;

void TGLLifeColoredPFXManager::Publish(TPublisher& p)
{
    using C = TGLLifeColoredPFXManager;
    p.Property("BlendingMode", &C::BlendingMode, &C::SetBlendingMode).Default(bmAdditive);
}

void TGLLifeColoredPFXManager::PublishLook(TPublisher& p)
{
    using C = TGLLifeColoredPFXManager;
    p.Property("ParticleSize", &C::ParticleSize);
    p.Property("ColorInner", &C::ColorInner, &C::SetColorInner);
    p.Property("ColorOuter", &C::ColorOuter, &C::SetColorOuter);
    p.Property("LifeColors", &C::LifeColors, &C::SetLifeColors);
}

// Must run before particles are drawn: the two flags spare a scan of the stages for each particle,
// and the ratios have to match the current life times for StageAt to give right fractions.
void TGLLifeColoredPFXManager::InitializeRendering(TRenderContextInfo&)
{
    rotationsDefined_ = lifeColors_->RotationsDefined();
    scalingDefined_ = lifeColors_->ScalingDefined();
    lifeColors_->PrepareIntervalRatios();
}

void TGLLifeColoredPFXManager::FinalizeRendering(TRenderContextInfo&) {}

// Finds the stage the age is heading towards and, as f, how far it has come from the one before.
// With stages at 1 and 3, age 1 gives stage 0 and f 1, and age 2 gives stage 1 and f 0.5. Past the
// last stage f is not clamped: age 4 gives stage 1 and f 1.5. Without stages the result is -1 and
// f is untouched.
int TGLLifeColoredPFXManager::StageAt(double age, float& f) const
{
    const int n = lifeColors_->Count();
    if (n == 0)
        return -1;
    int k = 0;
    if (n > 1) {
        // k becomes the last stage younger than the age, or -1, and the step forward below turns
        // it into the stage ahead. Stopping at the first older stage relies on ascending life
        // times.
        k = -1;
        for (int i = 0; i < n && lifeColors_->Items(i)->LifeTime() < age; ++i)
            k = i;
        if (k < n - 1)
            ++k;
    }
    if (k == 0) {
        f = static_cast<float>(age * lifeColors_->Items(0)->InvLifeTime());
    } else {
        const TPFXLifeColor* before = lifeColors_->Items(k - 1);
        f = static_cast<float>((age - before->LifeTime()) * before->InvIntervalRatio());
    }
    return k;
}

namespace {

// One side's colour at stage k, fraction f of the way from the stage before (the manager's own colour before the
// first stage); the manager's colour alone outside the stages.
TColorVector StageColor(const TPFXLifeColors& stages, int k, float f, const TGLColor& own,
                        TGLColor* (TPFXLifeColor::*side)() const)
{
    if (k < 0)
        return own.Color();
    const TColorVector& from = k == 0 ? own.Color() : (stages.Items(k - 1)->*side)()->Color();
    return VectorLerp(from, (stages.Items(k)->*side)()->Color(), f);
}

} // namespace

void TGLLifeColoredPFXManager::ColorsAtAge(double age, TColorVector& inner, TColorVector& outer)
{
    float f = 0;
    const int k = StageAt(age, f);
    inner = StageColor(*lifeColors_, k, f, *colorInner_, &TPFXLifeColor::ColorInner);
    outer = StageColor(*lifeColors_, k, f, *colorOuter_, &TPFXLifeColor::ColorOuter);
}

void TGLLifeColoredPFXManager::InnerColorAtAge(double age, TColorVector& inner)
{
    float f = 0;
    const int k = StageAt(age, f);
    inner = StageColor(*lifeColors_, k, f, *colorInner_, &TPFXLifeColor::ColorInner);
}

void TGLLifeColoredPFXManager::OuterColorAtAge(double age, TColorVector& outer)
{
    float f = 0;
    const int k = StageAt(age, f);
    outer = StageColor(*lifeColors_, k, f, *colorOuter_, &TPFXLifeColor::ColorOuter);
}

bool TGLLifeColoredPFXManager::SizeFactorAtAge(double age, float& scale)
{
    float f = 0;
    const int k = StageAt(age, f);
    if (k < 0)
        return false;
    const TPFXLifeColor* stage = lifeColors_->Items(k);
    if (k == 0) {
        if (!stage->DoScale())
            return false;
        scale = Lerp(1, stage->SizeScale(), f);
        return true;
    }
    const TPFXLifeColor* before = lifeColors_->Items(k - 1);
    if (!stage->DoScale() && !before->DoScale())
        return false;
    scale = Lerp(before->SizeScale(), stage->SizeScale(), f);
    return true;
}

// Works like SizeFactorAtAge but starts from 0 degrees: halfway to a first stage of 90 gives 45.
bool TGLLifeColoredPFXManager::AngleAtAge(double age, float& angle)
{
    float f = 0;
    const int k = StageAt(age, f);
    if (k < 0)
        return false;
    const TPFXLifeColor* stage = lifeColors_->Items(k);
    if (k == 0) {
        if (!stage->DoRotate())
            return false;
        angle = Lerp(0, stage->RotateAngle(), f);
        return true;
    }
    const TPFXLifeColor* before = lifeColors_->Items(k - 1);
    if (!stage->DoRotate() && !before->DoRotate())
        return false;
    angle = Lerp(before->RotateAngle(), stage->RotateAngle(), f);
    return true;
}

// Turns the list in place by the staged angle plus the particle's own, in degrees: 30 and 15 give
// 45. The axis passes through the origin, so the entries must still be offsets from the particle's
// centre.
void TGLLifeColoredPFXManager::RotateCorners(std::vector<TAffineVector>& list, double age, const TAffineVector& axis,
                                             float particleAngle)
{
    float angle = 0;
    const bool staged = AngleAtAge(age, angle);
    if (!staged)
        angle = 0;
    angle += particleAngle;
    if (!staged && angle == 0)
        return;
    const TMatrix rotation = CreateRotationMatrix(axis, DegToRad(angle));
    for (TAffineVector& v : list)
        v = VectorTransform(v, rotation);
}

// ---- TGLCustomPFXManager ----

void TGLCustomPFXManager::Publish(TPublisher& p)
{
    using C = TGLCustomPFXManager;
    PublishLook(p);
    p.Property("OnInitializeRendering", &C::OnInitializeRendering);
    p.Property("OnBeginParticles", &C::OnBeginParticles);
    p.Property("OnRenderParticle", &C::OnRenderParticle);
    p.Property("OnEndParticles", &C::OnEndParticles);
    p.Property("OnFinalizeRendering", &C::OnFinalizeRendering);
    p.Property("OnProgress", &C::OnProgress);
    p.Property("OnParticleProgress", &C::OnParticleProgress);
    p.Property("OnGetParticleCountEvent", &C::OnGetParticleCountEvent);
}

void TGLCustomPFXManager::DoProgress(const TProgressTimes& progressTime)
{
    if (OnProgress) {
        // Starts false, so an OnProgress handler replaces the default motion and ageing unless it
        // sets the flag.
        bool defaultProgress = false;
        OnProgress(this, progressTime, defaultProgress);
        if (defaultProgress)
            DynamicProgress(progressTime);
    } else {
        DynamicProgress(progressTime);
    }
    if (!OnParticleProgress)
        return;
    TGLParticleList* particles = Particles();
    const int n = particles->ItemCount();
    bool freed = false;
    // Particles the handler adds are not visited; the list may also shrink under it (Pack).
    for (int i = 0; i < n && i < particles->ItemCount(); ++i) {
        TGLParticle* particle = particles->Items(i);
        if (particle == nullptr)
            continue;
        // Starts true: a handler that doesn't clear the flag loses the particle in this step.
        bool killParticle = true;
        OnParticleProgress(this, progressTime, particle, killParticle);
        if (!killParticle)
            continue;
        // The handler may have freed the particle itself or moved the slots: the particle is killed only where it
        // still stands, and only once.
        int at = i < particles->ItemCount() && particles->Items(i) == particle ? i : particles->IndexOfItem(particle);
        if (at < 0)
            continue;
        particle->SetManager(nullptr);
        delete particle;
        // The slot is emptied, not removed, so the particles behind it keep their indices until
        // Pack runs after the loop.
        particles->SetItems(at, nullptr);
        freed = true;
    }
    if (freed)
        particles->Pack();
}

// The inherited part goes first, so the handler can already look up colours, sizes and angles with
// fresh ratios.
void TGLCustomPFXManager::InitializeRendering(TRenderContextInfo& rci)
{
    inherited::InitializeRendering(rci);
    if (OnInitializeRendering)
        OnInitializeRendering(this, rci);
}

void TGLCustomPFXManager::BeginParticles(TRenderContextInfo& rci)
{
    if (OnBeginParticles)
        OnBeginParticles(this, rci);
}

void TGLCustomPFXManager::RenderParticle(TRenderContextInfo& rci, TGLParticle* aParticle)
{
    if (OnRenderParticle)
        OnRenderParticle(this, aParticle, rci);
}

void TGLCustomPFXManager::EndParticles(TRenderContextInfo& rci)
{
    if (OnEndParticles)
        OnEndParticles(this, rci);
}

void TGLCustomPFXManager::FinalizeRendering(TRenderContextInfo& rci)
{
    if (OnFinalizeRendering)
        OnFinalizeRendering(this, rci);
    inherited::FinalizeRendering(rci);
}

// A handler's number replaces the count reported, which the renderer adds to lastParticleCount_;
// the particles it draws still come from the list itself.
int TGLCustomPFXManager::ParticleCount()
{
    return OnGetParticleCountEvent ? OnGetParticleCountEvent(this) : inherited::ParticleCount();
}

// ---- TGLPolygonPFXManager ----

void TGLPolygonPFXManager::Publish(TPublisher& p)
{
    using C = TGLPolygonPFXManager;
    PublishLook(p);
    p.Property("NbSides", &C::NbSides, &C::SetNbSides).Default(6);
}

void TGLPolygonPFXManager::SetNbSides(int value)
{
    if (nbSides_ == value)
        return;
    nbSides_ = std::max(value, 3);
    NotifyChange(this);
}

// Builds the corners once per frame as offsets from a particle's centre, facing the viewer. The
// renderer must have loaded its matrix first, as the axes are read from it.
void TGLPolygonPFXManager::InitializeRendering(TRenderContextInfo& rci)
{
    inherited::InitializeRendering(rci);
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // OpenGL stores matrices by column, so elements 0, 4 and 8 form the first row: the screen's
    // right axis, as long as the matrix doesn't scale. Elements 1, 5 and 9 give the up axis.
    // ParticleSize becomes the distance from centre to corner.
    const TAffineVector right{m[0] * ParticleSize, m[4] * ParticleSize, m[8] * ParticleSize};
    const TAffineVector up{m[1] * ParticleSize, m[5] * ParticleSize, m[9] * ParticleSize};
    corners_.resize(static_cast<size_t>(nbSides_));
    for (int i = 0; i < nbSides_; ++i) {
        // With 6 sides, corner 1 stands at 60 degrees: about 0.5 of right plus 0.87 of up.
        const double angle = i * 2 * std::numbers::pi / nbSides_;
        const float c = static_cast<float>(std::cos(angle));
        const float s = static_cast<float>(std::sin(angle));
        corners_[static_cast<size_t>(i)] = {right[0] * c + up[0] * s, right[1] * c + up[1] * s,
                                            right[2] * c + up[2] * s};
    }
    work_.resize(corners_.size());
}

void TGLPolygonPFXManager::RenderParticle(TRenderContextInfo& rci, TGLParticle* aParticle)
{
    if (corners_.empty())
        return; // outside a frame
    const double age = CurrentTime() - aParticle->CreationTime;
    TColorVector inner;
    TColorVector outer;
    ColorsAtAge(age, inner, outer);
    // Copied because RotateCorners changes its list in place and corners_ has to serve the next
    // particle too.
    work_ = corners_;
    if (RotationsDefined() || aParticle->Rotation != 0)
        RotateCorners(work_, age, AffineVectorMake(rci.cameraDirection), aParticle->Rotation);
    const TAffineVector& pos = aParticle->Position;
    float s = 1;
    if (ScalingDefined() || aParticle->EffectScale != 1) {
        float staged = 1;
        // Staged and own scale multiply: 2 and 1.5 give 3. If the stages around this age don't
        // scale, the particle's own factor stands alone.
        s = ScalingDefined() && SizeFactorAtAge(age, staged) ? staged * aParticle->EffectScale : aParticle->EffectScale;
    }
    // The offsets are turned and scaled about the centre before the position is added; done
    // afterwards, both would also move the particle.
    for (TAffineVector& v : work_)
        for (size_t c = 0; c < 3; ++c)
            v[c] = v[c] * s + pos[c];
    glBegin(GL_TRIANGLE_FAN);
    glColor4fv(inner.data());
    glVertex3fv(pos.data());
    glColor4fv(outer.data());
    for (const TAffineVector& v : work_)
        glVertex3fv(v.data());
    // Repeats the first corner to close the fan: 6 sides take 1 centre and 7 rim vertices.
    glVertex3fv(work_[0].data());
    glEnd();
}

void TGLPolygonPFXManager::FinalizeRendering(TRenderContextInfo& rci)
{
    // Empty corners make RenderParticle return at once until InitializeRendering builds them
    // again.
    corners_.clear();
    work_.clear();
    inherited::FinalizeRendering(rci);
}

} // namespace vx
