/*
 * Runs a physics world on the scene's clock and keeps scene objects and bodies in step with each
 * other. The cadencer calls DoProgress, and Step then carries poses from the scene to the bodies,
 * advances the world and carries them back. A behaviour ties one scene object to one body, which
 * is created when it gets an engine outside design mode. Behaviours and world items store their
 * partners by name and look them up after loading. Engines and behaviours keep lists of the items
 * that point at them, so whichever side is freed first makes the other let go.
 */
#include "physics/XPhysicsEngine.h"

#include "engine/objects/GLObjects.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLManager.h"
#include "physics/PhysicsUnitSections.h"
#include "physics/XBJoints.h"
#include "physics/XBPhysicsObjects.h"
#include "physics/XPhysicsGreateMesh.h"
#include "rtl/ClassesFiler.h"

#include <algorithm>

namespace vx {

TXPhysicsEngine::TXPhysicsEngine(TComponent* AOwner)
    : TGLCadenceAbleComponent(AOwner), physics_(std::make_unique<TPhysics>()),
      worldGravity_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, -9.81f, 0}, csVector))
{
    // Registration lets FindManager find this engine by name when behaviours and world items are
    // loaded.
    RegisterManager(this);
    // The three lists must exist before Clear runs, since it empties them without a null check.
    worldForces_ = std::make_unique<TWorldForceList>(this);
    worldHeightMaps_ = std::make_unique<TWorldHeightMapList>(this);
    worldJoints_ = std::make_unique<TWorldJointList>(this);
    worldGravity_->OnNotifyChange = MakeMethod<&TXPhysicsEngine::GravityChanged>(this);
    Clear();
}

TXPhysicsEngine::~TXPhysicsEngine()
{
    // Unsubscribing comes first, so that the cadencer no longer drives an engine that is being
    // taken apart.
    SetCadencer(nullptr);
    DetachBehaviours();
    // Items of other engines that name this one let it go; the links remove themselves as they are told.
    while (!itemLinks_.empty())
        itemLinks_.back()->EngineFreed(this);
    // The lists are freed here, while the world and the other members still exist. Their items
    // that named this engine have already let it go in the loop above.
    worldForces_.reset();
    worldHeightMaps_.reset();
    worldJoints_.reset();
    DeRegisterManager(this);
}

// SetEngine(nullptr) frees the body and erases the behaviour from behaviours_, which is what ends
// the loop. An iterator kept across the call would be invalidated by that erase.
void TXPhysicsEngine::DetachBehaviours()
{
    while (!behaviours_.empty())
        behaviours_.front()->SetEngine(nullptr);
}

void TXPhysicsEngine::Publish(TPublisher& p)
{
    using E = TXPhysicsEngine;
    p.Property("Active", &E::Active, &E::SetActive).NoDefault();
    // The item lists have no setter and no published properties of their own: the writer adds nothing for them,
    // their items travel in the binary properties of DefineProperties.
    p.Property("WorldForces", &E::WorldForces, nullptr);
    p.Property("WorldHeightMaps", &E::WorldHeightMaps, nullptr);
    p.Property("WorldJoints", &E::WorldJoints, nullptr);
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

// Empties the world and returns its settings to the defaults; active_ and the cadencer stay as
// they are. Behaviours go first, so their bodies leave the world before it is reset. EngineCleared
// runs inside a loop over itemLinks_ and so must not add or remove links.
void TXPhysicsEngine::Clear()
{
    DetachBehaviours();
    worldForces_->Clear();
    worldHeightMaps_->Clear();
    worldJoints_->Clear();
    // Items of other engines that name this one keep the engine but not their parts of the emptied world.
    for (TWorldItemLink* link : itemLinks_)
        link->EngineCleared();
    timeStep_ = 0;
    physics_->SetDefaults();
    worldGravity_->SetVector(0, 0, -9.81f);
    TakeWorldSettings();
}

// Reads the settings back from the world after SetDefaults, so the defaults are held in one place
// and the fields behind the properties agree with it. A setting added to both sides needs a line
// here too, or its field would keep the old value after Clear.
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
    // A frame longer than 0.1 is replaced, not capped: 0.09 gives a step of 0.09, but 0.25 gives
    // one of only 0.01. A long pause therefore does not throw the bodies forward.
    if (progressTime.deltaTime > 0.1)
        timeStep_ = 0.01f;
    Step();
}

// The order matters. Forces and joints are prepared before the world advances, SceneToBody comes
// right before Advance so that changes made in the scene since the last step count, and
// BodyToScene comes last to show the result. Forces skip behaviours without a body.
void TXPhysicsEngine::Step()
{
    // A behaviour detached by an event of the object would shorten the list under the loops: indices, re-read.
    for (int f = 0; f < worldForces_->Count(); ++f)
        for (size_t i = 0; i < behaviours_.size(); ++i)
            if (behaviours_[i]->Body())
                worldForces_->Force(f)->ApplyToBehaviour(behaviours_[i]);
    worldJoints_->Initialize();
    for (size_t i = 0; i < behaviours_.size(); ++i)
        behaviours_[i]->SceneToBody();
    physics_->Advance(timeStep_);
    for (size_t i = 0; i < behaviours_.size(); ++i)
        behaviours_[i]->BodyToScene();
}

void TXPhysicsEngine::Loaded()
{
    TGLCadenceAbleComponent::Loaded();
    // Hands the loaded vector to the world directly, so the result does not hang on a notification
    // during streaming.
    GravityChanged(worldGravity_.get());
    worldForces_->Loaded();
    worldHeightMaps_->Loaded();
    worldJoints_->Loaded();
}

namespace {

constexpr int cItemBufferSize = 16384;

// Streams a whole list as one binary property. The last argument tells the filer whether there is
// anything to write, so an empty list leaves no entry. The callbacks keep the bare collection
// pointer, so the list must outlive the filer's use of them.
void DefineCollection(TFiler* filer, const char* name, TXCollection* collection)
{
    filer->DefineBinaryProperty(
        name,
        [collection](TStream& stream) {
            TReader reader(stream, cItemBufferSize);
            collection->ReadFromFiler(reader);
        },
        [collection](TStream& stream) {
            TWriter writer(stream, cItemBufferSize);
            collection->WriteToFiler(writer);
            // The writer buffers its output; this pushes the remainder into the stream before the
            // writer goes out of scope.
            writer.FlushBuffer();
        },
        collection->Count() > 0);
}

} // namespace

void TXPhysicsEngine::DefineProperties(TFiler* filer)
{
    TGLCadenceAbleComponent::DefineProperties(filer);
    DefineCollection(filer, "xWorldForces", worldForces_.get());
    DefineCollection(filer, "xWorldHeightMaps", worldHeightMaps_.get());
    DefineCollection(filer, "xWorldJoints", worldJoints_.get());
}

// The world keeps its own copy of gravity, so a change to the coordinates has no effect on the
// bodies until it passes through here.
void TXPhysicsEngine::GravityChanged(TObject*)
{
    physics_->Gravity = worldGravity_->AsAffineVector();
}

// The hook and the event run on each call, even when the value is unchanged. active_ is set before
// either, so a handler that reads it sees the new state.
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
    // The cadencer is going away by itself, so the pointer is only dropped; going through
    // SetCadencer would call UnSubscribe on it.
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

// A value outside 0 to 100 is ignored, not clamped: 150 leaves the former scale in both the field
// and the world. NaN fails the comparisons and is ignored too, while 0 is accepted.
void TXPhysicsEngine::SetTimeScale(float value)
{
    if (value >= 0 && value <= 100) {
        timeScale_ = value;
        physics_->TimeScale = value;
    }
}

// The three iteration counts accept 1 to 100 and ignore the rest, so 0 can not switch a solver
// stage off and keeps the previous count instead.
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

// ---- TXPhysicsBehaviour ----

TList* xGXPEObjectRegister = nullptr;

namespace {

// Goes up whenever fields are appended to WriteToFiler. ReadFromFiler uses it to know how many
// fields a stream holds.
constexpr int32_t cPhysicsBehaviourVersion = 2;

} // namespace

void TXPhysicsBehaviour::Publish(TPublisher& p)
{
    using B = TXPhysicsBehaviour;
    p.Property("Engine", &B::Engine, &B::SetEngine);
    p.Property("Enabled", &B::Enabled, &B::SetEnabled).NoDefault();
    p.Property("IsDynamic", &B::IsDynamic, &B::SetIsDynamic).NoDefault();
    p.Property("IsNoMovable", &B::IsNoMovable, &B::SetIsNoMovable).NoDefault();
    p.Property("Mass", &B::Mass, &B::SetMass);
    p.Property("Elasticity", &B::Elasticity, &B::SetElasticity);
    p.Property("FrictionStatic", &B::FrictionStatic, &B::SetFrictionStatic);
    p.Property("FrictionDynamic", &B::FrictionDynamic, &B::SetFrictionDynamic);
    p.Property("AllowFreezing", &B::AllowFreezing, &B::SetAllowFreezing).NoDefault();
    p.Property("DeActivationTime", &B::DeActivationTime, &B::SetDeActivationTime);
    p.Property("ActivityThresholdVel", &B::ActivityThresholdVel, &B::SetActivityThresholdVel);
    p.Property("ActivityThresholdRot", &B::ActivityThresholdRot, &B::SetActivityThresholdRot);
    p.Property("ActivationFactor", &B::ActivationFactor, &B::SetActivationFactor);
}

// Runs once the behaviour has its owner. It enters the owner in the register that
// GetPhysicsSceneObject searches, without duplicates, and fixes the shape kind that later decides
// which body class is created.
void TXPhysicsBehaviour::AfterCreate()
{
    TGLBehaviour::AfterCreate();
    object_ = GetOwnerObject();
    if (object_ && xGXPEObjectRegister && xGXPEObjectRegister->IndexOf(object_) < 0)
        xGXPEObjectRegister->Add(object_);
    // Only kind 1 gets a box body. Kinds 0 and 2 both get sample points, and -1 marks a behaviour
    // without an owner, for which no body is created.
    if (!object_)
        shapeKind_ = -1;
    else if (Is<TGLCube>(object_))
        shapeKind_ = 1;
    else if (Is<TGLDummyCube>(object_))
        shapeKind_ = 2;
    else
        shapeKind_ = 0;
    Clear();
}

// World items are told first, while the body still exists, so that joints are freed before it.
// BehaviourFreed has to remove the item's link, or the loop would not end. The object leaves the
// register last, so later name lookups can not return it.
TXPhysicsBehaviour::~TXPhysicsBehaviour()
{
    while (!itemLinks_.empty())
        itemLinks_.back()->BehaviourFreed(this);
    FreePhysicsObject();
    if (engine_)
        SetEngine(nullptr);
    if (object_ && xGXPEObjectRegister)
        xGXPEObjectRegister->Remove(object_);
}

// Going through the setters updates a live body along with the fields. When AfterCreate calls this
// there is no body yet, and only the fields are filled.
void TXPhysicsBehaviour::Clear()
{
    SetEnabled(true);
    SetIsDynamic(true);
    SetIsNoMovable(false);
    SetMass(1);
    SetElasticity(0.5f);
    SetFrictionStatic(0.5f);
    SetFrictionDynamic(0.5f);
    SetDeActivationTime(0);
    SetActivationFactor(0);
    SetActivityThresholdVel(0);
    SetActivityThresholdRot(0);
}

bool TXPhysicsBehaviour::Designing() const
{
    return object_ && object_->ComponentState().Contains(csDesigning);
}

// Moves the behaviour from one world to another. The old body is freed before the engine changes,
// and engine_ is assigned before CreatePhysicsObject, which takes the world from it. At design
// time the behaviour joins the engine's list but gets no body, so Step passes over it.
void TXPhysicsBehaviour::SetEngine(TXPhysicsEngine* value)
{
    if (engine_ == value)
        return;
    if (engine_) {
        if (created_)
            FreePhysicsObject();
        std::erase(engine_->behaviours_, this);
    }
    engine_ = value;
    if (engine_) {
        engine_->behaviours_.push_back(this);
        if (!Designing())
            CreatePhysicsObject();
    }
}

// Does nothing when a body already exists, so repeated calls are harmless. The body joins the
// world first, then gets its shape and the stored settings. created_ is set last; until then
// SceneToBody, BodyToScene and FreePhysicsObject ignore the body.
void TXPhysicsBehaviour::CreatePhysicsObject()
{
    // Without an owner object there is no shape to sample nor placement to follow.
    if (!engine_ || body_ || created_ || !object_)
        return;
    TPhysics* world = engine_->Physics();
    if (shapeKind_ == 1)
        body_ = new TPhiObjectBox(world);
    else
        body_ = new TPhiObjectMultyPoints(world);
    world->Bodies.Add(body_);
    BuildShape();
    ApplySettings();
    created_ = true;
}

// Values set while there was no body reached only the fields; this passes them on to a new one.
// isDynamic_ is not among them because it acts in BodyToScene, not in the body.
void TXPhysicsBehaviour::ApplySettings()
{
    if (!body_)
        return;
    SetEnabled(enabled_);
    SetIsNoMovable(isNoMovable_);
    SetMass(mass_);
    SetElasticity(elasticity_);
    SetFrictionStatic(frictionStatic_);
    SetFrictionDynamic(frictionDynamic_);
    SetDeActivationTime(deActivationTime_);
    SetActivationFactor(activationFactor_);
    SetActivityThresholdVel(activityThresholdVel_);
    SetActivityThresholdRot(activityThresholdRot_);
}

void TXPhysicsBehaviour::BuildShape()
{
    if (!body_ || !object_)
        return;
    // Both casts rest on shapeKind_: kind 1 means that the owner is a TGLCube, and
    // CreatePhysicsObject made a box body by the same test. Changing one test without the other
    // would make a cast invalid.
    if (shapeKind_ == 1) {
        auto* box = static_cast<TPhiObjectBox*>(body_);
        auto* cube = static_cast<TGLCube*>(object_);
        box->hx = cube->CubeWidth();
        box->hy = cube->CubeHeight();
        box->hz = cube->CubeDepth();
    }
    TAffineVector inertia{};
    // A box gets points as well, although its PointInShape works from the half-extents alone.
    BuildPhysicsPoints(body_->Points(), object_, inertia, mass_);
    body_->SetupShape(inertia, mass_);
}

// Safe to repeat, since created_ is cleared at the end. A body that its world no longer lists is
// deleted directly; doing both would free it twice.
void TXPhysicsBehaviour::FreePhysicsObject()
{
    if (!created_)
        return;
    // Removing a body from its world frees it.
    if (body_ && body_->World()->Bodies.IndexOf(body_) >= 0)
        body_->World()->RemoveBody(body_);
    else
        delete body_;
    body_ = nullptr;
    created_ = false;
}

// Makes the body follow the scene object before a step. This also happens when isDynamic_ is
// false, so an object moved by other code still pushes its body along.
void TXPhysicsBehaviour::SceneToBody()
{
    if (!created_ || !body_ || !object_)
        return;
    // The shape is rebuilt at each step, so that a resized object collides with its present size.
    BuildShape();
    const TMatrix& local = object_->GetMatrix();
    TMatrix3x3 r;
    // The body holds the transpose of the scene's rotation: local[0][1] goes to r[1][0].
    // BodyToScene transposes back, so the two loops must change together.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = local[j][i];
    body_->SetOrientation(r);
    body_->Position = object_->Position()->AsAffineVector();
}

// With isDynamic_ false the result of the step stays in the body and the scene object keeps the
// placement it was given.
void TXPhysicsBehaviour::BodyToScene()
{
    if (!created_ || !body_ || !object_ || !isDynamic_)
        return;
    // m carries rotation only, so the scale is saved before SetMatrix and put back after it. The
    // position is set separately for the same reason: the last row of m is still that of the
    // identity.
    const TVector scale = object_->Scale()->AsVector();
    object_->BeginUpdate();
    TMatrix m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const TMatrix3x3& r = body_->Orientation();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = r[j][i];
    object_->SetMatrix(m);
    object_->Position()->SetAsAffineVector(body_->Position);
    object_->Scale()->SetAsVector(scale);
    object_->EndUpdate();
}

// The order and types of these fields are the stream format, and ReadFromFiler must mirror them.
// The engine is stored by name, with an empty string for none. New fields go at the end, with a
// higher version.
void TXPhysicsBehaviour::WriteToFiler(TWriter& writer)
{
    TGLBehaviour::WriteToFiler(writer);
    writer.WriteInteger(cPhysicsBehaviourVersion);
    writer.WriteString(engine_ ? engine_->Name() : std::string());
    writer.WriteBoolean(enabled_);
    writer.WriteBoolean(isDynamic_);
    writer.WriteSingle(mass_);
    writer.WriteSingle(elasticity_);
    writer.WriteSingle(frictionStatic_);
    writer.WriteSingle(frictionDynamic_);
    writer.WriteBoolean(isNoMovable_);
    writer.WriteBoolean(allowFreezing_);
    writer.WriteSingle(deActivationTime_);
    writer.WriteSingle(activationFactor_);
    writer.WriteSingle(activityThresholdVel_);
    writer.WriteSingle(activityThresholdRot_);
}

void TXPhysicsBehaviour::ReadFromFiler(TReader& reader)
{
    TGLBehaviour::ReadFromFiler(reader);
    const int32_t version = reader.ReadInteger();
    engineName_ = reader.ReadString();
    SetEnabled(reader.ReadBoolean());
    // Set directly, while its neighbours use setters that may also have a body to update.
    isDynamic_ = reader.ReadBoolean();
    SetMass(reader.ReadSingle());
    SetElasticity(reader.ReadSingle());
    SetFrictionStatic(reader.ReadSingle());
    SetFrictionDynamic(reader.ReadSingle());
    SetIsNoMovable(reader.ReadBoolean());
    SetAllowFreezing(reader.ReadBoolean());
    // Version 0 ends with the freezing flag, version 1 adds the deactivation time and version 2
    // the three activity values. For an older stream the absent fields keep what they had, which
    // is 0 after Clear.
    if (version > 0)
        SetDeActivationTime(reader.ReadSingle());
    if (version > 1) {
        SetActivationFactor(reader.ReadSingle());
        SetActivityThresholdVel(reader.ReadSingle());
        SetActivityThresholdRot(reader.ReadSingle());
    }
}

// The engine is looked up only now, since it may be read after the behaviour that names it.
void TXPhysicsBehaviour::Loaded()
{
    TGLBehaviour::Loaded();
    if (engineName_.empty())
        return;
    TComponent* found = FindManager(TXPhysicsEngine::StaticClass(), engineName_);
    // An engine under the stored name is preferred; failing that, one named PhysicsEngine is
    // taken. If neither exists, the behaviour keeps the engine it had, and the name is dropped
    // without another try.
    if (!found)
        found = FindManager(TXPhysicsEngine::StaticClass(), "PhysicsEngine");
    if (found)
        SetEngine(static_cast<TXPhysicsEngine*>(found));
    engineName_.clear();
}

// The body knows the opposite flag: enabled means not frozen.
void TXPhysicsBehaviour::SetEnabled(bool value)
{
    enabled_ = value;
    if (body_)
        body_->SetFrozen(!value, 1);
}

void TXPhysicsBehaviour::SetIsNoMovable(bool value)
{
    isNoMovable_ = value;
    if (body_)
        body_->SetIsStatic(value);
}

// Like the other setters here, this stores the value even without a body; ApplySettings delivers
// it when one is created.
void TXPhysicsBehaviour::SetMass(float value)
{
    mass_ = value;
    if (body_)
        body_->SetMass(value);
}

void TXPhysicsBehaviour::SetElasticity(float value)
{
    elasticity_ = value;
    if (body_)
        body_->Elasticity = value;
}

void TXPhysicsBehaviour::SetFrictionStatic(float value)
{
    frictionStatic_ = value;
    if (body_)
        body_->FrictionStatic = value;
}

void TXPhysicsBehaviour::SetFrictionDynamic(float value)
{
    frictionDynamic_ = value;
    if (body_)
        body_->FrictionDynamic = value;
}

void TXPhysicsBehaviour::SetAllowFreezing(bool value)
{
    allowFreezing_ = value;
    if (body_)
        body_->AllowFreezing = value;
}

void TXPhysicsBehaviour::SetDeActivationTime(float value)
{
    deActivationTime_ = value;
    if (body_)
        body_->DeActivationTime = value;
}

void TXPhysicsBehaviour::SetActivityThresholdVel(float value)
{
    activityThresholdVel_ = value;
    if (body_)
        body_->SetActivityThresholdVel(value);
}

void TXPhysicsBehaviour::SetActivityThresholdRot(float value)
{
    activityThresholdRot_ = value;
    if (body_)
        body_->SetActivityThresholdRot(value);
}

void TXPhysicsBehaviour::SetActivationFactor(float value)
{
    activationFactor_ = value;
    if (body_)
        body_->SetActivationFactor(value);
}

// ---- World items ----

namespace {

// engine must not be null; the callers test it first.
bool IsDesigning(const TXPhysicsEngine* engine)
{
    return engine->ComponentState().Contains(csDesigning);
}

TXPhysicsEngine* FindEngine(const std::string& name)
{
    return static_cast<TXPhysicsEngine*>(FindManager(TXPhysicsEngine::StaticClass(), name));
}

} // namespace

void TWorldForce::Publish(TPublisher& p)
{
    p.Property("Name", &TWorldForce::Name, &TWorldForce::SetName);
}

// The base force does nothing. Step calls this for each pair of force and behaviour with a body,
// so a derived force acts by overriding it.
void TWorldForce::ApplyToBehaviour(TXPhysicsBehaviour*) {}

TWorldHeightMap::~TWorldHeightMap()
{
    if (engine_)
        engine_->RemoveItemLink(this);
}

void TWorldHeightMap::Publish(TPublisher& p)
{
    using H = TWorldHeightMap;
    p.Property("Engine", &H::Engine, &H::SetEngine);
    p.Property("Elasticity", &H::Elasticity, &H::SetElasticity);
    p.Property("FrictionStatic", &H::FrictionStatic, &H::SetFrictionStatic);
    p.Property("FrictionDynamic", &H::FrictionDynamic, &H::SetFrictionDynamic);
}

void TWorldHeightMap::Initialize()
{
    initialized_ = true;
}

void TWorldHeightMap::Finalize()
{
    initialized_ = false;
}

// Finalize runs while engine_ is still the old one, so an override can still reach the world it
// has to leave. Initialize likewise runs after the new engine is in place, and is held back at
// design time.
void TWorldHeightMap::SetEngine(TXPhysicsEngine* value)
{
    if (engine_ == value)
        return;
    if (engine_) {
        // Whatever the item put into the old engine's world leaves with it, designing or not.
        Finalize();
        engine_->RemoveItemLink(this);
    }
    engine_ = value;
    if (engine_) {
        engine_->AddItemLink(this);
        if (!IsDesigning(engine_))
            Initialize();
    }
}

// The link must be removed here, since the engine's destructor loops until its link list is empty.
// A call for some other engine changes nothing.
void TWorldHeightMap::EngineFreed(TXPhysicsEngine* engine)
{
    if (engine == engine_) {
        Finalize();
        engine_->RemoveItemLink(this);
        engine_ = nullptr;
    }
}

// heightMap_ may be null; the value then stays in the field alone.
void TWorldHeightMap::SetElasticity(float value)
{
    elasticity_ = value;
    if (heightMap_)
        heightMap_->Elasticity = value;
}

void TWorldHeightMap::SetFrictionStatic(float value)
{
    frictionStatic_ = value;
    if (heightMap_)
        heightMap_->FrictionStatic = value;
}

void TWorldHeightMap::SetFrictionDynamic(float value)
{
    frictionDynamic_ = value;
    if (heightMap_)
        heightMap_->FrictionDynamic = value;
}

void TWorldHeightMap::WriteToFiler(TWriter& writer)
{
    TXCollectionItem::WriteToFiler(writer);
    writer.WriteInteger(0);
    writer.WriteString(engine_ ? engine_->Name() : std::string());
    writer.WriteSingle(elasticity_);
    writer.WriteSingle(frictionStatic_);
    writer.WriteSingle(frictionDynamic_);
}

void TWorldHeightMap::ReadFromFiler(TReader& reader)
{
    TXCollectionItem::ReadFromFiler(reader);
    // The version has to be consumed to reach the fields behind it, but its value is not used:
    // there is one layout so far.
    reader.ReadInteger();
    engineName_ = reader.ReadString();
    SetElasticity(reader.ReadSingle());
    SetFrictionStatic(reader.ReadSingle());
    SetFrictionDynamic(reader.ReadSingle());
}

void TWorldHeightMap::Loaded()
{
    TXCollectionItem::Loaded();
    // A name that matches no engine is dropped, and the item keeps the engine it had. Unlike the
    // behaviours, world items have no fallback name.
    if (!engineName_.empty())
        if (TXPhysicsEngine* found = FindEngine(engineName_))
            SetEngine(found);
    engineName_.clear();
}

TWorldJoint::~TWorldJoint()
{
    // Finalize is virtual: the joint of a derived item is freed by the derived destructor's Finalize; the base
    // frees whatever is left.
    FreeJoint();
    Link(object1_, behaviour1_, nullptr);
    if (engine_)
        engine_->RemoveItemLink(this);
}

void TWorldJoint::Publish(TPublisher& p)
{
    using J = TWorldJoint;
    p.Property("Enabled", &J::Enabled, &J::SetEnabled).NoDefault();
    p.Property("Engine", &J::Engine, &J::SetEngine);
    p.Property("Object1", &J::Object1, &J::SetObject1);
}

// The base only marks the joint as not initialised. TWorldJointList calls this at every step, not
// just when the engine changes, so an override has to cope with repeated calls.
void TWorldJoint::Initialize()
{
    initialized_ = false;
}

void TWorldJoint::Finalize() {}

// May be called repeatedly: the pointer is cleared after the delete, and deleting null does
// nothing. The destructors rely on this, as derived and base ones both call it.
void TWorldJoint::FreeJoint()
{
    delete joint_;
    joint_ = nullptr;
    initialized_ = false;
}

void TWorldJoint::SetEngine(TXPhysicsEngine* value)
{
    if (engine_ == value)
        return;
    if (engine_) {
        // Whatever the item put into the old engine's world leaves with it, designing or not.
        Finalize();
        engine_->RemoveItemLink(this);
    }
    engine_ = value;
    if (engine_) {
        engine_->AddItemLink(this);
        if (!IsDesigning(engine_))
            Initialize();
    }
}

// Frees the joint directly instead of through Finalize, which is empty in the base, so the joint
// goes whatever a derived class overrides.
void TWorldJoint::EngineFreed(TXPhysicsEngine* engine)
{
    if (engine == engine_) {
        FreeJoint();
        engine_->RemoveItemLink(this);
        engine_ = nullptr;
    }
}

// Sets the object and its behaviour as a pair, so that both are set or both null. The old link is
// removed before a new one is added. An object without a physics behaviour is refused and leaves
// the slot empty, and passing null simply unlinks.
void TWorldJoint::Link(TGLBaseSceneObject*& slot, TXPhysicsBehaviour*& link, TGLBaseSceneObject* obj)
{
    if (link)
        link->RemoveItemLink(this);
    slot = nullptr;
    link = GetPhysicsBehaviour(obj);
    if (link) {
        slot = obj;
        link->AddItemLink(this);
    }
}

// The joint is freed before the link is cut, while the behaviour still has its body. Link with
// null then clears both pointers, so nothing here refers to the freed behaviour.
void TWorldJoint::BehaviourFreed(TXPhysicsBehaviour* behaviour)
{
    if (behaviour1_ == behaviour) {
        FreeJoint();
        Link(object1_, behaviour1_, nullptr);
    }
}

// Null both for no behaviour and for one without a body, as at design time, so callers must test
// the result.
TPhysicsObject* TWorldJoint::BodyOf(TXPhysicsBehaviour* behaviour)
{
    return behaviour ? behaviour->Body() : nullptr;
}

// Only the link changes here. joint_ is left alone, and Initialize runs again at the next step.
void TWorldJoint::SetObject1(TGLBaseSceneObject* value)
{
    if (object1_ == value)
        return;
    Link(object1_, behaviour1_, value);
}

void TWorldJoint::WriteToFiler(TWriter& writer)
{
    TXCollectionItem::WriteToFiler(writer);
    writer.WriteInteger(0);
    writer.WriteString(engine_ ? engine_->Name() : std::string());
    writer.WriteBoolean(enabled_);
    writer.WriteString(object1_ ? object1_->Name() : std::string());
}

// The names are only kept at this point; Loaded turns them into pointers, since the engine and the
// object may come later in the stream.
void TWorldJoint::ReadFromFiler(TReader& reader)
{
    TXCollectionItem::ReadFromFiler(reader);
    reader.ReadInteger();
    engineName_ = reader.ReadString();
    enabled_ = reader.ReadBoolean();
    object1Name_ = reader.ReadString();
}

void TWorldJoint::Loaded()
{
    TXCollectionItem::Loaded();
    if (!engineName_.empty())
        if (TXPhysicsEngine* found = FindEngine(engineName_))
            SetEngine(found);
    // A name that is not in the register gives null, and SetObject1 then leaves the joint without
    // a first object.
    if (!object1Name_.empty())
        SetObject1(GetPhysicsSceneObject(object1Name_));
    engineName_.clear();
    object1Name_.clear();
}

// The joint goes before the second link is cut. The base destructor then repeats FreeJoint without
// effect and cuts the first link.
TWorldJoint2::~TWorldJoint2()
{
    FreeJoint();
    Link(object2_, behaviour2_, nullptr);
}

void TWorldJoint2::Publish(TPublisher& p)
{
    p.Property("Object2", &TWorldJoint2::Object2, &TWorldJoint2::SetObject2);
}

void TWorldJoint2::SetObject2(TGLBaseSceneObject* value)
{
    if (object2_ == value)
        return;
    Link(object2_, behaviour2_, value);
}

// Both ends are checked, since one behaviour may stand at either of them. If it stands at both,
// the second FreeJoint finds nothing left to free.
void TWorldJoint2::BehaviourFreed(TXPhysicsBehaviour* behaviour)
{
    TWorldJoint::BehaviourFreed(behaviour);
    if (behaviour2_ == behaviour) {
        FreeJoint();
        Link(object2_, behaviour2_, nullptr);
    }
}

void TWorldJoint2::WriteToFiler(TWriter& writer)
{
    TWorldJoint::WriteToFiler(writer);
    // This level writes a version of its own after the base's fields, so base and derived layouts
    // can each change without the other, and reading keeps the same order.
    writer.WriteInteger(0);
    writer.WriteString(object2_ ? object2_->Name() : std::string());
}

void TWorldJoint2::ReadFromFiler(TReader& reader)
{
    TWorldJoint::ReadFromFiler(reader);
    reader.ReadInteger();
    object2Name_ = reader.ReadString();
}

void TWorldJoint2::Loaded()
{
    // The second object is resolved first, so that the base's Loaded initialises with both.
    if (!object2Name_.empty())
        SetObject2(GetPhysicsSceneObject(object2Name_));
    object2Name_.clear();
    TWorldJoint::Loaded();
}

// Called from Step before the world advances, so a joint whose objects had no bodies earlier gets
// another chance at each step.
void TWorldJointList::Initialize()
{
    for (int i = 0; i < Count(); ++i)
        Joint(i)->Initialize();
}

void TWorldJointList::Finalize()
{
    for (int i = 0; i < Count(); ++i)
        Joint(i)->Finalize();
}

// ---- Routines ----

bool IsPhysicsObject(TGLBaseSceneObject* Obj)
{
    return GetPhysicsBehaviour(Obj) != nullptr;
}

TXPhysicsBehaviour* GetPhysicsBehaviour(TGLBaseSceneObject* obj)
{
    // Covers null and objects without behaviours, which lets Link pass null straight through.
    if (!obj || !obj->HasBehaviours())
        return nullptr;
    return static_cast<TXPhysicsBehaviour*>(
        obj->Behaviours()->GetByClass(XCollectionItemClassOf<TXPhysicsBehaviour>()));
}

// obj must not be null here, unlike in GetPhysicsBehaviour. A behaviour that is already present is
// returned as it is.
TXPhysicsBehaviour* GetOrCreatePhysicsBehaviour(TGLBaseSceneObject* obj)
{
    return static_cast<TXPhysicsBehaviour*>(obj->GetOrCreateBehaviour(XCollectionItemClassOf<TXPhysicsBehaviour>()));
}

// Finds only objects that own a physics behaviour, as AfterCreate enters no others. The comparison
// is exact and case-sensitive, and when two objects share a name the one registered first is
// returned.
TGLBaseSceneObject* GetPhysicsSceneObject(const std::string& anObjectName)
{
    if (!xGXPEObjectRegister)
        return nullptr;
    for (int i = 0; i < xGXPEObjectRegister->Count(); ++i)
        if (auto* obj = static_cast<TGLBaseSceneObject*>(xGXPEObjectRegister->Items(i)); obj->Name() == anObjectName)
            return obj;
    return nullptr;
}

// ---- Unit start-up ----

void XPhysicsEngineInitialization()
{
    RegisterClass(TXPhysicsEngine::StaticClass());
    RegisterXCollectionItemClass(XCollectionItemClassOf<TXPhysicsBehaviour>());
    // Must run before behaviours are created: without the register AfterCreate skips its entry,
    // and the object can not be found by name later. The list holds plain pointers and does not
    // own the objects.
    xGXPEObjectRegister = new TList;
}

void XPhysicsEngineFinalization()
{
    // The pointer is cleared as well as deleted, because a behaviour destroyed after this point
    // tests it before removing its object.
    delete xGXPEObjectRegister;
    xGXPEObjectRegister = nullptr;
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TXPhysicsBehaviour>());
    UnRegisterClass(TXPhysicsEngine::StaticClass());
}

} // namespace vx
