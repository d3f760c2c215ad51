// Full screen for the player's presentation window: the maker that keeps its form filling the screen, and the two
// settings a project stores for it (whether the window stays on top, whether the desktop's task bar is hidden).
#pragma once

#include "rtl/Classes.h"

namespace vx {

class TCustomForm;
class TNDFullScreenMaker;

class TNDFullScreenStore : public TPersistent {
    VX_CLASS(TNDFullScreenStore, TPersistent)
public:
    TNDFullScreenStore() { SetDefaults(); }
    ~TNDFullScreenStore() override = default;
    static void Publish(TPublisher& p);

    void SetDefaults();
    // The block: block version 1001, HideTaskBar, StayOnTop, as component-stream values. Nil changes nothing.
    void SaveToStream(TStream* aStream);
    // The block version is read and not compared.
    void LoadFromStream(TStream* aStream);
    // Copies both settings into the maker; nil is ignored.
    void ApplyTo(TNDFullScreenMaker* maker) const;

    bool StayOnTop = true;
    bool HideTaskBar = false;
};

// Keeps its form full screen from the form's paint event, so a change of the settings shows at the next paint and a
// restored window is maximised again. StayOnTop: borderless, stay-on-top and maximised, which the window system
// shows in its full-screen state above every panel (so hiding the task bar needs nothing more and only sets
// TaskBarHidden). Otherwise: a sizeable maximised window with only the system menu. Only what differs from the
// form's state is set: a changed window flag re-creates the native window, and with it the next paint.
class TNDFullScreenMaker : public TComponent {
    VX_CLASS(TNDFullScreenMaker, TComponent)
public:
    // Attaches to the nearest form up the owner chain.
    explicit TNDFullScreenMaker(TComponent* AOwner);
    ~TNDFullScreenMaker() override;
    static void Publish(TPublisher& p);

    // The previous form's OnPaint becomes nil; the new form's OnPaint (whatever it was) becomes ApplyToForm.
    void AttachForm(TCustomForm* Form);
    TCustomForm* AttachedForm() const { return form_; }
    // The paint handler; nothing without an attached form.
    void ApplyToForm(TObject* Sender);

    bool TaskBarHidden() const { return taskBarHidden_; }

    bool StayOnTop = true;
    bool HideTaskBar = false;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    bool taskBarHidden_ = false;
    TCustomForm* form_ = nullptr;
};

} // namespace vx
