// Capturing children's geometry in feedback mode and turning it into mesh data.
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLFeedback.h"

#include "FrameScene.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace vx::frametest {
namespace {

// Draws what its function draws each frame (no display list) and counts how often; radius 2.
class TDrawnShape : public TGLBaseSceneObject {
    VX_CLASS(TDrawnShape, TGLBaseSceneObject)
public:
    explicit TDrawnShape(TComponent* AOwner) : TGLBaseSceneObject(AOwner) { SetObjectStyle({osDirectDraw}); }
    void BuildList(TRenderContextInfo&) override
    {
        ++draws;
        // Calling an empty std::function throws, so a shape without a drawing function merely
        // counts the call.
        if (draw)
            draw();
    }
    // A half-size of 2 along x alone gives a bounding radius of exactly 2, which the correction
    // scaling test relies on.
    TVector AxisAlignedDimensionsUnscaled() override { return TVector{2, 0, 0, 0}; }

    std::function<void()> draw;
    int draws = 0;
};

class Feedback : public FrameScene {
protected:
    void SetUp() override
    {
        FrameScene::SetUp();
        feedback = scene->Objects()->AddNewChild<TGLFeedback>();
        shape = feedback->AddNewChild<TDrawnShape>();
        // The offset tells the shape's own space from the feedback object's: a vertex drawn at (1,
        // 0, 0) must be captured as (11, 0, 0).
        shape->Position()->SetPoint(10, 0, 0);
    }

    static void Triangle(float x0, float y0, float x1, float y1, float x2, float y2)
    {
        glBegin(GL_TRIANGLES);
        glVertex3f(x0, y0, 0);
        glVertex3f(x1, y1, 0);
        glVertex3f(x2, y2, 0);
        glEnd();
    }

    static void ExpectPoints(const TAffineVectorList& list, const std::vector<TAffineVector>& expected)
    {
        // A wrong count leaves this helper before the loop can index past the expected points; the
        // calling test still continues.
        ASSERT_EQ(list.Count(), static_cast<int>(expected.size()));
        for (int i = 0; i < list.Count(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(list[i][static_cast<size_t>(k)], expected[static_cast<size_t>(i)][static_cast<size_t>(k)],
                            1e-4)
                    << i << "." << k;
    }

    TGLFeedback* feedback = nullptr;
    TDrawnShape* shape = nullptr;
};

TEST_F(Feedback, InactiveItIsAPlainGroup)
{
    shape->draw = [] { Triangle(0, 0, 1, 0, 0, 1); };
    buffer->Render();
    EXPECT_FALSE(feedback->Buffered());
    EXPECT_EQ(feedback->Buffer()->Count(), 0);
    // One draw is the normal rendering alone, with no capture pass before it.
    EXPECT_EQ(shape->draws, 1);
}

TEST_F(Feedback, ActiveItCapturesTrianglesInItsOwnSpace)
{
    shape->draw = [] { Triangle(0, 0, 1, 0, 0, 1); };
    feedback->SetActive(true);
    buffer->Render();
    // The first draw fills the feedback buffer and the second is the normal rendering.
    EXPECT_EQ(shape->draws, 2);
    EXPECT_TRUE(feedback->Buffered());
    // Distance 10 plus radius 2.
    EXPECT_FLOAT_EQ(feedback->CorrectionScaling(), 12.00001f);

    TAffineVectorList vertices;
    TAffineVectorList normals;
    TAffineVectorList texCoords;
    // This stray point must be gone afterwards: building replaces the contents of the lists
    // instead of appending to them.
    vertices.Add(TAffineVector{7, 7, 7});
    feedback->BuildMeshFromBuffer(&vertices, &normals, &texCoords);
    ExpectPoints(vertices, {{10, 0, 0}, {11, 0, 0}, {10, 1, 0}});
    ExpectPoints(normals, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    EXPECT_EQ(texCoords.Count(), 3);

    // Without texture coordinates in the mode, the list is left alone.
    feedback->SetMode(fm3D);
    // Changing the mode discards the capture, since the number of values stored per vertex depends
    // on the mode.
    EXPECT_FALSE(feedback->Buffered());
    EXPECT_EQ(feedback->Buffer()->Count(), 0);
    buffer->Render();
    TAffineVectorList untouched;
    untouched.Add(TAffineVector{1, 2, 3});
    feedback->BuildMeshFromBuffer(&vertices, nullptr, &untouched);
    ExpectPoints(vertices, {{10, 0, 0}, {11, 0, 0}, {10, 1, 0}});
    EXPECT_EQ(untouched.Count(), 1);
    feedback->SetMode(fm3DColor);
    EXPECT_FALSE(feedback->Buffered());
}

TEST_F(Feedback, OnlyWholeTrianglesMakeMeshData)
{
    // In fm3D: a four-vertex polygon, a pass-through marker, a triangle, then a triangle cut short.
    const float token = static_cast<float>(GL_POLYGON_TOKEN);
    // A polygon is its token, a vertex count and three values per vertex. The quad takes 14
    // values, the marker 2 and the whole triangle 11; the last triangle has 4 of its 9
    // coordinates. The quad is skipped, not split, yet the reader must step over exactly its
    // length to find what follows.
    const std::vector<float> values{token, 4,     0,     0,    0.5f,
                                    1,     0,     0.5f,  1,    1,
                                    0.5f,  0,     1,     0.5f, static_cast<float>(GL_PASS_THROUGH_TOKEN),
                                    42,    token, 3,     0.1f, 0.2f,
                                    0.5f,  0.3f,  0.2f,  0.5f, 0.1f,
                                    0.4f,  1,     token, 3,    0,
                                    0,     0.5f,  1};
    // The mode is set before the buffer is filled by hand, because changing it empties the buffer.
    feedback->SetMode(fm3D);
    TSingleList* buf = feedback->Buffer();
    buf->SetCount(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        (*buf)[static_cast<int>(i)] = values[i];
    TAffineVectorList vertices;
    // A window depth of 0.5 becomes 0.5 * 2 - 1 = 0, and a depth of 1 stays 1.
    feedback->BuildMeshFromBuffer(&vertices);
    // CorrectionScaling is 1 before any capture; z runs from the 0..1 window range back to -1..1.
    ExpectPoints(vertices, {{0.1f, 0.2f, 0}, {0.3f, 0.2f, 0}, {0.1f, 0.4f, 1}});
}

TEST_F(Feedback, IndicesMergeVerticesOfEqualPosition)
{
    // Two triangles sharing an edge.
    shape->draw = [] {
        Triangle(0, 0, 1, 0, 0, 1);
        Triangle(1, 0, 1, 1, 0, 1);
    };
    feedback->SetActive(true);
    feedback->SetMode(fm4DColorTexture);
    buffer->Render();
    TAffineVectorList vertices;
    feedback->BuildMeshFromBuffer(&vertices);
    // Without an index list each triangle keeps its own three vertices, shared or not.
    EXPECT_EQ(vertices.Count(), 6);
    TIntegerList indices;
    feedback->BuildMeshFromBuffer(&vertices, nullptr, nullptr, &indices);
    ExpectPoints(vertices, {{10, 0, 0}, {11, 0, 0}, {10, 1, 0}, {11, 1, 0}});
    ASSERT_EQ(indices.Count(), 6);
    // The second triangle starts at the existing vertex 1, adds (11, 1, 0) as vertex 3 and ends at
    // the existing vertex 2.
    const std::vector<int> expected{0, 1, 2, 1, 3, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(indices[i], expected[static_cast<size_t>(i)]) << i;
}

TEST_F(Feedback, TwoDimensionsAndOverflow)
{
    shape->draw = [] { Triangle(0, 0, 1, 0, 0, 1); };
    feedback->SetActive(true);
    feedback->SetMode(fm2D);
    buffer->Render();
    // A two-dimensional capture carries no depth, so building a mesh from it raises an error
    // instead of returning flat data.
    EXPECT_NE(ErrorOf([&] { feedback->BuildMeshFromBuffer(); }).find("Cannot build mesh from fm2D feedback mode."),
              std::string::npos);

    // Room for four values: a triangle overflows, and nothing is kept.
    feedback->SetMode(fm3D);
    // The size is in bytes: 16 bytes hold four floats, while one triangle in fm3D needs 11.
    feedback->SetMaxBufferSize(16);
    buffer->Render();
    EXPECT_FALSE(feedback->Buffered());
    EXPECT_EQ(feedback->Buffer()->Count(), 0);
    TAffineVectorList vertices;
    feedback->BuildMeshFromBuffer(&vertices);
    // Building from an empty buffer is allowed and yields no vertices.
    EXPECT_EQ(vertices.Count(), 0);
    feedback->SetMaxBufferSize(0xFFFFFFFFu);
    // An oversized request is clamped to 256 MiB rather than refused.
    EXPECT_EQ(feedback->MaxBufferSize(), 256u * 1024 * 1024);
}

TEST_F(Feedback, ARaisingChildLeavesTheStacksBalanced)
{
    shape->draw = [] { throw Exception("child failed"); };
    feedback->SetActive(true);
    // DoRender is called directly below, so the test must make the context current itself, and do
    // so before the first state query.
    buffer->RenderingContext()->Activate();
    auto depths = [] {
        // The model-view stack is left out: a scene object's own bracket stays open when its drawing raises.
        std::vector<GLint> d(4);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &d[0]);
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &d[1]);
        glGetIntegerv(GL_RENDER_MODE, &d[2]);
        glGetIntegerv(GL_MATRIX_MODE, &d[3]);
        return d;
    };
    // The snapshot also holds the render mode and matrix mode, so leaving feedback mode switched
    // on would fail the comparison just as an unpopped stack would.
    const std::vector<GLint> before = depths();
    TRenderContextInfo rci{};
    rci.scene = scene;
    rci.buffer = buffer;
    rci.GLStates = buffer->GLStates();
    // The child's exception must reach the caller with its own message, after the state has been
    // restored.
    EXPECT_EQ(ErrorOf([&] { feedback->DoRender(rci, true, true); }), "child failed");
    EXPECT_EQ(depths(), before);
    buffer->RenderingContext()->Deactivate();
    // Captured once, then the normal drawing still tried.
    EXPECT_EQ(shape->draws, 2);
    // A capture cut short by an exception does not count as buffered.
    EXPECT_FALSE(feedback->Buffered());
}

} // namespace
} // namespace vx::frametest
