/*
 * Keeps an ordered stack of layers, converts between their coordinates and the viewport, routes
 * mouse input to them and tells listeners what to repaint. The list runs from back to front, and
 * the collection deletes its layers when it is cleared or destroyed, while a layer deleted on its
 * own takes itself out. A property change usually calls Changing, sets the field and calls
 * Changed, which passes the repaint request on to the collection's events. A press captures the
 * layer it hits until its buttons are up, and TRubberbandLayer builds its dragging on that, moving
 * a child layer along with itself.
 */
#include "raster/GR32_Layers.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

TLayerState StateOf(TMouseButton button)
{
    switch (button) {
    case mbRight:
        return lsMouseRight;
    case mbMiddle:
        return lsMouseMiddle;
    // Any button other than right and middle counts as left.
    default:
        return lsMouseLeft;
    }
}

} // namespace

// ---- TLayerCollection ----

TLayerCollection::TLayerCollection(TPersistent* owner) : FOwner(owner) {}

TLayerCollection::~TLayerCollection()
{
    FMouseListener = nullptr;
    Clear();
}

TCustomLayer* TLayerCollection::Add(TLayerClass layerClass)
{
    // The layer is made without a collection, so its constructor does not insert it. InsertItem
    // then does so once, with the layer fully built and the caller's choice of notification.
    TCustomLayer* layer = layerClass(nullptr);
    InsertItem(Count(), layer, lnLayerAdded);
    return layer;
}

TCustomLayer* TLayerCollection::Insert(int32_t index, TLayerClass layerClass)
{
    // An index equal to Count() is allowed and appends.
    if (index < 0 || index > Count())
        throw ERangeError();
    TCustomLayer* layer = layerClass(nullptr);
    InsertItem(index, layer, lnLayerInserted);
    return layer;
}

void TLayerCollection::Delete(int32_t index)
{
    // The layer's destructor takes it out of the list through RemoveItem, which also notifies and
    // updates. A bad index throws in Items before anything is deleted.
    delete Items(index);
}

void TLayerCollection::Clear()
{
    BeginUpdate();
    // Tells the layer destructor to unlink itself quietly, without RemoveItem, so that no
    // lnLayerRemoved follows the lnLayerDeleted sent here.
    FClearing = true;
    // The loop ends because each destructor erases its layer from FItems. Reading back() afresh
    // each time also copes with a layer whose end takes others with it.
    while (!FItems.empty()) {
        TCustomLayer* layer = FItems.back();
        // Sent while the layer is still whole and in the list, so its index is valid.
        Notify(lnLayerDeleted, layer, Count() - 1);
        delete layer;
    }
    FClearing = false;
    Changed();
    EndUpdate();
}

void TLayerCollection::Assign(TPersistent* source)
{
    auto* src = dynamic_cast<TLayerCollection*>(source);
    if (src == nullptr) {
        inherited::Assign(source);
        return;
    }
    // Must come before Clear, which would otherwise delete the very layers to be copied.
    if (src == this)
        return;
    BeginUpdate();
    Clear();
    // Each copy is made with the source layer's class and appended, which keeps the stacking
    // order; its own Assign then fills it.
    for (TCustomLayer* layer : src->FItems)
        Add(layer->LayerClass())->Assign(layer);
    Changed();
    EndUpdate();
}

TCustomLayer* TLayerCollection::Items(int32_t index) const
{
    if (index < 0 || index >= Count())
        throw ERangeError();
    return FItems[static_cast<size_t>(index)];
}

void TLayerCollection::GetViewportScale(float& scaleX, float& scaleY)
{
    if (FCoordXForm != nullptr) {
        // The scales are fixed point with 16 fraction bits, so 131072 becomes 2.0.
        scaleX = static_cast<float>(FCoordXForm->ScaleX) / FixedOne;
        scaleY = static_cast<float>(FCoordXForm->ScaleY) / FixedOne;
    } else {
        scaleX = 1;
        scaleY = 1;
    }
}

void TLayerCollection::GetViewportShift(float& shiftX, float& shiftY)
{
    if (FCoordXForm != nullptr) {
        shiftX = static_cast<float>(FCoordXForm->ShiftX);
        shiftY = static_cast<float>(FCoordXForm->ShiftY);
    } else {
        shiftX = 0;
        shiftY = 0;
    }
}

TPoint TLayerCollection::LocalToViewport(const TPoint& p, bool scaled) const
{
    if (!scaled || FCoordXForm == nullptr)
        return p;
    const TCoordXForm& x = *FCoordXForm;
    // The product is taken in 64 bits, then the fraction bits are shifted out. With a scale of 1.5
    // (98304) and a shift of 5, X = 10 gives 15 + 5 = 20.
    return TPoint{static_cast<int32_t>((int64_t(p.X) * x.ScaleX) >> 16) + x.ShiftX,
                  static_cast<int32_t>((int64_t(p.Y) * x.ScaleY) >> 16) + x.ShiftY};
}

TPoint TLayerCollection::ViewportToLocal(const TPoint& p, bool scaled) const
{
    if (!scaled || FCoordXForm == nullptr)
        return p;
    const TCoordXForm& x = *FCoordXForm;
    // The inverse order: take the shift off first, then multiply by the reciprocal scale. With a
    // scale of 2 (reciprocal 32768) and a shift of 5, X = 25 gives 20 * 32768 >> 16 = 10.
    return TPoint{static_cast<int32_t>(((int64_t(p.X) - x.ShiftX) * x.RevScaleX) >> 16),
                  static_cast<int32_t>(((int64_t(p.Y) - x.ShiftY) * x.RevScaleY) >> 16)};
}

TFloatPoint TLayerCollection::LocalToViewport(const TFloatPoint& p, bool scaled)
{
    if (!scaled)
        return p;
    // No null test is needed here, since the getters give scale 1 and shift 0 when there is no
    // FCoordXForm.
    float sx, sy, shx, shy;
    GetViewportScale(sx, sy);
    GetViewportShift(shx, shy);
    return TFloatPoint{p.X * sx + shx, p.Y * sy + shy};
}

TFloatPoint TLayerCollection::ViewportToLocal(const TFloatPoint& p, bool scaled)
{
    if (!scaled)
        return p;
    float sx, sy, shx, shy;
    GetViewportScale(sx, sy);
    GetViewportShift(shx, shy);
    return TFloatPoint{(p.X - shx) / sx, (p.Y - shy) / sy};
}

void TLayerCollection::SetMouseListener(TCustomLayer* value)
{
    if (FMouseListener == value)
        return;
    // The outgoing layer may not get the MouseUp for buttons it holds, so its pressed states are
    // cleared here; otherwise they would stay set.
    if (FMouseListener != nullptr)
        FMouseListener->FLayerStates = TLayerStates();
    FMouseListener = value;
}

void TLayerCollection::SetMouseEvents(bool value)
{
    FMouseEvents = value;
    // Switching events off also ends a capture, so no layer is left holding the mouse.
    if (!value)
        SetMouseListener(nullptr);
}

TCustomLayer* TLayerCollection::FindLayerAtPos(int32_t x, int32_t y, uint32_t optionsMask) const
{
    // Goes from the end of the list, so the frontmost layer wins. A layer needs every bit of
    // optionsMask, and the options are tested first because HitTest fires an event.
    for (size_t i = FItems.size(); i-- > 0;) {
        TCustomLayer* layer = FItems[i];
        if ((layer->FLayerOptions & optionsMask) == optionsMask && layer->HitTest(x, y))
            return layer;
    }
    return nullptr;
}

TCustomLayer* TLayerCollection::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (!FMouseEvents)
        return nullptr;
    // A layer that holds the capture gets the press wherever the point is; only without one is the
    // stack searched.
    TCustomLayer* layer = FMouseListener;
    if (layer == nullptr) {
        layer = FindLayerAtPos(x, y, LOB_VISIBLE | LOB_MOUSE_EVENTS);
        // The capture is set before the handler runs, so a handler can still release it or hand it
        // on. With LOB_NO_CAPTURE the layer gets this press, but later moves are looked up by
        // position.
        if (layer != nullptr && (layer->FLayerOptions & LOB_NO_CAPTURE) == 0)
            FMouseListener = layer;
    }
    if (layer != nullptr)
        layer->MouseDown(button, shift, x, y);
    // A handler may have freed the layer.
    return layer != nullptr && IsLiveInstance(layer) ? layer : nullptr;
}

TCustomLayer* TLayerCollection::MouseMove(TShiftState shift, int32_t x, int32_t y)
{
    if (!FMouseEvents)
        return nullptr;
    // Moves go to the capturing layer even outside its area, which keeps a drag alive. A move over
    // a layer without capture does not start one.
    TCustomLayer* layer = FMouseListener;
    if (layer == nullptr)
        layer = FindLayerAtPos(x, y, LOB_VISIBLE | LOB_MOUSE_EVENTS);
    if (layer != nullptr)
        layer->MouseMove(shift, x, y);
    return layer != nullptr && IsLiveInstance(layer) ? layer : nullptr;
}

TCustomLayer* TLayerCollection::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (!FMouseEvents)
        return nullptr;
    TCustomLayer* layer = FMouseListener;
    if (layer == nullptr)
        layer = FindLayerAtPos(x, y, LOB_VISIBLE | LOB_MOUSE_EVENTS);
    if (layer != nullptr) {
        layer->MouseUp(button, shift, x, y);
        // The handler may have freed the layer (which clears the listener) or released it already.
        if (!IsLiveInstance(layer))
            return nullptr;
        // The capture lasts until the last button is up: with left and right held, releasing right
        // keeps it. The layer's MouseUp has already removed the button from FLayerStates.
        if (FMouseListener == layer && layer->FLayerStates.Empty())
            FMouseListener = nullptr;
    }
    return layer;
}

// The caller must pass an index from 0 to Count() and a layer that is in no other collection. The
// list and the back pointer are both set before listeners are notified.
void TLayerCollection::InsertItem(int32_t index, TCustomLayer* layer, TLayerListNotification action)
{
    BeginUpdate();
    FItems.insert(FItems.begin() + index, layer);
    layer->FLayerCollection = this;
    Notify(action, layer, index);
    Changed();
    EndUpdate();
}

// Unlinks the layer without deleting it. The notification carries the index the layer had, though
// it has already left the list; a layer not found is ignored.
void TLayerCollection::RemoveItem(TCustomLayer* layer)
{
    auto it = std::find(FItems.begin(), FItems.end(), layer);
    if (it == FItems.end())
        return;
    const auto index = static_cast<int32_t>(it - FItems.begin());
    BeginUpdate();
    if (FMouseListener == layer)
        FMouseListener = nullptr;
    FItems.erase(it);
    layer->FLayerCollection = nullptr;
    Notify(lnLayerRemoved, layer, index);
    Changed();
    EndUpdate();
}

// The layer must be in this collection, as the search result is used without a check. newIndex is
// the final position: moving A to 2 in A B C D erases it first and gives B C A D. Listeners get
// the old index.
void TLayerCollection::MoveItem(TCustomLayer* layer, int32_t newIndex)
{
    auto it = std::find(FItems.begin(), FItems.end(), layer);
    const auto oldIndex = static_cast<int32_t>(it - FItems.begin());
    newIndex = std::clamp(newIndex, 0, Count() - 1);
    if (oldIndex == newIndex)
        return;
    BeginUpdate();
    FItems.erase(it);
    FItems.insert(FItems.begin() + newIndex, layer);
    Notify(lnIndexChanged, layer, oldIndex);
    Changed();
    EndUpdate();
}

void TLayerCollection::Notify(TLayerListNotification action, TCustomLayer* layer, int32_t index)
{
    OnListNotify(this, action, layer, index);
}

void TLayerCollection::LayerChanging(TCustomLayer* layer)
{
    OnLayerChanging(this, layer);
}

void TLayerCollection::LayerUpdated(TCustomLayer* layer)
{
    OnLayerUpdated(this, layer);
}

void TLayerCollection::AreaUpdated(const TRect& area, uint32_t info)
{
    OnAreaUpdated(this, area, info);
}

void TLayerCollection::GDIUpdate()
{
    OnGDIUpdate(this);
}

// ---- TCustomLayer ----

TCustomLayer::TCustomLayer(TLayerCollection* layerCollection)
{
    // This runs in the base constructor, before any derived one, so virtual calls made during the
    // insertion reach the TCustomLayer versions.
    if (layerCollection != nullptr)
        layerCollection->InsertItem(layerCollection->Count(), this, lnLayerAdded);
}

TCustomLayer::~TCustomLayer()
{
    // Does nothing if a derived destructor has already called it, as TBitmapLayer's does.
    BeforeDestruction();
    // Layers that hold this one drop it; each may unregister itself meanwhile, so take the list first.
    std::vector<TCustomLayer*> notifies;
    notifies.swap(FFreeNotifies);
    for (TCustomLayer* layer : notifies) {
        // The back link goes before Notification is called, so the notified layer no longer lists
        // this one as a source.
        std::erase(layer->FNotifySources, this);
        layer->Notification(this);
    }
    // The other direction: layers this one was registered with forget it, or they would later
    // notify a deleted object.
    for (TCustomLayer* source : FNotifySources)
        std::erase(source->FFreeNotifies, this);
    FNotifySources.clear();
    if (FLayerCollection != nullptr) {
        // During Clear the layer only unlinks itself and gives up the capture; Clear has sent the
        // notification and reports one change for all.
        if (FLayerCollection->FClearing) {
            auto& items = FLayerCollection->FItems;
            items.erase(std::find(items.begin(), items.end(), this));
            if (FLayerCollection->FMouseListener == this)
                FLayerCollection->FMouseListener = nullptr;
            FLayerCollection = nullptr;
        } else {
            FLayerCollection->RemoveItem(this);
        }
    }
}

void TCustomLayer::BeforeDestruction()
{
    if (FDestroyed)
        return;
    // Set before the event, so OnDestroy fires once even if this is reached again.
    FDestroyed = true;
    OnDestroy(this);
}

void TCustomLayer::Assign(TPersistent* source)
{
    auto* src = dynamic_cast<TCustomLayer*>(source);
    if (src == nullptr) {
        inherited::Assign(source);
        return;
    }
    Changing();
    // Only the options, cursor and tag are copied; the collection, the event handlers and the
    // mouse state stay the target's own.
    FLayerOptions = src->FLayerOptions;
    FCursor = src->FCursor;
    FTag = src->FTag;
    Changed();
}

void TCustomLayer::SetLayerCollection(TLayerCollection* value)
{
    if (value == FLayerCollection)
        return;
    // The old collection lets go first, since a layer has a single back pointer. In the new one it
    // is appended, which puts it in front.
    if (FLayerCollection != nullptr)
        FLayerCollection->RemoveItem(this);
    if (value != nullptr)
        value->InsertItem(value->Count(), this, lnLayerAdded);
}

int32_t TCustomLayer::Index() const
{
    if (FLayerCollection == nullptr)
        return -1;
    const auto& items = FLayerCollection->FItems;
    // Found by a linear search, so the cost grows with the number of layers; without a collection
    // the result is -1.
    return static_cast<int32_t>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCustomLayer::SetIndex(int32_t value)
{
    if (FLayerCollection == nullptr)
        return;
    Changing();
    // MoveItem clamps the value, so an index beyond the ends moves the layer to the front or the
    // back.
    FLayerCollection->MoveItem(this, value);
    Changed();
}

void TCustomLayer::BringToFront()
{
    if (FLayerCollection != nullptr)
        SetIndex(FLayerCollection->Count() - 1);
}

void TCustomLayer::SendToBack()
{
    SetIndex(0);
}

void TCustomLayer::SetLayerOptions(uint32_t value)
{
    if (value == FLayerOptions)
        return;
    // The option that held repaints back must not hold back the repaint of its own removal, nor the one that
    // sets it hide the old area.
    const bool repaint = ((value | FLayerOptions) & LOB_NO_UPDATE) == 0 || (FLayerOptions & LOB_NO_UPDATE) != 0;
    // Update is asked for under the old options here and under the new ones below. When
    // LOB_GDI_OVERLAY is switched, one request goes to GDIUpdate and the other to LayerUpdated.
    if (repaint)
        Update();
    FLayerOptions = value;
    // A layer that no longer takes mouse events must not keep the capture. SetMouseListener also
    // clears its pressed states.
    if ((value & LOB_MOUSE_EVENTS) == 0 && FLayerCollection != nullptr && FLayerCollection->FMouseListener == this)
        FLayerCollection->SetMouseListener(nullptr);
    if (repaint)
        Update();
    // The base method is called directly, because the layer's own Changed would request another
    // repaint.
    TNotifiablePersistent::Changed();
}

void TCustomLayer::SetVisible(bool value)
{
    SetLayerOptions(value ? FLayerOptions | LOB_VISIBLE : FLayerOptions & ~LOB_VISIBLE);
}

void TCustomLayer::SetMouseEvents(bool value)
{
    SetLayerOptions(value ? FLayerOptions | LOB_MOUSE_EVENTS : FLayerOptions & ~LOB_MOUSE_EVENTS);
}

void TCustomLayer::Changing()
{
    if (FLayerCollection != nullptr && (FLayerOptions & LOB_NO_UPDATE) == 0)
        FLayerCollection->LayerChanging(this);
}

void TCustomLayer::Changed()
{
    // Inside a BeginUpdate and EndUpdate pair no repaint is requested; the change is only passed
    // to the base class.
    if (UpdateCount() > 0) {
        TNotifiablePersistent::Changed();
        return;
    }
    if (FLayerCollection != nullptr && (FLayerOptions & LOB_NO_UPDATE) == 0) {
        Update();
        FLayerCollection->Changed();
    }
    TNotifiablePersistent::Changed();
}

// Unlike the version without a rectangle, this one does not look at UpdateCount, so the area is
// reported at once even inside an update pair.
void TCustomLayer::Changed(const TRect& rect)
{
    if (FLayerCollection != nullptr && (FLayerOptions & LOB_NO_UPDATE) == 0) {
        Update(rect);
        FLayerCollection->Changed();
    }
    TNotifiablePersistent::Changed();
}

void TCustomLayer::Update()
{
    if (FLayerCollection == nullptr)
        return;
    // Overlay layers go through their own event, which names no layer.
    if ((FLayerOptions & LOB_GDI_OVERLAY) != 0)
        FLayerCollection->GDIUpdate();
    else
        FLayerCollection->LayerUpdated(this);
}

void TCustomLayer::Update(const TRect& rect)
{
    if (FLayerCollection != nullptr)
        FLayerCollection->AreaUpdated(rect, AREAINFO_RECT);
}

bool TCustomLayer::HitTest(int32_t x, int32_t y)
{
    bool passed = DoHitTest(x, y);
    // The class's own answer is handed to OnHitTest, and passed is returned only after the event
    // has run.
    OnHitTest(this, x, y, passed);
    return passed;
}

bool TCustomLayer::DoHitTest(int32_t, int32_t)
{
    // This class has no area of its own, so a visible layer is hit at every point unless a derived
    // class narrows it.
    return Visible();
}

void TCustomLayer::PaintLayer(TBitmap32* buffer)
{
    // The layer paints itself first, so an OnPaint handler draws on top of it.
    Paint(buffer);
    OnPaint(this, buffer);
}

void TCustomLayer::Paint(TBitmap32*) {}

void TCustomLayer::SetAsMouseListener()
{
    if (FLayerCollection != nullptr)
        FLayerCollection->SetMouseListener(this);
}

bool TCustomLayer::GetViewportArea(TRect&)
{
    return false;
}

// Registers layer to be told when this one is destroyed. FFreeNotifies here and FNotifySources
// there mirror each other and must change together; duplicates are refused, so a single removal
// undoes a registration.
void TCustomLayer::AddNotification(TCustomLayer* layer)
{
    if (layer != nullptr && std::find(FFreeNotifies.begin(), FFreeNotifies.end(), layer) == FFreeNotifies.end()) {
        FFreeNotifies.push_back(layer);
        layer->FNotifySources.push_back(this);
    }
}

void TCustomLayer::RemoveNotification(TCustomLayer* layer)
{
    auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), layer);
    if (it != FFreeNotifies.end()) {
        FFreeNotifies.erase(it);
        std::erase(layer->FNotifySources, this);
    }
}

void TCustomLayer::Notification(TCustomLayer*) {}

void TCustomLayer::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    // Recorded before the handler, which therefore sees the button as pressed.
    FLayerStates.Include(StateOf(button));
    DoMouseDown(button, shift, x, y);
}

void TCustomLayer::MouseMove(TShiftState shift, int32_t x, int32_t y)
{
    DoMouseMove(shift, x, y);
}

void TCustomLayer::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    // Taken out before the handler runs; the collection's MouseUp relies on this to see whether
    // any button is still held.
    FLayerStates.Exclude(StateOf(button));
    DoMouseUp(button, shift, x, y);
}

void TCustomLayer::DoMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    OnMouseDown(this, button, shift, x, y);
}

void TCustomLayer::DoMouseMove(TShiftState shift, int32_t x, int32_t y)
{
    OnMouseMove(this, shift, x, y);
}

void TCustomLayer::DoMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    OnMouseUp(this, button, shift, x, y);
}

// ---- TPositionedLayer ----

TPositionedLayer::TPositionedLayer(TLayerCollection* layerCollection) : TCustomLayer(layerCollection) {}

void TPositionedLayer::Assign(TPersistent* source)
{
    if (auto* src = dynamic_cast<TPositionedLayer*>(source)) {
        BeginUpdate();
        // The fields are written directly; the inherited Assign below copies the common options
        // and reports the change.
        FLocation = src->FLocation;
        FScaled = src->FScaled;
        EndUpdate();
    }
    inherited::Assign(source);
}

void TPositionedLayer::SetLocation(const TFloatRect& value)
{
    if (value == FLocation)
        return;
    Changing();
    FLocation = value;
    Changed();
}

void TPositionedLayer::SetScaled(bool value)
{
    if (value == FScaled)
        return;
    Changing();
    FScaled = value;
    Changed();
}

TFloatRect TPositionedLayer::GetAdjustedLocation()
{
    return GetAdjustedRect(FLocation);
}

// Turns a rectangle from layer to viewport coordinates. An unscaled layer, or one without a
// collection, is already in viewport coordinates. With scale 2 and shift 10, edges 5 and 15 become
// 20 and 40.
TFloatRect TPositionedLayer::GetAdjustedRect(const TFloatRect& r)
{
    if (!FScaled || LayerCollection() == nullptr)
        return r;
    float sx, sy, shx, shy;
    LayerCollection()->GetViewportScale(sx, sy);
    LayerCollection()->GetViewportShift(shx, shy);
    return TFloatRect{r.Left * sx + shx, r.Top * sy + shy, r.Right * sx + shx, r.Bottom * sy + shy};
}

bool TPositionedLayer::GetViewportArea(TRect& area)
{
    // Rounded outwards, so pixels the layer covers only partly are included: edges 1.2 and 3.5
    // become 1 and 4.
    area = MakeRect(GetAdjustedLocation(), rrOutside);
    return true;
}

bool TPositionedLayer::DoHitTest(int32_t x, int32_t y)
{
    const TFloatRect r = GetAdjustedLocation();
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // The right and bottom edges are excluded, so two layers that touch are not both hit at the
    // seam, and an empty rectangle is never hit. Visibility is not tested here; the mouse routing
    // asks for LOB_VISIBLE itself.
    return fx >= r.Left && fx < r.Right && fy >= r.Top && fy < r.Bottom;
}

// ---- TBitmapLayer ----

TBitmapLayer::TBitmapLayer(TLayerCollection* layerCollection) : TPositionedLayer(layerCollection)
{
    FBitmap = new TBitmap32();
    // Drawing on the bitmap repaints the layer through this handler.
    FBitmap->OnChange = MakeMethod<&TBitmapLayer::BitmapChanged>(this);
}

TBitmapLayer::~TBitmapLayer()
{
    // Listeners hear of the layer's end before its bitmap goes.
    BeforeDestruction();
    delete FBitmap;
    FBitmap = nullptr;
}

void TBitmapLayer::Assign(TPersistent* source)
{
    if (auto* src = dynamic_cast<TBitmapLayer*>(source)) {
        // Assigning the bitmap fires BitmapChanged; inside the update pair that does not request a
        // repaint of its own.
        BeginUpdate();
        FBitmap->Assign(src->FBitmap);
        FAlphaHit = src->FAlphaHit;
        FCropped = src->FCropped;
        EndUpdate();
    }
    inherited::Assign(source);
}

void TBitmapLayer::SetCropped(bool value)
{
    if (value == FCropped)
        return;
    Changing();
    FCropped = value;
    Changed();
}

void TBitmapLayer::BitmapChanged(TObject*)
{
    // The bitmap reports only after it has changed, so both calls are made together here.
    Changing();
    Changed();
}

bool TBitmapLayer::DoHitTest(int32_t x, int32_t y)
{
    if (!TPositionedLayer::DoHitTest(x, y))
        return false;
    // Without FAlphaHit, or with no pixels to look at, the whole rectangle counts as hit.
    if (!FAlphaHit || FBitmap->Empty())
        return true;
    // The source pixel the point shows, as the stretch maps pixel centres onto pixel centres.
    const TRect r = MakeRect(GetAdjustedLocation());
    // The first test used the unrounded location, so a point can pass it and still lie outside the
    // rounded rectangle. Past this line the width and height are at least 1.
    if (x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom)
        return false;
    const auto sx = static_cast<int32_t>(StretchNearest(x - r.Left, r.Right - r.Left, 0, FBitmap->Width()));
    const auto sy = static_cast<int32_t>(StretchNearest(y - r.Top, r.Bottom - r.Top, 0, FBitmap->Height()));
    if (sx < 0 || sy < 0 || sx >= FBitmap->Width() || sy >= FBitmap->Height())
        return false;
    // Any alpha above zero is a hit, however faint the pixel; only fully transparent ones let the
    // point through to layers behind.
    return AlphaComponent(FBitmap->Pixel(sx, sy)) != 0;
}

void TBitmapLayer::Paint(TBitmap32* buffer)
{
    if (FBitmap->Empty())
        return;
    const TRect dst = MakeRect(GetAdjustedLocation());
    if (dst.Right <= dst.Left || dst.Bottom <= dst.Top)
        return;
    const TRect oldClip = buffer->ClipRect();
    TRect clip = oldClip;
    TRect bitmapRect;
    // Cropping needs a GetBitmapRect handler that is set and returns true; otherwise the layer is
    // drawn within the buffer's clip as it stands.
    if (FCropped && LayerCollection() != nullptr && LayerCollection()->GetBitmapRect &&
        LayerCollection()->GetBitmapRect(bitmapRect)) {
        // The crop only narrows the clip the buffer came with. If nothing is left the method
        // returns before the buffer's clip has been touched.
        if (!IntersectRect(clip, oldClip, bitmapRect))
            return;
        buffer->SetClipRect(clip);
    }
    buffer->Draw(dst, FBitmap->BoundsRect(), FBitmap);
    // The buffer is shared with whatever paints next, so the crop must not outlive this layer.
    if (clip != oldClip)
        buffer->SetClipRect(oldClip);
}

// ---- TRubberbandLayer ----

TRubberbandLayer::TRubberbandLayer(TLayerCollection* layerCollection) : TPositionedLayer(layerCollection)
{
    // Mouse routing looks for layers with both of these options, and the handles need that to be
    // dragged.
    SetLayerOptions(LOB_VISIBLE | LOB_MOUSE_EVENTS);
}

TRubberbandLayer::~TRubberbandLayer()
{
    if (FChildLayer != nullptr)
        FChildLayer->RemoveNotification(this);
}

void TRubberbandLayer::SetChildLayer(TPositionedLayer* value)
{
    if (value == FChildLayer)
        return;
    if (FChildLayer != nullptr)
        FChildLayer->RemoveNotification(this);
    FChildLayer = value;
    if (value != nullptr) {
        value->AddNotification(this);
        // The band takes over the child's scaling and place as one change. SetLocation is enough,
        // since the child is already there and need not be moved.
        BeginUpdate();
        SetScaled(value->Scaled());
        SetLocation(value->Location());
        EndUpdate();
        Changed();
    }
}

void TRubberbandLayer::Notification(TCustomLayer* layer)
{
    // The child is being destroyed and has already removed the link between the two, so only the
    // pointer is cleared.
    if (layer == FChildLayer)
        FChildLayer = nullptr;
}

void TRubberbandLayer::SetHandles(TRBHandles value)
{
    if (value == FHandles)
        return;
    Changing();
    FHandles = value;
    Changed();
}

void TRubberbandLayer::SetHandleSize(int32_t value)
{
    // Sizes below 1 are raised to 1, so a handle cannot vanish or turn inside out.
    value = std::max(value, 1);
    if (value == FHandleSize)
        return;
    Changing();
    FHandleSize = value;
    Changed();
}

void TRubberbandLayer::SetHandleFill(TColor32 value)
{
    if (value == FHandleFill)
        return;
    FHandleFill = value;
    Changed();
}

void TRubberbandLayer::SetHandleFrame(TColor32 value)
{
    if (value == FHandleFrame)
        return;
    FHandleFrame = value;
    Changed();
}

void TRubberbandLayer::SetFrameStipple(const TArrayOfColor32& value)
{
    // Set without comparing, so each assignment repaints. An empty pattern leaves the frame
    // undrawn in Paint.
    FFrameStipple = value;
    Changed();
}

void TRubberbandLayer::SetFrameStippleStep(float value)
{
    if (value == FFrameStippleStep)
        return;
    FFrameStippleStep = value;
    Changed();
}

void TRubberbandLayer::SetFrameStippleCounter(float value)
{
    if (value == FFrameStippleCounter)
        return;
    FFrameStippleCounter = value;
    Changed();
}

// Tells what a press at this point would drag. Corners are tested before sides and sides before
// the frame, so where zones overlap on a small layer the corner wins.
TRubberbandLayer::TDragState TRubberbandLayer::GetDragState(int32_t x, int32_t y)
{
    const TRect r = MakeRect(GetAdjustedLocation());
    const int32_t hs = FHandleSize;
    // The zone reaches hs pixels to both sides: with a size of 3 and an edge at 100, 97 to 103
    // count. Paint draws the handles with the same reach, so the two must change together.
    auto near = [hs](int32_t a, int32_t b) { return std::abs(a - b) <= hs; };
    const int32_t cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
    const bool l = near(x, r.Left), rr = near(x, r.Right), t = near(y, r.Top), b = near(y, r.Bottom);
    if (FHandles.Contains(rhCorners)) {
        if (l && t)
            return dsSizeTL;
        if (rr && t)
            return dsSizeTR;
        if (l && b)
            return dsSizeBL;
        if (rr && b)
            return dsSizeBR;
    }
    if (FHandles.Contains(rhSides)) {
        if (near(x, cx) && t)
            return dsSizeT;
        if (near(x, cx) && b)
            return dsSizeB;
        if (near(y, cy) && l)
            return dsSizeL;
        if (near(y, cy) && rr)
            return dsSizeR;
    }
    // The frame zone is the whole inside plus the handle margin, not just the outline, so the
    // layer can be moved from anywhere within it.
    if (FHandles.Contains(rhFrame) && x >= r.Left - hs && x <= r.Right + hs && y >= r.Top - hs && y <= r.Bottom + hs)
        return dsMove;
    return dsNone;
}

bool TRubberbandLayer::DoHitTest(int32_t x, int32_t y)
{
    // Replaces the plain rectangle test, as handles stick out beyond the location. A point where
    // nothing can be dragged goes to the layers behind.
    return Visible() && GetDragState(x, y) != dsNone;
}

void TRubberbandLayer::Paint(TBitmap32* buffer)
{
    const TRect r = MakeRect(GetAdjustedLocation());
    if (FHandles.Contains(rhFrame) && !FFrameStipple.empty()) {
        buffer->SetStipple(FFrameStipple);
        buffer->SetStippleStep(FFrameStippleStep);
        buffer->SetStippleCounter(FFrameStippleCounter);
        buffer->FrameRectTSP(r.Left, r.Top, r.Right, r.Bottom);
    }
    const int32_t hs = FHandleSize;
    // Draws one square handle centred on the given point, filled first so that its frame stays on
    // top.
    auto handle = [&](int32_t x, int32_t y) {
        buffer->FillRectTS(x - hs, y - hs, x + hs, y + hs, FHandleFill);
        buffer->FrameRectTS(x - hs, y - hs, x + hs, y + hs, FHandleFrame);
    };
    const int32_t cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
    if (FHandles.Contains(rhCorners)) {
        handle(r.Left, r.Top);
        handle(r.Right, r.Top);
        handle(r.Left, r.Bottom);
        handle(r.Right, r.Bottom);
    }
    if (FHandles.Contains(rhSides)) {
        handle(cx, r.Top);
        handle(cx, r.Bottom);
        handle(r.Left, cy);
        handle(r.Right, cy);
    }
}

void TRubberbandLayer::DoMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    if (button == mbLeft) {
        // The drag is fixed at the press: what is dragged, the location at that time and the mouse
        // point in layer coordinates. DoMouseMove works from these three until the button is up.
        FDragState = GetDragState(x, y);
        FOldLocation = Location();
        FMouseShift = LayerCollection() != nullptr
                          ? LayerCollection()->ViewportToLocal(FloatPoint(float(x), float(y)), Scaled())
                          : FloatPoint(float(x), float(y));
    }
    TPositionedLayer::DoMouseDown(button, shift, x, y);
}

void TRubberbandLayer::DoMouseMove(TShiftState shift, int32_t x, int32_t y)
{
    if (FDragState != dsNone) {
        const TFloatPoint p = LayerCollection() != nullptr
                                  ? LayerCollection()->ViewportToLocal(FloatPoint(float(x), float(y)), Scaled())
                                  : FloatPoint(float(x), float(y));
        // Measured from the press, not from the last move, so rounding does not add up and an edge
        // held by a limit follows again once the mouse returns. At scale 2, a scaled layer moves
        // 10 for 20 viewport pixels.
        const float dx = p.X - FMouseShift.X, dy = p.Y - FMouseShift.Y;
        TFloatRect n = FOldLocation;
        // A corner sets two of these four flags, so it moves one vertical and one horizontal edge.
        const bool left = FDragState == dsSizeL || FDragState == dsSizeTL || FDragState == dsSizeBL;
        const bool right = FDragState == dsSizeR || FDragState == dsSizeTR || FDragState == dsSizeBR;
        const bool top = FDragState == dsSizeT || FDragState == dsSizeTL || FDragState == dsSizeTR;
        const bool bottom = FDragState == dsSizeB || FDragState == dsSizeBL || FDragState == dsSizeBR;
        if (FDragState == dsMove) {
            OffsetRect(n, dx, dy);
        } else {
            if (left)
                n.Left += dx;
            if (right)
                n.Right += dx;
            if (top)
                n.Top += dy;
            if (bottom)
                n.Bottom += dy;
            // Limits keep the edge that is not dragged.
            auto limit = [](float& moving, float fixed, float minSize, float maxSize, bool movingIsLow) {
                float size = movingIsLow ? fixed - moving : moving - fixed;
                // A limit of zero or less is off. With Right 100, a minimum width of 20 and Left
                // dragged to 95, the size 5 becomes 20 and Left ends at 80. The maximum is applied
                // last, so it wins if the two conflict.
                if (minSize > 0 && size < minSize)
                    size = minSize;
                if (maxSize > 0 && size > maxSize)
                    size = maxSize;
                // An edge dragged past the opposite one stops there with size 0 instead of
                // flipping the rectangle.
                size = std::max(size, 0.0f);
                moving = movingIsLow ? fixed - size : fixed + size;
            };
            if (left)
                limit(n.Left, n.Right, FMinWidth, FMaxWidth, true);
            if (right)
                limit(n.Right, n.Left, FMinWidth, FMaxWidth, false);
            if (top)
                limit(n.Top, n.Bottom, FMinHeight, FMaxHeight, true);
            if (bottom)
                limit(n.Bottom, n.Top, FMinHeight, FMaxHeight, false);
        }
        // Runs on each move of a drag, before the new rectangle is applied; OnUserChange follows
        // only if the location really differs.
        OnResizing(this, FOldLocation, n, FDragState, shift);
        if (!(n == Location())) {
            DoSetLocation(n);
            OnUserChange(this);
        }
    }
    TPositionedLayer::DoMouseMove(shift, x, y);
}

void TRubberbandLayer::DoMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    // Releasing another button does not end the drag.
    if (button == mbLeft)
        FDragState = dsNone;
    TPositionedLayer::DoMouseUp(button, shift, x, y);
}

// Used for changes made by dragging, which carry the child along. SetLocation alone moves just the
// band.
void TRubberbandLayer::DoSetLocation(const TFloatRect& value)
{
    SetLocation(value);
    if (FChildLayer != nullptr)
        FChildLayer->SetLocation(value);
}

} // namespace vx
