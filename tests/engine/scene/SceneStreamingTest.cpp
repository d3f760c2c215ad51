/*
 * Checks that a scene written to binary streams, text files and resource files comes back the
 * same, and that a failed load leaves the scene as it was. BuildScene makes a small fixed tree,
 * Describe turns a scene into text, and many tests compare that text before and after a trip
 * through a stream. Streams must be rewound between writing and reading. Later tests follow
 * references to objects outside the scene, which wait in a process-wide list until the name is
 * found, and saves through an application's file hook. The last part feeds scene saves to the
 * shared SafeSave suites.
 */
#include "engine/base/ApplicationFileIO.h"
#include "engine/base/VectorGeometry.h"
#include "engine/scene/GLStage.h"
#include "SceneTestClasses.h"
#include "rtl/ClassesFiler.h"
#include "support/SafeSaveCases.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vx {
namespace {

using scenetest::TFailingBehaviour;
using scenetest::TTestBehaviour;
using scenetest::TTestNode;
using scenetest::TTestPostEffect;
using testing::HasSubstr;
using testing::Not;

// Reads from the start whatever the position was and leaves it at the end, so a stream must be
// rewound before it is loaded after this call.
std::string Bytes(TStream& stream)
{
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), stream.Size());
    return bytes;
}

TTestNode* Add(TGLBaseSceneObject* parent, const std::string& name)
{
    auto* node = static_cast<TTestNode*>(parent->AddNewChild(TTestNode::StaticClass()));
    node->SetName(name);
    return node;
}

// A three-level tree with behaviours, effects and angles under the object root, and one node under the camera root.
void BuildScene(TGLStage* scene)
{
    TTestNode* a = Add(scene->Objects(), "A");
    a->Position()->SetPoint(1, 2, 3);
    a->Turn(-30);
    TTestNode* b = Add(a, "B");
    b->SetPitchAngle(45);
    b->SetTag(12);
    static_cast<TTestBehaviour*>(b->AddNewBehaviour(XCollectionItemClassOf<TTestBehaviour>()))->value = 5;
    static_cast<TTestPostEffect*>(b->AddNewEffect(XCollectionItemClassOf<TTestPostEffect>()))->text = "glow";
    TTestNode* c = Add(b, "C");
    c->Scale()->SetVector(2, 2, 2);
    c->SetVisible(false);
    c->SetRollAngle(-20);
    // D stands beside A under the object root, so that root has 2 children; several tests count on
    // this number.
    Add(scene->Objects(), "D")->SetShowAxes(true);
}

// Everything a node streams, one line per node, depth first.
void Describe(TGLBaseSceneObject* node, int depth, std::ostringstream& out)
{
    // TVector has four components, so W shows as well. Numbers print with the stream's default six
    // significant digits; finer differences need the byte comparisons used further down.
    auto vec = [&](const TVector& v) {
        for (float f : v)
            out << ' ' << f;
    };
    out << std::string(static_cast<size_t>(depth), ' ') << node->ClassName() << ' ' << node->Name() << " pos";
    vec(node->Position()->AsVector());
    out << " dir";
    vec(node->Direction()->AsVector());
    out << " up";
    vec(node->Up()->AsVector());
    out << " scale";
    vec(node->Scale()->AsVector());
    out << " angles " << node->PitchAngle() << ' ' << node->TurnAngle() << ' ' << node->RollAngle() << " visible "
        << node->Visible() << " axes " << node->ShowAxes() << " tag " << node->Tag();
    // The casts take for granted that behaviours are TTestBehaviour and effects TTestPostEffect,
    // so a scene with items of another kind must not be described.
    if (node->HasBehaviours())
        for (int i = 0; i < node->Behaviours()->Count(); ++i)
            out << " behaviour " << static_cast<TTestBehaviour*>(node->Behaviours()->Behaviour(i))->value;
    if (node->HasEffects())
        for (int i = 0; i < node->Effects()->Count(); ++i)
            out << " effect " << static_cast<TTestPostEffect*>(node->Effects()->ObjectEffect(i))->text;
    out << '\n';
    // Depth sets the indentation and children come in their order, so a node under another parent
    // or in another place changes the text even when its values are the same.
    for (int i = 0; i < node->Count(); ++i)
        Describe(node->Children(i), depth + 1, out);
}

std::string Describe(TGLStage* scene)
{
    std::ostringstream out;
    out << scene->Name() << ' ' << scene->ObjectsSorting() << ' ' << scene->VisibilityCulling() << '\n';
    Describe(scene->Objects(), 0, out);
    Describe(scene->Cameras(), 0, out);
    return out.str();
}

class SceneStreaming : public testing::Test {
protected:
    SceneStreaming()
    {
        scenetest::RegisterSceneTestClasses();
        scene->SetName("GLStage1");
        BuildScene(scene);
    }

    // Members are set up in the order written: the owner must exist before the scene made with it,
    // and both before the constructor body builds the tree. The owner frees the scene, which is
    // why that is a plain pointer.
    std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
    TGLStage* scene = new TGLStage(owner.get());
    test::TSaveFolder folder{testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(SceneStreaming, AThreeLevelSceneRoundTripsThroughAStream)
{
    TMemoryStream stream;
    scene->SaveToStream(stream);
    const std::string expected = Describe(scene);

    TComponent otherOwner(nullptr);
    auto* other = new TGLStage(&otherOwner);
    other->SetName("GLStage1");
    stream.SetPosition(0);
    other->LoadFromStream(stream);
    EXPECT_EQ(Describe(other), expected);
    // The objects read belong to the scene's owner, as designed objects do.
    EXPECT_EQ(other->FindSceneObject("C")->Owner(), &otherOwner);
    EXPECT_EQ(other->FindSceneObject("C")->Scene(), other);

    // Loading again into the scene replaces its trees.
    stream.SetPosition(0);
    scene->LoadFromStream(stream);
    EXPECT_EQ(Describe(scene), expected);
    EXPECT_EQ(scene->Objects()->Count(), 2);
}

TEST_F(SceneStreaming, LoadingSendsNoNotifications)
{
    TMemoryStream stream;
    scene->SaveToStream(stream);
    TComponent otherOwner(nullptr);
    auto* probe = new scenetest::TProbeStage(&otherOwner);
    for (int i = 0; i < 2; ++i) { // into an empty scene, then over the trees read the first time
        stream.SetPosition(0);
        probe->LoadFromStream(stream);
        EXPECT_EQ(probe->notifications, 0);
        EXPECT_EQ(probe->Objects()->Count(), 2);
    }
    // The scene itself is not left updating.
    TGLBaseSceneObject* c = probe->FindSceneObject("C");
    c->AbsoluteMatrix();
    c->Position()->SetX(9);
    EXPECT_EQ(probe->notifications, 1);
}

TEST_F(SceneStreaming, TheStreamHoldsTheObjectRootsChildrenFirstAndNeverTheRoots)
{
    Add(scene->Cameras(), "Cam");
    // Cam is added before First, yet must come after it in the stream, because the children of the
    // object root are written ahead of those of the camera root.
    auto* first = new TTestNode(owner.get());
    first->SetName("First");
    scene->Objects()->AddChild(first);
    TMemoryStream stream;
    scene->SaveToStream(stream);
    const std::string bytes = Bytes(stream);
    EXPECT_EQ(bytes.find("ObjectRoot"), std::string::npos);
    EXPECT_EQ(bytes.find("CameraRoot"), std::string::npos);
    // Names are stored behind a length byte, and searching for both cuts down chance matches on
    // the letters. The literals are split because F, C and D are hex digits and would otherwise be
    // read as part of the escape.
    EXPECT_LT(bytes.find("\x05"
                         "First"),
              bytes.find("\x03"
                         "Cam"));
    EXPECT_LT(bytes.find("\x01"
                         "D"),
              bytes.find("\x05"
                         "First"));
    // The scene's own properties at their defaults are not written: the scene's header is followed by the end of
    // its property list.
    EXPECT_EQ(bytes.substr(0, 4 + 9 + 9 + 1), std::string("TPF0\x08TGLStage\x08GLStage1\x00", 23));
}

TEST_F(SceneStreaming, TextFilesCarryTheSceneAndItsChangedPropertiesOnly)
{
    const std::string expected = Describe(scene);
    const std::string file = folder.PathOf("scene.txt");
    scene->SaveToTextFile(file);
    const std::string text = folder.Content("scene.txt");
    EXPECT_THAT(text, testing::StartsWith("object GLStage1: TGLStage\r\n  object A: TTestNode\r\n"));
    EXPECT_THAT(text, HasSubstr("    object B: TTestNode\r\n"));
    EXPECT_THAT(text, HasSubstr("      object C: TTestNode\r\n"));
    EXPECT_THAT(text, HasSubstr("BehavioursData = {"));
    EXPECT_THAT(text, Not(HasSubstr("ObjectsSorting")));
    EXPECT_THAT(text, Not(HasSubstr("VisibilityCulling")));

    TComponent otherOwner(nullptr);
    auto* other = new TGLStage(&otherOwner);
    other->LoadFromTextFile(file);
    EXPECT_EQ(Describe(other), expected);

    // Off their defaults, both properties are written, by the names of their values and ahead of
    // the child objects.
    scene->SetObjectsSorting(osNone);
    scene->SetVisibilityCulling(vcObjectBased);
    scene->SaveToTextFile(file);
    EXPECT_THAT(folder.Content("scene.txt"),
                testing::StartsWith("object GLStage1: TGLStage\r\n  ObjectsSorting = osNone\r\n  VisibilityCulling = "
                                    "vcObjectBased\r\n"));
    other->LoadFromTextFile(file);
    EXPECT_EQ(other->ObjectsSorting(), osNone);
    EXPECT_EQ(other->VisibilityCulling(), vcObjectBased);
}

// What a scene file holds never depends on the processor's code path: a direction set from (0, 3, 4) is stored
// as (0, 0.6, 0.8) rounded once, 00000000 9A99193F CDCC4C3F, on the plain path and on the packed one.
TEST_F(SceneStreaming, BothCodePathsSaveTheSameBytes)
{
    // The path chosen for a stretch of code, and the one before it back afterwards, also when the code raises.
    struct TCodePath {
        explicit TCodePath(std::uint8_t mode) : saved(vSIMD) { vSIMD = mode; }
        ~TCodePath() { vSIMD = saved; }
        std::uint8_t saved;
    };
    // The same scene built and saved on each path.
    std::string saved[2];
    // The mode is also the index into saved, so the values must stay 0 and 1. The fixture's scene
    // is no use here, since it was built before a path was chosen. The path is declared before the
    // owner, so the scene is freed while its mode still applies.
    for (std::uint8_t mode : {0, 1}) {
        TCodePath path(mode);
        TComponent sceneOwner(nullptr);
        auto* built = new TGLStage(&sceneOwner);
        built->SetName("GLStage1");
        BuildScene(built);
        built->FindSceneObject("D")->Direction()->SetVector(1, 0, 0);
        built->FindSceneObject("D")->Direction()->SetVector(0, 3, 4);
        TMemoryStream binary;
        built->SaveToStream(binary);
        saved[mode] = Bytes(binary);
    }
    EXPECT_EQ(saved[0], saved[1]);
    // The length 12 covers three 4-byte floats. Without it the string would end at the first zero
    // byte and be empty, and an empty text is found in anything.
    const std::string direction = std::string("\x00\x00\x00\x00\x9A\x99\x19\x3F\xCD\xCC\x4C\x3F", 12);
    EXPECT_THAT(saved[0], HasSubstr(direction));
}

TEST_F(SceneStreaming, FilesLoadTheSameBehindAResourceHeader)
{
    const std::string expected = Describe(scene);
    const std::string plain = folder.PathOf("scene.bin");
    scene->SaveToFile(plain);
    TMemoryStream withHeader;
    const std::string bytes = folder.Content("scene.bin");
    // The header carries the size of the data after it, so the plain file is read back first and
    // then appended unchanged.
    WriteResHeader(withHeader, "GLStage1", static_cast<uint32_t>(bytes.size()));
    withHeader.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    folder.Store("scene.res", Bytes(withHeader));

    for (const char* name : {"scene.bin", "scene.res"}) {
        TComponent otherOwner(nullptr);
        auto* other = new TGLStage(&otherOwner);
        other->LoadFromFile(folder.PathOf(name));
        EXPECT_EQ(Describe(other), expected) << name;
    }
}

// The components of an owner in their order, by name.
std::vector<std::string> ComponentNames(const TComponent* owner)
{
    // The order counts: a component removed and put back at the end makes the lists differ.
    std::vector<std::string> names;
    for (int i = 0; i < owner->ComponentCount(); ++i)
        names.push_back(owner->Components(i)->Name());
    return names;
}

TEST_F(SceneStreaming, AFailedLoadLeavesTheSceneItsOwnersComponentsAndNamesAsTheyWere)
{
    TMemoryStream good;
    scene->SaveToStream(good);
    const std::string bytes = Bytes(good);
    // Loaded once, the nodes belong to the owner, followed there by a component of another kind.
    good.SetPosition(0);
    // Loading replaces the nodes BuildScene made with ones that belong to the owner, which the
    // checks on its component list need.
    scene->LoadFromStream(good);
    ASSERT_EQ(scene->FindSceneObject("B")->Owner(), owner.get());
    (new TComponent(owner.get()))->SetName("Later");
    // Some nodes belong to the scene or a node rather than to the owner; one stands under the camera root.
    auto* ownedByRoot = TGLBaseSceneObject::CreateAsChild<TTestNode>(scene->Objects());
    ownedByRoot->SetName("OwnedByRoot");
    auto* ownedByNode = TGLBaseSceneObject::CreateAsChild<TTestNode>(scene->FindSceneObject("B"));
    ownedByNode->SetName("OwnedByNode");
    Add(scene->Cameras(), "Cam");
    // The stream calls the scene GLStage1, so a failed load that had already taken over the name
    // would show in the description.
    scene->SetName("Kept");
    scene->SetObjectsSorting(osRenderFarthestFirst);
    const std::string before = Describe(scene);
    const std::vector<std::string> ownerComponents = ComponentNames(owner.get());
    const std::vector<std::string> sceneComponents = ComponentNames(scene);
    TGLBaseSceneObject* c = scene->FindSceneObject("C");

    std::string unknownClass = bytes;
    const size_t cAt = unknownClass.find("\x09TTestNode\x01"
                                         "C");
    ASSERT_NE(cAt, std::string::npos);
    // Byte 0 of the match is the length 9 and the letters take 1 to 9, so this turns the last e
    // into a: TTestNoda, still 9 letters. The reader gets through the starts of A and B and fails
    // at C, three levels down.
    unknownClass[cAt + 9] = 'a';
    struct Case {
        const char* what;
        std::string stream;
    };
    const std::vector<Case> cases = {
        {"truncated", bytes.substr(0, bytes.size() * 2 / 3)},
        {"unknown class", unknownClass},
        {"not a stream", "TPF1 nothing"},
    };
    // The cases run one after the other on the same scene, so each also shows that the failure
    // before it left nothing behind to disturb the next load.
    for (const Case& test : cases) {
        TStringStream stream(test.stream);
        EXPECT_ANY_THROW(scene->LoadFromStream(stream)) << test.what;
        EXPECT_EQ(Describe(scene), before) << test.what;
        EXPECT_EQ(ComponentNames(owner.get()), ownerComponents) << test.what;
        EXPECT_EQ(ComponentNames(scene), sceneComponents) << test.what;
        EXPECT_EQ(scene->FindSceneObject("C"), c) << test.what;
        EXPECT_EQ(ownedByRoot->Owner(), scene->Objects()) << test.what;
        EXPECT_EQ(ownedByNode->Owner(), scene->FindSceneObject("B")) << test.what;
        EXPECT_EQ(c->Scene(), scene) << test.what;
        EXPECT_FALSE(scene->IsUpdating()) << test.what;
    }
    // And a good stream still loads afterwards.
    good.SetPosition(0);
    scene->LoadFromStream(good);
    EXPECT_EQ(scene->Name(), "GLStage1");
    EXPECT_EQ(scene->FindSceneObject("OwnedByRoot"), nullptr);
    EXPECT_NE(scene->FindSceneObject("C"), nullptr);
}

// Reads the signature, the prefix, the class name and the component name in the order they are
// stored, and leaves the reader at the property list, where ReadState takes over. The values are
// dropped.
void SkipRootHeader(TReader& reader)
{
    reader.ReadSignature();
    uint8_t flags;
    int childPos;
    reader.ReadPrefix(flags, childPos);
    reader.ReadStr();
    reader.ReadStr();
}

TEST_F(SceneStreaming, TheOldTreesGoAfterASuccessfulLoadWhoeverOwnsTheirNodes)
{
    TMemoryStream stream;
    scene->SaveToStream(stream);
    // A top-level node owned by another top-level node: freeing its owner frees it first.
    TGLBaseSceneObject* d = scene->FindSceneObject("D");
    auto* ownedByD = new TTestNode(d);
    ownedByD->SetName("OwnedByD");
    // Owned by D but its sibling in the tree: when D is freed this node goes with it, so freeing
    // the old children from a list taken beforehand would reach a dead pointer.
    scene->Objects()->AddChild(ownedByD);
    ASSERT_EQ(ownedByD->Owner(), d);
    stream.SetPosition(0);
    scene->LoadFromStream(stream);
    EXPECT_EQ(scene->Objects()->Count(), 2);
    EXPECT_EQ(scene->FindSceneObject("OwnedByD"), nullptr);
}

TEST_F(SceneStreaming, LoadedNodesArePointsWhateverTheStreamSays)
{
    // A node whose stored position has W = 0, read as a root: the read leaves W at 0, Loaded makes it 1.
    const float coords[4] = {1, 2, 3, 0};
    // The length byte 0x14 is 20, for Position.Coordinates. The value is a block of 16 bytes, four
    // floats, behind its 4-byte size, and the two zeros at the end close the property list and the
    // child list. Explicit lengths keep the zero bytes in the string.
    std::string stream = "TPF0\x09TTestNode\x01N\x14Position.Coordinates\x0A" + std::string("\x10\x00\x00\x00", 4) +
                         std::string(reinterpret_cast<const char*>(coords), 16) + std::string("\x00\x00", 2);
    TStringStream input(stream);
    TTestNode node(nullptr);
    ReadComponentFromStream(input, &node);
    EXPECT_EQ(node.Position()->AsVector(), (TVector{1, 2, 3, 1}));
}

TEST_F(SceneStreaming, ReadStateReadsIntoTheScenesOwnerAndPutsTheReadersRootBack)
{
    TMemoryStream stream;
    scene->SaveToStream(stream);
    const std::string bytes = Bytes(stream);
    // The first pass reads the whole scene, the second stops half-way with an error. The reader's
    // root must be back on elsewhere after both, although the nodes read in between go to the
    // scene's owner.
    for (bool truncated : {false, true}) {
        TStringStream input(truncated ? bytes.substr(0, bytes.size() / 2) : bytes);
        TReader reader(input);
        TComponent elsewhere(nullptr);
        reader.SetRoot(&elsewhere);
        SkipRootHeader(reader);
        TComponent otherOwner(nullptr);
        auto* other = new TGLStage(&otherOwner);
        if (truncated) {
            EXPECT_ANY_THROW(other->ReadState(&reader));
        } else {
            other->ReadState(&reader);
            ASSERT_NE(other->FindSceneObject("C"), nullptr);
            EXPECT_EQ(other->FindSceneObject("C")->Owner(), &otherOwner);
        }
        EXPECT_EQ(reader.Root(), &elsewhere) << truncated;
        delete other;
    }
    // A scene without owner leaves the reader's root in place.
    TStringStream input(bytes);
    TReader reader(input);
    TComponent elsewhere(nullptr);
    reader.SetRoot(&elsewhere);
    SkipRootHeader(reader);
    auto lonely = std::make_unique<TGLStage>(nullptr);
    lonely->ReadState(&reader);
    ASSERT_NE(lonely->FindSceneObject("A"), nullptr);
    EXPECT_EQ(lonely->FindSceneObject("A")->Owner(), &elsewhere);
    lonely.reset();
}

TEST_F(SceneStreaming, InfiniteAndNaNValuesComeBackFromTextFiles)
{
    TGLBaseSceneObject* a = scene->FindSceneObject("A");
    a->Position()->SetPoint(INFINITY, -INFINITY, 2);
    TGLBaseSceneObject* c = scene->FindSceneObject("C");
    c->Position()->SetPoint(NAN, 1, 2);
    // Turning by a NaN angle records it and leaves the orientation NaN.
    c->SetTurnAngle(NAN);
    ASSERT_TRUE(std::isnan(c->TurnAngle()));
    const std::string file = folder.PathOf("odd.txt");
    scene->SaveToTextFile(file);
    EXPECT_THAT(folder.Content("odd.txt"), HasSubstr("        TurnAngle = nan\r\n"));

    TComponent otherOwner(nullptr);
    auto* other = new TGLStage(&otherOwner);
    other->LoadFromTextFile(file);
    // NaN never equals itself, so comparing the vectors with == would fail even on a perfect copy;
    // comparing the bytes does not, and it also tells 0 from -0.
    auto sameBits = [](const TVector& x, const TVector& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    for (const char* name : {"A", "C"}) {
        TGLBaseSceneObject* before = scene->FindSceneObject(name);
        TGLBaseSceneObject* after = other->FindSceneObject(name);
        ASSERT_NE(after, nullptr) << name;
        EXPECT_TRUE(sameBits(after->Position()->AsVector(), before->Position()->AsVector())) << name;
        EXPECT_TRUE(sameBits(after->Direction()->AsVector(), before->Direction()->AsVector())) << name;
        EXPECT_TRUE(sameBits(after->Up()->AsVector(), before->Up()->AsVector())) << name;
    }
    EXPECT_EQ(other->FindSceneObject("A")->Position()->X(), INFINITY);
    EXPECT_EQ(other->FindSceneObject("A")->Position()->Y(), -INFINITY);
    EXPECT_TRUE(std::isnan(other->FindSceneObject("C")->Position()->X()));
    EXPECT_TRUE(std::isnan(other->FindSceneObject("C")->TurnAngle()));
    EXPECT_EQ(other->FindSceneObject("C")->PitchAngle(), c->PitchAngle());
}

// A behaviour naming another object.
class TTrackBehaviour : public TGLBehaviour {
    VX_XCOLLECTION_ITEM(TTrackBehaviour, TGLBehaviour)
public:
    static std::string FriendlyName() { return "Track behaviour"; }
    static void Publish(TPublisher& p) { p.Property("Target", &TTrackBehaviour::Target); }
    TComponent* Target = nullptr;
};

// A node naming another object itself and through its tracking behaviour, which it publishes.
class TLinkNode : public TTestNode {
    VX_CLASS(TLinkNode, TTestNode)
public:
    explicit TLinkNode(TComponent* AOwner) : TTestNode(AOwner) {}
    static void Publish(TPublisher& p)
    {
        p.Property("Target", &TLinkNode::Target);
        // No setter is given: the reader takes the behaviour from the getter and sets the
        // properties inside it, as Tracker.Target does in LinkScene.
        p.Property("Tracker", &TLinkNode::Tracker, nullptr);
    }
    TTrackBehaviour* Tracker()
    {
        // Creates the behaviour on the first call, so merely reading the Tracker property from a
        // stream gives the node one behaviour.
        return static_cast<TTrackBehaviour*>(GetOrCreateBehaviour(XCollectionItemClassOf<TTrackBehaviour>()));
    }
    TComponent* Target = nullptr;
};

// A node whose Loaded fails, after the references of its stream have been set aside for the global fix-up.
class TFailingLoadNode : public TTestNode {
    VX_CLASS(TFailingLoadNode, TTestNode)
public:
    explicit TFailingLoadNode(TComponent* AOwner) : TTestNode(AOwner) {}
    void Loaded() override
    {
        inherited::Loaded();
        throw EReadError("Loaded failed");
    }
};

// A scene holding one link node whose references name an object outside the scene's owner, followed by the text
// given, in stream form.
std::string LinkScene(const std::string& after)
{
    RegisterClasses({TLinkNode::StaticClass(), TFailingLoadNode::StaticClass()});
    RegisterXCollectionItemClass(XCollectionItemClassOf<TTrackBehaviour>());
    // The text passed in must consist of complete objects, indented as children, or be empty,
    // because the scene's closing end is added after it. Target and Tracker.Target give two
    // references that stay unresolved while no component called Elsewhere is found.
    TStringStream text("object GLStage1: TGLStage\r\n"
                       "  object L: TLinkNode\r\n"
                       "    Target = Elsewhere.Thing\r\n"
                       "    Tracker.Target = Elsewhere.Thing\r\n"
                       "  end\r\n" +
                       after + "end\r\n");
    TMemoryStream binary;
    ObjectTextToBinary(text, binary);
    return Bytes(binary);
}

// The object the link nodes name, found through the global look-up while it lives.
struct TElsewhere {
    TElsewhere()
    {
        // The members below are ready before this body runs, and the destructor body runs before
        // they go, so the look-up does not outlive the root it hands out. The this pointer is the
        // key under which the look-up is registered and removed again.
        root.SetName("Elsewhere");
        thing->SetName("Thing");
        RegisterFindGlobalComponentProc(
            [this](const std::string& name) -> TComponent* { return SameIdent(name, "Elsewhere") ? &root : nullptr; },
            this);
    }
    ~TElsewhere() { UnregisterFindGlobalComponentProc(this); }
    TComponent root{nullptr};
    TComponent* thing = new TComponent(&root);
};

TEST_F(SceneStreaming, APendingReferenceOfADeletedBehaviourIsDropped)
{
    // The list of waiting references belongs to the process and may hold others, so the test
    // compares with this count. From a start of 0 it goes to 2 after the load, 1 once the
    // behaviour is deleted, and 0 after the fix-up.
    const int pending = PendingGlobalFixups();
    TStringStream stream(LinkScene(""));
    scene->LoadFromStream(stream);
    auto* link = static_cast<TLinkNode*>(scene->FindSceneObject("L"));
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(link->Behaviours()->Count(), 1);
    EXPECT_EQ(PendingGlobalFixups(), pending + 2);

    link->Behaviours()->Delete(0);
    EXPECT_EQ(PendingGlobalFixups(), pending + 1);
    TElsewhere elsewhere;
    GlobalFixupReferences();
    EXPECT_EQ(link->Target, elsewhere.thing);
    EXPECT_EQ(PendingGlobalFixups(), pending);
}

TEST_F(SceneStreaming, PendingReferencesOfAFailedLoadsNodesAreDropped)
{
    const int pending = PendingGlobalFixups();
    const std::string before = Describe(scene);
    // L comes before F, so its two references have been read when F's Loaded raises; the failed
    // load must take them off the list again.
    TStringStream failingLoaded(LinkScene("  object F: TFailingLoadNode\r\n  end\r\n"));
    EXPECT_THROW(scene->LoadFromStream(failingLoaded), EReadError);
    EXPECT_EQ(PendingGlobalFixups(), pending);
    // Cut short after the link node: its references never leave the reader.
    const std::string bytes = LinkScene("  object F: TTestNode\r\n  end\r\n");
    // The cut falls right before F's class name. TLinkNode has 9 letters too, but the search
    // includes the name itself, so it does not stop at L.
    TStringStream truncated(bytes.substr(0, bytes.find("\x09TTestNode")));
    EXPECT_ANY_THROW(scene->LoadFromStream(truncated));
    EXPECT_EQ(PendingGlobalFixups(), pending);
    EXPECT_EQ(Describe(scene), before);
    EXPECT_EQ(scene->FindSceneObject("L"), nullptr);

    // Nothing freed is written to when the name turns up.
    TElsewhere elsewhere;
    GlobalFixupReferences();
    EXPECT_EQ(PendingGlobalFixups(), pending);
}

// What an application's file hook was given, and how often it was asked for a stream.
struct THookLog {
    int requests = 0;
    std::string stored;
};

THookLog& HookLog()
{
    static THookLog log;
    return log;
}

// A stream of the application's storage: what was written in it is stored when it is freed.
class TStorageStream : public TMemoryStream {
    VX_CLASS(TStorageStream, TMemoryStream)
public:
    // Runs while the TMemoryStream part is still alive, so the content can still be read.
    ~TStorageStream() override { HookLog().stored = Bytes(*this); }
};

TStream* StorageHook(const std::string&, uint16_t)
{
    ++HookLog().requests;
    // The caller has to free this stream; until then its content is not in the log.
    return new TStorageStream();
}

TEST_F(SceneStreaming, WithAFileHookTheWholeStreamIsBuiltBeforeTheHookIsAsked)
{
    TMemoryStream expected;
    scene->SaveToStream(expected);
    HookLog() = THookLog();
    vAFIOCreateFileStream = &StorageHook;
    // The hook is process-wide: it goes whatever way the test ends.
    const std::unique_ptr<void, void (*)(void*)> unhook(&vAFIOCreateFileStream,
                                                        [](void*) { vAFIOCreateFileStream = nullptr; });
    scene->SaveToFile("served.bin");
    EXPECT_EQ(HookLog().requests, 1);
    EXPECT_EQ(HookLog().stored, Bytes(expected));

    HookLog() = THookLog();
    scene->FindSceneObject("C")->AddNewBehaviour(XCollectionItemClassOf<TFailingBehaviour>());
    EXPECT_THROW(scene->SaveToFile("served.bin"), EWriteError);
    EXPECT_THROW(scene->SaveToTextFile("served.txt"), EWriteError);
    // No request, although both saves were attempted: the error came while the stream was being
    // built, before the hook had a turn.
    EXPECT_EQ(HookLog().requests, 0);
}

// Every save of a scene file goes through a temporary file, or the whole stream is built first.
using test::SafeSave;
using test::SafeSaveRaisingWriter;
using test::TSaveEntry;

void SaveScene(const std::string& fileName, bool asText, bool failing)
{
    scenetest::RegisterSceneTestClasses();
    TComponent owner(nullptr);
    auto* scene = new TGLStage(&owner);
    scene->SetName("GLStage1");
    BuildScene(scene);
    // Added to C, the deepest node, so the error comes after part of the scene has been written.
    if (failing)
        scene->FindSceneObject("C")->AddNewBehaviour(XCollectionItemClassOf<TFailingBehaviour>());
    if (asText)
        scene->SaveToTextFile(fileName);
    else
        scene->SaveToFile(fileName);
}

std::string SceneBytes(bool asText)
{
    scenetest::RegisterSceneTestClasses();
    TComponent owner(nullptr);
    auto* scene = new TGLStage(&owner);
    scene->SetName("GLStage1");
    BuildScene(scene);
    TMemoryStream binary;
    scene->SaveToStream(binary);
    if (!asText)
        return Bytes(binary);
    binary.SetPosition(0);
    TMemoryStream text;
    // The text form is converted from the binary one, so the suites expect SaveToTextFile to write
    // just what that conversion gives.
    ObjectBinaryToText(binary, text);
    return Bytes(text);
}

std::vector<TSaveEntry> SceneSaveEntries()
{
    std::vector<TSaveEntry> entries;
    for (bool asText : {false, true}) {
        TSaveEntry entry;
        entry.Name = asText ? "SaveToTextFile" : "SaveToFile";
        // The flag is captured by value because the entries are used after this loop has ended.
        entry.Save = [asText](const std::string& fileName) { SaveScene(fileName, asText, false); };
        entry.MakeWritten = [asText] { return SceneBytes(asText); };
        entry.SaveRaising = [asText](const std::string& fileName) { SaveScene(fileName, asText, true); };
        entry.RaisedClass = "EWriteError";
        entry.RaisedMessage = "Stream write error";
        entries.push_back(entry);
    }
    return entries;
}

INSTANTIATE_TEST_SUITE_P(Scene, SafeSave, testing::ValuesIn(SceneSaveEntries()), test::SaveEntryName);
INSTANTIATE_TEST_SUITE_P(Scene, SafeSaveRaisingWriter, testing::ValuesIn(SceneSaveEntries()), test::SaveEntryName);

} // namespace
} // namespace vx
