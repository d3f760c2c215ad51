// Movement paths: the travel clock under a stepped cadencer, the chaining of paths and its events, the index rules
// of nodes and paths, the stored records byte for byte, the path line, freeing while travelling and the scene-wide
// start and stop.
#include "engine/effects/GLMovement.h"

#include "engine/effects/MotionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vx {
namespace {

using motiontest::Bytes;
using motiontest::Hex;
using motiontest::ReadRecord;
using motiontest::WriteRecord;

// Builds a path from pairs of x and speed. A node appended after another starts as a copy of it,
// so both values are written for each node, while y, z, scale and the directions keep the defaults
// passed down from the first.
TGLMovementPath* AddPath(TGLMovement* movement, std::initializer_list<std::pair<float, float>> xAndSpeed,
                         const std::string& name = "")
{
    TGLMovementPath* path = movement->AddPath();
    path->SetName(name);
    for (auto [x, speed] : xAndSpeed) {
        TGLPathNode* node = path->AddNode();
        node->SetX(x);
        node->SetSpeed(speed);
    }
    return path;
}

// Records the movement's events with the object's x at the time of each.
class TEventLog : public TObject {
public:
    explicit TEventLog(TGLBaseSceneObject* object) : object_(object) {}
    // The handlers are bound to this log, which the movement doesn't own. In the fixture below the
    // log is destroyed before the scene of the base class, so an event raised while the scene
    // frees its objects would come too late for it.
    void Listen(TGLMovement* movement)
    {
        movement->OnPathTravelStart = MakeMethod<&TEventLog::Started>(this);
        movement->OnPathTravelStop = MakeMethod<&TEventLog::Stopped>(this);
        movement->OnAllPathTravelledOver = MakeMethod<&TEventLog::AllOver>(this);
    }
    void Started(TObject*, TGLMovementPath* path) { Add("start " + path->Name()); }
    // The entry is written first and AfterStop runs last, because that callback may delete the
    // path or the whole movement; nothing here touches the path after it. Writing to looped
    // reaches back into the path and decides whether it restarts.
    void Stopped(TObject*, TGLMovementPath* path, bool& looped)
    {
        Add("stop " + path->Name());
        if (ClearLooped)
            looped = false;
        if (AfterStop)
            AfterStop(path);
    }
    void AllOver(TObject*) { Add("all"); }

    std::vector<std::string> Entries;
    // While set, each stop event clears the looped flag, which is how a handler ends a looped path
    // for good.
    bool ClearLooped = false;
    // Optional extra work inside the stop event, used by the tests that delete the path or free
    // the movement from within it.
    std::function<void(TGLMovementPath*)> AfterStop;

private:
    // Reads the position at the moment of the event, so an entry also shows whether the event came
    // before or after the step moved the object. The stream prints whole floats without decimals,
    // hence "stop B at 17".
    void Add(const std::string& what)
    {
        std::ostringstream s;
        s << what << " at " << object_->Position()->X();
        Entries.push_back(s.str());
    }
    TGLBaseSceneObject* object_;
};

// Adds a listened-to movement to the stepped scene. The movement belongs to the object, so the
// pointer here is only borrowed, and a test that frees the movement sets it to null.
class Movement : public motiontest::SteppedScene {
protected:
    // The base constructor has already made the object, and the movement is declared before the
    // log, so both are ready when the body connects the events.
    Movement() : movement(GetOrCreateMovement(object)), log(object) { log.Listen(movement); }

    void Start(int pathIndex)
    {
        // The index comes first: the start acts on the active path, and once that path travels the
        // setter is ignored.
        movement->SetActivePathIndex(pathIndex);
        movement->StartPathTravel();
    }
    float X() const { return object->Position()->X(); }

    TGLMovement* movement;
    TEventLog log;
};

// ---- Travel clock ----

TEST_F(Movement, TravelsASegmentInTheTimeItsMeanSpeedTakesAndStopsPastTheEnd)
{
    // Ten units at a steady speed of 2 take 5 s, which here is both the estimate and the real
    // travel time.
    TGLMovementPath* path = AddPath(movement, {{0, 2}, {10, 2}});
    Start(0);
    EXPECT_EQ(path->EstimateTime(), 5);
    StepTo(1); // the start time 0 is pinned to the first step's time
    EXPECT_EQ(path->StartTime(), 1);
    EXPECT_FLOAT_EQ(X(), 0);
    StepTo(3.5);
    EXPECT_FLOAT_EQ(X(), 5) << "u = 0.5 halfway through the 5 s";
    StepTo(6);
    EXPECT_FLOAT_EQ(X(), 10);
    EXPECT_TRUE(path->InTravel()) << "exactly on node 1, still within the segment";
    // At time 6 the elapsed 5 s only equal the segment's time; 5.01 s exceed it, so the travel
    // ends and the last node's position is kept.
    StepTo(6.01);
    EXPECT_FALSE(path->InTravel());
    EXPECT_FLOAT_EQ(X(), 10);
    EXPECT_FLOAT_EQ(path->CurrentNode()->PositionAsVector()[3], 1);
}

TEST_F(Movement, TheSpeedChangesLinearlyWhileTheEstimateUsesTheStartSpeed)
{
    TGLMovementPath* path = AddPath(movement, {{0, 1}, {8, 3}});
    Start(0);
    // The estimate divides the 8 units by the first node's speed, 1. The travel itself takes half
    // of that, because its time comes from the mean speed, 2.
    EXPECT_EQ(path->EstimateTime(), 8);
    // This step only pins the start to 10. Over the 4 s the speed grows from 1 to 3, an
    // acceleration of 0.5, which the next step uses with t = 2.
    StepTo(10);
    StepTo(12);
    EXPECT_NEAR(X(), 3, 1e-5) << "1·2 + 0.5·0.5·4 = 3 units: u = 0.375";
    StepTo(14);
    EXPECT_TRUE(path->InTravel()) << "T = 8 / (1 + 3) · 2 = 4";
    StepTo(14.001);
    EXPECT_FALSE(path->InTravel());
}

TEST_F(Movement, SegmentsWithoutDistanceTakeTheScaleDistanceOrTheSecondSpeed)
{
    // Same place, scale x 1 → 3: L = 2, speeds 1 and 1, T = 2.
    TGLMovementPath* scaling = AddPath(movement, {{0, 1}, {0, 1}});
    scaling->Nodes()->Items(1)->SetScaleX(3);
    Start(0);
    StepTo(1);
    StepTo(2);
    // One second at speed 1 covers 1 of the 2 units of scale distance, so u is 0.5 and the scale
    // lies halfway between 1 and 3.
    EXPECT_NEAR(object->Scale()->X(), 2, 1e-5);
    StepTo(3);
    EXPECT_TRUE(scaling->InTravel());
    StepTo(3.001);
    EXPECT_FALSE(scaling->InTravel());
    EXPECT_FLOAT_EQ(object->Scale()->X(), 3);

    // Equal nodes, speeds 1 and 3: L = 3, T = 2 · 3 / (1 + 3) = 1.5.
    TGLMovementPath* still = AddPath(movement, {{0, 1}, {0, 3}});
    movement->SetAutoStartNextPath(false);
    // The first path is over by now; were it still travelling, the index setter would ignore the
    // change.
    Start(1);
    StepTo(10);
    // The start was pinned to 10, so 11.5 is exactly the end of the 1.5 s and still counts as
    // travelling; a millisecond more ends it.
    StepTo(11.5);
    EXPECT_TRUE(still->InTravel());
    StepTo(11.501);
    EXPECT_FALSE(still->InTravel());
}

TEST_F(Movement, AStartTimeInTheFutureIsPinnedToTheStep)
{
    TGLMovementPath* path = AddPath(movement, {{0, 1}, {10, 1}});
    movement->SetActivePathIndex(0);
    // Started on the path itself, since this call takes a start time and the movement's start does
    // not.
    path->TravelPath(true, 100);
    EXPECT_EQ(path->StartTime(), 100);
    StepTo(2);
    EXPECT_EQ(path->StartTime(), 2);
    // One second after the new start of 2, at speed 1, gives one unit. Had the start stayed at
    // 100, the object would not have left x = 0.
    StepTo(3);
    EXPECT_NEAR(X(), 1, 1e-5);
}

TEST_F(Movement, PathsThatCannotTravelStayIdleWithoutEvents)
{
    struct TCase {
        const char* what;
        std::vector<float> speeds;
    };
    // A path needs at least two nodes and no speed that is too slow. The last case records that
    // negative speeds aren't caught by that limit.
    const TCase cases[] = {{"a node slower than 0.01", {1, 0.005f}},
                           {"a single node", {1}},
                           {"no nodes", {}},
                           {"negative speeds pass", {-1, -2}}};
    for (const TCase& c : cases) {
        TGLMovementPath* path = movement->AddPath();
        for (float speed : c.speeds)
            path->AddNode()->SetSpeed(speed);
        path->TravelPath(true);
        // The size test comes first, so the shorter lists are never indexed at 1. It singles out
        // the case with negative speeds.
        const bool shouldTravel = c.speeds.size() == 2 && c.speeds[1] < 0;
        EXPECT_EQ(path->InTravel(), shouldTravel) << c.what;
        EXPECT_EQ(log.Entries.size(), shouldTravel ? 1u : 0u) << c.what;
        // Ends the one path that did start before the next case. A looped path would restart on
        // being stopped, and the stop adds entries of its own, so the log is cleared last.
        path->SetLooped(false);
        path->TravelPath(false);
        log.Entries.clear();
    }
}

TEST_F(Movement, AnUnknownRotationModeFailsAtTheNextStep)
{
    TGLMovementPath* path = AddPath(movement, {{0, 1}, {10, 1}});
    // The setter takes the unlisted value without complaint; only the step that has to apply a
    // rotation finds it out, and the error passes through the cadencer to the caller.
    path->SetRotationMode(static_cast<TGLMovementRotationMode>(5));
    Start(0);
    try {
        StepTo(1);
        FAIL() << "no error";
    } catch (const EAssertionFailed& e) {
        // Searching backwards from position 0 can match only at the very start, so this checks a
        // prefix and lets the message go on after it.
        EXPECT_EQ(e.Message().rfind("Error: unknown type!", 0), 0u) << e.Message();
    }
}

TEST_F(Movement, UpDirectionModeWritesDirectionThenUp)
{
    TGLMovementPath* path = AddPath(movement, {{0, 1}, {0, 1}});
    path->SetRotationMode(rmUpDirection);
    // Node 1 looks along x with up along z, both different from the defaults of node 0. The two
    // are perpendicular, so setting one after the other can leave both exact.
    path->Nodes()->Items(1)->SetDirectionAsVector({1, 0, 0, 0});
    path->Nodes()->Items(1)->SetUpAsVector({0, 0, 1, 0});
    movement->SetAutoStartNextPath(false);
    Start(0);
    StepTo(1);
    StepTo(5);
    EXPECT_FALSE(path->InTravel());
    EXPECT_NEAR(object->Direction()->X(), 1, 1e-5);
    EXPECT_NEAR(object->Up()->Z(), 1, 1e-5);
}

// ---- Chaining and events ----

TEST_F(Movement, ALoopedPathWrapsShowingNodeZeroInTheWrappingFrame)
{
    TGLMovementPath* path = AddPath(movement, {{0, 10}, {10, 10}}, "P");
    path->SetLooped(true);
    Start(0);
    for (int lap = 0; lap < 3; ++lap) {
        // A lap takes three steps. Ten units at speed 10 last 1 s, so t0 + 0.5 is halfway and t0 +
        // 1.25 is past the end. The next lap begins at t0 + 1.5, and x is 0 there because the
        // restarted path pins its start to that step, not to the wrap at t0 + 1.25.
        const double t0 = 1 + lap * 1.5;
        StepTo(t0);
        EXPECT_FLOAT_EQ(X(), 0);
        StepTo(t0 + 0.5);
        EXPECT_FLOAT_EQ(X(), 5);
        StepTo(t0 + 1.25);
        EXPECT_FLOAT_EQ(X(), 0) << "the wrap shows node 0 in its own frame, lap " << lap;
        EXPECT_TRUE(path->InTravel());
    }
    // The stop and start entries show x = 5, the place from the step before: the events fire
    // before the wrapping step moves the object to node 0. One start and three stop and start
    // pairs make seven entries.
    EXPECT_EQ(log.Entries, (std::vector<std::string>{"start P at 0", "stop P at 5", "start P at 5", "stop P at 5",
                                                     "start P at 5", "stop P at 5", "start P at 5"}));
}

TEST_F(Movement, StoppingALoopedPathRestartsItUnlessTheHandlerClearsLooped)
{
    TGLMovementPath* path = AddPath(movement, {{0, 10}, {10, 10}}, "P");
    path->SetLooped(true);
    Start(0);
    // A stop of a looped path raises the stop event and at once starts it again, hence the second
    // start entry.
    movement->StopPathTravel();
    EXPECT_TRUE(path->InTravel());
    // Now the handler writes false through its reference. The path keeps that value, stays stopped
    // and, with no path after it, ends the chain with the final event.
    log.ClearLooped = true;
    movement->StopPathTravel();
    EXPECT_FALSE(path->InTravel());
    EXPECT_FALSE(path->Looped());
    EXPECT_EQ(log.Entries,
              (std::vector<std::string>{"start P at 0", "stop P at 0", "start P at 0", "stop P at 0", "all at 0"}));
}

TEST_F(Movement, ChainedPathsEndWithAllTravelledOverExactlyOnTheLastNode)
{
    AddPath(movement, {{0, 10}, {10, 10}}, "A");
    TGLMovementPath* second = AddPath(movement, {{10, 10}, {20, 10}}, "B");
    Start(0);
    StepTo(1);
    // A needs 1 s and 1.5 s have passed. The three events of the handover still see x = 0, where
    // the step at 1 left the object; its move to 10 comes after them.
    StepTo(2.5); // A ends: B starts, A's last node is shown
    EXPECT_FLOAT_EQ(X(), 10);
    EXPECT_EQ(movement->ActivePathIndex(), 1);
    // Pins the start of B to 3. At 3.7 the object is at 10 + 0.7 · 10 = 17, the x in the last two
    // entries, and at 5 the second of travel is over.
    StepTo(3);
    StepTo(3.7);
    StepTo(5);
    EXPECT_FALSE(second->InTravel());
    // Compared exactly, not within float tolerance: the end takes the last node's own value and
    // not a result of the spline.
    EXPECT_EQ(X(), 20.0f);
    EXPECT_EQ(log.Entries,
              (std::vector<std::string>{"start A at 0", "stop A at 0", "start B at 0", "stop B at 17", "all at 17"}));
}

TEST_F(Movement, WithoutAutoStartTheChainStops)
{
    AddPath(movement, {{0, 10}, {10, 10}}, "A");
    TGLMovementPath* second = AddPath(movement, {{10, 10}, {20, 10}}, "B");
    // With this off the stop neither moves the active index nor raises the event for the end of
    // all paths, although the path has ended.
    movement->SetAutoStartNextPath(false);
    Start(0);
    StepTo(1);
    StepTo(3);
    EXPECT_FALSE(second->InTravel());
    EXPECT_EQ(movement->ActivePathIndex(), 0);
    EXPECT_EQ(log.Entries, (std::vector<std::string>{"start A at 0", "stop A at 0"}));
}

// ---- Index rules ----

TEST_F(Movement, DeletingAPathMovesTheActiveIndexByTheRule)
{
    struct TCase {
        int deleted;
        int active;
        int formerIndex; // the active path's index before the deletion
    };
    // Deleting behind the active path changes nothing, deleting before it shifts the index down
    // with the same path, and deleting the active one keeps index 1, which now means the former
    // third path. DeletePath returns the path that is active afterwards.
    const TCase cases[] = {{2, 1, 1}, {0, 0, 1}, {1, 1, 2}};
    for (const TCase& c : cases) {
        movement->ClearPaths();
        std::vector<TGLMovementPath*> paths;
        for (int i = 0; i < 3; ++i)
            paths.push_back(movement->AddPath());
        movement->SetActivePathIndex(1);
        TGLMovementPath* result = movement->DeletePath(c.deleted);
        EXPECT_EQ(movement->PathCount(), 2);
        EXPECT_EQ(movement->ActivePathIndex(), c.active) << "deleting " << c.deleted;
        EXPECT_EQ(result, paths[static_cast<size_t>(c.formerIndex)]) << "deleting " << c.deleted;
    }
    // The last case left two paths, so 2 is just past the end. Indices outside the list give null
    // and delete nothing.
    EXPECT_EQ(movement->DeletePath(2), nullptr) << "outside the list";
    EXPECT_EQ(movement->DeletePath(-1), nullptr);
    movement->SetActivePathIndex(-1);
    // Null here does not mean a refusal: the path is deleted, as the count shows, but there is no
    // active one to return.
    EXPECT_EQ(movement->DeletePath(0), nullptr) << "no active index";
    EXPECT_EQ(movement->PathCount(), 1);
    movement->SetActivePathIndex(0);
    EXPECT_EQ(movement->DeletePath(0), nullptr);
    EXPECT_EQ(movement->ActivePathIndex(), -1) << "none remain";
}

TEST_F(Movement, TheActivePathIndexSetter)
{
    AddPath(movement, {{0, 1}, {10, 1}});
    movement->AddPath();
    // Two paths exist, so 2 is out of range and the index stays at the -1 it began with.
    movement->SetActivePathIndex(2);
    EXPECT_EQ(movement->ActivePathIndex(), -1) << "count and above are ignored";
    movement->SetActivePathIndex(1);
    EXPECT_EQ(movement->ActivePathIndex(), 1);
    movement->SetActivePathIndex(-7);
    EXPECT_EQ(movement->ActivePathIndex(), -1) << "negative stores -1";
    EXPECT_EQ(movement->NextPath(), 0);
    // Path 0 travels from here on. The path added second has no nodes and can't travel, which is
    // what lets PrevPath leave it further down.
    movement->StartPathTravel();
    movement->SetActivePathIndex(1);
    EXPECT_EQ(movement->ActivePathIndex(), 0) << "ignored while the active path travels";
    // Unlike the setter, LastPath moves the index even while the active path travels, and it
    // doesn't stop that path.
    EXPECT_EQ(movement->LastPath(), 1) << "direct, no travel check";
    // Moves back to path 0, which has been travelling all along, so the same call on the next line
    // is refused.
    EXPECT_EQ(movement->PrevPath(), 0) << "the active path (1) does not travel";
    EXPECT_EQ(movement->PrevPath(), 0) << "travelling again: ignored";
}

TEST_F(Movement, DeletingANodeMovesTheCurrentIndexByTheRule)
{
    TGLMovementPath* path = AddPath(movement, {{0, 1}, {1, 1}, {2, 1}});
    EXPECT_EQ(path->DeleteNode(0), nullptr) << "no current index";
    path->ClearNodes();
    struct TCase {
        int deleted;
        int current;
        float resultX; // the x of the node answered
    };
    // The same rule as for paths: behind the current node nothing moves, before it the index
    // follows the node, and on it the index stays and means the node that moved up.
    const TCase cases[] = {{2, 1, 1}, {0, 0, 1}, {1, 1, 2}};
    for (const TCase& c : cases) {
        path->ClearNodes();
        for (float x : {0.f, 1.f, 2.f})
            path->AddNode()->SetX(x);
        // Set after the nodes exist, since an index outside the list is ignored.
        path->SetCurrentNodeIndex(1);
        TGLPathNode* result = path->DeleteNode(c.deleted);
        EXPECT_EQ(path->CurrentNodeIndex(), c.current) << "deleting " << c.deleted;
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->X(), c.resultX);
    }
    // An index outside the list raises here, whereas DeletePath answers it with null.
    EXPECT_THROW(path->DeleteNode(5), EListError);
    path->DeleteNode(0);
    // Removes the last of the two nodes left by the loop, so there is no node to return and the
    // current index falls back to -1.
    EXPECT_EQ(path->DeleteNode(0), nullptr);
    EXPECT_EQ(path->CurrentNodeIndex(), -1) << "none remain";
}

TEST_F(Movement, NodesInsertCopyingTheNodeBeforeAndSelectByIndex)
{
    TGLMovementPath* path = AddPath(movement, {{0, 1}, {5, 2}});
    TGLPathNode* appended = path->AddNode();
    EXPECT_EQ(appended->X(), 5);
    EXPECT_EQ(appended->Speed(), 2) << "a copy of the last node, speed included";
    // The x values are now 0, 0, 5, 5: the insertion copies the node at index 0 and pushes the
    // others up.
    TGLPathNode* inserted = path->InsertNode(1);
    EXPECT_EQ(path->Nodes()->Items(1), inserted);
    EXPECT_EQ(inserted->X(), 0) << "copies the node before";
    // There is no node before index 0 to copy, so the new one has speed 0 and not the 1 of its
    // neighbour.
    TGLPathNode* first = path->InsertNode(0);
    EXPECT_EQ(first->Speed(), 0) << "at 0 the constructor defaults";
    // The given index 0 has no effect without a node to insert: the new one goes to the end and
    // makes six.
    TGLPathNode* fresh = path->InsertNode(nullptr, 0);
    EXPECT_EQ(path->Nodes()->Items(path->NodeCount() - 1), fresh) << "a nil node appends a default node";
    EXPECT_EQ(fresh->X(), 0);
    EXPECT_THROW(path->InsertNode(path->NodeCount() + 1), EListError);
    EXPECT_THROW(path->InsertNode(-1), EListError);
    EXPECT_EQ(path->NodeCount(), 6) << "a refused insertion adds nothing";

    // The list now holds a default node, two at x = 0, two at x = 5 and a default one. Index 2 is
    // the node inserted earlier.
    path->SetCurrentNodeIndex(2);
    EXPECT_EQ(path->CurrentNode()->X(), 0);
    // CurrentNode is an object of its own, so changing it would not change the path's node.
    EXPECT_NE(path->CurrentNode(), path->Nodes()->Items(2)) << "a copy";
    // Six nodes make 9 invalid, and the setter leaves the index at 2.
    path->SetCurrentNodeIndex(9);
    EXPECT_EQ(path->CurrentNodeIndex(), 2);
    EXPECT_EQ(path->NextNode(), 3);
    path->SetCurrentNodeIndex(5);
    EXPECT_EQ(path->NextNode(), 5) << "steps back to the last";
    path->SetCurrentNodeIndex(0);
    EXPECT_EQ(path->PrevNode(), 0);
}

TEST_F(Movement, ATravellingPathRefusesNodeChangesButStillAppends)
{
    // Keeps the stop further down from going on to another path.
    movement->SetAutoStartNextPath(false);
    TGLMovementPath* path = AddPath(movement, {{0, 1}, {5, 1}});
    path->TravelPath(true);
    ASSERT_TRUE(path->InTravel());
    // While the path travels these calls return null without raising, unlike the out-of-range
    // insertions of an idle path, so callers have to check the result.
    EXPECT_EQ(path->InsertNode(0), nullptr);
    EXPECT_EQ(path->InsertNode(path->Nodes()->Items(0), 0), nullptr);
    EXPECT_EQ(path->DeleteNode(0), nullptr);
    EXPECT_EQ(path->AddNodeFromObject(object), nullptr);
    EXPECT_EQ(path->InsertNodeFromObject(object, 0), nullptr);
    // Ignored as well, so the index is still the initial -1.
    path->SetCurrentNodeIndex(1);
    EXPECT_EQ(path->CurrentNodeIndex(), -1);
    EXPECT_NE(path->AddNode(), nullptr);
    EXPECT_EQ(path->NodeCount(), 3);
    path->TravelPath(false);

    object->Position()->SetPoint(7, 8, 9);
    // Appends a copy of the last node and then takes the placement from the object. An object has
    // no path speed, so the copied 1 remains.
    TGLPathNode* fromObject = path->AddNodeFromObject(object);
    EXPECT_EQ(fromObject->Z(), 9);
    EXPECT_EQ(fromObject->Speed(), 1) << "the speed of the copied last node stays";
    EXPECT_EQ(path->AddNodeFromObject(nullptr), nullptr);
}

// ---- Records ----

const std::string cVec0001 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F";
// The digits in these names are the components in the order x, y, z, w. This one is the scale a
// node has from its constructor.
const std::string cVec1111 = "00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F";
const std::string cVec0010 = "00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00";
const std::string cVec0100 = "00 00 00 00 00 00 80 3F 00 00 00 00 00 00 00 00";
const std::string cVec1000 = "00 00 80 3F 00 00 00 00 00 00 00 00 00 00 00 00";
const std::string cVec10001 = "00 00 20 41 00 00 00 00 00 00 00 00 00 00 80 3F"; // (10, 0, 0, 1)
const std::string cFloat0 = "05 00 00 00 00 00 00 00 00 00 00";
const std::string cFloat2 = "05 00 00 00 00 00 00 00 80 00 40";

TEST(MovementRecords, EmptyMovementAndDefaultNodes)
{
    TGLMovement movement;
    // With no paths and default settings only the short form is written, without any data after
    // it.
    EXPECT_EQ(Hex(WriteRecord(movement)), "02 00 08");

    TGLPathNode node(nullptr);
    // The long form holds the position first, the scale third, and then the speed, the direction
    // and the up vector.
    EXPECT_EQ(Hex(WriteRecord(node)), "02 01 09 " + cVec0001 + " " + cVec0001 + " " + cVec1111 + " " + cFloat0 + " " +
                                          cVec0010 + " " + cVec0100)
        << "a node from the constructor has scale w 1 and writes its data";
    // The comparison that permits the short form expects a scale w of 0, while the constructor
    // sets 1. That is why a fresh node writes its data and this one does not.
    node.SetScaleAsVector({1, 1, 1, 0});
    EXPECT_EQ(Hex(WriteRecord(node)), "02 01 08");

    // False has-data sets every default, scale w 1 included.
    node.SetX(4);
    node.SetSpeed(3);
    node.SetUpAsVector({1, 0, 0, 0});
    // The node was changed beforehand, so the checks prove that reading resets it. The scale w
    // comes back as 1, not as the 0 that led to the short form.
    ReadRecord(node, Bytes("02 01 08"));
    EXPECT_EQ(node.X(), 0);
    EXPECT_EQ(node.Speed(), 0);
    EXPECT_EQ(node.ScaleAsVector()[3], 1);
    EXPECT_EQ(node.UpAsVector()[1], 1);
}

TEST(MovementRecords, OlderNodeAndPathRecordsKeepWhatTheNewItemHad)
{
    // A movement (active 0) of one version-0 path holding a version-1 node with direction (1, 0, 0) and up (0, 0, 1)
    // and a version-0 node at x = 10 that ends after its speed.
    const std::string record = "02 00 09 09 02 00 02 01 "
                               "02 00 09 08 02 FF 08 01 02 02 " // path: not looped, index -1, hidden, cubic, 2 nodes
                               "02 01 09 " +
                               cVec0001 + " " + cVec0001 + " " + cVec1111 + " " + cFloat2 + " " + cVec1000 + " " +
                               cVec0010 + " 02 00 09 " + cVec10001 + " " + cVec0001 + " " + cVec1111 + " " + cFloat2;
    TGLMovement movement;
    ReadRecord(movement, Bytes(record));
    ASSERT_EQ(movement.PathCount(), 1);
    EXPECT_EQ(movement.ActivePathIndex(), 0);
    TGLMovementPath* path = movement.Paths()->Items(0);
    ASSERT_EQ(path->NodeCount(), 2);
    // The version-0 path record stops before the rotation mode, so the path keeps the mode it was
    // made with.
    EXPECT_EQ(path->RotationMode(), rmTurnPitchRoll);
    EXPECT_EQ(path->PathSplineMode(), lsmCubicSpline);
    // This node's record has neither direction nor up. While being read it was appended as a copy
    // of the first node, so it has that node's vectors and not the defaults.
    const TGLPathNode* older = path->Nodes()->Items(1);
    EXPECT_EQ(older->X(), 10);
    EXPECT_EQ(older->Speed(), 2);
    EXPECT_EQ(older->DirectionX(), 1) << "copied from the node before";
    EXPECT_EQ(older->UpZ(), 1);
}

TEST(MovementRecords, PathDefaultsAndIndicesOutsideTheListsReadAsMinusOne)
{
    TGLMovement movement;
    ReadRecord(movement, Bytes("02 00 09 08 02 05 02 02 "
                               "02 01 08 "                                       // a path without data
                               "02 01 09 09 02 07 08 04 02 01 02 01 08 02 01")); // looped, index 7, 1 node, up-dir
    // Checked with ASSERT because the lines below index into the list.
    ASSERT_EQ(movement.PathCount(), 2);
    EXPECT_FALSE(movement.AutoStartNextPath());
    EXPECT_EQ(movement.ActivePathIndex(), -1) << "5 with two paths";
    const TGLMovementPath* empty = movement.Paths()->Items(0);
    EXPECT_FALSE(empty->Looped());
    EXPECT_EQ(empty->PathSplineMode(), lsmCubicSpline);
    const TGLMovementPath* looped = movement.Paths()->Items(1);
    EXPECT_TRUE(looped->Looped());
    EXPECT_EQ(looped->CurrentNodeIndex(), -1) << "7 with one node";
    EXPECT_EQ(looped->PathSplineMode(), lsmSegments);
    EXPECT_EQ(looped->RotationMode(), rmUpDirection);

    // Written back: the movement with its data, the first path as "02 01 08".
    EXPECT_EQ(Hex(WriteRecord(movement)).substr(0, 32), "02 00 09 08 02 FF 02 02 02 01 08");
}

TEST(MovementRecords, TruncatedRecordsRaiseCleanly)
{
    // Covers a looped path with two nodes and one without any, so the cuts fall inside the
    // movement, the paths and the nodes.
    TGLMovement source;
    TGLMovementPath* path = source.AddPath();
    path->AddNode()->SetSpeed(1);
    path->AddNode()->SetX(3);
    path->SetLooped(true);
    source.AddPath();
    const std::string full = WriteRecord(source);
    // Starts with no bytes at all and goes up to one short of the full record. A fresh movement
    // for each length keeps a half-read one from affecting the next, and its destructor also has
    // to cope with what was read.
    for (size_t n = 0; n < full.size(); ++n) {
        TGLMovement movement;
        EXPECT_ANY_THROW(ReadRecord(movement, full.substr(0, n))) << n << " of " << full.size() << " bytes";
    }
    TGLMovement movement;
    ReadRecord(movement, full);
    // Shows that the source record was valid, so the failures above come from the cut alone.
    EXPECT_EQ(WriteRecord(movement), full);
}

TEST(MovementRecords, ASplineModeOutsideTheEnumerationIsAReadError)
{
    TGLMovement movement;
    // The spline mode follows the hidden flag and is 06 here, beyond the enumeration. An index
    // outside its list is replaced by -1, but a bad mode ends the reading.
    EXPECT_THROW(ReadRecord(movement, Bytes("02 00 09 09 02 FF 02 01 02 01 09 08 02 FF 08 06 02 00 02 00")),
                 EReadError);
}

// Only the stepped scene, without a movement or an event log, so each test makes the movement it
// needs.
class MovementStreams : public motiontest::SteppedScene {};

TEST_F(MovementStreams, AThreePathMovementRoundTripsThroughBehavioursData)
{
    TGLMovement* movement = GetOrCreateMovement(object);
    TGLMovementPath* first = movement->AddPath();
    first->AddNode()->SetSpeed(2);
    // Only x is set; the speed of 2 comes from the copied first node and is checked after reading.
    first->AddNode()->SetX(4);
    first->SetLooped(true);
    TGLMovementPath* second = movement->AddPath();
    for (int i = 0; i < 3; ++i)
        second->AddNode()->SetZ(static_cast<float>(i));
    second->SetRotationMode(rmUpDirection);
    second->SetPathSplineMode(lsmLines);
    second->SetCurrentNodeIndex(2);
    // A path without nodes, to see that its short record keeps its place in the list.
    movement->AddPath();
    movement->SetActivePathIndex(1);
    movement->SetAutoStartNextPath(false);
    object->SetName("Mover");

    TStringStream stream;
    WriteComponentToStream(stream, object);
    EXPECT_NE(stream.DataString().find("BehavioursData"), std::string::npos);
    // Made without an owner, so the test has to delete it at the end.
    auto* read = new TGLDummyCube(nullptr);
    // Writing left the stream at its end; reading must begin at the start.
    stream.SetPosition(0);
    ReadComponentFromStream(stream, read);
    TGLMovement* copy = GetMovement(read);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->PathCount(), 3);
    EXPECT_EQ(copy->ActivePathIndex(), 1);
    EXPECT_FALSE(copy->AutoStartNextPath());
    EXPECT_TRUE(copy->Paths()->Items(0)->Looped());
    EXPECT_EQ(copy->Paths()->Items(0)->Nodes()->Items(1)->Speed(), 2);
    EXPECT_EQ(copy->Paths()->Items(1)->CurrentNodeIndex(), 2);
    EXPECT_EQ(copy->Paths()->Items(1)->RotationMode(), rmUpDirection);
    EXPECT_EQ(copy->Paths()->Items(1)->PathSplineMode(), lsmLines);
    EXPECT_EQ(copy->Paths()->Items(2)->NodeCount(), 0);
    // Comparing the two records also covers the fields not checked one by one above.
    EXPECT_EQ(WriteRecord(*copy), WriteRecord(*movement));
    delete read;
}

// ---- The path line ----

TEST_F(MovementStreams, AShownPathHasALineAmongTheSceneObjects)
{
    TGLMovement* movement = GetOrCreateMovement(object);
    TGLMovementPath* path = movement->AddPath();
    path->AddNode()->SetX(1);
    path->SetPathSplineMode(lsmBezierSpline);
    path->SetShowPath(true);
    TGLLines* line = path->PathLine();
    ASSERT_NE(line, nullptr);
    // The cube and the line. The line hangs under the root of the scene objects and not under the
    // cube, so it does not move along with the travelling object; the cube only owns it.
    EXPECT_EQ(scene.Objects()->Count(), 2);
    EXPECT_EQ(line->Parent(), scene.Objects());
    EXPECT_EQ(line->Owner(), object);
    EXPECT_EQ(line->SplineMode(), lsmBezierSpline);
    // The line still has one node after this. The next change through a node's setter rebuilds it
    // with both.
    path->AddNode();
    EXPECT_EQ(line->Nodes()->Count(), 1) << "AddNode does not rebuild the line";
    path->Nodes()->Items(1)->SetX(6);
    EXPECT_EQ(line->Nodes()->Count(), 2) << "a node's setter does";
    path->SetPathSplineMode(lsmLines);
    EXPECT_EQ(line->SplineMode(), lsmLines);
    // Hiding frees the line and takes it out of the scene; showing the path again makes a new one.
    path->SetShowPath(false);
    EXPECT_EQ(path->PathLine(), nullptr);
    EXPECT_EQ(scene.Objects()->Count(), 1);

    path->SetShowPath(true);
    delete path->PathLine(); // freed by someone else: the path hears of it
    EXPECT_EQ(path->PathLine(), nullptr);
}

TEST_F(MovementStreams, AShownPathLoadedOutsideASceneGetsItsLineOnceInOne)
{
    TGLMovement* movement = GetOrCreateMovement(object);
    TGLMovementPath* path = movement->AddPath();
    path->AddNode();
    path->AddNode()->SetX(2);
    path->SetShowPath(true);
    object->SetName("Mover");
    TStringStream stream;
    WriteComponentToStream(stream, object);
    object->SetName("Source");

    auto* outside = new TGLDummyCube(nullptr);
    stream.SetPosition(0);
    ReadComponentFromStream(stream, outside);
    TGLMovementPath* readPath = GetMovement(outside)->Paths()->Items(0);
    // The flag is kept even though no line can be made yet; the step below relies on it.
    EXPECT_TRUE(readPath->ShowPath());
    EXPECT_EQ(readPath->PathLine(), nullptr) << "no scene yet";
    scene.Objects()->AddChild(outside);
    StepTo(1);
    ASSERT_NE(readPath->PathLine(), nullptr) << "made at the first step in a scene";
    EXPECT_EQ(readPath->PathLine()->Nodes()->Count(), 2);

    // Read by an object already in the scene: its Loaded makes the line.
    auto* inside = scene.Objects()->AddNewChild<TGLDummyCube>();
    // The same stream is read a second time, so it has to be rewound again.
    stream.SetPosition(0);
    ReadComponentFromStream(stream, inside);
    EXPECT_NE(GetMovement(inside)->Paths()->Items(0)->PathLine(), nullptr);
    delete outside;
    delete inside;
}

// ---- Freeing while travelling ----

TEST_F(Movement, FreeingAnObjectWhoseLoopedPathTravelsCallsNoHandler)
{
    // Looped, shown and in travel: the case where an ordinary stop would fire events and restart
    // the path.
    TGLMovementPath* path = AddPath(movement, {{0, 10}, {10, 10}}, "P");
    path->SetLooped(true);
    path->SetShowPath(true);
    Start(0);
    StepTo(1);
    log.Entries.clear();
    // The object takes its movement and path with it, so the fixture's pointers to them must not
    // be used after this line.
    delete object;
    EXPECT_TRUE(log.Entries.empty());
    // Checks that the scene can still be stepped once the travelling object is gone.
    StepTo(2);
}

TEST_F(Movement, ClearingPathsFiresTheStopEventsAndLeavesNothingTravelling)
{
    TGLMovementPath* path = AddPath(movement, {{0, 10}, {10, 10}}, "P");
    AddPath(movement, {{0, 10}, {10, 10}}, "Q");
    path->SetLooped(true);
    Start(0);
    // Drops the start entry, so the list below holds only what clearing the paths causes.
    log.Entries.clear();
    movement->ClearPaths();
    EXPECT_EQ(movement->PathCount(), 0);
    EXPECT_EQ(movement->ActivePathIndex(), -1);
    // The looped path restarts once, then stops for good as it goes and, being the last, ends the chain.
    EXPECT_EQ(log.Entries, (std::vector<std::string>{"stop P at 0", "start P at 0", "stop P at 0", "all at 0"}));
}

TEST_F(Movement, AStopHandlerThatDeletesItsPathEndsTheChainThere)
{
    TGLMovementPath* path = AddPath(movement, {{0, 10}, {10, 10}}, "P");
    AddPath(movement, {{0, 10}, {10, 10}}, "Q");
    path->SetLooped(true);
    // Runs inside the step, while the path is still handling its own end. The path is looped, so
    // it would restart if it had survived.
    log.AfterStop = [this](TGLMovementPath* stopped) { movement->DeletePath(stopped); };
    Start(0);
    StepTo(1);
    StepTo(3);
    // Only Q is left. It has not started and the event for the end of all paths has not come,
    // since the deleted path can't hand over.
    ASSERT_EQ(movement->PathCount(), 1);
    EXPECT_FALSE(movement->Paths()->Items(0)->InTravel()) << "nothing chains from a deleted path";
    EXPECT_EQ(log.Entries, (std::vector<std::string>{"start P at 0", "stop P at 0"}));
    StepTo(4);
}

TEST_F(Movement, AStopHandlerThatFreesTheMovementLeavesTheStepCleanly)
{
    TGLMovementPath* path = AddPath(movement, {{0, 10}, {10, 10}}, "P");
    AddPath(movement, {{0, 10}, {10, 10}}, "Q");
    path->SetLooped(true);
    // Goes further than deleting the path: the movement that raised the event is gone when the
    // handler returns, and the step must not touch it again.
    log.AfterStop = [this](TGLMovementPath*) {
        delete movement;
        movement = nullptr;
    };
    Start(0);
    StepTo(1);
    StepTo(3);
    // Freeing the movement also removes it from its object, so the lookup finds none.
    EXPECT_EQ(GetMovement(object), nullptr);
    EXPECT_EQ(log.Entries, (std::vector<std::string>{"start P at 0", "stop P at 0"}));
    StepTo(4);
}

// Deleting a travelling path stops it first; a stop handler that frees the movement leaves no path to give back.
TEST_F(Movement, AStopHandlerThatFreesTheMovementWhileItsPathIsDeletedLeavesNoPath)
{
    AddPath(movement, {{0, 10}, {10, 10}}, "P");
    log.AfterStop = [this](TGLMovementPath*) {
        delete movement;
        movement = nullptr;
    };
    Start(0);
    StepTo(1);
    // The handler sets the member to null during the call, so the call goes through a copy of the
    // pointer. After it the copy points to a freed object and is not used again.
    TGLMovement* deleting = movement;
    EXPECT_EQ(deleting->DeletePath(0), nullptr);
    EXPECT_EQ(GetMovement(object), nullptr);
    EXPECT_EQ(log.Entries, (std::vector<std::string>{"start P at 0", "stop P at 0"}));
}

TEST_F(Movement, NodesTakenAwayThroughTheCollectionWhileTravellingStopThePath)
{
    // Kept outside the loop so the scene's time goes on rising in the second round.
    double t = 0;
    for (int left : {1, 0}) {
        SCOPED_TRACE(left);
        TGLMovementPath* path = AddPath(movement, {{0, 1}, {10, 1}}, "P");
        movement->SetActivePathIndex(-1);
        // The first round's path stays in the movement, so the new path has another index in the
        // second round.
        Start(path->Index());
        // Pins the start; the step one second later, at speed 1, puts the object at x = 1.
        StepTo(t += 10);
        StepTo(t += 1);
        ASSERT_FLOAT_EQ(X(), 1);
        // Goes to the collection directly, because DeleteNode refuses while the path travels. What
        // remains, one node or none, is too short for a segment.
        while (path->NodeCount() > left)
            path->Nodes()->Delete(path->NodeCount() - 1);
        log.Entries.clear();
        // The step notices the missing nodes, stops the path and leaves the object alone. The path
        // is the last one, so the chain ends too.
        StepTo(t += 1);
        EXPECT_FALSE(path->InTravel());
        EXPECT_FLOAT_EQ(X(), 1) << "left where the last step placed it";
        EXPECT_EQ(log.Entries, (std::vector<std::string>{"stop P at 1", "all at 1"}));
    }
}

// ---- Scene-wide ----

TEST_F(Movement, StartAllMovementsVisitsTheChosenTreesOnly)
{
    AddPath(movement, {{0, 1}, {10, 1}});
    auto* child = object->AddNewChild<TGLDummyCube>();
    TGLMovement* childMovement = GetOrCreateMovement(child);
    AddPath(childMovement, {{0, 1}, {10, 1}});
    auto* camera = scene.Cameras()->AddNewChild<TGLCamera>();
    TGLMovement* cameraMovement = GetOrCreateMovement(camera);
    AddPath(cameraMovement, {{0, 1}, {10, 1}});
    TGLMovement* rootMovement = GetOrCreateMovement(scene.Objects());
    AddPath(rootMovement, {{0, 1}, {10, 1}});

    // The first flag chooses the cameras and the second the objects. No active index was set on
    // these movements, so the start also picks their first path.
    StartAllMovements(&scene, false, true);
    EXPECT_TRUE(movement->ActivePath()->InTravel());
    EXPECT_TRUE(childMovement->ActivePath()->InTravel());
    EXPECT_TRUE(rootMovement->ActivePath()->InTravel()) << "the root is visited too";
    EXPECT_EQ(cameraMovement->ActivePathIndex(), -1) << "cameras left alone";
    StartAllMovements(&scene, true, false);
    EXPECT_TRUE(cameraMovement->ActivePath()->InTravel());
    // Reaches the child but not the camera, which shows that stopping follows the same two flags.
    StopAllMovements(&scene, false, true);
    EXPECT_FALSE(childMovement->ActivePath()->InTravel());
    EXPECT_TRUE(cameraMovement->ActivePath()->InTravel());
    StopAllMovements(&scene, true, true);
    EXPECT_FALSE(cameraMovement->ActivePath()->InTravel());
    // A null scene is accepted; the test passes if the call returns.
    StartAllMovements(nullptr, true, true);
}

TEST_F(Movement, AssignCopiesPathsAndAutoStartButNotTheActiveIndex)
{
    TGLMovementPath* path = AddPath(movement, {{0, 1}, {10, 3}});
    path->SetLooped(true);
    path->SetShowPath(true);
    path->SetName("P");
    movement->SetActivePathIndex(0);
    movement->SetAutoStartNextPath(false);
    // This movement belongs to no object, which is enough for assigning and comparing.
    TGLMovement copy;
    copy.Assign(movement);
    ASSERT_EQ(copy.PathCount(), 1);
    EXPECT_EQ(copy.ActivePathIndex(), -1);
    EXPECT_FALSE(copy.AutoStartNextPath());
    const TGLMovementPath* copied = copy.Paths()->Items(0);
    EXPECT_TRUE(copied->Looped());
    // The shown line and the name stay with the source, while looping, the nodes and their speeds
    // are copied.
    EXPECT_FALSE(copied->ShowPath());
    EXPECT_EQ(copied->Name(), "");
    EXPECT_EQ(copied->Nodes()->Items(1)->Speed(), 3);
    EXPECT_TRUE(copied->Nodes()->Items(1)->EqualNode(path->Nodes()->Items(1)));
    // Node 0 has x 0 and speed 1, node 1 has 10 and 3. The comparison must tell them apart, or the
    // match above would prove nothing.
    EXPECT_FALSE(copied->Nodes()->Items(0)->EqualNode(path->Nodes()->Items(1)));
}

} // namespace
} // namespace vx
