#include "physics/XPhysicsEngine.h"

#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLManager.h"
#include "physics/PhysicsUnitSections.h"

namespace vx {

TXPhysicsEngine::TXPhysicsEngine(TComponent* AOwner)
    : TGLCadenceAbleComponent(AOwner),
      worldGravity_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, -9.81f, 0}, csVector))
{
    RegisterManager(this);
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
    allowSmallerTimeSteps_ = true;
    allowFreezing_ = true;
    allowReuseCollisions_ = false;
    penetrationResolveFraction_ = 0.008f;
    timeScale_ = 1;
    iterationsForCollision_ = 5;
    iterationsForContact_ = 10;
    iterationsForPenetration_ = 10;
    minValueToStarSeparateObjs_ = 0.0001f;
    minValueToStartProcessCollisions_ = 0.0001f;
    worldGravity_->SetVector(0, 0, -9.81f);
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
    worldGravity_->Assign(value);
}

void TXPhysicsEngine::SetTimeScale(float value)
{
    if (value >= 0 && value <= 100)
        timeScale_ = value;
}

void TXPhysicsEngine::SetIterationsForCollision(int32_t value)
{
    if (value >= 1 && value <= 100)
        iterationsForCollision_ = value;
}

void TXPhysicsEngine::SetIterationsForContact(int32_t value)
{
    if (value >= 1 && value <= 100)
        iterationsForContact_ = value;
}

void TXPhysicsEngine::SetIterationsForPenetration(int32_t value)
{
    if (value >= 1 && value <= 100)
        iterationsForPenetration_ = value;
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
