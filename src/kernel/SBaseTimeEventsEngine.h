// The time line of a world: the engine whose 10 ms tick advances a clock in steps of 0.01 and fires the scheduled
// events of its list, the event base with its schedule, the typed event bases, and the engine's stream forms
// (the component property "xTimeEvents" and the time-events file).
#pragma once

#include "kernel/STimeEventsCollection.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStreams.h"
#include "rtl/MainLoop.h"
#include "rtl/TypInfo.h"
#include "rtl/graphics/Graphics.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

// The world's script host; its library builds it.
class TBaseScriptEngine;
class TBaseTimeEventsEngine;
class TProjectTimeEvent;
class TVDEThreadTimer;

enum TProjectTimeEventType : uint8_t { etOneShot, etContinuous, etPeriodic };
VX_ENUM_TYPE(TProjectTimeEventType, "etOneShot", "etContinuous", "etPeriodic")
enum TBaseTimeEventsEngineRunMode : uint8_t { TRMOneTime, TRMLoop };
VX_ENUM_TYPE(TBaseTimeEventsEngineRunMode, "TRMOneTime", "TRMLoop")

VX_EVENT_TYPE(TProjectTimeEventProc, void(TProjectTimeEvent* Sender))
VX_EVENT_TYPE(TTimeEventsEngineChangeEvent, void(TComponent* Sender, int32_t Code))

// The kernel hook every engine reports to: -1 progress, 0 paused, 1 started, 3 world set, 5 run mode, 15 and 16
// the ranges. Nil until the host sets it.
extern TTimeEventsEngineChangeEvent vOnTimeEventsEngineChange;

// A scheduled event. Firing calls OnEvent, which starts as the event's own handler running Execute.
class TProjectTimeEvent : public TTimeEventsCollectionItem {
    VX_CLASS(TProjectTimeEvent, TTimeEventsCollectionItem)
    VX_TIME_EVENT_CLASS(TProjectTimeEvent)
public:
    // Named "Event n" after its position, when no event of the list has that name yet.
    explicit TProjectTimeEvent(TTimeEventsCollection* aOwner);
    static void Publish(TPublisher& p);

    static std::string GetClassCaption() { return "TProjectTimeEvent"; }
    static std::string GetClassDescription() { return "Time Event"; }

    // Copies Name, Engine, the schedule, Enabled and the handler; a source running its own handler gives the
    // copy its own.
    void Assign(TPersistent* Source) override;
    // Refuses an empty name and one any event of the list has (this one included).
    void SetName(const std::string& Value) override;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;

    // The action: 0 when done, -1 when it was not possible.
    virtual int32_t Execute() { return -1; }
    // Counts, reports and calls OnEvent; an error of the handler is reported, not raised.
    void Fire(double Time);
    void DefaultOnEvent(TProjectTimeEvent* Sender);
    bool HasDefaultHandler() const;

    TProjectTimeEventType EventType = etOneShot;
    double StartTime = 0;
    // 0 or less: continuous and periodic events never end.
    double EndTime = 20.0;
    double DiagramTop = 0;
    double DiagramBottom = 20.0;
    double ElapsedTime = 0;
    double Period = 0;
    TProjectTimeEventProc OnEvent;
    bool Enabled = true;
    uint32_t FireCount = 0;
    TBaseTimeEventsEngine* Engine = nullptr;
};

class TProjectTimeEvents : public TTimeEventsCollection {
    VX_CLASS(TProjectTimeEvents, TTimeEventsCollection)
public:
    explicit TProjectTimeEvents(TPersistent* aOwner) : TTimeEventsCollection(aOwner) {}

    // The owner when it is an engine.
    virtual TBaseTimeEventsEngine* GetEngine() const;
    TProjectTimeEvent* GetItem(int32_t Index) const;
    // The first event named exactly Name; -1 / nil when none. The name is cut to 255 characters.
    int32_t IndexOfName(const std::string& Name) const;
    TProjectTimeEvent* FindByName(const std::string& Name) const;
};

// The typed bases: each adds one value, which the action classes publish under their own names.
class TTimeEventWithInteger : public TProjectTimeEvent {
    VX_CLASS(TTimeEventWithInteger, TProjectTimeEvent)
    VX_TIME_EVENT_CLASS(TTimeEventWithInteger)
public:
    using TProjectTimeEvent::TProjectTimeEvent;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    int32_t Value = 0;
};

class TTimeEventWithSingle : public TProjectTimeEvent {
    VX_CLASS(TTimeEventWithSingle, TProjectTimeEvent)
    VX_TIME_EVENT_CLASS(TTimeEventWithSingle)
public:
    using TProjectTimeEvent::TProjectTimeEvent;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    float Value = 0;
};

class TTimeEventWithBoolean : public TProjectTimeEvent {
    VX_CLASS(TTimeEventWithBoolean, TProjectTimeEvent)
    VX_TIME_EVENT_CLASS(TTimeEventWithBoolean)
public:
    using TProjectTimeEvent::TProjectTimeEvent;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    bool Value = false;
};

// The value is stored as a wide string.
class TTimeEventWithString : public TProjectTimeEvent {
    VX_CLASS(TTimeEventWithString, TProjectTimeEvent)
    VX_TIME_EVENT_CLASS(TTimeEventWithString)
public:
    using TProjectTimeEvent::TProjectTimeEvent;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    std::string Value;
};

// The colour is stored as its name ("clRed") or as "$" and eight hexadecimal digits.
class TTimeEventWithColor : public TProjectTimeEvent {
    VX_CLASS(TTimeEventWithColor, TProjectTimeEvent)
    VX_TIME_EVENT_CLASS(TTimeEventWithColor)
public:
    using TProjectTimeEvent::TProjectTimeEvent;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    TColor Value = 0;
};

// Names another event of the list.
class TTETimeEventWithTimeEvent : public TTimeEventWithString {
    VX_CLASS(TTETimeEventWithTimeEvent, TTimeEventWithString)
    VX_TIME_EVENT_CLASS(TTETimeEventWithTimeEvent)
public:
    using TTimeEventWithString::TTimeEventWithString;
    static void Publish(TPublisher& p);
};

class TBaseTimeEventsEngine : public TComponent {
    VX_CLASS(TBaseTimeEventsEngine, TComponent)
public:
    // Ticks from a thread timer (Delay 10) or from a 10 ms main-loop timer; both start off.
    TBaseTimeEventsEngine(TComponent* AOwner, bool UseThreadTimer, TBaseScriptEngine* ScriptEngine);
    explicit TBaseTimeEventsEngine(TComponent* AOwner) : TBaseTimeEventsEngine(AOwner, true, nullptr) {}
    ~TBaseTimeEventsEngine() override;
    static void Publish(TPublisher& p);

    // One tick: a pending jump, then 0.01 further, then a pass over the list.
    virtual void DoTimer();
    void ProcessEvents(double Time);
    void Start();
    void Pause();
    void GotoBegin();
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool Value);
    // Only within 0..HMaxTime; the jump happens at the next tick.
    void GotoTime(double Time);
    void SetGotoTime(double Time) { PendingGoto = Time; }
    // Runs the named event's action directly and jumps to its EndTime.
    void GotoTimeEvent(const std::string& Name);
    void ResetFireCounts();
    void ClearEvents();
    // Every event bound to this engine and enabled.
    void AttachEvents();
    void Notify(int32_t Code);

    TProjectTimeEvents* TimeEvents() const { return timeEvents_; }
    void SetTimeEvents(TProjectTimeEvents* Value);
    double VMaxTime() const { return vMaxTime_; }
    void SetVMaxTime(double Value);
    double HMaxTime() const { return hMaxTime_; }
    void SetHMaxTime(double Value);
    TBaseTimeEventsEngineRunMode RunMode() const { return runMode_; }
    void SetRunMode(TBaseTimeEventsEngineRunMode Value);
    bool UseThreadTimer() const { return useThreadTimer_; }
    TBaseScriptEngine* ScriptEngine() const { return scriptEngine_; }
    TVDEThreadTimer* ThreadTimer() const { return threadTimer_; }
    TTimer* WindowTimer() const { return windowTimer_; }

    // The list in the value form of component streams.
    void WriteEventsData(TStream& Stream);
    void ReadEventsData(TStream& Stream);
    // The time-events file: header, list, VMaxTime, HMaxTime. A wrong magic answers False and changes nothing;
    // a body that cannot be read raises and keeps the list and the ranges.
    bool SaveToFileStream(TStream& Stream);
    bool LoadFromFileStream(TStream& Stream);
    // Through a temporary file renamed over the target; an empty name answers False.
    bool SaveToFile(const std::string& FileName);
    // An empty or missing name answers False.
    bool LoadFromFile(const std::string& FileName);

    double CurrentTime = 0;
    // A negative value means no jump.
    double PendingGoto = -9999.0;
    TNotifyEvent OnProgress;
    TNotifyEvent OnStart;
    TNotifyEvent OnGotoBegin;
    TNotifyEvent OnPause;

protected:
    void DefineProperties(TFiler* filer) override;
    // Stops the clock and frees the list and the tick source.
    void ShutDown();

private:
    void TickSource(bool on);
    void OnTick(TObject* Sender);

    bool enabled_ = false;
    bool useThreadTimer_;
    TTimer* windowTimer_ = nullptr;
    TVDEThreadTimer* threadTimer_ = nullptr;
    TProjectTimeEvents* timeEvents_ = nullptr;
    double vMaxTime_ = 10.0;
    double hMaxTime_ = 10.0;
    TBaseTimeEventsEngineRunMode runMode_ = TRMOneTime;
    TBaseScriptEngine* scriptEngine_;
};

// The time-events file's header.
inline constexpr int32_t TimeEventsFileMagic = 34612;
inline constexpr int32_t TimeEventsFileVersion = 1;
inline constexpr int TimeEventsFileHeaderSize = 88;

} // namespace vx
