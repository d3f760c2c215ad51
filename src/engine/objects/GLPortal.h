// The portal mesh of indoor scenes: each mesh object is a sector (a room), its face groups are polygons, and some
// polygons are portals naming the sector behind them. A frame starts in the sector holding the camera and goes on
// through every portal that faces the eye and lies in the view, drawing each sector at most once; a camera in no
// sector sees every sector.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"

namespace vx {

class TPortalMeshObjectList : public TMeshObjectList {
    VX_CLASS(TPortalMeshObjectList, TMeshObjectList)
public:
    TPortalMeshObjectList() = default;
    explicit TPortalMeshObjectList(TGLBaseMesh* AOwner) : TMeshObjectList(AOwner) {}
    static TPortalMeshObjectList* CreateOwned(TGLBaseMesh* AOwner) { return new TPortalMeshObjectList(AOwner); }
    ~TPortalMeshObjectList() override;

    // Every sector not drawn yet; then the first item holding the camera, or every item in order without one.
    void BuildList(TRenderContextInfo& mrci) override;

    // The eye of the frame being drawn (the context's clipping origin) in the mesh's own coordinates.
    const TAffineVector& LocalClippingOrigin() const { return localClippingOrigin_; }

private:
    TAffineVector localClippingOrigin_{};
};

// A room: drawn once a frame at most, whatever the number of portals that lead to it.
class TSectorMeshObject : public TMorphableMeshObject {
    VX_CLASS(TSectorMeshObject, TMorphableMeshObject)
public:
    // In face-group mode.
    TSectorMeshObject();
    static TSectorMeshObject* CreateOwned(TMeshObjectList* AOwner);
    ~TSectorMeshObject() override;

    // Nothing once drawn this frame; else each face group, with its library material and all its passes.
    void BuildList(TRenderContextInfo& mrci) override;
    // The face groups prepared, then sorted by material.
    void Prepare() override;

    bool RenderDone() const { return renderDone_; }
    void SetRenderDone(bool value) { renderDone_ = value; }

private:
    bool renderDone_ = false;
};

// A polygon of a sector, drawn as a triangle fan.
class TFGPolygon : public TFGVertexNormalTexIndexList {
    VX_CLASS(TFGPolygon, TFGVertexNormalTexIndexList)
public:
    TFGPolygon();
    static TFGPolygon* CreateOwned(TFaceGroups* AOwner);
    ~TFGPolygon() override;

    void Prepare() override {}
};

// A portal: draws nothing itself but the sector behind it, when it faces the eye and its bounding sphere lies in the
// view. A negative DestinationSectorIndex leads nowhere.
class TFGPortalPolygon : public TFGPolygon {
    VX_CLASS(TFGPortalPolygon, TFGPolygon)
public:
    TFGPortalPolygon() = default;
    static TFGPortalPolygon* CreateOwned(TFaceGroups* AOwner);
    ~TFGPortalPolygon() override;

    // A destination past the list, or one that is not a sector, draws nothing.
    void BuildList(TRenderContextInfo& mrci) override;
    // The centre, normal and radius from the polygon's corners.
    void Prepare() override;

    int DestinationSectorIndex() const { return destinationSectorIndex_; }
    void SetDestinationSectorIndex(int value) { destinationSectorIndex_ = value; }
    const TAffineVector& PortalCenter() const { return center_; }
    const TAffineVector& PortalNormal() const { return normal_; }
    float PortalRadius() const { return radius_; }

private:
    int destinationSectorIndex_ = 0;
    TAffineVector center_{};
    TAffineVector normal_{};
    float radius_ = 0;
};

class TGLPortal : public TGLBaseMesh {
    VX_CLASS(TGLPortal, TGLBaseMesh)
public:
    // With a portal list of sectors, drawn directly, with the mesh's materials.
    explicit TGLPortal(TComponent* AOwner);
    ~TGLPortal() override;
    static void Publish(TPublisher& p);
};

} // namespace vx
