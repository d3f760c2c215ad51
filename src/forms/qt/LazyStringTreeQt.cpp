/*
 * Shows a lazy string tree in a QTreeView through an item model that reads the tree directly and
 * keeps no copy of its nodes. The user's expanding, selecting, editing and dragging go from the
 * view to the tree; the tree's changes arrive at TreeChanged, which repaints, reselects, starts an
 * edit or queues a reset. Both directions can trigger each other, so busy_, reporting_ and
 * applying_ mark who is acting and stop the echo. A reset waits for the event loop, and selection
 * and edit requests that come before it are carried out at its end.
 */
#include "forms/qt/LazyStringTreeQt.h"

#include "forms/Forms.h"
#include "forms/LazyStringTree.h"
#include "forms/qt/ControlWidgets.h"
#include "forms/qt/QtPaint.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QIcon>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeView>

#include <vector>

namespace vx {

namespace {

// Marks a drag as one of a tree node. The data under it is empty, as the tree itself decides what
// a drop on a target does.
constexpr const char* NodeDragFormat = "application/x-vx-lazy-tree-node";

// Keeps an exception of the tree's handlers from unwinding through Qt's frames. The caller goes on
// afterwards, so results it reads must have a default set before the call.
template <class F> void Guarded(TObject* sender, F&& f)
{
    try {
        f();
    } catch (...) {
        if (Application() != nullptr)
            Application()->HandleException(sender, std::current_exception());
    }
}

// The tree's nodes as Qt's items: an index points at its node. Children reach Qt through fetchMore the first time
// their parent opens; a change of the tree's shape resets the model once the program is back in its loop, so it
// never happens inside Qt's own calls into the model.
class TLazyTreeModel : public QAbstractItemModel {
public:
    explicit TLazyTreeModel(TLazyStringTree* tree, QObject* parent) : QAbstractItemModel(parent), tree_(tree) {}

    // The node an index holds by its number; nil for one whose node the tree has dropped since (the view learns of
    // that at the next reset and meanwhile sees no such row).
    TLazyNode* NodeOf(const QModelIndex& index) const
    {
        // An invalid index is Qt's root and is looked up as id 0. Callers that mean a real row
        // test isValid first.
        return tree_->NodeOfId(index.isValid() ? static_cast<uint64_t>(index.internalId()) : 0);
    }
    QModelIndex IndexOf(TLazyNode* node) const
    {
        if (node == nullptr || node == tree_->RootParent())
            return {};
        // The index carries the id and not the node's address, so an index Qt kept after its node
        // was dropped leads to a failed lookup instead of a dangling pointer.
        return createIndex(node->Position(), 0, static_cast<quintptr>(node->Id()));
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override
    {
        TLazyNode* node = NodeOf(parent);
        if (node == nullptr || column != 0 || row < 0 || row >= ShownCount(node))
            return {};
        return createIndex(row, 0, static_cast<quintptr>(node->Child(row)->Id()));
    }
    QModelIndex parent(const QModelIndex& index) const override
    {
        TLazyNode* node = index.isValid() ? NodeOf(index) : nullptr;
        return node != nullptr ? IndexOf(node->Parent()) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent) const override
    {
        TLazyNode* node = NodeOf(parent);
        return node != nullptr ? ShownCount(node) : 0;
    }
    int columnCount(const QModelIndex&) const override { return 1; }
    bool hasChildren(const QModelIndex& parent) const override
    {
        TLazyNode* node = NodeOf(parent);
        if (node == nullptr)
            return false;
        // Before the children are made, the node's own flag decides, so Qt can draw the expander
        // without forcing them into being. Afterwards the real count counts, which may be 0.
        return node->ChildrenInitialized() ? node->ChildCount() > 0 : node->HasChildren();
    }
    bool canFetchMore(const QModelIndex& parent) const override
    {
        TLazyNode* node = NodeOf(parent);
        // The root is left out because ResetNow makes the root nodes itself.
        return parent.isValid() && node != nullptr && node->HasChildren() && !node->ChildrenInitialized();
    }
    void fetchMore(const QModelIndex& parent) override
    {
        TLazyNode* node = NodeOf(parent);
        if (node == nullptr)
            return;
        int32_t count = 0;
        {
            // Making children can change the tree's shape. While busy_ is raised, TreeChanged
            // takes no such notice as a reason for a reset, which would throw away the rows being
            // fetched.
            const TBusy busy(*this);
            Guarded(tree_, [&] {
                count = tree_->ChildCount(node);
                // The empty loop is the work: walking over the siblings makes the tree initialise
                // each one before Qt hears of its row.
                for (TLazyNode* child = tree_->GetFirstChild(node); child != nullptr;
                     child = tree_->GetNextSibling(child)) {
                }
            });
        }
        if (count > 0) {
            // The tree has the children already, but Qt expects the old row count until
            // beginInsertRows returns. With 3 new children, ShownCount gives 0 during that call,
            // and 3 once fetched_ is cleared, which matches the announced rows 0 to 2 when
            // endInsertRows runs.
            fetched_ = node;
            beginInsertRows(parent, 0, count - 1);
            fetched_ = nullptr;
            endInsertRows();
        }
        // Runs after endInsertRows, since the view can hide or expand rows only when Qt knows
        // them.
        if (OnRowsMade)
            OnRowsMade(node);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        TLazyNode* node = index.isValid() ? NodeOf(index) : nullptr;
        if (node == nullptr)
            return {};
        QVariant result;
        // Asking for a text or image index may run handlers that alter the tree, so this counts as
        // busy too. The cast is needed because the counter changes inside a const method. If a
        // handler throws, the result stays an empty QVariant.
        const TBusy busy(*const_cast<TLazyTreeModel*>(this));
        Guarded(tree_, [&] {
            if (role == Qt::DisplayRole || role == Qt::EditRole)
                result = QString::fromStdString(tree_->Text(node));
            else if (role == Qt::DecorationRole)
                result = Icon(tree_->ImageIndex(node));
        });
        return result;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        // Takes a text just for the node the tree is editing; an editor left over from another
        // node changes nothing. The commit goes to the tree through EndEdit, and the model stores
        // no text itself.
        if (!index.isValid() || role != Qt::EditRole || tree_->EditedNode() != NodeOf(index))
            return false;
        Guarded(tree_, [&] { tree_->EndEdit(true, value.toString().toStdString()); });
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // The empty area below the rows accepts drops as well; dropEvent then passes nullptr as
        // the target.
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        TLazyNode* node = NodeOf(index);
        if (node == nullptr)
            return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
        if (!node->Disabled())
            flags |= Qt::ItemIsEnabled;
        // Qt opens an editor on editable items alone, so this limits editing to the node for which
        // the tree has begun an edit.
        if (tree_->EditedNode() == node)
            flags |= Qt::ItemIsEditable;
        return flags;
    }

    // The whole model from the tree again.
    void Reset()
    {
        beginResetModel();
        // The images may have changed together with the nodes, so the icons are made anew when
        // next drawn.
        icons_.clear();
        endResetModel();
    }
    void IconsChanged() { icons_.clear(); }
    bool Busy() const { return busy_ > 0; }

    std::function<void(TLazyNode*)> OnRowsMade;

private:
    // A counter and not a flag, because these scopes can nest: the inner one's end must not clear
    // the outer one's mark.
    struct TBusy {
        explicit TBusy(TLazyTreeModel& m) : model(m) { ++model.busy_; }
        ~TBusy() { --model.busy_; }
        TLazyTreeModel& model;
    };
    // A node's children Qt knows: none before they were fetched, and none while they are being announced.
    int ShownCount(TLazyNode* node) const
    {
        if (!node->ChildrenInitialized() || node == fetched_)
            return 0;
        return node->ChildCount();
    }
    QIcon Icon(int32_t index) const
    {
        TCustomImageList* images = tree_->Images();
        if (images == nullptr || index < 0 || index >= images->Count())
            return {};
        // A changed image count drops the whole cache, as the old slots may no longer match their
        // indexes. Images replaced under an equal count are covered by IconsChanged.
        if (icons_.size() != static_cast<size_t>(images->Count()))
            icons_.assign(static_cast<size_t>(images->Count()), QIcon());
        QIcon& icon = icons_[static_cast<size_t>(index)];
        // A null icon means not made yet, so a bitmap is converted at its first use and not for
        // each paint of a row.
        if (icon.isNull()) {
            TBitmap bitmap;
            images->GetBitmap(index, &bitmap);
            icon = QIcon(QPixmap::fromImage(QImageOfBitmap(bitmap)));
        }
        return icon;
    }

    TLazyStringTree* tree_;
    TLazyNode* fetched_ = nullptr;
    int busy_ = 0;
    mutable std::vector<QIcon> icons_;
};

// The view: expansion, selection and edits reported to the tree; drags started by the tree's rules and their
// targets asked of it.
class TLazyTreeView : public QTreeView {
public:
    TLazyTreeView(TLazyStringTree* tree, QWidget* parent) : QTreeView(parent), tree_(tree)
    {
        model_ = new TLazyTreeModel(tree, this);
        setModel(model_);
        setHeaderHidden(true);
        setUniformRowHeights(true);
        setSelectionMode(QAbstractItemView::SingleSelection);
        // Editing and dragging start by the tree's rules: StartEdit opens the editor, and
        // mouseMoveEvent begins the drag, so Qt's own triggers for both are off.
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setDragEnabled(false);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        viewport()->setAcceptDrops(true);
        model_->OnRowsMade = [this](TLazyNode* node) { ShowStates(node); };
        connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) { Report(index, true); });
        connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) { Report(index, false); });
        // Must come after setModel, which gives the view the selection model connected here.
        connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& current, const QModelIndex&) {
                    if (applying_)
                        return;
                    const TReporting reporting(*this);
                    Guarded(tree_,
                            [&] { tree_->WidgetSelected(current.isValid() ? model_->NodeOf(current) : nullptr); });
                });
        connect(itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
                [this](QWidget*, QAbstractItemDelegate::EndEditHint) {
                    // Qt closes the editor after a commit as well as after a cancel. A commit has
                    // already gone through setData and ended the edit, so an edit still open here
                    // was abandoned.
                    if (tree_->EditedNode() != nullptr)
                        Guarded(tree_, [&] { tree_->EndEdit(false, std::string()); });
                });
        ResetNow();
    }

    // What the tree's change asks of the view.
    void TreeChanged(uint32_t what)
    {
        switch (what) {
        case TLazyStringTree::ltpStructure:
            // Shape changes that come up while the model or view is itself calling the tree are
            // the result of that call, and the caller brings the rows up to date. Others queue a
            // reset.
            if (!model_->Busy() && !reporting_ && !applying_)
                ScheduleReset();
            break;
        case TLazyStringTree::ltpNodes:
            model_->IconsChanged();
            viewport()->update();
            break;
        case TLazyStringTree::ltpSelection:
            // A pending reset shows the selection at its end, when the indexes are right again.
            // During a report the view already has the selection it is reporting.
            if (!resetPending_ && !reporting_)
                ShowSelection();
            break;
        case TLazyStringTree::ltpEdit:
            // An editor opened now would be lost in the coming reset, so the request is remembered
            // for ResetNow.
            if (resetPending_)
                editPending_ = true;
            else
                StartEdit();
            break;
        default:
            break;
        }
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        pressAt_ = e->position().toPoint();
        QTreeView::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const QPoint moved = e->position().toPoint() - pressAt_;
        const int distance = tree_->DragDistance();
        // The distance counts on either axis alone: with a drag distance of 5, a move of 2 across
        // and 5 down starts a drag. A held modifier key or a second button leaves the move to Qt.
        if (e->buttons() == Qt::LeftButton && e->modifiers() == Qt::NoModifier &&
            (std::abs(moved.x()) >= distance || std::abs(moved.y()) >= distance)) {
            TLazyNode* node = tree_->SelectedNode();
            bool allowed = false;
            Guarded(tree_, [&] { allowed = tree_->CanStartDragFrom(node); });
            if (allowed) {
                // The base class does not see this move, so it cannot also treat it as a selection
                // by dragging.
                StartDrag();
                return;
            }
        }
        QTreeView::mouseMoveEvent(e);
    }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (e->source() == this && e->mimeData()->hasFormat(NodeDragFormat))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        bool accept = false;
        if (e->source() == this) {
            // The tree is asked again at each move, with nullptr when the pointer is over no row.
            // If its handler throws, the answer stays no.
            TLazyNode* target = TargetAt(e->position().toPoint());
            Guarded(tree_, [&] { accept = tree_->DragOverNode(target); });
        }
        if (accept)
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dropEvent(QDropEvent* e) override
    {
        if (e->source() != this) {
            e->ignore();
            return;
        }
        TLazyNode* target = TargetAt(e->position().toPoint());
        // The model keeps its rows: the tree's handler moves what the nodes stand for and refreshes them.
        e->setDropAction(Qt::CopyAction);
        e->accept();
        Guarded(tree_, [&] { tree_->DropOnNode(target); });
    }

private:
    struct TReporting {
        explicit TReporting(TLazyTreeView& v) : view(v) { ++view.reporting_; }
        ~TReporting() { --view.reporting_; }
        TLazyTreeView& view;
    };

    TLazyNode* TargetAt(QPoint at) const
    {
        const QModelIndex index = indexAt(at);
        return index.isValid() ? model_->NodeOf(index) : nullptr;
    }
    void Report(const QModelIndex& index, bool expandedNow)
    {
        // Rows that the view opens itself under applying_ show what the tree already knows and are
        // not reported back.
        if (applying_ || !index.isValid())
            return;
        TLazyNode* node = model_->NodeOf(index);
        if (node == nullptr)
            return;
        {
            const TReporting reporting(*this);
            Guarded(tree_, [&] { tree_->WidgetExpanded(node, expandedNow); });
        }
        // Runs after the reporting scope has closed. Opening may have made children whose hidden
        // and expanded states Qt has not been given yet.
        if (expandedNow)
            ShowStates(node);
    }
    void StartDrag()
    {
        auto* drag = new QDrag(this);
        auto* data = new QMimeData();
        data->setData(NodeDragFormat, QByteArray());
        drag->setMimeData(data);
        // Blocks in an event loop of its own until the drag ends; dragMoveEvent and dropEvent of
        // this view run inside it. The mime data belongs to the drag, and Qt deletes the drag
        // object.
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    }
    void ScheduleReset()
    {
        // Several changes in one handler lead to a single reset.
        if (resetPending_)
            return;
        resetPending_ = true;
        QPointer<TLazyTreeView> self(this);
        // A delay of 0 lets the current event finish first. With the view as context, the timer's
        // call is dropped if the view is destroyed before it.
        QTimer::singleShot(0, this, [self] {
            if (self != nullptr)
                self->ResetNow();
        });
    }
    void ResetNow()
    {
        resetPending_ = false;
        // Making the root nodes can raise ltpStructure again; with applying_ set it is ignored,
        // otherwise a reset could queue the next one without end.
        applying_ = true;
        model_->Reset();
        for (int32_t i = 0; i < tree_->RootNodeCount(); ++i)
            Guarded(tree_, [&] { tree_->RootNode(i); });
        applying_ = false;
        ShowStates(tree_->RootParent());
        // States come first, then the selection, which opens its parents and scrolls to the row,
        // and the edit last, so that the editor opens on a row already in place.
        ShowSelection();
        if (editPending_) {
            editPending_ = false;
            StartEdit();
        }
    }
    // The hidden and expanded states of the node's shown children and, through the expanded ones, below. The
    // children are initialised first, so that Qt never shows a row before its node's states are known.
    void ShowStates(TLazyNode* node)
    {
        if (node == nullptr || !node->ChildrenInitialized())
            return;
        const QModelIndex parent = model_->IndexOf(node);
        applying_ = true;
        Guarded(tree_, [&] {
            if (node == tree_->RootParent())
                for (int32_t i = 0; i < tree_->RootNodeCount(); ++i)
                    tree_->RootNode(i);
            else
                for (TLazyNode* child = tree_->GetFirstChild(node); child != nullptr;
                     child = tree_->GetNextSibling(child)) {
                }
        });
        std::vector<TLazyNode*> open;
        for (int32_t i = 0; i < node->ChildCount(); ++i) {
            TLazyNode* child = node->Child(i);
            setRowHidden(i, parent, child->Hidden());
            // A node marked expanded whose children are not made stays closed here, since
            // expanding it would make Qt fetch them. The open ones are gathered first, so all
            // siblings have their hidden state before the first expansion.
            if (child->Expanded() && child->ChildrenInitialized())
                open.push_back(child);
        }
        for (TLazyNode* child : open)
            expand(model_->IndexOf(child));
        // Cleared before going deeper, because each nested call sets and clears the flag for
        // itself.
        applying_ = false;
        for (TLazyNode* child : open)
            ShowStates(child);
    }
    void ShowSelection()
    {
        applying_ = true;
        TLazyNode* node = tree_->SelectedNode();
        const QModelIndex index = model_->IndexOf(node);
        if (index.isValid()) {
            // Its parents open, as the tree made them when it reached it.
            std::vector<QModelIndex> ups;
            for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
                ups.push_back(up);
            // The parents were gathered from the inside out and are opened from the outside in.
            // For a node C under B under A, the list is B, A, and A is opened before B.
            for (auto up = ups.rbegin(); up != ups.rend(); ++up) {
                expand(*up);
                // ShowStates leaves applying_ false when it has done its work, so the flag is
                // raised again for the next expansion and for setting the current index.
                applying_ = false;
                ShowStates(model_->NodeOf(*up));
                applying_ = true;
            }
            // Runs under applying_, so the currentChanged it causes does not go back to the tree
            // as the user's choice.
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            scrollTo(index);
        } else {
            selectionModel()->clear();
        }
        applying_ = false;
    }
    void StartEdit()
    {
        const QModelIndex index = model_->IndexOf(tree_->EditedNode());
        // AllEditTriggers makes Qt open the editor although the view has its triggers off. The
        // item must still be editable, which flags() grants to the edited node. Without an edited
        // node the index is invalid and nothing happens.
        if (index.isValid())
            edit(index, QAbstractItemView::AllEditTriggers, nullptr);
    }

    TLazyStringTree* tree_;
    TLazyTreeModel* model_;
    QPoint pressAt_;
    // True while the view puts the tree's state on screen; expansion and selection signals are
    // then not reported.
    bool applying_ = false;
    // Above 0 while a user's action is being passed to the tree, whose resulting notices of shape
    // and selection are then ignored.
    int reporting_ = 0;
    bool resetPending_ = false;
    bool editPending_ = false;
};

class TQtLazyTreeBackend : public TNativeWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        auto* tree = static_cast<TLazyStringTree*>(control);
        auto* view = new TLazyTreeView(tree, ParentWidgetOf(control));
        // The view draws itself and handles its own input, so the control sees the events without
        // taking over the painting.
        RouteWidgetEvents(view, control, false);
        return ShowNew(control, view);
    }
    // The tree may be destroyed by a handler that one of the view's own signals started, so the
    // widget has to outlive this call until Qt has returned from it.
    void DestroyWidget(TWinControl*, TNativeWidget* widget) override { ReleaseWidget(QtWidget(widget)); }
    void UpdateProperty(TWinControl*, TNativeWidget* widget, uint32_t property) override
    {
        static_cast<TLazyTreeView*>(QtWidget(widget))->TreeChanged(property);
    }
};

TQtLazyTreeBackend& Backend()
{
    // Never destroyed, as the widget set.
    static auto* backend = new TQtLazyTreeBackend();
    return *backend;
}

} // namespace

void RegisterLazyStringTreeBackend()
{
    RegisterWidgetBackend(TLazyStringTree::StaticClass(), &Backend());
}

void UnregisterLazyStringTreeBackend()
{
    UnregisterWidgetBackend(TLazyStringTree::StaticClass());
}

} // namespace vx
