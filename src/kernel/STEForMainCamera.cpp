/*
 * Carries out the timed actions on a world's main camera and enters them in the registry of time
 * events. An event goes from its engine to the world and from there to the camera; OnMainCamera
 * makes that walk for every Execute here and settles the answer, so the actions hold nothing but
 * the camera work. Values come from the event's own fields, which the Publish methods expose under
 * the name that suits the action. Initialization registers the rows of one static table, and
 * Finalization walks the same table backwards, so a new action needs its row there to be
 * registered and removed.
 */
#include "kernel/STEForMainCamera.h"

#include "kernel/KernelUnitSections.h"

#include <cmath>

namespace vx {

namespace {

// Shared by all rows of the table below, separators included, so that they land in the same
// category.
const char* const cCategory = "Scene Main Camera";

// The fourth component is 0 because this is a direction, not a point: a translation must not move
// it.
const TVector ZUp = {0, 0, 1, 0};

// Runs action on the world's main camera: -1 without one, else 0.
template <typename TAction> int32_t OnMainCamera(const TProjectTimeEvent& event, TAction action)
{
    // The world may be null when the event has no usable engine; the next line then skips the
    // camera lookup instead of dereferencing it.
    TWorld* world = TimeEventWorld(event);
    TGLCamera* camera = world != nullptr ? world->MainCamera() : nullptr;
    if (camera == nullptr)
        return -1;
    // The action returns nothing, so 0 means that a camera was found and the action was run, not
    // that the action changed something.
    action(*world, *camera);
    return 0;
}

// Adds delta to one coordinate through the indexed writer, which notifies the change.
void AddToCoordinate(TGLCoordinates* coordinates, int index, float delta)
{
    // Reads the current value and writes the sum back: with Y at 2.0, index 1 and delta 0.5 the
    // writer gets (1, 2.5). The index must be 0, 1 or 2 for X, Y or Z, and coordinates must not be
    // null. Writing into the vector directly would skip the notification.
    coordinates->SetCoordinate(index, coordinates->AsVector()[static_cast<size_t>(index)] + delta);
}

} // namespace

// A camera without a target is not turned, but the world is still told to clear the target, and
// the answer is 0.
int32_t TTEGLMainCameraSetTargetToNil::Execute()
{
    return OnMainCamera(*this, [](TWorld& world, TGLCamera& camera) {
        if (camera.TargetObject() != nullptr)
            camera.PointTo(camera.TargetObject(), ZUp);
        // Comes after PointTo because the turn needs the target that this call takes away. Going
        // through the world, not the camera, leaves the clearing to the world's own method.
        world.SceneSetMainCameraTargetNIL();
    });
}

// The inherited string Value holds the name of the target; it is shown as TargetObject.
void TTEGLMainCameraSetTargetObject::Publish(TPublisher& p)
{
    p.Property("TargetObject", &TTEGLMainCameraSetTargetObject::Value);
}

int32_t TTEGLMainCameraSetTargetObject::Execute()
{
    // Capturing this is sound because OnMainCamera runs the action before it returns and keeps no
    // copy of it.
    return OnMainCamera(*this, [this](TWorld& world, TGLCamera& camera) {
        // Resolves the name at each run, through the lookup member that belongs to this event. A
        // null result leaves only the lambda, so Execute still answers 0.
        TGLBaseSceneObject* target = target_.Find(world.Scene(), Value);
        if (target == nullptr)
            return;
        // The two messages must enclose the change. The return for an unknown name stands before
        // the first one, so a "before" message is not sent without its partner.
        world.MsgOnMainCameraBeforeChange();
        camera.SetTargetObject(target);
        world.MsgOnMainCameraChange();
    });
}

// The action needs no value, so the class publishes nothing of its own; the unnamed world
// parameter is there because OnMainCamera passes both.
int32_t TTEGLMainCameraSetZoomAll::Execute()
{
    return OnMainCamera(*this, [](TWorld&, TGLCamera& camera) { camera.ZoomAll(); });
}

void TTEGLMainCameraSetMoveAroundTarget::Publish(TPublisher& p)
{
    // The base class has room for one number, which serves as the pitch; the turn needs the extra
    // field TurnDelta.
    p.Property("PitchDelta", &TTEGLMainCameraSetMoveAroundTarget::Value);
    p.Property("TurnDelta", &TTEGLMainCameraSetMoveAroundTarget::TurnDelta);
}

int32_t TTEGLMainCameraSetMoveAroundTarget::Execute()
{
    // The order of the arguments matters: pitch first, then turn. Both are steps, so an event that
    // fires again moves the camera further.
    return OnMainCamera(*this, [this](TWorld&, TGLCamera& camera) { camera.MoveAroundTarget(Value, TurnDelta); });
}

// Keeps the stored layout: the base part, which this class does not look into, then one Single for
// the turn. Any change here must be made in ReadFromFiler as well.
void TTEGLMainCameraSetMoveAroundTarget::WriteToFiler(TWriter& writer)
{
    TTEGLMainCameraWithSingle::WriteToFiler(writer);
    writer.WriteSingle(TurnDelta);
}

void TTEGLMainCameraSetMoveAroundTarget::ReadFromFiler(TReader& reader)
{
    // The base part must be read first, since the reader moves through the data in the order it
    // was written; swapping the two lines would put wrong numbers in both parts.
    TTEGLMainCameraWithSingle::ReadFromFiler(reader);
    TurnDelta = reader.ReadSingle();
}

// Value is published as DistanceToTarget, yet Execute uses it as an exponent and not as a length.
void TTEGLMainCameraSetDistanceToTarget::Publish(TPublisher& p)
{
    p.Property("DistanceToTarget", &TTEGLMainCameraSetDistanceToTarget::Value);
}

int32_t TTEGLMainCameraSetDistanceToTarget::Execute()
{
    return OnMainCamera(*this, [this](TWorld&, TGLCamera& camera) {
        // The factor is always positive, so the sign of Value picks the direction: 35 gives about
        // 2.0 and doubles the distance, -35 gives about 0.5 and halves it, 0 gives 1. Equal steps
        // therefore change the distance by equal ratios, and 10 followed by -10 returns to the
        // start, apart from rounding.
        camera.AdjustDistanceToTarget(static_cast<float>(std::pow(1.02, static_cast<double>(Value))));
    });
}

// The actions that set one Single of the camera.
#define VX_CAMERA_SET_SINGLE(Name, PropName, Setter)                                              \
    void Name::Publish(TPublisher& p)                                                             \
    {                                                                                             \
        p.Property(PropName, &Name::Value);                                                       \
    }                                                                                             \
    int32_t Name::Execute()                                                                       \
    {                                                                                             \
        return OnMainCamera(*this, [this](TWorld&, TGLCamera& camera) { camera.Setter(Value); }); \
    }

// Each line ties a class to its published name and to the camera's setter. These actions write
// Value as it is, so firing twice sets the same number twice, while the Change actions further
// down add their value again at each firing.
VX_CAMERA_SET_SINGLE(TTEGLMainCameraSetDepthOfView, "DepthOfView", SetDepthOfView)
VX_CAMERA_SET_SINGLE(TTEGLMainCameraSetFocalLength, "FocalLength", SetFocalLength)
VX_CAMERA_SET_SINGLE(TTEGLMainCameraSetSceneScale, "SceneScale", SetSceneScale)
VX_CAMERA_SET_SINGLE(TTEGLMainCameraSetPitchAngle, "PitchAngle", SetPitchAngle)
VX_CAMERA_SET_SINGLE(TTEGLMainCameraSetRollAngle, "RollAngle", SetRollAngle)
VX_CAMERA_SET_SINGLE(TTEGLMainCameraSetTurnAngle, "TurnAngle", SetTurnAngle)
#undef VX_CAMERA_SET_SINGLE

// The actions that set one vector of the camera.
#define VX_CAMERA_SET_VECTOR(Name, PropName, Setter)                                                      \
    void Name::Publish(TPublisher& p)                                                                     \
    {                                                                                                     \
        p.Property(PropName, &Name::Coordinates, &Name::SetCoordinates);                                  \
    }                                                                                                     \
    int32_t Name::Execute()                                                                               \
    {                                                                                                     \
        return OnMainCamera(*this, [this](TWorld&, TGLCamera& camera) { camera.Setter(Coordinates()); }); \
    }

VX_CAMERA_SET_VECTOR(TTEGLMainCameraSetPosition, "Position", SetPosition)
VX_CAMERA_SET_VECTOR(TTEGLMainCameraSetDirection, "Direction", SetDirection)
VX_CAMERA_SET_VECTOR(TTEGLMainCameraSetUp, "Up", SetUp)
#undef VX_CAMERA_SET_VECTOR

// The actions that add ChangeValue to one value of the camera.
#define VX_CAMERA_CHANGE(Name, Change)                                               \
    void Name::Publish(TPublisher& p)                                                \
    {                                                                                \
        p.Property("ChangeValue", &Name::Value);                                     \
    }                                                                                \
    int32_t Name::Execute()                                                          \
    {                                                                                \
        const float delta = Value;                                                   \
        return OnMainCamera(*this, [delta](TWorld&, TGLCamera& camera) { Change; }); \
    }

VX_CAMERA_CHANGE(TTEGLMainCameraChangeTurnAngle, camera.SetTurnAngle(camera.TurnAngle() + delta))
VX_CAMERA_CHANGE(TTEGLMainCameraChangeRollAngle, camera.SetRollAngle(camera.RollAngle() + delta))
VX_CAMERA_CHANGE(TTEGLMainCameraChangePitchAngle, camera.SetPitchAngle(camera.PitchAngle() + delta))
VX_CAMERA_CHANGE(TTEGLMainCameraChangePositionX, AddToCoordinate(camera.Position(), 0, delta))
VX_CAMERA_CHANGE(TTEGLMainCameraChangePositionY, AddToCoordinate(camera.Position(), 1, delta))
VX_CAMERA_CHANGE(TTEGLMainCameraChangePositionZ, AddToCoordinate(camera.Position(), 2, delta))
VX_CAMERA_CHANGE(TTEGLMainCameraChangeSceneScale, camera.SetSceneScale(camera.SceneScale() + delta))
#undef VX_CAMERA_CHANGE

// ---- Unit start-up ----

namespace {

// One entry of the category's menu, holding what RegisterTimeEventClass needs besides the
// category.
struct TCameraActionRow {
    // Points to a string literal, so the row owns no text and nothing has to be freed; the same
    // goes for Group.
    const char* DisplayName;
    // An empty text stands for an entry outside the two property groups.
    const char* Group;
    // Null in a separator row, so code that goes through it must check first, as the finalisation
    // does.
    TTimeEventsCollectionItemClass Class;
};

// The category's rows in their menu order; a row without a class is a separator.
const std::vector<TCameraActionRow>& CameraActionRows()
{
    // Built at the first call and not at program start, so the StaticItemClass calls wait until
    // the unit is initialised. Later calls return the same rows, which lets the finalisation
    // release exactly what was registered.
    static const std::vector<TCameraActionRow> rows = {
        {"Set MainCamera \"Target\" To Nil", "", TTEGLMainCameraSetTargetToNil::StaticItemClass()},
        {"Set \"Target\" Object to MainCamera", "", TTEGLMainCameraSetTargetObject::StaticItemClass()},
        {"MainCamera Zoom to see All objects", "", TTEGLMainCameraSetZoomAll::StaticItemClass()},
        {"MainCamera \"Move Around Target\" Object", "", TTEGLMainCameraSetMoveAroundTarget::StaticItemClass()},
        {"-", "", nullptr},
        {"Set MainCamera \"Distance To Target\"", "Properties Set",
         TTEGLMainCameraSetDistanceToTarget::StaticItemClass()},
        {"Set MainCamera \"DepthOfView\"", "Properties Set", TTEGLMainCameraSetDepthOfView::StaticItemClass()},
        {"Set MainCamera \"FocalLength\"", "Properties Set", TTEGLMainCameraSetFocalLength::StaticItemClass()},
        {"Set MainCamera \"SceneScale\"", "Properties Set", TTEGLMainCameraSetSceneScale::StaticItemClass()},
        {"Set MainCamera \"PitchAngle\"", "Properties Set", TTEGLMainCameraSetPitchAngle::StaticItemClass()},
        {"Set MainCamera \"RollAngle\"", "Properties Set", TTEGLMainCameraSetRollAngle::StaticItemClass()},
        {"Set MainCamera \"TurnAngle\"", "Properties Set", TTEGLMainCameraSetTurnAngle::StaticItemClass()},
        {"Set MainCamera \"Position\"", "Properties Set", TTEGLMainCameraSetPosition::StaticItemClass()},
        {"Set MainCamera \"Direction\"", "Properties Set", TTEGLMainCameraSetDirection::StaticItemClass()},
        {"Set MainCamera \"Up\"", "Properties Set", TTEGLMainCameraSetUp::StaticItemClass()},
        {"Change MainCamera \"TurnAngle\"", "Properties Change", TTEGLMainCameraChangeTurnAngle::StaticItemClass()},
        {"Change MainCamera \"RollAngle\"", "Properties Change", TTEGLMainCameraChangeRollAngle::StaticItemClass()},
        {"Change MainCamera \"PitchAngle\"", "Properties Change", TTEGLMainCameraChangePitchAngle::StaticItemClass()},
        {"Change MainCamera \"Position X\"", "Properties Change", TTEGLMainCameraChangePositionX::StaticItemClass()},
        {"Change MainCamera \"Position Y\"", "Properties Change", TTEGLMainCameraChangePositionY::StaticItemClass()},
        {"Change MainCamera \"Position Z\"", "Properties Change", TTEGLMainCameraChangePositionZ::StaticItemClass()},
        {"Change MainCamera \"SceneScale\"", "Properties Change", TTEGLMainCameraChangeSceneScale::StaticItemClass()},
    };
    return rows;
}

} // namespace

// Run this once before the category's events are looked up in the registry.
void STEForMainCameraInitialization()
{
    // Separators are registered too, with a null class, because their place among the other
    // entries matters.
    for (const TCameraActionRow& row : CameraActionRows())
        RegisterTimeEventClass(row.DisplayName, cCategory, row.Group, row.Class);
}

// The registry's records go with STimeEventsCollection's finalisation; the classes leave the class registry here.
void STEForMainCameraFinalization()
{
    const std::vector<TCameraActionRow>& rows = CameraActionRows();
    // Goes backwards, so the class registered last leaves first.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (row->Class != nullptr)
            UnRegisterClass(row->Class->Class);
}

} // namespace vx
