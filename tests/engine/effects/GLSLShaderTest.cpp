// GLSL shaders on the driver: the build and its failures, the program around the passes, and uniforms written
// and read through the parameter object.
#include "engine/effects/GLPhongShader.h"
#include "engine/effects/GLSLShader.h"
#include "engine/effects/ShaderTestSupport.h"
#include "support/ErrorText.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::DrawWith;
using test::GetInteger;
using test::StartsWith;

// Both stages replace fixed functionality: ftransform keeps the position that plain drawing gives,
// and the vertex colour is handed on. The fragment shaders below take no notice of that colour, so
// a picture that comes out white shows that the program did not run.
const char* const kVertexShader = "void main() { gl_Position = ftransform(); gl_FrontColor = gl_Color; }\n";
// The output is the uniform alone, so the pixel read back tells which value was in the program
// while it drew.
const char* const kColourShader = "uniform vec4 colour;\n"
                                  "void main() { gl_FragColor = colour; }\n";
const char* const kGreenShader = "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
// Does not compile.
const char* const kBrokenShader = "void main() { gl_FragColor = undeclared; }\n";
// Compiles, but nothing defines the function it calls.
const char* const kUnlinkableShader = "vec4 missing();\n"
                                      "void main() { gl_FragColor = missing(); }\n";

// The shader's events, each running what the test put there.
struct THandlers : TObject {
    // Applied, Initialized and UnApplied look these up when the event fires. A test may therefore
    // replace a function after Attach and the next drawing runs the new one.
    std::function<void(TGLCustomGLSLShader*)> apply, init;
    std::function<void(TGLCustomGLSLShader*, bool&)> unApply;
    void Applied(TGLCustomGLSLShader* s) { apply(s); }
    void Initialized(TGLCustomGLSLShader* s) { init(s); }
    void UnApplied(TGLCustomGLSLShader* s, bool& more) { unApply(s, more); }
    // Hooks up just the events whose function is set, because calling an empty std::function
    // throws. A function that was empty here stays unconnected even if it is filled in later. The
    // events are bound to this object, so it has to stay in place while the shader draws.
    void Attach(TGLCustomGLSLShader& shader)
    {
        if (apply)
            shader.OnApply = MakeMethod<&THandlers::Applied>(this);
        if (init)
            shader.OnInitialize = MakeMethod<&THandlers::Initialized>(this);
        if (unApply)
            shader.OnUnApply = MakeMethod<&THandlers::UnApplied>(this);
    }
};

using TRGBA = std::array<int, 4>;

// Gives the tests a black picture and a white current colour, and the helpers to set a shader's
// texts and to look at the result. White in the middle then means plain drawing, and another
// colour comes from a program.
class GLSLShaderGL : public test::TGLFixture {
protected:
    void SetUp() override
    {
        // The base sets up first, since the GL calls below need its context.
        TGLFixture::SetUp();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
    }

    // Sets the texts and builds nothing. The tests see the program appear, or fail, at the next
    // DrawWith.
    static void SetPrograms(TGLCustomShader& shader, const char* vertex, const char* fragment)
    {
        shader.VertexProgram()->Code()->SetText(vertex);
        shader.FragmentProgram()->Code()->SetText(fragment);
    }
    // Reads the pixel at (32, 32) as red, green, blue and alpha from 0 to 255.
    TRGBA Middle()
    {
        test::TRGBAImage image = ReadPixels();
        const uint8_t* p = image.Pixel(32, 32);
        return {p[0], p[1], p[2], p[3]};
    }
    static GLint CurrentProgram() { return GetInteger(GL_CURRENT_PROGRAM); }
    // Returns -1 for a shader without a program. 0 would not do, because GL_CURRENT_PROGRAM is 0
    // when no program is in use and the two would compare equal.
    static GLint ProgramOf(TGLCustomGLSLShader& shader)
    {
        return shader.GetProgramHandle() != nullptr ? static_cast<GLint>(shader.GetProgramHandle()->Handle()) : -1;
    }
    // What the white colour from SetUp leaves where an object is drawn without a program.
    const TRGBA white{255, 255, 255, 255};
};

TEST_F(GLSLShaderGL, AUniformWrittenByNameOrLocationColoursTheDrawing)
{
    TGLSLShader shader(nullptr);
    SetPrograms(shader, kVertexShader, kColourShader);
    THandlers handlers;
    handlers.apply = [](TGLCustomGLSLShader* s) { s->Param("colour")->SetAsVector4f({0.2f, 0.4f, 0.6f, 1}); };
    handlers.Attach(shader);
    EXPECT_EQ(DrawWith(shader), 1);
    // The components times 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153.
    EXPECT_EQ(Middle(), (TRGBA{51, 102, 153, 255}));
    EXPECT_EQ(CurrentProgram(), 0);

    // The location belongs to the linked program, so it can be asked for only after the first
    // drawing. 0 is a valid location and -1 means that the name is unknown.
    const GLint location = glGetUniformLocationARB(shader.GetProgramHandle()->Handle(), "colour");
    ASSERT_GE(location, 0);
    // Takes effect without another Attach, since the event is already bound to Applied, which
    // calls whatever is stored now.
    handlers.apply = [&](TGLCustomGLSLShader* s) {
        s->DirectParam(static_cast<uint32_t>(location))->SetAsVector4f({1, 0.2f, 0, 1});
    };
    DrawWith(shader);
    EXPECT_EQ(Middle(), (TRGBA{255, 51, 0, 255}));
    // The parameter object still holds the location chosen last, here the one from DirectParam.
    EXPECT_EQ(shader.GetParameterObject()->ParameterID(), location);

    EXPECT_TRUE(
        StartsWith(ErrorOf([&] { shader.Param("nothing"); }), "Unknown uniform \"nothing\" or program not in use"));
    // The failed lookup raises an exception of its own and leaves no GL error behind for later
    // checks.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLSLShaderGL, TheBuiltProgramIsNamedAndCurrentForOnInitialize)
{
    TGLSLShader shader(nullptr);
    SetPrograms(shader, kVertexShader, kColourShader);
    THandlers handlers;
    GLint currentInInit = -1;
    handlers.init = [&](TGLCustomGLSLShader* s) {
        // Must be read inside the event, because the program is no longer current once DrawWith
        // returns.
        currentInInit = CurrentProgram();
        s->Param("colour")->SetAsVector4f({0, 0, 1, 1});
    };
    handlers.Attach(shader);
    DrawWith(shader);
    // A uniform is written to the current program, so this is what lets OnInitialize set values.
    EXPECT_EQ(currentInInit, ProgramOf(shader));
    EXPECT_NE(currentInInit, 0);
    // The uniform written at the build is still there.
    EXPECT_EQ(Middle(), (TRGBA{0, 0, 255, 255}));
    // A shader without a name gives its program the class name. The named shader below passes on
    // its own name instead.
    EXPECT_EQ(shader.GetProgramHandle()->Name, "TGLSLShader");
    EXPECT_EQ(shader.GetParameterObject()->ProgramObject(), shader.GetProgramHandle());

    TGLSLShader named(nullptr);
    named.SetName("Named1");
    SetPrograms(named, kVertexShader, kGreenShader);
    DrawWith(named);
    EXPECT_EQ(named.GetProgramHandle()->Name, "Named1");
}

TEST_F(GLSLShaderGL, ThePassThatAsksForNoMoreEndsTheProgram)
{
    TGLSLShader shader(nullptr);
    SetPrograms(shader, kVertexShader, kGreenShader);
    THandlers handlers;
    int asked = 0;
    // The counter is compared before it goes up: the first call sees 0 and asks for another pass,
    // the second sees 1 and ends the drawing. That makes two passes.
    handlers.unApply = [&](TGLCustomGLSLShader*, bool& more) { more = asked++ == 0; };
    handlers.Attach(shader);
    std::vector<GLint> current;
    // DrawWith returns the number of passes and runs the function during them, so the program can
    // be recorded while it is in use.
    EXPECT_EQ(DrawWith(shader, [&] { current.push_back(CurrentProgram()); }), 2);
    const GLint program = ProgramOf(shader);
    EXPECT_EQ(current, (std::vector<GLint>{program, program}));
    EXPECT_EQ(CurrentProgram(), 0);
}

TEST_F(GLSLShaderGL, ValuesWrittenComeBackThroughTheReaders)
{
    TGLSLShader shader(nullptr);
    // The output depends on all these uniforms. A GLSL compiler may drop an unused one, its lookup
    // would then fail, and Param would raise.
    SetPrograms(shader, kVertexShader,
                "uniform float f; uniform int i; uniform vec2 v2; uniform ivec3 iv3; uniform vec4 v4;\n"
                "uniform mat2 m2; uniform mat3 m3; uniform mat4 m4; uniform sampler2D tex;\n"
                "void main() { gl_FragColor = texture2D(tex, vec2(0.5)) + vec4(f + float(i) + v2.y + float(iv3.z)\n"
                "  + v4.w + m2[1][0] + m3[2][1] + m4[3][2]); }\n");
    DrawWith(shader);
    ASSERT_TRUE(shader.Enabled());
    // DrawWith leaves no program current, and uniform writes go to the current one. It stays in
    // use until EndUseProgramObject below.
    shader.GetProgramHandle()->UseProgramObject();
    // The floats in this test have exact binary forms, so they can be compared for equality.
    shader.Param("f")->SetAsFloat(1.25f);
    EXPECT_EQ(shader.Param("f")->AsFloat(), 1.25f);
    shader.Param("i")->SetAsInteger(-7);
    EXPECT_EQ(shader.Param("i")->AsInteger(), -7);
    shader.Param("v2")->SetAsVectorF({0.5f, -2});
    EXPECT_EQ(shader.Param("v2")->AsVector2f(), (TVector2f{0.5f, -2}));
    shader.Param("iv3")->SetAsVectorI({3, 4, 5});
    EXPECT_EQ(shader.Param("iv3")->AsVector3i(), (TVector3i{3, 4, 5}));
    shader.Param("v4")->SetAsVector({1, 2, 3, 4});
    EXPECT_EQ(shader.Param("v4")->AsVector(), (TVector{1, 2, 3, 4}));
    // A reader asking for less than the uniform holds gets the first values.
    EXPECT_EQ(shader.Param("v4")->AsVector2f(), (TVector2f{1, 2}));
    // No two elements are alike, so rows and columns swapped on just one of the two ways, writing
    // or reading, would show.
    const TMatrix2f m2{{{1, 2}, {3, 4}}};
    shader.Param("m2")->SetAsMatrix2f(m2);
    EXPECT_EQ(shader.Param("m2")->AsMatrix2f(), m2);
    const TMatrix3f m3{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    shader.Param("m3")->SetAsMatrix3f(m3);
    EXPECT_EQ(shader.Param("m3")->AsMatrix3f(), m3);
    TMatrix4f m4{};
    // Numbers the elements row by row from 0 to 15, so row 2, column 3 holds 2 * 4 + 3 = 11.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m4[r][c] = static_cast<float>(r * 4 + c);
    shader.Param("m4")->SetAsMatrix4f(m4);
    EXPECT_EQ(shader.Param("m4")->AsMatrix4f(), m4);

    // A texture goes on its unit, the sampler points there, and unit 0 is active again.
    TGLTexture texture(nullptr);
    texture.SetImageClassName("TGLBlankImage");
    shader.Param("tex")->SetAsTexture2D(2, &texture);
    EXPECT_EQ(GetInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    // The binding query answers for the active unit, so unit 2 has to be selected to see the
    // texture there. Unit 0 is put back afterwards.
    glActiveTexture(GL_TEXTURE2);
    EXPECT_EQ(GetInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture.TextureHandle()->Handle()));
    glActiveTexture(GL_TEXTURE0);
    // A sampler uniform holds a unit number, so 2 comes back and not the texture's handle.
    EXPECT_EQ(shader.Param("tex")->GetAsCustomTexture(2, GL_TEXTURE_2D), 2u);
    shader.GetProgramHandle()->EndUseProgramObject();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLSLShaderGL, WithBothProgramsOffItDisablesWithoutAReactionAndObjectsDrawPlain)
{
    TGLSLShader shader(nullptr);
    // A reaction would raise.
    shader.SetFailedInitAction(fiaReRaiseException);
    // An exception would escape from DrawWith here. The normal return with one pass shows that the
    // reaction was not used.
    EXPECT_EQ(DrawWith(shader), 1);
    EXPECT_FALSE(shader.Enabled());
    EXPECT_EQ(shader.GetProgramHandle(), nullptr);
    EXPECT_EQ(Middle(), white);
}

TEST_F(GLSLShaderGL, CompileAndLinkFailuresReachTheReactionAndLeaveTheShaderOffAndClean)
{
    // A broken stage names the shader and the stage, then gives the driver's log.
    {
        TGLSLShader shader(nullptr);
        shader.SetName("GLSLShader1");
        SetPrograms(shader, kVertexShader, kBrokenShader);
        shader.SetFailedInitAction(fiaReRaiseException);
        // Only the start is compared, as the log that follows depends on the driver.
        EXPECT_TRUE(StartsWith(ErrorOf([&] { DrawWith(shader); }), "GLSLShader1 (TGLFragmentShaderHandle): \n"));
        EXPECT_FALSE(shader.Enabled());
        // The failure switched the shader off. Without this the next drawing would not try to
        // build, and the silent reaction would go untested.
        shader.SetEnabled(true);
        shader.SetFailedInitAction(fiaSilentDisable);
        EXPECT_EQ(DrawWith(shader), 1);
        EXPECT_FALSE(shader.Enabled());
        EXPECT_EQ(Middle(), white);
    }
    // A link failure gives the program's log.
    {
        // Links the same two texts by hand to learn what this driver says, since the wording
        // differs between drivers and cannot be written into the test.
        GLuint vertex = glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
        GLuint fragment = glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
        GLuint program = glCreateProgramObjectARB();
        for (auto [object, text] : {std::pair{vertex, kVertexShader}, std::pair{fragment, kUnlinkableShader}}) {
            // A null length array tells GL that the text ends at its zero character.
            glShaderSourceARB(object, 1, &text, nullptr);
            glCompileShaderARB(object);
            glAttachObjectARB(program, object);
        }
        glLinkProgramARB(program);
        std::string log(4096, '\0');
        GLsizei length = 0;
        glGetInfoLogARB(program, static_cast<GLsizei>(log.size()), &length, log.data());
        // The length returned leaves out the terminating zero, so the cut drops that and the
        // unused rest of the buffer. Otherwise the comparison below could not succeed.
        log.resize(static_cast<size_t>(length));
        for (GLuint object : {vertex, fragment, program})
            glDeleteObjectARB(object);
        ASSERT_FALSE(log.empty());

        TGLSLShader shader(nullptr);
        SetPrograms(shader, kVertexShader, kUnlinkableShader);
        shader.SetFailedInitAction(fiaReRaiseException);
        // The whole text is equal: unlike a compile failure, a link failure has no shader or stage
        // name in front of the log.
        EXPECT_EQ(ErrorOf([&] { DrawWith(shader); }), log);
    }
    // The default reaction raises; the shader is then off, and the next frame draws plain with no GL error left.
    {
        TGLSLShader shader(nullptr);
        SetPrograms(shader, kVertexShader, kBrokenShader);
        // No reaction is chosen here. The default gives the standard message and not the driver's
        // log that fiaReRaiseException lets through.
        EXPECT_EQ(ErrorOf([&] { DrawWith(shader); }), "Your hardware/driver doesn't support shader TGLSLShader!");
        EXPECT_FALSE(shader.Enabled());
        EXPECT_FALSE(shader.Active());
        EXPECT_EQ(shader.GetProgramHandle(), nullptr);
        EXPECT_EQ(shader.GetParameterObject()->ProgramObject(), nullptr);
        // The shader is off, so the broken text is not built again and nothing is raised.
        EXPECT_EQ(DrawWith(shader), 1);
        EXPECT_EQ(Middle(), white);
        EXPECT_EQ(CurrentProgram(), 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // A failing OnInitialize counts as a failed build and leaves no program current.
    {
        TGLSLShader shader(nullptr);
        SetPrograms(shader, kVertexShader, kGreenShader);
        shader.SetFailedInitAction(fiaReRaiseException);
        THandlers handlers;
        // By now the program is linked and current. The exception comes from the handler, and its
        // own message has to arrive.
        handlers.init = [](TGLCustomGLSLShader* s) { s->Param("absent"); };
        handlers.Attach(shader);
        EXPECT_TRUE(StartsWith(ErrorOf([&] { DrawWith(shader); }), "Unknown uniform \"absent\""));
        EXPECT_FALSE(shader.Enabled());
        EXPECT_EQ(CurrentProgram(), 0);
    }
}

TEST_F(GLSLShaderGL, AMissingExtensionDisablesWithTheStandardMessage)
{
    TGLSLShader shader(nullptr);
    SetPrograms(shader, kVertexShader, kGreenShader);
    // This flag outlives the test. ErrorOf catches what the drawing raises, so the line that sets
    // it back is reached.
    GL_ARB_fragment_shader = false;
    const std::string message = ErrorOf([&] { DrawWith(shader); });
    GL_ARB_fragment_shader = true;
    EXPECT_EQ(message, "Your hardware/driver doesn't support shader TGLSLShader!");
    EXPECT_FALSE(shader.Enabled());
    EXPECT_EQ(DrawWith(shader), 1);
}

TEST_F(GLSLShaderGL, AssignReleasesSoTheNextApplicationCompilesTheCopiedTexts)
{
    TGLSLShader shader(nullptr);
    SetPrograms(shader, kVertexShader, kColourShader);
    THandlers handlers;
    handlers.apply = [](TGLCustomGLSLShader* s) {
        // After the Assign the text is the green one, which has no such uniform, and Param would
        // raise if the handler were still called.
        if (s->FragmentProgram()->Code()->Text().find("uniform vec4 colour") != std::string::npos)
            s->Param("colour")->SetAsVector4f({1, 0, 0, 1});
    };
    handlers.Attach(shader);
    DrawWith(shader);
    EXPECT_EQ(Middle(), (TRGBA{255, 0, 0, 255}));

    TGLSLShader green(nullptr);
    SetPrograms(green, kVertexShader, kGreenShader);
    // The old program has to go with the old texts. If it were kept, the next drawing would still
    // be red.
    shader.Assign(&green);
    EXPECT_FALSE(shader.Initialized());
    EXPECT_EQ(shader.GetProgramHandle(), nullptr);
    DrawWith(shader);
    EXPECT_EQ(Middle(), (TRGBA{0, 255, 0, 255}));
}

TEST_F(GLSLShaderGL, ParametersNeedABuiltProgram)
{
    TGLSLShader shader(nullptr);
    SetPrograms(shader, kVertexShader, kColourShader);
    EXPECT_TRUE(
        StartsWith(ErrorOf([&] { shader.Param("colour"); }), "Unknown uniform \"colour\" or program not in use"));
    // DirectParam needs a built program as well, and its message shows the location in place of a
    // name.
    EXPECT_TRUE(StartsWith(ErrorOf([&] { shader.DirectParam(3); }), "Unknown uniform \"3\" or program not in use"));
    DrawWith(shader);
    // Param returns the shared parameter object, not a new one. A pointer kept from an earlier
    // call therefore refers to the uniform chosen last.
    EXPECT_EQ(shader.Param("colour"), shader.GetParameterObject());
    // A release frees the program, and the parameter object forgets it.
    shader.ReleaseShader();
    EXPECT_EQ(shader.GetParameterObject()->ProgramObject(), nullptr);
    EXPECT_TRUE(StartsWith(ErrorOf([&] { shader.Param("colour"); }), "Unknown uniform \"colour\""));
}

// Built shaders freed while their context lives and after it has gone.
TEST(ShaderLifetime, ShadersGoBeforeOrAfterTheirContext)
{
    for (bool contextFirst : {false, true}) {
        SCOPED_TRACE(contextFirst);
        TGLContext* context = GLContextManager->CreateContext();
        context->CreateMemoryContext(0, 16, 16, 1);
        context->Activate();
        // Created with new because the order of deletion is what is tested.
        auto* glsl = new TGLSLShader(nullptr);
        glsl->VertexProgram()->Code()->SetText(kVertexShader);
        glsl->FragmentProgram()->Code()->SetText(kGreenShader);
        DrawWith(*glsl);
        ASSERT_NE(glsl->GetProgramHandle(), nullptr);
        auto* phong = new TGLPhongShader(nullptr);
        DrawWith(*phong);
        // Kept as a plain number, to ask GL about it after the shader has been deleted.
        const GLuint vertexProgram = phong->VertexProgramHandle();
        ASSERT_NE(vertexProgram, 0u);
        // In both orders the deletions below start with this context inactive.
        context->Deactivate();
        if (contextFirst) {
            delete context;
            // Deleting the context has already emptied the handles of the living shaders, so their
            // own deletion afterwards has no GL object left to free.
            EXPECT_FALSE(glsl->Initialized());
            EXPECT_EQ(glsl->GetProgramHandle(), nullptr);
            EXPECT_EQ(phong->VertexProgramHandle(), 0u);
            delete glsl;
            delete phong;
        } else {
            delete glsl;
            delete phong;
            // GL can be asked about the program only with the context current. The name must be
            // gone although the shader was deleted while the context was inactive.
            context->Activate();
            EXPECT_FALSE(glIsProgramARB(vertexProgram));
            context->Deactivate();
            delete context;
        }
    }
}

} // namespace
} // namespace vx
