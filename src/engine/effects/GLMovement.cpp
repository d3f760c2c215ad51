/*
 * Moves a scene object along paths of nodes that hold position, rotation, scale, direction, up and
 * speed. Each frame the movement advances its active path, which finds the segment for the current
 * time, samples splines built when travel began and leaves the result in a detached node, whose
 * values then go to the object. When a path stops, its event lets the movement restart it, start
 * the next one or report the end. Handlers may free paths or the movement itself, so the movement
 * checks a shared alive flag and the path's ID before going on.
 */
#include "engine/effects/GLMovement.h"

#include "engine/base/VectorGeometry.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vx {

namespace {

constexpr TVector cDefaultPoint{0, 0, 0, 1};
constexpr TVector cDefaultScale{1, 1, 1, 1};
// A node whose scale w is 0 is the one the record leaves out; one fresh from the constructor (w = 1) is written.
constexpr TVector cUnstoredScale{1, 1, 1, 0};
constexpr TVector cDefaultDirection{0, 0, 1, 0};
constexpr TVector cDefaultUp{0, 1, 0, 0};

// Compares bytes, not numbers: 0 and -0 count as different, while two NaNs with the same bits
// count as equal.
bool SameBits(const TVector& a, const TVector& b)
{
    return std::memcmp(a.data(), b.data(), sizeof(TVector)) == 0;
}

TAffineVector Affine(const TVector& v)
{
    return {v[0], v[1], v[2]};
}

void WriteVector(TWriter& writer, const TVector& v)
{
    writer.Write(v.data(), sizeof(TVector));
}

void ReadVector(TReader& reader, TVector& v)
{
    reader.Read(v.data(), sizeof(TVector));
}

[[noreturn]] void RaiseListIndex(int index)
{
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// The index rule after deleting item index, count items remaining.
int IndexAfterDelete(int index, int count)
{
    // Tested first, so that deleting the last remaining item at index 0 gives -1 rather than 0.
    if (count == 0)
        return -1;
    if (index == 0)
        return 0;
    // The deleted item was the last one, so the item before it takes over. Deleting 2 of three
    // items leaves two and gives 1; deleting 1 of three also gives 1, which is now the item that
    // followed.
    if (index == count)
        return index - 1;
    return index;
}

} // namespace

// ---- TGLPathNode ----

TGLPathNode::TGLPathNode(TCollection* Collection) : TCollectionItem(Collection) {}

void TGLPathNode::Publish(TPublisher& p)
{
    using N = TGLPathNode;
    p.Property("X", &N::X, &N::SetX);
    p.Property("Y", &N::Y, &N::SetY);
    p.Property("Z", &N::Z, &N::SetZ);
    p.Property("PitchAngle", &N::PitchAngle, &N::SetPitchAngle);
    p.Property("TurnAngle", &N::TurnAngle, &N::SetTurnAngle);
    p.Property("RollAngle", &N::RollAngle, &N::SetRollAngle);
    p.Property("ScaleX", &N::ScaleX, &N::SetScaleX);
    p.Property("ScaleY", &N::ScaleY, &N::SetScaleY);
    p.Property("ScaleZ", &N::ScaleZ, &N::SetScaleZ);
    p.Property("DirectionX", &N::DirectionX, &N::SetDirectionX);
    p.Property("DirectionY", &N::DirectionY, &N::SetDirectionY);
    p.Property("DirectionZ", &N::DirectionZ, &N::SetDirectionZ);
    p.Property("UpX", &N::UpX, &N::SetUpX);
    p.Property("UpY", &N::UpY, &N::SetUpY);
    p.Property("UpZ", &N::UpZ, &N::SetUpZ);
    p.Property("Speed", &N::Speed, &N::SetSpeed);
}

// Copies the fields directly, without Changed, so the path line is not redrawn here. Callers that
// need the new position shown call UpdatePathLine afterwards.
void TGLPathNode::Assign(TPersistent* Source)
{
    if (auto* node = dynamic_cast<TGLPathNode*>(Source)) {
        position_ = node->position_;
        rotation_ = node->rotation_;
        scale_ = node->scale_;
        speed_ = node->speed_;
        direction_ = node->direction_;
        up_ = node->up_;
    } else {
        inherited::Assign(Source);
    }
}

// Speed is not compared: two nodes that differ in speed alone count as equal.
bool TGLPathNode::EqualNode(const TGLPathNode* aNode) const
{
    return SameBits(position_, aNode->position_) && SameBits(rotation_, aNode->rotation_) &&
           SameBits(scale_, aNode->scale_) && SameBits(direction_, aNode->direction_) && SameBits(up_, aNode->up_);
}

// Takes the object's current placement and leaves the speed as it was. Like Assign it bypasses
// Changed, which is why AddNodeFromObject and InsertNodeFromObject update the path line
// themselves.
void TGLPathNode::InitializeByObject(TGLBaseSceneObject* Obj)
{
    if (Obj == nullptr)
        return;
    position_ = Obj->Position()->AsVector();
    scale_ = Obj->Scale()->AsVector();
    rotation_ = Obj->Rotation()->AsVector();
    direction_ = Obj->Direction()->AsVector();
    up_ = Obj->Up()->AsVector();
}

void TGLPathNode::SetPositionAsVector(const TVector& value)
{
    position_ = value;
    Changed();
}

void TGLPathNode::SetRotationAsVector(const TVector& value)
{
    rotation_ = value;
    Changed();
}

void TGLPathNode::SetScaleAsVector(const TVector& value)
{
    scale_ = value;
    Changed();
}

void TGLPathNode::SetComponent(TVector& vector, int index, float value)
{
    vector[static_cast<size_t>(index)] = value;
    Changed();
}

// A node outside a path's collection, such as the path's detached current node, has nobody to
// tell, and the cast then gives null.
void TGLPathNode::Changed()
{
    if (auto* nodes = dynamic_cast<TGLPathNodes*>(Collection()))
        nodes->NotifyChange();
}

// The record is a version, a flag and, if the flag is set, the vectors as raw bytes around the
// speed. Direction and up come last because version 0 records end before them; ReadFromFiler
// relies on this order.
void TGLPathNode::WriteToFiler(TWriter& writer) const
{
    writer.WriteInteger(1);
    const bool hasData = !(SameBits(position_, cDefaultPoint) && SameBits(rotation_, cDefaultPoint) &&
                           SameBits(scale_, cUnstoredScale) && speed_ == 0 && SameBits(direction_, cDefaultDirection) &&
                           SameBits(up_, cDefaultUp));
    writer.WriteBoolean(hasData);
    if (!hasData)
        return;
    WriteVector(writer, position_);
    WriteVector(writer, rotation_);
    WriteVector(writer, scale_);
    writer.WriteFloat(speed_);
    WriteVector(writer, direction_);
    WriteVector(writer, up_);
}

void TGLPathNode::ReadFromFiler(TReader& reader)
{
    const int32_t version = reader.ReadInteger();
    if (reader.ReadBoolean()) {
        ReadVector(reader, position_);
        ReadVector(reader, rotation_);
        ReadVector(reader, scale_);
        speed_ = static_cast<float>(reader.ReadFloat());
        // Older records end here: direction and up stay as the new node had them.
        if (version >= 1) {
            ReadVector(reader, direction_);
            ReadVector(reader, up_);
        }
    } else {
        position_ = cDefaultPoint;
        rotation_ = cDefaultPoint;
        scale_ = cDefaultScale;
        speed_ = 0;
        direction_ = cDefaultDirection;
        up_ = cDefaultUp;
    }
}

// ---- TGLPathNodes ----

TGLPathNodes::TGLPathNodes(TGLMovementPath* aOwner) : TOwnedCollection(aOwner, TGLPathNode::StaticClass()) {}

// The unchecked cast holds because the constructor accepts nothing but a movement path as owner.
TGLMovementPath* TGLPathNodes::GetOwnerMovementPath() const
{
    return static_cast<TGLMovementPath*>(GetOwner());
}

void TGLPathNodes::NotifyChange()
{
    if (TGLMovementPath* path = GetOwnerMovementPath())
        path->UpdatePathLine();
}

// ---- TGLMovementPath ----

// Hears of the path line's freeing, whoever frees it (its owner object, the scene root clearing its children).
class TGLMovementPath::TLineWatch : public TComponent {
public:
    explicit TLineWatch(TGLMovementPath* path) : TComponent(nullptr), path_(path) {}

protected:
    // Clears the path's pointer as soon as the line goes, so that neither UpdatePathLine nor
    // FreePathLine touches a freed line. ShowPath stays set, and the next UpdatePathLine therefore
    // makes a new line.
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation == opRemove && component == path_->pathLine_)
            path_->pathLine_ = nullptr;
    }

private:
    TGLMovementPath* path_;
};

TGLMovementPath::TGLMovementPath(TCollection* Collection)
    : TCollectionItem(Collection), nodes_(std::make_unique<TGLPathNodes>(this))
{}

TGLMovementPath::~TGLMovementPath()
{
    looped_ = false;
    // A path freed while travelling stops without telling anyone: a handler must not run on a path being freed
    // (the movement stops its paths, with their events, before it frees them).
    OnTravelStart = {};
    OnTravelStop = {};
    SetInTravel(false);
    FreePathLine();
    nodes_->Clear();
    currentNode_.reset();
}

void TGLMovementPath::Publish(TPublisher& p)
{
    using P = TGLMovementPath;
    p.Property("Name", &P::Name, &P::SetName);
    p.Property("PathSplineMode", &P::PathSplineMode, &P::SetPathSplineMode).Default(lsmLines);
    p.Property("RotationMode", &P::RotationMode, &P::SetRotationMode).Default(rmTurnPitchRoll);
    p.Property("StartTime", &P::StartTime, &P::SetStartTime);
    // Has no setter, as SetInTravel computes the value each time travel starts.
    p.Property("EstimateTime", &P::EstimateTime, nullptr);
    p.Property("Looped", &P::Looped, &P::SetLooped);
    p.Property("Nodes", &P::Nodes, nullptr);
    p.Property("ShowPath", &P::ShowPath, &P::SetShowPath);
}

// Replaces the nodes, start time, looping and rotation mode. The name, the spline mode and whether
// the path is shown stay as they are on this path.
void TGLMovementPath::Assign(TPersistent* Source)
{
    auto* path = dynamic_cast<TGLMovementPath*>(Source);
    if (path == nullptr || path == this)
        return;
    ClearNodes();
    for (int i = 0; i < path->NodeCount(); ++i)
        AddNode()->Assign(path->Nodes()->Items(i));
    startTime_ = path->startTime_;
    looped_ = path->looped_;
    rotationMode_ = path->rotationMode_;
}

TGLPathNode* TGLMovementPath::AddNode()
{
    // Counted before the add, so count - 1 is the node that was last until now. The new node
    // starts as its copy and, in an empty path, keeps its constructor values.
    const int count = NodeCount();
    TGLPathNode* node = nodes_->Add();
    if (count > 0)
        node->Assign(nodes_->Items(count - 1));
    return node;
}

TGLPathNode* TGLMovementPath::AddNode(const TGLPathNode* Node)
{
    TGLPathNode* node = AddNode();
    if (Node != nullptr)
        node->Assign(const_cast<TGLPathNode*>(Node));
    return node;
}

// Index may equal NodeCount, which appends; anything outside 0 to NodeCount raises EListError. The
// new node copies the one before it, and at index 0 it keeps its constructor values.
TGLPathNode* TGLMovementPath::InsertNode(int Index)
{
    if (RefusesChanges())
        return nullptr;
    if (Index < 0 || Index > NodeCount())
        RaiseListIndex(Index);
    auto* node = static_cast<TGLPathNode*>(nodes_->Insert(Index));
    if (Index > 0)
        node->Assign(nodes_->Items(Index - 1));
    UpdatePathLine();
    return node;
}

TGLPathNode* TGLMovementPath::InsertNode(const TGLPathNode* Node, int Index)
{
    if (RefusesChanges())
        return nullptr;
    if (Node != nullptr)
        return InsertNode(Index);
    TGLPathNode* node = nodes_->Add();
    UpdatePathLine();
    return node;
}

TGLPathNode* TGLMovementPath::AddNodeFromObject(TGLBaseSceneObject* Obj)
{
    if (RefusesChanges() || Obj == nullptr)
        return nullptr;
    TGLPathNode* node = AddNode();
    node->InitializeByObject(Obj);
    UpdatePathLine();
    return node;
}

TGLPathNode* TGLMovementPath::InsertNodeFromObject(TGLBaseSceneObject* Obj, int Index)
{
    if (RefusesChanges() || Obj == nullptr)
        return nullptr;
    TGLPathNode* node = InsertNode(Index);
    node->InitializeByObject(Obj);
    // InsertNode has already redrawn the line with the position copied from the previous node;
    // this second update shows the object's position.
    UpdatePathLine();
    return node;
}

TGLPathNode* TGLMovementPath::DeleteNode(int Index)
{
    if (RefusesChanges())
        return nullptr;
    nodes_->Delete(Index);
    TGLPathNode* result = nullptr;
    // With no current node the index stays -1. Otherwise it moves to the place of the deletion,
    // whichever node was current before: deleting node 1 of four makes the node that followed it
    // current.
    if (currentNodeIndex_ >= 0) {
        currentNodeIndex_ = IndexAfterDelete(Index, NodeCount());
        if (currentNodeIndex_ >= 0)
            result = nodes_->Items(currentNodeIndex_);
    }
    UpdatePathLine();
    return result;
}

TGLPathNode* TGLMovementPath::DeleteNode(const TGLPathNode* Node)
{
    // The collection check keeps an index taken from another path's node from deleting an
    // unrelated node here.
    if (RefusesChanges() || Node == nullptr || Node->Collection() != nodes_.get())
        return nullptr;
    return DeleteNode(Node->Index());
}

void TGLMovementPath::ClearNodes()
{
    // Has to come before the nodes go, since SetInTravel does nothing once the path is empty.
    SetInTravel(false);
    nodes_->Clear();
    currentNode_.reset();
    currentNodeIndex_ = -1;
    UpdatePathLine();
}

// Current node is a copy held outside the collection, so travel can overwrite it without altering
// the stored nodes or redrawing the line. The index must be within the nodes.
void TGLMovementPath::SelectNode(int index)
{
    currentNodeIndex_ = index;
    if (currentNode_ == nullptr)
        currentNode_ = std::make_unique<TGLPathNode>(nullptr);
    currentNode_->Assign(nodes_->Items(index));
}

// An empty path resets the index to -1. Otherwise a value out of range, or one set during travel,
// is ignored without an error.
void TGLMovementPath::SetCurrentNodeIndex(int value)
{
    if (NodeCount() == 0) {
        currentNodeIndex_ = -1;
        return;
    }
    if (!inTravel_ && value >= 0 && value < NodeCount())
        SelectNode(value);
}

// Stops at the last node instead of wrapping round. From -1, where no node is selected, the first
// step goes to node 0.
int TGLMovementPath::NextNode()
{
    const int count = NodeCount();
    if (count == 0)
        return currentNodeIndex_;
    const int next = currentNodeIndex_ + 1;
    if (next >= count)
        currentNodeIndex_ = count - 1;
    else
        SetCurrentNodeIndex(next);
    return currentNodeIndex_;
}

// Stops at node 0 instead of wrapping round; from -1 it also gives 0.
int TGLMovementPath::PrevNode()
{
    if (NodeCount() == 0)
        return currentNodeIndex_;
    const int prev = currentNodeIndex_ - 1;
    if (prev < 0)
        currentNodeIndex_ = 0;
    else
        SetCurrentNodeIndex(prev);
    return currentNodeIndex_;
}

double TGLMovementPath::NodeDistance(const TGLPathNode* Node1, const TGLPathNode* Node2) const
{
    return VectorDistance(Affine(Node1->PositionAsVector()), Affine(Node2->PositionAsVector()));
}

// Needs at least one segment, and a speed of 0.01 or more in magnitude at each node, the last
// included, because the travel times are found by dividing by speeds.
bool TGLMovementPath::CanTravel() const
{
    const int count = NodeCount();
    if (count < 2)
        return false;
    for (int i = 0; i < count; ++i)
        if (std::fabs(nodes_->Items(i)->Speed()) < 0.01f)
            return false;
    return true;
}

// Returns without an event when the state is already as asked, when the path is empty or when a
// start is refused by CanTravel. Starting fixes the splines from the nodes as they are now, so
// positions edited during travel do not bend the curve already being followed.
void TGLMovementPath::SetInTravel(bool Value)
{
    if (Value == inTravel_ || NodeCount() == 0 || (Value && !CanTravel()))
        return;
    inTravel_ = Value;
    if (Value) {
        const int count = NodeCount();
        // Fifteen arrays: x, y, z of position, rotation (pitch, turn, roll), scale, direction and up.
        std::vector<float> values(static_cast<size_t>(count) * 15);
        // Each component of all nodes lies in one run, as the spline takes separate x, y and z
        // arrays. With four nodes, roll is vector 1, component 2, so its run starts at (1 * 3 + 2)
        // * 4 = 20.
        auto column = [&](int vector, int component) { return values.data() + (vector * 3 + component) * count; };
        for (int i = 0; i < count; ++i) {
            const TGLPathNode* node = nodes_->Items(i);
            const TVector* vectors[5] = {&node->PositionAsVector(), &node->RotationAsVector(), &node->ScaleAsVector(),
                                         &node->DirectionAsVector(), &node->UpAsVector()};
            for (int v = 0; v < 5; ++v)
                for (int c = 0; c < 3; ++c)
                    column(v, c)[i] = (*vectors[v])[static_cast<size_t>(c)];
        }
        for (int v = 0; v < 5; ++v)
            splines_[static_cast<size_t>(v)] =
                std::make_unique<TCubicSpline>(column(v, 0), column(v, 1), column(v, 2), nullptr, count);
        currentNode_ = std::make_unique<TGLPathNode>(nullptr);
        currentNode_->Assign(nodes_->Items(0));
        currentNodeIndex_ = -1;
        // An estimate only: each segment at its start node's speed.
        estimateTime_ = 0;
        // A segment of length 10 from speed 2 to speed 3 counts as 5 here, although CalculateState
        // takes 4 for it. Segments without distance add nothing.
        for (int i = 1; i < count; ++i)
            estimateTime_ += NodeDistance(nodes_->Items(i), nodes_->Items(i - 1)) / nodes_->Items(i - 1)->Speed();
        // Fired last, so that a handler finds the splines, the current node and the estimate
        // ready.
        OnTravelStart(this);
    } else {
        EndTravel();
    }
}

// The flag and the splines are cleared before the event because its handler may start this path
// again at once, which builds new splines; clearing them afterwards would destroy those. The
// handler may also free the path, so nothing of it is used after the call.
void TGLMovementPath::EndTravel()
{
    inTravel_ = false;
    for (auto& spline : splines_)
        spline.reset();
    OnTravelStop(this);
}

// Asking for the state the path is already in changes nothing, not even the start time. The time
// is stored before travel starts, and 0 means that the first CalculateState takes its own time as
// the start.
void TGLMovementPath::TravelPath(bool Start, double aStartTime)
{
    if (Start == inTravel_)
        return;
    startTime_ = aStartTime;
    SetInTravel(Start);
}

// The spline parameter is the node number k plus the share of the segment covered, s0 * t + a * t
// * t / 2 over L. For k = 1, s0 = 2, a = 0.25, L = 10 and t = 2 the distance is 4.5, so u is 1.45.
void TGLMovementPath::Interpolate(int k, double t, double s0, double a, double L)
{
    const auto u = static_cast<float>(k + (s0 * t + 0.5 * a * t * t) / L);
    TVector* targets[5] = {&currentNode_->position_, &currentNode_->rotation_, &currentNode_->scale_,
                           &currentNode_->direction_, &currentNode_->up_};
    for (size_t v = 0; v < 5; ++v) {
        TVector& target = *targets[v];
        splines_[v]->SplineXYZ(u, target[0], target[1], target[2]);
        target[3] = 1;
    }
}

// Walks the segments from the start time on each call and keeps no progress between frames, so a
// long frame can pass several nodes at once. Lengths and speeds are read from the nodes as they
// are now, the curve from the splines made at the start.
void TGLMovementPath::CalculateState(double CurrentTime)
{
    if (!inTravel_)
        return;
    const int count = NodeCount();
    // Nodes taken away through the collection while travelling leave no segment to place the object on.
    if (count < 2) {
        // Called directly, because SetInTravel would refuse to stop a path that has no nodes left.
        EndTravel();
        return;
    }
    // An unset start time, or one still in the future, becomes the present moment, so the elapsed
    // time is not negative.
    if (startTime_ == 0 || startTime_ > CurrentTime)
        startTime_ = CurrentTime;
    double segmentStart = startTime_;
    float L = 0;
    double a = 0;
    double s0 = 0;
    for (int i = 1; i < count; ++i) {
        const TGLPathNode* from = nodes_->Items(i - 1);
        const TGLPathNode* to = nodes_->Items(i);
        // A segment that only rescales or turns still takes time.
        L = static_cast<float>(NodeDistance(to, from));
        // Without distance the change of scale serves as length, and without that the larger
        // change of direction or up. Only a length of zero falls through to the next measure.
        if (L == 0)
            L = VectorDistance(Affine(to->ScaleAsVector()), Affine(from->ScaleAsVector()));
        if (L == 0)
            L = std::max(VectorDistance(Affine(to->DirectionAsVector()), Affine(from->DirectionAsVector())),
                         VectorDistance(Affine(to->UpAsVector()), Affine(from->UpAsVector())));
        // Two nodes alike in all of these still need a length other than zero, as T and
        // Interpolate divide by values made from it. With equal speeds the segment then lasts 1
        // unit of time.
        if (L == 0)
            L = to->Speed();
        s0 = from->Speed();
        // The speed changes linearly from one node to the next.
        const double T = L / (static_cast<double>(to->Speed()) + s0) * 2;
        // Length over the average speed gives T, and the speed difference over T gives the
        // acceleration. For length 10 and speeds 2 and 3, T is 10 / 5 * 2 = 4 and a is 0.25; after
        // 4 the distance is 8 + 2 = 10, exactly the segment.
        a = (to->Speed() - s0) / T;
        if (segmentStart + T >= CurrentTime) {
            Interpolate(i - 1, CurrentTime - segmentStart, s0, a, L);
            return;
        }
        segmentStart += T;
    }
    // Time has passed the last node. With t = 0 the parameter is exactly count - 1, the end of the
    // curve. This has to precede SetInTravel, which drops the splines and whose event may start
    // the path again or free it.
    Interpolate(count - 1, 0, s0, a, L);
    SetInTravel(false);
}

// Changes the look of the drawn line alone; the travel itself uses cubic splines in each mode.
void TGLMovementPath::SetPathSplineMode(TLineSplineMode value)
{
    if (value == pathSplineMode_)
        return;
    pathSplineMode_ = value;
    if (pathLine_ != nullptr)
        pathLine_->SetSplineMode(value);
}

void TGLMovementPath::SetShowPath(bool value)
{
    if (value == showPath_)
        return;
    showPath_ = value;
    if (value)
        EnsurePathLine();
    else
        FreePathLine();
}

void TGLMovementPath::EnsurePathLine()
{
    if (!showPath_ || pathLine_ != nullptr)
        return;
    // The line needs the moving object as its owner and that object's scene as its place, so a
    // path outside a movement gets none.
    TGLMovement* movement = GetMovement();
    TGLBaseSceneObject* object = movement != nullptr ? movement->GetOwnerObject() : nullptr;
    if (object == nullptr || object->Scene() == nullptr) {
        // Loading, or not in a scene yet: the line comes once there is one.
        if (movement != nullptr)
            movement->PathLinePending();
        return;
    }
    auto* line = new TGLLines(object);
    line->SetSubComponent(true);
    // The line hangs under the scene's object root, not under the moving object, and so does not
    // travel along with it.
    object->Scene()->Objects()->AddChild(line);
    line->SetSplineMode(pathSplineMode_);
    if (lineWatch_ == nullptr)
        lineWatch_ = std::make_unique<TLineWatch>(this);
    // One watch serves each line this path makes in turn; it tells the path when the line is freed
    // from elsewhere.
    line->FreeNotification(lineWatch_.get());
    // Set before UpdatePathLine, which would otherwise find no line and call back here without
    // end.
    pathLine_ = line;
    UpdatePathLine();
}

void TGLMovementPath::FreePathLine()
{
    delete pathLine_;
    pathLine_ = nullptr;
}

// Rebuilds the drawn line from the node positions. A hidden path costs nothing, and a shown path
// whose line is missing tries to make one, which then fills itself through this method.
void TGLMovementPath::UpdatePathLine()
{
    if (!showPath_)
        return;
    if (pathLine_ == nullptr) {
        EnsurePathLine();
        return;
    }
    pathLine_->Nodes()->Clear();
    for (int i = 0; i < NodeCount(); ++i)
        pathLine_->AddNode(nodes_->Items(i)->PositionAsVector());
}

TGLMovement* TGLMovementPath::GetMovement() const
{
    auto* paths = dynamic_cast<TGLMovementPaths*>(Collection());
    return paths != nullptr ? static_cast<TGLMovement*>(paths->GetOwner()) : nullptr;
}

// The flag is false only for an empty path with the very values that ReadFromFiler restores in its
// other branch, cubic spline mode among them; the two lists must stay alike. The rotation mode
// follows the nodes because version 0 records lack it.
void TGLMovementPath::WriteToFiler(TWriter& writer)
{
    writer.WriteInteger(1);
    const bool hasData = NodeCount() > 0 || looped_ || currentNodeIndex_ != -1 || showPath_ ||
                         pathSplineMode_ != lsmCubicSpline || rotationMode_ != rmTurnPitchRoll;
    writer.WriteBoolean(hasData);
    if (!hasData)
        return;
    writer.WriteBoolean(looped_);
    writer.WriteInteger(currentNodeIndex_);
    writer.WriteBoolean(showPath_);
    const auto splineMode = static_cast<uint8_t>(pathSplineMode_);
    writer.Write(&splineMode, 1);
    writer.WriteInteger(NodeCount());
    for (int i = 0; i < NodeCount(); ++i)
        nodes_->Items(i)->WriteToFiler(writer);
    writer.WriteInteger(rotationMode_);
}

void TGLMovementPath::ReadFromFiler(TReader& reader)
{
    const int32_t version = reader.ReadInteger();
    ClearNodes();
    if (reader.ReadBoolean()) {
        looped_ = reader.ReadBoolean();
        const int32_t storedIndex = reader.ReadInteger();
        const bool showPath = reader.ReadBoolean();
        uint8_t splineMode = 0;
        reader.Read(&splineMode, 1);
        // Checked before the cast, so a byte beyond the last mode raises an error instead of
        // becoming an invalid mode.
        if (splineMode > lsmLoop)
            throw EReadError("Invalid property value");
        SetPathSplineMode(static_cast<TLineSplineMode>(splineMode));
        const int32_t count = reader.ReadInteger();
        // AddNode starts each node as a copy of the one before, so a version 0 node record takes
        // its direction and up from the previous node.
        for (int32_t i = 0; i < count; ++i)
            AddNode()->ReadFromFiler(reader);
        if (version >= 1)
            rotationMode_ = static_cast<TGLMovementRotationMode>(reader.ReadInteger());
        // A damaged record must not index outside the nodes later.
        currentNodeIndex_ = storedIndex >= -1 && storedIndex < NodeCount() ? storedIndex : -1;
        // Shown after the nodes are in place, so the line is made once with all its points.
        if (showPath)
            SetShowPath(true);
    } else {
        looped_ = false;
        currentNodeIndex_ = -1;
        showPath_ = false;
        SetPathSplineMode(lsmCubicSpline);
        rotationMode_ = rmTurnPitchRoll;
    }
    UpdatePathLine();
}

// ---- TGLMovementPaths ----

TGLMovementPaths::TGLMovementPaths(TGLMovement* aOwner) : TOwnedCollection(aOwner, TGLMovementPath::StaticClass()) {}

// ---- TGLMovement ----

TGLMovement::TGLMovement() : paths_(std::make_unique<TGLMovementPaths>(this)) {}

// The shared flag turns false at the very end. Methods further up the call stack hold their own
// reference to it and can still read it after the movement is gone, which tells them to touch
// nothing more.
TGLMovement::~TGLMovement()
{
    // The object and its scripts may be going too: no chaining, no handler.
    for (int i = 0; i < PathCount(); ++i) {
        paths_->Items(i)->OnTravelStart = {};
        paths_->Items(i)->OnTravelStop = {};
    }
    ClearPaths();
    *alive_ = false;
}

void TGLMovement::Publish(TPublisher& p)
{
    using M = TGLMovement;
    p.Property("Paths", &M::Paths, &M::SetPaths);
    p.Property("AutoStartNextPath", &M::AutoStartNextPath, &M::SetAutoStartNextPath);
    p.Property("ActivePathIndex", &M::ActivePathIndex, &M::SetActivePathIndex);
    p.Property("ActivePath", &M::ActivePath, &M::SetActivePath);
}

// Each path is copied through AddPath so that it reports to this movement, not to the source. The
// active index is not copied: ClearPaths leaves it at -1.
void TGLMovement::Assign(TPersistent* Source)
{
    if (auto* movement = dynamic_cast<TGLMovement*>(Source); movement != nullptr && movement != this) {
        ClearPaths();
        for (int i = 0; i < movement->PathCount(); ++i)
            AddPath()->Assign(movement->paths_->Items(i));
        autoStartNextPath_ = movement->autoStartNextPath_;
    }
    inherited::Assign(Source);
}

void TGLMovement::WriteToFiler(TWriter& writer)
{
    writer.WriteInteger(0);
    const bool hasData = PathCount() > 0 || !autoStartNextPath_ || activePathIndex_ != -1;
    writer.WriteBoolean(hasData);
    if (!hasData)
        return;
    writer.WriteBoolean(autoStartNextPath_);
    writer.WriteInteger(activePathIndex_);
    writer.WriteInteger(PathCount());
    for (int i = 0; i < PathCount(); ++i)
        paths_->Items(i)->WriteToFiler(writer);
}

void TGLMovement::ReadFromFiler(TReader& reader)
{
    // The version is read to move past it; its value selects nothing.
    reader.ReadInteger();
    ClearPaths();
    if (reader.ReadBoolean()) {
        autoStartNextPath_ = reader.ReadBoolean();
        const int32_t storedIndex = reader.ReadInteger();
        const int32_t count = reader.ReadInteger();
        for (int32_t i = 0; i < count; ++i)
            AddPath()->ReadFromFiler(reader);
        // A damaged record must not index outside the paths later.
        activePathIndex_ = storedIndex >= -1 && storedIndex < PathCount() ? storedIndex : -1;
    } else {
        autoStartNextPath_ = true;
        activePathIndex_ = -1;
    }
}

void TGLMovement::Loaded()
{
    inherited::Loaded();
    pathLinePending_ = false;
    for (int i = 0; i < PathCount(); ++i)
        paths_->Items(i)->EnsurePathLine();
}

void TGLMovement::DoProgress(const TProgressTimes& progressTime)
{
    if (pathLinePending_) {
        // Cleared before the loop, because a path that still cannot make its line reports itself
        // pending again for a later frame.
        pathLinePending_ = false;
        for (int i = 0; i < PathCount(); ++i)
            paths_->Items(i)->EnsurePathLine();
    }
    TGLMovementPath* path = ActivePath();
    if (path == nullptr || !path->InTravel())
        return;
    // The ID is taken while the path is certain to exist. Afterwards the lookup by ID is compared
    // with the pointer, which finds out whether the path survived without reading it.
    const int pathID = path->ID();
    const std::shared_ptr<bool> alive = alive_;
    path->CalculateState(progressTime.newTime);
    // A handler of the chaining may have freed the path or the movement.
    if (!*alive || paths_->FindItemID(pathID) != path)
        return;
    const TGLPathNode* node = path->CurrentNode();
    TGLBaseSceneObject* object = GetOwnerObject();
    if (node == nullptr || object == nullptr)
        return;
    // This also runs on the frame in which travel ends, so the object reaches the last node. If a
    // stop handler restarted the path, the current node is already its first node again.
    object->Position()->SetAsVector(node->PositionAsVector());
    object->Scale()->SetAsVector(node->ScaleAsVector());
    // Only one description of the orientation is applied: the three angles, or the direction and
    // up vectors.
    switch (path->RotationMode()) {
    case rmTurnPitchRoll:
        object->SetPitchAngle(node->PitchAngle());
        object->SetTurnAngle(node->TurnAngle());
        object->SetRollAngle(node->RollAngle());
        break;
    case rmUpDirection:
        object->Direction()->SetAsVector(node->DirectionAsVector());
        object->Up()->SetAsVector(node->UpAsVector());
        break;
    default:
        Assert(false, "Error: unknown type!");
    }
}

// Connects the path's events to this movement. Chaining and the movement's own events depend on
// these two handlers, so new paths should be made here.
TGLMovementPath* TGLMovement::AddPath()
{
    TGLMovementPath* path = paths_->Add();
    path->OnTravelStart = MakeMethod<&TGLMovement::PathTravelStart>(this);
    path->OnTravelStop = MakeMethod<&TGLMovement::PathTravelStop>(this);
    return path;
}

TGLMovementPath* TGLMovement::AddPath(TGLMovementPath* Path)
{
    TGLMovementPath* path = AddPath();
    if (Path != nullptr)
        path->Assign(Path);
    return path;
}

// Returns the path that is active afterwards, or null if there is none, the index is out of range
// or the movement is gone.
TGLMovementPath* TGLMovement::DeletePath(int Index)
{
    if (Index < 0 || Index >= PathCount())
        return nullptr;
    TGLMovementPath* path = paths_->Items(Index);
    const int pathID = path->ID();
    const std::shared_ptr<bool> alive = alive_;
    // Stopped here rather than in its destructor, so that the stop event and the chaining run on a whole path.
    path->SetLooped(false);
    path->TravelPath(false);
    // A stop handler may have freed the movement (nothing of it may be read then), or deleted the path or others
    // before it.
    if (!*alive)
        return nullptr;
    if (paths_->FindItemID(pathID) != path)
        return ActivePath();
    // The index is read again because a handler may have removed paths before this one.
    Index = path->Index();
    delete path;
    if (activePathIndex_ < 0)
        return nullptr;
    // Deleting travelling path 1 of three with automatic chaining first starts path 2 and makes it
    // active. After the deletion that path sits at index 1, which is also what this gives.
    activePathIndex_ = IndexAfterDelete(Index, PathCount());
    return ActivePath();
}

TGLMovementPath* TGLMovement::DeletePath(TGLMovementPath* Path)
{
    if (Path == nullptr || Path->Collection() != paths_.get())
        return nullptr;
    return DeletePath(Path->Index());
}

void TGLMovement::ClearPaths()
{
    const std::shared_ptr<bool> alive = alive_;
    // A first pass stops the travelling paths while the list is still whole, so handlers and
    // chaining see all of it.
    StopPathTravel();
    // Last first, each stopped (with its events) before it goes; a restarted looped path stops for good here.
    while (*alive && PathCount() > 0) {
        TGLMovementPath* path = paths_->Items(PathCount() - 1);
        const int pathID = path->ID();
        path->SetLooped(false);
        path->TravelPath(false);
        // A stop handler may have freed the movement or deleted the path itself.
        if (*alive && paths_->FindItemID(pathID) == path)
            delete path;
    }
    if (*alive)
        activePathIndex_ = -1;
}

void TGLMovement::SetPaths(TGLMovementPaths* value)
{
    if (value == nullptr || value == paths_.get())
        return;
    ClearPaths();
    for (int i = 0; i < value->Count(); ++i)
        AddPath()->Assign(value->Items(i));
}

// Ignored while the active path travels, and for an index past the end. Any negative value means
// that no path is active.
void TGLMovement::SetActivePathIndex(int value)
{
    if (value == activePathIndex_)
        return;
    if (TGLMovementPath* active = ActivePath(); active != nullptr && active->InTravel())
        return;
    if (value >= PathCount())
        return;
    activePathIndex_ = value < 0 ? -1 : value;
}

TGLMovementPath* TGLMovement::ActivePath() const
{
    if (activePathIndex_ < 0 || activePathIndex_ >= PathCount())
        return nullptr;
    return paths_->Items(activePathIndex_);
}

// Clears the choice first, so null or a path of another movement leaves none active. While the
// active path travels, both steps are refused and it stays active.
void TGLMovement::SetActivePath(TGLMovementPath* value)
{
    SetActivePathIndex(-1);
    if (value != nullptr && value->Collection() == paths_.get())
        SetActivePathIndex(value->Index());
}

// At the last path the index stays put, since SetActivePathIndex ignores a value past the end.
int TGLMovement::NextPath()
{
    SetActivePathIndex(activePathIndex_ + 1);
    return activePathIndex_;
}

int TGLMovement::PrevPath()
{
    SetActivePathIndex(activePathIndex_ - 1);
    // Stepping back from path 0 gives -1 for a moment, and this returns it to 0, so with paths
    // present the result is not negative.
    if (activePathIndex_ < 0 && PathCount() > 0)
        activePathIndex_ = 0;
    return activePathIndex_;
}

// Sets the index directly, as LastPath does, so it takes effect even while the active path
// travels; DoProgress then follows the newly active path.
int TGLMovement::FirstPath()
{
    if (PathCount() > 0)
        activePathIndex_ = 0;
    return activePathIndex_;
}

int TGLMovement::LastPath()
{
    if (PathCount() > 0)
        activePathIndex_ = PathCount() - 1;
    return activePathIndex_;
}

// The start time 0 lets the path begin at the time of its next frame. Nothing happens without an
// active path or if the path cannot travel.
void TGLMovement::StartPathTravel()
{
    if (TGLMovementPath* path = ActivePath())
        path->TravelPath(true, 0.0);
}

void TGLMovement::StopPathTravel()
{
    // A handler may restart paths or change the list (the count is read again at each step), or free the movement.
    const std::shared_ptr<bool> alive = alive_;
    // Stopping the active path can chain to the next one; as the loop goes upwards, it reaches
    // that path afterwards and stops it too.
    for (int i = 0; *alive && i < PathCount(); ++i)
        paths_->Items(i)->TravelPath(false);
}

void TGLMovement::PathTravelStart(TObject* Sender)
{
    OnPathTravelStart(this, static_cast<TGLMovementPath*>(Sender));
}

// Decides what follows a stop: a looped path starts again, after the last path the end of all is
// reported, and otherwise the next path starts if automatic chaining is on. With three paths, a
// stop of active path 0 moves on to 1, and a stop of 2 reports the end.
void TGLMovement::PathTravelStop(TObject* Sender)
{
    auto* path = static_cast<TGLMovementPath*>(Sender);
    const int pathID = path->ID();
    const std::shared_ptr<bool> alive = alive_;
    const bool wasLooped = path->Looped();
    bool looped = wasLooped;
    OnPathTravelStop(this, path, looped);
    // The handler may have freed the movement or deleted the path: nothing is left to chain from.
    if (!*alive || paths_->FindItemID(pathID) != path)
        return;
    // Written back only if the handler changed its argument, so that a handler that called
    // SetLooped on the path itself is not overruled.
    if (looped != wasLooped)
        path->SetLooped(looped);
    if (path->Looped())
        StartPathTravel();
    else if (activePathIndex_ == PathCount() - 1)
        OnAllPathTravelledOver(this);
    else if (autoStartNextPath_) {
        // Raised directly, which needs no range check, as the last path was dealt with above.
        ++activePathIndex_;
        StartPathTravel();
    }
}

// ---- Routines ----

TGLMovement* GetMovement(TGLBehaviours* behaviours)
{
    if (behaviours == nullptr)
        return nullptr;
    return static_cast<TGLMovement*>(behaviours->GetByClass(XCollectionItemClassOf<TGLMovement>()));
}

TGLMovement* GetMovement(TGLBaseSceneObject* obj)
{
    return obj != nullptr ? GetMovement(obj->Behaviours()) : nullptr;
}

// The collection must exist: unlike GetMovement, this does not test for null. The overload for an
// object expects a valid object in the same way.
TGLMovement* GetOrCreateMovement(TGLBehaviours* behaviours)
{
    return static_cast<TGLMovement*>(behaviours->GetOrCreate(XCollectionItemClassOf<TGLMovement>()));
}

TGLMovement* GetOrCreateMovement(TGLBaseSceneObject* obj)
{
    return GetOrCreateMovement(obj->Behaviours());
}

namespace {

// Works on the object itself and then on its children, down the whole tree. Starting makes path 0
// active if none was chosen, but keeps an earlier choice.
void StartOrStopMovements(TGLBaseSceneObject* object, bool start)
{
    // Objects without behaviours are passed by without making them an empty collection.
    if (object->HasBehaviours()) {
        if (TGLMovement* movement = GetMovement(object->Behaviours())) {
            if (start) {
                if (movement->PathCount() > 0 && movement->ActivePathIndex() == -1)
                    movement->SetActivePathIndex(0);
                movement->StartPathTravel();
            } else {
                movement->StopPathTravel();
            }
        }
    }
    for (int i = 0; i < object->Count(); ++i)
        StartOrStopMovements(object->Children(i), start);
}

} // namespace

// Cameras and other objects hang under separate roots of the scene, so each group can be started
// on its own. A null scene is ignored.
void StartAllMovements(TGLStage* Scene, bool StartCamerasMove, bool StartObjectsMove)
{
    if (Scene == nullptr)
        return;
    if (StartCamerasMove)
        StartOrStopMovements(Scene->Cameras(), true);
    if (StartObjectsMove)
        StartOrStopMovements(Scene->Objects(), true);
}

void StopAllMovements(TGLStage* Scene, bool StopCamerasMove, bool StopObjectsMove)
{
    if (Scene == nullptr)
        return;
    if (StopCamerasMove)
        StartOrStopMovements(Scene->Cameras(), false);
    if (StopObjectsMove)
        StartOrStopMovements(Scene->Objects(), false);
}

// ---- Unit start-up ----

void GLMovementInitialization()
{
    // Makes the class known to the collection item registry; the finalization takes it out again.
    RegisterXCollectionItemClass(XCollectionItemClassOf<TGLMovement>());
}

void GLMovementFinalization()
{
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TGLMovement>());
}

} // namespace vx
