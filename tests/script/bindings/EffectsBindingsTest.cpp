// The effect binding units: what they register, against the golden written from their lists, and scripts that
// lay trails through each form of their marks and fill the caster lists of shadow volumes.
#include "BindingTestSupport.h"
#include "EffectsFixtures.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Two tests compare the text dump of the binding registrations with expected lines, and the later
// ones hand Pascal source to RunPascalProgram and check the result. Each run yields Printed, the
// text written before the script stopped, and Error, which is empty when it ran to its end. A call
// that must fail is usually placed last, so Printed proves that the steps before it worked and
// Error names the reason. Scripts that need C++ objects reach them by name through a THostObjects
// that lives across the run, and the C++ side then inspects those objects.
TEST(EffectsBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/EffectsBindings.txt"));
    const std::vector<std::string> dump =
        DumpOfUnits({"GLTrail_imp", "GLPostEffects_imp", "GLSLProjectedTextures_imp", "GLAtmosphere_imp", "GLBlur_imp",
                     "GLProjectedTextures_imp", "GLFeedback_imp", "GLShadowVolume_imp", "GLShadowPlane_imp",
                     "GLLensFlare_imp", "GLTexLensFlare_imp"});
    // With both lists empty the loop below would not run at all and the test would pass without
    // comparing anything.
    ASSERT_FALSE(golden.empty());
    // Running to the longer length makes a missing or surplus tail fail, with "<end>" standing for
    // the absent line. The loop stops at the first difference, because one inserted line shifts
    // all the lines after it.
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

TEST(EffectsBindings, GoldenLinesTypedFromTheDeclarations)
{
    // The dumps are joined, so a line may be found in either unit. The line break at the end of
    // each searched text stops a longer value from matching, such as 20000 for 2000, and the last
    // text spans two lines, so it also fixes their order.
    const std::string dump = DumpBindingUnit("GLTrail_imp") + DumpBindingUnit("GLShadowVolume_imp");
    for (const char* line :
         {"constants constant cMaxVerts 2000\n",
          "classes property TGLShadowVolumeCasters.Items \"Property Items[index : Integer]:TGLShadowVolumeCaster; "
          "Default;\" read\n",
          "classes class TGLShadowVolumeOccluder\nclasses class TGLShadowVolumeLight\n"})
        EXPECT_NE(dump.find(line), std::string::npos) << line;
    // The setter must leave no trace in the dump, which agrees with the property being listed
    // above with "read" alone.
    EXPECT_EQ(dump.find("TGLShadowVolumeCasters.__SetItem"), std::string::npos);
}

TEST(EffectsBindings, EachFormOfCreateMarkGrowsTheTrail)
{
    // The trails stay owned here and the script gets raw pointers, so it must not free them. Their
    // counts are read after the run.
    const std::unique_ptr<TObject> trail = NewTrail();
    const std::unique_ptr<TObject> other = NewTrail();
    // This object is not passed to RunPascalProgram, yet the script finds Trail and Other by name.
    // It has to be built before the run and stay in scope until the run ends.
    THostObjects objects({{"Trail", trail.get()}, {"Other", other.get()}});
    // The three forms take two points with a width, a position with direction and up vectors, and
    // a scene object. They mark x = 0, 1 and 2 in turn. Only the first result is printed, so "true
    // " is the whole output, and the nil object comes last because it ends the script.
    const TPascalRun run =
        RunPascalProgram("var a, b, up, dir: TVector3f; o: TGLBaseSceneObject;\nbegin\n"
                         "  Trail.MarkStyle := msUp; Trail.TimeLimit := 100;\n"
                         "  a[0] := 0; a[1] := 0; a[2] := 1; b[0] := 0; b[1] := 0; b[2] := -1;\n"
                         "  print Trail.CreateMark(a, b, 0.1); print ' ';\n"
                         "  up[0] := 0; up[1] := 1; up[2] := 0; dir[0] := 0; dir[1] := 0; dir[2] := 1; a[0] := 1;\n"
                         "  Trail.CreateMark(a, dir, up, 0.5, 0.2);\n"
                         "  o := TGLStageObject.Create(nil); o.Position.SetPoint(2, 0, 0);\n"
                         "  Trail.CreateMark(o, 0.5, 0.3);\n"
                         "  o.Free;\n"
                         "  Other.CreateMark(nil, 0.5, 0.3);\n"
                         "end.");
    EXPECT_NE(run.Error.find("Invalid pointer"), std::string::npos) << run.Error;
    EXPECT_EQ(run.Printed, "true ");
    // Each mark is a pair of points.
    EXPECT_EQ(TrailLiveCount(trail.get()), 6);
    // The nil call goes to a trail of its own, so a count of 0 shows that it was refused before
    // any point was added, without disturbing the 6 points of the other trail.
    EXPECT_EQ(TrailLiveCount(other.get()), 0);
}

TEST(EffectsBindings, CastersAddedWithTheirDefaultsFoundAndRemoved)
{
    // The first caster is added with the object alone, so the radius 0 and scmRecursivelyVisible
    // printed for it are the defaults. The second passes 2.5 and scmAlways, so its output shows
    // that given values replace them.
    const TPascalRun run = RunPascalProgram(
        "var v: TGLShadowVolume; a, b: TGLBaseSceneObject; c: TGLShadowVolumeCaster;\nbegin\n"
        "  v := TGLShadowVolume.Create(nil); a := TGLStageObject.Create(nil); b := TGLStageObject.Create(nil);\n"
        "  c := v.Occluders.AddCaster(a);\n"
        "  print c.EffectiveRadius; print c.CastingMode = scmRecursivelyVisible; print c.Caster = a;\n"
        "  print c.GLShadowVolume = v; print ' ';\n"
        "  c := v.Occluders.AddCaster(b, 2.5, scmAlways); print c.EffectiveRadius; print c.CastingMode = scmAlways;\n"
        "  print ' '; print v.Occluders.IndexOfCaster(b); print v.Occluders[1] = c;\n"
        "  v.Occluders.RemoveCaster(a); print ' '; print v.Occluders.IndexOfCaster(b); print v.Occluders[0] = c;\n"
        "  print ' '; print v.Occluders[1] = nil;\n"
        "end.");
    EXPECT_NE(run.Error.find("List index out of bounds (1)"), std::string::npos) << run.Error;
    // Caster b is found at index 1, then at index 0 once a is removed, and Items[0] is still the
    // same c. One item is left, so reading index 1 fails after the last space is printed.
    EXPECT_EQ(run.Printed, "0truetruetrue 2.5true 1true 0true ");
}

TEST(EffectsBindings, CasterListsAreReadOnlyAndTakeOnlyTheirKind)
{
    EXPECT_NE(RunPascalProgram("var v: TGLShadowVolume; c: TGLShadowVolumeCaster;\nbegin\n"
                               "  v.Occluders[0] := c;\nend.")
                  .Error,
              "");
    struct TCase {
        const char* Body;
        const char* Message;
    };
    // The first body puts a plain caster into the list of lights, and the second passes a render
    // record that no frame has filled in.
    for (const TCase& k : std::initializer_list<TCase>{
             {"c := TGLShadowVolumeCaster.Create(v.Lights);", "Invalid class typecast"},
             {"v.DoRender(rci, True, True);", "Invalid render context"},
         }) {
        const TPascalRun run = RunPascalProgram(
            std::string("var v: TGLShadowVolume; c: TGLShadowVolumeCaster; rci: TRenderContextInfo;\nbegin\n"
                        "  v := TGLShadowVolume.Create(nil);\n  ") +
            k.Body + "\n  print 'b';\nend.");
        // The script would print 'b' straight after the body, so empty output shows that the body
        // did not return normally. The message check then tells the expected refusal from another
        // error.
        EXPECT_EQ(run.Printed, "") << k.Body;
        EXPECT_NE(run.Error.find(k.Message), std::string::npos) << k.Body << ": " << run.Error;
    }
    // A light joins the lights.
    const TPascalRun run =
        RunPascalProgram("var v: TGLShadowVolume; l: TGLShadowVolumeLight;\nbegin\n"
                         "  v := TGLShadowVolume.Create(nil); l := TGLShadowVolumeLight.Create(v.Lights);\n"
                         "  print v.Lights[0] = l; l.FlushSilhouetteCache;\nend.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "true");
}

TEST(EffectsBindings, AMeshBuiltFromAFeedbackBufferWithAndWithoutLists)
{
    // One triangle as the fm3D buffer holds it: the polygon token, its vertex count and three positions.
    const TPascalRun run = RunPascalProgram(
        "var f: TGLFeedback; v: TAffineVectorList; x: TIntegerList; i: Integer;\nbegin\n"
        "  f := TGLFeedback.Create(nil); f.Mode := fm3D;\n"
        "  f.Buffer.Add(1795); f.Buffer.Add(3);\n"
        "  for i := 0 to 2 do begin f.Buffer.Add(i); f.Buffer.Add(2 * i); f.Buffer.Add(0.5); end;\n"
        "  f.BuildMeshFromBuffer; print f.Buffered; print ' ';\n"
        "  v := TAffineVectorList.Create; f.BuildMeshFromBuffer(v); print v.Count; print ' ';\n"
        "  x := TIntegerList.Create; f.BuildMeshFromBuffer(v, nil, nil, x); print x.Count; print x[2];\n"
        "  print ' '; print f.CorrectionScaling;\n"
        "  x.Free; v.Free; f.Free;\n"
        "end.");
    // The vertices come out as (0, 0, 0.5), (1, 2, 0.5) and (2, 4, 0.5). In the expected text,
    // "32" is two prints without a space: x.Count is 3 and x[2] is 2. The final 1 is
    // CorrectionScaling, left at its initial value. The same buffer is read by three builds, so a
    // build must not empty it.
    EXPECT_EQ(run.Error, "");
    // Three distinct positions make three indices.
    EXPECT_EQ(run.Printed, "false 3 32 1");
    EXPECT_NE(RunPascalProgram("var f: TGLFeedback;\nbegin\n  f.Buffered := True;\nend.").Error, "");
}

TEST(EffectsBindings, FlareGradientsFromTheirColoursAndFlaresThatWaitForAContext)
{
    // Vector a becomes FromColor and b becomes ToColor, so Green is a[1] = 0.5 and Alpha is b[3] =
    // 0.25. After Assign the glow gradient shows a[0] = 1 as its Red. PreRender stands last
    // because it raises an error when no context is current.
    const TPascalRun run = RunPascalProgram(
        "var g: TGLFlareGradient; a, b: TColorVector; f: TGLLensFlare;\nbegin\n"
        "  a[0] := 1; a[1] := 0.5; a[2] := 0; a[3] := 1; b[0] := 0; b[1] := 0; b[2] := 1; b[3] := 0.25;\n"
        "  g := TGLFlareGradient.CreateInitialized(nil, a, b);\n"
        "  print g.FromColor.Green; print ' '; print g.ToColor.Alpha; print ' ';\n"
        "  f := TGLLensFlare.Create(nil); f.FlareInstantaneousSize := 3; print f.FlareInstantaneousSize;\n"
        "  f.GlowGradient.Assign(g); print ' '; print f.GlowGradient.FromColor.Red; g.Free;\n"
        "  f.PreRender(nil);\n"
        "end.");
    EXPECT_NE(run.Error.find("No current rendering context"), std::string::npos) << run.Error;
    EXPECT_EQ(run.Printed, "0.5 0.25 3 1");
}

TEST(EffectsBindings, AnAtmosphereThroughItsCustomClassWithItsColoursChangedInPlace)
{
    // BlendingMode is set before the toggle, so the result does not depend on the initial mode.
    // The planet radius of 40 is chosen to exceed the atmosphere radius of 32 and so force the
    // push outwards. The long decimals are the single precision values nearest to 29.4 and 40.4.
    const TPascalRun run = RunPascalProgram(
        "var a: TGLAtmosphere;\nbegin\n"
        "  a := TGLAtmosphere.Create(nil);\n"
        "  a.SetOptimalAtmosphere2(30); print a.AtmosphereRadius; print ' '; print a.PlanetRadius; print ' ';\n"
        "  a.PlanetRadius := 40; print a.AtmosphereRadius; print ' ';\n"
        "  a.LowAtmColor.Red := 0.25; print a.LowAtmColor.Red; print ' ';\n"
        "  a.BlendingMode := abmOneMinusDstColor; a.TogleBlendingMode; print a.BlendingMode = abmOneMinusSrcAlpha;\n"
        "  a.Slices := 12; print ' '; print a.Slices;\n"
        "  a.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // 30 + 30/15 and 30 - 30/50; a planet reaching the atmosphere pushes it out to 1.01 times its radius.
    EXPECT_EQ(run.Printed, "32 29.3999996185303 40.4000015258789 0.25 true 12");
}

TEST(EffectsBindings, AtmosphereColoursAreReadOnlyAndSlicesPositive)
{
    for (const char* body : {"a.LowAtmColor := nil;", "a.HighAtmColor := nil;"})
        EXPECT_NE(RunPascalProgram(std::string("var a: TGLAtmosphere;\nbegin\n  ") + body + "\nend.").Error, "")
            << body;
    struct TCase {
        const char* Body;
        const char* Message;
    };
    // The second body catches the error for -1 and prints its message, then sets 0 outside the
    // try. That script therefore ends with an error as well, and the check on Error holds for both
    // cases.
    for (const TCase& k : std::initializer_list<TCase>{
             {"a.Slices := 0;", "Slices must be more than0!"},
             {"try a.Slices := -1; except on E: EGLAtmosphereException do print E.Message; end; a.Slices := 0;",
              "Slices must be more than0!"},
         }) {
        const TPascalRun run =
            RunPascalProgram(std::string("var a: TGLCustomAtmosphere;\nbegin\n  a := TGLAtmosphere.Create(nil);\n  ") +
                             k.Body + "\nend.");
        EXPECT_NE(run.Error, "") << k.Body;
        // Where the message arrives depends on the body. Uncaught, it is part of run.Error; caught
        // by the handler, it must be the entire printed text. The wording is matched as it stands,
        // with no space before the 0.
        if (std::string(k.Body).find("try") == std::string::npos)
            EXPECT_NE(run.Error.find(k.Message), std::string::npos) << k.Body << ": " << run.Error;
        else
            EXPECT_EQ(run.Printed, k.Message);
    }
}

TEST(EffectsBindings, EmittersJoinTheirListsWhichScriptsReadOnly)
{
    // The emitter s is added twice and the second entry is read at index 1, so a duplicate gets an
    // item of its own. Index 2 is then the first one past the end.
    const TPascalRun run = RunPascalProgram(
        "var p: TGLProjectedTextures; e: TGLTextureEmitter; q: TGLSLProjectedTextures; s: TGLSLTextureEmitter;\n"
        "begin\n"
        "  p := TGLProjectedTextures.Create(nil); e := TGLTextureEmitter.Create(nil);\n"
        "  p.Emitters.AddEmitter(e); print p.Emitters[0].Emitter = e; print ' ';\n"
        "  q := TGLSLProjectedTextures.Create(nil); s := TGLSLTextureEmitter.Create(nil);\n"
        "  q.Emitters.AddEmitter(s); q.Emitters.AddEmitter(s); print q.Emitters[1].Emitter = s; print ' ';\n"
        "  print q.Emitters[2] = nil;\n"
        "end.");
    EXPECT_NE(run.Error.find("List index out of bounds (2)"), std::string::npos) << run.Error;
    EXPECT_EQ(run.Printed, "true true ");
    for (const char* body : {"p.Emitters[0] := nil;", "q.Emitters[0] := nil;"})
        EXPECT_NE(RunPascalProgram(std::string("var p: TGLProjectedTextures; q: TGLSLProjectedTextures;\nbegin\n  ") +
                                   body + "\nend.")
                      .Error,
                  "")
            << body;
    // Both emitter lists exist in this language binding, but an item of the GLSL kind must be
    // refused by the list of the other kind when it is constructed with that list as its owner.
    const TPascalRun wrong = RunPascalProgram("var p: TGLProjectedTextures; i: TGLSLTextureEmitterItem;\nbegin\n"
                                              "  p := TGLProjectedTextures.Create(nil);\n"
                                              "  i := TGLSLTextureEmitterItem.Create(p.Emitters);\nend.");
    EXPECT_NE(wrong.Error.find("Invalid class typecast"), std::string::npos) << wrong.Error;
}

TEST(EffectsBindings, PostShaderListsWrittenByIndexAndPostEffectsThatWaitForTheirRender)
{
    // The write to index 2 is caught inside the script, so 'index' is printed and the run
    // continues. DoRender comes last because the unfilled record ends the script there.
    const TPascalRun run = RunPascalProgram(
        "var h: TGLPostShaderHolder; a, b: TGLPostShaderCollectionItem; e: TGLPostEffect; rci: TRenderContextInfo;\n"
        "begin\n"
        "  h := TGLPostShaderHolder.Create(nil); a := h.Shaders.Add; b := h.Shaders.Add;\n"
        "  print h.Shaders[1] = b; h.Shaders.Items[1] := a; print h.Shaders[1] = b; print b.Shader = nil; print ' ';\n"
        "  e := TGLPostEffect.Create(nil); e.Preset := pepGray; print e.Preset = pepGray; print ' ';\n"
        "  try h.Shaders.Items[2] := a; except print 'index'; end; print ' ';\n"
        "  e.DoRender(rci, True, True);\n"
        "end.");
    EXPECT_NE(run.Error.find("Invalid render context"), std::string::npos) << run.Error;
    // Writing an item copies into the item there.
    EXPECT_EQ(run.Printed, "truetruetrue true index ");
}

TEST(EffectsBindings, BlurPresetsProgressWithoutATargetAndPlanesAssignTheirShadowOptions)
{
    // pBeastView switches the sprite to the simple blur and its capture period stays 0.02; progress without a
    // target captures nothing; the motion blur copies its intensity and answers as the engine does.
    const TPascalRun run = RunPascalProgram(
        "var b: TGLBlur; m, n: TGLMotionBlur; t: TProgressTimes; p, q: TGLShadowPlane;\nbegin\n"
        "  b := TGLBlur.Create(nil); print b.Blur = bNone; b.Preset := pBeastView; print b.Blur = bSimple;\n"
        "  print b.BlurDeltaTime; print ' ';\n"
        "  t.deltaTime := 0.5; t.newTime := 1; b.DoProgress(t); print 'p ';\n"
        "  m := TGLMotionBlur.Create(nil); n := TGLMotionBlur.Create(nil); m.Intensity := 0.5; n.Assign(m);\n"
        "  print n.Intensity; print ' '; print m.SupportsRequiredExtensions; print ' ';\n"
        "  p := TGLShadowPlane.Create(nil); q := TGLShadowPlane.Create(nil);\n"
        "  print q.ShadowOptions = [spoUseStencil, spoScissor];\n"
        "  p.ShadowOptions := [spoTransparent, spoIgnoreZ]; q.Assign(p);\n"
        "  print q.ShadowOptions = [spoTransparent, spoIgnoreZ];\n"
        "  b.Free; m.Free; n.Free; p.Free; q.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // The answer about extensions depends on the machine, so the expected word is worked out at
    // run time instead of being fixed. The last two words compare the whole option set of q, first
    // as created and then after Assign has replaced it with that of p.
    EXPECT_EQ(run.Printed, std::string("truetrue0.02 p 0.5 ") + (MotionBlurSupportsItsExtensions() ? "true" : "false") +
                               " truetrue");
    // Their render methods take only the frame's own record.
    for (const char* body :
         {"TGLBlur.Create(nil).DoRender(rci, True, True);", "TGLMotionBlur.Create(nil).DoRender(rci, True, True);",
          "TGLShadowPlane.Create(nil).DoRender(rci, True, True);"}) {
        // The object is created within the tested statement, and 'b' would appear only if the
        // render call returned.
        const TPascalRun refused =
            RunPascalProgram(std::string("var rci: TRenderContextInfo;\nbegin\n  ") + body + "\n  print 'b';\nend.");
        EXPECT_EQ(refused.Printed, "") << body;
        EXPECT_NE(refused.Error.find("Invalid render context"), std::string::npos) << body << ": " << refused.Error;
    }
}

// The effects tests' shadow scene with the volume's lists filled by a script through the one-argument AddCaster: the
// floor darkens under the cube (only ambient light left) and keeps its light beside it, and the frame is the effects
// tests' own golden of that scene.
TEST(EffectsBindings, ACasterAddedWithItsDefaultsCastsTheEnginesShadow)
{
    TEffectsScene scene(true);
    // This frame is drawn while the volume's lists are still unfilled and gives the lit floor that
    // the later frame is measured against.
    scene.Frame();
    // Columns of x = 1.1 (in the shadow) and 1.8 (beside it) on the floor's middle row: 32 + 7.56 x.
    const std::array<int, 3> litShade = scene.Pixel(40, 32);
    // The column follows from the formula: 32 + 7.56 * 1.8 is about 45.6, so 45, just as 1.1 gives
    // 40.3 and so 40.
    const std::array<int, 3> litSide = scene.Pixel(45, 32);
    // The floor must start bright enough for the halving test below to mean something. Above 60,
    // half the value is still over 30.
    ASSERT_GT(litShade[0], 60);
    THostObjects objects({{"Volume", scene.Volume()}, {"Light", scene.Light()}, {"Cube", scene.Cube()}});
    const TPascalRun run = RunPascalProgram("var v: TGLShadowVolume;\nbegin\n  v := Volume;\n"
                                            "  v.Lights.AddCaster(Light); v.Occluders.AddCaster(Cube);\nend.");
    // A failed script would leave the lists unfilled, and the pixel checks after it would then
    // only report a missing shadow.
    ASSERT_EQ(run.Error, "");
    scene.Frame();
    EXPECT_LT(scene.Pixel(40, 32)[0], litShade[0] / 2);
    // The point beside the cube may differ by up to 3 in each colour channel, so darkening of the
    // whole frame cannot pass for a shadow.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(scene.Pixel(45, 32)[i], litSide[i], 3);
    EXPECT_TRUE(scene.FrameIsTheEffectsGolden("ShadowVolume_capped"));
}

} // namespace
} // namespace vx
