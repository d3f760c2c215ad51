// A dialog of in-scene controls drawn through a memory viewer: a form with its title bar and caption, a button up
// and one down, a checked box, a focused edit and a label, dressed from one skin picture of solid pieces, opaque
// and half transparent over the background; where labels put their captions; and the dialog stored and read back
// with its children.
#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/objects/GLBitmapFont.h"
#include "engine/objects/GLWindows.h"
#include "engine/objects/GLWindowsFont.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/objects/SGLGuiLayout.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

// The skin picture, 32 × 32, in 8 × 8 pieces of one colour each (red, green, blue).
constexpr TRGB cTitle{40, 60, 160};
constexpr TRGB cBody{160, 160, 160};
constexpr TRGB cButton{60, 160, 60};
constexpr TRGB cButtonDown{20, 90, 20};
constexpr TRGB cBox{230, 230, 230};
constexpr TRGB cBoxChecked{230, 140, 20};
constexpr TRGB cEdit{240, 240, 180};
// With full blue here, Half turns cBody (160, 160, 160) into (80, 80, 207), far outside Near's
// tolerance of the opaque colour, so a control drawn opaque by mistake cannot pass for a half
// transparent one.
constexpr TRGB cBackground{0, 0, 255};

// One 8 × 8 cell of the skin picture and the place it takes in a look. Entries with the same
// component name are gathered into one look by MakeSkin, as the two "form" entries are. Column 3,
// row 0 stands for the picture's pixels (24, 0) to (32, 8).
struct TPiece {
    const char* component;
    int column, row; // of the piece in the picture, in pieces
    TRGB color;
    TGUIAlignments align;
};

// The form's title bar is its top piece stretched 14 pixels high; every other look is one centre piece.
constexpr TPiece cPieces[] = {
    {"form", 0, 0, cTitle, GLAlTop},       {"form", 1, 0, cBody, GLAlCenter},
    {"button", 2, 0, cButton, GLAlCenter}, {"button down", 3, 0, cButtonDown, GLAlCenter},
    {"box", 0, 1, cBox, GLAlCenter},       {"box checked", 1, 1, cBoxChecked, GLAlCenter},
    {"edit", 2, 1, cEdit, GLAlCenter},
};

// Red goes into the lowest byte and blue into the third: cTitle (40, 60, 160) becomes 0xA03C28.
TColor ToColor(const TRGB& c)
{
    return static_cast<TColor>(c[0] | (c[1] << 8) | (c[2] << 16));
}

// The scene shared by the dialog tests. The constructor builds font, layout and skin first,
// because each control is handed the finished layout by Place, and then adds the controls. The
// five children join the form in the order Ok, Go, Box, Edit, Label, and the round trip test
// fetches them by that index, so a control inserted in between shifts its numbers.
class TDialog : public TObjectsScene {
public:
    TDialog()
    {
        // The same 128 × 64 as the form, which therefore covers the whole view, and as the size
        // Frame reads back. The three have to change together.
        viewer->SetWidth(128);
        viewer->SetHeight(64);
        viewer->Buffer()->SetBackgroundColor(ToColor(cBackground));
        // Lit without lights: the emission gives the texture its own colours, and the diffuse alpha counts.
        viewer->Buffer()->SetLighting(true);
        layout = new TXGLGuiLayout(owner.get());
        layout->SetName("Layout");
        font = new TGLWindowsBitmapFont(owner.get());
        font->SetName("Font");
        font->Font()->SetName("DejaVu Sans");
        font->Font()->SetSize(7);
        // Measured from the first frame on.
        font->LoadWindowsFont();
        layout->SetBitmapFont(font);
        MakeSkin();

        form = Add<TGLForm>("Form");
        Place(form, "form", 0, 0, 128, 64);
        form->SetCaption("Dialog");
        form->SetTitleColor(clWhite);
        ok = Add<TGLButton>("Ok", form);
        Place(ok, "button", 6, 20, 36, 14);
        ok->SetGuiLayoutNamePressed("button down");
        ok->SetCaption("OK");
        go = Add<TGLButton>("Go", form);
        Place(go, "button", 48, 20, 36, 14);
        go->SetGuiLayoutNamePressed("button down");
        go->SetCaption("Go");
        // Pressed from the start, so one frame shows both button looks: Ok in "button", Go in
        // "button down".
        go->SetPressed(true);
        box = Add<TGLCheckBox>("Box", form);
        Place(box, "box", 96, 21, 12, 12);
        box->SetGuiLayoutNameChecked("box checked");
        box->SetChecked(true);
        edit = Add<TGLEdit>("Edit", form);
        Place(edit, "edit", 6, 42, 60, 14);
        // The edit is given the font directly as well; the other controls get it only through the
        // layout.
        edit->SetBitmapFont(font);
        edit->SetCaption("abc");
        // The focus set just below makes this the colour of the text. The translucency test
        // depends on it, since it measures how dark the edit's area becomes.
        edit->SetFocusedColor(clBlack);
        edit->SetFocus();
        label = Add<TGLLabel>("Label", form);
        Place(label, "", 72, 42, 50, 14);
        label->SetCaption("Hi");
        label->SetDefaultColor(clYellow);
        label->SetAlignment(taCenter);
    }

    void Place(TGLBaseComponent* c, const std::string& look, float left, float top, float w, float h)
    {
        c->SetLeft(left);
        c->SetTop(top);
        c->SetWidth(w);
        c->SetHeight(h);
        c->SetGuiLayoutName(look);
        c->SetGuiLayout(layout);
    }

    // Paints the picture and describes its pieces in one pass over cPieces, so the colour of a
    // cell and the element that points at it cannot drift apart. The picture is then put into the
    // layout's material with the settings needed to see the exact colours.
    void MakeSkin()
    {
        TBitmap picture;
        picture.SetPixelFormat(pf24bit);
        picture.SetSize(32, 32);
        // The nine cells that no piece uses stay black, a colour no piece has, so an element
        // pointing at a wrong empty cell shows up in the pixel checks.
        picture.Canvas()->Brush()->SetColor(clBlack);
        picture.Canvas()->FillRect(Rect(0, 0, 32, 32));
        for (const TPiece& p : cPieces) {
            picture.Canvas()->Brush()->SetColor(ToColor(p.color));
            picture.Canvas()->FillRect(Rect(p.column * 8, p.row * 8, p.column * 8 + 8, p.row * 8 + 8));
            // The first piece of a look creates the component and later ones join it: "form" is
            // added for the title piece and found again for the body piece.
            TGLGuiComponent* component = layout->GuiComponents()->FindItem(p.component);
            if (component == nullptr) {
                component = layout->GuiComponents()->Add();
                component->SetName(p.component);
            }
            TGLGuiElement* e = component->Elements()->AddNew();
            // Element corners are given in pixels of the picture, with the bottom right one just
            // past the piece, like the rectangle filled above.
            e->TopLeft()->SetPoint2D(static_cast<float>(p.column * 8), static_cast<float>(p.row * 8));
            e->BottomRight()->SetPoint2D(static_cast<float>(p.column * 8 + 8), static_cast<float>(p.row * 8 + 8));
            e->SetAlign(p.align);
            // The piece is 8 pixels high, and 8 × 14 / 8 = 14, so the title bar fills rows 0 to 13
            // and the body starts at row 14. The spots checked at (126, 13) and (1, 14) lie on
            // either side of that border.
            if (p.align == GLAlTop)
                e->Scale()->SetY(14.0f / 8);
        }
        TGLMaterial* material = layout->Material();
        dynamic_cast<TGLPictureImage*>(material->Texture()->Image())->Picture()->Assign(&picture);
        material->Texture()->SetDisabled(false);
        // Nearest in both directions: pieces of different colours touch in the picture, and a
        // linear filter would mix a neighbour's colour into the edges of a stretched piece.
        material->Texture()->SetMinFilter(miNearest);
        material->Texture()->SetMagFilter(maNearest);
        // Without blending the controls' alpha would have no effect on the pixels, and the half
        // transparent frames would come out opaque.
        material->SetBlendingMode(bmTransparency);
        material->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
        material->FrontProperties()->Emission()->SetColor(TColorVector{1, 1, 1, 1});
    }

    // Renders once and reads the pixels back. Reading needs a current context, so the viewer's
    // context is activated around the read and released afterwards; callers that make their own GL
    // calls have to activate it again.
    test::TRGBAImage Frame()
    {
        viewer->Render();
        TGLContext* context = viewer->Buffer()->RenderingContext();
        context->Activate();
        test::TRGBAImage image = test::ReadFramebuffer(128, 64);
        context->Deactivate();
        return image;
    }

    // Gives the form and its five children the same alpha. The layers then add up: at 0.5 a button
    // over the form leaves a quarter of the background visible, while the bare form leaves half.
    void SetAlpha(float alpha)
    {
        for (TGLBaseComponent* c : {static_cast<TGLBaseComponent*>(form), static_cast<TGLBaseComponent*>(ok),
                                    static_cast<TGLBaseComponent*>(go), static_cast<TGLBaseComponent*>(box),
                                    static_cast<TGLBaseComponent*>(edit), static_cast<TGLBaseComponent*>(label)})
            c->SetAlphaChannel(alpha);
    }

    // Plain pointers that the fixture never deletes. The layout and the font were created with the
    // scene's owner as their owner.
    TXGLGuiLayout* layout = nullptr;
    TGLWindowsBitmapFont* font = nullptr;
    TGLForm* form = nullptr;
    TGLButton* ok = nullptr;
    TGLButton* go = nullptr;
    TGLCheckBox* box = nullptr;
    TGLEdit* edit = nullptr;
    TGLLabel* label = nullptr;
};

// Compares channel by channel, so one channel beyond the tolerance is enough to fail: against 40,
// a value of 43 passes by default and 44 does not. The slack takes up the rounding of blended
// colours.
bool Near(const TRGB& a, const TRGB& b, int tolerance = 3)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

// Half of the colour over the background.
TRGB Half(const TRGB& c)
{
    // Integer division drops the half: cTitle (40, 60, 160) gives (20, 30, 207), where 207.5 would
    // be exact. Near's tolerance covers the difference.
    TRGB r;
    for (int i = 0; i < 3; ++i)
        r[i] = (c[i] + cBackground[i]) / 2;
    return r;
}

// Counts the pixels that differ from the ground by more than 12 in some channel; x2 and y2 are
// excluded. Anything that is not ground counts as ink, so the area has to lie within one piece of
// one colour. The wide tolerance leaves out the faintest rims of smoothed glyphs.
int CountInk(test::TRGBAImage& image, int x1, int y1, int x2, int y2, const TRGB& ground)
{
    int ink = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            ink += Near(TObjectsScene::At(image, x, y), ground, 12) ? 0 : 1;
    return ink;
}

TEST(GuiDialog, EachControlShowsItsLookAndCaption)
{
    TDialog d;
    test::TRGBAImage frame = d.Frame();
    // The golden picture covers the whole frame; the checks after it do not depend on the stored
    // picture and tell which control is off.
    EXPECT_TRUE(test::MatchesGolden(frame, TObjectsScene::Golden("gui_dialog")));
    // Pieces away from any text, rows counted from the top.
    const struct {
        // Most spots lie one pixel inside a piece's corner, so a shift of two pixels is noticed.
        // Ok covers columns 6 to 41 and rows 20 to 33: (7, 21) and (40, 32) are just inside it,
        // while (5, 20) and (43, 27) are form body beside it.
        int x, y;
        TRGB color;
    } spots[] = {
        {1, 1, cTitle},    {126, 13, cTitle},     {1, 14, cBody},        {126, 62, cBody},      {7, 21, cButton},
        {40, 32, cButton}, {49, 21, cButtonDown}, {82, 32, cButtonDown}, {97, 22, cBoxChecked}, {106, 31, cBoxChecked},
        {7, 43, cEdit},    {64, 54, cEdit},       {5, 20, cBody},        {43, 27, cBody},
    };
    for (const auto& s : spots)
        EXPECT_TRUE(Near(TObjectsScene::At(frame, s.x, s.y), s.color)) << s.x << ", " << s.y;
    // Captions: the title's white ink in the title bar, each button's in its middle, the edit's text with its
    // caret and the label's yellow.
    EXPECT_GT(CountInk(frame, 30, 0, 98, 14, cTitle), 20);
    // A caption starting at the left edge would leave ink in these 30 columns.
    EXPECT_EQ(CountInk(frame, 0, 0, 30, 14, cTitle), 0) << "the caption is centred";
    EXPECT_GT(CountInk(frame, 6, 20, 42, 34, cButton), 10);
    EXPECT_GT(CountInk(frame, 48, 20, 84, 34, cButtonDown), 10);
    EXPECT_GT(CountInk(frame, 6, 42, 66, 56, cEdit), 15);
    // The ground is the form's body, which shows around the label's letters.
    EXPECT_GT(CountInk(frame, 72, 42, 122, 56, cBody), 5);
}

TEST(GuiDialog, HalfTransparentControlsShowTheBackgroundThrough)
{
    TDialog d;
    d.SetAlpha(0.5f);
    test::TRGBAImage frame = d.Frame();
    EXPECT_TRUE(test::MatchesGolden(frame, TObjectsScene::Golden("gui_dialog_half")));
    EXPECT_TRUE(Near(TObjectsScene::At(frame, 1, 1), Half(cTitle)));
    EXPECT_TRUE(Near(TObjectsScene::At(frame, 126, 62), Half(cBody)));
    // A button over the form: half of it over half of the form over the background.
    const TRGB overForm = Half(cBody);
    // Blended in drawing order, form first. Half(cBody) is (80, 80, 207), and cButton (60, 160,
    // 60) over it gives (70, 120, 133). Two roundings instead of one explain the tolerance of 4.
    TRGB button;
    for (int i = 0; i < 3; ++i)
        button[i] = (cButton[i] + overForm[i]) / 2;
    EXPECT_TRUE(Near(TObjectsScene::At(frame, 7, 21), button, 4));
}

// Rows counted from the top; right and bottom excluded; all zero when the colour is nowhere.
struct TBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    // Lets EXPECT_EQ compare whole boxes, including the all-zero one that stands for a colour not
    // found.
    bool operator==(const TBox&) const = default;
};

// Used by the test library to print a failed comparison, in half-open form such as "[10,18) x
// [10,18)".
std::ostream& operator<<(std::ostream& os, const TBox& b)
{
    return os << "[" << b.left << "," << b.right << ") x [" << b.top << "," << b.bottom << ")";
}

TBox Find(test::TRGBAImage& image, const TRGB& color)
{
    // Starts inside out, with left and top at the far side and right and bottom at -1, so the
    // first matching pixel sets all four. A right still at -1 means that nothing matched. The + 1
    // makes right and bottom exclusive: a cell over columns 10 to 17 gives 10 and 18.
    TBox box{image.Width, image.Height, -1, -1};
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x)
            if (Near(TObjectsScene::At(image, x, y), color, 2))
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
    return box.right < 0 ? TBox{} : box;
}

TEST(GuiLabel, TheCaptionSitsAtTheAlignedEdgeAndLine)
{
    TObjectsScene s;
    // A font of solid 8 × 8 cells: 'A' red, 'B' green.
    auto* font = new TGLBitmapFont(s.owner.get());
    TBitmap picture;
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(16, 8);
    picture.Canvas()->Brush()->SetColor(ToColor({200, 0, 0}));
    picture.Canvas()->FillRect(Rect(0, 0, 8, 8));
    picture.Canvas()->Brush()->SetColor(ToColor({0, 200, 0}));
    picture.Canvas()->FillRect(Rect(8, 0, 16, 8));
    font->Glyphs()->Assign(&picture);
    font->SetCharWidth(8);
    font->SetCharHeight(8);
    font->SetGlyphsAlpha(tiaOpaque);
    font->SetMagFilter(maNearest);
    font->SetMinFilter(miNearest);
    // The two characters take the picture's cells in order, so a caption's colour tells which
    // character was drawn.
    font->Ranges()->Add('A', 'B');
    auto* layout = new TXGLGuiLayout(s.owner.get());
    layout->SetBitmapFont(font);
    const int width = font->CalcStringWidth("A");
    // The boxes below are worked out for a character 8 pixels wide; with another width they would
    // fail without showing why, so the test stops here.
    ASSERT_EQ(width, 8);

    // A control at (10, 10), 40 × 20.
    const struct {
        // The control spans columns 10 to 50 and rows 10 to 30. Centred, the 8 pixel cell starts
        // at 10 + (40 - 8) / 2 = 26 and 10 + (20 - 8) / 2 = 16; at the right and bottom it starts
        // at 50 - 8 = 42 and 30 - 8 = 22.
        TAlignment alignment;
        TGLTextLayout textLayout;
        TBox box;
    } cases[] = {
        {taLeftJustify, tlTop, {10, 10, 18, 18}},
        {taCenter, tlCenter, {26, 16, 34, 24}},
        {taRightJustify, tlBottom, {42, 22, 50, 30}},
    };
    for (const auto& c : cases) {
        auto* label = s.Add<TGLLabel>("Label");
        label->SetLeft(10);
        label->SetTop(10);
        label->SetWidth(40);
        label->SetHeight(20);
        label->SetGuiLayout(layout);
        label->SetCaption("A");
        // White leaves the glyph's own red unchanged, and Find looks for that red.
        label->SetDefaultColor(clWhite);
        label->SetAlignment(c.alignment);
        label->SetTextLayout(c.textLayout);
        test::TRGBAImage frame = s.Frame();
        EXPECT_EQ(Find(frame, {200, 0, 0}), c.box) << int(c.alignment) << " " << int(c.textLayout);
        // Removed before the next case; otherwise its 'A' would still be drawn and Find would
        // return one box around both.
        delete label;
    }

    // The advanced label: 8 pixels in, centred from top to bottom, in the focused colour while focused.
    auto* advanced = s.Add<TGLAdvancedLabel>("Advanced");
    advanced->SetLeft(10);
    advanced->SetTop(10);
    advanced->SetWidth(40);
    advanced->SetHeight(20);
    advanced->SetGuiLayout(layout);
    advanced->SetCaption("B");
    advanced->SetDefaultColor(clWhite);
    advanced->SetFocusedColor(clBlack);
    test::TRGBAImage frame = s.Frame();
    // Left is 10 + 8 = 18. The top is 15, one row above the 16 that the centred TGLLabel gets in a
    // control of the same height, so the two kinds of label do not place text alike.
    EXPECT_EQ(Find(frame, {0, 200, 0}), (TBox{18, 15, 26, 23}));
    advanced->SetFocus();
    frame = s.Frame();
    // Black takes the green out of the glyph, so Find matches nothing and returns the all-zero
    // box.
    EXPECT_EQ(Find(frame, {0, 200, 0}), TBox{}) << "drawn black";
}

TEST(GuiDialog, DrawingLeavesTheMatricesAndEnablesAsTheyWere)
{
    TDialog d;
    // A whole frame goes first, so the DoRender below is not the first drawing in this context.
    d.Frame();
    TGLContext* context = d.viewer->Buffer()->RenderingContext();
    context->Activate();
    TRenderContextInfo rci;
    TGLStateCache states;
    rci.GLStates = &states;
    rci.viewPortSize = {128, 64};
    rci.renderDPI = 96;
    rci.objectsSorting = osNone;
    rci.visibilityCulling = vcNone;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Differs from the identity in the sign of z, so a drawing that merely resets the projection
    // is caught. The shift of 0.25 does the same for the model view matrix.
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.25f, 0, 0);
    // Set opposite to what flat, textured and lit controls want, so a switch the drawing forgets
    // to put back differs from the value given here.
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    std::array<float, 16> modelView{}, projection{};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView.data());
    glGetFloatv(GL_PROJECTION_MATRIX, projection.data());
    d.form->DoRender(rci, true, true);
    std::array<float, 16> modelViewAfter{}, projectionAfter{};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelViewAfter.data());
    glGetFloatv(GL_PROJECTION_MATRIX, projectionAfter.data());
    EXPECT_EQ(modelViewAfter, modelView);
    EXPECT_EQ(projectionAfter, projection);
    // The matrix mode is state of its own: both matrices could be right while later matrix calls
    // go to the wrong stack.
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    // The depth mask is no enable, so it is queried as a value; left off, it would keep later
    // objects out of the depth buffer.
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    context->Deactivate();
}

// The darkest channel of the area.
int Darkest(test::TRGBAImage& image, int x1, int y1, int x2, int y2)
{
    // Takes the smallest single channel, not the brightness, so a strong pure colour also counts
    // as dark. An empty area gives 255. The bare opaque edit gives 180, its blue.
    int darkest = 255;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            for (int c : TObjectsScene::At(image, x, y))
                darkest = std::min(darkest, c);
    return darkest;
}

TEST(GuiDialog, AnEditsTextIsAsTranslucentAsTheEdit)
{
    TDialog d;
    // The edit's black text, opaque: its glyphs' cores are black.
    test::TRGBAImage opaque = d.Frame();
    EXPECT_LT(Darkest(opaque, 6, 42, 66, 56), 20);
    // At half, every text pixel keeps at least half of what lies beneath.
    d.edit->SetAlphaChannel(0.5f);
    test::TRGBAImage half = d.Frame();
    // Only the edit is translucent here, over the opaque body. Its ground becomes (200, 200, 170),
    // and black text at half over that gives (100, 100, 85), so 85 stays above the limit, whereas
    // opaque text would bring it to about 0.
    EXPECT_GT(Darkest(half, 6, 42, 66, 56), 60);
    EXPECT_GT(CountInk(half, 6, 42, 66, 56, Half(cEdit)), 15) << "the text is still drawn";
}

TEST(GuiDialog, AFormAndItsControlsRoundTripThroughTheSceneStream)
{
    TDialog d;
    d.form->SetTitleOffset(3);
    d.ok->SetGroup(2);
    d.ok->SetAllowUp(true);
    d.ok->SetLogicWidth(16);
    d.ok->SetXOffset(-2);
    d.edit->SetReadOnly(true);
    d.edit->SetEditChar("|");
    d.label->SetTextLayout(tlBottom);
    // A quarter has an exact binary form, so the value read back can be compared with == below.
    d.SetAlpha(0.25f);
    const std::string text = d.StoredText();
    EXPECT_NE(text.find("TitleOffset = 3"), std::string::npos) << text;

    auto* form = d.RoundTrip<TGLForm>("Form");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Caption(), "Dialog");
    EXPECT_EQ(form->TitleColor(), clWhite);
    EXPECT_EQ(form->TitleOffset(), 3);
    EXPECT_EQ(form->Width(), 128);
    EXPECT_EQ(form->AlphaChannel(), 0.25f);
    // Stops before the children are fetched by index; the indexes follow the order in which the
    // constructor added them.
    ASSERT_EQ(form->Count(), 5);
    auto* ok = dynamic_cast<TGLButton*>(form->Children(0));
    auto* go = dynamic_cast<TGLButton*>(form->Children(1));
    auto* box = dynamic_cast<TGLCheckBox*>(form->Children(2));
    auto* edit = dynamic_cast<TGLEdit*>(form->Children(3));
    auto* label = dynamic_cast<TGLLabel*>(form->Children(4));
    // A child that came back as another class gives a null pointer from its cast, and the checks
    // below would dereference it.
    ASSERT_TRUE(ok && go && box && edit && label);
    EXPECT_EQ(ok->Caption(), "OK");
    EXPECT_EQ(ok->Group(), 2);
    EXPECT_TRUE(ok->AllowUp());
    EXPECT_EQ(ok->LogicWidth(), 16);
    EXPECT_EQ(ok->XOffset(), -2);
    EXPECT_EQ(ok->GuiLayoutNamePressed(), "button down");
    EXPECT_TRUE(go->Pressed());
    EXPECT_EQ(go->Left(), 48);
    EXPECT_EQ(go->Top(), 20);
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(box->GuiLayoutNameChecked(), "box checked");
    EXPECT_EQ(edit->Caption(), "abc");
    EXPECT_TRUE(edit->ReadOnly());
    EXPECT_EQ(edit->EditChar(), "|");
    EXPECT_EQ(label->Alignment(), taCenter);
    EXPECT_EQ(label->TextLayout(), tlBottom);
    EXPECT_EQ(label->DefaultColor(), clYellow);
}

} // namespace
} // namespace vx
