// Archives of mesh objects, face groups and their lists, against byte fixtures built by hand, and malformed input.
#include "engine/objects/GLVectorFileObjects.h"

#include "engine/objects/ArchiveBytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vx {
namespace {

using test::ArchiveBytes;

// The face groups of the fixture: one of each class.
ArchiveBytes FaceGroupsArchive()
{
    ArchiveBytes b;
    // Each entry here is of a class not met earlier in the list, so each opens with its class
    // name. A repeated class would be written as an index instead, which the list test below
    // checks.
    b.Int(0).ListBegin();
    // A version 0 group stores no lightmap index, and reading it gives -1. The closing integer is
    // the mode: 0 is triangles here, 3 a fan and 1 a strip in the next two groups.
    b.Str("TFGVertexIndexList").Int(0).Str("stone").Int(0).Ints({0, 1, 2}).Int(0);
    // Version 1 puts the lightmap index, 3, straight after the material name.
    b.Str("TFGVertexNormalTexIndexList").Int(1).Str("wood").Int(3).Int(0).Ints({1, 2, 3}).Int(3);
    // Normal indices come first, then texture-coordinate indices. The two lists run in opposite
    // directions so that a reader swapping them would be caught.
    b.Int(0).Ints({0, 1, 2}).Ints({2, 1, 0});
    b.Str("TFGIndexTexCoordList").Int(0).Str("").Int(0).Ints({0, 2, 3}).Int(1);
    // Three texture coordinates of the group's own, one for each of its vertex indices 0, 2 and 3.
    b.Int(0).Affine({0.5f, 0.5f, 0, 1, 0, 0, 0, 1, 0});
    b.ListEnd();
    return b;
}

// A mesh object archive of the given version; options is the size written before the option byte.
std::string MeshObjectArchive(int version, int optionSize = 1, int extraCount = 2, int mode = 2, int binormals = 5,
                              int tangents = 0)
{
    ArchiveBytes b;
    // The base part at version 1: name, the four corners of a unit square, and four normals along
    // z.
    b.Int(1).Str("Body").Affine({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}).Affine({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    // The visible flag. False differs from the creation value, so a reader that skipped it would
    // be noticed.
    b.Bool(false);
    // The derived class carries its own version number, separate from the base version above.
    b.Int(version);
    b.Affine({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    // Version 0 has no lightmap coordinates at all. Versions 1 and 2 store two floats a point and
    // later ones three, so each branch describes the same two points.
    if (version == 1 || version == 2)
        b.TexPoints({0.25f, 0.75f, 0.5f, 0.5f});
    else if (version >= 3)
        b.Affine({0.25f, 0.75f, 0, 0.5f, 0.5f, 0});
    b.Vector({1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1});
    b.Append(FaceGroupsArchive());
    // The option set is preceded by its size in bytes. Bit 0 of the single byte is
    // moroGroupByMaterial.
    b.Int(mode).Int(optionSize).Byte(0x01);
    // Extra lists and the two tangent-space indices exist from version 2 on.
    if (version >= 2) {
        b.Int(extraCount);
        // Any other count is written with no lists behind it, which is how the malformed-count
        // cases are made.
        if (extraCount == 2)
            b.Vector({1, 2, 3, 4}).Vector({});
        // The defaults 5 and 0 differ from the creation values 2 and 1, so a test can tell a value
        // that was read from one left alone. The tangents index ends the archive.
        b.Int(binormals).Int(tangents);
    }
    return b.Bytes();
}

// Runs the object's own binary read over an in-memory copy of the bytes. Errors pass through to
// the caller, which the failure tests depend on.
void ReadInto(TPersistentObject* obj, const std::string& bytes)
{
    TStringStream stream(bytes);
    TBinaryReader reader(&stream);
    obj->ReadFromFiler(&reader);
}

// Gives the object's binary archive as a string, so that two objects can be compared byte for
// byte.
std::string Write(TPersistentObject* obj)
{
    TStringStream stream;
    TBinaryWriter writer(&stream);
    obj->WriteToFiler(&writer);
    return stream.DataString();
}

TEST(MeshArchive, VersionThreeReadsFieldForFieldAndWritesBackIdentically)
{
    const std::string fixture = MeshObjectArchive(3);
    TMeshObject mo;
    ReadInto(&mo, fixture);

    EXPECT_EQ(mo.Name(), "Body");
    EXPECT_FALSE(mo.Visible());
    ASSERT_EQ(mo.Vertices()->Count(), 4);
    // Vertex 2 takes floats 6 to 8 of the fixture: 1, 1, 0.
    EXPECT_EQ((*mo.Vertices())[2], (TAffineVector{1, 1, 0}));
    EXPECT_EQ(mo.Normals()->Count(), 4);
    EXPECT_EQ(mo.TexCoords()->Count(), 4);
    ASSERT_EQ(mo.LightMapTexCoords()->Count(), 2);
    EXPECT_EQ((*mo.LightMapTexCoords())[0], (TAffineVector{0.25f, 0.75f, 0}));
    ASSERT_EQ(mo.Colors()->Count(), 4);
    // Colour 1 takes floats 4 to 7, which are 0, 1, 0, 1, so its second component is 1.
    EXPECT_EQ((*mo.Colors())[1][1], 1.0f);
    EXPECT_EQ(mo.Mode(), momFaceGroups);
    EXPECT_TRUE(mo.RenderingOptions().Contains(moroGroupByMaterial));
    ASSERT_EQ(mo.TexCoordsExCount(), 2);
    EXPECT_EQ((*mo.TexCoordsEx(0))[0][3], 4.0f);
    EXPECT_EQ(mo.TexCoordsEx(1)->Count(), 0);
    EXPECT_EQ(mo.BinormalsTexCoordIndex(), 5);
    EXPECT_EQ(mo.TangentsTexCoordIndex(), 0);

    TFaceGroups* groups = mo.FaceGroups();
    ASSERT_EQ(groups->Count(), 3);
    auto* plain = dynamic_cast<TFGVertexIndexList*>(groups->Items(0));
    auto* normalTex = dynamic_cast<TFGVertexNormalTexIndexList*>(groups->Items(1));
    auto* texCoord = dynamic_cast<TFGIndexTexCoordList*>(groups->Items(2));
    ASSERT_TRUE(plain && normalTex && texCoord);
    // TFGVertexNormalTexIndexList derives from TFGVertexIndexList, so the cast alone would also
    // accept the derived class. The class type pins the exact one.
    EXPECT_EQ(plain->ClassType(), TFGVertexIndexList::StaticClass());
    EXPECT_EQ(plain->MaterialName(), "stone");
    EXPECT_EQ(plain->LightMapIndex(), -1);
    EXPECT_EQ(plain->Mode(), fgmmTriangles);
    EXPECT_EQ(normalTex->MaterialName(), "wood");
    EXPECT_EQ(normalTex->LightMapIndex(), 3);
    EXPECT_EQ(normalTex->Mode(), fgmmTriangleFan);
    // The first normal index is 0 and the first texture-coordinate index is 2, so this fails if
    // the two lists are read in the wrong order.
    EXPECT_EQ((*normalTex->TexCoordIndices())[0], 2);
    EXPECT_EQ(texCoord->Mode(), fgmmTriangleStrip);
    EXPECT_EQ((*texCoord->TexCoords())[1], (TAffineVector{1, 0, 0}));
    // Ownership is not stored in the archive. Reading has to link each group to its list again.
    for (int i = 0; i < groups->Count(); ++i)
        EXPECT_EQ(groups->Items(i)->Owner(), groups);
    EXPECT_EQ(groups->Owner(), &mo);

    // Identical bytes also mean that each group chose its own version again: 0 for "stone" with
    // index -1, 1 for "wood" with index 3.
    EXPECT_EQ(Write(&mo), fixture);
}

TEST(MeshArchive, TextFormRoundTrips)
{
    TMeshObject mo;
    ReadInto(&mo, MeshObjectArchive(3));
    // The format is chosen by the writer class passed in, and the matching reader class must be
    // used to load the text.
    const std::string text = mo.SaveToString(VirtualWriterClassOf<TTextWriter>());
    TMeshObject back;
    back.LoadFromString(text, VirtualReaderClassOf<TTextReader>());
    // Comparing binary archives checks every stored field at once, without depending on how the
    // text is laid out.
    EXPECT_EQ(Write(&back), MeshObjectArchive(3));
}

TEST(MeshArchive, OlderVersionsReadTheirLightmapAndTangentLayouts)
{
    for (int version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        // A new object for each version, so fields absent from the layout show their creation
        // values and not those of the previous pass.
        TMeshObject mo;
        ReadInto(&mo, MeshObjectArchive(version));
        EXPECT_EQ(mo.FaceGroups()->Count(), 3);
        EXPECT_EQ(mo.Mode(), momFaceGroups);
        if (version == 0) {
            EXPECT_EQ(mo.LightMapTexCoords()->Count(), 0);
        } else {
            ASSERT_EQ(mo.LightMapTexCoords()->Count(), 2);
            // The two-float layout has no third component, and reading fills it with zero.
            EXPECT_EQ((*mo.LightMapTexCoords())[1], (TAffineVector{0.5f, 0.5f, 0}));
        }
        // Before version 2 the archive says nothing about extra lists or tangent-space indices, so
        // the creation values 2 and 1 must remain.
        if (version < 2) {
            EXPECT_EQ(mo.TexCoordsExCount(), 0);
            EXPECT_EQ(mo.BinormalsTexCoordIndex(), 2);
            EXPECT_EQ(mo.TangentsTexCoordIndex(), 1);
        } else {
            EXPECT_EQ(mo.TexCoordsExCount(), 2);
            EXPECT_EQ(mo.BinormalsTexCoordIndex(), 5);
        }
    }
}

TEST(MeshArchive, BaseVersionZeroHasNoVisibleFlag)
{
    ArchiveBytes b;
    // Version 0 ends after the name, one vertex and an empty normal list.
    b.Int(0).Str("Old").Affine({1, 2, 3}).Affine({});
    TBaseMeshObject mo;
    // Cleared first, so that finding it true afterwards proves the read sets it and does not
    // merely leave the creation value.
    mo.SetVisible(false);
    ReadInto(&mo, b.Bytes());
    EXPECT_TRUE(mo.Visible());
    EXPECT_EQ(mo.Name(), "Old");
    EXPECT_EQ(mo.Vertices()->Count(), 1);
}

TEST(MeshArchive, VersionErrors)
{
    TMeshObject mo;
    try {
        // For version 4 the builder writes the version 3 layout, so only the version number can
        // cause the error.
        ReadInto(&mo, MeshObjectArchive(4));
        FAIL() << "version 4 read";
    } catch (const EFilerException& e) {
        EXPECT_STREQ(e.what(), "TMeshObject : unknown archive version 4");
    }
    // An option set of two bytes is refused, although one byte follows as usual.
    EXPECT_THROW(ReadInto(&mo, MeshObjectArchive(3, 2)), EReadError);
    std::string negativeIndex = MeshObjectArchive(3);
    // The tangents index is written last, so 0xFF in the final byte sets its sign bit and makes it
    // negative.
    negativeIndex[negativeIndex.size() - 1] = '\xFF';
    EXPECT_THROW(ReadInto(&mo, negativeIndex), EReadError);
}

TEST(MeshArchive, ATangentSpaceIndexPastTheTextureUnitsIsRefused)
{
    // The highest index accepted is 31. Each index is tried on both sides of that limit while the
    // other stays valid, which shows that both are checked.
    struct TCase {
        int binormals, tangents;
        bool reads;
    } cases[] = {{31, 0, true}, {5, 31, true}, {32, 0, false}, {0, 32, false}, {2147483647, 1, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.binormals) + " " + std::to_string(c.tangents));
        TMeshObject mo;
        const std::string archive = MeshObjectArchive(3, 1, 2, 2, c.binormals, c.tangents);
        if (c.reads) {
            ReadInto(&mo, archive);
            EXPECT_EQ(mo.BinormalsTexCoordIndex(), c.binormals);
            EXPECT_EQ(mo.TangentsTexCoordIndex(), c.tangents);
            continue;
        }
        try {
            ReadInto(&mo, archive);
            // ADD_FAILURE records the failure and carries on with the remaining cases, where FAIL
            // would leave the test.
            ADD_FAILURE() << "read";
        } catch (const EReadError& e) {
            EXPECT_STREQ(e.what(), "TMeshObject : tangent-space index out of range");
        }
    }
}

TEST(MeshArchive, FaceGroupWithoutLightmapWritesVersionZero)
{
    TFGVertexIndexList group;
    group.SetMaterialName("m");
    group.Add(7);
    ArchiveBytes expected;
    // With no lightmap index set, the group picks the older version 0 layout and leaves the field
    // out.
    expected.Int(0).Str("m").Int(0).Ints({7}).Int(0);
    EXPECT_EQ(Write(&group), expected.Bytes());

    group.SetLightMapIndex(2);
    ArchiveBytes withIndex;
    // Setting index 2 changes two things: the version becomes 1 and the index appears after the
    // name. The rest of the bytes stay as they were.
    withIndex.Int(1).Str("m").Int(2).Int(0).Ints({7}).Int(0);
    EXPECT_EQ(Write(&group), withIndex.Bytes());
}

TEST(MeshArchive, ListsNameEachClassOnceThenByIndex)
{
    TMeshObjectList list;
    // CreateOwned adds the new object to the list, so the returned pointer is needed only for
    // setting the name.
    TMeshObject::CreateOwned(&list)->SetName("a");
    TMeshObject::CreateOwned(&list)->SetName("b");
    const std::string bytes = Write(&list);
    // Version, list begin, the class name, the first object; then index 0 and the second object.
    const std::string head = ArchiveBytes().Int(0).ListBegin().Str("TMeshObject").Int(1).Str("a").Bytes();
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    // The 0 is the index of the first class named in this list. The 1 after it is the base version
    // that opens the second object.
    const std::string second = ArchiveBytes().Int(0).Int(1).Str("b").Bytes();
    EXPECT_NE(bytes.find(second, head.size()), std::string::npos);
    // Searching past the head shows that the class name is not spelled out a second time.
    EXPECT_EQ(bytes.find("TMeshObject", head.size()), std::string::npos);

    TMeshObjectList back;
    ReadInto(&back, bytes);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back[1]->Name(), "b");
    EXPECT_EQ(back[0]->Owner(), &back);
    EXPECT_EQ(Write(&back), bytes);

    TFaceGroups groups;
    TFGVertexIndexList::CreateOwned(&groups)->Add(1);
    TFGVertexIndexList::CreateOwned(&groups)->Add(2);
    const std::string groupBytes = Write(&groups);
    const std::string groupHead = ArchiveBytes().Int(0).ListBegin().Str("TFGVertexIndexList").Bytes();
    EXPECT_EQ(groupBytes.substr(0, groupHead.size()), groupHead);
    // Class index 0, then group version 0 and the unset material name: the start of the second
    // group.
    EXPECT_NE(groupBytes.find(ArchiveBytes().Int(0).Int(0).Str("").Bytes(), groupHead.size()), std::string::npos);
    TFaceGroups groupsBack;
    ReadInto(&groupsBack, groupBytes);
    ASSERT_EQ(groupsBack.Count(), 2);
    EXPECT_EQ(groupsBack[1]->Owner(), &groupsBack);
    EXPECT_EQ(Write(&groupsBack), groupBytes);
}

TEST(MeshArchive, MalformedInputGivesAClearError)
{
    const std::string fixture = MeshObjectArchive(3);
    // Tries every proper prefix, from no bytes at all to one byte short. The full length is left
    // out because it reads successfully.
    for (size_t cut = 0; cut < fixture.size(); ++cut) {
        TMeshObject mo;
        EXPECT_THROW(ReadInto(&mo, fixture.substr(0, cut)), Exception) << "cut at " << cut;
    }
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string wrongClass = MeshObjectArchive(3);
    // The string has two bytes in front of its 18 characters, so 20 bytes from two before the
    // match cover all of it. The replacement brings its own prefix, leaving a well-formed archive
    // that names the wrong class.
    wrongClass.replace(wrongClass.find("TFGVertexIndexList") - 2, 20, ArchiveBytes().Str("TMeshObject").Bytes());
    const Case cases[] = {
        {"huge extra-list count", MeshObjectArchive(3, 1, 0x7FFFFFFF)},
        {"negative extra-list count", MeshObjectArchive(3, 1, -1)},
        {"mode 9", MeshObjectArchive(3, 1, 2, 9)},
        {"mode -1", MeshObjectArchive(3, 1, 2, -1)},
        {"face-group list naming a mesh object", wrongClass},
    };
    for (const Case& c : cases) {
        TMeshObject mo;
        EXPECT_THROW(ReadInto(&mo, c.bytes), Exception) << c.what;
    }
    // The loop above has already required this input to throw, so this block only checks the
    // message.
    try {
        TMeshObject mo;
        ReadInto(&mo, wrongClass);
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Broken ObjectList archive");
    }

    // An empty entry where a mesh object belongs.
    TMeshObjectList list;
    EXPECT_THROW(ReadInto(&list, ArchiveBytes().Int(0).ListBegin().Bool(false).Int(0).ListEnd().Bytes()), Exception);

    ArchiveBytes badGroupMode;
    // A valid version 0 group apart from its closing mode, 5.
    badGroupMode.Int(0).Str("").Int(0).Ints({0}).Int(5);
    TFGVertexIndexList group;
    EXPECT_THROW(ReadInto(&group, badGroupMode.Bytes()), EReadError);

    // Face-group indices outside the mesh's four vertices, normals and texture coordinates fail the load.
    struct IndexCase {
        const char* what;
        std::string from, to;
    };
    // The mesh has four of each element, so 3 is the last valid index and 4 the first bad one.
    // Only the first match is replaced, so each pattern must first occur in the group it is aimed
    // at. The normal case matches two lists together, because {0, 1, 2} alone would hit the vertex
    // indices of "stone".
    const IndexCase indexCases[] = {
        {"vertex past the end", ArchiveBytes().Ints({0, 1, 2}).Bytes(), ArchiveBytes().Ints({0, 1, 4}).Bytes()},
        {"negative vertex", ArchiveBytes().Ints({0, 1, 2}).Bytes(), ArchiveBytes().Ints({0, -1, 2}).Bytes()},
        {"vertex of the second group", ArchiveBytes().Ints({1, 2, 3}).Bytes(), ArchiveBytes().Ints({1, 2, 40}).Bytes()},
        {"vertex of the third group", ArchiveBytes().Ints({0, 2, 3}).Bytes(), ArchiveBytes().Ints({0, 2, 7}).Bytes()},
        {"normal", ArchiveBytes().Ints({0, 1, 2}).Ints({2, 1, 0}).Bytes(),
         ArchiveBytes().Ints({0, 4, 2}).Ints({2, 1, 0}).Bytes()},
        {"texture coordinate", ArchiveBytes().Ints({2, 1, 0}).Bytes(), ArchiveBytes().Ints({2, 1, -3}).Bytes()},
    };
    for (const IndexCase& c : indexCases) {
        std::string bytes = MeshObjectArchive(3);
        // If the fixture changes and a pattern is gone, the test stops here with the case's name.
        ASSERT_NE(bytes.find(c.from), std::string::npos) << c.what;
        bytes.replace(bytes.find(c.from), c.from.size(), c.to);
        TMeshObject mo;
        EXPECT_THROW(ReadInto(&mo, bytes), EReadError) << c.what;
    }
    // The version-one layout checks them as well.
    std::string oldLayout = MeshObjectArchive(1);
    const std::string indices = ArchiveBytes().Ints({0, 1, 2}).Bytes();
    // The first match is again the vertex list of "stone", whose last index becomes 4 in a mesh of
    // four vertices.
    oldLayout.replace(oldLayout.find(indices), indices.size(), ArchiveBytes().Ints({0, 1, 4}).Bytes());
    TMeshObject mo;
    EXPECT_THROW(ReadInto(&mo, oldLayout), EReadError);
    // Without normals in the mesh, normal indices are not bound by them.
    std::string noNormals = MeshObjectArchive(3);
    const std::string normals = ArchiveBytes().Affine({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}).Bytes();
    // The "wood" group keeps its normal indices 0, 1 and 2 although the normal list is now empty,
    // and the load still has to succeed.
    noNormals.replace(noNormals.find(normals), normals.size(), ArchiveBytes().Affine({}).Bytes());
    TMeshObject bare;
    ReadInto(&bare, noNormals);
    EXPECT_EQ(bare.FaceGroups()->Count(), 3);
}

TEST(MeshArchive, EveryByteOfTheFixtureMutatedReadsOrFailsCleanlyAndTheResultIsSafeToUse)
{
    const std::string fixture = MeshObjectArchive(3);
    int read = 0;
    for (size_t at = 0; at < fixture.size(); ++at) {
        // Zero, a small number, the largest positive signed byte, the sign bit alone and all bits
        // set: values likely to upset counts, tags and indices.
        for (uint8_t value : {0x00, 0x02, 0x7F, 0x80, 0xFF}) {
            std::string bytes = fixture;
            // Where the byte already holds this value, the pass runs on the unchanged fixture.
            bytes[at] = static_cast<char>(value);
            TMeshObject mo;
            try {
                // Only the library's Exception counts as a refusal. An exception of another kind
                // would escape and fail the test.
                ReadInto(&mo, bytes);
            } catch (const Exception&) {
                continue;
            }
            ++read;
            // Whatever was read, its use either works or raises, and never reaches outside the lists.
            try {
                // The caller owns the extracted list, so it is held in a unique_ptr and freed even
                // when a later call raises.
                std::unique_ptr<TAffineVectorList> triangles(mo.ExtractTriangles());
                mo.BuildTangentSpace();
                TAffineVector min, max;
                for (int i = 0; i < mo.FaceGroups()->Count(); ++i)
                    if (auto* group = dynamic_cast<TFGVertexIndexList*>(mo.FaceGroups()->Items(i)))
                        group->GetExtents(min, max);
            } catch (const Exception&) {
            }
        }
    }
    // Float payloads and names take any value: many mutations still read.
    EXPECT_GT(read, 0);
}

} // namespace
} // namespace vx
