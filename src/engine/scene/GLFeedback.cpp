/*
 * Renders the children once in OpenGL feedback mode and rebuilds triangles from the values that
 * come back. DoRender clears the buffer, lets Capture fill it when the object is active and not
 * being designed, then draws the children normally. Capture shrinks the scene to fit the clip
 * volume and keeps the factor in correctionScaling_. BuildMeshFromBuffer uses that factor to
 * restore the size, so it depends on the latest capture and on the mode it was taken in.
 */
#include "engine/scene/GLFeedback.h"

#include "engine/scene/EngineSceneUnitSections.h"

#include "engine/base/MeshUtils.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace vx {

namespace {

// Larger buffers are refused: a stored world cannot ask for more memory than this.
constexpr std::uint32_t cMaxFeedbackBufferBytes = 256u * 1024u * 1024u;

// The farthest reach from the origin of an object and everything below it.
float SubtreeRadius(TGLBaseSceneObject* object)
{
    // Distance plus radius bounds an object: at (3, 4, 0) with radius 2 it reaches 5 + 2 = 7.
    const TVector position = object->AbsolutePosition();
    float radius = VectorLength(TAffineVector{position[0], position[1], position[2]}) + object->BoundingSphereRadius();
    for (int i = 0; i < object->Count(); ++i)
        radius = std::max(radius, SubtreeRadius(object->Children(i)));
    return radius;
}

} // namespace

TGLFeedback::TGLFeedback(TComponent* AOwner) : TGLBaseSceneObject(AOwner), buffer_(std::make_unique<TSingleList>())
{
    buffer_->SetCapacity(static_cast<int>(maxBufferSize_ / 4));
}

TGLFeedback::~TGLFeedback() = default;

void TGLFeedback::Publish(TPublisher& p)
{
    using O = TGLFeedback;
    p.Property("MaxBufferSize", &O::MaxBufferSize, &O::SetMaxBufferSize);
    p.Property("Active", &O::Active, &O::SetActive);
    p.Property("Mode", &O::Mode, &O::SetMode);
    p.Property("Visible", &O::Visible, &O::SetVisible).Default(true);
}

void TGLFeedback::SetMaxBufferSize(std::uint32_t value)
{
    value = std::min(value, cMaxFeedbackBufferBytes);
    if (value == maxBufferSize_)
        return;
    maxBufferSize_ = value;
    buffered_ = false;
    buffer_->Clear();
    buffer_->SetCapacity(static_cast<int>(maxBufferSize_ / 4));
}

// The number of values per vertex depends on the mode, so a capture taken in the old mode would be
// misread and is dropped.
void TGLFeedback::SetMode(TFeedbackMode value)
{
    if (value == mode_)
        return;
    mode_ = value;
    buffered_ = false;
    buffer_->Clear();
}

void TGLFeedback::Capture(TRenderContextInfo& ARci)
{
    correctionScaling_ = 1.0f;
    for (int i = 0; i < Count(); ++i) {
        const float r = SubtreeRadius(Children(i));
        // The small excess keeps the farthest point just inside the clip planes. Children within a
        // radius of 1 are not scaled.
        if (r > correctionScaling_)
            correctionScaling_ = r + 0.00001f;
    }
    GLenum type = GL_3D_COLOR_TEXTURE;
    switch (mode_) {
    case fm2D:
        type = GL_2D;
        break;
    case fm3D:
        type = GL_3D;
        break;
    case fm3DColor:
        type = GL_3D_COLOR;
        break;
    case fm4DColorTexture:
        type = GL_4D_COLOR_TEXTURE;
        break;
    default:
        break;
    }
    const int values = static_cast<int>(maxBufferSize_ / 4);
    // The list needs its full length before OpenGL gets the pointer, and must not be resized until
    // feedback mode ends.
    buffer_->SetCount(values);
    glFeedbackBuffer(values, type, buffer_->List());

    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT);
    // Back faces belong to the mesh too; culled polygons return no values.
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const float s = 1.0f / correctionScaling_;
    glScalef(s, s, s);
    // With this viewport, window x and y equal the normalized coordinates: (0.5 + 1) × 1 - 1 =
    // 0.5. BuildMeshFromBuffer relies on that and converts depth alone.
    glViewport(-1, -1, 2, 2);
    glRenderMode(GL_FEEDBACK);
    GLint written = 0;
    try {
        RenderChildren(0, Count() - 1, ARci);
        written = glRenderMode(GL_RENDER);
    } catch (...) {
        // Feedback mode has to be left before anything can reach the screen again, and the stacks
        // are popped in the reverse of the order they were pushed.
        glRenderMode(GL_RENDER);
        buffer_->SetCount(0);
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopAttrib();
        throw;
    }
    // An overflow answers a negative count: nothing of the capture is kept.
    buffer_->SetCount(std::max(written, 0));
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

void TGLFeedback::DoRender(TRenderContextInfo& ARci, bool, bool ARenderChildren)
{
    buffer_->Clear();
    const bool designing = ComponentState().Contains(csDesigning);
    // The work sits in a destructor so that the children reach the screen even when Capture
    // throws. It is noexcept(false) because a failure while drawing them must reach the caller
    // instead of ending the program.
    struct TFinish {
        TGLFeedback* self;
        TRenderContextInfo& rci;
        bool renderChildren;
        ~TFinish() noexcept(false)
        {
            self->buffered_ = self->buffer_->Count() > 0;
            if (renderChildren) {
                // A second failure while the first is propagating is dropped; the first one is reported.
                if (std::uncaught_exceptions() > 0) {
                    try {
                        self->RenderChildren(0, self->Count() - 1, rci);
                    } catch (...) {
                    }
                } else {
                    self->RenderChildren(0, self->Count() - 1, rci);
                }
            }
        }
    } finish{this, ARci, ARenderChildren};
    if (!designing && active_ && ARenderChildren)
        Capture(ARci);
}

void TGLFeedback::BuildMeshFromBuffer(TAffineVectorList* Vertices, TAffineVectorList* Normals,
                                      TAffineVectorList* TexCoords, TIntegerList* VertexIndices)
{
    Assert(mode_ != fm2D, "Cannot build mesh from fm2D feedback mode.");
    const bool hasW = mode_ == fm4DColorTexture;
    const bool hasColour = mode_ == fm3DColor || mode_ == fm3DColorTexture || mode_ == fm4DColorTexture;
    const bool hasTexture = mode_ == fm3DColorTexture || mode_ == fm4DColorTexture;
    // fm3DColorTexture gives 3 + 4 + 4 = 11 values, fm4DColorTexture 12, fm3D 3. The colour takes
    // four values, as in RGBA mode.
    const int perVertex = 3 + (hasW ? 1 : 0) + (hasColour ? 4 : 0) + (hasTexture ? 4 : 0);

    TAffineVectorList vertices;
    TAffineVectorList texCoords;
    const float* values = buffer_->List();
    const int count = buffer_->Count();
    int i = 0;
    while (i < count - 1) {
        // Points, lines and other tokens are passed one value at a time until a polygon token
        // turns up.
        if (values[i] != static_cast<float>(GL_POLYGON_TOKEN)) {
            ++i;
            continue;
        }
        // A lone fm3DColorTexture triangle fills 2 + 33 = 35 values, and the check below allows
        // (35 - 2) / 11 = 3 vertices. Dividing avoids the overflow that multiplying a large n
        // could cause.
        const long n = std::lround(values[i + 1]);
        i += 2;
        // A polygon that would run past the captured values ends the walk.
        if (n < 0 || n > (count - i) / perVertex)
            break;
        if (n != 3) {
            i += static_cast<int>(n) * perVertex;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const float* v = values + i;
            TAffineVector p{v[0], v[1], v[2]};
            int at = hasW ? 4 : 3;
            if (hasColour)
                at += 4;
            TAffineVector t{0, 0, 0};
            if (hasTexture)
                t = TAffineVector{v[at], v[at + 1], v[at + 2]};
            // Undoes the default depth range, which maps -1..1 to 0..1: a depth of 0.75 becomes
            // 0.5. Scaling by correctionScaling_ then restores the size.
            p[2] = 2 * p[2] - 1;
            ScaleVector(p, correctionScaling_);
            vertices.Add(p);
            texCoords.Add(t);
            i += perVertex;
        }
    }

    std::unique_ptr<TIntegerList> indices;
    if (VertexIndices != nullptr) {
        indices.reset(BuildMergedVertexIndices(&vertices));
        RemoveUnreferencedVectorsAndRemap(&vertices, indices.get());
        VertexIndices->Assign(indices.get());
    } else {
        indices = std::make_unique<TIntegerList>();
        indices->AddSerie(0, 1, vertices.Count());
    }
    const std::unique_ptr<TAffineVectorList> normals(BuildAveragedVertexNormals(&vertices, indices.get()));
    if (Vertices != nullptr)
        Vertices->Assign(&vertices);
    if (Normals != nullptr)
        Normals->Assign(normals.get());
    if (TexCoords != nullptr && hasTexture)
        TexCoords->Assign(&texCoords);
}

void GLFeedbackInitialization()
{
    RegisterClasses({TGLFeedback::StaticClass()});
}

void GLFeedbackFinalization()
{
    UnRegisterClass(TGLFeedback::StaticClass());
}

} // namespace vx
