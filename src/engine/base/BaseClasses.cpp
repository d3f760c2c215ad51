/*
 * Carries a change up the chain of owners, one NotifyChange call per level. An object stops the
 * climb while its update counter is not zero, and the EndUpdate that brings the counter back to
 * zero sends one notification instead. Components keep no counter here and pass the change
 * straight on.
 */
#include "engine/base/BaseClasses.h"

#include "engine/base/GLStrings.h"
#include "rtl/SysUtils.h"

namespace vx {

void TGLUpdateAbleObject::NotifyChange(TObject*)
{
    if (updating_ != 0 || owner_ == nullptr)
        return;
    if (auto* object = dynamic_cast<TGLUpdateAbleObject*>(owner_))
        object->NotifyChange(this);
    else if (auto* component = dynamic_cast<TGLUpdateAbleComponent*>(owner_))
        component->NotifyChange(this);
    OnNotifyChange(this);
}

void TGLUpdateAbleObject::EndUpdate()
{
    --updating_;
    if (updating_ > 0)
        return;
    if (updating_ == 0) {
        // The counter must already be 0 here, or NotifyChange would return at once.
        NotifyChange(this);
        return;
    }
    updating_ = 0;
    Assert(false, glsUnBalancedBeginEndUpdate);
}

void TGLUpdateAbleComponent::NotifyChange(TObject*)
{
    if (auto* owner = dynamic_cast<TGLUpdateAbleComponent*>(Owner()))
        owner->NotifyChange(this);
}

TNotifyCollection::TNotifyCollection(TPersistent* AOwner, TClass AItemClass) : TOwnedCollection(AOwner, AItemClass)
{
    if (auto* owner = dynamic_cast<TGLUpdateAbleComponent*>(AOwner))
        OnNotifyChange = MakeMethod<&TGLUpdateAbleComponent::NotifyChange>(owner);
}

void TNotifyCollection::Update(TCollectionItem* Item)
{
    inherited::Update(Item);
    OnNotifyChange(this);
}

} // namespace vx
