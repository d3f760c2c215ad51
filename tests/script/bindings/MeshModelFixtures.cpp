/*
 * Builds the engine objects that mesh, vertex-list and terrain scripts act on, and hands them out
 * as base-class pointers, values or option references. Each fixture class keeps its engine objects
 * in a TParts on the heap, so a pointer it returns is good only while that fixture lives. Vertex
 * reads take another path: the stub sends glVertex3fv to a free function, which finds the current
 * vector through one file-wide pointer.
 */
#include "MeshModelFixtures.h"

#include "engine/objects/GLVectorFileObjects.h"
#include "engine/terrain/GLHeightData.h"
#include "engine/terrain/GLTerrainRenderer.h"

#include "engine/scene/GLMesh.h"
#include "script/bindings/BindingRegistry.h"

#include "support/GLStub.h"

#include <memory>

namespace vx {

namespace {

// The GL call carries no user data, so the recorder finds its vector here. There is one slot: keep
// a single TVertexReads alive at a time.
std::vector<float>* vVertexReads = nullptr;

void RecordVertex3fv(const GLfloat* v)
{
    vVertexReads->insert(vVertexReads->end(), v, v + 3);
}

} // namespace

struct TVertexReads::TParts {
    test::TGLStub Stub;
    std::vector<float> Values;
};

TVertexReads::TVertexReads() : parts_(std::make_unique<TParts>())
{
    // Set before the override, so the recorder cannot run without a vector.
    vVertexReads = &parts_->Values;
    parts_->Stub.Override("glVertex3fv", reinterpret_cast<void*>(&RecordVertex3fv));
}

TVertexReads::~TVertexReads()
{
    vVertexReads = nullptr;
}

const std::vector<float>& TVertexReads::Values() const
{
    return parts_->Values;
}

struct TProbeVertexList::TParts {
    TVertexList List{nullptr};
};

TProbeVertexList::TProbeVertexList() : parts_(std::make_unique<TParts>()) {}

// Defaulted here because unique_ptr needs the complete TParts to delete it.
TProbeVertexList::~TProbeVertexList() = default;

TObject* TProbeVertexList::List() const
{
    return &parts_->List;
}

size_t TProbeVertexList::RoomBytes() const
{
    // Capacity rather than Count: reserved records not yet filled are part of the room.
    return static_cast<size_t>(parts_->List.Capacity()) * sizeof(TVertexData);
}

bool TProbeVertexList::Vouched(size_t offset, size_t bytes) const
{
    const char* at = reinterpret_cast<const char*>(parts_->List.FirstEntry()) + offset;
    // A refusal arrives as EInvalidPointer and becomes false; any other exception passes through.
    try {
        return CheckBoundMemory(at, bytes) == at;
    } catch (const EInvalidPointer&) {
        return false;
    }
}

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

struct TSlopeTerrain::TParts {
    class TSlope : public TObject {
    public:
        // Samples use terrain-wide coordinates, so neighbouring tiles continue the same plane:
        // with XLeft 4 and YTop 8, row 1, column 2 gets (4 + 2) * 10 + 8 + 1 = 69. The requested
        // type is saved first because the tile is allocated as Single, and is set again once the
        // floats are written.
        void Fill(THeightData* tile)
        {
            const THeightDataType requested = tile->DataType();
            tile->Allocate(hdtSingle);
            for (int32_t y = 0; y < tile->Size(); ++y)
                for (int32_t x = 0; x < tile->Size(); ++x)
                    tile->SingleRaster()[y][x] = static_cast<float>((tile->XLeft() + x) * 10 + tile->YTop() + y);
            tile->SetDataState(hdsPreparing);
            tile->SetDataType(requested);
        }
    };
    // Declared before owner and so destroyed after it: the handler's object outlasts the source
    // that calls it.
    TSlope slope;
    TComponent owner{nullptr};
    TGLCustomHDS* source = nullptr;
    TGLTerrainRenderer* renderer = nullptr;
};

TSlopeTerrain::TSlopeTerrain() : parts_(new TParts)
{
    parts_->source = new TGLCustomHDS(&parts_->owner);
    parts_->source->OnStartPreparingData = MakeMethod<&TParts::TSlope::Fill>(&parts_->slope);
    parts_->renderer = new TGLTerrainRenderer(&parts_->owner);
    parts_->renderer->SetHeightDataSource(parts_->source);
}

TSlopeTerrain::~TSlopeTerrain()
{
    delete parts_;
}

TObject* TSlopeTerrain::Renderer() const
{
    return parts_->renderer;
}

bool& vGLVectorFileObjectsAllocateMaterialsOption()
{
    return vGLVectorFileObjectsAllocateMaterials;
}

} // namespace vx
