// A scene object whose children are particles: child 0 is the template, every further child a live copy of it.
// Killed particles wait in a pool of bounded size and are reused by the next creation, so steady spawning and
// killing stops allocating once the pool has filled. The object itself shows as a dotted wire cube at design time
// or on request, to locate the emitter.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/base/GLRenderContextInfo.h"
#include "engine/scene/GLStage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

VX_EVENT_TYPE(TGLParticleEvent, void(TObject* Sender, TGLBaseSceneObject* particle))

class TGLParticles : public TGLImmaterialSceneObject {
    VX_CLASS(TGLParticles, TGLImmaterialSceneObject)
public:
    explicit TGLParticles(TComponent* AOwner);
    // The edge colour, then the pooled particles (OnDestroyParticle for each); the live ones go as children.
    ~TGLParticles() override;
    static void Publish(TPublisher& p);

    // Cube, colour, VisibleAtRunTime, the pool size as it stands (the pool is emptied, not trimmed) and the four
    // particle events, then the node's state.
    void Assign(TPersistent* Source) override;
    // The locator cube.
    void BuildList(TRenderContextInfo& rci) override;
    // The flags are not consulted: the cube when designing or VisibleAtRunTime, then the particles between the two
    // render events (the template too while designing).
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    // The particles from the last to child 1 (never the template), the behaviours and OnProgress; effects stay.
    void DoProgress(const TProgressTimes& progressTime) override;
    // A pooled particle that its own owner frees leaves the pool.
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // A copy of the template, recycled from the pool when it holds one; nil without a template.
    TGLBaseSceneObject* CreateParticle();
    // aParticle must be a child of this object. It goes to the pool while the pool has room, else it is freed.
    void KillParticle(TGLBaseSceneObject* aParticle);
    // Every child but the template.
    void KillParticles();
    // Frees every pooled particle.
    void EmptyPool();

    float CubeSize() const { return cubeSize_; }
    void SetCubeSize(float value);
    TGLColor* EdgeColor() const { return edgeColor_.get(); }
    void SetEdgeColor(TGLColor* value);
    bool VisibleAtRunTime() const { return visibleAtRunTime_; }
    void SetVisibleAtRunTime(bool value);
    int32_t ParticlePoolSize() const { return particlePoolSize_; }
    // Negative values count as 0; a smaller size frees the pooled particles beyond it from the end.
    void SetParticlePoolSize(int32_t value);
    // How many killed particles wait for reuse.
    int PooledCount() const { return static_cast<int>(particlePool_.size()); }

    TGLParticleEvent OnCreateParticle;
    TGLParticleEvent OnActivateParticle;
    TGLParticleEvent OnKillParticle;
    TGLParticleEvent OnDestroyParticle;
    TDirectRenderEvent OnBeforeRenderParticles;
    TDirectRenderEvent OnAfterRenderParticles;

private:
    void DestroyParticle(TGLBaseSceneObject* particle);

    float cubeSize_ = 1;
    std::unique_ptr<TGLColor> edgeColor_;
    bool visibleAtRunTime_ = false;
    std::vector<TGLBaseSceneObject*> particlePool_;
    int32_t particlePoolSize_ = 0;
};

} // namespace vx
