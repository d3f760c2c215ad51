/*
 * Reads a MilkShape 3D file section by section into plain records, then builds the mesh from them.
 * Because indices can point to sections that come later in the file, some checks wait until the
 * later count is known, and the mesh is touched after the last of them. The owner decides the
 * result: an actor gets a skinned mesh and a skeleton with frames, another owner a plain mesh
 * object. Joint order ties the parts together, as a joint's index is also its bone ID, the number
 * vertices refer to and its place in each frame's lists.
 */
#include "engine/formats/GLFileMS3D.h"

#include "engine/base/ApplicationFileIO.h"
#include "engine/base/VectorGeometry.h"
#include "engine/formats/FileMD3.h"
#include "engine/formats/VectorFileReading.h"
#include "engine/scene/GLMaterial.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace vx {

namespace {

const char* const cFormat = "MS3D";
constexpr int64_t cHeaderSize = 14;
constexpr int64_t cVertexSize = 15;
constexpr int64_t cTriangleSize = 70;
// This is the fixed part of a group, up to and including its triangle count; the triangle indices
// and one material byte follow it.
constexpr int64_t cGroupHeadSize = 35;
constexpr int64_t cMaterialSize = 361;
constexpr int64_t cAnimationSize = 12;
// The fixed part of a joint ends with its two key counts; the rotation keys and then the
// translation keys follow it.
constexpr int64_t cJointSize = 93;
constexpr int64_t cKeySize = 16;

// A bone ID of -1 means that the vertex hangs on no bone.
struct TVertexRecord {
    TAffineVector Position;
    int BoneID = -1;
};

// Positions are shared through the vertex indices, while normals and texture coordinates belong to
// the single corner, so two triangles can meet at a vertex with different normals.
struct TTriangleRecord {
    std::array<uint16_t, 3> VertexIndices{};
    std::array<TAffineVector, 3> Normals{};
    std::array<float, 3> S{};
    std::array<float, 3> T{};
};

struct TMaterialRecord {
    std::string Name;
    TColorVector Ambient, Diffuse, Specular, Emissive;
    float Shininess = 0;
    // 1 is opaque; lower values turn on blending when the material is built.
    float Transparency = 1;
    std::string Texture;
};

// The parent is known by name and is resolved to an index after all joints are read. Rotation and
// Position are the rest pose, and entry k of both key lists belongs to the same key frame.
struct TJointRecord {
    std::string Name;
    std::string ParentName;
    TAffineVector Rotation;
    TAffineVector Position;
    std::vector<TAffineVector> RotationKeys;
    std::vector<TAffineVector> TranslationKeys;
};

TColorVector ColorAt(const uint8_t* p)
{
    return {SingleAt(p), SingleAt(p + 4), SingleAt(p + 8), SingleAt(p + 12)};
}

uint16_t UInt16At(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Rotation about X, then Y, then Z.
TMatrix EulerMatrix(const TAffineVector& angles)
{
    return MatrixMultiply(MatrixMultiply(CreateRotationMatrixX(angles[0]), CreateRotationMatrixY(angles[1])),
                          CreateRotationMatrixZ(angles[2]));
}

// Shininess rounded half to even, kept in the material's range 0..128 (NaN is 0).
int RoundedShininess(float value)
{
    // Written as a negated comparison because a comparison with NaN is false, so NaN takes this
    // branch together with zero and negative values.
    if (!(value > 0))
        return 0;
    // Large and infinite values must be caught before the cast, since converting a float that does
    // not fit an int is undefined.
    if (value > 128)
        return 128;
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(value));
}

} // namespace

void TGLMS3DVectorFile::LoadFromStream(TStream* aStream)
{
    TLittleEndianReader reader(*aStream);
    const uint8_t* header = reader.Take(cHeaderSize);
    const auto version = static_cast<int32_t>(UInt32At(header + 10));
    Assert(version == 4,
           "The MilkShape3D importer can only handle MS3D files of version 4, this is version " + IntToStr(version));

    // Vertices.
    const uint16_t vertexCount = reader.UInt16();
    // The count is held against the bytes left before it sizes the vector, so a short file with a
    // large count fails before the memory is taken. The sections below follow the same pattern.
    CheckRecordCount(cFormat, "vertices", vertexCount, cVertexSize, reader.BytesLeft());
    std::vector<TVertexRecord> vertices(vertexCount);
    for (TVertexRecord& v : vertices) {
        const uint8_t* p = reader.Take(cVertexSize);
        v.Position = AffineVectorAt(p + 1);
        // The byte is read as signed, so 255 becomes -1, no bone. The upper limit has to wait
        // until the joints are counted.
        v.BoneID = static_cast<int8_t>(p[13]);
    }

    // Triangles.
    const uint16_t triangleCount = reader.UInt16();
    CheckRecordCount(cFormat, "triangles", triangleCount, cTriangleSize, reader.BytesLeft());
    std::vector<TTriangleRecord> triangles(triangleCount);
    for (size_t t = 0; t < triangles.size(); ++t) {
        const uint8_t* p = reader.Take(cTriangleSize);
        TTriangleRecord& triangle = triangles[t];
        for (size_t j = 0; j < 3; ++j) {
            triangle.VertexIndices[j] = UInt16At(p + 2 + 2 * j);
            // Checked while the triangle's number is at hand for the message; the indices go into
            // the face groups later without another test.
            CheckIndex(cFormat, "vertex index", triangle.VertexIndices[j], vertexCount, "triangle",
                       static_cast<int64_t>(t) + 1);
            triangle.Normals[j] = AffineVectorAt(p + 8 + 12 * j);
            triangle.S[j] = SingleAt(p + 44 + 4 * j);
            triangle.T[j] = SingleAt(p + 56 + 4 * j);
        }
    }

    // Groups.
    const uint16_t groupCount = reader.UInt16();
    CheckRecordCount(cFormat, "groups", groupCount, cGroupHeadSize, reader.BytesLeft());
    std::vector<TMS3DGroup> groups(groupCount);
    for (size_t g = 0; g < groups.size(); ++g) {
        TMS3DGroup& group = groups[g];
        const uint8_t* p = reader.Take(cGroupHeadSize);
        group.Name = FixedChars(p + 1, 32);
        const uint16_t count = UInt16At(p + 33);
        // The number of triangle indices varies by group, so their bytes are tested separately, at
        // two bytes per index.
        CheckRecordCount(cFormat, "group triangles", count, 2, reader.BytesLeft());
        group.TriangleIndices.resize(count);
        for (uint16_t& index : group.TriangleIndices) {
            index = reader.UInt16();
            // The face groups later use this index directly to pick a triangle record, so it must
            // be in range here.
            CheckIndex(cFormat, "triangle index", index, triangleCount, "group", static_cast<int64_t>(g) + 1);
        }
        // The material byte stands after the triangle indices and can be read once they are
        // consumed. It is signed, with 255 becoming -1 for no material.
        group.MaterialIndex = static_cast<int8_t>(reader.Byte());
    }

    // Materials.
    const uint16_t materialCount = reader.UInt16();
    CheckRecordCount(cFormat, "materials", materialCount, cMaterialSize, reader.BytesLeft());
    std::vector<TMaterialRecord> materials(materialCount);
    for (TMaterialRecord& m : materials) {
        const uint8_t* p = reader.Take(cMaterialSize);
        m.Name = FixedChars(p, 32);
        m.Ambient = ColorAt(p + 32);
        m.Diffuse = ColorAt(p + 48);
        m.Specular = ColorAt(p + 64);
        m.Emissive = ColorAt(p + 80);
        m.Shininess = SingleAt(p + 96);
        m.Transparency = SingleAt(p + 100);
        m.Texture = FixedChars(p + 105, 128);
    }
    // The materials follow the groups in the file, so this is the first point where the groups'
    // material indices can be tested. With 3 materials -1 to 2 pass.
    for (size_t g = 0; g < groups.size(); ++g)
        CheckRange(cFormat, "material index", groups[g].MaterialIndex, -1, materialCount - 1, "group",
                   static_cast<int64_t>(g) + 1);

    // Animation settings (not used), then the joints with their keys.
    reader.Skip(cAnimationSize);
    const uint16_t jointCount = reader.UInt16();
    CheckRecordCount(cFormat, "joints", jointCount, cJointSize, reader.BytesLeft());
    std::vector<TJointRecord> joints(jointCount);
    for (TJointRecord& joint : joints) {
        const uint8_t* p = reader.Take(cJointSize);
        joint.Name = FixedChars(p + 1, 32);
        joint.ParentName = FixedChars(p + 33, 32);
        joint.Rotation = AffineVectorAt(p + 65);
        joint.Position = AffineVectorAt(p + 77);
        const uint16_t rotationKeys = UInt16At(p + 89);
        const uint16_t translationKeys = UInt16At(p + 91);
        // Both lists are tested in one sum, which is widened to 64 bits before it is multiplied by
        // the key size; two full counts make 131070 keys.
        CheckRecordCount(cFormat, "joint keys", int64_t{rotationKeys} + translationKeys, cKeySize, reader.BytesLeft());
        joint.RotationKeys.resize(rotationKeys);
        // The first four bytes of a key are passed over; keys are matched to frames by their
        // position in the list.
        for (TAffineVector& key : joint.RotationKeys)
            key = AffineVectorAt(reader.Take(cKeySize) + 4);
        joint.TranslationKeys.resize(translationKeys);
        for (TAffineVector& key : joint.TranslationKeys)
            key = AffineVectorAt(reader.Take(cKeySize) + 4);
    }
    // Bone IDs index the joints, whose count was not known when the vertices were read.
    for (size_t v = 0; v < vertices.size(); ++v)
        CheckRange(cFormat, "bone id", vertices[v].BoneID, -1, jointCount - 1, "vertex", static_cast<int64_t>(v) + 1);

    // Null when the owner is not an actor; the joints have then been read and checked but make no
    // skeleton.
    auto* actor = dynamic_cast<TGLActor*>(Owner());
    // A parent named by a joint must come before it, so that its bone exists when the child's is made.
    std::vector<int> parents(jointCount, -1);
    if (actor != nullptr) {
        // When two joints share a name, emplace keeps the first, so children attach to that one.
        std::unordered_map<std::string, int> jointIndex;
        for (size_t j = 0; j < joints.size(); ++j)
            jointIndex.emplace(joints[j].Name, static_cast<int>(j));
        for (size_t j = 0; j < joints.size(); ++j) {
            // A parent name that matches no joint is no error: the entry stays -1 and the joint
            // becomes a root bone.
            auto parent = jointIndex.find(joints[j].ParentName);
            if (parent == jointIndex.end())
                continue;
            // Equality is refused too, so a joint cannot be its own parent. As parents have lower
            // indices than their children, no cycle can form.
            if (parent->second >= static_cast<int>(j))
                RaiseInvalidFile(cFormat,
                                 "joint " + joints[j].Name + " comes before its parent " + joints[j].ParentName);
            parents[j] = parent->second;
        }
    }

    // The mesh changes from here on.
    TMeshObject* mesh;
    // Stays null for a plain mesh and so also tells the vertex loop whether to add bone weights.
    TSkeletonMeshObject* skinned = nullptr;
    if (actor != nullptr) {
        // Owned by the list from the start: its bone-space copies are taken with the actor's skeleton.
        skinned = TSkeletonMeshObject::CreateOwned(Owner()->MeshObjects());
        // The file names one bone per vertex, so a single influence with the full weight of 1 is
        // enough.
        skinned->SetBonesPerVertex(1);
        skinned->SetVerticeBoneWeightCapacity(vertexCount);
        mesh = skinned;
    } else {
        mesh = TMeshObject::CreateOwned(Owner()->MeshObjects());
    }
    mesh->SetMode(momFaceGroups);
    mesh->Vertices()->SetCapacity(vertexCount);
    // Position and bone are added in the same pass, which keeps entry i of both lists about vertex
    // i.
    for (const TVertexRecord& v : vertices) {
        mesh->Vertices()->Add(v.Position);
        if (skinned != nullptr)
            skinned->AddWeightedBone(v.BoneID, 1.0f);
    }

    // One face group per material, its groups' triangles in group order; groups without a material (and every
    // group when the mesh has no material library to take the materials) still give their triangles, to a last
    // face group without material.
    std::vector<std::vector<const TMS3DGroup*>> groupsOfMaterial(materialCount + size_t{1});
    // The extra last slot collects the groups without material: with 3 materials there are 4
    // slots, and -1 goes to slot 3. The slots hold pointers into groups, so that vector must not
    // grow or move from here on.
    for (const TMS3DGroup& group : groups)
        groupsOfMaterial[group.MaterialIndex >= 0 ? static_cast<size_t>(group.MaterialIndex) : materialCount].push_back(
            &group);
    // Appends a normal and a texture coordinate for each corner and refers to them by the index
    // that Add returns, while the position keeps the file's vertex index. Ten triangles therefore
    // add 30 normals but no vertices.
    auto addFaceGroup = [&](const std::string& materialName, const std::vector<const TMS3DGroup*>& members) {
        TFGVertexNormalTexIndexList* faceGroup = TFGVertexNormalTexIndexList::CreateOwned(mesh->FaceGroups());
        faceGroup->SetMaterialName(materialName);
        for (const TMS3DGroup* group : members)
            for (uint16_t t : group->TriangleIndices) {
                const TTriangleRecord& triangle = triangles[t];
                for (size_t j = 0; j < 3; ++j) {
                    const int normal = mesh->Normals()->Add(triangle.Normals[j]);
                    // T changes sign: (0.25, 0.75) becomes (0.25, -0.75), which on a repeating
                    // texture is the same spot as 1 - 0.75 = 0.25.
                    const int texCoord = mesh->TexCoords()->Add(TAffineVector{triangle.S[j], -triangle.T[j], 0});
                    faceGroup->Add(triangle.VertexIndices[j], normal, texCoord);
                }
            }
    };
    TGLMaterialLibrary* library = Owner()->MaterialLibrary();
    for (size_t i = 0; i < materials.size(); ++i) {
        // Without a library the split by material is kept, but the face groups carry an empty
        // material name.
        if (library == nullptr) {
            addFaceGroup({}, groupsOfMaterial[i]);
            continue;
        }
        const TMaterialRecord& m = materials[i];
        TGLLibMaterial* libMaterial;
        // The texture is used when its file can be found; otherwise a material without texture is
        // added. Both ways lead to the same colour settings below.
        if (FileStreamExists(m.Texture)) {
            libMaterial = library->AddTextureMaterial(m.Name, m.Texture, true);
        } else {
            libMaterial = library->Materials()->Add();
            libMaterial->SetName(m.Name);
        }
        TGLMaterial* material = libMaterial->Material();
        TGLFaceProperties* front = material->FrontProperties();
        front->Emission()->SetColor(m.Emissive);
        front->Ambient()->SetColor(m.Ambient);
        front->Diffuse()->SetColor(m.Diffuse);
        front->Specular()->SetColor(m.Specular);
        front->SetShininess(RoundedShininess(m.Shininess));
        if (m.Transparency < 1)
            material->SetBlendingMode(bmTransparency);
        // The name is read back from the library's material, so the face group refers to the name
        // that material really carries.
        addFaceGroup(libMaterial->Name(), groupsOfMaterial[i]);
    }
    const std::vector<const TMS3DGroup*>& withoutMaterial = groupsOfMaterial[materialCount];
    // A face group without material is added just when it has triangles to show, whereas a
    // material gets its face group even when no group uses it.
    if (std::any_of(withoutMaterial.begin(), withoutMaterial.end(),
                    [](const TMS3DGroup* group) { return !group->TriangleIndices.empty(); }))
        addFaceGroup({}, withoutMaterial);

    // The mesh is complete at this point; what follows concerns the skeleton, which needs both an
    // actor and joints.
    if (actor == nullptr || joints.empty())
        return;
    TSkeleton* skeleton = Owner()->Skeleton();
    std::vector<TSkeletonBone*> bones(jointCount);
    for (size_t j = 0; j < joints.size(); ++j) {
        // A parent's index is lower than its child's, so its entry in bones is already filled when
        // the child is made.
        TSkeletonBoneList* parent = parents[j] < 0 ? static_cast<TSkeletonBoneList*>(skeleton->RootBones())
                                                   : bones[static_cast<size_t>(parents[j])];
        TSkeletonBone* bone = TSkeletonBone::CreateOwned(parent);
        bone->SetName(joints[j].Name);
        // The ID is the joint's index, the same number the vertices were weighted with.
        bone->SetBoneID(static_cast<int>(j));
        bones[j] = bone;
    }
    // The first frame made is the rest pose, listed in joint order so that entry j belongs to bone
    // j.
    TSkeletonFrame* rest = TSkeletonFrame::CreateOwned(skeleton->Frames());
    for (const TJointRecord& joint : joints) {
        rest->Position()->Add(joint.Position);
        rest->Rotation()->Add(joint.Rotation);
    }
    for (size_t j = 0; j < joints.size(); ++j) {
        const TJointRecord& joint = joints[j];
        const size_t keyCount = joint.RotationKeys.size();
        // Keys are used in pairs, so a joint with no rotation keys, or with differing numbers of
        // rotation and translation keys, keeps its rest pose in all frames.
        if (keyCount == 0 || keyCount != joint.TranslationKeys.size())
            continue;
        const TMatrix jointRotation = EulerMatrix(joint.Rotation);
        for (size_t k = 0; k < keyCount; ++k) {
            TSkeletonFrame* frame;
            // Key k belongs to frame k + 1, because frame 0 is the rest pose; a count of k + 1
            // means that this frame is still to be made. If one joint has 3 keys and the next has
            // 5, the first makes frames 1 to 3, and the second fills its entries there and makes
            // frames 4 and 5, where the first joint stays at rest.
            if (skeleton->Frames()->Count() == static_cast<int>(k) + 1) {
                // A new key frame starts as the rest pose, so joints without keys keep it.
                frame = TSkeletonFrame::CreateOwned(skeleton->Frames());
                frame->SetPosition(rest->Position());
                frame->SetRotation(rest->Rotation());
            } else {
                frame = skeleton->Frames()->Items(static_cast<int>(k) + 1);
            }
            TAffineVector position = joint.Position;
            TAffineVector rotation = joint.Rotation;
            if (!joint.ParentName.empty()) {
                // Keys are relative to the rest pose: a rest position of (0, 2, 0) and a key of
                // (0, 1, 0) give (0, 3, 0).
                position = VectorAdd(joint.TranslationKeys[k], joint.Position);
                TTransformations tran{};
                // Euler angles cannot simply be added, so the key and rest rotations are combined
                // as matrices and split into angles again, the form that frames store. A product
                // that cannot be decomposed gives zero angles.
                if (MatrixDecompose(MatrixMultiply(EulerMatrix(joint.RotationKeys[k]), jointRotation), tran))
                    rotation = {tran[ttRotateX], tran[ttRotateY], tran[ttRotateZ]};
                else
                    rotation = {0, 0, 0};
            }
            frame->Position()->SetItems(static_cast<int>(j), position);
            frame->Rotation()->SetItems(static_cast<int>(j), rotation);
        }
    }
    // This runs after all bones and frames are in place. The global matrices come first, since the
    // mesh's bone-space copies are taken with the skeleton.
    skeleton->RootBones()->PrepareGlobalMatrices();
    skinned->PrepareBoneMatrixInvertedMeshes();
}

} // namespace vx
