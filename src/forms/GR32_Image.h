// GR32_Image: controls that paint into a TBitmap32 buffer and show it. The paint box owns the buffer; the image
// control runs its paint stages into it (background, bitmap, layers, frames, custom stages) with the bitmap placed by
// its alignment and scale mode; the image view adds scrolling. Every stage paints into the buffer, so the rendering
// needs no widget: the widget only shows the buffer and delivers the mouse.
#pragma once

#include "forms/Controls.h"
#include "raster/GR32.h"
#include "raster/GR32_Layers.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

inline constexpr uint32_t PST_CUSTOM = 1;
inline constexpr uint32_t PST_CLEAR_BUFFER = 2;
inline constexpr uint32_t PST_CLEAR_BACKGND = 3;
inline constexpr uint32_t PST_DRAW_BITMAP = 4;
inline constexpr uint32_t PST_DRAW_LAYERS = 5;
inline constexpr uint32_t PST_CONTROL_FRAME = 6;
inline constexpr uint32_t PST_BITMAP_FRAME = 7;

// One step of an image control's painting: its kind, the parameter it takes (the layer options that the layers
// stage paints) and whether it runs at design time and at run time.
struct TPaintStage {
    bool DsgnTime = false;
    bool RunTime = true;
    uint32_t Stage = 0;
    uint32_t Parameter = 0;
};
using PPaintStage = TPaintStage*;
VX_RECORD_TYPE(TPaintStage)

// The stages in the order they run. Items stay at their addresses while the list changes.
class TPaintStages : public TObject {
    VX_CLASS(TPaintStages, TObject)
public:
    ~TPaintStages() override;
    PPaintStage Add();
    // ERangeError outside 0..Count.
    PPaintStage Insert(int32_t index);
    void Delete(int32_t index);
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    PPaintStage Items(int32_t index) const;

private:
    std::vector<std::unique_ptr<TPaintStage>> FItems;
};

VX_EVENT_TYPE(TPaintStageEvent, void(TObject* Sender, TBitmap32* Buffer, uint32_t StageNum))
enum TBitmapAlign { baTopLeft, baCenter, baTile, baCustom };
VX_ENUM_TYPE(TBitmapAlign, "baTopLeft", "baCenter", "baTile", "baCustom")
enum TScaleMode { smNormal, smStretch, smScale, smResize, smOptimal, smOptimalScaled };
VX_ENUM_TYPE(TScaleMode, "smNormal", "smStretch", "smScale", "smResize", "smOptimal", "smOptimalScaled")
enum TPaintBoxOption { pboWantArrowKeys, pboAutoFocus };
VX_ENUM_TYPE(TPaintBoxOption, "pboWantArrowKeys", "pboAutoFocus")
using TPaintBoxOptions = TSet<TPaintBoxOption>;
VX_SET_TYPE(TPaintBoxOptions, TPaintBoxOption)
// rmFull repaints the whole buffer on every change; the others repaint only the areas that changed.
enum TRepaintMode { rmFull, rmDirect, rmOptimizer };
VX_ENUM_TYPE(TRepaintMode, "rmFull", "rmDirect", "rmOptimizer")
VX_EVENT_TYPE(TImgMouseEvent,
              void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y, TCustomLayer* Layer))
VX_EVENT_TYPE(TImgMouseMoveEvent, void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y, TCustomLayer* Layer))
VX_EVENT_TYPE(TPaintStageHandler, void(TBitmap32* Dest, int32_t StageNum))
enum TScrollBarVisibility { svAlways, svHidden, svAuto };
VX_ENUM_TYPE(TScrollBarVisibility, "svAlways", "svHidden", "svAuto")
enum TSizeGripStyle { sgAuto, sgNone, sgAlways };
VX_ENUM_TYPE(TSizeGripStyle, "sgAuto", "sgNone", "sgAlways")

// ---- The paint box ----

class TCustomPaintBox32 : public TCustomControl {
    VX_CLASS(TCustomPaintBox32, TCustomControl)
public:
    explicit TCustomPaintBox32(TComponent* owner);
    ~TCustomPaintBox32() override;

    // What the control shows; at least the viewport's size, up to BufferOversize more on each side.
    TBitmap32* Buffer() const { return FBuffer.get(); }
    int32_t BufferOversize() const { return FBufferOversize; }
    void SetBufferOversize(int32_t value);
    TPaintBoxOptions Options() const { return FOptions; }
    void SetOptions(TPaintBoxOptions value) { FOptions = value; }
    TRepaintMode RepaintMode() const { return FRepaintMode; }
    void SetRepaintMode(TRepaintMode value);
    bool MouseInControl() const { return FMouseInControl; }

    // Where painting goes: the client area.
    virtual TRect GetViewportRect();
    // Shows the buffer (or its part srcRect) again without repainting it.
    void Flush();
    void Flush(const TRect& srcRect);
    // The buffer repaints before it is shown next.
    void Invalidate() override;
    void ForceFullInvalidate();
    // Brings the buffer up to date: its size, then the painting that is due. Painting the control does this first.
    void UpdateBuffer();
    void Loaded() override;
    void Resize() override;
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

    // Raised after the buffer is shown, with the control's canvas to draw over it.
    TNotifyEvent OnGDIOverlay;

protected:
    // Paints the buffer; fullRepaint false means only the areas in InvalidRects need it.
    virtual void DoPaintBuffer() {}
    void Paint() override;
    void MouseEnter() override;
    void MouseLeave() override;
    void ResizeBuffer();
    // An area of the viewport to repaint; with rmFull (or once the whole is due) it counts as the whole.
    void InvalidateArea(const TRect& area);
    bool FullRepaintDue() const { return FFullRepaint; }
    const std::vector<TRect>& InvalidRects() const { return FInvalidRects; }

private:
    std::unique_ptr<TBitmap32> FBuffer;
    int32_t FBufferOversize = 40;
    TPaintBoxOptions FOptions;
    TRepaintMode FRepaintMode = rmFull;
    bool FMouseInControl = false;
    bool FBufferValid = false;
    bool FFullRepaint = true;
    std::vector<TRect> FInvalidRects;
};

class TPaintBox32 : public TCustomPaintBox32 {
    VX_CLASS(TPaintBox32, TCustomPaintBox32)
public:
    explicit TPaintBox32(TComponent* owner) : TCustomPaintBox32(owner) {}
    static void Publish(TPublisher& p);
};

// ---- The image control ----

class TCustomImage32 : public TCustomPaintBox32 {
    VX_CLASS(TCustomImage32, TCustomPaintBox32)
public:
    explicit TCustomImage32(TComponent* owner);
    ~TCustomImage32() override;

    TBitmap32* Bitmap() const { return FBitmap.get(); }
    void SetBitmap(TBitmap32* value) { FBitmap->Assign(value); }
    TBitmapAlign BitmapAlign() const { return FBitmapAlign; }
    void SetBitmapAlign(TBitmapAlign value);
    // Scale reads ScaleX and sets both.
    float Scale() const { return FScaleX; }
    void SetScale(float value);
    float ScaleX() const { return FScaleX; }
    void SetScaleX(float value);
    float ScaleY() const { return FScaleY; }
    void SetScaleY(float value);
    TScaleMode ScaleMode() const { return FScaleMode; }
    void SetScaleMode(TScaleMode value);
    // The bitmap's place with baCustom.
    float OffsetHorz() const { return FOffsetHorz; }
    void SetOffsetHorz(float value);
    float OffsetVert() const { return FOffsetVert; }
    void SetOffsetVert(float value);
    TLayerCollection* Layers() const { return FLayers.get(); }
    void SetLayers(TLayerCollection* value) { FLayers->Assign(value); }
    TPaintStages* PaintStages() const { return FPaintStages.get(); }
    // The coordinate transform the layers read.
    const TCoordXForm& CoordXForm();

    // Where the bitmap lies in the control, and its size there.
    TRect GetBitmapRect();
    TSize GetBitmapSize();
    TPoint BitmapToControl(const TPoint& p);
    TFloatPoint BitmapToControl(const TFloatPoint& p);
    // Rounds down.
    TPoint ControlToBitmap(const TPoint& p);
    TFloatPoint ControlToBitmap(const TFloatPoint& p);
    // Every stage painted into destRect of dest, as the control would paint a viewport of that size.
    void PaintTo(TBitmap32* dest, const TRect& destRect);
    // Gives the bitmap the viewport's size (cleared to clearColor with doClear).
    virtual void SetupBitmap(bool doClear = false, TColor32 clearColor = 0xFF000000);

    // Changes inside BeginUpdate / EndUpdate repaint and raise OnChange once.
    void BeginUpdate();
    void EndUpdate();
    virtual void Changed();
    void Invalidate() override;
    void Loaded() override;
    void Resize() override;

    // The stage handlers: dest is the buffer (or PaintTo's bitmap), stageNum the stage's index.
    void ExecBitmapFrame(TBitmap32* dest, int32_t stageNum);
    void ExecClearBackgnd(TBitmap32* dest, int32_t stageNum);
    void ExecClearBuffer(TBitmap32* dest, int32_t stageNum);
    void ExecControlFrame(TBitmap32* dest, int32_t stageNum);
    void ExecCustom(TBitmap32* dest, int32_t stageNum);
    void ExecDrawBitmap(TBitmap32* dest, int32_t stageNum);
    void ExecDrawLayers(TBitmap32* dest, int32_t stageNum);

    TNotifyEvent OnBitmapResize;
    TPixelCombineEvent OnBitmapPixelCombine;
    TNotifyEvent OnChange;
    TNotifyEvent OnInitStages;
    TImgMouseEvent OnMouseDown;
    TImgMouseMoveEvent OnMouseMove;
    TImgMouseEvent OnMouseUp;
    TPaintStageEvent OnPaintStage;
    TNotifyEvent OnScaleChange;

protected:
    void DoPaintBuffer() override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    virtual void InitDefaultStages();
    // The bitmap's place and scale for a viewport: fills the transform and the bitmap rectangle.
    virtual void ComputeView(const TRect& viewport, TCoordXForm& xform, TRect& bitmapRect);
    void UpdateCache();
    void InvalidateCache() { FCacheValid = false; }
    // The scale the mode gives for a viewport.
    void ViewScale(const TRect& viewport, float& sx, float& sy) const;

private:
    void RunStages(TBitmap32* dest);
    void BitmapChanged(TObject* sender);
    void BitmapResized(TObject* sender);
    void LayersChanged(TObject* sender);
    void LayerChanging(TObject* sender, TCustomLayer* layer);
    void LayerUpdated(TObject* sender, TCustomLayer* layer);
    void LayersAreaUpdated(TObject* sender, const TRect& area, uint32_t info);
    void LayerListNotify(TLayerCollection* sender, TLayerListNotification action, TCustomLayer* layer, int32_t index);
    void InvalidateLayer(TCustomLayer* layer);
    void UpdateCursor(TCustomLayer* hovered);

    std::unique_ptr<TBitmap32> FBitmap;
    std::unique_ptr<TLayerCollection> FLayers;
    std::unique_ptr<TPaintStages> FPaintStages;
    TBitmapAlign FBitmapAlign = baTopLeft;
    float FScaleX = 1;
    float FScaleY = 1;
    TScaleMode FScaleMode = smNormal;
    float FOffsetHorz = 0;
    float FOffsetVert = 0;
    TCoordXForm FXForm;
    TRect FBitmapRect;
    bool FCacheValid = false;
    int32_t FUpdateCount = 0;
    bool FChangedWhileUpdating = false;
    // The control's own cursor while a layer's shows.
    TCursor FOwnCursor = 0;
    bool FLayerCursor = false;
    // A stage list being painted into a bitmap other than the buffer (PaintTo).
    bool FPaintingTo = false;
};

class TImage32 : public TCustomImage32 {
    VX_CLASS(TImage32, TCustomImage32)
public:
    explicit TImage32(TComponent* owner) : TCustomImage32(owner) {}
    static void Publish(TPublisher& p);
};

// ---- The image view ----

// How an image view's scroll bars show and how far a click on their arrows scrolls.
class TIVScrollProperties : public TPersistent {
    VX_CLASS(TIVScrollProperties, TPersistent)
public:
    static void Publish(TPublisher& p);
    void Assign(TPersistent* source) override;
    TScrollBarVisibility Visibility() const { return FVisibility; }
    void SetVisibility(TScrollBarVisibility value);
    int32_t Increment() const { return FIncrement; }
    void SetIncrement(int32_t value);
    TNotifyEvent OnChange;

private:
    TScrollBarVisibility FVisibility = svAuto;
    int32_t FIncrement = 8;
};

// An image control that scrolls over its bitmap: the bitmap shown at Scale, centred while it is smaller than the
// viewport when Centered, with OverSize pixels of room around it.
class TCustomImgView32 : public TCustomImage32 {
    VX_CLASS(TCustomImgView32, TCustomImage32)
public:
    explicit TCustomImgView32(TComponent* owner);
    ~TCustomImgView32() override;

    bool Centered() const { return FCentered; }
    void SetCentered(bool value);
    TIVScrollProperties* ScrollBars() const { return FScrollBars.get(); }
    void SetScrollBars(TIVScrollProperties* value) { FScrollBars->Assign(value); }
    TSizeGripStyle SizeGrip() const { return FSizeGrip; }
    void SetSizeGrip(TSizeGripStyle value);
    int32_t OverSize() const { return FOverSize; }
    void SetOverSize(int32_t value);
    // The scroll position in control pixels, and the range it can take (0 when the bitmap fits).
    TPoint ScrollPos() const { return FScrollPos; }
    TSize ScrollRange();
    // Whether a bar shows: always, never, or while the content does not fit (not in the modes that fit the bitmap
    // to the viewport).
    bool HorzScrollBarVisible();
    bool VertScrollBarVisible();
    // The grip shows in the corner with sgAlways while a bar shows, with sgAuto while both do.
    bool SizeGripVisible();
    // In client coordinates: each bar's place (empty while hidden) and the corner square below the vertical bar
    // (empty unless both bars or the grip show).
    TRect GetScrollBarRect(bool horizontal);
    TRect GetCornerRect();
    // Scrolls by (dx, dy) control pixels, kept inside the range.
    void Scroll(int32_t dx, int32_t dy);
    // Scrolls so that the bitmap point (x, y) lies at the viewport's centre, as far as the range allows.
    void ScrollToCenter(int32_t x, int32_t y);
    // The client area less the scroll bars.
    TRect GetViewportRect() override;
    // Also keeps the position inside the range and the bars' widgets in step.
    void Invalidate() override;
    void Loaded() override;
    void Resize() override;

    // The thickness of a scroll bar.
    static constexpr int32_t ScrollBarSize = 16;
    // What the control tells its widget of (TWidgetBackend::UpdateProperty): the bars' range, position, page,
    // increment or visibility may have changed.
    enum TImgViewProperty : uint32_t { ivScrollBars };

    TNotifyEvent OnScroll;

protected:
    void ComputeView(const TRect& viewport, TCoordXForm& xform, TRect& bitmapRect) override;
    // The buffer, then the corner between the bars with its grip.
    void Paint() override;
    // Unless OnMouseWheel takes it, a notch of the wheel (120) scrolls three increments down or up, with Shift
    // right or left; a move the range cannot follow goes to the parent.
    bool DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos) override;

private:
    void ScrollBarsChanged(TObject* sender);
    // Whether the bars take room from the viewport when the content asks for them.
    bool AutoBarsApply() const;
    void ScrollBarsMoved();
    void UpdateBarWidgets();
    // The scaled bitmap's size with the room around it.
    TSize ContentSize();
    void SetScrollPos(TPoint value);

    std::unique_ptr<TIVScrollProperties> FScrollBars;
    bool FCentered = true;
    TSizeGripStyle FSizeGrip = sgAuto;
    int32_t FOverSize = 0;
    TPoint FScrollPos;
};

class TImgView32 : public TCustomImgView32 {
    VX_CLASS(TImgView32, TCustomImgView32)
public:
    explicit TImgView32(TComponent* owner) : TCustomImgView32(owner) {}
    static void Publish(TPublisher& p);
};

// ---- Bitmap lists ----

class TBitmap32Item : public TCollectionItem {
    VX_CLASS(TBitmap32Item, TCollectionItem)
public:
    explicit TBitmap32Item(TCollection* collection);
    ~TBitmap32Item() override;
    static void Publish(TPublisher& p);
    void Assign(TPersistent* source) override;
    TBitmap32* Bitmap() const { return FBitmap.get(); }
    void SetBitmap(TBitmap32* value) { FBitmap->Assign(value); }

private:
    std::unique_ptr<TBitmap32> FBitmap;
};

class TBitmap32Collection : public TOwnedCollection {
    VX_CLASS(TBitmap32Collection, TOwnedCollection)
public:
    TBitmap32Collection(TPersistent* owner, TClass itemClass) : TOwnedCollection(owner, itemClass) {}
    TBitmap32Item* Add() { return static_cast<TBitmap32Item*>(TOwnedCollection::Add()); }
    TBitmap32Item* Items(int32_t index) const { return static_cast<TBitmap32Item*>(TOwnedCollection::Items(index)); }
};

// A component holding a list of bitmaps for the other controls of a form.
class TBitmap32List : public TComponent {
    VX_CLASS(TBitmap32List, TComponent)
public:
    explicit TBitmap32List(TComponent* owner);
    ~TBitmap32List() override;
    static void Publish(TPublisher& p);

    TBitmap32Collection* Bitmaps() const { return FBitmaps.get(); }
    void SetBitmaps(TBitmap32Collection* value) { FBitmaps->Assign(value); }
    // EListError outside the list.
    TBitmap32* Bitmap(int32_t index) const { return FBitmaps->Items(index)->Bitmap(); }
    void SetBitmap(int32_t index, TBitmap32* value) { Bitmap(index)->Assign(value); }

private:
    std::unique_ptr<TBitmap32Collection> FBitmaps;
};

} // namespace vx
