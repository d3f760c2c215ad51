// The clock of a 3D world: TGLCadencer reads a time source, turns the time elapsed since its last step into
// clamped and sliced delta times, and progresses one scene and any number of subscribed components. It runs as
// fast as the main loop allows (cmASAP), from the loop's idle event (cmApplicationIdle) or only when its owner
// calls Progress (cmManual).
#pragma once

#include "engine/base/BaseClasses.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace vx {

class TGLStage;

enum TGLCadencerMode { cmManual, cmASAP, cmApplicationIdle };
VX_ENUM_TYPE(TGLCadencerMode, "cmManual", "cmASAP", "cmApplicationIdle")

enum TGLCadencerTimeReference { cmRTC, cmPerformanceCounter, cmExternal };
VX_ENUM_TYPE(TGLCadencerTimeReference, "cmRTC", "cmPerformanceCounter", "cmExternal")

// Told whenever an engine (a cadencer, the physics engine) is switched on or off; nil until a host sets it.
VX_EVENT_TYPE(TGLEngineActivationEvent, void(TObject* Sender, bool Active))
extern TGLEngineActivationEvent vEngineActivationHook;

class TGLCadencer : public TComponent {
    VX_CLASS(TGLCadencer, TComponent)
public:
    explicit TGLCadencer(TComponent* AOwner);
    ~TGLCadencer() override;
    static void Publish(TPublisher& p);

    // One step: reads the time, clamps and slices the delta, progresses the scene and the subscribers.
    void Progress();
    // (raw time - OriginTime) * TimeMultiplier, kept as CurrentTime.
    double GetCurrentTime();
    // The progression restarts from 0 at the present raw time.
    void Reset();
    bool IsBusy() const { return progressing_ != 0; }

    void Subscribe(TGLCadenceAbleComponent* aComponent);
    void UnSubscribe(TGLCadenceAbleComponent* aComponent);
    int SubscriberCount() const { return static_cast<int>(subscribers_.size()); }

    TGLStage* Scene() const { return scene_; }
    void SetScene(TGLStage* value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    TGLCadencerTimeReference TimeReference() const { return timeReference_; }
    void SetTimeReference(TGLCadencerTimeReference value) { timeReference_ = value; }
    double TimeMultiplier() const { return timeMultiplier_; }
    void SetTimeMultiplier(double value);
    TGLCadencerMode Mode() const { return mode_; }
    void SetMode(TGLCadencerMode value);
    int32_t SleepLength() const { return sleepLength_; }
    void SetSleepLength(int32_t value) { sleepLength_ = value; }
    double CurrentTime() const { return currentTime_; }
    // Moves the progression clock to value without a step. With cmExternal it sets the host's clock instead,
    // which the next step reads as its raw time.
    void SetCurrentTime(double value);
    double OriginTime() const { return originTime_; }
    void SetOriginTime(double value) { originTime_ = value; }

    double MaxDeltaTime = 0;
    double MinDeltaTime = 0;
    double FixedDeltaTime = 0;
    TGLProgressEvent OnProgress;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeActivate;

protected:
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TASAPHandler;
    friend class TCadencerFreedWatch;

    double RawTime() const;
    bool IsDesigning() const { return ComponentState().Contains(csDesigning); }
    bool StoreTimeMultiplier() const { return timeMultiplier_ != 1.0; }
    void UpdateScheduling();
    void Register();
    void Unregister(TGLCadencerMode mode);
    void IdleHandler(TObject* Sender, bool& Done);
    // Steps through the scene and the subscribers; false when the cadencer was freed on the way, after which
    // nothing of it may be touched.
    bool RunSteps();

    std::vector<TGLCadenceAbleComponent*> subscribers_;
    std::unordered_set<TComponent*> subscribed_;
    // Counts removals, so that a step looks subscribers up only after one.
    uint64_t subscriberChanges_ = 0;
    // The outermost step's copy of the list, kept to spare an allocation per step.
    std::vector<TGLCadenceAbleComponent*> stepList_;
    TGLStage* scene_ = nullptr;
    double timeMultiplier_ = 1.0;
    double lastTime_ = 0;
    double downTime_ = 0;
    double lastMultiplier_ = 1.0;
    bool enabled_ = false;
    int32_t sleepLength_ = -1;
    TGLCadencerMode mode_ = cmManual;
    TGLCadencerTimeReference timeReference_ = cmPerformanceCounter;
    double currentTime_ = 0;
    double originTime_ = 0;
    double externalTime_ = 0;
    int32_t progressing_ = 0;
    // Set by the destructor for the innermost running Progress, which passes it on outwards.
    bool* freedFlag_ = nullptr;
    bool inASAPList_ = false;
};

// A component that subscribes itself to a cadencer.
class TGLCustomCadencedComponent : public TGLUpdateAbleComponent {
    VX_CLASS(TGLCustomCadencedComponent, TGLUpdateAbleComponent)
public:
    explicit TGLCustomCadencedComponent(TComponent* AOwner) : TGLUpdateAbleComponent(AOwner) {}
    ~TGLCustomCadencedComponent() override;

    TGLCadencer* Cadencer() const { return cadencer_; }
    void SetCadencer(TGLCadencer* value);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TGLCadencer* cadencer_ = nullptr;
};

class TGLCadencedComponent : public TGLCustomCadencedComponent {
    VX_CLASS(TGLCadencedComponent, TGLCustomCadencedComponent)
public:
    explicit TGLCadencedComponent(TComponent* AOwner) : TGLCustomCadencedComponent(AOwner) {}
    static void Publish(TPublisher& p);
};

} // namespace vx
