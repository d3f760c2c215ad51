// First-person walking through free-form models. A moving object carries a TGLBFPSMovement behaviour that treats it
// as a sphere: navigation moves it freely, and on every cadencer step the behaviour sweeps the sphere from its last
// collision-free position to the requested one against every collision map of its group and slides along what it
// hits, with an optional constant fall. A TGLFPSMovementManager holds the maps, the navigator, the scene and the
// settings of the debug trail.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/VectorTypes.h"
#include "engine/base/XCollection.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace vx {

class TGLArrowLine;
class TGLFreeForm;
class TGLNavigator;
class TGLFPSMovementManager;
class TGLBFPSMovement;

// The clock of contact times, in milliseconds; the default counts the rtl's tick count on in 64 bits. Nil restores
// the default.
using TFPSMovementClock = int64_t (*)();
void SetFPSMovementClock(TFPSMovementClock clock);
int64_t FPSMovementNow();

// A contact of a sweep: the point and the normal there.
struct TContactPoint {
    TVector intPoint;
    TVector intNormal;
};
VX_RECORD_TYPE(TContactPoint)

// One entry of a behaviour's trail: a position, and for a contact its point, normal and time (0 for a position
// alone).
class TCollisionState : public TObject {
    VX_CLASS(TCollisionState, TObject)
public:
    TVector Position{};
    TVector Contact{};
    TVector Normal{};
    int64_t Time = 0;
};

// The trail, oldest first; owns its states.
class TCollisionStates : public TObject {
    VX_CLASS(TCollisionStates, TObject)
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TCollisionState* Items(int index) const { return items_[static_cast<size_t>(index)].get(); }
    TCollisionState* Add(const TVector& position, const TVector& contact, const TVector& normal, int64_t time);
    // Frees the states older than limit from the front, up to the first that is not.
    void RemoveOlderThan(int64_t limit);
    void Clear() { items_.clear(); }

private:
    std::deque<std::unique_ptr<TCollisionState>> items_;
};

// A free form the spheres of one collision group collide with. Lives only in a movement manager's map collection.
class TGLMapCollectionItem : public TXCollectionItem {
    VX_XCOLLECTION_ITEM(TGLMapCollectionItem, TXCollectionItem)
public:
    TGLMapCollectionItem();
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "FPSMovementMap"; }

    // The item base, Integer 0, the group and the map's name.
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    // The map named in the stream, looked up in the manager's scene.
    void Loaded() override;

    TGLFreeForm* Map() const { return map_; }
    void SetMap(TGLFreeForm* value);
    int32_t CollisionGroup() const { return collisionGroup_; }
    void SetCollisionGroup(int32_t value) { collisionGroup_ = value; }
    const std::string& PendingMapName() const { return mapName_; }

private:
    friend class TGLFPSMovementManager;
    // The manager whose collection holds the item (the assertion error when there is none).
    TGLFPSMovementManager* OwnerManager() const;

    TGLFreeForm* map_ = nullptr;
    int32_t collisionGroup_ = 0;
    std::string mapName_;
};

class TGLMapCollection : public TXCollection {
    VX_CLASS(TGLMapCollection, TXCollection)
public:
    explicit TGLMapCollection(TPersistent* aOwner = nullptr) : TXCollection(aOwner) {}
    TXCollectionItemClass ItemsClass() const override { return XCollectionItemClassOf<TGLMapCollectionItem>(); }

    // The item of that map when there is one (its group unchanged), else a new item appended.
    TGLMapCollectionItem* addMap(TGLFreeForm* map, int32_t collisionGroup = 0);
    TGLMapCollectionItem* findMap(TGLFreeForm* mapFreeForm) const;
    TGLMapCollectionItem* Map(int index) const { return static_cast<TGLMapCollectionItem*>(Items(index)); }
};

class TGLFPSMovementManager : public TComponent {
    VX_CLASS(TGLFPSMovementManager, TComponent)
public:
    // Registers itself with the manager registry.
    explicit TGLFPSMovementManager(TComponent* AOwner);
    ~TGLFPSMovementManager() override;
    static void Publish(TPublisher& p);

    // Every map of the behaviour's group in collection order, each from SphereStart; newPosition carries over.
    void SphereSweepAndSlide(TGLBFPSMovement* behaviour, TVector SphereStart, TVector& Velocity, TVector& newPosition,
                             float sphereRadius);
    // The sweep against one map: up to seven sweeps and slides, each stopping just short of the contact. False only
    // when the first sweep hits nothing; Velocity becomes the last slide vector.
    bool SphereSweepAndSlide(TGLFreeForm* freeform, TGLBFPSMovement* behaviour, TVector SphereStart, TVector& Velocity,
                             TVector& newPosition, float sphereRadius);

    TGLMapCollection* Maps() const { return maps_.get(); }
    void SetMaps(TGLMapCollection* value);
    TGLNavigator* Navigator() const { return navigator_; }
    void SetNavigator(TGLNavigator* value);
    TGLStage* Scene() const { return scene_; }
    void SetScene(TGLStage* value);
    // Milliseconds a contact stays in the debug trail.
    int32_t DisplayTime = 2000;
    // Twice the fall speed, in units a second.
    float MovementScale = 4;

protected:
    void DefineProperties(TFiler* filer) override;
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void ReadMaps(TStream& stream);
    void WriteMaps(TStream& stream);

    std::unique_ptr<TGLMapCollection> maps_;
    TGLNavigator* navigator_ = nullptr;
    TGLStage* scene_ = nullptr;
};

class TGLBFPSMovement : public TGLBehaviour {
    VX_XCOLLECTION_ITEM(TGLBFPSMovement, TGLBehaviour)
public:
    TGLBFPSMovement();
    // Frees the trail, and the arrows and trail object that their parent has not freed already.
    ~TGLBFPSMovement() override;
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "FPS Movement"; }

    // The behaviour base, Integer 0, the group, the radius, the two flags and the manager's name.
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    void Loaded() override;
    // The behaviour starts where its object stands.
    void AfterCreate() override;
    // The sweep from the last collision-free position to where the object now stands, with the fall.
    void DoProgress(const TProgressTimes& progressTime) override;

    // The manager's navigator moves the behaviour's object; it then gets its own object back.
    void MoveForward(float Distance);
    void StrafeHorizontal(float Distance);
    void StrafeVertical(float Distance);
    void TurnHorizontal(float Angle);
    void TurnVertical(float Angle);
    void Straighten();

    TGLFPSMovementManager* Manager() const { return manager_; }
    void SetManager(TGLFPSMovementManager* value);
    // Negative: the object's bounding-sphere radius.
    float SphereRadius() const { return sphereRadius_; }
    void SetSphereRadius(float value) { sphereRadius_ = value; }
    bool ShowArrows() const { return showArrows_; }
    // Shows or hides the trail; the arrows and the trail object go under the owner's parent.
    void SetShowArrows(bool value);
    int32_t CollisionGroup() const { return collisionGroup_; }
    void SetCollisionGroup(int32_t value) { collisionGroup_ = value; }
    bool GravityEnabled() const { return gravityEnabled_; }
    void SetGravityEnabled(bool value) { gravityEnabled_ = value; }

    // The last slide vector.
    const TVector& Velocity() const { return velocity_; }
    const TVector& OldPosition() const { return oldPosition_; }
    void SetOldPosition(const TVector& value) { oldPosition_ = value; }
    TCollisionStates* CollisionStates() { return &collisionStates_; }
    // Arrows 0..2 show the normals of the first three contacts of a step (red, green, blue), 3..5 their slides
    // (silver); nil once something else has freed it.
    TGLArrowLine* Arrow(int index) const { return arrows_[static_cast<size_t>(index)]; }
    TGLDirectOpenGL* TrailObject() const { return trail_; }
    int64_t LastCleanupTime() const { return lastCleanupTime_; }
    const std::string& PendingManagerName() const { return managerName_; }

private:
    friend class TGLFPSMovementManager;
    class TWatch;

    template <class Op> void Navigate(Op op);
    void ComponentFreed(TComponent* component);
    void RenderTrail(TObject* Sender, TRenderContextInfo& rci);

    TGLFPSMovementManager* manager_ = nullptr;
    float sphereRadius_ = -1;
    bool showArrows_ = false;
    int32_t collisionGroup_ = 0;
    bool gravityEnabled_ = false;
    TVector velocity_{0, 0, 0, 0};
    TVector oldPosition_{0, 0, 0, 1};
    int64_t lastCleanupTime_ = 0;
    std::string managerName_;
    TCollisionStates collisionStates_;
    std::array<TGLArrowLine*, 6> arrows_{};
    TGLDirectOpenGL* trail_ = nullptr;
    // Hears of the manager, the arrows and the trail object being freed.
    std::unique_ptr<TWatch> watch_;
};

// The first movement behaviour of the collection, or nil; or created when absent.
TGLBFPSMovement* GetFPSMovement(TGLBehaviours* behaviours);
TGLBFPSMovement* GetFPSMovement(TGLBaseSceneObject* obj);
TGLBFPSMovement* GetOrCreateFPSMovement(TGLBehaviours* behaviours);
TGLBFPSMovement* GetOrCreateFPSMovement(TGLBaseSceneObject* obj);

} // namespace vx
