/*
 * Lets one action drive several controls: a changed caption, state or short cut is passed to the
 * links registered with the action, and a link's Execute or Update leads back to it. An enabled
 * action offers Execute to its list's OnExecute first and falls back to its own handler when the
 * list leaves it unhandled; Update goes the same way through OnUpdate. The lists enter themselves
 * in one program-wide table, which the idle handler walks to update their actions. The functions
 * at the top convert short cuts between a key code with modifier bits and text such as Ctrl+S.
 */
#include "forms/ActnList.h"

#include "forms/Forms.h"
#include "forms/FormsUnitSections.h"

#include <algorithm>

namespace vx {

// ---- Short cuts ------------------------------------------------------------------------------------------------

namespace {

struct TKeyName {
    uint16_t Key;
    const char* Name;
};

// The keys with a name of their own; letters, digits and function keys are made up below.
constexpr TKeyName KeyNames[] = {
    {0x08, "BkSp"}, {0x09, "Tab"},   {0x0D, "Enter"}, {0x1B, "Esc"},  {0x20, "Space"},
    {0x21, "PgUp"}, {0x22, "PgDn"},  {0x23, "End"},   {0x24, "Home"}, {0x25, "Left"},
    {0x26, "Up"},   {0x27, "Right"}, {0x28, "Down"},  {0x2D, "Ins"},  {0x2E, "Del"},
};

std::string KeyName(uint16_t key)
{
    // The key codes of digits and letters equal their ASCII codes (capitals for letters), so the
    // code is its own name: 0x41 gives "A".
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
        return std::string(1, static_cast<char>(key));
    // Worked through for 0x74: 0x74 - 0x70 + 1 is 5, so the name is "F5".
    if (key >= 0x70 && key <= 0x87) // F1 .. F24
        return "F" + std::to_string(key - 0x70 + 1);
    for (const auto& k : KeyNames)
        if (k.Key == key)
            return k.Name;
    // An empty name marks a key that has no text; ShortCutToText relies on it.
    return {};
}

// The key a name names, ignoring case; 0 when none.
uint16_t KeyOfName(const std::string& name)
{
    // A single character is settled here, so "f" is the letter key F and does not count as the
    // start of a function key name.
    if (name.size() == 1) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
            return static_cast<uint16_t>(c);
    }
    for (const auto& k : KeyNames)
        if (SameText(name, k.Name))
            return k.Key;
    if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
        int n = 0;
        for (size_t i = 1; i < name.size(); ++i) {
            // Testing n before the next digit is added keeps it at 249 or less, so a long run of
            // digits cannot overflow. "F250" stops here when n is 25; "F99" ends the loop with 99
            // and fails the range test below.
            if (name[i] < '0' || name[i] > '9' || n > 24)
                return 0;
            n = n * 10 + (name[i] - '0');
        }
        // "F12" leaves n at 12, which gives 0x70 + 11 = 0x7B.
        if (n >= 1 && n <= 24)
            return static_cast<uint16_t>(0x70 + n - 1);
    }
    return 0;
}

} // namespace

TShortCut ShortCut(uint16_t key, bool shift, bool ctrl, bool alt)
{
    // The key has only the low byte, which is what ShortCutToKey and ShortCutToText mask out
    // again, so a larger code is refused and not cut down to some other key.
    if (key > 0xFF)
        return scNone;
    TShortCut result = key;
    if (shift)
        result |= scShift;
    if (ctrl)
        result |= scCtrl;
    if (alt)
        result |= scAlt;
    return result;
}

uint16_t ShortCutToKey(TShortCut shortCut, bool& shift, bool& ctrl, bool& alt)
{
    shift = (shortCut & scShift) != 0;
    ctrl = (shortCut & scCtrl) != 0;
    alt = (shortCut & scAlt) != 0;
    return shortCut & 0xFF;
}

std::string ShortCutToText(TShortCut shortCut)
{
    const std::string name = KeyName(shortCut & 0xFF);
    // Modifiers on a key without a name give empty text too, not a bare "Ctrl+".
    if (name.empty())
        return {};
    std::string text;
    if (shortCut & scShift)
        text += "Shift+";
    if (shortCut & scCtrl)
        text += "Ctrl+";
    if (shortCut & scAlt)
        text += "Alt+";
    return text + name;
}

TShortCut TextToShortCut(const std::string& text)
{
    TShortCut modifiers = 0;
    std::string rest = text;
    // The modifiers in any order, each followed by "+"; a lone "+" at the end is the key itself.
    for (;;) {
        // Each pass takes one modifier off the front. "Ctrl+Shift+F5" loses "Ctrl", then "Shift",
        // and leaves "F5" with no plus, which ends the loop. One unknown part makes the whole text
        // scNone.
        const size_t plus = rest.find('+');
        if (plus == std::string::npos || plus + 1 >= rest.size())
            break;
        const std::string part = Trim(rest.substr(0, plus));
        if (SameText(part, "Shift"))
            modifiers |= scShift;
        else if (SameText(part, "Ctrl"))
            modifiers |= scCtrl;
        else if (SameText(part, "Alt"))
            modifiers |= scAlt;
        else
            return scNone;
        rest = rest.substr(plus + 1);
    }
    const uint16_t key = KeyOfName(Trim(rest));
    // Modifiers alone are no short cut: "Ctrl+Foo" has no known key and gives scNone, although
    // scCtrl was already collected.
    return key == 0 ? scNone : static_cast<TShortCut>(key | modifiers);
}

// Removes the marks that underline a hot key: "E&xit" becomes "Exit", and the doubled mark in
// "R&&D" stands for one real ampersand, giving "R&D". A single mark at the end of the text is
// dropped.
std::string StripHotkey(const std::string& text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                result += '&';
                ++i;
            }
            continue;
        }
        result += text[i];
    }
    return result;
}

// Returns the character behind the first single mark, or an empty string when there is none. In
// "R&&D &Log" the pair is stepped over and the answer is "L". The loop stops one short of the end
// because a mark there has nothing to point at.
std::string GetHotkey(const std::string& text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '&') {
            if (text[i + 1] == '&') {
                ++i;
                continue;
            }
            // The whole UTF-8 character after the mark.
            size_t len = 1;
            // The first byte tells the length: 0xC3 lies from 0xC0 up to below 0xE0, so two bytes
            // are taken. If the text ends earlier, substr returns what is left.
            const auto lead = static_cast<unsigned char>(text[i + 1]);
            if (lead >= 0xF0)
                len = 4;
            else if (lead >= 0xE0)
                len = 3;
            else if (lead >= 0xC0)
                len = 2;
            return text.substr(i + 1, len);
        }
    return {};
}

// ---- TBasicAction ----------------------------------------------------------------------------------------------

TBasicAction::TBasicAction(TComponent* owner) : TComponent(owner) {}

TBasicAction::~TBasicAction()
{
    // SetAction(nullptr) calls back into UnRegisterChanges, which erases the link from clients_,
    // so each pass shortens the vector and iterating over it would not be valid. Taking the last
    // link also lets that backward search succeed at its first step.
    while (!clients_.empty())
        clients_.back()->SetAction(nullptr);
}

// The result tells whether a handler was there to call, not what it did.
bool TBasicAction::Execute()
{
    if (!onExecute_)
        return false;
    onExecute_(this);
    return true;
}

bool TBasicAction::Update()
{
    if (!onUpdate_)
        return false;
    onUpdate_(this);
    return true;
}

void TBasicAction::SetOnExecute(const TNotifyEvent& value)
{
    if (value == onExecute_)
        return;
    onExecute_ = value;
    for (TBasicActionLink* link : clients_)
        link->SetOnExecute(value);
    Change();
}

void TBasicAction::Change()
{
    for (TBasicActionLink* link : clients_)
        link->Change();
}

void TBasicAction::RegisterChanges(TBasicActionLink* link)
{
    clients_.push_back(link);
}

void TBasicAction::UnRegisterChanges(TBasicActionLink* link)
{
    // Clients mostly go last linked first (an owner frees its controls last made first): searched from the end.
    auto it = std::find(clients_.rbegin(), clients_.rend(), link);
    // Reports how many entries were compared. With five clients, finding the last one counts 0 + 1
    // = 1, and finding none counts all 5.
    CountComponentLinkSearch(static_cast<size_t>(it - clients_.rbegin()) + (it != clients_.rend() ? 1 : 0));
    // The base of a reverse iterator lies one past its element, so it is moved on by one first to
    // make erase hit the link itself.
    if (it != clients_.rend())
        clients_.erase(std::next(it).base());
}

// ---- TBasicActionLink ------------------------------------------------------------------------------------------

TBasicActionLink::~TBasicActionLink()
{
    if (action_ != nullptr)
        action_->UnRegisterChanges(this);
}

void TBasicActionLink::SetAction(TBasicAction* value)
{
    if (value == action_)
        return;
    // The old action must drop this link before action_ is overwritten, or it would keep passing
    // changes to a link that has moved on.
    if (action_ != nullptr)
        action_->UnRegisterChanges(this);
    action_ = value;
    if (action_ != nullptr)
        action_->RegisterChanges(this);
}

bool TBasicActionLink::Execute(TComponent*)
{
    return action_ != nullptr && action_->Execute();
}

bool TBasicActionLink::Update()
{
    return action_ != nullptr && action_->Update();
}

void TBasicActionLink::Change()
{
    OnChange(action_);
}

// ---- TContainedAction ------------------------------------------------------------------------------------------

TContainedAction::~TContainedAction()
{
    // Leaves the list before the object goes, so the list keeps no pointer to a dead action.
    SetActionList(nullptr);
}

void TContainedAction::Publish(TPublisher& p)
{
    p.Property("Category", &TContainedAction::Category, &TContainedAction::SetCategory);
}

void TContainedAction::SetActionList(TCustomActionList* value)
{
    if (value == actionList_)
        return;
    // actionList_ is not assigned here: RemoveAction clears it and AddAction sets it, together
    // with the list's own vector, so the two sides stay in step.
    if (actionList_ != nullptr)
        actionList_->RemoveAction(this);
    if (value != nullptr)
        value->AddAction(this);
}

int TContainedAction::Index() const
{
    return actionList_ != nullptr ? actionList_->IndexOfAction(this) : -1;
}

void TContainedAction::SetIndex(int value)
{
    if (actionList_ == nullptr)
        return;
    auto& actions = actionList_->actions_;
    const int current = Index();
    // The action is itself in the list, so the size is at least 1 and the upper bound never falls
    // below 0.
    value = std::clamp(value, 0, static_cast<int>(actions.size()) - 1);
    if (value == current)
        return;
    // The index counts positions after the removal. Moving A to 2 in A, B, C, D first leaves B, C,
    // D and then gives B, C, A, D, with A at 2 as asked.
    actions.erase(actions.begin() + current);
    actions.insert(actions.begin() + value, this);
}

// The list's OnExecute has the first say; the action's own handler runs only if the list did not
// report it as handled.
bool TContainedAction::Execute()
{
    if (actionList_ != nullptr && actionList_->ExecuteAction(this))
        return true;
    return inherited::Execute();
}

bool TContainedAction::Update()
{
    if (actionList_ != nullptr && actionList_->UpdateAction(this))
        return true;
    return inherited::Update();
}

TComponent* TContainedAction::GetParentComponent() const
{
    return actionList_;
}

// A parent that is not an action list is ignored, and the action stays in the list it had.
void TContainedAction::SetParentComponent(TComponent* value)
{
    if (auto* list = dynamic_cast<TCustomActionList*>(value))
        SetActionList(list);
}

// ---- TCustomActionList -----------------------------------------------------------------------------------------

namespace {

// Every action list of the program, for the idle updates.
std::vector<TCustomActionList*>& AllActionLists()
{
    static std::vector<TCustomActionList*> lists;
    return lists;
}

} // namespace

TCustomActionList::TCustomActionList(TComponent* owner) : TComponent(owner)
{
    AllActionLists().push_back(this);
}

TCustomActionList::~TCustomActionList()
{
    // Leaves the table first, so UpdateAllActionLists, which looks each list up again before using
    // it, no longer finds this one.
    auto& lists = AllActionLists();
    lists.erase(std::remove(lists.begin(), lists.end(), this), lists.end());
    // The actions stay with their owner, outside any list.
    while (!actions_.empty())
        actions_.back()->SetActionList(nullptr);
}

void TCustomActionList::Publish(TPublisher& p)
{
    p.Property("Images", &TCustomActionList::Images, &TCustomActionList::SetImages);
    p.Property("State", &TCustomActionList::State, &TCustomActionList::SetState).Default(asNormal);
    p.Property("OnChange", &TCustomActionList::OnChange);
    p.Property("OnExecute", &TCustomActionList::OnExecute);
    p.Property("OnStateChange", &TCustomActionList::OnStateChange);
    p.Property("OnUpdate", &TCustomActionList::OnUpdate);
}

TContainedAction* TCustomActionList::Actions(int index) const
{
    if (index < 0 || index >= ActionCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return actions_[static_cast<size_t>(index)];
}

void TCustomActionList::SetActions(int index, TContainedAction* value)
{
    // Actions raises EListError for a bad index before anything has changed.
    TContainedAction* old = Actions(index);
    if (value == old || value == nullptr)
        return;
    // A new action joins at the end, moves to the index, and then the old one leaves. With A, B
    // and X for index 0, the list goes A, B, X, then X, A, B, then X, B. Removing the old action
    // last keeps the index valid throughout.
    value->SetActionList(this);
    value->SetIndex(index);
    old->SetActionList(nullptr);
}

int TCustomActionList::IndexOfAction(const TContainedAction* action) const
{
    auto it = std::find(actions_.begin(), actions_.end(), action);
    return it != actions_.end() ? static_cast<int>(it - actions_.begin()) : -1;
}

void TCustomActionList::SetImages(TCustomImageList* value)
{
    if (value == images_)
        return;
    // The notification is moved from the old image list to the new one, so that Notification hears
    // when the current one is freed and can clear images_.
    if (images_ != nullptr)
        images_->RemoveFreeNotification(this);
    images_ = value;
    if (images_ != nullptr)
        images_->FreeNotification(this);
    OnChange(this);
}

void TCustomActionList::SetState(TActionListState value)
{
    if (value == state_)
        return;
    state_ = value;
    // state_ is already set, so SetEnabled forces True from here on. The earlier Enabled values
    // are not kept, and leaving this state does not bring them back.
    if (state_ == asSuspendedEnabled)
        for (TContainedAction* action : actions_)
            if (auto* custom = dynamic_cast<TCustomAction*>(action))
                custom->SetEnabled(true);
    OnStateChange(this);
}

bool TCustomActionList::ExecuteAction(TBasicAction* action)
{
    // The handler reports through this variable. Outside asNormal the answer stays False, and
    // TContainedAction::Execute goes on to the action's own handler.
    bool handled = false;
    if (state_ == asNormal && OnExecute)
        OnExecute(action, handled);
    return handled;
}

bool TCustomActionList::UpdateAction(TBasicAction* action)
{
    bool handled = false;
    if (state_ == asNormal && OnUpdate)
        OnUpdate(action, handled);
    return handled;
}

bool TCustomActionList::IsShortCut(TShortCut shortCut)
{
    // scNone is turned away first because it would match any action that has no short cut.
    if (shortCut == scNone || state_ != asNormal)
        return false;
    for (TContainedAction* action : actions_) {
        auto* custom = dynamic_cast<TCustomAction*>(action);
        if (custom == nullptr)
            continue;
        if (custom->ShortCut() != shortCut && custom->SecondaryShortCuts()->IndexOfShortCut(shortCut) < 0)
            continue;
        // Updated before the test, so that Enabled reflects the present state and not that of the
        // last idle round. The first action that matches decides: later ones with the same short
        // cut are not tried, and True is returned whatever Execute answers.
        custom->Update();
        // A disabled action swallows nothing: the key goes on to whoever else wants it.
        if (!custom->Enabled())
            return false;
        custom->Execute();
        return true;
    }
    return false;
}

void TCustomActionList::UpdateActions()
{
    if (state_ != asNormal)
        return;
    // Iterates over a copy, since an update handler may add, remove or reorder actions and so
    // invalidate iterators into actions_.
    const std::vector<TContainedAction*> actions = actions_;
    for (TContainedAction* action : actions)
        action->Update();
}

void TCustomActionList::UpdateAllActionLists()
{
    // A copy: an update may make or free lists.
    const std::vector<TCustomActionList*> lists = AllActionLists();
    for (TCustomActionList* list : lists)
        if (std::find(AllActionLists().begin(), AllActionLists().end(), list) != AllActionLists().end())
            list->UpdateActions();
}

void TCustomActionList::GetChildren(const TGetChildProc& proc, TComponent* root)
{
    // Only actions owned by root are handed over; actions of another owner can sit in this list
    // but are not reported as its children.
    for (TContainedAction* action : actions_)
        if (action->Owner() == root)
            proc(action);
}

void TCustomActionList::SetChildOrder(TComponent* child, int order)
{
    if (auto* action = dynamic_cast<TContainedAction*>(child); action != nullptr && action->ActionList() == this)
        action->SetIndex(order);
}

// Frees of other components end up here too. RemoveAction searches the list first, so an action
// that belongs elsewhere changes nothing.
void TCustomActionList::Notification(TComponent* component, TOperation operation)
{
    inherited::Notification(component, operation);
    if (operation != opRemove)
        return;
    if (component == images_)
        SetImages(nullptr);
    else if (auto* action = dynamic_cast<TContainedAction*>(component); action != nullptr)
        RemoveAction(action);
}

// Appends without checking for an earlier list: SetActionList, its caller, has already taken the
// action out of that one.
void TCustomActionList::AddAction(TContainedAction* action)
{
    actions_.push_back(action);
    action->actionList_ = this;
    action->FreeNotification(this);
    OnChange(this);
}

void TCustomActionList::RemoveAction(TContainedAction* action)
{
    auto it = std::find(actions_.begin(), actions_.end(), action);
    if (it == actions_.end())
        return;
    actions_.erase(it);
    action->actionList_ = nullptr;
    action->RemoveFreeNotification(this);
    OnChange(this);
}

// ---- TShortCutList ---------------------------------------------------------------------------------------------

TShortCut TShortCutList::ShortCuts(int index) const
{
    // The text is parsed anew at each call; a line that is no short cut gives scNone.
    return TextToShortCut(Get(index));
}

int TShortCutList::IndexOfShortCut(TShortCut shortCut) const
{
    for (int i = 0; i < Count(); ++i)
        if (ShortCuts(i) == shortCut)
            return i;
    return -1;
}

// ---- TCustomAction ---------------------------------------------------------------------------------------------

namespace {

// Passes one new value to every client link that shows actions.
template <class F> void ToLinks(const std::vector<TBasicActionLink*>& clients, F&& apply)
{
    // A copy, because a link's setter may lead to links being registered or unregistered while the
    // loop runs.
    const std::vector<TBasicActionLink*> links = clients;
    for (TBasicActionLink* link : links)
        if (auto* actionLink = dynamic_cast<TActionLink*>(link))
            apply(*actionLink);
}

} // namespace

TCustomAction::TCustomAction(TComponent* owner) : TContainedAction(owner) {}

TCustomAction::~TCustomAction() = default;

bool TCustomAction::Execute()
{
    if (!enabled_)
        return false;
    // The check is toggled before the handlers run, so they see the new state. A disabled action
    // has already returned and keeps its check.
    if (autoCheck_)
        SetChecked(!checked_);
    return inherited::Execute();
}

bool TCustomAction::Update()
{
    if (inherited::Update())
        return true;
    // Reached only when no update handler took the action. An action without an OnExecute of its
    // own, and without one on its list, has nothing to run and is disabled; this method never
    // enables it again.
    if (disableIfNoHandler_ && !OnExecute() && (ActionList() == nullptr || !ActionList()->OnExecute))
        SetEnabled(false);
    return false;
}

void TCustomAction::SetCaption(const std::string& value)
{
    // The setters below follow the same pattern. An equal value returns at once, which also ends
    // any echo coming back from a link; the field is stored before the links are told, so a link
    // that reads the action sees the new value; Change comes last.
    if (value == caption_)
        return;
    caption_ = value;
    ToLinks(Clients(), [&](TActionLink& link) { link.SetCaption(value); });
    Change();
}

void TCustomAction::SetChecked(bool value)
{
    if (value == checked_)
        return;
    checked_ = value;
    ToLinks(Clients(), [&](TActionLink& link) { link.SetChecked(value); });
    // Checking one action of a group unchecks the others of its list.
    if (value && groupIndex_ > 0 && ActionList() != nullptr)
        for (int i = 0; i < ActionList()->ActionCount(); ++i) {
            auto* other = dynamic_cast<TCustomAction*>(ActionList()->Actions(i));
            if (other != nullptr && other != this && other->groupIndex_ == groupIndex_)
                other->SetChecked(false);
        }
    Change();
}

void TCustomAction::SetEnabled(bool value)
{
    // While the list is in asSuspendedEnabled, a request to disable is turned into one to enable,
    // including the one made by Update.
    if (ActionList() != nullptr && ActionList()->State() == asSuspendedEnabled)
        value = true;
    if (value == enabled_)
        return;
    enabled_ = value;
    ToLinks(Clients(), [&](TActionLink& link) { link.SetEnabled(value); });
    Change();
}

void TCustomAction::SetHint(const std::string& value)
{
    if (value == hint_)
        return;
    hint_ = value;
    ToLinks(Clients(), [&](TActionLink& link) { link.SetHint(value); });
    Change();
}

void TCustomAction::SetImageIndex(TImageIndex value)
{
    if (value == imageIndex_)
        return;
    imageIndex_ = value;
    ToLinks(Clients(), [&](TActionLink& link) { link.SetImageIndex(value); });
    Change();
}

void TCustomAction::SetShortCut(TShortCut value)
{
    if (value == shortCut_)
        return;
    shortCut_ = value;
    ToLinks(Clients(), [&](TActionLink& link) { link.SetShortCut(value); });
    Change();
}

void TCustomAction::SetVisible(bool value)
{
    if (value == visible_)
        return;
    visible_ = value;
    ToLinks(Clients(), [&](TActionLink& link) { link.SetVisible(value); });
    Change();
}

void TCustomAction::SetGroupIndex(int32_t value)
{
    if (value == groupIndex_)
        return;
    groupIndex_ = value;
    // Links have no group value to receive, so they only get the general change call.
    Change();
}

void TCustomAction::SetHelpContext(THelpContext value)
{
    if (value == helpContext_)
        return;
    helpContext_ = value;
    ToLinks(Clients(), [&](TActionLink& link) { link.SetHelpContext(value); });
    Change();
}

void TCustomAction::SetSecondaryShortCuts(TShortCutList* value)
{
    // Copies the entries into the action's own list; the caller keeps its object. Nil and the list
    // itself are ignored.
    if (value != nullptr && value != &secondaryShortCuts_)
        secondaryShortCuts_.Assign(value);
}

// Registers the properties with their setters, so that a value set through the publisher reaches
// the links just like one set in code. OnHint is the one entry without a setter.
void TAction::Publish(TPublisher& p)
{
    p.Property("AutoCheck", &TAction::AutoCheck, &TAction::SetAutoCheck).Default(0);
    p.Property("Caption", &TAction::Caption, &TAction::SetCaption);
    p.Property("Checked", &TAction::Checked, &TAction::SetChecked).Default(0);
    p.Property("DisableIfNoHandler", &TAction::DisableIfNoHandler, &TAction::SetDisableIfNoHandler).Default(1);
    p.Property("Enabled", &TAction::Enabled, &TAction::SetEnabled).Default(1);
    p.Property("GroupIndex", &TAction::GroupIndex, &TAction::SetGroupIndex).Default(0);
    p.Property("HelpContext", &TAction::HelpContext, &TAction::SetHelpContext).Default(0);
    p.Property("Hint", &TAction::Hint, &TAction::SetHint);
    p.Property("ImageIndex", &TAction::ImageIndex, &TAction::SetImageIndex).Default(-1);
    p.Property("ShortCut", &TAction::ShortCut, &TAction::SetShortCut).Default(0);
    p.Property("Visible", &TAction::Visible, &TAction::SetVisible).Default(1);
    p.Property("OnExecute", &TAction::OnExecute, &TAction::SetOnExecute);
    p.Property("OnHint", &TAction::OnHint);
    p.Property("OnUpdate", &TAction::OnUpdate, &TAction::SetOnUpdate);
}

// ---- TActionLink -----------------------------------------------------------------------------------------------

void TActionLink::ApplyAll()
{
    // Brings a link up to date in one go with the values that the setters otherwise pass on one by
    // one. The cast gives null for no action as well as for one that is not a TCustomAction, and
    // the link is then left as it is.
    auto* action = dynamic_cast<TCustomAction*>(Action());
    if (action == nullptr)
        return;
    SetCaption(action->Caption());
    SetChecked(action->Checked());
    SetEnabled(action->Enabled());
    SetHint(action->Hint());
    SetImageIndex(action->ImageIndex());
    SetShortCut(action->ShortCut());
    SetVisible(action->Visible());
    SetHelpContext(action->HelpContext());
}

// ---- Unit sections ---------------------------------------------------------------------------------------------

void ActnListInitialization()
{
    RegisterClass(TActionList::StaticClass());
    RegisterClass(TAction::StaticClass());
    SetActionIdleHandler([] { TCustomActionList::UpdateAllActionLists(); });
}

void ActnListFinalization()
{
    // Undoes the initialization in reverse: the idle handler goes first, so no update round starts
    // once the classes are being unregistered.
    SetActionIdleHandler(nullptr);
    UnRegisterClass(TAction::StaticClass());
    UnRegisterClass(TActionList::StaticClass());
}

} // namespace vx
