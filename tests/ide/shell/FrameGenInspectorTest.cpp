// The inspector frame, the current inspector and the settings applied to an inspector grid.
#include "ide/shell/FrameGenInspector.h"
#include "kernel/ProgramSettings.h"

#include "rtl/Classes.h"
#include "rtl/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

namespace vx {
namespace {

// Checks how program settings reach an inspector grid, and how an inspector frame follows the
// object it shows and the shared vCurrentInspector. TShown publishes one property, so the rows of
// a shown object are predictable. The first test applies the settings straight to a bare grid; the
// fixture tests go through TFrameInspector, whose SetObject fills its grid and makes that grid
// current. As vCurrentInspector outlives a single test, the fixture resets it at the end of each
// one.
class TShown : public TComponent {
    VX_CLASS(TShown, TComponent)
public:
    using TComponent::TComponent;
    static void Publish(TPublisher& p) { p.Property("Caption", &TShown::Caption); }
    std::string Caption = "first";
};

TEST(ApplyToInspector, EveryInspectorSettingReachesTheGrid)
{
    TProgramSettings settings;
    TComponent root(nullptr);
    auto* grid = new TELPropertyInspector(&root);
    // Underline is set by hand before the settings are applied. No setting below names it, so the
    // style checks show whether bold and italic are changed in place or the whole style is
    // replaced.
    grid->CategoryFont()->SetStyle({fsUnderline});
    // Each colour has its own value, so a setting that reached the wrong grid property could not
    // match by chance.
    settings.InspectorBackgroundColor = 0x010101;
    settings.InspectorPropertiesColor = 0x020202;
    settings.InspectorValuesColor = 0x030303;
    settings.InspectorCompRefColor = 0x040404;
    settings.InspectorCompRefChildColor = 0x050505;
    settings.InspectorCategoryBackgroundColor = 0x060606;
    settings.InspectorGridColor = 0x070707;
    settings.InspectorGutterColor = 0x080808;
    settings.InspectorGutterLineColor = 0x090909;
    settings.InspectorSelectionBackgroundColor = 0x0A0A0A;
    settings.InspectorSelectionColor = 0x0B0B0B;
    settings.InspectorCategoryFontColor = 0x0C0C0C;
    settings.InspectorGridVisible = false;
    settings.InspectorGutterVisible = true;
    settings.InspectorShowCategories = true;
    settings.InspectorExpandedCategories = false;
    settings.InspectorSelectionStyleFlat = true;
    settings.InspectorCategoryFontBold = true;
    settings.InspectorCategoryFontItalic = true;
    settings.InspectorSplitterPos = 140;
    settings.ApplyToInspector(grid);
    EXPECT_EQ(grid->Color(), 0x010101);
    EXPECT_EQ(grid->Font()->Color(), 0x020202);
    EXPECT_EQ(grid->ValuesColor(), 0x030303);
    EXPECT_EQ(grid->CompRefColor(), 0x040404);
    EXPECT_EQ(grid->CompRefChildColor(), 0x050505);
    EXPECT_EQ(grid->CategoryColor(), 0x060606);
    EXPECT_EQ(grid->GridColor(), 0x070707);
    EXPECT_EQ(grid->GutterColor(), 0x080808);
    EXPECT_EQ(grid->GutterLineColor(), 0x090909);
    EXPECT_EQ(grid->SelectionBackgroundColor(), 0x0A0A0A);
    EXPECT_EQ(grid->SelectionColor(), 0x0B0B0B);
    EXPECT_EQ(grid->CategoryFont()->Color(), 0x0C0C0C);
    EXPECT_FALSE(grid->GridVisible());
    EXPECT_TRUE(grid->GutterVisible());
    EXPECT_EQ(grid->Arrangement(), akByCategory);
    EXPECT_FALSE(grid->ExpandedCategories());
    EXPECT_EQ(grid->SelectionStyle(), ssFlat);
    EXPECT_EQ(grid->CategoryFont()->Style(), (TFontStyles{fsBold, fsItalic, fsUnderline}));
    EXPECT_EQ(grid->SplitterPos(), 140);

    // Bold off keeps the italic and the underline; the other switches go back.
    settings.InspectorCategoryFontBold = false;
    settings.InspectorShowCategories = false;
    settings.InspectorSelectionStyleFlat = false;
    settings.ApplyToInspector(grid);
    EXPECT_EQ(grid->CategoryFont()->Style(), (TFontStyles{fsItalic, fsUnderline}));
    EXPECT_EQ(grid->Arrangement(), akByName);
    EXPECT_EQ(grid->SelectionStyle(), ssClassic);
    // A null grid has to be accepted: the step passes when the call simply returns.
    settings.ApplyToInspector(nullptr);
}

class FrameInspectorTest : public ::testing::Test {
protected:
    // A destructor's body runs before the members are destroyed, so the pointer is cleared while
    // Root still holds the frames.
    ~FrameInspectorTest() override { SetCurrentInspector(nullptr); }
    TComponent Root{nullptr};
    TShown* One = new TShown(&Root);
    TShown* Two = new TShown(&Root);
};

TEST_F(FrameInspectorTest, FrameMadeWithoutSettingsKeepsTheGridsDefaultsAndItsOwnStyle)
{
    // A new frame takes its style from the live program settings, so the defaults below can be
    // checked only while no TProgramSettings exists.
    ASSERT_EQ(GetProgramSettings(), nullptr);
    auto* frame = new TFrameInspector(&Root);
    TELPropertyInspector* grid = frame->Inspector1;
    EXPECT_EQ(grid->PropKinds(), (TELPropKinds{pkProperties, pkReadOnly}));
    EXPECT_EQ(grid->SelectionStyle(), ssFlat);
    EXPECT_EQ(grid->SplitterPos(), 100);
    EXPECT_TRUE(grid->CategoryFont()->Style().Contains(fsBold));
    EXPECT_EQ(grid->ValuesColor(), clNavy);
    EXPECT_TRUE(grid->GridVisible());

    TProgramSettings settings;
    settings.InspectorSplitterPos = 77;
    // Nothing hands the settings to this frame; their being alive is enough. The 77 differs from
    // the default of 100, so it can only have come from them.
    auto* styled = new TFrameInspector(&Root);
    EXPECT_EQ(styled->Inspector1->SplitterPos(), 77);
}

TEST_F(FrameInspectorTest, SetObjectKeepsRowsForTheSameObjectAndSetsTheCurrentInspector)
{
    auto* frame = new TFrameInspector(&Root);
    TELPropertyInspector* grid = frame->Inspector1;
    frame->SetObject(One);
    EXPECT_EQ(vCurrentInspector, grid);
    ASSERT_EQ(grid->RowCount(), 3); // Caption, Name, Tag
    // The row's address is kept to see that showing the same object again does not rebuild the
    // rows.
    TELInspectorRow* row = grid->Row(0);
    frame->SetObject(One);
    EXPECT_EQ(grid->Row(0), row);

    frame->SetObject(Two);
    EXPECT_EQ(grid->Objects(), (std::vector<TObject*>{Two}));
    // The value changes after the grid was filled, so the new text proves that RefreshInspector
    // reads it again.
    Two->Caption = "changed";
    frame->RefreshInspector();
    EXPECT_EQ(grid->Row(0)->ValueText(), "changed");

    auto* second = new TFrameInspector(&Root);
    second->SetObject(One);
    EXPECT_EQ(vCurrentInspector, second->Inspector1);
    second->SetObject(nullptr);
    EXPECT_EQ(vCurrentInspector, second->Inspector1);
    EXPECT_EQ(second->Inspector1->RowCount(), 0);
    second->Inspector1->RefreshValues();

    // Losing the current grid sets the pointer to null; it does not fall back to the first frame's
    // grid, which is still alive.
    delete second;
    EXPECT_EQ(vCurrentInspector, nullptr);
    frame->SetObject(One);
    EXPECT_EQ(vCurrentInspector, grid);
    delete frame;
    EXPECT_EQ(vCurrentInspector, nullptr);
}

TEST_F(FrameInspectorTest, AnObjectMadeWhereAFreedOneStoodIsShown)
{
    auto* frame = new TFrameInspector(&Root);
    TELPropertyInspector* grid = frame->Inspector1;
    // The same storage for both, as the allocator may well give it: the frame must not take the new object for the
    // one it showed.
    alignas(TShown) unsigned char storage[sizeof(TShown)];
    auto* gone = new (storage) TShown(nullptr);
    frame->SetObject(gone);
    ASSERT_EQ(grid->Objects(), (std::vector<TObject*>{gone}));
    // The object was made in a local buffer without an owner, so its destructor is called by hand.
    // The grid must drop it at that moment, because the next object gets the same address.
    gone->~TShown();
    EXPECT_TRUE(grid->Objects().empty());
    auto* next = new (storage) TShown(nullptr);
    next->Caption = "next";
    frame->SetObject(next);
    EXPECT_EQ(grid->Objects(), (std::vector<TObject*>{next}));
    ASSERT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->Row(0)->ValueText(), "next");
    // The frame lives on with Root after this buffer is gone, so it has to let go of the object
    // first.
    frame->SetObject(nullptr);
    next->~TShown();
}

} // namespace
} // namespace vx
