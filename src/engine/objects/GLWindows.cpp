/*
 * Lays 2D controls over the scene, draws them and routes mouse and key input among them. A skinned
 * control has a named component of its GUI layout fill its area, which yields the rectangles in
 * res_ that text placement and hit tests use afterwards. Mouse events go from a parent to its
 * active child first, then to the other children from the last to the first, while keys go to the
 * focused control that the root remembers. Changes of look or pressed state that arrive while a
 * control draws are queued and run once its drawing is over.
 */
#include "engine/objects/GLWindows.h"

#include "engine/base/GLColor.h"
#include "engine/base/GLServices.h"
#include "engine/base/GLState.h"
#include "engine/base/GLUtils.h"
#include "engine/base/OpenGL1x.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/GLWindowsFont.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/MainLoop.h"
#include "rtl/System.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

constexpr uint16_t cTabKey = 9;

// A class check by the class descriptors: the walks over whole control trees run once per mouse move.
template <class T> T* AsA(TObject* object)
{
    return Is<T>(object) ? static_cast<T*>(object) : nullptr;
}

} // namespace

// ---- TGLBaseComponent ----

TGLBaseComponent::TGLBaseComponent(TComponent* AOwner) : TGLBaseGuiObject(AOwner)
{
    SetWidth(50);
    SetHeight(50);
}

// The flag goes up first, because SetGuiLayout(nullptr) below must neither queue itself nor send a
// change notice from an object on its way out. Calls still waiting in the main loop or in the
// queue refer to this control and are dropped, not run.
TGLBaseComponent::~TGLBaseComponent()
{
    destroying_ = true;
    if (posted_)
        MainLoop().RemovePosted(this);
    deferred_.clear();
    SetGuiLayout(nullptr);
}

void TGLBaseComponent::Publish(TPublisher& p)
{
    using C = TGLBaseComponent;
    p.Property("RedrawAtOnce", &C::RedrawAtOnce, &C::SetRedrawAtOnce).NoDefault();
    p.Property("GuiLayout", &C::GuiLayout, &C::SetGuiLayout);
    p.Property("GuiLayoutName", &C::GuiLayoutName, &C::SetGuiLayoutName);
    p.Property("Rotation", &C::Rotation, &C::SetRotation).NoDefault();
    p.Property("AlphaChannel", &C::AlphaChannel, &C::SetAlphaChannel).Stored(&C::StoreAlphaChannel);
    p.Property("NoZWrite", &C::NoZWrite, &C::SetNoZWrite).NoDefault();
    p.Property("DoChangesOnProgress", &C::DoChangesOnProgress, &C::SetDoChangesOnProgress).NoDefault();
    p.Property("Width", &C::Width, &C::SetWidth).NoDefault();
    p.Property("Height", &C::Height, &C::SetHeight).NoDefault();
    p.Property("Left", &C::Left, &C::SetLeft).NoDefault();
    p.Property("Top", &C::Top, &C::SetTop).NoDefault();
}

// Runs the change at once, or queues it while this control draws; DoRender empties the queue in
// order when the outermost drawing ends. Without this a look could be exchanged between the steps
// of a drawing that uses it.
void TGLBaseComponent::ChangeOutsideDrawing(std::function<void()> change)
{
    if (Rendering())
        deferred_.push_back(std::move(change));
    else
        change();
}

void TGLBaseComponent::FindGuiComponent()
{
    guiComponent_ = nullptr;
    if (guiLayout_ != nullptr && !guiLayoutName_.empty())
        guiComponent_ = guiLayout_->GuiComponents()->FindItem(guiLayoutName_);
    // A newly looked up component may report one drawing error again.
    errorReported_ = false;
}

void TGLBaseComponent::SetGuiLayout(TGLGuiLayout* NewGui)
{
    if (NewGui == guiLayout_)
        return;
    // During destruction the change must happen at once: the queue has been cleared by then and no
    // drawing will come to run it.
    if (Rendering() && !destroying_) {
        deferred_.push_back([this, NewGui] { SetGuiLayout(NewGui); });
        return;
    }
    if (guiLayout_ != nullptr)
        guiLayout_->RemoveGuiComponent(this);
    // The component belongs to the old layout, so its pointer goes together with that layout.
    guiComponent_ = nullptr;
    guiLayout_ = NewGui;
    if (guiLayout_ != nullptr) {
        FindGuiComponent();
        guiLayout_->AddGuiComponent(this);
    }
    if (!destroying_)
        NotifyChange(this);
}

void TGLBaseComponent::SetGuiLayoutName(const std::string& value)
{
    if (value == guiLayoutName_)
        return;
    // The lambda takes the name by value, since the caller's string may be gone by the time a
    // queued change runs.
    ChangeOutsideDrawing([this, value] {
        guiLayoutName_ = value;
        FindGuiComponent();
        NotifyChange(this);
    });
}

// A notice from the layout means that its components may have changed, so the named one is looked
// up again before the look is rebuilt. A notice from the control itself needs the rebuild alone.
// Other senders are passed straight on to the base class.
void TGLBaseComponent::NotifyChange(TObject* Sender)
{
    if (Sender != nullptr && Sender == guiLayout_) {
        if (Rendering()) {
            // The queued call reads guiLayout_ when it runs, so a layout exchanged in the meantime
            // is the one looked at.
            deferred_.push_back([this] { NotifyChange(guiLayout_); });
            return;
        }
        FindGuiComponent();
        reBuildGui_ = true;
        SetGUIRedraw(true);
    } else if (Sender == this) {
        reBuildGui_ = true;
        SetGUIRedraw(true);
    }
    TGLBaseGuiObject::NotifyChange(Sender);
}

// Normally the flag waits for the next DoChanges. With RedrawAtOnce, or in the designer, it is
// taken back at once and turned into a structure change, so guiRedraw_ reads false right after
// being set.
void TGLBaseComponent::SetGUIRedraw(bool value)
{
    guiRedraw_ = value;
    if (value && !destroying_ && (redrawAtOnce_ || ComponentState().Contains(csDesigning))) {
        guiRedraw_ = false;
        StructureChanged();
    }
}

void TGLBaseComponent::SetRotation(float value)
{
    if (value == rotation_)
        return;
    rotation_ = value;
    NotifyChange(this);
}

void TGLBaseComponent::SetAlphaChannel(float value)
{
    // Clamping comes before the comparison: 1.5 on an opaque control becomes 1, equals the current
    // value and sends no notice.
    value = std::clamp(value, 0.0f, 1.0f);
    if (value == alphaChannel_)
        return;
    alphaChannel_ = value;
    NotifyChange(this);
}

void TGLBaseComponent::SetNoZWrite(bool value)
{
    noZWrite_ = value;
    NotifyChange(this);
}

// Gathers the move without touching the position; DoChanges applies it. Positions are absolute, as
// RenderSetup and RouteMouse use them without the parent's, so the children get the same amounts
// as this control. Moves of (3, 0) and (2, -1) before one DoChanges become a single move of (5,
// -1).
void TGLBaseComponent::MoveGUI(float XRel, float YRel)
{
    if (redrawAtOnce_)
        BeginUpdate();
    moveX_ += XRel;
    moveY_ += YRel;
    for (int i = 0; i < Count(); ++i)
        if (auto* child = AsA<TGLBaseComponent>(Children(i)))
            child->MoveGUI(XRel, YRel);
    guiRedraw_ = true;
    if (redrawAtOnce_) {
        EndUpdate();
        DoChanges();
    }
}

// Applies the gathered move to this control and then descends, so one call at the top of a tree
// brings the whole tree up to date. The update bracket holds the position changes of the control
// and its children together.
void TGLBaseComponent::DoChanges()
{
    // With RedrawAtOnce the redraw flag is taken back as soon as it is set; the gathered move still counts.
    if (guiRedraw_ || moveX_ != 0 || moveY_ != 0) {
        guiRedraw_ = false;
        BeginUpdate();
        if (moveX_ != 0)
            Position()->SetX(Position()->X() + moveX_);
        if (moveY_ != 0)
            Position()->SetY(Position()->Y() + moveY_);
        // Cleared once applied, or the next call would move the control by the same amounts again.
        moveX_ = 0;
        moveY_ = 0;
        for (int i = 0; i < Count(); ++i)
            if (auto* child = AsA<TGLBaseComponent>(Children(i)))
                child->DoChanges();
        EndUpdate();
        return;
    }
    // A control without changes of its own may still have children with some.
    for (int i = 0; i < Count(); ++i)
        if (auto* child = AsA<TGLBaseComponent>(Children(i)))
            child->DoChanges();
}

void TGLBaseComponent::DoProgress(const TProgressTimes& progressTime)
{
    TGLBaseGuiObject::DoProgress(progressTime);
    // DoChanges descends by itself, so it is enough for the topmost control of a tree to have this
    // switched on.
    if (doChangesOnProgress_)
        DoChanges();
}

// Puts the whole transform into the modelview matrix and leaves the projection as identity. The
// origin becomes the control's top left corner with y pointing up, so everything inside a control
// is drawn at negative y. At 96 DPI, in an 800 by 600 viewport, a control at Left 100 and Top 50
// is translated by (-300, 250) and scaled by (2/800, 2/600), which puts its corner at (-0.75,
// 0.83).
void TGLBaseComponent::RenderSetup(TRenderContextInfo& rci)
{
    guiLayout_->Material()->Apply(rci);
    if (alphaChannel_ != 1 && rci.GLStates != nullptr)
        rci.GLStates->SetGLMaterialAlphaChannel(GL_FRONT, alphaChannel_);
    const float f = rci.renderDPI == 96 || rci.renderDPI == 0 ? 1.0f : static_cast<float>(rci.renderDPI) / 96.0f;
    const auto cx = static_cast<float>(rci.viewPortSize.cx), cy = static_cast<float>(rci.viewPortSize.cy);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    if (auto* buffer = dynamic_cast<TGLStageBuffer*>(rci.buffer))
        glLoadMatrixf(buffer->BaseProjectionMatrix()[0].data());
    else
        glLoadIdentity();
    glScalef(2 * f / cx, 2 * f / cy, 1);
    glTranslatef(f * Left() - cx * 0.5f, cy * 0.5f - f * Top(), 0);
    // Coming after the translation, the rotation turns the control about its top left corner, not
    // its middle.
    if (rotation_ != 0)
        glRotatef(rotation_, 0, 0, 1);
    // The projection stays the current matrix from here on; RenderTeardown relies on that and pops
    // it before it switches to the modelview.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
}

void TGLBaseComponent::RenderTeardown(TRenderContextInfo& rci)
{
    // The enable bits pushed in RenderSetup cover the depth test but not the depth mask, so the
    // mask is set back by hand. The rest is undone in the reverse order of the setup.
    glDepthMask(GL_TRUE);
    glPopAttrib();
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    guiLayout_->Material()->UnApply(rci);
}

// RenderToArea leaves the rectangles of the drawn pieces in res_, where later hit tests and text
// placement find them. An exception ends in a single report, so that the other controls of the
// frame still draw.
void TGLBaseComponent::InternalRender(TRenderContextInfo& /*rci*/, bool /*renderSelf*/, bool /*renderChildren*/)
{
    if (guiComponent_ == nullptr)
        return;
    try {
        guiComponent_->RenderToArea(0, 0, Width(), Height(), res_, reBuildGui_, 1);
    } catch (const Exception& e) {
        ReportRenderError(e.Message());
    }
}

void TGLBaseComponent::ReportRenderError(const std::string& message, const std::string& caption)
{
    // The same error would come back with each frame. One report is made until FindGuiComponent
    // looks the component up anew.
    if (errorReported_)
        return;
    errorReported_ = true;
    // A box from inside the paint would stop the frame; it is shown once the frame is done.
    PostWhileAlive([message, caption] { GLPlatformServices().ShowOKMessageBox(message, caption); });
}

// The control is passed along as the owner of the call, which lets the destructor remove it from
// the main loop. posted_ spares controls that have posted nothing that search.
void TGLBaseComponent::PostWhileAlive(std::function<void()> call)
{
    posted_ = true;
    MainLoop().Post(std::move(call), this);
}

// If a drawing was passed over during the block, a redraw is asked for now. The base class's
// NotifyChange is called directly, past this class's own, which would also mark the look for
// rebuilding.
void TGLBaseComponent::UnBlockRender()
{
    renderBlocked_ = false;
    if (renderPassedOver_) {
        renderPassedOver_ = false;
        if (!destroying_)
            TGLBaseGuiObject::NotifyChange(this);
    }
}

void TGLBaseComponent::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // A blocked control keeps its children from drawing too, and remembers that it owes a drawing.
    if (renderBlocked_) {
        renderPassedOver_ = true;
        return;
    }
    // Counted, not flagged, so that a nested drawing of the same control does not run the queue
    // while the outer one still goes on.
    ++renderCount_;
    try {
        // Without a layout the control itself draws nothing, though its children do. The
        // InternalRender methods may therefore use GuiLayout() unchecked.
        if (!destroying_ && renderSelf && guiLayout_ != nullptr) {
            RenderSetup(rci);
            try {
                InternalRender(rci, renderSelf, renderChildren);
            } catch (...) {
                // The matrices and attributes must come off their stacks on failure as well, or
                // the controls drawn later would start from a wrong state.
                RenderTeardown(rci);
                throw;
            }
            RenderTeardown(rci);
            // Reached only when InternalRender returned; an exception that leaves it keeps the
            // rebuild pending for the next drawing.
            reBuildGui_ = false;
        }
        // The children draw after the teardown: on top of their parent, and from a fresh transform
        // of their own.
        if (renderChildren && Count() > 0)
            RenderChildren(0, Count() - 1, rci);
    } catch (...) {
        // The queued changes are left waiting here; the next drawing that completes runs them.
        --renderCount_;
        throw;
    }
    --renderCount_;
    if (renderCount_ == 0 && !deferred_.empty()) {
        std::vector<std::function<void()>> changes;
        // Swapped into a local list first, since a change may start something that queues another
        // one, and the list must not grow while it is walked.
        changes.swap(deferred_);
        for (auto& change : changes)
            change();
    }
}

void TGLBaseComponent::Notification(TComponent* AComponent, TOperation Operation)
{
    // The layout is already going, so its pointers are just dropped; SetGuiLayout would call back
    // into it to take this control off its list.
    if (Operation == opRemove && AComponent != nullptr && AComponent == guiLayout_) {
        guiLayout_ = nullptr;
        guiComponent_ = nullptr;
        if (!destroying_)
            NotifyChange(this);
    }
    TGLBaseGuiObject::Notification(AComponent, Operation);
}

// ---- TGLBaseControl ----

TGLBaseControl::~TGLBaseControl()
{
    // The focused control may be one of the children going with this control: it only forgets its root.
    const bool ownFocus = static_cast<TGLBaseControl*>(focusedControl_) == this;
    // A focus control can be its own root and so its own focused control. Its derived part is
    // already destroyed at this point, which is why ownFocus keeps rootControl_ from being touched
    // in that case.
    if (focusedControl_ != nullptr && !ownFocus && focusedControl_->rootControl_ == this)
        focusedControl_->rootControl_ = nullptr;
    focusedControl_ = nullptr;
    enteredControl_ = nullptr;
    activeControl_ = nullptr;
}

void TGLBaseControl::Publish(TPublisher& p)
{
    using C = TGLBaseControl;
    p.Property("FocusedControl", &C::FocusedControl, &C::SetFocusedControl);
    p.Property("OnMouseDown", &C::OnMouseDown);
    p.Property("OnMouseMove", &C::OnMouseMove);
    p.Property("OnMouseUp", &C::OnMouseUp);
    p.Property("OnMouseEnter", &C::OnMouseEnter);
    p.Property("OnMouseLeave", &C::OnMouseLeave);
    p.Property("OnAcceptMouseQuery", &C::OnAcceptMouseQuery);
}

// Tells whether the active, focused, entered or root reference of this control points at the given
// one. It compares addresses and reads nothing from the other control. Unlink asks it in both
// directions.
bool TGLBaseControl::Holds(const TComponent* control) const
{
    if (control == nullptr)
        return false;
    if (static_cast<const TComponent*>(activeControl_) == control ||
        static_cast<const TComponent*>(focusedControl_) == control ||
        static_cast<const TComponent*>(enteredControl_) == control)
        return true;
    auto* focus = Is<TGLFocusControl>(this) ? static_cast<const TGLFocusControl*>(this) : nullptr;
    return focus != nullptr && static_cast<const TComponent*>(focus->rootControl_) == control;
}

// The caller must have replaced or cleared its own reference beforehand; otherwise Holds still
// finds it and the link stays.
void TGLBaseControl::Unlink(TGLBaseControl* a, TGLBaseControl* b)
{
    // One free-notification link serves every reference between two controls: it goes with the last of them.
    if (a != nullptr && b != nullptr && !a->Holds(b) && !b->Holds(a))
        a->RemoveFreeNotification(b);
}

// The active control is offered mouse events before its siblings, which is what keeps a drag or an
// open menu going. RouteMouse drops it again if it is no longer a child of this control.
void TGLBaseControl::SetActiveControl(TGLBaseControl* value)
{
    if (value == activeControl_)
        return;
    TGLBaseControl* old = activeControl_;
    activeControl_ = value;
    Unlink(this, old);
    if (activeControl_ != nullptr)
        activeControl_->FreeNotification(this);
}

void TGLBaseControl::SetFocusedControl(TGLFocusControl* value)
{
    if (value == focusedControl_)
        return;
    TGLFocusControl* old = focusedControl_;
    if (old != nullptr) {
        // The reference is cleared before the old control hears of its loss. SetFocused has
        // overrides that act on it, such as a menu hiding itself, and what they set off must not
        // find the old control still focused here.
        focusedControl_ = nullptr;
        Unlink(this, old);
        old->SetFocused(false);
    }
    focusedControl_ = value;
    if (value != nullptr) {
        // The free notification makes the focused control report its end, so that Notification can
        // clear the pointer.
        value->FreeNotification(this);
        value->SetFocused(true);
    }
}

void TGLBaseControl::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove) {
        // The entered child itself going is past hearing its leave: its control part is destroyed by now.
        if (AComponent != nullptr && static_cast<TComponent*>(enteredControl_) == AComponent)
            enteredControl_ = nullptr;
        // The removal of another component also makes the entered child leave; the next mouse move
        // enters whatever is under the pointer then.
        LeaveEnteredControl();
        if (AComponent != nullptr) {
            if (static_cast<TComponent*>(activeControl_) == AComponent)
                activeControl_ = nullptr;
            if (static_cast<TComponent*>(focusedControl_) == AComponent)
                focusedControl_ = nullptr;
        }
    }
    TGLBaseComponent::Notification(AComponent, Operation);
}

void TGLBaseControl::DoMouseEnter()
{
    if (OnMouseEnter)
        OnMouseEnter(this);
}

// The entered child leaves first, and it does the same with its own, so OnMouseLeave runs from the
// innermost control outwards.
void TGLBaseControl::DoMouseLeave()
{
    LeaveEnteredControl();
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TGLBaseControl::LeaveEnteredControl()
{
    if (TGLBaseControl* entered = enteredControl_) {
        // Cleared before the call, so that a handler which leads back here does not make the same
        // child leave twice.
        enteredControl_ = nullptr;
        Unlink(this, entered);
        entered->DoMouseLeave();
    }
}

// Decides whether the event belongs to this control and offers it to the children before handling
// it here. The route function calls the matching mouse method of a child, whose result tells
// whether the event was taken. A return of false lets the caller try the next sibling.
bool TGLBaseControl::RouteMouse(TShiftState Shift, TGLMouseAction action, TGLMouseButton Button, int32_t X, int32_t Y,
                                const std::function<bool(TGLBaseControl*)>& route)
{
    const auto x = static_cast<float>(X), y = static_cast<float>(Y);
    // The right and bottom edges do not count: a control at Left 10 with Width 50 takes x from 10
    // to 59. A control hidden by itself or through a parent takes nothing.
    bool accept = RecursiveVisible() && Left() <= x && x < Left() + Width() && Top() <= y && y < Top() + Height();
    // The handler gets the finding and has the last word: it can refuse a point inside or accept
    // one outside. A move has no button and is reported with the middle one.
    if (OnAcceptMouseQuery)
        OnAcceptMouseQuery(this, Shift, action, action == ma_mousemove ? GLWindows::mbMiddle : Button, X, Y, accept);
    if (!accept)
        return false;
    // A control that keeps its mouse events does not offer them to its children at all.
    if (!keepMouseEvents_) {
        // A control that moved elsewhere is no longer this one's to favour.
        if (activeControl_ != nullptr && activeControl_->Parent() != this)
            SetActiveControl(nullptr);
        // When the active child takes the event, the enter and leave tracking below is skipped, so
        // the entered child stays the same during a drag.
        if (activeControl_ != nullptr && route(activeControl_))
            return true;
        // Children are drawn from first to last, so the last one lies on top and is asked first.
        for (int i = Count(); i-- > 0;) {
            // A handler run by an earlier route call may have removed children, which can leave
            // the index past the end.
            if (i >= Count())
                continue;
            auto* child = AsA<TGLBaseControl>(Children(i));
            if (child == nullptr || child == activeControl_)
                continue;
            if (!route(child))
                continue;
            if (action == ma_mousemove && child != enteredControl_) {
                // The old child leaves before the new one is entered, so handlers never see two
                // siblings entered together.
                LeaveEnteredControl();
                enteredControl_ = child;
                // Freed while entered, the child must not be left later.
                child->FreeNotification(this);
                child->DoMouseEnter();
            }
            return true;
        }
    }
    // No child took the move, so the pointer is over this control's own surface.
    if (action == ma_mousemove)
        LeaveEnteredControl();
    switch (action) {
    case ma_mousedown:
        InternalMouseDown(Shift, Button, X, Y);
        break;
    case ma_mouseup:
        InternalMouseUp(Shift, Button, X, Y);
        break;
    case ma_mousemove:
        InternalMouseMove(Shift, X, Y);
        break;
    }
    // Taken even when no handler is set: a visible control covers the siblings beneath it.
    return true;
}

bool TGLBaseControl::MouseDown(TObject* Sender, TGLMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    // The lambda calls the child's own MouseDown, so a child that overrides it, as the popup menu
    // does, decides for itself.
    return RouteMouse(Shift, ma_mousedown, Button, X, Y,
                      [&](TGLBaseControl* c) { return c->MouseDown(Sender, Button, Shift, X, Y); });
}

bool TGLBaseControl::MouseUp(TObject* Sender, TGLMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    return RouteMouse(Shift, ma_mouseup, Button, X, Y,
                      [&](TGLBaseControl* c) { return c->MouseUp(Sender, Button, Shift, X, Y); });
}

bool TGLBaseControl::MouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)
{
    return RouteMouse(Shift, ma_mousemove, GLWindows::mbMiddle, X, Y,
                      [&](TGLBaseControl* c) { return c->MouseMove(Sender, Shift, X, Y); });
}

void TGLBaseControl::InternalMouseDown(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y)
{
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TGLBaseControl::InternalMouseUp(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y)
{
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
}

void TGLBaseControl::InternalMouseMove(TShiftState Shift, int32_t X, int32_t Y)
{
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
}

// Keys enter at the root control, which hands them to the focused one; with no focus they are
// dropped. Key is passed by reference along the whole way, so a handler's change reaches the
// caller.
void TGLBaseControl::KeyPress(TObject* Sender, char& Key)
{
    if (focusedControl_ != nullptr)
        focusedControl_->KeyPress(Sender, Key);
}

void TGLBaseControl::KeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift)
{
    if (focusedControl_ != nullptr)
        focusedControl_->KeyDown(Sender, Key, Shift);
}

void TGLBaseControl::KeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift)
{
    if (focusedControl_ != nullptr)
        focusedControl_->KeyUp(Sender, Key, Shift);
}

// ---- TGLBaseFontControl ----

TGLBaseFontControl::TGLBaseFontControl(TComponent* AOwner) : TGLBaseControl(AOwner) {}

TGLBaseFontControl::~TGLBaseFontControl()
{
    // Takes the control off the font's list of users, where its address would otherwise remain.
    SetBitmapFont(nullptr);
}

void TGLBaseFontControl::Publish(TPublisher& p)
{
    using C = TGLBaseFontControl;
    p.Property("BitmapFont", &C::BitmapFont, &C::SetBitmapFont);
    p.Property("DefaultColor", &C::DefaultColor, &C::SetDefaultColor).NoDefault();
}

// Without a font of its own the control adopts the layout's on first use and registers with it.
// From then on it keeps that font, even if the layout gets another one. In the designer and during
// destruction the layout's font is returned without being adopted.
TGLCustomBitmapFont* TGLBaseFontControl::BitmapFont()
{
    if (bitmapFont_ != nullptr)
        return bitmapFont_;
    TGLCustomBitmapFont* font = GuiLayout() != nullptr ? GuiLayout()->BitmapFont() : nullptr;
    if (font != nullptr && !ComponentState().Contains(csDesigning) && !Destroying())
        SetBitmapFont(font);
    return font;
}

// Registration as a user and the free notification go together: both are taken off the old font
// before both are made with the new one.
void TGLBaseFontControl::SetBitmapFont(TGLCustomBitmapFont* value)
{
    if (value == bitmapFont_)
        return;
    if (bitmapFont_ != nullptr) {
        bitmapFont_->UnRegisterUser(this);
        bitmapFont_->RemoveFreeNotification(this);
    }
    bitmapFont_ = value;
    if (bitmapFont_ != nullptr) {
        bitmapFont_->RegisterUser(this);
        bitmapFont_->FreeNotification(this);
    }
    SetGUIRedraw(true);
}

TColor TGLBaseFontControl::DefaultColor() const
{
    return ConvertColorVector(defaultColor_);
}

void TGLBaseFontControl::SetDefaultColor(TColor value)
{
    defaultColor_ = ConvertWinColor(value);
    SetGUIRedraw(true);
    NotifyChange(this);
}

void TGLBaseFontControl::Notification(TComponent* AComponent, TOperation Operation)
{
    // The font is going, so the pointer is dropped without unregistering from it.
    if (Operation == opRemove && AComponent != nullptr && static_cast<TComponent*>(bitmapFont_) == AComponent)
        bitmapFont_ = nullptr;
    TGLBaseControl::Notification(AComponent, Operation);
}

// The height of a system font is negative when it gives the character height, hence the absolute
// value. With no font the result is -1, which callers must not take for a height.
int32_t TGLBaseFontControl::GetFontHeight()
{
    TGLCustomBitmapFont* font = BitmapFont();
    if (font == nullptr)
        return -1;
    if (auto* windowsFont = dynamic_cast<TGLWindowsBitmapFont*>(font))
        return std::abs(windowsFont->Font()->Height());
    return font->CharHeight();
}

void TGLBaseFontControl::DrawTextAt(TRenderContextInfo& rci, float X, float Y, const std::string& Data,
                                    const TColorVector& Color)
{
    TGLCustomBitmapFont* font = BitmapFont();
    if (font == nullptr)
        return;
    // Rounding to whole units keeps the glyphs on pixel borders, where they stay sharp.
    const TVector position{static_cast<float>(Round(X)), static_cast<float>(Round(Y)), 0, 0};
    font->RenderString(rci, Data, taLeftJustify, tlTop, Color, &position, false);
}

// The rectangle is counted downwards from the control's top, as in res_, while drawing goes to
// negative y, hence the minus sign. For X 10 to 90 and a text 40 wide, x is 30. For Y 4 to 24 and
// a font 16 high, y is -6, and the added 2 raises the text to -4.
void TGLBaseFontControl::DrawTextCentered(TRenderContextInfo& rci, float X1, float Y1, float X2, float Y2,
                                          const std::string& Data, const TColorVector& Color)
{
    TGLCustomBitmapFont* font = BitmapFont();
    if (font == nullptr)
        return;
    const float width = static_cast<float>(font->CalcStringWidth(Data));
    const float x = static_cast<float>(Round((X1 + X2 - width) * 0.5));
    const float y = static_cast<float>(Round(-(Y1 + Y2 - static_cast<float>(GetFontHeight())) * 0.5) + 2);
    DrawTextAt(rci, x, y, Data, Color);
}

// ---- TGLBaseTextControl ----

void TGLBaseTextControl::Publish(TPublisher& p)
{
    p.Property("Caption", &TGLBaseTextControl::Caption, &TGLBaseTextControl::SetCaption);
}

// The caption does not affect the rectangles of the look, so a redraw is enough and no rebuild is
// asked for.
void TGLBaseTextControl::SetCaption(const std::string& value)
{
    caption_ = value;
    SetGUIRedraw(true);
}

// ---- TGLFocusControl ----

TGLFocusControl::~TGLFocusControl()
{
    // The root calls SetFocused on this control once more, which works here because this part of
    // the object still exists. A control that is its own root is left to the base destructor.
    if (focused_ && rootControl_ != nullptr && rootControl_ != this && rootControl_->FocusedControl() == this)
        rootControl_->SetFocusedControl(nullptr);
}

void TGLFocusControl::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent != nullptr && static_cast<TComponent*>(rootControl_) == AComponent)
        rootControl_ = nullptr;
    TGLBaseTextControl::Notification(AComponent, Operation);
}

void TGLFocusControl::Publish(TPublisher& p)
{
    using C = TGLFocusControl;
    // Found from the tree, never read back: a stream holds no value for it.
    p.Property("RootControl", &C::RootControl, nullptr).Stored(false);
    p.Property("Focused", &C::Focused, &C::SetFocused).NoDefault();
    p.Property("FocusedColor", &C::FocusedColor, &C::SetFocusedColor).NoDefault();
    p.Property("OnKeyDown", &C::OnKeyDown);
    p.Property("OnKeyUp", &C::OnKeyUp);
    p.Property("OnKeyPress", &C::OnKeyPress);
}

// Looked up on first use and then remembered. The result is not null: a control with no other
// control above it is its own root. Callers rely on this and use it unchecked.
TGLBaseControl* TGLFocusControl::RootControl()
{
    if (rootControl_ == nullptr)
        ReGetRootControl();
    return rootControl_;
}

// Climbs as long as the parents are GUI components and keeps the last control met, so a plain
// component between two controls does not end the search. The first parent that is no GUI
// component does.
void TGLFocusControl::ReGetRootControl()
{
    TGLBaseControl* root = this;
    for (TGLBaseSceneObject* p = Parent(); dynamic_cast<TGLBaseComponent*>(p) != nullptr; p = p->Parent())
        if (auto* control = dynamic_cast<TGLBaseControl*>(p))
            root = control;
    TGLBaseControl* old = rootControl_;
    rootControl_ = root;
    // No link is made from a control to itself, so there is none to take off when it was its own
    // root. Unlink accepts the null of a first look-up.
    if (old != this)
        Unlink(old, this);
    if (root != this)
        root->FreeNotification(this);
}

void TGLFocusControl::MoveTo(TGLBaseSceneObject* newParent)
{
    TGLBaseTextControl::MoveTo(newParent);
    // The new parent may stand in another tree, so the remembered root is looked up again after
    // the move.
    ReGetRootControl();
}

TColor TGLFocusControl::FocusedColor() const
{
    return ConvertColorVector(focusedColor_);
}

void TGLFocusControl::SetFocusedColor(TColor value)
{
    focusedColor_ = ConvertWinColor(value);
    SetGUIRedraw(true);
}

// Changes this control's flag alone. The root's reference is not touched, so the way to move the
// focus is SetFocus, which goes through the root and makes the old control lose its flag.
void TGLFocusControl::SetFocused(bool value)
{
    if (value == focused_)
        return;
    focused_ = value;
    SetGUIRedraw(true);
}

void TGLFocusControl::SetFocus()
{
    RootControl()->SetFocusedControl(this);
}

void TGLFocusControl::DoKeyPress(TObject* Sender, char& Key)
{
    if (OnKeyPress)
        OnKeyPress(Sender, Key);
}

void TGLFocusControl::DoKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift)
{
    if (OnKeyDown)
        OnKeyDown(Sender, Key, Shift);
}

void TGLFocusControl::DoKeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift)
{
    if (OnKeyUp)
        OnKeyUp(Sender, Key, Shift);
}

void TGLFocusControl::TabKey(bool tab)
{
    if (!tab)
        return;
    // A key press carries no shift state, so the one stored by the last key down or key up is
    // used.
    if (shiftState_.Contains(ssShift))
        PrevControl();
    else
        NextControl();
}

void TGLFocusControl::KeyPress(TObject* Sender, char& Key)
{
    // The handler runs first and gets Key by reference: by changing a tab to something else it
    // keeps the focus from moving.
    DoKeyPress(Sender, Key);
    TabKey(Key == static_cast<char>(cTabKey));
}

void TGLFocusControl::KeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift)
{
    // Stored before the handler and TabKey run, since TabKey reads it to choose the direction.
    shiftState_ = Shift;
    DoKeyDown(Sender, Key, Shift);
    TabKey(Key == cTabKey);
}

void TGLFocusControl::KeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift)
{
    shiftState_ = Shift;
    DoKeyUp(Sender, Key, Shift);
    TabKey(Key == cTabKey);
}

void TGLFocusControl::NextControl()
{
    Navigate(false);
}

void TGLFocusControl::PrevControl()
{
    Navigate(true);
}

// Backwards through the tree for the next control, forwards for the previous one; components that show are
// entered, focus controls are candidates but never entered, and the top level is scanned a second time once.
void TGLFocusControl::Navigate(bool forward)
{
    // Takes the place of this control among its siblings as the starting point. Of three visible
    // focus controls at 0, 1 and 2, NextControl goes from 1 to 0, and from 0 round to 2.
    auto* level = dynamic_cast<TGLBaseComponent*>(Parent());
    if (level == nullptr)
        return;
    int index = level->IndexOfChild(this);
    // Nothing inside a hidden component can be chosen, so the search starts at the first level
    // upwards that shows. If the topmost one is hidden too, the focus is given up.
    while (!level->RecursiveVisible()) {
        auto* up = dynamic_cast<TGLBaseComponent*>(level->Parent());
        if (up == nullptr) {
            RootControl()->SetFocusedControl(nullptr);
            return;
        }
        index = up->IndexOfChild(level);
        level = up;
    }
    TGLBaseComponent* top = level;
    while (auto* up = dynamic_cast<TGLBaseComponent*>(top->Parent()))
        top = up;
    bool restarted = false;
    for (;;) {
        bool entered = false;
        // index itself is left out of the scan. Values of -1 and Count() therefore stand for a
        // whole level, taken forwards and backwards.
        for (int i = forward ? index + 1 : index - 1; forward ? i < level->Count() : i >= 0; i += forward ? 1 : -1) {
            TGLBaseSceneObject* child = level->Children(i);
            if (auto* focus = dynamic_cast<TGLFocusControl*>(child)) {
                if (focus->RecursiveVisible()) {
                    focus->SetFocus();
                    return;
                }
                // A hidden focus control is passed over together with what it contains.
                continue;
            }
            auto* component = dynamic_cast<TGLBaseComponent*>(child);
            if (component != nullptr && component->RecursiveVisible()) {
                // The scan goes on inside this component, from its first child or its last,
                // depending on the direction.
                level = component;
                index = forward ? -1 : component->Count();
                entered = true;
                break;
            }
        }
        if (entered)
            continue;
        if (level != top) {
            // This level is used up, so the scan returns to the parent and goes on just beyond the
            // component it came from.
            auto* up = static_cast<TGLBaseComponent*>(level->Parent());
            index = up->IndexOfChild(level);
            level = up;
            continue;
        }
        // One fresh start at the far end of the top level gives the wrap-around. The flag ends the
        // search when the second scan finds nothing either.
        if (!restarted) {
            restarted = true;
            index = forward ? -1 : top->Count();
            continue;
        }
        // No visible focus control exists in the tree: the search for the previous control gives
        // the focus up, the one for the next keeps it here.
        if (forward)
            RootControl()->SetFocusedControl(nullptr);
        else
            SetFocus();
        return;
    }
}

void TGLFocusControl::NotifyHide()
{
    TGLBaseTextControl::NotifyHide();
    // The focus moves on after the base class has dealt with the hiding, because Navigate chooses
    // among visible controls and should not come back to this one.
    TGLBaseControl* root = RootControl();
    if (root != nullptr && root->FocusedControl() == this && focused_)
        PrevControl();
}

// ---- Groups ----

TGLBaseControl* FindRootControl(TGLBaseControl* control)
{
    // The same climb as in ReGetRootControl, for controls that keep no root of their own, such as
    // check boxes.
    TGLBaseControl* root = control;
    for (TGLBaseSceneObject* p = control->Parent(); Is<TGLBaseComponent>(p); p = p->Parent())
        if (auto* c = AsA<TGLBaseControl>(p))
            root = c;
    return root;
}

// Searches depth first and stops at the first pressed button or checked box of the group, which
// suffices because the setters keep at most one of them down. Buttons and boxes share the group
// numbers. A caller must not have its own flag set yet, or the search may find and release the
// caller itself.
bool UnpressGroup(TGLBaseSceneObject* root, int32_t group)
{
    if (root == nullptr)
        return false;
    if (auto* button = dynamic_cast<TGLButton*>(root);
        button != nullptr && button->Group() == group && button->Pressed()) {
        button->SetPressed(false);
        return true;
    }
    if (auto* box = dynamic_cast<TGLCheckBox*>(root); box != nullptr && box->Group() == group && box->Checked()) {
        box->SetChecked(false);
        return true;
    }
    for (int i = 0; i < root->Count(); ++i)
        if (UnpressGroup(root->Children(i), group))
            return true;
    return false;
}

// ---- TGLForm ----

void TGLForm::Publish(TPublisher& p)
{
    using C = TGLForm;
    p.Property("TitleColor", &C::TitleColor, &C::SetTitleColor).NoDefault();
    p.Property("OnCanMove", &C::OnCanMove);
    p.Property("OnCanResize", &C::OnCanResize);
    p.Property("OnCanClose", &C::OnCanClose);
    p.Property("OnShow", &C::OnShow);
    p.Property("OnHide", &C::OnHide);
    p.Property("OnMoving", &C::OnMoving);
    p.Property("TitleOffset", &C::TitleOffset, &C::SetTitleOffset).NoDefault();
}

TColor TGLForm::TitleColor() const
{
    return ConvertColorVector(titleColor_);
}

void TGLForm::SetTitleColor(TColor value)
{
    titleColor_ = ConvertWinColor(value);
    SetGUIRedraw(true);
}

void TGLForm::Close()
{
    // Without a handler, closing just hides the form.
    TGLFormCloseOptions option = co_Hide;
    if (OnCanClose)
        OnCanClose(this, option);
    switch (option) {
    case co_Hide:
        SetVisible(false);
        break;
    case co_Destroy:
        // Closed from inside its own routing (a child's handler, say): the callers up the stack still use the
        // form, so it goes once the event is over.
        SetVisible(false);
        // If the form is freed before the call runs, its destructor takes the call back, so the
        // form is not deleted twice.
        PostWhileAlive([this] { delete this; });
        break;
    case co_Ignore:
        break;
    }
}

void TGLForm::NotifyShow()
{
    // Read before the base class changes the visibility, so OnShow runs for a real change and not
    // for a repeated notice.
    const bool changed = !RecursiveVisible();
    TGLBaseTextControl::NotifyShow();
    if (changed && OnShow)
        OnShow(this);
}

void TGLForm::NotifyHide()
{
    const bool changed = RecursiveVisible();
    TGLBaseTextControl::NotifyHide();
    if (changed && OnHide)
        OnHide(this);
}

bool TGLForm::MouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)
{
    // During a drag the form takes the move without the bounds check of RouteMouse; a fast pointer
    // would otherwise leave the form and the drag would stall.
    if (moving_) {
        InternalMouseMove(Shift, X, Y);
        return true;
    }
    return TGLBaseTextControl::MouseMove(Sender, Shift, X, Y);
}

bool TGLForm::MouseUp(TObject* Sender, TGLMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    // The release is likewise accepted outside the bounds, so the drag ends wherever the button is
    // let go.
    if (moving_ && Button == GLWindows::mbLeft) {
        InternalMouseUp(Shift, Button, X, Y);
        return true;
    }
    return TGLBaseTextControl::MouseUp(Sender, Button, Shift, X, Y);
}

void TGLForm::InternalMouseDown(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y)
{
    // The title bar reaches down to the lower edge of the top piece as last drawn. Below it, the
    // event is an ordinary mouse down; inside it, the left button may start a drag and OnMouseDown
    // is not called.
    if (static_cast<float>(Y) - Top() >= res_[GLAlTop].Y2) {
        TGLBaseTextControl::InternalMouseDown(Shift, Button, X, Y);
        return;
    }
    if (Button != GLWindows::mbLeft)
        return;
    bool can = true;
    if (OnCanMove)
        OnCanMove(this, can);
    if (!can)
        return;
    // Later moves are measured from this point.
    lastX_ = X;
    lastY_ = Y;
    moving_ = true;
    // As the active child the form is offered the moves before its siblings, even when the pointer
    // is over one of them.
    if (auto* parent = dynamic_cast<TGLFocusControl*>(Parent()))
        parent->SetActiveControl(this);
}

void TGLForm::InternalMouseMove(TShiftState Shift, int32_t X, int32_t Y)
{
    if (!moving_) {
        // Moves over the title area are not reported to OnMouseMove.
        if (static_cast<float>(Y) - Top() >= cClientTop)
            TGLBaseTextControl::InternalMouseMove(Shift, X, Y);
        return;
    }
    if (X == lastX_ && Y == lastY_)
        return;
    // The form follows the pointer by the distance since the last event; OnMoving gets the
    // intended place and may correct it before it is used.
    float newLeft = Left() + static_cast<float>(X - lastX_);
    float newTop = Top() + static_cast<float>(Y - lastY_);
    if (OnMoving)
        OnMoving(this, newLeft, newTop);
    // The difference is passed on because Left() may not change until DoChanges: steps of 7 and
    // then 3 within one frame add up to 10.
    MoveGUI(newLeft - Left(), newTop - Top());
    lastX_ = X;
    lastY_ = Y;
}

void TGLForm::InternalMouseUp(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y)
{
    if (Button == GLWindows::mbLeft && moving_) {
        moving_ = false;
        // The form gives up the active place only if it still holds it; another control may have
        // taken it during the drag.
        if (auto* parent = dynamic_cast<TGLFocusControl*>(Parent());
            parent != nullptr && parent->ActiveControl() == this)
            parent->SetActiveControl(nullptr);
        return;
    }
    if (static_cast<float>(Y) - Top() >= cClientTop)
        TGLBaseTextControl::InternalMouseUp(Shift, Button, X, Y);
}

void TGLForm::InternalRender(TRenderContextInfo& rci, bool /*renderSelf*/, bool /*renderChildren*/)
{
    if (GuiComponent() == nullptr)
        return;
    GuiComponent()->RenderToArea(0, 0, Width(), Height(), res_, ReBuildGui(), 1);
    TGLCustomBitmapFont* font = BitmapFont();
    if (font == nullptr)
        return;
    TColorVector color = titleColor_;
    // The title takes its translucency from the whole form, whatever alpha its own colour holds.
    color[3] = AlphaChannel();
    const TGUIRect& title = res_[GLAlTop];
    const auto width = static_cast<float>(font->CalcStringWidth(Caption()));
    // Centres the caption in the top piece. With X 0 to 200 and a text 80 wide, x is 60. With Y 0
    // to 24, a font 16 high and a title offset of 2, y is 2 - 4 = -2, so a positive offset raises
    // the text.
    DrawTextAt(rci, (title.X1 + title.X2 - width) * 0.5f,
               titleOffset_ - (title.Y1 + title.Y2 - static_cast<float>(GetFontHeight())) * 0.5f, Caption(), color);
}

// ---- TGLButton ----

TGLButton::TGLButton(TComponent* AOwner) : TGLFocusControl(AOwner), bitBtn_(std::make_unique<TGLMaterial>(this)) {}

TGLButton::~TGLButton() = default;

void TGLButton::Publish(TPublisher& p)
{
    using C = TGLButton;
    p.Property("Group", &C::Group, &C::SetGroup).NoDefault();
    p.Property("BitBtn", &C::BitBtn, &C::SetBitBtn);
    p.Property("Pressed", &C::Pressed, &C::SetPressed).NoDefault();
    p.Property("OnButtonClick", &C::OnButtonClick);
    p.Property("GuiLayoutNamePressed", &C::GuiLayoutNamePressed, &C::SetGuiLayoutNamePressed).NoDefault();
    p.Property("LogicWidth", &C::LogicWidth, &C::SetLogicWidth).NoDefault();
    p.Property("LogicHeight", &C::LogicHeight, &C::SetLogicHeight).NoDefault();
    p.Property("XOffset", &C::XOffset, &C::SetXOffset).NoDefault();
    p.Property("YOffset", &C::YOffset, &C::SetYOffset).NoDefault();
    p.Property("AllowUp", &C::AllowUp, &C::SetAllowUp).NoDefault();
}

// With no layout or no name the pointer stays null, and a pressed button then draws no background.
void TGLButton::FindPressedComponent()
{
    guiPressedComponent_ = nullptr;
    if (GuiLayout() != nullptr && !guiLayoutNamePressed_.empty())
        guiPressedComponent_ = GuiLayout()->GuiComponents()->FindItem(guiLayoutNamePressed_);
}

void TGLButton::SetGuiLayout(TGLGuiLayout* NewGui)
{
    if (NewGui == GuiLayout())
        return;
    TGLFocusControl::SetGuiLayout(NewGui);
    // If the base class had to queue its change of layout, this one is queued behind it and so
    // finds the new layout in place.
    ChangeOutsideDrawing([this] {
        FindPressedComponent();
        SetReBuildGui(true);
        SetGUIRedraw(true);
    });
}

void TGLButton::NotifyChange(TObject* Sender)
{
    // The pressed look comes from the same layout as the normal one, so it has to be looked up
    // again too.
    if (Sender != nullptr && Sender == GuiLayout())
        ChangeOutsideDrawing([this] { FindPressedComponent(); });
    TGLFocusControl::NotifyChange(Sender);
}

void TGLButton::SetGuiLayoutNamePressed(const std::string& value)
{
    if (value == guiLayoutNamePressed_)
        return;
    ChangeOutsideDrawing([this, value] {
        guiLayoutNamePressed_ = value;
        FindPressedComponent();
        NotifyChange(this);
    });
}

void TGLButton::SetBitBtn(TGLMaterial* value)
{
    bitBtn_->Assign(value);
    NotifyChange(this);
}

void TGLButton::DestroyHandle()
{
    TGLFocusControl::DestroyHandle();
    // The picture's material holds graphics handles besides those of the base class.
    bitBtn_->DestroyHandles();
}

void TGLButton::SetPressed(bool value)
{
    if (value == pressed_)
        return;
    ChangeOutsideDrawing([this, value] {
        // Checked once more, since a queued change runs later and an earlier one in the queue may
        // already have set this state.
        if (value == pressed_)
            return;
        // The others in the group are released while this button still counts as up, or the search
        // could stop at this button instead. A negative group means the button belongs to none.
        if (value && group_ >= 0)
            UnpressGroup(RootControl(), group_);
        pressed_ = value;
        // A press counts as a click however it came about, by mouse, key or code; a release does
        // not.
        if (pressed_ && OnButtonClick)
            OnButtonClick(this);
        NotifyChange(this);
    });
}

void TGLButton::SetGroup(int32_t value)
{
    group_ = value;
    if (pressed_ && group_ >= 0) {
        // The flag is lowered for the search so that UnpressGroup passes this button over and
        // releases the one already down in the new group. Being set directly, it causes no click.
        pressed_ = false;
        UnpressGroup(RootControl(), group_);
        pressed_ = true;
    }
}

void TGLButton::SetLogicWidth(float value)
{
    logicWidth_ = value;
    NotifyChange(this);
}

void TGLButton::SetLogicHeight(float value)
{
    logicHeight_ = value;
    NotifyChange(this);
}

void TGLButton::SetXOffset(float value)
{
    xOffset_ = value;
    NotifyChange(this);
}

void TGLButton::SetYOffset(float value)
{
    yOffset_ = value;
    NotifyChange(this);
}

void TGLButton::SetFocused(bool value)
{
    TGLFocusControl::SetFocused(value);
    // A button outside a group is held down by the mouse or a key. Once the focus is gone the
    // release may reach another control, so the button goes up here. Grouped buttons keep their
    // state.
    if (!value && group_ < 0)
        SetPressed(false);
}

void TGLButton::InternalMouseDown(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y)
{
    SetFocus();
    TGLFocusControl::InternalMouseDown(Shift, Button, X, Y);
    // With AllowUp a second press releases the button again, which matters in a group, where
    // letting the mouse go does not. Without it a press on a button already down changes nothing.
    if (Button == GLWindows::mbLeft)
        SetPressed(allowUp_ ? !pressed_ : true);
}

void TGLButton::InternalMouseUp(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y)
{
    if (Button == GLWindows::mbLeft && group_ < 0)
        SetPressed(false);
    TGLFocusControl::InternalMouseUp(Shift, Button, X, Y);
}

void TGLButton::DoKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift)
{
    // OnKeyDown runs first, and the Key it leaves behind decides whether the button goes down.
    TGLFocusControl::DoKeyDown(Sender, Key, Shift);
    if (Key == 32 || Key == 13)
        SetPressed(true);
}

void TGLButton::DoKeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift)
{
    if ((Key == 32 || Key == 13) && group_ < 0)
        SetPressed(false);
    TGLFocusControl::DoKeyUp(Sender, Key, Shift);
}

void TGLButton::InternalRender(TRenderContextInfo& rci, bool /*renderSelf*/, bool /*renderChildren*/)
{
    // If the pressed state has no component, the background is left out, and picture and caption
    // are placed by the rectangles of the last look drawn.
    TGLGuiComponent* component = pressed_ ? guiPressedComponent_ : GuiComponent();
    if (component != nullptr)
        component->RenderToArea(0, 0, Width(), Height(), res_, ReBuildGui(), 1);
    RenderPicture(rci);
    if (BitmapFont() == nullptr)
        return;
    TColorVector color = Focused() ? FocusedColorVector() : DefaultColorVector();
    color[3] = AlphaChannel();
    const TGUIRect& centre = res_[GLAlCenter];
    DrawTextCentered(rci, centre.X1, centre.Y1, centre.X2, centre.Y2, Caption(), color);
}

// The picture is the texture of BitBtn, or while that is disabled, of the library material BitBtn names.
void TGLButton::RenderPicture(TRenderContextInfo& rci)
{
    TGLMaterial* picture = nullptr;
    TGLLibMaterial* libPicture = nullptr;
    if (bitBtn_->HasTexture() && bitBtn_->Texture()->Enabled())
        picture = bitBtn_.get();
    else if (bitBtn_->MaterialLibrary() != nullptr)
        if ((libPicture = pictureLookUp_.Find(bitBtn_->MaterialLibrary(), bitBtn_->LibMaterialName())) != nullptr)
            picture = libPicture->Material();
    if (picture == nullptr)
        return;
    TGLTexture* texture = picture->Texture();
    // As long as the texture reports no size, that of its image is used.
    auto tw = static_cast<float>(texture->TexWidth());
    auto th = static_cast<float>(texture->TexHeight());
    if (tw == 0)
        tw = static_cast<float>(texture->Image()->Width());
    if (th == 0)
        th = static_cast<float>(texture->Image()->Height());
    // An empty picture has nothing to show.
    if (tw <= 0 || th <= 0)
        return;
    // The layout's material is in force during InternalRender and RenderTeardown takes it off
    // again, so it has to step aside for the picture and be put back afterwards.
    GuiLayout()->Material()->UnApply(rci);
    if (libPicture != nullptr)
        libPicture->Apply(rci);
    else
        picture->Apply(rci);
    // The offsets work against the axes of the screen: a larger XOffset moves the picture left, a
    // larger YOffset moves it up.
    const float cx = res_[GLAlCenter].X1 - xOffset_;
    const float cy = yOffset_ - res_[GLAlCenter].Y1;
    // The picture is drawn at its own scale, not stretched to the button. With a LogicWidth of 33
    // and a texture 64 wide, w is 32 and the right edge gets the texture coordinate 0.5.
    const float w = logicWidth_ - 1;
    const float h = logicHeight_ - 1;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(cx, cy);
    glTexCoord2f(0, -h / th);
    glVertex2f(cx, cy - h);
    glTexCoord2f(w / tw, -h / th);
    glVertex2f(cx + w, cy - h);
    glTexCoord2f(w / tw, 0);
    glVertex2f(cx + w, cy);
    glEnd();
    if (libPicture != nullptr)
        libPicture->UnApply(rci);
    else
        picture->UnApply(rci);
    GuiLayout()->Material()->Apply(rci);
    // Applying the material again brings back its own alpha, so the control's is set anew, as in
    // RenderSetup.
    if (AlphaChannel() != 1 && rci.GLStates != nullptr)
        rci.GLStates->SetGLMaterialAlphaChannel(GL_FRONT, AlphaChannel());
}

// ---- TGLCheckBox ----

void TGLCheckBox::Publish(TPublisher& p)
{
    using C = TGLCheckBox;
    p.Property("Group", &C::Group, &C::SetGroup).NoDefault();
    p.Property("Checked", &C::Checked, &C::SetChecked).NoDefault();
    p.Property("OnChange", &C::OnChange);
    p.Property("GuiLayoutNameChecked", &C::GuiLayoutNameChecked, &C::SetGuiLayoutNameChecked).NoDefault();
}

void TGLCheckBox::FindCheckedComponent()
{
    guiCheckedComponent_ = nullptr;
    if (GuiLayout() != nullptr && !guiLayoutNameChecked_.empty())
        guiCheckedComponent_ = GuiLayout()->GuiComponents()->FindItem(guiLayoutNameChecked_);
}

void TGLCheckBox::SetGuiLayout(TGLGuiLayout* NewGui)
{
    if (NewGui == GuiLayout())
        return;
    TGLBaseControl::SetGuiLayout(NewGui);
    // Queued behind the base class's change if a drawing is under way, so the look-up sees the new
    // layout.
    ChangeOutsideDrawing([this] {
        FindCheckedComponent();
        SetReBuildGui(true);
        SetGUIRedraw(true);
    });
}

void TGLCheckBox::NotifyChange(TObject* Sender)
{
    if (Sender != nullptr && Sender == GuiLayout())
        ChangeOutsideDrawing([this] { FindCheckedComponent(); });
    TGLBaseControl::NotifyChange(Sender);
}

void TGLCheckBox::SetGuiLayoutNameChecked(const std::string& value)
{
    if (value == guiLayoutNameChecked_)
        return;
    ChangeOutsideDrawing([this, value] {
        guiLayoutNameChecked_ = value;
        FindCheckedComponent();
        NotifyChange(this);
    });
}

void TGLCheckBox::SetChecked(bool value)
{
    if (value == checked_)
        return;
    ChangeOutsideDrawing([this, value] {
        if (value == checked_)
            return;
        // As with the button, the rest of the group is cleared while this box still counts as
        // unchecked.
        if (value && group_ >= 0)
            UnpressGroup(FindRootControl(this), group_);
        checked_ = value;
        NotifyChange(this);
        // Runs after the notice, and for clearing as well as for checking; a box cleared through
        // its group reports it too.
        if (OnChange)
            OnChange(this);
    });
}

void TGLCheckBox::SetGroup(int32_t value)
{
    group_ = value;
    if (checked_ && group_ >= 0) {
        // Lowered during the search so that the box does not find itself; set directly, so
        // OnChange stays quiet for it.
        checked_ = false;
        UnpressGroup(FindRootControl(this), group_);
        checked_ = true;
    }
}

void TGLCheckBox::InternalMouseDown(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y)
{
    // The box changes with whichever button is pressed, and before OnMouseDown runs, so the
    // handler sees the new state.
    SetChecked(!checked_);
    TGLBaseControl::InternalMouseDown(Shift, Button, X, Y);
}

void TGLCheckBox::InternalRender(TRenderContextInfo& /*rci*/, bool /*renderSelf*/, bool /*renderChildren*/)
{
    TGLGuiComponent* component = checked_ ? guiCheckedComponent_ : GuiComponent();
    if (component != nullptr)
        component->RenderToArea(0, 0, Width(), Height(), res_, ReBuildGui(), 1);
}

// ---- TGLEdit ----

std::string FitEditText(const std::string& text, int32_t selStart, bool focused, float room,
                        const std::function<int32_t(const std::string&)>& textWidth)
{
    // Chooses the part of the text that fits into the room. A focused edit shows a stretch around
    // the caret, an unfocused one the beginning. Without room, the result is empty.
    if (room <= 0)
        return {};
    const auto width = static_cast<float>(textWidth(text));
    // A width of 0 or less gives no measure to divide by, so the text is returned whole.
    if (width <= 0 || width <= room)
        return text;
    const auto length = static_cast<int32_t>(text.size());
    if (focused) {
        // Estimates the count from the average character width and takes one off as a reserve. For
        // 20 characters 200 wide and a room of 100, n is 9.
        const int32_t n = static_cast<int32_t>(std::trunc(static_cast<float>(length) * room / width)) - 1;
        if (n <= 0)
            return {};
        // With n = 9, a caret at 5 shows nine characters from the fifth on. At 15 the stretch
        // would pass the end, since 15 + 9 is over 20, and the last nine are shown instead.
        if (selStart >= 1 && selStart < length - 1 && selStart + n < length)
            return text.substr(static_cast<size_t>(selStart - 1), static_cast<size_t>(n));
        return text.substr(static_cast<size_t>(length - std::min(n, length)));
    }
    std::string shown = text;
    // Cuts by average width and measures again, because the characters left may be wider than the
    // average. If 10 kept characters measure 110 in a room of 100, the next cut keeps 9.
    for (;;) {
        const auto w = static_cast<float>(textWidth(shown));
        if (shown.empty() || w <= room || w <= 0)
            return shown;
        const auto keep =
            static_cast<size_t>(std::max<float>(0, std::trunc(room / w * static_cast<float>(shown.size()))));
        // Each cut takes at least one character, so the loop ends.
        shown.resize(std::min(keep, shown.size() - 1));
    }
}

void TGLEdit::Publish(TPublisher& p)
{
    using C = TGLEdit;
    p.Property("EditChar", &C::EditChar, &C::SetEditChar).NoDefault();
    p.Property("ReadOnly", &C::ReadOnly, &C::SetReadOnly).Default(false);
    p.Property("OnChange", &C::OnChange);
    p.Property("SelStart", &C::SelStart, &C::SetSelStart).NoDefault();
}

void TGLEdit::SetEditChar(const std::string& value)
{
    editChar_ = value;
    SetGUIRedraw(true);
}

void TGLEdit::SetSelStart(int32_t value)
{
    selStart_ = value;
    SetGUIRedraw(true);
}

// On gaining the focus the caret goes behind the last character: a caption of 5 gives 6, as
// SelStart counts from 1 and names the character the caret stands before. An edit that already has
// the focus keeps its caret.
void TGLEdit::SetFocused(bool value)
{
    const bool gained = value && !Focused();
    TGLFocusControl::SetFocused(value);
    if (gained)
        SetSelStart(static_cast<int32_t>(Caption().size()) + 1);
}

void TGLEdit::InternalMouseDown(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y)
{
    // A read-only edit does not take the focus by mouse, though its mouse handler still runs.
    if (!readOnly_)
        SetFocus();
    TGLFocusControl::InternalMouseDown(Shift, Button, X, Y);
}

void TGLEdit::DoKeyPress(TObject* Sender, char& Key)
{
    // Read-only edits return before the handler, so OnKeyPress is not called for them.
    if (readOnly_)
        return;
    // The handler may change Key, and the changed character is the one inserted.
    TGLFocusControl::DoKeyPress(Sender, Key);
    std::string text = Caption();
    const auto length = static_cast<int32_t>(text.size());
    // A SelStart set from outside beyond the text counts as its end.
    const int32_t at = std::clamp(selStart_, 1, length + 1);
    // Removes the character before the caret: in "abc" with the caret at 3, "b" goes and the caret
    // moves to 2. At 1 there is nothing before it.
    if (Key == 8) {
        if (at > 1) {
            text.erase(static_cast<size_t>(at - 2), 1);
            SetCaption(text);
            SetSelStart(at - 1);
        }
    } else if (static_cast<unsigned char>(Key) > 31) {
        // Control codes up to 31 are ignored, and the unsigned comparison lets bytes above 127
        // through where char is signed. Typing "x" into "abc" at 2 gives "axbc" with the caret at
        // 3.
        text.insert(static_cast<size_t>(at - 1), 1, Key);
        SetCaption(text);
        SetSelStart(at + 1);
    }
}

void TGLEdit::DoKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift)
{
    if (readOnly_)
        return;
    TGLFocusControl::DoKeyDown(Sender, Key, Shift);
    std::string text = Caption();
    const auto length = static_cast<int32_t>(text.size());
    // The caret moves between 1 and one past the length; at either end the keys leave it alone.
    switch (Key) {
    case 35: // End
        if (selStart_ < length + 1)
            SetSelStart(length + 1);
        break;
    case 36: // Home
        if (selStart_ > 1)
            SetSelStart(1);
        break;
    case 37: // Left
        if (selStart_ > 1)
            SetSelStart(selStart_ - 1);
        break;
    case 39: // Right
        if (selStart_ < length + 1)
            SetSelStart(selStart_ + 1);
        break;
    case 46: // Delete
        // Takes the character behind the caret, which stays where it is. With the caret past the
        // last character there is none to take.
        if (selStart_ >= 1 && selStart_ <= length) {
            text.erase(static_cast<size_t>(selStart_ - 1), 1);
            SetCaption(text);
        }
        break;
    default:
        break;
    }
}

void TGLEdit::InternalRender(TRenderContextInfo& rci, bool /*renderSelf*/, bool /*renderChildren*/)
{
    if (GuiComponent() != nullptr)
        GuiComponent()->RenderToArea(0, 0, Width(), Height(), res_, ReBuildGui(), 1);
    TGLCustomBitmapFont* font = OwnBitmapFont();
    if (font == nullptr)
        return;
    std::string text = Caption();
    // The caret is put into a copy of the text as an ordinary string, so it counts in the width
    // and the caption stays as it is. The clamp covers a SelStart set beyond the text.
    if (Focused()) {
        const auto at = static_cast<size_t>(std::clamp<int32_t>(selStart_, 1, static_cast<int32_t>(text.size()) + 1));
        text.insert(at - 1, editChar_);
    }
    text = FitEditText(text, selStart_, Focused(), Width() - 2,
                       [font](const std::string& t) { return font->CalcStringWidth(t); });
    if (text.empty())
        return;
    const TGUIRect& centre = res_[GLAlCenter];
    // As translucent as the edit's look.
    TColorVector color = Focused() ? FocusedColorVector() : DefaultColorVector();
    color[3] = AlphaChannel();
    DrawTextCentered(rci, res_[GLAlLeft].X1, centre.Y1, centre.X2, centre.Y2, text, color);
}

// ---- TGLLabel ----

void TGLLabel::Publish(TPublisher& p)
{
    using C = TGLLabel;
    p.Property("Alignment", &C::Alignment, &C::SetAlignment).NoDefault();
    p.Property("TextLayout", &C::TextLayout, &C::SetTextLayout).NoDefault();
}

void TGLLabel::SetAlignment(TAlignment value)
{
    if (value == alignment_)
        return;
    alignment_ = value;
    NotifyChange(this);
}

void TGLLabel::SetTextLayout(TGLTextLayout value)
{
    if (value == textLayout_)
        return;
    textLayout_ = value;
    NotifyChange(this);
}

// A label draws no component of the layout, yet it needs a layout, because DoRender skips controls
// without one.
void TGLLabel::InternalRender(TRenderContextInfo& rci, bool /*renderSelf*/, bool /*renderChildren*/)
{
    TGLCustomBitmapFont* font = BitmapFont();
    if (font == nullptr)
        return;
    // The anchor is the point RenderString aligns the text to, given the same alignment and
    // layout. A centred label 100 wide and 20 high gets (50, -10), y being negative below the top.
    TVector position{0, 0, 0, 0};
    if (alignment_ == taRightJustify)
        position[0] = Width();
    else if (alignment_ == taCenter)
        position[0] = Width() / 2;
    if (textLayout_ == tlCenter)
        position[1] = static_cast<float>(Round(-Height() / 2));
    else if (textLayout_ == tlBottom)
        position[1] = -Height();
    TColorVector color = DefaultColorVector();
    color[3] = AlphaChannel();
    font->RenderString(rci, Caption(), alignment_, textLayout_, color, &position, false);
}

// ---- TGLAdvancedLabel ----

void TGLAdvancedLabel::InternalRender(TRenderContextInfo& rci, bool /*renderSelf*/, bool /*renderChildren*/)
{
    if (BitmapFont() == nullptr)
        return;
    // Centres the line vertically: for a height of 30 and a font of 16, y is 1 - 7 = -6.
    DrawTextAt(rci, 8, 1 - (Height() - static_cast<float>(GetFontHeight())) / 2, Caption(),
               Focused() ? FocusedColorVector() : DefaultColorVector());
}

// ---- TGLPopupMenu ----

TGLPopupMenu::TGLPopupMenu(TComponent* AOwner) : TGLFocusControl(AOwner), menuItems_(std::make_unique<TStringList>())
{
    // Adding or removing items through the list itself thus fits the height too, without a call to
    // SetMenuItems.
    menuItems_->SetOnChange(TNotifyEvent(MakeMethod<&TGLPopupMenu::FitMenuHeight>(this)));
}

TGLPopupMenu::~TGLPopupMenu()
{
    // The list is destroyed after this body, and a change notice from it must not reach the menu
    // any more.
    menuItems_->SetOnChange(TNotifyEvent());
}

void TGLPopupMenu::Publish(TPublisher& p)
{
    using C = TGLPopupMenu;
    p.Property("MenuItems", &C::MenuItems, &C::SetMenuItems);
    p.Property("OnClick", &C::OnClick);
    p.Property("MarginSize", &C::MarginSize, &C::SetMarginSize).NoDefault();
    p.Property("SelIndex", &C::SelIndex, &C::SetSelIndex).NoDefault();
}

void TGLPopupMenu::SetMenuItems(TStrings* value)
{
    menuItems_->Assign(value);
    NotifyChange(this);
}

void TGLPopupMenu::SetMarginSize(float value)
{
    if (value == marginSize_)
        return;
    marginSize_ = value;
    NotifyChange(this);
}

void TGLPopupMenu::SetSelIndex(int32_t value)
{
    if (value == selIndex_)
        return;
    selIndex_ = value;
    NotifyChange(this);
}

// Shows the menu at the given point and gives it the focus and the first claim on the mouse.
// RouteMouse honours that claim while the menu is a direct child of the root; otherwise it drops
// the active control.
void TGLPopupMenu::PopUp(int32_t Px, int32_t Py)
{
    SetLeft(static_cast<float>(Px));
    SetTop(static_cast<float>(Py));
    SetVisible(true);
    SetFocus();
    if (TGLBaseControl* root = RootControl(); root != this)
        root->SetActiveControl(this);
}

void TGLPopupMenu::SetFocused(bool value)
{
    // Read before the base class changes the flag; a menu that had no focus to lose is not hidden.
    const bool lost = !value && Focused();
    TGLFocusControl::SetFocused(value);
    if (lost && !ComponentState().Contains(csDesigning))
        SetVisible(false);
}

int32_t TGLPopupMenu::ItemHeight()
{
    // A font without height cannot tell the items apart.
    TGLCustomBitmapFont* font = BitmapFont();
    // The 0 tells callers that there are no rows to hit; they must check it before they divide by
    // it.
    return font != nullptr && font->CharHeight() > 0 ? font->CharHeight() : 0;
}

void TGLPopupMenu::InternalMouseDown(TShiftState /*Shift*/, TGLMouseButton Button, int32_t X, int32_t Y)
{
    // res_ holds coordinates relative to the menu's corner, so the point is brought to the same
    // origin first.
    const float x = static_cast<float>(X) - Left(), y = static_cast<float>(Y) - Top();
    const TGUIRect& centre = res_[GLAlCenter];
    const int32_t h = ItemHeight();
    if (Button != GLWindows::mbLeft || !IsInRect(centre, x, y) || h == 0)
        return;
    // Counts whole items from the top of the centre: with Y1 at 5, items 16 high and y at 40, 35 /
    // 16 is 2.19 and gives item 2.
    const auto index = static_cast<int32_t>(Round(Int((y - centre.Y1) / static_cast<float>(h))));
    if (index < 0 || index >= menuItems_->Count())
        return;
    // The menu is still visible while the handler runs and is hidden afterwards. Choosing an item
    // does not call OnMouseDown.
    if (OnClick)
        OnClick(this, index, menuItems_->Strings(index));
    SetVisible(false);
}

void TGLPopupMenu::InternalMouseMove(TShiftState Shift, int32_t X, int32_t Y)
{
    const float x = static_cast<float>(X) - Left(), y = static_cast<float>(Y) - Top();
    const TGUIRect& centre = res_[GLAlCenter];
    // The index is not held against the number of items; one past the last simply highlights
    // nothing in RenderMenu.
    if (const int32_t h = ItemHeight(); h != 0 && IsInRect(centre, x, y))
        SetSelIndex(static_cast<int32_t>(Round(Int((y - centre.Y1) / static_cast<float>(h)))));
    TGLFocusControl::InternalMouseMove(Shift, X, Y);
}

bool TGLPopupMenu::MouseDown(TObject* Sender, TGLMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    // False means that the click fell outside the menu. The menu then gives up its claim on the
    // mouse and passes the focus on, and losing the focus is what hides it. The result stays
    // false, so the root goes on to offer the click to the controls under the pointer.
    const bool taken = TGLFocusControl::MouseDown(Sender, Button, Shift, X, Y);
    TGLBaseControl* root = RootControl();
    if (!taken && root != nullptr && root->ActiveControl() == this) {
        root->SetActiveControl(nullptr);
        NextControl();
    }
    return taken;
}

void TGLPopupMenu::FitMenuHeight(TObject* /*Sender*/)
{
    const int32_t h = ItemHeight();
    // While a rebuild is pending, res_ still describes the old look; RenderMenu fits the height
    // when it draws the new one.
    if (ReBuildGui() || h == 0)
        return;
    const TGUIRect& centre = res_[GLAlCenter];
    // Adding 0.499 rounds a fraction up: 47.2 becomes 48.
    const auto inner = static_cast<float>(Round(centre.Y2 - centre.Y1 + 0.499));
    const auto needed = static_cast<float>(menuItems_->Count() * h);
    // The part outside the centre keeps its size. Three items of 16 need 48; with 32 inside a
    // height of 42 the new height is 58.
    if (inner != needed)
        SetHeight(needed + Height() - inner);
}

void TGLPopupMenu::InternalRender(TRenderContextInfo& rci, bool /*renderSelf*/, bool /*renderChildren*/)
{
    RenderMenu(rci, false);
}

// A height that does not fit the items is drawn once more with the height that does; the items show only once the
// laid-out centre holds them.
void TGLPopupMenu::RenderMenu(TRenderContextInfo& rci, bool again)
{
    if (GuiComponent() != nullptr) {
        try {
            // A pending height of -1 means that none is waiting and the control's own height
            // holds.
            GuiComponent()->RenderToArea(0, 0, Width(), pendingHeight_ != -1 ? pendingHeight_ : Height(), res_,
                                         ReBuildGui(), 1);
        } catch (const Exception& e) {
            ReportRenderError(e.Message());
        }
    }
    if (BitmapFont() == nullptr || menuItems_->Count() == 0)
        return;
    const int32_t h = BitmapFont()->CharHeight();
    const TGUIRect& centre = res_[GLAlCenter];
    const auto inner = static_cast<float>(Round(centre.Y2 - centre.Y1 + 0.499));
    const auto needed = static_cast<float>(menuItems_->Count() * h);
    if (inner != needed) {
        const float fitting = needed + Height() - inner;
        if (fitting != pendingHeight_) {
            // The height cannot be set in the middle of the drawing, so it is kept here for
            // DoRender. The recursion draws at that height at once, and the again flag limits it
            // to one more pass.
            pendingHeight_ = fitting;
            if (!again)
                RenderMenu(rci, true);
        }
        return;
    }
    // Starts at the top of the centre and goes down by one item height at a time.
    float y = -centre.Y1;
    for (int i = 0; i < menuItems_->Count(); ++i, y -= static_cast<float>(h))
        DrawTextAt(rci, centre.X1 + marginSize_, y, menuItems_->Strings(i),
                   i == selIndex_ ? FocusedColorVector() : DefaultColorVector());
}

void TGLPopupMenu::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    TGLFocusControl::DoRender(rci, renderSelf, renderChildren);
    // The drawing is over, so the height found during it can be set. The pending value is cleared
    // first, so that whatever SetHeight sets off starts without one.
    if (pendingHeight_ != -1) {
        const float height = pendingHeight_;
        pendingHeight_ = -1;
        SetHeight(height);
    }
}

// ---- TGLScrollbar ----

void TGLScrollbar::Publish(TPublisher& p)
{
    using C = TGLScrollbar;
    p.Property("Horizontal", &C::Horizontal, &C::SetHorizontal).NoDefault();
    p.Property("Pos", &C::Pos, &C::SetPos).NoDefault();
    p.Property("Min", &C::Min, &C::SetMin).NoDefault();
    p.Property("Max", &C::Max, &C::SetMax).NoDefault();
    p.Property("Step", &C::Step, &C::SetStep).NoDefault();
    p.Property("PageSize", &C::PageSize, &C::SetPageSize).NoDefault();
    p.Property("OnChange", &C::OnChange);
    p.Property("GuiLayoutKnobName", &C::GuiLayoutKnobName, &C::SetGuiLayoutKnobName).NoDefault();
    p.Property("Locked", &C::Locked, &C::SetLocked).Default(false);
}

void TGLScrollbar::FindKnobComponent()
{
    guiKnobComponent_ = nullptr;
    if (GuiLayout() != nullptr && !guiLayoutKnobName_.empty())
        guiKnobComponent_ = GuiLayout()->GuiComponents()->FindItem(guiLayoutKnobName_);
}

void TGLScrollbar::SetGuiLayout(TGLGuiLayout* NewGui)
{
    if (NewGui == GuiLayout())
        return;
    TGLFocusControl::SetGuiLayout(NewGui);
    ChangeOutsideDrawing([this] {
        FindKnobComponent();
        SetReBuildGui(true);
        SetGUIRedraw(true);
    });
}

void TGLScrollbar::NotifyChange(TObject* Sender)
{
    // The knob's component belongs to the layout as well and may have been exchanged.
    if (Sender != nullptr && Sender == GuiLayout())
        ChangeOutsideDrawing([this] { FindKnobComponent(); });
    TGLFocusControl::NotifyChange(Sender);
}

void TGLScrollbar::Notification(TComponent* AComponent, TOperation Operation)
{
    // This must come before the base class's Notification, which clears the layout pointer that
    // the comparison needs. The knob's component goes with its layout.
    if (Operation == opRemove && AComponent != nullptr && static_cast<TComponent*>(GuiLayout()) == AComponent)
        guiKnobComponent_ = nullptr;
    TGLFocusControl::Notification(AComponent, Operation);
}

void TGLScrollbar::SetGuiLayoutKnobName(const std::string& value)
{
    if (value == guiLayoutKnobName_)
        return;
    ChangeOutsideDrawing([this, value] {
        guiLayoutKnobName_ = value;
        FindKnobComponent();
        NotifyChange(this);
    });
}

void TGLScrollbar::SetHorizontal(bool value)
{
    if (value == horizontal_)
        return;
    horizontal_ = value;
    NotifyChange(this);
}

// The last position is the one where the page ends at Max: with Max 100 and a page of 10 it is 91,
// showing 91 to 100. The upper bound is applied last and wins when the page is larger than the
// range.
void TGLScrollbar::SetPos(float value)
{
    if (value == pos_)
        return;
    pos_ = value;
    if (pos_ < min_)
        pos_ = min_;
    if (pos_ > max_ - pageSize_ + 1)
        pos_ = max_ - pageSize_ + 1;
    NotifyChange(this);
    if (OnChange)
        OnChange(this);
}

void TGLScrollbar::SetMin(float value)
{
    if (value == min_)
        return;
    min_ = value;
    // SetPos clamps and also calls OnChange, so raising the minimum can report a new position.
    if (pos_ < min_)
        SetPos(min_);
    NotifyChange(this);
}

void TGLScrollbar::SetMax(float value)
{
    if (value == max_)
        return;
    // The maximum is not allowed below the minimum; a smaller value is raised to it.
    max_ = value < min_ ? min_ : value;
    if (pos_ > max_ - pageSize_ + 1)
        SetPos(max_ - pageSize_ + 1);
    NotifyChange(this);
}

void TGLScrollbar::SetPageSize(float value)
{
    if (value == pageSize_)
        return;
    pageSize_ = value;
    // A larger page lowers the last possible position, so the current one may have to move back.
    if (pos_ > max_ - pageSize_ + 1)
        SetPos(max_ - pageSize_ + 1);
    NotifyChange(this);
}

// Guards the conversions below: PosToX and PosToY divide by the range, XToPos and YToPos by the
// length of the centre. Their callers must have checked this first.
bool TGLScrollbar::CanConvert() const
{
    const TGUIRect& centre = res_[GLAlCenter];
    return max_ != min_ && (horizontal_ ? centre.X2 != centre.X1 : centre.Y2 != centre.Y1);
}

// Lays the range Min to Max evenly over the centre. With 0 to 100 over X 10 to 110, position 25 is
// at 35, and XToPos takes 35 back to 25.
float TGLScrollbar::PosToX(float value) const
{
    const TGUIRect& c = res_[GLAlCenter];
    return c.X1 + (value - min_) / (max_ - min_) * (c.X2 - c.X1);
}

float TGLScrollbar::XToPos(float value) const
{
    const TGUIRect& c = res_[GLAlCenter];
    return min_ + (value - c.X1) / (c.X2 - c.X1) * (max_ - min_);
}

float TGLScrollbar::PosToY(float value) const
{
    const TGUIRect& c = res_[GLAlCenter];
    return c.Y1 + (value - min_) / (max_ - min_) * (c.Y2 - c.Y1);
}

float TGLScrollbar::YToPos(float value) const
{
    const TGUIRect& c = res_[GLAlCenter];
    return min_ + (value - c.Y1) / (c.Y2 - c.Y1) * (max_ - min_);
}

float TGLScrollbar::PosAt(float x, float y) const
{
    return horizontal_ ? XToPos(x) : YToPos(y);
}

void TGLScrollbar::InternalMouseDown(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y)
{
    if (Button == GLWindows::mbLeft && !locked_) {
        const float x = static_cast<float>(X) - Left(), y = static_cast<float>(Y) - Top();
        // Outside the centre lie the end pieces, which move the position by steps: left or top one
        // way, right or bottom the other.
        if (!IsInRect(res_[GLAlCenter], x, y)) {
            if (IsInRect(res_[horizontal_ ? GLAlLeft : GLAlTop], x, y))
                StepUp();
            else if (IsInRect(res_[horizontal_ ? GLAlRight : GLAlBottom], x, y))
                StepDown();
        } else if (CanConvert()) {
            // Compares the clicked position with the stretch the knob covers. With Pos 20 and a
            // page of 10, a click at 15 pages up, one at 35 pages down, and one at 24 starts a
            // drag with an offset of 4.
            const float p = PosAt(x, y);
            if (p < pos_) {
                PageUp();
            } else if (p <= pos_ + pageSize_ - 1) {
                dragOffset_ = p - pos_;
                dragging_ = true;
                // As the root's active control, the scrollbar is offered the moves of the drag
                // first.
                if (TGLBaseControl* root = RootControl(); root != this)
                    root->SetActiveControl(this);
            } else {
                PageDown();
            }
        }
    }
    TGLFocusControl::InternalMouseDown(Shift, Button, X, Y);
}

void TGLScrollbar::InternalMouseMove(TShiftState Shift, int32_t X, int32_t Y)
{
    // Subtracting the offset keeps the grabbed spot of the knob under the pointer: grabbed with
    // offset 4 and dragged to 44, the position becomes 40. Dragging gives whole positions.
    if (dragging_ && CanConvert())
        SetPos(static_cast<float>(
            Round(PosAt(static_cast<float>(X) - Left(), static_cast<float>(Y) - Top()) - dragOffset_)));
    TGLFocusControl::InternalMouseMove(Shift, X, Y);
}

void TGLScrollbar::InternalMouseUp(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y)
{
    if (dragging_) {
        dragging_ = false;
        if (TGLBaseControl* root = RootControl(); root != this && root->ActiveControl() == this)
            root->SetActiveControl(nullptr);
    }
    TGLFocusControl::InternalMouseUp(Shift, Button, X, Y);
}

bool TGLScrollbar::MouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)
{
    // As with a dragged form, moves are taken without a bounds check, so the pointer may stray
    // from the narrow bar.
    if (dragging_) {
        InternalMouseMove(Shift, X, Y);
        return true;
    }
    return TGLFocusControl::MouseMove(Sender, Shift, X, Y);
}

bool TGLScrollbar::MouseUp(TObject* Sender, TGLMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    if (dragging_ && Button == GLWindows::mbLeft) {
        InternalMouseUp(Shift, Button, X, Y);
        return true;
    }
    return TGLFocusControl::MouseUp(Sender, Button, Shift, X, Y);
}

void TGLScrollbar::InternalRender(TRenderContextInfo& /*rci*/, bool /*renderSelf*/, bool /*renderChildren*/)
{
    if (GuiComponent() != nullptr) {
        try {
            GuiComponent()->RenderToArea(0, 0, Width(), Height(), res_, ReBuildGui(), 1);
        } catch (const Exception& e) {
            ReportRenderError(e.Message());
        }
    }
    // Without a range or a centre to lay it over, the knob has no place.
    if (guiKnobComponent_ == nullptr || !CanConvert())
        return;
    const TGUIRect& c = res_[GLAlCenter];
    // If the page would reach past Max from this position, the knob gets the full length of the
    // centre.
    const bool fits = max_ + 1 >= pageSize_ + pos_;
    try {
        if (horizontal_) {
            // The knob starts at the current position and its length stands for the page: from 0
            // to 100 over a centre 200 long, a page of 20 gives 40. Its look is rebuilt with each
            // drawing, since its place and size follow the position.
            const auto a = static_cast<float>(Round(PosToX(pos_)));
            const auto b = static_cast<float>(Round(fits ? PosToX(pageSize_) - c.X1 : PosToX(max_) - c.X1));
            guiKnobComponent_->RenderToArea(a, c.Y1, a + b, c.Y2, knobRes_, true, 1);
        } else {
            const auto a = static_cast<float>(Round(PosToY(pos_)));
            const auto b = static_cast<float>(Round(fits ? PosToY(pageSize_) - c.Y1 : PosToY(max_) - c.Y1));
            guiKnobComponent_->RenderToArea(c.X1, a, c.X2, a + b, knobRes_, true, 1);
        }
    } catch (const Exception& e) {
        ReportRenderError(e.Message());
    }
}

// ---- TGLStringGrid ----

namespace {

// A column's width is a plain number in its title's object slot.
TObject* WidthSlot(int32_t width)
{
    // The slot is a number in a pointer's clothing, so nothing may dereference it; ColumnWidth
    // turns it back.
    return reinterpret_cast<TObject*>(static_cast<intptr_t>(width));
}

} // namespace

TGLStringGrid::TGLStringGrid(TComponent* AOwner) : TGLFocusControl(AOwner), columns_(std::make_unique<TStringList>()) {}

TGLStringGrid::~TGLStringGrid()
{
    if (scrollbar_ != nullptr)
        scrollbar_->RemoveFreeNotification(this);
    scrollbar_ = nullptr;
    // The rows call back into this grid when they change, so they are released before its other
    // members go.
    rows_.clear();
}

void TGLStringGrid::Publish(TPublisher& p)
{
    using C = TGLStringGrid;
    p.Property("HeaderColor", &C::HeaderColor, &C::SetHeaderColor).NoDefault();
    p.Property("Columns", &C::Columns, &C::SetColumns);
    p.Property("MarginSize", &C::MarginSize, &C::SetMarginSize).NoDefault();
    p.Property("ColumnSize", &C::ColumnSize, &C::SetColumnSize).NoDefault();
    p.Property("RowHeight", &C::RowHeight, &C::SetRowHeight).NoDefault();
    p.Property("RowCount", &C::RowCount, &C::SetRowCount).NoDefault();
    p.Property("SelCol", &C::SelCol, &C::SetSelCol).NoDefault();
    p.Property("SelRow", &C::SelRow, &C::SetSelRow).NoDefault();
    p.Property("RowSelect", &C::RowSelect, &C::SetRowSelect).NoDefault();
    p.Property("ColSelect", &C::ColSelect, &C::SetColSelect).NoDefault();
    p.Property("DrawHeader", &C::DrawHeader, &C::SetDrawHeader).NoDefault();
    p.Property("Scrollbar", &C::Scrollbar, &C::SetScrollbar);
}

TColor TGLStringGrid::HeaderColor() const
{
    return ConvertColorVector(headerColor_);
}

void TGLStringGrid::SetHeaderColor(TColor value)
{
    headerColor_ = ConvertWinColor(value);
    SetGUIRedraw(true);
}

void TGLStringGrid::SetColumnWidths(int32_t width)
{
    for (int i = 0; i < columns_->Count(); ++i)
        columns_->PutObject(i, WidthSlot(width));
}

int32_t TGLStringGrid::ColumnWidth(int32_t column) const
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(columns_->Objects(column)));
}

void TGLStringGrid::SetColumns(TStrings* value)
{
    columns_->Assign(value);
    // The assigned strings may bring object values of their own, and here those slots must hold
    // widths.
    SetColumnWidths(columnSize_);
}

void TGLStringGrid::SetMarginSize(int32_t value)
{
    if (value == marginSize_)
        return;
    marginSize_ = value;
    SetGUIRedraw(true);
}

void TGLStringGrid::SetColumnSize(int32_t value)
{
    if (value == columnSize_)
        return;
    columnSize_ = value;
    SetColumnWidths(value);
    SetGUIRedraw(true);
}

void TGLStringGrid::SetRowHeight(int32_t value)
{
    if (value == rowHeight_)
        return;
    rowHeight_ = value;
    SetGUIRedraw(true);
}

void TGLStringGrid::SetRowCount(int32_t value)
{
    // A count read from a file or set by a script sizes the rows: more than a grid could ever show is refused.
    if (value > cMaxStringGridRows)
        throw ERangeError();
    // A negative count empties the grid.
    value = std::max(value, 0);
    if (value == RowCount())
        return;
    if (value > RowCount()) {
        while (RowCount() < value) {
            auto row = std::make_unique<TStringList>();
            // A change of a cell made directly on the row's list then redraws the grid.
            row->SetOnChange(TNotifyEvent(MakeMethod<&TGLStringGrid::OnStringListChange>(this)));
            rows_.push_back(std::move(row));
        }
    } else {
        rows_.resize(static_cast<size_t>(value));
    }
    // Scrollbar positions count rows from 1, so the number of rows is also the last position.
    if (scrollbar_ != nullptr)
        scrollbar_->max_ = static_cast<float>(value);
    NotifyChange(this);
}

void TGLStringGrid::SetSelCol(int32_t value)
{
    if (value == selCol_)
        return;
    selCol_ = value;
    NotifyChange(this);
}

void TGLStringGrid::SetSelRow(int32_t value)
{
    if (value == selRow_)
        return;
    selRow_ = value;
    NotifyChange(this);
}

void TGLStringGrid::SetRowSelect(bool value)
{
    rowSelect_ = value;
    NotifyChange(this);
}

void TGLStringGrid::SetColSelect(bool value)
{
    colSelect_ = value;
    NotifyChange(this);
}

void TGLStringGrid::SetDrawHeader(bool value)
{
    drawHeader_ = value;
    NotifyChange(this);
}

void TGLStringGrid::SetScrollbar(TGLScrollbar* value)
{
    if (value == scrollbar_)
        return;
    if (scrollbar_ != nullptr)
        scrollbar_->RemoveFreeNotification(this);
    scrollbar_ = value;
    if (scrollbar_ != nullptr)
        scrollbar_->FreeNotification(this);
    NotifyChange(this);
}

void TGLStringGrid::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent != nullptr && static_cast<TComponent*>(scrollbar_) == AComponent)
        scrollbar_ = nullptr;
    TGLFocusControl::Notification(AComponent, Operation);
}

void TGLStringGrid::SetGuiLayout(TGLGuiLayout* NewGui)
{
    TGLFocusControl::SetGuiLayout(NewGui);
    // The scrollbar follows the grid to the new layout if it had one; one without a layout is left
    // alone.
    if (scrollbar_ != nullptr && scrollbar_->GuiLayout() != nullptr)
        scrollbar_->SetGuiLayout(NewGui);
}

void TGLStringGrid::NotifyChange(TObject* Sender)
{
    // A change of the scrollbar may bring other rows into view, so the grid counts it as a change
    // of its own look.
    if (Sender != nullptr && Sender == scrollbar_) {
        SetReBuildGui(true);
        SetGUIRedraw(true);
    }
    TGLFocusControl::NotifyChange(Sender);
}

void TGLStringGrid::OnStringListChange(TObject* /*Sender*/)
{
    NotifyChange(this);
}

TStringList* TGLStringGrid::Row(int32_t index) const
{
    // An index outside the rows gives null, which callers have to check for.
    return index >= 0 && index < RowCount() ? rows_[static_cast<size_t>(index)].get() : nullptr;
}

void TGLStringGrid::SetRow(int32_t index, TStrings* value)
{
    if (index < 0)
        throw EStringListError(Format("List index out of bounds (%d)", {index}));
    // Checked before index + 1 is formed, so the sum cannot overflow and stays within the limit.
    if (index >= cMaxStringGridRows)
        throw ERangeError();
    // Writing past the end makes the rows in between: row 4 of a grid with 2 rows leaves 5 rows,
    // with rows 2 and 3 empty.
    if (index >= RowCount())
        SetRowCount(index + 1);
    rows_[static_cast<size_t>(index)]->Assign(value);
}

int32_t TGLStringGrid::Add(const std::vector<std::string>& Data)
{
    const int32_t index = RowCount();
    SetRowCount(index + 1);
    TStringList* row = rows_.back().get();
    // The bracket merges the notices of the single cells into one.
    row->BeginUpdate();
    for (const std::string& s : Data)
        row->Add(s);
    row->EndUpdate();
    return index;
}

int32_t TGLStringGrid::Add(const std::string& Data)
{
    const int32_t index = Add(std::vector<std::string>{Data});
    // Scrolls just far enough to show the new row at the bottom. With a page of 10 at position 1,
    // rows 0 to 9 show; row 10 moves the position to 10 - 10 + 2 = 2, which shows rows 1 to 10.
    if (scrollbar_ != nullptr && Round(scrollbar_->PageSize() + scrollbar_->Pos() - 2) < index)
        scrollbar_->SetPos(static_cast<float>(index) - scrollbar_->PageSize() + 2);
    return index;
}

// Puts one line into one row. Empty lines inside the text are kept, but a line break at the very
// end adds no row: "a\r\n\r\nb\r\n" gives "a", "" and "b". A lone "\n" does not split.
void TGLStringGrid::SetText(const std::string& Data)
{
    Clear();
    size_t start = 0;
    for (size_t at; (at = Data.find("\r\n", start)) != std::string::npos; start = at + 2)
        Add(Data.substr(start, at - start));
    if (start < Data.size())
        Add(Data.substr(start));
}

// With a component the cells lie in its centre piece, rounded to whole units; without one they
// take the whole control. Drawing and hit test both use this, so they agree.
TGUIRect TGLStringGrid::CellArea() const
{
    TGUIRect area;
    if (GuiComponent() != nullptr) {
        const TGUIRect& c = res_[GLAlCenter];
        area.X1 = static_cast<float>(Round(c.X1));
        area.Y1 = static_cast<float>(Round(c.Y1));
        area.X2 = static_cast<float>(Round(c.X2));
        area.Y2 = static_cast<float>(Round(c.Y2));
    } else {
        area.X2 = Width();
        area.Y2 = Height();
    }
    return area;
}

// Takes a point relative to the grid and walks the same columns and rows that InternalRender
// draws. Col and Row are written only when the result is true.
bool TGLStringGrid::GetCellAt(int32_t X, int32_t Y, int32_t& Col, int32_t& Row)
{
    // Rows without height are under no point.
    if (BitmapFont() == nullptr || rowHeight_ <= 0)
        return false;
    const TGUIRect area = CellArea();
    const float top = area.Y1 + static_cast<float>(drawHeader_ ? rowHeight_ : 0);
    const auto x = static_cast<float>(X), y = static_cast<float>(Y);
    if (y < top || x < area.X1)
        return false;
    // Turns the scroll position, counted from 1, into the number of rows scrolled away.
    const int32_t offset = scrollbar_ != nullptr ? static_cast<int32_t>(Round(scrollbar_->Pos())) - 1 : 0;
    float columnX = area.X1 + static_cast<float>(marginSize_);
    for (int32_t c = 0; c < columns_->Count(); ++c) {
        const auto width = static_cast<float>(ColumnWidth(c));
        // The first column whose right edge reaches the point is the one hit, so the left margin
        // belongs to column 0. Points beyond the last column hit nothing.
        if (columnX + width >= x) {
            // Rows past the last one hold no cell, scrolled or not.
            for (int32_t r = 0; r + offset < RowCount(); ++r) {
                // With rows 20 high, a header and the area starting at 0, top is 20; y = 45 lies
                // below row 0, which ends at 40, and within the next, which ends at 60. At scroll
                // position 5 that is row 5.
                if (top + static_cast<float>((r + 1) * rowHeight_) > y) {
                    // A scroll position below 1 leaves space above row 0, where no cell is.
                    if (r + offset < 0)
                        return false;
                    Col = c;
                    Row = r + offset;
                    return true;
                }
            }
            return false;
        }
        columnX += width;
    }
    return false;
}

// With both switches on, the selection is a cross of a whole row and a whole column; with neither,
// it is the single cell where they meet.
bool TGLStringGrid::IsCellSelected(int32_t Col, int32_t Row) const
{
    if (rowSelect_ && colSelect_)
        return Row == selRow_ || Col == selCol_;
    if (rowSelect_)
        return Row == selRow_;
    if (colSelect_)
        return Col == selCol_;
    return Row == selRow_ && Col == selCol_;
}

void TGLStringGrid::InternalMouseDown(TShiftState Shift, TGLMouseButton Button, int32_t X, int32_t Y)
{
    SetFocus();
    int32_t col = 0, row = 0;
    if (GetCellAt(static_cast<int32_t>(Round(static_cast<float>(X) - Left())),
                  static_cast<int32_t>(Round(static_cast<float>(Y) - Top())), col, row)) {
        SetSelCol(col);
        SetSelRow(row);
    }
    TGLFocusControl::InternalMouseDown(Shift, Button, X, Y);
}

void TGLStringGrid::InternalRender(TRenderContextInfo& rci, bool /*renderSelf*/, bool /*renderChildren*/)
{
    if (GuiComponent() != nullptr) {
        try {
            GuiComponent()->RenderToArea(0, 0, Width(), Height(), res_, ReBuildGui(), 1);
        } catch (const Exception& e) {
            ReportRenderError(e.Message());
        }
    }
    if (BitmapFont() == nullptr)
        return;
    const TGUIRect area = CellArea();
    int32_t first = 0;
    int32_t last = RowCount() - 1;
    if (scrollbar_ != nullptr) {
        const TGUIRect& c = res_[GLAlCenter];
        // The grid keeps its scrollbar in place while drawing: against the right edge of the
        // centre and as high as it. The coordinates are absolute, hence the grid's own Left and
        // Top.
        scrollbar_->SetLeft(Left() + c.X2 - scrollbar_->Width());
        scrollbar_->SetTop(Top() + c.Y1);
        scrollbar_->SetHeight(c.Y2 - c.Y1);
        // Without a row height there is no page to count.
        if (rowHeight_ > 0)
            scrollbar_->SetPageSize(
                static_cast<float>(static_cast<int32_t>(area.Y2 - area.Y1) / rowHeight_ - (drawHeader_ ? 1 : 0)));
        // Position 5 with a page of 9 shows rows 4 to 12, cut off at the last existing row. A
        // position below 1 starts at row 0.
        first = std::max<int32_t>(0, static_cast<int32_t>(Round(scrollbar_->Pos() - 1)));
        last = std::min<int32_t>(last,
                                 static_cast<int32_t>(Round(static_cast<float>(first) + scrollbar_->PageSize() - 1)));
    }
    const auto step = static_cast<float>(rowHeight_);
    float columnX = area.X1 + static_cast<float>(marginSize_);
    for (int32_t c = 0; c < columns_->Count(); ++c) {
        float y = -area.Y1;
        if (drawHeader_) {
            DrawTextAt(rci, columnX, y, columns_->Strings(c), headerColor_);
            y -= step;
        }
        for (int32_t r = first; r <= last; ++r, y -= step) {
            const TStringList* row = rows_[static_cast<size_t>(r)].get();
            // A row may hold fewer strings than there are columns; its missing cells are drawn
            // empty.
            DrawTextAt(rci, columnX, y, c < row->Count() ? row->Strings(c) : std::string(),
                       IsCellSelected(c, r) ? FocusedColorVector() : DefaultColorVector());
        }
        columnX += static_cast<float>(ColumnWidth(c));
    }
}

// ---- TGLCustomControl ----

TGLCustomControl::TGLCustomControl(TComponent* AOwner)
    : TGLFocusControl(AOwner), material_(std::make_unique<TGLMaterial>(this)), bitmap_(std::make_unique<TBitmap>())
{
    bitmap_->OnChange = TNotifyEvent(MakeMethod<&TGLCustomControl::BitmapChange>(this));
}

TGLCustomControl::~TGLCustomControl()
{
    bitmap_->OnChange = TNotifyEvent();
}

void TGLCustomControl::Publish(TPublisher& p)
{
    using C = TGLCustomControl;
    p.Property("OnRender", &C::OnRender);
    p.Property("Centered", &C::Centered, &C::SetCentered).NoDefault();
    p.Property("Material", &C::Material, &C::SetMaterial);
    p.Property("Bitmap", &C::Bitmap, &C::SetBitmap);
    p.Property("MaxInvalidRenderCount", &C::MaxInvalidRenderCount, &C::SetMaxInvalidRenderCount).NoDefault();
}

void TGLCustomControl::DestroyHandle()
{
    TGLFocusControl::DestroyHandle();
    material_->DestroyHandles();
}

void TGLCustomControl::SetMaterial(TGLMaterial* value)
{
    material_->Assign(value);
}

void TGLCustomControl::SetBitmap(TBitmap* value)
{
    bitmap_->Assign(value);
}

void TGLCustomControl::BitmapChange(TObject* /*Sender*/)
{
    // Notes the change and leaves the upload to the next drawing, so many strokes on the canvas
    // cost one upload.
    bitmapChanged_ = true;
}

void TGLCustomControl::UploadBitmap()
{
    if (internalBitmap_ == nullptr)
        internalBitmap_ = std::make_unique<TBitmap>();
    internalBitmap_->SetPixelFormat(bitmap_->PixelFormat());
    // The texture sides are rounded up to powers of two, and the bitmap takes the top left part:
    // 100 by 60 goes into 128 by 64.
    internalBitmap_->SetSize(RoundUpToPowerOf2(bitmap_->Width()), RoundUpToPowerOf2(bitmap_->Height()));
    // A bitmap's canvas clips to the bitmap.
    const TRect clip = Rect(0, 0, bitmap_->Width(), bitmap_->Height());
    internalBitmap_->Canvas()->CopyRect(clip, bitmap_->Canvas(), clip);
    bitmapChanged_ = false;
    material_->Texture()->SetDisabled(false);
    material_->Texture()->Image()->Assign(internalBitmap_.get());
    // The share of the texture that holds the bitmap; for 100 by 60 in 128 by 64 it is 0.78125 and
    // 0.9375.
    u_ = static_cast<float>(bitmap_->Width()) / static_cast<float>(internalBitmap_->Width());
    v_ = static_cast<float>(bitmap_->Height()) / static_cast<float>(internalBitmap_->Height());
}

void TGLCustomControl::InternalRender(TRenderContextInfo& rci, bool /*renderSelf*/, bool /*renderChildren*/)
{
    // The handler may draw on the bitmap, which sets bitmapChanged_, so it must run before the
    // check below.
    if (OnRender)
        OnRender(this, bitmap_.get());
    if (bitmapChanged_) {
        // Puts the upload off for the set number of drawings: with 2, a change shows at the third
        // one, and with 0 at once.
        if (invalidRenderCount_ < maxInvalidRenderCount_) {
            ++invalidRenderCount_;
        } else {
            invalidRenderCount_ = 0;
            UploadBitmap();
        }
    }
    const float w = Width(), h = Height();
    TGUIRect r;
    if (GuiComponent() != nullptr) {
        try {
            // A centred control is laid around its origin instead of down and right from it, and r
            // follows in both cases.
            if (centered_)
                GuiComponent()->RenderToArea(-w / 2, -h / 2, w / 2, h / 2, res_, ReBuildGui(), 1);
            else
                GuiComponent()->RenderToArea(0, 0, w, h, res_, ReBuildGui(), 1);
        } catch (const Exception& e) {
            ReportRenderError(e.Message(), "Exception in TGLCustomControl InternalRender function");
        }
        r = res_[GLAlCenter];
    } else if (centered_) {
        r.X1 = -w / 2;
        r.Y1 = -h / 2;
        r.X2 = w / 2;
        r.Y2 = h / 2;
    } else {
        r.X2 = w;
        r.Y2 = h;
    }
    // The layout's material makes room for the control's own and is put back below, because
    // RenderTeardown will take it off.
    GuiLayout()->Material()->UnApply(rci);
    material_->Apply(rci);
    // The bitmap's top row at the top: the texture holds it at t = 1, reached from 0 downward through -v.
    glBegin(GL_QUADS);
    glTexCoord2f(u_, 0);
    glVertex2f(r.X2, -r.Y1);
    glTexCoord2f(u_, -v_);
    glVertex2f(r.X2, -r.Y2);
    glTexCoord2f(0, -v_);
    glVertex2f(r.X1, -r.Y2);
    glTexCoord2f(0, 0);
    glVertex2f(r.X1, -r.Y1);
    glEnd();
    material_->UnApply(rci);
    GuiLayout()->Material()->Apply(rci);
    // The alpha was lost with the change of material and is set again.
    if (AlphaChannel() != 1 && rci.GLStates != nullptr)
        rci.GLStates->SetGLMaterialAlphaChannel(GL_FRONT, AlphaChannel());
}

// ---- Unit start-up ----

void GLWindowsInitialization()
{
    // Registered classes can be created by name when a form is read from a stream.
    RegisterClass(TGLBaseControl::StaticClass());
    RegisterClass(TGLPopupMenu::StaticClass());
    RegisterClass(TGLForm::StaticClass());
    RegisterClass(TGLPanel::StaticClass());
    RegisterClass(TGLButton::StaticClass());
    RegisterClass(TGLCheckBox::StaticClass());
    RegisterClass(TGLEdit::StaticClass());
    RegisterClass(TGLLabel::StaticClass());
    RegisterClass(TGLAdvancedLabel::StaticClass());
    RegisterClass(TGLScrollbar::StaticClass());
    RegisterClass(TGLStringGrid::StaticClass());
    RegisterClass(TGLCustomControl::StaticClass());
}

void GLWindowsFinalization()
{
    // Taken off in the reverse order of registration, so derived classes go before TGLBaseControl.
    UnRegisterClass(TGLCustomControl::StaticClass());
    UnRegisterClass(TGLStringGrid::StaticClass());
    UnRegisterClass(TGLScrollbar::StaticClass());
    UnRegisterClass(TGLAdvancedLabel::StaticClass());
    UnRegisterClass(TGLLabel::StaticClass());
    UnRegisterClass(TGLEdit::StaticClass());
    UnRegisterClass(TGLCheckBox::StaticClass());
    UnRegisterClass(TGLButton::StaticClass());
    UnRegisterClass(TGLPanel::StaticClass());
    UnRegisterClass(TGLForm::StaticClass());
    UnRegisterClass(TGLPopupMenu::StaticClass());
    UnRegisterClass(TGLBaseControl::StaticClass());
}

} // namespace vx
