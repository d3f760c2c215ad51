/*
 * Lays out and draws a text menu around the object's position and keeps track of the selected row.
 * BuildList measures the texts, records the box and the first row's y, then paints box, title and
 * rows. MouseMenuSelect reads those recorded numbers, so it depends on an earlier draw with the
 * same font and spacing. Selection changes go through SetSelected, which clamps and notifies;
 * edits of the item list reach it through ItemsChanged. The font and the material library are
 * plain pointers, kept valid by free notifications.
 */
#include "engine/objects/GLGameMenu.h"

#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "engine/scene/GLCanvas.h"
#include "rtl/System.h"

#include <algorithm>

namespace vx {

namespace {

// A disabled item holds this number in its object slot; an enabled one holds nil.
TObject* const cDisabledSlot = reinterpret_cast<TObject*>(static_cast<intptr_t>(1));

} // namespace

TGLGameMenu::TGLGameMenu(TComponent* AOwner) : TGLStageObject(AOwner), items_(std::make_unique<TStringList>())
{
    // One handler serves the four colours, so changing a component of any of them reports a change
    // of the menu itself.
    const TNotifyEvent changed(MakeMethod<&TGLGameMenu::NotifyChange>(static_cast<TGLBaseSceneObject*>(this)));
    backColor_ = std::make_unique<TGLColor>(this, TColorVector{0, 0, 0, 0}, changed);
    inactiveColor_ = std::make_unique<TGLColor>(this, TColorVector{0.75f, 0.75f, 0.75f, 1}, changed);
    activeColor_ = std::make_unique<TGLColor>(this, TColorVector{1, 1, 1, 1}, changed);
    disabledColor_ = std::make_unique<TGLColor>(this, TColorVector{0.6f, 0.6f, 0.6f, 1}, changed);
    SetObjectStyle(ObjectStyle() + TGLObjectStyles{osDirectDraw});
    // Hooked up last, when the colours and the list the handler's work may lead to already exist.
    items_->SetOnChange(TNotifyEvent(MakeMethod<&TGLGameMenu::ItemsChanged>(this)));
}

TGLGameMenu::~TGLGameMenu()
{
    // Unhooks the list first, so that nothing it does while being destroyed can call back into a
    // half-destroyed menu.
    items_->SetOnChange(TNotifyEvent());
    SetFont(nullptr);
    SetMaterialLibrary(nullptr);
}

void TGLGameMenu::Publish(TPublisher& p)
{
    using G = TGLGameMenu;
    p.Property("MaterialLibrary", &G::MaterialLibrary, &G::SetMaterialLibrary);
    p.Property("MenuScale", &G::MenuScale, &G::SetMenuScale).Default(gmsNormal);
    p.Property("MarginHorz", &G::MarginHorz, &G::SetMarginHorz).Default(16);
    p.Property("MarginVert", &G::MarginVert, &G::SetMarginVert).Default(16);
    p.Property("Spacing", &G::Spacing, &G::SetSpacing).Default(16);
    p.Property("Font", &G::Font, &G::SetFont);
    p.Property("TitleMaterialName", &G::TitleMaterialName, &G::SetTitleMaterialName);
    p.Property("TitleWidth", &G::TitleWidth, &G::SetTitleWidth).Default(0);
    p.Property("TitleHeight", &G::TitleHeight, &G::SetTitleHeight).Default(0);
    p.Property("BackColor", &G::BackColor, &G::SetBackColor);
    p.Property("InactiveColor", &G::InactiveColor, &G::SetInactiveColor);
    p.Property("ActiveColor", &G::ActiveColor, &G::SetActiveColor);
    p.Property("DisabledColor", &G::DisabledColor, &G::SetDisabledColor);
    p.Property("Items", &G::Items, &G::SetItems);
    // Published after Items because SetSelected clamps to the items present: a 2 set while the
    // list is still empty would become -1.
    p.Property("Selected", &G::Selected, &G::SetSelected).Default(-1);
    p.Property("OnSelectedChanged", &G::OnSelectedChanged);
    // Results of the last draw, never read back.
    p.Property("BoxTop", &G::BoxTop, nullptr).Stored(false);
    p.Property("BoxBottom", &G::BoxBottom, nullptr).Stored(false);
    p.Property("BoxLeft", &G::BoxLeft, nullptr).Stored(false);
    p.Property("BoxRight", &G::BoxRight, nullptr).Stored(false);
    p.Property("MenuTop", &G::MenuTop, nullptr).Stored(false);
}

void TGLGameMenu::Notification(TComponent* AComponent, TOperation Operation)
{
    TGLStageObject::Notification(AComponent, Operation);
    if (Operation != opRemove || AComponent == nullptr)
        return;
    // A component can be removed while the menu still points at it; clearing through the setters
    // also withdraws the free notification.
    if (AComponent == font_)
        SetFont(nullptr);
    if (AComponent == materialLibrary_)
        SetMaterialLibrary(nullptr);
}

void TGLGameMenu::SetFont(TGLCustomBitmapFont* value)
{
    if (value == font_)
        return;
    // The old font's notification is withdrawn before the pointer is replaced, since afterwards
    // nothing here could reach that font any more.
    if (font_ != nullptr)
        font_->RemoveFreeNotification(this);
    font_ = value;
    if (font_ != nullptr)
        font_->FreeNotification(this);
}

void TGLGameMenu::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    if (value == materialLibrary_)
        return;
    if (materialLibrary_ != nullptr)
        materialLibrary_->RemoveFreeNotification(this);
    materialLibrary_ = value;
    if (materialLibrary_ != nullptr)
        materialLibrary_->FreeNotification(this);
}

void TGLGameMenu::SetSetting(int32_t& field, int32_t value)
{
    if (value == field)
        return;
    field = value;
    StructureChanged();
}

void TGLGameMenu::SetMenuScale(TGLGameMenuScale value)
{
    if (value == menuScale_)
        return;
    menuScale_ = value;
    StructureChanged();
}

void TGLGameMenu::SetMarginHorz(int32_t value)
{
    SetSetting(marginHorz_, value);
}

void TGLGameMenu::SetMarginVert(int32_t value)
{
    SetSetting(marginVert_, value);
}

void TGLGameMenu::SetSpacing(int32_t value)
{
    SetSetting(spacing_, value);
}

void TGLGameMenu::SetTitleWidth(int32_t value)
{
    SetSetting(titleWidth_, std::max(value, 0));
}

void TGLGameMenu::SetTitleHeight(int32_t value)
{
    SetSetting(titleHeight_, std::max(value, 0));
}

void TGLGameMenu::SetTitleMaterialName(const std::string& value)
{
    if (value == titleMaterialName_)
        return;
    titleMaterialName_ = value;
    StructureChanged();
}

void TGLGameMenu::SetItems(TStrings* value)
{
    items_->Assign(value);
    // Clamps the old selection to the new list: with row 4 selected and three new items, row 2
    // becomes the selection.
    SetSelected(selected_);
}

void TGLGameMenu::ItemsChanged(TObject* /*Sender*/)
{
    // Runs on edits made directly on the list as well, so that selected_ cannot point past its end
    // after a deletion.
    SetSelected(selected_);
    StructureChanged();
}

void TGLGameMenu::SetSelected(int32_t value)
{
    // The upper bound is applied last, so an empty list (Count() - 1 = -1) gives -1 whatever was
    // asked for.
    value = std::min(std::max(value, -1), items_->Count() - 1);
    if (value == selected_)
        return;
    selected_ = value;
    StructureChanged();
    // The new index is already stored here, so a handler that reads Selected or SelectedText sees
    // the new row.
    if (OnSelectedChanged)
        OnSelectedChanged(this);
}

bool TGLGameMenu::Enabled(int32_t AIndex) const
{
    return items_->Objects(AIndex) == nullptr;
}

void TGLGameMenu::SetEnabled(int32_t AIndex, bool value)
{
    // Only the object slot changes; a selected item that gets disabled stays selected and is drawn
    // in the disabled colour.
    items_->PutObject(AIndex, value ? nullptr : cDisabledSlot);
    StructureChanged();
}

std::string TGLGameMenu::SelectedText() const
{
    return selected_ >= 0 && selected_ < items_->Count() ? items_->Strings(selected_) : std::string();
}

void TGLGameMenu::SelectNext()
{
    // Without a selection (-1) the search starts at row 0. When no enabled row follows, the
    // selection stays where it is.
    int32_t v = selected_ + 1;
    while (v < items_->Count() && !Enabled(v))
        ++v;
    if (v < items_->Count() && v != selected_)
        SetSelected(v);
}

void TGLGameMenu::SelectPrev()
{
    // From row 0 or from no selection the search starts below 0, so the loop does not run and
    // nothing changes.
    int32_t v = selected_ - 1;
    while (v >= 0 && !Enabled(v))
        --v;
    if (v >= 0 && v != selected_)
        SetSelected(v);
}

void TGLGameMenu::MouseMenuSelect(int32_t X, int32_t Y)
{
    // Rows have no height without a font.
    if (font_ == nullptr || font_->CharHeight() + spacing_ == 0)
        return;
    // The title row and the upper margin lie above menuTop_ and therefore count as outside.
    if (X < boxLeft_ || Y < menuTop_ || X > boxRight_ || Y > boxBottom_)
        SetSelected(-1);
    else
        SetSelected((Y - menuTop_) / (font_->CharHeight() + spacing_));
}

void TGLGameMenu::BuildList(TRenderContextInfo& rci)
{
    if (font_ == nullptr)
        return;
    int surfaceWidth = 1024, surfaceHeight = 768;
    // The fixed 1024 × 768 surface stays for the other scale; here the buffer's size is taken, or
    // the viewport's when the context carries no such buffer.
    if (menuScale_ == gmsNormal) {
        auto* buffer = dynamic_cast<TGLStageBuffer*>(rci.buffer);
        surfaceWidth = buffer != nullptr ? buffer->Width() : rci.viewPortSize.cx;
        surfaceHeight = buffer != nullptr ? buffer->Height() : rci.viewPortSize.cy;
    }
    {
        TGLCanvas canvas(surfaceWidth, surfaceHeight);
        const int32_t step = font_->CharHeight() + spacing_;
        const int32_t n = items_->Count();
        // The last row has no gap below it. Three rows with a character height, spacing and margin
        // of 16 give a step of 32 and h = 96 + 32 - 16 = 112.
        int32_t h = n * step + 2 * marginVert_ - spacing_;
        if (titleHeight_ > 0)
            h += titleHeight_ + spacing_;
        // The title's width is the least width of the box; longer texts widen it.
        int32_t w = titleWidth_;
        for (int32_t i = 0; i < n; ++i)
            w = std::max(w, font_->TextWidth(items_->Strings(i)));
        w += 2 * marginHorz_;
        const float x = Position()->X(), y0 = Position()->Y();
        const float halfW = static_cast<float>(w) / 2, halfH = static_cast<float>(h) / 2;
        // The edges are kept in members because MouseMenuSelect tests against them. With h = 112
        // and a position of y = 384 the box runs from 328 to 440.
        boxLeft_ = static_cast<int32_t>(Round(x - halfW));
        boxTop_ = static_cast<int32_t>(Round(y0 - halfH));
        boxRight_ = static_cast<int32_t>(Round(x + halfW));
        boxBottom_ = static_cast<int32_t>(Round(y0 + halfH));
        if (backColor_->Alpha() > 0) {
            canvas.SetPenColor(backColor_->AsWinColor());
            canvas.SetPenAlpha(backColor_->Alpha());
            canvas.FillRect(boxLeft_, boxTop_, boxRight_, boxBottom_);
        }
        // The title and the font issue their own drawing calls, which are not allowed inside a
        // primitive the canvas might still have open.
        canvas.StopPrimitive();
        auto y = static_cast<float>(Round(y0 - halfH + static_cast<float>(marginVert_)));
        if (titleHeight_ > 0) {
            TGLLibMaterial* title = nullptr;
            // The title needs a name, a library and a width. If the material is not found, its row
            // still takes up space below.
            if (!titleMaterialName_.empty() && materialLibrary_ != nullptr && titleWidth_ > 0)
                title = titleLookUp_.Find(materialLibrary_, titleMaterialName_);
            if (title != nullptr) {
                const auto half = static_cast<float>(titleWidth_ / 2);
                const auto bottom = y + static_cast<float>(titleHeight_);
                title->Apply(rci);
                glBegin(GL_QUADS);
                // The surface's y grows downwards while the texture's t grows upwards, so the
                // upper edge gets t = 1.
                glTexCoord2f(0, 1);
                glVertex2f(x - half, y);
                glTexCoord2f(1, 1);
                glVertex2f(x + half, y);
                glTexCoord2f(1, 0);
                glVertex2f(x + half, bottom);
                glTexCoord2f(0, 0);
                glVertex2f(x - half, bottom);
                glEnd();
                title->UnApply(rci);
            }
            y += static_cast<float>(titleHeight_ + spacing_);
        }
        // With the box from 328 to 440, a margin of 16 and no title this is 344; a click at y =
        // 410 then gives (410 - 344) / 32 = row 2.
        menuTop_ = static_cast<int32_t>(y);
        for (int32_t i = 0; i < n; ++i) {
            const std::string item = items_->Strings(i);
            const int32_t itemWidth = font_->TextWidth(item);
            // Disabled is tested first, so it wins over selected.
            const TGLColor* color = !Enabled(i)      ? disabledColor_.get()
                                    : i == selected_ ? activeColor_.get()
                                                     : inactiveColor_.get();
            font_->TextOut(rci, x - static_cast<float>(itemWidth / 2), y, item, color->Color());
            y += static_cast<float>(step);
        }
    }
    // The lines leave blending on for what draws next. The canvas gave the enables back as the state cache knows
    // them, so the cache enables it unless it is on already.
    if (rci.GLStates != nullptr)
        rci.GLStates->SetGLState(stBlend);
    else
        glEnable(GL_BLEND);
}

// ---- Unit start-up ----

void GLGameMenuInitialization()
{
    RegisterClass(TGLGameMenu::StaticClass());
}

void GLGameMenuFinalization()
{
    UnRegisterClass(TGLGameMenu::StaticClass());
}

} // namespace vx
