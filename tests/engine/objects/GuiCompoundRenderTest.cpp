// The compound in-scene controls and the game menu drawn through a memory viewer: the popup menu fitting its height
// to its items, scroll-bar knobs, a grid with header, selection and its scroll bar, a custom control's bitmap going
// to its texture, and the game menu's box, lines and title; a grid stored and read back.
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/GLGameMenu.h"
#include "engine/objects/GLWindows.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/objects/SGLGuiLayout.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

// These colours lie far enough apart for the tolerance of 4 that Find and CountColor use: the
// closest two, edge and track, differ by 30 in red and in blue.
constexpr TRGB cBackground{0, 0, 96};
constexpr TRGB cFrame{150, 150, 150};
constexpr TRGB cEdge{90, 60, 30};
constexpr TRGB cArrow{200, 60, 60};
constexpr TRGB cTrack{60, 60, 60};
constexpr TRGB cKnob{60, 200, 60};

TColor ToColor(const TRGB& c)
{
    // TColor keeps red in its lowest byte, so the background {0, 0, 96} becomes 96 << 16.
    return static_cast<TColor>(c[0] | (c[1] << 8) | (c[2] << 16));
}

bool Near(const TRGB& a, const TRGB& b, int tolerance = 3)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

// Rows counted from the top; right and bottom excluded; all zero when the colour is nowhere.
struct TBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const TBox&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TBox& b)
{
    return os << "[" << b.left << "," << b.right << ") x [" << b.top << "," << b.bottom << ")";
}

TBox Find(test::TRGBAImage& image, const TRGB& color, int x1 = 0, int y1 = 0, int x2 = -1, int y2 = -1)
{
    x2 = x2 < 0 ? image.Width : x2;
    y2 = y2 < 0 ? image.Height : y2;
    // The box starts inside out, so the first matching pixel sets all four sides, and a right side
    // still at -1 means that nothing matched. The result only bounds the colour and does not show
    // gaps; where the area matters the tests use CountColor.
    TBox box{x2, y2, -1, -1};
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            if (Near(TObjectsScene::At(image, x, y), color, 4))
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
    return box.right < 0 ? TBox{} : box;
}

// The pieces of the skin picture, each an 8 × 8 square of one colour, and where they go.
struct TPiece {
    const char* component;
    // The square's number in the picture, where it starts at x = column × 8. Pieces may share a
    // square, as the top and bottom edges do.
    int column;
    TRGB color;
    TGUIAlignments align;
    float scaleX = 1, scaleY = 1;
};

// The menu and the grid have a 4-pixel top and bottom edge; the bars' arrows are 8 pixels long.
const TPiece cPieces[] = {
    {"menu", 0, cEdge, GLAlTop, 1, 0.5f},    {"menu", 1, cFrame, GLAlCenter},
    {"menu", 0, cEdge, GLAlBottom, 1, 0.5f}, {"vbar", 2, cArrow, GLAlTop},
    {"vbar", 3, cTrack, GLAlCenter},         {"vbar", 2, cArrow, GLAlBottom},
    {"hbar", 2, cArrow, GLAlLeft},           {"hbar", 3, cTrack, GLAlCenter},
    {"hbar", 2, cArrow, GLAlRight},          {"knob", 4, cKnob, GLAlCenter},
    {"grid", 0, cEdge, GLAlTop, 1, 0.5f},    {"grid", 1, cFrame, GLAlCenter},
    {"grid", 0, cEdge, GLAlBottom, 1, 0.5f}, {"frame", 1, cFrame, GLAlCenter},
};

// A font of solid white cells (8 × 16 unless asked otherwise, one pixel apart) for the letters and digits.
TGLBitmapFont* MakeFont(TComponent* owner, int width = 8, int height = 16)
{
    auto* font = new TGLBitmapFont(owner);
    TBitmap picture;
    picture.SetPixelFormat(pf24bit);
    // 16 × 5 = 80 cells are enough for the 62 letters and digits. As every cell is solid, a text
    // is drawn as a row of blocks of known width: with cells of 8 and a gap of 1, two letters take
    // 17 pixels and four take 35.
    picture.SetSize(16 * width, 5 * height);
    picture.Canvas()->Brush()->SetColor(clWhite);
    picture.Canvas()->FillRect(Rect(0, 0, 16 * width, 5 * height));
    font->Glyphs()->Assign(&picture);
    font->SetCharWidth(width);
    font->SetCharHeight(height);
    font->SetHSpace(1);
    font->SetGlyphsAlpha(tiaOpaque);
    // Nearest filtering keeps the edges hard, so the tests can compare boxes to the pixel.
    font->SetMagFilter(maNearest);
    font->SetMinFilter(miNearest);
    font->Ranges()->Add('0', '9');
    font->Ranges()->Add('A', 'Z');
    font->Ranges()->Add('a', 'z');
    return font;
}

// Gives a test its own scene, skin and font. Control adds a control with one of the skin's looks,
// and Frame draws the scene and returns its pixels, which Find and CountColor then measure.
class TCompoundScene : public TObjectsScene {
public:
    explicit TCompoundScene(int width = 128, int height = 128) : width_(width), height_(height)
    {
        viewer->SetWidth(width);
        viewer->SetHeight(height);
        viewer->Buffer()->SetBackgroundColor(ToColor(cBackground));
        viewer->Buffer()->SetLighting(true);
        layout = new TXGLGuiLayout(owner.get());
        layout->SetName("Layout");
        font = MakeFont(owner.get());
        font->SetName("Font");
        // Controls take their text font from the layout unless they are given their own, so the
        // tests of menus and grids need not set one.
        layout->SetBitmapFont(font);
        MakeSkin();
    }

    void MakeSkin()
    {
        TBitmap picture;
        picture.SetPixelFormat(pf24bit);
        picture.SetSize(64, 8);
        for (const TPiece& p : cPieces) {
            picture.Canvas()->Brush()->SetColor(ToColor(p.color));
            picture.Canvas()->FillRect(Rect(p.column * 8, 0, p.column * 8 + 8, 8));
            // Pieces with the same component name become elements of one component: the first
            // creates it and the later ones find it, so "menu" ends up with three elements.
            TGLGuiComponent* component = layout->GuiComponents()->FindItem(p.component);
            if (component == nullptr) {
                component = layout->GuiComponents()->Add();
                component->SetName(p.component);
            }
            TGLGuiElement* e = component->Elements()->AddNew();
            // The corners are in pixels of the picture: column 3 runs from x 24 to 32.
            e->TopLeft()->SetPoint2D(static_cast<float>(p.column * 8), 0);
            e->BottomRight()->SetPoint2D(static_cast<float>(p.column * 8 + 8), 8);
            e->SetAlign(p.align);
            e->Scale()->SetX(p.scaleX);
            e->Scale()->SetY(p.scaleY);
        }
        TGLMaterial* material = layout->Material();
        dynamic_cast<TGLPictureImage*>(material->Texture()->Image())->Picture()->Assign(&picture);
        material->Texture()->SetDisabled(false);
        material->Texture()->SetMinFilter(miNearest);
        material->Texture()->SetMagFilter(maNearest);
        material->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
        // Lighting is on in this scene. A full white emission brings the light to its limit, so
        // the skin's colours reach the frame as they were painted.
        material->FrontProperties()->Emission()->SetColor(TColorVector{1, 1, 1, 1});
    }

    template <class T>
    T* Control(const std::string& name, const std::string& look, float left, float top, float w, float h,
               TGLBaseSceneObject* parent = nullptr)
    {
        auto* c = Add<T>(name, parent);
        c->SetLeft(left);
        c->SetTop(top);
        c->SetWidth(w);
        c->SetHeight(h);
        // The look's name goes in before the layout, so the piece to use is known by the time the
        // layout is set.
        c->SetGuiLayoutName(look);
        c->SetGuiLayout(layout);
        return c;
    }

    test::TRGBAImage Frame()
    {
        viewer->Render();
        TGLContext* context = viewer->Buffer()->RenderingContext();
        // Reading pixels needs a current GL context, so the viewer's context is made active for
        // the read and released afterwards.
        context->Activate();
        test::TRGBAImage image = test::ReadFramebuffer(width_, height_);
        context->Deactivate();
        return image;
    }

    TXGLGuiLayout* layout = nullptr;
    TGLBitmapFont* font = nullptr;

private:
    int width_, height_;
};

int CountColor(test::TRGBAImage& image, const TRGB& color, int x1, int y1, int x2, int y2)
{
    int n = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            n += Near(TObjectsScene::At(image, x, y), color, 4) ? 1 : 0;
    return n;
}

// ---- Popup menu ----

TEST(PopupMenuRender, FiveItemsGrowTheMenuBy20AndShowOnlyOnceTheHeightFits)
{
    TCompoundScene s;
    // Only the height differs from the scene's font. The cells stay 8 wide, so the texts keep
    // their widths when the menu changes to it.
    TGLBitmapFont* small = MakeFont(s.owner.get(), 8, 8);
    auto* menu = s.Control<TGLPopupMenu>("Menu", "menu", 0, 0, 60, 68);
    for (const char* item : {"One", "Two", "Three", "Four", "Five"})
        menu->MenuItems()->Add(item);
    menu->SetDefaultColor(clWhite);
    menu->SetFocusedColor(clYellow);
    menu->SetMarginSize(2);
    menu->SetSelIndex(1);
    menu->PopUp(10, 8);
    // The centre holds 60 of 68; five lines of 16 need 80.
    test::TRGBAImage frame = s.Frame();
    // 5 × 16 = 80 and two edges of 4 make 88. The height is found while drawing and the menu is
    // drawn again within the same Render, so nothing is left pending.
    EXPECT_EQ(menu->Height(), 88);
    EXPECT_EQ(menu->PendingHeight(), -1);
    EXPECT_TRUE(test::MatchesGolden(frame, TObjectsScene::Golden("gui_popup_menu")));
    // Drawn again at the fitting height: edges of 4 around 80, the lines in it.
    EXPECT_EQ(Find(frame, cEdge), (TBox{10, 8, 70, 96}));
    // Text starts at x 10 + 2 for the margin and y 8 + 4 for the edge. "Two" is 3 × 8 + 2 = 26
    // wide, and "Three" 5 × 8 + 4 = 44. The white box below spans all five lines although the
    // second is yellow, because the first and last lines set its ends.
    EXPECT_EQ(Find(frame, {255, 255, 0}), (TBox{12, 12 + 16, 12 + 26, 12 + 32})) << "the selected \"Two\"";
    EXPECT_EQ(Find(frame, {255, 255, 255}), (TBox{12, 12, 12 + 44, 12 + 80})) << "\"Three\" the widest";

    // Laid out at the new height by the next drawing.
    frame = s.Frame();
    EXPECT_EQ(menu->Height(), 88);
    EXPECT_EQ(Find(frame, {255, 255, 255}), (TBox{12, 12, 12 + 44, 12 + 80}));

    // A font half as high: this drawing is not laid out again, so the lines do not fit and stay away; the next one
    // is at the new height and shows them.
    menu->SetBitmapFont(small);
    frame = s.Frame();
    // 5 × 8 + 2 × 4 = 48: the height follows the items downward as well.
    EXPECT_EQ(menu->Height(), 48);
    EXPECT_EQ(CountColor(frame, {255, 255, 255}, 0, 0, 128, 128), 0);
    frame = s.Frame();
    EXPECT_EQ(menu->Height(), 48);
    EXPECT_EQ(Find(frame, {255, 255, 255}), (TBox{12, 12, 12 + 44, 12 + 40}));
}

// ---- Scroll bars ----

TEST(ScrollbarRender, KnobsSitAtTheirPositionsAndARangeOfOneDrawsNone)
{
    TCompoundScene s;
    // Vertical at (8, 8), 16 × 116: arrows of 8, a centre of 100 from its y 8 to 108, positions 1 to 11.
    auto* v = s.Control<TGLScrollbar>("V", "vbar", 8, 8, 16, 116);
    v->SetGuiLayoutKnobName("knob");
    v->SetMax(11);
    // The knob is PageSize - 1 positions long, so a page of 2 gives one position: 100 pixels over
    // 10 steps, which is 10 pixels.
    v->SetPageSize(2);
    v->SetPos(3);
    // Horizontal at (32, 8), 88 × 12: a centre of 72 from x 40 to 112, positions 1 to 10, page 3 at 7.
    auto* h = s.Control<TGLScrollbar>("H", "hbar", 32, 8, 88, 12);
    h->SetHorizontal(true);
    h->SetGuiLayoutKnobName("knob");
    // Nine steps share 72 pixels, 8 each, and Pos 7 is six steps in. It stays as set, as the last
    // Pos is 10 - 3 + 1 = 8.
    h->SetPos(7);
    // Without a range: the track only.
    auto* none = s.Control<TGLScrollbar>("None", "hbar", 32, 40, 88, 12);
    none->SetGuiLayoutKnobName("knob");
    // With Max equal to Min there is no range to place a knob in, so none appears even though the
    // bar has a knob name.
    none->SetMax(1);
    test::TRGBAImage frame = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(frame, TObjectsScene::Golden("gui_scrollbars")));
    // Knob of the vertical bar: from PosToY(3) = 8 + 20 to a length of Round(PosToY(2) - 8) = 10.
    EXPECT_EQ(Find(frame, cKnob, 0, 0, 30, 128), (TBox{8, 8 + 28, 24, 8 + 38}));
    // Horizontal: from 8 + 6 × 8 = 56 over Round(PosToX(3) - 8) = 16, on the centre's 12 rows.
    EXPECT_EQ(Find(frame, cKnob, 30, 0, 128, 30), (TBox{32 + 56, 8, 32 + 72, 20}));
    EXPECT_EQ(Find(frame, cKnob, 30, 30, 128, 128), TBox{});
    // Without a knob the track fills the whole centre between the two arrows of 8: x from 32 + 8
    // to 120 - 8.
    EXPECT_EQ(Find(frame, cTrack, 30, 30, 128, 128), (TBox{40, 40, 112, 52}));
}

// ---- String grid ----

TEST(StringGridRender, TheHeaderTheSelectedRowAndTheScrollbarAtTheRightEdge)
{
    TCompoundScene s;
    // Centre from GUI y 4 to 84 (80 high): a page of 80 div 16 - 1 = 4 rows below the header.
    auto* grid = s.Control<TGLStringGrid>("Grid", "grid", 4, 10, 112, 88);
    // The bar is a child of the grid, and the place and height given here do not last. Drawing the
    // grid puts it at the right edge, gives it the centre's height and writes its page size and
    // Max; only the width of 12 is kept.
    auto* bar = s.Control<TGLScrollbar>("Bar", "vbar", 0, 0, 12, 10, grid);
    bar->SetGuiLayoutKnobName("knob");
    grid->SetScrollbar(bar);
    TStringList titles;
    titles.Add("Ab");
    titles.Add("Cd");
    grid->SetColumnSize(40);
    grid->SetColumns(&titles);
    grid->SetRowHeight(16);
    grid->SetMarginSize(2);
    grid->SetHeaderColor(clYellow);
    grid->SetDefaultColor(clWhite);
    grid->SetFocusedColor(clLime);
    for (int i = 0; i < 10; ++i)
        grid->Add(std::vector<std::string>{"R" + std::to_string(i), "x"});
    grid->SetSelRow(3);
    // Pos counts from 1 and rows from 0, so Pos 2 puts row 1 first. Row 3 is then third on the
    // page and starts 16 + 2 × 16 = 48 below the centre's top.
    bar->SetPos(2);
    test::TRGBAImage frame = s.Frame();
    EXPECT_EQ(bar->PageSize(), 4);
    EXPECT_EQ(bar->Max(), 10);
    EXPECT_EQ(bar->Left(), 4 + 112 - 12);
    EXPECT_EQ(bar->Top(), 10 + 4);
    EXPECT_EQ(bar->Height(), 80);
    EXPECT_TRUE(test::MatchesGolden(frame, TObjectsScene::Golden("gui_string_grid")));
    // The titles at the centre's top, then rows 1 to 4; row 3 in the focused colour, third on the page.
    EXPECT_EQ(Find(frame, {255, 255, 0}), (TBox{6, 14, 6 + 40 + 17, 30}));
    EXPECT_EQ(Find(frame, {0, 255, 0}, 0, 0, 100, 128), (TBox{6, 14 + 48, 6 + 40 + 8, 14 + 64}));
    // White begins right under the header with row 1 and ends with row 4. The selected row lies
    // between them, so its other colour does not change the box.
    EXPECT_EQ(Find(frame, {255, 255, 255}), (TBox{6, 14 + 16, 6 + 40 + 8, 14 + 80}));
    EXPECT_EQ(Find(frame, cArrow), (TBox{104, 14, 116, 94}));
}

TEST(StringGridRender, WithoutARowHeightTheScrollbarsPageStaysAsItWas)
{
    TCompoundScene s;
    auto* grid = s.Control<TGLStringGrid>("Grid", "grid", 4, 10, 112, 88);
    auto* bar = s.Control<TGLScrollbar>("Bar", "vbar", 0, 0, 12, 10, grid);
    grid->SetScrollbar(bar);
    TStringList titles;
    titles.Add("Ab");
    grid->SetColumns(&titles);
    grid->SetText("a\r\nb\r\nc\r\nd");
    test::TRGBAImage frame = s.Frame();
    // The page is the centre's 80 divided by the row height, less the header. Without a row height
    // that cannot be worked out, so the bar keeps its default of 3.
    EXPECT_EQ(bar->PageSize(), 3);
    EXPECT_EQ(bar->Height(), 80) << "still placed";
    // Every row's letter in black on the header's line at the grid's left (no margin, no widths); the header
    // itself is drawn in the clear header colour.
    EXPECT_EQ(Find(frame, {0, 0, 0}, 4, 10, 100, 98), (TBox{4, 14, 12, 30}));
}

TEST(StringGridRender, AGridRoundTripsWithItsColumnWidthsBackAtColumnSize)
{
    TCompoundScene s;
    auto* grid = s.Control<TGLStringGrid>("Grid", "grid", 4, 10, 112, 88);
    auto* bar = s.Control<TGLScrollbar>("Bar", "vbar", 0, 0, 12, 10, grid);
    grid->SetScrollbar(bar);
    TStringList titles;
    titles.Add("Ab");
    titles.Add("Cd");
    grid->SetColumnSize(40);
    grid->SetColumns(&titles);
    // A width put into a slot is not stored: after reading, both columns have the stored
    // ColumnSize of 40 again. Widths set by hand must be set anew after loading.
    grid->Columns()->PutObject(0, reinterpret_cast<TObject*>(static_cast<intptr_t>(12)));
    grid->SetRowHeight(14);
    grid->SetMarginSize(3);
    grid->SetColSelect(true);
    grid->SetDrawHeader(false);
    grid->SetHeaderColor(clRed);
    grid->SetRowCount(3);
    grid->SetSelRow(2);
    bar->SetLocked(true);
    bar->SetHorizontal(true);
    const std::string text = s.StoredText();
    EXPECT_NE(text.find("ColumnSize = 40"), std::string::npos) << text;
    EXPECT_EQ(text.find("Locked = False"), std::string::npos) << "the one default";

    auto* copy = s.RoundTrip<TGLStringGrid>("Grid");
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->Columns()->Count(), 2);
    EXPECT_EQ(copy->Columns()->Strings(1), "Cd");
    EXPECT_EQ(copy->ColumnWidth(0), 40);
    EXPECT_EQ(copy->ColumnWidth(1), 40);
    EXPECT_EQ(copy->RowHeight(), 14);
    EXPECT_EQ(copy->MarginSize(), 3);
    EXPECT_TRUE(copy->ColSelect());
    EXPECT_FALSE(copy->DrawHeader());
    EXPECT_EQ(copy->HeaderColor(), clRed);
    EXPECT_EQ(copy->RowCount(), 3);
    EXPECT_EQ(copy->SelRow(), 2);
    // The bar is the grid's child and is stored with it, so the reference has to be found again on
    // reading. The checks below go through this pointer, so the test stops here when it is null.
    ASSERT_NE(copy->Scrollbar(), nullptr);
    EXPECT_EQ(copy->Scrollbar()->Name(), "Bar");
    EXPECT_TRUE(copy->Scrollbar()->Locked());
    EXPECT_TRUE(copy->Scrollbar()->Horizontal());
}

TEST(CompoundControlsStream, APopupMenuAndACustomControlRoundTrip)
{
    TCompoundScene s;
    auto* menu = s.Control<TGLPopupMenu>("Menu", "menu", 5, 6, 60, 40);
    menu->MenuItems()->Add("One");
    menu->MenuItems()->Add("Two");
    menu->SetMarginSize(3.5f);
    menu->SetSelIndex(1);
    auto* custom = s.Control<TGLCustomControl>("Custom", "frame", 1, 2, 30, 20);
    custom->SetCentered(true);
    custom->SetMaxInvalidRenderCount(4);
    custom->Material()->FrontProperties()->Emission()->SetColor(TColorVector{0, 1, 0, 1});
    auto* copyMenu = s.RoundTrip<TGLPopupMenu>("Menu");
    ASSERT_NE(copyMenu, nullptr);
    // Text ends each line with CR LF, the last one too.
    EXPECT_EQ(copyMenu->MenuItems()->Text(), "One\r\nTwo\r\n");
    EXPECT_EQ(copyMenu->MarginSize(), 3.5f);
    EXPECT_EQ(copyMenu->SelIndex(), 1);
    EXPECT_TRUE(copyMenu->Visible()) << "read back without the focus, not hidden";
    // One round trip stores and reads the whole scene, so the second control is looked up in the
    // same copy.
    auto* copyCustom = dynamic_cast<TGLCustomControl*>(s.copy->FindSceneObject("Custom"));
    ASSERT_NE(copyCustom, nullptr);
    EXPECT_TRUE(copyCustom->Centered());
    EXPECT_EQ(copyCustom->MaxInvalidRenderCount(), 4);
    EXPECT_EQ(copyCustom->Material()->FrontProperties()->Emission()->Color(), (TColorVector{0, 1, 0, 1}));
}

// ---- Custom control ----

class TPainter : public TObject {
    VX_CLASS(TPainter, TObject)
public:
    void Paint(TGLCustomControl*, TBitmap* bitmap)
    {
        ++calls;
        if (!paint)
            return;
        // Only the first call paints. The later draws call the handler again but find the bitmap
        // unchanged, so the test follows a single change on its way to the texture.
        paint = false;
        bitmap->Canvas()->Brush()->SetColor(clRed);
        bitmap->Canvas()->FillRect(Rect(0, 0, 100, 50));
        // Green goes over the top left quarter of the red, so a picture turned or mirrored on its
        // way to the texture would show.
        bitmap->Canvas()->Brush()->SetColor(clLime);
        bitmap->Canvas()->FillRect(Rect(0, 0, 50, 25));
    }
    int calls = 0;
    bool paint = false;
};

TEST(CustomControlRender, AChangedBitmapReachesTheTextureAtTheThirdDraw)
{
    TCompoundScene s;
    auto* control = s.Control<TGLCustomControl>("Custom", "frame", 14, 39, 100, 50);
    control->Bitmap()->SetPixelFormat(pf24bit);
    control->Bitmap()->SetSize(100, 50);
    // Two draws with a changed bitmap are held back, and the third sends it to the texture.
    control->SetMaxInvalidRenderCount(2);
    control->Material()->FrontProperties()->Emission()->SetColor(TColorVector{1, 1, 1, 1});
    control->Material()->Texture()->SetMinFilter(miNearest);
    control->Material()->Texture()->SetMagFilter(maNearest);
    TPainter painter;
    painter.paint = true;
    control->OnRender = TGLCustomRenderEvent(MakeMethod<&TPainter::Paint>(&painter));
    s.Frame();
    s.Frame();
    EXPECT_EQ(control->TextureBitmap(), nullptr) << "held back twice";
    EXPECT_TRUE(control->BitmapChanged());
    test::TRGBAImage frame = s.Frame();
    EXPECT_EQ(painter.calls, 3);
    ASSERT_NE(control->TextureBitmap(), nullptr);
    // The texture's sides are the next powers of two, 128 for 100 and 64 for 50. The scale leaves
    // out the unused part: 100 / 128 = 50 / 64 = 0.78125, exact in a float, so comparing for
    // equality works.
    EXPECT_EQ(control->TextureBitmap()->Width(), 128);
    EXPECT_EQ(control->TextureBitmap()->Height(), 64);
    EXPECT_EQ(control->TextureScaleU(), 0.78125f);
    EXPECT_EQ(control->TextureScaleV(), 0.78125f);
    EXPECT_FALSE(control->BitmapChanged());
    EXPECT_FALSE(control->Material()->Texture()->Disabled());
    EXPECT_TRUE(test::MatchesGolden(frame, TObjectsScene::Golden("gui_custom_control")));
    // The bitmap fills the control's centre the right way up: its green quarter at the top left.
    EXPECT_EQ(Find(frame, {0, 255, 0}), (TBox{14, 39, 64, 64}));
    // The red part touches all four sides, so its box is the whole control in spite of the green
    // quarter. The count below checks the area: 5000 - 1250 = 3750.
    EXPECT_EQ(Find(frame, {255, 0, 0}), (TBox{14, 39, 114, 89}));
    EXPECT_EQ(CountColor(frame, {255, 0, 0}, 14, 39, 114, 89), 100 * 50 - 50 * 25);
}

// ---- Render blocking ----

struct TChangeCount : TObject {
    int count = 0;
    void Changed(TObject*) { ++count; }
};

// A control that blocks its own drawing from inside it, as a handler called while it draws would.
class TSelfBlockingControl : public TGLBaseControl {
public:
    using TGLBaseControl::TGLBaseControl;

protected:
    void InternalRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override
    {
        // The block is set when this drawing has already begun, and only the next one is stopped
        // by it, so the base call still draws.
        BlockRender();
        TGLBaseControl::InternalRender(rci, renderSelf, renderChildren);
    }
};

// A blocked control draws nothing, neither itself nor its children, until it is unblocked; unblocking asks for a
// frame only when a drawing was passed over.
TEST(RenderBlocking, ABlockedControlAndItsChildrenAreLeftOutOfTheFrameUntilUnblocked)
{
    TCompoundScene s;
    auto* outer = s.Control<TGLBaseControl>("Outer", "frame", 8, 8, 40, 40);
    // The child lies outside its parent and has a colour of its own, so the frame shows separately
    // whether each of them was drawn.
    s.Control<TGLBaseControl>("Inner", "knob", 64, 64, 16, 16, outer);
    TChangeCount changes;
    // The buffer's change event is how a control asks for a new frame, so the count tells whether
    // unblocking asked for one.
    s.viewer->Buffer()->OnChange = TNotifyEvent(MakeMethod<&TChangeCount::Changed>(&changes));
    test::TRGBAImage frame = s.Frame();
    ASSERT_EQ(Find(frame, cFrame), (TBox{8, 8, 48, 48}));
    ASSERT_EQ(Find(frame, cKnob), (TBox{64, 64, 80, 80}));

    outer->BlockRender();
    EXPECT_TRUE(outer->RenderBlocked());
    frame = s.Frame();
    EXPECT_EQ(Find(frame, cFrame), TBox{});
    EXPECT_EQ(Find(frame, cKnob), TBox{});
    // Set back right before unblocking, so that only the events raised by it are counted.
    changes.count = 0;
    outer->UnBlockRender();
    EXPECT_FALSE(outer->RenderBlocked());
    EXPECT_EQ(changes.count, 1) << "the frame passed over is asked for again";
    frame = s.Frame();
    EXPECT_EQ(Find(frame, cFrame), (TBox{8, 8, 48, 48}));
    EXPECT_EQ(Find(frame, cKnob), (TBox{64, 64, 80, 80}));

    // Blocked and unblocked between two frames: nothing was passed over, nobody is told.
    changes.count = 0;
    outer->BlockRender();
    outer->UnBlockRender();
    EXPECT_EQ(changes.count, 0);
}

TEST(RenderBlocking, BlockingFromInsideItsOwnDrawingLetsThatDrawingFinish)
{
    TCompoundScene s;
    auto* control = s.Control<TSelfBlockingControl>("Self", "frame", 8, 8, 40, 40);
    test::TRGBAImage frame = s.Frame();
    EXPECT_EQ(Find(frame, cFrame), (TBox{8, 8, 48, 48}));
    EXPECT_TRUE(control->RenderBlocked());
    frame = s.Frame();
    EXPECT_EQ(Find(frame, cFrame), TBox{});
    // Each drawing of this control blocks it again, so one UnBlockRender is good for exactly one
    // frame.
    control->UnBlockRender();
    frame = s.Frame();
    EXPECT_EQ(Find(frame, cFrame), (TBox{8, 8, 48, 48}));
    EXPECT_TRUE(control->RenderBlocked()) << "blocked again by its own drawing";
}

// ---- Game menu ----

// A menu of three lines, "AA", "BBBB" and "CC", at (320, 240) on a 640 × 480 surface.
class GameMenuRender : public testing::Test {
protected:
    GameMenuRender() : s(640, 480)
    {
        // Without lighting the lines are drawn in the menu's own colours, which Find then looks
        // for.
        s.viewer->Buffer()->SetLighting(false);
        menu = s.Add<TGLGameMenu>("Menu");
        menu->SetFont(s.font);
        for (const char* item : {"AA", "BBBB", "CC"})
            menu->Items()->Add(item);
        // Position is the middle of the box, not its corner.
        menu->Position()->SetPoint(320, 240, 0);
        menu->InactiveColor()->SetColor(TColorVector{1, 1, 1, 1});
        menu->ActiveColor()->SetColor(TColorVector{1, 1, 0, 1});
        menu->DisabledColor()->SetColor(TColorVector{0, 1, 1, 1});
    }
    TCompoundScene s;
    TGLGameMenu* menu = nullptr;
};

TEST_F(GameMenuRender, TheBoxAndTheLinesFollowTheMarginsAndTheSpacing)
{
    ASSERT_EQ(s.font->TextWidth("AA"), 17);
    test::TRGBAImage frame = s.Frame();
    // h = 3 × 32 + 32 - 16 = 112; w = 35 + 32.
    EXPECT_EQ(menu->BoxTop(), 184);
    // The box is 112 high around y 240, so it reaches from 240 - 56 to 240 + 56. Its width comes
    // from the widest line, "BBBB", at 4 × 8 + 3 = 35.
    EXPECT_EQ(menu->BoxBottom(), 296);
    EXPECT_EQ(menu->BoxLeft(), 286) << "Round(320 - 33.5) halves to even";
    // 320 + 33.5 = 353.5 also goes to the even number, 354. The box is thus 68 wide, one more than
    // the 67 worked out above.
    EXPECT_EQ(menu->BoxRight(), 354);
    EXPECT_EQ(menu->MenuTop(), 200);
    // Each line at Position.X - (width div 2), from its row downward.
    EXPECT_EQ(Find(frame, {255, 255, 255}, 0, 190, 640, 225), (TBox{320 - 8, 200, 320 - 8 + 17, 216}));
    EXPECT_EQ(Find(frame, {255, 255, 255}, 0, 225, 640, 255), (TBox{320 - 17, 232, 320 - 17 + 35, 248}));
    EXPECT_EQ(Find(frame, {255, 255, 255}, 0, 255, 640, 290), (TBox{320 - 8, 264, 320 - 8 + 17, 280}));

    // A row takes a line and the gap below it, 32 together: 250 is 50 below MenuTop and picks row
    // 1, though its letters end at 248. 190 is in the box but above the lines. At 296, still in
    // the box, 96 div 32 = 3 is held at the last row, 2, while 297 is outside.
    const struct {
        int32_t y, selected;
    } picks[] = {{250, 1}, {290, 2}, {190, -1}, {200, 0}, {296, 2}, {297, -1}};
    for (const auto& p : picks) {
        menu->MouseMenuSelect(320, p.y);
        EXPECT_EQ(menu->Selected(), p.selected) << p.y;
    }
    menu->MouseMenuSelect(285, 250);
    EXPECT_EQ(menu->Selected(), -1) << "left of the box";
}

TEST_F(GameMenuRender, ATitleRowOf40MovesTheLinesDownBy56)
{
    menu->SetTitleHeight(40);
    s.Frame();
    // The title adds its height and one spacing, 40 + 16 = 56. The box is then 168 high and
    // reaches from 240 - 84 = 156 to 324.
    EXPECT_EQ(menu->BoxTop(), 156);
    EXPECT_EQ(menu->BoxBottom(), 324);
    EXPECT_EQ(menu->MenuTop(), 156 + 16 + 56);
}

TEST_F(GameMenuRender, AnOddWidthLineStartsAtXMinusHalfItsWidthRoundedDown)
{
    // Two cells of 7 and one pixel between: 15 wide.
    TGLBitmapFont* narrow = MakeFont(s.owner.get(), 7, 16);
    menu->SetFont(narrow);
    ASSERT_EQ(narrow->TextWidth("AA"), 15);
    menu->Items()->Clear();
    menu->Items()->Add("AA");
    menu->Position()->SetPoint(100, 100, 0);
    test::TRGBAImage frame = s.Frame();
    // The box is 32 + 32 - 16 = 48 high, so it starts at 100 - 24, and the line starts a margin of
    // 16 below that. 15 div 2 = 7 puts the left edge at 93.
    EXPECT_EQ(Find(frame, {255, 255, 255}), (TBox{93, 100 - 24 + 16, 108, 100 - 24 + 32}));
}

TEST_F(GameMenuRender, WithoutAFontNothingIsDrawnAndTheBoxStays)
{
    menu->BackColor()->SetColor(TColorVector{1, 0, 0, 1});
    // This drawing works out the box while there is still a font. The next one has none and works
    // out nothing, so the values stay those of y 240 although the menu has moved to y 100.
    s.Frame();
    menu->SetFont(nullptr);
    menu->Position()->SetPoint(100, 100, 0);
    test::TRGBAImage frame = s.Frame();
    EXPECT_EQ(menu->BoxTop(), 184);
    EXPECT_EQ(menu->MenuTop(), 200);
    EXPECT_EQ(Find(frame, {255, 0, 0}), TBox{});
}

TEST_F(GameMenuRender, BlendingIsLeftOnAfterADraw)
{
    s.Frame();
    TGLContext* context = s.viewer->Buffer()->RenderingContext();
    context->Activate();
    TRenderContextInfo rci;
    rci.buffer = s.viewer->Buffer();
    rci.viewPortSize = {640, 480};
    TGLStateCache states;
    rci.GLStates = &states;
    // The new state cache has no blending noted, so GL is switched to match it by hand. If the two
    // differed, the checks after BuildList would not show what it did.
    glDisable(GL_BLEND);
    ASSERT_FALSE(states.States().Contains(stBlend));
    menu->BuildList(rci);
    // GL and the cache are both checked, because code that asks the cache would otherwise leave
    // out a switch that GL needs.
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(states.States().Contains(stBlend));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    context->Deactivate();
}

TEST_F(GameMenuRender, DisabledFlagsAreNotStoredWhileItemsAndAClampedSelectionAre)
{
    menu->SetEnabled(1, false);
    menu->SetSelected(2);
    menu->SetTitleWidth(30);
    auto* copy = s.RoundTrip<TGLGameMenu>("Menu");
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->Items()->Count(), 3);
    EXPECT_EQ(copy->Items()->Strings(1), "BBBB");
    // The flags live in the items' slots, which are not stored, so item 1 comes back enabled and
    // has to be disabled again after loading.
    EXPECT_TRUE(copy->Enabled(1));
    // Selected comes back as 2 because the items are read before it; against an empty list it
    // would be clamped to -1.
    EXPECT_EQ(copy->Selected(), 2);
    EXPECT_EQ(copy->TitleWidth(), 30);
    EXPECT_EQ(copy->ActiveColor()->Color(), (TColorVector{1, 1, 0, 1}));
}

// Title, background, a disabled and a selected line.
void DressMenu(TCompoundScene& s, TGLGameMenu* menu)
{
    auto* library = new TGLMaterialLibrary(s.owner.get());
    TGLLibMaterial* title = library->Materials()->Add();
    title->SetName("Title");
    TBitmap picture;
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(4, 4);
    picture.Canvas()->Brush()->SetColor(clFuchsia);
    picture.Canvas()->FillRect(Rect(0, 0, 4, 4));
    // Aqua covers the left half of the fuchsia, so the boxes found in the frame also show that the
    // title is not mirrored.
    picture.Canvas()->Brush()->SetColor(clAqua);
    picture.Canvas()->FillRect(Rect(0, 0, 2, 4));
    dynamic_cast<TGLPictureImage*>(title->Material()->Texture()->Image())->Picture()->Assign(&picture);
    title->Material()->Texture()->SetDisabled(false);
    title->Material()->Texture()->SetMinFilter(miNearest);
    title->Material()->Texture()->SetMagFilter(maNearest);
    menu->SetMaterialLibrary(library);
    menu->SetTitleMaterialName("Title");
    menu->SetTitleWidth(40);
    menu->SetTitleHeight(12);
    menu->SetMarginVert(6);
    menu->SetMarginHorz(6);
    menu->SetSpacing(4);
    menu->BackColor()->SetColor(TColorVector{0.5f, 0.2f, 0.2f, 0.5f});
    menu->Items()->Clear();
    for (const char* item : {"Play", "Load", "Quit"})
        menu->Items()->Add(item);
    menu->SetEnabled(1, false);
    // Clearing the old items dropped the selection to -1, and it is clamped to the items present,
    // so it is set once the new ones are in.
    menu->SetSelected(2);
}

TEST(GameMenuGolden, ATitleABackgroundADisabledAndASelectedLine)
{
    TCompoundScene s;
    s.viewer->Buffer()->SetLighting(false);
    auto* menu = s.Add<TGLGameMenu>("Menu");
    menu->SetFont(s.font);
    menu->Position()->SetPoint(64, 64, 0);
    DressMenu(s, menu);
    test::TRGBAImage frame = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(frame, TObjectsScene::Golden("game_menu")));
    // h = 3 × 20 + 12 - 4 + 12 + 4 = 84, from 22 to 106; the title quad 40 wide from y 28.
    EXPECT_EQ(menu->BoxTop(), 22);
    EXPECT_EQ(menu->BoxBottom(), 106);
    EXPECT_EQ(Find(frame, {255, 0, 255}), (TBox{64, 28, 84, 40}));
    EXPECT_EQ(Find(frame, {0, 255, 255}, 0, 0, 128, 44), (TBox{44, 28, 64, 40}));
    // 22 + 6 for the margin + 12 for the title + 4 for the spacing.
    EXPECT_EQ(menu->MenuTop(), 44);
}

TEST(GameMenuGolden, TheSameMenuOnTheVirtualSurfaceStretchedOverTheViewport)
{
    TCompoundScene s(256, 192);
    s.viewer->Buffer()->SetLighting(false);
    auto* menu = s.Add<TGLGameMenu>("Menu");
    menu->SetFont(s.font);
    // Position, margins and font are now measured on a surface of 1024 × 768, which the viewport
    // of 256 × 192 shows at a quarter each way. The box values stay in the surface's units: 384 -
    // 84 / 2 = 342.
    menu->SetMenuScale(gms1024x768);
    menu->Position()->SetPoint(512, 384, 0);
    DressMenu(s, menu);
    test::TRGBAImage frame = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(frame, TObjectsScene::Golden("game_menu_1024x768")));
    // A quarter of the surface each way: the title's right half from (512, 348) to (532, 360) lands at (128, 87)
    // to (133, 90).
    EXPECT_EQ(menu->BoxTop(), 342);
    EXPECT_EQ(menu->MenuTop(), 364);
    EXPECT_EQ(Find(frame, {255, 0, 255}), (TBox{128, 87, 133, 90}));
}

} // namespace
} // namespace vx
