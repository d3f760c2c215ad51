// The OpenGL binding unit: what it registers, against its tables, and scripts that reach its tokens and flags.
#include "script/core/KrellRegistration.h"

#include "BindingTestSupport.h"

#include <gtest/gtest.h>

#include "engine/base/OpenGL1x.h"

#include <algorithm>
#include <map>

namespace vx {
namespace {

// Copies out the records of one kind and keeps their registration order. The tests below index
// into the result and compare positions, so a filter that reordered or merged records would break
// them.
std::vector<TBindingRecord> RecordsOfKind(TBindingKind kind)
{
    std::vector<TBindingRecord> found;
    for (const TBindingRecord& r : BindingUnitRecords("OpenGL1x_imp"))
        if (r.Kind == kind)
            found.push_back(r);
    return found;
}

TEST(OpenGL1xBindings, CountsOfEachKind)
{
    // A kind that the unit does not register reads as 0 through operator[], so its absence fails
    // as a wrong count. Field records are tallied too but not compared here; the golden test
    // covers them.
    std::map<TBindingKind, int> counts;
    for (const TBindingRecord& r : BindingUnitRecords("OpenGL1x_imp"))
        ++counts[r.Kind];
    // Equals the sum of the section counts in the next test (2 + 529 + 116 + ... + 113 + 104), so
    // adding or removing a token means changing both places.
    EXPECT_EQ(counts[TBindingKind::Constant], 2704);
    EXPECT_EQ(counts[TBindingKind::Alias], 46);
    EXPECT_EQ(counts[TBindingKind::Record], 4);
    EXPECT_EQ(counts[TBindingKind::Class], 1);
    // 336 OpenGL 1.1 routines, 51 of GLU, 19 of WGL and the engine's own 17 make 423.
    EXPECT_EQ(counts[TBindingKind::Routine], 423);
    EXPECT_EQ(counts[TBindingKind::Variable], 183);
}

TEST(OpenGL1xBindings, TokenSectionsInOrderWithTheirCountsAndNoNameTwice)
{
    // First and Last are both inside the section, and Count includes them. The rows must stand in
    // registration order, since each one is expected to begin where the row before it ended.
    struct Section {
        const char* First;
        const char* Last;
        int Count;
    } sections[] = {
        {"opengl32", "glu32", 2},
        {"GL_NO_ERROR", "GL_DITHER", 529},
        {"GL_UNSIGNED_BYTE_3_3_2", "GL_CONVOLUTION_BORDER_COLOR", 116},
        {"GL_TEXTURE0", "GL_DOT3_RGBA", 96},
        {"GL_BLEND_DST_RGB", "GL_COMPARE_R_TO_TEXTURE", 39},
        {"GL_BUFFER_SIZE", "GL_SRC2_ALPHA", 49},
        {"GL_BLEND_EQUATION_RGB", "GL_STENCIL_BACK_WRITEMASK", 84},
        {"GL_CURRENT_RASTER_SECONDARY_COLOR", "GL_COMPRESSED_SLUMINANCE_ALPHA", 23},
        {"GL_COMPARE_REF_TO_TEXTURE", "GL_QUERY_BY_REGION_NO_WAIT", 100},
        {"GL_ACTIVE_TEXTURE_ARB", "ERROR_INVALID_VERSION_ARB", 645},
        {"GL_TEXTURE_RECTANGLE_EXT", "GL_TRANSFORM_FEEDBACK_VARYING_MAX_LENGTH_EXT", 804},
        // GLU_TESS_MAX_COORD, the section's 114th, goes to the Extended entry, which registers nothing.
        {"GLU_INVALID_ENUM", "GLU_EDGE_FLAG", 113},
        {"GLX_VERSION_1_1", "GLX_3DFX_FULLSCREEN_MODE_MESA", 104},
    };
    const std::vector<TBindingRecord> constants = RecordsOfKind(TBindingKind::Constant);
    // Maps each name to its position among the constants alone. emplace refuses a name already
    // present, which is how a duplicate is caught; the first position is then kept.
    std::map<std::string, int> at;
    for (size_t i = 0; i < constants.size(); ++i)
        EXPECT_TRUE(at.emplace(constants[i].Name, static_cast<int>(i)).second) << constants[i].Name << " twice";
    // The position the next section must start at. "opengl32" at 0 and "glu32" at 1 give 1 - 0 + 1
    // = 2 and move it to 2, where GL_NO_ERROR must stand; its 529 tokens then move it to 531. A
    // gap, an overlap or a swapped section breaks this chain.
    int next = 0;
    for (const Section& s : sections) {
        SCOPED_TRACE(s.First);
        // Has to come before the lookups: operator[] would insert a missing name at position 0 and
        // the checks after it would report misleading numbers.
        ASSERT_TRUE(at.count(s.First) && at.count(s.Last));
        EXPECT_EQ(at[s.First], next);
        EXPECT_EQ(at[s.Last] - at[s.First] + 1, s.Count);
        next = at[s.Last] + 1;
    }
    // Catches constants registered after the last section, which no row of the table would notice.
    EXPECT_EQ(next, static_cast<int>(constants.size()));
    // The 1.1 value of the alias stands after the token it repeats.
    EXPECT_EQ(at["GL_DOUBLE_EXT"], at["GL_DOUBLE"] + 1);
    EXPECT_EQ(at.count("GLU_TESS_MAX_COORD"), 0u);
}

TEST(OpenGL1xBindings, ScriptsReadTokenValuesOfTheSpecifications)
{
    // Name is pasted after "print", so it may be a whole expression. The last two rows use that to
    // tell 4294967295 from -1: halved it prints 2147483647.5, where -1 would give -0.5.
    struct Case {
        const char* Name;
        const char* Printed;
    } cases[] = {
        {"GL_ALL_ATTRIB_BITS", "1048575"},
        {"GL_TEXTURE0", "33984"},
        {"ERROR_INVALID_VERSION_ARB", "8341"},
        {"GLX_3DFX_FULLSCREEN_MODE_MESA", "2"},
        {"GL_DOUBLE_EXT", "5130"},
        {"GL_COMPRESSED_RGBA_S3TC_DXT5_EXT", "33779"},
        {"GL_SOURCE3_RGB_EXT", "34179"},
        {"GLU_TESS_ERROR8", "100158"},
        {"GLU_EDGE_FLAG", "100104"},
        {"GLX_DRAWABLE_TYPE", "32784"},
        {"opengl32", "OpenGL32.dll"},
        {"glu32", "GLU32.dll"},
        {"GLX_EXTENSION_NAME", "GLX"},
        {"GL_CLIENT_ALL_ATTRIB_BITS / 2", "2147483647.5"},
        {"GLX_DONT_CARE - 4294967294", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case is compiled and run as its own program, so one failing token does not hide the
        // others.
        const TPascalRun run = RunPascalProgram(std::string("begin\n  print ") + c.Name + ";\nend.");
        EXPECT_EQ(run.Error, "");
        EXPECT_EQ(run.Printed, c.Printed);
    }
    // The all-ones tokens are floating-point constants: 32 bits set do not fit a signed integer.
    for (const char* name : {"GL_CLIENT_ALL_ATTRIB_BITS", "GLX_DONT_CARE"}) {
        const TKrellConstantDefinition* d = GlobalDefinitionList->FindNewestConstant(name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Value.VType, varDouble) << name;
        EXPECT_EQ(d->Value.AsDouble(), 4294967295.0) << name;
    }
    // The token left out of the GLU section must be unknown to the compiler, not present with a
    // rounded or zero value.
    const TPascalRun run = RunPascalProgram("begin\n  print GLU_TESS_MAX_COORD;\nend.");
    EXPECT_NE(run.Error.find("Undeclared identifier GLU_TESS_MAX_COORD"), std::string::npos) << run.Error;
}

TEST(OpenGL1xBindings, TypesRecordsAndClassMatchTheGolden)
{
    // Fields are dumped along with their records in registration order, so moving a field fails
    // the comparison even when its text is unchanged.
    std::vector<std::string> dump;
    for (const TBindingRecord& r : BindingUnitRecords("OpenGL1x_imp"))
        if (r.Kind == TBindingKind::Alias || r.Kind == TBindingKind::Record || r.Kind == TBindingKind::Field ||
            r.Kind == TBindingKind::Class)
            dump.push_back(FormatBindingRecord(r));
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/OpenGL1xTypes.txt"));
    // Without this, an empty golden would match an empty dump and the test would pass having
    // compared nothing.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(dump, golden);
}

TEST(OpenGL1xBindings, FlagsAreTheMainThreadsAndTheIgnoreFlagIsTheEngines)
{
    const std::vector<TBindingRecord> variables = RecordsOfKind(TBindingKind::Variable);
    // Stops the test before the fixed indexes below are used: 182 capability flags at 0 to 181,
    // then vIgnoreOpenGLErrors at 182.
    ASSERT_EQ(variables.size(), 183u);
    EXPECT_EQ(variables.front().Name, "GL_VERSION_1_0");
    EXPECT_EQ(variables[9].Name, "GLU_VERSION_1_1");
    EXPECT_EQ(variables[181].Name, "GLU_EXT_Texture");
    EXPECT_EQ(variables.back().Name, "vIgnoreOpenGLErrors");
    for (const TBindingRecord& v : variables)
        EXPECT_EQ(v.Text, "BOOLEAN") << v.Name;

    // Scripts read and write host variables through their definitions (the symbol table's host-variable path),
    // at the time of the access; the first definition of vIgnoreOpenGLErrors is this unit's.
    auto* flag =
        dynamic_cast<TKrellVariableDefinition*>(GlobalDefinitionList->FindDef("GL_ARB_multitexture", dkVariable));
    // Null covers two cases: no definition of that name, or one that is not a host variable, for
    // which the cast fails.
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->Address, &vGLCapabilities.GL_ARB_multitexture);
    // The flag is global state shared with other tests, so it is put back after the loop.
    const bool saved = GL_ARB_multitexture;
    // Both values are tried so that a read returning a constant, or a value captured at
    // registration, cannot pass.
    for (bool value : {true, false}) {
        GL_ARB_multitexture = value;
        Variant read;
        flag->GetVarValue(nullptr, read);
        EXPECT_EQ(read.AsBoolean(), value);
    }
    GL_ARB_multitexture = saved;
    // One byte each, consecutive: the last flag's neighbour is untouched by a write.
    auto* last = dynamic_cast<TKrellVariableDefinition*>(GlobalDefinitionList->FindDef("GLU_EXT_Texture", dkVariable));
    ASSERT_NE(last, nullptr);
    // Compares distances counted in flags: the two registered addresses must lie as far apart as
    // the two members do in the engine's structure.
    EXPECT_EQ(static_cast<bool*>(last->Address) - static_cast<bool*>(flag->Address),
              &vGLCapabilities.GLU_EXT_Texture - &vGLCapabilities.GL_ARB_multitexture);

    auto* ignore =
        dynamic_cast<TKrellVariableDefinition*>(GlobalDefinitionList->FindDef("vIgnoreOpenGLErrors", dkVariable));
    ASSERT_NE(ignore, nullptr);
    EXPECT_EQ(ignore->Address, &vIgnoreOpenGLErrors);
    // The context unit's flag of the same name comes second, and it is the same engine flag.
    const std::vector<TKrellDefinition*> both = GlobalDefinitionList->FindDefs("vIgnoreOpenGLErrors", dkVariable);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both.front(), ignore);
    auto* second = dynamic_cast<TKrellVariableDefinition*>(both.back());
    ASSERT_NE(second, nullptr);
    // Two separate definition objects, one address: whichever of them a lookup picks, the same
    // engine flag is reached.
    EXPECT_NE(second, ignore);
    EXPECT_EQ(second->Address, &vIgnoreOpenGLErrors);
    const bool before = vIgnoreOpenGLErrors;
    // Cleared first, so that the true seen afterwards can only have come from SetVarValue.
    vIgnoreOpenGLErrors = false;
    ignore->SetVarValue(nullptr, Variant(true));
    EXPECT_TRUE(vIgnoreOpenGLErrors);
    vIgnoreOpenGLErrors = before;
}

TEST(OpenGL1xBindings, EngineRoutinesAsDeclared)
{
    // Compared character by character, including the uneven spacing before colons and the
    // lower-case "boolean", and in registration order.
    const std::vector<std::string> expected = {
        "procedure ReadExtensions;",
        "procedure ReadImplementationProperties;",
        "procedure ReadWGLExtensions;",
        "procedure ReadWGLImplementationProperties;",
        "procedure CloseOpenGL;",
        "function InitOpenGL : Boolean;",
        "function InitOpenGLFromLibrary(const GLName, GLUName : String) : Boolean;",
        "function IsOpenGLInitialized: Boolean;",
        "procedure UnloadOpenGL;",
        "function LoadOpenGL : Boolean;",
        "function LoadOpenGLFromLibrary(GLName, GLUName: String): Boolean;",
        "function IsOpenGLLoaded : Boolean;",
        "function IsMesaGL : Boolean;",
        "function IsOpenGLVersionMet(MajorVersion,MinorVersion: Integer): boolean;",
        "procedure CheckOpenGLError;",
        "procedure ClearGLError;",
        "procedure RaiseOpenGLError(const msg : String);",
    };
    // Imported routines are told apart by the word "external" in their heading; what remains is
    // the engine's own group.
    std::vector<std::string> engine;
    for (const TBindingRecord& r : RecordsOfKind(TBindingKind::Routine))
        if (r.Text.find("external") == std::string::npos)
            engine.push_back(r.Text);
    EXPECT_EQ(engine, expected);
}

TEST(OpenGL1xBindings, ScriptsRaiseTheEnginesOpenGLError)
{
    // This unit's EOpenGLError and RaiseOpenGLError come first: the exception is the engine unit's.
    const TPascalRun run = RunPascalProgram("begin\n"
                                            "  try\n"
                                            "    RaiseOpenGLError('no context');\n"
                                            "  except\n"
                                            "    on E: EOpenGLError do print E.Message;\n"
                                            "  end;\n"
                                            "end.");
    // An empty error shows that the handler matched the exception's class; an exception it did not
    // match would have ended the script with an error instead.
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "no context");
    // Version 99.0 lies beyond any OpenGL version, so the answer is false whether or not a
    // context's properties have been read.
    const TPascalRun versions = RunPascalProgram("begin\n  print IsOpenGLVersionMet(99, 0);\nend.");
    EXPECT_EQ(versions.Error, "");
    EXPECT_EQ(versions.Printed, "false");
}

// The generated declarations of the OpenGL 1.1 and GLU routines, which the routine section is to register.
struct THeading {
    const char* Name;
    const char* Text;
    // Chooses both the list a name is collected in and the library its declaration must end with.
    bool Glu;
};
// The included table is a run of these macro calls. Name is a bare identifier turned into a string
// by #, and the trailing comma makes each call one array element, so the macros must be defined
// before the include.
#define VX_GL11_ROUTINE(Name, Text) {#Name, Text, false},
#define VX_GLU_ROUTINE(Name, Text) {#Name, Text, true},
const THeading Headings[] = {
#include "script/bindings/OpenGL1xHeadings.inc"
};
#undef VX_GL11_ROUTINE
#undef VX_GLU_ROUTINE

TEST(OpenGL1xHeadingsTable, CommandsInOrderWithTheQuotedDeclarations)
{
    // Kept apart because only the OpenGL names are alphabetical. The GLU names follow another
    // order, so they are pinned by their count and three positions.
    std::vector<std::string> gl, glu;
    std::map<std::string, std::string> text;
    for (const THeading& h : Headings) {
        (h.Glu ? glu : gl).push_back(h.Name);
        text[h.Name] = h.Text;
        const std::string suffix = h.Glu ? "; stdcall; external glu32;" : "; stdcall; external opengl32;";
        EXPECT_TRUE(std::string(h.Text).ends_with(suffix)) << h.Text;
    }
    ASSERT_EQ(gl.size(), 336u);
    EXPECT_EQ(gl.front(), "glAccum");
    EXPECT_EQ(gl.back(), "glViewport");
    // Equal neighbours also count as sorted, so this checks the order but not that names are
    // unique.
    EXPECT_TRUE(std::is_sorted(gl.begin(), gl.end()));
    ASSERT_EQ(glu.size(), 51u);
    EXPECT_EQ(glu.front(), "gluErrorString");
    EXPECT_EQ(glu[8], "gluScaleImage");
    EXPECT_EQ(glu.back(), "gluEndPolygon");
    struct Case {
        const char* Name;
        const char* Text;
    } cases[] = {
        {"glAccum", "procedure glAccum(op: TGLuint; value: TGLfloat); stdcall; external opengl32;"},
        {"glAreTexturesResident", "function glAreTexturesResident(n: TGLsizei; Textures: PGLuint; residences: "
                                  "PGLboolean): TGLboolean; stdcall; external opengl32;"},
        {"gluPickMatrix", "procedure gluPickMatrix(x, y, width, height: TGLdouble; const viewport: TVector4i); "
                          "stdcall; external glu32;"},
        {"glGetPointerv", "procedure glGetPointerv(pname: TGLenum; var params); stdcall; external opengl32;"},
        // Written from the C prototypes: scalars as T-aliases, scalar pointers as P-names, data as Pointer, GLU
        // matrices and viewports as const arrays.
        {"glClearColor", "procedure glClearColor(red, green, blue, alpha: TGLfloat); stdcall; external opengl32;"},
        {"glGetString", "function glGetString(name: TGLenum): PGLubyte; stdcall; external opengl32;"},
        {"glReadPixels", "procedure glReadPixels(x, y: TGLint; width, height: TGLsizei; format, aType: TGLenum; "
                         "pixels: Pointer); stdcall; external opengl32;"},
        {"gluProject", "function gluProject(objX, objY, objZ: TGLdouble; const model, proj: TMatrix4d; const view: "
                       "TVector4i; winX, winY, winZ: PGLdouble): TGLint; stdcall; external glu32;"},
        {"gluTessVertex", "procedure gluTessVertex(tess: PGLUtesselator; const location: TVector3d; data: Pointer); "
                          "stdcall; external glu32;"},
        {"gluNewQuadric", "function gluNewQuadric: PGLUquadric; stdcall; external glu32;"},
    };
    // A name missing from the table yields an empty text here and fails as a mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(text[c.Name], c.Text);
}

} // namespace
} // namespace vx
