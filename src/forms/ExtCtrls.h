// ExtCtrls: panels, images, paint boxes and splitters; TTimer (rtl/MainLoop.h) belongs here too. A panel is a
// windowed control that paints itself; an image, a paint box and a splitter are graphic controls that their
// parent paints.
#pragma once

#include "forms/Controls.h"
#include "forms/StdCtrls.h"

#include "rtl/MainLoop.h"
#include "rtl/graphics/Graphics.h"

#include <memory>
#include <string>
#include <vector>

namespace vx {

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
VX_ENUM_TYPE(TBevelCut, "bvNone", "bvLowered", "bvRaised", "bvSpace")
using TPanelBevel = TBevelCut;

// A raised box with a centred caption.
class TCustomPanel : public TCustomControl {
    VX_CLASS(TCustomPanel, TCustomControl)
public:
    explicit TCustomPanel(TComponent* owner);
    ~TCustomPanel() override;

    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    TPanelBevel BevelInner() const { return bevelInner_; }
    void SetBevelInner(TPanelBevel value);
    TPanelBevel BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TPanelBevel value);
    int32_t BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int32_t value);
    int32_t BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int32_t value);
    TFont* Font() const { return font_.get(); }
    void SetFont(TFont* value) { font_->Assign(value); }

protected:
    void Paint() override;
    void TextChanged() override;

private:
    void FontChanged(TObject* sender);

    std::unique_ptr<TFont> font_;
    TAlignment alignment_ = taCenter;
    TPanelBevel bevelInner_ = bvNone;
    TPanelBevel bevelOuter_ = bvRaised;
    int32_t bevelWidth_ = 1;
    int32_t borderWidth_ = 0;
};

class TPanel : public TCustomPanel {
    VX_CLASS(TPanel, TCustomPanel)
public:
    explicit TPanel(TComponent* owner) : TCustomPanel(owner) {}
    static void Publish(TPublisher& p);
};

// Shows a picture: at its top left, centred, or stretched to the control (keeping its proportions when asked).
class TImage : public TGraphicControl {
    VX_CLASS(TImage, TGraphicControl)
public:
    explicit TImage(TComponent* owner);
    ~TImage() override;
    static void Publish(TPublisher& p);

    TPicture* Picture() const { return picture_.get(); }
    void SetPicture(TPicture* value) { picture_->Assign(value); }
    bool Stretch() const { return stretch_; }
    void SetStretch(bool value);
    bool Center() const { return center_; }
    void SetCenter(bool value);
    bool Proportional() const { return proportional_; }
    void SetProportional(bool value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    // Where the picture lands in the control.
    TRect DestRect() const;

protected:
    void Paint() override;

private:
    void PictureChanged(TObject* sender);

    std::unique_ptr<TPicture> picture_;
    bool stretch_ = false;
    bool center_ = false;
    bool proportional_ = false;
    bool transparent_ = false;
    bool autoSize_ = false;
};

// A place to paint in OnPaint.
class TPaintBox : public TGraphicControl {
    VX_CLASS(TPaintBox, TGraphicControl)
public:
    explicit TPaintBox(TComponent* owner);
    static void Publish(TPublisher& p);

    TNotifyEvent OnPaint;

protected:
    void Paint() override;
};

enum TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };
VX_ENUM_TYPE(TResizeStyle, "rsNone", "rsLine", "rsUpdate", "rsPattern")
VX_EVENT_TYPE(TCanResizeEvent, void(TObject* Sender, int32_t& NewSize, bool& Accept))

// A bar between an aligned control and the rest: dragging it resizes that control (the one aligned the same way
// that ends where the splitter starts). The size stays between MinSize and what leaves MinSize to the client area;
// with AutoSnap a size below MinSize closes the control to 0. rsUpdate resizes while dragging, the other styles
// when the button is released.
class TSplitter : public TGraphicControl {
    VX_CLASS(TSplitter, TGraphicControl)
public:
    explicit TSplitter(TComponent* owner);
    static void Publish(TPublisher& p);

    int32_t MinSize() const { return minSize_; }
    void SetMinSize(int32_t value) { minSize_ = value; }
    bool AutoSnap() const { return autoSnap_; }
    void SetAutoSnap(bool value) { autoSnap_ = value; }
    bool Beveled() const { return beveled_; }
    void SetBeveled(bool value);
    TResizeStyle ResizeStyle() const { return resizeStyle_; }
    void SetResizeStyle(TResizeStyle value) { resizeStyle_ = value; }
    // The control the splitter resizes now, or nullptr.
    TControl* ResizeControl() const;

    TCanResizeEvent OnCanResize;
    TNotifyEvent OnMoved;
    TNotifyEvent OnPaint;

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

private:
    // The size the control would get with the mouse at (x, y) in the splitter's coordinates.
    int32_t SizeAt(int32_t x, int32_t y) const;
    void ApplySize(int32_t size);

    int32_t minSize_ = 30;
    bool autoSnap_ = true;
    bool beveled_ = false;
    TResizeStyle resizeStyle_ = rsPattern;
    TControl* dragControl_ = nullptr;
    TPoint downAt_;
    int32_t startSize_ = 0;
    int32_t maxSize_ = 0;
    int32_t newSize_ = 0;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
VX_ENUM_TYPE(TBevelShape, "bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine", "bsSpacer")
enum TBevelStyle { bsLowered, bsRaised };
VX_ENUM_TYPE(TBevelStyle, "bsLowered", "bsRaised")

// An etched box, frame or line that the parent paints: lowered (shadow first) or raised (highlight first).
class TBevel : public TGraphicControl {
    VX_CLASS(TBevel, TGraphicControl)
public:
    explicit TBevel(TComponent* owner);
    static void Publish(TPublisher& p);

    TBevelShape Shape() const { return shape_; }
    void SetShape(TBevelShape value);
    TBevelStyle Style() const { return style_; }
    void SetStyle(TBevelStyle value);

protected:
    void Paint() override;

private:
    TBevelShape shape_ = bsBox;
    TBevelStyle style_ = bsLowered;
};

// A group box of radio buttons, one per item, placed in Columns from top to bottom, then left to right. The buttons
// are the group's own (never stored); ItemIndex is the checked one (-1: none). A change of the checked button, by a
// click or by the program, runs OnClick once (not while the group is being read from a stream).
class TCustomRadioGroup : public TCustomGroupBox {
    VX_CLASS(TCustomRadioGroup, TCustomGroupBox)
public:
    explicit TCustomRadioGroup(TComponent* owner);
    ~TCustomRadioGroup() override;

    TStrings* Items() const { return items_.get(); }
    void SetItems(TStrings* value) { items_->Assign(value); }
    int32_t ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int32_t value);
    // 1 to 16.
    int32_t Columns() const { return columns_; }
    void SetColumns(int32_t value);
    // The button of item index; EListError outside the items.
    TRadioButton* Buttons(int32_t index) const;
    int32_t ButtonCount() const { return static_cast<int32_t>(buttons_.size()); }

protected:
    void Loaded() override;
    void BoundsChanged() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    void ItemsChanged(TObject* sender);
    void ButtonClicked(TObject* sender);
    // As many buttons as items, with their captions, checks and places.
    void UpdateButtons();
    void ArrangeButtons();

    std::unique_ptr<TStringList> items_;
    std::vector<TRadioButton*> buttons_;
    int32_t itemIndex_ = -1;
    int32_t columns_ = 1;
    bool updating_ = false;
};

class TRadioGroup : public TCustomRadioGroup {
    VX_CLASS(TRadioGroup, TCustomRadioGroup)
public:
    explicit TRadioGroup(TComponent* owner) : TCustomRadioGroup(owner) {}
    static void Publish(TPublisher& p);
};

} // namespace vx
