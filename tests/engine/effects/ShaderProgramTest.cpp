// Program texts of the custom shaders: what enables a program, what releases its shader, copying, loading from
// files and the stored form of the published shaders.
#include "engine/effects/GLAsmShader.h"
#include "engine/effects/GLPhongShader.h"
#include "engine/effects/GLSLShader.h"
#include "engine/effects/ShaderTestSupport.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "support/ErrorText.h"
#include "support/GLFixture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace vx {
namespace {

using test::DrawWith;

// Counts its builds; draws nothing of its own.
class TCountingCustomShader : public TGLCustomShader {
    VX_CLASS(TCountingCustomShader, TGLCustomShader)
public:
    using TGLCustomShader::TGLCustomShader;
    // Tests compare this with the number of builds they expect; a draw that reuses the build
    // leaves it unchanged.
    int inits = 0;

protected:
    void DoApply(TRenderContextInfo&, TObject*) override {}
    // False asks for no further pass, so a drawing ends after one.
    bool DoUnApply(TRenderContextInfo&) override { return false; }
    void InitializeResources() override { ++inits; }
};

// Writes the component in binary form, then converts that to text. The rewind between the steps is
// needed because writing leaves the position at the end. The string is built with an explicit
// size, as the stream's memory need not end in a zero.
std::string AsText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    // Binary mode keeps each "\n" as one byte on every platform. The temporary stream closes at
    // the end of the statement, so the file is complete before a test loads it.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(ShaderProgram, ChangedLinesEnableAndACopyIsAlwaysEnabled)
{
    TCountingCustomShader shader(nullptr);
    TGLShaderProgram* program = shader.VertexProgram();
    EXPECT_EQ(program->GetOwner(), &shader);
    EXPECT_FALSE(program->Enabled());
    program->Code()->Add("line 1");
    EXPECT_TRUE(program->Enabled());

    // nil changes nothing.
    program->SetEnabled(false);
    // The program was switched off beforehand, so an Assign that touched the lines would show up
    // as a program switched on again.
    program->Assign(nullptr);
    EXPECT_FALSE(program->Enabled());
    EXPECT_EQ(program->Code()->Text(), "line 1\r\n");

    // Enabled is copied first, then the lines, whose change enables the copy.
    TGLShaderProgram source(nullptr);
    source.Code()->SetText("a\r\nb\r\n");
    // Must follow SetText, because changing the lines would switch the source back on.
    source.SetEnabled(false);
    program->Assign(&source);
    EXPECT_TRUE(program->Enabled());
    EXPECT_EQ(program->Code()->Text(), "a\r\nb\r\n");
    EXPECT_FALSE(source.Enabled());

    // The Code writer copies the lines.
    TStringList lines;
    lines.Add("x");
    program->SetEnabled(false);
    program->SetCode(&lines);
    EXPECT_TRUE(program->Enabled());
    EXPECT_EQ(program->Code()->Text(), "x\r\n");
    // The program keeps its own list, so the local one can go out of scope without affecting it.
    EXPECT_NE(program->Code(), &lines);

    // A string list is not a program, even though it could supply lines, so the assignment is
    // refused with a conversion error.
    EXPECT_THROW(program->Assign(&lines), EConvertError);
}

TEST(ShaderProgram, LoadingFromFilesEnablesAndReadsTheVertexProgramFirst)
{
    TTempFolder folder("vx_shader_program");
    const auto vertexFile = folder.Path() / "vertex.txt";
    const auto fragmentFile = folder.Path() / "fragment.txt";
    // Just the vertex file is written at this point, which makes the first load fail halfway.
    WriteFile(vertexFile, "vertex 1\nvertex 2\n");
    TCountingCustomShader shader(nullptr);

    // The fragment file is missing: the vertex program is loaded already.
    EXPECT_NE(ErrorOf([&] { shader.LoadShaderPrograms(vertexFile.string(), fragmentFile.string()); }), "(no error)");
    // The file's bare "\n" endings come back as "\r\n", since Text joins the lines with its own
    // ending.
    EXPECT_EQ(shader.VertexProgram()->Code()->Text(), "vertex 1\r\nvertex 2\r\n");
    EXPECT_TRUE(shader.VertexProgram()->Enabled());
    EXPECT_EQ(shader.FragmentProgram()->Code()->Count(), 0);
    EXPECT_FALSE(shader.FragmentProgram()->Enabled());

    WriteFile(fragmentFile, "fragment\n");
    shader.LoadShaderPrograms(vertexFile.string(), fragmentFile.string());
    EXPECT_EQ(shader.FragmentProgram()->Code()->Text(), "fragment\r\n");
    EXPECT_TRUE(shader.FragmentProgram()->Enabled());
}

TEST(CustomShader, AssignCopiesBothProgramsAndTheSettings)
{
    TCountingCustomShader source(nullptr);
    // Text set without a line ending reads back with one: "v" becomes "v\r\n".
    source.VertexProgram()->Code()->SetText("v");
    source.FragmentProgram()->Code()->SetText("f");
    source.SetShaderStyle(ssReplace);
    source.SetFailedInitAction(fiaSilentDisable);
    // This is the shader's own switch. It is copied as it stands, while both programs of the copy
    // are expected to be on.
    source.SetEnabled(false);
    TCountingCustomShader copy(nullptr);
    copy.Assign(&source);
    EXPECT_EQ(copy.VertexProgram()->Code()->Text(), "v\r\n");
    EXPECT_EQ(copy.FragmentProgram()->Code()->Text(), "f\r\n");
    EXPECT_TRUE(copy.VertexProgram()->Enabled());
    EXPECT_TRUE(copy.FragmentProgram()->Enabled());
    EXPECT_EQ(copy.ShaderStyle(), ssReplace);
    EXPECT_EQ(copy.FailedInitAction(), fiaSilentDisable);
    EXPECT_FALSE(copy.Enabled());
}

class ShaderProgramGL : public test::TGLFixture {};

TEST_F(ShaderProgramGL, EditedLinesKeepTheBuildWhileSwitchingOnAndApplyRebuild)
{
    TCountingCustomShader shader(nullptr);
    const auto draw = [&] { DrawWith(shader, [] {}); };
    draw();
    EXPECT_EQ(shader.inits, 1);

    // The added line changes the text, but the existing build stays in use, so the count remains
    // 1. Whoever edits lines after a build must force a rebuild, by one of the two ways below.
    shader.FragmentProgram()->Code()->Add("changed");
    draw();
    EXPECT_EQ(shader.inits, 1);
    EXPECT_TRUE(shader.Initialized());

    // Switching a program off releases nothing; switching it on does.
    shader.FragmentProgram()->SetEnabled(false);
    EXPECT_TRUE(shader.Initialized());
    // Switching on drops the build at once, but the new one is made by the next draw: Initialized
    // is false here and the count reaches 2 after drawing.
    shader.FragmentProgram()->SetEnabled(true);
    EXPECT_FALSE(shader.Initialized());
    draw();
    EXPECT_EQ(shader.inits, 2);

    // Drops the build without touching the lines or the switch, which suits a program that is
    // already on.
    shader.VertexProgram()->Apply();
    EXPECT_FALSE(shader.Initialized());
    draw();
    EXPECT_EQ(shader.inits, 3);
}

// Works for a shader type that can be created without an owner and publishes both programs. It
// checks the text for defaults, then for changed values and their order, and finally reads the
// binary form into a fresh object.
template <class T> void ExpectStoredWithTheirLines()
{
    T shader(nullptr);
    shader.SetName("Shader1");
    // Taken before anything but the name is set, so a setting found in this text would be a
    // default written needlessly.
    const std::string defaults = AsText(&shader);
    EXPECT_EQ(defaults.find("ShaderStyle"), std::string::npos) << defaults;
    EXPECT_EQ(defaults.find("FailedInitAction"), std::string::npos) << defaults;

    shader.VertexProgram()->Code()->SetText("vertex line 1\r\nvertex line 2\r\n");
    shader.FragmentProgram()->Code()->SetText("fragment line\r\n");
    shader.SetShaderStyle(ssReplace);
    shader.SetFailedInitAction(fiaReRaiseException);
    const std::string text = AsText(&shader);
    for (const char* expected :
         {"ShaderStyle = ssReplace", "FailedInitAction = fiaReRaiseException", "FragmentProgram.Enabled = True",
          "VertexProgram.Enabled = True", "'vertex line 2'", "'fragment line'"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    // The published order: the fragment program, the vertex program, then the settings.
    EXPECT_LT(text.find("FragmentProgram."), text.find("VertexProgram."));
    EXPECT_LT(text.find("VertexProgram."), text.find("ShaderStyle"));

    TMemoryStream binary;
    WriteComponentToStream(binary, &shader);
    binary.SetPosition(0);
    T copy(nullptr);
    // The copy starts without a name or lines, so what is checked below must have come from the
    // stream.
    ReadComponentFromStream(binary, &copy);
    EXPECT_EQ(copy.VertexProgram()->Code()->Text(), "vertex line 1\r\nvertex line 2\r\n");
    EXPECT_EQ(copy.FragmentProgram()->Code()->Text(), "fragment line\r\n");
    EXPECT_TRUE(copy.VertexProgram()->Enabled());
    EXPECT_EQ(copy.ShaderStyle(), ssReplace);
    EXPECT_EQ(copy.FailedInitAction(), fiaReRaiseException);
    EXPECT_EQ(copy.Name(), "Shader1");
}

TEST(CustomShader, PublishedShadersAreStoredWithTheirLines)
{
    {
        SCOPED_TRACE("TGLSLShader");
        ExpectStoredWithTheirLines<TGLSLShader>();
    }
    {
        SCOPED_TRACE("TGLAsmShader");
        ExpectStoredWithTheirLines<TGLAsmShader>();
    }
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// Keeps the order of the class's property list, so comparing the whole vector catches a property
// that is added, missing or moved.
std::vector<std::string> PublishedNames(TClass aClass)
{
    std::vector<std::string> names;
    for (const TPropInfo* prop : GetPropList(aClass))
        names.push_back(prop->Name);
    return names;
}

TEST(CustomShader, PublishedPropertiesInTheirStoredOrder)
{
    const std::vector<std::string> programShader = {
        "Name",    "Tag",       "Enabled",      "FragmentProgram", "VertexProgram",
        "OnApply", "OnUnApply", "OnInitialize", "ShaderStyle",     "FailedInitAction"};
    EXPECT_EQ(PublishedNames(TGLSLShader::StaticClass()), programShader);
    EXPECT_EQ(PublishedNames(TGLAsmShader::StaticClass()), programShader);
    EXPECT_EQ(PublishedNames(TGLPhongShader::StaticClass()),
              (std::vector<std::string>{"Name", "Tag", "Enabled", "DesignTimeEnabled"}));
    // Code precedes Enabled. Reading lines switches a program on, so a stored Enabled value has to
    // come after them to have the last word.
    EXPECT_EQ(PublishedNames(TGLShaderProgram::StaticClass()), (std::vector<std::string>{"Code", "Enabled"}));
}

TEST(PhongShader, StoresOnlyItsDesignStateSwitchAndKeepsItsBuiltInPrograms)
{
    TGLPhongShader shader(nullptr);
    // Nothing has been loaded or assigned yet, so the constructor itself must have supplied the
    // lines and left both programs on.
    EXPECT_TRUE(shader.VertexProgram()->Enabled());
    EXPECT_TRUE(shader.FragmentProgram()->Enabled());
    EXPECT_EQ(shader.VertexProgram()->Code()->Strings(0), "!!ARBvp1.0");
    EXPECT_EQ(shader.FragmentProgram()->Code()->Strings(0), "!!ARBfp1.0");
    shader.SetDesignTimeEnabled(true);
    const std::string text = AsText(&shader);
    EXPECT_NE(text.find("DesignTimeEnabled = True"), std::string::npos) << text;
    // Both program headers contain "ARB", so its absence shows that the built-in texts were left
    // out of the stored form.
    EXPECT_EQ(text.find("ARB"), std::string::npos) << text;
    TMemoryStream binary;
    WriteComponentToStream(binary, &shader);
    binary.SetPosition(0);
    TGLPhongShader copy(nullptr);
    ReadComponentFromStream(binary, &copy);
    EXPECT_TRUE(copy.DesignTimeEnabled());
}

} // namespace
} // namespace vx
