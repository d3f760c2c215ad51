// Node lists: what a node stores and shows, how changes reach the owner, the geometric operations, the spline
// through the nodes and the tessellated outline (its GLU calls recorded, a self-intersecting outline drawn, a
// tessellator error and a failed allocation of GLU's combine callback raised after the polygon).
#include "engine/base/BaseClasses.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/GLNodes.h"
#include "engine/objects/ObjectsScene.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "support/ErrorText.h"
#include "support/GLStub.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace vx::test {
// While set, every allocation through operator new in this executable fails.
std::atomic<bool> gRefuseAllocations{false};
} // namespace vx::test

// The replacements pair malloc with free, which gcc cannot see through once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Replaces the global allocator for the whole executable, so a test can make allocations fail
// inside engine code it has no other way to reach. The library's default operator new[] and
// nothrow forms end up here too. With the flag clear this is plain malloc.
void* operator new(std::size_t size)
{
    // A relaxed load is enough, because the flag guards no other data and only its own value
    // matters.
    if (vx::test::gRefuseAllocations.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    // malloc(0) may return null, but operator new must give a usable pointer for size 0, so one
    // byte is requested instead.
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Must stay paired with the malloc above; free accepts null, as delete requires.
void operator delete(void* p) noexcept
{
    std::free(p);
}

// The compiler may call this sized form when it knows the object's size. The size is ignored,
// since free needs only the pointer.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace vx {
namespace {

using test::TGLStub;

// An owner of a published node list that counts the notifications it hears.
class TNodesOwner : public TGLUpdateAbleComponent {
    VX_CLASS(TNodesOwner, TGLUpdateAbleComponent)
public:
    // The list is made with this component as its owner, which is how changes to its nodes arrive
    // at NotifyChange.
    explicit TNodesOwner(TComponent* AOwner) : TGLUpdateAbleComponent(AOwner), nodes_(new TGLNodes(this)) {}
    ~TNodesOwner() override { delete nodes_; }
    static void Publish(TPublisher& p) { p.Property("Nodes", &TNodesOwner::Nodes, &TNodesOwner::SetNodes); }
    // Only counts and remembers the sender; nothing is passed on to the base class.
    void NotifyChange(TObject* Sender) override
    {
        ++notifications;
        lastSender = Sender;
    }
    TGLNodes* Nodes() const { return nodes_; }
    // Assigns into the existing list and leaves the pointer alone, so the list made in the
    // constructor is the one the destructor deletes.
    void SetNodes(TGLNodes* value) { nodes_->Assign(value); }

    int notifications = 0;
    TObject* lastSender = nullptr;

private:
    TGLNodes* nodes_;
};

TEST(Nodes, DisplayNameAndSetters)
{
    TNodesOwner owner(nullptr);
    TGLNode* node = owner.Nodes()->Add();
    // Reset after Add, so that the count below covers the setters alone.
    owner.notifications = 0;
    node->SetX(1);
    node->SetY(2.5f);
    node->SetZ(-3);
    // The name has four decimals per coordinate and leaves W out.
    EXPECT_EQ(node->GetDisplayName(), "1.0000; 2.5000; -3.0000");
    EXPECT_EQ(owner.notifications, 3);
    // The owner hears from the list, not from the node that changed.
    EXPECT_EQ(owner.lastSender, owner.Nodes());
    node->SetX(1);
    EXPECT_EQ(owner.notifications, 4) << "no test for an unchanged value";
    TGLNode* other = owner.Nodes()->Add();
    owner.notifications = 0;
    node->SetW(7);
    // SetW sent one notification; the count of 1 below shows that Assign adds none, although it
    // copies all four components.
    other->Assign(node);
    EXPECT_EQ(other->AsVector(), (TVector{1, 2.5f, -3, 7}));
    EXPECT_EQ(owner.notifications, 1) << "Assign is silent";
    // While updating nothing is sent; the end sends one.
    owner.notifications = 0;
    // Both a changed node and an added node fall inside the bracket, and together they give a
    // single notification at EndUpdate.
    owner.Nodes()->BeginUpdate();
    node->SetX(4);
    owner.Nodes()->AddNode(1, 2, 3);
    EXPECT_EQ(owner.notifications, 0);
    owner.Nodes()->EndUpdate();
    EXPECT_EQ(owner.notifications, 1);
}

TEST(Nodes, AddNodeForms)
{
    TNodesOwner owner(nullptr);
    TGLNodes* nodes = owner.Nodes();
    TGLCoordinates coords(nullptr, TVector{1, 2, 3, 1}, csPoint);
    nodes->AddNode(&coords);
    nodes->AddNode(4, 5, 6);
    nodes->AddNode(TAffineVector{7, 8, 9});
    nodes->AddNode(TVector{10, 11, 12, 13});
    ASSERT_EQ(nodes->Count(), 4);
    // Coordinates and TVector keep the W they bring, 1 here and 13 for the last node. The two
    // forms without a W are compared by X, Y and Z only.
    EXPECT_EQ(nodes->Items(0)->AsVector(), (TVector{1, 2, 3, 1}));
    EXPECT_EQ(nodes->Items(1)->AsAffineVector(), (TAffineVector{4, 5, 6}));
    EXPECT_EQ(nodes->Items(2)->AsAffineVector(), (TAffineVector{7, 8, 9}));
    EXPECT_EQ(nodes->Items(3)->AsVector(), (TVector{10, 11, 12, 13}));
    EXPECT_EQ(nodes->First(), nodes->Items(0));
    EXPECT_EQ(nodes->Last(), nodes->Items(3));
    EXPECT_EQ(nodes->FindItemID(nodes->Items(2)->ID()), nodes->Items(2));
    // The copy belongs to the caller, hence the unique_ptr. A null source gives a null copy.
    std::unique_ptr<TGLNodes> copy(TGLNodes::CreateCopy(nodes, nullptr));
    ASSERT_EQ(copy->Count(), 4);
    EXPECT_EQ(copy->Items(3)->AsVector(), (TVector{10, 11, 12, 13}));
    EXPECT_EQ(TGLNodes::CreateCopy(nullptr, nullptr), nullptr);
    TGLNodes empty(nullptr);
    // On an empty list First and Last return null instead of raising an error.
    EXPECT_EQ(empty.First(), nullptr);
    EXPECT_EQ(empty.Last(), nullptr);
}

TEST(Nodes, StoredCoordinatesAreOnlyTheNonZeroOnes)
{
    // Registered for the length of this test and taken out again at its end, because the registry
    // is shared by the whole executable.
    RegisterClass(TNodesOwner::StaticClass());
    TNodesOwner owner(nullptr);
    owner.Nodes()->AddNode(0, 0, 0);
    owner.Nodes()->AddNode(0, 2, 0);
    TMemoryStream binary;
    WriteComponentToStream(binary, &owner);
    // Writing leaves the position at the end of the stream, so it has to be rewound before each of
    // the two reads.
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    const std::string form(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
    // Neither node has an X or Z other than zero, so those names must be absent from the entire
    // text, while the second node's Y is present.
    EXPECT_EQ(form.find("X ="), std::string::npos) << form;
    EXPECT_EQ(form.find("Z ="), std::string::npos) << form;
    EXPECT_NE(form.find("Y = 2"), std::string::npos) << form;
    binary.SetPosition(0);
    TNodesOwner read(nullptr);
    ReadComponentFromStream(binary, &read);
    ASSERT_EQ(read.Nodes()->Count(), 2);
    // A node with nothing stored still takes its place in the list, and its absent coordinates
    // read back as zero.
    EXPECT_EQ(read.Nodes()->Items(0)->AsVector(), (TVector{0, 0, 0, 0}));
    EXPECT_EQ(read.Nodes()->Items(1)->AsVector(), (TVector{0, 2, 0, 0}));
    UnRegisterClass(TNodesOwner::StaticClass());
}

TEST(Nodes, GeometricOperations)
{
    TNodesOwner owner(nullptr);
    TGLNodes* nodes = owner.Nodes();
    // An empty list gives the zero vector, not the result of dividing by a count of zero.
    EXPECT_EQ(nodes->Barycenter(), (TAffineVector{0, 0, 0}));
    TAffineVector min{}, max{};
    nodes->GetExtents(min, max);
    // With no nodes the extents are inverted, min at plus infinity and max at minus infinity, so
    // callers must check for an empty list before using them as a box.
    EXPECT_TRUE(std::isinf(min[0]) && min[0] > 0);
    EXPECT_TRUE(std::isinf(max[2]) && max[2] < 0);

    nodes->AddNode(0, 0, 0);
    // A direction needs two distinct points; without them the result is a zero vector, not NaN
    // from normalizing a zero length.
    EXPECT_EQ(nodes->Vector(0), (TAffineVector{0, 0, 0})) << "one node";
    nodes->AddNode(0, 0, 0);
    EXPECT_EQ(nodes->Vector(0), (TAffineVector{0, 0, 0})) << "two equal nodes";
    EXPECT_THAT(ErrorOf([&] { nodes->Vector(2); }), testing::HasSubstr("Node index out of range"));
    // From here on the nodes are (0,0,0), (2,0,0) and, once added, (2,4,0).
    nodes->Items(1)->SetAsAffineVector({2, 0, 0});
    nodes->AddNode(2, 4, 0);
    // An end node has one neighbour, so its direction is that of the single segment: (2,0,0)
    // normalized is (1,0,0). The inner node uses the line from its previous to its next node,
    // (2,4,0), and the last one (0,4,0), which gives (0,1,0).
    EXPECT_EQ(nodes->Vector(0), (TAffineVector{1, 0, 0}));
    EXPECT_EQ(nodes->Vector(1), VectorNormalize(TAffineVector{2, 4, 0})) << "from the neighbours";
    EXPECT_EQ(nodes->Vector(2), (TAffineVector{0, 1, 0}));
    // The cross product of the edges (2,0,0) and (0,4,0) is (0,0,8), so counter-clockwise nodes in
    // the XY plane have a normal along +z.
    EXPECT_EQ(nodes->Normal(), (TAffineVector{0, 0, 1}));
    // The mean of the nodes: (0 + 2 + 2) / 3 for X and (0 + 0 + 4) / 3 for Y.
    EXPECT_EQ(nodes->Barycenter(), (TAffineVector{4.0f / 3, 4.0f / 3, 0}));
    nodes->GetExtents(min, max);
    EXPECT_EQ(min, (TAffineVector{0, 0, 0}));
    EXPECT_EQ(max, (TAffineVector{2, 4, 0}));

    owner.notifications = 0;
    // Node 2 goes from (2,4,0) to (3,5,1), then (6,5,0.5), then (12,10,1). Each operation sends
    // one notification however many nodes it moves.
    nodes->Translate({1, 1, 1});
    nodes->Scale({2, 1, 0.5f});
    nodes->Scale(2);
    EXPECT_EQ(owner.notifications, 3);
    EXPECT_EQ(nodes->Items(2)->AsAffineVector(), (TAffineVector{12, 10, 1}));
}

TEST(Nodes, Rotations)
{
    TGLNodes nodes(nullptr);
    nodes.AddNode(0, 1, 0);
    // Angles are in degrees. A positive quarter turn about X takes +y to -z, the opposite of the
    // right-hand rule, whereas the turns about Y and Z below follow it. Each step starts from the
    // result of the one before: (0,0,-1), then (-1,0,0), then (0,-1,0).
    nodes.RotateAroundX(90);
    EXPECT_NEAR(nodes.Items(0)->X(), 0, 1e-6);
    EXPECT_NEAR(nodes.Items(0)->Y(), 0, 1e-6);
    EXPECT_NEAR(nodes.Items(0)->Z(), -1, 1e-6);
    nodes.RotateAroundY(90);
    EXPECT_NEAR(nodes.Items(0)->X(), -1, 1e-6);
    EXPECT_NEAR(nodes.Items(0)->Z(), 0, 1e-6);
    nodes.RotateAroundZ(90);
    EXPECT_NEAR(nodes.Items(0)->X(), 0, 1e-6);
    EXPECT_NEAR(nodes.Items(0)->Y(), -1, 1e-6);
}

TEST(Nodes, ArcAppendsWithOneNotification)
{
    TNodesOwner owner(nullptr);
    owner.notifications = 0;
    // Two segments need three nodes, at 0, 45 and 90 degrees, both ends included. At 45 degrees X
    // and Y are both the square root of 0.5.
    owner.Nodes()->AddXYArc(1, 1, 0, 90, 2, {0, 0, 0});
    EXPECT_EQ(owner.notifications, 1);
    ASSERT_EQ(owner.Nodes()->Count(), 3);
    const TVector& a = owner.Nodes()->Items(0)->AsVector();
    const TVector& b = owner.Nodes()->Items(1)->AsVector();
    const TVector& c = owner.Nodes()->Items(2)->AsVector();
    EXPECT_EQ(a, (TVector{1, 0, 0, 1}));
    EXPECT_NEAR(b[0], std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(b[1], std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(c[0], 0, 1e-6);
    EXPECT_NEAR(c[1], 1, 1e-6);
    // No segment: nothing appended, nothing sent.
    owner.notifications = 0;
    owner.Nodes()->AddXYArc(1, 1, 0, 90, 0, {0, 0, 0});
    EXPECT_EQ(owner.Nodes()->Count(), 3);
    EXPECT_EQ(owner.notifications, 0);
}

TEST(Nodes, SplineThroughTheNodes)
{
    TGLNodes nodes(nullptr);
    nodes.AddNode(0, 0, 1);
    nodes.AddNode(2, 4, 1);
    // The caller owns the spline. Its parameter counts nodes, so 0.5 is halfway between nodes 0
    // and 1; with only two nodes the curve is straight and passes through their mean, (1,2,1).
    std::unique_ptr<TCubicSpline> spline(nodes.CreateNewCubicSpline());
    EXPECT_NEAR(spline->SplineX(0.5f), 1, 1e-5);
    EXPECT_NEAR(spline->SplineY(0.5f), 2, 1e-5);
    EXPECT_NEAR(spline->SplineZ(0.5f), 1, 1e-5);
    EXPECT_EQ(spline->SplineW(0.5f), 0.0f);
}

// ---- Tessellation through the recording stand-in ----

// The stub's tessellator: hands out a dummy object, records vertex data and can report an error at the end.
struct TTessRecorder {
    // The state is static because GLU takes plain function pointers, which carry no object.
    // Vertices pile up across polygons until Install or the test clears them.
    static inline std::vector<void*> vertices;
    // The coordinates handed with each vertex (the data may point into the call's own pool).
    static inline std::vector<std::array<double, 3>> coordinates;
    static inline void (*errorCallback)(GLenum, void*) = nullptr;
    // What the caller gave to gluTessBeginPolygon; the _DATA callbacks receive it as their last
    // argument.
    static inline void* polygonData = nullptr;
    static inline bool failAtEnd = false;
    // Replays the recorded vertices through GLU's vertex callback when the polygon ends.
    static inline bool replayAtEnd = false;
    static inline void (*vertexCallback)(void*, void*) = nullptr;
    static inline int deleted = 0;
    // Exists only to give New a non-null address; the handle is never dereferenced here.
    static inline int dummy = 0;
    // Calls GLU's combine callback this many times when the polygon ends, refusing allocations meanwhile when
    // refuseInCombine is set; notes what each call gave back.
    static inline int combinesAtEnd = 0;
    static inline bool refuseInCombine = false;
    static inline void (*combineCallback)(GLdouble*, void**, GLfloat*, void**, void*) = nullptr;
    // The vertex each call gave back, read at once (it lives as long as the tessellation).
    static inline std::vector<std::array<float, 3>> combined;

    static GLUtesselator* New() { return reinterpret_cast<GLUtesselator*>(&dummy); }
    static void Delete(GLUtesselator*) { ++deleted; }
    // Keeps just the three callbacks the tests fire and ignores the rest. Each pointer is cast
    // back to its real signature before it is called, which must match the function that was
    // registered.
    static void Callback(GLUtesselator*, GLenum which, TGLUCallback fn)
    {
        if (which == GLU_TESS_ERROR_DATA)
            errorCallback = reinterpret_cast<void (*)(GLenum, void*)>(fn);
        if (which == GLU_TESS_VERTEX_DATA)
            vertexCallback = reinterpret_cast<void (*)(void*, void*)>(fn);
        if (which == GLU_TESS_COMBINE_DATA)
            combineCallback = reinterpret_cast<void (*)(GLdouble*, void**, GLfloat*, void**, void*)>(fn);
    }
    static void BeginPolygon(GLUtesselator*, void* data) { polygonData = data; }
    // The data pointer is stored as it is, so tests can compare it with a node's address. The
    // coordinates are copied because the caller's array need not outlive the call.
    static void Vertex(GLUtesselator*, GLdouble* coords, void* data)
    {
        vertices.push_back(data);
        coordinates.push_back({coords[0], coords[1], coords[2]});
    }
    // Plays GLU's part at the end of a polygon: combine calls first, then the vertices, then the
    // errors. Each stage is off unless a test asks for it.
    static void EndPolygon(GLUtesselator*)
    {
        for (int i = 0; i < combinesAtEnd; ++i) {
            // Y differs per call, so every result can be matched to its call: call 5 must give
            // back 1.25.
            GLdouble coords[3] = {0.5, 0.25 * i, 0};
            // Two of the four parents are null, as GLU may pass them. At least two vertices must
            // have been recorded by now.
            void* data[4] = {vertices[0], vertices[1], nullptr, nullptr};
            GLfloat weights[4] = {0.5f, 0.5f, 0, 0};
            void* out = nullptr;
            // Refusal covers the combine call alone; the recorder's own push_back below has to be
            // able to allocate.
            test::gRefuseAllocations = refuseInCombine;
            try {
                combineCallback(coords, data, weights, &out, polygonData);
            } catch (...) {
                // Clear the flag before passing the exception on, or every later allocation in the
                // executable would fail as well.
                test::gRefuseAllocations = false;
                throw;
            }
            test::gRefuseAllocations = false;
            const auto* v = static_cast<const float*>(out);
            // A null result is noted as (-1,-1,-1), which none of the coordinates handed in can
            // equal.
            combined.push_back(v != nullptr ? std::array<float, 3>{v[0], v[1], v[2]}
                                            : std::array<float, 3>{-1, -1, -1});
        }
        if (replayAtEnd)
            for (void* v : vertices)
                vertexCallback(v, polygonData);
        if (failAtEnd) {
            // Two different codes are reported, so a test can tell whether the first or the last
            // one was kept.
            errorCallback(GLU_TESS_MISSING_END_CONTOUR, polygonData);
            errorCallback(GLU_TESS_NEED_COMBINE_CALLBACK, polygonData);
        }
    }
    // Call it after creating the stub and before rendering. It returns the switches and records to
    // their defaults, so calling it again starts a fresh run within the same test.
    static void Install(TGLStub& stub)
    {
        vertices.clear();
        coordinates.clear();
        failAtEnd = false;
        replayAtEnd = false;
        deleted = 0;
        combinesAtEnd = 0;
        refuseInCombine = false;
        combined.clear();
        // GLU entries not overridden here, such as gluTessNormal and gluTessEndContour, stay with
        // the stub, which counts their calls.
        stub.Override("gluNewTess", reinterpret_cast<void*>(&New));
        stub.Override("gluDeleteTess", reinterpret_cast<void*>(&Delete));
        stub.Override("gluTessCallback", reinterpret_cast<void*>(&Callback));
        stub.Override("gluTessBeginPolygon", reinterpret_cast<void*>(&BeginPolygon));
        stub.Override("gluTessVertex", reinterpret_cast<void*>(&Vertex));
        stub.Override("gluTessEndPolygon", reinterpret_cast<void*>(&EndPolygon));
    }
};

TEST(NodesTessellation, PassesTheNodesInEitherOrder)
{
    TGLStub stub;
    TTessRecorder::Install(stub);
    TGLNodes nodes(nullptr);
    nodes.AddNode(0, 0, 0);
    nodes.AddNode(1, 0, 0);
    // Below three nodes the method makes no GL or GLU call at all, so no tessellator is created
    // either.
    nodes.RenderTesselatedPolygon(false);
    EXPECT_TRUE(stub.Calls().empty()) << "two nodes draw nothing";
    nodes.AddNode(1, 1, 0);
    nodes.AddNode(0, 1, 0);
    const TAffineVector normal{0, 0, 1};
    // A given normal goes to both the tessellator and GL, once each. With a division of 1 the
    // vertices are the nodes themselves, passed by address and not copied.
    nodes.RenderTesselatedPolygon(false, &normal, 1);
    ASSERT_EQ(TTessRecorder::vertices.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(TTessRecorder::vertices[i], nodes.Items(i)->AsAddress()) << i;
    EXPECT_EQ(stub.Count("gluTessNormal"), 1);
    EXPECT_EQ(stub.Count("glNormal3fv"), 1);
    EXPECT_EQ(TTessRecorder::deleted, 1);
    TTessRecorder::vertices.clear();
    // The last argument reverses the order, so node 3 comes first.
    nodes.RenderTesselatedPolygon(false, nullptr, 1, true);
    ASSERT_EQ(TTessRecorder::vertices.size(), 4u);
    EXPECT_EQ(TTessRecorder::vertices[0], nodes.Items(3)->AsAddress());
    // Divided by a spline: divisions × (n - 1) + 1 points.
    TTessRecorder::vertices.clear();
    TTessRecorder::coordinates.clear();
    // Four nodes have three spans, and 4 × 3 + 1 = 13. The curve must end on the last node,
    // (0,1,0).
    nodes.RenderTesselatedPolygon(false, nullptr, 4);
    EXPECT_EQ(TTessRecorder::vertices.size(), 13u);
    ASSERT_EQ(TTessRecorder::coordinates.size(), 13u);
    EXPECT_NEAR(TTessRecorder::coordinates.back()[0], 0, 1e-5);
    EXPECT_NEAR(TTessRecorder::coordinates.back()[1], 1, 1e-5);
}

TEST(NodesTessellation, TexturedVerticesTakeTheirXAndYAsTextureCoordinates)
{
    TGLStub stub;
    TTessRecorder::Install(stub);
    // Without the replay the stub would never call the vertex callback, and no glVertex3fv or
    // glTexCoord2fv would be counted.
    TTessRecorder::replayAtEnd = true;
    // The test counts glTexCoord2fv, so it sets the mapping itself and does not depend on what ran
    // before.
    xglMapTexCoordToMain();
    TGLNodes nodes(nullptr);
    nodes.AddNode(0, 0, 0);
    nodes.AddNode(1, 0, 0);
    nodes.AddNode(1, 1, 0);
    nodes.RenderTesselatedPolygon(true);
    EXPECT_EQ(stub.Count("glTexCoord2fv"), 3);
    EXPECT_EQ(stub.Count("glVertex3fv"), 3);
    stub.Clear();
    // Otherwise the replay would send the first polygon's three vertices again and the count would
    // be 6.
    TTessRecorder::vertices.clear();
    nodes.RenderTesselatedPolygon(false);
    EXPECT_EQ(stub.Count("glTexCoord2fv"), 0);
    EXPECT_EQ(stub.Count("glVertex3fv"), 3);
}

TEST(NodesTessellation, AnErrorIsRaisedAfterThePolygonWithTheFirstCode)
{
    TGLStub stub;
    TTessRecorder::Install(stub);
    TTessRecorder::failAtEnd = true;
    TGLNodes nodes(nullptr);
    nodes.AddNode(0, 0, 0);
    nodes.AddNode(1, 0, 0);
    nodes.AddNode(1, 1, 0);
    // The error is raised by the method after the GLU calls, not from inside the callback, so the
    // polygon is ended and the tessellator deleted first.
    const std::string message = ErrorOf([&] { nodes.RenderTesselatedPolygon(false); });
    EXPECT_THAT(message, testing::StartsWith(std::to_string(GLU_TESS_MISSING_END_CONTOUR) + ": "));
    EXPECT_EQ(TTessRecorder::deleted, 1) << "the tessellator is released";
    EXPECT_EQ(stub.Count("gluTessEndContour"), 1) << "the polygon ended before the error was raised";
}

// GLU calls the combine callback from C: a vertex it cannot get memory for must not unwind through GLU. The
// vertices combined beyond the first block still come back, and the failure is raised once GLU has returned.
TEST(NodesTessellation, AFailedAllocationInTheCombineCallbackIsRaisedAfterThePolygon)
{
    TGLStub stub;
    TTessRecorder::Install(stub);
    TGLNodes nodes(nullptr);
    // The corners of a unit square: (0,0), (1,0), (0,1) and (1,1).
    for (int i = 0; i < 4; ++i)
        nodes.AddNode(i % 2, i / 2, 0);
    // The first block holds one combined vertex per node; the fifth needs another block.
    TTessRecorder::combinesAtEnd = 6;
    nodes.RenderTesselatedPolygon(false);
    ASSERT_EQ(TTessRecorder::combined.size(), 6u);
    EXPECT_EQ(TTessRecorder::combined[5], (std::array<float, 3>{0.5f, 1.25f, 0}));

    // The counts, the recorded vertices and the combined results of the first run must go, or the
    // checks below would add both runs together.
    stub.Clear();
    TTessRecorder::Install(stub);
    TTessRecorder::combinesAtEnd = 6;
    TTessRecorder::refuseInCombine = true;
    EXPECT_THROW(nodes.RenderTesselatedPolygon(false), EOutOfMemory);
    ASSERT_EQ(TTessRecorder::combined.size(), 6u) << "every combine call returned";
    // Even with memory refused, each call hands back the coordinates it was given, so GLU never
    // receives a null or stale vertex.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(TTessRecorder::combined[static_cast<size_t>(i)], (std::array<float, 3>{0.5f, 0.25f * i, 0})) << i;
    EXPECT_EQ(TTessRecorder::deleted, 1) << "the tessellator is released";
    EXPECT_EQ(stub.Count("gluTessEndContour"), 1);
}

// A star of 50 points whose edges cross: GLU combines new vertices at every crossing, more than there are nodes.
TEST(NodesTessellation, ASelfIntersectingStarIsFilled)
{
    test::TObjectsScene s;
    // Derives from TObject and has the signature of OnRender, so MakeMethod can bind its Draw to
    // the event.
    struct TStar : TObject {
        TGLNodes nodes{nullptr};
        void Draw(TObject*, TRenderContextInfo&)
        {
            glColor3f(1, 1, 1);
            nodes.RenderTesselatedPolygon(false);
        }
    } star;
    for (int i = 0; i < 50; ++i) {
        // Steps of 23 around 50 points visit each point once, since 23 and 50 share no factor.
        // Each edge spans 23 × 7.2 = 165.6 degrees, nearly a diameter, so the edges cross one
        // another many times.
        const float angle = 2 * 3.14159265f * static_cast<float>(i * 23 % 50) / 50;
        star.nodes.AddNode(3 * std::cos(angle), 3 * std::sin(angle), 0);
    }
    auto* object = s.Add<TGLDirectOpenGL>("Star");
    object->OnRender = MakeMethod<&TStar::Draw>(&star);
    test::TRGBAImage image = s.Frame();
    // The odd winding rule leaves some regions empty; the outer points are filled near the rim.
    int lit = 0;
    // The star is white on black, so the red channel alone tells a filled pixel from an empty one.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            lit += image.Pixel(x, y)[0] > 128;
    // Loose bounds on purpose: more than 100 of the 4,096 pixels shows that something was filled,
    // and fewer than all that the background remains.
    EXPECT_GT(lit, 100);
    EXPECT_LT(lit, 64 * 64);
}

} // namespace
} // namespace vx
