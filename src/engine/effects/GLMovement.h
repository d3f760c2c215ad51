// Movement along key-framed paths. A path is a list of nodes, each with a position, a rotation, a scale, a
// direction, an up vector and a speed; while a path travels, every progression step places the object between two
// nodes, the speed changing linearly from one node to the next. TGLMovement is the behaviour that holds the paths of
// one object, chains them and is stored with the object's behaviours.
#pragma once

#include "engine/base/Spline.h"
#include "engine/base/VectorTypes.h"
#include "engine/objects/GLObjects.h"
#include "engine/scene/GLStage.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vx {

class TGLMovement;
class TGLMovementPath;

// How a travelling path turns its object: by pitch, turn and roll angles, or by its direction and up vectors. Stored
// records may carry other values; those fail at the next progression step.
enum TGLMovementRotationMode : int32_t { rmTurnPitchRoll, rmUpDirection };
VX_ENUM_TYPE(TGLMovementRotationMode, "rmTurnPitchRoll", "rmUpDirection")

VX_EVENT_TYPE(TPathTravelStartEvent, void(TObject* Sender, TGLMovementPath* Path))
// The handler may change Looped, which decides whether the path starts again.
VX_EVENT_TYPE(TPathTravelStopEvent, void(TObject* Sender, TGLMovementPath* Path, bool& Looped))

// ---- Nodes ----

// One key frame of a path.
class TGLPathNode : public TCollectionItem {
    VX_CLASS(TGLPathNode, TCollectionItem)
public:
    explicit TGLPathNode(TCollection* Collection);
    static void Publish(TPublisher& p);

    void Assign(TPersistent* Source) override;
    std::string GetDisplayName() const override { return "PathNode"; }
    // Position, rotation, scale, direction and up equal bit for bit; the speed is not compared.
    bool EqualNode(const TGLPathNode* aNode) const;
    // The object's position, scale, rotation, direction and up, without notification; the speed stays.
    void InitializeByObject(TGLBaseSceneObject* Obj);

    float* PositionAsAddress() { return position_.data(); }
    float* RotationAsAddress() { return rotation_.data(); }
    float* ScaleAsAddress() { return scale_.data(); }

    const TVector& PositionAsVector() const { return position_; }
    void SetPositionAsVector(const TVector& value);
    const TVector& RotationAsVector() const { return rotation_; }
    void SetRotationAsVector(const TVector& value);
    const TVector& ScaleAsVector() const { return scale_; }
    void SetScaleAsVector(const TVector& value);
    const TVector& DirectionAsVector() const { return direction_; }
    void SetDirectionAsVector(const TVector& value) { direction_ = value; }
    const TVector& UpAsVector() const { return up_; }
    void SetUpAsVector(const TVector& value) { up_ = value; }

    float X() const { return position_[0]; }
    void SetX(float value) { SetComponent(position_, 0, value); }
    float Y() const { return position_[1]; }
    void SetY(float value) { SetComponent(position_, 1, value); }
    float Z() const { return position_[2]; }
    void SetZ(float value) { SetComponent(position_, 2, value); }
    float PitchAngle() const { return rotation_[0]; }
    void SetPitchAngle(float value) { SetComponent(rotation_, 0, value); }
    float TurnAngle() const { return rotation_[1]; }
    void SetTurnAngle(float value) { SetComponent(rotation_, 1, value); }
    float RollAngle() const { return rotation_[2]; }
    void SetRollAngle(float value) { SetComponent(rotation_, 2, value); }
    float ScaleX() const { return scale_[0]; }
    void SetScaleX(float value) { SetComponent(scale_, 0, value); }
    float ScaleY() const { return scale_[1]; }
    void SetScaleY(float value) { SetComponent(scale_, 1, value); }
    float ScaleZ() const { return scale_[2]; }
    void SetScaleZ(float value) { SetComponent(scale_, 2, value); }
    float DirectionX() const { return direction_[0]; }
    void SetDirectionX(float value) { SetComponent(direction_, 0, value); }
    float DirectionY() const { return direction_[1]; }
    void SetDirectionY(float value) { SetComponent(direction_, 1, value); }
    float DirectionZ() const { return direction_[2]; }
    void SetDirectionZ(float value) { SetComponent(direction_, 2, value); }
    float UpX() const { return up_[0]; }
    void SetUpX(float value) { SetComponent(up_, 0, value); }
    float UpY() const { return up_[1]; }
    void SetUpY(float value) { SetComponent(up_, 1, value); }
    float UpZ() const { return up_[2]; }
    void SetUpZ(float value) { SetComponent(up_, 2, value); }
    float Speed() const { return speed_; }
    // Stores only: the path line does not depend on it.
    void SetSpeed(float value) { speed_ = value; }

    // The node record of a movement's stored behaviour.
    void WriteToFiler(TWriter& writer) const;
    void ReadFromFiler(TReader& reader);

private:
    friend class TGLMovementPath;

    void SetComponent(TVector& vector, int index, float value);
    void Changed();

    TVector position_{0, 0, 0, 1};
    TVector rotation_{0, 0, 0, 1};
    TVector scale_{1, 1, 1, 1};
    TVector direction_{0, 0, 1, 0};
    TVector up_{0, 1, 0, 0};
    float speed_ = 0;
};

// The nodes of a path; a change to a node redraws the path's line.
class TGLPathNodes : public TOwnedCollection {
    VX_CLASS(TGLPathNodes, TOwnedCollection)
public:
    explicit TGLPathNodes(TGLMovementPath* aOwner);

    TGLPathNode* Items(int index) const { return static_cast<TGLPathNode*>(TCollection::Items(index)); }
    // Copies value into the node at index.
    void SetItems(int index, TGLPathNode* value) { Items(index)->Assign(value); }
    TGLPathNode* operator[](int index) const { return Items(index); }
    TGLPathNode* Add() { return static_cast<TGLPathNode*>(TCollection::Add()); }
    TGLPathNode* FindItemID(int ID) const { return static_cast<TGLPathNode*>(TCollection::FindItemID(ID)); }
    TGLMovementPath* GetOwnerMovementPath() const;
    virtual void NotifyChange();
};

// ---- Paths ----

// A list of nodes that an object travels along, at the speeds the nodes give.
class TGLMovementPath : public TCollectionItem {
    VX_CLASS(TGLMovementPath, TCollectionItem)
public:
    explicit TGLMovementPath(TCollection* Collection);
    // Clears Looped first, so that stopping cannot restart the path.
    ~TGLMovementPath() override;
    static void Publish(TPublisher& p);

    // Nodes, start time, Looped and rotation mode from another path (not the name, spline mode or ShowPath).
    void Assign(TPersistent* Source) override;

    // ---- Nodes ----
    // Appends a copy of the last node (a default node when there is none), even while travelling.
    TGLPathNode* AddNode();
    // Appends a node that copies Node.
    TGLPathNode* AddNode(const TGLPathNode* Node);
    // The next five answer nil and change nothing while the path travels.
    // A new node at Index (0 .. NodeCount) copying the node before it; outside that range the list-index error.
    TGLPathNode* InsertNode(int Index);
    // As InsertNode(Index) for a node; a nil node appends a default node.
    TGLPathNode* InsertNode(const TGLPathNode* Node, int Index);
    TGLPathNode* AddNodeFromObject(TGLBaseSceneObject* Obj);
    TGLPathNode* InsertNodeFromObject(TGLBaseSceneObject* Obj, int Index);
    // Deletes the node at Index (the list-index error outside the list) and answers the new current node, nil
    // while there is no current index.
    TGLPathNode* DeleteNode(int Index);
    TGLPathNode* DeleteNode(const TGLPathNode* Node);
    // Stops travel, removes every node and the current node.
    void ClearNodes();
    int NextNode();
    int PrevNode();
    // The distance of the two positions.
    double NodeDistance(const TGLPathNode* Node1, const TGLPathNode* Node2) const;

    // ---- Travel ----
    // Places the current node where the path is at CurrentTime; past the end it is the last node and travel stops.
    void CalculateState(double CurrentTime);
    // Sets the start time (0: the next step's time) and starts or stops, when Start changes the travel state.
    void TravelPath(bool Start, double aStartTime);
    void TravelPath(bool Start) { SetInTravel(Start); }
    // Two nodes at least, none slower than 0.01.
    bool CanTravel() const;
    // Rebuilds the shown line from the node positions.
    void UpdatePathLine();

    // ---- Properties ----
    const std::string& Name() const { return name_; }
    void SetName(const std::string& value) { name_ = value; }
    TLineSplineMode PathSplineMode() const { return pathSplineMode_; }
    void SetPathSplineMode(TLineSplineMode value);
    TGLMovementRotationMode RotationMode() const { return rotationMode_; }
    void SetRotationMode(TGLMovementRotationMode value) { rotationMode_ = value; }
    double StartTime() const { return startTime_; }
    void SetStartTime(double value) { startTime_ = value; }
    double EstimateTime() const { return estimateTime_; }
    bool Looped() const { return looped_; }
    void SetLooped(bool value) { looped_ = value; }
    TGLPathNodes* Nodes() const { return nodes_.get(); }
    bool ShowPath() const { return showPath_; }
    // Turning it on shows the nodes as a line among the scene's objects (once the object is in a scene).
    void SetShowPath(bool value);
    // The line shown for the path, nil while hidden or while the object has no scene yet.
    TGLLines* PathLine() const { return pathLine_; }

    int NodeCount() const { return nodes_->Count(); }
    // The state computed by the last step of travel; nil before the first travel or selection.
    TGLPathNode* CurrentNode() const { return currentNode_.get(); }
    bool InTravel() const { return inTravel_; }
    int CurrentNodeIndex() const { return currentNodeIndex_; }
    // Selects a node (copied into the current node); ignored while travelling or outside the list.
    void SetCurrentNodeIndex(int value);
    // The movement that holds the path, nil for a free path.
    TGLMovement* GetMovement() const;

    TNotifyEvent OnTravelStart;
    TNotifyEvent OnTravelStop;

    // The path record of a movement's stored behaviour.
    void WriteToFiler(TWriter& writer);
    void ReadFromFiler(TReader& reader);
    // Makes the line of a shown path once the object is in a scene.
    void EnsurePathLine();

private:
    class TLineWatch;

    void SetInTravel(bool Value);
    // Stops travel and tells OnTravelStop.
    void EndTravel();
    bool RefusesChanges() const { return inTravel_; }
    void SelectNode(int index);
    void Interpolate(int k, double t, double s0, double a, double L);
    void FreePathLine();

    TGLLines* pathLine_ = nullptr;
    std::unique_ptr<TLineWatch> lineWatch_;
    bool showPath_ = false;
    TLineSplineMode pathSplineMode_ = lsmCubicSpline;
    std::unique_ptr<TGLPathNodes> nodes_;
    double startTime_ = 0;
    double estimateTime_ = 0;
    std::unique_ptr<TGLPathNode> currentNode_;
    bool inTravel_ = false;
    bool looped_ = false;
    std::string name_;
    TGLMovementRotationMode rotationMode_ = rmTurnPitchRoll;
    // Position, rotation, scale, direction and up while travelling.
    std::array<std::unique_ptr<TCubicSpline>, 5> splines_;
    int currentNodeIndex_ = -1;
};

class TGLMovementPaths : public TOwnedCollection {
    VX_CLASS(TGLMovementPaths, TOwnedCollection)
public:
    explicit TGLMovementPaths(TGLMovement* aOwner);

    TGLMovementPath* Items(int index) const { return static_cast<TGLMovementPath*>(TCollection::Items(index)); }
    // Copies value into the path at index.
    void SetItems(int index, TGLMovementPath* value) { Items(index)->Assign(value); }
    TGLMovementPath* operator[](int index) const { return Items(index); }
    TGLMovementPath* Add() { return static_cast<TGLMovementPath*>(TCollection::Add()); }
    TGLMovementPath* FindItemID(int ID) const { return static_cast<TGLMovementPath*>(TCollection::FindItemID(ID)); }
    virtual void NotifyChange() {}
};

// ---- The behaviour ----

// The paths of one object: at most one movement an object.
class TGLMovement : public TGLBehaviour {
    VX_XCOLLECTION_ITEM(TGLMovement, TGLBehaviour)
public:
    TGLMovement();
    // Detaches the paths' travel events first: no handler runs while the movement goes.
    ~TGLMovement() override;
    static void Publish(TPublisher& p);

    static std::string FriendlyName() { return "Movement controls"; }
    static std::string FriendlyDescription() { return "Object movement path controls"; }
    static bool UniqueItem() { return true; }

    // The paths and AutoStartNextPath of another movement (not the active index).
    void Assign(TPersistent* Source) override;
    // The movement record; no item name.
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    // Shown paths get their lines once the object is in a scene.
    void Loaded() override;
    void DoProgress(const TProgressTimes& progressTime) override;

    // A new path whose travel events run this movement's chaining.
    TGLMovementPath* AddPath();
    // A new path that copies Path.
    TGLMovementPath* AddPath(TGLMovementPath* Path);
    // Nil outside the list; otherwise frees the path and answers the active one (nil without an active index).
    TGLMovementPath* DeletePath(int Index);
    TGLMovementPath* DeletePath(TGLMovementPath* Path);
    // Stops travel (with its events), frees the paths, no active path.
    void ClearPaths();
    int NextPath();
    int PrevPath();
    int FirstPath();
    int LastPath();
    // The active path starts; its start time is the next step's.
    void StartPathTravel();
    // Every travelling path stops.
    void StopPathTravel();

    TGLMovementPaths* Paths() const { return paths_.get(); }
    // The paths of value are copied through AddPath, so that they chain.
    void SetPaths(TGLMovementPaths* value);
    int PathCount() const { return paths_->Count(); }
    bool AutoStartNextPath() const { return autoStartNextPath_; }
    void SetAutoStartNextPath(bool value) { autoStartNextPath_ = value; }
    int ActivePathIndex() const { return activePathIndex_; }
    // Ignored when equal, while the active path travels or at count or above; negative values store -1.
    void SetActivePathIndex(int value);
    TGLMovementPath* ActivePath() const;
    void SetActivePath(TGLMovementPath* value);

    TNotifyEvent OnAllPathTravelledOver;
    TPathTravelStartEvent OnPathTravelStart;
    TPathTravelStopEvent OnPathTravelStop;

    // A path's line could not be made for want of a scene; the next step tries again.
    void PathLinePending() { pathLinePending_ = true; }

private:
    void PathTravelStart(TObject* Sender);
    void PathTravelStop(TObject* Sender);

    std::unique_ptr<TGLMovementPaths> paths_;
    // Cleared when the movement goes: a handler may free it (with its object) while its own code still runs.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool autoStartNextPath_ = true;
    int activePathIndex_ = -1;
    bool pathLinePending_ = false;
};

TGLMovement* GetMovement(TGLBehaviours* behaviours);
TGLMovement* GetMovement(TGLBaseSceneObject* obj);
TGLMovement* GetOrCreateMovement(TGLBehaviours* behaviours);
TGLMovement* GetOrCreateMovement(TGLBaseSceneObject* obj);
// Starts (or stops) the movements of the scene's camera tree, then of its object tree; the roots count too.
void StartAllMovements(TGLStage* Scene, bool StartCamerasMove, bool StartObjectsMove);
void StopAllMovements(TGLStage* Scene, bool StopCamerasMove, bool StopObjectsMove);

} // namespace vx
