#include "MeshModelFixtures.h"

#include "engine/objects/GLVectorFileObjects.h"

#include <memory>

namespace vx {

void WriteOneTriangleMeshFile(const std::string& path)
{
    TGLFreeForm mesh(nullptr);
    TMeshObject* mo = TMeshObject::CreateOwned(mesh.MeshObjects());
    mo->SetName("Tri");
    mo->Vertices()->Add(TAffineVector{0, 0, 0});
    mo->Vertices()->Add(TAffineVector{1, 0, 0});
    mo->Vertices()->Add(TAffineVector{0, 1, 0});
    mo->SetMode(momFaceGroups);
    TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
    for (int i = 0; i < 3; ++i)
        group->Add(i);
    mesh.SaveToFile(path);
}

namespace {

class TProbeFaceGroup : public TFaceGroup {
public:
    int TriangleCount() override { return 42; }
    void BuildList(TRenderContextInfo&) override {}
};

} // namespace

TObject* NewProbeFaceGroup()
{
    return new TProbeFaceGroup();
}

bool& EnableVBOByDefaultOption()
{
    return vGLVectorFileObjectsEnableVBOByDefault;
}

bool& vGLVectorFileObjectsAllocateMaterialsOption()
{
    return vGLVectorFileObjectsAllocateMaterials;
}

} // namespace vx
