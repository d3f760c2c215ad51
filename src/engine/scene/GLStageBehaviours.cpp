// Behaviours and effects of scene objects, and the progression of a subtree.
#include "engine/scene/GLStage.h"
#include "rtl/SysUtils.h"

namespace vx {

namespace {

// A function-local static is built on first use, so a registration made during another unit's
// static initialisation already finds it constructed. Returning a reference lets the functions
// below assign to the slot itself.
TNotifyEvent& BehaviourNameChangeHook()
{
    static TNotifyEvent hook;
    return hook;
}

} // namespace

// There is one slot for the whole program: a second registration replaces the first instead of
// adding to it.
void RegisterGLBehaviourNameChangeEvent(const TNotifyEvent& notifyEvent)
{
    BehaviourNameChangeHook() = notifyEvent;
}

void DeRegisterGLBehaviourNameChangeEvent(const TNotifyEvent&)
{
    BehaviourNameChangeHook() = TNotifyEvent();
}

TNotifyEvent GLBehaviourNameChangeEvent()
{
    return BehaviourNameChangeHook();
}

// ---- Items ----

void TGLBaseBehaviour::SetName(const std::string& value)
{
    inherited::SetName(value);
    // The hook is copied before the call, so a handler that deregisters itself while running
    // clears the slot and not the copy being executed.
    if (const TNotifyEvent hook = BehaviourNameChangeHook())
        hook(this);
}

void TGLBaseBehaviour::WriteToFiler(TWriter& writer)
{
    // A leading version number lets ReadFromFiler recognise the layout; a change to the stored
    // data must alter both methods together.
    writer.WriteInteger(0);
}

void TGLBaseBehaviour::ReadFromFiler(TReader& reader)
{
    const int32_t version = reader.ReadInteger();
    Assert(version == 0, cUnknownArchiveVersion + IntToStr(version));
}

void TGLBaseBehaviour::DoProgress(const TProgressTimes&) {}

TGLBaseSceneObject* TGLBaseBehaviour::GetOwnerObject() const
{
    // Climbs two levels, from item to collection to scene object. The result is null when the item
    // has no collection or the collection's owner is not a scene object, so callers must check it.
    return Owner() != nullptr ? dynamic_cast<TGLBaseSceneObject*>(Owner()->Owner()) : nullptr;
}

void TGLObjectEffect::WriteToFiler(TWriter& writer)
{
    // The base method is not called, so this level contributes one version integer, not two, and
    // ReadFromFiler below reads exactly one.
    writer.WriteInteger(0);
}

void TGLObjectEffect::ReadFromFiler(TReader& reader)
{
    const int32_t version = reader.ReadInteger();
    Assert(version == 0, cUnknownArchiveVersion + IntToStr(version));
}

// ---- Collections ----

TGLBehaviours::TGLBehaviours(TPersistent* aOwner) : TXCollection(aOwner)
{
    Assert(dynamic_cast<TGLBaseSceneObject*>(aOwner) != nullptr, "Behaviours belong to a scene object");
}

std::string TGLBehaviours::GetNamePath() const
{
    // An owner path of "Cube1" yields "Cube1.Behaviours"; with no owner, or an unnamed one, the
    // class name stands in.
    const std::string path = Owner() != nullptr ? Owner()->GetNamePath() : std::string();
    if (path.empty())
        return ClassName();
    return path + ".Behaviours";
}

bool TGLBehaviours::CanAdd(TXCollectionItemClass aClass) const
{
    // Effect classes are refused here and required by TGLObjectEffects::CanAdd, so no class passes
    // both tests. aClass is dereferenced and must not be null.
    return !aClass->Class->InheritsFrom(TGLObjectEffect::StaticClass()) && inherited::CanAdd(aClass);
}

void TGLBehaviours::DoProgress(const TProgressTimes& progressTimes)
{
    // Count() is read again on each pass, so the bound follows a collection that changes size
    // during the step.
    for (int i = 0; i < Count(); ++i)
        static_cast<TGLBaseBehaviour*>(Items(i))->DoProgress(progressTimes);
}

TGLObjectEffects::TGLObjectEffects(TPersistent* aOwner) : TXCollection(aOwner)
{
    Assert(dynamic_cast<TGLBaseSceneObject*>(aOwner) != nullptr, "Effects belong to a scene object");
}

std::string TGLObjectEffects::GetNamePath() const
{
    const std::string path = Owner() != nullptr ? Owner()->GetNamePath() : std::string();
    if (path.empty())
        return ClassName();
    return path + ".Effects";
}

bool TGLObjectEffects::CanAdd(TXCollectionItemClass aClass) const
{
    return aClass->Class->InheritsFrom(TGLObjectEffect::StaticClass()) && inherited::CanAdd(aClass);
}

void TGLObjectEffects::DoProgress(const TProgressTimes& progressTimes)
{
    for (int i = 0; i < Count(); ++i)
        static_cast<TGLBaseBehaviour*>(Items(i))->DoProgress(progressTimes);
}

// ---- On the scene object ----

TGLBehaviours* TGLBaseSceneObject::Behaviours()
{
    // Created on first request. DoProgress tests the field instead of calling this accessor, so
    // progressing an object without behaviours allocates nothing.
    if (behaviours_ == nullptr)
        behaviours_ = std::make_unique<TGLBehaviours>(this);
    return behaviours_.get();
}

void TGLBaseSceneObject::SetBehaviours(TGLBehaviours* value)
{
    // The object keeps its own collection and hands value to Assign; the pointer itself is not
    // stored here.
    Behaviours()->Assign(value);
}

TGLObjectEffects* TGLBaseSceneObject::Effects()
{
    if (effects_ == nullptr)
        effects_ = std::make_unique<TGLObjectEffects>(this);
    return effects_.get();
}

void TGLBaseSceneObject::SetEffects(TGLObjectEffects* value)
{
    Effects()->Assign(value);
}

TGLBehaviour* TGLBaseSceneObject::GetOrCreateBehaviour(TXCollectionItemClass aBehaviour)
{
    // The cast is unchecked, so the class passed in must derive from TGLBehaviour.
    return static_cast<TGLBehaviour*>(Behaviours()->GetOrCreate(aBehaviour));
}

TGLBehaviour* TGLBaseSceneObject::AddNewBehaviour(TXCollectionItemClass aBehaviour)
{
    // Tested before Create, so that a refused class is reported before an item is constructed.
    Assert(Behaviours()->CanAdd(aBehaviour), "Behaviour " + aBehaviour->ClassName() + " cannot be added");
    return static_cast<TGLBehaviour*>(aBehaviour->Create(Behaviours()));
}

TGLObjectEffect* TGLBaseSceneObject::GetOrCreateEffect(TXCollectionItemClass anEffect)
{
    return static_cast<TGLObjectEffect*>(Effects()->GetOrCreate(anEffect));
}

TGLObjectEffect* TGLBaseSceneObject::AddNewEffect(TXCollectionItemClass anEffect)
{
    Assert(Effects()->CanAdd(anEffect), "Effect " + anEffect->ClassName() + " cannot be added");
    return static_cast<TGLObjectEffect*>(anEffect->Create(Effects()));
}

void TGLBaseSceneObject::DoProgress(const TProgressTimes& progressTime)
{
    // Stored before anything else runs, because OnProgress passes only the object and carries no
    // times.
    pDeltaTime_ = progressTime.deltaTime;
    pNewTime_ = progressTime.newTime;
    // From the last child to the first, as many as there were when the step began. A handler may free any child:
    // each step checks its index against the children there are now.
    for (int i = GetCount() - 1; i >= 0; --i) {
        // With five children, if the step at index 4 leaves only two, indices 3 and 2 are skipped
        // and the loop resumes at 1.
        if (i >= GetCount())
            continue;
        GetChild(i)->DoProgress(progressTime);
    }
    // Own behaviours run after the whole subtree below has progressed, and effects after
    // behaviours.
    if (behaviours_ != nullptr)
        behaviours_->DoProgress(progressTime);
    if (effects_ != nullptr)
        effects_->DoProgress(progressTime);
    // Raised last, once children, behaviours and effects have finished this step.
    if (OnProgress)
        OnProgress(this);
}

} // namespace vx
