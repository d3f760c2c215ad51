/*
 * Gives scripts the paint boxes, image controls, paint stages and bitmap collections of
 * GR32_Image. GR32_Image_impInitialization passes RegisterGR32_Image to RunBindingUnit, and that
 * function registers names in order of use: alias, constants, value and event types, the stage
 * record, then the classes. Simple members are bound by pointer. Wrappers stand in front of the
 * calls that take an index, a target bitmap or a class, so that a bad argument raises an exception
 * before the engine's lists and painting code see it. Other wrappers only forward, for instance to
 * one overload of Flush.
 */
#include "script/bindings/GR32_Image_imp.h"

#include "forms/GR32_Image.h"
#include "rtl/SysUtils.h"
#include "script/bindings/BindingRegistry.h"
#include "script/core/KrellRegistration.h"

namespace vx {

namespace {

// Accepts 0 up to count - 1. With a count of 3, index 2 passes while 3 and -1 are refused; with a
// count of 0 nothing passes. Callers go straight on to the list afterwards, so they rely on
// RaiseListIndex not returning.
void CheckIndex(int32_t index, int32_t count)
{
    if (index < 0 || index >= count)
        detail::RaiseListIndex(index);
}

// ---- paint stages

void* StageAddOf(TKrellSelf<TPaintStages> self)
{
    // The stage's address leaves as an untyped pointer, in line with PPaintStage being registered
    // as an alias of Pointer.
    return self->Add();
}

void* StageInsertOf(TKrellSelf<TPaintStages> self, int32_t Index)
{
    // Inserting may also happen just behind the last stage, so the limit is one higher than for
    // reading or deleting. With two stages, 0, 1 and 2 are allowed and 3 is refused; in an empty
    // list only 0 is.
    CheckIndex(Index, self->Count() + 1);
    return self->Insert(Index);
}

void StageDeleteOf(TKrellSelf<TPaintStages> self, int32_t Index)
{
    // The plain count is the limit here, since a stage must exist to be deleted: an empty list
    // refuses each index.
    CheckIndex(Index, self->Count());
    self->Delete(Index);
}

void* StageItemOf(TKrellSelf<TPaintStages> self, int32_t Index)
{
    CheckIndex(Index, self->Count());
    return self->Items(Index);
}

// ---- paint boxes and image controls

void FlushOf(TKrellSelf<TCustomPaintBox32> self)
{
    self->Flush();
}

// Flush exists with and without a rectangle. Two separate wrappers select the overload, and
// scripts see them under the one name.
void FlushRectOf(TKrellSelf<TCustomPaintBox32> self, const TRect& SrcRect)
{
    self->Flush(SrcRect);
}

// Forwards to the image, whose scale and offsets decide the result; ControlToBitmapOf goes the
// other way.
TPoint BitmapToControlOf(TKrellSelf<TCustomImage32> self, const TPoint& APoint)
{
    return self->BitmapToControl(APoint);
}

TPoint ControlToBitmapOf(TKrellSelf<TCustomImage32> self, const TPoint& APoint)
{
    return self->ControlToBitmap(APoint);
}

// The stage handlers and PaintTo draw into the bitmap given, which must be one.
template <void (TCustomImage32::*Stage)(TBitmap32*, int32_t)>
void StageOf(TKrellSelf<TCustomImage32> self, TBitmap32* Dest, int32_t StageNum)
{
    (self.Self->*Stage)(&Referenced(Dest), StageNum);
}

void PaintToOf(TKrellSelf<TCustomImage32> self, TBitmap32* Dest, TRect DestRect)
{
    // Dest goes through Referenced as in StageOf; DestRect is only a value and is passed on
    // unchecked by this wrapper.
    self->PaintTo(&Referenced(Dest), DestRect);
}

// ---- bitmap collections and lists

TBitmap32Item* CreateItemOf(TKrellCreation creation, TCollection* Collection)
{
    // When the creation already has an object, as when a script class calls the inherited
    // constructor, that object is returned. Neither the class check nor the new below may run
    // then, or a second item would be made.
    if (TBitmap32Item* self = InheritedCreateSelf<TBitmap32Item>(creation))
        return self;
    // The new item is exactly a TBitmap32Item, so the collection's item class must be
    // TBitmap32Item or one of its ancestors. A collection of TCollectionItem accepts it, while one
    // made for a descendant of TBitmap32Item raises EInvalidCast. Without a collection the test is
    // skipped and the item is created unattached.
    if (Collection != nullptr && !TBitmap32Item::StaticClass()->InheritsFrom(Collection->ItemClass()))
        throw EInvalidCast();
    return new TBitmap32Item(Collection);
}

// Works like CreateItemOf, with an existing object taking precedence over a new one.
TBitmap32Collection* CreateCollectionOf(TKrellCreation creation, TPersistent* AOwner, TClass ItemClass)
{
    if (TBitmap32Collection* self = InheritedCreateSelf<TBitmap32Collection>(creation))
        return self;
    // The test runs in the opposite direction to the one in CreateItemOf: here the class given
    // must be TBitmap32Item or a descendant, because CollectionItemOf later returns the members as
    // TBitmap32Item. A nil class is refused before InheritsFrom could be called on it.
    if (ItemClass == nullptr || !ItemClass->InheritsFrom(TBitmap32Item::StaticClass()))
        throw EInvalidCast();
    return new TBitmap32Collection(AOwner, ItemClass);
}

TBitmap32Item* CollectionItemOf(TKrellSelf<TBitmap32Collection> self, int32_t Index)
{
    CheckIndex(Index, self->Count());
    return self->Items(Index);
}

void SetCollectionItemOf(TKrellSelf<TBitmap32Collection> self, int32_t Index, TBitmap32Item* Val)
{
    CheckIndex(Index, self->Count());
    // Assigns into the item already in that slot and does not swap the object, so the collection
    // keeps its own item and Val stays with the caller.
    self->Items(Index)->Assign(Val);
}

TBitmap32* ListBitmapOf(TKrellSelf<TBitmap32List> self, int32_t Index)
{
    // The bitmaps live in the collection behind Bitmaps, so its count is the limit.
    // SetListBitmapOf uses the same one, which means that assigning cannot extend the list: index
    // 0 of an empty list is refused.
    CheckIndex(Index, self->Bitmaps()->Count());
    return self->Bitmap(Index);
}

void SetListBitmapOf(TKrellSelf<TBitmap32List> self, int32_t Index, TBitmap32* Val)
{
    CheckIndex(Index, self->Bitmaps()->Count());
    self->SetBitmap(Index, Val);
}

} // namespace

void RegisterGR32_Image(TBindingUnit& u)
{
    // A paint stage's address is a number to scripts; no unit registers the name.
    RegisterTypeAlias("PPaintStage", "Pointer");

    // The values come from the C++ constants of the same names, so scripts follow if the engine's
    // numbers change. They are the values to expect in the Stage field of a TPaintStage.
    u.IntConstant("PST_CUSTOM", PST_CUSTOM);
    u.IntConstant("PST_CLEAR_BUFFER", PST_CLEAR_BUFFER);
    u.IntConstant("PST_CLEAR_BACKGND", PST_CLEAR_BACKGND);
    u.IntConstant("PST_DRAW_BITMAP", PST_DRAW_BITMAP);
    u.IntConstant("PST_DRAW_LAYERS", PST_DRAW_LAYERS);
    u.IntConstant("PST_CONTROL_FRAME", PST_CONTROL_FRAME);
    u.IntConstant("PST_BITMAP_FRAME", PST_BITMAP_FRAME);

    // Registered ahead of the classes because the properties and events below name these types, as
    // Options does with TPaintBoxOptions.
    u.RttiType<TPaintStageEvent>();
    u.RttiType<TBitmapAlign>();
    u.RttiType<TScaleMode>();
    u.RttiType<TPaintBoxOptions>();
    u.RttiType<TRepaintMode>();
    u.RttiType<TImgMouseEvent>();
    u.RttiType<TImgMouseMoveEvent>();
    u.RttiType<TPaintStageHandler>();
    u.RttiType<TScrollBarVisibility>();
    u.RttiType<TSizeGripStyle>();

    // Each field is tied to its struct member through a member pointer, with the Pascal type given
    // separately as text. Changing a member's type in TPaintStage therefore means changing the
    // text here too.
    u.Record<TPaintStage>("TPaintStage")
        .Field("DsgnTime", "Boolean", &TPaintStage::DsgnTime)
        .Field("RunTime", "Boolean", &TPaintStage::RunTime)
        .Field("Stage", "Cardinal", &TPaintStage::Stage)
        .Field("Parameter", "Cardinal", &TPaintStage::Parameter);

    {
        using C = TPaintStages;
        auto& c = u.Class<C>();
        c.Destructor("destructor Destroy; override;");
        c.Method<&StageAddOf>("function Add: PPaintStage;");
        // Count and Clear take no index and need no check, so they are bound directly.
        c.Method<&C::Count>("function Count: Integer;");
        c.Method<&StageInsertOf>("function Insert(Index: Integer): PPaintStage;");
        c.Method<&C::Clear>("procedure Clear;");
        c.Method<&StageDeleteOf>("procedure Delete(Index: Integer);");
        // The nullptr in the setter's place makes Items read-only: scripts change the list through
        // Add, Insert, Delete and Clear.
        c.IndexedProperty<&StageItemOf, nullptr>("Property Items[Index: Integer]:PPaintStage; Default;");
    }
    {
        using C = TCustomPaintBox32;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::GetViewportRect>("function GetViewportRect: TRect; virtual;");
        c.Method<&FlushRectOf>("procedure Flush(const SrcRect: TRect); overload;");
        c.Method<&FlushOf>("procedure Flush; overload;");
        c.Method<&C::ForceFullInvalidate>("procedure ForceFullInvalidate; virtual;");
        c.Method<&C::Invalidate>("procedure Invalidate; override;");
        c.Method<&C::Loaded>("procedure Loaded; override;");
        c.Method<&C::Resize>("procedure Resize; override;");
        c.Method<&C::SetBounds>("procedure SetBounds(ALeft, ATop, AWidth, AHeight: Integer); override;");
        c.Property<&C::BufferOversize, &C::SetBufferOversize>("BufferOversize", "Integer");
        c.Property<&C::Options, &C::SetOptions>("Options", "TPaintBoxOptions");
        c.Property<&C::RepaintMode, &C::SetRepaintMode>("RepaintMode", "TRepaintMode");
        // This line and the next give only a name, with no type or accessors, the way a Pascal
        // class republishes a property it inherits.
        c.Property("OnMouseEnter");
        c.Property("OnMouseLeave");
        c.Event<&C::OnGDIOverlay>("OnGDIOverlay", "TNotifyEvent");
        // Read-only as a property, so the buffer cannot be replaced by another bitmap, though the
        // TBitmap32 it returns is still an object that scripts can work on.
        c.Property<&C::Buffer, nullptr>("Buffer", "TBitmap32");
        c.Property<&C::MouseInControl, nullptr>("MouseInControl", "Boolean");
    }
    u.Class<TPaintBox32>();
    {
        using C = TCustomImage32;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&BitmapToControlOf>("function BitmapToControl(const APoint: TPoint): TPoint;");
        c.Method<&ControlToBitmapOf>("function ControlToBitmap(const APoint: TPoint): TPoint;");
        c.Method<&C::GetBitmapRect>("function GetBitmapRect: TRect; virtual;");
        c.Method<&C::GetBitmapSize>("function GetBitmapSize: TSize; virtual;");
        c.Method<&C::BeginUpdate>("procedure BeginUpdate; virtual;");
        c.Method<&C::Changed>("procedure Changed; virtual;");
        c.Method<&C::EndUpdate>("procedure EndUpdate; virtual;");
        // StageOf takes the member as a template argument, so each Exec line gets its own wrapper
        // with the same check on Dest. A new stage handler needs only another line of this form.
        c.Method<&StageOf<&C::ExecBitmapFrame>>(
            "procedure ExecBitmapFrame(Dest: TBitmap32; StageNum: Integer); virtual;");
        c.Method<&StageOf<&C::ExecClearBackgnd>>(
            "procedure ExecClearBackgnd(Dest: TBitmap32; StageNum: Integer); virtual;");
        c.Method<&StageOf<&C::ExecClearBuffer>>(
            "procedure ExecClearBuffer(Dest: TBitmap32; StageNum: Integer); virtual;");
        c.Method<&StageOf<&C::ExecControlFrame>>(
            "procedure ExecControlFrame(Dest: TBitmap32; StageNum: Integer); virtual;");
        c.Method<&StageOf<&C::ExecCustom>>("procedure ExecCustom(Dest: TBitmap32; StageNum: Integer); virtual;");
        c.Method<&StageOf<&C::ExecDrawBitmap>>(
            "procedure ExecDrawBitmap(Dest: TBitmap32; StageNum: Integer); virtual;");
        c.Method<&StageOf<&C::ExecDrawLayers>>(
            "procedure ExecDrawLayers(Dest: TBitmap32; StageNum: Integer); virtual;");
        c.Method<&C::Invalidate>("procedure Invalidate; override;");
        c.Method<&C::Loaded>("procedure Loaded; override;");
        c.Method<&PaintToOf>("procedure PaintTo(Dest: TBitmap32; DestRect: TRect); virtual;");
        c.Method<&C::Resize>("procedure Resize; override;");
        // A member pointer carries no default arguments, so the defaults that scripts may rely on
        // are the ones written in this text. Keep them equal to those of the C++ method.
        c.Method<&C::SetupBitmap>(
            "procedure SetupBitmap(DoClear: Boolean = False; ClearColor: TColor32 = $FF000000); virtual;");
        c.Property<&C::Bitmap, &C::SetBitmap>("Bitmap", "TBitmap32");
        c.Property<&C::BitmapAlign, &C::SetBitmapAlign>("BitmapAlign", "TBitmapAlign");
        c.Property<&C::Layers, &C::SetLayers>("Layers", "TLayerCollection");
        c.Property<&C::OffsetHorz, &C::SetOffsetHorz>("OffsetHorz", "Single");
        c.Property<&C::OffsetVert, &C::SetOffsetVert>("OffsetVert", "Single");
        c.Property<&C::Scale, &C::SetScale>("Scale", "Single");
        c.Property<&C::ScaleX, &C::SetScaleX>("ScaleX", "Single");
        c.Property<&C::ScaleY, &C::SetScaleY>("ScaleY", "Single");
        c.Property<&C::ScaleMode, &C::SetScaleMode>("ScaleMode", "TScaleMode");
        c.Event<&C::OnBitmapResize>("OnBitmapResize", "TNotifyEvent");
        c.Event<&C::OnBitmapPixelCombine>("OnBitmapPixelCombine", "TPixelCombineEvent");
        c.Event<&C::OnChange>("OnChange", "TNotifyEvent");
        c.Event<&C::OnInitStages>("OnInitStages", "TNotifyEvent");
        // The image's own mouse events, with the layer under the mouse, hide the base control's published ones.
        c.Event<&C::OnMouseDown>("OnMouseDown", "TImgMouseEvent");
        c.Event<&C::OnMouseMove>("OnMouseMove", "TImgMouseMoveEvent");
        c.Event<&C::OnMouseUp>("OnMouseUp", "TImgMouseEvent");
        c.Event<&C::OnPaintStage>("OnPaintStage", "TPaintStageEvent");
        c.Event<&C::OnScaleChange>("OnScaleChange", "TNotifyEvent");
        // There is no setter: scripts edit the stages inside this list but cannot put another list
        // in its place.
        c.Property<&C::PaintStages, nullptr>("PaintStages", "TPaintStages");
    }
    u.Class<TImage32>();
    // Has no members listed, but must be known before TCustomImgView32, whose ScrollBars property
    // is of this type.
    u.Class<TIVScrollProperties>();
    {
        using C = TCustomImgView32;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::GetViewportRect>("function GetViewportRect: TRect; override;");
        c.Method<&C::Loaded>("procedure Loaded; override;");
        c.Method<&C::Resize>("procedure Resize; override;");
        c.Method<&C::Scroll>("procedure Scroll(Dx, Dy: Integer);");
        c.Method<&C::ScrollToCenter>("procedure ScrollToCenter(X, Y: Integer);");
        c.Property<&C::Centered, &C::SetCentered>("Centered", "Boolean");
        c.Property<&C::ScrollBars, &C::SetScrollBars>("ScrollBars", "TIVScrollProperties");
        c.Property<&C::SizeGrip, &C::SetSizeGrip>("SizeGrip", "TSizeGripStyle");
        c.Property<&C::OverSize, &C::SetOverSize>("OverSize", "Integer");
        c.Event<&C::OnScroll>("OnScroll", "TNotifyEvent");
    }
    u.Class<TImgView32>();
    {
        using C = TBitmap32Item;
        auto& c = u.Class<C>();
        // Registered as a method although the text declares a constructor, because CreateItemOf
        // has to test the collection before it creates anything; Constructor is used where the
        // arguments need no such test.
        c.Method<&CreateItemOf>("constructor Create(Collection: TCollection); override;");
        c.Destructor("destructor Destroy; override;");
    }
    {
        using C = TBitmap32Collection;
        auto& c = u.Class<C>();
        // The text promises a TBitmap32ItemClass, but the wrapper receives a plain TClass, which
        // is why CreateCollectionOf tests the class itself.
        c.Method<&CreateCollectionOf>("constructor Create(AOwner: TPersistent; ItemClass: TBitmap32ItemClass);");
        c.Method<&C::Add>("function Add: TBitmap32Item;");
        c.IndexedProperty<&CollectionItemOf, &SetCollectionItemOf>(
            "Property Items[Index: Integer]:TBitmap32Item; Default;");
    }
    {
        using C = TBitmap32List;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        // Default lets a script write List[0] for List.Bitmap[0]; reading and writing both pass
        // the index check in their wrappers.
        c.IndexedProperty<&ListBitmapOf, &SetListBitmapOf>("Property Bitmap[Index: Integer]:TBitmap32; Default;");
    }
}

void GR32_Image_impInitialization()
{
    // The finalisation passes the same unit name, so the two strings have to change together.
    RunBindingUnit("GR32_Image_imp", RegisterGR32_Image);
}

void GR32_Image_impFinalization()
{
    FinishBindingUnit("GR32_Image_imp");
}

} // namespace vx
