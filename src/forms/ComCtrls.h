// ComCtrls: the rich edit (plain text here), the status bar with its panels, tool bars with their buttons, and the
// control bar that holds tool bars in rows.
#pragma once

#include "forms/ActnList.h"
#include "forms/Controls.h"
#include "forms/ExtCtrls.h"
#include "forms/ImgList.h"
#include "forms/Menus.h"
#include "forms/StdCtrls.h"

#include "rtl/ClassesPersistent.h"

#include <memory>
#include <string>

namespace vx {

// A memo in the toolkit's rich-text editor, holding plain text only; Color is its background.
class TCustomRichEdit : public TCustomMemo {
    VX_CLASS(TCustomRichEdit, TCustomMemo)
public:
    explicit TCustomRichEdit(TComponent* owner);
};

class TRichEdit : public TCustomRichEdit {
    VX_CLASS(TRichEdit, TCustomRichEdit)
public:
    explicit TRichEdit(TComponent* owner) : TCustomRichEdit(owner) {}
    static void Publish(TPublisher& p);
};

enum TStatusPanelStyle { psText, psOwnerDraw };
VX_ENUM_TYPE(TStatusPanelStyle, "psText", "psOwnerDraw")
enum TStatusPanelBevel { pbNone, pbLowered, pbRaised };
VX_ENUM_TYPE(TStatusPanelBevel, "pbNone", "pbLowered", "pbRaised")

class TStatusBar;

// One panel of a status bar: its text in a box Width wide (the last panel takes the rest of the bar); an owner-drawn
// panel shows its bevel only.
class TStatusPanel : public TCollectionItem {
    VX_CLASS(TStatusPanel, TCollectionItem)
public:
    explicit TStatusPanel(TCollection* collection) : TCollectionItem(collection) {}
    static void Publish(TPublisher& p);
    void Assign(TPersistent* source) override;

    const std::string& Text() const { return text_; }
    void SetText(const std::string& value);
    int32_t Width() const { return width_; }
    void SetWidth(int32_t value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    TStatusPanelBevel Bevel() const { return bevel_; }
    void SetBevel(TStatusPanelBevel value);
    TStatusPanelStyle Style() const { return style_; }
    void SetStyle(TStatusPanelStyle value);

private:
    std::string text_;
    int32_t width_ = 50;
    TAlignment alignment_ = taLeftJustify;
    TStatusPanelBevel bevel_ = pbLowered;
    TStatusPanelStyle style_ = psText;
};

class TStatusPanels : public TCollection {
    VX_CLASS(TStatusPanels, TCollection)
public:
    explicit TStatusPanels(TStatusBar* owner);
    TStatusPanel* Add() { return static_cast<TStatusPanel*>(TCollection::Add()); }
    TStatusPanel* Items(int index) const { return static_cast<TStatusPanel*>(TCollection::Items(index)); }
    TPersistent* GetOwner() const override;

protected:
    void Update(TCollectionItem* item) override;

private:
    TStatusBar* owner_;
};

// A bar of panels at the bottom of a window; with SimplePanel it shows SimpleText alone.
class TStatusBar : public TCustomControl {
    VX_CLASS(TStatusBar, TCustomControl)
public:
    explicit TStatusBar(TComponent* owner);
    ~TStatusBar() override;
    static void Publish(TPublisher& p);

    TStatusPanels* Panels() const { return panels_.get(); }
    void SetPanels(TStatusPanels* value) { panels_->Assign(value); }
    bool SimplePanel() const { return simplePanel_; }
    void SetSimplePanel(bool value);
    const std::string& SimpleText() const { return simpleText_; }
    void SetSimpleText(const std::string& value);
    bool SizeGrip() const { return sizeGrip_; }
    void SetSizeGrip(bool value) { sizeGrip_ = value; }
    TFont* Font() const { return font_.get(); }
    void SetFont(TFont* value) { font_->Assign(value); }
    // The box of panel index in the bar.
    TRect PanelRect(int index) const;

protected:
    void Paint() override;

private:
    std::unique_ptr<TStatusPanels> panels_;
    std::unique_ptr<TFont> font_;
    bool simplePanel_ = false;
    std::string simpleText_;
    bool sizeGrip_ = true;
};

enum TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };
VX_ENUM_TYPE(TToolButtonStyle, "tbsButton", "tbsCheck", "tbsDropDown", "tbsSeparator", "tbsDivider")

class TToolBar;
class TToolButton;

// A tool button's link to its action: checked is the button's Down, the image its ImageIndex.
class TToolButtonActionLink : public TControlActionLink {
    VX_CLASS(TToolButtonActionLink, TControlActionLink)
public:
    explicit TToolButtonActionLink(TControl* client) : TControlActionLink(client) {}
    void SetChecked(bool value) override;
    void SetImageIndex(TImageIndex value) override;
};

// A button of a tool bar, placed by the bar. A check button toggles Down on each click (a grouped one stays down
// until another of its group goes down); a drop-down button without a click handler opens its DropdownMenu.
class TToolButton : public TGraphicControl {
    VX_CLASS(TToolButton, TGraphicControl)
public:
    explicit TToolButton(TComponent* owner);
    ~TToolButton() override;
    static void Publish(TPublisher& p);

    TToolButtonStyle Style() const { return style_; }
    void SetStyle(TToolButtonStyle value);
    bool Down() const { return down_; }
    void SetDown(bool value);
    bool Grouped() const { return grouped_; }
    void SetGrouped(bool value) { grouped_ = value; }
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool value) { allowAllUp_ = value; }
    TImageIndex ImageIndex() const { return imageIndex_; }
    void SetImageIndex(TImageIndex value);
    TPopupMenu* DropdownMenu() const { return dropdownMenu_; }
    void SetDropdownMenu(TPopupMenu* value);
    TBasicAction* Action() const { return action_.Action(); }
    void SetAction(TBasicAction* value);
    // The bar the button is on, or nullptr.
    TToolBar* ToolBar() const;

    void Click() override;
    void SetParent(TWinControl* value) override;

protected:
    void Paint() override;
    void TextChanged() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    TToolButtonStyle style_ = tbsButton;
    bool down_ = false;
    bool grouped_ = false;
    bool allowAllUp_ = false;
    TImageIndex imageIndex_ = -1;
    TPopupMenu* dropdownMenu_ = nullptr;
    TActionClient<TToolButtonActionLink> action_;
};

// A row of tool buttons (and other controls) placed left to right in their order, each button ButtonWidth ×
// ButtonHeight (a separator its own width).
class TToolBar : public TCustomControl {
    VX_CLASS(TToolBar, TCustomControl)
public:
    explicit TToolBar(TComponent* owner);
    ~TToolBar() override;
    static void Publish(TPublisher& p);

    int ButtonCount() const;
    TToolButton* Buttons(int index) const;
    TCustomImageList* Images() const { return images_; }
    void SetImages(TCustomImageList* value);
    int32_t ButtonWidth() const { return buttonWidth_; }
    void SetButtonWidth(int32_t value);
    int32_t ButtonHeight() const { return buttonHeight_; }
    void SetButtonHeight(int32_t value);
    bool ShowCaptions() const { return showCaptions_; }
    void SetShowCaptions(bool value);
    bool Flat() const { return flat_; }
    void SetFlat(bool value);
    int32_t Indent() const { return indent_; }
    void SetIndent(int32_t value);
    // Places the controls again.
    void ArrangeControls();
    void SetParent(TWinControl* value) override;

protected:
    void Paint() override;
    void Notification(TComponent* component, TOperation operation) override;
    void Loaded() override;

private:
    void ImagesChanged(TObject* sender);

    TCustomImageList* images_ = nullptr;
    TChangeLink imageLink_;
    int32_t buttonWidth_ = 23;
    int32_t buttonHeight_ = 22;
    bool showCaptions_ = false;
    bool flat_ = true;
    int32_t indent_ = 0;
    bool arranging_ = false;
};

// Holds controls (tool bars) as bands in rows RowSize high: a band's row is where its Top lies, the bands of a row
// go left to right by Left, each behind a grab handle. With AutoSize the bar is as high as its rows.
class TControlBar : public TCustomControl {
    VX_CLASS(TControlBar, TCustomControl)
public:
    explicit TControlBar(TComponent* owner);
    static void Publish(TPublisher& p);

    int32_t RowSize() const { return rowSize_; }
    void SetRowSize(int32_t value);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    // Places the bands again.
    void ArrangeBands();

    // The width of the grab handle in front of each band.
    static constexpr int32_t GrabWidth = 11;

protected:
    void Paint() override;
    void Loaded() override;

private:
    int32_t rowSize_ = 26;
    bool autoSize_ = false;
    bool arranging_ = false;
};

} // namespace vx
