// The physics world: a self-contained impulse-based rigid-body simulator advanced in fixed sub-steps. It owns the
// bodies, ground height maps, joint elements and controllers, finds contacts between sample points and shapes,
// resolves them with restitution and friction, pushes penetrating bodies apart and freezes resting ones. It knows
// nothing of the scene: the physics engine copies placements in before an advance and back afterwards. Z is up.
#pragma once

#include "engine/base/VectorLists.h"
#include "physics/XBMath.h"
#include "rtl/Classes.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace vx {

class TPhysics;
class TRigidBody;
class TPhysicsObject;
class TCollisionBody;
class TCollisionInfo;
class THeightMap;
class TStoredData;
class TJointElement;
class TPhysicsController;

// A list of object references of one class; it frees nothing.
template <class T> class TPhysicsTypedList : public TObject {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    T* Items(int index) const { return items_[static_cast<size_t>(index)]; }
    T* operator[](int index) const { return Items(index); }
    int Add(T* item)
    {
        items_.push_back(item);
        return Count() - 1;
    }
    int IndexOf(const T* item) const
    {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i] == item)
                return static_cast<int>(i);
        return -1;
    }
    // Removes the first occurrence; its former index or -1.
    int Remove(const T* item)
    {
        const int index = IndexOf(item);
        if (index >= 0)
            items_.erase(items_.begin() + index);
        return index;
    }
    void Delete(int index) { items_.erase(items_.begin() + index); }
    void SetCapacity(int capacity) { items_.reserve(static_cast<size_t>(capacity)); }
    virtual void Clear() { items_.clear(); }

protected:
    std::vector<T*> items_;
};

// The same, freeing its items when they are cleared or the list is destroyed.
template <class T> class TPhysicsOwningList : public TPhysicsTypedList<T> {
public:
    ~TPhysicsOwningList() override { Clear(); }
    void Clear() override
    {
        for (T* item : this->items_)
            delete item;
        this->items_.clear();
    }
    // Takes the items out without freeing them.
    void Release() { this->items_.clear(); }
};

class TRigidBodyList : public TPhysicsTypedList<TRigidBody> {
    VX_CLASS(TRigidBodyList, TObject)
};
class TCollisionInfoList : public TPhysicsOwningList<TCollisionInfo> {
    VX_CLASS(TCollisionInfoList, TObject)
};
class THeightMapsList : public TPhysicsTypedList<THeightMap> {
    VX_CLASS(THeightMapsList, TObject)
};
class TCollisionBodyList : public TPhysicsTypedList<TCollisionBody> {
    VX_CLASS(TCollisionBodyList, TObject)
};
class TJointElementsList : public TPhysicsTypedList<TJointElement> {
    VX_CLASS(TJointElementsList, TObject)
};
class TPhysicsControllersList : public TPhysicsTypedList<TPhysicsController> {
    VX_CLASS(TPhysicsControllersList, TObject)
};
class TStoredDataList : public TPhysicsOwningList<TStoredData> {
    VX_CLASS(TStoredDataList, TObject)
};

// 1/x for x > 0, else 1e-30.
float InverseOrTiny(float x);

// A rigid body: world point = Orientation·local + Position.
class TRigidBody : public TPersistent {
    VX_CLASS(TRigidBody, TPersistent)
public:
    explicit TRigidBody(TPhysics* world);
    ~TRigidBody() override;

    virtual TCollisionBody* GetCollisionBody() { return nullptr; }
    virtual void ApplyForces(float dt);
    virtual void ClearForces();
    virtual void IntegrateVelocity(float dt);
    virtual void IntegratePosition(float dt);

    TPhysics* World() const { return world_; }

    float Mass() const { return mass_; }
    float InvMass() const { return invMass_; }
    void SetMass(float m);
    void SetInvMass(float m);
    bool IsStatic() const { return isStatic_; }
    // Either value zeroes the inverse mass and inertia.
    void SetIsStatic(bool value);
    void SetInertia(float ix, float iy, float iz);
    void SetInvInertia(float ix, float iy, float iz);

    const TMatrix3x3& Orientation() const { return orientation_; }
    const TMatrix3x3& OrientationTransposed() const { return orientationT_; }
    // Stores R, its transpose and both world inertias.
    void SetOrientation(const TMatrix3x3& r);
    const TMatrix3x3& BodyInertia() const { return bodyInertia_; }
    const TMatrix3x3& BodyInverseInertia() const { return bodyInverseInertia_; }
    const TMatrix3x3& WorldInertia() const { return worldInertia_; }
    const TMatrix3x3& WorldInverseInertia() const { return worldInverseInertia_; }

    void AddForce(const TAffineVector& f);
    void AddTorque(const TAffineVector& t);
    void ApplyImpulse(const TAffineVector& j, const TAffineVector& point);
    void ApplyLinearImpulse(const TAffineVector& j);
    void ApplyAngularImpulse(const TAffineVector& l);
    bool IsMoving() const;

    void SetActivityThresholds(float vel, float rotDegrees);
    void SetActivityThresholdVel(float v);
    void SetActivityThresholdRot(float degrees);
    void SetActivationFactor(float f);

    void UpdateFreezing(float dt);
    // keep 1 wakes a body with its velocities; freezing always stops it.
    void SetFrozen(bool frozen, float keep);

    bool Frozen = false;
    float Elasticity = 0.5f;
    float FrictionStatic = 0.5f;
    float FrictionDynamic = 0.5f;
    TAffineVector Position{0, 0, 0};
    TAffineVector LinearVelocity{0, 0, 0};
    TAffineVector AngularVelocity{0, 0, 0};
    TAffineVector ForceAccumulator{0, 0, 0};
    TAffineVector TorqueAccumulator{0, 0, 0};
    float FreezeTimer = 0;
    float DeActivationTime = 1.0f;
    float ActivationFactorSq = 9;
    float ActivityThresholdVelSq = 0.49f;
    float ActivityThresholdRotSq;
    // Frozen bodies this one rests on, and where it stood when the first one was listed.
    TRigidBodyList WakeList;
    TAffineVector WakeListOrigin{0, 0, 0};
    bool AllowFreezing = true;

private:
    void UpdateWorldInertia();

    TPhysics* world_;
    float mass_ = 1e-30f;
    float invMass_ = 0;
    bool isStatic_ = false;
    TMatrix3x3 orientation_ = XBMath::IdentityMatrix3x3();
    TMatrix3x3 orientationT_ = XBMath::IdentityMatrix3x3();
    TMatrix3x3 bodyInertia_{};
    TMatrix3x3 bodyInverseInertia_{};
    TMatrix3x3 worldInertia_{};
    TMatrix3x3 worldInverseInertia_{};
};

// A snapshot of one body's placement and velocities.
class TStoredData : public TPersistent {
    VX_CLASS(TStoredData, TPersistent)
public:
    explicit TStoredData(const TRigidBody& body);
    void Take(const TRigidBody& body);

    TAffineVector Position{};
    TMatrix3x3 Orientation{};
    TAffineVector LinearVelocity{};
    TAffineVector AngularVelocity{};
};

// The collision shape of a physics object: its sample points in world coordinates, their local bounds, the
// contacts of the current detection it takes part in and the shapes it is never tested against.
class TCollisionBody : public TPersistent {
    VX_CLASS(TCollisionBody, TPersistent)
public:
    explicit TCollisionBody(TPhysicsObject* owner);

    TPhysicsObject* Owner() const { return owner_; }
    // Always the owner's orientation.
    const TMatrix3x3& Orientation() const;
    const TMatrix3x3& OrientationTransposed() const;

    void SetPoints(TAffineVectorList* list);
    void UpdateWorldPoints();
    void Clear();
    void GetBoundingSphere(TAffineVector& centre, float& radius) const;
    bool PointInside(const TAffineVector& localPoint, TAffineVector& normal, float& depth) const;
    float SquaredDistanceToBounds(const TAffineVector& localPoint) const;

    TAffineVector LocalMin{1e10f, 1e10f, 1e10f};
    TAffineVector LocalMax{-1e10f, -1e10f, -1e10f};
    float Radius = 0;
    TAffineVectorList WorldPoints;
    TAffineVectorList* LocalPoints = nullptr;
    TIntegerList ContactIndices;
    TCollisionBodyList IgnoredBodies;

private:
    TPhysicsObject* owner_;
};

// One contact: the normal points from the second body (or the ground) towards the first.
class TCollisionInfo : public TPersistent {
    VX_CLASS(TCollisionInfo, TPersistent)
public:
    TCollisionBody* FirstBody = nullptr;
    TCollisionBody* SecondBody = nullptr;
    THeightMap* HeightMap = nullptr;
    TAffineVector Normal{0, 0, 0};
    TAffineVector Point{0, 0, 0};
    float Depth = 0;
    // Filled by PrepareContact.
    TAffineVector FirstArm{0, 0, 0};
    TAffineVector SecondArm{0, 0, 0};
    float BiasVelocity = 0;
    float Restitution = 0;
    float StaticFriction = 0;
    float DynamicFriction = 0;
    float K = 0;
};

// A ground under the world.
class THeightMap : public TPersistent {
    VX_CLASS(THeightMap, TPersistent)
public:
    THeightMap() = default;

    virtual float HeightAt(int32_t i, int32_t j);
    virtual void HeightAndNormal(float& height, TAffineVector& normal, float x, float y);
    // segment[0] is the start, segment[1] the direction.
    virtual bool IntersectSegment(const std::array<TAffineVector, 2>& segment, float& fraction, TAffineVector& normal,
                                  TAffineVector& point);

    float Elasticity = 0.5f;
    float FrictionStatic = 0.5f;
    float FrictionDynamic = 0.5f;
};

// A rigid body with a sampled collision shape.
class TPhysicsObject : public TRigidBody {
    VX_CLASS(TPhysicsObject, TRigidBody)
public:
    explicit TPhysicsObject(TPhysics* world);
    ~TPhysicsObject() override;

    TCollisionBody* GetCollisionBody() override { return shape_.get(); }
    // Adds gravity unless static or frozen.
    void ApplyForces(float dt) override;

    virtual void GetBoundingSphere(TAffineVector& centre, float& radius) const;
    virtual bool PointInShape(const TAffineVector& localPoint, TAffineVector& localNormal, float& depth) const;
    virtual void Clear();

    void SetupShape(const TAffineVector& inertia, float mass);
    TAffineVectorList* Points() { return &points_; }
    const TAffineVectorList* Points() const { return &points_; }
    const TAffineVector& Centre() const { return centre_; }

private:
    std::unique_ptr<TCollisionBody> shape_;
    TAffineVectorList points_;
    TAffineVector centre_{0, 0, 0};
};

class TPhysics : public TPersistent {
    VX_CLASS(TPhysics, TPersistent)
public:
    TPhysics();
    ~TPhysics() override;

    void SetDefaults();
    void Advance(float dt);
    void Step(float dt);
    bool AllowFreezing() const { return allowFreezing_; }
    // Turning freezing off wakes every body with its velocities.
    void SetAllowFreezing(bool value);
    void RemoveBody(TRigidBody* body);
    void RemoveHeightMap(THeightMap* map);
    void WakeUp(TRigidBody* body);

    // The contact solver, for the two passes of Step.
    void PrepareContact(TCollisionInfo* c, float dt);
    // restitution: the collision pass's target speed; otherwise the contact pass's bias.
    bool ApplyContactImpulse(TCollisionInfo* c, bool restitution);
    void ResolvePenetration(TCollisionInfo* c, float fraction);
    void CheckFrozenBodies();

    // Contact detection over the whole world, and of one shape that has just been woken.
    void DetectCollisions();
    void DetectBodyCollisions(TCollisionBody* shape);

    TRigidBodyList Bodies;
    TCollisionInfoList Collisions;
    THeightMapsList HeightMaps;
    TJointElementsList JointElements;
    TPhysicsControllersList Controllers;
    TStoredDataList StoredStates;
    TCollisionBodyList CollisionBodies;
    float TimeRemainder = 0;
    float FixedTimeStep = 1.0f / 120;
    bool AllowSmallerTimeSteps = true;
    float TotalTime = 0;
    int32_t IterationsForCollision = 5;
    int32_t IterationsForContact = 10;
    int32_t IterationsForPenetration = 10;
    bool AllowReuseCollisions = false;
    float PenetrationResolveFraction = 0.008f;
    bool PassDirection = false;
    TAffineVector Gravity{0, 0, -9.81f};
    float TimeScale = 1;
    float MinValueToStarSeparateObjs = 0.0001f;
    float MinValueToStartProcessCollisions = 0.0001f;
    // Detection narrows the pair tests with a grid over the bounding spheres; off, it tests every pair. Both find
    // the same contacts in the same order.
    bool BroadPhase = true;

private:
    void CollisionPass(float dt);
    void ContactPass(float dt);
    void UpdateWakeLists();
    // One sweep of contact impulses and joint elements in the alternating direction; True when any applied.
    bool ImpulseIteration(bool restitution, float dt);
    void GroundContact(TCollisionBody* shape, THeightMap* map);
    void PointsInside(TCollisionBody* a, TCollisionBody* b);
    // The sphere and bounds tests that a pair of shapes passes before its points are tested.
    static bool MayTouch(const TCollisionBody* a, const TCollisionBody* b);
    void AddContactIndex(TCollisionBody* shape, int index);
    TCollisionInfo* NewContact();
    // The pairs of shapes whose spheres overlap, in detection order (j ascending, k ascending below j).
    void CandidatePairs();

    using TCellKey = std::array<int64_t, 3>;
    struct TSphere {
        std::array<double, 3> centre;
        double radius;
        bool frozen;
        bool isStatic;
    };

    bool allowFreezing_ = true;
    std::vector<TCollisionInfo*> spareContacts_;
    std::vector<std::pair<int32_t, int32_t>> pairs_;
    std::vector<std::pair<uint64_t, int32_t>> cells_;
    std::vector<TCellKey> cellOf_;
    std::vector<TSphere> spheres_;
    struct TColumn {
        uint64_t key = 0;
        int32_t begin = 0;
        int32_t end = 0;
    };
    std::vector<TColumn> columns_;
    std::vector<int32_t> bucketStart_;
    std::vector<int32_t> bucketFill_;
    std::vector<std::pair<int32_t, int32_t>> sortedPairs_;
};

} // namespace vx
