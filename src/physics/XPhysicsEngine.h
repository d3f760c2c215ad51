// The bridge between a world's scene and its physics simulation: the physics engine component that every world
// creates. It owns the simulated world, mirrors its settings (gravity, time scale, solver iterations) into it and
// advances it on every progress of its cadencer while active. It registers itself as a manager, so that the
// behaviours of scene objects find it by name.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/GLCoordinates.h"
#include "engine/base/XCollection.h"
#include "engine/scene/GLStage.h"
#include "physics/XBPhysics.h"
#include "rtl/ClassesLists.h"
#include "rtl/TypInfo.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TGLCadencer;
class TXPhysicsBehaviour;
class TXPhysicsEngine;
class TJoint;
class TWorldItemLink;

// ---- World items ----

// What a world item holds on to an engine or a physics object for: hearing that it goes.
class TWorldItemLink {
public:
    virtual ~TWorldItemLink() = default;
    // The engine or the object's physics behaviour is being freed.
    virtual void EngineFreed(TXPhysicsEngine* engine) { (void)engine; }
    virtual void BehaviourFreed(TXPhysicsBehaviour* behaviour) { (void)behaviour; }
    // The engine is emptying its world: what the item put into it must come out first.
    virtual void EngineCleared() {}
};

// A force on every physics body of its engine.
class TWorldForce : public TXCollectionItem {
    VX_XCOLLECTION_ITEM(TWorldForce, TXCollectionItem)
public:
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "World Force"; }
    static std::string FriendlyDescription() { return "Physics World Force"; }
    virtual void ApplyToBehaviour(TXPhysicsBehaviour* aPhysicsBehaviour);
};

// A ground of the engine's world.
class TWorldHeightMap : public TXCollectionItem, public TWorldItemLink {
    VX_XCOLLECTION_ITEM(TWorldHeightMap, TXCollectionItem)
public:
    ~TWorldHeightMap() override;
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "World Base HeightMap"; }
    static std::string FriendlyDescription() { return "World Base HeightMap"; }

    virtual void Initialize();
    virtual void Finalize();
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    void Loaded() override;

    TXPhysicsEngine* Engine() const { return engine_; }
    // Finalises for the previous engine and initialises for the new one outside design state.
    void SetEngine(TXPhysicsEngine* value);
    float Elasticity() const { return elasticity_; }
    void SetElasticity(float value);
    float FrictionStatic() const { return frictionStatic_; }
    void SetFrictionStatic(float value);
    float FrictionDynamic() const { return frictionDynamic_; }
    void SetFrictionDynamic(float value);
    THeightMap* HeightMap() const { return heightMap_; }
    bool Initialized() const { return initialized_; }

protected:
    void EngineFreed(TXPhysicsEngine* engine) override;
    void EngineCleared() override { Finalize(); }

    TXPhysicsEngine* engine_ = nullptr;
    THeightMap* heightMap_ = nullptr;
    bool initialized_ = false;

private:
    float elasticity_ = 0;
    float frictionStatic_ = 0;
    float frictionDynamic_ = 0;
    std::string engineName_;
};

// A joint of one physics object to its engine's world.
class TWorldJoint : public TXCollectionItem, public TWorldItemLink {
    VX_XCOLLECTION_ITEM(TWorldJoint, TXCollectionItem)
public:
    ~TWorldJoint() override;
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "World Base Joint with 1 Objects"; }
    static std::string FriendlyDescription() { return "World Base Joint with 1 Objects"; }

    // Re-creates or re-sets up the joint from the current scene; the engine calls it before every step.
    virtual void Initialize();
    virtual void Finalize();
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    void Loaded() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value) { enabled_ = value; }
    TXPhysicsEngine* Engine() const { return engine_; }
    void SetEngine(TXPhysicsEngine* value);
    TGLBaseSceneObject* Object1() const { return object1_; }
    // Only an object with a physics behaviour is taken; any other leaves the property nil.
    void SetObject1(TGLBaseSceneObject* value);
    TJoint* Joint() const { return joint_; }
    bool Initialized() const { return initialized_; }

protected:
    void EngineFreed(TXPhysicsEngine* engine) override;
    void EngineCleared() override { Finalize(); }
    void BehaviourFreed(TXPhysicsBehaviour* behaviour) override;
    // Holds obj in slot and follows its behaviour in link; both nil when obj has no physics behaviour.
    void Link(TGLBaseSceneObject*& slot, TXPhysicsBehaviour*& link, TGLBaseSceneObject* obj);
    // The body of the behaviour, or nil.
    static TPhysicsObject* BodyOf(TXPhysicsBehaviour* behaviour);
    // Frees the joint and its elements, Initialized False.
    void FreeJoint();

    TXPhysicsEngine* engine_ = nullptr;
    TGLBaseSceneObject* object1_ = nullptr;
    TXPhysicsBehaviour* behaviour1_ = nullptr;
    TJoint* joint_ = nullptr;
    bool initialized_ = false;
    std::string object1Name_;

private:
    bool enabled_ = true;
    std::string engineName_;
};

// A joint between two physics objects.
class TWorldJoint2 : public TWorldJoint {
    VX_XCOLLECTION_ITEM(TWorldJoint2, TWorldJoint)
public:
    ~TWorldJoint2() override;
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "World Base Joint with 2 Objects"; }
    static std::string FriendlyDescription() { return "World Base Joint with 2 Objects"; }

    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    void Loaded() override;

    TGLBaseSceneObject* Object2() const { return object2_; }
    void SetObject2(TGLBaseSceneObject* value);

protected:
    void BehaviourFreed(TXPhysicsBehaviour* behaviour) override;

    TGLBaseSceneObject* object2_ = nullptr;
    TXPhysicsBehaviour* behaviour2_ = nullptr;

private:
    std::string object2Name_;
};

class TWorldForceList : public TXCollection {
    VX_CLASS(TWorldForceList, TXCollection)
public:
    using TXCollection::TXCollection;
    TXCollectionItemClass ItemsClass() const override { return XCollectionItemClassOf<TWorldForce>(); }
    TWorldForce* Force(int index) const { return static_cast<TWorldForce*>(Items(index)); }
};

class TWorldHeightMapList : public TXCollection {
    VX_CLASS(TWorldHeightMapList, TXCollection)
public:
    using TXCollection::TXCollection;
    TXCollectionItemClass ItemsClass() const override { return XCollectionItemClassOf<TWorldHeightMap>(); }
    TWorldHeightMap* HeightMap(int index) const { return static_cast<TWorldHeightMap*>(Items(index)); }
};

class TWorldJointList : public TXCollection {
    VX_CLASS(TWorldJointList, TXCollection)
public:
    using TXCollection::TXCollection;
    TXCollectionItemClass ItemsClass() const override { return XCollectionItemClassOf<TWorldJoint>(); }
    TWorldJoint* Joint(int index) const { return static_cast<TWorldJoint*>(Items(index)); }
    void Initialize();
    void Finalize();
};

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
    TWorldForceList* WorldForces() const { return worldForces_.get(); }
    TWorldHeightMapList* WorldHeightMaps() const { return worldHeightMaps_.get(); }
    TWorldJointList* WorldJoints() const { return worldJoints_.get(); }
    // Items of any engine that refer to this one hear when it is freed.
    void AddItemLink(TWorldItemLink* link) { itemLinks_.push_back(link); }
    void RemoveItemLink(TWorldItemLink* link) { std::erase(itemLinks_, link); }
    // The attached behaviours, in attachment order.
    int BehaviourCount() const { return static_cast<int>(behaviours_.size()); }
    TXPhysicsBehaviour* Behaviour(int index) const { return behaviours_[static_cast<size_t>(index)]; }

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
    // Gravity read from a stream reaches the world here, and the items find their engines and objects.
    void Loaded() override;
    void DefineProperties(TFiler* filer) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TXPhysicsBehaviour;
    void DetachBehaviours();
    void GravityChanged(TObject* Sender);
    // The world's settings into the published fields.
    void TakeWorldSettings();

    std::unique_ptr<TPhysics> physics_;
    std::vector<TXPhysicsBehaviour*> behaviours_;
    std::unique_ptr<TWorldForceList> worldForces_;
    std::unique_ptr<TWorldHeightMapList> worldHeightMaps_;
    std::unique_ptr<TWorldJointList> worldJoints_;
    std::vector<TWorldItemLink*> itemLinks_;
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

// Makes its scene object a body of an engine's world: the body's shape is resampled from the object before every
// advance and the simulated placement is written back after it.
class TXPhysicsBehaviour : public TGLBehaviour {
    VX_XCOLLECTION_ITEM(TXPhysicsBehaviour, TGLBehaviour)
public:
    TXPhysicsBehaviour() = default;
    ~TXPhysicsBehaviour() override;
    static void Publish(TPublisher& p);

    static std::string FriendlyName() { return "Physics Behaviour"; }
    static std::string FriendlyDescription() { return "Physics Behaviour"; }
    static bool UniqueItem() { return true; }

    // Takes the owner object and its shape kind.
    void AfterCreate() override;
    // Every setting but AllowFreezing back to its initial value.
    void Clear();
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    // Attaches to the engine named in the stream, else to one named "PhysicsEngine".
    void Loaded() override;

    TXPhysicsEngine* Engine() const { return engine_; }
    // Leaves the previous engine (its body freed) and joins value, which creates the body outside design state.
    void SetEngine(TXPhysicsEngine* value);
    TPhysicsObject* Body() const { return body_; }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool IsDynamic() const { return isDynamic_; }
    void SetIsDynamic(bool value) { isDynamic_ = value; }
    bool IsNoMovable() const { return isNoMovable_; }
    void SetIsNoMovable(bool value);
    float Mass() const { return mass_; }
    void SetMass(float value);
    float Elasticity() const { return elasticity_; }
    void SetElasticity(float value);
    float FrictionStatic() const { return frictionStatic_; }
    void SetFrictionStatic(float value);
    float FrictionDynamic() const { return frictionDynamic_; }
    void SetFrictionDynamic(float value);
    bool AllowFreezing() const { return allowFreezing_; }
    void SetAllowFreezing(bool value);
    float DeActivationTime() const { return deActivationTime_; }
    void SetDeActivationTime(float value);
    float ActivityThresholdVel() const { return activityThresholdVel_; }
    void SetActivityThresholdVel(float value);
    float ActivityThresholdRot() const { return activityThresholdRot_; }
    void SetActivityThresholdRot(float value);
    float ActivationFactor() const { return activationFactor_; }
    void SetActivationFactor(float value);

    void CreatePhysicsObject();
    void FreePhysicsObject();
    // Every setting into the body, AllowFreezing aside.
    void ApplySettings();
    void BuildShape();
    // The object's shape and placement into the body.
    void SceneToBody();
    // The body's placement into the object, keeping its scale; only for dynamic behaviours.
    void BodyToScene();
    // Joint items that hold the owner object hear when the behaviour goes.
    void AddItemLink(TWorldItemLink* link) { itemLinks_.push_back(link); }
    // One link per end: a joint may hold the same behaviour at both ends and let go of one.
    void RemoveItemLink(TWorldItemLink* link)
    {
        if (auto found = std::find(itemLinks_.begin(), itemLinks_.end(), link); found != itemLinks_.end())
            itemLinks_.erase(found);
    }

private:
    bool Designing() const;

    std::vector<TWorldItemLink*> itemLinks_;
    TXPhysicsEngine* engine_ = nullptr;
    TPhysicsObject* body_ = nullptr;
    TGLBaseSceneObject* object_ = nullptr;
    int32_t shapeKind_ = -1;
    std::string engineName_;
    bool created_ = false;
    bool enabled_ = true;
    bool isDynamic_ = true;
    bool isNoMovable_ = false;
    float mass_ = 1;
    float elasticity_ = 0.5f;
    float frictionStatic_ = 0.5f;
    float frictionDynamic_ = 0.5f;
    bool allowFreezing_ = false;
    float deActivationTime_ = 0;
    float activityThresholdVel_ = 0;
    float activityThresholdRot_ = 0;
    float activationFactor_ = 0;
};

// The scene objects that carry a physics behaviour, each once; exists between the unit's start-up and its end. A list
// object, as scripts see it in place.
extern TList* xGXPEObjectRegister;

bool IsPhysicsObject(TGLBaseSceneObject* Obj);
TXPhysicsBehaviour* GetPhysicsBehaviour(TGLBaseSceneObject* obj);
TXPhysicsBehaviour* GetOrCreatePhysicsBehaviour(TGLBaseSceneObject* obj);
// The first registered object of exactly that name, or nil.
TGLBaseSceneObject* GetPhysicsSceneObject(const std::string& anObjectName);

} // namespace vx
