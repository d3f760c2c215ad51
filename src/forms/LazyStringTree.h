// A tree of text nodes made only when they are needed: the program says how many root nodes there are, and the
// tree asks for a node's data when it first needs the node, for its number of children when they are first
// needed, and for its text and icon when it shows it. Nothing is copied into the tree but each node's record.
#pragma once

#include "forms/Controls.h"
#include "forms/ImgList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

class TLazyStringTree;

// The record every node carries for its program: a number, a kind and an object (-1, -1 and none until the
// node is initialised).
struct TLazyNodeData {
    int32_t Index = -1;
    int32_t Kind = -1;
    TObject* Object = nullptr;
};

// What the node-initialisation event may set on a node.
enum TLazyInitState : uint8_t { lisHasChildren, lisExpanded, lisDisabled, lisHidden };
using TLazyInitStates = TSet<TLazyInitState>;

class TLazyNode {
public:
    TLazyNodeData Data;

    TLazyNode* Parent() const { return parent_; }
    // A number no other node of the tree had or will have: widgets hold nodes by it.
    uint64_t Id() const { return id_; }
    // The node's place among its siblings.
    int32_t Position() const { return position_; }
    // The children made so far (none before the tree asked for them).
    int32_t ChildCount() const { return static_cast<int32_t>(children_.size()); }
    TLazyNode* Child(int32_t index) const { return children_[static_cast<size_t>(index)].get(); }
    bool Initialized() const { return initialized_; }
    bool ChildrenInitialized() const { return childrenInitialized_; }
    // Marked as having children: the expand button shows before they are made.
    bool HasChildren() const { return hasChildren_; }
    bool Expanded() const { return expanded_; }
    bool Disabled() const { return disabled_; }
    bool Hidden() const { return hidden_; }

private:
    friend class TLazyStringTree;
    TLazyNode* parent_ = nullptr;
    uint64_t id_ = 0;
    int32_t position_ = 0;
    bool initialized_ = false;
    bool childrenInitialized_ = false;
    bool hasChildren_ = false;
    bool expanded_ = false;
    bool disabled_ = false;
    bool hidden_ = false;
    std::vector<std::unique_ptr<TLazyNode>> children_;
};

class TLazyStringTree : public TWinControl {
    VX_CLASS(TLazyStringTree, TWinControl)
public:
    // (tree, parent or nil for a root node, node, states): fills the node's record and its states.
    using TInitNodeEvent =
        std::function<void(TLazyStringTree* sender, TLazyNode* parent, TLazyNode* node, TLazyInitStates& states)>;
    // (tree, node, child count): how many children a node marked as having them has.
    using TInitChildrenEvent = std::function<void(TLazyStringTree* sender, TLazyNode* node, int32_t& childCount)>;
    using TGetTextEvent = std::function<std::string(TLazyStringTree* sender, TLazyNode* node)>;
    // -1 for no icon.
    using TGetImageIndexEvent = std::function<int32_t(TLazyStringTree* sender, TLazyNode* node)>;
    using TNodeEvent = std::function<void(TLazyStringTree* sender, TLazyNode* node)>;
    using TNodeAllowedEvent = std::function<void(TLazyStringTree* sender, TLazyNode* node, bool& allowed)>;
    using TNewTextEvent = std::function<void(TLazyStringTree* sender, TLazyNode* node, const std::string& text)>;
    // (tree, drag source, node under the pointer or nil, accept).
    using TNodeDragOverEvent =
        std::function<void(TLazyStringTree* sender, TObject* source, TLazyNode* target, bool& accept)>;
    using TNodeDragDropEvent = std::function<void(TLazyStringTree* sender, TObject* source, TLazyNode* target)>;

    explicit TLazyStringTree(TComponent* owner);
    ~TLazyStringTree() override;

    // What the widget is told: the nodes changed in shape (made, removed, expanded), a node's text or icon
    // changed, or the selection moved.
    enum TLazyTreeProperty : uint32_t { ltpStructure, ltpNodes, ltpSelection, ltpEdit };

    TInitNodeEvent OnInitNode;
    TInitChildrenEvent OnInitChildren;
    TGetTextEvent OnGetText;
    TGetImageIndexEvent OnGetImageIndex;
    // The selected node changed (nil when none is selected now).
    TNodeEvent OnChange;
    // Whether the user may edit the node's text; refused unless the handler allows it.
    TNodeAllowedEvent OnEditing;
    TNewTextEvent OnNewText;
    // Whether a drag may start from the node the user presses on (the pointer has moved past the threshold).
    TNodeAllowedEvent OnDragAllowed;
    TNodeDragOverEvent OnNodeDragOver;
    TNodeDragDropEvent OnNodeDragDrop;

    TCustomImageList* Images() const { return images_; }
    void SetImages(TCustomImageList* value);
    // How far, in pixels, the pointer moves from the press before a drag starts.
    int32_t DragDistance() const { return dragDistance_; }
    void SetDragDistance(int32_t value) { dragDistance_ = value > 0 ? value : 1; }

    // Root nodes: a smaller count drops the last ones, a larger one adds uninitialised nodes.
    int32_t RootNodeCount() const { return root_.ChildCount(); }
    void SetRootNodeCount(int32_t value);
    void Clear();
    void BeginUpdate();
    void EndUpdate();
    bool InUpdate() const { return updateCount_ > 0; }

    // Nodes made initialised on the way. Tree order is depth first; GetNext makes the children of a node marked
    // as having them, expanded or not.
    TLazyNode* GetFirst();
    TLazyNode* GetNext(TLazyNode* node);
    TLazyNode* GetFirstChild(TLazyNode* node);
    TLazyNode* GetNextSibling(TLazyNode* node);
    TLazyNode* GetPreviousSibling(TLazyNode* node);
    // The root node at that place, initialised; nil past the count.
    TLazyNode* RootNode(int32_t index);
    // The children of the node made and initialised (asked of OnInitChildren the first time).
    int32_t ChildCount(TLazyNode* node);
    // 0 for root nodes.
    int32_t NodeLevel(const TLazyNode* node) const;
    bool IsInSubtree(const TLazyNode* node, const TLazyNode* subtreeRoot) const;

    std::string Text(TLazyNode* node);
    int32_t ImageIndex(TLazyNode* node);
    // Text set by the program: OnNewText decides what becomes of it.
    void SetText(TLazyNode* node, const std::string& text);
    // The user's edit: OnEditing may allow it; true when it started.
    bool EditNode(TLazyNode* node);
    TLazyNode* EditedNode() const { return edited_; }
    // The widget's end of an edit.
    void EndEdit(bool accept, const std::string& text);

    void SetExpanded(TLazyNode* node, bool value);
    void SetDisabled(TLazyNode* node, bool value);
    void SetHidden(TLazyNode* node, bool value);
    // Hidden itself or under a hidden node.
    bool IsHiddenInTree(const TLazyNode* node) const;

    // One node at most is selected; it is also the focused node.
    TLazyNode* SelectedNode() const { return selected_; }
    TLazyNode* FocusedNode() const { return selected_; }
    void SetSelected(TLazyNode* node, bool value);
    void SetFocusedNode(TLazyNode* node);

    // The node's data asked again (its states kept but what the event sets), and with recursive its made
    // children too, each node's child count asked again: children are added or dropped at the end.
    void ReinitNode(TLazyNode* node, bool recursive);
    // Shows the node's text and icon again, and its subtree's.
    void InvalidateNode(TLazyNode* node);

    // Drags inside the tree: a press and a move of DragDistance from it with the left button alone start one
    // from the pressed node when OnDragAllowed allows it; the widget asks DragOverNode while the pointer moves and
    // DropOnNode where it is released.
    bool CanStartDragFrom(TLazyNode* node);
    bool DragOverNode(TLazyNode* target);
    void DropOnNode(TLazyNode* target);

    // The widget's reports of what the user did.
    void WidgetExpanded(TLazyNode* node, bool expanded);
    void WidgetSelected(TLazyNode* node);

    // The invisible parent of the root nodes.
    TLazyNode* RootParent() { return &root_; }
    // The node of that number while it exists, else nil (the root parent's number is 0).
    TLazyNode* NodeOfId(uint64_t id);

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void InitNode(TLazyNode* node);
    void InitChildren(TLazyNode* node);
    void SetChildCount(TLazyNode* node, int32_t count);
    void ReinitRecursive(TLazyNode* node, bool recursive);
    void Forget(const TLazyNode* node);
    // Drops the node and its subtree from the numbers.
    void Unnumber(const TLazyNode* node);
    void Changed(TLazyTreeProperty what);
    void ChangeSelection(TLazyNode* node);

    TLazyNode root_;
    TCustomImageList* images_ = nullptr;
    TLazyNode* selected_ = nullptr;
    TLazyNode* edited_ = nullptr;
    int32_t updateCount_ = 0;
    bool structureChanged_ = false;
    bool nodesChanged_ = false;
    int32_t dragDistance_ = 5;
    uint64_t lastId_ = 0;
    std::unordered_map<uint64_t, TLazyNode*> nodesById_;
};

} // namespace vx
