// Flat drawing in pixel coordinates inside a render call: a pen, a current position, lines, rectangles,
// ellipses and pixels, batched into as few glBegin/glEnd pairs as the sequence of shapes allows.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/base/GLCrossPlatform.h"
#include "engine/base/VectorTypes.h"
#include "rtl/System.h"
#include "rtl/graphics/Graphics.h"

#include <cstdint>
#include <vector>

namespace vx {

class TGLCanvas : public TObject {
    VX_CLASS(TGLCanvas, TObject)
public:
    // Origin at the top-left corner, y downwards; the OpenGL state it changes is given back by the destructor.
    TGLCanvas(int bufferSizeX, int bufferSizeY, const TMatrix& baseTransform);
    TGLCanvas(int bufferSizeX, int bufferSizeY);
    ~TGLCanvas() override;
    TGLCanvas(const TGLCanvas&) = delete;
    TGLCanvas& operator=(const TGLCanvas&) = delete;

    void StopPrimitive();
    // From here on y grows upwards from the bottom edge.
    void InvertYAxis();

    void MoveTo(int x, int y);
    void MoveTo(float x, float y);
    void MoveToRel(int x, int y);
    void MoveToRel(float x, float y);
    void LineTo(int x, int y);
    void LineTo(float x, float y);
    void LineToRel(int x, int y);
    void LineToRel(float x, float y);
    void Line(int x1, int y1, int x2, int y2);
    void Line(float x1, float y1, float x2, float y2);
    void PlotPixel(int x, int y);
    void PlotPixel(float x, float y);
    void FrameRect(int x1, int y1, int x2, int y2);
    void FrameRect(float x1, float y1, float x2, float y2);
    void FillRect(int x1, int y1, int x2, int y2);
    void FillRect(float x1, float y1, float x2, float y2);
    // Outlines; fewer than two points draw nothing.
    void Polyline(const std::vector<TGLPoint>& points);
    void Polygon(const std::vector<TGLPoint>& points);
    void Ellipse(int x1, int y1, int x2, int y2);
    void Ellipse(int x, int y, float xRadius, float yRadius);
    void Ellipse(float x, float y, float xRadius, float yRadius);
    void FillEllipse(int x, int y, float xRadius, float yRadius);

    int CanvasSizeX() const { return bufferSizeX_; }
    int CanvasSizeY() const { return bufferSizeY_; }
    TColor PenColor() const { return penColor_; }
    void SetPenColor(TColor c);
    float PenAlpha() const { return currentPenColorVector_[3]; }
    void SetPenAlpha(float a);
    int PenWidth() const { return penWidth_; }
    void SetPenWidth(int w);

private:
    void BackupOpenGLStates();
    void SetPrimitive(int mode);
    void EmitEllipseVertices(float x, float y, float xRadius, float yRadius);

    int bufferSizeX_;
    int bufferSizeY_;
    TVector lastColor_{};
    float pointSize_ = 1;
    float lineWidth_ = 1;
    int currentPrimitive_ = 2147483647;
    TAffineVector currentPos_{};
    TColor penColor_ = 0;
    int penWidth_ = 1;
    TColorVector currentPenColorVector_{0, 0, 0, 1};
};

} // namespace vx
