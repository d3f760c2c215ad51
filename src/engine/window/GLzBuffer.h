// A copy of a viewer's depth buffer in memory, with the camera's constants worked out once, so that pixels,
// depths, distances and world points convert into each other without going back to OpenGL.
#pragma once

#include "engine/base/GLContext.h"
#include "engine/scene/GLStage.h"
#include "rtl/SysUtils.h"

#include <cstdint>
#include <memory>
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
    // The camera and the scene buffer taken at the last link.
    TGLCamera* Camera() const { return camera_; }
    TGLStageBuffer* Buffer() const { return buffer_; }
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

// The alpha block of the shadow texture: one byte a texel, rows from the bottom; and its row pointers.
using TAArray = std::uint8_t*;
using TAArrayIdx = std::vector<std::uint8_t*>;

enum TOptimise { opNone, op4in1, op9in1, op16in1 };
VX_ENUM_TYPE(TOptimise, "opNone", "op4in1", "op9in1", "op16in1")

// Shadows in screen space: the depth the viewer sees, compared pixel by pixel with the depth a memory viewer sees
// from the light, gives an alpha map drawn over the view as one textured quad whose top left corner is the
// object's Position in pixels.
class TGLZShadows : public TGLBaseSceneObject {
    VX_CLASS(TGLZShadows, TGLBaseSceneObject)
public:
    explicit TGLZShadows(TComponent* AOwner);
    ~TGLZShadows() override;
    static void Publish(TPublisher& p);

    // A freed viewer or caster is cleared, and its depth copy freed.
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    // Renders the light's view and keeps its depth; True without a caster. A failing render clears Caster.
    bool CastShadow();
    // The alpha map of the current depths, by the Optimise walk.
    void CalcShadowTexture();
    // Works out, stores and returns the alpha of pixel (x, y), y from the top.
    virtual std::uint8_t CalcShadowPixel(int x, int y);
    // The stored alpha of pixel (x, y), y from the top.
    std::uint8_t GetShadowAlpha(int x, int y) const { return alphaInvIdx_[static_cast<size_t>(y)][x]; }

    TGLStageViewer* Viewer() const { return viewer_; }
    // Also takes the viewer's size; nil leaves Width and Height.
    void SetViewer(TGLStageViewer* value);
    TGLMemoryViewer* Caster() const { return caster_; }
    void SetCaster(TGLMemoryViewer* value);
    int Width() const { return width_; }
    // A size whose texture would pass Width × Height of the depth copy's bound raises EZBufferException "Shadow
    // texture too large" and changes nothing.
    void SetWidth(int value);
    int Height() const { return height_; }
    void SetHeight(int value);
    TGLColor* Color() const { return color_.get(); }
    void SetColor(TGLColor* value) { color_->Assign(value); }
    bool Soft() const { return soft_; }
    void SetSoft(bool value);
    int TextureWidth() const { return texWidth_; }
    int TextureHeight() const { return texHeight_; }
    // The depth copies of the viewer and of the caster, once made (by the first render and the first CastShadow),
    // or given: the shadows are worked out from them.
    TGLzBuffer* ViewerZBuffer() const { return viewerZ_.get(); }
    void SetViewerZBuffer(std::unique_ptr<TGLzBuffer> value) { viewerZ_ = std::move(value); }
    TGLzBuffer* CasterZBuffer() const { return casterZ_.get(); }
    void SetCasterZBuffer(std::unique_ptr<TGLzBuffer> value) { casterZ_ = std::move(value); }

    bool FrustShadow = false;
    bool SkyShadow = false;
    TOptimise Optimise = opNone;
    float Tolerance = 0.015f;
    bool DepthFade = false;

private:
    // Raises EZBufferException for a texture above the depth copy's bound.
    static void CheckTextureSize(int texWidth, int texHeight);
    void AllocateAlphaBuffer();
    void InitShadowTexture();
    std::uint8_t DepthFadeAlpha(float pz) const;
    void SetShadowAlpha(int x, int y, std::uint8_t value) { alphaInvIdx_[static_cast<size_t>(y)][x] = value; }
    void Optimise4in1();
    void Optimise9in1();
    void Optimise16in1();

    TGLStageViewer* viewer_ = nullptr;
    TGLMemoryViewer* caster_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int texWidth_ = 64;
    int texHeight_ = 64;
    bool soft_ = false;
    bool uploaded_ = false;
    std::unique_ptr<TGLColor> color_;
    std::uint8_t colorBytes_[4] = {};
    std::vector<std::uint8_t> alpha_;
    TAArrayIdx alphaIdx_;
    TAArrayIdx alphaInvIdx_;
    std::unique_ptr<TGLTextureHandle> texture_;
    std::unique_ptr<TGLzBuffer> viewerZ_;
    std::unique_ptr<TGLzBuffer> casterZ_;
};

} // namespace vx
