// Scripts of a world reaching the system's own scene objects, height sources and the scaling behaviour through
// their binding units.
#include "engine/effects/Behaviour_Scalling.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/SGLAviPlayerPlane.h"
#include "engine/objects/SGLHUDStrings.h"
#include "engine/objects/SGLImageHeightField.h"
#include "engine/terrain/GLTerrainRenderer.h"
#include "engine/terrain/HeightTileFile.h"
#include "engine/terrain/SGLRandomHDS.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SGLHeightTileFileHDS.h"
#include "kernel/SGLVectorFileObjects.h"
#include "rtl/ClassesStreams.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellNativeCall.h"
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
    // Scripts in these tests write Box and Terrain as bare identifiers, so the names set here must
    // match the ones in their text. Both objects get the scene as owner and are also added to its
    // object tree; the fixture itself deletes neither.
    SystemObjectsBindings()
    {
        TGLStage& scene = *rig.World.Scene();
        box = new TGLCube(&scene);
        box->SetName("Box");
        scene.Objects()->AddChild(box);
        auto* terrain = new TGLTerrainRenderer(&scene);
        terrain->SetName("Terrain");
        scene.Objects()->AddChild(terrain);
    }

    // The constructor's body already uses the rig's scene, so the rig has to be a member that is
    // built before that body runs.
    TWorldScriptRig rig;
    TGLCube* box = nullptr;
};

// The script makes one behaviour in the cube's own list and one with nil for a list. The first
// outlives the script and is examined from C++ afterwards; the second belongs to no object, so the
// script frees it. The printed line is the version 0, the friendly name, UniqueItem, and whether
// Assign carried the scaling style over.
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
    // One entry shows that the copy made with nil did not join the cube's list. The check is an
    // assertion because the next line takes item 0.
    ASSERT_EQ(box->Behaviours()->Count(), 1);
    auto* made = dynamic_cast<TGLScallingBehaviour*>(box->Behaviours()->Items(0));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ScallingStyle(), SBSLinear1WayIn);
    // Made on the cube, it starts from the cube's scale.
    EXPECT_EQ(made->MaxScale()->X(), 2 * box->Scale()->X());
}

// Nothing here has real content: the video file does not exist and the meshes are empty, yet the
// calls must return quietly. An exception would show up as "error: " in the string that Run gives
// back. After Play on the missing file both flags still print false, and the brackets make the
// actor's empty animation name visible as "[]".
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
    // The name is what lets the script below say Lines. Its record r is a local variable that no
    // render has filled, which is the case to be refused.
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
        // The inner block destroys the writer before the path is returned, so the caller opens the
        // file after the writer has finished with it.
        THeightTileFile file(path, 4, 4, 4);
        // Filled row by row with x running fastest: sample (3, 2) goes to index 2 · 4 + 3 = 11 and
        // holds 10 · 3 + 2 = 32, the height the stream test expects. Using different factors for x
        // and y makes swapped coordinates show, as (2, 3) would give 23.
        std::vector<int16_t> samples;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                samples.push_back(static_cast<int16_t>(10 * x + y));
        // The single call covers the whole field, which is why readers of this file find one tile,
        // at index 0.
        file.CompressTile(0, 0, 4, 4, samples);
    }
    return path;
}

// Expected output of the first script, piece by piece: "444" is SizeX, SizeY and TileSize; "32" is
// the height at (3, 2); "10" is a tile count of 1 followed by the index 0 of the first tile; "-7"
// is the default height just set. The later scripts cover an index past the last tile, writes to
// the size properties and a nil stream.
TEST_F(SystemObjectsBindings, HeightTileFilesReadACopyOfAScriptsStream)
{
    RegisterClassType(TMemoryStream::StaticClass());
    TTempFolder folder("b114_htf");
    TMemoryStream bytes;
    bytes.LoadFromFile(FourByFourTileFile((folder.Path() / "t.htf").string()));
    rig.Publish(&bytes, "Bytes");
    TxFile* junk = rig.World.FilesLibrary()->Files()->Add();
    // This text becomes the first file of the world's library, which the script fetches with
    // GetResByIndex(0) and saves over Bytes. At 200 characters it reaches well past the byte
    // checked below.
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
    // Proves that the overwrite really happened; without it, the heights above could be right
    // merely because the stream was still intact.
    EXPECT_EQ(bytes.Memory()[40], uint8_t{'x'});

    const std::string path = (folder.Path() / "t.htf").string();
    EXPECT_EQ(rig.Run("var f: TXHeightTileFile;\nbegin\n  f := TXHeightTileFile.Create('" + path +
                      "');\n  try\n    print f.Tiles[1];\n  finally\n    f.Free;\n  end;\nend."),
              "error: List index out of bounds (1)");
    // The message is left open here: searching backwards from position 0 finds "error: " at 0 just
    // when the output starts with it, so a script that printed something first would not pass.
    for (const char* write : {"f.SizeX := 8", "f.SizeY := 8", "f.TileSize := 8"}) {
        SCOPED_TRACE(write);
        EXPECT_EQ(rig.Run(std::string("var f: TXHeightTileFile;\nbegin\n  ") + write + ";\nend.").rfind("error: ", 0),
                  0u);
    }
    // A nil stream must end in a script error with this message instead of being read.
    EXPECT_EQ(rig.Run("begin\n  TXHeightTileFile.CreateForStream(nil);\nend."), "error: Invalid pointer");
}

// The file name is set with a folder but read back without it: 'dir/land.htf' gives "land.htf".
// The "true" that follows directly is InfiniteWrap, which the script has not touched.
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

// The refused BuildList is the script's last statement on purpose: what was printed before it is
// still returned, with the error text appended straight after "0.5". The field stays a child of
// the box after the error, so its values can be checked from C++ as well.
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
    // The sample values are binary fractions such as 1.5 and 0.25, so they pass through Single
    // unchanged and can be compared exactly and printed without rounding.
    EXPECT_EQ(field->H_X, 1.5f);
    EXPECT_EQ(field->HeightColorMixMode(), mxOnlyB);
}

// Landscape a is built through the call with arguments, b through its properties, and the same
// depth, seed and amplitude must give the same heights. Depth 4 gives Size 16, hence 17 samples
// each way and 17 · 17 = 289 matches; "4750" is depth 4, seed 7 and amplitude 50 run together.
// Coordinate 17 is one past the last sample, so PointInMap is false. The final build goes through
// a variable of the custom class and still has to reach the fractal one.
TEST_F(SystemObjectsBindings, FractalLandscapesBuildHeightsThatScriptsReadAndWrite)
{
    EXPECT_EQ(
        rig.Run("var a, b: TGLFractalHDS; r: TGLCustomRandomHDS; t: tLandTile; x, y, same: Integer;\n"
                "begin\n"
                "  print VerticalScalingFactor; print ' ';\n"
                "  a := TGLFractalHDS.Create(nil); b := TGLFractalHDS.Create(nil);\n"
                "  a.TerrainRenderer := Terrain; b.TerrainRenderer := Terrain;\n"
                "  a.BuildHeightField(4, 7, 50);\n"
                "  b.Depth := 4; b.Seed := 7; b.Amplitude := 50; b.BuildHeightField;\n"
                "  print a.Size; print ' '; print a.Depth; print a.Seed; print a.Amplitude; print ' ';\n"
                "  same := 0;\n"
                "  for x := 0 to a.Size do for y := 0 to a.Size do if a[x, y] = b.Height[x, y] then same := same + 1;\n"
                "  print same; print ' '; print a.MaxHeight = b.MaxHeight; print ' ';\n"
                "  a[3, 4] := 1.5; print a.Height[3, 4]; print ' '; print a.PointInMap(17, 0); print ' ';\n"
                "  t := a; print t.ClassName; print ' ';\n"
                "  r := b; r.BuildHeightField; print r.MaxHeight = a.MaxHeight;\n"
                "end."),
        "128 16 4750 289 true 1.5 false TGLFractalHDS true");
}

// What a script last handed to KeepMap: its map and two extremes.
struct TKeptMap {
    // Kept at file level because KeepMap is registered as a plain function and has no object
    // through which to pass its arguments to the test.
    tMapOfSingle Map;
    float MinZ = 0;
    float MaxZ = 0;
} Kept;

void KeepMap(const tMapOfSingle& z, float MinZ, float MaxZ)
{
    // The map is copied, so it can still be compared once the script and its own array are gone.
    Kept = {z, MinZ, MaxZ};
}

// A square map of edge samples, each value.
tMapOfSingle MapOf(size_t edge, float value)
{
    return tMapOfSingle(edge, std::vector<float>(edge, value));
}

// The unit's map routines run from a script on a 5 × 5 map (aDepth 2) fill it as the engine's routines called
// directly do; the primed samples keep their values by hand: the island's centre 4 · 128, its shore −1 · 128.
TEST_F(SystemObjectsBindings, FractalMapsOfScriptsAreFilledAsTheEngineFillsThem)
{
    // The definition list is global and outlasts a test, so a repeated run in the same process
    // would otherwise register the routine a second time. The Pascal heading has to agree with the
    // C++ signature in the order and types of its parameters.
    if (GlobalDefinitionList->FindDefs("KeepMap", dkMethod, nullptr).empty())
        RegisterRoutine("procedure KeepMap(const z: tMapOfSingle; MinZ, MaxZ: Single);", KrellNative<&KeepMap>());
    // Shared beginning of the scripts: a map for depth 2 has 2² + 1 = 5 samples each way, and the
    // rows are sized one by one because z is an array of arrays.
    const std::string map = "var z: tMapOfSingle; i: Integer; lo, hi: Single;\nbegin\n"
                            "  SetLength(z, 5); for i := 0 to 4 do SetLength(z[i], 5);\n";
    // After the fractal: the island keeps its centre and shore; the cyclic map has its corner 0 and equal opposite
    // borders.
    struct Case {
        bool Island;
        bool Cyclic;
        // Statements run after the fractal; what they print follows the bar in Printed.
        const char* After;
        // Before the bar come z[1][1], whose 3 PrimerNull has reset to -999, the mark of an unset
        // sample, and then four samples after the case's primer. For the island these are the
        // centre 4 · 128 = 512, two shore samples of -128 and an inner sample still at -999.
        const char* Printed;
    } cases[] = {
        {true, false, "print z[2][2]; print ' '; print z[0][3]; print ' '; print z[3][4];",
         "-999 512 -128 -128 -999 | 512 -128 -128"},
        {false, true, "print z[0][0]; print ' '; print z[0][3] - z[4][3]; print ' '; print z[1][0] - z[1][4];",
         "-999 -999 -999 -999 -999 | 0 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Island);
        // Cleared for each case, so a script that fails before KeepMap cannot pass with the map of
        // the case before.
        Kept = {};
        const std::string primer = c.Island ? "PrimerIsland(-1, 4, z);" : "PrimerNull(z);";
        EXPECT_EQ(rig.Run(map + "  z[1][1] := 3; PrimerNull(z); print z[1][1]; print ' ';\n  " + primer +
                          "\n  print z[2][2]; print ' '; print z[0][3]; print ' '; print z[4][1]; print ' '; "
                          "print z[1][3]; print ' | ';\n"
                          "  FractalMiddlePointHDS(2, 17, 50, 0.5, " +
                          (c.Cyclic ? "true" : "false") +
                          ", z, lo, hi);\n"
                          "  KeepMap(z, lo, hi); " +
                          c.After + "\nend."),
                  c.Printed);
        // The engine's primer starts from zeros here, while the script's map has already been
        // through PrimerNull. The comparison below therefore also requires that the island primer
        // does not depend on what the map held before.
        tMapOfSingle expected = MapOf(5, 0);
        if (c.Island)
            PrimerIsland(-1, 4, expected);
        else
            PrimerNull(expected);
        float minZ = 0;
        float maxZ = 0;
        FractalMiddlePointHDS(2, 17, 50, 0.5f, c.Cyclic, expected, minZ, maxZ);
        // Compared without a tolerance: both maps come from the same routine with the same
        // arguments, so a difference means that the binding altered something on the way in or
        // out.
        EXPECT_EQ(Kept.Map, expected);
        EXPECT_EQ(Kept.MinZ, minZ);
        EXPECT_EQ(Kept.MaxZ, maxZ);
        // Every sample that was unset is filled.
        for (const std::vector<float>& row : Kept.Map)
            for (float v : row)
                EXPECT_NE(v, -999.0f);
    }
}

// Maps of another size than aDepth's, or not square for the island, are refused with their sizes, before the
// engine touches them: the script's map is as it was.
TEST_F(SystemObjectsBindings, FractalMapsOfAWrongSizeAreRefused)
{
    struct Case {
        // Each sizing must leave z[1][2] in existence, because the script stores its marker there
        // before the call.
        const char* Sizing;
        const char* Call;
        const char* Outcome;
    } cases[] = {
        {"SetLength(z, 4); for i := 0 to 3 do SetLength(z[i], 5);",
         "FractalMiddlePointHDS(2, 1, 50, 0.5, false, z, lo, hi);",
         "error: FractalMiddlePointHDS: the height map has 4 rows, aDepth 2 needs 5 × 5 samples"},
        {"SetLength(z, 5); for i := 0 to 4 do SetLength(z[i], 5); SetLength(z[3], 4);",
         "FractalMiddlePointHDS(2, 1, 50, 0.5, false, z, lo, hi);",
         "error: FractalMiddlePointHDS: row 3 of the height map has 4 samples, aDepth 2 needs 5 × 5 samples"},
        // A larger map too: the engine would fill only a corner of it.
        {"SetLength(z, 9); for i := 0 to 8 do SetLength(z[i], 9);",
         "FractalMiddlePointHDS(2, 1, 50, 0.5, false, z, lo, hi);",
         "error: FractalMiddlePointHDS: the height map has 9 rows, aDepth 2 needs 5 × 5 samples"},
        {"SetLength(z, 5); for i := 0 to 4 do SetLength(z[i], 4);", "PrimerIsland(-1, 4, z);",
         "error: The height map is not square"},
        {"SetLength(z, 5); for i := 0 to 4 do SetLength(z[i], 5);",
         "FractalMiddlePointHDS(13, 1, 50, 0.5, false, z, lo, hi);", "error: Landscape depth 13 is above 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Call);
        // The marker 7 is printed in the finally part, so it comes out even though the call
        // raises, and the error text follows it. In the depth 13 case the 5 × 5 map is the wrong
        // size too, yet the message is about the depth: that limit is checked first.
        EXPECT_EQ(rig.Run(std::string("var z: tMapOfSingle; i: Integer; lo, hi: Single;\nbegin\n  ") + c.Sizing +
                          "\n  z[1][2] := 7;\n  try\n    " + c.Call +
                          "\n  finally\n    print z[1][2]; print ' ';\n  end;\nend."),
                  std::string("7 ") + c.Outcome);
    }
}

// A landscape class the scripts know only as the custom source: its build reaches that class's abstract entry.
class TUnboundLandscape : public TGLCustomRandomHDS {
public:
    using TGLCustomRandomHDS::TGLCustomRandomHDS;
    // Records the call without building anything, so the test can tell whether this override was
    // reached.
    void BuildHeightField() override { Built = true; }
    bool Built = false;
};

TEST_F(SystemObjectsBindings, TheCustomSourcesBuildIsAbstract)
{
    TUnboundLandscape plain(nullptr);
    rig.Publish(&plain, "Plain");
    EXPECT_EQ(rig.Run("var r: TGLCustomRandomHDS;\nbegin\n  r := Plain; r.BuildHeightField;\nend."),
              "error: Abstract Error");
    // The override exists in C++, but the script's call must stop at the abstract entry and not
    // reach it. This differs from the fractal landscape above, a class the scripts do know, whose
    // build runs through the same kind of variable.
    EXPECT_FALSE(plain.Built);
}

TEST_F(SystemObjectsBindings, LandscapeCoordinatesOutsideTheMapAndMissingPartsEndInMessages)
{
    // Common start of the cases: depth 2 gives Size 4, so indexes 0 to 4 are valid and 5 is the
    // first one outside. The archipelago is fresh, with nothing attached by the script, and t is
    // nil, which is what the two "Invalid pointer" cases rely on. In the last check "24" is the
    // stored 2 followed by Size 4.
    const std::string made = "var a: TGLFractalHDS; l: TGLFractalArchipelago; t: tLandTile; x, z: Integer;\n"
                             "begin\n  a := TGLFractalHDS.Create(nil); a.TerrainRenderer := Terrain;\n"
                             "  a.BuildHeightField(2, 1, 10);\n"
                             "  l := TGLFractalArchipelago.Create(nil); t := nil;\n  ";
    const struct {
        const char* Statement;
        const char* Error;
    } cases[] = {
        {"print a[-1, 0]", "List index out of bounds (-1)"}, {"print a.Height[0, 5]", "List index out of bounds (5)"},
        {"a[5, 5] := 1", "List index out of bounds (5)"},    {"l.CameraPosition(x, z)", "Invalid pointer"},
        {"l.ApplyLighting(t)", "Invalid pointer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Statement);
        EXPECT_EQ(rig.Run(made + c.Statement + ";\nend."), std::string("error: ") + c.Error);
    }
    // The edge of the map is in it: the map holds Size + 1 samples each way.
    EXPECT_EQ(rig.Run(made + "a[4, 4] := 2; print a[4, 4]; print a.Size;\nend."), "24");
}

// The tiled landscape's two events run the script's handlers when the engine asks them; the var landscape goes
// back to the engine.
TEST_F(SystemObjectsBindings, TiledLandscapeEventsRunTheScriptsHandlers)
{
    TGLFractalArchipelago land(nullptr);
    TGLFractalHDS tile(nullptr);
    rig.Publish(&land, "Land");
    rig.Publish(&tile, "Tile");
    // The script merely attaches the handlers and ends; C++ fires the events afterwards, so the
    // handlers must still work once Run has returned. IsDefault also stores its answer in
    // Tile.KeepNormals, a visible sign that the script's body ran: 5 > 2 sets it to true, 1 > 2
    // back to false.
    EXPECT_EQ(rig.Run("function IsDefault(x, z: Integer): Boolean;\n"
                      "begin Tile.KeepNormals := x > z; Result := x > z; end;\n"
                      "procedure Created(x, z, Seed: Integer; var aLandscape: TGLCustomRandomHDS);\n"
                      "begin if (x = 3) and (z = -4) and (Seed = 77) then aLandscape := Tile; end;\n"
                      "begin\n  Land.IsDefaultTile := IsDefault; Land.OnCreateLandTile := Created;\nend."),
              "");
    ASSERT_TRUE(land.IsDefaultTile.Assigned());
    ASSERT_TRUE(land.OnCreateLandTile.Assigned());
    // The handler saw the engine's coordinates, and its Boolean result is the engine's answer.
    EXPECT_TRUE(land.IsDefaultTile(5, 2));
    EXPECT_TRUE(tile.KeepNormals());
    EXPECT_FALSE(land.IsDefaultTile(1, 2));
    EXPECT_FALSE(tile.KeepNormals());
    // The handler assigns the tile for the seed 77 alone. With 76 the null passed in must come
    // back untouched; with 77 the pointer must be the published tile itself, not a stand-alone
    // copy.
    TGLCustomRandomHDS* made = nullptr;
    land.OnCreateLandTile(3, -4, 76, made);
    EXPECT_EQ(made, nullptr);
    land.OnCreateLandTile(3, -4, 77, made);
    EXPECT_EQ(made, &tile);
}

// The texture colouring event takes a script function: the normal arrives as a vector and the colour it returns
// goes back to the engine.
TEST_F(SystemObjectsBindings, TheTextureColouringEventTakesAScriptFunction)
{
    TGLFractalHDS tile(nullptr);
    rig.Publish(&tile, "Tile");
    EXPECT_EQ(rig.Run("function Draw(const Sender: tGLBaseRandomHDS; x, y: Integer; z: Double; Normal: TVector):\n"
                      "  TColorVector;\n"
                      "begin Result := VectorMake(x, y, z, Normal[1]); if Sender = Tile then Result[3] := -Result[3];\n"
                      "end;\n"
                      "begin\n  Tile.OnDrawTexture := Draw; print Tile.OnDrawTexture <> nil;\nend."),
              "true");
    // Traced through Draw: x, y and z become 3, -4 and 0.5, and the second part of the normal,
    // 0.25, becomes the fourth component. It is negated because Sender compares equal to Tile, so
    // -0.25 also proves that the script sees the same object.
    const TVector4f colour = tile.OnDrawTexture()(&tile, 3, -4, 0.5, TVector4f{0, 0.25f, 0, 0});
    EXPECT_EQ(colour, (TVector4f{3, -4, 0.5f, -0.25f}));
}

// LandTileInfo hands out a copy: after i.x := 5 the landscape still prints 0, and it shows 5 and
// -2 once the record is assigned back. The colours are tested against thresholds, not exact
// values. The closing 25 is 3² + 4², the squared distance between tiles (0, 0) and (3, 4).
TEST_F(SystemObjectsBindings, LandTileRecordsAndTextureRoutinesPassWhole)
{
    EXPECT_EQ(rig.Run("var a: TGLFractalHDS; i: TLandTileInfo; c: TColorVector; x, z: Integer;\n"
                      "  l: TGLFractalArchipelago;\n"
                      "begin\n"
                      "  a := TGLFractalHDS.CreateAsSlave(nil);\n"
                      "  i := a.LandTileInfo; i.x := 5; i.z := -2; i.State := hdsReady;\n"
                      "  print a.LandTileInfo.x; print ' ';\n"
                      "  a.LandTileInfo := i; print a.LandTileInfo.x; print a.LandTileInfo.z; print ' ';\n"
                      "  print a.LandTileInfo.State = hdsReady; print ' ';\n"
                      "  c := TextureWhite(1, 2); print c[0] > 0.5; print ' ';\n"
                      "  InitializeRandomGenerator(3); c := NoisyColor(0); print c[3] > 0.9; print ' ';\n"
                      "  l := TGLFractalArchipelago.Create(nil);\n"
                      "  x := 7; z := -7; l.ConstrainCoordinates(x, z); print l.TileDistanceSquared(0, 0, 3, 4);\n"
                      "end."),
              "0 5-2 true true true 25");
}

} // namespace
} // namespace vx
