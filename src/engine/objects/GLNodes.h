// Node lists: the points from which lines, polygons and solids of revolution are built. A list belongs to a scene
// object (or another persistent), is stored with it as a collection of X, Y, Z items, tells its owner when a node
// changes, and offers the geometric operations, the conversion to a cubic spline and the drawing of the outline as
// one filled polygon through the GLU tessellator.
#pragma once

#include "engine/base/GLCoordinates.h"
#include "engine/base/Spline.h"
#include "engine/base/VectorTypes.h"
#include "rtl/ClassesPersistent.h"

namespace vx {

class TGLNodes;

class TGLNode : public TCollectionItem {
    VX_CLASS(TGLNode, TCollectionItem)
public:
    explicit TGLNode(TCollection* ACollection);
    ~TGLNode() override;
    static void Publish(TPublisher& p);

    // From another node: all four coordinates, without notification.
    void Assign(TPersistent* Source) override;
    // "x; y; z" with four decimals.
    std::string GetDisplayName() const override;

    // X, Y, Z, W one after the other, for OpenGL.
    float* AsAddress() { return coords_.data(); }
    const TVector& AsVector() const { return coords_; }
    void SetAsVector(const TVector& value);
    TAffineVector AsAffineVector() const { return {coords_[0], coords_[1], coords_[2]}; }
    void SetAsAffineVector(const TAffineVector& value);

    float X() const { return coords_[0]; }
    float Y() const { return coords_[1]; }
    float Z() const { return coords_[2]; }
    float W() const { return coords_[3]; }
    // Each writer tells the list, changed or not.
    void SetX(float value) { SetCoordinate(0, value); }
    void SetY(float value) { SetCoordinate(1, value); }
    void SetZ(float value) { SetCoordinate(2, value); }
    void SetW(float value) { SetCoordinate(3, value); }
    void SetCoordinate(int index, float value);

private:
    bool StoreX() const { return coords_[0] != 0; }
    bool StoreY() const { return coords_[1] != 0; }
    bool StoreZ() const { return coords_[2] != 0; }
    TGLNodes* Nodes() const;

    TVector coords_{};
};

class TGLNodes : public TOwnedCollection {
    VX_CLASS(TGLNodes, TOwnedCollection)
public:
    // Items of AItemClass, TGLNode when nil.
    explicit TGLNodes(TPersistent* AOwner, TClass AItemClass = nullptr);
    ~TGLNodes() override;

    // A list of the class of source, with the default item class, holding copies of its nodes; nil for nil.
    static TGLNodes* CreateCopy(const TGLNodes* source, TPersistent* AOwner);

    TGLNode* Items(int index) const { return static_cast<TGLNode*>(TCollection::Items(index)); }
    void SetItems(int index, TGLNode* value) { Items(index)->Assign(value); }
    TGLNode* Add() { return static_cast<TGLNode*>(TCollection::Add()); }
    TGLNode* FindItemID(int ID) const { return static_cast<TGLNode*>(TCollection::FindItemID(ID)); }
    TGLNode* First() const { return Count() > 0 ? Items(0) : nullptr; }
    TGLNode* Last() const { return Count() > 0 ? Items(Count() - 1) : nullptr; }

    void AddNode(const TGLCustomCoordinates* coords);
    void AddNode(float X, float Y, float Z);
    void AddNode(const TAffineVector& value);
    void AddNode(const TVector& value);

    // The owner's NotifyChange, when not updating and the owner is an update-able component.
    virtual void NotifyChange();
    // One notification when the count returns to 0.
    void EndUpdate() override;

    TAffineVector Barycenter() const;
    // The normal of the plane of the first three nodes; null with fewer.
    TAffineVector Normal() const;
    // The unit tangent at node i from its neighbours; null when too short.
    TAffineVector Vector(int i) const;
    // min stays at +infinity and max at -infinity without nodes.
    void GetExtents(TAffineVector& min, TAffineVector& max) const;
    void Translate(const TAffineVector& tv);
    void Scale(const TAffineVector& fv);
    void Scale(float f);
    // Degrees.
    void RotateAroundX(float angle);
    void RotateAroundY(float angle);
    void RotateAroundZ(float angle);
    // nbSegments + 1 nodes on the arc of the ellipse, degrees, with one notification; nothing below one segment.
    void AddXYArc(float xRadius, float yRadius, float startAngle, float stopAngle, int nbSegments,
                  const TAffineVector& center);
    // Through X, Y and Z of the nodes; the caller owns it.
    TCubicSpline* CreateNewCubicSpline() const;
    // The closed outline as one filled polygon; nothing below three nodes. A tessellator error is raised after
    // the polygon has ended, as an assertion error "code: text".
    void RenderTesselatedPolygon(bool ATextured, const TAffineVector* ANormal = nullptr, int ASplineDivisions = 1,
                                 bool AInvertNormals = false);

protected:
    void Update(TCollectionItem* Item) override;
    // A new empty list of this class; subclasses answer their own.
    virtual TGLNodes* NewOfSameClass(TPersistent* AOwner) const;

private:
    bool endingUpdate_ = false;
};

} // namespace vx
