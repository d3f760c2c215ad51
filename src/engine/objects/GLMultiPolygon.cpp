// Contours, their tessellated outline and the multi-polygon.
#include "engine/objects/GLMultiPolygon.h"

#include "engine/base/GLUtils.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vx {

// Collects contours of nodes, has the GLU tessellator merge them into boundary polygons, and fills
// those polygons on one or both faces. An edit to a node or contour travels up through the contour
// and its collection to ContoursChanged, which drops the cached outline; the next call of Outline
// computes it again. Two tessellations follow one another: RetrieveOutline records only the
// boundaries as point lists, then RenderTesselatedOutline feeds those lists to GLU again and sends
// the result to OpenGL. In both, the vertices live in a pool that must last until the polygon has
// ended, because GLU keeps only pointers to them.
void GLMultiPolygonInitialization()
{
    RegisterClass(TGLMultiPolygon::StaticClass());
}

void GLMultiPolygonFinalization()
{
    UnRegisterClass(TGLMultiPolygon::StaticClass());
}

// ---- Contours ----

void TGLContourNodes::NotifyChange()
{
    // While an update is open the contour is not told, so a batch of node edits does not drop the
    // outline at each step.
    if (UpdateCount() != 0)
        return;
    if (auto* contour = dynamic_cast<TGLContour*>(GetOwner()))
        contour->Changed(false);
}

namespace {

TGLContourNodes* NewContourNodes(TPersistent* AOwner)
{
    return new TGLContourNodes(AOwner);
}

} // namespace

TGLContour::TGLContour(TCollection* ACollection) : TGLContour(ACollection, &NewContourNodes) {}

// The factory comes in as a function pointer because a virtual call made here would not yet reach
// a derived class.
TGLContour::TGLContour(TCollection* ACollection, TNodesFactory createNodes) : TCollectionItem(ACollection)
{
    // The list's owner must be this contour: NotifyChange finds the contour to inform by casting
    // its owner.
    nodes_.reset(createNodes(this));
}

TGLContour::~TGLContour() = default;

void TGLContour::Publish(TPublisher& p)
{
    using O = TGLContour;
    p.Property("Description", &O::Description, &O::SetDescription);
    p.Property("Nodes", &O::Nodes, &O::SetNodes);
    // This default and the one for SplineMode repeat the initial values of the fields in the
    // class; change them together.
    p.Property("Division", &O::Division, &O::SetDivision).Default(10);
    p.Property("SplineMode", &O::SplineMode, &O::SetSplineMode).Default(lsmLines);
}

void TGLContour::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLContour*>(Source)) {
        // Going through the setters lets the collection hear of the changes. The description's
        // setter reports nothing, as it affects no geometry.
        SetNodes(source->nodes_.get());
        SetDivision(source->division_);
        SetSplineMode(source->splineMode_);
        SetDescription(source->description_);
    } else {
        inherited::Assign(Source);
    }
}

std::string TGLContour::GetDisplayName() const
{
    if (!description_.empty())
        return description_;
    return Format("GLContour: %d nodes", {nodes_->Count()});
}

void TGLContour::SetNodes(TGLContourNodes* value)
{
    nodes_->Assign(value);
    // If the assignment has already notified, this second report costs a multi-polygon little: its
    // outline is gone by then, and ContoursChanged returns early.
    Changed(false);
}

void TGLContour::SetDivision(int32_t value)
{
    if (value == division_)
        return;
    // FeedContour divides by this value, so it must not reach 0. A division of 1 gives straight
    // edges even in a spline mode, as the spline is used only from 2 upwards.
    division_ = std::max(value, 1);
    Changed(false);
}

void TGLContour::SetSplineMode(TLineSplineMode value)
{
    if (AssignIfChanged(splineMode_, value))
        Changed(false);
}

TGLContours::TGLContours(TComponent* AOwner) : TNotifyCollection(AOwner, TGLContour::StaticClass()) {}

void TGLContours::GetExtents(TAffineVector& min, TAffineVector& max) const
{
    // The box starts inside out, so the first contour with ordinary coordinates replaces both
    // corners.
    min = {1e30f, 1e30f, 1e30f};
    max = {-1e30f, -1e30f, -1e30f};
    for (int i = 0; i < Count(); ++i) {
        TAffineVector cmin;
        TAffineVector cmax;
        Items(i)->Nodes()->GetExtents(cmin, cmax);
        for (size_t k = 0; k < 3; ++k) {
            // Written as a negated >=, this test also takes over a NaN minimum, which the next
            // contour's value then replaces; the test for the maximum passes over NaN.
            if (!(cmin[k] >= min[k]))
                min[k] = cmin[k];
            if (cmax[k] > max[k])
                max[k] = cmax[k];
        }
    }
}

// ---- Outline lists ----

TPolygonList::~TPolygonList()
{
    Clean();
}

void TPolygonList::Add()
{
    // The base list holds the new list; aktList_ only points at it, for OutlineVertex to fill.
    aktList_ = new TAffineVectorList();
    inherited::Add(aktList_);
}

void TPolygonList::Clean()
{
    // Cleared because the list it points at is about to be freed.
    aktList_ = nullptr;
    inherited::Clean();
}

TVectorPool::TVectorPool(int APacketSize, int AEntrySize)
{
    Assert(APacketSize > 0, "Packet size must be greater than 0");
    Assert(AEntrySize > 0, "Entry size must be greater than 0");
    entrySize_ = static_cast<size_t>(AEntrySize);
    entriesPerBlock_ = static_cast<size_t>(APacketSize);
    blockSize_ = entrySize_ * entriesPerBlock_;
    // The first block is made at once, so GetNewVector can rely on a current block.
    AddBlock();
}

TVectorPool::~TVectorPool()
{
    // The list stores untyped pointers; the cast restores the type AddBlock allocated, which
    // delete[] needs.
    for (int i = 0; i < Count(); ++i)
        delete[] static_cast<unsigned char*>(Items(i));
}

void TVectorPool::AddBlock()
{
    auto block = std::make_unique<unsigned char[]>(blockSize_);
    // The block is released only after the list has taken it, so it is still freed if adding it
    // throws.
    Add(block.get());
    currentBlock_ = block.release();
    usedEntries_ = 0;
}

void* TVectorPool::GetNewVector()
{
    // With 8 entries per block, the ninth call opens a second block. Earlier entries keep their
    // addresses, which GLU relies on.
    if (usedEntries_ == entriesPerBlock_)
        AddBlock();
    return currentBlock_ + entrySize_ * usedEntries_++;
}

// ---- Tessellation ----

namespace {

// What the callbacks of one tessellation share: the pool of its vertices, where the outline goes (or whether the
// points carry texture coordinates when it is drawn), and the first error GLU reported, raised once GLU has
// returned.
struct TOutlineTessellation {
    TVectorPool pool;
    TPolygonList* list = nullptr;
    bool textured = false;
    GLenum error = 0;

    // The count is only a first estimate, since splines and crossings need more entries and the
    // pool then grows. It is raised to 1 because the pool refuses 0.
    explicit TOutlineTessellation(int entries) : pool(std::max(entries, 1), sizeof(TAffineVector)) {}

    // A pool copy of the point and the coordinates GLU reads it from.
    float* Pass(GLUtesselator* tess, const TAffineVector& point)
    {
        // GLU hands this pointer back in the vertex callback, possibly not before the polygon
        // ends, so a local copy would not do.
        auto* entry = static_cast<float*>(pool.GetNewVector());
        entry[0] = point[0];
        entry[1] = point[1];
        entry[2] = point[2];
        GLdouble coords[3] = {entry[0], entry[1], entry[2]};
        gluTessVertex(tess, coords, entry);
        return entry;
    }

    // Called after GLU has returned, because an exception thrown in a callback would have to
    // unwind through GLU's own C frames.
    void RaiseError() const
    {
        if (error == 0)
            return;
        const GLubyte* text = gluErrorString(error);
        Assert(false,
               std::to_string(error) + " : " + (text != nullptr ? reinterpret_cast<const char*>(text) : std::string()));
    }
};

void OutlineBegin(GLenum, void* polygonData)
{
    // The mode is ignored: with boundary-only output GLU begins a line loop for each boundary, and
    // each becomes one list.
    static_cast<TOutlineTessellation*>(polygonData)->list->Add();
}

void OutlineVertex(void* vertexData, void* polygonData)
{
    const auto* v = static_cast<const float*>(vertexData);
    TAffineVectorList* points = static_cast<TOutlineTessellation*>(polygonData)->list->AktList();
    // Doubling, where the list's own step would grow a long outline by 16 points at a time.
    if (points->Count() == points->Capacity())
        points->SetCapacity(std::max(16, 2 * points->Capacity()));
    points->Add(TAffineVector{v[0], v[1], v[2]});
}

void FillBegin(GLenum mode)
{
    // GLU chooses the mode, which may be triangles, a fan or a strip.
    glBegin(mode);
}

void FillEnd()
{
    glEnd();
}

void FillVertex(void* vertexData, void* polygonData)
{
    const auto* v = static_cast<const float*>(vertexData);
    // The texture coordinate has to be set before glVertex3fv, which takes the current one for its
    // vertex.
    if (static_cast<TOutlineTessellation*>(polygonData)->textured) {
        if (xglTexCoord2fv != nullptr)
            xglTexCoord2fv(v);
        else
            glTexCoord2fv(v);
    }
    glVertex3fv(v);
}

void TessCombine(GLdouble coords[3], void* [4], GLfloat[4], void** outData, void* polygonData)
{
    // GLU calls this where edges cross or points merge. The neighbours and weights go unused
    // because a vertex carries nothing but its position, already given in coords.
    auto* v = static_cast<float*>(static_cast<TOutlineTessellation*>(polygonData)->pool.GetNewVector());
    v[0] = static_cast<float>(coords[0]);
    v[1] = static_cast<float>(coords[1]);
    v[2] = static_cast<float>(coords[2]);
    *outData = v;
}

void TessError(GLenum errorCode, void* polygonData)
{
    auto* tessellation = static_cast<TOutlineTessellation*>(polygonData);
    if (tessellation->error == 0)
        tessellation->error = errorCode;
}

template <class F> TGLUCallback Callback(F* f)
{
    // The cast removes the compiler's check, so each function must have exactly the signature GLU
    // expects for the token it is registered under. The _DATA tokens add the polygon data as last
    // argument.
    return reinterpret_cast<TGLUCallback>(f);
}

struct TTessDeleter {
    void operator()(GLUtesselator* tess) const { gluDeleteTess(tess); }
};
using TTessellator = std::unique_ptr<GLUtesselator, TTessDeleter>;

TTessellator NewTessellator()
{
    TTessellator tess(gluNewTess != nullptr ? gluNewTess() : nullptr);
    Assert(tess != nullptr, "No GLU tessellator");
    // Errors and combined vertices are treated alike in both passes; the callers add their own
    // begin, vertex and end callbacks.
    gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, Callback(&TessError));
    gluTessCallback(tess.get(), GLU_TESS_COMBINE_DATA, Callback(&TessCombine));
    return tess;
}

// The points of a contour in the order they are fed: the nodes, or the spline through them Division points a span.
void FeedContour(GLUtesselator* tess, TOutlineTessellation& tessellation, const TGLContour& contour, bool reversed)
{
    const TGLContourNodes* nodes = contour.Nodes();
    const int n = nodes->Count();
    gluTessBeginContour(tess);
    if (contour.SplineMode() != lsmLines && contour.Division() >= 2) {
        std::unique_ptr<TCubicSpline> spline(nodes->CreateNewCubicSpline());
        // Four nodes with Division 10 give last = 30, hence 31 points at parameters 0 to 3 in
        // steps of 0.1, with every tenth on a node. Without nodes last is negative and nothing is
        // fed.
        const int last = contour.Division() * (n - 1);
        const float f = 1.0f / static_cast<float>(contour.Division());
        for (int i = 0; i <= last; ++i) {
            // Running the index backwards reverses the contour's direction, and with it the sign
            // of its winding.
            const int k = reversed ? last - i : i;
            tessellation.Pass(tess, spline->SplineAffineVector(static_cast<float>(k) * f));
        }
    } else {
        for (int i = 0; i < n; ++i)
            tessellation.Pass(tess, nodes->Items(reversed ? n - 1 - i : i)->AsAffineVector());
    }
    gluTessEndContour(tess);
}

} // namespace

// ---- Multi-polygon base ----

TMultiPolygonBase::TMultiPolygonBase(TComponent* AOwner) : TGLStageObject(AOwner)
{
    contours_ = std::make_unique<TGLContours>(this);
    // Connects edits of the contours to the cached outline and extent.
    contours_->OnNotifyChange = MakeMethod<&TMultiPolygonBase::ContoursChanged>(this);
}

TMultiPolygonBase::~TMultiPolygonBase()
{
    Destroying();
    // The outline goes first, so a notification sent while the contours are being freed would stop
    // at the null test in ContoursChanged.
    outline_.reset();
    contours_.reset();
}

void TMultiPolygonBase::Publish(TPublisher& p)
{
    p.Property("Contours", &TMultiPolygonBase::Contours, &TMultiPolygonBase::SetContours);
}

void TMultiPolygonBase::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TMultiPolygonBase*>(Source))
        SetContours(source->contours_.get());
    inherited::Assign(Source);
}

void TMultiPolygonBase::SetContours(TGLContours* value)
{
    contours_->Assign(value);
}

void TMultiPolygonBase::ContoursChanged(TObject*)
{
    // The extent follows the contours even before the first outline.
    halfExtent_[0] = -1;
    // Without an outline nothing has been built from the contours. In a series of edits only the
    // first asks for a rebuild, until Outline is called again.
    if (outline_ == nullptr)
        return;
    outline_.reset();
    StructureChanged();
}

void TMultiPolygonBase::StructureChanged()
{
    halfExtent_[0] = -1;
    inherited::StructureChanged();
}

TGLContourNodes* TMultiPolygonBase::Path(int i)
{
    Assert(i >= 0, "Contour index must not be negative");
    // Path(2) on an empty polygon adds contours 0, 1 and 2. Nodes placed only in later contours
    // draw nothing, since RetrieveOutline wants three in contour 0.
    while (i >= contours_->Count())
        contours_->Add();
    return contours_->Items(i)->Nodes();
}

void TMultiPolygonBase::SetPath(int i, TGLContourNodes* value)
{
    Path(i)->Assign(value);
}

void TMultiPolygonBase::AddNode(int i, const TGLCoordinates* coords)
{
    // Null coordinates append a node at the origin.
    if (coords != nullptr)
        Path(i)->AddNode(coords);
    else
        Path(i)->AddNode(0.0f, 0.0f, 0.0f);
}

void TMultiPolygonBase::AddNode(int i, float X, float Y, float Z)
{
    Path(i)->AddNode(X, Y, Z);
}

void TMultiPolygonBase::AddNode(int i, const TAffineVector& value)
{
    Path(i)->AddNode(value);
}

void TMultiPolygonBase::AddNode(int i, const TVector& value)
{
    Path(i)->AddNode(value);
}

TPolygonList* TMultiPolygonBase::Outline()
{
    if (outline_ == nullptr) {
        auto outline = std::make_unique<TPolygonList>();
        // Filled in a local list first: if the tessellation raises an error, outline_ stays null
        // and the next call tries again.
        RetrieveOutline(outline.get());
        outline_ = std::move(outline);
    }
    return outline_.get();
}

TVector TMultiPolygonBase::AxisAlignedDimensionsUnscaled()
{
    // Computed extents are absolute values, so a negative x can only mean that there is none yet.
    if (halfExtent_[0] < 0) {
        TAffineVector min;
        TAffineVector max;
        // The box is taken as symmetric about the origin: x from -3 to 1 gives a half extent of 3.
        contours_->GetExtents(min, max);
        for (size_t k = 0; k < 3; ++k)
            halfExtent_[k] = std::max(std::fabs(max[k]), std::fabs(min[k]));
    }
    return {halfExtent_[0], halfExtent_[1], halfExtent_[2], 0};
}

void TMultiPolygonBase::RetrieveOutline(TPolygonList* list)
{
    list->Clean();
    if (contours_->Count() == 0 || contours_->Items(0)->Nodes()->Count() < 3)
        return;
    int total = 0;
    for (int i = 0; i < contours_->Count(); ++i)
        total += contours_->Items(i)->Nodes()->Count();
    TOutlineTessellation tessellation(total);
    tessellation.list = list;
    {
        // The inner scope deletes the tessellator before an error is raised and while the pool
        // still exists.
        TTessellator tess = NewTessellator();
        gluTessCallback(tess.get(), GLU_TESS_BEGIN_DATA, Callback(&OutlineBegin));
        gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, Callback(&OutlineVertex));
        // Fixes the plane GLU projects onto and the side from which counterclockwise counts as
        // positive.
        gluTessNormal(tess.get(), contoursNormal_[0], contoursNormal_[1], contoursNormal_[2]);
        gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_POSITIVE);
        gluTessProperty(tess.get(), GLU_TESS_BOUNDARY_ONLY, GL_TRUE);
        gluTessBeginPolygon(tess.get(), &tessellation);
        // Contours all drawn counterclockwise thus make holes: inside the first the winding is 1,
        // and inside a later one within it 1 - 1 = 0, which the positive rule leaves out.
        for (int i = 0; i < contours_->Count(); ++i)
            FeedContour(tess.get(), tessellation, *contours_->Items(i), i > 0);
        gluTessEndPolygon(tess.get());
    }
    tessellation.RaiseError();
}

void TMultiPolygonBase::RenderTesselatedOutline(bool textured, const TAffineVector* normal, bool invert)
{
    TPolygonList* outline = Outline();
    if (outline->Count() == 0 || outline->List(0)->Count() < 2)
        return;
    int total = 0;
    for (int i = 0; i < outline->Count(); ++i)
        total += outline->List(i)->Count();
    TOutlineTessellation tessellation(total);
    tessellation.textured = textured;
    {
        TTessellator tess = NewTessellator();
        gluTessCallback(tess.get(), GLU_TESS_BEGIN, Callback(&FillBegin));
        gluTessCallback(tess.get(), GLU_TESS_END, Callback(&FillEnd));
        gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, Callback(&FillVertex));
        if (normal != nullptr) {
            // Set once before any primitive begins; as current state it applies to every vertex of
            // the fill.
            glNormal3fv(normal->data());
            // The normal and the direction of the points must agree. Reversing only one makes the
            // winding negative, and the positive rule would fill nothing.
            gluTessNormal(tess.get(), (*normal)[0], (*normal)[1], (*normal)[2]);
        }
        gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_POSITIVE);
        gluTessBeginPolygon(tess.get(), &tessellation);
        // No contour is singled out for reversal here, because the first pass already gave outer
        // boundaries and holes opposite directions.
        for (int i = 0; i < outline->Count(); ++i) {
            const TAffineVectorList* points = outline->List(i);
            const int n = points->Count();
            gluTessBeginContour(tess.get());
            for (int k = 0; k < n; ++k)
                tessellation.Pass(tess.get(), points->Items(invert ? n - 1 - k : k));
            gluTessEndContour(tess.get());
        }
        gluTessEndPolygon(tess.get());
    }
    tessellation.RaiseError();
}

// ---- Multi-polygon ----

TGLMultiPolygon::TGLMultiPolygon(TComponent* AOwner) : TMultiPolygonBase(AOwner) {}

void TGLMultiPolygon::Publish(TPublisher& p)
{
    p.Property("Parts", &TGLMultiPolygon::Parts, &TGLMultiPolygon::SetParts)
        .Default(TPolygonParts{ppTop, ppBottom}.Bits());
}

void TGLMultiPolygon::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLMultiPolygon*>(Source))
        SetParts(source->parts_);
    inherited::Assign(Source);
}

void TGLMultiPolygon::SetParts(TPolygonParts value)
{
    // The outline does not depend on the parts, so only the drawing is rebuilt and the outline is
    // kept.
    if (AssignIfChanged(parts_, value))
        StructureChanged();
}

void TGLMultiPolygon::BuildList(TRenderContextInfo&)
{
    if (Outline()->Count() == 0)
        return;
    TAffineVector normal = ContoursNormal();
    if (parts_.Contains(ppTop))
        RenderTesselatedOutline(true, &normal, false);
    if (parts_.Contains(ppBottom)) {
        // The bottom negates the normal and also runs the points backwards, so the winding stays
        // positive while the face looks the other way, for instance (0, 0, 1) becoming (0, 0, -1).
        normal = VectorNegate(normal);
        RenderTesselatedOutline(true, &normal, true);
    }
}

} // namespace vx
