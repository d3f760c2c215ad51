/*
 * Builds one morphable mesh for each surface of a parsed Quake III model. The surface's trimmed
 * name serves the mesh, its face group and, through EnsureSurfaceLibMaterial, a library material.
 * The triangles are stored once, while every frame adds a morph target with its own positions and
 * normals, cut from one array that holds the frames one after another.
 */
#include "engine/formats/GLFileMD3.h"

#include "engine/formats/FileMD3.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/SysUtils.h"

namespace vx {

void EnsureSurfaceLibMaterial(TGLBaseMesh* mesh, const std::string& name)
{
    TGLMaterialLibrary* library = mesh->MaterialLibrary();
    // A name already in the library keeps its material, so surfaces that share a name share one
    // material.
    if (library == nullptr || library->Materials()->GetLibMaterialByName(name) != nullptr)
        return;
    TGLLibMaterial* material = library->Materials()->Add();
    material->SetName(name);
    material->Material()->Texture()->SetDisabled(false);
}

void TGLMD3VectorFile::LoadFromStream(TStream* aStream)
{
    TFileMD3 md3;
    md3.LoadFromStream(aStream);
    const int frameCount = md3.ModelHeader.NumFrames;
    for (const TMD3Surface& surface : md3.Surfaces) {
        const std::string name = Trim(surface.Header.Name);
        const int vertexCount = surface.Header.NumVerts;
        auto* mesh = new TMorphableMeshObject();
        Owner()->MeshObjects()->Add(mesh);
        mesh->SetName(name);
        mesh->SetMode(momFaceGroups);
        TFGIndexTexCoordList* group = TFGIndexTexCoordList::CreateOwned(mesh->FaceGroups());
        EnsureSurfaceLibMaterial(Owner(), name);
        group->SetMaterialName(name);
        group->VertexIndices()->SetCapacity(3 * static_cast<int>(surface.Triangles.size()));
        group->TexCoords()->SetCapacity(3 * static_cast<int>(surface.Triangles.size()));
        // Taking the corners as 0, 2, 1 reverses the winding of each triangle. T is flipped as
        // well, so 0.25 becomes 0.75.
        for (const auto& triangle : surface.Triangles)
            for (int k : {0, 2, 1}) {
                const int index = triangle[static_cast<size_t>(k)];
                const TTexPoint& st = surface.TexCoords[static_cast<size_t>(index)];
                group->Add(index, st.S, 1 - st.T);
            }

        for (int f = 0; f < frameCount; ++f) {
            TMeshMorphTarget* target = TMeshMorphTarget::CreateOwned(mesh->MorphTargets());
            target->SetName(name + "[" + std::to_string(f) + "]");
            TAffineVectorList* vertices = target->Vertices();
            TAffineVectorList* normals = target->Normals();
            vertices->SetCapacity(vertexCount);
            normals->SetCapacity(vertexCount);
            // With 100 vertices, frame 2 begins at entry 200.
            const TMD3Vertex* v = surface.Vertices.data() + static_cast<size_t>(f) * static_cast<size_t>(vertexCount);
            for (int i = 0; i < vertexCount; ++i, ++v) {
                // Positions are stored in 64ths of a unit, so 96 becomes 1.5.
                vertices->Add(TAffineVector{static_cast<float>(v->Position[0]) / 64,
                                            static_cast<float>(v->Position[1]) / 64,
                                            static_cast<float>(v->Position[2]) / 64});
                normals->Add(MD3Normal(v->Normal[0], v->Normal[1]));
            }
        }
        if (mesh->MorphTargets()->Count() > 0)
            mesh->MorphTo(0);
    }
}

} // namespace vx
