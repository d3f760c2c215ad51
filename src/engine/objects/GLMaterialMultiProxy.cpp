/*
 * Draws other scene objects at the proxy's own place, each only while the camera's distance lies
 * in its item's range, and with a material chosen by the item from the proxy's library. Changes to
 * an item travel up through the list to the proxy, and the list holds them back during a batch so
 * that one report goes out. The proxy asks each master for a free notification, and the items
 * share that single registration, so it is withdrawn only with the last item that shows the
 * object. Size, silhouette and ray queries go to the first item's master whatever the distance.
 * Flags held during each visit stop masters that lead back to the proxy from recursing without
 * end.
 */
#include "engine/objects/GLMaterialMultiProxy.h"

#include "engine/base/OpenGL1x.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "engine/scene/GLStageScopes.h"
#include "rtl/SysUtils.h"

#include <cmath>

namespace vx {

// ---- TGLMaterialMultiProxyMaster ----

TGLMaterialMultiProxyMaster::TGLMaterialMultiProxyMaster(TCollection* Collection)
    : TGLInterfacedCollectionItem(Collection)
{}

TGLMaterialMultiProxyMaster::~TGLMaterialMultiProxyMaster()
{
    // The collection reports the item's removal itself.
    if (masterObject_ != nullptr) {
        // The object may still be shown by another item, so the proxy's registration with it is
        // withdrawn only when Refers finds none besides this one.
        auto* masters = dynamic_cast<TGLMaterialMultiProxyMasters*>(Collection());
        TGLMaterialMultiProxy* proxy = OwnerObject();
        if (proxy != nullptr && (masters == nullptr || !masters->Refers(masterObject_, this)))
            masterObject_->RemoveFreeNotification(proxy);
        masterObject_ = nullptr;
    }
}

void TGLMaterialMultiProxyMaster::Publish(TPublisher& p)
{
    using M = TGLMaterialMultiProxyMaster;
    p.Property("MasterObject", &M::MasterObject, &M::SetMasterObject);
    // The material is published by name, not as a reference, so it can be read before the library
    // that resolves it is known.
    p.Property("MasterLibMaterialName", &M::MasterLibMaterialName, &M::SetMasterLibMaterialName);
    p.Property("DistanceMin", &M::DistanceMin, &M::SetDistanceMin);
    p.Property("DistanceMax", &M::DistanceMax, &M::SetDistanceMax);
}

void TGLMaterialMultiProxyMaster::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLMaterialMultiProxyMaster*>(Source)) {
        // Through the setter, so that this item's proxy hears of the object's removal too.
        SetMasterObject(source->masterObject_);
        // The source's material by its name, resolved or pending: looked up in this item's library where there is
        // one, else kept pending; nothing raised. (Copying only a pending name lost every resolved material.)
        libMaterial_.SetName(GetMaterialLibrary(), source->MasterLibMaterialName(), true);
        // The squares are copied directly, past the setters, so the call below is what reports a
        // change of range.
        distanceMin2_ = source->distanceMin2_;
        distanceMax2_ = source->distanceMax2_;
        NotifyChange();
        return;
    }
    inherited::Assign(Source);
}

std::string TGLMaterialMultiProxyMaster::GetDisplayName() const
{
    std::string result = masterObject_ != nullptr ? masterObject_->Name() : std::string("???");
    // The outward second bracket marks the upper bound as excluded, as DoRender tests it: squares
    // of 25 and 100 show as " [5.00; 10.00[".
    return result + Format(" [%.2f; %.2f[", {DistanceMin(), DistanceMax()});
}

TGLMaterialMultiProxy* TGLMaterialMultiProxyMaster::OwnerObject() const
{
    // Nil for an item without a collection, or in one whose owner is not a multi-proxy; callers
    // must test for it.
    return Collection() != nullptr ? dynamic_cast<TGLMaterialMultiProxy*>(Collection()->GetOwner()) : nullptr;
}

void TGLMaterialMultiProxyMaster::NotifyChange()
{
    if (auto* masters = dynamic_cast<TGLMaterialMultiProxyMasters*>(Collection()))
        masters->NotifyChange();
}

TGLMaterialLibrary* TGLMaterialMultiProxyMaster::GetMaterialLibrary() const
{
    TGLMaterialMultiProxy* proxy = OwnerObject();
    return proxy != nullptr ? proxy->MaterialLibrary() : nullptr;
}

void TGLMaterialMultiProxyMaster::SetMasterObject(TGLBaseSceneObject* value)
{
    if (value == masterObject_)
        return;
    TGLMaterialMultiProxy* proxy = OwnerObject();
    // The collection and the proxy are looked up separately because either can be nil: without a
    // proxy the object is stored but nobody is registered to hear of its removal.
    auto* masters = dynamic_cast<TGLMaterialMultiProxyMasters*>(Collection());
    // Another item may show the same object: the proxy keeps hearing of it while one does.
    if (proxy != nullptr && masterObject_ != nullptr && (masters == nullptr || !masters->Refers(masterObject_, this)))
        masterObject_->RemoveFreeNotification(proxy);
    masterObject_ = value;
    if (proxy != nullptr && masterObject_ != nullptr)
        masterObject_->FreeNotification(proxy);
    NotifyChange();
}

std::string TGLMaterialMultiProxyMaster::MasterLibMaterialName() const
{
    return libMaterial_.Name(GetMaterialLibrary());
}

void TGLMaterialMultiProxyMaster::SetMasterLibMaterialName(const std::string& value)
{
    TGLMaterialMultiProxy* proxy = OwnerObject();
    // While the proxy is loading, its library may not be there yet, so an unknown name is then
    // kept pending, as in Assign.
    const bool loading = proxy != nullptr && proxy->ComponentState().Contains(csLoading);
    libMaterial_.SetName(GetMaterialLibrary(), value, loading);
}

float TGLMaterialMultiProxyMaster::DistanceMin() const
{
    // Only the square is held, so that DoRender can compare without a root. The sign is lost on
    // the way: setting -3 stores 9 and reads back as 3.
    return std::sqrt(distanceMin2_);
}

float TGLMaterialMultiProxyMaster::DistanceMax() const
{
    return std::sqrt(distanceMax2_);
}

void TGLMaterialMultiProxyMaster::SetDistanceMin(float value)
{
    const float square = value * value;
    // The comparison is between squares, so going from 3 to -3 changes nothing and reports
    // nothing.
    if (square == distanceMin2_)
        return;
    distanceMin2_ = square;
    NotifyChange();
}

void TGLMaterialMultiProxyMaster::SetDistanceMax(float value)
{
    const float square = value * value;
    if (square == distanceMax2_)
        return;
    distanceMax2_ = square;
    NotifyChange();
}

// ---- TGLMaterialMultiProxyMasters ----

TGLMaterialMultiProxyMasters::TGLMaterialMultiProxyMasters(TPersistent* AOwner)
    : TOwnedCollection(AOwner, TGLMaterialMultiProxyMaster::StaticClass())
{}

TGLMaterialMultiProxyMaster* TGLMaterialMultiProxyMasters::Add(TGLBaseSceneObject* Master, float DistanceMin,
                                                               float DistanceMax)
{
    return Add(Master, nullptr, DistanceMin, DistanceMax);
}

TGLMaterialMultiProxyMaster* TGLMaterialMultiProxyMasters::Add(TGLBaseSceneObject* Master,
                                                               TGLLibMaterial* MasterLibMaterial, float DistanceMin,
                                                               float DistanceMax)
{
    // Adding the item and setting its four values would each report a change; inside the batch
    // they end in one notification from EndUpdate.
    BeginUpdate();
    TGLMaterialMultiProxyMaster* result = nullptr;
    try {
        result = Add();
        result->SetMasterObject(Master);
        result->SetMasterLibMaterial(MasterLibMaterial);
        result->SetDistanceMin(DistanceMin);
        result->SetDistanceMax(DistanceMax);
    } catch (...) {
        // The update count must come back down on failure too, or the list would stay silent from
        // then on.
        EndUpdate();
        throw;
    }
    EndUpdate();
    return result;
}

void TGLMaterialMultiProxyMasters::MasterRemoved(TComponent* AComponent)
{
    // The field is cleared directly, since the object is going and needs no withdrawal of the
    // notification. Every item that shows it is cleared, and such items stay in the list with no
    // master, which DoRender skips.
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->masterObject_ == AComponent)
            Items(i)->masterObject_ = nullptr;
}

bool TGLMaterialMultiProxyMasters::Refers(const TGLBaseSceneObject* anObject,
                                          const TGLMaterialMultiProxyMaster* except) const
{
    // The asking item still holds the object when it calls, so it has to be left out. With items 1
    // and 2 both showing A, moving item 1 to B finds A at item 2 and keeps the notification;
    // moving item 2 as well finds none and withdraws it.
    for (int i = 0; i < Count(); ++i)
        if (Items(i) != except && Items(i)->masterObject_ == anObject)
            return true;
    return false;
}

void TGLMaterialMultiProxyMasters::NotifyChange()
{
    // Silent inside a batch and while the inherited end of update runs; EndUpdate makes up for
    // both with its own call.
    if (UpdateCount() != 0 || endingUpdate_)
        return;
    if (auto* owner = dynamic_cast<TGLUpdateAbleComponent*>(GetOwner()))
        owner->NotifyChange(this);
}

void TGLMaterialMultiProxyMasters::Update(TCollectionItem* Item)
{
    inherited::Update(Item);
    NotifyChange();
}

void TGLMaterialMultiProxyMasters::EndUpdate()
{
    // The collection's own end of update reports through Update; the list sends its one notification itself.
    endingUpdate_ = true;
    try {
        inherited::EndUpdate();
    } catch (...) {
        // Left set, the flag would silence every later change.
        endingUpdate_ = false;
        throw;
    }
    endingUpdate_ = false;
    // In nested batches only the outermost end brings the count to 0, so inner ones report
    // nothing.
    if (UpdateCount() == 0)
        NotifyChange();
}

// ---- TGLMaterialMultiProxy ----

TGLMaterialMultiProxy::TGLMaterialMultiProxy(TComponent* AOwner)
    : TGLBaseSceneObject(AOwner), masterObjects_(std::make_unique<TGLMaterialMultiProxyMasters>(this))
{
    // Which masters are drawn depends on the camera's distance at that moment, so the output can't
    // be recorded once and replayed.
    SetObjectStyle(ObjectStyle() + TGLObjectStyles{osDirectDraw, osDoesTemperWithColorsOrFaceWinding});
}

TGLMaterialMultiProxy::~TGLMaterialMultiProxy()
{
    detail::ReplaceMaterialLibrary(this, materialLibrary_, nullptr, nullptr);
    // The items go silently: the proxy is going too.
    masterObjects_->BeginUpdate();
    // Each item's destructor reaches the proxy through the list's owner to withdraw its
    // notification, so the items have to go while the proxy still exists.
    masterObjects_->Clear();
    masterObjects_.reset();
}

void TGLMaterialMultiProxy::Publish(TPublisher& p)
{
    using O = TGLMaterialMultiProxy;
    // The items are published ahead of the library, so names read in this order arrive first and
    // wait until SetMaterialLibrary passes the library on to them.
    p.Property("MasterObjects", &O::MasterObjects, &O::SetMasterObjects);
    p.Property("MaterialLibrary", &O::MaterialLibrary, &O::SetMaterialLibrary);
    p.Property("ObjectsSorting", &O::ObjectsSorting, &O::SetObjectsSorting).Default(osInherited);
    p.Property("Direction", &O::Direction, &O::SetDirection);
    p.Property("PitchAngle", &O::PitchAngle, &O::SetPitchAngle);
    p.Property("Position", &O::Position, &O::SetPosition);
    p.Property("RollAngle", &O::RollAngle, &O::SetRollAngle);
    p.Property("Scale", &O::Scale, &O::SetScale);
    p.Property("ShowAxes", &O::ShowAxes, &O::SetShowAxes).Default(false);
    p.Property("TurnAngle", &O::TurnAngle, &O::SetTurnAngle);
    p.Property("Up", &O::Up, &O::SetUp);
    p.Property("Visible", &O::Visible, &O::SetVisible).Default(true);
    p.Property("OnProgress", &O::OnProgress);
    p.Property("Behaviours", &O::Behaviours, &O::SetBehaviours).Stored(false);
    p.Property("Effects", &O::Effects, &O::SetEffects).Stored(false);
}

void TGLMaterialMultiProxy::SetMasterObjects(TGLMaterialMultiProxyMasters* value)
{
    masterObjects_->Assign(value);
    StructureChanged();
}

void TGLMaterialMultiProxy::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    if (value == materialLibrary_)
        return;
    // The callback lets the library report a removed material to this proxy, which hands it on to
    // the items.
    detail::ReplaceMaterialLibrary(this, materialLibrary_, value,
                                   [this](const TCollectionItem* item) { LibMaterialRemoved(item); });
    // Every item is told, also when the new library is nil, because each holds its own link to a
    // material.
    for (int i = 0; i < masterObjects_->Count(); ++i)
        masterObjects_->Items(i)->libMaterial_.LibraryChanged(value);
}

void TGLMaterialMultiProxy::LibMaterialRemoved(const TCollectionItem* item)
{
    for (int i = 0; i < masterObjects_->Count(); ++i)
        masterObjects_->Items(i)->libMaterial_.MaterialRemoved(item);
}

void TGLMaterialMultiProxy::Assign(TPersistent* Source)
{
    // Only the masters are taken over here, not the library, so the copied material names are
    // looked up in this proxy's own library.
    if (auto* source = dynamic_cast<TGLMaterialMultiProxy*>(Source))
        masterObjects_->Assign(source->masterObjects_.get());
    inherited::Assign(Source);
}

void TGLMaterialMultiProxy::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove) {
        masterObjects_->MasterRemoved(AComponent);
        // The second test keeps a nil component from matching a library that was never set.
        if (AComponent == materialLibrary_ && materialLibrary_ != nullptr) {
            // Each material turns back into its name, which a new library resolves.
            detail::ForgetMaterialLibrary(this, materialLibrary_);
            for (int i = 0; i < masterObjects_->Count(); ++i)
                masterObjects_->Items(i)->libMaterial_.LibraryFreed();
        }
    }
    inherited::Notification(AComponent, Operation);
}

TGLBaseSceneObject* TGLMaterialMultiProxy::PrimaryMaster() const
{
    // The first item decides alone: when it has no object the result is nil, even if later items
    // have one.
    return masterObjects_->Count() > 0 ? masterObjects_->Items(0)->MasterObject() : nullptr;
}

TVector TGLMaterialMultiProxy::AxisAlignedDimensionsUnscaled()
{
    TGLBaseSceneObject* master = PrimaryMaster();
    // A master may itself be a proxy that leads back here; the second entry then answers with the
    // inherited size instead of recursing. Each kind of query has its own flag, so one kind may
    // still call another.
    if (master == nullptr || visiting_.dimensions)
        return inherited::AxisAlignedDimensionsUnscaled();
    const detail::TFlagScope visit(visiting_.dimensions);
    return master->AxisAlignedDimensionsUnscaled();
}

TGLSilhouette* TGLMaterialMultiProxy::GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters)
{
    TGLBaseSceneObject* master = PrimaryMaster();
    if (master == nullptr || visiting_.silhouette)
        return nullptr;
    const detail::TFlagScope visit(visiting_.silhouette);
    return master->GenerateSilhouette(silhouetteParameters);
}

bool TGLMaterialMultiProxy::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                                             PVector intersectNormal)
{
    TGLBaseSceneObject* master = PrimaryMaster();
    if (master == nullptr || visiting_.rayCast)
        return false;
    const detail::TFlagScope visit(visiting_.rayCast);
    // The ray is moved into the master's place by way of the proxy's local frame. With the proxy
    // at (10, 0, 0) and the master at the origin, neither turned nor scaled, a start of (10, 0, 5)
    // becomes (0, 0, 5); a hit at (0, 0, 1) goes back the same way as (10, 0, 1).
    const TVector start = master->LocalToAbsolute(AbsoluteToLocal(rayStart));
    TVector vector = master->LocalToAbsolute(AbsoluteToLocal(rayVector));
    // Scales of the two objects can change the vector's length, so it is brought back to 1 before
    // the master's test.
    NormalizeVector(vector);
    // The master writes into locals, so the caller's variables stay untouched on a miss and either
    // pointer may be nil.
    TVector point{};
    TVector normal{};
    if (!master->RayCastIntersect(start, vector, &point, &normal))
        return false;
    if (intersectNormal != nullptr)
        *intersectNormal = LocalToAbsolute(master->AbsoluteToLocal(normal));
    if (intersectPoint != nullptr)
        *intersectPoint = LocalToAbsolute(master->AbsoluteToLocal(point));
    return true;
}

void TGLMaterialMultiProxy::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // Reached again through one of its own masters, the proxy draws nothing.
    if (rendering_)
        return;
    const detail::TFlagScope visit(rendering_);
    const float d2 = VectorDistance2(rci.cameraPosition, AbsolutePosition());
    // Masters whose ranges overlap are each drawn after the previous one's matrix; the proxy's children are drawn
    // in the proxy's own frame.
    bool multiplied = false;
    TMatrix saved{};
    for (int i = 0; i < masterObjects_->Count(); ++i) {
        TGLMaterialMultiProxyMaster* item = masterObjects_->Items(i);
        TGLBaseSceneObject* master = item->MasterObject();
        // The range is half open. With items for 0 to 10 and 10 to 20, a distance of 10 gives 100,
        // which the first refuses and the second accepts, so neighbouring ranges neither overlap
        // nor leave a gap.
        if (master == nullptr || d2 < item->DistanceMin2() || d2 >= item->DistanceMax2())
            continue;
        if (!multiplied) {
            // Read just before the first master in range, so a proxy with none in range never asks
            // GL for the matrix.
            glGetFloatv(GL_MODELVIEW_MATRIX, saved[0].data());
            multiplied = true;
        }
        // Saved for each master rather than reset to false, since this proxy may itself be drawn
        // as part of another.
        const bool savedProxySubObject = rci.proxySubObject;
        rci.proxySubObject = true;
        glMultMatrixf(master->MatrixAsAddress()->at(0).data());
        try {
            // Only custom scene objects have a material to replace; other masters, and all of them
            // when there is no library, are drawn as they are.
            if (materialLibrary_ != nullptr)
                if (auto* custom = dynamic_cast<TGLCustomSceneObject*>(master))
                    custom->Material()->QuickAssignMaterial(materialLibrary_, item->MasterLibMaterial());
            // Whether the master's children are drawn follows from its own count, not from this
            // call's renderChildren, which concerns the proxy's children.
            master->DoRender(rci, renderSelf, master->GetCount() > 0);
        } catch (...) {
            // The caller goes on with the same context and matrix, so both are put back before the
            // exception leaves.
            rci.proxySubObject = savedProxySubObject;
            glLoadMatrixf(saved[0].data());
            throw;
        }
        rci.proxySubObject = savedProxySubObject;
        // The master's material does not stay applied beyond the master.
        if (rci.GLStates != nullptr)
            rci.GLStates->UnApplyDeferred();
    }
    if (multiplied)
        glLoadMatrixf(saved[0].data());
    if (renderChildren && GetCount() > 0)
        RenderChildren(0, GetCount() - 1, rci);
    ClearStructureChanged();
}

// ---- Unit start-up ----

void GLMaterialMultiProxyInitialization()
{
    RegisterClasses({TGLMaterialMultiProxyMaster::StaticClass(), TGLMaterialMultiProxyMasters::StaticClass(),
                     TGLMaterialMultiProxy::StaticClass()});
}

void GLMaterialMultiProxyFinalization()
{
    // In the reverse order of registration.
    UnRegisterClass(TGLMaterialMultiProxy::StaticClass());
    UnRegisterClass(TGLMaterialMultiProxyMasters::StaticClass());
    UnRegisterClass(TGLMaterialMultiProxyMaster::StaticClass());
}

} // namespace vx
