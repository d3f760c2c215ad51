// The procedural tree: its growth from the seed and the shape values, the rebuild rules, the text format (also
// under a comma-decimal locale and against bad input), the copy into mesh objects, what it stores, and a picture.
#include "engine/objects/GLTree.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/scene/GLTexture.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "rtl/graphics/Graphics.h"
#include "rtl/System.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TObjectsScene;
using test::TRGB;

// Copies the entries out, because a rebuild clears and refills the tree's own lists. A pointer
// kept from before would then show the new growth, or memory no longer in use.
std::vector<TAffineVector> Items(const TAffineVectorList& list)
{
    return std::vector<TAffineVector>(list.List(), list.List() + list.Count());
}

std::vector<int32_t> Items(const TIntegerList& list)
{
    return std::vector<int32_t>(list.List(), list.List() + list.Count());
}

std::string Saved(TGLTree& tree)
{
    TMemoryStream stream;
    tree.SaveToStream(stream);
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// Rewinds between writing and reading, since the load starts at the stream's current position. The
// text goes in by its length, without a terminating zero.
void Load(TGLTree& tree, const std::string& text)
{
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    stream.SetPosition(0);
    tree.LoadFromStream(stream);
}

class Tree : public ::testing::Test {
protected:
    // The owner has to be declared before the tree, because members are initialised in that order
    // and the tree registers with the owner. The owner also frees the tree, so the fixture does
    // not delete it.
    Tree() : owner(nullptr), tree(new TGLTree(&owner)) {}
    TComponent owner;
    TGLTree* tree;
};

TEST_F(Tree, ConstructorValues)
{
    EXPECT_EQ(tree->Depth(), 5);
    EXPECT_EQ(tree->BranchFacets(), 6);
    EXPECT_EQ(tree->LeafSize(), 0.1f);
    EXPECT_EQ(tree->BranchSize(), 1);
    EXPECT_EQ(tree->BranchNoise(), 0.7f);
    EXPECT_EQ(tree->BranchAngleBias(), 0.6f);
    EXPECT_EQ(tree->BranchAngle(), 0.4f);
    EXPECT_EQ(tree->BranchTwist(), 45);
    EXPECT_EQ(tree->BranchRadius(), 0.12f);
    EXPECT_EQ(tree->LeafThreshold(), 0.02f);
    EXPECT_EQ(tree->CentralLeaderBias(), 0);
    EXPECT_FALSE(tree->CentralLeader());
    EXPECT_EQ(tree->Seed(), 0);
    EXPECT_FALSE(tree->AutoCenter());
    EXPECT_TRUE(tree->AutoRebuild());
    EXPECT_EQ(tree->CenterBranchConstant(), 0.5f);
    // Constructing grows nothing. A test that looks at vertices must first cause a build, with
    // GetExtents or, while AutoRebuild is on, with a setter such as SetSeed.
    EXPECT_EQ(tree->Branches()->Vertices()->Count(), 0) << "grown at the first build";
    ASSERT_NE(tree->Noise(), nullptr);
}

TEST_F(Tree, TheSameSeedGrowsTheSameBits)
{
    tree->SetSeed(7);
    const std::vector<TAffineVector> first = Items(*tree->Branches()->Vertices());
    const std::vector<TAffineVector> leaves = Items(*tree->Leaves()->Vertices());
    ASSERT_GT(first.size(), 100u);
    // Disturbs the global random state before the second growth. If growing drew from that state
    // without starting again from the tree's seed, the bits below would differ.
    RandSeed = 99;
    tree->ForceTotalRebuild();
    const std::vector<TAffineVector> again = Items(*tree->Branches()->Vertices());
    ASSERT_EQ(again.size(), first.size());
    // Compares bits, not float values, so even a zero that changed its sign would count as a
    // difference.
    EXPECT_EQ(std::memcmp(again.data(), first.data(), first.size() * sizeof(TAffineVector)), 0);
    EXPECT_EQ(Items(*tree->Leaves()->Vertices()).size(), leaves.size());
    tree->SetSeed(8);
    const std::vector<TAffineVector> other = Items(*tree->Branches()->Vertices());
    // The sizes are compared first, and a difference ends the expression there, so memcmp runs
    // only on lists of equal length and cannot read past the shorter one.
    EXPECT_TRUE(other.size() != first.size() ||
                std::memcmp(other.data(), first.data(), first.size() * sizeof(TAffineVector)) != 0);
}

TEST_F(Tree, OneSegmentAndThreeLeaves)
{
    // Two ways to stop after the first segment: a depth of 1, or a leaf threshold of 2, far above
    // the default 0.02. Both must give the same geometry.
    for (const bool byThreshold : {false, true}) {
        TGLTree t(nullptr);
        if (byThreshold)
            t.SetLeafThreshold(2);
        else
            t.SetDepth(1);
        // The extents are not looked at here; asking for them makes the tree grow.
        TAffineVector min, max;
        t.GetExtents(min, max);
        TGLTreeBranches& b = *t.Branches();
        // Six facets need seven vertices a ring. The last one repeats the first one's place, so
        // that the texture can end at column 1 there instead of running back to 0.
        const int ring = 7;
        ASSERT_EQ(b.Vertices()->Count(), 2 * ring) << byThreshold;
        EXPECT_EQ(b.Count(), 1);
        EXPECT_EQ(t.Leaves()->Count(), 3);
        EXPECT_EQ(t.Leaves()->Vertices()->Count(), 12);
        EXPECT_EQ(t.Leaves()->Normals()->Count(), 3);
        // The lower ring at z = R lowered by R to 0, radius R; the upper at 1 − 2R.
        const TAffineVector v0 = (*b.Vertices())[0];
        EXPECT_NEAR(v0[0], 0.12f, 1e-6f);
        EXPECT_NEAR(v0[1], 0, 1e-6f);
        EXPECT_NEAR(v0[2], 0, 1e-6f);
        // Vertex 3 of six steps lies at 180 degrees, so the radius 0.12 appears as x = −0.12.
        EXPECT_NEAR((*b.Vertices())[3][0], -0.12f, 1e-6f) << "half way round";
        // The upper ring starts at index 7. With the branch size 1 and the radius 0.12 its height
        // is 1 − 2 × 0.12 = 0.76.
        EXPECT_NEAR((*b.Vertices())[ring][2], 0.76f, 1e-6f);
        // The strip: Upper[0], Lower[0], Upper[1], Lower[1], …
        const std::vector<int32_t> strip = Items(*b.Indices());
        // Two indices for each of the seven columns. The last pair, 13 and 6, are the repeated
        // vertices that close the tube.
        ASSERT_EQ(strip.size(), 14u);
        EXPECT_EQ(strip[0], 7);
        EXPECT_EQ(strip[1], 0);
        EXPECT_EQ(strip[12], 13);
        EXPECT_EQ(strip[13], 6);
        // Texture rows 0 and 1 − 2R, columns j / F.
        EXPECT_NEAR((*b.TexCoords())[ring + 3][0], 0.5f, 1e-6f);
        EXPECT_NEAR((*b.TexCoords())[ring + 3][1], 0.76f, 1e-6f);
        // The leaves' texture corners.
        const TAffineVector corners[4] = {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        // Offset 8 skips the four corners of each of the first two leaves, so this reads the third
        // leaf and shows that later leaves get the same corners as well.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ((*t.Leaves()->TexCoords())[8 + k], corners[k]);
        // A leaf is a 2LS × 2LS square.
        const TAffineVectorList& lv = *t.Leaves()->Vertices();
        EXPECT_NEAR(VectorDistance(lv[0], lv[1]), 0.2f, 1e-5f);
    }
}

TEST_F(Tree, WithoutAutoRebuildNothingChangesUntilRebuildTree)
{
    TAffineVector min, max;
    tree->GetExtents(min, max);
    const std::vector<TAffineVector> before = Items(*tree->Branches()->Vertices());
    tree->SetAutoRebuild(false);
    // With AutoRebuild off the setter just stores the value. The vertices must stay the same to
    // the bit, not merely in number.
    tree->SetBranchAngle(0.7f);
    EXPECT_EQ(Items(*tree->Branches()->Vertices()).size(), before.size());
    EXPECT_EQ(std::memcmp(tree->Branches()->Vertices()->List(), before.data(), before.size() * sizeof(TAffineVector)),
              0);
    tree->RebuildTree();
    EXPECT_EQ(tree->Branches()->Vertices()->Count(), 0) << "cleared, grown at the next build";
    tree->GetExtents(min, max);
    const std::vector<TAffineVector> after = Items(*tree->Branches()->Vertices());
    EXPECT_TRUE(after.size() != before.size() ||
                std::memcmp(after.data(), before.data(), before.size() * sizeof(TAffineVector)) != 0);
}

TEST_F(Tree, AFarBranchAngleStillGrowsFiniteVertices)
{
    // Both values are far from the defaults 0.4 and 0.5. The test guards the vertices against
    // infinities and NaN, which would spread into the extents and the drawing.
    tree->SetBranchAngle(3);
    tree->SetCenterBranchConstant(-5);
    TAffineVector min, max;
    tree->GetExtents(min, max);
    for (const TAffineVectorList* list : {tree->Branches()->Vertices(), tree->Leaves()->Vertices()})
        for (int i = 0; i < list->Count(); ++i)
            for (float c : (*list)[i])
                ASSERT_TRUE(std::isfinite(c))
                    << i << " of " << list->Count() << (list == tree->Leaves()->Vertices() ? " leaf" : " branch") << " "
                    << (*list)[i][0] << " " << (*list)[i][1] << " " << (*list)[i][2];
    // Without leaves the loop above would have had no leaf vertices to check and would have passed
    // for nothing.
    EXPECT_GT(tree->Leaves()->Count(), 0);
}

TEST_F(Tree, MisuseFailsItsAssertions)
{
    TGLTreeBranch branch(nullptr, nullptr);
    TGLTreeBranchNoise noise;
    try {
        // The branch has neither an owner nor a parent. The call must stop at its assertion before
        // it follows one of the null pointers.
        branch.BuildBranch(&noise, TMatrix{}, 0, 0, 0);
        ADD_FAILURE();
    } catch (const EAssertionFailed& e) {
        EXPECT_NE(std::string(e.Message()).find("Incorrect use of TGLTreeBranch"), std::string::npos);
    }
    TGLTreeBranches branches(nullptr);
    try {
        branches.Initialize();
        ADD_FAILURE();
    } catch (const EAssertionFailed& e) {
        EXPECT_NE(std::string(e.Message()).find("Incorrect use of TGLTreeBranches"), std::string::npos);
    }
    // The setter refuses the value before storing it, so the tree keeps its six facets and a later
    // build cannot run with none.
    EXPECT_THROW(tree->SetBranchFacets(0), EPropertyError);
    EXPECT_EQ(tree->BranchFacets(), 6);
}

// The exact text for a tree with constructor values: a key and a value per line, CR LF endings,
// fractions with two decimals, names in quotes. Changing the order or the rounding of a value
// breaks this test.
const char* const cDefaultText = "depth, 5\r\nbranch_facets, 6\r\nleaf_size, 0.10\r\nbranch_size, 1.00\r\n"
                                 "branch_noise, 0.70\r\nbranch_angle_bias, 0.60\r\nbranch_angle, 0.40\r\n"
                                 "branch_twist, 45.00\r\nbranch_radius, 0.12\r\nleaf_threshold, 0.02\r\n"
                                 "central_leader_bias, 0.00\r\ncentral_leader, false\r\nseed, 0\r\n"
                                 "leaf_front_material_name, \"\"\r\nleaf_back_material_name, \"\"\r\n"
                                 "branch_material_name, \"\"\r\n";

TEST_F(Tree, TheTextFormatIgnoresTheLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The pointer from setlocale may be overwritten by the next call, so the name is copied before
    // the locale is switched.
    const std::string saved = previous != nullptr ? previous : "C";
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const std::string text = Saved(*tree);
    // Restored before the checks, so that a failing one cannot leave the comma locale behind for
    // the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(comma) << "the de_DE.UTF-8 locale is missing (scripts/setup makes it)";
    EXPECT_EQ(text, cDefaultText);
}

TEST_F(Tree, ValuesReadBackToTwoDecimals)
{
    TGLTree source(nullptr);
    source.SetDepth(3);
    source.SetBranchFacets(5);
    // The file keeps two decimals, so 0.123 comes back as 0.12 and the angle 0.456 as 0.46. A
    // twist of −12.5 fits and returns unchanged.
    source.SetLeafSize(0.123f);
    source.SetBranchAngle(0.456f);
    source.SetBranchTwist(-12.5f);
    source.SetCentralLeader(true);
    source.SetSeed(-42);
    // The comma is part of the name. Without the quotes in the file, the reader could not tell it
    // from the one that separates key and value.
    source.SetLeafMaterialName("leaf, front");
    source.SetBranchMaterialName("bark");
    Load(*tree, Saved(source));
    EXPECT_EQ(tree->Depth(), 3);
    EXPECT_EQ(tree->BranchFacets(), 5);
    EXPECT_EQ(tree->LeafSize(), 0.12f);
    EXPECT_EQ(tree->BranchAngle(), 0.46f);
    EXPECT_EQ(tree->BranchTwist(), -12.5f);
    EXPECT_TRUE(tree->CentralLeader());
    EXPECT_EQ(tree->Seed(), -42);
    EXPECT_EQ(tree->LeafMaterialName(), "leaf, front");
    EXPECT_EQ(tree->LeafBackMaterialName(), "");
    EXPECT_EQ(tree->BranchMaterialName(), "bark");
    EXPECT_GT(tree->Branches()->Vertices()->Count(), 0) << "grown at once";
    // A ring of five facets has six vertices, so whole rings give a multiple of six. A remainder
    // would point to vertices left from the six-facet default.
    EXPECT_EQ(tree->Branches()->Vertices()->Count() % 6, 0) << "rings of five facets";
}

TEST_F(Tree, QuotesInANameAreDoubledAndReadBack)
{
    TGLTree source(nullptr);
    source.SetBranchMaterialName("old \"oak\", dark");
    // A name that is a single quote is written as four: the doubled quote inside the surrounding
    // pair.
    source.SetLeafMaterialName("\"");
    const std::string text = Saved(source);
    EXPECT_NE(text.find("\r\nbranch_material_name, \"old \"\"oak\"\", dark\"\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nleaf_front_material_name, \"\"\"\"\r\n"), std::string::npos) << text;
    Load(*tree, text);
    EXPECT_EQ(tree->BranchMaterialName(), "old \"oak\", dark");
    EXPECT_EQ(tree->LeafMaterialName(), "\"");
}

TEST_F(Tree, CommaDecimalsCommentsAndShortLines)
{
    // The first comma ends the key, so in "leaf_size, 0,25" the second one is the decimal mark.
    // Text after # is dropped, keys and booleans ignore case, a bare LF ends a line, a line
    // without a value and an unknown key are passed over, and the last line needs no ending.
    Load(*tree, "# a tree written under a comma-decimal locale\r\n"
                "leaf_size, 0,25\r\n"
                "branch_twist, -12,50 # degrees\r\n"
                "DEPTH, 2\n"
                "lonely\r\n"
                "central_leader, TRUE\r\n"
                "unknown_key, 3\r\n"
                "branch_material_name, \"rough bark\"");
    EXPECT_EQ(tree->LeafSize(), 0.25f);
    EXPECT_EQ(tree->BranchTwist(), -12.5f);
    EXPECT_EQ(tree->Depth(), 2);
    EXPECT_TRUE(tree->CentralLeader());
    EXPECT_EQ(tree->BranchMaterialName(), "rough bark");
    EXPECT_EQ(tree->BranchSize(), 1) << "keys not in the file keep their values";
}

TEST_F(Tree, ABadNumberChangesNothing)
{
    TAffineVector min, max;
    // Grows the tree first, so that a load which clears it before failing shows up as a changed
    // vertex count.
    tree->GetExtents(min, max);
    const int vertices = tree->Branches()->Vertices()->Count();
    // The first two texts put a good value in front of a bad one. Since the good value must not
    // arrive either, the whole text has to be read before a property is set. The other two hold
    // facet counts that are whole numbers but out of range.
    for (const char* text : {"depth, 3\r\nleaf_size, abc\r\n", "leaf_size, 0.3\r\ndepth, 2.5\r\n",
                             "branch_facets, 0\r\n", "branch_facets, 100000\r\n"}) {
        EXPECT_THROW(Load(*tree, text), EConvertError) << text;
        EXPECT_EQ(tree->Depth(), 5);
        EXPECT_EQ(tree->LeafSize(), 0.1f);
        EXPECT_EQ(tree->BranchFacets(), 6);
        EXPECT_EQ(tree->Branches()->Vertices()->Count(), vertices);
    }
}

// A stored depth far beyond any call stack: the growth stops only at the branch vertex cap (2^22), deep chains
// included, and the tree is freed again without recursion.
TEST_F(Tree, AnyDepthGrowsWithoutRunningOutOfStack)
{
    // One facet makes the rings as small as they get, two vertices each, so the vertex cap leaves
    // room for very long chains of branches.
    Load(*tree, "depth, 1000000\r\nbranch_facets, 1\r\n");
    EXPECT_EQ(tree->Depth(), 1000000);
    const TGLTreeBranches& branches = *tree->Branches();
    EXPECT_LE(branches.Vertices()->Count(), 1 << 22);
    int deepest = 0;
    // Finds the deepest level by climbing the parents in a loop, without recursion. Stopping once
    // a chain passes 10000 keeps this short, since climbing from each of a great many deep
    // branches would take very long.
    for (const TGLTreeBranch* branch : branches.BranchList()) {
        int level = 0;
        for (const TGLTreeBranch* b = branch; b->Parent() != nullptr && level < 100000; b = b->Parent())
            ++level;
        deepest = std::max(deepest, level);
        if (deepest > 10000)
            break;
    }
    EXPECT_GT(deepest, 10000);
    // With one facet a strip has 2 × 2 = 4 indices, and 4 more join it to the next one. For n
    // branches that is 4n + 4(n − 1), which also holds where the cap ended the growth.
    EXPECT_EQ(branches.Indices()->Count(), 4 * static_cast<int>(branches.BranchList().size()) +
                                               4 * (static_cast<int>(branches.BranchList().size()) - 1));

    // A second deep tree with the default six facets. It is a local, so it is destroyed before the
    // fixture's owner, and freeing its chains is part of what is tested.
    TGLTree other(&owner);
    other.SetDepth(100000);
    TAffineVector min, max;
    other.GetExtents(min, max);
    EXPECT_TRUE(std::isfinite(min[0]) && std::isfinite(max[2]));
    EXPECT_GT(other.Branches()->BranchList().size(), 100u);
}

TEST_F(Tree, FilesThroughTheSafeSave)
{
    TTempFolder folder("vx_tree");
    const std::string name = (folder.Path() / "oak.tree").string();
    // Two decimals hold 0.3 without loss, so the value can be compared exactly after the trip
    // through the file.
    tree->SetLeafSize(0.3f);
    tree->SaveToFile(name);
    TGLTree copy(nullptr);
    copy.LoadFromFile(name);
    EXPECT_EQ(copy.LeafSize(), 0.3f);
    EXPECT_THROW(copy.LoadFromFile((folder.Path() / "missing.tree").string()), Exception);
}

TEST_F(Tree, BuildMeshFaceGroups)
{
    tree->SetDepth(2);
    tree->SetBranchMaterialName("bark");
    tree->SetLeafMaterialName("front");
    tree->SetLeafBackMaterialName("back");
    auto* mesh = new TGLFreeForm(&owner);
    tree->BuildMesh(mesh);
    ASSERT_EQ(mesh->MeshObjects()->Count(), 2);
    TMeshObject* branches = mesh->MeshObjects()->Items(0);
    TMeshObject* leaves = mesh->MeshObjects()->Items(1);
    EXPECT_EQ(branches->Mode(), momFaceGroups);
    // A strip of seven columns has 14 indices. The integer division drops the indices between
    // strips, which works while those add up to fewer than 14, as in this tree of depth 2.
    const int strips = tree->Branches()->Indices()->Count() / 14;
    ASSERT_EQ(branches->FaceGroups()->Count(), strips);
    auto* strip = dynamic_cast<TFGVertexIndexList*>(branches->FaceGroups()->Items(0));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->Mode(), fgmmTriangleStrip);
    EXPECT_EQ(strip->MaterialName(), "bark");
    EXPECT_EQ(Items(*strip->VertexIndices()),
              std::vector<int32_t>(tree->Branches()->Indices()->List(), tree->Branches()->Indices()->List() + 14));
    EXPECT_EQ(branches->Vertices()->Count(), tree->Branches()->Vertices()->Count());

    const int leafCount = tree->Leaves()->Count();
    // A leaf becomes two face groups, one for each side, so that the sides can have different
    // materials.
    ASSERT_EQ(leaves->FaceGroups()->Count(), 2 * leafCount);
    EXPECT_EQ(leaves->Normals()->Count(), 2 * leafCount);
    // The mesh holds the leaf normals first and then the same ones negated, so the back of leaf 1
    // uses entry leafCount + 1.
    TAffineVector negated = (*tree->Leaves()->Normals())[1];
    NegateVector(negated);
    EXPECT_EQ((*leaves->Normals())[leafCount + 1], negated);
    // Front and back alternate: leaf i has its groups at 2i and 2i + 1. Groups 2 and 3 are leaf 1,
    // chosen because its indices differ from the zero-based start.
    auto* front = dynamic_cast<TFGVertexNormalTexIndexList*>(leaves->FaceGroups()->Items(2));
    auto* back = dynamic_cast<TFGVertexNormalTexIndexList*>(leaves->FaceGroups()->Items(3));
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(front->MaterialName(), "front");
    // Leaf 1 owns vertices 4 to 7, stored around the square. A strip needs them in zigzag, so the
    // last two trade places.
    EXPECT_EQ(Items(*front->VertexIndices()), (std::vector<int32_t>{4, 5, 7, 6}));
    EXPECT_EQ(Items(*front->NormalIndices()), (std::vector<int32_t>{1, 1, 1, 1}));
    EXPECT_EQ(Items(*front->TexCoordIndices()), (std::vector<int32_t>{0, 1, 3, 2}));
    EXPECT_EQ(back->MaterialName(), "back");
    // Swapping the middle two indices turns the winding round, so this side faces the other way.
    // The texture indices below are swapped in the same manner and keep their corners.
    EXPECT_EQ(Items(*back->VertexIndices()), (std::vector<int32_t>{4, 7, 5, 6}));
    const int32_t b = leafCount + 1;
    EXPECT_EQ(Items(*back->NormalIndices()), (std::vector<int32_t>{b, b, b, b}));
    EXPECT_EQ(Items(*back->TexCoordIndices()), (std::vector<int32_t>{0, 3, 1, 2}));
    // A null mesh has to be accepted without an error; there is nothing to check afterwards.
    tree->BuildMesh(nullptr);
}

TEST(TreeStreaming, DefaultsAndChangedValuesRoundTrip)
{
    TObjectsScene s;
    s.Add<TGLTree>("Plain");
    auto* tree = s.Add<TGLTree>("Tree");
    tree->SetDepth(3);
    tree->SetBranchAngle(0.5f);
    tree->SetSeed(5);
    tree->SetAutoCenter(true);
    tree->SetLeafMaterialName("leaf");
    // Has a seed and otherwise default values, so that its copy can be compared with a tree made
    // directly from the same seed.
    s.Add<TGLTree>("Seeded")->SetSeed(9);
    const std::string text = s.StoredText();
    EXPECT_NE(text.find("Depth = 3"), std::string::npos);
    EXPECT_NE(text.find("AutoRebuild = True"), std::string::npos) << "no RTTI default: stored";
    auto* copy = s.RoundTrip<TGLTree>("Tree");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Depth(), 3);
    EXPECT_EQ(copy->BranchAngle(), 0.5f);
    EXPECT_EQ(copy->Seed(), 5);
    EXPECT_TRUE(copy->AutoCenter());
    EXPECT_EQ(copy->LeafMaterialName(), "leaf");
    // Grown once when loaded, whatever the setters grew while the properties were read: the seed grows the tree at
    // once, and no later property clears it.
    auto* seeded = dynamic_cast<TGLTree*>(s.copy->FindSceneObject("Seeded"));
    ASSERT_NE(seeded, nullptr);
    TGLTree fresh(nullptr);
    fresh.SetSeed(9);
    EXPECT_EQ(seeded->Branches()->Vertices()->Count(), fresh.Branches()->Vertices()->Count());
    EXPECT_EQ(seeded->Leaves()->Count(), fresh.Leaves()->Count());
    // The list of branches and the count must agree. A second growth on top of the first, without
    // clearing in between, could leave the two apart.
    EXPECT_EQ(seeded->Branches()->BranchList().size(), static_cast<size_t>(seeded->Branches()->Count()));
    // Loading through the property setters has to end with the same bits as setting the seed by
    // hand.
    EXPECT_EQ(std::memcmp(seeded->Branches()->Vertices()->List(), fresh.Branches()->Vertices()->List(),
                          sizeof(TAffineVector) * static_cast<size_t>(fresh.Branches()->Vertices()->Count())),
              0);
    auto* plain = dynamic_cast<TGLTree*>(s.copy->FindSceneObject("Plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Depth(), 5);
    EXPECT_EQ(plain->BranchTwist(), 45);
}

// The named materials are looked up and prepared only for a frame that rebuilds the tree's list: a texture whose
// handle is dropped behind the tree's back is made again only once a name change rebuilds it.
TEST(TreeMaterials, PreparedOnlyWhenTheListIsRebuilt)
{
    TObjectsScene s;
    auto* library = new TGLMaterialLibrary(s.owner.get());
    TGLLibMaterial* bark = library->Materials()->Add();
    bark->SetName("bark");
    TBitmap picture;
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(4, 4);
    TGLTexture* texture = bark->Material()->Texture();
    // The image class is named first, so that the cast in the next line meets an image that has a
    // picture.
    texture->SetImageClassName("TGLPersistentImage");
    static_cast<TGLPictureImage*>(texture->Image())->Picture()->Assign(&picture);
    texture->SetDisabled(false);
    auto* tree = s.Add<TGLTree>("Tree");
    tree->SetMaterialLibrary(library);
    tree->SetBranchMaterialName("bark");
    // The first frame builds the tree's list and so prepares the bark texture. The handle checked
    // next is the starting point for the rest of the test.
    s.Frame();
    ASSERT_TRUE(texture->IsHandleAllocated());
    // The handle belongs to this rendering context, so the context has to be current while the
    // handle is destroyed.
    s.viewer->Buffer()->RenderingContext()->Activate();
    texture->DestroyHandles();
    s.viewer->Buffer()->RenderingContext()->Deactivate();
    s.Frame();
    EXPECT_FALSE(texture->IsHandleAllocated()) << "nothing looked up for a compiled list";
    // The name is changed away and back. The tree ends with the same material as before, so the
    // new handle can come only from the rebuild.
    tree->SetBranchMaterialName("");
    tree->SetBranchMaterialName("bark");
    s.Frame();
    EXPECT_TRUE(texture->IsHandleAllocated());
}

// The default tree standing up, bark and leaves from a library, lit from the eye.
TEST(TreePictures, DefaultTreeWithBarkAndLeaves)
{
    TObjectsScene s;
    s.viewer->Buffer()->SetLighting(true);
    auto* light = s.Add<TGLLightSource>("Light");
    light->SetLightStyle(lsOmni);
    // The light stands on the viewer's side of the tree, so the surfaces in sight are lit and bark
    // and leaves can be told apart by colour.
    light->Position()->SetPoint(0, 0, 10);
    auto* library = new TGLMaterialLibrary(s.owner.get());
    const std::pair<const char*, TColorVector> materials[] = {
        {"bark", {0.6f, 0.4f, 0.2f, 1}}, {"leaf", {0.1f, 0.9f, 0.1f, 1}}, {"leafBack", {0.9f, 0.9f, 0.1f, 1}}};
    for (const auto& [name, colour] : materials) {
        TGLLibMaterial* m = library->Materials()->Add();
        m->SetName(name);
        m->Material()->SetBlendingMode(bmOpaque);
        m->Material()->FrontProperties()->Diffuse()->SetColor(colour);
    }
    auto* tree = s.Add<TGLTree>("Tree");
    tree->SetMaterialLibrary(library);
    tree->SetBranchMaterialName("bark");
    tree->SetLeafMaterialName("leaf");
    tree->SetLeafBackMaterialName("leafBack");
    tree->SetLeafSize(0.15f);
    // Puts the global generator into a known state before growing again, so that numbers drawn by
    // earlier tests cannot change the picture.
    RandSeed = 1;
    tree->ForceTotalRebuild();
    // Its length along +Y, its Y axis towards the eye.
    tree->Direction()->SetVector(0, 1, 0);
    tree->Up()->SetVector(0, 0, 1);
    // Lowers the foot of the tree and enlarges it, so that the trunk crosses the row at −1.5 which
    // is sampled below.
    tree->Position()->SetPoint(0, -1.8f, 0);
    tree->Scale()->SetVector(1.2f, 1.2f, 1.2f);
    test::TRGBAImage image = s.Frame();
    EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden("tree_default")));
    // The trunk: bark at the bottom middle, nothing beside it.
    const TRGB trunk = TObjectsScene::At(image, 32, TObjectsScene::Row(-1.5f));
    // Bark has red 0.6 against blue 0.2, about 102 steps apart in full light. A margin of 30
    // leaves room for shading and still rules out black or grey.
    EXPECT_GT(trunk[0], trunk[2] + 30) << "brown";
    EXPECT_EQ(TObjectsScene::At(image, TObjectsScene::Column(-1.2f), TObjectsScene::Row(-1.6f)), (TRGB{0, 0, 0}));
    int leafPixels = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const TRGB p = TObjectsScene::At(image, x, y);
            // Green must lead both red and blue. Bark fails because its red is stronger, and the
            // yellow leaf backs fail because their red equals their green, so the count covers
            // leaf fronts.
            if (p[1] > p[0] + 40 && p[1] > p[2] + 40)
                ++leafPixels;
        }
    EXPECT_GT(leafPixels, 10) << "green leaves in the crown";
}

TEST(TreeDeclarations, ReadOnlyPartsScriptsReach)
{
    TComponent owner(nullptr);
    auto* tree = new TGLTree(&owner);
    EXPECT_EQ(tree->Leaves()->Owner(), tree);
    EXPECT_EQ(tree->Branches()->Owner(), tree);
    tree->SetDepth(2);
    TAffineVector min, max;
    tree->GetExtents(min, max);
    TGLTreeBranch* root = tree->Branches()->Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Owner(), tree->Branches());
    EXPECT_EQ(root->Parent(), nullptr);
    // The root has no parent, which shows as a null Parent and the ID −1. IDs count from 0 in the
    // order of growth, so the root's left child is 1.
    EXPECT_EQ(root->ParentID(), -1);
    EXPECT_EQ(root->BranchID(), 0);
    ASSERT_NE(root->Left(), nullptr);
    EXPECT_EQ(root->Left()->Parent(), root);
    EXPECT_EQ(root->Left()->BranchID(), 1);
    EXPECT_EQ(tree->Branches()->BranchList().size(), static_cast<size_t>(tree->Branches()->Count()));
    // The rings hold vertex indices, not positions: the root's lower ring has seven entries, and
    // its upper ring starts right behind them at 7.
    EXPECT_EQ(root->Lower()->Count(), 7);
    EXPECT_EQ(root->Upper()->Items(0), 7);
    // A noise node draws its numbers the first time it is needed and then keeps them. If it drew
    // again on each call, the two sides would differ and a tree could not grow the same way twice.
    EXPECT_EQ(tree->Noise()->Left()->BranchNoise(), tree->Noise()->Left()->BranchNoise()) << "drawn once";
    EXPECT_EQ(tree->Branches()->SinList()->Count(), 7);
    // Entry 3 of the six steps is the cosine of 180 degrees. The seventh entry closes the circle,
    // as with the vertices of a ring.
    EXPECT_NEAR(tree->Branches()->CosList()->Items(3), -1, 1e-6f);
    // The dimensions: the largest distance from the origin along each axis.
    const TVector d = tree->AxisAlignedDimensionsUnscaled();
    // The dimension is a half-size measured from the origin, not max − min: extents from −1 to 3
    // give 3, because a box around the origin must reach the farther side.
    EXPECT_EQ(d[0], std::max(std::abs(min[0]), std::abs(max[0])));
    EXPECT_EQ(d[2], std::max(std::abs(min[2]), std::abs(max[2])));
    // A leaf added by hand: the count's rotation about the matrix's direction.
    const int before = tree->Leaves()->Count();
    // The matrix has no rotation and moves by 5 along x, so the new leaf's own turn is the one
    // rotation in its vertices.
    tree->Leaves()->AddNew(TMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}}});
    EXPECT_EQ(tree->Leaves()->Count(), before + 1);
    // Leaves have four vertices each, so the new leaf's first one comes after 4 × before others.
    const TAffineVector first = (*tree->Leaves()->Vertices())[4 * before];
    const float turn = static_cast<float>(before + 1) / 10;
    // Turning (0, −0.1, 0) by an angle a gives x = ±0.1 sin a and y = −0.1 cos a. The absolute
    // value accepts either sense of rotation, and the angle uses the count with the new leaf
    // included.
    EXPECT_NEAR(std::abs(first[0] - 5), 0.1f * std::sin(turn), 1e-5f) << "(0, −LS, 0) turned by Count / 10 about z";
    EXPECT_NEAR(first[1], -0.1f * std::cos(turn), 1e-5f);
}

} // namespace
} // namespace vx
