// The mesh-model binding unit: what it registers, against the golden written from its list, and scripts that load
// a free form, walk its mesh objects and face groups, reach each form of the overload groups, call abstract members
// through the base class and their overrides through the descendants, and switch an actor's animations.
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellRegistration.h"

#include "BindingTestSupport.h"
#include "BlockReadCases.h"
#include "MeshModelFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace vx {
namespace {

// The callback copies the description of the scripter's error into the caller's string. The tests
// compare that string whole, and use run.Error just to tell whether the run failed.
TPascalRun RunCatching(const std::string& text, std::string& error)
{
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
}

TEST(MeshModelBindings, RegistrationsMatchTheGolden)
{
    const std::vector<std::string> golden = SplitLines(ReadTextFile("golden/MeshModelBindings.txt"));
    const std::vector<std::string> dump = DumpOfUnits({"GLVectorFileObjects_imp"});
    // Two empty lists would agree in the loop below, so an empty golden has to fail here.
    ASSERT_FALSE(golden.empty());
    for (size_t i = 0; i < std::max(golden.size(), dump.size()); ++i)
        ASSERT_EQ(i < dump.size() ? dump[i] : "<end>", i < golden.size() ? golden[i] : "<end>") << "line " << i + 1;
}

TEST(MeshModelBindings, TheListsOwnLinesAndTheArraysElementFallback)
{
    const std::vector<std::string> dump = DumpOfUnits({"GLVectorFileObjects_imp"});
    // Compares whole lines, so a changed index name, directive or trailing read/write mark fails
    // the check as well as a missing member does.
    auto has = [&](const std::string& line) { return std::find(dump.begin(), dump.end(), line) != dump.end(); };
    // Typed from the unit's list: abstract members, read-only and read/write arrays and matrices, owners.
    for (const char* line : {
             "types array TVertexBoneWeightArray \"TVertexBoneWeight\" 0..134217727",
             "types dynarray TVertexBoneWeightDynArray \"TVertexBoneWeight\"",
             "types alias TActorAnimationName \"String\"",
             "classes method TFaceGroup.TriangleCount \"function TriangleCount : Integer; dynamic; abstract;\"",
             "classes method TSkeletonBoneList.BuildList \"procedure BuildList(var mrci : TRenderContextInfo); "
             "virtual; abstract;\"",
             "classes property TMeshObjectList.Items \"Property Items[Index: Integer]:TMeshObject; Default;\" read",
             "classes property TActorAnimations.Items \"Property Items[index : Integer]:TActorAnimation; "
             "Default;\" read write",
             "classes property TMeshObject.TexCoordsEx \"Property TexCoordsEx[index : Integer]:TVectorList; "
             "Default;\" read write",
             "classes property TSkeletonRootBoneList.GlobalMatrix \"TMatrix\" read write",
             "classes property TSkeletonBone.GlobalMatrix \"TMatrix\" read",
             "classes property TSkeletonCollider.LocalMatrix \"TMatrix\" read write",
             "classes property TFaceGroup.Owner \"TFaceGroups\" read write",
             "classes property TFaceGroups.Owner \"TMeshObject\" read",
             "classes class TGLAnimationControler",
             "variables variable vGLVectorFileObjectsEnableVBOByDefault \"BOOLEAN\"",
         })
        EXPECT_TRUE(has(line)) << line;
    // The arrays came before their element record. The static one's element fell back to a class, as the
    // registration interface recorded it; the dynamic one took the record when it was registered afterwards.
    const TKrellClassDefinition* record = GlobalDefinitionList->FindClassDef("TVertexBoneWeight");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ClassKind, ckRecord);
    const TKrellClassDefinition* fixed = GlobalDefinitionList->FindClassDef("TVertexBoneWeightArray");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->ElemTypeId, typeCLASS);
    const TKrellClassDefinition* dynamic = GlobalDefinitionList->FindClassDef("TVertexBoneWeightDynArray");
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(dynamic->ElemTypeId, typeRECORD);
    // The array has to step by the size of the record: with 8 bytes each, element 1 starts at byte
    // 8. Had it kept the class fallback of the static array, the step would not be tied to the
    // record.
    EXPECT_EQ(dynamic->ElemSize, record->RecordSize);
    EXPECT_EQ(record->RecordSize, 8);
}

// The bone-weight array forms: FindOrAdd finds a row by every weight of the array (the second element's weight alone
// tells two rows apart) and AddWeightedBones widens the rows to the array.
TEST(MeshModelBindings, BoneWeightArraysReachFindOrAddAndAddWeightedBones)
{
    // Row a is (3, 0.25), (5, 0.75) and row b is (3, 0.25), (5, 0.5), with the same position and
    // normal. The first two calls add rows 0 and 1, the next two find them again, which prints
    // 0101. Two bones in two rows print 22; the array of three then adds a third row and widens
    // the table to three bones, which prints 33.
    std::string error;
    const TPascalRun run = RunCatching(
        "var m: TSkeletonMeshObject; a, b: TVertexBoneWeightDynArray; v, n: TAffineVector; w: TVertexBoneWeight;\n"
        "begin\n  m := TSkeletonMeshObject.Create; v[0] := 1; n[2] := 1; SetLength(a, 2); SetLength(b, 2);\n"
        "  w.BoneID := 3; w.Weight := 0.25; a[0] := w; b[0] := w; w.BoneID := 5; w.Weight := 0.75; a[1] := w;\n"
        "  w.Weight := 0.5; b[1] := w;\n"
        "  print m.FindOrAdd(a, v, n); print m.FindOrAdd(b, v, n); print m.FindOrAdd(a, v, n);\n"
        "  print m.FindOrAdd(b, v, n); print ' '; print m.BonesPerVertex; print m.VerticeBoneWeightCount; print ' ';\n"
        "  SetLength(a, 3); w.BoneID := 7; a[2] := w; m.AddWeightedBones(a); print m.BonesPerVertex;\n"
        "  print m.VerticeBoneWeightCount;\n"
        "  m.Free;\nend.",
        error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(run.Printed, "0101 22 33");
}

// A mesh file of one triangle in a folder of its own, removed with it.
class TMeshFile {
public:
    TMeshFile()
    {
        // The object's own address is part of the name, so two TMeshFile objects alive at the same
        // time in one process get different folders.
        folder_ = std::filesystem::temp_directory_path() /
                  ("vx_mesh_bindings_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(folder_);
        // Path() reads folder_, so the folder has to be named and created before the file is
        // written.
        WriteOneTriangleMeshFile(Path());
    }
    // Removes the folder with the mesh file in it, so the object has to live until the script has
    // loaded the file. The tests declare it ahead of the run for that reason.
    ~TMeshFile() { std::filesystem::remove_all(folder_); }
    std::string Path() const { return (folder_ / "tri.glsm").string(); }

private:
    std::filesystem::path folder_;
};

TEST(MeshModelBindings, AFreeFormLoadedFromAMeshFile)
{
    // The script checks the owner chain in both directions: the mesh object belongs to the form's
    // MeshObjects, its FaceGroups to the mesh object, and the face group to those FaceGroups. Each
    // comparison is of object identity, so a binding that handed out a new wrapper unequal to the
    // first would print false.
    const TMeshFile file;
    std::string error;
    const TPascalRun run =
        RunCatching("var f: TGLFreeForm; mo: TMeshObject; g: TFGVertexIndexList;\nbegin\n"
                    "  f := TGLFreeForm.Create(nil);\n"
                    "  f.LoadFromFile('" +
                        file.Path() +
                        "');\n"
                        "  print f.MeshObjects.Count; print ' '; mo := f.MeshObjects.Items[0]; print mo.Name;\n"
                        "  print ' '; print mo.Vertices.Count; print ' '; print mo.FaceGroups.Count;\n"
                        "  g := mo.FaceGroups.Items[0]; print ' '; print g.TriangleCount;\n"
                        "  print ' '; print mo.Owner = f.MeshObjects; print mo.FaceGroups.Owner = mo; print g.Owner = "
                        "mo.FaceGroups;\n"
                        "  print ' '; print f.MeshObjects.TriangleCount; print ' '; print "
                        "f.MeshObjects.FindMeshByName('Tri') = mo;\n"
                        "  print ' '; print f.LastLoadedFilename = '" +
                        file.Path() +
                        "';\n"
                        "  try\n    print f.MeshObjects.Items[5] = nil;\n  finally\n    f.Free;\n  end;\n"
                        "end.",
                    error);
    // The output ends before the read of Items[5]: with one mesh object in the list that read
    // raises, and its print adds nothing. What was printed earlier is kept.
    EXPECT_EQ(run.Printed, "1 Tri 3 1 1 truetruetrue 1 true true");
    // The finally part frees the form and lets the error go on, so the description is still that
    // of the failed read, with the index the script asked for.
    EXPECT_EQ(error, "List index out of bounds (5)");

    // Assigning nil to MeshObjects has to fail; the test leaves the wording of the error open.
    EXPECT_NE(RunPascalProgram("var f: TGLFreeForm;\nbegin\n  f := TGLFreeForm.Create(nil);\n"
                               "  f.MeshObjects := nil;\nend.")
                  .Error,
              "");
}

TEST(MeshModelBindings, TriangleDataThroughBothListForms)
{
    const TMeshFile file;
    // Values written to a list are cleared in the script's variables before they are read back, so
    // the printed 7, 1, 3 and 4 can come only from the list. The three colours are added first
    // because SetTriangleData writes to existing entries: triangle 0 of this mesh needs one for
    // each of its three corners.
    const TPascalRun run = RunPascalProgram(
        "var f: TGLFreeForm; mo: TMeshObject; a0, a1, a2: TAffineVector; v0, v1, v2: TVector; c: TVectorList;\n"
        "begin\n"
        "  f := TGLFreeForm.Create(nil); f.LoadFromFile('" +
        file.Path() +
        "');\n"
        "  mo := f.MeshObjects.Items[0];\n"
        "  mo.GetTriangleData(0, mo.Vertices, a0, a1, a2);\n"
        "  print a1[0]; print a1[1]; print a2[0]; print a2[1];\n"
        "  a2[2] := 7; mo.SetTriangleData(0, mo.Vertices, a0, a1, a2); a2[2] := 0;\n"
        "  mo.GetTriangleData(0, mo.Vertices, a0, a1, a2); print ' '; print a2[2];\n"
        "  c := mo.Colors; c.Add(0, 0, 0, 1); c.Add(0, 0, 0, 1); c.Add(0, 0, 0, 1);\n"
        "  v0[0] := 1; v0[3] := 2; v1[1] := 3; v2[2] := 4;\n"
        "  mo.SetTriangleData(0, c, v0, v1, v2);\n"
        "  v0[0] := 0; v1[1] := 0; v2[2] := 0; mo.GetTriangleData(0, c, v0, v1, v2);\n"
        "  print ' '; print v0[0]; print v0[3]; print v1[1]; print v2[2];\n"
        "  f.Free;\n"
        "end.");
    EXPECT_EQ(run.Error, "");
    // Corners 1 and 2 are (1,0,0) and (0,1,0); the third corner's z written through the affine form; the colour
    // corners go to the colours list and come back through the vector form.
    EXPECT_EQ(run.Printed, "1001 7 1234");
}

TEST(MeshModelBindings, AbstractMembersRaiseAndTheirOverridesAnswer)
{
    // A face group of a class that no binding names is reached through the base's abstract declaration.
    const std::unique_ptr<TObject> probe(NewProbeFaceGroup());
    THostObjects objects({{"Probe", probe.get()}});
    std::string error;
    RunCatching("begin\n  print Probe.TriangleCount;\nend.", error);
    // The probe's class has no binding of its own, so the call resolves to the declaration in
    // TFaceGroup, which is registered as abstract and raises instead of answering.
    EXPECT_EQ(error, "Abstract Error");
    const TPascalRun run = RunPascalProgram(
        "var g: TFGVertexIndexList; t: TFGIndexTexCoordList; n: TFGVertexNormalTexIndexList; a: TAffineVector;\n"
        "begin\n"
        "  g := TFGVertexIndexList.Create; g.Add(0); g.Add(1); g.Add(2); g.Add(2); g.Add(1); g.Add(3);\n"
        "  print g.TriangleCount; g.Mode := fgmmTriangleStrip; print g.TriangleCount;\n"
        "  t := TFGIndexTexCoordList.Create; a[0] := 0.5; a[1] := 0.25; t.Add(4, a); t.Add(5, 1, 2);\n"
        "  print ' '; print t.VertexIndices.Items[1]; print t.TexCoords.Count;\n"
        "  n := TFGVertexNormalTexIndexList.Create; n.Add(1, 2, 3); print ' '; print n.NormalIndices.Items[0];\n"
        "  print n.TexCoordIndices.Items[0];\n"
        "  g.Free; t.Free; n.Free;\n"
        "end.");
    // The second index added to t is 5, and both Add forms together leave two texture coordinates,
    // which prints 52. n.Add(1, 2, 3) keeps 2 as the normal index and 3 as the texture coordinate
    // index, which prints 23.
    EXPECT_EQ(run.Error, "");
    // Six indices are two triangles; as a strip, four; each Add form adds an index and a texture coordinate.
    EXPECT_EQ(run.Printed, "24 52 23");

    // BuildList is abstract in the base list, so these cases show that the call reaches the
    // descendant's override: the error is about the render context, not "Abstract Error". The
    // script declares r and never fills it, and the override has to refuse such a context.
    struct Case {
        const char* Statement;
        const char* Error;
    } cases[] = {
        {"b := TSkeletonRootBoneList.Create; try b.BuildList(r); finally b.Free; end;", "Invalid render context"},
        {"g := TFGVertexIndexList.Create; try g.BuildList(r); finally g.Free; end;", "Invalid render context"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statement);
        // The string still holds the text of an earlier run, "Abstract Error" at first, which must
        // not be taken for the result of this case.
        error.clear();
        RunCatching(std::string("var b: TSkeletonRootBoneList; l: TSkeletonBoneList; g: TFGVertexIndexList; "
                                "r: TRenderContextInfo;\nbegin\n  ") +
                        c.Statement + "\nend.",
                    error);
        EXPECT_EQ(error, c.Error);
    }
}

// An actor of one morphable mesh object with four morph targets and the animations walk (0-1) and run (2-3).
const char* const ActorOfTwoAnimations =
    "  a := TGLActor.Create(nil); mo := TMorphableMeshObject.CreateOwned(a.MeshObjects);\n"
    "  for i := 0 to 3 do TMeshMorphTarget.CreateOwned(mo.MorphTargets);\n"
    "  a.Animations.Add.AsString := '\"walk\",0,1,morph'; a.Animations.Add.AsString := '\"run\",2,3,morph';\n";

TEST(MeshModelBindings, AnActorSwitchesAnimationsByNameObjectAndIndex)
{
    // The four morph targets give the frame count of 4. Each switch is followed by a print of the
    // current animation, and the order matters: index 7 comes after a switch to run, so an
    // unchanged run shows that it was ignored. FindName is asked for WALK while the animation is
    // named walk, so the search has to ignore case.
    const TPascalRun run = RunPascalProgram(
        std::string("var a: TGLActor; mo: TMorphableMeshObject; i: Integer;\nbegin\n") + ActorOfTwoAnimations +
        "  print a.FrameCount; print ' ';\n"
        "  a.SwitchToAnimation('run'); print a.CurrentAnimation; print ' ';\n"
        "  a.SwitchToAnimation(a.Animations.Items[0]); print a.CurrentAnimation; print ' ';\n"
        "  a.SwitchToAnimation(1); print a.CurrentAnimation; print ' ';\n"
        "  a.SwitchToAnimation(7); print a.CurrentAnimation; print ' ';\n"
        "  a.SwitchToAnimation(0, True); print a.isSwitchingAnimation; print ' ';\n"
        "  print a.Animations.FindName('WALK') = a.Animations.Items[0]; print a.Animations.Last.AsString;\n"
        "  a.Animations.Items[0] := a.Animations.Items[1]; print ' '; print a.Animations.Items[0].AsString;\n"
        "  a.Free;\n"
        "end.");
    // After the smooth switch to index 0 the script prints only that a switch is in progress. The
    // last two texts are equal because item 0 has been assigned from item 1 by then, so both
    // describe run.
    EXPECT_EQ(run.Error, "");
    // An index outside the animations leaves the current one; a smooth switch waits for the next frame step.
    EXPECT_EQ(run.Printed, "4 run walk run run true true\"run\",2,3,morph \"run\",2,3,morph");
}

TEST(MeshModelBindings, TheEnginesVBODefaultDecidesNewMeshObjects)
{
    const auto* v = dynamic_cast<TKrellVariableDefinition*>(
        GlobalDefinitionList->FindDef("vGLVectorFileObjectsEnableVBOByDefault", dkVariable));
    // The checks that can leave the test early stand before the flag is changed or after it is
    // restored. Between those points there are only EXPECTs, which carry on after a failure, so
    // the engine's default cannot stay altered for later tests.
    ASSERT_NE(v, nullptr);
    bool& flag = EnableVBOByDefaultOption();
    // The definition points at the engine's own flag and not at a copy, so a value set through the
    // binding is what the engine reads when it makes a mesh object.
    EXPECT_EQ(v->Address, &flag);
    // The flag is shared by the whole process, so its value is kept here and put back below.
    const bool before = flag;
    // The lookup result is held as a pointer to const, and SetVarValue changes the variable, hence
    // the cast.
    auto* writable = const_cast<TKrellVariableDefinition*>(v);
    const std::string script =
        "var mo: TMeshObject;\nbegin\n  mo := TMeshObject.Create; print mo.UseVBO; mo.Free;\nend.";
    // Both values are tried, each followed by a new mesh object. With just one of them the test
    // could pass because the default happened to have that value already.
    writable->SetVarValue(nullptr, Variant(false));
    EXPECT_FALSE(flag);
    EXPECT_EQ(RunPascalProgram(script).Printed, "false");
    writable->SetVarValue(nullptr, Variant(true));
    EXPECT_EQ(RunPascalProgram(script).Printed, "true");
    flag = before;
    const auto* allocate = dynamic_cast<TKrellVariableDefinition*>(
        GlobalDefinitionList->FindDef("vGLVectorFileObjectsAllocateMaterials", dkVariable));
    ASSERT_NE(allocate, nullptr);
    // For this option the address alone is compared; its value is neither read nor changed here.
    EXPECT_EQ(allocate->Address, &vGLVectorFileObjectsAllocateMaterialsOption());
}

TEST(MeshModelBindings, OverloadsReachTheirOwnForms)
{
    // Two spaces follow "second": the first frame has no name, so its print adds nothing between
    // the separators. BoneCount answers 2 although the script made a single bone, so it is not the
    // number of items in RootBones.
    const TPascalRun run = RunPascalProgram(
        "var s: TSkeleton; f: TSkeletonFrame; sm: TSkeletonMeshObject; v, n: TAffineVector; b: TSkeletonBone;\n"
        "begin\n"
        "  s := TSkeleton.Create;\n"
        "  f := TSkeletonFrame.CreateOwned(s.Frames); f.Position.Add(1, 2, 3); f.Rotation.Add(0, 0, 0);\n"
        "  f := TSkeletonFrame.CreateOwned(s.Frames); f.Position.Add(4, 5, 6); f.Rotation.Add(0, 0, 0);\n"
        "  f.Name := 'second';\n"
        "  s.MorphTo(1); print s.CurrentFrame.Name; s.MorphTo(s.Frames.Items[0]); print ' '; print "
        "s.CurrentFrame.Name;\n"
        "  b := TSkeletonBone.CreateOwned(s.RootBones); b.Name := 'root'; b.BoneID := 0;\n"
        "  print ' '; print s.BoneByName('root') = b; print s.RootBones.Items[0] = b; print b.Owner = s.RootBones;\n"
        "  print ' '; print s.BoneCount;\n"
        "  sm := TSkeletonMeshObject.Create; v[0] := 1; n[2] := 1;\n"
        "  print ' '; print sm.FindOrAdd(0, v, n); print sm.FindOrAdd(0, v, n); v[0] := 2; print sm.FindOrAdd(3, v, "
        "n);\n"
        "  print ' '; print sm.Vertices.Count; print sm.VerticeBoneWeightCount; print sm.BonesPerVertex;\n"
        "  sm.Free; s.Free;\n"
        "end.");
    // In this overload of FindOrAdd the first argument is a bone number instead of a weight array.
    // The third call changes both the bone and the position, so it gets row 1, which leaves two
    // vertices, two weight rows and one bone per vertex: 221.
    EXPECT_EQ(run.Error, "");
    // Frame 1 by index, frame 0 by object (a frame without a name); the same weights, position and normal are
    // found again, a new position is added.
    EXPECT_EQ(run.Printed, "second  truetruetrue 2 001 221");
}

// A frame's local matrices are a block a routine may read while the frame keeps them; a blend takes the script's
// records, with their external lists; the weight table's row pointers are an address no routine takes.
TEST(MeshModelBindings, FrameMatricesBlendsAndTheWeightTable)
{
    {
        // Holds the floats that the script's glVertex3fv calls read, three for each call, so it
        // has to exist before the program runs.
        const TVertexReads reads;
        const TPascalRun run = RunPascalProgram(
            "var s: TSkeleton; f: TSkeletonFrame; e: TAffineVectorList; i: array of TBlendedLerpInfo; v: "
            "TAffineVector;\nbegin\n"
            "  s := TSkeleton.Create;\n"
            "  f := TSkeletonFrame.CreateOwned(s.Frames); f.Position.Add(1, 2, 3); f.Rotation.Add(0, 0, 0);\n"
            "  f := TSkeletonFrame.CreateOwned(s.Frames); f.Position.Add(5, 6, 7); f.Rotation.Add(0, 0, 0);\n"
            "  glVertex3fv(f.LocalMatrixList); glVertex3fv(f.LocalMatrixList + 48);\n"
            "  SetLength(i, 1); i[0].frameIndex1 := 0; i[0].frameIndex2 := 1; i[0].lerpFactor := 0.5;\n"
            "  i[0].weight := 1; s.BlendedLerps(i); v := s.CurrentFrame.Position.Items[0];\n"
            "  print v[0]; print v[1]; print v[2]; print ' ';\n"
            "  e := TAffineVectorList.Create; e.Add(10, 0, 0);\n"
            "  SetLength(i, 2); i[1].frameIndex1 := 0; i[1].frameIndex2 := 1; i[1].externalPositions := e;\n"
            "  s.BlendedLerps(i); v := s.CurrentFrame.Position.Items[0]; print v[0]; print v[1]; print v[2];\n"
            "  e.Free; s.Free;\nend.");
        // The first blend gives 1 + (5 - 1) * 0.5 = 3, and in the same way 4 and 5. In the second
        // blend i[0] still holds that lerp and i[1] adds the external position, so 1345 reads as
        // 13, 4, 5. The script never sets i[1].weight, yet the 10 arrives whole.
        EXPECT_EQ(run.Error, "");
        // Halfway between (1, 2, 3) and (5, 6, 7); then the external list's (10, 0, 0) added to it. The second
        // frame's matrix: no rotation, its position in the fourth row.
        EXPECT_EQ(run.Printed, "345 1345");
        // A matrix is 16 floats of 4 bytes, so offset 48 is float 12, the start of the fourth row.
        // The first call reads the start of the first row, 1, 0, 0, and the second reads the
        // position 5, 6, 7.
        EXPECT_EQ(reads.Values(), (std::vector<float>{1, 0, 0, 5, 6, 7}));
    }
    // Each case gives the statements, the text printed before the error, and the error. The first
    // starts inside the matrix and still fails: three floats from byte 60 end at byte 72, while
    // the block has 64 bytes. The last shows that a script may compare the address of the weight
    // table with 0 but not have it read.
    const TBlockReadCase cases[] = {
        // Past the one matrix; after a flush or the frame's end.
        {"glVertex3fv(f.LocalMatrixList + 60);", "", "Invalid pointer"},
        {"p := f.LocalMatrixList; f.FlushLocalMatrixList; glVertex3fv(p);", "", "Invalid pointer"},
        {"g := TSkeletonFrame.Create; g.Rotation.Add(0, 0, 0); p := g.LocalMatrixList; g.Free; glVertex3fv(p);", "",
         "Invalid pointer"},
        // A blend of nothing, and one whose external list has gone.
        {"s.BlendedLerps(i);", "", "Range check error"},
        {"d := TAffineVectorList.Create; d.Add(1, 1, 1); SetLength(i, 2); i[1].externalPositions := d; d.Free;\n"
         "    s.BlendedLerps(i);",
         "", "Invalid pointer"},
        {"sm.BonesPerVertex := 1; sm.VerticeBoneWeightCount := 2; print sm.VerticesBonesWeights <> 0; "
         "glVertex3fv(sm.VerticesBonesWeights);",
         "true", "Invalid pointer"},
    };
    // The cases run after this setup, so f is a frame with one position and one rotation and
    // therefore has exactly one matrix. The objects d and g are made by the cases that use them,
    // which also free them.
    ExpectBlockReadCases(
        "var s: TSkeleton; f, g: TSkeletonFrame; sm: TSkeletonMeshObject; d: TAffineVectorList;\n"
        "  i: array of TBlendedLerpInfo; p: Variant;\nbegin\n"
        "  s := TSkeleton.Create; sm := TSkeletonMeshObject.Create;\n"
        "  f := TSkeletonFrame.CreateOwned(s.Frames); f.Position.Add(1, 2, 3); f.Rotation.Add(0, 0, 0);\n",
        "s.Free; sm.Free;", cases);
}

TEST(MeshModelBindings, ScriptValuesTheEngineWouldMisuseAreRefused)
{
    // An empty Error asks for a failure with no fixed text. Indexes are often the first one
    // outside the list: the actor has two animations, so 2 is refused, and the skeleton and the
    // face groups are empty, so 0 is. Four bones in 100000000 rows of 8 bytes would take
    // 3200000000 bytes, more than a signed 32-bit size can hold.
    struct Case {
        const char* Statement;
        const char* Error;
    } cases[] = {
        {"mo.TexCoordsEx[-1].Add(0, 0, 0, 0);", "List index out of bounds (-1)"},
        {"mo.TexCoordsEx[1000000000].Add(0, 0, 0, 0);", "List index out of bounds (1000000000)"},
        {"mo.BinormalsTexCoordIndex := 100000000;", "List index out of bounds (100000000)"},
        {"sm.BonesPerVertex := 4; sm.VerticeBoneWeightCapacity := 100000000;", "Range check error"},
        {"sm.VerticeBoneWeightCount := -5;", "Range check error"},
        {"s.RootBones.Items[0].Name := 'x';", "List index out of bounds (0)"},
        {"s.Frames.Items[3].Name := 'x';", "List index out of bounds (3)"},
        {"s.Colliders.Items[0].AutoUpdate := False;", "List index out of bounds (0)"},
        {"mo.FaceGroups.Items[0].MaterialName := 'x';", "List index out of bounds (0)"},
        {"a.Animations.Items[2] := a.Animations.Items[0];", "List index out of bounds (2)"},
        {"mo.GetTriangleData(0, nil, v0, v1, v2);", "Invalid pointer"},
        {"mo.GetTriangleData(2000000000, mo.Vertices, v0, v1, v2);", "List index out of bounds (2000000000)"},
        {"mo.SetTriangleData(-1, mo.Vertices, v0, v1, v2);", "List index out of bounds (-1)"},
        {"mo.BuildNormals(nil, momTriangles);", "Invalid pointer"},
        {"s.Synchronize(nil);", "Invalid pointer"},
        {"RegisterVectorFileFormat('xx', 'Not a file', TGLFreeForm);",
         "Class TGLFreeForm is not a registered vector file class"},
        {"TGLGLSMVectorFile.Create(mo);", "Invalid class typecast"},
        {"TFaceGroup.CreateOwned(mo.FaceGroups);", "Cannot create an instance of TFaceGroup"},
        {"TActorAnimation.Create(mo.FaceGroups);", "Invalid class typecast"},
        {"GetVectorFileFormats.FindFromFileName('model.nothing');", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statement);
        std::string error;
        // The same objects are made anew for each statement, so a refused one cannot affect the
        // next. The finally part frees sm, s and a but not mo, which was created in the actor's
        // MeshObjects and goes with the actor.
        const TPascalRun run =
            RunCatching(std::string("var a: TGLActor; mo: TMeshObject; sm: TSkeletonMeshObject; s: TSkeleton; "
                                    "v0, v1, v2: TAffineVector;\nbegin\n"
                                    "  a := TGLActor.Create(nil); mo := TMeshObject.CreateOwned(a.MeshObjects);\n"
                                    "  a.Animations.Add; a.Animations.Add;\n"
                                    "  sm := TSkeletonMeshObject.Create; s := TSkeleton.Create;\n  try\n    ") +
                            c.Statement + "\n  finally\n    sm.Free; s.Free; a.Free;\n  end;\nend.",
                        error);
        // An empty string in the table would otherwise be compared as "no error", the opposite of
        // what that case expects.
        if (*c.Error != '\0')
            EXPECT_EQ(error, c.Error);
        else
            EXPECT_NE(error, "");
    }
}

// Sets cross as their elements: the centering axes the engine moves along, rendering options that a copy keeps,
// the file class's capabilities asked of the class.
TEST(MeshModelBindings, SetTypedMembersReachTheEngine)
{
    // Each set is tested with a member that is in it and, for the centering axes, one that is not,
    // so a binding that passed a wrong mask would show. The grouping option is printed before it
    // is set as well, so the true from the copy can only come from Assign.
    const TPascalRun run = RunPascalProgram(
        "var f: TGLFreeForm; mo, copy: TMeshObject; lo, hi: TAffineVector;\nbegin\n"
        "  f := TGLFreeForm.Create(nil); mo := TMeshObject.CreateOwned(f.MeshObjects);\n"
        "  mo.Vertices.Add(2, 4, 6); mo.Vertices.Add(4, 8, 10);\n"
        "  f.AutoCentering := [macCenterX, macCenterZ];\n"
        "  print macCenterZ in f.AutoCentering; print macCenterY in f.AutoCentering; print ' ';\n"
        "  f.PerformAutoCentering;\n"
        "  mo.GetExtents(lo, hi); print lo[0]; print ','; print lo[1]; print ','; print lo[2]; print ' ';\n"
        "  print hi[0]; print ','; print hi[1]; print ','; print hi[2]; print ' ';\n"
        "  print moroGroupByMaterial in mo.RenderingOptions;\n"
        "  mo.RenderingOptions := [moroGroupByMaterial]; copy := TMeshObject.Create; copy.Assign(mo);\n"
        "  print moroGroupByMaterial in copy.RenderingOptions; copy.Free; print ' ';\n"
        "  print dfcRead in TGLGLSMVectorFile.Capabilities; print dfcWrite in TGLGLSMVectorFile.Capabilities;\n"
        "  f.Free;\n"
        "end.");
    // The centres are (2 + 4) / 2 = 3 on x and (6 + 10) / 2 = 8 on z, and both are subtracted. The
    // y range stays 4..8 because macCenterY is not in the set.
    EXPECT_EQ(run.Error, "");
    // Extents x 2..4 and z 6..10: moved by (-3, 0, -8), y untouched.
    EXPECT_EQ(run.Printed, "truefalse -1,4,-2 1,8,2 falsetrue truetrue");
}

TEST(MeshModelBindings, TheFormatRegistryAnswersByClassReference)
{
    // The extension is asked for in capitals although the format's files end in .glsm, so the
    // lookup has to ignore case. Its result is a class reference, which answers ClassName without
    // an instance being made; an unknown extension gives nil.
    const TPascalRun run = RunPascalProgram("var d, f: String;\nbegin\n"
                                            "  print GetVectorFileFormats.FindExt('GLSM').ClassName; print ' ';\n"
                                            "  print GetVectorFileFormats.FindExt('nothing') = nil; print ' ';\n"
                                            "  GetVectorFileFormats.BuildFilterStrings(TGLGLSMVectorFile, d, f, True, "
                                            "False); print d; print ' '; print f;\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    // The fixed part is 23 characters long: 17 for the class name, 4 for "true" and two spaces.
    EXPECT_EQ(run.Printed.substr(0, 23), "TGLGLSMVectorFile true ");
    // The rest is the description and the filter that BuildFilterStrings stored in d and f. Their
    // wording is left open, but the pattern for the format has to be among them.
    EXPECT_NE(run.Printed.find("*.glsm"), std::string::npos) << run.Printed;
}

} // namespace
} // namespace vx
