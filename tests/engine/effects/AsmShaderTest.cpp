// Assembler programs on the driver: loading a program text, the assembler shader's build and passes, and the
// Phong shader's passes and picture.
#include "engine/effects/ARBProgram.h"
#include "engine/effects/GLAsmShader.h"
#include "engine/effects/GLPhongShader.h"
#include "engine/effects/ShaderTestSupport.h"
#include "engine/scene/GLStage.h"
#include "support/ErrorText.h"
#include "support/GLFixture.h"
#include "support/GLStub.h"
#include "support/Goldens.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::DrawWith;
using test::GetInteger;
using test::StartsWith;

// Passes the colour through; the fragment program paints it green.
const char* const kVertexProgram = "!!ARBvp1.0\n"
                                   "OPTION ARB_position_invariant;\n"
                                   "MOV result.color, vertex.color;\n"
                                   "END\n";
const char* const kFragmentProgram = "!!ARBfp1.0\n"
                                     "MOV result.color, {0.0, 1.0, 0.0, 1.0};\n"
                                     "END\n";
// A syntax error after the header.
const char* const kBrokenVertexProgram = "!!ARBvp1.0\n"
                                         "MOV result.color, nothing;\n"
                                         "END\n";
const char* const kBrokenFragmentProgram = "!!ARBfp1.0\n"
                                           "MOV result.color, nothing;\n"
                                           "END\n";

// Each target has its own binding, so the vertex and fragment programs are asked for separately.
GLint BoundProgram(GLenum target)
{
    GLint name = 0;
    glGetProgramivARB(target, GL_PROGRAM_BINDING_ARB, &name);
    return name;
}

class ARBProgramGL : public test::TGLFixture {};

TEST_F(ARBProgramGL, AcceptedProgramsLoadAndStayBound)
{
    for (const auto& [target, text] :
         {std::pair{GL_VERTEX_PROGRAM_ARB, kVertexProgram}, std::pair{GL_FRAGMENT_PROGRAM_ARB, kFragmentProgram}}) {
        SCOPED_TRACE(target);
        GLuint handle = 0;
        // The handle goes in as 0, and loading fills in a newly generated name.
        LoadARBProgram(target, text, handle);
        ASSERT_NE(handle, 0u);
        EXPECT_TRUE(glIsProgramARB(handle));
        EXPECT_EQ(BoundProgram(target), static_cast<GLint>(handle));
        // Loading leaves ownership of the name with the caller. Deleting a bound program also
        // returns the target's binding to 0.
        glDeleteProgramsARB(1, &handle);
    }
}

TEST_F(ARBProgramGL, ARejectedProgramRaisesTheDriversPositionAndKeepsItsName)
{
    GLuint handle = 0;
    const std::string message = ErrorOf([&] { LoadARBProgram(GL_VERTEX_PROGRAM_ARB, kBrokenVertexProgram, handle); });
    // The position is GL state that outlasts the exception, so it can be read afterwards and
    // compared with the number in the message. It would be -1 after a successful load. Here it
    // lies beyond 0, since the header is valid and the mistake follows it.
    const GLint position = GetInteger(GL_PROGRAM_ERROR_POSITION_ARB);
    ASSERT_GT(position, 0);
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(StartsWith(message, "ARB Program Error - [Handle: " + std::to_string(handle) +
                                        "][Pos: " + std::to_string(position) + "][Error "))
        << message;
    EXPECT_EQ(message.back(), ']');
    // The rejection is not left in the error queue for the next call.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // A rejected program still has a name, which the caller has to delete just like that of an
    // accepted one.
    glDeleteProgramsARB(1, &handle);
    EXPECT_FALSE(glIsProgramARB(handle));
}

TEST(ARBProgram, AMissingExtensionRaisesBeforeAnyName)
{
    test::TGLStub stub;
    // Only the other target's extension is offered each time, which shows that the check depends
    // on the target.
    stub.ReadDriver("1.5", "GL_ARB_vertex_program");
    GLuint handle = 0;
    EXPECT_EQ(ErrorOf([&] { LoadARBProgram(GL_FRAGMENT_PROGRAM_ARB, kFragmentProgram, handle); }),
              "GL_ARB_fragment_program required!");
    stub.ReadDriver("1.5", "GL_ARB_fragment_program");
    EXPECT_EQ(ErrorOf([&] { LoadARBProgram(GL_VERTEX_PROGRAM_ARB, kVertexProgram, handle); }),
              "GL_ARB_vertex_program required!");
    EXPECT_EQ(handle, 0u);
    // The extension check comes before a name is generated, so a failure leaves nothing to delete.
    EXPECT_EQ(stub.Count("glGenProgramsARB"), 0);
}

// ---- Assembler shader ----

struct TAsmHandlers : TObject {
    int applies = 0, inits = 0, unApplies = 0, morePasses = 0;
    void Applied(TGLCustomAsmShader*) { ++applies; }
    void Initialized(TGLCustomAsmShader*) { ++inits; }
    // Asks for as many further passes as morePasses says, then stops. With 2 the answers are true,
    // true and false, so the object is drawn three times. The counter goes on below zero, which
    // still means no more passes.
    void UnApplied(TGLCustomAsmShader*, bool& more)
    {
        ++unApplies;
        more = morePasses-- > 0;
    }
};

class AsmShaderGL : public test::TGLFixture {
protected:
    // Setting the texts is all the tests do to bring both programs into use. Whether a program is
    // still enabled after a failed build is read from the shader later.
    void SetPrograms(TGLCustomShader& shader, const char* vertex, const char* fragment)
    {
        shader.VertexProgram()->Code()->SetText(vertex);
        shader.FragmentProgram()->Code()->SetText(fragment);
    }
};

TEST_F(AsmShaderGL, WithBothProgramsOffItDisablesAndReactsWithAnEmptyText)
{
    // No program text is set, so neither program is in use and the build has nothing to load. That
    // counts as a failed initialisation.
    TGLAsmShader shader(nullptr);
    // The empty text makes a re-raise fall back on the standard message.
    shader.SetFailedInitAction(fiaReRaiseException);
    EXPECT_EQ(ErrorOf([&] { DrawWith(shader); }), "Your hardware/driver doesn't support shader TGLAsmShader!");
    EXPECT_FALSE(shader.Enabled());
    EXPECT_FALSE(shader.Active());
    // The failure above switched the shader off, so it must be enabled again for the next reaction
    // to be reached.
    shader.SetEnabled(true);
    shader.SetFailedInitAction(fiaSilentDisable);
    // The silent reaction raises nothing. The object is still drawn once, without the shader,
    // which ends up disabled as before.
    EXPECT_EQ(DrawWith(shader), 1);
    EXPECT_FALSE(shader.Enabled());
}

TEST_F(AsmShaderGL, ARejectedProgramIsSwitchedOffAndNamedInTheFailure)
{
    struct TCase {
        const char *vertex, *fragment, *prefix;
        // Expected state of each program after the failure. Only a rejected program is switched
        // off; one that loaded stays enabled, although its handle is gone.
        bool vertexOn, fragmentOn;
    };
    const TCase cases[] = {
        {kBrokenVertexProgram, kFragmentProgram, "VertexProgram error: \rARB Program Error - [Handle: ", false, true},
        {kVertexProgram, kBrokenFragmentProgram, "FragmentProgram error: \rARB Program Error - [Handle: ", true, false},
        // The fragment program's failure replaces the vertex program's.
        {kBrokenVertexProgram, kBrokenFragmentProgram, "FragmentProgram error: \rARB Program Error - [Handle: ", false,
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.prefix);
        TGLAsmShader shader(nullptr);
        SetPrograms(shader, c.vertex, c.fragment);
        // This reaction lets the program's own error text through, which the cases need to see
        // which program failed. The default reaction, tested at the end, replaces it with the
        // standard message.
        shader.SetFailedInitAction(fiaReRaiseException);
        const std::string message = ErrorOf([&] { DrawWith(shader); });
        EXPECT_TRUE(StartsWith(message, c.prefix)) << message;
        EXPECT_FALSE(shader.Enabled());
        EXPECT_EQ(shader.VertexProgram()->Enabled(), c.vertexOn);
        EXPECT_EQ(shader.FragmentProgram()->Enabled(), c.fragmentOn);
        // Disabling released the shader and deleted what had loaded.
        EXPECT_FALSE(shader.Initialized());
        EXPECT_EQ(shader.VertexProgramHandle(), 0u);
        EXPECT_EQ(shader.FragmentProgramHandle(), 0u);
    }
    // The default reaction raises the standard message.
    TGLAsmShader shader(nullptr);
    SetPrograms(shader, kBrokenVertexProgram, kFragmentProgram);
    EXPECT_EQ(ErrorOf([&] { DrawWith(shader); }), "Your hardware/driver doesn't support shader TGLAsmShader!");
}

TEST_F(AsmShaderGL, EventsApplyAndAskForPassesAndAReleaseDeletesThePrograms)
{
    TGLAsmShader shader(nullptr);
    SetPrograms(shader, kVertexProgram, kFragmentProgram);
    TAsmHandlers handlers;
    shader.OnApply = MakeMethod<&TAsmHandlers::Applied>(&handlers);
    shader.OnInitialize = MakeMethod<&TAsmHandlers::Initialized>(&handlers);
    shader.OnUnApply = MakeMethod<&TAsmHandlers::UnApplied>(&handlers);
    handlers.morePasses = 2;
    EXPECT_EQ(DrawWith(shader), 3);
    // Apply runs once, before the first pass. Each later pass comes from an UnApply that asked for
    // more, hence three UnApply calls for three passes.
    EXPECT_EQ(handlers.applies, 1);
    EXPECT_EQ(handlers.unApplies, 3);
    EXPECT_EQ(handlers.inits, 1);
    EXPECT_TRUE(shader.Enabled());
    // The names are kept because ReleaseShader sets the shader's handles to 0, and the test still
    // has to ask GL whether the programs are gone.
    const GLuint vertex = shader.VertexProgramHandle();
    const GLuint fragment = shader.FragmentProgramHandle();
    EXPECT_TRUE(glIsProgramARB(vertex));
    EXPECT_TRUE(glIsProgramARB(fragment));
    // Loading leaves the programs bound but not enabled: that is the events' business.
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_PROGRAM_ARB));

    shader.ReleaseShader();
    EXPECT_FALSE(glIsProgramARB(vertex));
    EXPECT_FALSE(glIsProgramARB(fragment));
    EXPECT_EQ(shader.VertexProgramHandle(), 0u);
    // A released shader is not dead: the next drawing builds it again, so the initialise event
    // fires a second time and new programs are loaded.
    DrawWith(shader);
    EXPECT_EQ(handlers.inits, 2);
    EXPECT_NE(shader.VertexProgramHandle(), 0u);
}

TEST_F(AsmShaderGL, AMissingExtensionDisablesWithTheStandardMessage)
{
    struct TCase {
        // A factory is used because the cases need different classes, each made afresh in the
        // loop.
        std::function<TGLCustomAsmShader*()> make;
        // Points to the global flag for one extension. The loop clears it only for the drawing, so
        // the flag has to be set again before the next case.
        bool* flag;
        const char* message;
    };
    const TCase cases[] = {
        {[] { return new TGLAsmShader(nullptr); }, &GL_ARB_fragment_program,
         "Your hardware/driver doesn't support shader TGLAsmShader!"},
        {[] { return new TGLAsmShader(nullptr); }, &GL_ARB_vertex_program,
         "Your hardware/driver doesn't support shader TGLAsmShader!"},
        {[] { return new TGLPhongShader(nullptr); }, &GL_ARB_multitexture,
         "Your hardware/driver doesn't support shader TGLPhongShader!"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.message);
        // The shader is created while the extension still counts as present, so the failure comes
        // from the drawing and not from the constructor.
        std::unique_ptr<TGLCustomAsmShader> shader(c.make());
        SetPrograms(*shader, kVertexProgram, kFragmentProgram);
        *c.flag = false;
        // ErrorOf catches the exception and returns its text, so the line that restores the flag
        // is reached even though the drawing fails.
        const std::string message = ErrorOf([&] { DrawWith(*shader); });
        *c.flag = true;
        EXPECT_EQ(message, c.message);
        EXPECT_FALSE(shader->Enabled());
    }
}

// ---- Phong shader ----

using TColour = std::array<float, 4>;

// The array has room for four floats, so this suits only states with at most four values, such as
// a colour.
TColour GetFloats(GLenum name)
{
    TColour value{};
    glGetFloatv(name, value.data());
    return value;
}

// What one drawing of the Phong shader saw.
struct TPass {
    bool blend, vertexProgram, fragmentProgram, lighting;
    GLint depthFunc;
    // The light's diffuse colour is read from the fragment program's local parameter 0. It says
    // something only for a pass drawn with the programs on.
    TColour lightDiffuse, colour;
};

class PhongShaderGL : public test::TGLFixture {
protected:
    void SetUp() override
    {
        // The base fixture has to run first, as the lines below already make GL calls.
        TGLFixture::SetUp();
        // Starts with no light on, so a test's number of passes depends only on the lights it
        // enables itself.
        for (int i = 0; i < GetInteger(GL_MAX_LIGHTS); ++i)
            glDisable(GL_LIGHT0 + i);
        glEnable(GL_LIGHTING);
        // The two ambient colours multiply to 0.5 x 0.5 = 0.25, 0.25 x 1 = 0.25 and 1 x 0.5 = 0.5,
        // the value of kAmbient. These numbers are exact in binary, so the tests can compare them
        // without a tolerance.
        const TColour sceneAmbient{0.5f, 0.25f, 1, 1};
        const TColour materialAmbient{0.5f, 1, 0.5f, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, sceneAmbient.data());
        glMaterialfv(GL_FRONT, GL_AMBIENT, materialAmbient.data());
        // Each light gets a colour of its own, so the recorded parameter tells which light a pass
        // was drawn for.
        const TColour diffuse0{1, 0, 0, 1}, diffuse3{0, 0, 1, 1};
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse0.data());
        glLightfv(GL_LIGHT3, GL_DIFFUSE, diffuse3.data());
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // GL_GREATER differs both from GL's default and from the GL_LEQUAL expected during light
        // passes. A shader that reset the state to a default and did not restore it would be
        // noticed.
        glDepthFunc(GL_GREATER);
    }

    std::vector<TPass> Draw(TGLPhongShader& shader)
    {
        std::vector<TPass> passes;
        // The callback runs once for each pass the shader asks for. It takes the state before
        // drawing the quad, so the entries show what that pass was drawn with, and their number is
        // the number of passes.
        DrawWith(shader, [&] {
            TPass pass{};
            pass.blend = glIsEnabled(GL_BLEND);
            pass.vertexProgram = glIsEnabled(GL_VERTEX_PROGRAM_ARB);
            pass.fragmentProgram = glIsEnabled(GL_FRAGMENT_PROGRAM_ARB);
            pass.lighting = glIsEnabled(GL_LIGHTING);
            glGetProgramLocalParameterfvARB(GL_FRAGMENT_PROGRAM_ARB, 0, pass.lightDiffuse.data());
            pass.colour = GetFloats(GL_CURRENT_COLOR);
            pass.depthFunc = GetInteger(GL_DEPTH_FUNC);
            test::DrawViewportQuad();
            passes.push_back(pass);
        });
        return passes;
    }

    // The state the shader must leave as it found it.
    void ExpectStateAsBefore()
    {
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_PROGRAM_ARB));
        EXPECT_FALSE(glIsEnabled(GL_FRAGMENT_PROGRAM_ARB));
        // The blend factors and the depth function are those set in SetUp, so these checks only
        // make sense in tests that have not changed them.
        EXPECT_EQ(GetInteger(GL_BLEND_SRC), GL_SRC_ALPHA);
        EXPECT_EQ(GetInteger(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(GetInteger(GL_DEPTH_FUNC), GL_GREATER);
        // A depth of 0 means that each attribute push made during the drawing was matched by a
        // pop.
        EXPECT_EQ(GetInteger(GL_ATTRIB_STACK_DEPTH), 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Scene ambient times material ambient.
    static constexpr TColour kAmbient{0.25f, 0.25f, 0.5f, 1};
};

TEST_F(PhongShaderGL, WithoutLightsItDrawsOnceInTheAmbientColour)
{
    TGLPhongShader shader(nullptr);
    const std::vector<TPass> passes = Draw(shader);
    // With no light enabled there is no light pass, and the ambient pass is the only one. It uses
    // the current colour without programs or lighting.
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_FALSE(passes[0].lighting);
    EXPECT_FALSE(passes[0].vertexProgram);
    EXPECT_EQ(passes[0].colour, kAmbient);
    ExpectStateAsBefore();
    test::TRGBAImage image = ReadPixels();
    const uint8_t* pixel = image.Pixel(32, 32);
    // As bytes, 0.25 is 63.75 and 0.5 is 127.5, so 64 and 128 are expected. The tolerance of 1
    // allows for the driver's rounding.
    EXPECT_NEAR(pixel[0], 64, 1);
    EXPECT_NEAR(pixel[1], 64, 1);
    EXPECT_NEAR(pixel[2], 128, 1);
}

TEST_F(PhongShaderGL, EachLightReplacesThenAddsAndTheAmbientComesLast)
{
    TGLPhongShader shader(nullptr);
    // Lights 0 and 3 leave a gap, so the shader has to skip the disabled lights between them and
    // not stop at the first one.
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT3);
    const std::vector<TPass> passes = Draw(shader);
    // Two light passes and the ambient pass make three.
    ASSERT_EQ(passes.size(), 3u);
    // Light 0 replaces.
    EXPECT_FALSE(passes[0].blend);
    EXPECT_TRUE(passes[0].vertexProgram && passes[0].fragmentProgram);
    EXPECT_EQ(passes[0].lightDiffuse, (TColour{1, 0, 0, 1}));
    // The passes draw the same geometry again at the same depth. GL_LEQUAL lets the later ones
    // through, where a strict comparison would reject them.
    EXPECT_EQ(passes[0].depthFunc, GL_LEQUAL);
    // Light 3 adds.
    EXPECT_TRUE(passes[1].blend);
    EXPECT_TRUE(passes[1].vertexProgram && passes[1].fragmentProgram);
    EXPECT_EQ(passes[1].lightDiffuse, (TColour{0, 0, 1, 1}));
    EXPECT_EQ(passes[1].depthFunc, GL_LEQUAL);
    // The ambient adds without programs or lighting.
    EXPECT_TRUE(passes[2].blend);
    // The ambient pass needs only a flat colour, so the programs and lighting used for the lights
    // must be off by then.
    EXPECT_FALSE(passes[2].vertexProgram || passes[2].fragmentProgram || passes[2].lighting);
    EXPECT_EQ(passes[2].colour, kAmbient);
    ExpectStateAsBefore();
    EXPECT_NE(shader.VertexProgramHandle(), 0u);
}

TEST_F(PhongShaderGL, InDesignStateItDoesNothingUnlessEnabledThere)
{
    TGLPhongShader shader(nullptr);
    shader.SetDesigning(true);
    glEnable(GL_LIGHT0);
    const std::vector<TPass> plain = Draw(shader);
    // In design state the object is drawn once with GL's own lighting left on.
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(plain[0].lighting);
    EXPECT_FALSE(plain[0].vertexProgram);
    // The programs are not even loaded, so an idle shader costs no GL names.
    EXPECT_EQ(shader.VertexProgramHandle(), 0u);
    // A shader that does nothing must not leave a push behind either.
    EXPECT_EQ(GetInteger(GL_ATTRIB_STACK_DEPTH), 0);

    shader.SetDesignTimeEnabled(true);
    // Once enabled for design time it works as usual: one pass for light 0 and one for the
    // ambient.
    EXPECT_EQ(Draw(shader).size(), 2u);
    ExpectStateAsBefore();
}

} // namespace
} // namespace vx
