// Collision reports between scene objects: each object that takes part carries a TGLBCollision behaviour listed
// with a TCollisionManager. CheckCollisions sweeps the clients' absolute boxes along z, tests the x/y overlap and
// then the narrow check chosen by the two bounding modes, and fires OnCollision for every colliding pair. Nothing
// is moved: the event is the whole output.
#pragma once

#include "engine/base/GeometryBB.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

class TGLBCollision;

// Stored as its ordinal.
enum TCollisionBoundingMode : int32_t { cbmPoint, cbmSphere, cbmEllipsoid, cbmCube, cbmFaces };
VX_ENUM_TYPE(TCollisionBoundingMode, "cbmPoint", "cbmSphere", "cbmEllipsoid", "cbmCube", "cbmFaces")

VX_EVENT_TYPE(TObjectCollisionEvent, void(TObject* Sender, TGLBaseSceneObject* object1, TGLBaseSceneObject* object2))

// A narrow-phase check of two objects.
using TFastCollisionChecker = bool (*)(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);

// One client taking part in a check: its behaviour and its box in absolute coordinates.
struct TCollisionNode {
    TCollisionNode(TGLBCollision* collision, const TAABB& box) : Collision(collision), AABB(box) {}

    TGLBCollision* Collision;
    TAABB AABB;
    // The client left its manager (its object was freed, most often) while the check ran.
    bool Dead = false;
};

class TCollisionManager : public TComponent {
    VX_CLASS(TCollisionManager, TComponent)
public:
    // Registers itself with the manager registry.
    explicit TCollisionManager(TComponent* AOwner);
    // Releases every client, then deregisters.
    ~TCollisionManager() override;
    static void Publish(TPublisher& p);

    // Fires OnCollision for every colliding pair of clients; nothing at all without a handler. A client that leaves
    // during the check (a handler freed its object) takes part in no later pair.
    void CheckCollisions();

    // Nil and a listed client are ignored.
    void AddClient(TGLBCollision* aClient);
    void RemoveClient(TGLBCollision* aClient);
    void RemoveAllClients();
    int ClientCount() const { return static_cast<int>(clients_.size()); }
    TGLBCollision* Clients(int index) const { return clients_[static_cast<size_t>(index)]; }

    // The number of narrow-phase checks the last CheckCollisions ran.
    int64_t NarrowPhaseChecks() const { return narrowPhaseChecks_; }

    TObjectCollisionEvent OnCollision;

private:
    std::vector<TGLBCollision*> clients_;
    // The nodes of the check in progress, nil between checks.
    std::vector<TCollisionNode>* checking_ = nullptr;
    // Set while a check runs: the manager's destruction tells the check through it.
    bool* destroyedDuringCheck_ = nullptr;
    int64_t narrowPhaseChecks_ = 0;
};

// Registers its object with a collision manager. Stored as Integer 1, the manager's name, the bounding mode and
// the group; the manager is found again by name once the world has loaded.
class TGLBCollision : public TGLBehaviour {
    VX_XCOLLECTION_ITEM(TGLBCollision, TGLBehaviour)
public:
    TGLBCollision() = default;
    ~TGLBCollision() override;
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "Collision"; }
    static std::string FriendlyDescription() { return "Collision-detection registration"; }

    // From another collision behaviour its manager and bounding mode (not the group), then the item's own copy.
    void Assign(TPersistent* Source) override;
    // No behaviour-base version and no item name.
    void WriteToFiler(TWriter& writer) override;
    // Versions 0 (without the group, which becomes 0) and 1; the manager is released until Loaded.
    void ReadFromFiler(TReader& reader) override;
    void Loaded() override;

    TCollisionManager* Manager() const { return manager_; }
    void SetManager(TCollisionManager* value);
    TCollisionBoundingMode BoundingMode() const { return boundingMode_; }
    void SetBoundingMode(TCollisionBoundingMode value) { boundingMode_ = value; }
    // Clients of one non-zero group are never tested against each other; group 0 meets every group; a negative
    // group takes no part.
    int32_t GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int32_t value) { groupIndex_ = value; }
    const std::string& PendingManagerName() const { return managerName_; }

private:
    friend class TCollisionManager;

    TCollisionManager* manager_ = nullptr;
    TCollisionBoundingMode boundingMode_ = cbmPoint;
    int32_t groupIndex_ = 0;
    std::string managerName_;
    // Where this client's node stands in the check in progress, -1 outside one.
    int nodeIndex_ = -1;
};

// The narrow-phase checks, named after the modes of object 1 and object 2.
bool FastCheckPointVsPoint(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
bool FastCheckPointVsSphere(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
bool FastCheckPointVsEllipsoid(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
bool FastCheckPointVsCube(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
bool FastCheckSphereVsPoint(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
bool FastCheckSphereVsSphere(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
bool FastCheckSphereVsEllipsoid(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
bool FastCheckSphereVsCube(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
bool FastCheckEllipsoidVsPoint(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
bool FastCheckEllipsoidVsSphere(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
bool FastCheckEllipsoidVsEllipsoid(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
bool FastCheckEllipsoidVsCube(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
bool FastCheckCubeVsPoint(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
bool FastCheckCubeVsSphere(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
bool FastCheckCubeVsEllipsoid(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
bool FastCheckCubeVsCube(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
// Against a free form its octree (built at depth 3 when missing); against any other object IntersectCubes.
bool FastCheckCubeVsFace(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
bool FastCheckFaceVsCube(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
// Two free forms by their triangles; otherwise IntersectCubes.
bool FastCheckFaceVsFace(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);
// The two unscaled boxes with children, each in its object's frame.
bool IntersectCubes(TGLBaseSceneObject* obj1, TGLBaseSceneObject* obj2);

// The checker CheckCollisions runs for the modes of object 1 and object 2.
TFastCollisionChecker CollisionChecker(TCollisionBoundingMode mode1, TCollisionBoundingMode mode2);

// The first collision behaviour of the collection (or of the object's behaviours), created when absent.
TGLBCollision* GetOrCreateCollision(TGLBehaviours* behaviours);
TGLBCollision* GetOrCreateCollision(TGLBaseSceneObject* obj);

} // namespace vx
