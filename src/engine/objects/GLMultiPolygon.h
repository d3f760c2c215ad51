// Flat polygons with holes: contours (node lists) combined by the GLU tessellator into an outline of boundary
// polygons, which the multi-polygon fills front and back and the extrusion solid pushes into a solid.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/PersistentClasses.h"
#include "engine/base/VectorLists.h"
#include "engine/objects/GLGeomObjects.h"
#include "engine/objects/GLObjects.h"
#include "rtl/ClassesLists.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vx {

// The nodes of a contour: each change reaches the contours' OnNotifyChange through the contour.
class TGLContourNodes : public TGLNodes {
    VX_CLASS(TGLContourNodes, TGLNodes)
public:
    explicit TGLContourNodes(TPersistent* AOwner) : TGLNodes(AOwner) {}
    void NotifyChange() override;

protected:
    TGLNodes* NewOfSameClass(TPersistent* AOwner) const override { return new TGLContourNodes(AOwner); }
};

// One closed outline of a multi-polygon, straight or through the cubic spline of its nodes.
class TGLContour : public TCollectionItem {
    VX_CLASS(TGLContour, TCollectionItem)
public:
    using TNodesFactory = TGLContourNodes* (*)(TPersistent* AOwner);

    explicit TGLContour(TCollection* ACollection);
    ~TGLContour() override;
    static void Publish(TPublisher& p);

    // Nodes, Division, SplineMode and Description.
    void Assign(TPersistent* Source) override;
    // The description, or "GLContour: <count> nodes" without one.
    std::string GetDisplayName() const override;

    TGLContourNodes* Nodes() const { return nodes_.get(); }
    void SetNodes(TGLContourNodes* value);
    // Values below 1 become 1.
    int32_t Division() const { return division_; }
    void SetDivision(int32_t value);
    TLineSplineMode SplineMode() const { return splineMode_; }
    void SetSplineMode(TLineSplineMode value);
    // Changes nothing that is drawn.
    const std::string& Description() const { return description_; }
    void SetDescription(const std::string& value) { description_ = value; }

protected:
    // For contours of another node class: they own such a list from their first moment.
    TGLContour(TCollection* ACollection, TNodesFactory createNodes);

private:
    std::unique_ptr<TGLContourNodes> nodes_;
    int32_t division_ = 10;
    TLineSplineMode splineMode_ = lsmLines;
    std::string description_;

    friend class TGLContourNodes;
};

class TGLContours : public TNotifyCollection {
    VX_CLASS(TGLContours, TNotifyCollection)
public:
    explicit TGLContours(TComponent* AOwner);

    TGLContour* Add() { return static_cast<TGLContour*>(TCollection::Add()); }
    TGLContour* FindItemID(int ID) const { return static_cast<TGLContour*>(TCollection::FindItemID(ID)); }
    TGLContour* Items(int index) const { return static_cast<TGLContour*>(TCollection::Items(index)); }
    void SetItems(int index, TGLContour* value) { Items(index)->Assign(value); }
    // The box of every contour's nodes; ±1e30 (min above max) without nodes.
    void GetExtents(TAffineVector& min, TAffineVector& max) const;
};

// The outline: one vector list per boundary polygon. Frees its lists.
class TPolygonList : public TPersistentObjectList {
    VX_CLASS(TPolygonList, TPersistentObjectList)
public:
    TPolygonList() = default;
    ~TPolygonList() override;

    // A new empty list, appended and made the current one.
    void Add();
    TAffineVectorList* AktList() const { return aktList_; }
    TAffineVectorList* List(int i) const { return static_cast<TAffineVectorList*>(Items(i)); }
    // Frees the lists and empties.
    void Clean() override;

private:
    TAffineVectorList* aktList_ = nullptr;
};

// Entries of one size handed out from blocks that never move; freed all together.
class TVectorPool : public TList {
    VX_CLASS(TVectorPool, TList)
public:
    // Both must be above 0.
    TVectorPool(int APacketSize, int AEntrySize);
    ~TVectorPool() override;

    // The next unused entry; a new block when the current one is full.
    void* GetNewVector();

private:
    void AddBlock();

    size_t entrySize_ = 0;
    size_t entriesPerBlock_ = 0;
    size_t blockSize_ = 0;
    unsigned char* currentBlock_ = nullptr;
    size_t usedEntries_ = 0;
};

// The contours and their outline, built on first use and dropped when a contour or one of its nodes changes.
class TMultiPolygonBase : public TGLStageObject {
    VX_CLASS(TMultiPolygonBase, TGLStageObject)
public:
    explicit TMultiPolygonBase(TComponent* AOwner);
    ~TMultiPolygonBase() override;
    static void Publish(TPublisher& p);

    // The contours, then the node's state.
    void Assign(TPersistent* Source) override;
    // The largest |min| or |max| of the contours in each axis.
    TVector AxisAlignedDimensionsUnscaled() override;
    // Also drops the cached extent.
    void StructureChanged() override;
    // A node appended to Path(i).
    void AddNode(int i, const TGLCoordinates* coords);
    void AddNode(int i, float X, float Y, float Z);
    void AddNode(int i, const TAffineVector& value);
    void AddNode(int i, const TVector& value);

    TGLContours* Contours() const { return contours_.get(); }
    void SetContours(TGLContours* value);
    // Contours are added until contour i exists; i < 0 is an assertion error.
    TGLContourNodes* Path(int i);
    void SetPath(int i, TGLContourNodes* value);
    // The outline, computed now when there is none.
    TPolygonList* Outline();
    // The plane's normal the tessellator works in; setting it rebuilds nothing.
    const TAffineVector& ContoursNormal() const { return contoursNormal_; }
    void SetContoursNormal(const TAffineVector& value) { contoursNormal_ = value; }

protected:
    // Drops the outline (and rebuilds the object) when there is one; the cached extent in any case.
    virtual void ContoursChanged(TObject* Sender);
    // The boundary of the contours under the positive winding rule: contour 0 as given, the others reversed.
    // Nothing when contour 0 has fewer than three nodes. A tessellator error is raised after the polygon has ended,
    // as an assertion error "code : text".
    void RetrieveOutline(TPolygonList* list);
    // The outline filled in the plane; with a normal it is passed on, textured takes X and Y as the texture
    // coordinates, invert runs every polygon backwards.
    void RenderTesselatedOutline(bool textured, const TAffineVector* normal, bool invert);

private:
    std::unique_ptr<TGLContours> contours_;
    std::unique_ptr<TPolygonList> outline_;
    TAffineVector contoursNormal_{0, 0, 1};
    // x below 0: not computed.
    TAffineVector halfExtent_{-1, 0, 0};
};

// The outline filled, the top facing ContoursNormal and the bottom the other way.
class TGLMultiPolygon : public TMultiPolygonBase {
    VX_CLASS(TGLMultiPolygon, TMultiPolygonBase)
public:
    explicit TGLMultiPolygon(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // Parts, then the base.
    void Assign(TPersistent* Source) override;
    void BuildList(TRenderContextInfo& rci) override;

    TPolygonParts Parts() const { return parts_; }
    void SetParts(TPolygonParts value);

private:
    TPolygonParts parts_{ppTop, ppBottom};
};

} // namespace vx
