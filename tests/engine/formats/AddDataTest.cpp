// Adding a model to a mesh that already has one: a file that fails to read leaves the mesh as it was, whichever
// reader had begun a mesh object when the error came.
#include "FormatsTesting.h"

namespace vx {
namespace {

using fixtures::TLines;

TEST(AddData, AFailedReadLeavesTheMeshObjectsAsTheyWere)
{
    TLines ply;
    ply << "ply"
        << "format ascii 1.0"
        << "element vertex 3"
        << "element face 2"
        << "end_header"
        << "0 0 0"
        << "1 0 0"
        << "0 1 0"
        << "3 0 1 2"
        << "3 0 1 5";
    TLines gts;
    gts << "3 3 1"
        << "0 0 0"
        << "1 0 0"
        << "0 1 0"
        << "1 2"
        << "2 3"
        << "3 1"
        << "1 2 4";
    fixtures::TOctFile oct;
    oct.Vertices = {{0, 0, 0, 0, {0, 0, 0}}, {0, 0, 0, 0, {1, 0, 0}}, {0, 0, 0, 0, {0, 1, 0}}};
    oct.Faces = {{0, 3, 0, -1}, {1, 3, 0, -1}};
    const fixtures::TNmfTriangle triangle{};
    const std::string nmf = fixtures::Nmf({triangle, triangle});
    struct TCase {
        const char* Extension;
        std::string Data;
        std::string Error;
    };
    const TCase cases[] = {
        {"ply", ply.Text(), "PLY: vertex index 5 out of range (line 10)"},
        {"gts", gts.Text(), "GTS: edge number 4 out of range (line 8)"},
        {"oct", fixtures::Oct(oct), "OCT: face vertices 1 + 3 out of range (face 2)"},
        {"nmf", nmf.substr(0, nmf.size() - 10), "NMF: 2 triangles announced, 182 bytes left"},
    };
    for (const TCase& c : cases) {
        TModelFixture model;
        TMeshObject* kept = TMeshObject::CreateOwned(model.Meshes());
        kept->Vertices()->Add(TAffineVector{0, 0, 0}, TAffineVector{1, 0, 0}, TAffineVector{0, 1, 0});
        EXPECT_EQ(model.Add(c.Extension, c.Data), c.Error) << c.Extension;
        ASSERT_EQ(model.Meshes()->Count(), 1) << c.Extension;
        EXPECT_EQ(model.Mesh(0), kept) << c.Extension;
        EXPECT_EQ(kept->Vertices()->Count(), 3) << c.Extension;
        // A good file still adds after the bad one.
        EXPECT_EQ(model.Add("tin", "t 0 0 0 1 0 0 0 1 0\n"), "(no error)") << c.Extension;
        ASSERT_EQ(model.Meshes()->Count(), 2) << c.Extension;
        EXPECT_EQ(model.Mesh(1)->Vertices()->Count(), 3) << c.Extension;
    }
}

} // namespace
} // namespace vx
