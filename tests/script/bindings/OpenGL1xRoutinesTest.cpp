// The OpenGL, GLU and WGL routines of the OpenGL binding: what is registered, and scripts drawing and reading back
// through them in the off-screen fixture.
#include "engine/base/GLContext.h"
#include "engine/base/OpenGL1x.h"
#include "script/bindings/GLContext_imp.h"
#include "script/core/KrellDefinitions.h"

#include "support/GLFixture.h"

#include "BindingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

struct THeading {
    const char* Name;
    const char* Text;
};
#define VX_GL11_ROUTINE(Name, Text) {#Name, Text},
#define VX_GLU_ROUTINE(Name, Text) {#Name, Text},
const THeading Headings[] = {
#include "script/bindings/OpenGL1xHeadings.inc"
};
#undef VX_GL11_ROUTINE
#undef VX_GLU_ROUTINE

TEST(OpenGL1xRoutines, TheFourGroupsInOrder)
{
    std::vector<TBindingRecord> routines;
    for (const TBindingRecord& r : BindingUnitRecords("OpenGL1x_imp"))
        if (r.Kind == TBindingKind::Routine)
            routines.push_back(r);
    ASSERT_EQ(routines.size(), 423u);
    // OpenGL 1.1 and GLU as the generated table writes them, then WGL, then the engine's own.
    ASSERT_EQ(std::size(Headings), 387u);
    for (size_t i = 0; i < std::size(Headings); ++i) {
        EXPECT_EQ(routines[i].Name, Headings[i].Name);
        EXPECT_EQ(routines[i].Text, Headings[i].Text);
    }
    const std::vector<std::string> wgl = {
        "wglGetProcAddress",     "wglCopyContext",         "wglCreateContext",
        "wglCreateLayerContext", "wglDeleteContext",       "wglDescribeLayerPlane",
        "wglGetCurrentContext",  "wglGetCurrentDC",        "wglGetLayerPaletteEntries",
        "wglMakeCurrent",        "wglRealizeLayerPalette", "wglSetLayerPaletteEntries",
        "wglShareLists",         "wglSwapLayerBuffers",    "wglSwapMultipleBuffers",
        "wglUseFontBitmapsA",    "wglUseFontOutlinesA",    "wglUseFontBitmapsW",
        "wglUseFontOutlinesW",
    };
    for (size_t i = 0; i < wgl.size(); ++i) {
        const TBindingRecord& r = routines[387 + i];
        EXPECT_EQ(r.Name, wgl[i]);
        EXPECT_TRUE(r.Text.ends_with("; stdcall; external opengl32;")) << r.Text;
    }
    EXPECT_EQ(routines[396].Text, "function wglMakeCurrent(DC: HDC; p2: HGLRC): BOOL; stdcall; external opengl32;");
    EXPECT_EQ(routines[401].Text,
              "function wglSwapMultipleBuffers(p1: UINT; const p2: PWGLSwap): DWORD; stdcall; external opengl32;");
    EXPECT_TRUE(routines[403].Text.ends_with("p8: PGlyphMetricsFloat): BOOL; stdcall; external opengl32;"));
    EXPECT_EQ(routines[406].Name, "ReadExtensions");
}

// An entry point the engine has not loaded is never called: the routine raises the engine's error naming it.
TEST(OpenGL1xRoutines, AnEntryThatIsNotLoadedRaisesItsName)
{
    auto* const savedClear = glClear;
    auto* const savedQuadric = gluNewQuadric;
    glClear = nullptr;
    gluNewQuadric = nullptr;
    const TPascalRun run = RunPascalProgram("begin\n"
                                            "  try\n"
                                            "    glClear(GL_COLOR_BUFFER_BIT);\n"
                                            "  except\n"
                                            "    on E: EOpenGLError do print E.Message;\n"
                                            "  end;\n"
                                            "  print ' / ';\n"
                                            "  gluNewQuadric;\n"
                                            "end.");
    glClear = savedClear;
    gluNewQuadric = savedQuadric;
    EXPECT_EQ(run.Printed, "OpenGL function glClear not loaded / ");
    EXPECT_NE(run.Error.find("OpenGL function gluNewQuadric not loaded"), std::string::npos) << run.Error;
}

// Names of the run-time maths, the vector geometry and the GL tokens overlap; the first definition decides.
TEST(OpenGL1xRoutines, ArcCosIsTheSinglePrecisionOverloadOfTheVectorGeometry)
{
    // pi and acos(0.5) rounded to Single and widened: the Extended overload or the run-time maths would print
    // 3.14159265358979 and 1.0471975511966.
    const TPascalRun run = RunPascalProgram("begin\n  print ArcCos(-1); print ' '; print ArcCos(0.5);\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "3.14159274101257 1.04719758033752");
}

class OpenGL1xScripts : public test::TGLFixture {};

std::string RunScript(const std::string& program)
{
    const TPascalRun run = RunPascalProgram(program);
    return run.Error.empty() ? run.Printed : "error: " + run.Error;
}

TEST_F(OpenGL1xScripts, ClearsToAColourAndReadsThePixelBackIntoAScriptArray)
{
    EXPECT_EQ(RunScript("var px: TVector4b;\nbegin\n"
                        "  glClearColor(1, 0.2, 0, 1);\n"
                        "  glClear(GL_COLOR_BUFFER_BIT);\n"
                        "  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);\n"
                        "  print px[0]; print ' '; print px[1]; print ' '; print px[2]; print ' '; print px[3];\n"
                        "end."),
              "255 51 0 255");
    // The picture itself, read by the test.
    test::TRGBAImage image = ReadPixels();
    EXPECT_EQ(image.Pixel(10, 10)[1], 51);
}

TEST_F(OpenGL1xScripts, PixelReadsNeedTheRowsThePackStateLaysOut)
{
    // 3 x 2 RGB bytes: rows of 9 padded to 12 at alignment 4, so the last byte is number 21; at alignment 1, 18.
    const std::string program = "var b: array of Byte; n: Integer;\nbegin\n"
                                "  glClearColor(1, 0.2, 0, 1);\n"
                                "  glClear(GL_COLOR_BUFFER_BIT);\n"
                                "  glPixelStorei(GL_PACK_ALIGNMENT, %A);\n"
                                "  SetLength(b, %N);\n"
                                "  for n := 0 to %N - 1 do b[n] := 7;\n"
                                "  glReadPixels(0, 0, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, b);\n"
                                "  print b[%P]; print ' '; print b[%P + 1]; print ' '; print b[9];\n"
                                "  glPixelStorei(GL_PACK_ALIGNMENT, 4);\n"
                                "end.";
    struct Case {
        const char* Alignment;
        const char* Length;
        const char* SecondRow;
        const char* Expected;
    } cases[] = {
        {"4", "21", "12", "255 51 7"}, // the padding after the first row is left alone
        {"4", "20", "12", "error: Invalid pointer @8"},
        {"1", "18", "9", "255 51 255"},
        {"1", "17", "9", "error: Invalid pointer @8"},
    };
    for (const Case& c : cases) {
        std::string text = program;
        for (auto [key, value] :
             {std::pair{"%A", c.Alignment}, std::pair{"%N", c.Length}, std::pair{"%P", c.SecondRow}})
            for (size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, 2, value);
        EXPECT_EQ(RunScript(text), c.Expected) << c.Alignment << " " << c.Length;
    }
}

TEST_F(OpenGL1xScripts, PointerArgumentsAreCheckedBeforeTheCall)
{
    struct Case {
        const char* Program;
        const char* Expected;
    } cases[] = {
        // Four values of the clear colour, into a typed array, a dynamic array of another type and a matrix row.
        {"var f: TVector;\nbegin\n  glClearColor(1, 0.25, 0, 1);\n  glGetFloatv(GL_COLOR_CLEAR_VALUE, f);\n"
         "  print f[1];\nend.",
         "0.25"},
        {"var d: array of Double;\nbegin\n  SetLength(d, 4); glClearColor(1, 0.25, 0, 0.5);\n"
         "  glGetFloatv(GL_COLOR_CLEAR_VALUE, d);\n  print d[3];\nend.",
         "0.5"},
        // Arrays the script declares itself, typed and of Variants.
        {"var f: array[1..4] of Single;\nbegin\n  glClearColor(1, 0.25, 0, 1);\n"
         "  glGetFloatv(GL_COLOR_CLEAR_VALUE, f);\n  print f[2];\nend.",
         "0.25"},
        {"var f: array[0..3] of Variant;\nbegin\n  glClearColor(1, 0.25, 0, 0.5);\n"
         "  glGetFloatv(GL_COLOR_CLEAR_VALUE, f);\n  print f[3];\nend.",
         "0.5"},
        {"var f: array[0..2] of Single;\nbegin\n  glGetFloatv(GL_COLOR_CLEAR_VALUE, f);\nend.",
         "error: Invalid pointer @3"},
        {"var f: array of Single;\nbegin\n  SetLength(f, 3);\n  glGetFloatv(GL_COLOR_CLEAR_VALUE, f);\nend.",
         "error: Invalid pointer @4"},
        {"begin\n  glGetFloatv(GL_COLOR_CLEAR_VALUE, 5);\nend.", "error: Invalid pointer @2"},
        {"begin\n  glGetFloatv(GL_COLOR_CLEAR_VALUE, nil);\nend.", "error: Invalid pointer @2"},
        {"var s: array of String;\nbegin\n  SetLength(s, 4);\n  glGetFloatv(GL_COLOR_CLEAR_VALUE, s);\nend.",
         "error: Incompatible types @4"},
        {"begin\n  glVertex3fv(nil);\nend.", "error: Invalid pointer @2"},
        // Doubles reach a PGLfloat converted, one beyond the Single range as infinity; beyond Int64 an integer
        // position refuses it.
        {"var d: array of Double; f: TVector;\nbegin\n  SetLength(d, 4); d[0] := 1e300; d[1] := 0.5;\n"
         "  glColor4fv(d); glGetFloatv(GL_CURRENT_COLOR, f); glColor4f(1, 1, 1, 1);\n"
         "  print f[0] > 1e38; print f[1];\nend.",
         "true0.5"},
        {"var d: array of Double;\nbegin\n  SetLength(d, 4); d[0] := 1e300;\n  glColor4iv(d);\nend.",
         "error: Variant overflow @4"},
        {"var px: TVector4b;\nbegin\n  glReadPixels(0, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);\nend.",
         "error: Invalid pointer @3"},
        {"begin\n  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4096);\nend.", "error: Invalid pointer @2"},
        // GL keeps a client-array pointer past the call: a copy of the script's array cannot serve; nil can.
        {"var v: TVector;\nbegin\n  glVertexPointer(4, GL_FLOAT, 0, v);\nend.", "error: Invalid pointer @3"},
        {"begin\n  glVertexPointer(4, GL_FLOAT, 0, nil); print 'taken';\nend.", "taken"},
        // A matrix goes row by row: the modelview matrix, translated, read back as a TMatrix.
        {"var m: TMatrix;\nbegin\n  m := CreateRotationMatrixY(0);\n  glMatrixMode(GL_MODELVIEW); glLoadIdentity;\n"
         "  glTranslatef(2, 3, 4);\n  glGetFloatv(GL_MODELVIEW_MATRIX, m);\n"
         "  print m[3][0]; print m[3][1]; print m[3][2]; print m[0][0];\n  glLoadIdentity;\nend.",
         "2341"},
        {"var m: TMatrix;\nbegin\n  m := CreateRotationMatrixY(0); m[3][1] := 5;\n  glMatrixMode(GL_MODELVIEW);\n"
         "  glLoadMatrixf(m);\n  m := CreateRotationMatrixY(0);\n  glGetFloatv(GL_MODELVIEW_MATRIX, m); print "
         "m[3][1];\n"
         "  glLoadIdentity;\nend.",
         "5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunScript(c.Program), c.Expected) << c.Program;
}

// GL keeps a client-array, selection or feedback pointer for later draws: an engine-handed block, which may move or
// go with its list before then, is refused there as the script's own arrays are. Routines that read during the
// call still take it and draw.
TEST_F(OpenGL1xScripts, KeptPointersRefuseEngineHandedBlocks)
{
    const std::string lists = "var L: TAffineVectorList; T: TTexPointList; V: TVertexList; d: TVertexData;\n"
                              "  px: TVector4b;\nbegin\n"
                              "  L := TAffineVectorList.Create; L.Add(-1, -1, 0); L.Add(3, -1, 0); L.Add(-1, 3, 0);\n"
                              "  T := TTexPointList.Create; T.Add(0, 0); V := TVertexList.Create(nil); "
                              "V.AddVertex(d);\n  ";
    for (const char* call :
         {"glVertexPointer(3, GL_FLOAT, 0, L.List);", "glVertexPointer(3, GL_FLOAT, 48, V.FirstVertex);",
          "glNormalPointer(GL_FLOAT, 0, L.List);", "glColorPointer(3, GL_FLOAT, 0, L.List);",
          "glIndexPointer(GL_FLOAT, 0, L.List);", "glTexCoordPointer(2, GL_FLOAT, 0, T.List);",
          "glEdgeFlagPointer(0, L.List);", "glInterleavedArrays(GL_V3F, 0, L.List);", "glSelectBuffer(2, L.List);",
          "glFeedbackBuffer(2, GL_2D, L.List);"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(RunScript(lists + call + "\n  print 'taken';\nend.").substr(0, 22), "error: Invalid pointer");
    }
    // The same list's first vector as a vertex of a triangle that covers the picture: green everywhere.
    EXPECT_EQ(RunScript(lists + "glMatrixMode(GL_PROJECTION); glLoadIdentity; glMatrixMode(GL_MODELVIEW); "
                                "glLoadIdentity;\n"
                                "  glClearColor(0, 0, 0, 1); glClear(GL_COLOR_BUFFER_BIT); glColor3f(0, 1, 0);\n"
                                "  glBegin(GL_TRIANGLES); glVertex3fv(L.List); glVertex3f(3, -1, 0); "
                                "glVertex3f(-1, 3, 0); glEnd;\n"
                                "  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px); glColor3f(1, 1, 1);\n"
                                "  print px[0]; print ' '; print px[1];\n  L.Free; T.Free; V.Free;\nend."),
              "0 255");
    EXPECT_EQ(ReadPixels().Pixel(Width - 1, 0)[1], 255);
}

// A list query takes as many values as its count query gives.
TEST_F(OpenGL1xScripts, AListQueryNeedsTheLengthItsCountGives)
{
    GLint formats = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &formats);
    if (formats == 0)
        GTEST_SKIP() << "the driver lists no compressed formats";
    const std::string program = "var f: array of Integer;\nbegin\n  SetLength(f, %N);\n"
                                "  glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, f);\n  print f[0] > 0;\nend.";
    auto with = [&](int n) {
        std::string text = program;
        text.replace(text.find("%N"), 2, std::to_string(n));
        return RunScript(text);
    };
    EXPECT_EQ(with(formats), "true");
    EXPECT_EQ(with(formats - 1), "error: Invalid pointer @4");
}

TEST_F(OpenGL1xScripts, FlagsTextsAndNamesComeBackAsScriptValues)
{
    EXPECT_EQ(RunScript("begin\n  print glIsEnabled(GL_BLEND); glEnable(GL_BLEND); print glIsEnabled(GL_BLEND);\n"
                        "  glDisable(GL_BLEND);\nend."),
              "falsetrue");
    EXPECT_EQ(RunScript("begin\n  print glGetString(GL_VERSION);\nend."),
              std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))));
    EXPECT_EQ(RunScript("var b: array of Byte;\nbegin\n  SetLength(b, 4);\n  glColorMask(True, False, 1, 0);\n"
                        "  glGetBooleanv(GL_COLOR_WRITEMASK, b);\n  glColorMask(True, True, True, True);\n"
                        "  print b[0]; print b[1]; print b[2]; print b[3];\nend."),
              "1010");
    EXPECT_EQ(RunScript("var t: array of Cardinal;\nbegin\n  SetLength(t, 2);\n  glGenTextures(2, t);\n"
                        "  print (t[0] > 0) and (t[1] <> t[0]); print glIsTexture(t[0]);\n"
                        "  glBindTexture(GL_TEXTURE_2D, t[0]); print glIsTexture(t[0]);\n"
                        "  glBindTexture(GL_TEXTURE_2D, 0);\n  glDeleteTextures(2, t); print glIsTexture(t[0]);\nend."),
              "truefalsetruefalse");
}

// Two units register CheckOpenGLError and vIgnoreOpenGLErrors: the script's assignment reaches this unit's
// variable and its call the context unit's routine. Both read the engine's one flag, so the flag the script sets
// decides, and the queue is drained either way.
TEST_F(OpenGL1xScripts, TheFlagAScriptSetsDecidesWhetherTheCheckRaises)
{
    const bool saved = vIgnoreOpenGLErrors;
    const std::string check = "  glEnable(12345);\n  try\n    CheckOpenGLError;\n    print 'passed';\n"
                              "  except\n    on E: EOpenGLError do print E.Message;\n  end;\n  print ' '; print glGetError; print ' ';\n";
    vIgnoreOpenGLErrors = true;
    EXPECT_EQ(RunScript("begin\n  vIgnoreOpenGLErrors := False;\n" + check + "  vIgnoreOpenGLErrors := True;\n" +
                        check + "end."),
              "invalid enumerant 0 passed 0 ");
    EXPECT_TRUE(vIgnoreOpenGLErrors);
    EXPECT_EQ(RunScript("begin\n  vIgnoreOpenGLErrors := False;\n" + check + "end."), "invalid enumerant 0 ");
    EXPECT_FALSE(vIgnoreOpenGLErrors);
    vIgnoreOpenGLErrors = saved;
}

TEST_F(OpenGL1xScripts, WindowSystemRoutinesAnswerTheCurrentContextOrRaise)
{
    const std::string ids = std::to_string(ScriptDeviceId(reinterpret_cast<std::uintptr_t>(Context))) + " " +
                            std::to_string(ScriptDeviceId(Context->RenderOutputDevice()));
    const std::string program = "begin\n  print wglGetCurrentContext; print ' '; print wglGetCurrentDC;\nend.";
    EXPECT_EQ(RunScript(program), ids);
    EXPECT_NE(ids.substr(0, 2), "0 ");
    Context->Deactivate();
    EXPECT_EQ(RunScript(program), "0 0");
    Context->Activate();
    EXPECT_EQ(RunScript("begin\n  print wglGetProcAddress('glClear') <> 0;\nend."), "true");
    for (const char* call : {"wglCreateContext(0)", "wglMakeCurrent(0, 0)", "wglShareLists(1, 2)",
                             "wglUseFontBitmapsA(0, 0, 256, 1000)"}) {
        const std::string name(call, std::string_view(call).find('('));
        EXPECT_EQ(RunScript(std::string("begin\n  ") + call + ";\nend."),
                  "error: " + name + " is not supported on this platform @2");
    }
}

TEST_F(OpenGL1xScripts, GLUObjectsAreIdsAndMatricesGoAsArrays)
{
    // A sphere of radius 0.5 in the identity projection covers the middle of the picture and not its corners.
    EXPECT_EQ(RunScript("var q: Cardinal;\nbegin\n"
                        "  glClearColor(0, 0, 0, 1); glClear(GL_COLOR_BUFFER_BIT);\n"
                        "  glMatrixMode(GL_PROJECTION); glLoadIdentity; glMatrixMode(GL_MODELVIEW); glLoadIdentity;\n"
                        "  glColor3f(1, 1, 1);\n"
                        "  q := gluNewQuadric; print q > 0;\n"
                        "  gluQuadricCallback(q, GLU_ERROR, nil);\n"
                        "  gluSphere(q, 0.5, 16, 16);\n"
                        "  gluDeleteQuadric(q);\n"
                        "end."),
              "true");
    test::TRGBAImage image = ReadPixels();
    EXPECT_EQ(image.Pixel(32, 32)[0], 255);
    EXPECT_EQ(image.Pixel(2, 2)[0], 0);
    // A deleted quadric, an object for a callback and a tesselator for a quadric are refused.
    EXPECT_EQ(RunScript("var q: Cardinal;\nbegin\n  q := gluNewQuadric;\n  gluDeleteQuadric(q);\n"
                        "  gluSphere(q, 0.5, 16, 16);\nend."),
              "error: Invalid pointer @5");
    EXPECT_EQ(RunScript("var q: Cardinal; v: TVector;\nbegin\n  q := gluNewQuadric;\n  try\n"
                        "    gluQuadricCallback(q, GLU_ERROR, v);\n  except\n    print 'refused';\n  end;\n"
                        "  gluDeleteQuadric(q);\nend."),
              "refused");
    EXPECT_EQ(RunScript("var t: Cardinal;\nbegin\n  t := gluNewTess;\n  try\n    gluSphere(t, 1, 4, 4);\n  except\n"
                        "    print 'refused';\n  end;\n  gluDeleteTess(t);\nend."),
              "refused");

    // The centre of the object space lands in the viewport's middle: ((0.5 + 1) / 2 * 64, 32, 0.5).
    EXPECT_EQ(RunScript("var m: TMatrix4d; r0, r1, r2, r3: TVector4d; v: TVector4i; x, y, z: array of Double;\n"
                        "begin\n"
                        "  r0[0] := 1; r1[1] := 1; r2[2] := 1; r3[3] := 1;\n"
                        "  m[0] := r0; m[1] := r1; m[2] := r2; m[3] := r3;\n"
                        "  v[0] := 0; v[1] := 0; v[2] := 64; v[3] := 64;\n"
                        "  SetLength(x, 1); SetLength(y, 1); SetLength(z, 1);\n"
                        "  print gluProject(0.5, 0, 0, m, m, v, x, y, z);\n"
                        "  print ' '; print x[0]; print ' '; print y[0]; print ' '; print z[0];\n"
                        "end."),
              "1 48 32 0.5");

    // The tesselator reads its vertices when the polygon ends: it has its own copies by then.
    EXPECT_EQ(RunScript("var t: Cardinal; p: TVector3d; d: TVector;\nbegin\n"
                        "  t := gluNewTess;\n"
                        "  gluTessBeginPolygon(t, nil); gluTessBeginContour(t);\n"
                        "  p[0] := 0; p[1] := 0; p[2] := 0; gluTessVertex(t, p, nil);\n"
                        "  p[0] := 1; gluTessVertex(t, p, nil);\n"
                        "  p[1] := 1; gluTessVertex(t, p, nil);\n"
                        "  try\n    gluTessVertex(t, p, d);\n  except\n    print 'data refused ';\n  end;\n"
                        "  gluTessEndContour(t); gluTessEndPolygon(t);\n"
                        "  gluDeleteTess(t);\n  print 'ended';\n"
                        "end."),
              "data refused ended");
}

TEST_F(OpenGL1xScripts, ANurbsCurveDrawsFromTheRenderersOwnCopies)
{
    // A cubic through four points on y = 0 from x = -0.75 to 0.75: a line across the middle row. The script's arrays
    // change between the call and the curve's end, when it is drawn: what was given at the call is drawn.
    const std::string program = "var n: Cardinal; k, c: array of Single; i: Integer;\nbegin\n"
                                "  glClearColor(0, 0, 0, 1); glClear(GL_COLOR_BUFFER_BIT);\n"
                                "  glMatrixMode(GL_PROJECTION); glLoadIdentity;\n"
                                "  glMatrixMode(GL_MODELVIEW); glLoadIdentity;\n"
                                "  glColor3f(1, 1, 1);\n"
                                "  SetLength(k, 8); SetLength(c, %C);\n"
                                "  for i := 4 to 7 do k[i] := 1;\n"
                                "  for i := 0 to 3 do c[i * 3] := -0.75 + i * 0.5;\n"
                                "  n := gluNewNurbsRenderer;\n"
                                "  gluBeginCurve(n);\n"
                                "  try\n"
                                "    gluNurbsCurve(n, 8, k, 3, c, 4, GL_MAP1_VERTEX_3);\n"
                                "  except\n"
                                "    print 'refused ';\n"
                                "  end;\n"
                                "  for i := 0 to Length(c) - 1 do c[i] := 5;\n"
                                "  gluEndCurve(n);\n"
                                "  gluDeleteNurbsRenderer(n);\n"
                                "  print 'drawn';\n"
                                "end.";
    auto with = [&](const char* length) {
        std::string text = program;
        text.replace(text.find("%C"), 2, length);
        return RunScript(text);
    };
    EXPECT_EQ(with("12"), "drawn");
    test::TRGBAImage image = ReadPixels();
    // The middle row is lit somewhere near the centre; the rows well above and below are not.
    auto litIn = [&](int y) {
        for (int x = 24; x < 40; ++x)
            if (image.Pixel(x, y)[0] > 128)
                return true;
        return false;
    };
    EXPECT_TRUE(litIn(31) || litIn(32));
    EXPECT_FALSE(litIn(20));
    EXPECT_FALSE(litIn(44));
    // Four control points of three values need twelve.
    EXPECT_EQ(with("11"), "refused drawn");
}

// The flags read False until a context is activated and its properties read. Scripts cannot read host variables yet
// (the machine reads them as null), so the flag is read through its definition, as the machine's path will.
class OpenGL1xFlagsBeforeActivation : public test::TGLFixture {
protected:
    void SetUp() override {}
};

TEST_F(OpenGL1xFlagsBeforeActivation, VersionFlagIsFalseBeforeAndTrueAfter)
{
    auto* flag = dynamic_cast<TKrellVariableDefinition*>(GlobalDefinitionList->FindDef("GL_VERSION_1_1", dkVariable));
    ASSERT_NE(flag, nullptr);
    // Left as the fixture's context reads them afterwards: restoring what was there would leave them unread for
    // every later test when this one runs first.
    vGLCapabilities = TGLCapabilities{};
    Variant read;
    flag->GetVarValue(nullptr, read);
    EXPECT_FALSE(read.AsBoolean());
    test::TGLFixture::SetUp();
    EXPECT_EQ(RunScript("begin\n  ReadImplementationProperties;\n  print 'read';\nend."), "read");
    flag->GetVarValue(nullptr, read);
    EXPECT_TRUE(read.AsBoolean());
}

} // namespace
} // namespace vx
