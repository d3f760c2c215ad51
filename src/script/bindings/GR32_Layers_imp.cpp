/*
 * Makes the raster library's layer collection and layer classes usable from scripts. Registration
 * ties script declarations either straight to library members or to small adapters, which check
 * indexes, pick one of several call forms, or turn a script's class reference into a library
 * factory. Constructors, Add and Insert share that choice of factory. The collection's transform
 * travels as a bare pointer: reading it records the address in a locked table kept for the whole
 * process, and writing it takes only nil or an address recorded for the same collection, so a
 * script has to read a transform before it can set one.
 */
#include "script/bindings/GR32_Layers_imp.h"

#include "raster/GR32_Layers.h"
#include "rtl/SysUtils.h"
#include "script/bindings/BindingRegistry.h"
#include "script/core/KrellRegistration.h"

#include <map>
#include <mutex>

namespace vx {

namespace {

// ---- layer classes and indexes

// How a collection makes a layer of a script's class: the library's layer classes each by their own factory.
TLayerClass LayerClassOfScript(TClass aClass)
{
    // Nil is refused before anything else, as the last line reads the class's name.
    if (aClass == nullptr)
        throw EInvalidPointer();
    // The tests compare for equality, not descent: a class derived from TBitmapLayer matches none
    // of them and ends in the exception below, so their order does not matter. A further layer
    // class needs its own test here before Add, Insert or a script's constructor can make it.
    if (aClass == TRubberbandLayer::StaticClass())
        return &LayerClassOf<TRubberbandLayer>;
    if (aClass == TBitmapLayer::StaticClass())
        return &LayerClassOf<TBitmapLayer>;
    if (aClass == TPositionedLayer::StaticClass())
        return &LayerClassOf<TPositionedLayer>;
    if (aClass == TCustomLayer::StaticClass())
        return &LayerClassOf<TCustomLayer>;
    throw EInvalidOperation("Cannot create an instance of " + aClass->Name());
}

// Accepts 0 up to count - 1, so a count of 0 refuses each index. The caller chooses the count:
// with three layers, Delete and Items pass 3 and take 0 to 2, while Insert passes 4 and also takes
// 3, the place after the last layer.
void CheckLayerIndex(int32_t index, int32_t count)
{
    if (index < 0 || index >= count)
        detail::RaiseListIndex(index);
}

// The factory is looked up as the argument of the call, so a class without one raises before the
// collection's Add runs.
TCustomLayer* AddOf(TKrellSelf<TLayerCollection> self, TClass ItemClass)
{
    return self->Add(LayerClassOfScript(ItemClass));
}

// The index is checked before the class, so a call wrong in both raises the index error.
TCustomLayer* InsertOf(TKrellSelf<TLayerCollection> self, int32_t Index, TClass ItemClass)
{
    CheckLayerIndex(Index, self->Count() + 1);
    return self->Insert(Index, LayerClassOfScript(ItemClass));
}

void DeleteOf(TKrellSelf<TLayerCollection> self, int32_t Index)
{
    CheckLayerIndex(Index, self->Count());
    self->Delete(Index);
}

// Gives the collection's own layer, not a copy, so what a script sets on the result shows in the
// collection.
TCustomLayer* ItemOf(TKrellSelf<TLayerCollection> self, int32_t Index)
{
    CheckLayerIndex(Index, self->Count());
    return self->Items(Index);
}

// The layer at the index takes the settings of the one given.
void SetItemOf(TKrellSelf<TLayerCollection> self, int32_t Index, TCustomLayer* Val)
{
    // The slot keeps its layer object and its place; Val is only the source of the Assign and is
    // not put into the collection.
    CheckLayerIndex(Index, self->Count());
    self->Items(Index)->Assign(Val);
}

TPoint LocalToViewportOf(TKrellSelf<TLayerCollection> self, const TPoint& APoint, bool AScaled)
{
    return self->LocalToViewport(APoint, AScaled);
}

TPoint ViewportToLocalOf(TKrellSelf<TLayerCollection> self, const TPoint& APoint, bool AScaled)
{
    return self->ViewportToLocal(APoint, AScaled);
}

// ---- the collection's transform

// The transforms scripts have read from each collection: a collection takes back only one of its own, as the one
// it has may belong to a control that frees it with itself.
struct TXFormGrants {
    std::mutex Lock;
    // One collection can have several transforms read from it over time, hence a multimap; each
    // pair of collection and transform is stored once.
    std::multimap<const TLayerCollection*, PCoordXForm> Grants;
};

// The table is built at the first call, and the language makes threads that arrive together wait
// for that one construction.
TXFormGrants& XFormGrants()
{
    static TXFormGrants grants;
    return grants;
}

void* CoordXFormOf(TKrellSelf<TLayerCollection> self)
{
    PCoordXForm xform = self->CoordXForm();
    // A collection without a transform leaves no entry, and needs none: the setter takes nil
    // without looking in the table.
    if (xform == nullptr)
        return nullptr;
    TXFormGrants& all = XFormGrants();
    std::lock_guard lock(all.Lock);
    // Nothing here is told when a collection goes, so from the 65th entry on a read first drops
    // those whose collection is no longer live. An erased iterator cannot be advanced, which is
    // why the loop steps in its body: erase hands back the entry that follows.
    if (all.Grants.size() > 64)
        for (auto it = all.Grants.begin(); it != all.Grants.end();)
            it = IsLiveInstance(it->first) ? std::next(it) : all.Grants.erase(it);
    // Reading the same transform again must not grow the table, so the pair is added only when the
    // collection's entries do not hold it yet.
    bool known = false;
    for (auto [it, end] = all.Grants.equal_range(self.Self); it != end; ++it)
        known = known || it->second == xform;
    if (!known)
        all.Grants.emplace(self.Self, xform);
    return xform;
}

void SetCoordXFormOf(TKrellSelf<TLayerCollection> self, void* Val)
{
    // The lock lives only as long as this block, so the library's setter below runs with the table
    // unlocked.
    if (Val != nullptr) {
        TXFormGrants& all = XFormGrants();
        std::lock_guard lock(all.Lock);
        bool known = false;
        // Only entries under this collection count: an address read from another collection is
        // refused like an unknown one.
        for (auto [it, end] = all.Grants.equal_range(self.Self); it != end; ++it)
            known = known || it->second == Val;
        if (!known)
            throw EInvalidPointer();
    }
    self->SetCoordXForm(static_cast<PCoordXForm>(Val));
}

TPersistent* OwnerOf(TKrellSelf<TLayerCollection> self)
{
    return self->Owner();
}

// ---- layers

TCustomLayer* CreateLayerOf(TKrellCreation creation, TLayerCollection* ALayerCollection)
{
    // If the creation already brings an object, that object is the result and no second layer is
    // made.
    if (TCustomLayer* self = InheritedCreateSelf<TCustomLayer>(creation))
        return self;
    // One function serves Create of all four layer classes, so the class reference decides what is
    // made: with TRubberbandLayer as the reference its factory runs, and without a reference a
    // plain TCustomLayer is made.
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : TCustomLayer::StaticClass();
    return LayerClassOfScript(wanted)(ALayerCollection);
}

// Changed and Update each have a form with a rectangle and one without; one wrapper per form gives
// the registration a single function to name.
void ChangedRectOf(TKrellSelf<TCustomLayer> self, const TRect& Rect)
{
    self->Changed(Rect);
}

void ChangedOf(TKrellSelf<TCustomLayer> self)
{
    self->Changed();
}

void UpdateRectOf(TKrellSelf<TCustomLayer> self, const TRect& Rect)
{
    self->Update(Rect);
}

void UpdateOf(TKrellSelf<TCustomLayer> self)
{
    self->Update();
}

// The rectangle is returned by value, so a script that alters a field of it alters a copy; the
// layer's location is set by assigning the whole property.
TFloatRect LocationOf(TKrellSelf<TPositionedLayer> self)
{
    return self->Location();
}

// The band's frame takes the colours as the library's array.
void SetFrameStippleOf(TKrellSelf<TRubberbandLayer> self, const std::vector<TColor32>& Value)
{
    self->SetFrameStipple(Value);
}

} // namespace

// The declarations lean on names that RegisterGR32 registers, among them TFixed, TFloatRect,
// TColor32 and TBitmap32. Within this unit the aliases, constants, event types and the transform
// record go in ahead of the classes that name them.
void RegisterGR32_Layers(TBindingUnit& u)
{
    // Names the declarations use that no unit registers for scripts: a transform's address and the cursor number.
    RegisterTypeAlias("PCoordXForm", "Pointer");
    RegisterTypeAlias("TCursor", "SmallInt");

    u.FloatConstant("LOB_VISIBLE", LOB_VISIBLE);
    u.IntConstant("LOB_GDI_OVERLAY", LOB_GDI_OVERLAY);
    u.IntConstant("LOB_MOUSE_EVENTS", LOB_MOUSE_EVENTS);
    u.IntConstant("LOB_NO_UPDATE", LOB_NO_UPDATE);
    u.IntConstant("LOB_NO_CAPTURE", LOB_NO_CAPTURE);
    u.IntConstant("LOB_INVALID", LOB_INVALID);
    u.IntConstant("LOB_FORCE_UPDATE", LOB_FORCE_UPDATE);
    u.IntConstant("LOB_RESERVED_24", LOB_RESERVED_24);
    u.FloatConstant("LOB_RESERVED_MASK", LOB_RESERVED_MASK);

    u.RttiType<TLayerUpdateEvent>();
    // TAreaChangedEvent itself is registered by RegisterGR32; this line only gives it a second
    // name.
    u.Alias("TAreaUpdateEvent", "TAreaChangedEvent");
    u.RttiType<TLayerListNotification>();
    u.RttiType<TLayerListNotifyEvent>();
    u.RttiType<TGetScaleEvent>();
    u.RttiType<TGetShiftEvent>();
    u.RttiType<TLayerState>();
    u.RttiType<TLayerStates>();
    u.RttiType<TPaintLayerEvent>();
    u.RttiType<THitTestEvent>();
    u.RttiType<TRubberbandLayer::TDragState>();
    u.RttiType<TRBHandles>();
    u.RttiType<TRubberbandLayer::TRBResizingEvent>();

    // The member pointers tie each script field to the C++ member, so a reordered struct still
    // matches, while a renamed member has to be followed here.
    u.Record<TCoordXForm>("TCoordXForm")
        .Field("ScaleX", "TFixed", &TCoordXForm::ScaleX)
        .Field("ScaleY", "TFixed", &TCoordXForm::ScaleY)
        .Field("ShiftX", "Integer", &TCoordXForm::ShiftX)
        .Field("ShiftY", "Integer", &TCoordXForm::ShiftY)
        .Field("RevScaleX", "TFixed", &TCoordXForm::RevScaleX)
        .Field("RevScaleY", "TFixed", &TCoordXForm::RevScaleY);

    {
        using C = TLayerCollection;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner: TPersistent);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&AddOf>("function Add(ItemClass: TLayerClass): TCustomLayer;");
        c.Method<&InsertOf>("function Insert(Index: Integer; ItemClass: TLayerClass): TCustomLayer;");
        c.Method<&LocalToViewportOf>("function LocalToViewport(const APoint: TPoint; AScaled: Boolean): TPoint;");
        c.Method<&ViewportToLocalOf>("function ViewportToLocal(const APoint: TPoint; AScaled: Boolean): TPoint;");
        c.Method<&C::Assign>("procedure Assign(Source: TPersistent); override;");
        c.Method<&C::Clear>("procedure Clear;");
        c.Method<&DeleteOf>("procedure Delete(Index: Integer);");
        c.Method<&C::GetViewportScale>("procedure GetViewportScale(var ScaleX, ScaleY: Single); virtual;");
        c.Method<&C::GetViewportShift>("procedure GetViewportShift(var ShiftX, ShiftY: Single); virtual;");
        // PCoordXForm is an alias of Pointer to scripts, which is why both adapters deal in void*
        // and the setter has to check what it is given.
        c.Property<&CoordXFormOf, &SetCoordXFormOf>("CoordXForm", "PCoordXForm");
        c.Property<&C::MouseListener, &C::SetMouseListener>("MouseListener", "TCustomLayer");
        c.Property<&C::MouseEvents, &C::SetMouseEvents>("MouseEvents", "Boolean");
        // A null setter makes a property read-only for scripts; Owner and LayerStates are bound
        // the same way.
        c.Property<&C::Count, nullptr>("Count", "Integer");
        c.Property<&OwnerOf, nullptr>("Owner", "TPersistent");
        c.IndexedProperty<&ItemOf, &SetItemOf>("Property Items[Index: Integer]:TCustomLayer; Default;");
    }
    {
        using C = TCustomLayer;
        auto& c = u.Class<C>();
        // The layer classes bind Create to the shared adapter instead of a Constructor line,
        // because the object made depends on the class reference.
        c.Method<&CreateLayerOf>("constructor Create(ALayerCollection: TLayerCollection); virtual;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::HitTest>("function HitTest(X, Y: Integer): Boolean;");
        c.Method<&C::BeforeDestruction>("procedure BeforeDestruction; override;");
        c.Method<&C::BringToFront>("procedure BringToFront;");
        c.Method<&ChangedRectOf>("procedure Changed(const Rect: TRect); reintroduce; overload;");
        c.Method<&ChangedOf>("procedure Changed; overload; override;");
        c.Method<&C::SendToBack>("procedure SendToBack;");
        c.Method<&C::SetAsMouseListener>("procedure SetAsMouseListener;");
        c.Method<&UpdateRectOf>("procedure Update(const Rect: TRect); overload;");
        c.Method<&UpdateOf>("procedure Update; overload;");
        c.Property<&C::Cursor, &C::SetCursor>("Cursor", "TCursor");
        c.Property<&C::Index, &C::SetIndex>("Index", "Integer");
        c.Property<&C::LayerCollection, &C::SetLayerCollection>("LayerCollection", "TLayerCollection");
        c.Property<&C::LayerOptions, &C::SetLayerOptions>("LayerOptions", "Cardinal");
        c.Property<&C::MouseEvents, &C::SetMouseEvents>("MouseEvents", "Boolean");
        c.Property<&C::Tag, &C::SetTag>("Tag", "Integer");
        c.Property<&C::Visible, &C::SetVisible>("Visible", "Boolean");
        c.Event<&C::OnDestroy>("OnDestroy", "TNotifyEvent");
        c.Event<&C::OnHitTest>("OnHitTest", "THitTestEvent");
        c.Event<&C::OnPaint>("OnPaint", "TPaintLayerEvent");
        c.Event<&C::OnMouseDown>("OnMouseDown", "TMouseEvent");
        c.Event<&C::OnMouseMove>("OnMouseMove", "TMouseMoveEvent");
        c.Event<&C::OnMouseUp>("OnMouseUp", "TMouseEvent");
        c.Property<&C::LayerStates, nullptr>("LayerStates", "TLayerStates");
    }
    {
        using C = TPositionedLayer;
        auto& c = u.Class<C>();
        c.Method<&CreateLayerOf>("constructor Create(ALayerCollection: TLayerCollection); override;");
        c.Method<&C::GetAdjustedLocation>("function GetAdjustedLocation: TFloatRect;");
        c.Method<&C::GetAdjustedRect>("function GetAdjustedRect(const R: TFloatRect): TFloatRect; virtual;");
        c.Property<&LocationOf, &C::SetLocation>("Location", "TFloatRect");
        c.Property<&C::Scaled, &C::SetScaled>("Scaled", "Boolean");
    }
    {
        using C = TBitmapLayer;
        auto& c = u.Class<C>();
        c.Method<&CreateLayerOf>("constructor Create(ALayerCollection: TLayerCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Property<&C::AlphaHit, &C::SetAlphaHit>("AlphaHit", "Boolean");
        c.Property<&C::Bitmap, &C::SetBitmap>("Bitmap", "TBitmap32");
        c.Property<&C::Cropped, &C::SetCropped>("Cropped", "Boolean");
    }
    {
        using C = TRubberbandLayer;
        auto& c = u.Class<C>();
        c.Method<&CreateLayerOf>("constructor Create(ALayerCollection: TLayerCollection); override;");
        c.Method<&SetFrameStippleOf>("procedure SetFrameStipple(const Value: array of TColor32);");
        c.Property<&C::ChildLayer, &C::SetChildLayer>("ChildLayer", "TPositionedLayer");
        c.Property<&C::Handles, &C::SetHandles>("Handles", "TRBHandles");
        c.Property<&C::HandleSize, &C::SetHandleSize>("HandleSize", "Integer");
        c.Property<&C::HandleFill, &C::SetHandleFill>("HandleFill", "TColor32");
        c.Property<&C::HandleFrame, &C::SetHandleFrame>("HandleFrame", "TColor32");
        c.Property<&C::FrameStippleStep, &C::SetFrameStippleStep>("FrameStippleStep", "Single");
        c.Property<&C::FrameStippleCounter, &C::SetFrameStippleCounter>("FrameStippleCounter", "Single");
        c.Property<&C::MaxHeight, &C::SetMaxHeight>("MaxHeight", "Single");
        c.Property<&C::MaxWidth, &C::SetMaxWidth>("MaxWidth", "Single");
        c.Property<&C::MinHeight, &C::SetMinHeight>("MinHeight", "Single");
        c.Property<&C::MinWidth, &C::SetMinWidth>("MinWidth", "Single");
        c.Event<&C::OnUserChange>("OnUserChange", "TNotifyEvent");
        c.Event<&C::OnResizing>("OnResizing", "TRBResizingEvent");
    }
}

void GR32_Layers_impInitialization()
{
    // The name ties this call to the finalisation below, so both have to spell it alike.
    RunBindingUnit("GR32_Layers_imp", RegisterGR32_Layers);
}

void GR32_Layers_impFinalization()
{
    FinishBindingUnit("GR32_Layers_imp");
}

} // namespace vx
