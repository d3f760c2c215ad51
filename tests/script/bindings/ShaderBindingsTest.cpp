// The shader binding units: what they register, against the golden written from their lists and lines typed by
// hand, and scripts that drive a GLSL shader's uniforms inside and outside its pass on a rendered cube.
#include "script/core/KrellDefinitions.h"

#include "BindingTestSupport.h"
#include "GLStageSceneFixtures.h"
#include "ShaderSceneFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

namespace vx {
namespace {

const std::vector<std::string> kShaderUnits = {"GLSLPostBlurShader_imp",
                                               "GLSLBumpShader_imp",
                                               "GLSLShader_imp",
                                               "GLSLDiffuseSpecularShader_imp",
                                               "GLTextureSharingShader_imp",
                                               "GLAsmShader_imp",
                                               "GLShaderCombiner_imp",
                                               "GLCustomShader_imp",
                                               "GLPhongShader_imp",
                                               "GLBumpShader_imp",
                                               "GLCelShader_imp",
                                               "GLTexCombineShader_imp",
                                               "GLHiddenLineShader_imp",
                                               "GLOutlineShader_imp",
                                               "GLMultiMaterialShader_imp",
                                               "GLUserShader_imp"};

TEST(ShaderBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/ShaderBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits(kShaderUnits);
    ASSERT_FALSE(golden.empty());
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

// Lines typed from the units' tables: the write-only texture properties with their writers, the two read-only
// default properties of the GLSL shader with their index types, the subrange, its set and the constant.
TEST(ShaderBindings, TheTelltaleDeclarationsAsTyped)
{
    const std::vector<std::string> dump = DumpOfUnits(kShaderUnits);
    const auto has = [&](const std::string& line) { return std::find(dump.begin(), dump.end(), line) != dump.end(); };
    for (const char* line : {
             "constants constant glsShaderMaxLightSources 8",
             "types rtti TGLLightSourceEnum",
             "types rtti TGLLightSourceSet",
             "classes writer TGLCustomShaderParameter.__SetAsTextureRec \"Procedure __SetAsTextureRec(const "
             "TextureIndex: Integer; Val:TGLTexture);\"",
             "classes property TGLCustomShaderParameter.AsTextureCube \"Property AsTextureCube[const TextureIndex: "
             "Integer]:TGLTexture; Default;\" write",
             "classes writer TGLCustomShaderParameter.__SetAsTexture1 \"Procedure __SetAsTexture1(const TextureIndex: "
             "Integer; Val:TGLTexture);\"",
             "classes property TGLCustomGLSLShader.Param \"Property Param[const Index: string]:TGLSLShaderParameter; "
             "Default;\" read",
             "classes property TGLCustomGLSLShader.DirectParam \"Property DirectParam[const Index: "
             "Cardinal]:TGLSLShaderParameter; Default;\" read",
             "classes property TGLCustomGLSLMLBumpShader.LightSources \"TGLLightSourceSet\" read write",
             "classes class TGLUserShader",
             "classes class EGLSLBumpShaderException",
         })
        EXPECT_TRUE(has(line)) << line;
    // No reader for the texture properties: five writers and five properties, nothing else of theirs.
    EXPECT_EQ(std::count_if(dump.begin(), dump.end(),
                            [](const std::string& l) { return l.find("AsTexture") != std::string::npos; }),
              10);
}

TPascalRun RunCatching(const std::string& text, std::string& error)
{
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
}

// The passes and line settings take only the frame's own render record, the entries' list checks its indexes, and
// the routines and parameter readers that call OpenGL need a current context.
TEST(ShaderBindings, RecordsIndexesAndContextsAreChecked)
{
    struct Case {
        const char* Statement;
        const char* Printed;
        const char* Error;
    } cases[] = {
        {"c := TGLCelShader.Create(nil); o := c; c.DoApply(r, nil);", "", "Invalid render context"},
        {"b := TGLBumpShader.Create(nil); o := b; print b.DoUnApply(r);", "", "Invalid render context"},
        {"l := TGLLineSettings.Create(nil); o := l; l.UnApply(r);", "", "Invalid render context"},
        {"t := TGLTextureSharingShader.Create(nil); o := t; e := TGLTextureSharingShaderMaterials.Create(t);\n"
         "    m := e.Add; print m.TextureMatrixIsUnitary; print e.Items[0] = m; print e.Items[1] = nil;",
         "truetrue", "List index out of bounds (1)"},
        {"t := TGLTextureSharingShader.Create(nil); o := t; m := t.FindLibMaterial(nil); print m = nil;\n"
         "    e := TGLTextureSharingShaderMaterials.Create(t); e.Items[-1] := nil;",
         "true", "List index out of bounds (-1)"},
        {"DrawTexturedScreenQuad;", "", "No current rendering context"},
        {"CopyScreentoTexture(r.viewPortSize);", "", "No current rendering context"},
        {"ApplyBlendingModeEx(bmxAdditive);", "", "No current rendering context"},
        {"g := TGLSLShader.Create(nil); o := g; print g.Param['a'] = nil;", "", "No current rendering context"},
        // Without a built program the look-up by location fails as the look-up by name does.
        {"g := TGLSLShader.Create(nil); o := g; print g.DirectParam[2] = nil;", "",
         "Unknown uniform \"2\" or program not in use"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Statement);
        std::string error;
        const TPascalRun run = RunCatching(
            std::string("var c: TGLCelShader; b: TGLBumpShader; l: TGLLineSettings; t: TGLTextureSharingShader;\n"
                        "  e: TGLTextureSharingShaderMaterials; m: TGLTextureSharingShaderMaterial; g: TGLSLShader;\n"
                        "  o: TObject; r: TRenderContextInfo;\nbegin\n  try\n    ") +
                k.Statement + "\n  finally\n    if e <> nil then e.Free;\n    if o <> nil then o.Free;\n  end;\nend.",
            error);
        EXPECT_EQ(run.Printed, k.Printed);
        EXPECT_EQ(error.substr(0, std::string(k.Error).size()), k.Error) << error;
    }
}

TEST(ShaderBindings, TypesConstantsAndClassesAsScriptsSeeThem)
{
    std::string error;
    const TPascalRun run = RunCatching(
        "var s: TGLLightSourceSet; b: TGLCustomGLSLMLBumpShader; c: TGLShader;\nbegin\n"
        "  print glsShaderMaxLightSources; print ' '; print Ord(bmxSourceAlphaOne); print Ord(bmxDestAlphaOne);\n"
        "  b := TGLSLMLBumpShader.Create(nil); s := [2, 8]; b.LightSources := s;\n"
        "  print ' '; print 2 in b.LightSources; print 1 in b.LightSources; print 8 in b.LightSources;\n"
        "  c := b; print ' '; print c is TGLCustomGLSLShader; print c.ClassName; b.Free;\n"
        "  c := TGLShaderCombiner.Create(nil); print ' '; print c.ShaderSupported; c.Free;\n"
        "  c := TGLUserShader.Create(nil); print ' '; print c.ClassName; c.Free;\n"
        "end.",
        error);
    EXPECT_EQ(error, "");
    // The blending modes keep the engine's order; the set of light numbers goes in and out whole; a combiner
    // without its two shaders is not supported.
    EXPECT_EQ(run.Printed, "8 07 truefalsetrue trueTGLSLMLBumpShader false TGLUserShader");
    EXPECT_NE(
        RunPascalProgram("var p: TGLSLShaderParameter; t: TGLTexture;\nbegin\n  t := p.AsTexture2D[0];\nend.").Error,
        "");
    EXPECT_NE(RunPascalProgram("var s: TGLSLShader;\nbegin\n  s.Param['a'] := nil;\nend.").Error, "");
}

// A GLSL shader of a two-line program colours a cube through the uniform the apply event writes; the same
// parameter written while another object draws fails with the engine's message.
TEST(ShaderBindings, AUniformWrittenInTheApplyEventColoursTheCube)
{
    TStageScene scene;
    // A program of two lines, which the script's shader copies.
    const std::unique_ptr<TObject> lines(
        NewShaderProgram({"uniform vec4 uColor; uniform sampler2D uTex;",
                          "void main() { gl_FragColor = max(uColor, texture2D(uTex, vec2(0.5))); }"}));
    THostObjects objects({{"Stage", scene.Stage()},
                          {"Viewer", scene.Viewer()},
                          {"FragmentLines", lines.get()},
                          {"Cube", scene.AddCube("Cube")}});
    std::string error;
    const TPascalRun run =
        RunCatching("var s: TGLSLShader; lib: TGLMaterialLibrary; m: TGLLibMaterial; d: TGLDirectOpenGL;\n"
                    "  mv: TGLMemoryViewer; v: TVector4f; w: TVector4f; p: TGLSLShaderParameter; units: string;\n"
                    "procedure Applied(Shader: TGLCustomGLSLShader);\nbegin\n"
                    "  v[0] := 1; v[1] := 0; v[2] := 0; v[3] := 1;\n"
                    "  Shader.Param['uColor'].AsVector4f := v;\n"
                    "  w := Shader.DirectParam[0].AsVector4f;\n"
                    "  Shader.Param['uTex'].SetToTextureOf(m, 5); units := IntToStr(Shader.Param['uTex'].AsInteger);\n"
                    "  Shader.Param['uTex'].SetToTextureOf(m.Material.Texture, 6);\n"
                    "  units := units + IntToStr(Shader.Param['uTex'].AsInteger);\n"
                    "  Shader.Param['uTex'].AsTexture2D[3] := nil;\n"
                    "  units := units + IntToStr(Shader.Param['uTex'].AsInteger);\n"
                    "end;\n"
                    "procedure Outside(Sender: TObject; var rci: TRenderContextInfo);\nbegin\n"
                    "  try\n    p := s.Param['uColor']; print 'found ';\n    p.AsVector4f := v;\n"
                    "  except\n    print 'refused ';\n  end;\n"
                    "end;\n"
                    "begin\n"
                    "  s := TGLSLShader.Create(nil);\n"
                    "  s.FragmentProgram.Assign(FragmentLines);\n"
                    "  s.OnApply := @Applied;\n"
                    "  lib := TGLMaterialLibrary.Create(nil); m := lib.Materials.Add; m.Name := 'Red'; m.Shader := s;\n"
                    "  Cube.Material.MaterialLibrary := lib; Cube.Material.LibMaterialName := 'Red';\n"
                    "  d := Stage.Objects.AddNewChild(TGLDirectOpenGL); d.OnRender := @Outside;\n"
                    "  mv := Viewer; mv.Render(nil); mv.Render(nil);\n"
                    "  print w[0]; print w[1]; print w[3]; print ' '; print units;\n"
                    "  Cube.Material.MaterialLibrary := nil; lib.Free; s.Free;\n"
                    "end.",
                    error);
    EXPECT_EQ(run.Error, "");
    // Read back through the location in the same pass: the red just written; the sampler points at the unit each
    // texture went to, through both overloads and the write-only property (the last, no texture, samples black,
    // below the red).
    // The first frame draws the other object before the shader has built its program, so the look-up fails; in
    // the second the look-up finds the uniform and the write is refused, the shader's program not being in use.
    EXPECT_EQ(run.Printed, "refused found refused 101 563");
    const std::string message = "Unknown uniform \"uColor\" or program not in use";
    EXPECT_EQ(error.substr(0, message.size()), message) << error;
    test::TRGBAImage image = ViewerPixels(scene.Viewer());
    // The cube's middle is the uniform's red; the corner is the background the viewer cleared to.
    const uint8_t* middle = image.Pixel(32, 32);
    EXPECT_EQ((std::array<int, 4>{middle[0], middle[1], middle[2], middle[3]}), (std::array<int, 4>{255, 0, 0, 255}));
    const uint8_t* corner = image.Pixel(0, 0);
    EXPECT_NE((std::array<int, 3>{corner[0], corner[1], corner[2]}), (std::array<int, 3>{255, 0, 0}));
    EXPECT_TRUE(test::MatchesGolden(image, "fixtures/script_glsl_red_cube.png"));
}

// A parameter of one shader written inside another shader's pass is refused and leaves the program in use alone:
// unchecked, the write would land at the same location of that program and turn its cube blue.
TEST(ShaderBindings, AnotherShadersParameterWrittenInsideAPassLeavesTheCurrentProgramAlone)
{
    TStageScene scene;
    const std::unique_ptr<TObject> lines(
        NewShaderProgram({"uniform vec4 uColor;", "void main() { gl_FragColor = uColor; }"}));
    THostObjects objects({{"Stage", scene.Stage()},
                          {"Viewer", scene.Viewer()},
                          {"FragmentLines", lines.get()},
                          {"Left", scene.AddCube("Left")},
                          {"Right", scene.AddCube("Right")}});
    std::string error;
    const TPascalRun run =
        RunCatching("var a, b: TGLSLShader; lib: TGLMaterialLibrary; m: TGLLibMaterial; mv: TGLMemoryViewer;\n"
                    "  pb: TGLSLShaderParameter; red, green, blue: TVector4f;\n"
                    "procedure AppliedB(Shader: TGLCustomGLSLShader);\nbegin\n"
                    "  pb := Shader.Param['uColor']; pb.AsVector4f := green;\nend;\n"
                    "procedure AppliedA(Shader: TGLCustomGLSLShader);\nbegin\n"
                    "  Shader.Param['uColor'].AsVector4f := red;\n"
                    "  if pb <> nil then\n"
                    "    try\n      pb.AsVector4f := blue; print 'written ';\n"
                    "    except\n      print 'refused ';\n    end;\n"
                    "end;\n"
                    "begin\n"
                    "  red[0] := 1; red[3] := 1; green[1] := 1; green[3] := 1; blue[2] := 1; blue[3] := 1;\n"
                    "  a := TGLSLShader.Create(nil); a.FragmentProgram.Assign(FragmentLines); a.OnApply := @AppliedA;\n"
                    "  b := TGLSLShader.Create(nil); b.FragmentProgram.Assign(FragmentLines); b.OnApply := @AppliedB;\n"
                    "  lib := TGLMaterialLibrary.Create(nil);\n"
                    "  m := lib.Materials.Add; m.Name := 'A'; m.Shader := a;\n"
                    "  m := lib.Materials.Add; m.Name := 'B'; m.Shader := b;\n"
                    "  Left.Position.SetPoint(-1, 0, -20); Left.Material.MaterialLibrary := lib; "
                    "Left.Material.LibMaterialName := 'B';\n"
                    "  Right.Position.SetPoint(1, 0, -20); Right.Material.MaterialLibrary := lib;\n"
                    "  Right.Material.LibMaterialName := 'A';\n"
                    "  mv := Viewer; mv.Render(nil); mv.Render(nil);\n"
                    "  Left.Material.MaterialLibrary := nil; Right.Material.MaterialLibrary := nil;\n"
                    "  lib.Free; a.Free; b.Free;\n"
                    "end.",
                    error);
    EXPECT_EQ(run.Error, "");
    // The left cube's pass runs first in each frame, so the right one's finds its parameter from the first frame on.
    EXPECT_EQ(run.Printed, "refused refused ");
    EXPECT_NE(error.find("Unknown uniform \"uColor\" or program not in use"), std::string::npos) << error;
    test::TRGBAImage image = ViewerPixels(scene.Viewer());
    // Thirty in front of the camera, one unit is 12.5 of the 64 columns: the centres at columns 19 and 44.
    const uint8_t* left = image.Pixel(19, 32);
    const uint8_t* right = image.Pixel(44, 32);
    EXPECT_EQ((std::array<int, 3>{left[0], left[1], left[2]}), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ((std::array<int, 3>{right[0], right[1], right[2]}), (std::array<int, 3>{255, 0, 0}));
}

} // namespace
} // namespace vx
