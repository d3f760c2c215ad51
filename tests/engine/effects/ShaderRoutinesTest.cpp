// The shader routines (blending presets, screen quads, frame-buffer copies) and the generic writers of the
// parameter accessor: which typed operation a number of values or a texture's target reaches.
#include "engine/effects/GLCustomShader.h"
#include "engine/effects/GLSLShader.h"
#include "engine/effects/ShaderTestSupport.h"
#include "support/ErrorText.h"
#include "support/GLFixture.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::GetInteger;
using test::StartsWith;
using test::TGLStub;

// ---- Blending presets ----

TEST(ShaderRoutines, BlendingPresetsSetTheirFunctionInsideOnePushedColourGroup)
{
    // The stub records every GL call as text, so the expected calls are written with the same
    // TGLStub::Call and compared as strings.
    TGLStub stub;
    struct TCase {
        TGLBlendingModeEx mode;
        std::string call;
    };
    // One row per preset, holding the single call that tells it apart. The two alpha-test presets
    // are expected to set glAlphaFunc where the others set glBlendFunc, and bmxSourceAlphaOne and
    // bmxAdditive share one function.
    const TCase cases[] = {
        {bmxSourceAlphaOne, TGLStub::Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE)},
        {bmxTransparency, TGLStub::Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)},
        {bmxAdditive, TGLStub::Call("glBlendFunc", GL_SRC_ALPHA, GL_ONE)},
        {bmxAlphaTest50, TGLStub::Call("glAlphaFunc", GL_GEQUAL, 0.5f)},
        {bmxAlphaTest100, TGLStub::Call("glAlphaFunc", GL_GEQUAL, 1.0f)},
        {bmxModulate, TGLStub::Call("glBlendFunc", GL_DST_COLOR, GL_ZERO)},
        {bmxDestColorOne, TGLStub::Call("glBlendFunc", GL_DST_COLOR, GL_ONE)},
        {bmxDestAlphaOne, TGLStub::Call("glBlendFunc", GL_DST_ALPHA, GL_ONE)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // The recorded list is compared whole, so the calls of the preset before must be gone.
        stub.Clear();
        ApplyBlendingModeEx(c.mode);
        UnApplyBlendingModeEx();
        // GL_COLOR_BUFFER_BIT saves the blend switch together with the blend and alpha functions,
        // so one pop undoes whichever preset was applied. An extra call, a lost pop or a changed
        // order fails the comparison.
        EXPECT_EQ(stub.Calls(), (std::vector<std::string>{TGLStub::Call("glPushAttrib", GL_COLOR_BUFFER_BIT),
                                                          TGLStub::Call("glEnable", GL_BLEND), c.call,
                                                          TGLStub::Call("glPopAttrib")}));
    }
    stub.Clear();
    // The cast makes a value that none of the rows above uses. It must raise before anything
    // reaches GL, since a push made first would stay on the attribute stack without its pop.
    EXPECT_TRUE(
        StartsWith(ErrorOf([] { ApplyBlendingModeEx(static_cast<TGLBlendingModeEx>(8)); }), "Error: unknown type!"));
    EXPECT_TRUE(stub.Calls().empty());
}

// ---- Screen quads ----

// (s, t) then (x, y) of each corner in the order drawn.
using TCorners = std::vector<std::array<float, 4>>;

// Pairs each vertex with the latest texture coordinate before it, as GL itself does with its
// current coordinate. With glTexCoord2f(40, 0) followed by glVertex2f(1, -1) the corner is {40, 0,
// 1, -1}.
TCorners CornersDrawn(const std::vector<std::string>& calls)
{
    TCorners corners;
    std::string texCoord;
    for (const std::string& call : calls) {
        // rfind from position 0 matches only at the start of the text, and the bracket in the
        // prefix keeps out longer names such as glTexCoord2fv.
        if (call.rfind("glTexCoord2f(", 0) == 0) {
            texCoord = call;
        } else if (call.rfind("glVertex2f(", 0) == 0) {
            // Zeroed first because sscanf leaves its targets untouched where the text does not
            // match.
            std::array<float, 4> corner{};
            std::sscanf(texCoord.c_str(), "glTexCoord2f(%f, %f)", &corner[0], &corner[1]);
            std::sscanf(call.c_str(), "glVertex2f(%f, %f)", &corner[2], &corner[3]);
            corners.push_back(corner);
        }
    }
    return corners;
}

// Replays the matrix calls: the deepest push per stack, and whether every stack is back where it started with
// the model-view mode current.
struct TMatrixReplay {
    // Both maps are keyed by matrix mode. A stack that is never pushed gets no entry in deepest,
    // which is why the test looks with count before at.
    std::map<unsigned, int> depth, deepest;
    // The replay assumes the caller enters in model-view mode, so a push before any glMatrixMode
    // counts for that stack.
    unsigned mode = GL_MODELVIEW;
    bool balanced = true;
};

// Works on the recorded text alone, without a context. Nesting is what counts, not the number of
// pushes: push, pop, push, pop gives a deepest value of 1, while push, push, pop, pop gives 2.
TMatrixReplay ReplayMatrices(const std::vector<std::string>& calls)
{
    TMatrixReplay r;
    for (const std::string& call : calls) {
        // A mode call writes straight into r.mode, and the pushes and pops after it are booked on
        // that stack. When the text does not match, sscanf stores nothing and the mode stays.
        if (std::sscanf(call.c_str(), "glMatrixMode(%u)", &r.mode) == 1)
            continue;
        // The depth is raised before it is compared, so the first push gives 1. In the pop branch
        // the decrement is part of the condition and runs for each pop; going below zero marks the
        // replay for good, because a pop followed by a push would end at 0 and pass the check
        // after the loop.
        if (call == "glPushMatrix()")
            r.deepest[r.mode] = std::max(r.deepest[r.mode], ++r.depth[r.mode]);
        else if (call == "glPopMatrix()" && --r.depth[r.mode] < 0)
            r.balanced = false;
    }
    // Catches the opposite mistake, a push that was never popped, on whichever stack it happened.
    for (const auto& [mode, depth] : r.depth)
        r.balanced = r.balanced && depth == 0;
    r.balanced = r.balanced && r.mode == GL_MODELVIEW;
    return r;
}

// One screen quad routine with what it is expected to do. The stub test checks the corners and the
// call counts, and the test with a real context reuses the same rows for drawing only.
struct TQuadCase {
    const char* name;
    std::function<void()> draw;
    TCorners corners;
    // Pushes of the model-view and the projection stacks.
    int modelViewPushes, projectionPushes;
    // Where set, the test expects two glDepthMask calls, one to stop depth writes and one to allow
    // them again.
    bool depthWritesOff;
};

std::vector<TQuadCase> QuadCases()
{
    // Width and height differ so that a routine swapping them draws other corners than expected.
    // The lambdas below capture the size by value, as they are called after this function has
    // returned and a reference would dangle.
    const TGLSize size{40, 30};
    // Texture coordinates from 0 to 1 on the corners of clip space, counter-clockwise from the
    // lower left.
    const TCorners unit = {{0, 0, -1, -1}, {1, 0, 1, -1}, {1, 1, 1, 1}, {0, 1, -1, 1}};
    // The same corners with coordinates counted in texels, so the far corner reads (40, 30)
    // instead of (1, 1).
    const TCorners texels = {{0, 0, -1, -1}, {40, 0, 1, -1}, {40, 30, 1, 1}, {0, 30, -1, 1}};
    // DrawTexturedScreenQuad2 is the odd row: its vertices are in pixels and t runs against y, as
    // t = 30 - y. The corner at y = 0 takes t = 30 and the one at y = 30 takes t = 0.
    return {
        {"DrawTexturedScreenQuad3", [] { DrawTexturedScreenQuad3(); }, unit, 0, 0, false},
        {"DrawTexturedScreenQuad4", [=] { DrawTexturedScreenQuad4(size); }, texels, 0, 0, false},
        {"DrawTexturedScreenQuad", [] { DrawTexturedScreenQuad(); }, unit, 1, 1, false},
        {"DrawTexturedScreenQuad5", [=] { DrawTexturedScreenQuad5(size); }, unit, 1, 1, true},
        {"DrawTexturedScreenQuad6", [=] { DrawTexturedScreenQuad6(size); }, texels, 1, 1, true},
        {"DrawTexturedScreenQuad2",
         [=] { DrawTexturedScreenQuad2(size); },
         {{0, 30, 0, 0}, {0, 0, 0, 30}, {40, 0, 40, 30}, {40, 30, 40, 0}},
         1,
         1,
         true},
    };
}

TEST(ShaderRoutines, ScreenQuadsDrawTheirCornersInOrderAndRestoreTheMatrixStacks)
{
    TGLStub stub;
    for (const TQuadCase& c : QuadCases()) {
        SCOPED_TRACE(c.name);
        stub.Clear();
        c.draw();
        EXPECT_EQ(CornersDrawn(stub.Calls()), c.corners);
        // A single glBegin shows that the four corners belong to one primitive.
        EXPECT_EQ(stub.Count("glBegin"), 1);
        const TMatrixReplay replay = ReplayMatrices(stub.Calls());
        EXPECT_TRUE(replay.balanced);
        EXPECT_EQ(replay.deepest.count(GL_MODELVIEW) ? replay.deepest.at(GL_MODELVIEW) : 0, c.modelViewPushes);
        EXPECT_EQ(replay.deepest.count(GL_PROJECTION) ? replay.deepest.at(GL_PROJECTION) : 0, c.projectionPushes);
        // The stub only counts these calls; that writes end up allowed again is checked with the
        // real context in the next test.
        EXPECT_EQ(stub.Count("glDepthMask"), c.depthWritesOff ? 2 : 0);
        // The rows that push the matrices are also expected to call glDisable once, and those that
        // leave the matrices alone not at all, so the push count serves as the expected number
        // here too.
        EXPECT_EQ(stub.Count("glDisable"), c.modelViewPushes);
    }
}

class ShaderRoutinesGL : public test::TGLFixture {};

// Runs the same rows against a real context and reads the state back, which the call texts alone
// cannot prove.
TEST_F(ShaderRoutinesGL, ScreenQuadsLeaveMatricesModeAndDepthStateAsTheyFoundThem)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Neither matrix is an identity, so a routine that loads an identity and forgets to restore
    // the old matrix is noticed.
    glFrustum(-1, 1, -1, 1, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, -3);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    const auto matrix = [](GLenum which) {
        std::array<float, 16> m{};
        glGetFloatv(which, m.data());
        return m;
    };
    // Exact comparison of floats works here because popping a stack brings back the saved matrix
    // itself and nothing is recomputed.
    const auto modelView = matrix(GL_MODELVIEW_MATRIX);
    const auto projection = matrix(GL_PROJECTION_MATRIX);
    // The state is set up once and not between rows, so anything one routine leaves behind shows
    // in its own row.
    for (const TQuadCase& c : QuadCases()) {
        SCOPED_TRACE(c.name);
        c.draw();
        EXPECT_EQ(matrix(GL_MODELVIEW_MATRIX), modelView);
        EXPECT_EQ(matrix(GL_PROJECTION_MATRIX), projection);
        EXPECT_EQ(GetInteger(GL_MATRIX_MODE), GL_MODELVIEW);
        // GL counts the current matrix as part of the stack, so a stack with nothing pushed has
        // depth 1.
        EXPECT_EQ(GetInteger(GL_MODELVIEW_STACK_DEPTH), 1);
        EXPECT_EQ(GetInteger(GL_PROJECTION_STACK_DEPTH), 1);
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_EQ(GetInteger(GL_DEPTH_WRITEMASK), GL_TRUE);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// ---- Frame-buffer copies ----

std::vector<uint8_t> TexturePixels(GLenum format, int channels)
{
    // Sized for level 0 of a 64 × 64 texture. The channels must match the format, 4 for GL_RGBA,
    // or glGetTexImage would write past the end of the buffer.
    std::vector<uint8_t> pixels(static_cast<size_t>(64 * 64 * channels));
    // Rows follow each other without padding for whatever channel count, which AllPixels relies on
    // when it walks the bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The colour is repeated over the bytes: with four channels byte 5 is compared with colour[1], the
// green of the second pixel. The colour must not be empty, as its size is the divisor.
bool AllPixels(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& colour)
{
    for (size_t i = 0; i < pixels.size(); ++i)
        if (pixels[i] != colour[i % colour.size()])
            return false;
    return true;
}

TEST_F(ShaderRoutinesGL, FrameCopiesFillTheTextureWithTheFrame)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    // The clear colours use only 0 and 1, which survive the conversion to bytes exactly and allow
    // a comparison without tolerance.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    InitTexture(name, TGLSize{64, 64});
    // The texture must stay bound after InitTexture, because the copies below are given only a
    // size and work on the current binding.
    EXPECT_EQ(GetInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(name));
    GLint value = 0;
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) {
        glGetTexParameteriv(GL_TEXTURE_2D, wrap, &value);
        EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    }
    for (GLenum filter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER}) {
        glGetTexParameteriv(GL_TEXTURE_2D, filter, &value);
        EXPECT_EQ(value, GL_LINEAR);
    }
    // Red in the texture shows that InitTexture already copies the frame and does not just reserve
    // the level.
    EXPECT_TRUE(AllPixels(TexturePixels(GL_RGBA, 4), {255, 0, 0, 255}));

    // Into the existing level.
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    CopyScreentoTexture(TGLSize{64, 64});
    EXPECT_TRUE(AllPixels(TexturePixels(GL_RGBA, 4), {0, 255, 0, 255}));

    // A new level without alpha.
    glClearColor(0, 0, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    CopyScreentoTexture2(TGLSize{64, 64});
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &value);
    EXPECT_EQ(value, 0);
    // The frame was cleared with alpha 0, yet 255 is read back: a texture without an alpha channel
    // answers full alpha.
    EXPECT_TRUE(AllPixels(TexturePixels(GL_RGBA, 4), {0, 0, 255, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteTextures(1, &name);
}

// ---- Parameter writers ----

TEST(ShaderParameter, OneToFourValuesReachTheWriterOfThatLength)
{
    TGLStub stub;
    // The driver is described with the ARB shader extensions, and the expected calls below are the
    // ARB forms of the uniform functions.
    stub.ReadDriver("2.0", "GL_ARB_shader_objects GL_ARB_vertex_shader GL_ARB_fragment_shader");
    TGLSLShaderParameter parameter;
    // This number comes back as the first argument of each expected call, the location written to.
    parameter.SetParameterID(5);
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { parameter.SetAsVectorF({1.5f}); }, TGLStub::Call("glUniform1fARB", 5, 1.5f)},
        {[&] {
             parameter.SetAsVectorF({1, 2});
         },
         TGLStub::Call("glUniform2fARB", 5, 1.0f, 2.0f)},
        {[&] {
             parameter.SetAsVectorF({1, 2, 3});
         },
         TGLStub::Call("glUniform3fARB", 5, 1.0f, 2.0f, 3.0f)},
        {[&] {
             parameter.SetAsVectorF({1, 2, 3, 4});
         },
         TGLStub::Call("glUniform4fARB", 5, 1.0f, 2.0f, 3.0f, 4.0f)},
        {[&] { parameter.SetAsVectorI({7}); }, TGLStub::Call("glUniform1iARB", 5, 7)},
        {[&] {
             parameter.SetAsVectorI({7, 8});
         },
         TGLStub::Call("glUniform2iARB", 5, 7, 8)},
        {[&] {
             parameter.SetAsVectorI({7, 8, 9});
         },
         TGLStub::Call("glUniform3iARB", 5, 7, 8, 9)},
        {[&] {
             parameter.SetAsVectorI({7, 8, 9, 10});
         },
         TGLStub::Call("glUniform4iARB", 5, 7, 8, 9, 10)},
    };
    for (const auto& [write, call] : cases) {
        stub.Clear();
        write();
        // Exactly one call may be made, so a writer that also touches another length fails.
        EXPECT_EQ(stub.Calls(), std::vector<std::string>{call});
    }
    // Cleared once for the three bad lengths together, so the check after the loop sees a write
    // made by any of them.
    stub.Clear();
    // Five values and none lie just outside the range on either side. Both must be refused with
    // the message before a uniform is written.
    for (const auto& write : std::vector<std::function<void()>>{[&] {
                                                                    parameter.SetAsVectorF({1, 2, 3, 4, 5});
                                                                },
                                                                [&] { parameter.SetAsVectorF({}); },
                                                                [&] {
                                                                    parameter.SetAsVectorI({1, 2, 3, 4, 5});
                                                                }})
        EXPECT_TRUE(StartsWith(ErrorOf(write), "Vector length must be between 1 to 4"));
    EXPECT_TRUE(stub.Calls().empty());
}

// Records the texture writes it is asked for.
class TRecordingParameter : public TGLCustomShaderParameter {
    VX_CLASS(TRecordingParameter, TGLCustomShaderParameter)
public:
    std::vector<std::string> calls;

    float GetAsVector1f() override { return 0; }
    int32_t GetAsVector1i() override { return 0; }
    TVector2f GetAsVector2f() override { return {}; }
    TVector2i GetAsVector2i() override { return {}; }
    TVector3f GetAsVector3f() override { return {}; }
    TVector3i GetAsVector3i() override { return {}; }
    TVector4f GetAsVector4f() override { return {}; }
    TVector4i GetAsVector4i() override { return {}; }
    void SetAsVector1f(float) override {}
    void SetAsVector1i(int32_t) override {}
    void SetAsVector2i(const TVector2i&) override {}
    void SetAsVector3i(const TVector3i&) override {}
    void SetAsVector4i(const TVector4i&) override {}
    void SetAsVector2f(const TVector2f&) override {}
    void SetAsVector3f(const TVector3f&) override {}
    void SetAsVector4f(const TVector4f&) override {}
    TMatrix2f GetAsMatrix2f() override { return {}; }
    TMatrix3f GetAsMatrix3f() override { return {}; }
    TMatrix4f GetAsMatrix4f() override { return {}; }
    void SetAsMatrix2f(const TMatrix2f&) override {}
    void SetAsMatrix3f(const TMatrix3f&) override {}
    void SetAsMatrix4f(const TMatrix4f&) override {}
    GLuint GetAsCustomTexture(int32_t, GLenum) override { return 0; }
    // The text is built with TGLStub::Call, the same helper the expectations use, so that both are
    // formatted alike.
    void SetAsCustomTexture(int32_t TextureIndex, GLenum TextureTarget, GLuint Value) override
    {
        calls.push_back(TGLStub::Call("SetAsCustomTexture", TextureIndex, TextureTarget, Value));
    }
};

// An image without pixels whose class names the target the test sets.
GLenum vImageTarget = GL_TEXTURE_2D;

class TTargetImage : public TGLTextureImage {
    VX_CLASS(TTargetImage, TGLTextureImage)
public:
    explicit TTargetImage(TPersistent* AOwner) : TGLTextureImage(AOwner) {}
    GLenum TextureTarget() const override { return vImageTarget; }
    TGLBitmap32* GetBitmap32(GLenum) override { return nullptr; }
    void SaveToFile(const std::string&) override {}

protected:
    int32_t GetWidth() const override { return 1; }
    int32_t GetHeight() const override { return 1; }
};

// Gives the texture an image that reports the wanted target. The class must be registered before
// its name is set, since the name is all the texture is given to find it by.
void UseTargetImage(TGLTexture& texture, GLenum target)
{
    // The initialiser of a static local runs on the first call only, so the class is registered
    // once however many textures are prepared.
    static const bool registered = [] {
        RegisterGLTextureImageClass<TTargetImage>();
        return true;
    }();
    (void)registered;
    // Set before the image class is chosen, so the new image reports this target from the start.
    vImageTarget = target;
    texture.SetImageClassName("TTargetImage");
}

class ShaderParameterGL : public test::TGLFixture {};

// Two ways to a target are covered: the typed writers bring their own, while SetToTextureOf takes
// that of the texture's image.
TEST_F(ShaderParameterGL, TexturesGoOnTheTargetOfTheirWriterOrOfTheirImage)
{
    TRecordingParameter parameter;
    const std::pair<void (TGLCustomShaderParameter::*)(int32_t, TGLTexture*), GLenum> writers[] = {
        {&TGLCustomShaderParameter::SetAsTexture1D, GL_TEXTURE_1D},
        {&TGLCustomShaderParameter::SetAsTexture2D, GL_TEXTURE_2D},
        {&TGLCustomShaderParameter::SetAsTexture3D, GL_TEXTURE_3D},
        {&TGLCustomShaderParameter::SetAsTextureRect, GL_TEXTURE_RECTANGLE},
        {&TGLCustomShaderParameter::SetAsTextureCube, GL_TEXTURE_CUBE_MAP},
    };
    TGLTexture plain(nullptr);
    // The image stays two-dimensional for all five writers, so a recorded target such as
    // GL_TEXTURE_3D can only come from the writer.
    UseTargetImage(plain, GL_TEXTURE_2D);
    for (const auto& [writer, target] : writers) {
        parameter.calls.clear();
        (parameter.*writer)(4, &plain);
        // With a handle of 0 the recorded call would look the same as the unbinding one below, and
        // the comparison would prove nothing.
        ASSERT_NE(plain.TextureHandle()->Handle(), 0u);
        EXPECT_EQ(parameter.calls, std::vector<std::string>{TGLStub::Call("SetAsCustomTexture", 4, target,
                                                                          plain.TextureHandle()->Handle())});
        // No texture unbinds the unit.
        parameter.calls.clear();
        (parameter.*writer)(4, nullptr);
        EXPECT_EQ(parameter.calls, std::vector<std::string>{TGLStub::Call("SetAsCustomTexture", 4, target, 0u)});
    }

    for (GLenum target : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_RECTANGLE, GL_TEXTURE_CUBE_MAP}) {
        SCOPED_TRACE(target);
        // A fresh texture for each target, because GL ties a texture name to the target it is
        // first bound to.
        TGLTexture texture(nullptr);
        // The cube map goes through the engine's own image class instead of the test image.
        if (target == GL_TEXTURE_CUBE_MAP)
            texture.SetImageClassName("TGLCubeMapImage");
        else
            UseTargetImage(texture, target);
        parameter.calls.clear();
        parameter.SetToTextureOf(&texture, 2);
        ASSERT_NE(texture.TextureHandle()->Handle(), 0u);
        EXPECT_EQ(parameter.calls, std::vector<std::string>{TGLStub::Call("SetAsCustomTexture", 2, target,
                                                                          texture.TextureHandle()->Handle())});
    }

    // Through a library material's texture.
    TGLMaterialLibrary library(nullptr);
    TGLLibMaterial* libMaterial = library.Materials()->Add();
    // A target other than GL_TEXTURE_2D, so that a fallback to the two-dimensional one would be
    // noticed.
    UseTargetImage(*libMaterial->Material()->Texture(), GL_TEXTURE_3D);
    parameter.calls.clear();
    parameter.SetToTextureOf(libMaterial, 1);
    EXPECT_EQ(parameter.calls,
              std::vector<std::string>{TGLStub::Call("SetAsCustomTexture", 1, GL_TEXTURE_3D,
                                                     libMaterial->Material()->Texture()->TextureHandle()->Handle())});

    // Any other target: nothing is made.
    TGLTexture arrayTexture(nullptr);
    UseTargetImage(arrayTexture, GL_TEXTURE_2D_ARRAY);
    parameter.calls.clear();
    EXPECT_TRUE(StartsWith(ErrorOf([&] { parameter.SetToTextureOf(&arrayTexture, 0); }), "Error: unknown type!"));
    EXPECT_TRUE(parameter.calls.empty());
    // The target is refused before a handle is asked for, so a failed call leaves no texture name
    // behind.
    EXPECT_FALSE(arrayTexture.IsHandleAllocated());
    // The target is global and would otherwise carry over into later tests.
    vImageTarget = GL_TEXTURE_2D;
    GLContext::ClearGLError();
}

TEST_F(ShaderParameterGL, NoTextureOrLibraryMaterialUnbindsTheUnitAsTheWritersDo)
{
    TRecordingParameter parameter;
    // The casts choose the overload, as a bare nullptr would fit both pointer types. Without an
    // image there is no target to ask for, and the two-dimensional one is expected with handle 0.
    parameter.SetToTextureOf(static_cast<TGLTexture*>(nullptr), 3);
    parameter.SetToTextureOf(static_cast<TGLLibMaterial*>(nullptr), 5);
    EXPECT_EQ(parameter.calls, (std::vector<std::string>{TGLStub::Call("SetAsCustomTexture", 3, GL_TEXTURE_2D, 0u),
                                                         TGLStub::Call("SetAsCustomTexture", 5, GL_TEXTURE_2D, 0u)}));
}

} // namespace
} // namespace vx
