// The assembler program loader for scripts: its one declaration, and scripts loading programs in the fixture.
#include "engine/base/OpenGL1x.h"

#include "support/GLFixture.h"

#include "BindingTestSupport.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Checks the binding of the ARB program loader from two sides. The first test compares the
// registered record, whose declaration text must match to the character. The fixture test runs
// Pascal scripts, then asks GL itself what they left behind, so scripts and test must share one
// current context.
TEST(ARBProgramBindings, TheOneRoutineAsDeclared)
{
    const std::vector<TBindingRecord>& records = BindingUnitRecords("ARBProgram_imp");
    // Stops here on a wrong count, since records[0] below needs an element.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Kind, TBindingKind::Routine);
    EXPECT_EQ(records[0].Text,
              "procedure LoadARBProgram(target : GLenum; programText : String; var handle : cardinal);");
}

class ARBProgramScripts : public test::TGLFixture {};

TEST_F(ARBProgramScripts, AProgramIsLoadedIntoTheScriptsHandleOrRefusedWithTheDriversPosition)
{
    ASSERT_TRUE(GL_ARB_fragment_program);
    const std::string program = "var h: Cardinal;\nbegin\n"
                                "  h := 0;\n"
                                "  try\n"
                                "    LoadARBProgram(GL_FRAGMENT_PROGRAM_ARB, '%s', h);\n"
                                "    print 'loaded';\n"
                                "  except\n"
                                "    print 'refused';\n"
                                "  end;\n"
                                "  print ' '; print h;\n"
                                "end.";
    auto run = [&](const std::string& text) {
        std::string source = program;
        // The text lands inside a Pascal string literal, so it must hold no apostrophe.
        source.replace(source.find("%s"), 2, text);
        return RunPascalProgram(source);
    };
    TPascalRun loaded = run("!!ARBfp1.0 MOV result.color, fragment.color; END");
    EXPECT_EQ(loaded.Error, "");
    // "loaded " is seven characters, so "loaded 5" yields "5"; stoul would throw on a refusal's
    // text.
    ASSERT_TRUE(loaded.Printed.starts_with("loaded ")) << loaded.Printed;
    // The handle came back through the var parameter: the program the loader left bound.
    const auto handle = static_cast<GLuint>(std::stoul(loaded.Printed.substr(7)));
    GLint bound = 0;
    glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &bound);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(static_cast<GLuint>(bound), handle);

    // No try block here: the template's except would swallow the exception and leave Error empty.
    const TPascalRun refused = RunPascalProgram(
        "var h: Cardinal;\nbegin\n  LoadARBProgram(GL_FRAGMENT_PROGRAM_ARB, '!!ARBfp1.0 NOPE; END', h);\nend.");
    EXPECT_NE(refused.Error.find("ARB Program Error - [Handle: "), std::string::npos) << refused.Error;
    // The driver's own position and text follow.
    EXPECT_NE(refused.Error.find("][Pos: "), std::string::npos) << refused.Error;
    // GL reports position -1 when a program string has no error, so a minus sign would mean the
    // failure's position was not read.
    EXPECT_EQ(refused.Error.find("][Pos: -"), std::string::npos) << refused.Error;
    // A rejected program string raises a GL error that stays set until read, so it must have been
    // consumed by now.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
} // namespace vx
