/*
 * Makes the speech engine class available to scripts, with its voice queries, loading and saving,
 * and speech control. Most members are bound directly; loading from a stream, saving to one and
 * listing the voices go through wrappers, because the pointer a script passes has to go through
 * Referenced before the engine works with it.
 */
#include "script/bindings/SBaseTextToSpeechEngine_imp.h"

#include "kernel/SBaseTextToSpeechEngine.h"
#include "rtl/ClassesStrings.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

using C = TxTextToSpeechEngine;

// The stream members take the stream by reference; scripts pass the object.
bool LoadFromStreamOf(TKrellSelf<C> self, TStream* astream)
{
    // Referenced turns the pointer into the reference that the engine's member takes, so a nil
    // from the script is dealt with there and not inside the engine.
    return self->LoadFromStream(Referenced(astream));
}

bool SaveToStreamOf(TKrellSelf<C> self, TStream* astream)
{
    return self->SaveToStream(Referenced(astream));
}

// The voices go into the list the script passes; the script's variable keeps naming that list.
void GetVoicesOf(TKrellSelf<C> self, TStringList*& OutList)
{
    // The engine receives the address of the list object, not the script's variable, so it can
    // fill the list but cannot make the variable point elsewhere.
    self->GetVoices(&Referenced(OutList));
}

} // namespace

void RegisterSBaseTextToSpeechEngine(TBindingUnit& u)
{
    u.RttiType<TTextToSpeechLevelEvent>();

    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner:TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&C::GetVoiceDescription>("Function GetVoiceDescription(val:integer):string;");
    c.Method<&C::GetVoicesCount>("Function GetVoicesCount:integer ;");
    c.Method<&C::LoadFromFile>("Function LoadFromFile(aFile:String):boolean;");
    c.Method<&LoadFromStreamOf>("Function LoadFromStream(astream:Tstream):boolean;");
    c.Method<&C::SaveToFile>("Function SaveToFile(aFile:String):boolean;");
    c.Method<&SaveToStreamOf>("Function SaveToStream(astream:Tstream):boolean;");
    c.Method<&C::SetVoiceByDescription>("Function SetVoiceByDescription(val:String):Boolean;");
    c.Method<&C::Clear>("Procedure Clear;");
    // The var parameter corresponds to the pointer reference that GetVoicesOf takes.
    c.Method<&GetVoicesOf>("procedure GetVoices(var OutList:TStringList);");
    c.Method<&C::Speak>("Procedure Speak;");
    c.Method<&C::SpeakText>("Procedure SpeakText(aText:string);");
    c.Method<&C::Stop>("Procedure Stop;");
}

void SBaseTextToSpeechEngine_impInitialization()
{
    RunBindingUnit("SBaseTextToSpeechEngine_imp", RegisterSBaseTextToSpeechEngine);
}

void SBaseTextToSpeechEngine_impFinalization()
{
    FinishBindingUnit("SBaseTextToSpeechEngine_imp");
}

} // namespace vx
