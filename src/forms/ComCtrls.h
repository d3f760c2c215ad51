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
#include <vector>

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

// ---- Track bars --------------------------------------------------------------------------------------------------

enum TTrackBarOrientation { trHorizontal, trVertical };
VX_ENUM_TYPE(TTrackBarOrientation, "trHorizontal", "trVertical")
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };
VX_ENUM_TYPE(TTickMark, "tmBottomRight", "tmTopLeft", "tmBoth")
enum TTickStyle { tsNone, tsAuto, tsManual };
VX_ENUM_TYPE(TTickStyle, "tsNone", "tsAuto", "tsManual")

// A slider over Min to Max. A Max set below Min (or a Min above Max) moves the other limit with it; Position stays
// within them. Every change of Position, by the program or the user, runs OnChange once (not while the bar is
// being read from a stream). Ticks come every Frequency positions (tsAuto) or where SetTick put them (tsManual).
class TTrackBar : public TWinControl {
    VX_CLASS(TTrackBar, TWinControl)
public:
    explicit TTrackBar(TComponent* owner);
    static void Publish(TPublisher& p);

    int32_t Min() const { return min_; }
    void SetMin(int32_t value);
    int32_t Max() const { return max_; }
    void SetMax(int32_t value);
    int32_t Position() const { return position_; }
    void SetPosition(int32_t value);
    int32_t Frequency() const { return frequency_; }
    void SetFrequency(int32_t value);
    int32_t LineSize() const { return lineSize_; }
    void SetLineSize(int32_t value);
    int32_t PageSize() const { return pageSize_; }
    void SetPageSize(int32_t value);
    TTrackBarOrientation Orientation() const { return orientation_; }
    void SetOrientation(TTrackBarOrientation value);
    TTickMark TickMarks() const { return tickMarks_; }
    void SetTickMarks(TTickMark value);
    TTickStyle TickStyle() const { return tickStyle_; }
    void SetTickStyle(TTickStyle value);
    // A tick of its own at value (tsManual); values outside the range are ignored.
    void SetTick(int32_t value);
    const std::vector<int32_t>& Ticks() const { return ticks_; }

    enum TTrackBarProperty : uint32_t { tpRange, tpPosition, tpLook };
    void WidgetPositionChanged(int32_t value) { SetPosition(value); }

    TNotifyEvent OnChange;

protected:
    void Loaded() override;

private:
    void UpdateWidget(uint32_t property);

    int32_t min_ = 0;
    int32_t max_ = 10;
    int32_t position_ = 0;
    int32_t frequency_ = 1;
    int32_t lineSize_ = 1;
    int32_t pageSize_ = 2;
    TTrackBarOrientation orientation_ = trHorizontal;
    TTickMark tickMarks_ = tmBottomRight;
    TTickStyle tickStyle_ = tsAuto;
    std::vector<int32_t> ticks_;
};

// ---- Tabs --------------------------------------------------------------------------------------------------------

VX_EVENT_TYPE(TTabChangingEvent, void(TObject* Sender, bool& AllowChange))

// A row of tabs across the top of a box. A tab the user chooses is asked of OnChanging first, then becomes the
// current one and OnChange runs; a choice the program makes runs neither.
class TCustomTabControl : public TCustomControl {
    VX_CLASS(TCustomTabControl, TCustomControl)
public:
    explicit TCustomTabControl(TComponent* owner);

    // The height of the row of tabs.
    static constexpr int32_t TabStripHeight = 24;
    // The box below the tabs, inside its frame.
    TRect DisplayRect() const;

    // What the widget shows: the tabs' texts and the current tab (-1: none).
    virtual std::vector<std::string> TabTexts() const = 0;
    virtual int32_t CurrentTab() const = 0;
    // The user chose tab index of the row.
    virtual void WidgetTabChosen(int32_t index) = 0;

    enum TTabProperty : uint32_t { tpTabs, tpCurrent };

    TNotifyEvent OnChange;
    TTabChangingEvent OnChanging;

protected:
    // OnChanging's answer; false also when OnChanging freed the control (nothing of it may be touched then).
    bool CanChange();
    // Whether the control still lives: Watch() before a handler, read after it.
    const TLifeToken& Life() const { return life_; }
    void Change() { OnChange(this); }
    void UpdateWidget(uint32_t property);
    void Paint() override;

private:
    TLifeToken life_;
};

// Tabs over one page whose content the program changes as TabIndex says.
class TTabControl : public TCustomTabControl {
    VX_CLASS(TTabControl, TCustomTabControl)
public:
    explicit TTabControl(TComponent* owner);
    ~TTabControl() override;
    static void Publish(TPublisher& p);

    TStrings* Tabs() const { return tabs_.get(); }
    void SetTabs(TStrings* value) { tabs_->Assign(value); }
    // -1 for none; a program's index outside the tabs chooses none.
    int32_t TabIndex() const { return tabIndex_; }
    void SetTabIndex(int32_t value);

    std::vector<std::string> TabTexts() const override;
    int32_t CurrentTab() const override { return tabIndex_; }
    void WidgetTabChosen(int32_t index) override;

protected:
    void Loaded() override;

private:
    void TabsChanged(TObject* sender);

    std::unique_ptr<TStringList> tabs_;
    int32_t tabIndex_ = -1;
};

class TPageControl;

// A page of a page control: its caption is its tab's text; only the active page shows. Hiding the active page's
// tab makes the next page with a tab the active one.
class TTabSheet : public TCustomControl {
    VX_CLASS(TTabSheet, TCustomControl)
public:
    explicit TTabSheet(TComponent* owner);
    ~TTabSheet() override;
    static void Publish(TPublisher& p);

    TPageControl* PageControl() const { return pageControl_; }
    void SetPageControl(TPageControl* value);
    // The place among the pages.
    int32_t PageIndex() const;
    void SetPageIndex(int32_t value);
    // The place among the shown tabs; -1 when its tab is hidden.
    int32_t TabIndex() const;
    bool TabVisible() const { return tabVisible_; }
    void SetTabVisible(bool value);

    void SetParent(TWinControl* value) override;

protected:
    void TextChanged() override;

private:
    friend class TPageControl;
    TPageControl* pageControl_ = nullptr;
    bool tabVisible_ = true;
};

// Pages with a tab each; ActivePage is the one shown. The first page added becomes the active one.
class TPageControl : public TCustomTabControl {
    VX_CLASS(TPageControl, TCustomTabControl)
public:
    explicit TPageControl(TComponent* owner);
    ~TPageControl() override;
    static void Publish(TPublisher& p);

    int32_t PageCount() const { return static_cast<int32_t>(pages_.size()); }
    // EListError outside the pages.
    TTabSheet* Pages(int32_t index) const;
    TTabSheet* ActivePage() const { return activePage_; }
    // A page of another control is refused (nothing changes).
    void SetActivePage(TTabSheet* value);
    int32_t ActivePageIndex() const;
    void SetActivePageIndex(int32_t value);
    // The page after (or before) current, going round, skipping hidden tabs with checkTabVisible; nullptr when
    // there is none. A current page of none starts before the first (or after the last).
    TTabSheet* FindNextPage(TTabSheet* current, bool goForward, bool checkTabVisible) const;
    // Goes to that page as a user's choice would (OnChanging, OnChange).
    void SelectNextPage(bool goForward, bool checkTabVisible = true);

    std::vector<std::string> TabTexts() const override;
    int32_t CurrentTab() const override;
    void WidgetTabChosen(int32_t index) override;

    // Pages in their order, then the other children.
    void GetChildren(const TGetChildProc& proc, TComponent* root) override;

protected:
    void BoundsChanged() override;

private:
    friend class TTabSheet;
    void InsertPage(TTabSheet* page);
    void RemovePage(TTabSheet* page);
    void MovePage(TTabSheet* page, int32_t index);
    void PlacePage(TTabSheet* page);
    // The page shown as the user's choice: asked and told.
    void ChangeActivePage(TTabSheet* page);
    void ShowActivePage();

    std::vector<TTabSheet*> pages_;
    TTabSheet* activePage_ = nullptr;
};

} // namespace vx
