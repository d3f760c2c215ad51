#include "script/bindings/GLScreen_imp.h"

#include "engine/window/GLScreen.h"
#include "script/bindings/BindingRegistry.h"

#include <memory>

namespace vx {

namespace {

// A mode index: the integer range 0..MaxVideoModes.
const TTypeInfo* ResolutionTypeInfo()
{
    if (const TTypeInfo* t = FindTypeInfo("TResolution"))
        return t;
    auto t = std::make_unique<TTypeInfo>();
    t->Kind = tkInteger;
    t->Name = "TResolution";
    t->OrdType = otUByte;
    t->MinValue = 0;
    t->MaxValue = MaxVideoModes;
    return RegisterTypeInfo(std::move(t));
}

} // namespace

void RegisterGLScreen(TBindingUnit& u)
{
    u.IntConstant("MaxVideoModes", MaxVideoModes);

    u.RttiType(ResolutionTypeInfo());
    u.RttiType<TWindowAttribute>();
    u.RttiType<TWindowAttributes>();
    u.RttiType<TWindowFitting>();

    u.Class<TDisplayOptions>().Method<&TDisplayOptions::Assign>("procedure Assign(Source: TPersistent); override;");
    u.Record("TVideoMode")
        .Field("Width", "Word")
        .Field("Height", "Word")
        .Field("ColorDepth", "Byte")
        .Field("MaxFrequency", "Byte")
        .Field("Description", "String");

    u.Routine<&ReadVideoModes>("procedure ReadVideoModes;");
    u.Routine<&GetIndexFromResolution>("function GetIndexFromResolution(XRes, YRes, BPP : Integer) : TResolution;");
    u.Routine<&SetFullscreenMode>(
        "function SetFullscreenMode(modeIndex : TResolution; displayFrequency : Integer = 0) : Boolean;");
    u.Routine<&RestoreDefaultMode>("procedure RestoreDefaultMode;");

    u.Variable("vNumberVideoModes", "INTEGER", &vNumberVideoModes);
    u.Variable("vCurrentVideoMode", "INTEGER", &vCurrentVideoMode);
}

void GLScreen_impInitialization()
{
    RunBindingUnit("GLScreen_imp", RegisterGLScreen);
}

void GLScreen_impFinalization()
{
    FinishBindingUnit("GLScreen_imp");
}

} // namespace vx
