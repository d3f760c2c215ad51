/*
 * Exposes the engine's texture-coordinate mapping routines, its mode enumeration and two state
 * variables to scripts. Most routines are bound directly, and the two overloads of
 * xglMapTexCoordToArbitrary go through small wrappers. Start-up runs the registration and then
 * adjusts the type of one variable's definition, so those two steps must stay in that order.
 */
#include "script/bindings/XOpenGL_imp.h"

#include "engine/base/XOpenGL.h"
#include "script/bindings/BindingRegistry.h"
#include "script/core/KrellDefinitions.h"

#include <vector>

namespace vx {

VX_ENUM_TYPE(TMapTexCoordMode, "mtcmUndefined", "mtcmNull", "mtcmMain", "mtcmDual", "mtcmSecond", "mtcmArbitrary")

namespace {

// The binding template takes a function's address, and the address of an overloaded name alone
// does not say which overload is meant. This wrapper and the next give each overload a name of its
// own.
void MapToUnits(const std::vector<GLuint>& units)
{
    xglMapTexCoordToArbitrary(units);
}

void MapToBitWiseUnits(GLuint bitWiseUnits)
{
    xglMapTexCoordToArbitrary(bitWiseUnits);
}

} // namespace

void RegisterXOpenGL(TBindingUnit& u)
{
    u.RttiType<TMapTexCoordMode>();

    u.Routine<&xglMapTexCoordToNull>("procedure xglMapTexCoordToNull;");
    u.Routine<&xglMapTexCoordToMain>("procedure xglMapTexCoordToMain;");
    u.Routine<&xglMapTexCoordToSecond>("procedure xglMapTexCoordToSecond;");
    u.Routine<&xglMapTexCoordToDual>("procedure xglMapTexCoordToDual;");
    u.Routine<&MapToUnits>("procedure xglMapTexCoordToArbitrary(const units : array of Cardinal); overload;");
    u.Routine<&MapToBitWiseUnits>("procedure xglMapTexCoordToArbitrary(const bitWiseUnits : Cardinal); overload;");
    u.Routine<&xglMapTexCoordToArbitraryAdd>("procedure xglMapTexCoordToArbitraryAdd(const bitWiseUnits : Cardinal);");
    u.Routine<&xglBeginUpdate>("procedure xglBeginUpdate;");
    u.Routine<&xglEndUpdate>("procedure xglEndUpdate;");
    u.Routine<&xglPushState>("procedure xglPushState;");
    u.Routine<&xglPopState>("procedure xglPopState;");
    u.Routine<&xglForbidSecondTextureUnit>("procedure xglForbidSecondTextureUnit;");
    u.Routine<&xglAllowSecondTextureUnit>("procedure xglAllowSecondTextureUnit;");
    u.Routine<&xglGetBitWiseMapping>("function xglGetBitWiseMapping : Cardinal;");

    // The thread variables at the registering (main) thread's instances.
    u.Variable("xglMapTexCoordMode", "TMAPTEXCOORDMODE", &xglMapTexCoordMode);
    // The address of the engine's variable is passed, not its current value.
    u.Variable("vSecondTextureUnitForbidden", "BOOLEAN", &vSecondTextureUnitForbidden);
}

void XOpenGL_impInitialization()
{
    // The variable's definition exists only after this call. If the lookup below finds nothing, or
    // a definition of another kind, the cast gives null and no type is changed.
    RunBindingUnit("XOpenGL_imp", RegisterXOpenGL);
    // The mode is a one-byte enumeration: read and written as one, not as the object its type name would suggest.
    if (auto* mode =
            dynamic_cast<TKrellVariableDefinition*>(GlobalDefinitionList->FindDef("xglMapTexCoordMode", dkVariable)))
        mode->TypeId = typeENUMERATION;
}

void XOpenGL_impFinalization()
{
    FinishBindingUnit("XOpenGL_imp");
}

} // namespace vx
