// Welding, reordering, sorting and merging of mesh objects.
#include "engine/objects/GLMeshOptimizer.h"

#include "engine/base/MeshUtils.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace vx {

TMeshOptimizationOptions vDefaultMeshOptimizationOptions{mopStandardize, mopVertexCache, mopSortByMaterials,
                                                         mopMergeObjects};

namespace {

// The indices BuildMergedVertexIndices gives for corners with normals and texture coordinates: each corner the first
// one equal to it in all three, bit for bit. One open-addressed table over the three keys does it in about one probe
// a corner, where buckets chosen by the position's high bits alone fill up on large regular meshes.
TIntegerList* MergedCornerIndices(const TAffineVectorList* vertices, const TAffineVectorList* normals,
                                  const TAffineVectorList* texCoords)
{
    const int n = vertices->Count();
    Assert(normals->Count() >= n, "BuildMergedVertexIndices: too few normals");
    Assert(texCoords->Count() >= n, "BuildMergedVertexIndices: too few texture coordinates");
    auto hashOf = [&](int i) {
        uint32_t words[9];
        std::memcpy(words, (*vertices)[i].data(), 12);
        std::memcpy(words + 3, (*normals)[i].data(), 12);
        std::memcpy(words + 6, (*texCoords)[i].data(), 12);
        uint64_t h = 0x9E3779B97F4A7C15u;
        for (uint32_t word : words)
            h = std::rotl((h ^ word) * 0xFF51AFD7ED558CCDu, 29);
        return h ^ (h >> 32);
    };
    auto same = [&](int a, int b) {
        return std::memcmp((*vertices)[a].data(), (*vertices)[b].data(), 12) == 0 &&
               std::memcmp((*normals)[a].data(), (*normals)[b].data(), 12) == 0 &&
               std::memcmp((*texCoords)[a].data(), (*texCoords)[b].data(), 12) == 0;
    };
    // At most four fifths full, when no corner repeats.
    const size_t size = std::bit_ceil(std::max<size_t>(16, size_t(n) + size_t(n) / 4));
    const size_t mask = size - 1;
    std::vector<int32_t> table(size, -1);
    auto result = std::make_unique<TIntegerList>();
    result->SetCapacity(n);
    for (int t = 0; t < n; ++t) {
        size_t slot = hashOf(t) & mask;
        int32_t found = -1;
        while (table[slot] >= 0) {
            if (same(table[slot], t)) {
                found = table[slot];
                break;
            }
            slot = (slot + 1) & mask;
        }
        if (found < 0) {
            table[slot] = t;
            found = t;
        }
        result->AddNC(found);
    }
    return result.release();
}

void FreeEmptyFaceGroups(TMeshObject* mo)
{
    TFaceGroups* groups = mo->FaceGroups();
    for (int i = groups->Count() - 1; i >= 0; --i)
        if (groups->Items(i)->TriangleCount() == 0)
            delete groups->Items(i);
}

void Standardize(TMeshObject* mo)
{
    TFaceGroups* groups = mo->FaceGroups();
    if (mo->Mode() == momFaceGroups && groups->Count() > 1)
        Assert(false, "Standardization with multiple facegroups not supported... yet.");
    const std::string materialName = groups->Count() > 0 ? groups->Items(0)->MaterialName() : std::string();
    // A triangle list is welded where it lies; the other modes hand over their triangles first.
    TAffineVectorList none;
    std::unique_ptr<TAffineVectorList> extracted, extractedTexCoords, extractedNormals;
    const TAffineVectorList* triangles = mo->Vertices()->Count() % 3 == 0 ? mo->Vertices() : &none;
    const TAffineVectorList* normals = mo->Normals();
    const TAffineVectorList* texCoords = mo->TexCoords();
    if (mo->Mode() != momTriangles) {
        extractedTexCoords = std::make_unique<TAffineVectorList>();
        extractedNormals = std::make_unique<TAffineVectorList>();
        extracted.reset(mo->ExtractTriangles(extractedTexCoords.get(), extractedNormals.get()));
        triangles = extracted.get();
        normals = extractedNormals.get();
        texCoords = extractedTexCoords.get();
    }
    // The welding checks the lists' lengths: a failure here leaves the object as it was.
    std::unique_ptr<TIntegerList> indices(MergedCornerIndices(triangles, normals, texCoords));
    // The corners kept are those that are the first of their kind (their index is their own position); they move up
    // in order, and every index follows its corner, whose new position is known by then.
    auto vertices = std::make_unique<TAffineVectorList>();
    auto keptNormals = std::make_unique<TAffineVectorList>();
    auto keptTexCoords = std::make_unique<TAffineVectorList>();
    int32_t* index = indices->List();
    for (int t = 0; t < indices->Count(); ++t) {
        if (index[t] == t) {
            index[t] = vertices->Add((*triangles)[t]);
            keptNormals->Add((*normals)[t]);
            keptTexCoords->Add((*texCoords)[t]);
        } else {
            index[t] = index[index[t]];
        }
    }
    mo->Clear();
    if (indices->Count() > 0) {
        mo->SetVertices(vertices.get());
        mo->SetNormals(keptNormals.get());
        mo->SetTexCoords(keptTexCoords.get());
        TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
        group->SetMaterialName(materialName);
        group->SetVertexIndices(indices.get());
    }
    mo->SetMode(momFaceGroups);
}

void ReorderForVertexCache(TMeshObject* mo)
{
    TFaceGroups* groups = mo->FaceGroups();
    for (int i = 0; i < groups->Count(); ++i) {
        TFaceGroup* group = groups->Items(i);
        if (group->ClassType() != TFGVertexIndexList::StaticClass())
            continue;
        auto* list = static_cast<TFGVertexIndexList*>(group);
        if (list->Mode() != fgmmTriangles && list->Mode() != fgmmFlatTriangles)
            continue;
        TIntegerList* indices = list->VertexIndices();
        if (indices->Count() == 0)
            continue;
        // The per-vertex tables reach the largest index the group uses.
        const int32_t* first = indices->List();
        const int32_t largest = *std::max_element(first, first + indices->Count());
        ReorderTrianglesForVertexCache(indices, 12, largest + 1);
        // Given back to the group, which then uploads them again.
        list->SetVertexIndices(indices);
    }
}

// Brings list up to count entries with zero vectors, or cuts it there.
// Gathers the normals (or texture coordinates) of the merged objects. The entries of an object up to its vertex
// count belong to its vertices and go one a vertex into the first part, zero vectors where the object lacks them;
// the entries past its vertex count are reached only through a group's own index list and follow, object by
// object, after all vertex entries.
class TMergedVectors {
public:
    explicit TMergedVectors(const std::vector<TMeshObject*>& objects, TAffineVectorList* (TMeshObject::*lists)() const)
    {
        int extras = 0;
        for (TMeshObject* mo : objects) {
            const int vertices = mo->Vertices()->Count();
            const int count = (mo->*lists)()->Count();
            any_ = any_ || count > 0;
            vertexBase_.push_back(vertexCount_);
            extraStart_.push_back(extras);
            vertexCount_ += vertices;
            extras += std::max(0, count - vertices);
        }
    }

    bool Any() const { return any_; }

    // The merged position of entry k of object i; a negative index (none) stays as it is.
    int Position(size_t i, int k, int vertices) const
    {
        if (k < 0)
            return k;
        return k < vertices ? vertexBase_[i] + k : vertexCount_ + extraStart_[i] + (k - vertices);
    }

    void Build(const std::vector<TMeshObject*>& objects, TAffineVectorList* (TMeshObject::*lists)() const,
               TAffineVectorList& result) const
    {
        for (TMeshObject* mo : objects) {
            const TAffineVectorList* source = (mo->*lists)();
            const int vertices = mo->Vertices()->Count();
            const int kept = std::min(vertices, source->Count());
            for (int k = 0; k < kept; ++k)
                result.Add((*source)[k]);
            result.AddNulls(vertices - kept);
        }
        for (TMeshObject* mo : objects) {
            const TAffineVectorList* source = (mo->*lists)();
            for (int k = mo->Vertices()->Count(); k < source->Count(); ++k)
                result.Add((*source)[k]);
        }
    }

private:
    bool any_ = false;
    int vertexCount_ = 0;
    std::vector<int> vertexBase_;
    std::vector<int> extraStart_;
};

void RemapIndices(TIntegerList* indices, const TMergedVectors& merged, size_t object, int vertices)
{
    for (int c = 0; c < indices->Count(); ++c)
        (*indices)[c] = merged.Position(object, (*indices)[c], vertices);
}

void MergeIntoFirst(TMeshObjectList* list)
{
    TMeshObject* first = list->Items(0);
    Assert(first->Mode() == momFaceGroups);
    std::vector<TMeshObject*> objects{first};
    // Everything is checked before the first change, so that a refusal leaves every item as it was.
    for (int i = 1; i < list->Count(); ++i) {
        TMeshObject* mo = list->Items(i);
        Assert(mo->Mode() == momFaceGroups);
        for (int g = 0; g < mo->FaceGroups()->Count(); ++g)
            if (dynamic_cast<TFGVertexIndexList*>(mo->FaceGroups()->Items(g)) == nullptr)
                throw EInvalidCast("Invalid class typecast");
        objects.push_back(mo);
    }
    const TMergedVectors normals(objects, &TMeshObject::Normals);
    const TMergedVectors texCoords(objects, &TMeshObject::TexCoords);
    TAffineVectorList mergedNormals, mergedTexCoords;
    if (normals.Any())
        normals.Build(objects, &TMeshObject::Normals, mergedNormals);
    if (texCoords.Any())
        texCoords.Build(objects, &TMeshObject::TexCoords, mergedTexCoords);

    // The groups' own normal and texture-coordinate indices follow their entries to the merged places.
    for (size_t i = 0; i < objects.size(); ++i) {
        TFaceGroups* groups = objects[i]->FaceGroups();
        const int vertices = objects[i]->Vertices()->Count();
        for (int g = 0; g < groups->Count(); ++g)
            if (auto* indexed = dynamic_cast<TFGVertexNormalTexIndexList*>(groups->Items(g))) {
                RemapIndices(indexed->NormalIndices(), normals, i, vertices);
                RemapIndices(indexed->TexCoordIndices(), texCoords, i, vertices);
            }
    }
    for (size_t i = 1; i < objects.size(); ++i) {
        TMeshObject* mo = objects[i];
        const int n = first->Vertices()->Count();
        first->Vertices()->Add(mo->Vertices());
        TFaceGroups* groups = mo->FaceGroups();
        while (groups->Count() > 0) {
            auto* group = static_cast<TFGVertexIndexList*>(groups->Items(0));
            group->SetOwner(first->FaceGroups());
            group->VertexIndices()->Offset(n);
            group->SetVertexIndices(group->VertexIndices());
        }
    }
    if (normals.Any())
        first->Normals()->Assign(&mergedNormals);
    if (texCoords.Any())
        first->TexCoords()->Assign(&mergedTexCoords);
    for (int i = list->Count() - 1; i >= 1; --i)
        delete list->Items(i);
}

} // namespace

void OptimizeMeshObject(TMeshObject* aMeshObject)
{
    OptimizeMeshObject(aMeshObject, vDefaultMeshOptimizationOptions);
}

void OptimizeMeshObject(TMeshObject* aMeshObject, TMeshOptimizationOptions options)
{
    if (options.Contains(mopMergeObjects) && aMeshObject->Mode() == momFaceGroups)
        FreeEmptyFaceGroups(aMeshObject);
    if (options.Contains(mopStandardize))
        Standardize(aMeshObject);
    if (options.Contains(mopVertexCache) && aMeshObject->Mode() == momFaceGroups)
        ReorderForVertexCache(aMeshObject);
    if (options.Contains(mopSortByMaterials))
        aMeshObject->FaceGroups()->SortByMaterial();
}

void OptimizeMeshObjectList(TMeshObjectList* aList)
{
    OptimizeMeshObjectList(aList, vDefaultMeshOptimizationOptions);
}

void OptimizeMeshObjectList(TMeshObjectList* aList, TMeshOptimizationOptions options)
{
    for (int i = 0; i < aList->Count(); ++i)
        OptimizeMeshObject(aList->Items(i), options);
    if (options.Contains(mopStandardize))
        for (int i = aList->Count() - 1; i >= 0; --i) {
            TMeshObject* mo = aList->Items(i);
            if (mo->Mode() == momFaceGroups && mo->FaceGroups()->Count() == 0)
                delete mo;
        }
    if (options.Contains(mopMergeObjects) && aList->Count() > 0)
        MergeIntoFirst(aList);
}

} // namespace vx
