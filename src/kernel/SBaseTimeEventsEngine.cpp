/*
 * Drives a list of timed events from a periodic tick. Either timer enters through OnTick and
 * DoTimer, which settles a pending jump and advances CurrentTime; ProcessEvents then decides which
 * events are due, and Fire calls their handlers. FireCount links the two: Fire raises it,
 * ProcessEvents reads it, and a rewind or a backward jump clears it so that events can run again.
 * The list is stored either as a component property or as a file with its ranges, and AttachEvents
 * has to follow each read or assignment.
 */
#include "kernel/SBaseTimeEventsEngine.h"

#include "kernel/KernelMessages.h"
#include "kernel/KernelUnitSections.h"
#include "kernel/SThreadsObjectsTimers.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"

#include <array>
#include <cstring>

namespace vx {

TTimeEventsEngineChangeEvent vOnTimeEventsEngineChange;

namespace {

const char* const TimeEventsFileTitle = "Tarvenhold Time Events File";
constexpr int TimeEventsBufferSize = 16384;
// Has to stay negative: DoTimer takes a PendingGoto of 0 or more as a target, and 0 is a real jump
// to the start.
constexpr double NoGoto = -9999.0;

std::string ShortName(const std::string& name)
{
    // The limit counts bytes, so a 300-byte name is looked up by its first 255.
    return name.size() > 255 ? name.substr(0, 255) : name;
}

// Strings are UTF-8 in memory and wide in the stream; ReadWide is the inverse.
void WriteWide(TWriter& writer, const std::string& value)
{
    writer.WriteWideString(UTF8Decode(value));
}

std::string ReadWide(TReader& reader)
{
    return UTF8Encode(reader.ReadWideString());
}

} // namespace

// ---- TProjectTimeEvent ----

TProjectTimeEvent::TProjectTimeEvent(TTimeEventsCollection* aOwner) : TTimeEventsCollectionItem(aOwner)
{
    // A fallback name: when "Event n" is already taken, SetName below refuses it and this caption
    // stays. With two events already in the list, the new one asks for "Event 2".
    StoreName(GetClassCaption());
    // Bound to this very object, which HasDefaultHandler later checks.
    OnEvent = MakeMethod<&TProjectTimeEvent::DefaultOnEvent>(this);
    if (auto* list = dynamic_cast<TProjectTimeEvents*>(aOwner))
        Engine = list->GetEngine();
    // Just appended: the position is the last one.
    SetName(Format("Event %d", {aOwner != nullptr ? aOwner->Count() - 1 : -1}));
}

void TProjectTimeEvent::Publish(TPublisher& p)
{
    p.Property("EventType", &TProjectTimeEvent::EventType).Default(etOneShot);
    p.Property("StartTime", &TProjectTimeEvent::StartTime);
    p.Property("EndTime", &TProjectTimeEvent::EndTime);
    p.Property("Period", &TProjectTimeEvent::Period);
    p.Property("OnEvent", &TProjectTimeEvent::OnEvent);
    p.Property("Enabled", &TProjectTimeEvent::Enabled).Default(1);
}

// Both halves must match: a handler that runs another event's DefaultOnEvent does not count as
// this event's own.
bool TProjectTimeEvent::HasDefaultHandler() const
{
    return OnEvent.Code == MethodCodeOf<&TProjectTimeEvent::DefaultOnEvent>() && OnEvent.Data == this;
}

void TProjectTimeEvent::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TProjectTimeEvent*>(Source);
    if (source == nullptr) {
        TTimeEventsCollectionItem::Assign(Source);
        return;
    }
    // StoreName skips the duplicate check of SetName, so a copy within one list keeps its source's
    // name. FindByName then returns the first of the two.
    StoreName(source->Name());
    // This may be another list's engine; SetTimeEvents corrects it through AttachEvents.
    Engine = source->Engine;
    StartTime = source->StartTime;
    EndTime = source->EndTime;
    Period = source->Period;
    EventType = source->EventType;
    // A copy never runs its source's default handler: the source may go first.
    OnEvent = source->HasDefaultHandler() ? TProjectTimeEventProc(MakeMethod<&TProjectTimeEvent::DefaultOnEvent>(this))
                                          : source->OnEvent;
    Enabled = source->Enabled;
}

void TProjectTimeEvent::SetName(const std::string& Value)
{
    if (Value.empty())
        return;
    // A refusal is silent and the old name stays. Without an owner there is no list to ask, so
    // only the event's own name is compared.
    if (Owner() != nullptr ? Owner()->HasName(Value) : Name() == Value)
        return;
    StoreName(Value);
}

// The order of these calls is the format, and ReadFromFiler must follow it step by step. The
// handler, FireCount and ElapsedTime are not written.
void TProjectTimeEvent::WriteToFiler(TWriter& writer)
{
    writer.WriteInteger(0);
    writer.WriteString(Name());
    writer.WriteFloat(StartTime);
    writer.WriteFloat(EndTime);
    writer.WriteFloat(Period);
    writer.WriteBoolean(Enabled);
    writer.WriteFloat(DiagramTop);
    writer.WriteFloat(DiagramBottom);
    writer.WriteInteger(EventType);
}

void TProjectTimeEvent::ReadFromFiler(TReader& reader)
{
    const int32_t version = reader.ReadInteger();
    Assert(version == 0);
    StoreName(reader.ReadString());
    StartTime = static_cast<double>(reader.ReadFloat());
    EndTime = static_cast<double>(reader.ReadFloat());
    Period = static_cast<double>(reader.ReadFloat());
    Enabled = reader.ReadBoolean();
    DiagramTop = static_cast<double>(reader.ReadFloat());
    DiagramBottom = static_cast<double>(reader.ReadFloat());
    const int32_t eventType = reader.ReadInteger();
    // Checked before the cast, so that EventType holds only the three values ProcessEvents can
    // handle: 0 to 2 pass, 3 raises. The fields read above have changed by then.
    if (eventType < etOneShot || eventType > etPeriodic)
        throw EReadError("Invalid property value");
    EventType = static_cast<TProjectTimeEventType>(eventType);
    // The engine is not part of the stream; it comes from the owner of the list being read.
    if (auto* list = dynamic_cast<TProjectTimeEvents*>(Owner()))
        Engine = list->GetEngine();
}

void TProjectTimeEvent::Fire(double Time)
{
    // Counted before the handler runs, so a one-shot whose handler fails is not tried again at the
    // next tick. Continuous events go by their time range alone and are not counted.
    if (EventType == etOneShot || EventType == etPeriodic)
        ++FireCount;
    if (!OnEvent)
        return;
    // Time since the scheduled start: fired at 2.5 with StartTime 2, the handler sees 0.5.
    ElapsedTime = Time - StartTime;
    // The handler may free this event: what the reports need is taken first.
    const std::string name = Name();
    TComponent* engine = Engine;
    std::string caption;
    GetTimeEventClassCaption(ClassName(), caption);
    SendKernelMessage(engine, "Execute Time Event with name :" + name + " \" " + caption + " \"", 2);
    // Called through a local copy, because the member disappears with the event if the handler
    // frees it.
    const TProjectTimeEventProc handler = OnEvent;
    // Errors end here so that one failing event does not stop the pass over the others. EAbort is
    // a silent exit and must be caught before Exception, its base class.
    try {
        handler(this);
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        SendKernelMessage(engine, "Error in Time Event with name :" + name + " : " + e.Message(), 1);
    } catch (const std::exception& e) {
        SendKernelMessage(engine, "Error in Time Event with name :" + name + " : " + e.what(), 1);
    }
}

void TProjectTimeEvent::DefaultOnEvent(TProjectTimeEvent*)
{
    // Virtual, so a derived event runs its own action without setting a handler. The result code
    // is dropped.
    Execute();
}

// ---- TProjectTimeEvents ----

TBaseTimeEventsEngine* TProjectTimeEvents::GetEngine() const
{
    // Null when something other than an engine owns the list; its events then have no Engine.
    return dynamic_cast<TBaseTimeEventsEngine*>(Owner());
}

TProjectTimeEvent* TProjectTimeEvents::GetItem(int32_t Index) const
{
    // The cast is unchecked: the list may hold only events derived from TProjectTimeEvent.
    return static_cast<TProjectTimeEvent*>(TTimeEventsCollection::GetItem(Index));
}

int32_t TProjectTimeEvents::IndexOfName(const std::string& Name) const
{
    if (!HasName(Name))
        return -1;
    for (int32_t i = 0; i < Count(); ++i)
        if (TTimeEventsCollection::GetItem(i)->Name() == Name)
            return i;
    return -1;
}

TProjectTimeEvent* TProjectTimeEvents::FindByName(const std::string& Name) const
{
    const int32_t index = IndexOfName(ShortName(Name));
    return index < 0 ? nullptr : GetItem(index);
}

// ---- Typed bases ----

void TTimeEventWithInteger::WriteToFiler(TWriter& writer)
{
    // The typed bases put their value behind the common fields and read it back in the same order.
    // Swapping the two calls on one side would misread the whole record.
    TProjectTimeEvent::WriteToFiler(writer);
    writer.WriteInteger(Value);
}

void TTimeEventWithInteger::ReadFromFiler(TReader& reader)
{
    TProjectTimeEvent::ReadFromFiler(reader);
    Value = reader.ReadInteger();
}

void TTimeEventWithSingle::WriteToFiler(TWriter& writer)
{
    TProjectTimeEvent::WriteToFiler(writer);
    writer.WriteSingle(Value);
}

void TTimeEventWithSingle::ReadFromFiler(TReader& reader)
{
    TProjectTimeEvent::ReadFromFiler(reader);
    Value = reader.ReadSingle();
}

void TTimeEventWithBoolean::WriteToFiler(TWriter& writer)
{
    TProjectTimeEvent::WriteToFiler(writer);
    writer.WriteBoolean(Value);
}

void TTimeEventWithBoolean::ReadFromFiler(TReader& reader)
{
    TProjectTimeEvent::ReadFromFiler(reader);
    Value = reader.ReadBoolean();
}

void TTimeEventWithString::WriteToFiler(TWriter& writer)
{
    TProjectTimeEvent::WriteToFiler(writer);
    WriteWide(writer, Value);
}

void TTimeEventWithString::ReadFromFiler(TReader& reader)
{
    TProjectTimeEvent::ReadFromFiler(reader);
    Value = ReadWide(reader);
}

void TTimeEventWithColor::WriteToFiler(TWriter& writer)
{
    TProjectTimeEvent::WriteToFiler(writer);
    WriteWide(writer, ColorToString(Value));
}

void TTimeEventWithColor::ReadFromFiler(TReader& reader)
{
    TProjectTimeEvent::ReadFromFiler(reader);
    Value = StringToColor(ReadWide(reader));
}

void TTETimeEventWithTimeEvent::Publish(TPublisher& p)
{
    // The inherited string appears under a new property name; its storage stays that of
    // TTimeEventWithString.
    p.Property("TimeEventName", &TTETimeEventWithTimeEvent::Value);
}

// ---- TBaseTimeEventsEngine ----

TBaseTimeEventsEngine::TBaseTimeEventsEngine(TComponent* AOwner, bool UseThreadTimer, TBaseScriptEngine* ScriptEngine)
    : TComponent(AOwner), useThreadTimer_(UseThreadTimer), scriptEngine_(ScriptEngine)
{
    // Exactly one of the two timers is created and the other pointer stays null, which TickSource
    // and ShutDown rely on. Either one starts switched off, so no tick is due before Start.
    if (useThreadTimer_) {
        threadTimer_ = new TVDEThreadTimer(this);
        threadTimer_->SetDelay(10);
        threadTimer_->SetActive(false);
        threadTimer_->SetOnTimer(MakeMethod<&TBaseTimeEventsEngine::OnTick>(this));
    } else {
        windowTimer_ = new TTimer(this);
        windowTimer_->SetEnabled(false);
        windowTimer_->SetInterval(10);
        windowTimer_->SetOnTimer(MakeMethod<&TBaseTimeEventsEngine::OnTick>(this));
    }
    timeEvents_ = new TProjectTimeEvents(this);
}

TBaseTimeEventsEngine::~TBaseTimeEventsEngine()
{
    ShutDown();
}

void TBaseTimeEventsEngine::ShutDown()
{
    // The null list marks an engine already shut down, so a derived destructor may call this
    // before the base one does.
    if (timeEvents_ == nullptr)
        return;
    // Pausing and clearing still call the hook, OnPause, OnProgress and OnGotoBegin, so those
    // handlers can run during destruction while the list exists.
    SetEnabled(false);
    ClearEvents();
    scriptEngine_ = nullptr;
    if (threadTimer_ != nullptr) {
        // Detached before the timer is freed, so that it has no way left to call OnTick.
        threadTimer_->SetOnTimer(TNotifyEvent());
        delete threadTimer_;
        threadTimer_ = nullptr;
    }
    if (windowTimer_ != nullptr) {
        windowTimer_->SetOnTimer(TNotifyEvent());
        delete windowTimer_;
        windowTimer_ = nullptr;
    }
    // Freed after the tick sources, because a tick walks this list.
    delete timeEvents_;
    timeEvents_ = nullptr;
}

void TBaseTimeEventsEngine::Publish(TPublisher& p)
{
    // Left out of the stored form: setting it would start or pause the clock, with all the
    // notifications.
    p.Property("Enabled", &TBaseTimeEventsEngine::Enabled, &TBaseTimeEventsEngine::SetEnabled).Stored(false);
    p.Property("TimeEvents", &TBaseTimeEventsEngine::TimeEvents, &TBaseTimeEventsEngine::SetTimeEvents);
    p.Property("OnProgress", &TBaseTimeEventsEngine::OnProgress);
    p.Property("VMaxTime", &TBaseTimeEventsEngine::VMaxTime, &TBaseTimeEventsEngine::SetVMaxTime);
    p.Property("HMaxTime", &TBaseTimeEventsEngine::HMaxTime, &TBaseTimeEventsEngine::SetHMaxTime);
    p.Property("RunMode", &TBaseTimeEventsEngine::RunMode, &TBaseTimeEventsEngine::SetRunMode);
    p.Property("OnStart", &TBaseTimeEventsEngine::OnStart);
    p.Property("OnGotoBegin", &TBaseTimeEventsEngine::OnGotoBegin);
    p.Property("OnPause", &TBaseTimeEventsEngine::OnPause);
}

void TBaseTimeEventsEngine::OnTick(TObject*)
{
    DoTimer();
}

void TBaseTimeEventsEngine::DoTimer()
{
    // Drops a tick that still arrives after Pause.
    if (!enabled_)
        return;
    if (PendingGoto >= 0) {
        // Going back from 8.0 to 3.0 clears the counts, so one-shots can fire again. A forward
        // jump keeps them, and events that already ran stay done.
        if (CurrentTime > PendingGoto)
            ResetFireCounts();
        CurrentTime = PendingGoto;
        PendingGoto = NoGoto;
    }
    // The clock counts ticks, not measured time: a hundred ticks add about 1.0, however late they
    // come. After a jump to 3.0 the first pass sees 3.01, and an event starting at 3.0 is still
    // due.
    CurrentTime += 0.01;
    ProcessEvents(CurrentTime);
}

void TBaseTimeEventsEngine::ProcessEvents(double Time)
{
    const double t = Time < 0 ? 0 : Time;
    // The end itself is outside the range: no event fires in this pass, so one with StartTime at
    // or beyond HMaxTime does not run from here.
    if (t >= hMaxTime_) {
        GotoBegin();
        // The rewind comes first, so OnPause finds the clock at 0 and a later Start plays from the
        // beginning. In loop mode the next tick simply goes on from 0.
        if (runMode_ == TRMOneTime)
            Pause();
        return;
    }
    // The count is read again at every step: actions may add and free events.
    for (int32_t i = 0; timeEvents_ != nullptr && i <= timeEvents_->Count() - 1; ++i) {
        TProjectTimeEvent* event = timeEvents_->GetItem(i);
        if (event->Enabled && event->OnEvent) {
            bool due = false;
            switch (event->EventType) {
            case etOneShot:
                // One fire until the counts are cleared, even if the clock jumped past StartTime.
                due = t >= event->StartTime && event->FireCount == 0;
                break;
            case etContinuous:
                // Due at each tick within the range, both ends included.
                due = t >= event->StartTime && (t <= event->EndTime || event->EndTime <= 0);
                break;
            case etPeriodic:
                // The next fire is due at StartTime + FireCount * Period: with 2, 0.5 and three
                // fires so far, at 3.5. One pass fires an event once at most, so fires missed by a
                // forward jump are made up one per tick. A Period of 0 fires at each tick.
                due = event->StartTime + static_cast<double>(event->FireCount) * event->Period <= t &&
                      (t <= event->EndTime || event->EndTime <= 0);
                break;
            default:
                Assert(false);
            }
            if (due)
                event->Fire(CurrentTime);
        }
        // Reported once per list entry, due or not, so an empty list reports no progress here.
        Notify(-1);
        if (OnProgress)
            OnProgress(this);
    }
}

void TBaseTimeEventsEngine::TickSource(bool on)
{
    if (threadTimer_ != nullptr)
        threadTimer_->SetActive(on);
    if (windowTimer_ != nullptr)
        windowTimer_->SetEnabled(on);
}

void TBaseTimeEventsEngine::Start()
{
    // Set before the timer runs, or DoTimer could drop the first tick. CurrentTime is kept, so
    // this also resumes after Pause.
    enabled_ = true;
    TickSource(true);
    Notify(1);
    if (OnStart)
        OnStart(this);
}

void TBaseTimeEventsEngine::Pause()
{
    // Cleared before the timer stops, so that a tick arriving in between does nothing.
    enabled_ = false;
    TickSource(false);
    Notify(0);
    if (OnPause)
        OnPause(this);
}

void TBaseTimeEventsEngine::SetEnabled(bool Value)
{
    // The old value is not compared: setting the same state again repeats the notifications.
    if (Value)
        Start();
    else
        Pause();
}

void TBaseTimeEventsEngine::GotoBegin()
{
    ResetFireCounts();
    CurrentTime = 0;
    // A jump still waiting would otherwise move the clock away from the start at the next tick.
    PendingGoto = NoGoto;
    Notify(-1);
    if (OnProgress)
        OnProgress(this);
    if (OnGotoBegin)
        OnGotoBegin(this);
}

void TBaseTimeEventsEngine::GotoTime(double Time)
{
    // HMaxTime itself is accepted, but the tick after the jump then lies beyond the end and
    // rewinds.
    if (Time >= 0 && Time <= hMaxTime_) {
        SetGotoTime(Time);
        Notify(-1);
    }
}

void TBaseTimeEventsEngine::GotoTimeEvent(const std::string& Name)
{
    if (Name.empty() || timeEvents_ == nullptr)
        return;
    TProjectTimeEvent* event = timeEvents_->FindByName(Name);
    if (event == nullptr)
        return;
    // Taken first: the action may free its event.
    const double endTime = event->EndTime;
    // Calls the action without Fire, so OnEvent is bypassed and FireCount stays; the event can
    // still fire on schedule.
    event->Execute();
    // No range check here: an EndTime of 0 jumps to the start, a negative one leaves no jump
    // pending, and one beyond HMaxTime ends the run at the next tick.
    SetGotoTime(endTime);
}

void TBaseTimeEventsEngine::ResetFireCounts()
{
    if (timeEvents_ == nullptr)
        return;
    for (int32_t i = 0; i < timeEvents_->Count(); ++i)
        timeEvents_->GetItem(i)->FireCount = 0;
}

void TBaseTimeEventsEngine::ClearEvents()
{
    // Stopped first so that no tick walks the list while it is emptied. The clock stays off
    // afterwards, and the caller has to start it again.
    SetEnabled(false);
    if (timeEvents_ != nullptr)
        timeEvents_->ClearItems();
    GotoBegin();
}

void TBaseTimeEventsEngine::AttachEvents()
{
    for (int32_t i = 0; i < timeEvents_->Count(); ++i) {
        TProjectTimeEvent* event = timeEvents_->GetItem(i);
        event->Engine = this;
        // Overrides the flag that Assign or ReadFromFiler brought along.
        event->Enabled = true;
    }
}

void TBaseTimeEventsEngine::SetTimeEvents(TProjectTimeEvents* Value)
{
    // Assigning the engine's own list must not reach ClearEvents, which would empty it before the
    // copy.
    if (Value == timeEvents_) {
        AttachEvents();
        return;
    }
    ClearEvents();
    timeEvents_->Assign(Value);
    AttachEvents();
}

void TBaseTimeEventsEngine::SetVMaxTime(double Value)
{
    vMaxTime_ = Value;
    Notify(15);
}

void TBaseTimeEventsEngine::SetHMaxTime(double Value)
{
    // Takes effect at the next tick: lowering the end from 10 to 5 while the clock is at 7 makes
    // that tick rewind.
    hMaxTime_ = Value;
    Notify(16);
}

void TBaseTimeEventsEngine::SetRunMode(TBaseTimeEventsEngineRunMode Value)
{
    runMode_ = Value;
    Notify(5);
}

void TBaseTimeEventsEngine::Notify(int32_t Code)
{
    if (vOnTimeEventsEngineChange)
        vOnTimeEventsEngineChange(this, Code);
}

void TBaseTimeEventsEngine::DefineProperties(TFiler* filer)
{
    TComponent::DefineProperties(filer);
    // The last argument is the condition for writing: an empty or freed list leaves no property in
    // the stream.
    filer->DefineBinaryProperty(
        "xTimeEvents", [this](TStream& stream) { ReadEventsData(stream); },
        [this](TStream& stream) { WriteEventsData(stream); }, timeEvents_ != nullptr && timeEvents_->Count() > 0);
}

void TBaseTimeEventsEngine::WriteEventsData(TStream& Stream)
{
    TWriter writer(Stream, TimeEventsBufferSize);
    timeEvents_->WriteItems(writer);
    writer.FlushBuffer();
}

void TBaseTimeEventsEngine::ReadEventsData(TStream& Stream)
{
    {
        TReader reader(Stream, TimeEventsBufferSize);
        timeEvents_->ReadItems(reader);
        reader.FlushBuffer();
    }
    AttachEvents();
}

bool TBaseTimeEventsEngine::SaveToFileStream(TStream& Stream)
{
    // Zero-filled, so unused bytes are written as 0. Byte 0 holds the title's length, 27, and the
    // title follows from byte 1; it must end before byte 72, where the magic begins.
    std::array<uint8_t, TimeEventsFileHeaderSize> header{};
    header[0] = static_cast<uint8_t>(std::strlen(TimeEventsFileTitle));
    std::memcpy(header.data() + 1, TimeEventsFileTitle, header[0]);
    std::memcpy(header.data() + 72, &TimeEventsFileMagic, 4);
    std::memcpy(header.data() + 76, &TimeEventsFileVersion, 4);
    Stream.WriteBuffer(header.data(), header.size());
    TWriter writer(Stream, TimeEventsBufferSize);
    timeEvents_->WriteItems(writer);
    // The ranges follow the list, and LoadFromFileStream reads them in this order.
    writer.WriteFloat(vMaxTime_);
    writer.WriteFloat(hMaxTime_);
    writer.FlushBuffer();
    return true;
}

bool TBaseTimeEventsEngine::LoadFromFileStream(TStream& Stream)
{
    std::array<uint8_t, TimeEventsFileHeaderSize> header{};
    if (Stream.Read(header.data(), header.size()) != static_cast<int64_t>(header.size()))
        return false;
    int32_t magic = 0;
    std::memcpy(&magic, header.data() + 72, 4);
    // The magic alone decides whether the file is accepted.
    if (magic != TimeEventsFileMagic)
        return false;
    // Read aside: the engine's list and ranges change only once the whole file has been read.
    auto fresh = std::make_unique<TProjectTimeEvents>(this);
    double vMax = 0;
    double hMax = 0;
    {
        TReader reader(Stream, TimeEventsBufferSize);
        fresh->ReadItems(reader);
        vMax = static_cast<double>(reader.ReadFloat());
        hMax = static_cast<double>(reader.ReadFloat());
        reader.FlushBuffer();
    }
    // The old list is held here while the member moves to the new one, so timeEvents_ does not
    // point to a freed list at any moment.
    std::unique_ptr<TProjectTimeEvents> old(timeEvents_);
    timeEvents_ = fresh.release();
    old.reset();
    // The clock is neither stopped nor rewound. Newly read events have a FireCount of 0, so with
    // the clock at 5 a one-shot starting at 2 fires at the next tick.
    AttachEvents();
    SetVMaxTime(vMax);
    SetHMaxTime(hMax);
    return true;
}

bool TBaseTimeEventsEngine::SaveToFile(const std::string& FileName)
{
    if (FileName.empty())
        return false;
    // Set inside the callback, so it stays false if the callback is not reached.
    bool result = false;
    SaveFileSafely(FileName, [this, &result](TStream& stream) { result = SaveToFileStream(stream); });
    return result;
}

bool TBaseTimeEventsEngine::LoadFromFile(const std::string& FileName)
{
    if (FileName.empty() || !FileExists(FileName))
        return false;
    // Others may read the file during the load but not write to it.
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    return LoadFromFileStream(stream);
}

// ---- Unit start-up ----

void SBaseTimeEventsEngineInitialization()
{
    RegisterClasses({TProjectTimeEvent::StaticClass(), TProjectTimeEvents::StaticClass(),
                     TBaseTimeEventsEngine::StaticClass(), TTimeEventWithSingle::StaticClass(),
                     TTimeEventWithString::StaticClass(), TTimeEventWithColor::StaticClass()});
}

void SBaseTimeEventsEngineFinalization()
{
    // Cleared first, so that an engine still alive no longer calls into the host.
    vOnTimeEventsEngineChange = TTimeEventsEngineChangeEvent();
    for (TClass c :
         {TTimeEventWithColor::StaticClass(), TTimeEventWithString::StaticClass(), TTimeEventWithSingle::StaticClass(),
          TBaseTimeEventsEngine::StaticClass(), TProjectTimeEvents::StaticClass(), TProjectTimeEvent::StaticClass()})
        UnRegisterClass(c);
}

} // namespace vx
