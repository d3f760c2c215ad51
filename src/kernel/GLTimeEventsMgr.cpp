/*
 * Runs scheduled callbacks in a cadencer's time. The manager subscribes to a cadencer, and each
 * progress step walks the owned collection of events, decides from an event's type, times and tick
 * count whether it is due, and calls its handler at most once. A handler may free its own event,
 * so event and manager share a flag for the length of the call. Events whose schedule is over can
 * be deleted in the same walk.
 */
#include "kernel/GLTimeEventsMgr.h"

#include "kernel/KernelUnitSections.h"
#include "rtl/SysUtils.h"

namespace vx::GLTimeEventsMgr {

// ---- TTimeEvents ----

TTimeEvents::TTimeEvents(TComponent* AOwner) : TOwnedCollection(AOwner, TTimeEvent::StaticClass()) {}

TTimeEvent* TTimeEvents::Add()
{
    return static_cast<TTimeEvent*>(TCollection::Add());
}

TTimeEvent* TTimeEvents::FindItemID(int32_t ID) const
{
    return static_cast<TTimeEvent*>(TCollection::FindItemID(ID));
}

TTimeEvent* TTimeEvents::EventByName(const std::string& name) const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (Items(i)->Name() == name)
            return Items(i);
    return nullptr;
}

TTimeEvent* TTimeEvents::Items(int32_t index) const
{
    return static_cast<TTimeEvent*>(TCollection::Items(index));
}

void TTimeEvents::SetItems(int32_t index, TTimeEvent* value)
{
    // Copies the fields of value into the event already at index; the collection does not take
    // value itself.
    Items(index)->Assign(value);
}

// ---- TTimeEvent ----

TTimeEvent::TTimeEvent(TCollection* Collection) : TCollectionItem(Collection)
{
    name_ = Format("Event%d", {Index()});
}

TTimeEvent::~TTimeEvent()
{
    // The flag is a local variable of the DoProgress call now running this event's handler;
    // setting it keeps that loop from touching the event again.
    if (freed_ != nullptr)
        *freed_ = true;
}

void TTimeEvent::Publish(TPublisher& p)
{
    p.Property("Name", &TTimeEvent::Name, &TTimeEvent::SetName);
    p.Property("StartTime", &TTimeEvent::StartTime);
    p.Property("EndTime", &TTimeEvent::EndTime);
    p.Property("Period", &TTimeEvent::Period);
    p.Property("EventType", &TTimeEvent::EventType).Default(etOneShot);
    p.Property("OnEvent", &TTimeEvent::OnEvent);
    p.Property("Enabled", &TTimeEvent::Enabled, &TTimeEvent::SetEnabled).Default(1);
}

void TTimeEvent::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TTimeEvent*>(Source);
    if (source == nullptr) {
        TCollectionItem::Assign(Source);
        return;
    }
    // Goes through the name check, so a copy within one collection keeps its own name, as the
    // source already has the other. The tick count and elapsed time are not copied: they belong to
    // the run of each event.
    SetName(source->name_);
    StartTime = source->StartTime;
    EndTime = source->EndTime;
    Period = source->Period;
    EventType = source->EventType;
    OnEvent = source->OnEvent;
    // Set directly, because SetEnabled would replace the StartTime just copied with the cadencer's
    // current time.
    enabled_ = source->enabled_;
}

std::string TTimeEvent::GetDisplayName() const
{
    switch (EventType) {
    case etOneShot:
        return name_ + Format(" (OneShot ST=%g)", {StartTime});
    case etContinuous:
        return name_ + Format(" (Continuous ST=%g ET=%g)", {StartTime, EndTime});
    case etPeriodic:
        return name_ + Format(" (Periodic ST=%g ET=%g P=%g)", {StartTime, EndTime, Period});
    }
    return name_;
}

void TTimeEvent::SetName(const std::string& value)
{
    if (value.empty())
        return;
    if (TCollection* events = Collection()) {
        for (int32_t i = 0; i < events->Count(); ++i)
            if (static_cast<TTimeEvent*>(events->Items(i))->name_ == value)
                return;
    }
    name_ = value;
}

void TTimeEvent::SetEnabled(bool value)
{
    enabled_ = value;
    auto* events = dynamic_cast<TTimeEvents*>(Collection());
    auto* manager = events != nullptr ? dynamic_cast<TGLTimeEventsMGR*>(events->GetOwner()) : nullptr;
    if (manager != nullptr && manager->Cadencer() != nullptr)
        StartTime = manager->Cadencer()->CurrentTime();
}

// ---- TGLTimeEventsMGR ----

TGLTimeEventsMGR::TGLTimeEventsMGR(TComponent* aOwner) : TGLUpdateAbleComponent(aOwner), events_(new TTimeEvents(this))
{}

TGLTimeEventsMGR::~TGLTimeEventsMGR()
{
    // Unsubscribes while the events still exist, so the cadencer is left without a pointer to a
    // manager being destroyed.
    SetCadencer(nullptr);
    delete events_;
}

void TGLTimeEventsMGR::Publish(TPublisher& p)
{
    p.Property("Cadencer", &TGLTimeEventsMGR::Cadencer, &TGLTimeEventsMGR::SetCadencer);
    p.Property("Enabled", &TGLTimeEventsMGR::Enabled, &TGLTimeEventsMGR::SetEnabled).Default(1);
    p.Property("FreeEventOnEnd", &TGLTimeEventsMGR::FreeEventOnEnd, &TGLTimeEventsMGR::SetFreeEventOnEnd).Default(0);
    p.Property("Events", &TGLTimeEventsMGR::Events, &TGLTimeEventsMGR::SetEvents);
}

void TGLTimeEventsMGR::SetCadencer(TGLCadencer* value)
{
    if (value == cadencer_)
        return;
    if (cadencer_ != nullptr)
        cadencer_->UnSubscribe(this);
    cadencer_ = value;
    if (cadencer_ != nullptr)
        cadencer_->Subscribe(this);
}

void TGLTimeEventsMGR::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == cadencer_)
        cadencer_ = nullptr;
    TGLUpdateAbleComponent::Notification(AComponent, Operation);
}

void TGLTimeEventsMGR::DoProgress(const TProgressTimes& progressTime)
{
    if (!enabled_)
        return;
    const double t = progressTime.newTime;
    // The count is read again at every step: handlers may add and free events.
    int32_t i = 0;
    while (i <= events_->Count() - 1) {
        TTimeEvent* event = events_->Items(i);
        bool freed = false;
        if (event->enabled_ && event->OnEvent) {
            bool due = false;
            switch (event->EventType) {
            case etOneShot:
                // The tick count makes it once only: a step that lands well after StartTime still
                // fires it, later steps do not.
                due = t >= event->StartTime && event->tickCount_ == 0;
                break;
            case etContinuous:
                due = t >= event->StartTime && (t <= event->EndTime || event->EndTime <= 0);
                break;
            case etPeriodic:
                // The next call is due at StartTime plus the calls made so far times Period: with
                // a start of 1, a period of 0.5 and 2 calls made, from time 2 on. A long step is
                // not made up at once; the missed calls follow one per step until the count
                // catches up. A Period of 0 is due on every step from StartTime.
                due = event->StartTime + static_cast<double>(event->tickCount_) * event->Period <= t &&
                      (t <= event->EndTime || event->EndTime <= 0);
                break;
            default:
                Assert(false);
            }
            if (due) {
                event->freed_ = &freed;
                try {
                    event->elapsedTime_ = t - event->StartTime;
                    event->OnEvent(event);
                } catch (...) {
                    // The pointer must not outlive this stack frame, or the event's destructor
                    // would later write through it. The call is not counted, so a one-shot whose
                    // handler raised is due again on the next step.
                    if (!freed)
                        event->freed_ = nullptr;
                    throw;
                }
                if (!freed) {
                    event->freed_ = nullptr;
                    ++event->tickCount_;
                }
            }
        }
        // A handler that freed its event leaves the next one in its place.
        if (freed)
            continue;
        // Judged outside the enabled and handler checks, so a disabled continuous or periodic
        // event past its end is over too, while a one-shot is over only after a completed call. At
        // exactly EndTime an event can still be called; it ends on the first step beyond.
        const bool over =
            event->EventType == etOneShot ? event->tickCount_ > 0 : event->EndTime > 0 && t > event->EndTime;
        if (freeEventOnEnd_ && over)
            delete event;
        else
            ++i;
    }
}

// ---- Unit start-up ----

} // namespace vx::GLTimeEventsMgr

namespace vx {

void GLTimeEventsMgrInitialization()
{
    RegisterClass(GLTimeEventsMgr::TGLTimeEventsMGR::StaticClass());
}

void GLTimeEventsMgrFinalization()
{
    UnRegisterClass(GLTimeEventsMgr::TGLTimeEventsMGR::StaticClass());
}

} // namespace vx
