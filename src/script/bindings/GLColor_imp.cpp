/*
 * Makes the engine's colour objects, its table of named colours and its conversion routines usable
 * from scripts. The type names come first, then the two classes and the entry record, then the
 * free routines and one engine variable. Most lines bind the engine's functions directly. Wrappers
 * step in for string lists, for a script procedure used as a callback and for open arrays of
 * bytes, and casts pick one function where C++ has several under the same name.
 */
#include "script/bindings/GLColor_imp.h"

#include "engine/base/GLColor.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

// The platform's procedure of one string, which the manager calls for each colour name.
VX_EVENT_TYPE(TGetStrProc, void(const std::string& S))

void EnumColorsOf(TKrellSelf<TGLColorManager> self, TStrings* aValues)
{
    // The engine is handed the list's address, so a nil list has to be refused here.
    self->EnumColors(&Referenced(aValues));
}

void EnumColorsToProcOf(TKrellSelf<TGLColorManager> self, TGetStrProc Proc)
{
    // The lambda adapts the script's procedure to the callback the manager takes. It captures Proc
    // by reference, which holds only while this call is running; a manager that stored the
    // callback would be left with a dangling reference.
    self->EnumColors([&](const std::string& name) { Proc(name); });
}

TColorVector ConvertRGBColorOf(const std::vector<uint8_t>& aColor)
{
    // An open array of Byte arrives as a vector, and the span is a view of it without a copy. The
    // length travels along: a script passing [255, 128, 0] gives the engine a span of 3 bytes. The
    // result is returned by value, so nothing points into the vector afterwards.
    return ConvertRGBColor(std::span<const uint8_t>(aColor));
}

TColorVector ColorRGBAToGLColorOf(const std::vector<uint8_t>& aColor)
{
    return ColorRGBAToGLColor(std::span<const uint8_t>(aColor));
}

} // namespace

void RegisterGLColor(TBindingUnit& u)
{
    // These names are used by the declarations below, such as the result of AsAddress and the
    // colour parameters.
    u.PointerType("PGLFloat");
    u.Alias("TColorVector", "TVector4f");
    u.Alias("TRGBColor", "TVector3b");

    {
        using C = TGLColor;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner: TPersistent); override;");
        // The default for changeEvent lives in the declaration text alone; the template arguments
        // list all three parameters, and a script that leaves out the last one passes nil.
        c.Constructor<TPersistent*, const TColorVector&, TNotifyEvent>(
            "constructor CreateInitialized(AOwner : TPersistent; const color : TColorVector; changeEvent : "
            "TNotifyEvent = nil);");
        c.Destructor("destructor Destroy; override;");
        // The cast picks the AsAddress that can be called on a non-const colour and returns a
        // writable float pointer.
        c.Method<AddressResult<static_cast<float* (C::*)()>(&C::AsAddress), 4>>("function AsAddress : PGLFloat;");
        c.Method<&C::Assign>("procedure Assign(Source: TPersistent); override;");
        c.Method<&C::Initialize>("procedure Initialize(const color : TColorVector);");
        c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject); override;");
        c.Method<&C::RandomColor>("procedure RandomColor;");
        // SetColor has two overloads, so a cast must name the one meant. This one takes four
        // components, and a script's SetColor(1, 0, 0) runs with alpha 1 from the declared
        // default. The overload taking a whole vector serves as the setter of Color below.
        c.Method<static_cast<void (C::*)(float, float, float, float)>(&C::SetColor)>(
            "procedure SetColor(red, green, blue : Single; alpha : Single = 1); overload;");
        c.Property<&C::Color, static_cast<void (C::*)(const TColorVector&)>(&C::SetColor)>("Color", "TColorVector");
        c.Property<&C::DirectColor, &C::SetDirectColor>("DirectColor", "TColorVector");
        c.Property<&C::AsWinColor, &C::SetAsWinColor>("AsWinColor", "TColor");
        c.Property<&C::HSVA, &C::SetHSVA>("HSVA", "TVector");
        c.Property<&C::AsColor32, &C::SetAsColor32>("AsColor32", "TColor32");
        c.Property<&C::AsString, &C::SetAsString>("AsString", "string");
        c.Property<&C::DefaultColor, nullptr>("DefaultColor", "TColorVector");
    }
    // String[31] is a Pascal short string, which holds at most 31 characters.
    u.Record("TColorEntry").Field("Name", "String[31]").Field("Color", "TColorVector");
    {
        using C = TGLColorManager;
        // No constructor is declared for the manager; scripts reach one through the ColorManager
        // routine below.
        auto& c = u.Class<C>();
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::FindColor>("function FindColor(const aName: String) : TColorVector;");
        c.Method<&C::GetColor>("function GetColor(const aName : String) : TColorVector;");
        c.Method<&C::GetColorName>("function GetColorName(const aColor : TColorVector) : String;");
        c.Method<&C::AddColor>("procedure AddColor(const aName: String; const aColor: TColorVector);");
        // Both forms are called EnumColors in scripts, and the argument decides: a procedure goes
        // to the callback wrapper, a TStrings to the list wrapper.
        c.Method<&EnumColorsToProcOf>("procedure EnumColors(Proc: TGetStrProc); overload;");
        c.Method<&EnumColorsOf>("procedure EnumColors(AValues: TStrings); overload;");
        c.Method<&C::RegisterDefaultColors>("procedure RegisterDefaultColors;");
        c.Method<&C::RemoveColor>("procedure RemoveColor(const aName: String);");
    }

    u.Routine<&ColorManager>("function ColorManager : TGLColorManager;");
    u.Routine<&RegisterColor>("procedure RegisterColor(const aName : String; const aColor : TColorVector);");
    u.Routine<&UnRegisterColor>("procedure UnRegisterColor(const aName : String);");
    u.Routine<&GetRValue>("function GetRValue(rgb: DWORD): Byte;");
    u.Routine<&GetGValue>("function GetGValue(rgb: DWORD): Byte;");
    u.Routine<&GetBValue>("function GetBValue(rgb: DWORD): Byte;");
    u.Routine<&InitGLStageColors>("procedure InitGLStageColors;");
    u.Routine<&ConvertWinColor>("function ConvertWinColor(aColor: TColor; alpha : Single = 1) : TColorVector;");
    // Without the cast the address of ConvertColorVector would be ambiguous: one version takes the
    // colour alone, the other on the next line takes an intensity as well.
    u.Routine<static_cast<TColor (*)(const TColorVector&)>(&ConvertColorVector)>(
        "function ConvertColorVector(const AColor: TColorVector): TColor; overload;");
    u.Routine<static_cast<TColor (*)(const TColorVector&, float)>(&ConvertColorVector)>(
        "function ConvertColorVector(const AColor: TColorVector; intensity: Single): TColor; overload;");
    u.Routine<&ConvertRGBColorOf>("function ConvertRGBColor(const aColor : array of Byte) : TColorVector;");
    u.Routine<&GLColorToWinColor>("function GLColorToWinColor(const aColor : TColorVector) : TColor;");
    u.Routine<&WinColorToGLColor>("function WinColorToGLColor(aColor: TColor; alpha : Single = 1) : TColorVector;");
    u.Routine<&GLColorToWinColorIns>(
        "function GLColorToWinColorIns(const aColor : TColorVector; intensity : Single) : TColor;");
    u.Routine<&ColorRGBAToGLColorOf>("function ColorRGBAToGLColor(const aColor : array of Byte) : TColorVector;");
    u.Routine<&Color32ToGLColor>("function Color32ToGLColor(val : TColor32) : TColorVector;");
    u.Routine<&GLColorToColor32>("function GLColorToColor32(const val : TColorVector) : TColor32;");

    // The variable's address is registered and not its value at this moment, so later changes in
    // the engine are not lost to scripts.
    u.Variable("vUseDefaultColorSets", "BOOLEAN", &vUseDefaultColorSets);
}

void GLColor_impInitialization()
{
    RunBindingUnit("GLColor_imp", RegisterGLColor);
}

void GLColor_impFinalization()
{
    FinishBindingUnit("GLColor_imp");
}

} // namespace vx
