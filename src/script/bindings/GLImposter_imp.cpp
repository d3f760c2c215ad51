/*
 * Binds for scripts the imposters, their builders, the coronas and the imposter scene object. The
 * wrapper functions come first, and RegisterGLImposter then ties them, or the engine members
 * themselves, to Pascal declarations. Calls that draw take the script's render record, open a
 * TScriptRenderCall on it and pass the record from that object to the engine. The constructors of
 * TImposter and of the corona are wrapped too, because they may be asked to run on an object that
 * already exists.
 */
#include "script/bindings/GLImposter_imp.h"

#include "engine/objects/GLImposter.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

// When InheritedCreateSelf finds an object, that object is returned as it is and aBuilder is not
// used; otherwise a new imposter is made for aBuilder.
TImposter* CreateImposterOf(TKrellCreation creation, TGLImposterBuilder* aBuilder)
{
    if (TImposter* self = InheritedCreateSelf<TImposter>(creation))
        return self;
    // The new below makes a plain TImposter whatever class the creation names, so the creation is
    // checked before anything is allocated.
    RefuseOtherClass<TImposter>(creation);
    return new TImposter(aBuilder);
}

// T is the class whose declaration is being bound, so the script's object arrives already typed as
// that class.
template <class T> void BeginRenderOf(TKrellSelf<T> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->BeginRender(call.Rci());
}

template <class T> void EndRenderOf(TKrellSelf<T> self, TRenderContextInfo& rci)
{
    TScriptRenderCall call(rci);
    self->EndRender(call.Rci());
}

// Shared by TImposter and TStaticImposter, which both declare Render with this signature. objPos
// and localCameraPos have the same type, so swapping them would still compile; keep them in the
// order of the Pascal line.
template <class T>
void RenderOf(TKrellSelf<T> self, TRenderContextInfo& rci, const TVector& objPos, const TVector& localCameraPos,
              float size)
{
    TScriptRenderCall call(rci);
    self->Render(call.Rci(), objPos, localCameraPos, size);
}

void RenderOnceOf(TKrellSelf<TImposter> self, TRenderContextInfo& rci, const TVector& objPos,
                  const TVector& localCameraPos, float size)
{
    TScriptRenderCall call(rci);
    self->RenderOnce(call.Rci(), objPos, localCameraPos, size);
}

// No render record passes through here, so no TScriptRenderCall is opened; Sender goes on as
// given, nil included.
void NotifyChangeOf(TKrellSelf<TGLImposterBuilder> self, TObject* Sender)
{
    self->NotifyChange(Sender);
}

// A corona made by a script joins only a collection of coronas (or none).
TGLStaticImposterBuilderCorona* CreateCoronaOf(TKrellCreation creation, TCollection* ACollection)
{
    if (TGLStaticImposterBuilderCorona* self = InheritedCreateSelf<TGLStaticImposterBuilderCorona>(creation))
        return self;
    // The corona class must be the collection's item class or descend from it. A collection whose
    // item class is the corona class itself passes, while one holding an unrelated item class
    // throws EInvalidCast before a corona is made. The null test comes first because ItemClass is
    // read through the pointer.
    if (ACollection != nullptr &&
        !TGLStaticImposterBuilderCorona::StaticClass()->InheritsFrom(ACollection->ItemClass()))
        throw EInvalidCast();
    return new TGLStaticImposterBuilderCorona(ACollection);
}

void StaticBuilderRenderOf(TKrellSelf<TGLStaticImposterBuilder> self, TRenderContextInfo& rci,
                           TGLBaseSceneObject* impostoredObject, TImposter* destImposter)
{
    TScriptRenderCall call(rci);
    self->Render(call.Rci(), impostoredObject, destImposter);
}

// Both flags are bool, so their order has to follow ARenderSelf, ARenderChildren in the bound
// declaration; the compiler would not notice a swap.
void DoRenderOf(TKrellSelf<TGLImposter> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

} // namespace

void RegisterGLImposter(TBindingUnit& u)
{
    // These types are registered by their C++ type alone, with no Pascal text, unlike the class
    // members below.
    u.RttiType<TImposterOption>();
    u.RttiType<TImposterOptions>();
    u.RttiType<TLoadingImposterEvent>();
    u.RttiType<TImposterLoadedEvent>();
    u.RttiType<TImposterReference>();
    u.RttiType<TSIBLigthing>();
    {
        using C = TImposter;
        auto& c = u.Class<C>();
        // Bound with Method rather than Constructor, because the wrapper receives the creation
        // request and decides itself which object to return. The corona's Create below is bound
        // the same way.
        c.Method<&CreateImposterOf>("constructor Create(aBuilder : TGLImposterBuilder); virtual;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&BeginRenderOf<C>>("procedure BeginRender(var rci : TRenderContextInfo); virtual;");
        c.Method<&EndRenderOf<C>>("procedure EndRender(var rci : TRenderContextInfo); virtual;");
        c.Method<&RenderOf<C>>("procedure Render(var rci : TRenderContextInfo; const objPos, localCameraPos : "
                               "TVector; size : Single); virtual;");
        c.Method<&RenderOnceOf>("procedure RenderOnce(var rci : TRenderContextInfo; const objPos, localCameraPos : "
                                "TVector; size : Single);");
        c.Property<&C::AspectRatio, &C::SetAspectRatio>("AspectRatio", "Single");
        // The nullptr stands where a setter would go, so this line gives scripts no way to assign
        // Builder. Texture below, and TextureSize and SamplesPerAxis of the static builder, are
        // bound likewise.
        c.Property<&C::Builder, nullptr>("Builder", "TGLImposterBuilder");
        c.Property<&C::Texture, nullptr>("Texture", "TGLTextureHandle");
        c.Property<&C::ImpostoredObject, &C::SetImpostoredObject>("ImpostoredObject", "TGLBaseSceneObject");
        c.Property<&C::Modulated, &C::SetModulated>("Modulated", "Boolean");
    }
    {
        using C = TGLImposterBuilder;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::ImposterFor>("function ImposterFor(impostoredObject : TGLBaseSceneObject) : TImposter;");
        c.Method<&C::RequestImposterFor>(
            "function RequestImposterFor(impostoredObject : TGLBaseSceneObject) : TImposter;");
        c.Method<&NotificationOf<C>>(
            "procedure Notification(AComponent : TComponent; Operation : TOperation); override;");
        c.Method<&NotifyChangeOf>("procedure NotifyChange(Sender : TObject); override;");
        c.Method<&C::UnRequestImposterFor>("procedure UnRequestImposterFor(impostoredObject : TGLBaseSceneObject);");
    }
    {
        using C = TGLStaticImposterBuilderCorona;
        auto& c = u.Class<C>();
        c.Method<&CreateCoronaOf>("constructor Create(ACollection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    }
    // The record is described by names and Pascal types alone, with no C++ type tied to it here.
    // Its third field refers to the corona class registered just above.
    u.Record("TCoronaTangentLookup")
        .Field("minTan", "Single")
        .Field("maxTan", "Single")
        .Field("corona", "TGLStaticImposterBuilderCorona");
    {
        using C = TGLStaticImposterBuilderCoronas;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner : TPersistent);");
        // Add is overloaded, so its bare address would be ambiguous and the cast picks one
        // version. A script's Add(10, 16) matches this declaration, and Add without arguments
        // matches the next.
        c.Method<static_cast<TGLStaticImposterBuilderCorona* (C::*)(float, int)>(&C::Add)>(
            "function Add(const elevation : Single; samples : Integer) : TGLStaticImposterBuilderCorona; overload;");
        c.Method<static_cast<TGLStaticImposterBuilderCorona* (C::*)()>(&C::Add)>(
            "function Add : TGLStaticImposterBuilderCorona; overload;");
        c.Method<&C::SampleCount>("function SampleCount : Integer;");
        c.Method<&C::EndUpdate>("procedure EndUpdate; override;");
        c.Method<&C::NotifyChange>("procedure NotifyChange;");
        // Default lets a script write coronas[i] in place of coronas.Items[i].
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>(
            "Property Items[AIndex : Integer]:TGLStaticImposterBuilderCorona; Default;");
    }
    // Render is the one member declared for this class here; the wrapper is instantiated for
    // TStaticImposter so that self has that type.
    u.Class<TStaticImposter>().Method<&RenderOf<TStaticImposter>>(
        "procedure Render(var rci : TRenderContextInfo; const objPos, localCameraPos : TVector; size : Single); "
        "override;");
    {
        using C = TGLStaticImposterBuilder;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::TextureFillRatio>("function TextureFillRatio : Single;");
        c.Method<&StaticBuilderRenderOf>("procedure Render(var rci : TRenderContextInfo; impostoredObject : "
                                         "TGLBaseSceneObject; destImposter : TImposter);");
        c.Property<&C::TextureSize, nullptr>("TextureSize", "TGLPoint");
        c.Property<&C::SamplesPerAxis, nullptr>("SamplesPerAxis", "TGLPoint");
    }
    {
        using C = TGLDynamicImposterBuilder;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
    }
    {
        using C = TGLImposter;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var ARci : TRenderContextInfo; ARenderSelf, ARenderChildren : Boolean); override;");
        c.Method<&NotificationOf<C>>(
            "procedure Notification(AComponent : TComponent; Operation : TOperation); override;");
    }
}

void GLImposter_impInitialization()
{
    // The finalisation below passes the same unit name, so change the two strings together.
    RunBindingUnit("GLImposter_imp", RegisterGLImposter);
}

void GLImposter_impFinalization()
{
    FinishBindingUnit("GLImposter_imp");
}

} // namespace vx
