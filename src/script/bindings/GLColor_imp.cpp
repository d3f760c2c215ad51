#include "script/bindings/GLColor_imp.h"

#include "engine/base/GLColor.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

void EnumColorsOf(TKrellSelf<TGLColorManager> self, TStrings* aValues)
{
    self->EnumColors(&Referenced(aValues));
}

} // namespace

void RegisterGLColor(TBindingUnit& u)
{
    u.Alias("TColorVector", "TVector4f");
    u.Alias("TRGBColor", "TVector3b");

    {
        using C = TGLColor;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(AOwner: TPersistent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source: TPersistent); override;");
        c.Method<&C::NotifyChange>("procedure NotifyChange(Sender : TObject); override;");
        c.Method<&C::RandomColor>("procedure RandomColor;");
        c.Method<static_cast<void (C::*)(float, float, float, float)>(&C::SetColor)>(
            "procedure SetColor(red, green, blue : Single; alpha : Single = 1); overload;");
        c.Property<&C::AsWinColor, &C::SetAsWinColor>("AsWinColor", "TColor");
        c.Property<&C::AsString, &C::SetAsString>("AsString", "string");
    }
    u.Record("TColorEntry").Field("Name", "String[31]").Field("Color", "TColorVector");
    {
        using C = TGLColorManager;
        auto& c = u.Class<C>();
        c.Destructor("destructor Destroy; override;");
        c.Method<&EnumColorsOf>("procedure EnumColors(AValues: TStrings); overload;");
        c.Method<&C::RegisterDefaultColors>("procedure RegisterDefaultColors;");
        c.Method<&C::RemoveColor>("procedure RemoveColor(const aName: String);");
    }

    u.Routine<&ColorManager>("function ColorManager : TGLColorManager;");
    u.Routine<&UnRegisterColor>("procedure UnRegisterColor(const aName : String);");
    u.Routine<&GetRValue>("function GetRValue(rgb: DWORD): Byte;");
    u.Routine<&GetGValue>("function GetGValue(rgb: DWORD): Byte;");
    u.Routine<&GetBValue>("function GetBValue(rgb: DWORD): Byte;");
    u.Routine<&InitGLStageColors>("procedure InitGLStageColors;");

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
