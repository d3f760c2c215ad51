// The particle system: particles and their lists, the managers that own, move and draw the particles of one kind,
// the effects that tie a scene object to a manager (the source effect emits particles there), and the renderer
// that draws the particles of all its managers in one depth-sorted pass per frame.
//
// Particles live in world coordinates; the renderer loads the camera's view before drawing, so where it stands in
// the scene tree does not matter. Managers are components of the world found by name through the manager
// registry when effects are read back.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/base/GLCoordinates.h"
#include "engine/base/GLRenderContextInfo.h"
#include "engine/base/PersistentClasses.h"
#include "engine/base/XCollection.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TGLParticleFXManager;
class TGLParticleFXEffect;
class TGLParticleFXRenderer;
class TGLBitmap32;

inline constexpr int cPFXNbRegions = 128;
inline constexpr int cPFXGranularity = 128;

// ---- Particles ----

// One particle: a small persistent record owned by its manager's list.
class TGLParticle : public TPersistentObject {
    VX_CLASS(TGLParticle, TPersistentObject)
public:
    TGLParticle() = default;
    ~TGLParticle() override = default;

    // Integer 0, ID, Position and Velocity as 12 raw bytes each, Float CreationTime. Tag, Rotation and
    // EffectScale are not stored.
    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;

    TGLParticleFXManager* Manager() const { return manager_; }
    void SetManager(TGLParticleFXManager* value) { manager_ = value; }
    int32_t ID() const { return id_; }
    int32_t Tag = 0;
    TAffineVector Position{};
    TAffineVector Velocity{};
    // Degrees, added to the manager's life-stage rotation.
    float Rotation = 0;
    double CreationTime = 0;
    float EffectScale = 1.0f;

    float PosX() const { return Position[0]; }
    float PosY() const { return Position[1]; }
    float PosZ() const { return Position[2]; }
    void SetPosX(float v) { Position[0] = v; }
    void SetPosY(float v) { Position[1] = v; }
    void SetPosZ(float v) { Position[2] = v; }
    float VelX() const { return Velocity[0]; }
    float VelY() const { return Velocity[1]; }
    float VelZ() const { return Velocity[2]; }
    void SetVelX(float v) { Velocity[0] = v; }
    void SetVelY(float v) { Velocity[1] = v; }
    void SetVelZ(float v) { Velocity[2] = v; }

private:
    friend class TGLParticleFXManager;

    TGLParticleFXManager* manager_ = nullptr;
    int32_t id_ = 0;
};

// The particles of one manager. Slots freed by RemoveAndFreeItem stay nil until Pack.
class TGLParticleList : public TPersistentObject {
    VX_CLASS(TGLParticleList, TPersistentObject)
public:
    TGLParticleList();
    // Frees every particle.
    ~TGLParticleList() override;

    // Integer 0, then the item list's archive (each particle by class name). Reading accepts TGLParticle classes
    // only and binds every particle to the list's owner.
    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;

    TGLParticleFXManager* Owner() const { return owner_; }
    void SetOwner(TGLParticleFXManager* value) { owner_ = value; }
    // No range check; nil for a freed slot.
    TGLParticle* Items(int index) const { return static_cast<TGLParticle*>(items_->Items(index)); }
    void SetItems(int index, TGLParticle* item) { items_->SetItems(index, item); }
    TGLParticle* operator[](int index) const { return Items(index); }
    // The slots, nil included.
    int ItemCount() const { return items_->Count(); }
    // Sets the particle's Manager to the owner, appends it and answers its index.
    int AddItem(TGLParticle* aItem);
    // Clears the particle's Manager when it is the owner, frees it and leaves nil in its slot.
    void RemoveAndFreeItem(TGLParticle* aItem);
    int IndexOfItem(TGLParticle* aItem) const;
    // Removes the nil slots.
    void Pack();
    // The slots as an array; valid until the next call that adds or packs.
    TGLParticle** List() { return reinterpret_cast<TGLParticle**>(items_->List()); }
    void RequiredCapacity(int aCapacity) { items_->RequiredCapacity(aCapacity); }

private:
    TGLParticleFXManager* owner_ = nullptr;
    std::unique_ptr<TPersistentObjectList> items_;
};

// ---- Managers ----

VX_EVENT_TYPE(TPFXCreateParticleEvent, void(TObject* Sender, TGLParticle* aParticle))

// The base of the particle managers: owns the particles of one kind, advances them on cadencer ticks and draws
// them for its renderer.
class TGLParticleFXManager : public TGLCadencedComponent {
    VX_CLASS(TGLParticleFXManager, TGLCadencedComponent)
public:
    // Registers itself with the manager registry.
    explicit TGLParticleFXManager(TComponent* aOwner);
    // Ends the cadencer subscription, detaches every effect (last to first), deregisters and leaves the renderer.
    ~TGLParticleFXManager() override;
    static void Publish(TPublisher& p);

    // The OpenGL texture target the particles need, 0 for none.
    virtual GLenum TextureTarget() = 0;
    virtual void InitializeRendering(TRenderContextInfo& rci) = 0;
    virtual void BeginParticles(TRenderContextInfo& rci) = 0;
    virtual void RenderParticle(TRenderContextInfo& rci, TGLParticle* aParticle) = 0;
    virtual void EndParticles(TRenderContextInfo& rci) = 0;
    virtual void FinalizeRendering(TRenderContextInfo& rci) = 0;

    // The class of the particles CreateParticle makes.
    virtual TClass ParticlesClass() const { return TGLParticle::StaticClass(); }
    // A new particle of ParticlesClass with the next ID and the cadencer's time, added to the list; fires
    // OnCreateParticle.
    virtual TGLParticle* CreateParticle();
    void CreateParticles(int nbParticles);
    virtual int ParticleCount();

    // With AutoFreeWhenEmpty, an empty list leaves the cadencer at once and frees the manager from the main
    // loop after the step.
    void DoProgress(const TProgressTimes& progressTime) override;
    // Only tells the renderer its structure changed.
    void NotifyChange(TObject* Sender) override;

    TGLParticleFXRenderer* Renderer() const { return renderer_; }
    void SetRenderer(TGLParticleFXRenderer* value);
    TGLParticleList* Particles() const { return particles_.get(); }
    void SetParticles(TGLParticleList* value) { particles_->Assign(value); }
    TBlendingMode BlendingMode() const { return blendingMode_; }
    void SetBlendingMode(TBlendingMode value) { blendingMode_ = value; }
    bool AutoFreeWhenEmpty = false;
    TPFXCreateParticleEvent OnCreateParticle;

    void AddUserEffect(TGLParticleFXEffect* anEffect);
    void RemoveUserEffect(TGLParticleFXEffect* anEffect);
    int UserEffectCount() const { return static_cast<int>(users_.size()); }

    // The blending switch between the renderer's mode and the manager's around its particles.
    void SwitchToOwnBlending();
    void RestoreRendererBlending();

private:
    TGLParticleFXRenderer* renderer_ = nullptr;
    std::unique_ptr<TGLParticleList> particles_;
    int32_t nextID_ = 0;
    TBlendingMode blendingMode_ = bmAdditive;
    std::vector<TGLParticleFXEffect*> users_;
    bool freePosted_ = false;
};

// ---- Effects ----

// Binds a scene object to a manager. Stored as Integer 1, the manager's name, Float EffectScale; read back, the
// name is resolved once the world has loaded.
class TGLParticleFXEffect : public TGLObjectPostEffect {
    VX_XCOLLECTION_ITEM(TGLParticleFXEffect, TGLObjectPostEffect)
public:
    TGLParticleFXEffect() = default;
    ~TGLParticleFXEffect() override;
    static void Publish(TPublisher& p);

    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    void Loaded() override;

    TGLParticleFXManager* Manager() const { return manager_; }
    void SetManager(TGLParticleFXManager* value);
    // Called by a dying manager.
    void ManagerGone(TGLParticleFXManager* aManager, TOperation operation);
    float EffectScale() const { return effectScale_; }
    void SetEffectScale(float value) { effectScale_ = value; }
    const std::string& PendingManagerName() const { return managerName_; }

private:
    TGLParticleFXManager* manager_ = nullptr;
    std::string managerName_;
    float effectScale_ = 1.0f;
};

// ---- Renderer ----

enum TPFXSortAccuracy { saLow, saOneTenth, saOneThird, saOneHalf, saHigh };
VX_ENUM_TYPE(TPFXSortAccuracy, "saLow", "saOneTenth", "saOneThird", "saOneHalf", "saHigh")

// A particle and its distance, the Single's bit pattern (which orders positive distances as the values do).
struct TParticleReference {
    TGLParticle* particle;
    int32_t distance;
};

// One distance region of the frame pass. Capacity grows by cPFXGranularity and is kept from frame to frame.
struct TPFXRegion {
    int count = 0;
    int capacity = 0;
    std::vector<TParticleReference> particleRef;
    std::vector<TParticleReference*> particleOrder;
};

// Draws the particles of every manager bound to it, back to front by distance regions.
class TGLParticleFXRenderer : public TGLBaseSceneObject {
    VX_CLASS(TGLParticleFXRenderer, TGLBaseSceneObject)
public:
    explicit TGLParticleFXRenderer(TComponent* aOwner);
    // Sets Renderer := nil on every manager that uses it.
    ~TGLParticleFXRenderer() override;
    static void Publish(TPublisher& p);

    // Repaints every tick while Visible; children and behaviours are not progressed.
    void DoProgress(const TProgressTimes& progressTime) override;
    // The frame pass.
    void BuildList(TRenderContextInfo& rci) override;

    // Called by the manager's Renderer setter only.
    void AddManager(TGLParticleFXManager* aManager);
    void RemoveManager(TGLParticleFXManager* aManager);
    int ManagerCount() const { return static_cast<int>(managers_.size()); }
    TGLParticleFXManager* Managers(int index) const { return managers_[static_cast<size_t>(index)]; }

    // Milliseconds spent collecting and sorting in the last frame.
    double LastSortTime() const { return lastSortTime_; }
    int LastParticleCount() const { return lastParticleCount_; }
    bool ZWrite() const { return zWrite_; }
    void SetZWrite(bool value) { zWrite_ = value; }
    bool ZTest() const { return zTest_; }
    void SetZTest(bool value) { zTest_ = value; }
    bool ZCull() const { return zCull_; }
    void SetZCull(bool value) { zCull_ = value; }
    TPFXSortAccuracy ZSortAccuracy() const { return zSortAccuracy_; }
    void SetZSortAccuracy(TPFXSortAccuracy value) { zSortAccuracy_ = value; }
    float ZMaxDistance() const { return zMaxDistance_; }
    void SetZMaxDistance(float value) { zMaxDistance_ = value; }
    TBlendingMode BlendingMode() const { return blendingMode_; }
    void SetBlendingMode(TBlendingMode value) { blendingMode_ = value; }

    // The collect-and-sort step of the frame pass alone (regions filled and ordered, nothing drawn); the regions
    // stay filled until ResetRegions. For measurements and tests.
    void CollectAndSort(const TRenderContextInfo& rci);
    const TPFXRegion& Region(int index) const { return regions_[static_cast<size_t>(index)]; }
    void ResetRegions();

private:
    bool StoreZMaxDistance() const { return zMaxDistance_ != 0; }
    void DrawRegions(TRenderContextInfo& rci);

    std::vector<TGLParticleFXManager*> managers_;
    std::array<TPFXRegion, cPFXNbRegions> regions_;
    double lastSortTime_ = 0;
    int lastParticleCount_ = 0;
    bool zWrite_ = false;
    bool zTest_ = true;
    bool zCull_ = true;
    TPFXSortAccuracy zSortAccuracy_ = saHigh;
    float zMaxDistance_ = 0;
    TBlendingMode blendingMode_ = bmAdditive;
};

// ---- Source effect ----

enum TGLSourcePFXVelocityMode { svmAbsolute, svmRelative };
VX_ENUM_TYPE(TGLSourcePFXVelocityMode, "svmAbsolute", "svmRelative")
enum TGLSourcePFXPositionMode { spmAbsoluteOffset, spmRelative };
VX_ENUM_TYPE(TGLSourcePFXPositionMode, "spmAbsoluteOffset", "spmRelative")
enum TGLSourcePFXDispersionMode { sdmFast, sdmIsotropic };
VX_ENUM_TYPE(TGLSourcePFXDispersionMode, "sdmFast", "sdmIsotropic")

// Emits particles into its manager around its scene object, at a fixed rate while ticked, or at once through
// Burst and RingExplosion.
class TGLSourcePFXEffect : public TGLParticleFXEffect {
    VX_XCOLLECTION_ITEM(TGLSourcePFXEffect, TGLParticleFXEffect)
public:
    TGLSourcePFXEffect();
    ~TGLSourcePFXEffect() override;
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "PFX Source"; }
    static std::string FriendlyDescription() { return "Simple Particles FX Source"; }

    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;

    void DoProgress(const TProgressTimes& progressTime) override;
    void Burst(double time, int nb);
    void RingExplosion(double time, float minInitialSpeed, float maxInitialSpeed, int nbParticles);

    TGLCoordinates3* InitialVelocity() const { return initialVelocity_.get(); }
    void SetInitialVelocity(TGLCoordinates3* value) { initialVelocity_->Assign(value); }
    TGLCoordinates3* InitialPosition() const { return initialPosition_.get(); }
    void SetInitialPosition(TGLCoordinates3* value) { initialPosition_->Assign(value); }
    TGLCoordinates3* PositionDispersionRange() const { return positionDispersionRange_.get(); }
    void SetPositionDispersionRange(TGLCoordinates3* value) { positionDispersionRange_->Assign(value); }
    float VelocityDispersion = 0;
    float PositionDispersion = 0;
    float ParticleInterval() const { return particleInterval_; }
    // A negative interval becomes 0; the time remainder is cut down to the new interval.
    void SetParticleInterval(float value);
    TGLSourcePFXVelocityMode VelocityMode = svmAbsolute;
    TGLSourcePFXPositionMode PositionMode = spmAbsoluteOffset;
    TGLSourcePFXDispersionMode DispersionMode = sdmFast;
    bool Enabled = true;
    bool DisabledIfOwnerInvisible = false;
    float RotationDispersion = 0;
    // Time accumulated and not yet turned into particles.
    double TimeRemainder() const { return timeRemainder_; }

private:
    TAffineVector EmissionPoint(TGLBaseSceneObject* owner) const;

    std::unique_ptr<TGLCoordinates3> initialVelocity_;
    std::unique_ptr<TGLCoordinates3> initialPosition_;
    std::unique_ptr<TGLCoordinates3> positionDispersionRange_;
    float particleInterval_ = 0.1f;
    double timeRemainder_ = 0;
};

// A spread vector: per axis size range × 2f (1, 1, 1 without range); sdmFast draws x, y, z in a box, sdmIsotropic
// draws points of the ball of radius 0.5 until one lies inside, then scales it.
void RandomOffset(TGLSourcePFXDispersionMode mode, TAffineVector& v, float f, const TGLCoordinates3* range);

// The first source effect of obj (empty name) or the one of that name, added when missing. A named effect of
// another class raises EInvalidCast.
TGLSourcePFXEffect* GetOrCreateSourcePFX(TGLBaseSceneObject* obj, const std::string& name = {});

// ---- Dynamic and life-coloured managers ----

// Moves particles by velocity, acceleration and friction and kills them at AgeLimit.
class TGLDynamicPFXManager : public TGLParticleFXManager {
    VX_CLASS(TGLDynamicPFXManager, TGLParticleFXManager)
public:
    explicit TGLDynamicPFXManager(TComponent* aOwner);
    ~TGLDynamicPFXManager() override;
    static void Publish(TPublisher& p);

    void DoProgress(const TProgressTimes& progressTime) override;
    virtual double AgeLimit() = 0;

    TGLCoordinates3* Acceleration() const { return acceleration_.get(); }
    void SetAcceleration(TGLCoordinates3* value) { acceleration_->Assign(value); }
    float Friction = 1.0f;
    // The newTime of the last tick.
    double CurrentTime() const { return currTime_; }

protected:
    // Position, velocity and death of every particle for one tick.
    void DynamicProgress(const TProgressTimes& progressTime);

private:
    std::unique_ptr<TGLCoordinates3> acceleration_;
    double currTime_ = 0;
};

// One life stage: the colours, size and rotation a particle reaches at age LifeTime.
class TPFXLifeColor : public TCollectionItem {
    VX_CLASS(TPFXLifeColor, TCollectionItem)
public:
    explicit TPFXLifeColor(TCollection* collection);
    ~TPFXLifeColor() override;
    static void Publish(TPublisher& p);

    // Colours, LifeTime and RotateAngle through their setters; SizeScale is not copied.
    void Assign(TPersistent* source) override;
    std::string GetDisplayName() const override;

    TGLColor* ColorInner() const { return colorInner_.get(); }
    void SetColorInner(TGLColor* value) { colorInner_->Assign(value); }
    TGLColor* ColorOuter() const { return colorOuter_.get(); }
    void SetColorOuter(TGLColor* value) { colorOuter_->Assign(value); }
    float LifeTime() const { return lifeTime_; }
    // A value <= 0 becomes 1e-6.
    void SetLifeTime(float value);
    float InvLifeTime() const { return invLifeTime_; }
    float InvIntervalRatio() const { return invIntervalRatio_; }
    float SizeScale() const { return sizeScale_; }
    void SetSizeScale(float value);
    float RotateAngle() const { return rotateAngle_; }
    void SetRotateAngle(float value);
    bool DoScale() const { return doScale_; }
    bool DoRotate() const { return doRotate_; }

private:
    friend class TPFXLifeColors;

    std::unique_ptr<TGLColor> colorInner_;
    std::unique_ptr<TGLColor> colorOuter_;
    float lifeTime_ = 1;
    float invLifeTime_ = 1;
    float invIntervalRatio_ = 1;
    float sizeScale_ = 1;
    bool doScale_ = false;
    bool doRotate_ = false;
    float rotateAngle_ = 0;
};

class TPFXLifeColors : public TOwnedCollection {
    VX_CLASS(TPFXLifeColors, TOwnedCollection)
public:
    explicit TPFXLifeColors(TPersistent* aOwner);

    TPFXLifeColor* Add() { return static_cast<TPFXLifeColor*>(TCollection::Add()); }
    TPFXLifeColor* Items(int index) const { return static_cast<TPFXLifeColor*>(TCollection::Items(index)); }
    TPFXLifeColor* FindItemID(int id) const { return static_cast<TPFXLifeColor*>(TCollection::FindItemID(id)); }
    // The last stage's LifeTime, 1e30 without stages.
    double MaxLifeTime() const;
    bool RotationsDefined() const;
    bool ScalingDefined() const;
    // For each stage but the last: 1 / (next LifeTime - own LifeTime); 0 where two stages share a LifeTime.
    void PrepareIntervalRatios();
};

// Particles coloured, sized and turned over their age through life stages. Draws nothing itself.
class TGLLifeColoredPFXManager : public TGLDynamicPFXManager {
    VX_CLASS(TGLLifeColoredPFXManager, TGLDynamicPFXManager)
public:
    // One stage of LifeTime 3.
    explicit TGLLifeColoredPFXManager(TComponent* aOwner);
    ~TGLLifeColoredPFXManager() override;
    static void Publish(TPublisher& p);

    GLenum TextureTarget() override { return 0; }
    void InitializeRendering(TRenderContextInfo& rci) override;
    void BeginParticles(TRenderContextInfo&) override { SwitchToOwnBlending(); }
    void RenderParticle(TRenderContextInfo&, TGLParticle*) override {}
    void EndParticles(TRenderContextInfo&) override { RestoreRendererBlending(); }
    void FinalizeRendering(TRenderContextInfo& rci) override;
    double AgeLimit() override { return lifeColors_->MaxLifeTime(); }

    void ColorsAtAge(double age, TColorVector& inner, TColorVector& outer);
    void InnerColorAtAge(double age, TColorVector& inner);
    void OuterColorAtAge(double age, TColorVector& outer);
    bool SizeFactorAtAge(double age, float& scale);
    bool AngleAtAge(double age, float& angle);
    void RotateCorners(std::vector<TAffineVector>& list, double age, const TAffineVector& axis, float particleAngle);

    // ParticleSize, ColorInner, ColorOuter and LifeColors, published by the concrete managers.
    static void PublishLook(TPublisher& p);
    TGLColor* ColorInner() const { return colorInner_.get(); }
    void SetColorInner(TGLColor* value) { colorInner_->Assign(value); }
    TGLColor* ColorOuter() const { return colorOuter_.get(); }
    void SetColorOuter(TGLColor* value) { colorOuter_->Assign(value); }
    TPFXLifeColors* LifeColors() const { return lifeColors_.get(); }
    void SetLifeColors(TPFXLifeColors* value) { lifeColors_->Assign(value); }
    float ParticleSize = 1;

protected:
    bool RotationsDefined() const { return rotationsDefined_; }
    bool ScalingDefined() const { return scalingDefined_; }

private:
    // The stage to interpolate towards at that age, or -1 without stages; f the interpolation factor from the
    // stage before it (the manager's colours before stage 0).
    int StageAt(double age, float& f) const;

    std::unique_ptr<TPFXLifeColors> lifeColors_;
    bool rotationsDefined_ = false;
    bool scalingDefined_ = false;
    std::unique_ptr<TGLColor> colorInner_;
    std::unique_ptr<TGLColor> colorOuter_;
};

VX_EVENT_TYPE(TPFXDirectRenderEvent, void(TObject* Sender, TGLParticle* aParticle, TRenderContextInfo& rci))
VX_EVENT_TYPE(TPFXProgressEvent, void(TObject* Sender, const TProgressTimes& progressTime, bool& defaultProgress))
VX_EVENT_TYPE(TPFXParticleProgress,
              void(TObject* Sender, const TProgressTimes& progressTime, TGLParticle* aParticle, bool& killParticle))
VX_EVENT_TYPE(TPFXGetParticleCountEvent, int(TObject* Sender))

// Hands every step to the program's events.
class TGLCustomPFXManager : public TGLLifeColoredPFXManager {
    VX_CLASS(TGLCustomPFXManager, TGLLifeColoredPFXManager)
public:
    explicit TGLCustomPFXManager(TComponent* aOwner) : TGLLifeColoredPFXManager(aOwner) {}
    static void Publish(TPublisher& p);

    void DoProgress(const TProgressTimes& progressTime) override;
    GLenum TextureTarget() override { return 0; }
    void InitializeRendering(TRenderContextInfo& rci) override;
    void BeginParticles(TRenderContextInfo& rci) override;
    void RenderParticle(TRenderContextInfo& rci, TGLParticle* aParticle) override;
    void EndParticles(TRenderContextInfo& rci) override;
    void FinalizeRendering(TRenderContextInfo& rci) override;
    int ParticleCount() override;

    TDirectRenderEvent OnInitializeRendering;
    TDirectRenderEvent OnBeginParticles;
    TPFXDirectRenderEvent OnRenderParticle;
    TDirectRenderEvent OnEndParticles;
    TDirectRenderEvent OnFinalizeRendering;
    TPFXProgressEvent OnProgress;
    TPFXParticleProgress OnParticleProgress;
    TPFXGetParticleCountEvent OnGetParticleCountEvent;
};

// Each particle a coloured polygon fan facing the camera: inner colour at the centre, outer at the rim.
class TGLPolygonPFXManager : public TGLLifeColoredPFXManager {
    VX_CLASS(TGLPolygonPFXManager, TGLLifeColoredPFXManager)
public:
    explicit TGLPolygonPFXManager(TComponent* aOwner) : TGLLifeColoredPFXManager(aOwner) {}
    static void Publish(TPublisher& p);

    GLenum TextureTarget() override { return 0; }
    void InitializeRendering(TRenderContextInfo& rci) override;
    void RenderParticle(TRenderContextInfo& rci, TGLParticle* aParticle) override;
    void FinalizeRendering(TRenderContextInfo& rci) override;

    int NbSides() const { return nbSides_; }
    // At least 3.
    void SetNbSides(int value);
    // The corners of the frame (relative to a particle at the origin, before rotation and scale).
    const std::vector<TAffineVector>& Corners() const { return corners_; }

private:
    int nbSides_ = 6;
    std::vector<TAffineVector> corners_;
    std::vector<TAffineVector> work_;
};

// ---- Sprite managers ----

enum TSpritesPerTexture : std::uint8_t { sptOne, sptFour };
VX_ENUM_TYPE(TSpritesPerTexture, "sptOne", "sptFour")
enum TSpriteColorMode : std::uint8_t { scmFade, scmInner, scmOuter, scmNone };
VX_ENUM_TYPE(TSpriteColorMode, "scmFade", "scmInner", "scmOuter", "scmNone")

VX_EVENT_TYPE(TPFXPrepareTextureImageEvent, void(TObject* Sender, TGLBitmap32* destBmp32, int32_t& texFormat))

// Each particle a textured square facing the camera, coloured by the life stages. The picture comes from
// PaintSprite, painted once into the manager's own texture on first use, or from the manager named by
// ShareSprites. sptFour packs four pictures into one texture, the particle's ID picking the quarter.
class TGLBaseSpritePFXManager : public TGLLifeColoredPFXManager {
    VX_CLASS(TGLBaseSpritePFXManager, TGLLifeColoredPFXManager)
public:
    explicit TGLBaseSpritePFXManager(TComponent* aOwner);
    ~TGLBaseSpritePFXManager() override;
    static void Publish(TPublisher& p);

    GLenum TextureTarget() override { return GL_TEXTURE_2D; }
    void InitializeRendering(TRenderContextInfo& rci) override;
    void BeginParticles(TRenderContextInfo& rci) override;
    void RenderParticle(TRenderContextInfo& rci, TGLParticle* aParticle) override;
    void EndParticles(TRenderContextInfo& rci) override;
    void FinalizeRendering(TRenderContextInfo& rci) override;

    // Fills bmp (sized by the painter) with the sprite picture; texFormat is the internal format it is uploaded
    // as (GL_RGBA unless changed). The base paints nothing: a texture of one transparent texel, and no particle
    // drawn.
    virtual void PaintSprite(TGLBitmap32* bmp, int32_t& texFormat);
    // Binds the sprite texture on unit 0, building it on first use; a sharing manager binds the texture of the
    // manager it shares with.
    void UseSpriteTexture(TRenderContextInfo& rci);
    // The manager whose own texture this one draws with: itself without ShareSprites, else the end of the chain,
    // or the first manager met twice on it.
    TGLBaseSpritePFXManager* SpriteTextureOwner();

    float AspectRatio() const { return aspectRatio_; }
    // Kept in [0.001, 1000].
    void SetAspectRatio(float value);
    // Radians, about the view direction.
    float Rotation() const { return rotation_; }
    void SetRotation(float value);
    TGLBaseSpritePFXManager* ShareSprites() const { return shareSprites_; }
    // Cleared when that manager is freed.
    void SetShareSprites(TGLBaseSpritePFXManager* value);
    TSpritesPerTexture SpritesPerTexture() const { return spritesPerTexture_; }
    // Destroys the texture, which is built again on next use.
    virtual void SetSpritesPerTexture(TSpritesPerTexture value);
    TSpriteColorMode ColorMode() const { return colorMode_; }
    void SetColorMode(TSpriteColorMode value);

    TGLTextureHandle* TexHandle() const { return texHandle_.get(); }
    // The frame's corner offsets and camera axes (scaled by the aspect ratio and size), between
    // InitializeRendering and FinalizeRendering.
    const std::vector<TAffineVector>& Corners() const { return corners_; }
    const TAffineVector& CameraRight() const { return vx_; }
    const TAffineVector& CameraUp() const { return vy_; }

    void Notification(TComponent* AComponent, TOperation Operation) override;

protected:
    // The properties the concrete sprite managers publish beside the look of the life-coloured ones.
    static void PublishColorMode(TPublisher& p, TSpriteColorMode defaultMode);
    static void PublishSpritesPerTexture(TPublisher& p, TSpritesPerTexture defaultValue);

private:
    bool StoreAspectRatio() const { return aspectRatio_ != 1; }
    // The texture this manager itself owns: built when the handle is not allocated yet, else bound.
    void UseOwnTexture(TRenderContextInfo& rci);

    std::unique_ptr<TGLTextureHandle> texHandle_;
    // The own texture was painted empty: nothing is drawn with it.
    bool blankSprite_ = false;
    // Set in BeginParticles: the run draws quads, and with the quarters of four sprites (the texture owner's
    // setting).
    bool drawing_ = false;
    bool fourSprites_ = false;
    TAffineVector vx_{};
    TAffineVector vy_{};
    TAffineVector vz_{};
    std::vector<TAffineVector> corners_;
    std::vector<TAffineVector> work_;
    float aspectRatio_ = 1;
    float rotation_ = 0;
    TGLBaseSpritePFXManager* shareSprites_ = nullptr;
    TSpritesPerTexture spritesPerTexture_ = sptOne;
    TSpriteColorMode colorMode_ = scmFade;
};

// A sprite picture painted by the program's OnPrepareTextureImage.
class TGLCustomSpritePFXManager : public TGLBaseSpritePFXManager {
    VX_CLASS(TGLCustomSpritePFXManager, TGLBaseSpritePFXManager)
public:
    explicit TGLCustomSpritePFXManager(TComponent* aOwner);
    ~TGLCustomSpritePFXManager() override;
    static void Publish(TPublisher& p);

    void PaintSprite(TGLBitmap32* bmp, int32_t& texFormat) override;

    TPFXPrepareTextureImageEvent OnPrepareTextureImage;
};

// A soft round light spot, brightest at the centre.
class TGLPointLightPFXManager : public TGLBaseSpritePFXManager {
    VX_CLASS(TGLPointLightPFXManager, TGLBaseSpritePFXManager)
public:
    explicit TGLPointLightPFXManager(TComponent* aOwner);
    ~TGLPointLightPFXManager() override;
    static void Publish(TPublisher& p);

    void PaintSprite(TGLBitmap32* bmp, int32_t& texFormat) override;

    // The texture is 2^TexMapSize pixels square; kept in [3, 9]. A texture already built stays.
    int TexMapSize() const { return texMapSize_; }
    void SetTexMapSize(int value);

private:
    int texMapSize_ = 5;
};

} // namespace vx
