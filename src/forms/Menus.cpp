#include "forms/Menus.h"

#include "forms/Forms.h"
#include "forms/FormsUnitSections.h"

#include "rtl/SysUtils.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <unordered_map>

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
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
        return std::string(1, static_cast<char>(key));
    if (key >= 0x70 && key <= 0x87) // F1 .. F24
        return "F" + std::to_string(key - 0x70 + 1);
    for (const auto& k : KeyNames)
        if (k.Key == key)
            return k.Name;
    return {};
}

// The key a name names, ignoring case; 0 when none.
uint16_t KeyOfName(const std::string& name)
{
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
            if (name[i] < '0' || name[i] > '9' || n > 24)
                return 0;
            n = n * 10 + (name[i] - '0');
        }
        if (n >= 1 && n <= 24)
            return static_cast<uint16_t>(0x70 + n - 1);
    }
    return 0;
}

} // namespace

TShortCut ShortCut(uint16_t key, bool shift, bool ctrl, bool alt)
{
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
    return key == 0 ? scNone : static_cast<TShortCut>(key | modifiers);
}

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

// ---- Command numbers -------------------------------------------------------------------------------------------

namespace {

struct TCommands {
    std::unordered_map<uint16_t, TMenuItem*> Items;
    uint16_t Next = 1;
};

TCommands& Commands()
{
    static TCommands commands;
    return commands;
}

TMenuItem* ItemOfCommand(uint16_t command)
{
    auto& items = Commands().Items;
    auto it = items.find(command);
    return it != items.end() ? it->second : nullptr;
}

uint16_t NewCommand(TMenuItem* item)
{
    auto& commands = Commands();
    // 65535 items at once is the limit of the 16-bit numbers; beyond it items get 0 and no dispatch.
    if (commands.Items.size() >= 0xFFFF)
        return 0;
    while (commands.Next == 0 || commands.Items.count(commands.Next) != 0)
        ++commands.Next;
    const uint16_t command = commands.Next++;
    commands.Items[command] = item;
    return command;
}

} // namespace

// ---- TMenuActionLink -------------------------------------------------------------------------------------------

TMenuActionLink::TMenuActionLink(TMenuItem* client) : TActionLink(client), item_(client) {}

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
    while (!items_.empty())
        delete items_.back();
    if (parent_ != nullptr)
        parent_->Remove(this);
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

void TMenuItem::Add(const std::vector<TMenuItem*>& items)
{
    for (TMenuItem* item : items)
        Add(item);
}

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

void TMenuItem::SetMenuIndex(int value)
{
    if (parent_ == nullptr)
        return;
    TMenuItem* parent = parent_;
    const int current = MenuIndex();
    value = std::clamp(value, 0, parent->Count() - 1);
    if (value == current)
        return;
    parent->Delete(current);
    parent->Insert(value, this);
}

TMenuItem* TMenuItem::Find(const std::string& caption) const
{
    const std::string wanted = StripHotkey(caption);
    for (TMenuItem* item : items_)
        if (SameText(StripHotkey(item->caption_), wanted))
            return item;
    return nullptr;
}

TMenu* TMenuItem::GetParentMenu() const
{
    const TMenuItem* root = this;
    while (root->parent_ != nullptr)
        root = root->parent_;
    return root->menu_;
}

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

void TMenuItem::InitiateAction()
{
    if (actionLink_)
        actionLink_->Update();
}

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

void TMenuItem::SetChecked(bool value)
{
    if (value == checked_)
        return;
    checked_ = value;
    if (checked_ && radioItem_)
        UncheckGroupSiblings();
    Changed(false);
}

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
    if (actionLink_->Action() == value)
        return;
    if (actionLink_->Action() != nullptr)
        actionLink_->Action()->RemoveFreeNotification(this);
    actionLink_->SetAction(value);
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

TComponent* TMenuItem::GetParentComponent() const
{
    if (parent_ != nullptr && parent_->menu_ != nullptr)
        return parent_->menu_;
    return parent_;
}

void TMenuItem::SetParentComponent(TComponent* value)
{
    if (parent_ != nullptr)
        parent_->Remove(this);
    if (auto* menu = dynamic_cast<TMenu*>(value))
        menu->Items()->Add(this);
    else if (auto* item = dynamic_cast<TMenuItem*>(value))
        item->Add(this);
}

void TMenuItem::GetChildren(const TGetChildProc& proc, TComponent*)
{
    for (TMenuItem* item : items_)
        proc(item);
}

void TMenuItem::SetChildOrder(TComponent* child, int order)
{
    if (auto* item = dynamic_cast<TMenuItem*>(child); item != nullptr && item->parent_ == this)
        item->SetMenuIndex(order);
}

// ---- TMenu -----------------------------------------------------------------------------------------------------

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(this))
{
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

bool TMenu::IsShortCut(TShortCut shortCut)
{
    TMenuItem* item = FindItem(shortCut, fkShortCut);
    if (item == nullptr)
        return false;
    // Updated from the top, so an action can enable or disable the path first.
    std::vector<TMenuItem*> path;
    for (TMenuItem* p = item; p != nullptr && p != items_; p = p->Parent())
        path.push_back(p);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        (*it)->InitiateAction();
        if (!(*it)->Enabled() || !(*it)->Visible())
            return false;
    }
    if (item->Count() != 0)
        return false;
    item->Click();
    return true;
}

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

namespace {

// The image of an item from the menu's image list; none without one.
QIcon IconOf(TCustomImageList* images, TImageIndex index)
{
    if (images == nullptr || index < 0 || index >= images->Count())
        return {};
    TBitmap bitmap;
    images->GetBitmap(index, &bitmap);
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TBGRA p = bitmap.GetPixelBGRA(x, y);
            image.setPixel(x, y, qRgba(p.R, p.G, p.B, p.A));
        }
    return QIcon(QPixmap::fromImage(image));
}

// The entry text of an item: its caption (Qt marks the hot key with "&" as well) and, in a drop-down, its short
// cut, which is only shown: the form dispatches it.
QString EntryTextOf(const TMenuItem* item, bool withShortCut)
{
    QString text = QString::fromStdString(item->Caption());
    if (withShortCut) {
        const std::string keys = ShortCutToText(item->ShortCut());
        if (!keys.empty())
            text += "\t" + QString::fromStdString(keys);
    }
    return text;
}

// Fills menu with the visible items under item; chosen receives the item whose entry was triggered.
void FillQMenu(QMenu& menu, TMenuItem* item, TCustomImageList* images, TMenuItem** chosen)
{
    for (int i = 0; i < item->Count(); ++i) {
        TMenuItem* sub = item->Items(i);
        sub->InitiateAction();
        if (!sub->Visible())
            continue;
        if (sub->IsLine()) {
            menu.addSeparator();
            continue;
        }
        const QString text = EntryTextOf(sub, true);
        if (sub->Count() > 0) {
            QMenu* subMenu = menu.addMenu(text);
            subMenu->setEnabled(sub->Enabled());
            FillQMenu(*subMenu, sub, images, chosen);
            continue;
        }
        QAction* action = menu.addAction(text);
        action->setEnabled(sub->Enabled());
        action->setCheckable(sub->Checked() || sub->AutoCheck() || sub->RadioItem());
        action->setChecked(sub->Checked());
        action->setIcon(IconOf(images, sub->ImageIndex()));
        QObject::connect(action, &QAction::triggered, [chosen, sub] { *chosen = sub; });
    }
}

} // namespace

void TPopupMenu::Publish(TPublisher& p)
{
    p.Property("Alignment", &TPopupMenu::Alignment, &TPopupMenu::SetAlignment).Default(paLeft);
    p.Property("AutoPopup", &TPopupMenu::AutoPopup, &TPopupMenu::SetAutoPopup).Default(1);
    p.Property("OnClose", &TPopupMenu::OnClose);
    p.Property("OnPopup", &TPopupMenu::OnPopup);
}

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
    popupPoint_ = TPoint{x, y};
    DoPopup(this);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    TMenuItem* chosen = nullptr;
    {
        QMenu menu;
        FillQMenu(menu, Items(), Images(), &chosen);
        QPoint at(x, y);
        if (alignment_ != paLeft) {
            const int width = menu.sizeHint().width();
            at.rx() -= alignment_ == paRight ? width : width / 2;
        }
        menu.exec(at);
    }
    OnClose(this);
    // The chosen item runs once its menu is gone, as a command after the menu's loop.
    if (chosen != nullptr)
        chosen->Click();
}

// ---- TMainMenu -------------------------------------------------------------------------------------------------

struct TMainMenu::TBarLink {
    QPointer<QMenuBar> Bar;
    std::function<void()> Relayout;
    std::function<void()> Dropped;
    // The entry of each item on the bar or in its drop-downs.
    std::unordered_map<const TMenuItem*, QAction*> Actions;
    // What the filling made directly under the bar, deleted before it fills again.
    std::vector<QPointer<QObject>> Made;
    bool FillPending = false;
};

namespace {

// Sets an entry from its item; top is an entry of the bar itself.
void ApplyItem(QAction* action, const TMenuItem* item, TCustomImageList* images, bool top)
{
    action->setVisible(item->Visible());
    if (item->IsLine())
        return;
    action->setText(EntryTextOf(item, !top && item->Count() == 0));
    action->setEnabled(item->Enabled());
    action->setCheckable(item->Count() == 0 && (item->Checked() || item->AutoCheck() || item->RadioItem()));
    action->setChecked(item->Checked());
    QFont font = action->font();
    font.setBold(item->Default());
    action->setFont(font);
    if (!top)
        action->setIcon(IconOf(images, item->ImageIndex()));
}

} // namespace

TMainMenu::~TMainMenu()
{
    MainLoop().RemovePosted(this);
    const auto bars = std::move(bars_);
    for (const auto& link : bars)
        if (link->Bar != nullptr && link->Dropped)
            link->Dropped();
}

void TMainMenu::AttachBar(QMenuBar* bar, std::function<void()> relayout, std::function<void()> dropped)
{
    auto link = std::make_shared<TBarLink>();
    link->Bar = bar;
    link->Relayout = std::move(relayout);
    link->Dropped = std::move(dropped);
    bars_.push_back(link);
    FillBar(*link);
}

void TMainMenu::DetachBar(QMenuBar* bar)
{
    bars_.erase(std::remove_if(bars_.begin(), bars_.end(),
                               [bar](const auto& link) { return link->Bar == nullptr || link->Bar == bar; }),
                bars_.end());
}

void TMainMenu::FillBar(TBarLink& link)
{
    link.FillPending = false;
    QMenuBar* bar = link.Bar;
    if (bar == nullptr)
        return;
    bar->clear();
    for (const auto& made : link.Made)
        delete made.data();
    link.Made.clear();
    link.Actions.clear();
    TCustomImageList* images = Images();
    // Each level's entries, a drop-down for an item with sub-items; pending holds the levels still to fill.
    struct TLevel {
        QWidget* Container;
        TMenuItem* Item;
    };
    std::vector<TLevel> pending{{bar, Items()}};
    while (!pending.empty()) {
        const TLevel level = pending.back();
        pending.pop_back();
        const bool top = level.Container == bar;
        for (int i = 0; i < level.Item->Count(); ++i) {
            TMenuItem* sub = level.Item->Items(i);
            QAction* action;
            if (sub->Count() > 0) {
                auto* dropDown = new QMenu(level.Container);
                action = dropDown->menuAction();
                if (top)
                    link.Made.emplace_back(dropDown);
                // Actions update their items before the drop-down shows them.
                const uint16_t command = sub->Command();
                QObject::connect(dropDown, &QMenu::aboutToShow, [command] {
                    try {
                        if (TMenuItem* item = ItemOfCommand(command))
                            for (int k = 0; k < item->Count(); ++k)
                                item->Items(k)->InitiateAction();
                    } catch (...) {
                        MainLoop().HandleException(nullptr, std::current_exception());
                    }
                });
                pending.push_back({dropDown, sub});
            } else {
                action = new QAction(level.Container);
                if (top)
                    link.Made.emplace_back(action);
                if (sub->IsLine()) {
                    action->setSeparator(true);
                } else {
                    // The item runs once its menu closed, as a command after the menu's loop; an item freed
                    // meanwhile runs nothing.
                    const uint16_t command = sub->Command();
                    QObject::connect(action, &QAction::triggered, [this, command] {
                        MainLoop().Post(
                            [command] {
                                if (TMenuItem* item = ItemOfCommand(command))
                                    item->Click();
                            },
                            this);
                    });
                }
            }
            ApplyItem(action, sub, images, top);
            level.Container->addAction(action);
            link.Actions[sub] = action;
        }
    }
    if (link.Relayout)
        link.Relayout();
}

void TMainMenu::ItemChanged(TMenuItem* item, bool structure)
{
    for (const auto& link : bars_) {
        if (link->Bar == nullptr)
            continue;
        if (structure) {
            // A whole tree coming or going changes the bar once, after the current event.
            if (!link->FillPending) {
                link->FillPending = true;
                std::weak_ptr<TBarLink> weak = link;
                QTimer::singleShot(0, link->Bar.data(), [this, weak] {
                    if (auto alive = weak.lock(); alive && alive->FillPending)
                        FillBar(*alive);
                });
            }
            continue;
        }
        if (auto it = link->Actions.find(item); it != link->Actions.end())
            ApplyItem(it->second, item, Images(), item->Parent() == Items());
    }
}

// ---- Builders --------------------------------------------------------------------------------------------------

TMenuItem* NewItem(const std::string& caption, TShortCut shortCut, bool checked, bool enabled,
                   const TNotifyEvent& onClick, THelpContext helpContext, const std::string& name)
{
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
    item->Add(items);
    return item;
}

TMainMenu* NewMenu(TComponent* owner, const std::string& name, const std::vector<TMenuItem*>& items)
{
    auto* menu = new TMainMenu(owner);
    menu->SetName(name);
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
    for (TControl* c = control; c != nullptr; c = c->Parent())
        if (TPopupMenu* popup = c->PopupMenu(); popup != nullptr && popup->IsShortCut(shortCut))
            return true;
    TCustomForm* form = GetParentForm(control);
    if (form == nullptr)
        return false;
    if (TMainMenu* menu = form->Menu(); menu != nullptr && menu->IsShortCut(shortCut))
        return true;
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
        if (popup == nullptr || !popup->AutoPopup())
            return;
        popup->SetPopupComponent(control);
        popup->Popup(screenPos.X, screenPos.Y);
    });
    RegisterClass(TMenuItem::StaticClass());
    RegisterClass(TMainMenu::StaticClass());
    RegisterClass(TPopupMenu::StaticClass());
}

void MenusFinalization()
{
    SetPopupMenuHandler(nullptr);
    SetShortCutHandler(nullptr);
    UnRegisterClass(TPopupMenu::StaticClass());
    UnRegisterClass(TMainMenu::StaticClass());
    UnRegisterClass(TMenuItem::StaticClass());
}

} // namespace vx
