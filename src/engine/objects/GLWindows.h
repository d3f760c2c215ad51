// The in-scene window controls: controls that live in the scene tree and are drawn over the 3D view in screen
// pixels, dressed by a GUI layout. This part holds what they share: the layout binding and batched changes of a
// component, the routing of mouse events through a control tree, font and caption, and keyboard focus with Tab
// navigation.
#pragma once

#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/GLGui.h"
#include "rtl/ClassesStrings.h"
#include "rtl/graphics/Graphics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TGLCustomBitmapFont;
class TGLFocusControl;

namespace GLWindows {
// The in-scene controls' mouse buttons (kept apart from the window layer's buttons of the same names).
enum TGLMouseButton { mbLeft, mbRight, mbMiddle };
VX_ENUM_TYPE(TGLMouseButton, "mbLeft", "mbRight", "mbMiddle")
} // namespace GLWindows
using GLWindows::TGLMouseButton;

enum TGLMouseAction { ma_mouseup, ma_mousedown, ma_mousemove };
VX_ENUM_TYPE(TGLMouseAction, "ma_mouseup", "ma_mousedown", "ma_mousemove")

class TGLBaseControl;

VX_EVENT_TYPE(TGLMouseEvent, void(TObject* Sender, TGLMouseButton Button, TShiftState Shift, int32_t X, int32_t Y))
VX_EVENT_TYPE(TGLAcceptMouseQuery, void(TGLBaseControl* Sender, TShiftState Shift, TGLMouseAction Action,
                                        TGLMouseButton Button, int32_t X, int32_t Y, bool& accept))

// A GUI object dressed by a component of a GUI layout, drawn in screen pixels from the viewport's top-left corner.
class TGLBaseComponent : public TGLBaseGuiObject {
    VX_CLASS(TGLBaseComponent, TGLBaseGuiObject)
public:
    explicit TGLBaseComponent(TComponent* AOwner);
    ~TGLBaseComponent() override;
    static void Publish(TPublisher& p);

    // Registers with the layout and looks the named component up in it.
    virtual void SetGuiLayout(TGLGuiLayout* NewGui);
    TGLGuiLayout* GuiLayout() const { return guiLayout_; }
    const std::string& GuiLayoutName() const { return guiLayoutName_; }
    void SetGuiLayoutName(const std::string& value);
    // The layout's component of that name, or nil.
    TGLGuiComponent* GuiComponent() const { return guiComponent_; }

    // A change of the layout: the component is looked up again and laid out at the next drawing; of the control
    // itself: laid out again. Changes asked for while the control draws are applied when its drawing ends.
    void NotifyChange(TObject* Sender) override;

    // Moves by the amount (with the GUI children), now with RedrawAtOnce, else at the next DoChanges.
    void MoveGUI(float XRel, float YRel);
    void PlaceGUI(float XPos, float YPos) { MoveGUI(XPos - Left(), YPos - Top()); }
    // Applies the moves gathered since the last call, here and in the GUI children.
    virtual void DoChanges();
    void DoProgress(const TProgressTimes& progressTime) override;

    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

    bool GUIRedraw() const { return guiRedraw_; }
    void SetGUIRedraw(bool value);
    bool ReBuildGui() const { return reBuildGui_; }
    void SetReBuildGui(bool value) { reBuildGui_ = value; }
    bool RedrawAtOnce() const { return redrawAtOnce_; }
    void SetRedrawAtOnce(bool value) { redrawAtOnce_ = value; }
    float Rotation() const { return rotation_; }
    void SetRotation(float value);
    float AlphaChannel() const { return alphaChannel_; }
    // Clamped to 0..1.
    void SetAlphaChannel(float value);
    bool NoZWrite() const { return noZWrite_; }
    void SetNoZWrite(bool value);
    bool DoChangesOnProgress() const { return doChangesOnProgress_; }
    void SetDoChangesOnProgress(bool value) { doChangesOnProgress_ = value; }
    const TGUIDrawResult& Res() const { return res_; }
    // True while the control's own drawing runs.
    bool Rendering() const { return renderCount_ > 0; }
    // While blocked the control draws nothing, neither itself nor its children: the controls draw on the one thread
    // that changes them, so a drawing cannot wait for the block to end, and is passed over instead. Blocking from
    // inside the control's own drawing lets that drawing finish. Unblocking after a drawing was passed over asks the
    // scene for a new frame.
    void BlockRender() { renderBlocked_ = true; }
    void UnBlockRender();
    bool RenderBlocked() const { return renderBlocked_; }

protected:
    // Draws the control's component over its rectangle; the model-view space has one unit per pixel, x to the
    // right from the control's left edge and y upward.
    virtual void InternalRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren);
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void RenderSetup(TRenderContextInfo& rci);
    void RenderTeardown(TRenderContextInfo& rci);
    // Runs the change now, or when the control's drawing ends if it is drawing.
    void ChangeOutsideDrawing(std::function<void()> change);
    // Tells the user once of a drawing error, after the frame, until the layout or component changes.
    void ReportRenderError(const std::string& message,
                           const std::string& caption = "Exception in GuiComponents InternalRender function");
    bool Destroying() const { return destroying_; }
    // Runs call from the main loop after the current event or frame, unless the control is gone by then.
    void PostWhileAlive(std::function<void()> call);

    TGUIDrawResult res_;

private:
    bool StoreAlphaChannel() const { return alphaChannel_ != 1; }
    void FindGuiComponent();

    bool guiRedraw_ = false;
    TGLGuiLayout* guiLayout_ = nullptr;
    std::string guiLayoutName_;
    TGLGuiComponent* guiComponent_ = nullptr;
    bool reBuildGui_ = true;
    bool redrawAtOnce_ = false;
    float moveX_ = 0;
    float moveY_ = 0;
    float alphaChannel_ = 1;
    float rotation_ = 0;
    bool noZWrite_ = false;
    int renderCount_ = 0;
    bool renderBlocked_ = false;
    // A drawing was passed over while blocked.
    bool renderPassedOver_ = false;
    bool destroying_ = false;
    bool doChangesOnProgress_ = false;
    bool errorReported_ = false;
    std::vector<std::function<void()>> deferred_;
    // Calls were posted for the control, to be dropped if it goes first.
    bool posted_ = false;
};

// A component that takes mouse events: the routing hands an event to the first control in the tree that takes it.
class TGLBaseControl : public TGLBaseComponent {
    VX_CLASS(TGLBaseControl, TGLBaseComponent)
public:
    explicit TGLBaseControl(TComponent* AOwner) : TGLBaseComponent(AOwner) {}
    ~TGLBaseControl() override;
    static void Publish(TPublisher& p);

    // True when this control or one of its children took the event.
    virtual bool MouseDown(TObject* Sender, TGLMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    virtual bool MouseUp(TObject* Sender, TGLMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    virtual bool MouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
    // Handed to the focused control.
    virtual void KeyPress(TObject* Sender, char& Key);
    virtual void KeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
    virtual void KeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift);

    bool KeepMouseEvents() const { return keepMouseEvents_; }
    void SetKeepMouseEvents(bool value) { keepMouseEvents_ = value; }
    TGLBaseControl* ActiveControl() const { return activeControl_; }
    void SetActiveControl(TGLBaseControl* value);
    TGLFocusControl* FocusedControl() const { return focusedControl_; }
    void SetFocusedControl(TGLFocusControl* value);

    TGLMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TGLMouseEvent OnMouseUp;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TGLAcceptMouseQuery OnAcceptMouseQuery;

protected:
    virtual void InternalMouseDown(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y);
    virtual void InternalMouseUp(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y);
    virtual void InternalMouseMove(TShiftState Shift, int32_t X, int32_t Y);
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void DoMouseEnter();
    void DoMouseLeave();

private:
    // The shared steps of the three mouse routings; route calls a child's routing.
    bool RouteMouse(TShiftState Shift, TGLMouseAction action, TGLMouseButton Button, int32_t X, int32_t Y,
                    const std::function<bool(TGLBaseControl*)>& route);
    void LeaveEnteredControl();
    // Whether this control refers to control (as its active, focused or entered child or its root).
    bool Holds(const TComponent* control) const;
    // Drops the free-notification link of the two controls unless either still refers to the other.
    static void Unlink(TGLBaseControl* a, TGLBaseControl* b);

    bool keepMouseEvents_ = false;
    TGLBaseControl* activeControl_ = nullptr;
    TGLFocusControl* focusedControl_ = nullptr;
    TGLBaseControl* enteredControl_ = nullptr;

    friend class TGLFocusControl;
};

// A control that writes with a bitmap font, its own or the layout's.
class TGLBaseFontControl : public TGLBaseControl {
    VX_CLASS(TGLBaseFontControl, TGLBaseControl)
public:
    explicit TGLBaseFontControl(TComponent* AOwner);
    ~TGLBaseFontControl() override;
    static void Publish(TPublisher& p);

    // The own font, else the layout's, which at run time becomes the own one.
    TGLCustomBitmapFont* BitmapFont();
    void SetBitmapFont(TGLCustomBitmapFont* value);
    TColor DefaultColor() const;
    void SetDefaultColor(TColor value);
    const TColorVector& DefaultColorVector() const { return defaultColor_; }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // The font set on the control itself, without the layout's.
    TGLCustomBitmapFont* OwnBitmapFont() const { return bitmapFont_; }
    // |font height| of a system font, CharHeight of another font, -1 without a font.
    int32_t GetFontHeight();
    void DrawTextAt(TRenderContextInfo& rci, float X, float Y, const std::string& Data, const TColorVector& Color);
    void DrawTextCentered(TRenderContextInfo& rci, float X1, float Y1, float X2, float Y2, const std::string& Data,
                          const TColorVector& Color);

private:
    TGLCustomBitmapFont* bitmapFont_ = nullptr;
    TColorVector defaultColor_{0, 0, 0, 1};
};

class TGLBaseTextControl : public TGLBaseFontControl {
    VX_CLASS(TGLBaseTextControl, TGLBaseFontControl)
public:
    explicit TGLBaseTextControl(TComponent* AOwner) : TGLBaseFontControl(AOwner) {}
    static void Publish(TPublisher& p);

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);

private:
    std::string caption_;
};

// A control that takes keys while it has the focus of its root control; Tab and Shift+Tab move the focus on.
class TGLFocusControl : public TGLBaseTextControl {
    VX_CLASS(TGLFocusControl, TGLBaseTextControl)
public:
    explicit TGLFocusControl(TComponent* AOwner) : TGLBaseTextControl(AOwner) {}
    ~TGLFocusControl() override;
    static void Publish(TPublisher& p);

    void KeyPress(TObject* Sender, char& Key) override;
    void KeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift) override;
    void KeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift) override;
    void NotifyHide() override;
    void MoveTo(TGLBaseSceneObject* newParent) override;

    void SetFocus();
    // The focus to the next focus control backwards through the tree, respectively forwards.
    void NextControl();
    void PrevControl();

    // The outermost control among the GUI ancestors, found once and again on re-parenting.
    TGLBaseControl* RootControl();
    void ReGetRootControl();
    bool Focused() const { return focused_; }
    virtual void SetFocused(bool value);
    TColor FocusedColor() const;
    void SetFocusedColor(TColor value);
    const TColorVector& FocusedColorVector() const { return focusedColor_; }

    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    virtual void DoKeyPress(TObject* Sender, char& Key);
    virtual void DoKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
    virtual void DoKeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift);
    TShiftState LastShiftState() const { return shiftState_; }

private:
    // A root that goes first tells its focused control, which then has no root to hand the focus back to.
    friend class TGLBaseControl;

    void TabKey(bool tab);
    void Navigate(bool forward);

    TGLBaseControl* rootControl_ = nullptr;
    bool focused_ = false;
    TShiftState shiftState_;
    TColorVector focusedColor_{0, 0, 0, 0};
};

class TGLForm;
enum TGLFormCloseOptions { co_Hide, co_Ignore, co_Destroy };
VX_ENUM_TYPE(TGLFormCloseOptions, "co_Hide", "co_Ignore", "co_Destroy")
VX_EVENT_TYPE(TGLFormCanRequest, void(TGLForm* Sender, bool& Can))
VX_EVENT_TYPE(TGLFormCanClose, void(TGLForm* Sender, TGLFormCloseOptions& CanClose))
VX_EVENT_TYPE(TGLFormNotify, void(TGLForm* Sender))
VX_EVENT_TYPE(TGLFormMove, void(TGLForm* Sender, float& Left, float& Top))

// A window with a title bar (the part of the form above the bottom of its layout's top piece) by which it is
// dragged, carrying its GUI children along.
class TGLForm : public TGLBaseTextControl {
    VX_CLASS(TGLForm, TGLBaseTextControl)
public:
    explicit TGLForm(TComponent* AOwner) : TGLBaseTextControl(AOwner) {}
    static void Publish(TPublisher& p);

    // Hides the form, leaves it as it is or frees it, as OnCanClose answers (hiding unless told otherwise). A
    // form to be freed is hidden at once and freed from the main loop, after the event that closed it.
    void Close();
    void NotifyShow() override;
    void NotifyHide() override;

    // While the form is dragged, moves and the left button's release go to it whatever lies under the mouse.
    bool MouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) override;
    bool MouseUp(TObject* Sender, TGLMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

    TColor TitleColor() const;
    void SetTitleColor(TColor value);
    float TitleOffset() const { return titleOffset_; }
    void SetTitleOffset(float value) { titleOffset_ = value; }
    bool Moving() const { return moving_; }

    TGLFormCanRequest OnCanMove;
    // Kept for stored forms; a form is never resized by the mouse.
    TGLFormCanRequest OnCanResize;
    TGLFormCanClose OnCanClose;
    TGLFormNotify OnShow;
    TGLFormNotify OnHide;
    // May change where the dragged form goes; keeping Left and Top stops it.
    TGLFormMove OnMoving;

protected:
    void InternalMouseDown(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y) override;
    void InternalMouseUp(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y) override;
    void InternalMouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
    void InternalRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

private:
    // The part of the form below the title bar that takes moves and releases: from this many pixels down.
    static constexpr int32_t cClientTop = 27;

    TColorVector titleColor_{0, 0, 0, 0};
    float titleOffset_ = 2;
    bool moving_ = false;
    int32_t lastX_ = 0;
    int32_t lastY_ = 0;
};

// A plain control: drawn and routing input as the base does.
class TGLPanel : public TGLBaseControl {
    VX_CLASS(TGLPanel, TGLBaseControl)
public:
    explicit TGLPanel(TComponent* AOwner) : TGLBaseControl(AOwner) {}
};

// A push button, pressed while the left button or space or Enter holds it; within a group (0 or more) it stays
// pressed until another of the group is, or, with AllowUp, until it is pressed again. It may show a picture, the
// texture of BitBtn.
class TGLButton : public TGLFocusControl {
    VX_CLASS(TGLButton, TGLFocusControl)
public:
    explicit TGLButton(TComponent* AOwner);
    ~TGLButton() override;
    static void Publish(TPublisher& p);

    void SetGuiLayout(TGLGuiLayout* NewGui) override;
    void NotifyChange(TObject* Sender) override;
    // Losing the focus releases a button outside a group.
    void SetFocused(bool value) override;
    void DestroyHandle() override;

    int32_t Group() const { return group_; }
    void SetGroup(int32_t value);
    TGLMaterial* BitBtn() const { return bitBtn_.get(); }
    void SetBitBtn(TGLMaterial* value);
    bool Pressed() const { return pressed_; }
    // Pressing releases the group's pressed member first, then tells OnButtonClick.
    void SetPressed(bool value);
    const std::string& GuiLayoutNamePressed() const { return guiLayoutNamePressed_; }
    void SetGuiLayoutNamePressed(const std::string& value);
    TGLGuiComponent* GuiPressedComponent() const { return guiPressedComponent_; }
    // The picture's size in pixels and where it goes from the top-left corner of the centre piece.
    float LogicWidth() const { return logicWidth_; }
    void SetLogicWidth(float value);
    float LogicHeight() const { return logicHeight_; }
    void SetLogicHeight(float value);
    float XOffset() const { return xOffset_; }
    void SetXOffset(float value);
    float YOffset() const { return yOffset_; }
    void SetYOffset(float value);
    bool AllowUp() const { return allowUp_; }
    void SetAllowUp(bool value) { allowUp_ = value; }

    TNotifyEvent OnButtonClick;

protected:
    void InternalMouseDown(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y) override;
    void InternalMouseUp(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y) override;
    void DoKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift) override;
    void DoKeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift) override;
    void InternalRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

private:
    void FindPressedComponent();
    void RenderPicture(TRenderContextInfo& rci);

    int32_t group_ = -1;
    std::unique_ptr<TGLMaterial> bitBtn_;
    // The picture's library material, looked up by name again only once the library's names changed.
    TGLLibMaterialLookUp pictureLookUp_;
    bool pressed_ = false;
    std::string guiLayoutNamePressed_;
    TGLGuiComponent* guiPressedComponent_ = nullptr;
    float logicWidth_ = 0;
    float logicHeight_ = 0;
    float xOffset_ = 0;
    float yOffset_ = 0;
    bool allowUp_ = false;
};

// A box that any mouse button toggles; within a group (0 or more) checking one unchecks the other.
class TGLCheckBox : public TGLBaseControl {
    VX_CLASS(TGLCheckBox, TGLBaseControl)
public:
    explicit TGLCheckBox(TComponent* AOwner) : TGLBaseControl(AOwner) {}
    static void Publish(TPublisher& p);

    void SetGuiLayout(TGLGuiLayout* NewGui) override;
    void NotifyChange(TObject* Sender) override;

    int32_t Group() const { return group_; }
    void SetGroup(int32_t value);
    bool Checked() const { return checked_; }
    void SetChecked(bool value);
    const std::string& GuiLayoutNameChecked() const { return guiLayoutNameChecked_; }
    void SetGuiLayoutNameChecked(const std::string& value);
    TGLGuiComponent* GuiCheckedComponent() const { return guiCheckedComponent_; }

    TNotifyEvent OnChange;

protected:
    void InternalMouseDown(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y) override;
    void InternalRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

private:
    void FindCheckedComponent();

    int32_t group_ = -1;
    bool checked_ = false;
    std::string guiLayoutNameChecked_;
    TGLGuiComponent* guiCheckedComponent_ = nullptr;
};

// The outermost control among the GUI ancestors of control, or the control itself.
TGLBaseControl* FindRootControl(TGLBaseControl* control);
// Releases the first pressed button or checked box of the group in the root's tree, the node before its children;
// True when one was released.
bool UnpressGroup(TGLBaseSceneObject* root, int32_t group);

// The part of an edit's text that fits room pixels, textWidth measuring a text: while focused a window of
// characters from SelStart (1-based) or the last ones, else the text cut from its end until it fits. No room
// shows nothing; a text that measures 0 shows whole.
std::string FitEditText(const std::string& text, int32_t selStart, bool focused, float room,
                        const std::function<int32_t(const std::string&)>& textWidth);

// A one-line text entry: characters are typed in at SelStart (1-based), where the EditChar caret shows while
// focused.
class TGLEdit : public TGLFocusControl {
    VX_CLASS(TGLEdit, TGLFocusControl)
public:
    explicit TGLEdit(TComponent* AOwner) : TGLFocusControl(AOwner) {}
    static void Publish(TPublisher& p);

    // Gaining the focus puts SelStart after the last character.
    void SetFocused(bool value) override;

    const std::string& EditChar() const { return editChar_; }
    void SetEditChar(const std::string& value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    int32_t SelStart() const { return selStart_; }
    void SetSelStart(int32_t value);

    TNotifyEvent OnChange;

protected:
    void InternalMouseDown(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y) override;
    void DoKeyPress(TObject* Sender, char& Key) override;
    void DoKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift) override;
    void InternalRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

private:
    std::string editChar_ = "*";
    bool readOnly_ = false;
    int32_t selStart_ = 0;
};

// A caption drawn with the font at the control's left edge, centre or right edge and top, middle or bottom; no
// skin.
class TGLLabel : public TGLBaseTextControl {
    VX_CLASS(TGLLabel, TGLBaseTextControl)
public:
    explicit TGLLabel(TComponent* AOwner) : TGLBaseTextControl(AOwner) {}
    static void Publish(TPublisher& p);

    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    TGLTextLayout TextLayout() const { return textLayout_; }
    void SetTextLayout(TGLTextLayout value);

protected:
    void InternalRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

private:
    TAlignment alignment_ = taLeftJustify;
    TGLTextLayout textLayout_ = tlCenter;
};

// A caption 8 pixels in from the left, centred from top to bottom, in the focused colour while focused; no skin.
class TGLAdvancedLabel : public TGLFocusControl {
    VX_CLASS(TGLAdvancedLabel, TGLFocusControl)
public:
    explicit TGLAdvancedLabel(TComponent* AOwner) : TGLFocusControl(AOwner) {}

protected:
    void InternalRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
};

class TGLPopupMenu;
VX_EVENT_TYPE(TGLPopupMenuClick, void(TGLPopupMenu* Sender, int32_t index, const std::string& MenuItemText))

// A menu of text lines that pops up where it is asked to and fits its height to its items; a left click on an item
// tells OnClick and hides it, and so does the focus going elsewhere.
class TGLPopupMenu : public TGLFocusControl {
    VX_CLASS(TGLPopupMenu, TGLFocusControl)
public:
    explicit TGLPopupMenu(TComponent* AOwner);
    ~TGLPopupMenu() override;
    static void Publish(TPublisher& p);

    // Shows the menu at (Px, Py) with the focus and the first claim on its root's mouse events.
    void PopUp(int32_t Px, int32_t Py);
    // Losing the focus hides the menu (outside the designer).
    void SetFocused(bool value) override;
    // A press elsewhere while the menu holds its root's mouse events sends the focus on, which hides it.
    bool MouseDown(TObject* Sender, TGLMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    // A height the drawing found to fit the items becomes the menu's height once the drawing is over.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

    TStrings* MenuItems() const { return menuItems_.get(); }
    void SetMenuItems(TStrings* value);
    float MarginSize() const { return marginSize_; }
    void SetMarginSize(float value);
    int32_t SelIndex() const { return selIndex_; }
    void SetSelIndex(int32_t value);
    // The height the next commit gives the menu; -1 for none.
    float PendingHeight() const { return pendingHeight_; }

    TGLPopupMenuClick OnClick;

protected:
    void InternalMouseDown(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y) override;
    void InternalMouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
    void InternalRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

private:
    // The change event of the items: the height that shows them all, once the menu was laid out with a font.
    void FitMenuHeight(TObject* Sender);
    // The font's line height, 0 without a usable font.
    int32_t ItemHeight();
    void RenderMenu(TRenderContextInfo& rci, bool again);

    std::unique_ptr<TStringList> menuItems_;
    float marginSize_ = 0;
    int32_t selIndex_ = 0;
    float pendingHeight_ = -1;
};

// A scroll bar over the positions Min to Max of which PageSize show at once from Pos: arrows step by Step, a click
// before or after the knob pages, and the knob (its own look, GuiLayoutKnobName) is dragged.
class TGLScrollbar : public TGLFocusControl {
    VX_CLASS(TGLScrollbar, TGLFocusControl)
public:
    explicit TGLScrollbar(TComponent* AOwner) : TGLFocusControl(AOwner) {}
    static void Publish(TPublisher& p);

    void SetGuiLayout(TGLGuiLayout* NewGui) override;
    void NotifyChange(TObject* Sender) override;
    // While the knob is dragged, moves and the left button's release go to the scroll bar wherever the mouse is.
    bool MouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) override;
    bool MouseUp(TObject* Sender, TGLMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

    void StepUp() { SetPos(pos_ - step_); }
    void StepDown() { SetPos(pos_ + step_); }
    void PageUp() { SetPos(pos_ - pageSize_); }
    void PageDown() { SetPos(pos_ + pageSize_); }

    // Positions and pixels of the centre area along the bar; both need Max above Min and a centre of some length.
    bool CanConvert() const;
    float PosToX(float value) const;
    float XToPos(float value) const;
    float PosToY(float value) const;
    float YToPos(float value) const;

    bool Horizontal() const { return horizontal_; }
    void SetHorizontal(bool value);
    float Pos() const { return pos_; }
    // Kept within Min to Max - PageSize + 1; tells OnChange.
    void SetPos(float value);
    float Min() const { return min_; }
    void SetMin(float value);
    float Max() const { return max_; }
    // Not below Min.
    void SetMax(float value);
    float Step() const { return step_; }
    void SetStep(float value) { step_ = value; }
    float PageSize() const { return pageSize_; }
    void SetPageSize(float value);
    const std::string& GuiLayoutKnobName() const { return guiLayoutKnobName_; }
    void SetGuiLayoutKnobName(const std::string& value);
    TGLGuiComponent* GuiKnobComponent() const { return guiKnobComponent_; }
    bool Locked() const { return locked_; }
    void SetLocked(bool value) { locked_ = value; }
    bool Dragging() const { return dragging_; }
    const TGUIDrawResult& KnobRes() const { return knobRes_; }

    TNotifyEvent OnChange;

protected:
    // The knob is a piece of the layout: a freed layout takes it along.
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void InternalMouseDown(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y) override;
    void InternalMouseUp(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y) override;
    void InternalMouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
    void InternalRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

private:
    friend class TGLStringGrid;

    void FindKnobComponent();
    // The position under a point of the control, along the bar.
    float PosAt(float x, float y) const;

    bool horizontal_ = false;
    float pos_ = 1;
    float min_ = 1;
    float max_ = 10;
    float step_ = 1;
    float pageSize_ = 3;
    std::string guiLayoutKnobName_;
    bool locked_ = false;
    TGLGuiComponent* guiKnobComponent_ = nullptr;
    TGUIDrawResult knobRes_;
    float dragOffset_ = 0;
    bool dragging_ = false;
};

// Rows of strings under a header of column titles, each column as wide as the number its title holds in its list's
// object slot; with a scroll bar attached, the page of rows the bar shows, the bar standing at the right edge.
// The most rows a string grid holds.
constexpr int32_t cMaxStringGridRows = 1 << 20;

class TGLStringGrid : public TGLFocusControl {
    VX_CLASS(TGLStringGrid, TGLFocusControl)
public:
    explicit TGLStringGrid(TComponent* AOwner);
    ~TGLStringGrid() override;
    static void Publish(TPublisher& p);

    void SetGuiLayout(TGLGuiLayout* NewGui) override;
    void NotifyChange(TObject* Sender) override;

    // Appends a row and answers its index; the one-string form scrolls the new row into the page.
    int32_t Add(const std::vector<std::string>& Data);
    int32_t Add(const std::string& Data);
    void Clear() { SetRowCount(0); }
    // One row of one string for each piece between CR LF pairs.
    void SetText(const std::string& Data);
    // The row at index, nil outside the rows.
    TStringList* Row(int32_t index) const;
    // Writing at or past the end grows the rows first; a negative index raises the string list's index error.
    void SetRow(int32_t index, TStrings* value);
    // The cell under a point of the control (GUI pixels from its top-left corner), through the scroll offset.
    bool GetCellAt(int32_t X, int32_t Y, int32_t& Col, int32_t& Row);
    bool IsCellSelected(int32_t Col, int32_t Row) const;
    // The width of a column as its slot holds it.
    int32_t ColumnWidth(int32_t column) const;
    // The change event of every row.
    void OnStringListChange(TObject* Sender);

    TColor HeaderColor() const;
    void SetHeaderColor(TColor value);
    TStrings* Columns() const { return columns_.get(); }
    // Takes the titles; every column gets ColumnSize.
    void SetColumns(TStrings* value);
    int32_t MarginSize() const { return marginSize_; }
    void SetMarginSize(int32_t value);
    int32_t ColumnSize() const { return columnSize_; }
    void SetColumnSize(int32_t value);
    int32_t RowHeight() const { return rowHeight_; }
    void SetRowHeight(int32_t value);
    int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }
    // A negative count empties the grid.
    void SetRowCount(int32_t value);
    int32_t SelCol() const { return selCol_; }
    void SetSelCol(int32_t value);
    int32_t SelRow() const { return selRow_; }
    void SetSelRow(int32_t value);
    bool RowSelect() const { return rowSelect_; }
    void SetRowSelect(bool value);
    bool ColSelect() const { return colSelect_; }
    void SetColSelect(bool value);
    bool DrawHeader() const { return drawHeader_; }
    void SetDrawHeader(bool value);
    TGLScrollbar* Scrollbar() const { return scrollbar_; }
    void SetScrollbar(TGLScrollbar* value);

protected:
    void InternalMouseDown(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y) override;
    void InternalRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    // The cells' area: the centre piece, rounded, or the whole control without a look.
    TGUIRect CellArea() const;
    void SetColumnWidths(int32_t width);

    TColorVector headerColor_{0, 0, 0, 0};
    std::unique_ptr<TStringList> columns_;
    int32_t marginSize_ = 0;
    int32_t columnSize_ = 0;
    int32_t rowHeight_ = 0;
    int32_t selCol_ = 0;
    int32_t selRow_ = 0;
    bool rowSelect_ = true;
    bool colSelect_ = false;
    bool drawHeader_ = true;
    TGLScrollbar* scrollbar_ = nullptr;
    std::vector<std::unique_ptr<TStringList>> rows_;
};

class TGLCustomControl;
VX_EVENT_TYPE(TGLCustomRenderEvent, void(TGLCustomControl* sender, TBitmap* Bitmap))

// A picture the author draws into Bitmap from OnRender, shown through Material's texture. A changed bitmap goes to
// the texture only every MaxInvalidRenderCount + 1 draws, in a copy of power-of-two size.
class TGLCustomControl : public TGLFocusControl {
    VX_CLASS(TGLCustomControl, TGLFocusControl)
public:
    explicit TGLCustomControl(TComponent* AOwner);
    ~TGLCustomControl() override;
    static void Publish(TPublisher& p);

    void DestroyHandle() override;

    bool Centered() const { return centered_; }
    void SetCentered(bool value) { centered_ = value; }
    TGLMaterial* Material() const { return material_.get(); }
    void SetMaterial(TGLMaterial* value);
    TBitmap* Bitmap() const { return bitmap_.get(); }
    void SetBitmap(TBitmap* value);
    int32_t MaxInvalidRenderCount() const { return maxInvalidRenderCount_; }
    void SetMaxInvalidRenderCount(int32_t value) { maxInvalidRenderCount_ = value; }
    // The copy the texture took last, nil before the first upload.
    TBitmap* TextureBitmap() const { return internalBitmap_.get(); }
    bool BitmapChanged() const { return bitmapChanged_; }
    float TextureScaleU() const { return u_; }
    float TextureScaleV() const { return v_; }

    TGLCustomRenderEvent OnRender;
    // The author's own data, never touched by the control.
    void* CustomData = nullptr;
    TObject* CustomObject = nullptr;

protected:
    void InternalRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;

private:
    void BitmapChange(TObject* Sender);
    void UploadBitmap();

    bool centered_ = false;
    std::unique_ptr<TGLMaterial> material_;
    std::unique_ptr<TBitmap> bitmap_;
    int32_t maxInvalidRenderCount_ = 0;
    std::unique_ptr<TBitmap> internalBitmap_;
    bool bitmapChanged_ = false;
    int32_t invalidRenderCount_ = 0;
    float u_ = 1;
    float v_ = 1;
};

} // namespace vx
