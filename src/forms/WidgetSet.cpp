/*
 * Keeps the process-wide choice of widget set and the table of backends per control class, and
 * supplies the headless set used while no toolkit has started. A toolkit registers its set and
 * backends; StartWidgetSet then starts the registered set and makes it active, and StopWidgetSet
 * falls back to the headless one. Backend lookups go through the active set. This state sits in
 * one shared object without a lock.
 */
#include "forms/WidgetSet.h"

#include "rtl/MainLoop.h"

#include <unordered_map>

namespace vx {

// ---- The headless widget set -------------------------------------------------------------------------------------

namespace {

// Without a toolkit: a windowed control's window is its handle's id alone, so there is nothing to update.
class THeadlessBackend : public TWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl*) override { return nullptr; }
    void DestroyWidget(TWinControl*, TNativeWidget*) override {}
    void UpdateBounds(TWinControl*, TNativeWidget*) override {}
    void UpdateVisible(TWinControl*, TNativeWidget*) override {}
    void UpdateEnabled(TWinControl*, TNativeWidget*) override {}
    void UpdateText(TWinControl*, TNativeWidget*) override {}
    void UpdateAppearance(TWinControl*, TNativeWidget*) override {}
    void UpdateParent(TWinControl*, TNativeWidget*) override {}
    void UpdateProperty(TWinControl*, TNativeWidget*, uint32_t) override {}
    bool ReplaceText(TWinControl*, TNativeWidget*, const TTextEdit&) override { return false; }
    void Invalidate(TWinControl*, TNativeWidget*, const TRect*) override {}
    void SetFocus(TWinControl*, TNativeWidget*) override {}
    void SetAcceptDrops(TWinControl*, TNativeWidget*, bool) override {}
    void SetModal(TWinControl*, TNativeWidget*, bool) override {}
    void ShowCommand(TWinControl*, TNativeWidget*, int32_t) override {}
};

// The screen of a program without a display: 1024 × 768, no mouse of its own, no fonts to measure with. Its
// events are the main loop's: posted calls, timers and idle steps, which is how a modal form's loop learns of
// its ModalResult.
class THeadlessWidgetSet : public TWidgetSet {
public:
    std::string Name() const override { return "headless"; }
    void Start() override {}
    void Stop() override {}
    // Ignores the table of registered backends, so those take effect only once another widget set
    // is active.
    TWidgetBackend& BackendOf(TClass) override { return Backend; }
    std::unique_ptr<TMainLoop> NewLoop(TMainLoop*) override { return nullptr; }
    void ProcessMessages(TMainLoop& loop) override { loop.ProcessMessages(); }
    // Does one round only: what arrives during the wait is left for the next call, so a caller
    // repeats this until its own condition holds.
    void HandleMessage(TMainLoop& loop) override
    {
        // What is pending, else one idle step, else a wait for the next timer or a wake-up.
        if (!loop.ProcessMessages() && loop.Idle())
            loop.Driver().Wait(loop.NextDeadline());
    }
    TSize ScreenSize() override { return TSize{1024, 768}; }
    bool CursorPos(TPoint&) override { return false; }
    void SetCursorPos(TPoint) override {}
    void ScreenCursorChanged() override {}
    TWinControl* MouseCapture() override { return nullptr; }
    void SetMouseCapture(TWinControl*) override {}
    bool MeasureText(const TFont&, const std::string&, int32_t, TSize&) override { return false; }
    bool NativeWindowRect(uintptr_t, TRect&) override { return false; }
    bool AttachForeignParent(TWinControl*, uintptr_t) override { return false; }
    void EmbedForeignParent(TWinControl*) override {}
    void DetachForeignParent(TWinControl*) override {}
    bool PopupMenu(TPopupMenu&, TPoint, TMenuItem*& chosen) override
    {
        chosen = nullptr;
        return false;
    }
    bool ExecuteDialog(TCommonDialog&, uint32_t) override { return false; }
    bool SelectDirectory(const std::string&, const std::string&, std::string&) override { return false; }

    THeadlessBackend Backend;
};

// The pointers here are borrowed; only the headless set is owned.
struct TWidgetSets {
    THeadlessWidgetSet Headless;
    TWidgetSet* Registered = nullptr;
    // Null while the headless set serves, which is how WidgetSetStarted tells the two states
    // apart.
    TWidgetSet* Active = nullptr;
    std::unordered_map<TClass, TWidgetBackend*> Backends;
};

TWidgetSets& Sets()
{
    // Built on first use, so a start-up routine in another source file can register before this
    // file's own statics would have been set up.
    static TWidgetSets sets;
    return sets;
}

} // namespace

TWidgetSet& HeadlessWidgetSet()
{
    return Sets().Headless;
}

TWidgetBackend& HeadlessBackend()
{
    return Sets().Headless.Backend;
}

// ---- Registration ------------------------------------------------------------------------------------------------

void RegisterWidgetBackend(TClass cls, TWidgetBackend* backend)
{
    // Registering a class again replaces its backend. The pointer must not be null, because
    // BackendOf dereferences what it finds.
    Sets().Backends[cls] = backend;
}

void UnregisterWidgetBackend(TClass cls)
{
    Sets().Backends.erase(cls);
}

TWidgetBackend& TWidgetSet::BackendOf(TClass cls)
{
    const auto& backends = Sets().Backends;
    // Starts at cls itself, so the nearest entry wins: with backends for a class and its
    // grandparent, the class's own is returned, and its parent gets the grandparent's.
    for (TClass c = cls; c != nullptr; c = c->Parent())
        if (auto it = backends.find(c); it != backends.end())
            return *it->second;
    return HeadlessBackend();
}

// The answer can change when a widget set starts or stops.
TWidgetBackend& WidgetBackendOf(TClass cls)
{
    return WidgetSet().BackendOf(cls);
}

// Leaves a running set active; the new one takes over only after StopWidgetSet and another
// StartWidgetSet.
TWidgetSet* RegisterWidgetSet(TWidgetSet* set)
{
    TWidgetSet* old = Sets().Registered;
    Sets().Registered = set;
    return old;
}

TWidgetSet* RegisteredWidgetSet()
{
    return Sets().Registered;
}

TWidgetSet& WidgetSet()
{
    auto& sets = Sets();
    return sets.Active != nullptr ? *sets.Active : sets.Headless;
}

bool WidgetSetStarted()
{
    return Sets().Active != nullptr;
}

void Beep()
{
    WidgetSet().Beep();
}

void StartWidgetSet()
{
    auto& sets = Sets();
    if (sets.Active != nullptr || sets.Registered == nullptr)
        return;
    // Start comes before the assignment: if it raises, Active stays null and the headless set goes
    // on serving.
    sets.Registered->Start();
    sets.Active = sets.Registered;
}

void StopWidgetSet()
{
    auto& sets = Sets();
    TWidgetSet* active = sets.Active;
    // Cleared before Stop runs, so code called from Stop already sees the headless set and a
    // nested StopWidgetSet does nothing. Registered is kept, so the set can be started again.
    sets.Active = nullptr;
    if (active != nullptr)
        active->Stop();
}

} // namespace vx
