// The VCL library store: free names across the store and the world above it, "xVcls" and the two-stage read
// that links components again once the rest of the world is there.
#include "forms/Forms.h"
#include "kernel/STVclsLibraryStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace vx {
namespace {

// A component that refers to another through a published property.
class TLinkHolder : public TComponent {
    VX_CLASS(TLinkHolder, TComponent)
public:
    explicit TLinkHolder(TComponent* owner) : TComponent(owner) {}
    static void Publish(TPublisher& p) { p.Property("Link", &TLinkHolder::Link, &TLinkHolder::SetLink); }

    TComponent* Link() const { return link_; }
    // The old target's registration is withdrawn before the new one is taken, so a holder stays
    // registered with just the component it points at. Null is accepted on both sides: setting
    // null only unregisters.
    void SetLink(TComponent* value)
    {
        if (link_ != nullptr)
            link_->RemoveFreeNotification(this);
        link_ = value;
        if (link_ != nullptr)
            link_->FreeNotification(this);
    }

protected:
    // Called when a component goes away that this holder has registered with. Clearing the pointer
    // on opRemove keeps Link() from handing out a destroyed component, and keeps a later SetLink
    // from calling RemoveFreeNotification on one.
    void Notification(TComponent* component, TOperation operation) override
    {
        inherited::Notification(component, operation);
        if (operation == opRemove && component == link_)
            link_ = nullptr;
    }

private:
    TComponent* link_ = nullptr;
};

// A world container owning a world component owning the store, as in a live world.
struct TWorldTree {
    // The order of these members matters: World's initializer takes the address of Container and
    // Store's takes World. Both are on the heap because their owners free them.
    TComponent Container{nullptr};
    TComponent* World = new TComponent(&Container);
    TVclsLibraryStore* Store = new TVclsLibraryStore(World);
    TWorldTree()
    {
        World->SetName("World");
        Store->SetName("VclsLibraryStore1");
    }
};

// The owner frees the result; with a null owner that is up to the caller, which is why the one
// such call below wraps it in a unique_ptr.
TComponent* Named(TComponent* owner, const std::string& name)
{
    auto* component = new TComponent(owner);
    component->SetName(name);
    return component;
}

TEST(VclsLibraryStore, AddedComponentsGetNamesFreeInTheStoreTheWorldAndItsContainer)
{
    TWorldTree tree;
    auto* timer1 = new TTimer(nullptr);
    auto* timer2 = new TTimer(nullptr);
    tree.Store->VclAdd(timer1);
    tree.Store->VclAdd(timer2);
    EXPECT_EQ(timer1->Name(), "Timer1");
    EXPECT_EQ(timer2->Name(), "Timer2");
    EXPECT_EQ(timer1->Owner(), tree.Store);
    EXPECT_EQ(tree.Store->VclFind("timer2"), timer2);

    // A component that already has a name keeps it as the base, and the number is put behind the
    // whole of it.
    Named(tree.World, "Query1");
    auto* query = new TComponent(nullptr);
    query->SetName("Query1");
    tree.Store->VclAdd(query);
    EXPECT_EQ(query->Name(), "Query11") << "base Query1, suffix 1";

    // Taken now are Timer1 and Timer2 in the store, Timer3 in the world and Timer5 in the
    // container, which leaves Timer4 as the lowest free number.
    Named(tree.World, "Timer3");
    Named(&tree.Container, "Timer5");
    auto* extra = new TTimer(nullptr);
    tree.Store->VclAdd(extra);
    EXPECT_EQ(extra->Name(), "Timer4");
    auto* another = new TTimer(nullptr);
    Named(tree.Store, "Timer6");
    tree.Store->VclAdd(another);
    // One pass would settle on Timer4 (Timer3 is the world's), which the store holds.
    EXPECT_EQ(another->Name(), "Timer7");

    // The freed number is below the highest one in use, so the search has to fall back to it and
    // not just count on from Timer7.
    tree.Store->VclDelete(timer1);
    EXPECT_EQ(tree.Store->VclFind("Timer1"), nullptr);
    auto* again = new TTimer(nullptr);
    tree.Store->VclAdd(again);
    EXPECT_EQ(again->Name(), "Timer1") << "a name given up is free again";
    tree.Store->Clear();
    EXPECT_EQ(tree.Store->ComponentCount(), 0);
    auto* afterClear = new TTimer(nullptr);
    tree.Store->VclAdd(afterClear);
    EXPECT_EQ(afterClear->Name(), "Timer1");
}

TEST(VclsLibraryStore, ManyUnnamedComponentsAreNamedInOrderWithoutRetryingEveryName)
{
    TWorldTree tree;
    // One taken name in the middle shifts the rest by one: index 4998 gets Timer4999, index 4999
    // skips to Timer5001, and the last index, 9999, gets Timer10001.
    Named(tree.World, "Timer5000");
    const int count = 10000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        tree.Store->VclAdd(new TTimer(nullptr));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Restarting at 1 for each took about ten seconds here; resuming takes milliseconds.
    EXPECT_LT(seconds, 2.0);
    ASSERT_EQ(tree.Store->ComponentCount(), count);
    EXPECT_EQ(tree.Store->Components(0)->Name(), "Timer1");
    EXPECT_EQ(tree.Store->Components(4998)->Name(), "Timer4999");
    EXPECT_EQ(tree.Store->Components(4999)->Name(), "Timer5001") << "the world holds Timer5000";
    EXPECT_EQ(tree.Store->Components(count - 1)->Name(), "Timer10001");
}

TEST(VclsLibraryStore, AnEmptyStoreWritesNoVclsAndReadingLeavesTheFirstStage)
{
    TWorldTree tree;
    TStringStream stream;
    WriteComponentToStream(stream, tree.Store);
    EXPECT_EQ(stream.DataString().find("xVcls"), std::string::npos);
    stream.SetPosition(0);
    TWorldTree other;
    ReadComponentFromStream(stream, other.Store);
    EXPECT_EQ(other.Store->LoadStage, 0);
}

class VclsLibraryStoreStages : public testing::Test {
protected:
    // The reader creates components from the class name in the stream, so the class has to be
    // registered before a read. The registry outlives a test, hence the removal in TearDown.
    void SetUp() override { RegisterClass(TLinkHolder::StaticClass()); }
    void TearDown() override { UnRegisterClass(TLinkHolder::StaticClass()); }
};

TEST_F(VclsLibraryStoreStages, TheSecondReadLinksStoreWorldAndApplicationComponents)
{
    ASSERT_NE(Application(), nullptr);
    // A reference to a component of a named owner is written as "Owner.Name".
    Application()->SetName("TestApplication");
    std::unique_ptr<TComponent> appOwned(Named(nullptr, "AppThing"));
    Application()->InsertComponent(appOwned.get());

    TStringStream stream;
    {
        TWorldTree tree;
        // The holders are added before the timer and are therefore written before it, so the first
        // read meets a link to a component that does not exist yet. Unnamed, they become
        // LinkHolder1 to LinkHolder3 in this order.
        auto* toStore = new TLinkHolder(nullptr);
        auto* toWorld = new TLinkHolder(nullptr);
        auto* toApp = new TLinkHolder(nullptr);
        auto* timer = new TTimer(nullptr);
        tree.Store->VclAdd(toStore);
        tree.Store->VclAdd(toWorld);
        tree.Store->VclAdd(toApp);
        tree.Store->VclAdd(timer);
        toStore->SetLink(timer);
        toWorld->SetLink(Named(tree.World, "Camera"));
        toApp->SetLink(appOwned.get());
        WriteComponentToStream(stream, tree.Store);
    }
    const std::string& bytes = stream.DataString();
    // The pattern is the length byte 5, the five letters of the name and the type byte of a binary
    // value, 7 bytes in all. Four bytes of block size follow, so the component count is at 7 + 4 =
    // 11 and the first component's stream at 15.
    const size_t at = bytes.find("\x05xVcls\x0A");
    ASSERT_NE(at, std::string::npos);
    int32_t count = 0;
    std::memcpy(&count, bytes.data() + at + 11, 4);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(bytes.compare(at + 15, 4, "TPF0"), 0) << "each component a root stream";

    // The tree that was written has gone out of scope, so the links can resolve only to the
    // components of this second tree and to the application's.
    TWorldTree tree;
    TComponent* camera = Named(tree.World, "Camera");
    stream.SetPosition(0);
    ReadComponentFromStream(stream, tree.Store);
    ASSERT_EQ(tree.Store->LoadStage, 1);
    ASSERT_EQ(tree.Store->ComponentCount(), 4);
    auto* toStore = dynamic_cast<TLinkHolder*>(tree.Store->VclFind("LinkHolder1"));
    auto* toWorld = dynamic_cast<TLinkHolder*>(tree.Store->VclFind("LinkHolder2"));
    auto* toApp = dynamic_cast<TLinkHolder*>(tree.Store->VclFind("LinkHolder3"));
    ASSERT_TRUE(toStore != nullptr && toWorld != nullptr && toApp != nullptr);
    EXPECT_EQ(toStore->Link(), nullptr) << "the timer is read after the holder";

    // The same bytes are read again into the same store. This pass must fill in links on the
    // components already there and create none, so the count stays 4 and the pointers fetched
    // after the first read are still good.
    stream.SetPosition(0);
    ReadComponentFromStream(stream, tree.Store);
    EXPECT_EQ(tree.Store->LoadStage, 0);
    ASSERT_EQ(tree.Store->ComponentCount(), 4);
    EXPECT_EQ(toStore->Link(), tree.Store->VclFind("Timer1"));
    EXPECT_EQ(toWorld->Link(), camera);
    EXPECT_EQ(toApp->Link(), appOwned.get());
    // The application object is shared by the whole test program, so its component and its name
    // are put back before the unique_ptr frees AppThing.
    Application()->RemoveComponent(appOwned.get());
    Application()->SetName("");
}

TEST_F(VclsLibraryStoreStages, MalformedVclsRaisesTheReadError)
{
    TStringStream written;
    {
        TWorldTree tree;
        tree.Store->VclAdd(new TTimer(nullptr));
        WriteComponentToStream(written, tree.Store);
    }
    const std::string bytes = written.DataString();
    const size_t countAt = bytes.find("\x05xVcls\x0A") + 11;
    auto withCount = [&](int32_t count) {
        std::string patched = bytes;
        std::memcpy(patched.data() + countAt, &count, 4);
        return patched;
    };
    // The stream holds one component: -1 is below the range, 2 asks for one more than is there,
    // and the last is the largest 32-bit count. A failed first read must leave the stage at 0, or
    // the next read would be taken for the second stage.
    for (int32_t count : {-1, 2, 0x7FFFFFFF}) {
        TWorldTree tree;
        TStringStream stream(withCount(count));
        EXPECT_THROW(ReadComponentFromStream(stream, tree.Store), EReadError) << count;
        EXPECT_EQ(tree.Store->LoadStage, 0) << count;
    }

    // The second stage with fewer components than streams, which ends that stage all the same.
    TWorldTree tree;
    TStringStream first(bytes);
    ReadComponentFromStream(first, tree.Store);
    ASSERT_EQ(tree.Store->LoadStage, 1);
    tree.Store->Clear();
    TStringStream second(bytes);
    EXPECT_THROW(ReadComponentFromStream(second, tree.Store), EReadError);
    EXPECT_EQ(tree.Store->LoadStage, 0);
}

} // namespace
} // namespace vx
