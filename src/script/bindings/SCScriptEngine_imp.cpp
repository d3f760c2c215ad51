/*
 * Offers scripts two string constants about script unit files and the script host class that is
 * tied to a world. The class is bound directly, without wrappers.
 */
#include "script/bindings/SCScriptEngine_imp.h"

#include "kernel/SCScriptEngine.h"
#include "kernel/SProjectAndWorld.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterSCScriptEngine(TBindingUnit& u)
{
    // The explicit std::string makes the Variant hold a string value of its own.
    u.Constant("CScriptUnitFileFilter", Variant(std::string(CScriptUnitFileFilter)));
    u.Constant("CScriptUnitFileExt", Variant(std::string(CScriptUnitFileExt)));

    using C = TCScriptEngine;
    auto& c = u.Class<C>();
    c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&C::IsScriptFileFormat>("Function IsScriptFileFormat(Filename:string):boolean;");
    // Writing goes through SetWorld, not straight into a field.
    c.Property<&C::World, &C::SetWorld>("World", "TWorld");
}

void SCScriptEngine_impInitialization()
{
    RunBindingUnit("SCScriptEngine_imp", RegisterSCScriptEngine);
}

void SCScriptEngine_impFinalization()
{
    FinishBindingUnit("SCScriptEngine_imp");
}

} // namespace vx
