// A copy of a viewer's depth buffer in memory, with the camera's constants worked out once, so that pixels,
// depths, distances and world points convert into each other without going back to OpenGL.
#pragma once

#include "engine/scene/GLStage.h"
#include "rtl/SysUtils.h"

#include <cstdint>
#include <vector>

namespace vx {

class TGLStageViewer;

VX_DECLARE_EXCEPTION(EZBufferException, Exception, "")

// The depth block: Width × Height Singles, rows from the bottom of the window as OpenGL returns them.
using PZArray = float*;
// Height + 2 row pointers into the block.
using TZArrayIdx = std::vector<float*>;

class TGLzBuffer : public TPersistent {
    VX_CLASS(TGLzBuffer, TPersistent)
public:
    TGLzBuffer();
    ~TGLzBuffer() override;

    // Takes the viewer's size (reallocating when it differs), camera and buffer, and works out the camera's
    // constants.
    void LinkToViewer(TGLStageViewer* viewer);
    void LinkToViewer(TGLMemoryViewer* viewer);
    // Reads the depth buffer into the block; the buffer's context is activated around the read unless
    // contextIsActive. With calcVectors the camera's constants are worked out again.
    PZArray GetDepthBuffer(bool calcVectors, bool contextIsActive);
    // GetDepthBuffer(True, False) when a buffer is linked.
    void Refresh();
    // Works out the camera's constants; nothing without a buffer, EZBufferException "No Camera!" without a
    // camera.
    void PrepareCameraVectors();

    // Pixels here count y from the top unless said otherwise; outside the buffer the answers are 0 (or the zero
    // vector) and False.
    float GetPixelzDepth(int x, int y) const;
    TAffineVector FastScreenToVector(int x, int y) const;
    // The window pixel (y from the bottom) of a camera-relative vector; z is left 0.
    TAffineVector FastVectorToScreen(const TAffineVector& vec) const;
    // The world point under the pixel at the depth stored there.
    TAffineVector PixelToWorld(int x, int y) const;
    // The eye's distance of the point under the pixel; 0 where nothing was drawn.
    float PixelToDistance(int x, int y) const;
    float PixelToDistance_OLD(int x, int y) const;
    // The window pixel (y from the bottom) of a world point and its distance from the eye.
    bool WorldToPixel(const TAffineVector& aPoint, int& pixX, int& pixY, float& pixZ) const;
    // As WorldToPixel with the depth-buffer value of the point as pixZ.
    bool WorldToPixelZ(const TAffineVector& aPoint, int& pixX, int& pixY, float& pixZ) const;
    // The same without rounding the pixel.
    bool WorldToPixelZ(const TAffineVector& aPoint, float& pixX, float& pixY, float& pixZ) const;
    // For a camera looking straight down with an orthogonal projection.
    bool OrthWorldToPixelZ(const TAffineVector& aPoint, float& pixX, float& pixY, float& pixZ) const;

    int Width() const { return width_; }
    // A negative value fails an assertion.
    void SetWidth(int value);
    int Height() const { return height_; }
    void SetHeight(int value);
    int DataSize() const { return dataSize_; }
    PZArray Data() { return data_.data(); }
    const TZArrayIdx& DataIdx() const { return dataIdx_; }
    const TZArrayIdx& DataInvIdx() const { return dataInvIdx_; }

private:
    void AllocateDepthBuffer();
    TAffineVector Relative(const TAffineVector& aPoint) const;

    int width_ = 0;
    int height_ = 0;
    int dataSize_ = 0;
    std::vector<float> data_;
    TZArrayIdx dataIdx_;
    TZArrayIdx dataInvIdx_;
    TGLCamera* camera_ = nullptr;
    TGLStageViewer* viewer_ = nullptr;
    TGLMemoryViewer* memoryViewer_ = nullptr;
    TGLStageBuffer* buffer_ = nullptr;

    // The camera's constants.
    TAffineVector lb_{}, rb_{}, lt_{}, rt_{}, centre_{}, up_{}, right_{};
    float dov_ = 0, near_ = 0, far_ = 0, nf_ = 0, zr_ = 0, izr_ = 0;
    float yaw_ = 0, pitch_ = 0, halfW_ = 0, halfH_ = 0, scal_ = 0;
    float cy1_ = 1, sy1_ = 0, cp1_ = 1, sp1_ = 0, k_ = 1;
    TAffineVector c00_{}, c0H_{}, cW0_{}, cWH_{}, stepY_{}, stepX_{};
    float ox_ = 0, sx_ = 0, oz_ = 0, sz_ = 0, idov_ = 0;
};

} // namespace vx
