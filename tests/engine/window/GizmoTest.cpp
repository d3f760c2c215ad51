// The gizmo's own tree and what it does without a viewer: the handles it builds, its element and thickness
// setters, undo records, free notifications and its stored properties.
#include "engine/window/GLGizmo.h"

#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Only x, y and z are compared. The fourth component is left out so that the same helper serves
// points and directions, which differ in w. The tolerance absorbs the rounding of computed axes.
void ExpectVector(const TVector& actual, const TAffineVector& expected, const std::string& what)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " [" << i << "]";
}

// All four components count here, alpha included, and the comparison is tight because colours are
// expected to be stored and not computed.
void ExpectColor(const TColorVector& actual, const TColorVector& expected, const std::string& what)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(actual[i], expected[i]) << what << " [" << i << "]";
}

// Receives OnSelectionLost and counts the calls, so that a test can tell one notification from
// none or from two.
class TSelectionRecorder : public TObject {
public:
    void Lost(TObject*) { ++LostCount; }
    int LostCount = 0;
};

class Gizmo : public ::testing::Test {
protected:
    // Both objects are made without an owner, so the unique pointers alone decide when they go.
    // The gizmo is not attached to the scene here; tests that need this call SetRootGizmo.
    void SetUp() override
    {
        scene = std::make_unique<TGLStage>(nullptr);
        gizmo = std::make_unique<TGLGizmo>(nullptr);
    }
    void TearDown() override
    {
        // The gizmo goes first: it takes its own tree out of the scene, which must still exist at
        // that moment.
        gizmo.reset();
        scene.reset();
    }

    std::unique_ptr<TGLStage> scene;
    std::unique_ptr<TGLGizmo> gizmo;
};

TEST_F(Gizmo, BuildsTheHandleTree)
{
    EXPECT_TRUE(gizmo->Enabled());
    EXPECT_FLOAT_EQ(gizmo->AutoZoomFactor(), 5);
    EXPECT_FLOAT_EQ(gizmo->ZoomFactor(), 0.35f);
    EXPECT_FLOAT_EQ(gizmo->MoveCoef(), 0.1f);
    EXPECT_FLOAT_EQ(gizmo->RotationCoef(), 1);
    EXPECT_FLOAT_EQ(gizmo->ScaleCoef(), 0.1f);
    // Move is the starting operation even though no handle has been touched yet.
    EXPECT_EQ(gizmo->Operation(), gopMove);
    ExpectColor(gizmo->BoundingBoxColor()->Color(), {1, 1, 1, 1}, "box colour");
    ExpectColor(gizmo->SelectedColor()->Color(), {1, 1, 0, 1}, "selected colour");
    ExpectColor(gizmo->VisibleInfoLabelsColor()->Color(), {1, 1, 0, 1}, "info colour");

    TGLDummyCube* root = gizmo->GizmoRoot();
    // The tree starts hidden, since nothing is selected.
    EXPECT_FALSE(root->Visible());
    EXPECT_EQ(root->Owner(), gizmo.get());
    ASSERT_EQ(root->Count(), 1);
    // Everything hangs on one holder below the root: the bounding box first, then the five groups
    // in the order of the array below.
    TGLBaseSceneObject* holder = root->Children(0);
    ASSERT_EQ(holder->Count(), 6);
    EXPECT_EQ(holder->Children(0), gizmo->BoundingBox());
    EXPECT_EQ(gizmo->BoundingBox()->Material()->FaceCulling(), fcNoCull);
    EXPECT_EQ(gizmo->BoundingBox()->Material()->FrontProperties()->PolygonMode(), pmLines);
    EXPECT_EQ(gizmo->BoundingBox()->Material()->BackProperties()->PolygonMode(), pmLines);
    const TGLDummyCube* groups[] = {gizmo->MoveGroup(), gizmo->RotateGroup(), gizmo->ScaleGroup(),
                                    gizmo->AxisLabelGroup(), gizmo->InfoGroup()};
    // Handles per group: the move group has three arrows and three corners, the info group a
    // single label. The order must match that of the groups array.
    const int contents[] = {6, 3, 3, 3, 1};
    for (int g = 0; g < 5; ++g) {
        EXPECT_EQ(holder->Children(1 + g), groups[g]);
        // Two more children than handles, because a TGLDirectOpenGL object stands first and
        // another last in every group. The move group therefore has 6 + 2 = 8 children, and its
        // handles start at index 1.
        ASSERT_EQ(groups[g]->Count(), contents[g] + 2) << g;
        EXPECT_TRUE(Is<TGLDirectOpenGL>(groups[g]->Children(0))) << g;
        EXPECT_TRUE(Is<TGLDirectOpenGL>(groups[g]->Children(groups[g]->Count() - 1))) << g;
    }

    // Arrows: nodes, colour, width and the invisible pick cube along the axis.
    const TAffineVector arrows[3][5] = {
        {{0, 0, 0}, {1, 0, 0}, {0.9f, 0, -0.1f}, {1, 0, 0}, {0.9f, 0, 0.1f}},
        {{0, 0, 0}, {0, 1, 0}, {0.1f, 0.9f, 0}, {0, 1, 0}, {-0.1f, 0.9f, 0}},
        {{0, 0, 0}, {0, 0, 1}, {0.1f, 0, 0.9f}, {0, 0, 1}, {-0.1f, 0, 0.9f}},
    };
    // Red, green and blue for X, Y and Z. The corners, rings, scale cubes and labels further down
    // are checked against this same table.
    const TColorVector colors[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    const TAffineVector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a) {
        TGLLines* line = gizmo->HandleLine(a);
        // Index 0 is the leading TGLDirectOpenGL object, hence the offset of one.
        EXPECT_EQ(gizmo->MoveGroup()->Children(1 + a), line);
        EXPECT_FLOAT_EQ(line->LineWidth(), 3);
        EXPECT_EQ(line->NodesAspect(), lnaInvisible);
        EXPECT_TRUE(line->Options().Empty());
        ExpectColor(line->LineColor()->Color(), colors[a], "arrow colour");
        // One unbroken line draws the shaft and both barbs, so the tip appears twice: for X it
        // runs from the origin to (1, 0, 0), back to one barb, to the tip again and out to the
        // other barb.
        ASSERT_EQ(line->Nodes()->Count(), 5);
        for (int n = 0; n < 5; ++n)
            ExpectVector(VectorMake(line->Nodes()->Items(n)->AsAffineVector()), arrows[a][n], "arrow node");
        ASSERT_EQ(line->Count(), 1);
        auto* pick = dynamic_cast<TGLGizmoPickCube*>(line->Children(0));
        ASSERT_NE(pick, nullptr);
        // The pick cube is not drawn; it is a thicker target around a line that is only 3 wide.
        EXPECT_FALSE(pick->Visible());
        EXPECT_FLOAT_EQ(pick->CubeWidth(), 0.1f);
        EXPECT_FLOAT_EQ(pick->CubeHeight(), 1);
        EXPECT_FLOAT_EQ(pick->CubeDepth(), 0.1f);
        // The cube's long side is its height, which follows Up, so Up has to be the arrow's axis.
        // With its centre at half the axis, a height of 1 covers the arrow from 0 to 1.
        ExpectVector(pick->Up()->AsVector(), axes[a], "arrow pick up");
        ExpectVector(pick->Position()->AsVector(), {axes[a][0] / 2, axes[a][1] / 2, axes[a][2] / 2}, "arrow pick");
    }

    // Corners: two coloured segments each, and their pick cubes.
    const struct {
        // The middle two nodes are the same point, because each of the two segments needs both of
        // its ends.
        TAffineVector Nodes[4];
        // Indices into the colors table, one per node: {2, 2, 0, 0} makes the first segment blue
        // and the second red.
        int Colors[4];
        TAffineVector Size, Centre, Up;
    } corners[3] = {
        {{{0.8f, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 0.8f, 0}},
         {0, 0, 1, 1},
         {0.2f, 0.2f, 0.1f},
         {0.9f, 0.9f, 0},
         {1, 0, 0}},
        {{{1, 0, 0.8f}, {1, 0, 1}, {1, 0, 1}, {0.8f, 0, 1}},
         {2, 2, 0, 0},
         {0.1f, 0.2f, 0.2f},
         {0.9f, 0, 0.9f},
         {1, 0, 0}},
        {{{0, 0.8f, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 0.8f}},
         {1, 1, 2, 2},
         {0.2f, 0.2f, 0.1f},
         {0, 0.9f, 0.9f},
         {0, 0, 1}},
    };
    for (int c = 0; c < 3; ++c) {
        // The corners follow the three arrows in the handle numbering, so they are handles 3 to 5.
        TGLLines* line = gizmo->HandleLine(3 + c);
        // In segments mode the nodes are taken in pairs, so four nodes give two separate lines.
        // The node colour option lets each of them have its own colour.
        EXPECT_EQ(line->SplineMode(), lsmSegments);
        EXPECT_EQ(line->Options(), TLinesOptions{loUseNodeColorForLines});
        EXPECT_FLOAT_EQ(line->LineWidth(), 3);
        ASSERT_EQ(line->Nodes()->Count(), 4);
        for (int n = 0; n < 4; ++n) {
            auto* node = static_cast<TGLLinesNode*>(line->Nodes()->Items(n));
            ExpectVector(VectorMake(node->AsAffineVector()), corners[c].Nodes[n], "corner node");
            ExpectColor(node->Color()->Color(), colors[corners[c].Colors[n]], "corner node colour");
        }
        auto* pick = dynamic_cast<TGLGizmoPickCube*>(line->Children(0));
        ASSERT_NE(pick, nullptr);
        EXPECT_FLOAT_EQ(pick->CubeWidth(), corners[c].Size[0]);
        EXPECT_FLOAT_EQ(pick->CubeHeight(), corners[c].Size[1]);
        EXPECT_FLOAT_EQ(pick->CubeDepth(), corners[c].Size[2]);
        ExpectVector(pick->Position()->AsVector(), corners[c].Centre, "corner pick");
        ExpectVector(pick->Up()->AsVector(), corners[c].Up, "corner pick up");
    }

    // Rings, scale cubes and labels.
    for (int a = 0; a < 3; ++a) {
        TGLGizmoPickTorus* ring = gizmo->Ring(a);
        EXPECT_EQ(ring->Rings(), 16u);
        EXPECT_EQ(ring->Sides(), 4u);
        // These radii are the values at thickness 1; the thickness test expects the minor one to
        // scale from 0.03.
        EXPECT_FLOAT_EQ(ring->MajorRadius(), 0.6f);
        EXPECT_FLOAT_EQ(ring->MinorRadius(), 0.03f);
        ExpectColor(ring->Material()->FrontProperties()->Emission()->Color(), colors[a], "ring");
        TGLGizmoPickCube* cube = gizmo->ScaleCube(a);
        EXPECT_FLOAT_EQ(cube->CubeWidth(), 0.1f);
        // The cubes sit at 1.15, past the arrow tips at 1, and the labels at 1.5, past the cubes,
        // so that the handles along one axis do not cover each other.
        ExpectVector(cube->Position()->AsVector(), {axes[a][0] * 1.15f, axes[a][1] * 1.15f, axes[a][2] * 1.15f},
                     "scale cube");
        EXPECT_EQ(cube->Material()->FaceCulling(), fcNoCull);
        ExpectColor(cube->Material()->FrontProperties()->Emission()->Color(), colors[a], "scale cube");
        TGLFlatText* label = gizmo->AxisLabel(a);
        // Adding the index to 'X' gives X, Y and Z in turn.
        EXPECT_EQ(label->Text(), std::string(1, char('X' + a)));
        ExpectColor(label->ModulateColor()->Color(), colors[a], "label");
        EXPECT_EQ(label->Alignment(), taCenter);
        EXPECT_EQ(label->Layout(), tlCenter);
        EXPECT_EQ(label->Options(), TGLFlatTextOptions{ftoTwoSided});
        ExpectVector(label->Position()->AsVector(), {axes[a][0] * 1.5f, axes[a][1] * 1.5f, axes[a][2] * 1.5f}, "label");
        ExpectVector(label->Scale()->AsVector(), {0.02f, 0.02f, 1}, "label scale");
    }
    // The X ring stands in the YZ plane, the Y ring in the XZ plane, the Z ring in the XY plane: each faces its axis.
    for (int a = 0; a < 3; ++a) {
        // A ring looks the same from both sides, so the sign of its normal does not matter. In a
        // unit vector, a component of size 1 leaves nothing for the other two.
        const TVector normal = gizmo->Ring(a)->Direction()->AsVector();
        EXPECT_NEAR(std::abs(normal[a]), 1, 1e-5f) << a;
    }
    // The X ring is also checked by its stored angles, as other angles could give the same normal.
    EXPECT_FLOAT_EQ(gizmo->Ring(0)->PitchAngle(), 90);
    EXPECT_FLOAT_EQ(gizmo->Ring(0)->TurnAngle(), 90);
    EXPECT_EQ(gizmo->InfoLabel()->Text(), "");
    // At 1.8 the info text stands above the Y label, which ends the Y axis at 1.5.
    ExpectVector(gizmo->InfoLabel()->Position()->AsVector(), {0, 1.8f, 0}, "info");
    ExpectVector(gizmo->InfoLabel()->Scale()->AsVector(), {0.01f, 0.01f, 1}, "info scale");
}

TEST_F(Gizmo, ElementsAndThickness)
{
    // The set names everything that is to be shown, so an element left out of it is hidden.
    gizmo->SetGizmoElements({geMove});
    EXPECT_TRUE(gizmo->MoveGroup()->Visible());
    for (TGLBaseSceneObject* hidden :
         std::vector<TGLBaseSceneObject*>{gizmo->RotateGroup(), gizmo->ScaleGroup(), gizmo->AxisLabelGroup(),
                                          gizmo->InfoGroup(), gizmo->BoundingBox()})
        EXPECT_FALSE(hidden->Visible());
    // A second set replaces the first and does not add to it: the move group disappears because
    // geMove is no longer named.
    gizmo->SetGizmoElements({geBoundingBox, geAxisLabel});
    EXPECT_FALSE(gizmo->MoveGroup()->Visible());
    EXPECT_TRUE(gizmo->BoundingBox()->Visible());
    EXPECT_TRUE(gizmo->AxisLabelGroup()->Visible());

    // The width is three times the thickness brought to a whole number, and at least 1. Thickness
    // 2 gives 6; 0.1 gives 0.3, which becomes 1; 0.5 gives 1.5, which becomes 2; 0.84 gives 2.52,
    // which becomes 3.
    const struct {
        float Thickness;
        float Width;
    } cases[] = {{2, 6}, {0.1f, 1}, {0.5f, 2}, {0.84f, 3}};
    for (const auto& c : cases) {
        gizmo->SetGizmoThickness(c.Thickness);
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(gizmo->HandleLine(i)->LineWidth(), c.Width) << c.Thickness;
        // Radii and cube sides are plain products without rounding or a lower limit: thickness 0.1
        // makes the ring's minor radius 0.003 and the cube's side 0.01.
        EXPECT_FLOAT_EQ(gizmo->Ring(1)->MinorRadius(), c.Thickness * 0.03f);
        EXPECT_FLOAT_EQ(gizmo->ScaleCube(2)->CubeDepth(), c.Thickness * 0.1f);
        EXPECT_FLOAT_EQ(gizmo->ScaleCube(0)->CubeHeight(), c.Thickness * 0.1f);
    }

    TGLColor yellowish(nullptr, TColorVector{0.5f, 0.5f, 0, 1});
    // Setting the property must reach the label that is already built, not only the stored colour.
    // The same holds for the box below, which shows its colour through emission.
    gizmo->SetVisibleInfoLabelsColor(&yellowish);
    ExpectColor(gizmo->InfoLabel()->ModulateColor()->Color(), {0.5f, 0.5f, 0, 1}, "info label");
    gizmo->SetBoundingBoxColor(&yellowish);
    ExpectColor(gizmo->BoundingBox()->Material()->FrontProperties()->Emission()->Color(), {0.5f, 0.5f, 0, 1}, "box");
    TGLBitmapFont font(nullptr);
    gizmo->SetLabelFont(&font);
    // One font serves both the axis labels and the info label, so setting it has to reach two
    // groups.
    EXPECT_EQ(gizmo->AxisLabel(2)->BitmapFont(), &font);
    EXPECT_EQ(gizmo->InfoLabel()->BitmapFont(), &font);
}

TEST_F(Gizmo, RootGizmoHoldsTheTreeAndKeepsTheAuthorsObjects)
{
    auto* holder = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(scene->Objects());
    // A child that belongs to the scene's author and shares the holder with the gizmo's tree. It
    // must survive the gizmo.
    auto* own = TGLBaseSceneObject::CreateAsChild<TGLCube>(holder);
    gizmo->SetRootGizmo(holder);
    EXPECT_EQ(gizmo->GizmoRoot()->Parent(), holder);
    // The author's cube and the gizmo's root, which is added next to it.
    EXPECT_EQ(holder->Count(), 2);
    // Destroying the gizmo removes its own root from the holder and nothing else.
    gizmo.reset();
    ASSERT_EQ(holder->Count(), 1);
    EXPECT_EQ(holder->Children(0), own);

    // The other way round: the holder goes first and takes the tree along.
    gizmo = std::make_unique<TGLGizmo>(nullptr);
    auto* second = TGLBaseSceneObject::CreateAsChild<TGLDummyCube>(scene->Objects());
    gizmo->SetRootGizmo(second);
    delete second;
    // The holder deletes its children, the gizmo's root among them. The gizmo must drop both
    // pointers, or its later calls and its destructor would reach freed objects.
    EXPECT_EQ(gizmo->RootGizmo(), nullptr);
    EXPECT_EQ(gizmo->GizmoRoot(), nullptr);
    // With the tree gone there is nothing to resize or update. These calls and the reset carry no
    // expectation: they pass by finishing without an error.
    gizmo->SetGizmoThickness(3);
    gizmo->UpdateGizmo();
    gizmo.reset();
}

TEST_F(Gizmo, ADeletedSelectionIsLost)
{
    TSelectionRecorder recorder;
    gizmo->OnSelectionLost = MakeMethod<&TSelectionRecorder::Lost>(&recorder);
    auto* cube = TGLBaseSceneObject::CreateAsChild<TGLCube>(scene->Objects());
    gizmo->SetRootGizmo(scene->Objects());
    gizmo->SetSelectedObj(cube);
    // The tree starts hidden, so it is shown first. Otherwise the check that the deletion hides it
    // would prove nothing.
    gizmo->SetVisible(true);
    gizmo->UndoAdd(cube);
    // One deletion has to reach two places: the gizmo's selection and the undo record that names
    // the same cube.
    delete cube;
    EXPECT_EQ(gizmo->SelectedObj(), nullptr);
    EXPECT_FALSE(gizmo->GizmoRoot()->Visible());
    EXPECT_EQ(recorder.LostCount, 1);
    // The record stays in the history and only its object is cleared, so the indices of the other
    // records do not move.
    ASSERT_EQ(gizmo->UndoHistory()->Count(), 1);
    EXPECT_EQ(gizmo->UndoHistory()->Items(0)->EffectedObject(), nullptr);
    // Undoing a record whose object is gone must do nothing, and above all not fail.
    gizmo->UndoHistory()->Items(0)->DoUndo();
    // Without a viewer nothing can be picked.
    EXPECT_THROW(gizmo->ViewerMouseDown(1, 1), EAssertionFailed);
    EXPECT_THROW(gizmo->ViewerMouseMove(1, 1), EAssertionFailed);
}

TEST_F(Gizmo, UndoRestoresMatrixAutoScalingAndMaterialName)
{
    auto* form = TGLBaseSceneObject::CreateAsChild<TGLFreeForm>(scene->Objects());
    auto* cube = TGLBaseSceneObject::CreateAsChild<TGLCube>(scene->Objects());
    form->Position()->SetPoint(1, 2, 3);
    form->AutoScaling()->SetPoint(2, 2, 2);
    // No material library is attached: the record keeps the name alone, and the name alone is put
    // back.
    form->Material()->SetLibMaterialName("stone");
    gizmo->UndoAdd(form);
    gizmo->UndoAdd(cube);
    // The same object is recorded a second time on purpose. Records are not merged, and
    // RemoveByObject below has to find both.
    gizmo->UndoAdd(form);
    // A null object is ignored, which is why the count is 3 after four calls.
    gizmo->UndoAdd(nullptr);
    ASSERT_EQ(gizmo->UndoHistory()->Count(), 3);
    TGLGizmoUndoItem* item = gizmo->UndoHistory()->Items(0);
    EXPECT_EQ(item->EffectedObject(), form);
    ExpectVector(item->OldAutoScaling()->AsVector(), {2, 2, 2}, "recorded scaling");
    EXPECT_EQ(item->OldLibMaterialName(), "stone");
    // Row 3 of the matrix holds the translation, so element 2 of it is the z of (1, 2, 3).
    EXPECT_FLOAT_EQ(item->OldMatrix()[3][2], 3);

    form->Position()->SetPoint(5, 5, 5);
    // The turn changes the direction as well as the position, so the undo has to restore the whole
    // matrix.
    form->Turn(30);
    form->AutoScaling()->SetPoint(1, 1, 1);
    form->Material()->SetLibMaterialName("wood");
    // The record is undone directly, with the later record of the same form still in the history;
    // its own values, the oldest, are the ones applied.
    item->DoUndo();
    ExpectVector(form->Position()->AsVector(), {1, 2, 3}, "position");
    ExpectVector(form->Direction()->AsVector(), {0, 0, 1}, "direction");
    ExpectVector(form->AutoScaling()->AsVector(), {2, 2, 2}, "scaling");
    EXPECT_EQ(form->Material()->LibMaterialName(), "stone");

    // Both records of the form go, the first and the third, and the cube's record moves to index
    // 0.
    gizmo->UndoHistory()->RemoveByObject(form);
    ASSERT_EQ(gizmo->UndoHistory()->Count(), 1);
    EXPECT_EQ(gizmo->UndoHistory()->Items(0)->EffectedObject(), cube);
}

TEST_F(Gizmo, StoresItsPropertiesAndADisabledStateRoundTrips)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    // The owner frees this one, so it is held by a plain pointer.
    auto* stored = new TGLGizmo(owner.get());
    stored->SetName("Gizmo1");
    // Disabled is the opposite of the starting state, so a value that was not stored would show up
    // in the copy.
    stored->SetEnabled(false);
    stored->SetMoveCoef(0.25f);
    stored->SetPickMode(pmRayCast);
    stored->SetGizmoElements({geMove, geScale});
    stored->ExcludeObjectsList()->Add("Floor");
    TMemoryStream stream;
    WriteComponentToStream(stream, stored);
    // Writing leaves the position at the end, so the stream is rewound before the text conversion,
    // and once more before the component is read back.
    stream.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(stream, text);
    // Built from a pointer and a size, because the stream's memory is not a terminated string.
    const std::string s(reinterpret_cast<const char*>(text.Memory()), size_t(text.Size()));
    EXPECT_NE(s.find("Enabled = False"), std::string::npos) << s;
    EXPECT_NE(s.find("PickMode = pmRayCast"), std::string::npos) << s;
    stream.SetPosition(0);
    TGLGizmo copy(nullptr);
    ReadComponentFromStream(stream, &copy);
    EXPECT_FALSE(copy.Enabled());
    EXPECT_FLOAT_EQ(copy.MoveCoef(), 0.25f);
    EXPECT_EQ(copy.PickMode(), pmRayCast);
    EXPECT_EQ(copy.GizmoElements(), (TGLGizmoElements{geMove, geScale}));
    // The copy's rotate group is hidden, so reading the set also applied it to the handles and did
    // not merely store the value.
    EXPECT_FALSE(copy.RotateGroup()->Visible());
    // Text ends every line with a carriage return and a line feed, the last one included.
    EXPECT_EQ(copy.ExcludeObjectsList()->Text(), "Floor\r\n");

    // An enabled one says so too, and the default pick mode is left out.
    TGLGizmo enabled(nullptr);
    TMemoryStream plain;
    WriteComponentToStream(plain, &enabled);
    plain.SetPosition(0);
    TMemoryStream plainText;
    ObjectBinaryToText(plain, plainText);
    const std::string p(reinterpret_cast<const char*>(plainText.Memory()), size_t(plainText.Size()));
    // Enabled is written even when it has the value of a new gizmo, whereas PickMode is written
    // only when it differs from its default.
    EXPECT_NE(p.find("Enabled = True"), std::string::npos) << p;
    EXPECT_EQ(p.find("PickMode"), std::string::npos) << p;
}

} // namespace
} // namespace vx
