// A menu of text lines drawn over the 3D view in surface pixels, centred on the object's position: an optional title
// picture, then one line per item coloured as selected, ordinary or disabled, over an optional translucent box.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/objects/GLBitmapFont.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesStrings.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

// The drawing surface: the buffer's own pixels, or 1024 × 768 pixels stretched over the viewport.
enum TGLGameMenuScale { gmsNormal, gms1024x768 };
VX_ENUM_TYPE(TGLGameMenuScale, "gmsNormal", "gms1024x768")

class TGLGameMenu : public TGLStageObject, public IGLMaterialLibraryHolder {
    VX_CLASS(TGLGameMenu, TGLStageObject)
public:
    explicit TGLGameMenu(TComponent* AOwner);
    ~TGLGameMenu() override;
    static void Publish(TPublisher& p);

    void Notification(TComponent* AComponent, TOperation Operation) override;
    void BuildList(TRenderContextInfo& rci) override;
    TGLMaterialLibrary* GetMaterialLibrary() const override { return materialLibrary_; }

    // The next enabled item after the selection, respectively the nearest before it; no wrap-around.
    void SelectNext();
    void SelectPrev();
    // Selects the row under a point of the drawing surface, as the last draw placed the rows; none outside the box.
    void MouseMenuSelect(int32_t X, int32_t Y);

    // An index outside the items raises the string list's index error.
    bool Enabled(int32_t AIndex) const;
    void SetEnabled(int32_t AIndex, bool value);
    // The selected item, empty without one.
    std::string SelectedText() const;

    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    void SetMaterialLibrary(TGLMaterialLibrary* value);
    TGLGameMenuScale MenuScale() const { return menuScale_; }
    void SetMenuScale(TGLGameMenuScale value);
    int32_t MarginHorz() const { return marginHorz_; }
    void SetMarginHorz(int32_t value);
    int32_t MarginVert() const { return marginVert_; }
    void SetMarginVert(int32_t value);
    int32_t Spacing() const { return spacing_; }
    void SetSpacing(int32_t value);
    TGLCustomBitmapFont* Font() const { return font_; }
    void SetFont(TGLCustomBitmapFont* value);
    const std::string& TitleMaterialName() const { return titleMaterialName_; }
    void SetTitleMaterialName(const std::string& value);
    int32_t TitleWidth() const { return titleWidth_; }
    // Negative values become 0.
    void SetTitleWidth(int32_t value);
    int32_t TitleHeight() const { return titleHeight_; }
    // Negative values become 0; 0 draws no title row.
    void SetTitleHeight(int32_t value);
    TGLColor* BackColor() const { return backColor_.get(); }
    void SetBackColor(TGLColor* value) { backColor_->Assign(value); }
    TGLColor* InactiveColor() const { return inactiveColor_.get(); }
    void SetInactiveColor(TGLColor* value) { inactiveColor_->Assign(value); }
    TGLColor* ActiveColor() const { return activeColor_.get(); }
    void SetActiveColor(TGLColor* value) { activeColor_->Assign(value); }
    TGLColor* DisabledColor() const { return disabledColor_.get(); }
    void SetDisabledColor(TGLColor* value) { disabledColor_->Assign(value); }
    // The disabled flags travel in the object slots.
    TStrings* Items() const { return items_.get(); }
    void SetItems(TStrings* value);
    int32_t Selected() const { return selected_; }
    // Clamped to -1 .. the last item; a change tells OnSelectedChanged.
    void SetSelected(int32_t value);
    // The box and the first row's y of the last draw, in surface pixels.
    int32_t BoxTop() const { return boxTop_; }
    int32_t BoxBottom() const { return boxBottom_; }
    int32_t BoxLeft() const { return boxLeft_; }
    int32_t BoxRight() const { return boxRight_; }
    int32_t MenuTop() const { return menuTop_; }

    TNotifyEvent OnSelectedChanged;

private:
    void ItemsChanged(TObject* Sender);
    // Stores an int setting that differs and asks for a repaint.
    void SetSetting(int32_t& field, int32_t value);

    TGLMaterialLibrary* materialLibrary_ = nullptr;
    TGLGameMenuScale menuScale_ = gmsNormal;
    int32_t marginHorz_ = 16;
    int32_t marginVert_ = 16;
    int32_t spacing_ = 16;
    TGLCustomBitmapFont* font_ = nullptr;
    std::string titleMaterialName_;
    int32_t titleWidth_ = 0;
    int32_t titleHeight_ = 0;
    std::unique_ptr<TGLColor> backColor_;
    std::unique_ptr<TGLColor> inactiveColor_;
    std::unique_ptr<TGLColor> activeColor_;
    std::unique_ptr<TGLColor> disabledColor_;
    std::unique_ptr<TStringList> items_;
    int32_t selected_ = -1;
    int32_t boxTop_ = 0;
    int32_t boxBottom_ = 0;
    int32_t boxLeft_ = 0;
    int32_t boxRight_ = 0;
    int32_t menuTop_ = 0;
    // The title's library material, looked up by name again only once the library's names changed.
    TGLLibMaterialLookUp titleLookUp_;
};

} // namespace vx
