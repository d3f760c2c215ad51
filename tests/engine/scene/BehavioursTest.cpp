/*
 * Exercises the behaviour and effect collections of scene nodes: which item classes they take, how
 * renames are reported, how they are stored and in what order a progress step visits them. The
 * storage tests compare streams byte for byte with a fixture built by hand, or change one byte of
 * it to provoke an error. The progress tests hang handlers on nodes that write the sender's name
 * into a shared log, so the order of the log is the order of the calls. Tests that read items back
 * first register the test classes, because the stream holds just a class name.
 */
#include "engine/scene/GLStage.h"
#include "SceneTestClasses.h"
#include "rtl/ClassesFiler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using scenetest::TFailingBehaviour;
using scenetest::TProbeStage;
using scenetest::TTestBehaviour;
using scenetest::TTestNode;
using scenetest::TTestPostEffect;
using scenetest::TUniqueBehaviour;
using testing::ElementsAre;

std::string Bytes(TStream& stream)
{
    // The buffer gets its full size first, since ReadBuffer fills existing memory. Reading starts
    // at 0 wherever the last write ended and leaves the stream at its end, so a caller that reads
    // it again must rewind.
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), stream.Size());
    return bytes;
}

// Builds a string with a one-byte length in front: "N" becomes the bytes 01 4E. The length must
// fit in that byte, so s may have at most 255 characters.
std::string Short(const std::string& s)
{
    return std::string(1, static_cast<char>(s.size())) + s;
}

TEST(Behaviours, CollectionsAcceptTheirOwnKindOfItem)
{
    TTestNode node(nullptr);
    TGLBehaviours* behaviours = node.Behaviours();
    TGLObjectEffects* effects = node.Effects();
    struct Case {
        TXCollection* collection;
        TXCollectionItemClass item;
        bool accepted;
    };
    // These answers hold for empty collections. TUniqueBehaviour is accepted here and refused
    // further down, once the node holds one.
    const std::vector<Case> cases = {
        {behaviours, XCollectionItemClassOf<TTestBehaviour>(), true},
        {behaviours, XCollectionItemClassOf<TTestPostEffect>(), false},
        {behaviours, XCollectionItemClassOf<TGLObjectAfterEffect>(), false},
        {behaviours, XCollectionItemClassOf<TUniqueBehaviour>(), true},
        {effects, XCollectionItemClassOf<TTestPostEffect>(), true},
        {effects, XCollectionItemClassOf<TTestBehaviour>(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.collection->CanAdd(c.item), c.accepted) << c.item->ClassName();

    node.AddNewBehaviour(XCollectionItemClassOf<TUniqueBehaviour>());
    EXPECT_FALSE(behaviours->CanAdd(XCollectionItemClassOf<TUniqueBehaviour>()));
    // Unlike CanAdd, which answers false, the adding methods throw for a refused class. The counts
    // below show that a refused add leaves nothing behind: one unique behaviour and no effect.
    EXPECT_THROW(node.AddNewBehaviour(XCollectionItemClassOf<TUniqueBehaviour>()), EAssertionFailed);
    EXPECT_THROW(node.AddNewBehaviour(XCollectionItemClassOf<TTestPostEffect>()), EAssertionFailed);
    EXPECT_THROW(node.AddNewEffect(XCollectionItemClassOf<TTestBehaviour>()), EAssertionFailed);
    EXPECT_EQ(behaviours->Count(), 1);
    EXPECT_EQ(effects->Count(), 0);

    // The collection holds just the unique behaviour, so the first call has to create an item and
    // the second returns that same one.
    TGLBehaviour* first = node.GetOrCreateBehaviour(XCollectionItemClassOf<TTestBehaviour>());
    EXPECT_EQ(node.GetOrCreateBehaviour(XCollectionItemClassOf<TTestBehaviour>()), first);
    EXPECT_EQ(first->GetOwnerObject(), &node);
    TGLObjectEffect* effect = node.GetOrCreateEffect(XCollectionItemClassOf<TTestPostEffect>());
    EXPECT_EQ(node.GetOrCreateEffect(XCollectionItemClassOf<TTestPostEffect>()), effect);
    // AddNewEffect makes a new item even though one of this class exists: the first has index 0,
    // this one index 1.
    EXPECT_EQ(node.AddNewEffect(XCollectionItemClassOf<TTestPostEffect>())->Index(), 1);
}

TEST(Behaviours, CollectionsBelongToSceneObjectsAndNameTheirPath)
{
    TComponent plain(nullptr);
    // The owner is checked in the constructor: a plain component is refused, and so is null.
    EXPECT_THROW(TGLBehaviours bad(&plain), EAssertionFailed);
    EXPECT_THROW(TGLObjectEffects bad(nullptr), EAssertionFailed);
    TTestNode node(nullptr);
    // An unnamed owner gives no path to build on, so the collection falls back to its class name.
    EXPECT_EQ(node.Behaviours()->GetNamePath(), "TGLBehaviours");
    node.SetName("Cube");
    EXPECT_EQ(node.Behaviours()->GetNamePath(), "Cube.Behaviours");
    EXPECT_EQ(node.Effects()->GetNamePath(), "Cube.Effects");
}

// Records the senders of the behaviour rename hook.
class TItemLog : public TObject {
    VX_CLASS(TItemLog, TObject)
public:
    // The cast is unchecked and relies on the hook being registered for behaviours, whose base is
    // TXCollectionItem.
    void Renamed(TObject* Sender) { names.push_back(static_cast<TXCollectionItem*>(Sender)->Name()); }
    std::vector<std::string> names;
};

TEST(Behaviours, RenamingAnItemCallsTheHookAfterTheRename)
{
    TTestNode node(nullptr);
    TItemLog log;
    // Registered before the item exists, so that the name given during construction is heard too.
    RegisterGLBehaviourNameChangeEvent(MakeMethod<&TItemLog::Renamed>(&log));
    TGLBehaviour* item = node.AddNewBehaviour(XCollectionItemClassOf<TTestBehaviour>());
    item->SetName("Mover");
    // The log is local to this test, so the hook must not stay registered after it. The later
    // rename to "Quiet" must leave no entry.
    DeRegisterGLBehaviourNameChangeEvent(TNotifyEvent());
    item->SetName("Quiet");
    // The constructor's friendly name goes through the same rename.
    EXPECT_THAT(log.names, ElementsAre("Test behaviour", "Mover"));
}

// The stored form of a node holding one test behaviour with value 300, built by hand: the component header, the
// binary property "BehavioursData" (vaBinary, Int32 length) holding the collection's count, the class name, the
// item's version 0 and its Integer, then the two list ends.
std::string NodeWithOneBehaviourFixture()
{
    // The pieces add up to 2 + 16 + 2 + 3 = 23 bytes. The value 300 is 0x012C, stored low byte
    // first as 2C 01 after its type byte 03. Literals holding a zero byte need the explicit
    // length, or the string would end at that zero.
    const std::string data = std::string("\x02\x01", 2) + "\x06" + Short("TTestBehaviour") +
                             std::string("\x02\x00", 2) + std::string("\x03\x2C\x01", 3);
    EXPECT_EQ(data.size(), 23u);
    // The length bytes 17 00 00 00 are 23 with the low byte first. They are written by hand, so
    // any change to the data must change them and the size check above together.
    return "TPF0" + Short("TGLBaseSceneObject") + Short("N") + Short("BehavioursData") + "\x0A" +
           std::string("\x17\x00\x00\x00", 4) + data + std::string("\x00\x00", 2);
}

TEST(Behaviours, BehavioursDataIsByteExactBothWays)
{
    scenetest::RegisterSceneTestClasses();
    TGLBaseSceneObject node(nullptr);
    node.SetName("N");
    auto* item = static_cast<TTestBehaviour*>(node.AddNewBehaviour(XCollectionItemClassOf<TTestBehaviour>()));
    item->value = 300;
    // The fixture has no place for this name, so the byte comparison fails if the writer ever
    // stores it.
    item->SetName("Renamed");
    TMemoryStream written;
    WriteComponentToStream(written, &node);
    EXPECT_EQ(Bytes(written), NodeWithOneBehaviourFixture());

    TGLBaseSceneObject read(nullptr);
    TStringStream fixture(NodeWithOneBehaviourFixture());
    ReadComponentFromStream(fixture, &read);
    ASSERT_TRUE(read.HasBehaviours());
    ASSERT_EQ(read.Behaviours()->Count(), 1);
    auto* readItem = dynamic_cast<TTestBehaviour*>(read.Behaviours()->Behaviour(0));
    ASSERT_NE(readItem, nullptr);
    EXPECT_EQ(readItem->value, 300);
    // The name is not stored: the item bears its class's friendly name.
    EXPECT_EQ(readItem->Name(), "Test behaviour");
    EXPECT_FALSE(read.HasEffects());
    // The stream carries no position, so W must still have the value from construction after the
    // read.
    EXPECT_FLOAT_EQ(read.Position()->W(), 1);
}

TEST(Behaviours, NodesWithoutItemsWriteNeitherProperty)
{
    TGLBaseSceneObject node(nullptr);
    node.SetName("N");
    // Asks for both collections without adding anything: an empty collection must be stored just
    // like one that was never requested.
    node.Behaviours();
    node.Effects();
    TMemoryStream written;
    WriteComponentToStream(written, &node);
    EXPECT_EQ(Bytes(written), "TPF0" + Short("TGLBaseSceneObject") + Short("N") + std::string("\x00\x00", 2));
    TGLBaseSceneObject read(nullptr);
    // Bytes left the stream at its end, so it has to be rewound before the component can be read.
    written.SetPosition(0);
    ReadComponentFromStream(written, &read);
    EXPECT_FALSE(read.HasBehaviours());
    EXPECT_FALSE(read.HasEffects());
}

TEST(Behaviours, AnItemOfAnotherVersionStopsTheRead)
{
    scenetest::RegisterSceneTestClasses();
    std::string stream = NodeWithOneBehaviourFixture();
    // The search text is the 14 letters of the class name plus the two bytes 02 00 of the version,
    // 16 in all. Its last byte, at offset 15, is the version value, which becomes 1 while the type
    // byte before it stays.
    const size_t version = stream.find(std::string("TTestBehaviour\x02\x00", 16));
    ASSERT_NE(version, std::string::npos);
    stream[version + 15] = '\x01';
    TGLBaseSceneObject read(nullptr);
    TStringStream fixture(stream);
    try {
        ReadComponentFromStream(fixture, &read);
        // Reached when the read accepts the altered version, which would otherwise let the test
        // pass without checking anything.
        ADD_FAILURE() << "no error";
    } catch (const EAssertionFailed& e) {
        EXPECT_THAT(e.Message(), testing::StartsWith("Unknown archive version : 1"));
    }
}

// Writes the names of the senders it hears into a log.
class TProgressLog : public TObject {
    VX_CLASS(TProgressLog, TObject)
public:
    // Casting to TComponent lets one handler serve both the nodes and the stage itself.
    void Progressed(TObject* Sender) { entries.push_back(static_cast<TComponent*>(Sender)->Name()); }
    std::vector<std::string> entries;
};

class Progress : public testing::Test {
protected:
    TTestNode* Add(TGLBaseSceneObject* parent, const std::string& name)
    {
        auto* node = static_cast<TTestNode*>(parent->AddNewChild(TTestNode::StaticClass()));
        node->SetName(name);
        node->OnProgress = MakeMethod<&TProgressLog::Progressed>(&log);
        return node;
    }

    // Declared before the scene, so it is destroyed after it: the nodes' handlers point to this
    // log for as long as the nodes exist.
    TProgressLog log;
    std::unique_ptr<TGLStage> scene = std::make_unique<TGLStage>(nullptr);
};

TEST_F(Progress, ChildrenGoLastToFirstBeforeTheParentsItemsAndEvent)
{
    TTestNode* parent = Add(scene->Objects(), "Parent");
    Add(parent, "C1");
    Add(parent, "C2");
    Add(parent, "C3");
    auto* behaviour = static_cast<TTestBehaviour*>(parent->AddNewBehaviour(XCollectionItemClassOf<TTestBehaviour>()));
    // The behaviour writes into the same list as the node handlers, which puts its entry in order
    // with theirs.
    behaviour->log = &log.entries;
    Add(scene->Cameras(), "Camera");
    scene->OnProgress = MakeMethod<&TProgressLog::Progressed>(&log);
    scene->SetName("Scene");

    scene->Progress(0.25, 3.5);
    // The objects' tree is finished before the cameras, and the stage's own event comes last.
    // Within Parent, the children come first, then its behaviour, then its own event.
    EXPECT_THAT(log.entries, ElementsAre("C3", "C2", "C1", "behaviour of Parent", "Parent", "Camera", "Scene"));
    EXPECT_DOUBLE_EQ(parent->PDeltaTime(), 0.25);
    EXPECT_DOUBLE_EQ(parent->Children(0)->PNewTime(), 3.5);
    EXPECT_DOUBLE_EQ(scene->PNewTime(), 3.5);
}

// Adds a child to its sender's parent, or frees the sender's earlier siblings, while being progressed.
class TMeddler : public TObject {
    VX_CLASS(TMeddler, TObject)
public:
    void AddSibling(TObject* Sender)
    {
        auto* node = static_cast<TGLBaseSceneObject*>(Sender);
        node->Parent()->AddNewChild(TTestNode::StaticClass())->SetName("Late");
        // This handler replaces the one set by Add, so it passes the sender on to keep the node in
        // the log.
        log->Progressed(Sender);
    }
    void FreeEarlierSiblings(TObject* Sender)
    {
        auto* node = static_cast<TGLBaseSceneObject*>(Sender);
        TGLBaseSceneObject* parent = node->Parent();
        // Ends because deleting a child takes it out of the parent's list, which brings the next
        // one to index 0. The sender itself is kept, as it is still being progressed.
        while (parent->Children(0) != node)
            delete parent->Children(0);
        log->Progressed(Sender);
    }
    TProgressLog* log = nullptr;
};

TEST_F(Progress, AChildAddedDuringTheStepWaitsForTheNext)
{
    TTestNode* parent = Add(scene->Objects(), "Parent");
    Add(parent, "C1");
    TTestNode* c2 = Add(parent, "C2");
    TMeddler meddler;
    meddler.log = &log;
    c2->OnProgress = MakeMethod<&TMeddler::AddSibling>(&meddler);
    scene->Progress(0.1, 0.1);
    // C2 is at index 1 when it adds the sibling, and the walk towards the front still goes on to
    // C1 at index 0.
    EXPECT_THAT(log.entries, ElementsAre("C2", "C1", "Parent"));
    EXPECT_EQ(parent->Count(), 3);
}

TEST_F(Progress, AHandlerFreeingEarlierSiblingsDoesNotLeadPastTheList)
{
    TTestNode* parent = Add(scene->Objects(), "Parent");
    Add(parent, "C1");
    Add(parent, "C2");
    TTestNode* c3 = Add(parent, "C3");
    TMeddler meddler;
    meddler.log = &log;
    c3->OnProgress = MakeMethod<&TMeddler::FreeEarlierSiblings>(&meddler);
    scene->Progress(0.1, 0.1);
    // C3 runs first, at index 2, and frees C1 and C2, which leaves it alone at index 0. An index
    // merely counted down would next be 1, past the end of the list.
    EXPECT_EQ(parent->Count(), 1);
    // Only the two ends of the log are fixed, so the entries between them may vary, for instance
    // if C3 is visited again at its new index.
    ASSERT_GE(log.entries.size(), 2u);
    EXPECT_EQ(log.entries.front(), "C3");
    EXPECT_EQ(log.entries.back(), "Parent");
}

TEST(Behaviours, ANamedBehaviourReloadsWithItsFriendlyNameInsideAScene)
{
    scenetest::RegisterSceneTestClasses();
    TComponent owner(nullptr);
    // The stage is created with an owner, which frees it, so the test does not delete it.
    auto* scene = new TGLStage(&owner);
    auto* node = static_cast<TTestNode*>(scene->Objects()->AddNewChild(TTestNode::StaticClass()));
    node->SetName("Cube");
    node->AddNewBehaviour(XCollectionItemClassOf<TTestBehaviour>())->SetName("Mine");
    static_cast<TTestPostEffect*>(node->AddNewEffect(XCollectionItemClassOf<TTestPostEffect>()))->text = "glow";
    TMemoryStream stream;
    scene->SaveToStream(stream);
    stream.SetPosition(0);
    scene->LoadFromStream(stream);
    // The node is looked up by name again, as the pointer from before the load may no longer be
    // valid.
    auto* loaded = dynamic_cast<TTestNode*>(scene->FindSceneObject("Cube"));
    ASSERT_NE(loaded, nullptr);
    // "Mine" is lost on the way through the stream, while the effect's text below survives it.
    EXPECT_EQ(loaded->Behaviours()->Behaviour(0)->Name(), "Test behaviour");
    ASSERT_EQ(loaded->Effects()->Count(), 1);
    EXPECT_EQ(static_cast<TTestPostEffect*>(loaded->Effects()->ObjectEffect(0))->text, "glow");
}

} // namespace
} // namespace vx
