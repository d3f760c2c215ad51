/*
 * Keeps colours as red, green, blue and alpha floats and converts them to and from Windows
 * colours, 32-bit colours, HSV and text. A TGLColor notifies its owner when its vector is set and
 * streams that vector as one binary block. The colour manager, built on first use, translates
 * between names and vectors. The system colours are variables that start as opaque black, so
 * InitGLStageColors has to read them before the manager copies their values.
 */
#include "engine/base/GLColor.h"

#include "engine/base/EngineBaseUnitSections.h"
#include "engine/base/GLCrossPlatform.h"
#include "engine/base/GLServices.h"
#include "engine/base/GLUtils.h"
#include "rtl/ClassesFiler.h"
#include "rtl/System.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {

#define VX_GL_SYSTEM_COLOR_DEFINITION(Name, Index) TColorVector Name{0, 0, 0, 1};
VX_GL_SYSTEM_COLORS(VX_GL_SYSTEM_COLOR_DEFINITION)
#undef VX_GL_SYSTEM_COLOR_DEFINITION

bool vUseDefaultColorSets = false;

namespace {

// AddColor cuts names to this length, while lookups compare the name they are given in full: a
// 35-character name is found by its first 31 characters.
constexpr size_t MaxColorNameLength = 31;
// Applied to each component: it forgives float rounding, yet 0.5 and 0.50001 remain different
// colours.
constexpr float ColorNameTolerance = 0.000001f;

const char* const WrongVectorFormat = "Wrong vector format. Use: '<red green blue alpha>'!";

} // namespace

// ---- TGLColor ----

TGLColor::TGLColor(TPersistent* AOwner) : TGLUpdateAbleObject(AOwner)
{
    // Initialize sets the vector without notifying, so the owner hears nothing during
    // construction.
    Initialize(clrBlack);
}

TGLColor::TGLColor(TPersistent* AOwner, const TColorVector& color, const TNotifyEvent& changeEvent)
    : TGLUpdateAbleObject(AOwner)
{
    Initialize(color);
    OnNotifyChange = changeEvent;
}

TGLColor::~TGLColor() = default;

void TGLColor::Publish(TPublisher& p)
{
    // Not stored one by one, because DefineProperties writes the whole vector.
    p.Property("Red", &TGLColor::Red, &TGLColor::SetRed).Stored(false);
    p.Property("Green", &TGLColor::Green, &TGLColor::SetGreen).Stored(false);
    p.Property("Blue", &TGLColor::Blue, &TGLColor::SetBlue).Stored(false);
    p.Property("Alpha", &TGLColor::Alpha, &TGLColor::SetAlpha).Stored(false);
}

void TGLColor::NotifyChange(TObject* Sender)
{
    if (Owner() == nullptr)
        return;
    // Asking for the interface reaches any owner that implements it; the inherited method knows
    // only update-able objects and components, and then calls OnNotifyChange.
    if (auto* notifiable = dynamic_cast<IGLChangeNotifiable*>(Owner()))
        notifiable->NotifyChange(this);
    inherited::NotifyChange(Sender);
}

void TGLColor::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLColor*>(Source)) {
        // Only the vector is copied. The target keeps its own recorded default, which decides
        // whether the new colour is written to a stream.
        color_ = source->color_;
        NotifyChange(this);
    } else {
        inherited::Assign(Source);
    }
}

void TGLColor::Initialize(const TColorVector& color)
{
    color_ = color;
    // With the switch off no default is recorded, and a colour without one is written to streams
    // whatever its value.
    if (vUseDefaultColorSets) {
        if (!defaultColor_)
            defaultColor_ = std::make_unique<TColorVector>();
        *defaultColor_ = color;
    }
}

void TGLColor::RandomColor()
{
    SetRed(static_cast<float>(Random()));
    SetGreen(static_cast<float>(Random()));
    SetBlue(static_cast<float>(Random()));
}

void TGLColor::SetColor(float red, float green, float blue, float alpha)
{
    color_ = TColorVector{red, green, blue, alpha};
    NotifyChange(this);
}

void TGLColor::SetColor(const TColorVector& value)
{
    color_ = value;
    NotifyChange(this);
}

TColor TGLColor::AsWinColor() const
{
    return ConvertColorVector(color_);
}

void TGLColor::SetAsWinColor(TColor value)
{
    color_ = ConvertWinColor(value);
    NotifyChange(this);
}

TColor32 TGLColor::AsColor32() const
{
    return GLColorToColor32(color_);
}

void TGLColor::SetAsColor32(TColor32 value)
{
    color_ = Color32ToGLColor(value);
    NotifyChange(this);
}

TVector TGLColor::HSVA() const
{
    const float red = color_[0];
    const float green = color_[1];
    const float blue = color_[2];
    const float v = std::max({red, green, blue});
    const float delta = v - std::min({red, green, blue});
    float h = 0;
    float s = 0;
    // Black and the greys keep hue 0 and saturation 0; the test also prevents a division by zero.
    if (v != 0 && delta != 0) {
        s = delta / v;
        // The largest component picks the base angle of 0, 120 or 240 degrees, and the other two
        // shift it by up to 60 either way. Red 1, green 0.5, blue 0 gives delta 1 and a hue of 60
        // * 0.5 = 30.
        if (red == v)
            h = 60 * (green - blue) / delta;
        else if (green == v)
            h = 120 + 60 * (blue - red) / delta;
        else
            h = 240 + 60 * (red - green) / delta;
        // Reds that lean towards blue come out negative: (1, 0, 0.5) gives -30, which becomes 330.
        if (h < 0)
            h += 360;
    }
    return TVector{h, s, v, color_[3]};
}

void TGLColor::SetHSVA(const TVector& hsva)
{
    const float v = hsva[2];
    const float s = hsva[1];
    // Without saturation the hue has no effect, and the result is a grey of brightness v.
    if (s == 0) {
        color_[0] = color_[1] = color_[2] = v;
    } else {
        const double h = hsva[0] / 60.0;
        // The position within the 60-degree sector. p is the lowest component, q falls and t rises
        // across the sector. Hue 30 with s and v at 1 gives h 0.5, f 0.5, p 0 and t 0.5, so sector
        // 0 yields (1, 0.5, 0).
        const auto f = static_cast<float>(Frac(h));
        const float p = v * (1 - s);
        const float q = v * (1 - s * f);
        const float t = v * (1 - s * (1 - f));
        // The remainder makes a full turn wrap: hue 360 gives 6, and 6 % 6 is sector 0, red again.
        switch (Trunc(h) % 6) {
        case 0:
            color_[0] = v, color_[1] = t, color_[2] = p;
            break;
        case 1:
            color_[0] = q, color_[1] = v, color_[2] = p;
            break;
        case 2:
            color_[0] = p, color_[1] = v, color_[2] = t;
            break;
        case 3:
            color_[0] = p, color_[1] = q, color_[2] = v;
            break;
        case 4:
            color_[0] = t, color_[1] = p, color_[2] = v;
            break;
        case 5:
            color_[0] = v, color_[1] = p, color_[2] = q;
            break;
        default:
            // A negative hue leaves red, green and blue as they are.
            break;
        }
    }
    color_[3] = hsva[3];
    NotifyChange(this);
}

std::string TGLColor::AsString() const
{
    // Alpha comes first and red last, so opaque red is "1.000;0.000;0.000;1.000". SetAsString
    // expects the same order; three decimals are all that survives the round trip.
    return Format("%.3f;%.3f;%.3f;%.3f", {color_[3], color_[2], color_[1], color_[0]});
}

void TGLColor::SetAsString(const std::string& value)
{
    float abgr[4];
    ReadSemicolonNumbers(value, abgr);
    SetColor(TColorVector{abgr[3], abgr[2], abgr[1], abgr[0]});
}

TColorVector TGLColor::DefaultColor() const
{
    return defaultColor_ ? *defaultColor_ : color_;
}

void TGLColor::SetByIndex(int Index, float Value)
{
    Assert(Index >= 0 && Index <= 3, "Color component index out of range");
    auto& component = color_[static_cast<size_t>(Index)];
    // Setting the value a component already has sends no notification, whereas SetColor notifies
    // each time.
    if (component != Value) {
        component = Value;
        NotifyChange(this);
    }
}

void TGLColor::DefineProperties(TFiler* filer)
{
    inherited::DefineProperties(filer);
    // Written as raw bytes, and only when no default is recorded or the colour differs from it.
    // Reading fills the vector directly and notifies nobody.
    filer->DefineBinaryProperty(
        "Color", [this](TStream& stream) { stream.ReadBuffer(color_.data(), sizeof color_); },
        [this](TStream& stream) { stream.WriteBuffer(color_.data(), sizeof color_); },
        !defaultColor_ || color_ != *defaultColor_);
}

// ---- TGLColorManager ----

TGLColorManager::~TGLColorManager()
{
    // Must run here, while this class's Notify still answers; from the base destructor the virtual
    // call would no longer reach it and the entries would leak.
    Clear();
}

void TGLColorManager::Notify(void* ptr, TListNotification action)
{
    // AddColor releases its entries to the list, so this notice of removal is what frees them.
    if (action == lnDeleted)
        delete static_cast<TColorEntry*>(ptr);
    inherited::Notify(ptr, action);
}

TColorVector TGLColorManager::FindColor(const std::string& aName) const
{
    // Case is ignored and the first match wins, so of two entries with one name the earlier
    // answers. An unknown name gives black, not an error.
    for (int i = 0; i < Count(); ++i)
        if (SameText(Entry(i).Name, aName))
            return Entry(i).Color;
    return clrBlack;
}

TColorVector TGLColorManager::GetColor(const std::string& aName) const
{
    if (aName.empty())
        return clrBlack;
    std::string work = Trim(aName);
    // Text that opens with a bracket loses its first and last characters: "<1 0 0 1>" becomes "1 0
    // 0 1".
    if (!work.empty() && (work[0] == '(' || work[0] == '<' || work[0] == '[')) {
        vx::Delete(work, 1, 1);
        vx::Delete(work, static_cast<int64_t>(work.size()), 1);
    }
    // Only text starting with "clr", in any case, is looked up by name; the rest is parsed as
    // numbers.
    if (SameText(Copy(work, 1, 3), "clr"))
        return FindColor(work);
    // Components missing at the end keep the values of clrBlack: "1 0.5" sets red and green only.
    TColorVector result = clrBlack;
    try {
        for (int i = 0; i < 4; ++i) {
            // The fourth pass looks for no further space, so everything left over must convert as
            // one number.
            int32_t p = i < 3 ? Pos(" ", work) : 0;
            if (p == 0) {
                result[static_cast<size_t>(i)] = static_cast<float>(StrToFloat(work));
                break;
            }
            result[static_cast<size_t>(i)] = static_cast<float>(StrToFloat(Copy(work, 1, p - 1)));
            work = TrimLeft(Copy(work, p + 1));
        }
    } catch (const EConvertError&) {
        ShowInfoMessage(WrongVectorFormat);
        // The user has already seen the message, so the run-time library's silent exception ends
        // the operation.
        throw EAbort();
    }
    return result;
}

std::string TGLColorManager::GetColorName(const TColorVector& aColor) const
{
    for (int i = 0; i < Count(); ++i) {
        const TColorVector& c = Entry(i).Color;
        if (std::fabs(c[0] - aColor[0]) < ColorNameTolerance && std::fabs(c[1] - aColor[1]) < ColorNameTolerance &&
            std::fabs(c[2] - aColor[2]) < ColorNameTolerance && std::fabs(c[3] - aColor[3]) < ColorNameTolerance)
            return Entry(i).Name;
    }
    // An unnamed colour gets the bracketed form GetColor parses, so it can be read back to three
    // decimals.
    return Format("<%.3f %.3f %.3f %.3f>", {aColor[0], aColor[1], aColor[2], aColor[3]});
}

void TGLColorManager::AddColor(const std::string& aName, const TColorVector& aColor)
{
    auto entry = std::make_unique<TColorEntry>();
    entry->Name = aName.substr(0, MaxColorNameLength);
    entry->Color = aColor;
    Add(entry.release());
}

void TGLColorManager::EnumColors(const std::function<void(const std::string& S)>& Proc) const
{
    for (int i = 0; i < Count(); ++i)
        Proc(Entry(i).Name);
}

void TGLColorManager::EnumColors(TStrings* AValues) const
{
    for (int i = 0; i < Count(); ++i)
        AValues->Add(Entry(i).Name);
}

void TGLColorManager::RegisterDefaultColors()
{
    SetCapacity(150);
// The # operator makes the registered name from the variable's own identifier, so the two cannot
// drift apart.
#define VX_GL_ADD_DEFAULT_COLOR(Name, R, G, B, A) AddColor(#Name, Name);
    VX_GL_DEFAULT_COLORS(VX_GL_ADD_DEFAULT_COLOR)
#undef VX_GL_ADD_DEFAULT_COLOR
    InitGLStageColors();
// AddColor copies the present values, so the system colours must have been read by now.
#define VX_GL_ADD_SYSTEM_COLOR(Name, Index) AddColor(#Name, Name);
    VX_GL_SYSTEM_COLORS(VX_GL_ADD_SYSTEM_COLOR)
#undef VX_GL_ADD_SYSTEM_COLOR
}

void TGLColorManager::RemoveColor(const std::string& aName)
{
    for (int i = 0; i < Count(); ++i)
        if (SameText(Entry(i).Name, aName)) {
            // Returns at once, since deleting shifts the later entries. Only the first match goes;
            // a second entry of that name would then answer lookups.
            Delete(i);
            return;
        }
}

// ---- Routines ----

TGLColorManager* ColorManager()
{
    static const std::unique_ptr<TGLColorManager> manager = [] {
        auto m = std::make_unique<TGLColorManager>();
        // Called on m, not through ColorManager(), which would re-enter the initialisation of its
        // own static.
        m->RegisterDefaultColors();
        return m;
    }();
    return manager.get();
}

void RegisterColor(const std::string& aName, const TColorVector& aColor)
{
    ColorManager()->AddColor(aName, aColor);
}

void UnRegisterColor(const std::string& aName)
{
    ColorManager()->RemoveColor(aName);
}

uint8_t GetRValue(uint32_t rgb)
{
    // Red is the lowest byte: 0x00FF8040 holds red 0x40, green 0x80 and blue 0xFF.
    return static_cast<uint8_t>(rgb);
}

uint8_t GetGValue(uint32_t rgb)
{
    return static_cast<uint8_t>(rgb >> 8);
}

uint8_t GetBValue(uint32_t rgb)
{
    return static_cast<uint8_t>(rgb >> 16);
}

void InitGLStageColors()
{
    // Both GLColorInitialization and RegisterDefaultColors call this; the first to come reads the
    // colours and later calls change nothing.
    static bool done = false;
    if (done)
        return;
    done = true;
#define VX_GL_READ_SYSTEM_COLOR(Name, Index) Name = ConvertWinColor(clScrollBar + (Index));
    VX_GL_SYSTEM_COLORS(VX_GL_READ_SYSTEM_COLOR)
#undef VX_GL_READ_SYSTEM_COLOR
}

void GLColorInitialization()
{
    InitGLStageColors();
}

TColorVector ConvertWinColor(TColor aColor, float alpha)
{
    const auto rgb = static_cast<uint32_t>(ColorToRGBValue(aColor));
    return TColorVector{GetRValue(rgb) / 255.0f, GetGValue(rgb) / 255.0f, GetBValue(rgb) / 255.0f, alpha};
}

TColorVector WinColorToGLColor(TColor aColor, float alpha)
{
    return ConvertWinColor(aColor, alpha);
}

namespace {
uint32_t ScaledByte(float component, double scale)
{
    // 0.5 * 255 = 127.5 gives 128. The product has to stay within 0 to 255, because the cast keeps
    // only the low eight bits and 256 would become 0.
    return static_cast<uint8_t>(Round(component * scale));
}
} // namespace

TColor ConvertColorVector(const TColorVector& AColor)
{
    // Red goes to the lowest byte and alpha is dropped: (1, 0.5, 0) gives 0x0080FF.
    return static_cast<TColor>(ScaledByte(AColor[0], 255) | (ScaledByte(AColor[1], 255) << 8) |
                               (ScaledByte(AColor[2], 255) << 16));
}

TColor ConvertColorVector(const TColorVector& AColor, float intensity)
{
    // At intensity 0.5 the scale is 127.5, so a full component becomes 128.
    const double scale = static_cast<double>(intensity) * 255;
    return static_cast<TColor>(ScaledByte(AColor[0], scale) | (ScaledByte(AColor[1], scale) << 8) |
                               (ScaledByte(AColor[2], scale) << 16));
}

TColor GLColorToWinColor(const TColorVector& AColor)
{
    return ConvertColorVector(AColor);
}

TColor GLColorToWinColorIns(const TColorVector& AColor, float intensity)
{
    return ConvertColorVector(AColor, intensity);
}

TColorVector ConvertRGBColor(std::span<const uint8_t> aColor)
{
    // Bytes the span lacks count as 0 for a colour and 1 for alpha, so the three bytes 255, 0, 0
    // give opaque red.
    auto byteOr = [&](size_t i, float missing) { return i < aColor.size() ? aColor[i] / 255.0f : missing; };
    return TColorVector{byteOr(0, 0), byteOr(1, 0), byteOr(2, 0), byteOr(3, 1)};
}

TColorVector ColorRGBAToGLColor(std::span<const uint8_t> aColor)
{
    return ConvertRGBColor(aColor);
}

TColorVector Color32ToGLColor(TColor32 val)
{
    // Alpha is the top byte and blue the lowest, unlike TColor, where red is lowest: 0x80FF0000 is
    // red with alpha 128 / 255, about 0.502.
    return TColorVector{((val >> 16) & 0xFF) / 255.0f, ((val >> 8) & 0xFF) / 255.0f, (val & 0xFF) / 255.0f,
                        ((val >> 24) & 0xFF) / 255.0f};
}

TColor32 GLColorToColor32(const TColorVector& val)
{
    // ScaledByte returns uint32_t, so shifting alpha by 24 cannot run into the sign bit of an int.
    return (ScaledByte(val[3], 255) << 24) | (ScaledByte(val[0], 255) << 16) | (ScaledByte(val[1], 255) << 8) |
           ScaledByte(val[2], 255);
}

} // namespace vx
