/*
 * Draws a textured cube, and a horizontal cloud plane if it has a material, centred on the camera
 * and turned with the object. DoRender builds the matrix, lets a guard object switch off depth
 * test, depth writes, lighting and fog, and sends each named face through DrawFace, which reads
 * its corners from constant tables. Since nothing is written to the depth buffer, whatever is
 * drawn later covers the box. Materials are found by name while drawing, so the setters only store
 * their value and report a change of structure. Child objects follow last, with all states but the
 * depth test restored.
 */
#include "engine/terrain/GLSkyBox.h"

#include "engine/base/GLState.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/terrain/EngineTerrainUnitSections.h"

namespace vx {

namespace {

// Texture coordinates kept off the edges, so that no sample reaches the neighbouring face's texels.
constexpr float e = 0.002f;
constexpr float E = 0.998f;

// In the tables below, the corners of each quad run counter-clockwise as seen from inside the
// cube; a changed order would turn the face away from the camera.
struct TBoxVertex {
    float s, t, x, y, z;
};
using TQuad = std::array<TBoxVertex, 4>;

// The six faces of the cube [-1, 1]³, seen from inside, in the order of TGLSkyBox's faces.
constexpr std::array<TQuad, 6> cFaceQuads{{
    {{{e, E, -1, 1, -1}, {e, e, -1, -1, -1}, {E, e, 1, -1, -1}, {E, E, 1, 1, -1}}},
    {{{e, E, 1, 1, 1}, {e, e, 1, -1, 1}, {E, e, -1, -1, 1}, {E, E, -1, 1, 1}}},
    {{{e, E, -1, 1, 1}, {e, e, -1, 1, -1}, {E, e, 1, 1, -1}, {E, E, 1, 1, 1}}},
    {{{e, E, -1, -1, -1}, {e, e, -1, -1, 1}, {E, e, 1, -1, 1}, {E, E, 1, -1, -1}}},
    {{{e, E, -1, 1, 1}, {e, e, -1, -1, 1}, {E, e, -1, -1, -1}, {E, E, -1, 1, -1}}},
    {{{e, E, 1, 1, -1}, {e, e, 1, -1, -1}, {E, e, 1, -1, 1}, {E, E, 1, 1, 1}}},
}};

// The side faces continued below the box, down to y = -3, with the bottom row of their textures.
constexpr std::array<TQuad, 4> cClampedQuads{{
    {{{e, e, -1, -1, -1}, {e, e, -1, -3, -1}, {E, e, 1, -3, -1}, {E, e, 1, -1, -1}}},
    {{{e, e, 1, -1, 1}, {e, e, 1, -3, 1}, {E, e, -1, -3, 1}, {E, e, -1, -1, 1}}},
    {{{e, e, -1, -1, 1}, {e, e, -1, -3, 1}, {E, e, -1, -3, -1}, {E, e, -1, -1, -1}}},
    {{{e, e, 1, -1, -1}, {e, e, 1, -3, -1}, {E, e, 1, -3, 1}, {E, e, 1, -1, 1}}},
}};

// Sends only vertices, so the caller must have opened a GL_QUADS run; DrawFace puts a face and its
// extension into one run.
void DrawQuad(const TQuad& quad)
{
    for (const TBoxVertex& v : quad) {
        glTexCoord2f(v.s, v.t);
        glVertex3f(v.x, v.y, v.z);
    }
}

// The buffer of the render context comes first, then the scene's current one. The result is null
// when there is neither, and DoRender then draws nothing.
TGLStageBuffer* BufferOf(const TGLBaseSceneObject& object, const TRenderContextInfo& rci)
{
    if (auto* buffer = dynamic_cast<TGLStageBuffer*>(rci.buffer))
        return buffer;
    return object.Scene() != nullptr ? object.Scene()->CurrentBuffer() : nullptr;
}

// What the box turned off, turned on again when the drawing fails half-way; the buffer's model-view matrix popped
// however it ends.
class TBoxDrawing {
public:
    // The three flags are read before the states are switched off, so that only what was on comes
    // back on. The matrix goes both to GL and onto the buffer's stack, which the destructor pops.
    TBoxDrawing(TGLStateCache& states, TGLStageBuffer& buffer, const TMatrix& modelView)
        : states_(states), buffer_(buffer), depthTest_(states.States().Contains(stDepthTest)),
          lighting_(states.States().Contains(stLighting)), fog_(states.States().Contains(stFog))
    {
        states_.UnSetGLState(stDepthTest);
        states_.UnSetGLState(stLighting);
        states_.UnSetGLState(stFog);
        glDepthMask(GL_FALSE);
        glLoadMatrixf(modelView[0].data());
        buffer_.PushModelViewMatrix(modelView);
    }
    ~TBoxDrawing()
    {
        // On the normal path DoRender has already restored these states, and the flag keeps them
        // from being set a second time.
        if (!depthWritesRestored_)
            RestoreAllButDepthTest();
        RestoreDepthTest();
        buffer_.PopModelViewMatrix();
    }
    TBoxDrawing(const TBoxDrawing&) = delete;
    TBoxDrawing& operator=(const TBoxDrawing&) = delete;

    void RestoreAllButDepthTest()
    {
        depthWritesRestored_ = true;
        glDepthMask(GL_TRUE);
        if (lighting_)
            states_.SetGLState(stLighting);
        if (fog_)
            states_.SetGLState(stFog);
    }
    void RestoreDepthTest()
    {
        if (depthTest_)
            states_.SetGLState(stDepthTest);
        // Clearing the flag makes a second call do nothing, as when the destructor follows
        // DoRender's own call.
        depthTest_ = false;
    }

private:
    TGLStateCache& states_;
    TGLStageBuffer& buffer_;
    bool depthTest_;
    bool lighting_;
    bool fog_;
    bool depthWritesRestored_ = false;
};

} // namespace

TGLSkyBox::TGLSkyBox(TComponent* AOwner) : TGLImmaterialSceneObject(AOwner)
{
    // The matrix depends on the camera position and the far distance of the current frame, so a
    // drawing recorded once could not follow the camera.
    SetObjectStyle(ObjectStyle() + TGLObjectStyles{osDirectDraw, osNoVisibilityCulling});
}

TGLSkyBox::~TGLSkyBox()
{
    SetMaterialLibrary(nullptr);
}

void TGLSkyBox::Publish(TPublisher& p)
{
    using B = TGLSkyBox;
    p.Property("MaterialLibrary", &B::MaterialLibrary, &B::SetMaterialLibrary);
    p.Property("MatNameTop", &B::MatNameTop, &B::SetMatNameTop);
    p.Property("MatNameBottom", &B::MatNameBottom, &B::SetMatNameBottom);
    p.Property("MatNameLeft", &B::MatNameLeft, &B::SetMatNameLeft);
    p.Property("MatNameRight", &B::MatNameRight, &B::SetMatNameRight);
    p.Property("MatNameFront", &B::MatNameFront, &B::SetMatNameFront);
    p.Property("MatNameBack", &B::MatNameBack, &B::SetMatNameBack);
    p.Property("MatNameClouds", &B::MatNameClouds, &B::SetMatNameClouds);
    p.Property("CloudsPlaneOffset", &B::CloudsPlaneOffset, &B::SetCloudsPlaneOffset);
    p.Property("CloudsPlaneSize", &B::CloudsPlaneSize, &B::SetCloudsPlaneSize);
    p.Property("Style", &B::Style, &B::SetStyle).Default(sbsFull);
}

void TGLSkyBox::Notification(TComponent* AComponent, TOperation Operation)
{
    inherited::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent != nullptr && AComponent == materialLibrary_)
        SetMaterialLibrary(nullptr);
}

// Registers for the library's removal so that Notification can clear the pointer. Null is allowed
// and leaves the box undrawn.
void TGLSkyBox::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    if (materialLibrary_ != nullptr)
        materialLibrary_->RemoveFreeNotification(this);
    materialLibrary_ = value;
    if (materialLibrary_ != nullptr)
        materialLibrary_->FreeNotification(this);
    StructureChanged();
}

// An empty name switches the face off, as DoRender skips it.
void TGLSkyBox::SetMatName(TFace face, const std::string& value)
{
    matNames_[face] = value;
    StructureChanged();
}

void TGLSkyBox::SetCloudsPlaneOffset(float value)
{
    cloudsPlaneOffset_ = value;
    StructureChanged();
}

void TGLSkyBox::SetCloudsPlaneSize(float value)
{
    cloudsPlaneSize_ = value;
    StructureChanged();
}

void TGLSkyBox::SetStyle(TGLSkyBoxStyle value)
{
    style_ = value;
    StructureChanged();
}

void TGLSkyBox::DrawFace(TFace face) const
{
    glBegin(GL_QUADS);
    if (face == cClouds) {
        // Size and offset are in units of the box, whose faces lie at 1 and -1. The defaults put
        // the plane's corners at 16 and -16, at a height of 0.2.
        const float h = cloudsPlaneSize_ / 2;
        const float y = cloudsPlaneOffset_;
        glTexCoord2f(0, 1);
        glVertex3f(-h, y, h);
        glTexCoord2f(0, 0);
        glVertex3f(-h, y, -h);
        glTexCoord2f(1, 0);
        glVertex3f(h, y, -h);
        glTexCoord2f(1, 1);
        glVertex3f(h, y, h);
    } else {
        DrawQuad(cFaceQuads[face]);
        // The extensions repeat the bottom row of the side textures downward. The index relies on
        // the order of TFace: cFront and cBack give 0 and 1, cLeft and cRight give 2 and 3, and
        // the top and bottom have no entry.
        if (style_ == sbsTopHalfClamped) {
            switch (face) {
            case cFront:
            case cBack:
                DrawQuad(cClampedQuads[face - cFront]);
                break;
            case cLeft:
            case cRight:
                DrawQuad(cClampedQuads[2 + face - cLeft]);
                break;
            default:
                break;
            }
        }
    }
    glEnd();
}

void TGLSkyBox::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    TGLStageBuffer* buffer = BufferOf(*this, rci);
    if (materialLibrary_ == nullptr || buffer == nullptr || rci.GLStates == nullptr)
        return;
    // Half the far distance keeps the corners in view: with a far distance of 1000 the faces are
    // 500 away and the corners about 866.
    const float f = rci.rcci.farClippingDistance * 0.5f;
    const TVector left = LeftVector();
    const TVector up = Up()->AsVector();
    const TVector direction = Direction()->AsVector();
    // The rows are the object's left, up and direction vectors, with the camera position in the
    // last row; the object's own position plays no part.
    const TMatrix follow{{{left[0], left[1], left[2], 0},
                          {up[0], up[1], up[2], 0},
                          {direction[0], direction[1], direction[2], 0},
                          {rci.cameraPosition[0], rci.cameraPosition[1], rci.cameraPosition[2], 1}}};
    const TMatrix modelView =
        MatrixMultiply(MatrixMultiply(CreateScaleMatrix(AffineVectorMake(f, f, f)), follow), buffer->ModelViewMatrix());
    // The product above has to be complete before this guard pushes it, since it is built from the
    // buffer's current model-view matrix.
    TBoxDrawing drawing(*rci.GLStates, *buffer, modelView);

    switch (style_) {
    case sbsTopHalf:
    case sbsTopHalfClamped:
        // Heights are halved first and then moved up: the bottom at -1 comes to 0, the top stays
        // at 1, and the clamped extension at -3 comes to -1, which fills the lower half.
        glTranslatef(0, 0.5f, 0);
        glScalef(1, 0.5f, 1);
        break;
    case sbsBottomHalf:
        glTranslatef(0, -0.5f, 0);
        glScalef(1, 0.5f, 1);
        break;
    case sbTopTwoThirds:
        // The bottom at -1 comes to -1/3 and the top stays at 1, so the box covers the upper two
        // thirds of the height.
        glTranslatef(0, 1.0f / 3, 0);
        glScalef(1, 2.0f / 3, 1);
        break;
    default:
        break;
    }

    if (renderSelf) {
        // The clouds come last in TFace; with the depth test off, it is this order alone that puts
        // them over the faces.
        for (int k = 0; k < cFaceCount; ++k) {
            const auto face = static_cast<TFace>(k);
            if (matNames_[face].empty())
                continue;
            TGLLibMaterial* material = lookUps_[face].Find(materialLibrary_, matNames_[face]);
            if (material == nullptr)
                continue;
            material->Apply(rci);
            // A material with several passes returns true from UnApply as long as another pass is
            // due, and the face is drawn again for each.
            do {
                DrawFace(face);
            } while (material->UnApply(rci));
        }
    }

    drawing.RestoreAllButDepthTest();
    if (renderChildren) {
        // Takes back the scaling by f, so that children are not blown up with the box. The depth
        // test is still off, so they cover the faces whatever their distance.
        glScalef(1 / f, 1 / f, 1 / f);
        RenderChildren(0, GetCount() - 1, rci);
    }
    drawing.RestoreDepthTest();
}

// ---- Unit start-up ----

void GLSkyBoxInitialization()
{
    RegisterClass(TGLSkyBox::StaticClass());
}

void GLSkyBoxFinalization()
{
    UnRegisterClass(TGLSkyBox::StaticClass());
}

} // namespace vx
