/*
 * Checks how a component's pieces are laid over an area and how GUI objects pass on visibility and
 * size changes. In the layout tests AddPiece describes pieces of a picture and Layout runs
 * TessellateArea, which leaves one rectangle per alignment in a TGUIDrawResult and hands the
 * vertices, four to a quad, to a callback. The expected numbers are worked out by hand from the
 * area, piece and texture sizes, so no viewer or context is created. The object tests build small
 * parent and child trees from a probe that counts its own change notifications.
 */
#include "engine/objects/GLGui.h"
#include "engine/objects/SGLGuiLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// Corners are in picture pixels. The element is returned so that a caller can set its scale in the
// same statement.
TGLGuiElement* AddPiece(TGLGuiComponent* component, float x1, float y1, float x2, float y2, TGUIAlignments align)
{
    TGLGuiElement* element = component->Elements()->AddNew();
    element->TopLeft()->SetPoint2D(x1, y1);
    element->BottomRight()->SetPoint2D(x2, y2);
    element->SetAlign(align);
    return element;
}

struct TRecorded {
    std::vector<TGUIVertex> vertices;
};

// Runs one layout; tw and th are the texture's size, by which picture pixels are divided to get S
// and T. Without rec the vertices are dropped and just the rectangles in res matter. Tests that
// count vertices pass a fresh res, since tile counts are kept in it.
void Layout(TGLGuiComponent* component, float x1, float y1, float x2, float y2, TGUIDrawResult& res,
            TRecorded* rec = nullptr, float tw = 100, float th = 100)
{
    component->TessellateArea(x1, y1, x2, y2, res, true, 1, tw, th, [rec](const TGUIVertex& v) {
        if (rec != nullptr)
            rec->vertices.push_back(v);
    });
}

void ExpectRect(const TGUIRect& r, float x1, float y1, float x2, float y2, const char* what)
{
    EXPECT_FLOAT_EQ(r.X1, x1) << what;
    EXPECT_FLOAT_EQ(r.Y1, y1) << what;
    EXPECT_FLOAT_EQ(r.X2, x2) << what;
    EXPECT_FLOAT_EQ(r.Y2, y2) << what;
}

TEST(GuiLayoutArea, CornersPlaceThemselvesAndEdgesAndCentreSpanBetween)
{
    TXGLGuiLayout layout(nullptr);
    TGLGuiComponent* c = layout.GuiComponents()->Add();
    AddPiece(c, 0, 0, 8, 8, GLAlTopLeft);
    AddPiece(c, 0, 0, 8, 8, GLAlTopRight);
    // Scaled, the 6 × 4 piece covers 12 × 4, so it starts at row 50 - 4 = 46 and is wider than the
    // corner above it.
    AddPiece(c, 0, 0, 6, 4, GLAlBottomLeft)->Scale()->SetAsVector(TVector{2, 1, 0, 0});
    AddPiece(c, 0, 0, 6, 6, GLAlBottomRight);
    AddPiece(c, 10, 10, 20, 20, GLAlCenter);
    TGUIDrawResult res;
    Layout(c, 0, 0, 100, 50, res);
    ExpectRect(res[GLAlTopLeft], 0, 0, 8, 8, "top left");
    ExpectRect(res[GLAlTopRight], 92, 0, 100, 8, "top right");
    ExpectRect(res[GLAlBottomLeft], 0, 46, 12, 50, "bottom left, scaled twice as wide");
    ExpectRect(res[GLAlBottomRight], 94, 44, 100, 50, "bottom right");
    ExpectRect(res[GLAlTop], 8, 0, 92, 8, "top");
    ExpectRect(res[GLAlBottom], 12, 46, 94, 50, "bottom");
    // With no edge pieces the corners decide. The left edge is 12 wide, from the wider bottom left
    // corner, and starts below the 8 of the top left one. The bottom edge starts at 46, level with
    // the bottom left corner, although the bottom right one reaches up to 44.
    ExpectRect(res[GLAlLeft], 0, 8, 12, 46, "left");
    ExpectRect(res[GLAlRight], 92, 8, 100, 44, "right");
    ExpectRect(res[GLAlCenter], 12, 8, 92, 46, "centre");
    // The centre is 92 - 12 = 80 by 46 - 8 = 38, and the piece is 10 × 10: 8 and 3.8 tiles.
    EXPECT_FLOAT_EQ(res[GLAlCenter].XTiles, 8.0f);
    EXPECT_FLOAT_EQ(res[GLAlCenter].YTiles, 3.8f);

    // Edge pieces take their own thickness from the area's sides.
    AddPiece(c, 0, 0, 4, 3, GLAlTop);
    AddPiece(c, 0, 0, 5, 2, GLAlLeft);
    Layout(c, 0, 0, 100, 50, res);
    ExpectRect(res[GLAlTop], 8, 0, 92, 3, "top piece");
    ExpectRect(res[GLAlLeft], 0, 8, 5, 46, "left piece");
    // The centre now starts at the edge pieces' own thickness, 5 and 3, and so reaches under the 8
    // × 8 corner. The right and bottom sides have no piece and keep 92 and 46.
    ExpectRect(res[GLAlCenter], 5, 3, 92, 46, "centre between the pieces");
}

TEST(GuiLayoutArea, ABorderCutsTheAreaIntoNine)
{
    TXGLGuiLayout layout(nullptr);
    TGLGuiComponent* c = layout.GuiComponents()->Add();
    // The scale's two fours show up as the border's thickness, both in the 32 × 32 picture and in
    // the area: the centre runs from 4 to 100 - 4 = 96 and to 50 - 4 = 46.
    AddPiece(c, 0, 0, 32, 32, GLAlBorder)->Scale()->SetAsVector(TVector{4, 4, 1, 0});
    TGUIDrawResult res;
    TRecorded rec;
    Layout(c, 0, 0, 100, 50, res, &rec, 64, 64);
    ExpectRect(res[GLAlCenter], 4, 4, 96, 46, "centre");
    ExpectRect(res[GLAlTopRight], 96, 0, 100, 4, "top right");
    ExpectRect(res[GLAlBottom], 4, 46, 96, 50, "bottom");
    // Nine stretched pieces (a fresh record counts one tile each): the picture's top-right corner piece is the
    // third quad, drawn at the area's top-right corner.
    ASSERT_EQ(rec.vertices.size(), 9u * 4);
    // Quads come row by row from the top left, so index 2 is the top right. In the picture it
    // starts at 32 - 4 = 28. T and Y are negative because downward rows become negative heights.
    const TGUIVertex* q = &rec.vertices[2 * 4];
    EXPECT_FLOAT_EQ(q[0].S, 28.0f / 64);
    EXPECT_FLOAT_EQ(q[0].T, -0.0f);
    EXPECT_FLOAT_EQ(q[0].X, 96);
    EXPECT_FLOAT_EQ(q[0].Y, -0.0f);
    EXPECT_FLOAT_EQ(q[2].S, 32.0f / 64);
    EXPECT_FLOAT_EQ(q[2].T, -4.0f / 64);
    EXPECT_FLOAT_EQ(q[2].X, 100);
    EXPECT_FLOAT_EQ(q[2].Y, -4);
}

TEST(GuiLayoutArea, ACentrePieceTilesWholeThenPartly)
{
    TXGLGuiLayout layout(nullptr);
    TGLGuiComponent* c = layout.GuiComponents()->Add();
    AddPiece(c, 10, 0, 20, 5, GLAlCenter);
    TGUIDrawResult res;
    TRecorded rec;
    Layout(c, 0, 0, 25, 5, res, &rec, 40, 20);
    EXPECT_FLOAT_EQ(res[GLAlCenter].XTiles, 2.5f);
    EXPECT_FLOAT_EQ(res[GLAlCenter].YTiles, 1.0f);
    // 25 / 10 = 2.5 tiles give two whole quads and one half quad. The last is cut, not squeezed:
    // it is 5 wide and shows picture columns 10 to 15 only.
    ASSERT_EQ(rec.vertices.size(), 3u * 4);
    const float expectedX[3][2] = {{0, 10}, {10, 20}, {20, 25}};
    const float expectedS[3][2] = {{10.0f / 40, 20.0f / 40}, {10.0f / 40, 20.0f / 40}, {10.0f / 40, 15.0f / 40}};
    for (int i = 0; i < 3; ++i) {
        const TGUIVertex* q = &rec.vertices[static_cast<size_t>(i) * 4];
        // top-left, bottom-left, bottom-right, top-right; y downward becomes -y
        EXPECT_FLOAT_EQ(q[0].X, expectedX[i][0]) << i;
        EXPECT_FLOAT_EQ(q[2].X, expectedX[i][1]) << i;
        EXPECT_FLOAT_EQ(q[0].S, expectedS[i][0]) << i;
        EXPECT_FLOAT_EQ(q[3].S, expectedS[i][1]) << i;
        EXPECT_FLOAT_EQ(q[1].Y, -5) << i;
        EXPECT_FLOAT_EQ(q[1].T, -5.0f / 20) << i;
    }
}

TEST(GuiLayoutArea, DegeneratePiecesDrawOneStretchedQuadAndReturn)
{
    // The piece starts at (10, 0), so x2 = 10 makes it zero wide and y2 = 0 zero high. In each
    // case the size to divide the area by is zero and no tile count comes out of it.
    struct TCase {
        const char* what;
        float x2, y2, scaleX;
    };
    for (const TCase& t :
         {TCase{"zero width", 10, 5, 1}, TCase{"zero height", 20, 0, 1}, TCase{"zero scale", 20, 5, 0}}) {
        TXGLGuiLayout layout(nullptr);
        TGLGuiComponent* c = layout.GuiComponents()->Add();
        AddPiece(c, 10, 0, t.x2, t.y2, GLAlCenter)->Scale()->SetX(t.scaleX);
        TGUIDrawResult res;
        TRecorded rec;
        Layout(c, 0, 0, 25, 5, res, &rec);
        EXPECT_EQ(rec.vertices.size(), 4u) << t.what;
    }
    // A piece counted beyond what float steps can count down is stretched too.
    TXGLGuiLayout layout(nullptr);
    TGLGuiComponent* c = layout.GuiComponents()->Add();
    // 25 / 1e-30 is about 2.5e31 tiles. Above 2^24 taking 1 from a float may leave it unchanged,
    // so a loop counting down would never end.
    AddPiece(c, 0, 0, 1e-30f, 1, GLAlCenter);
    TGUIDrawResult res;
    TRecorded rec;
    Layout(c, 0, 0, 25, 5, res, &rec);
    EXPECT_EQ(rec.vertices.size(), 4u);
}

TEST(GuiLayoutArea, RectanglesIncludeTheirEdgesAndFileKindsIgnoreCase)
{
    const TGUIRect r{10, 20, 60, 70, 1, 1};
    // Both corners count as inside, so a point on the line shared by two touching rectangles is in
    // both.
    EXPECT_TRUE(IsInRect(r, 10, 20));
    EXPECT_TRUE(IsInRect(r, 60, 70));
    EXPECT_FALSE(IsInRect(r, 60.01f, 70));
    EXPECT_FALSE(IsInRect(r, 9.99f, 20));
    EXPECT_FALSE(IsInRect(r, 10, 70.5f));
    EXPECT_TRUE(IsGuiLayoutFile("a.guix"));
    EXPECT_TRUE(IsGuiLayoutFile("skins/A.GUIX"));
    EXPECT_FALSE(IsGuiLayoutFile("a.layout"));
    EXPECT_TRUE(IsGuiLayoutItemsFile("b.LAYOUT"));
    EXPECT_FALSE(IsGuiLayoutItemsFile("b.guix"));
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// Counts the changes an object reports about itself. Those with another sender, such as a child,
// are passed to the base class uncounted.
class TGuiObjectProbe : public TGLBaseGuiObject {
    VX_CLASS(TGuiObjectProbe, TGLBaseGuiObject)
public:
    explicit TGuiObjectProbe(TComponent* owner) : TGLBaseGuiObject(owner) {}
    void NotifyChange(TObject* Sender) override
    {
        if (Sender == this)
            ++changes;
        TGLBaseGuiObject::NotifyChange(Sender);
    }
    int changes = 0;
};

TEST(GuiObject, HidingAndShowingReachTheGuiChildren)
{
    TGuiObjectProbe root(nullptr);
    auto* panel = new TGuiObjectProbe(nullptr);
    auto* button = new TGuiObjectProbe(nullptr);
    root.AddChild(panel);
    panel->AddChild(button);
    EXPECT_TRUE(button->RecursiveVisible());

    panel->SetVisible(false);
    EXPECT_FALSE(panel->RecursiveVisible());
    EXPECT_FALSE(button->RecursiveVisible());
    // Hiding the panel changes what the button's RecursiveVisible says, not its own flag, which is
    // how it can come back when the panel is shown.
    EXPECT_TRUE(button->Visible());
    // A child added to a hidden object is hidden with it, and shown when it shows.
    auto* late = new TGuiObjectProbe(nullptr);
    panel->Insert(0, late);
    EXPECT_FALSE(late->RecursiveVisible());
    panel->SetVisible(true);
    EXPECT_TRUE(button->RecursiveVisible());
    EXPECT_TRUE(late->RecursiveVisible());

    // A parentless object hides with its children, but showing it again leaves its flag as it was.
    root.SetVisible(false);
    EXPECT_FALSE(root.RecursiveVisible());
    EXPECT_FALSE(panel->RecursiveVisible());
    root.SetVisible(true);
    EXPECT_TRUE(root.Visible());
    // Visible and RecursiveVisible part here: with no parent to ask, SetVisible(true) sets the
    // first alone. The panel below stays hidden for the same reason, until NotifyShow on the root
    // sets the flag and carries it down.
    EXPECT_FALSE(root.RecursiveVisible());
    panel->SetVisible(false);
    panel->SetVisible(true);
    EXPECT_FALSE(panel->RecursiveVisible()) << "its GUI parent does not show";
    root.NotifyShow();
    EXPECT_TRUE(button->RecursiveVisible());

    // Under a plain scene object, its visibility decides.
    TGLBaseSceneObject plain(nullptr);
    auto* form = new TGuiObjectProbe(nullptr);
    plain.AddChild(form);
    form->SetVisible(false);
    EXPECT_FALSE(form->RecursiveVisible());
    form->SetVisible(true);
    EXPECT_TRUE(form->RecursiveVisible());
}

TEST(GuiObject, PlaceIsThePositionAndSizeChangesNotify)
{
    TGuiObjectProbe object(nullptr);
    object.SetLeft(10);
    object.SetTop(20);
    EXPECT_EQ(object.Position()->X(), 10);
    EXPECT_EQ(object.Position()->Y(), 20);
    object.SetWidth(50);
    object.SetWidth(50);
    object.SetHeight(30);
    // One for the width and one for the height. Setting 50 again reports nothing, and neither do
    // Left and Top, which end up in the position.
    EXPECT_EQ(object.changes, 2);
    EXPECT_EQ(object.Width(), 50);
    EXPECT_EQ(object.Height(), 30);
}

} // namespace
} // namespace vx
