/*
 * Gives scripts the bitmap font classes: character ranges, their collection, the fonts and flat
 * text. RegisterGLBitmapFont first registers the enumerations, sets and names that the later
 * declarations mention, then goes class by class. Members whose C++ form fits are bound directly;
 * the others pass through wrappers that check a collection, choose an overload or turn a pointer
 * into a reference. Wrappers that draw put a TScriptRenderCall around the engine call and pass on
 * its record in place of the script's.
 */
#include "script/bindings/GLBitmapFont_imp.h"

#include "engine/base/GLColor.h"
#include "engine/objects/GLBitmapFont.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// A range made by a script goes only into a collection of ranges.
TBitmapFontRange* CreateRangeOf(TKrellCreation creation, TCollection* collection)
{
    // A non-null answer is returned at once, so the collection check and the new below apply only
    // when this call has to make the range itself.
    if (TBitmapFontRange* self = InheritedCreateSelf<TBitmapFontRange>(creation))
        return self;
    // A null collection is accepted and gives a range without one. Otherwise the range class must
    // be the collection's item class or descend from it: a collection of TBitmapFontRange passes,
    // while one whose items are a class derived from TBitmapFontRange is refused. The check comes
    // before new, so a refused call creates nothing.
    if (collection != nullptr && !TBitmapFontRange::StaticClass()->InheritsFrom(collection->ItemClass()))
        throw EInvalidCast();
    return new TBitmapFontRange(collection);
}

// Fixes the two-character form of the engine's Add; AddEmptyRangeOf fixes the form without
// arguments. Scripts reach both as Add.
TBitmapFontRange* AddRangeOf(TKrellSelf<TBitmapFontRanges> self, char startASCII, char stopASCII)
{
    return self->Add(startASCII, stopASCII);
}

TBitmapFontRange* AddEmptyRangeOf(TKrellSelf<TBitmapFontRanges> self)
{
    return self->Add();
}

TBitmapFontRange* FindRangeOf(TKrellSelf<TBitmapFontRanges> self, int32_t ID)
{
    // The cast makes no run-time check and relies on this collection holding ranges. A null from
    // FindItemID stays null and reaches the script as nil.
    return static_cast<TBitmapFontRange*>(self->FindItemID(ID));
}

void SetRangeOf(TKrellSelf<TBitmapFontRanges> self, int32_t index, TBitmapFontRange* value)
{
    // The value is handed to Assign of the item already at index; the item itself is not replaced.
    // Pointers to that item therefore stay valid, and the script's object does not become part of
    // the collection.
    self->Items(index)->Assign(&Referenced(value));
}

// Referenced stands between the script's pointer and the engine here and in UnRegisterUserOf, so
// both directions of the registration treat their argument alike.
void RegisterUserOf(TKrellSelf<TGLCustomBitmapFont> self, TGLBaseSceneObject* anObject)
{
    self->RegisterUser(&Referenced(anObject));
}

void UnRegisterUserOf(TKrellSelf<TGLCustomBitmapFont> self, TGLBaseSceneObject* anObject)
{
    self->UnRegisterUser(&Referenced(anObject));
}

// Text output draws with the engine's render record, inside a render the engine runs.
void TextOutOf(TKrellSelf<TGLCustomBitmapFont> self, TRenderContextInfo& rci, float x, float y, const std::string& text,
               const TColorVector& color)
{
    // The local lives until the wrapper returns or throws, so it spans the whole of TextOut. The
    // engine must be given call.Rci() and not rci, here and in the other drawing wrappers.
    TScriptRenderCall call(rci);
    self->TextOut(call.Rci(), x, y, text, color);
}

// A string drawn in the current model-view space, from the origin or from a script's vector.
void RenderStringOf(TKrellSelf<TGLCustomBitmapFont> self, TRenderContextInfo& rci, const std::string& aString,
                    TAlignment alignment, TGLTextLayout layout, const TColorVector& color, TObject* position,
                    bool reverseY)
{
    // The script passes an object where the engine wants a vector pointer, so it is converted
    // first. Doing this before the render call is set up means that a failed conversion leaves no
    // call to unwind.
    const PVector at = ScriptVector(position);
    TScriptRenderCall call(rci);
    self->RenderString(call.Rci(), aString, alignment, layout, color, at, reverseY);
}

// The platform colour form: the colour opaque, as the colour-vector form takes it.
void TextOutColorOf(TKrellSelf<TGLCustomBitmapFont> self, TRenderContextInfo& rci, float x, float y,
                    const std::string& text, TColor color)
{
    TScriptRenderCall call(rci);
    // ConvertWinColor makes the colour vector, so this ends in the same engine TextOut as
    // TextOutOf does.
    self->TextOut(call.Rci(), x, y, text, ConvertWinColor(color));
}

// The stream forms need wrappers because they take an object pointer; LoadFromFile and SaveToFile
// take a string and are bound directly.
void LoadFromStreamOf(TKrellSelf<TGLBitmapFont> self, TStream* stream)
{
    self->LoadFromStream(&Referenced(stream));
}

void SaveToStreamOf(TKrellSelf<TGLBitmapFont> self, TStream* stream)
{
    self->SaveToStream(&Referenced(stream));
}

// Takes its self as the base scene object, although TGLFlatText is the one class registered with
// it here. The two flags go to the engine unchanged.
void DoRenderOf(TKrellSelf<TGLBaseSceneObject> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

} // namespace

void RegisterGLBitmapFont(TBindingUnit& u)
{
    u.DynamicArrayType("TDynIntegerArray", "Integer");
    u.RttiType<TGLFlatTextOption>();
    u.RttiType<TGLFlatTextOptions>();
    // The text placements RenderString takes, first named here.
    u.RttiType<TAlignment>();
    u.RttiType<TTextLayout>();
    // RenderString's declaration says TGLTextLayout while the registered type is TTextLayout, so
    // the alias follows the type it names and comes before the font class that uses it.
    u.Alias("TGLTextLayout", "TTextLayout");
    {
        using C = TBitmapFontRange;
        auto& c = u.Class<C>();
        c.Method<&CreateRangeOf>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::NotifyChange>("procedure NotifyChange;");
    }
    {
        using C = TBitmapFontRanges;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent);");
        c.Destructor("destructor Destroy; override;");
        // The two Add lines differ in their parameter lists, and each must stay paired with the
        // wrapper that has the same parameters.
        c.Method<&AddRangeOf>("function Add(startASCII, stopASCII : Char) : TBitmapFontRange; overload;");
        c.Method<&AddEmptyRangeOf>("function Add : TBitmapFontRange; overload;");
        c.Method<&C::CharacterCount>("function CharacterCount : Integer;");
        c.Method<&C::CharacterToTileIndex>("function CharacterToTileIndex(aChar : Char) : Integer;");
        c.Method<&FindRangeOf>("function FindItemID(ID : Integer) : TBitmapFontRange;");
        c.Method<&C::NotifyChange>("procedure NotifyChange;");
        // Default lets a script write ranges[0] for ranges.Items[0]. Reading uses the engine's
        // Items, writing goes through SetRangeOf and so copies into the existing item.
        c.IndexedProperty<&C::Items, &SetRangeOf, &C::Count>(
            "Property Items[index : Integer]:TBitmapFontRange; Default;");
    }
    {
        using C = TGLCustomBitmapFont;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::CalcStringWidth>("function CalcStringWidth(const st : String) : Integer;");
        c.Method<&C::GetCharWidth>("function GetCharWidth(ch : Char) : Integer;");
        c.Method<&C::TextWidth>("function TextWidth(const st : String) : Integer;");
        c.Method<&C::Invalidate>("procedure Invalidate;");
        c.Method<&C::InvalidateUsers>("procedure InvalidateUsers;");
        c.Method<&RegisterUserOf>("procedure RegisterUser(anObject : TGLBaseSceneObject); virtual;");
        // The text says PVector while the wrapper takes a TObject pointer; ScriptVector bridges
        // the two. The defaults for position and reverseY exist only in this text, as the wrapper
        // declares none.
        c.Method<&RenderStringOf>("procedure RenderString(var rci : TRenderContextInfo; const aString : String; "
                                  "alignment : TAlignment; layout : TGLTextLayout; const color : TColorVector; "
                                  "position : PVector = nil; reverseY : Boolean = False);");
        c.Method<&TextOutOf>("procedure TextOut(var rci : TRenderContextInfo; x, y : Single; const text : String; "
                             "const color : TColorVector); overload;");
        // Shares the script name TextOut with the line above; the last parameter, TColor against
        // TColorVector, tells them apart.
        c.Method<&TextOutColorOf>("procedure TextOut(var rci : TRenderContextInfo; x, y : Single; const text : "
                                  "String; const color : TColor); overload;");
        c.Method<&UnRegisterUserOf>("procedure UnRegisterUser(anObject : TGLBaseSceneObject); virtual;");
        // Reading calls CharHeight and writing calls SetCharHeight, so a script's assignment does
        // not touch the field directly.
        c.Property<&C::CharHeight, &C::SetCharHeight>("CharHeight", "Integer");
    }
    {
        using C = TGLBitmapFont;
        auto& c = u.Class<C>();
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::LoadFromFile>("procedure LoadFromFile(const aFileName : String);");
        c.Method<&LoadFromStreamOf>("procedure LoadFromStream(stream : TStream);");
        c.Method<&C::SaveToFile>("procedure SaveToFile(const aFileName : String);");
        c.Method<&SaveToStreamOf>("procedure SaveToStream(stream : TStream);");
    }
    {
        using C = TGLFlatText;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
    }
}

void GLBitmapFont_impInitialization()
{
    RunBindingUnit("GLBitmapFont_imp", RegisterGLBitmapFont);
}

void GLBitmapFont_impFinalization()
{
    FinishBindingUnit("GLBitmapFont_imp");
}

} // namespace vx
