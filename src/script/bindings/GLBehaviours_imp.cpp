/*
 * Makes the damping class, the inertia and acceleration behaviours and the five routines that
 * fetch them callable from scripts. RegisterGLBehaviours pairs declaration text in script syntax
 * with a C++ member or with a wrapper from the unnamed namespace. The wrappers stand where a
 * script's pointer has to become a reference, where an overload has to be told apart, or where a
 * behaviour has to be built from a class reference. GLBehaviours_impInitialization hands the
 * registration function to RunBindingUnit, and the finalisation closes the unit under the same
 * name.
 */
#include "script/bindings/GLBehaviours_imp.h"

#include "engine/effects/GLBehaviours.h"
#include "script/bindings/BindingRegistry.h"

#include <string>

namespace vx {

namespace {

// A behaviour made by its class reference, appended to aOwner when there is one.
template <class T> T* CreateBehaviourOf(TKrellCreation creation, TXCollection* aOwner)
{
    // A non-null answer ends the call: that object is returned as it is, and neither the class
    // lookup nor aOwner is used.
    if (T* self = InheritedCreateSelf<T>(creation))
        return self;
    // Without a class reference the behaviour's own class is built: for T = TGLBInertia and a null
    // ClassRef, wanted is TGLBInertia. With one, the referenced class wins, so a descendant can be
    // made through the same constructor line.
    const TClass wanted = creation.ClassRef != nullptr ? creation.ClassRef : T::StaticClass();
    const TXCollectionItemClass itemClass = FindXCollectionItemClass(wanted->Name());
    // The lookup goes by name, so the entry's class is also compared with wanted; another class
    // under the same name is refused. The null test on itemClass has to come first because the
    // other two tests read through it. An entry without NewInstance is refused here too, before
    // Create is reached.
    if (itemClass == nullptr || itemClass->Class != wanted || itemClass->NewInstance == nullptr)
        throw EInvalidOperation("Cannot create an instance of " + wanted->Name());
    // Create works from the item class and knows nothing of T, so the result is checked at run
    // time. A T or a descendant of T passes; an acceleration asked for through the inertia
    // constructor gives null and ends in EInvalidCast.
    auto* made = dynamic_cast<T*>(itemClass->Create(aOwner));
    if (made == nullptr)
        throw EInvalidCast();
    return made;
}

// Referenced turns the script's pointer into the object that ReadFromFiler is given;
// DampingWriteOf does the same for the writer.
void DampingReadOf(TKrellSelf<TGLDamping> self, TReader* reader)
{
    self->ReadFromFiler(Referenced(reader));
}

void DampingWriteOf(TKrellSelf<TGLDamping> self, TWriter* writer)
{
    self->WriteToFiler(Referenced(writer));
}

// Calls GetInertia, not GetOrCreateInertia as the two wrappers after it do, so keep the two engine
// functions apart when editing.
TGLBInertia* InertiaOf(TGLBaseSceneObject* AGLStageObject)
{
    return GetInertia(&Referenced(AGLStageObject));
}

// The engine function has one name for two argument types. This wrapper and InertiaOfObject each
// fix one type, so overload resolution happens here and the registration gets an unambiguous
// address. The acceleration pair works the same way.
TGLBInertia* InertiaOfBehaviours(TGLBehaviours* behaviours)
{
    return GetOrCreateInertia(&Referenced(behaviours));
}

TGLBInertia* InertiaOfObject(TGLBaseSceneObject* obj)
{
    return GetOrCreateInertia(&Referenced(obj));
}

TGLBAcceleration* AccelerationOfBehaviours(TGLBehaviours* behaviours)
{
    return GetOrCreateAcceleration(&Referenced(behaviours));
}

TGLBAcceleration* AccelerationOfObject(TGLBaseSceneObject* obj)
{
    return GetOrCreateAcceleration(&Referenced(obj));
}

} // namespace

void RegisterGLBehaviours(TBindingUnit& u)
{
    {
        using C = TGLDamping;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(aOwner : TPersistent);");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::AsString>("function AsString(const damping : TGLDamping) : String;");
        c.Method<&C::Calculate>("function Calculate(speed, deltaTime : Double) : Double;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&DampingReadOf>("procedure ReadFromFiler(reader : TReader);");
        // The zero defaults stand in the declaration text because a C++ member pointer carries no
        // default arguments.
        c.Method<&C::SetDamping>("procedure SetDamping(const constant : Single = 0; const linear : Single = 0; const "
                                 "quadratic : Single = 0);");
        c.Method<&DampingWriteOf>("procedure WriteToFiler(writer : TWriter);");
    }
    {
        using C = TGLBInertia;
        auto& c = u.Class<C>();
        // Registered with Method although the text declares a constructor: the object comes from
        // CreateBehaviourOf, which needs the class reference, and not from a plain C++ constructor
        // call.
        c.Method<&CreateBehaviourOf<C>>("constructor Create(aOwner : TXCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::FriendlyDescription>("class function FriendlyDescription : String; override;");
        c.Method<&C::FriendlyName>("class function FriendlyName : String; override;");
        c.Method<&C::UniqueItem>("class function UniqueItem : Boolean; override;");
        c.Method<&C::ApplyForce>("procedure ApplyForce(deltaTime : Double; const force : TVector);");
        c.Method<&C::ApplyTorque>(
            "procedure ApplyTorque(deltaTime : Double; turnTorque, rollTorque, pitchTorque : Single);");
        c.Method<&C::ApplyTranslationAcceleration>(
            "procedure ApplyTranslationAcceleration(deltaTime : Double; const accel : TVector);");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
        c.Method<&C::MirrorTranslation>("procedure MirrorTranslation;");
        c.Method<&C::SurfaceBounce>("procedure SurfaceBounce(const surfaceNormal : TVector; restitution : Single);");
    }
    {
        using C = TGLBAcceleration;
        auto& c = u.Class<C>();
        c.Method<&CreateBehaviourOf<C>>("constructor Create(aOwner : TXCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::FriendlyDescription>("class function FriendlyDescription : String; override;");
        c.Method<&C::FriendlyName>("class function FriendlyName : String; override;");
        c.Method<&C::UniqueItem>("class function UniqueItem : Boolean; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
    }

    u.Routine<&InertiaOf>("function GetInertia(AGLStageObject : TGLBaseSceneObject) : TGLBInertia;");
    // Both GetOrCreateInertia lines carry the overload directive, since scripts see one name and
    // differ only in the argument they pass.
    u.Routine<&InertiaOfBehaviours>("function GetOrCreateInertia(behaviours : TGLBehaviours) : TGLBInertia; overload;");
    u.Routine<&InertiaOfObject>("function GetOrCreateInertia(obj : TGLBaseSceneObject) : TGLBInertia; overload;");
    u.Routine<&AccelerationOfBehaviours>(
        "function GetOrCreateAcceleration(behaviours : TGLBehaviours) : TGLBAcceleration; overload;");
    u.Routine<&AccelerationOfObject>(
        "function GetOrCreateAcceleration(obj : TGLBaseSceneObject) : TGLBAcceleration; overload;");
}

void GLBehaviours_impInitialization()
{
    // The unit name is repeated in the finalisation, so the two strings have to change together.
    RunBindingUnit("GLBehaviours_imp", RegisterGLBehaviours);
}

void GLBehaviours_impFinalization()
{
    FinishBindingUnit("GLBehaviours_imp");
}

} // namespace vx
