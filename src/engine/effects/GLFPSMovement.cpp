/*
 * Keeps scene objects from passing through free-form maps by sweeping a sphere along their move
 * and sliding it along what it hits. Navigation calls shift the owner at once through the
 * manager's navigator; DoProgress later takes the path from the last settled position to the
 * current one, has the manager correct it against the maps of the behaviour's collision group, and
 * writes the result back. Contacts on the way feed the arrows and a timed trail. Maps and managers
 * are stored by name and looked up again in Loaded, once the objects they name can exist.
 */
#include "engine/effects/GLFPSMovement.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/effects/GLNavigator.h"
#include "engine/objects/GLGeomObjects.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLManager.h"
#include "rtl/ClassesFiler.h"
#include "rtl/SysUtils.h"
#include "rtl/Windows.h"

#include <algorithm>

namespace vx {

namespace {

inline constexpr int cMapsFilerBufferSize = 16384;

// The tick count, 32 bits that wrap, counted on in 64 bits.
int64_t TickCountClock()
{
    static uint32_t last = GetTickCount();
    static int64_t total = last;
    const uint32_t now = GetTickCount();
    // Unsigned subtraction gives the true step across the wrap: from 0xFFFFFFF0 to 0x10 is 32, so
    // total keeps growing. Calls must come less than 2^32 milliseconds (about 49.7 days) apart, or
    // a whole round goes uncounted.
    total += static_cast<uint32_t>(now - last);
    last = now;
    return total;
}

// Null selects the tick count. Another clock has to count in the unit of the manager's
// DisplayTime, since the trail subtracts one from the other.
TFPSMovementClock clockRoutine = nullptr;

// The parent that places obj's position, and so the arrows and the trail, away from world coordinates; nil when
// the parent's frame is the world's (no parent, or one at the origin unturned and unscaled).
TGLBaseSceneObject* MovedFrame(TGLBaseSceneObject* obj)
{
    static constexpr TMatrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    TGLBaseSceneObject* parent = obj != nullptr ? obj->Parent() : nullptr;
    if (parent == nullptr || *parent->AbsoluteMatrixAsAddress() == identity)
        return nullptr;
    return parent;
}

// A point or a direction (w = 0) of the world in obj's parent's frame, and back.
TVector ToParent(TGLBaseSceneObject* obj, const TVector& v)
{
    TGLBaseSceneObject* frame = MovedFrame(obj);
    return frame != nullptr ? frame->AbsoluteToLocal(v) : v;
}
TVector FromParent(TGLBaseSceneObject* obj, const TVector& v)
{
    TGLBaseSceneObject* frame = MovedFrame(obj);
    return frame != nullptr ? frame->LocalToAbsolute(v) : v;
}

} // namespace

void SetFPSMovementClock(TFPSMovementClock clock)
{
    clockRoutine = clock;
}

int64_t FPSMovementNow()
{
    return clockRoutine != nullptr ? clockRoutine() : TickCountClock();
}

// ---- Trail ----

TCollisionState* TCollisionStates::Add(const TVector& position, const TVector& contact, const TVector& normal,
                                       int64_t time)
{
    auto state = std::make_unique<TCollisionState>();
    state->Position = position;
    state->Contact = contact;
    state->Normal = normal;
    state->Time = time;
    items_.push_back(std::move(state));
    return items_.back().get();
}

void TCollisionStates::RemoveOlderThan(int64_t limit)
{
    // Pruning stops at the first state that is new enough. At time 10000 with a DisplayTime of
    // 2000 the limit is 8000: a contact of 7999 goes, one of 8000 stays. Start points carry time
    // 0, so one at the front goes at once, while one behind a living contact stays in the line
    // until that contact expires.
    while (!items_.empty() && items_.front()->Time < limit)
        items_.pop_front();
}

// ---- Maps ----

TGLMapCollectionItem::TGLMapCollectionItem()
{
    SetName(FriendlyName());
}

void TGLMapCollectionItem::Publish(TPublisher& p)
{
    using C = TGLMapCollectionItem;
    p.Property("Map", &C::Map, &C::SetMap);
    p.Property("CollisionGroup", &C::CollisionGroup, &C::SetCollisionGroup);
}

TGLFPSMovementManager* TGLMapCollectionItem::OwnerManager() const
{
    TGLFPSMovementManager* manager = nullptr;
    if (Owner() != nullptr)
        manager = dynamic_cast<TGLFPSMovementManager*>(Owner()->Owner());
    Assert(manager != nullptr, "TGLMapCollectionItem must belong to a TGLFPSMovementManager");
    return manager;
}

void TGLMapCollectionItem::SetMap(TGLFreeForm* value)
{
    // The manager is fetched first, so that an item outside a manager asserts before map_ changes.
    // It also receives the free notification on the item's behalf and clears map_ in its
    // Notification.
    TGLFPSMovementManager* manager = OwnerManager();
    map_ = value;
    if (value != nullptr)
        value->FreeNotification(manager);
}

void TGLMapCollectionItem::WriteToFiler(TWriter& writer)
{
    inherited::WriteToFiler(writer);
    // The leading 0 is the version that ReadFromFiler checks, and the fields must be read back in
    // the order written here. The map goes out as a name, since a pointer means nothing in a later
    // run.
    writer.WriteInteger(0);
    writer.WriteInteger(collisionGroup_);
    writer.WriteString(map_ != nullptr ? map_->Name() : std::string());
}

void TGLMapCollectionItem::ReadFromFiler(TReader& reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader.ReadInteger();
    Assert(version == 0, "Wrong ArchiveVersion for TGLMapCollectionItem");
    collisionGroup_ = reader.ReadInteger();
    mapName_ = reader.ReadString();
}

void TGLMapCollectionItem::Loaded()
{
    inherited::Loaded();
    if (mapName_.empty())
        return;
    TGLFPSMovementManager* manager = OwnerManager();
    if (manager->Scene() == nullptr)
        return;
    SetMap(dynamic_cast<TGLFreeForm*>(manager->Scene()->FindSceneObject(mapName_)));
}

TGLMapCollectionItem* TGLMapCollection::addMap(TGLFreeForm* map, int32_t collisionGroup)
{
    // Adding a listed map again returns the existing item with its old group: a map in group 1
    // stays there when added with 2.
    if (TGLMapCollectionItem* found = findMap(map))
        return found;
    // The item has to sit in the collection before SetMap, which finds the manager through the
    // owner chain.
    auto* item = TXCollectionItem::Create<TGLMapCollectionItem>(this);
    item->SetMap(map);
    item->SetCollisionGroup(collisionGroup);
    return item;
}

TGLMapCollectionItem* TGLMapCollection::findMap(TGLFreeForm* mapFreeForm) const
{
    for (int i = 0; i < Count(); ++i)
        if (Map(i)->Map() == mapFreeForm)
            return Map(i);
    return nullptr;
}

// ---- Manager ----

TGLFPSMovementManager::TGLFPSMovementManager(TComponent* AOwner)
    : TComponent(AOwner), maps_(std::make_unique<TGLMapCollection>(this))
{
    RegisterManager(this);
}

TGLFPSMovementManager::~TGLFPSMovementManager()
{
    DeRegisterManager(this);
}

void TGLFPSMovementManager::Publish(TPublisher& p)
{
    using C = TGLFPSMovementManager;
    p.Property("Maps", &C::Maps, &C::SetMaps).Stored(false);
    p.Property("Navigator", &C::Navigator, &C::SetNavigator);
    p.Property("Scene", &C::Scene, &C::SetScene);
    p.Property("DisplayTime", &C::DisplayTime);
    p.Property("MovementScale", &C::MovementScale);
}

void TGLFPSMovementManager::SetMaps(TGLMapCollection* value)
{
    maps_->Assign(value);
}

void TGLFPSMovementManager::SetNavigator(TGLNavigator* value)
{
    navigator_ = value;
    if (value != nullptr)
        value->FreeNotification(this);
}

void TGLFPSMovementManager::SetScene(TGLStage* value)
{
    scene_ = value;
    if (value != nullptr)
        value->FreeNotification(this);
}

void TGLFPSMovementManager::DefineProperties(TFiler* filer)
{
    inherited::DefineProperties(filer);
    filer->DefineBinaryProperty(
        "MapsData", [this](TStream& stream) { ReadMaps(stream); }, [this](TStream& stream) { WriteMaps(stream); },
        maps_->Count() > 0);
}

void TGLFPSMovementManager::WriteMaps(TStream& stream)
{
    TWriter writer(stream, cMapsFilerBufferSize);
    maps_->WriteToFiler(writer);
    writer.FlushBuffer();
}

void TGLFPSMovementManager::ReadMaps(TStream& stream)
{
    TReader reader(stream, cMapsFilerBufferSize);
    maps_->ReadFromFiler(reader);
}

void TGLFPSMovementManager::Loaded()
{
    inherited::Loaded();
    maps_->Loaded();
}

void TGLFPSMovementManager::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove) {
        if (AComponent == navigator_)
            navigator_ = nullptr;
        if (AComponent == scene_)
            scene_ = nullptr;
        // The item stays in the list with its collision group and a null map, which the sweep
        // skips until a new map is set.
        for (int i = 0; i < maps_->Count(); ++i)
            if (static_cast<TComponent*>(maps_->Map(i)->map_) == AComponent)
                maps_->Map(i)->map_ = nullptr;
    }
    inherited::Notification(AComponent, Operation);
}

void TGLFPSMovementManager::SphereSweepAndSlide(TGLBFPSMovement* behaviour, TVector SphereStart, TVector& Velocity,
                                                TVector& newPosition, float sphereRadius)
{
    // Matching maps sweep from the same start, but newPosition passes from one to the next: the
    // second map tests the path to where the first let the sphere go. Velocity is overwritten each
    // time and ends as the last map's value.
    for (int i = 0; i < maps_->Count(); ++i) {
        TGLMapCollectionItem* item = maps_->Map(i);
        if (item->CollisionGroup() == behaviour->CollisionGroup() && item->Map() != nullptr)
            SphereSweepAndSlide(item->Map(), behaviour, SphereStart, Velocity, newPosition, sphereRadius);
    }
}

// Sweeps the sphere towards newPosition and, on a contact, stops it there, turns the rest of the
// move into a slide and sweeps again, seven sweeps at most. newPosition comes in as the wish and
// goes out as the place reached; Velocity receives the last stretch as a distance for this step,
// not divided by time.
bool TGLFPSMovementManager::SphereSweepAndSlide(TGLFreeForm* freeform, TGLBFPSMovement* behaviour, TVector SphereStart,
                                                TVector& Velocity, TVector& newPosition, float sphereRadius)
{
    // R stays in world units for the distance tests below, while r is for the form's own frame.
    // Just the X scale is read, so the form must be scaled evenly: R = 1 at scale 2 gives r = 0.5.
    const float R = sphereRadius;
    // The free form's test works in its own frame, where the radius shrinks with the form's scale.
    const float r = R / freeform->Scale()->AsVector()[0];
    TVector start = SphereStart;
    bool result = true;
    TVector ray = VectorSubtract(newPosition, start);
    float len = VectorLength(ray);
    if (len > 0) {
        for (int i = 0; i <= 6; ++i) {
            TVector contact{}, contactNormal{};
            if (!freeform->OctreeSphereSweepIntersect(start, ray, len, r, &contact, &contactNormal)) {
                if (i == 0)
                    result = false;
                break;
            }
            // The way back from the contact to the sphere's surface, a little more.
            TVector n;
            // Here the sphere already reaches the contact at its start, so n leads back to start
            // and the centre hardly moves. Otherwise a ray from the contact against the motion
            // finds the point of the sphere that will touch first. With start (0, 0, 0), R = 1, a
            // move along +X and a contact at (5, 0, 0), i1 is (1, 0, 0), n is (-1.0001, 0, 0) and
            // the centre stops at (3.9999, 0, 0), a hair off the surface for the next sweep.
            if (R * R >= VectorDistance2(start, contact)) {
                n = VectorScale(VectorSubtract(start, contact), 1.0001f);
            } else {
                TVector i1{}, i2{};
                if (RayCastSphereIntersect(contact, VectorNormalize(VectorNegate(ray)), start, R, i1, i2) > 0)
                    n = VectorScale(VectorSubtract(start, i1), 1.0001f);
                else
                    n = VectorScale(VectorSubtract(start, contact), 1.0001f);
            }
            const TVector centre = VectorAdd(contact, n);
            start = centre;

            // What is left of the move, projected on the plane the contact allows.
            const TVector rem = VectorSubtract(newPosition, centre);
            // The double cross product points along the part of rem that is square to n, and the
            // scalar product below gives it its length. With n = (0, 1, 0) and rem = (3, -4, 0), s
            // becomes (1, 0, 0) and then (3, 0, 0): the 4 units into the floor are lost, the 3
            // along it remain.
            TVector s = VectorCrossProduct(n, VectorCrossProduct(rem, n));
            // A head-on hit leaves rem parallel to n and s null, which cannot be normalised; its
            // zero length then ends the loop below.
            if (s[0] != 0 || s[1] != 0 || s[2] != 0)
                NormalizeVector(s);
            s = VectorScale(s, VectorDotProduct(rem, s));
            newPosition = VectorAdd(centre, s);
            ray = s;
            len = VectorLength(s);

            if (behaviour->ShowArrows() && i <= 2) {
                // The contact and its vectors are the world's; the arrows stand in their parent's frame.
                if (TGLArrowLine* a = behaviour->arrows_[static_cast<size_t>(i)]) {
                    const TVector localN = ToParent(a, n);
                    // Measured in the parent's frame, so that a scaled parent does not stretch the
                    // arrow. Moving it by half that length along its direction then sets its tail
                    // on the contact, the arrow being centred on its position.
                    const float normalLength = VectorLength(localN);
                    a->Position()->SetPoint(ToParent(a, contact));
                    a->Direction()->SetVector(VectorNormalize(localN));
                    const TVector sc = a->Scale()->AsVector();
                    a->Scale()->SetVector(sc[0], sc[1], normalLength);
                    a->Move(normalLength / 2);
                    a->SetVisible(true);
                }
                if (TGLArrowLine* a = behaviour->arrows_[static_cast<size_t>(i + 3)]) {
                    a->Position()->SetPoint(ToParent(a, contact));
                    if (len > 0)
                        a->Direction()->SetVector(VectorNormalize(ToParent(a, s)));
                    a->SetVisible(true);
                }
            } else if (i == 6) {
                // The seventh sweep still hit something, so the newest slide is untested. The
                // sphere settles at the last touching centre instead.
                newPosition = start;
                break;
            }
            // Nothing is left to slide, so the sphere rests at the contact. Leaving here skips the
            // trail entry for this contact.
            if (len < 1e-10f) {
                newPosition = start;
                break;
            }
            behaviour->collisionStates_.Add(centre, contact, n, FPSMovementNow());
        }
    }
    Velocity = ray;
    return result;
}

// ---- Behaviour ----

// Passes the free notifications of what the behaviour holds without owning through the component tree.
class TGLBFPSMovement::TWatch : public TComponent {
    VX_CLASS(TWatch, TComponent)
public:
    explicit TWatch(TGLBFPSMovement* behaviour) : TComponent(nullptr), behaviour_(behaviour) {}

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override
    {
        if (Operation == opRemove)
            behaviour_->ComponentFreed(AComponent);
        inherited::Notification(AComponent, Operation);
    }

private:
    TGLBFPSMovement* behaviour_;
};

TGLBFPSMovement::TGLBFPSMovement() : watch_(std::make_unique<TWatch>(this))
{
    static constexpr std::array<std::array<int, 3>, 6> colours{
        {{255, 0, 0}, {0, 128, 0}, {0, 0, 255}, {192, 192, 192}, {192, 192, 192}, {192, 192, 192}}};
    for (size_t i = 0; i < arrows_.size(); ++i) {
        auto* a = new TGLArrowLine(nullptr);
        a->SetSlices(16);
        a->SetStacks(4);
        a->SetTopArrowHeadHeight(0.1f);
        a->SetTopArrowHeadRadius(0.04f);
        a->SetTopRadius(0.02f);
        a->SetBottomArrowHeadHeight(0.05f);
        a->SetBottomArrowHeadRadius(0.02f);
        a->SetBottomRadius(0.02f);
        a->Material()->FrontProperties()->Diffuse()->SetColor(colours[i][0] / 255.0f, colours[i][1] / 255.0f,
                                                              colours[i][2] / 255.0f, 1);
        // Drawn under the owner's parent, never stored with it.
        a->SetSubComponent(true);
        a->FreeNotification(watch_.get());
        arrows_[i] = a;
    }
    trail_ = new TGLDirectOpenGL(nullptr);
    trail_->OnRender = TDirectRenderEvent(MakeMethod<&TGLBFPSMovement::RenderTrail>(this));
    trail_->SetVisible(showArrows_);
    trail_->SetSubComponent(true);
    trail_->FreeNotification(watch_.get());
}

TGLBFPSMovement::~TGLBFPSMovement()
{
    // The watch goes first, so that freeing the arrows here reports nothing back.
    watch_.reset();
    for (TGLArrowLine*& a : arrows_) {
        delete a;
        a = nullptr;
    }
    delete trail_;
    trail_ = nullptr;
}

void TGLBFPSMovement::Publish(TPublisher& p)
{
    using C = TGLBFPSMovement;
    p.Property("Manager", &C::Manager, &C::SetManager);
    p.Property("SphereRadius", &C::SphereRadius, &C::SetSphereRadius);
    p.Property("ShowArrows", &C::ShowArrows, &C::SetShowArrows);
    p.Property("CollisionGroup", &C::CollisionGroup, &C::SetCollisionGroup);
    p.Property("GravityEnabled", &C::GravityEnabled, &C::SetGravityEnabled);
}

void TGLBFPSMovement::AfterCreate()
{
    inherited::AfterCreate();
    // Without this the first DoProgress would sweep from the default position to wherever the
    // object stands and could stop it at a wall between.
    if (TGLBaseSceneObject* obj = GetOwnerObject())
        oldPosition_ = obj->Position()->AsVector();
}

void TGLBFPSMovement::ComponentFreed(TComponent* component)
{
    if (component == manager_)
        manager_ = nullptr;
    for (TGLArrowLine*& a : arrows_)
        if (a == component)
            a = nullptr;
    if (trail_ == component)
        trail_ = nullptr;
}

void TGLBFPSMovement::SetManager(TGLFPSMovementManager* value)
{
    if (value == manager_)
        return;
    if (manager_ != nullptr)
        manager_->RemoveFreeNotification(watch_.get());
    manager_ = value;
    if (value != nullptr)
        value->FreeNotification(watch_.get());
}

void TGLBFPSMovement::SetShowArrows(bool value)
{
    showArrows_ = value;
    if (trail_ != nullptr)
        trail_->SetVisible(value);
    TGLBaseSceneObject* obj = GetOwnerObject();
    if (obj == nullptr || obj->ComponentState().Contains(csDesigning))
        return;
    // The arrows become siblings of the owner, so that its own moves and turns do not carry them.
    // The sweep decides when they are visible.
    for (TGLArrowLine* a : arrows_)
        if (a != nullptr)
            a->MoveTo(obj->Parent());
    if (trail_ != nullptr)
        trail_->MoveTo(obj->Parent());
}

void TGLBFPSMovement::WriteToFiler(TWriter& writer)
{
    inherited::WriteToFiler(writer);
    writer.WriteInteger(0);
    writer.WriteInteger(collisionGroup_);
    writer.WriteSingle(sphereRadius_);
    writer.WriteBoolean(gravityEnabled_);
    writer.WriteBoolean(showArrows_);
    writer.WriteString(manager_ != nullptr ? manager_->GetNamePath() : std::string());
}

void TGLBFPSMovement::ReadFromFiler(TReader& reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader.ReadInteger();
    Assert(version == 0, "Wrong ArchiveVersion for TGLBFPSMovement");
    collisionGroup_ = reader.ReadInteger();
    sphereRadius_ = reader.ReadSingle();
    gravityEnabled_ = reader.ReadBoolean();
    SetShowArrows(reader.ReadBoolean());
    managerName_ = reader.ReadString();
}

void TGLBFPSMovement::Loaded()
{
    inherited::Loaded();
    if (managerName_.empty())
        return;
    if (TComponent* found = FindManager(TGLFPSMovementManager::StaticClass(), managerName_))
        SetManager(static_cast<TGLFPSMovementManager*>(found));
    managerName_.clear();
}

template <class Op> void TGLBFPSMovement::Navigate(Op op)
{
    Assert(manager_ != nullptr, "Manager not assigned on TGLBFPSMovement behaviour!");
    TGLNavigator* navigator = manager_->Navigator();
    if (navigator == nullptr)
        return;
    // The navigator belongs to the manager and may be steering another object, so that object is
    // put back on every way out, an exception in op included.
    struct TRestore {
        TGLNavigator* navigator;
        TGLBaseSceneObject* previous;
        ~TRestore() { navigator->SetObject(previous); }
    } restore{navigator, navigator->MovingObject()};
    navigator->SetObject(GetOwnerObject());
    op(*navigator);
}

// Moves the owner at once without looking at the maps; the next DoProgress sweeps from
// oldPosition_ to the new place and corrects it. The same holds for the strafes.
void TGLBFPSMovement::MoveForward(float Distance)
{
    Navigate([&](TGLNavigator& n) { n.MoveForward(Distance); });
}

void TGLBFPSMovement::StrafeHorizontal(float Distance)
{
    Navigate([&](TGLNavigator& n) { n.StrafeHorizontal(Distance); });
}

void TGLBFPSMovement::StrafeVertical(float Distance)
{
    Navigate([&](TGLNavigator& n) { n.StrafeVertical(Distance); });
}

void TGLBFPSMovement::TurnHorizontal(float Angle)
{
    Navigate([&](TGLNavigator& n) { n.TurnHorizontal(Angle); });
}

void TGLBFPSMovement::TurnVertical(float Angle)
{
    Navigate([&](TGLNavigator& n) { n.TurnVertical(Angle); });
}

void TGLBFPSMovement::Straighten()
{
    Navigate([&](TGLNavigator& n) { n.Straighten(); });
}

void TGLBFPSMovement::DoProgress(const TProgressTimes& progressTime)
{
    inherited::DoProgress(progressTime);
    Assert(manager_ != nullptr, "FPS Manager not assigned to behaviour.");
    TGLBaseSceneObject* obj = GetOwnerObject();
    for (TGLArrowLine* a : arrows_)
        if (a != nullptr)
            a->SetVisible(false);
    // The maps are swept in world coordinates; the positions are the owner's, in its parent's frame.
    const TVector start = FromParent(obj, oldPosition_);
    collisionStates_.Add(start, {}, {}, 0);

    TVector p = FromParent(obj, obj->Position()->AsVector());
    // Gravity is a steady sink along world Y, not an acceleration: MovementScale 4 and a deltaTime
    // of 0.02 give 4 * 0.5 * 0.02 = 0.04 units. It is applied to the wish before the sweep, so a
    // floor can stop it.
    if (gravityEnabled_)
        p[1] = static_cast<float>(p[1] - static_cast<double>(manager_->MovementScale) * 0.5 * progressTime.deltaTime);
    // A negative radius stands for the owner's bounding sphere; 0 is taken as it is.
    const float radius = sphereRadius_ < 0 ? obj->BoundingSphereRadius() : sphereRadius_;
    manager_->SphereSweepAndSlide(this, start, velocity_, p, radius);
    const TVector local = ToParent(obj, p);
    obj->Position()->SetPoint(local);
    // The next sweep must begin where this one ended; from any other point it could miss a wall
    // lying between the two.
    oldPosition_ = local;

    if (collisionStates_.Count() > 0) {
        // Kept for RenderTrail, which measures ages against it, so the fade moves on with progress
        // steps and not with redraws.
        lastCleanupTime_ = FPSMovementNow();
        collisionStates_.RemoveOlderThan(lastCleanupTime_ - manager_->DisplayTime);
    }
}

void TGLBFPSMovement::RenderTrail(TObject*, TRenderContextInfo&)
{
    if (manager_ == nullptr)
        return;
    const float displayTime = static_cast<float>(manager_->DisplayTime);
    // The trail is kept in world coordinates; under a parent that moves its frame, that frame is undone.
    const bool moved = trail_ != nullptr && MovedFrame(trail_) != nullptr;
    // The inverse cancels the trail object's own matrix, already applied when it renders. The pop
    // at the end must run under the same condition, hence the stored flag.
    if (moved) {
        glPushMatrix();
        glMultMatrixf(&(*trail_->InvAbsoluteMatrixAsAddress())[0][0]);
    }
    glColor3f(1, 1, 1);
    glPushAttrib(GL_LIGHTING_BIT);
    glDisable(GL_LIGHTING);
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < collisionStates_.Count(); ++i) {
        const TVector& v = collisionStates_.Items(i)->Position;
        glVertex3f(v[0], v[1], v[2]);
    }
    glEnd();
    glBegin(GL_LINES);
    for (int i = 0; i < collisionStates_.Count(); ++i) {
        const TCollisionState* s = collisionStates_.Items(i);
        // Brightness falls from 1 for a fresh contact to 0 at DisplayTime: with 2000, a cleanup at
        // 10000 and a contact at 9500, (2000 + 9500 - 10000) / 2000 = 0.75. Start points have null
        // contact and normal, so their lines have no length.
        const float g = static_cast<float>(manager_->DisplayTime + s->Time - lastCleanupTime_) / displayTime;
        glColor3f(g, g, g);
        glVertex3f(s->Contact[0], s->Contact[1], s->Contact[2]);
        glVertex3f(s->Contact[0] + s->Normal[0], s->Contact[1] + s->Normal[1], s->Contact[2] + s->Normal[2]);
    }
    glEnd();
    glPopAttrib();
    if (moved)
        glPopMatrix();
}

TGLBFPSMovement* GetFPSMovement(TGLBehaviours* behaviours)
{
    const int i = behaviours->IndexOfClass(XCollectionItemClassOf<TGLBFPSMovement>());
    return i >= 0 ? static_cast<TGLBFPSMovement*>(behaviours->Items(i)) : nullptr;
}

TGLBFPSMovement* GetFPSMovement(TGLBaseSceneObject* obj)
{
    return GetFPSMovement(obj->Behaviours());
}

TGLBFPSMovement* GetOrCreateFPSMovement(TGLBehaviours* behaviours)
{
    return static_cast<TGLBFPSMovement*>(behaviours->GetOrCreate(XCollectionItemClassOf<TGLBFPSMovement>()));
}

TGLBFPSMovement* GetOrCreateFPSMovement(TGLBaseSceneObject* obj)
{
    return GetOrCreateFPSMovement(obj->Behaviours());
}

// ---- Unit start-up ----

void GLFPSMovementInitialization()
{
    RegisterClasses({TGLFPSMovementManager::StaticClass()});
    RegisterXCollectionItemClass(XCollectionItemClassOf<TGLMapCollectionItem>());
    RegisterXCollectionItemClass(XCollectionItemClassOf<TGLBFPSMovement>());
}

void GLFPSMovementFinalization()
{
    // Undone in the reverse order of the start-up.
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TGLBFPSMovement>());
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TGLMapCollectionItem>());
    UnRegisterClass(TGLFPSMovementManager::StaticClass());
}

} // namespace vx
