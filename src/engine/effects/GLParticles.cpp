/*
 * Spawns copies of a template object, draws and advances them, and recycles the killed ones.
 * CreateParticle takes a copy from the pool or makes one and attaches it as a child; KillParticle
 * moves it back to the pool or, when that is full, has DestroyParticle announce and delete it. A
 * particle is therefore either in the child list or in the pool, and rendering and progress see
 * only the first. Index 0 of the children is the template, so the loops over particles stop at 1.
 * Event handlers run in the middle of these steps and may kill particles themselves.
 */
#include "engine/effects/GLParticles.h"

#include "engine/base/GLUtils.h"
#include "engine/base/OpenGL1x.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace vx {

TGLParticles::TGLParticles(TComponent* AOwner) : TGLImmaterialSceneObject(AOwner)
{
    SetObjectStyle(ObjectStyle() + TGLObjectStyles{osDirectDraw, osNoVisibilityCulling});
    edgeColor_ = std::make_unique<TGLColor>(this);
    edgeColor_->Initialize(clrWhite);
}

TGLParticles::~TGLParticles()
{
    Destroying();
    edgeColor_.reset();
    // Pooled particles are no longer children, so they are freed here, while the event handlers
    // still exist to be told.
    EmptyPool();
}

void TGLParticles::Publish(TPublisher& p)
{
    using O = TGLParticles;
    p.Property("CubeSize", &O::CubeSize, &O::SetCubeSize);
    p.Property("EdgeColor", &O::EdgeColor, &O::SetEdgeColor);
    p.Property("VisibleAtRunTime", &O::VisibleAtRunTime, &O::SetVisibleAtRunTime).Default(false);
    p.Property("ParticlePoolSize", &O::ParticlePoolSize, &O::SetParticlePoolSize).Default(0);
    p.Property("OnCreateParticle", &O::OnCreateParticle);
    p.Property("OnActivateParticle", &O::OnActivateParticle);
    p.Property("OnKillParticle", &O::OnKillParticle);
    p.Property("OnDestroyParticle", &O::OnDestroyParticle);
    p.Property("OnBeforeRenderParticles", &O::OnBeforeRenderParticles);
    p.Property("OnAfterRenderParticles", &O::OnAfterRenderParticles);
}

void TGLParticles::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLParticles*>(Source)) {
        cubeSize_ = source->cubeSize_;
        edgeColor_->SetColor(source->edgeColor_->Color());
        visibleAtRunTime_ = source->visibleAtRunTime_;
        // Emptied before the events are replaced, so the old OnDestroyParticle hears of the
        // particles created under it.
        EmptyPool();
        particlePoolSize_ = source->particlePoolSize_;
        OnCreateParticle = source->OnCreateParticle;
        OnActivateParticle = source->OnActivateParticle;
        OnKillParticle = source->OnKillParticle;
        OnDestroyParticle = source->OnDestroyParticle;
    }
    // Outside the test, so that a source of another class still reaches the inherited handling.
    inherited::Assign(Source);
}

void TGLParticles::BuildList(TRenderContextInfo&)
{
    // Saves each group of state changed below; glPopAttrib then gives it back to whatever is drawn
    // next.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_LINE_STIPPLE);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1);
    glLineStipple(1, 43690);
    const TColorVector& c = edgeColor_->Color();
    glColor3f(c[0], c[1], c[2]);
    const float h = cubeSize_ * 0.5f;
    const float n = -h;
    // Ten corners in one strip and three single edges make the twelve edges.
    glBegin(GL_LINE_STRIP);
    glVertex3f(h, n, n);
    glVertex3f(h, h, n);
    glVertex3f(h, h, h);
    glVertex3f(h, n, h);
    glVertex3f(h, n, n);
    glVertex3f(n, n, n);
    glVertex3f(n, n, h);
    glVertex3f(n, h, h);
    glVertex3f(n, h, n);
    glVertex3f(h, h, n);
    glEnd();
    // Three edges meet at every corner of a cube, so no single strip can pass along all twelve
    // without repeating one. The strip covers nine and these are the other three.
    glBegin(GL_LINES);
    glVertex3f(h, h, h);
    glVertex3f(n, h, h);
    glVertex3f(n, n, n);
    glVertex3f(n, h, n);
    glVertex3f(h, n, h);
    glVertex3f(n, n, h);
    glEnd();
    glPopAttrib();
}

void TGLParticles::DoRender(TRenderContextInfo& rci, bool, bool)
{
    const bool designing = ComponentState().Contains(csDesigning);
    if (designing || visibleAtRunTime_)
        BuildList(rci);
    if (OnBeforeRenderParticles)
        OnBeforeRenderParticles(this, rci);
    if (designing)
        RenderChildren(0, Count() - 1, rci);
    else if (Count() > 1)
        RenderChildren(1, Count() - 1, rci);
    if (OnAfterRenderParticles)
        OnAfterRenderParticles(this, rci);
}

void TGLParticles::DoProgress(const TProgressTimes& progressTime)
{
    RecordProgressTimes(progressTime);
    // A handler may kill particles while they progress: each step checks its index against the children now.
    for (int i = Count() - 1; i >= 1; --i) {
        // If child 4 of 5 kills three particles, two children remain: steps 3 and 2 are skipped
        // and step 1 still runs. Going backwards, the loss of the current or a later child does
        // not move those still waiting.
        if (i >= Count())
            continue;
        Children(i)->DoProgress(progressTime);
    }
    if (HasBehaviours())
        Behaviours()->DoProgress(progressTime);
    if (OnProgress)
        OnProgress(this);
}

// OnCreateParticle fires only for a newly made object and before it has a parent;
// OnActivateParticle fires for new and recycled ones alike, once they are attached.
TGLBaseSceneObject* TGLParticles::CreateParticle()
{
    if (Count() == 0)
        return nullptr;
    TGLBaseSceneObject* templ = Children(0);
    TGLBaseSceneObject* particle = nullptr;
    if (particlePool_.empty()) {
        // Made through the template's class, so the copy has the template's actual type; this
        // object becomes its owner.
        particle = static_cast<TGLBaseSceneObject*>(templ->ClassType()->CreateComponent(this));
        particle->Assign(templ);
        if (OnCreateParticle)
            OnCreateParticle(this, particle);
    } else {
        // The particle killed last is reused first. Assign then overwrites what its former life
        // left behind with the template's state.
        particle = particlePool_.back();
        particlePool_.pop_back();
        particle->Assign(templ);
    }
    AddChild(particle);
    if (OnActivateParticle)
        OnActivateParticle(this, particle);
    return particle;
}

void TGLParticles::KillParticle(TGLBaseSceneObject* aParticle)
{
    Assert(aParticle != nullptr && aParticle->Parent() == this, "KillParticle : particle is not mine !");
    // The handler runs while the particle is still a child.
    if (OnKillParticle)
        OnKillParticle(this, aParticle);
    // With the initial pool size of 0 this is true for every kill, so nothing is pooled.
    if (PooledCount() >= particlePoolSize_) {
        DestroyParticle(aParticle);
        return;
    }
    // Taking it off the children also takes it from its owner when that is this object; it stays ours.
    TComponent* owner = aParticle->Owner();
    Remove(aParticle, false);
    // Restores the ownership lost in Remove, so the waiting particle still belongs to this object.
    if (owner == this && aParticle->Owner() == nullptr)
        InsertComponent(aParticle);
    else if (aParticle->Owner() != this)
        aParticle->FreeNotification(this); // its own owner may free it while it waits
    particlePool_.push_back(aParticle);
}

void TGLParticles::Notification(TComponent* AComponent, TOperation Operation)
{
    // Only a particle owned elsewhere can go while pooled; the pool's own are freed by this object.
    if (Operation == opRemove && AComponent != nullptr && AComponent->Owner() != this) {
        const auto it = std::find(particlePool_.begin(), particlePool_.end(), AComponent);
        // Only the entry is erased: the particle's owner is already freeing it, and deleting it
        // here would free it twice.
        if (it != particlePool_.end())
            particlePool_.erase(it);
    }
    inherited::Notification(AComponent, Operation);
}

void TGLParticles::KillParticles()
{
    // The count is read again each time, since every kill shortens the list and a handler may kill
    // others. The template at index 0 remains.
    while (Count() > 1)
        KillParticle(Children(Count() - 1));
}

void TGLParticles::EmptyPool()
{
    // Taken out first, so that a handler looking at the pool never sees a freed particle.
    std::vector<TGLBaseSceneObject*> pooled;
    pooled.swap(particlePool_);
    // The size limit is unchanged, so later kills fill the pool again.
    for (TGLBaseSceneObject* particle : pooled)
        DestroyParticle(particle);
}

// The event comes before the delete, so the handler receives an intact object. Callers take pooled
// particles out of the pool first.
void TGLParticles::DestroyParticle(TGLBaseSceneObject* particle)
{
    if (OnDestroyParticle)
        OnDestroyParticle(this, particle);
    delete particle;
}

void TGLParticles::SetCubeSize(float value)
{
    if (AssignIfChanged(cubeSize_, value))
        StructureChanged();
}

void TGLParticles::SetEdgeColor(TGLColor* value)
{
    // The value is copied into the existing color object, which stays in place; passing that
    // object itself changes nothing.
    if (value != edgeColor_.get()) {
        edgeColor_->Assign(value);
        StructureChanged();
    }
}

void TGLParticles::SetVisibleAtRunTime(bool value)
{
    if (AssignIfChanged(visibleAtRunTime_, value))
        StructureChanged();
}

void TGLParticles::SetParticlePoolSize(int32_t value)
{
    value = std::max<int32_t>(value, 0);
    if (!AssignIfChanged(particlePoolSize_, value))
        return;
    // Going from 5 pooled particles to a size of 2 destroys three, the latest killed first. Each
    // leaves the pool before its handler runs. Raising the size frees nothing.
    while (PooledCount() > particlePoolSize_) {
        TGLBaseSceneObject* particle = particlePool_.back();
        particlePool_.pop_back();
        DestroyParticle(particle);
    }
}

// ---- Unit start-up ----

void GLParticlesInitialization()
{
    // Registration lets the streaming system find the class by its name; the finalization takes it
    // back.
    RegisterClass(TGLParticles::StaticClass());
}

void GLParticlesFinalization()
{
    UnRegisterClass(TGLParticles::StaticClass());
}

} // namespace vx
