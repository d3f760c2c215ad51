/*
 * Gives scripts the gizmo for moving, turning and scaling objects, along with its undo history.
 * The history is a collection of undo records, so the wrappers guard what may join it and which
 * removal notices it accepts. The gizmo's mouse, selection and update calls are bound straight to
 * the engine.
 */
#include "script/bindings/GLGizmo_imp.h"

#include "engine/window/GLGizmo.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

// The gizmo reads every item of its history as an undo record: a record joins only a history (or none).
TGLGizmoUndoItem* CreateUndoItemOf(TKrellCreation creation, TCollection* aCollection)
{
    // An object already under construction by an inherited call is returned at once; the class and
    // collection checks below apply when a new record is made.
    if (TGLGizmoUndoItem* self = InheritedCreateSelf<TGLGizmoUndoItem>(creation))
        return self;
    RefuseOtherClass<TGLGizmoUndoItem>(creation);
    // The test asks whether an undo record is a kind of the item class the collection holds. A
    // collection of undo records passes and one of an unrelated class raises EInvalidCast. A null
    // collection skips the test and gives a record that belongs to no history.
    if (aCollection != nullptr && !TGLGizmoUndoItem::StaticClass()->InheritsFrom(aCollection->ItemClass()))
        throw EInvalidCast();
    return new TGLGizmoUndoItem(aCollection);
}

// The object goes through Referenced first, as the record is filled from it.
void AssignFromObjectOf(TKrellSelf<TGLGizmoUndoItem> self, TGLCustomSceneObject* aObject)
{
    self->AssignFromObject(&Referenced(aObject));
}

// The undo records forget an object removed, as the gizmo does: a script tells of a removal only while that
// component is being destroyed.
template <class T> void UndoNotificationOf(TKrellSelf<T> self, TComponent* AComponent, TOperation Operation)
{
    // The check must come first: once Notification has run, the records may already have let go of
    // the component.
    detail::CheckRemovalNotice(AComponent, Operation);
    self->Notification(AComponent, Operation);
}

} // namespace

void RegisterGLGizmo(TBindingUnit& u)
{
    u.RttiType<TGLGizmoElement>();
    u.RttiType<TGLGizmoElements>();
    u.RttiType<TGLGizmoVisibleInfoLabel>();
    u.RttiType<TGLGizmoVisibleInfoLabels>();
    u.RttiType<TGLGizmoAxis>();
    u.RttiType<TGLGizmoOperation>();
    u.RttiType<TGLGizmoAcceptEvent>();
    u.RttiType<TGLGizmoUpdateEvent>();
    u.RttiType<TGLGizmoPickMode>();

    {
        using C = TGLGizmoUndoItem;
        auto& c = u.Class<C>();
        c.Method<&CreateUndoItemOf>("constructor Create(ACollection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&AssignFromObjectOf>("procedure AssignFromObject(AObject : TGLCustomSceneObject);");
        // One wrapper template serves the single record and the whole collection, so both apply
        // the same rule to removals.
        c.Method<&UndoNotificationOf<C>>(
            "procedure Notification(AComponent : TComponent; Operation : TOperation); virtual;");
        // The old matrix can be both read and written: the getter and the setter are separate
        // engine methods.
        c.Property<&C::OldMatrix, &C::SetOldMatrix>("OldMatrix", "TMatrix");
    }
    {
        using C = TGLGizmoUndoCollection;
        auto& c = u.Class<C>();
        c.Method<&C::Add>("function Add : TGLGizmoUndoItem;");
        c.Method<&UndoNotificationOf<C>>("procedure Notification(AComponent : TComponent; Operation : TOperation);");
        c.Method<&C::RemoveByObject>("procedure RemoveByObject(AObject : TGLCustomSceneObject);");
        // Count is passed with the getter and the setter, so the registry knows the size of the
        // list; no index check is written in this unit.
        c.IndexedProperty<&C::Items, &C::SetItems, &C::Count>(
            "Property Items[const Index: Integer]:TGLGizmoUndoItem; Default;");
    }
    // These three are registered without members, so scripts get the class names and nothing
    // declared at this level.
    u.Class<TGLGizmoRayCastHitData>();
    u.Class<TGLGizmoPickCube>();
    u.Class<TGLGizmoPickTorus>();
    {
        using C = TGLGizmo;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::GetPickedObjectPoint>("function GetPickedObjectPoint(Obj : TGLBaseSceneObject) : TVector;");
        c.Method<&C::Loaded>("procedure Loaded; override;");
        c.Method<&C::LooseSelection>("procedure LooseSelection; virtual;");
        c.Method<&NotificationOf<C>>(
            "procedure Notification(AComponent : TComponent; Operation : TOperation); override;");
        c.Method<&C::SetVisible>("procedure SetVisible(AValue : Boolean);");
        c.Method<&C::UndoAdd>("procedure UndoAdd(AObject : TGLCustomSceneObject);");
        // UpdateGizmo has two engine forms, and a bare &C::UpdateGizmo would be ambiguous as a
        // template argument. The cast picks the one that takes new dimensions; the next line picks
        // the one without parameters.
        c.Method<static_cast<void (C::*)(const TVector&)>(&C::UpdateGizmo)>(
            "procedure UpdateGizmo(const newDimensions: TVector); overload;");
        c.Method<static_cast<void (C::*)()>(&C::UpdateGizmo)>("procedure UpdateGizmo; overload;");
        // The three mouse calls share one form, X then Y as integers, so a script can pass on its
        // viewer's mouse events unchanged.
        c.Method<&C::ViewerMouseDown>("procedure ViewerMouseDown(X, Y : Integer);");
        c.Method<&C::ViewerMouseMove>("procedure ViewerMouseMove(X, Y : Integer);");
        c.Method<&C::ViewerMouseUp>("procedure ViewerMouseUp(X, Y : Integer);");
        c.Property<&C::RootGizmo, &C::SetRootGizmo>("RootGizmo", "TGLBaseSceneObject");
    }
}

void GLGizmo_impInitialization()
{
    RunBindingUnit("GLGizmo_imp", RegisterGLGizmo);
}

void GLGizmo_impFinalization()
{
    FinishBindingUnit("GLGizmo_imp");
}

} // namespace vx
