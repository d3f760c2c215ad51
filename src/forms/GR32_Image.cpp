/*
 * Paints a bitmap and its layers into an off-screen buffer and shows that buffer as a control,
 * with an optional scrolled view. Invalidation marks the buffer, wholly or by areas; the next
 * Paint brings it up to date through UpdateBuffer and DoPaintBuffer, which runs the list of paint
 * stages. The mapping from bitmap to control is cached in FXForm and FBitmapRect, and the layers
 * read FXForm by address, so UpdateCache must come before coordinates are used. The scrolled view
 * replaces the viewport and the offsets and keeps its position within the range.
 */
#include "forms/GR32_Image.h"

#include "forms/FormsUnitSections.h"
#include "forms/PaintHelpers.h"
#include "forms/WidgetSet.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx {

namespace {

// 65536 × s rounded to nearest, ties to even; the 16.16 form of a scale.
TFixed FixedScale(double s)
{
    // The clamp comes before the cast, since casting a double beyond int32 is undefined. A scale
    // of 0.5 gives 32768; the infinite 1/s of a zero scale gives INT32_MAX.
    return static_cast<TFixed>(std::clamp(std::nearbyint(65536.0 * s), double(INT32_MIN), double(INT32_MAX)));
}

// Rounds to nearest with ties to even, so 2.5 gives 2 and 3.5 gives 4; values beyond int32 stop at
// its ends.
int32_t RoundInt(double v)
{
    return static_cast<int32_t>(std::clamp(std::nearbyint(v), double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

// ---- TPaintStages ----

TPaintStages::~TPaintStages() = default;

// Each stage is allocated on its own, so the returned pointer survives later additions and
// insertions. The list owns it: Delete or Clear ends its life.
PPaintStage TPaintStages::Add()
{
    FItems.push_back(std::make_unique<TPaintStage>());
    return FItems.back().get();
}

PPaintStage TPaintStages::Insert(int32_t index)
{
    // Index Count() is allowed here and appends; Delete and Items stop one earlier.
    if (index < 0 || index > Count())
        throw ERangeError();
    return FItems.insert(FItems.begin() + index, std::make_unique<TPaintStage>())->get();
}

void TPaintStages::Delete(int32_t index)
{
    if (index < 0 || index >= Count())
        throw ERangeError();
    FItems.erase(FItems.begin() + index);
}

void TPaintStages::Clear()
{
    FItems.clear();
}

PPaintStage TPaintStages::Items(int32_t index) const
{
    if (index < 0 || index >= Count())
        throw ERangeError();
    return FItems[static_cast<size_t>(index)].get();
}

// ---- TCustomPaintBox32 ----

TCustomPaintBox32::TCustomPaintBox32(TComponent* owner) : TCustomControl(owner), FBuffer(std::make_unique<TBitmap32>())
{
    // Goes through this class's own SetBounds, which also gives the buffer its first size; the
    // initialiser list has made FBuffer by then.
    SetBounds(Left(), Top(), 192, 192);
}

TCustomPaintBox32::~TCustomPaintBox32() = default;

void TCustomPaintBox32::SetBufferOversize(int32_t value)
{
    // A negative margin counts as none. The buffer is reallocated only if its present size falls
    // outside the limits the new margin sets.
    FBufferOversize = std::max(value, 0);
    ResizeBuffer();
}

void TCustomPaintBox32::SetRepaintMode(TRepaintMode value)
{
    FRepaintMode = value;
    ForceFullInvalidate();
}

TRect TCustomPaintBox32::GetViewportRect()
{
    return Rect(0, 0, std::max(ClientWidth(), 0), std::max(ClientHeight(), 0));
}

void TCustomPaintBox32::Flush()
{
    // Asks for a repaint through TControl and leaves FBufferValid alone, so the next Paint can
    // show the buffer again without running the stages.
    TControl::Invalidate();
}

void TCustomPaintBox32::Flush(const TRect&)
{
    // The widget repaints as a whole; the buffer stays as it is.
    TControl::Invalidate();
}

void TCustomPaintBox32::Invalidate()
{
    // A full repaint covers every collected area, so the list is dropped. FFullRepaint then keeps
    // InvalidateArea from collecting more until UpdateBuffer has painted.
    FBufferValid = false;
    FFullRepaint = true;
    FInvalidRects.clear();
    TCustomControl::Invalidate();
}

void TCustomPaintBox32::ForceFullInvalidate()
{
    Invalidate();
}

// Marks one area, in control coordinates, for repainting. Under rmFull it amounts to a full
// invalidation; otherwise the area is cut to the viewport and collected, unless a full repaint is
// already due.
void TCustomPaintBox32::InvalidateArea(const TRect& area)
{
    if (FRepaintMode == rmFull) {
        Invalidate();
        return;
    }
    if (!FFullRepaint) {
        TRect r;
        if (IntersectRect(r, area, GetViewportRect()))
            FInvalidRects.push_back(r);
    }
    FBufferValid = false;
    // The inherited Invalidate is named on purpose: the class's own would set FFullRepaint and
    // throw the collected areas away.
    TCustomControl::Invalidate();
}

void TCustomPaintBox32::UpdateBuffer()
{
    // The size comes first, because a reallocated buffer invalidates itself and must then be
    // painted in this same pass.
    ResizeBuffer();
    if (FBufferValid)
        return;
    // The flags and areas are cleared only after painting: DoPaintBuffer reads them, and if it
    // throws the buffer stays invalid and is painted at the next attempt.
    DoPaintBuffer();
    FBufferValid = true;
    FFullRepaint = false;
    FInvalidRects.clear();
}

void TCustomPaintBox32::Loaded()
{
    TCustomControl::Loaded();
    Invalidate();
}

void TCustomPaintBox32::Resize()
{
    ResizeBuffer();
    TCustomControl::Resize();
}

void TCustomPaintBox32::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height)
{
    // Compared before the inherited call, which changes Width() and Height(). The separate
    // Invalidate is needed because ResizeBuffer keeps a buffer that still fits, and then
    // invalidates nothing.
    const bool resized = width != Width() || height != Height();
    TCustomControl::SetBounds(left, top, width, height);
    ResizeBuffer();
    if (resized)
        Invalidate();
}

void TCustomPaintBox32::ResizeBuffer()
{
    if (FBuffer == nullptr)
        return;
    const TRect v = GetViewportRect();
    const int32_t w = v.Right - v.Left, h = v.Bottom - v.Top;
    const int32_t bw = FBuffer->Width(), bh = FBuffer->Height();
    // Grows with room to spare, so that a drag of the control's edge does not reallocate at every step.
    if (bw < w || bh < h || bw > w + 2 * FBufferOversize || bh > h + 2 * FBufferOversize) {
        // With a margin of 40, a viewport 192 wide gets a buffer 232 wide. It is kept while the
        // viewport is between 152 and 232 wide: beyond that it is too small, below that it exceeds
        // the width plus 80. A side of zero gets no margin.
        FBuffer->SetSize(w > 0 ? w + FBufferOversize : 0, h > 0 ? h + FBufferOversize : 0);
        Invalidate();
    }
}

void TCustomPaintBox32::Paint()
{
    UpdateBuffer();
    {
        // The inner block ends the TControlPaint before OnGDIOverlay runs, so the handler draws
        // over the finished picture and not within this paint.
        TControlPaint paint(Canvas());
        if (TPaintSurface* surface = paint.Surface(); surface != nullptr && !FBuffer->Empty())
            surface->DrawBitmap(FBuffer->BoundsRect(), FBuffer->PlatformBitmap(), true);
    }
    OnGDIOverlay(this);
}

void TCustomPaintBox32::MouseEnter()
{
    FMouseInControl = true;
    TCustomControl::MouseEnter();
}

void TCustomPaintBox32::MouseLeave()
{
    FMouseInControl = false;
    TCustomControl::MouseLeave();
}

void TPaintBox32::Publish(TPublisher& p)
{
    using C = TPaintBox32;
    p.Property("BufferOversize", &C::BufferOversize, &C::SetBufferOversize).Default(40);
    p.Property("Options", &C::Options, &C::SetOptions);
    p.Property("RepaintMode", &C::RepaintMode, &C::SetRepaintMode).Default(rmFull);
    p.Property("OnGDIOverlay", &C::OnGDIOverlay);
}

// ---- TCustomImage32 ----

TCustomImage32::TCustomImage32(TComponent* owner)
    : TCustomPaintBox32(owner), FBitmap(std::make_unique<TBitmap32>()),
      FLayers(std::make_unique<TLayerCollection>(this)), FPaintStages(std::make_unique<TPaintStages>())
{
    // The handlers are connected before InitDefaultStages and before anyone can reach the bitmap
    // or the layers, so no change goes unnoticed.
    FBitmap->OnChange = MakeMethod<&TCustomImage32::BitmapChanged>(this);
    FBitmap->OnResize = MakeMethod<&TCustomImage32::BitmapResized>(this);
    // The collection keeps the address of FXForm, not a copy. Whatever UpdateCache or PaintTo
    // writes there is what the layers convert with from then on.
    FLayers->SetCoordXForm(&FXForm);
    FLayers->OnChange = MakeMethod<&TCustomImage32::LayersChanged>(this);
    FLayers->OnLayerChanging = MakeMethod<&TCustomImage32::LayerChanging>(this);
    FLayers->OnLayerUpdated = MakeMethod<&TCustomImage32::LayerUpdated>(this);
    FLayers->OnAreaUpdated = MakeMethod<&TCustomImage32::LayersAreaUpdated>(this);
    FLayers->OnListNotify = MakeMethod<&TCustomImage32::LayerListNotify>(this);
    FLayers->GetBitmapRect = [this](TRect& r) {
        r = GetBitmapRect();
        return true;
    };
    InitDefaultStages();
}

TCustomImage32::~TCustomImage32()
{
    // The layers go while the control can still hear of them, and tell it nothing more.
    FLayers->OnChange = {};
    // Each handler is bound to this control, so all of them are taken off before the collection is
    // destroyed.
    FLayers->OnLayerChanging = {};
    FLayers->OnLayerUpdated = {};
    FLayers->OnAreaUpdated = {};
    FLayers->OnListNotify = {};
    FLayers.reset();
    // The bitmap lives on until the members are destroyed after this body; by then it must no
    // longer call into the control.
    FBitmap->OnChange = {};
    FBitmap->OnResize = {};
}

// Rebuilds the stage list from nothing, dropping stages added by hand. OnInitStages runs last and
// can change the defaults; the constructor's own call comes too early for a handler to be
// assigned.
void TCustomImage32::InitDefaultStages()
{
    FPaintStages->Clear();
    auto add = [this](uint32_t stage, bool design, bool run, uint32_t parameter) {
        PPaintStage s = FPaintStages->Add();
        s->Stage = stage;
        s->DsgnTime = design;
        s->RunTime = run;
        s->Parameter = parameter;
    };
    // The order of the list is the order of painting: background, bitmap, layers, and a frame that
    // shows at design time only. The layer stage's parameter is the mask ExecDrawLayers tests.
    add(PST_CLEAR_BACKGND, true, true, 0);
    add(PST_DRAW_BITMAP, true, true, 0);
    add(PST_DRAW_LAYERS, true, true, LOB_VISIBLE);
    add(PST_CONTROL_FRAME, true, false, 0);
    OnInitStages(this);
}

void TCustomImage32::SetBitmapAlign(TBitmapAlign value)
{
    if (value == FBitmapAlign)
        return;
    FBitmapAlign = value;
    // Changed drops the cache too, but not while an update is open. Dropping it here keeps the
    // coordinate conversions right between BeginUpdate and EndUpdate; the other setters of the
    // view do the same.
    InvalidateCache();
    Changed();
}

void TCustomImage32::SetScale(float value)
{
    // The lower limit keeps the reverse scale finite: 0.001 gives 1000.
    value = std::max(value, 0.001f);
    // Both axes are compared, since SetScaleX or SetScaleY may have set them apart; setting the
    // scale makes them equal again.
    if (value == FScaleX && value == FScaleY)
        return;
    FScaleX = value;
    FScaleY = value;
    InvalidateCache();
    // The cache is already dropped, so a handler that converts coordinates gets the new scale. The
    // repaint and OnChange follow after it.
    OnScaleChange(this);
    Changed();
}

void TCustomImage32::SetScaleX(float value)
{
    value = std::max(value, 0.001f);
    if (value == FScaleX)
        return;
    FScaleX = value;
    InvalidateCache();
    OnScaleChange(this);
    Changed();
}

// Counts under smScale only: smOptimalScaled takes its base from the horizontal scale, and the
// other modes use neither.
void TCustomImage32::SetScaleY(float value)
{
    value = std::max(value, 0.001f);
    if (value == FScaleY)
        return;
    FScaleY = value;
    InvalidateCache();
    OnScaleChange(this);
    Changed();
}

void TCustomImage32::SetScaleMode(TScaleMode value)
{
    if (value == FScaleMode)
        return;
    FScaleMode = value;
    InvalidateCache();
    Changed();
}

void TCustomImage32::SetOffsetHorz(float value)
{
    if (value == FOffsetHorz)
        return;
    FOffsetHorz = value;
    InvalidateCache();
    Changed();
}

void TCustomImage32::SetOffsetVert(float value)
{
    if (value == FOffsetVert)
        return;
    FOffsetVert = value;
    InvalidateCache();
    Changed();
}

// Works out the scale of each axis for the given viewport without touching the cache. Only
// smStretch can distort the bitmap by itself; smScale does so when its two scales differ. An empty
// bitmap keeps 1 under smStretch, which avoids a division by zero.
void TCustomImage32::ViewScale(const TRect& viewport, float& sx, float& sy) const
{
    const double vw = viewport.Right - viewport.Left, vh = viewport.Bottom - viewport.Top;
    const double w = FBitmap->Width(), h = FBitmap->Height();
    sx = 1;
    sy = 1;
    switch (FScaleMode) {
    case smNormal:
    case smResize:
        break;
    case smScale:
        sx = FScaleX;
        sy = FScaleY;
        break;
    case smStretch:
        if (w > 0 && h > 0) {
            sx = static_cast<float>(vw / w);
            sy = static_cast<float>(vh / h);
        }
        break;
    case smOptimal:
    case smOptimalScaled: {
        const double base = FScaleMode == smOptimalScaled ? FScaleX : 1.0;
        // A 400 x 100 bitmap in a 200 x 200 viewport gets min(0.5, 2) = 0.5 and shows as 200 x 50.
        // With a base of 2, a 150 x 50 bitmap would be 300 wide, so it gets min(1.33, 4) = 1.33:
        // the fitted scale may still enlarge.
        double s = base;
        // Shrinks a bitmap that would not fit, keeping its shape.
        if (w > 0 && h > 0 && (w * base > vw || h * base > vh))
            s = std::min(vw / w, vh / h);
        sx = static_cast<float>(s);
        sy = static_cast<float>(s);
        break;
    }
    }
}

// Turns scale mode and alignment into a coordinate transform and the bitmap's rectangle for any
// viewport. It writes only to its output parameters, which lets PaintTo use it for a foreign
// rectangle; descendants override it to place the bitmap differently.
void TCustomImage32::ComputeView(const TRect& viewport, TCoordXForm& xform, TRect& bitmapRect)
{
    float sx, sy;
    ViewScale(viewport, sx, sy);
    const int32_t vw = viewport.Right - viewport.Left, vh = viewport.Bottom - viewport.Top;
    const int32_t bw = RoundInt(double(FBitmap->Width()) * sx), bh = RoundInt(double(FBitmap->Height()) * sy);
    int32_t ox = 0, oy = 0;
    // A stretched bitmap fills the viewport, so alignment and offsets are ignored. A centred
    // bitmap larger than the viewport gets a negative offset: 300 in 200 starts at -50 and loses
    // 50 on each side. Custom offsets are control pixels and are not scaled.
    if (FScaleMode != smStretch) {
        switch (FBitmapAlign) {
        case baCenter:
            ox = (vw - bw) / 2;
            oy = (vh - bh) / 2;
            break;
        case baCustom:
            ox = RoundInt(FOffsetHorz);
            oy = RoundInt(FOffsetVert);
            break;
        default:
            break;
        }
    }
    // The alignment is reckoned from the viewport's own corner; this moves it to where the
    // viewport lies, which matters for PaintTo.
    ox += viewport.Left;
    oy += viewport.Top;
    // Scales are kept in 16.16 form, the shifts in whole pixels. The reverse scale comes from the
    // unrounded scale rather than from its fixed form.
    xform.ScaleX = FixedScale(sx);
    xform.ScaleY = FixedScale(sy);
    xform.RevScaleX = FixedScale(1.0 / sx);
    xform.RevScaleY = FixedScale(1.0 / sy);
    xform.ShiftX = ox;
    xform.ShiftY = oy;
    bitmapRect = Rect(ox, oy, ox + bw, oy + bh);
}

void TCustomImage32::UpdateCache()
{
    if (FCacheValid)
        return;
    // GetViewportRect and ComputeView are both virtual, so a scrolled view fills the same cache
    // with its own placement.
    ComputeView(GetViewportRect(), FXForm, FBitmapRect);
    FCacheValid = true;
}

const TCoordXForm& TCustomImage32::CoordXForm()
{
    UpdateCache();
    return FXForm;
}

TRect TCustomImage32::GetBitmapRect()
{
    UpdateCache();
    return FBitmapRect;
}

TSize TCustomImage32::GetBitmapSize()
{
    UpdateCache();
    return TSize{FBitmapRect.Right - FBitmapRect.Left, FBitmapRect.Bottom - FBitmapRect.Top};
}

TPoint TCustomImage32::BitmapToControl(const TPoint& p)
{
    // The layers convert through FXForm, which may be stale until this call; the three other
    // conversions need it for the same reason.
    UpdateCache();
    return FLayers->LocalToViewport(p, true);
}

TFloatPoint TCustomImage32::BitmapToControl(const TFloatPoint& p)
{
    UpdateCache();
    return FLayers->LocalToViewport(p, true);
}

TPoint TCustomImage32::ControlToBitmap(const TPoint& p)
{
    UpdateCache();
    return FLayers->ViewportToLocal(p, true);
}

TFloatPoint TCustomImage32::ControlToBitmap(const TFloatPoint& p)
{
    UpdateCache();
    return FLayers->ViewportToLocal(p, true);
}

// Runs, in list order, the stages enabled for design time or run time, whichever applies. The
// caller must have set the clip rectangle and filled FXForm and FBitmapRect; stages of an unknown
// kind are passed over.
void TCustomImage32::RunStages(TBitmap32* dest)
{
    const bool designing = ComponentState().Contains(csDesigning);
    for (int32_t i = 0; i < FPaintStages->Count(); ++i) {
        // A copy, so that a PST_CUSTOM handler that edits the list does not pull the stage away
        // from under the loop. Count() is read anew at each round for the same reason.
        const TPaintStage stage = *FPaintStages->Items(i);
        if (!(designing ? stage.DsgnTime : stage.RunTime))
            continue;
        switch (stage.Stage) {
        case PST_CUSTOM:
            ExecCustom(dest, i);
            break;
        case PST_CLEAR_BUFFER:
            ExecClearBuffer(dest, i);
            break;
        case PST_CLEAR_BACKGND:
            ExecClearBackgnd(dest, i);
            break;
        case PST_DRAW_BITMAP:
            ExecDrawBitmap(dest, i);
            break;
        case PST_DRAW_LAYERS:
            ExecDrawLayers(dest, i);
            break;
        case PST_CONTROL_FRAME:
            ExecControlFrame(dest, i);
            break;
        case PST_BITMAP_FRAME:
            ExecBitmapFrame(dest, i);
            break;
        default:
            break;
        }
    }
}

void TCustomImage32::DoPaintBuffer()
{
    UpdateCache();
    TBitmap32* buffer = Buffer();
    if (buffer->Empty())
        return;
    // An empty list of areas also means painting everything: an area wholly outside the viewport
    // marks the buffer invalid without adding an entry. The clip is the viewport, so the buffer's
    // spare margin is not painted.
    if (FullRepaintDue() || InvalidRects().empty()) {
        buffer->SetClipRect(GetViewportRect());
        RunStages(buffer);
        buffer->ResetClipRect();
        return;
    }
    // Every stage runs once for each area, clipped to it. Areas are not merged, so pixels in an
    // overlap are painted more than once, each time from the background up.
    for (const TRect& area : InvalidRects()) {
        buffer->SetClipRect(area);
        RunStages(buffer);
    }
    buffer->ResetClipRect();
}

// Paints the control's content into another bitmap, as if destRect were the viewport. The view
// members are swapped for the time of the run and put back afterwards, also when a stage throws.
void TCustomImage32::PaintTo(TBitmap32* dest, const TRect& destRect)
{
    if (dest == nullptr || dest->Empty())
        return;
    TRect clip;
    if (!IntersectRect(clip, destRect, dest->BoundsRect()))
        return;
    const TCoordXForm savedXForm = FXForm;
    const TRect savedRect = FBitmapRect;
    const bool savedValid = FCacheValid;
    const TRect savedClip = dest->ClipRect();
    // The view follows the whole destRect, not the clipped part, so a rectangle reaching past the
    // bitmap keeps its scale and alignment and is merely cut off. The layers follow along, since
    // they hold FXForm's address.
    ComputeView(destRect, FXForm, FBitmapRect);
    FPaintingTo = true;
    dest->SetClipRect(clip);
    try {
        RunStages(dest);
    } catch (...) {
        FPaintingTo = false;
        FXForm = savedXForm;
        FBitmapRect = savedRect;
        FCacheValid = savedValid;
        dest->SetClipRect(savedClip);
        throw;
    }
    FPaintingTo = false;
    FXForm = savedXForm;
    FBitmapRect = savedRect;
    FCacheValid = savedValid;
    dest->SetClipRect(savedClip);
}

// Gives the bitmap the viewport's size, one bitmap pixel to each control pixel at scale 1. Without
// doClear nothing is filled here.
void TCustomImage32::SetupBitmap(bool doClear, TColor32 clearColor)
{
    const TRect v = GetViewportRect();
    FBitmap->BeginUpdate();
    FBitmap->SetSize(std::max(v.Right - v.Left, 0), std::max(v.Bottom - v.Top, 0));
    if (doClear)
        FBitmap->Clear(clearColor);
    FBitmap->EndUpdate();
    // Reported after the bitmap's own update bracket is closed, so that listeners see the new size
    // and the clear together.
    FBitmap->Changed();
}

void TCustomImage32::BeginUpdate()
{
    // Brackets nest. Until the outermost EndUpdate, Changed only notes that something happened; a
    // direct call of Invalidate is not held back.
    ++FUpdateCount;
}

void TCustomImage32::EndUpdate()
{
    // An EndUpdate without its BeginUpdate is ignored, so the count cannot fall below zero.
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount == 0 && FChangedWhileUpdating) {
        // Cleared before the call, so that a handler opening a new bracket starts from a clean
        // note. However many changes came in between, Changed runs once.
        FChangedWhileUpdating = false;
        Changed();
    }
}

void TCustomImage32::Changed()
{
    if (FUpdateCount > 0) {
        FChangedWhileUpdating = true;
        return;
    }
    // Invalidation goes first: a handler of OnChange that asks for coordinates then gets them
    // recomputed.
    Invalidate();
    OnChange(this);
}

void TCustomImage32::Invalidate()
{
    // A full invalidation also drops the cached view. Code that knows the mapping is unchanged
    // calls the paint box's version instead and keeps it.
    InvalidateCache();
    TCustomPaintBox32::Invalidate();
}

void TCustomImage32::Loaded()
{
    TCustomPaintBox32::Loaded();
    InvalidateCache();
}

void TCustomImage32::Resize()
{
    // Must precede the inherited call, which may lead to code that reads the view for the new
    // size.
    InvalidateCache();
    TCustomPaintBox32::Resize();
}

// Fills the whole clip rectangle with the control's colour, whatever the bitmap will cover later;
// PST_CLEAR_BACKGND leaves out what an opaque bitmap hides.
void TCustomImage32::ExecClearBuffer(TBitmap32* dest, int32_t)
{
    dest->FillRectS(dest->ClipRect(), Color32(Color()));
}

void TCustomImage32::ExecClearBackgnd(TBitmap32* dest, int32_t)
{
    const TRect clip = dest->ClipRect();
    const TColor32 color = Color32(Color());
    // An opaque bitmap covers its own rectangle (a tiled one all of it): only what lies outside is filled.
    TRect covered;
    const bool opaque = !FBitmap->Empty() && FBitmap->DrawMode() == dmOpaque;
    if (opaque && FBitmapAlign == baTile && FScaleMode != smStretch && !IsRectEmpty(FBitmapRect))
        return;
    // A bitmap drawn in another mode than dmOpaque may let the background through, so everything
    // is filled beneath it; the same holds when it lies outside the clip.
    if (!opaque || !IntersectRect(covered, clip, FBitmapRect)) {
        dest->FillRectS(clip, color);
        return;
    }
    // Four strips that do not overlap surround the covered part. For a clip of (0,0)-(100,100) and
    // a covered part of (20,30)-(60,80), the top strip spans y 0 to 30 and the bottom one 80 to
    // 100 over the full width, the left one x 0 to 20 and the right one 60 to 100, between y 30
    // and 80.
    dest->FillRectS(clip.Left, clip.Top, clip.Right, covered.Top, color);
    dest->FillRectS(clip.Left, covered.Bottom, clip.Right, clip.Bottom, color);
    dest->FillRectS(clip.Left, covered.Top, covered.Left, covered.Bottom, color);
    dest->FillRectS(covered.Right, covered.Top, clip.Right, covered.Bottom, color);
}

void TCustomImage32::ExecDrawBitmap(TBitmap32* dest, int32_t)
{
    // Besides skipping needless work, this keeps the tile sizes below at 1 or more: a zero size
    // would divide by zero and never advance the loops.
    if (FBitmap->Empty() || FBitmapRect.Right <= FBitmapRect.Left || FBitmapRect.Bottom <= FBitmapRect.Top)
        return;
    // Handed over at each paint, so a handler assigned to the control later is in force the next
    // time.
    FBitmap->OnPixelCombine = OnBitmapPixelCombine;
    if (FBitmapAlign != baTile || FScaleMode == smStretch) {
        FBitmap->DrawTo(dest, FBitmapRect);
        return;
    }
    // Tiles from the bitmap's place over the clip rectangle.
    const TRect clip = dest->ClipRect();
    const int32_t tw = FBitmapRect.Right - FBitmapRect.Left, th = FBitmapRect.Bottom - FBitmapRect.Top;
    // Finds the last tile edge at or before the clip's edge, rounding the quotient down for
    // negative distances too. With origin 10 and size 50, from 0 gives k = -1 and edge -40; from
    // 120 gives k = 2 and edge 110. The distance is 64-bit because the difference of two int32
    // values may not fit in one.
    auto firstTile = [](int32_t from, int32_t origin, int32_t size) {
        const int64_t d = int64_t(from) - origin;
        const int64_t k = d >= 0 ? d / size : -((-d + size - 1) / size);
        return static_cast<int32_t>(origin + k * size);
    };
    for (int32_t y = firstTile(clip.Top, FBitmapRect.Top, th); y < clip.Bottom; y += th)
        for (int32_t x = firstTile(clip.Left, FBitmapRect.Left, tw); x < clip.Right; x += tw)
            FBitmap->DrawTo(dest, Rect(x, y, x + tw, y + th));
}

void TCustomImage32::ExecDrawLayers(TBitmap32* dest, int32_t stageNum)
{
    // A layer is painted only if it has all bits of the stage's parameter; a parameter of 0 lets
    // every layer through. Later layers are painted over earlier ones.
    const uint32_t mask = FPaintStages->Items(stageNum)->Parameter;
    for (int32_t i = 0; i < FLayers->Count(); ++i) {
        TCustomLayer* layer = FLayers->Items(i);
        if ((layer->LayerOptions() & mask) == mask)
            layer->PaintLayer(dest);
    }
}

void TCustomImage32::ExecControlFrame(TBitmap32* dest, int32_t)
{
    // Under PaintTo the control's viewport has no meaning in the target, so the frame follows the
    // clip rectangle set there.
    const TRect r = FPaintingTo ? dest->ClipRect() : GetViewportRect();
    dest->FrameRectS(r, clBlack32);
}

void TCustomImage32::ExecBitmapFrame(TBitmap32* dest, int32_t)
{
    // Frames the bitmap's own place only; with a tiled bitmap that is the one tile at the origin.
    dest->FrameRectS(FBitmapRect, clBlack32);
}

void TCustomImage32::ExecCustom(TBitmap32* dest, int32_t stageNum)
{
    // The handler gets the stage's index in the list, not its kind or parameter; it can look those
    // up by the index.
    OnPaintStage(this, dest, static_cast<uint32_t>(stageNum));
}

void TCustomImage32::BitmapChanged(TObject*)
{
    Changed();
}

void TCustomImage32::BitmapResized(TObject*)
{
    // In smResize the control takes the bitmap's size, and its SetBounds asks for the repaint if
    // that differs. In the other modes only the cached view is dropped here.
    if (FScaleMode == smResize)
        SetBounds(Left(), Top(), FBitmap->Width(), FBitmap->Height());
    InvalidateCache();
    OnBitmapResize(this);
}

void TCustomImage32::LayersChanged(TObject*)
{
    // Passes the event on and nothing more; the repaints come from the other layer handlers.
    OnChange(this);
}

// Repaints the area a layer covers, widened by one pixel on each side. A layer that cannot tell
// its area costs a full repaint, yet the cached view is kept, since layers do not alter the
// mapping.
void TCustomImage32::InvalidateLayer(TCustomLayer* layer)
{
    UpdateCache();
    TRect area;
    if (layer->GetViewportArea(area)) {
        InflateRect(area, 1, 1);
        InvalidateArea(area);
    } else {
        TCustomPaintBox32::Invalidate();
    }
}

void TCustomImage32::LayerChanging(TObject*, TCustomLayer* layer)
{
    // Takes the layer's area as it is at this moment. Together with LayerUpdated this covers both
    // the old and the new place of a layer that moves between the two calls.
    InvalidateLayer(layer);
}

void TCustomImage32::LayerUpdated(TObject*, TCustomLayer* layer)
{
    InvalidateLayer(layer);
}

void TCustomImage32::LayersAreaUpdated(TObject*, const TRect& area, uint32_t)
{
    // The area is taken as control coordinates and is cut to the viewport in InvalidateArea.
    InvalidateArea(area);
}

void TCustomImage32::LayerListNotify(TLayerCollection*, TLayerListNotification, TCustomLayer*, int32_t)
{
    // A change to the list may affect any part of the picture, so no area is worked out.
    TCustomPaintBox32::Invalidate();
}

void TCustomImage32::UpdateCursor(TCustomLayer* hovered)
{
    if (hovered != nullptr) {
        // The control's own cursor is saved only on the way from no layer to a layer. Going
        // straight from one layer to another must not save the first layer's cursor as the
        // control's.
        if (!FLayerCursor) {
            FOwnCursor = Cursor();
            FLayerCursor = true;
        }
        SetCursor(hovered->Cursor());
    } else if (FLayerCursor) {
        FLayerCursor = false;
        SetCursor(FOwnCursor);
    }
}

void TCustomImage32::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    // The layers find the one under the mouse through FXForm, so it must be current. They handle
    // the event first, and the control's handler then learns which layer took it, or null.
    UpdateCache();
    TCustomLayer* layer = FLayers->MouseDown(button, shift, x, y);
    OnMouseDown(this, button, shift, x, y, layer);
}

void TCustomImage32::MouseMove(TShiftState shift, int32_t x, int32_t y)
{
    UpdateCache();
    TCustomLayer* layer = FLayers->MouseMove(shift, x, y);
    // Set before OnMouseMove, so the handler runs with the cursor already chosen for the layer.
    UpdateCursor(layer);
    OnMouseMove(this, shift, x, y, layer);
}

void TCustomImage32::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    UpdateCache();
    TCustomLayer* layer = FLayers->MouseUp(button, shift, x, y);
    OnMouseUp(this, button, shift, x, y, layer);
}

void TImage32::Publish(TPublisher& p)
{
    using C = TImage32;
    p.Property("Bitmap", &C::Bitmap, &C::SetBitmap);
    p.Property("BitmapAlign", &C::BitmapAlign, &C::SetBitmapAlign).Default(baTopLeft);
    p.Property("Scale", &C::Scale, &C::SetScale);
    p.Property("ScaleMode", &C::ScaleMode, &C::SetScaleMode).Default(smNormal);
    p.Property("OffsetHorz", &C::OffsetHorz, &C::SetOffsetHorz);
    p.Property("OffsetVert", &C::OffsetVert, &C::SetOffsetVert);
    p.Property("BufferOversize", &C::BufferOversize, &C::SetBufferOversize).Default(40);
    p.Property("RepaintMode", &C::RepaintMode, &C::SetRepaintMode).Default(rmFull);
    p.Property("OnBitmapResize", &C::OnBitmapResize);
    p.Property("OnChange", &C::OnChange);
    p.Property("OnGDIOverlay", &C::OnGDIOverlay);
    p.Property("OnInitStages", &C::OnInitStages);
    p.Property("OnMouseDown", &C::OnMouseDown);
    p.Property("OnMouseMove", &C::OnMouseMove);
    p.Property("OnMouseUp", &C::OnMouseUp);
    p.Property("OnPaintStage", &C::OnPaintStage);
    p.Property("OnScaleChange", &C::OnScaleChange);
}

// ---- TIVScrollProperties ----

void TIVScrollProperties::Publish(TPublisher& p)
{
    using C = TIVScrollProperties;
    p.Property("Visibility", &C::Visibility, &C::SetVisibility).Default(svAuto);
    p.Property("Increment", &C::Increment, &C::SetIncrement).Default(8);
}

void TIVScrollProperties::Assign(TPersistent* source)
{
    // Any other source, a null pointer included, gives null here and is left to the inherited
    // Assign.
    auto* src = dynamic_cast<TIVScrollProperties*>(source);
    if (src == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    FIncrement = src->FIncrement;
    SetVisibility(src->FVisibility);
}

void TIVScrollProperties::SetIncrement(int32_t value)
{
    if (value == FIncrement)
        return;
    FIncrement = value;
    OnChange(this);
}

void TIVScrollProperties::SetVisibility(TScrollBarVisibility value)
{
    if (value == FVisibility)
        return;
    FVisibility = value;
    OnChange(this);
}

// ---- TCustomImgView32 ----

TCustomImgView32::TCustomImgView32(TComponent* owner)
    : TCustomImage32(owner), FScrollBars(std::make_unique<TIVScrollProperties>())
{
    FScrollBars->OnChange = MakeMethod<&TCustomImgView32::ScrollBarsChanged>(this);
    // Placed after FScrollBars is made, because the change runs through this class's Invalidate
    // and viewport, and both use it.
    SetScaleMode(smScale);
}

TCustomImgView32::~TCustomImgView32() = default;

void TCustomImgView32::SetCentered(bool value)
{
    if (value == FCentered)
        return;
    FCentered = value;
    Changed();
}

void TCustomImgView32::SetSizeGrip(TSizeGripStyle value)
{
    FSizeGrip = value;
    Invalidate();
}

void TCustomImgView32::SetOverSize(int32_t value)
{
    value = std::max(value, 0);
    if (value == FOverSize)
        return;
    FOverSize = value;
    // A smaller margin shortens the scroll range, so the position is brought back into it before
    // the repaint. OverSize is in control pixels on each side and does not grow with the scale.
    SetScrollPos(FScrollPos);
    Changed();
}

void TCustomImgView32::ScrollBarsChanged(TObject*)
{
    SetScrollPos(FScrollPos);
    Changed();
}

TSize TCustomImgView32::ContentSize()
{
    // The client area stands in for the viewport, which itself depends on the content.
    float sx, sy;
    // Asking GetViewportRect here would recurse without end, since it asks the bars and they ask
    // for this size. A bitmap 100 wide at scale 2 with an OverSize of 10 gives 200 + 20 = 220.
    ViewScale(Rect(0, 0, ClientWidth(), ClientHeight()), sx, sy);
    return TSize{RoundInt(double(Bitmap()->Width()) * sx) + 2 * FOverSize,
                 RoundInt(double(Bitmap()->Height()) * sy) + 2 * FOverSize};
}

bool TCustomImgView32::AutoBarsApply() const
{
    const TScaleMode mode = ScaleMode();
    // In these modes the scale follows from the room available, so a bar that takes room would
    // change the very content it was shown for.
    return mode != smStretch && mode != smOptimal && mode != smOptimalScaled;
}

bool TCustomImgView32::HorzScrollBarVisible()
{
    switch (FScrollBars->Visibility()) {
    case svAlways:
        return true;
    case svHidden:
        return false;
    default: {
        if (!AutoBarsApply())
            return false;
        // Each bar's need depends on the other's room; the client area decides first.
        const TSize content = ContentSize();
        const int32_t cw = ClientWidth(), ch = ClientHeight();
        if (content.cx > cw)
            return true;
        // The vertical bar is needed here and takes width from the content. Were ScrollBarSize 16,
        // content of 190 x 300 in a client area of 200 x 200 would be left 184 wide, so the
        // horizontal bar shows too.
        return content.cy > ch && content.cx > cw - ScrollBarSize;
    }
    }
}

bool TCustomImgView32::VertScrollBarVisible()
{
    switch (FScrollBars->Visibility()) {
    case svAlways:
        return true;
    case svHidden:
        return false;
    default: {
        if (!AutoBarsApply())
            return false;
        const TSize content = ContentSize();
        const int32_t cw = ClientWidth(), ch = ClientHeight();
        if (content.cy > ch)
            return true;
        return content.cx > cw && content.cy > ch - ScrollBarSize;
    }
    }
}

bool TCustomImgView32::SizeGripVisible()
{
    switch (FSizeGrip) {
    case sgAlways:
        // Even sgAlways needs one visible bar; sgAuto needs both.
        return HorzScrollBarVisible() || VertScrollBarVisible();
    case sgAuto:
        return HorzScrollBarVisible() && VertScrollBarVisible();
    default:
        return false;
    }
}

TRect TCustomImgView32::GetScrollBarRect(bool horizontal)
{
    const int32_t cw = std::max(ClientWidth(), 0), ch = std::max(ClientHeight(), 0);
    const bool h = HorzScrollBarVisible(), v = VertScrollBarVisible();
    // The corner goes to neither bar when both show or the grip takes it.
    const int32_t corner = (h && v) || SizeGripVisible() ? ScrollBarSize : 0;
    if (horizontal)
        return h ? Rect(0, std::max(ch - ScrollBarSize, 0), std::max(cw - corner, 0), ch) : Rect(0, 0, 0, 0);
    return v ? Rect(std::max(cw - ScrollBarSize, 0), 0, cw, std::max(ch - corner, 0)) : Rect(0, 0, 0, 0);
}

TRect TCustomImgView32::GetCornerRect()
{
    const int32_t cw = std::max(ClientWidth(), 0), ch = std::max(ClientHeight(), 0);
    // The same condition as for the corner in GetScrollBarRect. The two must stay in step, or the
    // bars and the corner would overlap or leave a gap.
    if (!((HorzScrollBarVisible() && VertScrollBarVisible()) || SizeGripVisible()))
        return Rect(0, 0, 0, 0);
    return Rect(std::max(cw - ScrollBarSize, 0), std::max(ch - ScrollBarSize, 0), cw, ch);
}

TRect TCustomImgView32::GetViewportRect()
{
    if (FScrollBars == nullptr)
        return TCustomImage32::GetViewportRect();
    // The bars are taken off the right and bottom edges, so the viewport always starts at (0,0). A
    // client area smaller than a bar gives a side of 0.
    int32_t w = ClientWidth(), h = ClientHeight();
    if (HorzScrollBarVisible())
        h -= ScrollBarSize;
    if (VertScrollBarVisible())
        w -= ScrollBarSize;
    return Rect(0, 0, std::max(w, 0), std::max(h, 0));
}

TSize TCustomImgView32::ScrollRange()
{
    const TSize content = ContentSize();
    const TRect v = GetViewportRect();
    // Content that fits has a range of 0, which pins the position on that axis to 0.
    return TSize{std::max(content.cx - (v.Right - v.Left), 0), std::max(content.cy - (v.Bottom - v.Top), 0)};
}

// The one place that changes the scroll position: it clamps, and on a real change repaints,
// updates the bars and raises OnScroll. Calling it with the present position re-clamps after the
// range has changed.
void TCustomImgView32::SetScrollPos(TPoint value)
{
    const TSize range = ScrollRange();
    value.X = std::clamp(value.X, 0, range.cx);
    value.Y = std::clamp(value.Y, 0, range.cy);
    // Ends the cycle with Invalidate, which comes back here through ScrollBarsMoved: a position
    // already clamped changes nothing.
    if (value == FScrollPos)
        return;
    FScrollPos = value;
    InvalidateCache();
    // The inherited version is named so that the override, which would call this method again, is
    // not entered.
    TCustomImage32::Invalidate();
    UpdateBarWidgets();
    OnScroll(this);
}

void TCustomImgView32::Invalidate()
{
    TCustomImage32::Invalidate();
    // Called again from SetScrollPos when the clamp moves the view; the second pass finds nothing to move.
    if (FScrollBars != nullptr)
        ScrollBarsMoved();
}

void TCustomImgView32::ScrollBarsMoved()
{
    // A range that shrank (a smaller bitmap or scale) takes the position with it.
    SetScrollPos(FScrollPos);
    // Needed even if the position stayed, because the range or the bars' visibility may have
    // changed.
    UpdateBarWidgets();
}

void TCustomImgView32::UpdateBarWidgets()
{
    // Before a widget exists there is nothing to tell.
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), ivScrollBars);
}

void TCustomImgView32::Paint()
{
    TCustomImage32::Paint();
    const TRect corner = GetCornerRect();
    if (IsRectEmpty(corner))
        return;
    TControlPaint paint(Canvas());
    TPaintSurface* surface = paint.Surface();
    if (surface == nullptr)
        return;
    // The corner belongs to neither bar nor viewport, so it is painted here, after the buffer.
    surface->FillRect(corner, clBtnFace);
    if (!SizeGripVisible())
        return;
    // Three diagonal ridges towards the lower right, each a light line above two shadow lines; d counts the
    // diagonals from the corner's last pixel.
    const int32_t right = corner.Right - 1, bottom = corner.Bottom - 1;
    const int32_t side = corner.Right - corner.Left;
    for (int32_t ridge = 0; ridge < 3; ++ridge) {
        // The ridges start at d = 3, 7 and 11, each with its light line there and shadows at the
        // two smaller values; d = 0, 4 and 8 stay in the face colour. Diagonal d runs over d + 1
        // pixels, from the bottom edge up to the right edge.
        const int32_t start = 4 * ridge + 3;
        for (int32_t line = 0; line < 3; ++line) {
            const int32_t d = start - line;
            const TColor color = line == 0 ? clBtnHighlight : clBtnShadow;
            for (int32_t i = 0; i <= d && i < side; ++i) {
                const int32_t x = right - d + i, y = bottom - i;
                if (x >= corner.Left && y >= corner.Top)
                    surface->FillRect(Rect(x, y, x + 1, y + 1), color);
            }
        }
    }
}

bool TCustomImgView32::DoMouseWheel(TShiftState shift, int32_t wheelDelta, TPoint mousePos)
{
    if (TCustomImage32::DoMouseWheel(shift, wheelDelta, mousePos))
        return true;
    // An increment from a form file may reach past the coordinates: the step stops at their end.
    const int32_t step = static_cast<int32_t>(
        std::clamp<int64_t>(-int64_t(wheelDelta) * 3 * FScrollBars->Increment() / 120,
                            std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    // Tells the caller whether the view really moved, so a wheel turn at the end of the range
    // counts as unhandled. A delta of 120 with an increment of 8 gives a step of -24, towards the
    // top; Shift turns it sideways.
    const TPoint before = FScrollPos;
    if (shift.Contains(ssShift))
        Scroll(step, 0);
    else
        Scroll(0, step);
    return FScrollPos != before;
}

void TCustomImgView32::Scroll(int32_t dx, int32_t dy)
{
    // In 64 bits, then within the coordinates: the position keeps within the range anyway.
    const auto moved = [](int32_t at, int32_t by) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{at} + by, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    };
    SetScrollPos(Point(moved(FScrollPos.X, dx), moved(FScrollPos.Y, dy)));
}

// Takes a point in bitmap pixels and scrolls it to the middle of the viewport. At scale 2 with an
// OverSize of 10, x = 100 lies at 210 in the content; a viewport 200 wide then wants position 110.
// Near the edges the clamp in SetScrollPos wins.
void TCustomImgView32::ScrollToCenter(int32_t x, int32_t y)
{
    float sx, sy;
    const TRect v = GetViewportRect();
    ViewScale(v, sx, sy);
    const int32_t px = RoundInt(double(x) * sx) + FOverSize, py = RoundInt(double(y) * sy) + FOverSize;
    SetScrollPos(Point(px - (v.Right - v.Left) / 2, py - (v.Bottom - v.Top) / 2));
}

void TCustomImgView32::ComputeView(const TRect& viewport, TCoordXForm& xform, TRect& bitmapRect)
{
    // The inherited result supplies scale and size; its offsets are replaced below, so alignment
    // and custom offsets do not place the bitmap here.
    TCustomImage32::ComputeView(viewport, xform, bitmapRect);
    const int32_t bw = bitmapRect.Right - bitmapRect.Left, bh = bitmapRect.Bottom - bitmapRect.Top;
    const int32_t vw = viewport.Right - viewport.Left, vh = viewport.Bottom - viewport.Top;
    int32_t ox, oy;
    // Content that fits is centred if asked, otherwise it starts after the margin. A bitmap 300
    // wide with OverSize 10 in a viewport of 200 has a range of 120; at position 50 it starts at
    // 10 - 50 = -40. The position is clamped again because PaintTo may bring a viewport of another
    // size.
    if (FCentered && bw + 2 * FOverSize <= vw)
        ox = (vw - bw) / 2;
    else
        ox = FOverSize - std::clamp(FScrollPos.X, 0, std::max(bw + 2 * FOverSize - vw, 0));
    if (FCentered && bh + 2 * FOverSize <= vh)
        oy = (vh - bh) / 2;
    else
        oy = FOverSize - std::clamp(FScrollPos.Y, 0, std::max(bh + 2 * FOverSize - vh, 0));
    ox += viewport.Left;
    oy += viewport.Top;
    xform.ShiftX = ox;
    xform.ShiftY = oy;
    bitmapRect = Rect(ox, oy, ox + bw, oy + bh);
}

void TCustomImgView32::Loaded()
{
    TCustomImage32::Loaded();
    // Once loading is complete, the position is held against the range of the loaded bitmap, scale
    // and bars.
    SetScrollPos(FScrollPos);
}

void TCustomImgView32::Resize()
{
    TCustomImage32::Resize();
    // A larger view has a shorter range, so a position near the end may have to move back.
    SetScrollPos(FScrollPos);
}

void TImgView32::Publish(TPublisher& p)
{
    using C = TImgView32;
    p.Property("Centered", &C::Centered, &C::SetCentered).Default(1);
    p.Property("ScrollBars", &C::ScrollBars, &C::SetScrollBars);
    p.Property("SizeGrip", &C::SizeGrip, &C::SetSizeGrip).Default(sgAuto);
    p.Property("OverSize", &C::OverSize, &C::SetOverSize).Default(0);
    // Differs from TImage32's smNormal, in line with the mode this class's constructor sets.
    p.Property("ScaleMode", &C::ScaleMode, &C::SetScaleMode).Default(smScale);
    p.Property("OnScroll", &C::OnScroll);
}

// ---- Bitmap lists ----

TBitmap32Item::TBitmap32Item(TCollection* collection)
    : TCollectionItem(collection), FBitmap(std::make_unique<TBitmap32>())
{}

TBitmap32Item::~TBitmap32Item() = default;

void TBitmap32Item::Publish(TPublisher& p)
{
    p.Property("Bitmap", &TBitmap32Item::Bitmap, &TBitmap32Item::SetBitmap);
}

void TBitmap32Item::Assign(TPersistent* source)
{
    if (auto* src = dynamic_cast<TBitmap32Item*>(source)) {
        // Copies into the item's own bitmap instead of sharing the source's, so each item keeps
        // sole ownership of its bitmap.
        FBitmap->Assign(src->FBitmap.get());
        return;
    }
    TCollectionItem::Assign(source);
}

TBitmap32List::TBitmap32List(TComponent* owner)
    : TComponent(owner), FBitmaps(std::make_unique<TBitmap32Collection>(this, TBitmap32Item::StaticClass()))
{}

TBitmap32List::~TBitmap32List() = default;

void TBitmap32List::Publish(TPublisher& p)
{
    p.Property("Bitmaps", &TBitmap32List::Bitmaps, &TBitmap32List::SetBitmaps);
}

// ---- Start-up ----

void GR32ImageInitialization()
{
    // Only the concrete classes are registered; the TCustom bases serve for deriving.
    RegisterClasses(
        {TPaintBox32::StaticClass(), TImage32::StaticClass(), TImgView32::StaticClass(), TBitmap32List::StaticClass()});
}

void GR32ImageFinalization()
{
    // Undone in the reverse order of the registration; a class added above needs its line here
    // too.
    UnRegisterClass(TBitmap32List::StaticClass());
    UnRegisterClass(TImgView32::StaticClass());
    UnRegisterClass(TImage32::StaticClass());
    UnRegisterClass(TPaintBox32::StaticClass());
}

} // namespace vx
