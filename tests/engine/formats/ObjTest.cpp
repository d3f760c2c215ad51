// Wavefront OBJ files: commands, face corners and their indices, group selection, materials from MTL files, the
// triangles of polygon and strip groups, the writer's text, and malformed files.
#include "engine/formats/GLFileObj.h"

#include "FormatsTesting.h"
#include "engine/base/ApplicationFileIO.h"
#include "engine/scene/GLTexture.h"
#include "support/TempFolder.h"

#include <fstream>
#include <map>

namespace vx {
namespace {

// Serves named texts through the engine's file hooks while it lives, and records what was asked for.
class TMemoryFiles {
public:
    // Captureless lambdas serve as hooks, so they reach this object through Instance(), which is
    // set before either hook is installed. There is one such pointer and one pair of hooks, so at
    // most one TMemoryFiles may live at a time: a second would take over the pointer, and
    // whichever is destroyed first would clear it for both.
    TMemoryFiles()
    {
        Instance() = this;
        vAFIOCreateFileStream = [](const std::string& name, uint16_t mode) -> TStream* {
            // The name is recorded before anything can go wrong, so requests that fail or find
            // nothing are in the list too.
            Instance()->Requested.push_back(name);
            // This test comes before the lookup, so a name that is also in Files still raises. A
            // test can thus have a file that exists and yet cannot be opened.
            if (name == Instance()->Failing)
                throw ETexture("Cannot decode " + name);
            auto found = Instance()->Files.find(name);
            // Creating a file is refused just like an unknown name: the texts can be read through
            // the hooks but not written.
            if (found == Instance()->Files.end() || mode == fmCreate)
                return nullptr;
            // release() gives up ownership, so the stream belongs to whoever called the hook.
            return fixtures::StreamOf(found->second).release();
        };
        vAFIOFileStreamExists = [](const std::string& name) {
            // Questions about existence go into the same list as openings. A name that is first
            // asked about and then opened appears twice, so a count of 1 covers both hooks
            // together.
            Instance()->Requested.push_back(name);
            return Instance()->Files.count(name) != 0;
        };
    }
    // The hooks go before the pointer, so no installed hook can find Instance() null. They are set
    // to null rather than to what they held before the constructor ran.
    ~TMemoryFiles()
    {
        vAFIOCreateFileStream = nullptr;
        vAFIOFileStreamExists = nullptr;
        Instance() = nullptr;
    }
    // A copy would not be the object that Instance() points to, yet its destructor would remove
    // the hooks from under the original.
    TMemoryFiles(const TMemoryFiles&) = delete;
    TMemoryFiles& operator=(const TMemoryFiles&) = delete;

    // Keyed by the exact spelling that is asked for: case and the kind of slash both matter.
    std::map<std::string, std::string> Files;
    std::vector<std::string> Requested;
    // Opening this name raises ETexture, as a texture image does that cannot use its file.
    std::string Failing;

private:
    // Returns a reference to the pointer, so the constructor and destructor can assign through the
    // call. The function-local static needs no definition outside the class.
    static TMemoryFiles*& Instance()
    {
        static TMemoryFiles* instance = nullptr;
        return instance;
    }
};

// Tests read OBJ text in two ways. Read drives the reader directly and keeps whatever a failure
// leaves in the mesh list, while fixture.Load goes through the mesh, which ends up empty after a
// failure. Group, GroupNamed and Material then look at the result of the last read.
class ObjTest : public ::testing::Test {
protected:
    // Reads text into a fresh mesh object through the reader itself, so that what a failure leaves can be seen;
    // the error text or "(no error)", and the error's line number.
    std::string Read(const std::string& text, int* lineNo = nullptr)
    {
        // Without this a second Read in the same test would add its mesh object behind the first.
        // The material library is not cleared, so materials made by an earlier Read are still
        // there for the next one.
        fixture.Meshes()->Clear();
        TGLOBJVectorFile file(fixture.FreeForm());
        auto stream = fixtures::StreamOf(text);
        try {
            file.LoadFromStream(stream.get());
        } catch (const EGLOBJFileError& e) {
            // The line number is written only on failure. After a successful read the caller's
            // variable keeps its initial value, so callers start it with a number that the
            // expected error cannot have. Exceptions of other kinds, such as ETexture, pass
            // through to the test.
            if (lineNo != nullptr)
                *lineNo = e.LineNo;
            return e.Message();
        }
        return "(no error)";
    }
    // Gives null when the group is of another class. The index is a place in the list after
    // loading, which is sorted by material and need not follow the order of the file.
    TOBJFGVertexNormalTexIndexList* Group(int index) const
    {
        return dynamic_cast<TOBJFGVertexNormalTexIndexList*>(fixture.Mesh()->FaceGroups()->Items(index));
    }
    // Compares names exactly, including case, and returns the first match, so "arm" and "ARM" can
    // be told apart. Expects every group of the mesh to be of the OBJ class, since the cast result
    // is used unchecked.
    TOBJFGVertexNormalTexIndexList* GroupNamed(const std::string& name) const
    {
        TFaceGroups* groups = fixture.Mesh()->FaceGroups();
        for (int i = 0; i < groups->Count(); ++i)
            if (Group(i)->Name() == name)
                return Group(i);
        return nullptr;
    }
    // Needs a material library on the free form; a test that has removed it must not call this.
    TGLLibMaterial* Material(const std::string& name) const
    {
        return fixture.FreeForm()->MaterialLibrary()->Materials()->GetLibMaterialByName(name);
    }

    TModelFixture fixture;
};

const std::string cTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

TEST_F(ObjTest, FaceCornersGiveIndicesIntoTheListsAsTheyStand)
{
    // Index lists are zero-based, with -1 for a corner that has none. NormalCount is the length of
    // the mesh's normal list, which holds both the normals read from VN lines and those made for
    // faces without them.
    struct TCase {
        const char* Name;
        std::string Text;
        std::vector<int> Vertices, Normals, TexCoords;
        int NormalCount;
    };
    // A negative index counts back from the entries read so far: with four vertices, -3 is 4 - 3 =
    // 1. In the third case 3/1/-1 takes the last of two normals, index 1, and the 0 in 1/0/2 means
    // no texture coordinate. In the last case the second face makes three more normals of its own,
    // 3 to 5, although it shares two vertices with the first.
    const TCase cases[] = {
        {"normals made in corner order", cTriangle + "f 1 2 3\n", {0, 1, 2}, {0, 1, 2}, {-1, -1, -1}, 3},
        {"negative counts back", cTriangle + "v 1 1 0\nf -3 -2 -1\n", {1, 2, 3}, {0, 1, 2}, {-1, -1, -1}, 3},
        {"zero and empty fields are none",
         cTriangle + "vn 0 0 1\nvn 0 1 0\nvt 0 0\nf 1/0/2 2//1 3/1/-1\n",
         {0, 1, 2},
         {1, 0, 1},
         {-1, -1, 0},
         2},
        {"faces refer back only",
         cTriangle + "f 1 2 3\nv 5 5 5\nf 4 1 2\n",
         {0, 1, 2, 3, 0, 1},
         {0, 1, 2, 3, 4, 5},
         {-1, -1, -1, -1, -1, -1},
         6},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Read(c.Text), "(no error)");
        TOBJFGVertexNormalTexIndexList* group = Group(0);
        EXPECT_EQ(Ints(group->VertexIndices()), c.Vertices);
        EXPECT_EQ(Ints(group->NormalIndices()), c.Normals);
        EXPECT_EQ(Ints(group->TexCoordIndices()), c.TexCoords);
        EXPECT_EQ(fixture.Mesh()->Normals()->Count(), c.NormalCount);
    }
    // Corner k's normal is the plane normal of corners k - 1, k, k + 1 of its polygon.
    ASSERT_EQ(Read(cTriangle + "f 1 2 3\n"), "(no error)");
    EXPECT_EQ(Floats(fixture.Mesh()->Normals()), std::vector<float>({0, 0, 1, 0, 0, 1, 0, 0, 1}));
    // The same corners in reverse order turn the plane over, so the sign of z changes.
    ASSERT_EQ(Read(cTriangle + "f 3 2 1\n"), "(no error)");
    EXPECT_EQ(Floats(fixture.Mesh()->Normals()), std::vector<float>({0, 0, -1, 0, 0, -1, 0, 0, -1}));
}

TEST_F(ObjTest, CommandsAndNumbers)
{
    // Items past those a command uses are ignored and missing coordinates become 0: "V 1 2 3 4 5"
    // gives 1 2 3, and "v -1.5e1" gives -15 0 0. The VP, O and S lines are accepted without adding
    // to the lists checked below.
    ASSERT_EQ(Read("# comment\n$ too\n\nV 1 2 3 4 5\nv -1.5e1\nvt 0.25 0.5 9\nvn 0 +1 0\nvp 1\no name\ns 1\n"
                   "Mtllib none.mtl\n"),
              "(no error)");
    EXPECT_EQ(Floats(fixture.Mesh()->Vertices()), std::vector<float>({1, 2, 3, -15, 0, 0}));
    // A third texture coordinate is dropped, not stored: the 9 in the text comes out as 0.
    EXPECT_EQ(Floats(fixture.Mesh()->TexCoords()), std::vector<float>({0.25f, 0.5f, 0}));
    EXPECT_EQ(Floats(fixture.Mesh()->Normals()), std::vector<float>({0, 1, 0}));
    // The mode is set even though the text has no face.
    EXPECT_EQ(fixture.Mesh()->Mode(), momFaceGroups);
}

TEST_F(ObjTest, ErrorsNameTheirLine)
{
    struct TCase {
        std::string Text;
        std::string Error;
        // Counted from 1.
        int LineNo;
    };
    // Commands are reported in upper case, and a line that starts with blanks has an empty
    // command. Index 0 is never valid for a vertex, and both a number too large for an integer and
    // an empty vertex field read as 0, hence "Face index 0". Texture and normal indices are
    // checked against their own lists, which are empty here, so 1/1 and 1//2 fail on the 1 and the
    // 2. The message shows the index as written: -4 with three vertices, not the -1 it leads to.
    const TCase cases[] = {
        {"v 0 0 0\n  v 1 0 0\n", "Unsupported Command ''", 2},
        {"v 1,5 0 0\n", "'1,5' is not a valid floating-point constant.", 1},
        {"vn 0 x 0\n", "'x' is not a valid floating-point constant.", 1},
        {"bogus 1\n", "Unsupported Command 'BOGUS'", 1},
        {"q 1 2 3\n", "q-line without preceding t-line.", 1},
        {cTriangle + "f 9 1 2\n", "Face index 9 out of range.", 4},
        {cTriangle + "f 1 2 -4\n", "Face index -4 out of range.", 4},
        {cTriangle + "f 1/1 2 3\n", "Face index 1 out of range.", 4},
        {cTriangle + "f 1//2 2 3\n", "Face index 2 out of range.", 4},
        {cTriangle + "f 1 99999999999 3\n", "Face index 0 out of range.", 4},
        {cTriangle + "f 1 /2 3\n", "Face index 0 out of range.", 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // A read that raised nothing would leave 0 here, which is no line's number.
        int lineNo = 0;
        EXPECT_EQ(Read(c.Text, &lineNo), c.Error);
        EXPECT_EQ(lineNo, c.LineNo);
    }
}

TEST_F(ObjTest, LineEndingsCountLinesAlike)
{
    // Two line-end characters in a row count as one line end, whichever pair they form. With
    // "\n\n" the word "wrong" stands on the seventh line if empty lines are counted, but the
    // reader reports 4. Anything that changes how line ends are paired changes the reported
    // numbers.
    for (const char* end : {"\r\n", "\n", "\r", "\n\r", "\r\r", "\n\n"}) {
        // Printed as a quoted string, so the control characters show as escapes in the trace.
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        const std::string e = end;
        int lineNo = 0;
        EXPECT_EQ(Read("# c" + e + "v\t0 0 0" + e + "v 1 0 0" + e + "wrong" + e, &lineNo),
                  "Unsupported Command 'WRONG'");
        EXPECT_EQ(lineNo, 4);
        EXPECT_EQ(fixture.Mesh()->Vertices()->Count(), 2);
    }
}

TEST_F(ObjTest, AFailureKeepsTheMeshObjectAndItsGroups)
{
    // The second face fails at its third corner, after two of its corners are already in the
    // group.
    EXPECT_EQ(Read(cTriangle + "g a\nf 1 2 3\nf 1 2 7\n"), "Face index 7 out of range.");
    ASSERT_EQ(fixture.Meshes()->Count(), 1);
    ASSERT_EQ(fixture.Mesh()->FaceGroups()->Count(), 1);
    // The raising corner still completes its polygon, of the corners added before it.
    EXPECT_EQ(Ints(Group(0)->PolygonVertices()), std::vector<int>({3, 2}));
    EXPECT_EQ(Ints(Group(0)->VertexIndices()), std::vector<int>({0, 1, 2, 0, 1}));
    // Through the mesh, a failing read leaves it empty.
    EXPECT_EQ(fixture.Load("obj", cTriangle + "f 1 2 3\nf 8 1 2\n"), "Face index 8 out of range.");
    EXPECT_EQ(fixture.Meshes()->Count(), 0);
}

TEST_F(ObjTest, GroupSelection)
{
    // The second USEMTL names the same material, yet starts a new group because the current one
    // already has a polygon. With no G line both groups have an empty name.
    ASSERT_EQ(Read(cTriangle + "usemtl red\nf 1 2 3\nusemtl red\nf 1 2 3\n"), "(no error)");
    ASSERT_EQ(fixture.Mesh()->FaceGroups()->Count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Group(i)->Name(), "");
        EXPECT_EQ(Group(i)->MaterialName(), "red");
        EXPECT_EQ(Ints(Group(i)->PolygonVertices()), std::vector<int>({3}));
    }

    // The G line makes its group at once, and the USEMTL line then makes another whose name joins
    // the two with a hyphen. The first stays behind, empty and without a material.
    ASSERT_EQ(Read(cTriangle + "g body\nusemtl skin\nf 1 2 3\n"), "(no error)");
    ASSERT_EQ(fixture.Mesh()->FaceGroups()->Count(), 2);
    ASSERT_NE(GroupNamed("body"), nullptr);
    EXPECT_EQ(GroupNamed("body")->VertexIndices()->Count(), 0);
    EXPECT_EQ(GroupNamed("body")->MaterialName(), "");
    ASSERT_NE(GroupNamed("body-skin"), nullptr);
    EXPECT_EQ(GroupNamed("body-skin")->MaterialName(), "skin");
    EXPECT_EQ(GroupNamed("body-skin")->VertexIndices()->Count(), 3);

    // A group without a polygon is taken again; the table answers names in any case; only the first name counts.
    ASSERT_EQ(Read(cTriangle + "g arm leg\ng ARM\nf 1 2 3\ng Arm\nf 3 2 1\n"), "(no error)");
    // The three spellings end as three groups: "arm" never received a face, and "ARM" and "Arm"
    // hold one triangle each. "leg" makes no group, or there would be four.
    ASSERT_EQ(fixture.Mesh()->FaceGroups()->Count(), 3);
    for (const auto& [name, corners] : std::vector<std::pair<std::string, int>>{{"arm", 0}, {"ARM", 3}, {"Arm", 3}}) {
        ASSERT_NE(GroupNamed(name), nullptr) << name;
        EXPECT_EQ(GroupNamed(name)->VertexIndices()->Count(), corners) << name;
    }

    // Groups come out sorted by material.
    ASSERT_EQ(Read(cTriangle + "usemtl zinc\nf 1 2 3\nusemtl brass\nf 1 2 3\n"), "(no error)");
    // The file names zinc first, so this order can only come from sorting. Tests with several
    // groups should look them up by name, mode or material rather than by their place in the file.
    EXPECT_EQ(Group(0)->MaterialName(), "brass");
    EXPECT_EQ(Group(1)->MaterialName(), "zinc");
}

TEST_F(ObjTest, WithoutAMaterialLibraryMaterialNamesAreEmpty)
{
    // Taking the library away affects only the names: a USEMTL line after a polygon still starts a
    // new group, so there are two here as well.
    fixture.FreeForm()->SetMaterialLibrary(nullptr);
    ASSERT_EQ(Read(cTriangle + "mtllib m.mtl\nusemtl red\nf 1 2 3\nusemtl blue\nf 1 2 3\n"), "(no error)");
    ASSERT_EQ(fixture.Mesh()->FaceGroups()->Count(), 2);
    EXPECT_EQ(Group(0)->MaterialName(), "");
    EXPECT_EQ(Group(1)->MaterialName(), "");
}

TEST_F(ObjTest, StripGroups)
{
    // The Q line continues the strip begun by T, so together they give one group of five corners.
    ASSERT_EQ(Read(cTriangle + "v 1 1 0\nv 2 0 0\nt 1 2 3\nq 4 5\nf 1 2 3\n"), "(no error)");
    ASSERT_EQ(fixture.Mesh()->FaceGroups()->Count(), 2);
    TOBJFGVertexNormalTexIndexList* strip = nullptr;
    TOBJFGVertexNormalTexIndexList* polygons = nullptr;
    // Sorting leaves the order of the two groups open, so they are told apart by their mode. The
    // conditional picks which of the two pointers is assigned.
    for (int i = 0; i < 2; ++i)
        (Group(i)->Mode() == objfgmmTriangleStrip ? strip : polygons) = Group(i);
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(polygons, nullptr);
    EXPECT_EQ(Ints(strip->VertexIndices()), std::vector<int>({0, 1, 2, 3, 4}));
    // Strips get no normals; the face after them went into a polygon group of its own.
    EXPECT_EQ(Ints(strip->NormalIndices()), std::vector<int>({-1, -1, -1, -1, -1}));
    // The list of corner counts belongs to polygon mode; a strip is one run of corners and has
    // none.
    EXPECT_EQ(strip->PolygonVertices(), nullptr);
    // Each corner after the second closes a triangle: 5 - 2 = 3.
    EXPECT_EQ(strip->TriangleCount(), 3);
    EXPECT_EQ(Ints(polygons->VertexIndices()), std::vector<int>({0, 1, 2}));
    // These three normals were made for the corners of the F line; the five strip corners added
    // none.
    EXPECT_EQ(fixture.Mesh()->Normals()->Count(), 3);
}

TEST(ObjFaceGroup, ModeAndPolygonChecks)
{
    // A group can be used on its own, without an owner, as long as nothing asks for the mesh's
    // lists.
    TOBJFGVertexNormalTexIndexList group;
    EXPECT_EQ(group.Mode(), objfgmmTriangleStrip);
    EXPECT_THAT(ErrorOf([&] { group.PolygonComplete(); }),
                testing::StartsWith("PolygonComplete may only be called for Facegroups with Mode=objfgmmPolygons."));
    // Switching to polygon mode creates the list of corner counts, so this has to come before the
    // first corner.
    group.SetMode(objfgmmPolygons);
    ASSERT_NE(group.PolygonVertices(), nullptr);
    group.Add(0, -1, -1);
    // Setting the mode the group already has is allowed even after a corner was added; only a real
    // change raises, as the next check shows.
    group.SetMode(objfgmmPolygons);
    EXPECT_THAT(ErrorOf([&] { group.SetMode(objfgmmTriangleStrip); }),
                testing::StartsWith("Decide on the mode before adding vertices."));
    group.Add(1, -1, -1);
    EXPECT_EQ(group.CurrentVertexCount(), 2);
    // Closes the open polygon: its two corners are recorded as one entry in the list, and the
    // running count starts again from 0.
    group.PolygonComplete();
    EXPECT_EQ(group.CurrentVertexCount(), 0);
    EXPECT_EQ(Ints(group.PolygonVertices()), std::vector<int>({2}));
}

TEST_F(ObjTest, TrianglesFanEachPolygonAndGiveZerosForMissingIndices)
{
    // A quad and a pentagon fanned from their first corners give 2 + 3 = 5 triangles, so 15
    // corners come out. Only the first corner of the quad names a texture coordinate and a normal.
    const std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv -1 1 0\nvn 0 0 1\nvt 0.5 0.5\n"
                             "f 1/1/1 2 3 4\nf 1 2 3 4 5\n";
    ASSERT_EQ(Read(text), "(no error)");
    TOBJFGVertexNormalTexIndexList* group = Group(0);
    EXPECT_EQ(group->TriangleCount(), 5);
    TAffineVectorList vertices, texCoords, normals;
    group->AddToTriangles(&vertices, &texCoords, &normals);
    // The quad 0 1 2 3 becomes 0 1 2 and 0 2 3; the pentagon adds a third triangle, 0 3 4.
    const std::vector<int> corners = {0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3, 0, 3, 4};
    std::vector<float> expected;
    for (int c : corners)
        for (int k = 0; k < 3; ++k)
            expected.push_back((*fixture.Mesh()->Vertices())[c][k]);
    EXPECT_EQ(Floats(&vertices), expected);
    // Only the very first corner has a texture coordinate.
    ASSERT_EQ(texCoords.Count(), 15);
    EXPECT_EQ(texCoords[0], (TAffineVector{0.5f, 0.5f, 0}));
    // Entry 3 is the quad's first corner again, at the start of its second triangle. Entry 6 uses
    // the same vertex but belongs to the pentagon, whose corner has no texture index, so it must
    // be zero.
    EXPECT_EQ(texCoords[3], (TAffineVector{0.5f, 0.5f, 0}));
    for (int i : {1, 2, 4, 5, 6, 14})
        EXPECT_EQ(texCoords[i], (TAffineVector{0, 0, 0})) << i;
    EXPECT_EQ(normals[0], (TAffineVector{0, 0, 1}));
    EXPECT_EQ(normals.Count(), 15);

    // A strip of five corners: three triangles; without texture coordinates every corner gets a zero entry.
    ASSERT_EQ(Read("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 0 2 0\nt 1 2 3 4 5\n"), "(no error)");
    TAffineVectorList stripVertices, stripTexCoords;
    // The list for normals may be left out. Three triangles give nine corners, and so 27 zeros for
    // the texture coordinates.
    Group(0)->AddToTriangles(&stripVertices, &stripTexCoords);
    EXPECT_EQ(Group(0)->TriangleCount(), 3);
    EXPECT_EQ(stripVertices.Count(), 9);
    EXPECT_EQ(Floats(&stripTexCoords), std::vector<float>(27, 0));
}

TEST_F(ObjTest, BlankLinesPolylinesAndPointsAreSkipped)
{
    // Exporters leave lines of blanks and tabs, and write edges and points beside the faces.
    ASSERT_EQ(Read("v 0 0 0\n   \n\t\nv 1 0 0\nv 0 1 0\nl 1 2\nL 2 3 1\np 1\nf 1 2 3\n \t \n"), "(no error)");
    // Neither the L lines nor the P line adds vertices or groups: the single group checked below
    // comes from the F line.
    EXPECT_EQ(fixture.Mesh()->Vertices()->Count(), 3);
    ASSERT_EQ(fixture.Mesh()->FaceGroups()->Count(), 1);
    EXPECT_EQ(Ints(Group(0)->VertexIndices()), std::vector<int>({0, 1, 2}));
    EXPECT_EQ(Group(0)->TriangleCount(), 1);
    // A blank line still counts as a line; one that begins with blanks before a command does not read.
    int lineNo = 0;
    EXPECT_EQ(Read("v 0 0 0\n  \n  v 1 0 0\n", &lineNo), "Unsupported Command ''");
    EXPECT_EQ(lineNo, 3);
}

TEST_F(ObjTest, AFileWithoutVerticesIsNoModel)
{
    for (const std::string text : {"", "# only a comment\n#\n", "mtllib m.mtl\nusemtl red\ng body\nf\n", "  \n"}) {
        SCOPED_TRACE(text);
        int lineNo = -1;
        EXPECT_EQ(Read(text, &lineNo), "No vertices in the file.");
        // The missing vertices can be noticed only once the whole text has been read, so the error
        // carries the number of the last line read. Each text here ends its lines with a single
        // "\n", which makes that the number of those characters.
        EXPECT_EQ(lineNo, static_cast<int>(std::count(text.begin(), text.end(), '\n')));
        // Through the mesh the file loads nothing: the mesh keeps no object and names no loaded file.
        EXPECT_EQ(fixture.Load("obj", text), "No vertices in the file.");
        EXPECT_EQ(fixture.Meshes()->Count(), 0);
        EXPECT_EQ(fixture.FreeForm()->LastLoadedFilename(), "");
    }
    // Vertices without faces are a point set: they load.
    ASSERT_EQ(fixture.Load("obj", cTriangle), "(no error)");
    EXPECT_EQ(fixture.Mesh()->Vertices()->Count(), 3);
    EXPECT_EQ(fixture.Mesh()->FaceGroups()->Count(), 0);
}

// ---- Materials ----

const std::string cMtl = "# materials\n"
                         "newmtl Plain\n"
                         "Kd 0.5 0.25 1\n"
                         "\n"
                         "NEWMTL glass\n"
                         "  Ka\t0.1 0.2 0.3\n"
                         "kd 1 0 0\n"
                         "d 0.5\n"
                         "illum 2\n"
                         "Ks 0.9,0.8,0.7\n"
                         "Ns 96.5\n"
                         "newmtl flat\n"
                         "illum 0\n"
                         "Ns 20\n"
                         "newmtl odd\n"
                         "Kd 0.1 0.1 0.1\n"
                         "illum 3\n"
                         "newmtl textured\n"
                         "map_Kd Tex\\Brick.PNG\n";

TEST_F(ObjTest, MaterialsComeFromTheMtlFile)
{
    TMemoryFiles files;
    files.Files["lib.mtl"] = cMtl;
    // There are no faces here: a USEMTL line alone is enough to make its material. Names match in
    // any case, as "plain" finds "Plain", and "none" has no entry in the file.
    ASSERT_EQ(Read(cTriangle + "mtllib lib.mtl\nusemtl plain\nusemtl glass\nusemtl flat\nusemtl odd\nusemtl none\n"),
              "(no error)");
    auto color = [](TGLColor* c) { return std::vector<float>(c->Color().begin(), c->Color().end()); };
    struct TCase {
        const char* Name;
        std::vector<float> Ambient, Diffuse, Specular;
        bool Transparent, NoLighting;
        int Shininess;
    };
    // A newly made material supplies the expected defaults that the table does not spell out.
    const TGLMaterial fresh(nullptr);
    const std::vector<float> freshSpecular = color(fresh.FrontProperties()->Specular());
    // For "glass" the D value goes into the diffuse alpha and switches blending on, while the
    // alpha of ambient and specular becomes 0. Its Ns 96.5 is not a whole number, so the shininess
    // stays 1, where "flat" takes its 20. ILLUM 0 turns lighting off. The unusual ILLUM 3 of "odd"
    // does so too, and its Kd is not applied, so the diffuse colour stays at 0.8. Unlike OBJ
    // lines, MTL lines may begin with blanks, and commas may separate their numbers.
    const TCase cases[] = {
        {"plain", {0.2f, 0.2f, 0.2f, 1}, {0.5f, 0.25f, 1, 1}, freshSpecular, false, false, 1},
        {"glass", {0.1f, 0.2f, 0.3f, 0}, {1, 0, 0, 0.5f}, {0.9f, 0.8f, 0.7f, 0}, true, false, 1},
        {"flat", {0.2f, 0.2f, 0.2f, 1}, {0.8f, 0.8f, 0.8f, 1}, freshSpecular, false, true, 20},
        {"odd", {0.2f, 0.2f, 0.2f, 1}, {0.8f, 0.8f, 0.8f, 1}, freshSpecular, false, true, 1},
        {"none", {0.2f, 0.2f, 0.2f, 1}, {0.8f, 0.8f, 0.8f, 1}, freshSpecular, false, false, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGLLibMaterial* lib = Material(c.Name);
        ASSERT_NE(lib, nullptr);
        TGLMaterial* m = lib->Material();
        EXPECT_EQ(color(m->FrontProperties()->Ambient()), c.Ambient);
        EXPECT_EQ(color(m->FrontProperties()->Diffuse()), c.Diffuse);
        EXPECT_EQ(color(m->FrontProperties()->Specular()), c.Specular);
        // Should a new material already use transparency, every row is expected to have it, so the
        // check does not depend on that default.
        EXPECT_EQ(m->BlendingMode() == bmTransparency, c.Transparent || fresh.BlendingMode() == bmTransparency);
        EXPECT_EQ(m->MaterialOptions().Contains(moNoLighting), c.NoLighting);
        EXPECT_EQ(m->FrontProperties()->Shininess(), c.Shininess);
    }
    // The file was opened once for the whole read.
    EXPECT_EQ(std::count(files.Requested.begin(), files.Requested.end(), "lib.mtl"), 1);

    // A second load into the same library reuses the materials as they are.
    Material("glass")->Material()->FrontProperties()->SetShininess(77);
    ASSERT_EQ(Read(cTriangle + "mtllib lib.mtl\nusemtl glass\n"), "(no error)");
    EXPECT_EQ(Material("glass")->Material()->FrontProperties()->Shininess(), 77);
    // Five names were used and the second read added none. "textured" stands in the MTL file but
    // was never asked for, so it made no material.
    EXPECT_EQ(fixture.FreeForm()->MaterialLibrary()->Materials()->Count(), 5);
}

TEST_F(ObjTest, ShininessIsKeptInTheMaterialRange)
{
    TMemoryFiles files;
    // Values outside 0 to 128 are moved to the nearer end, 400 to 128 and -5 to 0, while the two
    // limits themselves pass unchanged.
    files.Files["lib.mtl"] = "newmtl shiny\nNs 400\nnewmtl dull\nNs -5\nnewmtl edge\nNs 128\nnewmtl fine\nNs 0\n";
    ASSERT_EQ(Read(cTriangle + "mtllib lib.mtl\nusemtl shiny\nusemtl dull\nusemtl edge\nusemtl fine\nf 1 2 3\n"),
              "(no error)");
    for (const auto& [name, shininess] :
         std::vector<std::pair<std::string, int>>{{"shiny", 128}, {"dull", 0}, {"edge", 128}, {"fine", 0}}) {
        ASSERT_NE(Material(name), nullptr) << name;
        EXPECT_EQ(Material(name)->Material()->FrontProperties()->Shininess(), shininess) << name;
    }
}

TEST_F(ObjTest, AMissingMtlFileLeavesDefaults)
{
    // Holds no files, so opening the library yields a null stream instead of reaching the disk.
    TMemoryFiles files;
    ASSERT_EQ(Read(cTriangle + "mtllib gone.mtl\nusemtl red\nf 1 2 3\n"), "(no error)");
    TGLLibMaterial* red = Material("red");
    ASSERT_NE(red, nullptr);
    const TGLMaterial fresh(nullptr);
    EXPECT_EQ(red->Material()->FrontProperties()->Diffuse()->Color(), fresh.FrontProperties()->Diffuse()->Color());
    // The group keeps the material's name although the MTL file gave nothing for it.
    EXPECT_EQ(Group(0)->MaterialName(), "red");
}

TEST_F(ObjTest, TextureNamesKeepTheirSpelling)
{
    TMemoryFiles files;
    files.Files["lib.mtl"] = cMtl;
    fixture.FreeForm()->SetIgnoreMissingTextures(true);
    ASSERT_EQ(Read(cTriangle + "mtllib lib.mtl\nusemtl textured\n"), "(no error)");
    // The name must arrive with its capitals and backslash as written, although material names and
    // keywords match in any case. Either hook may have recorded it.
    EXPECT_NE(std::find(files.Requested.begin(), files.Requested.end(), "Tex\\Brick.PNG"), files.Requested.end());
    // A missing file is no error: the texture is switched on without an image.
    TGLTexture* texture = Material("textured")->Material()->Texture();
    EXPECT_TRUE(texture->Enabled());
    EXPECT_EQ(texture->TextureMode(), tmModulate);
    EXPECT_EQ(Material("textured")->Material()->FrontProperties()->Diffuse()->Color(),
              (TColorVector{0.8f, 0.8f, 0.8f, 1}));
}

TEST_F(ObjTest, ATextureErrorPassesOnUnlessMissingTexturesAreIgnored)
{
    TMemoryFiles files;
    files.Files["lib.mtl"] = cMtl;
    files.Failing = "Tex\\Brick.PNG";
    // The file has to exist as well, so that an existence check passes and the error comes from
    // opening it. A file that is merely missing takes another path, where the texture ends up
    // enabled.
    files.Files[files.Failing] = "";
    fixture.FreeForm()->SetIgnoreMissingTextures(false);
    fixture.Meshes()->Clear();
    TGLOBJVectorFile file(fixture.FreeForm());
    auto stream = fixtures::StreamOf(cTriangle + "mtllib lib.mtl\nusemtl textured\n");
    // The inner handler checks the message and throws again, so that EXPECT_THROW still sees the
    // exception and its type.
    EXPECT_THROW(
        try { file.LoadFromStream(stream.get()); } catch (const ETexture& e) {
            EXPECT_EQ(e.Message(), "Cannot decode Tex\\Brick.PNG");
            throw;
        },
        ETexture);

    // Ignored, the read goes on and the material keeps its colours without an enabled texture.
    fixture.FreeForm()->MaterialLibrary()->Materials()->Clear();
    // The library was emptied just before this because a material already in it is reused as it
    // stands; one left by the failed read would keep the texture from being tried again.
    fixture.FreeForm()->SetIgnoreMissingTextures(true);
    ASSERT_EQ(Read(cTriangle + "mtllib lib.mtl\nusemtl textured\n"), "(no error)");
    EXPECT_FALSE(Material("textured")->Material()->Texture()->Enabled());
    EXPECT_EQ(Material("textured")->Material()->FrontProperties()->Diffuse()->Color(),
              (TColorVector{0.8f, 0.8f, 0.8f, 1}));
}

TEST_F(ObjTest, TexturesLoadEnabledAndModulating)
{
    // Uses real files and no TMemoryFiles, so the image passes through the engine's ordinary file
    // access and decoding.
    TTempFolder folder("obj_texture");
    std::filesystem::create_directories(folder.Path() / "tex");
    // A 2 x 2 24-bit bitmap: file header, info header, two rows of two pixels padded to four bytes each.
    std::string bmp = "BM";
    // Appends the lowest byte first, whatever the byte order of the machine.
    auto put32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bmp += static_cast<char>(v >> (8 * k));
    };
    auto put16 = [&](uint16_t v) { bmp += static_cast<char>(v), bmp += static_cast<char>(v >> 8); };
    // The size 70 is 14 bytes of file header, 40 of info header and 16 of pixels; the pixels start
    // at 14 + 40 = 54. Changing the picture means changing the 70 and the 16 as well.
    put32(70), put32(0), put32(54), put32(40), put32(2), put32(2), put16(1), put16(24), put32(0), put32(16);
    put32(2835), put32(2835), put32(0), put32(0);
    // Two pixels of three bytes are 6, padded to 8 a row, and two rows make 16.
    bmp += std::string(16, '\x7f');
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // read. Binary mode keeps bytes from being changed as line ends.
    std::ofstream(folder.Path() / "tex" / "brick.bmp", std::ios::binary).write(bmp.data(), std::streamsize(bmp.size()));
    std::ofstream(folder.Path() / "lib.mtl")
        << "newmtl brick\nmap_Kd " << (folder.Path() / "tex" / "brick.bmp").string() << "\n";
    // With missing textures not ignored, a bitmap that fails to decode ends the test with an
    // exception instead of passing as a texture left off.
    fixture.FreeForm()->SetIgnoreMissingTextures(false);
    ASSERT_EQ(Read(cTriangle + "mtllib " + (folder.Path() / "lib.mtl").string() + "\nusemtl brick\n"), "(no error)");
    TGLTexture* texture = Material("brick")->Material()->Texture();
    EXPECT_TRUE(texture->Enabled());
    EXPECT_EQ(texture->TextureMode(), tmModulate);
}

// ---- Writer ----

TEST_F(ObjTest, TheWriterPutsEachGroupClassInItsForm)
{
    TMeshObject* mesh = TMeshObject::CreateOwned(fixture.Meshes());
    mesh->SetMode(momFaceGroups);
    // 0.1f has no exact binary form, and the writer's 15 significant digits show the float's true
    // value: 0.100000001490116. 1 and 0.5 are exact and stay short.
    mesh->Vertices()->Add(TAffineVector{1, 0.5f, 0.1f}, TAffineVector{1, 0.5f, 0.1f}, TAffineVector{1, 0.5f, 0.1f});
    auto* triangles = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
    triangles->VertexIndices()->Add(0, 1, 2);
    std::string text;
    ASSERT_EQ(fixture.Save("obj", text), "(no error)");
    // Lines end in "\r\n" on every platform. A plain vertex list writes each index twice, as 2/2,
    // even though the mesh has no texture coordinates at all.
    EXPECT_EQ(text, "# OBJ-File exported by GLStage\r\n\r\n"
                    "# Mesh 1\r\n"
                    "v 1 0.5 0.100000001490116\r\nv 1 0.5 0.100000001490116\r\nv 1 0.5 0.100000001490116\r\n"
                    "# 3 Vertices\r\n\r\n"
                    "# Mesh 1\r\n# 0 Normals\r\n\r\n"
                    "# Mesh 1\r\n# 0 Texture-Coordinates\r\n\r\n"
                    "g Mesh1\r\ns 1\r\nf 1/1 2/2 3/3\r\n");

    // Strips without alternating, fans, polygon corners with empty fields kept, other modes only their number.
    triangles->SetMode(fgmmTriangleStrip);
    // The strip is now 0 1 2 1 and is written as 1 2 3 and 2 3 2: each triangle takes the next
    // three corners in order, with no swap for every other one.
    triangles->VertexIndices()->Add(1);
    auto* fan = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
    fan->SetMode(fgmmTriangleFan);
    // A fan goes out as a single face with all its corners, not as separate triangles.
    fan->VertexIndices()->AddIntegers({0, 1, 2, 1});
    auto* quads = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
    quads->SetMode(fgmmQuads);
    quads->VertexIndices()->AddIntegers({0, 1, 2, 1});
    auto* polygons = TOBJFGVertexNormalTexIndexList::CreateOwned(mesh->FaceGroups());
    polygons->SetMode(objfgmmPolygons);
    mesh->Normals()->Add(TAffineVector{0, 0, 1});
    // The arguments are vertex, normal and texture coordinate, while the file has the texture in
    // the middle: (2, 0, -1) is written as 3//1 and (0, -1, 0) as 1/1/.
    polygons->Add(2, 0, -1);
    polygons->Add(2, -1, -1);
    polygons->Add(0, -1, 0);
    // The writer needs the corner count recorded here to know where the face ends.
    polygons->PolygonComplete();
    mesh->SetName("named");
    ASSERT_EQ(fixture.Save("obj", text), "(no error)");
    EXPECT_THAT(text, testing::EndsWith("g named\r\n"
                                        "s 1\r\nf 1/1 2/2 3/3\r\nf 2/2 3/3 2/2\r\n"
                                        "s 2\r\nf 1/1 2/2 3/3 2/2\r\n"
                                        "s 3\r\n"
                                        "s 4\r\nf 3//1 3// 1/1/ \r\n\r\n"));
}

TEST_F(ObjTest, SavingAndReadingBackKeepsTheMesh)
{
    // Two mesh objects whose normal counts differ from their vertex counts.
    const std::string first = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 1\nvt 0 0\nvt 1 1\n"
                              "g one\nf 1/1/1 2/2/1 3//1 4/1/1\nt 1//1 2//1 3//1 4//1\n";
    // This goes in as a second mesh object, and the saved file numbers both through. The first has
    // 4 vertices, 2 texture coordinates and 1 normal, so 1/1/2 becomes 5/3/3, 3/1/1 becomes 7/3/2
    // and 2//2 becomes 6//3. Using one offset for all three kinds would break the round trip,
    // which is why the counts differ.
    const std::string second = "v 5 0 0\nv 6 0 0\nv 5 1 0\nvn 0 0 -1\nvn 0 1 0\nvt 0.5 0.5\nf 1/1/2 3/1/1 2//2\n";
    ASSERT_EQ(fixture.Load("obj", first), "(no error)");
    ASSERT_EQ(fixture.Add("obj", second), "(no error)");
    ASSERT_EQ(fixture.Meshes()->Count(), 2);
    // Each triangle as its corners' positions, texture coordinates and normals, in a fixed order: group order is
    // free after sorting by material.
    auto triangleSet = [&] {
        TAffineVectorList texCoords, normals;
        // The caller owns the returned list. The other two are filled alongside it, one entry for
        // each vertex, which the loop below relies on when it uses the same index in all three.
        std::unique_ptr<TAffineVectorList> vertices(fixture.Meshes()->ExtractTriangles(&texCoords, &normals));
        std::vector<std::vector<float>> result;
        for (int t = 0; 3 * t < vertices->Count(); ++t) {
            // Each triangle becomes 27 numbers: three lists of three corners with three
            // coordinates.
            std::vector<float> triangle;
            for (const TAffineVectorList* list : {vertices.get(), &texCoords, &normals})
                for (int c = 3 * t; c < 3 * t + 3; ++c)
                    triangle.insert(triangle.end(), (*list)[c].begin(), (*list)[c].end());
            result.push_back(triangle);
        }
        // Sorting makes the comparison independent of group order, while repeated triangles still
        // count.
        std::sort(result.begin(), result.end());
        return result;
    };
    const auto before = triangleSet();
    // The face of four corners gives two triangles, the strip of four gives two, and the second
    // file's face gives one.
    ASSERT_EQ(before.size(), 2u + 2 + 1);

    std::string text;
    ASSERT_EQ(fixture.Save("obj", text), "(no error)");
    EXPECT_THAT(text, testing::HasSubstr("# 7 Vertices\r\n"));
    EXPECT_THAT(text, testing::HasSubstr("f 5/3/3 7/3/2 6//3 \r\n"));
    ASSERT_EQ(fixture.Load("obj", text), "(no error)");
    // Both objects come back as one, since the format's text is read into a single mesh object.
    // The triangles are what must survive, not the division into objects.
    ASSERT_EQ(fixture.Meshes()->Count(), 1);
    // Exact equality holds because the coordinates are whole numbers and halves, which survive
    // being written as text and read back.
    EXPECT_EQ(triangleSet(), before);
}

TEST_F(ObjTest, OnlyFreeFormsAreSaved)
{
    // An actor is accepted when the file object is made; the check comes at saving.
    TGLActor actor(nullptr);
    TGLOBJVectorFile file(&actor);
    TMemoryStream stream;
    EXPECT_THAT(ErrorOf([&] { file.SaveToStream(&stream); }), testing::StartsWith("Can only save FreeForms."));

    // A face group of a class the format has no form for.
    struct TOtherGroup : TFaceGroup {
        // Attaching puts the group into the mesh's list, where the writer meets it.
        explicit TOtherGroup(TFaceGroups* owner) { Attach(owner); }
        int TriangleCount() override { return 0; }
        void BuildList(TRenderContextInfo&) override {}
    };
    TMeshObject* mesh = TMeshObject::CreateOwned(fixture.Meshes());
    new TOtherGroup(mesh->FaceGroups());
    std::string text;
    EXPECT_THAT(fixture.Save("obj", text), testing::StartsWith("Assertion failure"));
}

// ---- Malformed input ----

TEST_F(ObjTest, MalformedInputRaisesOrLoadsWhatIsValid)
{
    struct TCase {
        const char* Name;
        std::string Text;
        std::string Error;
    };
    // Texts that simply stop are read as far as they go, and a missing number or field takes its
    // default. The two extreme indices must be refused without the arithmetic on them wrapping
    // into the valid range. The texts with a NUL give their lengths, 10 and 9, because a plain
    // literal would end at that byte; the expected messages do so for the same reason. The long
    // lines hold 10 × 2^20 characters, to show that line length has no limit near that size.
    const TCase cases[] = {
        {"truncated corner", cTriangle + "f 1/", "(no error)"},
        {"truncated vertex", "v 1 2", "(no error)"},
        {"huge index", cTriangle + "f 1 2 2147483647", "Face index 2147483647 out of range."},
        {"most negative index", cTriangle + "f 1 2 -2147483648", "Face index -2147483648 out of range."},
        {"long line", "v 1 2 3" + std::string(10 << 20, ' ') + "\n" + cTriangle + "f 1 2 3\n", "(no error)"},
        {"long comment", "#" + std::string(10 << 20, 'x') + "\nv 1 2 3", "(no error)"},
        {"NUL byte", std::string("v 1 2 3\n\0\n", 10), std::string("Unsupported Command '\0'", 23)},
        {"NUL in a number", std::string("v 1\0 2 3\n", 9),
         std::string("'1\0' is not a valid floating-point constant.", 44)},
        {"empty face", cTriangle + "f\n", "(no error)"},
        {"missing MTL lines", cTriangle + "mtllib\nusemtl\nf\n", "(no error)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Read(c.Text), c.Error);
    }
    // USEMTL lines without a name make no material.
    EXPECT_EQ(fixture.FreeForm()->MaterialLibrary()->Materials()->Count(), 0);
}

} // namespace
} // namespace vx
