/*
 * Describes the sound engine class and its three event types to the script side. RunBindingUnit
 * receives the registration function together with the unit's name, and FinishBindingUnit later
 * gets that same name. Members are bound by pointer, while the text beside each one gives the
 * declaration scripts are compiled against.
 */
#include "script/bindings/SXSoundEngine_imp.h"

#include "kernel/SXSoundEngine.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterSXSoundEngine(TBindingUnit& u)
{
    u.RttiType<TXSoundEngineStatusEvent>();
    u.RttiType<TSoundBufferLostEvent>();
    u.RttiType<TSoundBufferEndEvent>();

    using C = TXSoundEngine;
    auto& c = u.Class<C>();
    // The template arguments follow the declared parameters in order: TComponent* for aOwner, bool
    // for IsThread.
    c.Constructor<TComponent*, bool>("constructor CreateEX(aOwner:TComponent; Const IsThread:Boolean); Virtual;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&C::CPUUsagePercent>("function CPUUsagePercent : Single; override;");
    c.Method<&C::EAXSupported>("function EAXSupported : Boolean; override;");
    c.Method<&C::FindBufferByName>("Function FindBufferByName(aBufferName:string):TXSSoundBuffer;");
    c.Method<&C::FindSourceBySoundName>("Function FindSourceBySoundName(aSoundName:string):TGLSoundSource;");
    c.Method<&C::PlaySoundFromFile>("Function PlaySoundFromFile(aFileName:string):boolean;");
    c.Method<&C::PlaySoundFromSoundLibrary>(
        "Function PlaySoundFromSoundLibrary(aSoundLibrary:TGLSoundLibrary;aFileName:string):boolean;");
    c.Method<&C::Clear>("Procedure Clear;");
    c.Method<&C::Stop>("Procedure Stop;");
    c.Method<&C::UpdateSources>("procedure UpdateSources; override;");
    // Both properties name one member and pass nullptr for the second accessor, so no writer is
    // bound.
    c.Property<&C::MasterMixer, nullptr>("MasterMixer", "TXSWaveMixer");
    c.Property<&C::IsThread, nullptr>("IsThread", "boolean");
}

void SXSoundEngine_impInitialization()
{
    RunBindingUnit("SXSoundEngine_imp", RegisterSXSoundEngine);
}

void SXSoundEngine_impFinalization()
{
    FinishBindingUnit("SXSoundEngine_imp");
}

} // namespace vx
