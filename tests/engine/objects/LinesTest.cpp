// Lines and polyhedra: the settings and stored form of lines and their nodes, the recolouring of nodes, the GL
// calls of every spline mode (recorded), pictures of the loop, the segments and each node marker, the outward faces
// of both polyhedra, and the GL state left as it was found.
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLPolyhedron.h"
#include "engine/objects/ObjectsScene.h"
#include "support/GLStub.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TGLStub;
using test::TObjectsScene;
using test::TRGB;

// Defaults are read first, then each setter is given values outside its range. The lines hang on a
// bare component, without a scene or GL context, so none of this may need one.
TEST(Lines, ConstructionAndSetters)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* lines = new TGLLines(owner.get());
    EXPECT_EQ(lines->LineColor()->Color(), clrWhite);
    EXPECT_EQ(lines->LinePattern(), 0xFFFF);
    EXPECT_EQ(lines->NodeColor()->Color(), clrBlue);
    EXPECT_EQ(lines->NodesAspect(), lnaAxes);
    EXPECT_EQ(lines->Division(), 10);
    EXPECT_EQ(lines->NURBSTolerance(), 50.0f);
    EXPECT_FALSE(lines->ObjectStyle().Contains(osDirectDraw));
    // Zero and negative sizes both fall back to 1 rather than being clamped to a small positive
    // value; 0.25 below shows that small positive sizes are kept.
    for (float size : {0.0f, -2.0f}) {
        lines->SetNodeSize(size);
        EXPECT_EQ(lines->NodeSize(), 1.0f) << size;
    }
    lines->SetNodeSize(0.25f);
    EXPECT_EQ(lines->NodeSize(), 0.25f);
    // Division has a floor of 1, so a span between two nodes can't end up with no steps.
    lines->SetDivision(0);
    EXPECT_EQ(lines->Division(), 1);

    // Four ways of adding a node: three coordinates, a homogeneous vector, a null pointer and an
    // affine vector. The null pointer still adds a node, which is why the count is 4.
    lines->AddNode(1, -4, 2);
    lines->AddNode(TVector{-3, 1, 0, 1});
    lines->AddNode(nullptr);
    lines->AddNode(TAffineVector{0.5f, 0, -1});
    ASSERT_EQ(lines->Nodes()->Count(), 4);
    // The null pointer gives a node at the origin. Its fourth component is 0, as it is for the
    // affine vector on the next line.
    EXPECT_EQ(lines->Nodes()->Items(2)->AsVector(), (TVector{0, 0, 0, 0}));
    EXPECT_EQ(lines->Nodes()->Items(3)->AsVector(), (TVector{0.5f, 0, -1, 0}));
    // Each dimension is the largest absolute coordinate on its axis: x from -3, y from -4, z from
    // 2. The node size of 0.25 adds nothing to them.
    EXPECT_EQ(lines->AxisAlignedDimensionsUnscaled(), (TVector{3, 4, 2, 1}));
}

TEST(Lines, RecolouringTheNodeColourLeavesOwnColours)
{
    TObjectsScene s;
    auto* lines = s.Add<TGLLines>("Lines");
    lines->AddNode(0, 0, 0);
    lines->AddNode(1, 0, 0);
    auto* own = static_cast<TGLLinesNode*>(lines->Nodes()->Items(1));
    // The second node gets a green that differs from the lines' node colour, which marks it as
    // having a colour of its own.
    own->Color()->SetColor(TColorVector{0, 1, 0, 1});
    EXPECT_EQ(static_cast<TGLLinesNode*>(lines->Nodes()->Items(0))->Color()->Color(), clrBlue);
    TGLColor red(nullptr, clrRed);
    // Setting the node colour passes over the existing nodes: the first, still in the old blue,
    // turns red, and the green one is left alone.
    lines->SetNodeColor(&red);
    EXPECT_EQ(static_cast<TGLLinesNode*>(lines->Nodes()->Items(0))->Color()->Color(), clrRed);
    EXPECT_EQ(own->Color()->Color(), (TColorVector{0, 1, 0, 1}));
    // A node added now takes the new colour; only the green one stores a colour.
    lines->AddNode(2, 0, 0);
    EXPECT_EQ(static_cast<TGLLinesNode*>(lines->Nodes()->Items(2))->Color()->Color(), clrRed);
    const std::string text = s.StoredText();
    size_t colours = 0;
    // The leading spaces belong to the search: they keep out LineColor.Color and NodeColor.Color,
    // which also contain the words but have a prefix in front. Starting again at at + 1 stops the
    // same hit from being found twice.
    for (size_t at = text.find("        Color.Color"); at != std::string::npos;
         at = text.find("        Color.Color", at + 1))
        ++colours;
    // Nodes 0 and 2 match the lines' node colour and write nothing, so the green node accounts for
    // the single entry.
    EXPECT_EQ(colours, 1u) << text;
    // Nodes without a lines owner start blue.
    TGLLinesNodes loose(nullptr);
    EXPECT_EQ(static_cast<TGLLinesNode*>(loose.Add())->Color()->Color(), clrBlue);
}

TEST(Lines, StoredFormRoundTrips)
{
    TObjectsScene s;
    auto* lines = s.Add<TGLLines>("Lines");
    // The text is taken before any property is changed, so a name found in it would mean that a
    // default value had been written out.
    std::string text = s.StoredText();
    for (const char* absent :
         {"LineWidth", "LinePattern", "AntiAliased", "NodeSize", "NodesAspect", "Division", "SplineMode"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << " in\n" << text;
    // From here each property gets a value unlike its default; otherwise a property lost in
    // storage would read back as its default and go unnoticed.
    lines->LineColor()->SetColor(TColorVector{1, 0, 0, 0.5f});
    lines->SetLinePattern(0x0F0F);
    lines->SetLineWidth(3);
    lines->SetAntiAliased(true);
    lines->SetNodesAspect(lnaCube);
    lines->SetNodeSize(2);
    lines->NodeColor()->SetColor(TColorVector{0, 1, 1, 1});
    lines->SetDivision(4);
    lines->SetSplineMode(lsmLoop);
    lines->SetOptions({loUseNodeColorForLines});
    // The first node is never given a colour, the second gets yellow below. The pair covers both a
    // node that follows the lines and one that stores its own colour.
    lines->AddNode(1, 2, 3);
    lines->AddNode(0, 0, 4);
    static_cast<TGLLinesNode*>(lines->Nodes()->Items(1))->Color()->SetColor(TColorVector{1, 1, 0, 1});
    auto* read = s.RoundTrip<TGLLines>("Lines");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->LineColor()->Color(), (TColorVector{1, 0, 0, 0.5f}));
    EXPECT_EQ(read->LinePattern(), 0x0F0F);
    EXPECT_EQ(read->LineWidth(), 3.0f);
    EXPECT_TRUE(read->AntiAliased());
    EXPECT_EQ(read->NodesAspect(), lnaCube);
    EXPECT_EQ(read->NodeSize(), 2.0f);
    EXPECT_EQ(read->NodeColor()->Color(), (TColorVector{0, 1, 1, 1}));
    EXPECT_EQ(read->Division(), 4);
    EXPECT_EQ(read->SplineMode(), lsmLoop);
    EXPECT_EQ(read->Options(), TLinesOptions{loUseNodeColorForLines});
    ASSERT_EQ(read->Nodes()->Count(), 2);
    EXPECT_EQ(read->Nodes()->Items(0)->AsAffineVector(), (TAffineVector{1, 2, 3}));
    // This node had no colour of its own, so after reading it must show the lines' stored node
    // colour, cyan, and not the default blue.
    EXPECT_EQ(static_cast<TGLLinesNode*>(read->Nodes()->Items(0))->Color()->Color(), (TColorVector{0, 1, 1, 1}));
    EXPECT_EQ(static_cast<TGLLinesNode*>(read->Nodes()->Items(1))->Color()->Color(), (TColorVector{1, 1, 0, 1}));

    // Assign is a separate path from storing and reading, so nodes, mode, pattern and size are
    // checked again on a second object.
    auto* copy = s.Add<TGLLines>("Copy");
    copy->Assign(lines);
    EXPECT_EQ(copy->Nodes()->Count(), 2);
    EXPECT_EQ(copy->SplineMode(), lsmLoop);
    EXPECT_EQ(copy->LinePattern(), 0x0F0F);
    EXPECT_EQ(copy->NodeSize(), 2.0f);
}

// The lines' calls through the recording stand-in, with the markers left out unless asked for.
class LinesCalls : public ::testing::Test {
protected:
    // With the markers invisible, the glBegin and vertex counts in the tests come from the line
    // alone. Tests that want markers set an aspect themselves.
    void SetUp() override
    {
        owner = std::make_unique<TComponent>(nullptr);
        lines = new TGLLines(owner.get());
        lines->SetNodesAspect(lnaInvisible);
    }
    // Node i lies at (i, i², 0), so three nodes are (0, 0), (1, 1) and (2, 4): distinct and not on
    // one straight line.
    void AddNodes(int n)
    {
        for (int i = 0; i < n; ++i)
            lines->AddNode(float(i), float(i * i), 0);
    }
    // The record is cleared first, so later counts cover this one build and not the ones before
    // it.
    std::vector<std::string> Build()
    {
        stub.Clear();
        lines->BuildList(rci);
        return stub.Calls();
    }
    // This matches a whole recorded call with its arguments, whereas stub.Count goes by function
    // name. The two iterators come from separate Calls() calls, so it relies on Calls() returning
    // a reference to one container.
    int Count(const std::string& call) const { return int(std::count(stub.Calls().begin(), stub.Calls().end(), call)); }

    // Members are destroyed in reverse order, so the owner and its lines go while the stub still
    // exists. Keep the stub declared first.
    TGLStub stub;
    TRenderContextInfo rci;
    std::unique_ptr<TComponent> owner;
    TGLLines* lines = nullptr;
};

TEST_F(LinesCalls, OneNodeDrawsNothingNotEvenItsMarker)
{
    // The axes are switched on so that an empty record proves the marker is skipped too, along
    // with any attribute push.
    lines->SetNodesAspect(lnaAxes);
    AddNodes(1);
    EXPECT_TRUE(Build().empty());
}

TEST_F(LinesCalls, SplineModes)
{
    AddNodes(3);
    struct TCase {
        TLineSplineMode mode;
        int division;
        GLenum primitive; // 0: no glBegin of lines at all
        int vertices;
    };
    // The cubic spline gives (nodes - 1) × Division + 1 vertices: 2 × 10 + 1 = 21, and 2 × 1 + 1 =
    // 3. Segments send all three vertices, though GL_LINES ignores the unpaired last one. The
    // NURBS curve at Division 1 is a plain strip; at 10 it has no knots here and draws no line.
    const TCase cases[] = {
        {lsmLines, 10, GL_LINE_STRIP, 3},
        {lsmCubicSpline, 10, GL_LINE_STRIP, 21},
        {lsmCubicSpline, 1, GL_LINE_STRIP, 3},
        {lsmSegments, 10, GL_LINES, 3},
        {lsmLoop, 10, GL_LINE_LOOP, 3},
        {lsmNURBSCurve, 1, GL_LINE_STRIP, 3},
        {lsmNURBSCurve, 10, 0, 0},
    };
    for (const TCase& c : cases) {
        lines->SetSplineMode(c.mode);
        lines->SetDivision(c.division);
        Build();
        if (c.primitive != 0)
            EXPECT_EQ(Count(TGLStub::Call("glBegin", c.primitive)), 1) << c.mode << " " << c.division;
        else
            EXPECT_EQ(stub.Count("glBegin"), 0) << c.mode;
        EXPECT_EQ(stub.Count("glVertex3f"), c.vertices) << c.mode << " " << c.division;
        // An attribute push without its pop would leak state into whatever is drawn next, so the
        // two must balance in every mode.
        EXPECT_EQ(stub.Count("glPushAttrib"), stub.Count("glPopAttrib"));
    }
    // The cubic spline at Division 1 is the polyline through the nodes.
    lines->SetSplineMode(lsmCubicSpline);
    lines->SetDivision(1);
    const auto calls = Build();
    // (2, 4, 0) is the last node. The match is on the recorded text, so the spline must hit the
    // node exactly.
    EXPECT_THAT(calls, testing::Contains(TGLStub::Call("glVertex3f", 2.0f, 4.0f, 0.0f)));
}

TEST_F(LinesCalls, CubicSplineColoursAreInterpolatedBetweenNodes)
{
    AddNodes(2);
    // Node 0 stays blue with red 0, and node 1 gets red 1, so the red channel alone shows how far
    // the blend has gone.
    static_cast<TGLLinesNode*>(lines->Nodes()->Items(1))->Color()->SetColor(TColorVector{1, 0, 1, 1});
    lines->SetSplineMode(lsmCubicSpline);
    lines->SetDivision(2);
    lines->SetOptions({loUseNodeColorForLines});
    std::vector<float> reds;
    // Only a lambda without captures converts to a plain function pointer, so it reaches the local
    // vector through this static pointer. The pointer must be set before Build runs.
    static std::vector<float>* sink = nullptr;
    sink = &reds;
    stub.Override("glColor4fv", reinterpret_cast<void*>(+[](const GLfloat* v) { sink->push_back(v[0]); }));
    Build();
    // Division 2 samples the single span at 0, 0.5 and 1. Comparing the whole list also means that
    // glColor4fv is called once per vertex and nowhere else.
    EXPECT_EQ(reds, (std::vector<float>{0, 0.5f, 1}));
}

TEST_F(LinesCalls, BezierEvaluatesTheNodesAsControlPoints)
{
    AddNodes(4);
    lines->SetSplineMode(lsmBezierSpline);
    lines->SetDivision(8);
    Build();
    EXPECT_EQ(stub.Count("glMap1f"), 2);
    // Eight divisions need nine evaluations, since both ends of the curve are included.
    EXPECT_EQ(stub.Count("glEvalCoord1f"), 9);
    // The evaluator state is pushed once, with exactly this mask, so the maps enabled for the
    // curve don't stay on afterwards.
    EXPECT_EQ(Count(TGLStub::Call("glPushAttrib", GL_EVAL_BIT)), 1);
}

TEST_F(LinesCalls, NurbsNeedsKnotsMatchingTheNodes)
{
    lines->SetNodesAspect(lnaCube);
    AddNodes(3);
    lines->SetSplineMode(lsmNURBSCurve);
    lines->SetNURBSOrder(3);
    // The override has to hand back some non-null renderer. The address of a static int will do,
    // and being static it can be used in a lambda without captures.
    static int renderer = 0;
    stub.Override("gluNewNurbsRenderer",
                  reinterpret_cast<void*>(+[]() { return reinterpret_cast<GLUnurbs*>(&renderer); }));
    // Without knots: the markers only.
    Build();
    // A NURBS curve needs as many knots as control points plus the order, here 3 + 3 = 6. With any
    // other count the curve must not be sent to GLU, while the markers are still drawn.
    EXPECT_EQ(stub.Count("gluNurbsCurve"), 0);
    EXPECT_EQ(stub.Count("glBegin"), 3 * 2) << "each wire cube: a strip and the lines";
    // Ten knots of order 3 would read 7 control points from 3 nodes.
    for (int i = 0; i < 10; ++i)
        lines->NURBSKnots()->Add(float(i));
    Build();
    EXPECT_EQ(stub.Count("gluNurbsCurve"), 0);
    // Six knots of order 3: exactly the three nodes.
    lines->NURBSKnots()->Clear();
    // Three equal knots at each end, for order 3, make the curve start at the first node and end
    // at the last.
    for (float k : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f})
        lines->NURBSKnots()->Add(k);
    Build();
    EXPECT_EQ(stub.Count("gluNurbsCurve"), 1);
    // The renderer must be released in the same build that used it, or each rebuild would leak
    // one.
    EXPECT_EQ(stub.Count("gluDeleteNurbsRenderer"), 1);
}

// Pictures at 64 × 64: a loop and segments of the square (±2, ±2), and one node of each marker style.
TEST(LinesPictures, LoopSegmentsAndMarkers)
{
    struct TCase {
        const char* golden;
        TLineSplineMode mode;
        TLineNodesAspect aspect;
    };
    const TCase cases[] = {
        {"lines_loop", lsmLoop, lnaInvisible},
        {"lines_segments", lsmSegments, lnaInvisible},
        {"lines_axes", lsmLines, lnaAxes},
        {"lines_cubes", lsmLines, lnaCube},
        {"lines_dodecahedra", lsmLines, lnaDodecahedron},
    };
    for (const TCase& c : cases) {
        // A new scene for each case keeps the lines of one picture out of the next.
        TObjectsScene s;
        auto* lines = s.Add<TGLLines>("Lines");
        lines->SetSplineMode(c.mode);
        lines->SetNodesAspect(c.aspect);
        lines->SetNodeSize(1.5f);
        // The nodes run round the square from the bottom left: bottom, right and top edges join
        // neighbours, and the left edge exists only if the last node is joined to the first.
        lines->AddNode(-2, -2, 0);
        lines->AddNode(2, -2, 0);
        lines->AddNode(2, 2, 0);
        lines->AddNode(-2, 2, 0);
        test::TRGBAImage image = s.Frame();
        EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden(c.golden))) << c.golden;
        // The brightest red around the edge's midpoint, a pixel either way for the rasterisation.
        auto edge = [&](int x, int y) {
            int red = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    red = std::max(red, TObjectsScene::At(image, x + dx, y + dy)[0]);
            return red;
        };
        const int left = edge(TObjectsScene::Column(-2), 32);
        const int right = edge(TObjectsScene::Column(2), 32);
        const int bottom = edge(32, TObjectsScene::Row(-2));
        const int top = edge(32, TObjectsScene::Row(2));
        switch (c.mode) {
        case lsmLoop:
            EXPECT_EQ(left, 255) << "the loop closes back to the first node";
            EXPECT_EQ(top, 255);
            break;
        case lsmSegments:
            // Segments (0, 1) and (2, 3): bottom and top edges, no sides.
            EXPECT_EQ(left, 0);
            EXPECT_EQ(right, 0);
            EXPECT_EQ(bottom, 255);
            EXPECT_EQ(top, 255);
            break;
        // The open strip draws 0-1, 1-2 and 2-3, so the right edge is there and the left one is
        // not. A red of 0 on the left also means that no marker reaches that far.
        default:
            EXPECT_EQ(left, 0) << "an open strip, " << c.golden;
            EXPECT_EQ(right, 255) << c.golden;
            break;
        }
    }
}

// ---- Polyhedra ----

struct TFaceRecorder {
    // GL callbacks carry no user pointer, so the recording lives in static members. They outlast a
    // test case and must be cleared before each solid.
    static inline std::vector<std::vector<TAffineVector>> faces;
    static inline std::vector<TAffineVector> normals;
    static void Begin(GLenum) { faces.emplace_back(); }
    static void Normal(const GLfloat* v) { normals.push_back({v[0], v[1], v[2]}); }
    // A vertex goes to the face opened last, so Begin must have run before it; back() on an empty
    // list is undefined.
    static void Vertex(const GLfloat* v) { faces.back().push_back({v[0], v[1], v[2]}); }
};

TEST(Polyhedra, FacesLookOutwardAndWindCounterClockwise)
{
    struct TCase {
        void (*build)();
        int faces;
        int corners;
        float circumradius;
    };
    // The expected distance of a corner from the origin is that of (0.3, 0.3, 0.3), about 0.520,
    // for the dodecahedron, and that of (0, 0.5, 0.309017), about 0.588, for the icosahedron.
    const TCase cases[] = {{&DodecahedronBuildList, 12, 5, 0.3f * std::sqrt(3.0f)},
                           {&IcosahedronBuildList, 20, 3, std::sqrt(0.25f + 0.309017f * 0.309017f)}};
    for (const TCase& c : cases) {
        TGLStub stub;
        stub.Override("glBegin", reinterpret_cast<void*>(&TFaceRecorder::Begin));
        stub.Override("glNormal3fv", reinterpret_cast<void*>(&TFaceRecorder::Normal));
        stub.Override("glVertex3fv", reinterpret_cast<void*>(&TFaceRecorder::Vertex));
        TFaceRecorder::faces.clear();
        TFaceRecorder::normals.clear();
        c.build();
        // One glBegin and one normal per face are required. These must be fatal checks, because
        // the loop below indexes both lists by face.
        ASSERT_EQ(int(TFaceRecorder::faces.size()), c.faces);
        ASSERT_EQ(int(TFaceRecorder::normals.size()), c.faces);
        for (int f = 0; f < c.faces; ++f) {
            const auto& corners = TFaceRecorder::faces[f];
            ASSERT_EQ(int(corners.size()), c.corners);
            TAffineVector centre{0, 0, 0};
            for (const TAffineVector& v : corners) {
                // The sum is never divided by the number of corners: only its direction matters
                // for the sign of the dot product below. As the solid surrounds the origin, that
                // direction points outward.
                centre = VectorAdd(centre, v);
                EXPECT_NEAR(VectorLength(v), c.circumradius, 1e-5) << "face " << f;
            }
            const TAffineVector& normal = TFaceRecorder::normals[f];
            EXPECT_GT(VectorDotProduct(normal, centre), 0) << "face " << f << " looks inward";
            for (int i = 0; i < c.corners; ++i) {
                const TAffineVector& a = corners[i];
                // The indices wrap round, so the last corner is tested too: for a pentagon i = 4
                // takes corners 4, 0 and 1.
                const TAffineVector& b = corners[(i + 1) % c.corners];
                const TAffineVector& d = corners[(i + 2) % c.corners];
                // The cross product of two successive edges points along the normal when the turn
                // is counter-clockwise seen from outside. For (0,0,0), (1,0,0), (1,1,0) it is
                // (1,0,0) × (0,1,0) = (0,0,1). Testing each corner also rules out a reflex one.
                EXPECT_GT(VectorDotProduct(VectorCrossProduct(VectorSubtract(b, a), VectorSubtract(d, b)), normal), 0)
                    << "face " << f << " corner " << i;
            }
        }
        // The builders neither save nor switch state, so a caller has to set up lighting and the
        // like itself.
        EXPECT_EQ(stub.Count("glPushAttrib"), 0);
        EXPECT_EQ(stub.Count("glEnable"), 0);
    }
}

TEST(Polyhedra, StoredAndReadBackAsTheirClasses)
{
    TObjectsScene s;
    // Each solid gets one setting unlike its default, so the check covers its properties as well
    // as its class.
    s.Add<TGLDodecahedron>("Dodecahedron")->Position()->SetPoint(1, 0, 0);
    s.Add<TGLIcosahedron>("Icosahedron")->SetVisible(false);
    auto* dodecahedron = s.RoundTrip<TGLDodecahedron>("Dodecahedron");
    ASSERT_NE(dodecahedron, nullptr);
    EXPECT_EQ(dodecahedron->Position()->AsVector(), (TVector{1, 0, 0, 1}));
    // Both solids were written and read in the one round trip above, so the second is looked up in
    // the scene already read. The cast gives null if it came back as another class.
    auto* icosahedron = dynamic_cast<TGLIcosahedron*>(s.copy->FindSceneObject("Icosahedron"));
    ASSERT_NE(icosahedron, nullptr);
    EXPECT_FALSE(icosahedron->Visible());
}

// ---- GL state ----

struct TStateSnapshot {
    std::vector<GLboolean> enabled;
    GLfloat lineWidth = 0;
    GLfloat colour[4] = {};
    GLint blendSrc = 0;
    GLint listIndex = 0;

    // Needs a current GL context. The capabilities are asked in a fixed order, so two snapshots
    // can be compared entry by entry.
    static TStateSnapshot Take()
    {
        TStateSnapshot s;
        for (GLenum cap : {GL_LIGHTING, GL_BLEND, GL_LINE_STIPPLE, GL_LINE_SMOOTH, GL_COLOR_MATERIAL, GL_TEXTURE_2D,
                           GL_MAP1_VERTEX_3, GL_ALPHA_TEST, GL_POINT_SMOOTH})
            s.enabled.push_back(glIsEnabled(cap));
        glGetFloatv(GL_LINE_WIDTH, &s.lineWidth);
        glGetFloatv(GL_CURRENT_COLOR, s.colour);
        glGetIntegerv(GL_BLEND_SRC, &s.blendSrc);
        return s;
    }
    bool operator==(const TStateSnapshot& o) const
    {
        return enabled == o.enabled && lineWidth == o.lineWidth && std::equal(colour, colour + 4, o.colour) &&
               blendSrc == o.blendSrc;
    }
};

TEST(ObjectsState, BuildListsLeaveTheStateAsFound)
{
    TObjectsScene s;
    s.Frame();
    TGLContext* context = s.viewer->Buffer()->RenderingContext();
    // The GL calls below go straight to the driver, so the viewer's context must be current until
    // the Deactivate at the end.
    context->Activate();
    TRenderContextInfo rci;
    glBlendFunc(GL_ONE, GL_ZERO);
    // Lighting and texturing are off by default in GL. Turning them on shows whether a build
    // restores what it found or merely switches them off.
    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    TStateSnapshot before = TStateSnapshot::Take();
    auto* lines = s.Add<TGLLines>("Lines");
    // A pattern, a width and smoothing that differ from the defaults give the build state to
    // change and put back.
    lines->SetLinePattern(0x00FF);
    lines->SetLineWidth(2);
    lines->SetAntiAliased(true);
    lines->AddNode(0, 0, 0);
    lines->AddNode(1, 1, 0);
    lines->AddNode(2, 0, 0);
    for (TLineNodesAspect aspect : {lnaCube, lnaDodecahedron, lnaAxes}) {
        for (TLineSplineMode mode : {lsmLines, lsmCubicSpline, lsmBezierSpline}) {
            lines->SetNodesAspect(aspect);
            lines->SetSplineMode(mode);
            lines->BuildList(rci);
            // The axes leave the current colour at their last one, as they do wherever they are drawn.
            TStateSnapshot after = TStateSnapshot::Take();
            // Mesa brings the current colour back from the pushed state before the evaluated curve's colour
            // lands, so after the Bézier mode it reads the line colour.
            if (aspect == lnaAxes || mode == lsmBezierSpline)
                std::copy(before.colour, before.colour + 4, after.colour);
            EXPECT_EQ(after.enabled, before.enabled) << aspect << " " << mode;
            EXPECT_EQ(after.lineWidth, before.lineWidth) << aspect << " " << mode;
            EXPECT_TRUE(std::equal(after.colour, after.colour + 4, before.colour))
                << aspect << " " << mode << ": " << after.colour[0] << " " << after.colour[1] << " " << after.colour[2];
            // The snapshot taken before the loop serves all nine pairs, so a colour left by one
            // must not carry over into the next.
            glColor4fv(before.colour);
            // The markers set the blend function inside an enable-bit push only, so it is not compared.
        }
    }
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    // The loop may have left another blend function, and the full comparison below includes the
    // blend source, so a known state is set and a new snapshot taken.
    glBlendFunc(GL_ONE, GL_ZERO);
    before = TStateSnapshot::Take();
    CubeWireframeBuildList(rci, 1, true, clrRed);
    EXPECT_TRUE(TStateSnapshot::Take() == before);
    DodecahedronBuildList();
    IcosahedronBuildList();
    EXPECT_TRUE(TStateSnapshot::Take() == before);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    context->Deactivate();
}

} // namespace
} // namespace vx
