// Portal visibility: sectors drawn from the one holding the camera through the portals that face the eye.
#include "engine/objects/GLPortal.h"

#include "engine/objects/EngineObjectsUnitSections.h"
#include "engine/scene/GLMaterial.h"

#include <algorithm>
#include <vector>

namespace vx {

namespace {

// Drawing starts in the mesh list, which clears the sectors' drawn marks, takes the eye into mesh
// coordinates and builds the object that contains it. A sector draws its face groups in order, and
// a portal among them recurses into its destination if it faces the clipping origin and its
// bounding sphere meets the frustum. Prepare must run before that, since both tests read the
// normal, centre and radius it stores.
std::vector<TClass> StreamedClasses()
{
    return {TGLPortal::StaticClass(), TSectorMeshObject::StaticClass(), TFGPolygon::StaticClass(),
            TFGPortalPolygon::StaticClass()};
}

TAffineVector Affine(const TVector& v)
{
    return {v[0], v[1], v[2]};
}

} // namespace

void GLPortalInitialization()
{
    for (TClass cls : StreamedClasses())
        RegisterClass(cls);
}

void GLPortalFinalization()
{
    for (TClass cls : StreamedClasses())
        UnRegisterClass(cls);
}

// ---- TPortalMeshObjectList ----

TPortalMeshObjectList::~TPortalMeshObjectList() = default;

void TPortalMeshObjectList::BuildList(TRenderContextInfo& mrci)
{
    // All marks are cleared before any sector is drawn, because a mark left from the previous pass
    // would make its sector return at once.
    for (int i = 0; i < Count(); ++i)
        if (auto* sector = dynamic_cast<TSectorMeshObject*>(Items(i)))
            sector->SetRenderDone(false);
    // Sectors and portals are in the mesh's coordinates: the eye is taken there too, so that a moved or scaled
    // mesh shows what its own rooms hold.
    TAffineVector eye = Affine(mrci.cameraPosition);
    localClippingOrigin_ = Affine(mrci.rcci.origin);
    if (TGLBaseMesh* mesh = Owner()) {
        eye = mesh->AbsoluteToLocal(eye);
        localClippingOrigin_ = mesh->AbsoluteToLocal(localClippingOrigin_);
    }
    // The first object in list order that contains the eye wins; the others then appear only if a
    // chain of portals reaches them.
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->PointInObject(eye)) {
            Items(i)->BuildList(mrci);
            return;
        }
    // With the eye outside every object all are built, and the marks keep a sector already reached
    // through a portal from being drawn twice.
    for (int i = 0; i < Count(); ++i)
        Items(i)->BuildList(mrci);
}

// ---- TSectorMeshObject ----

TSectorMeshObject::TSectorMeshObject()
{
    SetMode(momFaceGroups);
}

TSectorMeshObject* TSectorMeshObject::CreateOwned(TMeshObjectList* AOwner)
{
    auto* sector = new TSectorMeshObject();
    sector->AttachToList(AOwner);
    return sector;
}

TSectorMeshObject::~TSectorMeshObject() = default;

void TSectorMeshObject::BuildList(TRenderContextInfo& mrci)
{
    if (renderDone_)
        return;
    // Marked before its groups are drawn: with portals leading 0 to 1 and back to 0, the second
    // call for sector 0 returns here instead of recursing without end.
    renderDone_ = true;
    TFaceGroups* groups = FaceGroups();
    try {
        for (int i = 0; i < groups->Count(); ++i) {
            TFaceGroup* group = groups->Items(i);
            // The mesh's render filled each group's material from the library it hands over.
            TGLLibMaterial* material =
                mrci.materialLibrary != nullptr && !group->MaterialName().empty() ? group->MaterialCache() : nullptr;
            if (material == nullptr) {
                group->BuildList(mrci);
                continue;
            }
            material->Apply(mrci);
            try {
                do
                    group->BuildList(mrci);
                while (material->UnApply(mrci));
            } catch (...) {
                // Runs out the remaining passes without drawing, so that the material ends its own
                // state changes before the error travels on.
                while (material->UnApply(mrci)) {
                }
                throw;
            }
        }
    } catch (...) {
        UnbindArrays(mrci);
        throw;
    }
    UnbindArrays(mrci);
}

void TSectorMeshObject::Prepare()
{
    inherited::Prepare();
    FaceGroups()->SortByMaterial();
}

// ---- TFGPolygon ----

TFGPolygon::TFGPolygon()
{
    SetMode(fgmmTriangleFan);
}

TFGPolygon* TFGPolygon::CreateOwned(TFaceGroups* AOwner)
{
    auto* polygon = new TFGPolygon();
    polygon->Attach(AOwner);
    return polygon;
}

TFGPolygon::~TFGPolygon() = default;

// ---- TFGPortalPolygon ----

TFGPortalPolygon* TFGPortalPolygon::CreateOwned(TFaceGroups* AOwner)
{
    auto* portal = new TFGPortalPolygon();
    portal->Attach(AOwner);
    return portal;
}

TFGPortalPolygon::~TFGPortalPolygon() = default;

void TFGPortalPolygon::Prepare()
{
    TAffineVector min, max;
    GetExtents(min, max);
    normal_ = GetNormal();
    // The sphere encloses the extents: corners (0, 0, 0) and (4, 2, 0) give centre (2, 1, 0) and
    // radius about 2.24.
    center_ = {(min[0] + max[0]) * 0.5f, (min[1] + max[1]) * 0.5f, (min[2] + max[2]) * 0.5f};
    radius_ = VectorDistance(min, max) * 0.5f;
}

void TFGPortalPolygon::BuildList(TRenderContextInfo& mrci)
{
    if (destinationSectorIndex_ < 0)
        return;
    TMeshObject* sector = OwnerMesh();
    TMeshObjectList* list = sector != nullptr ? sector->Owner() : nullptr;
    if (list == nullptr || destinationSectorIndex_ >= list->Count())
        return;
    // Only a sector ends the cycles of portals that lead back to it.
    auto* destination = dynamic_cast<TSectorMeshObject*>(list->Items(destinationSectorIndex_));
    if (destination == nullptr)
        return;
    auto* portalList = dynamic_cast<TPortalMeshObjectList*>(list);
    const TAffineVector origin = portalList != nullptr ? portalList->LocalClippingOrigin() : Affine(mrci.rcci.origin);
    const TAffineVector v{center_[0] - origin[0], center_[1] - origin[1], center_[2] - origin[2]};
    // A positive product means the portal is seen from behind: normal (0, 0, 1) and centre (0, 0,
    // 5) give 5 from the origin and are skipped, but -3 from (0, 0, 8) and go on. Edge-on, at 0,
    // also goes on.
    if (VectorDotProduct(normal_, v) > 0)
        return;
    // The frustum is in absolute coordinates.
    TAffineVector center = center_;
    float radius = radius_;
    if (TGLBaseMesh* mesh = list->Owner()) {
        center = mesh->LocalToAbsolute(center_);
        float scale = 0;
        for (int axis = 0; axis < 3; ++axis) {
            // With w at 0 the translation drops out and the length is that axis's scale. The
            // largest is kept so that the sphere still covers the portal: scales 1, 3 and 2 turn
            // radius 2 into 6.
            TVector unit{0, 0, 0, 0};
            unit[axis] = 1;
            scale = std::max(scale, VectorLength(Affine(mesh->LocalToAbsolute(unit))));
        }
        radius *= scale;
    }
    if (IsVolumeClipped(center, radius, mrci.rcci))
        return;
    // The destination binds arrays of its own: this sector binds its own again for its next group.
    sector->UnbindArrays(mrci);
    destination->BuildList(mrci);
}

// ---- TGLPortal ----

TGLPortal::TGLPortal(TComponent* AOwner) : TGLBaseMesh(AOwner, new TPortalMeshObjectList(this))
{
    // Which sectors are drawn depends on the eye, so a compiled list would keep showing the view
    // it was recorded from.
    TGLObjectStyles styles = ObjectStyle();
    styles.Include(osDirectDraw);
    SetObjectStyle(styles);
    SetUseMeshMaterials(true);
}

TGLPortal::~TGLPortal() = default;

void TGLPortal::Publish(TPublisher& p)
{
    using O = TGLPortal;
    p.Property("MaterialLibrary", &O::MaterialLibrary, &O::SetMaterialLibrary);
}

} // namespace vx
