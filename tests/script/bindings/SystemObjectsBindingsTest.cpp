// Scripts of a world reaching the system's own scene objects, height sources and the scaling behaviour through
// their binding units.
#include "engine/effects/Behaviour_Scalling.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/SGLAviPlayerPlane.h"
#include "engine/objects/SGLHUDStrings.h"
#include "engine/objects/SGLImageHeightField.h"
#include "engine/terrain/HeightTileFile.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SGLHeightTileFileHDS.h"
#include "kernel/SGLVectorFileObjects.h"
#include "rtl/ClassesStreams.h"
#include "script/core/KrellRegistration.h"

#include "support/TempFolder.h"

#include "WorldScriptRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// The rig's world with a cube "Box" in its scene.
class SystemObjectsBindings : public ::testing::Test {
protected:
    SystemObjectsBindings()
    {
        TGLStage& scene = *rig.World.Scene();
        box = new TGLCube(&scene);
        box->SetName("Box");
        scene.Objects()->AddChild(box);
    }

    TWorldScriptRig rig;
    TGLCube* box = nullptr;
};

TEST_F(SystemObjectsBindings, ScalingBehavioursAreMadeOnObjectsAndCopied)
{
    EXPECT_EQ(rig.Run("var b, c: TGLScallingBehaviour;\n"
                      "begin\n"
                      "  print Scalling_Behaviour_Version; print ' ';\n"
                      "  b := TGLScallingBehaviour.Create(Box.Behaviours);\n"
                      "  b.ScallingStyle := SBSLinear1WayIn;\n"
                      "  print b.FriendlyName; print ' '; print TGLScallingBehaviour.UniqueItem; print ' ';\n"
                      "  c := TGLScallingBehaviour.Create(nil);\n"
                      "  c.Assign(b); print c.ScallingStyle = SBSLinear1WayIn;\n"
                      "  c.Free;\n"
                      "end."),
              "0 Scalling true true");
    ASSERT_EQ(box->Behaviours()->Count(), 1);
    auto* made = dynamic_cast<TGLScallingBehaviour*>(box->Behaviours()->Items(0));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ScallingStyle(), SBSLinear1WayIn);
    // Made on the cube, it starts from the cube's scale.
    EXPECT_EQ(made->MaxScale()->X(), 2 * box->Scale()->X());
}

TEST_F(SystemObjectsBindings, VideoPlanesHudStringsAndLibraryMeshesAnswerScripts)
{
    EXPECT_EQ(rig.Run("var p: TGLAviPlayerPlane; a: TGLXActor; f: TGLXFreeForm; t: TVideoFile;\n"
                      "begin\n"
                      "  p := TGLAviPlayerPlane.Create(Scene);\n"
                      "  t := 'missing.avi'; p.AviFileName := t;\n"
                      "  p.Play; print p.IsLoaded; print p.IsPlaying; p.Stop;\n"
                      "  a := TGLXActor.Create(Box); Box.AddChild(a);\n"
                      "  print '[' + a.FindPlayAnimation + ']'; a.UpDateMesh;\n"
                      "  f := TGLXFreeForm.Create(Box); Box.AddChild(f); f.UpDateMesh;\n"
                      "  print TGLHUDStrings.Create(Box).ClassName;\n"
                      "end."),
              "falsefalse[]TGLHUDStrings");
}

// A script cannot hand the HUD text a render record of its own: only a render the engine runs draws.
TEST_F(SystemObjectsBindings, HudStringsDrawOnlyInsideTheEnginesRender)
{
    auto* strings = new TGLHUDStrings(rig.World.Scene());
    strings->SetName("Lines");
    rig.World.Scene()->Objects()->AddChild(strings);
    EXPECT_EQ(rig.Run("var r: TRenderContextInfo;\nbegin\n  Lines.DoRender(r, True, True);\nend."),
              "error: Invalid render context");
}

// A 4 x 4 field of one 4 x 4 tile whose sample (x, y) is 10 x + y, written through the engine's writer.
std::string FourByFourTileFile(const std::string& path)
{
    {
        THeightTileFile file(path, 4, 4, 4);
        std::vector<int16_t> samples;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                samples.push_back(static_cast<int16_t>(10 * x + y));
        file.CompressTile(0, 0, 4, 4, samples);
    }
    return path;
}

TEST_F(SystemObjectsBindings, HeightTileFilesReadACopyOfAScriptsStream)
{
    RegisterClassType(TMemoryStream::StaticClass());
    TTempFolder folder("b114_htf");
    TMemoryStream bytes;
    bytes.LoadFromFile(FourByFourTileFile((folder.Path() / "t.htf").string()));
    rig.Publish(&bytes, "Bytes");
    TxFile* junk = rig.World.FilesLibrary()->Files()->Add();
    TStringStream text(std::string(200, 'x'));
    junk->LoadFromStream(text);
    // The script overwrites its stream after making the file; the file answers from what it was given.
    EXPECT_EQ(
        rig.Run("var f: TXHeightTileFile;\n"
                "begin\n"
                "  f := TXHeightTileFile.CreateForStream(Bytes);\n"
                "  FilesLibrary.GetResByIndex(0).SaveToStream(Bytes);\n"
                "  print f.SizeX; print f.SizeY; print f.TileSize; print ' '; print f.XYHeight(3, 2); print ' ';\n"
                "  print f.TileCount; print f.IndexOfTile(f.Tiles[0]); print ' ';\n"
                "  f.DefaultZ := -7; print f.DefaultZ;\n"
                "  f.Free;\n"
                "end."),
        "444 32 10 -7");
    EXPECT_EQ(bytes.Memory()[40], uint8_t{'x'});

    const std::string path = (folder.Path() / "t.htf").string();
    EXPECT_EQ(rig.Run("var f: TXHeightTileFile;\nbegin\n  f := TXHeightTileFile.Create('" + path +
                      "');\n  try\n    print f.Tiles[1];\n  finally\n    f.Free;\n  end;\nend."),
              "error: List index out of bounds (1)");
    for (const char* write : {"f.SizeX := 8", "f.SizeY := 8", "f.TileSize := 8"}) {
        SCOPED_TRACE(write);
        EXPECT_EQ(rig.Run(std::string("var f: TXHeightTileFile;\nbegin\n  ") + write + ";\nend.").rfind("error: ", 0),
                  0u);
    }
    EXPECT_EQ(rig.Run("begin\n  TXHeightTileFile.CreateForStream(nil);\nend."), "error: Invalid pointer");
}

TEST_F(SystemObjectsBindings, TheWorldsTileSourceIsMadeByScripts)
{
    EXPECT_EQ(rig.Run("var h: TGLXHeightTileFileHDS;\n"
                      "begin\n"
                      "  h := TGLXHeightTileFileHDS.Create(nil);\n"
                      "  h.HTFFileName := 'dir/land.htf'; print h.HTFFileName; print h.InfiniteWrap;\n"
                      "  h.Free;\n"
                      "end."),
              "land.htftrue");
}

TEST_F(SystemObjectsBindings, HeightFieldsKeepTheirSampleAndBuildOnlyInARender)
{
    EXPECT_EQ(rig.Run("var f, g: TXGLImageHeightField; r: TRenderContextInfo;\n"
                      "begin\n"
                      "  f := TXGLImageHeightField.Create(Box); Box.AddChild(f); f.Name := 'Field';\n"
                      "  f.H_X := 1.5; f.H_TexPointT := -2; f.H_A := 0.25;\n"
                      "  print f.H_X; print ' '; print f.H_TexPointT; print ' '; print f.H_A; print ' ';\n"
                      "  f.HeightColorMixMode := mxOnlyB; f.XSamplingScale.Step := 0.5;\n"
                      "  g := TXGLImageHeightField.Create(nil); g.Assign(f); print g.XSamplingScale.Step; g.Free;\n"
                      "  f.HeightChanged;\n"
                      "  f.BuildList(r);\n"
                      "end."),
              "1.5 -2 0.25 0.5error: Invalid render context");
    auto* field = dynamic_cast<TXGLImageHeightField*>(box->FindChild("Field", false));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->H_X, 1.5f);
    EXPECT_EQ(field->HeightColorMixMode(), mxOnlyB);
}

} // namespace
} // namespace vx
