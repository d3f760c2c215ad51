/*
 * Checks the layer that redirects texture coordinate calls to one or several texture units. The
 * xgl names are function pointers, and a mapping call exchanges them for the wrappers of the
 * chosen mode. A stub driver records the GL calls that result, so a test selects a mapping, clears
 * the record, calls the wrappers and compares. The mapping outlives a single test, which is why
 * the fixture resets it before and after, and update brackets and pushed states must be balanced.
 */
#include "engine/base/XOpenGL.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

using namespace vx;
using vx::test::TGLStub;

namespace {

// A stub driver with multitexture; leaves the thread in Null mode with the second unit allowed.
class XOpenGLTest : public ::testing::Test {
protected:
    // The driver is described first, because the modes that use further units raise without
    // multitexture.
    void SetUp() override
    {
        stub.ReadDriver("1.3", "GL_ARB_multitexture");
        xglMapTexCoordToNull();
    }
    // The ban on the second unit also outlives a test and would weaken later mappings, so it is
    // lifted here.
    void TearDown() override
    {
        xglAllowSecondTextureUnit();
        xglMapTexCoordToNull();
    }
    TGLStub stub;
};

// The unit constants are consecutive, so unit n is GL_TEXTURE0_ARB + n.
const GLuint T0 = GL_TEXTURE0_ARB;
const GLuint T1 = GL_TEXTURE1_ARB;
const GLuint T2 = GL_TEXTURE0_ARB + 2;

} // namespace

TEST(XOpenGL, MainThreadStartsInNullMode)
{
    TGLStub stub;
    EXPECT_NE(xglMapTexCoordMode, mtcmUndefined);
    xglMapTexCoordToNull();
    xglTexCoord2f(1, 2);
    xglEnable(GL_TEXTURE_2D);
    xglTexCoordPointer(2, GL_FLOAT, 0, nullptr);
    // In Null mode the wrappers swallow their calls, so nothing reaches the driver, not even the
    // enable.
    EXPECT_TRUE(stub.Calls().empty());
    EXPECT_THROW(xglGetBitWiseMapping(), EAssertionFailed);
}

TEST_F(XOpenGLTest, WrappersInEachMode)
{
    // The expected calls answer the same three wrapper calls in each mode. Where a unit other than
    // the first is touched, it is selected, changed, and unit 0 is selected again, so code outside
    // finds the usual unit active. The arbitrary mode walks its list in the given order and
    // returns to unit 0 even when the list is empty.
    struct Case {
        void (*map)();
        std::vector<std::string> calls;
    } cases[] = {
        {&xglMapTexCoordToMain,
         {TGLStub::Call("glTexCoord2f", 1.f, 2.f), TGLStub::Call("glEnable", GL_TEXTURE_2D),
          TGLStub::Call("glEnableClientState", GL_TEXTURE_COORD_ARRAY)}},
        {&xglMapTexCoordToSecond,
         {TGLStub::Call("glMultiTexCoord2fARB", T1, 1.f, 2.f), TGLStub::Call("glActiveTextureARB", T1),
          TGLStub::Call("glEnable", GL_TEXTURE_2D), TGLStub::Call("glActiveTextureARB", T0),
          TGLStub::Call("glClientActiveTextureARB", T1), TGLStub::Call("glEnableClientState", GL_TEXTURE_COORD_ARRAY),
          TGLStub::Call("glClientActiveTextureARB", T0)}},
        {&xglMapTexCoordToDual,
         {TGLStub::Call("glTexCoord2f", 1.f, 2.f), TGLStub::Call("glMultiTexCoord2fARB", T1, 1.f, 2.f),
          TGLStub::Call("glEnable", GL_TEXTURE_2D), TGLStub::Call("glActiveTextureARB", T1),
          TGLStub::Call("glEnable", GL_TEXTURE_2D), TGLStub::Call("glActiveTextureARB", T0),
          TGLStub::Call("glEnableClientState", GL_TEXTURE_COORD_ARRAY), TGLStub::Call("glClientActiveTextureARB", T1),
          TGLStub::Call("glEnableClientState", GL_TEXTURE_COORD_ARRAY), TGLStub::Call("glClientActiveTextureARB", T0)}},
        {[] {
             xglMapTexCoordToArbitrary(std::vector<GLuint>{T2, T0});
         },
         {TGLStub::Call("glMultiTexCoord2fARB", T2, 1.f, 2.f), TGLStub::Call("glMultiTexCoord2fARB", T0, 1.f, 2.f),
          TGLStub::Call("glActiveTextureARB", T2), TGLStub::Call("glEnable", GL_TEXTURE_2D),
          TGLStub::Call("glActiveTextureARB", T0), TGLStub::Call("glEnable", GL_TEXTURE_2D),
          TGLStub::Call("glActiveTextureARB", T0), TGLStub::Call("glClientActiveTextureARB", T2),
          TGLStub::Call("glEnableClientState", GL_TEXTURE_COORD_ARRAY), TGLStub::Call("glClientActiveTextureARB", T0),
          TGLStub::Call("glEnableClientState", GL_TEXTURE_COORD_ARRAY), TGLStub::Call("glClientActiveTextureARB", T0)}},
        {[] { xglMapTexCoordToArbitrary(std::vector<GLuint>{}); },
         {TGLStub::Call("glActiveTextureARB", T0), TGLStub::Call("glClientActiveTextureARB", T0)}},
    };
    for (const Case& c : cases) {
        xglMapTexCoordToNull();
        c.map();
        // The record is cleared after the switch, so only the wrappers' own calls are compared.
        stub.Clear();
        xglTexCoord2f(1, 2);
        xglEnable(GL_TEXTURE_2D);
        xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        EXPECT_EQ(stub.Calls(), c.calls) << int(xglMapTexCoordMode);
    }
    xglMapTexCoordToSecond();
    stub.Clear();
    const GLfloat v[3] = {1, 2, 3};
    xglTexCoord3fv(v);
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{TGLStub::Call("glMultiTexCoord3fvARB", T1, "[1, 2, 3]")}));
}

TEST_F(XOpenGLTest, UpdateBracketAppliesOnlyTheLastChange)
{
    xglMapTexCoordToMain();
    // Remembers the wrapper itself, to show later that the bracket ended with the same one in
    // place.
    auto* mainWrapper = xglTexCoord2f;
    xglBeginUpdate();
    xglMapTexCoordToMain();
    xglMapTexCoordToDual();
    // Inside a bracket the bit mask already follows the pending Dual mapping: units 0 and 1 give 1
    // + 2 = 3.
    EXPECT_EQ(xglGetBitWiseMapping(), 3u);
    xglBeginUpdate();
    xglMapTexCoordToMain();
    // This closes the inner bracket only. Changes take effect when the outermost one ends.
    xglEndUpdate();
    EXPECT_EQ(xglMapTexCoordMode, mtcmMain);
    xglEndUpdate();
    EXPECT_EQ(xglTexCoord2f, mainWrapper);

    xglBeginUpdate();
    xglMapTexCoordToSecond();
    EXPECT_EQ(xglMapTexCoordMode, mtcmMain);
    xglEndUpdate();
    EXPECT_EQ(xglMapTexCoordMode, mtcmSecond);
    EXPECT_THROW(xglEndUpdate(), EAssertionFailed);
}

TEST_F(XOpenGLTest, ArbitraryUnitsAndBitMasks)
{
    struct Case {
        GLuint mask;
        std::vector<GLuint> units;
    } cases[] = {{5, {T0, T2}}, {0x300, {}}, {0x82, {T1, T0 + 7}}};
    // Bit n of the mask stands for unit n: 5 is 1 + 4 and gives units 0 and 2, and 0x82 gives
    // units 1 and 7. Only the low eight bits count, so 0x300 maps nothing.
    for (const Case& c : cases) {
        xglMapTexCoordToArbitrary(c.mask);
        EXPECT_EQ(xglMappedUnits(), c.units) << c.mask;
        EXPECT_EQ(xglGetBitWiseMapping(), c.mask & 0xFF);
    }
    xglMapTexCoordToDual();
    // The mask is added to the current mapping. Dual has units 0 and 1, and 4 brings in unit 2.
    xglMapTexCoordToArbitraryAdd(4);
    EXPECT_EQ(xglMappedUnits(), (std::vector<GLuint>{T0, T1, T2}));

    // The unit list changes at once inside a bracket.
    xglBeginUpdate();
    xglMapTexCoordToArbitrary(std::vector<GLuint>{T2});
    EXPECT_EQ(xglMappedUnits(), (std::vector<GLuint>{T2}));
    xglEndUpdate();
}

TEST_F(XOpenGLTest, ForbiddenSecondUnit)
{
    xglMapTexCoordToMain();
    xglForbidSecondTextureUnit();
    EXPECT_EQ(xglMapTexCoordMode, mtcmMain);
    // While the second unit is forbidden, a request loses just that unit. Dual falls back to Main,
    // Second has nothing left and becomes Null, and a list drops T1.
    xglMapTexCoordToDual();
    EXPECT_EQ(xglMapTexCoordMode, mtcmMain);
    xglMapTexCoordToSecond();
    EXPECT_EQ(xglMapTexCoordMode, mtcmNull);
    xglMapTexCoordToArbitrary(std::vector<GLuint>{T0, T1});
    EXPECT_EQ(xglMappedUnits(), (std::vector<GLuint>{T0}));
    xglAllowSecondTextureUnit();
    xglMapTexCoordToDual();
    EXPECT_EQ(xglMapTexCoordMode, mtcmDual);
}

TEST_F(XOpenGLTest, PushAndPopRestoreTheModeWithTheCurrentList)
{
    xglMapTexCoordToArbitrary(std::vector<GLuint>{T0});
    xglPushState();
    xglMapTexCoordToMain();
    xglMapTexCoordToArbitrary(std::vector<GLuint>{T2});
    xglMapTexCoordToMain();
    // The stack saves the mode but not the unit list. Arbitrary mode comes back with T2, which was
    // set after the push, and not with T0.
    xglPopState();
    EXPECT_EQ(xglMapTexCoordMode, mtcmArbitrary);
    EXPECT_EQ(xglMappedUnits(), (std::vector<GLuint>{T2}));
    EXPECT_THROW(xglPopState(), EAssertionFailed);
    xglBeginUpdate();
    EXPECT_THROW(xglPushState(), EAssertionFailed);
    // The bracket must be closed even though the push raised, or later mappings would stay
    // pending.
    xglEndUpdate();
}

TEST(XOpenGL, WithoutMultitextureASwitchRaisesAndChangesNothing)
{
    TGLStub stub;
    stub.ReadDriver("1.1", "");
    xglMapTexCoordToMain();
    auto* wrapper = xglEnable;
    for (void (*map)() : {&xglMapTexCoordToDual, &xglMapTexCoordToSecond}) {
        EXPECT_THROW(map(), EAssertionFailed);
        EXPECT_EQ(xglMapTexCoordMode, mtcmMain);
        // An unchanged wrapper shows that the check comes before the function pointers are
        // exchanged, so a failed switch does not leave a half-made mapping.
        EXPECT_EQ(xglEnable, wrapper);
    }
    const std::vector<GLuint> units = xglMappedUnits();
    EXPECT_THROW(xglMapTexCoordToArbitrary(std::vector<GLuint>{T0 + 5, T0 + 6}), EAssertionFailed);
    EXPECT_EQ(xglMapTexCoordMode, mtcmMain);
    EXPECT_EQ(xglMappedUnits(), units);
    stub.Clear();
    xglEnable(GL_TEXTURE_2D);
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{TGLStub::Call("glEnable", GL_TEXTURE_2D)}));
    // This test does not use the fixture, so it has to restore Null mode itself.
    xglMapTexCoordToNull();
}
