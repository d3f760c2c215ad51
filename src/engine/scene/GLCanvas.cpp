/*
 * Draws 2D shapes in pixel coordinates through immediate-mode OpenGL. The constructor pushes both
 * matrix stacks and the enable flags and installs a flat projection; the destructor undoes this,
 * so the object's lifetime brackets the drawing. Shape methods go through SetPrimitive, which
 * remembers the primitive kind left open and lets consecutive lines or pixels share one glBegin. A
 * batch can therefore still be open when a method returns, and StopPrimitive must run before
 * outside code makes OpenGL calls that are refused inside glBegin.
 */
#include "engine/scene/GLCanvas.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometryScalar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vx {

namespace {

// Zero cannot stand for "nothing open", because GL_POINTS is 0. The initial value of
// currentPrimitive_ in the header must equal this one, or the first shape would call glEnd without
// a glBegin.
constexpr int cNoPrimitive = 2147483647;

} // namespace

TGLCanvas::TGLCanvas(int bufferSizeX, int bufferSizeY, const TMatrix& baseTransform)
    : bufferSizeX_(bufferSizeX), bufferSizeY_(bufferSizeY)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Bottom is bufferSizeY and top is 0, which puts y = 0 on the upper edge.
    gluOrtho2D(0, bufferSizeX, bufferSizeY, 0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Loaded, not multiplied: the base transform replaces the caller's modelview matrix until the
    // destructor pops it.
    glLoadMatrixf(baseTransform[0].data());
    BackupOpenGLStates();
}

TGLCanvas::TGLCanvas(int bufferSizeX, int bufferSizeY)
    : TGLCanvas(bufferSizeX, bufferSizeY, TMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}})
{}

TGLCanvas::~TGLCanvas()
{
    // A batch may still be open, and the attribute and matrix calls below are errors before glEnd.
    StopPrimitive();
    // Colour, line width and point size are not covered by GL_ENABLE_BIT, so they are put back by
    // hand from the values read at the start.
    glColor4fv(lastColor_.data());
    glLineWidth(lineWidth_);
    glPointSize(pointSize_);
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void TGLCanvas::BackupOpenGLStates()
{
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    if (GL_EXT_texture3D)
        glDisable(GL_TEXTURE_3D);
    if (GL_ARB_texture_cube_map)
        glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Read before the pen sets its own colour, since this is what the destructor restores.
    glGetFloatv(GL_CURRENT_COLOR, lastColor_.data());
    penColor_ = 0;
    currentPenColorVector_ = TColorVector{0, 0, 0, 1};
    glColor4fv(currentPenColorVector_.data());
    glGetFloatv(GL_LINE_WIDTH, &lineWidth_);
    glGetFloatv(GL_POINT_SIZE, &pointSize_);
    penWidth_ = 1;
    glLineWidth(1);
    glPointSize(1);
}

// Asking for the kind already open does nothing, which is what joins consecutive calls into one
// batch.
void TGLCanvas::SetPrimitive(int mode)
{
    if (mode == currentPrimitive_)
        return;
    if (currentPrimitive_ != cNoPrimitive)
        glEnd();
    if (mode != cNoPrimitive)
        glBegin(static_cast<GLenum>(mode));
    currentPrimitive_ = mode;
}

void TGLCanvas::StopPrimitive()
{
    SetPrimitive(cNoPrimitive);
}

void TGLCanvas::InvertYAxis()
{
    // A matrix change is refused between glBegin and glEnd: the open primitive closes first.
    StopPrimitive();
    // Maps y to bufferSizeY - y: with a height of 600, 0 becomes 600 and 600 becomes 0. A second
    // call cancels the first.
    const TMatrix flip{{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, static_cast<float>(bufferSizeY_), 0, 1}}};
    glMultMatrixf(flip[0].data());
}

void TGLCanvas::SetPenColor(TColor c)
{
    if (c == penColor_)
        return;
    // The current alpha is carried over, so a colour change keeps the transparency. glColor is
    // legal inside glBegin, so the batch stays open.
    currentPenColorVector_ = ConvertWinColor(c, currentPenColorVector_[3]);
    penColor_ = c;
    glColor4fv(currentPenColorVector_.data());
}

void TGLCanvas::SetPenAlpha(float a)
{
    if (a == currentPenColorVector_[3])
        return;
    currentPenColorVector_[3] = a;
    glColor4fv(currentPenColorVector_.data());
}

void TGLCanvas::SetPenWidth(int w)
{
    if (w <= 0 || w == penWidth_)
        return;
    // Line width and point size cannot change inside glBegin, so a new width ends the batch.
    StopPrimitive();
    penWidth_ = w;
    glLineWidth(static_cast<float>(w));
    glPointSize(static_cast<float>(w));
}

void TGLCanvas::MoveTo(int x, int y)
{
    MoveTo(static_cast<float>(x), static_cast<float>(y));
}

// Only the stored position changes, so an open batch of lines survives a move.
void TGLCanvas::MoveTo(float x, float y)
{
    currentPos_[0] = x;
    currentPos_[1] = y;
}

void TGLCanvas::MoveToRel(int x, int y)
{
    MoveToRel(static_cast<float>(x), static_cast<float>(y));
}

void TGLCanvas::MoveToRel(float x, float y)
{
    currentPos_[0] += x;
    currentPos_[1] += y;
}

void TGLCanvas::LineTo(int x, int y)
{
    LineTo(static_cast<float>(x), static_cast<float>(y));
}

void TGLCanvas::LineTo(float x, float y)
{
    // Separate segments instead of a strip: lines after a MoveTo can stay in the same batch, at
    // the cost of sending shared corners twice.
    SetPrimitive(GL_LINES);
    glVertex2f(currentPos_[0], currentPos_[1]);
    MoveTo(x, y);
    glVertex2f(currentPos_[0], currentPos_[1]);
}

void TGLCanvas::LineToRel(int x, int y)
{
    LineToRel(static_cast<float>(x), static_cast<float>(y));
}

void TGLCanvas::LineToRel(float x, float y)
{
    LineTo(currentPos_[0] + x, currentPos_[1] + y);
}

// Leaves the current position alone, unlike LineTo.
void TGLCanvas::Line(int x1, int y1, int x2, int y2)
{
    SetPrimitive(GL_LINES);
    glVertex2i(x1, y1);
    glVertex2i(x2, y2);
}

void TGLCanvas::Line(float x1, float y1, float x2, float y2)
{
    SetPrimitive(GL_LINES);
    glVertex2f(x1, y1);
    glVertex2f(x2, y2);
}

void TGLCanvas::PlotPixel(int x, int y)
{
    SetPrimitive(GL_POINTS);
    glVertex2i(x, y);
}

void TGLCanvas::PlotPixel(float x, float y)
{
    SetPrimitive(GL_POINTS);
    glVertex2f(x, y);
}

void TGLCanvas::FrameRect(int x1, int y1, int x2, int y2)
{
    SetPrimitive(GL_LINE_LOOP);
    glVertex2i(x1, y1);
    glVertex2i(x2, y1);
    glVertex2i(x2, y2);
    glVertex2i(x1, y2);
    // A loop left open would take the next rectangle's corners into the same outline.
    StopPrimitive();
}

void TGLCanvas::FrameRect(float x1, float y1, float x2, float y2)
{
    SetPrimitive(GL_LINE_LOOP);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    StopPrimitive();
}

void TGLCanvas::FillRect(int x1, int y1, int x2, int y2)
{
    SetPrimitive(GL_QUADS);
    glVertex2i(x1, y1);
    glVertex2i(x2, y1);
    glVertex2i(x2, y2);
    glVertex2i(x1, y2);
    StopPrimitive();
}

void TGLCanvas::FillRect(float x1, float y1, float x2, float y2)
{
    SetPrimitive(GL_QUADS);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    StopPrimitive();
}

void TGLCanvas::Polyline(const std::vector<TGLPoint>& points)
{
    if (points.size() < 2)
        return;
    SetPrimitive(GL_LINE_STRIP);
    for (const TGLPoint& p : points)
        glVertex2i(p.X, p.Y);
    // Closed here so that the next polyline is not joined to this one's last point.
    StopPrimitive();
}

void TGLCanvas::Polygon(const std::vector<TGLPoint>& points)
{
    if (points.size() < 2)
        return;
    SetPrimitive(GL_LINE_LOOP);
    for (const TGLPoint& p : points)
        glVertex2i(p.X, p.Y);
    StopPrimitive();
}

void TGLCanvas::EmitEllipseVertices(float x, float y, float xRadius, float yRadius)
{
    // Radii come from scripts: a value that is not finite draws nothing, and the segment count stays within what
    // a visible ellipse can use.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(xRadius) || !std::isfinite(yRadius))
        return;
    constexpr double MaxSegments = 2000;
    // Points per quarter grow with the larger radius: 100 gives 10 + 5 = 15. The sign is dropped
    // for the count only.
    const double wanted = std::nearbyint(std::max(std::fabs(xRadius), std::fabs(yRadius)) * 0.1f) + 5;
    // The cap is applied while still a double, as converting a huge value to int would be
    // undefined.
    const int n = static_cast<int>(std::min(wanted, MaxSegments));
    std::vector<float> s(static_cast<size_t>(n));
    std::vector<float> c(static_cast<size_t>(n));
    PrepareSinCosCache(s, c, 0, 90);
    for (int i = 0; i < n; ++i) {
        c[static_cast<size_t>(i)] *= xRadius;
        s[static_cast<size_t>(i)] *= yRadius;
    }
    auto at = [&](int i) { return static_cast<size_t>(i); };
    // Only one quarter is computed; the four loops mirror it, going right, top, left, bottom in
    // the unflipped axes. The later loops skip the point they share with the previous one, and the
    // last ends at index 0, back on the starting point, so a line strip closes itself.
    for (int i = 0; i < n; ++i)
        glVertex2f(x + c[at(i)], y - s[at(i)]);
    for (int i = n - 2; i >= 0; --i)
        glVertex2f(x - c[at(i)], y - s[at(i)]);
    for (int i = 1; i < n; ++i)
        glVertex2f(x - c[at(i)], y + s[at(i)]);
    for (int i = n - 2; i >= 0; --i)
        glVertex2f(x + c[at(i)], y + s[at(i)]);
}

void TGLCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    // The corners give centre and radii: (10, 20, 30, 60) becomes centre (20, 40) with radii 10
    // and 20. Halving as float keeps the half pixel of odd sizes.
    Ellipse(static_cast<float>(x1 + x2) / 2, static_cast<float>(y1 + y2) / 2, static_cast<float>(std::abs(x2 - x1)) / 2,
            static_cast<float>(std::abs(y2 - y1)) / 2);
}

void TGLCanvas::Ellipse(int x, int y, float xRadius, float yRadius)
{
    Ellipse(static_cast<float>(x), static_cast<float>(y), xRadius, yRadius);
}

void TGLCanvas::Ellipse(float x, float y, float xRadius, float yRadius)
{
    SetPrimitive(GL_LINE_STRIP);
    EmitEllipseVertices(x, y, xRadius, yRadius);
    StopPrimitive();
}

void TGLCanvas::FillEllipse(int x, int y, float xRadius, float yRadius)
{
    SetPrimitive(GL_TRIANGLE_FAN);
    // The first vertex of a fan is shared by its triangles, so the centre must precede the rim.
    glVertex2f(static_cast<float>(x), static_cast<float>(y));
    EmitEllipseVertices(static_cast<float>(x), static_cast<float>(y), xRadius, yRadius);
    StopPrimitive();
}

} // namespace vx
