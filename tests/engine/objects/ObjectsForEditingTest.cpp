// The mesh tool's handle cubes: left out of stored scenes with everything under them, coloured by selection, and
// sized and coloured from the shared values when made.
#include "engine/objects/GLObjectsForEditing.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/scene/GLMaterial.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vx {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The colour that selection switches; the tests read it through here and look at no other material
// property.
TColorVector Diffuse(TGLCubeForEdit* cube)
{
    return cube->Material()->FrontProperties()->Diffuse()->Color();
}

TEST(ObjectsForEditing, HandlesAndWhatHangsUnderThemAreNotStored)
{
    test::TObjectsScene s;
    auto* mesh = s.Add<TGLFreeForm>("EditedMesh");
    auto* handle = s.Add<TGLCubeForEdit>("Handle1", mesh);
    handle->Mesh = mesh;
    handle->VertexIndex = 3;
    s.Add<TGLCubeForEdit>("Handle2", mesh);
    // A sphere is an ordinary object, left out here only because its parent is a handle.
    s.Add<TGLSphere>("UnderHandle", handle);
    s.Add<TGLCube>("PlainCube", mesh);
    const std::string text = s.StoredText();
    EXPECT_THAT(text, HasSubstr("EditedMesh"));
    EXPECT_THAT(text, HasSubstr("PlainCube"));
    // Matches both handle names, and UnderHandle too, since that name contains the word.
    EXPECT_THAT(text, Not(HasSubstr("Handle")));
    EXPECT_THAT(text, Not(HasSubstr("UnderHandle")));
    EXPECT_THAT(text, Not(HasSubstr("TGLCubeForEdit")));
}

TEST(ObjectsForEditing, SelectionSwitchesTheFrontDiffuseColour)
{
    TGLCubeForEdit cube(nullptr);
    EXPECT_FALSE(cube.Selected());
    EXPECT_EQ(Diffuse(&cube), (TColorVector{1.0f, 0.498039f, 0.0f, 1.0f}));
    cube.SetSelected(true);
    EXPECT_EQ(Diffuse(&cube), (TColorVector{0.196078f, 0.6f, 0.8f, 1.0f}));
    // Selecting again changes nothing, not even a colour set meanwhile.
    cube.Material()->FrontProperties()->Diffuse()->SetColor(TColorVector{0, 0, 1, 1});
    // The cube is already selected, so the blue set by hand must survive; only a real change of
    // state writes a colour.
    cube.SetSelected(true);
    EXPECT_EQ(Diffuse(&cube), (TColorVector{0, 0, 1, 1}));
    cube.SetSelected(false);
    EXPECT_FALSE(cube.Selected());
    // Deselecting writes the shared marker colour and does not restore the blue that was there
    // before.
    EXPECT_EQ(Diffuse(&cube), MarkerColor);
}

TEST(ObjectsForEditing, NewHandlesTakeTheSharedSizeAndColours)
{
    EXPECT_EQ(MarkerSize, 0.05f);
    // The shared values are globals used by other tests, so they are saved here and put back.
    const float size = MarkerSize;
    const TColorVector colour = MarkerColor;
    MarkerSize = 0.1f;
    MarkerColor = {0, 1, 0, 1};
    TGLCubeForEdit cube(nullptr);
    // Restored before the checks: a handle that read the shared values late, not when made, would
    // show 0.05 instead of 0.1.
    MarkerSize = size;
    MarkerColor = colour;
    EXPECT_EQ(cube.CubeWidth(), 0.1f);
    EXPECT_EQ(cube.CubeHeight(), 0.1f);
    EXPECT_EQ(cube.CubeDepth(), 0.1f);
    EXPECT_EQ(Diffuse(&cube), (TColorVector{0, 1, 0, 1}));
    EXPECT_EQ(TGLCubeForEdit(nullptr).CubeWidth(), 0.05f);
}

} // namespace
} // namespace vx
