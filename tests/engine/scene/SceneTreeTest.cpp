/*
 * Checks how nodes join, leave, reorder and get copied in a scene tree, and what the scene hears
 * of it. The fixture gives each test a fresh owner, a probe scene and that scene's object root;
 * the tests grow a tree with Add, change it, then compare ChildNames and the probe's notification
 * counter. The counter only rises by itself, so a test sets it to 0 just before the step it
 * measures. Whether a step notifies also depends on what came before it, such as matrices already
 * computed or updates still open, so the order of steps is part of what is checked. Freeing the
 * owner takes the scene with it.
 */
#include "engine/scene/GLStage.h"
#include "SceneTestClasses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using scenetest::TProbeStage;
using scenetest::TTestNode;
using testing::ElementsAre;
using testing::HasSubstr;

// Lists direct children only, in tree order, so one comparison checks both membership and
// position. A node without a name shows up as an empty string.
std::vector<std::string> ChildNames(const TGLBaseSceneObject* node)
{
    std::vector<std::string> names;
    for (int i = 0; i < node->Count(); ++i)
        names.push_back(node->Children(i)->Name());
    return names;
}

// A form-like owner holding a probe scene and the nodes made under its object root.
class SceneTree : public testing::Test {
protected:
    TTestNode* Add(TGLBaseSceneObject* parent, const std::string& name)
    {
        // The cast holds because the class handed to AddNewChild is TTestNode itself. The new node
        // gets the parent's owner, so callers have nothing to free unless that owner is null.
        auto* node = static_cast<TTestNode*>(parent->AddNewChild(TTestNode::StaticClass()));
        // The node is named after it has joined the tree, so the rename happens inside the scene
        // and reaches the rename hook if one is registered.
        node->SetName(name);
        return node;
    }

    // The order of these three members matters: the scene is built with owner.get(), and root is
    // read from the scene. The scene is a plain pointer because the owner frees it.
    std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
    TProbeStage* scene = new TProbeStage(owner.get());
    TGLBaseSceneObject* root = scene->Objects();
};

TEST_F(SceneTree, ScenesStartWithTwoNamedRootsAndEightEmptyLightSlots)
{
    EXPECT_EQ(root->Name(), "ObjectRoot");
    EXPECT_EQ(scene->Cameras()->Name(), "CameraRoot");
    EXPECT_TRUE(root->ObjectStyle().Contains(osDirectDraw));
    EXPECT_EQ(root->Scene(), scene);
    EXPECT_EQ(scene->Cameras()->Scene(), scene);
    ASSERT_EQ(scene->Lights()->Count(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(scene->Lights()->Items(i), nullptr);
    EXPECT_EQ(scene->ObjectsSorting(), osRenderBlendedLast);
    EXPECT_EQ(scene->VisibilityCulling(), vcNone);
    // A root object insists on a scene as its owner; a plain TComponent is refused with an
    // assertion.
    EXPECT_THROW(TGLStageRootObject bad(owner.get()), EAssertionFailed);
}

TEST_F(SceneTree, ChildrenTakeTheParentsSceneAndOwnerAndLeaveWithMoveTo)
{
    TTestNode* a = Add(root, "A");
    TTestNode* b = Add(a, "B");
    // Nodes belong to the owner of the node they were made under: here the scene, the roots' owner.
    EXPECT_EQ(a->Owner(), scene);
    EXPECT_EQ(b->Owner(), scene);
    EXPECT_EQ(b->Scene(), scene);
    EXPECT_EQ(b->Parent(), a);
    EXPECT_EQ(b->Index(), 0);

    // Unlike AddNewChild, CreateAsChild makes the parent node itself the owner, here b and not the
    // scene.
    auto* c = TGLBaseSceneObject::CreateAsChild<TTestNode>(b);
    EXPECT_EQ(c->Owner(), b);
    EXPECT_EQ(c->Scene(), scene);

    // MoveTo(nullptr) clears the scene in the whole subtree, so c loses it too although it stays
    // under b. Remove, by contrast, leaves the scene set.
    b->MoveTo(nullptr);
    EXPECT_EQ(b->Parent(), nullptr);
    EXPECT_EQ(b->Scene(), nullptr);
    EXPECT_EQ(c->Scene(), nullptr);
    EXPECT_EQ(a->Count(), 0);
    EXPECT_EQ(b->Index(), -1);
    // Joining again hands the scene back to the subtree, and b lands behind A because it is
    // appended.
    b->SetParent(root);
    EXPECT_THAT(ChildNames(root), ElementsAre("A", "B"));
    EXPECT_EQ(c->Scene(), scene);
}

TEST_F(SceneTree, ANodeTakenOutOfTheTreeLetsGoOfTheSceneWhenTheSceneDies)
{
    // Taken out, the node keeps its scene so that putting it back is cheap.
    std::unique_ptr<TTestNode> kept(new TTestNode(nullptr));
    // The child is hung under kept before kept joins the scene, so it gets the scene, and later
    // loses it, only through its parent.
    Add(kept.get(), "Child");
    root->AddChild(kept.get());
    root->Remove(kept.get(), false);
    EXPECT_EQ(kept->Scene(), scene);
    // One that goes back and is taken out again, and one freed while out, leave nothing behind.
    auto* back = new TTestNode(nullptr);
    root->AddChild(back);
    root->Remove(back, false);
    root->AddChild(back);
    auto* freed = new TTestNode(nullptr);
    root->AddChild(freed);
    root->Remove(freed, false);
    delete freed;

    // Frees the scene while kept lives on. After this line the fixture's scene and root pointers
    // are dangling and must not be used.
    owner.reset();
    EXPECT_EQ(kept->Scene(), nullptr);
    EXPECT_EQ(kept->Children(0)->Scene(), nullptr);
    // Freed here, after the scene, to show that the node's destructor copes with a scene that is
    // already gone.
    kept.reset();
}

TEST_F(SceneTree, AChildAddedToAnotherParentLeavesTheFirst)
{
    auto* a = new TTestNode(nullptr);
    auto* b = new TTestNode(nullptr);
    root->AddChild(a);
    root->AddChild(b);
    // The list goes from a, b to b, a: the node is taken out of its old place before it is
    // appended, so the count stays 2.
    root->AddChild(a);
    // Added again to the same parent it moves to the end, once.
    ASSERT_EQ(root->Count(), 2);
    EXPECT_EQ(root->Children(1), a);
    // Here b is itself a child of root, so a moves one level down and root keeps only b.
    b->AddChild(a);
    EXPECT_EQ(root->Count(), 1);
    EXPECT_EQ(b->Count(), 1);
    EXPECT_EQ(a->Parent(), b);
    // Freeing the tree frees each node once (a double free shows under the sanitizers).
}

TEST_F(SceneTree, AddChildMarksTheChildBoxChangedAndInsertDoesNot)
{
    TTestNode* a = Add(root, "A");
    a->ClearStructureChanged();
    // Add has already marked changes on the node, so the flags are emptied first; a child flag
    // seen afterwards can only come from the next call.
    a->SetBBChanges(TObjectBBChanges{});
    Add(a, "B");
    EXPECT_TRUE(a->BBChanges().Contains(oBBcChild));

    a->SetBBChanges(TObjectBBChanges{});
    auto* loose = new TTestNode(owner.get());
    // Insert places the node but leaves the box flags alone. The node has no name, hence the empty
    // string in front of B below.
    a->Insert(0, loose);
    EXPECT_FALSE(a->BBChanges().Contains(oBBcChild));
    EXPECT_THAT(ChildNames(a), ElementsAre("", "B"));
    // The list holds two nodes, so index 5 is out of range. The refused node is not lost, since it
    // was created with an owner that frees it.
    EXPECT_THROW(a->Insert(5, new TTestNode(owner.get())), EListError);
}

TEST_F(SceneTree, RemoveKeepingChildrenMovesThemLastFirstWithOneNotification)
{
    TTestNode* a = Add(root, "A");
    TTestNode* b = Add(root, "B");
    Add(b, "B1");
    Add(b, "B2");
    TTestNode* sub = Add(b, "B3");
    // A subcomponent belongs to its parent for good, so it must stay in b when the other children
    // move up to root.
    sub->SetSubComponent(true);
    Add(b, "B4");

    scene->notifications = 0;
    // The children of b are B1, B2, B3, B4. Going from the last, B4, B2 and B1 are appended to
    // root and B3 is passed over, while b itself leaves, which gives A, B4, B2, B1.
    root->Remove(b, true);
    EXPECT_THAT(ChildNames(root), ElementsAre("A", "B4", "B2", "B1"));
    EXPECT_THAT(ChildNames(b), ElementsAre("B3"));
    EXPECT_EQ(scene->notifications, 1);
    EXPECT_EQ(b->Parent(), nullptr);
    // Remove never frees.
    EXPECT_EQ(b->Owner(), scene);
    delete b;

    // Still one when every node moved had its matrices worked out, so that each move changes its transformation.
    TTestNode* c = Add(root, "C");
    for (const char* name : {"C1", "C2", "C3"})
        Add(c, name);
    for (int i = 0; i < c->Count(); ++i)
        c->Children(i)->AbsoluteMatrix();
    c->AbsoluteMatrix();
    root->AbsoluteMatrix();
    scene->notifications = 0;
    root->Remove(c, true);
    EXPECT_THAT(ChildNames(root), ElementsAre("A", "B4", "B2", "B1", "C3", "C2", "C1"));
    EXPECT_EQ(scene->notifications, 1);
    // The single notification comes from bundling the moves. An update left open on the scene
    // would keep the probe from counting anything later, so the counters must all be back at zero.
    EXPECT_FALSE(c->IsUpdating());
    EXPECT_FALSE(root->IsUpdating());
    EXPECT_FALSE(scene->IsUpdating());
    // The moved nodes hear their next change again.
    root->Children(4)->AbsoluteMatrix();
    // Index 4 is C3. Its matrix is read just before, because a position change on a node whose
    // matrices are still stale would not notify; the counter therefore goes from 1 to 2.
    root->Children(4)->Position()->SetX(3);
    EXPECT_EQ(scene->notifications, 2);
    delete c;

    // Not a child of this node: nothing.
    TTestNode* x = Add(a, "X");
    // The parent of x is a, not root, so the call must leave x where it is.
    root->Remove(x, false);
    EXPECT_EQ(x->Parent(), a);
}

TEST_F(SceneTree, RemoveGivesUpOwnershipOnlyWhenTheParentOwnsTheChild)
{
    TTestNode* a = Add(root, "A");
    auto* owned = TGLBaseSceneObject::CreateAsChild<TTestNode>(a);
    // The child was owned by its parent, so Remove drops the ownership as well, and the caller has
    // to delete the node. A node owned by the scene keeps its owner, as b does in the test above.
    a->Remove(owned, false);
    EXPECT_EQ(owned->Owner(), nullptr);
    EXPECT_EQ(a->ComponentCount(), 0);
    delete owned;
}

TEST_F(SceneTree, DeleteChildrenFreesTheWholeSubtreeFromTheLast)
{
    TTestNode* a = Add(root, "A");
    Add(Add(a, "B"), "C");
    Add(a, "D");
    // Counted after all nodes are made, so the difference is exactly B, C and D. The grandchild C
    // is included because it too is owned by the scene.
    const int before = scene->ComponentCount();
    a->DeleteChildren();
    EXPECT_EQ(a->Count(), 0);
    EXPECT_EQ(scene->ComponentCount(), before - 3);
    EXPECT_EQ(scene->FindComponent("C"), nullptr);
    EXPECT_TRUE(a->BBChanges().Contains(oBBcChild));
}

TEST_F(SceneTree, ReorderingWithoutChildrenRaisesNoChildrenFound)
{
    TTestNode* leaf = Add(root, "Leaf");
    // Every index is out of range for a node without children, yet the error must be the one about
    // missing children, not the list's own. Hence the message is checked and not just the
    // exception type.
    for (auto op : std::vector<std::function<void()>>{
             [&] { leaf->ExchangeChildren(0, 1); }, [&] { leaf->MoveChildUp(1); }, [&] { leaf->MoveChildDown(0); },
             [&] { leaf->MoveChildFirst(1); }, [&] { leaf->MoveChildLast(0); }}) {
        try {
            op();
            ADD_FAILURE() << "no error";
        } catch (const EAssertionFailed& e) {
            EXPECT_THAT(e.Message(), testing::StartsWith("No children found!"));
        }
    }
    leaf->ExchangeChildrenSafe(0, 1); // silently nothing
}

TEST_F(SceneTree, ReorderingMovesAndNotifiesOnlyWhenTheListChanges)
{
    for (const char* name : {"A", "B", "C", "D"})
        Add(root, name);
    // Each case starts from the order the one before it left, so cases cannot be moved or dropped
    // without working out the expected lists after them again.
    struct Case {
        std::function<void()> op;
        std::vector<std::string> expected;
        int notifications;
    };
    // For example, MoveChildUp(2) on D, C, B, A swaps positions 2 and 1 and gives D, B, C, A with
    // one notification. Moving the first node up, the last one down or last, or exchanging a node
    // with itself leaves the list alone and stays silent.
    const std::vector<Case> cases = {
        {[&] { root->ExchangeChildren(0, 3); }, {"D", "B", "C", "A"}, 1},
        {[&] { root->ExchangeChildrenSafe(1, 1); }, {"D", "B", "C", "A"}, 0},
        {[&] { root->ExchangeChildrenSafe(-1, 2); }, {"D", "B", "C", "A"}, 0},
        {[&] { root->ExchangeChildrenSafe(1, 2); }, {"D", "C", "B", "A"}, 1},
        {[&] { root->MoveChildUp(0); }, {"D", "C", "B", "A"}, 0},
        {[&] { root->MoveChildUp(2); }, {"D", "B", "C", "A"}, 1},
        {[&] { root->MoveChildDown(3); }, {"D", "B", "C", "A"}, 0},
        {[&] { root->MoveChildFirst(3); }, {"A", "D", "B", "C"}, 1},
        {[&] { root->MoveChildLast(0); }, {"D", "B", "C", "A"}, 1},
        {[&] { root->MoveChildLast(3); }, {"D", "B", "C", "A"}, 0},
        {[&] { root->FindChild("b", true)->MoveUp(); }, {"B", "D", "C", "A"}, 1},
        {[&] { root->FindChild("b", true)->MoveLast(); }, {"D", "C", "A", "B"}, 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        scene->notifications = 0;
        cases[i].op();
        EXPECT_EQ(ChildNames(root), cases[i].expected) << "case " << i;
        EXPECT_EQ(scene->notifications, cases[i].notifications) << "case " << i;
    }
    // Four children have indexes 0 to 3, so the plain exchange raises where ExchangeChildrenSafe
    // would silently do nothing.
    EXPECT_THROW(root->ExchangeChildren(0, 4), EListError);
}

TEST_F(SceneTree, IndexWritesClampAndNotifyTheSceneOnce)
{
    for (const char* name : {"A", "B", "C", "D"})
        Add(root, name);
    TGLBaseSceneObject* c = root->FindChild("C", true);
    struct Case {
        int value;
        std::vector<std::string> expected;
        int notifications;
    };
    // These cases also run on from each other. -5 becomes 0 and moves C to the front, so writing 0
    // next changes nothing. The third value is 4 + 3 = 7, which is cut to the last place, 3.
    for (const Case& test : std::vector<Case>{{-5, {"C", "A", "B", "D"}, 1},
                                              {0, {"C", "A", "B", "D"}, 0},
                                              {c->Parent()->Count() + 3, {"A", "B", "D", "C"}, 1},
                                              {1, {"A", "C", "B", "D"}, 1}}) {
        scene->notifications = 0;
        c->SetIndex(test.value);
        EXPECT_EQ(ChildNames(root), test.expected) << test.value;
        EXPECT_EQ(scene->notifications, test.notifications) << test.value;
    }
    auto loose = std::make_unique<TTestNode>(nullptr);
    loose->SetIndex(3); // no parent: nothing
    EXPECT_EQ(loose->Index(), -1);
}

// The second argument of FindChild limits the search to direct children when true. FindSceneObject
// searches the deeper levels, under the object root as well as the camera root.
TEST_F(SceneTree, FindChildIgnoresCaseAndPrefersADescendantFoundInPassTwo)
{
    TTestNode* first = Add(root, "First");
    TTestNode* grandChild = Add(first, "A");
    TTestNode* cameraNode = Add(scene->Cameras(), "Z");

    // A direct child named "A" cannot share the owner with the grandchild: give it its own owner.
    auto* other = new TTestNode(nullptr);
    other->SetName("A");
    root->AddChild(other);

    EXPECT_EQ(root->FindChild("a", true), other);
    // Both nodes match, but when the search may go deeper the match below First wins over the
    // direct child.
    EXPECT_EQ(root->FindChild("a", false), grandChild);
    EXPECT_EQ(root->FindChild("nothing", false), nullptr);
    EXPECT_EQ(scene->FindSceneObject("z"), cameraNode);
    EXPECT_EQ(scene->FindSceneObject("A"), grandChild);
    root->Remove(other, false);
    delete other;
}

TEST_F(SceneTree, FindSceneObjectLooksAtObjectsBeforeCameras)
{
    // Made without an owner because the object below takes the same name under the scene's
    // ownership. The test therefore has to remove and delete it itself.
    auto* camera = new TTestNode(nullptr);
    camera->SetName("Same");
    scene->Cameras()->AddChild(camera);
    TTestNode* object = Add(root, "Same");
    EXPECT_EQ(scene->FindSceneObject("same"), object);
    scene->Cameras()->Remove(camera, false);
    delete camera;
}

// The stamp by which a look-up by name is known to hold: every change that could change an answer of
// FindSceneObject gives a new one, changes that cannot leave it, and no two scenes share one.
TEST_F(SceneTree, TheTreeStampChangesWithEveryChangeThatCanChangeAFindByName)
{
    TTestNode* a = Add(root, "A");
    TTestNode* b = Add(root, "B");
    TTestNode* c = Add(a, "C");
    // With E in place, a has two children to reorder, and it still has one left for the last case
    // to delete after c has been freed.
    Add(a, "E");
    struct TCase {
        const char* change;
        std::function<void()> run;
        bool newStamp;
    };
    auto* loose = new TTestNode(nullptr);
    loose->SetName("Loose");
    // The cases share one tree and must run in this order. loose, for instance, is added to root,
    // moved to a, inserted back at the front of root, sent to index 2 behind A and B, and then
    // removed.
    const TCase cases[] = {
        {"a node added", [&] { root->AddChild(loose); }, true},
        {"a node moved to another parent", [&] { loose->MoveTo(a); }, true},
        {"a node renamed", [&] { c->SetName("D"); }, true},
        {"the same name again", [&] { c->SetName("D"); }, false},
        {"siblings exchanged", [&] { root->ExchangeChildren(0, 1); }, true},
        {"a node moved down", [&] { b->MoveDown(); }, true},
        {"a node moved first", [&] { a->MoveChildFirst(1); }, true},
        {"a node inserted", [&] { root->Insert(0, loose); }, true},
        {"a node's index set", [&] { loose->SetIndex(2); }, true},
        {"a node removed", [&] { root->Remove(loose, false); }, true},
        {"a node moved in space", [&] { b->Position()->SetPoint(1, 2, 3); }, false},
        {"a node hidden", [&] { b->SetVisible(false); }, false},
        {"a node freed", [&] { delete c; }, true},
        {"a subtree deleted", [&] { a->DeleteChildren(); }, true},
    };
    for (const TCase& t : cases) {
        // Read anew for each case, so a stamp changed by an earlier case cannot hide a missing
        // change in this one.
        const uint64_t before = scene->TreeStamp();
        t.run();
        EXPECT_EQ(scene->TreeStamp() != before, t.newStamp) << t.change;
    }
    // It was removed from the tree and has no owner, so nothing else frees it.
    delete loose;
    TProbeStage other(nullptr);
    EXPECT_NE(other.TreeStamp(), scene->TreeStamp());
}

TEST_F(SceneTree, UpdateCountersAreBalancedAndReportTheUnbalancedEnd)
{
    TTestNode* a = Add(root, "A");
    try {
        // An end without a begin raises. The steps after the catch show that the failed call did
        // not push the counter below 0.
        a->EndUpdate();
        ADD_FAILURE() << "no error";
    } catch (const EAssertionFailed& e) {
        EXPECT_THAT(e.Message(), testing::StartsWith("Unbalanced Begin/EndUpdate"));
    }
    // The counter stayed at 0: one BeginUpdate is balanced by one EndUpdate.
    a->BeginUpdate();
    EXPECT_TRUE(a->IsUpdating());
    a->EndUpdate();
    EXPECT_FALSE(a->IsUpdating());
    EXPECT_THROW(scene->EndUpdate(), EAssertionFailed);
}

TEST_F(SceneTree, TheSceneHearsOneNotificationPerChange)
{
    TTestNode* a = Add(root, "A");
    TTestNode* b = Add(a, "B");
    // A transformation change notifies once its matrices have been computed; until then it is pending already.
    b->AbsoluteMatrix();
    struct Case {
        const char* what;
        std::function<void()> op;
        int notifications;
    };
    // Each case relies on the state left by the one before: the second position change is silent
    // because nothing has read the matrices since the first. In the nested update only the outer
    // EndUpdate notifies, once for both properties.
    const std::vector<Case> cases = {
        {"position", [&] { b->Position()->SetX(3); }, 1},
        {"position again before a read", [&] { b->Position()->SetX(4); }, 0},
        {"visible", [&] { b->SetVisible(false); }, 1},
        {"same visible", [&] { b->SetVisible(false); }, 0},
        {"same show axes", [&] { b->SetShowAxes(false); }, 0},
        {"sorting", [&] { b->SetObjectsSorting(osNone); }, 1},
        {"nested node updates",
         [&] {
             a->BeginUpdate();
             a->BeginUpdate();
             a->SetVisible(false);
             a->SetShowAxes(true);
             a->EndUpdate();
             a->EndUpdate();
         },
         1},
        {"scene update",
         [&] {
             scene->BeginUpdate();
             b->SetShowAxes(true);
             b->Position()->SetY(1);
             scene->EndUpdate();
         },
         1},
        {"scene sorting inherited", [&] { scene->SetObjectsSorting(osInherited); }, 0},
        {"scene sorting", [&] { scene->SetObjectsSorting(osNone); }, 1},
        {"scene sorting back through inherited", [&] { scene->SetObjectsSorting(osInherited); }, 1},
    };
    for (const Case& test : cases) {
        scene->notifications = 0;
        test.op();
        EXPECT_EQ(scene->notifications, test.notifications) << test.what;
    }
    // On the scene, osInherited stands for osRenderBlendedLast, since there is nothing above to
    // inherit from. So the first such write changes nothing, while the one after osNone does.
    EXPECT_EQ(scene->ObjectsSorting(), osRenderBlendedLast);
    // In the same way vcInherited ends up as vcNone on a scene.
    scene->SetVisibilityCulling(vcInherited);
    EXPECT_EQ(scene->VisibilityCulling(), vcNone);
}

TEST_F(SceneTree, StructureChangesNotifyAgainOnlyForDirectDrawNodes)
{
    TTestNode* a = Add(root, "A");
    // Clears the mark a new node carries; otherwise the first StructureChanged below would find it
    // already set and stay silent. The box flags are separate and keep oBBcStructure.
    a->ClearStructureChanged();
    EXPECT_TRUE(a->BBChanges().Contains(oBBcStructure));
    scene->notifications = 0;
    a->StructureChanged();
    a->StructureChanged();
    EXPECT_EQ(scene->notifications, 1);
    // The structure is already marked as changed, so a plain node would stay silent on the next
    // call. With osDirectDraw it notifies again, taking the counter from 1 to 2.
    a->SetObjectStyle(TGLObjectStyles{osDirectDraw});
    a->StructureChanged();
    EXPECT_EQ(scene->notifications, 2);
}

TEST_F(SceneTree, BoxChangesClimbToTheAncestorsUntilNothingChanges)
{
    TTestNode* a = Add(root, "A");
    TTestNode* b = Add(a, "B");
    TTestNode* c = Add(b, "C");
    // All nodes start with empty flags, because a flag already set on an ancestor could end the
    // climb early or spoil the exact comparisons. The casts give the list one element type.
    for (TGLBaseSceneObject* n : {static_cast<TGLBaseSceneObject*>(root), static_cast<TGLBaseSceneObject*>(a),
                                  static_cast<TGLBaseSceneObject*>(b), static_cast<TGLBaseSceneObject*>(c)})
        n->SetBBChanges(TObjectBBChanges{});
    // Only c gets the structure flag; each ancestor gets oBBcChild and nothing else.
    c->SetBBChanges(TObjectBBChanges{oBBcStructure});
    EXPECT_EQ(b->BBChanges(), TObjectBBChanges{oBBcChild});
    EXPECT_EQ(a->BBChanges(), TObjectBBChanges{oBBcChild});
    EXPECT_EQ(root->BBChanges(), TObjectBBChanges{oBBcChild});
}

// Records the senders of the rename hook.
class TRenameLog : public TObject {
    VX_CLASS(TRenameLog, TObject)
public:
    // Stores the name as it is at the moment of the call, so for a rename the new name is logged.
    // The cast requires the sender to be a TComponent.
    void Renamed(TObject* Sender) { senders.push_back(static_cast<TComponent*>(Sender)->Name()); }
    std::vector<std::string> senders;
};

TEST_F(SceneTree, RenamingCallsTheOneHookAfterTheRenameAndOnlyForARealChange)
{
    TRenameLog log;
    TRenameLog other;
    RegisterGLBaseSceneObjectNameChangeEvent(MakeMethod<&TRenameLog::Renamed>(&other));
    // There is one hook, so this registration replaces the one before it, and the other log must
    // stay empty.
    RegisterGLBaseSceneObjectNameChangeEvent(MakeMethod<&TRenameLog::Renamed>(&log));
    TTestNode* a = Add(root, "A");
    a->SetName("A");
    // A change of letter case alone counts as a real change, while the repeated A above does not.
    a->SetName("a");
    {
        TGLStage second(owner.get());
        // Building the second scene names its two roots, which adds ObjectRoot and CameraRoot to
        // the log. The scene's own rename is not logged, as the hook serves scene objects only.
        second.SetName("Second");
    }
    // An empty event is enough to clear the hook. This has to happen before the test ends, since
    // the hook points at a local log.
    DeRegisterGLBaseSceneObjectNameChangeEvent(TNotifyEvent());
    a->SetName("Quiet");
    EXPECT_THAT(log.senders, ElementsAre("A", "a", "ObjectRoot", "CameraRoot"));
    EXPECT_TRUE(other.senders.empty());
}

TEST_F(SceneTree, AssignCopiesTheTreeAndPlacementButNotTheNameAndDropsOwnBehaviours)
{
    TTestNode* source = Add(root, "Source");
    source->Position()->SetPoint(1, 2, 3);
    source->SetShowAxes(true);
    source->SetVisible(false);
    source->SetObjectsSorting(osNone);
    source->SetTurnAngle(30);
    source->SetTag(7);
    source->SetTagFloat(1.5f);
    TTestNode* child = Add(source, "Child");
    child->Position()->SetPoint(0, 5, 0);
    Add(child, "GrandChild");

    TTestNode* target = Add(root, "Target");
    Add(target, "Old");
    // The behaviour and the style are set on the target alone: Assign must drop the first, because
    // the source has none, and leave the second untouched.
    target->AddNewBehaviour(XCollectionItemClassOf<scenetest::TTestBehaviour>());
    target->SetObjectStyle(TGLObjectStyles{osIgnoreDepthBuffer});
    target->Assign(source);

    EXPECT_EQ(target->Name(), "Target");
    EXPECT_EQ(target->ObjectStyle(), TGLObjectStyles{osIgnoreDepthBuffer});
    EXPECT_FALSE(target->HasBehaviours());
    EXPECT_EQ(owner->FindComponent("Old"), nullptr);
    EXPECT_TRUE(target->ShowAxes());
    EXPECT_FALSE(target->Visible());
    EXPECT_EQ(target->ObjectsSorting(), osNone);
    EXPECT_FLOAT_EQ(target->TurnAngle(), 30);
    EXPECT_EQ(target->Tag(), 7);
    EXPECT_FLOAT_EQ(target->TagFloat(), 1.5f);
    EXPECT_EQ(target->Position()->AsVector(), (TVector{1, 2, 3, 1}));
    ASSERT_EQ(target->Count(), 1);
    // The child is a new node of the same class with the same position and its own child, but
    // without a name; Old has made way for it.
    TGLBaseSceneObject* copy = target->Children(0);
    EXPECT_EQ(copy->ClassType(), TTestNode::StaticClass());
    EXPECT_EQ(copy->Name(), "");
    EXPECT_EQ(copy->Position()->AsVector(), (TVector{0, 5, 0, 1}));
    EXPECT_EQ(copy->Count(), 1);

    // Now the source has a behaviour, so the target gets one as well. Assigning a second time
    // replaces what the first call copied and does not add to it.
    source->AddNewBehaviour(XCollectionItemClassOf<scenetest::TTestBehaviour>());
    target->Assign(source);
    ASSERT_TRUE(target->HasBehaviours());
    EXPECT_EQ(target->Behaviours()->Count(), 1);

    EXPECT_THROW(target->Assign(nullptr), EConvertError);
}

TEST_F(SceneTree, ChildrenListedForStreamsSkipUnsavedAndSubComponents)
{
    TTestNode* a = Add(root, "A");
    auto* unsaved = static_cast<TTestNode*>(root->AddNewChild(scenetest::TUnsavedNode::StaticClass()));
    Add(unsaved, "UnderUnsaved");
    TTestNode* sub = Add(root, "Sub");
    sub->SetSubComponent(true);
    std::vector<TComponent*> listed;
    // Of the three children only a is listed: the unsaved node refuses through CanSaved, and Sub
    // is a subcomponent.
    root->GetChildren([&](TComponent* c) { listed.push_back(c); }, owner.get());
    EXPECT_THAT(listed, ElementsAre(a));
    EXPECT_TRUE(root->HasSubChildren());

    // Neither the unsaved node nor what stands under it reaches the scene's stream.
    unsaved->SetName("Unsaved");
    Add(a, "UnderA");
    TMemoryStream stream;
    scene->SaveToStream(stream);
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), stream.Size());
    // The leading byte is the length of the name, 6 characters, so this matches the stored name
    // itself and not a longer one that merely ends in it.
    EXPECT_THAT(bytes, HasSubstr("\x06UnderA"));
    // This one text covers the node's name, its class name and UnderUnsaved, as all three contain
    // it.
    EXPECT_THAT(bytes, testing::Not(HasSubstr("Unsaved")));
}

TEST_F(SceneTree, AddedToParentFiresAfterTheChildJoined)
{
    TRenameLog log;
    auto* node = new TTestNode(owner.get());
    node->SetName("N");
    // The handler logs the sender's name, which is why the node is named first.
    node->OnAddedToParent = MakeMethod<&TRenameLog::Renamed>(&log);
    root->AddChild(node);
    root->Remove(node, false);
    // Insert fires the event just as AddChild does, while Remove does not, which makes two entries
    // in all.
    root->Insert(0, node);
    EXPECT_THAT(log.senders, ElementsAre("N", "N"));
}

} // namespace
} // namespace vx
