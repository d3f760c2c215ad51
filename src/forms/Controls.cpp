/*
 * Holds the state and behaviour of a control tree apart from any real window. Input arrives as
 * messages through Perform and WindowProc into WndProc, which turns them into virtual methods and
 * events or passes them to a graphic child or the parent. Property setters change a field and then
 * call a hook such as BoundsChanged or VisibleChanged, which a windowed control hands to its
 * backend once it has a widget. Cursors, focus, the drag session, device contexts and the mouse
 * object are shared state in function-local statics; ControlsInitialization creates the mouse
 * object and ControlsFinalization resets most of the rest. Painting goes through device context
 * ids that stand for a paint surface for as long as a paint lasts.
 */
#include "forms/Controls.h"

#include "forms/FormsUnitSections.h"
#include "forms/Keyboard.h"
#include "forms/WidgetSet.h"

#include "rtl/MainLoop.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <utility>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace vx {

// ---- Cursors ---------------------------------------------------------------------------------------------------

namespace {

// Owned by TCursorState::Objects; the handle table holds a plain pointer to it, so an object and
// its id have to go together.
struct TCursorObject {
    // A stock cursor's index, or an image with its hot spot.
    TCursor Stock = crArrow;
    // Null for a stock cursor; the hot spot has a meaning just when this is set.
    std::unique_ptr<TBitmap> Image;
    int32_t HotX = 0;
    int32_t HotY = 0;
};

// ByIndex holds handles without owning them, and several indexes may name the same handle. Objects
// is the owner.
struct TCursorState {
    std::map<TCursor, HCURSOR> ByIndex;
    std::unordered_map<HCURSOR, std::unique_ptr<TCursorObject>> Objects;
    TCursor ScreenCursor = crDefault;
    // The cursor shows while this is 0 or more. It is a count and not a flag, so that nested hide
    // and show pairs balance.
    int ShowCount = 0;
};

// Made on first use, so that code running during static initialisation in other sources finds it
// ready.
TCursorState& Cursors()
{
    static TCursorState state;
    return state;
}

// The stock cursors: crNone, crArrow … crHandPoint (crSize is crSizeAll).
bool IsStockCursor(TCursor index)
{
    // The stock indexes run downwards, which makes crNone the upper bound and crSizeAll the lower
    // one.
    return index <= crNone && index >= crSizeAll;
}

// Registers the raw pointer first and then moves the owner into the map. Moving a unique_ptr
// leaves the object where it is, so the pointer in the handle table stays right.
HCURSOR NewCursorObject(std::unique_ptr<TCursorObject> object)
{
    auto& state = Cursors();
    const HCURSOR h = NewHandleId(THandleKind::Cursor, object.get());
    state.Objects[h] = std::move(object);
    return h;
}

} // namespace

// Makes a cursor with a bitmap of its own, filled by Assign; the caller goes on owning image. The
// handle lives until DestroyCursor or the finalization.
HCURSOR CreateCursorFromBitmap(TBitmap& image, int32_t hotX, int32_t hotY)
{
    // Must come before the clamps: with a width of 0 the upper bound would be -1, below the lower
    // bound, which std::clamp does not allow.
    if (image.Empty())
        throw EInvalidGraphic("Cursor image is empty");
    auto object = std::make_unique<TCursorObject>();
    object->Image = std::make_unique<TBitmap>();
    object->Image->Assign(&image);
    // Keeps the hot spot on a pixel of the image: for a width of 32, 40 becomes 31 and -3 becomes
    // 0.
    object->HotX = std::clamp(hotX, 0, image.Width() - 1);
    object->HotY = std::clamp(hotY, 0, image.Height() - 1);
    return NewCursorObject(std::move(object));
}

// Returns false for a handle that is not in Objects, which includes one destroyed before.
bool DestroyCursor(HCURSOR cursor)
{
    auto& state = Cursors();
    auto it = state.Objects.find(cursor);
    if (it == state.Objects.end())
        return false;
    // Takes out the indexes that lead to this handle, or CursorHandle would go on returning a dead
    // id. Afterwards a stock index gets a new object on its next request, and a custom one falls
    // back to the arrow.
    for (auto i = state.ByIndex.begin(); i != state.ByIndex.end();)
        i = i->second == cursor ? state.ByIndex.erase(i) : std::next(i);
    state.Objects.erase(it);
    DropHandleId(cursor);
    return true;
}

// Looks in ByIndex first, so a handle set by SetCursorHandle wins over the stock cursor of the
// same index. Stock cursors are made on their first request and kept; an unknown index that is not
// stock gives the arrow.
HCURSOR CursorHandle(TCursor index)
{
    auto& state = Cursors();
    auto it = state.ByIndex.find(index);
    if (it != state.ByIndex.end())
        return it->second;
    if (!IsStockCursor(index))
        return CursorHandle(crArrow);
    auto object = std::make_unique<TCursorObject>();
    object->Stock = index;
    const HCURSOR h = NewCursorObject(std::move(object));
    state.ByIndex[index] = h;
    return h;
}

// Binds an index to an existing cursor without taking it over. A handle the index had before stays
// alive in Objects, since other indexes or callers may still use it.
void SetCursorHandle(TCursor index, HCURSOR cursor)
{
    if (HandleObject(cursor, THandleKind::Cursor) == nullptr)
        throw EInvalidOperation("Invalid cursor handle");
    Cursors().ByIndex[index] = cursor;
}

// Fills shape with a borrowed image pointer, good until the cursor is destroyed. On false, shape
// is left untouched.
bool CursorShapeOf(HCURSOR cursor, TCursorShape& shape)
{
    auto* object = static_cast<TCursorObject*>(HandleObject(cursor, THandleKind::Cursor));
    if (object == nullptr)
        return false;
    shape = TCursorShape{object->Stock, object->Image.get(), object->HotX, object->HotY};
    return true;
}

TCursor ScreenCursor()
{
    return Cursors().ScreenCursor;
}

void SetScreenCursor(TCursor value)
{
    if (Cursors().ScreenCursor == value)
        return;
    Cursors().ScreenCursor = value;
    WidgetSet().ScreenCursorChanged();
}

// The widget set hears of it when the count crosses between -1 and 0. From 0, two hides give -1
// (told) and -2 (not told); two shows then give -1 (not told) and 0 (told).
int ShowCursor(bool show)
{
    auto& state = Cursors();
    const bool wasShown = state.ShowCount >= 0;
    state.ShowCount += show ? 1 : -1;
    if (wasShown != (state.ShowCount >= 0))
        WidgetSet().ScreenCursorChanged();
    return state.ShowCount;
}

int CursorShowCount()
{
    return Cursors().ShowCount;
}

// The part before the first bar: "Open|Opens a file" gives "Open". A hint without a bar serves as
// both the short and the long one.
std::string GetShortHint(const std::string& hint)
{
    const auto bar = hint.find('|');
    return bar == std::string::npos ? hint : hint.substr(0, bar);
}

// Cuts at the first bar, so "Open|Opens a file" gives "Opens a file" and later bars stay in the
// text.
std::string GetLongHint(const std::string& hint)
{
    const auto bar = hint.find('|');
    return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

// ---- Input listeners and focus ---------------------------------------------------------------------------------

namespace {

// The pointers here are borrowed: listeners take themselves out with RemoveInputListener, and
// ~TWinControl clears Focused.
struct TInputState {
    std::vector<TInputListener*> Listeners;
    TWinControl* Focused = nullptr;
    TPopupMenuHandler PopupHandler;
    TShortCutHandler ShortCutHandler;
    THintHandler HintHandler;
    // Where the last mouse message happened, on the screen.
    TPoint LastMouse;
};

TInputState& Input()
{
    static TInputState state;
    return state;
}

// Because the round runs over the copy, a listener added by another one hears of events from the
// next round on.
template <class F> void ForEachListener(F f)
{
    // A copy: a listener may remove itself.
    const auto listeners = Input().Listeners;
    for (TInputListener* l : listeners)
        f(l);
}

} // namespace

// Adding a listener twice has no effect, so it gets one call per event and one removal is enough.
void AddInputListener(TInputListener* listener)
{
    auto& list = Input().Listeners;
    if (std::find(list.begin(), list.end(), listener) == list.end())
        list.push_back(listener);
}

void RemoveInputListener(TInputListener* listener)
{
    auto& list = Input().Listeners;
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

// The key table is updated before the listeners run, so a listener that asks for key states sees
// this key in its new state.
void NotifyInputKey(uint16_t vk, bool down)
{
    SetKeyState(vk, down);
    ForEachListener([&](TInputListener* l) { l->KeyChanged(vk, down); });
}

void NotifyInputWheel(int32_t delta)
{
    ForEachListener([&](TInputListener* l) { l->WheelMoved(delta); });
}

// Clears the key table before the listeners run, so that what they read in FocusLost is the
// cleared state.
void NotifyInputFocusLost()
{
    ClearKeyStates();
    ForEachListener([](TInputListener* l) { l->FocusLost(); });
}

// Returns the handler that was set before, so the caller can chain to it or put it back later.
TPopupMenuHandler SetPopupMenuHandler(TPopupMenuHandler handler)
{
    return std::exchange(Input().PopupHandler, std::move(handler));
}

TShortCutHandler SetShortCutHandler(TShortCutHandler handler)
{
    return std::exchange(Input().ShortCutHandler, std::move(handler));
}

void SetHintHandler(THintHandler handler)
{
    Input().HintHandler = std::move(handler);
}

// ---- Drag and drop between controls ----------------------------------------------------------------------------

namespace {

// The one drag that can run at a time. A null Source means no drag; with a Source and Started
// false, the button is down but the mouse has not yet moved far enough.
struct TDragSession {
    TControl* Source = nullptr;
    bool Started = false;
    int32_t Threshold = 0;
    // In screen coordinates, like the positions DragMoveTo compares it with.
    TPoint Start;
    // The control that was last sent an enter or move; it is owed a dsDragLeave when the mouse
    // goes elsewhere or the drag ends without a drop.
    TControl* Target = nullptr;
    // What Target answered to its latest OnDragOver; EndDrag drops on it just when this is true.
    bool Accepted = false;
};

TDragSession& Drag()
{
    static TDragSession state;
    return state;
}

// The enabled control under a screen position: the top-level windows that show, then their children.
TControl* FindDragTarget(TPoint screen)
{
    TWinControl* best = nullptr;
    ForEachHandle(THandleKind::Window, [&](uint32_t id, void* object) {
        auto* window = static_cast<TWinControl*>(object);
        // The handle table lists child windows too. They are skipped here and reached by the
        // descent below.
        if (window->Parent() != nullptr || !window->Showing())
            return;
        const TPoint p = window->ScreenToClient(screen);
        // Right and bottom edges lie outside. Of overlapping windows the one with the highest
        // handle id is taken.
        if (p.X >= 0 && p.Y >= 0 && p.X < window->Width() && p.Y < window->Height())
            if (best == nullptr || id > best->Handle())
                best = window; // the newest window lies on top
    });
    TControl* found = best;
    // Goes down one level at a time, converting the point for each container. It stops at a
    // graphic control, where the cast fails, or at a container with no enabled child there; with
    // no window found the cast of nullptr ends it at once.
    while (auto* container = dynamic_cast<TWinControl*>(found)) {
        TControl* child = container->ControlAtPos(container->ScreenToClient(screen), false);
        if (child == nullptr)
            break;
        found = child;
    }
    return found;
}

// One step of the drag: waits for the threshold, then sends the old target its leave and the new
// one its enter, or a move if the target is the same. The answer is kept in Accepted for EndDrag.
void DragMoveTo(TPoint screen)
{
    auto& drag = Drag();
    if (drag.Source == nullptr)
        return;
    if (!drag.Started) {
        // Movement on one axis is enough. With a threshold of 5, a move by (4, 4) does not start
        // the drag and one by (5, 0) does; once started, coming back near the start does not stop
        // it.
        if (std::abs(screen.X - drag.Start.X) < drag.Threshold && std::abs(screen.Y - drag.Start.Y) < drag.Threshold)
            return;
        drag.Started = true;
    }
    TControl* target = FindDragTarget(screen);
    if (target != drag.Target && drag.Target != nullptr) {
        bool accept = false;
        const TPoint p = drag.Target->ScreenToClient(screen);
        TControl* old = drag.Target;
        // Cleared before the handler runs, so the session no longer names the control that is
        // being left.
        drag.Target = nullptr;
        old->OnDragOver(old, drag.Source, p.X, p.Y, dsDragLeave, accept);
    }
    // The copy remembers the target as it was before this step. After a leave that is nullptr, so
    // the next control gets dsDragEnter; an unchanged target gets dsDragMove.
    const TDragSession before = drag;
    drag.Target = target;
    // Reset on each step, so an acceptance given by one control or position does not carry over to
    // the next.
    drag.Accepted = false;
    if (target != nullptr) {
        bool accept = false;
        const TPoint p = target->ScreenToClient(screen);
        target->OnDragOver(target, drag.Source, p.X, p.Y, target == before.Target ? dsDragMove : dsDragEnter, accept);
        drag.Accepted = accept && target->OnDragOver.Assigned();
    }
}

} // namespace

// ---- Device contexts ---------------------------------------------------------------------------------------------

namespace {

// What an HDC stands for. Both pointers are borrowed, and the surface is good for the length of
// its paint.
struct TDeviceContext {
    TWinControl* Control;
    TPaintSurface* Surface;
};

std::unordered_map<HDC, std::unique_ptr<TDeviceContext>>& DeviceContexts()
{
    static std::unordered_map<HDC, std::unique_ptr<TDeviceContext>> contexts;
    return contexts;
}

// Drops the device contexts of control's window, which goes.
void DropDeviceContextsOf(TWinControl* control)
{
    // DestroyWnd calls this, so that no context is left naming a control whose window is gone.
    auto& contexts = DeviceContexts();
    for (auto it = contexts.begin(); it != contexts.end();) {
        if (it->second->Control == control) {
            // The id is read from the entry, so it has to be dropped before the erase destroys
            // that entry.
            DropHandleId(it->first);
            it = contexts.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

// The context borrows surface. Whoever makes it ends it with DropDeviceContext, unless the window
// goes first and DropDeviceContextsOf does so.
HDC NewPaintDeviceContext(TWinControl* control, TPaintSurface* surface)
{
    auto dc = std::make_unique<TDeviceContext>(TDeviceContext{control, surface});
    const HDC h = NewHandleId(THandleKind::DeviceContext, dc.get());
    DeviceContexts()[h] = std::move(dc);
    return h;
}

// Does nothing for an id that is no longer in the map, so the end of a paint may drop a context
// that went with its window during the paint.
void DropDeviceContext(HDC dc)
{
    if (DeviceContexts().erase(dc) != 0)
        DropHandleId(dc);
}

// Gives nullptr for an id that is not a live device context; the paint code here takes that as
// nothing to draw on.
TPaintSurface* PaintSurfaceOfDeviceContext(HDC dc)
{
    auto* context = static_cast<TDeviceContext*>(HandleObject(dc, THandleKind::DeviceContext));
    return context != nullptr ? context->Surface : nullptr;
}

TWinControl* ControlOfDeviceContext(HDC dc)
{
    auto* context = static_cast<TDeviceContext*>(HandleObject(dc, THandleKind::DeviceContext));
    return context != nullptr ? context->Control : nullptr;
}

// Lets a graphic child draw on its parent's surface. The clip is set in the parent's coordinates,
// before BeginPaint moves the origin to the child's corner, so (0, 0) on its canvas is its own top
// left.
void PaintGraphicControl(TPaintSurface& surface, TGraphicControl& control)
{
    surface.Save();
    surface.IntersectClip(control.BoundsRect());
    control.Canvas()->BeginPaint(&surface, TPoint{control.Left(), control.Top()});
    try {
        // Sent as a message and not as a direct Paint call, so that a replaced WindowProc sees the
        // paint as well.
        control.Perform(WM_PAINT, 0, 0);
    } catch (...) {
        // EndPaint undoes the Save made in BeginPaint, so it has to come before the Restore that
        // matches the Save above. Without this path an exception would leave the parent's surface
        // clipped and moved for the controls painted next.
        control.Canvas()->EndPaint();
        surface.Restore();
        throw;
    }
    control.Canvas()->EndPaint();
    surface.Restore();
}

namespace {

TMouse*& MouseObject()
{
    static TMouse* mouse = nullptr;
    return mouse;
}

// The control whose form sees the keys of control first (KeyPreview), or nullptr.
TWinControl* KeyPreviewForm(TWinControl* control)
{
    // Starts at the parent, so a form is not its own previewer. With forms inside forms the
    // nearest one that wants previews gets them.
    for (TWinControl* p = control->Parent(); p != nullptr; p = p->Parent())
        if (p->KeyPreviewWanted())
            return p;
    return nullptr;
}

} // namespace

void ControlsInitialization()
{
    RegisterClass(TControl::StaticClass());
    RegisterClass(TWinControl::StaticClass());
    RegisterClass(TGraphicControl::StaticClass());
    RegisterClass(TCustomControl::StaticClass());
    MouseObject() = new TMouse();
}

void ControlsFinalization()
{
    // Until ControlsInitialization has run and after this point, Mouse() returns nullptr;
    // BeginDrag allows for that.
    delete MouseObject();
    MouseObject() = nullptr;
    auto& cursors = Cursors();
    // The ids are dropped while the map still has them; after the clear there would be no list of
    // them left.
    for (const auto& [h, object] : cursors.Objects)
        DropHandleId(h);
    cursors.Objects.clear();
    cursors.ByIndex.clear();
    cursors.ScreenCursor = crDefault;
    cursors.ShowCount = 0;
    // Also lets go of the popup, shortcut and hint handlers, along with whatever their closures
    // hold.
    Input() = TInputState{};
    Drag() = TDragSession{};
    UnRegisterClass(TCustomControl::StaticClass());
    UnRegisterClass(TGraphicControl::StaticClass());
    UnRegisterClass(TWinControl::StaticClass());
    UnRegisterClass(TControl::StaticClass());
}

TMouse* Mouse()
{
    return MouseObject();
}

// ---- TControl -------------------------------------------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner)
{
    // Perform sends through this pointer, so code that replaces it sees messages before WndProc
    // does and can call the old value to pass them on.
    WindowProc = MakeMethod<&TControl::WndProc>(this);
}

TControl::~TControl()
{
    // A drag whose source goes is forgotten without further events. If the target goes, the drag
    // carries on and the next mouse move looks for a new one.
    auto& drag = Drag();
    if (drag.Source == this)
        drag = TDragSession{};
    if (drag.Target == this)
        drag.Target = nullptr;
    SetParent(nullptr);
}

void TControl::Publish(TPublisher& p)
{
    p.Property("Left", &TControl::Left, &TControl::SetLeft);
    p.Property("Top", &TControl::Top, &TControl::SetTop);
    p.Property("Width", &TControl::Width, &TControl::SetWidth);
    p.Property("Height", &TControl::Height, &TControl::SetHeight);
    p.Property("Align", &TControl::Align, &TControl::SetAlign).Default(alNone);
    // Left and top is the combination for which AnchorControls changes nothing.
    p.Property("Anchors", &TControl::Anchors, &TControl::SetAnchors).Default(TAnchors{akLeft, akTop}.Bits());
    p.Property("Caption", &TControl::Caption, &TControl::SetCaption);
    p.Property("Color", &TControl::Color, &TControl::SetColor).Type("TColor").Default(clWindow);
    p.Property("Cursor", &TControl::Cursor, &TControl::SetCursor).Default(crDefault);
    p.Property("DragMode", &TControl::DragMode, &TControl::SetDragMode).Default(dmManual);
    p.Property("Enabled", &TControl::Enabled, &TControl::SetEnabled).Default(1);
    p.Property("Hint", &TControl::Hint, &TControl::SetHint);
    p.Property("PopupMenu", &TControl::PopupMenuComponent, &TControl::SetPopupMenuComponent);
    p.Property("ShowHint", &TControl::ShowHint, &TControl::SetShowHint).Default(0);
    p.Property("Visible", &TControl::Visible, &TControl::SetVisible).Default(1);
    p.Property("OnClick", &TControl::OnClick);
    p.Property("OnContextPopup", &TControl::OnContextPopup);
    p.Property("OnDblClick", &TControl::OnDblClick);
    p.Property("OnDragDrop", &TControl::OnDragDrop);
    p.Property("OnDragOver", &TControl::OnDragOver);
    p.Property("OnEndDrag", &TControl::OnEndDrag);
    p.Property("OnMouseDown", &TControl::OnMouseDown);
    p.Property("OnMouseEnter", &TControl::OnMouseEnter);
    p.Property("OnMouseLeave", &TControl::OnMouseLeave);
    p.Property("OnMouseMove", &TControl::OnMouseMove);
    p.Property("OnMouseUp", &TControl::OnMouseUp);
    p.Property("OnMouseWheel", &TControl::OnMouseWheel);
    p.Property("OnResize", &TControl::OnResize);
}

// parent_ itself is set by RemoveControl and InsertControl, which keep the lists, the counts and
// the windows in step with it.
void TControl::SetParent(TWinControl* value)
{
    if (value == parent_)
        return;
    if (value == this)
        throw EInvalidOperation("A control cannot have itself as its parent");
    if (parent_ != nullptr)
        parent_->RemoveControl(this);
    if (value != nullptr)
        value->InsertControl(this);
}

TComponent* TControl::GetParentComponent() const
{
    return parent_;
}

// A component that is not a windowed control is ignored, and so is nullptr: this does not take a
// control off its parent.
void TControl::SetParentComponent(TComponent* value)
{
    if (auto* parent = dynamic_cast<TWinControl*>(value))
        SetParent(parent);
}

// Place and size change here in one step. The fields are stored before BoundsChanged, because the
// backend and the layout of the children read them from the control.
void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height)
{
    // Negative sizes become 0; AlignControls relies on this when its strips have used up the
    // client area.
    width = std::max(width, 0);
    height = std::max(height, 0);
    // The early return keeps a layout pass that changes nothing from causing widget updates,
    // realignment and OnResize.
    if (left == left_ && top == top_ && width == width_ && height == height_)
        return;
    const bool resized = width != width_ || height != height_;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    BoundsChanged();
    // An aligned control does not choose its own place, so the parent lays out again. When the
    // parent's own pass made this call, AlignControls returns at once because aligning_ is set.
    if (align_ != alNone)
        RequestParentAlign();
    // A pure move gives no OnResize, and neither does setting the size while the control is
    // loading.
    if (resized && !ComponentState().Contains(csLoading))
        Resize();
}

TPoint TControl::ClientToScreen(TPoint p) const
{
    // Adds place and client offset at each level up to the top. For a button at (10, 20) without
    // an offset on a form at (100, 50) with offset (0, 25), the point (3, 4) becomes (113, 99).
    for (const TControl* c = this; c != nullptr; c = c->parent_) {
        const TPoint offset = c->ClientOffset();
        p.X += c->left_ + offset.X;
        p.Y += c->top_ + offset.Y;
    }
    return p;
}

TPoint TControl::ScreenToClient(TPoint p) const
{
    const TPoint origin = ClientOrigin();
    return TPoint{p.X - origin.X, p.Y - origin.Y};
}

void TControl::SetAlign(TAlign value)
{
    if (value == align_)
        return;
    // The parent's count changes just when the control starts or stops being aligned: alTop to
    // alLeft leaves it alone. AlignControls skips its work when the count is 0, so a count out of
    // step would stop the layout.
    if (parent_ != nullptr && (align_ == alNone) != (value == alNone))
        parent_->alignedCount_ += value == alNone ? -1 : 1;
    align_ = value;
    RequestParentAlign();
}

void TControl::SetVisible(bool value)
{
    if (value == visible_)
        return;
    visible_ = value;
    VisibleChanged();
    // Hidden controls take no part in the layout, so the siblings have to move up or make room.
    if (align_ != alNone)
        RequestParentAlign();
}

void TControl::SetEnabled(bool value)
{
    if (value == enabled_)
        return;
    enabled_ = value;
    EnabledChanged();
}

void TControl::SetCaption(const std::string& value)
{
    if (value == caption_)
        return;
    caption_ = value;
    TextChanged();
}

void TControl::SetHint(const std::string& value)
{
    if (value == hint_)
        return;
    hint_ = value;
    AppearanceChanged();
}

void TControl::SetShowHint(bool value)
{
    if (value == showHint_)
        return;
    showHint_ = value;
    AppearanceChanged();
}

void TControl::SetColor(TColor value)
{
    if (value == color_)
        return;
    color_ = value;
    AppearanceChanged();
}

void TControl::SetCursor(TCursor value)
{
    if (value == cursor_)
        return;
    cursor_ = value;
    AppearanceChanged();
}

// Asks the component to announce its end, so that Notification can clear the pointer. The request
// to the old component is withdrawn first.
void TControl::SetPopupMenuComponent(TComponent* component)
{
    if (popupComponent_ == component)
        return;
    if (popupComponent_ != nullptr)
        popupComponent_->RemoveFreeNotification(this);
    popupComponent_ = component;
    if (component != nullptr)
        component->FreeNotification(this);
}

void TControl::Notification(TComponent* component, TOperation operation)
{
    inherited::Notification(component, operation);
    if (operation == opRemove && component == popupComponent_)
        popupComponent_ = nullptr;
}

// True when this control and its ancestors are visible; it does not ask whether a window exists.
bool TControl::Showing() const
{
    for (const TControl* c = this; c != nullptr; c = c->parent_)
        if (!c->visible_)
            return false;
    return true;
}

// A control without a window of its own repaints through its parent; TWinControl and
// TGraphicControl replace this with narrower versions.
void TControl::Invalidate()
{
    if (parent_ != nullptr)
        parent_->Invalidate();
}

void TControl::RequestParentAlign()
{
    if (parent_ != nullptr)
        parent_->AlignControls();
}

// Delivers the message at once, with no queue, and returns what the handlers left in Result, which
// starts at 0.
intptr_t TControl::Perform(uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    TMessage message{msg, wParam, lParam, 0};
    if (WindowProc.Assigned())
        WindowProc(message);
    else
        WndProc(message);
    return message.Result;
}

void TControl::DefaultHandler(TMessage&) {}

namespace {

TShiftState ShiftFromMouseKeys(intptr_t keys)
{
    TShiftState shift;
    if (keys & MK_SHIFT)
        shift.Include(ssShift);
    if (keys & MK_CONTROL)
        shift.Include(ssCtrl);
    if (keys & MK_ALT)
        shift.Include(ssAlt);
    if (keys & MK_LBUTTON)
        shift.Include(ssLeft);
    if (keys & MK_RBUTTON)
        shift.Include(ssRight);
    if (keys & MK_MBUTTON)
        shift.Include(ssMiddle);
    return shift;
}

TPoint PointOf(intptr_t lParam)
{
    // Both halves are read as signed 16-bit numbers, so a position left of or above the control
    // survives: a low word of 0xFFFB is -5.
    return TPoint{LoWordSigned(lParam), HiWordSigned(lParam)};
}

} // namespace

// Turns messages into virtual methods, which fire the events. Mouse positions are relative to the
// control, those of WM_MOUSEWHEEL and WM_CONTEXTMENU are on the screen.
void TControl::WndProc(TMessage& message)
{
    switch (message.Msg) {
    case WM_LBUTTONDOWN:
        return MouseButtonMessage(message, mbLeft, true, false);
    case WM_LBUTTONDBLCLK:
        return MouseButtonMessage(message, mbLeft, true, true);
    case WM_LBUTTONUP:
        return MouseButtonMessage(message, mbLeft, false, false);
    case WM_RBUTTONDOWN:
        return MouseButtonMessage(message, mbRight, true, false);
    case WM_RBUTTONDBLCLK:
        return MouseButtonMessage(message, mbRight, true, true);
    case WM_RBUTTONUP:
        return MouseButtonMessage(message, mbRight, false, false);
    case WM_MBUTTONDOWN:
        return MouseButtonMessage(message, mbMiddle, true, false);
    case WM_MBUTTONDBLCLK:
        return MouseButtonMessage(message, mbMiddle, true, true);
    case WM_MBUTTONUP:
        return MouseButtonMessage(message, mbMiddle, false, false);
    case WM_MOUSEMOVE: {
        const TPoint p = PointOf(message.LParam);
        // Stored before the handlers run: BeginDrag, EndDrag and TMouse::CursorPos read it.
        Input().LastMouse = ClientToScreen(p);
        MouseMove(ShiftFromMouseKeys(message.WParam), p.X, p.Y);
        if (Drag().Source == this)
            DragMoveTo(Input().LastMouse);
        return;
    }
    case WM_MOUSEWHEEL: {
        // The delta in the high word of WParam, the keys in the low word; the position on the screen.
        const int32_t delta = HiWordSigned(message.WParam);
        const TShiftState shift = ShiftFromMouseKeys(message.WParam & 0xFFFF);
        // A wheel move nobody took climbs to the parent unchanged, which works because its
        // position is on the screen. Result 1 tells the sender that it was handled.
        if (DoMouseWheel(shift, delta, PointOf(message.LParam)))
            message.Result = 1;
        else if (parent_ != nullptr)
            message.Result = parent_->Perform(message.Msg, message.WParam, message.LParam);
        return;
    }
    case WM_CONTEXTMENU:
        // Climbs like the wheel, so a right click on a control without a menu can open that of a
        // container around it.
        if (DoContextPopup(PointOf(message.LParam)))
            message.Result = 1;
        else if (parent_ != nullptr)
            message.Result = parent_->Perform(message.Msg, message.WParam, message.LParam);
        return;
    case CM_MOUSEENTER:
        if (Input().HintHandler)
            Input().HintHandler(this);
        return MouseEnter();
    case CM_MOUSELEAVE:
        // Out of the window altogether: no control's hint applies any more.
        if (parent_ == nullptr && Input().HintHandler)
            Input().HintHandler(nullptr);
        return MouseLeave();
    default:
        DefaultHandler(message);
    }
}

// Tracks a click from press to release. For a left release the order is the end of a drag, Click,
// then MouseUp; for a right one MouseUp, then WM_CONTEXTMENU.
void TControl::MouseButtonMessage(TMessage& message, TMouseButton button, bool down, bool doubleClick)
{
    const TPoint p = PointOf(message.LParam);
    TShiftState shift = ShiftFromMouseKeys(message.WParam);
    Input().LastMouse = ClientToScreen(p);
    if (down) {
        // Without csDoubleClicks the second press counts as an ordinary one, so a double click
        // then gives two Clicks.
        if (doubleClick && controlStyle_.Contains(csDoubleClicks)) {
            // The second press of a double click: DblClick, then MouseDown marked ssDouble; its release gives no
            // Click.
            clickPending_ = false;
            if (button == mbLeft)
                DblClick();
            shift.Include(ssDouble);
        } else {
            clickPending_ = button == mbLeft;
            // The drag waits for its threshold here; LastMouse, set above, becomes its start
            // point.
            if (button == mbLeft && dragMode_ == dmAutomatic)
                BeginDrag(false);
        }
        MouseDown(button, shift, p.X, p.Y);
        return;
    }
    if (button == mbLeft && Drag().Source == this) {
        // Brings the target and its answer up to the release point before EndDrag decides on the
        // drop.
        DragMoveTo(Input().LastMouse);
        // A release that ends a drag session gives no Click.
        clickPending_ = false;
        EndDrag(true);
    }
    if (button == mbLeft && clickPending_) {
        // Cleared before Click runs, so that a handler which causes further mouse messages does
        // not meet the same pending click again.
        clickPending_ = false;
        // Releasing outside the control cancels the click: at a width of 80, X = 79 still counts
        // and X = 80 does not.
        if (controlStyle_.Contains(csClickEvents) && p.X >= 0 && p.Y >= 0 && p.X < width_ && p.Y < height_)
            Click();
    }
    MouseUp(button, shift, p.X, p.Y);
    if (button == mbRight) {
        // Converted to the screen, because the message may climb to parents with other origins.
        const TPoint screen = ClientToScreen(p);
        Perform(WM_CONTEXTMENU, 0, MakeLParam(screen.X, screen.Y));
    }
}

void TControl::Click()
{
    OnClick(this);
}

void TControl::DblClick()
{
    OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int32_t x, int32_t y)
{
    OnMouseMove(this, shift, x, y);
}

void TControl::MouseEnter()
{
    OnMouseEnter(this);
}

void TControl::MouseLeave()
{
    OnMouseLeave(this);
}

bool TControl::DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos)
{
    bool handled = false;
    OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
    return handled;
}

// The event comes first and can stop the menu by setting handled. False lets WndProc ask the
// parent.
bool TControl::DoContextPopup(TPoint mousePos)
{
    bool handled = false;
    OnContextPopup(this, mousePos, handled);
    if (handled)
        return true;
    if (popupComponent_ != nullptr && Input().PopupHandler) {
        Input().PopupHandler(popupComponent_, this, mousePos);
        return true;
    }
    return false;
}

void TControl::DragOver(TObject* source, int32_t x, int32_t y, TDragState state, bool& accept)
{
    OnDragOver(this, source, x, y, state, accept);
}

void TControl::DragDrop(TObject* source, int32_t x, int32_t y)
{
    OnDragDrop(this, source, x, y);
}

void TControl::DoEndDrag(TObject* target, int32_t x, int32_t y)
{
    OnEndDrag(this, target, x, y);
}

void TControl::Resize()
{
    OnResize(this);
}

// Does nothing while a drag is running. With immediate the drag counts as started and the control
// under the mouse is asked at once; otherwise DragMoveTo waits for the threshold.
void TControl::BeginDrag(bool immediate, int32_t threshold)
{
    auto& drag = Drag();
    if (drag.Source != nullptr)
        return;
    drag = TDragSession{};
    drag.Source = this;
    drag.Started = immediate;
    // A negative threshold means the mouse object's setting, or 5 when there is no mouse object.
    drag.Threshold = threshold >= 0 ? threshold : (Mouse() != nullptr ? Mouse()->DragThreshold() : 5);
    drag.Start = Input().LastMouse;
    if (immediate)
        DragMoveTo(drag.Start);
}

void TControl::EndDrag(bool drop)
{
    auto& drag = Drag();
    if (drag.Source != this)
        return;
    // The session is copied and reset before any event, so handlers see Dragging() as false and
    // may begin a new drag.
    const TDragSession ended = drag;
    drag = TDragSession{};
    // A drag that stayed below its threshold ends without any event.
    if (!ended.Started)
        return;
    // The target is kept just for a drop it accepted. Otherwise the control last dragged over gets
    // dsDragLeave, and OnEndDrag gets nullptr with position (0, 0).
    TControl* target = drop && ended.Accepted ? ended.Target : nullptr;
    const TPoint screen = Input().LastMouse;
    if (target != nullptr) {
        const TPoint p = target->ScreenToClient(screen);
        target->DragDrop(this, p.X, p.Y);
    } else if (ended.Target != nullptr) {
        bool accept = false;
        const TPoint p = ended.Target->ScreenToClient(screen);
        ended.Target->OnDragOver(ended.Target, this, p.X, p.Y, dsDragLeave, accept);
    }
    const TPoint p = target != nullptr ? target->ScreenToClient(screen) : TPoint{};
    DoEndDrag(target, p.X, p.Y);
}

bool TControl::Dragging() const
{
    return Drag().Source == this;
}

// ---- TWinControl ----------------------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl()
{
    // Cleared first, so the focus state does not name a control that is being destroyed.
    if (Input().Focused == this)
        Input().Focused = nullptr;
    // The window goes here, while the parts of the object that DestroyWnd works with still exist.
    if (HandleAllocated())
        DestroyWnd();
    ReleaseForeignParent();
    // Children that this control does not own stay alive, without a parent.
    for (TControl* control : controls_)
        control->parent_ = nullptr;
    controls_.clear();
}

void TWinControl::Publish(TPublisher& p)
{
    p.Property("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder).Default(-1);
    p.Property("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop).Default(0);
    p.Property("OnEnter", &TWinControl::OnEnter);
    p.Property("OnExit", &TWinControl::OnExit);
    p.Property("OnKeyDown", &TWinControl::OnKeyDown);
    p.Property("OnKeyPress", &TWinControl::OnKeyPress);
    p.Property("OnKeyUp", &TWinControl::OnKeyUp);
}

TControl* TWinControl::Controls(int index) const
{
    if (index < 0 || index >= ControlCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return controls_[static_cast<size_t>(index)];
}

// Puts the control last in the list, which is the top of the stacking order, and brings its window
// in line with this one's.
void TWinControl::InsertControl(TControl* control)
{
    // Starts at this control itself, so inserting a control into itself or into something it
    // contains is refused.
    for (TWinControl* p = this; p != nullptr; p = p->Parent())
        if (p == control)
            throw EInvalidOperation("A control cannot contain its own parent");
    if (control->parent_ != nullptr)
        control->parent_->RemoveControl(control);
    controls_.push_back(control);
    control->parent_ = this;
    if (control->Align() != alNone)
        ++alignedCount_;
    auto* windowed = dynamic_cast<TWinControl*>(control);
    if (windowed != nullptr)
        tabList_.push_back(windowed);
    // With a window here, the child gets one too or has its existing one moved over. Without one
    // here, a child's window is destroyed unless it can stand alone; CreateWnd makes it again
    // together with this one.
    if (windowed != nullptr && HandleAllocated()) {
        if (!windowed->HandleAllocated())
            windowed->CreateWnd();
        else if (windowed->widget_ != nullptr)
            windowed->backend_->UpdateParent(windowed, windowed->widget_);
    } else if (windowed != nullptr && windowed->HandleAllocated() && !windowed->CanStandAlone()) {
        windowed->DestroyWnd();
    }
    AlignControls();
    Invalidate();
}

void TWinControl::RemoveControl(TControl* control)
{
    // From the end: an owner frees its controls last made first, so the one going is usually the last.
    auto rit = std::find(controls_.rbegin(), controls_.rend(), control);
    if (rit == controls_.rend())
        return;
    // The base of a reverse iterator is one element further on, so going one step first gives the
    // forward iterator to the found control itself.
    auto it = std::next(rit).base();
    // Hover and capture are plain pointers into the list; mouse messages would otherwise still go
    // to the removed control.
    if (mouseControl_ == control)
        mouseControl_ = nullptr;
    if (captureControl_ == control)
        captureControl_ = nullptr;
    auto* windowed = dynamic_cast<TWinControl*>(control);
    const bool keepsWindow = windowed != nullptr && windowed->CanStandAlone();
    // Done while the control is still in the list and parent_ is set, so handlers of WM_DESTROY
    // still find the parent.
    if (windowed != nullptr && windowed->HandleAllocated() && !keepsWindow)
        windowed->DestroyWnd();
    controls_.erase(it);
    if (windowed != nullptr)
        tabList_.erase(std::find(tabList_.rbegin(), tabList_.rend(), windowed).base() - 1);
    control->parent_ = nullptr;
    if (control->Align() != alNone)
        --alignedCount_;
    // A form taken out of its host becomes a window of its own again, with everything in it.
    if (keepsWindow && windowed->widget_ != nullptr && !ComponentState().Contains(csDestroying))
        windowed->backend_->UpdateParent(windowed, windowed->widget_);
    // A parent that is going away places and paints nothing more: its owner frees the controls on it one by one.
    if (ComponentState().Contains(csDestroying))
        return;
    AlignControls();
    Invalidate();
}

bool TWinControl::ContainsControl(const TControl* control) const
{
    for (const TControl* c = control; c != nullptr; c = c->Parent())
        if (c == this)
            return true;
    return false;
}

// The topmost visible child at a point in client coordinates. Windowed children are asked first,
// since their widgets lie above the graphic ones painted on this window; within a kind, the later
// in the list wins.
TControl* TWinControl::ControlAtPos(TPoint p, bool allowDisabled, bool allowWinControls) const
{
    auto hits = [&](const TControl* c) {
        // With allowDisabled false a disabled child is looked through, so one below it can be
        // found.
        return c->Visible() && (allowDisabled || c->Enabled()) && p.X >= c->Left() && p.Y >= c->Top() &&
               p.X < c->Left() + c->Width() && p.Y < c->Top() + c->Height();
    };
    if (allowWinControls)
        for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
            if (dynamic_cast<TWinControl*>(*it) != nullptr && hits(*it))
                return *it;
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
        if (dynamic_cast<TWinControl*>(*it) == nullptr && hits(*it))
            return *it;
    return nullptr;
}

// Offers the message to the children in list order and stops at the first that answers with
// something other than 0; that answer stays in Result. It works on a copy because a handler may
// change the list.
void TWinControl::Broadcast(TMessage& message)
{
    const auto controls = controls_;
    for (TControl* c : controls) {
        message.Result = c->Perform(message.Msg, message.WParam, message.LParam);
        if (message.Result != 0)
            return;
    }
}

void TWinControl::BringControlToFront(TControl* control)
{
    auto it = std::find(controls_.begin(), controls_.end(), control);
    if (it == controls_.end())
        return;
    // The last place is painted last and found first by ControlAtPos among controls of its kind.
    // The tab order has a list of its own and stays as it is.
    controls_.erase(it);
    controls_.push_back(control);
    Invalidate();
}

HWND TWinControl::Handle()
{
    // Creating the parent's window creates those of its children, so handle_ is looked at again
    // before this control makes its own. That second step serves a control with no parent, or one
    // whose parent already had a window.
    if (handle_ == 0) {
        // A child's window lives in its parent's: the parent's comes first and makes this one too.
        if (Parent() != nullptr)
            Parent()->HandleNeeded();
        if (handle_ == 0)
            CreateWnd();
    }
    return handle_;
}

TWinControl* TWinControl::FindControl(HWND h)
{
    return static_cast<TWinControl*>(HandleObject(h, THandleKind::Window));
}

// Puts the window into a window of another program, or takes it out with 0. If the attachment
// fails, nothing has changed.
void TWinControl::SetParentWindow(uintptr_t value)
{
    if (value == parentWindow_)
        return;
    if (value != 0) {
        // The id comes from outside (a command line): a window that is not there is no parent.
        if (!WidgetSet().AttachForeignParent(this, value))
            return;
        // Stored before HandleNeeded, so the id is already known while the window is being made;
        // embedding needs that window and comes last.
        parentWindow_ = value;
        HandleNeeded();
        WidgetSet().EmbedForeignParent(this);
        ParentWindowChanged();
        return;
    }
    ReleaseForeignParent();
    ParentWindowChanged();
}

void TWinControl::ReleaseForeignParent()
{
    if (parentWindow_ != 0)
        WidgetSet().DetachForeignParent(this);
    parentWindow_ = 0;
}

void TWinControl::CreateWnd()
{
    // The handle exists before the widget, so a backend that asks for Handle() while it makes the
    // widget gets this id and does not start a second creation.
    handle_ = NewHandleId(THandleKind::Window, this);
    backend_ = &WidgetBackendOf(ClassType());
    widget_ = backend_->CreateWidget(this);
    // Children come after this widget, because theirs have to be placed inside it.
    for (TControl* control : controls_) {
        auto* windowed = dynamic_cast<TWinControl*>(control);
        if (windowed == nullptr)
            continue;
        if (!windowed->HandleAllocated())
            windowed->CreateWnd();
        else if (windowed->widget_ != nullptr && widget_ != nullptr)
            windowed->backend_->UpdateParent(windowed, windowed->widget_); // a form docked before this had a window
    }
}

void TWinControl::DestroyWnd()
{
    // Sent first, while the handle, the widget and the child windows can still be used by the
    // handlers.
    Perform(WM_DESTROY, 0, 0);
    // Children go before their parent, so that each backend takes its own widget apart while the
    // parent's still exists.
    for (TControl* control : controls_)
        if (auto* windowed = dynamic_cast<TWinControl*>(control); windowed != nullptr && windowed->HandleAllocated())
            windowed->DestroyWnd();
    DropDeviceContextsOf(this);
    if (widget_ != nullptr)
        backend_->DestroyWidget(this, widget_);
    widget_ = nullptr;
    backend_ = nullptr;
    // The id is dropped last; up to here FindControl still leads to this control.
    DropHandleId(handle_);
    handle_ = 0;
}

// A child whose parent has no window yet waits: the parent's CreateWnd will make both.
void TWinControl::VisibleChanged()
{
    // Showing a window is what first needs it.
    if (Visible() && !HandleAllocated() && (Parent() == nullptr || Parent()->HandleAllocated()))
        HandleNeeded();
    else if (widget_ != nullptr)
        backend_->UpdateVisible(this, widget_);
    // A hidden control cannot keep the focus, and neither can one inside it; the focus then goes
    // to nobody.
    if (!Visible() && Input().Focused != nullptr && ContainsControl(Input().Focused))
        ChangeFocus(nullptr);
}

void TWinControl::EnabledChanged()
{
    if (widget_ != nullptr)
        backend_->UpdateEnabled(this, widget_);
}

void TWinControl::TextChanged()
{
    if (widget_ != nullptr)
        backend_->UpdateText(this, widget_);
}

void TWinControl::AppearanceChanged()
{
    if (widget_ != nullptr)
        backend_->UpdateAppearance(this, widget_);
}

void TWinControl::BoundsChanged()
{
    if (widget_ != nullptr)
        backend_->UpdateBounds(this, widget_);
    // A negative anchorWidth_ means that no size is recorded yet, so there is no change to spread.
    // While loading, the children already have the places meant for the final size.
    if (!ComponentState().Contains(csLoading) && anchorWidth_ >= 0)
        AnchorControls(Width() - anchorWidth_, Height() - anchorHeight_);
    anchorWidth_ = Width();
    anchorHeight_ = Height();
    // Runs after the anchors; the two do not meet, as AnchorControls leaves out aligned children.
    AlignControls();
}

// Spreads a change of size over the children. For dw = 20, left and right anchors together widen a
// child by 20, right alone moves it by 20, neither moves it by 10, and left alone does nothing;
// the vertical anchors work alike.
void TWinControl::AnchorControls(int32_t dw, int32_t dh)
{
    if (dw == 0 && dh == 0)
        return;
    for (TControl* c : controls_) {
        if (c->Align() != alNone)
            continue;
        const TAnchors a = c->Anchors();
        int32_t left = c->Left(), top = c->Top(), width = c->Width(), height = c->Height();
        if (a.Contains(akRight)) {
            if (a.Contains(akLeft))
                width += dw;
            else
                left += dw;
        } else if (!a.Contains(akLeft)) {
            left += dw / 2; // neither edge: keeps its place relative to the middle
        }
        if (a.Contains(akBottom)) {
            if (a.Contains(akTop))
                height += dh;
            else
                top += dh;
        } else if (!a.Contains(akTop)) {
            top += dh / 2;
        }
        c->SetBounds(left, top, width, height);
    }
}

void TWinControl::ClientOffsetChanged()
{
    // The children's bounds are the same numbers as before, so SetBounds would return early. The
    // backends are called directly to place the widgets by the new offset.
    for (TControl* c : controls_)
        if (auto* windowed = dynamic_cast<TWinControl*>(c); windowed != nullptr && windowed->widget_ != nullptr)
            windowed->backend_->UpdateBounds(windowed, windowed->widget_);
    Invalidate();
    Realign();
}

void TWinControl::Invalidate()
{
    if (widget_ != nullptr)
        backend_->Invalidate(this, widget_, nullptr);
}

void TWinControl::EnableAlign()
{
    // Calls nest with those that disable alignment, and the last one runs the pass that was held
    // back. A surplus call is ignored.
    if (alignDisabled_ > 0 && --alignDisabled_ == 0 && alignPending_)
        AlignControls();
}

void TWinControl::Loaded()
{
    inherited::Loaded();
    // The loaded size becomes the base for anchors, so the first resize afterwards is measured
    // from it.
    anchorWidth_ = Width();
    anchorHeight_ = Height();
    if (alignPending_)
        AlignControls();
}

void TWinControl::Realign()
{
    AlignControls();
}

// Cuts strips off the client area in the order top, bottom, left, right and gives the rest to
// alClient. In 200 x 100 with a top of 20, a bottom of 10, a left of 50 and a right of 30, the
// client control gets (50, 20) and 120 x 70.
void TWinControl::AlignControls()
{
    if (alignedCount_ == 0) {
        alignPending_ = false;
        return;
    }
    // While loading or disabled the request is remembered for later. During a pass it is dropped,
    // since it comes from the SetBounds calls of that very pass.
    if (aligning_ || alignDisabled_ > 0 || ComponentState().Contains(csLoading)) {
        if (!aligning_)
            alignPending_ = true;
        return;
    }
    alignPending_ = false;
    aligning_ = true;
    TRect rest = ClientRect();
    std::vector<TControl*> group;
    // The group of one alignment in placing order: by key, ties in list order.
    auto collect = [&](TAlign align, auto key) {
        group.clear();
        for (TControl* control : controls_)
            if (control->Align() == align && control->Visible())
                group.push_back(control);
        // Sorting by the present position keeps the order the controls have on the window; the
        // stable sort leaves those with equal keys in list order.
        std::stable_sort(group.begin(), group.end(),
                         [&](const TControl* a, const TControl* b) { return key(a) < key(b); });
    };
    // The keys are 64 bits wide, so that the sums and negations in the bottom and right groups
    // cannot overflow.
    collect(alTop, [](const TControl* c) { return int64_t{c->Top()}; });
    for (TControl* c : group) {
        c->SetBounds(rest.Left, rest.Top, rest.Right - rest.Left, c->Height());
        // The height is read back after SetBounds, so the strip taken off is what the control
        // ended up with.
        rest.Top += c->Height();
    }
    // Bottom ones from the lowest up.
    collect(alBottom, [](const TControl* c) { return -(int64_t{c->Top()} + c->Height()); });
    for (TControl* c : group) {
        c->SetBounds(rest.Left, rest.Bottom - c->Height(), rest.Right - rest.Left, c->Height());
        rest.Bottom -= c->Height();
    }
    collect(alLeft, [](const TControl* c) { return int64_t{c->Left()}; });
    for (TControl* c : group) {
        c->SetBounds(rest.Left, rest.Top, c->Width(), rest.Bottom - rest.Top);
        rest.Left += c->Width();
    }
    // Right ones from the rightmost in.
    collect(alRight, [](const TControl* c) { return -(int64_t{c->Left()} + c->Width()); });
    for (TControl* c : group) {
        c->SetBounds(rest.Right - c->Width(), rest.Top, c->Width(), rest.Bottom - rest.Top);
        rest.Right -= c->Width();
    }
    // The same key for each keeps list order. Several alClient controls get the same rectangle and
    // lie on top of each other.
    collect(alClient, [](const TControl*) { return int64_t{0}; });
    for (TControl* c : group)
        c->SetBounds(rest.Left, rest.Top, rest.Right - rest.Left, rest.Bottom - rest.Top);
    aligning_ = false;
}

// Needs the whole chain up to the top to be visible and enabled, as one hidden or disabled
// container shuts off what is in it.
bool TWinControl::CanFocus() const
{
    for (const TControl* c = this; c != nullptr; c = c->Parent())
        if (!c->Visible() || !c->Enabled())
            return false;
    return true;
}

bool TWinControl::Focused() const
{
    return Input().Focused == this;
}

TWinControl* TWinControl::FocusedControl()
{
    return Input().Focused;
}

// Throws when the control cannot take the focus; callers that are not sure ask CanFocus first.
// ChangeFocus returns at once if the backend's call already led to the same change.
void TWinControl::SetFocus()
{
    if (!CanFocus())
        throw EInvalidOperation("Cannot focus a disabled or invisible window");
    HandleNeeded();
    if (widget_ != nullptr)
        backend_->SetFocus(this, widget_);
    ChangeFocus(this);
}

void ChangeFocus(TWinControl* control)
{
    auto& input = Input();
    TWinControl* old = input.Focused;
    if (old == control)
        return;
    // Set before the messages, so both handlers see the new state in FocusedControl().
    input.Focused = control;
    if (old != nullptr)
        old->Perform(WM_KILLFOCUS, control != nullptr ? control->Handle() : 0, 0);
    // The handler of WM_KILLFOCUS may have moved the focus again; then this control no longer has
    // it and must not be told that it does.
    if (control != nullptr && input.Focused == control)
        control->Perform(WM_SETFOCUS, old != nullptr ? old->Handle() : 0, 0);
}

void TWinControl::SetAcceptsDroppedFiles(bool value)
{
    acceptFiles_ = value;
    if (widget_ != nullptr)
        backend_->SetAcceptDrops(this, widget_, value);
}

// Worked out from the present state at each call; no style word is stored.
uint32_t TWinControl::WindowStyle() const
{
    uint32_t style = WS_CLIPCHILDREN;
    if (Parent() != nullptr)
        style |= WS_CHILD | WS_CLIPSIBLINGS;
    if (Visible())
        style |= WS_VISIBLE;
    if (!Enabled())
        style |= WS_DISABLED;
    if (CaptionShown())
        style |= WS_CAPTION;
    return style;
}

void TWinControl::SetWindowStyle(uint32_t style)
{
    // WS_CAPTION is made of two bits, so both must be set: WS_BORDER alone is no caption. The
    // other bits of style have no effect here.
    const bool caption = (style & WS_CAPTION) == WS_CAPTION;
    if (caption != CaptionShown())
        SetCaptionShown(caption);
}

void TWinControl::GetChildren(const TGetChildProc& proc, TComponent* root)
{
    // Controls placed here but owned by something other than root are left out.
    for (TControl* control : controls_)
        if (control->Owner() == root)
            proc(control);
}

void TWinControl::WndProc(TMessage& message)
{
    switch (message.Msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        // A graphic child has no window, so its mouse messages arrive here. If one takes the
        // message, this control's own handlers do not see it.
        if (ForwardMouseToGraphicChild(message))
            return;
        break;
    case CM_MOUSELEAVE:
        if (mouseControl_ != nullptr) {
            TControl* left = mouseControl_;
            // The pointer is cleared before the message, so the child is told once even if its
            // handler causes more mouse messages. This control then handles its own leave.
            mouseControl_ = nullptr;
            left->Perform(CM_MOUSELEAVE, 0, 0);
        }
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        auto key = static_cast<uint16_t>(message.WParam);
        // A key is offered to the application's shortcuts, then to the previewing form and the
        // control in DoKeyDown, and last to the dialog handling. Result 1 means it was taken.
        if (Input().ShortCutHandler && Input().ShortCutHandler(this, key, KeyboardShiftState()))
            message.Result = 1;
        else if (DoKeyDown(key, KeyboardShiftState()))
            message.Result = 1;
        else if (IsDialogKey(key)) {
            // Dialog keys nobody took go to the window that holds the control.
            TWinControl* top = this;
            while (top->Parent() != nullptr)
                top = top->Parent();
            message.Result = top->Perform(CM_DIALOGKEY, key, message.LParam);
        }
        return;
    }
    case CM_DIALOGKEY:
        // Down the tree until a control takes it (a default or cancel button, Tab for the focus).
        Broadcast(message);
        // Tab moves the focus just at the top window and after its whole tree has declined the
        // key, so a control that wants Tab for itself can take it.
        if (message.Result == 0 && message.WParam == VK_TAB && Parent() == nullptr)
            message.Result = SelectNext((KeyboardShiftState().Contains(ssShift))) ? 1 : 0;
        return;
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        auto key = static_cast<uint16_t>(message.WParam);
        if (DoKeyUp(key, KeyboardShiftState()))
            message.Result = 1;
        return;
    }
    case WM_CHAR: {
        char c = static_cast<char>(message.WParam);
        if (DoKeyPress(c))
            message.Result = 1;
        return;
    }
    case WM_SETFOCUS:
        return DoEnter();
    case WM_KILLFOCUS:
        return DoExit();
    case WM_ERASEBKGND: {
        if (TPaintSurface* surface = PaintSurfaceOfDeviceContext(static_cast<HDC>(message.WParam)))
            surface->FillRect(ClientRect(), Color());
        // Says that the background is done, even without a surface, so that the sender does not
        // fill it again.
        message.Result = 1;
        return;
    }
    case WM_PAINT: {
        const auto dc = static_cast<HDC>(message.WParam);
        // The control draws itself first and its graphic children over that.
        PaintWindow(dc);
        PaintControls(dc);
        return;
    }
    default:
        break;
    }
    TControl::WndProc(message);
}

// The order is the place in the parent's list and is not stored in the control, so inserting or
// removing a sibling shifts it. Without a parent it is -1.
int32_t TWinControl::TabOrder() const
{
    if (Parent() == nullptr)
        return -1;
    const auto& list = Parent()->tabList_;
    return static_cast<int32_t>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int32_t value)
{
    if (Parent() == nullptr)
        return;
    auto& list = Parent()->tabList_;
    const auto at = static_cast<size_t>(TabOrder());
    // The list holds at least this control, so the upper bound is 0 or more. A value beyond the
    // end means the last place, a negative one the first.
    const size_t to = static_cast<size_t>(std::clamp<int32_t>(value, 0, static_cast<int32_t>(list.size()) - 1));
    if (at == to)
        return;
    // Rotating moves one entry and shifts those between. In A B C D, taking A to 2 gives B C A D,
    // and taking D to 1 gives A D B C.
    if (at < to)
        std::rotate(list.begin() + static_cast<ptrdiff_t>(at), list.begin() + static_cast<ptrdiff_t>(at) + 1,
                    list.begin() + static_cast<ptrdiff_t>(to) + 1);
    else
        std::rotate(list.begin() + static_cast<ptrdiff_t>(to), list.begin() + static_cast<ptrdiff_t>(at),
                    list.begin() + static_cast<ptrdiff_t>(at) + 1);
}

bool TWinControl::IsDialogKey(uint16_t key)
{
    switch (key) {
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_CANCEL:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
        return true;
    default:
        return false;
    }
}

// Returns false when nothing takes Tab, which leaves the key unhandled.
bool TWinControl::SelectNext(bool backwards)
{
    // The controls that take Tab, in the order of the lists, depth first.
    std::vector<TWinControl*> stops;
    // The lambda gets itself as an argument, as it cannot call itself by name. A hidden or
    // disabled container is skipped with everything in it.
    auto collect = [&](auto&& self, const TWinControl* container) -> void {
        for (TWinControl* w : container->tabList_)
            if (w->Visible() && w->Enabled()) {
                if (w->TabStop())
                    stops.push_back(w);
                self(self, w);
            }
    };
    collect(collect, this);
    if (stops.empty())
        return false;
    auto it = std::find(stops.begin(), stops.end(), FocusedControl());
    // Used when the focus is outside the list: forwards then starts at the first stop, backwards
    // at the last.
    size_t next = 0;
    if (it != stops.end()) {
        const size_t at = static_cast<size_t>(it - stops.begin());
        // Wraps around at both ends; adding the size first keeps the unsigned value from going
        // below 0. With three stops, backwards from 0 gives (0 + 3 - 1) % 3 = 2.
        next = backwards ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
    } else if (backwards) {
        next = stops.size() - 1;
    }
    stops[next]->SetFocus();
    return true;
}

// Sends a mouse message to the graphic child that holds the capture or, without one, to the child
// under the mouse, and makes its enter and leave messages. False means there is no such child.
bool TWinControl::ForwardMouseToGraphicChild(TMessage& message)
{
    const TPoint p = PointOf(message.LParam);
    const bool press = message.Msg == WM_LBUTTONDOWN || message.Msg == WM_RBUTTONDOWN ||
                       message.Msg == WM_MBUTTONDOWN || message.Msg == WM_LBUTTONDBLCLK ||
                       message.Msg == WM_RBUTTONDBLCLK || message.Msg == WM_MBUTTONDBLCLK;
    const bool release = message.Msg == WM_LBUTTONUP || message.Msg == WM_RBUTTONUP || message.Msg == WM_MBUTTONUP;
    TControl* target = captureControl_;
    if (target == nullptr) {
        TControl* hit = ControlAtPos(p, false, false);
        if (dynamic_cast<TWinControl*>(hit) != nullptr)
            hit = nullptr;
        if (hit != mouseControl_) {
            TControl* left = mouseControl_;
            // Set before the two messages, so that their handlers meet the new state; the old
            // child hears its leave before the new one its enter.
            mouseControl_ = hit;
            if (left != nullptr)
                left->Perform(CM_MOUSELEAVE, 0, 0);
            if (hit != nullptr)
                hit->Perform(CM_MOUSEENTER, 0, 0);
        }
        target = hit;
    }
    if (target == nullptr)
        return false;
    // From here on moves and the release go to this child wherever the mouse is, so it sees the
    // end of the press it began.
    if (press && target->ControlStyle().Contains(csCaptureMouse))
        captureControl_ = target;
    // Positions become relative to the child: for one at (30, 10), the point (35, 12) arrives as
    // (5, 2). Under capture they can be negative.
    message.Result =
        target->Perform(message.Msg, message.WParam, MakeLParam(p.X - target->Left(), p.Y - target->Top()));
    const intptr_t buttons = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;
    // If a handler took the child off this window, RemoveControl has cleared the capture and this
    // test fails.
    if (release && captureControl_ == target) {
        const intptr_t released = message.Msg == WM_LBUTTONUP   ? MK_LBUTTON
                                  : message.Msg == WM_RBUTTONUP ? MK_RBUTTON
                                                                : MK_MBUTTON;
        // The capture ends with the last button: releasing left while right is still held keeps
        // it. The released button's own bit is masked out, so it does not matter whether the
        // message still carries it.
        if ((message.WParam & buttons & ~released) == 0)
            captureControl_ = nullptr;
    }
    return true;
}

// The previewing form sees the key first. A handler takes a key by setting it to 0, and then the
// control itself does not get it; a form may also change the key to another one for the control.
bool TWinControl::DoKeyDown(uint16_t& key, TShiftState shift)
{
    TWinControl* form = KeyPreviewForm(this);
    if (form != nullptr && form != this) {
        form->KeyDown(key, shift);
        if (key == 0)
            return true;
    }
    KeyDown(key, shift);
    return key == 0;
}

bool TWinControl::DoKeyUp(uint16_t& key, TShiftState shift)
{
    TWinControl* form = KeyPreviewForm(this);
    if (form != nullptr && form != this) {
        form->KeyUp(key, shift);
        if (key == 0)
            return true;
    }
    KeyUp(key, shift);
    return key == 0;
}

bool TWinControl::DoKeyPress(char& key)
{
    TWinControl* form = KeyPreviewForm(this);
    if (form != nullptr && form != this) {
        form->KeyPress(key);
        if (key == 0)
            return true;
    }
    KeyPress(key);
    return key == 0;
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift)
{
    OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(uint16_t& key, TShiftState shift)
{
    OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char& key)
{
    OnKeyPress(this, key);
}

void TWinControl::DoEnter()
{
    OnEnter(this);
}

void TWinControl::DoExit()
{
    OnExit(this);
}

// A plain windowed control draws nothing of its own here; TCustomControl paints through its
// canvas.
void TWinControl::PaintWindow(HDC) {}

void TWinControl::PaintControls(HDC dc)
{
    TPaintSurface* surface = PaintSurfaceOfDeviceContext(dc);
    if (surface == nullptr)
        return;
    // In list order: the later a control, the higher it lies.
    for (TControl* c : controls_) {
        auto* graphic = dynamic_cast<TGraphicControl*>(c);
        // Windowed children are left out, as they paint in their own windows; a graphic child
        // without area has nothing to show.
        if (graphic == nullptr || !graphic->Visible() || graphic->Width() <= 0 || graphic->Height() <= 0)
            continue;
        PaintGraphicControl(*surface, *graphic);
    }
}

// ---- TGraphicControl and TCustomControl -------------------------------------------------------------------------

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner), canvas_(new TControlCanvas(this)) {}

TGraphicControl::~TGraphicControl()
{
    delete canvas_;
}

// Repaints just this control's rectangle of the parent's window, the one it is drawn on. Without a
// widget there is nothing to do.
void TGraphicControl::Invalidate()
{
    if (Parent() != nullptr && Parent()->Widget() != nullptr) {
        const TRect bounds = BoundsRect();
        Parent()->Backend()->Invalidate(Parent(), Parent()->Widget(), &bounds);
    }
}

void TGraphicControl::WndProc(TMessage& message)
{
    if (message.Msg == WM_PAINT) {
        // The canvas is already open on the parent's surface at this point; PaintGraphicControl
        // sees to that before it sends the message.
        Paint();
        return;
    }
    TControl::WndProc(message);
}

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner), canvas_(new TControlCanvas(this)) {}

TCustomControl::~TCustomControl()
{
    delete canvas_;
}

void TCustomControl::PaintWindow(HDC dc)
{
    TPaintSurface* surface = PaintSurfaceOfDeviceContext(dc);
    if (surface == nullptr)
        return;
    // The origin is (0, 0), because the surface belongs to this control's own window.
    canvas_->BeginPaint(surface, TPoint{});
    try {
        Paint();
    } catch (...) {
        // Closes the canvas on an exception too, so it does not keep a surface whose paint is
        // over.
        canvas_->EndPaint();
        throw;
    }
    canvas_->EndPaint();
}

// ---- TMouse -----------------------------------------------------------------------------------------------------

TPoint TMouse::CursorPos() const
{
    TPoint p;
    // When the widget set cannot tell the position, the place of the last mouse message stands in
    // for it.
    return WidgetSet().CursorPos(p) ? p : Input().LastMouse;
}

void TMouse::SetCursorPos(TPoint value)
{
    // Stored as well as sent, so that CursorPos gives the new place even where the widget set
    // cannot report one.
    Input().LastMouse = value;
    WidgetSet().SetCursorPos(value);
}

bool TMouse::IsDragging() const
{
    // A drag still waiting for its threshold does not count, whereas Dragging() of its source is
    // already true.
    return Drag().Source != nullptr && Drag().Started;
}

HWND TMouse::Capture() const
{
    TWinControl* control = WidgetSet().MouseCapture();
    return control != nullptr ? control->Handle() : 0;
}

void TMouse::SetCapture(HWND value)
{
    WidgetSet().SetMouseCapture(TWinControl::FindControl(value));
}

} // namespace vx

namespace vx {

// ---- TControlCanvas ---------------------------------------------------------------------------------------------

struct TControlCanvas::TPaintState {
    // Borrowed from the paint; the device next to it is owned and goes with this state.
    TPaintSurface* Surface;
    std::unique_ptr<TCanvasDevice> Device;
};

TControlCanvas::~TControlCanvas()
{
    EndPaint();
}

// Opens the canvas for one paint, closing an earlier one first. A null surface leaves it closed.
// The Save before the Translate lets EndPaint put the surface's origin back.
void TControlCanvas::BeginPaint(TPaintSurface* surface, TPoint origin)
{
    EndPaint();
    if (surface == nullptr)
        return;
    surface->Save();
    surface->Translate(origin.X, origin.Y);
    paint_ = new TPaintState{surface, surface->NewCanvasDevice()};
    SetDevice(paint_->Device.get());
}

// May be called when no paint is open, as BeginPaint and the destructor do.
void TControlCanvas::EndPaint()
{
    if (paint_ == nullptr)
        return;
    // The canvas lets go of the device before the delete below destroys it.
    SetDevice(nullptr);
    paint_->Surface->Restore();
    delete paint_;
    paint_ = nullptr;
}

bool TControlCanvas::Painting() const
{
    return paint_ != nullptr;
}

TPaintSurface* TControlCanvas::Surface() const
{
    return paint_ != nullptr ? paint_->Surface : nullptr;
}

} // namespace vx
