// The combiner language: each line of a table applied on the driver and the texture environment read back, the
// error texts, and that a failing line leaves its unit selected with the lines before it applied.
#include "engine/effects/GLTextureCombiners.h"
#include "engine/effects/ShaderTestSupport.h"
#include "support/ErrorText.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// Feeds combiner-language text to ParseCombinerLine and ApplyCombinerProgram on a live GL context
// and judges the outcome by reading the texture environment back from the driver. The table tests
// pair a source line with expected state or an expected error, and run each row under
// TCombinerFlags, which alters the global extension flags the parser depends on. The fixture puts
// units 0 to 3 in GL_MODULATE mode first, so a unit still reading GL_MODULATE was never switched
// to combining.
GLint EnvOf(int unit, GLenum name)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint value = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, name, &value);
    glActiveTexture(GL_TEXTURE0);
    return value;
}

// The flags a row runs with; restored afterwards.
class TCombinerFlags {
public:
    // The initialiser list saves the three globals before the body overwrites them. The crossbar
    // argument drives two flags because the expected error text names either extension as enough,
    // so a row without crossbar needs both off.
    TCombinerFlags(bool dot3, bool crossbar)
        : dot3_(GL_ARB_texture_env_dot3), crossbar_(GL_ARB_texture_env_crossbar), combine4_(GL_NV_texture_env_combine4)
    {
        GL_ARB_texture_env_dot3 = dot3;
        GL_ARB_texture_env_crossbar = crossbar;
        GL_NV_texture_env_combine4 = crossbar;
    }
    // Restoring in the destructor also covers a row that leaves its loop through an exception.
    ~TCombinerFlags()
    {
        GL_ARB_texture_env_dot3 = dot3_;
        GL_ARB_texture_env_crossbar = crossbar_;
        GL_NV_texture_env_combine4 = combine4_;
    }

private:
    bool dot3_, crossbar_, combine4_;
};

class TextureCombinersGL : public test::TGLFixture {
protected:
    void SetUp() override
    {
        TGLFixture::SetUp();
        // A fatal failure here keeps the test body from running, so no row is judged on a driver
        // without the extensions.
        ASSERT_TRUE(GL_ARB_texture_env_combine && GL_ARB_texture_env_dot3 && GL_ARB_texture_env_crossbar);
        // The mode belongs to the selected unit, so each one is selected in turn. Four units cover
        // tex0 to tex3, the highest destination in the tables.
        for (int unit = 0; unit < 4; ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        }
        glActiveTexture(GL_TEXTURE0);
    }
};

struct TReadBack {
    GLenum name;
    GLint value;
};

TEST_F(TextureCombinersGL, EachLineSetsItsUnitsCombinerState)
{
    // A row lists only the state it cares about, and the environment is not reset between rows.
    // The flags default to on; the "tex1 := tex0" row turns crossbar off to show that reading the
    // unit just before is GL_PREVIOUS and needs no crossbar, unlike tex3 read from unit 0.
    const struct {
        const char* line;
        int unit;
        std::vector<TReadBack> expected;
        bool dot3 = true;
        bool crossbar = true;
    } rows[] = {
        {"tex1 := tex0 * tex1;",
         1,
         {{GL_TEXTURE_ENV_MODE, GL_COMBINE},
          {GL_COMBINE_RGB, GL_MODULATE},
          {GL_SOURCE0_RGB, GL_PREVIOUS},
          {GL_OPERAND0_RGB, GL_SRC_COLOR},
          {GL_SOURCE1_RGB, GL_TEXTURE},
          {GL_OPERAND1_RGB, GL_SRC_COLOR}}},
        {"TEX1 := TEX0 * TEX1;",
         1,
         {{GL_COMBINE_RGB, GL_MODULATE}, {GL_SOURCE0_RGB, GL_PREVIOUS}, {GL_SOURCE1_RGB, GL_TEXTURE}}},
        {"tex0.a := ~col.a",
         0,
         {{GL_COMBINE_ALPHA, GL_REPLACE},
          {GL_SOURCE0_ALPHA, GL_PRIMARY_COLOR},
          {GL_OPERAND0_ALPHA, GL_ONE_MINUS_SRC_ALPHA}}},
        {"tex0.alpha := col.alpha", 0, {{GL_COMBINE_ALPHA, GL_REPLACE}, {GL_OPERAND0_ALPHA, GL_SRC_ALPHA}}},
        {"tex0 := tex0 + col - 0.5",
         0,
         {{GL_COMBINE_RGB, GL_ADD_SIGNED}, {GL_SOURCE0_RGB, GL_TEXTURE}, {GL_SOURCE1_RGB, GL_PRIMARY_COLOR}}},
        {"tex0 := tex0 + 1-col",
         0,
         {{GL_COMBINE_RGB, GL_ADD}, {GL_SOURCE1_RGB, GL_PRIMARY_COLOR}, {GL_OPERAND1_RGB, GL_ONE_MINUS_SRC_COLOR}}},
        {"tex0 := tex0 - envcol",
         0,
         {{GL_COMBINE_RGB, GL_SUBTRACT}, {GL_SOURCE0_RGB, GL_TEXTURE}, {GL_SOURCE1_RGB, GL_CONSTANT}}},
        {"tex2 := interpolate(tex, tex1, col.a)",
         2,
         {{GL_COMBINE_RGB, GL_INTERPOLATE},
          {GL_SOURCE0_RGB, GL_TEXTURE},
          {GL_SOURCE1_RGB, GL_PREVIOUS},
          {GL_SOURCE2_RGB, GL_PRIMARY_COLOR},
          {GL_OPERAND2_RGB, GL_SRC_ALPHA}}},
        {"tex0 := dot3(tex0, constantcolor)", 0, {{GL_COMBINE_RGB, GL_DOT3_RGB}, {GL_SOURCE1_RGB, GL_CONSTANT}}},
        {"tex1 := tex0", 1, {{GL_COMBINE_RGB, GL_REPLACE}, {GL_SOURCE0_RGB, GL_PREVIOUS}}, true, false},
        {"tex0 := tex3", 0, {{GL_SOURCE0_RGB, GL_TEXTURE3}}},
        {"Tex1 := ~Col.RGB * TEX",
         1,
         {{GL_SOURCE0_RGB, GL_PRIMARY_COLOR}, {GL_OPERAND0_RGB, GL_ONE_MINUS_SRC_COLOR}, {GL_SOURCE1_RGB, GL_TEXTURE}}},
        {"  tex3 := primarycolor  ", 3, {{GL_SOURCE0_RGB, GL_PRIMARY_COLOR}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        TCombinerFlags flags(row.dot3, row.crossbar);
        ParseCombinerLine(row.line);
        // Has to come before the read-back, since EnvOf ends on unit 0 and would hide a wrong
        // selection.
        EXPECT_EQ(test::GetInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
        for (const TReadBack& r : row.expected)
            EXPECT_EQ(EnvOf(row.unit, r.name), r.value) << std::hex << r.name;
        // GL keeps an error flag until it is read, so reading it in each row ties an error to the
        // line that raised it.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(TextureCombinersGL, CommentsEmptyLinesAndASemicolonChangeNothing)
{
    for (const char* line : {"// tex0 := col", "", "   ", ";", " ; ", "\t;\t"}) {
        SCOPED_TRACE(line);
        ParseCombinerLine(line);
        // Nothing resets unit 0 inside the loop; had the commented-out assignment been parsed, the
        // mode would read GL_COMBINE here.
        EXPECT_EQ(EnvOf(0, GL_TEXTURE_ENV_MODE), GL_MODULATE);
    }
}

TEST_F(TextureCombinersGL, ErrorsCarryTheirTextsAndLeaveTheFailingUnitSelected)
{
    const struct {
        const char* line;
        const char* message;
        // The unit named on the left once the parser has selected it; -1 marks rows refused at the
        // destination, before any selection.
        int selectedUnit;
        bool dot3 = true;
        bool crossbar = true;
    } rows[] = {
        {"tex0 := 1-col", "invalid argument : \"1\"", 0},
        {"tex0 := dot3(tex0, col)", "Requires GL_ARB_texture_env_dot3", 0, false},
        {"tex0 := dot3(tex0)", "Invalid parameter count", 0},
        {"tex1 := interpolate(tex0, col", "Invalid parameter count", 1},
        {"tex0 := lerp(tex0, col)", "Invalid function \"lerp\"", 0},
        {"tex2 := tex0", "Requires GL_ARB_texture_env_crossbar or NV_texture_env_combine4", 2, true, false},
        {"tex0 := tex8", "invalid argument : \"tex8\"", 0},
        {"tex := col", "Invalid destination texture unit \"tex\"", -1},
        {"foo := col", "Invalid destination \"foo\"", -1},
        {"tex0 col", "Invalid destination \"\"", -1},
        {"tex0 := col.x", "invalid argument : \"col.x\"", 0},
        {"Tex1 := ~Col.B * TEX", "invalid argument : \"~col.b\"", 1},
        {"tex0 := tex0\t* col", "invalid argument : \"tex0\t\"", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        TCombinerFlags flags(row.dot3, row.crossbar);
        // No row selects unit 3, so a selection left alone can be told from one moved to unit 0, 1
        // or 2.
        glActiveTexture(GL_TEXTURE3);
        // Stays empty when nothing is thrown, which makes the comparison below fail for a line
        // wrongly accepted.
        std::string className;
        try {
            ParseCombinerLine(row.line);
        } catch (const ETextureCombinerError& e) {
            className = e.ClassName();
            EXPECT_EQ(std::string(e.what()), row.message);
        }
        EXPECT_EQ(className, "ETextureCombinerError");
        // With crossbar off "tex2 := tex0" expects GL_TEXTURE2, while "foo := col" expects the
        // GL_TEXTURE3 set above.
        EXPECT_EQ(test::GetInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE0 + (row.selectedUnit < 0 ? 3 : row.selectedUnit));
        glActiveTexture(GL_TEXTURE0);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureCombinersGL, AProgramStopsAtItsFailingLineWithTheEarlierLinesApplied)
{
    const std::string program = "// modulate two textures\r\n"
                                "tex1 := tex0 * tex1;\r\n"
                                "\r\n"
                                "tex2 := tex1 + col;\r\n"
                                "tex3 := foo;\r\n"
                                "tex0 := col\r\n";
    EXPECT_EQ(ErrorOf([&] { ApplyCombinerProgram(program); }), "invalid argument : \"foo\"");
    EXPECT_EQ(EnvOf(1, GL_COMBINE_RGB), GL_MODULATE);
    EXPECT_EQ(EnvOf(2, GL_COMBINE_RGB), GL_ADD);
    // The unit is already in GL_COMBINE although its argument was refused: the mode is set before
    // the right-hand side is resolved.
    EXPECT_EQ(EnvOf(3, GL_TEXTURE_ENV_MODE), GL_COMBINE);
    EXPECT_EQ(EnvOf(0, GL_TEXTURE_ENV_MODE), GL_MODULATE) << "the line after the error is not applied";

    GL_ARB_texture_env_combine = false;
    const std::string message = ErrorOf([&] { ApplyCombinerProgram("tex0 := col"); });
    // Reached even though the program fails, because ErrorOf turns the exception into its text.
    // Left off, the flag would make later tests fail in SetUp.
    GL_ARB_texture_env_combine = true;
    EXPECT_EQ(message, "Requires GL_ARB_texture_env_combine support");
    EXPECT_EQ(EnvOf(0, GL_TEXTURE_ENV_MODE), GL_MODULATE);
}

TEST(TextureCombiners, StripBlanksRemovesSpacesOnly)
{
    // The tab survives, in keeping with the error row above that quotes tex0 together with its
    // tab.
    EXPECT_EQ(StripBlanks(" a b\tc  "), "ab\tc");
    EXPECT_EQ(StripBlanks(""), "");
    EXPECT_EQ(ErrorOf([] { RequireCombinerFeature(false, "needs it"); }), "needs it");
    EXPECT_EQ(ErrorOf([] { RequireCombinerFeature(true, "needs it"); }), "(no error)");
}

} // namespace
} // namespace vx
