// ActnList: actions and the lists that hold them. An action carries what its clients show (caption, enabled,
// checked, hint, image, short cut, visible) and what they do (OnExecute); every client holds a link to its
// action, through which each change of the action reaches the client, and through which the client's click
// runs the action.
#pragma once

#include "forms/Controls.h"
#include "forms/ImgList.h"

#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStrings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// A key with its modifiers: the virtual-key code in the low byte, scShift, scCtrl and scAlt above it.
using TShortCut = uint16_t;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
inline constexpr TShortCut scNone = 0;

// The short cut of a key code with modifiers (scShift, scCtrl, scAlt); a key code above 255 gives none.
TShortCut ShortCut(uint16_t key, bool shift, bool ctrl, bool alt);
// The key code (low byte) and the modifiers of a short cut.
uint16_t ShortCutToKey(TShortCut shortCut, bool& shift, bool& ctrl, bool& alt);
// "Shift+Ctrl+Alt+" and the key's name ("A", "F5", "Del", "Enter" ...); empty for none or an unnamed key.
std::string ShortCutToText(TShortCut shortCut);
// The reverse, ignoring case; 0 for text that names no short cut.
TShortCut TextToShortCut(const std::string& text);
// The caption without its hot-key marks ("&&" stays one "&").
std::string StripHotkey(const std::string& text);
// The hot-key character of a caption (the one after a single "&"), empty without one.
std::string GetHotkey(const std::string& text);

using THelpContext = int32_t;

class TBasicAction;
class TBasicActionLink;
class TCustomActionList;

VX_EVENT_TYPE(TActionEvent, void(TBasicAction* Action, bool& Handled))
VX_EVENT_TYPE(THintEvent, void(std::string& HintStr, bool& CanShow))

// What every action has: the handlers and the list of its clients' links.
class TBasicAction : public TComponent {
    VX_CLASS(TBasicAction, TComponent)
public:
    explicit TBasicAction(TComponent* owner);
    ~TBasicAction() override;

    // Runs OnExecute; False when there is none.
    virtual bool Execute();
    // Runs OnUpdate; False when there is none.
    virtual bool Update();

    int ClientCount() const { return static_cast<int>(clients_.size()); }

    TNotifyEvent OnExecute() const { return onExecute_; }
    virtual void SetOnExecute(const TNotifyEvent& value);
    TNotifyEvent OnUpdate() const { return onUpdate_; }
    void SetOnUpdate(const TNotifyEvent& value) { onUpdate_ = value; }

protected:
    // Each client link hears of a change of the action.
    virtual void Change();
    const std::vector<TBasicActionLink*>& Clients() const { return clients_; }

private:
    friend class TBasicActionLink;
    void RegisterChanges(TBasicActionLink* link);
    void UnRegisterChanges(TBasicActionLink* link);

    TNotifyEvent onExecute_;
    TNotifyEvent onUpdate_;
    std::vector<TBasicActionLink*> clients_;
};

// A client's end of the connection to an action; owned by the client.
class TBasicActionLink : public TObject {
    VX_CLASS(TBasicActionLink, TObject)
public:
    explicit TBasicActionLink(TObject* client) : client_(client) {}
    ~TBasicActionLink() override;

    TObject* Client() const { return client_; }
    TBasicAction* Action() const { return action_; }
    virtual void SetAction(TBasicAction* value);
    // Runs the action; False when it did nothing.
    virtual bool Execute(TComponent* target = nullptr);
    virtual bool Update();
    // The action changed; the default passes it to OnChange.
    virtual void Change();

    TNotifyEvent OnChange;

protected:
    // The action's OnExecute changed.
    virtual void SetOnExecute(const TNotifyEvent&) {}

private:
    friend class TBasicAction;
    TObject* client_;
    TBasicAction* action_ = nullptr;
};

// An action that lives in an action list.
class TContainedAction : public TBasicAction {
    VX_CLASS(TContainedAction, TBasicAction)
public:
    explicit TContainedAction(TComponent* owner) : TBasicAction(owner) {}
    ~TContainedAction() override;
    static void Publish(TPublisher& p);

    TCustomActionList* ActionList() const { return actionList_; }
    void SetActionList(TCustomActionList* value);
    const std::string& Category() const { return category_; }
    void SetCategory(const std::string& value) { category_ = value; }
    // Position in the action list; -1 outside one.
    int Index() const;
    void SetIndex(int value);

    // The list's OnExecute may handle it first; then the action's own handler.
    bool Execute() override;
    bool Update() override;

    bool HasParent() const override { return true; }
    TComponent* GetParentComponent() const override;
    void SetParentComponent(TComponent* value) override;

private:
    friend class TCustomActionList;
    TCustomActionList* actionList_ = nullptr;
    std::string category_;
};

enum TActionListState { asNormal, asSuspended, asSuspendedEnabled };
VX_ENUM_TYPE(TActionListState, "asNormal", "asSuspended", "asSuspendedEnabled")

class TCustomActionList : public TComponent {
    VX_CLASS(TCustomActionList, TComponent)
public:
    explicit TCustomActionList(TComponent* owner);
    ~TCustomActionList() override;
    static void Publish(TPublisher& p);

    int ActionCount() const { return static_cast<int>(actions_.size()); }
    TContainedAction* Actions(int index) const;
    void SetActions(int index, TContainedAction* value);
    int IndexOfAction(const TContainedAction* action) const;

    TCustomImageList* Images() const { return images_; }
    void SetImages(TCustomImageList* value);
    TActionListState State() const { return state_; }
    void SetState(TActionListState value);

    // OnExecute's answer for the action (False while suspended or without a handler).
    virtual bool ExecuteAction(TBasicAction* action);
    virtual bool UpdateAction(TBasicAction* action);
    // Runs the enabled action whose ShortCut or one of whose secondary short cuts is shortCut, after an update;
    // True when one ran.
    bool IsShortCut(TShortCut shortCut);
    // Updates every action (the idle pass of a form).
    void UpdateActions();
    // Updates the actions of every list of the program: what the program does when it goes idle.
    static void UpdateAllActionLists();

    void GetChildren(const TGetChildProc& proc, TComponent* root) override;
    void SetChildOrder(TComponent* child, int order) override;

    TActionEvent OnExecute;
    TActionEvent OnUpdate;
    TNotifyEvent OnChange;
    TNotifyEvent OnStateChange;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TContainedAction;
    void AddAction(TContainedAction* action);
    void RemoveAction(TContainedAction* action);

    std::vector<TContainedAction*> actions_;
    TCustomImageList* images_ = nullptr;
    TActionListState state_ = asNormal;
};

class TActionList : public TCustomActionList {
    VX_CLASS(TActionList, TCustomActionList)
public:
    using TCustomActionList::TCustomActionList;
};

// Further short cuts of an action, each kept as its text (see TextToShortCut).
class TShortCutList : public TStringList {
    VX_CLASS(TShortCutList, TStringList)
public:
    TShortCut ShortCuts(int index) const;
    int IndexOfShortCut(TShortCut shortCut) const;
};

// An action with what its clients show.
class TCustomAction : public TContainedAction {
    VX_CLASS(TCustomAction, TContainedAction)
public:
    explicit TCustomAction(TComponent* owner);
    ~TCustomAction() override;

    bool Execute() override;
    // OnUpdate when there is one; otherwise an action that DisableIfNoHandler and has no OnExecute disables itself.
    bool Update() override;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);
    bool Checked() const { return checked_; }
    void SetChecked(bool value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& value);
    TImageIndex ImageIndex() const { return imageIndex_; }
    void SetImageIndex(TImageIndex value);
    TShortCut ShortCut() const { return shortCut_; }
    void SetShortCut(TShortCut value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    int32_t GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int32_t value);
    bool AutoCheck() const { return autoCheck_; }
    void SetAutoCheck(bool value) { autoCheck_ = value; }
    bool DisableIfNoHandler() const { return disableIfNoHandler_; }
    void SetDisableIfNoHandler(bool value) { disableIfNoHandler_ = value; }
    THelpContext HelpContext() const { return helpContext_; }
    void SetHelpContext(THelpContext value);
    TShortCutList* SecondaryShortCuts() { return &secondaryShortCuts_; }
    void SetSecondaryShortCuts(TShortCutList* value);

    THintEvent OnHint;

private:
    std::string caption_;
    bool checked_ = false;
    bool enabled_ = true;
    std::string hint_;
    TImageIndex imageIndex_ = -1;
    TShortCut shortCut_ = 0;
    bool visible_ = true;
    int32_t groupIndex_ = 0;
    bool autoCheck_ = false;
    bool disableIfNoHandler_ = true;
    THelpContext helpContext_ = 0;
    TShortCutList secondaryShortCuts_;
};

class TAction : public TCustomAction {
    VX_CLASS(TAction, TCustomAction)
public:
    explicit TAction(TComponent* owner) : TCustomAction(owner) {}
    static void Publish(TPublisher& p);
};

// The link of a client that shows an action: each change of the action reaches the client through the setter
// of that property, where the client takes it.
class TActionLink : public TBasicActionLink {
    VX_CLASS(TActionLink, TBasicActionLink)
public:
    using TBasicActionLink::TBasicActionLink;

    // The action's current values, each through its setter: what a client does when its action is set.
    void ApplyAll();

    virtual void SetCaption(const std::string&) {}
    virtual void SetChecked(bool) {}
    virtual void SetEnabled(bool) {}
    virtual void SetHint(const std::string&) {}
    virtual void SetImageIndex(TImageIndex) {}
    virtual void SetShortCut(TShortCut) {}
    virtual void SetVisible(bool) {}
    virtual void SetHelpContext(THelpContext) {}
};

// The link of a control that follows an action: caption, enabled, hint and visible reach the control; a click of
// the control runs the action. Controls that show more (checked, image) take it in a link class of their own.
class TControlActionLink : public TActionLink {
    VX_CLASS(TControlActionLink, TActionLink)
public:
    explicit TControlActionLink(TControl* client) : TActionLink(client), control_(client) {}

    void SetCaption(const std::string& value) override { control_->SetCaption(value); }
    void SetEnabled(bool value) override { control_->SetEnabled(value); }
    void SetHint(const std::string& value) override { control_->SetHint(value); }
    void SetVisible(bool value) override { control_->SetVisible(value); }

protected:
    void SetOnExecute(const TNotifyEvent& value) override { control_->OnClick = value; }
    TControl* Control() const { return control_; }

private:
    TControl* control_;
};

// What a control does to follow an action: holds its link, takes the action's values when the action is set and
// forgets the action when it is freed. The control calls Notification and Click through it.
template <class TLink> class TActionClient {
public:
    TBasicAction* Action() const { return link_ ? link_->Action() : nullptr; }
    // owner is the control; nil unlinks it.
    void Set(TControl* owner, TLink* (*make)(TControl*), TBasicAction* value)
    {
        TBasicAction* old = Action();
        if (value == old)
            return;
        if (old != nullptr)
            old->RemoveFreeNotification(owner);
        if (value == nullptr) {
            link_.reset();
            return;
        }
        if (!link_)
            link_.reset(make(owner));
        link_->SetAction(value);
        value->FreeNotification(owner);
        link_->ApplyAll();
        owner->OnClick = value->OnExecute();
    }
    void Forget(TControl* owner, TComponent* freed)
    {
        if (link_ && freed == link_->Action())
            Set(owner, nullptr, nullptr);
    }
    // Runs the action when the control's OnClick is the action's own handler or not set; True when it ran.
    bool Click(TControl* owner)
    {
        TBasicAction* action = Action();
        if (action == nullptr || (owner->OnClick && owner->OnClick != action->OnExecute()))
            return false;
        return link_->Execute(owner);
    }
    void Update()
    {
        if (link_)
            link_->Update();
    }

private:
    std::unique_ptr<TLink> link_;
};

} // namespace vx
