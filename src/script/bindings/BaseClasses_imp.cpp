/*
 * Declares to scripts the progress event and its TProgressTimes record, the classes that take part
 * in updates and progress, and the notifying collection. RegisterBaseClasses only collects lines;
 * RunBindingUnit then registers them. Most lines bind a member directly, while the collection's
 * constructor goes through CreateNotifyCollection, which checks its arguments first.
 */
#include "script/bindings/BaseClasses_imp.h"

#include "engine/base/BaseClasses.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

// When the creation already has its instance, that one is returned and aOwner and anItemClass go
// unused. Otherwise a new collection is made for the given owner.
TNotifyCollection* CreateNotifyCollection(TKrellCreation creation, TPersistent* aOwner, TClass anItemClass)
{
    if (TNotifyCollection* self = InheritedCreateSelf<TNotifyCollection>(creation))
        return self;
    RefuseOtherClass<TNotifyCollection>(creation);
    // The item class arrives from a script, so a null class or one outside TCollectionItem raises
    // EInvalidCast before the collection can be built on it.
    if (anItemClass == nullptr || !anItemClass->InheritsFrom(TCollectionItem::StaticClass()))
        throw EInvalidCast();
    return new TNotifyCollection(aOwner, anItemClass);
}

} // namespace

void RegisterBaseClasses(TBindingUnit& u)
{
    u.RttiType<TGLProgressEvent>();

    u.Record<TProgressTimes>("TProgressTimes")
        .Field("deltaTime", "Double", &TProgressTimes::deltaTime)
        .Field("newTime", "Double", &TProgressTimes::newTime);
    {
        using C = TGLUpdateAbleObject;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner: TPersistent); virtual;");
        c.Method<&C::GetOwner>("function GetOwner : TPersistent; override;");
        c.Method<&C::BeginUpdate>("procedure BeginUpdate;");
        c.Method<&C::EndUpdate>("procedure EndUpdate;");
        c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject); virtual;");
        c.Event<&C::OnNotifyChange>("OnNotifyChange", "TNotifyEvent");
        // A null writer makes the property read-only for scripts.
        c.Property<&C::Updating, nullptr>("Updating", "Integer");
        c.Property<&C::Owner, nullptr>("Owner", "TPersistent");
    }
    u.Class<TGLCadenceAbleComponent>().Method<&TGLCadenceAbleComponent::DoProgress>(
        "procedure DoProgress(const progressTime : TProgressTimes); virtual;");
    u.Class<TGLUpdateAbleComponent>().Method<&TGLUpdateAbleComponent::NotifyChange>(
        "procedure NotifyChange(Sender : TObject); virtual;");
    u.Class<TNotifyCollection>()
        .Method<&CreateNotifyCollection>("constructor Create(AOwner : TPersistent; AItemClass : TCollectionItemClass);")
        .Event<&TNotifyCollection::OnNotifyChange>("OnNotifyChange", "TNotifyEvent");
}

void BaseClasses_impInitialization()
{
    RunBindingUnit("BaseClasses_imp", RegisterBaseClasses);
}

void BaseClasses_impFinalization()
{
    FinishBindingUnit("BaseClasses_imp");
}

} // namespace vx
