/*
 * Builds a tree on demand: nodes start as bare placeholders, and the event handlers are asked for
 * states, child counts and text when a node is first needed. InitNode fetches a node's states and
 * InitChildren makes its children, and the navigation methods call them as they go. Changes reach
 * the widget through Changed, which BeginUpdate and EndUpdate can batch. Selection and edit are
 * plain pointers into the tree, so they are cleared before their nodes are destroyed.
 */
#include "forms/LazyStringTree.h"

#include "forms/FormsUnitSections.h"
#include "forms/WidgetSet.h"

#include <algorithm>

namespace vx {

TLazyStringTree::TLazyStringTree(TComponent* owner) : TWinControl(owner)
{
    TControlStyle style = ControlStyle();
    style.Exclude(csSetCaption);
    SetControlStyle(style);
    SetTabStop(true);
    SetBounds(Left(), Top(), 200, 200);
}

TLazyStringTree::~TLazyStringTree()
{
    SetImages(nullptr);
}

void TLazyStringTree::SetImages(TCustomImageList* value)
{
    if (value == images_)
        return;
    if (images_ != nullptr)
        images_->RemoveFreeNotification(this);
    images_ = value;
    // Asks to be told when the image list is destroyed, so that Notification can drop the pointer.
    if (value != nullptr)
        value->FreeNotification(this);
    Changed(ltpNodes);
}

void TLazyStringTree::Notification(TComponent* component, TOperation operation)
{
    TWinControl::Notification(component, operation);
    if (operation == opRemove && component == images_) {
        images_ = nullptr;
        Changed(ltpNodes);
    }
}

void TLazyStringTree::Changed(TLazyTreeProperty what)
{
    if (updateCount_ > 0) {
        structureChanged_ = structureChanged_ || what == ltpStructure;
        nodesChanged_ = nodesChanged_ || what == ltpNodes;
        return;
    }
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), what);
}

void TLazyStringTree::BeginUpdate()
{
    ++updateCount_;
}

void TLazyStringTree::EndUpdate()
{
    // An unmatched call is ignored, and in nested batches only the outermost one goes on.
    if (updateCount_ == 0 || --updateCount_ > 0)
        return;
    // The flags are copied and cleared first, so a batch begun during the update starts clean. A
    // structure update takes the place of a nodes update.
    const bool structure = structureChanged_, nodes = nodesChanged_;
    structureChanged_ = nodesChanged_ = false;
    if (structure)
        Changed(ltpStructure);
    else if (nodes)
        Changed(ltpNodes);
}

// ---- Making nodes ----

void TLazyStringTree::SetRootNodeCount(int32_t value)
{
    SetChildCount(&root_, std::max(0, value));
    // No handler is asked about the root, so its states are set by hand.
    root_.childrenInitialized_ = true;
    root_.hasChildren_ = root_.ChildCount() > 0;
    root_.expanded_ = true;
    Changed(ltpStructure);
}

void TLazyStringTree::Clear()
{
    // Deselects while the nodes still exist, since OnChange handlers run here.
    ChangeSelection(nullptr);
    edited_ = nullptr;
    nodesById_.clear();
    root_.children_.clear();
    Changed(ltpStructure);
}

void TLazyStringTree::SetChildCount(TLazyNode* node, int32_t count)
{
    const auto wanted = static_cast<size_t>(std::max(0, count));
    // Children go from the end, so those kept retain their ids and positions: going from 5 to 3
    // removes positions 4 and 3. Forget and Unnumber read the node and must run before pop_back
    // destroys it.
    while (node->children_.size() > wanted) {
        Forget(node->children_.back().get());
        Unnumber(node->children_.back().get());
        node->children_.pop_back();
    }
    node->children_.reserve(wanted);
    while (node->children_.size() < wanted) {
        auto child = std::make_unique<TLazyNode>();
        child->parent_ = node;
        child->id_ = ++lastId_;
        // The size before the push is the child's index in its parent; sibling navigation relies
        // on the two staying equal.
        child->position_ = static_cast<int32_t>(node->children_.size());
        nodesById_.emplace(child->id_, child.get());
        node->children_.push_back(std::move(child));
    }
}

// A node about to go takes the selection and the edit with it.
void TLazyStringTree::Forget(const TLazyNode* node)
{
    // The selection may lie deep below the removed node, so the whole subtree is tested.
    if (selected_ != nullptr && IsInSubtree(selected_, node))
        ChangeSelection(nullptr);
    if (edited_ != nullptr && IsInSubtree(edited_, node))
        edited_ = nullptr;
}

void TLazyStringTree::Unnumber(const TLazyNode* node)
{
    // The descendants are destroyed along with the node, so their ids must leave the map too.
    std::vector<const TLazyNode*> pending{node};
    while (!pending.empty()) {
        const TLazyNode* at = pending.back();
        pending.pop_back();
        nodesById_.erase(at->id_);
        for (const auto& child : at->children_)
            pending.push_back(child.get());
    }
}

// Finds a node by number, with 0 for the root. The id of a removed node gives null, so an id can
// be kept where a pointer would dangle.
TLazyNode* TLazyStringTree::NodeOfId(uint64_t id)
{
    if (id == 0)
        return &root_;
    const auto found = nodesById_.find(id);
    return found != nodesById_.end() ? found->second : nullptr;
}

void TLazyStringTree::InitNode(TLazyNode* node)
{
    if (node == nullptr || node->initialized_)
        return;
    // Set before the handler runs, so a handler that asks for this node's text or children does
    // not start the initialisation again.
    node->initialized_ = true;
    TLazyInitStates states;
    // Top-level nodes are given a null parent, which keeps the internal root out of the handlers'
    // sight.
    if (OnInitNode)
        OnInitNode(this, node->parent_ == &root_ ? nullptr : node->parent_, node, states);
    node->hasChildren_ = states.Contains(lisHasChildren);
    node->disabled_ = states.Contains(lisDisabled);
    node->hidden_ = states.Contains(lisHidden);
    // Must follow hasChildren_, which InitChildren reads when SetExpanded makes the children.
    if (states.Contains(lisExpanded))
        SetExpanded(node, true);
}

void TLazyStringTree::InitChildren(TLazyNode* node)
{
    if (node->childrenInitialized_)
        return;
    node->childrenInitialized_ = true;
    int32_t count = 0;
    if (node->hasChildren_ && OnInitChildren)
        OnInitChildren(this, node, count);
    SetChildCount(node, count);
    // The real count replaces the handler's promise: a node announced with children but given 0 no
    // longer counts as having any.
    node->hasChildren_ = node->ChildCount() > 0;
}

TLazyNode* TLazyStringTree::RootNode(int32_t index)
{
    if (index < 0 || index >= root_.ChildCount())
        return nullptr;
    TLazyNode* node = root_.Child(index);
    InitNode(node);
    return node;
}

int32_t TLazyStringTree::ChildCount(TLazyNode* node)
{
    if (node == nullptr)
        return RootNodeCount();
    // InitNode comes first because InitChildren asks for a count only when hasChildren_ is set.
    InitNode(node);
    InitChildren(node);
    return node->ChildCount();
}

TLazyNode* TLazyStringTree::GetFirst()
{
    return RootNode(0);
}

TLazyNode* TLazyStringTree::GetFirstChild(TLazyNode* node)
{
    if (node == nullptr)
        return GetFirst();
    if (ChildCount(node) == 0)
        return nullptr;
    TLazyNode* child = node->Child(0);
    InitNode(child);
    return child;
}

TLazyNode* TLazyStringTree::GetNextSibling(TLazyNode* node)
{
    if (node == nullptr)
        return nullptr;
    // For a top-level node this is the internal root, so siblings work the same at every level.
    TLazyNode* parent = node->parent_;
    const int32_t next = node->position_ + 1;
    if (next >= parent->ChildCount())
        return nullptr;
    TLazyNode* sibling = parent->Child(next);
    InitNode(sibling);
    return sibling;
}

TLazyNode* TLazyStringTree::GetPreviousSibling(TLazyNode* node)
{
    if (node == nullptr || node->position_ == 0)
        return nullptr;
    TLazyNode* sibling = node->parent_->Child(node->position_ - 1);
    InitNode(sibling);
    return sibling;
}

TLazyNode* TLazyStringTree::GetNext(TLazyNode* node)
{
    if (node == nullptr)
        return nullptr;
    // Goes depth first: for A with children A1 and A2, followed by B, the order is A, A1, A2, B.
    // Collapsed nodes are entered too, so a full walk creates the whole tree.
    if (TLazyNode* child = GetFirstChild(node))
        return child;
    for (TLazyNode* at = node; at != nullptr && at != &root_; at = at->parent_)
        if (TLazyNode* sibling = GetNextSibling(at))
            return sibling;
    return nullptr;
}

int32_t TLazyStringTree::NodeLevel(const TLazyNode* node) const
{
    // Starts at -1 so that a top-level node counts 0 and its child 1; null gives -1.
    int32_t level = -1;
    for (const TLazyNode* at = node; at != nullptr && at != &root_; at = at->parent_)
        ++level;
    return level;
}

bool TLazyStringTree::IsInSubtree(const TLazyNode* node, const TLazyNode* subtreeRoot) const
{
    for (const TLazyNode* at = node; at != nullptr; at = at->parent_)
        if (at == subtreeRoot)
            return true;
    return false;
}

// ---- Text and icons ----

std::string TLazyStringTree::Text(TLazyNode* node)
{
    if (node == nullptr)
        return std::string();
    InitNode(node);
    // The text is not stored but asked for on each call.
    return OnGetText ? OnGetText(this, node) : std::string();
}

int32_t TLazyStringTree::ImageIndex(TLazyNode* node)
{
    if (node == nullptr)
        return -1;
    InitNode(node);
    return OnGetImageIndex ? OnGetImageIndex(this, node) : -1;
}

void TLazyStringTree::SetText(TLazyNode* node, const std::string& text)
{
    if (node == nullptr)
        return;
    InitNode(node);
    // The handler has to keep the new text, since OnGetText is asked for it again afterwards.
    if (OnNewText)
        OnNewText(this, node, text);
    InvalidateNode(node);
}

bool TLazyStringTree::EditNode(TLazyNode* node)
{
    if (node == nullptr)
        return false;
    InitNode(node);
    // Refused unless the handler agrees, so without OnEditing no node can be edited.
    bool allowed = false;
    if (OnEditing)
        OnEditing(this, node, allowed);
    if (!allowed)
        return false;
    edited_ = node;
    Changed(ltpEdit);
    return true;
}

void TLazyStringTree::EndEdit(bool accept, const std::string& text)
{
    TLazyNode* node = edited_;
    // Cleared before SetText, whose handler may start another edit or remove the node.
    edited_ = nullptr;
    if (accept && node != nullptr)
        SetText(node, text);
}

// ---- States ----

void TLazyStringTree::SetExpanded(TLazyNode* node, bool value)
{
    if (node == nullptr)
        return;
    InitNode(node);
    // Children are made on opening only; closing a node never creates them.
    if (value)
        InitChildren(node);
    if (node->expanded_ == value)
        return;
    node->expanded_ = value;
    Changed(ltpStructure);
}

void TLazyStringTree::SetDisabled(TLazyNode* node, bool value)
{
    if (node == nullptr || node->disabled_ == value)
        return;
    node->disabled_ = value;
    Changed(ltpNodes);
}

void TLazyStringTree::SetHidden(TLazyNode* node, bool value)
{
    if (node == nullptr || node->hidden_ == value)
        return;
    node->hidden_ = value;
    Changed(ltpStructure);
}

bool TLazyStringTree::IsHiddenInTree(const TLazyNode* node) const
{
    for (const TLazyNode* at = node; at != nullptr && at != &root_; at = at->parent_)
        if (at->hidden_)
            return true;
    return false;
}

void TLazyStringTree::ChangeSelection(TLazyNode* node)
{
    // Selecting the same node again does not run OnChange.
    if (node == selected_)
        return;
    selected_ = node;
    Changed(ltpSelection);
    if (OnChange)
        OnChange(this, node);
}

void TLazyStringTree::SetSelected(TLazyNode* node, bool value)
{
    if (node == nullptr)
        return;
    InitNode(node);
    if (value)
        ChangeSelection(node);
    else if (node == selected_)
        ChangeSelection(nullptr);
}

void TLazyStringTree::SetFocusedNode(TLazyNode* node)
{
    if (node == nullptr)
        ChangeSelection(nullptr);
    else
        SetSelected(node, true);
}

// ---- Initialising again ----

void TLazyStringTree::ReinitNode(TLazyNode* node, bool recursive)
{
    if (node == nullptr)
        return;
    // The batch merges the changes made at every level into one structure update.
    BeginUpdate();
    ReinitRecursive(node, recursive);
    Changed(ltpStructure);
    EndUpdate();
}

void TLazyStringTree::ReinitRecursive(TLazyNode* node, bool recursive)
{
    // A node not yet initialised is skipped, because its first use will ask the handlers anyway.
    if (!node->initialized_)
        return;
    node->initialized_ = false;
    // Read before InitNode, which may itself make the children when the handler asks for an
    // expanded node; those need no second count.
    const bool childrenMade = node->childrenInitialized_;
    const bool expanded = node->expanded_;
    InitNode(node);
    // A node that was open stays open even if the handler does not ask for it.
    node->expanded_ = node->expanded_ || expanded;
    if (!childrenMade)
        return;
    int32_t count = 0;
    if (node->hasChildren_ && OnInitChildren)
        OnInitChildren(this, node, count);
    // Existing children are kept up to the new count: going from 3 to 5 adds two placeholders,
    // which the recursion below passes over.
    SetChildCount(node, count);
    node->hasChildren_ = node->ChildCount() > 0;
    if (!recursive)
        return;
    for (const auto& child : node->children_)
        ReinitRecursive(child.get(), true);
}

void TLazyStringTree::InvalidateNode(TLazyNode*)
{
    Changed(ltpNodes);
}

// ---- Dragging ----

bool TLazyStringTree::CanStartDragFrom(TLazyNode* node)
{
    if (node == nullptr)
        return false;
    bool allowed = false;
    if (OnDragAllowed)
        OnDragAllowed(this, node, allowed);
    return allowed;
}

bool TLazyStringTree::DragOverNode(TLazyNode* target)
{
    bool accept = false;
    // The tree is passed both as the sender and as the source of the drag.
    if (OnNodeDragOver)
        OnNodeDragOver(this, this, target, accept);
    return accept;
}

void TLazyStringTree::DropOnNode(TLazyNode* target)
{
    // Asks again at the drop, so OnNodeDragDrop runs only for a target accepted at that moment.
    if (!DragOverNode(target))
        return;
    if (OnNodeDragDrop)
        OnNodeDragDrop(this, this, target);
}

// ---- The widget's reports ----

void TLazyStringTree::WidgetExpanded(TLazyNode* node, bool expanded)
{
    // Takes the same path as the program's calls, so a node opened by the user gets its children
    // made here.
    SetExpanded(node, expanded);
}

void TLazyStringTree::WidgetSelected(TLazyNode* node)
{
    if (node == nullptr)
        ChangeSelection(nullptr);
    else
        SetSelected(node, true);
}

void LazyStringTreeInitialization()
{
    RegisterClass(TLazyStringTree::StaticClass());
}

void LazyStringTreeFinalization()
{
    UnRegisterClass(TLazyStringTree::StaticClass());
}

} // namespace vx
