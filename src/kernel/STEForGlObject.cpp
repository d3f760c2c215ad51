/*
 * Carries out the time events that show, hide, turn, move and scale a scene object or change its
 * material. An Execute goes through OnSceneObject or OnMaterial, which find the event's object and
 * answer -1 without it; the PointTo event does its own lookup because it needs two objects. Set
 * events hand over the published value, while Change events read the present value and add to it,
 * so their effect builds up from run to run. A table near the end lists the classes for
 * registration in menu order and for removal in reverse.
 */
#include "kernel/STEForGlObject.h"

#include "engine/scene/GLMaterial.h"
#include "kernel/KernelUnitSections.h"

namespace vx {

namespace {

const char* const cCategory = "Scene Object";

// The up vector for PointTo. Its fourth component is 0, which in homogeneous coordinates marks a
// direction and not a point.
const TVector ZUp = {0, 0, 1, 0};

// Runs action on the event's scene object: -1 without one, else 0.
template <typename TAction> int32_t OnSceneObject(const TTEGLObject& event, TAction action)
{
    // The object is looked up at each run, and action gets a reference because null has been ruled
    // out by then. The result of action is not used.
    TGLBaseSceneObject* target = event.GetSceneObject();
    if (target == nullptr)
        return -1;
    action(*target);
    return 0;
}

// Runs action on the material of the event's scene object: -1 without the object or when it has no material.
template <typename TAction> int32_t OnMaterial(const TTEGLObject& event, TAction action)
{
    // The cast gives null both for a missing object and for one that is not a TGLStageObject, so
    // one test covers the two cases.
    auto* target = dynamic_cast<TGLStageObject*>(event.GetSceneObject());
    if (target == nullptr)
        return -1;
    // Unlike OnSceneObject, the answer comes from action, which lets an action fail for a reason
    // of its own, such as a missing library.
    return action(*target->Material());
}

// Adds delta to one component and writes back just that one. With a position of (1, 2, 3), index 1
// and delta 0.5, it calls SetCoordinate(1, 2.5). The index must be in the vector's range, as
// nothing checks it; callers here pass 0 to 2.
void AddToCoordinate(TGLCoordinates* coordinates, int index, float delta)
{
    coordinates->SetCoordinate(index, coordinates->AsVector()[static_cast<size_t>(index)] + delta);
}

} // namespace

int32_t TTEGLObjectShow::Execute()
{
    return OnSceneObject(*this, [](TGLBaseSceneObject& o) { o.SetVisible(true); });
}

int32_t TTEGLObjectHide::Execute()
{
    return OnSceneObject(*this, [](TGLBaseSceneObject& o) { o.SetVisible(false); });
}

int32_t TTEGLObjectShowOrHide::Execute()
{
    // Reads the present state at each run, so repeated runs alternate: a visible object is hidden
    // by the first and shown again by the second.
    return OnSceneObject(*this, [](TGLBaseSceneObject& o) { o.SetVisible(!o.Visible()); });
}

int32_t TTEGLObjectShowAxes::Execute()
{
    return OnSceneObject(*this, [](TGLBaseSceneObject& o) { o.SetShowAxes(true); });
}

int32_t TTEGLObjectHideAxes::Execute()
{
    return OnSceneObject(*this, [](TGLBaseSceneObject& o) { o.SetShowAxes(false); });
}

void TTEGLObjectPointToObject::Publish(TPublisher& p)
{
    // The property is a name; the object it belongs to is looked up when the event runs.
    p.Property("PointToObject", &TTEGLObjectPointToObject::StringValue);
}

int32_t TTEGLObjectPointToObject::Execute()
{
    TGLBaseSceneObject* target = GetSceneObject();
    TWorld* world = TimeEventWorld(*this);
    TGLBaseSceneObject* other = target != nullptr ? other_.Find(world->Scene(), StringValue) : nullptr;
    // Covers both a missing object of the event and a name that finds nothing; in either case
    // nothing is turned.
    if (other == nullptr)
        return -1;
    target->PointTo(other, ZUp);
    return 0;
}

void TTEGLObjectMaterialLinkToMaterialLibrary::Publish(TPublisher& p)
{
    p.Property("MaterialName", &TTEGLObjectMaterialLinkToMaterialLibrary::StringValue);
}

int32_t TTEGLObjectMaterialLinkToMaterialLibrary::Execute()
{
    TWorld* world = TimeEventWorld(*this);
    // Looked up before the material, but a missing library is reported inside the lambda. The
    // material is then left untouched and the answer is -1.
    TGLMaterialLibrary* library = world != nullptr ? world->MaterialLibrary() : nullptr;
    return OnMaterial(*this, [this, library](TGLMaterial& material) {
        if (library == nullptr)
            return -1;
        // The library is set before the name, so the material already has its new library when the
        // name arrives. Swapping the two would hand the name over while the old library was still
        // in place.
        material.SetMaterialLibrary(library);
        material.SetLibMaterialName(StringValue);
        return 0;
    });
}

int32_t TEGLObjectMaterialUNLinkFormMaterialLibrary::Execute()
{
    return OnMaterial(*this, [](TGLMaterial& material) {
        // Needs no library of the world, and a material that was not linked goes through the same
        // two calls and gives 0 as well.
        material.SetMaterialLibrary(nullptr);
        material.SetLibMaterialName("");
        return 0;
    });
}

// The actions that set one vector of the object.
#define VX_OBJECT_SET_VECTOR(Name, PropName, Setter)                                             \
    void Name::Publish(TPublisher& p)                                                            \
    {                                                                                            \
        p.Property(PropName, &Name::Coordinates, &Name::SetCoordinates);                         \
    }                                                                                            \
    int32_t Name::Execute()                                                                      \
    {                                                                                            \
        return OnSceneObject(*this, [this](TGLBaseSceneObject& o) { o.Setter(Coordinates()); }); \
    }

// Each of these lines defines Publish and Execute for one class, the last argument being the
// object's setter. The vector is handed over as the event holds it, with no scaling or normalising
// here, also for Direction and Up.
VX_OBJECT_SET_VECTOR(TTEGLObjectSetPosition, "Position", SetPosition)
VX_OBJECT_SET_VECTOR(TTEGLObjectSetScale, "Scale", SetScale)
VX_OBJECT_SET_VECTOR(TTEGLObjectSetDirection, "Direction", SetDirection)
VX_OBJECT_SET_VECTOR(TTEGLObjectSetUp, "Up", SetUp)
#undef VX_OBJECT_SET_VECTOR

// The actions that set one angle of the object.
#define VX_OBJECT_SET_ANGLE(Name, PropName, Setter)                                            \
    void Name::Publish(TPublisher& p)                                                          \
    {                                                                                          \
        p.Property(PropName, &Name::SingleValue);                                              \
    }                                                                                          \
    int32_t Name::Execute()                                                                    \
    {                                                                                          \
        return OnSceneObject(*this, [this](TGLBaseSceneObject& o) { o.Setter(SingleValue); }); \
    }

VX_OBJECT_SET_ANGLE(TTEGLObjectSetRollAngle, "RollAngle", SetRollAngle)
VX_OBJECT_SET_ANGLE(TTEGLObjectSetPitchAngle, "PitchAngle", SetPitchAngle)
VX_OBJECT_SET_ANGLE(TTEGLObjectSetTurnAngle, "TurnAngle", SetTurnAngle)
#undef VX_OBJECT_SET_ANGLE

void TTEGLObjectSetFrontProperties::Publish(TPublisher& p)
{
    p.Property("FrontProperties", &TTEGLObjectSetFrontProperties::FaceProperties,
               &TTEGLObjectSetFrontProperties::SetFaceProperties);
}

int32_t TTEGLObjectSetFrontProperties::Execute()
{
    return OnMaterial(*this, [this](TGLMaterial& material) {
        // Assign works on the front properties object that the material already has; the material
        // is not given another object in its place.
        material.FrontProperties()->Assign(FaceProperties());
        return 0;
    });
}

void TTEGLObjectSetBackProperties::Publish(TPublisher& p)
{
    p.Property("BackProperties", &TTEGLObjectSetBackProperties::FaceProperties,
               &TTEGLObjectSetBackProperties::SetFaceProperties);
}

int32_t TTEGLObjectSetBackProperties::Execute()
{
    return OnMaterial(*this, [this](TGLMaterial& material) {
        // The same step for the back face. The two faces have separate events, so changing both
        // takes one of each.
        material.BackProperties()->Assign(FaceProperties());
        return 0;
    });
}

void TTEGLObjectChangeRollAngle::Publish(TPublisher& p)
{
    // The macro below writes Execute alone, so this is the one Publish for ChangeValue defined
    // among the Change actions here.
    p.Property("ChangeValue", &TTEGLObjectChangeRollAngle::SingleValue);
}

// The Change actions: each adds ChangeValue to one value of the object.
#define VX_OBJECT_CHANGE(Name, Change)                                           \
    int32_t Name::Execute()                                                      \
    {                                                                            \
        const float delta = SingleValue;                                         \
        return OnSceneObject(*this, [delta](TGLBaseSceneObject& o) { Change; }); \
    }

// The second argument is a whole statement that uses the names o and delta from the macro's body,
// so renaming either there breaks these lines. With a roll angle of 30 and a ChangeValue of 15,
// the first run gives SetRollAngle(45). Nothing here wraps or limits the sum, and a negative value
// lowers it. Scale is changed by adding too, not multiplying: 2 with 0.5 becomes 2.5.
VX_OBJECT_CHANGE(TTEGLObjectChangeRollAngle, o.SetRollAngle(o.RollAngle() + delta))
VX_OBJECT_CHANGE(TTEGLObjectChangeTurnAngle, o.SetTurnAngle(o.TurnAngle() + delta))
VX_OBJECT_CHANGE(TTEGLObjectChangePitchAngle, o.SetPitchAngle(o.PitchAngle() + delta))
VX_OBJECT_CHANGE(TTEGLObjectChangeXPosition, AddToCoordinate(o.Position(), 0, delta))
VX_OBJECT_CHANGE(TTEGLObjectChangeYPosition, AddToCoordinate(o.Position(), 1, delta))
VX_OBJECT_CHANGE(TTEGLObjectChangeZPosition, AddToCoordinate(o.Position(), 2, delta))
VX_OBJECT_CHANGE(TTEGLObjectChangeXScale, AddToCoordinate(o.Scale(), 0, delta))
VX_OBJECT_CHANGE(TTEGLObjectChangeYScale, AddToCoordinate(o.Scale(), 1, delta))
VX_OBJECT_CHANGE(TTEGLObjectChangeZScale, AddToCoordinate(o.Scale(), 2, delta))
#undef VX_OBJECT_CHANGE

// ---- Unit start-up ----

namespace {

struct TObjectActionRow {
    const char* DisplayName;
    const char* Group;
    // Null for a separator, so code that walks the rows has to test it before following the
    // pointer.
    TTimeEventsCollectionItemClass Class;
};

// The category's rows in their menu order; a row without a class is a separator.
const std::vector<TObjectActionRow>& ObjectActionRows()
{
    // Group texts shared by the rows below, kept in one place so that the rows of a group carry
    // the same text.
    static const char* const set = "Property Set";
    static const char* const change = "Property Change";
    // Built once, at the first call, and then shared by start-up and finalisation. The position of
    // the separator counts as much as that of the classes, since rows are registered in this
    // order.
    static const std::vector<TObjectActionRow> rows = {
        {"\"Show\" Scene Object", "", TTEGLObjectShow::StaticItemClass()},
        {"\"Hide\" Scene Object", "", TTEGLObjectHide::StaticItemClass()},
        {"\"Show or Hide\" Scene Object", "", TTEGLObjectShowOrHide::StaticItemClass()},
        {"Show Scene Object Axes", "", TTEGLObjectShowAxes::StaticItemClass()},
        {"Hide Scene Object Axes", "", TTEGLObjectHideAxes::StaticItemClass()},
        {"Scene Object \"PointTo\" Object", "", TTEGLObjectPointToObject::StaticItemClass()},
        {"\"Link\"  Object Material to Material Library Material", "",
         TTEGLObjectMaterialLinkToMaterialLibrary::StaticItemClass()},
        {"\"UnLink\" Object Material From Material Library", "",
         TEGLObjectMaterialUNLinkFormMaterialLibrary::StaticItemClass()},
        {"-", "", nullptr},
        {"Set Object \"Position\"", set, TTEGLObjectSetPosition::StaticItemClass()},
        {"Set Object \"Scale\"", set, TTEGLObjectSetScale::StaticItemClass()},
        {"Set Object \"Direction\"", set, TTEGLObjectSetDirection::StaticItemClass()},
        {"Set Object \"Up\"", set, TTEGLObjectSetUp::StaticItemClass()},
        {"Set Object \"RollAngle\"", set, TTEGLObjectSetRollAngle::StaticItemClass()},
        {"Set Object \"PitchAngle\"", set, TTEGLObjectSetPitchAngle::StaticItemClass()},
        {"Set Object \"TurnAngle\"", set, TTEGLObjectSetTurnAngle::StaticItemClass()},
        {"Set Object \"FrontProperties\"", set, TTEGLObjectSetFrontProperties::StaticItemClass()},
        {"Set Object \"BackProperties\"", set, TTEGLObjectSetBackProperties::StaticItemClass()},
        {"Change Object \"Roll Angle\"", change, TTEGLObjectChangeRollAngle::StaticItemClass()},
        {"Change Object \"Turn Angle\"", change, TTEGLObjectChangeTurnAngle::StaticItemClass()},
        {"Change Object \"Pitch Angle\"", change, TTEGLObjectChangePitchAngle::StaticItemClass()},
        {"Change Object \"X Position\"", change, TTEGLObjectChangeXPosition::StaticItemClass()},
        {"Change Object \"Y Position\"", change, TTEGLObjectChangeYPosition::StaticItemClass()},
        {"Change Object \"Z Position\"", change, TTEGLObjectChangeZPosition::StaticItemClass()},
        {"Change Object \"X Scale\"", change, TTEGLObjectChangeXScale::StaticItemClass()},
        {"Change Object \"Y Scale\"", change, TTEGLObjectChangeYScale::StaticItemClass()},
        {"Change Object \"Z Scale\"", change, TTEGLObjectChangeZScale::StaticItemClass()},
    };
    return rows;
}

} // namespace

void STEForGlObjectInitialization()
{
    // Separators are registered as well, with a null class, which is how they get their place
    // between the other rows.
    for (const TObjectActionRow& row : ObjectActionRows())
        RegisterTimeEventClass(row.DisplayName, cCategory, row.Group, row.Class);
}

// The registry's records go with STimeEventsCollection's finalisation; the classes leave the class registry here.
void STEForGlObjectFinalization()
{
    const std::vector<TObjectActionRow>& rows = ObjectActionRows();
    // Walks the rows from last to first, so classes leave in the reverse of their registration.
    // The null test skips the separator, which has no class to remove.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (row->Class != nullptr)
            UnRegisterClass(row->Class->Class);
}

} // namespace vx
