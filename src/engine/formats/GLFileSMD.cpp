/*
 * Reads and writes skeletal models and animations as lines of text in three blocks: nodes,
 * skeleton and, for a model, triangles. Loading walks the lines by index; each block reader starts
 * at its first line and answers the index of its "end" line, and the bones must stand before
 * frames and corners can be checked against them. A file with a "triangles" line adds a new
 * skinned mesh object, one without it needs a skinned mesh already loaded and adds frames. Two
 * hash indexes merge equal corners while triangles are read. Saving walks the bones, frames and
 * face groups and collects the text in a buffer that must be flushed at the end.
 */
#include "engine/formats/GLFileSMD.h"

#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryQuaternion.h"
#include "engine/formats/VectorFileReading.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vx {

namespace {

const char* const cFormat = "SMD";
// Deeper bone chains would exhaust the stack of the bones' recursive walks.
constexpr int cMaxBoneDepth = 4096;

// -0 and +0 alike, so that equal values hash alike.
inline uint64_t KeyBits(float value)
{
    // In the default rounding mode -0.0f + 0.0f gives +0.0f, while other numbers keep their bits.
    return std::bit_cast<uint32_t>(value + 0.0f);
}

// Spreads every input bit over the whole word, since TRowTable picks a slot from the low bits
// alone. Each step can be undone (shift-xor, odd multiplier), so two different inputs never
// collide here.
inline uint64_t Mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
}

// The seed chains hashes: a vertex's hash seeds its normal's. The constant added to the third
// component keeps the two halves apart; without it (a, 0, a) would hash to 0 for every a under a
// zero seed.
inline uint64_t HashOf(const TAffineVector& v, uint64_t seed = 0)
{
    return Mix(seed ^ (KeyBits(v[0]) | KeyBits(v[1]) << 32)) ^ Mix(KeyBits(v[2]) + 0x9e3779b97f4a7c15ull);
}

// NaN equals nothing, not even itself: such a value is never looked up.
inline bool Comparable(const TAffineVector& v)
{
    return v[0] == v[0] && v[1] == v[1] && v[2] == v[2];
}

// An open-addressing table of row numbers, found by a hash and told apart by the caller's comparison of rows.
class TRowTable {
public:
    // The slot of the row equal to the key (same says whether a row is), or the empty slot where it would go.
    template <class TSame> size_t Find(uint64_t hash, TSame same) const
    {
        // Linear probing. The mask works as a remainder because the table size is a power of two,
        // and the loop ends because Put keeps at least half the slots empty.
        size_t i = static_cast<size_t>(hash) & mask_;
        while (rows_[i] >= 0 && !same(rows_[i]))
            i = (i + 1) & mask_;
        return i;
    }
    int Row(size_t slot) const { return rows_[slot]; }
    // Puts a row into the empty slot Find answered; the table may grow, which rehashes through hashOf.
    template <class THashOf> void Put(size_t slot, int row, THashOf hashOf)
    {
        // The slot must come from a Find with no Put in between, and the row's data must already
        // be in the caller's list, because growing hashes the stored rows again, this one
        // included. From 1024 slots the 513th row triggers growth to 2048. Slots found earlier are
        // then void.
        rows_[slot] = row;
        if (++used_ * 2 > rows_.size())
            Grow(hashOf);
    }

private:
    template <class THashOf> void Grow(THashOf hashOf)
    {
        std::vector<int> old(rows_.size() * 2, -1);
        old.swap(rows_);
        mask_ = rows_.size() - 1;
        // The stored rows are known to differ, so an empty slot is all that is looked for and no
        // comparison is needed.
        for (const int row : old)
            if (row >= 0) {
                size_t i = static_cast<size_t>(hashOf(row)) & mask_;
                while (rows_[i] >= 0)
                    i = (i + 1) & mask_;
                rows_[i] = row;
            }
    }

    std::vector<int> rows_ = std::vector<int>(1024, -1);
    // Must stay one less than the size of rows_, which must stay a power of two.
    size_t mask_ = 1023;
    size_t used_ = 0;
};

// Answers what FindOrAdd of a skinned mesh object answers, through a hash of position and normal instead of a pass
// over every vertex, and grows the mesh's weight table by doubling instead of a few rows at a time.
class TSkinnedVertexIndex {
public:
    explicit TSkinnedVertexIndex(TSkeletonMeshObject* mesh) : mesh_(mesh)
    {
        // A row counts only if it has a weight entry, a position and a normal, hence the smallest
        // of the counts.
        const int rows = std::min({mesh_->VerticeBoneWeightCount(), mesh_->VerticeBoneWeightCapacity(),
                                   mesh_->Vertices()->Count(), mesh_->Normals()->Count()});
        for (int i = 0; i < rows; ++i)
            Index(i, (*mesh_->Vertices())[i], (*mesh_->Normals())[i]);
    }

    // Corners tied to one bone. With two or more slots per vertex the whole row matters, so the
    // bone becomes a one-link list of weight 1 and takes the other overload; with one slot the
    // bone number alone decides.
    int FindOrAdd(int boneID, const TAffineVector& vertex, const TAffineVector& normal)
    {
        if (mesh_->BonesPerVertex() >= 2) {
            single_[0] = {boneID, 1.0f};
            return FindOrAdd(single_, vertex, normal);
        }
        if (mesh_->BonesPerVertex() > 0) {
            const PVerticesBoneWeights slots = mesh_->VerticesBonesWeights();
            for (int i = First(vertex, normal); i >= 0; i = next_[static_cast<size_t>(i)])
                if (slots[i][0].BoneID == boneID)
                    return i;
        }
        // Room first, then one weight row, one normal and one vertex. The three must stay in step,
        // because the weight slots are read by the vertex's row number.
        Reserve();
        mesh_->AddWeightedBone(boneID, 1.0f);
        return Append(vertex, normal);
    }

    int FindOrAdd(const TVertexBoneWeightDynArray& links, const TAffineVector& vertex, const TAffineVector& normal)
    {
        const PVerticesBoneWeights slots = mesh_->VerticesBonesWeights();
        // Links are compared in order over the slots that both the list and the mesh's rows have.
        // {3: 0.5, 7: 0.5} and {7: 0.5, 3: 0.5} therefore give two vertices, and an empty list
        // matches the first row of equal position and normal.
        const int width = std::min(static_cast<int>(links.size()), mesh_->BonesPerVertex());
        for (int i = First(vertex, normal); i >= 0; i = next_[static_cast<size_t>(i)]) {
            bool same = true;
            for (int k = 0; same && k < width; ++k)
                same = slots[i][k].BoneID == links[static_cast<size_t>(k)].BoneID &&
                       slots[i][k].Weight == links[static_cast<size_t>(k)].Weight;
            if (same)
                return i;
        }
        Reserve();
        mesh_->AddWeightedBones(links);
        return Append(vertex, normal);
    }

private:
    // Must combine the hashes exactly as Slot does, or rows would be lost when the table grows.
    uint64_t HashOfRow(int row) const { return HashOf((*mesh_->Normals())[row], HashOf((*mesh_->Vertices())[row])); }
    // Finds by position and normal alone. Rows that differ only in their bones share one slot and
    // are told apart along the chain.
    size_t Slot(const TAffineVector& vertex, const TAffineVector& normal) const
    {
        const TAffineVectorList& vertices = *mesh_->Vertices();
        const TAffineVectorList& normals = *mesh_->Normals();
        return heads_.Find(HashOf(normal, HashOf(vertex)),
                           [&](int row) { return vertices[row] == vertex && normals[row] == normal; });
    }
    // The first row of the vertex's chain, -1 when none.
    int First(const TAffineVector& vertex, const TAffineVector& normal) const
    {
        // A vertex with a NaN matches no row, so each such corner gets a row of its own.
        if (!Comparable(vertex) || !Comparable(normal))
            return -1;
        return heads_.Row(Slot(vertex, normal));
    }
    // Adds the row at the end of its chain, so that a search meets lower rows first and answers
    // the earliest match, as a pass over all vertices would. If rows 4, 9 and 12 share position
    // and normal, the table holds 4, next_[4] is 9, next_[9] is 12 and last_[4] is 12.
    void Index(int row, const TAffineVector& vertex, const TAffineVector& normal)
    {
        if (next_.size() <= static_cast<size_t>(row)) {
            next_.resize(static_cast<size_t>(row) + 1, -1);
            last_.resize(static_cast<size_t>(row) + 1, -1);
        }
        next_[static_cast<size_t>(row)] = -1;
        // Such a row still has its entry in next_, which keeps that list indexed by row number,
        // but it joins no chain.
        if (!Comparable(vertex) || !Comparable(normal))
            return;
        const size_t slot = Slot(vertex, normal);
        const int head = heads_.Row(slot);
        if (head < 0) {
            last_[static_cast<size_t>(row)] = row;
            heads_.Put(slot, row, [this](int r) { return HashOfRow(r); });
        } else {
            next_[static_cast<size_t>(last_[static_cast<size_t>(head)])] = row;
            last_[static_cast<size_t>(head)] = row;
        }
    }
    void Reserve()
    {
        // Rows as wide as the widest vertex: the table grows from one row, doubling.
        const int count = mesh_->VerticeBoneWeightCount();
        // Worked in 64 bits so that doubling cannot overflow. The lower bound of count + 1 matters
        // at the start: 0 rows give a capacity of 1, where doubling would stay at 0; 3 rows give
        // 6.
        if (count >= mesh_->VerticeBoneWeightCapacity())
            mesh_->SetVerticeBoneWeightCapacity(
                static_cast<int>(std::clamp<int64_t>(2 * int64_t{count}, int64_t{count} + 1, INT32_MAX - 16)));
        GrowFor(mesh_->Vertices(), 1);
        GrowFor(mesh_->Normals(), 1);
    }
    // Answers the row in the vertex list and uses it for the normal too, so both lists must be
    // equally long beforehand. Index comes last because a growing table reads the new row back
    // from the lists.
    int Append(const TAffineVector& vertex, const TAffineVector& normal)
    {
        mesh_->Normals()->Add(normal);
        const int row = mesh_->Vertices()->Add(vertex);
        Index(row, vertex, normal);
        return row;
    }

    // Not owned. While the index is in use, rows should be added through it alone: it does not
    // notice rows added to the mesh by other code.
    TSkeletonMeshObject* mesh_;
    TRowTable heads_;
    // Per row: the next row of its chain; per chain head: the chain's last row.
    std::vector<int> next_;
    // Kept up to date for chain heads only; the entry of any other row means nothing.
    std::vector<int> last_;
    // Reused for each single-bone corner, which spares building a list every time.
    TVertexBoneWeightDynArray single_{TVertexBoneWeight{}};
};

// FindOrAdd of a list of texture coordinates, through a hash.
class TTexCoordIndex {
public:
    explicit TTexCoordIndex(TAffineVectorList* list) : list_(list)
    {
        // Of equal coordinates only the first is entered, so a lookup answers the lowest row.
        for (int i = 0; i < list_->Count(); ++i) {
            const TAffineVector v = (*list_)[i];
            if (!Comparable(v))
                continue;
            const size_t slot = Slot(v);
            if (first_.Row(slot) < 0)
                first_.Put(slot, i, [this](int r) { return HashOf((*list_)[r]); });
        }
    }
    int FindOrAdd(const TAffineVector& texCoord)
    {
        // The slot found before adding is still good afterwards, since adding to the list leaves
        // the table alone. A coordinate with a NaN is added but not entered in the table.
        const bool comparable = Comparable(texCoord);
        size_t slot = 0;
        if (comparable) {
            slot = Slot(texCoord);
            if (first_.Row(slot) >= 0)
                return first_.Row(slot);
        }
        GrowFor(list_, 1);
        const int row = list_->Add(texCoord);
        if (comparable)
            first_.Put(slot, row, [this](int r) { return HashOf((*list_)[r]); });
        return row;
    }

private:
    size_t Slot(const TAffineVector& v) const
    {
        const TAffineVectorList& list = *list_;
        return first_.Find(HashOf(v), [&](int row) { return list[row] == v; });
    }
    TAffineVectorList* list_;
    TRowTable first_;
};

// Parses one file into the owner mesh. Split loads a line into items_, and Int, Float, NeedItems
// and Fail then refer to that line until the next Split. NeedItems comes before the items are
// read, so that a short line raises an error with its number.
class TSMDReader {
public:
    TSMDReader(TGLSMDVectorFile& file, TStream& stream)
        : file_(file), mesh_(file.Owner()), skeleton_(mesh_->Skeleton()), lines_(stream)
    {}

    void Read();

private:
    std::string_view Line(int index) const { return lines_.Line(index); }
    // The line at index, which must exist.
    std::string_view BlockLine(int index) const
    {
        if (index >= lines_.Count())
            RaiseInvalidFile(cFormat, "unexpected end of file");
        return lines_.Line(index);
    }
    void Split(int index)
    {
        // Counted from 1 for the messages, while line indexes count from 0.
        line_ = index + 1;
        items_.Split(lines_.Line(index));
    }
    int Int(size_t index) const { return ItemToInt(items_[index]); }
    float Float(size_t index) const { return ItemToFloat(items_[index]); }
    [[noreturn]] void Fail(const std::string& message) const
    {
        RaiseInvalidFile(cFormat, message + " (line " + std::to_string(line_) + ")");
    }
    void NeedItems(size_t count, const char* what) const
    {
        if (items_.Count() < count)
            Fail(std::string(what) + " needs " + std::to_string(count) + " items");
    }

    int ReadNodes(int i);
    int ReadFrames(int i);
    int ReadTriangles(int i);
    void MakeMaterial(const std::string& name);

    TGLSMDVectorFile& file_;
    // Must stay declared before skeleton_, which is initialized from it: members are initialized
    // in order of declaration.
    TGLBaseMesh* mesh_;
    TSkeleton* skeleton_;
    const TTextLines lines_;
    TCommaTextItems items_;
    int line_ = 0;
    // Set by Read before any triangle is read: the new mesh object of a model, or the first mesh
    // object when the file is an animation.
    TSkeletonMeshObject* skinned_ = nullptr;
    // Names already dealt with, including those whose texture failed and was ignored, so that a
    // material shared by many groups is tried once per file.
    std::unordered_set<std::string> materialsMade_;
};

void TSMDReader::Read()
{
    if (lines_.Count() < 1 || Line(0) != "version 1")
        throw EInvalidVectorFile("SMD version 1 required");
    // Exporters may leave blank lines between the version and the nodes.
    int nodes = 1;
    while (nodes < lines_.Count() && TrimView(Line(nodes)).empty())
        ++nodes;
    if (nodes >= lines_.Count() || Line(nodes) != "nodes")
        throw EInvalidVectorFile("nodes not found");
    // Decided by looking ahead, because the mesh object has to be made or found before the blocks
    // are parsed.
    bool reference = false;
    for (int i = nodes + 1; i < lines_.Count() && !reference; ++i)
        reference = Line(i) == "triangles";
    TMeshObjectList* meshes = mesh_->MeshObjects();
    if (reference) {
        skinned_ = TSkeletonMeshObject::CreateOwned(meshes);
        skinned_->SetMode(momFaceGroups);
    } else {
        // An animation has no vertices of its own and needs a skinned mesh as the first mesh
        // object. The cast answers null for another kind, which raises the same error as an empty
        // list.
        skinned_ = meshes->Count() > 0 ? dynamic_cast<TSkeletonMeshObject*>(meshes->Items(0)) : nullptr;
        if (skinned_ == nullptr)
            throw EInvalidVectorFile("SMD is an animation, load model SMD first.");
    }

    int i = ReadNodes(nodes + 1) + 1;
    if (i >= lines_.Count() || Line(i) != "skeleton")
        throw EInvalidVectorFile("skeleton not found");
    // Taken before the frames are read, so that the animation spans this file's frames alone: with
    // 10 frames present and 5 read it runs from 10 to 14.
    const int firstFrame = skeleton_->Frames()->Count();
    i = ReadFrames(i + 1) + 1;
    if (auto* actor = dynamic_cast<TGLActor*>(mesh_)) {
        const std::string& resource = file_.ResourceName();
        TActorAnimation* animation = actor->Animations()->Add();
        // Up to the first "." of the file-name part: a folder's dot stays in the name.
        const size_t folderEnd = resource.find_last_of("/\\");
        // For "models.v2/walk.anim.smd" the last separator is at 9 and the search starts at 10,
        // giving "models.v2/walk". Without a dot in the file name the whole resource name is kept.
        const size_t nameStart = folderEnd == std::string::npos ? 0 : folderEnd + 1;
        animation->SetName(resource.substr(0, resource.find('.', nameStart)));
        animation->SetReference(aarSkeleton);
        animation->SetStartFrame(firstFrame);
        animation->SetEndFrame(skeleton_->Frames()->Count() - 1);
    }
    if (i < lines_.Count() && Line(i) == "triangles") {
        // Each vertex needs at least one slot for its bone; a wider setting is left as it is.
        if (skinned_->BonesPerVertex() < 1)
            skinned_->SetBonesPerVertex(1);
        ReadTriangles(i + 1);
    }
    if (reference) {
        skeleton_->RootBones()->PrepareGlobalMatrices();
        skinned_->PrepareBoneMatrixInvertedMeshes();
    }
}

// From the first node line to the "end" line, whose index it answers.
int TSMDReader::ReadNodes(int i)
{
    TSkeletonRootBoneList* roots = skeleton_->RootBones();
    // A model read before brings the bones.
    const bool skip = roots->Count() > 0;
    struct TNode {
        TSkeletonBone* Bone;
        int Depth;
    };
    // Finds a parent by number without searching the tree. A parent must stand on an earlier line,
    // which also rules out cycles.
    std::unordered_map<int, TNode> nodes;
    // Once set it stays set, and parents are then looked up through the bone list instead of the
    // map, which keeps the first bone of a number.
    bool repeatedIDs = false;
    for (;; ++i) {
        const std::string_view line = BlockLine(i);
        if (line == "end")
            return i;
        if (skip)
            continue;
        Split(i);
        NeedItems(3, "a node");
        const int id = Int(0);
        if (id < 0)
            Fail("bone number " + std::to_string(id) + " below 0");
        TSkeletonBone* bone;
        int depth = 0;
        if (items_[2] != "-1") {
            const int parentID = Int(2);
            const auto parent = nodes.find(parentID);
            if (parent == nodes.end())
                Fail("the parent " + std::to_string(parentID) + " of bone " + std::to_string(id) +
                     " names no bone before it");
            TSkeletonBone* parentBone = repeatedIDs ? roots->BoneByID(parentID) : parent->second.Bone;
            // Roots have depth 0, so a bone at depth 4096 is accepted and its child is refused.
            depth = parent->second.Depth + 1;
            if (depth > cMaxBoneDepth)
                Fail("bone " + std::to_string(id) + " lies deeper than " + std::to_string(cMaxBoneDepth) + " bones");
            bone = TSkeletonBone::CreateOwned(parentBone);
        } else {
            bone = TSkeletonBone::CreateOwned(roots);
        }
        bone->SetBoneID(id);
        bone->SetName(std::string(items_[1]));
        // With two bones of one number the lists' depth-first search decides which one a parent number names.
        repeatedIDs = !nodes.try_emplace(id, TNode{bone, depth}).second || repeatedIDs;
    }
}

// From the first "time" line to the "end" line, whose index it answers.
int TSMDReader::ReadFrames(int i)
{
    TSkeletonFrameList* frames = skeleton_->Frames();
    // The number of bones a frame must cover. Entries are numbered from 0 to expected - 1, and
    // shorter frames are filled up with zeros.
    const int expected = skeleton_->RootBones()->BoneCount() - 1;
    auto tooMany = [&] { Assert(false, "Invalid number of bones in frame " + IntToStr(frames->Count())); };
    for (;;) {
        const std::string_view line = BlockLine(i);
        if (line == "end")
            return i;
        if (line.substr(0, 5) != "time ")
            throw EInvalidVectorFile("time not found, got: " + std::string(line));
        // The time value is not parsed: frames follow each other in file order, and the whole line
        // goes into the name, as in "walk.smd time 0".
        TSkeletonFrame* frame = TSkeletonFrame::CreateOwned(frames);
        frame->SetName(file_.ResourceName() + " " + std::string(line));
        TAffineVectorList* positions = frame->Position();
        TAffineVectorList* rotations = frame->Rotation();
        positions->SetCapacity(std::max(expected, 0));
        rotations->SetCapacity(std::max(expected, 0));
        // Ends at the first line that starts with neither a space nor a digit, normally the next
        // "time" or "end", and leaves i there for the outer loop. The empty test must come first,
        // since an empty line has no first character.
        for (++i; i < lines_.Count(); ++i) {
            const std::string_view entry = Line(i);
            if (entry.empty() || std::strchr(" 1234567890", entry[0]) == nullptr)
                break;
            Split(i);
            NeedItems(7, "a frame entry");
            const int bone = Int(0);
            if (bone < 0)
                Fail("bone number " + std::to_string(bone) + " below 0");
            // Checked before the fill below, which would otherwise add zeros up to whatever number
            // the line names.
            if (bone >= expected)
                tooMany();
            // Stands in for bones the frame leaves out: after entries 0 and 1, an entry 4 first
            // puts zeros at 2 and 3. Entries are appended, so lines in ascending order land at
            // their bone's number.
            while (positions->Count() < bone) {
                positions->Add(TAffineVector{0, 0, 0});
                rotations->Add(TAffineVector{0, 0, 0});
            }
            GrowFor(positions, 1);
            GrowFor(rotations, 1);
            positions->Add(Float(1), Float(2), Float(3));
            rotations->Add(Float(4), Float(5), Float(6));
        }
        // The check on each line does not catch repeated bone numbers, which also lengthen the
        // lists.
        if (positions->Count() > expected)
            tooMany();
        while (positions->Count() < expected) {
            positions->Add(TAffineVector{0, 0, 0});
            rotations->Add(TAffineVector{0, 0, 0});
        }
    }
}

// From the first material line to the "end" line, whose index it answers.
int TSMDReader::ReadTriangles(int i)
{
    // The bone numbers in use, gathered once with an explicit stack instead of recursion. A set is
    // needed because the numbers may have gaps. Each bone is itself the list of its children.
    std::unordered_set<int> boneIDs;
    {
        std::vector<TSkeletonBoneList*> stack{skeleton_->RootBones()};
        while (!stack.empty()) {
            TSkeletonBoneList* list = stack.back();
            stack.pop_back();
            for (int k = 0; k < list->Count(); ++k) {
                boneIDs.insert(list->Items(k)->BoneID());
                stack.push_back(list->Items(k));
            }
        }
    }
    auto checkBone = [&](int bone) {
        if (boneIDs.count(bone) == 0)
            Fail("a corner names bone " + std::to_string(bone) + ", which does not exist");
    };
    // Both indexes start from what the mesh object already holds, so new corners can also merge
    // with rows from before.
    TSkinnedVertexIndex vertices(skinned_);
    TTexCoordIndex texCoords(skinned_->TexCoords());
    TVertexBoneWeightDynArray links;
    TFGVertexNormalTexIndexList* group = nullptr;
    for (;;) {
        const std::string_view material = BlockLine(i);
        if (material == "end")
            return i;
        // Triangles in a row with the same material share a group; a material that comes back
        // later starts a new one. Materials A, A, B, A give three groups.
        if (group == nullptr || group->MaterialName() != material) {
            group = TFGVertexNormalTexIndexList::CreateOwned(skinned_->FaceGroups());
            group->SetMode(fgmmTriangles);
            group->SetMaterialName(std::string(material));
            MakeMaterial(group->MaterialName());
        }
        for (int corner = 0; corner < 3; ++corner) {
            // Called for its end-of-file check alone, since Split does not test the index.
            BlockLine(++i);
            Split(i);
            NeedItems(9, "a corner");
            const TAffineVector vertex{Float(1), Float(2), Float(3)};
            const TAffineVector normal{Float(4), Float(5), Float(6)};
            int vertexIndex;
            // A corner has the bone, three position, three normal and two texture items, nine in
            // all. A tenth gives the number of links, followed by bone and weight pairs, and the
            // bone in item 0 is then not used.
            if (items_.Count() > 9) {
                const int count = Int(9);
                // Two links need 10 + 4 = 14 items. The 64-bit sum keeps a huge count from
                // overflowing and slipping past the test.
                if (count < 0 || 10 + 2 * int64_t{count} > static_cast<int64_t>(items_.Count()))
                    Fail("link count " + std::to_string(count) + " beyond the line's " +
                         std::to_string(items_.Count()) + " items");
                // The widest vertex sizes every vertex's weight slots and the skinning copies of the mesh.
                if (count > static_cast<int>(boneIDs.size()))
                    Fail("link count " + std::to_string(count) + " for " + std::to_string(boneIDs.size()) + " bones");
                links.resize(static_cast<size_t>(count));
                // Link 0 takes items 10 and 11, link 1 items 12 and 13. Weights are stored as
                // read, without scaling their sum to 1.
                for (int k = 0; k < count; ++k) {
                    const int bone = Int(10 + 2 * static_cast<size_t>(k));
                    checkBone(bone);
                    links[static_cast<size_t>(k)] = {bone, Float(11 + 2 * static_cast<size_t>(k))};
                }
                vertexIndex = vertices.FindOrAdd(links, vertex, normal);
            } else {
                const int bone = Int(0);
                checkBone(bone);
                vertexIndex = vertices.FindOrAdd(bone, vertex, normal);
            }
            // Texture coordinates have their own index, so corners that differ only there still
            // share one vertex.
            const int texCoordIndex = texCoords.FindOrAdd({Float(7), Float(8), 0});
            GrowFor(group->VertexIndices(), 1);
            GrowFor(group->NormalIndices(), 1);
            GrowFor(group->TexCoordIndices(), 1);
            // One number serves vertex and normal because TSkinnedVertexIndex adds both at the
            // same row.
            group->Add(vertexIndex, vertexIndex, texCoordIndex);
        }
        // From the third corner to the next material line or "end".
        ++i;
    }
}

void TSMDReader::MakeMaterial(const std::string& name)
{
    TGLMaterialLibrary* library = mesh_->MaterialLibrary();
    // The name is recorded before the other tests, so every later call for it returns here.
    if (library == nullptr || !materialsMade_.insert(name).second)
        return;
    // A material of this name already in the library wins over the file's.
    if (library->Materials()->GetLibMaterialByName(name) != nullptr)
        return;
    if (SameText(name, "null.bmp")) {
        library->AddTextureMaterial(name, "", true);
        return;
    }
    // Only texture errors can be ignored, and only if the mesh allows it. Anything else leaves
    // here, and LoadFromStream then restores the mesh.
    try {
        library->AddTextureMaterial(name, name, true);
    } catch (const ETexture&) {
        if (!mesh_->IgnoreMissingTextures())
            throw;
    }
}

// ---- Writing ----

// Lines collected in a buffer that goes to the stream in large pieces.
class TSMDWriter {
public:
    // The spare room beyond the flush mark takes the line that crosses it, so the buffer seldom
    // has to grow.
    explicit TSMDWriter(TStream& stream) : stream_(stream) { text_.reserve(cFlushAt + 4096); }

    TSMDWriter& operator<<(std::string_view s)
    {
        text_ += s;
        return *this;
    }
    // "%3d".
    TSMDWriter& Int3(int value)
    {
        // Pads on the left: 7 becomes "  7", -1 becomes " -1", and 1234 stays as it is. An int
        // needs at most 11 characters.
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        for (auto width = end - digits; width < 3; ++width)
            text_ += ' ';
        text_.append(digits, end);
        return *this;
    }
    // " %.<decimals>f" in the C notation, whatever the locale.
    TSMDWriter& Fixed(float value, int decimals)
    {
        // Fixed notation writes out every digit before the point, 39 for the largest float, so the
        // buffer must hold far more than a usual number.
        char digits[400];
        text_ += ' ';
        const auto end =
            std::to_chars(digits, digits + sizeof digits, double{value}, std::chars_format::fixed, decimals).ptr;
        text_.append(digits, end);
        return *this;
    }
    void EndLine()
    {
        text_ += "\r\n";
        if (text_.size() >= cFlushAt)
            Flush();
    }
    void Line(std::string_view s)
    {
        text_ += s;
        EndLine();
    }
    // Has to be called after the last line: the writer has no destructor that does it. Clearing
    // the text makes a second call harmless.
    void Flush()
    {
        if (!text_.empty())
            stream_.WriteBuffer(text_.data(), static_cast<int64_t>(text_.size()));
        text_.clear();
    }

private:
    static constexpr size_t cFlushAt = 1 << 20;
    TStream& stream_;
    std::string text_;
};

// The Euler angles (radians) of a rotation, in the order a skeleton frame composes them: about X, then Y, then Z,
// rows acting on row vectors.
TAffineVector EulerAngles(const TQuaternion& q)
{
    const TMatrix m = QuaternionToMatrix(q);
    // Rounding can take the element slightly past 1, where asin would answer NaN.
    const double sinY = std::clamp(-double{m[0][2]}, -1.0, 1.0);
    const double y = std::asin(sinY);
    double x, z;
    // Both arguments of each atan2 carry the factor cos y, which cancels while it is clearly above
    // 0. Near 90 degrees both shrink to rounding noise, so from about 89.92 degrees on the other
    // branch is used.
    if (std::fabs(sinY) < 0.999999) {
        x = std::atan2(double{m[1][2]}, double{m[2][2]});
        z = std::atan2(double{m[0][1]}, double{m[0][0]});
    } else {
        // Gimbal lock: only x + z or x - z is defined; z takes 0.
        x = std::atan2(double{m[1][0]} * (sinY < 0 ? -1 : 1), double{m[1][1]});
        // With z at 0, m[1][0] is sin x times sin y and m[1][1] is cos x, which is why the sign is
        // turned above when sin y is negative.
        z = 0;
    }
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// Writes each parent before its children, as ReadNodes requires. An explicit stack replaces
// recursion, and pushing in reverse makes siblings come out in list order.
void WriteNodes(TSMDWriter& out, TSkeletonRootBoneList* roots)
{
    struct TNode {
        TSkeletonBone* Bone;
        int ParentID;
    };
    std::vector<TNode> stack;
    for (int i = roots->Count() - 1; i >= 0; --i)
        stack.push_back({roots->Items(i), -1});
    while (!stack.empty()) {
        const TNode node = stack.back();
        stack.pop_back();
        out.Int3(node.Bone->BoneID()) << " \"" << node.Bone->Name() << "\" ";
        out.Int3(node.ParentID).EndLine();
        for (int i = node.Bone->Count() - 1; i >= 0; --i)
            stack.push_back({node.Bone->Items(i), node.Bone->BoneID()});
    }
}

// Frames and bones are numbered by their place in the lists, not by frame name or bone number,
// which is how ReadFrames takes them in.
void WriteFrames(TSMDWriter& out, TSkeletonFrameList* frames)
{
    for (int f = 0; f < frames->Count(); ++f) {
        TSkeletonFrame* frame = frames->Items(f);
        out.Line("time " + std::to_string(f));
        const TAffineVectorList* positions = frame->Position();
        const TAffineVectorList* rotations = frame->Rotation();
        const TQuaternionList* quaternions = frame->Quaternion();
        const bool quaternionForm = frame->TransformMode() == sftQuaternion;
        for (int j = 0; j < positions->Count(); ++j) {
            const TAffineVector p = (*positions)[j];
            TAffineVector r{0, 0, 0};
            // The format stores angles, so quaternion frames are converted. A position without a
            // matching rotation gets zero angles.
            if (quaternionForm) {
                if (j < quaternions->Count())
                    r = EulerAngles((*quaternions)[j]);
            } else if (j < rotations->Count()) {
                r = (*rotations)[j];
            }
            out.Int3(j).Fixed(p[0], 6).Fixed(p[1], 6).Fixed(p[2], 6).Fixed(r[0], 6).Fixed(r[1], 6).Fixed(r[2], 6);
            out.EndLine();
        }
    }
}

void WriteTriangles(TSMDWriter& out, TSkeletonMeshObject* mesh)
{
    const TAffineVectorList* vertices = mesh->Vertices();
    const TAffineVectorList* normals = mesh->Normals();
    const TAffineVectorList* texCoords = mesh->TexCoords();
    const PVerticesBoneWeights slots = mesh->VerticesBonesWeights();
    // How many vertices have a weight row that can be read; vertices beyond it are written with
    // bone 0.
    const int weighted = mesh->BonesPerVertex() > 0 && slots != nullptr
                             ? std::min(mesh->VerticeBoneWeightCount(), mesh->VerticeBoneWeightCapacity())
                             : 0;
    // Fetches through the index list if there is one, or takes k as the index itself. An index out
    // of range gives a zero vector, so each corner still has its nine items.
    auto at = [](const TAffineVectorList* list, const TIntegerList* indices, int k) -> TAffineVector {
        if (indices != nullptr) {
            if (k >= indices->Count())
                return {0, 0, 0};
            k = indices->Items(k);
        }
        return k >= 0 && k < list->Count() ? (*list)[k] : TAffineVector{0, 0, 0};
    };
    TFaceGroups* groups = mesh->FaceGroups();
    for (int g = 0; g < groups->Count(); ++g) {
        // Groups that are not vertex index lists are skipped. Those without normal and texture
        // indexes of their own use the vertex index for all three.
        auto* group = dynamic_cast<TFGVertexIndexList*>(groups->Items(g));
        if (group == nullptr)
            continue;
        auto* cornerLists = dynamic_cast<TFGVertexNormalTexIndexList*>(group);
        const TIntegerList* normalIndices = cornerLists != nullptr ? cornerLists->NormalIndices() : nullptr;
        const TIntegerList* texCoordIndices = cornerLists != nullptr ? cornerLists->TexCoordIndices() : nullptr;
        const TIntegerList* indices = group->VertexIndices();
        // Corners left over after the last full triple are not written: 8 indexes give 2
        // triangles.
        const int triangles = indices->Count() / 3;
        for (int t = 0; t < triangles; ++t) {
            out.Line(group->MaterialName());
            for (int k = 3 * t; k < 3 * t + 3; ++k) {
                const int v = indices->Items(k);
                // Only the bone of the first slot is written, so the line reads back as a corner
                // with a single bone of weight 1.
                const int bone = v >= 0 && v < weighted ? slots[v][0].BoneID : 0;
                const TAffineVector vertex = at(vertices, nullptr, v);
                const TAffineVector normal =
                    normalIndices != nullptr ? at(normals, normalIndices, k) : at(normals, nullptr, v);
                const TAffineVector texCoord =
                    texCoordIndices != nullptr ? at(texCoords, texCoordIndices, k) : at(texCoords, nullptr, v);
                out.Int3(bone).Fixed(vertex[0], 4).Fixed(vertex[1], 4).Fixed(vertex[2], 4);
                out.Fixed(normal[0], 4).Fixed(normal[1], 4).Fixed(normal[2], 4);
                out.Fixed(texCoord[0], 4).Fixed(texCoord[1], 4).EndLine();
            }
        }
    }
}

} // namespace

void TGLSMDVectorFile::LoadFromStream(TStream* aStream)
{
    // Made before the reader touches the mesh. Whatever is thrown, the guard restores first and
    // the same exception then goes on to the caller.
    TSkeletonReadGuard guard(Owner());
    try {
        TSMDReader reader(*this, *aStream);
        reader.Read();
    } catch (...) {
        guard.Restore();
        throw;
    }
}

void TGLSMDVectorFile::SaveToStream(TStream* aStream)
{
    TGLBaseMesh* mesh = Owner();
    TSMDWriter out(*aStream);
    out.Line("version 1");
    out.Line("nodes");
    WriteNodes(out, mesh->Skeleton()->RootBones());
    out.Line("end");
    TSkeletonFrameList* frames = mesh->Skeleton()->Frames();
    if (frames->Count() > 0) {
        out.Line("skeleton");
        WriteFrames(out, frames);
        out.Line("end");
    }
    TMeshObjectList* meshes = mesh->MeshObjects();
    // One block holds the triangles of all skinned mesh objects; other kinds are passed over. With
    // no mesh objects the block is left out, and Read would take such a file for an animation.
    if (meshes->Count() > 0) {
        out.Line("triangles");
        for (int i = 0; i < meshes->Count(); ++i)
            if (auto* skinned = dynamic_cast<TSkeletonMeshObject*>(meshes->Items(i)))
                WriteTriangles(out, skinned);
        out.Line("end");
    }
    // Sends the rest of the buffer; without it the lines since the last full piece would be lost.
    out.Flush();
}

} // namespace vx
