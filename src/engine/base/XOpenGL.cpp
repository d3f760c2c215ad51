/*
 * Routes texture-coordinate, texture-generation and enable calls to a chosen set of texture units
 * by pointing function pointers at one of five routines: nowhere, main unit, second unit, both, or
 * a unit list. A mode request goes through SwitchTo, which rewrites the pointers at once or,
 * inside an update bracket, just records the mode until the outermost xglEndUpdate applies it.
 * Mode, bracket counter, mode stack, unit list and pointers are all thread-local, so a switch
 * affects the calling thread alone. The pointers start out null, so a thread must switch to a mode
 * before its first wrapped call.
 */
#include "engine/base/XOpenGL.h"

#include "engine/base/EngineBaseUnitSections.h"

namespace vx {

thread_local TMapTexCoordMode xglMapTexCoordMode = mtcmUndefined;
// Read when a mode is requested, so changing it leaves the installed wrappers as they are until
// the next switch.
thread_local bool vSecondTextureUnitForbidden = false;

thread_local void (*xglTexCoord2f)(GLfloat, GLfloat) = nullptr;
thread_local void (*xglTexCoord2fv)(const GLfloat*) = nullptr;
thread_local void (*xglTexCoord3f)(GLfloat, GLfloat, GLfloat) = nullptr;
thread_local void (*xglTexCoord3fv)(const GLfloat*) = nullptr;
thread_local void (*xglTexCoord4f)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
thread_local void (*xglTexCoord4fv)(const GLfloat*) = nullptr;
thread_local void (*xglTexGenf)(GLenum, GLenum, GLfloat) = nullptr;
thread_local void (*xglTexGenfv)(GLenum, GLenum, const GLfloat*) = nullptr;
thread_local void (*xglTexGeni)(GLenum, GLenum, GLint) = nullptr;
thread_local void (*xglTexGeniv)(GLenum, GLenum, const GLint*) = nullptr;
thread_local void (*xglTexCoordPointer)(GLint, GLenum, GLsizei, const void*) = nullptr;
thread_local void (*xglEnableClientState)(GLenum) = nullptr;
thread_local void (*xglDisableClientState)(GLenum) = nullptr;
thread_local void (*xglEnable)(GLenum) = nullptr;
thread_local void (*xglDisable)(GLenum) = nullptr;

namespace {

// Per thread like the mode and the wrappers they govern: each rendering thread has its own context.
thread_local int vUpdCount = 0;
// Meaningful while vUpdCount is above 0: the mode the outermost xglEndUpdate will apply.
thread_local TMapTexCoordMode vUpdNewMode = mtcmUndefined;
thread_local std::vector<TMapTexCoordMode> vStateStack;
// Read by Arbitrary on each wrapped call, so replacing the list redirects those wrappers without
// rewriting them. It outlives a switch to another mode.
thread_local std::vector<GLuint> vComplexMapping;

// Each wrapped function: Main calls it on the current unit, Unit on another unit, Reset puts the unit selector
// back to unit 0 afterwards.
#define VX_COORD_FAMILY(Name, MultiName, Params, Args)                                         \
    struct F##Name {                                                                           \
        static void Main Params { gl##Name Args; }                                             \
        template <class... A> static void Unit(GLenum unit, A... a) { MultiName(unit, a...); } \
        static void Reset() {}                                                                 \
    };
// These entry points take the unit as an argument and leave the selected unit alone, so Reset has
// nothing to undo.
VX_COORD_FAMILY(TexCoord2f, glMultiTexCoord2fARB, (GLfloat s, GLfloat t), (s, t))
VX_COORD_FAMILY(TexCoord2fv, glMultiTexCoord2fvARB, (const GLfloat* v), (v))
VX_COORD_FAMILY(TexCoord3f, glMultiTexCoord3fARB, (GLfloat s, GLfloat t, GLfloat r), (s, t, r))
VX_COORD_FAMILY(TexCoord3fv, glMultiTexCoord3fvARB, (const GLfloat* v), (v))
VX_COORD_FAMILY(TexCoord4f, glMultiTexCoord4fARB, (GLfloat s, GLfloat t, GLfloat r, GLfloat q), (s, t, r, q))
VX_COORD_FAMILY(TexCoord4fv, glMultiTexCoord4fvARB, (const GLfloat* v), (v))
#undef VX_COORD_FAMILY

#define VX_UNIT_FAMILY(Name, Selector, Params, Args)                \
    struct F##Name {                                                \
        static void Main Params { gl##Name Args; }                  \
        template <class... A> static void Unit(GLenum unit, A... a) \
        {                                                           \
            Selector(unit);                                         \
            Main(a...);                                             \
        }                                                           \
        static void Reset() { Selector(GL_TEXTURE0_ARB); }          \
    };
VX_UNIT_FAMILY(TexGenf, glActiveTextureARB, (GLenum c, GLenum p, GLfloat v), (c, p, v))
VX_UNIT_FAMILY(TexGenfv, glActiveTextureARB, (GLenum c, GLenum p, const GLfloat* v), (c, p, v))
VX_UNIT_FAMILY(TexGeni, glActiveTextureARB, (GLenum c, GLenum p, GLint v), (c, p, v))
VX_UNIT_FAMILY(TexGeniv, glActiveTextureARB, (GLenum c, GLenum p, const GLint* v), (c, p, v))
VX_UNIT_FAMILY(Enable, glActiveTextureARB, (GLenum cap), (cap))
VX_UNIT_FAMILY(Disable, glActiveTextureARB, (GLenum cap), (cap))
VX_UNIT_FAMILY(TexCoordPointer, glClientActiveTextureARB, (GLint size, GLenum type, GLsizei stride, const void* p),
               (size, type, stride, p))
VX_UNIT_FAMILY(EnableClientState, glClientActiveTextureARB, (GLenum a), (a))
VX_UNIT_FAMILY(DisableClientState, glClientActiveTextureARB, (GLenum a), (a))
#undef VX_UNIT_FAMILY

template <class F, class Sig> struct TModes;
// Takes the wrapper's signature apart so that the routines below have exactly its pointer type.
template <class F, class... A> struct TModes<F, void(A...)> {
    static void Null(A...) {}
    // Selects no unit: it acts on whichever one is active, which is why the other routines end by
    // going back to unit 0.
    static void Main(A... a) { F::Main(a...); }
    static void Second(A... a)
    {
        F::Unit(GL_TEXTURE1_ARB, a...);
        F::Reset();
    }
    static void Dual(A... a)
    {
        F::Main(a...);
        F::Unit(GL_TEXTURE1_ARB, a...);
        F::Reset();
    }
    static void Arbitrary(A... a)
    {
        // Goes in list order. For units 0 and 2, xglEnable selects unit 0 and enables, selects
        // unit 2 and enables, then selects unit 0 again; an empty list leaves just the reset.
        for (GLuint unit : vComplexMapping)
            F::Unit(unit, a...);
        F::Reset();
    }
    static void Assign(void (*&wrapper)(A...), TMapTexCoordMode mode)
    {
        switch (mode) {
        case mtcmMain:
            wrapper = &Main;
            break;
        case mtcmSecond:
            wrapper = &Second;
            break;
        case mtcmDual:
            wrapper = &Dual;
            break;
        case mtcmArbitrary:
            wrapper = &Arbitrary;
            break;
        // mtcmNull and mtcmUndefined both land here.
        default:
            wrapper = &Null;
            break;
        }
    }
};

template <class F, class... A> void AssignWrapper(void (*&wrapper)(A...), TMapTexCoordMode mode)
{
    TModes<F, void(A...)>::Assign(wrapper, mode);
}

// Has to cover all fifteen pointers: one left out would keep routing by the previous mode.
void AssignWrappers(TMapTexCoordMode mode)
{
    AssignWrapper<FTexCoord2f>(xglTexCoord2f, mode);
    AssignWrapper<FTexCoord2fv>(xglTexCoord2fv, mode);
    AssignWrapper<FTexCoord3f>(xglTexCoord3f, mode);
    AssignWrapper<FTexCoord3fv>(xglTexCoord3fv, mode);
    AssignWrapper<FTexCoord4f>(xglTexCoord4f, mode);
    AssignWrapper<FTexCoord4fv>(xglTexCoord4fv, mode);
    AssignWrapper<FTexGenf>(xglTexGenf, mode);
    AssignWrapper<FTexGenfv>(xglTexGenfv, mode);
    AssignWrapper<FTexGeni>(xglTexGeni, mode);
    AssignWrapper<FTexGeniv>(xglTexGeniv, mode);
    AssignWrapper<FTexCoordPointer>(xglTexCoordPointer, mode);
    AssignWrapper<FEnableClientState>(xglEnableClientState, mode);
    AssignWrapper<FDisableClientState>(xglDisableClientState, mode);
    AssignWrapper<FEnable>(xglEnable, mode);
    AssignWrapper<FDisable>(xglDisable, mode);
}

// A switch that would take effect now to a multi-unit mode needs multitexturing; checked before anything changes.
void CheckSwitch(TMapTexCoordMode mode)
{
    if (vUpdCount == 0 && xglMapTexCoordMode != mode &&
        (mode == mtcmSecond || mode == mtcmDual || mode == mtcmArbitrary))
        Assert(GL_ARB_multitexture, "GL_ARB_multitexture required for this texture-coordinate mapping");
}

void SwitchTo(TMapTexCoordMode mode)
{
    // In a bracket the request is stored without the multitexture check, which runs when
    // xglEndUpdate applies it; a later request overwrites an earlier one.
    if (vUpdCount != 0) {
        vUpdNewMode = mode;
        return;
    }
    // Also the path for a new unit list while already in Arbitrary mode, since those wrappers read
    // the list themselves.
    if (xglMapTexCoordMode == mode)
        return;
    CheckSwitch(mode);
    xglMapTexCoordMode = mode;
    AssignWrappers(mode);
}

// Goes back through the public functions rather than straight to SwitchTo, so the forbidden flag
// is judged again as it stands now: a pushed Dual that is popped while the second unit is
// forbidden becomes Main.
void ApplyMode(TMapTexCoordMode mode)
{
    switch (mode) {
    case mtcmNull:
        xglMapTexCoordToNull();
        break;
    case mtcmMain:
        xglMapTexCoordToMain();
        break;
    case mtcmDual:
        xglMapTexCoordToDual();
        break;
    case mtcmSecond:
        xglMapTexCoordToSecond();
        break;
    case mtcmArbitrary:
        xglMapTexCoordToArbitrary(std::vector<GLuint>(vComplexMapping));
        break;
    // Reached, for example, by popping a state that was pushed before the thread had chosen a
    // mode.
    default:
        Assert(false, "Undefined texture-coordinate mapping");
    }
}

} // namespace

// The thread that starts the unit begins in Null mode with the no-op wrappers.
void XOpenGLInitialization()
{
    // Undefined differs from Null, so SwitchTo does not return early and the no-op wrappers are
    // really installed.
    xglMapTexCoordMode = mtcmUndefined;
    xglMapTexCoordToNull();
}

void xglMapTexCoordToNull()
{
    SwitchTo(mtcmNull);
}

void xglMapTexCoordToMain()
{
    SwitchTo(mtcmMain);
}

void xglMapTexCoordToSecond()
{
    // With the second unit forbidden nothing is left to map to, hence Null; Dual still has the
    // main unit to fall back on.
    SwitchTo(vSecondTextureUnitForbidden ? mtcmNull : mtcmSecond);
}

void xglMapTexCoordToDual()
{
    SwitchTo(vSecondTextureUnitForbidden ? mtcmMain : mtcmDual);
}

void xglMapTexCoordToArbitrary(const std::vector<GLuint>& units)
{
    // Checked before the list is replaced, so a failed check leaves the old list in place.
    CheckSwitch(mtcmArbitrary);
    std::vector<GLuint> kept;
    for (GLuint unit : units)
        if (!(vSecondTextureUnitForbidden && unit == GL_TEXTURE1_ARB))
            kept.push_back(unit);
    vComplexMapping = std::move(kept);
    SwitchTo(mtcmArbitrary);
}

void xglMapTexCoordToArbitrary(GLuint bitWiseUnits)
{
    // Mask 5 (bits 0 and 2) gives GL_TEXTURE0_ARB and GL_TEXTURE0_ARB + 2; bits from 8 up are
    // ignored.
    std::vector<GLuint> units;
    for (GLuint bit = 0; bit < 8; ++bit)
        if (bitWiseUnits & (1u << bit))
            units.push_back(GL_TEXTURE0_ARB + bit);
    xglMapTexCoordToArbitrary(units);
}

void xglMapTexCoordToArbitraryAdd(GLuint bitWiseUnits)
{
    // In Dual mode the current mask is 3, so adding 4 gives 7 and maps units 0 to 2. In Null mode
    // xglGetBitWiseMapping asserts, so a mapping has to exist first.
    xglMapTexCoordToArbitrary(xglGetBitWiseMapping() | bitWiseUnits);
}

void xglBeginUpdate()
{
    if (vUpdCount == 0) {
        vUpdCount = 1;
        // Starting from the current mode means a bracket without a switch ends with nothing to
        // apply.
        vUpdNewMode = xglMapTexCoordMode;
    } else {
        ++vUpdCount;
    }
}

void xglEndUpdate()
{
    Assert(vUpdCount > 0, "Unbalanced xglEndUpdate");
    // The counter drops before ApplyMode runs; otherwise SwitchTo would just record the mode
    // again.
    if (--vUpdCount == 0 && vUpdNewMode != xglMapTexCoordMode)
        ApplyMode(vUpdNewMode);
}

void xglPushState()
{
    // Inside a bracket the installed mode and the requested one can differ, so there is no single
    // mode to save.
    Assert(vUpdCount == 0, "xglPushState inside an update bracket");
    vStateStack.push_back(xglMapTexCoordMode);
}

void xglPopState()
{
    Assert(vUpdCount == 0, "xglPopState inside an update bracket");
    Assert(!vStateStack.empty(), "xglPopState on an empty stack");
    const TMapTexCoordMode mode = vStateStack.back();
    vStateStack.pop_back();
    ApplyMode(mode);
}

void xglForbidSecondTextureUnit()
{
    vSecondTextureUnitForbidden = true;
}

void xglAllowSecondTextureUnit()
{
    vSecondTextureUnitForbidden = false;
}

GLuint xglGetBitWiseMapping()
{
    const TMapTexCoordMode mode = vUpdCount > 0 ? vUpdNewMode : xglMapTexCoordMode;
    switch (mode) {
    case mtcmMain:
        return 1;
    case mtcmDual:
        return 3;
    case mtcmSecond:
        return 2;
    case mtcmArbitrary: {
        GLuint mask = 0;
        // Units 0 and 2 give 1 | 4 = 5. The bound of 32 keeps the shift within the mask's width.
        for (GLuint unit : vComplexMapping)
            if (unit >= GL_TEXTURE0_ARB && unit - GL_TEXTURE0_ARB < 32)
                mask |= 1u << (unit - GL_TEXTURE0_ARB);
        return mask;
    }
    default:
        Assert(false, "No texture-coordinate mapping");
        return 0;
    }
}

const std::vector<GLuint>& xglMappedUnits()
{
    // A reference to the calling thread's own list: the next Arbitrary switch changes what it
    // shows.
    return vComplexMapping;
}

} // namespace vx
