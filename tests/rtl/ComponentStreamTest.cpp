/*
 * Checks the component stream in its binary and text forms, and how the reader deals with
 * references, errors and objects freed while it works. Small classes publish properties;
 * BuildFixture makes a tree of them, ExpectedFixtureBytes spells out its stream by hand, and
 * ExpectFixtureState checks a tree read from those bytes, so writer and reader are tested against
 * fixed data and not just against each other. The tests share gLoaded, which Loaded appends to,
 * and process-wide registries of classes, root lookups and waiting references. They therefore
 * clear the list and compare waiting references with a starting count.
 */
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStrings.h"
#include "support/Goldens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vx {

enum TCsShape { shCircle, shSquare, shTriangle };
// The names must stand in the order of the enumerators. The stream carries the name, not the
// number, so a renamed value no longer reads from older data.
VX_ENUM_TYPE(TCsShape, "shCircle", "shSquare", "shTriangle")
enum TCsFlag { cfA, cfB, cfC };
VX_ENUM_TYPE(TCsFlag, "cfA", "cfB", "cfC")
using TCsFlags = TSet<TCsFlag>;
// A set goes into the stream as the names of its members, which it takes from the element type.
VX_SET_TYPE(TCsFlags, TCsFlag)

namespace {

// Names of the components in the order their Loaded ran. A test that reads more than once has to
// clear it in between.
std::vector<std::string> gLoaded;

class TCsFont : public TPersistent {
    VX_CLASS(TCsFont, TPersistent)
public:
    static void Publish(TPublisher& p)
    {
        // A value equal to the default is left out of the stream, so Default and the field's
        // initial value must agree. Otherwise a skipped size would read back as something else.
        p.Property("Size", &TCsFont::Size).Default(8);
        p.Property("Name", &TCsFont::FontName);
    }
    int32_t Size = 8;
    std::string FontName;
};

class TCsItem : public TCollectionItem {
    VX_CLASS(TCsItem, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    static void Publish(TPublisher& p)
    {
        p.Property("Caption", &TCsItem::Caption);
        p.Property("Value", &TCsItem::Value).Default(0);
        // A reference inside a collection item: the item can be freed while the reference still
        // waits to be resolved, which later tests rely on.
        p.Property("Target", &TCsItem::Target);
    }
    std::string Caption;
    int32_t Value = 0;
    TComponent* Target = nullptr;
};

// A node of a small tree: owned by the root, placed under its parent node when read.
class TCsNode : public TComponent {
    VX_CLASS(TCsNode, TComponent)
public:
    explicit TCsNode(TComponent* owner)
        : TComponent(owner), items_(this, TCsItem::StaticClass()), lines_(std::make_unique<TStringList>())
    {}
    // Cuts the links in both directions. The owner frees the nodes in an order of its own, so a
    // parent may go before its children or after them, and neither may keep a pointer to the
    // other.
    ~TCsNode() override
    {
        if (parent_ != nullptr)
            std::erase(parent_->children_, this);
        for (TCsNode* child : children_)
            child->parent_ = nullptr;
    }

    // The order of these calls is the order of the properties in the stream, and
    // ExpectedFixtureBytes depends on it. A Default must match the field's initial value, because
    // a property left out when writing is not touched when reading.
    static void Publish(TPublisher& p)
    {
        p.Property("Shape", &TCsNode::Shape).Default(shCircle);
        p.Property("Flags", &TCsNode::Flags).Default(0);
        p.Property("Visible", &TCsNode::Visible).Default(true);
        p.Property("Count", &TCsNode::Count).Default(0);
        p.Property("Width", &TCsNode::Width).Default(100);
        // Without a Default a float of 0 is still left out when a new instance also holds 0, so
        // the nodes A, A1 and B show no Ratio.
        p.Property("Ratio", &TCsNode::Ratio);
        p.Property("Big", &TCsNode::Big).Default(0);
        p.Property("Text", &TCsNode::Text);
        p.Property("Color", &TCsNode::Color).Type("TColor").Default(clWhite);
        // No setter: the reader fills the object the getter returns and does not replace it. The
        // same goes for Lines and Font, whose parts appear under dotted names such as Font.Size.
        p.Property("Items", &TCsNode::Items, nullptr);
        p.Property("Lines", &TCsNode::Lines, nullptr);
        p.Property("Font", &TCsNode::GetFont, nullptr);
        p.Property("Peer", &TCsNode::Peer);
        p.Property("OnClick", &TCsNode::OnClick);
        // An event is stored as the name of a method. The name has to be published here for the
        // reader to bind OnClick to the root's DoClick again.
        p.Method<&TCsNode::DoClick>("DoClick");
    }

    void DoClick(TObject*) { ++Clicks; }

    TCollection* Items() { return &items_; }
    TStrings* Lines() { return lines_.get(); }
    TCsFont* GetFont() { return &font_; }
    const std::vector<TCsNode*>& Children() const { return children_; }

    // Reports the nodes placed under this one, not those it owns. The root owns A1 as well, yet A1
    // is nested in A in the stream.
    void GetChildren(const TGetChildProc& proc, TComponent*) override
    {
        for (TCsNode* child : children_)
            proc(child);
    }
    // The reader calls this to place a node. A parent of another class is ignored. The node is
    // appended without leaving an earlier parent, so a node is placed once.
    void SetParentComponent(TComponent* value) override
    {
        if (auto* node = dynamic_cast<TCsNode*>(value)) {
            parent_ = node;
            node->children_.push_back(this);
        }
    }
    void AddChild(TCsNode* child) { child->SetParentComponent(this); }
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        // Without this Peer would keep pointing at a component that is being freed.
        if (operation == opRemove && component == Peer)
            Peer = nullptr;
    }

    TCsShape Shape = shCircle;
    TCsFlags Flags;
    bool Visible = true;
    int32_t Count = 0;
    int32_t Width = 100;
    double Ratio = 0;
    int64_t Big = 0;
    std::string Text;
    TColor Color = clWhite;
    TComponent* Peer = nullptr;
    TNotifyEvent OnClick;
    std::vector<uint8_t> Blob;
    int Clicks = 0;

protected:
    void Loaded() override
    {
        TComponent::Loaded();
        gLoaded.push_back(Name());
    }
    // Adds Blob, which is not a published property, and so comes after these in the stream. The
    // last argument says whether there is anything to write: an empty blob leaves no trace.
    void DefineProperties(TFiler* filer) override
    {
        TComponent::DefineProperties(filer);
        filer->DefineBinaryProperty(
            "Blob",
            [this](TStream& s) {
                // The stream handed in holds the blob alone, so its size is the blob's size.
                Blob.resize(static_cast<size_t>(s.Size()));
                s.ReadBuffer(Blob.data(), s.Size());
            },
            [this](TStream& s) { s.WriteBuffer(Blob.data(), static_cast<int64_t>(Blob.size())); }, !Blob.empty());
    }

private:
    TOwnedCollection items_;
    std::unique_ptr<TStringList> lines_;
    TCsFont font_;
    TCsNode* parent_ = nullptr;
    std::vector<TCsNode*> children_;
};

// Float properties that a new instance holds away from 0: the lamp's own, those of a part its owner sets up (the
// part cannot be made alone), and those of a collection item. Spare and the far part's Focal start at 0.
class TCsLens : public TPersistent {
    VX_CLASS(TCsLens, TPersistent)
public:
    // Takes its start value from the owner, so what a new lens holds cannot be learned from the
    // class. It takes a new lamp to tell that Near starts at 0.5 and Far at 0.
    explicit TCsLens(float focal) : Focal(focal) {}
    static void Publish(TPublisher& p) { p.Property("Focal", &TCsLens::Focal); }
    float Focal;
};

class TCsBeam : public TCollectionItem {
    VX_CLASS(TCsBeam, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    static void Publish(TPublisher& p) { p.Property("Weight", &TCsBeam::Weight); }
    // Starts at 1, so a weight of 0 has to be written, or it would read back as 1.
    double Weight = 1;
};

class TCsLamp : public TComponent {
    VX_CLASS(TCsLamp, TComponent)
public:
    explicit TCsLamp(TComponent* owner) : TComponent(owner), beams_(this, TCsBeam::StaticClass()) {}
    static void Publish(TPublisher& p)
    {
        p.Property("Glow", &TCsLamp::Glow);
        p.Property("Spare", &TCsLamp::Spare);
        p.Property("Near", &TCsLamp::GetNear, nullptr);
        p.Property("Far", &TCsLamp::GetFar, nullptr);
        p.Property("Beams", &TCsLamp::Beams, nullptr);
        p.Property("Buddy", &TCsLamp::GetBuddy, nullptr);
    }
    TCsLens* GetNear() { return &near_; }
    TCsLens* GetFar() { return &far_; }
    TCollection* Beams() { return &beams_; }
    // The cast needs no check because the collection is created for TCsBeam items.
    TCsBeam* Beam(int i) { return static_cast<TCsBeam*>(beams_.Items(i)); }
    TComponent* GetBuddy() const { return Buddy; }

    float Glow = 0.2f;
    double Spare = 0;
    // Shown read-only: nothing could set it back from a stream.
    TComponent* Buddy = nullptr;

private:
    TCsLens near_{0.5f};
    TCsLens far_{0};
    TOwnedCollection beams_;
};

// Hand-built bytes of the stream form.
struct Bytes {
    std::string b;
    // Keeps the low byte of each number, so 0xA0 and 'G' can stand in one list.
    Bytes& Raw(std::initializer_list<int> v)
    {
        for (int x : v)
            b += static_cast<char>(x);
        return *this;
    }
    // The length takes a single byte, so the text may have at most 255 bytes.
    Bytes& Str(const std::string& s) // short string, no tag
    {
        b += static_cast<char>(s.size());
        b += s;
        return *this;
    }
    // Appends the number as it lies in memory. The stream wants the low byte first, so this fits a
    // little-endian machine.
    Bytes& Int32(int32_t v)
    {
        b.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    // Writes the same bytes as Str. The separate name marks where a property starts in the
    // hand-built data.
    Bytes& Prop(const std::string& name) { return Str(name); }
};

// Spells out the fixture's stream: signature, then per component its class, its name, its
// properties up to a 0 and its children up to another 0. Each value starts with a byte that tells
// its kind. Width of the root is absent because it equals its default of 100.
std::string ExpectedFixtureBytes()
{
    Bytes x;
    x.b = "TPF0";
    x.Str("TCsNode").Str("Root1");
    x.Prop("Shape").Raw({7}).Str("shSquare");
    // The members' names follow one another, and a 0, which reads as an empty name, ends the set.
    x.Prop("Flags").Raw({11}).Str("cfA").Str("cfC").Raw({0});
    x.Prop("Visible").Raw({8});
    x.Prop("Count").Raw({2, 5});
    // The mantissa 0xA0 in the top byte is 1.25 and the exponent 0x4000 is one above the bias of
    // 0x3FFF, so the value is 1.25 * 2 = 2.5.
    x.Prop("Ratio").Raw({5, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0x40}); // 2.5 as 80-bit
    x.Prop("Big").Raw({19, 0x00, 0xF2, 0x05, 0x2A, 0x01, 0, 0, 0});  // 5000000000
    // Text beyond ASCII is stored as UTF-8 behind a 32-bit count of bytes, not characters: five
    // characters take 7 bytes here.
    x.Prop("Text").Raw({20}).Int32(7).Raw({'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e'});
    x.Prop("Color").Raw({7}).Str("clRed");
    // A 1 opens an item and a 0 closes its properties. The second item has no Value because 0 is
    // the default, and the last 0 on its line closes the collection.
    x.Prop("Items").Raw({14, 1}).Prop("Caption").Raw({6}).Str("one").Prop("Value").Raw({2, 1, 0});
    x.Raw({1}).Prop("Caption").Raw({6}).Str("two").Raw({0, 0});
    x.Prop("Lines.Strings").Raw({1, 6}).Str("alpha").Raw({6}).Str("beta").Raw({0});
    x.Prop("Font.Size").Raw({2, 12});
    x.Prop("Font.Name").Raw({6}).Str("Arial");
    x.Prop("OnClick").Raw({7}).Str("DoClick");
    x.Prop("Blob").Raw({10}).Int32(3).Raw({1, 2, 3});
    // Ends the root's properties. What follows are its children, A with A1 inside, and then B.
    x.Raw({0});
    {
        x.Str("TCsNode").Str("A");
        // 300 is 0x012C. It does not fit a signed byte and takes the two-byte form, low byte
        // first.
        x.Prop("Width").Raw({3, 0x2C, 0x01});
        // 300 characters exceed the one-byte length of a short string, so the long form with a
        // 32-bit length is used.
        x.Prop("Text").Raw({12}).Int32(300).b += std::string(300, 'x');
        // An empty collection is written all the same, as an opening byte and the closing 0.
        x.Prop("Items").Raw({14, 0});
        x.Prop("Peer").Raw({7}).Str("B");
        x.Raw({0});
        {
            x.Str("TCsNode").Str("A1");
            x.Prop("Items").Raw({14, 0});
            // A component of another root is named with that root in front, while B, a component
            // of the same root, needs its own name only.
            x.Prop("Peer").Raw({7}).Str("World.Lib1");
            // The first 0 ends A1's properties, the second its empty list of children. The 0 after
            // this block ends the children of A.
            x.Raw({0, 0});
        }
        x.Raw({0});
    }
    {
        x.Str("TCsNode").Str("B");
        // -200 is 0xFF38 in 16 bits.
        x.Prop("Count").Raw({3, 0x38, 0xFF}); // -200
        x.Prop("Items").Raw({14, 0});
        // Left and Top are not fields of the class. They come from the design info, with Left in
        // the low half and Top in the high half: (20 << 16) | 10.
        x.Prop("Left").Raw({2, 10});
        x.Prop("Top").Raw({2, 20});
        x.Raw({0, 0});
    }
    x.Raw({0});
    return x.b;
}

// A global root "World" owning "Lib1", found by qualified references.
struct WorldFixture {
    TCsNode World{nullptr};
    TCsNode* Lib1;
    WorldFixture()
    {
        World.SetName("World");
        Lib1 = new TCsNode(&World);
        Lib1->SetName("Lib1");
        // The lookup captures this object, so it is registered with the object's address as key
        // and must be removed before the object goes, which the destructor does.
        RegisterFindGlobalComponentProc(
            [this](const std::string& name) -> TComponent* { return SameIdent(name, "World") ? &World : nullptr; },
            this);
    }
    ~WorldFixture() { UnregisterFindGlobalComponentProc(this); }
};

// Builds the tree that ExpectedFixtureBytes describes, except for the Peer of A1: that one points
// into another root, and the test that writes the tree sets it.
void BuildFixture(TCsNode& root)
{
    root.SetName("Root1");
    root.Shape = shSquare;
    root.Flags = {cfA, cfC};
    root.Visible = false;
    root.Count = 5;
    // Equal to the default, set to show that an assigned default is left out like an untouched
    // one.
    root.Width = 100;
    root.Ratio = 2.5;
    root.Big = 5000000000LL;
    // The literal is split because a hexadecimal escape takes in every hex digit that follows, and
    // the letter e would be one.
    root.Text = "Gr\xC3\xBC\xC3\x9F"
                "e";
    root.Color = clRed;
    auto* one = static_cast<TCsItem*>(root.Items()->Add());
    one->Caption = "one";
    one->Value = 1;
    static_cast<TCsItem*>(root.Items()->Add())->Caption = "two";
    root.Lines()->Add("alpha");
    root.Lines()->Add("beta");
    root.GetFont()->Size = 12;
    root.GetFont()->FontName = "Arial";
    root.OnClick = MakeMethod<&TCsNode::DoClick>(&root);
    root.Blob = {1, 2, 3};

    // The nodes are all owned by the root, whatever node they are placed under. Their names
    // therefore share one space, and FindComponent on the root finds A1 too.
    auto* a = new TCsNode(&root);
    a->SetName("A");
    root.AddChild(a);
    auto* a1 = new TCsNode(&root);
    a1->SetName("A1");
    a->AddChild(a1);
    auto* b = new TCsNode(&root);
    b->SetName("B");
    root.AddChild(b);
    a->Width = 300;
    a->Text = std::string(300, 'x');
    // A is written before B, so the reader meets this name before B exists and has to resolve it
    // later.
    a->Peer = b;
    b->Count = -200;
    b->SetDesignInfo((20 << 16) | 10);
}

std::string WriteRoot(TComponent* root)
{
    TStringStream out;
    WriteComponentToStream(out, root);
    return out.DataString();
}

std::string ToText(const std::string& binary)
{
    TStringStream in(binary);
    TStringStream out;
    ObjectBinaryToText(in, out);
    return out.DataString();
}

// Gives null for an unknown name as well as for a component of another class.
TCsNode* Node(TComponent* root, const char* name)
{
    return dynamic_cast<TCsNode*>(root->FindComponent(name));
}

// Expects gLoaded to have been cleared before the read. A failed ASSERT leaves this function only,
// and the calling test goes on.
void ExpectFixtureState(TCsNode& root, WorldFixture& world)
{
    EXPECT_EQ(root.Name(), "Root1");
    EXPECT_EQ(root.Shape, shSquare);
    EXPECT_EQ(root.Flags, (TCsFlags{cfA, cfC}));
    EXPECT_FALSE(root.Visible);
    EXPECT_EQ(root.Count, 5);
    EXPECT_EQ(root.Ratio, 2.5);
    EXPECT_EQ(root.Big, 5000000000LL);
    EXPECT_EQ(root.Text, "Gr\xC3\xBC\xC3\x9F"
                         "e");
    EXPECT_EQ(root.Color, clRed);
    // Fatal on a wrong count, because the next checks index into the collection.
    ASSERT_EQ(root.Items()->Count(), 2);
    EXPECT_EQ(static_cast<TCsItem*>(root.Items()->Items(0))->Value, 1);
    EXPECT_EQ(static_cast<TCsItem*>(root.Items()->Items(1))->Caption, "two");
    ASSERT_EQ(root.Lines()->Count(), 2);
    EXPECT_EQ(root.Lines()->Strings(0), "alpha");
    EXPECT_EQ(root.Lines()->Strings(1), "beta");
    EXPECT_EQ(root.GetFont()->Size, 12);
    EXPECT_EQ(root.GetFont()->FontName, "Arial");
    EXPECT_EQ(root.OnClick, MakeMethod<&TCsNode::DoClick>(&root));
    EXPECT_EQ(root.Blob, (std::vector<uint8_t>{1, 2, 3}));
    TCsNode* a = Node(&root, "A");
    TCsNode* a1 = Node(&root, "A1");
    TCsNode* b = Node(&root, "B");
    ASSERT_TRUE(a && a1 && b);
    EXPECT_EQ(root.Children(), (std::vector<TCsNode*>{a, b}));
    EXPECT_EQ(a->Children(), (std::vector<TCsNode*>{a1}));
    EXPECT_EQ(a->Width, 300);
    EXPECT_EQ(a->Text, std::string(300, 'x'));
    EXPECT_EQ(a->Peer, b);
    // Lib1 belongs to another root, so this holds only while the world fixture's lookup is
    // registered during the read.
    EXPECT_EQ(a1->Peer, world.Lib1);
    EXPECT_EQ(b->Count, -200);
    EXPECT_EQ(b->DesignInfo(), (20 << 16) | 10);
    // Loaded runs for a parent before its children, in stream order, and by then csLoading is due
    // to be cleared from all of them.
    EXPECT_EQ(gLoaded, (std::vector<std::string>{"Root1", "A", "A1", "B"}));
    EXPECT_FALSE(root.ComponentState().Contains(csLoading));
    EXPECT_FALSE(b->ComponentState().Contains(csLoading));
}

class ComponentStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reader finds classes by the name in the stream, so they must be registered before
        // anything is read, the collection item's class included.
        RegisterClasses({TCsNode::StaticClass(), TCsItem::StaticClass()});
        gLoaded.clear();
    }
    WorldFixture world;
};

TEST_F(ComponentStream, WritesTheHandBuiltBytes)
{
    TCsNode root(nullptr);
    BuildFixture(root);
    // Completes the fixture: BuildFixture has no access to the world and leaves this reference
    // out.
    Node(&root, "A1")->Peer = world.Lib1;
    std::string bytes = WriteRoot(&root);
    std::string expected = ExpectedFixtureBytes();
    // Must hold before the loop, which indexes both strings with the same offset. Comparing byte
    // by byte names the first offset that differs.
    ASSERT_EQ(bytes.size(), expected.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(expected[i])) << "at offset " << i;
}

TEST_F(ComponentStream, AFloatOfZeroIsWrittenWhereANewInstanceHoldsAnotherValue)
{
    RegisterClasses({TCsLamp::StaticClass(), TCsBeam::StaticClass()});
    TCsLamp lamp(nullptr);
    lamp.SetName("Lamp");
    lamp.Glow = 0;
    lamp.GetNear()->Focal = 0;
    static_cast<TCsBeam*>(lamp.Beams()->Add())->Weight = 0;
    static_cast<TCsBeam*>(lamp.Beams()->Add())->Weight = 2;
    Bytes x;
    x.b = "TPF0";
    x.Str("TCsLamp").Str("Lamp");
    x.Prop("Glow").Raw({5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    x.Prop("Near.Focal").Raw({5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    x.Prop("Beams").Raw({14, 1}).Prop("Weight").Raw({5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Raw({0});
    // The mantissa 0x80 in the top byte is 1.0 and the exponent 0x4000 doubles it. The two zeros
    // end the item and then the collection.
    x.Raw({1}).Prop("Weight").Raw({5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x40}).Raw({0, 0}); // 2 as 80-bit
    x.Raw({0, 0});
    const std::string written = WriteRoot(&lamp);
    EXPECT_EQ(written, x.b);

    TStringStream in(written);
    TCsLamp read(nullptr);
    ReadComponentFromStream(in, &read);
    EXPECT_EQ(read.Glow, 0);
    EXPECT_EQ(read.GetNear()->Focal, 0);
    ASSERT_EQ(read.Beams()->Count(), 2);
    EXPECT_EQ(read.Beam(0)->Weight, 0);
    EXPECT_EQ(read.Beam(1)->Weight, 2);

    // Values other than 0 are written as before, also where they equal the new instance's.
    TCsLamp fresh(nullptr);
    fresh.SetName("Fresh");
    const std::string text = ToText(WriteRoot(&fresh));
    EXPECT_NE(text.find("Glow = 0.2"), std::string::npos) << text;
    EXPECT_NE(text.find("Near.Focal = 0.5"), std::string::npos) << text;
    EXPECT_EQ(text.find("Spare"), std::string::npos) << text;
    EXPECT_EQ(text.find("Far"), std::string::npos) << text;
    // The registry is shared by the whole process, so the classes are taken out again for the
    // tests that follow.
    UnRegisterClass(TCsLamp::StaticClass());
    UnRegisterClass(TCsBeam::StaticClass());
}

TEST_F(ComponentStream, AReferenceOnlyReadThroughItsPropertyIsNotWritten)
{
    RegisterClasses({TCsLamp::StaticClass(), TCsBeam::StaticClass()});
    TCsLamp lamp(nullptr);
    lamp.SetName("Lamp");
    auto* buddy = new TCsNode(&lamp);
    // Named unlike the property, so that a search for "Buddy" in the bytes can hit nothing but the
    // property's name.
    buddy->SetName("Pal");
    lamp.Buddy = buddy;
    const std::string written = WriteRoot(&lamp);
    EXPECT_EQ(written.find("Buddy"), std::string::npos);
    TStringStream in(written);
    TCsLamp read(nullptr);
    EXPECT_NO_THROW(ReadComponentFromStream(in, &read));
    EXPECT_EQ(read.Glow, 0.2f);
    EXPECT_EQ(read.Buddy, nullptr);
    UnRegisterClass(TCsLamp::StaticClass());
    UnRegisterClass(TCsBeam::StaticClass());
}

TEST_F(ComponentStream, ReadsBackAsANewRootAndIntoAnExistingOne)
{
    TStringStream in(ExpectedFixtureBytes());
    // Given no root, the reader makes one from the class name in the stream, and the caller owns
    // it. Given an existing root it fills that one and returns the same pointer.
    std::unique_ptr<TComponent> made(ReadComponentFromStream(in, nullptr));
    auto* root = dynamic_cast<TCsNode*>(made.get());
    ASSERT_NE(root, nullptr);
    ExpectFixtureState(*root, world);
    // The reader fetches its input in blocks but has to leave the stream right behind the
    // component it read.
    EXPECT_EQ(in.Position(), in.Size());

    // The second read appends its own four names, and ExpectFixtureState compares the whole list.
    gLoaded.clear();
    TCsNode existing(nullptr);
    TStringStream again(ExpectedFixtureBytes());
    EXPECT_EQ(ReadComponentFromStream(again, &existing), &existing);
    ExpectFixtureState(existing, world);
    // The read event is bound to the root's published method.
    existing.OnClick(&existing);
    EXPECT_EQ(existing.Clicks, 1);
}

TEST_F(ComponentStream, TextFormRoundTrips)
{
    // Opened in binary mode so that line ends are compared as they are stored. The text form ends
    // its lines with a carriage return and a line feed.
    std::ifstream file(test::SourceFolder(__FILE__) / "fixtures" / "ComponentStream.txt", std::ios::binary);
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();

    TStringStream binary(ExpectedFixtureBytes());
    TStringStream out;
    ObjectBinaryToText(binary, out);
    EXPECT_EQ(out.DataString(), text.str());

    TStringStream textIn(text.str());
    TStringStream back;
    ObjectTextToBinary(textIn, back);
    EXPECT_EQ(back.DataString(), ExpectedFixtureBytes());
}

TEST_F(ComponentStream, ReferencesAreNamedRelativeToTheRoot)
{
    TCsNode root(nullptr);
    root.SetName("Root1");
    auto* x = new TCsNode(&root);
    x->SetName("X");
    root.AddChild(x);
    auto* y = new TCsNode(&root);
    y->SetName("Y");
    root.AddChild(y);
    // A reference to the root is written as "Owner" and not by the root's name. On reading it then
    // means the root being filled, here the copy and not the original.
    x->Peer = &root;
    y->Peer = world.Lib1;
    // A component without owner is named "Name.Owner".
    root.Peer = &world.World;
    // The three searches include the property name and the kind byte, so each finds a complete
    // reference value and not just a matching word.
    std::string bytes = WriteRoot(&root);
    EXPECT_NE(bytes.find(Bytes().Prop("Peer").Raw({7}).Str("Owner").b), std::string::npos);
    EXPECT_NE(bytes.find(Bytes().Prop("Peer").Raw({7}).Str("World.Lib1").b), std::string::npos);
    EXPECT_NE(bytes.find(Bytes().Prop("Peer").Raw({7}).Str("World.Owner").b), std::string::npos);

    TCsNode copy(nullptr);
    TStringStream in(bytes);
    ReadComponentFromStream(in, &copy);
    EXPECT_EQ(Node(&copy, "X")->Peer, &copy);
    EXPECT_EQ(Node(&copy, "Y")->Peer, world.Lib1);
    EXPECT_EQ(copy.Peer, &world.World);
}

TEST(ComponentText, EveryValueFormRoundTrips)
{
    // Covers forms that are easily lost. -2.0 keeps its decimal so that it stays a float, the
    // letters s, c and d keep the width of a number, -5000000000 needs 64 bits, and 33 bytes of
    // binary data force a second row after 32.
    std::string text = "inherited Form1: TForm1 [2]\r\n"
                       "  Caption = 'It''s'#13#10'ok'\r\n"
                       "  Scale = 1.5s\r\n"
                       "  Price = -5.25c\r\n"
                       "  When = 45000.25d\r\n"
                       "  Ratio = -2.0\r\n"
                       "  Tiny = 1E-5\r\n"
                       "  Huge = 1.5E300\r\n"
                       "  Big = -5000000000\r\n"
                       "  Style = []\r\n"
                       "  Lights = [1, 3]\r\n"
                       "  Names = (\r\n"
                       "    One\r\n"
                       "    nil)\r\n"
                       "  Data = {\r\n"
                       "    000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\r\n"
                       "    20}\r\n"
                       "  Items = <\r\n"
                       "    item [3]\r\n"
                       "      X = 1\r\n"
                       "    end>\r\n"
                       "  inline Sub: TFrame1\r\n"
                       "  end\r\n"
                       "end\r\n";
    TStringStream in(text);
    // The stream is used right after this without a rewind, so the test of the format has to put
    // the position back.
    EXPECT_EQ(TestStreamFormat(in), sofText);
    TStringStream resource;
    ObjectTextToResource(in, resource);
    // Three bytes of type precede the name, which is the class name in capitals with a closing
    // zero.
    EXPECT_EQ(resource.DataString().substr(3, 7), std::string("TFORM1\0", 7));
    resource.SetPosition(0);
    EXPECT_EQ(TestStreamFormat(resource), sofBinary);
    TStringStream back;
    ObjectResourceToText(resource, back);
    EXPECT_EQ(back.DataString(), text);

    // Text that must be refused, with the full message. Cut to 32 bits, 4294967297 would pass as 1
    // and 4294967296 as 0. 1E39 is too large for a single and 1E309 for a double, while 1E99999
    // exceeds even the 80-bit form.
    struct Bad {
        std::string text;
        std::string message;
    } bad[] = {
        {"object A: TB\r\n  X = [a b]\r\nend\r\n", "Line 2: ']' expected"},
        {"object A: TB [4294967297]\r\nend\r\n", "Line 1: integer out of range"},
        {"object A: TB\r\n  X = <\r\n    item [4294967296]\r\n    end>\r\nend\r\n", "Line 3: integer out of range"},
        {"object A: TB\r\n  X = 1E99999\r\nend\r\n", "Line 2: float out of range"},
        {"object A: TB\r\n  X = 1E39s\r\nend\r\n", "Line 2: float out of range"},
        {"object A: TB\r\n  X = -1E309d\r\nend\r\n", "Line 2: float out of range"},
    };
    for (const Bad& b : bad) {
        TStringStream in(b.text);
        TStringStream ignored;
        try {
            ObjectTextToBinary(in, ignored);
            // Reached only when the converter accepted the text. An error of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << b.text;
        } catch (const EParserError& e) {
            EXPECT_EQ(e.Message(), b.message);
        }
    }
}

// A class name's length byte of 240 or more looks like a prefix byte (0xF0 | flags): such a name goes behind an
// empty prefix, so that the binary form reads back as the text said.
TEST(ComponentText, AClassNameOf240CharactersOrMoreGoesBehindAnEmptyPrefix)
{
    // 239 is the last length that cannot be taken for a prefix, 240 (0xF0) the first that can, and
    // 255 the longest name a one-byte length allows.
    for (size_t length : {239u, 240u, 255u}) {
        SCOPED_TRACE(length);
        const std::string className = "T" + std::string(length - 1, 'x');
        const std::string text = "object A: " + className + "\r\n  Tag = 1\r\nend\r\n";
        TStringStream in(text);
        TStringStream binary;
        ObjectTextToBinary(in, binary);
        const std::string bytes = binary.DataString();
        ASSERT_GT(bytes.size(), 6u);
        if (length < 240) {
            // The signature takes offsets 0 to 3, so offset 4 holds either the length or the
            // prefix.
            EXPECT_EQ(uint8_t(bytes[4]), length);
        } else {
            EXPECT_EQ(uint8_t(bytes[4]), 0xF0);
            EXPECT_EQ(uint8_t(bytes[5]), length);
        }
        binary.SetPosition(0);
        TReader reader(binary);
        reader.ReadSignature();
        // Starts with all bits set, so the check for 0 below proves that ReadPrefix assigned the
        // flags.
        uint8_t flags = 0xFF;
        int childPos = -1;
        reader.ReadPrefix(flags, childPos);
        EXPECT_EQ(flags, 0);
        // Whether or not there was a prefix, the reader must now stand at the class name, with its
        // length byte not yet consumed.
        EXPECT_EQ(reader.ReadStr(), className);
        EXPECT_EQ(reader.ReadStr(), "A");
        binary.SetPosition(0);
        TStringStream back;
        ObjectBinaryToText(binary, back);
        EXPECT_EQ(back.DataString(), text);
    }
}

// A component whose class name has 240 characters, longer than any C++ name VX_CLASS would give it.
class TCsLongNamed : public TComponent {
public:
    using inherited = TComponent;
    explicit TCsLongNamed(TComponent* owner) : TComponent(owner) {}
    static const std::string& LongName()
    {
        // A static string, because the class description is built from its character pointer and
        // both are used for the rest of the run.
        static const std::string name = "T" + std::string(239, 'L');
        return name;
    }
    // Written out by hand in place of VX_CLASS, which takes the name from the C++ identifier.
    // ClassType has to return the same description so that the writer sees the long name.
    static TClass StaticClass()
    {
        static const TClassInfo info = TClassInfo::Describe<TCsLongNamed, TComponent>(LongName().c_str());
        return &info;
    }
    TClass ClassType() const override { return StaticClass(); }
};

// The binary writer puts such a class name behind an empty prefix as the text converter does: the component reads
// back, and its text form names its class.
TEST(ComponentStreamLongClassName, AClassNameOf240CharactersGoesBehindAnEmptyPrefix)
{
    RegisterClass(TCsLongNamed::StaticClass());
    // Takes the class out of the registry on any way out of the test, a failed ASSERT included.
    struct TUnregister {
        ~TUnregister() { UnRegisterClass(TCsLongNamed::StaticClass()); }
    } unregister;
    TCsLongNamed written(nullptr);
    written.SetName("Long");
    written.SetTag(7);
    TStringStream binary;
    WriteComponentToStream(binary, &written);
    const std::string bytes = binary.DataString();
    ASSERT_GT(bytes.size(), 6u);
    EXPECT_EQ(bytes.substr(0, 4), "TPF0");
    EXPECT_EQ(uint8_t(bytes[4]), 0xF0);
    EXPECT_EQ(uint8_t(bytes[5]), 240);
    // The name starts at offset 6: four bytes of signature, the prefix 0xF0 and the length byte.
    EXPECT_EQ(bytes.substr(6, 240), TCsLongNamed::LongName());

    binary.SetPosition(0);
    std::unique_ptr<TComponent> read(ReadComponentFromStream(binary, nullptr));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ClassName(), TCsLongNamed::LongName());
    EXPECT_EQ(read->Name(), "Long");
    EXPECT_EQ(read->Tag(), 7);

    binary.SetPosition(0);
    TStringStream text;
    ObjectBinaryToText(binary, text);
    EXPECT_EQ(text.DataString(), "object Long: " + TCsLongNamed::LongName() + "\r\n  Tag = 7\r\nend\r\n");
}

TEST_F(ComponentStream, ResourceHeaderIsSkipped)
{
    TStringStream res;
    // The header states the size of the data that follows it, so the bytes must be known before it
    // is written.
    WriteResHeader(res, "TCsNode", static_cast<uint32_t>(ExpectedFixtureBytes().size()));
    res.WriteString(ExpectedFixtureBytes());
    EXPECT_EQ(res.DataString().substr(0, 3), std::string("\xFF\x0A\x00", 3));
    EXPECT_EQ(res.DataString().substr(3, 8), std::string("TCSNODE\0", 8));
    res.SetPosition(0);
    // Reads the header and leaves the stream at the signature, where ReadComponentFromStream has
    // to start.
    ReadResHeader(res);
    std::unique_ptr<TComponent> root(ReadComponentFromStream(res, nullptr));
    EXPECT_EQ(root->Name(), "Root1");

    // The same layout with the type byte 0x0B in place of 0x0A is refused.
    TStringStream bad(std::string("\xFF\x0B\x00X\x00", 5));
    EXPECT_THROW(ReadResHeader(bad), EReadError);
}

// A small stream of one root with the given properties (already encoded) and no children.
std::string SmallRoot(const std::string& props, const std::string& className = "TCsNode")
{
    Bytes x;
    x.b = "TPF0";
    x.Str(className).Str("Small");
    x.b += props;
    // The first 0 ends the properties, the second the empty list of children.
    x.Raw({0, 0});
    return x.b;
}

TEST_F(ComponentStream, ReaderErrorsCarryExactMessages)
{
    Bytes longText;
    // Claims a million bytes and supplies three. The reader has to report the missing data as an
    // ordinary read error.
    longText.Prop("Text").Raw({12}).Int32(1000000).b += "abc";
    Bytes wide;
    // Counts 16-bit units, so the size in bytes is twice the number, which no longer fits a signed
    // 32-bit integer.
    wide.Prop("Text").Raw({18}).Int32(0x7FFFFFFF);
    Bytes twins;
    // Two children of the root whose names differ in case only. Names are compared without regard
    // to case, so the second is refused.
    twins.b = "TPF0";
    twins.Str("TCsNode").Str("Small").Raw({0});
    twins.Str("TCsNode").Str("Twin").Raw({0, 0});
    twins.Str("TCsNode").Str("TWIN").Raw({0, 0});
    twins.Raw({0});
    // An input and the message it must give. The truncated case, for instance, keeps 15 of 20
    // bytes: 4 of signature, 8 of class name, and then the length 5 with just two letters of
    // "Small".
    struct Case {
        std::string name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"signature", "TPF1" + SmallRoot("").substr(4), "Invalid stream format"},
        {"class", SmallRoot("", "TCsMissing"), "Class TCsMissing not found"},
        {"property", SmallRoot(Bytes().Prop("Nope").Raw({2, 1}).b), "Property Nope does not exist"},
        {"dotted", SmallRoot(Bytes().Prop("Font.Nope").Raw({2, 1}).b), "Property Font.Nope does not exist"},
        {"enum", SmallRoot(Bytes().Prop("Shape").Raw({7}).Str("shOval").b), "Invalid property value"},
        {"set", SmallRoot(Bytes().Prop("Flags").Raw({11}).Str("cfZ").Raw({0}).b), "Invalid property value"},
        {"kind", SmallRoot(Bytes().Prop("Count").Raw({6}).Str("x").b), "Invalid property value"},
        {"truncated", SmallRoot("").substr(0, 15), "Stream read error"},
        {"length", SmallRoot(longText.b), "Stream read error"},
        {"wide length", SmallRoot(wide.b), "Stream read error"},
        {"names alike", twins.b, "A component named TWIN already exists"},
    };
    for (const Case& c : cases) {
        TStringStream in(c.bytes);
        try {
            // Deletes what is returned if the read unexpectedly succeeds, so a failing case does
            // not leak as well.
            delete ReadComponentFromStream(in, nullptr);
            ADD_FAILURE() << c.name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message) << c.name;
        }
    }
}

TEST_F(ComponentStream, NestingBeyondAThousandLevelsIsRefused)
{
    // Each component opens a child before it is closed, so the nesting grows with every step. The
    // names are empty so that no clash of names stops the read first.
    Bytes deep;
    deep.b = "TPF0";
    for (int i = 0; i < 1100; ++i)
        deep.Str("TCsNode").Str("").Raw({0});
    TStringStream in(deep.b);
    try {
        delete ReadComponentFromStream(in, nullptr);
        FAIL();
    } catch (const EReadError& e) {
        // The data also ends without closing anything, but that would be a "Stream read error".
        // This message shows that the depth limit came first.
        EXPECT_EQ(e.Message(), "Invalid stream format");
    }

    // Each byte of 1 opens a list inside the one before. This goes through the text converter,
    // which needs neither the class nor its properties and so has to count depth for values
    // itself.
    std::string lists(1100, '\x01');
    TStringStream text(SmallRoot(Bytes().Prop("P").b + lists));
    TStringStream out;
    try {
        ObjectBinaryToText(text, out);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Invalid stream format");
    }
}

TEST_F(ComponentStream, OnErrorSkipsTheValue)
{
    // The unknown property holds a list of an integer and a string. Skipping has to consume it
    // through its closing 0, or the rest would be read as property names.
    std::string props = Bytes().Prop("Nope").Raw({1, 2, 1, 6}).Str("x").Raw({0}).b +
                        Bytes().Prop("Shape").Raw({7}).Str("shOval").b + Bytes().Prop("Count").Raw({2, 9}).b;
    TStringStream in(SmallRoot(props));
    TReader reader(in);
    std::vector<std::string> errors;
    reader.OnError = [&](TReader&, const std::string& message, bool& handled) {
        errors.push_back(message);
        // Marks the error as dealt with, and the read goes on with the next property. Count at the
        // end shows that the reader was still in step after both errors.
        handled = true;
    };
    std::unique_ptr<TComponent> root(reader.ReadRootComponent(nullptr));
    EXPECT_EQ(static_cast<TCsNode*>(root.get())->Count, 9);
    EXPECT_EQ(errors, (std::vector<std::string>{"Property Nope does not exist", "Invalid property value"}));
}

TEST_F(ComponentStream, OneReaderReadsThreeRootsByPositionWhenTheMiddleFails)
{
    std::string first = SmallRoot(Bytes().Prop("Count").Raw({2, 1}).b);
    // Count is valid and comes first, and then Shape fails, so the error strikes in the middle of
    // a root and leaves unread bytes in the reader's buffer.
    std::string middle = SmallRoot(Bytes().Prop("Count").Raw({2, 2}).b + Bytes().Prop("Shape").Raw({7}).Str("x").b);
    std::string last = SmallRoot(Bytes().Prop("Count").Raw({2, 3}).b);
    TStringStream in(first + middle + last);
    // A buffer of 8 bytes is smaller than any of the roots, so moving to a new position has to
    // drop or reuse what is buffered correctly.
    TReader reader(in, 8);
    int64_t positions[] = {0, static_cast<int64_t>(first.size()), static_cast<int64_t>(first.size() + middle.size())};
    std::vector<int> counts;
    TCsNode a(nullptr), b(nullptr), c(nullptr);
    TCsNode* targets[] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        // After an error the reader stands somewhere inside the failed root. Setting the position
        // is what makes it usable for the next one.
        reader.SetPosition(positions[i]);
        try {
            reader.ReadRootComponent(targets[i]);
            counts.push_back(targets[i]->Count);
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), "Invalid property value");
            counts.push_back(-1);
        }
    }
    EXPECT_EQ(counts, (std::vector<int>{1, -1, 3}));
    // Moves the underlying stream to where the reader logically stands, which is the end of the
    // third root.
    reader.FlushBuffer();
    EXPECT_EQ(in.Position(), in.Size());
}

TEST_F(ComponentStream, PendingReferencesWaitForGlobalFixupAndDieWithTheirInstance)
{
    std::string props = Bytes().Prop("Peer").Raw({7}).Str("Later.Thing").b;
    TStringStream in(SmallRoot(props));
    std::unique_ptr<TComponent> root(ReadComponentFromStream(in, nullptr));
    auto* node = static_cast<TCsNode*>(root.get());
    EXPECT_EQ(node->Peer, nullptr);
    // The count covers the whole process, so references left by other tests may be in it. The
    // later checks compare with this number.
    int pending = PendingGlobalFixups();
    EXPECT_GE(pending, 1);

    TCsNode later(nullptr);
    later.SetName("Later");
    auto* thing = new TCsNode(&later);
    thing->SetName("Thing");
    RegisterFindGlobalComponentProc(
        [&](const std::string& name) -> TComponent* { return SameIdent(name, "Later") ? &later : nullptr; }, &later);
    // Tries the waiting references again, now that a lookup knows the name "Later". A resolved one
    // leaves the list, hence one less below.
    GlobalFixupReferences();
    UnregisterFindGlobalComponentProc(&later);
    EXPECT_EQ(node->Peer, thing);
    EXPECT_EQ(PendingGlobalFixups(), pending - 1);

    // The lookup has been removed, so the reference waits again, and deleting the component must
    // take it off the list.
    TStringStream again(SmallRoot(props));
    delete ReadComponentFromStream(again, nullptr);
    EXPECT_EQ(PendingGlobalFixups(), pending - 1); // dropped with its instance
}

TEST_F(ComponentStream, ReferencesOfItemsClearedByALaterValueAreDropped)
{
    // Two values for the same collection: the second replaces the item of the first. The first
    // item's reference names something unknown, the second's names the root itself.
    std::string first = Bytes().Prop("Items").Raw({14, 1}).Prop("Target").Raw({7}).Str("Nowhere").Raw({0, 0}).b;
    std::string second = Bytes().Prop("Items").Raw({14, 1}).Prop("Target").Raw({7}).Str("Owner").Raw({0, 0}).b;
    int pending = PendingGlobalFixups();
    TStringStream in(SmallRoot(first + second));
    std::unique_ptr<TComponent> root(ReadComponentFromStream(in, nullptr));
    auto* items = static_cast<TCsNode*>(root.get())->Items();
    ASSERT_EQ(items->Count(), 1);
    EXPECT_EQ(static_cast<TCsItem*>(items->Items(0))->Target, root.get());
    // The replaced item's reference must be gone. If it were kept it would still wait, and point
    // into a freed item.
    EXPECT_EQ(PendingGlobalFixups(), pending);

    // Reading again into the same root replaces the item whose reference waits for a global root.
    for (int i = 0; i < 2; ++i) {
        TStringStream again(SmallRoot(first));
        ReadComponentFromStream(again, root.get());
    }
    // Two reads leave one waiting reference, not two, because the second read replaced the item
    // that the first had made.
    EXPECT_EQ(PendingGlobalFixups(), pending + 1);
    TCsNode nowhere(nullptr);
    RegisterFindGlobalComponentProc(
        [&](const std::string& name) -> TComponent* { return SameIdent(name, "Nowhere") ? &nowhere : nullptr; },
        &nowhere);
    GlobalFixupReferences();
    UnregisterFindGlobalComponentProc(&nowhere);
    EXPECT_EQ(static_cast<TCsItem*>(items->Items(0))->Target, &nowhere);
    EXPECT_EQ(PendingGlobalFixups(), pending);
}

TEST_F(ComponentStream, ValueApiAcceptsEveryFormOfAKind)
{
    Bytes x;
    x.Raw({2, 0xFE});                                            // Int8 -2 as float
    x.Raw({15}).b.append("\x00\x00\xC0\x3F", 4);                 // Single 1.5
    // Currency is a 64-bit count of ten-thousandths: 0xC350 is 50000, so the value is 5.
    x.Raw({16}).b.append("\x50\xC3\x00\x00\x00\x00\x00\x00", 8); // Currency 5.0
    x.Raw({21}).b.append("\x00\x00\x00\x00\x00\x00\x04\x40", 8); // Double 2.5
    // This form counts 16-bit units, so 2 stands for four bytes. The UTF-8 form in the next value
    // counts bytes, and its 2 is a single character.
    x.Raw({18}).Int32(2).Raw({'h', 0, 'i', 0});
    x.Raw({20}).Int32(2).Raw({0xC3, 0xA9});
    x.Raw({12}).Int32(1).Raw({'z'});
    TStringStream in(x.b);
    TReader r(in);
    EXPECT_EQ(r.ReadFloat(), -2);
    EXPECT_EQ(r.ReadFloat(), 1.5);
    EXPECT_EQ(r.ReadFloat(), 5);
    EXPECT_EQ(r.ReadFloat(), 2.5);
    EXPECT_EQ(r.ReadString(), "hi");
    EXPECT_EQ(r.ReadString(), "\xC3\xA9");
    EXPECT_EQ(r.NextValue(), vaLString);
    // Has to pass over the kind, the length and the text together, so that the position ends up at
    // the end of the data.
    r.SkipValue();
    EXPECT_EQ(r.Position(), static_cast<int64_t>(x.b.size()));
}

TEST(ComponentReader, ACharacterIsOneCharacterOfTheCodePageInAnyStringForm)
{
    // The same character may come as 8-bit text, UTF-8 or UTF-16 and must give the same code:
    // U+00C8 is 200 both ways. A short string is not decoded as UTF-8, so C3 88 counts as two
    // characters there and is refused, as are an empty string and an integer.
    struct Case {
        std::string bytes;
        int code; // -1: "Invalid property value"
    } cases[] = {
        {std::string("\x06\x01\xC8", 3), 200},
        {std::string("\x0C\x01\x00\x00\x00Z", 6), 'Z'},
        {std::string("\x14\x02\x00\x00\x00\xC3\x88", 7), 200},
        {std::string("\x14\x03\x00\x00\x00\xE2\x80\x9E", 8), 0x84}, // low double quote
        {std::string("\x12\x01\x00\x00\x00\xC8\x00", 7), 200},
        {std::string("\x14\x03\x00\x00\x00\xE4\xB8\xAD", 8), '?'}, // not in the code page
        {std::string("\x06\x02\xC3\x88", 4), -1},                  // two 8-bit characters
        {std::string("\x06\x00", 2), -1},
        {std::string("\x14\x02\x00\x00\x00"
                     "AB",
                     7),
         -1},
        {std::string("\x02\x41", 2), -1},
    };
    for (const Case& c : cases) {
        TStringStream in(c.bytes);
        TReader r(in);
        if (c.code < 0) {
            EXPECT_THROW(r.ReadChar(), EReadError) << c.bytes;
            continue;
        }
        EXPECT_EQ(static_cast<uint8_t>(r.ReadChar()), c.code) << c.bytes;
        EXPECT_EQ(r.Position(), static_cast<int64_t>(c.bytes.size()));
    }
    // Writes and reads all 256 codes. The writer lives in an inner block because its end brings
    // the buffered bytes into the stream, which is read right after.
    for (int code = 0; code < 256; ++code) {
        TStringStream out;
        {
            TWriter w(out);
            w.WriteChar(static_cast<char>(code));
        }
        TStringStream in(out.DataString());
        TReader r(in);
        EXPECT_EQ(static_cast<uint8_t>(r.ReadChar()), code);
    }
}

TEST(ComponentWriter, ValueEncodings)
{
    // The integers sit at the edges of the widths: 127 still fits one byte, -129 just misses it,
    // 40000 exceeds two signed bytes, and -2147483649 is one below the 32-bit range. For wide text
    // the smaller form is expected: U+4E2D takes 2 bytes in UTF-16 against 3 in UTF-8, while the
    // three-letter word takes 6 against 5.
    struct Case {
        std::function<void(TWriter&)> write;
        std::string bytes;
    } cases[] = {
        {[](TWriter& w) { w.WriteInteger(127); }, std::string("\x02\x7F", 2)},
        {[](TWriter& w) { w.WriteInteger(-129); }, std::string("\x03\x7F\xFF", 3)},
        {[](TWriter& w) { w.WriteInteger(40000); }, std::string("\x04\x40\x9C\x00\x00", 5)},
        {[](TWriter& w) { w.WriteInteger(-2147483649LL); }, std::string("\x13\xFF\xFF\xFF\x7F\xFF\xFF\xFF\xFF", 9)},
        {[](TWriter& w) { w.WriteIdent("TRUE"); }, "\x09"},
        {[](TWriter& w) { w.WriteIdent("nil"); }, "\x0D"},
        {[](TWriter& w) { w.WriteIdent("Null"); }, std::string("\x00", 1)},
        {[](TWriter& w) { w.WriteString("ab"); }, "\x06\x02"
                                                  "ab"},
        {[](TWriter& w) { w.WriteString("\xE9"); }, "\x06\x01\xE9"}, // legacy 8-bit text stays 8-bit
        {[](TWriter& w) { w.WriteWideString(u""); }, std::string("\x12\x00\x00\x00\x00", 5)},
        {[](TWriter& w) { w.WriteWideString(u"\u4E2D"); }, std::string("\x12\x01\x00\x00\x00\x2D\x4E", 7)},
        {[](TWriter& w) { w.WriteWideString(u"\u00E9t\u00E9"); },
         std::string("\x14\x05\x00\x00\x00\xC3\xA9t\xC3\xA9", 10)},
        {[](TWriter& w) { w.WriteChar('A'); }, "\x06\x01"
                                               "A"},
        {[](TWriter& w) { w.WriteChar(static_cast<char>(200)); }, std::string("\x14\x02\x00\x00\x00\xC3\x88", 7)},
        {[](TWriter& w) { w.WriteChar(static_cast<char>(0x80)); }, // the euro sign of the code page
         std::string("\x14\x03\x00\x00\x00\xE2\x82\xAC", 8)},
    };
    for (const Case& c : cases) {
        TStringStream out;
        {
            // A buffer of 4 bytes makes the longer values cross its end. The writer's scope closes
            // before the bytes are compared.
            TWriter w(out, 4);
            c.write(w);
        }
        EXPECT_EQ(out.DataString(), c.bytes);
    }
    TStringStream out;
    TWriter w(out, 4);
    // One character more than a short string can count, so it takes the long form.
    w.WriteString(std::string(256, 'a'));
    // The position includes what is still in the buffer: 1 byte of kind, 4 of length and 256 of
    // text. The writer is still alive, so the stream is complete only after FlushBuffer.
    EXPECT_EQ(w.Position(), 5 + 256);
    w.FlushBuffer();
    EXPECT_EQ(out.DataString().substr(0, 5), std::string("\x0C\x00\x01\x00\x00", 5));
}

// ---- Infinities and NaN in the text form ----

std::string TextToBinary(const std::string& text)
{
    TStringStream in(text);
    TStringStream out;
    ObjectTextToBinary(in, out);
    return out.DataString();
}

std::string BinaryToText(const std::string& bytes)
{
    TStringStream in(bytes);
    TStringStream out;
    ObjectBinaryToText(in, out);
    return out.DataString();
}

TEST(ComponentText, InfinitiesAndNaNRoundTripInEveryFloatForm)
{
    // The suffix chooses the width: none for 80 bits, s for single and d for double. The list at
    // the end shows that the words also work as elements without a property name.
    const std::string text = "object A: TB\r\n"
                             "  X = inf\r\n"
                             "  Y = -inf\r\n"
                             "  Z = nan\r\n"
                             "  S = infs\r\n"
                             "  T = -infs\r\n"
                             "  U = nans\r\n"
                             "  D = -infd\r\n"
                             "  E = nand\r\n"
                             "  L = (\r\n"
                             "    -inf\r\n"
                             "    nan)\r\n"
                             "end\r\n";
    Bytes x;
    x.b = "TPF0";
    x.Str("TB").Str("A");
    x.Prop("X").Raw({5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}); // 80-bit: mantissa 1.0, exponent all ones
    x.Prop("Y").Raw({5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF});
    x.Prop("Z").Raw({5, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F}); // the quiet NaN
    x.Prop("S").Raw({15, 0, 0, 0x80, 0x7F});
    x.Prop("T").Raw({15, 0, 0, 0x80, 0xFF});
    x.Prop("U").Raw({15, 0, 0, 0xC0, 0x7F});
    x.Prop("D").Raw({17, 0, 0, 0, 0, 0, 0, 0xF0, 0xFF});
    x.Prop("E").Raw({17, 0, 0, 0, 0, 0, 0, 0xF8, 0x7F});
    x.Prop("L").Raw({1, 5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF, 5, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F, 0});
    x.Raw({0, 0});
    // Compared in both directions, so a mistake made alike by both converters cannot cancel out.
    EXPECT_EQ(TextToBinary(text), x.b);
    EXPECT_EQ(BinaryToText(x.b), text);

    // A NaN of either sign and any payload is written "nan"; words that only begin like one stay identifiers.
    Bytes odd;
    // Negative NaNs with a low payload bit set. The text has a single word for NaN, so sign and
    // payload are lost on this way, and the return gives a float again but not the same bytes.
    odd.b = "TPF0";
    odd.Str("TB").Str("A");
    odd.Prop("N").Raw({5, 1, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF});
    odd.Prop("M").Raw({15, 1, 0, 0xC0, 0xFF});
    odd.Prop("I").Raw({7}).Str("infinite");
    odd.Prop("J").Raw({7}).Str("Inf");
    odd.Raw({0, 0});
    const std::string oddText = BinaryToText(odd.b);
    EXPECT_EQ(oddText, "object A: TB\r\n  N = nan\r\n  M = nans\r\n  I = infinite\r\n  J = Inf\r\nend\r\n");
    const std::string back = TextToBinary(oddText);
    // Finds the property name N with its length byte and looks at the byte after it: 5 is the
    // 80-bit float, where 7 would be an identifier.
    EXPECT_EQ(back.substr(back.find("\x01N") + 2, 1), "\x05");
    EXPECT_NE(back.find(Bytes().Prop("I").Raw({7}).Str("infinite").b), std::string::npos);
    EXPECT_NE(back.find(Bytes().Prop("J").Raw({7}).Str("Inf").b), std::string::npos);

    // A minus is accepted before the lower-case infinity words only. NaN has no sign in the text,
    // c has no infinity, and capitals make an identifier, so the error names the minus itself.
    for (const char* bad : {"-nan", "-infinity", "-infc", "-Inf"}) {
        try {
            TextToBinary(std::string("object A: TB\r\n  X = ") + bad + "\r\nend\r\n");
            ADD_FAILURE() << bad;
        } catch (const EParserError& e) {
            EXPECT_EQ(e.Message(), "Line 2: unexpected character '-'") << bad;
        }
    }
}

TEST_F(ComponentStream, ANonFinitePropertyLoadsBackFromTheTextForm)
{
    for (double value : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
        TCsNode root(nullptr);
        root.SetName("Root1");
        root.Ratio = value;
        // Holds the text form in spite of its name. The conversion below turns it back into
        // binary.
        TStringStream binary(BinaryToText(WriteRoot(&root)));
        TStringStream back;
        ObjectTextToBinary(binary, back);
        back.SetPosition(0);
        TCsNode copy(nullptr);
        ReadComponentFromStream(back, &copy);
        // A NaN is unequal to itself, so it needs its own check.
        if (std::isnan(value))
            EXPECT_TRUE(std::isnan(copy.Ratio));
        else
            EXPECT_EQ(copy.Ratio, value);
    }
}

// ---- References of objects freed before they are resolved ----

// A sub-object holding a reference.
class TCsLink : public TPersistent {
    VX_CLASS(TCsLink, TPersistent)
public:
    static void Publish(TPublisher& p) { p.Property("Target", &TCsLink::Target); }
    TComponent* Target = nullptr;
};

// Owns a link that it replaces when Fresh is written.
class TCsHolder : public TComponent {
    VX_CLASS(TCsHolder, TComponent)
public:
    explicit TCsHolder(TComponent* owner) : TComponent(owner), link_(std::make_unique<TCsLink>()) {}
    static void Publish(TPublisher& p)
    {
        p.Property("Link", &TCsHolder::Link, nullptr);
        // The getter always gives the default, so the property is never written. In hand-built
        // bytes it serves as a command to replace the link in the middle of a read.
        p.Property("Fresh", &TCsHolder::GetFresh, &TCsHolder::SetFresh).Default(false);
        p.Property("Items", &TCsHolder::Items, nullptr);
    }
    TCsLink* Link() { return link_.get(); }
    bool GetFresh() { return false; }
    // Assigning frees the old link. A reference still waiting for that link's Target must be
    // dropped at this moment, since nothing else tells the reader of it.
    void SetFresh(bool value)
    {
        if (value)
            link_ = std::make_unique<TCsLink>();
    }
    TCollection* Items() { return &items_; }

private:
    std::unique_ptr<TCsLink> link_;
    TOwnedCollection items_{this, TCsItem::StaticClass()};
};

TEST_F(ComponentStream, AReferenceWaitingForItsRootIsDroppedWithTheItemOrSubObjectHoldingIt)
{
    RegisterClass(TCsHolder::StaticClass());
    TCsNode nowhere(nullptr);
    nowhere.SetName("Nowhere");
    auto findNowhere = [&](const std::string& name) -> TComponent* {
        return SameIdent(name, "Nowhere") ? &nowhere : nullptr;
    };
    const std::string linkProp = Bytes().Prop("Link.Target").Raw({7}).Str("Nowhere").b;
    // The first item holds a reference, and the second is opened by the 1 and closed at once. The
    // last 0 ends the collection.
    const std::string itemsProp =
        Bytes().Prop("Items").Raw({14, 1}).Prop("Target").Raw({7}).Str("Nowhere").Raw({0, 1, 0, 0}).b;
    const int pending = PendingGlobalFixups();

    TStringStream in(SmallRoot(linkProp + itemsProp, "TCsHolder"));
    std::unique_ptr<TComponent> made(ReadComponentFromStream(in, nullptr));
    auto* holder = static_cast<TCsHolder*>(made.get());
    ASSERT_EQ(holder->Items()->Count(), 2);
    // One reference waits for the link and one for the first item. Each of the two steps below
    // frees one of the holders and must lower the count by one.
    EXPECT_EQ(PendingGlobalFixups(), pending + 2);

    holder->Items()->Delete(0);
    EXPECT_EQ(PendingGlobalFixups(), pending + 1);
    holder->SetFresh(true);
    EXPECT_EQ(PendingGlobalFixups(), pending);

    // Nothing left to set: resolving now would write into freed objects.
    RegisterFindGlobalComponentProc(findNowhere, &nowhere);
    GlobalFixupReferences();
    UnregisterFindGlobalComponentProc(&nowhere);
    EXPECT_EQ(holder->Link()->Target, nullptr);
    EXPECT_EQ(static_cast<TCsItem*>(holder->Items()->Items(0))->Target, nullptr);

    // A sub-object replaced later in the same stream takes its reference along before the root's references are
    // resolved; the new one's reference is set.
    RegisterFindGlobalComponentProc(findNowhere, &nowhere);
    // The 9 is the value true, which makes SetFresh replace the link.
    const std::string fresh = Bytes().Prop("Fresh").Raw({9}).b;
    // Each reference is followed by a replacement of its link, so none is left to set. "Nowhere"
    // can be found during this read, so a reference wrongly kept would be written into a freed
    // link.
    TStringStream again(SmallRoot(linkProp + fresh + linkProp + fresh, "TCsHolder"));
    std::unique_ptr<TComponent> second(ReadComponentFromStream(again, nullptr));
    UnregisterFindGlobalComponentProc(&nowhere);
    EXPECT_EQ(static_cast<TCsHolder*>(second.get())->Link()->Target, nullptr);
    EXPECT_EQ(PendingGlobalFixups(), pending);
    // The order reversed: the link is replaced first, and the reference belongs to the link that
    // stays.
    TStringStream third(SmallRoot(fresh + linkProp, "TCsHolder"));
    RegisterFindGlobalComponentProc(findNowhere, &nowhere);
    std::unique_ptr<TComponent> resolved(ReadComponentFromStream(third, nullptr));
    UnregisterFindGlobalComponentProc(&nowhere);
    EXPECT_EQ(static_cast<TCsHolder*>(resolved.get())->Link()->Target, &nowhere);
}

// A node of a tree that frees its children itself, as scene objects do; all nodes are owned by the root.
class TCsTree : public TComponent {
    VX_CLASS(TCsTree, TComponent)
public:
    using TComponent::TComponent;
    // Each child takes itself out of this list in its own destructor, and that is what ends the
    // loop. The last lines do the same for this node, so the owner does not free it a second time
    // through its parent.
    ~TCsTree() override
    {
        while (!children_.empty())
            delete children_.back();
        if (parent_ != nullptr)
            std::erase(parent_->children_, this);
    }
    void GetChildren(const TGetChildProc& proc, TComponent*) override
    {
        for (TCsTree* child : children_)
            proc(child);
    }
    void SetParentComponent(TComponent* value) override
    {
        if (auto* node = dynamic_cast<TCsTree*>(value)) {
            parent_ = node;
            node->children_.push_back(this);
        }
    }

protected:
    // A node tagged 1 drops its last child once loaded; one tagged 2 reads its first child again from
    // Reread, which a later Loaded of that child frees; one tagged 3 raises.
    void Loaded() override
    {
        TComponent::Loaded();
        // Recorded before the tag is acted on, so a node that raises or frees others still shows
        // up in the list.
        gLoaded.push_back(Name());
        if (Tag() == 3)
            throw EComponentError(Name() + " cannot be loaded");
        if (Tag() == 1 && !children_.empty())
            delete children_.back();
        if (Tag() == 2 && !children_.empty()) {
            TStringStream again(Reread);
            ReadComponentFromStream(again, children_.front());
        }
    }

public:
    // The bytes a node tagged 2 reads. It is shared by all nodes and must be set before such a
    // tree is read.
    static inline std::string Reread;

private:
    TCsTree* parent_ = nullptr;
    std::vector<TCsTree*> children_;
};

TEST_F(ComponentStream, ComponentsFreedWhileTheStreamIsReadAreLeftAlone)
{
    RegisterClass(TCsTree::StaticClass());
    // R holds A, which holds B and C, or, with cUnderRoot, R holds A (holding B) and C.
    auto tree = [](const std::string& classOfC, bool cUnderRoot, int rootTag) {
        Bytes x;
        x.b = "TPF0";
        x.Str("TCsTree").Str("R");
        if (rootTag != 0)
            x.Prop("Tag").Raw({2, rootTag});
        x.Raw({0});
        x.Str("TCsTree").Str("A").Raw({0});
        x.Str("TCsTree").Str("B").Raw({0, 0});
        if (cUnderRoot)
            x.Raw({0});
        x.Str(classOfC).Str("C").Raw({0, 0});
        x.Raw({0});
        if (!cUnderRoot)
            x.Raw({0});
        x.Raw({0});
        return x.b;
    };

    // C's class is unknown: A is freed, and with it B, which the reader listed for Loaded.
    TStringStream in(tree("TCsMissing", false, 0));
    // The error strikes while A is still open, after B was finished. The reader has to forget B
    // when A frees it, or it would touch a dead component on the way out.
    EXPECT_THROW(ReadComponentFromStream(in, nullptr), EClassNotFound);
    TCsTree existing(nullptr);
    TStringStream again(tree("TCsMissing", false, 0));
    EXPECT_THROW(ReadComponentFromStream(again, &existing), EClassNotFound);
    EXPECT_EQ(existing.ComponentCount(), 0);
    EXPECT_FALSE(existing.ComponentState().Contains(csLoading));
    // Loaded is called once the whole root has been read, so a read that fails before that calls
    // none.
    EXPECT_TRUE(gLoaded.empty());

    // R's Loaded frees C, the last one listed: C's Loaded is not called.
    TStringStream loaded(tree("TCsTree", true, 1));
    std::unique_ptr<TComponent> root(ReadComponentFromStream(loaded, nullptr));
    // C is last in R's children and is freed in the first Loaded call, while it is still on the
    // reader's list.
    EXPECT_EQ(gLoaded, (std::vector<std::string>{"R", "A", "B"}));
    EXPECT_EQ(root->ComponentCount(), 2);

    // R's Loaded reads A again, so that A is listed by both reads: the later read takes it over and calls its
    // Loaded, once, which frees B; the first read then leaves both alone.
    Bytes a;
    a.b = "TPF0";
    // The inner stream sets A's tag to 1, so A's Loaded frees its last child, which is B.
    a.Str("TCsTree").Str("A").Prop("Tag").Raw({2, 1, 0, 0});
    TCsTree::Reread = a.b;
    gLoaded.clear();
    TStringStream rereading(tree("TCsTree", true, 2));
    root.reset(ReadComponentFromStream(rereading, nullptr));
    // A appears once although two reads listed it, and B not at all. The root is left with A and
    // C.
    EXPECT_EQ(gLoaded, (std::vector<std::string>{"R", "A", "C"}));
    EXPECT_EQ(root->ComponentCount(), 2);
}

TEST_F(ComponentStream, AReadThatRaisesFreesWhatItMadeAndLeavesWhatTheRootHeld)
{
    RegisterClass(TCsTree::StaticClass());
    // R holds A, which holds B, and then C.
    auto tree = [](const std::string& classOfC, int tagOfC) {
        Bytes x;
        x.b = "TPF0";
        x.Str("TCsTree").Str("R").Raw({0});
        x.Str("TCsTree").Str("A").Raw({0});
        // Three zeros: the end of B's properties, of its children, and of A's children. C
        // therefore belongs to R.
        x.Str("TCsTree").Str("B").Raw({0, 0, 0});
        x.Str(classOfC).Str("C");
        if (tagOfC != 0)
            x.Prop("Tag").Raw({2, tagOfC});
        x.Raw({0, 0, 0});
        return x.b;
    };
    // The first case fails while reading, so no Loaded has run. The second fails in the last
    // Loaded, after the tree was complete, and the reader must free it all the same.
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
        std::vector<std::string> loaded;
    } cases[] = {
        {"C's class is unknown", tree("TCsMissing", 0), "Class TCsMissing not found", {}},
        {"C's Loaded raises", tree("TCsTree", 3), "C cannot be loaded", {"R", "A", "B", "C"}},
    };
    for (const Case& c : cases) {
        for (const bool intoExisting : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (intoExisting ? ", into a root" : ", a new root"));
            gLoaded.clear();
            TCsTree existing(nullptr);
            // Owned by the root before the read and not part of the stream. The cleanup has to
            // tell it from the components the read added.
            auto* held = new TCsTree(&existing);
            held->SetName("Held");
            TStringStream in(c.bytes);
            try {
                delete ReadComponentFromStream(in, intoExisting ? &existing : nullptr);
                ADD_FAILURE();
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), c.message);
            }
            EXPECT_EQ(gLoaded, c.loaded);
            // Only the component held before may remain. The count is fatal because the next check
            // takes the first component.
            ASSERT_EQ(existing.ComponentCount(), 1);
            EXPECT_EQ(existing.Components(0), held);
            EXPECT_FALSE(existing.ComponentState().Contains(csLoading));
        }
    }
}

TEST_F(ComponentStream, AWalkOfARootRaisesWhatTheReadWouldAndReadsNothingIn)
{
    Bytes unknownChild;
    unknownChild.b = "TPF0";
    unknownChild.Str("TCsNode").Str("Small").Raw({0});
    unknownChild.Str("TCsNode").Str("A").Raw({0});
    unknownChild.Str("TCsMissing").Str("B").Raw({0, 0, 0, 0});
    Bytes inherited;
    // The prefix 0xF1 marks the child as inherited. Such a child already exists in the ancestor
    // and is not created, so its unknown class raises nothing.
    inherited.b = "TPF0";
    inherited.Str("TCsNode").Str("Small").Raw({0});
    inherited.Raw({0xF1}).Str("TCsMissing").Str("B").Raw({0, 0, 0});
    Bytes deep;
    deep.b = "TPF0";
    // None of these components is closed, and the depth limit has to stop the walk before the data
    // runs out.
    for (int i = 0; i < 1100; ++i)
        deep.Str("TCsNode").Str("").Raw({0});
    Bytes longText;
    longText.Prop("Text").Raw({12}).Int32(1000000).b += "abc";
    // For each input, the error a read would raise for it, empty for none, and the property paths
    // reported on the way. Paths are those of the root alone: the fixture's children have a Width
    // and a Peer, and neither appears. A property the class lacks is still reported and raises
    // nothing, which leaves the judgement to the caller.
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
        std::vector<std::string> paths;
    } cases[] = {
        {"the fixture",
         ExpectedFixtureBytes(),
         "",
         {"Shape", "Flags", "Visible", "Count", "Ratio", "Big", "Text", "Color", "Items", "Lines.Strings", "Font.Size",
          "Font.Name", "OnClick", "Blob"}},
        {"a child taken from the ancestor, whatever its class", inherited.b, "", {}},
        {"a child of a class no one registered", unknownChild.b, "Class TCsMissing not found", {}},
        {"a root of a class no one registered", SmallRoot("", "TCsMissing"), "", {}},
        {"a property the class lacks", SmallRoot(Bytes().Prop("Nope").Raw({2, 1}).b), "", {"Nope"}},
        {"a value of no kind", SmallRoot(Bytes().Prop("Count").Raw({0x1F, 0}).b), "Invalid stream format", {"Count"}},
        {"a text longer than the stream", SmallRoot(longText.b), "Stream read error", {"Text"}},
        {"cut", SmallRoot(Bytes().Prop("Count").Raw({2, 9}).b).substr(0, 26), "Stream read error", {"Count"}},
        {"another signature", "TPF1" + SmallRoot("").substr(4), "Invalid stream format", {}},
        {"nesting beyond a thousand levels", deep.b, "Invalid stream format", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A stream after the root, which the walk leaves alone.
        const std::string after = "next";
        // In the cut case these extra bytes directly follow the value of Count. The letter n is
        // then taken as a name length of 110, far more than is left, and the read error follows.
        TStringStream in(c.bytes + after);
        TReader reader(in, 16);
        std::vector<std::string> paths;
        std::string message;
        try {
            // A path is reported before its value is checked, so Count and Text are in the list
            // even where their values are refused.
            reader.CheckRootComponent([&](const std::string& path) { paths.push_back(path); });
            // The walk has to end exactly behind the root, although the reader's buffer of 16
            // bytes may already hold part of what follows.
            EXPECT_EQ(reader.Position(), static_cast<int64_t>(c.bytes.size()));
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(paths, c.paths);
        // A read would have made components and called their Loaded. An empty list shows that the
        // walk did not.
        EXPECT_TRUE(gLoaded.empty()) << "nothing was read";
    }
}

} // namespace
} // namespace vx
