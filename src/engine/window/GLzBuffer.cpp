// The depth-buffer copy: its block and row indexes, the read-back, and the conversions through the camera's
// pre-computed rays and rotations.
#include "engine/window/GLzBuffer.h"

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/window/GLWin32Viewer.h"
#include "rtl/System.h"

#include <cmath>
#include <cstdint>

namespace vx {

namespace {

// The largest Width × Height the block may hold.
constexpr std::int64_t cMaxDepthPixels = 268435455;

TAffineVector Add(const TAffineVector& a, const TAffineVector& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

TAffineVector Sub(const TAffineVector& a, const TAffineVector& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

TAffineVector Scale(const TAffineVector& a, float f)
{
    return {a[0] * f, a[1] * f, a[2] * f};
}

float Length(const TAffineVector& a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// Turned about Y by angle, so that a vector at that yaw lands on the YZ plane.
TAffineVector TurnY(const TAffineVector& v, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return {c * v[0] - s * v[2], v[1], c * v[2] + s * v[0]};
}

// Turned about X by angle, so that a vector at that pitch lands on the XZ plane.
TAffineVector PitchX(const TAffineVector& v, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return {v[0], c * v[1] - s * v[2], c * v[2] + s * v[1]};
}

} // namespace

TGLzBuffer::TGLzBuffer() = default;

TGLzBuffer::~TGLzBuffer() = default;

void TGLzBuffer::SetWidth(int value)
{
    if (value == width_)
        return;
    Assert(value >= 0, "Width must not be negative");
    width_ = value;
    AllocateDepthBuffer();
}

void TGLzBuffer::SetHeight(int value)
{
    if (value == height_)
        return;
    Assert(value >= 0, "Height must not be negative");
    height_ = value;
    AllocateDepthBuffer();
}

void TGLzBuffer::AllocateDepthBuffer()
{
    const std::int64_t pixels = static_cast<std::int64_t>(width_) * height_;
    Assert(pixels <= cMaxDepthPixels, "Depth buffer too large");
    dataSize_ = static_cast<int>(pixels * 4);
    data_.assign(static_cast<size_t>(pixels), 0.0f);
    dataIdx_.assign(static_cast<size_t>(height_) + 2, nullptr);
    dataInvIdx_.assign(static_cast<size_t>(height_) + 2, nullptr);
    if (height_ == 0)
        return;
    float* block = data_.data();
    for (int i = 0; i < height_; ++i) {
        dataIdx_[static_cast<size_t>(i)] = block + static_cast<std::int64_t>(i) * width_;
        dataInvIdx_[static_cast<size_t>(i)] = block + static_cast<std::int64_t>(height_ - 1 - i) * width_;
    }
    // The row past the last repeats it, for neighbour reads at the edge.
    for (size_t i = static_cast<size_t>(height_); i < dataIdx_.size(); ++i) {
        dataIdx_[i] = dataIdx_[static_cast<size_t>(height_) - 1];
        dataInvIdx_[i] = dataInvIdx_[static_cast<size_t>(height_) - 1];
    }
}

void TGLzBuffer::LinkToViewer(TGLStageViewer* viewer)
{
    if (viewer->Width() != width_ || viewer->Height() != height_) {
        width_ = viewer->Width();
        height_ = viewer->Height();
        AllocateDepthBuffer();
    }
    camera_ = viewer->GetCamera();
    viewer_ = viewer;
    memoryViewer_ = nullptr;
    buffer_ = viewer->Buffer();
    PrepareCameraVectors();
}

void TGLzBuffer::LinkToViewer(TGLMemoryViewer* viewer)
{
    if (viewer->Width() != width_ || viewer->Height() != height_) {
        width_ = viewer->Width();
        height_ = viewer->Height();
        AllocateDepthBuffer();
    }
    camera_ = viewer->Camera();
    memoryViewer_ = viewer;
    viewer_ = nullptr;
    buffer_ = viewer->Buffer();
    PrepareCameraVectors();
}

PZArray TGLzBuffer::GetDepthBuffer(bool calcVectors, bool contextIsActive)
{
    TGLContext* context = buffer_ != nullptr ? buffer_->RenderingContext() : nullptr;
    const bool activate = !contextIsActive && context != nullptr;
    if (activate)
        context->Activate();
    try {
        if (width_ > 0 && height_ > 0)
            glReadPixels(0, 0, width_, height_, GL_DEPTH_COMPONENT, GL_FLOAT, data_.data());
    } catch (...) {
        if (activate)
            context->Deactivate();
        throw;
    }
    if (activate)
        context->Deactivate();
    if (calcVectors)
        PrepareCameraVectors();
    return data_.data();
}

void TGLzBuffer::Refresh()
{
    if (buffer_ != nullptr)
        GetDepthBuffer(true, false);
}

void TGLzBuffer::PrepareCameraVectors()
{
    if (buffer_ == nullptr)
        return;
    if (camera_ == nullptr)
        throw EZBufferException("No Camera!");
    const float w = static_cast<float>(width_);
    const float h = static_cast<float>(height_);
    lb_ = buffer_->ScreenToVector(TAffineVector{0, 0, 0});
    rb_ = buffer_->ScreenToVector(TAffineVector{w, 0, 0});
    lt_ = buffer_->ScreenToVector(TAffineVector{0, h, 0});
    rt_ = buffer_->ScreenToVector(TAffineVector{w, h, 0});
    centre_ = VectorLerp(lb_, rt_, 0.5f);
    up_ = Sub(lt_, lb_);
    right_ = Sub(rb_, lb_);

    dov_ = camera_->DepthOfView();
    near_ = camera_->NearPlane();
    far_ = near_ + dov_;
    nf_ = near_ * far_;
    zr_ = 1 - near_ / far_;
    izr_ = 1 / zr_;

    yaw_ = std::atan2(centre_[0], centre_[2]);
    const TAffineVector centreTurned = TurnY(centre_, yaw_);
    const TAffineVector lbTurned = TurnY(lb_, yaw_);
    pitch_ = std::atan2(centreTurned[1], centreTurned[2]);
    const TAffineVector lbPitched = PitchX(lbTurned, -pitch_);

    halfW_ = w / 2;
    halfH_ = h / 2;
    scal_ = halfW_ / (lbPitched[0] / lbPitched[2]);
    cy1_ = std::cos(-yaw_);
    sy1_ = std::sin(-yaw_);
    cp1_ = std::cos(-pitch_);
    sp1_ = std::sin(-pitch_);

    k_ = VectorAngleCosine(centre_, FastScreenToVector(0, 1));
    c00_ = Scale(VectorNormalize(lb_), 1 / k_);
    c0H_ = Scale(VectorNormalize(lt_), 1 / k_);
    cW0_ = Scale(VectorNormalize(rb_), 1 / k_);
    cWH_ = Scale(VectorNormalize(rt_), 1 / k_);
    stepY_ = Scale(Sub(c0H_, c00_), 1 / h);
    stepX_ = Scale(Sub(cW0_, c00_), 1 / w);

    ox_ = rt_[0];
    sx_ = w / (2 * ox_);
    oz_ = rt_[2];
    sz_ = h / (2 * oz_);
    idov_ = 1 / dov_;
}

float TGLzBuffer::GetPixelzDepth(int x, int y) const
{
    if (x < 0 || x >= width_ || y < 0 || y >= height_)
        return 0;
    return dataInvIdx_[static_cast<size_t>(y)][x];
}

TAffineVector TGLzBuffer::FastScreenToVector(int x, int y) const
{
    const float fx = static_cast<float>(x) / static_cast<float>(width_);
    const float fy = static_cast<float>(height_ - y) / static_cast<float>(height_);
    return Add(Add(lb_, Scale(right_, fx)), Scale(up_, fy));
}

TAffineVector TGLzBuffer::FastVectorToScreen(const TAffineVector& vec) const
{
    const float z1 = cy1_ * vec[2] - sy1_ * vec[0];
    const float z2 = z1 * cp1_ - vec[1] * sp1_;
    const auto x = static_cast<float>(Round(-(cy1_ * vec[0] + sy1_ * vec[2]) / z2 * scal_ + halfW_));
    const auto y = static_cast<float>(Round((cp1_ * vec[1] + z1 * sp1_) / z2 * scal_ + halfH_));
    return {x, y, 0};
}

TAffineVector TGLzBuffer::Relative(const TAffineVector& aPoint) const
{
    return Sub(aPoint, AffineVectorMake(camera_->AbsolutePosition()));
}

TAffineVector TGLzBuffer::PixelToWorld(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return {0, 0, 0};
    const float z = dataInvIdx_[static_cast<size_t>(y)][x];
    const float eyeDepth = nf_ / (far_ - z * dov_);
    const TAffineVector ray =
        Add(Add(Scale(stepX_, static_cast<float>(x)), c00_), Scale(stepY_, static_cast<float>(height_ - y)));
    return Add(Scale(ray, eyeDepth), AffineVectorMake(camera_->AbsolutePosition()));
}

float TGLzBuffer::PixelToDistance(int x, int y) const
{
    if (x < 0 || x >= width_ || y < 0 || y >= height_)
        return 0;
    const float z = dataInvIdx_[static_cast<size_t>(y)][x];
    if (z >= 1)
        return 0;
    const TAffineVector ray =
        Add(Add(Scale(stepX_, static_cast<float>(x)), c00_), Scale(stepY_, static_cast<float>(height_ - y)));
    return Length(ray) * nf_ / (far_ - z * dov_);
}

float TGLzBuffer::PixelToDistance_OLD(int x, int y) const
{
    if (x < 0 || x >= width_ || y < 0 || y >= height_)
        return 0;
    const float z = dataInvIdx_[static_cast<size_t>(y)][x];
    const float eyeDepth = nf_ / (far_ - z * dov_);
    return eyeDepth / VectorAngleCosine(centre_, FastScreenToVector(x, y));
}

bool TGLzBuffer::WorldToPixel(const TAffineVector& aPoint, int& pixX, int& pixY, float& pixZ) const
{
    const TAffineVector d = Relative(aPoint);
    const float z1 = d[2] * cy1_ - d[0] * sy1_;
    const float g = z1 * cp1_ - d[1] * sp1_;
    if (g <= 0) {
        pixX = 0;
        pixY = 0;
        pixZ = 0;
        return false;
    }
    const float x1 = cy1_ * d[0] + d[2] * sy1_;
    const float f = cp1_ * d[1] + z1 * sp1_;
    pixX = static_cast<int>(Round(halfW_ - x1 * scal_ / g));
    pixY = static_cast<int>(Round(halfH_ + f * scal_ / g));
    pixZ = std::sqrt(x1 * x1 + f * f + g * g);
    return pixX >= 0 && pixX < width_ && pixY >= 0 && pixY < height_;
}

bool TGLzBuffer::WorldToPixelZ(const TAffineVector& aPoint, int& pixX, int& pixY, float& pixZ) const
{
    const TAffineVector d = Relative(aPoint);
    const float z1 = d[2] * cy1_ - d[0] * sy1_;
    const float g = z1 * cp1_ - d[1] * sp1_;
    if (g <= 0) {
        pixX = 0;
        pixY = 0;
        pixZ = 0;
        return false;
    }
    const float x1 = cy1_ * d[0] + d[2] * sy1_;
    const float f = cp1_ * d[1] + z1 * sp1_;
    pixX = static_cast<int>(Round(halfW_ - x1 * scal_ / g));
    pixY = static_cast<int>(Round(halfH_ + f * scal_ / g));
    pixZ = (1 - near_ / g) * izr_;
    return static_cast<unsigned>(pixX) < static_cast<unsigned>(width_) &&
           static_cast<unsigned>(pixY) < static_cast<unsigned>(height_);
}

bool TGLzBuffer::WorldToPixelZ(const TAffineVector& aPoint, float& pixX, float& pixY, float& pixZ) const
{
    const TAffineVector d = Relative(aPoint);
    const float z1 = d[2] * cy1_ - d[0] * sy1_;
    const float g = z1 * cp1_ - d[1] * sp1_;
    if (g <= 0) {
        pixX = 0;
        pixY = 0;
        pixZ = 0;
        return false;
    }
    const float x1 = cy1_ * d[0] + d[2] * sy1_;
    const float f = cp1_ * d[1] + z1 * sp1_;
    pixX = halfW_ - x1 * scal_ / g;
    pixY = halfH_ + f * scal_ / g;
    pixZ = (1 - near_ / g) * izr_;
    return pixX >= 0 && pixX < static_cast<float>(width_) && pixY >= 0 && pixY < static_cast<float>(height_);
}

bool TGLzBuffer::OrthWorldToPixelZ(const TAffineVector& aPoint, float& pixX, float& pixY, float& pixZ) const
{
    const TAffineVector d = Relative(aPoint);
    pixX = (d[0] + ox_) * sx_;
    pixY = (d[2] + oz_) * sz_;
    pixZ = (-d[1] - near_) * idov_;
    return pixX >= 0 && pixX < static_cast<float>(width_) && pixY >= 0 && pixY < static_cast<float>(height_);
}

} // namespace vx
