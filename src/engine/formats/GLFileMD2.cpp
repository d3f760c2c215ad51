/*
 * Turns a parsed Quake II model into one morphable mesh with a single face group. The corners are
 * stored first, because each frame's normals are built from the group's vertex indices. When the
 * owner is a TGLActor, the named runs of frames replace its animations, and the mesh is finally
 * posed at its first frame.
 */
#include "engine/formats/GLFileMD2.h"

#include "engine/formats/FileMD2.h"

namespace vx {

void TGLMD2VectorFile::LoadFromStream(TStream* aStream)
{
    TFileMD2 md2;
    md2.LoadFromStream(aStream);

    auto* mesh = new TMorphableMeshObject();
    Owner()->MeshObjects()->Add(mesh);
    mesh->SetMode(momFaceGroups);
    TFGIndexTexCoordList* group = TFGIndexTexCoordList::CreateOwned(mesh->FaceGroups());
    group->VertexIndices()->SetCapacity(3 * md2.TriangleCount());
    group->TexCoords()->SetCapacity(3 * md2.TriangleCount());
    for (const TMD2Triangle& triangle : md2.IndexList)
        for (int k = 0; k < 3; ++k)
            group->Add(triangle.VertexIndex[static_cast<size_t>(k)], triangle.TexCoord[static_cast<size_t>(k)].S,
                       -triangle.TexCoord[static_cast<size_t>(k)].T);

    for (int f = 0; f < md2.FrameCount(); ++f) {
        TMeshMorphTarget* target = TMeshMorphTarget::CreateOwned(mesh->MorphTargets());
        target->SetName("Frame" + std::to_string(f));
        TAffineVectorList* vertices = target->Vertices();
        vertices->SetCapacity(md2.VertexCount());
        for (const TAffineVector& position : md2.VertexList[static_cast<size_t>(f)])
            vertices->Add(position);
        target->BuildNormals(group->VertexIndices(), momTriangles);
    }

    if (auto* actor = dynamic_cast<TGLActor*>(Owner())) {
        TActorAnimations* animations = actor->Animations();
        animations->Clear();
        for (size_t i = 0; i < md2.FrameNames.size(); ++i) {
            TActorAnimation* animation = animations->Add();
            animation->SetName(md2.FrameNames[i].first);
            animation->SetReference(aarMorph);
            animation->SetStartFrame(md2.FrameNames[i].second);
            // A run ends just before the next one starts, and the last at the final frame: names
            // starting at 0 and 40 in 198 frames give 0 to 39 and 40 to 197.
            animation->SetEndFrame(i + 1 < md2.FrameNames.size() ? md2.FrameNames[i + 1].second - 1
                                                                 : md2.FrameCount() - 1);
        }
    }
    // A file without frames leaves no target to morph to.
    if (mesh->MorphTargets()->Count() > 0)
        mesh->MorphTo(0);
}

} // namespace vx
