// A light time-event component driven by a cadencer: named events called once, on every step, or periodically
// in the cadencer's time, and optionally freed once their schedule is over.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/scene/GLCadencer.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <string>

namespace vx::GLTimeEventsMgr {

class TGLTimeEventsMGR;
class TTimeEvent;

enum TTimeEventType : uint8_t { etOneShot, etContinuous, etPeriodic };
VX_ENUM_TYPE(TTimeEventType, "etOneShot", "etContinuous", "etPeriodic")
VX_EVENT_TYPE(TTimeEventProc, void(TTimeEvent* event))

class TTimeEvents : public TOwnedCollection {
    VX_CLASS(TTimeEvents, TOwnedCollection)
public:
    explicit TTimeEvents(TComponent* AOwner);

    TTimeEvent* Add();
    TTimeEvent* FindItemID(int32_t ID) const;
    // The first event named exactly name; nil when none.
    TTimeEvent* EventByName(const std::string& name) const;
    TTimeEvent* Items(int32_t index) const;
    void SetItems(int32_t index, TTimeEvent* value);
};

class TTimeEvent : public TCollectionItem {
    VX_CLASS(TTimeEvent, TCollectionItem)
public:
    // Named "Event" and its index.
    explicit TTimeEvent(TCollection* Collection);
    ~TTimeEvent() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    // Name and schedule, such as "Event0 (OneShot ST=0)".
    std::string GetDisplayName() const override;

    const std::string& Name() const { return name_; }
    // Refuses an empty name and one any event of the collection has (this one included).
    void SetName(const std::string& value);
    bool Enabled() const { return enabled_; }
    // Also moves StartTime to the cadencer's time, when the manager has a cadencer.
    void SetEnabled(bool value);
    uint32_t TickCount() const { return tickCount_; }
    double ElapsedTime() const { return elapsedTime_; }

    double StartTime = 0;
    // 0 or less: no end.
    double EndTime = 0;
    double Period = 0;
    TTimeEventType EventType = etOneShot;
    TTimeEventProc OnEvent;

private:
    friend class TGLTimeEventsMGR;
    std::string name_;
    bool enabled_ = true;
    uint32_t tickCount_ = 0;
    double elapsedTime_ = 0;
    // Set while the manager runs this event's handler: tells it that the handler freed the event.
    bool* freed_ = nullptr;
};

class TGLTimeEventsMGR : public TGLUpdateAbleComponent {
    VX_CLASS(TGLTimeEventsMGR, TGLUpdateAbleComponent)
public:
    explicit TGLTimeEventsMGR(TComponent* aOwner);
    ~TGLTimeEventsMGR() override;
    static void Publish(TPublisher& p);

    void DoProgress(const TProgressTimes& progressTime) override;

    TGLCadencer* Cadencer() const { return cadencer_; }
    void SetCadencer(TGLCadencer* value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value) { enabled_ = value; }
    bool FreeEventOnEnd() const { return freeEventOnEnd_; }
    void SetFreeEventOnEnd(bool value) { freeEventOnEnd_ = value; }
    TTimeEvents* Events() const { return events_; }
    void SetEvents(TTimeEvents* value) { events_->Assign(value); }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TGLCadencer* cadencer_ = nullptr;
    bool enabled_ = true;
    bool freeEventOnEnd_ = false;
    TTimeEvents* events_;
};

} // namespace vx::GLTimeEventsMgr
