// Menus: menu items in a tree, main menus and pop-up menus, and short cuts. A menu keeps its items itself; a
// pop-up menu is shown by the widget set from the items when it pops up, and a click runs the item's Click after
// the menu closed. Short cuts are dispatched by the form through IsShortCut, never by the toolkit, so each fires
// once.
#pragma once

#include "forms/ActnList.h"
#include "forms/Controls.h"
#include "forms/ImgList.h"

#include "rtl/ClassesPersistent.h"
#include "rtl/graphics/Graphics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

VX_DECLARE_EXCEPTION(EMenuError, Exception, "")

// The hot-key mark and the caption of a separator line.
inline const std::string cHotkeyPrefix = "&";
inline const std::string cLineCaption = "-";

enum TMenuBreak { mbNone, mbBreak, mbBarBreak };
VX_ENUM_TYPE(TMenuBreak, "mbNone", "mbBreak", "mbBarBreak")
enum TPopupAlignment { paLeft, paRight, paCenter };
VX_ENUM_TYPE(TPopupAlignment, "paLeft", "paRight", "paCenter")
enum TFindItemKind { fkCommand, fkHandle, fkShortCut };
VX_ENUM_TYPE(TFindItemKind, "fkCommand", "fkHandle", "fkShortCut")

class TMenu;
class TMenuItem;

// A menu item's link to its action.
class TMenuActionLink : public TActionLink {
    VX_CLASS(TMenuActionLink, TActionLink)
public:
    explicit TMenuActionLink(TMenuItem* client);

    void SetCaption(const std::string& value) override;
    void SetChecked(bool value) override;
    void SetEnabled(bool value) override;
    void SetHint(const std::string& value) override;
    void SetImageIndex(TImageIndex value) override;
    void SetShortCut(TShortCut value) override;
    void SetVisible(bool value) override;
    void SetHelpContext(THelpContext value) override;

protected:
    void SetOnExecute(const TNotifyEvent& value) override;

private:
    TMenuItem* item_;
};

class TMenuItem : public TComponent {
    VX_CLASS(TMenuItem, TComponent)
public:
    explicit TMenuItem(TComponent* owner);
    // Frees its sub-items first.
    ~TMenuItem() override;
    static void Publish(TPublisher& p);

    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const;
    TMenuItem* Parent() const { return parent_; }
    // Appends item (taken out of its former parent); an item cannot hold itself or an ancestor.
    void Add(TMenuItem* item);
    void Add(const std::vector<TMenuItem*>& items);
    void Insert(int index, TMenuItem* item);
    // Takes the item at index out (without freeing it).
    void Delete(int index);
    void Remove(TMenuItem* item);
    // Frees every sub-item.
    void Clear();
    int IndexOf(const TMenuItem* item) const;
    int MenuIndex() const { return parent_ != nullptr ? parent_->IndexOf(this) : -1; }
    void SetMenuIndex(int value);
    // The sub-item whose caption, without hot-key marks, is caption ignoring case; nil when none.
    TMenuItem* Find(const std::string& caption) const;
    // The menu whose tree holds the item; nil when none.
    TMenu* GetParentMenu() const;
    bool IsLine() const { return caption_ == cLineCaption; }
    // The item's number among all items of the program, for DispatchCommand.
    uint16_t Command() const { return command_; }

    // Runs the item: toggles an auto-check item, then OnClick, or the action when OnClick is the action's own
    // handler or not set. A disabled item does nothing.
    virtual void Click();
    // Updates the item's action.
    void InitiateAction();

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);
    bool Checked() const { return checked_; }
    void SetChecked(bool value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    bool Default() const { return default_; }
    void SetDefault(bool value);
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& value) { hint_ = value; }
    TImageIndex ImageIndex() const { return imageIndex_; }
    void SetImageIndex(TImageIndex value);
    TShortCut ShortCut() const { return shortCut_; }
    void SetShortCut(TShortCut value);
    uint8_t GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(uint8_t value) { groupIndex_ = value; }
    bool RadioItem() const { return radioItem_; }
    void SetRadioItem(bool value);
    bool AutoCheck() const { return autoCheck_; }
    void SetAutoCheck(bool value);
    TMenuBreak Break() const { return break_; }
    void SetBreak(TMenuBreak value) { break_ = value; }
    THelpContext HelpContext() const { return helpContext_; }
    void SetHelpContext(THelpContext value) { helpContext_ = value; }
    TBasicAction* Action() const { return actionLink_ ? actionLink_->Action() : nullptr; }
    // The item follows the action from now on (its values taken at once); nil unlinks it.
    void SetAction(TBasicAction* value);
    TNotifyEvent OnClick() const { return onClick_; }
    void SetOnClick(const TNotifyEvent& value) { onClick_ = value; }

    bool HasParent() const override { return true; }
    TComponent* GetParentComponent() const override;
    void SetParentComponent(TComponent* value) override;
    void GetChildren(const TGetChildProc& proc, TComponent* root) override;
    void SetChildOrder(TComponent* child, int order) override;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TMenu;
    void CheckNotAncestor(const TMenuItem* item) const;
    // Tells the item's menu that the item changed: its look, or (structure) the items under it.
    void Changed(bool structure);
    void UncheckGroupSiblings();

    TMenuItem* parent_ = nullptr;
    TMenu* menu_ = nullptr; // set on a menu's root item
    std::vector<TMenuItem*> items_;
    std::string caption_;
    bool checked_ = false;
    bool enabled_ = true;
    bool visible_ = true;
    bool default_ = false;
    std::string hint_;
    TImageIndex imageIndex_ = -1;
    TShortCut shortCut_ = 0;
    uint8_t groupIndex_ = 0;
    bool radioItem_ = false;
    bool autoCheck_ = false;
    TMenuBreak break_ = mbNone;
    THelpContext helpContext_ = 0;
    uint16_t command_ = 0;
    std::unique_ptr<TMenuActionLink> actionLink_;
    TNotifyEvent onClick_;
};

class TMenu : public TComponent {
    VX_CLASS(TMenu, TComponent)
public:
    explicit TMenu(TComponent* owner);
    ~TMenu() override;
    static void Publish(TPublisher& p);

    // The root of the menu's tree; its sub-items are the menu's items.
    TMenuItem* Items() const { return items_; }
    TCustomImageList* Images() const { return images_; }
    void SetImages(TCustomImageList* value);

    // The item of that command, handle or short cut anywhere in the tree; nil when none.
    TMenuItem* FindItem(uint32_t value, TFindItemKind kind) const;
    // Runs the item of the short cut when it, and each item above it, is enabled and visible and it has no
    // sub-items (its action updated first); True when it ran.
    bool IsShortCut(TShortCut shortCut);
    // Clicks the item of the command; True when one was found.
    bool DispatchCommand(uint16_t command);
    // An item of the menu changed: its look, or (structure) the items under it. Menus shown while they exist
    // follow here.
    virtual void ItemChanged(TMenuItem*, bool) {}

    void GetChildren(const TGetChildProc& proc, TComponent* root) override;
    void SetChildOrder(TComponent* child, int order) override;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    TMenuItem* items_;
    TCustomImageList* images_ = nullptr;
};

// A form's menu bar (the form's Menu), whose short cuts the form runs.
class TMainMenu : public TMenu {
    VX_CLASS(TMainMenu, TMenu)
public:
    explicit TMainMenu(TComponent* owner) : TMenu(owner) {}
    // Hands its bars to their forms (dropped) first.
    ~TMainMenu() override;

    // What shows the menu as a bar (a form's menu bar in the toolkit) follows its items through a view: each
    // change of an item, and the menu's end when it goes before the view.
    class TView {
    public:
        virtual ~TView() = default;
        // The caption, enabled, checked, visible or default state of item changed; with structure, the tree
        // under it.
        virtual void MenuItemChanged(TMenuItem* item, bool structure) = 0;
        virtual void MenuDestroyed() = 0;
    };
    void AttachView(TView* view);
    void DetachView(TView* view);
    void ItemChanged(TMenuItem* item, bool structure) override;

private:
    std::vector<TView*> views_;
};

// A menu that pops up where asked: OnPopup first, then the menu; the item chosen is clicked once the menu
// closed. Without a toolkit only OnPopup runs.
class TPopupMenu : public TMenu {
    VX_CLASS(TPopupMenu, TMenu)
public:
    explicit TPopupMenu(TComponent* owner) : TMenu(owner) {}
    static void Publish(TPublisher& p);

    // Pops up with its top left at the screen point (x, y) and returns once it closed.
    virtual void Popup(int32_t x, int32_t y);
    TPoint PopupPoint() const { return popupPoint_; }
    // The control that was right-clicked to pop the menu up; nil when popped up from code.
    TComponent* PopupComponent() const { return popupComponent_; }
    void SetPopupComponent(TComponent* value);
    bool AutoPopup() const { return autoPopup_; }
    void SetAutoPopup(bool value) { autoPopup_ = value; }
    TPopupAlignment Alignment() const { return alignment_; }
    void SetAlignment(TPopupAlignment value) { alignment_ = value; }

    TNotifyEvent OnPopup;
    TNotifyEvent OnClose;

protected:
    virtual void DoPopup(TObject* sender) { OnPopup(sender); }
    void Notification(TComponent* component, TOperation operation) override;

private:
    TPoint popupPoint_;
    TComponent* popupComponent_ = nullptr;
    bool autoPopup_ = true;
    TPopupAlignment alignment_ = paLeft;
};

// The item whose Command is command, or nullptr (gone, or never given).
TMenuItem* ItemOfCommand(uint16_t command);

// Builders of menu trees in code.
TMenuItem* NewItem(const std::string& caption, TShortCut shortCut, bool checked, bool enabled,
                   const TNotifyEvent& onClick, THelpContext helpContext, const std::string& name);
TMenuItem* NewLine();
TMenuItem* NewSubMenu(const std::string& caption, THelpContext helpContext, const std::string& name,
                      const std::vector<TMenuItem*>& items, bool enabled = true);
TMainMenu* NewMenu(TComponent* owner, const std::string& name, const std::vector<TMenuItem*>& items);
TPopupMenu* NewPopupMenu(TComponent* owner, const std::string& name, TPopupAlignment alignment, bool autoPopup,
                         const std::vector<TMenuItem*>& items);

} // namespace vx
