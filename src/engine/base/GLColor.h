// Engine colours: the change-notifying colour property object, conversions between engine colours (red,
// green, blue, alpha in 0..1), window-library colours ($00BBGGRR or a system colour), byte arrays and 32-bit ARGB
// pixels, and the colour manager: the process-wide table of named colours through which editors and scripts
// write and read colours as text.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/VectorTypes.h"
#include "rtl/ClassesLists.h"
#include "rtl/ClassesStrings.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace vx {

// Red, green, blue, alpha.
using TColorVector = TVector4f;
using TRGBColor = TVector3b;

// The named colours of the default table, in table order: name, red, green, blue, alpha.
// clang-format off
#define VX_GL_DEFAULT_COLORS(X) \
    X(clrTransparent, 0, 0, 0, 0) \
    X(clrBlack, 0, 0, 0, 1) \
    X(clrGray05, 0.05f, 0.05f, 0.05f, 1) \
    X(clrGray10, 0.1f, 0.1f, 0.1f, 1) \
    X(clrGray15, 0.15f, 0.15f, 0.15f, 1) \
    X(clrGray20, 0.2f, 0.2f, 0.2f, 1) \
    X(clrGray25, 0.25f, 0.25f, 0.25f, 1) \
    X(clrGray30, 0.3f, 0.3f, 0.3f, 1) \
    X(clrGray35, 0.35f, 0.35f, 0.35f, 1) \
    X(clrGray40, 0.4f, 0.4f, 0.4f, 1) \
    X(clrGray45, 0.45f, 0.45f, 0.45f, 1) \
    X(clrGray50, 0.5f, 0.5f, 0.5f, 1) \
    X(clrGray55, 0.55f, 0.55f, 0.55f, 1) \
    X(clrGray60, 0.6f, 0.6f, 0.6f, 1) \
    X(clrGray65, 0.65f, 0.65f, 0.65f, 1) \
    X(clrGray70, 0.7f, 0.7f, 0.7f, 1) \
    X(clrGray75, 0.75f, 0.75f, 0.75f, 1) \
    X(clrGray80, 0.8f, 0.8f, 0.8f, 1) \
    X(clrGray85, 0.85f, 0.85f, 0.85f, 1) \
    X(clrGray90, 0.9f, 0.9f, 0.9f, 1) \
    X(clrGray95, 0.95f, 0.95f, 0.95f, 1) \
    X(clrWhite, 1, 1, 1, 1) \
    X(clrDimGray, 0.329412f, 0.329412f, 0.329412f, 1) \
    X(clrGray, 0.752941f, 0.752941f, 0.752941f, 1) \
    X(clrLightGray, 0.658824f, 0.658824f, 0.658824f, 1) \
    X(clrAquamarine, 0.439216f, 0.858824f, 0.576471f, 1) \
    X(clrBakersChoc, 0.36f, 0.2f, 0.09f, 1) \
    X(clrBlueViolet, 0.62352f, 0.372549f, 0.623529f, 1) \
    X(clrBrass, 0.71f, 0.65f, 0.26f, 1) \
    X(clrBrightGold, 0.85f, 0.85f, 0.1f, 1) \
    X(clrBronze, 0.55f, 0.47f, 0.14f, 1) \
    X(clrBronze2, 0.65f, 0.49f, 0.24f, 1) \
    X(clrBrown, 0.647059f, 0.164706f, 0.164706f, 1) \
    X(clrCadetBlue, 0.372549f, 0.623529f, 0.623529f, 1) \
    X(clrCoolCopper, 0.85f, 0.53f, 0.1f, 1) \
    X(clrCopper, 0.72f, 0.45f, 0.2f, 1) \
    X(clrCoral, 1, 0.498039f, 0, 1) \
    X(clrCornflowerBlue, 0.258824f, 0.258824f, 0.435294f, 1) \
    X(clrDarkBrown, 0.36f, 0.25f, 0.2f, 1) \
    X(clrDarkGreen, 0.184314f, 0.309804f, 0.184314f, 1) \
    X(clrDarkOliveGreen, 0.309804f, 0.309804f, 0.184314f, 1) \
    X(clrDarkOrchid, 0.6f, 0.196078f, 0.8f, 1) \
    X(clrDarkPurple, 0.53f, 0.12f, 0.47f, 1) \
    X(clrDarkSlateBlue, 0.419608f, 0.137255f, 0.556863f, 1) \
    X(clrDarkSlateGray, 0.184314f, 0.309804f, 0.309804f, 1) \
    X(clrDarkSlateGrey, 0.184314f, 0.309804f, 0.309804f, 1) \
    X(clrDarkTan, 0.59f, 0.41f, 0.31f, 1) \
    X(clrDarkTurquoise, 0.439216f, 0.576471f, 0.858824f, 1) \
    X(clrDarkWood, 0.52f, 0.37f, 0.26f, 1) \
    X(clrDkGreenCopper, 0.29f, 0.46f, 0.43f, 1) \
    X(clrDustyRose, 0.52f, 0.39f, 0.39f, 1) \
    X(clrFeldspar, 0.82f, 0.57f, 0.46f, 1) \
    X(clrFirebrick, 0.556863f, 0.137255f, 0.137255f, 1) \
    X(clrFlesh, 0.96f, 0.8f, 0.69f, 1) \
    X(clrForestGreen, 0.137255f, 0.556863f, 0.137255f, 1) \
    X(clrGold, 0.8f, 0.498039f, 0.196078f, 1) \
    X(clrGoldenrod, 0.858824f, 0.858824f, 0.439216f, 1) \
    X(clrGreenCopper, 0.32f, 0.49f, 0.46f, 1) \
    X(clrGreenYellow, 0.576471f, 0.858824f, 0.439216f, 1) \
    X(clrHuntersGreen, 0.13f, 0.37f, 0.31f, 1) \
    X(clrIndian, 0.309804f, 0.184314f, 0.184314f, 1) \
    X(clrKhaki, 0.623529f, 0.623529f, 0.372549f, 1) \
    X(clrLightBlue, 0.74902f, 0.847059f, 0.847059f, 1) \
    X(clrLightPurple, 0.87f, 0.58f, 0.98f, 1) \
    X(clrLightSteelBlue, 0.560784f, 0.560784f, 0.737255f, 1) \
    X(clrLightWood, 0.91f, 0.76f, 0.65f, 1) \
    X(clrLimeGreen, 0.196078f, 0.8f, 0.196078f, 1) \
    X(clrMandarinOrange, 0.89f, 0.47f, 0.2f, 1) \
    X(clrMaroon, 0.556863f, 0.137255f, 0.419608f, 1) \
    X(clrMediumAquamarine, 0.196078f, 0.8f, 0.6f, 1) \
    X(clrMediumBlue, 0.196078f, 0.196078f, 0.8f, 1) \
    X(clrMediumForestGreen, 0.419608f, 0.556863f, 0.137255f, 1) \
    X(clrMediumGoldenrod, 0.917647f, 0.917647f, 0.678431f, 1) \
    X(clrMediumOrchid, 0.576471f, 0.439216f, 0.858824f, 1) \
    X(clrMediumPurple, 0.73f, 0.16f, 0.96f, 1) \
    X(clrMediumSeaGreen, 0.258824f, 0.435294f, 0.258824f, 1) \
    X(clrMediumSlateBlue, 0.498039f, 0, 1, 1) \
    X(clrMediumSpringGreen, 0.498039f, 1, 0, 1) \
    X(clrMediumTurquoise, 0.439216f, 0.858824f, 0.858824f, 1) \
    X(clrMediumViolet, 0.858824f, 0.439216f, 0.576471f, 1) \
    X(clrMediumWood, 0.65f, 0.5f, 0.39f, 1) \
    X(clrMidnightBlue, 0.184314f, 0.184314f, 0.309804f, 1) \
    X(clrNavy, 0.137255f, 0.137255f, 0.556863f, 1) \
    X(clrNavyBlue, 0.137255f, 0.137255f, 0.556863f, 1) \
    X(clrNeonBlue, 0.3f, 0.3f, 1, 1) \
    X(clrNeonPink, 1, 0.43f, 0.78f, 1) \
    X(clrNewMidnightBlue, 0, 0, 0.61f, 1) \
    X(clrNewTan, 0.92f, 0.78f, 0.62f, 1) \
    X(clrOldGold, 0.81f, 0.71f, 0.23f, 1) \
    X(clrOrange, 1, 0.5f, 0, 1) \
    X(clrOrangeRed, 1, 0.25f, 0, 1) \
    X(clrOrchid, 0.858824f, 0.439216f, 0.858824f, 1) \
    X(clrPaleGreen, 0.560784f, 0.737255f, 0.560784f, 1) \
    X(clrPink, 0.737255f, 0.560784f, 0.560784f, 1) \
    X(clrPlum, 0.917647f, 0.678431f, 0.917647f, 1) \
    X(clrQuartz, 0.85f, 0.85f, 0.95f, 1) \
    X(clrRichBlue, 0.35f, 0.35f, 0.67f, 1) \
    X(clrSalmon, 0.435294f, 0.258824f, 0.258824f, 1) \
    X(clrScarlet, 0.55f, 0.09f, 0.09f, 1) \
    X(clrSeaGreen, 0.137255f, 0.556863f, 0.419608f, 1) \
    X(clrSemiSweetChoc, 0.42f, 0.26f, 0.15f, 1) \
    X(clrSienna, 0.556863f, 0.419608f, 0.137255f, 1) \
    X(clrSilver, 0.9f, 0.91f, 0.98f, 1) \
    X(clrSkyBlue, 0.196078f, 0.6f, 0.8f, 1) \
    X(clrSlateBlue, 0, 0.498039f, 1, 1) \
    X(clrSpicyPink, 1, 0.11f, 0.68f, 1) \
    X(clrSpringGreen, 0, 1, 0.498039f, 1) \
    X(clrSteelBlue, 0.137255f, 0.419608f, 0.556863f, 1) \
    X(clrSummerSky, 0.22f, 0.69f, 0.87f, 1) \
    X(clrTan, 0.858824f, 0.576471f, 0.439216f, 1) \
    X(clrThistle, 0.847059f, 0.74902f, 0.847059f, 1) \
    X(clrTurquoise, 0.678431f, 0.917647f, 0.917647f, 1) \
    X(clrViolet, 0.309804f, 0.184314f, 0.309804f, 1) \
    X(clrVioletRed, 0.8f, 0.196078f, 0.6f, 1) \
    X(clrVeryDarkBrown, 0.35f, 0.16f, 0.14f, 1) \
    X(clrVeryLightPurple, 0.94f, 0.81f, 0.99f, 1) \
    X(clrWheat, 0.847059f, 0.847059f, 0.74902f, 1) \
    X(clrYellowGreen, 0.6f, 0.8f, 0.196078f, 1) \
    X(clrGreen, 0, 0.5f, 0, 1) \
    X(clrOlive, 0.5f, 0.5f, 1, 1) \
    X(clrPurple, 1, 0, 1, 1) \
    X(clrTeal, 0, 0.5f, 0.5f, 1) \
    X(clrRed, 1, 0, 0, 1) \
    X(clrLime, 0, 1, 0, 1) \
    X(clrYellow, 1, 1, 0, 1) \
    X(clrBlue, 0, 0, 1, 1) \
    X(clrFuchsia, 1, 0, 1, 1) \
    X(clrAqua, 0, 1, 1, 1)
// clang-format on

#define VX_GL_COLOR_CONSTANT(Name, R, G, B, A) inline constexpr TColorVector Name{R, G, B, A};
VX_GL_DEFAULT_COLORS(VX_GL_COLOR_CONSTANT)
#undef VX_GL_COLOR_CONSTANT

// The system colours with their system-colour index; they follow the default colours in the table.
// clang-format off
#define VX_GL_SYSTEM_COLORS(X) \
    X(clrScrollBar, 0) \
    X(clrBackground, 1) \
    X(clrActiveCaption, 2) \
    X(clrInactiveCaption, 3) \
    X(clrMenu, 4) \
    X(clrWindow, 5) \
    X(clrWindowFrame, 6) \
    X(clrMenuText, 7) \
    X(clrWindowText, 8) \
    X(clrCaptionText, 9) \
    X(clrActiveBorder, 10) \
    X(clrInactiveBorder, 11) \
    X(clrAppWorkSpace, 12) \
    X(clrHighlight, 13) \
    X(clrHighlightText, 14) \
    X(clrBtnFace, 15) \
    X(clrBtnShadow, 16) \
    X(clrGrayText, 17) \
    X(clrBtnText, 18) \
    X(clrInactiveCaptionText, 19) \
    X(clrBtnHighlight, 20) \
    X(clr3DDkShadow, 21) \
    X(clr3DLight, 22) \
    X(clrInfoText, 23) \
    X(clrInfoBk, 24)
// clang-format on

// Read once at start-up by InitGLStageColors.
#define VX_GL_SYSTEM_COLOR_VARIABLE(Name, Index) extern TColorVector Name;
VX_GL_SYSTEM_COLORS(VX_GL_SYSTEM_COLOR_VARIABLE)
#undef VX_GL_SYSTEM_COLOR_VARIABLE

// While on, new colours remember their initial value as default and are not streamed while they keep it.
extern bool vUseDefaultColorSets;

// A colour property: reports each change to its owner. An owner that is itself update-able hears of a change
// twice (once through its change interface, once through the base path) and must tolerate that.
class TGLColor : public TGLUpdateAbleObject {
    VX_CLASS(TGLColor, TGLUpdateAbleObject)
public:
    // Black.
    explicit TGLColor(TPersistent* AOwner);
    // CreateInitialized: the colour without notification, and the change event.
    TGLColor(TPersistent* AOwner, const TColorVector& color, const TNotifyEvent& changeEvent = {});
    ~TGLColor() override;
    static void Publish(TPublisher& p);

    void NotifyChange(TObject* Sender) override;
    // From another colour: copies it and notifies.
    void Assign(TPersistent* Source) override;
    // Sets the colour without notification; records it as default while vUseDefaultColorSets is on.
    void Initialize(const TColorVector& color);
    // The four Singles, for direct OpenGL calls.
    float* AsAddress() { return color_.data(); }
    const float* AsAddress() const { return color_.data(); }
    // Red, green and blue through their writers (up to three notifications); alpha unchanged.
    void RandomColor();
    void SetColor(float red, float green, float blue, float alpha = 1);

    const TColorVector& Color() const { return color_; }
    void SetColor(const TColorVector& value);
    const TColorVector& DirectColor() const { return color_; }
    void SetDirectColor(const TColorVector& value) { color_ = value; }
    TColor AsWinColor() const;
    // Alpha becomes 1.
    void SetAsWinColor(TColor value);
    TColor32 AsColor32() const;
    void SetAsColor32(TColor32 value);
    // Hue in degrees (0..360), saturation, value, alpha.
    TVector HSVA() const;
    void SetHSVA(const TVector& hsva);
    // "alpha;blue;green;red" with three decimals; writing reads the same order.
    std::string AsString() const;
    void SetAsString(const std::string& value);
    // The recorded default; the colour itself when none is recorded.
    TColorVector DefaultColor() const;

    float Red() const { return color_[0]; }
    float Green() const { return color_[1]; }
    float Blue() const { return color_[2]; }
    float Alpha() const { return color_[3]; }
    // Each writer notifies only when the value changes.
    void SetRed(float value) { SetByIndex(0, value); }
    void SetGreen(float value) { SetByIndex(1, value); }
    void SetBlue(float value) { SetByIndex(2, value); }
    void SetAlpha(float value) { SetByIndex(3, value); }
    void SetByIndex(int Index, float Value);

protected:
    // The binary property "Color": red, green, blue, alpha as four little-endian Singles.
    void DefineProperties(TFiler* filer) override;

private:
    TColorVector color_{};
    std::unique_ptr<TColorVector> defaultColor_;
};

// One named colour; names are at most 31 characters.
struct TColorEntry {
    std::string Name;
    TColorVector Color;
};

// The table of named colours; it owns its entries.
class TGLColorManager : public TList {
    VX_CLASS(TGLColorManager, TList)
public:
    TGLColorManager() = default;
    ~TGLColorManager() override;

    const TColorEntry& Entry(int index) const { return *static_cast<TColorEntry*>(Items(index)); }
    // The colour of the first entry named aName ignoring case; clrBlack when there is none.
    TColorVector FindColor(const std::string& aName) const;
    // A colour name ("clrRed", also in brackets) or up to four numbers "red green blue alpha" in brackets or
    // not. Unreadable numbers show the format message and abort the calling operation silently (EAbort).
    TColorVector GetColor(const std::string& aName) const;
    // The first entry's name within 0.000001 of aColor in every component, else "<r g b a>" with three decimals.
    std::string GetColorName(const TColorVector& aColor) const;
    // Appends an entry, cutting the name to 31 characters; duplicates are allowed.
    void AddColor(const std::string& aName, const TColorVector& aColor);
    void EnumColors(const std::function<void(const std::string& S)>& Proc) const;
    // Adds every name, in table order.
    void EnumColors(TStrings* AValues) const;
    void RegisterDefaultColors();
    // Removes the first entry named aName ignoring case.
    void RemoveColor(const std::string& aName);

protected:
    void Notify(void* ptr, TListNotification action) override;
};

// The process's colour manager, made and filled on first use.
TGLColorManager* ColorManager();
void RegisterColor(const std::string& aName, const TColorVector& aColor);
void UnRegisterColor(const std::string& aName);

uint8_t GetRValue(uint32_t rgb);
uint8_t GetGValue(uint32_t rgb);
uint8_t GetBValue(uint32_t rgb);
// Reads the system colours once; later calls change nothing.
void InitGLStageColors();

// System colours are resolved first; each byte / 255.
TColorVector ConvertWinColor(TColor aColor, float alpha = 1);
TColorVector WinColorToGLColor(TColor aColor, float alpha = 1);
// Red, green, blue times 255, rounded, as $00BBGGRR; with intensity, each times (intensity * 255).
TColor ConvertColorVector(const TColorVector& AColor);
TColor ConvertColorVector(const TColorVector& AColor, float intensity);
TColor GLColorToWinColor(const TColorVector& AColor);
TColor GLColorToWinColorIns(const TColorVector& AColor, float intensity);
// Red, green, blue and alpha from bytes 0 to 3; missing colour bytes give 0, a missing alpha 1.
TColorVector ConvertRGBColor(std::span<const uint8_t> aColor);
TColorVector ColorRGBAToGLColor(std::span<const uint8_t> aColor);
// 32-bit ARGB pixels.
TColorVector Color32ToGLColor(TColor32 val);
TColor32 GLColorToColor32(const TColorVector& val);

} // namespace vx
