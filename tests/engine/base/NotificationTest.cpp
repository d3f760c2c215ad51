/*
 * Checks how a change notification climbs from an object to its owner and on to an event, and how
 * an open update holds it back. Two recorders keep the senders they are told of: a component that
 * also passes the call on through its base class, and a plain target for the event. The tests
 * compare those sender lists, so they pin both the number of notifications and who appears as the
 * sender. Owners are declared before what they own and so are destroyed after it.
 */
#include "engine/base/BaseClasses.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx {
namespace {

// An update-able component that records who notified it.
class TProbeComponent : public TGLUpdateAbleComponent {
    VX_CLASS(TProbeComponent, TGLUpdateAbleComponent)
public:
    explicit TProbeComponent(TComponent* AOwner) : TGLUpdateAbleComponent(AOwner) {}
    void NotifyChange(TObject* Sender) override
    {
        senders.push_back(Sender);
        inherited::NotifyChange(Sender);
    }
    std::vector<TObject*> senders;
};

// Counts OnNotifyChange calls.
class TEventCounter : public TObject {
    VX_CLASS(TEventCounter, TObject)
public:
    void Changed(TObject* Sender) { senders.push_back(Sender); }
    std::vector<TObject*> senders;
};

TEST(UpdateAbleObjectTest, BeginUpdateHoldsNotificationsUntilTheLastEndUpdate)
{
    TProbeComponent owner(nullptr);
    TGLUpdateAbleObject object(&owner);
    object.BeginUpdate();
    object.BeginUpdate();
    object.NotifyChange(&object);
    // BeginUpdate was called twice, so the first EndUpdate still holds; the second releases one
    // notification with the object itself as sender.
    object.EndUpdate();
    EXPECT_TRUE(owner.senders.empty());
    object.EndUpdate();
    ASSERT_EQ(owner.senders.size(), 1u);
    EXPECT_EQ(owner.senders[0], &object);
    EXPECT_EQ(object.Updating(), 0);
}

TEST(UpdateAbleObjectTest, WithoutOwnerNothingFiresNotEvenTheEvent)
{
    TEventCounter counter;
    TGLUpdateAbleObject object(nullptr);
    object.OnNotifyChange = MakeMethod<&TEventCounter::Changed>(&counter);
    object.NotifyChange(&object);
    object.BeginUpdate();
    object.EndUpdate();
    EXPECT_TRUE(counter.senders.empty());
}

TEST(UpdateAbleObjectTest, ChangeTravelsUpTheOwnersThenFiresTheEvent)
{
    TProbeComponent top(nullptr);
    TProbeComponent middle(&top);
    TGLUpdateAbleObject parent(&middle);
    TGLUpdateAbleObject child(&parent);
    TEventCounter counter;
    child.OnNotifyChange = MakeMethod<&TEventCounter::Changed>(&counter);

    child.NotifyChange(&child);

    // The sender changes at each step: an owner is told of its direct child, not of the origin.
    // The event reports the child itself.
    EXPECT_EQ(middle.senders, std::vector<TObject*>{&parent});
    EXPECT_EQ(top.senders, std::vector<TObject*>{&middle});
    EXPECT_EQ(counter.senders, std::vector<TObject*>{&child});
    EXPECT_EQ(child.GetOwner(), &parent);
}

TEST(UpdateAbleObjectTest, UnbalancedEndUpdateRaisesAndTheObjectKeepsNotifying)
{
    TProbeComponent owner(nullptr);
    TGLUpdateAbleObject object(&owner);
    // EXPECT_THROW cannot look at the text; rfind from position 0 returns 0 only when the message
    // starts with the phrase.
    try {
        object.EndUpdate();
        FAIL() << "no assertion error";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Unbalanced Begin/EndUpdate", 0), 0u) << e.what();
    }
    // The failed call must leave the count at 0, so that the next change goes out at once.
    EXPECT_EQ(object.Updating(), 0);
    object.NotifyChange(&object);
    EXPECT_EQ(owner.senders.size(), 1u);
}

TEST(UpdateAbleComponentTest, PassesOnlyToAnOwnerOfItsOwnKind)
{
    TProbeComponent top(nullptr);
    TProbeComponent child(&top);
    child.NotifyChange(&child);
    EXPECT_EQ(top.senders, std::vector<TObject*>{&child});
}

TEST(UpdateAbleComponentTest, InterfacesAreFoundByCast)
{
    TProbeComponent component(nullptr);
    TObject* asObject = &component;
    // The casts start from the base class, so the interface has to be found at run time through
    // the object's real type.
    EXPECT_NE(dynamic_cast<IGLChangeNotifiable*>(asObject), nullptr);
    EXPECT_NE(dynamic_cast<IGLCadenceAble*>(asObject), nullptr);
    EXPECT_EQ(dynamic_cast<IGLCoordinatesObserver*>(asObject), nullptr);
    TGLUpdateAbleObject object(nullptr);
    EXPECT_NE(dynamic_cast<IGLChangeNotifiable*>(static_cast<TObject*>(&object)), nullptr);
    EXPECT_EQ(IGLChangeNotifiable::Guid, "{00079A6C-D46E-4126-86EE-F9E2951B4593}");
}

class TProbeItem : public TCollectionItem {
    VX_CLASS(TProbeItem, TCollectionItem)
public:
    explicit TProbeItem(TCollection* collection) : TCollectionItem(collection) {}
};

TEST(NotifyCollectionTest, ItemUpdatesReachAnUpdateAbleOwner)
{
    TProbeComponent owner(nullptr);
    TNotifyCollection collection(&owner, TProbeItem::StaticClass());
    collection.Add();
    EXPECT_EQ(owner.senders, std::vector<TObject*>{&collection});
    EXPECT_EQ(collection.GetOwner(), &owner);
}

TEST(NotifyCollectionTest, PlainOwnerReportsOnlyThroughAnEventSetByHand)
{
    TGLUpdateAbleObject plainOwner(nullptr);
    TNotifyCollection collection(&plainOwner, TProbeItem::StaticClass());
    // No event is set for this owner, so the first Add leaves no trace; the counter, attached
    // later, sees only the second.
    EXPECT_FALSE(collection.OnNotifyChange.Assigned());
    collection.Add();

    TEventCounter counter;
    collection.OnNotifyChange = MakeMethod<&TEventCounter::Changed>(&counter);
    collection.Add();
    EXPECT_EQ(counter.senders, std::vector<TObject*>{&collection});
}

} // namespace
} // namespace vx
