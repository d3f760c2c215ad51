/*
 * Lets a user move, rotate and scale a scene object by dragging handles drawn around it, and
 * records object states that can be put back. The constructor builds the handle tree, which hangs
 * under no scene node until SetRootGizmo attaches it. Hovering picks a handle and stores its axis
 * and operation; a button press selects or keeps an object and starts the drag; later moves go to
 * OpeMove, OpeRotate or OpeScale until the button is released. UpdateGizmo then puts the tree on
 * the selected object. Notification clears pointers to components that go away, so a null root_
 * means there is no tree to touch.
 */
#include "engine/window/GLGizmo.h"

#include "engine/base/GLState.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryScalar.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "engine/window/EngineWindowUnitSections.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vx {

namespace {

constexpr const char* cNoViewer = "Viewer not Assigned to gizmo";

constexpr TColorVector cRed{1, 0, 0, 1};
constexpr TColorVector cGreen{0, 1, 0, 1};
constexpr TColorVector cBlue{0, 0, 1, 1};
constexpr TColorVector cWhite{1, 1, 1, 1};
constexpr TColorVector cYellow{1, 1, 0, 1};
constexpr TColorVector cAxisColors[3] = {cRed, cGreen, cBlue};

// The multiple of step nearest to v, halves to even.
float Snap(float v, float step)
{
    // With step 0.5, 0.7 becomes 1.4 steps, rounds to 1 and gives 0.5, while 0.8 becomes 1.6,
    // rounds to 2 and gives 1.0. The step must not be zero, since it is the divisor.
    return static_cast<float>(std::nearbyint(double(v) / double(step)) * double(step));
}

// Callers snap two positions and subtract them, rather than snapping the difference, so that slow
// movement still adds up to whole steps.
TVector SnapVector(const TVector& v, float step)
{
    return TVector{Snap(v[0], step), Snap(v[1], step), Snap(v[2], step), Snap(v[3], step)};
}

std::string Coordinates(const TVector& v)
{
    // Three decimals are always written, so 1 shows as 1.000 and the text keeps a steady shape
    // while a drag changes the values.
    return "X : " + Format("%2.3f", {v[0]}) + " Y : " + Format("%2.3f", {v[1]}) + " Z : " + Format("%2.3f", {v[2]});
}

// Hovering sets the handles' colours on every mouse move: only a change notifies.
void ChangeColor(TGLColor* color, const TColorVector& value)
{
    if (color->Color() != value)
        color->SetColor(value);
}

void ChangeOptions(TGLLines* line, TLinesOptions options)
{
    // The same rule as for colours: setting equal options again would count as a change to the
    // line.
    if (line->Options() != options)
        line->SetOptions(options);
}

void SetFaceColors(TGLFaceProperties* face, const TColorVector& color)
{
    // Emission shows without any light, so with all three set the colour stays visible however the
    // scene is lit.
    face->Diffuse()->SetColor(color);
    face->Ambient()->SetColor(color);
    face->Emission()->SetColor(color);
}

// Every pick cube and ring below node.
void GatherPickObjects(TGLBaseSceneObject* node, std::vector<TGLBaseSceneObject*>& found)
{
    // An explicit stack takes the place of recursion. Children are tested as their parent is taken
    // off the stack, so node itself is never reported. Visibility is not looked at, which is why
    // the hidden pick cubes of the lines are found as well.
    std::vector<TGLBaseSceneObject*> pending{node};
    while (!pending.empty()) {
        TGLBaseSceneObject* current = pending.back();
        pending.pop_back();
        for (int i = current->Count() - 1; i >= 0; --i) {
            TGLBaseSceneObject* child = current->Children(i);
            if (Is<TGLGizmoPickCube>(child) || Is<TGLGizmoPickTorus>(child))
                found.push_back(child);
            // Matches are pushed too, because a handle may have children of its own.
            pending.push_back(child);
        }
    }
}

} // namespace

// ---- TGLGizmoUndoItem ----

TGLGizmoUndoItem::TGLGizmoUndoItem(TCollection* ACollection)
    : TCollectionItem(ACollection),
      oldAutoScaling_(std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 0}, csPoint))
{}

TGLGizmoUndoItem::~TGLGizmoUndoItem() = default;

void TGLGizmoUndoItem::Publish(TPublisher& p)
{
    using U = TGLGizmoUndoItem;
    p.Property("EffectedObject", &U::EffectedObject, &U::SetEffectedObject);
    p.Property("OldAutoScaling", &U::OldAutoScaling, &U::SetOldAutoScaling);
    p.Property("OldLibMaterialName", &U::OldLibMaterialName, &U::SetOldLibMaterialName);
}

TGLGizmo* TGLGizmoUndoItem::Gizmo() const
{
    // Null when the item is in no collection or the collection's owner is not a gizmo; callers
    // must test for it.
    return Collection() != nullptr ? dynamic_cast<TGLGizmo*>(Collection()->GetOwner()) : nullptr;
}

void TGLGizmoUndoItem::SetEffectedObject(TGLCustomSceneObject* value)
{
    // The pointer is not owned. Registering the object with the gizmo is what later brings its
    // removal to Notification, which clears the pointer; without that DoUndo could write to a
    // deleted object.
    effectedObject_ = value;
    // The link stays when the item lets go: other items and the selection may need it.
    if (effectedObject_ != nullptr)
        if (TGLGizmo* gizmo = Gizmo())
            gizmo->FreeNotification(effectedObject_);
}

// Takes the snapshot that DoUndo puts back: the matrix, the library material name and, for a free
// form, the auto scaling. AObject must not be null, as it is dereferenced at once; UndoAdd filters
// null out.
void TGLGizmoUndoItem::AssignFromObject(const TGLCustomSceneObject* AObject)
{
    // The object is only read here, but the item has to keep a pointer through which DoUndo can
    // change it.
    auto* object = const_cast<TGLCustomSceneObject*>(AObject);
    SetEffectedObject(object);
    oldMatrix_ = object->Matrix();
    if (auto* freeForm = dynamic_cast<TGLFreeForm*>(object))
        oldAutoScaling_->Assign(freeForm->AutoScaling());
    oldLibMaterialName_ = object->Material()->LibMaterialName();
}

void TGLGizmoUndoItem::DoUndo()
{
    // The object was deleted after the snapshot, so there is nothing left to restore.
    if (effectedObject_ == nullptr)
        return;
    effectedObject_->SetMatrix(oldMatrix_);
    // The type test mirrors the one in AssignFromObject: for other objects oldAutoScaling_ was
    // never filled from the object and must not be applied.
    if (auto* freeForm = dynamic_cast<TGLFreeForm*>(effectedObject_))
        freeForm->SetAutoScaling(oldAutoScaling_.get());
    effectedObject_->Material()->SetLibMaterialName(oldLibMaterialName_);
}

void TGLGizmoUndoItem::Notification(TComponent* AComponent, TOperation Operation)
{
    // The item stays in the history with a null object, and its DoUndo then does nothing.
    if (Operation == opRemove && AComponent == effectedObject_)
        effectedObject_ = nullptr;
}

// ---- TGLGizmoUndoCollection ----

void TGLGizmoUndoCollection::Notification(TComponent* AComponent, TOperation Operation)
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->Notification(AComponent, Operation);
}

void TGLGizmoUndoCollection::RemoveByObject(const TGLCustomSceneObject* AObject)
{
    // Runs from the end because deleting an item takes it out of the collection and moves the
    // later ones down; going forward would skip the neighbour of each deleted item.
    for (int i = Count() - 1; i >= 0; --i)
        if (Items(i)->EffectedObject() == AObject)
            delete Items(i);
}

// ---- TGLGizmo: construction ----

TGLGizmo::TGLGizmo(TComponent* AOwner)
    : TComponent(AOwner), boundingBoxColor_(std::make_unique<TGLColor>(this, cWhite)),
      selectedColor_(std::make_unique<TGLColor>(this, cYellow)), excludeObjectsList_(std::make_unique<TStringList>()),
      visibleInfoLabelsColor_(std::make_unique<TGLColor>(this, cYellow)),
      undoHistory_(std::make_unique<TGLGizmoUndoCollection>(this))
{
    // Must come last: the tree takes its first bounding box colour from boundingBoxColor_, which
    // the initialisers above create.
    BuildTree();
}

// Builds root_, then holder_, then the bounding box and five groups of handles and labels. The
// array positions set here are relied on elsewhere: index 0, 1, 2 stands for X, Y, Z in lines_,
// rings_, scaleCubes_ and axisLabels_, and lines_ 3, 4, 5 are the XY, XZ and YZ corners.
void TGLGizmo::BuildTree()
{
    // The gizmo is the owner but no parent is set, so the tree is not part of a scene yet. It
    // starts hidden and is shown through SetVisible when an object is selected by mouse.
    root_ = new TGLDummyCube(this);
    root_->SetVisible(false);
    holder_ = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(root_);

    // The box sits directly under holder_, outside the groups, so the depth switch and the zoom
    // that apply to the groups do not affect it.
    boundingBox_ = TGLBaseSceneObject::CreateAsChild<TGLCube>(holder_);
    TGLMaterial* boxMaterial = boundingBox_->Material();
    boxMaterial->SetFaceCulling(fcNoCull);
    boxMaterial->FrontProperties()->SetPolygonMode(pmLines);
    boxMaterial->BackProperties()->SetPolygonMode(pmLines);
    ApplyBoundingBoxColor();

    // Opens a group with a node that turns depth testing off. Siblings are rendered in order, so
    // this node must be the first child and the one added by closeGroup the last; a handle added
    // after closeGroup would be drawn with depth testing on again.
    const auto group = [this] {
        auto* node = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(holder_);
        auto* depthOff = TGLBaseSceneObject::CreateAsChild<TGLDirectOpenGL>(node);
        depthOff->OnRender = MakeMethod<&TGLGizmo::DirectGlDisable>(this);
        return node;
    };
    const auto closeGroup = [this](TGLDummyCube* node) {
        auto* depthOn = TGLBaseSceneObject::CreateAsChild<TGLDirectOpenGL>(node);
        depthOn->OnRender = MakeMethod<&TGLGizmo::DirectGlEnable>(this);
    };
    // Makes a hidden box that stands in for a thin line in ray-cast picking. Height runs along up,
    // so a cube of height 1 centred at half the axis covers the line from 0 to 1.
    const auto pickCube = [](TGLBaseSceneObject* parent, float width, float height, float depth,
                             const TAffineVector& position, const TAffineVector& up) {
        auto* cube = TGLBaseSceneObject::CreateAsChild<TGLGizmoPickCube>(parent);
        cube->SetCubeWidth(width);
        cube->SetCubeHeight(height);
        cube->SetCubeDepth(depth);
        cube->Up()->SetVector(up);
        cube->Position()->SetPoint(position);
        cube->SetVisible(false);
        return cube;
    };

    // Move: the arrows, then the plane corners.
    moveGroup_ = group();
    // Each arrow is one continuous line: origin, tip, first barb, tip again, second barb. The tip
    // is repeated so that the second barb starts from it and not from the end of the first.
    const TAffineVector arrowNodes[3][5] = {
        {{0, 0, 0}, {1, 0, 0}, {0.9f, 0, -0.1f}, {1, 0, 0}, {0.9f, 0, 0.1f}},
        {{0, 0, 0}, {0, 1, 0}, {0.1f, 0.9f, 0}, {0, 1, 0}, {-0.1f, 0.9f, 0}},
        {{0, 0, 0}, {0, 0, 1}, {0.1f, 0, 0.9f}, {0, 0, 1}, {-0.1f, 0, 0.9f}},
    };
    const TAffineVector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        auto* line = TGLBaseSceneObject::CreateAsChild<TGLLines>(moveGroup_);
        line->SetLineWidth(3);
        line->SetNodesAspect(lnaInvisible);
        line->LineColor()->SetColor(cAxisColors[axis]);
        for (const TAffineVector& node : arrowNodes[axis]) {
            line->AddNode(node);
            static_cast<TGLLinesNode*>(line->Nodes()->Last())->Color()->SetColor(cAxisColors[axis]);
        }
        const TAffineVector& a = axes[axis];
        linePickCubes_[axis] = pickCube(line, 0.1f, 1, 0.1f, {a[0] * 0.5f, a[1] * 0.5f, a[2] * 0.5f}, a);
        lines_[axis] = line;
    }
    struct TCornerNode {
        TAffineVector Point;
        TColorVector Color;
    };
    // Each corner is two separate segments, points 1 to 2 and 3 to 4, because of lsmSegments
    // below. The corner point appears twice so that each segment has one colour, that of the axis
    // it runs along: in the first corner, red along X from 0.8 to 1 and green along Y.
    const struct {
        TCornerNode Nodes[4];
        TAffineVector Size;
        TAffineVector Centre;
        TAffineVector Up;
    } corners[3] = {
        {{{{0.8f, 1, 0}, cRed}, {{1, 1, 0}, cRed}, {{1, 1, 0}, cGreen}, {{1, 0.8f, 0}, cGreen}},
         {0.2f, 0.2f, 0.1f},
         {0.9f, 0.9f, 0},
         {1, 0, 0}},
        {{{{1, 0, 0.8f}, cBlue}, {{1, 0, 1}, cBlue}, {{1, 0, 1}, cRed}, {{0.8f, 0, 1}, cRed}},
         {0.1f, 0.2f, 0.2f},
         {0.9f, 0, 0.9f},
         {1, 0, 0}},
        {{{{0, 0.8f, 1}, cGreen}, {{0, 1, 1}, cGreen}, {{0, 1, 1}, cBlue}, {{0, 1, 0.8f}, cBlue}},
         {0.2f, 0.2f, 0.1f},
         {0, 0.9f, 0.9f},
         {0, 0, 1}},
    };
    for (int corner = 0; corner < 3; ++corner) {
        auto* line = TGLBaseSceneObject::CreateAsChild<TGLLines>(moveGroup_);
        line->SetLineWidth(3);
        line->SetOptions({loUseNodeColorForLines});
        line->SetNodesAspect(lnaInvisible);
        line->SetSplineMode(lsmSegments);
        for (const TCornerNode& node : corners[corner].Nodes) {
            line->AddNode(node.Point);
            static_cast<TGLLinesNode*>(line->Nodes()->Last())->Color()->SetColor(node.Color);
        }
        const auto& c = corners[corner];
        // The offset of 3 puts the corners after the three axis arrows, in the order of the planes
        // array in ViewerMouseMove.
        linePickCubes_[3 + corner] = pickCube(line, c.Size[0], c.Size[1], c.Size[2], c.Centre, c.Up);
        lines_[3 + corner] = line;
    }
    closeGroup(moveGroup_);

    // Rotate: the rings.
    rotateGroup_ = group();
    for (int axis = 0; axis < 3; ++axis) {
        auto* ring = TGLBaseSceneObject::CreateAsChild<TGLGizmoPickTorus>(rotateGroup_);
        ring->SetRings(16);
        ring->SetSides(4);
        ring->SetMajorRadius(0.6f);
        ring->SetMinorRadius(0.03f);
        ring->Material()->FrontProperties()->SetPolygonMode(pmFill);
        ring->Material()->FrontProperties()->Emission()->SetColor(cAxisColors[axis]);
        rings_[axis] = ring;
    }
    // The third ring keeps its default orientation; the other two are turned so that each ring
    // belongs to the axis whose colour and index it carries.
    rings_[0]->SetPitchAngle(90);
    rings_[0]->SetTurnAngle(90);
    rings_[1]->SetPitchAngle(90);
    closeGroup(rotateGroup_);

    // Scale: the cubes at the ends of the axes.
    scaleGroup_ = group();
    for (int axis = 0; axis < 3; ++axis) {
        auto* cube = TGLBaseSceneObject::CreateAsChild<TGLGizmoPickCube>(scaleGroup_);
        cube->SetCubeWidth(0.1f);
        cube->SetCubeHeight(0.1f);
        cube->SetCubeDepth(0.1f);
        const TAffineVector& a = axes[axis];
        // Centred at 1.15 with an edge of 0.1, a cube covers 1.10 to 1.20 and so stays clear of
        // the arrow tip at 1. The letters follow at 1.5 and the info text at 1.8 on Y.
        cube->Position()->SetPoint(a[0] * 1.15f, a[1] * 1.15f, a[2] * 1.15f);
        TGLMaterial* material = cube->Material();
        material->SetFaceCulling(fcNoCull);
        material->FrontProperties()->SetPolygonMode(pmFill);
        material->BackProperties()->SetPolygonMode(pmFill);
        material->FrontProperties()->Emission()->SetColor(cAxisColors[axis]);
        scaleCubes_[axis] = cube;
    }
    closeGroup(scaleGroup_);

    // The axis letters.
    axisLabelGroup_ = group();
    const char* const letters[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        auto* label = TGLBaseSceneObject::CreateAsChild<TGLFlatText>(axisLabelGroup_);
        label->SetText(letters[axis]);
        label->ModulateColor()->SetColor(cAxisColors[axis]);
        label->SetAlignment(taCenter);
        label->SetLayout(tlCenter);
        label->SetOptions({ftoTwoSided});
        const TAffineVector& a = axes[axis];
        label->Position()->SetPoint(a[0] * 1.5f, a[1] * 1.5f, a[2] * 1.5f);
        label->Scale()->SetVector(0.02f, 0.02f, 1);
        axisLabels_[axis] = label;
    }
    closeGroup(axisLabelGroup_);

    // The object's name and values.
    infoGroup_ = group();
    infoLabel_ = TGLBaseSceneObject::CreateAsChild<TGLFlatText>(infoGroup_);
    infoLabel_->ModulateColor()->SetColor(cYellow);
    infoLabel_->SetAlignment(taCenter);
    infoLabel_->SetLayout(tlCenter);
    infoLabel_->SetOptions({ftoTwoSided});
    infoLabel_->Position()->SetPoint(0, 1.8f, 0);
    infoLabel_->Scale()->SetVector(0.01f, 0.01f, 1);
    closeGroup(infoGroup_);
}

// Drops the pointers into the tree without deleting anything. They are cleared together, so a
// non-null root_ tells the other methods that the handles exist too.
void TGLGizmo::ForgetTree()
{
    root_ = nullptr;
    holder_ = nullptr;
    boundingBox_ = nullptr;
    moveGroup_ = rotateGroup_ = scaleGroup_ = axisLabelGroup_ = infoGroup_ = nullptr;
    std::fill(std::begin(lines_), std::end(lines_), nullptr);
    std::fill(std::begin(linePickCubes_), std::end(linePickCubes_), nullptr);
    std::fill(std::begin(rings_), std::end(rings_), nullptr);
    std::fill(std::begin(scaleCubes_), std::end(scaleCubes_), nullptr);
    std::fill(std::begin(axisLabels_), std::end(axisLabels_), nullptr);
    infoLabel_ = nullptr;
    rayCastHits_.clear();
}

TGLGizmo::~TGLGizmo()
{
    // Only the gizmo's own tree goes; whatever else RootGizmo holds stays.
    if (rootGizmo_ != nullptr)
        rootGizmo_->RemoveFreeNotification(this);
    rootGizmo_ = nullptr;
    // The pointers are cleared before the delete, because deleting the nodes can call back into
    // Notification, which must then find no tree left to work on.
    TGLDummyCube* root = root_;
    ForgetTree();
    delete root;
    selectedObj_ = nullptr;
    // The reset leaves the pointer null, which Notification tests before it forwards to the
    // history.
    undoHistory_.reset();
    rayCastHits_.clear();
    pickObjects_.clear();
}

void TGLGizmo::Publish(TPublisher& p)
{
    using G = TGLGizmo;
    p.Property("Viewer", &G::Viewer, &G::SetViewer);
    p.Property("GizmoElements", &G::GizmoElements, &G::SetGizmoElements);
    p.Property("BoundingBoxColor", &G::BoundingBoxColor, &G::SetBoundingBoxColor);
    p.Property("SelectedColor", &G::SelectedColor, &G::SetSelectedColor);
    p.Property("SelAxis", &G::SelAxis, &G::SetSelAxis);
    p.Property("ForceAxis", &G::ForceAxis, &G::SetForceAxis);
    p.Property("SelectedObj", &G::SelectedObj, &G::SetSelectedObj);
    p.Property("Operation", &G::Operation, &G::SetOperation);
    p.Property("ForceOperation", &G::ForceOperation, &G::SetForceOperation);
    p.Property("ForceUniformScale", &G::ForceUniformScale, &G::SetForceUniformScale);
    p.Property("ExcludeObjects", &G::ExcludeObjects, &G::SetExcludeObjects);
    p.Property("ExcludeObjectsList", &G::ExcludeObjectsList, &G::SetExcludeObjectsList);
    p.Property("VisibleInfoLabels", &G::VisibleInfoLabels, &G::SetVisibleInfoLabels);
    p.Property("VisibleInfoLabelsColor", &G::VisibleInfoLabelsColor, &G::SetVisibleInfoLabelsColor);
    p.Property("AutoZoom", &G::AutoZoom, &G::SetAutoZoom);
    p.Property("AutoZoomFactor", &G::AutoZoomFactor, &G::SetAutoZoomFactor);
    p.Property("ZoomFactor", &G::ZoomFactor, &G::SetZoomFactor);
    p.Property("MoveCoef", &G::MoveCoef, &G::SetMoveCoef);
    p.Property("RotationCoef", &G::RotationCoef, &G::SetRotationCoef);
    p.Property("ScaleCoef", &G::ScaleCoef, &G::SetScaleCoef);
    p.Property("NoZWrite", &G::NoZWrite, &G::SetNoZWrite);
    p.Property("GizmoThickness", &G::GizmoThickness, &G::SetGizmoThickness);
    // Always stored: a gizmo is created enabled, so a disabled one must say so.
    p.Property("Enabled", &G::Enabled, &G::SetEnabled);
    p.Property("LabelFont", &G::LabelFont, &G::SetLabelFont);
    p.Property("OnBeforeSelect", &G::OnBeforeSelect);
    p.Property("OnSelectionLost", &G::OnSelectionLost);
    p.Property("OnBeforeUpdate", &G::OnBeforeUpdate);
    p.Property("PickMode", &G::PickMode, &G::SetPickMode).Default(pmGetPickedObjects);
}

void TGLGizmo::Loaded()
{
    TComponent::Loaded();
}

// Clears whichever pointers refer to a component that is being removed. One component can fill
// several roles, such as selected object and undo target, so the tests are independent and not an
// else chain.
void TGLGizmo::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove) {
        if (AComponent == viewer_)
            viewer_ = nullptr;
        if (AComponent == rootGizmo_)
            rootGizmo_ = nullptr;
        if (AComponent == labelFont_)
            labelFont_ = nullptr;
        // The nodes are being destroyed by someone else here, so they are only forgotten and not
        // deleted.
        if (AComponent == root_)
            ForgetTree();
        if (AComponent == selectedObj_) {
            // Cleared before LooseSelection so that nothing reached from there reads the dying
            // object. While the gizmo itself is being destroyed, neither the update nor
            // OnSelectionLost is run.
            selectedObj_ = nullptr;
            if (!ComponentState().Contains(csDestroying))
                LooseSelection();
        }
        if (!rayCastHits_.empty())
            std::erase_if(rayCastHits_, [AComponent](const auto& hit) { return hit->Obj == AComponent; });
    }
    if (undoHistory_ != nullptr)
        undoHistory_->Notification(AComponent, Operation);
}

// ---- Setters ----

void TGLGizmo::SetViewer(TGLStageViewer* value)
{
    if (viewer_ == value)
        return;
    // The old viewer is released and the new one registered, so that Notification hears of the
    // removal of the viewer in use and can clear the pointer.
    if (viewer_ != nullptr)
        viewer_->RemoveFreeNotification(this);
    viewer_ = value;
    if (viewer_ != nullptr)
        viewer_->FreeNotification(this);
}

void TGLGizmo::SetRootGizmo(TGLBaseSceneObject* AValue)
{
    if (rootGizmo_ == AValue)
        return;
    if (rootGizmo_ != nullptr)
        rootGizmo_->RemoveFreeNotification(this);
    rootGizmo_ = AValue;
    if (rootGizmo_ != nullptr)
        rootGizmo_->FreeNotification(this);
    // Moves the existing tree and does not rebuild it, so colours, thickness and fonts set earlier
    // survive a change of root.
    if (root_ != nullptr)
        root_->MoveTo(AValue);
}

void TGLGizmo::SetSelectedObj(TGLBaseSceneObject* value)
{
    // Sets the pointer only. It neither shows nor places the gizmo: code that selects an object
    // directly must also call SetVisible and UpdateGizmo, as ViewerMouseDown does.
    selectedObj_ = value;
    // The link stays when the selection moves on: undo records may share it.
    if (selectedObj_ != nullptr)
        selectedObj_->FreeNotification(this);
}

// The value is stored even without a tree. Otherwise it switches whole groups, each together with
// the depth nodes at its two ends.
void TGLGizmo::SetGizmoElements(TGLGizmoElements value)
{
    gizmoElements_ = value;
    if (root_ == nullptr)
        return;
    moveGroup_->SetVisible(value.Contains(geMove));
    rotateGroup_->SetVisible(value.Contains(geRotate));
    scaleGroup_->SetVisible(value.Contains(geScale));
    axisLabelGroup_->SetVisible(value.Contains(geAxisLabel));
    infoGroup_->SetVisible(value.Contains(geObjectInfos));
    boundingBox_->SetVisible(value.Contains(geBoundingBox));
}

void TGLGizmo::ApplyBoundingBoxColor()
{
    if (boundingBox_ != nullptr)
        SetFaceColors(boundingBox_->Material()->FrontProperties(), boundingBoxColor_->Color());
}

void TGLGizmo::SetBoundingBoxColor(TGLColor* value)
{
    // The caller's colour is copied and stays the caller's. Passing the gizmo's own colour object
    // is a no-op, because there is nothing to copy.
    if (value == nullptr || value == boundingBoxColor_.get())
        return;
    boundingBoxColor_->Assign(value);
    ApplyBoundingBoxColor();
}

void TGLGizmo::SetSelectedColor(TGLColor* value)
{
    if (value != nullptr && value != selectedColor_.get())
        selectedColor_->Assign(value);
}

void TGLGizmo::SetVisibleInfoLabelsColor(TGLColor* value)
{
    if (value == nullptr || value == visibleInfoLabelsColor_.get())
        return;
    visibleInfoLabelsColor_->Assign(value);
    if (infoLabel_ != nullptr)
        infoLabel_->ModulateColor()->Assign(value);
}

void TGLGizmo::SetExcludeObjectsList(TStrings* value)
{
    excludeObjectsList_->Clear();
    if (value != nullptr)
        excludeObjectsList_->AddStrings(value);
}

void TGLGizmo::SetVisibleInfoLabels(TGLGizmoVisibleInfoLabels value)
{
    if (value == visibleInfoLabels_)
        return;
    visibleInfoLabels_ = value;
    // At design time the value is only stored and the label text is left alone.
    if (!ComponentState().Contains(csDesigning))
        UpdateGizmo();
}

void TGLGizmo::SetGizmoThickness(float value)
{
    if (value == gizmoThickness_)
        return;
    gizmoThickness_ = value;
    if (root_ == nullptr)
        return;
    // Line widths are whole and at least 1: a thickness of 2 gives 6, while 0.1 gives 0.3, which
    // rounds to 0 and is raised to 1. Rings and scale cubes take the exact factor. The hidden pick
    // cubes of the lines keep their size, so ray-cast picking of lines does not depend on
    // thickness.
    const float width = static_cast<float>(std::max<int64_t>(Round(double(value) * 3), 1));
    for (TGLLines* line : lines_)
        line->SetLineWidth(width);
    for (TGLGizmoPickTorus* ring : rings_)
        ring->SetMinorRadius(value * 0.03f);
    for (TGLGizmoPickCube* cube : scaleCubes_) {
        cube->SetCubeWidth(0.1f * value);
        cube->SetCubeHeight(0.1f * value);
        cube->SetCubeDepth(0.1f * value);
    }
}

void TGLGizmo::SetLabelFont(TGLCustomBitmapFont* value)
{
    if (labelFont_ == value)
        return;
    if (labelFont_ != nullptr)
        labelFont_->RemoveFreeNotification(this);
    labelFont_ = value;
    if (labelFont_ != nullptr)
        labelFont_->FreeNotification(this);
    if (root_ == nullptr)
        return;
    // Both the letters and the info text use this font; a null value takes it away from them.
    for (TGLFlatText* label : axisLabels_)
        label->SetBitmapFont(value);
    infoLabel_->SetBitmapFont(value);
}

void TGLGizmo::SetVisible(bool AValue)
{
    if (root_ != nullptr)
        root_->SetVisible(AValue);
}

// ---- Drawing ----

void TGLGizmo::DirectGlDisable(TObject*, TRenderContextInfo& rci)
{
    // Runs as the first child of a group is rendered. With depth testing off, the handles that
    // follow show through the objects in front of them.
    if (noZWrite_)
        rci.GLStates->UnSetGLState(stDepthTest);
}

void TGLGizmo::DirectGlEnable(TObject*, TRenderContextInfo& rci)
{
    // Must test the same flag as DirectGlDisable, so that depth testing is turned back on exactly
    // when the group turned it off.
    if (noZWrite_)
        rci.GLStates->SetGLState(stDepthTest);
}

// ---- Selection and undo ----

void TGLGizmo::LooseSelection()
{
    // Cleared first, so that UpdateGizmo hides the tree and a handler of OnSelectionLost already
    // sees no selection. The event also fires when nothing was selected, for example on a click
    // into empty space.
    selectedObj_ = nullptr;
    UpdateGizmo();
    if (OnSelectionLost)
        OnSelectionLost(this);
}

void TGLGizmo::UndoAdd(const TGLCustomSceneObject* AObject)
{
    // Each call adds a new record, even for an object that already has one, so repeated calls
    // build up a history per object.
    if (AObject != nullptr)
        undoHistory_->Add()->AssignFromObject(AObject);
}

TVector TGLGizmo::GetPickedObjectPoint(const TGLBaseSceneObject* Obj) const
{
    // Hits are recorded only by ray-cast picking and replaced at its next run. A zero vector means
    // that Obj is not among them.
    for (const auto& hit : rayCastHits_)
        if (hit->Obj == Obj)
            return hit->Point;
    return TVector{0, 0, 0, 0};
}

bool TGLGizmo::IsExcluded(TGLBaseSceneObject* obj) const
{
    if (!excludeObjects_)
        return false;
    // Names are compared without regard to case, and the list counts only while excludeObjects_ is
    // set.
    for (int i = 0; i < excludeObjectsList_->Count(); ++i)
        if (SameText(obj->Name(), excludeObjectsList_->Strings(i)))
            return true;
    return false;
}

bool TGLGizmo::IsHandle(TGLBaseSceneObject* obj) const
{
    // Ray casting reports the hidden pick cubes, which hang below the lines and not below a group,
    // so the type decides. Buffer picking reports the drawn nodes, which are direct children of a
    // group, so the parent decides.
    if (pickMode_ == pmRayCast)
        return Is<TGLGizmoPickCube>(obj) || Is<TGLGizmoPickTorus>(obj);
    TGLBaseSceneObject* parent = obj->Parent();
    return parent != nullptr && (parent == moveGroup_ || parent == rotateGroup_ || parent == scaleGroup_);
}

// ---- Picking ----

TGLPickList* TGLGizmo::InternalGetPickedObjects(int x1, int y1, int x2, int y2, int guessCount)
{
    Assert(viewer_ != nullptr, cNoViewer);
    if (pickMode_ == pmGetPickedObjects)
        return viewer_->Buffer()->GetPickedObjects(TGLRect{x1, y1, x2, y2}, guessCount);

    auto pickList = std::make_unique<TGLPickList>(psMinDepth);
    rayCastHits_.clear();
    TGLCamera* camera = viewer_->GetCamera();
    if (camera == nullptr || rootGizmo_ == nullptr || selectedObj_ == nullptr)
        return pickList.release();
    const TVector rayStart = camera->AbsolutePosition();
    // The ray goes through the middle of the rectangle, with Y counted from the bottom: at height
    // 600, y1 = 99 and y2 = 101 give 500.
    TVector rayVector =
        viewer_->Buffer()->ScreenToVector(TVector{(x1 + x2) * 0.5f, viewer_->Height() - (y1 + y2) * 0.5f, 0, 0});
    NormalizeVector(rayVector);
    pickObjects_.clear();
    GatherPickObjects(rootGizmo_, pickObjects_);
    for (TGLBaseSceneObject* object : pickObjects_) {
        try {
            TVector point{};
            TVector normal{};
            // A negative dot product means that the surface faces the viewer, so a ray leaving a
            // handle through its back does not count as a hit.
            if (object->RayCastIntersect(rayStart, rayVector, &point, &normal) &&
                VectorDotProduct(rayVector, normal) < 0) {
                // The distance from the camera serves as the depth by which the list, made with
                // psMinDepth, ranks its hits.
                pickList->AddHit(object, {}, VectorDistance(rayStart, point), 0);
                auto hit = std::make_unique<TGLGizmoRayCastHitData>();
                hit->Obj = object;
                hit->Point = point;
                rayCastHits_.push_back(std::move(hit));
            }
        } catch (const std::exception&) {
            // A handle that cannot be tested is not under the mouse.
        }
    }
    return pickList.release();
}

// ---- Mouse ----

void TGLGizmo::ViewerMouseDown(int X, int Y)
{
    // Positions are noted even while disabled. The rotation anchors start here too, so a drag
    // turns the object only by movement made after the press.
    lastMouseX_ = X;
    lastMouseY_ = Y;
    rotationAnchorX_ = X;
    rotationAnchorY_ = Y;
    if (!enabled_)
        return;
    // A rectangle reaching one pixel to each side gives thin lines some tolerance.
    std::unique_ptr<TGLPickList> pick(InternalGetPickedObjects(X - 1, Y - 1, X + 1, Y + 1, 8));
    bool gotPick = false;
    // A handle anywhere in the list wins over scene objects, even nearer ones; the press then
    // keeps the current selection and begins a drag on it.
    for (int i = 0; i < pick->Count() && !gotPick; ++i)
        gotPick = IsHandle(pick->Hit(i));
    if (!gotPick) {
        for (int i = 0; i < pick->Count(); ++i) {
            TGLBaseSceneObject* candidate = pick->Hit(i);
            // The gizmo's own box and texts and the excluded objects are passed over, so what lies
            // behind them can still be selected.
            if (candidate == boundingBox_ || candidate == infoLabel_ || candidate == axisLabels_[0] ||
                candidate == axisLabels_[1] || candidate == axisLabels_[2] || IsExcluded(candidate))
                continue;
            bool accept = true;
            TVector dimensions = candidate->AxisAlignedDimensions();
            // The handler can refuse the object through accept or replace the dimensions used for
            // the bounding box, so both are read after the call.
            if (OnBeforeSelect)
                OnBeforeSelect(this, candidate, accept, dimensions);
            if (accept && candidate != nullptr) {
                SetSelectedObj(candidate);
                SetVisible(true);
                UpdateInfoLabel();
                objDimensions_ = dimensions;
                gotPick = true;
            }
            // Only the first eligible hit is considered. If it is refused, nothing behind it is
            // tried and the press ends in LooseSelection.
            break;
        }
    }
    pick.reset();
    moving_ = true;
    // Must follow the selection, since the result depends on the selected object's position. It is
    // the reference from which the first drag step is measured.
    lastMouseWorldPos_ = MouseWorldPos(X, Y);
    if (gotPick)
        UpdateGizmo(objDimensions_);
    else
        LooseSelection();
}

// Tests one line against the pick list and updates its look and the pending axis and operation.
// The force flags keep a preset axis or operation untouched, though the highlight still changes.
bool TGLGizmo::CheckLine(TGLPickList* pick, int lineIndex, const TColorVector& normalColor, TGLGizmoAxis axis,
                         bool restoreNodeColoring)
{
    TGLLines* line = lines_[lineIndex];
    TGLBaseSceneObject* target = line;
    // The ray-cast list holds the line's pick cube and not the line itself.
    if (pickMode_ == pmRayCast)
        target = linePickCubes_[lineIndex];
    if (pick->FindObject(target) >= 0) {
        ChangeColor(line->LineColor(), selectedColor_->Color());
        if (!forceOperation_)
            operation_ = gopMove;
        // Without loUseNodeColorForLines the whole line takes LineColor; otherwise a corner would
        // keep its two node colours and show no highlight.
        ChangeOptions(line, {});
        if (!forceAxis_)
            selAxis_ = axis;
        return true;
    }
    ChangeColor(line->LineColor(), normalColor);
    if (!forceOperation_)
        operation_ = gopNone;
    if (restoreNodeColoring)
        ChangeOptions(line, {loUseNodeColorForLines});
    // Only the line's own axis is withdrawn. A miss on the Y arrow leaves a stored gaX as it is.
    if (!forceAxis_ && selAxis_ == axis)
        selAxis_ = gaNone;
    return false;
}

bool TGLGizmo::CheckRing(TGLPickList* pick, int ringIndex, TGLGizmoAxis axis)
{
    TGLColor* emission = rings_[ringIndex]->Material()->FrontProperties()->Emission();
    if (pick->FindObject(rings_[ringIndex]) >= 0) {
        ChangeColor(emission, selectedColor_->Color());
        if (!forceOperation_)
            operation_ = gopRotate;
        if (!forceAxis_)
            selAxis_ = axis;
        return true;
    }
    ChangeColor(emission, cAxisColors[ringIndex]);
    if (!forceOperation_)
        operation_ = gopNone;
    if (!forceAxis_ && selAxis_ == axis)
        selAxis_ = gaNone;
    return false;
}

// The same test for a scale cube, which is also found directly in both pick modes.
bool TGLGizmo::CheckScale(TGLPickList* pick, int cubeIndex, TGLGizmoAxis axis)
{
    TGLColor* emission = scaleCubes_[cubeIndex]->Material()->FrontProperties()->Emission();
    if (pick->FindObject(scaleCubes_[cubeIndex]) >= 0) {
        ChangeColor(emission, selectedColor_->Color());
        if (!forceOperation_)
            operation_ = gopScale;
        if (!forceAxis_)
            selAxis_ = axis;
        return true;
    }
    ChangeColor(emission, cAxisColors[cubeIndex]);
    if (!forceOperation_)
        operation_ = gopNone;
    if (!forceAxis_ && selAxis_ == axis)
        selAxis_ = gaNone;
    return false;
}

void TGLGizmo::ViewerMouseMove(int X, int Y)
{
    if (!enabled_)
        return;
    // A drag needs all three: an object, an axis taken from hovering or preset, and a pressed
    // button. Otherwise the move counts as hovering.
    if (selectedObj_ != nullptr && selAxis_ != gaNone && moving_) {
        const TVector mousePos = MouseWorldPos(X, Y);
        switch (operation_) {
        case gopMove:
            OpeMove(mousePos);
            break;
        case gopRotate:
            OpeRotate(X, Y);
            break;
        case gopScale:
            OpeScale(mousePos);
            break;
        default:
            break;
        }
        UpdateGizmo();
        lastMouseX_ = X;
        lastMouseY_ = Y;
        // Stored after the operation, because OpeMove and OpeScale measure from the previous
        // position.
        lastMouseWorldPos_ = mousePos;
        return;
    }
    Assert(viewer_ != nullptr, cNoViewer);
    std::unique_ptr<TGLPickList> pick(InternalGetPickedObjects(X - 1, Y - 1, X + 1, Y + 1, 8));
    if (root_ != nullptr) {
        const TGLGizmoAxis axes[3] = {gaX, gaY, gaZ};
        const TGLGizmoAxis planes[3] = {gaXY, gaXZ, gaYZ};
        bool found = false;
        // Checking stops at the first handle hit, so arrows come before rings, rings before scale
        // cubes and corners last. Stopping matters: a later miss would set operation_ back to
        // gopNone and undo what the hit has just stored.
        for (int i = 0; i < 3 && !found; ++i)
            found = CheckLine(pick.get(), i, cAxisColors[i], axes[i], false);
        for (int i = 0; i < 3 && !found; ++i)
            found = CheckRing(pick.get(), i, axes[i]);
        for (int i = 0; i < 3 && !found; ++i)
            found = CheckScale(pick.get(), i, axes[i]);
        for (int i = 0; i < 3 && !found; ++i)
            found = CheckLine(pick.get(), 3 + i, cWhite, planes[i], true);
        if (!found) {
            if (!forceAxis_)
                selAxis_ = gaNone;
            if (!forceOperation_)
                operation_ = gopNone;
        }
    }
    pick.reset();
    lastMouseX_ = X;
    lastMouseY_ = Y;
}

void TGLGizmo::ViewerMouseUp(int, int)
{
    // Axis and operation are kept, so a second press without moving the mouse drags the same
    // handle again.
    moving_ = false;
}

// ---- Operations ----

TVector TGLGizmo::MouseWorldPos(int X, int Y)
{
    TVector result{0, 0, 0, 0};
    if (selectedObj_ == nullptr || viewer_ == nullptr)
        return result;
    const float invertedY = float(viewer_->Height() - Y);
    const TVector screen{float(X), invertedY, 0, 0};
    const TVector at = selectedObj_->AbsolutePosition();
    TGLStageBuffer* buffer = viewer_->Buffer();
    switch (selAxis_) {
    case gaX:
        // A single axis is dragged on a plane that contains it. If the view ray misses that plane,
        // pixels are used instead, five to a unit: going from X 100 to 105 moves the value from 20
        // to 21.
        if (!buffer->ScreenVectorIntersectWithPlaneXZ(screen, at[1], result))
            result = TVector{float(X) / 5, 0, 0, 0};
        break;
    case gaY:
        if (!buffer->ScreenVectorIntersectWithPlaneYZ(screen, at[0], result))
            result = TVector{0, invertedY / 5, 0, 0};
        break;
    case gaZ:
        if (!buffer->ScreenVectorIntersectWithPlaneYZ(screen, at[0], result))
            result = TVector{0, 0, -invertedY / 5, 0};
        break;
    case gaXY:
        buffer->ScreenVectorIntersectWithPlaneXY(screen, at[2], result);
        break;
    case gaXZ:
        buffer->ScreenVectorIntersectWithPlaneXZ(screen, at[1], result);
        break;
    case gaYZ:
        buffer->ScreenVectorIntersectWithPlaneYZ(screen, at[0], result);
        break;
    case gaNone:
        break;
    }
    return result;
}

void TGLGizmo::FireBeforeUpdate(TVector& vector)
{
    // Handlers get the vector by reference before it is applied and may change it. They may also
    // drop the selection, so the operations test selectedObj_ again after this call.
    if (OnBeforeUpdate)
        OnBeforeUpdate(this, selectedObj_, selAxis_, operation_, vector);
}

void TGLGizmo::OpeMove(const TVector& mousePos)
{
    // Snapping both ends makes the steps add up. With moveCoef_ 0.5, going from 0.7 to 0.8 snaps
    // to 0.5 and 1.0 and moves by 0.5, and a further move to 0.9 also snaps to 1.0 and adds
    // nothing.
    const TVector snapped = SnapVector(mousePos, moveCoef_);
    const TVector lastSnapped = SnapVector(lastMouseWorldPos_, moveCoef_);
    TVector delta = VectorSubtract(snapped, lastSnapped);
    switch (selAxis_) {
    case gaX:
        delta = TVector{delta[0], 0, 0, 0};
        break;
    case gaY:
        delta = TVector{0, delta[1], 0, 0};
        break;
    case gaZ:
        delta = TVector{0, 0, delta[2], 0};
        break;
    // For a plane the delta is used whole, because both points lie on that plane and the third
    // component cancels out.
    default:
        break;
    }
    FireBeforeUpdate(delta);
    if (selectedObj_ == nullptr)
        return;
    // The delta is in world space while Position is relative to the parent, so it must be
    // converted or a turned or scaled parent would send the object astray.
    if (TGLBaseSceneObject* parent = selectedObj_->Parent())
        delta = parent->AbsoluteToLocal(delta);
    // Most small mouse moves stay within one snap step; skipping a zero delta spares the object a
    // needless change.
    if (VectorLength(delta) > 0)
        selectedObj_->Position()->Translate(delta);
}

namespace {

// Turns the object's matrix by angle degrees about axis through origin, both in its parent's space.
void RotateAroundArbitraryAxis(TGLBaseSceneObject* object, const TAffineVector& axis, const TAffineVector& origin,
                               float angle)
{
    // Shifts origin to zero, turns there and shifts back, so the object turns about that point and
    // not about its parent's origin. The order of the three factors matters.
    const TMatrix toOrigin = CreateTranslationMatrix(TAffineVector{-origin[0], -origin[1], -origin[2]});
    const TMatrix rotation = CreateRotationMatrix(axis, DegToRad(angle));
    const TMatrix back = CreateTranslationMatrix(origin);
    const TMatrix m = MatrixMultiply(MatrixMultiply(toOrigin, rotation), back);
    object->SetMatrix(MatrixMultiply(object->Matrix(), m));
    object->Roll(0);
    object->Pitch(0);
    object->Turn(0);
}

} // namespace

void TGLGizmo::OpeRotate(int X, int Y)
{
    float rx = 0;
    float ry = 0;
    // Returns the degrees for one mouse direction. Movement below rotationCoef_ gives 0 and leaves
    // the anchor, so slow movement collects until it is enough. With 5, 12 pixels make 2.4,
    // rounded to 2 steps or 10 degrees; with 0.5, 3 pixels give 1.5 degrees.
    const auto step = [this](int position, int& anchor) {
        const int moved = position - anchor;
        if (std::abs(moved) < rotationCoef_)
            return 0.0f;
        const float steps = rotationCoef_ > 1 ? float(Round(double(moved) / double(rotationCoef_))) : float(moved);
        anchor = position;
        return steps * rotationCoef_;
    };
    rx = step(X, rotationAnchorX_);
    ry = step(Y, rotationAnchorY_);
    // The first value comes from horizontal and the second from vertical mouse movement; handlers
    // of OnBeforeUpdate see them in this order.
    TVector angles{rx, ry, 0, 0};
    FireBeforeUpdate(angles);
    if (selectedObj_ == nullptr)
        return;
    TMatrix toParent{};
    if (TGLBaseSceneObject* parent = selectedObj_->Parent())
        toParent = parent->InvAbsoluteMatrix();
    else
        toParent = TMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const TAffineVector axisX = VectorTransform(TAffineVector{1, 0, 0}, toParent);
    const TAffineVector axisY = VectorTransform(TAffineVector{0, 1, 0}, toParent);
    const TAffineVector axisZ = VectorTransform(TAffineVector{0, 0, 1}, toParent);
    const TAffineVector origin = selectedObj_->Position()->AsAffineVector();
    switch (selAxis_) {
    case gaX:
        RotateAroundArbitraryAxis(selectedObj_, axisX, origin, angles[1]);
        break;
    case gaY:
        RotateAroundArbitraryAxis(selectedObj_, axisY, origin, angles[0]);
        break;
    case gaZ:
        RotateAroundArbitraryAxis(selectedObj_, axisZ, origin, angles[1]);
        break;
    // A plane turns the object twice, once about each of its axes, the second turn acting on the
    // result of the first.
    case gaXY:
        RotateAroundArbitraryAxis(selectedObj_, axisX, origin, angles[1]);
        RotateAroundArbitraryAxis(selectedObj_, axisY, origin, angles[0]);
        break;
    case gaXZ:
        RotateAroundArbitraryAxis(selectedObj_, axisX, origin, angles[1]);
        RotateAroundArbitraryAxis(selectedObj_, axisZ, origin, angles[0]);
        break;
    case gaYZ:
        RotateAroundArbitraryAxis(selectedObj_, axisY, origin, angles[1]);
        RotateAroundArbitraryAxis(selectedObj_, axisZ, origin, angles[0]);
        break;
    case gaNone:
        break;
    }
}

void TGLGizmo::OpeScale(const TVector& mousePos)
{
    const TVector snapped = SnapVector(mousePos, scaleCoef_);
    const TVector lastSnapped = SnapVector(lastMouseWorldPos_, scaleCoef_);
    TVector delta = VectorSubtract(snapped, lastSnapped);
    // Reduces the delta to one axis, or copies that axis to all three for uniform scaling. The
    // value is read before delta is overwritten. With index 1 and a value of 0.5 the result is 0,
    // 0.5, 0, or 0.5 three times when uniform.
    const auto only = [&](int index) {
        const float value = delta[index];
        if (forceUniformScale_)
            delta = TVector{value, value, value, 0};
        else
            delta = TVector{index == 0 ? value : 0, index == 1 ? value : 0, index == 2 ? value : 0, 0};
    };
    switch (selAxis_) {
    case gaX:
        only(0);
        break;
    case gaY:
        only(1);
        break;
    case gaZ:
        only(2);
        break;
    default:
        break;
    }
    FireBeforeUpdate(delta);
    if (selectedObj_ == nullptr)
        return;
    // The delta is added and not multiplied: a scale of 2 with a delta of 0.5 becomes 2.5.
    selectedObj_->Scale()->Translate(delta);
    UpdateGizmo();
}

// ---- Placing the tree ----

void TGLGizmo::UpdateInfoLabel()
{
    if (infoLabel_ == nullptr)
        return;
    std::string text;
    if (selectedObj_ != nullptr) {
        if (visibleInfoLabels_.Contains(vliName))
            text = selectedObj_->Name();
        const char* operationName = nullptr;
        const TGLCoordinates* values = nullptr;
        switch (operation_) {
        case gopMove:
            operationName = "Move";
            values = selectedObj_->Position();
            break;
        case gopRotate:
            operationName = "Rotate";
            values = selectedObj_->Rotation();
            break;
        case gopScale:
            operationName = "Scale";
            values = selectedObj_->Scale();
            break;
        default:
            break;
        }
        if (visibleInfoLabels_.Contains(vliOperation) && operationName != nullptr) {
            if (!text.empty())
                text += " - ";
            text += operationName;
        }
        if (visibleInfoLabels_.Contains(vliCoords) && values != nullptr) {
            if (!text.empty())
                text += " - ";
            text += Coordinates(values->AsVector());
        }
    }
    infoLabel_->SetText(text);
}

void TGLGizmo::UpdateGizmo()
{
    // Measures the selected object afresh, so the box follows a change of scale. The zero
    // dimensions are just a placeholder, as the overload hides the tree when nothing is selected.
    UpdateGizmo(selectedObj_ != nullptr ? selectedObj_->AxisAlignedDimensions() : TVector{});
}

void TGLGizmo::UpdateGizmo(const TVector& newDimensions)
{
    if (root_ == nullptr)
        return;
    if (selectedObj_ == nullptr) {
        // Hides the tree but never shows it again further down; that is left to SetVisible.
        root_->SetVisible(false);
        return;
    }
    root_->Position()->SetAsVector(selectedObj_->AbsolutePosition());
    if (gizmoElements_.Contains(geObjectInfos))
        UpdateInfoLabel();
    TMatrix boxMatrix = selectedObj_->AbsoluteMatrix();
    // root_ already stands at the object's position, so the translation is removed here; otherwise
    // the box would be shifted twice.
    boxMatrix[3] = TVector{0, 0, 0, 1};
    boundingBox_->SetMatrix(boxMatrix);
    ApplyBoundingBoxColor();
    infoLabel_->ModulateColor()->SetColor(visibleInfoLabelsColor_->Color());
    objDimensions_ = newDimensions;
    // Dimensions are taken as half sizes: 0.5, 1, 0.5 scales the box by 1, 2, 1.
    boundingBox_->Scale()->SetVector(newDimensions[0] * 2, newDimensions[1] * 2, newDimensions[2] * 2);

    Assert(viewer_ != nullptr, cNoViewer);
    TGLCamera* camera = viewer_->GetCamera();
    // Without a camera the box is already placed, while labels and group sizes keep their last
    // state.
    if (camera == nullptr)
        return;
    const TVector cameraPosition = camera->AbsolutePosition();
    const TVector cameraUp = camera->Up()->AsVector();
    // The texts are flat and must be turned to the camera. This happens only here, so after a
    // camera move UpdateGizmo has to be called to refresh them and the zoom.
    for (TGLFlatText* label : axisLabels_)
        label->PointTo(cameraPosition, cameraUp);
    infoLabel_->PointTo(cameraPosition, cameraUp);
    infoLabel_->StructureChanged();
    // Growing with distance keeps the handles at about the same size on screen: a distance of 10
    // with a factor of 5 gives 2. The bounding box is not in the list below, because it has to
    // match the object.
    const float zoom = autoZoom_ ? camera->DistanceTo(selectedObj_) / autoZoomFactor_ : zoomFactor_;
    for (TGLDummyCube* group : {moveGroup_, rotateGroup_, scaleGroup_, axisLabelGroup_, infoGroup_})
        group->Scale()->SetVector(zoom, zoom, zoom);
}

// ---- Unit start-up ----

void GLGizmoInitialization()
{
    // Streaming finds a class by its registered name, so this must run before a stored gizmo is
    // loaded; GLGizmoFinalization takes the entry out again.
    RegisterClass(TGLGizmo::StaticClass());
}

void GLGizmoFinalization()
{
    UnRegisterClass(TGLGizmo::StaticClass());
}

} // namespace vx
