/*
 * Makes the script host class available to scripts: one constant, the types its members mention,
 * then the class itself with constructor, methods, properties and events. Clear, Run, RunToLine,
 * StepOver and TraceInto reach the engine through local wrappers, which first look at the run
 * depth of the host's scripter and throw while it is above zero. The remaining methods are bound
 * straight to the engine's members. The start-up section hands the registration function to the
 * registry under the unit's name.
 */
#include "script/bindings/SBaseScriptEngine_imp.h"

#include "kernel/SBaseScriptEngine.h"
#include "script/bindings/BindingRegistry.h"
#include "script/scripter/KrellScripter.h"

namespace vx {

namespace {

// A script that gives its own host a run order would reset the scripter it runs in: refused, nothing changes.
void RefuseOwnRun(TBaseScriptEngine* engine)
{
    // The host may have no scripter, and the scripter no inner Scripter, so both pointers are
    // tested before RunDepth is read; a host lacking either counts as not running. With RunDepth 0
    // the call goes on, with 1 or more it throws.
    const TKrellScripter* scripter = engine->Scripter();
    if (scripter != nullptr && scripter->Scripter != nullptr && scripter->Scripter->Code.RunDepth > 0)
        throw Exception("Script engine is running");
}

void ClearOf(TKrellSelf<TBaseScriptEngine> self)
{
    // The check must stand before the call: once Clear has begun, throwing would come too late.
    RefuseOwnRun(self.Self);
    self->Clear();
}

void RunOf(TKrellSelf<TBaseScriptEngine> self)
{
    RefuseOwnRun(self.Self);
    self->Run();
}

void RunToLineOf(TKrellSelf<TBaseScriptEngine> self, int32_t line)
{
    RefuseOwnRun(self.Self);
    self->RunToLine(line);
}

void StepOverOf(TKrellSelf<TBaseScriptEngine> self)
{
    RefuseOwnRun(self.Self);
    self->StepOver();
}

void TraceIntoOf(TKrellSelf<TBaseScriptEngine> self)
{
    RefuseOwnRun(self.Self);
    self->TraceInto();
}

} // namespace

void RegisterSBaseScriptEngine(TBindingUnit& u)
{
    // The constant and the types are registered ahead of the class whose declarations name those
    // types.
    u.IntConstant("ScriptEngineVersion", ScriptEngineVersion);

    u.RttiType<TEventsOverrideMode>();
    u.RttiType<TExecuteLineEvent>();
    u.RttiType<TStopRunAtLineEvent>();
    u.RttiType<TScriptErrorHandler>();
    u.RttiType<TScriptType>();
    u.RttiType<TScriptStatus>();
    u.RttiType<TScriptRunOrder>();

    using E = TBaseScriptEngine;
    auto& c = u.Class<E>();
    c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&E::IsScriptFileFormat>("Function IsScriptFileFormat(Filename:string):boolean; virtual;");
    c.Method<&E::LoadScriptFromFile>("Function LoadScriptFromFile(const aFilename:string):boolean;");
    c.Method<&E::LoadScriptFromStream>("Function LoadScriptFromStream(aStream:TStream):boolean;");
    c.Method<&ClearOf>("procedure Clear;");
    c.Method<&E::Compile>("procedure Compile;");
    c.Method<&E::EventsDeleteAll>("procedure EventsDeleteAll;");
    c.Method<&RunOf>("procedure Run;");
    c.Method<&E::RunExtension>("Procedure RunExtension;");
    c.Method<&E::RunFirstScript>("procedure RunFirstScript;");
    c.Method<&E::RunTimeEvent>("Procedure RunTimeEvent;");
    // The declaration text and the bound function have to agree: aline:Integer here is the int32_t
    // line of RunToLineOf.
    c.Method<&RunToLineOf>("Procedure RunToLine(const aline:Integer);");
    c.Method<&E::RunToNextLine>("Procedure RunToNextLine;");
    c.Method<&StepOverOf>("procedure StepOver;");
    c.Method<&E::Stop>("Procedure Stop;");
    c.Method<&E::SyntaxCheck>("procedure SyntaxCheck;");
    c.Method<&TraceIntoOf>("procedure TraceInto;");

    // A nullptr in the setter's place leaves the property without a way to write it.
    c.Property<&E::Scripter, nullptr>("Scripter", "TKrellScripter");
    // The same member is named for reading and writing here, whereas EventsOverrideMode below is
    // written through its own setter.
    c.Property<&E::ScriptType, &E::ScriptType>("ScriptType", "TScriptType");
    c.Property<&E::Status, nullptr>("Status", "TScriptStatus");
    c.Property<&E::LastRunOrder, nullptr>("LastRunOrder", "TScriptRunOrder");
    c.Property<&E::ScriptText, &E::ScriptText>("ScriptText", "String");
    c.Property<&E::EventsOverrideMode, &E::SetEventsOverrideMode>("EventsOverrideMode", "TEventsOverrideMode");
    c.Property<&E::ErrorType, nullptr>("ErrorType", "integer");
    c.Property<&E::ErrorDescription, nullptr>("ErrorDescription", "String");
    c.Property<&E::ErrorModuleName, nullptr>("ErrorModuleName", "String");
    c.Property<&E::ErrorTextPos, nullptr>("ErrorTextPos", "Integer");
    c.Property<&E::ErrorPos, nullptr>("ErrorPos", "Integer");
    c.Property<&E::ErrorLine, nullptr>("ErrorLine", "Integer");
    c.Property<&E::ErrorMethodId, nullptr>("ErrorMethodId", "Integer");
    // The three handler types named by these events are among those registered at the top of this
    // function.
    c.Event<&E::OnExecuteLine>("OnExecuteLine", "TExecuteLineEvent");
    c.Event<&E::OnStopRunAtLine>("OnStopRunAtLine", "TStopRunAtLineEvent");
    c.Event<&E::OnError>("OnError", "TScriptErrorHandler");
}

void SBaseScriptEngine_impInitialization()
{
    RunBindingUnit("SBaseScriptEngine_imp", RegisterSBaseScriptEngine);
}

void SBaseScriptEngine_impFinalization()
{
    FinishBindingUnit("SBaseScriptEngine_imp");
}

} // namespace vx
