/*
 * Builds engine objects for the GUI tests and reads back state that the scripts do not print.
 * Results are handed out as TObject, owned by the caller, and the readers cast them down again by
 * reference, so an object of another class raises std::bad_cast.
 */
#include "GuiFixtures.h"

#include "engine/objects/GLGameMenu.h"
#include "engine/objects/GLWindows.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/graphics/Graphics.h"

namespace vx {

std::unique_ptr<TObject> NewGameMenu(const std::vector<std::string>& items)
{
    auto menu = std::make_unique<TGLGameMenu>(nullptr);
    for (const std::string& item : items)
        menu->Items()->Add(item);
    return menu;
}

std::string GridText(const TObject* grid)
{
    const auto& g = dynamic_cast<const TGLStringGrid&>(*grid);
    std::string text;
    for (int32_t r = 0; r < g.RowCount(); ++r) {
        if (r > 0)
            text += "|";
        const TStringList* row = g.Row(r);
        for (int32_t i = 0; i < row->Count(); ++i)
            text += (i > 0 ? "," : "") + row->Strings(i);
    }
    return text;
}

namespace {

// Reaches the control's protected reading of its last shift state.
struct TShiftReader : TGLFocusControl {
    // The member pointer is named through the derived struct, where protected access is allowed,
    // but has the base class's type, so it applies to a control that is not a TShiftReader.
    static TShiftState Of(const TGLFocusControl& control) { return (control.*(&TShiftReader::LastShiftState))(); }
};

} // namespace

uint32_t LastShiftBits(const TObject* focusControl)
{
    return TShiftReader::Of(dynamic_cast<const TGLFocusControl&>(*focusControl)).Bits();
}

std::unique_ptr<TObject> NewRedFrameLayout()
{
    auto layout = std::make_unique<TGLGuiLayout>(nullptr);
    TBitmap picture;
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(4, 4);
    picture.Canvas()->Brush()->SetColor(clRed);
    picture.Canvas()->FillRect(Rect(0, 0, 4, 4));
    TGLMaterial* material = layout->Material();
    dynamic_cast<TGLPictureImage*>(material->Texture()->Image())->Picture()->Assign(&picture);
    material->Texture()->SetDisabled(false);
    material->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
    // White emission keeps the texture's red at full strength without a light.
    material->FrontProperties()->Emission()->SetColor(TColorVector{1, 1, 1, 1});
    TGLGuiComponent* frame = layout->GuiComponents()->Add();
    frame->SetName("frame");
    TGLGuiElement* centre = frame->Elements()->AddNew();
    // The element spans the whole 4 by 4 picture, and as the centre it is stretched over the
    // control.
    centre->BottomRight()->SetPoint2D(4, 4);
    centre->SetAlign(GLAlCenter);
    return layout;
}

std::unique_ptr<TObject> NewStringGrid()
{
    return std::make_unique<TGLStringGrid>(nullptr);
}

} // namespace vx
