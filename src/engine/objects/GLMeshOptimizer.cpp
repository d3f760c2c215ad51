// Welding, reordering, sorting and merging of mesh objects.
#include "engine/objects/GLMeshOptimizer.h"

#include "engine/base/MeshUtils.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <memory>

namespace vx {

TMeshOptimizationOptions vDefaultMeshOptimizationOptions{mopStandardize, mopVertexCache, mopSortByMaterials,
                                                         mopMergeObjects};

namespace {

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
    auto texCoords = std::make_unique<TAffineVectorList>();
    auto normals = std::make_unique<TAffineVectorList>();
    std::unique_ptr<TAffineVectorList> triangles(mo->ExtractTriangles(texCoords.get(), normals.get()));
    // The welding checks the lists' lengths: a failure here leaves the object as it was.
    std::unique_ptr<TIntegerList> indices(BuildMergedVertexIndices(triangles.get(), normals.get(), texCoords.get()));
    mo->Clear();
    if (indices->Count() > 0) {
        RemoveUnreferencedVectors(normals.get(), indices.get());
        RemoveUnreferencedVectors(texCoords.get(), indices.get());
        RemoveUnreferencedVectorsAndRemap(triangles.get(), indices.get());
        mo->SetVertices(triangles.get());
        mo->SetNormals(normals.get());
        mo->SetTexCoords(texCoords.get());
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
        TIntegerList* source = list->VertexIndices();
        if (source->Count() == 0)
            continue;
        // The per-vertex tables reach the largest index the group uses.
        const int32_t* first = source->List();
        const int32_t largest = *std::max_element(first, first + source->Count());
        // Reordered on a copy that then replaces the indices, so that the group uploads them again.
        TIntegerList reordered;
        reordered.Assign(source);
        ReorderTrianglesForVertexCache(&reordered, 12, largest + 1);
        list->SetVertexIndices(&reordered);
    }
}

// Brings list up to count entries with zero vectors, or cuts it there.
void FitTo(TAffineVectorList* list, int count)
{
    if (list->Count() < count)
        list->AddNulls(count - list->Count());
    else if (list->Count() > count)
        list->SetCount(count);
}

void MergeIntoFirst(TMeshObjectList* list)
{
    TMeshObject* first = list->Items(0);
    Assert(first->Mode() == momFaceGroups);
    bool normals = first->Normals()->Count() > 0;
    bool texCoords = first->TexCoords()->Count() > 0;
    // Everything is checked before the first change, so that a refusal leaves every item as it was.
    for (int i = 1; i < list->Count(); ++i) {
        TMeshObject* mo = list->Items(i);
        Assert(mo->Mode() == momFaceGroups);
        for (int g = 0; g < mo->FaceGroups()->Count(); ++g)
            if (dynamic_cast<TFGVertexIndexList*>(mo->FaceGroups()->Items(g)) == nullptr)
                throw EInvalidCast("Invalid class typecast");
        normals = normals || mo->Normals()->Count() > 0;
        texCoords = texCoords || mo->TexCoords()->Count() > 0;
    }
    // Normals and texture coordinates stay parallel to the vertices: an item without them gets zero vectors.
    auto append = [](TAffineVectorList* dest, const TAffineVectorList* source, int before, int after) {
        FitTo(dest, before);
        dest->Add(source);
        FitTo(dest, after);
    };
    for (int i = 1; i < list->Count(); ++i) {
        TMeshObject* mo = list->Items(i);
        const int n = first->Vertices()->Count();
        first->Vertices()->Add(mo->Vertices());
        const int total = first->Vertices()->Count();
        if (normals)
            append(first->Normals(), mo->Normals(), n, total);
        if (texCoords)
            append(first->TexCoords(), mo->TexCoords(), n, total);
        TFaceGroups* groups = mo->FaceGroups();
        while (groups->Count() > 0) {
            auto* group = static_cast<TFGVertexIndexList*>(groups->Items(0));
            group->SetOwner(first->FaceGroups());
            TIntegerList moved;
            moved.Assign(group->VertexIndices());
            moved.Offset(n);
            group->SetVertexIndices(&moved);
        }
    }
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
