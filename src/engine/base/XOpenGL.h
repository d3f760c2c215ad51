// The texture-coordinate mapping layer: geometry code emits texture coordinates, generation settings and
// texture enables through fifteen wrappers, and the mapping mode decides where they go (nowhere, the main unit,
// the second unit, both, or a list of units). A mode is resolved when it is switched, by rewriting the
// wrapper pointers, never per call.
//
// The mode, the forbidden flag and the wrappers belong to the calling thread; the update bracket, the mode
// stack and the unit list are process-wide. The main thread starts in Null mode.
#pragma once

#include "engine/base/OpenGL1x.h"

#include <cstdint>
#include <vector>

namespace vx {

enum TMapTexCoordMode : std::uint8_t { mtcmUndefined, mtcmNull, mtcmMain, mtcmDual, mtcmSecond, mtcmArbitrary };

extern thread_local TMapTexCoordMode xglMapTexCoordMode;
extern thread_local bool vSecondTextureUnitForbidden;

extern thread_local void (*xglTexCoord2f)(GLfloat s, GLfloat t);
extern thread_local void (*xglTexCoord2fv)(const GLfloat* v);
extern thread_local void (*xglTexCoord3f)(GLfloat s, GLfloat t, GLfloat r);
extern thread_local void (*xglTexCoord3fv)(const GLfloat* v);
extern thread_local void (*xglTexCoord4f)(GLfloat s, GLfloat t, GLfloat r, GLfloat q);
extern thread_local void (*xglTexCoord4fv)(const GLfloat* v);
extern thread_local void (*xglTexGenf)(GLenum coord, GLenum pname, GLfloat param);
extern thread_local void (*xglTexGenfv)(GLenum coord, GLenum pname, const GLfloat* params);
extern thread_local void (*xglTexGeni)(GLenum coord, GLenum pname, GLint param);
extern thread_local void (*xglTexGeniv)(GLenum coord, GLenum pname, const GLint* params);
extern thread_local void (*xglTexCoordPointer)(GLint size, GLenum type, GLsizei stride, const void* pointer);
extern thread_local void (*xglEnableClientState)(GLenum array);
extern thread_local void (*xglDisableClientState)(GLenum array);
extern thread_local void (*xglEnable)(GLenum cap);
extern thread_local void (*xglDisable)(GLenum cap);

void xglMapTexCoordToNull();
void xglMapTexCoordToMain();
void xglMapTexCoordToSecond();
void xglMapTexCoordToDual();
// The units in their order (GL_TEXTURE0_ARB onward); the second unit is left out while it is forbidden. The
// unit list changes at once, even inside an update bracket.
void xglMapTexCoordToArbitrary(const std::vector<GLuint>& units);
// Bits 0 to 7 stand for GL_TEXTURE0_ARB + n, listed in rising order.
void xglMapTexCoordToArbitrary(GLuint bitWiseUnits);
// Adds the units to those mapped now.
void xglMapTexCoordToArbitraryAdd(GLuint bitWiseUnits);

// Only the last switch inside a bracket takes effect, at the outermost xglEndUpdate.
void xglBeginUpdate();
void xglEndUpdate();

// A bracket that closes even when what runs inside raises; Close ends it on the normal path, where a failed switch
// still reaches the caller.
class TXGLUpdateBracket {
public:
    TXGLUpdateBracket() { xglBeginUpdate(); }
    ~TXGLUpdateBracket()
    {
        if (open_) {
            try {
                xglEndUpdate();
            } catch (...) {
                // Already unwinding from the raise that skipped Close: the counter is balanced again.
            }
        }
    }
    TXGLUpdateBracket(const TXGLUpdateBracket&) = delete;
    TXGLUpdateBracket& operator=(const TXGLUpdateBracket&) = delete;
    void Close()
    {
        open_ = false;
        xglEndUpdate();
    }

private:
    bool open_ = true;
};
// Save and restore the mode (not the unit list); not allowed inside an update bracket.
void xglPushState();
void xglPopState();

void xglForbidSecondTextureUnit();
void xglAllowSecondTextureUnit();

// The units the mode maps to as a bit mask (the pending mode inside a bracket).
GLuint xglGetBitWiseMapping();

// The current unit list (for tests and diagnostics).
const std::vector<GLuint>& xglMappedUnits();

} // namespace vx
