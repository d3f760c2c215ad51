// Flat pixel drawing: how shapes batch into glBegin/glEnd pairs, the pen rules, ellipse outlines, the inverted
// axis on a real context and the state the canvas gives back.
#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLCanvas.h"

#include "support/GLFixture.h"
#include "support/GLStub.h"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TGLStub;

// The calls after creation, without the vertex arguments' noise.
std::vector<std::string> Drawing(const TGLStub& stub, size_t from)
{
    return std::vector<std::string>(stub.Calls().begin() + static_cast<std::ptrdiff_t>(from), stub.Calls().end());
}

int CountPrefix(const std::vector<std::string>& calls, const std::string& prefix)
{
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

TEST(Canvas, ConsecutiveShapesShareOnePrimitive)
{
    TGLStub stub;
    TGLCanvas canvas(100, 50);
    const size_t start = stub.Calls().size();
    canvas.Line(1, 2, 3, 4);
    canvas.Line(5, 6, 7, 8);
    canvas.PlotPixel(9, 9);
    const std::vector<std::string> expected{TGLStub::Call("glBegin", GL_LINES),  TGLStub::Call("glVertex2i", 1, 2),
                                            TGLStub::Call("glVertex2i", 3, 4),   TGLStub::Call("glVertex2i", 5, 6),
                                            TGLStub::Call("glVertex2i", 7, 8),   TGLStub::Call("glEnd"),
                                            TGLStub::Call("glBegin", GL_POINTS), TGLStub::Call("glVertex2i", 9, 9)};
    EXPECT_EQ(Drawing(stub, start), expected);
    // LineTo joins the points block's successor: GL_LINES again, from the current position.
    stub.Clear();
    canvas.MoveTo(10, 10);
    canvas.LineToRel(5, 0);
    canvas.LineTo(20, 20);
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{
                                TGLStub::Call("glEnd"), TGLStub::Call("glBegin", GL_LINES),
                                TGLStub::Call("glVertex2f", 10.0f, 10.0f), TGLStub::Call("glVertex2f", 15.0f, 10.0f),
                                TGLStub::Call("glVertex2f", 15.0f, 10.0f), TGLStub::Call("glVertex2f", 20.0f, 20.0f)}));
    // A colour change keeps the block open; a new width closes it.
    stub.Clear();
    canvas.SetPenColor(clRed);
    canvas.SetPenColor(clRed);
    canvas.SetPenWidth(0);
    canvas.SetPenWidth(1);
    EXPECT_EQ(stub.Calls().size(), 1u);
    EXPECT_EQ(CountPrefix(stub.Calls(), "glColor4fv"), 1);
    EXPECT_EQ(canvas.PenColor(), clRed);
    stub.Clear();
    canvas.SetPenWidth(3);
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{TGLStub::Call("glEnd"), TGLStub::Call("glLineWidth", 3.0f),
                                                      TGLStub::Call("glPointSize", 3.0f)}));
    // A single point makes no polyline and leaves the (closed) state alone.
    canvas.Line(0, 0, 1, 1);
    stub.Clear();
    canvas.Polyline({TGLPoint{1, 1}});
    canvas.Polygon({TGLPoint{1, 1}});
    EXPECT_TRUE(stub.Calls().empty());
    canvas.Line(2, 2, 3, 3);
    EXPECT_EQ(stub.Calls().front(), TGLStub::Call("glVertex2i", 2, 2));
    stub.Clear();
    canvas.Polyline({TGLPoint{1, 1}, TGLPoint{2, 2}});
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{TGLStub::Call("glEnd"), TGLStub::Call("glBegin", GL_LINE_STRIP),
                                                      TGLStub::Call("glVertex2i", 1, 1),
                                                      TGLStub::Call("glVertex2i", 2, 2), TGLStub::Call("glEnd")}));
}

TEST(Canvas, EllipseOutlines)
{
    TGLStub stub;
    TGLCanvas canvas(100, 100);
    struct TCase {
        float x, y, rx, ry;
        int vertices;
    };
    // n = Round(max radius / 10) + 5 points per quarter, 4n - 3 in all.
    for (const TCase& c : {TCase{50, 50, 10, 40, 33}, TCase{7, 8, 0, 0, 17}}) {
        stub.Clear();
        canvas.Ellipse(c.x, c.y, c.rx, c.ry);
        const std::vector<std::string>& calls = stub.Calls();
        EXPECT_EQ(calls.front(), TGLStub::Call("glBegin", GL_LINE_STRIP));
        EXPECT_EQ(CountPrefix(calls, "glVertex2f"), c.vertices);
        EXPECT_EQ(calls[1], TGLStub::Call("glVertex2f", c.x + c.rx, c.y));
        EXPECT_EQ(calls[calls.size() - 2], TGLStub::Call("glVertex2f", c.x + c.rx, c.y));
        EXPECT_EQ(calls.back(), TGLStub::Call("glEnd"));
    }
    // The outline passes the top point (y - yRadius) first.
    stub.Clear();
    canvas.Ellipse(10, 20, 30, 60);
    const std::vector<std::string>& calls = stub.Calls();
    EXPECT_EQ(CountPrefix(calls, "glVertex2f"), 4 * 7 - 3);
    EXPECT_EQ(calls[1], TGLStub::Call("glVertex2f", 30.0f, 40.0f));
    EXPECT_EQ(calls[7], TGLStub::Call("glVertex2f", 20.0f, 20.0f));
    EXPECT_EQ(calls[19], TGLStub::Call("glVertex2f", 20.0f, 60.0f));
    stub.Clear();
    canvas.FillEllipse(5, 5, 1, 1);
    EXPECT_EQ(stub.Calls()[0], TGLStub::Call("glBegin", GL_TRIANGLE_FAN));
    EXPECT_EQ(stub.Calls()[1], TGLStub::Call("glVertex2f", 5.0f, 5.0f));
    EXPECT_EQ(CountPrefix(stub.Calls(), "glVertex2f"), 18);

    // Radii from scripts: a negative one draws the same outline, a huge one at most 2,000 points per quarter,
    // one that is not finite nothing.
    stub.Clear();
    canvas.Ellipse(50.0f, 50.0f, -10.0f, -40.0f);
    EXPECT_EQ(CountPrefix(stub.Calls(), "glVertex2f"), 33);
    stub.Clear();
    canvas.Ellipse(0.0f, 0.0f, 1e9f, 1e9f);
    EXPECT_EQ(CountPrefix(stub.Calls(), "glVertex2f"), 4 * 2000 - 3);
    stub.Clear();
    canvas.Ellipse(0.0f, 0.0f, std::nanf(""), 5.0f);
    EXPECT_EQ(CountPrefix(stub.Calls(), "glVertex2f"), 0);
}

class CanvasOnMesa : public test::TGLFixture {};

TEST_F(CanvasOnMesa, InvertedAxisAndTheStateGivenBack)
{
    auto depths = [] {
        std::vector<GLint> d(3);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &d[0]);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &d[1]);
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &d[2]);
        return d;
    };
    glEnable(GL_DEPTH_TEST);
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    glLineWidth(2);
    const std::vector<GLint> before = depths();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    {
        TGLCanvas canvas(Width, Height);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        canvas.SetPenColor(clWhite);
        // The points block is still open when the axis turns.
        canvas.PlotPixel(0.5f, 0.5f);
        canvas.InvertYAxis();
        canvas.SetPenColor(clRed);
        canvas.PlotPixel(0.5f, 0.5f);
    }
    EXPECT_EQ(depths(), before);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    float colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[2], 0.75f);
    float width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 2);
    glFinish();
    // ReadPixels gives the top row first: white at the top-left, red at the bottom-left.
    test::TRGBAImage image = ReadPixels();
    EXPECT_EQ(image.Pixel(0, 0)[0], 255);
    EXPECT_EQ(image.Pixel(0, 0)[1], 255);
    EXPECT_EQ(image.Pixel(0, Height - 1)[0], 255);
    EXPECT_EQ(image.Pixel(0, Height - 1)[1], 0);
    EXPECT_EQ(image.Pixel(1, Height - 1)[0], 0);
}

} // namespace
} // namespace vx
