/*
 * Pairs Pascal declaration texts with the C++ code that answers them, so that scripts can create
 * and drive the GUI controls. At start-up GLWindows_impInitialization hands RegisterGLWindows to
 * RunBindingUnit; it registers value and event types first, then the classes from TGLBaseComponent
 * onwards, then one free routine. Many members are registered by their own pointer. The others go
 * through a small wrapper that takes the object as TKrellSelf and forwards to it, some after
 * swapping the render record, checking an argument or picking an overload. Declaration text and
 * C++ signature must agree, so a change to one needs the other.
 */
#include "script/bindings/GLWindows_imp.h"

#include "engine/objects/GLWindows.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

#include <string>
#include <vector>

namespace vx {

namespace {

// The controls draw themselves through a protected step; scripts call it as the engine's own render does, on the
// record of the frame being drawn.
struct TComponentAccess : TGLBaseComponent {
    using TGLBaseComponent::InternalRender;
};

// Naming the method through TComponentAccess gets past its protected access, yet the pointer still
// has the type of a TGLBaseComponent member, so it applies to any control without a cast. That is
// why this one wrapper serves each class below that lists InternalRender.
void InternalRenderOf(TKrellSelf<TGLBaseComponent> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // A named local, so that it lives until the render has returned. The engine is given
    // call.Rci() and not the rci that came from the script.
    TScriptRenderCall call(rci);
    (self.Self->*(&TComponentAccess::InternalRender))(call.Rci(), renderSelf, renderChildren);
}

// DoRender is reachable without the access helper, so only the render record is handled as in
// InternalRenderOf. TGLPopupMenu registers this wrapper again for its own DoRender.
void DoRenderOf(TKrellSelf<TGLBaseComponent> self, TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    TScriptRenderCall call(rci);
    self->DoRender(call.Rci(), renderSelf, renderChildren);
}

void DoProgressOf(TKrellSelf<TGLBaseComponent> self, const TProgressTimes& progressTime)
{
    self->DoProgress(progressTime);
}

// Self is taken as the base component so that the check box and the string grid can register the
// same wrapper for their overrides. Sender is passed on as the script gave it.
void NotifyChangeOf(TKrellSelf<TGLBaseComponent> self, TObject* Sender)
{
    self->NotifyChange(Sender);
}

// Key is a reference, to match the var parameter in the declaration, so a character changed by the
// control can travel back to the caller. TGLFocusControl reuses the wrapper through its base type.
void KeyPressOf(TKrellSelf<TGLBaseControl> self, TObject* Sender, char& Key)
{
    self->KeyPress(Sender, Key);
}

void MoveToOf(TKrellSelf<TGLFocusControl> self, TGLBaseSceneObject* newParent)
{
    // This has to come before MoveTo: a parent that is refused here leaves the control where it
    // was. Referenced turns the pointer into the reference that CheckNewParent works on.
    CheckNewParent(Referenced(newParent), *self.Self);
    self->MoveTo(newParent);
}

// CustomData is a plain field with no accessor methods, so this getter and the setter after it
// supply the pair of functions that the property is registered with.
void* CustomDataOf(TKrellSelf<TGLCustomControl> self)
{
    return self->CustomData;
}

void SetCustomDataOf(TKrellSelf<TGLCustomControl> self, void* Val)
{
    // Only the pointer is replaced. Whatever the old value pointed to is not freed here, so it
    // remains the business of the script that stored it.
    self->CustomData = Val;
}

TObject* CustomObjectOf(TKrellSelf<TGLCustomControl> self)
{
    return self->CustomObject;
}

// As with CustomData, this is a bare field assignment: the wrapper neither frees the previous
// object nor takes ownership of the new one.
void SetCustomObjectOf(TKrellSelf<TGLCustomControl> self, TObject* Val)
{
    self->CustomObject = Val;
}

// TGLStringGrid has two Add methods, and a bare member pointer would not say which is meant. This
// wrapper settles on the one for a single string, AddRowOf on the one for a list of strings;
// scripts see both as overloads of Add.
int32_t AddTextOf(TKrellSelf<TGLStringGrid> self, const std::string& Data)
{
    return self->Add(Data);
}

int32_t AddRowOf(TKrellSelf<TGLStringGrid> self, const std::vector<std::string> Data)
{
    return self->Add(Data);
}

void OnStringListChangeOf(TKrellSelf<TGLStringGrid> self, TObject* Sender)
{
    self->OnStringListChange(Sender);
}

// Reading a row gives a TStringList, while SetRowOf accepts any TStrings, so a script may fill a
// row from another kind of string list.
TStringList* GetRowOf(TKrellSelf<TGLStringGrid> self, int32_t index)
{
    return self->Row(index);
}

void SetRowOf(TKrellSelf<TGLStringGrid> self, int32_t index, TStrings* Val)
{
    // SetRow wants a pointer, so the address is taken again after Referenced has dealt with the
    // value; the same round trip is made in UnpressGroupOf.
    self->SetRow(index, &Referenced(Val));
}

// UnpressGroup is a free function and has no object of its own, hence no TKrellSelf parameter and
// the registration through Routine instead of a class.
bool UnpressGroupOf(TGLBaseSceneObject* CurrentObject, int32_t AGroupID)
{
    return UnpressGroup(&Referenced(CurrentObject), AGroupID);
}

// These texts are shared because several classes repeat the same declaration word for word; an
// edit here changes it for each class that uses the constant.
constexpr const char* cCreateOverride = "constructor Create(AOwner : TComponent); override;";
constexpr const char* cDestroyOverride = "destructor Destroy; override;";
constexpr const char* cInternalRenderOverride =
    "procedure InternalRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;";
constexpr const char* cNotifyChangeOverride = "procedure NotifyChange(Sender : TObject); override;";

// The mouse members take a TGLMouseButton, which the GUI layout's unit registers later in the start-up: this unit,
// the first to need it, registers it (TShiftState is the simple navigation's).
constexpr const char* cMouseDown =
    "Function MouseDown(Sender : TObject; Button: TGLMouseButton; Shift: TShiftState; X, Y: Integer) : Boolean;";
constexpr const char* cMouseMove = "Function MouseMove(Sender : TObject; Shift: TShiftState; X, Y: Integer) : Boolean;";
constexpr const char* cMouseUp =
    "Function MouseUp(Sender : TObject; Button: TGLMouseButton; Shift: TShiftState; X, Y: Integer) : Boolean;";
constexpr const char* cNotificationOverride =
    "procedure Notification(AComponent : TComponent; Operation : TOperation); override;";

// The mouse declarations are the same in the base and in its descendants except for the closing
// directive. For example, cMouseMove with "override;" ends in ": Boolean; override;", and with
// "virtual;" in ": Boolean; virtual;".
std::string Directive(const char* text, const char* directive)
{
    return std::string(text) + " " + directive;
}

} // namespace

void RegisterGLWindows(TBindingUnit& u)
{
    // The types come before the classes because declarations further down name them;
    // TGLMouseButton, for one, must be known by the time MouseDown of TGLBaseControl is
    // registered.
    u.RttiType<TGLMouseAction>();
    u.RttiType<TGLAcceptMouseQuery>();
    u.RttiType<TGLCustomRenderEvent>();
    u.RttiType<TGLPopupMenuClick>();
    u.RttiType<TGLFormCanRequest>();
    u.RttiType<TGLFormCloseOptions>();
    u.RttiType<TGLFormCanClose>();
    u.RttiType<TGLFormNotify>();
    u.RttiType<TGLFormMove>();
    u.RttiType<TGLMouseButton>();
    {
        using C = TGLBaseComponent;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Destructor(cDestroyOverride);
        c.Method<&C::BlockRender>("procedure BlockRender;");
        c.Method<&C::DoChanges>("procedure DoChanges; virtual;");
        c.Method<&DoProgressOf>("procedure DoProgress(const progressTime : TProgressTimes); override;");
        c.Method<&DoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
        c.Method<&InternalRenderOf>(
            "procedure InternalRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); virtual;");
        c.Method<&C::MoveGUI>("procedure MoveGUI(XRel, YRel : Single);");
        c.Method<&NotifyChangeOf>(cNotifyChangeOverride);
        c.Method<&C::PlaceGUI>("procedure PlaceGUI(XPos, YPos : Single);");
        c.Method<&C::UnBlockRender>("procedure UnBlockRender;");
        // A property takes a getter and a setter as template arguments, and both are bound at
        // compile time, so a renamed accessor fails the build and not the script.
        c.Property<&C::GUIRedraw, &C::SetGUIRedraw>("GUIRedraw", "Boolean");
        c.Property<&C::ReBuildGui, &C::SetReBuildGui>("ReBuildGui", "Boolean");
    }
    {
        using C = TGLBaseControl;
        auto& c = u.Class<C>();
        c.Method<&C::MouseDown>(Directive(cMouseDown, "virtual;"));
        c.Method<&C::MouseMove>(Directive(cMouseMove, "virtual;"));
        c.Method<&C::MouseUp>(Directive(cMouseUp, "virtual;"));
        c.Method<&C::KeyDown>("Procedure KeyDown(Sender: TObject; var Key: Word; Shift: TShiftState); virtual;");
        c.Method<&KeyPressOf>("Procedure KeyPress(Sender: TObject; var Key: Char); virtual;");
        c.Method<&C::KeyUp>("Procedure KeyUp(Sender: TObject; var Key: Word; Shift: TShiftState); virtual;");
        c.Property<&C::ActiveControl, &C::SetActiveControl>("ActiveControl", "TGLBaseControl");
        c.Property<&C::KeepMouseEvents, &C::SetKeepMouseEvents>("KeepMouseEvents", "Boolean");
    }
    {
        using C = TGLBaseFontControl;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Destructor(cDestroyOverride);
        // NotificationOf is instantiated with the class being registered, so the font control and
        // the string grid each get their own version.
        c.Method<&NotificationOf<C>>(cNotificationOverride);
    }
    // No members are listed, which still makes the class name known to scripts; TGLPanel is
    // registered the same way.
    u.Class<TGLBaseTextControl>();
    {
        using C = TGLFocusControl;
        auto& c = u.Class<C>();
        c.Destructor(cDestroyOverride);
        c.Method<&C::KeyDown>("Procedure KeyDown(Sender: TObject; var Key: Word; Shift: TShiftState); override;");
        c.Method<&KeyPressOf>("Procedure KeyPress(Sender: TObject; var Key: Char); override;");
        c.Method<&C::KeyUp>("Procedure KeyUp(Sender: TObject; var Key: Word; Shift: TShiftState); override;");
        c.Method<&MoveToOf>("procedure MoveTo(newParent : TGLBaseSceneObject); override;");
        c.Method<&C::NextControl>("procedure NextControl;");
        c.Method<&C::NotifyHide>("procedure NotifyHide; override;");
        c.Method<&C::PrevControl>("procedure PrevControl;");
        c.Method<&C::ReGetRootControl>("procedure ReGetRootControl;");
        c.Method<&C::SetFocus>("procedure SetFocus;");
    }
    {
        using C = TGLCustomControl;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Destructor(cDestroyOverride);
        c.Method<&InternalRenderOf>(cInternalRenderOverride);
        c.Method<&C::SetMaterial>("procedure SetMaterial(value : TGLMaterial);");
        c.Property<&CustomDataOf, &SetCustomDataOf>("CustomData", "Pointer");
        c.Property<&CustomObjectOf, &SetCustomObjectOf>("CustomObject", "TObject");
    }
    {
        using C = TGLPopupMenu;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Destructor(cDestroyOverride);
        c.Method<&C::MouseDown>(Directive(cMouseDown, "override;"));
        c.Method<&DoRenderOf>(
            "procedure DoRender(var rci : TRenderContextInfo; renderSelf, renderChildren : Boolean); override;");
        c.Method<&InternalRenderOf>(cInternalRenderOverride);
        c.Method<&C::PopUp>("procedure PopUp(Px, Py : Integer);");
    }
    {
        using C = TGLForm;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&C::MouseMove>(Directive(cMouseMove, "override;"));
        c.Method<&C::MouseUp>(Directive(cMouseUp, "override;"));
        c.Method<&C::Close>("procedure Close;");
        c.Method<&InternalRenderOf>(cInternalRenderOverride);
        c.Method<&C::NotifyHide>("procedure NotifyHide; override;");
        c.Method<&C::NotifyShow>("procedure NotifyShow; override;");
    }
    u.Class<TGLPanel>();
    {
        using C = TGLCheckBox;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&InternalRenderOf>(cInternalRenderOverride);
        c.Method<&NotifyChangeOf>(cNotifyChangeOverride);
    }
    {
        using C = TGLButton;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Destructor(cDestroyOverride);
        c.Method<&InternalRenderOf>(cInternalRenderOverride);
    }
    {
        using C = TGLEdit;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&InternalRenderOf>(cInternalRenderOverride);
    }
    {
        using C = TGLLabel;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&InternalRenderOf>(cInternalRenderOverride);
    }
    // Class returns the registrar by reference, so a class with a single member can be chained
    // without a block of its own.
    u.Class<TGLAdvancedLabel>().Method<&InternalRenderOf>(cInternalRenderOverride);
    {
        using C = TGLScrollbar;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Method<&C::MouseMove>(Directive(cMouseMove, "override;"));
        c.Method<&C::MouseUp>(Directive(cMouseUp, "override;"));
        c.Method<&InternalRenderOf>(cInternalRenderOverride);
        c.Method<&C::PageDown>("procedure PageDown;");
        c.Method<&C::PageUp>("procedure PageUp;");
        c.Method<&C::StepDown>("procedure StepDown;");
        c.Method<&C::StepUp>("procedure StepUp;");
    }
    {
        using C = TGLStringGrid;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>(cCreateOverride);
        c.Destructor(cDestroyOverride);
        // Both declarations carry the overload directive because they share the name Add; the
        // parameter type tells them apart.
        c.Method<&AddTextOf>("Function Add(const Data : String) : Integer; overload;");
        c.Method<&AddRowOf>("Function Add(Data : Array of String) : Integer; overload;");
        c.Method<&C::Clear>("procedure Clear;");
        c.Method<&InternalRenderOf>(cInternalRenderOverride);
        c.Method<&NotificationOf<C>>(cNotificationOverride);
        c.Method<&NotifyChangeOf>(cNotifyChangeOverride);
        c.Method<&OnStringListChangeOf>("procedure OnStringListChange(Sender : TObject);");
        c.Method<&C::SetText>("procedure SetText(Data : String);");
        // Default lets a script write Grid[2] for Grid.Row[2].
        c.IndexedProperty<&GetRowOf, &SetRowOf>("Property Row[index : Integer]:TStringList; Default;");
    }
    u.Routine<&UnpressGroupOf>(
        "function UnpressGroup(CurrentObject : TGLBaseSceneObject; AGroupID : Integer) : Boolean;");
}

void GLWindows_impInitialization()
{
    // The name given here is the one FinishBindingUnit receives in the finalisation, so rename it
    // in both places or in neither.
    RunBindingUnit("GLWindows_imp", RegisterGLWindows);
}

void GLWindows_impFinalization()
{
    FinishBindingUnit("GLWindows_imp");
}

} // namespace vx
