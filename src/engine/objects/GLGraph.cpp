// The plotting objects: sampling scales, the height field's rows, normals and strips, and the line lattice.
#include "engine/objects/GLGraph.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "engine/objects/GLObjects.h"
#include "rtl/System.h"

#include <array>
#include <cmath>
#include <vector>

namespace vx {

namespace {

// Both registration functions read this one list, so a class added here is registered and
// unregistered alike. It is built on the first call rather than at program start, so the class
// references are not asked for during static initialization.
const std::vector<TClass>& StreamedClasses()
{
    static const std::vector<TClass> classes{TGLHeightField::StaticClass(), TGLXYZGrid::StaticClass()};
    return classes;
}

// The built-in surface: ripples fading out from the origin, in light grey.
void DefaultHeight(float x, float y, THeightFieldSample& sample)
{
    // r is the squared distance and no root is taken, so the ripples crowd together further out.
    // At the origin z = cos(0) / 2 = 0.5; at x = 1, y = 0 it has sunk to cos(12) / 14.56, about
    // 0.06.
    const float r = x * x + y * y;
    sample.z = static_cast<float>(std::cos(static_cast<double>(r * 12)) / static_cast<double>((r * 6.28f + 1) * 2));
    sample.color = {0.8f, 0.8f, 0.8f, 1};
}

// The most samples one axis of a height field or grid takes.
constexpr int64_t cMaxAxisSamples = int64_t{1} << 24;

// The samples of one axis walk from base by step while the test holds: how many there are, or −1 when they would
// pass cMaxAxisSamples or when the walk stops moving (a step below half the spacing of the floats it has reached).
template <class TContinue> int CountSamples(float base, float step, float max, TContinue goesOn)
{
    // An estimate in double turns away a hopeless range before the loop spends millions of steps
    // on it. A max below base gives a negative quotient, passes, and leaves the loop with a count
    // of 0.
    if ((static_cast<double>(max) - base) / step > static_cast<double>(cMaxAxisSamples))
        return -1;
    int count = 0;
    // The sum is built up in float by repeated addition, as the drawing loops do it, so the count
    // matches the samples they visit; a division could differ by one. With base 16777216 and step
    // 1, v + 1 rounds back to v, and without the second test the loop would not move on.
    for (float v = base; goesOn(v); v += step) {
        if (++count > cMaxAxisSamples || v + step == v)
            return -1;
    }
    return count;
}

GLenum ColorMaterialMode(THeightFieldColorMode mode)
{
    // The modes without a case of their own share the default. hfcmNone would land there too, but
    // BuildSurface asks only when the mode is something else.
    switch (mode) {
    case hfcmEmission:
        return GL_EMISSION;
    case hfcmAmbient:
        return GL_AMBIENT;
    case hfcmDiffuse:
        return GL_DIFFUSE;
    default:
        return GL_AMBIENT_AND_DIFFUSE;
    }
}

GLenum PolygonModeOf(TPolygonMode mode)
{
    switch (mode) {
    case pmLines:
        return GL_LINE;
    case pmPoints:
        return GL_POINT;
    default:
        return GL_FILL;
    }
}

} // namespace

void GLGraphInitialization()
{
    for (TClass cls : StreamedClasses())
        RegisterClass(cls);
}

void GLGraphFinalization()
{
    // Unregisters in the reverse of the registration order.
    const std::vector<TClass>& classes = StreamedClasses();
    for (auto it = classes.rbegin(); it != classes.rend(); ++it)
        UnRegisterClass(*it);
}

// ---- Sampling scale ----

TGLSamplingScale::TGLSamplingScale(TPersistent* AOwner) : TGLUpdateAbleObject(AOwner) {}

TGLSamplingScale::~TGLSamplingScale() = default;

void TGLSamplingScale::Publish(TPublisher& p)
{
    using O = TGLSamplingScale;
    p.Property("Min", &O::Min, &O::SetMin);
    p.Property("Max", &O::Max, &O::SetMax);
    p.Property("Origin", &O::Origin, &O::SetOrigin);
    p.Property("Step", &O::Step, &O::SetStep);
}

void TGLSamplingScale::Assign(TPersistent* Source)
{
    // The fields are copied directly rather than through the setters, so the owner hears of one
    // change instead of four. A null source or one of another type is left to the base class.
    if (auto* source = dynamic_cast<TGLSamplingScale*>(Source)) {
        min_ = source->min_;
        max_ = source->max_;
        origin_ = source->origin_;
        step_ = source->step_;
        NotifyChange(this);
    } else {
        inherited::Assign(Source);
    }
}

bool TGLSamplingScale::IsValid() const
{
    // An exact comparison is enough, since SetMin and SetMax keep min_ from passing max_: only an
    // empty range has equal limits.
    return max_ != min_;
}

int32_t TGLSamplingScale::MaxStepCount() const
{
    // The added half lifts a broken quotient to the next whole number: 0 to 1 by 0.3 gives 3.33,
    // then 3.83, rounded to 4. This is a number of steps, not of samples.
    return static_cast<int32_t>(Round((max_ - min_) / step_ + 0.5f));
}

float TGLSamplingScale::StepBase() const
{
    if (origin_ == min_)
        return min_;
    // Finds the sample near min_ that lies a whole number of steps from origin_, so moving min_
    // does not shift the lattice. With origin 0 and step 0.3, min -1 gives q = 3.33, k = 3 and a
    // base of -0.9. Min 1 gives q = -3.33; trunc alone would yield 0.9, below the range, so one
    // more step is taken: k = -4 and a base of 1.2.
    const float q = (origin_ - min_) / step_;
    const float k = q >= 0 ? std::trunc(q) : std::trunc(q) - 1;
    return origin_ - k * step_;
}

void TGLSamplingScale::SetBaseStepMaxToVars(float& base, float& step, float& max, bool samplingEnabled) const
{
    step = step_;
    if (samplingEnabled) {
        base = StepBase();
        // Raises the limit by a millionth for each step in the range, so that rounding gathered by
        // repeated addition does not drop the last sample. From -1 to 1 by 0.1 that is 20 steps,
        // or 0.00002.
        max = max_ + (max_ - base) / step * 1e-6f;
    } else {
        // An axis that is switched off shrinks to the single value origin_: base equals max, so a
        // walk that includes max takes one sample there.
        base = origin_;
        max = origin_;
    }
}

void TGLSamplingScale::SetMin(float value)
{
    // A minimum above the maximum pulls the maximum along, which keeps the limits in order. On a
    // range of 0 to 1, SetMin(3) leaves 3 to 3, which IsValid rejects until the maximum is raised.
    min_ = value;
    if (value > max_)
        max_ = value;
    NotifyChange(this);
}

void TGLSamplingScale::SetMax(float value)
{
    max_ = value;
    if (value < min_)
        min_ = value;
    NotifyChange(this);
}

void TGLSamplingScale::SetOrigin(float value)
{
    origin_ = value;
    NotifyChange(this);
}

void TGLSamplingScale::SetStep(float value)
{
    // Zero, negative and NaN values become 1. StepBase and MaxStepCount divide by the step, and
    // the sampling walks need it positive to reach their end.
    step_ = value > 0 ? value : 1;
    NotifyChange(this);
}

// ---- Height field ----

TGLHeightField::TGLHeightField(TComponent* AOwner)
    : TGLStageObject(AOwner), xSamplingScale_(std::make_unique<TGLSamplingScale>(this)),
      ySamplingScale_(std::make_unique<TGLSamplingScale>(this))
{
    // The list changes culling, polygon mode and colour material on its own, and the style
    // declares this. The flag is added to the styles already set, so those of the base class stay.
    TGLObjectStyles style = ObjectStyle();
    style.Include(osDoesTemperWithColorsOrFaceWinding);
    SetObjectStyle(style);
}

TGLHeightField::~TGLHeightField() = default;

void TGLHeightField::Publish(TPublisher& p)
{
    using O = TGLHeightField;
    p.Property("XSamplingScale", &O::XSamplingScale, &O::SetXSamplingScale);
    p.Property("YSamplingScale", &O::YSamplingScale, &O::SetYSamplingScale);
    p.Property("ColorMode", &O::ColorMode, &O::SetColorMode).Default(hfcmNone);
    p.Property("Options", &O::Options, &O::SetOptions).Default(THeightFieldOptions{hfoTwoSided}.Bits());
    p.Property("OnGetHeight", &O::OnGetHeight, &O::SetOnGetHeight);
    p.Property("OnGetHeight2", &O::OnGetHeight2, &O::SetOnGetHeight2);
}

void TGLHeightField::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLHeightField*>(Source)) {
        // The values go into this field's own scale objects; the two fields do not share a scale
        // afterwards.
        xSamplingScale_->Assign(source->xSamplingScale_.get());
        ySamplingScale_->Assign(source->ySamplingScale_.get());
        onGetHeight_ = source->onGetHeight_;
        options_ = source->options_;
        colorMode_ = source->colorMode_;
    }
    inherited::Assign(Source);
}

void TGLHeightField::NotifyChange(TObject* Sender)
{
    // The heights are sampled while the list is built, so a change in one of the two scales
    // outdates the geometry itself. Other senders get only the base class's handling.
    if (Sender != nullptr && (Sender == xSamplingScale_.get() || Sender == ySamplingScale_.get()))
        StructureChanged();
    inherited::NotifyChange(Sender);
}

bool TGLHeightField::EventsApply() const
{
    // At design time the handlers are not called, and BuildList shows the built-in surface in
    // their place.
    return !ComponentState().Contains(csDesigning);
}

void TGLHeightField::BuildList(TRenderContextInfo& rci)
{
    // Wraps the height source in one callable, so BuildSurface need not know which it is.
    // OnGetHeight wins when both events are assigned.
    TSampler sampler;
    if (onGetHeight_.Assigned() && EventsApply()) {
        sampler = [this](float x, float y, THeightFieldSample& s) { onGetHeight_(x, y, s.z, s.color, s.texPoint); };
    } else if (onGetHeight2_.Assigned() && EventsApply()) {
        sampler = [this](float x, float y, THeightFieldSample& s) {
            onGetHeight2_(this, x, y, s.z, s.color, s.texPoint);
        };
    } else {
        sampler = DefaultHeight;
    }
    BuildSurface(rci, sampler, false, false);
}

void TGLHeightField::BuildSurface(TRenderContextInfo& rci, const TSampler& sampler, bool strictColumns,
                                  bool resetSamples)
{
    // An empty range on either axis draws nothing.
    if (!xSamplingScale_->IsValid() || !ySamplingScale_->IsValid())
        return;
    const float stepX = xSamplingScale_->Step();
    const float stepY = ySamplingScale_->Step();
    const float xBase = xSamplingScale_->StepBase();
    const float yBase = ySamplingScale_->StepBase();
    const float xMax = xSamplingScale_->Max();
    const float yMax = ySamplingScale_->Max();
    // Decides whether a column lying exactly on xMax belongs to the surface: 0 to 1 by 0.25 gives
    // 5 columns, or 4 when strict. Rows include yMax in both cases.
    auto columnGoesOn = [&](float x) { return strictColumns ? x < xMax : x <= xMax; };
    // Counted by the walk the rows take, which may give more columns than MaxStepCount when the steps drift low.
    const int columns = CountSamples(xBase, stepX, xMax, columnGoesOn);
    const int rowCount = CountSamples(yBase, stepY, yMax, [&](float y) { return y <= yMax; });
    // This return, like the one above, comes before glPushAttrib, so there is no attribute state
    // to pop.
    if (columns < 0 || rowCount < 0) {
        triangleCount_ = 0;
        return;
    }
    // Three rows are enough for a surface of any length: a row's normals need the row before and
    // the row after, and a strip needs two rows with finished normals. Drawing therefore runs
    // behind sampling.
    std::array<std::vector<THeightFieldSample>, 3> rows;
    for (auto& row : rows)
        row.assign(static_cast<size_t>(columns), THeightFieldSample{});

    const bool twoSided = options_.Contains(hfoTwoSided);
    const bool colored = colorMode_ != hfcmNone;
    const bool textured = options_.Contains(hfoTextureCoordinates);
    if (twoSided || colored) {
        // The polygon mode is restored too: the back faces' mode is changed behind the state cache.
        glPushAttrib(GL_ENABLE_BIT | (twoSided ? GL_POLYGON_BIT : 0));
        if (twoSided) {
            // With culling off the surface shows from both sides, and the back faces take the
            // front material's polygon mode.
            glDisable(GL_CULL_FACE);
            glPolygonMode(GL_FRONT_AND_BACK, PolygonModeOf(Material()->FrontProperties()->PolygonMode()));
        }
        if (colored) {
            glEnable(GL_COLOR_MATERIAL);
            glColorMaterial(GL_FRONT_AND_BACK, ColorMaterialMode(colorMode_));
            // With colour material on, the vertex colours overwrite the material colours inside
            // OpenGL, so the values held by the state cache no longer apply.
            if (rci.GLStates != nullptr)
                rci.GLStates->ResetGLMaterialColors();
        }
    }

    auto sendVertex = [&](const THeightFieldSample& s, float x, float y) {
        glNormal3fv(s.normal.data());
        if (colored)
            glColor4fv(s.color.data());
        if (textured)
            xglTexCoord2fv(&s.texPoint.S);
        // The vertex call comes last because it emits the vertex with the normal, colour and
        // texture coordinates current at that moment.
        glVertex4f(x, y, s.z, 1);
    };
    // The strip from the earlier row a (at ya) to the later row b (at yb).
    auto drawStrip = [&](const std::vector<THeightFieldSample>& a, float ya, const std::vector<THeightFieldSample>& b,
                         float yb) {
        // Without columns the rows are empty vectors, and both b[0] and the index columns - 1
        // would be out of range.
        if (columns == 0)
            return;
        glBegin(GL_TRIANGLE_STRIP);
        float x = xBase;
        // Starting on the later row makes the triangles counterclockwise seen from +Z when the
        // steps are positive. Three columns send b0 a0 b1 a1 b2 a2, which makes four triangles.
        sendVertex(b[0], x, yb);
        for (int i = 0; i + 1 < columns; ++i) {
            sendVertex(a[static_cast<size_t>(i)], x, ya);
            sendVertex(b[static_cast<size_t>(i) + 1], x + stepX, yb);
            x += stepX;
        }
        sendVertex(a[static_cast<size_t>(columns) - 1], x, ya);
        glEnd();
    };
    // The normals of row n from its neighbours in the row and in the rows before and after (nil when none).
    auto computeNormals = [&](std::vector<THeightFieldSample>& row, const std::vector<THeightFieldSample>* before,
                              const std::vector<THeightFieldSample>* after) {
        // A neighbour missing at the border adds nothing to the sum. The differences are negative
        // where the surface climbs, so the normal leans away from the rise.
        for (int i = 0; i < columns; ++i) {
            const size_t k = static_cast<size_t>(i);
            const float z = row[k].z;
            float gx = 0;
            if (i >= 1)
                gx = (row[k - 1].z - z) / stepX;
            if (i + 1 < columns)
                gx += (z - row[k + 1].z) / stepX;
            float gy = 0;
            if (before != nullptr)
                gy = ((*before)[k].z - z) / stepY;
            if (after != nullptr)
                gy += (z - (*after)[k].z) / stepY;
            // The fixed z of 1 keeps the vector from having zero length, so normalizing is defined
            // on flat ground too.
            row[k].normal = VectorNormalize(TAffineVector{gx, gy, 1});
        }
    };

    float y = yBase;
    float yPrevious = y;
    float yBeforePrevious = y;
    for (int n = 0; n < rowCount; ++n, y += stepY) {
        // Row n reuses the buffer of row n - 3, whose last strip was drawn while row n - 1 was
        // being handled.
        std::vector<THeightFieldSample>& row = rows[static_cast<size_t>(n % 3)];
        float x = xBase;
        for (int i = 0; i < columns; ++i, x += stepX) {
            THeightFieldSample& s = row[static_cast<size_t>(i)];
            // Without the reset, a field the sampler leaves alone still holds what the buffer had:
            // the initial sample, or the one from three rows earlier.
            if (resetSamples) {
                s.z = 0;
                s.color = {0, 0, 0, 0};
            }
            // The texture point starts as the plane position, and the sampler may replace it.
            s.texPoint = {x, y};
            sampler(x, y, s);
        }
        // Sampling row n completes the neighbours of row n - 1, so its normals are computed now
        // and the strip from n - 2 to n - 1 can be drawn. At n = 1 only row 0 gets its normals; at
        // n = 2 the strip from row 0 to row 1 goes out.
        if (n >= 1) {
            std::vector<THeightFieldSample>& previous = rows[static_cast<size_t>((n - 1) % 3)];
            const std::vector<THeightFieldSample>* beforePrevious =
                n >= 2 ? &rows[static_cast<size_t>((n - 2) % 3)] : nullptr;
            computeNormals(previous, beforePrevious, &row);
            if (n >= 2)
                drawStrip(*beforePrevious, yBeforePrevious, previous, yPrevious);
        }
        // The older value must be saved first. After the loop the two hold the positions of the
        // last two rows, as the closing strip needs.
        yBeforePrevious = yPrevious;
        yPrevious = y;
    }
    // The last row has no successor, so its normals and the strip leading to it are left over from
    // the loop. With two rows this is the only strip; with one row nothing is drawn.
    if (rowCount >= 1) {
        std::vector<THeightFieldSample>& last = rows[static_cast<size_t>((rowCount - 1) % 3)];
        const std::vector<THeightFieldSample>* before =
            rowCount >= 2 ? &rows[static_cast<size_t>((rowCount - 2) % 3)] : nullptr;
        computeNormals(last, before, nullptr);
        if (before != nullptr)
            drawStrip(*before, yBeforePrevious, last, yPrevious);
    }
    // Each of the rowCount - 1 strips has 2 * (columns - 1) triangles: 5 columns and 3 rows give 4
    // * 4 = 16. The test keeps a count of zero columns or rows from turning the product negative.
    triangleCount_ = columns >= 2 && rowCount >= 2 ? (columns - 1) * (rowCount * 2 - 2) : 0;
    if (twoSided || colored)
        glPopAttrib();
}

void TGLHeightField::SetXSamplingScale(TGLSamplingScale* value)
{
    // Copies the values into the field's own scale; the caller's object is not kept.
    xSamplingScale_->Assign(value);
}

void TGLHeightField::SetYSamplingScale(TGLSamplingScale* value)
{
    ySamplingScale_->Assign(value);
}

void TGLHeightField::SetColorMode(THeightFieldColorMode value)
{
    if (value == colorMode_)
        return;
    colorMode_ = value;
    StructureChanged();
}

void TGLHeightField::SetOptions(THeightFieldOptions value)
{
    if (value == options_)
        return;
    options_ = value;
    StructureChanged();
}

void TGLHeightField::SetOnGetHeight(THeightFieldGetHeightEvent value)
{
    // Unlike the mode and option setters, the event setters do not compare first: assigning the
    // same handler again also counts as a structure change.
    onGetHeight_ = value;
    StructureChanged();
}

void TGLHeightField::SetOnGetHeight2(THeightFieldGetHeight2Event value)
{
    onGetHeight2_ = value;
    StructureChanged();
}

// ---- XYZ grid ----

TGLXYZGrid::TGLXYZGrid(TComponent* AOwner)
    : TGLLineBase(AOwner), xSamplingScale_(std::make_unique<TGLSamplingScale>(this)),
      ySamplingScale_(std::make_unique<TGLSamplingScale>(this)),
      zSamplingScale_(std::make_unique<TGLSamplingScale>(this))
{}

TGLXYZGrid::~TGLXYZGrid() = default;

void TGLXYZGrid::Publish(TPublisher& p)
{
    using O = TGLXYZGrid;
    p.Property("XSamplingScale", &O::XSamplingScale, &O::SetXSamplingScale);
    p.Property("YSamplingScale", &O::YSamplingScale, &O::SetYSamplingScale);
    p.Property("ZSamplingScale", &O::ZSamplingScale, &O::SetZSamplingScale);
    p.Property("Parts", &O::Parts, &O::SetParts).Default(TXYZGridParts{gpX, gpY}.Bits());
    p.Property("LinesStyle", &O::LinesStyle, &O::SetLinesStyle).Default(glsSegments);
    p.Property("LinesSmoothing", &O::LinesSmoothing, &O::SetLinesSmoothing).WriteOnly();
}

void TGLXYZGrid::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLXYZGrid*>(Source)) {
        xSamplingScale_->Assign(source->xSamplingScale_.get());
        ySamplingScale_->Assign(source->ySamplingScale_.get());
        zSamplingScale_->Assign(source->zSamplingScale_.get());
        parts_ = source->parts_;
        linesStyle_ = source->linesStyle_;
    }
    inherited::Assign(Source);
}

void TGLXYZGrid::NotifyChange(TObject* Sender)
{
    if (Sender != nullptr &&
        (Sender == xSamplingScale_.get() || Sender == ySamplingScale_.get() || Sender == zSamplingScale_.get()))
        StructureChanged();
    inherited::NotifyChange(Sender);
}

void TGLXYZGrid::BuildList(TRenderContextInfo&)
{
    // Each way out of this method has to pass through RestoreLineStyle.
    SetupLineStyle();
    float xBase, xStep, xMax, yBase, yStep, yMax, zBase, zStep, zMax;
    // An axis missing from the parts is pinned to its origin. With only gpX and gpY set, the lines
    // form a flat lattice at the origin of the Z scale.
    xSamplingScale_->SetBaseStepMaxToVars(xBase, xStep, xMax, parts_.Contains(gpX));
    ySamplingScale_->SetBaseStepMaxToVars(yBase, yStep, yMax, parts_.Contains(gpY));
    zSamplingScale_->SetBaseStepMaxToVars(zBase, zStep, zMax, parts_.Contains(gpZ));
    const bool segments = linesStyle_ == glsSegments;
    // One line along the axis of index `along` through every (u, v) of the other two ranges.
    struct TRange {
        float base, step, max, min, end;
    };
    // Each range carries two pairs of limits: base and max for the walked samples, and the scale's
    // plain Min and Max for lines drawn in one piece.
    const TRange ranges[3] = {{xBase, xStep, xMax, xSamplingScale_->Min(), xSamplingScale_->Max()},
                              {yBase, yStep, yMax, ySamplingScale_->Min(), ySamplingScale_->Max()},
                              {zBase, zStep, zMax, zSamplingScale_->Min(), zSamplingScale_->Max()}};
    // Each axis's samples, counted by the walk its lines take; a walked axis out of bounds, or more line vertices
    // than any build sends, draws no grid.
    int counts[3];
    for (size_t k = 0; k < 3; ++k) {
        const TRange& r = ranges[k];
        counts[k] = CountSamples(r.base, r.step, r.max, [&](float v) { return v <= r.max; });
    }
    // Each triple names the axis the lines run along, then the two axes whose samples place them.
    const std::array<int, 3> orders[3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}};
    int64_t lineVertices = 0;
    for (const auto& [along, outer, inner] : orders) {
        // The cast relies on gpX, gpY and gpZ being consecutive and in this order.
        if (!parts_.Contains(static_cast<TXYZGridPart>(gpX + along)))
            continue;
        // The count along the line matters only for segmented lines; otherwise just the two ends
        // are sent. A failed count is turned into a total above the limit, so both refusals share
        // one exit.
        if (counts[outer] < 0 || counts[inner] < 0 || (segments && counts[along] < 0)) {
            lineVertices = cMaxBuildVertices + 1;
            break;
        }
        // With 11 samples on X and Y and Z pinned, each direction takes 11 * 1 * 11 = 121
        // vertices, 242 together. Unsegmented lines need 11 * 1 * 2 = 22 each, 44 together.
        lineVertices += int64_t{counts[outer]} * counts[inner] * (segments ? counts[along] : 2);
    }
    // The total is known before the first vertex is sent, so the grid is drawn whole or not at
    // all.
    if (lineVertices > cMaxBuildVertices) {
        RestoreLineStyle();
        return;
    }
    auto lines = [&](int along, int outer, int inner) {
        const TRange& a = ranges[along];
        const TRange& o = ranges[outer];
        const TRange& n = ranges[inner];
        TAffineVector p{};
        float u = o.base;
        for (int i = 0; i < counts[outer]; ++i, u += o.step) {
            p[static_cast<size_t>(outer)] = u;
            float v = n.base;
            for (int j = 0; j < counts[inner]; ++j, v += n.step) {
                p[static_cast<size_t>(inner)] = v;
                // A strip of its own for each line keeps the end of one from being joined to the
                // start of the next.
                glBegin(GL_LINE_STRIP);
                // The two styles can differ in length. For -1 to 1 by 0.3 with origin 0, a
                // segmented line runs from -0.9 to 0.9 with a vertex at each sample, while the
                // other style spans the full -1 to 1.
                if (segments) {
                    float w = a.base;
                    for (int k = 0; k < counts[along]; ++k, w += a.step) {
                        p[static_cast<size_t>(along)] = w;
                        glVertex3fv(p.data());
                    }
                } else {
                    p[static_cast<size_t>(along)] = a.min;
                    glVertex3fv(p.data());
                    p[static_cast<size_t>(along)] = a.end;
                    glVertex3fv(p.data());
                }
                glEnd();
            }
        }
    };
    for (const auto& [along, outer, inner] : orders)
        if (parts_.Contains(static_cast<TXYZGridPart>(gpX + along)))
            lines(along, outer, inner);
    RestoreLineStyle();
}

void TGLXYZGrid::SetXSamplingScale(TGLSamplingScale* value)
{
    xSamplingScale_->Assign(value);
}

void TGLXYZGrid::SetYSamplingScale(TGLSamplingScale* value)
{
    ySamplingScale_->Assign(value);
}

void TGLXYZGrid::SetZSamplingScale(TGLSamplingScale* value)
{
    zSamplingScale_->Assign(value);
}

void TGLXYZGrid::SetParts(TXYZGridParts value)
{
    if (value == parts_)
        return;
    parts_ = value;
    StructureChanged();
}

void TGLXYZGrid::SetLinesStyle(TXYZGridLinesStyle value)
{
    if (value == linesStyle_)
        return;
    linesStyle_ = value;
    StructureChanged();
}

void TGLXYZGrid::SetLinesSmoothing(bool value)
{
    // The grid stores no smoothing value of its own; the setting lives on as the line base's
    // antialiasing, and the published property is write-only.
    SetAntiAliased(value);
}

} // namespace vx
