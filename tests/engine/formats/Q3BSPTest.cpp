// The Quake 3 level reader on levels written by the test: the tree of nodes, leaves and chained polygon fans, the
// texture search, vertices, lightmaps and cluster visibility, and malformed files that must raise before anything
// changes.
#include "engine/formats/GLBSP.h"
#include "engine/formats/GLFileQ3BSP.h"
#include "engine/formats/Q3BSP.h"
#include "engine/formats/VectorFileReading.h"
#include "engine/formats/FormatsTesting.h"
#include "engine/formats/support/Q3BSPFixtures.h"
#include "engine/scene/GLGraphics.h"
#include "engine/scene/GLTexture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vx {
namespace {

using fixtures::Q3Bsp;
using fixtures::Q3LumpEntry;
using fixtures::TBytes;
using fixtures::TQ3Face;
using fixtures::TQ3Level;
using testing::HasSubstr;

// One node at x = 3 whose front is leaf 0 and back leaf 1 (empty); leaf 0 holds five faces, three of them
// polygons (a quad, a triangle and a triangle whose texture index is past the list), between a patch and a mesh.
TQ3Level ChainLevel()
{
    // A negative child index names leaf -child - 1, so -1 and -2 are leaves 0 and 1. A leaf gives
    // its cluster, first face and face count; a face gives its texture, type, first vertex, vertex
    // count and lightmap, where type 1 is the polygon and lightmap -1 means none. Later tests
    // change single entries, and their expected messages rest on the sizes here: one plane, one
    // node, two leaves, five faces, seven vertices and one lightmap.
    TQ3Level level;
    level.Textures = {"  stone  ", "metal"};
    level.Planes = {{1, 0, 0, 3}};
    level.Nodes = {{0, -1, -2}};
    level.Leaves = {{4, 0, 5}, {-1, 5, 0}};
    // Only the position differs between vertices, and the square in y tells it from x, as in (3,
    // 9, 1) for vertex 3. The two coordinate pairs hold four different values, so an exchanged
    // pair or component shows.
    for (int i = 0; i < 7; ++i)
        level.Vertices.push_back(
            {{static_cast<float>(i), static_cast<float>(i * i), 1}, 0.25f, 0.75f, 0.5f, 0.125f, {0, 1, 0}});
    level.Faces = {{0, 1, 0, 4, 0}, {1, 2, 0, 7, -1}, {1, 1, 4, 3, -1}, {0, 3, 0, 3, 0}, {5, 1, 0, 3, 0}};
    level.Lightmaps = {std::string(static_cast<size_t>(cQ3BSPLightmapBytes), '\0')};
    return level;
}

TFGBSPNode* NodeOf(TModelFixture& model, int index)
{
    // The cast gives null for a face group of another class, which a caller can assert on before
    // using the node.
    return dynamic_cast<TFGBSPNode*>(model.Mesh()->FaceGroups()->Items(index));
}

TEST(Q3BSP, ALeafsPolygonFacesBecomeAChainOfFansAfterItsNode)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("q3bsp", Q3Bsp(ChainLevel())), "(no error)");
    auto* mesh = dynamic_cast<TBSPMeshObject*>(model.Mesh());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->RenderSort(), rsBackToFront);
    EXPECT_FALSE(mesh->UseClusterVisibility());
    // Node 0, leaf 0's node, two chained nodes; the empty leaf 1 is gone.
    ASSERT_EQ(mesh->FaceGroups()->Count(), 4);
    // The file stores the plane as a normal and a distance, x = 3; the node holds the equation x -
    // 3 = 0, hence the -3.
    TFGBSPNode* root = NodeOf(model, 0);
    EXPECT_EQ(root->SplitPlane(), (THmgPlane{1, 0, 0, -3}));
    EXPECT_EQ(root->PositiveSubNodeIndex(), 1); // child -1: the first leaf
    // The back leaf has no faces and so no node. 0 can mean "no child" because node 0 is the root,
    // which is nobody's child.
    EXPECT_EQ(root->NegativeSubNodeIndex(), 0);
    EXPECT_EQ(root->VertexIndices()->Count(), 0);
    // A fan keeps its first vertex and takes the others in reverse, which turns its winding round:
    // vertices 0 to 3 give 0, 3, 2, 1 and vertices 4 to 6 give 4, 6, 5. The positive child leads
    // to the next fan, and 0 ends the chain. The last polygon names texture 5 of a list of two,
    // which is no error but leaves its material name empty.
    const struct {
        int Positive;
        std::vector<int> Indices;
        std::string Material;
        int LightMap;
    } chain[] = {{2, {0, 3, 2, 1}, "stone", 0}, {3, {4, 6, 5}, "metal", -1}, {0, {0, 2, 1}, "", 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TFGBSPNode* node = NodeOf(model, i + 1);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->PositiveSubNodeIndex(), chain[i].Positive);
        EXPECT_EQ(node->NegativeSubNodeIndex(), 0);
        EXPECT_EQ(node->Mode(), fgmmTriangleFan);
        EXPECT_EQ(Ints(node->VertexIndices()), chain[i].Indices);
        EXPECT_EQ(node->MaterialName(), chain[i].Material);
        EXPECT_EQ(node->LightMapIndex(), chain[i].LightMap);
        // The leaf's cluster goes to every fan of its chain, not just to the first.
        EXPECT_EQ(node->Cluster(), 4);
    }
    // The camera's side of the node at x = 3 decides nothing here: every group is in the positive subtree.
    EXPECT_EQ(mesh->FindNodeByPoint({5, 0, 0, 1}), NodeOf(model, 1));
    // 2 - 3 = -1 puts the point behind the plane, where the child is 0, so there is no node to
    // find.
    EXPECT_EQ(mesh->FindNodeByPoint({2, 0, 0, 1}), nullptr);
}

TEST(Q3BSP, VerticesTakeTheirListsAndTextureCoordinatesAreFlipped)
{
    TModelFixture model;
    // The same data is accepted under the extension "bsp" as well.
    ASSERT_EQ(model.Load("bsp", Q3Bsp(ChainLevel())), "(no error)");
    TMeshObject* mesh = model.Mesh();
    ASSERT_EQ(mesh->Vertices()->Count(), 7);
    EXPECT_EQ(mesh->Vertices()->Items(3), (TAffineVector{3, 9, 1}));
    EXPECT_EQ(mesh->Normals()->Items(3), (TAffineVector{0, 1, 0}));
    // The second coordinate becomes 1 - 0.75 = 0.25. The lightmap pair below is not flipped and
    // keeps its 0.125.
    EXPECT_EQ(mesh->TexCoords()->Items(3), (TAffineVector{0.25f, 0.25f, 0}));
    EXPECT_EQ(mesh->LightMapTexCoords()->Items(3), (TAffineVector{0.5f, 0.125f, 0}));
}

TEST(Q3BSP, TexturesBecomeModulatingMaterialsOnceEach)
{
    TModelFixture model;
    TQ3Level level = ChainLevel();
    // The padded "  stone  " is trimmed before it names a material, so this third texture matches
    // one that exists already and the count stays at 2.
    level.Textures.push_back("stone");
    ASSERT_EQ(model.Load("q3bsp", Q3Bsp(level)), "(no error)");
    TGLLibMaterials* materials = model.FreeForm()->MaterialLibrary()->Materials();
    ASSERT_EQ(materials->Count(), 2);
    EXPECT_EQ(materials->Items(0)->Name(), "stone");
    EXPECT_EQ(materials->Items(1)->Name(), "metal");
    EXPECT_EQ(materials->Items(0)->Material()->Texture()->TextureMode(), tmModulate);
}

// Answers the engine's file requests from a table, noting the names asked for.
class TMemoryFiles {
public:
    TMemoryFiles()
    {
        // The hooks are global and their lambdas capture nothing, so they reach this object's
        // tables through Instance(). Only one object can be in force at a time: a second would
        // take over the pointer, and its destructor would clear the hooks for both.
        Instance() = this;
        vAFIOCreateFileStream = [](const std::string& name, uint16_t mode) -> TStream* {
            auto found = Instance()->Files.find(name);
            // Creating a file is refused with null, as is an unknown name. For a known one,
            // release() gives up ownership of the stream to the caller.
            if (found == Instance()->Files.end() || mode == fmCreate)
                return nullptr;
            return fixtures::StreamOf(found->second).release();
        };
        vAFIOFileStreamExists = [](const std::string& name) {
            // Names are noted when their existence is asked, before the lookup, so misses are
            // listed too while plain opens are not.
            Instance()->Asked.push_back(name);
            return Instance()->Files.count(name) != 0;
        };
    }
    ~TMemoryFiles()
    {
        // The hooks become empty rather than returning to an earlier value. They go before the
        // pointer, because a hook that ran with a null Instance() would dereference it.
        vAFIOCreateFileStream = nullptr;
        vAFIOFileStreamExists = nullptr;
        Instance() = nullptr;
    }
    // A copy's destructor would clear the hooks while the original still relies on them.
    TMemoryFiles(const TMemoryFiles&) = delete;
    TMemoryFiles& operator=(const TMemoryFiles&) = delete;

    std::map<std::string, std::string> Files;
    std::vector<std::string> Asked;

private:
    static TMemoryFiles*& Instance()
    {
        // The function returns a reference to this pointer, which lets the constructor and
        // destructor assign through the call.
        static TMemoryFiles* instance = nullptr;
        return instance;
    }
};

TEST(Q3BSP, ATextureIsSearchedUnderThreeExtensionsThenByItsLastPathPart)
{
    TMemoryFiles files;
    // An uncompressed 24-bit TGA of one pixel.
    files.Files["floor.tga"] =
        TBytes().Byte(0).Byte(0).Byte(2).Zeros(9).UInt16(1).UInt16(1).Byte(24).Byte(0).Zeros(3).Data();
    TModelFixture model;
    TQ3Level level = ChainLevel();
    // Textures are handled in list order, so the six names tried for the first are noted before
    // the second makes the load fail.
    level.Textures = {"textures/base/floor", "sky.jpg"};
    files.Files["sky.jpg"] = files.Files["floor.tga"];
    const std::string error = model.Load("q3bsp", Q3Bsp(level));
    // The name with an extension is taken as it stands (and here is no JPEG).
    EXPECT_THAT(error, testing::Not(testing::Eq("(no error)")));
    // The picture's own loading may ask again after the search.
    files.Asked.resize(std::min<size_t>(files.Asked.size(), 6));
    EXPECT_EQ(files.Asked,
              (std::vector<std::string>{"textures/base/floor.bmp", "textures/base/floor.jpg", "textures/base/floor.tga",
                                        "floor.bmp", "floor.jpg", "floor.tga"}));
    files.Asked.clear();
    level.Textures = {"textures/base/floor"};
    // With one texture left, index 1 would be past the list and the face would lose its material
    // name.
    level.Faces[2].Texture = 0;
    ASSERT_EQ(model.Load("q3bsp", Q3Bsp(level)), "(no error)");
    // The material keeps the full name from the level although the picture was found as
    // "floor.tga". The width of 1 checked below shows that the table's picture was read.
    TGLLibMaterial* floor =
        model.FreeForm()->MaterialLibrary()->Materials()->GetLibMaterialByName("textures/base/floor");
    ASSERT_NE(floor, nullptr);
    auto* image = dynamic_cast<TGLPictureImage*>(floor->Material()->Texture()->Image());
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->Picture()->Graphic(), nullptr);
    EXPECT_EQ(image->Picture()->Graphic()->Width(), 1);
}

TEST(Q3BSP, WithoutLibrariesTheTreeIsBuiltAndNamesAreKept)
{
    TModelFixture model;
    // The fixture still reaches its lightmap library through Lightmaps() after this, which is how
    // the last check can see that nothing was added to it.
    model.FreeForm()->SetMaterialLibrary(nullptr);
    model.FreeForm()->SetLightmapLibrary(nullptr);
    TQ3Level level = ChainLevel();
    level.Faces[0].Lightmap = 9; // not looked at without a lightmap library
    ASSERT_EQ(model.Load("q3bsp", Q3Bsp(level)), "(no error)");
    ASSERT_EQ(model.Mesh()->FaceGroups()->Count(), 4);
    EXPECT_EQ(NodeOf(model, 1)->MaterialName(), "stone");
    // Without a lightmap library the face's index 9 is replaced by -1.
    EXPECT_EQ(NodeOf(model, 1)->LightMapIndex(), -1);
    EXPECT_EQ(model.Mesh()->LightMapTexCoords()->Count(), 0);
    EXPECT_EQ(model.Lightmaps()->Materials()->Count(), 0);
}

TEST(Q3BSP, LightmapsAreBrightenedGammaCorrectedFlippedAndSwapped)
{
    TModelFixture model;
    TQ3Level level = ChainLevel();
    std::string map(static_cast<size_t>(cQ3BSPLightmapBytes), '\0');
    map[0] = 100; // row 0, pixel 0: red 100, green 0, blue 50
    map[2] = 50;
    // A row is 128 pixels of 3 bytes, so row 1 starts at byte 384 and its first green is byte 385.
    map[128 * 3 + 1] = 100; // row 1, pixel 0, green
    // The faces use lightmap 0 only, yet both maps become materials, each named by its index. The
    // black map in front puts the marked one at 1, so a reader that took the wrong offset for it
    // would show.
    level.Lightmaps = {std::string(static_cast<size_t>(cQ3BSPLightmapBytes), '\0'), map};
    ASSERT_EQ(model.Load("q3bsp", Q3Bsp(level)), "(no error)");
    TGLLibMaterials* maps = model.Lightmaps()->Materials();
    ASSERT_EQ(maps->Count(), 2);
    EXPECT_EQ(maps->Items(1)->Name(), "1");
    TGLTexture* texture = maps->Items(1)->Material()->Texture();
    EXPECT_EQ(texture->MinFilter(), miLinear);
    EXPECT_EQ(texture->TextureWrap(), twNone);
    EXPECT_EQ(texture->TextureFormat(), tfRGB);
    auto* image = dynamic_cast<TGLPictureImage*>(texture->Image());
    ASSERT_NE(image, nullptr);
    auto* bitmap = dynamic_cast<TGLBitmap*>(image->Picture()->Graphic());
    ASSERT_NE(bitmap, nullptr);
    // 100 x 2 = 200, then 255 (200 / 255)^(1 / 2.5) = 231.39; 50 gives 100, then 175.36; red and blue exchanged.
    const auto* row127 = static_cast<const uint8_t*>(bitmap->ScanLine(127));
    EXPECT_EQ(row127[0], 175);
    EXPECT_EQ(row127[1], 0);
    EXPECT_EQ(row127[2], 231);
    const auto* row126 = static_cast<const uint8_t*>(bitmap->ScanLine(126));
    EXPECT_EQ(row126[1], 231);
    EXPECT_EQ(row126[0], 0);
}

TEST(Q3BSP, VisibilityRowsAreCopiedAsFarAsBothRowsGoAndZeroFilled)
{
    // Nine clusters: table rows of 3 bytes. File row r holds bytes 16 r + 1, 16 r + 2, ...
    for (int bytesPerCluster : {1, 2, 3, 4}) {
        SCOPED_TRACE(bytesPerCluster);
        TQ3Level level = ChainLevel();
        level.Clusters = 9;
        level.BytesPerCluster = bytesPerCluster;
        // With two bytes a cluster, row 1 is 17, 18 in the file and 17, 18, 0 in the table; with
        // four, the 20 of 17, 18, 19, 20 is dropped. Steps of 16 keep the values of all rows
        // apart, so reading with a wrong row length shows.
        level.VisibilityRows.clear();
        for (int r = 0; r < 9; ++r)
            for (int j = 0; j < bytesPerCluster; ++j)
                level.VisibilityRows += static_cast<char>(16 * r + j + 1);
        TModelFixture model;
        ASSERT_EQ(model.Load("q3bsp", Q3Bsp(level)), "(no error)");
        const TBSPClusterVisibility* visibility = dynamic_cast<TBSPMeshObject*>(model.Mesh())->ClusterVisibility();
        ASSERT_EQ(visibility->Count(), 9);
        std::vector<uint8_t> expected;
        for (int r = 0; r < 9; ++r)
            for (int j = 0; j < 3; ++j)
                expected.push_back(j < bytesPerCluster ? static_cast<uint8_t>(16 * r + j + 1) : 0);
        EXPECT_EQ(visibility->Data(), expected);
    }
}

TEST(Q3BSP, MalformedFilesRaiseBeforeTheMeshOrTheLibrariesChange)
{
    struct TCase {
        std::string Name;
        std::string Data;
        // Empty accepts any message that starts with "Q3BSP: ", and "Assertion failure" is matched
        // only by its beginning and the source file's name. Other texts must match whole.
        std::string Error;
    };
    // The change is made to a fresh level before the file is written, so the header is built for
    // the altered contents.
    auto with = [](auto change) {
        TQ3Level level = ChainLevel();
        change(level);
        return Q3Bsp(level);
    };
    const std::string whole = Q3Bsp(ChainLevel());
    // Overwrites four bytes of the finished file, for header values that a level does not set. A
    // lump's entry holds its offset and, four bytes on, its length.
    auto patched = [&](size_t at, int32_t value) {
        std::string data = whole;
        data.replace(at, 4, TBytes().Int32(value).Data());
        return data;
    };
    auto field = [&](int lump, size_t offset) {
        return static_cast<size_t>(UInt32At(reinterpret_cast<const uint8_t*>(whole.data()) + Q3LumpEntry(lump))) +
               offset;
    };
    // Five records of 104 bytes make 520; the case that takes one byte off gets 519, no multiple
    // of 104.
    const int32_t facesLength = 5 * 104;
    // The messages count nodes, leaves and faces from one, so Nodes[0] is node 1 and Faces[2] is
    // face 3, while the plane, face, vertex and lightmap numbers they quote count from zero.
    std::vector<TCase> cases = {
        {"faces lump past the file", patched(Q3LumpEntry(13) + 4, static_cast<int32_t>(whole.size())),
         "Q3BSP: faces lump of " + std::to_string(whole.size()) + " bytes at offset " + std::to_string(field(13, 0)) +
             " out of the file (" + std::to_string(whole.size()) + " bytes)"},
        {"negative offset", patched(Q3LumpEntry(2), -1),
         "Q3BSP: planes lump of 16 bytes at offset -1 out of the file (" + std::to_string(whole.size()) + " bytes)"},
        {"faces length off the record size", patched(Q3LumpEntry(13) + 4, facesLength - 1),
         "Q3BSP: faces lump of 519 bytes is no whole number of 104-byte records"},
        {"textures length 2^31 - 1", patched(Q3LumpEntry(1) + 4, INT_MAX), ""},
        {"plane index = count", with([](TQ3Level& l) { l.Nodes[0].Plane = 1; }),
         "Q3BSP: plane index 1 out of range (node 1)"},
        {"leaf faces past the faces", with([](TQ3Level& l) {
             // 5 + 1 passes the five faces by one. The unchanged leaf, 5 + 0, is accepted.
             l.Leaves[1] = {0, 5, 1};
         }),
         "Q3BSP: leaf faces 5 + 1 out of range (leaf 2)"},
        {"leaf face count 2^31 - 1", with([](TQ3Level& l) { l.Leaves[0].FaceCount = INT_MAX; }),
         "Q3BSP: leaf faces 0 + 2147483647 out of range (leaf 1)"},
        {"face past the vertices", with([](TQ3Level& l) { l.Faces[2].VertexCount = 4; }),
         "Q3BSP: face vertices 4 + 4 out of range (face 3)"},
        {"face vertex count 2^31 - 1", with([](TQ3Level& l) { l.Faces[0].VertexCount = INT_MAX; }),
         "Q3BSP: face vertices 0 + 2147483647 out of range (face 1)"},
        {"empty face at the vertex count", with([](TQ3Level& l) {
             // An empty face must still start at an existing vertex: 7 + 0 does not pass the seven
             // vertices but raises, unlike an empty leaf at the face count.
             l.Faces[4] = {0, 1, 7, 0, 0};
         }),
         "Q3BSP: face vertices 7 + 0 out of range (face 5)"},
        {"lightmap index = count", with([](TQ3Level& l) { l.Faces[2].Lightmap = 1; }),
         "Q3BSP: lightmap index 1 out of range (face 3)"},
        {"lightmap index -2", with([](TQ3Level& l) { l.Faces[0].Lightmap = -2; }),
         "Q3BSP: lightmap index -2 out of range (face 1)"},
        {"visibility 2^31 - 1 clusters", with([](TQ3Level& l) {
             // The lump's 8 bytes are the two counts with no rows. In 32 bits, 2147483647 + 8
             // would wrap to a negative size, which a plain comparison would let through.
             l.Clusters = INT_MAX;
             l.BytesPerCluster = 1;
         }),
         "Q3BSP: visibility of 2147483647 clusters of 1 bytes out of its lump of 8 bytes"},
        {"visibility product past 2^63", with([](TQ3Level& l) {
             // 2^30 x 2^30 = 2^60, whose low 32 bits are zero, so a 32-bit product would look like
             // an empty table that fits.
             l.Clusters = 1 << 30;
             l.BytesPerCluster = 1 << 30;
         }),
         "Q3BSP: visibility of 1073741824 clusters of 1073741824 bytes out of its lump of 8 bytes"},
        {"visibility rows too short for their clusters", with([](TQ3Level& l) {
             // All 16 rows of one byte are there, so the lump is long enough and only the row
             // width, 8 bits for 16 clusters, is at fault.
             l.Clusters = 16;
             l.BytesPerCluster = 1;
             l.VisibilityRows = std::string(16, '\1');
         }),
         "Q3BSP: visibility of 16 clusters of 1 bytes cannot hold a bit per cluster"},
    };
    {
        // 200 leaves over the same 10 faces of the same 100 vertices: 1010 references and indices a leaf, more
        // than the bytes of the file by leaf 64.
        TQ3Level level = ChainLevel();
        level.Vertices.resize(100);
        level.Faces.assign(10, TQ3Face{0, 1, 0, 100, -1});
        level.Leaves.assign(200, {0, 0, 10});
        std::string data = Q3Bsp(level);
        // The first leaf whose running total is more than the file's size. A file of 64500 bytes
        // would give 63 + 1 = 64, since 63 leaves make 63630 and 64 make 64640.
        const int64_t leaf = static_cast<int64_t>(data.size()) / 1010 + 1;
        cases.push_back({"leaves sharing faces", data,
                         "Q3BSP: " + std::to_string(leaf * 1010) + " face references and fan indices from a file of " +
                             std::to_string(data.size()) + " bytes (leaf " + std::to_string(leaf) + ")"});
    }
    {
        TQ3Level level = ChainLevel();
        level.Clusters = 1;
        level.BytesPerCluster = 1;
        level.VisibilityRows = "\1";
        std::string data = Q3Bsp(level);
        // Four bytes is half of the two counts that open the lump, so not even these can be read.
        data.replace(Q3LumpEntry(16) + 4, 4, TBytes().Int32(4).Data());
        cases.push_back({"visibility lump of 4 bytes", data, "Q3BSP: visibility lump of 4 bytes is too short"});
    }
    // Child indices keep their assertion: one past the leaves either way.
    for (int32_t child : {3, -3, 0})
        cases.push_back({"child " + std::to_string(child), with([child](TQ3Level& l) { l.Nodes[0].Front = child; }),
                         "Assertion failure"});
    // The cut falls inside the header, so the error is the stream's own and lacks the reader's
    // prefix.
    cases.push_back({"header cut", whole.substr(0, 100), "Stream read error"});
    for (const TCase& c : cases) {
        // A new model for each case starts with no meshes and no materials, so the zero counts
        // below show that the failed load added nothing.
        TModelFixture model;
        const std::string error = model.Load("q3bsp", c.Data);
        if (c.Error.empty())
            EXPECT_TRUE(error.starts_with("Q3BSP: ")) << c.Name << ": " << error;
        else if (c.Error == "Assertion failure")
            EXPECT_THAT(error, testing::StartsWith("Assertion failure (GLFileQ3BSP.cpp")) << c.Name;
        else
            EXPECT_EQ(error, c.Error) << c.Name;
        EXPECT_EQ(model.Meshes()->Count(), 0) << c.Name;
        EXPECT_EQ(model.FreeForm()->MaterialLibrary()->Materials()->Count(), 0) << c.Name;
        EXPECT_EQ(model.Lightmaps()->Materials()->Count(), 0) << c.Name;
    }
}

TEST(Q3BSP, AStoredMeshReadsBackAsABSPMeshWithItsNodes)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("q3bsp", Q3Bsp(ChainLevel())), "(no error)");
    std::string stored;
    ASSERT_EQ(model.Save("glsm", stored), "(no error)");
    TModelFixture copy;
    ASSERT_EQ(copy.Load("glsm", stored), "(no error)");
    // The stored file must name the mesh's class, or the copy would come back as a plain mesh
    // without nodes.
    ASSERT_NE(dynamic_cast<TBSPMeshObject*>(copy.Mesh()), nullptr);
    ASSERT_EQ(copy.Mesh()->FaceGroups()->Count(), 4);
    TFGBSPNode* node = NodeOf(copy, 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Ints(node->VertexIndices()), (std::vector<int>{0, 3, 2, 1}));
    // Planes, children and clusters are not stored.
    EXPECT_EQ(node->PositiveSubNodeIndex(), 0);
    EXPECT_EQ(node->Cluster(), 0);
}

} // namespace
} // namespace vx
