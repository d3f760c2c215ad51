// The model-file registry, the engine mesh file, and the base mesh and free form: loading and saving, fitting,
// extents, ray casts, the octree tests and the links to material libraries.
#include "engine/objects/GLVectorFileObjects.h"

#include "engine/objects/ArchiveBytes.h"
#include "engine/scene/GLMaterial.h"
#include "rtl/System.h"
#include "support/ErrorText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace vx {

// Model formats of the tests: a reader of "obj", a second reader of "obj" derived from it, a writer-only
// format, and a reader that adds a mesh object and then fails.
class TTestObjFile : public TVectorFile {
    // The class is declared with its parent, and the registry tests rely on that link: asking for
    // or unregistering TVectorFile or TTestObjFile also covers the classes derived from them.
    VX_CLASS(TTestObjFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    // The static form answers for the class without an instance. The override forwards to it, so
    // the two cannot disagree.
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    void LoadFromStream(TStream*) override {}
};

// Inherits the read capability and the empty reader. Only its class identity differs, which is
// what the tests of registration order and of unregistering descendants need.
class TTestObjFile2 : public TTestObjFile {
    VX_CLASS(TTestObjFile2, TTestObjFile)
public:
    using TTestObjFile::TTestObjFile;
};

class TTestWriterFile : public TVectorFile {
    VX_CLASS(TTestWriterFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    // Write only, so this format must show up in save filters and stay out of open filters,
    // although it also overrides LoadFromStream.
    static TDataFileCapabilities ClassCapabilities() { return {dfcWrite}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    void LoadFromStream(TStream*) override {}
    void SaveToStream(TStream*) override {}
};

class TTestFailingFile : public TVectorFile {
    VX_CLASS(TTestFailingFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    void LoadFromStream(TStream*) override
    {
        // The object goes into the owner's list before the throw, so the failure leaves one vertex
        // of a model behind that the loading mesh has to clear away.
        TMeshObject* mo = TMeshObject::CreateOwned(Owner()->MeshObjects());
        mo->Vertices()->Add(TAffineVector{1, 2, 3});
        throw EReadError("half a model");
    }
};

namespace {

// Registers test formats for one test and removes them afterwards.
class TFormats {
public:
    // The registry is shared by the tests, so a format left in it would change the filter strings
    // they compare. Running in a destructor, this also covers a test that an ASSERT ends early. A
    // class that the test has already unregistered is simply asked for again.
    ~TFormats()
    {
        for (TVectorFileClass cls : added_)
            UnregisterVectorFileClass(cls);
    }
    // The extension is passed on as given. The class is remembered for the destructor, so a class
    // added twice is also unregistered twice.
    template <class T> void Add(const std::string& ext, const std::string& desc)
    {
        RegisterVectorFileFormat(ext, desc, VectorFileClassOf<T>());
        added_.push_back(VectorFileClassOf<T>());
    }

private:
    std::vector<TVectorFileClass> added_;
};

// Returns the description string only. A test that also needs the bare patterns calls
// BuildFilterStrings itself.
std::string Filter(TVectorFileClass cls, bool open, bool save)
{
    std::string descriptions, filters;
    GetVectorFileFormats()->BuildFilterStrings(cls, descriptions, filters, open, save);
    return descriptions;
}

TEST(VectorFileRegistry, FindsFormatsByExtensionLatestRegistrationFirst)
{
    TVectorFileFormatsList* formats = GetVectorFileFormats();
    EXPECT_EQ(formats->FindFromFileName("dir/Model.GLSM"), VectorFileClassOf<TGLGLSMVectorFile>());
    // A name without a dot is looked up as the empty extension, which the message shows between
    // its brackets.
    EXPECT_EQ(ErrorOf([&] { formats->FindFromFileName("Model"); }), "Unknown file extension ()");
    // The lookup ignores case, yet the message repeats the extension as the caller wrote it.
    EXPECT_EQ(ErrorOf([&] { formats->FindFromFileName("a.Obj"); }), "Unknown file extension (Obj)");
    TFormats test;
    test.Add<TTestObjFile>("OBJ", "Wavefront");
    EXPECT_EQ(formats->FindExt("obj"), VectorFileClassOf<TTestObjFile>());
    // The second registration of "obj" does not replace the first. Lookup prefers the newer class,
    // while the filter below lists both in order of registration, so "*.obj" appears twice in its
    // "All" entry.
    test.Add<TTestObjFile2>("obj", "Wavefront 2");
    EXPECT_EQ(formats->FindExt("Obj"), VectorFileClassOf<TTestObjFile2>());
    EXPECT_EQ(VectorFileFormatsFilter(), "All (*.glsm;*.obj;*.obj)|*.glsm;*.obj;*.obj|GLStage Mesh (*.glsm)|*.glsm|"
                                         "Wavefront (*.obj)|*.obj|Wavefront 2 (*.obj)|*.obj");
}

TEST(VectorFileRegistry, FiltersListTheFormatsThatCanBeOpenedOrSaved)
{
    // The engine's own format alone: no "All" entry.
    EXPECT_EQ(VectorFileFormatsFilter(), "GLStage Mesh (*.glsm)|*.glsm");
    TFormats test;
    test.Add<TTestObjFile>("obj", "Wavefront");
    test.Add<TTestWriterFile>("out", "Writer");
    EXPECT_EQ(VectorFileFormatsFilter(), "All (*.glsm;*.obj)|*.glsm;*.obj|GLStage Mesh (*.glsm)|*.glsm|"
                                         "Wavefront (*.obj)|*.obj");
    // Two formats can be saved here, yet the save filter has no "All" entry; only the open filter
    // gets one, and only with more than one format.
    EXPECT_EQ(VectorFileFormatsSaveFilter(), "GLStage Mesh (*.glsm)|*.glsm|Writer (*.out)|*.out");
    // The class argument narrows the list to that class and its descendants, so the engine's own
    // format drops out.
    EXPECT_EQ(Filter(VectorFileClassOf<TTestObjFile>(), true, false), "Wavefront (*.obj)|*.obj");
    std::string descriptions, filters;
    // With both flags set, a format needs only one of the two abilities to be listed: "obj" can
    // only be read and "out" only written. The strings built here carry no "All" entry either.
    GetVectorFileFormats()->BuildFilterStrings(VectorFileClassOf<TVectorFile>(), descriptions, filters, true, true);
    EXPECT_EQ(filters, "*.glsm;*.obj;*.out");
    EXPECT_EQ(descriptions, "GLStage Mesh (*.glsm)|*.glsm|Wavefront (*.obj)|*.obj|Writer (*.out)|*.out");

    // One lookup by position in a filter: the index, the two flags that select the formats, and
    // the extension expected back.
    struct TCase {
        int Index;
        bool Open, Save;
        const char* Ext;
    };
    // Indices start at 1 and count only the formats the flags let through, in order of
    // registration: glsm, obj, out. For saving, obj is skipped, so out is number 2; for opening,
    // out is skipped, so number 3 does not exist. With both flags out is number 3. An index out of
    // range, 0 and -1 included, gives an empty string.
    const TCase cases[] = {{0, true, false, ""},  {1, true, false, "glsm"}, {2, true, false, "obj"},
                           {3, true, false, ""},  {2, false, true, "out"},  {-1, true, true, ""},
                           {3, true, true, "out"}};
    for (const TCase& c : cases)
        EXPECT_EQ(GetVectorFileFormats()->FindExtByIndex(c.Index, c.Open, c.Save), c.Ext) << c.Index;
    EXPECT_EQ(VectorFileFormatExtensionByIndex(1), "glsm");
}

TEST(VectorFileRegistry, UnregisteringAClassRemovesItsDescendants)
{
    TFormats test;
    test.Add<TTestObjFile>("obj", "Wavefront");
    test.Add<TTestWriterFile>("out", "Writer");
    // Registered under an extension of its own, so its removal below can only come from its class
    // being derived from TTestObjFile, not from a matching extension.
    test.Add<TTestObjFile2>("ob2", "Wavefront 2");
    UnregisterVectorFileClass(VectorFileClassOf<TTestObjFile>());
    EXPECT_EQ(GetVectorFileFormats()->FindExt("obj"), nullptr);
    EXPECT_EQ(GetVectorFileFormats()->FindExt("ob2"), nullptr);
    EXPECT_EQ(GetVectorFileFormats()->FindExt("out"), VectorFileClassOf<TTestWriterFile>());
    EXPECT_EQ(GetVectorFileFormats()->FindExt("glsm"), VectorFileClassOf<TGLGLSMVectorFile>());
}

TEST(VectorFileRegistry, AModelFileBelongsToABaseMesh)
{
    TComponent owner(nullptr);
    // The constructor itself refuses an owner that is not a base mesh, so a file object without a
    // mesh to fill never comes into being.
    EXPECT_THAT(ErrorOf([&] { TGLGLSMVectorFile file(&owner); }), testing::HasSubstr("base mesh"));
    TGLFreeForm ff(nullptr);
    TGLGLSMVectorFile file(&ff);
    EXPECT_EQ(file.Owner(), &ff);
    // The two lowest bits are set: this format both reads and writes, which is why it appears in
    // the open filter and in the save filter.
    EXPECT_EQ(file.Capabilities().Bits(), 3u);
}

// ---- A scene with free forms ----

class FreeFormTest : public ::testing::Test {
protected:
    // Scene and free form are created with the fixture's component as their owner. The free form
    // also hangs below the scene's root, so that its loads take part in the scene's update
    // counting, which several tests check through IsUpdating.
    FreeFormTest()
    {
        scene = new TGLStage(&owner);
        ff = new TGLFreeForm(&owner);
        scene->Objects()->AddChild(ff);
    }

    // A triangle in the plane z = zValue.
    static void AddTriangle(TMeshObject* mo, float z, float size = 1)
    {
        // The corners run counter-clockwise seen from +z, so the face normal points to +z. The ray
        // cast test depends on this for the sign of its normals.
        mo->Vertices()->Add(TAffineVector{-size, -size, z});
        mo->Vertices()->Add(TAffineVector{size, -size, z});
        mo->Vertices()->Add(TAffineVector{0, size, z});
    }

    std::string SavedGlsm(TGLBaseMesh* mesh)
    {
        // The name "m.glsm" only selects the format; the bytes go to the string stream and no file
        // is touched.
        TStringStream stream("");
        mesh->SaveToStream("m.glsm", &stream);
        return stream.DataString();
    }

    TComponent owner{nullptr};
    TGLStage* scene = nullptr;
    TGLFreeForm* ff = nullptr;
};

// Two plain mesh objects, the second in face-group mode with one face group of each class.
void BuildTwoObjects(TGLBaseMesh* mesh)
{
    // CreateOwned puts the object into the mesh's list, so a call on a mesh that already has
    // objects appends two more instead of replacing them.
    TMeshObject* a = TMeshObject::CreateOwned(mesh->MeshObjects());
    a->SetName("A");
    a->Vertices()->Add(TAffineVector{0, 0, 0});
    a->Vertices()->Add(TAffineVector{1, 0, 0});
    a->Vertices()->Add(TAffineVector{0, 1, 0});
    a->Colors()->Add(TVector{1, 0, 0, 1});
    TMeshObject* b = TMeshObject::CreateOwned(mesh->MeshObjects());
    b->SetName("B");
    b->SetMode(momFaceGroups);
    for (int i = 0; i < 4; ++i) {
        // The vertices are (0,0), (1,1), (2,4) and (3,9) at z = 1. All four differ, so an index
        // that is read back wrongly would pick another point.
        b->Vertices()->Add(TAffineVector{float(i), float(i * i), 1});
        b->Normals()->Add(TAffineVector{0, 0, 1});
        b->TexCoords()->Add(TAffineVector{0.25f * i, 0.5f, 0});
    }
    // The three groups store their corners differently: one index per corner here, three separate
    // indices in the next, and an index with its own texture coordinates in the last. Together
    // they take each layout through the file format.
    TFGVertexIndexList* plain = TFGVertexIndexList::CreateOwned(b->FaceGroups());
    plain->SetMaterialName("stone");
    for (int i : {0, 1, 2})
        plain->Add(i);
    TFGVertexNormalTexIndexList* full = TFGVertexNormalTexIndexList::CreateOwned(b->FaceGroups());
    full->SetLightMapIndex(2);
    full->Add(1, 0, 3);
    full->Add(2, 1, 2);
    full->Add(3, 2, 1);
    TFGIndexTexCoordList* own = TFGIndexTexCoordList::CreateOwned(b->FaceGroups());
    own->SetMode(fgmmTriangleFan);
    own->Add(0, 0.5f, 0.5f);
    own->Add(2, 1, 0);
    own->Add(3, 0, 1);
}

TEST_F(FreeFormTest, GlsmWritesTheClassNameOnceAndReadsBackIdentically)
{
    BuildTwoObjects(ff);
    const std::string saved = SavedGlsm(ff);
    // The list of each object alone gives the pieces: version, list begin, class name, archive, list end.
    auto alone = [&](int index) {
        // The object is cloned because the temporary free form takes it into its own list; adding
        // the original would put one object into two lists.
        TGLFreeForm single(nullptr);
        auto* mo = static_cast<TMeshObject*>(ff->MeshObjects()->Items(index)->CreateClone());
        single.MeshObjects()->Add(mo);
        return SavedGlsm(&single);
    };
    const std::string head = test::ArchiveBytes().Int(0).ListBegin().Str("TMeshObject").Bytes();
    const std::string a = alone(0), b = alone(1);
    ASSERT_EQ(a.substr(0, head.size()), head);
    ASSERT_EQ(b.substr(0, head.size()), head);
    // Cuts off the common head and the single zero byte that ends the list, leaving the archive of
    // the object alone.
    const std::string bodyA = a.substr(head.size(), a.size() - head.size() - 1);
    const std::string bodyB = b.substr(head.size(), b.size() - head.size() - 1);
    // In the joint file only the first object is preceded by the class name. The second refers
    // back to it with the integer 0, the index of the first name written, and one zero byte ends
    // the list. A change to this layout would make existing model files unreadable.
    EXPECT_EQ(saved, head + bodyA + test::ArchiveBytes().Int(0).Bytes() + bodyB + std::string(1, '\0'));

    TGLFreeForm copy(nullptr);
    TStringStream in(saved);
    copy.LoadFromStream("copy.GLSM", &in);
    // The name is kept just as passed in, while its upper-case extension still finds the format.
    EXPECT_EQ(copy.LastLoadedFilename(), "copy.GLSM");
    ASSERT_EQ(copy.MeshObjects()->Count(), 2);
    EXPECT_EQ(copy.MeshObjects()->Items(1)->FaceGroups()->Count(), 3);
    EXPECT_EQ(copy.MeshObjects()->Items(1)->Owner(), copy.MeshObjects());
    // Saving the copy again compares the whole content at once: a field lost or altered on reading
    // would show up as different bytes.
    EXPECT_EQ(SavedGlsm(&copy), saved);
}

TEST_F(FreeFormTest, GlsmSkinnedObjectsLoadInTheirBindPose)
{
    auto* skinned = new TSkeletonMeshObject();
    ff->MeshObjects()->Add(skinned);
    AddTriangle(skinned, 2);
    // One bone per vertex at full weight. The loop gives the vertices the bones 0, 1 and 0, so
    // more than one bone index passes through the file.
    skinned->SetBonesPerVertex(1);
    for (int i = 0; i < 3; ++i)
        skinned->AddWeightedBone(i % 2, 1);
    const std::string saved = SavedGlsm(ff);
    TGLFreeForm copy(nullptr);
    TStringStream in(saved);
    copy.LoadFromStream("s.glsm", &in);
    ASSERT_EQ(copy.MeshObjects()->Count(), 1);
    auto* read = dynamic_cast<TSkeletonMeshObject*>(copy.MeshObjects()->Items(0));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->VerticeBoneWeightCount(), 3);
    // Applying the frame may recompute the vertices from the data used for skinning. They must
    // come out where the source has them, which fails if loading does not restore that data.
    read->ApplyCurrentSkeletonFrame(false);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ((*read->Vertices())[i][k], (*skinned->Vertices())[i][k]);
}

TEST_F(FreeFormTest, BrokenFilesRaiseAndLeaveAnEmptyMeshAndABalancedScene)
{
    BuildTwoObjects(ff);
    const std::string saved = SavedGlsm(ff);
    TGLFreeForm* target = scene->Objects()->AddNewChild<TGLFreeForm>();
    auto check = [&](const std::string& bytes, const std::string& what) {
        // The target is filled first, so an empty mesh after a failure proves that the old content
        // was dropped and not merely that nothing was added.
        BuildTwoObjects(target);
        TStringStream in(bytes);
        bool raised = false;
        try {
            // Only the engine's Exception counts as a proper failure. Another type, such as an
            // allocation error from a huge count, would escape the handler and fail the test.
            target->LoadFromStream("x.glsm", &in);
        } catch (const Exception&) {
            raised = true;
        }
        // Checked whether or not the load raised: a begin of update without its end would leave
        // the scene updating for good.
        EXPECT_FALSE(scene->IsUpdating()) << what;
        if (!raised)
            return false;
        EXPECT_EQ(target->MeshObjects()->Count(), 0) << what;
        EXPECT_EQ(target->LastLoadedFilename(), "") << what;
        return true;
    };
    // Every truncation fails.
    for (size_t n = 0; n < saved.size(); n += 7)
        EXPECT_TRUE(check(saved.substr(0, n), "truncated at " + std::to_string(n)));
    // Every byte changed reads or fails cleanly.
    for (size_t i = 0; i < saved.size(); ++i) {
        std::string bytes = saved;
        // XOR with a non-zero constant changes the byte whatever its value. The result of check is
        // ignored, since a changed coordinate, for example, still makes a readable file.
        bytes[i] = static_cast<char>(bytes[i] ^ 0xA5);
        check(bytes, "byte " + std::to_string(i));
    }
    // A list of a billion mesh objects.
    EXPECT_TRUE(check(test::ArchiveBytes().Int(0).ListBegin().Int(1000000000).Bytes(), "huge index"));
}

TEST_F(FreeFormTest, AFailingReaderLeavesNothingHalfLoaded)
{
    TFormats formats;
    formats.Add<TTestFailingFile>("half", "Half");
    BuildTwoObjects(ff);
    // The stream can stay empty because the failing reader never looks at it.
    TStringStream in("");
    EXPECT_EQ(ErrorOf([&] { ff->LoadFromStream("m.half", &in); }), "half a model");
    // Gone are both the two objects from before and the one the reader had added before it threw.
    EXPECT_EQ(ff->MeshObjects()->Count(), 0);
    EXPECT_EQ(ff->LastLoadedFilename(), "");
    EXPECT_FALSE(scene->IsUpdating());
    EXPECT_EQ(ErrorOf([&] { ff->LoadFromStream("m.unknown", &in); }), "Unknown file extension (unknown)");
    // Adding data keeps what is there, and nothing of the model that failed.
    BuildTwoObjects(ff);
    TMeshObject* first = ff->MeshObjects()->Items(0);
    // The reader adds a third object and then throws. The count must return to 2, and the
    // unchanged pointer shows that the old objects were kept rather than rebuilt.
    EXPECT_EQ(ErrorOf([&] { ff->AddDataFromStream("m.half", &in); }), "half a model");
    ASSERT_EQ(ff->MeshObjects()->Count(), 2);
    EXPECT_EQ(ff->MeshObjects()->Items(0), first);
    EXPECT_FALSE(scene->IsUpdating());
}

TEST_F(FreeFormTest, SavingWithAReaderOnlyFormatIsRefused)
{
    TFormats formats;
    formats.Add<TTestObjFile>("obj", "Wavefront");
    TStringStream out("");
    EXPECT_THAT(ErrorOf([&] { ff->SaveToStream("m.obj", &out); }),
                testing::HasSubstr("Export for TTestObjFile to TStringStream not available."));
    // An empty name does nothing, on load as on save.
    BuildTwoObjects(ff);
    ff->SaveToStream("", &out);
    // The stream also went through the refused save above, so a size of 0 shows that the refusal
    // came before a byte was written.
    EXPECT_EQ(out.Size(), 0);
    ff->LoadFromFile("");
    EXPECT_EQ(ff->MeshObjects()->Count(), 2);
    EXPECT_EQ(ff->LastLoadedFilename(), "");
}

TEST_F(FreeFormTest, AutoScalingAndCentringApplyAtTheNextLoad)
{
    TMeshObject* mo = TMeshObject::CreateOwned(ff->MeshObjects());
    // The y range 3 to 5 has its centre at 4, and the mean z is -3; the expected values below
    // follow from these.
    mo->Vertices()->Add(TAffineVector{0.1f, 3, -7});
    mo->Vertices()->Add(TAffineVector{0.7f, 5, 1});
    mo->Normals()->Add(TAffineVector{0, 1, 0});
    const std::string saved = SavedGlsm(ff);
    // Loads the same bytes into a fresh free form whose scaling and centring are set beforehand,
    // since they act during the load. The vertices are copied out because the free form ends with
    // the call.
    auto load = [&](const TVector& scaling, TMeshAutoCenterings centring) {
        TGLFreeForm f(nullptr);
        f.AutoScaling()->SetAsVector(scaling);
        f.SetAutoCentering(centring);
        TStringStream in(saved);
        f.LoadFromStream("a.glsm", &in);
        std::vector<TAffineVector> vertices;
        for (int i = 0; i < f.MeshObjects()->Items(0)->Vertices()->Count(); ++i)
            vertices.push_back((*f.MeshObjects()->Items(0)->Vertices())[i]);
        EXPECT_EQ((*f.MeshObjects()->Items(0)->Normals())[0][1], 1.0f);
        return vertices;
    };
    std::vector<TAffineVector> same = load({1, 1, 1, 1}, {});
    // Compared byte by byte: with unit scaling and no centring the vertices must pass through
    // without rounding, which a value such as 0.1 would reveal.
    EXPECT_EQ(std::memcmp(same.data(), mo->Vertices()->List(), 2 * sizeof(TAffineVector)), 0);
    // Only x is scaled: 0.1 becomes 0.2 and 0.7 becomes 1.4, while y and z stay exact.
    std::vector<TAffineVector> wide = load({2, 1, 1, 1}, {});
    EXPECT_FLOAT_EQ(wide[0][0], 0.2f);
    EXPECT_FLOAT_EQ(wide[1][0], 1.4f);
    EXPECT_EQ(wide[1][1], 5.0f);
    EXPECT_EQ(wide[1][2], 1.0f);
    // The centre 4 is taken off y, so 3 and 5 become -1 and 1. The axes not asked for keep their
    // exact values.
    std::vector<TAffineVector> centredY = load({1, 1, 1, 1}, {macCenterY});
    EXPECT_EQ(centredY[0][0], 0.1f);
    EXPECT_FLOAT_EQ(centredY[0][1], -1);
    EXPECT_FLOAT_EQ(centredY[1][1], 1);
    EXPECT_EQ(centredY[0][2], -7.0f);
    // The barycentre option overrides the choice of axes: z moves although only x was named. The
    // mean of -7 and 1 is -3, so the two become -4 and 4.
    std::vector<TAffineVector> bary = load({1, 1, 1, 1}, {macCenterX, macUseBarycenter});
    EXPECT_FLOAT_EQ(bary[0][2], -4);
    EXPECT_FLOAT_EQ(bary[1][2], 4);
}

TEST_F(FreeFormTest, EmptyMeshExtentsAndBarycentre)
{
    TAffineVector min, max;
    // An empty mesh gives reversed infinities, the neutral start for a minimum and a maximum: the
    // first real point replaces both. Callers must not take them for a real size.
    ff->GetExtents(min, max);
    const float inf = std::numeric_limits<float>::infinity();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(min[k], inf);
        EXPECT_EQ(max[k], -inf);
    }
    // With no vertices there is nothing to average, and the answer is the origin instead of the
    // result of a division by zero.
    const TAffineVector b = ff->GetBarycenter();
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 0);
    TMeshObject* mo = TMeshObject::CreateOwned(ff->MeshObjects());
    AddTriangle(mo, 0, 2);
    // The vertices were added directly to the list after the extents had been asked for, so the
    // mesh has to be told before its dimensions are read again.
    ff->StructureChanged();
    // The dimensions are half sizes: x runs from -2 to 2 and gives 2, and the flat triangle gives
    // 0 in z.
    const TVector dims = ff->AxisAlignedDimensionsUnscaled();
    EXPECT_FLOAT_EQ(dims[0], 2);
    EXPECT_FLOAT_EQ(dims[1], 2);
    EXPECT_FLOAT_EQ(dims[2], 0);
    ff->Position()->SetPoint(10, 0, 0);
    const TVector centre = ff->BarycenterAbsolutePosition();
    EXPECT_FLOAT_EQ(centre[0], 10);
    EXPECT_FLOAT_EQ(centre[3], 1);
}

TEST_F(FreeFormTest, RayCastsReturnTheNearerHitInAbsoluteCoordinates)
{
    TMeshObject* mo = TMeshObject::CreateOwned(ff->MeshObjects());
    AddTriangle(mo, -1);
    AddTriangle(mo, 1);
    // The triangles at local z -1 and 1 now lie at 4 and 6. The farther one from above was added
    // first, so returning the first hit instead of the nearest would give 4 in the first cast.
    ff->Position()->SetPoint(0, 0, 5);
    TVector point, normal;
    ASSERT_TRUE(ff->RayCastIntersect({0, 0, 20, 1}, {0, 0, -1, 0}, &point, &normal));
    EXPECT_FLOAT_EQ(point[2], 6);
    EXPECT_GT(normal[2], 0);
    // From below the ray meets the back of the triangle at 4. It still counts as a hit, so the
    // cast does not cull by facing.
    ASSERT_TRUE(ff->RayCastIntersect({0, 0, -20, 1}, {0, 0, 1, 0}, &point, &normal));
    EXPECT_FLOAT_EQ(point[2], 4);
    // Inverting turns the returned normal round but leaves the hit point where it was.
    ff->SetNormalsOrientation(mnoInvert);
    ASSERT_TRUE(ff->RayCastIntersect({0, 0, 20, 1}, {0, 0, -1, 0}, &point, &normal));
    EXPECT_FLOAT_EQ(point[2], 6);
    EXPECT_LT(normal[2], 0);
    EXPECT_FALSE(ff->RayCastIntersect({5, 5, 20, 1}, {0, 0, -1, 0}));
    // The octree answers alike.
    ff->BuildOctree();
    ASSERT_TRUE(ff->OctreeRayCastIntersect({0, 0, 20, 1}, {0, 0, -1, 0}, &point, &normal));
    EXPECT_FLOAT_EQ(point[2], 6);
    EXPECT_LT(normal[2], 0);
}

// A closed cube of 12 triangles from -1 to 1, wound outwards.
void AddCube(TMeshObject* mo, float c = 1)
{
    const float p[8][3] = {{-c, -c, -c}, {c, -c, -c}, {c, c, -c}, {-c, c, -c},
                           {-c, -c, c},  {c, -c, c},  {c, c, c},  {-c, c, c}};
    // Two triangles per side. The first, 0-2-1, has its normal along -z, away from the centre. The
    // corners are written out for each triangle, 36 vertices in all, because the plain mesh object
    // has no index list here.
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {2, 3, 7}, {2, 7, 6}, {1, 2, 6}, {1, 6, 5}, {0, 4, 7}, {0, 7, 3}};
    for (const auto& f : faces)
        for (int i : f)
            mo->Vertices()->Add(TAffineVector{p[i][0], p[i][1], p[i][2]});
}

TEST_F(FreeFormTest, OctreeTestsNeedTheOctree)
{
    AddCube(TMeshObject::CreateOwned(ff->MeshObjects()));
    const std::string message = "Octree must have been prepared and setup before use.";
    EXPECT_THAT(ErrorOf([&] { ff->OctreeRayCastIntersect({0, 0, 5, 1}, {0, 0, -1, 0}); }), testing::HasSubstr(message));
    EXPECT_THAT(ErrorOf([&] { ff->OctreePointInMesh({0, 0, 0, 1}); }), testing::HasSubstr(message));
    EXPECT_THAT(ErrorOf([&] {
                    ff->OctreeTriangleIntersect({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
                }),
                testing::HasSubstr(message));
    ff->BuildOctree();
    // The triangle lies in the plane of the cube's top side, so even coplanar contact counts as an
    // intersection.
    EXPECT_TRUE(ff->OctreeTriangleIntersect({-2, -2, 1}, {2, -2, 1}, {0, 2, 1}));
    // The octree is not rebuilt after the move. The tests take absolute coordinates, so the cube
    // now spans z from 9 to 11: the triangle at 1 misses and the one at 11 hits.
    ff->Position()->SetPoint(0, 0, 10);
    EXPECT_FALSE(ff->OctreeTriangleIntersect({-2, -2, 1}, {2, -2, 1}, {0, 2, 1}));
    EXPECT_TRUE(ff->OctreeTriangleIntersect({-2, -2, 11}, {2, -2, 11}, {0, 2, 11}));
    TAABB box;
    box.min = {-0.5f, -0.5f, 10.5f};
    box.max = {0.5f, 0.5f, 11.5f};
    TMatrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // The box from 10.5 to 11.5 cuts through the top side at z = 11. With identity matrices its
    // coordinates count as absolute.
    EXPECT_TRUE(ff->OctreeAABBIntersect(box, identity, identity));
    box.min = {-0.5f, -0.5f, 9.5f};
    box.max = {0.5f, 0.5f, 10.5f};
    // This box lies wholly inside the cube and touches none of its triangles. The test is against
    // the surface, not the volume, so the answer is false.
    EXPECT_FALSE(ff->OctreeAABBIntersect(box, identity, identity));
}

TEST_F(FreeFormTest, PointsInAClosedMesh)
{
    AddCube(TMeshObject::CreateOwned(ff->MeshObjects()));
    ff->BuildOctree();
    // The point test draws random directions from this global seed; fixing it makes the run
    // repeatable.
    RandSeed = 12345;
    for (int i = 0; i < 20; ++i) {
        // The same few points come up again and again, x going from 0 to 0.4, but the seed moves
        // on between calls, so the answer is tried with different directions.
        EXPECT_TRUE(ff->OctreePointInMesh({0.1f * (i % 5), -0.3f, 0.2f, 1})) << i;
        EXPECT_FALSE(ff->OctreePointInMesh({0.5f, 1.5f, 0, 1})) << i;
    }
    // Outside the bounding box the answer comes before any random direction is drawn.
    const uint32_t seed = RandSeed;
    EXPECT_FALSE(ff->OctreePointInMesh({5, 0, 0, 1}));
    EXPECT_EQ(RandSeed, seed);
}

TEST_F(FreeFormTest, PointInMeshEndsFarFromTheOrigin)
{
    TMeshObject* mo = TMeshObject::CreateOwned(ff->MeshObjects());
    AddCube(mo, 1);
    // At 1e7 neighbouring floats are 1 apart. The cube keeps its corners at 9999999 and 10000001,
    // but a step forward of less than half a unit is lost in rounding, so a loop that relies on
    // small steps would not end.
    mo->Vertices()->Translate(TAffineVector{1e7f, 1e7f, 1e7f});
    ff->BuildOctree();
    // Only the return of the calls matters in the loop below; their answers are left unchecked
    // because positions are so coarse out there.
    RandSeed = 7;
    for (int i = 0; i < 10; ++i)
        ff->OctreePointInMesh({1e7f, 1e7f, 1e7f, 1});
    // A degenerate mesh of one point: the radius is 0 and the start never moves.
    TGLFreeForm* flat = scene->Objects()->AddNewChild<TGLFreeForm>();
    TMeshObject* dot = TMeshObject::CreateOwned(flat->MeshObjects());
    // Three equal vertices make one triangle without area, so the mesh has a triangle for the
    // octree but no extent.
    for (int i = 0; i < 3; ++i)
        dot->Vertices()->Add(TAffineVector{0, 0, 0});
    flat->BuildOctree();
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(flat->OctreePointInMesh({0, 0, 0, 1}));
}

TEST_F(FreeFormTest, PublishedPropertiesAndTheirDefaults)
{
    // Looked up by name as strings, so renaming a property without its published name, or the
    // reverse, is noticed here.
    const std::vector<std::string> names = {"AutoCentering",   "AutoScaling",      "MaterialLibrary",
                                            "LightmapLibrary", "UseMeshMaterials", "NormalsOrientation"};
    for (const std::string& name : names)
        EXPECT_NE(GetPropInfo(ff, name), nullptr) << name;
    EXPECT_TRUE(ff->UseMeshMaterials());
    EXPECT_EQ(ff->AutoScaling()->Style(), csPoint);
    EXPECT_EQ(ff->AutoScaling()->AsVector()[3], 1.0f);
    EXPECT_TRUE(ff->ObjectStyle().Contains(osDoesTemperWithColorsOrFaceWinding));
}

TEST_F(FreeFormTest, LibraryLinksFollowTheLibrariesAndTheirMaterials)
{
    auto* library = new TGLMaterialLibrary(&owner);
    // "stone" is the name that the first face group of the second object uses; no group refers to
    // "wood".
    library->Materials()->Add()->SetName("stone");
    library->Materials()->Add()->SetName("wood");
    BuildTwoObjects(ff);
    ff->SetMaterialLibrary(library);
    ff->PrepareMaterialLibraryCache();
    TFaceGroup* group = ff->MeshObjects()->Items(1)->FaceGroups()->Items(0);
    ASSERT_NE(group->MaterialCache(), nullptr);
    // The face group list holds no setting of its own in this test: the library it reports is the
    // one set on the mesh.
    EXPECT_EQ(ff->MeshObjects()->Items(1)->FaceGroups()->MaterialLibrary(), library);
    // A freed library material is never reached again.
    delete library->Materials()->Items(0);
    EXPECT_EQ(group->MaterialCache(), nullptr);
    // Losing one material invalidates the whole cache, so the next use has to resolve the names
    // again.
    EXPECT_FALSE(ff->MaterialLibraryCachePrepared());

    // A copy registers with the libraries too: freeing them leaves no link behind.
    TGLFreeForm* copy = scene->Objects()->AddNewChild<TGLFreeForm>();
    copy->Assign(ff);
    EXPECT_EQ(copy->MaterialLibrary(), library);
    EXPECT_EQ(copy->MeshObjects()->Count(), 2);
    copy->PrepareMaterialLibraryCache();
    // Both meshes refer to the library at this point, and each has to be told of its end;
    // otherwise one would keep a dangling pointer.
    delete library;
    EXPECT_EQ(ff->MaterialLibrary(), nullptr);
    EXPECT_EQ(copy->MaterialLibrary(), nullptr);
    EXPECT_EQ(copy->MeshObjects()->Items(1)->FaceGroups()->Items(0)->MaterialCache(), nullptr);
}

TEST_F(FreeFormTest, OneLibraryInBothSlotsStaysLinkedUntilBothLetGo)
{
    // Owned by no one: only the mesh's own link tells it of the library's end.
    auto library = std::make_unique<TGLMaterialLibrary>(nullptr);
    ff->SetMaterialLibrary(library.get());
    ff->SetLightmapLibrary(library.get());
    // Emptying one slot must not cancel the notification that the other slot still depends on. If
    // it did, the reset below would leave the lightmap link pointing at freed memory.
    ff->SetMaterialLibrary(nullptr);
    library.reset();
    EXPECT_EQ(ff->LightmapLibrary(), nullptr);

    // And the other way round.
    library = std::make_unique<TGLMaterialLibrary>(nullptr);
    // The slots are filled and emptied in the opposite order, since a fix to one setter alone
    // would leave the other direction untested.
    ff->SetLightmapLibrary(library.get());
    ff->SetMaterialLibrary(library.get());
    ff->SetLightmapLibrary(nullptr);
    library.reset();
    EXPECT_EQ(ff->MaterialLibrary(), nullptr);
}

TEST(FaceGroupSorting, OpaqueGroupsComeBeforeBlendedOnesWhateverTheirNames)
{
    TComponent owner(nullptr);
    auto* library = new TGLMaterialLibrary(&owner);
    // The names work against the expected result: sorted by name alone, the blended "a-glass"
    // would come before the opaque "z-stone".
    library->Materials()->Add()->SetName("a-glass");
    library->Materials()->Items(0)->Material()->SetBlendingMode(bmTransparency);
    library->Materials()->Add()->SetName("z-stone");
    library->Materials()->Items(1)->Material()->SetBlendingMode(bmOpaque);
    // Declared after its owner, so it is destroyed first, while the owner still exists.
    TGLFreeForm ff(&owner);
    ff.SetMaterialLibrary(library);
    TMeshObject* mo = TMeshObject::CreateOwned(ff.MeshObjects());
    struct TGroup {
        const char* Material;
        int LightMap;
    };
    for (TGroup g :
         {TGroup{"a-glass", 0}, TGroup{"z-stone", 4}, TGroup{"", 0}, TGroup{"z-stone", 1}, TGroup{"missing", 0}}) {
        TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
        group->SetMaterialName(g.Material);
        group->SetLightMapIndex(g.LightMap);
    }
    mo->FaceGroups()->SortByMaterial();
    // The sort filled the groups' cache: freeing a material clears it all the same.
    TFaceGroup* last = mo->FaceGroups()->Items(4);
    ASSERT_NE(last->MaterialCache(), nullptr);
    std::vector<std::string> order;
    for (int i = 0; i < mo->FaceGroups()->Count(); ++i)
        order.push_back(mo->FaceGroups()->Items(i)->MaterialName() + "/" +
                        std::to_string(mo->FaceGroups()->Items(i)->LightMapIndex()));
    // Groups without a library material, the empty name and "missing", count as opaque. Opaque
    // groups go by name and then by light map, so "z-stone" with 1 precedes the one with 4
    // although it was added later. The blended group comes last.
    EXPECT_THAT(order, testing::ElementsAre("/0", "missing/0", "z-stone/1", "z-stone/4", "a-glass/0"));
    // Item 0 of the library is "a-glass", the material that the last group has cached.
    delete library->Materials()->Items(0);
    EXPECT_EQ(last->MaterialCache(), nullptr);
}

} // namespace
} // namespace vx
