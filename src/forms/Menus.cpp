/*
 * Keeps menus as trees of items under an invisible root item, and carries a user's choice to the
 * item's handler or action. A change to an item climbs to the root, whose menu passes it on; a
 * main menu hands it to its attached views. A choice comes back as a command number, a short cut
 * or the item picked in a popup, and ends in Click. An item may follow an action through a link
 * that writes to the item's setters. Sub-items are destroyed with their parent item, so an item
 * taken out of its parent must be kept or deleted by the caller. The start-up routine installs the
 * short-cut and popup handlers, and the closing routine takes them out.
 */
#include "forms/Menus.h"

#include "forms/WidgetSet.h"

#include "forms/Forms.h"
#include "forms/FormsUnitSections.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <unordered_map>

namespace vx {

// ---- Command numbers -------------------------------------------------------------------------------------------

namespace {

// The living items by command number, and the number from which the next search starts.
struct TCommands {
    std::unordered_map<uint16_t, TMenuItem*> Items;
    uint16_t Next = 1;
};

// Made on first use, so an item built during another unit's static initialisation finds the table
// ready.
TCommands& Commands()
{
    static TCommands commands;
    return commands;
}

uint16_t NewCommand(TMenuItem* item)
{
    auto& commands = Commands();
    // 65535 items at once is the limit of the 16-bit numbers; beyond it items get 0 and no dispatch.
    if (commands.Items.size() >= 0xFFFF)
        return 0;
    // After 65535 is given out, Next wraps to 0, which means "no number", so the loop moves on to
    // 1 and past the numbers still in use. The size check above guarantees a free number; without
    // it a full table would keep this loop running for good.
    while (commands.Next == 0 || commands.Items.count(commands.Next) != 0)
        ++commands.Next;
    const uint16_t command = commands.Next++;
    commands.Items[command] = item;
    return command;
}

} // namespace

// Number 0 is never put in the table, so it gives nil like an unknown number.
TMenuItem* ItemOfCommand(uint16_t command)
{
    auto& items = Commands().Items;
    auto it = items.find(command);
    return it != items.end() ? it->second : nullptr;
}

// ---- TMenuActionLink -------------------------------------------------------------------------------------------

TMenuActionLink::TMenuActionLink(TMenuItem* client) : TActionLink(client), item_(client) {}

// The link writes through the item's own setters, not its fields: a caption equal to the present
// one stops there, and a new one is reported to the menu by Changed.
void TMenuActionLink::SetCaption(const std::string& value)
{
    item_->SetCaption(value);
}
void TMenuActionLink::SetChecked(bool value)
{
    item_->SetChecked(value);
}
void TMenuActionLink::SetEnabled(bool value)
{
    item_->SetEnabled(value);
}
void TMenuActionLink::SetHint(const std::string& value)
{
    item_->SetHint(value);
}
void TMenuActionLink::SetImageIndex(TImageIndex value)
{
    item_->SetImageIndex(value);
}
void TMenuActionLink::SetShortCut(TShortCut value)
{
    item_->SetShortCut(value);
}
void TMenuActionLink::SetVisible(bool value)
{
    item_->SetVisible(value);
}
void TMenuActionLink::SetHelpContext(THelpContext value)
{
    item_->SetHelpContext(value);
}
void TMenuActionLink::SetOnExecute(const TNotifyEvent& value)
{
    item_->SetOnClick(value);
}

// ---- TMenuItem -------------------------------------------------------------------------------------------------

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner)
{
    command_ = NewCommand(this);
}

TMenuItem::~TMenuItem()
{
    // Each sub-item's destructor takes it out of items_ through Remove, which is what ends this
    // loop. Taking the last one leaves nothing to shift in the vector.
    while (!items_.empty())
        delete items_.back();
    if (parent_ != nullptr)
        parent_->Remove(this);
    // The number goes back to the table, so ItemOfCommand can't return a destroyed item. An item
    // with 0 has no entry to erase.
    if (command_ != 0)
        Commands().Items.erase(command_);
}

void TMenuItem::Publish(TPublisher& p)
{
    p.Property("Action", &TMenuItem::Action, &TMenuItem::SetAction);
    p.Property("AutoCheck", &TMenuItem::AutoCheck, &TMenuItem::SetAutoCheck).Default(0);
    p.Property("Break", &TMenuItem::Break, &TMenuItem::SetBreak).Default(mbNone);
    p.Property("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption);
    p.Property("Checked", &TMenuItem::Checked, &TMenuItem::SetChecked).Default(0);
    p.Property("Default", &TMenuItem::Default, &TMenuItem::SetDefault).Default(0);
    p.Property("Enabled", &TMenuItem::Enabled, &TMenuItem::SetEnabled).Default(1);
    p.Property("GroupIndex", &TMenuItem::GroupIndex, &TMenuItem::SetGroupIndex).Default(0);
    p.Property("HelpContext", &TMenuItem::HelpContext, &TMenuItem::SetHelpContext).Default(0);
    p.Property("Hint", &TMenuItem::Hint, &TMenuItem::SetHint);
    p.Property("ImageIndex", &TMenuItem::ImageIndex, &TMenuItem::SetImageIndex).Default(-1);
    p.Property("RadioItem", &TMenuItem::RadioItem, &TMenuItem::SetRadioItem).Default(0);
    p.Property("ShortCut", &TMenuItem::ShortCut, &TMenuItem::SetShortCut).Default(0);
    p.Property("Visible", &TMenuItem::Visible, &TMenuItem::SetVisible).Default(1);
    p.Property("OnClick", &TMenuItem::OnClick, &TMenuItem::SetOnClick);
}

TMenuItem* TMenuItem::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EMenuError("Menu index out of range");
    return items_[static_cast<size_t>(index)];
}

// Walks from this item up to the root. Were an item put under itself or under one of its
// descendants, the parent chain would become a ring and GetParentMenu would never end. A nil item
// is refused here too, before Insert reads its parent.
void TMenuItem::CheckNotAncestor(const TMenuItem* item) const
{
    if (item == nullptr)
        throw EMenuError("Menu inserted twice");
    for (const TMenuItem* p = this; p != nullptr; p = p->parent_)
        if (p == item)
            throw EMenuError("Sub-menu is not in menu");
}

void TMenuItem::Add(TMenuItem* item)
{
    Insert(Count(), item);
}

// Appends in the order given. If one item is refused, the exception leaves those before it already
// added.
void TMenuItem::Add(const std::vector<TMenuItem*>& items)
{
    for (TMenuItem* item : items)
        Add(item);
}

// An index equal to Count appends. The checks come before the first change, so a refused item
// leaves both sides as they were. An item that has a parent must be removed from it before it goes
// elsewhere.
void TMenuItem::Insert(int index, TMenuItem* item)
{
    CheckNotAncestor(item);
    if (item->parent_ != nullptr)
        throw EMenuError("Menu inserted twice");
    if (index < 0 || index > Count())
        throw EMenuError("Menu index out of range");
    items_.insert(items_.begin() + index, item);
    item->parent_ = this;
    Changed(true);
}

// Detaches the item but doesn't destroy it; Clear is the one that destroys. Items throws on a bad
// index before anything is changed.
void TMenuItem::Delete(int index)
{
    TMenuItem* item = Items(index);
    items_.erase(items_.begin() + index);
    item->parent_ = nullptr;
    Changed(true);
}

void TMenuItem::Remove(TMenuItem* item)
{
    const int index = IndexOf(item);
    if (index < 0)
        throw EMenuError("Sub-menu is not in menu");
    Delete(index);
}

// Destroys the sub-items; as in the destructor, each one takes itself out of the list.
void TMenuItem::Clear()
{
    while (!items_.empty())
        delete items_.back();
}

int TMenuItem::IndexOf(const TMenuItem* item) const
{
    auto it = std::find(items_.begin(), items_.end(), item);
    return it != items_.end() ? static_cast<int>(it - items_.begin()) : -1;
}

// The value is the item's place after the move, held to 0..Count-1. For A, B, C, D, moving A to 2
// first leaves B, C, D and then gives B, C, A, D. An item without a parent has no place, and the
// call does nothing.
void TMenuItem::SetMenuIndex(int value)
{
    if (parent_ == nullptr)
        return;
    // Kept in a local because Delete clears parent_ before Insert needs it.
    TMenuItem* parent = parent_;
    const int current = MenuIndex();
    value = std::clamp(value, 0, parent->Count() - 1);
    if (value == current)
        return;
    parent->Delete(current);
    parent->Insert(value, this);
}

// Looks at direct sub-items, not deeper ones, and compares captions without their hotkey marks;
// the first match wins.
TMenuItem* TMenuItem::Find(const std::string& caption) const
{
    const std::string wanted = StripHotkey(caption);
    for (TMenuItem* item : items_)
        if (SameText(StripHotkey(item->caption_), wanted))
            return item;
    return nullptr;
}

// Just the root item of a menu has menu_ set, so the answer is found at the top of the chain. It
// is nil for items not yet in a menu.
TMenu* TMenuItem::GetParentMenu() const
{
    const TMenuItem* root = this;
    while (root->parent_ != nullptr)
        root = root->parent_;
    return root->menu_;
}

// AutoCheck flips the mark only when there is no action. A handler of the item's own takes the
// place of the action; when onClick_ is merely the action's OnExecute, the action is executed
// through the link instead, so the handler isn't called directly.
void TMenuItem::Click()
{
    if (!enabled_)
        return;
    if (autoCheck_ && Action() == nullptr)
        SetChecked(!checked_);
    TBasicAction* action = Action();
    if (onClick_ && (action == nullptr || onClick_ != action->OnExecute()))
        onClick_(this);
    else if (action != nullptr)
        actionLink_->Execute(this);
}

// Lets the action bring the item up to date; IsShortCut calls it before it reads Enabled and
// Visible.
void TMenuItem::InitiateAction()
{
    if (actionLink_)
        actionLink_->Update();
}

// With structure true the set or kind of items changed, with false just the state of this one.
// Items outside a menu change silently.
void TMenuItem::Changed(bool structure)
{
    if (TMenu* menu = GetParentMenu())
        menu->ItemChanged(this, structure);
}

void TMenuItem::SetCaption(const std::string& value)
{
    if (value == caption_)
        return;
    // A line and an entry are different things on a shown menu.
    const bool wasLine = IsLine();
    // IsLine has to be asked before this assignment as well as after it, or the switch between
    // line and entry would go unnoticed.
    caption_ = value;
    Changed(wasLine != IsLine());
}

void TMenuItem::SetDefault(bool value)
{
    if (value == default_)
        return;
    default_ = value;
    Changed(false);
}

void TMenuItem::SetImageIndex(TImageIndex value)
{
    if (value == imageIndex_)
        return;
    imageIndex_ = value;
    Changed(false);
}

void TMenuItem::SetShortCut(TShortCut value)
{
    if (value == shortCut_)
        return;
    shortCut_ = value;
    Changed(false);
}

void TMenuItem::SetRadioItem(bool value)
{
    if (value == radioItem_)
        return;
    radioItem_ = value;
    Changed(false);
}

void TMenuItem::SetAutoCheck(bool value)
{
    if (value == autoCheck_)
        return;
    autoCheck_ = value;
    Changed(false);
}

// The new state is stored before the siblings are touched. If the second of three radio items in a
// group is checked and the third gets checked, the second is cleared and reports first, the first
// returns at the equality test, and the third reports last.
void TMenuItem::SetChecked(bool value)
{
    if (value == checked_)
        return;
    checked_ = value;
    if (checked_ && radioItem_)
        UncheckGroupSiblings();
    Changed(false);
}

// Siblings that aren't radio items or have another group index keep their marks. Clearing goes
// through SetChecked(false), which doesn't come back here, so there is no recursion.
void TMenuItem::UncheckGroupSiblings()
{
    if (parent_ == nullptr)
        return;
    for (TMenuItem* sibling : parent_->items_)
        if (sibling != this && sibling->radioItem_ && sibling->groupIndex_ == groupIndex_)
            sibling->SetChecked(false);
}

void TMenuItem::SetEnabled(bool value)
{
    if (value == enabled_)
        return;
    enabled_ = value;
    Changed(false);
}

void TMenuItem::SetVisible(bool value)
{
    if (value == visible_)
        return;
    visible_ = value;
    Changed(false);
}

void TMenuItem::SetAction(TBasicAction* value)
{
    // Dropping the action removes the link alone: what was copied from the action, onClick_
    // included, stays on the item.
    if (value == nullptr) {
        if (actionLink_) {
            if (actionLink_->Action() != nullptr)
                actionLink_->Action()->RemoveFreeNotification(this);
            actionLink_.reset();
        }
        return;
    }
    if (!actionLink_)
        actionLink_ = std::make_unique<TMenuActionLink>(this);
    // Setting the same action again stops here, so values changed on the item since then aren't
    // overwritten.
    if (actionLink_->Action() == value)
        return;
    if (actionLink_->Action() != nullptr)
        actionLink_->Action()->RemoveFreeNotification(this);
    actionLink_->SetAction(value);
    // Asks the action to report its destruction; Notification then drops the link, which would
    // otherwise point to a dead action.
    value->FreeNotification(this);
    actionLink_->ApplyAll();
    // A click runs the action: the item's OnClick is the action's handler.
    onClick_ = value->OnExecute();
}

void TMenuItem::Notification(TComponent* component, TOperation operation)
{
    inherited::Notification(component, operation);
    if (operation == opRemove && actionLink_ && component == actionLink_->Action())
        SetAction(nullptr);
}

// The root item is never shown as a parent: an item directly below it names the menu, a deeper one
// names its parent item.
TComponent* TMenuItem::GetParentComponent() const
{
    if (parent_ != nullptr && parent_->menu_ != nullptr)
        return parent_->menu_;
    return parent_;
}

// The reverse of GetParentComponent: a menu stands for its root item. The item leaves its old
// parent first because Insert refuses one that still has a parent. With nil or another kind of
// component it stays detached.
void TMenuItem::SetParentComponent(TComponent* value)
{
    if (parent_ != nullptr)
        parent_->Remove(this);
    if (auto* menu = dynamic_cast<TMenu*>(value))
        menu->Items()->Add(this);
    else if (auto* item = dynamic_cast<TMenuItem*>(value))
        item->Add(this);
}

// Runs over the live list, so the procedure must not add or remove sub-items of this item.
void TMenuItem::GetChildren(const TGetChildProc& proc, TComponent*)
{
    for (TMenuItem* item : items_)
        proc(item);
}

// A component that isn't a direct sub-item is ignored; SetMenuIndex brings the order into range.
void TMenuItem::SetChildOrder(TComponent* child, int order)
{
    if (auto* item = dynamic_cast<TMenuItem*>(child); item != nullptr && item->parent_ == this)
        item->SetMenuIndex(order);
}

// ---- TMenu -----------------------------------------------------------------------------------------------------

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(this))
{
    // Set on the root alone; the items below reach the menu through GetParentMenu.
    items_->menu_ = this;
}

TMenu::~TMenu()
{
    // The root (owned by the menu) goes with the owner's components; its sub-items with it. Their changes from
    // then on are no menu's.
    items_->menu_ = nullptr;
}

void TMenu::Publish(TPublisher& p)
{
    p.Property("Images", &TMenu::Images, &TMenu::SetImages);
}

// The notification moves from the old list to the new one, and the root is reported as changed in
// structure, which stands for the whole menu.
void TMenu::SetImages(TCustomImageList* value)
{
    if (value == images_)
        return;
    if (images_ != nullptr)
        images_->RemoveFreeNotification(this);
    images_ = value;
    if (images_ != nullptr)
        images_->FreeNotification(this);
    ItemChanged(items_, true);
}

void TMenu::Notification(TComponent* component, TOperation operation)
{
    inherited::Notification(component, operation);
    if (operation == opRemove && component == images_) {
        images_ = nullptr;
        ItemChanged(items_, true);
    }
}

// Depth first in menu order with a stack instead of recursion; sub-items are pushed in reverse so
// that the first is popped first. With File (Open, Save) and Edit the visit runs File, Open, Save,
// Edit. The root itself isn't tested, and short cut 0 matches nothing, since items without one
// hold 0.
TMenuItem* TMenu::FindItem(uint32_t value, TFindItemKind kind) const
{
    std::vector<TMenuItem*> pending(items_->items_.rbegin(), items_->items_.rend());
    while (!pending.empty()) {
        TMenuItem* item = pending.back();
        pending.pop_back();
        const bool match = (kind == fkCommand && item->Command() == value) ||
                           (kind == fkShortCut && value != 0 && item->ShortCut() == value);
        if (match)
            return item;
        pending.insert(pending.end(), item->items_.rbegin(), item->items_.rend());
    }
    return nullptr;
}

// False means the key wasn't used here, and RunShortCut goes on to its next candidate. Just the
// first item with the short cut is tried.
bool TMenu::IsShortCut(TShortCut shortCut)
{
    TMenuItem* item = FindItem(shortCut, fkShortCut);
    if (item == nullptr)
        return false;
    // Updated from the top, so an action can enable or disable the path first.
    std::vector<TMenuItem*> path;
    // Collected from the item upwards, without the root, and then walked backwards: a disabled or
    // hidden parent blocks the items below it.
    for (TMenuItem* p = item; p != nullptr && p != items_; p = p->Parent())
        path.push_back(p);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        (*it)->InitiateAction();
        if (!(*it)->Enabled() || !(*it)->Visible())
            return false;
    }
    // An item with sub-items opens a menu and isn't a command, so its short cut runs nothing.
    if (item->Count() != 0)
        return false;
    item->Click();
    return true;
}

// True means the number belongs to this menu, even if the item is disabled and Click did nothing.
bool TMenu::DispatchCommand(uint16_t command)
{
    TMenuItem* item = FindItem(command, fkCommand);
    if (item == nullptr)
        return false;
    item->Click();
    return true;
}

void TMenu::GetChildren(const TGetChildProc& proc, TComponent* root)
{
    items_->GetChildren(proc, root);
}

void TMenu::SetChildOrder(TComponent* child, int order)
{
    items_->SetChildOrder(child, order);
}

// ---- TPopupMenu ------------------------------------------------------------------------------------------------

void TPopupMenu::Publish(TPublisher& p)
{
    p.Property("Alignment", &TPopupMenu::Alignment, &TPopupMenu::SetAlignment).Default(paLeft);
    p.Property("AutoPopup", &TPopupMenu::AutoPopup, &TPopupMenu::SetAutoPopup).Default(1);
    p.Property("OnClose", &TPopupMenu::OnClose);
    p.Property("OnPopup", &TPopupMenu::OnPopup);
}

// Notification clears the pointer when the component is destroyed, so the old component must be
// released and the new one asked to report.
void TPopupMenu::SetPopupComponent(TComponent* value)
{
    if (value == popupComponent_)
        return;
    if (popupComponent_ != nullptr)
        popupComponent_->RemoveFreeNotification(this);
    popupComponent_ = value;
    if (popupComponent_ != nullptr)
        popupComponent_->FreeNotification(this);
}

void TPopupMenu::Notification(TComponent* component, TOperation operation)
{
    inherited::Notification(component, operation);
    if (operation == opRemove && component == popupComponent_)
        popupComponent_ = nullptr;
}

void TPopupMenu::Popup(int32_t x, int32_t y)
{
    // Stored before DoPopup, so the point is already current while that runs.
    popupPoint_ = TPoint{x, y};
    DoPopup(this);
    TMenuItem* chosen = nullptr;
    // When the widget set reports failure, neither OnClose nor a click follows.
    if (!WidgetSet().PopupMenu(*this, popupPoint_, chosen))
        return;
    OnClose(this);
    // The chosen item runs once its menu is gone, as a command after the menu's loop.
    if (chosen != nullptr)
        chosen->Click();
}

// ---- TMainMenu -------------------------------------------------------------------------------------------------

TMainMenu::~TMainMenu()
{
    MainLoop().RemovePosted(this);
    // The list is moved out first: views_ is empty from here on, so a view that detaches itself in
    // MenuDestroyed doesn't disturb the loop.
    const auto views = std::move(views_);
    for (TView* view : views)
        view->MenuDestroyed();
}

// A view already in the list isn't added again, so it hears of each change once.
void TMainMenu::AttachView(TView* view)
{
    if (std::find(views_.begin(), views_.end(), view) == views_.end())
        views_.push_back(view);
}

void TMainMenu::DetachView(TView* view)
{
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

void TMainMenu::ItemChanged(TMenuItem* item, bool structure)
{
    // A copy: a view may detach itself.
    const auto views = views_;
    for (TView* view : views)
        view->MenuItemChanged(item, structure);
}

// ---- Builders --------------------------------------------------------------------------------------------------

TMenuItem* NewItem(const std::string& caption, TShortCut shortCut, bool checked, bool enabled,
                   const TNotifyEvent& onClick, THelpContext helpContext, const std::string& name)
{
    // Made without an owner: the caller holds it until it is added to a parent item, whose
    // destructor then deletes it.
    auto* item = new TMenuItem(nullptr);
    item->SetName(name);
    item->SetCaption(caption);
    item->SetShortCut(shortCut);
    item->SetChecked(checked);
    item->SetEnabled(enabled);
    item->SetOnClick(onClick);
    item->SetHelpContext(helpContext);
    return item;
}

TMenuItem* NewLine()
{
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(cLineCaption);
    return item;
}

TMenuItem* NewSubMenu(const std::string& caption, THelpContext helpContext, const std::string& name,
                      const std::vector<TMenuItem*>& items, bool enabled)
{
    auto* item = new TMenuItem(nullptr);
    item->SetName(name);
    item->SetCaption(caption);
    item->SetHelpContext(helpContext);
    item->SetEnabled(enabled);
    // The items must not have a parent yet, or Insert throws.
    item->Add(items);
    return item;
}

TMainMenu* NewMenu(TComponent* owner, const std::string& name, const std::vector<TMenuItem*>& items)
{
    auto* menu = new TMainMenu(owner);
    menu->SetName(name);
    // Items given here go under the menu's invisible root, which makes them its top level.
    menu->Items()->Add(items);
    return menu;
}

TPopupMenu* NewPopupMenu(TComponent* owner, const std::string& name, TPopupAlignment alignment, bool autoPopup,
                         const std::vector<TMenuItem*>& items)
{
    auto* menu = new TPopupMenu(owner);
    menu->SetName(name);
    menu->SetAlignment(alignment);
    menu->SetAutoPopup(autoPopup);
    menu->Items()->Add(items);
    return menu;
}

// ---- Unit sections ---------------------------------------------------------------------------------------------

namespace {

// The short cut of a key: the popup menus of the control and its parents first, then its form's menu, then the
// form's action lists.
bool RunShortCut(TWinControl* control, uint16_t key, TShiftState shift)
{
    const TShortCut shortCut = ShortCut(key, shift.Contains(ssShift), shift.Contains(ssCtrl), shift.Contains(ssAlt));
    if (shortCut == scNone)
        return false;
    // Starts at the control itself, so the innermost popup menu with a usable item wins over those
    // of its parents and over the form's menu.
    for (TControl* c = control; c != nullptr; c = c->Parent())
        if (TPopupMenu* popup = c->PopupMenu(); popup != nullptr && popup->IsShortCut(shortCut))
            return true;
    TCustomForm* form = GetParentForm(control);
    if (form == nullptr)
        return false;
    if (TMainMenu* menu = form->Menu(); menu != nullptr && menu->IsShortCut(shortCut))
        return true;
    // Looks through the components the form owns, in their order, and stops at the first action
    // list that takes the key.
    for (int i = 0; i < form->ComponentCount(); ++i)
        if (auto* list = dynamic_cast<TCustomActionList*>(form->Components(i));
            list != nullptr && list->IsShortCut(shortCut))
            return true;
    return false;
}

} // namespace

void MenusInitialization()
{
    SetShortCutHandler(RunShortCut);
    SetPopupMenuHandler([](TComponent* menu, TControl* control, TPoint screenPos) {
        auto* popup = dynamic_cast<TPopupMenu*>(menu);
        // With AutoPopup off a request from a control shows nothing; the program can still call
        // Popup itself.
        if (popup == nullptr || !popup->AutoPopup())
            return;
        // Set before Popup, so handlers that run while the menu opens can see which control it was
        // opened for.
        popup->SetPopupComponent(control);
        popup->Popup(screenPos.X, screenPos.Y);
    });
    RegisterClass(TMenuItem::StaticClass());
    RegisterClass(TMainMenu::StaticClass());
    RegisterClass(TPopupMenu::StaticClass());
}

// Undoes the start-up in reverse: the handlers are taken out before the classes they work with are
// unregistered.
void MenusFinalization()
{
    SetPopupMenuHandler(nullptr);
    SetShortCutHandler(nullptr);
    UnRegisterClass(TPopupMenu::StaticClass());
    UnRegisterClass(TMainMenu::StaticClass());
    UnRegisterClass(TMenuItem::StaticClass());
}

} // namespace vx
