/*
 * Checks how the driver's version and extension strings become flags, and how the error checks
 * empty the GL error queue. Most tests feed strings and errors through a stub; the fixture tests
 * run on a real Mesa context. Flags, entry points and the ignore switch are global, so tests that
 * change them by hand put them back at the end.
 */
#include "engine/base/OpenGL1x.h"
#include "engine/base/GLContext.h"
#include "support/GLFixture.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vx;
using vx::test::TGLStub;

TEST(OpenGL1x, HasExtensionExaminesTheFirstWholeWord)
{
    // The order of the words matters: GL_EXT_abgr does stand alone here, but after the longer name
    // that begins with it, and the search does not go on to it.
    const std::string list = "GL_ARB_multisample GL_EXT_abgr_ext GL_EXT_abgr GL_NV_fence";
    struct Case {
        const char* name;
        bool found;
    } cases[] = {
        {"GL_ARB_multisample", true},   // first word
        {"GL_EXT_abgr", false},         // first occurrence is the prefix of a longer name
        {"GL_NV_fence", true},          // last word, no trailing blank
        {"GL_EXT_abgr_ext", true},      // middle word
        {"GL_NV", false},               // prefix only
        {" GL_ARB_multisample", false}, // the leading blank cannot match the first word
        {"GL_ARB_imaging", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasExtension(c.name, list), c.found) << c.name;
    EXPECT_FALSE(HasExtension("GL_A", ""));
}

TEST(OpenGL1x, ParseVersionNumbers)
{
    // The first number with digits on both sides of a dot gives major and minor, wherever it
    // stands in the text; further parts are dropped, as in 1.2.2.0. Without such a pair the result
    // is 0.0.
    struct Case {
        const char* text;
        TGLVersion version;
    } cases[] = {
        {"2.1.2 NVIDIA 169.21", {2, 1}},
        {"1.2.2.0 Vendor Inc.", {1, 2}},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", {4, 5}},
        {"OpenGL ES 3.2 Mesa", {3, 2}},
        {"no version", {0, 0}},
        {".5", {0, 0}},
        {"3.", {0, 0}},
        {"a.b", {0, 0}},
        {"", {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseVersionNumbers(c.text), c.version) << c.text;
    // The wanted version comes first, the present one second. A higher major settles it, so 2.0
    // satisfies 1.5 although its minor is smaller.
    EXPECT_TRUE(VersionAtLeast(1, 5, 2, 0));
    EXPECT_TRUE(VersionAtLeast(1, 5, 1, 5));
    EXPECT_FALSE(VersionAtLeast(2, 1, 2, 0));
}

TEST(OpenGL1x, VersionFlagsFollowTheVersionString)
{
    TGLStub stub;
    struct Case {
        const char* version;
        bool expected[9]; // 1.0 1.1 1.2 1.3 1.4 1.5 2.0 2.1 3.0
    } cases[] = {
        {"1.5.0", {true, true, true, true, true, true, false, false, false}},
        {"3.0", {true, true, true, true, true, true, true, true, true}},
        {"unknown", {true, false, false, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        // Reading the strings again recomputes the flags, so one stub serves all cases. The 1.0
        // flag holds even for a text without a version.
        stub.ReadDriver(c.version, "");
        const bool actual[9] = {GL_VERSION_1_0, GL_VERSION_1_1, GL_VERSION_1_2, GL_VERSION_1_3, GL_VERSION_1_4,
                                GL_VERSION_1_5, GL_VERSION_2_0, GL_VERSION_2_1, GL_VERSION_3_0};
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(actual[i], c.expected[i]) << c.version << " flag " << i;
    }
}

TEST(OpenGL1x, ExtensionFlagQuirks)
{
    TGLStub stub;
    // The flags search with a leading blank, so the first word of the list is missed. The second
    // list moves GL_ARB_multisample off the front and its flag turns true, while an extension that
    // is gone turns false again.
    stub.ReadDriver("2.0", "GL_ARB_multisample GL_EXT_stencil_two_side GL_ARB_multitexture");
    EXPECT_FALSE(GL_ARB_multisample);
    EXPECT_TRUE(GL_EXT_stencil_two_side);
    EXPECT_TRUE(GL_ARB_multitexture);
    stub.ReadDriver("2.0", "GL_ARB_multitexture GL_ARB_multisample");
    EXPECT_TRUE(GL_ARB_multisample);
    EXPECT_FALSE(GL_EXT_stencil_two_side);
    EXPECT_FALSE(WGL_ARB_pbuffer);
    // Reads the capabilities record as a row of bools and ties this flag to position 29, counted
    // from 0. A field inserted ahead of it would shift it.
    EXPECT_EQ(reinterpret_cast<const bool*>(&vGLCapabilities)[29], GL_ARB_multitexture);
}

TEST(OpenGL1x, WindowSystemRoutines)
{
    // Called before the stub exists, when the window system routine has nothing behind it and
    // raises an exception instead of calling through null.
    EXPECT_THROW(wglMakeCurrent(0, nullptr), ENotSupported);
    TGLStub stub;
    EXPECT_EQ(wglGetProcAddress("glEnable"), reinterpret_cast<void*>(glEnable));
    EXPECT_EQ(wglGetProcAddress("glNoSuchEntryPoint"), nullptr);
    EXPECT_EQ(wglSwapIntervalEXT, nullptr);
}

TEST(OpenGL1x, CheckOpenGLErrorDrainsAndRaisesTheFirst)
{
    TGLStub stub;
    // The exception must name the first queued error, while the other three are read and dropped.
    for (GLenum e : {GL_INVALID_VALUE, GL_INVALID_ENUM, GL_OUT_OF_MEMORY, GL_INVALID_OPERATION})
        stub.QueueError(e);
    try {
        CheckOpenGLError();
        FAIL() << "no exception";
    } catch (const vx::EOpenGLError& e) {
        EXPECT_EQ(e.Message(), "error " + std::to_string(GL_INVALID_VALUE));
    }
    EXPECT_EQ(stub.PendingErrors(), 0);

    // At most seven reads after the first.
    for (int i = 0; i < 10; ++i)
        stub.QueueError(GL_INVALID_ENUM);
    EXPECT_THROW(CheckOpenGLError(), vx::EOpenGLError);
    // One read plus seven more takes 8 of the 10 queued errors and leaves 2. The limit keeps a
    // driver that reports errors without end from hanging the loop.
    EXPECT_EQ(stub.PendingErrors(), 2);
    ClearGLError();
    EXPECT_EQ(stub.PendingErrors(), 0);
    EXPECT_NO_THROW(CheckOpenGLError());

    // Clearing makes at most seven reads in both error sets.
    for (void (*clear)() : {&vx::ClearGLError, &GLContext::ClearGLError}) {
        for (int i = 0; i < 10; ++i)
            stub.QueueError(GL_INVALID_ENUM);
        // Resets the recorded calls but not the queued errors: 7 of 10 are then read and 3 remain.
        stub.Clear();
        clear();
        EXPECT_EQ(stub.Count("glGetError"), 7);
        EXPECT_EQ(stub.PendingErrors(), 3);
        // Removes the 3 left over, which would otherwise be counted in the next round.
        ClearGLError();
    }
}

// The two units' flags are one: setting it under either name silences both checks, each of which still raises
// its own exception class, and both drain the queue either way.
TEST(OpenGL1x, OneIgnoreFlagSilencesBothChecks)
{
    TGLStub stub;
    EXPECT_EQ(&GLContext::vIgnoreOpenGLErrors, &vIgnoreOpenGLErrors);
    for (bool* flag : {&vIgnoreOpenGLErrors, &GLContext::vIgnoreOpenGLErrors}) {
        for (bool ignore : {true, false}) {
            *flag = ignore;
            stub.QueueError(GL_INVALID_ENUM);
            stub.QueueError(GL_INVALID_VALUE);
            if (ignore)
                EXPECT_NO_THROW(CheckOpenGLError());
            else
                EXPECT_THROW(CheckOpenGLError(), vx::EOpenGLError);
            // Ignoring errors silences the exception but still empties the queue, so old errors do
            // not surface once the flag is off.
            EXPECT_EQ(stub.PendingErrors(), 0);
            stub.QueueError(GL_INVALID_ENUM);
            if (ignore)
                EXPECT_NO_THROW(GLContext::CheckOpenGLError());
            else
                EXPECT_THROW(GLContext::CheckOpenGLError(), GLContext::EOpenGLError);
            EXPECT_EQ(stub.PendingErrors(), 0);
        }
    }
    // The flag is global, and left set it would silence the checks in later tests.
    vIgnoreOpenGLErrors = false;
}

class OpenGL1xMesa : public vx::test::TGLFixture {};

TEST_F(OpenGL1xMesa, FlagsOfTheDriver)
{
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_EQ(ParseVersionNumbers(version), (TGLVersion{4, 5})) << version;
    EXPECT_TRUE(IsMesaGL());
    EXPECT_TRUE(IsOpenGLVersionMet(3, 0));
    EXPECT_FALSE(IsOpenGLVersionMet(9, 0));
    for (bool flag : {GL_VERSION_1_0, GL_VERSION_1_1, GL_VERSION_1_2, GL_VERSION_1_3, GL_VERSION_1_4, GL_VERSION_1_5,
                      GL_VERSION_2_0, GL_VERSION_2_1, GL_VERSION_3_0, GL_ARB_multitexture, GL_ARB_shader_objects})
        EXPECT_TRUE(flag);
    // Mesa answers every name with an address; support comes from the strings.
    EXPECT_FALSE(GL_NV_register_combiners);
    // A pointer that is not null therefore does not show support; code has to ask the flag before
    // calling.
    EXPECT_NE(glCombinerParameterfNV, nullptr);
    EXPECT_FALSE(GL_NV_vertex_program);
    EXPECT_NE(glBindProgramNV, nullptr);
    // Mesa's list begins with GL_ARB_multisample, which the leading blank of the search misses.
    const std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // With a start position of 0, rfind can match at the front alone, so this tests for a prefix.
    EXPECT_EQ(extensions.rfind("GL_ARB_multisample ", 0), 0u);
    EXPECT_FALSE(GL_ARB_multisample);
    EXPECT_EQ(Context->Acceleration(), chaSoftware);
}

TEST_F(OpenGL1xMesa, ProvokedErrorRaisesTheGLUText)
{
    // Takes a pending error off the queue first, so that the one provoked next is the one raised.
    glGetError();
    // 0xFFFF is no capability, so the driver records GL_INVALID_ENUM, for which GLU has a readable
    // text.
    glEnable(0xFFFF);
    try {
        CheckOpenGLError();
        FAIL() << "no exception";
    } catch (const vx::EOpenGLError& e) {
        EXPECT_EQ(e.Message(), "invalid enumerant");
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(OpenGL1x, InitOpenGLLoadsOnce)
{
    ASSERT_TRUE(InitOpenGL());
    // Kept to show that a second call succeeds without changing the entry points.
    auto* clear = glClear;
    ASSERT_TRUE(InitOpenGL());
    EXPECT_EQ(glClear, clear);
    EXPECT_TRUE(IsOpenGLInitialized());
    // A failed load also drops the library that was loaded before: the state turns uninitialised
    // and the entry points become null.
    EXPECT_FALSE(InitOpenGLFromLibrary("libNoSuchGL.so.7", "GLU32.dll"));
    EXPECT_FALSE(IsOpenGLInitialized());
    EXPECT_EQ(glClear, nullptr);
    // Loads the default library again, because other tests in the process use the same global
    // entry points.
    ASSERT_TRUE(InitOpenGL());
}
