// Flames: TGLFireFXManager keeps a fixed-capacity array of fire particles that it ages, moves and emits around a
// reference point on every cadencer tick; TGLBFireFX draws a manager's particles on its scene object as additive,
// camera-facing hexagon fans, back to front. Several effects may share one manager. Explosions inject bursts of
// particles on demand.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/base/GLCoordinates.h"
#include "engine/base/GLRenderContextInfo.h"
#include "engine/base/XCollection.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLStage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TGLBFireFX;

// One fire particle, 44 bytes in the particle array.
struct TFireParticle {
    TVector Position;
    TVector Speed;
    float Alpha;
    // Seconds left.
    float TimeToLive;
    // Seconds at birth.
    float LifeLength;
};
static_assert(sizeof(TFireParticle) == 44);
using TFireParticleArray = std::vector<TFireParticle>;

class TGLFireFXManager : public TGLCadenceAbleComponent {
    VX_CLASS(TGLFireFXManager, TGLCadenceAbleComponent)
public:
    // Registers itself with the manager registry.
    explicit TGLFireFXManager(TComponent* AOwner);
    // Detaches every effect and deregisters.
    ~TGLFireFXManager() override;
    static void Publish(TPublisher& p);

    // Empties the particle array and sizes it to MaxParticles.
    void FireInit();
    // Unless Paused or without a positive interval, one UpdateFire step of deltaTime × (1 + |FireBurst|); then
    // every client's scene object repaints.
    void DoProgress(const TProgressTimes& progressTime) override;
    // Ages and moves the particles, then gives birth unless Disabled.
    void UpdateFire(double dt, float interval, float life, float alpha);
    // Particles launched in every direction; nbParticles < 0: up to the capacity.
    void IsotropicExplosion(float minInitialSpeed, float maxInitialSpeed, float lifeBoostFactor,
                            int32_t nbParticles = -1);
    // Particles launched in the plane of ringVectorX and ringVectorY.
    void RingExplosion(float minInitialSpeed, float maxInitialSpeed, float lifeBoostFactor,
                       const TAffineVector& ringVectorX, const TAffineVector& ringVectorY, int32_t nbParticles = -1);
    // One particle's fan with the current colour at its centre and color's transparent rim; m the modelview
    // matrix as glGetFloatv reads it.
    void DrawFireParticle(const TColorVector& color, const TMatrix& m) const;

    // Called by the effects' Manager setters.
    void AttachFireEffect(TGLBFireFX* effect);
    void DetachFireEffect(TGLBFireFX* effect);
    void DetachAllEffects();
    int ClientCount() const { return static_cast<int>(clients_.size()); }
    TGLBFireFX* Clients(int index) const { return clients_[static_cast<size_t>(index)]; }

    int32_t ParticleCount() const { return np_; }
    // The living particles are the first ParticleCount.
    const TFireParticle* Particles() const { return particles_.data(); }
    TFireParticle* Particles() { return particles_.data(); }
    float IntervalAccumulator() const { return intervalAccumulator_; }

    TGLCoordinates3* FireDir() const { return fireDir_.get(); }
    void SetFireDir(TGLCoordinates3* value) { fireDir_->Assign(value); }
    TGLCoordinates3* InitialDir() const { return initialDir_.get(); }
    void SetInitialDir(TGLCoordinates3* value) { initialDir_->Assign(value); }
    TGLCadencer* Cadencer() const { return cadencer_; }
    void SetCadencer(TGLCadencer* value);
    int32_t MaxParticles() const { return maxParticles_; }
    // At least 0; the array is resized and the particles beyond the new capacity go.
    void SetMaxParticles(int32_t value);
    float ParticleSize = 1;
    TGLColor* InnerColor() const { return innerColor_.get(); }
    // Copies the colour, then FireInit: every particle vanishes.
    void SetInnerColor(TGLColor* value);
    TGLColor* OuterColor() const { return outerColor_.get(); }
    void SetOuterColor(TGLColor* value);
    float FireDensity = 1;
    float FireEvaporation = 0.86f;
    float FireCrown = 0;
    int32_t ParticleLife = 3;
    float FireBurst = 0;
    float FireRadius = 1;
    // Stops births only; living particles keep ageing.
    bool Disabled = false;
    bool Paused = false;
    float ParticleInterval = 0.1f;
    bool UseInterval = true;
    // Births happen around its absolute position and the particles are drawn in world coordinates; without it
    // they are drawn in the effect's object frame.
    TGLBaseSceneObject* Reference() const { return reference_; }
    void SetReference(TGLBaseSceneObject* value);
    bool NoZWrite = true;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    bool StoreParticleSize() const { return ParticleSize != 1; }
    TVector Origin();
    void AddParticle(const TVector& position, const TVector& speed, float timeToLive, float alpha);

    std::vector<TGLBFireFX*> clients_;
    TFireParticleArray particles_;
    std::unique_ptr<TGLCoordinates3> fireDir_;
    std::unique_ptr<TGLCoordinates3> initialDir_;
    TGLCadencer* cadencer_ = nullptr;
    int32_t maxParticles_ = 256;
    float intervalAccumulator_ = 0;
    int32_t np_ = 0;
    std::unique_ptr<TGLColor> innerColor_;
    std::unique_ptr<TGLColor> outerColor_;
    TGLBaseSceneObject* reference_ = nullptr;
};

// Draws a fire manager's particles after its object. Stored as Integer 0 and the manager's name, resolved once
// the world has loaded.
class TGLBFireFX : public TGLObjectPostEffect {
    VX_XCOLLECTION_ITEM(TGLBFireFX, TGLObjectPostEffect)
public:
    TGLBFireFX() = default;
    ~TGLBFireFX() override;
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "FireFX"; }
    static std::string FriendlyDescription() { return "Fire FX"; }

    // From another fire effect its manager, then the item's own copy.
    void Assign(TPersistent* Source) override;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    void Loaded() override;
    void Render(TGLStageBuffer* sceneBuffer, TRenderContextInfo& rci) override;

    TGLFireFXManager* Manager() const { return manager_; }
    void SetManager(TGLFireFXManager* value);
    const std::string& PendingManagerName() const { return managerName_; }

private:
    friend class TGLFireFXManager;

    TGLFireFXManager* manager_ = nullptr;
    std::string managerName_;
};

// The first fire effect of the collection, or a new one added to it.
TGLBFireFX* GetOrCreateFireFX(TGLObjectEffects* effects);
TGLBFireFX* GetOrCreateFireFX(TGLBaseSceneObject* obj);

} // namespace vx
