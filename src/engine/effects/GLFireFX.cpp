/*
 * Simulates a fire as a pool of short-lived particles and draws it as additively blended,
 * viewer-facing hexagons. The manager owns the pool, in which the first np_ entries of particles_
 * are alive; a cadencer step ages and moves them, adds new ones and then tells the owner objects
 * of the attached effects to redraw. Each effect is a thin client that sorts and renders its
 * manager's particles, so several objects can show the same fire. Manager and effect point at each
 * other, and attaching or detaching updates both sides. An effect read from a stream keeps the
 * manager's name until Loaded can resolve it.
 */
#include "engine/effects/GLFireFX.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryQuaternion.h"
#include "engine/base/VectorLists.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/scene/GLManager.h"
#include "rtl/System.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vx {

// ---- TGLFireFXManager ----

TGLFireFXManager::TGLFireFXManager(TComponent* AOwner)
    : TGLCadenceAbleComponent(AOwner),
      fireDir_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0.5f, 0, 1}, csPoint)),
      initialDir_(std::make_unique<TGLCoordinates3>(this, TVector{0, 1, 0, 1}, csPoint)),
      innerColor_(std::make_unique<TGLColor>(this, TColorVector{1, 1, 0, 1})),
      outerColor_(std::make_unique<TGLColor>(this, TColorVector{1, 0.5f, 0, 1}))
{
    // Registration is what lets an effect's Loaded find the manager by name; FireInit then gives
    // the pool its storage, which AddParticle indexes without a check.
    RegisterManager(this);
    FireInit();
}

TGLFireFXManager::~TGLFireFXManager()
{
    SetCadencer(nullptr);
    SetReference(nullptr);
    // Clears the back pointer in every client, so that an effect destroyed later does not call
    // DetachFireEffect on a freed manager.
    DetachAllEffects();
    DeRegisterManager(this);
}

void TGLFireFXManager::Publish(TPublisher& p)
{
    using C = TGLFireFXManager;
    p.Property("FireDir", &C::FireDir, &C::SetFireDir);
    p.Property("InitialDir", &C::InitialDir, &C::SetInitialDir);
    p.Property("Cadencer", &C::Cadencer, &C::SetCadencer);
    p.Property("MaxParticles", &C::MaxParticles, &C::SetMaxParticles).Default(256);
    p.Property("ParticleSize", &C::ParticleSize).Stored(&C::StoreParticleSize);
    p.Property("InnerColor", &C::InnerColor, &C::SetInnerColor);
    p.Property("OuterColor", &C::OuterColor, &C::SetOuterColor);
    p.Property("FireDensity", &C::FireDensity);
    p.Property("FireEvaporation", &C::FireEvaporation);
    p.Property("FireCrown", &C::FireCrown);
    p.Property("ParticleLife", &C::ParticleLife).Default(3);
    p.Property("FireBurst", &C::FireBurst);
    p.Property("FireRadius", &C::FireRadius);
    p.Property("Disabled", &C::Disabled);
    p.Property("Paused", &C::Paused);
    p.Property("ParticleInterval", &C::ParticleInterval);
    p.Property("UseInterval", &C::UseInterval);
    p.Property("NoZWrite", &C::NoZWrite).Default(1);
    p.Property("Reference", &C::Reference, &C::SetReference);
}

void TGLFireFXManager::FireInit()
{
    // Puts out the whole fire: all living particles are dropped, and the fraction of an interval
    // saved up so far goes with them.
    intervalAccumulator_ = 0;
    np_ = 0;
    particles_.assign(static_cast<size_t>(maxParticles_), TFireParticle{});
}

void TGLFireFXManager::SetMaxParticles(int32_t value)
{
    if (value == maxParticles_)
        return;
    // A negative value counts as 0. Shrinking keeps the front of the pool: with 200 alive and a
    // new maximum of 100, particles 0 to 99 live on and np_ becomes 100.
    maxParticles_ = std::max(value, 0);
    particles_.resize(static_cast<size_t>(maxParticles_), TFireParticle{});
    np_ = std::min(np_, maxParticles_);
}

void TGLFireFXManager::SetInnerColor(TGLColor* value)
{
    if (value == innerColor_.get())
        return;
    // Copies the colour into the manager's own object, so the caller keeps value. The fire then
    // restarts from an empty pool.
    innerColor_->SetColor(value->Color());
    FireInit();
}

void TGLFireFXManager::SetOuterColor(TGLColor* value)
{
    if (value == outerColor_.get())
        return;
    outerColor_->SetColor(value->Color());
    FireInit();
}

void TGLFireFXManager::SetCadencer(TGLCadencer* value)
{
    if (cadencer_ == value)
        return;
    // Leaves the old cadencer before joining the new one, so that two of them do not both step the
    // fire.
    if (cadencer_ != nullptr)
        cadencer_->UnSubscribe(this);
    cadencer_ = value;
    if (cadencer_ != nullptr)
        cadencer_->Subscribe(this);
}

void TGLFireFXManager::SetReference(TGLBaseSceneObject* value)
{
    if (reference_ == value)
        return;
    // Told when the object goes, so that no tick reads it afterwards.
    if (reference_ != nullptr)
        reference_->RemoveFreeNotification(this);
    reference_ = value;
    if (reference_ != nullptr)
        reference_->FreeNotification(this);
}

void TGLFireFXManager::Notification(TComponent* AComponent, TOperation Operation)
{
    // The component is on its way out, so the pointer is just cleared, without unsubscribing from
    // it or removing the free notification.
    if (Operation == opRemove) {
        if (AComponent == cadencer_)
            cadencer_ = nullptr;
        else if (AComponent == static_cast<TComponent*>(reference_))
            reference_ = nullptr;
    }
    inherited::Notification(AComponent, Operation);
}

void TGLFireFXManager::AttachFireEffect(TGLBFireFX* effect)
{
    // The duplicate test keeps one entry per effect, so a step notifies its owner once and a
    // single erase removes it. A former manager is not told here; SetManager detaches from it
    // first.
    if (effect == nullptr || std::find(clients_.begin(), clients_.end(), effect) != clients_.end())
        return;
    clients_.push_back(effect);
    effect->manager_ = this;
}

void TGLFireFXManager::DetachFireEffect(TGLBFireFX* effect)
{
    if (effect == nullptr)
        return;
    effect->manager_ = nullptr;
    std::erase(clients_, effect);
}

void TGLFireFXManager::DetachAllEffects()
{
    // Writes the pointers directly, because DetachFireEffect would erase from clients_ while this
    // loop walks it.
    for (TGLBFireFX* client : clients_)
        client->manager_ = nullptr;
    clients_.clear();
}

void TGLFireFXManager::DoProgress(const TProgressTimes& progressTime)
{
    // The interval must be positive because UpdateFire divides by it. FireBurst speeds up the
    // fire's time whatever its sign: a step of 0.02 s with a burst of 0.5 or -0.5 counts as 0.03
    // s.
    if (!Paused && ParticleInterval > 0)
        UpdateFire(progressTime.deltaTime * (1 + std::abs(FireBurst)), ParticleInterval,
                   static_cast<float>(ParticleLife), FireDensity);
    // Runs while paused too, so the owners are still told to redraw a frozen fire.
    for (TGLBFireFX* client : clients_)
        if (TGLBaseSceneObject* object = client->GetOwnerObject())
            object->NotifyChange(client);
}

TVector TGLFireFXManager::Origin()
{
    // Without a reference the particles start around the zero point of the owner's own
    // coordinates; with one they are born in world coordinates, and Render picks its matrix to
    // match.
    return reference_ != nullptr ? reference_->AbsolutePosition() : TVector{0, 0, 0, 1};
}

void TGLFireFXManager::AddParticle(const TVector& position, const TVector& speed, float timeToLive, float alpha)
{
    // The caller must have checked np_ < maxParticles_. LifeLength keeps the starting life, which
    // Render needs for the fade while TimeToLive runs down.
    TFireParticle& p = particles_[static_cast<size_t>(np_)];
    p.Position = position;
    p.Speed = speed;
    p.TimeToLive = timeToLive;
    p.LifeLength = timeToLive;
    p.Alpha = alpha;
    ++np_;
}

void TGLFireFXManager::UpdateFire(double dt, float interval, float life, float alpha)
{
    // Ageing: a dead particle takes the last one, which is examined in its place.
    const TVector fireDir = fireDir_->AsVector();
    // The index stays put after a removal, since the particle moved into the gap has not been aged
    // yet. When the dead one is itself last, the copy changes nothing and the smaller np_ ends the
    // loop. Removal does not keep the order of birth.
    int32_t i = 0;
    while (i < np_) {
        TFireParticle& p = particles_[static_cast<size_t>(i)];
        p.TimeToLive = static_cast<float>(p.TimeToLive - dt);
        if (p.TimeToLive <= 0) {
            --np_;
            p = particles_[static_cast<size_t>(np_)];
            continue;
        }
        // The speed is updated first and the position uses the new speed, so the acceleration
        // already acts within the step in which it is applied.
        for (size_t c = 0; c < 4; ++c) {
            p.Speed[c] = static_cast<float>(p.Speed[c] + fireDir[c] * dt);
            p.Position[c] = static_cast<float>(p.Position[c] + p.Speed[c] * dt);
        }
        ++i;
    }
    // A disabled fire burns out: the living particles have been aged and moved above, but no new
    // ones are born.
    if (Disabled)
        return;
    const TVector o = Origin();
    // Counts elapsed time in intervals. With UseInterval, an interval of 0.1 and steps of 0.04, it
    // goes 0.4, 0.8, 1.2: the third step gives birth to one particle and 0.2 is carried over. A
    // step spanning several intervals still yields one particle at most.
    intervalAccumulator_ = static_cast<float>(intervalAccumulator_ + dt / interval);
    if (UseInterval && intervalAccumulator_ <= 1)
        return;
    const float f = static_cast<float>(Frac(intervalAccumulator_));
    // Without UseInterval this refills the pool to maxParticles_ on every step, so each particle
    // that died above is replaced at once.
    while (np_ < maxParticles_) {
        TAffineVector v;
        v[0] = static_cast<float>((2 * Random() - 1) * FireRadius);
        v[1] = static_cast<float>((2 * Random() - 1) * FireRadius);
        // FireCrown pushes the start point out along Z, and the random turn about Y spreads it
        // around a circle. With FireRadius 0 and FireCrown 2, particles are born on a ring of
        // radius 2 around the origin.
        v[2] = static_cast<float>((2 * Random() - 1) * FireRadius + FireCrown);
        RotateVectorAroundY(v, static_cast<float>(Random() * 2 * std::numbers::pi));
        const TVector position{v[0] + o[0], v[1] + o[1], v[2] + o[2], o[3]};
        // Lives vary between half and the full length, 1.5 to 3 for a life of 3, so that particles
        // born together do not all die in the same step.
        const float timeToLive = static_cast<float>((Random() * 0.5 + 0.5) * life);
        AddParticle(position, initialDir_->AsVector(), timeToLive, alpha);
        if (UseInterval)
            break;
    }
    intervalAccumulator_ = f;
}

namespace {

int32_t ExplosionCount(int32_t nbParticles)
{
    // A negative count means as many as fit; the callers' loops then stop at maxParticles_
    // instead.
    return nbParticles < 0 ? std::numeric_limits<int32_t>::max() : nbParticles;
}

float SpeedBetween(float minInitialSpeed, float maxInitialSpeed)
{
    return static_cast<float>(minInitialSpeed + Random() * (maxInitialSpeed - minInitialSpeed));
}

} // namespace

void TGLFireFXManager::IsotropicExplosion(float minInitialSpeed, float maxInitialSpeed, float lifeBoostFactor,
                                          int32_t nbParticles)
{
    // Uses the free places in the pool and replaces no living particle: with 250 of 256 alive, a
    // request for 20 adds 6. Disabled and Paused are not consulted here.
    int32_t n = ExplosionCount(nbParticles);
    const TVector o = Origin();
    while (np_ < maxParticles_ && n > 0) {
        // A random direction is brought to unit length first, so the speed drawn next is the
        // particle's actual speed.
        TVector d{static_cast<float>(Random() - 0.5), static_cast<float>(Random() - 0.5),
                  static_cast<float>(Random() - 0.5), 0};
        NormalizeVector(d);
        ScaleVector(d, SpeedBetween(minInitialSpeed, maxInitialSpeed));
        TVector position = o;
        for (size_t c = 0; c < 3; ++c)
            position[c] = static_cast<float>(o[c] + (2 * Random() - 1) * FireRadius);
        // The boost stretches the usual half-to-full range: a ParticleLife of 3 and a factor of 2
        // give lives from 3 to 6.
        const float timeToLive = static_cast<float>((Random() * 0.5 + 0.5) * ParticleLife * lifeBoostFactor);
        AddParticle(position, d, timeToLive, FireDensity);
        --n;
    }
}

void TGLFireFXManager::RingExplosion(float minInitialSpeed, float maxInitialSpeed, float lifeBoostFactor,
                                     const TAffineVector& ringVectorX, const TAffineVector& ringVectorY,
                                     int32_t nbParticles)
{
    int32_t n = ExplosionCount(nbParticles);
    const TVector o = Origin();
    while (np_ < maxParticles_ && n > 0) {
        float fx;
        float fy;
        // A pair at the centre has no direction: drawn again.
        do {
            fx = static_cast<float>(Random() - 0.5);
            fy = static_cast<float>(Random() - 0.5);
        } while (fx == 0 && fy == 0);
        // Scales the pair onto the unit circle: 0.3 and 0.4 give k = 2, hence 0.6 and 0.8. The
        // particle flies along 0.6 X + 0.8 Y, so perpendicular ring vectors of length 1 give a
        // round burst, and unequal lengths an elliptic one whose speeds differ by direction.
        const float k = 1 / std::sqrt(fx * fx + fy * fy);
        TVector d;
        for (size_t c = 0; c < 3; ++c)
            d[c] = ringVectorX[c] * (fx * k) + ringVectorY[c] * (fy * k);
        d[3] = 1;
        ScaleVector(d, SpeedBetween(minInitialSpeed, maxInitialSpeed));
        TVector position = o;
        for (size_t c = 0; c < 3; ++c)
            position[c] = static_cast<float>(o[c] + (2 * Random() - 1) * FireRadius);
        const float timeToLive = static_cast<float>((Random() * 0.5 + 0.5) * ParticleLife * lifeBoostFactor);
        AddParticle(position, d, timeToLive, FireDensity);
        --n;
    }
}

void TGLFireFXManager::DrawFireParticle(const TColorVector& color, const TMatrix& m) const
{
    // The first two rows of the model-view matrix are the screen's right and up axes seen from the
    // particles' coordinates. Building the shape from them turns it towards the viewer.
    TAffineVector vx;
    TAffineVector vy;
    for (size_t c = 0; c < 3; ++c) {
        vx[c] = m[c][0] * ParticleSize;
        vy[c] = m[c][1] * ParticleSize;
    }
    const float e = FireEvaporation;
    auto vertex = [&](float a, float b) {
        glVertex3f(a * vx[0] + b * vy[0], a * vx[1] + b * vy[1], a * vx[2] + b * vy[2]);
    };
    glBegin(GL_TRIANGLE_FAN);
    // The centre takes whatever colour is current when the list is called, while the rim is fixed
    // at alpha 0; that lets one compiled list serve particles of different brightness. The first
    // rim point is repeated at the end to close the six triangles.
    glVertex3f(0, 0, 0);
    glColor4f(color[0], color[1], color[2], 0);
    vertex(-1, 0);
    vertex(-0.5f, e);
    vertex(0.5f, e);
    vertex(1, 0);
    vertex(0.5f, -e);
    vertex(-0.5f, -e);
    vertex(-1, 0);
    glEnd();
}

// ---- TGLBFireFX ----

TGLBFireFX::~TGLBFireFX()
{
    // Takes the effect out of the manager's client list, which DoProgress would otherwise walk
    // with a dangling pointer.
    SetManager(nullptr);
}

void TGLBFireFX::Publish(TPublisher& p)
{
    p.Property("Manager", &TGLBFireFX::Manager, &TGLBFireFX::SetManager);
}

void TGLBFireFX::SetManager(TGLFireFXManager* value)
{
    if (manager_ == value)
        return;
    // manager_ is not written here: DetachFireEffect clears it and AttachFireEffect sets it, which
    // keeps the pointer and the client list in step.
    if (manager_ != nullptr)
        manager_->DetachFireEffect(this);
    if (value != nullptr)
        value->AttachFireEffect(this);
}

void TGLBFireFX::Assign(TPersistent* Source)
{
    if (auto* other = dynamic_cast<TGLBFireFX*>(Source))
        SetManager(other->manager_);
    inherited::Assign(Source);
}

void TGLBFireFX::WriteToFiler(TWriter& writer)
{
    // Archive version, which ReadFromFiler checks before it reads the name; the manager itself is
    // referred to by name.
    writer.WriteInteger(0);
    writer.WriteString(manager_ != nullptr ? manager_->Name() : std::string());
}

void TGLBFireFX::ReadFromFiler(TReader& reader)
{
    const int32_t version = reader.ReadInteger();
    Assert(version == 0, cUnknownArchiveVersion + IntToStr(version));
    // The name is kept for Loaded, as the manager may not have been read yet; until then the
    // effect has no manager and Render draws nothing.
    managerName_ = reader.ReadString();
    SetManager(nullptr);
}

void TGLBFireFX::Loaded()
{
    inherited::Loaded();
    if (managerName_.empty())
        return;
    // The cast relies on the search being limited to this manager class. If nothing is found, the
    // effect stays without a manager, and the name is dropped all the same.
    if (TComponent* found = FindManager(TGLFireFXManager::StaticClass(), managerName_))
        SetManager(static_cast<TGLFireFXManager*>(found));
    managerName_.clear();
}

namespace {

// Deletes the frame's particle list on every way out.
struct TListGuard {
    GLuint List;
    ~TListGuard() { glDeleteLists(List, 1); }
};

TMatrix CurrentModelViewMatrix()
{
    TMatrix m;
    glGetFloatv(GL_MODELVIEW_MATRIX, m[0].data());
    return m;
}

} // namespace

void TGLBFireFX::Render(TGLStageBuffer* sceneBuffer, TRenderContextInfo& rci)
{
    if (manager_ == nullptr)
        return;
    TGLFireFXManager& m = *manager_;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushMatrix();
    // Undoes the pushes and depth settings on every exit, including the early return for a nearly
    // empty pool. The flag is copied at the start, so the clean-up matches what was set.
    struct TRestore {
        bool NoZWrite;
        ~TRestore()
        {
            if (NoZWrite)
                glDepthMask(GL_TRUE);
            glDepthFunc(GL_LESS);
            glPopMatrix();
            glPopAttrib();
        }
    } restore{m.NoZWrite};
    if (m.Reference() != nullptr) {
        // Particles are in world coordinates: the view alone.
        TGLBaseSceneObject* owner = GetOwnerObject();
        TGLStageBuffer* buffer =
            owner != nullptr && owner->Scene() != nullptr ? owner->Scene()->CurrentBuffer() : sceneBuffer;
        if (buffer != nullptr)
            glLoadMatrixf(buffer->ModelViewMatrix()[0].data());
    }
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    // Each particle adds its light, weighted by alpha, to what is already there, so overlapping
    // ones grow brighter towards the core of the fire.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_BLEND);
    glDepthFunc(GL_LEQUAL);
    if (m.NoZWrite)
        glDepthMask(GL_FALSE);

    const int32_t n = m.ParticleCount();
    if (n <= 1)
        return;
    // Sorts pointers by depth along the camera direction instead of moving the particles. They
    // point into the manager's pool, which must not be resized until the drawing loop is done.
    TSingleList keys;
    TList order;
    keys.SetCapacity(n);
    order.SetCapacity(n);
    const TFireParticle* particles = m.Particles();
    for (int32_t i = 0; i < n; ++i) {
        keys.Add(VectorDotProduct(rci.cameraDirection, particles[i].Position));
        order.Add(const_cast<TFireParticle*>(&particles[i]));
    }
    QuickSortLists(0, n - 1, &keys, &order);
    const TMatrix matrix = CurrentModelViewMatrix();
    // The shape depends on the current view, so the list is compiled anew for each render and then
    // shared by all particles.
    TListGuard list{glGenLists(1)};
    glNewList(list.List, GL_COMPILE);
    m.DrawFireParticle(m.OuterColor()->Color(), matrix);
    glEndList();
    glPushMatrix();
    const TColorVector& inner = m.InnerColor()->Color();
    // Translations add up within the one pushed matrix, so each step moves by the difference from
    // the previous particle: for x positions 5 and then 3, it moves by 5 and then by -2.
    TAffineVector last{0, 0, 0};
    for (int32_t i = n - 1; i >= 0; --i) {
        const auto* p = static_cast<const TFireParticle*>(order.Items(i));
        glTranslatef(p->Position[0] - last[0], p->Position[1] - last[1], p->Position[2] - last[2]);
        last = {p->Position[0], p->Position[1], p->Position[2]};
        // Set before every call, because the list leaves the transparent rim colour current. Alpha
        // falls linearly to 0 and starts at Alpha / LifeLength, so long-lived particles are
        // fainter: with Alpha 0.5 and a life of 2, it is 0.25 at birth and 0.125 with 1 second
        // left.
        glColor4f(inner[0], inner[1], inner[2], p->Alpha * p->TimeToLive / (p->LifeLength * p->LifeLength));
        glCallList(list.List);
    }
    glPopMatrix();
}

TGLBFireFX* GetOrCreateFireFX(TGLObjectEffects* effects)
{
    return static_cast<TGLBFireFX*>(effects->GetOrCreate(XCollectionItemClassOf<TGLBFireFX>()));
}

TGLBFireFX* GetOrCreateFireFX(TGLBaseSceneObject* obj)
{
    return GetOrCreateFireFX(obj->Effects());
}

// ---- Unit start-up ----

void GLFireFXInitialization()
{
    // Both classes must be registered before a stream that names them is read; finalization takes
    // them back in reverse order.
    RegisterClasses({TGLFireFXManager::StaticClass()});
    RegisterXCollectionItemClass(XCollectionItemClassOf<TGLBFireFX>());
}

void GLFireFXFinalization()
{
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TGLBFireFX>());
    UnRegisterClass(TGLFireFXManager::StaticClass());
}

} // namespace vx
