/*
 * Fills a mesh from two related kinds of file: one gives skinned mesh objects with bone weights,
 * the other the bones and animation frames of an actor. They meet only in the bone numbers: the
 * weights refer to bones by number, and the skeleton loader gives each bone its place in the file
 * as ID. That loader ends by preparing the skinned meshes the actor already holds, so the mesh
 * belongs before its skeleton. It settles the whole bone order before touching the actor, so a
 * parent that never appears is reported with nothing changed.
 */
#include "engine/formats/GLFileGL2.h"

#include "engine/base/VectorGeometryQuaternion.h"
#include "engine/formats/FileGL2.h"
#include "engine/formats/VectorFileReading.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"

#include <array>
#include <deque>
#include <unordered_map>
#include <vector>

namespace vx {

namespace {

// Deeper bone chains would exhaust the stack of the bones' recursive walks.
constexpr int cMaxBoneDepth = 4096;

// The first bone of each ID depth-first, as the bone lists' BoneByID answers.
void CollectBones(TSkeletonBoneList* list, std::unordered_map<int, TSkeletonBone*>& bones)
{
    // An explicit stack replaces recursion, so depth costs no call stack. Children are pushed last
    // to first so that the first is popped next, and try_emplace then keeps the earliest bone of
    // an ID.
    std::vector<TSkeletonBoneList*> stack{list};
    while (!stack.empty()) {
        TSkeletonBoneList* current = stack.back();
        stack.pop_back();
        if (auto* bone = dynamic_cast<TSkeletonBone*>(current))
            bones.try_emplace(bone->BoneID(), bone);
        for (int i = current->Count() - 1; i >= 0; --i)
            stack.push_back(current->Items(i));
    }
}

} // namespace

// Only the first level of detail is used; a file without levels leaves the owner unchanged. Each
// hierarchy entry becomes one mesh object, with a face group for each surface it lists.
void TGLGLMVectorFile::LoadFromStream(TStream* aStream)
{
    TFileGLM glm;
    glm.LoadFromStream(aStream);
    if (glm.Levels.empty())
        return;
    const TGLMLevel& level = glm.Levels[0];
    TGLBaseMesh* owner = Owner();
    TGLMaterialLibrary* library = owner->MaterialLibrary();
    for (const TGLMHierarchyEntry& entry : glm.Hierarchy) {
        TSkeletonMeshObject* mesh = TSkeletonMeshObject::CreateOwned(owner->MeshObjects());
        mesh->SetMode(momFaceGroups);
        const std::string name(TrimView(entry.Name));
        mesh->SetName(name);
        if (library != nullptr && library->Materials()->GetLibMaterialByName(name) == nullptr) {
            TGLLibMaterial* material = library->Materials()->Add();
            material->SetName(name);
            material->Material()->Texture()->SetDisabled(false);
        }
        // The vertices are counted first because the weight rows are set up in one go and written
        // through a pointer taken before the loop. Surface numbers in Children start at 1, hence
        // the c - 1.
        int total = 0;
        for (int32_t c : entry.Children)
            total += static_cast<int>(level.Surfaces[static_cast<size_t>(c - 1)].Vertices.size());
        mesh->SetBonesPerVertex(4);
        mesh->SetVerticeBoneWeightCount(total);
        mesh->Vertices()->SetCapacity(total);
        mesh->Normals()->SetCapacity(total);
        mesh->TexCoords()->SetCapacity(total);
        PVerticesBoneWeights weights = mesh->VerticesBonesWeights();
        for (int32_t c : entry.Children) {
            const TGLMSurface& surface = level.Surfaces[static_cast<size_t>(c - 1)];
            // Triangles number their vertices within their own surface. If earlier surfaces added
            // 100 vertices, corner 5 becomes 105.
            const int offset = mesh->Vertices()->Count();
            for (size_t v = 0; v < surface.Vertices.size(); ++v) {
                const TGLMVertex& vertex = surface.Vertices[v];
                const int row = mesh->Vertices()->Add(vertex.Position);
                mesh->Normals()->Add(vertex.Normal);
                mesh->TexCoords()->Add(TAffineVector{surface.TexCoords[v][0], 1 - surface.TexCoords[v][1], 0});
                const int count = vertex.WeightCount();
                float sum = 0;
                // The last used weight is what remains to 1, so the weights add up to 1 despite
                // rounding. With three bones and stored values 512 and 256, the weights are about
                // 0.5005, 0.2502 and 0.2493; a single bone gets 1. Unused slots are cleared.
                for (int i = 0; i < 4; ++i) {
                    TVertexBoneWeight& slot = weights[row][i];
                    if (i >= count) {
                        slot = {0, 0};
                        continue;
                    }
                    float weight;
                    if (i == count - 1) {
                        weight = 1 - sum;
                    } else {
                        weight = static_cast<float>(vertex.WeightBits(i)) / 1023;
                        sum += weight;
                    }
                    // The vertex holds a position in the surface's own bone table, and the table
                    // holds the bone number.
                    slot = {surface.BoneReferences[static_cast<size_t>(vertex.BoneReference(i))], weight};
                }
            }
            TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
            group->SetMode(fgmmTriangles);
            group->SetMaterialName(name);
            TIntegerList* indices = group->VertexIndices();
            indices->SetCapacity(static_cast<int>(surface.Triangles.size() * 3));
            // Swapping the second and third corner reverses the winding: (0, 1, 2) with offset 100
            // becomes 100, 102, 101.
            for (const std::array<int32_t, 3>& t : surface.Triangles)
                indices->Add(t[0] + offset, t[2] + offset, t[1] + offset);
        }
    }
}

// The owner must be an actor, as only that has a skeleton to fill; for another owner the file is
// read and then ignored.
void TGLGLAVectorFile::LoadFromStream(TStream* aStream)
{
    TFileGLA gla;
    gla.LoadFromStream(aStream);
    auto* actor = dynamic_cast<TGLActor*>(Owner());
    if (actor == nullptr)
        return;
    const auto boneCount = static_cast<int>(gla.Bones.size());
    TSkeleton* skeleton = actor->Skeleton();

    // The order the queue creates the bones in, worked out before anything changes: a bone whose parent is not yet
    // there waits at the end; a whole pass that places none leaves bones whose parents never come.
    std::unordered_map<int, TSkeletonBone*> existing;
    CollectBones(skeleton->RootBones(), existing);
    std::vector<int> depth(static_cast<size_t>(boneCount), -1);
    std::vector<int> order;
    order.reserve(static_cast<size_t>(boneCount));
    std::deque<int> queue;
    for (int b = 0; b < boneCount; ++b)
        queue.push_back(b);
    // Counts the bones put back since the last one placed. If bone 0 has parent 1 and bone 1 is a
    // root, 0 waits once and the order is 1, 0. If each is the other's parent, the count reaches
    // the queue's size of 2 and the load fails.
    size_t waited = 0;
    while (!queue.empty()) {
        const int b = queue.front();
        queue.pop_front();
        const TGLABone& bone = gla.Bones[static_cast<size_t>(b)];
        const int parent = bone.Parent;
        // -2 means the parent is not there yet; -1 stands for the root list, so that a root bone
        // gets depth 0.
        int parentDepth = -2;
        if (parent == -1)
            parentDepth = -1;
        else if (depth[static_cast<size_t>(parent)] >= 0)
            parentDepth = depth[static_cast<size_t>(parent)];
        else if (existing.count(parent) != 0)
            parentDepth = 0;
        if (parentDepth == -2) {
            queue.push_back(b);
            if (++waited >= queue.size()) {
                // The first of those still waiting.
                const TGLABone& lost = gla.Bones[static_cast<size_t>(queue.front())];
                RaiseInvalidFile("GLA", "bone " + lost.Name + " has no parent " + std::to_string(lost.Parent));
            }
            continue;
        }
        waited = 0;
        depth[static_cast<size_t>(b)] = parentDepth + 1;
        if (parentDepth + 1 > cMaxBoneDepth)
            RaiseInvalidFile("GLA",
                             "bone " + bone.Name + " lies deeper than " + std::to_string(cMaxBoneDepth) + " bones");
        order.push_back(b);
    }

    TSkeletonReadGuard guard(actor);
    try {
        actor->SetReference(aarSkeleton);
        std::unordered_map<int, TSkeletonBone*> created;
        for (int b : order) {
            const TGLABone& record = gla.Bones[static_cast<size_t>(b)];
            TSkeletonBone* bone;
            if (record.Parent == -1) {
                bone = TSkeletonBone::CreateOwned(skeleton->RootBones());
            } else {
                // The first bone of the parent's ID, as BoneByID of the root bones finds it.
                auto found = existing.find(record.Parent);
                if (found == existing.end())
                    found = created.find(record.Parent);
                // The order worked out above puts each parent before its children, so the search
                // has found a bone here.
                bone = TSkeletonBone::CreateOwned(found->second);
            }
            bone->SetName(record.Name);
            bone->SetBoneID(b);
            created.emplace(b, bone);
            // An ID the skeleton already had keeps its older bone, so later children attach to
            // that one, in line with the search above.
            existing.try_emplace(b, bone);
        }

        // This frame precedes those of the file, so in a skeleton that had no frames "Frame0" sits
        // at index 1.
        TSkeletonFrame* basePose = TSkeletonFrame::CreateOwned(skeleton->Frames());
        basePose->SetName("basepose");
        basePose->SetTransformMode(sftQuaternion);
        basePose->Position()->AddNulls(boneCount);
        basePose->Quaternion()->AddNulls(boneCount);
        for (int f = 0; f < gla.FrameCount; ++f) {
            TSkeletonFrame* frame = TSkeletonFrame::CreateOwned(skeleton->Frames());
            frame->SetName("Frame" + std::to_string(f));
            frame->SetTransformMode(sftQuaternion);
            frame->Position()->SetCapacity(boneCount);
            frame->Quaternion()->SetCapacity(boneCount);
            // The index table runs frame by frame with one entry per bone: with 50 bones, frame 2
            // and bone 3 use entry 103. Entries point into a common pool, so equal poses can share
            // a record.
            for (int b = 0; b < boneCount; ++b) {
                const TGLACompressedBone& w =
                    gla.Pool[static_cast<size_t>(gla.FrameIndex[static_cast<size_t>(f) * boneCount + b])];
                const std::array<float, 3> imaginary{static_cast<float>(w[1] - 32726), static_cast<float>(w[2] - 32726),
                                                     static_cast<float>(w[3] - 32726)};
                frame->Quaternion()->Add(QuaternionMake(imaginary, static_cast<float>(w[0] - 32726)));
                // Positions are stored in steps of 1/64 around 32768: that value gives 0, and
                // 32832 gives 1.
                frame->Position()->Add(TAffineVector{static_cast<float>(w[4]) / 64 - 512,
                                                     static_cast<float>(w[5]) / 64 - 512,
                                                     static_cast<float>(w[6]) / 64 - 512});
            }
        }
        // The bones' global matrices must be up to date before the skinned meshes below are
        // prepared from them.
        skeleton->RootBones()->PrepareGlobalMatrices();
        TMeshObjectList* meshes = actor->MeshObjects();
        for (int i = 0; i < meshes->Count(); ++i)
            if (auto* skinned = dynamic_cast<TSkeletonMeshObject*>(meshes->Items(i)))
                skinned->PrepareBoneMatrixInvertedMeshes();
    } catch (...) {
        // A failure after the first change to the actor ends up here, and the caller still
        // receives the original exception.
        guard.Restore();
        throw;
    }
}

} // namespace vx
