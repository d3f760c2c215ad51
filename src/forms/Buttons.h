// Buttons: the speed button, a graphic button that its parent paints and that may stay down in a group, and the
// bitmap button, a push button with a picture and stock kinds.
#pragma once

#include "forms/ActnList.h"
#include "forms/Controls.h"
#include "forms/StdCtrls.h"

#include "rtl/graphics/Graphics.h"

#include <memory>
#include <string>

namespace vx {

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
VX_ENUM_TYPE(TButtonLayout, "blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom")
enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };
VX_ENUM_TYPE(TButtonState, "bsUp", "bsDisabled", "bsDown", "bsExclusive")
enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };
VX_ENUM_TYPE(TBitBtnKind, "bkCustom", "bkOK", "bkCancel", "bkHelp", "bkYes", "bkNo", "bkClose", "bkAbort", "bkRetry",
             "bkIgnore", "bkAll")

// The picture of a button: Glyph holds NumGlyphs images side by side, for up, disabled, pressed and down (a state
// without its own image shows the first).
class TButtonGlyph {
public:
    TButtonGlyph();
    TBitmap* Glyph() const { return glyph_.get(); }
    int32_t NumGlyphs() const { return numGlyphs_; }
    // 1 to 4.
    void SetNumGlyphs(int32_t value);
    // The part of Glyph for state, in the bitmap's pixels; empty without a picture.
    TRect ImageRect(TButtonState state) const;

private:
    std::unique_ptr<TBitmap> glyph_;
    int32_t numGlyphs_ = 1;
};

class TSpeedButton;

class TSpeedButtonActionLink : public TControlActionLink {
    VX_CLASS(TSpeedButtonActionLink, TControlActionLink)
public:
    explicit TSpeedButtonActionLink(TControl* client) : TControlActionLink(client) {}
    void SetChecked(bool value) override;
};

// A flat or framed button drawn by its parent. With a GroupIndex other than 0 a click puts it down and lets go of
// the other buttons of its parent with that group index; a down button goes up again on a click only with
// AllowAllUp.
class TSpeedButton : public TGraphicControl {
    VX_CLASS(TSpeedButton, TGraphicControl)
public:
    explicit TSpeedButton(TComponent* owner);
    ~TSpeedButton() override;
    static void Publish(TPublisher& p);

    bool Down() const { return down_; }
    void SetDown(bool value);
    int32_t GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int32_t value);
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool value) { allowAllUp_ = value; }
    bool Flat() const { return flat_; }
    void SetFlat(bool value);
    TBitmap* Glyph() const { return glyph_.Glyph(); }
    void SetGlyph(TBitmap* value) { glyph_.Glyph()->Assign(value); }
    int32_t NumGlyphs() const { return glyph_.NumGlyphs(); }
    void SetNumGlyphs(int32_t value);
    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout value);
    int32_t Margin() const { return margin_; }
    void SetMargin(int32_t value);
    int32_t Spacing() const { return spacing_; }
    void SetSpacing(int32_t value);
    TFont* Font() const { return font_.get(); }
    void SetFont(TFont* value) { font_->Assign(value); }
    TBasicAction* Action() const { return action_.Action(); }
    void SetAction(TBasicAction* value);
    // The state it draws: pressed while the mouse holds it, down, disabled or up.
    TButtonState State() const;

    void Click() override;

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void TextChanged() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    void GlyphChanged(TObject* sender);

    TButtonGlyph glyph_;
    std::unique_ptr<TFont> font_;
    bool down_ = false;
    bool pressed_ = false;
    int32_t groupIndex_ = 0;
    bool allowAllUp_ = false;
    bool flat_ = false;
    TButtonLayout layout_ = blGlyphLeft;
    int32_t margin_ = -1;
    int32_t spacing_ = 4;
    TActionClient<TSpeedButtonActionLink> action_;
};

// A push button with a picture beside its caption. A Kind other than bkCustom gives the stock caption, modal result
// and Default or Cancel of that kind; a click on a bkClose button closes its form instead of clicking.
class TBitBtn : public TButton {
    VX_CLASS(TBitBtn, TButton)
public:
    explicit TBitBtn(TComponent* owner);
    ~TBitBtn() override;
    static void Publish(TPublisher& p);

    TBitBtnKind Kind() const { return kind_; }
    void SetKind(TBitBtnKind value);
    TBitmap* Glyph() const { return glyph_.Glyph(); }
    void SetGlyph(TBitmap* value) { glyph_.Glyph()->Assign(value); }
    int32_t NumGlyphs() const { return glyph_.NumGlyphs(); }
    void SetNumGlyphs(int32_t value);
    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout value);
    int32_t Margin() const { return margin_; }
    void SetMargin(int32_t value) { margin_ = value; }
    int32_t Spacing() const { return spacing_; }
    void SetSpacing(int32_t value);
    // The part of Glyph the widget shows now.
    TRect ImageRect() const;

    void Click() override;

    enum TBitBtnProperty : uint32_t { bpGlyph };

private:
    void GlyphChanged(TObject* sender);
    void UpdateWidget();

    TButtonGlyph glyph_;
    TBitBtnKind kind_ = bkCustom;
    TButtonLayout layout_ = blGlyphLeft;
    int32_t margin_ = -1;
    int32_t spacing_ = 4;
};

} // namespace vx
