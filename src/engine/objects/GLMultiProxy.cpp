/*
 * Draws other scene objects in the place of one proxy, chosen by the distance between camera and
 * proxy. A change to an item travels to its list and from there to the proxy's NotifyChange,
 * unless an update block holds it back. Rendering walks the items whose range fits, while
 * dimensions, silhouettes and ray casts follow the first item alone. Items register the proxy for
 * the removal of their objects, so the list can clear a pointer before it dangles.
 */
#include "engine/objects/GLMultiProxy.h"

#include "engine/base/OpenGL1x.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "engine/scene/GLStageScopes.h"
#include "rtl/SysUtils.h"

namespace vx {

// ---- TGLMultiProxyMaster ----

TGLMultiProxyMaster::TGLMultiProxyMaster(TCollection* Collection) : TCollectionItem(Collection) {}

TGLMultiProxyMaster::~TGLMultiProxyMaster()
{
    // The collection reports the item's removal itself.
    if (masterObject_ != nullptr) {
        auto* masters = dynamic_cast<TGLMultiProxyMasters*>(Collection());
        TGLMultiProxy* proxy = OwnerObject();
        // With two items on the same object, destroying the first keeps the proxy registered and
        // destroying the second ends it.
        if (proxy != nullptr && (masters == nullptr || !masters->Refers(masterObject_, this)))
            masterObject_->RemoveFreeNotification(proxy);
        masterObject_ = nullptr;
    }
}

void TGLMultiProxyMaster::Publish(TPublisher& p)
{
    using M = TGLMultiProxyMaster;
    p.Property("MasterObject", &M::MasterObject, &M::SetMasterObject);
    // Loading goes through the setters, which also compute the squared distances that DoRender
    // compares.
    p.Property("DistanceMin", &M::DistanceMin, &M::SetDistanceMin);
    p.Property("DistanceMax", &M::DistanceMax, &M::SetDistanceMax);
    p.Property("Visible", &M::Visible, &M::SetVisible).Default(true);
}

void TGLMultiProxyMaster::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLMultiProxyMaster*>(Source)) {
        // The setter moves the free notification from the old object to the new one; the plain
        // fields below need no such care, but each distance must travel with its square.
        SetMasterObject(source->masterObject_);
        distanceMin_ = source->distanceMin_;
        distanceMin2_ = source->distanceMin2_;
        distanceMax_ = source->distanceMax_;
        distanceMax2_ = source->distanceMax2_;
        visible_ = source->visible_;
        NotifyChange();
        return;
    }
    inherited::Assign(Source);
}

std::string TGLMultiProxyMaster::GetDisplayName() const
{
    std::string result = masterObject_ != nullptr ? masterObject_->Name() : std::string("???");
    // The outward bracket marks the maximum as excluded, as in DoRender's test.
    result += Format(" [%.2f; %.2f[", {distanceMin_, distanceMax_});
    if (!visible_)
        result += " (hidden)";
    return result;
}

TGLMultiProxy* TGLMultiProxyMaster::OwnerObject() const
{
    return Collection() != nullptr ? dynamic_cast<TGLMultiProxy*>(Collection()->GetOwner()) : nullptr;
}

void TGLMultiProxyMaster::NotifyChange()
{
    if (auto* masters = dynamic_cast<TGLMultiProxyMasters*>(Collection()))
        masters->NotifyChange();
}

void TGLMultiProxyMaster::SetMasterObject(TGLBaseSceneObject* value)
{
    // The early return keeps an unchanged master from being deregistered and registered again.
    if (value == masterObject_)
        return;
    TGLMultiProxy* proxy = OwnerObject();
    auto* masters = dynamic_cast<TGLMultiProxyMasters*>(Collection());
    // Another item may show the same object: the proxy keeps hearing of it while one does.
    if (proxy != nullptr && masterObject_ != nullptr && (masters == nullptr || !masters->Refers(masterObject_, this)))
        masterObject_->RemoveFreeNotification(proxy);
    masterObject_ = value;
    if (proxy != nullptr && masterObject_ != nullptr)
        masterObject_->FreeNotification(proxy);
    NotifyChange();
}

void TGLMultiProxyMaster::SetDistanceMin(float value)
{
    if (value == distanceMin_)
        return;
    distanceMin_ = value;
    // The square is kept beside the distance so that DoRender can compare squared distances
    // without a root; whoever writes one must write the other.
    distanceMin2_ = value * value;
    NotifyChange();
}

void TGLMultiProxyMaster::SetDistanceMax(float value)
{
    if (value == distanceMax_)
        return;
    distanceMax_ = value;
    distanceMax2_ = value * value;
    NotifyChange();
}

void TGLMultiProxyMaster::SetVisible(bool value)
{
    if (value == visible_)
        return;
    visible_ = value;
    NotifyChange();
}

// ---- TGLMultiProxyMasters ----

TGLMultiProxyMasters::TGLMultiProxyMasters(TPersistent* AOwner)
    : TOwnedCollection(AOwner, TGLMultiProxyMaster::StaticClass())
{}

TGLMultiProxyMaster* TGLMultiProxyMasters::Add(TGLBaseSceneObject* master, float distanceMin, float distanceMax)
{
    // The update block swallows the notifications of the new item and its three setters; the one
    // sent comes from EndUpdate. The catch branch closes the block too, or the list would stay
    // silent for good.
    BeginUpdate();
    TGLMultiProxyMaster* result = nullptr;
    try {
        result = Add();
        result->SetMasterObject(master);
        result->SetDistanceMin(distanceMin);
        result->SetDistanceMax(distanceMax);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    return result;
}

// Writes the field directly, because SetMasterObject would deregister from an object that is
// already going and would notify. The item stays in the list with a null master, which DoRender
// skips.
void TGLMultiProxyMasters::Notification(TComponent* AComponent)
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->masterObject_ == AComponent)
            Items(i)->masterObject_ = nullptr;
}

bool TGLMultiProxyMasters::Refers(const TGLBaseSceneObject* anObject, const TGLMultiProxyMaster* except) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i) != except && Items(i)->masterObject_ == anObject)
            return true;
    return false;
}

void TGLMultiProxyMasters::NotifyChange()
{
    // Both conditions matter: the count covers open update blocks, the flag covers the moment when
    // the inherited EndUpdate has brought the count to 0 but is still reporting through Update.
    if (UpdateCount() != 0 || endingUpdate_)
        return;
    if (auto* owner = dynamic_cast<TGLUpdateAbleComponent*>(GetOwner()))
        owner->NotifyChange(this);
}

void TGLMultiProxyMasters::Update(TCollectionItem* Item)
{
    inherited::Update(Item);
    NotifyChange();
}

void TGLMultiProxyMasters::EndUpdate()
{
    // The collection's own end of update reports through Update; the list sends its one notification itself.
    endingUpdate_ = true;
    try {
        inherited::EndUpdate();
    } catch (...) {
        endingUpdate_ = false;
        throw;
    }
    endingUpdate_ = false;
    if (UpdateCount() == 0)
        NotifyChange();
}

// ---- TGLMultiProxy ----

TGLMultiProxy::TGLMultiProxy(TComponent* AOwner)
    : TGLStageObject(AOwner), masterObjects_(std::make_unique<TGLMultiProxyMasters>(this))
{
    SetObjectStyle(ObjectStyle() + TGLObjectStyles{osDirectDraw, osDoesTemperWithColorsOrFaceWinding});
}

TGLMultiProxy::~TGLMultiProxy()
{
    // The items go silently: the proxy is going too.
    masterObjects_->BeginUpdate();
    // Clearing while the proxy is still a complete TGLMultiProxy lets each item find it through
    // OwnerObject and withdraw its free notification.
    masterObjects_->Clear();
    masterObjects_.reset();
}

void TGLMultiProxy::Publish(TPublisher& p)
{
    using O = TGLMultiProxy;
    p.Property("MasterObjects", &O::MasterObjects, &O::SetMasterObjects);
}

void TGLMultiProxy::SetMasterObjects(TGLMultiProxyMasters* value)
{
    // Copies the items into the proxy's own list; the list passed in is not adopted.
    masterObjects_->Assign(value);
    StructureChanged();
}

void TGLMultiProxy::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLMultiProxy*>(Source))
        masterObjects_->Assign(source->masterObjects_.get());
    inherited::Assign(Source);
}

void TGLMultiProxy::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove)
        masterObjects_->Notification(AComponent);
    inherited::Notification(AComponent, Operation);
}

// Looks at neither range nor visibility. If the first item has lost its object the result is null,
// even when later items have one.
TGLBaseSceneObject* TGLMultiProxy::PrimaryMaster() const
{
    return masterObjects_->Count() > 0 ? masterObjects_->Items(0)->MasterObject() : nullptr;
}

TVector TGLMultiProxy::AxisAlignedDimensionsUnscaled()
{
    TGLBaseSceneObject* master = PrimaryMaster();
    // The flag is set when the query comes back through a chain of masters, for example two
    // multi-proxies that are each other's first master; the inherited answer then ends the loop.
    if (master == nullptr || visiting_.dimensions)
        return inherited::AxisAlignedDimensionsUnscaled();
    const detail::TFlagScope visit(visiting_.dimensions);
    return master->AxisAlignedDimensionsUnscaled();
}

TGLSilhouette* TGLMultiProxy::GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters)
{
    TGLBaseSceneObject* master = PrimaryMaster();
    if (master == nullptr || visiting_.silhouette)
        return nullptr;
    const detail::TFlagScope visit(visiting_.silhouette);
    return master->GenerateSilhouette(silhouetteParameters);
}

bool TGLMultiProxy::RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint,
                                     PVector intersectNormal)
{
    TGLBaseSceneObject* master = PrimaryMaster();
    if (master == nullptr || visiting_.rayCast)
        return false;
    const detail::TFlagScope visit(visiting_.rayCast);
    // The ray keeps its place relative to the object: local to the proxy, then read as local to
    // the master. With unrotated, unscaled objects, the proxy at (10, 0, 0) and the master at the
    // origin, a start of (10, 0, 5) becomes (0, 0, 5), and a hit at (0, 0, 1) goes back as (10, 0,
    // 1).
    const TVector start = master->LocalToAbsolute(AbsoluteToLocal(rayStart));
    // Scaling in either object can change the length of the direction, hence the normalization.
    const TVector vector = VectorNormalize(master->LocalToAbsolute(AbsoluteToLocal(rayVector)));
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

void TGLMultiProxy::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // A master that contains or shows this proxy would otherwise recurse without end.
    if (rendering_)
        return;
    const detail::TFlagScope visit(rendering_);
    const float d2 = VectorDistance2(rci.cameraPosition, AbsolutePosition());
    // Masters whose ranges overlap are each drawn after the previous one's matrix; the proxy's children are drawn
    // in the proxy's own frame.
    bool multiplied = false;
    TMatrix saved{};
    for (int i = 0; i < masterObjects_->Count(); ++i) {
        TGLMultiProxyMaster* item = masterObjects_->Items(i);
        TGLBaseSceneObject* master = item->MasterObject();
        // The range includes its minimum and excludes its maximum, so [0; 10[ and [10; 50[ hand
        // over at exactly 10 (squared 100) without drawing both. An item left at the default 0 and
        // 0 is not drawn at any distance.
        if (!item->Visible() || master == nullptr || d2 < item->DistanceMin2() || d2 >= item->DistanceMax2())
            continue;
        if (!multiplied) {
            // The matrix is read back once, before the first multiplication, and only if some
            // master is drawn. Keeping it in a local takes no level of the OpenGL matrix stack.
            glGetFloatv(GL_MODELVIEW_MATRIX, saved[0].data());
            multiplied = true;
        }
        const bool savedProxySubObject = rci.proxySubObject;
        rci.proxySubObject = true;
        glMultMatrixf(master->MatrixAsAddress()->at(0).data());
        try {
            // The master's children depend on the master's own count, not on renderChildren, which
            // concerns the children of the proxy.
            master->DoRender(rci, renderSelf, master->GetCount() > 0);
        } catch (...) {
            // Both the flag and the matrix belong to the caller, so they are put back before the
            // exception travels on.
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

void GLMultiProxyInitialization()
{
    // Registration lets the streaming system create the class by name; the finalization below
    // withdraws it.
    RegisterClasses({TGLMultiProxy::StaticClass()});
}

void GLMultiProxyFinalization()
{
    UnRegisterClass(TGLMultiProxy::StaticClass());
}

} // namespace vx
