/*
 * Reads the line-based text of MD5 models and animations into the owner's skeleton and meshes. A
 * TMD5Reader serves one load: Read dispatches on the first word of a line, and the section readers
 * pull further lines through the shared cursor. A model's joints give the bones and the first
 * skeleton frame; meshes are then skinned to those bones, so joints must precede weights. An
 * animation appends frames to a skeleton already loaded, overlaying each frame's values on a base
 * frame as the hierarchy's flags direct. An exception while reading runs the guard's Restore
 * before it travels on.
 */
#include "engine/formats/GLFileMD5.h"

#include "engine/base/VectorGeometry.h"
#include "engine/base/VectorGeometryQuaternion.h"
#include "engine/formats/VectorFileReading.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace vx {

namespace {

const char* const cFormat = "MD5";
// Deeper joint chains would exhaust the stack of the bones' recursive walks.
constexpr int cMaxBoneDepth = 4096;

// Only the item is folded to lower case, so the keyword must be passed in lower case already:
// "numJoints" in a file matches "numjoints" here.
bool SameKeyword(std::string_view item, std::string_view keyword)
{
    if (item.size() != keyword.size())
        return false;
    for (size_t i = 0; i < item.size(); ++i) {
        char c = item[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != keyword[i])
            return false;
    }
    return true;
}

// The rotation whose unit quaternion has this imaginary part; the real part is 0 when the part is too long.
TQuaternion QuaternionOfImaginary(float x, float y, float z)
{
    // An imaginary part of (0.6, 0, 0) leaves 0.64 and so a real part of 0.8. Without the test for
    // r below 0, a part longer than 1 would give the root of a negative number, a NaN.
    const float r = 1 - x * x - y * y - z * z;
    return {{x, y, z}, r < 0 ? 0.0f : std::sqrt(r)};
}

// The files are Z-up, the engine is Y-up. The change of axes is the quarter turn about X that takes the file's Z to
// the engine's Y and its Y to the engine's -Z: a rotation, so the model keeps its handedness (merely exchanging Y and
// Z would mirror it).
TAffineVector EngineAxes(float x, float y, float z)
{
    return {x, z, -y};
}

// A file orientation, by its imaginary part, in the engine's axes. The quaternions are read as the files mean them
// (their real part taken as the negative root), which is the rotation of the positive root with the imaginary part
// negated; the quarter turn then carries the axis along.
TQuaternion EngineOrientation(float qx, float qy, float qz)
{
    // For example (0, 0, 0.6) is negated to (0, 0, -0.6), turned to (0, -0.6, 0) and completed
    // with the real part 0.8.
    const TAffineVector axis = EngineAxes(-qx, -qy, -qz);
    return QuaternionOfImaginary(axis[0], axis[1], axis[2]);
}

// The matrix of a rotation followed by a translation, rows acting on row vectors.
TMatrix PoseMatrix(const TQuaternion& q, const TAffineVector& p)
{
    TMatrix m = QuaternionToMatrix(q);
    // The translation sits in row 3, which is where ReadJoints picks up a relative position again.
    m[3] = PointMake(p);
    return m;
}

// Makes a list hold count items, the new ones zero.
template <class TList, class TItem> void ResizeZeroed(TList* list, int count, const TItem& zero)
{
    // Items already present keep their values, and with a smaller count the loop does not run.
    const int old = list->Count();
    list->SetCount(count);
    for (int i = old; i < count; ++i)
        (*list)[i] = zero;
}

// The bones of a skeleton by ID and by name, the first one depth first as the bone lists answer them.
template <class TKey> std::unordered_map<TKey, TSkeletonBone*> BonesBy(TSkeletonRootBoneList* roots)
{
    std::unordered_map<TKey, TSkeletonBone*> bones;
    std::vector<TSkeletonBoneList*> stack{roots};
    while (!stack.empty()) {
        TSkeletonBoneList* list = stack.back();
        stack.pop_back();
        // A list that is not itself a bone gets no entry, yet its children are still walked.
        if (auto* bone = dynamic_cast<TSkeletonBone*>(list)) {
            // try_emplace leaves an existing entry alone, which is what lets the first of several
            // bones with the same key win.
            if constexpr (std::is_same_v<TKey, int>)
                bones.try_emplace(bone->BoneID(), bone);
            else
                bones.try_emplace(bone->Name(), bone);
        }
        // Children are pushed last to first, so the first one is popped next and the walk stays
        // depth first without recursion.
        for (int i = list->Count() - 1; i >= 0; --i)
            stack.push_back(list->Items(i));
    }
    return bones;
}

// Carries the parse position and what earlier sections leave for later ones: the joint count, the
// base pose, the hierarchy flags and the range of new frames. It holds the file and the guard by
// reference, so both must outlive it.
class TMD5Reader {
public:
    // Members are initialised in the order of their declaration, so mesh_ must stay declared ahead
    // of skeleton_ and actor_, which are taken from it.
    TMD5Reader(TGLMD5VectorFile& file, TStream& stream, TSkeletonReadGuard& guard)
        : file_(file), mesh_(file.Owner()), skeleton_(mesh_->Skeleton()), actor_(dynamic_cast<TGLActor*>(mesh_)),
          lines_(stream), guard_(guard)
    {}

    void Read();

private:
    // The next line that is not empty once its parentheses are gone and it is trimmed, split into items_; false
    // at the end of the text.
    bool NextLine();
    // The same inside a block, which must end before the text does.
    void NextBlockLine();
    // The brace must stand alone on its trimmed line to end a block.
    bool BlockEnds() const { return line_ == "}"; }
    // cursor_ already points past the current line, so as it stands it is that line's number
    // counted from 1.
    int LineNumber() const { return cursor_; }
    int64_t LinesLeft() const { return lines_.Count() - cursor_; }
    // Item index of the line as a count that lines must follow.
    int Count(size_t index, const char* items);
    // The index is not checked here; callers first make sure that the line has enough items.
    int Int(size_t index) const { return ItemToInt(items_[index]); }
    float Float(size_t index) const { return ItemToFloat(items_[index]); }
    [[noreturn]] void Fail(const std::string& message) const;

    void NumJoints();
    void ReadJoints();
    void ReadMesh();
    void ReadHierarchy();
    void NumFrames();
    void ReadBaseFrame();
    void ReadFrame();

    TGLMD5VectorFile& file_;
    TGLBaseMesh* mesh_;
    TSkeleton* skeleton_;
    // Null when the owner is not a TGLActor; the steps that concern animations are then left out.
    TGLActor* actor_;
    const TTextLines lines_;
    TSkeletonReadGuard& guard_;
    int cursor_ = 0;
    // The current line, in the text or in buffer_ once its parentheses are gone.
    std::string_view line_;
    // A member and not a local of NextLine, because line_ may still view it after that method
    // returns.
    std::string buffer_;
    TCommaTextItems items_;

    int jointCount_ = 0;
    // The frame that the joints block fills; null until a numJoints line has been read.
    TSkeletonFrame* jointFrame_ = nullptr;
    // These two lists have two uses. The joints block keeps absolute poses in the engine's axes
    // here, to make children relative to their parents; a base frame replaces them with values in
    // the file's axes, which ReadFrame converts.
    TAffineVectorList basePositions_;
    TQuaternionList baseQuaternions_;
    // Indexed by bone ID. Bits 0 to 2 say that a frame gives the position's x, y and z, bits 3 to
    // 5 the three imaginary parts of the orientation.
    std::vector<int> jointFlags_;
    int meshCount_ = 0;
    int meshesRead_ = 0;
    // Skeleton index of the first frame this file added; fileFrames_ is how many it added.
    int firstFrame_ = 0;
    int fileFrames_ = 0;
};

bool TMD5Reader::NextLine()
{
    while (cursor_ < lines_.Count()) {
        std::string_view line = lines_.Line(cursor_++);
        // Most lines hold no parenthesis and are read where they stand.
        if (line.find_first_of("()") != std::string_view::npos) {
            buffer_.clear();
            for (const char c : line)
                if (c != '(' && c != ')')
                    buffer_ += c;
            line = buffer_;
        }
        line = TrimView(line);
        if (line.empty())
            continue;
        line_ = line;
        items_.Split(line_);
        return true;
    }
    line_ = {};
    items_.Split(line_);
    return false;
}

void TMD5Reader::NextBlockLine()
{
    if (!NextLine())
        RaiseInvalidFile(cFormat, "unexpected end of file");
}

int TMD5Reader::Count(size_t index, const char* items)
{
    // The count is held against the lines left before any caller sizes a list with it.
    const int count = Int(index);
    CheckLineCount(cFormat, items, count, LinesLeft());
    return count;
}

void TMD5Reader::Fail(const std::string& message) const
{
    RaiseInvalidFile(cFormat, message + " (line " + std::to_string(LineNumber()) + ")");
}

void TMD5Reader::Read()
{
    int version = 0;
    // The version must stand on the first line that is not empty; anything else there leaves
    // version at 0 and fails the assertion.
    if (NextLine() && items_.Count() >= 2 && SameKeyword(items_[0], "md5version"))
        version = Int(1);
    Assert(version == 10, "Invalid or missing md5Version number.");

    while (NextLine()) {
        // Block keywords get past this test because the opening brace on their line is the second
        // item. A lone closing brace, such as the one ReadFrame leaves behind, is dropped here.
        if (items_.Count() < 2)
            continue;
        const std::string_view keyword = items_[0];
        if (SameKeyword(keyword, "numjoints")) {
            NumJoints();
        } else if (SameKeyword(keyword, "joints")) {
            ReadJoints();
        } else if (SameKeyword(keyword, "nummeshes")) {
            meshCount_ = Int(1);
        } else if (SameKeyword(keyword, "mesh")) {
            // Blocks beyond the declared number of meshes, or ahead of any numMeshes line, are
            // read over without making a mesh.
            if (meshesRead_ < meshCount_) {
                ReadMesh();
                if (++meshesRead_ == meshCount_) {
                    // This waits for the last declared mesh and then covers every
                    // TSkeletonMeshObject of the owner, including those that were there before
                    // this load.
                    TMeshObjectList* meshes = mesh_->MeshObjects();
                    for (int i = 0; i < meshes->Count(); ++i)
                        if (auto* skinned = dynamic_cast<TSkeletonMeshObject*>(meshes->Items(i)))
                            skinned->PrepareBoneMatrixInvertedMeshes();
                }
            } else {
                do
                    NextBlockLine();
                while (!BlockEnds());
            }
        } else if (SameKeyword(keyword, "hierarchy")) {
            ReadHierarchy();
        } else if (SameKeyword(keyword, "numframes")) {
            NumFrames();
        } else if (SameKeyword(keyword, "baseframe")) {
            ReadBaseFrame();
        } else if (SameKeyword(keyword, "frame")) {
            ReadFrame();
        }
    }
}

void TMD5Reader::NumJoints()
{
    jointCount_ = Count(1, "joints");
    basePositions_.Clear();
    baseQuaternions_.Clear();
    TSkeletonFrameList* frames = skeleton_->Frames();
    // Without any frame, the joints belong to a new model and get frame 0. Otherwise the joint
    // count must agree with frame 0. If a numFrames line for 30 frames came first on a skeleton
    // with one frame, firstFrame_ is 1 and the assertion holds; on an empty skeleton it is 0 and
    // the assertion fails.
    if (frames->Count() == 0) {
        jointFrame_ = TSkeletonFrame::CreateOwned(frames);
        jointFrame_->SetTransformMode(sftQuaternion);
        ResizeZeroed(jointFrame_->Position(), jointCount_, TAffineVector{0, 0, 0});
        ResizeZeroed(jointFrame_->Quaternion(), jointCount_, TQuaternion{{0, 0, 0}, 0});
    } else {
        // Frames of this file's own numFrames line and none before: an animation without its model.
        Assert(fileFrames_ == 0 || firstFrame_ > 0, "The md5mesh file must be loaded before md5anim files!");
        jointFrame_ = frames->Items(0);
        if (jointFrame_->Position()->Count() != jointCount_)
            Fail(std::to_string(jointCount_) + " joints for a skeleton of " +
                 std::to_string(jointFrame_->Position()->Count()));
        // The joints fill the model's frame again.
        guard_.KeepFrame(jointFrame_);
        // The quaternion list may be shorter than the position list just compared, and ReadJoints
        // assigns to both by index.
        if (jointFrame_->Quaternion()->Count() < jointCount_)
            ResizeZeroed(jointFrame_->Quaternion(), jointCount_, TQuaternion{{0, 0, 0}, 0});
    }
}

// Joint lines give absolute poses, while the skeleton frame holds each named child relative to its
// parent. The absolute poses therefore stay in basePositions_ and baseQuaternions_ for the
// children still to come, and only the converted copies go into the frame.
void TMD5Reader::ReadJoints()
{
    // The bones this block made, by joint, and how deep each lies.
    std::vector<TSkeletonBone*> bones(static_cast<size_t>(jointCount_), nullptr);
    std::vector<int> depths(static_cast<size_t>(jointCount_), 0);
    for (int i = 0;; ++i) {
        NextBlockLine();
        if (BlockEnds())
            break;
        // This also stops a joint line that no numJoints line preceded: the count is then 0 and
        // jointFrame_ still null.
        CheckIndex(cFormat, "joint", i, jointCount_, "line", LineNumber());
        if (items_.Count() < 8)
            Fail("a joint needs a name, a parent index, a position and an orientation");
        const std::string name(items_[0]);
        const int parent = Int(1);
        TAffineVector p = EngineAxes(Float(2), Float(3), Float(4));
        TQuaternion q = EngineOrientation(Float(5), Float(6), Float(7));
        basePositions_.Add(p);
        baseQuaternions_.Add(q);
        // A joint with an empty name gets no bone but still uses up its index, so the parent
        // indices of later joints stay right.
        if (!name.empty()) {
            TSkeletonBone* bone;
            const auto index = static_cast<size_t>(i);
            if (parent == -1) {
                bone = TSkeletonBone::CreateOwned(skeleton_->RootBones());
            } else {
                // The parent's bone and absolute pose are needed at once, so it must lie strictly
                // earlier: joint 5 may name 0 to 4, or -1 for a root.
                if (parent < 0 || parent >= i || bones[static_cast<size_t>(parent)] == nullptr)
                    Fail("the parent " + std::to_string(parent) + " of joint " + name +
                         " is not a named joint before it");
                depths[index] = depths[static_cast<size_t>(parent)] + 1;
                if (depths[index] > cMaxBoneDepth)
                    Fail("joint " + name + " lies deeper than " + std::to_string(cMaxBoneDepth) + " bones");
                bone = TSkeletonBone::CreateOwned(bones[static_cast<size_t>(parent)]);
                // Relative to the parent: the joint's absolute pose times the inverse of the parent's.
                TMatrix parentPose = PoseMatrix(baseQuaternions_[parent], basePositions_[parent]);
                InvertMatrix(parentPose);
                // For an unrotated parent at (0, 10, 0) and a joint at (0, 15, 0), the relative
                // position is (0, 5, 0).
                const TMatrix m = MatrixMultiply(PoseMatrix(q, p), parentPose);
                p = {m[3][0], m[3][1], m[3][2]};
                q = QuaternionFromMatrix(m);
            }
            bone->SetBoneID(i);
            bone->SetName(name);
            bones[index] = bone;
        }
        (*jointFrame_->Position())[i] = p;
        (*jointFrame_->Quaternion())[i] = q;
    }
    // An empty block without a numJoints line reaches this point with no frame to pose.
    if (jointFrame_ == nullptr)
        return;
    // The order counts: the new frame is made current and its local matrices flushed before the
    // global matrices are prepared, so that these follow the joints just read. ReadMesh places its
    // vertices with them.
    guard_.CurrentFrameChanges();
    skeleton_->SetCurrentFrame(jointFrame_);
    skeleton_->CurrentFrame()->FlushLocalMatrixList();
    skeleton_->RootBones()->PrepareGlobalMatrices();
    if (actor_ != nullptr)
        actor_->SetReference(aarSkeleton);
}

// Gathers the vertex, triangle and weight lines and works out positions only after the block ends,
// since weights may follow the vertices that name them. A vertex names a run of consecutive
// weights, and its position is the sum of their points, each carried by its bone's global matrix
// and scaled by its bias.
void TMD5Reader::ReadMesh()
{
    TSkeletonMeshObject* mesh = TSkeletonMeshObject::CreateOwned(mesh_->MeshObjects());
    mesh->SetMode(momFaceGroups);
    TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
    group->SetMode(fgmmTriangles);
    TIntegerList* corners = group->VertexIndices();
    TAffineVectorList* texCoords = mesh->TexCoords();
    // ReadJoints gives every bone its joint's index as ID, so the joint number of a weight line
    // can be looked up directly.
    const std::unordered_map<int, TSkeletonBone*> boneOfJoint = BonesBy<int>(skeleton_->RootBones());

    struct TVert {
        int FirstWeight = 0;
        int WeightCount = 0;
        // Kept for the checks after the block, when the reader has moved on from the vertex's
        // line.
        int Line = 0;
    };
    struct TWeight {
        // Stays null when no weight line fills the entry, which the check after the block relies
        // on.
        TSkeletonBone* Bone = nullptr;
        int Joint = 0;
        float Bias = 0;
        TAffineVector Position{0, 0, 0};
    };
    std::vector<TVert> verts;
    std::vector<TWeight> weights;
    int triangleCount = 0;
    int bonesPerVertex = mesh->BonesPerVertex();
    for (;;) {
        NextBlockLine();
        if (BlockEnds())
            break;
        if (items_.Count() < 2)
            continue;
        const std::string_view keyword = items_[0];
        if (SameKeyword(keyword, "shader")) {
            group->SetMaterialName("");
        } else if (SameKeyword(keyword, "numverts")) {
            // Sizing the lists here lets vertex lines come in any order; one that comes before
            // this line fails its index check against an empty list.
            const int n = Count(1, "vertices");
            ResizeZeroed(texCoords, n, TAffineVector{0, 0, 0});
            verts.assign(static_cast<size_t>(n), TVert{});
        } else if (SameKeyword(keyword, "vert") && items_.Count() >= 6) {
            // The line "vert 7 ( 0.5 0.25 ) 12 3" has six items once its parentheses are gone:
            // vertex 7 gets the texture coordinates 0.5 and 0.75, T being flipped, and the weights
            // 12 to 14.
            const int index = Int(1);
            CheckIndex(cFormat, "vertex", index, static_cast<int64_t>(verts.size()), "line", LineNumber());
            (*texCoords)[index] = {Float(2), 1 - Float(3), 0};
            TVert& vert = verts[static_cast<size_t>(index)];
            vert = {Int(4), Int(5), LineNumber()};
        } else if (SameKeyword(keyword, "numtris")) {
            triangleCount = Count(1, "triangles");
            // The product is formed in 64 bits and capped, as three times 800,000,000 would
            // already overflow an int.
            corners->SetCapacity(static_cast<int>(std::min<int64_t>(3 * int64_t{triangleCount}, INT32_MAX)));
        } else if (SameKeyword(keyword, "tri") && items_.Count() >= 5) {
            // The triangle's own index is checked but not used for placing it: corners are
            // appended in the order of the lines.
            CheckIndex(cFormat, "triangle", Int(1), triangleCount, "line", LineNumber());
            GrowFor(corners, 3);
            for (size_t k = 2; k <= 4; ++k) {
                const int corner = Int(k);
                CheckIndex(cFormat, "vertex index", corner, static_cast<int64_t>(verts.size()), "line", LineNumber());
                corners->Add(corner);
            }
        } else if (SameKeyword(keyword, "numweights")) {
            weights.assign(static_cast<size_t>(Count(1, "weights")), TWeight{});
        } else if (SameKeyword(keyword, "weight") && items_.Count() >= 7) {
            const int index = Int(1);
            CheckIndex(cFormat, "weight", index, static_cast<int64_t>(weights.size()), "line", LineNumber());
            TWeight& weight = weights[static_cast<size_t>(index)];
            weight.Joint = Int(2);
            // A joint without a name has no bone, so a weight that refers to it is refused here.
            const auto bone = boneOfJoint.find(weight.Joint);
            if (bone == boneOfJoint.end())
                Fail("weight " + std::to_string(index) + " names joint " + std::to_string(weight.Joint) +
                     ", which has no bone");
            weight.Bone = bone->second;
            weight.Bias = Float(3);
            weight.Position = EngineAxes(Float(4), Float(5), Float(6));
        }
    }

    // Every weight a vertex names must have been given.
    for (size_t v = 0; v < verts.size(); ++v) {
        const TVert& vert = verts[v];
        // A vertex without weights is accepted; it ends up at the origin with all its slots zero.
        if (vert.WeightCount <= 0)
            continue;
        // The widest vertex sizes every vertex's weight slots and the skinning copies of the mesh.
        if (vert.WeightCount > static_cast<int>(boneOfJoint.size()))
            RaiseInvalidFile(cFormat, "vertex " + std::to_string(v) + " has " + std::to_string(vert.WeightCount) +
                                          " weights for " + std::to_string(boneOfJoint.size()) + " bones (line " +
                                          std::to_string(vert.Line) + ")");
        bonesPerVertex = std::max(bonesPerVertex, vert.WeightCount);
        // The sum is taken in 64 bits, so a first weight near the largest int cannot wrap around
        // and slip past the range test.
        const int64_t first = vert.FirstWeight;
        const int64_t end = first + vert.WeightCount;
        if (first < 0 || end > static_cast<int64_t>(weights.size()))
            RaiseInvalidFile(cFormat, "weights " + std::to_string(first) + " to " + std::to_string(end - 1) +
                                          " of vertex " + std::to_string(v) + " out of range (line " +
                                          std::to_string(vert.Line) + ")");
        for (int64_t w = first; w < end; ++w)
            if (weights[static_cast<size_t>(w)].Bone == nullptr)
                RaiseInvalidFile(cFormat, "weight " + std::to_string(w) + " of vertex " + std::to_string(v) +
                                              " has no weight line (line " + std::to_string(vert.Line) + ")");
    }

    // All vertices share one number of slots: if the widest has four weights and the mesh asked
    // for no more, a vertex with two gets two zeroed slots.
    mesh->SetBonesPerVertex(bonesPerVertex);
    const int vertexCount = static_cast<int>(verts.size());
    TAffineVectorList* vertices = mesh->Vertices();
    vertices->SetCount(vertexCount);
    mesh->SetVerticeBoneWeightCount(vertexCount);
    // Fetched after both counts are set, because the loop below indexes it up to those counts.
    PVerticesBoneWeights slots = mesh->VerticesBonesWeights();
    for (int v = 0; v < vertexCount; ++v) {
        const TVert& vert = verts[static_cast<size_t>(v)];
        TAffineVector position{0, 0, 0};
        for (int j = 0; j < bonesPerVertex; ++j) {
            TVertexBoneWeight& slot = slots[v][j];
            if (j < vert.WeightCount) {
                const TWeight& weight = weights[static_cast<size_t>(vert.FirstWeight + j)];
                slot = {weight.Bone->BoneID(), weight.Bias};
                // Biases 0.75 and 0.25 on points whose x is 4 and 8 give 3 + 2 = 5. The sum is not
                // divided by the total bias, so biases that add up to less than 1 draw the vertex
                // towards the origin.
                position = VectorCombine(position, VectorTransform(weight.Position, weight.Bone->GlobalMatrix()), 1,
                                         weight.Bias);
            } else {
                slot = {0, 0};
            }
        }
        (*vertices)[v] = position;
    }
    // Normals depend on the finished positions, so they come last.
    mesh->BuildNormals(corners, momTriangles);
}

// Files each flag value under the bone of the same name, compared with its case. Names the
// skeleton lacks are passed over, and bones the hierarchy does not name keep the flags 0, which
// leaves them in the base frame's pose.
void TMD5Reader::ReadHierarchy()
{
    // The list gets one entry for each joint of frame 0, so a model must have been loaded before.
    if (jointFlags_.empty()) {
        Assert(skeleton_->Frames()->Count() > 0, "The md5mesh file must be loaded before md5anim files!");
        jointFlags_.assign(static_cast<size_t>(skeleton_->Frames()->Items(0)->Position()->Count()), 0);
    }
    const std::unordered_map<std::string, TSkeletonBone*> boneOfName = BonesBy<std::string>(skeleton_->RootBones());
    for (;;) {
        NextBlockLine();
        if (BlockEnds())
            break;
        if (items_.Count() <= 2)
            continue;
        const auto bone = boneOfName.find(std::string(items_[0]));
        if (bone == boneOfName.end())
            continue;
        const int id = bone->second->BoneID();
        CheckIndex(cFormat, "bone", id, static_cast<int64_t>(jointFlags_.size()), "line", LineNumber());
        // Only the name and this item are used; the bones keep the parents that the joints block
        // gave them.
        jointFlags_[static_cast<size_t>(id)] = Int(2);
    }
}

// Appends empty frames behind those already present, so one skeleton can hold several animations.
// With one frame present and 30 declared, the new ones are 1 to 30, and an actor gets an animation
// spanning just those.
void TMD5Reader::NumFrames()
{
    const int n = Int(1);
    if (n <= 0)
        return;
    CheckLineCount(cFormat, "frames", n, LinesLeft());
    TSkeletonFrameList* frames = skeleton_->Frames();
    firstFrame_ = frames->Count();
    fileFrames_ = n;
    for (int i = 0; i < n; ++i)
        TSkeletonFrame::CreateOwned(frames);
    if (actor_ != nullptr) {
        TActorAnimation* animation = actor_->Animations()->Add();
        // The file name without its extension names the animation: walk.md5anim gives "walk".
        animation->SetName(ChangeFileExt(ExtractFileName(file_.ResourceName()), ""));
        animation->SetReference(aarSkeleton);
        animation->SetStartFrame(firstFrame_);
        animation->SetEndFrame(firstFrame_ + n - 1);
    }
}

// The values stay in the file's axes, because ReadFrame replaces single components of them before
// it converts the whole pose.
void TMD5Reader::ReadBaseFrame()
{
    basePositions_.Clear();
    baseQuaternions_.Clear();
    for (;;) {
        NextBlockLine();
        if (BlockEnds())
            break;
        if (items_.Count() < 6)
            continue;
        GrowFor(&basePositions_, 1);
        GrowFor(&baseQuaternions_, 1);
        basePositions_.Add(Float(0), Float(1), Float(2));
        baseQuaternions_.Add(QuaternionOfImaginary(Float(3), Float(4), Float(5)));
    }
}

// Starts every joint from the base frame and overwrites just the components its flags name. It
// consumes one line for each joint with flags and none for a joint without, and leaves the closing
// brace to Read.
void TMD5Reader::ReadFrame()
{
    const int k = Int(1);
    CheckIndex(cFormat, "frame", k, fileFrames_, "line", LineNumber());
    const auto flagCount = static_cast<int>(jointFlags_.size());
    // The loop below indexes the frame's lists and the base pose by flag entry, so neither may be
    // shorter than the flags.
    if (flagCount > jointCount_)
        Fail(std::to_string(flagCount) + " joints in the hierarchy, " + std::to_string(jointCount_) + " in the frames");
    if (basePositions_.Count() < flagCount)
        Fail("a base frame of " + std::to_string(basePositions_.Count()) + " joints for " + std::to_string(flagCount) +
             " in the hierarchy");
    // Frame numbers count from 0 within the file: with firstFrame_ at 1, frame 4 fills skeleton
    // frame 5.
    TSkeletonFrame* frame = skeleton_->Frames()->Items(firstFrame_ + k);
    frame->SetTransformMode(sftQuaternion);
    ResizeZeroed(frame->Position(), jointCount_, TAffineVector{0, 0, 0});
    ResizeZeroed(frame->Quaternion(), jointCount_, TQuaternion{{0, 0, 0}, 0});
    for (int i = 0; i < flagCount; ++i) {
        const TAffineVector& basePosition = basePositions_[i];
        const TAffineVector& baseImaginary = baseQuaternions_[i].ImagPart;
        float values[6] = {basePosition[0],  basePosition[1],  basePosition[2],
                           baseImaginary[0], baseImaginary[1], baseImaginary[2]};
        const int flags = jointFlags_[static_cast<size_t>(i)];
        if (flags > 0) {
            NextBlockLine();
            size_t item = 0;
            // The line holds values for the set bits alone, in bit order. Flags of 37, bits 0, 2
            // and 5, take three values: for the position's x, its z and the third imaginary part;
            // the other three components stay as in the base frame.
            for (int bit = 0; bit < 6; ++bit) {
                if ((flags & (1 << bit)) == 0)
                    continue;
                if (item >= items_.Count())
                    Fail("too few values for joint " + std::to_string(i));
                values[bit] = Float(item++);
            }
        }
        (*frame->Position())[i] = EngineAxes(values[0], values[1], values[2]);
        (*frame->Quaternion())[i] = EngineOrientation(values[3], values[4], values[5]);
    }
    // The poses have just been rewritten, so local matrices made from earlier ones must not be
    // used again.
    frame->FlushLocalMatrixList();
}

} // namespace

void TGLMD5VectorFile::LoadFromStream(TStream* aStream)
{
    // Declared outside the try block so that it is still alive in the handler, by which time the
    // reader has been destroyed.
    TSkeletonReadGuard guard(Owner());
    try {
        TMD5Reader reader(*this, *aStream, guard);
        reader.Read();
    } catch (...) {
        guard.Restore();
        throw;
    }
}

} // namespace vx
