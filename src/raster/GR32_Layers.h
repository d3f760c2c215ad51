// GR32_Layers: layers drawn over an image control's bitmap, kept in a layer collection that the control owns. The
// collection tells its owner what changed (a layer's area, the list), carries the control's coordinate transform
// and routes the mouse: a press goes to the topmost visible layer with mouse events that the hit test accepts,
// which keeps the mouse until the release. Layers paint into a TBitmap32 buffer; nothing here knows a toolkit.
#pragma once

#include "raster/GR32.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vx {

VX_RECORD_TYPE(TFloatRect)

// ---- Layer options ----

inline constexpr uint32_t LOB_VISIBLE = 0x80000000;
inline constexpr uint32_t LOB_GDI_OVERLAY = 0x40000000;
inline constexpr uint32_t LOB_MOUSE_EVENTS = 0x20000000;
// Changed asks for no repaint (Update still does).
inline constexpr uint32_t LOB_NO_UPDATE = 0x10000000;
// A press does not make the layer the mouse listener.
inline constexpr uint32_t LOB_NO_CAPTURE = 0x08000000;
inline constexpr uint32_t LOB_INVALID = 0x04000000;
inline constexpr uint32_t LOB_FORCE_UPDATE = 0x02000000;
inline constexpr uint32_t LOB_RESERVED_24 = 0x01000000;
inline constexpr uint32_t LOB_RESERVED_MASK = 0xFF000000;

// The owning control's view of the layers' local (bitmap) coordinates: viewport = local × Scale + Shift, the
// scales in 16.16 with their reciprocals.
struct TCoordXForm {
    TFixed ScaleX = FixedOne;
    TFixed ScaleY = FixedOne;
    int32_t ShiftX = 0;
    int32_t ShiftY = 0;
    TFixed RevScaleX = FixedOne;
    TFixed RevScaleY = FixedOne;
};
using PCoordXForm = TCoordXForm*;

class TCustomLayer;
class TPositionedLayer;
class TLayerCollection;

// How a collection makes a layer of some class (Add, Insert, Assign).
using TLayerClass = TCustomLayer* (*)(TLayerCollection* collection);
template <class T> TCustomLayer* LayerClassOf(TLayerCollection* collection)
{
    return new T(collection);
}

VX_EVENT_TYPE(TLayerUpdateEvent, void(TObject* Sender, TCustomLayer* Layer))
using TAreaUpdateEvent = TAreaChangedEvent;
enum TLayerListNotification { lnLayerAdded, lnLayerInserted, lnLayerRemoved, lnLayerDeleted, lnIndexChanged };
VX_ENUM_TYPE(TLayerListNotification, "lnLayerAdded", "lnLayerInserted", "lnLayerRemoved", "lnLayerDeleted",
             "lnIndexChanged")
VX_EVENT_TYPE(TLayerListNotifyEvent,
              void(TLayerCollection* Sender, TLayerListNotification Action, TCustomLayer* Layer, int32_t Index))
VX_EVENT_TYPE(TGetScaleEvent, void(TObject* Sender, float& ScaleX, float& ScaleY))
VX_EVENT_TYPE(TGetShiftEvent, void(TObject* Sender, float& ShiftX, float& ShiftY))
// The buttons held down on a layer.
enum TLayerState { lsMouseLeft, lsMouseRight, lsMouseMiddle };
VX_ENUM_TYPE(TLayerState, "lsMouseLeft", "lsMouseRight", "lsMouseMiddle")
using TLayerStates = TSet<TLayerState>;
VX_SET_TYPE(TLayerStates, TLayerState)
VX_EVENT_TYPE(TPaintLayerEvent, void(TObject* Sender, TBitmap32* Buffer))
VX_EVENT_TYPE(THitTestEvent, void(TObject* Sender, int32_t X, int32_t Y, bool& Passed))

// ---- The collection ----

class TLayerCollection : public TNotifiablePersistent {
    VX_CLASS(TLayerCollection, TNotifiablePersistent)
public:
    explicit TLayerCollection(TPersistent* owner);
    ~TLayerCollection() override;

    TCustomLayer* Add(TLayerClass layerClass);
    template <class T> T* Add() { return static_cast<T*>(Add(&LayerClassOf<T>)); }
    // The layer made at index (0..Count; ERangeError beyond).
    TCustomLayer* Insert(int32_t index, TLayerClass layerClass);
    template <class T> T* Insert(int32_t index) { return static_cast<T*>(Insert(index, &LayerClassOf<T>)); }
    // Frees the layer at index.
    void Delete(int32_t index);
    // Frees every layer.
    void Clear();
    // Layers of the same classes with the same settings.
    void Assign(TPersistent* source) override;

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // ERangeError outside 0..Count - 1; index 0 is painted first (the bottom layer).
    TCustomLayer* Items(int32_t index) const;
    TPersistent* Owner() const { return FOwner; }
    TPersistent* GetOwner() const override { return FOwner; }

    // The owner's transform, or nullptr (then scale 1 and shift 0).
    PCoordXForm CoordXForm() const { return FCoordXForm; }
    void SetCoordXForm(PCoordXForm value) { FCoordXForm = value; }
    virtual void GetViewportScale(float& scaleX, float& scaleY);
    virtual void GetViewportShift(float& shiftX, float& shiftY);
    // Local (bitmap) to viewport (control) coordinates and back; unscaled, both answer the point itself. The way
    // back rounds down.
    TPoint LocalToViewport(const TPoint& p, bool scaled) const;
    TPoint ViewportToLocal(const TPoint& p, bool scaled) const;
    TFloatPoint LocalToViewport(const TFloatPoint& p, bool scaled);
    TFloatPoint ViewportToLocal(const TFloatPoint& p, bool scaled);

    // The layer that holds the mouse from a press to the release, or nullptr.
    TCustomLayer* MouseListener() const { return FMouseListener; }
    void SetMouseListener(TCustomLayer* value);
    // Whether the collection routes the mouse to its layers at all.
    bool MouseEvents() const { return FMouseEvents; }
    void SetMouseEvents(bool value);

    // The topmost layer whose options hold every bit of optionsMask and whose hit test accepts (x, y).
    TCustomLayer* FindLayerAtPos(int32_t x, int32_t y, uint32_t optionsMask) const;
    // The control's mouse, in viewport coordinates; each answers the layer that took it, or nullptr.
    TCustomLayer* MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    TCustomLayer* MouseMove(TShiftState shift, int32_t x, int32_t y);
    TCustomLayer* MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);

    // Where Cropped bitmap layers are clipped to: the owner's bitmap rectangle in viewport coordinates.
    std::function<bool(TRect& rect)> GetBitmapRect;

    TNotifyEvent OnGDIUpdate;
    // A layer is about to change (its old area can still be read) and has changed.
    TLayerUpdateEvent OnLayerChanging;
    TLayerUpdateEvent OnLayerUpdated;
    TAreaUpdateEvent OnAreaUpdated;
    TLayerListNotifyEvent OnListNotify;

private:
    friend class TCustomLayer;

    void InsertItem(int32_t index, TCustomLayer* layer, TLayerListNotification action);
    void RemoveItem(TCustomLayer* layer);
    void MoveItem(TCustomLayer* layer, int32_t newIndex);
    void Notify(TLayerListNotification action, TCustomLayer* layer, int32_t index);
    void LayerChanging(TCustomLayer* layer);
    void LayerUpdated(TCustomLayer* layer);
    void AreaUpdated(const TRect& area, uint32_t info);
    void GDIUpdate();

    TPersistent* FOwner;
    std::vector<TCustomLayer*> FItems;
    PCoordXForm FCoordXForm = nullptr;
    TCustomLayer* FMouseListener = nullptr;
    bool FMouseEvents = true;
    bool FClearing = false;
};

// ---- Layers ----

class TCustomLayer : public TNotifiablePersistent {
    VX_CLASS(TCustomLayer, TNotifiablePersistent)
public:
    // Joins the collection (when given) on top.
    explicit TCustomLayer(TLayerCollection* layerCollection);
    ~TCustomLayer() override;
    virtual TLayerClass LayerClass() const { return &LayerClassOf<TCustomLayer>; }
    void Assign(TPersistent* source) override;

    // Raises OnDestroy; the destructor calls it.
    virtual void BeforeDestruction();

    TLayerCollection* LayerCollection() const { return FLayerCollection; }
    // Moves the layer to another collection (on top), or out of any.
    void SetLayerCollection(TLayerCollection* value);
    // Position in the collection, -1 outside one; setting it moves the layer there (cut to the list).
    int32_t Index() const;
    void SetIndex(int32_t value);
    void BringToFront();
    void SendToBack();

    uint32_t LayerOptions() const { return FLayerOptions; }
    void SetLayerOptions(uint32_t value);
    bool Visible() const { return (FLayerOptions & LOB_VISIBLE) != 0; }
    void SetVisible(bool value);
    bool MouseEvents() const { return (FLayerOptions & LOB_MOUSE_EVENTS) != 0; }
    void SetMouseEvents(bool value);
    TLayerStates LayerStates() const { return FLayerStates; }
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor value) { FCursor = value; }
    int32_t Tag() const { return FTag; }
    void SetTag(int32_t value) { FTag = value; }

    // A change is coming: the collection hears of it so its owner can note the old area.
    void Changing();
    // The layer changed: its area repaints (nothing with LOB_NO_UPDATE), then OnChange.
    using TNotifiablePersistent::Changed;
    void Changed() override;
    void Changed(const TRect& rect);
    // Repaints the layer's area (or rect) whatever its options.
    void Update();
    void Update(const TRect& rect);

    // Whether the viewport point (x, y) hits the layer; OnHitTest has the last word.
    bool HitTest(int32_t x, int32_t y);
    // Paints the layer into buffer, then OnPaint.
    void PaintLayer(TBitmap32* buffer);
    void SetAsMouseListener();
    // Where the layer lies in viewport coordinates; false for a layer that covers everything.
    virtual bool GetViewportArea(TRect& area);

    // Layers that want to hear when this one is freed (Notification(this) reaches them).
    void AddNotification(TCustomLayer* layer);
    void RemoveNotification(TCustomLayer* layer);

    // The collection's mouse routing calls these (viewport coordinates).
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    void MouseMove(TShiftState shift, int32_t x, int32_t y);
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);

    TNotifyEvent OnDestroy;
    THitTestEvent OnHitTest;
    TPaintLayerEvent OnPaint;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

protected:
    virtual bool DoHitTest(int32_t x, int32_t y);
    virtual void Paint(TBitmap32* buffer);
    // layer, which this one registered with, is being freed.
    virtual void Notification(TCustomLayer* layer);
    virtual void DoMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    virtual void DoMouseMove(TShiftState shift, int32_t x, int32_t y);
    virtual void DoMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);

private:
    friend class TLayerCollection;

    TLayerCollection* FLayerCollection = nullptr;
    uint32_t FLayerOptions = LOB_VISIBLE;
    TLayerStates FLayerStates;
    TCursor FCursor = 0;
    int32_t FTag = 0;
    std::vector<TCustomLayer*> FFreeNotifies;
    // The layers whose FFreeNotifies hold this one.
    std::vector<TCustomLayer*> FNotifySources;
    bool FDestroyed = false;
};

// A layer with a place: Location in local coordinates, taken through the transform when Scaled.
class TPositionedLayer : public TCustomLayer {
    VX_CLASS(TPositionedLayer, TCustomLayer)
public:
    explicit TPositionedLayer(TLayerCollection* layerCollection);
    TLayerClass LayerClass() const override { return &LayerClassOf<TPositionedLayer>; }
    void Assign(TPersistent* source) override;

    const TFloatRect& Location() const { return FLocation; }
    void SetLocation(const TFloatRect& value);
    bool Scaled() const { return FScaled; }
    void SetScaled(bool value);
    // Location (or r) in viewport coordinates.
    TFloatRect GetAdjustedLocation();
    TFloatRect GetAdjustedRect(const TFloatRect& r);
    bool GetViewportArea(TRect& area) override;

protected:
    bool DoHitTest(int32_t x, int32_t y) override;

private:
    TFloatRect FLocation;
    bool FScaled = false;
};

// A positioned layer showing its own bitmap stretched over its adjusted location.
class TBitmapLayer : public TPositionedLayer {
    VX_CLASS(TBitmapLayer, TPositionedLayer)
public:
    explicit TBitmapLayer(TLayerCollection* layerCollection);
    ~TBitmapLayer() override;
    TLayerClass LayerClass() const override { return &LayerClassOf<TBitmapLayer>; }
    void Assign(TPersistent* source) override;

    TBitmap32* Bitmap() const { return FBitmap; }
    void SetBitmap(TBitmap32* value) { FBitmap->Assign(value); }
    // A pixel of alpha 0 is no hit.
    bool AlphaHit() const { return FAlphaHit; }
    void SetAlphaHit(bool value) { FAlphaHit = value; }
    // Drawn only inside the owner's bitmap rectangle.
    bool Cropped() const { return FCropped; }
    void SetCropped(bool value);

protected:
    bool DoHitTest(int32_t x, int32_t y) override;
    void Paint(TBitmap32* buffer) override;

private:
    void BitmapChanged(TObject* sender);

    TBitmap32* FBitmap;
    bool FAlphaHit = false;
    bool FCropped = false;
};

// The parts of a rubber band the mouse can take.
enum TRBHandle { rhFrame, rhCorners, rhSides };
VX_ENUM_TYPE(TRBHandle, "rhFrame", "rhCorners", "rhSides")
using TRBHandles = TSet<TRBHandle>;
VX_SET_TYPE(TRBHandles, TRBHandle)

// A frame with handles over a child layer: dragging the frame moves the child, a handle resizes it.
class TRubberbandLayer : public TPositionedLayer {
    VX_CLASS(TRubberbandLayer, TPositionedLayer)
public:
    // What a drag does (the forms layer's drag states share the namespace, hence the class scope).
    enum TDragState { dsNone, dsMove, dsSizeL, dsSizeT, dsSizeR, dsSizeB, dsSizeTL, dsSizeTR, dsSizeBL, dsSizeBR };
    friend const TTypeInfo* TypeInfoOfEnum(TDragState*)
    {
        static const TTypeInfo* info =
            MakeEnumTypeInfo("TDragState", {"dsNone", "dsMove", "dsSizeL", "dsSizeT", "dsSizeR", "dsSizeB", "dsSizeTL",
                                            "dsSizeTR", "dsSizeBL", "dsSizeBR"});
        return info;
    }
    VX_EVENT_TYPE(TRBResizingEvent, void(TObject* Sender, const TFloatRect& OldLocation, TFloatRect& NewLocation,
                                         TDragState DragState, TShiftState Shift))

    explicit TRubberbandLayer(TLayerCollection* layerCollection);
    ~TRubberbandLayer() override;
    TLayerClass LayerClass() const override { return &LayerClassOf<TRubberbandLayer>; }

    TPositionedLayer* ChildLayer() const { return FChildLayer; }
    // Takes the child's location and scaling; nullptr leaves the band alone.
    void SetChildLayer(TPositionedLayer* value);
    TRBHandles Handles() const { return FHandles; }
    void SetHandles(TRBHandles value);
    int32_t HandleSize() const { return FHandleSize; }
    void SetHandleSize(int32_t value);
    TColor32 HandleFill() const { return FHandleFill; }
    void SetHandleFill(TColor32 value);
    TColor32 HandleFrame() const { return FHandleFrame; }
    void SetHandleFrame(TColor32 value);
    void SetFrameStipple(const TArrayOfColor32& value);
    float FrameStippleStep() const { return FFrameStippleStep; }
    void SetFrameStippleStep(float value);
    float FrameStippleCounter() const { return FFrameStippleCounter; }
    void SetFrameStippleCounter(float value);
    // Limits of a resize in local units; 0 is no limit.
    float MinWidth() const { return FMinWidth; }
    void SetMinWidth(float value) { FMinWidth = value; }
    float MaxWidth() const { return FMaxWidth; }
    void SetMaxWidth(float value) { FMaxWidth = value; }
    float MinHeight() const { return FMinHeight; }
    void SetMinHeight(float value) { FMinHeight = value; }
    float MaxHeight() const { return FMaxHeight; }
    void SetMaxHeight(float value) { FMaxHeight = value; }
    // What a press at the viewport point would start.
    TDragState GetDragState(int32_t x, int32_t y);

    TNotifyEvent OnUserChange;
    TRBResizingEvent OnResizing;

protected:
    bool DoHitTest(int32_t x, int32_t y) override;
    void Paint(TBitmap32* buffer) override;
    void Notification(TCustomLayer* layer) override;
    void DoMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void DoMouseMove(TShiftState shift, int32_t x, int32_t y) override;
    void DoMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void DoSetLocation(const TFloatRect& value);

private:
    TPositionedLayer* FChildLayer = nullptr;
    TRBHandles FHandles = TRBHandles{rhFrame, rhCorners, rhSides};
    int32_t FHandleSize = 3;
    TColor32 FHandleFill = clWhite32;
    TColor32 FHandleFrame = clBlack32;
    TArrayOfColor32 FFrameStipple{clWhite32, clWhite32, clBlack32, clBlack32};
    float FFrameStippleStep = 1;
    float FFrameStippleCounter = 0;
    float FMinWidth = 0;
    float FMaxWidth = 0;
    float FMinHeight = 0;
    float FMaxHeight = 0;
    TDragState FDragState = dsNone;
    TFloatRect FOldLocation;
    TFloatPoint FMouseShift;
};

} // namespace vx
