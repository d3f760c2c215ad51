// Free forms rendered on the headless context: face groups by material through client arrays and buffer objects,
// triangle lists and strips with colours, multi-pass materials over grouped face groups, vertex data shorter than
// the vertices, and where the buffer objects hold each list.
#include "engine/base/OpenGL1x.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/scene/GLMaterial.h"
#include "rtl/graphics/Graphics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {

// A face group that records its draws in a shared log.
class TLoggedFaceGroup : public TFGVertexIndexList {
    VX_CLASS(TLoggedFaceGroup, TFGVertexIndexList)
public:
    // Logs before drawing, so a group drawn in two passes leaves two entries, in the order of the
    // draws.
    void BuildList(TRenderContextInfo& mrci) override
    {
        if (Log != nullptr)
            Log->push_back(MaterialName());
        inherited::BuildList(mrci);
    }
    // Not owned: the vector must outlive the drawing of the group. With null nothing is logged.
    std::vector<std::string>* Log = nullptr;
};

// Two passes: the second adds the object's colour again.
class TTwoPassShader : public TGLShader {
    VX_CLASS(TTwoPassShader, TGLShader)
public:
    using TGLShader::TGLShader;

protected:
    void DoApply(TRenderContextInfo&, TObject*) override { pass_ = 0; }
    // Returning true asks for another pass, false ends the material. The first call brings pass_
    // to 1 and sets up the additive pass; the second brings it to 2, undoes that state and stops.
    bool DoUnApply(TRenderContextInfo&) override
    {
        if (++pass_ == 2) {
            glDisable(GL_BLEND);
            glDepthFunc(static_cast<GLenum>(depthFunc_));
            return false;
        }
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc_);
        // The second pass draws at the same depths as the first, and GL_LESS would reject every
        // one of its pixels. The former function is saved above and put back at the end.
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        // Source and destination both count in full, so the colours add up: 0.4 + 0.4 = 0.8.
        glBlendFunc(GL_ONE, GL_ONE);
        return true;
    }

private:
    // Number of passes finished since DoApply, which resets it so that each use of the material
    // starts from the first pass.
    int pass_ = 0;
    GLint depthFunc_ = GL_LESS;
};

namespace {

using test::TObjectsScene;
using TRGB = test::TRGB;

// Fixture with a free form called "Model" and a library holding an opaque red and an opaque green
// material. Face groups find these by name, so a test changes what is drawn by naming groups or
// adding materials.
class MeshRender : public ::testing::Test {
protected:
    MeshRender()
    {
        library = new TGLMaterialLibrary(s.owner.get());
        AddMaterial("red", {1, 0, 0, 1});
        AddMaterial("green", {0, 1, 0, 1});
        ff = s.Add<TGLFreeForm>("Model");
        ff->SetMaterialLibrary(library);
    }

    // The material belongs to the library; the returned pointer is only for further setup, such as
    // giving it a shader.
    TGLLibMaterial* AddMaterial(const std::string& name, const TColorVector& colour)
    {
        TGLLibMaterial* m = library->Materials()->Add();
        m->SetName(name);
        m->Material()->SetBlendingMode(bmOpaque);
        m->Material()->FrontProperties()->Diffuse()->SetColor(colour);
        return m;
    }

    // A face-grouped square from -2 to 2: the left half in red, the right half in green.
    TMeshObject* TwoMaterialSquare()
    {
        TMeshObject* mo = TMeshObject::CreateOwned(ff->MeshObjects());
        mo->SetMode(momFaceGroups);
        // x runs outside and y inside, so each column adds a lower and an upper vertex: 0 and 1 at
        // x = -2, 2 and 3 at x = 0, 4 and 5 at x = 2.
        for (float x : {-2.0f, 0.0f, 2.0f})
            for (float y : {-2.0f, 2.0f})
                mo->Vertices()->Add(TAffineVector{x, y, 0});
        const char* names[2] = {"red", "green"};
        for (int half = 0; half < 2; ++half) {
            TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
            group->SetMaterialName(names[half]);
            // The first vertex of the half's left column. For the right half b = 2, which gives
            // the triangles 2 4 5 and 2 5 3; vertices 2 and 3 are shared by both halves.
            const int b = 2 * half;
            for (int i : {b, b + 2, b + 3, b, b + 3, b + 1})
                group->Add(i);
        }
        return mo;
    }

    // Declared before the two pointers, because the constructor creates the library under this
    // scene's owner and adds the free form to the scene.
    TObjectsScene s;
    TGLMaterialLibrary* library = nullptr;
    TGLFreeForm* ff = nullptr;
};

// Exact equality without tolerance: both ways of feeding the vertices must give the same image.
bool SamePixels(const test::TRGBAImage& a, const test::TRGBAImage& b)
{
    return a.Pixels == b.Pixels;
}

TEST_F(MeshRender, FaceGroupsDrawAlikeThroughClientArraysAndBufferObjects)
{
    TMeshObject* mo = TwoMaterialSquare();
    // Set on the list of mesh objects, not on one object. StructureChanged then makes the next
    // frame build the geometry again, without which the old display list could be shown.
    ff->MeshObjects()->SetUseVBO(false);
    ff->StructureChanged();
    test::TRGBAImage clientArrays = s.Frame();
    EXPECT_EQ(TObjectsScene::At(clientArrays, TObjectsScene::Column(-1), 32), (TRGB{255, 0, 0}));
    EXPECT_EQ(TObjectsScene::At(clientArrays, TObjectsScene::Column(1), TObjectsScene::Row(1)), (TRGB{0, 255, 0}));
    // Just outside the square, which ends at x = -2, so the background must show.
    EXPECT_EQ(TObjectsScene::At(clientArrays, TObjectsScene::Column(-2.5f), 32), (TRGB{0, 0, 0}));
    EXPECT_TRUE(test::MatchesGolden(clientArrays, TObjectsScene::Golden("mesh_two_materials")));
    EXPECT_EQ(mo->BufferHandle(vbVertices), nullptr);

    ff->MeshObjects()->SetUseVBO(true);
    ff->StructureChanged();
    test::TRGBAImage bufferObjects = s.Frame();
    EXPECT_TRUE(SamePixels(clientArrays, bufferObjects));
    ASSERT_NE(mo->BufferHandle(vbVertices), nullptr);
    EXPECT_TRUE(mo->ValidBuffers().Contains(vbVertices));
    EXPECT_TRUE(mo->FaceGroups()->Items(0)->MaterialCache() != nullptr);

    // Switching buffer objects off frees them; the next frame draws from client arrays again.
    mo->SetUseVBO(false);
    // Checked before the next frame is drawn: the buffers go when the setting changes, not at the
    // following draw.
    EXPECT_EQ(mo->BufferHandle(vbVertices), nullptr);
    ff->StructureChanged();
    test::TRGBAImage again = s.Frame();
    EXPECT_TRUE(SamePixels(clientArrays, again));
    EXPECT_EQ(mo->BufferHandle(vbVertices), nullptr);
}

TEST_F(MeshRender, TriangleListsAndStripsWithColours)
{
    // Without a library the objects fall back on the free form's own material, set to white here.
    ff->SetMaterialLibrary(nullptr);
    ff->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{1, 1, 1, 1});
    // Colours that do not match the vertex count are left out: the material's white shows (drawn first, before
    // other objects' colours).
    TMeshObject* plain = TMeshObject::CreateOwned(ff->MeshObjects());
    for (TAffineVector v : {TAffineVector{-0.4f, 2.5f, 0}, TAffineVector{0.4f, 2.5f, 0}, TAffineVector{0, 2.9f, 0}})
        plain->Vertices()->Add(v);
    // One colour for three vertices. If it were used, the sample at the height 2.6 would not be
    // white.
    plain->Colors()->Add(TVector{1, 0, 0, 1});
    // A strip on the left coloured blue, a triangle list on the right coloured red at the top vertex only.
    TMeshObject* strip = TMeshObject::CreateOwned(ff->MeshObjects());
    // Four vertices in strip mode make two triangles, which together fill the rectangle from x =
    // -2 to -0.5.
    strip->SetMode(momTriangleStrip);
    for (TAffineVector v :
         {TAffineVector{-2, -2, 0}, TAffineVector{-0.5f, -2, 0}, TAffineVector{-2, 2, 0}, TAffineVector{-0.5f, 2, 0}}) {
        strip->Vertices()->Add(v);
        strip->Colors()->Add(TVector{0, 0, 1, 1});
    }
    TMeshObject* list = TMeshObject::CreateOwned(ff->MeshObjects());
    for (TAffineVector v : {TAffineVector{0.5f, -2, 0}, TAffineVector{2, -2, 0}, TAffineVector{1.25f, 2, 0}})
        list->Vertices()->Add(v);
    for (TVector c : {TVector{0, 0, 0, 1}, TVector{0, 0, 0, 1}, TVector{1, 0, 0, 1}})
        list->Colors()->Add(c);
    ff->StructureChanged();
    test::TRGBAImage image = s.Frame();
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(-1.2f), 32), (TRGB{0, 0, 255}));
    const TRGB middle = TObjectsScene::At(image, TObjectsScene::Column(1.25f), 32);
    // Half way up the triangle the red of the top vertex has faded to about half, near 128 of 255.
    // The wide range leaves room for where the pixel centre falls.
    EXPECT_GT(middle[0], 100);
    EXPECT_LT(middle[0], 160);
    EXPECT_EQ(middle[1], 0);
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(0), TObjectsScene::Row(2.6f)), (TRGB{255, 255, 255}));
    // The gap between the strip, which ends at x = -0.5, and the triangle, which begins at x =
    // 0.5.
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(0), 32), (TRGB{0, 0, 0}));
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("mesh_strip_and_list")));
}

TEST_F(MeshRender, EveryPassOfAMaterialDrawsAllItsGroupedFaceGroups)
{
    TTwoPassShader shader(s.owner.get());
    TGLLibMaterial* dim = AddMaterial("dim", {0.4f, 0, 0, 1});
    dim->SetShader(&shader);
    TMeshObject* mo = TMeshObject::CreateOwned(ff->MeshObjects());
    mo->SetMode(momFaceGroups);
    // Grouping draws the two dim columns together although the green one stands between them in
    // the list.
    mo->SetRenderingOptions({moroGroupByMaterial});
    for (float x : {-2.0f, -1.0f, 1.0f, 2.0f})
        for (float y : {-2.0f, 2.0f})
            mo->Vertices()->Add(TAffineVector{x, y, 0});
    std::vector<std::string> log;
    // Columns of the square: dim, green, dim.
    const char* names[3] = {"dim", "green", "dim"};
    for (int column = 0; column < 3; ++column) {
        auto* group = new TLoggedFaceGroup();
        group->SetOwner(mo->FaceGroups());
        // The log is a local of this test, declared after the scene, so no frame may be drawn with
        // these groups once the test has returned.
        group->Log = &log;
        group->SetMaterialName(names[column]);
        const int b = 2 * column;
        for (int i : {b, b + 2, b + 3, b, b + 3, b + 1})
            group->Add(i);
    }
    ff->StructureChanged();
    test::TRGBAImage image = s.Frame();
    // Two dim groups in two passes make four entries, then green follows once. Repeating the pass
    // for only one of the groups would leave a dim entry out.
    EXPECT_THAT(log, testing::ElementsAre("dim", "dim", "dim", "dim", "green"));
    // The second pass adds 0.4 again.
    const TRGB left = TObjectsScene::At(image, TObjectsScene::Column(-1.5f), 32);
    // One pass gives 0.4 x 255 = 102, two give 204. The other dim column must match this one
    // exactly.
    EXPECT_NEAR(left[0], 204, 2);
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(1.5f), 32), left);
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(0), 32), (TRGB{0, 255, 0}));
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("mesh_two_pass_grouped")));
    // The shader is a local that ends with this test, while the material lives on in the fixture's
    // library, so the two are separated first.
    dim->SetShader(nullptr);
}

TEST_F(MeshRender, ShortListsAndIndicesPastTheVerticesAreNeverRead)
{
    for (bool vbo : {false, true}) {
        ff->MeshObjects()->Clear();
        TMeshObject* mo = TwoMaterialSquare();
        mo->SetUseVBO(vbo);
        // Brings the vertices from 6 to 100. The lists filled below hold ten entries, so they are
        // present but cover only a tenth of the vertices.
        for (int i = 0; i < 94; ++i)
            mo->Vertices()->Add(TAffineVector{9, 9, 0});
        for (int i = 0; i < 10; ++i) {
            mo->Normals()->Add(TAffineVector{0, 0, 1});
            mo->Colors()->Add(TVector{1, 1, 1, 1});
            mo->TexCoords()->Add(TAffineVector{0, 0, 0});
            mo->LightMapTexCoords()->Add(TAffineVector{0, 0, 0});
            mo->TexCoordsEx(1)->Add(TVector{0, 0, 0, 0});
        }
        // The green half reaches vertex 500 of 100: it is left out, the red half drawn.
        static_cast<TFGVertexIndexList*>(mo->FaceGroups()->Items(1))->Add(500);
        auto* full = TFGVertexNormalTexIndexList::CreateOwned(mo->FaceGroups());
        // Normal 50 of a list of ten: here the index into the normals is out of range while the
        // vertex index is good.
        full->Add(0, 50, 0);
        full->Add(1, 0, 0);
        full->Add(2, 0, 0);
        auto* own = TFGIndexTexCoordList::CreateOwned(mo->FaceGroups());
        own->Add(0, 0, 0);
        // Gives the group a second vertex index without a texture coordinate of its own beside it.
        own->VertexIndices()->Add(1);
        ff->StructureChanged();
        test::TRGBAImage image = s.Frame();
        EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(-1), 32), (TRGB{255, 0, 0})) << vbo;
        // One index out of range leaves out the whole group, including its two good triangles, so
        // the right half stays black.
        EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(1), 32), (TRGB{0, 0, 0})) << vbo;
        // Triangles and strips draw their own vertices whatever the lists hold.
        mo->SetMode(momTriangles);
        ff->StructureChanged();
        EXPECT_NO_THROW(s.Frame());
    }
}

TEST_F(MeshRender, ALightmapModulatesItsGroup)
{
    // A grey lightmap over the left half (lightmap 0), none over the right half: white turns grey on the left.
    TComponent lightmapOwner(nullptr);
    auto* lightmaps = new TGLMaterialLibrary(&lightmapOwner);
    TBitmap grey;
    grey.SetPixelFormat(pf24bit);
    grey.SetSize(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            grey.SetPixelBGRA(x, y, TBGRA{128, 128, 128, 255});
    TGLLibMaterial* map = lightmaps->AddTextureMaterial("grey", &grey);
    map->Material()->Texture()->SetMinFilter(miLinear);
    AddMaterial("white", {1, 1, 1, 1});
    TMeshObject* mo = TwoMaterialSquare();
    // One coordinate for each vertex, all at the middle of the map, so the whole half takes the
    // same grey.
    for (int i = 0; i < mo->Vertices()->Count(); ++i)
        mo->LightMapTexCoords()->Add(TAffineVector{0.5f, 0.5f, 0});
    for (int half = 0; half < 2; ++half)
        mo->FaceGroups()->Items(half)->SetMaterialName("white");
    // The index picks the first material of the lightmap library. The other group keeps the value
    // it was created with, which must mean no lightmap.
    mo->FaceGroups()->Items(0)->SetLightMapIndex(0);
    ff->SetLightmapLibrary(lightmaps);
    ff->StructureChanged();
    test::TRGBAImage image = s.Frame();
    const TRGB left = TObjectsScene::At(image, TObjectsScene::Column(-1), 32);
    // White times 128/255 gives 128. The right half must stay at 255, so the lightmap may not
    // carry over to the group drawn next.
    EXPECT_NEAR(left[0], 128, 2);
    EXPECT_EQ(left[0], left[2]);
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(1), 32), (TRGB{255, 255, 255}));
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("mesh_lightmap")));
    ff->SetLightmapLibrary(nullptr);
}

TEST_F(MeshRender, AMaterialLeavingItsLibraryIsNoLongerDrawnFromTheDisplayList)
{
    TwoMaterialSquare();
    ff->StructureChanged();
    test::TRGBAImage before = s.Frame();
    ASSERT_EQ(TObjectsScene::At(before, TObjectsScene::Column(-1), 32), (TRGB{255, 0, 0}));
    // No StructureChanged follows: losing the material must by itself keep the next frame from
    // replaying the display list that was built with red.
    delete library->Materials()->GetLibMaterialByName("red");
    test::TRGBAImage after = s.Frame();
    EXPECT_NE(TObjectsScene::At(after, TObjectsScene::Column(-1), 32), (TRGB{255, 0, 0}));
    EXPECT_EQ(TObjectsScene::At(after, TObjectsScene::Column(1), 32), (TRGB{0, 255, 0}));
}

TEST_F(MeshRender, ALightmapThatIsNotTwoDimensionalRaisesAndLeavesNoStateBehind)
{
    TComponent lightmapOwner(nullptr);
    auto* lightmaps = new TGLMaterialLibrary(&lightmapOwner);
    // Gives the material a cube map image, a kind of texture that a lightmap may not be.
    lightmaps->Materials()->Add()->Material()->Texture()->SetImageClassName("TGLCubeMapImage");
    AddMaterial("white", {1, 1, 1, 1});
    TMeshObject* mo = TwoMaterialSquare();
    for (int i = 0; i < mo->Vertices()->Count(); ++i) {
        mo->LightMapTexCoords()->Add(TAffineVector{0.5f, 0.5f, 0});
        // A colour for each vertex has the colour array in use when the exception comes, which
        // gives the check on GL_COLOR_ARRAY something to find.
        mo->Colors()->Add(TVector{1, 1, 1, 1});
    }
    for (int half = 0; half < 2; ++half)
        mo->FaceGroups()->Items(half)->SetMaterialName("white");
    // The second group meets the cube map after the first is drawn.
    mo->FaceGroups()->Items(1)->SetLightMapIndex(0);
    ff->SetLightmapLibrary(lightmaps);
    // The order matters: osDirectDraw is added in the second round and not removed again, so the
    // display list has to be tried first.
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "drawn directly" : "through a display list");
        if (direct)
            ff->SetObjectStyle(ff->ObjectStyle() + TGLObjectStyles{osDirectDraw});
        ff->StructureChanged();
        try {
            s.viewer->Render();
            // ADD_FAILURE records the failure and goes on, so the state is still checked and the
            // second round still runs.
            ADD_FAILURE() << "drawn";
        } catch (const EAssertionFailed& e) {
            EXPECT_NE(std::string(e.what()).find("Lightmaps must be 2D textures"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(vSecondTextureUnitForbidden) << "the next objects may use the second unit";
        TGLContext* context = s.viewer->Buffer()->RenderingContext();
        // The queries below need a current context, so it is activated for them and released at
        // the end of each round.
        context->Activate();
        // Starts at -1, so a query that writes nothing cannot pass for an empty stack. A depth of
        // 0 means that each pushed attribute group was popped again.
        GLint attributes = -1;
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attributes);
        EXPECT_EQ(attributes, 0);
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
        // The coordinate array is switched for the unit chosen by glClientActiveTexture, the 2D
        // texture for the one chosen by glActiveTexture, so both selectors move together and
        // return to unit 0 afterwards.
        for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
            glClientActiveTexture(unit);
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << unit;
            glActiveTexture(unit);
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << unit;
        }
        glClientActiveTexture(GL_TEXTURE0);
        glActiveTexture(GL_TEXTURE0);
        context->Deactivate();
    }
    ff->SetLightmapLibrary(nullptr);
}

TEST_F(MeshRender, PublishedPropertiesAreStoredWithTheScene)
{
    // The reference to the library is stored by name, so the library needs one before the scene is
    // written.
    library->SetName("Lib");
    ff->AutoScaling()->SetAsVector({2, 3, 4, 1});
    ff->SetAutoCentering({macCenterX, macCenterZ});
    ff->SetNormalsOrientation(mnoInvert);
    ff->SetUseMeshMaterials(false);
    const std::string text = s.StoredText();
    EXPECT_THAT(text, testing::HasSubstr("AutoCentering = [macCenterX, macCenterZ]"));
    EXPECT_THAT(text, testing::HasSubstr("MaterialLibrary = Lib"));
    EXPECT_THAT(text, testing::HasSubstr("UseMeshMaterials = False"));
    EXPECT_THAT(text, testing::HasSubstr("NormalsOrientation = mnoInvert"));
    // A reference that was not set is left out of the stored text.
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("LightmapLibrary")));
    auto* copy = s.RoundTrip<TGLFreeForm>("Model");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->AutoCentering(), (TMeshAutoCenterings{macCenterX, macCenterZ}));
    // Element 1 is the y factor, set to 3 above; the differing factors would show a mix-up of the
    // components.
    EXPECT_EQ(copy->AutoScaling()->AsVector()[1], 3.0f);
    EXPECT_EQ(copy->NormalsOrientation(), mnoInvert);
    EXPECT_FALSE(copy->UseMeshMaterials());
}

} // namespace

// Where each list's coordinates go with buffer objects: TexCoords and the first extra list have buffers of their
// own and reach the units they are meant for.
class MeshArrays : public test::TGLFixture {};

// Reads back the given number of floats, at 4 bytes each, from the start of the buffer. Binding 0
// afterwards matters because with a buffer bound, later array pointers would be taken as offsets
// into it.
std::vector<float> BufferFloats(GLint buffer, int count)
{
    std::vector<float> values(static_cast<size_t>(count));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer));
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, count * 4, values.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return values;
}

TEST_F(MeshArrays, TexCoordsAndTheFirstExtraListKeepTheirOwnBuffers)
{
    TMeshObject mo;
    for (int i = 0; i < 3; ++i) {
        mo.Vertices()->Add(TAffineVector{float(i), 0, 0});
        mo.TexCoords()->Add(TAffineVector{0.1f * i, 0.2f * i, 0});
        mo.TexCoordsEx(0)->Add(TVector{float(i), 5, 6, 7});
    }
    mo.SetUseVBO(true);
    TGLStateCache states;
    TRenderContextInfo rci{};
    rci.GLStates = &states;
    // Saves the mapping of texture coordinates, which is shared state, so that the change to the
    // second unit is undone by the pop at the end.
    xglPushState();
    // With this mapping TexCoords goes to unit 1, which leaves unit 0 to the first extra list. The
    // two must not end up in one buffer.
    xglMapTexCoordToSecond();
    mo.BindArrays(rci);
    GLint unit0 = 0, unit1 = 0, size0 = 0, size1 = 0, stride1 = 0;
    glClientActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING, &unit0);
    glGetIntegerv(GL_TEXTURE_COORD_ARRAY_SIZE, &size0);
    glClientActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING, &unit1);
    glGetIntegerv(GL_TEXTURE_COORD_ARRAY_SIZE, &size1);
    glGetIntegerv(GL_TEXTURE_COORD_ARRAY_STRIDE, &stride1);
    const bool enabled1 = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
    glClientActiveTexture(GL_TEXTURE0);
    ASSERT_NE(mo.BufferHandle(vbTexCoords), nullptr);
    ASSERT_NE(mo.BufferHandle(vbTexCoordsEx, 0), nullptr);
    EXPECT_EQ(unit0, static_cast<GLint>(mo.BufferHandle(vbTexCoordsEx, 0)->Handle()));
    EXPECT_EQ(unit1, static_cast<GLint>(mo.BufferHandle(vbTexCoords)->Handle()));
    EXPECT_NE(unit0, unit1);
    EXPECT_EQ(size0, 4);
    // Two components are used of the three stored for each vertex, so the stride is 3 x 4 = 12
    // bytes while the size is 2.
    EXPECT_EQ(size1, 2);
    EXPECT_EQ(stride1, 12);
    EXPECT_TRUE(enabled1);
    // Four floats a vertex, so the eight values are the first two vertices, told apart by their
    // first component.
    EXPECT_THAT(BufferFloats(unit0, 8), testing::ElementsAre(0, 5, 6, 7, 1, 5, 6, 7));
    const std::vector<float> tex = BufferFloats(unit1, 6);
    // Three floats a vertex put the second vertex at element 3: 0.1 and then 0.2.
    EXPECT_FLOAT_EQ(tex[3], 0.1f);
    EXPECT_FLOAT_EQ(tex[4], 0.2f);
    // Both units had a coordinate array enabled, so unbinding has to reach each of them and not
    // only the active one.
    mo.UnbindArrays(rci);
    glClientActiveTexture(GL_TEXTURE1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    glClientActiveTexture(GL_TEXTURE0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    xglPopState();
}

} // namespace vx

namespace vx {

TEST_F(MeshArrays, LightmapsBindOnTheSecondUnitAndAnIndexOutsideTheLibraryDrawsWithout)
{
    TComponent owner(nullptr);
    auto* lightmaps = new TGLMaterialLibrary(&owner);
    TGLLibMaterial* map = lightmaps->Materials()->Add();
    map->Material()->Texture()->SetDisabled(false);
    TMeshObject mo;
    mo.SetMode(momFaceGroups);
    mo.SetUseVBO(false);
    for (int i = 0; i < 3; ++i) {
        mo.Vertices()->Add(TAffineVector{float(i), 0, 0});
        mo.LightMapTexCoords()->Add(TAffineVector{0.5f, 0.5f, 0});
    }
    auto* lit = TFGVertexIndexList::CreateOwned(mo.FaceGroups());
    lit->SetLightMapIndex(0);
    auto* stray = TFGVertexIndexList::CreateOwned(mo.FaceGroups());
    // The library holds a single material, at index 0, so 7 points past its end.
    stray->SetLightMapIndex(7);
    TGLStateCache states;
    TRenderContextInfo rci{};
    rci.GLStates = &states;
    rci.lightmapLibrary = lightmaps;
    // The arrays are bound before a lightmap is applied and unbound after the last group, the
    // frame within which the groups' lightmaps change.
    mo.BindArrays(rci);
    lit->ApplyLightMap(rci);
    glActiveTexture(GL_TEXTURE1);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLint envMode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(bound, static_cast<GLint>(map->Material()->Texture()->Handle()));
    // Modulating multiplies the lightmap with the colour from the first unit; replacing would lose
    // the material.
    EXPECT_EQ(envMode, GL_MODULATE);
    EXPECT_NO_THROW(stray->ApplyLightMap(rci));
    glActiveTexture(GL_TEXTURE1);
    // The lightmap of the group before was still on in this unit. An index outside the library
    // must switch it off, or the stray group would be drawn with its neighbour's lightmap.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glActiveTexture(GL_TEXTURE0);
    mo.UnbindArrays(rci);
}

} // namespace vx
