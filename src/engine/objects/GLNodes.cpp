// Node lists and the tessellated drawing of their outline.
#include "engine/objects/GLNodes.h"

#include "engine/base/BaseClasses.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "rtl/SysUtils.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace vx {

// ---- Node ----

TGLNode::TGLNode(TCollection* ACollection) : TCollectionItem(ACollection) {}

TGLNode::~TGLNode() = default;

void TGLNode::Publish(TPublisher& p)
{
    // A coordinate of 0 is left out of the stream, so a node at (1, 0, 0) stores only X. W is not
    // published.
    p.Property("X", &TGLNode::X, &TGLNode::SetX).Stored(&TGLNode::StoreX);
    p.Property("Y", &TGLNode::Y, &TGLNode::SetY).Stored(&TGLNode::StoreY);
    p.Property("Z", &TGLNode::Z, &TGLNode::SetZ).Stored(&TGLNode::StoreZ);
}

// Fails with an exception when the node is in no list or in another kind of collection. The
// coordinate setters call it after writing, so they need a node that belongs to a TGLNodes.
TGLNodes* TGLNode::Nodes() const
{
    auto* nodes = dynamic_cast<TGLNodes*>(Collection());
    if (nodes == nullptr)
        throw EInvalidCast("Invalid class typecast");
    return nodes;
}

void TGLNode::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLNode*>(Source))
        coords_ = source->coords_;
    else
        inherited::Assign(Source);
}

std::string TGLNode::GetDisplayName() const
{
    return Format("%.4f; %.4f; %.4f", {coords_[0], coords_[1], coords_[2]});
}

void TGLNode::SetAsVector(const TVector& value)
{
    coords_ = value;
    Nodes()->NotifyChange();
}

void TGLNode::SetAsAffineVector(const TAffineVector& value)
{
    // W keeps its value here, unlike in SetAsVector.
    coords_[0] = value[0];
    coords_[1] = value[1];
    coords_[2] = value[2];
    Nodes()->NotifyChange();
}

void TGLNode::SetCoordinate(int index, float value)
{
    // The index is not checked; it must be 0 to 3.
    coords_[index] = value;
    Nodes()->NotifyChange();
}

// ---- Node list ----

TGLNodes::TGLNodes(TPersistent* AOwner, TClass AItemClass)
    : TOwnedCollection(AOwner, AItemClass != nullptr ? AItemClass : TGLNode::StaticClass())
{}

TGLNodes::~TGLNodes() = default;

TGLNodes* TGLNodes::CreateCopy(const TGLNodes* source, TPersistent* AOwner)
{
    if (source == nullptr)
        return nullptr;
    // The virtual call picks the list class, so a subclass gets its own kind of copy if it
    // overrides NewOfSameClass. The const_cast is there only because Assign takes a non-const
    // source.
    TGLNodes* copy = source->NewOfSameClass(AOwner);
    copy->Assign(const_cast<TGLNodes*>(source));
    return copy;
}

TGLNodes* TGLNodes::NewOfSameClass(TPersistent* AOwner) const
{
    return new TGLNodes(AOwner);
}

void TGLNodes::AddNode(const TGLCustomCoordinates* coords)
{
    Add()->SetAsVector(coords->AsVector());
}

void TGLNodes::AddNode(float X, float Y, float Z)
{
    // W is set to 1, which makes the node a point in homogeneous coordinates. When adding many
    // nodes, an enclosing BeginUpdate and EndUpdate reduces the notifications to one.
    Add()->SetAsVector(TVector{X, Y, Z, 1});
}

void TGLNodes::AddNode(const TAffineVector& value)
{
    Add()->SetAsAffineVector(value);
}

void TGLNodes::AddNode(const TVector& value)
{
    Add()->SetAsVector(value);
}

void TGLNodes::NotifyChange()
{
    // The flag silences the Update call made from within the inherited EndUpdate, when the count
    // may already be 0; without it the owner would be told twice.
    if (UpdateCount() != 0 || endingUpdate_)
        return;
    if (auto* owner = dynamic_cast<TGLUpdateAbleComponent*>(GetOwner()))
        owner->NotifyChange(this);
}

void TGLNodes::Update(TCollectionItem* Item)
{
    inherited::Update(Item);
    NotifyChange();
}

void TGLNodes::EndUpdate()
{
    // The collection's own end of update reports through Update; the list sends its one notification itself.
    endingUpdate_ = true;
    try {
        inherited::EndUpdate();
    } catch (...) {
        endingUpdate_ = false;
        throw;
    }
    endingUpdate_ = false;
    // In nested blocks the inner EndUpdate leaves the count at 1 and stays silent; only the
    // outermost one notifies.
    if (UpdateCount() == 0)
        NotifyChange();
}

// The mean of the nodes, not the centroid of the area: a closing node that repeats the first one
// counts twice. An empty list gives the zero vector instead of a division by zero.
TAffineVector TGLNodes::Barycenter() const
{
    TAffineVector sum{0, 0, 0};
    const int n = Count();
    if (n == 0)
        return sum;
    for (int i = 0; i < n; ++i)
        sum = VectorAdd(sum, Items(i)->AsAffineVector());
    return VectorScale(sum, 1.0f / static_cast<float>(n));
}

TAffineVector TGLNodes::Normal() const
{
    if (Count() < 3)
        return {0, 0, 0};
    const TAffineVector p0 = Items(0)->AsAffineVector();
    // The order of the nodes decides the side: (0, 0, 0), (1, 0, 0), (0, 1, 0) give (0, 0, 1), and
    // swapping the last two gives (0, 0, -1). Later nodes have no influence.
    return VectorNormalize(VectorCrossProduct(VectorSubtract(Items(1)->AsAffineVector(), p0),
                                              VectorSubtract(Items(2)->AsAffineVector(), p0)));
}

TAffineVector TGLNodes::Vector(int i) const
{
    Assert(i >= 0 && i < Count(), "Node index out of range");
    TAffineVector result{0, 0, 0};
    if (i == 0) {
        if (Count() == 1)
            return result;
        result = VectorSubtract(Items(1)->AsAffineVector(), Items(0)->AsAffineVector());
    } else if (i == Count() - 1) {
        result = VectorSubtract(Items(i)->AsAffineVector(), Items(i - 1)->AsAffineVector());
    } else {
        // Inner nodes use the chord between both neighbours, so for (0, 0, 0), (1, 1, 0), (2, 0,
        // 0) the tangent at the middle node is (1, 0, 0). The two end nodes have one neighbour and
        // use the single segment.
        result = VectorSubtract(Items(i + 1)->AsAffineVector(), Items(i - 1)->AsAffineVector());
    }
    // Coinciding neighbours have no direction, and normalizing such a short vector would magnify
    // rounding noise.
    if (VectorNorm(result) < 0.00001f)
        return {0, 0, 0};
    return VectorNormalize(result);
}

void TGLNodes::GetExtents(TAffineVector& min, TAffineVector& max) const
{
    constexpr float cInfinity = std::numeric_limits<float>::infinity();
    // Starting from the infinities lets the first node set both bounds; a single node at (2, 3, 4)
    // gives exactly that as min and max.
    min = {cInfinity, cInfinity, cInfinity};
    max = {-cInfinity, -cInfinity, -cInfinity};
    for (int i = 0; i < Count(); ++i) {
        const TVector& v = Items(i)->AsVector();
        for (int k = 0; k < 3; ++k) {
            if (!(v[k] >= min[k]))
                min[k] = v[k];
            if (v[k] > max[k])
                max[k] = v[k];
        }
    }
}

void TGLNodes::Translate(const TAffineVector& tv)
{
    for (int i = 0; i < Count(); ++i) {
        // Writing through the address skips the setters, so the owner hears once after the loop
        // and not once for each coordinate. W is left alone.
        float* c = Items(i)->AsAddress();
        for (int k = 0; k < 3; ++k)
            c[k] += tv[k];
    }
    NotifyChange();
}

void TGLNodes::Scale(const TAffineVector& fv)
{
    for (int i = 0; i < Count(); ++i) {
        float* c = Items(i)->AsAddress();
        for (int k = 0; k < 3; ++k)
            c[k] *= fv[k];
    }
    NotifyChange();
}

void TGLNodes::Scale(float f)
{
    // Goes through the vector version, which sends the notification.
    Scale(TAffineVector{f, f, f});
}

namespace {

// Rotates the coordinates a and b (indices into a node) by angle degrees: a' = c·a + s·b, b' = c·b - s·a.
void RotateNodes(TGLNodes& nodes, float angle, int a, int b)
{
    // The factor is pi / 180.
    const float radians = angle * 0.017453292f;
    const float s = std::sin(radians);
    const float c = std::cos(radians);
    for (int i = 0; i < nodes.Count(); ++i) {
        float* v = nodes.Items(i)->AsAddress();
        // Both old values are needed for both results, so they are copied before the first write.
        const float va = v[a];
        const float vb = v[b];
        v[a] = c * va + s * vb;
        v[b] = c * vb - s * va;
    }
    nodes.NotifyChange();
}

} // namespace

void TGLNodes::RotateAroundX(float angle)
{
    RotateNodes(*this, angle, 1, 2);
}

void TGLNodes::RotateAroundY(float angle)
{
    RotateNodes(*this, angle, 0, 2);
}

void TGLNodes::RotateAroundZ(float angle)
{
    // The order 1, 0 makes a positive angle turn X towards Y: at 90 degrees (1, 0, 0) becomes (0,
    // 1, 0).
    RotateNodes(*this, angle, 1, 0);
}

void TGLNodes::AddXYArc(float xRadius, float yRadius, float startAngle, float stopAngle, int nbSegments,
                        const TAffineVector& center)
{
    // Without a segment there is no arc to divide.
    if (nbSegments < 1)
        return;
    BeginUpdate();
    try {
        const float a0 = startAngle * 0.017453292f;
        const float a1 = stopAngle * 0.017453292f;
        const float step = (a1 - a0) / static_cast<float>(nbSegments);
        // The loop includes both ends: radii 2 and 1 from 0 to 90 degrees in 2 segments give about
        // (2, 0), (1.41, 0.71) and (0, 1) around the center. A full turn therefore repeats its
        // starting point as the last node.
        for (int i = 0; i <= nbSegments; ++i) {
            // Computing each angle from the index keeps rounding errors from adding up along the
            // arc. A stop angle below the start gives a negative step and runs the other way.
            const float alpha = a0 + step * static_cast<float>(i);
            float* c = Add()->AsAddress();
            c[0] = center[0] + xRadius * std::cos(alpha);
            c[1] = center[1] + yRadius * std::sin(alpha);
            c[2] = center[2];
            c[3] = 1;
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

TCubicSpline* TGLNodes::CreateNewCubicSpline() const
{
    const int n = Count();
    // These arrays live only until the return.
    std::vector<float> x(n), y(n), z(n);
    for (int i = 0; i < n; ++i) {
        const TVector& v = Items(i)->AsVector();
        x[i] = v[0];
        y[i] = v[1];
        z[i] = v[2];
    }
    return new TCubicSpline(x.data(), y.data(), z.data(), nullptr, n);
}

// ---- Tessellated outline ----

namespace {

// The state of one tessellation: the vertices the combine callback makes, in blocks that never move while GLU
// holds pointers into them, and the first error GLU reported. GLU is C: nothing may unwind through it, so a block
// that cannot be had is noted, the vertex goes to the spare one, and the error is raised once GLU has returned.
struct TTessellation {
    static constexpr size_t cBlockSize = 256;

    bool textured = false;
    std::vector<std::unique_ptr<TAffineVector[]>> blocks;
    size_t used = 0;
    size_t firstBlockSize = 0;
    GLenum error = 0;
    TAffineVector spare{};
    bool outOfMemory = false;

    // The first block has at least one element; its size comes from the number of points the
    // caller expects.
    explicit TTessellation(size_t reserved) : firstBlockSize(std::max<size_t>(reserved, 1))
    {
        blocks.push_back(std::make_unique<TAffineVector[]>(firstBlockSize));
    }

    // Hands out the next free vertex. Growing the vector moves only the owning pointers, so
    // addresses given out earlier stay valid. If the allocation throws, used is unchanged.
    TAffineVector* Next()
    {
        size_t capacity = firstBlockSize + (blocks.size() - 1) * cBlockSize;
        if (used == capacity) {
            blocks.push_back(std::make_unique<TAffineVector[]>(cBlockSize));
            capacity += cBlockSize;
        }
        const size_t index = used++;
        if (index < firstBlockSize)
            return &blocks[0][index];
        // With a first block of 10, index 9 is in block 0, index 10 is the start of block 1 and
        // index 266 (rest 256) is the start of block 2.
        const size_t rest = index - firstBlockSize;
        return &blocks[1 + rest / cBlockSize][rest % cBlockSize];
    }
};

void TessBegin(GLenum mode)
{
    glBegin(mode);
}

void TessEnd()
{
    glEnd();
}

void TessVertex(void* vertexData, void* polygonData)
{
    const auto* v = static_cast<const float*>(vertexData);
    // X and Y of the vertex double as its texture coordinates. They are sent before glVertex3fv,
    // because OpenGL attaches the current texture coordinate when the vertex is issued.
    if (static_cast<TTessellation*>(polygonData)->textured) {
        if (xglTexCoord2fv != nullptr)
            xglTexCoord2fv(v);
        else
            glTexCoord2fv(v);
    }
    glVertex3fv(v);
}

// GLU asks for a new vertex where edges cross or points merge. The neighbours and their weights
// are ignored, since texture coordinates derive from the position anyway. The pointer returned
// must stay valid until the polygon has ended.
void TessCombine(GLdouble coords[3], void* [4], GLfloat[4], void** outData, void* polygonData)
{
    auto* tessellation = static_cast<TTessellation*>(polygonData);
    TAffineVector* v = &tessellation->spare;
    try {
        v = tessellation->Next();
    } catch (const std::bad_alloc&) {
        tessellation->outOfMemory = true;
    }
    *v = {static_cast<float>(coords[0]), static_cast<float>(coords[1]), static_cast<float>(coords[2])};
    *outData = v->data();
}

void TessError(GLenum errorCode, void* polygonData)
{
    auto* tessellation = static_cast<TTessellation*>(polygonData);
    // Later errors are often consequences of the first, so only that one is kept; 0 means none so
    // far.
    if (tessellation->error == 0)
        tessellation->error = errorCode;
}

template <class F> TGLUCallback Callback(F* f)
{
    // GLU takes callbacks of every signature through one generic pointer type, so the compiler no
    // longer checks that a function fits the event it is registered for.
    return reinterpret_cast<TGLUCallback>(f);
}

struct TTessDeleter {
    void operator()(GLUtesselator* tess) const { gluDeleteTess(tess); }
};

} // namespace

void TGLNodes::RenderTesselatedPolygon(bool ATextured, const TAffineVector* ANormal, int ASplineDivisions,
                                       bool AInvertNormals)
{
    const int n = Count();
    if (n < 3)
        return;
    std::unique_ptr<GLUtesselator, TTessDeleter> tess(gluNewTess());
    Assert(tess != nullptr, "No GLU tessellator");
    const bool divided = ASplineDivisions > 1;
    // With spline points the first block holds them all and leaves room for crossings: 4 nodes in
    // 5 divisions reserve 40 vertices, of which the outline takes 16. Without division the nodes
    // supply their own storage and the block serves only TessCombine.
    TTessellation tessellation(divided ? static_cast<size_t>(ASplineDivisions) * 2 * n : static_cast<size_t>(n));
    tessellation.textured = ATextured;
    gluTessCallback(tess.get(), GLU_TESS_BEGIN, Callback(&TessBegin));
    gluTessCallback(tess.get(), GLU_TESS_END, Callback(&TessEnd));
    // The DATA variants receive the pointer given to gluTessBeginPolygon, which is how the
    // callbacks reach the tessellation state without globals.
    gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, Callback(&TessVertex));
    gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, Callback(&TessError));
    gluTessCallback(tess.get(), GLU_TESS_COMBINE_DATA, Callback(&TessCombine));
    if (ANormal != nullptr) {
        glNormal3fv(ANormal->data());
        // A given normal serves the lighting and also tells GLU the projection plane; without one
        // GLU works out a plane from the points.
        gluTessNormal(tess.get(), (*ANormal)[0], (*ANormal)[1], (*ANormal)[2]);
    }
    gluTessBeginPolygon(tess.get(), &tessellation);
    gluTessBeginContour(tess.get());
    if (divided) {
        std::unique_ptr<TCubicSpline> spline(CreateNewCubicSpline());
        const float f = 1.0f / static_cast<float>(ASplineDivisions);
        // Each of the n - 1 spans gets ASplineDivisions steps, plus the end point: 4 nodes in 5
        // divisions give k from 0 to 15 and spline parameters from 0 to 3.
        const int last = ASplineDivisions * (n - 1);
        for (int i = 0; i <= last; ++i) {
            // Walking the outline backwards reverses its winding; the normal passed in is not
            // changed.
            const int k = AInvertNormals ? last - i : i;
            TAffineVector* v = tessellation.Next();
            *v = spline->SplineAffineVector(static_cast<float>(k) * f);
            GLdouble coords[3] = {(*v)[0], (*v)[1], (*v)[2]};
            // GLU computes with the doubles but hands the float pointer to TessVertex, possibly
            // only at the end of the polygon, so it must not point to a loop local.
            gluTessVertex(tess.get(), coords, v->data());
        }
    } else {
        for (int i = 0; i < n; ++i) {
            TGLNode* node = Items(AInvertNormals ? n - 1 - i : i);
            GLdouble coords[3] = {node->X(), node->Y(), node->Z()};
            // The node's own floats are passed on, so the list must not change before the polygon
            // has ended.
            gluTessVertex(tess.get(), coords, node->AsAddress());
        }
    }
    gluTessEndContour(tess.get());
    gluTessEndPolygon(tess.get());
    tess.reset();
    // The failures noted by the callbacks are raised here, where no GLU frame is left on the
    // stack. Running out of memory comes first, because the spare vertex has then distorted the
    // result.
    if (tessellation.outOfMemory)
        throw EOutOfMemory();
    if (tessellation.error != 0) {
        const GLubyte* text = gluErrorString(tessellation.error);
        Assert(false, std::to_string(tessellation.error) + ": " +
                          (text != nullptr ? reinterpret_cast<const char*>(text) : std::string()));
    }
}

} // namespace vx
