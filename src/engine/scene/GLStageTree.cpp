// The scene object as a node: its children, naming, update counter, change notification, copying and streaming.
#include "engine/base/GLContext.h"
#include "engine/base/GLCrossPlatform.h"
#include "engine/scene/GLStage.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace vx {

namespace {

// The slot is built on the first call, so a handler can be registered from another unit's static
// initialiser without depending on initialisation order.
TNotifyEvent& NameChangeHook()
{
    static TNotifyEvent hook;
    return hook;
}

constexpr TMatrix IdentityMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The component writer and reader buffer size of the behaviours and effects data.
constexpr int cItemsFilerBufferSize = 16384;

// Searches from the end: removing the last child, the common case, costs nothing more.
int IndexFromEnd(const TPersistentObjectList& list, const TObject* item)
{
    for (int i = list.Count() - 1; i >= 0; --i)
        if (list.Items(i) == item)
            return i;
    return -1;
}

} // namespace

// There is one slot, so registering a second handler replaces the first.
void RegisterGLBaseSceneObjectNameChangeEvent(const TNotifyEvent& notifyEvent)
{
    NameChangeHook() = notifyEvent;
}

// The argument is not compared with the registered handler; the slot is emptied whatever it holds.
void DeRegisterGLBaseSceneObjectNameChangeEvent(const TNotifyEvent&)
{
    NameChangeHook() = TNotifyEvent();
}

TNotifyEvent GLBaseSceneObjectNameChangeEvent()
{
    return NameChangeHook();
}

// ---- Life cycle ----

TGLBaseSceneObject::TGLBaseSceneObject(TComponent* AOwner)
    : TGLCoordinatesUpdateAbleComponent(AOwner), localMatrix_(std::make_unique<TMatrix>(IdentityMatrix))
{
    // The fourth component separates points from vectors: 1 for the position, 0 for the others. A
    // new node looks along +Z with +Y up, which keeps the two axes perpendicular from the start.
    position_ = std::make_unique<TGLCoordinates>(this, TVector{0, 0, 0, 1}, csPoint);
    direction_ = std::make_unique<TGLCoordinates>(this, TVector{0, 0, 1, 0}, csVector);
    up_ = std::make_unique<TGLCoordinates>(this, TVector{0, 1, 0, 0}, csVector);
    scale_ = std::make_unique<TGLCoordinates>(this, TVector{1, 1, 1, 0}, csVector);
    rotation_ = std::make_unique<TGLCoordinates>(this, TVector{0, 0, 0, 0}, csVector);
    // Held for the node's whole life and given back in the destructor.
    selectionName_ = AcquireSelectionName(this);
}

namespace {

// Every camera below node is removed with its children moving up to its parent, and freed.
void FreeDescendantCameras(TGLBaseSceneObject* node)
{
    int i = 0;
    // The count is read again on every pass, because removing a camera both shortens the list and
    // appends that camera's children to it.
    while (i < node->Count()) {
        TGLBaseSceneObject* child = node->Children(i);
        // Going down first means the camera's own subtree has lost its cameras before its children
        // move up.
        FreeDescendantCameras(child);
        if (dynamic_cast<TGLCamera*>(child) != nullptr) {
            node->Remove(child, true);
            delete child;
        } else {
            // The index advances only when nothing was removed, since a removal slides the next
            // child into slot i. With children [A, Cam, B] and X below Cam, the list becomes [A,
            // B, X] while i stays 1, so B and then X are still visited.
            ++i;
        }
    }
}

} // namespace

TGLBaseSceneObject* TGLBaseSceneObject::CreateAsChild(TClass aClass, TGLBaseSceneObject* aParentOwner)
{
    // The static_cast below is unchecked and relies on this test.
    Assert(aClass != nullptr && aClass->InheritsFrom(TGLBaseSceneObject::StaticClass()), "Not a scene object class");
    // The parent is also the component owner here, unlike in AddNewChild, so a later Remove from
    // this parent gives up the ownership as well.
    auto* node = static_cast<TGLBaseSceneObject*>(aClass->CreateComponent(aParentOwner));
    aParentOwner->AddChild(node);
    return node;
}

TGLBaseSceneObject::~TGLBaseSceneObject()
{
    Destroying();
    ReleaseSelectionName(selectionName_);
    // Never initialised after death.
    if (scene_ != nullptr && scene_->InitializableObjects() != nullptr)
        scene_->InitializableObjects()->RemoveObject(this);
    // Runs while the child list and scene pointer are still in place: a camera's children are
    // handed to this node through AddChild, and are freed with the other children further down.
    FreeDescendantCameras(this);
    absoluteMatrices_.reset();
    localMatrix_.reset();
    effects_.reset();
    behaviours_.reset();
    listHandle_.reset();
    position_.reset();
    rotation_.reset();
    direction_.reset();
    up_.reset();
    scale_.reset();
    // A node deleted on its own must leave its parent's list, or the parent would keep a dangling
    // pointer. When DeleteChildren does the deleting, parent_ is already null and this is skipped.
    if (parent_ != nullptr)
        parent_->Remove(this, false);
    // Has to follow the Remove above, which leaves scene_ set and reports this node to the scene
    // as detached.
    if (scene_ != nullptr)
        scene_->ForgetDetached(this);
    // By now parent_ is null, so the bounding box change raised by DeleteChildren no longer climbs
    // to a parent.
    if (children_ != nullptr) {
        DeleteChildren();
        children_.reset();
    }
}

void TGLBaseSceneObject::Publish(TPublisher& p)
{
    p.Property("TagFloat", &TGLBaseSceneObject::TagFloat, &TGLBaseSceneObject::SetTagFloat);
}

// ---- Children ----

TPersistentObjectList& TGLBaseSceneObject::ChildList()
{
    // The list is created on first use, so leaf nodes carry none and code that reads children_
    // directly must allow for null.
    if (children_ == nullptr)
        children_ = std::make_unique<TPersistentObjectList>();
    return *children_;
}

void TGLBaseSceneObject::TreeChanged()
{
    if (scene_ != nullptr)
        scene_->TreeChanged();
}

int TGLBaseSceneObject::IndexOfChild(TGLBaseSceneObject* aChild) const
{
    return children_ != nullptr ? children_->IndexOf(aChild) : -1;
}

int TGLBaseSceneObject::GetIndex() const
{
    // A node without a parent, such as a root or a detached node, reports -1.
    return parent_ != nullptr ? parent_->IndexOfChild(const_cast<TGLBaseSceneObject*>(this)) : -1;
}

void TGLBaseSceneObject::SetIndex(int aValue)
{
    if (parent_ == nullptr)
        return;
    // Kept in a local because Remove clears parent_ before Insert is called.
    TGLBaseSceneObject* parent = parent_;
    const int count = parent->GetCount();
    // Out of range values are pulled to the nearest end: with three children, 10 becomes 2 and -5
    // becomes 0.
    aValue = std::clamp(aValue, 0, count - 1);
    if (aValue == GetIndex())
        return;
    TGLStage* scene = scene_;
    if (scene != nullptr)
        scene->BeginUpdate();
    // The target index counts positions after the move. Moving A to 2 in [A, B, C] leaves [B, C],
    // and inserting at 2, now the end of the list, gives [B, C, A]. The scene's update counter is
    // raised around both steps.
    parent->Remove(this, false);
    parent->Insert(aValue, this);
    if (scene != nullptr)
        scene->EndUpdate();
}

void TGLBaseSceneObject::AddChild(TGLBaseSceneObject* AChild)
{
    // A child of another parent leaves it first: in two child lists it would be freed twice.
    if (AChild->parent_ != nullptr)
        AChild->parent_->Remove(AChild, false);
    if (scene_ != nullptr)
        scene_->AssignLightSlots(AChild);
    // Children are drawn from this list by index elsewhere in the class, so a new child always
    // takes the last position; Insert is the way to choose another one.
    ChildList().Add(AChild);
    // Must be done here, against the child's old scene: SetScene drops the detached entry only for
    // a node without a parent, and parent_ is set on the next line.
    if (AChild->scene_ != nullptr)
        AChild->scene_->ForgetDetached(AChild);
    AChild->parent_ = this;
    // Carries the scene down the child's whole subtree. If the child already has this scene, the
    // call returns at once.
    AChild->SetScene(scene_);
    TreeChanged();
    TransformationChanged();
    AChild->TransformationChanged();
    // Fired after the links, scene and transformation notices are done, so the handler sees the
    // child in its new place.
    AChild->FireAddedToParent();
    SetBBChanges(bbChanges_ + TObjectBBChanges{oBBcChild});
}

TGLBaseSceneObject* TGLBaseSceneObject::AddNewChild(TGLStageObjectClass AChild)
{
    Assert(AChild != nullptr && AChild->InheritsFrom(TGLBaseSceneObject::StaticClass()), "Not a scene object class");
    // The new node belongs to this node's owner, not to this node; the child list alone expresses
    // the parent relation.
    auto* node = static_cast<TGLBaseSceneObject*>(AChild->CreateComponent(Owner()));
    AddChild(node);
    return node;
}

TGLBaseSceneObject* TGLBaseSceneObject::AddNewChildFirst(TGLStageObjectClass AChild)
{
    Assert(AChild != nullptr && AChild->InheritsFrom(TGLBaseSceneObject::StaticClass()), "Not a scene object class");
    auto* node = static_cast<TGLBaseSceneObject*>(AChild->CreateComponent(Owner()));
    Insert(0, node);
    return node;
}

void TGLBaseSceneObject::Insert(int AIndex, TGLBaseSceneObject* AChild)
{
    TPersistentObjectList& list = ChildList();
    // The child leaves its old parent before the index is checked. If that parent is this node,
    // AIndex refers to the list without the child: inserting A at 2 in [A, B, C] gives [B, C, A].
    if (AChild->parent_ != nullptr)
        AChild->parent_->Remove(AChild, false);
    // An index equal to the count is accepted and appends.
    if (AIndex < 0 || AIndex > list.Count())
        throw EListError("List index out of bounds (" + IntToStr(AIndex) + ")");
    if (AChild->scene_ != nullptr)
        AChild->scene_->ForgetDetached(AChild);
    list.Insert(AIndex, AChild);
    AChild->parent_ = this;
    if (AChild->scene_ != scene_)
        AChild->DestroyHandles();
    AChild->SetScene(scene_);
    TreeChanged();
    if (scene_ != nullptr)
        scene_->AssignLightSlots(AChild);
    AChild->TransformationChanged();
    AChild->FireAddedToParent();
}

void TGLBaseSceneObject::Remove(TGLBaseSceneObject* aChild, bool keepChildren)
{
    // A null pointer or a node with another parent is ignored, so parent_ of a foreign child is
    // never cleared by mistake.
    if (children_ == nullptr || aChild == nullptr || aChild->parent_ != this)
        return;
    if (scene_ != nullptr)
        scene_->ReleaseLightSlots(aChild);
    // A child owned by this node is released from that ownership too, otherwise it would still be
    // freed together with this node.
    if (aChild->Owner() == this)
        RemoveComponent(aChild);
    const int index = IndexFromEnd(*children_, aChild);
    if (index >= 0)
        children_->Delete(index);
    aChild->parent_ = nullptr;
    // The child keeps its scene pointer while detached. The scene is told, and the entry is
    // withdrawn when the node is added again, changes scene or is destroyed.
    if (aChild->scene_ != nullptr)
        aChild->scene_->NoteDetached(aChild);
    TreeChanged();
    if (!keepChildren) {
        NotifyChange(this);
        return;
    }
    // One change for the scene: its update counter is raised with this node's, so that neither the detached child,
    // which keeps its scene, nor the nodes it gives up reach it while they move; it hears the change at the end.
    TGLStage* scene = scene_;
    if (scene != nullptr)
        scene->BeginUpdate();
    BeginUpdate();
    try {
        // Runs backwards because each MoveTo takes an entry out of the child's list. The moved
        // nodes are appended in reverse: children X and Y of the removed node arrive here as Y, X.
        // Subcomponents stay with the removed node.
        for (int i = aChild->GetCount() - 1; i >= 0; --i) {
            TGLBaseSceneObject* grandChild = aChild->GetChild(i);
            if (!ComponentIsSubComponent(grandChild))
                grandChild->MoveTo(this);
        }
    } catch (...) {
        // Both counters must come down on failure as well, or this node and the scene would stay
        // silent from then on.
        EndUpdate();
        if (scene != nullptr)
            scene->EndUpdate();
        throw;
    }
    // The node's counter is lowered first, so its notice reaches the scene while the scene's own
    // counter is still raised.
    EndUpdate();
    if (scene != nullptr)
        scene->EndUpdate();
}

void TGLBaseSceneObject::DeleteChildren()
{
    // Cameras are taken out first; their children join this node's list and are deleted by the
    // loop below.
    FreeDescendantCameras(this);
    if (scene_ != nullptr)
        scene_->ReleaseLightSlots(this);
    if (children_ != nullptr) {
        while (children_->Count() > 0) {
            auto* child = static_cast<TGLBaseSceneObject*>(children_->Pop());
            // The child is already off the list, and clearing parent_ keeps its destructor from
            // calling Remove on this node during the loop.
            child->parent_ = nullptr;
            delete child;
        }
    }
    TreeChanged();
    SetBBChanges(bbChanges_ + TObjectBBChanges{oBBcChild});
}

void TGLBaseSceneObject::MoveTo(TGLBaseSceneObject* newParent)
{
    if (newParent == parent_)
        return;
    if (parent_ != nullptr) {
        // Remove leaves scene_ as it was; AddChild then switches the node to the new parent's
        // scene, or SetScene clears it when there is no new parent.
        parent_->Remove(this, false);
        parent_ = nullptr;
    }
    if (newParent != nullptr)
        newParent->AddChild(this);
    else
        SetScene(nullptr);
}

void TGLBaseSceneObject::MoveUp()
{
    if (parent_ != nullptr)
        parent_->MoveChildUp(parent_->IndexOfChild(this));
}

void TGLBaseSceneObject::MoveDown()
{
    if (parent_ != nullptr)
        parent_->MoveChildDown(parent_->IndexOfChild(this));
}

void TGLBaseSceneObject::MoveFirst()
{
    if (parent_ != nullptr)
        parent_->MoveChildFirst(parent_->IndexOfChild(this));
}

void TGLBaseSceneObject::MoveLast()
{
    if (parent_ != nullptr)
        parent_->MoveChildLast(parent_->IndexOfChild(this));
}

namespace {

void CheckChildIndex(const TPersistentObjectList& list, int index)
{
    if (index < 0 || index >= list.Count())
        throw EListError("List index out of bounds (" + IntToStr(index) + ")");
}

} // namespace

// Strict variant: a missing list fails the assertion and a bad index raises EListError, where
// ExchangeChildrenSafe returns quietly.
void TGLBaseSceneObject::ExchangeChildren(int anIndex1, int anIndex2)
{
    Assert(children_ != nullptr, "No children found!");
    CheckChildIndex(*children_, anIndex1);
    CheckChildIndex(*children_, anIndex2);
    children_->Exchange(anIndex1, anIndex2);
    TreeChanged();
    NotifyChange(this);
}

void TGLBaseSceneObject::ExchangeChildrenSafe(int anIndex1, int anIndex2)
{
    const int count = GetCount();
    // Two equal indexes are dropped too, so no change is announced when nothing would move.
    if (anIndex1 < 0 || anIndex2 < 0 || anIndex1 >= count || anIndex2 >= count || anIndex1 == anIndex2)
        return;
    children_->Exchange(anIndex1, anIndex2);
    TreeChanged();
    NotifyChange(this);
}

void TGLBaseSceneObject::MoveChildUp(int anIndex)
{
    Assert(children_ != nullptr, "No children found!");
    // Zero and negative indexes do nothing, while one past the end raises EListError. With three
    // children, -1 is ignored and 3 throws.
    if (anIndex > 0) {
        CheckChildIndex(*children_, anIndex);
        children_->Exchange(anIndex, anIndex - 1);
        TreeChanged();
        NotifyChange(this);
    }
}

void TGLBaseSceneObject::MoveChildDown(int anIndex)
{
    Assert(children_ != nullptr, "No children found!");
    // The mirror case of MoveChildUp: with three children, 2 and above are ignored, while -1
    // passes this test and raises EListError in the check.
    if (anIndex < children_->Count() - 1) {
        CheckChildIndex(*children_, anIndex);
        children_->Exchange(anIndex, anIndex + 1);
        TreeChanged();
        NotifyChange(this);
    }
}

void TGLBaseSceneObject::MoveChildFirst(int anIndex)
{
    Assert(children_ != nullptr, "No children found!");
    if (anIndex != 0) {
        CheckChildIndex(*children_, anIndex);
        // Unlike an exchange this keeps the order of the others: moving index 2 of [A, B, C] gives
        // [C, A, B].
        children_->Move(anIndex, 0);
        TreeChanged();
        NotifyChange(this);
    }
}

void TGLBaseSceneObject::MoveChildLast(int anIndex)
{
    Assert(children_ != nullptr, "No children found!");
    if (anIndex != children_->Count() - 1) {
        CheckChildIndex(*children_, anIndex);
        // The others close up in order: moving index 0 of [A, B, C] gives [B, C, A].
        children_->Move(anIndex, children_->Count() - 1);
        TreeChanged();
        NotifyChange(this);
    }
}

// Names are compared without regard to case, and null means no match. In a deep search a match
// further down takes precedence: if child A has a grandchild-level Lamp and a direct child is also
// called Lamp, the one below A is returned.
TGLBaseSceneObject* TGLBaseSceneObject::FindChild(const std::string& aName, bool ownChildrenOnly)
{
    TGLBaseSceneObject* direct = nullptr;
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        TGLBaseSceneObject* child = GetChild(i);
        if (SameText(child->Name(), aName)) {
            direct = child;
            break;
        }
    }
    if (!ownChildrenOnly) {
        for (int i = 0; i < count; ++i)
            if (TGLBaseSceneObject* found = GetChild(i)->FindChild(aName, false))
                return found;
    }
    return direct;
}

bool TGLBaseSceneObject::HasSubChildren() const
{
    for (int i = 0; i < GetCount(); ++i)
        if (ComponentIsSubComponent(GetChild(i)))
            return true;
    return false;
}

void TGLBaseSceneObject::SetScene(TGLStage* value)
{
    // Stopping here leaves the subtree unvisited, which relies on children having the same scene
    // as their parent.
    if (value == scene_)
        return;
    // Display lists belong to the old scene's rendering context.
    if (scene_ != nullptr) {
        // A node with a parent is not on the scene's detached list, so the recursive calls for the
        // children skip this.
        if (parent_ == nullptr)
            scene_->ForgetDetached(this);
        DestroyHandles();
        // Initialisation happens in the scene's own frames only.
        if (scene_->InitializableObjects() != nullptr)
            scene_->InitializableObjects()->RemoveObject(this);
    }
    scene_ = value;
    for (int i = 0; i < GetCount(); ++i)
        GetChild(i)->SetScene(value);
}

// ---- Display lists ----

void TGLBaseSceneObject::DestroyHandles()
{
    for (int i = 0; i < GetCount(); ++i)
        GetChild(i)->DestroyHandles();
    DestroyHandle();
}

void TGLBaseSceneObject::DestroyHandle()
{
    if (listHandle_ != nullptr)
        listHandle_->DestroyHandle();
}

bool TGLBaseSceneObject::ListHandleAllocated() const
{
    // A list compiled before the latest structure change does not count as allocated, even though
    // its handle still exists.
    return listHandle_ != nullptr && listHandle_->Handle() != 0 && !changes_.Contains(ocStructure);
}

// ---- Updating and notification ----

void TGLBaseSceneObject::BeginUpdate()
{
    ++updateCount_;
}

void TGLBaseSceneObject::EndUpdate()
{
    // Calls nest: with two open BeginUpdate calls the first EndUpdate is silent and the second
    // sends one notice for everything in between.
    Assert(updateCount_ >= 1, "Unbalanced Begin/EndUpdate");
    if (--updateCount_ == 0)
        NotifyChange(this);
}

bool TGLBaseSceneObject::IsUpdating() const
{
    // Loading from a stream counts as updating, so property setters stay silent until reading
    // ends.
    return updateCount_ != 0 || ComponentState().Contains(csReading);
}

void TGLBaseSceneObject::NotifyChange(TObject*)
{
    // The sender argument is not used; the scene is always given this node.
    if (scene_ != nullptr && !IsUpdating())
        scene_->NotifyChange(this);
}

void TGLBaseSceneObject::StructureChanged()
{
    // The flag stays set until ClearStructureChanged, so repeated changes send one notice. Nodes
    // with osDirectDraw send one for every call.
    if (!changes_.Contains(ocStructure)) {
        changes_.Include(ocStructure);
        NotifyChange(this);
    } else if (objectStyle_.Contains(osDirectDraw)) {
        NotifyChange(this);
    }
}

void TGLBaseSceneObject::ClearStructureChanged()
{
    changes_.Exclude(ocStructure);
    // A rebuilt structure may have a new extent, so the bounding box is marked here and the mark
    // passes up to the parents.
    SetBBChanges(bbChanges_ + TObjectBBChanges{oBBcStructure});
}

void TGLBaseSceneObject::SetBBChanges(TObjectBBChanges value)
{
    // This test also ends the climb through the parents: it stops at the first ancestor that
    // already carries oBBcChild.
    if (value == bbChanges_)
        return;
    bbChanges_ = value;
    if (parent_ != nullptr)
        parent_->SetBBChanges(parent_->bbChanges_ + TObjectBBChanges{oBBcChild});
}

void TGLBaseSceneObject::SetVisible(bool aValue)
{
    if (visible_ != aValue) {
        visible_ = aValue;
        NotifyChange(this);
    }
}

void TGLBaseSceneObject::SetShowAxes(bool aValue)
{
    if (showAxes_ != aValue) {
        showAxes_ = aValue;
        NotifyChange(this);
    }
}

void TGLBaseSceneObject::SetObjectsSorting(TGLObjectsSorting aValue)
{
    if (objectsSorting_ != aValue) {
        objectsSorting_ = aValue;
        NotifyChange(this);
    }
}

void TGLBaseSceneObject::SetVisibilityCulling(TGLVisibilityCulling aValue)
{
    if (visibilityCulling_ != aValue) {
        visibilityCulling_ = aValue;
        NotifyChange(this);
    }
}

void TGLBaseSceneObject::FireAddedToParent()
{
    if (OnAddedToParent)
        OnAddedToParent(this);
}

// ---- Copying, naming, streaming ----

void TGLBaseSceneObject::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TGLBaseSceneObject*>(Source);
    if (source == nullptr) {
        inherited::Assign(Source);
        return;
    }
    DestroyHandles();
    visible_ = source->visible_;
    // The source's matrix may be out of date, so it is refreshed before being copied.
    source->UpdateLocalMatrix();
    SetMatrix(*source->localMatrix_);
    showAxes_ = source->showAxes_;
    objectsSorting_ = source->objectsSorting_;
    visibilityCulling_ = source->visibilityCulling_;
    rotation_->Assign(source->rotation_.get());
    DeleteChildren();
    TGLStage* scene = scene_;
    if (scene != nullptr)
        scene->BeginUpdate();
    try {
        for (int i = 0; i < source->GetCount(); ++i) {
            TGLBaseSceneObject* sourceChild = source->GetChild(i);
            // The copy is created with the source child's own class and linked in before its
            // Assign runs, which repeats the process for the next level down. This method does not
            // copy names.
            AddNewChild(sourceChild->ClassType())->Assign(sourceChild);
        }
    } catch (...) {
        if (scene != nullptr)
            scene->EndUpdate();
        throw;
    }
    if (scene != nullptr)
        scene->EndUpdate();
    OnProgress = source->OnProgress;
    // Where the source has no list, this node's own list is dropped, so nothing of its former
    // behaviours or effects survives the copy.
    if (source->behaviours_ != nullptr)
        Behaviours()->Assign(source->behaviours_.get());
    else
        behaviours_.reset();
    if (source->effects_ != nullptr)
        Effects()->Assign(source->effects_.get());
    else
        effects_.reset();
    SetTag(source->Tag());
    tagFloat_ = source->tagFloat_;
}

void TGLBaseSceneObject::SetName(const std::string& NewName)
{
    if (NewName == Name())
        return;
    // If the inherited call throws, neither the scene nor the hook hears of a rename.
    inherited::SetName(NewName);
    TreeChanged();
    // Works on a copy, so the handler may register or deregister the hook while it runs.
    if (const TNotifyEvent hook = NameChangeHook())
        hook(this);
}

void TGLBaseSceneObject::GetChildren(const TGetChildProc& proc, TComponent*)
{
    for (int i = 0; i < GetCount(); ++i) {
        TGLBaseSceneObject* child = GetChild(i);
        // A child that is not to be saved is left out together with everything below it, since the
        // callback never sees it.
        if (child->CanSaved() && !ComponentIsSubComponent(child))
            proc(child);
    }
}

void TGLBaseSceneObject::SetParentComponent(TComponent* Value)
{
    inherited::SetParentComponent(Value);
    if (parent_ != nullptr) {
        parent_->Remove(this, false);
        parent_ = nullptr;
    }
    // With a null parent the node is just detached and keeps its scene pointer; a parent of an
    // unsupported type clears it instead.
    if (Value == nullptr)
        return;
    // A scene is not itself a node, so the child goes under one of its two roots: cameras under
    // Cameras, everything else under Objects.
    if (auto* scene = dynamic_cast<TGLStage*>(Value)) {
        if (dynamic_cast<TGLCamera*>(this) != nullptr)
            scene->Cameras()->AddChild(this);
        else
            scene->Objects()->AddChild(this);
    } else if (auto* node = dynamic_cast<TGLBaseSceneObject*>(Value)) {
        node->AddChild(this);
    } else {
        SetScene(nullptr);
    }
}

void TGLBaseSceneObject::DefineProperties(TFiler* filer)
{
    inherited::DefineProperties(filer);
    // The last argument governs writing only: an absent or empty list leaves no entry in the
    // stream, while the reading side stays registered.
    filer->DefineBinaryProperty(
        "BehavioursData", [this](TStream& stream) { ReadBehaviours(stream); },
        [this](TStream& stream) { WriteBehaviours(stream); }, behaviours_ != nullptr && behaviours_->Count() > 0);
    filer->DefineBinaryProperty(
        "EffectsData", [this](TStream& stream) { ReadEffects(stream); },
        [this](TStream& stream) { WriteEffects(stream); }, effects_ != nullptr && effects_->Count() > 0);
}

void TGLBaseSceneObject::WriteBehaviours(TStream& stream)
{
    TWriter writer(stream, cItemsFilerBufferSize);
    Behaviours()->WriteToFiler(writer);
    // Pushes what is still in the writer's buffer into the stream.
    writer.FlushBuffer();
}

void TGLBaseSceneObject::ReadBehaviours(TStream& stream)
{
    TReader reader(stream, cItemsFilerBufferSize);
    Behaviours()->ReadFromFiler(reader);
}

void TGLBaseSceneObject::WriteEffects(TStream& stream)
{
    TWriter writer(stream, cItemsFilerBufferSize);
    Effects()->WriteToFiler(writer);
    writer.FlushBuffer();
}

void TGLBaseSceneObject::ReadEffects(TStream& stream)
{
    TReader reader(stream, cItemsFilerBufferSize);
    Effects()->ReadFromFiler(reader);
}

void TGLBaseSceneObject::Loaded()
{
    inherited::Loaded();
    // Whatever was streamed, component 3 is put back to 1 so that the position stays a point.
    position_->SetCoordinate(3, 1);
    if (behaviours_ != nullptr)
        behaviours_->Loaded();
    if (effects_ != nullptr)
        effects_->Loaded();
}

// ---- Roots ----

TGLStageRootObject::TGLStageRootObject(TComponent* AOwner) : TGLBaseSceneObject(AOwner)
{
    auto* scene = dynamic_cast<TGLStage*>(AOwner);
    Assert(scene != nullptr, "A scene root must be owned by a scene");
    isRoot_ = true;
    // With this style StructureChanged notifies the scene on every call, not just the first.
    SetObjectStyle(ObjectStyle() + TGLObjectStyles{osDirectDraw});
    // A root has no parent to inherit a scene from, so it takes it from its owner; nodes added
    // below receive it through AddChild or Insert.
    SetScene(scene);
}

} // namespace vx
