// The multi-material shader: one drawing per library material in library order, the depth function around them,
// design state, the library going away, the stored form and a cube drawn with three blended materials.
#include "engine/effects/GLMultiMaterialShader.h"
#include "engine/effects/ShaderTestSupport.h"
#include "engine/effects/StylisedShaderTestSupport.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// A snapshot of the GL state taken in the middle of one drawing. Draw stores them in drawing
// order, so an index into its result is the pass number.
struct TPassState {
    GLint depthFunc = 0;
    bool depthTest = false;
    float diffuseRed = 0;
};

class MultiMaterialShaderGL : public test::TGLFixture {
protected:
    // Draws with the given shader and returns one snapshot per drawing. The callback runs in place
    // of the object's own geometry, after the shader has set up the pass, so it reads what that
    // geometry would have been drawn with.
    std::vector<TPassState> Draw(TGLShader& shader)
    {
        std::vector<TPassState> states;
        const int drawings = drawing.Draw(shader, [&] {
            TPassState s;
            glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
            s.depthTest = glIsEnabled(GL_DEPTH_TEST);
            // Unlit, a material hands its diffuse colour over as the current colour.
            GLfloat diffuse[4] = {0, 0, 0, 0};
            glGetFloatv(GL_CURRENT_COLOR, diffuse);
            s.diffuseRed = diffuse[0];
            states.push_back(s);
        });
        // Ties the helper's own count to the number of callback runs, so that the tests can take
        // the size of the result as the number of drawings.
        EXPECT_EQ(drawings, static_cast<int>(states.size()));
        return states;
    }
    // Gives material i the red value 0.25 x (i + 1): three materials get 0.25, 0.5 and 0.75. These
    // are exact in binary floating point, so a pass can be matched to its material with a plain
    // equality check.
    TGLMaterialLibrary* AddLibrary(int materials)
    {
        auto* library = new TGLMaterialLibrary(owner.get());
        for (int i = 0; i < materials; ++i) {
            TGLLibMaterial* m = library->Materials()->Add();
            m->SetName("M" + std::to_string(i));
            m->Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{0.25f * (i + 1), 0, 0, 1});
        }
        return library;
    }
    // Declared before drawing and so destroyed after it; the shaders and libraries made in the
    // tests are freed with this owner.
    std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
    test::TShaderDrawing drawing;
};

TEST_F(MultiMaterialShaderGL, EachLibraryMaterialDrawsTheObjectOnceInOrder)
{
    auto* shader = new TGLMultiMaterialShader(owner.get());
    EXPECT_EQ(shader->ShaderStyle(), ssReplace);
    EXPECT_FALSE(shader->VisibleAtDesignTime());
    // Without a library the object is drawn once with the state as it stands.
    EXPECT_EQ(Draw(*shader).size(), 1u);

    shader->SetMaterialLibrary(AddLibrary(3));
    const std::vector<TPassState> s = Draw(*shader);
    ASSERT_EQ(s.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(s[i].depthTest);
        // The passes cover the same surface at the same depth. GL_LESS would reject the second and
        // third drawing, while GL_LEQUAL lets equal depths through.
        EXPECT_EQ(s[i].depthFunc, GL_LEQUAL);
        // The red value identifies the material, so this checks the order of the passes as well as
        // their number.
        EXPECT_EQ(s[i].diffuseRed, 0.25f * (i + 1));
    }
    EXPECT_EQ(test::GetInteger(GL_DEPTH_FUNC), GL_LESS);

    // An empty library applies no material: one drawing with the diffuse colour as it was.
    shader->SetMaterialLibrary(AddLibrary(0));
    // With no material to set a colour, the callback should read this grey back; 0.5 red is what
    // the check below looks for.
    glColor4f(0.5f, 0.5f, 0.5f, 1);
    const std::vector<TPassState> empty = Draw(*shader);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].diffuseRed, 0.5f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MultiMaterialShaderGL, InDesignStateOnlyWhenVisibleAtDesignTime)
{
    auto* shader = new TGLMultiMaterialShader(owner.get());
    shader->SetMaterialLibrary(AddLibrary(2));
    shader->SetDesigning(true);
    // GL_ALWAYS differs from both GL_LEQUAL and GL_LESS, so finding it inside the drawing shows
    // that the hidden shader left the depth function alone.
    glDepthFunc(GL_ALWAYS);
    const std::vector<TPassState> hidden = Draw(*shader);
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].depthFunc, GL_ALWAYS);
    shader->SetVisibleAtDesignTime(true);
    EXPECT_EQ(Draw(*shader).size(), 2u);
    // Once the shader takes part, the depth function ends at GL_LESS and not at the GL_ALWAYS set
    // above: the earlier value is not put back.
    EXPECT_EQ(test::GetInteger(GL_DEPTH_FUNC), GL_LESS);
}

TEST_F(MultiMaterialShaderGL, AFreedLibraryIsForgotten)
{
    auto* shader = new TGLMultiMaterialShader(owner.get());
    // A library under another owner.
    auto libraryOwner = std::make_unique<TComponent>(nullptr);
    auto* library = new TGLMaterialLibrary(libraryOwner.get());
    library->Materials()->Add();
    shader->SetMaterialLibrary(library);
    // Frees the library while the shader still refers to it; the shader has to drop its pointer,
    // or the next drawing would follow a dangling one.
    libraryOwner.reset();
    EXPECT_EQ(shader->MaterialLibrary(), nullptr);
    EXPECT_EQ(Draw(*shader).size(), 1u);
}

TEST(MultiMaterialShader, TheLibraryAndTheDesignFlagAreStored)
{
    TComponent owner(nullptr);
    auto* library = new TGLMaterialLibrary(&owner);
    // The reference is stored by component name, so the library needs one before the shader is
    // written.
    library->SetName("Lib");
    auto* shader = new TGLMultiMaterialShader(&owner);
    shader->SetName("Multi");
    shader->SetMaterialLibrary(library);
    shader->SetVisibleAtDesignTime(true);
    const std::string text = test::StoredText(shader);
    EXPECT_NE(text.find("  MaterialLibrary = Lib"), std::string::npos) << text;
    EXPECT_NE(text.find("  VisibleAtDesignTime = True\r\n"), std::string::npos) << text;
    // Cleared before the round trip, so that the stream holds no library name for the ownerless
    // reader to resolve.
    shader->SetMaterialLibrary(nullptr);
    TMemoryStream stream;
    WriteComponentToStream(stream, shader);
    // Writing leaves the position at the end, so the stream is rewound before it is read.
    stream.SetPosition(0);
    TGLMultiMaterialShader read(nullptr);
    ReadComponentFromStream(stream, &read);
    EXPECT_TRUE(read.VisibleAtDesignTime());
    EXPECT_EQ(read.MaterialLibrary(), nullptr);
}

std::string Golden(const std::string& name)
{
    return (test::SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
}

// A unit cube drawn unlit in red, then with green and blue added: white faces.
TEST(MultiMaterialShaderGolden, ACubeOfThreeBlendedMaterials)
{
    test::TObjectsScene s;
    auto* layers = new TGLMaterialLibrary(s.owner.get());
    // One channel per layer, so the sum shows each contribution separately: 0.8, 0.6 and 0.4 of
    // 255 are 204, 153 and 102.
    const TColorVector colours[3] = {{0.8f, 0, 0, 1}, {0, 0.6f, 0, 1}, {0, 0, 0.4f, 1}};
    for (int i = 0; i < 3; ++i) {
        TGLMaterial* m = layers->Materials()->Add()->Material();
        // The first layer replaces what lies behind it and the other two add to it.
        m->SetBlendingMode(i == 0 ? bmOpaque : bmAdditive);
        m->FrontProperties()->Diffuse()->SetColor(colours[i]);
    }
    auto* shader = new TGLMultiMaterialShader(s.owner.get());
    shader->SetMaterialLibrary(layers);
    auto* library = new TGLMaterialLibrary(s.owner.get());
    TGLLibMaterial* surface = library->Materials()->Add();
    surface->SetName("Surface");
    // Two libraries are involved: the cube uses Surface, whose shader in turn draws the cube with
    // the materials of layers.
    surface->SetShader(shader);
    auto* cube = s.Add<TGLCube>("Cube");
    cube->SetCubeWidth(3);
    cube->SetCubeHeight(3);
    cube->SetCubeDepth(3);
    cube->SetTurnAngle(30);
    cube->SetPitchAngle(20);
    cube->Material()->SetMaterialLibrary(library);
    cube->Material()->SetLibMaterialName("Surface");
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, Golden("multi_material_cube")));
    EXPECT_EQ(test::TObjectsScene::At(image, 32, 32), (test::TRGB{204, 153, 102}));
    // The corner lies outside the cube and shows the black background.
    EXPECT_EQ(test::TObjectsScene::At(image, 0, 0), (test::TRGB{0, 0, 0}));
}

} // namespace
} // namespace vx
