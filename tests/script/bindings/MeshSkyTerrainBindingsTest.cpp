// The free-mesh, sky-dome and terrain binding units: what they register, against the golden written from their
// lists, and scripts that fill vertex lists through each AddVertex form, copy vertex records by value, scatter
// stars and ask a terrain for its height through both vector forms.
#include "script/core/KrellDefinitions.h"

#include "BindingTestSupport.h"
#include "MeshModelFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace vx {
namespace {

TPascalRun RunCatching(const std::string& text, std::string& error)
{
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
}

TEST(MeshSkyTerrainBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/MeshSkyTerrainBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits({"GLTerrainRenderer_imp", "GLSkydome_imp", "GLMesh_imp"});
    ASSERT_FALSE(golden.empty());
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

TEST(MeshSkyTerrainBindings, VertexListsFilledThroughEachFormAndCopiedByValue)
{
    const TPascalRun run = RunPascalProgram(
        "var l: TVertexList; v, n: TAffineVector; c: TVector; t: TTexPoint; d: TVertexData;\nbegin\n"
        "  l := TVertexList.Create(nil);\n"
        "  v[0] := 1; n[2] := 1; c[1] := 0.5; t.S := 0.25; t.T := 0.75;\n"
        "  l.AddVertex(v, n); v[0] := 2; l.AddVertex(v, n, c); v[0] := 3; l.AddVertex(v, n, c, t);\n"
        "  d := l.Vertices[2]; d.textCoord.S := 4; l.AddVertex(d);\n"
        "  print l.Count; print ' '; v := l.VertexCoord[1]; print v[0]; v := l.VertexCoord[3]; print v[0];\n"
        "  print ' '; print l.VertexTexCoord[2].T; print l.VertexTexCoord[3].S; print l.VertexTexCoord[2].S;\n"
        "  d := l.Vertices[0]; d.textCoord.T := 9; print ' '; print l.VertexTexCoord[0].T;\n"
        "  l.Vertices[0] := d; print l.VertexTexCoord[0].T;\n"
        "  v := l.VertexNormal[0]; v[2] := -1; print ' '; v := l.VertexNormal[0]; print v[2]; v[2] := -1;\n"
        "  l.VertexNormal[0] := v; v := l.VertexNormal[0]; print v[2];\n"
        "  l.AddVertex3(d, d, d); l.DuplicateVertex(0); print ' '; print l.Count;\n"
        "  v := l.SumVertexCoords; print ' '; print v[0];\n"
        "  l.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // Four adds (the fourth a copy of the third with another S); a read record or vector is a copy until it is
    // assigned back; three more and a duplicate of the first; the x coordinates 1 + 2 + 3 + 3 + 3·1 + 1.
    EXPECT_EQ(run.Printed, "4 23 0.7540.25 09 1-1 8 13");
}

TEST(MeshSkyTerrainBindings, VertexListIndexesAndSizesAreChecked)
{
    struct Case {
        const char* Statement;
        const char* Error;
    } cases[] = {
        {"print l.VertexCoord[1][0];", "List index out of bounds (1)"},
        {"l.Vertices[-1] := d;", "List index out of bounds (-1)"},
        {"l.DuplicateVertex(5);", ""},
        {"l.Capacity := 1000000000;", "Range check error"},
        {"l.Capacity := -1;", "Range check error"},
        {"l.Growth := 2000000000; l.AddVertex(d); l.AddVertex(d);", "Range check error"},
        {"l.CreateInterpolatedCoords(nil, 0.5);", "Invalid pointer"},
        {"l.DefineOpenGLArrays;", "Invalid render context"},
        {"m.BuildList(r);", "Invalid render context"},
        {"m.Vertices := nil;", "Invalid pointer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statement);
        std::string error;
        RunCatching(
            std::string("var l: TVertexList; m: TGLMesh; d: TVertexData; r: TRenderContextInfo;\nbegin\n"
                        "  l := TVertexList.Create(nil); m := TGLMesh.Create(nil); l.AddVertex(d);\n  try\n    ") +
                c.Statement + "\n  finally\n    l.Free; m.Free;\n  end;\nend.",
            error);
        if (*c.Error != '\0')
            EXPECT_EQ(error, c.Error);
        else
            EXPECT_NE(error, "");
    }
}

// Each pointer of a vertex list names its field of the first record, and its block runs to the end of the list's
// room: a routine given one reads the engine's record, and one handed out before the room moved or went is refused.
TEST(MeshSkyTerrainBindings, VertexListPointersReachTheRecordsWhileTheRoomStays)
{
    const TProbeVertexList list;
    THostObjects objects({{"L", list.List()}});
    {
        const TVertexReads reads;
        const TPascalRun run =
            RunPascalProgram("var v, n: TAffineVector; c: TVector; t: TTexPoint;\nbegin\n"
                             "  print L.FirstVertex = 0; print L.FirstEntry = 0;\n"
                             "  v[0] := 1; v[1] := 2; v[2] := 3; n[0] := 4; n[1] := 5; n[2] := 6;\n"
                             "  c[0] := 7; c[1] := 8; c[2] := 9; c[3] := 10; t.S := 11; t.T := 12;\n"
                             "  L.AddVertex(v, n, c, t);\n"
                             "  glVertex3fv(L.FirstVertex); glVertex3fv(L.FirstNormal); glVertex3fv(L.FirstColor);\n"
                             "  glVertex3fv(L.FirstTexPoint); glVertex3fv(L.FirstEntry);\n"
                             "end.");
        EXPECT_EQ(run.Error, "");
        // No room yet: nil. Then the record's coordinates, normal and colour; the texture point's S and T are
        // followed by the colour's red.
        EXPECT_EQ(run.Printed, "truetrue");
        EXPECT_EQ(reads.Values(), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 7, 11, 12, 7}));
    }
    // Capacity records of 48 bytes: the vertex's block starts 36 bytes into the first, the colour's 8.
    const size_t room = list.RoomBytes();
    ASSERT_GT(room, 0u);
    EXPECT_TRUE(list.Vouched(36, room - 36));
    EXPECT_FALSE(list.Vouched(36, room - 35));
    EXPECT_TRUE(list.Vouched(0, room));
    EXPECT_FALSE(list.Vouched(8, room - 7));

    for (const char* change : {"L.Clear; L.Capacity := 0;", "L.Capacity := 100000;", "L.Clear;"}) {
        SCOPED_TRACE(change);
        std::string error;
        const TVertexReads reads;
        const TPascalRun run = RunCatching(std::string("var p: Variant; d: TVertexData;\nbegin\n"
                                                       "  L.AddVertex(d); p := L.FirstVertex;\n  ") +
                                               change +
                                               "\n  try\n    glVertex3fv(p);\n  except\n"
                                               "    print 'refused';\n  end;\nend.",
                                           error);
        EXPECT_EQ(run.Printed, "refused");
        EXPECT_EQ(error, "Invalid pointer");
        EXPECT_TRUE(reads.Values().empty());
    }
    // A list the script made and freed takes its blocks with it.
    std::string error;
    const TVertexReads reads;
    RunCatching("var w: TVertexList; p: Variant; d: TVertexData;\nbegin\n"
                "  w := TVertexList.Create(nil); w.AddVertex(d); p := w.FirstNormal; w.Free;\n"
                "  glVertex3fv(p);\nend.",
                error);
    EXPECT_EQ(error, "Invalid pointer");
}

TEST(MeshSkyTerrainBindings, StarsScatteredThroughBothForms)
{
    std::string error;
    const TPascalRun run =
        RunCatching("var s: TSkyDomeStars; lo, hi: TVector3b; r: TRenderContextInfo;\nbegin\n"
                    "  s := TSkyDomeStars.Create(nil);\n"
                    "  s.AddRandomStars(5, $00FF00); print s.Items[4].Color = $00FF00;\n"
                    "  lo[0] := 10; lo[1] := 20; lo[2] := 30; hi[0] := 10; hi[1] := 20; hi[2] := 30;\n"
                    "  s.AddRandomStars(3, lo, hi, 2, 2, True); print ' '; print s.Items[7].Color;\n"
                    "  print ' '; print s.Items[7].Magnitude; print ' '; print s.Items[7].Dec >= 0;\n"
                    "  try\n    print s.Items[8] = nil;\n  except\n    print ' eight';\n  end;\n"
                    "  try\n    s.AddRandomStars(-1, 0);\n  except\n    print ' refused';\n  end;\n"
                    "  try\n    s.BuildList(r, True);\n  finally\n    s.Free;\n  end;\n"
                    "end.",
                    error);
    // Equal bounds give that colour (R + G·256 + B·65536 = 1971210) and magnitude; the top dome has no negative
    // declination.
    EXPECT_EQ(run.Printed, "true 1971210 2 true eight refused");
    EXPECT_EQ(error, "Invalid render context");
}

TEST(MeshSkyTerrainBindings, TerrainHeightThroughBothVectorForms)
{
    const TSlopeTerrain terrain;
    THostObjects objects({{"Terrain", terrain.Renderer()}});
    const TPascalRun run = RunPascalProgram("var v: TVector; a: TAffineVector;\nbegin\n"
                                            "  v[0] := 2.5; v[1] := 3; v[2] := 50; v[3] := 1;\n"
                                            "  a[0] := 1; a[1] := 0.5; a[2] := -4;\n"
                                            "  print Terrain.InterpolatedHeight(v); print ' ';\n"
                                            "  print Terrain.InterpolatedHeight(a); print ' '; print cTilesHashSize;\n"
                                            "  print ' '; print Terrain.LastTriangleCount;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    // (10·2.5 + 3) / 128 and (10·1 + 0.5) / 128 on the plane; nothing drawn yet.
    EXPECT_EQ(run.Printed, "0.21875 0.08203125 255 0");
    EXPECT_NE(RunPascalProgram("begin\n  Terrain.LastTriangleCount := 3;\nend.").Error, "");
}

} // namespace
} // namespace vx
