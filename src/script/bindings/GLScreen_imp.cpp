/*
 * Offers the display-mode constant, types, routines and variables to scripts, so that a script can
 * list modes, switch to full screen and copy the screen into a bitmap. RegisterGLScreen pairs each
 * script declaration with the engine function or variable behind it, and RunBindingUnit is given
 * that function. The initialisation then corrects one parameter of ReadScreenImage, which works
 * only after the registration has created its definition.
 */
#include "script/bindings/GLScreen_imp.h"

#include "engine/window/GLScreen.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLContext_imp.h"
#include "script/core/KrellDefinitions.h"

#include <memory>

namespace vx {

namespace {

// A mode index: the integer range 0..MaxVideoModes.
const TTypeInfo* ResolutionTypeInfo()
{
    // Looking the name up first means that a repeated call returns the descriptor already
    // registered and adds no second one.
    if (const TTypeInfo* t = FindTypeInfo("TResolution"))
        return t;
    auto t = std::make_unique<TTypeInfo>();
    t->Kind = tkInteger;
    t->Name = "TResolution";
    t->OrdType = otUByte;
    t->MinValue = 0;
    // The bound is inclusive, so the type has MaxVideoModes + 1 values, and the constant must not
    // exceed 255 to fit the unsigned byte chosen above.
    t->MaxValue = MaxVideoModes;
    return RegisterTypeInfo(std::move(t));
}

// A device context as scripts pass it: a Cardinal, an id of the handle table.
struct TScreenDestId {
    // A struct of its own, unlike a bare uint32_t, lets the TKrellHostType specialisation below
    // apply to this parameter alone.
    uint32_t Value = 0;
};

} // namespace

// Declared HDC, a name no unit registers: bound as a class position and passed as a Cardinal once registered.
template <> struct TKrellHostType<TScreenDestId> {
    static constexpr int32_t Id = typeCLASS;
    static constexpr int32_t Shape = 0;
};

namespace {

// The destination is a bitmap device's id; the engine copies nothing for any other handle.
void ReadScreenImageOf(TScreenDestId Dest, int32_t DestLeft, int32_t DestTop, const TRectangle& SrcRect)
{
    ReadScreenImage(DeviceOfScriptId(Dest.Value), DestLeft, DestTop, SrcRect);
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
    u.Routine<&ReadScreenImageOf>(
        "procedure ReadScreenImage(Dest : HDC; DestLeft, DestTop : Integer; SrcRect : TRectangle);");
    u.Routine<&RestoreDefaultMode>("procedure RestoreDefaultMode;");

    // These host fields repeat the names and order of the TVideoMode record declared above; keep
    // the two lists in step.
    u.RecordArrayVariable("vVideoModes", "ARRAY OF TVIDEOMODE", &vVideoModes, "TVideoMode",
                          {HostField("Width", &TVideoMode::Width), HostField("Height", &TVideoMode::Height),
                           HostField("ColorDepth", &TVideoMode::ColorDepth),
                           HostField("MaxFrequency", &TVideoMode::MaxFrequency),
                           HostField("Description", &TVideoMode::Description)});
    u.Variable("vNumberVideoModes", "INTEGER", &vNumberVideoModes);
    u.Variable("vCurrentVideoMode", "INTEGER", &vCurrentVideoMode);
}

void GLScreen_impInitialization()
{
    RunBindingUnit("GLScreen_imp", RegisterGLScreen);
    // Entry 0 is Dest, declared first; the emptiness test guards that index, and the other three
    // parameters keep their types.
    for (TKrellDefinition* found : GlobalDefinitionList->FindDefs("ReadScreenImage", dkMethod))
        if (auto* d = dynamic_cast<TKrellMethodDefinition*>(found); d != nullptr && !d->ParamTypes.empty())
            d->ParamTypes[0] = typeCARDINAL;
}

void GLScreen_impFinalization()
{
    FinishBindingUnit("GLScreen_imp");
}

} // namespace vx
