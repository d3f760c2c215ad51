#include "engine/scene/GLCadencer.h"

#include "engine/scene/EngineSceneUnitSections.h"
#include "engine/scene/GLStage.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtilsDates.h"
#include "rtl/Windows.h"

#include <algorithm>
#include <exception>

namespace vx {

TGLEngineActivationEvent vEngineActivationHook;

namespace {

// More messages than this within one tick of the clock and the pump waits for a 1 ms timer.
constexpr int cTooFastLimit = 5000;

} // namespace

// Steps every cadencer in cmASAP mode once per posted tick on the main loop: the loop's posted call stands for
// the hidden window's tick message, a one-shot 1 ms loop timer for its window timer.
class TASAPHandler {
public:
    TASAPHandler() : loop_(&MainLoop()) { PostTick(); }
    ~TASAPHandler()
    {
        if (timer_ != 0)
            loop_->StopTimer(timer_);
        loop_->RemovePosted(this);
    }

    // The cadencers in cmASAP mode, in registration order; unregistered entries are nil until packed. Never
    // destroyed: a cadencer of static lifetime may unregister at exit after every function-local static made
    // later than itself is gone.
    static std::vector<TGLCadencer*>& List()
    {
        static auto* list = new std::vector<TGLCadencer*>;
        return *list;
    }
    static TASAPHandler*& Instance()
    {
        static TASAPHandler* instance = nullptr;
        return instance;
    }
    static bool& Busy()
    {
        static bool busy = false;
        return busy;
    }

    static void Add(TGLCadencer* cadencer)
    {
        List().push_back(cadencer);
        if (!Instance())
            Instance() = new TASAPHandler;
    }

    static void Remove(TGLCadencer* cadencer)
    {
        auto& list = List();
        std::replace(list.begin(), list.end(), cadencer, static_cast<TGLCadencer*>(nullptr));
        // Outside a pass, a handler with nothing left to drive goes now, so that it never outlives the loop it
        // posts to; inside one the pass frees it when it ends.
        if (!Busy() && std::all_of(list.begin(), list.end(), [](TGLCadencer* c) { return c == nullptr; })) {
            list.clear();
            FreeInstance();
        }
    }

    static void FreeInstance()
    {
        delete Instance();
        Instance() = nullptr;
    }

private:
    void PostTick()
    {
        loop_->Post([this] { Message(false, loop_->PostedTick()); }, this);
    }

    void Message(bool isTimer, uint64_t messageTime)
    {
        if (isTimer) {
            loop_->StopTimer(timer_);
            timer_ = 0;
            tooFast_ = 0;
        } else if (messageTime == loop_->TickCount()) {
            if (++tooFast_ > cTooFastLimit) {
                if (timer_ == 0)
                    timer_ = loop_->StartTimer(1, [this] { Message(true, loop_->TickCount()); });
                tooFast_ = 0;
            }
        } else {
            tooFast_ = 0;
        }
        if (timer_ != 0 || Busy())
            return;
        Busy() = true;
        try {
            Pass();
        } catch (...) {
            Busy() = false;
            throw;
        }
        Busy() = false;
    }

    // One pass, last registered first. Frees the handler when nothing is left to drive; nothing of it is touched
    // afterwards.
    void Pass()
    {
        auto& list = List();
        TMainLoop* loop = loop_;
        for (size_t i = list.size(); i-- > 0;) {
            TGLCadencer* cadencer = list[i];
            if (!cadencer || cadencer->mode_ != cmASAP || !cadencer->enabled_ || cadencer->progressing_ != 0)
                continue;
            if (loop->Terminated()) {
                cadencer->SetEnabled(false);
                continue;
            }
            try {
                cadencer->Progress();
            } catch (...) {
                loop->HandleException(cadencer, std::current_exception());
                // A cadencer freed by the failing step has left its entry nil.
                if (i < list.size() && list[i] == cadencer)
                    cadencer->SetEnabled(false);
            }
        }
        std::erase(list, nullptr);
        if (!list.empty())
            PostTick();
        else
            FreeInstance();
    }

    TMainLoop* loop_;
    int tooFast_ = 0;
    TMainLoop::TTimerHandle timer_ = 0;
};

// ---- TGLCadencer ----

TGLCadencer::TGLCadencer(TComponent* AOwner) : TComponent(AOwner)
{
    timeReference_ = cmPerformanceCounter;
    downTime_ = RawTime();
    originTime_ = downTime_;
    timeMultiplier_ = 1;
    sleepLength_ = -1;
    mode_ = cmASAP;
    SetEnabled(true);
}

TGLCadencer::~TGLCadencer()
{
    // Freed from inside its own Progress (a script can do that): the running call learns it and ends at once.
    if (freedFlag_)
        *freedFlag_ = true;
    if (progressing_ != 0) {
        try {
            Assert(false, "Cadencer destroyed while progressing");
        } catch (...) {
            MainLoop().HandleException(this, std::current_exception());
        }
    }
    Unregister(mode_);
}

void TGLCadencer::Publish(TPublisher& p)
{
    using C = TGLCadencer;
    p.Property("Scene", &C::Scene, &C::SetScene);
    p.Property("Enabled", &C::Enabled, &C::SetEnabled).Default(1);
    p.Property("TimeReference", &C::TimeReference, &C::SetTimeReference).Default(cmPerformanceCounter);
    p.Property("TimeMultiplier", &C::TimeMultiplier, &C::SetTimeMultiplier).Stored(&C::StoreTimeMultiplier);
    p.Property("MaxDeltaTime", &C::MaxDeltaTime);
    p.Property("MinDeltaTime", &C::MinDeltaTime);
    p.Property("FixedDeltaTime", &C::FixedDeltaTime);
    p.Property("Mode", &C::Mode, &C::SetMode).Default(cmASAP);
    p.Property("SleepLength", &C::SleepLength, &C::SetSleepLength).Default(-1);
    p.Property("OnProgress", &C::OnProgress);
    p.Property("OnActivate", &C::OnActivate);
    p.Property("OnDeActivate", &C::OnDeActivate);
}

double TGLCadencer::RawTime() const
{
    switch (timeReference_) {
    case cmRTC:
        return static_cast<double>(Now()) * 86400.0;
    case cmPerformanceCounter: {
        int64_t count = 0;
        int64_t frequency = 1;
        QueryPerformanceCounter(count);
        QueryPerformanceFrequency(frequency);
        return static_cast<double>(count) / static_cast<double>(frequency);
    }
    case cmExternal:
        return externalTime_;
    }
    Assert(false, "Invalid time reference");
    return 0;
}

double TGLCadencer::GetCurrentTime()
{
    currentTime_ = (RawTime() - originTime_) * timeMultiplier_;
    return currentTime_;
}

void TGLCadencer::SetCurrentTime(double value)
{
    if (timeReference_ == cmExternal) {
        // The host's clock: kept apart from the computed time, which would otherwise feed back into it.
        externalTime_ = value;
        currentTime_ = value;
        return;
    }
    lastTime_ = value - (currentTime_ - lastTime_);
    originTime_ = originTime_ + (currentTime_ - value);
    currentTime_ = value;
}

void TGLCadencer::Reset()
{
    lastTime_ = 0;
    downTime_ = RawTime();
    originTime_ = downTime_;
}

// Lets a running Progress learn that its cadencer was freed meanwhile, and passes that on to an enclosing one.
class TCadencerFreedWatch {
public:
    explicit TCadencerFreedWatch(TGLCadencer& cadencer) : cadencer_(cadencer), outer_(cadencer.freedFlag_)
    {
        cadencer.freedFlag_ = &Freed;
    }
    ~TCadencerFreedWatch()
    {
        if (!Freed)
            cadencer_.freedFlag_ = outer_;
        else if (outer_)
            *outer_ = true;
    }
    TCadencerFreedWatch(const TCadencerFreedWatch&) = delete;
    TCadencerFreedWatch& operator=(const TCadencerFreedWatch&) = delete;

    bool Freed = false;

private:
    TGLCadencer& cadencer_;
    bool* outer_;
};

void TGLCadencer::Progress()
{
    if (progressing_ < 0)
        return;
    if (enabled_) {
        if (sleepLength_ >= 0)
            Sleep(static_cast<uint32_t>(sleepLength_));
        if (mode_ == cmASAP) {
            // A message handler may free this cadencer.
            TCadencerFreedWatch watch(*this);
            MainLoop().ProcessMessages();
            if (watch.Freed || !inASAPList_)
                return;
        }
    }
    TCadencerFreedWatch watch(*this);
    ++progressing_;
    try {
        RunSteps();
    } catch (...) {
        if (!watch.Freed)
            --progressing_;
        throw;
    }
    if (!watch.Freed)
        --progressing_;
}

bool TGLCadencer::RunSteps()
{
    if (!enabled_)
        return true;
    const bool* freed = freedFlag_;
    const double newTime = GetCurrentTime();
    double deltaTime = newTime - lastTime_;
    if (deltaTime < MinDeltaTime || deltaTime < FixedDeltaTime)
        return true;
    if (MaxDeltaTime > 0 && deltaTime > MaxDeltaTime) {
        originTime_ += (deltaTime - MaxDeltaTime) / timeMultiplier_;
        deltaTime = MaxDeltaTime;
    }
    double totalDelta = deltaTime;
    if (FixedDeltaTime > 0)
        deltaTime = FixedDeltaTime;
    while (totalDelta >= deltaTime) {
        lastTime_ += deltaTime;
        const TProgressTimes times{deltaTime, lastTime_};
        if (scene_ && deltaTime != 0) {
            progressing_ = -progressing_;
            try {
                scene_->Progress(deltaTime, lastTime_);
            } catch (...) {
                if (!*freed)
                    progressing_ = -progressing_;
                throw;
            }
            if (*freed)
                return false;
            progressing_ = -progressing_;
        }
        // A subscriber may free or unsubscribe others: once the list changed, each is looked up before its call.
        std::vector<TGLCadenceAbleComponent*> nested;
        std::vector<TGLCadenceAbleComponent*>& subscribers = progressing_ == 1 ? stepList_ : nested;
        subscribers.assign(subscribers_.begin(), subscribers_.end());
        const uint64_t changes = subscriberChanges_;
        for (TGLCadenceAbleComponent* subscriber : subscribers) {
            if (subscriberChanges_ != changes && !subscribed_.contains(static_cast<TComponent*>(subscriber)))
                continue;
            subscriber->DoProgress(times);
            if (*freed)
                return false;
        }
        if (!IsDesigning() && OnProgress) {
            OnProgress(this);
            if (*freed)
                return false;
        }
        if (deltaTime <= 0)
            break;
        totalDelta -= deltaTime;
    }
    return true;
}

void TGLCadencer::SetEnabled(bool value)
{
    if (enabled_ == value)
        return;
    enabled_ = value;
    if (!IsDesigning()) {
        if (enabled_)
            originTime_ = RawTime() + originTime_ - downTime_;
        else
            downTime_ = RawTime();
        UpdateScheduling();
    }
    if (vEngineActivationHook)
        vEngineActivationHook(this, enabled_);
    if (enabled_)
        OnActivate(this);
    else
        OnDeActivate(this);
}

void TGLCadencer::SetTimeMultiplier(double value)
{
    if (value == timeMultiplier_)
        return;
    if (value == 0) {
        lastMultiplier_ = timeMultiplier_;
        SetEnabled(false);
    } else {
        // The time spent disabled is taken out first, so that the progression time goes on where it stood.
        double previous = timeMultiplier_;
        if (previous == 0) {
            previous = lastMultiplier_;
            SetEnabled(true);
        }
        const double r = RawTime();
        originTime_ = r - (r - originTime_) * previous / value;
    }
    timeMultiplier_ = value;
}

void TGLCadencer::SetScene(TGLStage* value)
{
    if (scene_ == value)
        return;
    if (scene_)
        scene_->RemoveFreeNotification(this);
    scene_ = value;
    if (scene_)
        scene_->FreeNotification(this);
    UpdateScheduling();
}

void TGLCadencer::SetMode(TGLCadencerMode value)
{
    if (mode_ == value)
        return;
    if (mode_ != cmManual)
        Unregister(mode_);
    mode_ = value;
    UpdateScheduling();
}

void TGLCadencer::Loaded()
{
    TComponent::Loaded();
    UpdateScheduling();
}

void TGLCadencer::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove) {
        if (AComponent == scene_)
            scene_ = nullptr;
        // Compared as components: the class part of a component being destroyed is gone by now.
        if (subscribed_.erase(AComponent) != 0) {
            ++subscriberChanges_;
            std::erase_if(subscribers_, [AComponent](TGLCadenceAbleComponent* s) {
                return static_cast<TComponent*>(s) == AComponent;
            });
        }
    }
    TComponent::Notification(AComponent, Operation);
}

void TGLCadencer::Subscribe(TGLCadenceAbleComponent* aComponent)
{
    if (!aComponent || !subscribed_.insert(aComponent).second)
        return;
    subscribers_.push_back(aComponent);
    aComponent->FreeNotification(this);
}

void TGLCadencer::UnSubscribe(TGLCadenceAbleComponent* aComponent)
{
    if (!aComponent || subscribed_.erase(aComponent) == 0)
        return;
    ++subscriberChanges_;
    std::erase(subscribers_, aComponent);
    aComponent->RemoveFreeNotification(this);
}

void TGLCadencer::UpdateScheduling()
{
    if (ComponentState().Contains(csLoading))
        return;
    if (mode_ == cmManual || IsDesigning() || !scene_ || !enabled_)
        Unregister(mode_);
    else
        Register();
}

void TGLCadencer::Register()
{
    if (mode_ == cmASAP) {
        if (!inASAPList_) {
            inASAPList_ = true;
            TASAPHandler::Add(this);
        }
    } else if (mode_ == cmApplicationIdle) {
        MainLoop().OnIdle = MakeMethod<&TGLCadencer::IdleHandler>(this);
    }
}

void TGLCadencer::Unregister(TGLCadencerMode mode)
{
    if (mode == cmASAP) {
        if (inASAPList_) {
            inASAPList_ = false;
            TASAPHandler::Remove(this);
        }
    } else if (mode == cmApplicationIdle) {
        // Another cadencer or component may hold the idle slot by now.
        TMainLoop& loop = MainLoop();
        if (loop.OnIdle == TMethod(MakeMethod<&TGLCadencer::IdleHandler>(this)))
            loop.OnIdle = TIdleEvent();
    }
}

void TGLCadencer::IdleHandler(TObject*, bool& Done)
{
    Progress();
    Done = false;
}

// ---- Cadenced components ----

TGLCustomCadencedComponent::~TGLCustomCadencedComponent()
{
    SetCadencer(nullptr);
}

void TGLCustomCadencedComponent::SetCadencer(TGLCadencer* value)
{
    if (cadencer_ == value)
        return;
    if (cadencer_)
        cadencer_->UnSubscribe(this);
    cadencer_ = value;
    if (cadencer_)
        cadencer_->Subscribe(this);
}

void TGLCustomCadencedComponent::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == cadencer_)
        cadencer_ = nullptr;
    TGLUpdateAbleComponent::Notification(AComponent, Operation);
}

void TGLCadencedComponent::Publish(TPublisher& p)
{
    p.Property("Cadencer", &TGLCadencedComponent::Cadencer, &TGLCadencedComponent::SetCadencer);
}

// ---- Unit start-up ----

void GLCadencerInitialization()
{
    RegisterClasses({TGLCadencer::StaticClass()});
}

void GLCadencerFinalization()
{
    UnRegisterClass(TGLCadencer::StaticClass());
    TASAPHandler::FreeInstance();
    TASAPHandler::List().clear();
}

} // namespace vx
