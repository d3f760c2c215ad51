// The bridge between a world's scene and its physics simulation: the physics engine component that every world
// creates. It owns the simulated world, mirrors its settings (gravity, time scale, solver iterations) into it and
// advances it on every progress of its cadencer while active. It registers itself as a manager, so that the
// behaviours of scene objects find it by name.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/GLCoordinates.h"
#include "physics/XBPhysics.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <memory>

namespace vx {

class TGLCadencer;

class TXPhysicsEngine : public TGLCadenceAbleComponent {
    VX_CLASS(TXPhysicsEngine, TGLCadenceAbleComponent)
public:
    explicit TXPhysicsEngine(TComponent* AOwner);
    ~TXPhysicsEngine() override;
    static void Publish(TPublisher& p);

    // Every world setting back to its initial value, gravity (0, 0, -9.81) included.
    void Clear();
    // Nothing unless active; a step above 0.1 s (after a pause, say) is simulated as 0.01 s.
    void DoProgress(const TProgressTimes& progressTime) override;
    // One advance of the world by the last time step.
    void Step();

    TPhysics* Physics() const { return physics_.get(); }

    bool Active() const { return active_; }
    // Stores the value, tells the engine-activation hook, then fires OnActivate or OnDeActivate; also when the
    // value does not change.
    void SetActive(bool value);

    TGLCadencer* Cadencer() const { return cadencer_; }
    // Leaves the previous cadencer's progression and joins value's.
    void SetCadencer(TGLCadencer* value);

    TGLCoordinates3* WorldGravity() const { return worldGravity_.get(); }
    void SetWorldGravity(TGLCoordinates3* value);

    bool AllowSmallerTimeSteps() const { return allowSmallerTimeSteps_; }
    void SetAllowSmallerTimeSteps(bool value);
    bool AllowFreezing() const { return allowFreezing_; }
    void SetAllowFreezing(bool value);
    bool AllowReuseCollisions() const { return allowReuseCollisions_; }
    void SetAllowReuseCollisions(bool value);
    float PenetrationResolveFraction() const { return penetrationResolveFraction_; }
    void SetPenetrationResolveFraction(float value);
    float TimeScale() const { return timeScale_; }
    // Only values within [0, 100] are taken; others leave the previous one.
    void SetTimeScale(float value);
    // Only values within 1..100 are taken; others leave the previous one.
    int32_t IterationsForCollision() const { return iterationsForCollision_; }
    void SetIterationsForCollision(int32_t value);
    int32_t IterationsForContact() const { return iterationsForContact_; }
    void SetIterationsForContact(int32_t value);
    int32_t IterationsForPenetration() const { return iterationsForPenetration_; }
    void SetIterationsForPenetration(int32_t value);
    float MinValueToStarSeparateObjs() const { return minValueToStarSeparateObjs_; }
    void SetMinValueToStarSeparateObjs(float value);
    float MinValueToStartProcessCollisions() const { return minValueToStartProcessCollisions_; }
    void SetMinValueToStartProcessCollisions(float value);

    TNotifyEvent OnActivate;
    TNotifyEvent OnDeActivate;

protected:
    // Gravity read from a stream reaches the world here.
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void GravityChanged(TObject* Sender);
    // The world's settings into the published fields.
    void TakeWorldSettings();

    std::unique_ptr<TPhysics> physics_;
    std::unique_ptr<TGLCoordinates3> worldGravity_;
    float timeStep_ = 0;
    TGLCadencer* cadencer_ = nullptr;
    bool active_ = false;
    bool allowSmallerTimeSteps_ = true;
    bool allowFreezing_ = true;
    bool allowReuseCollisions_ = false;
    float penetrationResolveFraction_ = 0.008f;
    float timeScale_ = 1;
    int32_t iterationsForCollision_ = 5;
    int32_t iterationsForContact_ = 10;
    int32_t iterationsForPenetration_ = 10;
    float minValueToStarSeparateObjs_ = 0.0001f;
    float minValueToStartProcessCollisions_ = 0.0001f;
};

} // namespace vx
