#include "physics/XPhysicsEngine.h"

#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLManager.h"
#include "physics/PhysicsUnitSections.h"

namespace vx {

TXPhysicsEngine::TXPhysicsEngine(TComponent* AOwner)
    : TGLCadenceAbleComponent(AOwner), physics_(std::make_unique<TPhysics>()),
      worldGravity_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, -9.81f, 0}, csVector))
{
    RegisterManager(this);
    worldGravity_->OnNotifyChange = MakeMethod<&TXPhysicsEngine::GravityChanged>(this);
    Clear();
}

TXPhysicsEngine::~TXPhysicsEngine()
{
    SetCadencer(nullptr);
    DeRegisterManager(this);
}

void TXPhysicsEngine::Publish(TPublisher& p)
{
    using E = TXPhysicsEngine;
    p.Property("Active", &E::Active, &E::SetActive).NoDefault();
    p.Property("WorldGravity", &E::WorldGravity, &E::SetWorldGravity);
    p.Property("AllowSmallerTimeSteps", &E::AllowSmallerTimeSteps, &E::SetAllowSmallerTimeSteps).NoDefault();
    p.Property("AllowFreezing", &E::AllowFreezing, &E::SetAllowFreezing).NoDefault();
    p.Property("AllowReuseCollisions", &E::AllowReuseCollisions, &E::SetAllowReuseCollisions).NoDefault();
    p.Property("PenetrationResolveFraction", &E::PenetrationResolveFraction, &E::SetPenetrationResolveFraction);
    p.Property("TimeScale", &E::TimeScale, &E::SetTimeScale);
    p.Property("IterationsForCollision", &E::IterationsForCollision, &E::SetIterationsForCollision).NoDefault();
    p.Property("IterationsForContact", &E::IterationsForContact, &E::SetIterationsForContact).NoDefault();
    p.Property("IterationsForPenetration", &E::IterationsForPenetration, &E::SetIterationsForPenetration).NoDefault();
    p.Property("MinValueToStarSeparateObjs", &E::MinValueToStarSeparateObjs, &E::SetMinValueToStarSeparateObjs);
    p.Property("MinValueToStartProcessCollisions", &E::MinValueToStartProcessCollisions,
               &E::SetMinValueToStartProcessCollisions);
    p.Property("OnActivate", &E::OnActivate);
    p.Property("OnDeActivate", &E::OnDeActivate);
}

void TXPhysicsEngine::Clear()
{
    timeStep_ = 0;
    physics_->SetDefaults();
    worldGravity_->SetVector(0, 0, -9.81f);
    TakeWorldSettings();
}

void TXPhysicsEngine::TakeWorldSettings()
{
    allowSmallerTimeSteps_ = physics_->AllowSmallerTimeSteps;
    allowFreezing_ = physics_->AllowFreezing();
    allowReuseCollisions_ = physics_->AllowReuseCollisions;
    penetrationResolveFraction_ = physics_->PenetrationResolveFraction;
    timeScale_ = physics_->TimeScale;
    iterationsForCollision_ = physics_->IterationsForCollision;
    iterationsForContact_ = physics_->IterationsForContact;
    iterationsForPenetration_ = physics_->IterationsForPenetration;
    minValueToStarSeparateObjs_ = physics_->MinValueToStarSeparateObjs;
    minValueToStartProcessCollisions_ = physics_->MinValueToStartProcessCollisions;
}

void TXPhysicsEngine::DoProgress(const TProgressTimes& progressTime)
{
    if (!active_)
        return;
    timeStep_ = static_cast<float>(progressTime.deltaTime);
    if (progressTime.deltaTime > 0.1)
        timeStep_ = 0.01f;
    Step();
}

void TXPhysicsEngine::Step()
{
    physics_->Advance(timeStep_);
}

void TXPhysicsEngine::Loaded()
{
    TGLCadenceAbleComponent::Loaded();
    GravityChanged(worldGravity_.get());
}

void TXPhysicsEngine::GravityChanged(TObject*)
{
    physics_->Gravity = worldGravity_->AsAffineVector();
}

void TXPhysicsEngine::SetActive(bool value)
{
    active_ = value;
    if (vEngineActivationHook)
        vEngineActivationHook(this, value);
    if (value)
        OnActivate(this);
    else
        OnDeActivate(this);
}

void TXPhysicsEngine::SetCadencer(TGLCadencer* value)
{
    if (cadencer_ == value)
        return;
    // Subscribing links the two for free notification both ways.
    if (cadencer_)
        cadencer_->UnSubscribe(this);
    cadencer_ = value;
    if (cadencer_)
        cadencer_->Subscribe(this);
}

void TXPhysicsEngine::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == cadencer_)
        cadencer_ = nullptr;
    TGLCadenceAbleComponent::Notification(AComponent, Operation);
}

void TXPhysicsEngine::SetWorldGravity(TGLCoordinates3* value)
{
    // Assigning does not notify.
    worldGravity_->Assign(value);
    GravityChanged(worldGravity_.get());
}

void TXPhysicsEngine::SetAllowSmallerTimeSteps(bool value)
{
    allowSmallerTimeSteps_ = value;
    physics_->AllowSmallerTimeSteps = value;
}

void TXPhysicsEngine::SetAllowFreezing(bool value)
{
    allowFreezing_ = value;
    physics_->SetAllowFreezing(value);
}

void TXPhysicsEngine::SetAllowReuseCollisions(bool value)
{
    allowReuseCollisions_ = value;
    physics_->AllowReuseCollisions = value;
}

void TXPhysicsEngine::SetPenetrationResolveFraction(float value)
{
    penetrationResolveFraction_ = value;
    physics_->PenetrationResolveFraction = value;
}

void TXPhysicsEngine::SetMinValueToStarSeparateObjs(float value)
{
    minValueToStarSeparateObjs_ = value;
    physics_->MinValueToStarSeparateObjs = value;
}

void TXPhysicsEngine::SetMinValueToStartProcessCollisions(float value)
{
    minValueToStartProcessCollisions_ = value;
    physics_->MinValueToStartProcessCollisions = value;
}

void TXPhysicsEngine::SetTimeScale(float value)
{
    if (value >= 0 && value <= 100) {
        timeScale_ = value;
        physics_->TimeScale = value;
    }
}

void TXPhysicsEngine::SetIterationsForCollision(int32_t value)
{
    if (value >= 1 && value <= 100) {
        iterationsForCollision_ = value;
        physics_->IterationsForCollision = value;
    }
}

void TXPhysicsEngine::SetIterationsForContact(int32_t value)
{
    if (value >= 1 && value <= 100) {
        iterationsForContact_ = value;
        physics_->IterationsForContact = value;
    }
}

void TXPhysicsEngine::SetIterationsForPenetration(int32_t value)
{
    if (value >= 1 && value <= 100) {
        iterationsForPenetration_ = value;
        physics_->IterationsForPenetration = value;
    }
}

// ---- Unit start-up ----

void XPhysicsEngineInitialization()
{
    RegisterClass(TXPhysicsEngine::StaticClass());
}

void XPhysicsEngineFinalization()
{
    UnRegisterClass(TXPhysicsEngine::StaticClass());
}

} // namespace vx
