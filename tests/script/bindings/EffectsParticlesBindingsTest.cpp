// The effect and particle binding units: what they register, against the golden written from their lists and
// against lines typed from them, and scripts that call class functions on classes, reach both forms of the
// overloaded routines, fill out parameters, and are refused the engine's render record.
#include "script/core/KrellDefinitions.h"

#include "BindingTestSupport.h"
#include "EffectsFixtures.h"
#include "BlockReadCases.h"
#include "MeshModelFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vx {
namespace {

TPascalRun RunCatching(const std::string& text, std::string& error)
{
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
}

const std::vector<std::string>& Units()
{
    static const std::vector<std::string> units = {"GLLinePFX_imp", "GLParticleFX_imp",  "GLFireFX_imp",
                                                   "GLThorFX_imp",  "GLExplosionFx_imp", "GLzBuffer_imp"};
    return units;
}

TEST(EffectsParticlesBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/EffectsParticlesBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits(Units());
    ASSERT_FALSE(golden.empty());
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

TEST(EffectsParticlesBindings, TheListsOwnLinesAndTheArraysBeforeTheirRecords)
{
    const std::vector<std::string> dump = DumpOfUnits(Units());
    auto at = [&](const std::string& line) { return std::find(dump.begin(), dump.end(), line) - dump.begin(); };
    const auto missing = static_cast<std::ptrdiff_t>(dump.size());
    const std::vector<std::string> lines = {
        "classes method TGLLinePFXManager.ParticlesClass \"class function ParticlesClass : TGLParticleClass; "
        "override;\"",
        "constants constant cPFXNbRegions 128",
        "constants constant cPFXGranularity 128",
        "types array TGLParticleArray \"TGLParticle\" 0..134217727",
        "types array TParticleReferenceArray \"TParticleReference\" 0..134217727",
        "classes class TGLParticle",
        "classes property TGLParticle.ID \"Integer\" read",
        "classes method TGLParticleFXManager.ParticlesClass \"class function ParticlesClass : TGLParticleClass; "
        "virtual;\"",
        "classes class TGLParticleFXEffect",
        "classes record TParticleReference",
        "classes record TPFXRegion",
        "classes field TPFXRegion.particleRef \"PParticleReferenceArray\"",
        "classes class TGLParticleFXRenderer",
        "classes property TGLParticleFXRenderer.LastSortTime \"Double\" read",
        "classes method TGLSourcePFXEffect.FriendlyName \"class function FriendlyName : String; override;\"",
        "classes property TPFXLifeColor.InvLifeTime \"Single\" read",
        "types array TFireParticleArray \"TFireParticle\" 0..33554431",
        "classes record TFireParticle",
        "classes method TGLBFireFX.FriendlyName \"class function FriendlyName : String; override;\"",
        "routines routine GetOrCreateFireFX \"function GetOrCreateFireFX(effects : TGLObjectEffects) : TGLBFireFX; "
        "overload;\"",
        "routines routine GetOrCreateFireFX \"function GetOrCreateFireFX(obj : TGLBaseSceneObject) : TGLBFireFX; "
        "overload;\"",
        "types array TThorpointArray \"TThorpoint\" 0..33554431",
        "classes record TThorpoint",
        "classes property TGLBExplosionFX.Step \"integer\" read",
        "classes class EZBufferException",
        "classes method TGLzBuffer.WorldToPixelZ \"function WorldToPixelZ(const aPoint :TAffineVector;out "
        "pixX,pixY:integer;out "
        "pixZ:single):boolean; overload;\"",
        "classes method TGLzBuffer.WorldToPixelZ \"function WorldToPixelZ(const aPoint :TAffineVector;out "
        "pixX,pixY:single;out "
        "pixZ:single):boolean; overload;\"",
        "classes method TGLzBuffer.LinkToViewer \"Procedure LinkToViewer(viewer:TGLStageViewer); overload;\"",
        "classes method TGLzBuffer.LinkToViewer \"Procedure LinkToViewer(viewer:TGLMemoryViewer); overload;\"",
        "classes property TGLzBuffer.Width \"Integer\" read write",
        "classes property TGLzBuffer.DataSize \"Integer\" read",
    };
    std::ptrdiff_t previous = -1;
    for (const std::string& line : lines) {
        const std::ptrdiff_t place = at(line);
        EXPECT_NE(place, missing) << line;
        EXPECT_GT(place, previous) << line;
        previous = place;
    }
    for (const char* absent :
         {"classes writer TGLFireFXManager._SetParticleCount", "classes writer TGLBExplosionFX._SetStep",
          "classes writer TGLzBuffer._SetDataSize", "classes writer TGLParticle._SetID",
          "classes writer TGLParticleFXRenderer._SetLast", "classes writer TPFXLifeColor._SetInv"})
        EXPECT_TRUE(std::none_of(dump.begin(), dump.end(), [&](const std::string& l) { return l.starts_with(absent); }))
            << absent;
    // Each array came before its element record: its element fell back to a class, as the registration interface
    // recorded it; the record was registered afterwards.
    for (const auto& [array, record] :
         {std::pair{"TFireParticleArray", "TFireParticle"}, std::pair{"TThorpointArray", "TThorpoint"}}) {
        const TKrellClassDefinition* a = GlobalDefinitionList->FindClassDef(array);
        ASSERT_NE(a, nullptr) << array;
        EXPECT_EQ(a->ElemTypeId, typeCLASS) << array;
        const TKrellClassDefinition* r = GlobalDefinitionList->FindClassDef(record);
        ASSERT_NE(r, nullptr) << record;
        EXPECT_EQ(r->ClassKind, ckRecord) << record;
    }
}

TEST(EffectsParticlesBindings, ParticlesManagersAndSources)
{
    const TPascalRun run = RunPascalProgram(
        "var m: TGLPolygonPFXManager; p, q: TGLParticle; a: TAffineVector; c: TGLDummyCube; e: TGLSourcePFXEffect;\n"
        "begin\n"
        "  m := TGLPolygonPFXManager.Create(nil); m.CreateParticles(3); print m.ParticleCount; print ' ';\n"
        "  p := m.Particles.Items[1]; print p.ID; print p.Manager = m; print ' ';\n"
        "  a[0] := 1; a[1] := 2; a[2] := 3; p.Position := a; a[0] := 9; print p.PosX; p.VelY := 4;\n"
        "  a := p.Velocity; print a[1]; a[1] := 5; print p.VelY; print ' ';\n"
        "  print TGLPolygonPFXManager.ParticlesClass.ClassName; print ' '; print TGLSourcePFXEffect.FriendlyName;\n"
        "  c := TGLDummyCube.Create(nil); e := GetOrCreateSourcePFX(c, ''); e.Manager := m; e.Burst(0, 4);\n"
        "  print ' '; print m.ParticleCount; print ' '; print GetOrCreateSourcePFX(c, '') = e; print ' ';\n"
        "  q := TGLParticle.Create; print m.Particles.AddItem(q); print q.Manager = m; print ' ';\n"
        "  try\n    m.Particles.AddItem(p);\n  except\n    print 'twice ';\n  end;\n"
        "  try\n    m.Particles.Items[0] := q;\n  except\n    print 'again ';\n  end;\n"
        "  try\n    print m.Particles.Items[8] = nil;\n  except\n    print 'past ';\n  end;\n"
        "  try\n    m.CreateParticles(-1);\n  except\n    print 'negative ';\n  end;\n"
        "  try\n    e.Burst(0, 200000000);\n  except\n    print 'too many';\n  end;\n"
        "  c.Free; m.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // The second particle; the position a copy until assigned, the components those of the same vectors; the
    // class asked on the class; a burst of four through the effect's manager; the added particle is the eighth.
    EXPECT_EQ(run.Printed, "3 1true 144 TGLParticle PFX Source 7 true 7true twice again past negative too many");
}

TEST(EffectsParticlesBindings, LineParticlesOfTheirManager)
{
    const TPascalRun run = RunPascalProgram(
        "var m: TGLLinePFXManager; p: TGLLineParticle; a: TAffineVector;\nbegin\n"
        "  m := TGLLinePFXManager.Create(nil); p := m.CreateParticle; print p.ClassName; print ' '; print p.Length;\n"
        "  a[1] := 2; p.Direction := a; a[1] := 3; print p.Direction[1]; p.Length := 0.5; print p.Length; print ' ';\n"
        "  print TGLLinePFXManager.ParticlesClass.ClassName; print ' '; print m.ParticleCount;\n"
        "  m.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // The manager's particle class, of its default length; the direction a copy until assigned.
    EXPECT_EQ(run.Printed, "TGLLineParticle 120.5 TGLLineParticle 1");
}

TEST(EffectsParticlesBindings, ClassFunctionsOverloadedRoutinesAndTheFireManager)
{
    const TPascalRun run = RunPascalProgram(
        "var m: TGLFireFXManager; c: TGLDummyCube; a, b: TAffineVector;\nbegin\n"
        "  m := TGLFireFXManager.Create(nil); a[0] := 1; b[1] := 1;\n"
        "  m.IsotropicExplosion(1, 2, 1, 5); print m.ParticleCount; print ' ';\n"
        "  m.RingExplosion(1, 2, 1, a, b, 3); print m.ParticleCount; print ' ';\n"
        "  m.IsotropicExplosion(1, 2, 1); print m.ParticleCount; print ' ';\n"
        "  m.FireInit; print m.ParticleCount; print ' ';\n"
        "  print TGLBFireFX.FriendlyName; print ','; print TGLBThorFX.FriendlyDescription; print ',';\n"
        "  print TGLBExplosionFX.FriendlyName; print ' ';\n"
        "  c := TGLDummyCube.Create(nil);\n"
        "  print GetOrCreateFireFX(c) = GetOrCreateFireFX(c.Effects);\n"
        "  print GetOrCreateThorFX(c, '') = GetOrCreateThorFX(c, ''); print c.Effects.Count;\n"
        "  c.Free; m.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // Five, three more, then as many as the manager holds (its default 256); FireInit empties it. Each routine
    // form finds the effect the other made.
    EXPECT_EQ(run.Printed, "5 8 256 0 FireFX,Thor FX,ExplosionFx truetrue2");
    // The count has no writer: the manager, the host's, is left as it was.
    const std::unique_ptr<TComponent> fire = MakeFireManager();
    THostObjects objects({{"Fire", fire.get()}});
    EXPECT_NE(RunPascalProgram("begin\n  Fire.ParticleCount := 1;\nend.").Error, "");
    EXPECT_EQ(FireParticleCount(*fire), 0);
}

TEST(EffectsParticlesBindings, DepthBufferOutParametersSizesAndItsCamera)
{
    std::string error;
    const TPascalRun run = RunCatching(
        "var s: TGLStage; v: TGLMemoryViewer; c: TGLCamera; z: TGLzBuffer; a: TAffineVector; x, y: Integer;\n"
        "  fx, fy, d: Single;\nbegin\n"
        "  s := TGLStage.Create(nil); c := s.Objects.AddNewChild(TGLCamera);\n"
        "  v := TGLMemoryViewer.Create(nil); v.Camera := c; v.Width := 64; v.Height := 32; z := TGLzBuffer.Create;\n"
        "  try\n    print z.WorldToPixelZ(a, fx, fy, d);\n  except\n    print 'no camera ';\n  end;\n"
        "  z.LinkToViewer(v); print z.Width; print ' '; print z.Height; print ' '; print z.DataSize; print ' ';\n"
        "  a[2] := -10; fx := -1; fy := -1; d := -1;\n"
        "  z.WorldToPixelZ(a, fx, fy, d); print (fx <> -1) and (fy <> -1) and (d <> -1); print ' ';\n"
        "  a[2] := 10; x := 5; y := 6; d := 7;\n"
        "  print z.WorldToPixel(a, x, y, d); print x; print y; print d; print ' ';\n"
        "  z.Width := 32; print z.DataSize; print ' ';\n"
        "  try\n    z.Width := 65536; z.Height := 65536;\n  except\n    print z.Width; print z.Height;\n  end;\n"
        "  try\n    z.Height := -1;\n  finally\n    z.Free; v.Free; s.Free;\n  end;\n"
        "end.",
        error);
    // The buffer takes the viewer's size; the out variables take the engine's values, a point behind the camera
    // zeros; a size whose values would pass the array's extent is refused before the engine allocates.
    EXPECT_EQ(run.Printed, "no camera 64 32 8192 true false000 4096 6553632");
    EXPECT_EQ(error, "Range check error");
}

// The depth values are one block of Width × Height Singles, and the row pointers point into it: a routine given
// the block or a row reads the engine's values while the size stays. A particle list's block of object references
// is an address no routine takes.
TEST(EffectsParticlesBindings, DepthValuesAndParticleBlocksAsPointers)
{
    {
        const TVertexReads reads;
        const TPascalRun run =
            RunPascalProgram("var z: TGLzBuffer; r, i: TZArrayIdx;\nbegin\n"
                             "  z := TGLzBuffer.Create; print z.Data = 0; print ' ';\n"
                             "  z.Width := 3; z.Height := 2; r := z.DataIdx; i := z.DataInvIdx;\n"
                             "  print z.DataSize; print ' '; print Length(r); print ' ';\n"
                             "  print r[0] - z.Data; print r[1] - z.Data; print r[3] - z.Data; print ' ';\n"
                             "  print i[0] - z.Data; print i[1] - z.Data; print ' ';\n"
                             "  glVertex3fv(z.Data); glVertex3fv(r[1]); glVertex3fv(z.Data + 12);\n"
                             "  z.Free;\nend.");
        EXPECT_EQ(run.Error, "");
        // No pixels: nil. 3 × 2 Singles, two rows and the last repeated twice; the rows from the top start 0 and
        // 12 bytes in, those from the bottom the other way round; three reads of the engine's zeros.
        EXPECT_EQ(run.Printed, "true 24 4 01212 120 ");
        EXPECT_EQ(reads.Values(), std::vector<float>(9, 0.0f));
    }
    const TBlockReadCase cases[] = {
        // Past the block's end; after a size change or the buffer's end; a particle list's block.
        {"glVertex3fv(z.Data + 16);", "", "Invalid pointer"},
        {"r := z.DataIdx; p := r[1]; z.Width := 8; glVertex3fv(p);", "", "Invalid pointer"},
        {"y := TGLzBuffer.Create; y.Width := 2; y.Height := 2; p := y.Data; y.Free; glVertex3fv(p);", "",
         "Invalid pointer"},
        {"m.CreateParticles(2); print m.Particles.List <> 0; glVertex3fv(m.Particles.List);", "true",
         "Invalid pointer"},
        // Reading the depth buffer needs the linked buffer's context, or a current one when the script says so;
        // unlinked, a refresh does nothing.
        {"z.GetDepthBuffer(False, False);", "", "No Camera!"},
        {"z.LinkToViewer(v); z.Refresh;", "", "Invalid render context"},
        {"z.LinkToViewer(v); z.GetDepthBuffer(False, False);", "", "Invalid render context"},
        {"z.LinkToViewer(v); z.GetDepthBuffer(True, True);", "", "Invalid render context"},
        {"z.Refresh; print 'unlinked';", "unlinked", ""},
    };
    ExpectBlockReadCases(
        "var z: TGLzBuffer; m: TGLPolygonPFXManager; s: TGLStage; v: TGLMemoryViewer; p: Variant;\n"
        "  r: TZArrayIdx; y: TGLzBuffer;\n"
        "begin\n"
        "  z := TGLzBuffer.Create; z.Width := 3; z.Height := 2; m := TGLPolygonPFXManager.Create(nil);\n"
        "  s := TGLStage.Create(nil); v := TGLMemoryViewer.Create(nil);\n"
        "  v.Camera := s.Objects.AddNewChild(TGLCamera); v.Width := 4; v.Height := 4;\n",
        "z.Free; m.Free; v.Free; s.Free;", cases);
}

TEST(EffectsParticlesBindings, RenderCallsNeedTheEnginesRecord)
{
    for (const char* call : {"f.Render(nil, r);", "t.Render(nil, r);", "x.Render(nil, r);",
                             "h.DoRender(r, True, True);", "p.BuildList(r);"}) {
        SCOPED_TRACE(call);
        std::string error;
        RunCatching(
            std::string("var c: TGLDummyCube; f: TGLBFireFX; t: TGLBThorFX; x: TGLBExplosionFX;\n"
                        "  h: TGLZShadows; p: TGLParticleFXRenderer; r: TRenderContextInfo;\nbegin\n"
                        "  c := TGLDummyCube.Create(nil); f := TGLBFireFX.Create(c.Effects);\n"
                        "  t := TGLBThorFX.Create(c.Effects); x := TGLBExplosionFX.Create(c.Effects);\n"
                        "  h := TGLZShadows.Create(nil); p := TGLParticleFXRenderer.Create(nil);\n  try\n    ") +
                call + "\n  finally\n    c.Free; h.Free; p.Free;\n  end;\nend.",
            error);
        EXPECT_EQ(error, "Invalid render context");
    }
}

} // namespace
} // namespace vx
