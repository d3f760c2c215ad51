// The lazy tree: nodes made and asked for only when needed, levels and tree order, initialising a subtree again
// with its child counts asked again, hidden nodes that walks still reach, edits, drags, and the Qt view over it.
#include "forms/Forms.h"
#include "forms/LazyStringTree.h"
#include "forms/qt/ControlWidgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeView>

#include <map>
#include <string>
#include <vector>

namespace vx {
namespace {

// A tree of names: each name's children listed by name. The node record's Index is the name's place in the
// table, its Kind the number of times the node was initialised.
struct TShape {
    std::vector<std::string> Names;
    std::map<std::string, std::vector<std::string>> Children;
    std::vector<std::string> Roots;
    std::vector<std::string> Hidden;
    std::vector<std::string> Open;
    std::vector<std::string> Asked;

    int32_t Id(const std::string& name)
    {
        for (size_t i = 0; i < Names.size(); ++i)
            if (Names[i] == name)
                return static_cast<int32_t>(i);
        Names.push_back(name);
        return static_cast<int32_t>(Names.size() - 1);
    }
    static bool In(const std::vector<std::string>& list, const std::string& name)
    {
        return std::find(list.begin(), list.end(), name) != list.end();
    }
    void Attach(TLazyStringTree& tree)
    {
        tree.OnInitNode = [this](TLazyStringTree*, TLazyNode* parent, TLazyNode* node, TLazyInitStates& states) {
            const std::vector<std::string>& siblings =
                parent == nullptr ? Roots : Children[Names[static_cast<size_t>(parent->Data.Index)]];
            const std::string& name = siblings.at(static_cast<size_t>(node->Position()));
            node->Data.Index = Id(name);
            node->Data.Kind = node->Data.Kind < 0 ? 1 : node->Data.Kind + 1;
            if (!Children[name].empty())
                states.Include(lisHasChildren);
            if (In(Hidden, name))
                states.Include(lisHidden);
            if (In(Open, name))
                states.Include(lisExpanded);
        };
        tree.OnInitChildren = [this](TLazyStringTree*, TLazyNode* node, int32_t& count) {
            const std::string& name = Names[static_cast<size_t>(node->Data.Index)];
            Asked.push_back(name);
            count = static_cast<int32_t>(Children[name].size());
        };
        tree.OnGetText = [this](TLazyStringTree*, TLazyNode* node) {
            return Names[static_cast<size_t>(node->Data.Index)];
        };
    }
};

std::string NameOf(TLazyStringTree& tree, TLazyNode* node)
{
    return node != nullptr ? tree.Text(node) : std::string("nil");
}

// "name/level" of every node in tree order.
std::vector<std::string> Walk(TLazyStringTree& tree)
{
    std::vector<std::string> seen;
    for (TLazyNode* node = tree.GetFirst(); node != nullptr; node = tree.GetNext(node))
        seen.push_back(tree.Text(node) + "/" + std::to_string(tree.NodeLevel(node)));
    return seen;
}

class LazyStringTreeTest : public ::testing::Test {
protected:
    TLazyStringTree tree{nullptr};
    TShape shape;

    void SetUp() override
    {
        shape.Roots = {"Project"};
        shape.Children["Project"] = {"World 1", "World 2"};
        shape.Children["World 2"] = {"Scene", "Hidden"};
        shape.Children["Hidden"] = {"Child of hidden"};
        shape.Hidden = {"Hidden"};
        shape.Attach(tree);
    }
};

TEST_F(LazyStringTreeTest, NodesAreMadeAndAskedForOnlyWhenNeeded)
{
    tree.SetRootNodeCount(1);
    EXPECT_TRUE(shape.Asked.empty());
    TLazyNode* project = tree.GetFirst();
    ASSERT_NE(project, nullptr);
    EXPECT_TRUE(project->HasChildren());
    EXPECT_FALSE(project->ChildrenInitialized());
    EXPECT_EQ(project->ChildCount(), 0);
    EXPECT_TRUE(shape.Asked.empty()) << "the root's children are not asked for before they are needed";
    tree.SetExpanded(project, true);
    EXPECT_EQ(shape.Asked, std::vector<std::string>{"Project"});
    ASSERT_EQ(project->ChildCount(), 2);
    // Made but not initialised: the record is as it was.
    EXPECT_FALSE(project->Child(0)->Initialized());
    EXPECT_EQ(project->Child(0)->Data.Index, -1);
    EXPECT_EQ(project->Child(0)->Data.Kind, -1);
    EXPECT_EQ(project->Child(0)->Data.Object, nullptr);
    EXPECT_EQ(NameOf(tree, tree.GetFirstChild(project)), "World 1");
    // A node without children loses its mark once asked.
    TLazyNode* world1 = project->Child(0);
    EXPECT_FALSE(world1->HasChildren());
    EXPECT_EQ(tree.ChildCount(world1), 0);

    // Every node, hidden ones and theirs too, in tree order with its level.
    EXPECT_EQ(Walk(tree), (std::vector<std::string>{"Project/0", "World 1/1", "World 2/1", "Scene/2", "Hidden/2",
                                                    "Child of hidden/3"}));
    TLazyNode* hidden = tree.GetNext(tree.GetNext(tree.GetNext(tree.GetNext(project))));
    ASSERT_EQ(NameOf(tree, hidden), "Hidden");
    EXPECT_TRUE(hidden->Hidden());
    TLazyNode* below = tree.GetNext(hidden);
    EXPECT_FALSE(below->Hidden());
    EXPECT_TRUE(tree.IsHiddenInTree(below));
    EXPECT_TRUE(tree.IsInSubtree(below, project));
    EXPECT_FALSE(tree.IsInSubtree(project, below));

    // Fewer roots drop the rest; none leaves an empty tree.
    tree.SetRootNodeCount(0);
    EXPECT_EQ(tree.GetFirst(), nullptr);
}

TEST_F(LazyStringTreeTest, ReinitialisingAsksEveryMadeNodeAndItsChildCountAgain)
{
    tree.SetRootNodeCount(1);
    TLazyNode* project = tree.GetFirst();
    Walk(tree);
    TLazyNode* world2 = project->Child(1);
    tree.SetExpanded(world2, true);
    shape.Asked.clear();

    // A world added, one child of World 2 removed: counts follow, every made node is initialised again.
    shape.Children["Project"] = {"World 1", "World 2", "World 3"};
    shape.Children["World 2"] = {"Scene"};
    tree.ReinitNode(project, true);
    EXPECT_EQ(project->ChildCount(), 3);
    EXPECT_EQ(world2->ChildCount(), 1);
    EXPECT_EQ(shape.Asked, (std::vector<std::string>{"Project", "World 2"}));
    EXPECT_EQ(project->Data.Kind, 2);
    EXPECT_EQ(world2->Data.Kind, 2);
    EXPECT_EQ(world2->Child(0)->Data.Kind, 2);
    EXPECT_TRUE(world2->Expanded()) << "its state kept";
    EXPECT_FALSE(project->Child(2)->Initialized()) << "the new node waits until needed";
    EXPECT_EQ(Walk(tree), (std::vector<std::string>{"Project/0", "World 1/1", "World 2/1", "Scene/2", "World 3/1"}));

    // Without recursion only the node itself and its child count.
    shape.Asked.clear();
    tree.ReinitNode(world2, false);
    EXPECT_EQ(world2->Data.Kind, 3);
    EXPECT_EQ(world2->Child(0)->Data.Kind, 2);
    EXPECT_EQ(shape.Asked, std::vector<std::string>{"World 2"});
}

TEST_F(LazyStringTreeTest, SelectionEditsAndDragsGoThroughTheEvents)
{
    tree.SetRootNodeCount(1);
    Walk(tree);
    TLazyNode* project = tree.GetFirst();
    TLazyNode* world2 = project->Child(1);
    TLazyNode* scene = world2->Child(0);
    std::vector<std::string> changes;
    tree.OnChange = [&](TLazyStringTree*, TLazyNode* node) { changes.push_back(NameOf(tree, node)); };
    tree.SetSelected(scene, true);
    tree.SetSelected(scene, true);
    EXPECT_EQ(tree.SelectedNode(), scene);
    EXPECT_EQ(tree.FocusedNode(), scene);
    tree.SetFocusedNode(world2);
    // A node that goes takes the selection with it.
    shape.Children["Project"] = {"World 1"};
    tree.ReinitNode(project, false);
    EXPECT_EQ(tree.SelectedNode(), nullptr);
    EXPECT_EQ(changes, (std::vector<std::string>{"Scene", "World 2", "nil"}));

    // Edits are refused unless allowed; text set by the program goes to OnNewText.
    std::vector<std::string> texts;
    tree.OnNewText = [&](TLazyStringTree*, TLazyNode* node, const std::string& text) {
        texts.push_back(NameOf(tree, node) + "=" + text);
    };
    EXPECT_FALSE(tree.EditNode(project));
    tree.OnEditing = [](TLazyStringTree*, TLazyNode*, bool& allowed) { allowed = true; };
    EXPECT_TRUE(tree.EditNode(project));
    EXPECT_EQ(tree.EditedNode(), project);
    tree.EndEdit(true, "Renamed");
    EXPECT_EQ(tree.EditedNode(), nullptr);
    tree.SetText(project, "Again");
    EXPECT_EQ(texts, (std::vector<std::string>{"Project=Renamed", "Project=Again"}));

    // A drop happens only where the drag-over event accepts.
    TLazyNode* world1 = project->Child(0);
    std::vector<std::string> drops;
    EXPECT_FALSE(tree.CanStartDragFrom(world1));
    tree.OnDragAllowed = [&](TLazyStringTree*, TLazyNode* node, bool& allowed) { allowed = node == world1; };
    EXPECT_TRUE(tree.CanStartDragFrom(world1));
    EXPECT_FALSE(tree.CanStartDragFrom(project));
    tree.OnNodeDragOver = [&](TLazyStringTree*, TObject* source, TLazyNode* target, bool& accept) {
        accept = source == &tree && target == project;
    };
    tree.OnNodeDragDrop = [&](TLazyStringTree*, TObject*, TLazyNode* target) { drops.push_back(NameOf(tree, target)); };
    tree.DropOnNode(world1);
    tree.DropOnNode(nullptr);
    tree.DropOnNode(project);
    EXPECT_EQ(drops, std::vector<std::string>{"Project"});
}

// The Qt view shows what the tree says, asks for children as nodes open, and reports the user's selection.
class LazyStringTreeViewTest : public LazyStringTreeTest {
protected:
    TForm* form = nullptr;
    TLazyStringTree* shown = nullptr;
    QTreeView* view = nullptr;

    void SetUp() override
    {
        LazyStringTreeTest::SetUp();
        Application()->Initialize();
        form = new TForm(Application());
        form->SetBounds(10, 10, 300, 300);
        shown = new TLazyStringTree(form);
        shown->SetParent(form);
        shown->SetAlign(alClient);
        shape.Attach(*shown);
        form->Show();
        view = dynamic_cast<QTreeView*>(QtWidgetOf(shown));
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override { delete form; }
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    QString TextAt(const QModelIndex& index) const { return view->model()->data(index).toString(); }
};

TEST_F(LazyStringTreeViewTest, TheViewOpensNodesLazilyHidesHiddenOnesAndReportsTheSelection)
{
    shape.Open = {"Project"};
    shown->SetRootNodeCount(1);
    Settle();
    QAbstractItemModel* model = view->model();
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex project = model->index(0, 0);
    EXPECT_EQ(TextAt(project), "Project");
    EXPECT_TRUE(view->isExpanded(project)) << "created expanded";
    ASSERT_EQ(model->rowCount(project), 2);
    const QModelIndex world2 = model->index(1, 0, project);
    EXPECT_EQ(TextAt(world2), "World 2");
    EXPECT_TRUE(model->hasChildren(world2));
    EXPECT_EQ(model->rowCount(world2), 0) << "not asked before it opens";
    EXPECT_EQ(shape.Asked, std::vector<std::string>{"Project"});

    view->expand(world2);
    Settle();
    EXPECT_EQ(shape.Asked, (std::vector<std::string>{"Project", "World 2"}));
    ASSERT_EQ(model->rowCount(world2), 2);
    EXPECT_FALSE(view->isRowHidden(0, world2));
    EXPECT_TRUE(view->isRowHidden(1, world2)) << "the hidden node";
    EXPECT_TRUE(shown->GetFirst()->Child(1)->Expanded()) << "the user's expansion reached the tree";

    std::vector<std::string> changes;
    shown->OnChange = [&](TLazyStringTree*, TLazyNode* node) { changes.push_back(NameOf(*shown, node)); };
    view->setCurrentIndex(model->index(0, 0, world2));
    EXPECT_EQ(changes, std::vector<std::string>{"Scene"});
    // The program's selection and a reinitialised subtree reach the view.
    shape.Children["Project"] = {"World 1", "World 2", "World 3"};
    shown->ReinitNode(shown->GetFirst(), true);
    shown->SetSelected(shown->GetFirst()->Child(0), true);
    Settle();
    const QModelIndex again = model->index(0, 0);
    EXPECT_EQ(model->rowCount(again), 3);
    EXPECT_EQ(TextAt(view->currentIndex()), "World 1");
    EXPECT_TRUE(view->isExpanded(model->index(1, 0, again))) << "World 2 stays open";

    // Nodes dropped before the view hears of it: the indexes it still holds reach no node.
    const QModelIndex scene = model->index(0, 0, model->index(1, 0, again));
    ASSERT_EQ(TextAt(scene), "Scene");
    const uint64_t sceneId = shown->GetFirst()->Child(1)->Child(0)->Id();
    shape.Children["Project"] = {"World 1"};
    shown->ReinitNode(shown->GetFirst(), true);
    EXPECT_EQ(shown->NodeOfId(sceneId), nullptr);
    EXPECT_EQ(TextAt(scene), "");
    EXPECT_FALSE(model->parent(scene).isValid());
    EXPECT_EQ(model->rowCount(scene), 0);
    Settle();
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 1);
}

} // namespace
} // namespace vx
