#include "engine/objects/GLGui.h"
#include "engine/objects/GLWindowsFont.h"
#include "engine/objects/SGLGuiLayout.h"

#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Records notices from a layout by pushing its own pointer on a shared log, so a control told
// twice appears twice. A sender of another class, or a null one, fails the dynamic_cast and leaves
// no entry.
class TControlStandIn : public TGLBaseSceneObject {
    VX_CLASS(TControlStandIn, TGLBaseSceneObject)
public:
    TControlStandIn(TComponent* owner, std::vector<TControlStandIn*>* log) : TGLBaseSceneObject(owner), log_(log) {}
    explicit TControlStandIn(TComponent* owner) : TGLBaseSceneObject(owner) {}
    void NotifyChange(TObject* Sender) override
    {
        if (log_ != nullptr && dynamic_cast<TGLGuiLayout*>(Sender) != nullptr)
            log_->push_back(this);
    }

private:
    // Not owned; the vector must outlive the control. Null when the control was made with the
    // owner alone, and notices are then dropped.
    std::vector<TControlStandIn*>* log_ = nullptr;
};

// The element belongs to the component's list, so callers must not free the returned pointer. The
// two points are opposite corners: 2, 3, 30, 40 gives a top left of (2, 3) and a bottom right of
// (30, 40).
TGLGuiElement* AddElement(TGLGuiComponent* component, const std::string& name, float x1, float y1, float x2, float y2,
                          TGUIAlignments align)
{
    TGLGuiElement* element = component->Elements()->AddNew();
    element->SetName(name);
    element->TopLeft()->SetPoint2D(x1, y1);
    element->BottomRight()->SetPoint2D(x2, y2);
    element->SetAlign(align);
    return element;
}

TEST(GuiLayout, ComponentsHoldNamedElementsFoundByExactName)
{
    TXGLGuiLayout layout(nullptr);
    TGLGuiComponent* button = layout.GuiComponents()->Add();
    button->SetName("Button");
    TGLGuiElement* fresh = button->Elements()->AddNew();
    EXPECT_EQ(fresh->Align(), GLAlTopLeft);
    EXPECT_EQ(fresh->Scale()->AsVector(), (TVector{1, 1, 0, 0}));
    EXPECT_EQ(fresh->TopLeft()->AsVector(), (TVector{0, 0, 0, 0}));
    EXPECT_EQ(layout.GuiComponents()->FindItem("Button"), button);
    // The lookup is case sensitive, and a miss yields null instead of an error.
    EXPECT_EQ(layout.GuiComponents()->FindItem("button"), nullptr);
    EXPECT_EQ(layout.GuiComponents()->FindItem(""), nullptr);
    EXPECT_EQ(button->GetDisplayName(), "Button");

    // Assigning a component appends its elements and takes its name.
    TGLGuiComponent* copy = layout.GuiComponents()->Add();
    AddElement(copy, "old", 0, 0, 1, 1, GLAlCenter);
    AddElement(button, "corner", 0, 0, 8, 8, GLAlTopRight);
    // The target already holds "old" and the source holds the unnamed first element and "corner",
    // so the count becomes 1 + 2 = 3 with the old element still in front.
    copy->Assign(button);
    EXPECT_EQ(copy->Name(), "Button");
    ASSERT_EQ(copy->Elements()->Count(), 3);
    EXPECT_EQ(copy->Elements()->Items(0)->Name(), "old");
    EXPECT_EQ(copy->Elements()->Items(2)->Name(), "corner");
    EXPECT_EQ(copy->Elements()->Items(2)->BottomRight()->AsVector()[0], 8.0f);
    EXPECT_EQ(copy->Elements()->Items(2)->Align(), GLAlTopRight);
    // A list assigned to itself doubles once.
    button->Elements()->Assign(button->Elements());
    // Two elements become four. Appending to the list being read must stop at the count it had at
    // the start, or the loop would chase its own additions.
    EXPECT_EQ(button->Elements()->Count(), 4);
}

TEST(GuiLayout, TheSkinIsTheLibraryMaterialOfItsNameAsTheLibraryHasItNow)
{
    TComponent owner(nullptr);
    auto* library = new TGLMaterialLibrary(&owner);
    TXGLGuiLayout layout(nullptr);
    for (int i = 0; i < 1000; ++i)
        library->Materials()->Add()->SetName("M" + std::to_string(i));
    // The last of the 1000 materials, so a search by name from the front would pass 999 others
    // before reaching it.
    TGLLibMaterial* skin = library->Materials()->Items(999);
    layout.Material()->SetMaterialLibrary(library);
    layout.Material()->SetLibMaterialName("Skin");
    // An unresolved name falls back to the layout's own material, so the caller gets a material in
    // either case.
    EXPECT_EQ(layout.SkinMaterial(), layout.Material()) << "no material of the name yet";
    skin->SetName("Skin");
    EXPECT_EQ(layout.SkinMaterial(), skin->Material()) << "renamed to it";
    TGLLibMaterial* later = library->Materials()->Add();
    later->SetName("Later");
    layout.Material()->SetLibMaterialName("Later");
    EXPECT_EQ(layout.SkinMaterial(), later->Material());
    // Back to the renamed material, which the timed loop below compares against.
    layout.Material()->SetLibMaterialName("Skin");

    // Drawn once per control and frame: each answer costs the same however many materials the library holds.
    const auto start = std::chrono::steady_clock::now();
    int found = 0;
    // Adding up the matches checks each answer and also uses the result, so the calls cannot be
    // dropped as having no effect.
    for (int i = 0; i < 1000000; ++i)
        found += layout.SkinMaterial() == skin->Material();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(found, 1000000);
    // A hang guard only: some milliseconds here, where a search of the library by name on each call took
    // seconds; the sanitisers make it some thirty times slower, more on a loaded machine.
    double limit = 1.0;
#if defined(__SANITIZE_ADDRESS__)
    limit = 20.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // Nested in an #if of its own because a compiler that lacks __has_feature could not parse the
    // call in the same condition as the defined() test.
    limit = 20.0;
#endif
#endif
    EXPECT_LT(seconds, limit);

    // Renamed away and back, moved while the library updates, freed, and another renamed to it.
    skin->SetName("Other");
    EXPECT_EQ(layout.SkinMaterial(), layout.Material());
    skin->SetName("Skin");
    EXPECT_EQ(layout.SkinMaterial(), skin->Material());
    library->Materials()->BeginUpdate();
    // Moves the material from index 999 to 0 inside the update bracket. An answer remembered by
    // position would now name another material.
    skin->SetIndex(0);
    EXPECT_EQ(layout.SkinMaterial(), skin->Material());
    library->Materials()->EndUpdate();
    EXPECT_EQ(layout.SkinMaterial(), skin->Material());
    // Freed directly while the layout still names it; the lookup must not return the dead material
    // but fall back again.
    delete skin;
    EXPECT_EQ(layout.SkinMaterial(), layout.Material()) << "freed";
    layout.Material()->SetMaterialLibrary(library);
    layout.Material()->SetLibMaterialName("Later");
    EXPECT_EQ(layout.SkinMaterial(), later->Material());
    delete library;
    EXPECT_EQ(layout.SkinMaterial(), layout.Material()) << "the library freed";
}

TEST(GuiLayout, ComponentsElementsAndFileNameRoundTripThroughAComponentStream)
{
    TXGLGuiLayout layout(nullptr);
    layout.SetName("XGLGuiLayout1");
    TGLGuiComponent* panel = layout.GuiComponents()->Add();
    panel->SetName("Panel");
    TGLGuiElement* border = AddElement(panel, "frame", 2, 3, 30, 40, GLAlBorder);
    border->Scale()->SetAsVector(TVector{4, 4, 1, 0});
    layout.SetFileName("skins/missing.GUIx");
    layout.Material()->FrontProperties()->Diffuse()->SetRed(0.25f);

    TMemoryStream binary;
    WriteComponentToStream(binary, &layout);
    // Writing leaves the position at the end of the stream, so reading has to start from 0 again.
    binary.SetPosition(0);
    TXGLGuiLayout copy(nullptr);
    ReadComponentFromStream(binary, &copy);
    EXPECT_EQ(copy.FileName(), "skins/missing.GUIx") << "a name only: nothing is loaded";
    ASSERT_EQ(copy.GuiComponents()->Count(), 1);
    TGLGuiComponent* read = copy.GuiComponents()->Items(0);
    EXPECT_EQ(read->Name(), "Panel");
    ASSERT_EQ(read->Elements()->Count(), 1);
    const TGLGuiElement* element = read->Elements()->Items(0);
    EXPECT_EQ(element->Name(), "frame");
    EXPECT_EQ(element->Align(), GLAlBorder);
    EXPECT_EQ(element->TopLeft()->AsVector()[0], 2.0f);
    EXPECT_EQ(element->BottomRight()->AsVector()[1], 40.0f);
    EXPECT_EQ(element->Scale()->AsVector(), (TVector{4, 4, 1, 0}));
    // 0.25 is exact in binary, so the comparison needs no tolerance.
    EXPECT_EQ(copy.Material()->FrontProperties()->Diffuse()->Red(), 0.25f);
}

TEST(GuiLayout, ChangesAndClearReachTheRegisteredControlsLastFirst)
{
    std::vector<TControlStandIn*> told;
    TXGLGuiLayout layout(nullptr);
    layout.GuiComponents()->Add()->SetName("a");
    layout.GuiComponents()->Add()->SetName("b");
    TControlStandIn first(nullptr, &told);
    auto second = std::make_unique<TControlStandIn>(nullptr, &told);
    layout.AddGuiComponent(&first);
    layout.AddGuiComponent(second.get());
    layout.AddGuiComponent(&first); // once only
    EXPECT_EQ(layout.GuiComponentCount(), 2);
    layout.Invalidate();
    // Registered as first, second and told in reverse. The repeated registration of first adds no
    // second entry.
    EXPECT_EQ(told, (std::vector<TControlStandIn*>{second.get(), &first}));
    told.clear();
    second.reset(); // a freed control leaves the layout
    EXPECT_EQ(layout.GuiComponentCount(), 1);
    // Drops whatever the removal of the control may have logged, so the next check sees the
    // notices of Clear alone.
    told.clear();
    layout.Clear();
    EXPECT_EQ(layout.GuiComponents()->Count(), 0);
    // One notice in all, although Clear removed two components.
    EXPECT_EQ(told, (std::vector<TControlStandIn*>{&first}));
    layout.RemoveGuiComponent(&first);
    told.clear();
    layout.Invalidate();
    EXPECT_TRUE(told.empty());
}

TEST(GuiLayout, AFreedFontIsForgottenAndTheControlsAreTold)
{
    std::vector<TControlStandIn*> told;
    TXGLGuiLayout layout(nullptr);
    TControlStandIn control(nullptr, &told);
    layout.AddGuiComponent(&control);
    auto font = std::make_unique<TGLWindowsBitmapFont>(nullptr);
    layout.SetBitmapFont(font.get());
    EXPECT_EQ(layout.BitmapFont(), font.get());
    // Setting the font may already have told the control; emptying the log leaves just what
    // freeing the font causes.
    told.clear();
    font.reset();
    EXPECT_EQ(layout.BitmapFont(), nullptr);
    // Asks for at least one notice and leaves the exact number open.
    EXPECT_FALSE(told.empty());
    layout.RemoveGuiComponent(&control);
}

} // namespace
} // namespace vx
