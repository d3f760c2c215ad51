/*
 * Checks the ASE reader by composing small export texts from string pieces and loading them
 * through a model fixture. The pieces nest: face lines go into a face list, lists into a mesh, and
 * Geom wraps the mesh in an object that cMaterials may precede. Load answers with "(no error)" or
 * the text of the error raised, and the tests then look at the meshes, face groups and the two
 * material libraries. The shared pieces describe one square of four vertices and two faces, so a
 * changed corner order or count in one of them shifts the expected lists in several tests. One
 * test swaps global file hooks and has to put them back.
 */
#include "FormatsTesting.h"
#include "engine/base/ApplicationFileIO.h"
#include "engine/formats/GLFileASE.h"
#include "engine/scene/GLTexture.h"

#include "rtl/SysUtils.h"

#include <bit>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vx {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// A unit square in the plane z = 0, listed counter-clockwise seen from +z. The vertex numbers have
// to count up from 0, since a list that starts at 1 is refused in FailuresNameTheirCause.
const std::string cVertices = "\t\t*MESH_VERTEX_LIST {\n"
                              "\t\t\t*MESH_VERTEX    0\t0.0000\t0.0000\t0.0000\n"
                              "\t\t\t*MESH_VERTEX    1\t1.0000\t0.0000\t0.0000\n"
                              "\t\t\t*MESH_VERTEX    2\t1.0000\t1.0000\t0.0000\n"
                              "\t\t\t*MESH_VERTEX    3\t0.0000\t1.0000\t0.0000\n"
                              "\t\t}\n";

// One face line: n is the face's place in its list and has to follow the count from 0, a, b and c
// are vertex numbers, and mtl is the sub-material number written after MESH_MTLID.
std::string Face(int n, int a, int b, int c, int mtl)
{
    return "\t\t\t*MESH_FACE    " + std::to_string(n) + ":    A:    " + std::to_string(a) +
           " B:    " + std::to_string(b) + " C:    " + std::to_string(c) +
           " AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1,2 \t*MESH_MTLID " + std::to_string(mtl) + "\n";
}

// The square is cut along the diagonal 0-2, so vertices 0 and 2 belong to both faces. The faces
// carry different sub-material numbers, 0 and 1, to show whether the reader would split them into
// two groups.
const std::string cFaces = "\t\t*MESH_FACE_LIST {\n" + Face(0, 0, 1, 2, 0) + Face(1, 0, 2, 3, 1) + "\t\t}\n";

// The y values climb from 0.0 to 0.5 over the six corners, which lets a test tell from a normal
// alone which corner it came from. The vertex numbers after MESH_VERTEXNORMAL repeat the corners
// of cFaces, 0 1 2 and 0 2 3; a number that doesn't match its face fails an assertion in the
// reader.
const std::string cNormals = "\t\t*MESH_NORMALS {\n"
                             "\t\t\t*MESH_FACENORMAL 0\t0.0\t0.0\t1.0\n"
                             "\t\t\t\t*MESH_VERTEXNORMAL 0\t0.0\t0.0\t1.0\n"
                             "\t\t\t\t*MESH_VERTEXNORMAL 1\t0.0\t0.1\t1.0\n"
                             "\t\t\t\t*MESH_VERTEXNORMAL 2\t0.0\t0.2\t1.0\n"
                             "\t\t\t*MESH_FACENORMAL 1\t0.0\t0.0\t1.0\n"
                             "\t\t\t\t*MESH_VERTEXNORMAL 0\t0.0\t0.3\t1.0\n"
                             "\t\t\t\t*MESH_VERTEXNORMAL 2\t0.0\t0.4\t1.0\n"
                             "\t\t\t\t*MESH_VERTEXNORMAL 3\t0.0\t0.5\t1.0\n"
                             "\t\t}\n";

// Four texture vertices (u = 0.25 × index) with the given v.
std::string TVerts(float v)
{
    std::string text = "\t\t*MESH_TVERTLIST {\n";
    for (int t = 0; t < 4; ++t)
        text += "\t\t\t*MESH_TVERT " + std::to_string(t) + "\t" + std::to_string(0.25 * t) + "\t" + std::to_string(v) +
                "\t0.0\n";
    return text + "\t\t}\n";
}

// Two texture faces with the corner pattern of cFaces, 0 1 2 and 0 2 3, each index moved on by
// shift. A shift of 1 gives 1 2 3 and 1 3 0, so a second channel can be told from the first by its
// u values as well as its v.
std::string TFaces(int shift)
{
    // The remainder keeps the index within the four vertices that TVerts writes: corner 3 with
    // shift 1 wraps to 0.
    auto s = [&](int k) { return std::to_string((k + shift) % 4); };
    return "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0\t" + s(0) + "\t" + s(1) + "\t" + s(2) +
           "\n\t\t\t*MESH_TFACE 1\t" + s(0) + "\t" + s(2) + "\t" + s(3) + "\n\t\t}\n";
}

// Puts mesh inside the MESH block and tail after it, still within the object, which is where a
// MATERIAL_REF belongs. The announced counts stay at 4 vertices and 2 faces whatever mesh holds.
std::string Geom(const std::string& mesh, const std::string& tail = "")
{
    // The name appears a second time inside NODE_TM, and TM_POS is far from zero so that a reader
    // applying the placement would visibly move the vertices.
    return "*GEOMOBJECT {\n\t*NODE_NAME \"Box01\"\n\t*NODE_TM {\n\t\t*NODE_NAME \"Box01\"\n"
           "\t\t*TM_ROW0 1.0 0.0 0.0\n\t\t*TM_POS 5.0 5.0 5.0\n\t}\n\t*MESH {\n\t\t*TIMEVALUE 0\n"
           "\t\t*MESH_NUMVERTEX 4\n\t\t*MESH_NUMFACES 2\n" +
           mesh + "\t}\n\t*PROP_MOTIONBLUR 0\n" + tail + "}\n";
}

// Material 0 has only a name; material 1 carries all that the tests look at. Its diffuse colour
// starts with a decimal comma, its ambient bitmap name has a space on either side, and its diffuse
// bitmap is a name that the texture error test answers through the file hooks.
const std::string cMaterials = "*MATERIAL_LIST {\n\t*MATERIAL_COUNT 2\n"
                               "\t*MATERIAL 0 {\n\t\t*MATERIAL_NAME \"Wood\"\n\t}\n"
                               "\t*MATERIAL 1 {\n\t\t*MATERIAL_NAME \"Stone\"\n"
                               "\t\t*MATERIAL_AMBIENT 0.1 0.2 0.3\n\t\t*MATERIAL_DIFFUSE 0,5 0.25 1.0\n"
                               "\t\t*MATERIAL_SPECULAR 1.0 0.5 0.0\n\t\t*MATERIAL_SHINE 0.25\n"
                               "\t\t*MATERIAL_SHINESTRENGTH 0.5\n"
                               "\t\t*MAP_DIFFUSE {\n\t\t\t*MAP_NAME \"d\"\n\t\t\t*BITMAP \"missing.bmp\"\n"
                               "\t\t\t*UVW_U_TILING 1.0\n\t\t}\n"
                               "\t\t*MAP_AMBIENT {\n\t\t\t*BITMAP \" light.bmp \"\n\t\t}\n\t}\n}\n";

TEST(Ase, KeywordsAndNumbers)
{
    EXPECT_EQ(ASEKeywordOf("\t*NODE_NAME \"Box01\""), 3);
    // MESH_VERTEX, keyword 19, is also part of this line, yet the longer name has to win;
    // otherwise the opening of the list would be taken for a vertex.
    EXPECT_EQ(ASEKeywordOf("*MESH_VERTEX_LIST {"), 20);
    EXPECT_EQ(ASEKeywordOf("*MESH_VERTEX 0 1 2 3"), 19);
    EXPECT_EQ(ASEKeywordOf("*MAP_AMBIENT {"), 78);
    EXPECT_EQ(ASEKeywordOf("*MAP_DIFFUSE {"), 56);
    // A later keyword anywhere in the line wins, even inside a name.
    EXPECT_EQ(ASEKeywordOf("*NODE_NAME \"MESH_SMOOTHING\""), 75);
    // -1 stands for a line without any keyword.
    EXPECT_EQ(ASEKeywordOf("nothing here"), -1);
    EXPECT_FLOAT_EQ(ASENumber("0.5"), 0.5f);
    // A decimal comma reads the same as a point, which the diffuse colour in cMaterials depends
    // on.
    EXPECT_FLOAT_EQ(ASENumber("0,5"), 0.5f);
    // Comparing floats with EXPECT_EQ takes 0 and -0 as equal. The sign of a zero is therefore
    // checked only by the comparison of bits in the loop below, with "-0.0000".
    EXPECT_EQ(ASENumber("0"), 0.0f);
    // Text that is no number gives 0 and raises nothing.
    EXPECT_EQ(ASENumber("word"), 0.0f);
    // The common shapes take a shortcut that must give the general conversion's bits.
    for (const char* text : {"-0.25", "0.1", "-123.4567", "123456789012345", "0.000000000000001", "3.1415926535897932",
                             "1e3", "-2.5E-2", "+7.5", "00012.50", "-0.0000"})
        EXPECT_EQ(std::bit_cast<uint32_t>(ASENumber(text)),
                  std::bit_cast<uint32_t>(static_cast<float>(StrToFloat(text))))
            << text;
}

// With neither normals nor texture channels no corner needs data of its own, so the reader keeps
// the file's four vertices and lets the two faces share them through six indices.
TEST(Ase, SharedVerticesOneGroupAndBuiltNormalsWithoutNormalsOrChannels)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("ase", "*3DSMAX_ASCIIEXPORT 200\n*COMMENT \"x\"\n*SCENE {\n\t*SCENE_FILENAME \"\"\n}\n" +
                                    Geom(cVertices + cFaces)),
              "(no error)");
    ASSERT_EQ(model.Meshes()->Count(), 1);
    TMeshObject* mesh = model.Mesh();
    EXPECT_EQ(mesh->Name(), "Box01");
    EXPECT_EQ(mesh->Mode(), momFaceGroups);
    // The node's placement leaves the file's coordinates alone.
    EXPECT_THAT(Floats(mesh->Vertices()), ElementsAre(0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0));
    // One group holds both faces although their sub-material numbers differ, because the object
    // refers to no material.
    ASSERT_EQ(mesh->FaceGroups()->Count(), 1);
    auto* group = static_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(0));
    EXPECT_EQ(group->MaterialName(), "");
    EXPECT_THAT(Ints(group->VertexIndices()), ElementsAre(0, 1, 2, 0, 2, 3));
    // One normal is built for each shared vertex. Both faces run counter-clockwise in the plane z
    // = 0, so each normal has to be the unit vector along +z.
    ASSERT_EQ(mesh->Normals()->Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ((*mesh->Normals())[i][2], 1) << i;
}

// A shared vertex can't hold two normals, so normals in the file make the reader write each corner
// out: faces 0 1 2 and 0 2 3 give six vertices, with vertices 0 and 2 stored twice.
TEST(Ase, NormalsGiveOneVertexPerCornerAndNoComputedNormals)
{
    TModelFixture model;
    ASSERT_EQ(model.Load("ase", Geom(cVertices + cFaces + cNormals)), "(no error)");
    TMeshObject* mesh = model.Mesh();
    EXPECT_THAT(Floats(mesh->Vertices()), ElementsAre(0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0));
    ASSERT_EQ(mesh->Normals()->Count(), 6);
    // Normals keep the values of the file and are not brought to unit length: corner 5 is (0, 0.5,
    // 1) and has to keep y = 0.5, where a unit vector would have about 0.447.
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ((*mesh->Normals())[i][1], 0.1f * static_cast<float>(i)) << i;
    auto* group = static_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(0));
    // With every corner written out, the indices simply count up.
    EXPECT_THAT(Ints(group->VertexIndices()), ElementsAre(0, 1, 2, 3, 4, 5));
}

TEST(Ase, TwoChannelsGiveTextureAndLightmapCoordinatesAndMaterialsShareAGroup)
{
    TModelFixture model;
    // The lists directly in the mesh form the first channel, with v = 0.5, and the nested mapping
    // channel forms the second, with v = 0.75 and its faces shifted by one.
    const std::string channels = "\t\t*MESH_NUMTVERTEX 4\n" + TVerts(0.5f) + TFaces(0) +
                                 "\t\t*MESH_MAPPINGCHANNEL 2 {\n" + TVerts(0.75f) + TFaces(1) + "\t\t}\n";
    ASSERT_EQ(model.Load("ase", cMaterials + Geom(cVertices + cFaces + channels, "\t*MATERIAL_REF 1\n")), "(no error)");
    TMeshObject* mesh = model.Mesh();
    // Texture coordinates are written per corner too: corners 0 1 2 0 2 3 at u = 0.25 × index give
    // 0, 0.25, 0.5, 0, 0.5, 0.75.
    EXPECT_THAT(Floats(mesh->TexCoords()),
                ElementsAre(0, 0.5f, 0, 0.25f, 0.5f, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0, 0.75f, 0.5f, 0));
    // The shifted faces 1 2 3 and 1 3 0 give u = 0.25, 0.5, 0.75, 0.25, 0.75, 0.
    EXPECT_THAT(Floats(mesh->LightMapTexCoords()), ElementsAre(0.25f, 0.75f, 0, 0.5f, 0.75f, 0, 0.75f, 0.75f, 0, 0.25f,
                                                               0.75f, 0, 0.75f, 0.75f, 0, 0, 0.75f, 0));
    // Faces of sub-materials 0 and 1 of material 1 share the group named for sub-material 0.
    ASSERT_EQ(mesh->FaceGroups()->Count(), 1);
    auto* group = static_cast<TFGVertexIndexList*>(mesh->FaceGroups()->Items(0));
    // The name is put together from the material's name, its number and the sub-material's number:
    // "Stone", 1 and 0.
    EXPECT_EQ(group->MaterialName(), "Stone10");
    EXPECT_THAT(Ints(group->VertexIndices()), ElementsAre(0, 1, 2, 3, 4, 5));
    // The missing diffuse bitmap is ignored; the material is made all the same.
    TGLLibMaterial* material = model.FreeForm()->MaterialLibrary()->Materials()->GetLibMaterialByName("Stone10");
    ASSERT_NE(material, nullptr);
    TGLFaceProperties* front = material->Material()->FrontProperties();
    EXPECT_FLOAT_EQ(front->Ambient()->Color()[2], 0.3f);
    EXPECT_FLOAT_EQ(front->Diffuse()->Color()[0], 0.5f);
    EXPECT_FLOAT_EQ(front->Diffuse()->Color()[3], 1);
    // The specular colour isn't stored as written: the file's 1.0 and 0.5 are both scaled by 0.75,
    // to 0.75 and 0.375.
    EXPECT_FLOAT_EQ(front->Specular()->Color()[0], 0.75f);
    EXPECT_FLOAT_EQ(front->Specular()->Color()[1], 0.375f);
    EXPECT_EQ(front->Shininess(), 64);
    // The ambient map becomes an entry of the separate lightmap library, under the same name as
    // the material, and the group refers to it by its index there.
    ASSERT_EQ(model.Lightmaps()->Materials()->Count(), 1);
    EXPECT_EQ(model.Lightmaps()->Materials()->Items(0)->Name(), "Stone10");
    EXPECT_EQ(group->LightMapIndex(), 0);
    // Normals come from the faces when the file has none.
    EXPECT_EQ(mesh->Normals()->Count(), 6);
}

TEST(Ase, ATextureErrorPassesOnUnlessMissingTexturesAreIgnored)
{
    // The diffuse bitmap cannot be used, as an image that cannot decode its file.
    vAFIOCreateFileStream = [](const std::string& name, uint16_t) -> TStream* {
        // Throwing from the open hook lets the error arise inside the reader's own texture
        // loading, where the setting for missing textures decides what becomes of it.
        if (name == "missing.bmp")
            throw ETexture("Cannot decode " + name);
        return nullptr;
    };
    // The file has to be reported as existing, so that the attempt to open it is made at all.
    vAFIOFileStreamExists = [](const std::string& name) { return name == "missing.bmp"; };
    TModelFixture model;
    // The fixture ignores missing textures unless told otherwise, as the test before this one
    // relies on.
    model.FreeForm()->SetIgnoreMissingTextures(false);
    const std::string file = cMaterials + Geom(cVertices + cFaces + cNormals, "\t*MATERIAL_REF 1\n");
    EXPECT_EQ(model.Load("ase", file), "Cannot decode missing.bmp");
    // The failed load leaves no half-made material behind for a later load to take as finished.
    EXPECT_EQ(model.FreeForm()->MaterialLibrary()->Materials()->GetLibMaterialByName("Stone10"), nullptr);
    // Starts the second load from an empty library, so that the Stone10 found afterwards can only
    // come from that load.
    model.FreeForm()->MaterialLibrary()->Materials()->Clear();
    model.FreeForm()->SetIgnoreMissingTextures(true);
    EXPECT_EQ(model.Load("ase", file), "(no error)");
    // The hooks are global and would reach into later tests. They are cleared before the ASSERT
    // below, which leaves the test at once when it fails.
    vAFIOCreateFileStream = nullptr;
    vAFIOFileStreamExists = nullptr;
    TGLLibMaterial* material = model.FreeForm()->MaterialLibrary()->Materials()->GetLibMaterialByName("Stone10");
    ASSERT_NE(material, nullptr);
    // An ignored error costs the material only its texture; the colours read from the file stay.
    EXPECT_FALSE(material->Material()->Texture()->Enabled());
    EXPECT_FLOAT_EQ(material->Material()->FrontProperties()->Diffuse()->Color()[1], 0.25f);
}

// Puts more sub-materials and maps into one material than a small fixed table would hold. The
// sub-materials have a name of their own, "s", which must not replace the outer "Many" in the
// group's material name.
TEST(Ase, ManySubMaterialsAndMapsAreRead)
{
    std::string material = "*MATERIAL_LIST {\n\t*MATERIAL 0 {\n\t\t*MATERIAL_NAME \"Many\"\n";
    for (int s = 0; s < 7; ++s)
        material += "\t\t*SUBMATERIAL " + std::to_string(s) + " {\n\t\t\t*MATERIAL_NAME \"s\"\n\t\t}\n";
    // Thirteen maps of another kind come first, so the texture enabled at the end shows that
    // reading went on as far as the fourteenth.
    for (int m = 0; m < 13; ++m)
        material += "\t\t*MAP_GENERIC {\n\t\t\t*BITMAP \"g\"\n\t\t}\n";
    material += "\t\t*MAP_DIFFUSE {\n\t\t\t*BITMAP \"fourteenth.bmp\"\n\t\t}\n\t}\n}\n";
    TModelFixture model;
    ASSERT_EQ(model.Load("ase", material + Geom(cVertices + cFaces + cNormals, "\t*MATERIAL_REF 0\n")), "(no error)");
    // The fourteenth map is still found: the group gets its material.
    EXPECT_EQ(static_cast<TFaceGroup*>(model.Mesh()->FaceGroups()->Items(0))->MaterialName(), "Many00");
    TGLLibMaterial* made = model.FreeForm()->MaterialLibrary()->Materials()->GetLibMaterialByName("Many00");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->Material()->Texture()->Enabled());
}

TEST(Ase, FailuresNameTheirCause)
{
    // Twelve channels are the limit, so the thirteenth list of texture vertices is the first to be
    // refused.
    const std::string thirteen = [] {
        std::string t;
        for (int c = 0; c < 13; ++c)
            t += TVerts(0);
        return t;
    }();
    // Each case breaks one rule in otherwise good text. The range cases go just past the end where
    // they can: index 4 with vertices 0 to 3, or face 2 with faces 0 and 1. Error has to match the
    // reader's message letter for letter, though it may be only a part of it.
    const struct {
        const char* Name;
        std::string File;
        std::string Error;
    } cases[] = {
        {"vertex out of order", Geom("\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 1 0 0 0\n\t\t}\n"),
         "unexpeted unsorted vertices"},
        {"face out of order", Geom(cVertices + "\t\t*MESH_FACE_LIST {\n" + Face(1, 0, 1, 2, 0) + "\t\t}\n"),
         "unexpexted unsorted faces"},
        {"texture vertex out of order", Geom("\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 3 0 0 0\n\t\t}\n"),
         "unexpected unsorted texture coordinates"},
        {"thirteenth channel", Geom(thirteen), "texture channels count maximum reached"},
        {"vertex normal of another vertex",
         Geom(cVertices + cFaces +
              "\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL 0 0 0 1\n\t\t\t*MESH_VERTEXNORMAL 1 0 0 1\n\t\t}\n"),
         "Assertion failure"},
        {"vertex normal without face normal",
         Geom(cVertices + cFaces + "\t\t*MESH_NORMALS {\n\t\t\t*MESH_VERTEXNORMAL 0 0 0 1\n\t\t}\n"),
         "Assertion failure"},
        {"channel count differs", Geom(cVertices + cFaces + TVerts(0) + TFaces(0) + TVerts(0)), "Assertion failure"},
        {"material reference without material", Geom(cVertices + cFaces + cNormals, "\t*MATERIAL_REF 0\n"),
         "Assertion failure"},
        {"corner past the vertices", Geom(cVertices + "\t\t*MESH_FACE_LIST {\n" + Face(0, 0, 1, 4, 0) + "\t\t}\n"),
         "ASE: vertex index 4 out of range"},
        {"texture face past the faces",
         Geom(cVertices + cFaces + TVerts(0) + "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 2 0 1 2\n\t\t}\n"),
         "ASE: texture face 2 out of range"},
        {"texture index past its channel",
         Geom(cVertices + cFaces + TVerts(0) +
              "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0 0 1 4\n\t\t\t*MESH_TFACE 1 0 1 2\n\t\t}\n"),
         "ASE: texture vertex 4 out of range"},
        {"normal of a face past the faces",
         Geom(cVertices + cFaces + "\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL 2 0 0 1\n\t\t}\n"),
         "ASE: normal face 2 out of range"},
    };
    // A new fixture for each case keeps a failed load from influencing the next one; Name only
    // labels the output.
    for (const auto& c : cases) {
        TModelFixture model;
        EXPECT_THAT(model.Load("ase", c.File), HasSubstr(c.Error)) << c.Name;
    }
}

TEST(Ase, DeepNestingIsSkippedWithoutRecursionAndAnUnclosedBlockEndsTheFile)
{
    // None of these 100001 braces is closed, so the object that follows counts as part of the
    // unknown block and no mesh comes of it. A reader that called itself for each brace would risk
    // running out of stack at this depth.
    std::string deep = "*UNKNOWN_BLOCK {\n";
    for (int i = 0; i < 100000; ++i)
        deep += "{\n";
    TModelFixture model;
    EXPECT_EQ(model.Load("ase", deep + Geom(cVertices + cFaces)), "(no error)");
    EXPECT_EQ(model.Meshes()->Count(), 0);
    std::string closed = "*UNKNOWN_BLOCK {\n";
    for (int i = 0; i < 100000; ++i)
        closed += "{\n";
    // One more closing brace than the loop above opened, for the brace of UNKNOWN_BLOCK itself.
    // Only then is the reader back at the top level and able to see the object.
    for (int i = 0; i < 100001; ++i)
        closed += "}\n";
    EXPECT_EQ(model.Load("ase", closed + Geom(cVertices + cFaces)), "(no error)");
    EXPECT_EQ(model.Meshes()->Count(), 1);
}

} // namespace
} // namespace vx
