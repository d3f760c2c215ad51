// The editing gizmo: a small tree of handles (axis arrows, plane corners, rotation rings, scale cubes, axis
// letters, an information label and a bounding box) placed on a selected scene object. The host forwards the
// viewer's mouse events; the gizmo highlights the handle under the mouse and turns drags into snapped moves,
// rotations and scalings of the object, with axis constraints, events before each change and undo records.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/base/GLCoordinates.h"
#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/GLGeomObjects.h"
// The type information of TVector4f, which the events pass.
#include "engine/objects/GLGraph.h"
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStrings.h"
#include "rtl/TypInfo.h"

#include <memory>
#include <string>
#include <vector>

namespace vx {

enum TGLGizmoElement { geMove, geRotate, geScale, geAxisLabel, geObjectInfos, geBoundingBox };
// The names are given in the order of the enumerators, so an element added, removed or moved in
// one list needs the same change in the other.
VX_ENUM_TYPE(TGLGizmoElement, "geMove", "geRotate", "geScale", "geAxisLabel", "geObjectInfos", "geBoundingBox")
using TGLGizmoElements = TSet<TGLGizmoElement>;
// Registers the set as well as the enumeration, since GizmoElements is held and passed as a set
// and not as one value.
VX_SET_TYPE(TGLGizmoElements, TGLGizmoElement)

enum TGLGizmoVisibleInfoLabel { vliName, vliOperation, vliCoords };
VX_ENUM_TYPE(TGLGizmoVisibleInfoLabel, "vliName", "vliOperation", "vliCoords")
using TGLGizmoVisibleInfoLabels = TSet<TGLGizmoVisibleInfoLabel>;
VX_SET_TYPE(TGLGizmoVisibleInfoLabels, TGLGizmoVisibleInfoLabel)

enum TGLGizmoAxis { gaNone, gaX, gaY, gaZ, gaXY, gaXZ, gaYZ };
// gaNone is zero, the single axes are 1 to 3 and the planes 4 to 6. The handle lines follow the
// same order from index 0, so the line at index i belongs to the axis with value i + 1: index 3 is
// the XY corner and gaXY is 4. Reordering the axes would break that match.
VX_ENUM_TYPE(TGLGizmoAxis, "gaNone", "gaX", "gaY", "gaZ", "gaXY", "gaXZ", "gaYZ")

enum TGLGizmoOperation { gopMove, gopRotate, gopScale, gopNone, gpMoveGizmo, gpRotateGizmo };
// The zero value is gopMove, not gopNone, so a zeroed operation means a move. Code that wants no
// operation has to say gopNone.
VX_ENUM_TYPE(TGLGizmoOperation, "gopMove", "gopRotate", "gopScale", "gopNone", "gpMoveGizmo", "gpRotateGizmo")

enum TGLGizmoPickMode { pmGetPickedObjects, pmRayCast };
// Two ways to find the handle under the mouse. The ray cast relies on the pick classes below and
// leaves its hits in rayCastHits_; the picked objects way is the default.
VX_ENUM_TYPE(TGLGizmoPickMode, "pmGetPickedObjects", "pmRayCast")

VX_EVENT_TYPE(TGLGizmoAcceptEvent, void(TObject* Sender, TGLBaseSceneObject*& obj, bool& accept, TVector4f& dimensions))
VX_EVENT_TYPE(TGLGizmoUpdateEvent, void(TObject* Sender, TGLBaseSceneObject* obj, TGLGizmoAxis axis,
                                        TGLGizmoOperation Operation, TVector4f& vector))

class TGLGizmo;

// What undoing one change of an object restores: its matrix, a free form's automatic scaling and its material's
// library name.
class TGLGizmoUndoItem : public TCollectionItem {
    VX_CLASS(TGLGizmoUndoItem, TCollectionItem)
public:
    // An item is created inside a collection and starts without an object; AssignFromObject fills
    // it.
    explicit TGLGizmoUndoItem(TCollection* ACollection);
    ~TGLGizmoUndoItem() override;
    static void Publish(TPublisher& p);

    virtual void DoUndo();
    // Introduced here and not overridden, because a collection item is no component and gets no
    // such notice by itself. The news that a component is being freed has to be handed down to it,
    // which is why the collection has a method of the same shape.
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    // Has to run while the object still has its old state, because what it takes over is what
    // DoUndo goes back to.
    void AssignFromObject(const TGLCustomSceneObject* AObject);

    TGLCustomSceneObject* EffectedObject() const { return effectedObject_; }
    void SetEffectedObject(TGLCustomSceneObject* value);
    // The item keeps ownership: callers may read or edit the coordinates but must not free them.
    TGLCoordinates3* OldAutoScaling() const { return oldAutoScaling_.get(); }
    // Copies the values into the item's own object, so the caller keeps ownership of value and a
    // pointer obtained earlier from OldAutoScaling stays valid.
    void SetOldAutoScaling(TGLCoordinates3* value) { oldAutoScaling_->Assign(value); }
    const std::string& OldLibMaterialName() const { return oldLibMaterialName_; }
    void SetOldLibMaterialName(const std::string& value) { oldLibMaterialName_ = value; }
    const TMatrix& OldMatrix() const { return oldMatrix_; }
    void SetOldMatrix(const TMatrix& value) { oldMatrix_ = value; }

private:
    TGLGizmo* Gizmo() const;

    TMatrix oldMatrix_{};
    std::unique_ptr<TGLCoordinates3> oldAutoScaling_;
    // Not owned. The object can be freed while its undo record still exists, so the pointer
    // depends on Notification to learn of that.
    TGLCustomSceneObject* effectedObject_ = nullptr;
    std::string oldLibMaterialName_;
};

// The undo records in the order they were added, so the newest change is the last item. The
// collection owns its items.
class TGLGizmoUndoCollection : public TOwnedCollection {
    VX_CLASS(TGLGizmoUndoCollection, TOwnedCollection)
public:
    // The item class passed here is what the inherited Add creates. It makes the unchecked casts
    // in Add and Items valid, so it must stay TGLGizmoUndoItem or a class derived from it.
    explicit TGLGizmoUndoCollection(TPersistent* AOwner) : TOwnedCollection(AOwner, TGLGizmoUndoItem::StaticClass()) {}

    TGLGizmoUndoItem* Add() { return static_cast<TGLGizmoUndoItem*>(TCollection::Add()); }
    TGLGizmoUndoItem* Items(int Index) const { return static_cast<TGLGizmoUndoItem*>(TCollection::Items(Index)); }
    // Assigns into the item.
    void SetItems(int Index, TGLGizmoUndoItem* Value) { Items(Index)->Assign(Value); }
    // Takes the notice for the collection as a whole, as the items hold plain pointers to scene
    // objects and cannot hear of a freed object themselves.
    void Notification(TComponent* AComponent, TOperation Operation);
    // Frees every item of AObject, last first.
    void RemoveByObject(const TGLCustomSceneObject* AObject);
};

// One handle a ray cast hit, and where.
class TGLGizmoRayCastHitData : public TPersistent {
    VX_CLASS(TGLGizmoRayCastHitData, TPersistent)
public:
    // Refers to an object in the scene without owning it; null until a hit is recorded.
    TGLBaseSceneObject* Obj = nullptr;
    TVector Point{};
};

// Their class marks them as what a ray cast looks for.
class TGLGizmoPickCube : public TGLCube {
    VX_CLASS(TGLGizmoPickCube, TGLCube)
public:
    using TGLCube::TGLCube;
};

// The rotation rings are of this class, so the visible ring is its own target for the ray cast.
// The thin handle lines instead have separate cubes for that, in linePickCubes_.
class TGLGizmoPickTorus : public TGLTorus {
    VX_CLASS(TGLGizmoPickTorus, TGLTorus)
public:
    using TGLTorus::TGLTorus;
};

// Settings, the selected object and the state of a drag all live in this one component. The
// handles are ordinary scene objects reached through plain pointers, while colors, the exclusion
// list, undo records and ray cast hits are owned through unique_ptr. Viewer, root, font and
// selected object belong to others and may go before the gizmo does.
class TGLGizmo : public TComponent {
    VX_CLASS(TGLGizmo, TComponent)
public:
    explicit TGLGizmo(TComponent* AOwner);
    ~TGLGizmo() override;
    static void Publish(TPublisher& p);

    // Called by the streaming system once the stored properties have been read, so work done here
    // can rely on their values.
    void Loaded() override;
    // The place where the gizmo learns that a component it points to is being freed. A new pointer
    // field to a foreign component needs handling here too, or it would dangle.
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Forgets the selected object, hides the gizmo and fires OnSelectionLost.
    virtual void LooseSelection();
    // Shows or hides the gizmo's tree.
    void SetVisible(bool AValue);
    // Call it before changing the object: the record holds the values to go back to, so a later
    // call would store the changed state.
    void UndoAdd(const TGLCustomSceneObject* AObject);
    // Where the last ray cast hit Obj; (0, 0, 0, 0) when it did not.
    TVector GetPickedObjectPoint(const TGLBaseSceneObject* Obj) const;
    // Places the tree on the selected object; the box has newDimensions (half extents).
    void UpdateGizmo(const TVector& newDimensions);
    void UpdateGizmo();

    // The host's mouse events over the viewer, in window pixels (y down).
    void ViewerMouseDown(int X, int Y);
    void ViewerMouseMove(int X, int Y);
    void ViewerMouseUp(int X, int Y);

    TGLBaseSceneObject* RootGizmo() const { return rootGizmo_; }
    // The gizmo's tree hangs in the scene below an object it does not own. If that parent is freed
    // the tree goes with it, which is the case ForgetTree exists for.
    void SetRootGizmo(TGLBaseSceneObject* AValue);

    TGLStageViewer* Viewer() const { return viewer_; }
    void SetViewer(TGLStageViewer* value);
    TGLGizmoElements GizmoElements() const { return gizmoElements_; }
    void SetGizmoElements(TGLGizmoElements value);
    TGLColor* BoundingBoxColor() const { return boundingBoxColor_.get(); }
    void SetBoundingBoxColor(TGLColor* value);
    TGLColor* SelectedColor() const { return selectedColor_.get(); }
    void SetSelectedColor(TGLColor* value);
    TGLGizmoAxis SelAxis() const { return selAxis_; }
    // Only stores the axis: no handle is recolored and no object is changed here. The same holds
    // for the other setters written inline in this class.
    void SetSelAxis(TGLGizmoAxis value) { selAxis_ = value; }
    bool ForceAxis() const { return forceAxis_; }
    void SetForceAxis(bool value) { forceAxis_ = value; }
    TGLBaseSceneObject* SelectedObj() const { return selectedObj_; }
    void SetSelectedObj(TGLBaseSceneObject* value);
    TGLGizmoOperation Operation() const { return operation_; }
    void SetOperation(TGLGizmoOperation value) { operation_ = value; }
    bool ForceOperation() const { return forceOperation_; }
    void SetForceOperation(bool value) { forceOperation_ = value; }
    bool ForceUniformScale() const { return forceUniformScale_; }
    void SetForceUniformScale(bool value) { forceUniformScale_ = value; }
    bool ExcludeObjects() const { return excludeObjects_; }
    void SetExcludeObjects(bool value) { excludeObjects_ = value; }
    // Hands out the base class while the gizmo holds a TStringList. The list stays the gizmo's
    // own, so it can be edited through this pointer but not freed.
    TStrings* ExcludeObjectsList() const { return excludeObjectsList_.get(); }
    void SetExcludeObjectsList(TStrings* value);
    TGLGizmoVisibleInfoLabels VisibleInfoLabels() const { return visibleInfoLabels_; }
    void SetVisibleInfoLabels(TGLGizmoVisibleInfoLabels value);
    TGLColor* VisibleInfoLabelsColor() const { return visibleInfoLabelsColor_.get(); }
    void SetVisibleInfoLabelsColor(TGLColor* value);
    bool AutoZoom() const { return autoZoom_; }
    void SetAutoZoom(bool value) { autoZoom_ = value; }
    float AutoZoomFactor() const { return autoZoomFactor_; }
    // Stores the factor without touching the tree, so the call alone does not resize the handles.
    void SetAutoZoomFactor(float value) { autoZoomFactor_ = value; }
    float ZoomFactor() const { return zoomFactor_; }
    void SetZoomFactor(float value) { zoomFactor_ = value; }
    float MoveCoef() const { return moveCoef_; }
    void SetMoveCoef(float value) { moveCoef_ = value; }
    float RotationCoef() const { return rotationCoef_; }
    void SetRotationCoef(float value) { rotationCoef_ = value; }
    float ScaleCoef() const { return scaleCoef_; }
    void SetScaleCoef(float value) { scaleCoef_ = value; }
    bool NoZWrite() const { return noZWrite_; }
    void SetNoZWrite(bool value) { noZWrite_ = value; }
    float GizmoThickness() const { return gizmoThickness_; }
    void SetGizmoThickness(float value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value) { enabled_ = value; }
    TGLCustomBitmapFont* LabelFont() const { return labelFont_; }
    void SetLabelFont(TGLCustomBitmapFont* value);
    TGLGizmoPickMode PickMode() const { return pickMode_; }
    void SetPickMode(TGLGizmoPickMode value) { pickMode_ = value; }

    // The object, the accept flag and the dimensions are passed by reference. A handler can
    // therefore put another object in place of the picked one, refuse the selection or give the
    // box another size.
    TGLGizmoAcceptEvent OnBeforeSelect;
    TNotifyEvent OnSelectionLost;
    // Of its arguments only the vector is passed by reference, so a handler can alter the coming
    // change but not its object, axis or operation. During a move, for example, setting one
    // component to zero holds the object still in that direction.
    TGLGizmoUpdateEvent OnBeforeUpdate;

    // The tree, for hosts and tests that look at it.
    TGLDummyCube* GizmoRoot() const { return root_; }
    // Null after ForgetTree has run, as are the other tree accessors, so test the result before
    // use.
    TGLCube* BoundingBox() const { return boundingBox_; }
    TGLDummyCube* MoveGroup() const { return moveGroup_; }
    TGLDummyCube* RotateGroup() const { return rotateGroup_; }
    TGLDummyCube* ScaleGroup() const { return scaleGroup_; }
    TGLDummyCube* AxisLabelGroup() const { return axisLabelGroup_; }
    TGLDummyCube* InfoGroup() const { return infoGroup_; }
    // X, Y, Z arrows then the XY, XZ, YZ corners.
    TGLLines* HandleLine(int index) const { return lines_[index]; }
    // Rings, scale cubes and axis letters come in threes, so the index runs from 0 to 2, against 0
    // to 5 for the lines. It goes straight into the array, so the caller has to keep it in range.
    TGLGizmoPickTorus* Ring(int index) const { return rings_[index]; }
    TGLGizmoPickCube* ScaleCube(int index) const { return scaleCubes_[index]; }
    TGLFlatText* AxisLabel(int index) const { return axisLabels_[index]; }
    TGLFlatText* InfoLabel() const { return infoLabel_; }
    TGLGizmoUndoCollection* UndoHistory() const { return undoHistory_.get(); }

private:
    void BuildTree();
    // The tree was freed from outside (its parent went): every pointer into it is cleared.
    void ForgetTree();
    void DirectGlDisable(TObject* Sender, TRenderContextInfo& rci);
    void DirectGlEnable(TObject* Sender, TRenderContextInfo& rci);
    TGLPickList* InternalGetPickedObjects(int x1, int y1, int x2, int y2, int guessCount = 8);
    bool IsExcluded(TGLBaseSceneObject* obj) const;
    bool IsHandle(TGLBaseSceneObject* obj) const;
    // The index and the axis are passed separately and must name the same handle, for example 3
    // with gaXY. The color to go back to is an argument because the lines do not share one.
    bool CheckLine(TGLPickList* pick, int lineIndex, const TColorVector& normalColor, TGLGizmoAxis axis,
                   bool restoreNodeColoring);
    bool CheckRing(TGLPickList* pick, int ringIndex, TGLGizmoAxis axis);
    bool CheckScale(TGLPickList* pick, int cubeIndex, TGLGizmoAxis axis);
    // Turns window pixels into a world point, the form in which OpeMove and OpeScale take the
    // mouse and in which lastMouseWorldPos_ keeps the previous one.
    TVector MouseWorldPos(int X, int Y);
    void OpeMove(const TVector& mousePos);
    // Works from pixels, unlike the move and the scaling, which is why its anchor is kept in
    // pixels as well.
    void OpeRotate(int X, int Y);
    void OpeScale(const TVector& mousePos);
    void UpdateInfoLabel();
    void ApplyBoundingBoxColor();
    // Handlers may change the vector, so callers have to apply the value it holds after this call
    // and not a copy taken before.
    void FireBeforeUpdate(TVector& vector);

    TGLStageViewer* viewer_ = nullptr;
    // Not owned, like viewer_, selectedObj_ and labelFont_.
    TGLBaseSceneObject* rootGizmo_ = nullptr;
    TGLGizmoElements gizmoElements_{geMove, geRotate, geScale, geAxisLabel, geObjectInfos, geBoundingBox};
    std::unique_ptr<TGLColor> boundingBoxColor_;
    std::unique_ptr<TGLColor> selectedColor_;
    TGLGizmoAxis selAxis_ = gaNone;
    bool forceAxis_ = false;
    TGLBaseSceneObject* selectedObj_ = nullptr;
    TGLGizmoOperation operation_ = gopMove;
    bool forceOperation_ = false;
    bool forceUniformScale_ = false;
    bool excludeObjects_ = false;
    // Holds text and not pointers, so an entry cannot dangle when an object is freed.
    std::unique_ptr<TStringList> excludeObjectsList_;
    TGLGizmoVisibleInfoLabels visibleInfoLabels_{vliName, vliOperation, vliCoords};
    std::unique_ptr<TGLColor> visibleInfoLabelsColor_;
    bool autoZoom_ = true;
    // On a different scale from zoomFactor_, 5 against 0.35, so a value cannot be carried over
    // from one to the other.
    float autoZoomFactor_ = 5;
    float zoomFactor_ = 0.35f;
    float moveCoef_ = 0.1f;
    float rotationCoef_ = 1;
    float scaleCoef_ = 0.1f;
    bool noZWrite_ = true;
    float gizmoThickness_ = 1;
    bool enabled_ = true;
    TGLCustomBitmapFont* labelFont_ = nullptr;
    TGLGizmoPickMode pickMode_ = pmGetPickedObjects;

    // The tree.
    TGLDummyCube* root_ = nullptr;
    TGLDummyCube* holder_ = nullptr;
    TGLCube* boundingBox_ = nullptr;
    TGLDummyCube* moveGroup_ = nullptr;
    TGLDummyCube* rotateGroup_ = nullptr;
    TGLDummyCube* scaleGroup_ = nullptr;
    TGLDummyCube* axisLabelGroup_ = nullptr;
    TGLDummyCube* infoGroup_ = nullptr;
    TGLLines* lines_[6] = {};
    // Parallel to lines_, index by index. The lines are not of a pick class, so these cubes stand
    // in for them in a ray cast.
    TGLGizmoPickCube* linePickCubes_[6] = {};
    TGLGizmoPickTorus* rings_[3] = {};
    TGLGizmoPickCube* scaleCubes_[3] = {};
    TGLFlatText* axisLabels_[3] = {};
    TGLFlatText* infoLabel_ = nullptr;

    // Carries over from one mouse event to the next whether a drag is under way.
    bool moving_ = false;
    int lastMouseX_ = 0;
    int lastMouseY_ = 0;
    int rotationAnchorX_ = 0;
    int rotationAnchorY_ = 0;
    TVector lastMouseWorldPos_{};
    // Half extents of the box, kept between calls so that the tree can be placed again without a
    // new size.
    TVector objDimensions_{};
    std::unique_ptr<TGLGizmoUndoCollection> undoHistory_;
    // Owns the hit records but not the objects they point to. GetPickedObjectPoint answers for the
    // last cast, so its results change with the next one.
    std::vector<std::unique_ptr<TGLGizmoRayCastHitData>> rayCastHits_;
    std::vector<TGLBaseSceneObject*> pickObjects_;
};

} // namespace vx
