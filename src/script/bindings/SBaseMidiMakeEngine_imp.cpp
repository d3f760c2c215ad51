/*
 * Makes the MIDI engine usable from scripts by pairing each script declaration with the C++ member
 * that serves it. The initialisation hands the registration function to RunBindingUnit, and that
 * function fills the unit it receives with default values, property types and then the engine
 * class. Small adapters in the unnamed namespace cover what cannot be bound directly: stream
 * arguments and the percentage range type.
 */
#include "script/bindings/SBaseMidiMakeEngine_imp.h"

#include "kernel/SBaseMidiMakeEngine.h"
#include "script/bindings/BindingRegistry.h"

#include <memory>

namespace vx {

namespace {

// The percentages of the engine's published properties: the integer range 0..100.
const TTypeInfo* PercentageTypeInfo()
{
    // Looking the name up first reuses a description that is already registered, so a repeated
    // call does not build a second one.
    if (const TTypeInfo* t = FindTypeInfo("TMGPercentage"))
        return t;
    auto t = std::make_unique<TTypeInfo>();
    t->Kind = tkInteger;
    t->Name = "TMGPercentage";
    // The unsigned byte storage holds the whole range, as 100 is below 255.
    t->OrdType = otUByte;
    t->MinValue = 0;
    t->MaxValue = 100;
    // Ownership moves to the registry here; the caller keeps only a plain pointer.
    return RegisterTypeInfo(std::move(t));
}

// The stream members take the stream by reference; scripts pass the object.
bool LoadFromStreamOf(TKrellSelf<TMidiMakeEngine> self, TStream* stream)
{
    return self->LoadFromStream(Referenced(stream));
}

bool SaveToStreamOf(TKrellSelf<TMidiMakeEngine> self, TStream* stream)
{
    return self->SaveToStream(Referenced(stream));
}

} // namespace

void RegisterSBaseMidiMakeEngine(TBindingUnit& u)
{
    // The values Clear resets the published properties to.
    u.IntConstant("VolumeDef", 100);
    u.IntConstant("ChorusDef", 0);
    u.IntConstant("ReverbDef", 0);
    // The one Boolean default goes in as a Variant, where the others are integer constants.
    u.Constant("SustainDef", Variant(false));
    u.IntConstant("PanDef", 0);
    u.IntConstant("PBDef", 0);
    u.IntConstant("PBDelayDef", 0);
    u.IntConstant("PBDurationDef", 100);
    u.IntConstant("DurationDef", 50);
    u.IntConstant("OctaveDef", 4);
    u.IntConstant("NoteDef", 0);
    u.IntConstant("ModulationDef", 0);
    u.IntConstant("InstrumentDef", 0);
    u.IntConstant("ChannelDef", 0);
    u.IntConstant("LoopsDef", 1);

    // The percentage type is passed as a built description, while the next three are named by
    // their C++ type.
    u.RttiType(PercentageTypeInfo());
    u.RttiType<TMGNote>();
    u.RttiType<TMGChannel>();
    u.RttiType<TMGInstrument>();

    using M = TMidiMakeEngine;
    auto& c = u.Class<M>();
    c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&M::LoadFromFile>("Function LoadFromFile(aFile:String):boolean;");
    c.Method<&LoadFromStreamOf>("Function LoadFromStream(astream:Tstream):boolean;");
    // Results declared as bool go through LongBoolResult, such as Play; those declared as boolean,
    // such as NoteOn, bind directly. Keep wrapper and declaration in step when changing either.
    c.Method<LongBoolResult<&M::MidiAvailable>>("function MidiAvailable:bool;");
    c.Method<&M::NoteOff>("Function NoteOff:boolean;");
    c.Method<&M::NoteOn>("Function NoteOn(NoteVal:Integer):boolean;");
    c.Method<LongBoolResult<&M::Play>>("function Play:bool;");
    c.Method<LongBoolResult<&M::PlayNote>>("function PlayNote(NoteVal:Integer):bool;");
    c.Method<LongBoolResult<&M::PlayString>>("function PlayString(Notes:String):bool;");
    c.Method<&M::SaveToFile>("Function SaveToFile(aFile:String):boolean;");
    c.Method<&SaveToStreamOf>("Function SaveToStream(astream:Tstream):boolean;");
    c.Method<LongBoolResult<&M::SetDevice>>("function SetDevice(Device:Integer):bool;");
    c.Method<&M::Clear>("Procedure Clear;");
    c.Method<&M::SetChannelFromVal>("Procedure SetChannelFromVal(const val:integer);");
    c.Method<&M::Stop>("procedure Stop;");
    // The engine's playing flag as the 32-bit "bool".
    c.Property<LongBoolResult<&M::IsPlaying>, nullptr>("IsPlaying", "bool");
}

void SBaseMidiMakeEngine_impInitialization()
{
    RunBindingUnit("SBaseMidiMakeEngine_imp", RegisterSBaseMidiMakeEngine);
}

void SBaseMidiMakeEngine_impFinalization()
{
    // Uses the same unit name as the initialisation, so both calls concern one unit.
    FinishBindingUnit("SBaseMidiMakeEngine_imp");
}

} // namespace vx
