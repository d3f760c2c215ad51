// The scene graph: the scene object (a node of two trees, its owner's components and its parent's children), its
// placement relative to the parent, the behaviours and effects attached to it, and the scene that holds the two
// trees of objects and cameras, reports their changes, progresses them and saves and loads them as one component
// stream.
//
// Sources: GLStageTree.cpp (the node, its children, naming, updating and streaming), GLStageTransformation.cpp
// (matrices and movements), GLStageBehaviours.cpp (behaviours, effects, progression), GLStageRender.cpp (drawing,
// culling, sorting, selection names, pick lists), GLStageExtents.cpp (dimensions, boxes, ray casts, silhouettes),
// GLStageCamera.cpp (the camera), GLStageLights.cpp (light sources and the scene's light slots), GLStageFog.cpp (the
// fog environment), GLStageBuffer.cpp (the scene buffer's settings and context), GLStageFrame.cpp (frames, copies
// into bitmaps and textures, the scene's buffers and its part of a frame), GLStage.cpp (the scene).
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/GLColor.h"
#include "engine/base/GLContext.h"
#include "engine/base/GLCoordinates.h"
#include "engine/base/GLRenderContextInfo.h"
#include "engine/base/GLSilhouette.h"
#include "engine/base/GeometryBB.h"
#include "engine/base/PersistentClasses.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XCollection.h"
#include "engine/scene/GLMaterial.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vx {

class TGLStage;
class TGLBaseSceneObject;
class TGLBehaviours;
class TGLObjectEffects;
class TGLListHandle;
class TGLStageBuffer;
class TGLCamera;
class TGLLightSource;
class TGLStateCache;
class TGLTexture;
class TBitmap;
class TGLBitmap32;
class TGLPickList;
struct TGLRect;

enum TGLObjectStyle { osDirectDraw, osDoesTemperWithColorsOrFaceWinding, osIgnoreDepthBuffer, osNoVisibilityCulling };
using TGLObjectStyles = TSet<TGLObjectStyle>;
VX_ENUM_TYPE(TGLObjectStyle, "osDirectDraw", "osDoesTemperWithColorsOrFaceWinding", "osIgnoreDepthBuffer",
             "osNoVisibilityCulling")
VX_SET_TYPE(TGLObjectStyles, TGLObjectStyle)

// Which cached values of a node are out of date.
enum TObjectChange { ocTransformation, ocAbsoluteMatrix, ocInvAbsoluteMatrix, ocStructure };
using TObjectChanges = TSet<TObjectChange>;
VX_ENUM_TYPE(TObjectChange, "ocTransformation", "ocAbsoluteMatrix", "ocInvAbsoluteMatrix", "ocStructure")
VX_SET_TYPE(TObjectChanges, TObjectChange)

// Which bounding boxes of a node are out of date.
enum TObjectBBChange { oBBcChild, oBBcStructure };
using TObjectBBChanges = TSet<TObjectBBChange>;
VX_ENUM_TYPE(TObjectBBChange, "oBBcChild", "oBBcStructure")
VX_SET_TYPE(TObjectBBChanges, TObjectBBChange)

// Which way the faces of a closed object look.
enum TNormalDirection { ndInside, ndOutside };
VX_ENUM_TYPE(TNormalDirection, "ndInside", "ndOutside")

// The box of an object without extent: eight corners (0, 0, 0, 1).
inline constexpr THmgBoundingBox cNullHmgBoundingBox{
    {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}};

// A class of scene objects (any TGLBaseSceneObject descendant), as AddNewChild takes it.
using TGLStageObjectClass = TClass;

// ---- Behaviours and effects ----

// The base of the items that act on a scene object at each progression step.
class TGLBaseBehaviour : public TXCollectionItem {
    VX_XCOLLECTION_ITEM(TGLBaseBehaviour, TXCollectionItem)
public:
    TGLBaseBehaviour() = default;
    ~TGLBaseBehaviour() override = default;

    // Renames the item, then calls the behaviour name-change hook with it.
    void SetName(const std::string& value) override;
    // The stored form of the base part: Integer 0 alone; the item's Name is not stored.
    void WriteToFiler(TWriter& writer) override;
    // Raises the assertion error for a version other than 0.
    void ReadFromFiler(TReader& reader) override;
    virtual void DoProgress(const TProgressTimes& progressTime);
    // The scene object that carries the item's collection, or nil.
    TGLBaseSceneObject* GetOwnerObject() const;
};

class TGLBehaviour : public TGLBaseBehaviour {
    VX_XCOLLECTION_ITEM(TGLBehaviour, TGLBaseBehaviour)
};

// An item that also renders something; its class says when.
class TGLObjectEffect : public TGLBaseBehaviour {
    VX_XCOLLECTION_ITEM(TGLObjectEffect, TGLBaseBehaviour)
public:
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    virtual void Render(TGLStageBuffer* sceneBuffer, TRenderContextInfo& rci);
};

// Rendered before the object.
class TGLObjectPreEffect : public TGLObjectEffect {
    VX_XCOLLECTION_ITEM(TGLObjectPreEffect, TGLObjectEffect)
};

// Rendered after the object.
class TGLObjectPostEffect : public TGLObjectEffect {
    VX_XCOLLECTION_ITEM(TGLObjectPostEffect, TGLObjectEffect)
};

// Rendered after the whole scene.
class TGLObjectAfterEffect : public TGLObjectEffect {
    VX_XCOLLECTION_ITEM(TGLObjectAfterEffect, TGLObjectEffect)
};

// The behaviours of one scene object.
class TGLBehaviours : public TXCollection {
    VX_CLASS(TGLBehaviours, TXCollection)
public:
    // aOwner must be a scene object (the assertion error otherwise).
    explicit TGLBehaviours(TPersistent* aOwner);

    std::string GetNamePath() const override;
    TXCollectionItemClass ItemsClass() const override { return XCollectionItemClassOf<TGLBehaviour>(); }
    // No effect classes.
    bool CanAdd(TXCollectionItemClass aClass) const override;
    void DoProgress(const TProgressTimes& progressTimes);

    TGLBehaviour* Behaviour(int index) const { return static_cast<TGLBehaviour*>(Items(index)); }
};

// The effects of one scene object.
class TGLObjectEffects : public TXCollection {
    VX_CLASS(TGLObjectEffects, TXCollection)
public:
    // aOwner must be a scene object (the assertion error otherwise).
    explicit TGLObjectEffects(TPersistent* aOwner);

    std::string GetNamePath() const override;
    TXCollectionItemClass ItemsClass() const override { return XCollectionItemClassOf<TGLObjectEffect>(); }
    // Effect classes only.
    bool CanAdd(TXCollectionItemClass aClass) const override;
    void DoProgress(const TProgressTimes& progressTimes);
    // The pre-effects, in collection order.
    void RenderPreEffects(TGLStageBuffer* sceneBuffer, TRenderContextInfo& rci);
    // The post-effects in collection order; after-effects are queued on sceneBuffer (when given) instead.
    void RenderPostEffects(TGLStageBuffer* sceneBuffer, TRenderContextInfo& rci);

    TGLObjectEffect* ObjectEffect(int index) const { return static_cast<TGLObjectEffect*>(Items(index)); }
};

// The one process-wide hook told of every behaviour or effect rename; deregistering empties it whatever is passed.
void RegisterGLBehaviourNameChangeEvent(const TNotifyEvent& notifyEvent);
void DeRegisterGLBehaviourNameChangeEvent(const TNotifyEvent& notifyEvent);
// What the hook holds (empty when nothing is registered).
TNotifyEvent GLBehaviourNameChangeEvent();

// ---- The scene object ----

// A node of the scene graph. As a component it belongs to its owner, which frees it and through which it is
// streamed; as a node it has a parent and ordered children, which are rendered, progressed and transformed with it.
// Every change it makes visible goes straight to its scene.
class TGLBaseSceneObject : public TGLCoordinatesUpdateAbleComponent {
    VX_CLASS(TGLBaseSceneObject, TGLCoordinatesUpdateAbleComponent)
public:
    explicit TGLBaseSceneObject(TComponent* AOwner);
    // Created with aParentOwner as owner and appended to its children.
    static TGLBaseSceneObject* CreateAsChild(TClass aClass, TGLBaseSceneObject* aParentOwner);
    template <class T> static T* CreateAsChild(TGLBaseSceneObject* aParentOwner)
    {
        return static_cast<T*>(CreateAsChild(T::StaticClass(), aParentOwner));
    }
    ~TGLBaseSceneObject() override;
    static void Publish(TPublisher& p);

    // ---- Children ----
    int GetCount() const { return children_ != nullptr ? children_->Count() : 0; }
    int Count() const { return GetCount(); }
    // nil without a children list; no range check.
    TGLBaseSceneObject* GetChild(int index) const
    {
        return children_ != nullptr ? static_cast<TGLBaseSceneObject*>(children_->Items(index)) : nullptr;
    }
    TGLBaseSceneObject* Children(int index) const { return GetChild(index); }
    int IndexOfChild(TGLBaseSceneObject* aChild) const;
    int GetIndex() const;
    int Index() const { return GetIndex(); }
    // Clamped into the parent's children, moved under the scene's update counter.
    void SetIndex(int aValue);

    virtual void AddChild(TGLBaseSceneObject* AChild);
    TGLBaseSceneObject* AddNewChild(TGLStageObjectClass AChild);
    template <class T> T* AddNewChild() { return static_cast<T*>(AddNewChild(T::StaticClass())); }
    TGLBaseSceneObject* AddNewChildFirst(TGLStageObjectClass AChild);
    virtual void Insert(int AIndex, TGLBaseSceneObject* AChild);
    // Detaches aChild, never frees it; with keepChildren its own children move here, last first.
    virtual void Remove(TGLBaseSceneObject* aChild, bool keepChildren);
    virtual void DeleteChildren();
    virtual void MoveTo(TGLBaseSceneObject* newParent);
    void MoveUp();
    void MoveDown();
    void MoveFirst();
    void MoveLast();
    void ExchangeChildren(int anIndex1, int anIndex2);
    void ExchangeChildrenSafe(int anIndex1, int anIndex2);
    void MoveChildUp(int anIndex);
    void MoveChildDown(int anIndex);
    void MoveChildFirst(int anIndex);
    void MoveChildLast(int anIndex);
    // Names ignore case; unless ownChildrenOnly, a match among the descendants wins over a direct child.
    TGLBaseSceneObject* FindChild(const std::string& aName, bool ownChildrenOnly);
    bool HasSubChildren() const;

    TGLBaseSceneObject* Parent() const { return parent_; }
    void SetParent(TGLBaseSceneObject* value) { MoveTo(value); }
    TGLStage* Scene() const { return scene_; }
    virtual void SetScene(TGLStage* value);

    // ---- Display lists ----
    void DestroyHandles();
    virtual void DestroyHandle();
    bool ListHandleAllocated() const;

    // ---- Updating and notification ----
    virtual void BeginUpdate();
    virtual void EndUpdate();
    bool IsUpdating() const;
    // To the scene only, unless updating.
    void NotifyChange(TObject* Sender) override;
    virtual void StructureChanged();
    void ClearStructureChanged();
    void TransformationChanged();

    // ---- Copying, streaming, naming ----
    void Assign(TPersistent* Source) override;
    virtual bool CanSaved() const { return true; }
    void SetName(const std::string& NewName) override;
    void GetChildren(const TGetChildProc& proc, TComponent* root) override;
    void SetParentComponent(TComponent* Value) override;
    TComponent* GetParentComponent() const override { return parent_; }
    bool HasParent() const override { return parent_ != nullptr; }

    // ---- Behaviours and effects ----
    TGLBehaviours* Behaviours();
    void SetBehaviours(TGLBehaviours* value);
    TGLObjectEffects* Effects();
    void SetEffects(TGLObjectEffects* value);
    bool HasBehaviours() const { return behaviours_ != nullptr; }
    bool HasEffects() const { return effects_ != nullptr; }
    TGLBehaviour* GetOrCreateBehaviour(TXCollectionItemClass aBehaviour);
    TGLBehaviour* AddNewBehaviour(TXCollectionItemClass aBehaviour);
    TGLObjectEffect* GetOrCreateEffect(TXCollectionItemClass anEffect);
    TGLObjectEffect* AddNewEffect(TXCollectionItemClass anEffect);
    // Times, children last to first, behaviours, effects, OnProgress.
    void DoProgress(const TProgressTimes& progressTime) override;

    // ---- Matrices (GLStageTransformation.cpp) ----
    void UpdateLocalMatrix();
    void ForceLocalMatrix(const TMatrix& aMatrix);
    const TMatrix& GetMatrix();
    TMatrix Matrix() { return GetMatrix(); }
    void SetMatrix(const TMatrix& aValue);
    PMatrix MatrixAsAddress();
    PMatrix LocalMatrix() const { return localMatrix_.get(); }
    PMatrix AbsoluteMatrixAsAddress();
    TMatrix AbsoluteMatrix() { return *AbsoluteMatrixAsAddress(); }
    TMatrix GetAbsoluteMatrix() { return *AbsoluteMatrixAsAddress(); }
    void SetAbsoluteMatrix(const TMatrix& Value);
    // The stored absolute matrix without recomputation; nil before the first.
    PMatrix DirectAbsoluteMatrix() const;
    PMatrix InvAbsoluteMatrixAsAddress();
    TMatrix InvAbsoluteMatrix() { return *InvAbsoluteMatrixAsAddress(); }

    // ---- Absolute values ----
    TVector GetAbsolutePosition();
    TVector AbsolutePosition() { return GetAbsolutePosition(); }
    void SetAbsolutePosition(const TVector& v);
    PVector AbsolutePositionAsAddress();
    TAffineVector GetAbsoluteAffinePosition();
    TAffineVector AbsoluteAffinePosition() { return GetAbsoluteAffinePosition(); }
    void SetAbsoluteAffinePosition(const TAffineVector& v);
    TVector GetAbsoluteDirection();
    TVector AbsoluteDirection() { return GetAbsoluteDirection(); }
    void SetAbsoluteDirection(const TVector& v);
    TAffineVector GetAbsoluteAffineDirection();
    TAffineVector AbsoluteAffineDirection() { return GetAbsoluteAffineDirection(); }
    void SetAbsoluteAffineDirection(const TAffineVector& v);
    TVector GetAbsoluteUp();
    TVector AbsoluteUp() { return GetAbsoluteUp(); }
    void SetAbsoluteUp(const TVector& v);
    TAffineVector GetAbsoluteAffineUp();
    TAffineVector AbsoluteAffineUp() { return GetAbsoluteAffineUp(); }
    void SetAbsoluteAffineUp(const TAffineVector& v);
    TVector GetAbsoluteScale();
    TVector AbsoluteScale() { return GetAbsoluteScale(); }
    void SetAbsoluteScale(const TVector& v);
    TAffineVector GetAbsoluteAffineScale();
    TAffineVector AbsoluteAffineScale() { return GetAbsoluteAffineScale(); }
    void SetAbsoluteAffineScale(const TAffineVector& v);
    TVector AbsoluteRight();
    TVector AbsoluteLeft();
    TVector AbsoluteXVector();
    TVector AbsoluteYVector();
    TVector AbsoluteZVector();
    TVector AbsoluteToLocal(const TVector& v);
    TAffineVector AbsoluteToLocal(const TAffineVector& v);
    TVector LocalToAbsolute(const TVector& v);
    TAffineVector LocalToAbsolute(const TAffineVector& v);
    TVector Right() const;
    TVector LeftVector() const;
    TAffineVector AffineRight() const;
    TAffineVector AffineLeftVector() const;
    virtual TVector BarycenterAbsolutePosition();
    float SqrDistanceTo(TGLBaseSceneObject* anObject);
    float SqrDistanceTo(const TAffineVector& pt);
    float SqrDistanceTo(const TVector& pt);
    float DistanceTo(TGLBaseSceneObject* anObject);
    float DistanceTo(const TAffineVector& pt);
    float DistanceTo(const TVector& pt);
    float BarycenterSqrDistanceTo(const TVector& pt);

    // ---- Movement and orientation ----
    void Translate(float tx, float ty, float tz);
    void Lift(float ADistance);
    void Move(float ADistance);
    void Slide(float ADistance);
    void Pitch(float angle);
    void Turn(float angle);
    void Roll(float angle);
    float GetPitchAngle() const;
    float PitchAngle() const { return GetPitchAngle(); }
    void SetPitchAngle(float aValue);
    float GetTurnAngle() const;
    float TurnAngle() const { return GetTurnAngle(); }
    void SetTurnAngle(float aValue);
    float GetRollAngle() const;
    float RollAngle() const { return GetRollAngle(); }
    void SetRollAngle(float aValue);
    void ResetRotations();
    void ResetAndPitchTurnRoll(float degX, float degY, float degZ);
    // Degrees about the absolute X, Y, Z axes, in that order.
    void RotateAbsolute(float rx, float ry, float rz);
    // Degrees about an absolute axis.
    void RotateAbsolute(const TAffineVector& axis, float angle);
    void PointTo(const TVector& AAbsolutePosition, const TVector& AUpVector);
    void PointTo(TGLBaseSceneObject* ATargetObject, const TVector& AUpVector);
    virtual void PointToEx(const TVector& AAbsolutePosition, const TVector& AUpVector);
    virtual void PointToObj(TGLBaseSceneObject* ATargetObject, const TVector& AUpVector);
    void PointToObjEx(TGLBaseSceneObject* ATargetObject, float UPX, float UPY, float UPZ);
    // Orbits around anObject at the same distance; degrees.
    void MoveObjectAround(TGLBaseSceneObject* anObject, float pitchDelta, float turnDelta);
    void CoordinateChanged(TGLCustomCoordinates* Sender) override;

    // ---- Properties ----
    TGLCoordinates* Position() const { return position_.get(); }
    void SetPosition(TGLCoordinates* value);
    TGLCoordinates* Direction() const { return direction_.get(); }
    void SetDirection(TGLCoordinates* value);
    TGLCoordinates* Up() const { return up_.get(); }
    void SetUp(TGLCoordinates* value);
    TGLCoordinates* Scale() const { return scale_.get(); }
    void SetScale(TGLCoordinates* value);
    TGLCoordinates* Rotation() const { return rotation_.get(); }
    void SetRotation(TGLCoordinates* value);
    TGLObjectStyles ObjectStyle() const { return objectStyle_; }
    void SetObjectStyle(TGLObjectStyles value) { objectStyle_ = value; }
    TObjectChanges Changes() const { return changes_; }
    TObjectBBChanges BBChanges() const { return bbChanges_; }
    // A change reaches the ancestors as oBBcChild, each climbing only while it changes something.
    void SetBBChanges(TObjectBBChanges value);
    bool Visible() const { return visible_; }
    virtual void SetVisible(bool aValue);
    bool ShowAxes() const { return showAxes_; }
    void SetShowAxes(bool aValue);
    TGLObjectsSorting ObjectsSorting() const { return objectsSorting_; }
    void SetObjectsSorting(TGLObjectsSorting aValue);
    TGLVisibilityCulling VisibilityCulling() const { return visibilityCulling_; }
    void SetVisibilityCulling(TGLVisibilityCulling aValue);
    float TagFloat() const { return tagFloat_; }
    void SetTagFloat(float value) { tagFloat_ = value; }
    TObject* TagObject() const { return tagObject_; }
    void SetTagObject(TObject* value) { tagObject_ = value; }
    double PDeltaTime() const { return pDeltaTime_; }
    double PNewTime() const { return pNewTime_; }
    virtual void FireAddedToParent();

    TGLProgressEvent OnProgress;
    TNotifyEvent OnAddedToParent;

    // ---- Rendering (GLStageRender.cpp) ----
    // Culling, matrix, selection name, axes, effects, then DoRender.
    void Render(TRenderContextInfo& ARci);
    virtual void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren);
    // Children in the order of the sorting mode in force; rci's culling and sorting modes are restored after.
    virtual void RenderChildren(int firstChildIndex, int lastChildIndex, TRenderContextInfo& rci);
    // Emits the object's geometry; nothing in the base.
    virtual void BuildList(TRenderContextInfo& rci);
    // The object's display list, compiled when missing or stale.
    virtual GLuint GetHandle(TRenderContextInfo& rci);
    virtual bool Blended() { return false; }
    // The name the object loads onto the OpenGL name stack while picking; never 0.
    std::uint32_t SelectionName() const { return selectionName_; }

    // ---- Extents (GLStageExtents.cpp) ----
    // Half-extents of the object's own geometry.
    virtual TVector AxisAlignedDimensionsUnscaled();
    TVector AxisAlignedDimensions();
    float BoundingSphereRadius();
    float BoundingSphereRadiusUnscaled();
    TAABB AxisAlignedBoundingBox(bool AIncludeChilden = true);
    TAABB AxisAlignedBoundingBoxUnscaled(bool AIncludeChilden = true);
    TAABB AxisAlignedBoundingBoxAbsolute(bool AIncludeChilden = true, bool AUseBaryCenter = false);
    THmgBoundingBox BoundingBox(bool AIncludeChilden = true, bool AUseBaryCenter = false);
    THmgBoundingBox BoundingBoxUnscaled(bool AIncludeChilden = true, bool AUseBaryCenter = false);
    THmgBoundingBox BoundingBoxAbsolute(bool AIncludeChilden = true, bool AUseBaryCenter = false);
    virtual THmgBoundingBox BoundingBoxPersonalUnscaled();
    // The cached boxes, refreshed along BBChanges only.
    THmgBoundingBox BoundingBoxPersonalUnscaledEx();
    THmgBoundingBox BoundingBoxOfChildrenEx();
    THmgBoundingBox BoundingBoxIncludingChildrenEx();
    TAABB AxisAlignedBoundingBoxEx();
    TAABB AxisAlignedBoundingBoxAbsoluteEx();
    virtual bool PointInObject(const TVector& point);
    // The bounding sphere in the base.
    virtual bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                                  PVector intersectNormal = nullptr);
    // A circle facing the point of view, owned by the caller.
    virtual TGLSilhouette* GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters);

protected:
    void DefineProperties(TFiler* filer) override;
    void Loaded() override;
    // True when the material that the state cache of rci keeps applied (TGLStateCache::Deferred) is the one the
    // object applies before it draws anything, so that it takes the material over as it is. False in the base.
    virtual bool ContinuesDeferredMaterial(const TRenderContextInfo& rci);
    // For the descendants that progress in their own way: the times PDeltaTime and PNewTime answer.
    void RecordProgressTimes(const TProgressTimes& progressTime)
    {
        pDeltaTime_ = progressTime.deltaTime;
        pNewTime_ = progressTime.newTime;
    }

private:
    friend class TGLStage;
    friend class TGLStageRootObject;

    // Render; amongSiblings tells that the caller is a loop over siblings, where a material the object leaves
    // applied may stay for the next sibling.
    void RenderObject(TRenderContextInfo& ARci, bool amongSiblings);
    TPersistentObjectList& ChildList();
    // Tells the scene that its trees changed (TGLStage::TreeStamp).
    void TreeChanged();
    void InvalidateAbsoluteMatrices();
    void EnsureAbsoluteBlock();
    // Rotates Up and Direction by M, stored without notification and normalised.
    void RotateOrientation(const TMatrix& m);
    void SetOrientationAngle(int axisIndex, float aValue);
    void WriteBehaviours(TStream& stream);
    void ReadBehaviours(TStream& stream);
    void WriteEffects(TStream& stream);
    void ReadEffects(TStream& stream);
    static std::uint32_t AcquireSelectionName(TGLBaseSceneObject* anObject);
    static void ReleaseSelectionName(std::uint32_t name);

    // The absolute matrix [0] and its inverse [1], allocated on first use.
    std::unique_ptr<std::array<TMatrix, 2>> absoluteMatrices_;
    std::unique_ptr<TMatrix> localMatrix_;
    TGLObjectStyles objectStyle_;
    std::unique_ptr<TGLListHandle> listHandle_;
    std::unique_ptr<TGLCoordinates> position_;
    std::unique_ptr<TGLCoordinates> direction_;
    std::unique_ptr<TGLCoordinates> up_;
    std::unique_ptr<TGLCoordinates> scale_;
    TObjectChanges changes_{ocTransformation, ocAbsoluteMatrix, ocInvAbsoluteMatrix, ocStructure};
    TGLBaseSceneObject* parent_ = nullptr;
    TGLStage* scene_ = nullptr;
    TObjectBBChanges bbChanges_{oBBcChild, oBBcStructure};
    std::unique_ptr<TPersistentObjectList> children_;
    bool visible_ = true;
    int32_t updateCount_ = 0;
    bool showAxes_ = false;
    std::unique_ptr<TGLCoordinates> rotation_;
    // Set while this node rewrites its own Direction, Up or Rotation.
    bool isCalculating_ = false;
    // A scene root: its own matrix never applies to its children.
    bool isRoot_ = false;
    TGLObjectsSorting objectsSorting_ = osInherited;
    TGLVisibilityCulling visibilityCulling_ = vcInherited;
    std::unique_ptr<TGLBehaviours> behaviours_;
    std::unique_ptr<TGLObjectEffects> effects_;
    TObject* tagObject_ = nullptr;
    float tagFloat_ = 0;
    double pDeltaTime_ = 0;
    double pNewTime_ = 0;
    // Rendering and extents.
    std::uint32_t selectionName_ = 0;
    THmgBoundingBox boundingBoxPersonalUnscaled_ = cNullHmgBoundingBox;
    THmgBoundingBox boundingBoxOfChildren_ = cNullHmgBoundingBox;
    THmgBoundingBox boundingBoxIncludingChildren_ = cNullHmgBoundingBox;
};

// While True, rendering saves the model-view matrix by reading it back instead of pushing it, so that deep trees
// cannot overflow the OpenGL matrix stack. Main thread only.
extern bool OptSaveGLStack;

// The six half-axes from the origin, dimmed on the negative side, with the stipple pattern.
void AxesBuildList(TRenderContextInfo& rci, std::uint16_t pattern, float AxisLen);

// The scene object that carries a selection name; nil for 0, an unknown name or one whose object was freed.
TGLBaseSceneObject* SceneObjectOfSelectionName(std::uint32_t name);

// ---- Pick lists ----

enum TPickSortType { psDefault, psName, psMinDepth, psMaxDepth };
VX_ENUM_TYPE(TPickSortType, "psDefault", "psName", "psMinDepth", "psMaxDepth")
using TPickSubObjects = std::vector<std::int32_t>;

// One hit of a pick: the object, its sub-object names and the depth range, each in [0, 1].
class TPickRecord : public TObject {
    VX_CLASS(TPickRecord, TObject)
public:
    TGLBaseSceneObject* AObject = nullptr;
    TPickSubObjects SubObjects;
    float ZMin = 0;
    float ZMax = 0;
};

// The hits of a pick, owning their records, kept in the order of the list's own sort type.
class TGLPickList : public TPersistentObjectList {
    VX_CLASS(TGLPickList, TPersistentObjectList)
public:
    explicit TGLPickList(TPickSortType aSortType);
    ~TGLPickList() override;

    void AddHit(TGLBaseSceneObject* obj, const TPickSubObjects& subObj, float zMin, float zMax);
    void Clear() override;
    // The first index of AObject; -1 for nil or absent.
    int FindObject(TObject* AObject) const;

    TGLBaseSceneObject* Hit(int index) const { return Record(index)->AObject; }
    const TPickSubObjects& SubObjects(int index) const { return Record(index)->SubObjects; }
    float NearDistance(int index) const { return Record(index)->ZMin; }
    float FarDistance(int index) const { return Record(index)->ZMax; }
    TPickSortType SortType() const { return sortType_; }

private:
    TPickRecord* Record(int index) const;

    TPickSortType sortType_;
};

// The one process-wide hook told of every scene object rename; deregistering empties it whatever is passed.
void RegisterGLBaseSceneObjectNameChangeEvent(const TNotifyEvent& notifyEvent);
void DeRegisterGLBaseSceneObjectNameChangeEvent(const TNotifyEvent& notifyEvent);
// What the hook holds (empty when nothing is registered).
TNotifyEvent GLBaseSceneObjectNameChangeEvent();

// The object root and the camera root of a scene. Their own matrices are never applied to their children.
class TGLStageRootObject : public TGLBaseSceneObject {
    VX_CLASS(TGLStageRootObject, TGLBaseSceneObject)
public:
    // AOwner must be a TGLStage (the assertion error otherwise).
    explicit TGLStageRootObject(TComponent* AOwner);
};

// ---- The scene ----

// An object that wants one call inside a live rendering context.
class IGLInitializable {
public:
    virtual ~IGLInitializable() = default;
    virtual void InitializeInContext(TObject* Sender, TRenderContextInfo& rci) = 0;
};

// The interface references of the objects waiting for their first rendering context; not owning.
class TGLInitializableObjectList : public TObject {
    VX_CLASS(TGLInitializableObjectList, TObject)
public:
    TGLInitializableObjectList() = default;
    int Add(IGLInitializable* item);
    void Delete(int index);
    int Count() const { return static_cast<int>(items_.size()); }
    // Index errors raise EListError "List index out of bounds (%d)", as a list's do.
    IGLInitializable* Items(int index) const;
    void SetItems(int index, IGLInitializable* value);
    // Drops every entry that is the scene object anObject, so that a node freed before its first frame is never
    // called.
    void RemoveObject(const TGLBaseSceneObject* anObject);

private:
    void CheckIndex(int index) const;

    struct TEntry {
        IGLInitializable* item;
        // The scene object the interface belongs to, or nil.
        const TGLBaseSceneObject* object;
    };
    std::vector<TEntry> items_;
    // How many entries each scene object has, so that freeing nodes costs no pass over the list.
    std::unordered_map<const TGLBaseSceneObject*, int> objectEntries_;
};

// The diagnostic information window of a buffer, registered by the program that has one.
using TInvokeInfoForm = void (*)(TGLStageBuffer* aSceneBuffer, bool Modal);
void RegisterInfoForm(TInvokeInfoForm infoForm);
// The registered window; "InfoForm not available." as a message when none is registered.
void InvokeInfoForm(TGLStageBuffer* aSceneBuffer, bool Modal);

// One 3D world: the trees of objects and cameras, the light slots and the scene-wide sorting and culling.
class TGLStage : public TGLUpdateAbleComponent {
    VX_CLASS(TGLStage, TGLUpdateAbleComponent)
public:
    explicit TGLStage(TComponent* AOwner);
    ~TGLStage() override;
    static void Publish(TPublisher& p);

    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const;
    // Silent while updating, loading or destroying; forwards to the buffers that show the scene.
    void NotifyChange(TObject* Sender) override;

    void Progress(double deltaTime, double newTime);
    // Objects first, then cameras.
    TGLBaseSceneObject* FindSceneObject(const std::string& AName);
    // Changes whenever a node of the trees is added, removed, moved among its siblings or renamed, and is never the
    // same for two scenes: a look-up by name made at one stamp gives the same answer while the stamp stays.
    uint64_t TreeStamp() const { return treeStamp_; }
    void TreeChanged();

    void SaveToStream(TStream& aStream);
    // A failed load leaves the scene as it was.
    void LoadFromStream(TStream& aStream);
    // Runs read, which reads this scene from a component stream, with the open trees set aside: a read that raises
    // leaves the scene as it was (its trees, their places among their owner's components and light slots, and the
    // scene's own properties), one that returns frees the trees set aside.
    void ReadKeepingOnFailure(const std::function<void()>& read);
    void SaveToFile(const std::string& fileName);
    // Skips a leading resource header.
    void LoadFromFile(const std::string& fileName);
    void SaveToTextFile(const std::string& fileName);
    void LoadFromTextFile(const std::string& fileName);

    void GetChildren(const TGetChildProc& proc, TComponent* root) override;
    void SetChildOrder(TComponent* Child, int Order) override;
    void ReadState(TReader* Reader) override;

    TGLStageRootObject* Objects() const { return objects_; }
    TGLStageRootObject* Cameras() const { return cameras_; }
    TPersistentObjectList* Lights() const { return lights_.get(); }
    TGLInitializableObjectList* InitializableObjects() const { return initializableObjects_.get(); }
    TGLObjectsSorting ObjectsSorting() const { return objectsSorting_; }
    // osInherited stands for osRenderBlendedLast.
    void SetObjectsSorting(TGLObjectsSorting value);
    TGLVisibilityCulling VisibilityCulling() const { return visibilityCulling_; }
    // vcInherited stands for vcNone.
    void SetVisibilityCulling(TGLVisibilityCulling value);
    double PDeltaTime() const { return pDeltaTime_; }
    double PNewTime() const { return pNewTime_; }

    // The nearest object of the object tree that the ray hits, or nil; the camera tree is not searched.
    virtual TGLBaseSceneObject* RayCastIntersect(const TVector& rayStart, const TVector& rayVector,
                                                 PVector intersectPoint = nullptr, PVector intersectNormal = nullptr);

    // ---- Light slots and the frame's camera and buffer (GLStageLights.cpp) ----
    // The first free slot, GL_LIGHT0 + slot as the light's number; with none free the light stays dark.
    void AssignLightSlot(TGLLightSource* aLight);
    void ReleaseLightSlot(TGLLightSource* aLight);
    // anObj and its whole subtree, in child order.
    void AssignLightSlots(TGLBaseSceneObject* anObj);
    void ReleaseLightSlots(TGLBaseSceneObject* anObj);
    // The lights of the object tree stop shining; the camera tree is not visited.
    void ShutdownAllLights();
    // The slots as OpenGL light state; the model-view matrix holds the camera's view transform.
    void SetupLights(int maxLights);
    TGLCamera* CurrentGLCamera() const { return currentGLCamera_; }
    void SetCurrentGLCamera(TGLCamera* value) { currentGLCamera_ = value; }
    TGLStageBuffer* CurrentBuffer() const { return currentBuffer_; }
    void SetCurrentBuffer(TGLStageBuffer* value) { currentBuffer_ = value; }

    // ---- Buffers and frames ----
    // Appends aBuffer once; the first buffer's context is the base context, with which later ones share lists.
    void AddBuffer(TGLStageBuffer* aBuffer);
    void RemoveBuffer(TGLStageBuffer* aBuffer);
    // Draws baseObject, or the object tree, into aBuffer, whose context is current with its matrices set.
    void RenderScene(TGLStageBuffer* aBuffer, int viewPortSizeX, int viewPortSizeY, TDrawState drawState,
                     TGLBaseSceneObject* baseObject);

    TGLProgressEvent OnProgress;

private:
    friend class TGLBaseSceneObject;
    // Nodes taken out of the tree keep this scene, so that putting them back costs no handles; they are kept here
    // until they return to a tree, leave the scene or die, and a dying scene lets go of them.
    void NoteDetached(TGLBaseSceneObject* node) { detached_.insert(node); }
    void ForgetDetached(TGLBaseSceneObject* node) { detached_.erase(node); }
    std::unordered_set<TGLBaseSceneObject*> detached_;

    std::vector<TGLStageBuffer*> buffers_;
    TGLContext* baseContext_ = nullptr;
    TGLCamera* currentGLCamera_ = nullptr;
    TGLStageBuffer* currentBuffer_ = nullptr;

    int32_t updateCount_ = 0;
    TGLStageRootObject* objects_ = nullptr;
    TGLStageRootObject* cameras_ = nullptr;
    std::unique_ptr<TPersistentObjectList> lights_;
    TGLObjectsSorting objectsSorting_ = osRenderBlendedLast;
    TGLVisibilityCulling visibilityCulling_ = vcNone;
    std::unique_ptr<TGLInitializableObjectList> initializableObjects_;
    double pDeltaTime_ = 0;
    double pNewTime_ = 0;
    uint64_t treeStamp_;
};

// ---- Camera and light source ----

enum TGLCameraStyle { csPerspective, csOrthogonal, csOrtho2D, csCustom, csInfinitePerspective };
VX_ENUM_TYPE(TGLCameraStyle, "csPerspective", "csOrthogonal", "csOrtho2D", "csCustom", "csInfinitePerspective")

VX_RECORD_TYPE(TRectangle)

// Sets up the projection of a csCustom camera; may change the view-port radius.
VX_EVENT_TYPE(TOnCustomPerspective,
              void(const TRectangle& viewport, int width, int height, int DPI, float& viewPortRadius))

// The eye through which a scene buffer looks at its scene: the lens (focal length, depth of view, scene scale,
// near-plane bias, projection style), an optional target to look at, and the navigation operations of the viewers.
// (GLStageCamera.cpp)
class TGLCamera : public TGLBaseSceneObject {
    VX_CLASS(TGLCamera, TGLBaseSceneObject)
public:
    explicit TGLCamera(TComponent* AOwner);
    ~TGLCamera() override;
    static void Publish(TPublisher& p);

    // The projection; the projection matrix is selected and holds the identity or a pick matrix.
    void ApplyPerspective(const TRectangle& AViewport, int AWidth, int AHeight, int ADPI);
    // The viewing transform; the model-view matrix is selected and holds the identity.
    void Apply();
    // A camera draws nothing: only its children render.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    // Never hit.
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;

    TVector AbsoluteVectorToTarget();
    TVector AbsoluteRightVectorToTarget();
    TVector AbsoluteUpVectorToTarget();
    TVector AbsoluteEyeSpaceVector(float forwardDistance, float rightDistance, float upDistance);
    void MoveInEyeSpace(float forwardDistance, float rightDistance, float upDistance);
    void MoveTargetInEyeSpace(float forwardDistance, float rightDistance, float upDistance);
    // Degrees about the view's right, up and direction axes.
    void RotateObject(TGLBaseSceneObject* obj, float pitchDelta, float turnDelta, float rollDelta = 0);
    void RotateTarget(float pitchDelta, float turnDelta, float rollDelta = 0);
    void MoveAroundTarget(float pitchDelta, float turnDelta);
    void AdjustDistanceToTarget(float distanceRatio);
    // 1 without a target.
    float DistanceToTarget();
    // The world movement of a mouse movement in the plane of normal planeNormal.
    TVector ScreenDeltaToVector(int deltaX, int deltaY, float ratio, const TVector& planeNormal);
    TVector ScreenDeltaToVectorXY(int deltaX, int deltaY, float ratio);
    TVector ScreenDeltaToVectorXZ(int deltaX, int deltaY, float ratio);
    TVector ScreenDeltaToVectorYZ(int deltaX, int deltaY, float ratio);
    bool PointInFront(const TVector& point);
    // Degrees.
    float GetFieldOfView(float AViewportDimension);
    void SetFieldOfView(float AFieldOfView, float AViewportDimension);
    // Brings the camera upright a step at a time; nothing when tilted by 1 degree or less.
    void AutoLeveling(float Factor);
    // Both need the scene's current buffer and do nothing without one.
    void Reset();
    void ZoomAll();

    float FocalLength() const { return focalLength_; }
    void SetFocalLength(float AValue);
    float DepthOfView() const { return depthOfView_; }
    void SetDepthOfView(float AValue);
    float NearPlane() const { return nearPlane_; }
    float NearPlaneBias() const { return nearPlaneBias_; }
    void SetNearPlaneBias(float value);
    float ViewPortRadius() const { return viewPortRadius_; }
    TGLBaseSceneObject* TargetObject() const { return targetObject_; }
    void SetTargetObject(TGLBaseSceneObject* val);
    // The unit viewing direction of the last Apply.
    const TVector& LastDirection() const { return lastDirection_; }
    TGLCameraStyle CameraStyle() const { return cameraStyle_; }
    void SetCameraStyle(TGLCameraStyle val);
    float SceneScale() const { return sceneScale_; }
    void SetSceneScale(float value);

    TNotifyEvent OnCustomApply;
    TOnCustomPerspective OnCustomPerspective;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TGLStageBuffer;
    // The buffers that look through the camera: each lets it go when the camera is freed.
    std::vector<TGLStageBuffer*> buffers_;
    bool StoreSceneScale() const { return sceneScale_ != 1; }
    bool StoreNearPlaneBias() const { return nearPlaneBias_ != 1; }
    // The vector the screen deltas move along: towards the target, else the stored Direction.
    TVector ScreenDeltaViewVector();

    float focalLength_ = 50;
    float depthOfView_ = 100;
    float nearPlane_ = 0;
    float nearPlaneBias_ = 1;
    float viewPortRadius_ = 0;
    TGLBaseSceneObject* targetObject_ = nullptr;
    TVector lastDirection_{0, 0, -1, 0};
    TGLCameraStyle cameraStyle_ = csPerspective;
    float sceneScale_ = 1;
};

enum TLightStyle { lsSpot, lsOmni, lsParallel };
VX_ENUM_TYPE(TLightStyle, "lsSpot", "lsOmni", "lsParallel")

// One OpenGL light; its place in the tree gives its position, and for a parallel light its direction. The scene
// gives it the light number of its slot. (GLStageLights.cpp)
class TGLLightSource : public TGLBaseSceneObject {
    VX_CLASS(TGLLightSource, TGLBaseSceneObject)
public:
    explicit TGLLightSource(TComponent* AOwner);
    ~TGLLightSource() override;
    static void Publish(TPublisher& p);

    // Also marks the transformation when SpotDirection changed.
    void CoordinateChanged(TGLCustomCoordinates* Sender) override;
    // Not parallel, and an attenuation away from its default.
    bool Attenuated() const;
    // A light draws nothing and has no display list, is never hit and casts no silhouette.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    GLuint GetHandle(TRenderContextInfo& rci) override;
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;
    TGLSilhouette* GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters) override;

    // GL_LIGHT0 + slot; 0 while the light has no slot.
    uint32_t LightID() const { return lightID_; }
    TGLCoordinates* SpotDirection() const { return spotDirection_.get(); }
    void SetSpotDirection(TGLCoordinates* AVector);
    float SpotExponent() const { return spotExponent_; }
    void SetSpotExponent(float AValue);
    float SpotCutOff() const { return spotCutOff_; }
    // Only values in [0, 90] and 180; others are ignored.
    void SetSpotCutOff(float AValue);
    float ConstAttenuation() const { return constAttenuation_; }
    void SetConstAttenuation(float AValue);
    float LinearAttenuation() const { return linearAttenuation_; }
    void SetLinearAttenuation(float AValue);
    float QuadraticAttenuation() const { return quadraticAttenuation_; }
    void SetQuadraticAttenuation(float AValue);
    bool Shining() const { return shining_; }
    void SetShining(bool AValue);
    TGLColor* Ambient() const { return ambient_.get(); }
    void SetAmbient(TGLColor* AValue);
    TGLColor* Diffuse() const { return diffuse_.get(); }
    void SetDiffuse(TGLColor* AValue);
    TGLColor* Specular() const { return specular_.get(); }
    void SetSpecular(TGLColor* AValue);
    TLightStyle LightStyle() const { return lightStyle_; }
    void SetLightStyle(TLightStyle AValue);

private:
    friend class TGLStage;

    uint32_t lightID_ = 0;
    std::unique_ptr<TGLCoordinates> spotDirection_;
    float spotExponent_ = 0;
    float spotCutOff_ = 180;
    float constAttenuation_ = 1;
    float linearAttenuation_ = 0;
    float quadraticAttenuation_ = 0;
    bool shining_ = true;
    std::unique_ptr<TGLColor> ambient_;
    std::unique_ptr<TGLColor> diffuse_;
    std::unique_ptr<TGLColor> specular_;
    TLightStyle lightStyle_ = lsSpot;
};

// ---- Scene buffer and fog ----

enum TFogMode { fmLinear, fmExp, fmExp2 };
VX_ENUM_TYPE(TFogMode, "fmLinear", "fmExp", "fmExp2")
enum TFogDistance { fdDefault, fdEyeRadial, fdEyePlane };
VX_ENUM_TYPE(TFogDistance, "fdDefault", "fdEyeRadial", "fdEyePlane")

// The fog settings of one scene buffer, sent to OpenGL in the buffer's frames. (GLStageFog.cpp)
class TGLFogEnvironment : public TGLUpdateAbleObject {
    VX_CLASS(TGLFogEnvironment, TGLUpdateAbleObject)
public:
    // AOwner must be a TGLStageBuffer (EInvalidCast otherwise).
    explicit TGLFogEnvironment(TPersistent* AOwner);
    ~TGLFogEnvironment() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    bool IsAtDefaultValues() const;
    // Inside the buffer's context, activated for the call when needed; nothing without a context.
    void ApplyFog();

    TGLStageBuffer* SceneBuffer() const { return sceneBuffer_; }
    TGLColor* FogColor() const { return fogColor_.get(); }
    void SetFogColor(TGLColor* Value);
    float FogStart() const { return fogStart_; }
    void SetFogStart(float Value);
    float FogEnd() const { return fogEnd_; }
    void SetFogEnd(float Value);
    TFogMode FogMode() const { return fogMode_; }
    void SetFogMode(TFogMode Value);
    TFogDistance FogDistance() const { return fogDistance_; }
    void SetFogDistance(TFogDistance Value);

private:
    TGLStageBuffer* sceneBuffer_ = nullptr;
    std::unique_ptr<TGLColor> fogColor_;
    float fogStart_ = 10;
    float fogEnd_ = 1000;
    TFogMode fogMode_ = fmLinear;
    TFogDistance fogDistance_ = fdDefault;
};

enum TContextOption {
    roDoubleBuffer,
    roStencilBuffer,
    roRenderToWindow,
    roTwoSideLighting,
    roStereo,
    roDestinationAlpha,
    roNoColorBuffer,
    roNoColorBufferClear,
    roNoSwapBuffers,
    roNoDepthBufferClear
};
using TContextOptions = TSet<TContextOption>;
VX_ENUM_TYPE(TContextOption, "roDoubleBuffer", "roStencilBuffer", "roRenderToWindow", "roTwoSideLighting", "roStereo",
             "roDestinationAlpha", "roNoColorBuffer", "roNoColorBufferClear", "roNoSwapBuffers", "roNoDepthBufferClear")
VX_SET_TYPE(TContextOptions, TContextOption)

enum TGLDepthPrecision { dpDefault, dp16bits, dp24bits, dp32bits };
VX_ENUM_TYPE(TGLDepthPrecision, "dpDefault", "dp16bits", "dp24bits", "dp32bits")
enum TGLColorDepth { cdDefault, cd8bits, cd16bits, cd24bits, cdFloat64bits, cdFloat128bits };
VX_ENUM_TYPE(TGLColorDepth, "cdDefault", "cd8bits", "cd16bits", "cd24bits", "cdFloat64bits", "cdFloat128bits")
enum TGLShadeModel { smDefault, smSmooth, smFlat };
VX_ENUM_TYPE(TGLShadeModel, "smDefault", "smSmooth", "smFlat")

VX_ENUM_TYPE(TGLAntiAliasing, "aaDefault", "aaNone", "aa2x", "aa2xHQ", "aa4x", "aa4xHQ")

enum TLimitType {
    limClipPlanes,
    limEvalOrder,
    limLights,
    limListNesting,
    limModelViewStack,
    limNameStack,
    limPixelMapTable,
    limProjectionStack,
    limTextureSize,
    limTextureStack,
    limViewportDims,
    limAccumAlphaBits,
    limAccumBlueBits,
    limAccumGreenBits,
    limAccumRedBits,
    limAlphaBits,
    limAuxBuffers,
    limBlueBits,
    limGreenBits,
    limRedBits,
    limIndexBits,
    limStereo,
    limDoubleBuffer,
    limSubpixelBits,
    limDepthBits,
    limStencilBits,
    limNbTextureUnits
};

VX_RECORD_TYPE(TRenderContextInfo)

// Called with the frame's render context info.
VX_EVENT_TYPE(TDirectRenderEvent, void(TObject* Sender, TRenderContextInfo& rci))

// The rendering surface of one viewer: its rendering context, state cache, fog and ambient settings, and the
// pixel-format wishes the context is made with. (GLStageBuffer.cpp)
class TGLStageBuffer : public TGLUpdateAbleObject {
    VX_CLASS(TGLStageBuffer, TGLUpdateAbleObject)
public:
    explicit TGLStageBuffer(TPersistent* AOwner);
    ~TGLStageBuffer() override;
    static void Publish(TPublisher& p);

    // From another buffer: the published settings, each through its setter.
    void Assign(TPersistent* Source) override;
    // OnChange, unless rendering.
    void NotifyChange(TObject* Sender) override;

    // A new context of the context manager's class; a memory context has the viewport's size.
    void CreateRC(std::uintptr_t deviceHandle, bool memoryContext, int BufferCount = 1);
    // Melts, frees the context and leaves the camera's scene.
    void DestroyRC();
    bool RCInstantiated() const { return renderingContext_ != nullptr; }
    // Each at least 1.
    void Resize(int newWidth, int newHeight);
    void SetViewPort(int X, int Y, int W, int H);
    int Width() const { return viewPort_.Width; }
    int Height() const { return viewPort_.Height; }
    TGLContextAcceleration Acceleration() const;
    // Of the current context, which the caller makes current.
    int LimitOf(TLimitType Which) const;

    // ---- Frames ----
    // One frame of the whole scene, or of baseObject and its subtree; nothing while rendering or without a
    // context. A frozen buffer draws its frozen image and nothing else.
    void Render();
    void Render(TGLBaseSceneObject* baseObject);
    // The frame's matrices, lights, fog and scene, with the events around them; the context is current.
    void RenderFrameContents(const TRectangle& aViewport, int resolution, TGLBaseSceneObject* baseObject,
                             TDrawState drawState);
    // Projection (narrowed to pickingRect when given) and camera matrices, read back into the buffer.
    void PrepareMatrices(const TRectangle& aViewport, int resolution, const TGLRect* pickingRect);
    // The buffers the context options select; glClear is issued even with none.
    void ClearBuffers();
    // Renders a frame and keeps its picture, drawn instead of the scene until Melt.
    void Freeze();
    void Melt();
    bool Freezed() const { return freezed_; }
    // Saves the current ModelViewMatrix and makes newMatrix current; no OpenGL call.
    void PushModelViewMatrix(const TMatrix& newMatrix);
    void PopModelViewMatrix();
    void ResetPerformanceMonitor();
    float FramesPerSecond() const { return framesPerSecond_; }
    // Seconds.
    float LastFrameTime() const { return lastFrameTime_; }
    // The registered information window, inside the context.
    void ShowInfo(bool Modal = false);

    // ---- Copies ----
    // A frame into the bitmap, through a context of its own, at DPI (the screen's when 0).
    void RenderToBitmap(TBitmap* ABitmap, int DPI = 0);
    void CopyToTexture(TGLTexture* aTexture);
    void CopyToTexture(TGLTexture* aTexture, int xSrc, int ySrc, int width, int height, int xDest, int yDest,
                       int target = 0, bool forceCreateTexture = false);

    // A frame into a 24-bit bitmap of the buffer's size, saved as a BMP under AFile; an empty name asks with the
    // save-picture dialog, an existing file is overwritten only when the user agrees.
    void RenderToFile(const std::string& AFile, int DPI = 0);
    // The last frame's picture, owned by the caller; blank unless the camera belongs to a scene.
    TGLBitmap32* CreateSnapShot();
    TBitmap* CreateSnapShotBitmap();
    // The viewport's pixels as RGBA float32, bottom row first, no header; only with a camera in a scene.
    void SaveAsFloatToFile(const std::string& aFilename);

    // ---- Picking and conversions ----
    // The objects drawn inside rect (window coordinates, y down), found by selection-buffer rendering.
    void PickObjects(const TGLRect& rect, TGLPickList* pickList, int objectCountGuess);
    // A new list sorted nearest first, owned by the caller.
    TGLPickList* GetPickedObjects(const TGLRect& rect, int objectCountGuess = 64);
    // The nearest object within a pixel of (x, y), or nil.
    TGLBaseSceneObject* GetPickedObject(int x, int y);
    // Red in the low byte; 0 without a camera.
    TColor GetPixelColor(int x, int y);
    // The depth-buffer value in [0, 1]; 0 without a camera.
    float GetPixelDepth(int x, int y);
    // The eye distance of a depth-buffer value; these three need a camera.
    float PixelDepthToDistance(float aDepth);
    float PixelToDistance(int x, int y);
    TAffineVector PixelRayToWorld(int x, int y);

    // x, y in OpenGL convention (y up), z a depth in [0, 1]; without a camera the argument comes back.
    TAffineVector ScreenToWorld(const TAffineVector& aPoint);
    TVector ScreenToWorld(const TVector& aPoint);
    // Window convention (y down), depth 0.
    TAffineVector ScreenToWorld(int screenX, int screenY);
    TAffineVector WorldToScreen(const TAffineVector& aPoint);
    TVector WorldToScreen(const TVector& aPoint);
    // In place, w set to 1; nothing without a camera.
    void WorldToScreen(TVector* points, int nbPoints);
    TAffineVector ScreenToVector(const TAffineVector& aPoint);
    TVector ScreenToVector(const TVector& aPoint);
    // Window convention (y down), w = 0.
    TVector ScreenToVector(int x, int y);
    TAffineVector VectorToScreen(const TAffineVector& VectToCam);
    TAffineVector OrthoScreenToWorld(int screenX, int screenY);
    bool ScreenVectorIntersectWithPlane(const TVector& aScreenPoint, const TVector& planePoint,
                                        const TVector& planeNormal, TVector& intersectPoint);
    bool ScreenVectorIntersectWithPlaneXY(const TVector& aScreenPoint, float z, TVector& intersectPoint);
    bool ScreenVectorIntersectWithPlaneYZ(const TVector& aScreenPoint, float x, TVector& intersectPoint);
    bool ScreenVectorIntersectWithPlaneXZ(const TVector& aScreenPoint, float y, TVector& intersectPoint);

    // The pixel-format wishes written to aContext, then OnPrepareGLContext.
    void SetupRCOptions(TGLContext* aContext);
    void PrepareGLContext();
    // The fixed OpenGL state of a frame; the context is current.
    void SetupRenderingContext();
    void FireChange();
    void FireStructuralChange();

    TGLStateCache* GLStates() const { return glStates_.get(); }
    bool Rendering() const { return rendering_; }
    TGLContext* RenderingContext() const { return renderingContext_.get(); }
    // Objects that effects queue during a frame for after the object tree; the buffer only owns the list.
    TPersistentObjectList* AfterRenderEffects() const { return afterRenderEffects_.get(); }
    const TMatrix& ProjectionMatrix() const { return projectionMatrix_; }
    const TMatrix& ModelViewMatrix() const { return modelViewMatrix_; }
    const TMatrix& BaseProjectionMatrix() const { return baseProjectionMatrix_; }
    const TRectangle& ViewPort() const { return viewPort_; }
    int RenderDPI() const { return renderDPI_; }
    TGLCamera* Camera() const { return camera_; }
    // Only a camera that belongs to a scene is taken; any other value leaves no camera.
    void SetCamera(TGLCamera* camera);
    float BackgroundAlpha() const { return backgroundAlpha_; }
    void SetBackgroundAlpha(float value) { backgroundAlpha_ = value; }

    TGLFogEnvironment* FogEnvironment() const { return fogEnvironment_.get(); }
    void SetFogEnvironment(TGLFogEnvironment* aValue);
    TColor BackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(TColor AColor);
    TGLColor* AmbientColor() const { return ambientColor_.get(); }
    void SetAmbientColor(TGLColor* AColor);
    TContextOptions ContextOptions() const { return contextOptions_; }
    void SetContextOptions(TContextOptions Options);
    int AccumBufferBits() const { return accumBufferBits_; }
    void SetAccumBufferBits(int val);
    bool DepthTest() const { return depthTest_; }
    void SetDepthTest(bool AValue);
    bool FaceCulling() const { return faceCulling_; }
    void SetFaceCulling(bool AValue);
    bool FogEnable() const { return fogEnable_; }
    void SetFogEnable(bool AValue);
    bool Lighting() const { return lighting_; }
    void SetLighting(bool AValue);
    TGLAntiAliasing AntiAliasing() const { return antiAliasing_; }
    void SetAntiAliasing(TGLAntiAliasing val);
    TGLDepthPrecision DepthPrecision() const { return depthPrecision_; }
    void SetDepthPrecision(TGLDepthPrecision val);
    TGLColorDepth ColorDepth() const { return colorDepth_; }
    void SetColorDepth(TGLColorDepth val);
    TGLShadeModel ShadeModel() const { return shadeModel_; }
    void SetShadeModel(TGLShadeModel val);

    TNotifyEvent OnChange;
    TNotifyEvent OnStructuralChange;
    TNotifyEvent OnPrepareGLContext;
    TNotifyEvent BeforeRender;
    TNotifyEvent ViewerBeforeRender;
    TNotifyEvent PostRender;
    TNotifyEvent AfterRender;
    TDirectRenderEvent InitiateRendering;
    TDirectRenderEvent WrapUpRendering;

private:
    friend class TGLStage;

    bool StoreFog() const;
    // Called for an owner that is not a component being designed.
    bool OwnerIsLive() const;
    void FireForLiveOwner(const TNotifyEvent& event);
    void ClearColor() const;

    std::unique_ptr<TGLStateCache> glStates_;
    bool rendering_ = false;
    std::unique_ptr<TGLContext> renderingContext_;
    std::unique_ptr<TPersistentObjectList> afterRenderEffects_;
    TMatrix projectionMatrix_{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    TMatrix modelViewMatrix_{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    std::vector<TMatrix> modelViewStack_;
    TMatrix baseProjectionMatrix_{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    TVector cameraAbsolutePosition_{};
    TRectangle viewPort_{0, 0, 1, 1};
    bool faceCulling_ = true;
    bool fogEnable_ = false;
    bool lighting_ = true;
    bool depthTest_ = true;
    TColor backgroundColor_ = clBtnFace;
    float backgroundAlpha_ = 1;
    std::unique_ptr<TGLColor> ambientColor_;
    TGLAntiAliasing antiAliasing_ = aaDefault;
    TGLDepthPrecision depthPrecision_ = dpDefault;
    TGLColorDepth colorDepth_ = cdDefault;
    TContextOptions contextOptions_{roDoubleBuffer, roRenderToWindow};
    TGLShadeModel shadeModel_ = smDefault;
    int renderDPI_ = 96;
    std::unique_ptr<TGLFogEnvironment> fogEnvironment_;
    int accumBufferBits_ = 0;
    TGLCamera* camera_ = nullptr;
    // The scene of the camera when it was taken.
    TGLStage* cameraScene_ = nullptr;
    // RGBA, bottom row first, while frozen.
    std::vector<std::uint8_t> freezeBuffer_;
    bool freezed_ = false;
    TRectangle freezedViewPort_{};
    int frameCount_ = 0;
    float framesPerSecond_ = 0;
    int64_t firstPerfCounter_ = 0;
    float lastFrameTime_ = 0;
};

// Process-wide hooks a host program may set, called with the buffer after each frame's scene and after each
// frame, for a live owner.
extern TNotifyEvent vOnBufferPostRender;
extern TNotifyEvent vOnBufferAfterRender;

namespace detail {
// Holds a node's material; as the first base it is freed after the whole node destruction.
struct TSceneObjectMaterialHolder {
    std::unique_ptr<TGLMaterial> material_;
};
} // namespace detail

// A scene node with a material of its own, applied around the node's drawing.
class TGLCustomSceneObject : private detail::TSceneObjectMaterialHolder, public TGLBaseSceneObject {
    VX_CLASS(TGLCustomSceneObject, TGLBaseSceneObject)
public:
    explicit TGLCustomSceneObject(TComponent* AOwner);
    ~TGLCustomSceneObject() override;

    // From another node with material: its material and hint, then the node's state.
    void Assign(TPersistent* Source) override;
    void Loaded() override;
    bool Blended() override;
    // Unless rci ignores materials, the drawing is wrapped in the material and repeated while it asks. Within a
    // frame a library material that needs a single pass may be left applied for the next object that uses it
    // (TGLStateCache::DeferUnApply). A subclass that replaces DoRender applies its material, or goes through the
    // state cache, before it draws, or answers False to ContinuesDeferredMaterial.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    void DestroyHandle() override;

    TGLMaterial* Material() const { return material_.get(); }
    // Assigned into the owned material.
    void SetMaterial(TGLMaterial* value);
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& value) { hint_ = value; }

protected:
    // The object's material links to the library material kept applied.
    bool ContinuesDeferredMaterial(const TRenderContextInfo& rci) override;

private:
    void RenderSelf(TRenderContextInfo& rci);

    std::string hint_;
};

// The node with material and the published properties most drawable objects store.
class TGLStageObject : public TGLCustomSceneObject {
    VX_CLASS(TGLStageObject, TGLCustomSceneObject)
public:
    using TGLCustomSceneObject::TGLCustomSceneObject;
    static void Publish(TPublisher& p);
};

// ---- Helper objects (GLStageHelpers.cpp) ----

// Asks whether an object is to be drawn in this frame.
VX_EVENT_TYPE(TGLVisibilityDeterminationEvent, bool(TObject* Sender, TRenderContextInfo& rci))

// The base of objects that are drawn but have no material of their own: the object itself, then its children.
class TGLImmaterialSceneObject : public TGLCustomSceneObject {
    VX_CLASS(TGLImmaterialSceneObject, TGLCustomSceneObject)
public:
    explicit TGLImmaterialSceneObject(TComponent* AOwner) : TGLCustomSceneObject(AOwner) {}
    static void Publish(TPublisher& p);

    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

protected:
    // It draws without its material.
    bool ContinuesDeferredMaterial(const TRenderContextInfo&) override { return false; }
};

enum TGLCameraInvarianceMode { cimNone, cimPosition, cimOrientation };
VX_ENUM_TYPE(TGLCameraInvarianceMode, "cimNone", "cimPosition", "cimOrientation")

// An object that can ignore the camera's position (centred on the eye, world orientation kept) or its
// orientation (fixed to the view).
class TGLCameraInvariantObject : public TGLImmaterialSceneObject {
    VX_CLASS(TGLCameraInvariantObject, TGLImmaterialSceneObject)
public:
    explicit TGLCameraInvariantObject(TComponent* AOwner) : TGLImmaterialSceneObject(AOwner) {}

    void Assign(TPersistent* Source) override;
    // The replaced matrix is also pushed on the current buffer's model-view stack while the object draws.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

    TGLCameraInvarianceMode CamInvarianceMode() const { return camInvarianceMode_; }
    void SetCamInvarianceMode(TGLCameraInvarianceMode value);

    // Published by the subclasses that consult it.
    TGLVisibilityDeterminationEvent OnVisibilityDetermination;

private:
    TGLCameraInvarianceMode camInvarianceMode_ = cimNone;
};

// Hands its drawing to OnRender, every frame or compiled once into its display list.
class TGLDirectOpenGL : public TGLImmaterialSceneObject {
    VX_CLASS(TGLDirectOpenGL, TGLImmaterialSceneObject)
public:
    explicit TGLDirectOpenGL(TComponent* AOwner);
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    bool Blended() override { return blend_; }
    TVector AxisAlignedDimensionsUnscaled() override;
    void BuildList(TRenderContextInfo& rci) override;

    bool UseBuildList() const { return useBuildList_; }
    // Compiled into the display list when True, called every frame when False; no notification.
    void SetUseBuildList(bool value);
    bool Blend() const { return blend_; }
    void SetBlend(bool value);

    TDirectRenderEvent OnRender;

private:
    bool useBuildList_ = false;
    bool blend_ = false;
};

// A place in the tree where any number of registered callbacks draw.
class TGLRenderPoint : public TGLImmaterialSceneObject {
    VX_CLASS(TGLRenderPoint, TGLImmaterialSceneObject)
public:
    explicit TGLRenderPoint(TComponent* AOwner);
    ~TGLRenderPoint() override;

    // Every render event, in registration order.
    void BuildList(TRenderContextInfo& rci) override;
    void RegisterCallBack(const TDirectRenderEvent& renderEvent, const TNotifyEvent& renderPointFreed);
    // Drops the first registration of renderEvent; nothing when it is not registered.
    void UnRegisterCallBack(const TDirectRenderEvent& renderEvent);
    // Drops every registration, newest first, each told after it has left that the render point goes.
    void Clear();

    int CallBackCount() const { return static_cast<int>(callBacks_.size()); }

private:
    std::vector<TDirectRenderEvent> callBacks_;
    std::vector<TNotifyEvent> freeCallBacks_;
    // The callback BuildList is calling; -1 outside it.
    std::ptrdiff_t walking_ = -1;
};

enum TGLProxyObjectOption { pooEffects, pooObjects, pooTransformation };
using TGLProxyObjectOptions = TSet<TGLProxyObjectOption>;
VX_ENUM_TYPE(TGLProxyObjectOption, "pooEffects", "pooObjects", "pooTransformation")
VX_SET_TYPE(TGLProxyObjectOptions, TGLProxyObjectOption)

// Draws another object, its master, at the proxy's own place: the master's local matrix on top of the proxy's,
// the master's parents left out.
class TGLProxyObject : public TGLBaseSceneObject {
    VX_CLASS(TGLProxyObject, TGLBaseSceneObject)
public:
    explicit TGLProxyObject(TComponent* AOwner);
    ~TGLProxyObject() override;
    static void Publish(TPublisher& p);

    // The master from another proxy, then the node's state; the options stay.
    void Assign(TPersistent* Source) override;
    TVector BarycenterAbsolutePosition() override;
    TVector AxisAlignedDimensionsUnscaled() override;
    // The ray taken into the master's frame and the hit brought back into the proxy's.
    bool RayCastIntersect(const TVector& rayStart, const TVector& rayVector, PVector intersectPoint = nullptr,
                          PVector intersectNormal = nullptr) override;
    TGLSilhouette* GenerateSilhouette(const TGLSilhouetteParameters& silhouetteParameters) override;
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

    TGLBaseSceneObject* MasterObject() const { return masterObject_; }
    virtual void SetMasterObject(TGLBaseSceneObject* value);
    TGLProxyObjectOptions ProxyOptions() const { return proxyOptions_; }
    void SetProxyOptions(TGLProxyObjectOptions value);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // Set while the proxy renders, so that a proxy reached again through its master draws nothing the second time.
    bool rendering_ = false;

private:
    TGLBaseSceneObject* masterObject_ = nullptr;
    TGLProxyObjectOptions proxyOptions_{pooEffects, pooObjects, pooTransformation};
    // Which master-following methods are running, each guarded on its own against a cycle.
    struct {
        bool barycenter = false;
        bool dimensions = false;
        bool rayCast = false;
        bool silhouette = false;
    } visiting_;
};

// ---- Off-screen viewers (GLStageViewers.cpp) ----

// A viewer without a window: it owns a scene buffer of a fixed size, forwards its camera and render events, and
// copies what the buffer rendered into textures, including the six faces of a cube map seen from the camera.
class TGLNonVisualViewer : public TComponent {
    VX_CLASS(TGLNonVisualViewer, TComponent)
public:
    explicit TGLNonVisualViewer(TComponent* AOwner);
    ~TGLNonVisualViewer() override;
    static void Publish(TPublisher& p);

    virtual void BufferChanged(TObject* Sender);
    // Drops the buffer's rendering context; the next frame makes a new one.
    virtual void BufferStructureChanged(TObject* Sender);
    virtual void Render(TGLBaseSceneObject* baseObject = nullptr) = 0;
    virtual void CopyToTexture(TGLTexture* aTexture);
    void CopyToTexture(TGLTexture* aTexture, int xSrc, int ySrc, int width, int height, int xDest, int yDest);
    // BufferIndex 0 reads the main colour buffer, 1 to 3 the auxiliary ones; others raise EListError.
    virtual void CopyToTextureMRT(TGLTexture* aTexture, int BufferIndex);
    void CopyToTextureMRT(TGLTexture* aTexture, int xSrc, int ySrc, int width, int height, int xDest, int yDest,
                          int BufferIndex);
    // The six faces seen from the camera's position; zFar not above 0 takes the camera's depth of view, zNear
    // not above 0 a thousandth of zFar. The camera's OnCustomApply is put back however the faces end.
    void RenderCubeMapTextures(TGLTexture* cubeMapTexture, float zNear = 0, float zFar = 0);

    TGLStageBuffer* Buffer() const { return buffer_.get(); }
    // The settings of value are assigned to the own buffer.
    void SetBuffer(TGLStageBuffer* value);
    TGLCamera* Camera() const;
    void SetCamera(TGLCamera* value);
    int Width() const { return width_; }
    // Values not above 0 become 1.
    void SetWidth(int value);
    int Height() const { return height_; }
    void SetHeight(int value);
    TNotifyEvent BeforeRender() const;
    void SetBeforeRender(TNotifyEvent value);
    TNotifyEvent PostRender() const;
    void SetPostRender(TNotifyEvent value);
    TNotifyEvent AfterRender() const;
    void SetAfterRender(TNotifyEvent value);

    // A camera being freed leaves the viewer without one.
    void Notification(TComponent* AComponent, TOperation Operation) override;

protected:
    // The buffer's OnPrepareGLContext; nothing here.
    virtual void DoBufferPrepareGLContext(TObject* Sender);

private:
    // The camera's transforms for the cube face being rendered.
    void SetupCubeMapCamera(TObject* Sender);

    std::unique_ptr<TGLStageBuffer> buffer_;
    int width_ = 256;
    int height_ = 256;
    int cubeMapRotIdx_ = 0;
    float cubeMapZNear_ = 0;
    float cubeMapZFar_ = 0;
    TAffineVector cubeMapTranslation_{};
};

// The off-screen viewer: renders into a memory context with one to four colour buffers, made at the first frame.
class TGLMemoryViewer : public TGLNonVisualViewer {
    VX_CLASS(TGLMemoryViewer, TGLNonVisualViewer)
public:
    explicit TGLMemoryViewer(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // A memory context of the viewer's size and buffer count, when the buffer has none.
    void InstantiateRenderingContext();
    void Render(TGLBaseSceneObject* baseObject = nullptr) override;

    int BufferCount() const { return bufferCount_; }
    // Clamped to 1..4; a change drops the context.
    void SetBufferCount(int value);

private:
    int bufferCount_ = 1;
};

} // namespace vx
